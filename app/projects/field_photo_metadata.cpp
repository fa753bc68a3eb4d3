/*
 * Finds the EXIF block of a photo and turns its tags into a JSON record of capture time and place.
 * Data goes one way: the leading bytes choose a container walker, the walker cuts out the block,
 * libexif splits it into entries, and these become a map from which the JSON is built. The map's
 * "group name" keys are the link between the two halves, so a group or tag name changed on one
 * side must change on the other. A readable image without EXIF gives an empty map, while one that
 * cannot be read gives none, and the two end in different statuses.
 */
#include "projects/field_photo_metadata.h"

#include <QDateTime>
#include <QRegularExpression>

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <libexif/exif-tag.h>

#include <cmath>
#include <memory>

namespace veltro::projects {

namespace {

// The length is given because the header ends in two NUL bytes, which a plain C string would drop.
const QByteArray kExifHeader("Exif\0\0", 6);

// The caller must have checked that four bytes exist at the offset. The casts to quint8 keep bytes
// from 0x80 up from being sign-extended into the higher bits.
quint32 bigEndian32(QByteArrayView b, qsizetype at) {
  return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8) |
         quint32(quint8(b[at + 3]));
}
// RIFF stores sizes with the low byte first: 02 01 00 00 is 258.
quint32 littleEndian32(QByteArrayView b, qsizetype at) {
  return quint32(quint8(b[at])) | (quint32(quint8(b[at + 1])) << 8) | (quint32(quint8(b[at + 2])) << 16) |
         (quint32(quint8(b[at + 3])) << 24);
}

// PNG and WebP chunks may hold bare TIFF data. Adding the header gives every container's block the
// one form that is handed to libexif.
QByteArray withHeader(QByteArrayView data) {
  if (data.startsWith(kExifHeader)) return data.toByteArray();
  return kExifHeader + data.toByteArray();
}

// Steps from marker to marker after the two-byte start of image. The first APP1 segment with the
// EXIF header wins; other APP1 segments, such as XMP, are stepped over.
FieldExifBlock walkJpeg(QByteArrayView b) {
  FieldExifBlock result{FieldImageKind::Jpeg, std::nullopt, false};
  qsizetype at = 2;
  while (at < b.size()) {
    if (quint8(b[at]) != 0xFF) {
      result.malformed = true;
      return result;
    }
    while (at < b.size() && quint8(b[at]) == 0xFF) ++at;
    if (at >= b.size()) break;
    // The loop above skips any run of 0xFF fill bytes, so this byte is the marker code itself.
    const quint8 marker = quint8(b[at++]);
    if (marker == 0xD9 || marker == 0xDA) return result;  // no EXIF before the image data
    // These markers stand alone with no length field; reading one would take the next marker's
    // bytes for a size.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (at + 2 > b.size()) break;
    const qsizetype length = (qsizetype(quint8(b[at])) << 8) | quint8(b[at + 1]);
    // The length counts its own two bytes, so 2 means an empty segment and less is impossible. A
    // segment that runs past the end also leaves the loop and counts as malformed.
    if (length < 2 || at + length > b.size()) break;
    const QByteArrayView data = b.sliced(at + 2, length - 2);
    if (marker == 0xE1 && data.startsWith(kExifHeader)) {
      result.block = data.toByteArray();
      return result;
    }
    at += length;
  }
  // Reached only when the data ends before the image data or end marker was seen.
  result.malformed = true;
  return result;
}

// Walks the chunks after the eight-byte signature. Each is a 4-byte length, a 4-byte type, the
// data and a 4-byte checksum, hence the 12; the checksum is not verified.
FieldExifBlock walkPng(QByteArrayView b) {
  FieldExifBlock result{FieldImageKind::Png, std::nullopt, false};
  qsizetype at = 8;
  while (at + 12 <= b.size()) {
    const quint32 length = bigEndian32(b, at);
    const QByteArrayView type = b.sliced(at + 4, 4);
    // The loop condition keeps the right side from going below zero, and nothing is added to the
    // untrusted length, so a huge value cannot overflow the test.
    if (length > quint32(b.size() - at - 12)) break;
    if (type == "eXIf") {
      result.block = withHeader(b.sliced(at + 8, length));
      return result;
    }
    // IEND is the regular end: no EXIF, but a whole file. Running out of chunks without it is
    // malformed.
    if (type == "IEND") return result;
    at += 12 + qsizetype(length);
  }
  result.malformed = true;
  return result;
}

// Walks the RIFF chunks after the 12-byte "RIFF", size, "WEBP" header. The size in that header is
// not consulted; the real byte count sets the limit.
FieldExifBlock walkWebP(QByteArrayView b) {
  FieldExifBlock result{FieldImageKind::WebP, std::nullopt, false};
  qsizetype at = 12;
  while (at + 8 <= b.size()) {
    const QByteArrayView type = b.sliced(at, 4);
    const quint32 length = littleEndian32(b, at + 4);
    if (length > quint32(b.size() - at - 8)) break;
    if (type == "EXIF") {
      result.block = withHeader(b.sliced(at + 8, length));
      return result;
    }
    // Chunks are padded to an even length, and the pad byte is not in the length: 5 data bytes
    // advance by 8 + 5 + 1 = 14.
    at += 8 + qsizetype(length) + (length & 1);
  }
  // A file that ends after its last whole chunk is complete.
  if (at >= b.size()) return result;
  // One to seven stray bytes are left, or a chunk claims more than the file has.
  result.malformed = true;
  return result;
}

// Looks only at the major brand at offset 8, not at the compatible brands after it.
bool isHeif(QByteArrayView b) {
  if (b.size() < 12 || b.sliced(4, 4) != "ftyp") return false;
  static const QList<QByteArray> brands{"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1", "heif"};
  return brands.contains(b.sliced(8, 4).toByteArray());
}

// Drops the reference that exif_data_new gave, on each way out of the reader.
struct ExifDataFree {
  void operator()(ExifData *data) const { exif_data_unref(data); }
};

// The first half of a tag's key. "EXIF" and "GPS" are looked up by these exact words below.
QString groupOf(ExifIfd ifd) {
  switch (ifd) {
    case EXIF_IFD_0: return QStringLiteral("Image");
    case EXIF_IFD_1: return QStringLiteral("Thumbnail");
    case EXIF_IFD_EXIF: return QStringLiteral("EXIF");
    case EXIF_IFD_GPS: return QStringLiteral("GPS");
    case EXIF_IFD_INTEROPERABILITY: return QStringLiteral("Interoperability");
    default: return QStringLiteral("Unknown");
  }
}

// Our names for the tags we read, so that an older libexif without them still fills them in.
QString nameOf(ExifIfd ifd, ExifTag tag) {
  // Tag numbers are unique only within their directory, so the directory is tested along with the
  // number.
  if (ifd == EXIF_IFD_EXIF && tag == 0x9003) return QStringLiteral("DateTimeOriginal");
  if (ifd == EXIF_IFD_EXIF && tag == 0x9011) return QStringLiteral("OffsetTimeOriginal");
  if (ifd == EXIF_IFD_GPS) {
    switch (int(tag)) {
      case 0x0001: return QStringLiteral("GPSLatitudeRef");
      case 0x0002: return QStringLiteral("GPSLatitude");
      case 0x0003: return QStringLiteral("GPSLongitudeRef");
      case 0x0004: return QStringLiteral("GPSLongitude");
      case 0x0012: return QStringLiteral("GPSMapDatum");
      default: break;
    }
  }
  if (const char *name = exif_tag_get_name_in_ifd(tag, ifd)) return QString::fromLatin1(name);
  // An unnamed tag still gets a key of its own: number 0x12 becomes "Tag0x0012".
  return QStringLiteral("Tag0x%1").arg(int(tag), 4, 16, QLatin1Char('0'));
}

// Text is filled for each format, numbers only for the integer and rational ones whose data is
// complete.
FieldExifTag tagOf(ExifEntry *entry, ExifByteOrder order) {
  FieldExifTag tag;
  const unsigned char *data = entry->data;
  const unsigned size = entry->size;
  const unsigned components = unsigned(entry->components);
  const unsigned unit = unsigned(exif_format_get_size(entry->format));
  // Dividing the size avoids an overflow that multiplying the count could cause. Three rationals
  // of 8 bytes need 24: 24 / 8 = 3, so they fit.
  const bool fits = data && unit > 0 && components <= size / unit;
  if (entry->format == EXIF_FORMAT_ASCII) {
    // Taken from the raw bytes and cut at the first NUL, so padding after the terminator does not
    // reach the date and reference checks.
    tag.text = QString::fromLatin1(reinterpret_cast<const char *>(data), data ? qsizetype(size) : 0);
    const qsizetype nul = tag.text.indexOf(QChar(0));
    if (nul >= 0) tag.text.truncate(nul);
    return tag;
  }
  char buffer[1024] = {};
  exif_entry_get_value(entry, buffer, sizeof buffer);
  tag.text = QString::fromUtf8(buffer);
  // The count does not match the data, so reading the numbers would run past the entry; the text
  // alone is kept.
  if (!fits) return tag;
  QList<FieldExifNumber> values;
  for (unsigned i = 0; i < components; ++i) {
    const unsigned char *at = data + i * unit;
    switch (entry->format) {
      case EXIF_FORMAT_BYTE: values << FieldExifNumber{double(*at), 1}; break;
      case EXIF_FORMAT_SBYTE: values << FieldExifNumber{double(static_cast<signed char>(*at)), 1}; break;
      case EXIF_FORMAT_SHORT: values << FieldExifNumber{double(exif_get_short(at, order)), 1}; break;
      case EXIF_FORMAT_SSHORT: values << FieldExifNumber{double(exif_get_sshort(at, order)), 1}; break;
      case EXIF_FORMAT_LONG: values << FieldExifNumber{double(exif_get_long(at, order)), 1}; break;
      case EXIF_FORMAT_SLONG: values << FieldExifNumber{double(exif_get_slong(at, order)), 1}; break;
      case EXIF_FORMAT_RATIONAL: {
        const ExifRational r = exif_get_rational(at, order);
        // The fraction is not divided here, so a zero denominator passes through and is dealt with
        // where the value is used.
        values << FieldExifNumber{double(r.numerator), double(r.denominator)};
        break;
      }
      case EXIF_FORMAT_SRATIONAL: {
        const ExifSRational r = exif_get_srational(at, order);
        values << FieldExifNumber{double(r.numerator), double(r.denominator)};
        break;
      }
      // Floating point and undefined formats have no number form here; values stays unset, which
      // differs from an empty list.
      default: return tag;
    }
  }
  tag.values = std::move(values);
  return tag;
}

// Turns degrees, minutes and seconds plus a hemisphere letter into signed degrees. 39, 54, 36 with
// "S" gives 39 + 0.9 + 0.01, so -39.91. Both tags are required, since without the letter the sign
// is unknown.
std::optional<double> coordinate(const FieldExifTags &tags, const QString &valuesKey, const QString &refKey,
                                 QChar positive, QChar negative) {
  const auto values = tags.constFind(valuesKey);
  const auto ref = tags.constFind(refKey);
  if (values == tags.cend() || ref == tags.cend() || !values->values || values->values->size() != 3) return std::nullopt;
  const QString letter = ref->text.trimmed().toUpper();
  if (letter != QString(positive) && letter != QString(negative)) return std::nullopt;
  double parts[3];
  for (int i = 0; i < 3; ++i) {
    const FieldExifNumber &n = values->values->at(i);
    const double v = n.numerator / n.denominator;
    // A zero denominator gives infinity or NaN and is refused here. Negative parts are refused
    // too, as the sign comes from the letter alone.
    if (!std::isfinite(v) || v < 0) return std::nullopt;
    parts[i] = v;
  }
  // Only minutes and seconds are bounded here; the limit on the degrees differs by axis and is
  // left to the caller.
  if (parts[1] >= 60 || parts[2] >= 60) return std::nullopt;
  const double degrees = parts[0] + parts[1] / 60 + parts[2] / 3600;
  return letter == QString(negative) ? -degrees : degrees;
}

}  // namespace

// Goes by the leading bytes, never by a file name. The size tests also guarantee the offsets at
// which the walkers start: 2, 8 and 12.
FieldExifBlock findFieldExifBlock(QByteArrayView b) {
  if (b.size() >= 3 && quint8(b[0]) == 0xFF && quint8(b[1]) == 0xD8) return walkJpeg(b);
  if (b.size() >= 8 && b.first(8) == QByteArrayView("\x89PNG\r\n\x1a\n", 8)) return walkPng(b);
  if (b.size() >= 12 && b.first(4) == "RIFF" && b.sliced(8, 4) == "WEBP") return walkWebP(b);
  if (isHeif(b)) return {FieldImageKind::Heif, std::nullopt, false};
  if (b.size() >= 2 && b.first(2) == "BM") return {FieldImageKind::Bmp, std::nullopt, false};
  return {};
}

std::optional<FieldExifTags> readFieldExifTags(QByteArrayView bytes) {
  const FieldExifBlock found = findFieldExifBlock(bytes);
  // BMP is not in this list: it has no block, so it yields an empty map and counts as a photo
  // without EXIF.
  if (found.kind == FieldImageKind::Unknown || found.kind == FieldImageKind::Heif || found.malformed) return std::nullopt;
  FieldExifTags tags;
  if (!found.block) return tags;
  std::unique_ptr<ExifData, ExifDataFree> data(exif_data_new());
  if (!data) return std::nullopt;
  // Read what is there: no tags made up to follow the standard, none dropped as unknown.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_load_data(data.get(), reinterpret_cast<const unsigned char *>(found.block->constData()),
                      unsigned(found.block->size()));
  // Known only after loading. The entries keep their raw bytes in this order, so tagOf needs it to
  // decode them.
  const ExifByteOrder order = exif_data_get_byte_order(data.get());
  for (int i = 0; i < EXIF_IFD_COUNT; ++i) {
    ExifContent *content = data->ifd[i];
    if (!content) continue;
    for (unsigned e = 0; e < content->count; ++e) {
      ExifEntry *entry = content->entries[e];
      if (!entry) continue;
      const ExifIfd ifd = static_cast<ExifIfd>(i);
      tags.insert(groupOf(ifd) + u' ' + nameOf(ifd, entry->tag), tagOf(entry, order));
    }
  }
  return tags;
}

// Keys are added only as far as the tags support them, so a reader must expect the time and
// location keys to be missing.
Json fieldPhotoMetadataFromTags(const FieldExifTags &tags) {
  Json out = Json::object();
  // "exif_read" says only that some tag was found, not that a time or place was.
  out["metadata_status"] = tags.isEmpty() ? "exif_absent" : "exif_read";
  Json capturedAt = nullptr;
  static const QRegularExpression exifTime(QStringLiteral("^\\d{4}:\\d{2}:\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
  // Accepts offsets up to 14:59 either way; "Z" or an empty text leaves the time zone unknown.
  static const QRegularExpression offsetRule(QStringLiteral("^[+-](0\\d|1[0-4]):[0-5]\\d$"));
  const QString raw = tags.value(QStringLiteral("EXIF DateTimeOriginal")).text.trimmed();
  if (exifTime.match(raw).hasMatch()) {
    // Kept even when the date turns out not to exist, such as month 13, which passes the pattern.
    out["captured_at_raw"] = json::str(raw);
    // "2024:05:01 08:30:00" becomes "2024-05-01T08:30:00".
    const QString local = raw.left(10).replace(u':', u'-') + u'T' + raw.mid(11);
    const QDateTime parsed = QDateTime::fromString(local, Qt::ISODate);
    // Writing the parsed time back must give the same text, so a value that Qt would shift to
    // another moment is not accepted.
    if (parsed.isValid() && parsed.toString(Qt::ISODate).startsWith(local)) {
      const QString offset = tags.value(QStringLiteral("EXIF OffsetTimeOriginal")).text.trimmed();
      const bool known = offsetRule.match(offset).hasMatch();
      out["captured_at_local"] = json::str(local);
      // With "+08:00" this is "2024-05-01T08:30:00+08:00". Without a known offset captured_at
      // stays null, as the local time alone does not fix a moment.
      if (known) capturedAt = json::str(local + offset);
      out["captured_at"] = capturedAt;
      out["captured_at_source"] = "exif";
      out["captured_at_timezone_known"] = known;
    }
  }
  const std::optional<double> latitude = coordinate(tags, QStringLiteral("GPS GPSLatitude"), QStringLiteral("GPS GPSLatitudeRef"), u'N', u'S');
  const std::optional<double> longitude = coordinate(tags, QStringLiteral("GPS GPSLongitude"), QStringLiteral("GPS GPSLongitudeRef"), u'E', u'W');
  const auto datum = tags.constFind(QStringLiteral("GPS GPSMapDatum"));
  const QString datumText = datum == tags.cend() ? QString() : QString(datum->text).remove(u' ').toUpper();
  // No datum tag counts as WGS 84, and "WGS 84" matches once its space is removed. Any other datum
  // drops the location, because the result is labelled wgs84.
  const bool wgs84 = datum == tags.cend() || datumText == u"WGS-84" || datumText == u"WGS84";
  if (latitude && longitude && std::abs(*latitude) <= 90 && std::abs(*longitude) <= 180 && wgs84) {
    Json location = Json::object();
    location["latitude"] = *latitude;
    location["longitude"] = *longitude;
    location["accuracy_m"] = nullptr;
    location["source"] = "exif";
    location["coordinate_system"] = "wgs84";
    // The photo's own time, and null when its time zone is unknown.
    location["recorded_at"] = capturedAt;
    out["location"] = std::move(location);
  }
  return out;
}

// An exception and an unreadable image end in the same answer, so callers need no error handling
// of their own.
Json readFieldPhotoMetadata(QByteArrayView bytes) {
  try {
    const std::optional<FieldExifTags> tags = readFieldExifTags(bytes);
    if (tags) return fieldPhotoMetadataFromTags(*tags);
  } catch (...) {
  }
  Json out = Json::object();
  out["metadata_status"] = "exif_unreadable";
  return out;
}

}  // namespace veltro::projects

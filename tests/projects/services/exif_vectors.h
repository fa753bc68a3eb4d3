/*
 * Builds small photos byte by byte, so a test can choose exactly which EXIF values a reader meets.
 * An ExifVector holds the values, exifBlock() turns them into a TIFF block with its prefix, and
 * jpegWith(), pngWith() or webpWith() wraps that block. Passing no block gives the same container
 * without EXIF.
 */
#pragma once
// Crafted photos for the EXIF tests: a little-endian TIFF block with the capture time and GPS tags,
// wrapped as JPEG (APP1), PNG ("eXIf") or WebP ("EXIF").

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <optional>

namespace veltro::test {

// An empty optional leaves its tag out altogether, which differs from a tag with empty text.
struct ExifVector {
  std::optional<QString> dateTimeOriginal = QStringLiteral("2024:05:01 10:00:00");
  std::optional<QString> offset = QStringLiteral("+08:00");
  QString latitudeRef = QStringLiteral("N");
  // Degrees, minutes and seconds as numerator and denominator: 30/1, 15/1, 0/1 is 30 + 15/60 =
  // 30.25 degrees.
  QList<std::pair<quint32, quint32>> latitude{{30, 1}, {15, 1}, {0, 1}};
  QString longitudeRef = QStringLiteral("E");
  QList<std::pair<quint32, quint32>> longitude{{120, 1}, {30, 1}, {0, 1}};
  std::optional<QString> datum;
};

namespace exif_detail {
struct Entry {
  quint16 tag;
  quint16 type;  // 2 ASCII, 4 LONG, 5 RATIONAL
  // Counts values, not bytes: three rationals have count 3 and 24 bytes of data.
  quint32 count;
  QByteArray data;
};
inline QByteArray le16(quint16 v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; }
inline QByteArray le32(quint32 v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; }
// The closing NUL belongs to the count, so "N" has count 2.
inline Entry ascii(quint16 tag, const QString &text) {
  QByteArray data = text.toLatin1() + '\0';
  return {tag, 2, quint32(data.size()), data};
}
inline Entry rationals(quint16 tag, const QList<std::pair<quint32, quint32>> &values) {
  QByteArray data;
  for (const auto &[n, d] : values) data += le32(n) + le32(d);
  return {tag, 5, quint32(values.size()), data};
}
// Offsets count from the start of the TIFF data, so the caller must pass the place where this
// directory will really stand.
inline QByteArray ifd(const QList<Entry> &entries, quint32 at) {
  QByteArray table = le16(quint16(entries.size()));
  QByteArray area;
  // Two bytes of entry count, 12 per entry and 4 for the next directory: with two entries at 38,
  // the data starts at 38 + 2 + 24 + 4 = 68.
  const quint32 dataAt = at + 2 + 12 * quint32(entries.size()) + 4;
  for (const Entry &e : entries) {
    table += le16(e.tag) + le16(e.type) + le32(e.count);
    // TIFF stores a value of up to four bytes in the entry itself, and an offset in its place for
    // a longer one.
    if (e.data.size() <= 4) {
      table += e.data + QByteArray(4 - e.data.size(), 0);
    } else {
      table += le32(dataAt + quint32(area.size()));
      area += e.data;
      // Keeps the next value on an even offset; the seven bytes of "+08:00" with its NUL take
      // eight.
      if (area.size() % 2) area += '\0';
    }
  }
  return table + le32(0) + area;
}
}  // namespace exif_detail

// "Exif\0\0" and the TIFF data.
inline QByteArray exifBlock(const ExifVector &v) {
  using namespace exif_detail;
  QList<Entry> exif;
  if (v.dateTimeOriginal) exif << ascii(0x9003, *v.dateTimeOriginal);
  if (v.offset) exif << ascii(0x9011, *v.offset);
  QList<Entry> gps{ascii(0x0001, v.latitudeRef), rationals(0x0002, v.latitude), ascii(0x0003, v.longitudeRef),
                   rationals(0x0004, v.longitude)};
  if (v.datum) gps << ascii(0x0012, *v.datum);
  // The 8-byte header and the first directory with two entries, whose values fit inline: 8 + 30 =
  // 38.
  const quint32 exifAt = 8 + 2 + 12 * 2 + 4;
  const QByteArray exifIfd = ifd(exif, exifAt);
  const quint32 gpsAt = exifAt + quint32(exifIfd.size());
  const QByteArray gpsIfd = ifd(gps, gpsAt);
  // Built last although it comes first in the block, since the GPS offset depends on the size of
  // the EXIF directory.
  const QByteArray ifd0 = ifd({{0x8769, 4, 1, le32(exifAt)}, {0x8825, 4, 1, le32(gpsAt)}}, 8);
  // The explicit lengths keep the NUL bytes, at which a plain literal would be cut off.
  return QByteArray("Exif\0\0", 6) + QByteArray("II\x2a\0", 4) + le32(8) + ifd0 + exifIfd + gpsIfd;
}

inline QByteArray jpegWith(const std::optional<QByteArray> &block) {
  QByteArray out("\xff\xd8", 2);
  if (block) {
    // A JPEG segment length includes its own two bytes and has 16 bits, so the block may have at
    // most 65533 bytes.
    const quint16 length = quint16(block->size() + 2);
    out += "\xff\xe1";
    out += char(length >> 8);
    out += char(length & 0xff);
    out += *block;
  }
  out += QByteArray("\xff\xdb\x00\x04\x00\x00", 6);
  out += QByteArray("\xff\xd9", 2);
  return out;
}

// The checksum is four zero bytes, so these chunks suit a reader that does not verify it.
inline QByteArray pngChunk(const char *type, const QByteArray &data) {
  QByteArray length(4, 0);
  qToBigEndian(quint32(data.size()), length.data());
  return length + QByteArray(type, 4) + data + QByteArray(4, 0);
}

inline QByteArray pngWith(const std::optional<QByteArray> &block) {
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  out += pngChunk("IHDR", QByteArray(13, 1));
  if (block) out += pngChunk("eXIf", block->mid(6));  // PNG keeps the bare TIFF data
  out += pngChunk("IEND", {});
  return out;
}

inline QByteArray webpWith(const std::optional<QByteArray> &block) {
  QByteArray chunks = QByteArray("VP8X", 4) + exif_detail::le32(10) + QByteArray(10, 0);
  if (block) {
    chunks += QByteArray("EXIF", 4) + exif_detail::le32(quint32(block->size())) + *block;
    // RIFF chunks are padded to an even size, and the size field written above leaves the padding
    // out.
    if (block->size() % 2) chunks += '\0';
  }
  // The size covers "WEBP" and the chunks: without a block that is 4 + 18 = 22.
  return QByteArray("RIFF", 4) + exif_detail::le32(quint32(chunks.size() + 4)) + QByteArray("WEBP", 4) + chunks;
}

}  // namespace veltro::test

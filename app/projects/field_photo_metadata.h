#pragma once
// A photo's capture time and location from its EXIF tags. JPEG, PNG ("eXIf" chunk) and WebP ("EXIF"
// chunk) are read; our chunk walker finds the EXIF block and libexif reads the tags. HEIC and HEIF
// are not read ("exif_unreadable").

#include "foundation/json/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace veltro::projects {

// One number of a tag: an integer or byte is numerator/1.
struct FieldExifNumber {
  double numerator = 0;
  double denominator = 1;
};

struct FieldExifTag {
  QString text;                                  // printable text
  std::optional<QList<FieldExifNumber>> values;  // none when the tag holds no numbers
};

// Keyed "<group> <name>", e.g. "EXIF DateTimeOriginal", "GPS GPSLatitude".
using FieldExifTags = QHash<QString, FieldExifTag>;

enum class FieldImageKind { Jpeg, Png, WebP, Heif, Bmp, Unknown };

// Where the EXIF block of an image sits. `malformed` when the container itself is broken.
struct FieldExifBlock {
  FieldImageKind kind = FieldImageKind::Unknown;
  std::optional<QByteArray> block;  // "Exif\0\0" + TIFF data, when found
  bool malformed = false;
};
[[nodiscard]] FieldExifBlock findFieldExifBlock(QByteArrayView bytes);

// The tags of the bytes; none when they cannot be read.
[[nodiscard]] std::optional<FieldExifTags> readFieldExifTags(QByteArrayView bytes);

[[nodiscard]] Json fieldPhotoMetadataFromTags(const FieldExifTags &tags);
// Never fails: unreadable data gives {"metadata_status": "exif_unreadable"}.
[[nodiscard]] Json readFieldPhotoMetadata(QByteArrayView bytes);

}  // namespace veltro::projects

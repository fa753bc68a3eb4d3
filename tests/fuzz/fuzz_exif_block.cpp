// The photo metadata reader over any bytes: our chunk walker for JPEG, PNG and WebP, then libexif.
// It never fails, and its answer always carries one of the three statuses.

#include "fuzz_support.h"
#include "projects/field_photo_metadata.h"

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  const projects::FieldExifBlock found = projects::findFieldExifBlock(input);
  if (found.block) FUZZ_CHECK(found.block->startsWith(QByteArray("Exif\0\0", 6)));
  const Json metadata = projects::readFieldPhotoMetadata(input);
  const QString status = json::stringOr(metadata.value("metadata_status", Json()));
  FUZZ_CHECK(status == u"exif_read" || status == u"exif_absent" || status == u"exif_unreadable");
  if (const Json *location = json::find(metadata, "location")) {
    FUZZ_CHECK(std::abs((*location)["latitude"].get<double>()) <= 90);
    FUZZ_CHECK(std::abs((*location)["longitude"].get<double>()) <= 180);
  }
  return 0;
}

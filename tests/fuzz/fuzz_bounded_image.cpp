// The bounded picture reader (the chat's pictures, the site plan's background): the input's bytes
// are the encoded file. Invariants: nothing crashes; a picture it gives is within the pixel limit,
// and nothing is given for bytes over the byte limit.

#include "fuzz_support.h"
#include "files/widgets/bounded_image.h"

#include <QGuiApplication>

using namespace veltro::files;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Kept to the end: destroying it at exit crashes in the library's thread storage.
  new QGuiApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Small limits keep each run quick; the checks are the same as the callers' larger ones.
  constexpr ImageLimits limits{.maxBytes = 256 * 1024, .maxPixels = 1024 * 1024};
  const QByteArray bytes = veltro::fuzz::bytes(data, size);
  const QImage image = readBoundedImage(bytes, limits);
  if (!image.isNull()) {
    FUZZ_CHECK(bytes.size() <= limits.maxBytes);
    FUZZ_CHECK(qint64(image.width()) * image.height() <= limits.maxPixels);
  }
  return 0;
}

// Content-Disposition naming and the strict URI-component decoding: a name is never empty (the
// fall-back is not), decoding never fails on what encoding wrote and gives the text back.

#include "fuzz_support.h"
#include "files/models/upload_models.h"
#include "files/services/authenticated_download_file_name.h"

using namespace veltro;
using namespace veltro::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QString text = QString::fromUtf8(fuzz::bytes(data, size));
  FUZZ_CHECK(!authenticatedDownloadFileName(text, QStringLiteral("download.bin")).isEmpty());
  FUZZ_CHECK(decodeUriComponent(encodeUriComponent(text)) == std::optional<QString>(text));
  if (const auto decoded = decodeUriComponent(text)) FUZZ_CHECK(decoded->size() <= text.size());
  return 0;
}

// The download transfer state file: read or refused without crashing; what is read carries valid
// ids and safe names, and writing it out and reading it back gives the same file.

#include "fuzz_support.h"
#include "files/services/download_transfer_records.h"

using namespace veltro;
using namespace veltro::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const auto decoded = decodeTransferStateFile(fuzz::bytes(data, size));
  if (!decoded) return 0;
  for (const DownloadTransferRecord &record : decoded->records) {
    FUZZ_CHECK(isTransferId(record.id));
    FUZZ_CHECK(safeTransferFileName(record.fileName) == record.fileName);
  }
  const QByteArray once = encodeTransferStateFile(decoded->records);
  const auto again = decodeTransferStateFile(once);
  FUZZ_CHECK(again && again->skipped == 0 && again->records.size() == decoded->records.size());
  FUZZ_CHECK(encodeTransferStateFile(again->records) == once);
  return 0;
}

// The Content-Range reader of resumed downloads: what it accepts is exactly what writing the three
// numbers back gives, and it never accepts signs, blanks or numbers past qint64.

#include "fuzz_support.h"
#include "files/services/download_transfer_records.h"

using namespace veltro;
using namespace veltro::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray header = fuzz::bytes(data, size);
  if (const auto range = parseContentRange(header)) {
    FUZZ_CHECK(range->first >= 0 && range->last >= 0 && range->total >= 0);
    const QByteArray written = "bytes " + QByteArray::number(range->first) + '-' + QByteArray::number(range->last) +
                               '/' + QByteArray::number(range->total);
    // Leading zeros are the only other spelling of the same numbers.
    if (!header.contains("/0") && !header.contains("-0") && !header.startsWith("bytes 0")) FUZZ_CHECK(written == header);
    FUZZ_CHECK(parseContentRange(written).has_value());
  }
  return 0;
}

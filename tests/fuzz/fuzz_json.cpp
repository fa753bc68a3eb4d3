// The JSON helpers on whatever parses: text forms never fail, and the compact form reads back as
// the same document (key order and integer/fraction kinds included).

#include "foundation/json/json.h"
#include "fuzz_support.h"

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  const std::optional<Json> value = json::tryParse(input);
  if (!value) return 0;
  (void)json::textOf(*value);
  (void)json::toText(&*value);
  (void)json::toInt(&*value);
  (void)json::toDouble(&*value);
  (void)json::toBool(&*value);
  (void)json::dumpCanonical(*value);
  const QByteArray compact = json::dumpCompact(*value);
  const std::optional<Json> again = json::tryParse(compact);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(json::dumpCompact(*again) == compact);
  FUZZ_CHECK(json::dumpCanonical(*again) == json::dumpCanonical(*value));
  return 0;
}

// The local copy file of unsent input, read back from the data folder: whatever it holds, what it
// reads writes back to a file that reads as the same entries, within the limits.

#include "foundation/store/unsent_input_store.h"
#include "fuzz_support.h"

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  const auto entries = store::parseUnsentInputFile(input);
  if (!entries) return 0;
  FUZZ_CHECK(entries->size() <= store::kUnsentInputMaxEntries);
  const auto again = store::parseUnsentInputFile(store::encodeUnsentInputFile(*entries));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->size() == entries->size());
  for (qsizetype i = 0; i < entries->size(); ++i) {
    FUZZ_CHECK(!entries->at(i).key.isEmpty() && entries->at(i).key.size() <= store::kUnsentInputMaxKeyLength);
    FUZZ_CHECK(entries->at(i).content.is_object());
    FUZZ_CHECK(again->at(i).key == entries->at(i).key);
    FUZZ_CHECK(again->at(i).savedAt == entries->at(i).savedAt);
    FUZZ_CHECK(again->at(i).content == entries->at(i).content);
  }
  return 0;
}

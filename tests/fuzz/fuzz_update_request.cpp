// The update helper's request file: a request that decodes encodes back to the very same bytes, and
// a refused one names why.

#include "fuzz_support.h"
#include "update_request.h"

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  update::RequestProblem problem = update::RequestProblem::None;
  const std::optional<update::UpdateRequest> request =
      update::decodeUpdateRequest(std::span<const std::uint8_t>(data, size), &problem);
  if (!request) {
    FUZZ_CHECK(problem != update::RequestProblem::None);
    return 0;
  }
  FUZZ_CHECK(problem == update::RequestProblem::None);
  const std::vector<std::uint8_t> encoded = update::encodeUpdateRequest(*request);
  FUZZ_CHECK(encoded.size() == size && std::equal(encoded.begin(), encoded.end(), data));
  return 0;
}

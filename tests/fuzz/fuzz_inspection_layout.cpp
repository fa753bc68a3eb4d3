// The site plan readers: a reply body through the endpoint's reply rules and the three models
// either reads or fails with the failure family the callers expect, never anything else, and reads
// the same bytes alike twice.

#include "fuzz_support.h"
#include "inspection/inspection_layout.h"
#include "api/api_exception.h"
#include "api/api_type_error.h"
#include "inspection/services/environmental_inspection_layout_service.h"

using namespace veltro;
using namespace veltro::inspection;

namespace {

template <typename Read>
void readOrRefuse(Read read) {
  try {
    read();
  } catch (const api::ApiTypeError &) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray body = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
  for (const int status : {200, 409}) {
    Json result;
    try {
      result = EnvironmentalInspectionLayoutService::readReply(status, body);
    } catch (const api::ApiException &error) {
      FUZZ_CHECK(error.errorCode() == status);
      FUZZ_CHECK(!error.message().isNull());
      continue;
    }
    FUZZ_CHECK(status == 200 && result.is_object());
    readOrRefuse([&] {
      const InspectionLayoutPage page = InspectionLayoutPage::fromJson(result);
      const InspectionLayoutPage again = InspectionLayoutPage::fromJson(result);
      FUZZ_CHECK(page.items.size() == again.items.size() && page.hasMore == again.hasMore && page.nextTaskId == again.nextTaskId);
    });
    readOrRefuse([&] {
      const InspectionLayoutStatus status = InspectionLayoutStatus::fromJson(result);
      FUZZ_CHECK(status.running() != (status.completed() || status.failed()));
    });
    readOrRefuse([&] {
      const InspectionLayoutDocument document = InspectionLayoutDocument::fromJson(result);
      FUZZ_CHECK(!document.existingScene || json::find(result, "editable") || !document.editable);
      FUZZ_CHECK(document.labels.size() == qsizetype(json::find(result, "labels")->size()));
    });
  }
  return 0;
}

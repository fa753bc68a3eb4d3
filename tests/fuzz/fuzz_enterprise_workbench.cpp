// The enterprise workflow endpoint's reply reader, the workbench snapshot reader and every reader
// of the workbench, case and routine task views. The first byte chooses the status; the rest is the
// body, read both as a reply and as a stored snapshot. Only the service's failure and the readers'
// type errors may leave the readers.

#include "foundation/json/json.h"
#include "fuzz_support.h"
#include "work/models/enterprise_rows.h"
#include "work/models/enterprise_workbench.h"
#include "api/api_type_error.h"
#include "work/services/enterprise_work_service.h"

#include <iterator>

using namespace veltro;
using namespace veltro::work;

namespace {

constexpr int kStatuses[] = {200, 201, 400, 401, 403, 404, 409, 500, 502};

template <typename Read>
void tolerant(Read read) {
  try {
    read();
  } catch (const api::ApiTypeError &) {
  }
}

void readCase(const EnterpriseCase &item) {
  tolerant([&] {
    (void)item.statusLabel();
    (void)item.deliveryLabel();
    (void)item.objectName();
    (void)item.revision();
    (void)item.dueAt();
    (void)item.currentStep();
    (void)item.history();
    (void)item.attachments();
    (void)item.allows(QStringLiteral("submit"));
    (void)item.reviewerUserId();
  });
}

void readTask(const EnterpriseRoutineTask &task) {
  tolerant([&] {
    (void)task.object();
    (void)task.canFill();
    (void)task.cycleLabel();
    (void)task.progressLabel();
    (void)task.overdue();
    (void)task.unavailableReason();
  });
}

void readWorkbench(const EnterpriseWorkbench &workbench) {
  tolerant([&] { (void)workbench.userId(); });
  tolerant([&] {
    for (const auto &item : workbench.cases()) readCase(item);
  });
  tolerant([&] {
    for (const auto &task : workbench.routineTasks()) readTask(task);
  });
  tolerant([&] { (void)workbench.businessEntries(); });
  tolerant([&] {
    const qsizetype recent = workbench.recentRecords().size();
    FUZZ_CHECK(workbench.unreadRecordCount() <= recent);
    FUZZ_CHECK(workbench.mySignedRecords().size() <= recent);
    for (const Json &record : workbench.recordsForBrowsing()) (void)enterpriseRecordTitle(record);
  });
  tolerant([&] { FUZZ_CHECK(workbench.contractVersion() >= 0); });
  tolerant([&] { (void)workbench.personalUnreadRecordCount(); });
  tolerant([&] { (void)workbench.currentRoutineTaskId(Json{{"objectType", "outlet"}, {"objectId", "1"}}); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const int status = kStatuses[data[0] % std::size(kStatuses)];
  const QByteArray body = fuzz::bytes(data + 1, size - 1);
  try {
    bool refused = false;
    const Json reply = EnterpriseWorkService::readReply(status, body, &refused);
    FUZZ_CHECK(reply.is_object() && status < 400 && !refused);
    // A workbench is a copy of the reply's data.
    const EnterpriseWorkbench workbench = EnterpriseWorkbench::fromJson(reply);
    FUZZ_CHECK(json::dumpCompact(workbench.data()) == json::dumpCompact(reply));
    readWorkbench(workbench);
  } catch (const EnterpriseWorkException &) {
  } catch (const api::ApiTypeError &) {
  }
  try {
    if (const std::optional<Json> stored = EnterpriseWorkService::readSnapshot(body, QDateTime::currentDateTimeUtc())) {
      FUZZ_CHECK(stored->is_object());
      readWorkbench(EnterpriseWorkbench::fromJson(*stored));
    }
  } catch (const json::ParseError &) {
  } catch (const api::ApiTypeError &) {
  }
  return 0;
}

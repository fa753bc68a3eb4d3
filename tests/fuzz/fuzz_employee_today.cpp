// The employee workbench's readers of outside data: the employee_today document (as a reply's data)
// with the worker device grouping, the device facts, today's tasks and the daily report document; the workbench
// document through the to-do list and records list builders, the duty cards, personal cases,
// responsibility actions, device history and the team board's rows. Only the readers' type errors may
// leave them; the report never fails and always closes its document.

#include "workspace/controllers/employee_workbench_rows.h"
#include "workspace/controllers/employee_workbench_tiles.h"
#include "workspace/controllers/team_board_rows.h"
#include "foundation/json/json.h"
#include "fuzz_support.h"
#include "api/api_type_error.h"
#include "workspace/enterprise_today_report_html.h"

using namespace veltro;
using namespace veltro::workspace;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> value = json::tryParse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
  if (!value) return 0;
  const QString html = enterpriseTodayReportHtml(*value);
  FUZZ_CHECK(html.endsWith(QStringLiteral("</article></body></html>")));
  try {
    const Json today = employeeTodayDocument(*value);
    const work::EnterpriseWorkbench workbench = work::EnterpriseWorkbench::fromJson(today);
    const WorkerDeviceGroups groups = groupWorkerDevices(today, workbench.responsibilities());
    // The same rows read as device facts: the current-state block and the expiry moment.
    QList<Json> facts;
    for (const WorkerDevice &device : groups.devices) facts.append(device.device);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const WorkerDevice &device : groups.devices) {
      (void)deviceTasks(workbench, today, device.key, now);
      (void)deviceCurrentState(facts, today, device.key, true, false, now);
    }
    if (const std::optional<QDateTime> moment = deviceFactsExpiry(facts, now)) FUZZ_CHECK(*moment >= now.addMSecs(-1));
    FUZZ_CHECK(matchingDevices(groups.devices, QStringLiteral("a"), workbench.assets()).size() <= groups.devices.size());
    for (const char *filter : {"total", "completed", "pending", "maintenance"}) (void)todayTasks(today, QString::fromLatin1(filter));
    for (int filter = 0; filter < 6; ++filter) {
      const TodoList list = todoList(workbench, filter, filter % 2 ? QStringLiteral("x") : QString(), {});
      FUZZ_CHECK(list.listedCount == list.items.size());
    }
    for (const WorkerDevice &device : groups.devices) {
      const DeviceHistory history = deviceHistory(workbench, facts, device.key, now);
      FUZZ_CHECK(!history.latestRecord || !history.sourceLabel.isEmpty());
    }
    for (const WorkerDuty &duty : groups.duties) {
      const DutyCard card = dutyCard(workbench, duty.business, duty.duties);
      FUZZ_CHECK(card.entries.size() <= 3);
    }
    const QList<Json> duties = workbench.responsibilities();
    for (const Json &duty : duties) {
      FUZZ_CHECK(!responsibilityActions(workbench, duty, true).isEmpty());
      (void)responsibilityTitle(duty, nullptr, false);
      for (const Json &gap : objectGaps(workbench, duty)) (void)gapLine(workbench, gap);
    }
    for (int filter = 0; filter < 6; ++filter) (void)personalCases(workbench, filter);
    for (const char *scope : {"team", "own", "proxy"}) {
      const QList<BoardRow> rows = boardItems(workbench, QString::fromLatin1(scope), QStringLiteral("open"));
      FUZZ_CHECK(boardPage(rows, QStringLiteral("a"), 3, 10).rows.size() <= 10);
    }
    (void)boardRecords(workbench);
    (void)boardPeriods(workbench);
    for (bool team : {false, true}) {
      for (const RecordsItem &item : recordsListItems(workbench, team)) {
        if (item.maintenance) (void)maintenanceSubtitle(item.row);
      }
    }
  } catch (const api::ApiTypeError &) {
  }
  return 0;
}

// Development service routes: the enterprise workflow endpoint ("enterprise_workflows.php").
//
// Every signed-in session sees one demo enterprise (any enterprise id): a workbench with an actor,
// cases, routine tasks, recent records and business entries. Reads are GET with "action" in the
// query, writes POST with a JSON body that must carry "requestId". Writes change the demo state,
// so a saved record or an advanced case shows in the next workbench. Unknown actions answer an
// error envelope.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QSet>
#include <QUrlQuery>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

const QString kPath = QStringLiteral("/service_app_3/api/enterprise_workflows.php");

// Reads an id or a text field leniently: strings and integers become text, so 501 and "501"
// compare equal. A missing key, a null, a fraction, a boolean or a non-object gives an empty
// string, which the callers take as absent.
QString text(const Json &object, const char *key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number_integer()) return QString::number(it->get<qint64>());
  return {};
}

// Times leave in UTC with milliseconds. On a machine at UTC+8, local midnight of 2026-12-15
// becomes "2026-12-14T16:00:00.000Z", so the date part can differ from the local day.
std::string isoUtc(const QDateTime &value) {
  return value.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

// One gap for each configuration section the workspace opens, and one whose target is not an
// object (the workbench says the setting was not updated).
Json demoConfigurationGaps() {
  // Takes the target as a ready value, not as a section name, so that "gap-bad" can pass a plain
  // string where the others pass an object.
  const auto gap = [](const char *id, const char *message, const char *domain, Json target) {
    return Json{{"id", id}, {"objectType", "facility"}, {"objectId", "a1"}, {"objectName", "1号污水处理站"},
                {"domain", domain}, {"message", message}, {"allowedActions", Json::array({"configure"})},
                {"configurationTarget", std::move(target)}};
  };
  const auto target = [](const char *section) {
    return Json{{"section", section}, {"objectType", "facility"}, {"objectId", "a1"}};
  };
  // The last two rows are written out by hand because they concern other objects than "a1"; they
  // carry no "id", unlike those built by the helper.
  return Json::array({gap("gap-duty", "尚未指定运行记录责任人", "operations", target("responsibilities")),
                      gap("gap-flow", "事项办理流程尚未设置", "operations", target("workflowTemplates")),
                      gap("gap-form", "运行记录表单尚未设置", "operations", target("formTemplates")),
                      gap("gap-rule", "自动生成记录的规则尚未设置", "operations", target("recordRules")),
                      gap("gap-bad", "排口监测记录规则待完善", "monitoring", Json("recordRules")),
                      // One gap the manager may configure, one only its owners may.
                      {{"objectType", "equipment"}, {"objectId", "e1"}, {"objectName", "1号曝气风机"},
                       {"domain", "operations"}, {"message", "风机的运行表尚未设置"},
                       {"allowedActions", Json::array({"configure"})},
                       {"configurationTarget", {{"section", "formTemplates"}, {"objectType", "equipment"}, {"objectId", "e1"}}}},
                      {{"objectType", "outlet"}, {"objectId", "o1"}, {"message", "排口的巡检周期待确认"},
                       {"allowedActions", Json::array()}, {"configurationOwnerMemberIds", Json::array({"2003"})}}});
}

// Builds the shared workbench from nothing and stores nothing itself. The WorkRoutes constructor
// puts it into the state once, so its dates stay those of the day it was seeded, even if the
// service runs past midnight.
Json demoWorkbench() {
  // Local midnight, the base for the times below. Seeding them relative to it keeps today's task
  // current and yesterday's overdue whatever day the service is started on.
  const QDateTime dayStart = QDateTime(QDate::currentDate(), QTime(0, 0));
  // The lists refer to one another by id: "c1" stands in both "cases" and "myTasks", its current
  // step "s2" is one of its steps, and the request "rq-demo" concerns record "r1". "myTasks" holds
  // a copy, not a reference, so a change to a case has to be made in both places to show in both.
  return Json{
      {"actor", {{"userId", 1}, {"isManager", true}, {"name", "陈思远"}}},
      {"capabilities",
       {{"contractVersion", "a439.v3"},
        {"defaultView", "board"},
        {"canViewTeamWork", true},
        {"canViewEnterpriseBusiness", true},
        {"canViewInspection", true},
        {"canConfigure", true},
        {"canConfirmResourceHide", true},
        {"scopeLabel", "1号污水处理站、废水总排口 DW001、危废暂存间"}}},
      {"configurationRevision", 3},
      {"assets", Json::array({{{"id", "a1"}, {"name", "1号污水处理站"}, {"type", "facility"}}})},
      {"projects", Json::array({{{"id", "p1"}, {"name", "清洁生产改造"}}})},
      {"cases",
       Json::array({{{"id", "c1"},
                     {"title", "雨水排口发现油污"},
                     {"state", "handling"},
                     {"deliveryState", "accepted"},
                     {"domain", "operations"},
                     {"objectName", "雨水排口 YS-01"},
                     {"revision", 2},
                     {"assigneeUserId", 1},
                     {"allowedActions", Json::array({"submit", "return"})},
                     {"currentStepId", "s2"},
                     {"steps", Json::array({{{"id", "s1"}, {"name", "上报"}}, {{"id", "s2"}, {"name", "办理"}}})}},
                    {{"id", "c2"}, {"title", "危废暂存间标识缺失"}, {"state", "reported"}, {"domain", "waste"}}})},
      {"reported", Json::array()},
      {"myReviews", Json::array()},
      {"myTasks", Json::array({{{"id", "c1"}, {"title", "雨水排口发现油污"}, {"state", "handling"}}})},
      {"unassigned", Json::array()},
      {"businessEntries", Json::array({{{"id", "b1"}, {"kind", "permit"}, {"fields", {{"permitNo", "91330000MA0001"}}}},
                                       {{"id", "b-mt1"}, {"kind", "maintenance"}, {"domain", "operations"}, {"title", "曝气风机更换皮带"},
                                        {"objectType", "equipment"}, {"objectId", "e1"}, {"objectName", "1号曝气风机"},
                                        {"occurredAt", isoUtc(dayStart.addDays(-2).addSecs(10 * 3600))},
                                        {"fields", {{"performedByUserId", 10004}, {"result", "completed"}}}}})},
      {"routineTasks",
       Json::array({{{"id", "t1"},
                     {"title", "污水站运行日报"},
                     {"state", "pending"},
                     {"domain", "operations"},
                     {"objectType", "facility"},
                     {"objectId", "a1"},
                     {"objectName", "1号污水处理站"},
                     {"responsibleUserId", 1},
                     {"responsibleName", "陈思远"},
                     {"configurationRevision", 3},
                     {"allowedActions", Json::array({"fill"})},
                     {"periodKey", "daily:" + QDate::currentDate().toString(Qt::ISODate).toStdString()},
                     {"occurredDate", QDate::currentDate().toString(Qt::ISODate).toStdString()},
                     {"periodStart", isoUtc(dayStart)},
                     {"periodEnd", isoUtc(dayStart.addDays(1))},
                     {"expectedCount", 1},
                     {"submittedCount", 0}}})},
      // The team's tasks as the manager's board lists them: overdue, draft, completed, cancelled.
      {"routineOverview",
       Json::array({{{"id", "t2"}, {"title", "废气排口巡检"}, {"state", "pending"}, {"overdue", true}, {"domain", "operations"},
                     {"objectType", "outlet"}, {"objectId", "o1"}, {"objectName", "废水总排口 DW001"}, {"responsibleUserId", 10003},
                     {"responsibleName", "周明"}, {"allowedActions", Json::array({"fill_on_behalf"})}, {"configurationRevision", 3},
                     {"periodKey", "daily:" + QDate::currentDate().addDays(-1).toString(Qt::ISODate).toStdString()},
                     {"periodStart", isoUtc(dayStart.addDays(-1))}, {"periodEnd", isoUtc(dayStart)}, {"expectedCount", 1}, {"submittedCount", 0},
                     {"occurredDate", QDate::currentDate().addDays(-1).toString(Qt::ISODate).toStdString()}},
                    {{"id", "t3"}, {"title", "风机运行记录"}, {"state", "draft"}, {"domain", "operations"}, {"objectType", "equipment"},
                     {"objectId", "e1"}, {"objectName", "1号曝气风机"}, {"responsibleUserId", 10004}, {"responsibleName", "孙婷"},
                     {"allowedActions", Json::array()}},
                    {{"id", "t4"}, {"title", "加药记录"}, {"state", "completed"}, {"domain", "operations"}, {"objectType", "facility"},
                     {"objectId", "a1"}, {"objectName", "1号污水处理站"}, {"responsibleUserId", 10004}, {"responsibleName", "孙婷"},
                     {"allowedActions", Json::array()}},
                    {{"id", "t5"}, {"title", "停用设备巡检"}, {"state", "cancelled"}, {"domain", "operations"},
                     {"objectType", "equipment"}, {"objectId", "e2"}, {"responsibleUserId", 10003}, {"responsibleName", "周明"}}})},
      {"recentRecords",
       Json::array({{{"id", "r1"},
                     {"title", "污水站运行日报"},
                     {"actorUserId", 1},
                     {"unread", true},
                     {"revision", 1},
                     {"domain", "operations"},
                     {"objectType", "facility"},
                     {"objectId", "a1"}}})},
      {"recordingRecords", Json::array()},
      {"personalUnreadRecordCount", 1},
      {"responsibilities", Json::array({{{"id", "duty1"}, {"positionName", "环保专员"}, {"permissions", Json::array({"configure"})}}})},
      {"formTemplates", Json::array()},
      {"workflowTemplates", Json::array()},
      {"participants", Json::array({{{"userId", 1}, {"memberId", "2001"}, {"name", "陈思远"}}})},
      {"configurationGaps", demoConfigurationGaps()},
      {"maintenanceReminders", Json::array()},
      // A member's request to hide a record, which the manager may confirm.
      // With the revisions its decisions compare ("expectedRevision" of the request).
      {"resourceRequests", Json::array({{{"id", "rq-demo"}, {"revision", 1}, {"title", "隐藏重复的运行日报"}, {"reason", "同一天填报了两次"},
                                         {"state", "pending"}, {"reporterName", "孙婷"}, {"reporterUserId", 10004},
                                         {"resourceKind", "records"}, {"resourceId", "r1"}, {"resourceRevision", 1},
                                         {"createdAt", isoUtc(dayStart.addSecs(9 * 3600))}, {"canViewContent", true},
                                         {"allowedActions", Json::array({"confirm_resource_hide", "reject_resource_hide"})}}})},
      {"periodSummaries", Json::array()},
  };
}

// Special works that carry a permit review: an older manual batch and a newer one of the AI over
// all 44 checklist items in every item state, with quotes from the demo originals (file 2 is not
// among the batch's files, so it reads as "原件2").
Json demoPermitItems(int count, bool byAi) {
  // The states repeat every six items, so item 7 is "ok" again. Twelve items show each state
  // twice; 44 show "ok" and "issue" eight times and the other four states seven times.
  static const char *const states[] = {"ok", "issue", "needs_evidence", "needs_site", "not_applicable", "pending"};
  Json items = Json::array();
  for (int number = 1; number <= count; ++number) {
    const char *state = states[(number - 1) % 6];
    // Manual items are all confirmed. Of the 44 AI items the multiples of 7 are, namely 7, 14, 21,
    // 28, 35 and 42, which fall on the six different states, so each state occurs both confirmed
    // and unconfirmed.
    Json item = {{"number", number}, {"state", state}, {"confirmed", !byAi || number % 7 == 0}};
    // The state is wrapped in std::string because comparing two char pointers would compare
    // addresses, not text.
    if (std::string(state) == "issue") item["note"] = "台账记录与许可证载明的排放量不一致，需说明原因。";
    if (std::string(state) == "needs_evidence") item["note"] = "未找到对应的原件，请补充上传。";
    if (std::string(state) == "ok" || std::string(state) == "issue") {
      // Items in the other four states get no "evidence" key at all, not an empty list.
      item["evidence"] = Json::array({Json{{"fileId", 1}, {"location", "第2页"}, {"quote", "许可排放量：二氧化硫 12.6 吨/年"}},
                                      Json{{"fileId", 2}, {"location", ""}, {"quote", "验收意见：设施与环评一致"}}});
    }
    items.push_back(item);
  }
  return items;
}

// Built afresh for each request and never stored, so nothing done to these works is kept. The
// enterprise name is passed in, which lets a renamed organization show up as the target of the
// reviews.
Json demoSpecialWorks(const std::string &enterprise) {
  // Both batches of the first review share this list. Json::array keeps the single file a list of
  // one.
  const Json files = Json::array({Json{{"fileId", 1}, {"name", "排污许可证.pdf"}}});
  // The batches stand oldest first, so a reader that wants the newest has to look at "createdAt"
  // or take the last.
  Json review = {{"targetName", enterprise},
                 {"batches", Json::array({Json{{"id", "b-1101"}, {"createdAt", "2026-11-01T02:00:00Z"}, {"origin", "manual"},
                                               {"files", files}, {"items", demoPermitItems(12, false)}},
                                          Json{{"id", "b-1215"}, {"createdAt", "2026-12-15T01:30:00Z"}, {"origin", "app_ai"},
                                               {"files", files}, {"items", demoPermitItems(44, true)}}})}};
  // Differs in form from the first review: a numeric batch id, a time without a zone and no files,
  // so neither quoted file id can be found in the batch. Its six items show each state once, all
  // confirmed.
  Json older = {{"targetName", enterprise},
                {"batches", Json::array({Json{{"id", 901}, {"createdAt", "2026-06-30T08:00:00"}, {"origin", "manual"},
                                              {"files", Json::array()}, {"items", demoPermitItems(6, false)}}})}};
  // The three works cover an editable review, a read-only one and a work whose fields hold no
  // review.
  return Json{{"works", Json::array({Json{{"id", 501}, {"canEdit", true}, {"title", "排污许可年度自查"},
                                          {"fields", {{"permitReview", review}}}},
                                     Json{{"id", 502}, {"canEdit", false}, {"title", "许可证延续核查"},
                                          {"fields", {{"permitReview", older}}}},
                                     Json{{"id", 503}, {"canEdit", true}, {"title", "设施巡检"}, {"fields", Json::object()}}})},
              {"items", Json::array()}};
}

// The worker 孙婷 (13900000011): no team view; seven devices with their routine tasks (own, on
// behalf, overdue, completed, draft, unavailable), two file references (one whose detail fails),
// duties in two other domains, cases, maintenance reminders, records and configuration gaps.
constexpr char kWorkerPhone[] = "13900000011";
// The owner 周明: the manager's workbench with an internal actor.
constexpr char kInternalPhone[] = "13900000009";
// Must equal the 10004 written out in the manager's workbench, where the same person appears as
// responsible for tasks and as the reporter of the hide request.
constexpr qint64 kWorkerUserId = 10004;

// n runs from 1 to 7 and indexes both tables without a check, so a new device needs an entry in
// each and a higher bound in workerWorkbench. The id and the type are given under two keys each,
// for readers of assets and of objects. For n = 4 the result is "wd4", a "process" with code
// "SB-004".
Json workerDevice(int n) {
  static const char *names[] = {"1号引风机", "2号引风机", "布袋除尘器", "脱硫塔", "污水提升泵", "DW001 废水总排口", "危废暂存间"};
  static const char *types[] = {"equipment", "equipment", "equipment", "process", "equipment", "outlet", "warehouse"};
  const std::string id = "wd" + std::to_string(n);
  return Json{{"id", id}, {"objectId", id}, {"type", types[n - 1]}, {"objectType", types[n - 1]}, {"name", names[n - 1]},
              {"code", "SB-00" + std::to_string(n)}, {"canFillFacilities", true}};
}

// Builds one daily task on one of the seven devices. Who is responsible decides both the name
// shown and the allowed action: "fill" for the worker's own tasks, "fill_on_behalf" for the
// others.
Json workerTask(const std::string &id, int device, const char *state, qint64 responsible, const QDateTime &start,
                const QDateTime &end, bool overdue = false) {
  // Type, id and name are taken from the device itself, so a task cannot disagree with the asset
  // it points to.
  const Json object = workerDevice(device);
  // The period key and the occurred date use the first ten characters of the local start, for
  // example "daily:2026-12-15", while the period bounds are sent in UTC. Taking the key from the
  // UTC text would name the day before at UTC+8.
  Json task{{"id", id}, {"title", "运行记录"}, {"domain", "operations"}, {"objectType", object["type"]},
            {"objectId", object["id"]}, {"objectName", object["name"]}, {"state", state},
            {"responsibleUserId", responsible}, {"responsibleName", responsible == kWorkerUserId ? "孙婷" : "周明"},
            {"configurationRevision", 3}, {"periodKey", "daily:" + start.toString(Qt::ISODate).left(10).toStdString()},
            {"periodStart", isoUtc(start)}, {"periodEnd", isoUtc(end)}, {"expectedCount", 1},
            {"occurredDate", start.toString(Qt::ISODate).left(10).toStdString()},
            {"submittedCount", std::string(state) == "completed" ? 1 : 0}, {"overdue", overdue},
            {"allowedActions", responsible == kWorkerUserId ? Json::array({"fill"}) : Json::array({"fill_on_behalf"})}};
  return task;
}

// Builds the worker's own document, separate from the shared one: what is saved under this account
// does not appear in the manager's lists, and the other way round. It holds no form templates yet;
// workbench() adds them when it stores the document.
Json workerWorkbench() {
  const QDateTime dayStart = QDateTime(QDate::currentDate(), QTime(0, 0));
  const QDateTime dayEnd = dayStart.addDays(1);
  Json assets = Json::array();
  Json duties = Json::array();
  // Each device yields one asset and one duty that allows filling and initiating, so the worker
  // may act on all seven.
  for (int n = 1; n <= 7; ++n) {
    assets.push_back(workerDevice(n));
    duties.push_back({{"business", "operations"}, {"objectType", workerDevice(n)["type"]}, {"objectId", workerDevice(n)["id"]},
                      {"objectName", workerDevice(n)["name"]}, {"positionName", "运行班组"},
                      {"permissions", Json::array({"fill", "initiate"})}});
  }
  // The duties from here on concern objects that are not among the assets, so a reader has to take
  // their names from the duty itself.
  duties.push_back({{"business", "waste"}, {"objectType", "storage"}, {"objectId", "ws1"}, {"objectName", "危废台账"},
                    {"permissions", Json::array({"fill"})}});
  // View only: a duty need not allow any filling.
  duties.push_back({{"business", "monitoring"}, {"objectType", "monitoring_plan"}, {"objectId", "mp1"},
                    {"objectName", "2026年自行监测方案"}, {"permissions", Json::array({"view"})}});
  duties.push_back({{"business", "operations"}, {"objectType", "file"}, {"objectId", "9101"}, {"objectName", "风机操作规程"}});
  // Has neither a name nor permissions, so both must be treated as optional in a duty.
  duties.push_back({{"business", "operations"}, {"objectType", "file"}, {"objectId", "9199"}});
  // "wt2" covers yesterday and is overdue, "wt5" belongs to somebody else, and "wt6" ends at the
  // moment it starts, a period of no length.
  Json tasks = Json::array({workerTask("wt1", 1, "pending", kWorkerUserId, dayStart, dayEnd),
                            workerTask("wt2", 2, "pending", kWorkerUserId, dayStart.addDays(-1), dayStart, true),
                            workerTask("wt3", 3, "completed", kWorkerUserId, dayStart, dayEnd),
                            workerTask("wt4", 4, "draft", kWorkerUserId, dayStart, dayEnd),
                            workerTask("wt5", 5, "pending", 10003, dayStart, dayEnd),
                            workerTask("wt6", 6, "pending", kWorkerUserId, dayStart, dayStart)});
  // Written by hand because workerTask can only name one of the seven devices. The unit "u1" is
  // not among the assets, and "daily:x" is a period key that holds no date.
  tasks.push_back(Json{{"id", "wt7"}, {"title", "巡检记录"}, {"domain", "operations"}, {"objectType", "unit"}, {"objectId", "u1"},
                       {"objectName", "生化处理单元"}, {"state", "pending"}, {"responsibleUserId", 10003},
                       {"responsibleName", "周明"}, {"configurationRevision", 3}, {"periodKey", "daily:x"},
                       {"periodStart", isoUtc(dayStart)}, {"periodEnd", isoUtc(dayEnd)},
                       {"allowedActions", Json::array({"fill_on_behalf"})}});
  // The document starts without a "cases" list and without the unread count; code that reads them
  // has to cope with a missing key or create it. The ids tie the parts together: records and
  // reminders point to the devices "wd1" and "wd4", and the hide request "wq1" to the draft "wr2".
  return Json{
      {"actor",
       {{"userId", kWorkerUserId}, {"isManager", false}, {"name", "孙婷"}, {"enterpriseName", "青禾环境科技有限公司"}}},
      // Her rights give her the business pages of her duties, and with them the file library and
      // the device page.
      {"capabilities",
       {{"contractVersion", "a439.v3"},
        {"defaultView", "personal"},
        {"canViewTeamWork", false},
        {"canViewEnterpriseBusiness", true},
        {"canConfigure", false},
        {"canConfirmResourceHide", false},
        {"businessActions",
         {{"operations", Json::array({"view", "fill", "initiate"})},
          {"waste", Json::array({"view", "fill"})},
          {"monitoring", Json::array({"view"})}}}}},
      {"configurationRevision", 3},
      {"assets", assets},
      {"responsibilities", duties},
      {"routineTasks", tasks},
      {"myTasks", Json::array({{{"id", "wc1"},
                                {"title", "风机异响排查"},
                                {"state", "assigned"},
                                {"deliveryState", "accepted"},
                                {"domain", "operations"},
                                {"objectName", "1号引风机"},
                                {"revision", 1},
                                {"dueAt", isoUtc(dayStart.addDays(-1))},
                                {"assigneeUserId", kWorkerUserId}},
                               {{"id", "wc2"},
                                {"title", "更换除尘布袋"},
                                {"state", "handling"},
                                {"deliveryState", "accepted"},
                                {"domain", "operations"},
                                {"objectName", "布袋除尘器"},
                                {"revision", 1},
                                {"dueAt", isoUtc(dayEnd.addDays(2))},
                                {"assigneeUserId", kWorkerUserId}}})},
      {"myReviews", Json::array()},
      {"reported", Json::array({{{"id", "wc3"},
                                 {"title", "排口标识牌脱落"},
                                 {"state", "closed"},
                                 {"revision", 2},
                                 {"reporterUserId", kWorkerUserId},
                                 {"objectName", "DW001 废水总排口"}}})},
      {"maintenanceReminders",
       Json::array(
           {{{"title", "引风机轴承加油"},
             {"dueAt", isoUtc(dayStart.addDays(-2))},
             {"basis", "每月"},
             {"state", "due"},
             {"entryId", "we1"},
             {"objectType", "equipment"},
             {"objectId", "wd1"}},
            {{"title", "提升泵检修"}, {"dueAt", isoUtc(dayEnd.addDays(10))}, {"basis", "每季度"}, {"state", "not_due"}},
            {{"title", "脱硫塔除雾器冲洗"}, {"basis", "每周"}, {"state", "due"}}})},
      {"recentRecords",
       Json::array({{{"id", "wr1"},
                     {"title", "1号引风机运行记录"},
                     {"domain", "operations"},
                     {"status", "submitted"},
                     {"objectType", "equipment"},
                     {"objectId", "wd1"},
                     {"revision", 1},
                     {"unread", true},
                     {"actorUserId", kWorkerUserId},
                     {"occurredAt", isoUtc(dayStart.addSecs(-3600))},
                     {"updatedAt", isoUtc(dayStart.addSecs(-3600))},
                     {"formSnapshot", {{"fields", Json::array({{{"key", "condition"}, {"label", "运行情况"}}})}}},
                     {"values",
                      {{"condition",
                        {{"value", "正常"}, {"source", "manual"}, {"occurredAt", isoUtc(dayStart.addSecs(-3600))}}}}}},
                    {{"id", "wr2"},
                     {"title", "脱硫塔运行记录"},
                     {"domain", "operations"},
                     {"status", "draft"},
                     {"objectType", "process"},
                     {"objectId", "wd4"},
                     {"revision", 1},
                     {"actorUserId", kWorkerUserId},
                     {"occurredAt", isoUtc(dayStart.addSecs(7200))}}})},
      {"businessEntries",
       Json::array(
           {{{"id", "we1"},
             {"kind", "maintenance"},
             {"domain", "operations"},
             {"title", "引风机轴承加油"},
             {"objectType", "equipment"},
             {"objectId", "wd1"},
             {"occurredAt", isoUtc(dayStart.addDays(-30))},
             {"fields", {{"performedByUserId", kWorkerUserId}, {"performedByName", "孙婷"}, {"result", "completed"}}}},
            // Duty entries of the waste ledger: a draft to complete and a checked one.
            {{"id", "we2"},
             {"kind", "waste_plan"},
             {"domain", "waste"},
             {"state", "draft"},
             {"canRevise", true},
             {"objectType", "storage"},
             {"objectId", "ws1"},
             {"occurredAt", isoUtc(dayStart.addDays(-40))}},
            {{"id", "we3"},
             {"kind", "waste_storage"},
             {"domain", "waste"},
             {"state", "checked"},
             {"objectType", "storage"},
             {"objectId", "ws1"},
             {"occurredAt", isoUtc(dayStart.addDays(-5))}}})},
      {"configurationGaps", Json::array({{{"objectType", "outlet"},
                                          {"objectId", "wd6"},
                                          {"message", "排口的运行表尚未设置"},
                                          {"allowedActions", Json::array()},
                                          {"configurationOwnerMemberIds", Json::array({"2001"})}}})},
      // Everyone her cases name (陈思远 under the manager's workbench id, which new cases take too).
      {"participants", Json::array({{{"memberId", "2001"}, {"userId", 1}, {"name", "陈思远"}},
                                    {{"userId", 10003}, {"name", "周明"}},
                                    {{"memberId", "2003"}, {"userId", kWorkerUserId}, {"name", "孙婷"}}})},
      {"resourceRequests", Json::array({{{"id", "wq1"},
                                         {"revision", 1},
                                         {"title", "隐藏重复记录"},
                                         {"reason", "重复填报"},
                                         {"state", "pending"},
                                         {"reporterUserId", kWorkerUserId},
                                         {"reporterName", "孙婷"},
                                         {"resourceKind", "records"},
                                         {"resourceId", "wr2"},
                                         {"resourceRevision", 1},
                                         {"createdAt", isoUtc(dayStart.addSecs(-3600))}}})}};
}

// Derives the day's page from the worker's workbench at the time of the request, so a task saved
// as completed changes the summary at once. The asked date is only echoed: the rows are not
// filtered by it.
Json workerToday(const Json &bench, const QString &date) {
  Json tasks = Json::array();
  int completed = 0;
  // The workbench is const here, so these keys must exist; reading an absent key of a const object
  // is undefined. The worker's document is seeded with all three lists used below.
  for (const Json &task : bench["routineTasks"]) {
    // Tasks the worker may fill on behalf of others are left out. Of the seven seeded tasks "wt5"
    // and "wt7" drop out, so the summary starts with 5 tasks, 1 completed and 4 pending.
    if (task.value("responsibleUserId", 0) != kWorkerUserId) continue;
    tasks.push_back(task);
    // The comparison adds 1 for a completed task and 0 otherwise.
    completed += task.value("state", "") == std::string("completed");
  }
  Json records = Json::array();
  for (const Json &record : bench["recentRecords"]) records.push_back(record);
  // This automatic record exists in the answer alone, not in the workbench, so looking for it in
  // "recentRecords" finds nothing.
  records.push_back(Json{{"id", "wr9"}, {"title", "自动运行记录"}, {"generationKey", "g1"}, {"recordLifecycle", "running"}});
  const int total = static_cast<int>(tasks.size());
  // Total, completed and pending are counted from the tasks above. The record counts and the
  // maintenance count are fixed numbers and do not follow the lists.
  return Json{{"date", date.toStdString()},
              {"enterpriseName", "青禾环境科技有限公司"},
              {"actor", {{"userId", kWorkerUserId}, {"name", "孙婷"}}},
              {"summary", {{"total", total}, {"completed", completed}, {"pending", total - completed}, {"maintenance", 2}}},
              {"recordCounts", {{"automatic", 1}, {"manual", 1}}},
              {"assets", bench["assets"]},
              {"tasks", tasks},
              {"maintenance", Json::array({{{"title", "引风机轴承加油"}, {"objectName", "1号引风机"}, {"dueAt", isoUtc(QDateTime::currentDateTimeUtc().addDays(-2))}},
                                           {{"title", "脱硫塔除雾器冲洗"}, {"objectName", "脱硫塔"}}})},
              {"records", records},
              {"generatedAt", isoUtc(QDateTime::currentDateTimeUtc())},
              {"timezone", "Asia/Shanghai"}};
}

// Serves the workflow endpoint. Each request first settles who is asking, which selects the
// workbench document, and is then passed to the read or the write side. The documents live in the
// shared state; the object itself keeps nothing but the current phone number, so its requests have
// to be handled one after another.
class WorkRoutes {
 public:
  // Runs before any request, with an empty phone number, so workbench() yields the shared document
  // here and not the worker's.
  explicit WorkRoutes(DevState &state) : m_state(state) {
    // Seeds only a document that does not exist yet, so a state that already holds one keeps its
    // saved changes and gets no demo rows twice.
    if (workbench().is_null()) {
      // Has to come first: the assignment replaces the whole document and would discard rows added
      // before it. The helpers below then extend the lists it creates.
      workbench() = demoWorkbench();
      addDemoRecords(workbench());
      addDemoBusiness(workbench());
      addRecordScreenDemo(workbench());
      addDemoRuntimeAssets(workbench());
      addDemoCases(workbench());
      addDemoProjects(workbench());
      addDemoBusinessPage(workbench());
      // The facility objects belong to the facilities domain, as the service files them: the
      // record form of "环保设施" offers the assets of that domain.
      for (Json &asset : workbench()["assets"]) {
        // The pass over the assets stands after the helpers because it must see the devices and
        // outlets they append.
        static const QSet<QString> facilities{QStringLiteral("outlet"), QStringLiteral("system"), QStringLiteral("unit"),
                                              QStringLiteral("equipment"), QStringLiteral("process")};
        // A domain that is already set is kept. "facility" is not in the set, so the treatment
        // station "a1" gets no domain here.
        if (!asset.contains("domain") && facilities.contains(text(asset, "type"))) asset["domain"] = "facilities";
      }
    }
  }

  ServerReply handle(const ServerRequest &request) {
    // Must precede everything else, since workbench() and actor() choose their data by this
    // number. It is overwritten with each request, so one session's identity does not carry over
    // to the next.
    m_phone = m_state.phoneOf(request);
    if (m_phone.isEmpty()) return DevService::error(QStringLiteral("登录状态已失效，请重新登录"), 401, 401);
    // For reads the action comes from the query, for writes from the JSON body.
    if (request.method == "GET") return read(request.queryValue(QStringLiteral("action")), request);
    if (request.method != "POST") return DevService::error(QStringLiteral("不支持的请求方式"), 405, 405);
    const Json body = DevService::bodyJson(request);
    if (!body.is_object()) return DevService::error(QStringLiteral("请求内容无效"), 400, 400);
    // The template preview writes nothing, so it carries no request id.
    if (text(body, "action") == u"preview_record_template") return previewRecordTemplate(body);
    // Only the presence of the id is checked here; a number is accepted as well as a string. The
    // whole body, id included, is passed on to the action.
    if (text(body, "requestId").isEmpty()) return DevService::error(QStringLiteral("缺少请求编号"), 400, 400);
    return write(text(body, "action"), body);
  }

 private:
  // The record the service would fill for one object of a form template, written nowhere. The
  // demo desulphurisation tower ("unit-1") answers without "formSnapshot", which the preview ignores.
  static ServerReply previewRecordTemplate(const Json &body) {
    // Fills a sample value for each field of the submitted template and returns the result. Being
    // static, it has no access to the state and cannot change a workbench.
    const QString objectId = text(body, "objectId");
    const Json templateRow = body.value("template", Json::object());
    // A request without a template passes with an empty one and gets a record without values; a
    // template of another type is refused.
    if (objectId.isEmpty() || !templateRow.is_object()) return DevService::error(QStringLiteral("请选择预览设备"), 400, 400);
    Json values = Json::object();
    // Automatic fields get visibly different numbers. The sample grows with each field object,
    // manual ones included: with automatic, manual, automatic the first gets 12.5 and the third
    // 27.0.
    double sample = 12.5;
    for (const Json &field : templateRow.value("fields", Json::array())) {
      if (!field.is_object()) continue;
      // The field's "id" stands in only when "key" is absent. Two fields with the same key share
      // one entry, and the later one wins.
      const std::string key = field.contains("key") ? text(field, "key").toStdString() : text(field, "id").toStdString();
      const std::string source = field.value("source", "manual");
      // A manual field without a default gets null, so the form can show it as still empty.
      Json value = source == "automatic" ? Json(sample) : field.value("defaultValue", Json());
      sample += 7.25;
      values[key] = Json{{"source", source}, {"value", value}, {"unit", field.value("unit", "")}};
    }
    // The rule id is an empty string when the request names no record rule.
    Json record{{"objectId", objectId.toStdString()}, {"values", values},
                {"generationKey", {{"ruleId", text(body.value("recordRule", Json::object()), "id").toStdString()},
                                   {"manualSupplements", Json::object()}}}};
    if (objectId != u"unit-1") record["formSnapshot"] = templateRow;
    return DevService::ok(Json{{"preview", true}, {"writesPerformed", false}, {"formRecord", record}});
  }

  // Chooses the document of the current session: the worker has one of its own, everyone else
  // shares the manager's. It returns a live reference, so changes through it are kept. Call it
  // again instead of holding the reference while keys are added, because the keys of an
  // ordered_json lie in a vector that can move.
  Json &workbench() {
    if (m_phone == QLatin1String(kWorkerPhone)) {
      Json &worker = m_state.document(QStringLiteral("enterprise_workbench_worker"));
      // Created at the worker's first request. The form templates are copied at that moment, so
      // later changes to the shared ones do not reach this document.
      if (worker.is_null()) {
        worker = workerWorkbench();
        // The operating forms are the organization's: the worker's tasks use the same ones.
        worker["formTemplates"] = m_state.document(QStringLiteral("enterprise_workbench"))["formTemplates"];
        // Of the seeded tasks "wt1", "wt2", "wt3" and "wt5" concern equipment and get the
        // template; those on the tower, the outlet and the unit stay without one.
        for (Json &task : worker["routineTasks"]) {
          if (text(task, "objectType") == u"equipment") task["formTemplateId"] = "tpl-fan";
        }
      }
      return worker;
    }
    // The object test below is needed for the seeding: the constructor asks whether the document
    // is null, and writing "actor" into it would already have turned it into an object. The flag
    // is set again on each access because several accounts share this document.
    Json &bench = m_state.document(QStringLiteral("enterprise_workbench"));
    // The owner works in the organization as its internal collaborator.
    if (bench.is_object()) bench["actor"]["isInternal"] = m_phone == QLatin1String(kInternalPhone);
    return bench;
  }

  // Who the session is, the writer of the records it saves: the workbench's actor, or the signed-in
  // account itself when the shared workbench names somebody else (the owner works in the manager's).
  Json actor() {
    // A copy, so replacing it below leaves the workbench's own actor untouched.
    Json actor = workbench().value("actor", Json::object());
    const Json &accounts = m_state.document(QStringLiteral("accounts"));
    const std::string phone = m_phone.toStdString();
    if (accounts.is_object() && accounts.contains(phone)) {
      const Json &account = accounts[phone];
      // The names decide whether the workbench's actor is the signed-in person. An account that is
      // not in the "accounts" document keeps the workbench's actor.
      if (account.value("name", "") != actor.value("name", "")) {
        // Replaces the whole actor, so only id and name remain and flags such as "isManager" are
        // not passed on.
        actor = Json{{"userId", account.value("userId", 0)}, {"name", account.value("name", "")}};
      }
    }
    return actor;
  }

  // The submitted record of a completed task: the newest one saved for it, else one that stands for
  // the seeded completion.
  Json completedRecordOf(const Json &task) {
    const QString id = text(task, "id");
    // The session's own workbench is searched first, then the shared one. For sessions on the
    // shared workbench both entries are the same document, and the second pass finds nothing new.
    for (Json *bench : {&workbench(), &m_state.document(QStringLiteral("enterprise_workbench"))}) {
      if (!bench->is_object() || !bench->contains("recentRecords")) continue;
      for (const Json &record : (*bench)["recentRecords"]) {
        // Drafts of the task are passed over. The first match in list order is returned, which is
        // the newest only as long as newer records stand ahead of older ones.
        if (text(record, "routineTaskId") == id && text(record, "status") == u"submitted") return record;
      }
    }
    // Null when the task has no period start; the three times below are then null too.
    const Json at = task.value("periodStart", Json());
    // Made up for the answer and not stored: the seeded task "wt3" gets "done-wt3", and the same
    // record is built again at the next request. Title, object and responsible person come from
    // the task, so the record fits it.
    return Json{{"id", "done-" + id.toStdString()},
                {"title", task.value("title", "")},
                {"domain", task.value("domain", "operations")},
                {"status", "submitted"},
                {"objectType", task.value("objectType", "")},
                {"objectId", task.value("objectId", "")},
                {"objectName", task.value("objectName", "")},
                {"routineTaskId", id.toStdString()},
                {"revision", 1},
                {"actorUserId", task.value("responsibleUserId", Json())},
                {"occurredAt", at},
                {"updatedAt", at},
                {"formSnapshot", {{"fields", Json::array({{{"key", "condition"}, {"label", "运行情况"}}})}}},
                {"values", {{"condition", {{"value", "正常"}, {"source", "manual"}, {"occurredAt", at}}}}}};
  }

  // Finds a row of the current session's workbench by id, whether the id is stored as text or as a
  // number. The pointer leads into the live list, so writing through it changes the state; it is
  // valid only until the list or the workbench grows.
  Json *findRow(const char *list, const QString &id) {
    // A list that does not exist is created as null by this access. The loop then has nothing to
    // visit and the caller gets nullptr.
    for (Json &row : workbench()[list]) {
      if (text(row, "id") == id) return &row;
    }
    return nullptr;
  }

  // Answers a GET. Actions handled here are compared one by one; the answer functions return
  // nothing for an action that is not theirs, and the search goes on. What nobody takes ends in
  // the error at the bottom.
  ServerReply read(const QString &action, const ServerRequest &request) {
    const Json query{{"domain", request.queryValue(QStringLiteral("domain")).toStdString()},
                     {"jobId", request.queryValue(QStringLiteral("jobId")).toStdString()}};
    // Asked before the "workbench" action below because it holds the switch that makes that action
    // answer 401; after it, the switch would have no effect.
    if (auto answer = answerBusinessPage(m_state, action, query)) return *answer;
    if (action == u"workbench") return DevService::ok(workbench());
    // The name is read from the state at each request, so it follows a renamed organization.
    if (action == u"special_works") return DevService::ok(demoSpecialWorks(demoEnterpriseName(m_state)));
    if (action == u"employee_today") {
      if (m_phone == QLatin1String(kWorkerPhone)) {
        const QString date = request.queryValue(QStringLiteral("date"));
        // Without a date the server's local day is used.
        return DevService::ok(workerToday(workbench(), date.isEmpty() ? QDate::currentDate().toString(Qt::ISODate) : date));
      }
      // Other accounts get a shorter answer taken straight from the shared lists: tasks and cases
      // for today, whatever date was asked for.
      return DevService::ok(Json{{"date", QDate::currentDate().toString(Qt::ISODate).toStdString()},
                                 {"tasks", workbench()["routineTasks"]},
                                 {"cases", workbench()["myTasks"]}});
    }
    if (action == u"case") {
      // Searches the session's own workbench, so the worker cannot open a case by id that stands
      // in the manager's document alone.
      const Json *row = findRow("cases", request.queryValue(QStringLiteral("caseId")));
      if (row == nullptr) return DevService::error(QStringLiteral("事项不存在或已删除"), 404, 404);
      return DevService::ok(*row);
    }
    if (action == u"inspection_evidence") {
      // The waste photo record is listed under a new id: a result that names the old one is stale.
      const QString domain = request.queryValue(QStringLiteral("domain"));
      Json records = Json::array();
      // Iterates over copies, so the changed id below appears in this answer only and the stored
      // record keeps its own.
      for (Json row : workbench()["recentRecords"]) {
        // Without a domain the records of all domains are returned.
        if (!domain.isEmpty() && text(row, "domain") != domain) continue;
        if (text(row, "id") == u"rw1") row["id"] = "rw1-moved";
        records.push_back(std::move(row));
      }
      return DevService::ok(Json{{"records", records}});
    }
    if (action == u"routine_task") {
      // Looks in "routineTasks" only; the rows of the manager's "routineOverview" are not found by
      // this action.
      const Json *row = findRow("routineTasks", request.queryValue(QStringLiteral("routineTaskId")));
      if (row == nullptr) return DevService::error(QStringLiteral("任务不存在"), 404, 404);
      // The task is copied into the reply first; completedRecordOf then reads the same row to find
      // or build its record.
      Json reply{{"task", *row}};
      // A completed task comes with its record, as the record screen shows it.
      if (text(*row, "state") == u"completed") reply["record"] = completedRecordOf(*row);
      return DevService::ok(reply);
    }
    if (action == u"automatic_source") {
      const std::optional<Json> source = automaticRecordSource(request.queryValue(QStringLiteral("recordId")));
      if (!source) return DevService::error(QStringLiteral("自动运行记录不存在"), 404, 404);
      return DevService::ok(*source);
    }
    if (action == u"record") {
      // The query's id is packed into a JSON object because answerRecordScreen takes the same kind
      // of body for reads and writes. If it gives no answer, the request falls through to the
      // error at the end.
      if (auto answer = answerRecordScreen(
              m_state, action, Json{{"id", request.queryValue(QStringLiteral("id")).toStdString()}}, actor()))
        return *answer;
    }
    // The values are passed on as raw text; the function checks the action itself and limits the
    // dates and the page.
    if (auto answer = answerFacilityMatrix(action, request.queryValue(QStringLiteral("startDate")),
                                           request.queryValue(QStringLiteral("endDate")),
                                           request.queryValue(QStringLiteral("limit")),
                                           request.queryValue(QStringLiteral("offset")))) {
      return *answer;
    }
    if (auto answer = answerPeriodRecords(
            m_state, action, Json{{"summaryId", request.queryValue(QStringLiteral("summaryId")).toStdString()}})) {
      return *answer;
    }
    // The test keeps the other actions of answerProjects, which serves the write side too, from
    // being reached through a GET.
    if (action == u"smart_jobs" || action == u"smart_job") {
      const Json query{{"domain", request.queryValue(QStringLiteral("domain")).toStdString()},
                       {"jobId", request.queryValue(QStringLiteral("jobId")).toStdString()}};
      if (auto answer = answerProjects(m_state, action, query, workbench())) return *answer;
    }
    // The same restriction for answerCases: its changing actions, such as "create_case", are not
    // reached from a query.
    if (action == u"resource_visibility" || action == u"resource_request") {
      const Json query{{"resourceKind", request.queryValue(QStringLiteral("resourceKind")).toStdString()},
                       {"resourceId", request.queryValue(QStringLiteral("resourceId")).toStdString()},
                       {"requestCaseId", request.queryValue(QStringLiteral("requestCaseId")).toStdString()}};
      if (auto answer = answerCases(action, query, workbench())) return *answer;
    }
    return DevService::error(QStringLiteral("开发服务暂不支持该操作"), 400, 400);
  }

  // Handles the actions with a request id. Those written out here come first, then each answer
  // function is asked in turn and the first answer ends the search. The functions that are given
  // workbench() work on the session's own document, so a worker's change lands in the worker's
  // lists.
  ServerReply write(const QString &action, const Json &body) {
    if (action == u"read_record") {
      Json *row = findRow("recentRecords", text(body, "id"));
      if (row == nullptr) return DevService::error(QStringLiteral("记录不存在"), 404, 404);
      (*row)["unread"] = false;
      // Copied out of the row because the reply needs it after the count has been set, when the
      // row pointer may no longer be valid.
      const Json revision = row->value("revision", 1);
      // After the row is done with: a workbench without the count (the worker's) gains a key,
      // which moves its lists and the row with them.
      workbench()["personalUnreadRecordCount"] = 0;
      // The count is sent under two keys, both 0, matching what was just stored.
      return DevService::ok(Json{
          {"unread", false}, {"readRevision", revision}, {"unreadRecordCount", 0}, {"personalUnreadRecordCount", 0}});
    }
    // Only proposes: it creates no case and changes none. The client gets either the id of a case
    // to continue or the fields to open a new one with.
    if (action == u"prepare_case") {
      // A finding of the waste ledger is handled by the first case already; others come back as
      // the fields of a new case.
      const Json finding = body.contains("finding") ? body["finding"] : Json::object();
      const QString domain = text(body, "domain");
      // On a workbench without this list the access adds it as null, which is why the array test
      // below comes before the size is looked at.
      const Json &cases = workbench()["cases"];
      if (domain == u"waste" && cases.is_array() && !cases.empty()) {
        return DevService::ok(Json{{"existingCaseId", cases[0].value("id", Json())}});
      }
      const QString title = text(finding, "title");
      // A finding without a title gets a general one, and a missing description becomes an empty
      // string, so both fields are present in the answer.
      Json fields{{"domain", domain.toStdString()},
                  {"title", title.isEmpty() ? std::string("核查发现问题") : title.toStdString()},
                  {"requirements", text(finding, "description").toStdString()}};
      // Object id and type are copied with the type they were sent in, and left out when the
      // request does not name them.
      if (body.contains("objectId")) fields["objectId"] = body["objectId"];
      if (body.contains("objectType")) fields["objectType"] = body["objectType"];
      return DevService::ok(Json{{"fields", fields}});
    }
    // The actor is passed along so that a saved record names the signed-in person even when the
    // shared workbench belongs to somebody else.
    if (auto answer = answerRecordScreen(m_state, action, body, actor())) return *answer;
    if (auto answer = answerCases(action, body, workbench())) return *answer;
    if (auto answer = answerPeriodRecords(m_state, action, body)) return *answer;
    if (auto answer = answerBusinessEntry(m_state, action, body, workbench())) return *answer;
    if (auto answer = answerProjects(m_state, action, body, workbench())) return *answer;
    if (auto answer = answerBusinessPage(m_state, action, body)) return *answer;
    return DevService::error(QStringLiteral("开发服务暂不支持该操作"), 400, 400);
  }

  DevState &m_state;
  // Empty until the first request, which the constructor relies on to seed the shared document.
  QString m_phone;
};

}  // namespace

// Recording transcription on the AI host: a started transcription is "pending", each refresh moves
// it on ("running", then "completed" with a text); a file id ending in 3 fails at the first refresh
// (a retry starts it again).
struct RecordingTranscriptions {
  // Counts the refreshes of each file since its last start. It is held in memory only, so after a
  // restart of the service the counting begins again.
  QHash<qint64, int> refreshes;

  // A POST starts or restarts a transcription and any other method counts as a refresh. For file
  // 12 a POST answers "pending", the next GET "running" and the one after it "completed"; further
  // refreshes stay at "completed".
  ServerReply handle(const ServerRequest &request) {
    Json fields = Json::object();
    if (request.method == "POST") {
      fields = DevService::bodyJson(request);
    } else {
      // Query values are text throughout, which is why the file id is accepted as a string as well
      // as a number below.
      for (const auto &[key, value] : QUrlQuery(QString::fromUtf8(request.query)).queryItems(QUrl::FullyDecoded))
        fields[key.toStdString()] = value.toStdString();
    }
    qint64 fileId = 0;
    // A body that is not an object leaves the id at 0, as does text that is not a number; both
    // then get the 400 below.
    if (fields.is_object() && fields.contains("fileId")) {
      const Json &id = fields["fileId"];
      if (id.is_number_integer()) fileId = id.get<qint64>();
      else if (id.is_string()) fileId = QString::fromStdString(id.get<std::string>()).toLongLong();
    }
    if (fileId < 1) return DevService::json(400, Json{{"error", "fileId 无效"}});
    int step = 0;
    // Starting sets the count back to 0, so a retry passes through the states again. A refresh
    // without an earlier start begins at 1, because QHash creates a missing entry as 0, and
    // answers "running".
    if (request.method == "POST") refreshes[fileId] = 0;
    else step = ++refreshes[fileId];
    Json reply{{"file_id", fileId}, {"state", "pending"}, {"text", ""}};
    // Tested before the other steps, so file 13 answers "failed" at each refresh and never reaches
    // "completed"; a new start shows "pending" until the next refresh.
    if (fileId % 10 == 3 && step >= 1) reply["state"] = "failed";
    else if (step == 1) reply["state"] = "running";
    else if (step >= 2) {
      reply["state"] = "completed";
      reply["text"] = "现场录音转写：排口周边无明显异味，设备运行正常。";
    }
    // The answer is the bare object without the envelope that DevService::ok gives the workflow
    // actions, and it names the id "file_id" where the request uses "fileId".
    return DevService::json(200, reply);
  }
};

// Constructing WorkRoutes already seeds the shared workbench, so the document exists before the
// first request arrives.
void registerWorkRoutes(DevService &service) {
  auto routes = std::make_shared<WorkRoutes>(service.state());
  // Each handler holds a shared pointer to its object, which therefore lives as long as the
  // registration. The path takes any method, and handle itself answers 405 to those other than GET
  // and POST.
  service.on("*", kPath, [routes](const ServerRequest &request) { return routes->handle(request); });
  auto recordings = std::make_shared<RecordingTranscriptions>();
  service.on("*", QStringLiteral("/ai/enterprise-recordings/transcribe"),
             [recordings](const ServerRequest &request) { return recordings->handle(request); });
}

}  // namespace veltro::dev

// Development service routes: the environmental archive's own actions on "file_spaces.php" and the
// inspection workbench.
//
// Answered on "file_spaces.php" (through the file routes, which own that endpoint): GET
// "archive_overview" (recent files, directories on two levels, processing tasks, issues, a conclusion, the
// directory task and "summary"."openIssues"), "archive_issues" (paged by "offset", 50 a page); POST
// "request_archive_review", "reorganize_archive_directory", "repair_archive_integrity",
// "update_archive_issue" (answers the receipt the client checks) and "retry_archive_task".
// "environmental_inspection_workbench.php": GET "overview" (contract "inspection.workbench.v1"),
// POST "report" and "review" (a review runs queued → running through its stages → completed in about
// 15 s, read off the clock at each overview; the demo nodes also show "needs_material", "failed",
// stale and a precise "external_precise" result, and business facts with references and
// attachments). Archive state is kept per identity context in the document "archive":
// {contextId: {issues, tasks, directoryTask, nodes, report}}.
//
// A directory reorganisation runs for about 10 s (document "archive_settings", "directoryTaskMs";
// 0 finishes it at once; "reviewStepMs", 3000 by default, is each review stage's length): the overview shows it running, then completed. A reviewed issue and the
// conclusion quote the demo permit PDF at a page and region, so their evidence opens there.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QHash>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

// Ends with a slash, because registerArchiveRoutes appends the bare endpoint file name to it.
const QString kApi = QStringLiteral("/service_app_3/api/");
// The order is a contract: archiveOf builds the nodes in it and then replaces entries by index,
// and reportMarkdown pairs each key with the title at the same position. A key inserted in the
// middle shifts both.
const char *const kNodeKeys[] = {"procedures", "layout", "facilities", "operations", "monitoring", "waste", "disclosure"};

std::string str(const QString &text) { return text.toStdString(); }

constexpr qint64 kDirectoryTaskMs = 10000;
// Matched by exact name in demoPermitId, so a renamed copy no longer counts as the demo permit.
const char kDemoPermit[] = "排污许可证（演示）.pdf";

// Read from the settings document on each call rather than stored with the task, so a changed
// length also applies to a reorganisation that is already running.
qint64 directoryTaskMs(DevState &state) {
  const Json &settings = state.document(QStringLiteral("archive_settings"));
  // The key is tested before it is read because operator[] on a const JSON object needs the key to
  // exist. A fraction or a string is not an integer here and leaves the default of 10000 ms.
  if (settings.is_object() && settings.contains("directoryTaskMs") && settings["directoryTaskMs"].is_number_integer()) {
    return settings["directoryTaskMs"].get<qint64>();
  }
  return kDirectoryTaskMs;
}

// Fixed figures, not counted from the files. The two names repeat the first-level directories that
// overview lists, so they change together.
Json completedDirectoryTask() {
  return {{"status", "completed"}, {"stage", "completed"},
          {"changeSummary", {{"newDirectoryCount", 2}, {"coveredFileCount", 2},
                             {"addedDirectories", Json::array({"许可与手续", "监测与台账"})}}}};
}

// The running reorganisation moves on with the clock.
void advanceDirectoryTask(DevState &state, Json &archive) {
  // Nothing runs in the background: the stored task moves only when this is called, by overview
  // and by the request that starts it. The empty object of a fresh archive has no status and
  // returns here, as does a completed task.
  Json &task = archive["directoryTask"];
  if (!task.is_object() || task.value("status", "") != "running") return;
  // A running task without a start time counts from 0, which makes the elapsed time huge and
  // completes it on this read.
  const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - task.value("startedAtMs", qint64(0));
  const qint64 duration = directoryTaskMs(state);
  if (elapsed >= duration) {
    // Replaces the whole object, so the start time goes too and later reads leave the completed
    // task as it is.
    task = completedDirectoryTask();
  } else if (elapsed * 2 >= duration) {
    task["stage"] = elapsed * 4 >= duration * 3 ? "publishing" : "planning";
  }
}

// The demo permit PDF of the context's file space, once its demo files exist.
std::optional<qint64> demoPermitId(const Json &space) {
  // A space without a file list is normal for a new context and means there is no permit, not an
  // error.
  if (!space.contains("files")) return std::nullopt;
  for (const Json &file : space["files"]) {
    // The first match outside the trash wins. Trashing the permit therefore switches the
    // conclusion in overview back to its plain form, while an issue already added by
    // addReviewedIssue stays.
    if (file.value("name", "") == kDemoPermit && !file.value("trashed", false)) return file.value("id", qint64(0));
  }
  return std::nullopt;
}

// A quotation of page 2 of the demo permit (the table of permitted emissions).
Json permitEvidence(qint64 fileId, const char *label, const char *excerpt) {
  // The region is given as fractions of the page, so it holds at any rendering size: on a page
  // 1000 pixels high it covers y from 180 to 340. The page number is fixed here and repeated in
  // the labels the callers pass, so both have to agree.
  return {{"fileId", fileId}, {"pageNumber", 2}, {"label", label}, {"excerpt", excerpt},
          {"ocrRegion", {{"x0", 0.12}, {"y0", 0.18}, {"x1", 0.88}, {"y1", 0.34}, {"unit", "normalized"}}}};
}

// The reviewed issue joins the demo issues once the permit PDF is there.
void addReviewedIssue(Json &archive, const Json &space) {
  // A flag in the archive, not a search through the issues, makes this happen once per context;
  // the issue does not return after it has been resolved or dismissed.
  if (archive.value("reviewedIssueAdded", false)) return;
  const std::optional<qint64> permit = demoPermitId(space);
  // Leaves the flag unset, so the next file space request tries again until the permit is present.
  if (!permit) return;
  archive["reviewedIssueAdded"] = true;
  // The id follows the seeded issues 1 to 3 and has to stay unique, since answerPost takes the
  // first issue whose id matches. The file id is the permit's at this moment and is not looked up
  // again.
  archive["issues"].push_back(
      {{"id", 4}, {"type", "permit_mismatch"}, {"title", "许可排放量与台账不一致"}, {"fileId", *permit},
       {"fileName", kDemoPermit}, {"severity", "medium"}, {"status", "open"},
       {"review", {{"state", "reviewed"},
                   {"suggestion", "核对许可证第 2 页的许可排放量，并按许可量更新年度台账。"},
                   {"anchors", Json::array({permitEvidence(*permit, "第2页 许可排放量", "二氧化硫许可排放量 12.6 吨/年")})}}}});
}

// Accepts ids as numbers or as text: 12 and " 12 " both give 12. Text that is no whole number, a
// fraction, null or a missing value gives 0, which no seeded issue uses, so answerPost then ends
// in its 404.
qint64 numberOf(const Json &value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_string()) return QString::fromStdString(value.get<std::string>()).trimmed().toLongLong();
  return 0;
}

// The context's archive, with demo issues, tasks and inspection nodes on first use.
Json &archiveOf(DevState &state, const QString &contextId) {
  // Hands out a reference into the stored document, so what callers change is kept for the next
  // request. ordered_json holds an object's members in a vector, and adding another context can
  // move them; do not keep the reference across a call for a different context.
  Json &all = state.document(QStringLiteral("archive"));
  if (!all.is_object()) all = Json::object();
  Json &archive = all[str(contextId)];
  // Looking up an unknown context inserts null, so "is an object" is the test for an archive that
  // has been seeded. Everything below runs once for a context.
  if (archive.is_object()) return archive;
  Json nodes = Json::array();
  // Gives all seven nodes a valid base state first. The assignments below replace indexes 0, 2, 3,
  // 4 and 5; "layout" and "disclosure" stay unchecked until someone asks for a review.
  for (const char *key : kNodeKeys) nodes.push_back({{"key", key}, {"state", "not_checked"}, {"stage", ""}});
  // Demo nodes in the states the workbench shows: facts with references and attachments, a node
  // that needs material, a failed one, a stale result and a precise check from outside the review.
  nodes[0] = {{"key", "procedures"}, {"state", "completed"}, {"stage", "inspection_completed"},
              {"materials", Json::array({Json{{"fileId", 1}, {"name", "排污许可证.pdf"}},
                                         Json{{"fileId", 2}, {"name", "竣工环保验收意见.pdf"}}})},
              {"requirements", Json::array({"排污许可证在有效期内", "验收意见与现状一致"})},
              {"businessFacts", Json::array({Json{{"id", "fact-1"}, {"title", "排污许可证延续"},
                                                  {"data", {{"status", "done"}, {"_reference", "permit-2026"}}},
                                                  {"attachments", Json::array({Json{{"fileId", 1}, {"name", "排污许可证.pdf"}}})}},
                                             Json{{"id", "fact-2"}, {"title", "许可变更草稿"}, {"data", {{"status", "draft"}}}}})},
              {"result", {{"summary", "手续齐全，许可证在有效期内。"}, {"findings", Json::array()},
                          {"generatedAt", "2026-12-18T06:20:00Z"}, {"model", "demo-permit-check"},
                          // The automatic permit check the permit check screen shows first.
                          {"permitReview",
                           {{"targetName", demoEnterpriseName(state)},
                            {"batches", Json::array({Json{{"id", "auto-1218"}, {"createdAt", "2026-12-18T06:20:00Z"},
                                                          {"origin", "app_ai"},
                                                          {"files", Json::array({Json{{"fileId", 1}, {"name", "排污许可证.pdf"}}})},
                                                          {"items", Json::array({
                                                              Json{{"number", 1}, {"state", "ok"}, {"confirmed", false},
                                                                   {"evidence", Json::array({Json{{"fileId", 1}, {"location", "第1页"},
                                                                                                  {"quote", "许可证编号 91320000DEMO001P"}}})}},
                                                              Json{{"number", 2}, {"state", "ok"}, {"confirmed", true}},
                                                              Json{{"number", 11}, {"state", "needs_site"}, {"note", "排放口数量需现场核实。"}},
                                                              Json{{"number", 20}, {"state", "issue"}, {"note", "夜间噪声监测值超过标准限值。"}},
                                                              Json{{"number", 37}, {"state", "needs_evidence"}},
                                                              Json{{"number", 43}, {"state", "pending"}}})}}})}}}}}};
  // Has no result, so reportMarkdown leaves it out until a review completes it. That review also
  // replaces the requirements listed here.
  nodes[2] = {{"key", "facilities"}, {"state", "needs_material"}, {"stage", ""},
              {"requirements", Json::array({"废气治理设施运行记录"})}};
  // Completed and stale at once: the old result stays readable and counts in the report, and a
  // finished review clears the mark.
  nodes[3] = {{"key", "operations"}, {"state", "completed"}, {"stale", true}, {"stage", "inspection_completed"},
              {"result", {{"summary", "运维记录在上次核查后有更新。"}}}};
  // The failure belongs to the demo data; advanceReview itself has no path that leads to "failed".
  nodes[4] = {{"key", "monitoring"}, {"state", "failed"}, {"stage", "inspection_failed"},
              {"error", {{"message", "监测报告解析失败，请重新上传。"}}}};
  // Monitoring: a plan and a report on the timeline, with their attachments.
  nodes[4]["businessFacts"] = Json::array(
      {Json{{"title", "2026年自行监测方案"}, {"text", "按排污许可要求制定的年度监测方案"}, {"type", "monitoring"},
            {"refs", Json::array({Json{{"fileId", 2}, {"fileName", "竣工环保验收意见.pdf"}, {"page", 3}}})},
            {"data", {{"id", "mp-1"}, {"kind", "monitoring_plan"}, {"title", "2026年自行监测方案"}, {"fileIds", Json::array({1})},
                      {"fields", {{"period", "2026年"}, {"basis", "排污许可证"}, {"medium", "废气"}}}}}},
       Json{{"title", "一季度废气检测报告"}, {"text", "一季度废气检测报告"}, {"type", "monitoring"},
            {"data", {{"id", "mr-1"}, {"kind", "monitoring_report"}, {"title", "一季度废气检测报告"},
                      {"occurredAt", "2026-03-28T10:00:00+08:00"}, {"attachments", Json::array({Json{{"fileId", 2}, {"fileName", "检测报告.pdf"}}})},
                      {"fields", {{"reportNumber", "JC-2026-031"}, {"issuedAt", "2026-03-28"}, {"medium", "废气"},
                                  {"metrics", Json::array({"颗粒物", "二氧化硫"})}}}}}}});
  // Waste: enough ledger entries to search and page, with references, links and a record form.
  Json wasteFacts = Json::array();
  // The day is i % 9 + 1, which stays a single digit and so fits behind the "0" in the date text.
  // Record 1 falls on the 2nd, record 8 on the 9th, record 9 on the 1st and record 10 on the 2nd
  // again, so the list is not in date order.
  for (int i = 1; i <= 10; ++i) {
    const std::string n = std::to_string(i);
    // Number, reference page and quantity all come from i: record 7 has id "w-7", code "HW49-7",
    // page 7 and 3.5 tons.
    Json fact{{"title", "危废转移记录 " + n}, {"text", "第" + n + "批废活性炭转移"}, {"type", "waste"},
              {"sourceLabel", "日常管理"}, {"updatedAt", "2026-12-0" + std::to_string(i % 9 + 1) + "T09:00:00+08:00"},
              {"refs", Json::array({Json{{"fileId", 1}, {"fileName", "排污许可证.pdf"}, {"page", i}, {"excerpt", "危险废物贮存设施"}}})},
              {"data", {{"id", "w-" + n}, {"code", "HW49-" + n}, {"objectName", "危废暂存间"}, {"occurredAt", "2026-12-0" + std::to_string(i % 9 + 1) + "T09:00:00+08:00"},
                        {"fields", {{"quantity", i * 0.5}, {"unit", "吨"}, {"recipient", "江北危废处置中心"}}}}}};
    // Only the first record carries links and a form, so the list holds both plain and full
    // entries.
    if (i == 1) {
      // One link has a label and the other only a kind and an id, so a reader has to cope with
      // both.
      fact["businessRefs"] = Json::array({Json{{"kind", "project"}, {"id", "p1"}, {"label", "污水站提标改造"}},
                                          Json{{"kind", "asset"}, {"id", "a1"}}});
      // The field keys here are the keys of "values" below; a field renamed on one side loses its
      // value. The weight of 0.5 equals the record's quantity, 1 * 0.5.
      fact["data"]["formSnapshot"] = {{"fields", Json::array({Json{{"key", "weight"}, {"label", "转移重量"}, {"type", "number"}, {"unit", "吨"}},
                                                              Json{{"key", "note"}, {"label", "备注"}, {"type", "text"}}})}};
      fact["data"]["values"] = {{"weight", 0.5}, {"note", "联单已签收"}};
    }
    wasteFacts.push_back(std::move(fact));
  }
  // This result lasts until the node is reviewed: advanceReview replaces "result" as a whole,
  // while the ten records stay. The finding speaks of batch 7, one of the records built above.
  nodes[5] = {{"key", "waste"}, {"state", "completed"}, {"stage", "inspection_completed"},
              {"materials", Json::array({Json{{"fileId", 1}, {"name", "排污许可证.pdf"}}})},
              {"businessFacts", wasteFacts},
              {"result", {{"resultOrigin", "external_precise"}, {"assessment", "issues_found"},
                          {"summary", "危废台账与转移联单一致（精确核查）。"},
                          {"findings", Json::array({Json{{"title", "第7批联单缺接收签章"}, {"summary", "转移联单第二联未见接收单位签章。"},
                                                         {"suggestion", "向处置单位补要签章页并上传。"},
                                                         {"refs", Json::array({Json{{"fileId", 1}, {"fileName", "排污许可证.pdf"}, {"page", 2}}})}}})},
                          {"missingMaterials", Json::array({"危废管理计划备案回执"})},
                          {"checks", Json::array({Json{{"state", "covered"}, {"requirement", "危废台账齐全"}},
                                                  Json{{"state", "partial"}, {"requirement", "转移联单可追溯"}, {"detail", "一批联单缺签章"}}})},
                          {"facts", Json::array({Json{{"text", "与持证单位签订处置合同"}}})},
                          {"limitations", Json::array({"仅核对本年度记录"})}}}};
  // Issues, tasks and nodes have to exist as arrays from here on, because the other functions loop
  // over them without checking. Issue 3 has neither title nor severity, so those two fields are
  // optional to readers.
  archive = Json{
      {"issues",
       Json::array({Json{{"id", 1}, {"type", "missing"}, {"title", "资料缺失"}, {"fileName", "自行监测方案.pdf"},
                         {"severity", "high"}, {"status", "open"}},
                    Json{{"id", 2}, {"type", "expired"}, {"title", "资料已过期"}, {"fileId", 1},
                         {"fileName", "排污许可证.pdf"}, {"severity", "medium"}, {"status", "open"}},
                    Json{{"id", 3}, {"type", "integrity_missing"}, {"fileId", 1}, {"fileName", "排污许可证.pdf"},
                         {"status", "open"}}})},
      {"tasks", Json::array({Json{{"id", "task-1"}, {"fileName", "危废台账.xlsx"}, {"status", "failed"},
                                  {"errorCode", "DocumentParseFailed"}, {"stage", "parsing"}}})},
      {"directoryTask", Json::object()},
      {"nodes", nodes},
      {"report", {{"key", "report"}, {"state", "not_checked"}}}};
  return archive;
}

// Returns copies in stored order. Both the overview and the paged list use it, so their totals
// agree: a fresh archive gives 3, the reviewed issue makes it 4, and dismissing one brings it back
// to 3.
Json openIssues(const Json &archive) {
  Json open = Json::array();
  for (const Json &issue : archive["issues"]) {
    if (issue.value("status", "") == "open") open.push_back(issue);
  }
  return open;
}

Json overview(DevState &state, Json &archive, const Json &space) {
  // Has to come before the reply is built, since the task is copied into it; otherwise the client
  // would see the state as of the previous read.
  advanceDirectoryTask(state, archive);
  Json recent = Json::array();
  // The conditional mixes a stored value with a temporary, so this is a copy that lives as long as
  // the reference. Changes to it would not reach the space.
  const Json &files = space.contains("files") ? space["files"] : Json::array();
  // Walks from the end of the list so the entries added last come first. Trashed files do not use
  // up a place: with 12 files and the last one trashed, entries 11 down to 2 are shown.
  for (auto it = files.rbegin(); it != files.rend() && recent.size() < 10u; ++it) {
    if (it->value("trashed", false)) continue;
    // The creation time doubles as the update time, and every file is reported as "ready".
    recent.push_back({{"fileId", it->value("id", qint64(0))},
                      {"name", it->value("name", "")},
                      {"size", it->value("size", qint64(0))},
                      {"processingStatus", "ready"},
                      {"updatedAt", it->value("createdAt", "")}});
  }
  const Json open = openIssues(archive);
  // Each directory counts the files it holds, as its search lists them.
  QHash<QString, qint64> counts;
  // Goes through all files, not just the ten recent ones, so a directory's count can exceed the
  // length of the recent list.
  for (const Json &file : files) {
    if (file.value("trashed", false)) continue;
    const QString name = QString::fromStdString(file.value("name", ""));
    // One file may count in several directories, as a second-level directory overlaps its parent.
    // The counts are therefore not meant to add up to the number of files.
    for (const QString &view : demoArchiveViews()) counts[view] += demoArchiveViewHolds(view, name) ? 1 : 0;
  }
  // Count keys are the directory ids without the "dimension:" prefix, and value() gives 0 for a
  // directory no file has touched. The conclusion takes one of two shapes: with the demo permit it
  // carries evidence with a region, without it only a page locator on file 1. The space does not
  // change in between, so the repeated permit lookups agree.
  return Json{{"recent", recent},
              {"logicalViews", Json::array({Json{{"id", "dimension:permits"}, {"title", "许可与手续"},
                                                 {"count", counts.value(QStringLiteral("permits"))}, {"depth", 1}, {"sortOrder", 1}},
                                            Json{{"id", "dimension:monitoring"}, {"title", "监测与台账"},
                                                 {"count", counts.value(QStringLiteral("monitoring"))}, {"depth", 1}, {"sortOrder", 2}},
                                            Json{{"id", "dimension:permits-license"}, {"title", "排污许可证"},
                                                 {"count", counts.value(QStringLiteral("permits-license"))}, {"depth", 2},
                                                 {"parentId", "dimension:permits"}, {"sortOrder", 1}}})},
              {"tasks", archive["tasks"]},
              {"issues", open},
              {"conclusions", Json::array({demoPermitId(space)
                                               ? Json{{"title", "排污许可在有效期内"}, {"summary", "许可证有效期至 2027 年"},
                                                      {"fileId", *demoPermitId(space)}, {"fileName", kDemoPermit},
                                                      {"evidence", Json::array({permitEvidence(*demoPermitId(space), "第2页 有效期",
                                                                                               "有效期限：自 2022 年 6 月至 2027 年 6 月")})}}
                                               : Json{{"title", "排污许可在有效期内"}, {"summary", "许可证有效期至 2027 年"},
                                                      {"fileId", 1}, {"locator", {{"pageNumber", 1}}}}})},
              {"directoryTask", archive["directoryTask"]},
              {"summary", {{"openIssues", open.size()}}}};
}

// Expects an action the caller has already matched against its list. The first three actions work
// without an issue; the two that remain share the issue lookup at the end.
ServerReply answerPost(DevState &state, const ServerRequest &request, Json &archive, const QString &action) {
  const Json body = DevService::bodyJson(request);
  // Only counts the files asked for and stores nothing; a body without "fileIds" answers 0.
  if (action == u"request_archive_review") {
    return DevService::ok({{"queued", body.value("fileIds", Json::array()).size()}});
  }
  // Starting again while a task runs replaces it and restarts the clock. The immediate advance
  // lets a length of 0 answer "completed" in this very reply instead of on the next overview.
  if (action == u"reorganize_archive_directory") {
    archive["directoryTask"] = {{"status", "running"}, {"stage", "analyzing"},
                                {"startedAtMs", QDateTime::currentMSecsSinceEpoch()}};
    advanceDirectoryTask(state, archive);
    return DevService::ok({{"directoryTask", archive["directoryTask"]}});
  }
  // Works on the stored task by reference, so the next overview shows it as ready and without its
  // error code.
  if (action == u"retry_archive_task") {
    for (Json &task : archive["tasks"]) {
      if (task.value("id", "") == body.value("taskId", "")) {
        task["status"] = "ready";
        task.erase("errorCode");
        return DevService::ok({{"task", task}});
      }
    }
    return DevService::error(QStringLiteral("任务不存在"), 404, 404);
  }
  // Goes through numberOf because clients may send the id as a number or as text.
  const qint64 issueId = numberOf(body.value("issueId", Json()));
  for (Json &issue : archive["issues"]) {
    if (issue.value("id", qint64(0)) != issueId) continue;
    // The issue stays in the archive with a new status. It disappears from the open lists, yet a
    // repeated request still finds it and gets the same answer.
    if (action == u"repair_archive_integrity") {
      issue["status"] = "resolved";
      return DevService::ok({{"issueId", issueId}, {"status", "resolved"}});
    }
    if (action == u"update_archive_issue") {
      // Only the exact word "resolve" resolves; any other decision, or none, dismisses the issue.
      const bool resolve = body.value("decision", "") == "resolve";
      issue["status"] = resolve ? "resolved" : "dismissed";
      // The request id is echoed unchanged, or as null when none was sent, so the client can match
      // the receipt to its request.
      return DevService::ok({{"issue", {{"issueId", issueId}, {"status", issue["status"]},
                                        {"requestId", body.value("requestId", Json())}}}});
    }
  }
  return DevService::error(QStringLiteral("资料问题不存在"), 404, 404);
}

// A review's state by the time since it was asked for. A review of chosen files makes them the
// node's materials, as the service's own association would after the run.
void advanceReview(Json &node, const Json &space, qint64 stepMs) {
  // The start time doubles as the mark of a review in progress. Nodes without it are left alone,
  // which keeps the seeded states until a review is asked for.
  if (!node.contains("reviewStartedAt")) return;
  const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - numberOf(node["reviewStartedAt"]);
  // One entry for each step from 0 to 4; the limit of 5 below has to follow the length of this
  // list.
  static const char *const stages[] = {"queued", "checking_inspection", "checking_materials", "checking_business",
                                       "building_report"};
  // Whole steps since the start: with 3000 ms, 2999 gives 0 (queued), 3000 gives 1, 14999 gives 4
  // (building the report) and 15000 gives 5 (done). A length of 0 or less goes straight to 5,
  // which also avoids dividing by zero.
  const qint64 step = stepMs > 0 ? elapsed / stepMs : 5;
  if (step < 5) {
    node["state"] = step == 0 ? "queued" : "running";
    node["stage"] = stages[step];
    return;
  }
  // Removing the mark first makes completion a one-time step; later reads no longer touch the
  // result.
  node.erase("reviewStartedAt");
  node["state"] = "completed";
  node["stage"] = "inspection_completed";
  node["stale"] = false;
  node["requirements"] = Json::array({"相关原件齐全", "日常记录可追溯"});
  // Overwrites the earlier result entirely, including seeded findings or a permit check, while the
  // node's business facts are kept.
  node["result"] = {{"summary", "已核对原件与日常事实。"}};
  // A review asked for without chosen files leaves the node's materials as they were.
  if (!node.contains("reviewFileIds")) return;
  Json materials = Json::array();
  for (const Json &id : node["reviewFileIds"]) {
    const qint64 fileId = numberOf(id);
    // Stands in when the id is not in the file space: file 12 then appears as "原件12". The chosen
    // order and any duplicates are kept.
    std::string name = "原件" + std::to_string(fileId);
    // The space is null for a context that has no files yet.
    if (space.is_object() && space.contains("files")) {
      for (const Json &file : space["files"]) {
        if (file.value("id", qint64(0)) == fileId) name = file.value("name", name);
      }
    }
    materials.push_back({{"fileId", fileId}, {"name", name}});
  }
  node["materials"] = std::move(materials);
  // Dropped only after the loop, which reads this list. Without the removal the next review would
  // start with an old selection.
  node.erase("reviewFileIds");
}

// The summary report as the service writes it: the time in Beijing time and one section per
// reviewed node with its summary and findings.
std::string reportMarkdown(const Json &nodes) {
  // Same order and length as kNodeKeys, because the loop below uses one index for both.
  static const char *const titles[] = {"环保手续", "平面布置图", "环保设施", "运维管理", "环境检测", "固废管理", "信息公开"};
  // A fixed offset of 28800 seconds makes the time independent of the machine's own zone: 22:30
  // UTC is written as 06:30 on the next day.
  const QDateTime beijing = QDateTime::currentDateTimeUtc().toOffsetFromUtc(8 * 3600);
  std::string text = "# 迎检综合报告\n\n生成时间：" + str(beijing.toString(QStringLiteral("yyyy-MM-dd HH:mm"))) + "\n";
  int reviewed = 0;
  for (const Json &node : nodes) {
    // Having a result decides, not the state: a node under a new review still contributes its
    // earlier result. In a fresh archive the nodes "procedures", "operations" and "waste" get a
    // section.
    const Json result = node.value("result", Json());
    if (!result.is_object()) continue;
    const std::string key = node.value("key", "");
    // An unknown key serves as its own title, so a new node still shows up in the report.
    std::string title = key;
    for (size_t i = 0; i < std::size(kNodeKeys); ++i) {
      if (key == kNodeKeys[i]) title = titles[i];
    }
    text += "\n## " + title + "\n\n" + result.value("summary", "已核查，未见说明。") + "\n";
    for (const Json &finding : result.value("findings", Json::array())) {
      if (finding.is_object()) text += "\n- " + finding.value("title", "待核实事项") + "：" + finding.value("summary", "") + "\n";
    }
    ++reviewed;
  }
  // Keeps the report from ending after its heading when no node has a result.
  if (reviewed == 0) text += "\n尚无已完成的核查项。\n";
  return text;
}

ServerReply inspection(DevState &state, const ServerRequest &request) {
  if (state.phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效，请重新登录"), 401, 401);
  const QString context = QString::fromUtf8(request.header("X-VEltro-Identity-Context")).trimmed();
  if (context.isEmpty()) return DevService::error(QStringLiteral("缺少身份上下文"), 400);
  // Comes after the login and context checks, so a refused request does not create an archive.
  Json &archive = archiveOf(state, context);
  if (request.method == "POST") {
    const Json body = DevService::bodyJson(request);
    const std::string action = body.value("action", "");
    if (action == "report") {
      // Written at once and kept as a snapshot; later reviews change it only when the report is
      // requested again. POST requests do not advance reviews, so it uses the nodes as the last
      // overview left them.
      archive["report"] = {{"key", "report"}, {"state", "completed"}, {"stage", "inspection_completed"},
                           {"result", {{"summary", "七个核查项中已有结果的项目均未发现重大问题。"},
                                       {"markdown", reportMarkdown(archive["nodes"])}}}};
      return DevService::ok({{"accepted", true}});
    }
    if (action == "review") {
      // Asking again for a node under review starts it over from "queued" with a new time.
      for (Json &node : archive["nodes"]) {
        if (node.value("key", "") != body.value("nodeKey", "")) continue;
        // Runs through its stages on the overview reads: about 15 s from queued to completed.
        node["state"] = "queued";
        node["stage"] = "queued";
        node["reviewStartedAt"] = QDateTime::currentMSecsSinceEpoch();
        // The selection belongs to this review alone. The else branch removes one left by an
        // earlier review that was restarted before it completed.
        if (body.contains("fileIds") && body["fileIds"].is_array()) {
          node["reviewFileIds"] = body["fileIds"];
        } else {
          node.erase("reviewFileIds");
        }
        return DevService::ok({{"accepted", true}});
      }
      return DevService::error(QStringLiteral("核查项不存在"), 404, 404);
    }
    return DevService::error(QStringLiteral("不支持的操作"), 400);
  }
  if (request.queryValue(QStringLiteral("action")) != u"overview") return DevService::error(QStringLiteral("不支持的操作"), 400);
  // An unknown context yields null here, which advanceReview has to accept.
  const Json &space = state.document(QStringLiteral("files"))[str(context)];
  const Json &settings = state.document(QStringLiteral("archive_settings"));
  const qint64 stepMs = settings.is_object() && settings.contains("reviewStepMs") && settings["reviewStepMs"].is_number_integer()
                            ? settings["reviewStepMs"].get<qint64>()
                            : 3000;
  // Advances the stored nodes, so a completed review stays completed on later reads.
  for (Json &node : archive["nodes"]) advanceReview(node, space, stepMs);
  // The bookkeeping fields are removed from a copy. Erasing them from the stored nodes would lose
  // the start time and freeze a running review.
  Json nodes = archive["nodes"];
  for (Json &node : nodes) {
    node.erase("reviewStartedAt");
    node.erase("reviewFileIds");
  }
  return DevService::ok({{"contractVersion", "inspection.workbench.v1"}, {"nodes", nodes},
                         {"report", archive["report"]}});
}

}  // namespace

std::optional<server::ServerReply> answerArchiveFileSpaceAction(DevState &state, const server::ServerRequest &request,
                                                                const QString &contextId, nlohmann::ordered_json &space) {
  // POST carries its action in the body, other methods in the query string.
  const QString action = request.method == "POST"
                             ? QString::fromStdString(DevService::bodyJson(request).value("action", ""))
                             : request.queryValue(QStringLiteral("action"));
  // Decides which actions belong to the archive. A new POST action has to be added here as well as
  // in answerPost, or it falls through to the caller.
  static const QStringList posts{QStringLiteral("request_archive_review"), QStringLiteral("reorganize_archive_directory"),
                                 QStringLiteral("repair_archive_integrity"), QStringLiteral("update_archive_issue"),
                                 QStringLiteral("retry_archive_task")};
  // Runs before the action is known, so any request that gets this far creates the context's
  // archive, even one answered by the caller afterwards.
  Json &archive = archiveOf(state, contextId);
  addReviewedIssue(archive, space);
  if (request.method == "GET" && action == u"archive_overview") return DevService::ok(overview(state, archive, space));
  if (request.method == "GET" && action == u"archive_issues") {
    const Json open = openIssues(archive);
    // A missing or unreadable offset becomes 0, and so does a negative one, which keeps the index
    // below in range.
    const qint64 offset = std::max<qint64>(0, request.queryValue(QStringLiteral("offset")).toLongLong());
    Json page = Json::array();
    // With 120 open issues, offset 100 gives the last 20 and offset 200 an empty page with the
    // total still at 120. Positions count open issues only, so resolving one between two reads
    // shifts the following pages.
    for (qint64 i = offset; i < qint64(open.size()) && i < offset + 50; ++i) page.push_back(open[i]);
    return DevService::ok({{"issues", page}, {"total", open.size()}});
  }
  if (request.method == "POST" && posts.contains(action)) return answerPost(state, request, archive, action);
  // Tells the caller that the action is not the archive's, so it can try its own.
  return std::nullopt;
}

void registerArchiveRoutes(DevService &service) {
  // The handlers keep a reference to this state, so it has to live as long as they are registered.
  DevState &state = service.state();
  const QString path = kApi + QStringLiteral("environmental_inspection_workbench.php");
  service.on("GET", path, [&state](const ServerRequest &r) { return inspection(state, r); });
  service.on("POST", path, [&state](const ServerRequest &r) { return inspection(state, r); });
}

}  // namespace veltro::dev

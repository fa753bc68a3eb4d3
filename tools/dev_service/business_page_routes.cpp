// Development service: what the business domain page needs beyond the demo entries. Projects with
// procedure events of each precision and type (an invalid date, history, documents that also apply
// to another project), a certificate summary with three events and a table, waste agreements over
// three years and one ending before it starts, an undated movement, a "transfer", unassigned waste
// attachments in a record and a case, "wasteSummary" and "wasteFindings", a maintenance entry with
// its reminder, a disclosure source and a reference to a removed entry. The smart creation jobs
// are the project routes' (one store for reading and writing them).
//
// VELTRO_DEV_BUSINESS_ROLE=worker gives a worker whose "businessActions" allow operations (fill),
// waste (view only) and layout (fill); VELTRO_DEV_WORKBENCH_401=1 answers "workbench" with 401.

#include "dev_service.h"
#include "routes.h"

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;

// Builds the fields the page entries share. The occurredAt parameter is a Json value, so a caller
// can pass null as well as a date. The object defaults to enterprise 1001, and a caller that needs
// another object overwrites the two keys afterwards, as the maintenance entry mt1 does.
Json entry(const char *id, const char *domain, const char *kind, const char *title, Json fields, Json fileIds, Json occurredAt) {
  // The revision starts at 1, and answerBusinessEntry compares it with the "expectedRevision" of a
  // save, so the first revision of such an entry has to send 1.
  return Json{{"id", id},           {"domain", domain}, {"kind", kind},          {"title", title},
              {"objectType", "enterprise"}, {"objectId", "1001"}, {"occurredAt", std::move(occurredAt)},
              {"state", "submitted"}, {"canRevise", true}, {"revision", 1},   {"fileIds", std::move(fileIds)},
              {"fields", std::move(fields)}, {"visibilityActions", Json::array({"request_resource_hide"})}};
}

}  // namespace

// Replaces the projects but appends to the entries, records and reminders, so what earlier steps
// put into those lists stays. The entry mt1 refers to the equipment e1, which addDemoBusiness adds
// to the assets.
void addDemoBusinessPage(Json &workbench) {
  Json &projects = workbench["projects"];
  // Drops whatever projects the workbench had. The new ones carry their own "type", so they do not
  // depend on the loop in addDemoBusiness that sets it.
  projects = Json::array();
  // The dates are uneven on purpose of display cases: "2019" states its precision, "2020-05" does
  // not, 2021-02-30 is no calendar day, and the last event has an empty date. In the history one
  // row dates itself with "occurredAt" and the other with "at", so a reader has to look at both
  // keys. No project built here has the id p-gone.
  projects.push_back({{"id", "p1"}, {"type", "project"}, {"name", "清洁生产改造"}, {"description", "涂装线废气治理与清洁生产改造"},
                      {"stage", "operating"}, {"filingAt", "2019-03-05"}, {"constructionAt", "2020-05"},
                      {"registrationStatus", "available_not_provided"}, {"bindingState", "bound"}, {"certificateFileId", 9001},
                      {"procedureFileIds", Json::array({9002})}, {"applicableProjectIds", Json::array({"p2", "p-gone"})},
                      {"procedureEvents",
                       Json::array({{{"type", "eia_report"}, {"title", "环评报告表编制"}, {"occurredAt", "2019"}, {"datePrecision", "year"}},
                                    {{"type", "eia_approval"}, {"title", "环评批复"}, {"occurredAt", "2019-06-15"},
                                     {"documentNo", "环审〔2019〕18号"}, {"authority", "市生态环境局"}, {"fileIds", Json::array({9003})},
                                     {"evidence", {{"location", "第1页 image1.png"}, {"quote", "同意该项目建设。"}}}},
                                    {{"type", "acceptance"}, {"title", "竣工环保验收"}, {"occurredAt", "2020-11-20T02:00:00Z"}},
                                    {{"type", "permit_issued"}, {"title", "排污许可证核发"}, {"occurredAt", "2021-02-30"}},
                                    {{"type", "emergency_plan_record"}, {"title", "应急预案备案"}, {"occurredAt", ""}}})},
                      {"history", Json::array({{{"action", "create_project"}, {"occurredAt", "2024-01-02T01:00:00Z"}, {"actorName", "王经理"}},
                                               {{"action", "bind_certificate"}, {"at", "2024-03-01"}, {"actorName", "李工"},
                                                {"details", {{"reason", "补充备案证"}}}}})}});
  // The same filing appears twice with different precision: filingAt gives the day 2023-08-01,
  // while the event gives the month 2023-08.
  projects.push_back({{"id", "p2"}, {"type", "project"}, {"name", "污水站提标改造"}, {"stage", "constructing"},
                      {"registrationStatus", "in_progress"}, {"filingAt", "2023-08-01"},
                      {"procedureEvents", Json::array({{{"type", "project_filing"}, {"title", "项目备案"}, {"occurredAt", "2023-08"},
                                                        {"datePrecision", "month"}}})}});
  // The sparsest project: stage, dates, events and history are absent rather than empty, so code
  // that reads a project must cope with missing keys.
  projects.push_back({{"id", "p3"}, {"type", "project"}, {"name", "历史锅炉项目"}, {"registrationStatus", "other_or_historical"}});

  // An ordered_json object keeps its members in a vector, so adding a new key to the workbench can
  // move this list's value and leave the reference dangling. The reference is therefore last used
  // before "wasteSummary" is added below.
  Json &entries = workbench["businessEntries"];
  // The table is ragged: three headers, one row with three cells and a source, one row with two
  // cells and no source. The events thin out likewise, down to a third one that has just a title,
  // without date, type or files.
  Json certificate = entry("src-cert", "permits", "source_summary", "企业证照摘要",
                           {{"body", "根据营业执照、排污许可证与应急预案备案表整理。"},
                            {"headers", Json::array({"证照", "编号", "有效期"})},
                            {"rows", Json::array({{{"cells", Json::array({"排污许可证", "91320500MA1X", "2026-02-28"})},
                                                   {"source", {{"location", "第2页"}}}},
                                                  {{"cells", Json::array({"应急预案备案", "320500-2024-018"})}}})},
                            {"events", Json::array({{{"title", "排污许可证"}, {"occurredAt", "2021-03-01"}, {"statusLabel", "有效"},
                                                     {"documentNo", "91320500MA1X"}, {"authority", "市生态环境局"}, {"fileIds", Json::array({9004})}},
                                                    {{"title", "排污许可延续申请"}, {"type", "permit_application"}, {"statusDetail", "已受理"},
                                                     {"occurredAt", "2025-12-01"}},
                                                    {{"title", "应急预案备案"}}})}},
                           Json::array({9005}), "2025-01-01");
  // The validity repeats the permit's dates in the entry's own events and rows: it starts with the
  // event of 2021-03-01 and ends with the row's 2026-02-28. Change them together.
  certificate["validFrom"] = "2021-03-01";
  certificate["validTo"] = "2026-02-28";
  entries.push_back(certificate);
  entries.push_back(entry("src-ops", "operations", "source_summary", "运维合同摘要",
                          {{"sourceStatus", "已整理"}, {"period", "2025年"}, {"sourceLabel", "运维合同"}, {"content", "第三方运维每月两次巡检。"}},
                          Json::array({9006}), "2025-01-05"));
  // nextDueAt 2025-04-10 is also the dueAt of the first reminder below, which names this entry by
  // its id mt1. The two have to agree for the reminder to match its entry.
  Json maintenance = entry("mt1", "operations", "maintenance", "1号引风机季度保养",
                           {{"result", "needs_follow_up"}, {"content", "轴承温度偏高，已加注润滑脂"}, {"performedByName", "张师傅"},
                            {"actions", Json::array({"清洁", "润滑"})}, {"nextDueAt", "2025-04-10"}},
                           Json::array({9007}), "2025-01-10T02:00:00Z");
  maintenance["objectType"] = "equipment";
  maintenance["objectId"] = "e1";
  maintenance["history"] = Json::array({{{"actorName", "张师傅"}, {"occurredAt", "2025-01-10T02:00:00Z"}, {"details", {{"reason", "首次记录"}}}},
                                        {{"actorName", "王经理"}, {"at", "2025-01-12"}}});
  entries.push_back(maintenance);
  // Runs from 2023-06-01 to 2025-05-31: two years long, but it touches the three calendar years
  // 2023, 2024 and 2025, so it counts for a year whose first and last day both lie outside or
  // inside it.
  entries.push_back(entry("wa2", "waste", "waste_agreement", "废乳化液处置协议（三年）", {{"wasteClass", "hazardous"}},
                          Json::array({9008}), "2023-06-01"));
  // back() is the entry pushed just before, so both validity lines must stay ahead of the next
  // push_back.
  entries.back()["validFrom"] = "2023-06-01";
  entries.back()["validTo"] = "2025-05-31";
  entries.push_back(entry("wa3", "waste", "waste_agreement", "填写有误的协议", {{"wasteClass", "general"}}, Json::array(), "2024-01-01"));
  entries.back()["validFrom"] = "2024-06-01";
  entries.back()["validTo"] = "2023-12-31";
  entries.push_back(entry("wm2", "waste", "waste_movement", "未记日期的转移", {{"wasteClass", "hazardous"}, {"direction", "transfer"}},
                          Json::array(), nullptr));
  // entry() has stored null under this key; erasing it makes the date missing altogether, which is
  // a different case for a reader than a null value.
  entries.back().erase("occurredAt");
  // Has a direction but no wasteClass, so it belongs to neither the hazardous nor the general
  // group.
  entries.push_back(entry("wm3", "waste", "waste_movement", "类别待确认的入库", {{"direction", "in"}}, Json::array(), "2024-07-01"));
  // HW49 closes in 2025: 40 opening + 1200 in - 1200 out = 40 balance. Its 2024 has no opening and
  // no balance, which the issue text says. SW17 has an opening of 0, which must be told apart from
  // a missing one, a fractional 3.5 in, and neither out nor balance.
  workbench["wasteSummary"] = Json::array(
      {{{"wasteCode", "HW49"}, {"storageId", "危废暂存间A"}, {"wasteClass", "hazardous"},
        {"years", {{"2024", {{"in", 120}, {"out", 80}}}, {"2025", {{"opening", 40}, {"in", 1200}, {"out", 1200}, {"balance", 40}}}}},
        {"issues", Json::array({"2024年期初结存缺失"})}},
       {{"wasteCode", "SW17"}, {"storageId", "一般固废库"}, {"wasteClass", "general"}, {"years", {{"2025", {{"opening", 0}, {"in", 3.5}}}}}}});
  workbench["wasteFindings"] = Json::array({{{"wasteCode", "HW49"}, {"recipient", "绿源危废处置有限公司"}, {"issue", "转移联单数量与出库记录不一致"}}});
  Json &records = workbench["recentRecords"];
  // The attachment list mixes three shapes: an object with id and name, a bare string that is no
  // attachment, and an object without a name. File 9007 is already linked by mt1, whereas no entry
  // built here links 9009.
  records.push_back({{"id", "rw1"}, {"domain", "waste"}, {"title", "危废台账拍照"}, {"occurredAt", "2025-02-01T03:00:00Z"},
                     {"attachments", Json::array({{{"fileId", 9009}, {"name", "台账照片.jpg"}}, "非附件", {{"fileId", 9007}}})}});
  Json &reminders = workbench["maintenanceReminders"];
  // operator[] inserts null for a missing key, so the type is checked before the first push; a
  // value of another type is replaced too.
  if (!reminders.is_array()) reminders = Json::array();
  reminders.push_back({{"title", "1号引风机季度保养"}, {"dueAt", "2025-04-10"}, {"basis", "每季度一次"}, {"state", "due"}, {"entryId", "mt1"}});
  reminders.push_back({{"title", "活性炭更换"}, {"dueAt", "2026-06-30"}, {"basis", "每半年"}, {"state", "pending"}, {"entryId", "gone"}});
  Json &capabilities = workbench["capabilities"];
  if (!capabilities.is_object()) capabilities = Json::object();
  // Set before the branch on the role, so a worker gets it as well as a manager.
  capabilities["canConfirmResourceHide"] = true;
  // An unset variable reads as an empty string, so whatever is not exactly "worker" takes the
  // second branch.
  if (qEnvironmentVariable("VELTRO_DEV_BUSINESS_ROLE") == QLatin1String("worker")) {
    workbench["actor"]["isManager"] = false;
    // Domains without a key, such as permits and monitoring, grant the worker nothing. Layout has
    // "fill" without "view", so a check for one of them must not assume the other.
    capabilities["businessActions"] = {{"operations", Json::array({"view", "fill"})},
                                       {"waste", Json::array({"view"})},
                                       {"layout", Json::array({"fill"})}};
  } else {
    capabilities["businessActions"] = {{"permits", Json::array({"view", "fill"})},    {"layout", Json::array({"view", "fill"})},
                                       {"facilities", Json::array({"view", "fill"})}, {"operations", Json::array({"view", "fill"})},
                                       {"monitoring", Json::array({"view", "fill"})}, {"waste", Json::array({"view", "fill"})},
                                       {"disclosure", Json::array({"view", "fill"})}};
  }
}

// Returning nullopt means the action was not answered here, so the caller can go on to another
// handler. Neither the state nor the body is needed to decide.
std::optional<ServerReply> answerBusinessPage(DevState &, const QString &action, const Json &) {
  // The variable is read on each call and must be exactly "1"; "true" leaves the workbench answer
  // to the caller.
  if (action == u"workbench" && qEnvironmentVariable("VELTRO_DEV_WORKBENCH_401") == QLatin1String("1")) {
    return DevService::error(QStringLiteral("登录状态已失效，请重新登录"), 401, 401);
  }
  return std::nullopt;
}

}  // namespace veltro::dev

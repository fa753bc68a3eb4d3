// Development service: the business entries of the demo workbench and "save_business_entry".
//
// The demo enterprise gains facility objects to maintain, monitoring objects (one archived), entries
// of every kind in monitoring, waste and disclosure (plans with requirements, reports with results,
// metrics and evidence, agreements, ledger rows, disclosure items in each state), maintenance form
// templates (two for one fan, versions 2 and 3 of one key, one for another object, one inactive) and
// the plan execution rows of "monitoringStatus". "save_business_entry" creates or revises an entry:
// a stale "expectedRevision" answers 409 with its own text, and a repeated "requestId" answers the
// first result again. The file details of the linked ids (9001 to 9010) answer names; 9101 answers
// for another file and 9102 fails.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;

// Reads a string or an integer as text, so an id sent as 1001 and one sent as "1001" compare
// equal. Anything else, including a missing key, null, a fraction or a value that is no object,
// gives an empty string, which callers treat as not given.
QString text(const Json &object, const char *key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number_integer()) return QString::number(it->get<qint64>());
  return {};
}

// Unlike the helper of the same name in the business page routes, this one takes the date as a
// plain string and sets no "visibilityActions". Both sit in unnamed namespaces, so they do not
// clash at link time.
Json entry(const char *id, const char *domain, const char *kind, const char *title, Json fields, Json fileIds,
           const char *occurredAt, const char *state = "submitted") {
  return Json{{"id", id},           {"domain", domain},     {"kind", kind},
              {"title", title},     {"objectType", "enterprise"}, {"objectId", "1001"},
              {"occurredAt", occurredAt}, {"state", state},  {"canRevise", true},
              {"revision", 1},      {"fileIds", std::move(fileIds)}, {"fields", std::move(fields)}};
}

Json maintenanceField(const char *id, Json options, Json defaultValue) {
  // The field called "actions" becomes a list of rows, the others text. The id is turned into a
  // std::string first, because == on two char pointers would compare addresses instead of letters.
  Json field{{"id", id}, {"type", std::string(id) == "actions" ? "rows" : "text"}, {"options", std::move(options)}};
  // A null default leaves the key out, so the form has no default rather than a null one; the deep
  // overhaul template uses this.
  if (!defaultValue.is_null()) field["defaultValue"] = std::move(defaultValue);
  return field;
}

// Returns the stored answers by reference, keyed by request id, so what the save handler writes is
// found again by a later request. A document that is not yet an object is made one first, since
// contains() and operator[] with a string key need it.
Json &answers(DevState &state) {
  Json &stored = state.document(QStringLiteral("business_entry_answers"));
  if (!stored.is_object()) stored = Json::object();
  return stored;
}

}  // namespace

void addDemoBusiness(Json &workbench) {
  // The demo organization of the account routes (unit 1001), so the owner row names the workspace.
  workbench["enterpriseId"] = "1001";
  workbench["enterpriseName"] = "青禾环境科技有限公司";
  Json &assets = workbench["assets"];
  // The list elements are const, so the loop takes a copy of each one and moves that copy into the
  // assets. The fan e1 names the outlet o1 it belongs to; the adsorber e2 names none.
  for (Json asset : {Json{{"id", "o1"}, {"type", "outlet"}, {"name", "废水总排口"}, {"code", "DW001"}, {"canFillFacilities", true}},
                     Json{{"id", "g1"}, {"type", "outlet"}, {"name", "1号废气排口"}, {"code", "DA001"}, {"canFillFacilities", true}},
                     Json{{"id", "e1"}, {"type", "equipment"}, {"name", "1号引风机"}, {"code", "FJ-01"}, {"outletId", "o1"}, {"canFillFacilities", true}},
                     Json{{"id", "e2"}, {"type", "equipment"}, {"name", "活性炭吸附装置"}, {"code", "HX-02"}, {"canFillFacilities", true}},
                     Json{{"id", "w1"}, {"type", "warehouse"}, {"name", "危废暂存间"}, {"code", "WF-01"}, {"canFillFacilities", true}}}) {
    assets.push_back(std::move(asset));
  }
  // With no projects in the workbench, operator[] creates a null value and the loop does nothing.
  for (Json &project : workbench["projects"]) project["type"] = "project";
  // The ids o1 and g1 repeat two assets above and must stay the same. The archived g0 has no
  // counterpart among those assets and no code.
  workbench["businessObjects"] = Json{
      {"monitoring", Json::array({{{"id", "o1"}, {"type", "outlet"}, {"name", "废水总排口"}, {"code", "DW001"}},
                                  {{"id", "g1"}, {"type", "outlet"}, {"name", "1号废气排口"}, {"code", "DA001"}},
                                  {{"id", "g0"}, {"type", "outlet"}, {"name", "原2号废气排口"}, {"status", "archived"}}})}};

  Json &entries = workbench["businessEntries"];
  // The report mr1 points here through its planId, and the objectId of both requirements must also
  // appear in objectIds. For water the numbers fit together: once a quarter from 2025-01-01 to
  // 2025-12-31 makes the required count of 4.
  entries.push_back(entry(
      "mp1", "monitoring", "monitoring_plan", "2025年度自行监测方案",
      Json{{"basis", "HJ 819-2017 排污单位自行监测技术指南 总则"},
           {"objectIds", Json::array({"o1", "g1"})},
           {"period", "2025年1月至12月"},
           {"requirements",
            Json::array({{{"id", "req-water"}, {"objectId", "o1"}, {"metrics", Json::array({"COD", "氨氮", "总磷"})},
                          {"requiredCount", 4}, {"frequency", "每季度"}, {"standard", "GB 8978-1996"},
                          {"periodStart", "2025-01-01"}, {"dueAt", "2025-12-31"}},
                         {{"id", "req-air"}, {"objectId", "g1"}, {"metrics", Json::array({"颗粒物", "二氧化硫"})},
                          {"requiredCount", 2}, {"frequency", "每半年"}, {"periodStart", "2025-01-01"}, {"dueAt", "2025-06-30"}}})},
           {"sourceEvidence", {{"location", "第2页 image3.png"}, {"quote", "废水总排口每季度监测一次化学需氧量、氨氮、总磷。"}}}},
      Json::array({9001}), "2025-01-05"));
  // At UTC+8 this is 2025-01-01 00:30. Code that just cuts off the first ten characters would show
  // 2024-12-31, a day and a year too early.
  entries.back()["validFrom"] = "2024-12-31T16:30:00Z";
  entries.back()["validTo"] = "2025-12-31";
  // Tests the clean-up of repeated values: "medium" uses two separators and names 废水 twice, and
  // samplingDates holds three dates of which two are distinct. sampledAt is 2025-03-12 01:00 at
  // UTC+8, which agrees with the first of them. The second result has no objectName, and linked
  // file 9101 answers with a different id.
  entries.push_back(entry(
      "mr1", "monitoring", "monitoring_report", "一季度废水检测报告",
      Json{{"planId", "mp1"},
           {"reportNumber", "JC-2025-0312"},
           {"testingAgency", "市环境监测中心"},
           {"medium", "废水/废气；废水"},
           {"sampledAt", "2025-03-11T17:00:00Z"},
           {"samplingDates", "2025-03-12、2025-03-14、2025-03-12"},
           {"issuedAt", "2025-03-20"},
           {"objectIds", Json::array({"o1"})},
           {"metrics", Json::array({"COD", "氨氮"})},
           {"results", Json::array({{{"metric", "COD"}, {"objectName", "废水总排口"}, {"value", "32"}, {"unit", "mg/L"},
                                     {"conclusion", "达标"}, {"limit", "≤100"}},
                                    {{"metric", "氨氮"}, {"value", "4.1"}, {"unit", "mg/L"}, {"conclusion", "达标"}, {"limit", "≤15"}}})},
           {"rawRecordFileIds", Json::array({9005})},
           {"sourceEvidence", {{"location", "第1页 image1.jpg 表1"}, {"quote", "COD 32 mg/L，达标。"}}}},
      Json::array({9002, 9101}), "2025-03-20"));
  // Holds references that lead nowhere: the plan mp-gone, the object "file:old-plan", and file
  // 9102, whose details fail. The metrics come as a string, as an object with a name and as an
  // empty string, so a reader has to handle all three.
  entries.push_back(entry("mr2", "monitoring", "monitoring_report", "2024年四季度废气检测",
                          Json{{"medium", "废气"}, {"sampledAt", "2024-11-18"}, {"metrics", Json::array({"颗粒物", {{"name", "二氧化硫"}}, ""})},
                               {"objectIds", Json::array({"g1", "file:old-plan"})}, {"planId", "mp-gone"}},
                          Json::array({9102}), "2024-11-25", "draft"));
  // A plan lists its places in the array storageIds, while the storage entry below and the
  // movement name a single storageId.
  entries.push_back(entry("wp1", "waste", "waste_plan", "2025年度危险废物管理计划",
                          Json{{"wasteClass", "hazardous"}, {"year", 2025}, {"storageIds", Json::array({"危废暂存间A"})}},
                          Json::array({9003}), "2025-01-10"));
  entries.push_back(entry("ws1", "waste", "waste_storage", "一般固废贮存场所",
                          Json{{"wasteClass", "general"}, {"year", 2025}, {"storageId", "一般固废库"}, {"location", "厂区东北角"}},
                          Json::array({9006}), "2025-01-12"));
  // The licence covers HW49 and HW08 and the agreement uses HW49, so its code is within the
  // licence. The licence runs from 2024-06-01 to 2027-05-31, around the agreement's date of
  // 2025-02-01.
  entries.push_back(entry("wa1", "waste", "waste_agreement", "废活性炭处置协议",
                          Json{{"wasteClass", "hazardous"}, {"recipient", "绿源危废处置有限公司"}, {"wasteCodes", Json::array({"HW49"})},
                               {"licenseFileIds", Json::array({9004})}, {"licensedWasteCodes", Json::array({"HW49", "HW08"})},
                               {"licenseValidFrom", "2024-06-01"}, {"licenseValidTo", "2027-05-31"}},
                          Json::array({9007}), "2025-02-01"));
  // 1.2 t is 1200 kg, the figure that "wasteSummary" gives as the 2025 "out" of HW49. The opening
  // stock below is in kg, so quantities must be converted before they are added.
  entries.push_back(entry("wm1", "waste", "waste_movement", "废活性炭出库",
                          Json{{"wasteClass", "hazardous"}, {"wasteCode", "HW49"}, {"storageId", "危废暂存间A"}, {"quantity", 1.2},
                               {"unit", "t"}, {"direction", "out"}, {"recipient", "绿源危废处置有限公司"}},
                          Json::array({9008}), "2025-03-02"));
  entries.push_back(entry("wo1", "waste", "waste_opening", "2025年期初结存",
                          Json{{"wasteClass", "hazardous"}, {"wasteCode", "HW08"}, {"quantity", 350}, {"unit", "kg"}},
                          Json::array(), "2025-01-01"));
  // The states and titles are parallel arrays read by one index, and the loop's limit of 6 is
  // their length. A new item needs a line in both and a higher limit.
  const char *const states[] = {"draft", "checked", "submitted", "published", "failed", "not_applicable"};
  const char *const titles[] = {"排污许可执行报告（月报）", "环境信息依法披露年报", "季度执行报告", "自行监测信息公开",
                                "突发环境事件应急预案备案", "温室气体排放报告"};
  for (int i = 0; i < 6; ++i) {
    Json fields{{"cycle", i % 2 == 0 ? "monthly" : "annual"}, {"period", "2025年"}, {"basis", "企业环境信息依法披露管理办法"}};
    // The extra field follows the state at that index: 2 and 3 are submitted and published and get
    // a proof, 4 is failed and gets a reason, 5 is not applicable and gets its own reason.
    // Reordering the states means changing these numbers too.
    if (i == 2 || i == 3) fields["proofUrl"] = "https://example.org/disclosure/2025";
    if (i == 4) fields["failureReason"] = "平台维护，提交未成功";
    if (i == 5) fields["notApplicableReason"] = "本单位不属于重点排放单位";
    // The temporary string behind c_str() lives until the whole call ends, and entry() copies the
    // text into the Json value before that. The ids run from di1 to di6.
    entries.push_back(entry(("di" + std::to_string(i + 1)).c_str(), "disclosure", "disclosure_item", titles[i], fields,
                            Json::array(), "2025-02-15", states[i]));
  }

  // Shared by versions 2 and 3 of the fan template, so they differ in their defaults and fields
  // but not in the actions on offer. The defaults used there are taken from this list.
  const Json sevenActions = Json::array({"清洁", "检查", "润滑", "更换滤芯", "紧固", "校准", "试运行"});
  Json &templates = workbench["formTemplates"];
  // This row and the next share the templateId "mt-fan" but have different ids. Both are active
  // and apply to e1, so the version number is what tells the newer one apart.
  templates.push_back({{"id", "mt-fan-v2"}, {"templateId", "mt-fan"}, {"version", 2}, {"name", "引风机例行保养（旧版）"},
                       {"recordKind", "maintenance"}, {"business", "operations"}, {"status", "active"},
                       {"objectType", "equipment"}, {"objectIds", Json::array({"e1"})},
                       {"fields", Json::array({maintenanceField("actions", sevenActions, Json::array({"清洁"}))})}});
  templates.push_back({{"id", "mt-fan-v3"}, {"templateId", "mt-fan"}, {"version", 3}, {"name", "引风机例行保养"},
                       {"recordKind", "maintenance"}, {"business", "operations"}, {"status", "active"},
                       {"objectType", "equipment"}, {"objectIds", Json::array({"e1"})},
                       {"fields", Json::array({maintenanceField("actions", sevenActions, Json::array({"清洁", "检查"})),
                                               maintenanceField("content", Json::array({"运行正常，无异响", "轴承温度偏高，已加注润滑脂", "皮带磨损，已更换"}),
                                                                "运行正常，无异响"),
                                               maintenanceField("result", Json::array(), "completed")})}});
  // Has neither a status nor an objectType, so a reader must decide what a missing status means;
  // the other templates state theirs.
  templates.push_back({{"id", "mt-fan-deep"}, {"templateId", "mt-fan-deep"}, {"version", 1}, {"name", "引风机深度检修"},
                       {"recordKind", "maintenance"}, {"business", "operations"}, {"objectIds", Json::array({"e1"})},
                       {"fields", Json::array({maintenanceField("actions", Json::array({"拆检", "更换轴承", "动平衡"}), Json())})}});
  templates.push_back({{"id", "mt-carbon"}, {"templateId", "mt-carbon"}, {"version", 1}, {"name", "活性炭更换"},
                       {"recordKind", "maintenance"}, {"business", "operations"}, {"status", "active"},
                       {"objectIds", Json::array({"e2"})},
                       {"fields", Json::array({maintenanceField("actions", Json::array({"更换活性炭", "检查压差"}), Json::array({"更换活性炭"}))})}});
  // Applies to the fan e1 like the others, so its inactive status is the one thing that can keep
  // it out of the fan's choices. Its field list is empty.
  templates.push_back({{"id", "mt-fan-old"}, {"templateId", "mt-fan-old"}, {"version", 1}, {"name", "停用的保养模板"},
                       {"recordKind", "maintenance"}, {"business", "operations"}, {"status", "inactive"},
                       {"objectIds", Json::array({"e1"})}, {"fields", Json::array()}});

  // A row stands for an object with a group of metrics, so objectId is not unique: o1 and g1 both
  // appear twice, with different metrics. The first due time is 23:59:59 on 2025-03-31 at UTC+8,
  // the last second of that day.
  workbench["monitoringStatus"] = Json::array(
      {{{"objectId", "o1"}, {"objectType", "outlet"}, {"objectName", "废水总排口"}, {"metrics", Json::array({"COD", "氨氮"})},
        {"dueAt", "2025-03-31T15:59:59Z"}, {"evidenceGaps", Json::array()}, {"state", "completed"}},
       {{"objectId", "o1"}, {"objectType", "outlet"}, {"objectName", "废水总排口"}, {"metrics", Json::array({"总磷"})},
        {"dueAt", "2025-06-30"}, {"evidenceGaps", Json::array()}, {"state", "not_due"}},
       {{"objectId", "g1"}, {"objectType", "outlet"}, {"objectName", "1号废气排口"}, {"metrics", Json::array({"颗粒物", "二氧化硫"})},
        {"dueAt", "2025-01-31"}, {"evidenceGaps", Json::array({"缺少检测报告原件", "缺少工况记录"})}, {"state", "missing"}},
       {{"objectId", "g1"}, {"objectType", "outlet"}, {"objectName", "1号废气排口"}, {"metrics", Json::array({"氮氧化物"})},
        {"dueAt", "2025-02-28"}, {"evidenceGaps", Json::array()}, {"state", "overdue"}}});
}

std::optional<ServerReply> answerBusinessEntry(DevState &state, const QString &action, const Json &body, Json &workbench) {
  if (action != u"save_business_entry") return std::nullopt;
  const std::string requestId = text(body, "requestId").toStdString();
  Json &seen = answers(state);
  // The replay comes before validation and before the revision check. Suppose a revision sent with
  // expectedRevision 1 succeeds and its answer is lost: the row is now at 2, yet the repeat gets
  // the first success back instead of a 409.
  if (seen.contains(requestId)) {
    const Json &first = seen[requestId];
    if (first.value("ok", false)) return DevService::ok(first["data"]);
    return DevService::error(QString::fromStdString(first.value("message", std::string())), first.value("status", 400),
                             first.value("status", 400));
  }
  // Stores a plain record of the outcome under the request id and passes the reply through.
  // Failures are kept too, so a corrected form must come with a new requestId or it gets the old
  // error again. The message and status in the record have to match the reply, since the replay is
  // built from the record alone.
  const auto remember = [&](ServerReply reply, Json record) {
    seen[requestId] = std::move(record);
    return reply;
  };
  // A title of blanks counts as empty. This check also stops a body that is no object, because
  // text() then gives empty strings; the value() calls below would throw on such a body.
  if (text(body, "title").trimmed().isEmpty() || text(body, "objectId").isEmpty()) {
    return remember(DevService::error(QStringLiteral("请填写业务名称并选择归属对象"), 400, 400),
                    {{"ok", false}, {"message", "请填写业务名称并选择归属对象"}, {"status", 400}});
  }
  Json saved = body;
  // These keys steer the request and are not part of the entry. Left in, they would be merged into
  // the stored row and returned with it. Erasing a key that is absent does nothing.
  for (const char *key : {"action", "contextId", "enterpriseId", "requestId", "expectedRevision", "reason"}) saved.erase(key);
  Json &entries = workbench["businessEntries"];
  const QString id = text(body, "id");
  const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  // An id means a revision of an existing row, and no id means a new entry. An unknown id ends in
  // the 404 after the loop and does not create anything.
  if (!id.isEmpty()) {
    for (Json &row : entries) {
      if (text(row, "id") != id) continue;
      // A body without expectedRevision gives null here, which differs from a row's number, so
      // leaving it out is a conflict. The values are compared as JSON, so the string "1" does not
      // match the number 1 either.
      if (body.value("expectedRevision", Json()) != row.value("revision", Json())) {
        return remember(DevService::error(QStringLiteral("该业务记录已被他人修订，请刷新后再修改"), 409, 409),
                        {{"ok", false}, {"message", "该业务记录已被他人修订，请刷新后再修改"}, {"status", 409}});
      }
      // The history is copied before the merge and written back after it, so a "history" key in
      // the body cannot replace the stored one.
      Json history = row.value("history", Json::array());
      history.push_back({{"action", "revise"}, {"at", now.toStdString()}, {"actorName", "陈思远"},
                         {"details", {{"reason", body.value("reason", "")}}}});
      // Merges the top level only: a key that was sent replaces the whole old value, including all
      // of "fields", and a key that was not sent keeps its value.
      for (auto it = saved.begin(); it != saved.end(); ++it) row[it.key()] = it.value();
      row["revision"] = row.value("revision", 0) + 1;
      row["history"] = history;
      // row refers to the element in the workbench, so the change is already stored; the record
      // keeps a copy of it as it is now.
      return remember(DevService::ok(row), {{"ok", true}, {"data", row}});
    }
    return remember(DevService::error(QStringLiteral("业务记录不存在"), 404, 404),
                    {{"ok", false}, {"message", "业务记录不存在"}, {"status", 404}});
  }
  // The id comes from the list's length: with 20 entries the new one is be21. It relies on entries
  // not being removed.
  saved["id"] = "be" + std::to_string(entries.size() + 1);
  // Set after the copy from the body, so these values win over any that the client sent under the
  // same keys.
  saved["revision"] = 1;
  saved["canRevise"] = true;
  saved["createdAt"] = now.toStdString();
  entries.push_back(saved);
  return remember(DevService::ok(saved), {{"ok", true}, {"data", saved}});
}

// Answers the file ids that the demo entries link; for another id it returns nullopt and leaves
// the answer to the caller.
std::optional<ServerReply> answerBusinessFileDetail(qint64 id) {
  static const char *const names[] = {"2025年度自行监测方案.pdf", "JC-2025-0312 检测报告.pdf", "2025年危险废物管理计划.pdf",
                                      "危险废物经营许可证.pdf",   "采样原始记录.pdf",          "一般固废库照片.jpg",
                                      "废活性炭处置协议.pdf",     "转移联单.pdf",             "检测时工况记录.xlsx",
                                      "维护照片.jpg"};
  if (id >= 9001 && id <= 9010) {
    // The index is the id minus 9001, so 9001 reads the first name and 9010 the tenth. The order
    // of the names is therefore tied to the ids used in the entries, and the range check must
    // match the array's length.
    const std::string name = names[id - 9001];
    return DevService::ok(Json{{"id", id}, {"name", name}, {"original_filename", name}, {"size", 204800 + id}});
  }
  // The reply's id, 9999, differs from the one asked for, so a client can notice the mismatch by
  // comparing ids.
  if (id == 9101) return DevService::ok(Json{{"id", 9999}, {"name", "另一份文件.pdf"}});
  if (id == 9102) return DevService::error(QStringLiteral("文件服务暂不可用"), 500, 500);
  return std::nullopt;
}

}  // namespace veltro::dev

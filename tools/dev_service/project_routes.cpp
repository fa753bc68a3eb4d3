// Development service: the project, asset and smart creation actions of the enterprise workflow
// endpoint. "save_project" and "save_asset" keep revisions (409 on a stale "expectedRevision");
// smart jobs are queued, running, then ready about 10 s after creation with three proposals (one
// confirmable, one not, a monitoring plan with requirements) whose sources point at pages of the
// demo permit PDF; a repeated request id answers the same job.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QUuid>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;

// Strings and integers both come back as text, so an id sent as 7 matches one stored as "7". A
// missing key, a null, a boolean, a fraction or a non-object gives an empty string, which callers
// read as "not given".
QString textOf(const Json &object, const char *key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number_integer()) return QString::number(it->get<qint64>());
  return {};
}

// Returns a pointer into the list itself, so callers edit the stored row through it. Adding to or
// removing from that list can move the rows, so the pointer must not be used after such a change.
// The first match wins; a list that is not an array gives nullptr.
Json *findById(Json &list, const QString &id) {
  if (!list.is_array()) return nullptr;
  for (Json &row : list) {
    if (textOf(row, "id") == id) return &row;
  }
  return nullptr;
}

ServerReply conflict() { return DevService::error(QStringLiteral("记录已被他人更新，请刷新后重试"), 409, 409); }

// Upserts a record by "id" with a revision check; a repeated request id answers the stored one.
ServerReply saveRecord(Json &list, Json body, const char *prefix) {
  // The caller passes workbench["projects"] or workbench["assets"], and a key that was absent
  // arrives here as null.
  if (!list.is_array()) list = Json::array();
  const QString requestId = textOf(body, "requestId");
  for (Json &row : list) {
    // The replay test comes before the revision test. A save with "expectedRevision" 1 raises the
    // row to 2; the same request sent again still says 1 and would otherwise get a 409. The answer
    // is the row as it stands now, without the private "_requestId". A row remembers just the last
    // request id that wrote it.
    if (!requestId.isEmpty() && textOf(row, "_requestId") == requestId) {
      Json shown = row;
      shown.erase("_requestId");
      return DevService::ok(shown);
    }
  }
  const QString id = textOf(body, "id");
  // No id means create. An id that is given must exist, so a caller cannot choose the id of a new
  // record.
  Json *row = id.isEmpty() ? nullptr : findById(list, id);
  if (!id.isEmpty() && row == nullptr) return DevService::error(QStringLiteral("记录不存在"), 404, 404);
  // The two revisions are compared as JSON values, so the string "1" does not match the number 1.
  // If both sides lack a revision, null equals null and the save goes through.
  if (row != nullptr && body.value("expectedRevision", Json()) != row->value("revision", Json())) return conflict();
  // These keys steer the request and are no part of the record, so they go before the body is
  // merged into the stored row.
  for (const char *key : {"action", "contextId", "enterpriseId", "expectedRevision", "requestId"}) body.erase(key);
  body["_requestId"] = requestId.toStdString();
  if (row != nullptr) {
    // The next revision is worked out before the merge and written after it, because the body may
    // carry a "revision" of its own that the loop copies over the stored one.
    const int revision = row->value("revision", 0) + 1;
    // The merge is shallow: keys missing from the body keep their stored value, while a nested
    // object or array is replaced whole.
    for (auto it = body.begin(); it != body.end(); ++it) (*row)[it.key()] = it.value();
    (*row)["revision"] = revision;
  } else {
    body["id"] = (QLatin1String(prefix) + QString::number(QDateTime::currentMSecsSinceEpoch())).toStdString();
    body["revision"] = 1;
    if (std::string(prefix) == "asset-") body["canFillFacilities"] = true;
    list.push_back(body);
    // The pointer is taken after push_back, which may have moved the rows.
    row = &list.back();
  }
  // The private key is erased from a copy; the stored row needs it to recognise a repeated
  // request.
  Json shown = *row;
  shown.erase("_requestId");
  return DevService::ok(shown);
}

Json source(int page, const char *name = "排污许可证.pdf") { return Json{{"fileId", 1}, {"name", name}, {"page", page}}; }

Json proposals() {
  // Json::array is spelled out because a bare brace list whose elements are all pairs starting
  // with a string would become an object. "sp3" names itself through "title" where the others use
  // "name", which is why confirming accepts either key.
  return Json::array(
      {{{"id", "sp1"}, {"editable", true}, {"canConfirm", true}, {"issueSummary", "建设日期以批复为准"},
        {"fields", Json::array({{{"key", "name"}, {"label", "项目名称"}, {"value", "年产5万吨水性涂料项目"}, {"sources", {source(1)}}},
                                {{"key", "registrationStatus"}, {"label", "备案证现状"}, {"value", "in_progress"}, {"sources", {source(2)}}},
                                {{"key", "existingProjectId"}, {"label", "归入项目"}, {"value", ""}},
                                {{"key", "constructionAt"}, {"label", "建设时间"}, {"value", "2021-06"}, {"issue", "原件仅记载年月"}}})}},
       {{"id", "sp2"}, {"editable", true}, {"canConfirm", false}, {"issueSummary", "缺少审批文号，暂不能确认"},
        {"fields", Json::array({{{"key", "name"}, {"label", "项目名称"}, {"value", "锅炉低氮改造"}},
                                {{"key", "documentNo"}, {"label", "审批文号"}, {"value", ""}, {"issue", "未识别到文号"}}})}},
       {{"id", "sp3"}, {"editable", true}, {"canConfirm", true},
        {"fields", Json::array({{{"key", "title"}, {"label", "方案名称"}, {"value", "2026年度自行监测方案"}},
                                {{"key", "kind"}, {"label", "类型"}, {"value", "monitoring_plan"},
                                 {"options", Json::array({{{"value", "monitoring_plan"}, {"label", "监测方案"}},
                                                          {{"value", "monitoring_report"}, {"label", "监测报告"}}})}},
                                {{"key", "objectIds"}, {"label", "监测对象"}, {"value", {"o1"}}},
                                {{"key", "requirements"}, {"label", "应测事项"},
                                 {"value", Json::array({{{"id", "rq1"}, {"objectId", "o1"}, {"metrics", {"COD", "氨氮"}}, {"requiredCount", 4}}})},
                                 {"sources", {source(3, "自行监测方案.pdf")}}}})}}});
}

// The job as it stands now: its status follows the time since it was created.
Json shown(Json job) {
  // A job without "_createdMs" counts as created at 0 and so is ready at once. For that reason
  // this must run before publicJob, which removes the key.
  const qint64 age = QDateTime::currentMSecsSinceEpoch() - job.value("_createdMs", qint64(0));
  const std::string status = job.value("status", "");
  // Just these two states move with time. A "ready" or "confirmed" job is left alone; otherwise
  // each read would put fresh proposals over the edited or confirmed ones.
  if (status == "queued" || status == "running") {
    // The longer limit is tested first. At 1000 ms the job stays queued, at 3500 ms it is running,
    // and a job first read at 12000 ms goes straight from queued to ready. The revision does not
    // change with these steps.
    if (age >= 10000) {
      job["status"] = "ready";
      job["message"] = "已识别 3 个项目，请核对后确认";
      job["projects"] = proposals();
    } else if (age >= 3000) {
      job["status"] = "running";
      job["message"] = "正在读取第 2 份资料";
    }
  }
  return job;
}

// Works on a copy, so the stored job keeps the creation time and request id that later calls
// depend on.
Json publicJob(const Json &job) {
  Json out = job;
  out.erase("_createdMs");
  out.erase("_requestId");
  return out;
}

}  // namespace

void addDemoProjects(Json &workbench) {
  // Projects are replaced as a whole, whereas assets below are merged by id. The "filingAt" of
  // "p1" is 16:00 UTC on 4 March, which is midnight on 5 March at UTC+8, the day its filing event
  // gives.
  workbench["projects"] = Json::array(
      {{{"id", "p1"}, {"revision", 1}, {"name", "清洁生产改造"}, {"stage", "operating"}, {"registrationStatus", "available_not_provided"},
        {"filingAt", "2019-03-04T16:00:00.000Z"}, {"stageEvidenceFileIds", {2}}, {"procedureFileIds", {1, 2}},
        {"procedureEvents", Json::array({{{"type", "project_filing"}, {"title", "项目备案"}, {"datePrecision", "day"}, {"occurredAt", "2019-03-05"},
                                          {"fileIds", {1}}, {"evidence", {{"fileId", 1}, {"location", "第1页"}, {"quote", ""}}}},
                                         {{"type", "construction_operational"}, {"title", "建成投产"}, {"datePrecision", "month"}, {"occurredAt", "2020-08"},
                                          {"fileIds", {2}}, {"evidence", {{"fileId", 2}, {"location", "第3页"}, {"quote", "2020年8月投入运行"}}}},
                                         {{"type", "other"}, {"title", "变更说明"}, {"datePrecision", "unknown"}, {"occurredAt", nullptr},
                                          {"fileIds", {2}}, {"evidence", {{"fileId", 2}, {"location", "附件"}, {"quote", ""}}}}})}},
       {{"id", "p2"}, {"revision", 1}, {"name", "危废暂存间扩建"}, {"stage", "unconfirmed"},
        {"procedureEvents", Json::array({{{"type", "eia_report"}, {"title", "环评编制"}, {"datePrecision", "unknown"}, {"occurredAt", nullptr}}})}}});
  Json &assets = workbench["assets"];
  if (!assets.is_array()) assets = Json::array();
  const auto add = [&assets](Json asset) {
    // An asset whose id is already present is kept exactly as it is; none of the demo keys are
    // merged into it.
    if (findById(assets, textOf(asset, "id")) == nullptr) assets.push_back(std::move(asset));
  };
  add({{"id", "o1"}, {"type", "outlet"}, {"name", "废水总排口"}, {"code", "DW001"}, {"revision", 1}, {"canFillFacilities", true}});
  add({{"id", "o2"}, {"type", "outlet"}, {"name", "锅炉废气排口"}, {"code", "DA001"}, {"revision", 1}, {"canFillFacilities", true}});
  for (int i = 1; i <= 9; ++i) {
    // The code is padded to three digits, so i = 1 gives "sys1" with code "TA001". The unit and
    // the equipment added below name "sys1" as their parent.
    add({{"id", QStringLiteral("sys%1").arg(i).toStdString()}, {"type", "system"}, {"name", QStringLiteral("%1号废气治理系统").arg(i).toStdString()},
         {"code", QStringLiteral("TA%1").arg(i, 3, 10, QLatin1Char('0')).toStdString()}, {"revision", 1}, {"canFillFacilities", true}});
  }
  add({{"id", "u1"}, {"type", "unit"}, {"name", "活性炭吸附单元"}, {"parentId", "sys1"}, {"revision", 1}, {"canFillFacilities", true}});
  add({{"id", "eq1"}, {"type", "equipment"}, {"name", "2号引风机"}, {"code", "FJ-02"}, {"parentId", "sys1"}, {"revision", 1}, {"canFillFacilities", true}, {"fileIds", {1}}});
  add({{"id", "pr1"}, {"type", "process"}, {"name", "调漆工序"}, {"revision", 1}, {"canFillFacilities", true}});
}

// An empty optional means the action is not one of those handled here, as opposed to an error
// reply, which is a final answer.
std::optional<ServerReply> answerProjects(DevState &state, const QString &action, const Json &body, Json &workbench) {
  if (action == u"save_project") return saveRecord(workbench["projects"], body, "project-");
  if (action == u"save_asset") return saveRecord(workbench["assets"], body, "asset-");
  // Jobs live in a state document of their own, apart from the workbench; confirming a proposal is
  // the step that writes from one to the other.
  Json &jobs = state.document(QStringLiteral("smart_jobs"));
  if (!jobs.is_array()) jobs = Json::array();
  if (action == u"smart_jobs") {
    Json list = Json::array();
    const QString domain = textOf(body, "domain");
    for (const Json &job : jobs) {
      // The status is worked out on a copy and not stored. That loses nothing, since it follows
      // from the creation time and the next read reaches the same or a later state.
      if (domain.isEmpty() || textOf(job, "domain") == domain) list.push_back(publicJob(shown(job)));
    }
    return DevService::ok(Json{{"jobs", list}});
  }
  if (action == u"smart_job") {
    Json *job = findById(jobs, textOf(body, "jobId"));
    if (job == nullptr) return DevService::error(QStringLiteral("任务不存在"), 404, 404);
    *job = shown(*job);
    return DevService::ok(publicJob(*job));
  }
  if (action == u"create_smart_job") {
    const QString requestId = textOf(body, "requestId");
    for (const Json &job : jobs) {
      if (textOf(job, "_requestId") == requestId) return DevService::ok(publicJob(shown(job)));
    }
    // The key is checked first because the body is const, and indexing a const object with a
    // missing key is undefined. A missing, non-array or empty list all end in the same 400.
    const Json *files = body.contains("fileIds") ? &body["fileIds"] : nullptr;
    if (files == nullptr || !files->is_array() || files->empty()) return DevService::error(QStringLiteral("请选择资料"), 400, 400);
    Json job{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toStdString()},
             {"domain", body.value("domain", "")}, {"title", QStringLiteral("%1 份资料识别").arg(files->size()).toStdString()},
             {"status", "queued"}, {"message", "排队中"}, {"revision", 1}, {"fileIds", *files}, {"projects", Json::array()},
             {"_createdMs", QDateTime::currentMSecsSinceEpoch()}, {"_requestId", requestId.toStdString()}};
    // New jobs go to the front, so the list action returns the newest first.
    jobs.insert(jobs.begin(), job);
    return DevService::ok(publicJob(job));
  }
  // Saving and confirming share the job lookup, the step forward in time, the revision check and
  // the revision increase; they differ in what they do to the proposals.
  if (action == u"save_smart_project" || action == u"confirm_smart_projects") {
    Json *job = findById(jobs, textOf(body, "jobId"));
    if (job == nullptr) return DevService::error(QStringLiteral("任务不存在"), 404, 404);
    *job = shown(*job);
    // Moving from queued to ready leaves the revision alone, so a caller who saw the job queued at
    // revision 1 can still act on it with 1 once it is ready.
    if (body.value("expectedRevision", Json()) != job->value("revision", Json())) return DevService::error(QStringLiteral("任务已更新"), 409, 409);
    if (action == u"save_smart_project") {
      // Until the job is ready its proposal list is empty, so an early save ends in this 404.
      Json *proposal = findById((*job)["projects"], textOf(body, "projectId"));
      if (proposal == nullptr) return DevService::error(QStringLiteral("项目不存在"), 404, 404);
      const Json fields = body.value("fields", Json::object());
      for (Json &field : (*proposal)["fields"]) {
        const std::string key = field.value("key", "");
        // Only fields the proposal already has are written; other keys sent are ignored. The
        // field's "issue" and the proposal's "canConfirm" stay as they were.
        if (fields.is_object() && fields.contains(key)) field["value"] = fields[key];
      }
    } else {
      int confirmed = 0;
      for (const Json &id : body.value("projectIds", Json::array())) {
        Json *proposal = findById((*job)["projects"], QString::fromStdString(id.is_string() ? id.get<std::string>() : std::string()));
        // Unknown or unconfirmable ids are skipped without an error. Confirming clears
        // "canConfirm", so an id sent twice counts once: "sp1", "sp2", "sp1" confirms one project.
        if (proposal == nullptr || !proposal->value("canConfirm", false)) continue;
        (*proposal)["confirmedResourceId"] = ("p-" + proposal->value("id", std::string()));
        (*proposal)["canConfirm"] = false;
        std::string name = "智能新建项目";
        for (const Json &field : (*proposal)["fields"]) {
          const std::string key = field.value("key", "");
          // The first field keyed "name" or "title" that holds a string names the new project;
          // without one the default above stays.
          if ((key == "name" || key == "title") && field.contains("value") && field["value"].is_string()) {
            name = field["value"].get<std::string>();
            break;
          }
        }
        workbench["projects"].push_back(Json{{"id", "p-" + proposal->value("id", std::string())}, {"revision", 1}, {"name", name}});
        ++confirmed;
      }
      // If nothing was confirmed, the status and message stay as they are, but the revision below
      // still rises.
      if (confirmed > 0) {
        (*job)["status"] = "confirmed";
        // The ready job's "请核对后确认" no longer holds.
        (*job)["message"] = QStringLiteral("已确认 %1 个项目").arg(confirmed).toStdString();
      }
    }
    (*job)["revision"] = job->value("revision", 1) + 1;
    return DevService::ok(publicJob(*job));
  }
  return std::nullopt;
}

}  // namespace veltro::dev

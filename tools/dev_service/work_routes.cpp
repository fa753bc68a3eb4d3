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
#include <QUrlQuery>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

const QString kPath = QStringLiteral("/service_app_3/api/enterprise_workflows.php");

QString text(const Json &object, const char *key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number_integer()) return QString::number(it->get<qint64>());
  return {};
}

std::string isoUtc(const QDateTime &value) {
  return value.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

Json demoWorkbench() {
  const QDateTime dayStart = QDateTime(QDate::currentDate(), QTime(0, 0));
  return Json{
      {"actor", {{"userId", 1}, {"isManager", true}, {"name", "演示管理员"}}},
      {"capabilities",
       {{"contractVersion", "a439.v3"},
        {"defaultView", "board"},
        {"canViewTeamWork", true},
        {"canViewEnterpriseBusiness", true},
        {"canViewInspection", true},
        {"canConfigure", true},
        {"canConfirmResourceHide", true}}},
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
      {"businessEntries", Json::array({{{"id", "b1"}, {"kind", "permit"}, {"fields", {{"permitNo", "91330000MA0001"}}}}})},
      {"routineTasks",
       Json::array({{{"id", "t1"},
                     {"title", "污水站运行日报"},
                     {"state", "pending"},
                     {"domain", "operations"},
                     {"objectType", "facility"},
                     {"objectId", "a1"},
                     {"objectName", "1号污水处理站"},
                     {"responsibleUserId", 1},
                     {"responsibleName", "演示管理员"},
                     {"configurationRevision", 3},
                     {"allowedActions", Json::array({"fill"})},
                     {"periodKey", "daily:" + QDate::currentDate().toString(Qt::ISODate).toStdString()},
                     {"occurredDate", QDate::currentDate().toString(Qt::ISODate).toStdString()},
                     {"periodStart", isoUtc(dayStart)},
                     {"periodEnd", isoUtc(dayStart.addDays(1))},
                     {"expectedCount", 1},
                     {"submittedCount", 0}}})},
      {"routineOverview", Json::array()},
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
      {"responsibilities", Json::array({{{"id", "duty1"}, {"permissions", Json::array({"configure"})}}})},
      {"formTemplates", Json::array()},
      {"workflowTemplates", Json::array()},
      {"participants", Json::array({{{"userId", 1}, {"name", "演示管理员"}}})},
      {"configurationGaps", Json::array()},
      {"maintenanceReminders", Json::array()},
      {"resourceRequests", Json::array()},
      {"periodSummaries", Json::array()},
  };
}

// Special works that carry a permit review: an older manual batch and a newer one of the AI over
// all 44 checklist items in every item state, with quotes from the demo originals (file 2 is not
// among the batch's files, so it reads as "原件2").
Json demoPermitItems(int count, bool byAi) {
  static const char *const states[] = {"ok", "issue", "needs_evidence", "needs_site", "not_applicable", "pending"};
  Json items = Json::array();
  for (int number = 1; number <= count; ++number) {
    const char *state = states[(number - 1) % 6];
    Json item = {{"number", number}, {"state", state}, {"confirmed", !byAi || number % 7 == 0}};
    if (std::string(state) == "issue") item["note"] = "台账记录与许可证载明的排放量不一致，需说明原因。";
    if (std::string(state) == "needs_evidence") item["note"] = "未找到对应的原件，请补充上传。";
    if (std::string(state) == "ok" || std::string(state) == "issue") {
      item["evidence"] = Json::array({Json{{"fileId", 1}, {"location", "第2页"}, {"quote", "许可排放量：二氧化硫 12.6 吨/年"}},
                                      Json{{"fileId", 2}, {"location", ""}, {"quote", "验收意见：设施与环评一致"}}});
    }
    items.push_back(item);
  }
  return items;
}

Json demoSpecialWorks() {
  const Json files = Json::array({Json{{"fileId", 1}, {"name", "排污许可证.pdf"}}});
  Json review = {{"targetName", "绿源环保科技（演示）"},
                 {"batches", Json::array({Json{{"id", "b-1101"}, {"createdAt", "2026-11-01T02:00:00Z"}, {"origin", "manual"},
                                               {"files", files}, {"items", demoPermitItems(12, false)}},
                                          Json{{"id", "b-1215"}, {"createdAt", "2026-12-15T01:30:00Z"}, {"origin", "app_ai"},
                                               {"files", files}, {"items", demoPermitItems(44, true)}}})}};
  Json older = {{"targetName", "绿源环保科技（演示）"},
                {"batches", Json::array({Json{{"id", 901}, {"createdAt", "2026-06-30T08:00:00"}, {"origin", "manual"},
                                              {"files", Json::array()}, {"items", demoPermitItems(6, false)}}})}};
  return Json{{"works", Json::array({Json{{"id", 501}, {"canEdit", true}, {"title", "排污许可年度自查"},
                                          {"fields", {{"permitReview", review}}}},
                                     Json{{"id", 502}, {"canEdit", false}, {"title", "许可证延续核查"},
                                          {"fields", {{"permitReview", older}}}},
                                     Json{{"id", 503}, {"canEdit", true}, {"title", "设施巡检"}, {"fields", Json::object()}}})},
              {"items", Json::array()}};
}

class WorkRoutes {
 public:
  explicit WorkRoutes(DevState &state) : m_state(state) {
    if (workbench().is_null()) {
      workbench() = demoWorkbench();
      addDemoRecords(workbench());
      addDemoBusiness(workbench());
      addRecordScreenDemo(workbench());
      addDemoRuntimeAssets(workbench());
      addDemoCases(workbench());
      addDemoProjects(workbench());
      addDemoBusinessPage(workbench());
    }
  }

  ServerReply handle(const ServerRequest &request) {
    if (m_state.phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效，请重新登录"), 401, 401);
    if (request.method == "GET") return read(request.queryValue(QStringLiteral("action")), request);
    if (request.method != "POST") return DevService::error(QStringLiteral("不支持的请求方式"), 405, 405);
    const Json body = DevService::bodyJson(request);
    if (!body.is_object()) return DevService::error(QStringLiteral("请求内容无效"), 400, 400);
    if (text(body, "requestId").isEmpty()) return DevService::error(QStringLiteral("缺少请求编号"), 400, 400);
    return write(text(body, "action"), body);
  }

 private:
  Json &workbench() { return m_state.document(QStringLiteral("enterprise_workbench")); }

  Json *findRow(const char *list, const QString &id) {
    for (Json &row : workbench()[list]) {
      if (text(row, "id") == id) return &row;
    }
    return nullptr;
  }

  ServerReply read(const QString &action, const ServerRequest &request) {
    const Json query{{"domain", request.queryValue(QStringLiteral("domain")).toStdString()},
                     {"jobId", request.queryValue(QStringLiteral("jobId")).toStdString()}};
    if (auto answer = answerBusinessPage(m_state, action, query)) return *answer;
    if (action == u"workbench") return DevService::ok(workbench());
    if (action == u"special_works") return DevService::ok(demoSpecialWorks());
    if (action == u"employee_today") {
      return DevService::ok(Json{{"date", QDate::currentDate().toString(Qt::ISODate).toStdString()},
                                 {"tasks", workbench()["routineTasks"]},
                                 {"cases", workbench()["myTasks"]}});
    }
    if (action == u"case") {
      const Json *row = findRow("cases", request.queryValue(QStringLiteral("caseId")));
      if (row == nullptr) return DevService::error(QStringLiteral("事项不存在或已删除"), 404, 404);
      return DevService::ok(*row);
    }
    if (action == u"routine_task") {
      const Json *row = findRow("routineTasks", request.queryValue(QStringLiteral("routineTaskId")));
      if (row == nullptr) return DevService::error(QStringLiteral("任务不存在"), 404, 404);
      return DevService::ok(Json{{"task", *row}});
    }
    if (action == u"record") {
      if (auto answer = answerRecordScreen(m_state, action, Json{{"id", request.queryValue(QStringLiteral("id")).toStdString()}})) return *answer;
    }
    if (auto answer = answerFacilityMatrix(action, request.queryValue(QStringLiteral("startDate")),
                                           request.queryValue(QStringLiteral("endDate")),
                                           request.queryValue(QStringLiteral("limit")),
                                           request.queryValue(QStringLiteral("offset")))) {
      return *answer;
    }
    if (auto answer = answerPeriodRecords(m_state, action, Json::object())) return *answer;
    if (action == u"smart_jobs" || action == u"smart_job") {
      const Json query{{"domain", request.queryValue(QStringLiteral("domain")).toStdString()},
                       {"jobId", request.queryValue(QStringLiteral("jobId")).toStdString()}};
      if (auto answer = answerProjects(m_state, action, query, workbench())) return *answer;
    }
    if (action == u"resource_visibility" || action == u"resource_request") {
      const Json query{{"resourceKind", request.queryValue(QStringLiteral("resourceKind")).toStdString()},
                       {"resourceId", request.queryValue(QStringLiteral("resourceId")).toStdString()},
                       {"requestCaseId", request.queryValue(QStringLiteral("requestCaseId")).toStdString()}};
      if (auto answer = answerCases(action, query, workbench())) return *answer;
    }
    return DevService::error(QStringLiteral("开发服务暂不支持该操作"), 400, 400);
  }

  ServerReply write(const QString &action, const Json &body) {
    if (action == u"read_record") {
      Json *row = findRow("recentRecords", text(body, "id"));
      if (row == nullptr) return DevService::error(QStringLiteral("记录不存在"), 404, 404);
      (*row)["unread"] = false;
      workbench()["personalUnreadRecordCount"] = 0;
      return DevService::ok(Json{{"unread", false},
                                 {"readRevision", (*row).value("revision", 1)},
                                 {"unreadRecordCount", 0},
                                 {"personalUnreadRecordCount", 0}});
    }
    if (auto answer = answerRecordScreen(m_state, action, body)) return *answer;
    if (auto answer = answerCases(action, body, workbench())) return *answer;
    if (auto answer = answerPeriodRecords(m_state, action, body)) return *answer;
    if (auto answer = answerBusinessEntry(m_state, action, body, workbench())) return *answer;
    if (auto answer = answerProjects(m_state, action, body, workbench())) return *answer;
    if (auto answer = answerBusinessPage(m_state, action, body)) return *answer;
    return DevService::error(QStringLiteral("开发服务暂不支持该操作"), 400, 400);
  }

  DevState &m_state;
};

}  // namespace

// Recording transcription on the AI host: a started transcription is "pending", each refresh moves
// it on ("running", then "completed" with a text); a file id ending in 3 fails at the first refresh
// (a retry starts it again).
struct RecordingTranscriptions {
  QHash<qint64, int> refreshes;

  ServerReply handle(const ServerRequest &request) {
    Json fields = Json::object();
    if (request.method == "POST") {
      fields = DevService::bodyJson(request);
    } else {
      for (const auto &[key, value] : QUrlQuery(QString::fromUtf8(request.query)).queryItems(QUrl::FullyDecoded))
        fields[key.toStdString()] = value.toStdString();
    }
    qint64 fileId = 0;
    if (fields.is_object() && fields.contains("fileId")) {
      const Json &id = fields["fileId"];
      if (id.is_number_integer()) fileId = id.get<qint64>();
      else if (id.is_string()) fileId = QString::fromStdString(id.get<std::string>()).toLongLong();
    }
    if (fileId < 1) return DevService::json(400, Json{{"error", "fileId 无效"}});
    int step = 0;
    if (request.method == "POST") refreshes[fileId] = 0;
    else step = ++refreshes[fileId];
    Json reply{{"file_id", fileId}, {"state", "pending"}, {"text", ""}};
    if (fileId % 10 == 3 && step >= 1) reply["state"] = "failed";
    else if (step == 1) reply["state"] = "running";
    else if (step >= 2) {
      reply["state"] = "completed";
      reply["text"] = "现场录音转写：排口周边无明显异味，设备运行正常。";
    }
    return DevService::json(200, reply);
  }
};

void registerWorkRoutes(DevService &service) {
  auto routes = std::make_shared<WorkRoutes>(service.state());
  service.on("*", kPath, [routes](const ServerRequest &request) { return routes->handle(request); });
  auto recordings = std::make_shared<RecordingTranscriptions>();
  service.on("*", QStringLiteral("/ai/enterprise-recordings/transcribe"),
             [recordings](const ServerRequest &request) { return recordings->handle(request); });
}

}  // namespace veltro::dev

// Development service routes: the chat's attachment workflows on "ai_chat_workflows.php" and the
// workflow cards of the demo session. The demo spreadsheet card's first start answers
// START_OUTCOME_UNKNOWN although the start was taken, so the client confirms it from the status;
// every status read then moves the job on: queued, running, completed with a chart and an xlsx.
// A card of another identity context or conversation answers 403, an unknown one 404.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QUrlQuery>
#include <variant>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

const QString kApi = QStringLiteral("/service_app_3/api/");
const QString kDemoSession = QStringLiteral("sess_demo");
const QString kSheet = QStringLiteral("wf_demo_sheet");
const QString kEia = QStringLiteral("wf_demo_eia");

std::string str(const QString &text) { return text.toStdString(); }
QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

Json demoChart() {
  return {{"version", "veltro.chart.v1"},
          {"template_id", "time_trend"},
          {"title", "COD 日均浓度"},
          {"source", {{"label", "监测数据表"}, {"type", "file"}, {"id", "demo-sheet"}}},
          {"generated_at", str(now())},
          {"binding", {{"workspace_id", "demo"}, {"message_id", "m_demo_wa"}}},
          {"series", Json::array({{{"id", "cod"}, {"name", "COD"}, {"unit", "mg/L"},
                                   {"points", Json::array({{{"x", 1}, {"y", 32.5}}, {{"x", 2}, {"y", 35.1}},
                                                           {{"x", 3}, {"y", 41.8}}, {{"x", 4}, {"y", 38.2}}})}}})}};
}

// The cards of the demo session as the service lists them.
Json demoCards(const QString &context) {
  const std::string ctx = str(context);
  const std::string session = str(kDemoSession);
  const std::string at = str(QDateTime::currentDateTimeUtc().addSecs(-600).toString(Qt::ISODate));
  return Json::array(
      {{{"workflow_id", str(kSheet)}, {"type", "spreadsheet"}, {"status", "ready"}, {"context_id", ctx},
        {"chat_session_id", session}, {"prompt", "分析这份监测数据表"}, {"created_at", at}, {"updated_at", at},
        {"files", Json::array({{{"file_id", 880010}, {"name", "2026年第三季度监测数据.xlsx"}}})}},
       {{"workflow_id", "doc-1"}, {"type", "document"}, {"status", "completed"}, {"context_id", ctx},
        {"chat_session_id", session}, {"artifact_version", 3}, {"created_at", at}, {"updated_at", at},
        {"artifacts", Json::array({{{"name", "月度排放分析报告.pdf"}, {"artifact_id", "art-1"},
                                    {"content_type", "application/pdf"}, {"size", 44}}})}},
       {{"workflow_id", "ppt-1"}, {"type", "presentation"}, {"status", "ready"}, {"context_id", ctx},
        {"chat_session_id", session}, {"artifact_version", 1}, {"confirmation_token", "confirm-ppt-1"},
        {"outline", {{"slides", Json::array({{{"title", "概况"}}, {{"title", "排放趋势"}}, {{"title", "整改计划"}}})}}},
        {"created_at", at}, {"updated_at", at}},
       {{"workflow_id", str(kEia)}, {"type", "eia_review"}, {"status", "quota_required"}, {"context_id", ctx},
        {"chat_session_id", session}, {"created_at", at}, {"updated_at", at},
        {"files", Json::array({{{"file_id", 880011}, {"name", "建设项目环境影响报告表.pdf"}}})}}});
}

// The service's own record of the context's attachment workflows.
Json &recordsOf(DevService &service, const QString &context) {
  Json &all = service.state().document(QStringLiteral("chat_workflows"));
  if (!all.is_object()) all = Json::object();
  Json &mine = all[str(context)];
  if (!mine.is_object()) {
    mine = Json::object();
    for (const Json &card : demoCards(context)) {
      if (card["type"] == "spreadsheet" || card["type"] == "eia_review") mine[card["workflow_id"].get<std::string>()] = card;
    }
  }
  return mine;
}

QString contextOf(const ServerRequest &request) {
  return QString::fromUtf8(request.header("X-VEltro-Identity-Context")).trimmed();
}

// The record of a request's workflow, or the refusal to answer.
std::variant<Json *, ServerReply> recordFor(DevService &service, const ServerRequest &request, const QString &id,
                                            const QString &session) {
  if (service.state().phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效"), 401, 401);
  Json &records = recordsOf(service, contextOf(request));
  if (!records.contains(str(id))) return DevService::error(QStringLiteral("任务不存在"), 404, 404);
  Json &row = records[str(id)];
  if (QString::fromStdString(row.value("chat_session_id", std::string())) != session) {
    return DevService::error(QStringLiteral("任务不属于当前对话"), 403, 403);
  }
  return &row;
}

// One status read moves a started job one step on.
void advance(Json &row) {
  if (!row.value("started", false)) return;
  const std::string status = row.value("status", std::string());
  row["updated_at"] = str(now());
  if (status == "queued") {
    row["status"] = "running";
    row["progress"] = 45;
    row["status_text"] = "正在分析数据趋势";
  } else if (status == "running") {
    row["status"] = "completed";
    row["progress"] = 100;
    row["status_text"] = "分析完成";
    row["result_summary"] = "## 分析结论\n\n第三季度 COD 日均浓度在 32.5–41.8 mg/L 之间，第 3 周最高，未超过 50 mg/L 的限值。";
    row["charts"] = Json::array({demoChart()});
    row["artifacts"] = Json::array({{{"name", "监测数据分析结果.xlsx"}, {"artifact_id", "xlsx-1"},
                                     {"content_type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                                     {"size", 4096}}});
  }
}

}  // namespace

nlohmann::ordered_json demoChatWorkflowMessages(const QString &context, const QString &at) {
  return Json::array({{{"id", "m_demo_wq"}, {"role", "user"}, {"content", "请处理这几份附件"}, {"turn_id", "t_demo_w"},
                       {"branch_id", "main"}, {"created_at", str(at)}},
                      {{"id", "m_demo_wa"}, {"role", "assistant"}, {"content", "已为附件准备好以下任务："},
                       {"turn_id", "t_demo_w"}, {"branch_id", "main"}, {"created_at", str(at)},
                       {"workflows", demoCards(context)}}});
}

void registerChatWorkflowRoutes(DevService &service) {
  DevService *svc = &service;
  const QString path = kApi + QStringLiteral("ai_chat_workflows.php");
  service.on("GET", path, [svc](const ServerRequest &request) -> ServerReply {
    const QUrlQuery query = request.queryItems();
    if (query.queryItemValue(QStringLiteral("action")) != u"status") return DevService::ok({{"workflows", Json::array()}});
    auto found = recordFor(*svc, request, query.queryItemValue(QStringLiteral("workflow_id")),
                           query.queryItemValue(QStringLiteral("chat_session_id")));
    if (auto *reply = std::get_if<ServerReply>(&found)) return *reply;
    Json &row = *std::get<Json *>(found);
    if (query.queryItemValue(QStringLiteral("refresh")) == u"1") advance(row);
    return DevService::ok({{"workflow", row}});
  });
  service.on("POST", path, [svc](const ServerRequest &request) -> ServerReply {
    const Json body = DevService::bodyJson(request);
    if (!body.is_object()) return DevService::error(QStringLiteral("请求格式错误"), 400, 400);
    const QString action = QString::fromStdString(body.value("action", std::string()));
    auto found = recordFor(*svc, request, QString::fromStdString(body.value("workflow_id", std::string())),
                           QString::fromStdString(body.value("chat_session_id", std::string())));
    if (auto *reply = std::get_if<ServerReply>(&found)) return *reply;
    Json &row = *std::get<Json *>(found);
    if (action == u"start_spreadsheet") {
      row["mode"] = body.value("mode", std::string());
      row["requirement"] = body.value("requirement", std::string());
      row["status"] = "queued";
      row["progress"] = 0;
      row["status_text"] = "任务已提交";
      row["started"] = true;
      const bool first = !row.value("start_answered", false);
      row["start_answered"] = true;
      // The first start is taken but its answer is lost, as when the connection breaks.
      if (first) return DevService::error(QStringLiteral("START_OUTCOME_UNKNOWN"), 503, 503);
      return DevService::ok({{"workflow", row}});
    }
    if (action == u"cancel") {
      row["status"] = "cancelled";
      return DevService::ok({{"workflow", row}});
    }
    return DevService::error(QStringLiteral("暂不支持该操作"), 400, 400);
  });
}

}  // namespace veltro::dev

// Development service: the EIA review actions of "ai_chat_workflows.php" ("eia_bootstrap",
// "eia_projects", "eia_upload"; "eia_result_entry" is the chat workflow routes'), and the report
// page "eia_review/result_view.php". Every context starts with a completed project, a failed one
// and one whose detail is technical; an upload with credits is refused ("智审额度不足", 403), an
// upload with the review code "VELTRO-2026" creates a project that is queued, then running with
// "45.5 %", then completed about 30 s after it was sent.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QUrlQuery>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

std::string str(const QString &text) { return text.toStdString(); }

QString contextOf(const ServerRequest &request) {
  const QString header = QString::fromUtf8(request.header("X-VEltro-Identity-Context")).trimmed();
  return header.isEmpty() ? QStringLiteral("personal") : header;
}

std::string stamp(qint64 msSinceEpoch) {
  return str(QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(Qt::ISODate));
}

Json &projectsOf(DevService &service, const QString &context) {
  Json &all = service.state().document(QStringLiteral("eia_review_projects"));
  if (!all.is_object()) all = Json::object();
  Json &mine = all[str(context)];
  if (!mine.is_array()) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    mine = Json::array(
        {{{"project_id", "eia-demo-1"}, {"project_name", "城东污水处理厂扩建项目环境影响报告书"}, {"status", "completed"},
          {"status_detail", "审核完成，共发现 12 处问题"}, {"upload_timestamp", stamp(now - 86'400'000)},
          {"finish_timestamp", stamp(now - 84'000'000)}},
         {{"project_id", "eia-demo-2"}, {"project_name", "化工园区热电联产项目环评报告表"}, {"status", "failed"},
          {"status_detail", "文件无法解析，请上传清晰的 PDF"}, {"upload_timestamp", stamp(now - 7'200'000)}},
         {{"project_id", "eia-demo-3"}, {"project_name", "新材料产业园规划环评"}, {"status", "running"},
          {"status_detail", "review_engine phase=2 dry_run"}, {"upload_timestamp", stamp(now - 600'000)}}});
  }
  return mine;
}

// An uploaded project moves on with the time since it was sent.
void advance(Json &project) {
  const qint64 sent = project.value("sent_ms", qint64(0));
  if (sent == 0) return;
  const qint64 age = QDateTime::currentMSecsSinceEpoch() - sent;
  if (age < 10'000) {
    project["status"] = "queued";
    project["status_detail"] = "排队等待审核";
  } else if (age < 30'000) {
    project["status"] = "running";
    project["status_detail"] = "已审核 45.5 %";
  } else {
    project["status"] = "completed";
    project["status_detail"] = "审核完成，共发现 8 处问题";
    if (!project.contains("finish_timestamp")) project["finish_timestamp"] = stamp(sent + 30'000);
  }
}

Json listed(Json &projects) {
  Json out = Json::array();
  for (Json &project : projects) {
    advance(project);
    Json shown = project;
    shown.erase("sent_ms");
    out.push_back(shown);
  }
  return out;
}

}  // namespace

std::optional<ServerReply> answerEiaReviewAction(DevService &service, const ServerRequest &request, const QString &action) {
  if (action != u"eia_projects" && action != u"eia_bootstrap") return std::nullopt;
  Json &projects = projectsOf(service, contextOf(request));
  Json data = {{"projects", listed(projects)}};
  if (action == u"eia_bootstrap") data["entitlement"] = {{"credits", 0}};
  return DevService::ok(data);
}

std::optional<ServerReply> answerEiaReviewUpload(DevService &service, const ServerRequest &request) {
  const QHash<QString, QString> fields = multipartTextFields(request);
  if (fields.value(QStringLiteral("action")) != u"eia_upload") return std::nullopt;
  if (fields.value(QStringLiteral("validation_type")) != u"code") {
    return DevService::error(QStringLiteral("智审额度不足，请充值或使用审核码"), 403, 403);
  }
  if (fields.value(QStringLiteral("experience_code")).trimmed() != u"VELTRO-2026") {
    return DevService::error(QStringLiteral("审核码无效或已使用"), 400, 400);
  }
  Json &projects = projectsOf(service, contextOf(request));
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const std::string id = "eia-" + std::to_string(now);
  QString name = fields.value(QStringLiteral("original_filename_utf8")).trimmed();
  if (name.isEmpty()) name = QStringLiteral("环评文件");
  projects.insert(projects.begin(), Json{{"project_id", id}, {"project_name", str(name)}, {"status", "queued"},
                                         {"status_detail", "排队等待审核"}, {"upload_timestamp", stamp(now)},
                                         {"sent_ms", now}});
  return DevService::ok({{"project_id", id}});
}

void registerEiaReviewRoutes(DevService &service) {
  service.on("GET", QStringLiteral("/service_app_3/api/eia_review/result_view.php"), [](const ServerRequest &request) {
    const QString ticket = request.queryItems().queryItemValue(QStringLiteral("ticket")).trimmed();
    if (ticket.isEmpty()) return DevService::error(QStringLiteral("报告链接已失效"), 403, 403);
    return ServerReply::text(200, QByteArrayLiteral(
        "<!doctype html><html lang=\"zh\"><meta charset=\"utf-8\"><title>环评审核报告</title>"
        "<body style=\"font-family:sans-serif;margin:24px\"><h1>环评审核报告</h1>"
        "<p>项目：城东污水处理厂扩建项目环境影响报告书</p><h2>主要问题</h2><ol>"
        "<li>大气环境影响预测未说明气象数据来源。</li><li>地下水监测点位布设不足。</li>"
        "<li>固体废物暂存场所未明确防渗要求。</li></ol></body></html>"),
                             "text/html; charset=utf-8");
  });
}

}  // namespace veltro::dev

// Development service routes: the knowledge-base answer actions of the chat.
//
// Answered: "secondary_kb_candidate_submit.php" (an experience or correction candidate: recorded and
// "等待确认"; an answer that contains "拒绝" is refused with 403 and a message, so the refusal can be
// tried) and "ai_result_archive_candidates.php" (the key-result archive, which refuses this demo
// account with 403 and a message: the saved candidate still counts, only the log notes it).

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QUuid>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

const QString kApi = QStringLiteral("/service_app_3/api/");

}  // namespace

void registerChatCandidateRoutes(DevService &service) {
  DevService *svc = &service;
  service.on("POST", kApi + QStringLiteral("secondary_kb_candidate_submit.php"), [svc](const ServerRequest &r) {
    if (svc->state().phoneOf(r).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效"), 401, 401);
    const Json body = DevService::bodyJson(r);
    if (!body.is_object()) return DevService::error(QStringLiteral("请求格式错误"), 400, 400);
    const QString answer = QString::fromStdString(body.value("answer", std::string()));
    if (answer.trimmed().isEmpty()) return DevService::error(QStringLiteral("缺少候选答案"), 400, 400);
    if (answer.contains(QStringLiteral("拒绝"))) {
      return DevService::error(QStringLiteral("当前身份暂不能提交经验候选，请联系单位管理员"), 403, 403);
    }
    Json &candidates = svc->state().document(QStringLiteral("kb_candidates"));
    if (!candidates.is_array()) candidates = Json::array();
    const std::string id = ("cand_" + QUuid::createUuid().toString(QUuid::Id128).left(10)).toStdString();
    Json row = body;
    row["id"] = id;
    row["received_at"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    candidates.push_back(row);
    return DevService::ok({{"candidate_id", id}, {"status", "pending"}, {"message", "等待确认"}});
  });
  service.on("POST", kApi + QStringLiteral("ai_result_archive_candidates.php"), [svc](const ServerRequest &r) {
    if (svc->state().phoneOf(r).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效"), 401, 401);
    return DevService::error(QStringLiteral("AI 关键成果候选需要管理员开通"), 403, 403);
  });
}

}  // namespace veltro::dev

// Development service routes: the upload history over the files of the file routes, with
// server-side processing that moves on by itself, and the feedback endpoint.
//
// Answered: "get_upload_history.php" (the last 50 files of the identity context as history rows)
// and "handle_feedback.php" ("retry_processing", "delete_file", "manual_rename", "restore_name").
// A file whose upload just completed is "processing" for about 6 s and then "completed"; one whose
// name contains "失败" fails its processing, so the retry can be tried. Registered after the file
// routes, whose "files" document it reads.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <algorithm>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

// Used by advance to end the processing and by rowOf to scale the percentage, so the two stay in
// step.
constexpr qint64 kProcessingMs = 6000;

std::string str(const QString &text) { return text.toStdString(); }
// Missing or non-string values become an empty string, which the callers then treat as not given.
QString qstr(const Json &value) { return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString(); }

// Keeps no files of its own: both handlers work directly on the state's "files" document, so a
// rename or a deletion shows in the next history answer.
class UploadHistoryRoutes {
 public:
  explicit UploadHistoryRoutes(DevState &state) : m_state(state) {}

  void registerOn(DevService &service) {
    const QString api = QStringLiteral("/service_app_3/api/");
    service.on("GET", api + QStringLiteral("get_upload_history.php"), [this](const ServerRequest &r) { return history(r); });
    service.on("POST", api + QStringLiteral("handle_feedback.php"), [this](const ServerRequest &r) { return feedback(r); });
  }

 private:
  // Returns a pointer into the live document, so the callers' changes take effect in place. An
  // unknown context gets an empty space on first use; an empty context or a "files" document that
  // is not an object gives nullptr.
  Json *space(const QString &context) {
    Json &files = m_state.document(QStringLiteral("files"));
    if (!files.is_object() || context.isEmpty()) return nullptr;
    Json &scope = files[str(context)];
    if (!scope.is_object()) scope = Json{{"nextId", 1}, {"files", Json::array()}, {"folders", Json::array()}};
    return &scope;
  }

  // Moves processing on: done after kProcessingMs, or failed for names with "失败".
  static void advance(Json &file) {
    // There is no timer: the status changes only when the history is read. A file without a status
    // counts as done.
    if (file.value("processingStatus", std::string()) != "processing") return;
    const qint64 started = file.value("processingStartedMs", qint64(0));
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - started;
    if (elapsed < kProcessingMs) return;
    // The "retried" mark, which feedback sets, lets the second attempt succeed although the name
    // is unchanged.
    if (qstr(file["name"]).contains(QStringLiteral("失败")) && !file.value("retried", false)) {
      file["processingStatus"] = "failed";
      file["processingError"] = "示例：文档内容无法识别，请检查后重新处理";
    } else {
      file["processingStatus"] = "ready";
    }
  }

  static Json rowOf(const Json &file) {
    const std::string processing = file.value("processingStatus", std::string("ready"));
    const bool deleted = file.value("trashed", false);
    // The stored "ready" is reported as "completed", and a trashed file is "deleted" whatever its
    // processing state.
    std::string status = processing == "ready" ? "completed" : processing;
    if (deleted) status = "deleted";
    int percent = status == "completed" ? 100 : 0;
    if (status == "processing") {
      const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - file.value("processingStartedMs", qint64(0));
      // After 3000 ms this gives 50. The cap at 99 keeps 100 for completed files, and the floor of
      // 0 covers a clock that was set back.
      percent = int(std::clamp<qint64>(elapsed * 100 / kProcessingMs, 0, 99));
    }
    return Json{{"id", file.value("id", qint64(0))},
                {"original_name", file.value("originalName", file.value("name", std::string()))},
                {"new_name", file.value("name", std::string())},
                {"display_name", file.value("name", std::string())},
                {"category_path", file.value("category", std::string("智能分类"))},
                {"storage_folder", "cloud"},
                {"summary", ""},
                {"status", status},
                {"queue_msg", status == "processing" ? "正在处理" : ""},
                {"progress_stage", status == "processing" ? "parse" : ""},
                {"progress_percent", percent},
                {"error", file.value("processingError", std::string())},
                {"created_at", file.value("createdAt", std::string())},
                {"is_deleted", deleted ? 1 : 0},
                {"can_delete", !deleted},
                {"documentValidity", file.value("documentValidity", Json::object())}};
  }

  ServerReply history(const ServerRequest &request) {
    if (m_state.phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效，请重新登录"), 401, 401);
    Json *scope = space(QString::fromUtf8(request.header("X-VEltro-Identity-Context")).trimmed());
    if (scope == nullptr) return DevService::error(QStringLiteral("缺少身份上下文"), 400);
    Json rows = Json::array();
    Json &files = (*scope)["files"];
    // Walks from the end of the list, so the files appended last come first. Each file is advanced
    // before its row is built, so that the row shows the current status; files beyond the 50 are
    // not touched.
    for (auto it = files.rbegin(); it != files.rend() && rows.size() < 50u; ++it) {
      advance(*it);
      rows.push_back(rowOf(*it));
    }
    return DevService::ok(rows);
  }

  // Changes one file of the context named in the body, not in the header as history does.
  ServerReply feedback(const ServerRequest &request) {
    if (m_state.phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效，请重新登录"), 401, 401);
    // Parsing without exceptions turns malformed JSON into a discarded value, which the object
    // test below answers with 400.
    const Json body = Json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
    if (!body.is_object()) return DevService::error(QStringLiteral("请求格式无效"), 400);
    Json *scope = space(qstr(body.value("contextId", Json())).trimmed());
    if (scope == nullptr) return DevService::error(QStringLiteral("缺少身份上下文"), 400);
    const Json idValue = body.value("file_id", Json());
    // The id may be a number or a string of digits: 12 and "12" find the same file.
    const qint64 id = idValue.is_number_integer() ? idValue.get<qint64>() : qstr(idValue).toLongLong();
    Json *file = nullptr;
    for (Json &item : (*scope)["files"]) {
      if (item.value("id", qint64(0)) == id) file = &item;
    }
    if (file == nullptr) return DevService::error(QStringLiteral("文件不存在"), 404);
    const std::string action = body.value("action", std::string());
    if (action == "retry_processing") {
      (*file)["processingStatus"] = "processing";
      (*file)["processingStartedMs"] = QDateTime::currentMSecsSinceEpoch();
      (*file)["processingError"] = "";
      (*file)["retried"] = true;
    } else if (action == "delete_file") {
      (*file)["trashed"] = true;
    } else if (action == "manual_rename") {
      const QString name = qstr(body.value("new_name", Json())).trimmed();
      if (name.isEmpty()) return DevService::error(QStringLiteral("文件名不能为空"), 400);
      // Stored at the first rename only: after renaming a to b and b to c, restoring gives a.
      if (!file->contains("originalName")) (*file)["originalName"] = (*file)["name"];
      (*file)["name"] = str(name);
    } else if (action == "restore_name") {
      // A file that was never renamed is left alone and still answers ok.
      if (file->contains("originalName")) (*file)["name"] = (*file)["originalName"];
    } else {
      return DevService::error(QStringLiteral("不支持的操作"), 400);
    }
    // The reply carries no file data; the changed row appears with the next history request.
    return DevService::ok(Json::object());
  }

  DevState &m_state;
};

}  // namespace

void registerUploadHistoryRoutes(DevService &service) {
  auto *routes = new UploadHistoryRoutes(service.state());
  // The registered handlers hold a bare pointer to this object, so it has to live as long as the
  // service and is deleted when the service is destroyed.
  QObject::connect(&service, &QObject::destroyed, [routes]() { delete routes; });
  routes->registerOn(service);
}

}  // namespace veltro::dev

// Development service routes: the cloud drive's file spaces and uploads.
//
// Answered: "file_spaces.php" (GET "files" and "folders" of the cloud space, "archive_search"; the
// archive's own actions are answered by archive_routes.cpp;
// POST "create_folder", "rename_file", "rename_folder", "move_file", "copy_file", "delete_file",
// "restore_file", "delete_folder", "restore_folder"), "get_file_detail.php", "public_file_access.php"
// (made-up bytes of the file's size, with ETag, Content-Disposition and byte ranges),
// "get_upload_history.php" and "upload_file.php" (whole-file multipart uploads and the four steps of
// the resumable upload). Files are kept per identity context in the document "files":
// {contextId: {nextId, files: [...], folders: [...]}}; only names and sizes are kept, not contents,
// except for the demo documents every context starts with (demo_documents.h), whose real bytes are
// served so that each previewer has something to show.
// Files carry their storage space ("cloud", or "environmental_archive" for files the intelligent
// upload page sends); the "files" read lists one space, answers "rootOnly", the conversation files
// folder by its system key ("conversation_files") and, with "includeFileSummary", the summary of the
// user's files. Every context starts with a few archive files of different validity and processing
// states, a folder with a subfolder, and the conversation files folder holding one file.
// Every call needs a signed-in session and the identity context.

#include "demo_documents.h"
#include "dev_service.h"
#include "routes.h"

#include "files/services/file_preview_service.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

const QString kApi = QStringLiteral("/service_app_3/api/");
constexpr qint64 kChunkSize = 1048576;

QString path(const char *fileName) { return kApi + QLatin1String(fileName); }
std::string str(const QString &text) { return text.toStdString(); }

QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

QList<std::pair<QString, QString>> formFields(const QByteArray &body) {
  QList<std::pair<QString, QString>> fields;
  QByteArray text = body;
  text.replace('+', ' ');
  for (const QByteArray &pair : text.split('&')) {
    if (pair.isEmpty()) continue;
    const qsizetype eq = pair.indexOf('=');
    const QByteArray key = eq < 0 ? pair : pair.left(eq);
    const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
    fields.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                   QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
  }
  return fields;
}

using Upload = DevService::MultipartUpload;

class FileRoutes {
 public:
  explicit FileRoutes(DevState &state) : m_state(state) {
    if (!files().is_object()) files() = Json::object();
  }

  void registerOn(DevService &service) {
    service.on("GET", path("file_spaces.php"), [this](const ServerRequest &r) { return guarded(r, &FileRoutes::read); });
    service.on("POST", path("file_spaces.php"), [this](const ServerRequest &r) { return guarded(r, &FileRoutes::write); });
    service.on("GET", path("get_file_detail.php"), [this](const ServerRequest &r) { return guarded(r, &FileRoutes::detail); });
    service.on("GET", path("get_upload_history.php"), [this](const ServerRequest &r) { return guarded(r, &FileRoutes::history); });
    service.on("POST", path("upload_file.php"), [this](const ServerRequest &r) { return guarded(r, &FileRoutes::upload); });
    service.on("GET", path("public_file_access.php"), [this](const ServerRequest &r) { return guarded(r, &FileRoutes::access); });
  }

 private:
  using Handler = ServerReply (FileRoutes::*)(const ServerRequest &, Json &space);

  Json &files() { return m_state.document(QStringLiteral("files")); }

  static const QList<DemoDocument> &demoContents() {
    static const QList<DemoDocument> documents = demoDocuments();
    return documents;
  }

  ServerReply guarded(const ServerRequest &request, Handler handler) {
    if (m_state.phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效，请重新登录"), 401, 401);
    const QString context = QString::fromUtf8(request.header("X-VEltro-Identity-Context")).trimmed();
    if (context.isEmpty()) return DevService::error(QStringLiteral("缺少身份上下文"), 400);
    Json &space = files()[str(context)];
    if (!space.is_object()) space = Json{{"nextId", 1}, {"files", Json::array()}, {"folders", Json::array()}};
    // Once per context, also when the chat's demo files made the space first.
    if (!space.value("demoDocuments", false)) {
      space["demoDocuments"] = true;
      for (const DemoDocument &demo : demoContents()) {
        addFile(space, demo.name, demo.bytes.size(), QStringLiteral("cloud"), 0);
        space["files"].back()["demo"] = true;
      }
      seedFileSpaces(space);
    }
    if (request.path == path("file_spaces.php")) {
      if (auto reply = answerArchiveFileSpaceAction(m_state, request, context, space)) return *reply;
    }
    return (this->*handler)(request, space);
  }

  // The folders and archive files a new context starts with (see the header).
  void seedFileSpaces(Json &space) {
    const qint64 reports = nextId(space);
    space["folders"].push_back(Json{{"id", reports}, {"name", "监测报告"}, {"parentId", nullptr}, {"trashed", false}});
    space["folders"].push_back(Json{{"id", nextId(space)}, {"name", "2026年"}, {"parentId", reports}, {"trashed", false}});
    const qint64 conversation = nextId(space);
    space["folders"].push_back(Json{{"id", conversation}, {"name", "对话文件"}, {"parentId", nullptr}, {"isSystem", true},
                                    {"systemKey", "conversation_files"}, {"trashed", false}});
    Json &chat = addFile(space, QStringLiteral("对话附件_监测数据.xlsx"), 18432, QStringLiteral("cloud"), conversation);
    chat["folderSystemKey"] = "conversation_files";
    chat["folderName"] = "对话文件";
    chat["originType"] = "chat_upload";
    chat["conversationSessionId"] = "demo-session";
    struct Seed {
      const char *name;
      qint64 size;
      const char *status;
      const char *validity;
      const char *expiresAt;
    };
    for (const Seed &seed : {Seed{"排污许可证（副本）.pdf", 204800, "ready", "effective", nullptr},
                             Seed{"危险废物管理台账2025.xlsx", 51200, "ready", "expired", "2025-12-31"},
                             Seed{"建设项目环评批复.pdf", 309760, "processing", "long_term", nullptr},
                             Seed{"自行监测方案.docx", 40960, "failed", "unknown", nullptr}}) {
      Json &file = addFile(space, QString::fromUtf8(seed.name), seed.size, QStringLiteral("智能分类"), 0,
                           QStringLiteral("environmental_archive"));
      file["processingStatus"] = seed.status;
      file["markdownStatus"] = seed.status;
      file["readyForAi"] = QByteArrayView(seed.status) == "ready";
      file["validityStatus"] = seed.validity;
      file["documentValidity"] = Json{{"validityStatus", seed.validity}, {"source", "ai"}};
      if (seed.expiresAt) {
        file["expiresAt"] = seed.expiresAt;
        file["documentValidity"]["expiresAt"] = seed.expiresAt;
      }
    }
  }

  static Json *findById(Json &list, qint64 id) {
    for (Json &item : list) {
      if (item.value("id", qint64(0)) == id) return &item;
    }
    return nullptr;
  }

  static qint64 idOf(const Json &body, const char *key) {
    const auto it = body.find(key);
    if (it == body.end()) return 0;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_string()) return QString::fromStdString(it->get<std::string>()).toLongLong();
    return 0;
  }

  ServerReply read(const ServerRequest &request, Json &space) {
    const QString action = request.queryValue(QStringLiteral("action"));
    const bool trashed = request.queryValue(QStringLiteral("trashed")) == u"1";
    if (action == u"folders") {
      Json folders = Json::array();
      for (const Json &folder : space["folders"]) {
        if (folder.value("trashed", false) == trashed) folders.push_back(folder);
      }
      return DevService::ok(Json{{"folders", folders}});
    }
    if (action == u"archive_search") return archiveSearch(request, space);
    if (action != u"files") return DevService::error(QStringLiteral("不支持的操作"), 400);
    const QString keyword = request.queryValue(QStringLiteral("q")).trimmed();
    const qint64 folderId = request.queryValue(QStringLiteral("folderId")).toLongLong();
    const QString sessionId = request.queryValue(QStringLiteral("sessionId")).trimmed();
    const int limit = std::clamp(request.queryValue(QStringLiteral("limit")).toInt(), 1, 100);
    const qint64 offset = std::max<qint64>(0, request.queryValue(QStringLiteral("offset")).toLongLong());
    const QString wantedSpace = request.queryValue(QStringLiteral("space"));
    const bool archive = wantedSpace == u"environmental_archive";
    const bool rootOnly = request.queryValue(QStringLiteral("rootOnly")) == u"1";
    const QString systemKey = request.queryValue(QStringLiteral("systemKey"));
    Json matching = Json::array();
    qint64 totalFiles = 0;
    qint64 totalBytes = 0;
    for (const Json &file : space["files"]) {
      if (!file.value("trashed", false)) {
        ++totalFiles;
        totalBytes += file.value("size", qint64(0));
      }
      const bool inArchive = file.value("storage", "cloud") == "environmental_archive";
      if (!wantedSpace.isEmpty() && inArchive != archive) continue;
      if (file.value("trashed", false) != trashed) continue;
      if (!systemKey.isEmpty() && QString::fromStdString(file.value("folderSystemKey", "")) != systemKey) continue;
      if (rootOnly && file.value("folderId", qint64(0)) != 0) continue;
      if (folderId > 0 && file.value("folderId", qint64(0)) != folderId) continue;
      if (!sessionId.isEmpty() && QString::fromStdString(file.value("conversationSessionId", std::string())) != sessionId) continue;
      if (!keyword.isEmpty() && !QString::fromStdString(file.value("name", "")).contains(keyword, Qt::CaseInsensitive)) {
        continue;
      }
      matching.push_back(file);
    }
    Json page = Json::array();
    for (qint64 i = offset; i < qint64(matching.size()) && i < offset + limit; ++i) page.push_back(matching[i]);
    const bool more = offset + limit < qint64(matching.size());
    Json reply{{"files", page},
               {"total", matching.size()},
               {"hasMore", more},
               {"nextOffset", more ? Json(offset + limit) : Json(nullptr)}};
    if (request.queryValue(QStringLiteral("includeFileSummary")) == u"1") {
      reply["fileSummary"] = Json{{"contextId", str(QString::fromUtf8(request.header("X-VEltro-Identity-Context")).trimmed())},
                                  {"scope", "my_files"},
                                  {"complete", true},
                                  {"includesTrashed", false},
                                  {"totalFiles", totalFiles},
                                  {"totalBytes", totalBytes}};
    }
    return DevService::ok(reply);
  }

  // The archive workspace search over the context's files, paged by a numeric cursor.
  static ServerReply archiveSearch(const ServerRequest &request, Json &space) {
    const QString keyword = request.queryValue(QStringLiteral("q")).trimmed();
    const int limit = std::clamp(request.queryValue(QStringLiteral("limit")).toInt(), 1, 100);
    const qint64 offset = std::max<qint64>(0, request.queryValue(QStringLiteral("cursor")).toLongLong());
    Json matching = Json::array();
    for (const Json &file : space["files"]) {
      if (file.value("trashed", false)) continue;
      const QString name = QString::fromStdString(file.value("name", ""));
      if (!keyword.isEmpty() && !name.contains(keyword, Qt::CaseInsensitive)) continue;
      matching.push_back(Json{{"fileId", file.value("id", qint64(0))},
                              {"displayName", str(name)},
                              {"size", file.value("size", qint64(0))},
                              {"processingStatus", "ready"},
                              {"matchedText", str(keyword)}});
    }
    Json items = Json::array();
    for (qint64 i = offset; i < qint64(matching.size()) && i < offset + limit; ++i) items.push_back(matching[i]);
    const bool more = offset + limit < qint64(matching.size());
    return DevService::ok(Json{{"items", items},
                               {"total", matching.size()},
                               {"hasMore", more},
                               {"nextCursor", more ? Json(std::to_string(offset + limit)) : Json(nullptr)}});
  }

  ServerReply write(const ServerRequest &request, Json &space) {
    const Json body = DevService::bodyJson(request);
    if (!body.is_object()) return DevService::error(QStringLiteral("请求格式无效"), 400);
    const std::string action = body.value("action", "");
    const QString name = QString::fromStdString(body.value("name", "")).trimmed();
    if (action == "create_folder") {
      if (name.isEmpty()) return DevService::error(QStringLiteral("文件夹名称不能为空"), 400);
      Json folder{{"id", nextId(space)}, {"name", str(name)}, {"parentId", idOf(body, "parentId")}, {"trashed", false}};
      space["folders"].push_back(folder);
      return DevService::ok(Json{{"folder", folder}});
    }
    const bool onFolder = action.ends_with("_folder");
    Json *item = findById(space[onFolder ? "folders" : "files"], idOf(body, onFolder ? "folderId" : "fileId"));
    if (item == nullptr) return DevService::error(onFolder ? QStringLiteral("文件夹不存在") : QStringLiteral("文件不存在"), 404);
    if (action == "rename_file" || action == "rename_folder") {
      if (name.isEmpty()) return DevService::error(QStringLiteral("名称不能为空"), 400);
      (*item)["name"] = str(name);
    } else if (action == "delete_file" || action == "delete_folder") {
      (*item)["trashed"] = true;
    } else if (action == "restore_file" || action == "restore_folder") {
      (*item)["trashed"] = false;
    } else if (action == "move_file") {
      (*item)["folderId"] = idOf(body, "folderId");
    } else if (action == "move_folder") {
      (*item)["parentId"] = idOf(body, "parentId");
    } else if (action == "copy_file") {
      Json copy = *item;
      copy["id"] = nextId(space);
      copy["folderId"] = idOf(body, "folderId");
      copy["createdAt"] = str(now());
      space["files"].push_back(copy);
      return DevService::ok(Json{{"file", copy}});
    } else {
      return DevService::error(QStringLiteral("不支持的操作"), 400);
    }
    return DevService::ok(Json{{onFolder ? "folder" : "file", *item}});
  }

  ServerReply detail(const ServerRequest &request, Json &space) {
    if (auto answer = answerBusinessFileDetail(request.queryValue(QStringLiteral("id")).toLongLong())) return *answer;
    Json *file = findById(space["files"], request.queryValue(QStringLiteral("id")).toLongLong());
    if (file == nullptr) return DevService::error(QStringLiteral("文件不存在"), 404);
    if (file->value("forbidden", false)) return DevService::error(QStringLiteral("当前工作区无权查看此文件"), 403, 403);
    return DevService::ok(*file);
  }

  // The file's bytes (made up from its id, as contents are not kept) with a strong tag, its name and
  // byte ranges, so that downloads can be paused and resumed.
  ServerReply access(const ServerRequest &request, Json &space) {
    const qint64 id = request.queryValue(QStringLiteral("id")).toLongLong();
    Json *file = findById(space["files"], id);
    if (file == nullptr) return DevService::error(QStringLiteral("文件不存在"), 404);
    if (file->value("forbidden", false)) return DevService::error(QStringLiteral("当前工作区无权查看此文件"), 403, 403);
    server::ServedFile served;
    const QString name = QString::fromStdString(file->value("name", std::string("download")));
    // Files with stored contents (the chat's demo picture and PDF) serve them; others are made up.
    if (const auto stored = file->find("content_base64"); stored != file->end() && stored->is_string()) {
      served.data = QByteArray::fromBase64(QByteArray::fromStdString(stored->get<std::string>()));
      served.contentType = files::FilePreviewService::mimeTypeForExtension(QFileInfo(name).suffix().toLower()).toUtf8();
    } else if (file->value("demo", false)) {
      for (const DemoDocument &demo : demoContents()) {
        if (demo.name == name) served.data = demo.bytes;
      }
      served.contentType = files::FilePreviewService::mimeTypeForExtension(QFileInfo(name).suffix().toLower()).toUtf8();
    }
    served.length = served.data.isEmpty() ? std::max<qint64>(1, file->value("size", qint64(0))) : served.data.size();
    const char seed = char('a' + id % 26);
    if (served.data.isEmpty()) served.generator = [seed](qint64 offset, qint64 maxBytes) {
      QByteArray bytes(maxBytes, Qt::Uninitialized);
      for (qint64 i = 0; i < maxBytes; ++i) bytes[i] = char(seed + (offset + i) % 7);
      return bytes;
    };
    served.etag = "\"" + QByteArray::number(id) + '-' + QByteArray::number(served.length) + '"';
    served.contentDisposition = "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(name);
    return ServerReply::download(request, served);
  }

  ServerReply history(const ServerRequest &, Json &space) {
    Json list = Json::array();
    const Json &all = space["files"];
    for (auto it = all.rbegin(); it != all.rend() && list.size() < 50u; ++it) list.push_back(*it);
    return DevService::ok(list);
  }

  static qint64 nextId(Json &space) {
    const qint64 id = space.value("nextId", qint64(1));
    space["nextId"] = id + 1;
    return id;
  }

  Json &addFile(Json &space, const QString &name, qint64 size, const QString &category, qint64 folderId,
                const QString &storage = QStringLiteral("cloud")) {
    // The processing and validity facts the file rows and the upload records read.
    Json file{{"id", nextId(space)},
              {"storage", str(storage.isEmpty() ? QStringLiteral("cloud") : storage)},
              {"name", str(name)},
              {"size", size},
              {"category", str(category)},
              {"folderId", folderId},
              {"status", "ready"},
              {"processingStatus", "ready"},
              {"readyForAi", true},
              {"trashed", false},
              {"createdAt", str(now())},
              {"updatedAt", str(now())},
              {"documentValidity", {{"validityStatus", "long_term"}, {"source", "none"}}}};
    space["files"].push_back(file);
    return space["files"].back();
  }

  ServerReply upload(const ServerRequest &request, Json &space) {
    if (request.header("content-type").startsWith("multipart/form-data")) {
      const Upload form = DevService::readMultipart(request);
      const QString action = form.fields.value(QStringLiteral("action"));
      if (action == u"upload_session_chunk") return chunk(form);
      if (form.fileSize < 1) return DevService::error(QStringLiteral("文件内容为空"), 400);
      const QString name = form.fields.value(QStringLiteral("original_filename_utf8")).trimmed();
      const Json &stored = addFile(space, name.isEmpty() ? QStringLiteral("未命名文件") : name, form.fileSize,
                                   form.fields.value(QStringLiteral("category")),
                                   form.fields.value(QStringLiteral("cloud_folder_id")).toLongLong(),
                                   form.fields.value(QStringLiteral("storage_space")));
      // The new file also as "newFile", as the whole-file upload answers it; a file named "noid-..."
      // comes back there without its id, as an answer that lost it would.
      Json answer = stored;
      answer["newFile"] = stored;
      if (name.startsWith(u"noid-")) answer["newFile"].erase("id");
      return DevService::ok(answer);
    }
    QHash<QString, QString> fields;
    for (const auto &[key, value] : formFields(request.body)) fields.insert(key, value);
    const QString action = fields.value(QStringLiteral("action"));
    if (action == u"upload_session_start") return startSession(fields);
    const QString id = fields.value(QStringLiteral("upload_session_id"));
    if (!m_sessions.contains(id)) return DevService::error(QStringLiteral("上传会话不存在"), 404);
    if (action == u"upload_session_cancel") {
      m_sessions.remove(id);
      return DevService::ok(Json::object());
    }
    if (action != u"upload_session_complete") return DevService::error(QStringLiteral("不支持的操作"), 400);
    const Session session = m_sessions.value(id);
    if (session.received.size() < session.chunkCount()) return DevService::error(QStringLiteral("仍有分片未上传"), 409);
    m_sessions.remove(id);
    addFile(space, session.name, session.size, session.category, session.folderId, session.storage);
    return DevService::ok(completedUpload(space["files"].back()));
  }

  // A finished resumable upload: the new file goes through server-side processing first, which the
  // upload history routes move on (upload_history_routes.cpp).
  static Json completedUpload(Json &stored) {
    stored["processingStatus"] = "processing";
    stored["processingStartedMs"] = QDateTime::currentMSecsSinceEpoch();
    stored["originalName"] = stored["name"];
    Json file = stored;
    file["processingRequired"] = true;
    return Json{{"newFile", file}, {"processingStatus", "processing"}};
  }

  struct Session {
    QString name;
    QString category;
    QString storage;
    qint64 size = 0;
    qint64 folderId = 0;
    QHash<qint64, qint64> received;  // chunk index -> length
    [[nodiscard]] qint64 chunkCount() const { return (size + kChunkSize - 1) / kChunkSize; }
    [[nodiscard]] qint64 bytes() const {
      qint64 total = 0;
      for (const qint64 length : received) total += length;
      return total;
    }
  };

  ServerReply startSession(const QHash<QString, QString> &fields) {
    const QString id = fields.value(QStringLiteral("upload_request_id"));
    const qint64 size = fields.value(QStringLiteral("file_size")).toLongLong();
    if (id.isEmpty() || size < 1) return DevService::error(QStringLiteral("上传参数无效"), 400);
    Session &session = m_sessions[id];  // a known id resumes its session
    if (session.size != size) session = Session{};
    session.name = fields.value(QStringLiteral("original_filename_utf8")).trimmed();
    session.category = fields.value(QStringLiteral("category"));
    session.storage = fields.value(QStringLiteral("storage_space"));
    session.size = size;
    session.folderId = fields.value(QStringLiteral("cloud_folder_id")).toLongLong();
    Json missing = Json::array();
    for (qint64 index = 0; index < session.chunkCount(); ++index) {
      if (!session.received.contains(index)) missing.push_back(index);
    }
    return DevService::ok(Json{{"uploadSession",
                                {{"chunkSize", kChunkSize}, {"missingChunks", missing}, {"uploadedBytes", session.bytes()}}}});
  }

  ServerReply chunk(const Upload &form) {
    auto it = m_sessions.find(form.fields.value(QStringLiteral("upload_session_id")));
    if (it == m_sessions.end()) return DevService::error(QStringLiteral("上传会话不存在"), 404);
    const qint64 index = form.fields.value(QStringLiteral("chunk_index")).toLongLong();
    const qint64 expected = std::min(kChunkSize, it->size - index * kChunkSize);
    if (index < 0 || index >= it->chunkCount() || form.fileSize != expected) {
      return DevService::error(QStringLiteral("分片无效"), 400);
    }
    it->received.insert(index, form.fileSize);
    return DevService::ok(Json{{"uploadSession", {{"uploadedBytes", it->bytes()}}}});
  }

  DevState &m_state;
  QHash<QString, Session> m_sessions;
};

}  // namespace

void registerFileRoutes(DevService &service) {
  // The handlers point into the routes object; it goes with the service.
  auto *routes = new FileRoutes(service.state());
  QObject::connect(&service, &QObject::destroyed, [routes]() { delete routes; });
  routes->registerOn(service);
}

}  // namespace veltro::dev

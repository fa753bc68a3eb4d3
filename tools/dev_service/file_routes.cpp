// Development service routes: the cloud drive's file spaces and uploads.
//
// Answered: "file_spaces.php" (GET "files" and "folders" of the cloud space, "archive_search"; the
// archive's own actions are answered by archive_routes.cpp;
// POST "create_folder", "rename_file", "rename_folder", "move_file", "move_folder", "copy_file",
// "delete_file", "restore_file", "delete_folder", "restore_folder"), "get_file_detail.php",
// "public_file_access.php" (the file's bytes, with ETag, Content-Disposition and byte ranges),
// "get_upload_history.php" and "upload_file.php" (whole-file multipart uploads and the four steps of
// the resumable upload, whose chunks and file are checked against the SHA-256 the client sends).
// Files are kept per identity context in the document "files":
// {contextId: {nextId, files: [...], folders: [...]}}, which survives a restart. Uploaded contents
// are kept in the state's file store by their SHA-256 ("contentSha256" of the file), so a copy shares
// them; contents the store had to clean up answer 410. The demo documents every context starts with
// (demo_documents.h) and the seeded archive files have real contents too, so that each previewer has
// something to show; only files of older data without contents are served as made-up bytes.
// A folder at the root has "parentId" null. Trashing a folder trashes what is in it with it
// ("deletedRootId"), the trash lists what was trashed itself, and restoring brings the whole folder
// back (into the root when its own parent is still in the trash).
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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QUrl>
#include <QSet>
#include <QUrlQuery>
#include <algorithm>
#include <optional>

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
    m_state.keepDocument(QStringLiteral("files"));
    m_state.keepDocument(QStringLiteral("uploadSessions"));
    if (!files().is_object()) files() = Json::object();
    if (!uploadSessions().is_object()) uploadSessions() = Json::object();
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
  // Resumable uploads in progress: {uploadRequestId: {context, name, category, storage, size,
  // folderId, sha256, received: {index: length}}}; their chunks lie in the file store's work folder.
  Json &uploadSessions() { return m_state.document(QStringLiteral("uploadSessions")); }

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
        Json &file = addFile(space, demo.name, demo.bytes.size(), QStringLiteral("cloud"), 0);
        file["demo"] = true;
        keepContents(file, demo.bytes);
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
    Json &chat = addFile(space, QStringLiteral("对话附件_监测数据.xlsx"), 0, QStringLiteral("cloud"), conversation);
    keepContents(chat, makeXlsx());
    chat["folderSystemKey"] = "conversation_files";
    chat["folderName"] = "对话文件";
    chat["originType"] = "chat_upload";
    chat["conversationSessionId"] = "demo-session";
    struct Seed {
      const char *name;
      qint64 size;  // the made-up size of older data; the contents' size is the one kept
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
      keepContents(file, demoContentsFor(QString::fromUtf8(seed.name)));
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

  // Real contents for a seeded file, by its kind: a PDF with pages, an office package, a picture.
  static QByteArray demoContentsFor(const QString &name) {
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == u"pdf") return makeOutlinedPdf(3, "permit");
    if (suffix == u"xlsx") return makeXlsx();
    if (suffix == u"docx") return makeDocx(QFileInfo(name).completeBaseName());
    if (suffix == u"pptx") return makePptx();
    if (suffix == u"png") return makePng(320, 200);
    return (QFileInfo(name).completeBaseName() + u'\n').toUtf8();
  }

  // The contents go into the file store; the file names them by their digest and takes their size.
  bool keepContents(Json &file, QByteArrayView bytes) {
    const QString key = m_state.fileStore().put(bytes);
    if (key.isEmpty()) return false;
    file["contentSha256"] = str(key);
    file["size"] = bytes.size();
    return true;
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
        if (folder.value("trashed", false) != trashed) continue;
        if (trashed && !trashedItself(folder)) continue;
        folders.push_back(folder);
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
      if (trashed && !trashedItself(file)) continue;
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
    // The directory opened ("viewId" is the last part of "dimension:<key>"); an unknown one holds all.
    QString view = request.queryValue(QStringLiteral("viewId")).trimmed();
    view = view.mid(view.lastIndexOf(u':') + 1);  // "dimension:permits" or its last part
    Json matching = Json::array();
    for (const Json &file : space["files"]) {
      // Nothing the workspace may not read is found: a picked file's details can always be read.
      if (file.value("trashed", false) || file.value("forbidden", false)) continue;
      const QString name = QString::fromStdString(file.value("name", ""));
      if (!keyword.isEmpty() && !name.contains(keyword, Qt::CaseInsensitive)) continue;
      if (!view.isEmpty() && !demoArchiveViewHolds(view, name)) continue;
      matching.push_back(Json{{"fileId", file.value("id", qint64(0))},
                              {"displayName", str(name)},
                              {"size", file.value("size", qint64(0))},
                              {"processingStatus", file.value("processingStatus", "ready")},
                              {"updatedAt", file.value("updatedAt", file.value("createdAt", ""))}});
    }
    Json items = Json::array();
    for (qint64 i = offset; i < qint64(matching.size()) && i < offset + limit; ++i) items.push_back(matching[i]);
    const bool more = offset + limit < qint64(matching.size());
    return DevService::ok(Json{{"items", items},
                               {"total", matching.size()},
                               {"hasMore", more},
                               {"nextCursor", more ? Json(std::to_string(offset + limit)) : Json(nullptr)}});
  }

  // In the trash by itself, not only with the folder it was in (which the trash lists instead).
  static bool trashedItself(const Json &item) {
    const auto root = item.find("deletedRootId");
    return root == item.end() || root->is_null() || *root == item.value("id", Json());
  }

  // A folder id as the client sends it: none, 0 and negative ones mean the root.
  static Json folderRef(const Json &body, const char *key) {
    const qint64 id = idOf(body, key);
    return id > 0 ? Json(id) : Json(nullptr);
  }

  static qint64 parentOf(const Json &folder) {
    const auto parent = folder.find("parentId");
    return parent != folder.end() && parent->is_number_integer() ? parent->get<qint64>() : 0;
  }

  // The folder and every folder under it (a loop in older data ends).
  static QSet<qint64> subtree(const Json &space, qint64 root) {
    QSet<qint64> found{root};
    for (bool grew = true; grew;) {
      grew = false;
      for (const Json &folder : space["folders"]) {
        const qint64 id = folder.value("id", qint64(0));
        if (!found.contains(id) && found.contains(parentOf(folder))) {
          found.insert(id);
          grew = true;
        }
      }
    }
    return found;
  }

  static void markTrashed(Json &item, qint64 root, const std::string &at) {
    item["trashed"] = true;
    item["deletedAt"] = at;
    item["deletedRootId"] = root;
  }

  static void markRestored(Json &item) {
    item["trashed"] = false;
    item.erase("deletedAt");
    item.erase("deletedRootId");
  }

  static bool isTrashedFolder(Json &space, qint64 id) {
    const Json *folder = findById(space["folders"], id);
    return folder != nullptr && folder->value("trashed", false);
  }

  // A folder into which nothing may go: unknown, in the trash, or (for a folder) itself or below it.
  static std::optional<ServerReply> refusedTarget(Json &space, const Json &target, qint64 moving = 0) {
    if (target.is_null()) return std::nullopt;
    const qint64 id = target.get<qint64>();
    const Json *folder = findById(space["folders"], id);
    if (folder == nullptr || folder->value("trashed", false)) return DevService::error(QStringLiteral("目标文件夹不存在"), 404);
    if (folder->value("isSystem", false)) return DevService::error(QStringLiteral("不能移入系统文件夹"), 400);
    if (moving > 0 && subtree(space, moving).contains(id)) return DevService::error(QStringLiteral("不能移入自身或其子文件夹"), 400);
    return std::nullopt;
  }

  ServerReply write(const ServerRequest &request, Json &space) {
    const Json body = DevService::bodyJson(request);
    if (!body.is_object()) return DevService::error(QStringLiteral("请求格式无效"), 400);
    const std::string action = body.value("action", "");
    const QString name = QString::fromStdString(body.value("name", "")).trimmed();
    if (action == "create_folder") {
      if (name.isEmpty()) return DevService::error(QStringLiteral("文件夹名称不能为空"), 400);
      const Json parent = folderRef(body, "parentId");
      if (auto refused = refusedTarget(space, parent)) return *refused;
      Json folder{{"id", nextId(space)}, {"name", str(name)}, {"parentId", parent}, {"trashed", false},
                  {"createdAt", str(now())}, {"updatedAt", str(now())}};
      space["folders"].push_back(folder);
      return DevService::ok(Json{{"folder", folder}});
    }
    const bool onFolder = action.ends_with("_folder");
    const qint64 itemId = idOf(body, onFolder ? "folderId" : "fileId");
    Json *item = findById(space[onFolder ? "folders" : "files"], itemId);
    if (item == nullptr) return DevService::error(onFolder ? QStringLiteral("文件夹不存在") : QStringLiteral("文件不存在"), 404);
    if (onFolder && item->value("isSystem", false) && action != "rename_folder") {
      return DevService::error(QStringLiteral("系统文件夹不能移动或删除"), 400);
    }
    const std::string at = str(now());
    if (action == "rename_file" || action == "rename_folder") {
      if (name.isEmpty()) return DevService::error(QStringLiteral("名称不能为空"), 400);
      if (onFolder && item->value("isSystem", false)) return DevService::error(QStringLiteral("系统文件夹不能重命名"), 400);
      (*item)["name"] = str(name);
    } else if (action == "delete_file") {
      if (!item->value("trashed", false)) markTrashed(*item, itemId, at);
    } else if (action == "delete_folder") {
      if (!item->value("trashed", false)) {
        // The folder takes everything in it into the trash, and brings it back with it.
        const QSet<qint64> folders = subtree(space, itemId);
        for (Json &folder : space["folders"]) {
          if (folders.contains(folder.value("id", qint64(0))) && !folder.value("trashed", false)) markTrashed(folder, itemId, at);
        }
        for (Json &file : space["files"]) {
          if (folders.contains(file.value("folderId", qint64(0))) && !file.value("trashed", false)) markTrashed(file, itemId, at);
        }
      }
    } else if (action == "restore_file") {
      if (item->value("trashed", false)) {
        markRestored(*item);
        if (isTrashedFolder(space, item->value("folderId", qint64(0)))) (*item)["folderId"] = 0;
      }
    } else if (action == "restore_folder") {
      if (item->value("trashed", false)) {
        for (Json &folder : space["folders"]) {
          if (folder.value("deletedRootId", Json()) == Json(itemId)) markRestored(folder);
        }
        for (Json &file : space["files"]) {
          if (file.value("deletedRootId", Json()) == Json(itemId)) markRestored(file);
        }
        markRestored(*item);
        if (isTrashedFolder(space, parentOf(*item))) (*item)["parentId"] = nullptr;
      }
    } else if (action == "move_file") {
      const Json target = folderRef(body, "folderId");
      if (auto refused = refusedTarget(space, target)) return *refused;
      (*item)["folderId"] = target.is_null() ? Json(0) : target;
      item->erase("folderSystemKey");
      item->erase("folderName");
    } else if (action == "move_folder") {
      const Json target = folderRef(body, "parentId");
      if (auto refused = refusedTarget(space, target, itemId)) return *refused;
      (*item)["parentId"] = target;
    } else if (action == "copy_file") {
      const Json target = folderRef(body, "folderId");
      if (auto refused = refusedTarget(space, target)) return *refused;
      // The copy shares the contents (kept by their digest).
      Json copy = *item;
      copy["id"] = nextId(space);
      copy["folderId"] = target.is_null() ? Json(0) : target;
      copy["createdAt"] = at;
      copy["updatedAt"] = at;
      copy.erase("folderSystemKey");
      copy.erase("folderName");
      space["files"].push_back(copy);
      return DevService::ok(Json{{"file", copy}});
    } else {
      return DevService::error(QStringLiteral("不支持的操作"), 400);
    }
    (*item)["updatedAt"] = at;
    return DevService::ok(Json{{onFolder ? "folder" : "file", *item}});
  }

  ServerReply detail(const ServerRequest &request, Json &space) {
    if (auto answer = answerBusinessFileDetail(request.queryValue(QStringLiteral("id")).toLongLong())) return *answer;
    Json *file = findById(space["files"], request.queryValue(QStringLiteral("id")).toLongLong());
    if (file == nullptr) return DevService::error(QStringLiteral("文件不存在"), 404);
    if (file->value("forbidden", false)) return DevService::error(QStringLiteral("当前工作区无权查看此文件"), 403, 403);
    return DevService::ok(*file);
  }

  // The file's bytes with a strong tag, its name and byte ranges, so that downloads can be paused
  // and resumed: kept contents from the file store, the chat's stored ones, else (older data without
  // contents) bytes made up from the id.
  ServerReply access(const ServerRequest &request, Json &space) {
    const qint64 id = request.queryValue(QStringLiteral("id")).toLongLong();
    Json *file = findById(space["files"], id);
    if (file == nullptr) return DevService::error(QStringLiteral("文件不存在"), 404);
    if (file->value("forbidden", false)) return DevService::error(QStringLiteral("当前工作区无权查看此文件"), 403, 403);
    server::ServedFile served;
    const QString name = QString::fromStdString(file->value("name", std::string("download")));
    const QByteArray type = files::FilePreviewService::mimeTypeForExtension(QFileInfo(name).suffix().toLower()).toUtf8();
    if (const auto kept = file->find("contentSha256"); kept != file->end() && kept->is_string()) {
      const QString key = QString::fromStdString(kept->get<std::string>());
      const QString path = m_state.fileStore().pathOf(key);
      if (path.isEmpty()) {
        return DevService::error(QStringLiteral("文件内容已被开发服务清理（超出存储上限），请重新上传"), 410, 410);
      }
      auto source = std::make_shared<QFile>(path);
      if (!source->open(QIODevice::ReadOnly)) return DevService::error(QStringLiteral("文件内容暂时无法读取"), 500, 500);
      served.length = source->size();
      served.generator = [source](qint64 offset, qint64 maxBytes) {
        if (!source->seek(offset)) return QByteArray();
        return source->read(maxBytes);
      };
      served.contentType = type;
      served.etag = "\"" + key.left(32).toLatin1() + '"';
    } else {
      // Files with stored contents (the chat's demo picture and PDF) serve them; others are made up.
      if (const auto stored = file->find("content_base64"); stored != file->end() && stored->is_string()) {
        served.data = QByteArray::fromBase64(QByteArray::fromStdString(stored->get<std::string>()));
        served.contentType = type;
      } else if (file->value("demo", false)) {
        for (const DemoDocument &demo : demoContents()) {
          if (demo.name == name) served.data = demo.bytes;
        }
        served.contentType = type;
      }
      served.length = served.data.isEmpty() ? std::max<qint64>(1, file->value("size", qint64(0))) : served.data.size();
      const char seed = char('a' + id % 26);
      if (served.data.isEmpty()) served.generator = [seed](qint64 offset, qint64 maxBytes) {
        QByteArray bytes(maxBytes, Qt::Uninitialized);
        for (qint64 i = 0; i < maxBytes; ++i) bytes[i] = char(seed + (offset + i) % 7);
        return bytes;
      };
      served.etag = "\"" + QByteArray::number(id) + '-' + QByteArray::number(served.length) + '"';
    }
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

  static ServerReply tooLarge() {
    return DevService::error(QStringLiteral("文件超过开发服务的存储上限"), 413, 413);
  }

  ServerReply upload(const ServerRequest &request, Json &space) {
    const QString context = QString::fromUtf8(request.header("X-VEltro-Identity-Context")).trimmed();
    if (request.header("content-type").startsWith("multipart/form-data")) {
      const Upload form = DevService::readMultipart(request);
      const QString action = form.fields.value(QStringLiteral("action"));
      if (action == u"upload_session_chunk") return chunk(form, context);
      if (form.fileSize < 1) return DevService::error(QStringLiteral("文件内容为空"), 400);
      if (form.fileSize > m_state.fileStore().capacity()) return tooLarge();
      const QString name = form.fields.value(QStringLiteral("original_filename_utf8")).trimmed();
      // A whole-file upload sent again with its request id (its answer was lost) is the first file.
      const QString requestId = form.fields.value(QStringLiteral("upload_request_id")).trimmed();
      if (const Json *first = requestId.isEmpty() ? nullptr : sessionOf(requestId, context)) {
        if (Json *file = findById(space["files"], first->value("completedFileId", qint64(0)))) {
          Json answer = *file;
          answer["newFile"] = *file;
          return DevService::ok(answer);
        }
      }
      const QString key = m_state.fileStore().put(form.fileBytes);
      if (key.isEmpty()) return DevService::error(QStringLiteral("文件暂时无法保存，请稍后重试"), 500, 500);
      Json &stored = addFile(space, name.isEmpty() ? QStringLiteral("未命名文件") : name, form.fileSize,
                             form.fields.value(QStringLiteral("category")),
                             form.fields.value(QStringLiteral("cloud_folder_id")).toLongLong(),
                             form.fields.value(QStringLiteral("storage_space")));
      stored["contentSha256"] = str(key);
      if (const QString origin = form.fields.value(QStringLiteral("origin_type")).trimmed(); !origin.isEmpty()) {
        stored["originType"] = str(origin);
      }
      if (!requestId.isEmpty() && !uploadSessions().contains(str(requestId))) {
        uploadSessions()[str(requestId)] = Json{{"context", str(context)}, {"size", form.fileSize}, {"sha256", str(key)},
                                                 {"completedFileId", stored["id"]}};
      }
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
    if (action == u"upload_session_start") return startSession(fields, context);
    const QString id = fields.value(QStringLiteral("upload_session_id"));
    Json *session = sessionOf(id, context);
    if (session == nullptr) return DevService::error(QStringLiteral("上传会话不存在"), 404);
    if (action == u"upload_session_cancel") {
      dropSession(id);
      return DevService::ok(Json::object());
    }
    if (action != u"upload_session_complete") return DevService::error(QStringLiteral("不支持的操作"), 400);
    // A completion repeated after a lost answer gets the file the first one made.
    if (const qint64 done = session->value("completedFileId", qint64(0)); done > 0) {
      if (Json *file = findById(space["files"], done)) {
        Json again = *file;
        again["processingRequired"] = true;
        return DevService::ok(Json{{"newFile", again}, {"processingStatus", file->value("processingStatus", "ready")}});
      }
      return DevService::error(QStringLiteral("文件不存在"), 404);
    }
    if (qint64(received(*session).size()) < chunkCount(*session)) {
      return DevService::error(QStringLiteral("仍有分片未上传"), 409);
    }
    // The chunks in order into one file, checked against the digest the start named.
    const QString folder = chunkFolder(id);
    QFile whole(folder + QStringLiteral("/whole"));
    if (!whole.open(QIODevice::WriteOnly | QIODevice::Truncate)) return DevService::error(QStringLiteral("文件暂时无法保存"), 500, 500);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 index = 0; index < chunkCount(*session); ++index) {
      QFile part(folder + u'/' + QString::number(index));
      if (!part.open(QIODevice::ReadOnly)) {
        received(*session).erase(std::to_string(index));
        return DevService::error(QStringLiteral("仍有分片未上传"), 409);
      }
      const QByteArray bytes = part.readAll();
      hash.addData(bytes);
      whole.write(bytes);
    }
    whole.close();
    const QString digest = QString::fromLatin1(hash.result().toHex());
    const QString expected = QString::fromStdString(session->value("sha256", std::string())).trimmed().toLower();
    if (!expected.isEmpty() && expected != digest) {
      dropSession(id);
      return DevService::error(QStringLiteral("文件校验失败，请重新上传"), 422, 422);
    }
    const QString key = m_state.fileStore().adopt(whole.fileName(), digest);
    if (key.isEmpty()) return DevService::error(QStringLiteral("文件暂时无法保存，请稍后重试"), 500, 500);
    Json &stored = addFile(space, QString::fromStdString(session->value("name", std::string())),
                           session->value("size", qint64(0)), QString::fromStdString(session->value("category", std::string())),
                           session->value("folderId", qint64(0)), QString::fromStdString(session->value("storage", std::string())));
    stored["contentSha256"] = str(key);
    QDir(chunkFolder(id)).removeRecursively();
    session->erase("received");
    (*session)["completedFileId"] = stored["id"];
    return DevService::ok(completedUpload(stored));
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

  // ---- resumable sessions (kept in "uploadSessions", chunks on disk)

  static qint64 chunkCount(const Json &session) {
    return (session.value("size", qint64(0)) + kChunkSize - 1) / kChunkSize;
  }
  static Json &received(Json &session) {
    if (!session["received"].is_object()) session["received"] = Json::object();
    return session["received"];
  }
  static qint64 receivedBytes(Json &session) {
    if (session.value("completedFileId", qint64(0)) > 0) return session.value("size", qint64(0));
    qint64 total = 0;
    for (const auto &[index, length] : received(session).items()) total += length.get<qint64>();
    return total;
  }

  // A session of this identity context only: another context cannot add to it.
  Json *sessionOf(const QString &id, const QString &context) {
    if (id.isEmpty() || !uploadSessions().contains(str(id))) return nullptr;
    Json &session = uploadSessions()[str(id)];
    if (session.value("context", std::string()) != str(context)) return nullptr;
    return &session;
  }

  QString chunkFolder(const QString &id) {
    return m_state.fileStore().workFolder(QStringLiteral("upload-") +
                                          QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex().left(32)));
  }

  void dropSession(const QString &id) {
    QDir(chunkFolder(id)).removeRecursively();
    uploadSessions().erase(str(id));
  }

  ServerReply startSession(const QHash<QString, QString> &fields, const QString &context) {
    const QString id = fields.value(QStringLiteral("upload_request_id")).trimmed();
    const qint64 size = fields.value(QStringLiteral("file_size")).toLongLong();
    if (id.isEmpty() || size < 1) return DevService::error(QStringLiteral("上传参数无效"), 400);
    if (size > m_state.fileStore().capacity()) return tooLarge();
    const QString digest = fields.value(QStringLiteral("file_sha256")).trimmed().toLower();
    Json *known = sessionOf(id, context);
    // A known id resumes its session, unless the file it names changed.
    if (known != nullptr && (known->value("size", qint64(0)) != size || known->value("sha256", std::string()) != str(digest))) {
      dropSession(id);
      known = nullptr;
    }
    if (known == nullptr) {
      if (uploadSessions().contains(str(id))) return DevService::error(QStringLiteral("上传请求标识已被使用"), 409);
      uploadSessions()[str(id)] = Json{{"context", str(context)}, {"size", size}, {"sha256", str(digest)},
                                        {"received", Json::object()}};
    }
    Json &session = uploadSessions()[str(id)];
    session["name"] = str(fields.value(QStringLiteral("original_filename_utf8")).trimmed());
    session["category"] = str(fields.value(QStringLiteral("category")));
    session["storage"] = str(fields.value(QStringLiteral("storage_space")));
    session["folderId"] = fields.value(QStringLiteral("cloud_folder_id")).toLongLong();
    Json missing = Json::array();
    const bool completed = session.value("completedFileId", qint64(0)) > 0;
    for (qint64 index = 0; index < chunkCount(session) && !completed; ++index) {
      if (!received(session).contains(std::to_string(index))) missing.push_back(index);
    }
    return DevService::ok(Json{{"uploadSession",
                                {{"chunkSize", kChunkSize}, {"missingChunks", missing}, {"uploadedBytes", receivedBytes(session)}}}});
  }

  ServerReply chunk(const Upload &form, const QString &context) {
    const QString id = form.fields.value(QStringLiteral("upload_session_id"));
    Json *session = sessionOf(id, context);
    if (session == nullptr) return DevService::error(QStringLiteral("上传会话不存在"), 404);
    if (session->value("completedFileId", qint64(0)) > 0) {
      return DevService::ok(Json{{"uploadSession", {{"uploadedBytes", receivedBytes(*session)}}}});
    }
    const qint64 index = form.fields.value(QStringLiteral("chunk_index")).toLongLong();
    const qint64 expected = std::min(kChunkSize, session->value("size", qint64(0)) - index * kChunkSize);
    if (index < 0 || index >= chunkCount(*session) || form.fileSize != expected) {
      return DevService::error(QStringLiteral("分片无效"), 400);
    }
    const QString digest = form.fields.value(QStringLiteral("chunk_sha256")).trimmed().toLower();
    if (!digest.isEmpty() && digest != QString::fromLatin1(QCryptographicHash::hash(form.fileBytes, QCryptographicHash::Sha256).toHex())) {
      return DevService::error(QStringLiteral("分片校验失败，请重试"), 422, 422);
    }
    QFile part(chunkFolder(id) + u'/' + QString::number(index));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate) || part.write(form.fileBytes) != form.fileBytes.size()) {
      return DevService::error(QStringLiteral("分片暂时无法保存，请重试"), 500, 500);
    }
    received(*session)[std::to_string(index)] = form.fileSize;
    return DevService::ok(Json{{"uploadSession", {{"uploadedBytes", receivedBytes(*session)}}}});
  }

  DevState &m_state;
};

}  // namespace

void registerFileRoutes(DevService &service) {
  // The handlers point into the routes object; it goes with the service.
  auto *routes = new FileRoutes(service.state());
  QObject::connect(&service, &QObject::destroyed, [routes]() { delete routes; });
  routes->registerOn(service);
}

}  // namespace veltro::dev

#pragma once
// The client of the AI work agent ("/work" on the AI API base), one per page or panel for one
// identity context and session token. It keeps no state between calls besides its configuration;
// every call is independent, and several may run at once.
//
// Failures (work_session_errors.h): WorkRequestException for a refused status (its message is shown
// unchanged), WorkFormatError for a malformed reply, api::ArgumentError for a call refused before
// any request; time-outs and transport failures of the HTTP client and json::ParseError of an
// undecodable reply pass through unchanged. Nothing is retried.
//
// Time-outs are fixed per kind of call: 25 s for reads and until the event stream's headers, 30 s
// for writes and table pages, 60 s for downloads, 90 s for input uploads.
//
// Event-loop contract: the service owns the request scope of its calls; dispose() (and the
// destructor) aborts every call in flight, whose coroutine resumes with net::HttpError(Cancelled)
// without touching the service, and refuses later calls the same way.

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "work/services/work_event_stream.h"
#include "work/services/work_session_errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::work {

struct WorkSessionServiceOptions {
  QString clientEdition = QStringLiteral("enterprise");
  // Sent as the prompt's "variant".
  QString reasoningEffort = QStringLiteral("xhigh");
};

class WorkSessionService {
 public:
  using Options = WorkSessionServiceOptions;

  static constexpr std::chrono::seconds kReadLimit{25};
  static constexpr std::chrono::seconds kWriteLimit{30};
  static constexpr std::chrono::seconds kTableLimit{30};
  static constexpr std::chrono::seconds kDownloadLimit{60};
  static constexpr std::chrono::seconds kUploadLimit{90};
  static constexpr qint64 kMaxInputBytes = 67108864;
  // Outputs are held whole in memory: a registration larger than this is not fetched.
  static constexpr qint64 kMaxDownloadBytes = qint64(512) << 20;
  static constexpr int kTablePageRows = 20;

  // Neither text is checked: the conversation list makes a service before it has either.
  WorkSessionService(QString contextId, QString token, Options options = {});
  ~WorkSessionService();
  WorkSessionService(const WorkSessionService &) = delete;
  WorkSessionService &operator=(const WorkSessionService &) = delete;

  [[nodiscard]] QString baseUri() const;
  [[nodiscard]] const net::HttpHeaders &headers() const;
  [[nodiscard]] QString clientEdition() const;
  [[nodiscard]] QString reasoningEffort() const;
  // Aborts the calls in flight; every later call fails with net::HttpError(Cancelled).
  void dispose();

  // --- Sessions, workspaces, skills.
  [[nodiscard]] QCoro::Task<QList<Json>> allSessions();
  [[nodiscard]] QCoro::Task<QList<Json>> allWorkspaces();
  // In the enterprise edition without "eia-report-form" and "eia-report-book".
  [[nodiscard]] QCoro::Task<QList<Json>> skills();
  // `capability` is sent as exactly its "workspaceId", "versionId" and "packageSha256".
  [[nodiscard]] QCoro::Task<Json> create(std::optional<Json> capability, QString creationId, QList<qint64> fileIds,
                                         std::optional<QString> permissionMode, std::optional<QString> skill,
                                         QString title, std::optional<QString> workspaceId);
  [[nodiscard]] QCoro::Task<> send(QString sessionId, QString text, std::optional<QString> context, QString messageId);
  [[nodiscard]] QCoro::Task<> abort(QString sessionId);
  [[nodiscard]] QCoro::Task<Json> status(QString sessionId);
  [[nodiscard]] QCoro::Task<QList<Json>> messages(QString sessionId);
  // One list of answer texts per question of the record, in order.
  [[nodiscard]] QCoro::Task<QList<Json>> questions(QString sessionId);
  [[nodiscard]] QCoro::Task<> replyQuestion(QString sessionId, QString questionId, QList<QStringList> answers);
  [[nodiscard]] QCoro::Task<> rejectQuestion(QString sessionId, QString questionId);
  [[nodiscard]] QCoro::Task<QList<Json>> permissions(QString sessionId);
  // `reply` is "once", "always" or "reject".
  [[nodiscard]] QCoro::Task<> replyPermission(QString sessionId, QString permissionId, QString reply);
  // `mode` is "ask" or "full"; "full" needs the acknowledgement. Answers the confirmed reply.
  [[nodiscard]] QCoro::Task<Json> setPermissionMode(QString sessionId, QString mode, bool acknowledgeRisk);
  [[nodiscard]] QCoro::Task<Json> form(QString sessionId);
  [[nodiscard]] QCoro::Task<Json> saveForm(QString sessionId, QString stepId, Json values, qint64 revision);
  [[nodiscard]] QCoro::Task<Json> materials(QString sessionId);
  // The input paths the linked cloud files got.
  [[nodiscard]] QCoro::Task<QStringList> addMaterials(QString sessionId, QList<qint64> fileIds);
  // `relativePath` must be relative, without empty, "." or ".." segments, backslashes or colons.
  [[nodiscard]] QCoro::Task<Json> uploadDialogueInput(QString sessionId, QString relativePath, QByteArray bytes,
                                                      QString source);
  // File entries; a missing "bytes" is filled from an integer "size".
  [[nodiscard]] QCoro::Task<QList<Json>> files(QString sessionId);
  // The raw bytes of a file of the session, unverified. The path must be relative and free of
  // ".." (the agent's registrations are not trusted to stay inside the session's file area).
  [[nodiscard]] QCoro::Task<QByteArray> download(QString sessionId, QString path);
  // One page of at most 20 rows of a result table.
  [[nodiscard]] QCoro::Task<Json> table(QString sessionId, QString stepId, QString path, qint64 offset,
                                        std::optional<QString> sha256 = std::nullopt);
  [[nodiscard]] QCoro::Task<Json> setArchived(QString id, bool archived, bool workspace = false);
  // The session's event stream; nothing is requested until its first next().
  [[nodiscard]] std::unique_ptr<WorkEventStream> events(QString sessionId);

  // --- Verified outputs and review results.
  // The bytes of an "outputs/" entry, delivered only when their size and SHA-256 match the entry
  // (the digest is computed off the UI thread).
  [[nodiscard]] QCoro::Task<QByteArray> downloadVerified(QString sessionId, Json entry);
  // The one "outputs/<name>_manifest.json" among the files, decoded; none without one.
  [[nodiscard]] QCoro::Task<std::optional<Json>> savedReviewManifest(QString sessionId, QList<Json> files);
  // {"result": the validated review result, "files": the manifest's entries}.
  [[nodiscard]] QCoro::Task<Json> reviewResult(QString sessionId, Json capability, Json manifest,
                                               std::optional<Json> sourceResultBinding = std::nullopt);

  // --- Reply readers (exposed for the fuzz target): each throws WorkFormatError as its call would.
  [[nodiscard]] static QList<Json> _objects(const Json &value);
  [[nodiscard]] static Json readStatus(const Json &value);
  [[nodiscard]] static QList<Json> readFiles(const Json &value);
  [[nodiscard]] static Json readTable(const Json &value, const QString &path, const std::optional<QString> &sha256);
  [[nodiscard]] static Json readManifest(const QByteArray &body);
  // Steps 3 to 4 and 6 to 7 of the review chain without the downloads: the result file entry the
  // manifest names (after checking the manifest's file list), and the check of the decoded result.
  [[nodiscard]] static Json reviewResultEntry(const Json &manifest);
  static void checkReviewResult(const Json &result, const Json &manifest);
  // Whether a path from the agent stays inside the session's file area: relative, no "..", no
  // backslash, no colon, no empty segment.
  [[nodiscard]] static bool isSafeFilePath(const QString &path);
  // Throws the request error of a status outside 200 to 299.
  static void _check(int status);

  struct Core;

 private:
  std::shared_ptr<Core> d;
};

}  // namespace veltro::work

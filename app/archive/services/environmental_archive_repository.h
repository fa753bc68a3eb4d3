#pragma once
// The one data source of the environmental archive and of the inspection workbench's server calls,
// for one account state.
//
// Every operation names the identity context it works in. The repository sends the session token
// and that context with each request (header and "contextId", trimmed), refuses to send or to hand
// out an answer when the signed-in identity changed ("身份已切换，请重新加载", 409), asks the
// account state to refresh the session once after a 401, and turns every failure into an
// ApiException (or AuthException) with a Chinese message. The overview and search answers go
// through the account state's file metadata cache, so identical reads share one request and a
// screen can paint the last answer (the snapshot) at once; the archive changes listed in
// kCacheClearingActions clear that cache, failed or not.
//
// Event-loop contract: operations may resume after the repository is gone (its requests are
// aborted with it); they then touch nothing of it. The workspace that made it keeps it alive.

#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "archive/models/archive_overview.h"
#include "archive/models/environmental_archive_models.h"
#include "archive/models/inspection_overview.h"
#include "api/api_service.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AuthProvider;
}
namespace veltro::files {
class FileMetadataCache;
}

namespace veltro::archive {

class ApiEnvironmentalArchiveRepository {
 public:
  static constexpr std::chrono::milliseconds kTimeout{25000};
  static constexpr int kDefaultSearchLimit = 30;
  static constexpr const char *kInspectionContract = "inspection.workbench.v1";
  // Actions of "/file_spaces.php" after which the cached listings may no longer hold. Some are sent
  // by no operation yet; any later operation with one of them clears the cache too.
  static const QStringList kCacheClearingActions;

  explicit ApiEnvironmentalArchiveRepository(account::AuthProvider &account);
  ~ApiEnvironmentalArchiveRepository();
  ApiEnvironmentalArchiveRepository(const ApiEnvironmentalArchiveRepository &) = delete;
  ApiEnvironmentalArchiveRepository &operator=(const ApiEnvironmentalArchiveRepository &) = delete;

  // "summary"."openIssues" of the last overview read or snapshot; none when it had none.
  [[nodiscard]] std::optional<qint64> openIssueCount() const { return m_openIssueCount; }

  // ---- Archive ----
  [[nodiscard]] QCoro::Task<EnvironmentalArchiveOverview> loadOverview(QString contextId);
  // The cache's fresh copy of the last overview of this context, or none; sends nothing.
  [[nodiscard]] QCoro::Task<std::optional<EnvironmentalArchiveOverview>> snapshotOverview(QString contextId);
  [[nodiscard]] QCoro::Task<ArchiveSearchPage> search(QString contextId, QString query = {},
                                                      std::optional<QString> viewId = std::nullopt,
                                                      std::optional<QString> cursor = std::nullopt,
                                                      qint64 limit = kDefaultSearchLimit);
  // The cached first page (no cursor, the default limit) of this search, or none; sends nothing.
  [[nodiscard]] QCoro::Task<std::optional<ArchiveSearchPage>> snapshotSearch(QString contextId, QString query,
                                                                             std::optional<QString> viewId);
  [[nodiscard]] QCoro::Task<QList<ArchiveIssue>> loadIssues(QString contextId, qint64 offset);
  [[nodiscard]] QCoro::Task<> requestReview(QString contextId, QList<qint64> fileIds);
  [[nodiscard]] QCoro::Task<ArchiveDirectoryTask> reorganizeDirectory(QString contextId, QString requestId);
  // ArgumentError "内容指纹问题编号无效" before sending unless both ids are 1 or more.
  [[nodiscard]] QCoro::Task<> repairIntegrity(QString contextId, qint64 fileId, QString issueId, QString requestId);
  // `decision` is "resolve" or "dismiss". ArgumentError "issueId" before sending for an id that is
  // not a positive integer; ApiException 502 unless the answer is a matching receipt.
  [[nodiscard]] QCoro::Task<> updateIssue(QString contextId, QString decision, QString issueId, QString reason,
                                          QString requestId);
  [[nodiscard]] QCoro::Task<> retryTask(QString contextId, QString taskId);

  // ---- Inspection workbench ----
  // ApiException "迎检信息格式不完整，请重试" (502) for an answer of another contract or without nodes.
  [[nodiscard]] QCoro::Task<InspectionOverview> inspectionOverview(QString contextId, QString period = {},
                                                                   QString target = {});
  [[nodiscard]] QCoro::Task<> createInspectionReport(QString contextId, QString period, QString requestId,
                                                     QString target);
  [[nodiscard]] QCoro::Task<> reviewInspection(QString contextId, std::optional<QList<qint64>> fileIds,
                                               QString nodeKey, QString period, QString requestId, QString target);

  // ---- Rules, visible for tests ----
  // The answer's text of a failure status: "message", "error", then "detail"."message"; trimmed.
  [[nodiscard]] static QString _failureMessage(const Json &answer);

 private:
  [[nodiscard]] files::FileMetadataCache &_metadata() const;
  [[nodiscard]] QCoro::Task<Json> _get(QString contextId, api::QueryParameters query, bool bindIdentity = false);
  // A read through the metadata cache, its reply shared rather than copied.
  [[nodiscard]] QCoro::Task<std::shared_ptr<const Json>> _getCached(QString contextId, api::QueryParameters query);
  [[nodiscard]] QCoro::Task<Json> _post(QString contextId, QString action, Json members, bool bindIdentity = false);
  [[nodiscard]] QCoro::Task<Json> _inspectionRequest(QString contextId, Json members, bool write = false);
  void _rememberOpenIssues(const Json &answer);

  QPointer<account::AuthProvider> m_account;
  std::optional<qint64> m_openIssueCount;
  net::RequestScope m_scope;
  // Last: dies first, so an operation that resumes late sees the repository gone.
  async::Generation m_life;
};

}  // namespace veltro::archive

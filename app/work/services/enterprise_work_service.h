#pragma once
// The client of the enterprise workflow endpoint ("/enterprise_workflows.php"), one per enterprise
// workspace (token, identity context, enterprise). Every business action travels through
// _request(): reads as a GET with the fields as query, writes as a POST of compact JSON with a
// fresh "requestId". Writes and refused authorisations drop the cached workbench and its snapshot.
//
// The workbench is loaded once at a time and shared by every caller, kept in memory, and persisted
// per identity as a file (mode 0600) under the application data folder, so that a page opened later
// or after a restart shows the last workbench at once while a fresh one loads.
//
// Event-loop contract: calls may overlap freely. A call suspended when the service is destroyed
// resumes without touching it; after dispose() every new call is refused with
// net::HttpError(Cancelled) and a load under way answers its callers but stores nothing.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/async/serial_queue.h"
#include "foundation/async/shared_task.h"
#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "foundation/store/snapshot_store.h"
#include "work/models/enterprise_case.h"
#include "work/models/enterprise_workbench.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_neighbours.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::work {

// The read state of the last record marked read: the "read_record" reply with the "id" and
// "requestedRevision" that were sent. After dispose() it notifies no more.
class EnterpriseRecordReads : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  [[nodiscard]] const std::optional<Json> &value() const { return m_value; }
  void set(Json value);
  void dispose();
  [[nodiscard]] bool isDisposed() const { return m_disposed; }

 Q_SIGNALS:
  void changed();

 private:
  std::optional<Json> m_value;
  bool m_disposed = false;
};

struct EnterpriseWorkServiceOptions {
  // The service API base; the build setting when not given.
  std::optional<QString> baseUrl;
  // A lent request scope ("client"): the service's requests run under it and dispose() leaves it
  // open. Without one the service owns its scope and cancels it on dispose().
  net::RequestScope *client = nullptr;
  // Time of the snapshots ("savedAt", the 7-day rule); the system clock when not given.
  async::Clock *clock = nullptr;
  EnterpriseWorkNeighbours neighbours;
  // A workbench stored less than this long ago answers loadWorkbench() without a read, so that the
  // pages of one workspace that ask one after another (the shell, the board, the workbench page
  // during sign-in) share one read. A write or invalidation drops it as ever. Zero: every load reads.
  std::chrono::milliseconds workbenchReuse{0};
};

class EnterpriseWorkService {
 public:
  static constexpr char kEndpoint[] = "/enterprise_workflows.php";
  static constexpr char kSnapshotFolder[] = "enterprise_workbench";
  static constexpr qint64 kMaxSnapshotBytes = 8388608;
  static constexpr qint64 kSnapshotMaxAgeSeconds = 604800;
  static constexpr std::chrono::seconds kRequestLimit{25};
  static constexpr char16_t kMissingIdentityText[] = u"企业、工作范围与登录凭证不能为空";
  static constexpr char16_t kInvalidReplyText[] = u"企业服务返回无效内容，请稍后重试";
  static constexpr char16_t kUnavailableText[] = u"企业服务暂不可用";
  static constexpr char16_t kOvertakenText[] = u"资料正在更新，请稍后刷新";

  using Options = EnterpriseWorkServiceOptions;


  // Throws api::ArgumentError("企业、工作范围与登录凭证不能为空") when a trimmed text is empty.
  EnterpriseWorkService(QString contextId, QString enterpriseId, QString token, Options options = {});
  ~EnterpriseWorkService();
  EnterpriseWorkService(const EnterpriseWorkService &) = delete;
  EnterpriseWorkService &operator=(const EnterpriseWorkService &) = delete;

  [[nodiscard]] const QString &token() const { return m_token; }
  [[nodiscard]] const QString &contextId() const { return m_contextId; }
  [[nodiscard]] const QString &enterpriseId() const { return m_enterpriseId; }
  [[nodiscard]] const QString &baseUrl() const { return m_baseUrl; }
  [[nodiscard]] const QString &aiBaseUrl() const { return m_aiBaseUrl; }
  [[nodiscard]] bool ownsClient() const { return m_ownedScope != nullptr; }
  [[nodiscard]] const std::optional<EnterpriseWorkbench> &cachedWorkbench() const { return m_cachedWorkbench; }
  [[nodiscard]] int writeCount() const { return m_writeCount; }
  [[nodiscard]] EnterpriseRecordReads &recordReads() { return *m_recordReads; }
  [[nodiscard]] bool isDisposed() const { return m_disposed; }
  [[nodiscard]] quint64 generation() const { return m_generation; }

  // The one request operation: the reply's "data" as a new map (empty when absent or null).
  [[nodiscard]] QCoro::Task<Json> _request(QString action, Json params = Json::object(), bool write = false);

  // Drops the cached workbench and the load under way, removes the persisted snapshot and starts a
  // new generation.
  void invalidateWorkbench();
  void dispose();

  // --- Workbench cache and snapshot.
  // The shared load: callers during a load get its result; a load overtaken by a write is repeated
  // once, then fails with "资料正在更新，请稍后刷新" (409).
  [[nodiscard]] QCoro::Task<EnterpriseWorkbench> loadWorkbench();
  // The cached workbench, else the persisted snapshot when usable, else none. Never fails.
  [[nodiscard]] QCoro::Task<std::optional<EnterpriseWorkbench>> restoreCachedWorkbench();
  // "enterprise_workbench_v1_" + SHA-256 of [token, contextId, enterpriseId, baseUrl].
  [[nodiscard]] const QString &snapshotKey() const { return m_snapshotKey; }
  // Waits until the queued snapshot writes and removals have run.
  [[nodiscard]] QCoro::Task<> snapshotWritesSettled();
  // For the workspace owner once it made its service: removes the snapshots of every other identity
  // and the expired ones, so that one snapshot per sign-in does not pile up.
  void pruneOtherSnapshots();
  // Expired snapshots (start-up), or all of them (sign-out), of every identity.
  static void pruneExpiredSnapshots(const QDateTime &nowUtc);
  static void removeAllSnapshots();

  // --- Reads.
  [[nodiscard]] QCoro::Task<Json> loadSpecialWorks();
  [[nodiscard]] QCoro::Task<Json> loadEmployeeToday(std::optional<QString> date = std::nullopt);
  [[nodiscard]] QCoro::Task<Json> inspectionEvidence(std::optional<QString> domain = std::nullopt,
                                                     std::optional<QString> objectId = std::nullopt);
  [[nodiscard]] QCoro::Task<EnterpriseCase> getCase(QString caseId);
  [[nodiscard]] QCoro::Task<Json> formRecord(QString id);
  [[nodiscard]] QCoro::Task<Json> loadAutomaticSource(QString objectId, QString objectType, QString recordId,
                                                      std::optional<QString> formRecordId = std::nullopt);
  [[nodiscard]] QCoro::Task<Json> routineTask(QString routineTaskId);
  [[nodiscard]] QCoro::Task<Json> periodRecords(QString fingerprint, QString summaryId);
  [[nodiscard]] QCoro::Task<Json> readResourceVisibility(QString resourceKind, QString resourceId);
  [[nodiscard]] QCoro::Task<Json> resourceRequest(QString requestCaseId);
  [[nodiscard]] QCoro::Task<Json> listSmartCreateJobs(QString domain);
  [[nodiscard]] QCoro::Task<Json> readSmartCreateJob(QString jobId);
  // One page of the facility matrix (50 items from `offset`): "items" and "hasMore".
  [[nodiscard]] QCoro::Task<Json> loadFacilityMatrix(QDateTime startDate, QDateTime endDate, qint64 offset);

  // --- Writes.
  [[nodiscard]] QCoro::Task<Json> saveRecord(Json input);
  [[nodiscard]] QCoro::Task<Json> markRecordRead(QString id, qint64 revision);
  // `requestId` given: sent as "requestId", so a decision repeated after a lost reply is the same one.
  [[nodiscard]] QCoro::Task<Json> reviewRecordRevision(QString decision, qint64 expectedRevision, QString id,
                                                       QString reason, QString requestId = {});
  [[nodiscard]] QCoro::Task<Json> reviewPeriod(QString fingerprint, QString reason, QString summaryId);
  // The finding travels as the map it is.
  [[nodiscard]] QCoro::Task<Json> prepareCaseFromFinding(Json finding, QString domain,
                                                         std::optional<QString> objectId = std::nullopt,
                                                         std::optional<QString> objectType = std::nullopt);
  [[nodiscard]] QCoro::Task<EnterpriseCase> createCase(Json payload);
  [[nodiscard]] QCoro::Task<EnterpriseCase> act(QString caseAction, QString caseId, qint64 expectedRevision,
                                                Json fields = Json::object());
  // One of the five resource-visibility actions; any other name is refused before anything is sent.
  [[nodiscard]] QCoro::Task<Json> resourceVisibility(QString action, Json payload);
  [[nodiscard]] QCoro::Task<Json> saveProject(Json payload);
  [[nodiscard]] QCoro::Task<Json> saveAsset(Json payload);
  [[nodiscard]] QCoro::Task<Json> saveBusinessEntry(Json payload);
  // "fileIds" travel as integers.
  [[nodiscard]] QCoro::Task<Json> createSmartCreateJob(QString domain, QList<qint64> fileIds, QString requestId);
  [[nodiscard]] QCoro::Task<Json> saveSmartCreateProject(qint64 expectedRevision, Json fields, QString jobId,
                                                         QString projectId);
  [[nodiscard]] QCoro::Task<Json> confirmSmartCreateProjects(qint64 expectedRevision, QString jobId,
                                                             QStringList projectIds);

  // --- Outside the endpoint.
  [[nodiscard]] QCoro::Task<Json> transcribeRecording(std::optional<QString> caseId, QString domain, qint64 fileId,
                                                      QString objectId, QString objectType, bool retry);
  [[nodiscard]] QCoro::Task<Json> recordingTranscriptionStatus(std::optional<QString> caseId, QString domain,
                                                               qint64 fileId, QString objectId, QString objectType);
  // The https link of the HTML document published for `days` days (public without a password).
  [[nodiscard]] QCoro::Task<QString> shareHtmlDocument(QString html, QString title, int days,
                                                       std::optional<QString> password = std::nullopt);
  [[nodiscard]] QCoro::Task<QList<Json>> loadAssetHistory(QDateTime from, QDateTime to);
  // A new repository for this service's credentials, on its request scope (lent).
  [[nodiscard]] std::unique_ptr<EnterpriseOperationReports420Repository> operationReports();

  // Reads a complete answer of the endpoint (exposed for the fuzz target): the "data" map, or throws
  // EnterpriseWorkException / api::ApiTypeError. `authorisationRefused` tells whether a 401 or 403
  // was answered (the caller invalidates).
  [[nodiscard]] static Json readReply(int status, const QByteArray &body, bool *authorisationRefused = nullptr);
  // Reads a snapshot record (exposed for the fuzz target): its "data", or nullopt when it is undated
  // or older than 7 days; throws json::ParseError or api::ApiTypeError when it is unreadable.
  [[nodiscard]] static std::optional<Json> readSnapshot(const QByteArray &text, const QDateTime &nowUtc);
  // The query text of read fields: values in their text form, as an HTML form encodes them.
  [[nodiscard]] static QByteArray queryOf(const Json &fields);

 private:
  struct InFlightLoad {
    quint64 id;
    async::SharedTask<EnterpriseWorkbench> task;
  };

  [[nodiscard]] net::RequestScope *scope() const;
  [[nodiscard]] QCoro::Task<EnterpriseWorkbench> _loadWorkbench(bool repeat);
  [[nodiscard]] QCoro::Task<EnterpriseWorkbench> _runLoad(bool repeat, quint64 generation, quint64 loadId);
  void _persistSnapshot(const EnterpriseWorkbench &workbench);
  void _removeSnapshot();
  [[nodiscard]] QCoro::Task<std::optional<EnterpriseWorkbench>> _restoreSnapshot();
  void enqueueSnapshotStep(std::function<void()> step);
  [[nodiscard]] QCoro::Task<Json> _recordingRequest(Json fields, bool post);
  [[nodiscard]] QDateTime nowUtc() const;

  QString m_token;
  QString m_contextId;
  QString m_enterpriseId;
  QString m_baseUrl;
  QString m_aiBaseUrl;
  QString m_snapshotKey;
  net::RequestScope *m_lentScope = nullptr;
  std::unique_ptr<net::RequestScope> m_ownedScope;
  async::Clock *m_clock;
  EnterpriseWorkNeighbours m_neighbours;
  std::unique_ptr<EnterpriseRecordReads> m_recordReads;
  std::optional<EnterpriseWorkbench> m_cachedWorkbench;
  std::chrono::milliseconds m_workbenchReuse{0};
  qint64 m_cachedAtMs = 0;  // monotonic, when m_cachedWorkbench was stored by a load
  std::optional<InFlightLoad> m_inFlightLoad;
  quint64 m_generation = 0;
  quint64 m_loadCounter = 0;
  int m_writeCount = 0;
  bool m_disposed = false;
  store::SnapshotStore m_snapshots{QString::fromLatin1(kSnapshotFolder)};
  async::SerialQueue m_snapshotWrites;
  std::optional<async::SharedTask<std::optional<EnterpriseWorkbench>>> m_restoring;
  // Last: its guards die first, so a coroutine resuming after the service is gone touches nothing.
  async::Generation m_life;
};

}  // namespace veltro::work

#pragma once
// The download transfer service, as far as the composition root binds it to the signed-in account:
// one service for the application, switched to the phone number, identity context and token of the
// current session.
//
// It keeps the account's transfer table and its state file ("download_transfers/<scope>.json" under the
// application data folder), loaded once per binding and written whole through a ".tmp" file.

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <optional>
#include <qcoro/qcorotask.h>

#include "foundation/async/guard.h"
#include "foundation/async/serial_queue.h"
#include "foundation/net/http_client.h"
#include "files/services/download_transfer_records.h"
#include "files/services/system_file_open_io.h"

namespace veltro {
class ActivityRegistry;
}

namespace veltro::files {

// A transfer operation that cannot go on; what() is the user text (UTF-8).
// An answer refused for its status carries that status.
class DownloadTransferError : public std::runtime_error {
 public:
  explicit DownloadTransferError(const QString &message, std::optional<int> status = std::nullopt)
      : std::runtime_error(message.toStdString()), m_status(status) {}
  [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }
  [[nodiscard]] std::optional<int> status() const { return m_status; }

 private:
  std::optional<int> m_status;
};

class DownloadTransferService : public QObject {
  Q_OBJECT

 public:
  static constexpr char16_t kSessionChangedText[] = u"下载身份已变更";

  // Where the service keeps its files; each replaceable for tests.
  struct Folders {
    std::function<QString()> applicationData;
    std::function<QString()> downloads;  // the downloads folder, else the documents folder
    std::function<QString()> temporary;
  };
  [[nodiscard]] static Folders platformFolders();

  // What a download asks for; the headers carry the identity header and the bearer credential of
  // the bound session.
  struct DownloadRequest {
    QUrl uri;
    net::HttpHeaders headers;
    QString fileName;
    std::optional<qint64> expectedSize;
    bool isCache = false;  // a preview copy under the temporary folder
    std::optional<qint64> maximumBytes;
    std::optional<QString> validationExtension;
    std::optional<QString> validationMimeType;
  };

  static constexpr int kMaxRunning = 2;
  static constexpr std::chrono::milliseconds kSampleInterval{250};
  // Longest silence of a download answer before the run fails as timed out.
  static constexpr std::chrono::milliseconds kReceiveTimeout{180000};

  // Registers with `activity` (the application's registry when none is given).
  explicit DownloadTransferService(QObject *parent = nullptr);
  explicit DownloadTransferService(Folders folders, ActivityRegistry *activity = nullptr, QObject *parent = nullptr);
  ~DownloadTransferService() override;

  // Same phone and context (trimmed) with a scope set: only the token is replaced and the service
  // initialises again. Otherwise every download of the previous session is cancelled
  // ("session_changed") and the service switches to the new phone and context.
  [[nodiscard]] QCoro::Task<> updateSession(QString phone, QString contextId, QString token);

  [[nodiscard]] const QString &phone() const { return m_phone; }
  [[nodiscard]] const QString &contextId() const { return m_contextId; }
  [[nodiscard]] const QString &token() const { return m_token; }
  // SHA-256 of phone, NUL and context id; none when either is empty.
  [[nodiscard]] const std::optional<QString> &storageScope() const { return m_scope; }
  [[nodiscard]] int initializeCount() const { return m_initializeCount; }
  [[nodiscard]] int sessionSwitchCount() const { return m_switchCount; }

  [[nodiscard]] static std::optional<QString> storageScopeFor(const QString &phone, const QString &contextId);
  // The hash that identifies a scoped file download whatever the context and token; none below 1.
  [[nodiscard]] std::optional<QString> canonicalSourceKey(std::optional<qint64> fileId) const;

  // Loads the binding's state file once; later calls of the same binding do nothing.
  [[nodiscard]] QCoro::Task<> initialize();
  // Newest first.
  [[nodiscard]] QList<DownloadTransferTask> tasks() const;
  [[nodiscard]] int activeCount() const;
  [[nodiscard]] const QString &stateFilePath() const { return m_stateFile; }
  [[nodiscard]] const QString &savedRoot() const { return m_savedRoot; }
  [[nodiscard]] const QString &previewRoot() const { return m_previewRoot; }
  // Entries of the last load that could not be read.
  [[nodiscard]] int skippedOnLoad() const { return m_skippedOnLoad; }
  // ---- Files already on disk ----
  // Stores bytes a page already holds as a completed saved copy; the same bytes of the same business
  // source give back the earlier record. Empty bytes are refused.
  [[nodiscard]] QCoro::Task<DownloadTransferTask> saveBytes(QByteArray bytes, QString fileName,
                                                            std::optional<Json> businessSource = std::nullopt);
  // Completed records whose file is gone or changed become missing; saved records lose their
  // leftover preview file.
  [[nodiscard]] QCoro::Task<> refreshLocalFiles();
  // The path of a completed record whose file is still valid (size and header, no hash).
  [[nodiscard]] QCoro::Task<std::optional<QString>> localPathFor(QString id);
  // The whole file of a completed record, after every check.
  [[nodiscard]] QCoro::Task<QByteArray> readBytes(QString id);
  // Preview records of that file become missing.
  [[nodiscard]] QCoro::Task<> markCacheDeleted(QString path);
  // Opens a completed record's file with the system's application (after a refresh); false for a
  // missing or invalid record.
  [[nodiscard]] QCoro::Task<bool> open(QString id, SystemFileLauncher launcher = {});
  // Shows a completed record's file selected in the file manager (after a refresh).
  [[nodiscard]] QCoro::Task<bool> reveal(QString id, FileRevealer revealer = {});
  // Makes a completed preview copy a saved copy (copied, hash-checked); true when it is one now.
  // Calls for the same record while a copy runs join it.
  [[nodiscard]] QCoro::Task<bool> saveCopy(QString id);

  // ---- Transfers ----
  // Downloads the address into a verified local file, or finds the transfer that already serves the
  // same server file. Fails with the user text of DownloadTransferError, an office document check
  // (LocalOfficeDocumentCacheException) or the transport's own error.
  [[nodiscard]] QCoro::Task<DownloadTransferTask> download(DownloadRequest request);
  // Stops a queued or running transfer and keeps its partial file; ends once its run has stopped.
  [[nodiscard]] QCoro::Task<> pause(QString id);
  // Queues a paused or failed transfer again when it can be requested.
  [[nodiscard]] QCoro::Task<> resume(QString id);
  // None while unbound; otherwise true once the saved copy is complete.
  [[nodiscard]] QCoro::Task<std::optional<bool>> downloadViaTransferService(QUrl uri, net::HttpHeaders headers,
                                                                            QString fileName,
                                                                            std::optional<qint64> expectedSize);
  // The forced close for an update: everything running is paused and the table written.
  [[nodiscard]] QCoro::Task<> prepareForUpdate();
  // No more runs and no more notifications; running transfers stop as if paused.
  void dispose();
  [[nodiscard]] bool isDisposed() const { return m_disposed; }
  [[nodiscard]] int runningCount() const { return m_running; }
  [[nodiscard]] bool isSampling() const { return m_sampler.isActive(); }

  // Writes the whole table now; false (and the error reported) when it could not be written.
  bool persist();
  // Writes the table as it is now through the one write chain (writes close together are coalesced
  // into one); false when the write that carried it failed.
  [[nodiscard]] QCoro::Task<bool> persistAsync();

 Q_SIGNALS:
  void sessionChanged();
  void changed();

 private:
  struct Live;
  struct Completion;
  struct Writes;
  struct DownloadCall;
  struct SaveCopyRun;
  void load();
  [[nodiscard]] std::shared_ptr<Live> live(const QString &id);
  [[nodiscard]] static QCoro::Task<DownloadTransferTask> awaitCompletion(std::shared_ptr<Completion> completion);
  [[nodiscard]] bool runUnderWay(const QString &id) const;
  void cancelRun(const QString &id, const QString &reason);
  void pump();
  void sample();
  void notify();
  [[nodiscard]] QCoro::Task<> downloadSection(std::shared_ptr<DownloadCall> call);
  [[nodiscard]] QCoro::Task<> runAndSettle(QString id, async::Guard binding);
  [[nodiscard]] QCoro::Task<> runTransfer(QString id, async::Guard binding);
  [[nodiscard]] QCoro::Task<bool> saveCache(QString id);
  [[nodiscard]] QCoro::Task<> mergeKnownDuplicates(QString id);
  [[nodiscard]] QCoro::Task<bool> hasLegacySavedCopy(QString id);
  // Ends the file work of the binding that is left and starts a flag for the next one.
  void stopDiskWork();
  [[nodiscard]] QCoro::Task<> copyAndForget(QString key, QString id, std::shared_ptr<bool> done);
  [[nodiscard]] QCoro::Task<> awaitRunEnd(QString id);
  [[nodiscard]] QCoro::Task<bool> validLocalAsync(QString id, bool verifyHash);
  [[nodiscard]] bool matchesRequirements(const DownloadTransferRecord &record, const DownloadRequest &request) const;
  [[nodiscard]] std::optional<qint64> scopedFileId(const QUrl &uri) const;
  // Through "<path>.tmp" and a rename; false (and logged) when it could not be written.
  static bool writeTransferStateFile(const QString &path, const QByteArray &bytes);
  void repair(DownloadTransferRecord &record) const;
  [[nodiscard]] QString localPath(const DownloadTransferRecord &record) const;
  [[nodiscard]] bool canRequest(const DownloadTransferRecord &record) const;
  // Size, limits and header; the content hash is checked by validLocalAsync, off the event loop.
  [[nodiscard]] bool validLocal(const DownloadTransferRecord &record) const;
  [[nodiscard]] DownloadTransferTask snapshot(const DownloadTransferRecord &record) const;
  [[nodiscard]] DownloadTransferRecord *find(const QString &id);

  Folders m_folders;
  QList<DownloadTransferRecord> m_records;  // oldest first
  QString m_stateFile;
  QString m_savedRoot;
  QString m_previewRoot;
  bool m_loaded = false;
  int m_skippedOnLoad = 0;
  QString m_phone;
  QString m_contextId;
  QString m_token;
  std::optional<QString> m_scope;
  int m_initializeCount = 0;
  int m_switchCount = 0;
  ActivityRegistry *m_activity = nullptr;
  bool m_disposed = false;
  int m_running = 0;
  QTimer m_sampler;
  QElapsedTimer m_monotonic;
  QHash<QString, std::shared_ptr<Live>> m_live;
  QHash<QString, std::shared_ptr<SaveCopyRun>> m_copies;
  std::shared_ptr<Writes> m_writes;
  async::SerialQueue m_writeChain;
  async::SerialQueue m_downloadGate;
  // Read by the hashing and copying workers of this binding; set when they should give up.
  std::shared_ptr<std::atomic_bool> m_diskStop;
  // Last: its guards die first when the service goes.
  async::Generation m_binding;
};

}  // namespace veltro::files

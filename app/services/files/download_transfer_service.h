#pragma once
// The download transfer service, as far as the composition root binds it to the signed-in account:
// one service for the application, switched to the phone number, identity context and token of the
// current session.
//
// It keeps the account's transfer table and its state file ("download_transfers/<scope>.json" under the
// application data folder), loaded once per binding and written whole through a ".tmp" file.

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <stdexcept>
#include <optional>
#include <qcoro/qcorotask.h>

#include "services/files/download_transfer_records.h"

namespace veltro::files {

// A transfer operation that cannot go on; what() is the user text (UTF-8).
class DownloadTransferError : public std::runtime_error {
 public:
  explicit DownloadTransferError(const QString &message) : std::runtime_error(message.toStdString()) {}
  [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }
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

  explicit DownloadTransferService(QObject *parent = nullptr);
  explicit DownloadTransferService(Folders folders, QObject *parent = nullptr);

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

  // Writes the whole table; false (and the error reported) when it could not be written.
  bool persist();

 Q_SIGNALS:
  void sessionChanged();
  void changed();

 private:
  void load();
  void repair(DownloadTransferRecord &record) const;
  [[nodiscard]] QString localPath(const DownloadTransferRecord &record) const;
  [[nodiscard]] bool canRequest(const DownloadTransferRecord &record) const;
  [[nodiscard]] bool validLocal(const DownloadTransferRecord &record, bool verifyHash) const;
  [[nodiscard]] DownloadTransferTask snapshot(const DownloadTransferRecord &record) const;
  [[nodiscard]] DownloadTransferRecord *find(const QString &id);

  Folders m_folders;
  QList<DownloadTransferRecord> m_records;  // oldest first
  QString m_stateFile;
  QString m_savedRoot;
  QString m_previewRoot;
  bool m_loaded = false;
  int m_skippedOnLoad = 0;
  quint64 m_generation = 0;
  QString m_phone;
  QString m_contextId;
  QString m_token;
  std::optional<QString> m_scope;
  int m_initializeCount = 0;
  int m_switchCount = 0;
};

}  // namespace veltro::files

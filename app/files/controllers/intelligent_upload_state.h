#pragma once
// What the intelligent upload page "上传资料" holds, without widgets: the identity context it uploads
// into (empty when the current one is not writable), the window drop binding of that context, the
// history polling every 3 s, the lines of the last import that were not imported, and whether the
// finished history rows are listed. Imports go into the upload queue with the storage space
// "environmental_archive" and each file's source-relative path. The page renders it.
//
// A folder import or a drop that finishes after the page closed, after the session changed or for
// another context queues nothing; a drop binding that finishes after a context change unbinds itself.

#include "foundation/async/guard.h"
#include "files/models/upload_models.h"
#include "files/providers/enterprise_import_drop.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro {
class ActivityRegistry;
}
namespace veltro::async {
class Clock;
}
namespace veltro::account {
class AuthProvider;
class UserInfo;
}

namespace veltro::files {

class UploadProvider;

// The restriction texts of the page and the action sheet.
[[nodiscard]] QString intelligentUploadWriteRestrictionMessage(const account::UserInfo *user);
[[nodiscard]] bool isIntelligentUploadWriteRestrictedByPermissionSummary(const account::UserInfo *user);

// Task cards.
[[nodiscard]] QString uploadTaskStatusText(const UploadTask &task);
// The bar's value; none: indeterminate (and no bar at all for a failed task).
[[nodiscard]] std::optional<double> uploadTaskProgressValue(const UploadTask &task);
// History cards.
struct HistoryBadge {
  QString text;
  QString colour;  // "grey", "green", "amber", "red", "deepOrange", "blue", "orange"
};
[[nodiscard]] HistoryBadge historyBadge(const UploadHistoryItem &item);
[[nodiscard]] QString _resolveHistoryQueueText(const UploadHistoryItem &item);
[[nodiscard]] std::optional<double> _resolveHistoryProgress(const UploadHistoryItem &item);
[[nodiscard]] bool isOpenHistoryRow(const UploadHistoryItem &item);
// The five label-value rows of a completed row.
[[nodiscard]] QList<std::pair<QString, QString>> _buildCompletedResult(const UploadHistoryItem &item);
[[nodiscard]] QString _uploadHistoryDocumentValidityBasisText(const UploadHistoryItem &item);

// The rename rule of the action sheet: the fixed extension (from the last dot, the dot included)
// and the editable text.
struct RenameParts {
  QString current;
  QString extension;
  QString editable;
};
[[nodiscard]] RenameParts renameParts(const UploadHistoryItem &item);

class IntelligentUploadState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kHistoryPollMs = 3000;
  // The extensions the file picker offers.
  [[nodiscard]] static QStringList pickerExtensions();

  // What the page reads: the account state, the upload queue (none: uploads are unavailable), the
  // clock of the history poll and the activity registry of the file picker.
  struct Services {
    account::AuthProvider &auth;
    UploadProvider *uploads = nullptr;
    async::Clock &clock;
    ActivityRegistry &activity;
  };

  explicit IntelligentUploadState(Services services, QObject *parent = nullptr);
  ~IntelligentUploadState() override;

  // Follows the account state from now on.
  void attach();
  // The page is the top-most route (drops reach it only then).
  void setTopMost(std::function<bool()> topMost) { m_topMost = std::move(topMost); }

  [[nodiscard]] const QString &contextId() const { return m_contextId; }
  [[nodiscard]] bool writable() const;
  [[nodiscard]] bool mayUpload() const;
  [[nodiscard]] bool restrictedByPermissions() const;
  [[nodiscard]] QString restrictionText() const;
  [[nodiscard]] bool showCompleted() const { return m_showCompleted; }
  [[nodiscard]] const QStringList &notImported() const { return m_notImported; }
  [[nodiscard]] bool dropBound() const { return static_cast<bool>(m_unbindDrop); }
  [[nodiscard]] bool polling() const { return m_polling; }
  [[nodiscard]] UploadProvider *uploads() const;
  [[nodiscard]] QList<std::shared_ptr<const UploadTask>> tasks() const;
  [[nodiscard]] QList<UploadHistoryItem> openRows() const;
  [[nodiscard]] QList<UploadHistoryItem> finishedRows() const;
  [[nodiscard]] const account::UserInfo *user() const;

  void toggleCompleted();
  // The picked files (after the platform picker).
  QCoro::Task<> _pickFiles(std::function<QCoro::Task<QList<GovernmentImportFile>>()> pick);
  QCoro::Task<> _pickFolder(std::function<QCoro::Task<QList<GovernmentImportFile>>(ImportFailureReport)> pick);
  void _enqueueImport(const EnterpriseImportBatch &batch, const QString &contextId);
  void retryHistory();

  // The action sheet's operations (19.112); each answers the snack bar text, or none.
  QCoro::Task<std::optional<QString>> retryProcessing(UploadHistoryItem item);
  QCoro::Task<std::optional<QString>> restoreName(UploadHistoryItem item);
  QCoro::Task<std::optional<QString>> rename(UploadHistoryItem item, QString typed);
  QCoro::Task<std::optional<QString>> remove(UploadHistoryItem item);

  // One tick of the history polling (public so that tests need not wait 3 s).
  void _onPollTick();

 Q_SIGNALS:
  void changed();
  void notice(const QString &text);

 private:
  void _didChangeDependencies();
  QCoro::Task<> _bindDrop(quint64 generation, QString token);
  QCoro::Task<> _poll(quint64 generation);
  [[nodiscard]] QString token() const;

  Services m_services;
  QString m_contextId;
  bool m_attached = false;
  bool m_showCompleted = false;
  ImportDropUnbind m_unbindDrop;
  quint64 m_dropGeneration = 0;
  quint64 m_pollGeneration = 0;
  bool m_polling = false;
  QStringList m_notImported;
  std::function<bool()> m_topMost;
  async::Generation m_life;  // last
};

}  // namespace veltro::files

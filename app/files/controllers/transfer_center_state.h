#pragma once
// What the transfer center holds, without widgets: the tab (downloads, uploads, local files), the
// filter chip of the tab, the search text, the transfers being saved to this computer, the error
// banners and the refresh; and the rows of the current tab, made from the snapshots of the download
// transfer service and the upload queue by transferRows(). The page renders it.
//
// Every action notes the scope key (phone and identity context) when it starts and drops its late
// effects when the key changed or the state is gone.

#include "foundation/async/guard.h"
#include "files/models/upload_models.h"
#include "files/services/download_transfer_records.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AuthProvider;
}

namespace veltro::files {

class DownloadTransferService;
class UploadProvider;

// "1023 B", "1.5 KB", "1.0 MB", "1.0 GB" (fractions of bytes dropped).
[[nodiscard]] QString transferFileSize(double bytes);

enum class TransferAction { openSource, pause, resume, retry, open, menu, retryUpload, retryProcessing };

struct TransferRow {
  enum class Kind { download, upload, history };
  QString key;  // "download-<id>", "upload-<request id>", "upload-history-<file id>"
  Kind kind = Kind::download;
  QString name;
  QString status;
  QString detail;
  QString speed;
  QString location;
  QString receivedTime;  // a time in the detail as the service wrote it, for the tooltip
  QString error;
  QString iconName;
  std::optional<double> progress;
  bool showProgress = false;
  bool active = false;
  bool failed = false;
  QList<TransferAction> actions;
  QString actionLabel;  // the retry button's words on upload rows
  bool actionEnabled = true;
  bool isCache = false;
  bool menuEnabled = true;
  QString id;  // transfer id, upload request id or file id
  friend bool operator==(const TransferRow &, const TransferRow &) = default;
};

struct TransferRowInput {
  int tab = 0;
  int filter = 0;
  QString search;
  QSet<QString> saving;
  QList<DownloadTransferTask> downloads;
  QList<std::shared_ptr<const UploadTask>> uploads;
  QList<UploadHistoryItem> history;
  std::function<bool(qint64)> retryingProcessing;
};

// The rows of one tab.
[[nodiscard]] QList<TransferRow> transferRows(const TransferRowInput &input);
// The row of one download on the downloads (tab 0) or local files (tab 2) tab.
[[nodiscard]] TransferRow downloadRow(const DownloadTransferTask &task, int tab, bool saving);

// transferRows() that keeps the rows of downloads whose snapshot did not change since the last call,
// so a progress report of a few transfers among thousands rebuilds only their rows.
class TransferRowCache {
 public:
  struct Update {
    bool sameKeys = false;       // the rows of the call before, in the same order
    QList<TransferRow> rows;     // all rows, when not sameKeys
    QList<TransferRow> rebuilt;  // the rows rebuilt, when sameKeys
  };
  // The rows, and what changed since the call before; a progress report of a few transfers among
  // thousands copies none of the others.
  // `shown`: how many rows the list holds now; another number than the last call gave means the
  // list was changed elsewhere, and the whole list comes back.
  [[nodiscard]] Update update(const TransferRowInput &input, int shown = -1);
  // All rows (update() with the whole list every time).
  [[nodiscard]] QList<TransferRow> rows(const TransferRowInput &input);

 private:
  struct Entry {
    DownloadTransferTask task;
    int tab = 0;
    bool saving = false;
    TransferRow row;
    quint64 seen = 0;
  };
  QHash<QString, Entry> m_downloads;
  QStringList m_order;  // the keys of the last rows, in order
  quint64 m_pass = 0;
};
// The search rule: the lower-case name contains the trimmed, lower-cased text.
[[nodiscard]] bool transferNameMatches(const QString &name, const QString &search);

class TransferCenterState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDownloads = 0;
  static constexpr int kUploads = 1;
  static constexpr int kLocalFiles = 2;

  // The account state, the download transfers and the upload queue (either may be absent).
  struct Services {
    account::AuthProvider &auth;
    DownloadTransferService *transfers = nullptr;
    UploadProvider *uploads = nullptr;
  };

  explicit TransferCenterState(Services services, QObject *parent = nullptr);
  ~TransferCenterState() override;

  void attach();

  [[nodiscard]] int tab() const { return m_tab; }
  [[nodiscard]] int filter() const { return m_filter; }
  [[nodiscard]] const QString &search() const { return m_search; }
  [[nodiscard]] bool refreshing() const { return m_refreshing; }
  [[nodiscard]] const QSet<QString> &saving() const { return m_saving; }
  [[nodiscard]] bool signedIn() const;
  // The banner of the current tab, or none.
  [[nodiscard]] std::optional<QString> bannerText() const;
  [[nodiscard]] QList<TransferRow> rows() const;
  // rows() and, when only some rows changed in place, their keys (the page then touches those alone).
  [[nodiscard]] TransferRowCache::Update rowUpdate(int shown) const;
  [[nodiscard]] QString emptyTitle() const;
  [[nodiscard]] QString scopeKey() const;
  [[nodiscard]] static QStringList filterLabels(int tab);

  void setTab(int tab);
  void setFilter(int filter);
  void setSearch(const QString &text);
  QCoro::Task<> _refresh();
  // Runs a row action; false or a failure shows "操作未完成，请确认文件仍存在后重试".
  QCoro::Task<> _act(std::function<QCoro::Task<bool>()> action);
  QCoro::Task<> _saveLocal(QString id);
  QCoro::Task<> pause(QString id);
  QCoro::Task<> resume(QString id);
  QCoro::Task<> openExternally(QString id);
  QCoro::Task<> reveal(QString id);
  QCoro::Task<> retryUpload(QString uploadRequestId);
  QCoro::Task<> retryProcessing(qint64 fileId);

 Q_SIGNALS:
  void changed();
  // A snack bar text.
  void notice(const QString &text);
  // "使用外部应用打开" of a program or script: refused, the page offers its folder instead.
  void programBlocked(const QString &id);
  void searchReset(const QString &text);

 private:
  void _scopeChanged();
  [[nodiscard]] bool still(const QString &scope) const;

  Services m_services;
  int m_tab = 0;
  int m_filter = 0;
  QString m_search;
  std::optional<QString> m_scopeKey;
  std::optional<QString> m_localError;
  std::optional<QString> m_historyError;
  bool m_refreshing = false;
  QSet<QString> m_saving;
  bool m_attached = false;
  mutable TransferRowCache m_cache;
  async::Generation m_life;  // last
};

}  // namespace veltro::files

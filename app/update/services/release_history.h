#pragma once
// The published releases with their grouped release notes: read strictly from the web host's
// "/enterprise/assets/release-history.json", with the last good copy kept in the preference store
// ("app_release_history_v1") for offline use. Also the plain release-notes text of the version
// feed, parsed into the same groups.

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace veltro::async {
template <typename T>
class SharedTask;
}

namespace veltro::update {

struct ReleaseNoteGroup {
  QString title;  // may be empty for items before any heading
  QStringList items;

  // Groups of a plain text: known headings ("## 新增：", "**优化**") start groups, list lines are items.
  [[nodiscard]] static QList<ReleaseNoteGroup> fromText(const QString &text);
  // "新增"/"新增功能" -> "新功能"; "修复与优化"/"优化和修复"/"改进"/"优化"/"修复" -> "优化与修复";
  // anything else its clean text.
  [[nodiscard]] static QString normalizeTitle(const QString &title);
  // Trimmed, without one leading tag "【…】".
  [[nodiscard]] static QString cleanText(const QString &text);

  friend bool operator==(const ReleaseNoteGroup &, const ReleaseNoteGroup &) = default;
};

// A feed that breaks a rule ("Invalid release history", "Invalid release record",
// "Invalid release group", "Invalid release item", "Duplicate release").
class ReleaseHistoryFormatError : public std::runtime_error {
 public:
  explicit ReleaseHistoryFormatError(const char *text) : std::runtime_error(text) {}
};

// The history could be neither downloaded nor read from the stored copy.
class ReleaseHistoryException : public std::runtime_error {
 public:
  ReleaseHistoryException() : std::runtime_error("Release history unavailable") {}
};

struct AppRelease {
  QString version;  // three dot-separated numbers
  QString date;     // yyyy-MM-dd
  std::optional<qint64> buildNumber;
  bool webOnly = false;
  QList<ReleaseNoteGroup> groups;  // never empty

  // "4.2.5+8250", or "4.2.5" without a build number.
  [[nodiscard]] QString fullVersion() const;
  // Throws ReleaseHistoryFormatError.
  [[nodiscard]] static AppRelease fromJson(const Json &record);
  // Negative when a is newer (comes first): versions numerically, then build numbers (none as 0).
  [[nodiscard]] static int newestFirst(const AppRelease &a, const AppRelease &b);
};

struct ReleaseHistory {
  QList<AppRelease> releases;  // newest first
  bool fromCache = false;      // read from the stored copy because the download failed
};

class ReleaseHistoryService : public QObject {
  Q_OBJECT

 public:
  static constexpr char kStoreKey[] = "app_release_history_v1";
  static constexpr std::chrono::seconds kTimeout{12};

  // The process's service, made on first use.
  [[nodiscard]] static ReleaseHistoryService &instance();
  // Separate services are for tests. An empty address means the web host's feed at load time.
  explicit ReleaseHistoryService(QString feedAddress = {}, QObject *parent = nullptr);
  ~ReleaseHistoryService() override;

  // One load at a time for the process; without `refresh` the history in memory is answered.
  // Throws ReleaseHistoryException when neither the feed nor the stored copy gives a history.
  [[nodiscard]] QCoro::Task<ReleaseHistory> load(bool refresh = false);
  // Throws ReleaseHistoryFormatError.
  [[nodiscard]] static QList<AppRelease> parse(const QString &text);

  [[nodiscard]] const std::optional<ReleaseHistory> &cached() const { return m_memory; }
  [[nodiscard]] bool isLoading() const;
  [[nodiscard]] QString feedAddress() const;

 Q_SIGNALS:
  void loaded();

 private:
  QCoro::Task<ReleaseHistory> runLoad();
  QCoro::Task<ReleaseHistory> runTracked();

  QString m_feedAddress;
  std::optional<ReleaseHistory> m_memory;
  std::shared_ptr<async::SharedTask<ReleaseHistory>> m_loading;
  std::unique_ptr<net::RequestScope> m_scope;
};

}  // namespace veltro::update

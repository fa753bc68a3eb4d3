#pragma once
// The published version feed of the web host: whether a newer build than the installed one is
// published, with its release notes; and the installed program's package information.

#include "foundation/net/http_client.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace veltro::update {

// The installed application's version and build number, as the package information gives them.
struct AppPackageInfo {
  QString version;      // "4.2.5"
  QString buildNumber;  // "8250"
};
using AppPackageInfoSource = std::function<QCoro::Task<AppPackageInfo>()>;
// The running program's package information (the build settings).
[[nodiscard]] QCoro::Task<AppPackageInfo> readAppPackageInfo();

// A failure of the version check ("Invalid installed build", "Update check failed",
// "Invalid published build"); never shown to the user.
class AppUpdateCheckError : public std::runtime_error {
 public:
  explicit AppUpdateCheckError(const char *text) : std::runtime_error(text) {}
};

struct AiChatAppUpdateNotice {
  QString notes;
  qint64 latestBuild = 0;
};

inline constexpr char16_t kDefaultReleaseNotes[] = u"为了保证使用体验与功能完整性，请更新到最新版本。";

// Trimmed decimal digits read as an integer above 0; none otherwise.
[[nodiscard]] std::optional<qint64> parseAiChatAppBuildNumber(const QString &text);

// GETs "<webHost>/enterprise/version.txt" (10 s) and, when it names a newer build than
// `installedBuild`, "<webHost>/enterprise/release-notes.txt" (10 s; default notes on any failure).
// None when nothing newer is published.
[[nodiscard]] QCoro::Task<std::optional<AiChatAppUpdateNotice>> fetchAiChatAppUpdateNotice(
    QString installedBuild, QPointer<net::RequestScope> scope = {}, QString webHost = {});

}  // namespace veltro::update

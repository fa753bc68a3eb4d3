/*
 * Compares the installed build number with the one published on the web host and, if that is
 * larger, returns it with release notes. The two requests run one after the other, and the notes
 * are requested just when there is something to announce. A failed version request stops the
 * check, while failed notes are replaced by the default text.
 */
#include "update/services/app_update_notice.h"

#include "foundation/config/build_config.h"
#include "foundation/text/text_patterns.h"

#include <QUrl>

namespace veltro::update {

namespace {

constexpr std::chrono::seconds kFeedTimeout{10};

net::HttpRequest feedRequest(const QString &address, const QPointer<net::RequestScope> &scope) {
  net::HttpRequest request;
  request.url = QUrl(address);
  request.timeout = kFeedTimeout;
  // Redirects are handed back and not followed, so a 302 counts as a status other than 200.
  request.maxRedirects = 0;
  request.returnRedirects = true;
  request.scope = scope;
  return request;
}

}  // namespace

QCoro::Task<AppPackageInfo> readAppPackageInfo() {
  co_return AppPackageInfo{BuildConfig::appVersion(), BuildConfig::appBuild()};
}

std::optional<qint64> parseAiChatAppBuildNumber(const QString &value) {
  const QString trimmed = text::trimEcma(value);
  if (trimmed.isEmpty()) return std::nullopt;
  // Checked by hand because toLongLong also takes a sign; "+8250" is refused here.
  for (const QChar c : trimmed) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  bool ok = false;
  const qint64 number = trimmed.toLongLong(&ok);
  // A number beyond 64 bits clears ok, and zero is no valid build.
  if (!ok || number <= 0) return std::nullopt;
  return number;
}

QCoro::Task<std::optional<AiChatAppUpdateNotice>> fetchAiChatAppUpdateNotice(QString installedBuild,
                                                                               QPointer<net::RequestScope> scope,
                                                                               QString webHost) {
  const auto installed = parseAiChatAppBuildNumber(installedBuild);
  if (!installed) throw AppUpdateCheckError("Invalid installed build");
  if (webHost.isEmpty()) webHost = BuildConfig::webHost();

  const net::HttpResponse version =
      co_await net::HttpClient::shared().send(feedRequest(webHost + QStringLiteral("/enterprise/version.txt"), scope));
  if (version.status != 200) throw AppUpdateCheckError("Update check failed");
  const auto published = parseAiChatAppBuildNumber(QString::fromUtf8(version.body));
  if (!published) throw AppUpdateCheckError("Invalid published build");
  // An equal build is not news: 8250 installed and 8250 published gives none.
  if (*installed >= *published) co_return std::nullopt;

  QString notes;
  try {
    const net::HttpResponse response = co_await net::HttpClient::shared().send(
        feedRequest(webHost + QStringLiteral("/enterprise/release-notes.txt"), scope));
    if (response.status == 200) {
      // The feed may write line breaks as a backslash followed by "n"; these two characters become
      // one real line break before trimming.
      notes = text::trimEcma(QString::fromUtf8(response.body).replace(QStringLiteral("\\n"), QStringLiteral("\n")));
    }
  } catch (const net::HttpError &) {
    // Not a failure of the check: the default notes are shown.
  }
  // Covers a failed request, another status and notes that are blank after trimming.
  if (notes.isEmpty()) notes = QString::fromUtf16(kDefaultReleaseNotes);
  co_return AiChatAppUpdateNotice{notes, *published};
}

}  // namespace veltro::update

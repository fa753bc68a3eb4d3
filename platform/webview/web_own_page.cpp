/*
 * Puts a request interceptor on a fresh off-the-record profile so that one scheme and host get
 * through, then loads index.html from there and reports failures by callback. Replies are read
 * from memory buffers that belong to their jobs. Release callbacks wait in a process-wide table
 * keyed by owner: an owner destroyed early takes its entry out, and the rest run as the
 * application object goes down.
 */
#include "web_own_page.h"

#include "webview_log.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>

namespace veltro::platform {

namespace {

QHash<QObject *, std::function<void()>> &pendingReleases() {
  static QHash<QObject *, std::function<void()>> releases;
  return releases;
}

void releaseAllOwnPages() {
  // The table is emptied before the loop because a release may destroy its owner, whose destroyed
  // handler then removes from the table; looping over the table itself would change it under the
  // iteration.
  const QHash<QObject *, std::function<void()>> releases = std::exchange(pendingReleases(), {});
  for (const std::function<void()> &release : releases) release();
}

class OwnFilesOnly final : public QWebEngineUrlRequestInterceptor {
 public:
  OwnFilesOnly(const char *scheme, const char *host, const char *logName, QObject *parent)
      : QWebEngineUrlRequestInterceptor(parent), m_scheme(scheme), m_host(host), m_logName(logName) {}

  void interceptRequest(QWebEngineUrlRequestInfo &info) override {
    if (isOwnPageAddress(info.requestUrl(), m_scheme, m_host)) return;
    qCInfo(lcWebView) << m_logName << "refused" << info.requestUrl().scheme();
    info.block(true);
  }

 private:
  // The three pointers are kept, not copied, so the strings must outlive the interceptor, as
  // string constants do.
  const char *m_scheme;
  const char *m_host;
  const char *m_logName;
};

}  // namespace

// QUrl holds scheme and host in lower case and this comparison heeds case, so both arguments must
// be lower case. Port and path are not compared.
bool isOwnPageAddress(const QUrl &url, const char *scheme, const char *host) {
  return url.scheme() == QLatin1String(scheme) && url.host() == QLatin1String(host);
}

QWebEngineProfile *newOwnPageProfile(QObject *owner, const char *scheme, const char *host, const char *logName) {
  auto *profile = new QWebEngineProfile(owner);  // off the record: in memory, its own
  profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile->setUrlRequestInterceptor(new OwnFilesOnly(scheme, host, logName, profile));
  return profile;
}

void restrictOwnPageSettings(QWebEngineSettings *settings) {
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
}

QUrl ownPageIndex(const char *scheme, const char *host) {
  QUrl index;
  index.setScheme(QString::fromLatin1(scheme));
  index.setHost(QString::fromLatin1(host));
  index.setPath(QStringLiteral("/index.html"));
  return index;
}

void loadOwnPage(QWebEnginePage *page, const char *scheme, const char *host, const char *logName,
                 const std::function<void(bool processEnded)> &failed) {
  // Both handlers stay connected, so `failed` must bear running more than once, say for a failed
  // load and later a process end. The termination status is ignored: a normal exit counts too.
  QObject::connect(page, &QWebEnginePage::loadFinished, page, [failed](bool ok) {
    if (!ok) failed(false);
  });
  QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page, [failed, logName] {
    qCWarning(lcWebView) << logName << "its process ended";
    failed(true);
  });
  page->load(ownPageIndex(scheme, host));
}

void replyOwnPageBytes(QWebEngineUrlRequestJob *job, const QByteArray &mime, const QByteArray &body) {
  // The engine reads the buffer after this function has returned, so it lives on the heap as the
  // job's child and goes with it.
  auto *buffer = new QBuffer(job);
  buffer->setData(body);
  buffer->open(QIODevice::ReadOnly);
  job->reply(mime, buffer);
}

void releaseBeforeEngineShutdown(QObject *owner, std::function<void()> release) {
  static const bool routine = [] {
    qAddPostRoutine(&releaseAllOwnPages);
    return true;
  }();
  Q_UNUSED(routine);
  // One release per owner: a second call for the same owner replaces the first.
  pendingReleases().insert(owner, std::move(release));
  QObject::connect(owner, &QObject::destroyed, [owner] { pendingReleases().remove(owner); });
}

}  // namespace veltro::platform

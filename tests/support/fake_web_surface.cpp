/*
 * Records what the host asks of the page and emits the signals a real page would cause, but only
 * when the test calls for them. Each load call stores the new page address at once without
 * reporting a result; finishLoad() or one of the fail methods later reports the outcome for
 * whatever address is current then.
 */
#include "fake_web_surface.h"

#include "webview/web_page_rules.h"

#include <QFileInfo>

namespace veltro::test {

FakeWebSurface::FakeWebSurface(platform::WebSurfaceSettings settings, QWidget *parent)
    : platform::WebSurface(parent), m_settings(std::move(settings)) {
  setObjectName(m_settings.feature + QStringLiteral("-web-view"));
  setAccessibleName(QStringLiteral("网页内容"));
  setFocusPolicy(Qt::StrongFocus);
}

void FakeWebSurface::loadUrl(const QUrl &url) {
  m_pageUrl = url;
  m_loads.append({Load::Kind::Url, url, {}, {}});
}

void FakeWebSurface::loadPageFile(const QString &path) {
  m_pageUrl = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
  m_loads.append({Load::Kind::PageFile, m_pageUrl, path, {}});
}

void FakeWebSurface::loadHtml(const QByteArray &utf8) {
  m_pageUrl = QUrl(QStringLiteral("%1://fake/").arg(QString::fromLatin1(platform::kWebDocumentScheme)));
  m_loads.append({Load::Kind::Html, m_pageUrl, {}, utf8});
}

// Nothing runs here: the callback waits until answerScripts() is called, and an empty one is
// stored too and skipped there.
void FakeWebSurface::evaluateScript(const QString &script, std::function<void(const QVariant &)> done) {
  m_scripts.append(script);
  m_unanswered.append(std::move(done));
}

void FakeWebSurface::answerScripts(const QVariant &value) {
  // The list is emptied before the callbacks run, so one that evaluates another script adds to a
  // fresh list. That script waits for the next answerScripts() call.
  const QList<std::function<void(const QVariant &)>> waiting = std::exchange(m_unanswered, {});
  for (const auto &done : waiting) {
    if (done) done(value);
  }
}

void FakeWebSurface::postMessage(const QString &name, const QString &payloadJson) { m_posted.append({name, payloadJson}); }

void FakeWebSurface::finishLoad() {
  Q_EMIT loadFinished(platform::WebLoadResult{platform::WebLoadResult::Outcome::Succeeded, m_pageUrl, 200, {}});
}

void FakeWebSurface::post(const QString &name, const Json &payload) { postRaw(name, json::dumpCompactText(payload)); }

void FakeWebSurface::postRaw(const QString &name, const QString &payload) { Q_EMIT messageReceived(name, payload); }

void FakeWebSurface::failWithStatus(int status) {
  Q_EMIT loadFinished(platform::WebLoadResult{platform::WebLoadResult::Outcome::HttpStatus, m_pageUrl, status, {}});
}

void FakeWebSurface::failNavigation() {
  Q_EMIT loadFinished(
      platform::WebLoadResult{platform::WebLoadResult::Outcome::Failed, m_pageUrl, 0, QStringLiteral("connection refused")});
}

void FakeWebSurface::requestNavigation(const QUrl &url) {
  Q_EMIT navigationRequested(url, platform::mayNavigateWebPage(m_pageUrl, url));
}

void FakeWebSurface::requestNewWindow(const QUrl &url) { Q_EMIT newWindowRequested(url, m_settings.allowNewWindows); }

void FakeWebSurface::requestPermission(platform::WebPermission permission) {
  // Allowed permissions are granted at once, even if they are also listed as asked. Those listed
  // only as asked wait for answerPermission(), and the rest are denied at once.
  const bool granted = m_settings.allowedPermissions.contains(permission);
  if (!granted && m_settings.askedPermissions.contains(permission)) {
    const int request = ++m_lastAsked;
    // Stored before the signal, so a handler can answer from within it.
    m_asked.insert(request, permission);
    Q_EMIT permissionAsked(request, {permission});
    return;
  }
  Q_EMIT permissionRequested(permission, granted);
}

void FakeWebSurface::answerPermission(int request, bool granted) {
  const auto found = m_asked.constFind(request);
  // Unknown or already answered requests are ignored, so each one is settled at most once.
  if (found == m_asked.constEnd()) return;
  // Copied first, because erasing the entry invalidates the iterator.
  const platform::WebPermission permission = *found;
  m_asked.erase(found);
  m_answers.append({permission, granted});
  Q_EMIT permissionRequested(permission, granted);
}

void FakeWebSurface::showDialog(platform::WebDialogKind kind, const QString &message) {
  Q_EMIT dialogRequested(kind, message);
}

void FakeWebSurface::crash() { Q_EMIT renderProcessEnded(); }

}  // namespace veltro::test

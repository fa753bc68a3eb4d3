/*
 * Loads one address in a web view host and turns the reports of the host and its surface into two
 * callbacks. The first load is reported by the host; the surface handler stays silent until the
 * host is Ready and then covers later loads. Both paths end in ready() or fail(), which share
 * m_failed, so after the first failure neither callback runs again.
 */
#include "files/widgets/preview_web_view.h"

#include "foundation/log/logging.h"
#include "kit/web_view_host.h"

#include <QVBoxLayout>

namespace veltro::files {

VELTRO_LOG_AREA(lcWebPreview, "WebPreview")

PreviewWebView::PreviewWebView(QUrl address, Settings settings, ReadyCallback onReady, FailureCallback onFailure,
                               QWidget *parent)
    : QWidget(parent), m_onReady(std::move(onReady)), m_onFailure(std::move(onFailure)) {
  setObjectName(QStringLiteral("preview-web-view"));
  kit::WebViewSettings web;
  web.feature = QStringLiteral("preview_webview2");
  web.allowedHosts = settings.allowedHosts;
  web.scriptsEnabled = settings.scriptsEnabled;
  web.bridge = false;  // a remote page: ready when it finished loading
  web.loadTimeout = settings.loadTimeout;
  m_host = new kit::WebViewHost(web, this);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_host);

  // The host's signals are connected before loadUrl(), so a report made during that call is not
  // lost.
  connect(m_host, &kit::WebViewHost::ready, this, [this] {
    // The surface reports this same load right after the host: it is not a second one.
    m_skipSurfaceLoad = true;
    ready();
  });
  connect(m_host, &kit::WebViewHost::failed, this, [this](const kit::WebViewFailure &failure) {
    switch (failure.kind) {
      case kit::WebViewFailure::Kind::TimedOut:
        fail(QStringLiteral("viewer.timeout"));
        break;
      case kit::WebViewFailure::Kind::HttpStatus:
        fail(QStringLiteral("viewer.http"), failure.httpStatus);
        break;
      case kit::WebViewFailure::Kind::ViewUnavailable:
        fail(QStringLiteral("viewer.initialize"));
        break;
      case kit::WebViewFailure::Kind::NavigationFailed:
      case kit::WebViewFailure::Kind::PageError:
        fail(QStringLiteral("viewer.navigation"));
        break;
    }
  });
  // The host can be unavailable before any address is loaded; then there is nothing to load and no
  // surface to watch.
  if (m_host->state() == kit::WebViewHost::State::Unavailable) {
    // After the current frame, so that the showing page has finished building.
    QMetaObject::invokeMethod(this, [this] { fail(QStringLiteral("viewer.initialize")); }, Qt::QueuedConnection);
    return;
  }
  m_host->loadUrl(address);
  // Loading can itself leave the host unavailable, so the state is read again. If the host's
  // failed signal also arrives, m_failed lets only the first report through.
  if (m_host->state() == kit::WebViewHost::State::Unavailable) {
    QMetaObject::invokeMethod(this, [this] { fail(QStringLiteral("viewer.initialize")); }, Qt::QueuedConnection);
    return;
  }
  // The host reports the first load; loads after it (redirects, navigations inside the page) come
  // from its surface.
  if (platform::WebSurface *surface = m_host->surface()) {
    connect(surface, &platform::WebSurface::loadFinished, this, [this](const platform::WebLoadResult &result) {
      // Until the host is Ready the first load is its to report; handling it here too would report
      // it twice.
      if (m_host->state() != kit::WebViewHost::State::Ready) return;
      // Reads and clears the flag in one step, so one surface report is skipped for each ready
      // signal and the next one counts.
      if (std::exchange(m_skipSurfaceLoad, false)) return;
      switch (result.outcome) {
        case platform::WebLoadResult::Outcome::Succeeded:
          ready();
          break;
        case platform::WebLoadResult::Outcome::HttpStatus:
          // A 404 fails the view with status 404; a status below 400 under this outcome calls
          // neither callback.
          if (result.httpStatus >= 400) fail(QStringLiteral("viewer.http"), result.httpStatus);
          break;
        case platform::WebLoadResult::Outcome::Failed:
          fail(QStringLiteral("viewer.navigation"));
          break;
      }
    });
  }
}

void PreviewWebView::ready() {
  if (m_failed) return;
  if (m_onReady) m_onReady();
}

void PreviewWebView::fail(const QString &stage, std::optional<int> status) {
  if (m_failed) return;
  // Set before the callback runs, so a further failure raised from inside it stops at the check
  // above.
  m_failed = true;
  qCDebug(lcWebPreview).noquote() << "Web preview failed stage=" + stage
                                  << "status=" + (status ? QString::number(*status) : QStringLiteral("null"));
  if (m_onFailure) m_onFailure(stage, status);
}

}  // namespace veltro::files

/*
 * Shows a report's HTML in an embedded web view and swaps it for an error page when loading fails.
 * load() hands the text to the host, whose ready and failed signals decide what is shown and
 * emitted. The stored failure steers the rest: while it is set, the widget does not count as
 * loaded and new HTML is only kept, until retry() clears it and loads again.
 */
#include "records/widgets/government_report_html.h"

#include "kit/state_view.h"
#include "kit/web_view_host.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcReportHtml, "veltro.records.reportHtml")

namespace veltro::records {

GovernmentReportHtml::GovernmentReportHtml(QString html, bool interactive, QWidget *parent,
                                           std::chrono::milliseconds openLimit)
    : QWidget(parent), m_html(std::move(html)), m_interactive(interactive) {
  setObjectName(QStringLiteral("report-html"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  kit::WebViewSettings settings;
  settings.feature = QString::fromLatin1(kFeature);
  // With scripts and bridge off, the report is displayed as a static page.
  settings.scriptsEnabled = false;
  settings.bridge = false;
  settings.loadTimeout = openLimit;
  m_host = new kit::WebViewHost(settings);
  if (!m_interactive) {
    // Mouse events pass through to what lies beneath, so a surrounding scroll area can still get
    // the wheel.
    m_host->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_host->setFocusPolicy(Qt::NoFocus);
  }
  m_state = new kit::StateView(QStringLiteral("report-html"), m_host, this);
  m_state->setPageNames({.message = QStringLiteral("report-html-failure")});
  connect(m_state, &kit::StateView::retryRequested, this, &GovernmentReportHtml::retry);
  layout->addWidget(m_state);

  connect(m_host, &kit::WebViewHost::ready, this, [this] {
    // A ready signal that comes after a failure, such as a late one after the time limit, is not
    // announced.
    if (!m_failure) Q_EMIT loaded();
  });
  connect(m_host, &kit::WebViewHost::failed, this, &GovernmentReportHtml::onHostFailed);
  // Comes last, once the signals are connected, so no outcome of the first load is missed.
  load();
}

GovernmentReportHtml::~GovernmentReportHtml() = default;

bool GovernmentReportHtml::isLoaded() const { return !m_failure && m_host->state() == kit::WebViewHost::State::Ready; }

void GovernmentReportHtml::load() {
  if (m_host->state() == kit::WebViewHost::State::Unavailable) {
    // Said once more by the host from the event loop; the failure is shown then.
    m_host->loadHtml(m_html.toUtf8());
    return;
  }
  // Brings the view back in place of an error page left by an earlier failure.
  m_state->showContent();
  m_host->loadHtml(m_html.toUtf8());
}

void GovernmentReportHtml::setHtml(const QString &html) {
  // Equal text causes no reload and so no second loaded().
  if (html == m_html) return;
  m_html = html;
  if (!m_failure) load();  // while a failure shows, the retry loads it
}

void GovernmentReportHtml::onHostFailed(const kit::WebViewFailure &failure) {
  switch (failure.kind) {
    case kit::WebViewFailure::Kind::TimedOut: fail(QString::fromUtf16(kTimeoutText)); break;
    case kit::WebViewFailure::Kind::ViewUnavailable:
      qCDebug(lcReportHtml).noquote() << "Report viewer initialization failed: " + m_host->message();
      fail(QString::fromUtf16(kStartFailedText));
      break;
    default:
      // The remaining kinds share one text for the user; their number is kept only in the debug
      // log.
      qCDebug(lcReportHtml).noquote() << "Report viewer failed: " << int(failure.kind);
      fail(QString::fromUtf16(kOpenFailedText));
      break;
  }
}

void GovernmentReportHtml::fail(const QString &message) {
  // Later failures neither change the text nor emit failed() again before a retry.
  if (m_failure) return;  // the first failure stays
  m_failure = message;
  m_state->showError(message);
  Q_EMIT failed(message);
}

void GovernmentReportHtml::retry() {
  ++m_generation;
  // Must precede load(): with the old failure still set, loaded() would be held back and a new
  // failure ignored.
  m_failure.reset();
  load();
}

QCoro::Task<platform::WebPrintOutcome> GovernmentReportHtml::print(platform::WebPrintRequest request) {
  // A report still loading or failed gives Failed at once, without asking the host.
  if (!isLoaded()) co_return platform::WebPrintOutcome::Failed;
  co_return co_await m_host->print(std::move(request));
}

}  // namespace veltro::records

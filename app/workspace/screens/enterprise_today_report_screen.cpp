/*
 * Shows the HTML report of one day, with buttons to reload it, pick another date and share it. The
 * state lives in a few fields (date, document, error, loading and sharing flags), and render()
 * derives the widgets from them, so each step changes fields first and then calls render(). The
 * loading, date and sharing steps are coroutines that check a guard from m_life after waiting,
 * before they touch the screen again. A new date clears the document and goes through load(), the
 * same path as the first load, refresh and retry.
 */
#include "workspace/screens/enterprise_today_report_screen.h"

#include "foundation/async/guarded.h"
#include "foundation/text/date_time.h"
#include "work/services/work_log.h"
#include "files/widgets/html_document_share.h"
#include "kit/button.h"
#include "kit/date_pickers.h"
#include "kit/icons.h"
#include "kit/state_view.h"
#include "kit/tokens.h"
#include "records/widgets/government_report_html.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace veltro::workspace {

EnterpriseTodayReportScreen::EnterpriseTodayReportScreen(EnterpriseTodayReportInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("today-report-screen"));
  // Has to come before lastDate(), which dereferences the clock.
  if (!m_inputs.clock) m_inputs.clock = &async::Clock::system();
  m_date = lastDate();
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(QStringLiteral("运行日报"));
  m_refresh = new kit::Button(QString(), kit::ButtonVariant::Icon, bar);
  m_refresh->setObjectName(QStringLiteral("today-report-refresh"));
  m_refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, palette().color(QPalette::WindowText), 20));
  m_refresh->setToolTip(QStringLiteral("刷新报告"));
  m_refresh->setAccessibleName(QStringLiteral("刷新报告"));
  connect(m_refresh, &QPushButton::clicked, this, [this] { async::runDetached(lcWork, load()); });
  m_share = new kit::Button(QString(), kit::ButtonVariant::Icon, bar);
  m_share->setObjectName(QStringLiteral("today-report-share"));
  m_share->setIcon(kit::lineIcon(kit::Icon::Share, palette().color(QPalette::WindowText), 20));
  m_share->setToolTip(QStringLiteral("分享HTML报告"));
  m_share->setAccessibleName(QStringLiteral("分享HTML报告"));
  connect(m_share, &QPushButton::clicked, this, [this] { async::runDetached(lcWork, share()); });
  bar->setActions({m_refresh, m_share});
  layout->addWidget(bar);

  m_stale = new QLabel(QString::fromUtf16(kStaleText), this);
  m_stale->setObjectName(QStringLiteral("today-report-stale"));
  m_stale->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_stale, 1);

  m_body = new QWidget(this);
  m_column = new QVBoxLayout(m_body);
  m_column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                               kit::tokens::kSpace16);
  m_column->setSpacing(kit::tokens::kSpace8);
  m_dateButton = new kit::Button(QString(), kit::ButtonVariant::Outlined, m_body);
  m_dateButton->setObjectName(QStringLiteral("today-report-date"));
  connect(m_dateButton, &QPushButton::clicked, this, [this] { async::runDetached(lcWork, selectDate()); });
  auto *dateRow = new QHBoxLayout;
  dateRow->addWidget(m_dateButton);
  dateRow->addStretch(1);
  m_column->addLayout(dateRow);
  m_progress = new QProgressBar(m_body);
  m_progress->setObjectName(QStringLiteral("today-report-progress"));
  // An empty range makes the bar show activity without a percentage.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  m_column->addWidget(m_progress);
  auto *report = new QWidget(m_body);
  m_reportColumn = new QVBoxLayout(report);
  m_reportColumn->setContentsMargins(0, 0, 0, 0);
  m_states = new kit::StateView(QStringLiteral("today-report"), report, m_body);
  connect(m_states, &kit::StateView::retryRequested, this, [this] { async::runDetached(lcWork, load()); });
  m_column->addWidget(m_states, 1);
  layout->addWidget(m_body, 1);
  // Puts the widgets into a consistent state even if load() returns early, as it does when no
  // loader was given.
  render();
  async::runDetached(lcWork, load());
}

EnterpriseTodayReportScreen::~EnterpriseTodayReportScreen() = default;

// Month and day are padded to two digits: 5 March 2024 becomes "2024-03-05". The same text goes to
// the loader, the date button and the name of the shared report.
QString EnterpriseTodayReportScreen::dateText() const {
  return QStringLiteral("%1-%2-%3")
      .arg(m_date.year())
      .arg(m_date.month(), 2, 10, QLatin1Char('0'))
      .arg(m_date.day(), 2, 10, QLatin1Char('0'));
}

// Asked afresh on each use, so the latest allowed date moves on while the screen stays open;
// m_date itself does not follow.
QDate EnterpriseTodayReportScreen::lastDate() const { return veltro::time::todayUtc8(m_inputs.clock->nowUtc()); }

// Without an isCurrent callback the screen counts as current for good.
bool EnterpriseTodayReportScreen::current() const { return !m_inputs.isCurrent || m_inputs.isCurrent(); }

void EnterpriseTodayReportScreen::render() {
  const bool live = current();
  m_stale->setVisible(!live);
  m_body->setVisible(live);
  m_refresh->setEnabled(!m_loading);
  m_share->setEnabled(m_html.has_value() && !m_sharing);
  m_dateButton->setText(QStringLiteral("选择报告日期 · ") + dateText());
  m_dateButton->setEnabled(!m_loading);
  m_progress->setVisible(m_loading);
  // An error takes the whole area only when there is no document. If a refresh or a share fails
  // while a report is shown, the report stays and the error appears along with it.
  if (m_error && !m_html) {
    m_states->showError(*m_error);
  } else {
    m_states->showContent();
    if (m_error) {
      m_states->showContentError(*m_error);
    } else {
      m_states->clearContentError();
    }
  }
  if (!m_html) {
    if (m_view) m_view->deleteLater();
    // deleteLater() leaves the object alive until the event loop runs, so the pointer is cleared
    // by hand; otherwise the next render() would still find the old view.
    m_view.clear();
  } else if (!m_view || m_view->html() != *m_html) {
    // Keyed by the document: a new report replaces the view.
    if (m_view) m_view->deleteLater();
    m_view = new records::GovernmentReportHtml(*m_html, true, m_reportColumn->parentWidget());
    m_view->setObjectName(QStringLiteral("today-report-view"));
    m_reportColumn->addWidget(m_view, 1);
  }
}

QCoro::Task<> EnterpriseTodayReportScreen::load() {
  // m_loading lets one load run at a time, so a second call returns without queuing. The earlier
  // document is kept during a refresh and is replaced only by a usable answer.
  if (!current() || m_loading || !m_inputs.load) co_return;
  const async::Guard guard = m_life.guard();
  m_loading = true;
  m_error.reset();
  render();
  std::optional<QString> answer;
  try {
    const QString html = co_await m_inputs.load(dateText());
    // A blank document counts as a failure, like an exception: both leave answer empty and lead to
    // the load error below.
    if (!html.trimmed().isEmpty()) answer = html;
  } catch (const std::exception &) {
  }
  // The guard comes first, since current() and the fields belong to a screen that may have been
  // destroyed during the wait. If the screen lives on but is no longer current, the answer is
  // dropped and only the loading flag is reset.
  if (!guard) co_return;
  if (!current()) {
    m_loading = false;
    render();
    co_return;
  }
  if (answer) {
    m_html = answer;
  } else {
    m_error = QString::fromUtf16(kLoadFailedText);
  }
  m_loading = false;
  render();
}

QCoro::Task<> EnterpriseTodayReportScreen::selectDate() {
  const async::Guard guard = m_life.guard();
  const std::optional<QDate> picked = co_await kit::showDatePicker(this, m_date, QDate(2000, 1, 1), lastDate());
  // Leaves the date and report alone when nothing was picked or the screen stopped being current
  // while the picker was open.
  if (!guard || !picked || !current()) co_return;
  co_await showDate(*picked);
}

QCoro::Task<> EnterpriseTodayReportScreen::showDate(QDate date) {
  const async::Guard guard = m_life.guard();
  // Limits callers that bypass the picker too: 1999-12-31 becomes 2000-01-01, and a future date
  // becomes lastDate().
  m_date = std::clamp(date, QDate(2000, 1, 1), lastDate());
  // Dropped before loading so that the old report never stands under the new date. It also
  // disables sharing until a document arrives and makes a failed load fill the area with the
  // error.
  m_html.reset();
  render();
  co_await load();
  (void)guard;
}

QCoro::Task<> EnterpriseTodayReportScreen::share() {
  // m_sharing blocks a second share while one is open, and render() disables the button for the
  // same time.
  if (!current() || !m_html || m_sharing || !m_inputs.share) co_return;
  const async::Guard guard = m_life.guard();
  m_sharing = true;
  render();
  bool failed = false;
  try {
    // The share step gets its own currency check to call; without a callback it receives one that
    // answers true.
    co_await files::showHtmlDocumentShare(this, *m_html, m_inputs.isCurrent ? m_inputs.isCurrent : [] { return true; },
                                          m_inputs.share, QStringLiteral("工作日报_") + dateText());
  } catch (const std::exception &) {
    failed = true;
  }
  if (!guard) co_return;
  // The document is still there, so render() shows this error beside the report; the next load()
  // clears it.
  if (failed && current()) m_error = QString::fromUtf16(kShareFailedText);
  m_sharing = false;
  render();
}

}  // namespace veltro::workspace

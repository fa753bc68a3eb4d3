/*
 * Shows the generated operation reports of one kind as a list and opens a chosen report as a page
 * of its own. A state object holds the loaded reports; its change signal drives refresh(), which
 * rebuilds the rows from the reports matching the current kind. Clicking a row runs open(), which
 * hands copies of the repository, services and report to a new document page. That page takes its
 * HTML from the report itself or asks the repository for it, then shows it in a viewer. Its app
 * bar actions receive the HTML once the viewer reports it loaded, and lose it again if the viewer
 * fails.
 */
#include "business/widgets/operation_reports420_view.h"

#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "work/models/enterprise_rows.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_record_type_icon.h"
#include "kit/focus_ring.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/progress_ring.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "records/widgets/government_report_html.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcReportDocument, "veltro.business.reportDocument")

namespace veltro::business {

namespace {

// A missing key and a null value both give an empty string. Other types go through json::textOf,
// so a numeric recordCount can be shown as text too.
QString textOf(const Json &row, const char *key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// One report of the list: the type icon, the period with the title, the outlets and records.
class ReportRow : public QAbstractButton {
 public:
  ReportRow(const Json &report, QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("operation-report-") + textOf(report, "id"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace10, kit::tokens::kSpace12, kit::tokens::kSpace10);
    row->setSpacing(kit::tokens::kSpace14);
    auto *icon = new EnterpriseRecordTypeIcon(report, 30, this);
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(kit::tokens::kSpace2);
    const QString title =
        textOf(report, "dateFrom") + QStringLiteral(" 至 ") + textOf(report, "dateTo") + QStringLiteral("｜") + textOf(report, "title");
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("operation-report-title"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    kit::setTextColor(titleLabel, QStringLiteral("onSurface"));
    const Json *outlets = json::find(report, "outlets");
    // A missing or non-array "outlets" counts as 0 outlets, so the subtitle still reads as a full
    // sentence.
    const int outletCount = outlets && outlets->is_array() ? int(outlets->size()) : 0;
    auto *subtitle = new QLabel(QStringLiteral("%1个排口 · %2份运行记录").arg(outletCount).arg(textOf(report, "recordCount")), this);
    subtitle->setObjectName(QStringLiteral("operation-report-subtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    kit::setTextColor(subtitle, QStringLiteral("onSurfaceVariant"));
    texts->addWidget(titleLabel);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto *chevron = new QLabel(this);
    chevron->setPixmap(kit::lineIcon(kit::Icon::ChevronRight, kit::Theme::current().colors().onSurfaceVariant, 22).pixmap(22, 22));
    row->addWidget(chevron);
    // The whole row acts as one button, so presses and hover must land on it and not on the labels
    // or the icon. This runs after the children are created, because findChildren() sees just
    // those that exist by then.
    for (QWidget *child : findChildren<QWidget *>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(title);
  }
  [[nodiscard]] QSize sizeHint() const override { return layout()->sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    const kit::ColorScheme &colors = kit::Theme::current().colors();
    // Focus is painted only while the keyboard is in use, so a row that got focus from a mouse
    // click does not stay highlighted after the pointer leaves.
    if (underMouse() || (hasFocus() && kit::FocusRing::keyboardInUse()))
      painter.fillRect(rect(), colors.surfaceContainerLow);
    // The one-pixel divider is drawn after the highlight, which would otherwise cover it.
    painter.fillRect(QRect(0, height() - 1, width(), 1), colors.outlineVariant);
  }
  void keyPressEvent(QKeyEvent *event) override {
    // QAbstractButton answers Space by itself; Return and Enter are added here. click() emits the
    // same clicked signal as the mouse, so both ways open the report through one connection.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      click();
      return;
    }
    QAbstractButton::keyPressEvent(event);
  }
};

}  // namespace

OperationReports420View::OperationReports420View(std::shared_ptr<records::EnterpriseOperationReports420Repository> repository,
                                                 QString kind, OperationDeliveryServices services,
                                                 std::function<bool()> isCurrent, QWidget *parent)
    : QWidget(parent), m_state(std::move(repository)), m_kind(std::move(kind)), m_services(std::move(services)),
      m_isCurrent(std::move(isCurrent)) {
  setObjectName(QStringLiteral("operation-reports420"));
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(kit::tokens::kSpace8);
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("operation-reports-progress"));
  // An equal minimum and maximum turns the bar into a busy indicator with no percentage.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  m_layout->addWidget(m_progress);
  m_retry = new kit::Button(QStringLiteral("报表读取失败，重试"), kit::ButtonVariant::Text, this);
  m_retry->setObjectName(QStringLiteral("operation-reports-retry"));
  connect(m_retry, &QPushButton::clicked, this, [this] { m_state.retry(); });
  m_layout->addWidget(m_retry, 0, Qt::AlignLeft);
  m_empty = new QLabel(QStringLiteral("暂无已生成报表"), this);
  m_empty->setObjectName(QStringLiteral("operation-reports-empty"));
  kit::setTextColor(m_empty, QStringLiteral("onSurfaceVariant"));
  m_layout->addWidget(m_empty);
  // This stretch must stay the last item: refresh() inserts the list just before it, counting from
  // the end of the layout.
  m_layout->addStretch(1);
  // Connected before load() so that a change reported during the call is not missed. The refresh()
  // after it draws the starting state even when nothing has been reported yet.
  connect(&m_state, &records::OperationReportsState::changed, this, [this] { refresh(); });
  m_state.load();
  refresh();
}

void OperationReports420View::setKind(const QString &kind) {
  // The same kind returns early, which keeps the existing rows and the keyboard focus in them. A
  // new kind merely filters what is already loaded.
  if (kind == m_kind) return;
  m_kind = kind;
  refresh();
}

void OperationReports420View::setRepository(std::shared_ptr<records::EnterpriseOperationReports420Repository> repository) {
  m_state.setRepository(std::move(repository));
}

void OperationReports420View::refresh() {
  m_progress->setVisible(m_state.isLoading());
  m_retry->setVisible(!m_state.isLoading() && m_state.hasFailed());
  // The rows and the delivery bar are children of m_list and go with it. Both m_list and m_rows
  // must be reset at once, since the early return below may leave no new list to replace them.
  delete m_list;
  m_list = nullptr;
  m_rows.clear();
  const QList<Json> reports = m_state.itemsOf(m_kind);
  // "No reports" may be claimed only after a completed load. While loading or after a failure, the
  // progress bar or the retry button speaks instead.
  const bool showList = !m_state.isLoading() && !m_state.hasFailed() && m_state.isLoaded();
  m_empty->setVisible(showList && reports.isEmpty());
  if (!showList || reports.isEmpty()) return;
  m_list = new QWidget(this);
  auto *column = new QVBoxLayout(m_list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The bar receives the filtered list, so its delivery actions are given the same reports as the
  // rows below it.
  auto *bar = new OperationRecordDeliveryActions420(m_state.repository(), reports, m_kind, {}, m_services, m_list);
  column->addWidget(bar, 0, Qt::AlignRight);
  for (const Json &report : reports) {
    auto *row = new ReportRow(report, m_list);
    // The report is captured by value because the loop's list is gone by the time of the click.
    connect(row, &QAbstractButton::clicked, this, [this, report] { async::runDetached(open(report)); });
    column->addWidget(row);
    m_rows.append(row);
  }
  // With the progress bar, retry button, empty label and stretch, count() is 4, so the list goes
  // in at index 3, above the stretch.
  m_layout->insertWidget(m_layout->count() - 1, m_list);
  // first() needs at least one row, which the early return for an empty list guarantees.
  setTabOrder(bar, m_rows.first());
}

// The report is taken by value because a coroutine can outlive its caller's arguments. The factory
// below captures local copies and no member, so building the page does not read this view's
// fields.
QCoro::Task<> OperationReports420View::open(Json report) {
  const std::shared_ptr<records::EnterpriseOperationReports420Repository> repository = m_state.repository();
  const OperationDeliveryServices services = m_services;
  const std::function<bool()> isCurrent = m_isCurrent;
  co_await openBusinessDetailSurface(this, [repository, report, services, isCurrent] {
    return new OperationReportDocument420(repository, report, services, isCurrent);
  });
}

// ---- one report ----

OperationReportDocument420::OperationReportDocument420(
    std::shared_ptr<records::EnterpriseOperationReports420Repository> repository, Json report,
    OperationDeliveryServices services, std::function<bool()> isCurrent, QWidget *parent)
    : QWidget(parent), m_repository(std::move(repository)), m_report(std::move(report)), m_services(std::move(services)) {
  setObjectName(QStringLiteral("operation-report-document420"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  auto *title = new QWidget(bar);
  auto *titleRow = new QHBoxLayout(title);
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->setSpacing(kit::tokens::kSpace8);
  titleRow->addWidget(new EnterpriseRecordTypeIcon(m_report, 24, title));
  auto *titleText = new QLabel(textOf(m_report, "title"), title);
  titleText->setObjectName(QStringLiteral("operation-report-document-title"));
  titleText->setTextFormat(Qt::PlainText);
  titleRow->addWidget(titleText, 1);
  bar->setTitleWidget(title);
  // Sharing waits for the document the page shows: it starts empty.
  m_actions = new OperationDocumentActions420(m_repository, m_report, QString(), textOf(m_report, "kind"),
                                              std::move(isCurrent), m_services, bar);
  bar->setActions({m_actions});
  layout->addWidget(bar);
  // The order of the pages matters: load() selects index 0 for the progress ring and index 1 for
  // the failure page. The viewer is added later and selected by pointer.
  m_body = new QStackedWidget(this);
  auto *loading = new QWidget(m_body);
  auto *loadingColumn = new QVBoxLayout(loading);
  auto *ring = new kit::ProgressRing(36, loading);
  ring->setObjectName(QStringLiteral("operation-report-document-progress"));
  loadingColumn->addWidget(ring, 0, Qt::AlignCenter);
  m_body->addWidget(loading);
  auto *failed = new QWidget(m_body);
  auto *failedColumn = new QVBoxLayout(failed);
  m_retry = new kit::Button(QStringLiteral("报表读取失败，重试"), kit::ButtonVariant::Text, failed);
  m_retry->setObjectName(QStringLiteral("operation-report-document-retry"));
  connect(m_retry, &QPushButton::clicked, this, [this] { async::runDetached(load()); });
  failedColumn->addWidget(m_retry, 0, Qt::AlignCenter);
  m_body->addWidget(failed);
  layout->addWidget(m_body, 1);
  // Must come last: the coroutine starts running at once, and with a document inside the report it
  // reaches the viewer code without waiting, using m_body and m_actions.
  async::runDetached(load());
}

// Loads the document and shows it, one run at a time. m_loadCount counts the runs that got past
// the check, including those that fail later.
QCoro::Task<> OperationReportDocument420::load() {
  if (m_loading) co_return;
  // The page can be closed while the repository answers. The guard tells whether this object still
  // exists, and is tested before members are touched again.
  const async::Guard guard(this);
  m_loading = true;
  m_failed = false;
  ++m_loadCount;
  m_body->setCurrentIndex(0);
  QString html;
  bool failed = false;
  // A document carried by the report itself saves the request; an empty or non-text value falls
  // through to the repository.
  const Json *given = json::find(m_report, "documentHtml");
  if (given && given->is_string() && !given->get_ref<const std::string &>().empty()) {
    html = json::qstr(given->get_ref<const std::string &>());
  } else {
    try {
      // Thrown so that a missing repository ends in the same catch, and so on the same failure
      // page, as a failed request.
      if (!m_repository) throw std::runtime_error("no report repository");
      // The local pointer keeps the repository alive during the wait, even if this page and its
      // member are destroyed meanwhile.
      const std::shared_ptr<records::EnterpriseOperationReports420Repository> repository = m_repository;
      records::OperationDeliveryOptions options;
      options.print = true;
      const records::OperationRecordDelivery delivery =
          co_await repository->deliver({textOf(m_report, "id")}, textOf(m_report, "kind"), options);
      html = QString::fromUtf8(delivery.bytes);
    } catch (const std::exception &error) {
      qCInfo(lcReportDocument) << "report document not read:" << error.what();
      failed = true;
    }
  }
  // Success and failure both pass here. If the page is gone, nothing below may run.
  if (!guard) co_return;
  m_loading = false;
  m_failed = failed;
  if (failed) {
    m_body->setCurrentIndex(1);
    co_return;
  }
  m_document = html;
  // The viewer is created on the first success and reused afterwards, so a later load just
  // replaces its HTML and its signals are not connected a second time.
  if (m_viewer) {
    m_viewer->setHtml(html);
  } else {
    m_viewer = new records::GovernmentReportHtml(html, true, m_body);
    m_body->addWidget(m_viewer);
    // Offered once the page shows the document, and for exactly that document.
    connect(m_viewer, &records::GovernmentReportHtml::loaded, this, [this] { m_actions->setHtml(m_viewer->html()); });
    connect(m_viewer, &records::GovernmentReportHtml::failed, this, [this] { m_actions->setHtml(QString()); });
  }
  m_body->setCurrentWidget(m_viewer);
}

}  // namespace veltro::business

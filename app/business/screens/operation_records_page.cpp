/*
 * Builds the operation records page and the document page of one record. load() shows the cached
 * workbench when there is one, then reads a fresh one; both pass through show(), which fills
 * m_summaries and creates or refreshes m_workspace. Records open through openRecord() and periods
 * through choosePeriod() and openPeriod(), on detail surfaces over the page. Coroutines that use
 * the page after a suspension first test a guard taken from m_life, because the destructor
 * advances m_life before it disposes the repository and the service.
 */
#include "business/screens/operation_records_page.h"

#include "business/screens/page_read_failure.h"
#include "foundation/async/guarded.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_rows.h"
#include "work/models/enterprise_workbench.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"
#include "records/enterprise_record_html.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_operation_records_workspace.h"
#include "business/widgets/enterprise_record_browser.h"
#include "business/widgets/operation_reports420_view.h"
#include "business/widgets/enterprise_record_document.h"
#include "kit/app_menu.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/state_view.h"
#include "kit/theme.h"
#include "foundation/text/shared_texts.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcOperationRecordsPage, "veltro.business.operationRecordsPage")

namespace veltro::business {

namespace {

// A missing key and a JSON null both give an empty string, so callers test isEmpty() and need not
// tell the two apart.
QString textOf(const Json &row, const char *key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

QString failureText(const std::exception_ptr &error) {
  return pageReadFailureText(error, QStringLiteral("运行记录读取超时，请稍后重试"),
                             QStringLiteral("运行记录暂时无法读取，请重试"));
}

records::TextPairs metadataOf(const Json &record) {
  return {{QStringLiteral("记录对象"), textOf(record, "objectName")},
          {QStringLiteral("发生时间"), records::enterpriseDate(json::find(record, "occurredAt"))},
          {QStringLiteral("填报人"), textOf(record, "actorName")}};
}

// The fields are read from the record's own form snapshot. A missing snapshot, or one of the wrong
// type, gives an empty array, so both the HTML and the on-screen document can take the result
// unchecked.
Json fieldsOf(const Json &record) {
  const Json *form = json::find(record, "formSnapshot");
  const Json *fields = form && form->is_object() ? json::find(*form, "fields") : nullptr;
  return fields && fields->is_array() ? *fields : Json::array();
}

Json valuesOf(const Json &record) {
  const Json *values = json::find(record, "values");
  return values && values->is_object() ? *values : Json::object();
}

// The reason asked before a period is confirmed; none when cancelled.
QCoro::Task<std::optional<QString>> askReviewReason(QWidget *context) {
  auto *field = new QLineEdit;
  field->setObjectName(QStringLiteral("period-review-reason"));
  field->setPlaceholderText(QStringLiteral("核实说明（可不填）"));
  auto *dialog = new kit::Dialog(context);
  dialog->setObjectName(QStringLiteral("period-review-dialog"));
  dialog->setTitle(QStringLiteral("核实本周期记录"));
  dialog->setContent(field);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("period-review-cancel"), QDialog::Rejected);
  dialog->addAction(QStringLiteral("确认核实"), QStringLiteral("period-review-confirm"), QDialog::Accepted,
                    QStringLiteral("filled"));
  // The field sits inside the dialog and may be gone once exec() returns, so it is read through a
  // QPointer; a field that has vanished counts as a cancel.
  const QPointer<QLineEdit> alive(field);
  const int result = co_await kit::DialogHost::exec(dialog);
  if (result != QDialog::Accepted || !alive) co_return std::nullopt;
  // An empty reason is still a confirmation: typing only spaces returns an empty string, not
  // nullopt, and the review goes ahead.
  co_return alive->text().trimmed();
}

// The arguments are taken by value so that they live in the coroutine frame while the dialog is
// open. The service pointer does not own its object, which is why life is tested before it is
// used.
QCoro::Task<> reviewPeriod(QPointer<QWidget> context, work::EnterpriseWorkService *service, async::Guard life, Json summary) {
  const std::optional<QString> reason = co_await askReviewReason(context);
  if (!reason || !life) co_return;  // cancelled: the page reloads as after a success
  // The fingerprint and the id both come from the summary that was handed in, so the review names
  // the period as it was read then, even if the page has loaded newer summaries since.
  co_await service->reviewPeriod(textOf(summary, "fingerprint"), *reason, textOf(summary, "id"));
}

}  // namespace

OperationRecordsPage::OperationRecordsPage(OperationRecordsPageSetup setup, QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup)) {
  setObjectName(QStringLiteral("operation-records-page"));
  work::EnterpriseWorkService::Options options;
  options.baseUrl = m_setup.baseUrl;
  options.neighbours = m_setup.neighbours;
  m_service = std::make_unique<work::EnterpriseWorkService>(m_setup.contextId, m_setup.enterpriseId, m_setup.token, options);
  // The page stands where the workspace shell will: one repository for the workspace, on a client
  // of its own, closed with the page.
  work::EnterpriseOperationReports420Repository::Config config;
  // The base URL is taken from the service, not from the setup, where it may be absent; the
  // repository and the service thus talk to the same base. The service has to be made first for
  // this.
  config.baseUrl = m_service->baseUrl();
  config.contextId = m_setup.contextId;
  config.enterpriseId = m_setup.enterpriseId;
  config.token = m_setup.token;
  m_repository = std::make_shared<records::EnterpriseOperationReports420Repository>(config);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(QStringLiteral("运行记录"));
  // A text button as it is, not in the bar's icon circle.
  auto *actions = new QWidget(bar);
  actions->setObjectName(QStringLiteral("operation-records-bar-actions"));
  auto *actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 0, 0, 0);
  m_periods = new kit::Button(QStringLiteral("周期记录"), kit::ButtonVariant::Text, actions);
  m_periods->setObjectName(QStringLiteral("operation-records-periods"));
  connect(m_periods, &QPushButton::clicked, this, [this] { async::runDetached(choosePeriod()); });
  actionRow->addWidget(m_periods);
  // Hidden until show() finds at least one period summary, so the button is not offered while
  // nothing is loaded.
  m_periods->hide();
  bar->setActions({actions});
  layout->addWidget(bar);
  m_content = new QWidget;
  auto *contentLayout = new QVBoxLayout(m_content);
  contentLayout->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24,
                                    kit::tokens::kSpace16);
  m_states = new kit::StateView(QStringLiteral("operation-records-page-state"), m_content, this);
  connect(m_states, &kit::StateView::retryRequested, this, [this] { async::runDetached(load()); });
  layout->addWidget(m_states, 1);
  // This comes last because a QCoro task runs at once up to its first suspension: load() already
  // uses m_states, and show() needs m_periods and the layout of m_content.
  async::runDetached(load());
}

OperationRecordsPage::~OperationRecordsPage() {
  // The order matters: the guards are ended first, so a coroutine that resumes during or after the
  // disposals below leaves without touching the page. The repository is also held by document
  // pages through a shared pointer, so it is disposed explicitly instead of waiting for the last
  // owner.
  m_life.next();
  if (m_repository) m_repository->dispose();
  if (m_service) m_service->dispose();
}

// Called for the cached workbench and again for the fresh one, so it must work both as first fill
// and as update. The summaries are replaced as a whole, and the button follows them in both
// directions.
void OperationRecordsPage::show(const work::EnterpriseWorkbench &workbench) {
  const QList<Json> records = workbench.recordsForBrowsing();
  m_summaries = workbench.periodSummaries();
  m_periods->setVisible(!m_summaries.isEmpty());
  // The workspace is created with the first workbench and kept; later ones only hand it new
  // records. Its existence is also how load() knows that rows are on screen.
  if (!m_workspace) {
    EnterpriseOperationRecordsWorkspaceOptions options;
    options.reportRepository = m_repository;
    options.searchable = true;
    options.services = m_setup.services;
    options.isCurrent = m_setup.isCurrent;
    options.onOpen = [this](const Json &record) { async::runDetached(openRecord(record)); };
    m_workspace = new EnterpriseOperationRecordsWorkspace(records, options, m_content);
    m_content->layout()->addWidget(m_workspace);
  } else {
    m_workspace->setRecords(records);
  }
  m_states->showContent();
}

// Runs at construction, on retry and after a period surface closes. With a cache the sequence is
// cached rows, refreshing mark, fresh rows; without one it is the loading state, then fresh rows
// or a full error.
QCoro::Task<> OperationRecordsPage::load() {
  const auto life = m_life.guard();
  work::EnterpriseWorkService *service = m_service.get();
  if (!m_workspace) m_states->showLoading();
  // The guard is tested after the await, in the same condition as the result, so cached rows that
  // arrive after the page has gone are dropped.
  if (const std::optional<work::EnterpriseWorkbench> cached = co_await service->restoreCachedWorkbench(); cached && life) {
    show(*cached);
  }
  if (!life) co_return;
  // The refreshing mark belongs over existing rows; with no workspace yet, the loading state set
  // above is still showing.
  if (m_workspace) m_states->setRefreshing(true);
  try {
    const work::EnterpriseWorkbench workbench = co_await service->loadWorkbench();
    // The page may have been destroyed while the read was pending, so the guard comes before the
    // first use of a member, here and in the catch block alike.
    if (!life) co_return;
    m_states->setRefreshing(false);
    show(workbench);
    // Only a good read ends the failure shown above the rows; showing the cached ones keeps it.
    m_states->clearContentError();
  } catch (...) {
    if (!life) co_return;
    m_states->setRefreshing(false);
    const QString text = failureText(std::current_exception());
    // Loaded rows stay; the failure shows above them.
    if (m_workspace) {
      m_states->showContentError(text);
    } else {
      m_states->showError(text);
    }
  }
}

// With one summary there is nothing to choose and it opens directly. openPeriod() takes its
// summary by value, so a later load() that replaces m_summaries does not affect the period being
// opened.
QCoro::Task<> OperationRecordsPage::choosePeriod() {
  if (m_summaries.isEmpty()) co_return;
  if (m_summaries.size() == 1) {
    co_await openPeriod(m_summaries.first());
    co_return;
  }
  const auto life = m_life.guard();
  auto *list = new QWidget;
  auto *column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("operation-records-period-dialog"));
  dialog->setTitle(QStringLiteral("周期记录"));
  for (int i = 0; i < int(m_summaries.size()); ++i) {
    // The label is the title, or the object name when there is no title, followed by the period if
    // there is one.
    QString label = textOf(m_summaries[i], "title");
    if (label.isEmpty()) label = textOf(m_summaries[i], "objectName");
    const QString period = textOf(m_summaries[i], "period");
    if (!period.isEmpty()) label += QStringLiteral(" · ") + period;
    auto *entry = new kit::Button(label, kit::ButtonVariant::Text, list);
    entry->setObjectName(QStringLiteral("operation-records-period-%1").arg(i));
    // Entries end the dialog with 100 plus their index, which keeps them clear of QDialog's own
    // codes, Rejected (0) and Accepted (1). The second entry ends with 101, which becomes index 1
    // below; a cancel gives 0 - 100 = -100 and is turned away as negative.
    connect(entry, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(100 + i); });
    column->addWidget(entry);
  }
  dialog->setContent(list);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("operation-records-period-cancel"), QDialog::Rejected);
  const int chosen = co_await kit::DialogHost::exec(dialog) - 100;
  // The upper bound is checked against the current list, because a load() finishing while the
  // dialog was open may have left fewer summaries than there were entries.
  if (!life || chosen < 0 || chosen >= m_summaries.size()) co_return;
  co_await openPeriod(m_summaries[chosen]);
}

QCoro::Task<> OperationRecordsPage::openRecord(Json record) {
  const auto repository = m_repository;
  const OperationDeliveryServices services = m_setup.services;
  const std::function<bool()> isCurrent = m_setup.isCurrent;
  // The factory captures copies and not the page, so the document it builds depends on no member
  // of this object.
  co_await openBusinessDetailSurface(this, [record, repository, services, isCurrent] {
    return new OperationRecordDocumentPage(record, repository, services, isCurrent);
  });
}

// Shows one period's records on a surface and reloads the workbench once that surface closes, so
// that a review made there shows up in the summaries.
QCoro::Task<> OperationRecordsPage::openPeriod(Json summary) {
  const auto life = m_life.guard();
  work::EnterpriseWorkService *service = m_service.get();
  const std::function<bool()> isCurrent = m_setup.isCurrent;
  const EnterprisePeriodRecordsScreen::IdentityListener identity = m_setup.identity;
  const QPointer<OperationRecordsPage> self(this);
  QString heading = textOf(summary, "objectName");
  if (heading.isEmpty()) heading = textOf(summary, "title");
  co_await openBusinessDetailSurface(this, [=]() -> QWidget * {
    // The surface reaches back to the page through a QPointer, so opening a record does nothing
    // once the page is gone.
    auto open = [self](Json record) -> QCoro::Task<> {
      if (self) co_await self->openRecord(std::move(record));
    };
    // This lambda is not a coroutine itself: it passes its captures on as arguments to
    // reviewPeriod(), whose frame then holds its own copies, so the task does not depend on the
    // lambda staying alive.
    auto review = [self, service, life](Json reviewed) -> QCoro::Task<> {
      return reviewPeriod(QPointer<QWidget>(self.data()), service, life, std::move(reviewed));
    };
    auto state = std::make_unique<records::PeriodRecordsState>(records::PeriodRecordsState::serviceLoader(service), summary,
                                                               isCurrent, open, review);
    return new EnterprisePeriodRecordsScreen(std::move(state), heading, identity);
  });
  // Runs after a plain close too, not just after a review; the load is detached so that the caller
  // of openPeriod() does not wait for it.
  if (life) async::runDetached(load());
}

// ---- one record ----

QString OperationRecordDocumentPage::recordHtml(const Json &record) {
  try {
    const Json *presentation = json::find(record, "documentPresentation");
    if (presentation && presentation->is_object() && !presentation->empty()) {
      return records::enterprisePresentedRecordHtml(*presentation);
    }
    return records::enterpriseRecordHtml(fieldsOf(record), {{QStringLiteral("记录编号"), textOf(record, "id")}},
                                         metadataOf(record), work::enterpriseRecordTitle(record), valuesOf(record));
  } catch (const std::exception &error) {
    qCInfo(lcOperationRecordsPage) << "record document not written:" << error.what();
    return {};
  }
}

OperationRecordDocumentPage::OperationRecordDocumentPage(Json record,
                                                         std::shared_ptr<records::EnterpriseOperationReports420Repository> repository,
                                                         OperationDeliveryServices services, std::function<bool()> isCurrent,
                                                         QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("operation-record-document-page"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  QString title;
  // A record whose title cannot be worked out still opens, under the general title; the bar and
  // the document below share whichever was chosen.
  try {
    title = work::enterpriseRecordTitle(record);
  } catch (const std::exception &) {
    title = QStringLiteral("运行记录");
  }
  bar->setTitle(title);
  // The actions get HTML made by recordHtml(), while the screen below builds widgets from the same
  // fields, values and metadata, so a change to those helpers reaches both.
  auto *actions = new OperationDocumentActions420(std::move(repository), record, recordHtml(record), QStringLiteral("records"),
                                                  std::move(isCurrent), std::move(services), bar);
  bar->setActions({actions});
  layout->addWidget(bar);
  auto *scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *inner = new QWidget;
  auto *column = new QVBoxLayout(inner);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                             kit::tokens::kSpace16);
  column->addWidget(new EnterpriseRecordDocument(title, metadataOf(record), {{QStringLiteral("记录编号"), textOf(record, "id")}},
                                                 fieldsOf(record), valuesOf(record), inner));
  column->addStretch(1);
  scroll->setWidget(inner);
  layout->addWidget(scroll, 1);
}

}  // namespace veltro::business

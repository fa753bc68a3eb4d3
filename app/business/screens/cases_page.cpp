/*
 * Builds the case list and the page of record drafts and resource requests from the workbench that
 * the shared base page loads. Each constructor finishes its widgets and then starts load(),
 * because show() writes into them. Opening a case reads it again, fills the case screen's inputs
 * from that answer and a copy of the workbench, and waits in the detail surface until it closes
 * before the list loads again. Coroutines test a life guard or a QPointer after each wait, since
 * the page or the case state may have gone meanwhile.
 */
#include "business/screens/cases_page.h"

#include "foundation/async/guarded.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_workbench.h"
#include "business/screens/enterprise_case_create_screen.h"
#include "business/screens/enterprise_case_screen.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_resource_visibility.h"
#include "kit/button.h"
#include "kit/navigator.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

namespace veltro::business {

Q_LOGGING_CATEGORY(lcCasesPage, "veltro.business.cases")

namespace {

// A missing key and a null value both give an empty string, so callers can compare the result
// without a test of their own.
QString textAt(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// The case pages open previews without waiting for them.
std::function<void(const archive::ArchiveMaterial &)> detachedOpener(EnterpriseBusinessEntryParameters::OpenMaterial open) {
  // An empty opener stays empty. Wrapped in the lambda it would look callable to those who test
  // it, and calling it would throw std::bad_function_call.
  if (!open) return {};
  return [open](const archive::ArchiveMaterial &material) { async::runDetached(lcCasesPage, open(material)); };
}

using RetainStep = std::function<QCoro::Task<archive::ArchiveMaterial>(
    QPointer<QWidget>, std::shared_ptr<work::WorkSessionService>, QString, Json, std::function<bool()>)>;

// The retain action of the case's discussion: the output into the archive, then into the case.
QCoro::Task<bool> retainIntoCase(QPointer<EnterpriseCaseState> state, QPointer<QWidget> at, RetainStep retain,
                                 std::shared_ptr<work::WorkSessionService> service, QString sessionId, Json output) {
  // The QPointer turns null when the case state is destroyed, so a discussion that outlives its
  // case screen ends here with false.
  if (!state || !retain) co_return false;
  const std::function<bool()> live = [state] { return state && state->current(); };
  archive::ArchiveMaterial material = co_await retain(at, std::move(service), std::move(sessionId), std::move(output), live);
  // The state is tested again because the wait for the archive step may have outlasted the case
  // screen or its identity; the material is then not taken into the case.
  if (!state || !state->current()) co_return false;
  co_return co_await state->takeRetained(std::move(material));
}

}  // namespace

CasesPage::CasesPage(BusinessEntryPageSetup setup, QWidget *parent)
    : BusinessWorkbenchPage(std::move(setup), QStringLiteral("cases-page"), QStringLiteral("事项办理"), parent) {
  setObjectName(QStringLiteral("cases-page"));
  // The cast relies on the base page having given content() a QVBoxLayout; another layout type
  // there would make it invalid.
  auto *layout = static_cast<QVBoxLayout *>(content()->layout());
  auto *create = new kit::Button(QStringLiteral("发起事项"), kit::ButtonVariant::Filled, content());
  create->setObjectName(QStringLiteral("cases-new"));
  connect(create, &QPushButton::clicked, this, [this] { async::runDetached(lcCasesPage, createCase()); });
  layout->addWidget(create, 0, Qt::AlignLeft);
  m_error = new QLabel(content());
  m_error->setObjectName(QStringLiteral("cases-open-error"));
  m_error->setWordWrap(true);
  m_error->hide();
  layout->addWidget(m_error);
  m_list = new QWidget(content());
  m_list->setObjectName(QStringLiteral("cases-list"));
  auto *listLayout = new QVBoxLayout(m_list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_list);
  layout->addStretch();
  // Started last, since a load ends in show(), which needs m_list and its layout.
  async::runDetached(lcCasesPage, load());
}

// Redraws the whole list: the old section is taken out, then a new one is filled with a button per
// case that has an id.
void CasesPage::show(const work::EnterpriseWorkbench &workbench) {
  QLayout *layout = m_list->layout();
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (item->widget()) {
      // Hidden at once because deleteLater() acts only when control is back in the event loop, and
      // until then the old rows would be drawn together with the new ones. The deferred deletion
      // also lets a row's own click handler finish.
      item->widget()->hide();
      item->widget()->deleteLater();
    }
    delete item;
  }
  auto *rows = new QWidget;
  auto *column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace4);
  int shown = 0;
  // Reading a case may throw. Rows added before that stay on the page and the reason goes to the
  // log, so one unreadable case does not empty the whole list.
  try {
    for (const work::EnterpriseCase &item : workbench.cases()) {
      const QString id = item.id();
      // Without an id a case could not be opened, so it gets no row and does not count against the
      // empty text.
      if (id.isEmpty()) continue;
      ++shown;
      auto *row = new kit::Button(item.title() + QStringLiteral(" · ") + item.statusLabel(), kit::ButtonVariant::Text, rows);
      row->setObjectName(QStringLiteral("case-row-") + id);
      connect(row, &QPushButton::clicked, this, [this, id] { async::runDetached(lcCasesPage, openCase(id)); });
      column->addWidget(row, 0, Qt::AlignLeft);
    }
  } catch (const std::exception &error) {
    qCWarning(lcCasesPage) << "cases unreadable:" << error.what();
  }
  if (shown == 0) column->addWidget(new QLabel(QStringLiteral("暂无事项")));
  layout->addWidget(new EnterpriseSection(QStringLiteral("全部事项"), rows));
}

QCoro::Task<> CasesPage::openCase(QString caseId) {
  // The guard stands for the life of the page. After each co_await it is tested before a member is
  // touched, in the error branches too.
  const async::Guard life = m_pageLife.guard();
  if (!workbench()) co_return;
  // A copy, because another load may replace the held workbench while the case is read or its
  // screen is open.
  const work::EnterpriseWorkbench bench = *workbench();
  m_error->hide();
  std::optional<work::EnterpriseCase> loaded;
  try {
    loaded = co_await service()->getCase(caseId);
  } catch (const work::EnterpriseWorkException &failure) {
    if (!life) co_return;
    m_error->setText(failure.message());
    m_error->show();
    co_return;
  } catch (...) {
    if (!life) co_return;
    m_error->setText(QStringLiteral("事项暂时无法打开，请重试"));
    m_error->show();
    co_return;
  }
  if (!life) co_return;
  // An answer for a different case is refused, so that the screen cannot open on something other
  // than the row that was clicked.
  if (loaded->id() != caseId) {
    m_error->setText(QString::fromUtf16(EnterpriseCaseState::kOtherCaseText));
    m_error->show();
    co_return;
  }
  EnterpriseCaseScreenSetup screen;
  EnterpriseCaseInputs &inputs = screen.inputs;
  inputs.service = service();
  inputs.initialCase = *loaded;
  // Keeps drafts apart by context and user: context "c1" and user 7 give "c1:7".
  inputs.draftScope = setup().contextId + QLatin1Char(':') + QString::number(bench.userId());
  inputs.objectName = records::enterpriseObjectName(bench, loaded->data());
  QString source = loaded->sourceId();
  // The prefix has seven characters, so "record:42" becomes "42" and can be compared with the
  // plain record ids below. A source without the prefix is compared as it is.
  if (source.startsWith(u"record:")) source = source.mid(7);
  for (const Json &record : bench.recentRecords()) {
    // The test for an empty source matters: a record without an id also reads as empty and would
    // otherwise match a case that has no source.
    if (!source.isEmpty() && textAt(record, "id") == source) {
      inputs.sourceRecordTitle = textAt(record, "title");
      break;
    }
  }
  inputs.materialMetadata = setup().onMaterialMetadata;
  inputs.participants = bench.participants();
  inputs.formTemplates = bench.formTemplates();
  inputs.isCurrent = setup().isCurrent;
  inputs.pickMaterials = pickMaterialsOver(this, setup());
  inputs.captureEvidence = setup().workspace.captureEvidence;
  screen.openMaterial = detachedOpener(openMaterialOver(this, setup()));
  screen.identity = setup().identity;
  if (setup().openDialogue) {
    // Holds copies and a QPointer, not this, since it may be called later from the case screen.
    // The lambda is no coroutine itself; it returns the task of the dialogue it opens.
    screen.discuss = [page = QPointer<QWidget>(this), open = setup().openDialogue, retain = setup().retainOutput](
                         EnterpriseCaseScreenSetup::Discussion discussion, EnterpriseCaseState *state) -> QCoro::Task<> {
      BusinessDialogueRequest request;
      request.businessKey = discussion.businessKey;
      request.title = discussion.title;
      request.context = discussion.context;
      request.fileIds = discussion.fileIds;
      request.retainLabel = discussion.retainLabel;
      // The request gets a retain action when the discussion allows it and the setup has the step;
      // otherwise retainOutput stays as the request made it.
      if (discussion.canRetain && retain) {
        const QPointer<EnterpriseCaseState> held(state);
        const QPointer<QWidget> at = businessSurfaceTop(page);
        request.retainOutput = [held, at, retain](std::shared_ptr<work::WorkSessionService> service, QString sessionId,
                                                  Json output) {
          return retainIntoCase(held, at, retain, std::move(service), std::move(sessionId), std::move(output));
        };
      }
      return open(businessSurfaceTop(page), std::move(request));
    };
  }
  co_await openBusinessDetailSurface(this, [screen]() -> QWidget * { return new EnterpriseCaseScreen(screen); });
  if (!life) co_return;
  // A setup without an identity test counts as current. After a change of identity the list is not
  // loaded again.
  if (!setup().isCurrent || setup().isCurrent()) co_await load();
}

QCoro::Task<> CasesPage::createCase() {
  const async::Guard life = m_pageLife.guard();
  if (!workbench()) co_return;
  EnterpriseCaseCreateInputs inputs;
  inputs.service = service();
  inputs.workbench = *workbench();
  inputs.isCurrent = setup().isCurrent;
  inputs.pickMaterials = pickMaterialsOver(this, setup());
  inputs.captureEvidence = setup().workspace.captureEvidence;
  inputs.configureWorkflowTemplates = setup().workspace.configureWorkflowTemplates;
  const QVariant result =
      co_await openBusinessDetailSurface(this, [inputs]() -> QWidget * { return new EnterpriseCaseCreateScreen(inputs); });
  // An invalid result means that the surface closed without a created case, so there is nothing to
  // reload or open.
  if (!life || !result.isValid()) co_return;
  const std::optional<Json> created = json::tryParse(result.toString().toUtf8());
  // Loaded before the case opens, because openCase() takes its participants, templates and records
  // from the held workbench. If the result is not a JSON object with an id, the reloaded list is
  // all that follows.
  co_await load();
  if (!life || !created || !created->is_object()) co_return;
  const Json *id = json::find(*created, "id");
  if (id && !id->is_null()) co_await openCase(json::textOf(*id));
}

RequestsPage::RequestsPage(BusinessEntryPageSetup setup, QWidget *parent)
    : BusinessWorkbenchPage(std::move(setup), QStringLiteral("requests-page"), QStringLiteral("资料申请"), parent) {
  setObjectName(QStringLiteral("requests-page"));
  m_drafts = new QWidget;
  m_drafts->setObjectName(QStringLiteral("requests-drafts"));
  auto *draftColumn = new QVBoxLayout(m_drafts);
  draftColumn->setContentsMargins(0, 0, 0, 0);
  m_noDrafts = new QLabel(QStringLiteral("暂无记录草稿"), m_drafts);
  m_noDrafts->setObjectName(QStringLiteral("requests-no-drafts"));
  draftColumn->addWidget(m_noDrafts);
  // The requests stay one list across loads: the model follows each load by rows.
  m_requestModel = new ResourceRequestModel(this);
  // The list starts with an empty input; show() gives it the service, rights and callbacks with
  // each workbench.
  m_requests = new EnterpriseResourceRequestList(m_requestModel, ResourceRequestInput{});
  auto *layout = static_cast<QVBoxLayout *>(content()->layout());
  layout->addWidget(new EnterpriseSection(QStringLiteral("记录草稿"), m_drafts));
  layout->addWidget(new EnterpriseSection(QStringLiteral("资料申请"), m_requests));
  layout->addStretch();
  async::runDetached(lcCasesPage, load());
}

// Makes one row but does not place it: it becomes a child of m_drafts, and showDrafts() puts it
// into the column in load order.
QWidget *RequestsPage::draftRow(const Json &record, bool canConfirm, const std::function<QCoro::Task<>()> &reload) {
  auto *row = new QWidget(m_drafts);
  row->setObjectName(QStringLiteral("requests-draft-") + textAt(record, "id"));
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto *name = new QLabel(textAt(record, "title"), row);
  name->setWordWrap(true);
  line->addWidget(name, 1);
  EnterpriseResourceVisibility::Input input;
  input.service = service();
  input.resource = record;
  input.resourceKind = QStringLiteral("records");
  input.isCurrent = setup().isCurrent;
  input.onChanged = reload;
  input.canConfirm = canConfirm;
  line->addWidget(new EnterpriseResourceVisibility(std::move(input), row));
  return row;
}

// Matches the loaded drafts with the rows of the last load by id: unchanged rows are reused,
// changed ones are redrawn and the rest removed.
void RequestsPage::showDrafts(const work::EnterpriseWorkbench &workbench, bool canConfirm,
                              const std::function<QCoro::Task<>()> &reload) {
  auto *column = static_cast<QVBoxLayout *>(m_drafts->layout());
  QStringList order;
  QHash<QString, DraftRow> kept;
  for (const Json &record : workbench.recentRecords()) {
    if (textAt(record, "status") != u"draft") continue;
    const QString id = textAt(record, "id");
    // A row per id: a repeated id keeps its first place.
    if (kept.contains(id)) continue;
    // The record's text and the right together decide whether a row is still valid. The same
    // record drawn with "|-" is drawn again once the right makes it "|c".
    const QString drawnFor = json::dumpCompactText(record) + (canConfirm ? QStringLiteral("|c") : QStringLiteral("|-"));
    // take() moves the row out of the old map, so whatever is left there after the loop belongs to
    // drafts that are gone.
    DraftRow entry = m_draftRows.take(id);
    if (!entry.row || entry.drawnFor != drawnFor) {
      if (entry.row) {
        entry.row->hide();
        entry.row->deleteLater();
      }
      entry.row = draftRow(record, canConfirm, reload);
      entry.drawnFor = drawnFor;
    }
    kept.insert(id, entry);
    order.append(id);
  }
  for (const DraftRow &gone : std::as_const(m_draftRows)) {
    gone.row->hide();
    gone.row->deleteLater();
  }
  m_draftRows = std::move(kept);
  // In the load's order, after the empty text; a row already in place is not moved.
  for (int i = 0; i < order.size(); ++i) {
    QWidget *row = m_draftRows.value(order.at(i)).row;
    // Index 0 holds the empty text, so draft i belongs at i + 1. With a, b in place and the order
    // b, a: b is found at 2 and moved to 1, which leaves a at 2, where it belongs. Rows waiting
    // for deletion are pushed behind.
    if (column->indexOf(row) != i + 1) {
      column->removeWidget(row);
      column->insertWidget(i + 1, row);
    }
    row->show();
  }
  m_noDrafts->setVisible(order.isEmpty());
}

void RequestsPage::show(const work::EnterpriseWorkbench &workbench) {
  // Kept in a local because confirm points into it.
  const Json capabilities = workbench.capabilities();
  const Json *confirm = json::find(capabilities, "canConfirmResourceHide");
  // A missing or non-boolean value counts as no right.
  const bool canConfirm = confirm && confirm->is_boolean() && confirm->get<bool>();
  const QPointer<RequestsPage> self(this);
  const std::function<QCoro::Task<>()> reload = [self]() -> QCoro::Task<> {
    // The page is handed to the inner coroutine as a parameter, which lives in the coroutine's
    // frame. A capture would live in the closure, and that may be destroyed while the load is
    // still waiting.
    return [](QPointer<RequestsPage> page) -> QCoro::Task<> {
      if (page) co_await page->load();
    }(self);
  };
  showDrafts(workbench, canConfirm, reload);

  ResourceRequestInput input;
  input.service = service();
  input.canConfirm = canConfirm;
  input.isCurrent = setup().isCurrent;
  input.onChanged = reload;
  if (const auto open = detachedOpener(openMaterialOver(this, setup()))) {
    input.openAttachment = [open](const Json &attachment) { open(archive::ArchiveMaterial::fromJson(attachment)); };
  }
  // The input is set before the rows, so that cards drawn for new requests find this load's rights
  // and callbacks.
  m_requests->setInput(input);
  m_requestModel->setRequests(workbench.resourceRequests());
}

}  // namespace veltro::business

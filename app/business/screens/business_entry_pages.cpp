/*
 * Two business pages share a base that reads an enterprise workbench, shows it and opens entries
 * for editing. A derived page's constructor starts load(), which stores first a cached and then a
 * fresh workbench and hands it to the derived show(). A click goes on to openEditor(), which runs
 * the entry screen in the detail surface and starts load() again after a save, so the rows come
 * from the service and not from the editor's answer. Coroutines hold a guard of m_life and test it
 * after a wait, because the page may be gone by then.
 */
#include "business/screens/business_entry_pages.h"

#include "business/screens/page_read_failure.h"
#include "account/providers/auth_provider.h"
#include "files/providers/upload_provider.h"
#include "business/widgets/enterprise_business_upload.h"

#include "foundation/async/guarded.h"
#include "business/models/enterprise_monitoring_rows.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "work/models/enterprise_rows.h"
#include "work/models/enterprise_workbench.h"
#include "api/api_exception.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_monitoring_detail.h"
#include "business/widgets/enterprise_monitoring_workspace.h"
#include "kit/app_dropdown.h"
#include "kit/button.h"
#include "kit/keyboard.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"
#include "kit/state_view.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

Q_LOGGING_CATEGORY(lcBusinessPages, "veltro.business.entryPages")

namespace veltro::business {

namespace {

QString textOf(const Json &row, const char *key) { return records::textOrEmpty(json::find(row, key)); }

QString failureText(const std::exception_ptr &error) {
  return pageReadFailureText(error, QStringLiteral("业务资料读取超时，请稍后重试"),
                             QStringLiteral("业务资料暂时无法读取，请重试"));
}

// The scroll area takes ownership of `content` but has no parent itself, so the caller must place
// it in a layout or widget. Being resizable, it lets the content follow the width of the viewport,
// which the word-wrapped labels need.
QScrollArea *scrolling(QWidget *content, const QString &key) {
  auto *scroll = new QScrollArea;
  scroll->setObjectName(key);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  return scroll;
}

// Business object names by id: the workbench's assets, projects and monitoring objects.
QHash<QString, QString> objectNamesOf(const work::EnterpriseWorkbench &workbench) {
  // The order of the lists decides between duplicates: assets come first, then projects, then
  // monitoring objects.
  QHash<QString, QString> names;
  QList<Json> rows = workbench.assets();
  rows.append(workbench.projects());
  const Json objects = work::enterpriseMap(json::find(workbench.data(), "businessObjects"));
  rows.append(work::enterpriseRows(json::find(objects, "monitoring")));
  for (const Json &row : rows) {
    const QString id = records::dailyObjectId(row);
    QString name = textOf(row, "objectName");
    if (name.isEmpty()) name = textOf(row, "name");
    // The first name found for an id stays. If an asset and a monitoring object both have id "7",
    // with the names "A" and "B", the result maps "7" to "A". Rows without an id or a name are
    // left out.
    if (!id.isEmpty() && !name.isEmpty() && !names.contains(id)) names.insert(id, name);
  }
  return names;
}

}  // namespace

// The first kind is the one setDomain() preselects, so the order matters: "waste" starts with
// "waste_plan". A domain not named here gets "business_entry", so the list is never empty and
// value(0) always finds a kind.
QStringList businessEntryKinds(const QString &domain) {
  if (domain == u"operations") return {QStringLiteral("maintenance"), QStringLiteral("business_entry")};
  if (domain == u"monitoring") return {QStringLiteral("monitoring_plan"), QStringLiteral("monitoring_report")};
  if (domain == u"waste") {
    return {QStringLiteral("waste_plan"), QStringLiteral("waste_storage"), QStringLiteral("waste_agreement"),
            QStringLiteral("waste_movement"), QStringLiteral("waste_opening")};
  }
  if (domain == u"disclosure") return {QStringLiteral("disclosure_item")};
  return {QStringLiteral("business_entry")};
}

// ---- BusinessWorkbenchPage ----

BusinessWorkbenchPage::BusinessWorkbenchPage(BusinessEntryPageSetup setup, const QString &key, const QString &title,
                                             QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup)), m_workbench(std::make_unique<std::optional<work::EnterpriseWorkbench>>()) {
  // The key is also the prefix of the inner object names: "monitoring-home-page" gives
  // "monitoring-home-page-content", "monitoring-home-page-scroll" and
  // "monitoring-home-page-state".
  setObjectName(key);
  work::EnterpriseWorkService::Options options;
  options.baseUrl = m_setup.baseUrl;
  options.neighbours = m_setup.neighbours;
  // Read from m_setup, since the `setup` parameter has already been moved from.
  m_service = std::make_unique<work::EnterpriseWorkService>(m_setup.contextId, m_setup.enterpriseId, m_setup.token, options);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(title);
  layout->addWidget(bar);
  m_content = new QWidget;
  m_content->setObjectName(key + QStringLiteral("-content"));
  auto *contentLayout = new QVBoxLayout(m_content);
  contentLayout->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24,
                                    kit::tokens::kSpace24);
  contentLayout->setSpacing(kit::tokens::kSpace16);
  m_states = new kit::StateView(key + QStringLiteral("-state"), scrolling(m_content, key + QStringLiteral("-scroll")), this);
  // A retry takes the same path as the first load. That first load is left to the derived
  // constructors: load() calls show(), and while this constructor runs the derived class and its
  // widgets do not exist yet.
  connect(m_states, &kit::StateView::retryRequested, this, [this] { async::runDetached(lcBusinessPages, load()); });
  layout->addWidget(m_states, 1);
}

// Moving m_life on makes the guards held by waiting coroutines false, so they return without
// touching the page when they resume. This comes before the service is disposed, as that may end
// their waits.
BusinessWorkbenchPage::~BusinessWorkbenchPage() {
  m_life.next();
  if (m_service) m_service->dispose();
}

// Empty until a load has stored a workbench. The reference is to the page's own value, which a
// later load overwrites, so code that waits in between should take a copy of what it needs.
const std::optional<work::EnterpriseWorkbench> &BusinessWorkbenchPage::workbench() const { return *m_workbench; }

void BusinessWorkbenchPage::showKeepingFocus(const work::EnterpriseWorkbench &workbench) {
  // The rows are made anew: the focus stays on the row it was on (the one that opened a screen).
  kit::rebuildKeepingFocus(m_content, [&] { show(workbench); });
}

// Runs in two stages: a cached workbench is shown at once if there is one, then the service is
// asked for a fresh one, which replaces it. The full loading state appears only while the page has
// nothing to show; later loads keep the rows and use the refreshing mark.
QCoro::Task<> BusinessWorkbenchPage::load() {
  const auto life = m_life.guard();
  work::EnterpriseWorkService *service = m_service.get();
  if (!m_workbench->has_value()) m_states->showLoading();
  if (const std::optional<work::EnterpriseWorkbench> cached = co_await service->restoreCachedWorkbench(); cached && life) {
    *m_workbench = *cached;
    showKeepingFocus(*cached);
    m_states->showContent();
  }
  // Needed although the condition above tests `life` too: that condition is also false when there
  // is no cache, and the page may have gone in either case.
  if (!life) co_return;
  if (m_workbench->has_value()) m_states->setRefreshing(true);
  try {
    const work::EnterpriseWorkbench workbench = co_await service->loadWorkbench();
    if (!life) co_return;
    m_states->setRefreshing(false);
    *m_workbench = workbench;
    showKeepingFocus(workbench);
    // Removes the error that an earlier failed refresh may have left beside the rows.
    m_states->clearContentError();
    m_states->showContent();
  } catch (...) {
    // The failure may arrive after the page was destroyed, so the guard is tested before any
    // member is used.
    if (!life) co_return;
    m_states->setRefreshing(false);
    const QString text = failureText(std::current_exception());
    // With rows on the page, even cached ones, a failed read keeps them and adds the error text.
    // Without a workbench the error takes the place of the content.
    if (m_workbench->has_value()) {
      m_states->showContentError(text);
    } else {
      m_states->showError(text);
    }
  }
}

// Gives the topmost page of the detail surface open over `page`, so that a picker or viewer opens
// above the editor and not under it. Without a session, a host or a top page the answer is `page`
// itself, which may be null.
QPointer<QWidget> businessSurfaceTop(QPointer<QWidget> page) {
  QPointer<QWidget> from = page;
  if (page) {
    if (BusinessDetailSession *session = businessDetailSessionOf(kit::Navigator::of(page)); session && session->host()) {
      if (QWidget *top = session->host()->topPage()) from = top;
    }
  }
  return from;
}

// Prefers the variant that is told where to open. The top page is looked up when the callback
// runs, not here, because the editor that will be on top is not open yet. The callback holds its
// own copy of the function and does not depend on `setup` staying alive.
EnterpriseBusinessEntryParameters::PickMaterials pickMaterialsOver(QPointer<QWidget> page, const BusinessEntryPageSetup &setup) {
  if (!setup.pickMaterialsFrom) return setup.onPickMaterials;
  return [page, pick = setup.pickMaterialsFrom]() { return pick(businessSurfaceTop(page)); };
}

// Follows the same rule as pickMaterialsOver(): the opener is resolved at the time of the call,
// and without openMaterialFrom the plain onMaterial is passed on.
EnterpriseBusinessEntryParameters::OpenMaterial openMaterialOver(QPointer<QWidget> page, const BusinessEntryPageSetup &setup) {
  if (!setup.openMaterialFrom) return setup.onMaterial;
  return [page, open = setup.openMaterialFrom](archive::ArchiveMaterial material) {
    return open(businessSurfaceTop(page), std::move(material));
  };
}

// Answers the saved entry, or nullopt when no workbench is loaded, `from` is gone, the surface
// closed without a result or this page was destroyed meanwhile. An `entry` of nullopt means a new
// entry.
QCoro::Task<std::optional<Json>> BusinessWorkbenchPage::openEditor(QPointer<QWidget> from, QString domain, QString kind,
                                                                   std::optional<Json> entry) {
  const auto life = m_life.guard();
  if (!m_workbench->has_value() || !from) co_return std::nullopt;
  EnterpriseBusinessEntryParameters parameters;
  // The editor borrows the service, which this page owns. The workbench is copied instead, so a
  // load that finishes while the editor is open does not change the one it was given.
  parameters.service = m_service.get();
  parameters.workbench = **m_workbench;
  parameters.domain = std::move(domain);
  parameters.kind = std::move(kind);
  parameters.entry = std::move(entry);
  parameters.isCurrent = m_setup.isCurrent;
  parameters.onPickMaterials = pickMaterialsOver(this, m_setup);
  parameters.onMaterial = openMaterialOver(this, m_setup);
  parameters.onMaterialMetadata = m_setup.onMaterialMetadata;
  parameters.organizationWorkspace = m_setup.organizationWorkspace;
  const EnterpriseBusinessEntryScreen::IdentityListener identity = m_setup.identity;
  const QVariant result = co_await openBusinessDetailSurface(from, [parameters, identity]() -> QWidget * {
    return new EnterpriseBusinessEntryScreen(parameters, identity);
  });
  // Tested before the result, because everything below uses the page.
  if (!life) co_return std::nullopt;
  if (!result.isValid()) co_return std::nullopt;
  // A valid result is the saved entry as JSON text. Text that does not parse gives the caller
  // nullopt, though the page still reports the save and loads again.
  const std::optional<Json> saved = json::tryParse(result.toString().toUtf8());
  kit::showSnackBar(this, kit::texts::saved());
  // A missing isCurrent counts as current. The load is detached, so the caller gets its answer
  // without waiting for the new rows.
  if (!m_setup.isCurrent || m_setup.isCurrent()) async::runDetached(lcBusinessPages, load());
  co_return saved;
}

// ---- BusinessEntryStartPage ----

BusinessEntryStartPage::BusinessEntryStartPage(BusinessEntryPageSetup setup, QWidget *parent)
    : BusinessWorkbenchPage(std::move(setup), QStringLiteral("business-entry-start-page"), QStringLiteral("新建业务条目"), parent) {
  // The cast relies on the base constructor, which gives the content widget a QVBoxLayout.
  auto *layout = static_cast<QVBoxLayout *>(content()->layout());
  m_choices = new QWidget(content());
  m_choices->setObjectName(QStringLiteral("business-entry-choices"));
  new QVBoxLayout(m_choices);
  layout->addWidget(m_choices);
  m_list = new QWidget(content());
  m_list->setObjectName(QStringLiteral("business-entry-list"));
  new QVBoxLayout(m_list);
  layout->addWidget(m_list);
  layout->addStretch();
  // Started last, because load() leads to show() and refresh(), which need both boxes and their
  // layouts.
  async::runDetached(lcBusinessPages, load());
}

// The kind is reset with the domain, since the old one may not exist in the new list: going from
// "monitoring" with "monitoring_report" to "waste" selects "waste_plan".
void BusinessEntryStartPage::setDomain(const QString &domain) {
  m_domain = domain;
  m_kind = businessEntryKinds(domain).value(0);
  refresh();
}

void BusinessEntryStartPage::setKind(const QString &kind) {
  m_kind = kind;
  refresh();
}

// The argument can be ignored because load() stores the workbench before it calls show(), and
// refresh() reads the stored one. Keep that order in load().
void BusinessEntryStartPage::show(const work::EnterpriseWorkbench &) { refresh(); }

// Builds the form and the list anew from m_domain, m_kind and the stored workbench, so those
// members must be set before the call. It runs after a load and after a choice in either dropdown.
void BusinessEntryStartPage::refresh() {
  const auto clear = [](QWidget *box) {
    QLayout *layout = box->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
      if (item->widget()) {
        // Deletion is put off because refresh() can be running inside the callback of a dropdown
        // that sits in this box. Hiding it keeps the old widget from showing beside the new one
        // until then.
        item->widget()->hide();
        item->widget()->deleteLater();
      }
      // takeAt() hands the layout item to the caller, and deleting the item does not delete its
      // widget.
      delete item;
    }
  };
  clear(m_choices);
  clear(m_list);
  auto *choiceLayout = static_cast<QVBoxLayout *>(m_choices->layout());
  choiceLayout->setContentsMargins(0, 0, 0, 0);
  auto *form = new QWidget;
  auto *formLayout = new QVBoxLayout(form);
  formLayout->setContentsMargins(0, 0, 0, 0);
  formLayout->setSpacing(kit::tokens::kSpace12);
  QList<kit::AppDropdownItem> domains;
  for (const records::EnterpriseDomain &domain : records::kEnterpriseDomains) {
    domains.append({QString::fromLatin1(domain.key), QString::fromUtf16(domain.label)});
  }
  auto *domainField = new kit::AppDropdownButtonFormField(
      domains, [this](const QVariant &value) { setDomain(value.toString()); }, m_domain, form);
  domainField->setObjectName(QStringLiteral("business-entry-domain"));
  domainField->setDecoration({QStringLiteral("业务领域"), {}, {}});
  domainField->setExpanded(true);
  formLayout->addWidget(domainField);
  QList<kit::AppDropdownItem> kinds;
  for (const QString &kind : businessEntryKinds(m_domain)) kinds.append({kind, EnterpriseBusinessEntryState::kindTitle(kind)});
  auto *kindField = new kit::AppDropdownButtonFormField(
      kinds, [this](const QVariant &value) { setKind(value.toString()); }, m_kind, form);
  kindField->setObjectName(QStringLiteral("business-entry-kind"));
  kindField->setDecoration({QStringLiteral("条目类型"), {}, {}});
  kindField->setExpanded(true);
  formLayout->addWidget(kindField);
  auto *create = new kit::Button(QStringLiteral("新建"), kit::ButtonVariant::Filled, form);
  create->setObjectName(QStringLiteral("business-entry-new"));
  // Without a workbench openEditor() would return at once, so the button stays disabled until one
  // is loaded.
  create->setEnabled(workbench().has_value());
  connect(create, &QPushButton::clicked, this, [this] { async::runDetached(lcBusinessPages, createEntry()); });
  formLayout->addWidget(create, 0, Qt::AlignLeft);
  choiceLayout->addWidget(new EnterpriseSection(QStringLiteral("新建业务条目"), form,
                                                QStringLiteral("选择业务领域与条目类型，在右侧填写并保存")));
  // The upload block needs both providers and is left out for "operations". Its label is that of
  // the matching domain, or "业务" if the key is not in the list.
  if (m_domain != u"operations" && setup().auth && setup().uploads) {
    QString label = QStringLiteral("业务");
    for (const records::EnterpriseDomain &domain : records::kEnterpriseDomains) {
      if (m_domain == QLatin1String(domain.key)) label = QString::fromUtf16(domain.label);
    }
    choiceLayout->addWidget(new EnterpriseBusinessUpload(setup().contextId, m_domain, label, setup().auth,
                                                         setup().uploads));
  }

  // The list box was cleared above and stays empty here, so the text for a domain without entries
  // is not shown before the entries are known.
  if (!workbench()) return;
  auto *rows = new QWidget;
  auto *rowLayout = new QVBoxLayout(rows);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(kit::tokens::kSpace4);
  int shown = 0;
  for (const Json &entry : workbench()->businessEntries()) {
    if (textOf(entry, "domain") != m_domain) continue;
    ++shown;
    const QString id = textOf(entry, "id");
    auto *row = new QWidget(rows);
    row->setObjectName(QStringLiteral("business-entry-row-") + id);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    QString title = textOf(entry, "title");
    if (title.isEmpty()) title = EnterpriseBusinessEntryState::kindTitle(textOf(entry, "kind"));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *name = new QLabel(title, row);
    name->setWordWrap(true);
    texts->addWidget(name);
    auto *meta = new QLabel(EnterpriseBusinessEntryState::kindTitle(textOf(entry, "kind")) + QStringLiteral(" · ") +
                                records::enterpriseArchiveStateLabel(entry),
                            row);
    meta->setWordWrap(true);
    texts->addWidget(meta);
    line->addLayout(texts, 1);
    const Json *canRevise = json::find(entry, "canRevise");
    // The button needs a JSON boolean true: a missing field, the text "true" or the number 1 gives
    // none. The type is tested before the value is read.
    if (canRevise && canRevise->is_boolean() && canRevise->get<bool>()) {
      auto *revise = new kit::Button(QStringLiteral("修订"), kit::ButtonVariant::Outlined, row);
      revise->setObjectName(QStringLiteral("business-entry-revise-") + id);
      // Captures the id and not the entry, so reviseEntry() looks the entry up in the workbench
      // held at the time of the click.
      connect(revise, &QPushButton::clicked, this, [this, id] { async::runDetached(lcBusinessPages, reviseEntry(id)); });
      line->addWidget(revise);
    }
    rowLayout->addWidget(row);
  }
  if (shown == 0) rowLayout->addWidget(new QLabel(QStringLiteral("该领域暂无业务条目")));
  static_cast<QVBoxLayout *>(m_list->layout())->setContentsMargins(0, 0, 0, 0);
  m_list->layout()->addWidget(new EnterpriseSection(QStringLiteral("已有业务条目"), rows));
}

// The answer is not needed here, because openEditor() reports the save and starts the reload
// itself.
QCoro::Task<> BusinessEntryStartPage::createEntry() {
  co_await openEditor(this, m_domain, m_kind, std::nullopt);
}

// An id that the current workbench no longer holds ends the loop without opening anything.
QCoro::Task<> BusinessEntryStartPage::reviseEntry(QString id) {
  if (!workbench()) co_return;
  for (const Json &entry : workbench()->businessEntries()) {
    if (textOf(entry, "id") != id) continue;
    QString domain = textOf(entry, "domain");
    if (domain.isEmpty()) domain = m_domain;
    co_await openEditor(this, domain, textOf(entry, "kind"), entry);
    // The loop must end here: after a save openEditor() starts a load, which can replace the
    // workbench these entries came from.
    co_return;
  }
}

// ---- MonitoringHomePage ----

MonitoringHomePage::MonitoringHomePage(BusinessEntryPageSetup setup, QWidget *parent)
    : BusinessWorkbenchPage(std::move(setup), QStringLiteral("monitoring-home-page"), QStringLiteral("环境检测"), parent) {
  async::runDetached(lcBusinessPages, load());
}

void MonitoringHomePage::show(const work::EnterpriseWorkbench &workbench) {
  QList<Json> entries;
  for (const Json &entry : workbench.businessEntries()) {
    if (textOf(entry, "domain") == u"monitoring") entries.append(entry);
  }
  // The first call creates the two widgets and adds them with one stretch; later calls just pass
  // them new data. Adding them again on each load would pile up copies in the layout.
  if (!m_workspace) {
    m_workspace = new EnterpriseMonitoringWorkspace(entries, nullptr, [this](const Json &entry) {
      async::runDetached(lcBusinessPages, openDetail(entry));
    }, content());
    m_summary = new EnterpriseMonitoringSummary(workbench, content());
    auto *layout = static_cast<QVBoxLayout *>(content()->layout());
    layout->addWidget(m_workspace);
    layout->addWidget(m_summary);
    layout->addStretch();
  } else {
    m_workspace->setEntries(entries);
    m_summary->setWorkbench(workbench);
  }
}

// Shows the entry as it was when clicked, with names taken from the workbench of that moment. A
// later load of the overview does not change an open detail, which is why a saved revision closes
// it.
QCoro::Task<> MonitoringHomePage::openDetail(Json entry) {
  if (!workbench()) co_return;
  const QHash<QString, QString> names = objectNamesOf(*workbench());
  const QPointer<MonitoringHomePage> self(this);
  co_await openBusinessDetailSurface(this, [self, entry, names]() -> QWidget * {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("monitoring-detail-page"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new shell::VeltroAppBar(page);
    // Any kind other than "monitoring_plan" is shown as a report, and the title, the button text
    // and the detail widget follow this one choice.
    const bool plan = textOf(entry, "kind") == u"monitoring_plan";
    bar->setTitle(plan ? QStringLiteral("监测方案") : QStringLiteral("检测报告"));
    layout->addWidget(bar);
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24,
                                   kit::tokens::kSpace24);
    QWidget *action = nullptr;
    const Json *canRevise = json::find(entry, "canRevise");
    if (canRevise && canRevise->is_boolean() && canRevise->get<bool>()) {
      auto *revise = new kit::Button(plan ? QStringLiteral("补充／修订计划") : QStringLiteral("补充／修订记录"),
                                     kit::ButtonVariant::Tonal);
      revise->setObjectName(QStringLiteral("monitoring-detail-revise"));
      const QPointer<QWidget> detailPage(page);
      // The detail and the overview have separate lifetimes, so the handler holds the overview by
      // a QPointer and tests it. With the button as context object, the connection ends when the
      // button is destroyed.
      QObject::connect(revise, &QPushButton::clicked, revise, [self, entry, revise, detailPage] {
        if (!self) return;
        QString domain = textOf(entry, "domain");
        if (domain.isEmpty()) domain = QStringLiteral("monitoring");
        // The coroutine lambda captures nothing and takes its state as parameters. Parameters are
        // copied into the coroutine frame, while captures would live in the temporary lambda
        // object, which is gone once this statement ends and the coroutine is still waiting.
        async::runDetached(lcBusinessPages,
                           [](QPointer<MonitoringHomePage> self, QPointer<QWidget> from, QPointer<QWidget> detailPage,
                              QString domain, Json entry) -> QCoro::Task<> {
                             if (!self) co_return;
                             const std::optional<Json> saved = co_await self->openEditor(from, domain, textOf(entry, "kind"), entry);
                             // The detail showed the entry as it was: back to the reloaded overview.
                             if (saved && detailPage) popBusinessPage(detailPage);
                           }(self, revise, detailPage, domain, entry));
      });
      action = revise;
    }
    const Json *fileIds = json::find(entry, "fileIds");
    // Counts the ids in the array: three ids give "关联原件 3 份". A missing field or one that is not
    // an array counts as 0.
    auto *files = new QLabel(QStringLiteral("关联原件 %1 份").arg(fileIds && fileIds->is_array() ? fileIds->size() : 0));
    files->setObjectName(QStringLiteral("monitoring-detail-files"));
    QWidget *detail = plan ? static_cast<QWidget *>(new EnterpriseMonitoringPlanDetail(entry, names, files, action))
                           : static_cast<QWidget *>(new EnterpriseMonitoringReportDetail(entry, names, files, {}, action));
    bodyLayout->addWidget(detail);
    bodyLayout->addStretch();
    layout->addWidget(scrolling(body, QStringLiteral("monitoring-detail-scroll")), 1);
    return page;
  });
}

}  // namespace veltro::business

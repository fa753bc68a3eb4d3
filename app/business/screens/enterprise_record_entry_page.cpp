#include "business/screens/enterprise_record_entry_page.h"

#include "business/screens/page_read_failure.h"
#include "foundation/async/guarded.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_routine_task.h"
#include "work/models/enterprise_rows.h"
#include "business/screens/enterprise_operating_record_screen.h"
#include "business/screens/enterprise_record_screen.h"
#include "api/api_exception.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/business_detail_surface.h"
#include "kit/app_menu.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/theme.h"
#include "kit/state_view.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

Q_LOGGING_CATEGORY(lcRecordEntry, "veltro.business.recordEntry")

namespace veltro::business {

namespace {

QString textAt(const Json &map, const char *key) {
  const Json *value = json::find(map, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// A malformed row of the workbench: the reader's type error stays here.
QString failureText(const std::exception_ptr &error) {
  return pageReadFailureText(error, QStringLiteral("工作台读取超时，请稍后重试"),
                             QStringLiteral("工作台内容无法读取，请稍后重试"));
}

QLabel *heading(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  label->setContentsMargins(0, kit::tokens::kSpace12, 0, kit::tokens::kSpace4);
  return label;
}

}  // namespace

EnterpriseRecordEntryPage::EnterpriseRecordEntryPage(EnterpriseRecordEntrySetup setup, QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup)) {
  setObjectName(QStringLiteral("record-entry-page"));
  work::EnterpriseWorkService::Options options;
  options.baseUrl = m_setup.baseUrl;
  options.neighbours = m_setup.neighbours;
  m_service = std::make_unique<work::EnterpriseWorkService>(m_setup.contextId, m_setup.enterpriseId, m_setup.token, options);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(QStringLiteral("填写记录"));
  layout->addWidget(bar);
  auto *scroll = new QScrollArea;
  m_scroll = scroll;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  m_content = new QWidget;
  m_rows = new QVBoxLayout(m_content);
  m_rows->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24,
                             kit::tokens::kSpace16);
  m_rows->setSpacing(kit::tokens::kSpace4);
  scroll->setWidget(m_content);
  m_states = new kit::StateView(QStringLiteral("record-entry-state"), scroll, this);
  connect(m_states, &kit::StateView::retryRequested, this, [this] { async::runDetached(lcRecordEntry, load()); });
  layout->addWidget(m_states, 1);
  async::runDetached(lcRecordEntry, load());
}

EnterpriseRecordEntryPage::~EnterpriseRecordEntryPage() {
  m_life.next();
  if (m_service) m_service->dispose();
}

void EnterpriseRecordEntryPage::show(const work::EnterpriseWorkbench &workbench) {
  m_workbench = workbench;
  // Each button sits in a row layout of its own: the rows' widgets go with them (deleting a layout
  // leaves its widgets standing, drawn over the new rows).
  const std::function<void(QLayout *)> clear = [&clear](QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
      if (QWidget *widget = item->widget()) {
        widget->hide();
        widget->deleteLater();
      } else if (QLayout *inner = item->layout()) {
        clear(inner);
      }
      delete item;
    }
  };
  clear(m_rows);
  auto addButton = [this](const QString &label, const QString &key, std::function<void()> action, kit::ButtonVariant variant) {
    auto *button = new kit::Button(label, variant, m_content);
    button->setObjectName(key);
    // Where the row that opens a screen stands in view, for the list read again when it closes.
    connect(button, &QPushButton::clicked, this, [this, button, key] {
      m_openerKey = key;
      m_openerOffset = button->mapTo(m_scroll->viewport(), QPoint(0, 0)).y();
    });
    connect(button, &QPushButton::clicked, this, std::move(action));
    // In a row of its own, at its own width.
    auto *row = new QHBoxLayout;
    row->addWidget(button);
    row->addStretch(1);
    m_rows->addLayout(row);
  };
  m_rows->addWidget(heading(QStringLiteral("新建"), m_content));
  // A business record is of one domain: the menu asks which, so the form opens as that domain's
  // ("填写业务记录"); the operating records of "运维管理" have their own entry below.
  auto *business = new kit::AppPopupMenuButton(m_content);
  business->setObjectName(QStringLiteral("record-entry-new-business"));
  auto *face = new QWidget;
  auto *faceRow = new QHBoxLayout(face);
  faceRow->setContentsMargins(kit::tokens::kSpace16, 0, kit::tokens::kSpace8, 0);
  faceRow->setSpacing(kit::tokens::kSpace4);
  auto *faceText = new QLabel(QStringLiteral("新建业务记录"), face);
  faceText->setObjectName(QStringLiteral("record-entry-new-business-label"));
  auto *arrow = new QLabel(face);
  arrow->setPixmap(kit::lineIcon(kit::Icon::ExpandMore, kit::Theme::current().colors().onSecondaryContainer, 18).pixmap(18, 18));
  faceRow->addWidget(faceText);
  faceRow->addWidget(arrow);
  // Drawn as the tonal button beside it.
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  business->setButtonStyle({colors.secondaryContainer, colors.onSecondaryContainer});
  QPalette facePalette = faceText->palette();
  facePalette.setColor(QPalette::WindowText, colors.onSecondaryContainer);
  faceText->setPalette(facePalette);
  business->setChild(face);
  business->setMinimumHeight(kit::buttonHeight(kit::ButtonSize::Medium));
  business->setTooltip(QStringLiteral("新建业务记录"));
  business->setItemBuilder([] {
    QList<kit::AppPopupMenuEntry> entries;
    for (const auto &[value, label] : enterpriseRecordDomains()) {
      if (value == u"operations") continue;
      entries.append(kit::AppPopupMenuEntry::item(value, label, std::nullopt, QStringLiteral("record-entry-domain-") + value));
    }
    return entries;
  });
  connect(business, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    async::runDetached(lcRecordEntry, open(std::nullopt, false, std::nullopt, value.toString()));
  });
  auto *businessRow = new QHBoxLayout;
  businessRow->addWidget(business);
  businessRow->addStretch(1);
  m_rows->addLayout(businessRow);
  addButton(QStringLiteral("新建运行记录"), QStringLiteral("record-entry-new-operating"),
            [this] { async::runDetached(lcRecordEntry, open(std::nullopt, true, std::nullopt)); }, kit::ButtonVariant::Tonal);
  const QList<work::EnterpriseRoutineTask> tasks = workbench.routineTasks();
  if (!tasks.isEmpty()) m_rows->addWidget(heading(QStringLiteral("例行任务"), m_content));
  for (int i = 0; i < tasks.size(); ++i) {
    const Json task = tasks[i].data();
    QString label = tasks[i].title() + QStringLiteral(" · ") + tasks[i].objectName();
    if (const std::optional<QString> progress = tasks[i].progressLabel()) label += QStringLiteral(" · ") + *progress;
    const QString taskId = textAt(task, "id");
    addButton(label, QStringLiteral("record-entry-task-") + (taskId.isEmpty() ? QString::number(i) : taskId),
              [this, task] { async::runDetached(lcRecordEntry, open(std::nullopt, true, task)); }, kit::ButtonVariant::Text);
  }
  const QList<Json> records = workbench.recentRecords();
  if (!records.isEmpty()) m_rows->addWidget(heading(QStringLiteral("最近记录"), m_content));
  for (int i = 0; i < records.size(); ++i) {
    const Json record = records[i];
    // A record without a title of its own (an automatic one) is named as every record list names it.
    QString label = work::enterpriseRecordTitle(record);
    const QString status = textAt(record, "status");
    label += status == u"draft" ? QStringLiteral(" · 草稿") : QStringLiteral(" · ") + records::enterpriseDate(json::find(record, "occurredAt"));
    const bool operating = textAt(record, "domain") == u"operations" && json::find(record, "formSnapshot");
    const QString recordId = textAt(record, "id");
    addButton(label, QStringLiteral("record-entry-record-") + (recordId.isEmpty() ? QString::number(i) : recordId),
              [this, record, operating] { async::runDetached(lcRecordEntry, open(record, operating, std::nullopt)); },
              kit::ButtonVariant::Text);
  }
  m_rows->addStretch(1);
  m_states->showContent();
}

QCoro::Task<> EnterpriseRecordEntryPage::load() {
  const auto life = m_life.guard();
  if (!m_workbench) m_states->showLoading();
  try {
    const work::EnterpriseWorkbench workbench = co_await m_service->loadWorkbench();
    if (!life) co_return;
    // The focus stays on the row it was on (the one that opened a screen): rows are keyed by their
    // record's or task's id, as a saved record moves up the list.
    kit::rebuildKeepingFocus(m_content, [&] { show(workbench); });
    m_states->clearContentError();
    // That row comes back to where it stood in view, once the new rows are laid out, so the list
    // does not move under the pointer and the next click opens the row the user sees.
    keepOpenerInPlace();
  } catch (...) {
    if (!life) co_return;
    const QString text = failureText(std::current_exception());
    if (m_workbench) {
      m_states->showContentError(text);
    } else {
      m_states->showError(text);
    }
  }
}

void EnterpriseRecordEntryPage::keepOpenerInPlace() {
  // While its screen is still open the row keeps its mark, for the list read when it closes.
  const QString key = m_screenOpen ? m_openerKey : std::exchange(m_openerKey, QString());
  if (key.isEmpty()) return;
  const int offset = m_openerOffset;
  const auto place = [page = QPointer<EnterpriseRecordEntryPage>(this), key, offset] {
    if (!page) return;
    QWidget *row = nullptr;
    // The old rows linger, hidden, until they are deleted.
    for (QWidget *candidate : page->m_content->findChildren<QWidget *>(key)) {
      if (!candidate->isHidden()) row = candidate;
    }
    if (!row) return;
    page->m_rows->activate();
    page->m_scroll->verticalScrollBar()->setValue(row->mapTo(page->m_content, QPoint(0, 0)).y() - offset);
  };
  // Once the new rows show, and once more when the scroll area has taken the list's new height.
  QTimer::singleShot(0, m_scroll, [scroll = QPointer<QScrollArea>(m_scroll), place] {
    place();
    if (scroll) QTimer::singleShot(0, scroll, place);
  });
}

QCoro::Task<> EnterpriseRecordEntryPage::open(std::optional<Json> record, bool operating, std::optional<Json> task,
                                               QString domain) {
  if (!m_workbench) co_return;
  const auto life = m_life.guard();
  // A submit that leaves its screen open (an operating record shows its document) is in the list
  // behind it at once, not only once the screen closes.
  const auto saved = [page = QPointer<EnterpriseRecordEntryPage>(this)](const Json &) {
    if (page) async::runDetached(lcRecordEntry, page->load());
  };
  m_screenOpen = true;
  try {
    if (operating) {
      // New operating records, routine tasks and saved operating records settle their device, task
      // and rights first.
      EnterpriseOperatingRecordSetup setup;
      setup.inputs.service = m_service.get();
      setup.inputs.workbench = *m_workbench;
      setup.inputs.isCurrent = m_setup.isCurrent;
      setup.inputs.identityNotifier = m_setup.identityNotifier;
      const WorkspacePageCallbacks &workspace = m_setup.workspace;
      setup.captureEvidence = workspace.captureEvidence;
      setup.configureRecordTemplates = workspace.configureRecordTemplates;
      setup.pickAutomatic = workspace.pickAutomatic;
      setup.pickMaterials = workspace.pickRecordMaterials;
      setup.openMaterial = workspace.openRecordMaterial;
      if (task) setup.inputs.routineTaskId = textAt(*task, "id");
      if (record) setup.inputs.recordId = textAt(*record, "id");
      setup.inputs.onSaved = saved;
      co_await openBusinessDetailSurface(this, [setup] { return new EnterpriseOperatingRecordScreen(setup); });
    } else {
      EnterpriseRecordScreenSetup setup;
      setup.inputs.service = m_service.get();
      setup.inputs.workbench = *m_workbench;
      setup.inputs.isCurrent = m_setup.isCurrent;
      setup.inputs.record = record;
      const WorkspacePageCallbacks &workspace = m_setup.workspace;
      setup.inputs.captureEvidence = workspace.captureEvidence;
      setup.inputs.configureRecordTemplates = workspace.configureRecordTemplates;
      setup.inputs.pickAutomatic = workspace.pickAutomatic;
      setup.pickMaterials = workspace.pickRecordMaterials;
      setup.openMaterial = workspace.openRecordMaterial;
      setup.inputs.onSaved = saved;
      co_await openBusinessDetailSurface(this, [setup, domain] {
        auto *screen = new EnterpriseRecordScreen(setup);
        if (!domain.isEmpty()) screen->state().choice().chooseDomain(domain);
        return screen;
      });
    }
  } catch (...) {
    qCInfo(lcRecordEntry) << "record screen ended:" << async::exceptionMessage(std::current_exception());
  }
  if (!life) co_return;
  m_screenOpen = false;
  co_await load();
}

}  // namespace veltro::business

/*
 * Shows an enterprise's settings as up to six sections and passes each edit on to one
 * EnterpriseConfigurationEditor. The editor holds the snapshot, the pending change, the error and
 * the notice. Its changed signal leads to refresh, which updates the page frame, then
 * rebuildContent, which creates missing section views, and refreshSections, which feeds them.
 * Edits travel the other way through callbacks given to the panels in makeSection. Public
 * templates and the audit list are read apart from the snapshot, on first choice. Work that waits
 * on a dialog or a request checks afterwards that the screen still exists and that a generation
 * number has not moved on.
 */
#include "members/screens/enterprise_configuration_screen.h"

#include "members/controllers/enterprise_configuration_editor.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "members/utils/configuration_readers.h"
#include "kit/app_dropdown.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/navigator.h"
#include "kit/retry_row.h"
#include "foundation/text/shared_texts.h"
#include "kit/route.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "members/widgets/configuration_section_makers.h"
#include "members/widgets/enterprise_people_panel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::members {

namespace {

// Differs from QDialog::Rejected (0) and QDialog::Accepted (1), so closing the leave dialog in
// another way cannot be taken for a decision to discard.
constexpr int kDiscardCode = 2;
constexpr int kContentMaxWidth = 1220;
// Least page width, in pixels, at which a manager gets the tab row. At 599 the dropdown is built,
// at 600 the tabs.
constexpr int kWideSelector = 600;

// Indexed by section number, so the order of the texts has to match the section constants. The
// array is built on the first call and handed out by reference afterwards.
const std::array<QString, EnterpriseConfigurationScreen::SectionCount> &sectionNames() {
  static const std::array<QString, EnterpriseConfigurationScreen::SectionCount> names{
      QStringLiteral("人员与责任"), QStringLiteral("流程模板"), QStringLiteral("表单模板"),
      QStringLiteral("记录规则"),   QStringLiteral("公共模板"), QStringLiteral("操作记录")};
  return names;
}

// The parent may be left out when the label goes straight into a layout, since the widget owning
// that layout then adopts it.
QLabel *wrappedLabel(const QString &text, const QString &name, QWidget *parent = nullptr) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

// The rows of a section whose views come later, read-only, until their maker is registered.
class ReadOnlyRowsPanel : public ConfigurationSectionPanel {
 public:
  // The key has been moved into m_key by the time the body runs, so the body reads m_key and not
  // the parameter. The key also forms the object name, from which the names of the title and the
  // rows are derived.
  ReadOnlyRowsPanel(QString key, QString title, QWidget *parent) : ConfigurationSectionPanel(parent), m_key(std::move(key)) {
    setObjectName(QStringLiteral("configuration-rows:") + m_key);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace20, kit::tokens::kSpace20,
                               kit::tokens::kSpace20);
    column->addWidget(wrappedLabel(title, objectName() + QStringLiteral("-title")));
    m_list = new QVBoxLayout;
    column->addLayout(m_list);
    column->addStretch(1);
  }

  // Rebuilds the rows from scratch on each call, so repeated calls do not pile up. A layout item
  // does not own its widget, which is why the widget and the item are disposed of separately.
  void setInputs(const ConfigurationPanelInputs &inputs) override {
    while (QLayoutItem *item = m_list->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    const QList<Json> rows = configRows(inputs.config.value(m_key.toStdString(), Json()));
    // Without rows a placeholder line is shown, so the section does not look as if it had failed
    // to load.
    if (rows.isEmpty()) {
      m_list->addWidget(wrappedLabel(QStringLiteral("暂无配置"), objectName() + QStringLiteral("-empty")));
      return;
    }
    for (const Json &row : rows) {
      // The first non-empty text of name, title and id is shown. A row with an empty name, the
      // title "A" and the id "7" reads "A", while its object name still ends in "7".
      QString name = configText(row, "name");
      if (name.isEmpty()) name = configText(row, "title");
      if (name.isEmpty()) name = configText(row, "id");
      const QString business = row.contains("business") ? businessLabel(row.value("business", Json())) : QString();
      m_list->addWidget(wrappedLabel(business.isEmpty() ? name : name + QStringLiteral(" · ") + business,
                                     objectName() + QStringLiteral("-row:") + configText(row, "id")));
    }
  }

 private:
  QString m_key;
  QVBoxLayout *m_list = nullptr;
};


}  // namespace

// Builds the fixed frame once and leaves texts, visibility and sections to refresh. Children that
// refresh touches must exist before it is called at the end.
EnterpriseConfigurationScreen::EnterpriseConfigurationScreen(EnterpriseConfigurationInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("enterprise-configuration-screen"));
  // Reads m_inputs because the parameter has already been moved from. An initial section outside
  // the range is pulled to the nearest valid one, so -1 becomes 0. The upper limit for people who
  // are not managers is applied later, in rebuildContent, once the role is known.
  m_section = std::clamp(m_inputs.initialSection, 0, SectionCount - 1);
  m_editor = new EnterpriseConfigurationEditor(m_inputs.enterpriseId, m_inputs.token, m_inputs.contextId, this);
  // The one link from editor to page: a change in loading, saving, error, notice or snapshot is
  // shown by running refresh over the whole state, not by separate handlers.
  connect(m_editor, &EnterpriseConfigurationEditor::changed, this, &EnterpriseConfigurationScreen::refresh);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto *bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("configuration-app-bar"));
  auto *barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace8);
  m_title = new QLabel(bar);
  m_title->setObjectName(QStringLiteral("configuration-title"));
  kit::setTextStyle(m_title, kit::TextRole::TitleLarge);
  barRow->addWidget(m_title, 1);
  m_refresh = new QPushButton(kit::lineIcon(kit::Icon::Refresh, kit::Theme::current().colors().onSurface, 20), QString(), bar);
  m_refresh->setObjectName(QStringLiteral("configuration-refresh"));
  m_refresh->setToolTip(QStringLiteral("刷新设置"));
  m_refresh->setAccessibleName(QStringLiteral("刷新设置"));
  connect(m_refresh, &QPushButton::clicked, this, [this] { async::runDetached(m_editor->load()); });
  barRow->addWidget(m_refresh);
  // An embedded screen leaves the bar out, and refresh then puts the enterprise name into the
  // heading instead.
  bar->setVisible(!m_inputs.embedded);
  column->addWidget(bar);

  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("configuration-progress"));
  // A range of 0 to 0 makes the bar run without a percentage, as the length of a load or save is
  // not known.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  // Its room stays while hidden, so a load or save never shifts the page by its height.
  QSizePolicy progressPolicy = m_progress->sizePolicy();
  progressPolicy.setRetainSizeWhenHidden(true);
  m_progress->setSizePolicy(progressPolicy);
  column->addWidget(m_progress);

  m_banner = new kit::RetryRow(QStringLiteral("configuration-banner"), this);
  m_banner->show();  // its host shows and hides
  m_bannerAction = m_banner->retryButton();
  m_bannerAction->setObjectName(QStringLiteral("configuration-banner-action"));
  // One button has two jobs. With a conflict, or with nothing pending, it reads the settings
  // again. Otherwise it sends the pending change once more. The texts set in refresh follow the
  // same conditions, so both places have to change together.
  connect(m_banner, &kit::RetryRow::retryRequested, this, [this] {
    if (m_editor->conflict() || !m_editor->hasPendingChange()) {
      async::runDetached(m_editor->load());
    } else {
      async::runDetached(m_editor->retryPending());
    }
  });
  m_bannerDiscard = new kit::Button(kit::texts::discardChanges(), kit::ButtonVariant::Text);
  m_bannerDiscard->setObjectName(QStringLiteral("configuration-banner-discard"));
  connect(m_bannerDiscard, &QPushButton::clicked, this, [this] { m_editor->discardPending(); });
  m_banner->addTrailing(m_bannerDiscard);
  // The banner sits in a host that carries the margins. Hiding the host removes the margins too,
  // so no gap stays behind when there is no error.
  auto *bannerHost = new QWidget(this);
  auto *bannerMargins = new QVBoxLayout(bannerHost);
  bannerMargins->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, 0);
  bannerMargins->addWidget(m_banner);
  column->addWidget(bannerHost);

  // The saved notice floats over the top of the page: shown in the column it moved everything
  // below it down for a few seconds, under the user's pointer.
  m_notice = wrappedLabel(QString(), QStringLiteral("configuration-notice"), this);
  m_notice->setProperty(kit::kRoleProperty, QStringLiteral("layer"));
  m_notice->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16,
                               kit::tokens::kSpace8);
  // The notice lies over the content, so clicks have to pass through it to whatever is underneath.
  m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_notice->setStyleSheet(QStringLiteral("QLabel#configuration-notice{background:%1;color:%2;border-radius:12px;}")
                              .arg(kit::Theme::current().colors().primaryContainer.name(),
                                   kit::Theme::current().colors().onPrimaryContainer.name()));
  m_notice->hide();

  m_empty = new QWidget(this);
  m_empty->setObjectName(QStringLiteral("configuration-empty"));
  auto *emptyColumn = new QVBoxLayout(m_empty);
  emptyColumn->addStretch(1);
  auto *emptyTitle = wrappedLabel(QStringLiteral("暂时无法查看企业设置"), QStringLiteral("configuration-empty-title"), m_empty);
  emptyTitle->setAlignment(Qt::AlignCenter);
  kit::setTextStyle(emptyTitle, kit::TextRole::TitleMedium);
  emptyColumn->addWidget(emptyTitle);
  auto *emptyText = wrappedLabel(QStringLiteral("请检查当前企业与账号权限。"), QStringLiteral("configuration-empty-text"), m_empty);
  emptyText->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyText);
  emptyColumn->addStretch(2);
  column->addWidget(m_empty, 1);

  m_scrollArea = new QScrollArea(this);
  m_scrollArea->setObjectName(QStringLiteral("configuration-scroll"));
  // The content follows the width of the viewport. Together with the horizontal bar being switched
  // off, this makes long labels wrap instead of running out sideways.
  m_scrollArea->setWidgetResizable(true);
  m_scrollArea->setFrameShape(QFrame::NoFrame);
  m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *centre = new QWidget;
  auto *centreRow = new QHBoxLayout(centre);
  centreRow->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                                kit::tokens::kSpace24);
  m_content = new QWidget(centre);
  m_content->setObjectName(QStringLiteral("configuration-content"));
  m_content->setMaximumWidth(kContentMaxWidth);
  centreRow->addWidget(m_content, 1);
  m_scrollArea->setWidget(centre);
  column->addWidget(m_scrollArea, 1);

  auto *contentColumn = new QVBoxLayout(m_content);
  contentColumn->setContentsMargins(0, 0, 0, 0);
  contentColumn->setSpacing(kit::tokens::kSpace16);
  auto *headRow = new QHBoxLayout;
  auto *headTexts = new QVBoxLayout;
  m_heading = wrappedLabel(QString(), QStringLiteral("configuration-heading"), m_content);
  kit::setTextStyle(m_heading, kit::TextRole::HeadlineSmall);
  headTexts->addWidget(m_heading);
  m_subheading = wrappedLabel(QString(), QStringLiteral("configuration-actor"), m_content);
  kit::setTextColor(m_subheading, QStringLiteral("onSurfaceVariant"));
  headTexts->addWidget(m_subheading);
  headRow->addLayout(headTexts, 1);
  m_badge = new QLabel(m_content);
  m_badge->setObjectName(QStringLiteral("configuration-badge"));
  m_badge->setStyleSheet(QStringLiteral("QLabel{background:%1;color:%2;border-radius:10px;padding:3px 10px;}")
                             .arg(kit::Theme::current().colors().primaryContainer.name(),
                                  kit::Theme::current().colors().primary.name()));
  headRow->addWidget(m_badge, 0, Qt::AlignTop);
  contentColumn->addLayout(headRow);
  m_selectorHost = new QWidget(m_content);
  m_selectorHost->setObjectName(QStringLiteral("configuration-selector"));
  new QVBoxLayout(m_selectorHost);
  m_selectorHost->layout()->setContentsMargins(0, 0, 0, 0);
  contentColumn->addWidget(m_selectorHost);
  m_sections = new QStackedWidget(m_content);
  m_sections->setObjectName(QStringLiteral("configuration-sections"));
  contentColumn->addWidget(m_sections);
  contentColumn->addStretch(1);

  // While a change is pending or written the update flow and account switching wait.
  ActivityRegistry::instance().registerOwner(
      this, ActivityRegistry::Callbacks{[this] { return isBusy(); },
                                        [this] {
                                          // Both reasons can be listed at once. They test the same
                                          // two conditions as isBusy, so the list is empty exactly
                                          // when the screen reports itself idle.
                                          QStringList reasons;
                                          if (m_editor->hasPendingChange()) reasons << QStringLiteral("enterpriseConfiguration.pending");
                                          if (m_editor->saving()) reasons << QStringLiteral("enterpriseConfiguration.saving");
                                          return reasons;
                                        },
                                        {}, {}, {}, {}});
  // Gives the page a defined state before the first answer arrives. The load is started last, when
  // the signal is connected and every widget that refresh uses exists.
  refresh();
  async::runDetached(m_editor->load());
}

EnterpriseConfigurationScreen::~EnterpriseConfigurationScreen() {
  // The registered callbacks hold a bare this, so they must be gone before the object is.
  ActivityRegistry::instance().unregisterOwner(this);
  ++m_listGeneration;
}

// Takes new inputs from the host. If enterprise, token and context are unchanged, the sections
// stay and are merely fed again. If one of them differs, lists, views and the editor's inputs are
// all replaced.
void EnterpriseConfigurationScreen::setInputs(EnterpriseConfigurationInputs inputs) {
  // Has to be worked out before the move below, which overwrites the old values it compares with.
  const bool other = inputs.enterpriseId != m_inputs.enterpriseId || inputs.token != m_inputs.token ||
                     inputs.contextId != m_inputs.contextId;
  m_inputs = std::move(inputs);
  if (!other) {
    refresh();
    return;
  }
  // Makes list reads still under way stale. A read begun with generation 3 finds 4 on its return
  // and drops its rows, so they cannot appear under the other enterprise.
  ++m_listGeneration;
  m_publicTemplates.reset();
  m_audit.reset();
  // Cleared here because a stale read leaves the flags alone. Otherwise a list that was loading
  // during the switch could not be requested again.
  for (bool &loading : m_listLoading) loading = false;
  // The sections start afresh for the other enterprise.
  for (QPointer<QWidget> &view : m_sectionViews) {
    if (view) view->deleteLater();
    view = nullptr;
  }
  // Points to the same widget as the People view, so it is cleared with it. Otherwise
  // refreshSections would go on feeding a panel that is due for deletion.
  m_people = nullptr;
  async::runDetached(m_editor->setInputs(m_inputs.enterpriseId, m_inputs.token, m_inputs.contextId));
  refresh();
}

// An unknown or empty word leads to the People section, so the result is a valid section whatever
// the word.
int EnterpriseConfigurationScreen::sectionOfWord(const QString &word) {
  if (word == QLatin1String("workflowTemplates")) return WorkflowTemplates;
  if (word == QLatin1String("formTemplates")) return FormTemplates;
  if (word == QLatin1String("recordRules")) return RecordRules;
  return People;
}

// Is false while there is no snapshot, so the page offers no manager functions until the role has
// been read.
bool EnterpriseConfigurationScreen::isManager() const {
  return m_editor->snapshot() && m_editor->snapshot()->canManage();
}

bool EnterpriseConfigurationScreen::isBusy() const { return m_editor->hasPendingChange() || m_editor->saving(); }

// Finds the entries under which the actor may configure. A scope list that is present decides
// alone, even when it is empty. Without one, the rights are derived from the responsibilities in
// the configuration.
QList<Json> EnterpriseConfigurationScreen::configurationScopes(const Json &actor, const std::optional<QList<Json>> &scopes,
                                                               const Json &config) {
  QList<Json> out;
  if (scopes) {
    for (const Json &scope : *scopes) {
      if (configStrings(scope.value("allowedActions", Json())).contains(QStringLiteral("configure"))) out.append(scope);
    }
    return out;
  }
  const QString memberId = configText(actor, "memberId");
  for (const Json &row : configRows(config.value("responsibilities", Json()))) {
    // From the responsibilities, a row counts if it grants "configure" and names the actor as
    // primary member or as collaborator. The check for an empty memberId matters, because rows
    // without a primary member would otherwise match an actor without an id.
    if (!configStrings(row.value("permissions", Json())).contains(QStringLiteral("configure"))) continue;
    if (!memberId.isEmpty() && (configText(row, "primaryMemberId") == memberId ||
                                configStrings(row.value("collaboratorMemberIds", Json())).contains(memberId))) {
      out.append(row);
    }
  }
  return out;
}

// A manager may configure any template. Others need a scope for each object the template applies
// to: with objectIds a and b and a scope for a alone, the answer is false.
bool EnterpriseConfigurationScreen::canConfigureTemplate(bool isManager, const QList<Json> &scopes, const Json &templateRow) {
  if (isManager) return true;
  const QStringList ids = configStrings(templateRow.value("objectIds", Json()));
  // With no objects the loop below would have nothing to refuse and would end in true, so a
  // template without objects is turned down here.
  if (ids.isEmpty()) return false;
  const QString business = configText(templateRow, "business");
  const QString objectType = configText(templateRow, "objectType");
  for (const QString &id : ids) {
    bool covered = false;
    for (const Json &scope : scopes) {
      // The business has to match even for a scope over the whole enterprise. The object id "*"
      // works as a wildcard together with the type "enterprise" and with no other type.
      if (configText(scope, "business") != business) continue;
      const QString type = configText(scope, "objectType");
      if ((type == QLatin1String("enterprise") && configText(scope, "objectId") == QLatin1String("*")) ||
          (type == objectType && configText(scope, "objectId") == id)) {
        covered = true;
        break;
      }
    }
    if (!covered) return false;
  }
  return true;
}

// Returns an empty object when nothing is loaded, so callers can look up keys without testing for
// a snapshot.
Json EnterpriseConfigurationScreen::configDocument() const {
  return m_editor->snapshot() ? m_editor->snapshot()->config : Json::object();
}

// Joins the host's extra objects with the actor's configuration scopes, without removing
// duplicates.
QList<Json> EnterpriseConfigurationScreen::panelObjects() const {
  QList<Json> objects = m_inputs.extraObjects;
  if (const auto &snapshot = m_editor->snapshot()) {
    objects += configurationScopes(snapshot->actor, snapshot->configurationScopes, snapshot->config);
  }
  return objects;
}

// Brings the whole page in line with the editor's present state. It can run at any time and any
// number of times, as it sets values and does not depend on what was shown before.
void EnterpriseConfigurationScreen::refresh() {
  const auto &snapshot = m_editor->snapshot();
  const bool saving = m_editor->saving();
  QString name = snapshot && !snapshot->enterpriseName.isEmpty() ? snapshot->enterpriseName : m_inputs.enterpriseName;
  m_title->setText(name);
  m_refresh->setEnabled(!saving);
  m_progress->setVisible(m_editor->loading() || saving);

  const std::optional<QString> &error = m_editor->error();
  // Hides the banner's host, which also takes away a list failure put there by showListFailure
  // once the editor itself has no error.
  m_banner->parentWidget()->setVisible(error.has_value());
  if (error) {
    m_banner->showError(*error + (m_editor->hasPendingChange() ? QString::fromUtf8(kPendingSuffix) : QString()));
    if (m_editor->conflict()) {
      m_banner->setRetryText(QStringLiteral("刷新并核对"));
    } else if (!m_editor->hasPendingChange()) {
      m_banner->setRetryText(kit::texts::retry());
    } else {
      m_banner->setRetryText(QStringLiteral("重试保存"));
    }
    m_bannerAction->setEnabled(!saving);
    // Discarding is offered only while there is a pending change. After a plain load failure there
    // is nothing to give up.
    m_bannerDiscard->setVisible(m_editor->hasPendingChange());
    m_bannerDiscard->setEnabled(!saving);
  }
  const std::optional<QString> &notice = m_editor->notice();
  // An error takes precedence: with both set, the banner shows and the notice stays hidden.
  m_notice->setVisible(notice.has_value() && !error);
  if (notice) {
    m_notice->setText(*notice);
    // Must follow setText, since the width and height of the notice are taken from its text.
    placeNotice();
    // The label is the timer's context object as well as being held by a guarded pointer, so
    // closing the page within the four seconds does no harm.
    QTimer::singleShot(4000, m_notice, [label = QPointer<QLabel>(m_notice)] {
      if (label) label->hide();
    });
  }

  // Neither this view nor the scroll area shows during the first load. The empty text appears when
  // loading has ended without a snapshot.
  m_empty->setVisible(!snapshot && !m_editor->loading());
  m_scrollArea->setVisible(snapshot.has_value());
  if (!snapshot) {
    // Sections are made from a snapshot, so they go when it does. The next snapshot then finds
    // empty slots and builds new ones.
    for (QPointer<QWidget> &view : m_sectionViews) {
      if (view) view->deleteLater();
      view = nullptr;
    }
    m_people = nullptr;
    // Needed on this path too, because the route's permission to leave depends on the pending
    // change and not on a snapshot.
    applyGuard();
    return;
  }
  // Input is blocked while a save runs. The banner lies outside the content, which is why refresh
  // disables its buttons separately.
  m_content->setEnabled(!saving);
  if (m_inputs.embedded) {
    m_heading->setText(name);
    m_subheading->hide();
  } else {
    m_heading->setText(QStringLiteral("人员与业务设置"));
    QString actor = configText(snapshot->actor, "name");
    if (actor.isEmpty()) actor = QStringLiteral("未提供");
    m_subheading->setText(QStringLiteral("当前执行者：") + actor + QStringLiteral(" · 配置第") +
                          QString::number(snapshot->revision) + QStringLiteral("版"));
    m_subheading->show();
  }
  m_badge->setText(isManager() ? QStringLiteral("可维护设置") : QStringLiteral("查看范围内配置"));
  rebuildContent();
  applyGuard();
}

// Needs a snapshot, because makeSection reads it for the People panel. Both callers, refresh and
// selectSection, check for one first.
void EnterpriseConfigurationScreen::rebuildContent() {
  const int last = isManager() ? SectionCount - 1 : PublicTemplates;
  // The role can change with a new snapshot. A manager on the audit section who loses the role
  // lands on the public templates. This has to happen before the selector is rebuilt, as it marks
  // m_section.
  m_section = std::clamp(m_section, 0, last);
  rebuildSelector();
  for (int section = 0; section < SectionCount; ++section) {
    // Existing views are kept, so a refresh does not throw away what a panel currently holds. Only
    // empty slots are filled.
    if (!m_sectionViews[section]) {
      QWidget *view = makeSection(section);
      m_sectionViews[section] = view;
      m_sections->insertWidget(section, view);
    }
  }
  refreshSections();
  // Selects by widget and not by index, because views waiting for deletion can still be in the
  // stack after a change of enterprise.
  m_sections->setCurrentWidget(m_sectionViews[m_section]);
}

// Chooses between a tab row and a dropdown. The widget is rebuilt when the kind or the role
// changes; otherwise just its marked section is brought up to date.
void EnterpriseConfigurationScreen::rebuildSelector() {
  const bool manager = isManager();
  const bool wide = manager && width() >= kWideSelector;
  if ((m_tabs || m_dropdown) && wide == m_selectorWide && manager == m_selectorManager) {
    if (m_tabs) {
      for (auto *button : m_tabs->findChildren<QPushButton *>()) {
        // setChecked does not emit clicked, so marking the tab here does not call selectSection
        // again.
        button->setChecked(button->property("section").toInt() == m_section);
      }
    }
    if (m_dropdown) {
      m_dropdown->setInitialValue(m_section);
      m_dropdown->reset();  // also when a pick did not take
    }
    return;
  }
  m_selectorWide = wide;
  m_selectorManager = manager;
  // Deletion is deferred because this can run inside a click or pick that came from the very
  // widget being replaced. The pointers are cleared at once, so the old selector is not touched
  // again.
  if (m_tabs) m_tabs->deleteLater();
  if (m_dropdown) m_dropdown->deleteLater();
  m_tabs = nullptr;
  m_dropdown = nullptr;
  auto *layout = m_selectorHost->layout();
  if (wide) {
    auto *scroll = new QScrollArea(m_selectorHost);
    scroll->setObjectName(QStringLiteral("configuration-tabs-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    m_tabs = new QWidget;
    m_tabs->setObjectName(QStringLiteral("configuration-tabs"));
    auto *row = new QHBoxLayout(m_tabs);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::tokens::kSpace8);
    // A button group is exclusive by default, which keeps a single tab checked at a time.
    auto *group = new QButtonGroup(m_tabs);
    for (int section = 0; section < SectionCount; ++section) {
      auto *button = new QPushButton(sectionNames()[section], m_tabs);
      button->setObjectName(QStringLiteral("configuration-tab-%1").arg(section));
      button->setCheckable(true);
      button->setChecked(section == m_section);
      button->setProperty("section", section);
      group->addButton(button);
      connect(button, &QPushButton::clicked, this, [this, section] { selectSection(section); });
      row->addWidget(button);
    }
    row->addStretch(1);
    scroll->setWidget(m_tabs);
    // Read after the buttons are in place, as the size hint depends on them. The fixed height
    // keeps the scroll area to one row.
    scroll->setFixedHeight(m_tabs->sizeHint().height() + kit::tokens::kEnterpriseConfigurationScrollHeightExtra);
    layout->addWidget(scroll);
    // The scroll area goes with the row.
    connect(m_tabs, &QObject::destroyed, scroll, &QObject::deleteLater);
  } else {
    // The kit's dropdown: styled like the other choosers, and a wheel over it scrolls the page
    // instead of switching the section.
    const QString label = manager ? QStringLiteral("企业设置 · 6类") : QStringLiteral("我的职责与填写规范");
    QList<kit::AppDropdownItem> items;
    const int last = manager ? SectionCount - 1 : PublicTemplates;
    for (int section = 0; section <= last; ++section) {
      // People who are not managers see the first section under a different name, and their list
      // ends at the public templates, so the audit section is missing from it.
      const QString text = !manager && section == People ? QStringLiteral("我的职责") : sectionNames()[section];
      items.append({section, text});
    }
    m_dropdown = new kit::AppDropdownButtonFormField(
        items,
        [this](const QVariant &value) {
          // Comes first because it may replace the chooser. The pointer taken afterwards then
          // refers to the one now in place.
          selectSection(value.toInt());
          // The section change drops the focus; a keyboard pick goes on from the chooser.
          QTimer::singleShot(0, this, [chooser = QPointer<kit::AppDropdownButtonFormField>(m_dropdown)] {
            if (chooser && chooser->isVisible()) chooser->dropdown()->menuButton()->setFocus(Qt::OtherFocusReason);
          });
        },
        m_section);
    m_dropdown->setObjectName(QStringLiteral("configuration-section-list"));
    m_dropdown->setDecoration({label, {}, {}});
    m_dropdown->setExpanded(true);
    m_dropdown->dropdown()->setObjectName(QStringLiteral("configuration-section-list-menu"));
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_dropdown);
    m_dropdown->setParent(holder);
    layout->addWidget(holder);
    connect(m_dropdown, &QObject::destroyed, holder, &QObject::deleteLater);
  }
}

// Switches the visible section. Without a snapshot it just remembers the choice, which
// rebuildContent applies once the settings arrive.
void EnterpriseConfigurationScreen::selectSection(int section) {
  const int last = isManager() ? SectionCount - 1 : PublicTemplates;
  // Keeps restricted sections out of reach by whatever way the call comes: someone who is not a
  // manager and asks for the audit section gets the public templates, and no audit read starts.
  section = std::clamp(section, 0, last);
  // Drops the focus only if it lies inside this screen, so a field elsewhere in the window keeps
  // it.
  if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) focus->clearFocus();
  // All sections share one scroll bar, so the position has to be stored under the old section
  // before m_section changes.
  if (m_scrollArea->isVisible()) m_scroll[m_section] = m_scrollArea->verticalScrollBar()->value();
  m_section = section;
  if (m_editor->snapshot()) rebuildContent();
  QPointer<EnterpriseConfigurationScreen> self(this);
  // Waits for the event loop so the scroll range can follow the new section. A saved position of
  // 900 with a new maximum of 400 becomes 400. If another section was chosen meanwhile, this
  // restore is skipped.
  QTimer::singleShot(0, this, [self, section] {
    if (!self || self->m_section != section || !self->m_scrollArea->isVisible()) return;
    QScrollBar *bar = self->m_scrollArea->verticalScrollBar();
    bar->setValue(std::clamp(self->m_scroll[section], 0, bar->maximum()));
  });
  // Lists are read when first chosen and then kept until the enterprise, token or context changes.
  if (section == PublicTemplates && !m_publicTemplates) loadSectionList(PublicTemplates);
  if (section == Audit && !m_audit) loadSectionList(Audit);
}

// One read per list at a time: choosing the section again while it loads starts nothing new. The
// current generation goes along by value, to be compared when the answer is in.
void EnterpriseConfigurationScreen::loadSectionList(int section) {
  if (m_listLoading[section]) return;
  m_listLoading[section] = true;
  async::runDetached(readSectionList(section, m_listGeneration));
}

// Reads one of the two lists and stores it if it is still wanted. A failure is noted as text
// first, so success and failure pass through the same check before the page is touched.
QCoro::Task<> EnterpriseConfigurationScreen::readSectionList(int section, quint64 generation) {
  QPointer<EnterpriseConfigurationScreen> self(this);
  std::optional<QString> failure;
  QList<Json> rows;
  try {
    if (section == PublicTemplates) {
      rows = co_await m_editor->service().publicTemplates();
    } else {
      rows = co_await m_editor->service().audit(m_inputs.enterpriseId);
    }
  } catch (const EnterpriseConfigurationApiException &error) {
    failure = serviceFailureText(error.message(), error.statusCode(),
                                 QString::fromUtf8(EnterpriseConfigurationEditor::kUnreachableText));
  } catch (...) {
    failure = QString::fromUtf8(EnterpriseConfigurationEditor::kUnreachableText);
  }
  // The guarded pointer is tested before any member is read, since the screen may have been
  // destroyed during the wait. A stale read also leaves m_listLoading alone, because the flag may
  // by now belong to a newer read.
  if (!self || m_listGeneration != generation) co_return;
  m_listLoading[section] = false;
  if (failure) {
    // The section keeps waiting; choosing it again reads again.
    showListFailure(*failure);
    co_return;
  }
  (section == PublicTemplates ? m_publicTemplates : m_audit) = std::move(rows);
  rebuildListSection(section);
}

// Borrows the editor's banner for failures the editor does not know of. The next refresh sets the
// banner from the editor's own error again.
void EnterpriseConfigurationScreen::showListFailure(const QString &text) {
  m_banner->showError(text);
  m_banner->parentWidget()->show();
  m_banner->setRetryText(kit::texts::retry());
  m_bannerAction->setEnabled(true);
  m_bannerDiscard->hide();
}

// Creates a view without a parent; the stack in rebuildContent becomes its owner. A registered
// maker supplies the full panel, otherwise template and rule sections fall back to read-only rows.
// Callbacks hold a guarded pointer, so one called after the screen has gone does not reach into
// it.
QWidget *EnterpriseConfigurationScreen::makeSection(int section) {
  const ConfigurationSectionMakers &makers = configurationSectionMakers();
  QPointer<EnterpriseConfigurationScreen> self(this);
  const auto save = [self](Json config, QString reason) -> QCoro::Task<> {
    if (self) co_await self->m_editor->save(std::move(config), std::move(reason));
  };
  switch (section) {
    case People: {
      EnterprisePeoplePanelCallbacks callbacks;
      callbacks.onSave = save;
      callbacks.onManageAccount = [self](std::optional<Json> member) -> QCoro::Task<> {
        if (self) co_await self->manageAccount(std::move(member));
      };
      // Without a registered dialog the callback stays empty, so the panel is not handed an action
      // that could do nothing.
      if (makers.handoverDialog) {
        callbacks.onHandover = [self](Json member, bool delegate) -> QCoro::Task<> {
          if (self) co_await self->handover(std::move(member), delegate);
        };
      }
      // Created with the focus member; later snapshots come through refreshSections.
      const auto &snapshot = m_editor->snapshot();
      EnterprisePeoplePanelInputs inputs;
      inputs.config = snapshot->config;
      inputs.canManage = isManager();
      // Someone who is not a manager starts on their own entry.
      if (!isManager()) inputs.focusMemberId = configText(snapshot->actor, "memberId");
      m_people = new EnterprisePeoplePanel(std::move(inputs), std::move(callbacks));
      return m_people;
    }
    case WorkflowTemplates:
    case FormTemplates: {
      const bool workflow = section == WorkflowTemplates;
      if (makers.templatesPanel) {
        TemplatesCallbacks callbacks;
        const QString kind = workflow ? QStringLiteral("workflow") : QStringLiteral("form");
        callbacks.onPublish = [self, kind](Json row, QString reason) -> QCoro::Task<> {
          if (self) co_await self->m_editor->publish(kind, std::move(row), std::move(reason));
        };
        callbacks.onDisable = [self](QString id, QString reason) -> QCoro::Task<> {
          if (self) co_await self->m_editor->disable(std::move(id), std::move(reason));
        };
        // Looks up role and scopes on each call, so the answer follows later snapshots even though
        // the panel is made once.
        callbacks.canConfigureTemplate = [self](const Json &row) {
          if (!self || !self->m_editor->snapshot()) return false;
          const auto &snapshot = self->m_editor->snapshot();
          return canConfigureTemplate(self->isManager(),
                                      configurationScopes(snapshot->actor, snapshot->configurationScopes, snapshot->config), row);
        };
        if (!workflow) {
          callbacks.automaticOptions = [self]() -> QCoro::Task<Json> {
            // This callback must return a value, so it cannot simply end when the screen is gone
            // as the void ones do. It throws instead, and the caller sees a failure with status
            // 409.
            if (!self) throw EnterpriseConfigurationApiException(QString::fromUtf8(EnterpriseConfigurationEditor::kChangedText), 409);
            co_return co_await self->m_editor->automaticOptions();
          };
          if (isManager()) {
            callbacks.preview = [self](Json row, QString objectId, Json rule) -> QCoro::Task<Json> {
              if (!self) throw EnterpriseConfigurationApiException(QString::fromUtf8(EnterpriseConfigurationEditor::kChangedText), 409);
              co_return co_await self->m_editor->previewRecord(std::move(row), std::move(objectId), std::move(rule));
            };
          }
        }
        // The panel starts without settings. They reach it through refreshSections, which
        // rebuildContent runs right after the views are made.
        return makers.templatesPanel({}, workflow, std::move(callbacks), nullptr);
      }
      return new ReadOnlyRowsPanel(workflow ? QStringLiteral("workflowTemplates") : QStringLiteral("formTemplates"),
                                   sectionNames()[section], nullptr);
    }
    case RecordRules: {
      if (makers.recordRulesPanel) {
        RecordRulesCallbacks callbacks;
        callbacks.onSave = save;
        // Lets the rule editor ask whether its save was refused. No pending change means nothing
        // was refused. Otherwise the page gives up its copy and returns the reason.
        callbacks.takeSaveRefusal = [self]() -> std::optional<QString> {
          if (!self || !self->m_editor->hasPendingChange()) return std::nullopt;
          // The rule editor still holds the input: the page keeps no second, invisible copy of it.
          const bool conflict = self->m_editor->conflict();
          const QString why = self->m_editor->error().value_or(QStringLiteral("保存未完成，请重试"));
          self->m_editor->discardPending();
          if (!conflict) return why;
          // Changed elsewhere: the page reads the current settings, and the rule is saved onto them again.
          async::runDetached(self->m_editor->load());
          return QStringLiteral("设置已被他人修改，已重新读取最新设置。本条规则仍保留，请核对后再次保存。");
        };
        callbacks.onAutomaticRules = [self](std::optional<Json> rule) -> QCoro::Task<> {
          if (self) co_await self->automaticRules(std::move(rule));
        };
        // A record rule names a single object, while canConfigureTemplate expects a list. A rule
        // with objectId "a" is therefore checked as a template with objectIds ["a"].
        callbacks.canConfigure = [self](const Json &rule) {
          if (!self || !self->m_editor->snapshot()) return false;
          Json asTemplate = rule;
          asTemplate["objectIds"] = Json::array({rule.value("objectId", Json())});
          const auto &snapshot = self->m_editor->snapshot();
          return canConfigureTemplate(self->isManager(),
                                      configurationScopes(snapshot->actor, snapshot->configurationScopes, snapshot->config),
                                      asTemplate);
        };
        return makers.recordRulesPanel({}, std::move(callbacks), nullptr);
      }
      return new ReadOnlyRowsPanel(QStringLiteral("recordRules"), sectionNames()[section], nullptr);
    }
    // Public templates and audit begin as empty containers. rebuildListSection fills them and
    // relies on the object name and the vertical layout set here.
    default: {
      auto *view = new QWidget;
      view->setObjectName(section == PublicTemplates ? QStringLiteral("configuration-public-templates")
                                                     : QStringLiteral("configuration-audit"));
      new QVBoxLayout(view);
      return view;
    }
  }
}

// Hands the current snapshot to all views. Panels receive complete inputs each time, so they need
// no knowledge of what has changed.
void EnterpriseConfigurationScreen::refreshSections() {
  const auto &snapshot = m_editor->snapshot();
  if (!snapshot) return;
  const bool manager = isManager();
  if (m_people) {
    EnterprisePeoplePanelInputs inputs;
    inputs.config = snapshot->config;
    inputs.objects = m_inputs.extraObjects;
    inputs.canManage = manager;
    inputs.handoverTasks = snapshot->handoverTasks;
    // Passed separately so the panel can tell an empty task list from one that could not be
    // provided.
    inputs.handoverTasksAvailable = snapshot->handoverTasksStatus == QLatin1String("available");
    if (!manager) inputs.focusMemberId = configText(snapshot->actor, "memberId");
    inputs.vacancies = configRows(snapshot->summary.value("vacancies", Json()));
    inputs.missingBusinesses = configStrings(snapshot->summary.value("missingResponsibilityBusinesses", Json()));
    m_people->setInputs(std::move(inputs));
  }
  const QList<Json> scopes = configurationScopes(snapshot->actor, snapshot->configurationScopes, snapshot->config);
  ConfigurationPanelInputs inputs;
  inputs.config = snapshot->config;
  inputs.focus = m_inputs.focus;
  inputs.objects = panelObjects();
  // A coarse switch for the whole panel: one scope is enough. Whether a particular template or
  // rule may be edited is decided by the callbacks given in makeSection.
  inputs.canEdit = manager || !scopes.isEmpty();
  inputs.isManager = manager;
  inputs.writing = m_editor->saving();
  for (int section : {WorkflowTemplates, FormTemplates, RecordRules}) {
    if (auto *panel = qobject_cast<ConfigurationSectionPanel *>(m_sectionViews[section].data())) panel->setInputs(inputs);
  }
  rebuildListSection(PublicTemplates);
  rebuildListSection(Audit);
}

// Redraws the public templates or the audit list from stored rows and reads nothing itself. It
// runs on every refresh and once more when a read succeeds.
void EnterpriseConfigurationScreen::rebuildListSection(int section) {
  QWidget *view = m_sectionViews[section];
  if (!view) return;
  // Holds because makeSection gives both list views a QVBoxLayout.
  auto *column = static_cast<QVBoxLayout *>(view->layout());
  while (QLayoutItem *item = column->takeAt(0)) {
    if (item->widget()) {
      // deleteLater takes effect only back in the event loop, so without hiding them the old rows
      // would still be drawn under the new ones until then.
      item->widget()->hide();
      item->widget()->deleteLater();
    }
    delete item;
  }
  const QString prefix = view->objectName();
  const bool publicTemplates = section == PublicTemplates;
  auto *title = wrappedLabel(publicTemplates ? QStringLiteral("公共模板") : QStringLiteral("操作记录"), prefix + QStringLiteral("-title"));
  kit::setTextStyle(title, kit::TextRole::TitleMedium);
  column->addWidget(title);
  if (publicTemplates) {
    column->addWidget(wrappedLabel(QStringLiteral("先查看填写效果，再采用到本单位；现有模板仍会保留。"), prefix + QStringLiteral("-note")));
  }
  const std::optional<QList<Json>> &list = publicTemplates ? m_publicTemplates : m_audit;
  // No value means not read yet and shows the running bar; an empty list means read but without
  // entries and shows a text.
  if (!list) {
    auto *waiting = new QProgressBar;
    waiting->setObjectName(prefix + QStringLiteral("-loading"));
    waiting->setRange(0, 0);
    waiting->setTextVisible(false);
    waiting->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
    column->addWidget(waiting);
    return;
  }
  if (list->isEmpty()) {
    column->addWidget(wrappedLabel(publicTemplates ? QStringLiteral("暂无推荐模板") : QStringLiteral("暂无配置变更记录"),
                                   prefix + QStringLiteral("-empty")));
    return;
  }
  QPointer<EnterpriseConfigurationScreen> self(this);
  int index = 0;
  for (const Json &entry : *list) {
    // The index counts skipped entries as well, so names follow the position in the list. With an
    // inactive entry between two active ones, the cards are named item:0 and item:2.
    const QString key = prefix + QStringLiteral("-item:") + QString::number(index++);
    if (publicTemplates) {
      if (configText(entry, "status") != QLatin1String("active")) continue;
      const Json templateRow = json::objectOrEmpty(entry.value("template", Json()));
      QString name = configText(entry, "name");
      if (name.isEmpty()) name = configText(templateRow, "name");
      QString purpose = configText(entry, "purpose");
      if (purpose.isEmpty()) purpose = configText(templateRow, "purpose");
      auto *card = new QFrame;
      card->setObjectName(key);
      auto *cardColumn = new QVBoxLayout(card);
      cardColumn->addWidget(wrappedLabel(name, key + QStringLiteral("-name")));
      cardColumn->addWidget(wrappedLabel(purpose, key + QStringLiteral("-purpose")));
      auto *actions = new QHBoxLayout;
      bool hasFields = false;
      if (const Json *fields = json::find(templateRow, "fields"); fields && fields->is_array()) {
        // A preview needs at least one field that is an object; an array holding only other values
        // does not count.
        for (const Json &field : *fields) hasFields = hasFields || field.is_object();
      }
      const ConfigurationSectionMakers &makers = configurationSectionMakers();
      if (hasFields && makers.formPreview) {
        auto *preview = new QPushButton(QStringLiteral("填写预览"));
        preview->setObjectName(key + QStringLiteral("-preview"));
        connect(preview, &QPushButton::clicked, this, [self, templateRow] {
          if (!self) return;
          async::runDetached(configurationSectionMakers().formPreview(self, templateRow, Json::object(), {}));
        });
        actions->addWidget(preview);
      }
      if (isManager()) {
        auto *adopt = new QPushButton(QStringLiteral("采用到本单位"));
        adopt->setObjectName(key + QStringLiteral("-adopt"));
        // The entry is captured by value, because the list it comes from may be replaced while the
        // card is still on screen.
        connect(adopt, &QPushButton::clicked, this, [self, entry] {
          if (self) async::runDetached(self->m_editor->adoptTemplate(entry));
        });
        actions->addWidget(adopt);
      }
      actions->addStretch(1);
      cardColumn->addLayout(actions);
      column->addWidget(card);
    } else {
      QString reason = configText(entry, "reason");
      if (reason.isEmpty()) reason = QStringLiteral("配置调整");
      QString actor = configText(entry, "actorName");
      if (actor.isEmpty()) actor = configText(json::objectOrEmpty(entry.value("actor", Json())), "name");
      QString at = configText(entry, "createdAt");
      if (at.isEmpty()) at = configText(entry, "at");
      // Like every date of these pages, in UTC+8; a text that is no time stays as it is.
      if (const QString shown = managementDateTime(json::str(at)); !at.isEmpty() && shown != QStringLiteral("时间未提供")) at = shown;
      auto *line = new QWidget;
      line->setObjectName(key);
      auto *lineColumn = new QVBoxLayout(line);
      lineColumn->setContentsMargins(0, kit::tokens::kSpace4, 0, kit::tokens::kSpace4);
      lineColumn->addWidget(wrappedLabel(reason, key + QStringLiteral("-reason")));
      lineColumn->addWidget(wrappedLabel(actor + QStringLiteral(" · ") + at, key + QStringLiteral("-meta")));
      column->addWidget(line);
    }
  }
}

QCoro::Task<> EnterpriseConfigurationScreen::manageAccount(std::optional<Json> member) {
  QPointer<EnterpriseConfigurationScreen> self(this);
  // Taken before the dialog opens and compared after it closes. If the editor has moved from 5 to
  // 6 in between, the entered values belong to an older state and are dropped. The number also
  // goes on to the editor with the request.
  const quint64 openedAt = m_editor->generation();
  std::optional<Json> values = co_await EnterpriseMemberAccountDialog::open(std::move(member), this);
  if (!self || !values || self->m_editor->generation() != openedAt) co_return;
  co_await self->m_editor->manageAccount(std::move(*values), openedAt);
}

QCoro::Task<> EnterpriseConfigurationScreen::handover(Json member, bool delegate) {
  const ConfigurationSectionMakers &makers = configurationSectionMakers();
  if (!makers.handoverDialog || !m_editor->snapshot()) co_return;
  QPointer<EnterpriseConfigurationScreen> self(this);
  const quint64 openedAt = m_editor->generation();
  // A copy, so adding the tasks below leaves the editor's snapshot as it is.
  Json config = m_editor->snapshot()->config;
  if (m_editor->snapshot()->handoverTasksStatus == QLatin1String("available")) {
    Json tasks = Json::array();
    for (const Json &task : m_editor->snapshot()->handoverTasks) tasks.push_back(task);
    config["handoverTasks"] = std::move(tasks);
  }
  // The member is passed here without a move because the editor call after the dialog still needs
  // it.
  std::optional<Json> values = co_await makers.handoverDialog(this, std::move(config), member, delegate, panelObjects());
  if (!self || !values || self->m_editor->generation() != openedAt) co_return;
  co_await self->m_editor->handover(std::move(member), delegate, std::move(*values), openedAt);
}

// Runs in three steps: read the options, let the dialog work with them, then link the result. Each
// wait is followed by the same check of screen and generation.
QCoro::Task<> EnterpriseConfigurationScreen::automaticRules(std::optional<Json> recordRule) {
  const ConfigurationSectionMakers &makers = configurationSectionMakers();
  if (!makers.automaticRuleAssociationDialog || !m_editor->snapshot()) co_return;
  QPointer<EnterpriseConfigurationScreen> self(this);
  const quint64 openedAt = m_editor->generation();
  Json options;
  std::optional<QString> failure;
  try {
    options = co_await m_editor->automaticOptions();
  } catch (const EnterpriseConfigurationApiException &error) {
    failure = serviceFailureText(error.message(), error.statusCode(),
                                 QString::fromUtf8(EnterpriseConfigurationEditor::kUnreachableText));
  } catch (...) {
    failure = QString::fromUtf8(EnterpriseConfigurationEditor::kUnreachableText);
  }
  if (failure) {
    // A failure is shown only if it still concerns the state the user started from.
    if (self && self->m_editor->generation() == openedAt) self->showListFailure(*failure);
    co_return;
  }
  // Checked before the dialog opens, as the options may have taken a while and the screen would be
  // its parent.
  if (!self || self->m_editor->generation() != openedAt) co_return;
  auto preview = [self](Json row, QString objectId, Json rule) -> QCoro::Task<Json> {
    if (!self) throw EnterpriseConfigurationApiException(QString::fromUtf8(EnterpriseConfigurationEditor::kChangedText), 409);
    co_return co_await self->m_editor->previewRecord(std::move(row), std::move(objectId), std::move(rule));
  };
  auto saveRule = [self, openedAt](Json rule, QString reason) -> QCoro::Task<Json> {
    if (!self) throw EnterpriseConfigurationApiException(QString::fromUtf8(EnterpriseConfigurationEditor::kChangedText), 409);
    // The generation from the start goes along, so a rule saved from inside the dialog is tied to
    // the state in which the dialog was opened.
    co_return co_await self->m_editor->saveAutomaticRule(std::move(rule), std::move(reason), openedAt);
  };
  std::optional<Json> values = co_await makers.automaticRuleAssociationDialog(
      this, configDocument(), std::move(options), panelObjects(), std::move(recordRule), preview, saveRule);
  if (!self || !values || self->m_editor->generation() != openedAt) co_return;
  co_await self->m_editor->linkAutomaticRule(std::move(*values), openedAt);
}

// Stops the route from closing while a change is pending or being saved. It acts only when the
// screen is itself the navigator's current page, so an embedded screen leaves the host's route
// alone.
void EnterpriseConfigurationScreen::applyGuard() {
  kit::Route *route = kit::Route::of(this);
  if (!route || !route->isPage() || route->navigator() == nullptr) return;
  if (route->navigator()->currentPage() != this) return;
  route->setCanPop(!isBusy());
  route->setPopRefusedHandler([self = QPointer<EnterpriseConfigurationScreen>(this)] {
    // One question at a time: further attempts to leave while the dialog is open are ignored.
    // During a save the attempt is ignored too, without a question.
    if (!self || self->m_asking || self->m_editor->saving()) return;
    // The page is passed as a parameter because a coroutine keeps its parameters in its frame but
    // not its lambda's captures, and this temporary lambda is gone after the first suspension.
    async::runDetached([](QPointer<EnterpriseConfigurationScreen> page) -> QCoro::Task<> {
      const bool leave = co_await page->confirmLeave();
      if (!page || !leave) co_return;
      // Looked up again after the wait, because the route may have changed while the dialog was
      // open.
      kit::Route *route = kit::Route::of(page);
      if (route && route->navigator()) route->navigator()->pop();
    }(self));
  });
}

// Answers whether the page may be left. With nothing pending or saving it is true at once;
// otherwise the user decides, and agreeing discards the change.
QCoro::Task<bool> EnterpriseConfigurationScreen::confirmLeave() {
  if (!isBusy()) co_return true;
  QPointer<EnterpriseConfigurationScreen> self(this);
  m_asking = true;
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("configuration-leave-dialog"));
  dialog->setTitle(QStringLiteral("修改尚未保存"));
  dialog->setMessage(QStringLiteral("有一项设置修改尚未保存成功，离开后将放弃这项修改。"));
  dialog->addAction(kit::texts::keepEditing(), QStringLiteral("configuration-leave-continue"), QDialog::Rejected);
  dialog->addAction(kit::texts::discardChanges(), QStringLiteral("configuration-leave-discard"), kDiscardCode,
                    QStringLiteral("danger"));
  const int code = co_await kit::DialogHost::exec(dialog);
  // Has to come before m_asking is reset, since the screen may have been destroyed while the
  // dialog was open.
  if (!self) co_return false;
  m_asking = false;
  // A save may have started while the dialog was open. Then the page stays, even if the user chose
  // to discard.
  if (code != kDiscardCode || m_editor->saving()) co_return false;
  m_editor->discardPending();
  co_return true;
}

void EnterpriseConfigurationScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // The guard depends on the route around the screen, which may not be there yet when the
  // constructor runs refresh.
  applyGuard();
}

void EnterpriseConfigurationScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Crossing the width limit swaps tabs and dropdown. Without a snapshot the selector has not been
  // built yet and the role is unknown.
  if (m_editor->snapshot()) rebuildSelector();
  placeNotice();
}

void EnterpriseConfigurationScreen::placeNotice() {
  if (!m_notice || !m_scrollArea) return;
  // Uses the whole page as reference while the scroll area is hidden, as its geometry then says
  // nothing useful.
  const QRect area = m_scrollArea->geometry().isValid() && m_scrollArea->isVisibleTo(this) ? m_scrollArea->geometry() : rect();
  // Leaves 16 pixels on either side. In an area 200 wide a long text gets at most 168; in one 800
  // wide a notice of 300 keeps its width and starts 250 from the left. The lower limit of 0 covers
  // areas narrower than 32.
  const int width = std::max(0, std::min(area.width() - 32, m_notice->sizeHint().width()));
  // The text wraps, so a narrower label becomes taller; the height has to be asked for the width
  // just chosen.
  const int height = m_notice->hasHeightForWidth() ? m_notice->heightForWidth(width) : m_notice->sizeHint().height();
  m_notice->setGeometry(area.x() + (area.width() - width) / 2, area.y() + 8, width, height);
  m_notice->raise();
}

}  // namespace veltro::members

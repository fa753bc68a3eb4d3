/*
 * Keeps the home's tabs, header and navigation in step with one set of inputs, m_in.
 * EnterpriseHomeTabs turns the input flags into indices and ids, EnterpriseHomeTabState holds the
 * chosen and visited indices, and the screen keeps a stack page per index in m_slots. Bars,
 * shortcuts and request signals end in select(), which changes the state and calls rebuild();
 * setInputs() also ends there, after dropping views that no longer fit. rebuild() makes the chosen
 * view if it is missing, replaces the header, refills the destination model shared by both bars
 * and lets applyWidth() settle what is visible.
 */
#include "workspace/screens/enterprise_home_screen.h"

#include "account/widgets/account_drawer.h"
#include "kit/app_style.h"
#include "kit/bottom_bar.h"
#include "kit/bottom_sheet.h"
#include "kit/destination_bar.h"
#include "kit/destination_button.h"
#include "kit/destination_model.h"
#include "kit/drawer.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/navigation_rail.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/windows_business_header.h"
#include "shell/widgets/work_business_theme.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::workspace {

// The result is ascending and starts with 0, so tab 0 is the fallback that is sure to be visible.
// With business and inspection hidden and both optional tabs present it is {0, 3, 4}; without
// conversations, organization moves down and it is {0, 3}.
QList<int> EnterpriseHomeTabs::visibleIndices() const {
  QList<int> out{0};
  if (businessVisible) out << 1;
  if (inspectionVisible) out << 2;
  if (conversations) out << 3;
  if (organization) out << (conversations ? 4 : 3);
  return out;
}

// Index 3 has no fixed meaning: its id depends on whether conversations exists. Code that must
// tell the two tabs apart compares ids, not indices.
QString EnterpriseHomeTabs::idOf(int index) const {
  switch (index) {
    case 0:
      return QStringLiteral("work");
    case 1:
      return QStringLiteral("business");
    case 2:
      return QStringLiteral("inspection");
    case 3:
      return conversations ? QStringLiteral("conversations") : QStringLiteral("organization");
    case 4:
      return QStringLiteral("organization");
    default:
      return {};
  }
}

// The search ends at lastIndex(), so an absent tab gives -1: with conversations but no
// organization it stops at 3 and "organization" is not found. Visibility is not looked at:
// "business" gives 1 even while hidden, and select() then refuses it.
int EnterpriseHomeTabs::indexOf(const QString &id) const {
  for (int index = 0; index <= lastIndex(); ++index) {
    if (idOf(index) == id) return index;
  }
  return -1;
}

void EnterpriseHomeTabState::start(const EnterpriseHomeTabs &tabs, int initialIndex) {
  // The clamp handles numbers outside the range, the check below handles a tab that exists but is
  // hidden. An initialIndex of 9 with no optional tabs becomes 2, and then 0 if inspection is not
  // visible.
  m_index = std::clamp(initialIndex, 0, tabs.lastIndex());
  m_visited = {m_index};
  if (!tabs.visibleIndices().contains(m_index)) {
    m_index = 0;
    m_visited = {0};
  }
}

bool EnterpriseHomeTabState::select(const EnterpriseHomeTabs &tabs, int index) {
  if (!tabs.visibleIndices().contains(index)) return false;
  m_index = index;
  m_visited.insert(index);
  return true;
}

// Afterwards the chosen index is visible and is in m_visited, and m_visited holds no hidden index.
// The selected index is settled before the set is pruned, and is inserted last because a fallback
// to 0 may name a tab that was not visited yet.
void EnterpriseHomeTabState::update(const EnterpriseHomeTabs &tabs, bool contextChanged) {
  if (contextChanged) {
    m_index = 0;
    m_visited = {0};
  }
  const QList<int> visible = tabs.visibleIndices();
  if (!visible.contains(m_index)) m_index = 0;
  for (auto it = m_visited.begin(); it != m_visited.end();) {
    // erase() returns the iterator after the removed element, so the loop advances here in both
    // cases and not in its header.
    it = visible.contains(*it) ? std::next(it) : m_visited.erase(it);
  }
  m_visited.insert(m_index);
}

namespace {

struct TabLook {
  // Points at a string literal, which lives as long as the program, so a TabLook can be returned
  // and copied freely.
  const char16_t *label;
  kit::Icon icon;
};

TabLook lookOf(const QString &id) {
  if (id == u"business") return {u"日常管理", kit::Icon::Business};
  if (id == u"inspection") return {u"环保迎检", kit::Icon::CheckCircle};
  if (id == u"conversations") return {u"对话", kit::Icon::Send};
  if (id == u"organization") return {u"组织", kit::Icon::Building};
  return {u"我的工作", kit::Icon::Description};
}

}  // namespace

EnterpriseHomeScreen::EnterpriseHomeScreen(EnterpriseHomeInputs inputs, QWidget *parent)
    : QWidget(parent), m_in(std::move(inputs)) {
  setObjectName(QStringLiteral("enterprise-home"));
  setProperty(kit::kRoleProperty, QStringLiteral("page"));
  // The business look, unless the user chose a dark theme.
  const QColor surface = kit::Theme::current().colors().surface;
  // An invalid surface colour counts as light. White has a lightness of 1.0 and gets the business
  // theme; a surface such as #121212, at about 0.07, keeps the current one.
  if (!(surface.isValid() && surface.lightnessF() < 0.5)) {
    kit::applyThemeTo(this, shell::workBusinessTheme(kit::Theme::current()));
  }
  m_state.start(tabs(), m_in.initialIndex);

  m_root = new QVBoxLayout(this);
  m_root->setContentsMargins(0, 0, 0, 0);
  m_root->setSpacing(0);
  auto *body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);

  // Both bars read this one model, so switching between the rail and the bottom bar needs no
  // copying of tabs or selection.
  m_destinations = new kit::DestinationModel(this);
  m_railColumn = new QWidget(this);
  m_railColumn->setObjectName(QStringLiteral("enterprise-rail-column"));
  m_railColumn->setFixedWidth(kRailWidth);
  auto *railRows = new QVBoxLayout(m_railColumn);
  railRows->setContentsMargins(0, kit::tokens::kSpace8, 0, kit::tokens::kSpace16);
  railRows->setSpacing(kit::tokens::kSpace4);
  m_rail = new kit::NavigationRail(m_destinations, QStringLiteral("enterprise"), m_railColumn);
  railRows->addWidget(m_rail, 1);
  auto *settings = new QToolButton(m_railColumn);
  settings->setObjectName(QStringLiteral("enterprise-rail-settings"));
  settings->setToolTip(QStringLiteral("设置"));
  settings->setAccessibleName(QStringLiteral("设置"));
  settings->setProperty(kit::kVariantProperty, QStringLiteral("icon"));
  settings->setIcon(kit::lineIcon(kit::Icon::Settings, kit::Theme::current().colors().onSurfaceVariant));
  settings->setIconSize(QSize(24, 24));
  settings->setCursor(Qt::PointingHandCursor);
  // The callback is looked up in m_in at the moment of the click, so one that arrives later
  // through setInputs() takes effect without rewiring this button, which is built just once.
  connect(settings, &QToolButton::clicked, this, [this] {
    if (m_in.onAppSettings) m_in.onAppSettings();
  });
  railRows->addWidget(settings, 0, Qt::AlignHCenter);
  auto *settingsLabel = new QLabel(QStringLiteral("设置"), m_railColumn);
  kit::setTextStyle(settingsLabel, kit::TextRole::LabelSmall);
  kit::setTextColor(settingsLabel, QStringLiteral("onSurfaceVariant"));
  railRows->addWidget(settingsLabel, 0, Qt::AlignHCenter);
  body->addWidget(m_railColumn);

  // One line between the rail's column and the tabs, down to the settings button.
  m_rail->setStyleSheet(QStringLiteral("#enterprise-rail { border: none; }"));
  m_divider = new QWidget(this);
  m_divider->setObjectName(QStringLiteral("enterprise-rail-divider"));
  m_divider->setFixedWidth(kit::tokens::kDividerThickness);
  m_divider->setAttribute(Qt::WA_StyledBackground);
  m_divider->setStyleSheet(QStringLiteral("background: %1;").arg(kit::Theme::current().colors().outlineVariant.name()));
  body->addWidget(m_divider);

  m_stack = new QStackedWidget(this);
  m_stack->setObjectName(QStringLiteral("enterprise-tabs"));
  body->addWidget(m_stack, 1);
  m_root->addLayout(body, 1);

  m_bottom = new kit::BottomBar(m_destinations, QStringLiteral("enterprise"), this);
  m_bottom->setFixedHeight(kBottomBarHeight);
  m_root->addWidget(m_bottom);

  // The casts give both pointers the same type, which the braced list needs. The bars report an
  // id, and it is turned into an index at click time because the index of organization can change
  // with the inputs; an unknown id becomes -1, which select() ignores.
  for (kit::DestinationBar *bar : {static_cast<kit::DestinationBar *>(m_rail), static_cast<kit::DestinationBar *>(m_bottom)}) {
    connect(bar, &kit::DestinationBar::activated, this, [this](const QString &id) { select(tabs().indexOf(id)); });
  }
  connect(m_destinations, &kit::DestinationModel::currentChanged, this, [this] { placeUnreadDot(); });

  // Ctrl+1 … Ctrl+5: the visible tabs in order.
  for (int n = 0; n < 5; ++n) {
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + n)), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, n] {
      const QList<int> visible = tabs().visibleIndices();
      if (n < visible.size()) select(visible.at(n));
    });
  }

  // m_in already holds the new counters here, so there is no old one to disconnect and null is
  // passed.
  listen(nullptr, m_in.conversationRequests, SLOT(openConversations()));
  listen(nullptr, m_in.businessRequests, SLOT(openBusiness()));
  listen(nullptr, m_in.workbenchRequests, SLOT(openWorkbench()));
  // A first guess from the width before any layout has run; resizeEvent() corrects it. The flag
  // below must be set before the call, since rebuild() returns at once without it.
  m_wide = width() >= kWideWidth;
  m_built = true;
  rebuild();
}

EnterpriseHomeScreen::~EnterpriseHomeScreen() {
  // The tab views go after this part of the home: the one watched must not call back into it.
  if (m_nestedWatched) disconnect(m_nestedWatched, nullptr, this, nullptr);
}

EnterpriseHomeTabs EnterpriseHomeScreen::tabs() const {
  return EnterpriseHomeTabs{m_in.businessVisible, m_in.inspectionVisible, m_in.conversationsTab.has_value(),
                            m_in.organizationTab.has_value()};
}

// The counters are known just as QObjects, so the connection goes by signal and slot name, and
// each slot passed in has to be declared under Q_SLOTS. The early return matters: connecting the
// same counter again would run the slot twice for each raise.
void EnterpriseHomeScreen::listen(QObject *oldCounter, QObject *newCounter, const char *slot) {
  if (oldCounter == newCounter) return;
  if (oldCounter) disconnect(oldCounter, SIGNAL(raised(int)), this, slot);
  if (newCounter) connect(newCounter, SIGNAL(raised(int)), this, slot);
}

// The order matters. The old counters and the old contextId have to be read before m_in is
// overwritten, tabs() describes the new inputs only after that, and syncSlots() relies on the
// visited set that update() has just pruned. initialIndex is not applied again.
void EnterpriseHomeScreen::setInputs(EnterpriseHomeInputs inputs) {
  listen(m_in.conversationRequests, inputs.conversationRequests, SLOT(openConversations()));
  listen(m_in.businessRequests, inputs.businessRequests, SLOT(openBusiness()));
  listen(m_in.workbenchRequests, inputs.workbenchRequests, SLOT(openWorkbench()));
  const bool contextChanged = inputs.contextId != m_in.contextId;
  m_in = std::move(inputs);
  m_state.update(tabs(), contextChanged);
  syncSlots(contextChanged);
  rebuild();
}

// Goes through the id so that index 3 finds the right optional tab. The pointer leads into m_in
// and is good only until the next setInputs(); a hidden business or inspection tab still yields
// its entry.
const EnterpriseHomeInputs::Tab *EnterpriseHomeScreen::tabAt(int index) const {
  const QString id = tabs().idOf(index);
  if (id == u"work") return &m_in.workTab;
  if (id == u"business") return &m_in.businessTab;
  if (id == u"inspection") return &m_in.inspectionTab;
  if (id == u"conversations") return m_in.conversationsTab ? &*m_in.conversationsTab : nullptr;
  if (id == u"organization") return m_in.organizationTab ? &*m_in.organizationTab : nullptr;
  return nullptr;
}

// Null for an index out of range and for a tab whose view was not made yet or has been deleted.
QWidget *EnterpriseHomeScreen::tabView(int index) const {
  if (index < 0 || index >= m_slots.size()) return nullptr;
  return m_slots.at(index).view.data();
}

void EnterpriseHomeScreen::syncSlots(bool contextChanged) {
  // The stack is keyed by the context: a new one drops every view. A tab that is hidden, no longer
  // visited or made with other inputs loses its view too.
  const EnterpriseHomeTabs shape = tabs();
  const QList<int> visible = shape.visibleIndices();
  // Pages are added but never removed, so a position in m_slots stays equal to the tab index and
  // to the page in the stack. When the tabs shrink, the pages left over merely lose their views.
  while (m_slots.size() < shape.lastIndex() + 1) {
    Slot slot;
    slot.box = new QWidget(m_stack);
    auto *column = new QVBoxLayout(slot.box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack->addWidget(slot.box);
    m_slots.append(slot);
  }
  for (int index = 0; index < m_slots.size(); ++index) {
    Slot &slot = m_slots[index];
    const EnterpriseHomeInputs::Tab *tab = index <= shape.lastIndex() ? tabAt(index) : nullptr;
    const QString id = shape.idOf(index);
    // The id is part of the key because index 3 can change hands. If conversations goes away, its
    // view carries "conversations|k" while the slot now expects "organization|k", so the view is
    // dropped even when both tabs use the same key k.
    const bool keep = !contextChanged && tab && visible.contains(index) && m_state.visited().contains(index) &&
                      slot.key == id + u'|' + tab->key;
    if (slot.view && !keep) {
      // Deleted at once and not with deleteLater(): the QPointer reads null straight away, which
      // is how rebuild() sees that a new view is needed.
      delete slot.view.data();
      slot.key.clear();
    }
    slot.box->setObjectName(id.isEmpty() ? QString() : QStringLiteral("enterprise-tab-") + id);
  }
}

// Brings the widgets in line with m_in and m_state, and can be called repeatedly: views that still
// fit are kept, while the header is made anew each time. applyWidth() comes last because it acts
// on the new header and on the refilled bars.
void EnterpriseHomeScreen::rebuild() {
  if (!m_built) return;
  syncSlots(false);
  // Build the chosen tab on its first choice.
  const int index = m_state.index();
  if (index < m_slots.size()) {
    Slot &slot = m_slots[index];
    const EnterpriseHomeInputs::Tab *tab = tabAt(index);
    // A maker that returns null leaves the key empty and the page blank, and is asked again on the
    // next rebuild.
    if (!slot.view && tab && tab->make) {
      slot.view = tab->make(slot.box);
      if (slot.view) {
        slot.box->layout()->addWidget(slot.view);
        slot.key = tabs().idOf(index) + u'|' + tab->key;
      }
    }
    m_stack->setCurrentWidget(slot.box);
  }
  rebuildHeader();
  syncNavigation();
  applyWidth();
}

void EnterpriseHomeScreen::rebuildHeader() {
  QList<QWidget *> commands;
  if (m_in.headerCommands) commands = m_in.headerCommands(nullptr, m_wide);
  // With a single tab applyWidth() hides both bars, and the rail's settings button with them, so
  // the header carries the entry to the settings instead.
  if (tabs().visibleIndices().size() == 1) {
    auto *settings = new QToolButton;
    settings->setObjectName(QStringLiteral("enterprise-app-settings"));
    settings->setToolTip(QStringLiteral("应用设置"));
    settings->setAccessibleName(QStringLiteral("应用设置"));
    settings->setProperty(kit::kVariantProperty, QStringLiteral("icon"));
    settings->setIcon(kit::lineIcon(kit::Icon::Settings, kit::Theme::current().colors().onSurfaceVariant));
    settings->setIconSize(QSize(22, 22));
    settings->setCursor(Qt::PointingHandCursor);
    connect(settings, &QToolButton::clicked, this, [this] {
      if (m_in.onAppSettings) m_in.onAppSettings();
    });
    commands << settings;
  }
  // Captured by value, as the header is replaced whenever m_wide changes. The click therefore
  // always does what the label given to this header says.
  const bool wide = m_wide;
  QPointer<EnterpriseHomeScreen> self(this);
  auto *header = new shell::WindowsBusinessHeader(
      m_in.displayName, m_in.roleLabel, m_in.workspaceName,
      wide ? QStringLiteral("切换账户") : QStringLiteral("打开侧栏"),
      [self, wide] {
        if (!self) return;
        if (wide) self->openIdentity();
        else self->openDrawer();
      },
      commands, this);
  header->setObjectName(QStringLiteral("enterprise-home-header"));
  if (header->accountButton()) header->accountButton()->setObjectName(QStringLiteral("enterprise-account-menu"));
  if (m_header) {
    // The new header takes over the old one's place in the layout. replaceWidget() leaves the old
    // widget visible, hence the hide(), and deleteLater() lets a click handler of the old header
    // finish if the rebuild was started from it.
    m_root->replaceWidget(m_header, header);
    m_header->hide();
    m_header->deleteLater();
  } else {
    m_root->insertWidget(0, header);
  }
  m_header = header;
}

void EnterpriseHomeScreen::syncNavigation() {
  const EnterpriseHomeTabs shape = tabs();
  QList<kit::Destination> destinations;
  for (int index : shape.visibleIndices()) {
    const QString id = shape.idOf(index);
    const TabLook look = lookOf(id);
    destinations.append(kit::Destination{id, QString::fromUtf16(look.label), look.icon, 0});
  }
  m_destinations->setDestinations(destinations);
  m_destinations->setCurrentId(shape.idOf(m_state.index()));
  placeUnreadDot();
}

// Removes the old dot and places a new one on the work button of the bar in use. A missing, zero
// or negative count shows none; a count of 1 and one of 50 look the same. If the bar discards its
// button, the dot goes with it as a child and m_dot turns null, so the delete stays valid.
void EnterpriseHomeScreen::placeUnreadDot() {
  delete m_dot.data();
  if (m_in.unreadCount.value_or(0) <= 0) return;
  kit::DestinationBar *bar = m_wide ? static_cast<kit::DestinationBar *>(m_rail) : static_cast<kit::DestinationBar *>(m_bottom);
  QWidget *button = bar->button(QStringLiteral("work"));
  if (!button) return;
  const bool selected = m_state.index() == 0;
  auto *dot = new QWidget(button);
  dot->setObjectName(selected ? QStringLiteral("work-unread-selected") : QStringLiteral("work-unread"));
  dot->setAttribute(Qt::WA_TransparentForMouseEvents);
  dot->setFixedSize(kit::tokens::kEnterpriseHomeDotSize, kit::tokens::kEnterpriseHomeDotSize);
  dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                         .arg(kit::Theme::current().colors().error.name()));
  // The position is worked out once from the button's present width: 96 pixels give x = 56. That
  // is why the dot is placed again when the home is shown and when the layout changes.
  dot->move(button->width() / 2 + 8, 6);
  dot->show();
  m_dot = dot;
}

// With several tabs a wide window shows the rail and its divider, a narrow one the bottom bar; a
// single tab shows neither. The header is hidden only while a nested page has the narrow window to
// itself.
void EnterpriseHomeScreen::applyWidth() {
  const bool several = tabs().visibleIndices().size() > 1;
  const bool aside = barsStepAside();
  m_railColumn->setVisible(m_wide && several);
  m_divider->setVisible(m_wide && several);
  m_bottom->setVisible(!m_wide && several && !aside);
  // Only a header this hid is shown again: a new one shows as the layout adds it.
  if (m_header && aside) {
    m_header->hide();
  } else if (m_header && m_header->isHidden() && m_header->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
    m_header->show();
  }
  placeUnreadDot();
}

void EnterpriseHomeScreen::setNestedPageShown(QWidget *view, bool shown) {
  if (shown) {
    // m_nestedWatched outlives the hiding of a nested page, so showing, hiding and showing the
    // same view again keeps one connection.
    if (view && m_nestedWatched != view) {
      // Still our child while it goes: forgotten here, not by the guard.
      connect(view, &QObject::destroyed, this, [this](QObject *gone) {
        if (m_nested.data() == gone) m_nested = nullptr;
        applyWidth();
      });
    }
    m_nestedWatched = view;
    m_nested = view;
  } else if (m_nested == view) {
    m_nested = nullptr;
  }
  applyWidth();
}

bool EnterpriseHomeScreen::barsStepAside() const {
  if (m_wide || !m_nested) return false;
  // Only while that view's tab is the one shown.
  const int index = m_state.index();
  // Choosing another tab brings the bars back without forgetting m_nested, and returning to its
  // tab hides them again.
  return index < m_slots.size() && m_slots.at(index).box && m_slots.at(index).box->isAncestorOf(m_nested);
}

void EnterpriseHomeScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  const bool wide = event->size().width() >= kWideWidth;
  // Nothing happens while the width stays on one side of the limit: 999 is narrow, 1000 is wide.
  // On crossing it the header is rebuilt, since its commands and account action depend on the
  // width, while the tab views stay as they are.
  if (wide == m_wide) return;
  m_wide = wide;
  rebuildHeader();
  applyWidth();
}

void EnterpriseHomeScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  placeUnreadDot();
}

void EnterpriseHomeScreen::select(int index) {
  // A refused index leaves state, focus and widgets untouched. Choosing the tab already shown is
  // accepted and runs the rebuild and focus steps again.
  if (!m_state.select(tabs(), index)) return;
  // The focus leaves the tab it was in, then goes into the chosen one once it is shown.
  if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus) && m_stack->isAncestorOf(focus)) {
    focus->clearFocus();
  }
  rebuild();
  focusTab();
}

void EnterpriseHomeScreen::focusTab() {
  QPointer<QWidget> view = tabView(m_state.index());
  // The zero timer waits for the event loop, so the page switch is done first. By then the view
  // may be deleted or another tab shown; the QPointer and the visibility check cover these cases.
  QTimer::singleShot(0, this, [view] {
    if (view && view->isVisible()) kit::focusInitial(view);
  });
}

void EnterpriseHomeScreen::openWorkbench() { select(0); }

void EnterpriseHomeScreen::openBusiness() { select(1); }

void EnterpriseHomeScreen::openConversations() {
  // Without this check, index 3 would open organization when there is no conversations tab.
  if (m_in.conversationsTab) select(3);
}

// A given onAccount replaces the built-in sheet entirely; the sheet just displays the names and
// the role from m_in.
void EnterpriseHomeScreen::openIdentity() {
  if (m_in.onAccount) {
    m_in.onAccount();
    return;
  }
  auto *sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("enterprise-identity"));
  auto *column = new QVBoxLayout(sheet);
  column->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24, kit::tokens::kSpace24);
  column->setSpacing(0);
  auto *name = new QLabel(m_in.workspaceName, sheet);
  name->setWordWrap(true);
  kit::setTextStyle(name, kit::TextRole::TitleLarge);
  column->addWidget(name);
  column->addSpacing(kit::tokens::kSpace16);
  auto *person = new QLabel(m_in.displayName, sheet);
  person->setWordWrap(true);
  column->addWidget(person);
  column->addSpacing(kit::tokens::kSpace8);
  auto *role = new QLabel(m_in.roleLabel, sheet);
  role->setWordWrap(true);
  kit::setTextColor(role, QStringLiteral("onSurfaceVariant"));
  column->addWidget(role);
  column->addSpacing(kit::tokens::kSpace16);
  auto *product = new QLabel(QStringLiteral("VELTRO 企业版"), sheet);
  kit::setTextStyle(product, kit::TextRole::LabelMedium);
  kit::setTextColor(product, QStringLiteral("onSurfaceVariant"));
  column->addWidget(product);
  kit::BottomSheetOptions options;
  options.showDragHandle = true;
  options.objectName = QStringLiteral("enterprise-identity-sheet");
  options.accessibleName = m_in.workspaceName;
  kit::BottomSheet::open(this, sheet, options);
}

void EnterpriseHomeScreen::openDrawer() {
  account::AccountDrawerData data;
  data.title = QStringLiteral("VELTRO 企业版");
  data.name = m_in.displayName;
  data.phone = m_in.phone.value_or(QString());
  data.unitName = m_in.workspaceName;
  data.positionLabel = m_in.roleLabel;
  data.canManageAccounts = static_cast<bool>(m_in.onAccount);
  QPointer<EnterpriseHomeScreen> self(this);
  // The callbacks are written before the drawer exists, so they share this holder, which is filled
  // once the drawer is made. The QPointer inside turns null when the drawer is deleted, and
  // closing is then skipped.
  auto content = std::make_shared<QPointer<QWidget>>();
  data.onClose = [content] {
    if (*content) kit::Drawer::close(*content);
  };
  // The drawer is closed before the next surface opens, and self is tested after that because the
  // home may be gone by then.
  data.onAccount = [self, content] {
    if (*content) kit::Drawer::close(*content);
    if (self) self->openIdentity();
  };
  data.onSettings = [self, content] {
    if (*content) kit::Drawer::close(*content);
    if (self && self->m_in.onAppSettings) self->m_in.onAppSettings();
  };
  if (m_in.accountPanel) data.accountPanel = m_in.accountPanel();
  auto *drawer = new account::AccountDrawer(std::move(data));
  *content = drawer;
  kit::Drawer::Options options;
  options.objectName = QStringLiteral("enterprise-account-drawer");
  options.accessibleName = QStringLiteral("账户与设置");
  options.routeName = QStringLiteral("enterprise-account-drawer");
  kit::Drawer::open(this, drawer, options);
}

}  // namespace veltro::workspace

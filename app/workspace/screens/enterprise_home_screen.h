#pragma once
// The enterprise home: up to five tabs (我的工作, 日常管理, 环保迎检, 对话, 组织) under the desktop
// business header, with a navigation rail on windows from 1000 pixels and a 72-pixel bottom bar with
// the account drawer below that. A tab's view is made when the tab is first chosen and kept while
// the tab stays visible; a new identity context forgets every tab.
//
// Element keys: "enterprise-home", the header's "enterprise-account-menu", the rail
// "enterprise-rail" ("enterprise-rail-<tab>") with "enterprise-rail-settings", the bottom bar
// "enterprise-bottom-bar" ("enterprise-bottom-<tab>"), "enterprise-app-settings" (one tab only),
// the drawer "enterprise-account-drawer", the identity sheet "enterprise-identity-sheet", the
// unread dot "work-unread" / "work-unread-selected", the tab views "enterprise-tab-<tab>".

#include "kit/nested_page_host.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedWidget;
class QHBoxLayout;
class QVBoxLayout;

namespace veltro::kit {
class BottomBar;
class DestinationModel;
class NavigationRail;
}  // namespace veltro::kit
namespace veltro::shell {
class WindowsBusinessHeader;
}

namespace veltro::workspace {

// Which tabs exist and are visible: positions 0 我的工作, 1 日常管理, 2 环保迎检, then 对话 and 组织
// when present (组织 takes 3 without 对话).
struct EnterpriseHomeTabs {
  bool businessVisible = false;
  bool inspectionVisible = false;
  bool conversations = false;
  bool organization = false;

  [[nodiscard]] int lastIndex() const { return 2 + (conversations ? 1 : 0) + (organization ? 1 : 0); }
  [[nodiscard]] QList<int> visibleIndices() const;
  // "work", "business", "inspection", "conversations", "organization".
  [[nodiscard]] QString idOf(int index) const;
  [[nodiscard]] int indexOf(const QString &id) const;
};

// The home's choice of tab and the tabs built so far.
class EnterpriseHomeTabState {
 public:
  void start(const EnterpriseHomeTabs &tabs, int initialIndex);
  // False (and nothing changes) for a tab that is not visible.
  bool select(const EnterpriseHomeTabs &tabs, int index);
  // New inputs: a new context forgets the tabs; a hidden tab falls back to 0 and is forgotten.
  void update(const EnterpriseHomeTabs &tabs, bool contextChanged);

  [[nodiscard]] int index() const { return m_index; }
  [[nodiscard]] const QSet<int> &visited() const { return m_visited; }

 private:
  int m_index = 0;
  QSet<int> m_visited{0};
};

struct EnterpriseHomeInputs {
  using TabMaker = std::function<QWidget *(QWidget *parent)>;
  struct Tab {
    TabMaker make;
    // A tab whose key changes is made again (the shell puts what its view was made with in it).
    QString key;
  };

  QString contextId;
  QString workspaceName;
  QString displayName;
  QString roleLabel;
  std::optional<QString> phone;
  Tab workTab;
  Tab businessTab;
  Tab inspectionTab;
  std::optional<Tab> conversationsTab;
  std::optional<Tab> organizationTab;
  // Objects with a signal raised(int); each raise shows its tab.
  QPointer<QObject> conversationRequests;
  QPointer<QObject> businessRequests;
  QPointer<QObject> workbenchRequests;
  std::function<QWidget *()> accountPanel;  // the drawer's embedded panel; none: the identity card
  std::function<void()> onAccount;
  std::function<void()> onAppSettings;
  int initialIndex = 0;
  std::optional<int> unreadCount;
  bool businessVisible = false;
  bool inspectionVisible = false;
  // The header's commands for a wide (true) or narrow window.
  std::function<QList<QWidget *>(QWidget *parent, bool wide)> headerCommands;
};

class EnterpriseHomeScreen : public QWidget, public kit::NestedPageHost {
  Q_OBJECT

 public:
  static constexpr int kWideWidth = 1000;
  static constexpr int kBottomBarHeight = 72;
  static constexpr int kRailWidth = 96;

  explicit EnterpriseHomeScreen(EnterpriseHomeInputs inputs, QWidget *parent = nullptr);
  ~EnterpriseHomeScreen() override;

  // didUpdateWidget: the same home with new inputs.
  void setInputs(EnterpriseHomeInputs inputs);

  [[nodiscard]] int index() const { return m_state.index(); }
  [[nodiscard]] const QSet<int> &visited() const { return m_state.visited(); }
  [[nodiscard]] EnterpriseHomeTabs tabs() const;
  [[nodiscard]] bool isWide() const { return m_wide; }
  // The view of a tab, made or not.
  [[nodiscard]] QWidget *tabView(int index) const;
  [[nodiscard]] shell::WindowsBusinessHeader *header() const { return m_header; }

  void select(int index);
  // In the narrow layout the header and the bottom bar step aside while the shown tab's nested page
  // is open (a conversation over the 对话 tab's list); its own top row leads back.
  void setNestedPageShown(QWidget *view, bool shown) override;
  [[nodiscard]] bool barsStepAside() const;
  void openIdentity();
  void openDrawer();

 public Q_SLOTS:
  void openWorkbench();
  void openBusiness();
  void openConversations();

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  struct Slot {
    QWidget *box = nullptr;   // the stack's page
    QPointer<QWidget> view;   // the tab's view once made
    QString key;
  };

  void listen(QObject *oldCounter, QObject *newCounter, const char *slot);
  void applyWidth();
  void rebuild();
  void rebuildHeader();
  void syncSlots(bool contextChanged);
  void syncNavigation();
  void placeUnreadDot();
  void focusTab();
  [[nodiscard]] const EnterpriseHomeInputs::Tab *tabAt(int index) const;

  EnterpriseHomeInputs m_in;
  EnterpriseHomeTabState m_state;
  bool m_wide = false;
  bool m_built = false;
  QList<Slot> m_slots;
  QVBoxLayout *m_root = nullptr;
  shell::WindowsBusinessHeader *m_header = nullptr;
  QWidget *m_railColumn = nullptr;
  QWidget *m_divider = nullptr;
  QStackedWidget *m_stack = nullptr;
  kit::DestinationModel *m_destinations = nullptr;
  kit::NavigationRail *m_rail = nullptr;
  kit::BottomBar *m_bottom = nullptr;
  QPointer<QWidget> m_dot;
  QPointer<QWidget> m_nested;
  QPointer<QWidget> m_nestedWatched;
};

}  // namespace veltro::workspace

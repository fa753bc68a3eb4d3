#pragma once
// The organization tab of the enterprise home: inside an organization two tabs, "成员" (the member
// page) and "企业设置" (the configuration page, embedded), both kept alive while the other shows;
// outside one the member page alone with its personal notice. The message and call actions reach
// the member messages shell. A change of user, session, identity context or workspace builds both
// pages anew, on "成员".

#include "foundation/json/json.h"
#include "members/screens/enterprise_configuration_screen.h"
#include "members/screens/work_organization_screen.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;
class QStackedWidget;

namespace veltro {
class AppContext;
}

namespace veltro::members {

class MemberMessagesShell;

// The route of the tab as a page of its own, until the workspace shell holds it.
inline constexpr char16_t kEnterpriseOrganizationRoute[] = u"members.organization";

struct EnterpriseOrganizationInputs {
  AppContext *context = nullptr;  // required: the account state
  // The shell around the window; null leaves the message and call actions out.
  MemberMessagesShell *shell = nullptr;
  // The workbench's "assets" rows followed by its "projects" rows, for the configuration page.
  QList<Json> objects;
  // "创建或加入单位" of the personal notice.
  std::function<void()> onOpenWorkspaceMenu;
};

class EnterpriseOrganizationScreen : public QWidget {
  Q_OBJECT

 public:
  explicit EnterpriseOrganizationScreen(EnterpriseOrganizationInputs inputs, QWidget *parent = nullptr);

  void setObjects(QList<Json> objects);
  // User id, the token's digest, identity context id and workspace id, joined with ":".
  [[nodiscard]] QString key() const;
  [[nodiscard]] WorkOrganizationScreen *memberPage() const { return m_members; }
  [[nodiscard]] EnterpriseConfigurationScreen *configurationPage() const { return m_configuration; }
  [[nodiscard]] bool showsTabs() const { return m_configuration != nullptr; }
  void selectTab(int index);
  [[nodiscard]] int selectedTab() const;

 private:
  void follow();
  void build();

  EnterpriseOrganizationInputs m_inputs;
  QString m_key;
  QWidget *m_tabBar = nullptr;
  QPushButton *m_membersTab = nullptr;
  QPushButton *m_settingsTab = nullptr;
  QStackedWidget *m_stack = nullptr;
  QPointer<WorkOrganizationScreen> m_members;
  QPointer<EnterpriseConfigurationScreen> m_configuration;
};

}  // namespace veltro::members

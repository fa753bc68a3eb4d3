#include "members/screens/enterprise_organization_screen.h"

#include "app_context.h"
#include "members/controllers/member_messages_controller.h"
#include "foundation/async/guarded.h"
#include "foundation/crypto/crypto.h"
#include "account/providers/auth_provider.h"
#include "account/providers/organization_workspace_state.h"
#include "members/screens/enterprise_configuration_screen.h"
#include "members/screens/member_messages_shell.h"
#include "members/screens/work_organization_screen.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace veltro::members {

EnterpriseOrganizationScreen::EnterpriseOrganizationScreen(EnterpriseOrganizationInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("enterprise-organization-screen"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_tabBar = new QWidget(this);
  m_tabBar->setObjectName(QStringLiteral("organization-tabs"));
  m_tabBar->setMaximumWidth(kit::tokens::kEnterpriseOrganizationTabBarMaxWidth);
  auto *tabs = new QHBoxLayout(m_tabBar);
  tabs->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace8);
  auto *group = new QButtonGroup(m_tabBar);
  const QColor iconColour = kit::Theme::current().colors().primary;
  m_membersTab = new QPushButton(kit::lineIcon(kit::Icon::Person, iconColour, 18), QStringLiteral("成员"), m_tabBar);
  m_membersTab->setObjectName(QStringLiteral("organization-tab-members"));
  m_settingsTab = new QPushButton(kit::lineIcon(kit::Icon::Settings, iconColour, 18), QStringLiteral("企业设置"), m_tabBar);
  m_settingsTab->setObjectName(QStringLiteral("organization-tab-settings"));
  for (QPushButton *tab : {m_membersTab, m_settingsTab}) {
    tab->setCheckable(true);
    group->addButton(tab);
    tabs->addWidget(tab, 1);
  }
  connect(m_membersTab, &QPushButton::clicked, this, [this] { selectTab(0); });
  connect(m_settingsTab, &QPushButton::clicked, this, [this] { selectTab(1); });
  column->addWidget(m_tabBar, 0, Qt::AlignHCenter);
  m_stack = new QStackedWidget(this);
  column->addWidget(m_stack, 1);
  if (m_inputs.context) {
    connect(&m_inputs.context->auth(), &account::AuthProvider::changed, this, &EnterpriseOrganizationScreen::follow);
  }
  if (m_inputs.shell) connect(m_inputs.shell, &MemberMessagesShell::controllerChanged, this, [this] { build(); });
  follow();
}

QString EnterpriseOrganizationScreen::key() const {
  if (!m_inputs.context) return {};
  const account::AuthProvider &auth = m_inputs.context->auth();
  const auto token = auth.sessionToken();
  const auto workspace = auth.currentOrganizationWorkspace();
  return QStringList{auth.userInfo() ? QString::number(auth.userInfo()->userId()) : QString(),
                     token ? crypto::sha256Hex(token->toUtf8()) : QString(), auth.currentIdentityContextId().value_or(QString()),
                     workspace ? workspace->id() : QString()}
      .join(QLatin1Char(':'));
}

void EnterpriseOrganizationScreen::setObjects(QList<Json> objects) {
  m_inputs.objects = std::move(objects);
  // The configuration page reads its objects when it starts; a new list only matters for a new page.
}

void EnterpriseOrganizationScreen::follow() {
  const QString now = key();
  if (now == m_key && m_members) return;
  m_key = now;
  build();
}

void EnterpriseOrganizationScreen::build() {
  if (!m_inputs.context) return;
  const account::AuthProvider &auth = m_inputs.context->auth();
  const auto workspace = auth.currentOrganizationWorkspace();
  const bool organization = workspace && !workspace->isPersonal() && auth.hasUsableSession();

  WorkOrganizationInputs memberInputs;
  if (workspace && !workspace->isPersonal()) {
    memberInputs.unitId = workspace->id();
    memberInputs.unitName = workspace->name();
    memberInputs.memberRole = workspace->memberRole();
  }
  if (auth.hasUsableSession()) memberInputs.token = auth.sessionToken();
  memberInputs.contextId = auth.currentIdentityContextId();
  memberInputs.presence = m_inputs.context->presence();
  QPointer<MemberMessagesShell> shell(m_inputs.shell);
  if (shell && shell->controller() && shell->controller()->hasOrganization()) {
    memberInputs.onMessage = [shell](account::OrganizationMember member) {
      if (shell) async::runDetached(shell->openMember(std::move(member)));
    };
  }
  memberInputs.onVoiceCall = [shell](account::OrganizationMember member) {
    if (shell) async::runDetached(shell->startVoiceCall(std::move(member)));
  };
  memberInputs.onVideoCall = [shell](account::OrganizationMember member) {
    if (shell) async::runDetached(shell->startVideoCall(std::move(member)));
  };
  memberInputs.onOpenWorkspaceMenu = m_inputs.onOpenWorkspaceMenu;
  AppContext *app = m_inputs.context;
  memberInputs.onOrganizationLeft = [app, self = QPointer<EnterpriseOrganizationScreen>(this)](QString unitId) -> QCoro::Task<> {
    // The account state outlives the page; the page may be gone by then, the state is not.
    if (self) co_await app->auth().organizations().recoverRevokedOrganization(std::move(unitId));
  };

  // Same identity (the shell's controller changed): the pages stay, the member page gets its callbacks.
  const bool sameIdentity = m_members && m_members->property("organizationKey").toString() == m_key &&
                            (m_configuration != nullptr) == organization;
  if (sameIdentity) {
    m_members->setInputs(std::move(memberInputs));
    return;
  }
  if (m_members) m_members->deleteLater();
  if (m_configuration) m_configuration->deleteLater();
  m_configuration = nullptr;
  m_members = new WorkOrganizationScreen(std::move(memberInputs));
  m_members->setProperty("organizationKey", m_key);
  m_stack->addWidget(m_members);
  if (organization) {
    EnterpriseConfigurationInputs settings;
    settings.enterpriseId = workspace->id();
    settings.token = auth.sessionToken().value_or(QString());
    settings.enterpriseName = workspace->name().isEmpty() ? QStringLiteral("单位") : workspace->name();
    settings.contextId = auth.currentIdentityContextId();
    settings.extraObjects = m_inputs.objects;
    settings.initialSection = 0;
    settings.embedded = true;
    m_configuration = new EnterpriseConfigurationScreen(std::move(settings));
    m_configuration->setObjectName(QStringLiteral("organization-people-") + m_key);
    m_stack->addWidget(m_configuration);
  }
  m_tabBar->setVisible(organization);
  selectTab(0);
}

void EnterpriseOrganizationScreen::selectTab(int index) {
  if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) focus->clearFocus();
  QWidget *page = index == 1 && m_configuration ? static_cast<QWidget *>(m_configuration) : m_members.data();
  if (page) m_stack->setCurrentWidget(page);
  m_membersTab->setChecked(page == m_members);
  m_settingsTab->setChecked(page != m_members);
}

int EnterpriseOrganizationScreen::selectedTab() const {
  return m_configuration && m_stack->currentWidget() == m_configuration ? 1 : 0;
}

}  // namespace veltro::members

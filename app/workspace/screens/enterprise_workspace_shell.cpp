/*
 * Builds the widget that hosts an enterprise workspace: it turns the current workbench and account
 * into a ShellModel, and that model into the inputs of one home screen. The shell listens to its
 * EnterpriseWorkspace state; a change runs rebuild, which derives the model again and feeds the
 * existing home. Saved places (tab, detail surface, entry links) travel the other way: the session
 * return hands them back, they wait in the m_wanted fields, and each rebuild tries them again
 * until the home and workbench can take them. The state has to outlive the home, whose inputs
 * point into it.
 */
#include "workspace/screens/enterprise_workspace_shell.h"

#include "app_context.h"
#include "account/models/user_info.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_case.h"
#include "work/models/enterprise_rows.h"
#include "account/providers/auth_provider.h"
#include "account/providers/person_names.h"
#include "account/screens/account_panel.h"
#include "files/screens/transfer_center_button.h"
#include "members/screens/member_messages_shell.h"
#include "workspace/screens/enterprise_home_screen.h"
#include "workspace/screens/workspace_views.h"
#include "kit/navigator.h"
#include "shell/screens/session_return.h"
#include "shell/widgets/windows_business_header.h"

#include <QVBoxLayout>

namespace veltro::workspace {

namespace {

// A missing key, a null or a non-boolean value such as 1 or "true" counts as false, so a right
// must be granted explicitly.
bool isTrue(const Json &map, const char *key) {
  const auto found = map.find(key);
  return found != map.end() && found->is_boolean() && found->get<bool>();
}

// The internal line, else the account's role when known, else the workbench's posts, else by rank.
QString roleLineOf(const std::optional<work::EnterpriseWorkbench> &workbench, bool manager,
                   const std::optional<QString> &accountRole) {
  // An exception while reading the workbench ends only this step; the account role and the rank
  // below still give a line. Posts are trimmed, and blanks and repeats dropped: "A", " A ", "" and
  // "B" give "A、B".
  if (workbench) {
    try {
      if (isTrue(workbench->actor(), "isInternal")) return QStringLiteral("内部协作 · 企业业务");
      if (accountRole) return *accountRole;
      QStringList names;
      for (const Json &row : workbench->responsibilities()) {
        const QString name = work::textForm(row, "positionName").trimmed();
        if (!name.isEmpty() && !names.contains(name)) names << name;
      }
      if (!names.isEmpty()) return names.join(QStringLiteral("、"));
    } catch (const std::exception &) {
    }
  }
  if (accountRole) return *accountRole;
  return manager ? QStringLiteral("企业负责人") : QStringLiteral("岗位工作台");
}

}  // namespace

// The order here carries through to viewableSections and so to the joined string rebuild makes
// from it.
const QStringList &businessSections() {
  static const QStringList sections{QStringLiteral("permits"),    QStringLiteral("layout"),
                                    QStringLiteral("facilities"), QStringLiteral("operations"),
                                    QStringLiteral("monitoring"), QStringLiteral("waste"),
                                    QStringLiteral("disclosure")};
  return sections;
}

// Works without a workbench: capabilities then stay an empty object, so library, business and
// inspection are all off and the person comes from the account alone.
ShellModel deriveShellModel(const std::optional<work::EnterpriseWorkbench> &workbench, const account::AuthProvider *auth,
                            const QString &contextId) {
  ShellModel model;
  model.management = contextId.startsWith(QString::fromUtf16(kManagementContextPrefix));
  Json capabilities = Json::object();
  bool manager = false;
  if (workbench) {
    // The reads run in sequence, so one that throws leaves the values before it in place and the
    // later ones at their defaults.
    try {
      capabilities = workbench->capabilities();
      if (!capabilities.is_object()) capabilities = Json::object();
      manager = isTrue(workbench->actor(), "isManager");
      model.unreadCount = workbench->unreadRecordCount();
    } catch (const std::exception &) {
    }
  }
  // Signed in, the person and role as the account panel names them; the internal line stays.
  const account::ShownPerson person = auth ? account::shownPerson(*auth) : account::ShownPerson{};
  if (person.signedIn) {
    model.displayName = person.name;
    model.phone = auth->userInfo()->phonenum();
    model.roleLabel = roleLineOf(workbench, manager, person.role);
  } else {
    model.displayName = QStringLiteral("当前成员");
    model.roleLabel = roleLineOf(workbench, manager, std::nullopt);
  }
  const bool canBusiness = isTrue(capabilities, "canViewEnterpriseBusiness");
  model.library = canBusiness;
  // The general right is not enough: at least one section must also be viewable. A section whose
  // check throws is passed over and the next one tried, so one bad section doesn't hide the tab.
  if (workbench && canBusiness) {
    for (const QString &section : businessSections()) {
      try {
        if (records::enterpriseCanViewBusiness(*workbench, section)) {
          model.businessVisible = true;
          break;
        }
      } catch (const std::exception &) {
      }
    }
  }
  model.inspectionVisible = isTrue(capabilities, "canViewInspection");
  // Unset and empty differ: without a workbench the list stays unset, meaning not known yet, while
  // a workbench that allows nothing gives an empty list.
  if (workbench) {
    QStringList viewable;
    for (const QString &section : businessSections()) {
      bool can = false;
      try {
        for (const char *verb : {"view", "fill", "review"}) {
          // The short circuit stops asking once a verb is allowed, so an exception can only come
          // while can is still false, and that section is then left out.
          can = can || records::enterpriseCanBusinessAction(*workbench, section, QString::fromLatin1(verb));
        }
        // Someone with none of the three rights still sees a section if one of its cases lets them
        // dispatch.
        if (!can) {
          for (const work::EnterpriseCase &item : workbench->cases()) {
            if (item.domain() == section && item.allowedActions().contains(QStringLiteral("dispatch"))) {
              can = true;
              break;
            }
          }
        }
      } catch (const std::exception &) {
      }
      if (can) viewable << section;
    }
    model.viewableSections = viewable;
  }
  return model;
}

// The key is taken in the initializer list because identity is moved into the state in the body.
EnterpriseWorkspaceShell::EnterpriseWorkspaceShell(AppContext &context, account::AuthProvider *auth,
                                                   WorkspaceIdentity identity, WorkspaceViews views, QWidget *parent)
    : QWidget(parent), m_context(context), m_key(identity.key()) {
  setObjectName(QStringLiteral("enterprise-workspace"));
  m_state = new EnterpriseWorkspace(context, auth, std::move(identity), std::move(views), this);
  m_state->setHost(this);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  connect(m_state, &EnterpriseWorkspace::changed, this, &EnterpriseWorkspaceShell::rebuild);
  rebuild();
  // The tab the user was on when the service ended the sign-in, and the page of the detail surface
  // open over it, come back with the same sign-in.
  if (shell::SessionReturn *back = context.sessionReturn()) {
    // The first callback describes the place and the second takes it back. Empty parts are left
    // out of the map and read back as an empty string, an empty list or 0, so a partial map is
    // fine.
    back->keepPlace(
        this, QStringLiteral("enterprise-home"),
        [this]() -> QVariantMap {
          if (!m_home) return {};
          QVariantMap place{{QStringLiteral("tab"), m_home->tabs().idOf(m_home->index())}};
          if (!m_state->surfacePlace().isEmpty()) place.insert(QStringLiteral("surface"), m_state->surfacePlace());
          const QStringList links = openLinks();
          if (!links.isEmpty()) place.insert(QStringLiteral("links"), links);
          const EnterpriseWorkspace::SurfaceStack stack = m_state->surfaceStack();
          if (!stack.references.isEmpty()) {
            place.insert(QStringLiteral("references"), stack.references);
            place.insert(QStringLiteral("under"), stack.under);
          }
          return place;
        },
        [this](const QVariantMap &place) {
          // Kept in fields rather than applied at once, since the workbench that decides the tabs
          // may not have arrived.
          m_wantedTab = place.value(QStringLiteral("tab")).toString();
          m_wantedSurface = place.value(QStringLiteral("surface")).toString();
          m_wantedReferences = place.value(QStringLiteral("references")).toList();
          m_wantedUnder = place.value(QStringLiteral("under")).toInt();
          // The pages of its links first: the surface opens over them.
          for (const QString &route : place.value(QStringLiteral("links")).toStringList()) {
            reopenEntryLink(*m_state, this, route);
          }
          showWantedTab();
          showWantedSurface();
        });
  }
}

QStringList EnterpriseWorkspaceShell::openLinks() const {
  QStringList links;
  const kit::Navigator *root = m_context.navigator();
  // Links are reported only when the shell sits directly in the root navigator, as only that
  // history is read.
  if (!root || kit::Navigator::of(this) != root) return links;
  // Those standing right over the home: the ones above another page came from it.
  const QList<kit::Route *> history = root->history();
  // Index 0 is skipped as the page beneath the links. Popups are passed over, but the first page
  // without a link route ends the walk: after the home, link A, popup, link B, plain page, link C
  // gives A and B.
  for (int i = 1; i < history.size(); ++i) {
    if (history.at(i)->isPopup()) continue;
    const QString route = history.at(i)->property(kEntryLinkProperty).toString();
    if (route.isEmpty()) break;
    links << route;
  }
  return links;
}

void EnterpriseWorkspaceShell::showWantedSurface() {
  // Until both home and workbench exist the wish stays stored, and a later rebuild tries again.
  if ((m_wantedSurface.isEmpty() && m_wantedReferences.isEmpty()) || !m_home || !m_state->workbench()) return;
  // Each exchange empties its field as it is read, so later rebuilds don't open the surface a
  // second time.
  m_state->reopenSurface(std::exchange(m_wantedSurface, QString()), std::exchange(m_wantedReferences, QVariantList()),
                         std::exchange(m_wantedUnder, 0));
}

void EnterpriseWorkspaceShell::showWantedTab() {
  if (m_wantedTab.isEmpty() || !m_home) return;
  const EnterpriseHomeTabs tabs = m_home->tabs();
  const int index = tabs.indexOf(m_wantedTab);
  if (index >= 0 && tabs.visibleIndices().contains(index)) {
    // Cleared before selecting, so the wish is already spent if the selection leads back here.
    m_wantedTab.clear();
    if (index != m_home->index()) m_home->select(index);
    return;
  }
  // Which tabs exist follows the workbench: once it is here, a tab not among them stays closed.
  if (m_state->workbench()) m_wantedTab.clear();
}

EnterpriseWorkspaceShell::~EnterpriseWorkspaceShell() {
  // The home's views go before the state whose services they read.
  delete m_home;
  m_home = nullptr;
  m_state->setHost(nullptr);
}

void EnterpriseWorkspaceShell::rebuild() {
  EnterpriseWorkspace &state = *m_state;
  const WorkspaceIdentity &identity = state.identity();
  m_model = deriveShellModel(state.workbench(), state.account(), identity.contextId);
  const ShellModel &model = m_model;
  const bool manager = state._manager();
  // The closures handed to the home hold this guarded pointer, which turns null when the state is
  // destroyed; they then do nothing or return no widget.
  QPointer<EnterpriseWorkspace> self(m_state);
  // The view is looked up when the closure runs, not here, and an unset maker yields nullptr.
  const auto maker = [self](WorkspaceViewMaker WorkspaceViews::*view, WorkspaceViewRequest request) {
    return [self, view, request](QWidget *parent) -> QWidget * {
      if (!self || !(self->views().*view)) return nullptr;
      return (self->views().*view)(parent, *self, request);
    };
  };

  EnterpriseHomeInputs in;
  in.contextId = identity.contextId;
  in.workspaceName = identity.workspaceName;
  in.displayName = model.displayName;
  in.roleLabel = model.roleLabel;
  in.phone = model.phone;
  in.workTab = {maker(&WorkspaceViews::workbench, {}), manager ? QStringLiteral("manager") : QStringLiteral("member")};

  WorkspaceViewRequest business;
  business.section = state.defaultBusinessSection();
  business.entryLinks = true;
  // The focused responsibility overrides the default section only if it names one; it is passed
  // along either way.
  if (const std::optional<Json> &focused = state.focusedResponsibility()) {
    const QString section = work::textForm(*focused, "business");
    if (!section.isEmpty()) business.section = section;
    business.responsibility = focused;
  }
  // The string spells out what the view was made for: section "waste" with no responsibility gives
  // "waste|".
  in.businessTab = {[self, business](QWidget *parent) -> QWidget * { return self ? self->_business(parent, business) : nullptr; },
                    business.section + u'|' +
                        (business.responsibility ? QString::fromStdString(business.responsibility->dump()) : QString())};
  WorkspaceViewRequest inspection;
  inspection.readOnly = true;
  // A manager with permits and waste gets "manager|permits,waste". An unset list gives "*" after
  // the bar, an empty one nothing, so the two states stay distinct.
  in.inspectionTab = {maker(&WorkspaceViews::inspection, inspection),
                      (manager ? QStringLiteral("manager|") : QStringLiteral("member|")) +
                          model.viewableSections.value_or(QStringList{QStringLiteral("*")}).join(u',')};
  // A management context gets no conversations tab, organization tab, account panel or account
  // action.
  if (!model.management) {
    in.conversationsTab = EnterpriseHomeInputs::Tab{maker(&WorkspaceViews::conversations, {}), QString()};
    WorkspaceViewRequest organization;
    organization.objects = state.assetsAndProjects();
    in.organizationTab = EnterpriseHomeInputs::Tab{maker(&WorkspaceViews::organization, organization), QString()};
    // The nearest enclosing messages shell supplies the conversation requests; with none above,
    // the field keeps its default.
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
      if (auto *messages = qobject_cast<members::MemberMessagesShell *>(up)) {
        in.conversationRequests = messages->conversationRequests();
        break;
      }
    }
    AppContext *app = &m_context;
    in.accountPanel = [app]() -> QWidget * { return new account::AccountPanel(*app, true); };
    in.onAccount = [self] {
      if (self) self->_openAccount();
    };
  }
  // These are addresses of objects reached through the state, not copies, hence the teardown order
  // in the destructor.
  in.businessRequests = &state.businessRequests();
  in.workbenchRequests = &state.workbenchRequests();
  in.onAppSettings = [self] {
    if (self) self->_appSettings();
  };
  in.initialIndex = 0;
  in.unreadCount = model.unreadCount;
  in.businessVisible = model.businessVisible;
  in.inspectionVisible = model.inspectionVisible;
  const bool library = model.library;
  AppContext *app = &m_context;
  // The library flag is fixed at this rebuild, so a changed right reaches the header through the
  // next one, while the transfer service is looked up on each call.
  in.headerCommands = [self, library, app](QWidget *parent, bool wide) {
    QList<QWidget *> commands;
    if (library) {
      auto *command = new shell::WindowsHeaderCommand(
          QStringLiteral("资料库"), shell::ShellIcon::FolderOpen,
          [self] {
            if (self) self->_openLibrary();
          },
          wide, parent);
      command->setObjectName(QStringLiteral("enterprise-command-library"));
      commands << command;
    }
    files::DownloadTransferService *transfers = app->transfers();
    if (transfers) {
      auto *transfer = new files::TransferCenterButton(*app, wide, QStringLiteral("传输"), parent);
      commands << transfer;
    }
    return commands;
  };

  // The home is created once and then only given new inputs, so a state change doesn't replace the
  // widget.
  if (!m_home) {
    m_home = new EnterpriseHomeScreen(std::move(in), this);
    layout()->addWidget(m_home);
  } else {
    m_home->setInputs(std::move(in));
  }
  // Runs after the home has its new inputs, because the tab check reads the tabs those inputs
  // produce.
  showWantedTab();
  showWantedSurface();
}

}  // namespace veltro::workspace

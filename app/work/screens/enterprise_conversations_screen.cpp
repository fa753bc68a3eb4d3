/*
 * Shows member chats, AI chat sessions and work dialogues in one sidebar beside one working pane,
 * for a single combination of user, sign-in token and identity context. The outer screen
 * recomputes that scope on auth and shell signals and replaces the inner widget when it differs,
 * so selections and loaded history do not cross over. Inside, the sidebar's callbacks lead to the
 * open and new methods, which set the selection fields and then have the AI pane and the sidebar
 * rebuilt from them; render() turns the layout flags into visibility. The inner widget can vanish
 * while a request runs, so coroutines hold a QPointer and test it before touching the screen
 * again.
 */
#include "work/screens/enterprise_conversations_screen.h"

#include "app_context.h"
#include "chat/controllers/ai_chat_controllers.h"
#include "members/controllers/member_messages_controller.h"
#include "foundation/async/guarded.h"
#include "foundation/crypto/crypto.h"
#include "foundation/log/logging.h"
#include "account/models/organization_member_directory.h"
#include "account/providers/auth_provider.h"
#include "members/screens/member_messages_root.h"
#include "members/screens/member_messages_shell.h"
#include "members/screens/member_pickers.h"
#include "work/screens/work_session_screen.h"
#include "account/services/account_api.h"
#include "api/api_exception.h"
#include "api/api_service.h"
#include "work/services/work_session_errors.h"
#include "work/services/work_session_service.h"
#include "kit/app_style.h"
#include "shell/screens/session_return.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/nested_page_host.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "members/widgets/member_icons.h"
#include "members/widgets/member_presence_views.h"
#include "work/widgets/unified_dialogue_sidebar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

VELTRO_LOG_AREA(lcConversations, "Conversations")

namespace veltro::work {

namespace {

// The button carries an icon and no text, so the tooltip is also set as the accessible name;
// otherwise a screen reader would have nothing to announce.
QToolButton *iconButton(const QString &objectName, const QString &tooltip, const QIcon &icon, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setProperty(kit::kVariantProperty, QStringLiteral("icon"));
  button->setIcon(icon);
  button->setIconSize(QSize(22, 22));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Until the embedded page's own screen is registered, the pane says what it will hold.
QWidget *pendingPage(const QString &objectName, const QString &text, QWidget *parent) {
  auto *page = new QWidget(parent);
  page->setObjectName(objectName);
  auto *column = new QVBoxLayout(page);
  column->addStretch(1);
  auto *label = new QLabel(text, page);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setProperty(kit::kTextColorProperty, QStringLiteral("onSurfaceVariant"));
  column->addWidget(label);
  column->addStretch(1);
  return page;
}

// The sign-in and workspace as they were when the member picker was opened. pickMember() compares
// them with the live values before it uses a reply or acts on a choice.
struct Capture {
  QString token;
  QString contextId;
  QString workspaceId;
};

}  // namespace

// A session becomes a row only if it is an object with a string id; anything else gives nullopt
// and loadWorkHistory() leaves it out. Missing title, flags or time do not drop the row, they fall
// back to defaults.
std::optional<chat::AiChatSidebarSession> workHistoryRow(const Json &session) {
  if (!session.is_object()) return std::nullopt;
  const Json *id = json::find(session, "id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  chat::AiChatSidebarSession row;
  // The row does not carry the bare session id: "s1" is stored as "work:s1".
  row.id = QStringLiteral("work:") + json::qstr(id->get<std::string>());
  const Json *title = json::find(session, "title");
  // The default title stands in for a missing or null title only; an empty string is not replaced
  // here.
  row.title = (title == nullptr || title->is_null()) ? QStringLiteral("AI对话") : json::textOf(*title);
  // The type is tested before get<bool>(), so a missing key, the number 1 or the string "true" all
  // count as false.
  const auto flag = [&session](std::string_view key) {
    const Json *value = json::find(session, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
  };
  // A session also counts as archived when its workspace is, even if its own flag is false.
  row.archived = flag("archived") || flag("workspaceArchived");
  const Json *time = json::find(session, "time");
  if (time != nullptr && time->is_object()) {
    const Json *updated = json::find(*time, "updated");
    // Read as a double so that whole and fractional milliseconds both work: 1700000000000.9 is cut
    // to 1700000000000. The finite and range tests must come before the cast, because converting
    // NaN or a value beyond qint64 is undefined in C++.
    if (updated != nullptr && updated->is_number()) {
      const double ms = updated->get<double>();
      // Out of the date range the time is not shown rather than wrapped.
      if (std::isfinite(ms) && std::abs(ms) < 8.64e15)
        row.updatedAt = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms)).toLocalTime();
    }
  }
  return row;
}

// Joins the three parts with colons: user 7 in context "c1" gives "7:<64 hex digits>:c1". The
// token goes in as its SHA-256, because the result is passed on in page keys and a widget property
// where the token itself should not appear. Without user info the first part is 0.
QString enterpriseConversationScope(qint64 userId, const QString &token, const QString &contextId) {
  return QString::number(userId) + u':' + crypto::sha256Hex(token.toUtf8()) + u':' + contextId;
}

// ---- the outer screen: one state per scope ----

EnterpriseConversationsScreen::EnterpriseConversationsScreen(AppContext &context,
                                                             QPointer<members::MemberMessagesShell> shell, QWidget *parent)
    : QWidget(parent), m_context(context), m_shell(std::move(shell)) {
  setObjectName(QStringLiteral("enterprise-conversations-screen"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  connect(&m_context.auth(), &account::AuthProvider::changed, this, &EnterpriseConversationsScreen::follow);
  if (m_shell) connect(m_shell, &members::MemberMessagesShell::controllerChanged, this, &EnterpriseConversationsScreen::follow);
  // The signals report later changes only, so the first inner screen is made by this direct call.
  follow();
}

EnterpriseConversationsScreen::~EnterpriseConversationsScreen() = default;

// Runs on auth and shell changes, many of which leave the scope as it was. Replacing the inner
// screen loses its selection, loaded history and open pages, hence the early return.
void EnterpriseConversationsScreen::follow() {
  const account::AuthProvider &auth = m_context.auth();
  const qint64 userId = auth.userInfo() ? auth.userInfo()->userId() : 0;
  const QString scope = enterpriseConversationScope(userId, auth.sessionToken().value_or(QString()),
                                                    auth.currentIdentityContextId().value_or(QString()).trimmed());
  // All four conditions are needed to keep the inner screen: it exists, the scope is equal, the
  // shell is still alive and the sidebar is there. Without a shell the inner screen is therefore
  // made anew on every call.
  if (m_inner && scope == m_scope && m_shell && m_inner->sidebar()) return;
  m_scope = scope;
  // Deleted at once rather than with deleteLater(), so the old screen's destructor has disposed
  // its history, queue and service before the new one starts. On the first call the pointer is
  // null and delete does nothing.
  delete m_inner;
  m_inner = new EnterpriseConversations(m_context, m_shell, scope, this);
  layout()->addWidget(m_inner);
}

// ---- the state of one scope ----

EnterpriseConversations::EnterpriseConversations(AppContext &context, members::MemberMessagesShell *shell, QString scope,
                                                 QWidget *parent)
    : QWidget(parent), m_context(context), m_shell(shell), m_scope(std::move(scope)) {
  setObjectName(QStringLiteral("enterprise-conversations"));
  m_controller = m_shell ? m_shell->controller() : nullptr;
  const account::AuthProvider &auth = m_context.auth();
  // Token and context are copied here and not updated afterwards; stillCurrent() compares the live
  // sign-in with these copies. The context id is trimmed in both places, so padding alone does not
  // count as a switch.
  m_token = auth.sessionToken().value_or(QString());
  m_contextId = auth.currentIdentityContextId().value_or(QString()).trimmed();
  // The history, the queue and the work service must exist before rebuildAiPane() and
  // rebuildSidebar() run further down, since those hand them on to the pages and the sidebar.
  m_history = new chat::AiChatSidebarHistoryController(this);
  m_pendingSend = new chat::AiChatPendingSendController(this);
  m_workService = std::make_shared<WorkSessionService>(m_contextId, m_token);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const kit::ColorScheme &colors = kit::Theme::current().colors();

  // Wide header, shown while the list is closed.
  m_wideHeader = new QWidget(this);
  m_wideHeader->setObjectName(QStringLiteral("enterprise-conversation-header"));
  m_wideHeader->setFixedHeight(kit::tokens::kToolbarHeight);
  {
    auto *row = new QHBoxLayout(m_wideHeader);
    row->setContentsMargins(kit::tokens::kSpace8, 0, kit::tokens::kSpace8, 0);
    m_openList = iconButton(QStringLiteral("enterprise-conversation-list"), QStringLiteral("打开会话列表"),
                            kit::lineIcon(kit::Icon::ChevronRight, colors.onSurfaceVariant), m_wideHeader);
    connect(m_openList, &QToolButton::clicked, this, &EnterpriseConversations::openNavigation);
    row->addWidget(m_openList);
    auto *title = new QLabel(QStringLiteral("对话"), m_wideHeader);
    title->setProperty(kit::kTextStyleProperty, QStringLiteral("titleMedium"));
    row->addWidget(title, 1);
    auto *newAiButton = new kit::Button(QStringLiteral("新 AI 对话"), kit::ButtonVariant::Text, m_wideHeader);
    newAiButton->setObjectName(QStringLiteral("enterprise-conversation-new-ai"));
    // A click handler cannot await, so the coroutine is started detached; the same holds for the
    // other buttons that run one.
    connect(newAiButton, &QPushButton::clicked, this, [this] { async::runDetached(lcConversations, newAi()); });
    row->addWidget(newAiButton);
    m_pickMemberIcon = iconButton(QStringLiteral("enterprise-conversation-new-member"), QStringLiteral("找成员聊天"),
                                  members::memberIcon(members::MemberIcon::ChatBubble, colors.onSurfaceVariant),
                                  m_wideHeader);
    connect(m_pickMemberIcon, &QToolButton::clicked, this, [this] { async::runDetached(lcConversations, pickMember()); });
    row->addWidget(m_pickMemberIcon);
  }
  column->addWidget(m_wideHeader);

  // Narrow top row over the pane, as high as its buttons: the room left over goes to the pane.
  m_narrowTop = new QWidget(this);
  m_narrowTop->setObjectName(QStringLiteral("enterprise-conversation-top"));
  m_narrowTop->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  {
    auto *row = new QHBoxLayout(m_narrowTop);
    row->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace4, kit::tokens::kSpace8, kit::tokens::kSpace4);
    auto *back = iconButton(QStringLiteral("enterprise-conversation-back"), QStringLiteral("返回会话列表"),
                            kit::lineIcon(kit::Icon::ArrowBack, colors.onSurfaceVariant), m_narrowTop);
    connect(back, &QToolButton::clicked, this, &EnterpriseConversations::showList);
    row->addWidget(back);
    m_narrowPickMember = new kit::Button(QStringLiteral("找成员聊天"), kit::ButtonVariant::Text, m_narrowTop);
    m_narrowPickMember->setObjectName(QStringLiteral("conversation-new-member"));
    connect(m_narrowPickMember, &QPushButton::clicked, this, [this] { async::runDetached(lcConversations, pickMember()); });
    row->addWidget(m_narrowPickMember, 1);
    auto *newAiNarrow = new kit::Button(QStringLiteral("新AI对话"), kit::ButtonVariant::Text, m_narrowTop);
    newAiNarrow->setObjectName(QStringLiteral("conversation-new-ai"));
    connect(newAiNarrow, &QPushButton::clicked, this, [this] { async::runDetached(lcConversations, newAi()); });
    row->addWidget(newAiNarrow, 1);
  }
  column->addWidget(m_narrowTop);

  auto *body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  m_sidebar = new UnifiedDialogueSidebar(this);
  body->addWidget(m_sidebar);
  if (m_context.presence())
    m_presence = new members::MemberPresenceList(m_context.presence(), m_sidebar, m_context.clock());

  // The AI pane: the AI chat page and the work session page, one shown.
  m_aiPane = new QWidget;
  m_aiPane->setObjectName(QStringLiteral("enterprise-ai-pane"));
  m_aiStack = new QStackedLayout(m_aiPane);
  // Fills the stack before the pane is placed. m_generation has not been raised yet, so the work
  // page made here is not asked to start a new dialogue.
  rebuildAiPane();
  if (m_shell) {
    // With a shell the AI pane is handed to the shell's conversation view; without one it stands
    // in the row itself. render() makes the same choice when it shows or hides the working pane.
    m_pane = m_shell->conversation(m_aiPane, this);
    body->addWidget(m_pane, 1);
  } else {
    body->addWidget(m_aiPane, 1);
  }
  column->addLayout(body, 1);

  if (m_shell) {
    // A conversation request raised through the shell brings the working pane forward; in the
    // narrow layout it would otherwise stay hidden behind the list.
    connect(m_shell->conversationRequests(), &members::MemberConversationRequests::raised, this,
            &EnterpriseConversations::showChat);
  }
  // The list of people shown can change with the controller's conversations, so the presence list
  // is given the sidebar's ids again on each change.
  if (m_controller) connect(m_controller, &members::MemberMessagesController::changed, this, [this] {
    if (m_presence && m_sidebar) m_presence->setMembers(m_sidebar->presenceIds(), m_contextId);
  });
  rebuildSidebar();
  // A width of 0 counts as wide here; resizeEvent() has no such exception and decides by the real
  // width later.
  layoutFor(width() >= kWideMinWidth || width() == 0);
  const async::Guard guard(this);
  // Put off to the next turn of the event loop, so prepare() runs once construction is over; the
  // guard covers a screen deleted before then.
  QTimer::singleShot(0, this, [this, guard] {
    if (guard) m_history->prepare();
  });
  async::runDetached(lcConversations, loadWorkHistory());
  keepPlace();
}

// Registers one function that describes the open conversation and one that opens it again. The
// description is a map with a single key, for example {"member": 12}, or an empty map when nothing
// is open.
void EnterpriseConversations::keepPlace() {
  shell::SessionReturn *back = m_context.sessionReturn();
  if (!back) return;
  // The conversation open when the service ended the sign-in opens again with the same sign-in: a
  // member chat once the list holds it, an AI session or work dialogue by its id.
  if (m_controller) {
    // The member list may still be empty when the place is restored, so each controller change
    // tries again until the wanted conversation turns up.
    connect(m_controller, &members::MemberMessagesController::changed, this,
            &EnterpriseConversations::openWantedMember);
  }
  back->keepPlace(
      this, QStringLiteral("conversations"),
      [this]() -> QVariantMap {
        // The order of these tests matters. openAi() and openMember() leave m_selectedWork set, so
        // a work dialogue opened earlier would be reported instead of the visible chat if it were
        // asked first. A member chat is what shows while intelligentQaHistoryVisible() is false.
        if (m_controller && !m_controller->intelligentQaHistoryVisible() && m_controller->selectedConversation()) {
          return {{QStringLiteral("member"), m_controller->selectedConversation()->id}};
        }
        if (m_showAiChat && !m_history->currentSessionId().isEmpty()) {
          return {{QStringLiteral("ai"), m_history->currentSessionId()}};
        }
        if (m_selectedWork) return {{QStringLiteral("work"), *m_selectedWork}};
        return {};
      },
      [this](const QVariantMap &place) {
        // Not inside the constructor that registered the keeper: the pages are made by then.
        const QPointer<EnterpriseConversations> self(this);
        QTimer::singleShot(0, this, [self, place] {
          // The sign-in may have changed between the call and this turn of the event loop; the
          // place belongs to the earlier one and is then dropped.
          if (!self || !self->stillCurrent()) return;
          if (place.contains(QStringLiteral("member"))) {
            // toLongLong() yields 0 for a value it cannot read, and 0 means that no member is
            // wanted, so openWantedMember() then does nothing.
            self->m_wantedMember = place.value(QStringLiteral("member")).toLongLong();
            self->openWantedMember();
          } else if (place.contains(QStringLiteral("ai"))) {
            self->openAi(place.value(QStringLiteral("ai")).toString());
          } else if (place.contains(QStringLiteral("work"))) {
            self->openWork(place.value(QStringLiteral("work")).toString());
          }
        });
      });
}

void EnterpriseConversations::openWantedMember() {
  if (m_wantedMember == 0 || !m_controller) return;
  for (const members::MemberConversation &conversation : m_controller->conversations()) {
    if (conversation.id != m_wantedMember) continue;
    // Cleared before opening. Opening can make the controller emit changed, which leads back here
    // and would open the chat a second time; later list changes would also pull the user back to
    // it.
    m_wantedMember = 0;
    async::runDetached(lcConversations, openMember(conversation));
    return;
  }
}

// The work pages share ownership of the service, so dropping this pointer need not end it;
// dispose() does so explicitly. The two controllers are children of this widget and are destroyed
// after this body has run.
EnterpriseConversations::~EnterpriseConversations() {
  m_history->dispose();
  m_pendingSend->dispose();
  if (m_workService) m_workService->dispose();
}

bool EnterpriseConversations::hasOrganization() const { return m_controller && m_controller->hasOrganization(); }

// False as soon as the token or the identity context differs from the copies taken at
// construction. The sidebar and the work page get this test as their isCurrent callback.
bool EnterpriseConversations::stillCurrent() const {
  const account::AuthProvider &auth = m_context.auth();
  return auth.sessionToken().value_or(QString()) == m_token &&
         auth.currentIdentityContextId().value_or(QString()).trimmed() == m_contextId;
}

// Hands the sidebar a full set of inputs rather than single updates. A change to the work history,
// its error or loading state, the selection or the layout width shows in the sidebar only after
// another call.
void EnterpriseConversations::rebuildSidebar() {
  UnifiedDialogueSidebarInputs inputs;
  inputs.aiHistory = m_history;
  inputs.members = m_controller;
  inputs.scopeKey = m_scope;
  // Each callback holds this guarded pointer instead of `this`, so one that fires after the screen
  // is gone does nothing.
  QPointer<EnterpriseConversations> self(this);
  inputs.isCurrent = [self] { return self && self->stillCurrent(); };
  inputs.onOpenAi = [self](const QString &id) {
    if (self) self->openAi(id);
  };
  inputs.onOpenMember = [self](const members::MemberConversation &conversation) {
    if (self) async::runDetached(lcConversations, self->openMember(conversation));
  };
  inputs.onNewAi = [self] {
    if (self) async::runDetached(lcConversations, self->newAi());
  };
  inputs.onPickMember = [self] {
    if (self) async::runDetached(lcConversations, self->pickMember());
  };
  inputs.onCreateGroup = [self] {
    if (self) async::runDetached(lcConversations, self->createGroup());
  };
  inputs.onClose = [self] {
    if (!self) return;
    // Matters in the wide layout only: render() then hides the sidebar and shows the header with
    // the button that opens it again. The narrow layout goes by m_chatVisible.
    self->m_sidebarOpen = false;
    self->render();
  };
  inputs.fullPage = !m_wide;
  inputs.workSessions = m_workHistory;
  // openAi() keeps m_selectedWork, so it is masked here; otherwise a work row would stay marked
  // while the AI chat is showing.
  inputs.selectedWorkId = m_showAiChat ? std::nullopt : m_selectedWork;
  inputs.workMode = !m_showAiChat && m_controller && m_controller->intelligentQaHistoryVisible();
  inputs.onOpenWork = [self](const QString &id) {
    if (self) self->openWork(id);
  };
  // The result is the message to show, and nullopt means success.
  inputs.onArchiveWork = [self](QString id, bool archived) -> QCoro::Task<std::optional<QString>> {
    // The coroutine is an inner lambda without captures that takes its values as parameters.
    // Parameters are copied into the coroutine frame, while captures live in the lambda object,
    // which may be gone when the coroutine resumes.
    return [](QPointer<EnterpriseConversations> screen, QString id, bool archived) -> QCoro::Task<std::optional<QString>> {
      if (!screen || !screen->m_workService) co_return QStringLiteral("会话归档未完成，请重试");
      try {
        (void)co_await screen->m_workService->setArchived(id, archived);
        // The archiving itself has succeeded at this point; with the screen gone there is just no
        // list left to reload.
        if (!screen) co_return std::nullopt;
        co_await screen->loadWorkHistory();
        co_return std::nullopt;
      } catch (const WorkRequestException &failure) {
        // A refusal by the work service shows its own message; any other exception gets the
        // general text.
        co_return failure.message();
      } catch (...) {
        co_return QStringLiteral("会话归档未完成，请重试");
      }
    }(self, std::move(id), archived);
  };
  inputs.onReloadWork = [self] {
    if (self) async::runDetached(lcConversations, self->loadWorkHistory());
  };
  inputs.workError = m_workError;
  inputs.workLoading = m_workLoading;
  m_sidebar->setInputs(std::move(inputs));
  // Comes after setInputs(), because presenceIds() is asked of the sidebar that has just received
  // the new inputs.
  if (m_presence) m_presence->setMembers(m_sidebar->presenceIds(), m_contextId);
}

void EnterpriseConversations::rebuildAiPane() {
  // The AI chat page stays; the work session page is made anew for every opened or new dialogue.
  if (!m_aiChatPage) {
    EmbeddedAiChatPageArguments arguments{m_pendingSend, m_history, [this] { openNavigation(); }};
    m_aiChatPage = m_context.createPage(QString::fromLatin1(kEmbeddedAiChatPage), m_aiPane, QVariant::fromValue(arguments));
    // If no page could be made, a placeholder takes its slot, so m_aiChatPage is never null when
    // it is added or made current.
    if (!m_aiChatPage)
      m_aiChatPage = pendingPage(QStringLiteral("enterprise-ai-chat-pending"), QStringLiteral("AI 问答页面尚未就绪"), m_aiPane);
    m_aiStack->addWidget(m_aiChatPage);
  }
  if (m_workPage) {
    m_aiStack->removeWidget(m_workPage);
    // The rebuild may have been started by a callback from this very page, so it is destroyed
    // later, once that call has returned.
    m_workPage->deleteLater();
  }
  WorkDialoguePageArguments arguments;
  arguments.service = m_workService;
  arguments.scopeKey = QStringLiteral("enterprise-dialogue:") + m_scope;
  arguments.sessionId = m_selectedWork;
  // True after newAi(), which clears the selection and raises the generation from 0 to 1 or more.
  // False for the first page, at generation 0, and after openWork(), where a session is selected.
  arguments.newDialogue = m_generation >= 1 && !m_selectedWork;
  QPointer<EnterpriseConversations> self(this);
  arguments.openNavigation = [self] {
    if (self) self->openNavigation();
  };
  arguments.isCurrent = [self] { return self && self->stillCurrent(); };
  // A new dialogue learns its id only from the page. It is stored without a rebuild, since the
  // page already shows that session and a rebuild would replace it.
  arguments.onSessionShown = [self](const QString &id) {
    if (self) self->m_selectedWork = id;
  };
  arguments.onSessionsChanged = [self] {
    if (self) async::runDetached(lcConversations, self->loadWorkHistory());
  };
  // Each opening raises the generation, so the key differs even when the same session is opened
  // twice: scope S gives "S:1", then "S:2".
  arguments.key = m_scope + u':' + QString::number(m_generation);
  m_workPage = m_context.createPage(QString::fromLatin1(kWorkDialoguePage), m_aiPane, QVariant::fromValue(arguments));
  if (!m_workPage)
    m_workPage = pendingPage(QStringLiteral("enterprise-work-dialogue-pending"),
                             m_selectedWork ? QStringLiteral("AI 对话页面尚未就绪") : QStringLiteral("开始新的 AI 对话"), m_aiPane);
  m_workPage->setProperty("dialogueKey", arguments.key);
  m_aiStack->addWidget(m_workPage);
  // Both pages stay in the stack; m_showAiChat alone decides which is on top.
  m_aiStack->setCurrentWidget(m_showAiChat ? m_aiChatPage : m_workPage);
}

void EnterpriseConversations::layoutFor(bool wide) {
  // Resizing calls this for every step, so nothing is rebuilt while the width stays on the same
  // side of the limit. m_laidOut lets the first call through even if m_wide already has the asked
  // value.
  if (m_laidOut && wide == m_wide) return;
  m_laidOut = true;
  m_wide = wide;
  // The sidebar learns whether it fills the page before render() reads its minimumSizeHint() for
  // the fixed width.
  rebuildSidebar();
  render();
}

// Applies the flags and changes none of them. In the wide layout the pane always shows and
// m_sidebarOpen chooses between sidebar and header; in the narrow one m_chatVisible shows either
// the list or the pane. With both flags true, a wide window shows list and pane, and narrowing it
// leaves the pane alone.
void EnterpriseConversations::render() {
  const bool organization = hasOrganization();
  m_pickMemberIcon->setEnabled(organization);
  m_narrowPickMember->setEnabled(organization);
  QWidget *pane = m_pane ? static_cast<QWidget *>(m_pane) : m_aiPane;
  if (m_wide) {
    m_wideHeader->setVisible(!m_sidebarOpen);
    m_narrowTop->hide();
    m_sidebar->setVisible(m_sidebarOpen);
    // 300 wide, or as wide as the list's own controls need (its filter row asks a little more).
    m_sidebar->setFixedWidth(
        std::max(kit::tokens::kEnterpriseConversationsSidebarWidthFloor, m_sidebar->minimumSizeHint().width()));
    pane->show();
  } else {
    m_wideHeader->hide();
    m_narrowTop->setVisible(m_chatVisible);
    // setFixedWidth() in the wide branch sets both the minimum and the maximum, so both must be
    // released here or the list would keep that width instead of filling the page.
    m_sidebar->setMinimumWidth(0);
    m_sidebar->setMaximumWidth(QWIDGETSIZE_MAX);
    m_sidebar->setVisible(!m_chatVisible);
    pane->setVisible(m_chatVisible);
  }
  // An open conversation in the narrow layout takes the home's height too: its top row leads back.
  kit::showNestedPage(this, !m_wide && m_chatVisible);
}

void EnterpriseConversations::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  layoutFor(width() >= kWideMinWidth);
}

// Escape is taken only when there is a list to go back to. In the wide layout, or with the list
// already showing, it goes on to QWidget like any other key.
void EnterpriseConversations::keyPressEvent(QKeyEvent *event) {
  // Back from the working pane of the narrow layout returns to the list.
  if (event->key() == Qt::Key_Escape && !m_wide && m_chatVisible) {
    showList();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void EnterpriseConversations::showList() {
  m_chatVisible = false;
  render();
}

void EnterpriseConversations::showChat() {
  // Set in the wide layout too, where it has no visible effect: a conversation opened there stays
  // in view when the window becomes narrow.
  m_chatVisible = true;
  render();
}

void EnterpriseConversations::openNavigation() {
  // The session list is prepared first in both layouts; then the wide one opens the sidebar and
  // the narrow one swaps the pane for the list.
  m_history->prepare();
  if (m_wide) {
    m_sidebarOpen = true;
    render();
  } else {
    showList();
  }
}

QCoro::Task<> EnterpriseConversations::newAi() {
  showChat();
  // The unsent draft of a new dialogue in this scope ("dialogue_draft:enterprise-dialogue:<scope>:new")
  // is kept: the new dialogue page starts from it instead of losing what was typed.
  if (m_controller) m_controller->setIntelligentQaHistoryVisible(true);
  m_showAiChat = false;
  // Selection and generation must be set before rebuildAiPane(), which reads both to decide that
  // the page starts a new dialogue.
  m_selectedWork.reset();
  ++m_generation;
  rebuildAiPane();
  rebuildSidebar();
  // Nothing is awaited; co_return is what makes this function a coroutine, so that it can return a
  // Task.
  co_return;
}

// The id is taken by value, because the rebuilds below replace the page and the sidebar inputs it
// may have come from. The work page is made anew even if this session is already open.
void EnterpriseConversations::openWork(QString sessionId) {
  showChat();
  if (m_controller) m_controller->setIntelligentQaHistoryVisible(true);
  m_showAiChat = false;
  m_selectedWork = sessionId;
  ++m_generation;
  rebuildAiPane();
  rebuildSidebar();
}

// Unlike openWork(), this neither raises the generation nor rebuilds the pane: the one AI chat
// page stays, and the session reaches it through the pending-send queue it was given.
void EnterpriseConversations::openAi(QString sessionId) {
  showChat();
  if (m_controller) m_controller->setIntelligentQaHistoryVisible(true);
  m_showAiChat = true;
  m_aiStack->setCurrentWidget(m_aiChatPage);
  rebuildSidebar();
  m_pendingSend->openSession(sessionId);
}

QCoro::Task<> EnterpriseConversations::openMember(members::MemberConversation conversation) {
  // The pane comes forward before the conversation has loaded, and stays forward if loading fails.
  showChat();
  if (!m_controller) co_return;
  QPointer<EnterpriseConversations> self(this);
  QPointer<members::MemberMessagesController> controller = m_controller;
  co_await controller->openConversation(conversation);
  // Screen and controller may both have gone during the await, so they are tested before error()
  // is read. On an error the flag is left alone, and the pane does not switch to the member chat.
  if (!self || !controller || controller->error()) co_return;
  controller->setIntelligentQaHistoryVisible(false);
}

QCoro::Task<> EnterpriseConversations::loadWorkHistory() {
  // One load at a time: a call made while another is running returns at once and does not queue a
  // second.
  if (m_workLoading || !m_workService) co_return;
  QPointer<EnterpriseConversations> self(this);
  m_workLoading = true;
  m_workError.reset();
  // Rebuilt before the request as well, so the sidebar shows the loading state and drops an
  // earlier error.
  rebuildSidebar();
  try {
    const QList<Json> sessions = co_await m_workService->allSessions();
    if (self) {
      QList<chat::AiChatSidebarSession> rows;
      for (const Json &session : sessions) {
        if (std::optional<chat::AiChatSidebarSession> row = workHistoryRow(session)) rows.append(*row);
      }
      m_workHistory = rows;
    }
  } catch (...) {
    // The rows of the last successful load stay in m_workHistory; only the error text is added.
    // Catching everything here also ensures that m_workLoading is reset below, without which every
    // later load would return at once.
    if (self) m_workError = QStringLiteral("AI对话历史加载失败");
  }
  if (!self) co_return;
  m_workLoading = false;
  rebuildSidebar();
}

QCoro::Task<> EnterpriseConversations::pickMember() {
  const std::optional<account::OrganizationWorkspace> workspace = m_context.auth().currentOrganizationWorkspace();
  // Needs an organization workspace, a controller that reports one, and the shell, which the
  // message and call actions work through.
  if (!workspace || workspace->isPersonal() || !hasOrganization() || !m_shell) co_return;
  const Capture capture{m_token, m_contextId, workspace->id()};
  QPointer<EnterpriseConversations> self(this);
  AppContext *context = &m_context;
  // Stricter than stillCurrent(): the workspace must be the same too, so a switch of unit alone
  // also makes the picker's actions void.
  const auto current = [self, context, capture] {
    if (!self) return false;
    const account::AuthProvider &auth = context->auth();
    const std::optional<account::OrganizationWorkspace> now = auth.currentOrganizationWorkspace();
    return auth.sessionToken().value_or(QString()) == capture.token &&
           auth.currentIdentityContextId().value_or(QString()).trimmed() == capture.contextId && now &&
           now->id() == capture.workspaceId;
  };
  auto load = [context, capture, current]() -> QCoro::Task<account::OrganizationMemberDirectory> {
    return [](AppContext *app, Capture captured, std::function<bool()> isCurrent)
               -> QCoro::Task<account::OrganizationMemberDirectory> {
      net::RequestScope scope;
      account::AccountApi api(app->apiClient(app->auth().sessionToken()), scope);
      const Json reply = co_await api.listOrganizationMembers(captured.workspaceId);
      // A reply that arrives after a switch is turned into an exception, so the picker does not
      // list the members of the unit that was left.
      if (!isCurrent()) throw api::ApiException(QStringLiteral("登录或单位已切换"), 401);
      co_return account::OrganizationMemberDirectory::fromJson(reply);
    }(context, capture, current);
  };
  QPointer<members::MemberMessagesShell> shell = m_shell;
  auto onMessage = [self, current, shell](const account::OrganizationMember &member) {
    // Tested when the member is chosen, since the sheet may have been open for a while, and again
    // after the await below.
    if (!current() || !shell) return;
    async::runDetached(lcConversations, [](QPointer<EnterpriseConversations> screen, QPointer<members::MemberMessagesShell> sh,
                                           account::OrganizationMember m, std::function<bool()> isCurrent) -> QCoro::Task<> {
      // The controller is asked of the shell at this moment rather than taken from m_controller,
      // as the shell can change its controller.
      QPointer<members::MemberMessagesController> controller = sh ? sh->controller() : nullptr;
      if (!controller) co_return;
      co_await controller->openMember(m);
      if (!screen || !controller || !isCurrent() || controller->error()) co_return;
      controller->setIntelligentQaHistoryVisible(false);
      // Comes last, so a failed or outdated opening leaves the layout as it was; openMember()
      // shows the pane first instead.
      screen->showChat();
    }(self, shell, member, current));
  };
  auto onVoice = [current, shell](const account::OrganizationMember &member) {
    if (current() && shell) async::runDetached(lcConversations, shell->startVoiceCall(member));
  };
  auto onVideo = [current, shell](const account::OrganizationMember &member) {
    if (current() && shell) async::runDetached(lcConversations, shell->startVideoCall(member));
  };
  // A name of nothing but spaces counts as empty and gets the general word; any other name is
  // passed on untrimmed.
  const QString name = workspace->name().trimmed().isEmpty() ? QStringLiteral("单位") : workspace->name();
  auto *picker = new members::MemberMessageMemberPicker(name, load, onMessage, onVoice, onVideo);
  co_await members::showMemberPickerSheet(this, picker, 0.78);
}

QCoro::Task<> EnterpriseConversations::createGroup() {
  const std::optional<account::OrganizationWorkspace> workspace = m_context.auth().currentOrganizationWorkspace();
  if (!workspace || workspace->isPersonal() || !m_controller) co_return;
  QPointer<EnterpriseConversations> self(this);
  AppContext *context = &m_context;
  const QString workspaceId = workspace->id();
  auto load = [context, workspaceId]() -> QCoro::Task<account::OrganizationMemberDirectory> {
    return [](AppContext *app, QString unit) -> QCoro::Task<account::OrganizationMemberDirectory> {
      net::RequestScope scope;
      account::AccountApi api(app->apiClient(app->auth().sessionToken()), scope);
      const Json reply = co_await api.listOrganizationMembers(unit);
      co_return account::OrganizationMemberDirectory::fromJson(reply);
    }(context, workspaceId);
  };
  QPointer<members::MemberMessagesController> controller = m_controller;
  auto create = [self, controller](QString name, QList<qint64> ids) -> QCoro::Task<bool> {
    return [](QPointer<EnterpriseConversations> screen, QPointer<members::MemberMessagesController> c, QString n,
              QList<qint64> members) -> QCoro::Task<bool> {
      if (!c) co_return false;
      co_await c->createGroup(n, members);
      // Success is read from the controller's state after the call: a group must be selected and
      // no error set. The screen must still exist too, so a group created after it closed reports
      // false to the picker.
      const bool ok = screen && c && c->selectedConversation() && c->selectedConversation()->isGroup() && !c->error();
      if (ok) {
        c->setIntelligentQaHistoryVisible(false);
        screen->showChat();
      }
      co_return ok;
    }(self, controller, std::move(name), std::move(ids));
  };
  auto *picker = new members::MemberChatGroupPicker(load, create);
  co_await members::showMemberPickerSheet(this, picker, 0.8);
}

QWidget *makeWorkDialoguePage(AppContext &context, QWidget *parent, const QVariant &arguments) {
  const auto page = arguments.value<WorkDialoguePageArguments>();
  // A variant holding another type yields default arguments, whose service is null, so wrong
  // arguments also end here with no page.
  if (!page.service) return nullptr;
  WorkSessionScreenParams params;
  params.service = page.service;
  params.scopeKey = page.scopeKey;
  params.isCurrentIdentity = page.isCurrent;
  params.sessionId = page.sessionId;
  params.startNew = page.newDialogue;
  params.dialogueMode = true;
  // These callbacks come from rebuildAiPane() and hold a guarded pointer to the conversations
  // screen, so the page may call them even after that screen is gone.
  params.onOpenNavigation = page.openNavigation;
  params.onSessionChanged = page.onSessionShown;
  params.onHistoryChanged = page.onSessionsChanged;
  auto *screen = new WorkSessionScreen(context, std::move(params), {}, parent);
  screen->setProperty("dialogueKey", page.key);
  return screen;
}

}  // namespace veltro::work

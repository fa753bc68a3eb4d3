/*
 * Shows the chat screen beside a list of past conversations and provides the ways to open that
 * chat, as a page on a navigator or embedded in another one. The host page owns the engine and
 * shares two controllers with the screen: a pick in the list travels to the chat through the
 * pending-send controller, and changes of the sidebar controller or the engine come back through
 * feedHistory. arrange turns the page's width and m_historyAlone into what is visible, so handlers
 * set the flag before calling it. Both openers set the cloud picker's anchor and the file
 * previewer before they start the screen. The member file picker uses the same picker sheet but
 * returns only ids and names.
 */
#include "work/screens/ai_chat_host_page.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "chat/screens/ai_chat_embedded_files.h"
#include "chat/screens/ai_chat_screen.h"
#include "work/screens/enterprise_conversations_screen.h"
#include "files/screens/managed_file_actions.h"
#include "archive/widgets/ai_cloud_file_picker_sheet.h"
#include "kit/navigator.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "work/widgets/chat_history_archive_list.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veltro::work {

Q_LOGGING_CATEGORY(lcAiChatHost, "AiChatHost")

AiChatHostPage::AiChatHostPage(std::unique_ptr<chat::AiChatScreenState> state, account::AuthProvider &auth,
                               async::Clock &clock, chat::AiChatScreenOptions options, QWidget *parent)
    : QWidget(parent), m_state(std::move(state)) {
  setObjectName(QStringLiteral("ai_chat_host_page"));
  setAttribute(Qt::WA_StyledBackground);
  // The controllers are children of the page and must be in the options before the screen is
  // built, because the options are moved into it further down.
  m_pendingSend = new chat::AiChatPendingSendController(this);
  m_sidebar = new chat::AiChatSidebarHistoryController(this);
  options.pendingSend = m_pendingSend;
  options.sidebarHistory = m_sidebar;
  options.openNavigation = [this] { openNavigation(); };

  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  m_historyPane = new QWidget(this);
  m_historyPane->setObjectName(QStringLiteral("ai_chat_history_pane"));
  auto *column = new QVBoxLayout(m_historyPane);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *header = new QHBoxLayout;
  header->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
  // Opened over the workspace, the page needs its own way back (Escape goes the same way).
  auto *leave = new QToolButton(m_historyPane);
  // arrange finds this button, the button back to the chat and the divider by object name, so a
  // name changed here must change there too.
  leave->setObjectName(QStringLiteral("ai_chat_page_back"));
  leave->setToolTip(QStringLiteral("返回工作台"));
  leave->setAccessibleName(QStringLiteral("返回工作台"));
  leave->setIcon(kit::lineIcon(kit::Icon::ArrowBack, kit::Theme::current().colors().onSurface, 20));
  leave->setAutoRaise(true);
  // Hidden until arrange finds, through canLeave, a navigator with something to go back to.
  leave->hide();
  connect(leave, &QToolButton::clicked, this, &AiChatHostPage::leavePage);
  header->addWidget(leave);
  auto *title = new QLabel(QStringLiteral("对话记录"), m_historyPane);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  header->addWidget(title, 1);
  auto *back = new QPushButton(QStringLiteral("返回对话"), m_historyPane);
  back->setObjectName(QStringLiteral("ai_chat_history_back"));
  back->setProperty("kitVariant", QStringLiteral("text"));
  connect(back, &QPushButton::clicked, this, &AiChatHostPage::showChat);
  header->addWidget(back);
  column->addLayout(header);

  // The list's callbacks hold guarded pointers, which turn null when their object is deleted; a
  // late call then does nothing or returns a fallback instead of touching a dead object.
  const QPointer<chat::AiChatSidebarHistoryController> sidebar(m_sidebar);
  const QPointer<chat::AiChatPendingSendController> pending(m_pendingSend);
  const QPointer<chat::AiChatScreenState> engine(m_state.get());
  ChatHistoryArchiveList::Callbacks callbacks;
  // `id` is taken by value because this is a coroutine: a reference could dangle once the task is
  // suspended.
  callbacks.onArchive = [sidebar](QString id, bool archived) -> QCoro::Task<std::optional<QString>> {
    if (!sidebar) co_return QStringLiteral("暂时无法完成，请稍后重试。");
    co_return co_await sidebar->setArchived(std::move(id), archived);
  };
  callbacks.onOpen = [this, pending](const QString &id) {
    if (pending) pending->openSession(id);
    // In the wide layout the list stays beside the chat, so only the narrow one has to switch
    // back.
    if (m_historyAlone) showChat();
  };
  // False while a question is being sent or an answer is streaming in, and also once the engine is
  // gone.
  callbacks.canAct = [engine] { return engine && !engine->turns().isSending() && !engine->turns().isStreaming(); };
  callbacks.subtitleFor = [sidebar](const QString &id) {
    if (!sidebar) return QString();
    // Looks the row up in the sidebar's current sessions on every call, so a label is never older
    // than that list; an unknown id gives an empty subtitle.
    for (const chat::AiChatSidebarSession &s : sidebar->sessions()) {
      if (s.id == id) return s.timeLabel;
    }
    return QString();
  };
  callbacks.onToggleArchived = [sidebar] {
    if (sidebar) sidebar->toggleArchived();
  };
  callbacks.onRefresh = [sidebar] {
    if (sidebar) sidebar->refresh();
  };
  m_history = new ChatHistoryArchiveList(std::move(callbacks), m_historyPane);
  column->addWidget(m_history, 1);
  m_historyPane->setFixedWidth(kit::tokens::kAiChatHostPageHistoryPaneWidth);
  row->addWidget(m_historyPane);
  auto *divider = new QFrame(this);
  divider->setObjectName(QStringLiteral("ai_chat_history_divider"));
  divider->setFixedWidth(kit::tokens::kDividerThickness);
  divider->setStyleSheet(QStringLiteral("background:%1;").arg(kit::Theme::current().colors().outlineVariant.name()));
  row->addWidget(divider);

  // The screen gets a reference only, as the page keeps the engine in m_state and therefore has to
  // outlive the screen's use of it.
  m_screen = new chat::AiChatScreen(*m_state, auth, clock, std::move(options), this);
  row->addWidget(m_screen, 1);
  // Both sources are needed: the sessions come from the sidebar, while the current id may fall
  // back to the engine's active session.
  connect(m_sidebar, &chat::AiChatSidebarHistoryController::changed, this, &AiChatHostPage::feedHistory);
  connect(m_state.get(), &chat::AiChatScreenState::changed, this, &AiChatHostPage::feedHistory);
  // Filled once by hand, since whatever the controllers already hold was not announced through
  // these connections. arrange comes last because it uses the screen and the named widgets.
  feedHistory();
  arrange();
}

AiChatHostPage::~AiChatHostPage() {
  // Both controllers are disposed while the screen and the list still exist.
  m_sidebar->dispose();
  m_pendingSend->dispose();
  // The screen reads the engine while it goes; the engine goes after it.
  delete m_screen;
  m_screen = nullptr;
  delete m_history;
  // feedHistory tests this pointer, so a change signalled from here on finds no list to fill.
  m_history = nullptr;
}

void AiChatHostPage::feedHistory() {
  if (!m_history || !m_state) return;
  const chat::AiChatIdentityContextGuard &guard = m_state->identityContextGuard();
  // The sidebar's current session wins; the engine's active one fills in when the sidebar has
  // none. With neither, the list gets no current session rather than an empty id.
  const QString current = m_sidebar->currentSessionId().isEmpty() ? m_state->activeSessionId() : m_sidebar->currentSessionId();
  // The identity's context id and generation go along with the sessions, so the list is told which
  // identity its rows belong to.
  m_history->setInputs(m_sidebar->sessions(), ChatHistoryScope{guard.contextId, guard.generation}, m_sidebar->archived(),
                       current.isEmpty() ? std::nullopt : std::optional<QString>(current));
}

bool AiChatHostPage::showsHistoryAlone() const { return m_historyAlone; }

void AiChatHostPage::openNavigation() {
  m_sidebar->prepare();
  // A wide page already has room for both panes, so showing the list and giving it focus is enough
  // and the chat stays visible.
  if (width() >= kWideWidth) {
    m_historyPane->show();
    m_history->setFocus();
    return;
  }
  // Set before arrange, which reads it to hide the chat and stretch the list.
  m_historyAlone = true;
  arrange();
  m_history->setFocus();
}

void AiChatHostPage::showChat() {
  m_historyAlone = false;
  arrange();
  m_screen->setFocus();
}

// There are three layouts: wide shows list, divider and chat; narrow shows the chat alone; narrow
// with m_historyAlone shows the list alone. It runs again on every show and resize, so it has to
// be repeatable.
void AiChatHostPage::arrange() {
  const bool wide = width() >= kWideWidth;
  // Widening clears the flag for good: a page that is narrowed again afterwards shows the chat,
  // not the list.
  if (wide) m_historyAlone = false;
  m_historyPane->setVisible(wide || m_historyAlone);
  // Equal minimum and maximum pin the pane to its usual width; standing alone, it gets the range
  // from 0 to QWIDGETSIZE_MAX and can fill the page.
  m_historyPane->setMaximumWidth(m_historyAlone ? QWIDGETSIZE_MAX : kit::tokens::kAiChatHostPageHistoryPaneWidth);
  m_historyPane->setMinimumWidth(m_historyAlone ? 0 : kit::tokens::kAiChatHostPageHistoryPaneWidth);
  findChild<QWidget *>(QStringLiteral("ai_chat_history_divider"))->setVisible(wide);
  findChild<QWidget *>(QStringLiteral("ai_chat_history_back"))->setVisible(m_historyAlone);
  findChild<QWidget *>(QStringLiteral("ai_chat_page_back"))->setVisible(canLeave());
  m_screen->setVisible(!m_historyAlone);
}

// False both when the page is under no navigator and when that navigator has nothing to go back
// to; the back button and Escape share this answer.
bool AiChatHostPage::canLeave() const {
  const kit::Navigator *navigator = kit::Navigator::of(this);
  return navigator && navigator->canPop();
}

void AiChatHostPage::leavePage() {
  if (kit::Navigator *navigator = kit::Navigator::of(this); navigator && navigator->canPop()) navigator->maybePop();
}

void AiChatHostPage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // openAiChatPage builds the page without a parent and pushes it afterwards, so the constructor's
  // call could not yet see the navigator that decides on the back button.
  arrange();
}

void AiChatHostPage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  arrange();
}

void AiChatHostPage::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  // Handed on to the chat (its composer), or to the history standing in its place; no focus proxy,
  // which would put the page in the Tab chain (see AiChatScreen::focusInEvent).
  if (m_screen && m_screen->isVisible()) {
    m_screen->setFocus(event->reason());
  } else if (m_history && m_history->isVisible()) {
    m_history->setFocus(event->reason());
  }
}

void AiChatHostPage::keyPressEvent(QKeyEvent *event) {
  // Escape goes one step at a time: the first press in a narrow page returns from the list to the
  // chat, and the next leaves the page. When neither applies, the key goes on to QWidget.
  if (event->key() == Qt::Key_Escape && m_historyAlone) {
    showChat();
    return;
  }
  if (event->key() == Qt::Key_Escape && canLeave()) {
    leavePage();
    return;
  }
  QWidget::keyPressEvent(event);
}

namespace {

// Parameters are held by value or as a guarded pointer because they live in the coroutine's frame.
// A missing anchor ends it without a selection before the picker is opened.
QCoro::Task<std::optional<QList<files::FileSpaceAttachmentSelection>>> pickForChat(QPointer<QWidget> anchor,
                                                                                  AppContext *context,
                                                                                  chat::AiChatCloudPickRequest request) {
  if (!anchor) co_return std::nullopt;
  archive::AiCloudFilePickerOptions options;
  options.identityContextId = request.contextId;
  options.heldIds = QSet<qint64>(request.usableFileIds.begin(), request.usableFileIds.end());
  // Lower-cased so the set holds one spelling: "PDF" and "pdf" become a single entry. An empty
  // request list stays empty here, unlike in pickMemberCloudFiles.
  for (const QString &extension : request.extensions) options.allowedExtensions.insert(extension.toLower());
  options.maximumCount = request.maxSelection;
  // The chat and the picker have separate enums; every source other than the archive maps to the
  // cloud.
  options.initialSource = request.initialSource == chat::AiCloudFilePickerInitialSource::environmentalArchive
                              ? archive::AiCloudFilePickerInitialSource::environmentalArchive
                              : archive::AiCloudFilePickerInitialSource::cloud;
  co_return co_await archive::AiCloudFilePickerSheet::pick(anchor, *context, std::move(options));
}

}  // namespace

QCoro::Task<std::optional<QList<files::FileSpaceAttachmentSelection>>> AiChatCloudPickerSheet::pickFiles(
    chat::AiChatCloudPickRequest request) {
  // The anchor and context are handed over as arguments, so the running task does not read this
  // object again.
  return pickForChat(m_anchor, m_context, std::move(request));
}

namespace {

// A card's file opens in the in-app preview, pushed over the page that shows the chat.
void previewFilesOver(AppContext &context, chat::AiChatScreen *screen, QWidget *page) {
  // The previewer keeps the context's address, so the context must outlive the screen's use of it.
  // The page is held by a guarded pointer and may go first.
  screen->embeddedFiles().setPreviewer(
      [app = &context, from = QPointer<QWidget>(page)](files::FileListItem file, QString contextId, QString token) {
        return files::ManagedFileActions::openPreview(*app, from, std::move(file), std::move(contextId), std::move(token));
      });
}

}  // namespace

QCoro::Task<std::optional<QList<members::MemberDraftFile>>> pickMemberCloudFiles(QPointer<QWidget> from, AppContext &context,
                                                                                members::MemberCloudPickRequest request) {
  if (!from) co_return std::nullopt;
  archive::AiCloudFilePickerOptions options;
  options.identityContextId = request.contextId;
  for (const qint64 id : std::as_const(request.excludedIds)) {
    // Ids of zero or below are not passed on as held files.
    if (id > 0) options.heldIds.insert(id);
  }
  // The member table's 27 types are the chat's; a request without its own list gets those.
  for (const QString &extension : std::as_const(request.extensions)) options.allowedExtensions.insert(extension.toLower());
  if (options.allowedExtensions.isEmpty()) options.allowedExtensions = archive::AiCloudFilePickerOptions::chatExtensions();
  // A negative limit becomes 0, so -1 does not reach the picker as a count.
  options.maximumCount = std::max(0, request.maxCount);
  options.initialSource = request.source == members::MemberCloudSource::archive
                              ? archive::AiCloudFilePickerInitialSource::environmentalArchive
                              : archive::AiCloudFilePickerInitialSource::cloud;
  const std::optional<QList<files::FileSpaceAttachmentSelection>> picked =
      co_await archive::AiCloudFilePickerSheet::pick(from.data(), context, std::move(options));
  // No result from the picker stays distinct from an empty selection, which is returned as an
  // empty list.
  if (!picked) co_return std::nullopt;
  QList<members::MemberDraftFile> rows;
  rows.reserve(picked->size());
  for (const files::FileSpaceAttachmentSelection &selection : *picked) rows.append({selection.item.id, selection.item.name});
  co_return rows;
}

bool openAiChatPage(AppContext &context, QWidget *from, std::unique_ptr<chat::AiChatScreenState> state) {
  // The navigator around `from` is preferred, and the application's own is the fallback. Without
  // either, or without an engine, nothing is built and the engine passed in is destroyed with the
  // parameter.
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context.navigator();
  if (!navigator || !state) return false;
  chat::AiChatScreenOptions options;
  // Picker and page need each other: the options must carry the picker before the page exists, and
  // the anchor can be set only afterwards. The shared pointer kept here makes that second step
  // possible once the options are moved.
  auto cloudPicker = std::make_shared<AiChatCloudPickerSheet>(context);
  options.cloudPicker = cloudPicker;
  auto *page = new AiChatHostPage(std::move(state), context.auth(), context.clock(), std::move(options));
  cloudPicker->setAnchor(page);
  previewFilesOver(context, page->screen(), page);
  navigator->push(page, kit::RouteSettings{QString::fromLatin1(chat::kAiChatRoute), {}, {}, {}});
  // Started last, with the picker, the previewer and the navigator in place.
  page->screen()->start();
  return true;
}

QWidget *makeEmbeddedAiChatPage(AppContext &context, QWidget *parent, const QVariant &arguments,
                                std::unique_ptr<chat::AiChatScreenState> state) {
  // Arguments of another type, or without both controllers, give null: here the surrounding page
  // supplies the controllers and keeps its own list, so none are created as a substitute.
  if (!state || !arguments.canConvert<EmbeddedAiChatPageArguments>()) return nullptr;
  const auto given = arguments.value<EmbeddedAiChatPageArguments>();
  if (!given.pendingSend || !given.history) return nullptr;
  chat::AiChatScreenOptions options;
  options.pendingSend = given.pendingSend;
  options.sidebarHistory = given.history;
  options.entrySessionPolicy = chat::AiChatEntrySessionPolicy::resumeLatest;
  options.openNavigation = given.openNavigation;
  options.hostShowsHeader = true;
  // The chat page may be open at the same time, with a question of its own.
  options.questionCopyKey = QStringLiteral("ai-chat-question:conversations");
  auto cloudPicker = std::make_shared<AiChatCloudPickerSheet>(context);
  options.cloudPicker = cloudPicker;
  // The reference is taken before the pointer is moved. The screen needs the engine to be built
  // and can adopt it only afterwards; moving the unique_ptr leaves the engine at the same address,
  // so the reference stays good.
  chat::AiChatScreenState &engine = *state;
  auto *screen = new chat::AiChatScreen(engine, context.auth(), context.clock(), std::move(options), parent);
  // The screen owns its engine here, whereas in AiChatHostPage the page does.
  screen->adoptState(std::move(state));
  cloudPicker->setAnchor(screen);
  previewFilesOver(context, screen, screen);
  screen->start();
  return screen;
}

}  // namespace veltro::work

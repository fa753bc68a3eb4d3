/*
 * Builds the chat page around an engine, AiChatScreenState, and redraws it from that engine's
 * state. The constructor makes the widgets once; the engine's `changed` signal is then folded into
 * one queued refresh(), which chooses between the full-screen voice mode, the empty entry and the
 * conversation. The message list, the pending-action area and the composer exist once and are
 * moved between parents, so refresh() and placeBottom() depend on where they sit at the moment.
 * User actions run the other way, as detached coroutines that test the page, the engine and the
 * identity context again after waiting for an answer and only then call the engine.
 */
#include "chat/screens/ai_chat_screen.h"

#include "chat/controllers/ai_chat_message_list_model.h"
#include "chat/controllers/ai_chat_secondary_kb_actions.h"
#include "foundation/async/guarded.h"
#include "foundation/net/http_client.h"
#include "account/providers/auth_provider.h"
#include "chat/screens/ai_chat_composer.h"
#include "chat/screens/ai_chat_embedded_files.h"
#include "chat/screens/ai_chat_file_dialogs.h"
#include "chat/screens/ai_chat_message_item.h"
#include "chat/screens/ai_chat_secondary_kb_dialogs.h"
#include "chat/screens/ai_chat_voice_views.h"
#include "chat/screens/ai_chat_workflow_views.h"
#include "chat/widgets/ai_chat_icons.h"
#include "chat/widgets/ai_chat_message_list_view.h"
#include "chat/widgets/chat_widgets_log.h"
#include "files/services/system_file_open_io.h"
#include "kit/app_menu.h"
#include "kit/bottom_sheet.h"
#include "kit/confirm_dialog.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/elided_label.h"
#include "kit/progress_ring.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/veltro_logo.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

// Widest the page's content gets, in pixels. Narrower pages use their full width; in a list 1000
// wide the column takes 760 and leaves 120 on each side.
constexpr int kColumn = 760;

// A missing key gives a null string. Callers that must tell "absent" from "empty", as with a
// branch's "label", ask json::find() themselves.
QString textOf(const Json &map, const char *key) {
  const Json *value = json::find(map, key);
  return value == nullptr ? QString() : json::toText(value);
}

// A free coroutine: the opener's closure may be gone while the sign-in is shown.
QCoro::Task<> openLoginOf(QPointer<AiChatScreenState> engine) {
  // The weak pointer is a by-value parameter, so it lives in the coroutine's own frame. An engine
  // that is already gone ends this without a sign-in.
  if (engine) co_await engine->_openLogin();
}

// A row centred in its parent and at most the message column's width.
QHBoxLayout *centred(QWidget *child, QWidget *parent) {
  // Made without a parent: the caller hands it to addLayout(), which takes ownership.
  auto *row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(0);
  child->setMaximumWidth(kColumn);
  // Only the child has a stretch factor, so it takes the width first. Once it reaches its maximum,
  // the two spacers share what is left and keep it in the middle.
  row->addWidget(child, 1);
  row->addStretch(0);
  Q_UNUSED(parent)
  return row;
}

// The second question before an action that touches payment, permissions or sharing: Enter never
// confirms it (no default button, Enter and Return swallowed), only a press of its own "确认".
class TouchConfirmationGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Returning true stops the key press before the watched widget sees it. Other keys pass, so
  // Space still presses the focused button and Escape still reaches the dialog.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto *key = static_cast<QKeyEvent *>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

// Gives true only when the dialog ends with Accepted; any other way of closing it counts as a no.
// The summary is taken by value because it has to last as long as the coroutine.
QCoro::Task<bool> askTouchConfirmation(QWidget *parent, QString summary) {
  auto *dialog = new kit::Dialog(parent);
  dialog->setObjectName(QStringLiteral("ai_chat_touch_confirm_dialog"));
  dialog->setTitle(QStringLiteral("请再次确认"));
  dialog->setMessage(QStringLiteral("此操作涉及付费、权限或对外分享，确认后立即执行：\n") + summary);
  QPushButton *cancel =
      dialog->addAction(kit::texts::cancel(), QStringLiteral("ai_chat_touch_confirm_cancel"), QDialog::Rejected);
  QPushButton *confirm = dialog->addButton(kit::texts::confirm(), QStringLiteral("ai_chat_touch_confirm_confirm"),
                                           QStringLiteral("filled"));
  // Runs after both buttons were added, because it reaches only those that exist by now. A QDialog
  // otherwise lets an auto-default button answer Enter.
  for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
    button->setDefault(false);
    button->setAutoDefault(false);
  }
  auto *guard = new TouchConfirmationGuard(dialog);
  dialog->installEventFilter(guard);
  // Key events go to the focused child first; a filter on the dialog alone would see them only
  // after a button had its chance. Children added later would not be covered.
  for (QWidget *child : dialog->findChildren<QWidget *>()) child->installEventFilter(guard);
  // addButton() was given no result code, unlike the cancel action, so this connection is what
  // ends the dialog with Accepted.
  QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->done(QDialog::Accepted); });
  // With the focus here, a stray Space cancels instead of confirming.
  cancel->setFocus();
  const int code = co_await kit::DialogHost::exec(dialog);
  co_return code == QDialog::Accepted;
}

// Both answers take this way: true from the confirm button, false from cancel. The action is owned
// by the frame, so the card it came from may be rebuilt meanwhile.
QCoro::Task<> resolve(QPointer<AiChatScreenState> state, AiChatPendingAction action, bool confirm) {
  if (state) co_await state->actions()._resolvePendingChatAction(std::move(action), confirm);
}

}  // namespace

// Tries the sources from the most specific to the least: current workspace, personal context, the
// user's organization, then a fixed text.
QString buildAiChatTopBarTitle(const account::AuthProvider &auth) {
  if (const std::optional<account::OrganizationWorkspace> workspace = auth.currentOrganizationWorkspace()) {
    // An empty workspace name becomes "单位". A name of blanks only is not empty at the test, trims
    // to nothing and falls through to the next source.
    const QString name = (workspace->name().isEmpty() ? QStringLiteral("单位") : workspace->name()).trimmed();
    if (!name.isEmpty()) return name;
  }
  // Compared in lower case and trimmed, so "Personal" and "personal:42" both count as the personal
  // context, while "personality" does not.
  const QString context = auth.currentIdentityContextId().value_or(QString()).trimmed().toLower();
  if (context == u"personal" || context.startsWith(u"personal:")) return QStringLiteral("个人");
  if (const std::optional<account::UserInfo> &user = auth.userInfo()) {
    const QString organization = user->organizationNameForDisplayOrNull().value_or(QString()).trimmed();
    if (!organization.isEmpty()) return organization;
  }
  return QStringLiteral("澄溪");
}

// The parts are only created here. The pending area and the composer get their place in a layout
// from the refresh() at the end, so that call has to stay after everything it touches.
AiChatScreen::AiChatScreen(AiChatScreenState &state, account::AuthProvider &auth, async::Clock &clock,
                           AiChatScreenOptions options, QWidget *parent)
    : QWidget(parent),
      m_state(&state),
      m_auth(&auth),
      m_clock(&clock),
      m_options(std::move(options)),
      m_scope(std::make_unique<net::RequestScope>()) {
  setObjectName(QStringLiteral("ai_chat_screen"));
  setAttribute(Qt::WA_StyledBackground);
  const QPointer<AiChatScreenState> engine(m_state);
  m_files = new AiChatEmbeddedFiles(auth, *m_scope, this, this);
  // Holds the engine weakly instead of capturing the page: a call that comes after the engine is
  // gone does nothing.
  m_files->setLoginOpener([engine] { return openLoginOf(engine); });
  m_knowledgeBase = new AiChatSecondaryKbActions(state, auth, this);
  installAiChatSecondaryKbDialogs(*m_knowledgeBase, this);
  installAiChatWorkflowDialogs(state, this);
  // A picker given in the options wins. The fallback is made with this page, which is why the
  // destructor takes the pickers back from the engine.
  if (!m_options.localPicker) m_options.localPicker = std::make_shared<AiChatSystemFilePicker>(this);
  state.attachments().setFilePickers(m_options.localPicker, m_options.cloudPicker);
  state.setEntrySessionPolicy(m_options.entrySessionPolicy);
  // Attached only when the options bring one, and the destructor detaches under the same test. A
  // page without its own leaves alone whatever the engine already has. The sidebar history follows
  // the same rule.
  if (m_options.pendingSend) state.attachPendingSend(m_options.pendingSend);
  if (m_options.sidebarHistory) state.attachSidebarHistory(m_options.sidebarHistory);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  buildTopBar();
  column->addWidget(m_topBar);
  m_topDivider = new QFrame(this);
  m_topDivider->setObjectName(QStringLiteral("ai_chat_top_divider"));
  m_topDivider->setFixedHeight(kit::tokens::kDividerThickness);
  m_topDivider->setStyleSheet(QStringLiteral("background:%1;").arg(kit::Theme::current().colors().outlineVariant.name()));
  column->addWidget(m_topDivider);

  m_content = new QStackedWidget(this);
  m_content->setObjectName(QStringLiteral("ai_chat_content"));
  // The entry of an empty conversation: a tinted area with the title, the pending actions and the composer.
  auto *entryScroll = new QScrollArea(m_content);
  entryScroll->setObjectName(QStringLiteral("ai_chat_empty_entry_area"));
  entryScroll->setFrameShape(QFrame::NoFrame);
  entryScroll->setWidgetResizable(true);
  entryScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  entryScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The primary container at 12 % over the surface.
  const QColor container = kit::Theme::current().colors().primaryContainer;
  const QColor surface = kit::Theme::current().colors().surface;
  // Works per channel: 200 over 250 gives 24 + 220 = 244. The result is an opaque colour, so no
  // transparency is left for the scroll area to resolve.
  const auto mixed = [](double a, double b) { return int(std::lround(a * 0.12 + b * 0.88)); };
  const QColor tint(mixed(container.red(), surface.red()), mixed(container.green(), surface.green()),
                    mixed(container.blue(), surface.blue()));
  // The selectors name the two widgets. A bare background rule would pass on to the children and
  // tint the cards and the composer too.
  entryScroll->setStyleSheet(QStringLiteral("QScrollArea#ai_chat_empty_entry_area, QWidget#ai_chat_empty_entry_page{background:%1;}")
                                 .arg(tint.name(QColor::HexArgb)));
  auto *entryPage = new QWidget;
  entryPage->setObjectName(QStringLiteral("ai_chat_empty_entry_page"));
  auto *entryOuter = new QVBoxLayout(entryPage);
  entryOuter->addStretch(1);
  m_entry = new QWidget(entryPage);
  m_entry->setObjectName(QStringLiteral("ai_chat_empty_entry"));
  // Holds the title row for good; placeBottom() appends the pending area and the composer below it
  // while the conversation is empty.
  m_entryColumn = new QVBoxLayout(m_entry);
  m_entryColumn->setContentsMargins(0, 0, 0, 0);
  m_entryColumn->setSpacing(kit::tokens::kSpace16);
  auto *titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(kit::tokens::kSpace16, 0, kit::tokens::kSpace16, 0);
  auto *brand = new kit::VeltroBrandIcon(28, kit::Theme::current().colors().primary, m_entry);
  brand->setObjectName(QStringLiteral("veltro-welcome-brand"));
  titleRow->addWidget(brand);
  m_entryTitle = new QLabel(m_entry);
  m_entryTitle->setObjectName(QStringLiteral("ai_chat_empty_title"));
  QFont titleFont = m_entryTitle->font();
  titleFont.setPixelSize(22);
  titleFont.setWeight(QFont::DemiBold);
  m_entryTitle->setFont(titleFont);
  titleRow->addWidget(m_entryTitle, 1);
  m_entryColumn->addLayout(titleRow);
  entryOuter->addLayout(centred(m_entry, entryPage));
  entryOuter->addStretch(1);
  entryScroll->setWidget(entryPage);
  // Has to be added before the message surface: refresh() selects this page as index 0 and the
  // conversation as index 1.
  m_content->addWidget(entryScroll);

  // The conversation: spinner or list, with the jump to the newest message.
  m_surface = new QWidget(m_content);
  m_surface->setObjectName(QStringLiteral("ai_chat_message_surface"));
  auto *surfaceColumn = new QVBoxLayout(m_surface);
  surfaceColumn->setContentsMargins(0, 0, 0, 0);
  m_surfaceStack = new QStackedWidget(m_surface);
  auto *spinnerBox = new QWidget(m_surfaceStack);
  auto *spinnerLayout = new QVBoxLayout(spinnerBox);
  m_spinner = new kit::ProgressRing(32, spinnerBox);
  m_spinner->setObjectName(QStringLiteral("ai_chat_loading"));
  spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
  // The spinner stays at index 0, where refresh() looks it up. The list behind it may be taken out
  // for the voice mode and added again without moving it.
  m_surfaceStack->addWidget(spinnerBox);
  m_model = new AiChatMessageListModel(state, this);
  AiChatItemContext context;
  context.state = m_state;
  context.model = m_model;
  context.files = m_files;
  context.knowledgeBase = m_knowledgeBase;
  context.clock = m_clock;
  // The memo belongs to the page and is shared by the items, so what it holds outlives an item
  // that is dropped when its row scrolls out of view.
  context.memo = &m_memo;
  const QPointer<AiChatScreen> self(this);
  context.onSettled = [self] {
    // A reply played its last line: its row changes from the streaming view to the settled one.
    if (self && self->m_model) self->m_model->sync();
    // Comes after sync(), so the items are updated from rows that already carry the settled state.
    if (self && self->m_list) self->m_list->updateVisibleItems();
  };
  // The delegate gets a copy of the context, so each field must be set before this line; a later
  // change to the local would not reach the items.
  m_delegate = std::make_unique<AiChatMessageItemDelegate>(context);
  m_list = new AiChatMessageListView(m_surfaceStack);
  // The list gets a bare pointer while the page keeps ownership. The destructor therefore deletes
  // the list by hand before the delegate goes with the page's members.
  m_list->setDelegate(m_delegate.get());
  m_list->setModel(m_model);
  m_surfaceStack->addWidget(m_list);
  surfaceColumn->addWidget(m_surfaceStack);
  // Floats over the list (a child of the scroll area beside its viewport).
  m_scrollToLatest = new AiChatRoundButton(AiChatIcon::ArrowDown, QStringLiteral("回到最新"), m_list, 40, 44, 20);
  m_scrollToLatest->setObjectName(QStringLiteral("ai_chat_scroll_to_latest"));
  m_scrollToLatest->hide();
  connect(m_scrollToLatest, &QAbstractButton::clicked, this, &AiChatScreen::_animateToLatestMessage);
  m_content->addWidget(m_surface);
  column->addWidget(m_content, 1);

  // Below the conversation: the pending actions and the composer (inside the entry while empty).
  m_bottom = new QWidget(this);
  m_bottom->setObjectName(QStringLiteral("ai_chat_bottom"));
  m_bottomColumn = new QVBoxLayout(m_bottom);
  m_bottomColumn->setContentsMargins(0, 0, 0, 0);
  m_bottomColumn->setSpacing(0);
  // Starts as a direct child of the page and in no layout. placeBottom() reads that parent as "not
  // placed yet", so its first call does not return early.
  m_pending = new QWidget(this);
  m_pending->setObjectName(QStringLiteral("ai_chat_pending_actions"));
  auto *pendingOuter = new QVBoxLayout(m_pending);
  pendingOuter->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, 0);
  pendingOuter->setSpacing(kit::tokens::kSpace4);
  // Where the cards would leave the conversation too little room: one line with their count, and
  // the cards on demand.
  m_pendingHeader = new QWidget(m_pending);
  m_pendingHeader->setObjectName(QStringLiteral("ai_chat_pending_actions_header"));
  auto *headerRow = new QHBoxLayout(m_pendingHeader);
  headerRow->setContentsMargins(kit::tokens::kSpace4, 0, 0, 0);
  auto *headerIcon = new QLabel(m_pendingHeader);
  headerIcon->setPixmap(aiChatIcon(AiChatIcon::Checklist, kit::Theme::current().colors().primary, 20).pixmap(20, 20));
  headerRow->addWidget(headerIcon);
  m_pendingCount = new kit::ElidedLabel(1, m_pendingHeader);
  m_pendingCount->setObjectName(QStringLiteral("ai_chat_pending_actions_count"));
  QFont countFont = m_pendingCount->font();
  countFont.setWeight(QFont::DemiBold);
  m_pendingCount->setFont(countFont);
  headerRow->addWidget(m_pendingCount, 1);
  m_pendingToggle = new QPushButton(m_pendingHeader);
  m_pendingToggle->setObjectName(QStringLiteral("ai_chat_pending_actions_toggle"));
  m_pendingToggle->setProperty("kitVariant", QStringLiteral("text"));
  m_pendingToggle->setAutoDefault(false);
  // Only the sizes change here. The cards stay as they are, so no rebuild is needed and
  // refreshPendingActions() is not involved.
  connect(m_pendingToggle, &QPushButton::clicked, this, [this] {
    m_pendingExpanded = !m_pendingExpanded;
    fitPendingActions();
  });
  headerRow->addWidget(m_pendingToggle);
  pendingOuter->addLayout(centred(m_pendingHeader, m_pending));
  auto *pendingBox = new QWidget(m_pending);
  // Holds the cards and nothing else: fitPendingActions() takes its count and heights from here,
  // and refreshPendingActions() empties it before a rebuild.
  m_pendingColumn = new QVBoxLayout(pendingBox);
  m_pendingColumn->setContentsMargins(0, 0, 0, 0);
  m_pendingColumn->setSpacing(kit::tokens::kSpace8);
  // The cards scroll in a box as high as a whole number of them, so no card's buttons are cut.
  m_pendingScroll = new QScrollArea(m_pending);
  m_pendingScroll->setObjectName(QStringLiteral("ai_chat_pending_actions_scroll"));
  m_pendingScroll->setFrameShape(QFrame::NoFrame);
  m_pendingScroll->setWidgetResizable(true);
  m_pendingScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_pendingScroll->setStyleSheet(QStringLiteral("QScrollArea#ai_chat_pending_actions_scroll, "
                                                "QWidget#ai_chat_pending_actions_inner{background:transparent;}"));
  auto *pendingInner = new QWidget;
  pendingInner->setObjectName(QStringLiteral("ai_chat_pending_actions_inner"));
  auto *innerColumn = new QVBoxLayout(pendingInner);
  innerColumn->setContentsMargins(0, 0, 0, 0);
  innerColumn->addLayout(centred(pendingBox, pendingInner));
  m_pendingScroll->setWidget(pendingInner);
  // Without this the viewport would paint its own background over the entry's tint.
  m_pendingScroll->viewport()->setAutoFillBackground(false);
  pendingOuter->addWidget(m_pendingScroll);
  m_pending->hide();
  m_composer = new AiChatComposer(state, this, m_options.questionCopyKey);
  // A sent question brings the newest message into view even when the reader had scrolled up.
  connect(m_composer, &AiChatComposer::sent, this, [this] { m_list->jumpToLatest(); });
  column->addWidget(m_bottom);

  // The voice conversation takes the whole page while it is on (only where a voice service exists).
  // It borrows the conversation's list while it is shown.
  m_voice = new AiChatVoiceView(state, auth, this);
  m_voice->hide();
  // Shares the column with m_content at the same stretch. Since refresh() shows only one of the
  // two, the visible one gets the whole height.
  column->addWidget(m_voice, 1);

  m_betaHint = new QLabel(QStringLiteral("语音已开启"), this);
  m_betaHint->setObjectName(QStringLiteral("ai_voice_beta_hint"));
  // The hint floats over the page without a layout, so clicks have to pass through to what lies
  // below.
  m_betaHint->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_betaHint->setStyleSheet(QStringLiteral("background:rgba(0,0,0,173);color:white;border-radius:10px;padding:6px 10px;font-size:12px;"));
  m_betaHint->hide();

  // The page only reports the offset. Whether the jump button shows is asked back from the
  // engine's showScrollToLatest() in refresh().
  connect(m_list, &AiChatMessageListView::scrollOffsetChanged, this, [this](double offset) {
    if (m_state) m_state->setConversationScrollOffset(offset);
  });
  connect(m_list, &AiChatMessageListView::surfaceClicked, this, &AiChatScreen::_handleChatSurfaceTap);
  connect(m_list, &AiChatMessageListView::resized, this, &AiChatScreen::placeOverlays);
  connect(m_model, &AiChatMessageListModel::sharedStateChanged, m_list, &AiChatMessageListView::updateVisibleItems);
  connect(m_state, &AiChatScreenState::snackBar, this, [this](const QString &text) { kit::showSnackBar(this, text); });
  connect(m_state, &AiChatScreenState::savedFile, this, [this](const QString &text, const QString &path) {
    kit::showSnackBar(this, text, {.actionLabel = QStringLiteral("打开文件夹"), .onAction = [path] {
                                     // The inner lambda captures nothing and takes the path as a
                                     // parameter. The closure is a temporary, so a capture would
                                     // be gone after the first suspension, while a parameter lives
                                     // in the coroutine's frame.
                                     async::runDetached(lcChatWidgets, [](QString p) -> QCoro::Task<> {
                                       (void)co_await files::revealWithFileManager(std::move(p));
                                     }(path));
                                   }});
  });
  connect(m_state, &AiChatScreenState::changed, this, [this] {
    // Stream updates come in bursts: the page renders once per turn of the event loop (the list
    // follows its model at once, row by row).
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
      // Cleared before refresh() runs, so a change signalled during the refresh queues another
      // pass instead of being lost.
      m_refreshQueued = false;
      refresh();
    });
  });
  connect(m_auth, &account::AuthProvider::changed, this, [this] { refreshTopBar(); });
  // The first rendering; it also gives the composer and the pending area their places.
  refresh();
}

void AiChatScreen::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  // The page given the focus as a whole hands it to the composer. (Not as its focus proxy: Qt then
  // moves the page next to the composer in the Tab chain, and Tab after the composer's buttons
  // lands on the page, so back in the composer, and never reaches the rest.)
  AiChatComposerInput *input = m_composer ? m_composer->input() : nullptr;
  // The reason is passed on so that the input can tell Tab from a click. While the input is hidden
  // or disabled, the page keeps the focus itself.
  if (input && input->isVisible() && input->isEnabled()) input->setFocus(event->reason());
}

AiChatScreen::~AiChatScreen() {
  // Comes first, so that requests made through the scope are called off while the objects they
  // were made for still exist.
  m_scope->cancelAll();
  if (m_state) {
    // An engine that outlives the page must not open a picker made with it.
    m_state->attachments().setFilePickers(nullptr, nullptr);
    if (m_options.sidebarHistory) m_state->attachSidebarHistory(nullptr);
    if (m_options.pendingSend) m_state->attachPendingSend(nullptr);
  }
  // The items read the engine while they go; the engine (which the page may own) goes after them
  // and, while it goes, reaches none of the page's parts.
  if (m_state) {
    // Qt drops a receiver's connections only in the QObject destructor, when the page's own
    // members are already gone. A signal sent before that would run a lambda on a half-destroyed
    // page.
    for (QObject *receiver : std::initializer_list<QObject *>{this, m_model, m_composer, m_voice}) {
      QObject::disconnect(m_state, nullptr, receiver, nullptr);
    }
  }
  // Goes before the voice view, which may be its parent at this moment, and before m_files and the
  // delegate, both of which its items or the list use through plain pointers.
  delete m_list;
  // refresh(), placeOverlays() and _animateToLatestMessage() test this pointer, so a late call
  // returns without touching the deleted list.
  m_list = nullptr;
  delete m_voice;
  m_voice = nullptr;
  // m_files works with the request scope, which is a member and is destroyed after this body. Left
  // to Qt as a child, it would go after the scope.
  delete m_files;
  m_files = nullptr;
}

// From here the page owns the engine. As a member it is destroyed after the destructor's body but
// before Qt deletes the remaining child widgets, which is why the body cuts the connections first.
void AiChatScreen::adoptState(std::unique_ptr<AiChatScreenState> state) { m_ownedState = std::move(state); }

// Starts the bootstrapping once and returns without waiting for it. Later calls do nothing, so the
// host may call this each time it shows the page.
void AiChatScreen::start() {
  if (m_started || !m_state) return;
  m_started = true;
  async::runDetached(lcChatWidgets, m_state->_bootstrapChatAndResumePendingMessage());
}

void AiChatScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  placeOverlays();
}

void AiChatScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // A page lower than 600 pixels (an 800x600 window and less) keeps the composer tight.
  m_composer->setCompact(height() < 600);
  fitPendingActions();
  // The breakpoints at 600 and 900 pixels depend on the width, so the bar has to be decided again
  // on each resize.
  refreshTopBar();
  placeOverlays();
}

void AiChatScreen::placeOverlays() {
  if (!m_list) return;
  // The jump button at the bottom right of the 760-wide column.
  const int listWidth = m_list->viewport()->width();
  // In a viewport of 1000 the column is 760 and its right edge lies at (1000 + 760) / 2 = 880. In
  // one of 500 the column fills the width and the edge is 500.
  const int columnWidth = std::min(kColumn, listWidth);
  const int right = (listWidth + columnWidth) / 2;
  // The coordinates are the list's, because the button is its child. The column edge comes from
  // the viewport, so a scroll bar's width is left out.
  m_scrollToLatest->move(right - m_scrollToLatest->width() - kit::tokens::kSpace8,
                         m_list->height() - m_scrollToLatest->height() - kit::tokens::kSpace8);
  m_scrollToLatest->raise();
  // No layout sizes the hint, so its width has to be brought up to date before it is used for the
  // position.
  m_betaHint->adjustSize();
  m_betaHint->move(width() - m_betaHint->width() - 16, 64);
  m_betaHint->raise();
}

// ---- the top bar ----

void AiChatScreen::buildTopBar() {
  m_topBar = new QWidget(this);
  m_topBar->setObjectName(QStringLiteral("ai_chat_top_bar"));
  m_topBar->setFixedHeight(kit::tokens::kChatTopBarHeight);
  auto *outer = new QHBoxLayout(m_topBar);
  outer->setContentsMargins(kit::tokens::kSpace12, 0, kit::tokens::kSpace12, 0);
  auto *row = new QWidget(m_topBar);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace8);
  m_navigation = new AiChatRoundButton(AiChatIcon::Menu, QStringLiteral("打开工作区"), row, 40, 40, 20);
  m_navigation->setObjectName(QStringLiteral("ai_chat_workspace_navigation"));
  connect(m_navigation, &QAbstractButton::clicked, this, [this] {
    if (m_options.openNavigation) m_options.openNavigation();
  });
  layout->addWidget(m_navigation);
  m_title = new kit::ElidedLabel(1, row);
  m_title->setObjectName(QStringLiteral("ai_chat_top_bar_title"));
  m_title->setMinimumHeight(kit::tokens::kAiChatTitleMinHeight);
  QFont bold = m_title->font();
  bold.setBold(true);
  bold.setPixelSize(16);
  m_title->setFont(bold);
  layout->addWidget(m_title, 1);
  layout->addStretch(0);  // keeps the branch switch at the end while the title is hidden
  auto *branch = new QPushButton(row);
  branch->setObjectName(QStringLiteral("ai_chat_branch_picker"));
  branch->setProperty("kitVariant", QStringLiteral("text"));
  branch->setToolTip(QStringLiteral("切换对话分支"));
  branch->setAccessibleName(QStringLiteral("切换对话分支"));
  branch->setIcon(aiChatIcon(AiChatIcon::Branch, kit::Theme::current().colors().primary, 18));
  branch->setAutoDefault(false);
  connect(branch, &QPushButton::clicked, this, [this] { async::runDetached(lcChatWidgets, _showConversationBranchPicker()); });
  m_branchButton = branch;
  layout->addWidget(branch);
  m_more = new kit::AppPopupMenuButton(row);
  m_more->setObjectName(QStringLiteral("ai_chat_topbar_more"));
  m_more->setTooltip(QStringLiteral("更多"));
  m_more->setAccessibleName(QStringLiteral("更多"));
  auto *dots = new QLabel(m_more);
  dots->setPixmap(aiChatIcon(AiChatIcon::MoreHoriz, kit::Theme::current().colors().onSecondaryContainer, 20).pixmap(20, 20));
  m_more->setChild(dots);
  m_more->setPadding(QMargins(10, 10, 10, 10));
  // Reads the branches when the builder runs, not when the bar is built, so the menu follows the
  // engine. With fewer than two branches it is empty.
  m_more->setItemBuilder([this] {
    QList<kit::AppPopupMenuEntry> entries;
    if (m_state && m_state->branches().conversationBranches().size() > 1) {
      entries << kit::AppPopupMenuEntry::item(QStringLiteral("branch"), QStringLiteral("切换对话分支"), std::nullopt,
                                              QStringLiteral("ai_chat_topbar_more_branch"));
    }
    return entries;
  });
  connect(m_more, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    if (value.toString() == u"branch") async::runDetached(lcChatWidgets, _showConversationBranchPicker());
  });
  layout->addWidget(m_more);
  outer->addLayout(centred(row, m_topBar));
}

// Decides the bar from the width, the branches, the host and the voice mode. It is called on
// engine changes, account changes and resizes, so it sets each part outright and keeps no history.
void AiChatScreen::refreshTopBar() {
  if (!m_topBar) return;
  const int barWidth = width();
  const bool branches = m_state->branches().conversationBranches().size() > 1;
  const bool hosted = m_options.hostShowsHeader;
  const bool voice = m_state->voice().isVoiceConversationMode();
  // Under a host with its own header the bar appears only when there is a branch to switch;
  // otherwise it would be an empty strip.
  m_topBar->setVisible(!voice && (!hosted || branches));
  m_topBar->setFixedHeight(hosted ? kit::tokens::kChatTopBarHostedHeight : kit::tokens::kChatTopBarHeight);
  m_navigation->setVisible(!hosted && barWidth < 900);
  m_title->setVisible(!hosted);
  m_title->setFullText(buildAiChatTopBarTitle(*m_auth));
  const QString label = m_state->branches()._activeConversationBranchLabel();
  auto *branch = static_cast<QPushButton *>(m_branchButton);
  // Cut at 82 pixels, so that a long branch name does not push the title away.
  branch->setText(branch->fontMetrics().elidedText(label, Qt::ElideRight, 82));
  // The button and the menu lead to the same picker and never show together: at 600 pixels the
  // button shows, at 599 the menu.
  branch->setVisible(barWidth >= 600 && branches);
  m_more->setVisible(barWidth < 600 && branches);
  // Asks isVisibleTo() because isVisible() is false for every child until the page itself is on
  // screen, and the divider would then stay hidden after a first refresh.
  m_topDivider->setVisible(m_topBar->isVisibleTo(this) && !m_state->messages().isEmpty());
}

// Shows the branches in a bottom sheet and carries out the choice, which comes back as
// "select:<id>" or "delete:<id>".
QCoro::Task<> AiChatScreen::_showConversationBranchPicker() {
  const QPointer<AiChatScreen> self(this);
  const QPointer<AiChatScreenState> state(m_state);
  // A copy, since the engine's branches may change while the sheet is open. The sheet and the
  // delete question both number from it, so "版本 3" means the same entry in both.
  const Json branches = m_state->branches().conversationBranches();
  if (!branches.is_array() || branches.size() <= 1) co_return;
  // Remembers for which identity the sheet was opened. After each wait the answer is dropped if
  // the engine no longer accepts that request, for example after a switch of account.
  const AiChatIdentityContextRequest request = m_state->identityContextGuard().currentRequest();
  const QString active = m_state->branches().activeBranchId().trimmed();
  auto *list = new QWidget;
  list->setObjectName(QStringLiteral("ai_chat_branch_list"));
  list->setAttribute(Qt::WA_StyledBackground);
  list->setStyleSheet(QStringLiteral("QWidget#ai_chat_branch_list{background:%1;border-top-left-radius:16px;"
                                     "border-top-right-radius:16px;}")
                          .arg(kit::Theme::current().colors().surfaceContainerLow.name()));
  list->setMaximumWidth(kColumn);
  auto *column = new QVBoxLayout(list);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace6);
  auto *heading = new QLabel(QStringLiteral("对话版本"), list);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  column->addWidget(heading);
  const kit::Theme &theme = kit::Theme::current();
  QWidget *firstRow = nullptr;
  int n = 0;
  for (const Json &b : branches) {
    // Counted before unusable entries are skipped, so the number is the position in the array:
    // with a broken second entry the third is still "版本 3". The loop behind the delete question
    // counts the same way.
    ++n;
    if (!b.is_object()) continue;
    const QString id = textOf(b, "branch_id");
    const bool isActive = id == active;
    // A label that is present wins even when it is empty; only a missing one is replaced by the
    // number.
    const QString title = json::find(b, "label") != nullptr ? textOf(b, "label") : QStringLiteral("版本 ") + QString::number(n);
    QStringList previews;
    for (const char *key : {"prompt_preview", "answer_preview"}) {
      const QString text = textOf(b, key).trimmed();
      if (!text.isEmpty()) previews << text;
    }
    const QString count = textOf(b, "message_count").trimmed();
    // Without a preview the row shows the message count, and a missing count reads as "0 条消息".
    const QString subtitle = previews.isEmpty() ? (count.isEmpty() ? QStringLiteral("0") : count) + QStringLiteral(" 条消息")
                                                : previews.join(u'\n');
    const Json *isMain = json::find(b, "is_main");
    // Only a real boolean true marks the main branch; a text "true" does not. A branch without a
    // parent id gets no delete button in either case.
    const bool deletable = !(isMain != nullptr && isMain->is_boolean() && isMain->get<bool>()) &&
                           !textOf(b, "parent_branch_id").trimmed().isEmpty();
    auto *row = new QFrame(list);
    row->setObjectName(QStringLiteral("ai_chat_branch_row_") + id);
    row->setStyleSheet(QStringLiteral("QFrame#ai_chat_branch_row_%1{border-radius:14px;background:%2;}")
                           .arg(id, isActive ? theme.colors().secondaryContainer.name() : QStringLiteral("transparent")));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4);
    auto *choose = new QToolButton(row);
    choose->setObjectName(QStringLiteral("ai_chat_branch_") + id);
    choose->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    choose->setAutoRaise(true);
    choose->setIconSize(QSize(20, 20));
    choose->setIcon(aiChatIcon(isActive ? AiChatIcon::CheckCircle : AiChatIcon::Branch,
                               isActive ? theme.colors().primary : theme.colors().onSurfaceVariant, 20));
    const QFontMetrics metrics(choose->font());
    QStringList lines{metrics.elidedText(title, Qt::ElideRight, 420)};
    // A preview may contain line breaks of its own, so the number of lines is capped after the
    // joining: the title and at most three more, each cut at 420 pixels.
    for (const QString &part : subtitle.split(u'\n').mid(0, 3)) lines << metrics.elidedText(part, Qt::ElideRight, 420);
    choose->setText(lines.join(u'\n'));
    choose->setAccessibleName(title);
    choose->setFocusPolicy(Qt::StrongFocus);
    choose->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Closes the sheet from within and hands the choice to the waiting coroutine, so the engine is
    // called there, after the checks, and not from the button.
    QObject::connect(choose, &QToolButton::clicked, choose, [choose, id] { kit::BottomSheet::close(choose, QStringLiteral("select:") + id); });
    line->addWidget(choose, 1);
    if (deletable) {
      auto *remove = new AiChatRoundButton(AiChatIcon::Close, QStringLiteral("删除此版本"), row, 32, 40, 18);
      remove->setObjectName(QStringLiteral("ai_chat_branch_delete_") + id);
      remove->setColors(theme.colors().error, Qt::transparent);
      QObject::connect(remove, &QAbstractButton::clicked, remove,
                       [remove, id] { kit::BottomSheet::close(remove, QStringLiteral("delete:") + id); });
      line->addWidget(remove);
    }
    // The first row is taken at once and the active one replaces it. Later rows change nothing, so
    // the focus lands on the active branch or, without one, on the first.
    if (!firstRow || isActive) firstRow = choose;
    column->addWidget(row);
  }
  kit::BottomSheetOptions options;
  options.objectName = QStringLiteral("ai_chat_branch_sheet");
  options.accessibleName = QStringLiteral("对话版本");
  options.showDragHandle = true;
  kit::BottomSheet *sheet = kit::BottomSheet::open(this, list, options);
  if (firstRow) firstRow->setFocus();
  const QVariant result = co_await sheet->result();
  // Tests `self` before any member is used: the page may have been destroyed while the sheet was
  // open.
  if (!self || !state || !state->_acceptsIdentityContextRequest(request)) co_return;
  const QString value = result.toString();
  if (value.startsWith(u"select:")) {
    // Both prefixes, "select:" and "delete:", are seven characters long.
    const QString id = value.mid(7);
    // Compared with the branch active now, not with the one marked when the sheet opened. Choosing
    // the active branch does nothing.
    if (id != state->branches().activeBranchId().trimmed()) co_await state->branches()._selectConversationBranch(id);
    co_return;
  }
  // A result with neither prefix, such as an empty one, ends here without a change.
  if (!value.startsWith(u"delete:")) co_return;
  // Deleting a version loses its questions and answers: ask first, naming it.
  const QString id = value.mid(7);
  // Stays as the text when no entry of the copy has this id.
  QString label = QStringLiteral("此版本");
  int position = 0;
  for (const Json &b : branches) {
    ++position;
    if (b.is_object() && textOf(b, "branch_id") == id) {
      label = json::find(b, "label") != nullptr ? textOf(b, "label") : QStringLiteral("版本 ") + QString::number(position);
    }
  }
  kit::ConfirmDialogOptions ask;
  ask.title = QStringLiteral("删除此版本？");
  ask.message = label;
  ask.confirmLabel = kit::texts::remove();
  ask.destructive = true;
  ask.objectName = QStringLiteral("ai_chat_branch_delete_dialog");
  const bool confirmed = co_await kit::showConfirmDialog(this, ask);
  // The question was a second wait, so the page, the engine and the identity are tested once more
  // before anything is deleted.
  if (!self || !state || !confirmed || !state->_acceptsIdentityContextRequest(request)) co_return;
  co_await state->branches()._deleteConversationBranch(id);
}

// ---- pending actions ----

QCoro::Task<> AiChatScreen::confirmPendingAction(AiChatPendingAction action, bool confirm) {
  const QPointer<AiChatScreen> self(this);
  const QPointer<AiChatScreenState> state(m_state);
  // A second press can arrive before the refresh that disables the buttons; an action already
  // being resolved is left alone.
  if (!state || state->actions().resolvingChatActionIds().contains(action.actionId)) co_return;
  // Only a confirmation is asked twice. A cancel goes straight to the engine.
  if (confirm && action.requiresTouchConfirmation) {
    const AiChatIdentityContextRequest request = state->identityContextGuard().currentRequest();
    const bool sure = co_await askTouchConfirmation(this, action.summary);
    if (!self || !state || !sure || !state->_acceptsIdentityContextRequest(request)) co_return;
  }
  co_await resolve(state, std::move(action), confirm);
}

void AiChatScreen::refreshPendingActions() {
  const QString context = m_state->_currentIdentityContextId();
  QList<AiChatPendingAction> shown;
  QStringList signature;
  for (const AiChatPendingAction &action : m_state->actions().pendingChatActions()) {
    // Actions that belong to another identity context are left out and do not count towards the
    // number in the header.
    if (action.contextId != context) continue;
    shown << action;
    // Covers what a card shows, with the resolving flag last: "a1|text|1|0" turns into
    // "a1|text|1|1" when the engine starts on it, and the cards are rebuilt with disabled buttons.
    signature << action.actionId + u'|' + action.summary + u'|' + QString::number(action.requiresTouchConfirmation) +
                     u'|' + QString::number(m_state->actions().resolvingChatActionIds().contains(action.actionId));
  }
  const QString joined = signature.join(u'\n');
  // Engine changes are frequent while a reply streams. Rebuilding each time would replace a button
  // under the pointer and lose its focus.
  if (joined == m_pendingSignature) return;
  m_pendingSignature = joined;
  while (QLayoutItem *item = m_pendingColumn->takeAt(0)) {
    // The card itself goes at a later turn of the event loop, but it has already left the column,
    // so fitPendingActions() does not measure it.
    if (QWidget *w = item->widget()) w->deleteLater();
    delete item;
  }
  const kit::Theme &theme = kit::Theme::current();
  for (const AiChatPendingAction &action : shown) {
    auto *card = new QFrame(m_pending);
    card->setObjectName(QStringLiteral("ai_chat_pending_action_") + action.actionId);
    card->setProperty("kitRole", QStringLiteral("outlinedCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace12, kit::tokens::kSpace8);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(card);
    icon->setPixmap(aiChatIcon(AiChatIcon::Checklist, theme.colors().primary, 20).pixmap(20, 20));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *summary = new kit::ElidedLabel(2, card);
    summary->setObjectName(QStringLiteral("ai_chat_pending_action_summary"));
    summary->setFullText(action.summary);
    QFont bold = summary->font();
    bold.setWeight(QFont::DemiBold);
    summary->setFont(bold);
    texts->addWidget(summary);
    if (action.requiresTouchConfirmation) {
      auto *touch = new QLabel(QStringLiteral("需要触屏确认"), card);
      touch->setObjectName(QStringLiteral("ai_chat_pending_action_touch"));
      QPalette palette = touch->palette();
      palette.setColor(QPalette::WindowText, theme.colors().onSurfaceVariant);
      touch->setPalette(palette);
      texts->addWidget(touch);
    }
    head->addLayout(texts, 1);
    column->addLayout(head);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const bool resolving = m_state->actions().resolvingChatActionIds().contains(action.actionId);
    auto *cancel = new QPushButton(kit::texts::cancel(), card);
    cancel->setObjectName(QStringLiteral("ai_chat_pending_action_cancel"));
    cancel->setProperty("kitVariant", QStringLiteral("text"));
    cancel->setEnabled(!resolving);
    cancel->setAutoDefault(false);
    auto *confirm = new QPushButton(kit::texts::confirm(), card);
    confirm->setObjectName(QStringLiteral("ai_chat_pending_action_confirm"));
    confirm->setProperty("kitVariant", QStringLiteral("filled"));
    confirm->setEnabled(!resolving);
    confirm->setAutoDefault(false);
    // Captures a copy of the action, because `shown` ends with this function and the engine's list
    // may change before the press.
    connect(cancel, &QPushButton::clicked, this,
            [this, action] { async::runDetached(lcChatWidgets, confirmPendingAction(action, false)); });
    connect(confirm, &QPushButton::clicked, this,
            [this, action] { async::runDetached(lcChatWidgets, confirmPendingAction(action, true)); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    m_pendingColumn->addWidget(card);
  }
  // The next group of actions starts folded again, even if the last one was opened.
  if (shown.isEmpty()) m_pendingExpanded = false;
  m_pending->setVisible(!shown.isEmpty());
  // Needs the new cards in the column, as it measures them there.
  fitPendingActions();
}

// `share` is a divisor. With page and window 900 high, a bar of 50 and a composer of 120, a share
// of 2 leaves 280 and a share of 3 leaves 430. In a low window the result can be negative, which
// the caller allows for.
int AiChatScreen::pendingRoom(int share) const {
  // What the page leaves below the top bar once the composer and `share` of the window are taken.
  const QWidget *top = window();
  // A composer that is not on screen may not have been laid out yet, so its hint stands in for the
  // height.
  const int composer = m_composer->isVisible() ? m_composer->height() : m_composer->sizeHint().height();
  const int bar = m_topBar->isVisible() ? m_topBar->height() + m_topDivider->height() : 0;
  return height() - bar - composer - (top ? top->height() : height()) / share;
}

// Decides between showing all cards, only the header with their count, or the header with a
// scrolling part of them. It changes sizes and visibility only, so it can run on each resize.
void AiChatScreen::fitPendingActions() {
  if (!m_pending || !m_pendingScroll || !m_composer || !m_topBar) return;
  const int count = m_pendingColumn->count();
  if (count == 0) return;
  QList<int> heights;
  // The width a card will really get: at most the column, less the margin on both sides, and at
  // least 1 before the first layout.
  const int column = std::max(1, std::min(kColumn, (m_pending->width() > 0 ? m_pending->width() : width()) - 2 * kit::tokens::kSpace12));
  int total = 0;
  for (int i = 0; i < count; ++i) {
    QWidget *card = m_pendingColumn->itemAt(i)->widget();
    if (!card) continue;
    // Cards with wrapping text grow as they get narrower, so their height is asked for this width.
    const int h = card->hasHeightForWidth() ? card->heightForWidth(column) : card->sizeHint().height();
    heights << h;
    // The spacing counts between cards only: three of 100 with a spacing of 8 make 100 + 108 + 108
    // = 316.
    total += h + (heights.size() > 1 ? m_pendingColumn->spacing() : 0);
  }
  const int margins = m_pending->layout()->contentsMargins().top() + m_pending->layout()->contentsMargins().bottom();
  // Beside the empty entry the page scrolls as a whole; below a conversation the messages keep at
  // least half the window.
  const bool crowded = !m_inEntry && total + margins > pendingRoom(2);
  const bool cards = !crowded || m_pendingExpanded;
  m_pendingHeader->setVisible(crowded);
  m_pendingCount->setFullText(QStringLiteral("%1 项操作待确认").arg(heights.size()));
  m_pendingToggle->setText(m_pendingExpanded ? kit::texts::collapse() : kit::texts::expand());
  m_pendingToggle->setToolTip(m_pendingExpanded ? QStringLiteral("收起待确认操作") : QStringLiteral("展开待确认操作"));
  m_pendingScroll->setVisible(cards);
  // Folded: the scroll area is hidden and its old height does not matter.
  if (!cards) return;
  int shown = total;
  if (crowded) {
    // Opened on demand the cards may take the room down to a third of the window for the messages,
    // in whole cards, at least one.
    const int room = pendingRoom(3) - margins - m_pendingHeader->sizeHint().height() - m_pending->layout()->spacing();
    shown = 0;
    for (int i = 0; i < heights.size(); ++i) {
      const int next = shown + (i > 0 ? m_pendingColumn->spacing() : 0) + heights[i];
      // With three cards of 100, a spacing of 8 and a room of 250, the sums are 100, 208 and 316,
      // so two cards show at 208. The test skips the first card, so a room of 60 or a negative one
      // still shows it whole.
      if (i > 0 && next > room) break;
      shown = next;
    }
  }
  m_pendingScroll->setFixedHeight(shown);
  // One wheel or arrow step moves by about a card.
  m_pendingScroll->verticalScrollBar()->setSingleStep(std::max(1, heights.value(0)));
}

// ---- the page ----

void AiChatScreen::placeBottom(bool emptyEntry) {
  // Nothing to do only if the side is unchanged, the area has been placed once and the voice view
  // does not hold it. Coming back from voice therefore goes on even when the side is the same.
  if (emptyEntry == m_inEntry && m_pending->parentWidget() != this && !m_voice->isAncestorOf(m_pending)) return;
  m_inEntry = emptyEntry;
  if (emptyEntry) {
    m_entryColumn->addWidget(m_pending);
    m_entryColumn->addWidget(m_composer);
  } else {
    m_bottomColumn->addWidget(m_pending);
    m_bottomColumn->addWidget(m_composer);
  }
  // Moving a widget to another parent hides it.
  m_composer->show();
  // A real signature is either empty or contains "|", so this value never matches and the next
  // refreshPendingActions() rebuilds.
  m_pendingSignature = QStringLiteral("-");  // the area decides again whether it shows
  m_bottom->setVisible(!emptyEntry);
  // The entry's page lays out again now, not at the next turn of the event loop.
  m_entry->layout()->activate();
  m_entry->parentWidget()->layout()->activate();
  layout()->activate();
}

// Brings the whole page in line with the engine and may be called at any time. Each call works out
// the mode afresh and moves the shared widgets only when they are not where that mode needs them.
void AiChatScreen::refresh() {
  if (!m_state || !m_list) return;
  AiChatScreenState &state = *m_state;
  if (state.voice().isVoiceConversationMode()) {
    // The full-screen voice mode: nothing of the pane is shown.
    for (QWidget *w : {m_topBar, m_topDivider, static_cast<QWidget *>(m_content), m_bottom}) w->hide();
    // The place of the pending area tells whether the switch was already made, so the widgets move
    // once on entering and not on every refresh.
    if (!m_voice->isAncestorOf(m_pending)) {
      m_voice->pendingSlot()->addWidget(m_pending);
      m_pendingSignature = QStringLiteral("-");
      // Taken out of the stack before it is lent, so the stack no longer manages a widget that
      // sits in the voice view.
      m_surfaceStack->removeWidget(m_list);
      m_voice->setList(m_list);
      m_list->show();
    }
    m_voice->show();
    refreshPendingActions();
    m_voice->refresh();
    m_betaHint->setVisible(state.voice().isVoiceBetaHintVisible());
    placeOverlays();
    return;
  }
  if (m_voice->isVisible() || m_voice->isAncestorOf(m_list)) {
    // The voice view gives up the list before the stack takes it back; the spinner is still the
    // first entry, so the list comes after it again.
    m_voice->setList(nullptr);
    m_surfaceStack->addWidget(m_list);
    m_list->show();
    m_voice->hide();
    m_topBar->show();
    m_content->show();
    m_inEntry = !m_inEntry;  // the pending area comes back to its place below
  }
  const bool loading = state.isLoadingCloudSession();
  // A session that is still loading does not count as empty; otherwise the entry would flash up
  // before the messages arrive.
  const bool empty = state.messages().isEmpty() && !loading;
  // Comes before refreshPendingActions(), since a move hides the area and resets its signature.
  placeBottom(empty);
  const bool external = m_auth->userInfo() && m_auth->userInfo()->isExternalAuthorizationContext();
  m_entryTitle->setText(external ? QStringLiteral("想查找什么环保资料？") : QStringLiteral("今天想完成什么？"));
  m_content->setCurrentIndex(empty ? 0 : 1);
  m_surfaceStack->setCurrentWidget(loading ? m_surfaceStack->widget(0) : static_cast<QWidget *>(m_list));
  m_scrollToLatest->setVisible(!empty && !loading && state.showScrollToLatest());
  // The bar is settled before the pending cards, because the room for them depends on its height
  // and visibility.
  refreshTopBar();
  refreshPendingActions();
  m_composer->refresh();
  m_betaHint->setVisible(state.voice().isVoiceBetaHintVisible());
  // Comes last, when the visibility and sizes it works from are decided.
  placeOverlays();
}

void AiChatScreen::_animateToLatestMessage() {
  if (m_list) m_list->animateToLatest();
}

// Takes the focus only from a widget inside this page, such as the composer's input; a focus
// elsewhere in the window stays.
void AiChatScreen::_handleChatSurfaceTap() {
  if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
}

}  // namespace veltro::chat

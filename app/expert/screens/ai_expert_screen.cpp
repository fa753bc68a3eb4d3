/*
 * Builds the expert conversation page and connects it to its state object, which holds the
 * messages and runs the turns. User actions go from the widgets to the state; the state answers
 * with a change signal, and the screen then rereads it to fill the message model, choose between
 * the loading, list and empty panes, and set the composer's buttons. Repeated change signals are
 * merged into one refresh per pass of the event loop. Loading starts after the first show, and the
 * state is torn down before the child widgets. Links and the clipboard go through replaceable
 * functions shared by the whole process.
 */
#include "expert/screens/ai_expert_screen.h"

#include "app_context.h"
#include "expert/controllers/expert_log.h"
#include "foundation/async/guarded.h"
#include "foundation/text/text_patterns.h"
#include "expert/models/ai_expert_text.h"
#include "account/providers/auth_provider.h"
#include "account/screens/account_routes.h"
#include "expert/screens/ai_expert_dialogs.h"
#include "shell/screens/neighbour_screens.h"
#include "chat/widgets/ai_chat_link_opener.h"
#include "expert/widgets/ai_expert_icons.h"
#include "expert/widgets/ai_expert_message_model.h"
#include "expert/widgets/ai_expert_message_view.h"
#include "kit/after_next_frame.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/group_card.h"
#include "kit/unsaved_input_guard.h"
#include "kit/elided_label.h"
#include "kit/keyboard.h"
#include "kit/navigator.h"
#include "kit/progress_ring.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::expert {

namespace {

// Caps the top bar and the composer alike, so their edges stay aligned on a wide window.
constexpr int kMaxContentWidth = 900;

// Returns a reference to a function-local static, so the setter below can replace the opener for
// every screen in the process. The static is built on first use.
AiExpertScreen::UrlOpener &urlOpener() {
  static AiExpertScreen::UrlOpener opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
  return opener;
}

AiExpertScreen::ClipboardWriter &clipboardWriter() {
  static AiExpertScreen::ClipboardWriter writer = [](const QString &text) { QApplication::clipboard()->setText(text); };
  return writer;
}

AiExpertLifecycle lifecycleOf(kit::AppLifecycle::State state) {
  switch (state) {
    case kit::AppLifecycle::State::Resumed: return AiExpertLifecycle::resumed;
    case kit::AppLifecycle::State::Inactive: return AiExpertLifecycle::inactive;
    case kit::AppLifecycle::State::Hidden: return AiExpertLifecycle::hidden;
    // Detached shares the return after the switch with any value outside the enumeration. There is
    // no default label, so a compiler can warn when a new state is added.
    case kit::AppLifecycle::State::Detached: break;
  }
  return AiExpertLifecycle::detached;
}

// A round 33 x 33 action of the top bar, the icon at 19 in the primary colour.
kit::Button *topAction(AiExpertGlyph glyph, const QString &tooltip, const QString &key, QWidget *parent) {
  auto *button = new kit::Button(QString(), kit::ButtonVariant::Icon, parent);
  button->setObjectName(key);
  // The colour is read once, when the button is made; the icon does not follow a later change of
  // theme by itself.
  button->setIcon(aiExpertIcon(glyph, kit::Theme::current().colors().primary, 19));
  button->setIconSize(QSize(19, 19));
  button->setFixedSize(kit::tokens::kAiExpertButtonSize, kit::tokens::kAiExpertButtonSize);
  button->setToolTip(tooltip);
  // The button has no text, so its name for assistive tools has to be set explicitly.
  button->setAccessibleName(tooltip);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// A session of the sheet: its title on one line and "消息 N 条 · time" under it.
class SessionRow : public QPushButton {
 public:
  SessionRow(const Json &session, bool selected, QWidget *parent) : QPushButton(parent) {
    // The id is trimmed exactly as in showSessionSheetTask(), which compares it with the current
    // session and loads by it; change both together.
    const QString id = json::toText(json::find(session, "session_id")).trimmed();
    setObjectName(QStringLiteral("ai_expert_session_") + id);
    kit::setStyleVariant(this, QStringLiteral("text"));
    kit::setSelectedProperty(this, selected);
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace8);
    column->setSpacing(kit::tokens::kSpace2);
    const Json *title = json::find(session, "title");
    // A missing or null title becomes "新对话"; an empty string counts as a title and is shown empty.
    const QString titleText =
        title != nullptr && !title->is_null() ? json::toText(title) : QStringLiteral("新对话");
    auto *titleLabel = new kit::ElidedLabel(1, this);
    titleLabel->setObjectName(QStringLiteral("ai_expert_session_title"));
    kit::setTextStyle(titleLabel, kit::TextRole::TitleSmall);
    if (selected) kit::setTextColor(titleLabel, QStringLiteral("primary"));
    titleLabel->setFullText(titleText);
    const Json *count = json::find(session, "message_count");
    QString when = json::toText(json::find(session, "last_message_at"));
    // A session without a last message shows its creation time. If that is missing too,
    // _formatSessionListTime() decides what a blank text looks like.
    if (json::find(session, "last_message_at") == nullptr || json::find(session, "last_message_at")->is_null()) {
      when = json::toText(json::find(session, "created_at"));
    }
    // With a count of 12 this reads "消息 12 条 · " and the time; a missing or null count reads as 0.
    const QString subtitle = QStringLiteral("消息 ") + (count != nullptr && !count->is_null() ? json::toText(count) : QStringLiteral("0")) +
                             QStringLiteral(" 条 · ") + _formatSessionListTime(when);
    auto *subtitleLabel = new kit::ElidedLabel(1, this);
    subtitleLabel->setObjectName(QStringLiteral("ai_expert_session_subtitle"));
    kit::setTextStyle(subtitleLabel, kit::TextRole::BodySmall);
    kit::setTextColor(subtitleLabel, QStringLiteral("onSurfaceVariant"));
    subtitleLabel->setFullText(subtitle);
    column->addWidget(titleLabel);
    column->addWidget(subtitleLabel);
    setAccessibleName(titleText + u' ' + subtitle);
    // The time as the service sent it.
    if (!when.trimmed().isEmpty()) setToolTip(when.trimmed());
    m_id = id;
  }
  [[nodiscard]] const QString &sessionId() const { return m_id; }
  // QPushButton works out its hint from its own text and icon, both unset here, so the size has to
  // come from the layout with the two labels.
  [[nodiscard]] QSize sizeHint() const override { return layout()->sizeHint(); }
  // The minimum width of 0 lets the row become narrower than its texts, which the labels then
  // elide; the height still has to hold both lines.
  [[nodiscard]] QSize minimumSizeHint() const override { return {0, layout()->minimumSize().height()}; }

 private:
  QString m_id;
};

}  // namespace

void AiExpertScreen::setUrlOpener(UrlOpener opener) {
  // An empty function restores the system opener, so the stored one can be called without a test.
  urlOpener() = opener ? std::move(opener) : UrlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });
}

void AiExpertScreen::setClipboardWriter(ClipboardWriter writer) {
  clipboardWriter() =
      writer ? std::move(writer) : ClipboardWriter([](const QString &text) { QApplication::clipboard()->setText(text); });
}

// The context is kept as a bare pointer and must outlive the screen. The state is made before the
// widgets because the back button's tooltip already asks it for the entry source.
AiExpertScreen::AiExpertScreen(AppContext &context, AiExpertEntrySource source, QString backUrl, QWidget *parent)
    : QWidget(parent), m_context(&context), m_backUrl(std::move(backUrl)) {
  setObjectName(QStringLiteral("ai-expert-screen"));
  kit::setStyleRole(this, QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  m_state = std::make_unique<AiExpertScreenState>(context.auth(), source, context.clock());
  // The dialog callbacks live in the state and hold the screen weakly. Once the screen is gone
  // they pass a null parent, which the dialog functions answer with a refusal or no value.
  QPointer<AiExpertScreen> self(this);
  m_state->setConfirmSave([self](QString answer, QString question) -> QCoro::Task<bool> {
    return _confirmSecondaryKbCandidateSubmit(QPointer<QWidget>(self.data()), std::move(answer), std::move(question));
  });
  m_state->setCorrectionDialog(
      [self](QString answer, QString question) -> QCoro::Task<std::optional<AiExpertCorrectionInput>> {
        return _showSecondaryKbCorrectionDialog(QPointer<QWidget>(self.data()), std::move(answer), std::move(question));
      });

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, kit::tokens::kSpace12);
  column->setSpacing(0);

  // ---- top bar ----
  auto *barRow = new QHBoxLayout;
  barRow->setContentsMargins(kit::tokens::kSpace12, 0, kit::tokens::kSpace12, 0);
  auto *bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("ai_expert_top_bar"));
  bar->setFixedHeight(kit::tokens::kToolbarHeight);
  bar->setMaximumWidth(kMaxContentWidth);
  auto *barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->setSpacing(kit::tokens::kSpace8);
  kit::Button *back = topAction(AiExpertGlyph::Back, _backTooltipText(), QStringLiteral("ai_expert_back"), bar);
  auto *title = new QLabel(QStringLiteral("澄溪环保AI"), bar);
  title->setObjectName(QStringLiteral("ai_expert_title"));
  kit::setTextStyle(title, kit::TextRole::TitleMedium);
  kit::Button *history = topAction(AiExpertGlyph::History, QStringLiteral("历史对话"), QStringLiteral("ai_expert_history"), bar);
  kit::Button *fresh = topAction(AiExpertGlyph::AddComment, QStringLiteral("新对话"), QStringLiteral("ai_expert_new_session"), bar);
  barLayout->addWidget(back);
  barLayout->addWidget(title, 1);
  barLayout->addWidget(history);
  barLayout->addWidget(fresh);
  kit::setBackControl(back);
  barRow->addWidget(bar, 1);
  column->addLayout(barRow);
  connect(back, &QPushButton::clicked, this, &AiExpertScreen::_handleBackNavigation);
  connect(history, &QPushButton::clicked, this, &AiExpertScreen::_showSessionSheet);
  connect(fresh, &QPushButton::clicked, this, [this] { m_state->_startNewSession(); });

  // ---- message area: one of loading, list, empty ----
  m_loading = new QWidget(this);
  m_loading->setObjectName(QStringLiteral("ai_expert_loading"));
  auto *loadingLayout = new QVBoxLayout(m_loading);
  loadingLayout->addStretch(1);
  loadingLayout->addWidget(new kit::ProgressRing(32, m_loading), 0, Qt::AlignHCenter);
  loadingLayout->addStretch(1);
  column->addWidget(m_loading, 1);

  m_model = new AiExpertMessageModel(this);
  m_list = new AiExpertMessageList(m_model, context.clock(), this);
  // In a scroll area the mouse events go to the viewport, not to the widget itself, so the filter
  // that takes the focus from the input has to sit there.
  m_list->viewport()->installEventFilter(this);
  // Rows come into being while the list is in use, so their signals are connected as each one is
  // announced and not once here.
  connect(m_list, &AiExpertMessageList::rowCreated, this, &AiExpertScreen::connectRow);
  column->addWidget(m_list, 1);

  m_empty = new QWidget(this);
  m_empty->setObjectName(QStringLiteral("ai_expert_empty"));
  auto *emptyLayout = new QVBoxLayout(m_empty);
  emptyLayout->setSpacing(kit::tokens::kSpace12);
  emptyLayout->addStretch(1);
  auto *badge = new QLabel(m_empty);
  badge->setObjectName(QStringLiteral("ai_expert_empty_badge"));
  badge->setPixmap(aiExpertIcon(AiExpertGlyph::OpenFolder, kit::Theme::current().colors().primary, 32).pixmap(32, 32));
  badge->setAlignment(Qt::AlignCenter);
  emptyLayout->addWidget(badge, 0, Qt::AlignHCenter);
  auto *emptyTitle = new QLabel(QStringLiteral("你好，我是澄溪环保AI"), m_empty);
  emptyTitle->setObjectName(QStringLiteral("ai_expert_empty_title"));
  emptyTitle->setAlignment(Qt::AlignCenter);
  emptyTitle->setWordWrap(true);
  kit::setTextStyle(emptyTitle, kit::TextRole::TitleLarge);
  emptyLayout->addWidget(emptyTitle);
  auto *emptyText = new QLabel(QStringLiteral("解答环保问题，提供法规与治理建议"), m_empty);
  emptyText->setObjectName(QStringLiteral("ai_expert_empty_text"));
  emptyText->setAlignment(Qt::AlignCenter);
  emptyText->setWordWrap(true);
  kit::setTextStyle(emptyText, kit::TextRole::BodyMedium);
  kit::setTextColor(emptyText, QStringLiteral("onSurfaceVariant"));
  emptyLayout->addWidget(emptyText);
  emptyLayout->addStretch(1);
  m_empty->installEventFilter(this);
  column->addWidget(m_empty, 1);

  // ---- composer ----
  auto *composerRow = new QHBoxLayout;
  composerRow->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, 0);
  auto *composer = new QFrame(this);
  composer->setObjectName(QStringLiteral("ai_expert_composer"));
  kit::setStyleRole(composer, QStringLiteral("card"));
  composer->setMaximumWidth(kMaxContentWidth);
  auto *composerColumn = new QVBoxLayout(composer);
  composerColumn->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
  composerColumn->setSpacing(kit::tokens::kSpace4);
  auto *inputRow = new QHBoxLayout;
  inputRow->setSpacing(kit::tokens::kSpace8);
  m_input = new QPlainTextEdit(composer);
  m_input->setObjectName(QStringLiteral("ai_expert_input"));
  m_input->setAccessibleName(QStringLiteral("输入问题"));
  m_input->setPlaceholderText(QStringLiteral("输入问题"));
  m_input->setTabChangesFocus(true);
  m_input->setFrameShape(QFrame::NoFrame);
  // From here on eventFilter() may run for the field, although the height rule is assigned further
  // down; that is why the filter tests m_fitInput before using it.
  m_input->installEventFilter(this);
  // One to five lines: it grows with the text, then scrolls. The frame around the text is what the
  // style gives the field, measured once it is laid out.
  const auto fit = [this] {
    const int line = QFontMetrics(m_input->font()).lineSpacing();
    // The difference between widget and viewport is the height taken by frame and padding. Before
    // the first layout it can be meaningless, hence the lower bound of 0 and the later repeat from
    // eventFilter().
    const int chrome = std::max(0, m_input->height() - m_input->viewport()->height());
    const int margin = 2 * int(m_input->document()->documentMargin());
    // Height in lines again, as QPlainTextEdit reports it. With a line of 20, a margin sum of 8
    // and a chrome of 4, three lines give 3 * 20 + 8 + 4 = 72; seven lines are held at five.
    const int lines = std::clamp(int(m_input->document()->size().height()), 1, 5);
    // Up to five lines everything fits, so the bar is switched off; from the sixth on it may
    // appear.
    m_input->setVerticalScrollBarPolicy(int(m_input->document()->size().height()) > 5 ? Qt::ScrollBarAsNeeded
                                                                                      : Qt::ScrollBarAlwaysOff);
    m_input->setFixedHeight(lines * line + margin + chrome);
  };
  connect(m_input->document(), &QTextDocument::contentsChanged, this, fit);
  // Kept as a member because the chrome changes with the style, and the same rule must run again
  // when no text has changed.
  m_fitInput = fit;
  // A provisional height for one line, used until the field has been laid out and the rule above
  // can measure the real chrome.
  m_input->setFixedHeight(QFontMetrics(m_input->font()).lineSpacing() + 2 * int(m_input->document()->documentMargin()) +
                          kit::tokens::kAiExpertInputHeightExtra);
  connect(m_input, &QPlainTextEdit::textChanged, this, &AiExpertScreen::refreshComposer);
  // A question typed and not sent is asked about by every way out of the window and kept on this
  // computer until it goes out; it comes back into the empty field after a close or a crash.
  kit::UnsavedInputGuard::forQuestion(m_input, QStringLiteral("ai-expert-question"), m_context->activity());
  inputRow->addWidget(m_input, 1);
  m_send = new kit::Button(QString(), kit::ButtonVariant::Filled, composer);
  m_send->setObjectName(QStringLiteral("ai_expert_send"));
  {
    // White on the accent while it can send; a faded arrow on grey while it cannot.
    const kit::ColorScheme &colors = kit::Theme::current().colors();
    QIcon icon;
    icon.addPixmap(aiExpertIcon(AiExpertGlyph::Send, colors.onPrimary, 20).pixmap(20, 20), QIcon::Normal);
    // Without a pixmap for the disabled mode Qt would derive a greyed one from the white arrow.
    icon.addPixmap(aiExpertIcon(AiExpertGlyph::Send, colors.onSurfaceVariant, 20).pixmap(20, 20), QIcon::Disabled);
    m_send->setIcon(icon);
  }
  m_send->setIconSize(QSize(20, 20));
  m_send->setFixedSize(kit::tokens::kIconButtonSmallSize, kit::tokens::kIconButtonSmallSize);
  m_send->setToolTip(kit::texts::send());
  m_send->setAccessibleName(kit::texts::send());
  connect(m_send, &QPushButton::clicked, this, &AiExpertScreen::send);
  m_stop = new kit::Button(QString(), kit::ButtonVariant::Icon, composer);
  m_stop->setObjectName(QStringLiteral("ai_expert_stop"));
  m_stop->setIcon(aiExpertIcon(AiExpertGlyph::Stop, kit::Theme::current().colors().primary, 19));
  m_stop->setIconSize(QSize(19, 19));
  m_stop->setFixedSize(kit::tokens::kIconButtonCompactSize, kit::tokens::kIconButtonCompactSize);
  m_stop->setToolTip(QStringLiteral("停止生成"));
  m_stop->setAccessibleName(QStringLiteral("停止生成"));
  connect(m_stop, &QPushButton::clicked, this, [this] { m_state->_cancelStream(); });
  // Send and stop sit side by side in the row, but refreshComposer() shows one at a time. Bottom
  // alignment keeps the button at the last line while the field grows.
  inputRow->addWidget(m_send, 0, Qt::AlignBottom);
  inputRow->addWidget(m_stop, 0, Qt::AlignBottom);
  composerColumn->addLayout(inputRow);
  m_generating = new QLabel(QStringLiteral("正在生成回答..."), composer);
  m_generating->setObjectName(QStringLiteral("ai_expert_generating"));
  kit::setTextStyle(m_generating, kit::TextRole::LabelSmall);
  kit::setTextColor(m_generating, QStringLiteral("onSurfaceVariant"));
  composerColumn->addWidget(m_generating);
  composerRow->addWidget(composer, 1);
  column->addLayout(composerRow);

  // ---- the state ----
  connect(m_state.get(), &AiExpertScreenState::changed, this, [this] {
    // A burst of changes, as during a streamed answer, queues one refresh: ten signals before the
    // timer fires lead to a single pass over the messages.
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    // The zero timer runs once control is back in the event loop. With the screen as context it is
    // dropped if the screen is destroyed first.
    QTimer::singleShot(0, this, [this] {
      // Cleared before refresh(), so a change signalled during the refresh queues another one and
      // is not lost.
      m_refreshQueued = false;
      refresh();
    });
  });
  connect(m_state.get(), &AiExpertScreenState::snackBar, this, [this](const QString &text, int durationMs) {
    kit::SnackBarOptions options;
    options.duration = std::chrono::milliseconds(durationMs);
    kit::showSnackBar(this, text, options);
  });
  connect(m_state.get(), &AiExpertScreenState::loginRequested, this,
          [this] { async::runDetached(lcExpert, openSignIn()); });
  kit::AppLifecycle &lifecycle = kit::AppLifecycle::instance();
  // The lifecycle object is a singleton, so the screen is given as receiver to end the connection
  // when it is destroyed.
  connect(&lifecycle, &kit::AppLifecycle::stateChanged, this,
          [this](kit::AppLifecycle::State state) { m_state->didChangeAppLifecycleState(lifecycleOf(state)); });
  // Sets the first visibility of panes and buttons directly; until then all three panes would
  // count as visible.
  refresh();
}

AiExpertScreen::~AiExpertScreen() {
  // The state goes before the views it feeds: no refresh reaches half-destroyed children.
  disconnect(m_state.get(), nullptr, this, nullptr);
  m_state->dispose();
  m_state.reset();
}

void AiExpertScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // A page is shown again whenever it returns to view, for instance after being hidden; the state
  // must be started just once.
  if (m_started) return;
  m_started = true;
  QPointer<AiExpertScreen> self(this);
  // Waiting for a frame lets the page appear before loading begins. The screen may be closed in
  // the meantime, so the callback tests its weak pointer.
  kit::afterNextFrame(this, [self] {
    if (self) self->m_state->start();
  });
}

QString AiExpertScreen::_backTooltipText() const {
  return m_state->entrySource() == AiExpertEntrySource::appHome ? QStringLiteral("返回首页") : QStringLiteral("返回官网");
}

void AiExpertScreen::refresh() {
  // Covers a call made after the destructor has released the state.
  if (!m_state) return;
  const QList<AiExpertMessageEntry> entries = aiExpertMessageEntries(*m_state);
  m_model->setEntries(entries);
  // Loading takes precedence: while a session loads, messages already present stay hidden. Without
  // loading, the list or the empty pane follows from whether there are messages.
  const bool loading = m_state->isLoadingSession();
  const bool hasMessages = !m_state->messages().isEmpty();
  m_loading->setVisible(loading);
  m_list->setVisible(!loading && hasMessages);
  m_empty->setVisible(!loading && !hasMessages);
  refreshComposer();
}

void AiExpertScreen::refreshComposer() {
  // Sending and streaming are separate phases. While a question is being sent the send button
  // stays visible but disabled; once the answer streams, the stop button and the progress line
  // take over.
  const bool busy = m_state->isSending() || m_state->isStreaming();
  const bool canSend = !text::isBlankEcma(m_input->toPlainText()) && !busy;
  m_send->setEnabled(canSend);
  m_send->setVisible(!m_state->isStreaming());
  m_stop->setVisible(m_state->isStreaming());
  m_generating->setVisible(m_state->isStreaming());
}

void AiExpertScreen::connectRow(AiExpertMessageView *row) {
  // Toggles and answer actions go straight to the state, while copying and links stay with the
  // screen because they need the clipboard, the system opener and a snack bar.
  connect(row, &AiExpertMessageView::toggleThinking, m_state.get(), &AiExpertScreenState::toggleThinking);
  connect(row, &AiExpertMessageView::toggleExperience, m_state.get(), &AiExpertScreenState::toggleSecondaryKb);
  connect(row, &AiExpertMessageView::toggleCitations, m_state.get(), &AiExpertScreenState::toggleCitationBasis);
  connect(row, &AiExpertMessageView::copyRequested, this, &AiExpertScreen::_copyMessageText);
  connect(row, &AiExpertMessageView::linkActivated, this, &AiExpertScreen::_launchURL);
  connect(row, &AiExpertMessageView::actionRequested, m_state.get(), &AiExpertScreenState::_handleSecondaryKbMessageAction);
  // The last committed line ends the row's line playback: the answer takes its final form.
  connect(row, &AiExpertMessageView::playbackStepped, this, [this] { Q_EMIT m_state->changed(); });
}

void AiExpertScreen::send() {
  // The button is disabled in these phases, but the test is repeated here so that the method holds
  // its own rule.
  if (m_state->isSending() || m_state->isStreaming()) return;
  const QString text = m_input->toPlainText();
  if (text::isBlankEcma(text)) return;
  // Both conditions are read before _sendMessage(), which may change the state they depend on. An
  // entry through the official web page does not ask for a session token here.
  const bool needsLogin = m_state->entrySource() == AiExpertEntrySource::appHome && !m_context->auth().sessionToken();
  const bool blocked = m_state->_captureRequestScope().requiresOrganizationSelection;
  m_state->_sendMessage(text);
  // When a sign-in or the choice of an organization is still due, the typed question stays in the
  // field and the user can send it again afterwards.
  if (!needsLogin && !blocked) {
    // The prompt went out: the composer empties and gives the focus back.
    m_input->clear();
    m_input->clearFocus();
    m_list->followBottom();
  }
}

bool AiExpertScreen::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_input && (event->type() == QEvent::Show || event->type() == QEvent::StyleChange) && m_fitInput) {
    // At a show or style change the new geometry is not settled yet, so the height is measured on
    // the next pass of the event loop.
    QTimer::singleShot(0, this, [this] {
      if (m_fitInput) m_fitInput();
    });
  }
  if (watched == m_input && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    // Both Enter keys send. With Shift held the event passes on to the field, which inserts a line
    // break.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
      if (m_send->isEnabled()) send();
      // Swallowed even when sending is not possible, so Enter on an empty or busy composer adds no
      // line break.
      return true;
    }
  }
  if ((watched == m_list->viewport() || watched == m_empty) && event->type() == QEvent::MouseButtonPress) {
    // Just the focus is taken away; the event itself goes on, so scrolling and the row's own
    // controls still work.
    if (m_input->hasFocus()) m_input->clearFocus();
  }
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<> AiExpertScreen::openSignIn() {
  account::SignInDialogRequest request;
  // A click beside the dialog must not close it; the user has to leave it through its own
  // controls.
  request.barrierDismissible = false;
  co_await m_context->openScreen(account::routes::kSignInDialog, this, QVariant::fromValue(request));
}

void AiExpertScreen::goHome() {
  kit::Navigator *navigator = kit::Navigator::of(this);
  // The screen may sit outside a navigator of its own, in which case the application's is used;
  // with neither there is nowhere to go and the call does nothing.
  if (!navigator) navigator = m_context->navigator();
  if (!navigator) return;
  // The predicate refuses to keep any route, so the whole stack is replaced by the home page.
  navigator->pushNamedAndRemoveUntil(QStringLiteral("/"), [](const kit::Route *) { return false; });
}

void AiExpertScreen::_handleBackNavigation() {
  kit::Navigator *navigator = kit::Navigator::of(this);
  // A page below this one wins over both entry sources. The remaining steps matter when the expert
  // page was opened as the first one.
  if (navigator && navigator->canPop()) {
    navigator->maybePop();
    return;
  }
  if (m_state->entrySource() == AiExpertEntrySource::appHome) {
    goHome();
    return;
  }
  QString address = m_backUrl.trimmed();
  // A missing or blank return address is replaced before parsing, since an empty QUrl is not
  // valid.
  if (address.isEmpty()) address = shell::defaultWebApplicationAddress();
  QUrl url(address, QUrl::StrictMode);
  // Only our own web application opens with the system; any other address gives way to it.
  if (!url.isValid() || !shell::isTrustedWebAddress(url)) {
    qCDebug(lcExpert) << "return address is not on the web host; using the default";
    url = QUrl(shell::defaultWebApplicationAddress(), QUrl::StrictMode);
  }
  // The tests run from left to right, so the opener is called with a valid absolute address alone.
  // If it reports failure, the user still gets away from the page, to the home screen.
  if (!url.isValid() || url.isRelative() || !urlOpener()(url)) goHome();
}

void AiExpertScreen::_launchURL(const QString &url) {
  const QUrl parsed(url.trimmed(), QUrl::StrictMode);
  // An answer comes from a model and may hold any address: only http(s) with a host and no user
  // information is handed to the system.
  if (!chat::isAiChatSafeLink(url.trimmed()) || !parsed.isValid()) {
    // The log gets the scheme and not the address, which comes out of an answer and may carry
    // private text.
    qCDebug(lcExpert).noquote() << "Could not launch " + parsed.scheme() + ": refused";
    kit::SnackBarOptions options;
    options.duration = std::chrono::seconds(4);
    kit::showSnackBar(this, QStringLiteral("无法打开链接，请稍后重试"), options);
    return;
  }
  // The link passed the rules but the system may still have nothing to open it with; the user sees
  // the same message as for a refused link.
  if (!urlOpener()(parsed)) {
    qCDebug(lcExpert).noquote() << "Could not launch " + parsed.scheme() + QStringLiteral("://") + parsed.host() + ": not opened";
    kit::SnackBarOptions options;
    options.duration = std::chrono::seconds(4);
    kit::showSnackBar(this, QStringLiteral("无法打开链接，请稍后重试"), options);
  }
}

void AiExpertScreen::_copyMessageText(const QString &text) {
  // The text arrives from the row as it is to be copied; nothing is trimmed or reformatted here.
  clipboardWriter()(text);
  kit::SnackBarOptions options;
  options.duration = std::chrono::milliseconds(1200);
  kit::showSnackBar(this, QStringLiteral("已复制回答内容"), options);
}

void AiExpertScreen::_showSessionSheet() {
  // The list of sessions is fetched before the sheet opens, so an impatient second click would
  // otherwise open two sheets.
  if (m_sheetOpening) return;
  async::runDetached(lcExpert, showSessionSheetTask());
}

QCoro::Task<> AiExpertScreen::showSessionSheetTask() {
  // Set before the first wait. A QCoro task starts running when it is called, so the flag already
  // stands when the click handler returns.
  m_sheetOpening = true;
  QPointer<AiExpertScreen> self(this);
  co_await m_state->refreshSessionsForSheet();
  // The screen can be destroyed during the wait; from then on no member may be touched, not even
  // the flag.
  if (!self) co_return;
  m_sheetOpening = false;
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("ai_expert_session_sheet_content"));
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, kit::tokens::kSpace8, 0, kit::tokens::kSpace8);
  column->setSpacing(0);
  auto *header = new QHBoxLayout;
  header->setContentsMargins(kit::tokens::kSpace16, 0, kit::tokens::kSpace8, kit::tokens::kSpace8);
  auto *title = new QLabel(QStringLiteral("对话记录"), content);
  title->setObjectName(QStringLiteral("ai_expert_sheet_title"));
  kit::setTextStyle(title, kit::TextRole::TitleMedium);
  auto *fresh = new kit::Button(QStringLiteral("新对话"), kit::ButtonVariant::Text, content);
  fresh->setObjectName(QStringLiteral("ai_expert_sheet_new"));
  fresh->setIcon(aiExpertIcon(AiExpertGlyph::AddComment, kit::Theme::current().colors().primary, 18));
  fresh->setSize(kit::ButtonSize::Small);
  header->addWidget(title, 1);
  header->addWidget(fresh);
  column->addLayout(header);
  kit::addDivider(column);
  // A reference into the state, good while this function runs on: there is no further wait during
  // which the list could be replaced.
  const QList<Json> &sessions = m_state->cloudSessions();
  if (sessions.isEmpty()) {
    auto *empty = new QLabel(QStringLiteral("暂无对话记录"), content);
    empty->setObjectName(QStringLiteral("ai_expert_sessions_empty"));
    empty->setAlignment(Qt::AlignCenter);
    kit::setTextStyle(empty, kit::TextRole::BodyMedium);
    kit::setTextColor(empty, QStringLiteral("onSurfaceVariant"));
    column->addSpacing(kit::tokens::kSpace24);
    column->addWidget(empty);
    column->addSpacing(kit::tokens::kSpace24);
  } else {
    auto *scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("ai_expert_session_list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QString current = m_state->sessionId().value_or(QString());
    for (qsizetype i = 0; i < sessions.size(); ++i) {
      if (i > 0) {
        kit::addDivider(rows);
      }
      const QString id = json::toText(json::find(sessions.at(i), "session_id")).trimmed();
      // Without the test for an empty id, a session that lacks one would be marked as current
      // whenever no session is open, because both sides would be empty.
      auto *row = new SessionRow(sessions.at(i), !id.isEmpty() && id == current, list);
      // The id is captured by value, so loading does not depend on the row, which belongs to the
      // sheet being closed.
      connect(row, &QPushButton::clicked, this, [this, row, id] {
        kit::BottomSheet::close(row);
        m_state->loadSession(id);
      });
      rows->addWidget(row);
    }
    // Takes up the spare height, so a few sessions stay at the top and are not spread over the
    // sheet.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
  }
  connect(fresh, &QPushButton::clicked, this, [this, fresh] {
    // As in the rows, the sheet is closed first and the conversation behind it changes afterwards.
    kit::BottomSheet::close(fresh);
    m_state->_startNewSession();
  });
  // 56% of the screen's height, whatever the number of sessions.
  content->setMinimumHeight(
      std::max(kit::tokens::kAiExpertContentMinHeightFloor, int(height() * 0.56) - kit::tokens::kSpace24));
  kit::BottomSheetOptions options;
  // The same factor as in the minimum height above. A screen 1000 high gives 560 for both, less
  // the spacing in the minimum; change the two together or the sheet's height will vary with its
  // content.
  options.maxHeightFactor = 0.56;
  options.showDragHandle = true;
  options.objectName = QStringLiteral("ai_expert_session_sheet");
  options.accessibleName = QStringLiteral("对话记录");
  kit::BottomSheet::open(this, content, options);
}

QWidget *makeAiExpertPage(AppContext &context, const QVariant &arguments) {
  const QVariantMap map = arguments.toMap();
  // Anything but "appHome" counts as the official web page, including missing arguments, which
  // convert to an empty map. The return address is then empty too, and going back uses the default
  // one.
  const AiExpertEntrySource source = map.value(QStringLiteral("source")).toString() == QLatin1String("appHome")
                                         ? AiExpertEntrySource::appHome
                                         : AiExpertEntrySource::officialWeb;
  return new AiExpertScreen(context, source, map.value(QStringLiteral("backUrl")).toString());
}

}  // namespace veltro::expert

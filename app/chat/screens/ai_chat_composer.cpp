/*
 * Builds the question composer of the chat and ties its field, attachments, tool choice, voice
 * controls and send button to the screen state. Data flows down through refresh, which reads
 * AiChatScreenState and sets the widgets; user actions flow up as detached coroutines that call
 * the state's parts. The attachment queue, the suggestions and the cached m_taskCount and
 * m_blocked follow a signature of the tasks, and canSend relies on those cached values. Widgets
 * are built once, in the constructor and buildCard, and later shown, hidden or refilled. An
 * archived conversation shows a restore bar in place of the card.
 */
#include "chat/screens/ai_chat_composer.h"

#include "chat/controllers/ai_chat_screen_state.h"
#include "foundation/async/guarded.h"
#include "chat/models/ai_chat_attachment_rules.h"
#include "files/providers/upload_provider.h"
#include "chat/screens/ai_chat_attachment_queue.h"
#include "chat/screens/ai_chat_voice_views.h"
#include "chat/widgets/ai_attachment_action_suggestions.h"
#include "chat/widgets/ai_chat_icons.h"
#include "chat/widgets/chat_widgets_log.h"
#include "kit/app_menu.h"
#include "kit/chip.h"
#include "kit/progress_ring.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/unsaved_input_guard.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

// Side of the square boxes that hold the round buttons, so that buttons drawn smaller still line
// up in the row.
constexpr int kSlot = 44;

// An id without an icon of its own gets the general one, so a new capability can be shown before
// it is added here.
AiChatIcon capabilityIcon(const QString &id) {
  if (id == u"archive_search") return AiChatIcon::Search;
  if (id == u"document_generation") return AiChatIcon::Document;
  if (id == u"presentation_generation") return AiChatIcon::Slideshow;
  if (id == u"spreadsheet") return AiChatIcon::Table;
  if (id == u"chart") return AiChatIcon::Insights;
  if (id == u"device_insight") return AiChatIcon::Sensors;
  if (id == u"eia_review") return AiChatIcon::FactCheck;
  return AiChatIcon::Sparkle;
}

// The returned box takes over the button as its child and is what goes into the row. The box has a
// fixed size, so hiding just the button would leave its place empty.
QWidget *slot(QWidget *button, const QString &key, QWidget *parent) {
  auto *box = new QWidget(parent);
  box->setObjectName(key);
  box->setFixedSize(kSlot, kSlot);
  auto *layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(button, 0, Qt::AlignCenter);
  return box;
}

// Sends a question and empties the field if the question was taken. The arguments are copies and
// guarded pointers, because the coroutine can outlive the click, the field and the state.
QCoro::Task<> send(QPointer<AiChatScreenState> state, QPointer<AiChatComposerInput> input, QString prompt,
                   QString capability, QString actionId) {
  if (!state) co_return;
  // The number of messages tells whether the question was taken: 4 before and 5 after means it
  // stands in the conversation, still 4 means it was held back and the text stays.
  const int before = int(state->messages().size());
  // A QCoro task starts running when it is called, up to its first suspension. The message list
  // can therefore be compared before the answer is awaited, and the field does not stay full while
  // the answer streams.
  auto run = state->turns()._sendMessage(prompt, capability, actionId);
  // The question went out once it stands in the conversation; a queued or refused one stays typed.
  if (state && input && int(state->messages().size()) > before && input->toPlainText().trimmed() == prompt.trimmed()) {
    // Reached when the field still holds the text that went out. An attachment action sends a
    // prompt of its own, and a draft that differs from it is left alone.
    input->clear();
  }
  // A question that went out stays in the conversation whatever its answer does; one that was
  // refused or queued for the sign-in stays typed.
  co_await std::move(run);
}

// The small coroutines here take the guarded pointer by value and test it first, so a click that
// comes after the state is gone does nothing.
QCoro::Task<> interruptVoice(QPointer<AiChatScreenState> state) {
  if (state) co_await state->voice()._interruptVoiceIfSpeaking();
}

// Stops the answer, then any speech of it, without waiting for the service to confirm the stop.
void cancelTurn(QPointer<AiChatScreenState> state) {
  if (!state) return;
  async::runDetached(lcChatWidgets, state->turns()._cancelActiveTurnAndStream());
  async::runDetached(lcChatWidgets, interruptVoice(state));
}

QCoro::Task<> toggleVoice(QPointer<AiChatScreenState> state) {
  if (state) co_await state->voice()._toggleVoiceConversation();
}

QCoro::Task<> cancelSpeech(QPointer<AiChatScreenState> state) {
  if (state) co_await state->voice()._cancelVoicePlaybackManually();
}

QCoro::Task<> openLogin(QPointer<AiChatScreenState> state) {
  if (state) co_await state->_openLogin();
}

QCoro::Task<> restore(QPointer<AiChatScreenState> state) {
  if (!state) co_return;
  // The id is read before the first suspension, so the restore applies to the conversation that
  // was open at the click even if another one is opened meanwhile.
  const QString session = state->activeSessionId();
  const std::optional<QString> error = co_await state->branches()._setSessionArchived(session, false);
  Q_UNUSED(error)  // the engine shows its failure
}

// The results are dropped on purpose: picked files come back as upload tasks, which refresh reads
// from the state. The archive source uses the cloud picker as well and differs in where it opens.
QCoro::Task<> pick(QPointer<AiChatScreenState> state, AiChatAddSource source) {
  if (!state) co_return;
  switch (source) {
    case AiChatAddSource::localImage: (void)co_await state->attachments()._pickChatImages(); break;
    case AiChatAddSource::localFile: (void)co_await state->attachments()._pickChatAttachments(); break;
    case AiChatAddSource::cloud: (void)co_await state->attachments()._pickChatCloudFiles(); break;
    case AiChatAddSource::environmentalArchive:
      (void)co_await state->attachments()._pickChatCloudFiles(std::nullopt,
                                                              AiCloudFilePickerInitialSource::environmentalArchive);
      break;
  }
}

}  // namespace

// ---- the text field ----

AiChatComposerInput::AiChatComposerInput(QWidget *parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("ai_chat_text_input"));
  setAccessibleName(QStringLiteral("提问"));
  setFrameShape(QFrame::NoFrame);
  // Tab moves on to the next control instead of typing a tab, which keeps the buttons within reach
  // of the keyboard.
  setTabChangesFocus(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The height is set by fitHeight alone, so the layout must not stretch the field vertically.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The selector uses the object name set above; the two have to change together or the field gets
  // its frame and ground back.
  setStyleSheet(QStringLiteral("QPlainTextEdit#ai_chat_text_input{background:transparent;border:none;}"));
  document()->setDocumentMargin(6);
  // Each edit fits the height again, and the direct call below gives the still empty field its
  // first height.
  connect(this, &QPlainTextEdit::textChanged, this, &AiChatComposerInput::fitHeight);
  fitHeight();
}

// Reports the current height, so a layout that asks for the hint gets what fitHeight has set.
QSize AiChatComposerInput::sizeHint() const { return {320, height()}; }
QSize AiChatComposerInput::minimumSizeHint() const { return {120, 44}; }

void AiChatComposerInput::fitHeight() {
  // One to five lines, at least 44 pixels; the bar appears only beyond five lines.
  const int line = fontMetrics().lineSpacing();
  // The space around the text: the document margin above and below, the frame on both sides and
  // two spare pixels. With a margin of 6 and no frame that is 14. At a line spacing of 18 one line
  // needs 32 and is raised to 44, three lines give 68, and seven lines stop at five with 104.
  const int frame = int(document()->documentMargin() * 2) + frameWidth() * 2 + 2;
  int lines = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    // Counts lines as they are wrapped on screen, so a long paragraph counts more than once. A
    // block not laid out yet reports none and counts as one.
    lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
  }
  const int shown = std::clamp(lines, 1, 5);
  setVerticalScrollBarPolicy(lines > 5 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  const int target = std::max(44, shown * line + frame);
  // Skips the call when nothing changes, since most keystrokes stay on the same line and need no
  // new layout.
  if (target != height()) setFixedHeight(target);
}

void AiChatComposerInput::keyPressEvent(QKeyEvent *event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter alone submits; with Shift, Ctrl or Alt it starts a new line. The keypad modifier is not
  // in the list, so Enter on the number pad submits too.
  if (enter && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
    // Emitted for an empty field as well; the receiver, submit, decides whether there is something
    // to send.
    Q_EMIT submitted();
    event->accept();
    return;
  }
  if (enter) {
    // The line break is inserted by hand so that the three modifiers act alike, whatever the base
    // class does with each of them.
    insertPlainText(QStringLiteral("\n"));
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

// ---- the composer ----

AiChatComposer::AiChatComposer(AiChatScreenState &state, QWidget *parent, const QString &questionCopyKey)
    : QWidget(parent), m_state(&state), m_questionCopyKey(questionCopyKey) {
  setObjectName(QStringLiteral("ai_chat_composer_background"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace12);
  outer->setSpacing(0);

  // The archived bar and the card exclude each other: refresh shows exactly one of them, depending
  // on whether the conversation is archived.
  m_archived = new QWidget(this);
  m_archived->setObjectName(QStringLiteral("ai_chat_archived_bar"));
  auto *archivedRow = new QHBoxLayout(m_archived);
  archivedRow->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
  auto *archivedTitle = new QLabel(QStringLiteral("已归档对话"), m_archived);
  archivedRow->addWidget(archivedTitle, 1);
  auto *restoreButton = new QPushButton(kit::texts::restore(), m_archived);
  restoreButton->setObjectName(QStringLiteral("ai_chat_restore_session"));
  restoreButton->setProperty("kitVariant", QStringLiteral("text"));
  connect(restoreButton, &QPushButton::clicked, this, [this] { async::runDetached(lcChatWidgets, restore(m_state)); });
  archivedRow->addWidget(restoreButton);
  outer->addWidget(m_archived, 0, Qt::AlignHCenter);
  m_archived->setMaximumWidth(kit::tokens::kReadingColumnMaxWidth);
  m_archived->hide();

  // Has to run before refresh, which uses the widgets made here without testing them.
  buildCard();
  // The spacers on both sides keep the card in the middle once it has reached its maximum width.
  auto *centre = new QHBoxLayout;
  centre->addStretch(0);
  centre->addWidget(m_card, 1);
  centre->addStretch(0);
  outer->addLayout(centre);
  refresh();
}

// Builds the card from top to bottom: attachments, suggestions, voice texts, sign-in prompt,
// chosen tool, text field and the row of buttons. The optional parts start hidden, and refresh
// decides which of them show.
void AiChatComposer::buildCard() {
  const kit::Theme &theme = kit::Theme::current();
  m_card = new QFrame(this);
  m_card->setObjectName(QStringLiteral("ai_chat_composer_surface"));
  m_card->setMaximumWidth(kit::tokens::kReadingColumnMaxWidth);
  // The faint shadow is a darker lower edge: a blur effect would render the whole card again on
  // every keystroke.
  m_card->setStyleSheet(QStringLiteral("QFrame#ai_chat_composer_surface{background:%1;border:1px solid %2;"
                                       "border-bottom:2px solid rgba(0,0,0,40);border-radius:24px;}")
                            .arg(theme.colors().surface.name(), theme.colors().outlineVariant.name()));
  auto *column = new QVBoxLayout(m_card);
  column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace10, kit::tokens::kSpace8);
  column->setSpacing(kit::tokens::kSpace8);

  // No removal hook is given, so the queue removes through the upload provider, and its height
  // limit follows the window.
  AiChatAttachmentQueue::Options options;
  m_queue = new AiChatAttachmentQueue(m_state->attachments().uploadProvider(), std::move(options), m_card);
  m_queue->hide();
  column->addWidget(m_queue);
  m_suggestions = new AiAttachmentActionSuggestions(m_card);
  connect(m_suggestions, &AiAttachmentActionSuggestions::selected, this,
          [this](const AiAttachmentAction &action) { handleAttachmentAction(action); });
  column->addWidget(m_suggestions);
  m_voiceStatus = new QLabel(m_card);
  m_voiceStatus->setObjectName(QStringLiteral("ai_chat_voice_status"));
  m_voiceStatus->hide();
  column->addWidget(m_voiceStatus);
  m_partial = new QLabel(m_card);
  m_partial->setObjectName(QStringLiteral("ai_chat_voice_partial"));
  m_partial->setWordWrap(true);
  m_partial->hide();
  column->addWidget(m_partial);

  m_login = new QFrame(m_card);
  m_login->setObjectName(QStringLiteral("ai_chat_login_prompt"));
  m_login->setStyleSheet(QStringLiteral("QFrame#ai_chat_login_prompt{background:%1;border-radius:14px;}")
                             .arg(theme.colors().surfaceContainerHigh.name()));
  auto *loginRow = new QHBoxLayout(m_login);
  loginRow->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace6, kit::tokens::kSpace6, kit::tokens::kSpace6);
  m_loginIcon = new QLabel(m_login);
  loginRow->addWidget(m_loginIcon);
  m_loginText = new QLabel(m_login);
  loginRow->addWidget(m_loginText, 1);
  // The button and the progress ring share the end of this row; refreshLoginPrompt shows one of
  // them at a time.
  m_loginButton = new QPushButton(QStringLiteral("登录"), m_login);
  m_loginButton->setObjectName(QStringLiteral("ai_chat_login_button"));
  m_loginButton->setProperty("kitVariant", QStringLiteral("tonal"));
  connect(m_loginButton, &QPushButton::clicked, this, [this] { async::runDetached(lcChatWidgets, openLogin(m_state)); });
  loginRow->addWidget(m_loginButton);
  m_loginRing = new kit::ProgressRing(18, m_login);
  loginRow->addWidget(m_loginRing);
  m_login->hide();
  column->addWidget(m_login);

  m_tool = new kit::Chip(kit::Chip::Kind::Input, QString(), m_card);
  m_tool->setObjectName(QStringLiteral("ai_chat_selected_tool"));
  m_tool->setDeletable(true);
  // The chip passes the id it shows to the same call as the tools menu. The choice itself lives in
  // the state, and the chip goes when refresh finds none. The id is empty while no tool is chosen,
  // and then nothing happens.
  connect(m_tool, &kit::Chip::deleteRequested, this, [this] {
    if (m_state && !m_toolId.isEmpty()) m_state->actions()._selectComposerCapability(m_toolId);
  });
  m_tool->hide();
  column->addWidget(m_tool, 0, Qt::AlignLeft);

  m_input = new AiChatComposerInput(m_card);
  connect(m_input, &AiChatComposerInput::submitted, this, &AiChatComposer::submit);
  // The state hears of the text first, then just the send button is updated. A full refresh would
  // walk the tasks and capabilities on each keystroke.
  connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
    if (m_state) m_state->_handleComposerChanged(m_input->toPlainText());
    refreshSendButton();
  });
  column->addWidget(m_input);
  // A question typed and not sent is asked about by every way out of the window and kept on this
  // computer until it goes out; it comes back into the empty field after a close or a crash.
  kit::UnsavedInputGuard::forQuestion(m_input, m_questionCopyKey);
  connect(m_state, &AiChatScreenState::turnFailedToStart, this, [this](const QString &prompt) {
    // The question could not go out: it comes back to the field unless the user typed on.
    if (m_input->toPlainText().trimmed().isEmpty()) m_input->setPlainText(prompt);
  });

  m_row = new QWidget(m_card);
  m_row->setObjectName(QStringLiteral("ai_chat_composer_row"));
  auto *row = new QHBoxLayout(m_row);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kit::tokens::kSpace4);
  // Two add buttons share one place: this plain one leads to the sign-in, m_addMenu offers the
  // sources. refreshAddButton shows exactly one of them.
  m_addPlain = new AiChatRoundButton(AiChatIcon::Add, QStringLiteral("添加图片或文件"), m_row, 40, 40, 20);
  connect(m_addPlain, &QAbstractButton::clicked, this, [this] { async::runDetached(lcChatWidgets, openLogin(m_state)); });
  m_addMenu = new kit::AppPopupMenuButton(m_row);
  m_addMenu->setObjectName(QStringLiteral("ai_chat_add_menu"));
  m_addMenu->setTooltip(QStringLiteral("添加图片或文件"));
  m_addMenu->setAccessibleName(QStringLiteral("添加图片或文件"));
  auto *plus = new QLabel(m_addMenu);
  plus->setPixmap(aiChatIcon(AiChatIcon::Add, QColor::fromRgba(kAiChatAccent), 20).pixmap(20, 20));
  m_addMenu->setChild(plus);
  m_addMenu->setPadding(QMargins(10, 10, 10, 10));
  m_addMenu->setItemBuilder([this] {
    // The value of an entry is the source as a number, which the selected handler turns back into
    // AiChatAddSource.
    QList<kit::AppPopupMenuEntry> entries{
        kit::AppPopupMenuEntry::item(int(AiChatAddSource::localImage), QStringLiteral("添加图片"), std::nullopt,
                                     QStringLiteral("ai_chat_add_image")),
        kit::AppPopupMenuEntry::item(int(AiChatAddSource::localFile), kit::texts::addFile(), std::nullopt,
                                     QStringLiteral("ai_chat_add_file")),
    };
    // Stored files come through the cloud sheet; until one is installed they are not offered.
    if (m_state && m_state->attachments().hasCloudFilePicker()) {
      entries << kit::AppPopupMenuEntry::item(int(AiChatAddSource::cloud), QStringLiteral("选择云盘文件"), std::nullopt,
                                              QStringLiteral("ai_chat_add_cloud"))
              << kit::AppPopupMenuEntry::item(int(AiChatAddSource::environmentalArchive), QStringLiteral("选择环保档案 AI"),
                                              std::nullopt, QStringLiteral("ai_chat_add_environmental_archive"));
    }
    return entries;
  });
  connect(m_addMenu, &kit::AppPopupMenuButton::selected, this,
          [this](const QVariant &value) { selectSource(AiChatAddSource(value.toInt())); });
  // Built by hand and not with slot(), because two buttons lie in this box and the hidden one
  // takes no room.
  auto *addSlot = new QWidget(m_row);
  addSlot->setObjectName(QStringLiteral("ai_chat_add_button"));
  addSlot->setFixedSize(kSlot, kSlot);
  auto *addLayout = new QHBoxLayout(addSlot);
  addLayout->setContentsMargins(0, 0, 0, 0);
  addLayout->addWidget(m_addPlain, 0, Qt::AlignCenter);
  addLayout->addWidget(m_addMenu, 0, Qt::AlignCenter);
  row->addWidget(addSlot);

  m_tools = new kit::AppPopupMenuButton(m_row);
  m_tools->setObjectName(QStringLiteral("ai_chat_tools_button"));
  m_tools->setTooltip(QStringLiteral("问答工具"));
  m_tools->setAccessibleName(QStringLiteral("问答工具"));
  auto *toolsLabel = new QWidget(m_tools);
  auto *toolsRow = new QHBoxLayout(toolsLabel);
  toolsRow->setContentsMargins(0, 0, 0, 0);
  toolsRow->setSpacing(kit::tokens::kSpace4);
  auto *tune = new QLabel(toolsLabel);
  tune->setPixmap(aiChatIcon(AiChatIcon::Tune, QColor::fromRgba(kAiChatAccent), 18).pixmap(18, 18));
  toolsRow->addWidget(tune);
  toolsRow->addWidget(new QLabel(QStringLiteral("工具"), toolsLabel));
  // The label is fixed at its natural size first, because the minimum size of the button is worked
  // out from its width below.
  toolsLabel->setFixedSize(toolsLabel->sizeHint());
  m_tools->setChild(toolsLabel);
  m_tools->setPadding(QMargins(10, 8, 12, 8));
  m_tools->setMinimumSize(toolsLabel->width() + kit::tokens::kAiChatComposerToolsPaddingH,
                          kit::tokens::kAiChatComposerToolsMinHeight);
  m_tools->setMenuConstraints(kit::AppMenuConstraints{240, 296, 0, std::numeric_limits<double>::infinity()});
  // Lists the usable capabilities among three ids. refreshTools applies the same test to show the
  // button, so the two have to change together, or the button could open an empty menu.
  m_tools->setItemBuilder([this] {
    QList<kit::AppPopupMenuEntry> entries;
    // Without a loaded list of capabilities the menu has no entries.
    if (!m_state || !m_state->actions().aiCapabilities()) return entries;
    for (const AiCapability &capability : *m_state->actions().aiCapabilities()) {
      if (!capability.isUsable()) continue;
      if (capability.id != u"spreadsheet" && capability.id != u"chart" && capability.id != u"device_insight") continue;
      entries << kit::AppPopupMenuEntry::checkedItem(
          capability.id, capability.id == m_state->actions().selectedCapabilityId(), capability.name, std::nullopt,
          QStringLiteral("ai_chat_tool_") + capability.id);
    }
    return entries;
  });
  connect(m_tools, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    if (m_state) m_state->actions()._selectComposerCapability(value.toString());
  });
  row->addWidget(m_tools);

  // In voice mode the row holds the add button and the press-to-talk bar.
  m_pressBar = new AiChatPressToTalkBar(*m_state, m_row);
  // Starts hidden because typing is the first mode; refresh swaps it with the text field.
  m_pressBar->hide();
  row->addWidget(m_pressBar, 1);
  m_voice = new AiChatRoundButton(AiChatIcon::Mic, QStringLiteral("开启语音"), m_row, 40, 40, 20);
  connect(m_voice, &QAbstractButton::clicked, this, [this] { async::runDetached(lcChatWidgets, toggleVoice(m_state)); });
  row->addWidget(slot(m_voice, QStringLiteral("ai_chat_voice_button"), m_row));
  row->addStretch(1);
  m_send = new AiChatRoundButton(AiChatIcon::Send, kit::texts::send(), m_row, 40, kSlot, 20);
  m_send->setObjectName(QStringLiteral("ai_chat_send_button"));
  // The button doubles as the stop button. The state is asked at the click, since it may have
  // moved on after the glyph was last set. The test is the one refreshSendButton uses for the
  // glyph, and both must stay the same.
  connect(m_send, &QAbstractButton::clicked, this, [this] {
    if (!m_state) return;
    if (m_state->turns().isStreaming() || m_state->turns()._hasExecutingTurn()) {
      cancelTurn(m_state);
      return;
    }
    submit();
  });
  row->addWidget(m_send);
  column->addWidget(m_row);

  m_cancelVoice = new QPushButton(aiChatIcon(AiChatIcon::Stop, theme.colors().primary, 16), QStringLiteral("取消当前语音"), m_card);
  m_cancelVoice->setObjectName(QStringLiteral("ai_chat_cancel_voice"));
  m_cancelVoice->setProperty("kitVariant", QStringLiteral("outlined"));
  m_cancelVoice->hide();
  connect(m_cancelVoice, &QPushButton::clicked, this, [this] { async::runDetached(lcChatWidgets, cancelSpeech(m_state)); });
  column->addWidget(m_cancelVoice, 0, Qt::AlignRight);
}

QList<std::shared_ptr<const files::UploadTask>> AiChatComposer::visibleTasks() const {
  return m_state ? m_state->attachments()._composerUploadTasks() : QList<std::shared_ptr<const files::UploadTask>>();
}

// A turn that can be resumed blocks a new question unless its message is marked as having lost the
// connection. So a resumable turn with an empty connectionLostMessageId is not idle, and one with
// an id there is, provided nothing is sending, streaming or resuming.
bool AiChatComposer::isIdle() const {
  // An interrupted turn ("连接中断") waits for "重试"; a new question may go meanwhile.
  return m_state && !m_state->turns().isSending() && !m_state->turns().isStreaming() &&
         !m_state->turns().isResumingTurn() &&
         (!m_state->turns()._hasResumableTurn() || !m_state->turns().connectionLostMessageId().isEmpty());
}

// A blocking attachment wins over typed text, so a question does not leave without a file that is
// still on its way. Otherwise attachments alone are enough: one task and an empty field can be
// sent, while no task and a field of spaces cannot.
bool AiChatComposer::canSend() const {
  if (!m_state || !isIdle()) return false;
  // The attachments as of the last refresh, which follows every change of the queue.
  if (m_blocked) return false;
  return m_taskCount > 0 || !m_input->toPlainText().trimmed().isEmpty();
}

// Both Enter and the send button end here, so the check stands here and not with the callers. The
// text is copied into the coroutine before the field can be cleared.
void AiChatComposer::submit() {
  if (!canSend()) return;
  async::runDetached(lcChatWidgets, send(m_state, m_input, m_input->toPlainText(), QString(), QString()));
  // Tells that a sending was started, not that the question was taken.
  Q_EMIT sent();
}

void AiChatComposer::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  applyMargins();
}

// Compact mode changes margins and spacing and leaves the widgets themselves alone.
void AiChatComposer::setCompact(bool compact) {
  if (compact == m_compact) return;
  m_compact = compact;
  applyMargins();
}

// The side margin steps up at a width of 720: 719 still gets the narrow one. Runs on each resize,
// so margins are written just when they differ, which avoids a needless layout pass while the
// window is dragged.
void AiChatComposer::applyMargins() {
  const int side = width() >= 720 ? kit::tokens::kSpace24 : kit::tokens::kSpace12;
  const QMargins outer = m_compact ? QMargins(side, kit::tokens::kSpace4, side, kit::tokens::kSpace6)
                                   : QMargins(side, kit::tokens::kSpace8, side, kit::tokens::kSpace12);
  if (layout()->contentsMargins() != outer) layout()->setContentsMargins(outer);
  // The cast relies on buildCard giving the card a QVBoxLayout; a layout of another kind there
  // would make it invalid.
  auto *card = static_cast<QBoxLayout *>(m_card->layout());
  const QMargins inner =
      m_compact ? QMargins(kit::tokens::kSpace12, kit::tokens::kSpace6, kit::tokens::kSpace10, kit::tokens::kSpace4)
                : QMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace10, kit::tokens::kSpace8);
  if (card->contentsMargins() != inner) card->setContentsMargins(inner);
  card->setSpacing(m_compact ? kit::tokens::kSpace4 : kit::tokens::kSpace8);
}

void AiChatComposer::selectSource(AiChatAddSource source) { async::runDetached(lcChatWidgets, pick(m_state, source)); }

// Suggests actions for the attachments as a group, so it is all or nothing: with three files of
// which two are ready the list is empty, because an action would otherwise run without the third.
QList<AiAttachmentAction> AiChatComposer::attachmentActions(const QList<std::shared_ptr<const files::UploadTask>> &tasks) const {
  files::UploadProvider *provider = m_state ? m_state->attachments().uploadProvider() : nullptr;
  if (!provider || tasks.isEmpty()) return {};
  QList<AiAttachmentDescriptor> descriptors;
  for (const auto &task : tasks) {
    // A task without a usable file id counts as not ready, even if the provider reports it as
    // available.
    if (!provider->isAvailableForAiChat(*task) || !task->fileId || *task->fileId <= 0) return {};
    descriptors << buildAiChatAttachmentDescriptor(aiChatUploadTaskViewOf(*task),
                                                   aiChatUploadResultViewOf(provider->resultForTask(task->uploadRequestId)));
  }
  QList<AiCapability> capabilities;
  if (m_state->actions().aiCapabilities()) {
    for (const AiCapability &c : *m_state->actions().aiCapabilities()) {
      // These three are kept out of the suggestions even when they are usable.
      if (c.id == u"document_generation" || c.id == u"presentation_generation" || c.id == u"eia_review") continue;
      capabilities << c;
    }
  }
  return scopeAiAttachmentActionsToCapability(suggestAiAttachmentActions(descriptors, capabilities));
}

namespace {

// Takes copies and guarded pointers because a dialog may stay open between the click and the
// sending. An archived conversation takes no new question and ends it at once.
QCoro::Task<> runAttachmentAction(QPointer<AiChatComposer> composer, QPointer<AiChatScreenState> state,
                                  QPointer<AiChatComposerInput> input, AiAttachmentAction action) {
  if (!state || state->sessionArchived()) co_return;
  QString question = action.prompt;
  if (action.asksRequirement) {
    const std::optional<QString> requirement = co_await showAiAttachmentRequirementDialog(composer, action);
    // Composer and state are tested again, as either may have gone while the dialog was open. A
    // cancelled dialog or a blank requirement sends nothing.
    if (!composer || !state || !requirement || requirement->trimmed().isEmpty()) co_return;
    // The requirement goes on a line of its own below the action's prompt, so both reach the
    // service as one question.
    question += QStringLiteral("\n具体要求：") + requirement->trimmed();
  }
  // Sends the action's own text together with its capability and action name. Because send
  // compares texts before clearing, a draft in the field survives.
  co_await send(state, input, question, action.capabilityId, aiAttachmentActionIdName(action.id));
}

}  // namespace

void AiChatComposer::handleAttachmentAction(const AiAttachmentAction &action) {
  async::runDetached(lcChatWidgets, runAttachmentAction(this, m_state, m_input, action));
  Q_EMIT sent();
}

// Brings the widgets in line with the state and can be called at any time. For an archived
// conversation it stops after the swap; the signature is left as it was, so the first refresh
// after a restore notices what changed in between.
void AiChatComposer::refresh() {
  if (!m_state) return;
  AiChatScreenState &state = *m_state;
  const bool archived = state.sessionArchived();
  m_archived->setVisible(archived);
  m_card->setVisible(!archived);
  if (archived) return;

  const account::AuthStatus status = state.account().effectiveStatus();
  // Sign-in has three outcomes here: pending, signed in or needed. An authenticated account whose
  // token is missing or blank counts as needed.
  const bool signInPending = status == account::AuthStatus::unknown || status == account::AuthStatus::authenticating;
  const bool signedIn = status == account::AuthStatus::authenticated && state.account().token &&
                        !state.account().token->trimmed().isEmpty();
  const bool signInNeeded = !signInPending && !signedIn;

  const QList<std::shared_ptr<const files::UploadTask>> tasks = visibleTasks();
  const QString contextId = state._currentIdentityContextId();
  files::UploadProvider *provider = state.attachments().uploadProvider();
  // The signature gathers what the queue and the suggestions are built from. A task u1 with status
  // 1, no file id, progress 0.5 and no result adds "|u1:1:0:500::-1". The idle flag is part of it
  // because it enables the suggestions, and the context because the detail texts use it.
  QString signature = contextId + u'|' + QString::number(isIdle());
  for (const auto &task : tasks) {
    const std::optional<files::UploadTaskResult> result = provider ? provider->resultForTask(task->uploadRequestId) : std::nullopt;
    signature += QStringLiteral("|%1:%2:%3:%4:%5:%6")
                     .arg(task->uploadRequestId)
                     .arg(int(task->status))
                     .arg(task->fileId.value_or(0))
                     .arg(int(task->progress * 1000))
                     .arg(result ? result->status.value_or(QString()) : QString())
                     .arg(result ? result->progressPercent : -1);
  }
  // The capabilities count too, since the suggestions are drawn from them and would otherwise stay
  // as they were when the list arrives or an entry becomes usable.
  if (state.actions().aiCapabilities()) {
    for (const AiCapability &c : *state.actions().aiCapabilities())
      signature += u'|' + c.id + QString::number(c.isUsable());
  }
  // An unchanged signature skips the queue and the suggestions, so a refresh for other reasons,
  // such as a growing answer, costs little here. Whatever this block comes to depend on has to
  // enter the signature as well.
  if (signature != m_tasksSignature) {
    m_tasksSignature = signature;
    m_queue->setTasks(tasks, contextId, state._workspaceMetadataForContext(contextId).name);
    m_queue->setVisible(!tasks.isEmpty());
    const std::optional<QString> blocked = aiChatAttachmentBlockingMessage(tasks);
    // Count and block are kept for canSend, which runs on each keystroke and should not go through
    // the tasks again.
    m_taskCount = int(tasks.size());
    m_blocked = blocked.has_value();
    refreshSuggestions(tasks, blocked);
  }

  const bool voiceMode = state.voice().voiceController().voiceMode();
  // Outside voice mode both texts are empty, and empty texts hide their labels.
  const QString voiceText = voiceMode ? state.voice()._voiceStatusText() : QString();
  m_voiceStatus->setText(voiceText);
  m_voiceStatus->setVisible(!voiceText.isEmpty());
  const QString partial = voiceMode ? state.voice().voiceController().partialText() : QString();
  m_partial->setText(partial);
  m_partial->setVisible(!partial.isEmpty());
  m_cancelVoice->setVisible(voiceMode && state.voice()._voiceCanManualCancel());
  // Field and talk bar take turns. Hiding the field keeps its text, so a draft is still there when
  // voice mode ends.
  m_input->setVisible(!voiceMode);
  m_pressBar->setVisible(voiceMode);
  m_pressBar->refresh();
  m_tools->setVisible(!voiceMode && m_tools->isVisible());
  m_send->setVisible(!voiceMode);

  refreshLoginPrompt();
  refreshTools();
  refreshAddButton(signInPending, signInNeeded);

  const std::optional<AiCapability> selected = state.actions()._selectedComposerCapability();
  const QString hint = selected ? QStringLiteral("描述") + selected->name + QStringLiteral("的目标")
                                : QStringLiteral("告诉澄溪你想完成什么");
  if (hint != m_hint) {
    m_hint = hint;
    m_input->setPlaceholderText(hint);
  }
  // Kept for the chip's delete handler, which needs the id of the tool on show; it is cleared when
  // nothing is chosen.
  m_toolId = selected ? selected->id : QString();
  if (selected) {
    m_tool->setText(selected->name);
    m_tool->setLeadingIcon(aiChatIcon(capabilityIcon(selected->id), kit::Theme::current().colors().primary, 18));
    // The tool cannot be taken away while a turn is running.
    m_tool->setDeletable(isIdle());
  }
  m_tool->setVisible(selected.has_value());

  m_voice->setGlyph(state.voice().isStartingVoice() ? AiChatIcon::Hourglass : AiChatIcon::Mic);
  m_voice->setToolTip(state.voice().isStartingVoice() ? QStringLiteral("正在开启语音") : QStringLiteral("开启语音"));
  // A button with nothing but an icon has no text to read out, so it takes over the tooltip as its
  // name.
  m_voice->setAccessibleName(m_voice->toolTip());
  // Locked while voice is starting, so that a second click does not toggle it again halfway.
  m_voice->setEnabled(!state.voice().isStartingVoice());
  // Stands at the end because it relies on the count and the block stored above.
  refreshSendButton();
}

// Blocked attachments give an empty list, which takes earlier suggestions away. refresh calls this
// just when the signature changes, so what is read here has to be part of it.
void AiChatComposer::refreshSuggestions(const QList<std::shared_ptr<const files::UploadTask>> &tasks,
                                        const std::optional<QString> &blocked) {
  const QList<AiAttachmentAction> actions = blocked ? QList<AiAttachmentAction>() : attachmentActions(tasks);
  m_suggestions->setActions(actions, isIdle());
}

// Shows why a question is waiting for the sign-in. Without a waiting question the prompt is
// hidden; if the user has to act there is a lock and the button; otherwise the ring turns, with a
// text for signing in or for going on with the sending. The caller has already tested m_state.
void AiChatComposer::refreshLoginPrompt() {
  AiChatScreenState &state = *m_state;
  if (!state._hasPendingLoginMessage()) {
    m_login->hide();
    return;
  }
  const QColor muted = kit::Theme::current().colors().onSurfaceVariant;
  if (state._pendingLoginNeedsAuthentication()) {
    m_loginIcon->setPixmap(aiChatIcon(AiChatIcon::Lock, muted, 18).pixmap(18, 18));
    m_loginText->setText(kit::texts::signInFirst());
    m_loginButton->show();
    // Disabled while the sign-in is being opened, so it is not opened twice.
    m_loginButton->setEnabled(!state.isOpeningLogin());
    m_loginRing->hide();
  } else {
    m_loginIcon->setPixmap(aiChatIcon(AiChatIcon::Sync, muted, 18).pixmap(18, 18));
    m_loginText->setText(state._pendingLoginAuthenticationInProgress() ? QStringLiteral("正在登录")
                                                                       : QStringLiteral("正在继续发送"));
    m_loginButton->hide();
    m_loginRing->show();
  }
  m_login->show();
}

void AiChatComposer::refreshTools() {
  bool offered = false;
  if (m_state->actions().aiCapabilities()) {
    for (const AiCapability &c : *m_state->actions().aiCapabilities()) {
      if (c.isUsable() && (c.id == u"spreadsheet" || c.id == u"chart" || c.id == u"device_insight")) offered = true;
    }
  }
  // During a running turn the button stays in place with its menu disabled, so the row does not
  // jump.
  m_tools->setVisible(offered);
  m_tools->setMenuEnabled(offered && isIdle());
}

// The menu appears when attachments are allowed and no sign-in is pending. Otherwise the plain
// button stands in: disabled while signing in, enabled and leading to the sign-in when one is
// needed, and disabled with a note about the workspace when the user is signed in but attachments
// are not allowed.
void AiChatComposer::refreshAddButton(bool signInPending, bool signInNeeded) {
  const bool allowed = m_state->attachments()._canUseAttachments();
  const bool plain = !allowed || signInPending;
  m_addPlain->setVisible(plain);
  m_addMenu->setVisible(!plain);
  if (!plain) return;
  m_addPlain->setEnabled(signInNeeded && !signInPending);
  m_addPlain->setToolTip(signInPending ? QStringLiteral("正在登录")
                                       : signInNeeded ? QStringLiteral("登录后添加图片或文件")
                                                      : QStringLiteral("当前工作区不支持附件"));
  m_addPlain->setAccessibleName(m_addPlain->toolTip());
}

// Called on each keystroke and at the end of refresh, so it touches the button alone. A running
// turn turns it into the stop button.
void AiChatComposer::refreshSendButton() {
  if (!m_state) return;
  const bool stop = m_state->turns().isStreaming() || m_state->turns()._hasExecutingTurn();
  m_send->setGlyph(stop ? AiChatIcon::Stop : AiChatIcon::Send);
  m_send->setToolTip(stop ? QStringLiteral("停止生成") : kit::texts::send());
  m_send->setAccessibleName(m_send->toolTip());
  // Stopping has to be possible while canSend is false, and during a streaming answer it is false
  // because the composer is not idle.
  m_send->setEnabled(stop || canSend());
  const QColor primary = kit::Theme::current().colors().primary;
  m_send->setColors(kit::Theme::current().colors().onPrimary, primary);
}

}  // namespace veltro::chat

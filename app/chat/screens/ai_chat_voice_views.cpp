/*
 * Shows the voice conversation and turns mouse input into calls on the engine, AiChatScreenState.
 * The engine owns the recording, message and attachment state; the widgets read it again in
 * refresh() and while painting, and keep little more than a pressed flag, a compact flag and the
 * lent list. Press surfaces forward down, move, up and cancel directly, while the round buttons
 * for voice and attachments start detached coroutines. No widget here subscribes to the engine, so
 * the owner has to call refresh() after a change. The message list is borrowed through setList().
 */
#include "chat/screens/ai_chat_voice_views.h"

#include "chat/controllers/ai_chat_screen_state.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "chat/screens/ai_chat_screen.h"
#include "chat/widgets/ai_chat_icons.h"
#include "chat/widgets/ai_chat_message_list_view.h"
#include "chat/widgets/chat_widgets_log.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/veltro_logo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

constexpr QRgb kTeal = kAiChatAccent;

// The guarded pointer is copied into the coroutine and tested when the body runs, so a click that
// meets a destroyed engine does nothing. The helpers below follow the same pattern, and none of
// them uses the state after its await.
QCoro::Task<> toggle(QPointer<AiChatScreenState> state) {
  if (state) co_await state->voice()._toggleVoiceConversation();
}
QCoro::Task<> cancelSpeech(QPointer<AiChatScreenState> state) {
  if (state) co_await state->voice()._cancelVoicePlaybackManually();
}
QCoro::Task<> pickImages(QPointer<AiChatScreenState> state) {
  if (state) (void)co_await state->attachments()._pickChatImages();
}
QCoro::Task<> pickFiles(QPointer<AiChatScreenState> state) {
  if (state) (void)co_await state->attachments()._pickChatAttachments();
}

}  // namespace

// ---- press surfaces ----

AiChatPressSurface::AiChatPressSurface(AiChatScreenState &state, QWidget *parent) : QWidget(parent), m_state(&state) {
  setMouseTracking(false);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// A press the engine refuses never sets m_pressed, so its later moves and release are swallowed
// here and the engine sees no move or up without a down.
void AiChatPressSurface::mousePressEvent(QMouseEvent *event) {
  if (!m_state || event->button() != Qt::LeftButton) return;
  event->accept();
  if (!m_state->voice()._voiceCanPressToTalk()) return;
  // Set before the engine is told: if the engine hides this surface in response, hideEvent already
  // knows there is a press to cancel.
  m_pressed = true;
  // Global coordinates keep the down and move positions comparable even if the layout shifts the
  // surface during the press.
  m_state->voice()._handlePressToTalkPointerDown(0, event->globalPosition());
}

void AiChatPressSurface::mouseMoveEvent(QMouseEvent *event) {
  event->accept();
  // Qt keeps sending moves to the pressed widget after the pointer leaves it, which lets the
  // engine follow a slide far above the button.
  if (m_state && m_pressed) m_state->voice()._handlePressToTalkPointerMove(0, event->globalPosition());
}

void AiChatPressSurface::mouseReleaseEvent(QMouseEvent *event) {
  event->accept();
  if (!m_state || !m_pressed) return;
  // Cleared before the up is handed over, so that hiding the surface in response does not send a
  // cancel for a press that has already ended.
  m_pressed = false;
  m_state->voice()._handlePressToTalkPointerUp(0);
}

void AiChatPressSurface::hideEvent(QHideEvent *event) {
  // The surface went while pressed: the platform took the pointer away.
  if (m_state && m_pressed) m_state->voice()._handlePressToTalkPointerCancel(0);
  // Cleared even when the engine is gone. A release that still arrives after hiding is then
  // ignored, so no up follows the cancel.
  m_pressed = false;
  QWidget::hideEvent(event);
}

AiChatPressToTalkButton::AiChatPressToTalkButton(AiChatScreenState &state, QWidget *parent)
    : AiChatPressSurface(state, parent) {
  setObjectName(QStringLiteral("ai_voice_press_to_talk"));
  setFixedSize(kit::tokens::kAiChatPressToTalkButtonSize, kit::tokens::kAiChatPressToTalkButtonSize);
  // A click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  refresh();
}

// Brings the accessible name and the enabled state in line with the engine and schedules a
// repaint; paintEvent reads the engine itself, so no colours are stored.
void AiChatPressToTalkButton::refresh() {
  if (!m_state) return;
  const bool recording = m_state->voice().isPressToTalkRecording();
  const bool armed = m_state->voice().isPressToTalkCancelArmed();
  setAccessibleName(recording ? (armed ? QStringLiteral("松开取消录音") : QStringLiteral("松开发送语音"))
                              : QStringLiteral("按住说话"));
  // Recording keeps the button enabled even if the engine would refuse a new press. Qt sends no
  // mouse events to a disabled widget, so the release that ends the recording could get lost.
  setEnabled(m_state->voice()._voiceCanPressToTalk() || recording);
  update();
}

void AiChatPressToTalkButton::paintEvent(QPaintEvent *) {
  if (!m_state) return;
  const kit::ColorScheme &c = kit::Theme::current().colors();
  const bool recording = m_state->voice().isPressToTalkRecording();
  const bool armed = m_state->voice().isPressToTalkCancelArmed();
  QColor fill = c.primary;
  QColor icon = c.onPrimary;
  // The first match decides the colours: unavailable, then cancel armed, then recording. The idle
  // colours set above remain when none applies.
  if (!m_state->voice()._voiceCanPressToTalk()) {
    fill = c.surfaceContainerHighest;
    icon = c.onSurfaceVariant;
  } else if (armed) {
    fill = c.errorContainer;
    icon = c.onErrorContainer;
  } else if (recording) {
    fill = c.primaryContainer;
    icon = c.onPrimaryContainer;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The circle grows slightly while recording and stays centred: in an 88 pixel square, 80 leaves
  // a margin of (88 - 80) / 2 = 4 and 84 leaves 2.
  const int d = recording ? 84 : 80;
  const QRectF circle((width() - d) / 2.0, (height() - d) / 2.0, d, d);
  // The shadow is drawn first, two pixels lower, so the circle covers all but its lower rim. It is
  // left out while recording.
  if (!recording) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kit::tokens::kAiChatVoiceViewsShadow));
    p.drawEllipse(circle.translated(0, 2));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(circle);
  // The 32 pixel icon is placed by half its size, 16, from the circle's centre.
  paintAiChatIcon(p, QRectF(circle.center().x() - 16, circle.center().y() - 16, 32, 32),
                  recording ? AiChatIcon::Wave : AiChatIcon::Mic, icon);
}

AiChatPressToTalkBar::AiChatPressToTalkBar(AiChatScreenState &state, QWidget *parent) : AiChatPressSurface(state, parent) {
  setObjectName(QStringLiteral("ai_chat_press_to_talk_bar"));
  setMinimumHeight(kit::tokens::kAiChatPressToTalkBarMinHeight);
  // The bar takes the width it is offered, while its height stays at the 44 of sizeHint() unless
  // the minimum height is larger.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Recording is tested before availability, so a running recording shows the release prompt even
// when the engine would refuse a new press. The text is empty once the engine is gone.
QString AiChatPressToTalkBar::label() const {
  if (!m_state) return {};
  if (m_state->voice().isPressToTalkRecording()) return QStringLiteral("松开发送");
  if (!m_state->voice()._voiceCanPressToTalk()) return kit::texts::processing();
  return QStringLiteral("按住说话");
}

// Unlike the round button, the bar is not disabled when talking is unavailable; mousePressEvent
// drops the press instead.
void AiChatPressToTalkBar::refresh() {
  setAccessibleName(label());
  update();
}

void AiChatPressToTalkBar::paintEvent(QPaintEvent *) {
  if (!m_state) return;
  const bool recording = m_state->voice().isPressToTalkRecording();
  const bool available = m_state->voice()._voiceCanPressToTalk();
  QColor teal = QColor::fromRgba(kTeal);
  QColor fill(kit::tokens::kAiChatVoiceViewsFill);
  QColor border(kit::tokens::kAiChatVoiceViewsBorder);
  double borderWidth = 1;
  // Recording takes precedence over availability. When neither holds, the neutral colours and the
  // 1 pixel border stay.
  if (recording) {
    fill = teal;
    fill.setAlphaF(0.18);
    border = teal;
    border.setAlphaF(0.7);
    borderWidth = 1.3;
  } else if (available) {
    fill = teal;
    fill.setAlphaF(0.08);
    border = teal;
    border.setAlphaF(0.3);
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(border, borderWidth));
  p.setBrush(fill);
  // The pen is centred on the outline, so half of the widest border, 0.65 pixels, falls outside
  // it; the 1 pixel inset keeps that from being cut off. At a height of 44 the radius covers half
  // the side, which makes the ends round.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 22, 22);
  QColor text = kit::Theme::current().colors().onSurface;
  text.setAlphaF(available || recording ? 0.96 : 0.58);
  const QString caption = label();
  const int textWidth = fontMetrics().horizontalAdvance(caption);
  // Icon and text are centred as one group, where 26 is the 20 pixel icon plus a gap of 6. With a
  // width of 240 and a text of 60, left is (240 - 60 - 26) / 2 = 77 and the text runs from 103 to
  // 163, leaving 77 on the right.
  const double left = (width() - textWidth - 26) / 2.0;
  paintAiChatIcon(p, QRectF(left, (height() - 20) / 2.0, 20, 20), recording ? AiChatIcon::Wave : AiChatIcon::Mic, teal);
  p.setPen(text);
  // The 4 extra pixels keep the last glyph from being clipped when the measured width is slightly
  // short.
  p.drawText(QRectF(left + 26, 0, textWidth + 4, height()), Qt::AlignVCenter | Qt::AlignLeft, caption);
}

// ---- welcome ----

VeltroChatWelcome::VeltroChatWelcome(bool isExternalAuthorization, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("veltro_chat_welcome"));
  auto *column = new QVBoxLayout(this);
  column->addStretch(1);
  m_brand = new kit::VeltroBrandIcon(64, kit::Theme::current().colors().primary, this);
  m_brand->setObjectName(QStringLiteral("veltro-welcome-brand"));
  column->addWidget(m_brand, 0, Qt::AlignHCenter);
  m_title = new QLabel(isExternalAuthorization ? QStringLiteral("想查找什么环保资料？") : QStringLiteral("今天想完成什么？"), this);
  m_title->setObjectName(QStringLiteral("veltro_chat_welcome_title"));
  m_title->setAlignment(Qt::AlignCenter);
  column->addWidget(m_title, 0, Qt::AlignHCenter);
  column->addStretch(1);
  // Sets the sizes once before the first resize event; both widgets and the layout must exist by
  // now.
  apply();
}

void VeltroChatWelcome::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  apply();
}

void VeltroChatWelcome::apply() {
  const bool compact = width() < 520;
  // Resizes that stay on one side of the limit (519 is compact, 520 is not) end here, as can a
  // resize caused by the changes below. m_compact starts as false, so a wide first call would look
  // unchanged; a title font still sized in points reports a pixel size of -1 and lets that call
  // through.
  if (compact == m_compact && m_title->font().pixelSize() > 0) return;
  m_compact = compact;
  m_brand->setFixedSize(
      compact ? kit::tokens::kAiChatVoiceViewsBrandCompactSize : kit::tokens::kAiChatVoiceViewsBrandSize,
      compact ? kit::tokens::kAiChatVoiceViewsBrandCompactSize : kit::tokens::kAiChatVoiceViewsBrandSize);
  QFont font = m_title->font();
  font.setPixelSize(compact ? 24 : 28);
  font.setWeight(QFont::DemiBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
  m_title->setFont(font);
  // The cast relies on the constructor having installed a QVBoxLayout.
  static_cast<QVBoxLayout *>(layout())->setSpacing(compact ? kit::tokens::kSpace20 : kit::tokens::kSpace24);
}

// ---- the full-screen view ----

AiChatVoiceView::AiChatVoiceView(AiChatScreenState &state, account::AuthProvider &auth, QWidget *parent)
    : QWidget(parent), m_state(&state), m_auth(&auth) {
  setObjectName(QStringLiteral("ai_voice_full_screen"));
  // The click handlers capture this guarded copy and pass it to the coroutines, which may start or
  // finish when the view no longer exists.
  const QPointer<AiChatScreenState> engine(&state);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto *header = new QWidget(this);
  header->setObjectName(QStringLiteral("ai_voice_header"));
  header->setFixedHeight(kit::tokens::kChatTopBarHeight);
  auto *headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(kit::tokens::kSpace8, 0, kit::tokens::kSpace8, 0);
  m_close = new AiChatRoundButton(AiChatIcon::Close, QStringLiteral("关闭语音"), header, 40, 44, 20);
  m_close->setObjectName(QStringLiteral("ai_voice_close"));
  // Closing runs the same toggle as the keyboard button below, so both leave voice mode by one
  // path.
  connect(m_close, &QAbstractButton::clicked, this, [engine] { async::runDetached(lcChatWidgets, toggle(engine)); });
  headerRow->addWidget(m_close);
  auto *titles = new QVBoxLayout;
  titles->setSpacing(0);
  auto *title = new QLabel(QStringLiteral("AI 语音"), header);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  titles->addWidget(title);
  m_subtitle = new QLabel(header);
  m_subtitle->setObjectName(QStringLiteral("ai_voice_subtitle"));
  QPalette muted = m_subtitle->palette();
  muted.setColor(QPalette::WindowText, c.onSurfaceVariant);
  m_subtitle->setPalette(muted);
  titles->addWidget(m_subtitle);
  headerRow->addLayout(titles, 1);
  m_tasks = new AiChatRoundButton(AiChatIcon::Checklist, QStringLiteral("当前对话任务"), header, 40, 44, 20);
  m_tasks->setObjectName(QStringLiteral("ai_voice_tasks"));
  // The list is looked up at click time, so the button works on whichever list is lent then and
  // does nothing without one.
  connect(m_tasks, &QAbstractButton::clicked, this, [this] {
    if (m_list) m_list->animateToLatest();
  });
  headerRow->addWidget(m_tasks);
  // A child of the button outside any layout, so it is positioned by hand here and resized by hand
  // in refresh().
  m_badge = new QLabel(m_tasks);
  m_badge->setObjectName(QStringLiteral("ai_voice_tasks_badge"));
  m_badge->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:8px;padding:0 4px;font-size:10px;").arg(c.error.name()));
  m_badge->move(26, 2);
  column->addWidget(header);

  m_attachments = new QWidget(this);
  m_attachments->setObjectName(QStringLiteral("ai_voice_attachments"));
  auto *attachmentRow = new QHBoxLayout(m_attachments);
  attachmentRow->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace4, kit::tokens::kSpace16,
                                    kit::tokens::kSpace4);
  auto *clip = new QLabel(m_attachments);
  clip->setPixmap(aiChatIcon(AiChatIcon::AttachFile, c.primary, 18).pixmap(18, 18));
  attachmentRow->addWidget(clip);
  m_attachmentText = new QLabel(m_attachments);
  m_attachmentText->setObjectName(QStringLiteral("ai_voice_attachment_text"));
  attachmentRow->addWidget(m_attachmentText, 1);
  auto *optional = new QLabel(QStringLiteral("可选操作"), m_attachments);
  optional->setPalette(muted);
  attachmentRow->addWidget(optional);
  column->addWidget(m_attachments);

  m_conversation = new QStackedWidget(this);
  m_conversation->setObjectName(QStringLiteral("ai_voice_conversation"));
  // The authorization kind is read once, at construction; without user info the general title is
  // used. The welcome block stays in the stack for good, and the list joins it through setList().
  m_welcome = new VeltroChatWelcome(auth.userInfo() && auth.userInfo()->isExternalAuthorizationContext(), m_conversation);
  m_conversation->addWidget(m_welcome);
  column->addWidget(m_conversation, 1);

  // Stays empty here; the page fills it through pendingSlot().
  auto *pending = new QWidget(this);
  m_pendingSlot = new QVBoxLayout(pending);
  m_pendingSlot->setContentsMargins(0, 0, 0, 0);
  column->addWidget(pending);

  auto *panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("ai_voice_panel"));
  auto *panelColumn = new QVBoxLayout(panel);
  panelColumn->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16,
                                  kit::tokens::kSpace16);
  m_partial = new QLabel(panel);
  m_partial->setObjectName(QStringLiteral("ai_voice_partial_text"));
  m_partial->setWordWrap(true);
  m_partial->setStyleSheet(QStringLiteral("background:%1;border-radius:12px;padding:8px 12px;").arg(c.secondaryContainer.name()));
  panelColumn->addWidget(m_partial);
  // The status line is a press surface too, so holding it talks just like the round button. Its
  // plain label ignores mouse events, which lets them reach the surface.
  auto *statusSurface = new AiChatPressSurface(state, panel);
  auto *statusRow = new QHBoxLayout(statusSurface);
  statusRow->setContentsMargins(0, 0, 0, 0);
  m_status = new QLabel(statusSurface);
  m_status->setObjectName(QStringLiteral("ai_voice_status"));
  m_status->setAlignment(Qt::AlignCenter);
  statusRow->addWidget(m_status);
  statusSurface->setObjectName(QStringLiteral("ai_voice_status_surface"));
  // Derived from the font height, so a larger font enlarges the area to press.
  statusSurface->setMinimumHeight(m_status->fontMetrics().height() +
                                  kit::tokens::kAiChatVoiceViewsStatusSurfaceMinHeightExtra);
  panelColumn->addWidget(statusSurface);
  auto *controls = new QHBoxLayout;
  m_keyboard = new AiChatRoundButton(AiChatIcon::Keyboard, QStringLiteral("切换到键盘"), panel, 48, 48, 22);
  m_keyboard->setObjectName(QStringLiteral("ai_voice_keyboard"));
  connect(m_keyboard, &QAbstractButton::clicked, this, [engine] { async::runDetached(lcChatWidgets, toggle(engine)); });
  m_image = new AiChatRoundButton(AiChatIcon::Image, QStringLiteral("添加图片"), panel, 44, 48, 20);
  m_image->setObjectName(QStringLiteral("ai_voice_image_button"));
  connect(m_image, &QAbstractButton::clicked, this, [engine] { async::runDetached(lcChatWidgets, pickImages(engine)); });
  m_press = new AiChatPressToTalkButton(state, panel);
  m_file = new AiChatRoundButton(AiChatIcon::AttachFile, kit::texts::addFile(), panel, 44, 48, 20);
  m_file->setObjectName(QStringLiteral("ai_voice_attachment_button"));
  connect(m_file, &QAbstractButton::clicked, this, [engine] { async::runDetached(lcChatWidgets, pickFiles(engine)); });
  m_stop = new AiChatRoundButton(AiChatIcon::Stop, QStringLiteral("停止播报"), panel, 48, 48, 20);
  m_stop->setObjectName(QStringLiteral("ai_voice_stop"));
  connect(m_stop, &QAbstractButton::clicked, this, [engine] { async::runDetached(lcChatWidgets, cancelSpeech(engine)); });
  controls->addWidget(m_keyboard);
  controls->addStretch(1);
  controls->addWidget(m_image);
  controls->addStretch(1);
  controls->addWidget(m_press);
  controls->addStretch(1);
  controls->addWidget(m_file);
  controls->addStretch(1);
  controls->addWidget(m_stop);
  panelColumn->addLayout(controls);
  m_hint = new QLabel(panel);
  m_hint->setObjectName(QStringLiteral("ai_voice_hint"));
  m_hint->setAlignment(Qt::AlignCenter);
  panelColumn->addWidget(m_hint);
  column->addWidget(panel);
  // Has to come last, because refresh() uses the widgets created above without null checks. No
  // list is lent yet, so the welcome block is shown.
  refresh();
}

// Swaps the borrowed list without choosing the visible page; refresh() does that. The pointer is
// not guarded, so the page must take the list back with nullptr before destroying it.
void AiChatVoiceView::setList(AiChatMessageListView *list) {
  if (m_list == list) return;
  // The page may have moved the list elsewhere already, hence the index test. removeWidget hides
  // the list but leaves the stack as its parent, so the page has to reparent it or it is destroyed
  // with this view.
  if (m_list && m_conversation->indexOf(m_list) >= 0) m_conversation->removeWidget(m_list);
  m_list = list;
  // Adding makes the stack the list's parent.
  if (m_list) m_conversation->addWidget(m_list);
}

void AiChatVoiceView::refresh() {
  if (!m_state) return;
  AiChatScreenState &state = *m_state;
  const kit::ColorScheme &c = kit::Theme::current().colors();
  // Both buttons toggle the conversation, so they are locked while a start is still under way.
  m_close->setEnabled(!state.voice().isStartingVoice());
  m_keyboard->setEnabled(!state.voice().isStartingVoice());
  // The provider is held by a raw pointer and must outlive the view's refreshes.
  m_subtitle->setText(buildAiChatTopBarTitle(*m_auth));
  // Counts unfinished workflows over all messages: one message with a finished and a running
  // workflow and another with a running one give 2. At 0 the button is disabled and the badge
  // hidden.
  int open = 0;
  for (const ChatMessage &m : state.messages()) {
    for (const AiChatWorkflow &w : m.workflows) open += w.isTerminal() ? 0 : 1;
  }
  m_tasks->setEnabled(open > 0);
  m_badge->setText(QString::number(open));
  m_badge->setVisible(open > 0);
  // No layout sizes the badge, so it has to grow itself when 9 becomes 10.
  m_badge->adjustSize();
  const QList<std::shared_ptr<const files::UploadTask>> tasks = state.attachments()._composerUploadTasks();
  int images = 0;
  for (const auto &task : tasks) {
    const QString name = task->file.name.toLower();
    // Images are recognised by file name only, after lowering the case. For a.png, b.JPG and c.pdf
    // the text reads "3 个附件 · 2 张图片"; a .gif counts as an attachment but not as an image.
    if (name.endsWith(u".png") || name.endsWith(u".jpg") || name.endsWith(u".jpeg") || name.endsWith(u".webp")) ++images;
  }
  m_attachments->setVisible(!tasks.isEmpty());
  QString attachmentText = QString::number(tasks.size()) + QStringLiteral(" 个附件");
  if (images > 0) attachmentText += QStringLiteral(" · ") + QString::number(images) + QStringLiteral(" 张图片");
  m_attachmentText->setText(attachmentText);
  // The list is shown only when there are messages and a list is lent. The cast gives both
  // branches of the conditional one pointer type.
  m_conversation->setCurrentWidget(state.messages().isEmpty() || !m_list ? m_welcome : static_cast<QWidget *>(m_list));
  const QString partial = state.voice().voiceController().partialText().trimmed();
  m_partial->setText(partial);
  // The label has a coloured background, so an empty one would leave a blank bubble.
  m_partial->setVisible(!partial.isEmpty());
  // An armed flag counts only during a recording, so the status and hint do not turn to the error
  // colour outside one.
  const bool armed = state.voice().isPressToTalkRecording() && state.voice().isPressToTalkCancelArmed();
  m_status->setText(state.voice()._voiceStatusText());
  m_status->setAccessibleName(m_status->text());
  QPalette palette = m_status->palette();
  palette.setColor(QPalette::WindowText, armed ? c.error : c.onSurfaceVariant);
  m_status->setPalette(palette);
  const bool attachments = state.attachments()._canUseAttachments();
  m_image->setEnabled(attachments);
  m_file->setEnabled(attachments);
  m_stop->setEnabled(state.voice()._voiceCanManualCancel());
  // The button does not watch the engine either, so the view passes the refresh on.
  m_press->refresh();
  m_hint->setVisible(state.voice().isPressToTalkRecording());
  // The text is set even while the hint is hidden, so it is right as soon as it appears.
  m_hint->setText(armed ? QStringLiteral("松开取消") : QStringLiteral("上滑取消"));
  QPalette hintPalette = m_hint->palette();
  hintPalette.setColor(QPalette::WindowText, armed ? c.error : c.onSurfaceVariant);
  m_hint->setPalette(hintPalette);
}

}  // namespace veltro::chat

/*
 * Shows one call as a page and closes itself with the call's result. Controller changes, and a
 * one-second tick while connected, rebuild a plain view value that is pushed into the widgets;
 * button presses go back to the controller by key as detached tasks. The first show starts the
 * call through the action given at construction. Until a result arrives the route refuses to pop
 * and a close request only ends the call; the result unlocks the route and removes the page. Code
 * that waits holds a guard of m_life, which the destructor advances, and checks it before touching
 * the page again.
 */
#include "members/screens/member_call_screen.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "kit/after_next_frame.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/focus_ring.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include "foundation/text/shared_texts.h"

VELTRO_LOG_AREA(lcMemberCallScreen, "MemberCallScreen")

namespace veltro::members {

namespace {

// In pixels. The circle is centred in the column, so it starts at x = (94 - 56) / 2 = 19.
constexpr int kButtonColumn = 94;
constexpr int kButtonCircle = 56;

QLabel *centredLabel(const QString &objectName, kit::TextRole role, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setFont(kit::Theme::current().font(role));
  return label;
}

// The keys must match the choice keys in chooseQuality, which marks the button whose key equals
// this one. A value outside the three cases also comes out as automatic.
QString qualityKey(MemberCallVideoQuality quality) {
  switch (quality) {
    case MemberCallVideoQuality::fluent:
      return QStringLiteral("fluent");
    case MemberCallVideoQuality::high:
      return QStringLiteral("high");
    case MemberCallVideoQuality::automatic:
      break;
  }
  return QStringLiteral("automatic");
}

}  // namespace

// A round tonal icon button with its label under it, in a fixed column.
class MemberCallButton : public QAbstractButton {
 public:
  explicit MemberCallButton(QWidget *parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(kit::Theme::current().font(kit::TextRole::LabelMedium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    kit::FocusRing::setShowsOwnFocus(this);  // the round ring below, not the kit's box
  }
  // Runs for each button on every render. The widget belongs to a position in the row, not to a
  // key, so its object name, text and icon can all change here when the row gains or loses a
  // control.
  void apply(const MemberCallScreenView::Button &button) {
    setObjectName(QStringLiteral("member-call-") + button.key);
    setText(button.label);
    setToolTip(button.label);
    setAccessibleName(button.label);
    m_icon = button.icon;
    m_active = button.active;
    m_danger = button.danger;
    setEnabled(button.enabled);
    update();
  }
  [[nodiscard]] bool isActive() const { return m_active; }
  [[nodiscard]] bool isDanger() const { return m_danger; }
  // Circle, a 6 pixel gap and two lines of label; with a font 16 high that is 56 + 6 + 32 = 94.
  // The size policy is fixed, so this is the real size and a longer label has no third line to
  // wrap into.
  [[nodiscard]] QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {kButtonColumn, kButtonCircle + 6 + metrics.height() * 2};
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    const kit::ColorScheme &colors = kit::Theme::current().colors();
    QColor fill = colors.secondaryContainer;
    QColor ink = colors.onSecondaryContainer;
    // Danger wins over active, and the disabled colours further down replace both.
    if (m_danger) {
      fill = colors.error;
      ink = colors.onError;
    } else if (m_active) {
      // Fill and ink test the same colour, so a scheme without a container colour falls back to
      // primary and onPrimary as a pair and never mixes the two sets.
      fill = colors.primaryContainer.isValid() ? colors.primaryContainer : colors.primary;
      ink = colors.primaryContainer.isValid() ? colors.onPrimaryContainer : colors.onPrimary;
    }
    if (!isEnabled()) {
      fill = colors.onSurface;
      fill.setAlphaF(0.12);
      ink = colors.onSurface;
      ink.setAlphaF(0.38);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle((width() - kButtonCircle) / 2.0, 0, kButtonCircle, kButtonCircle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    // The veil is the ink colour at low opacity over the same circle, so it suits whichever fill
    // was chosen; pressed is stronger than hover.
    if (isDown() || underMouse()) {
      QColor veil = ink;
      veil.setAlphaF(isDown() ? 0.12 : 0.08);
      painter.setBrush(veil);
      painter.drawEllipse(circle);
    }
    if (hasFocus() && kit::FocusRing::keyboardInUse()) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(colors.primary, 2));
      // The circle touches the top edge, so a ring 3 pixels outside it would begin at y = -3.
      // Cutting it to the widget less 1 pixel moves that to y = 1, which leaves room for the 2
      // pixel pen.
      painter.drawEllipse(circle.adjusted(-3, -3, 3, 3).intersected(QRectF(rect()).adjusted(1, 1, -1, -1)));
    }
    paintMemberIcon(painter, QRectF(circle.center() - QPointF(12, 12), QSizeF(24, 24)), m_icon, ink);
    painter.setPen(isEnabled() ? colors.onSurface : ink);
    painter.setFont(font());
    painter.drawText(QRectF(0, kButtonCircle + 6, width(), height() - kButtonCircle - 6),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
  }
  // paintEvent reads underMouse for the veil, so entering and leaving both have to ask for a
  // repaint.
  void enterEvent(QEnterEvent *event) override {
    QAbstractButton::enterEvent(event);
    update();
  }
  void leaveEvent(QEvent *event) override {
    QAbstractButton::leaveEvent(event);
    update();
  }

 private:
  MemberIcon m_icon = MemberIcon::Mic;
  bool m_active = false;
  bool m_danger = false;
};

// Works out the whole page state from the controller in one pass and changes nothing in it. render
// replaces the old view with the returned one, so a field added here must be set on every path or
// have a sound default.
MemberCallScreenView MemberCallScreenView::of(const MemberCallController &controller) {
  MemberCallScreenView view;
  const std::optional<MemberCallKind> kind = controller.kind();
  view.title = kind ? memberCallKindTitle(*kind) : QStringLiteral("通话");
  view.video = kind == MemberCallKind::video;
  const std::optional<MemberConversation> &conversation = controller.conversation();
  // A missing conversation and a name of blanks only both give the generic name, so the label is
  // never empty.
  view.peerName = conversation && !conversation->peerName.trimmed().isEmpty() ? conversation->peerName.trimmed()
                                                                             : QStringLiteral("组织成员");
  const std::optional<MemberCall> &call = controller.call();
  const bool connected = call && call->state == MemberCallState::connected;
  // The order decides which state is shown when several hold. Ending comes first, so a connected
  // call that is being hung up shows that at once and not its duration; starting and accepting
  // come before the state of the call itself.
  if (controller.ending())
    view.status = QStringLiteral("正在结束通话…");
  else if (controller.starting() || controller.accepting())
    view.status = QStringLiteral("正在准备通话…");
  else if (connected)
    view.status = memberCallDuration(controller.elapsedSeconds());
  else if (call && call->state == MemberCallState::ringing)
    view.status = controller.ringingStatus();
  else
    view.status = QStringLiteral("正在连接…");
  // The error of an action hides the controller's general message; there is one line for both.
  if (controller.actionError())
    view.errorLine = controller.actionError();
  else if (controller.message())
    view.errorLine = controller.message();
  // Shared by every button except the one that ends the call, and by the quality button. While one
  // control is busy all of them are off, so two changes cannot be started side by side from this
  // page.
  view.controlsEnabled = controller.media() != nullptr && connected && !controller.ending() && !controller.controlBusy();

  const bool muted = controller.muted();
  view.buttons << Button{QStringLiteral("mute"), muted ? QStringLiteral("取消静音") : QStringLiteral("静音"),
                         muted ? MemberIcon::MicOff : MemberIcon::Mic, muted, false, view.controlsEnabled};
  view.buttons << Button{QStringLiteral("audio-output"), QStringLiteral("音频设备"), MemberIcon::Headphones, false, false,
                         view.controlsEnabled};
  if (view.video) {
    const bool on = controller.videoEnabled();
    // Marked active when the camera is off, just as mute is when the microphone is off: the
    // highlight means something is withheld. The label names what a press will do, the icon shows
    // the present state.
    view.buttons << Button{QStringLiteral("camera"), on ? QStringLiteral("关闭视频") : QStringLiteral("开启视频"),
                           on ? MemberIcon::Videocam : MemberIcon::VideocamOff, !on, false, view.controlsEnabled};
    if (controller.cameraSwitchAvailable())
      view.buttons << Button{QStringLiteral("switch-camera"), QStringLiteral("切换摄像头"), MemberIcon::CameraSwitch, false,
                             false, view.controlsEnabled};
  }
  const bool ringing = call && call->state == MemberCallState::ringing;
  // Does not depend on controlsEnabled, so the user can leave while the call is still ringing or
  // connecting, or while another control is running. Only an ending already under way disables it.
  view.buttons << Button{
      QStringLiteral("end"), ringing ? kit::texts::cancel() : QStringLiteral("挂断"), MemberIcon::CallEnd, false, true,
      !controller.ending()};
  return view;
}

// Devices without a label are numbered from one by their place in the list: index 0 gives the
// generic name with 1.
QString MemberCallScreenView::audioOutputLabel(const MemberAudioOutput &output, int index) {
  const QString label = output.label.trimmed();
  return label.isEmpty() ? QStringLiteral("音频设备 ") + QString::number(index + 1) : label;
}

// Builds the widgets, then subscribes and renders once so that the page has content before its
// first show. The start action is only stored here; showEvent runs it. With a null controller
// nothing is connected and render returns at once.
MemberCallScreen::MemberCallScreen(MemberCallController *controller, StartAction start, MemberAudioOutputLister audioOutputs,
                                   QWidget *parent)
    : QWidget(parent), m_controller(controller), m_start(std::move(start)), m_audioOutputs(std::move(audioOutputs)) {
  setObjectName(QStringLiteral("member-call-screen"));
  setProperty(kit::kRoleProperty, QStringLiteral("page"));
  // The page holds the focus only while a running control is disabled; Tab passes it by.
  setFocusPolicy(Qt::ClickFocus);
  kit::FocusRing::setShowsOwnFocus(this);
  const kit::ColorScheme &colors = kit::Theme::current().colors();

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("member-call-bar"));
  auto *barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
  m_title = new QLabel(bar);
  m_title->setObjectName(QStringLiteral("member-call-title"));
  m_title->setFont(kit::Theme::current().font(kit::TextRole::TitleLarge));
  barRow->addWidget(m_title, 1);
  auto *quality = new QToolButton(bar);
  quality->setObjectName(QStringLiteral("member-call-quality"));
  quality->setToolTip(QStringLiteral("通话质量"));
  quality->setAccessibleName(QStringLiteral("通话质量"));
  quality->setProperty(kit::kVariantProperty, QStringLiteral("icon"));
  quality->setIcon(memberIcon(MemberIcon::Tune, colors.onSurfaceVariant, 24));
  quality->setIconSize(QSize(24, 24));
  quality->setMinimumSize(kit::tokens::kIconButtonSmallSize, kit::tokens::kIconButtonSmallSize);
  quality->setCursor(Qt::PointingHandCursor);
  // A click handler cannot wait for a coroutine, so the task runs detached; chooseQuality itself
  // checks that the page is still there after its wait.
  connect(quality, &QToolButton::clicked, this, [this] { async::runDetached(lcMemberCallScreen, chooseQuality()); });
  m_qualityButton = quality;
  barRow->addWidget(quality);
  column->addWidget(bar);

  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("member-call-scroll"));
  // The body fills the viewport, so the stretches above and below centre the content when there is
  // room; in a low window the body keeps its minimum height and scrolls.
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *body = new QWidget(m_scroll);
  body->setObjectName(QStringLiteral("member-call-body"));
  auto *bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24,
                                 kit::tokens::kSpace24);
  bodyColumn->setSpacing(kit::tokens::kSpace12);
  bodyColumn->addStretch(1);
  m_peer = centredLabel(QStringLiteral("member-call-peer"), kit::TextRole::HeadlineSmall, body);
  bodyColumn->addWidget(m_peer);
  m_status = centredLabel(QStringLiteral("member-call-status"), kit::TextRole::BodyLarge, body);
  bodyColumn->addWidget(m_status);

  m_media = new QWidget(body);
  m_media->setObjectName(QStringLiteral("member-call-media"));
  m_media->setAttribute(Qt::WA_StyledBackground);
  auto *mediaColumn = new QVBoxLayout(m_media);
  mediaColumn->setContentsMargins(0, 0, 0, 0);
  m_mediaIcon = new QLabel(m_media);
  m_mediaIcon->setObjectName(QStringLiteral("member-call-media-icon"));
  m_mediaIcon->setAlignment(Qt::AlignCenter);
  mediaColumn->addWidget(m_mediaIcon);
  bodyColumn->addWidget(m_media, 0, Qt::AlignHCenter);

  m_error = centredLabel(QStringLiteral("member-call-error"), kit::TextRole::BodyMedium, body);
  QPalette errorPalette = m_error->palette();
  errorPalette.setColor(QPalette::WindowText, colors.error);
  m_error->setPalette(errorPalette);
  m_error->setStyleSheet(QStringLiteral("color: %1;").arg(colors.error.name()));
  bodyColumn->addWidget(m_error);

  m_buttonRow = new QWidget(body);
  m_buttonRow->setObjectName(QStringLiteral("member-call-buttons"));
  auto *buttons = new QHBoxLayout(m_buttonRow);
  buttons->setContentsMargins(0, kit::tokens::kSpace8, 0, 0);
  buttons->setSpacing(kit::tokens::kSpace12);
  bodyColumn->addWidget(m_buttonRow, 0, Qt::AlignHCenter);
  bodyColumn->addStretch(1);
  m_scroll->setWidget(body);
  // The media size is taken from the viewport, whose resizes arrive as events of that object and
  // not of this page; eventFilter picks them up.
  m_scroll->viewport()->installEventFilter(this);
  column->addWidget(m_scroll, 1);

  if (m_controller) {
    connect(m_controller, &MemberCallController::changed, this, &MemberCallScreen::render);
    connect(m_controller, &MemberCallController::result, this, &MemberCallScreen::onResult);
  }
  m_tick.setInterval(1000);
  // Only the duration changes without a signal from the controller, so the tick renders in the
  // connected state alone.
  connect(&m_tick, &QTimer::timeout, this, [this] {
    if (m_controller && m_controller->call() && m_controller->call()->state == MemberCallState::connected) render();
  });
  m_tick.start();
  render();
}

MemberCallScreen::~MemberCallScreen() {
  // The call outlives the page: only the shell's controller ends it.
  m_tick.stop();
  // Next-frame callbacks and sheets still being waited for hold guards from before this step; they
  // turn false here, so those tasks stop before using the destroyed page.
  m_life.next();
}

// Can run many times for one page, for example when it is hidden and shown again. The route is set
// up each time, the call is started only the first time.
void MemberCallScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (kit::Route *route = kit::Route::of(this)) {
    // Passing m_finished, and not simply false, keeps a page that already has its result free to
    // leave when it is shown again.
    route->setCanPop(m_finished);
    QPointer<MemberCallScreen> self(this);
    route->setPopRefusedHandler([self] {
      if (self) self->requestClose();
    });
  }
  if (m_started) return;
  // Set before the callback is queued, so a second show within the same frame cannot start the
  // call twice.
  m_started = true;
  const async::Guard guard = m_life.guard();
  // Waits a frame after the show. The page or the controller may be gone by then, hence the second
  // look at both before the controller is dereferenced.
  kit::afterNextFrame(this, [this, guard] {
    if (!guard || !m_start || !m_controller) return;
    async::runDetached(lcMemberCallScreen, m_start(*m_controller));
  });
}

bool MemberCallScreen::eventFilter(QObject *watched, QEvent *event) {
  // Only watches: the event still goes on to the viewport, which needs it for its own layout.
  if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize) layoutMedia();
  return QWidget::eventFilter(watched, event);
}

void MemberCallScreen::keyPressEvent(QKeyEvent *event) {
  // Escape takes the same path as a refused pop: it ends the call first and does not close the
  // page directly.
  if (event->key() == Qt::Key_Escape) {
    requestClose();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MemberCallScreen::layoutMedia() {
  // 48 % of the body's height, kept within 160..520.
  const int available = m_scroll ? m_scroll->viewport()->height() : height();
  // A viewport 600 high gives 288, one 1200 high gives 576 and is cut to 520. A video call is at
  // most 4:3, here 384 wide, and less in a narrow window: 400 wide leaves 352. A call without
  // video is a square of 288, and the icon is a third of the height, 96.
  const int height = std::clamp(available * 48 / 100, 160, 520);
  const int width = m_view.video ? std::min(std::max(160, (m_scroll ? m_scroll->viewport()->width() : 0) - 48), height * 4 / 3)
                                 : height;
  m_media->setFixedSize(std::max(kit::tokens::kMemberCallMediaSizeFloor, width), height);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const int iconSize = std::clamp(height / 3, 48, 128);
  if (m_view.video) {
    m_media->setStyleSheet(QStringLiteral("#member-call-media { background: %1; border-radius: 16px; }")
                               .arg(colors.surfaceContainerHighest.name()));
    m_mediaIcon->setPixmap(memberIcon(MemberIcon::Videocam, colors.onSurfaceVariant, iconSize).pixmap(iconSize, iconSize));
  } else {
    // Half the height as radius turns the square into a disc, so the radius has to be set again
    // whenever the size changes.
    m_media->setStyleSheet(QStringLiteral("#member-call-media { background: %1; border-radius: %2px; }")
                               .arg(colors.primaryContainer.name())
                               .arg(height / 2));
    m_mediaIcon->setPixmap(memberIcon(MemberIcon::Person, colors.onPrimaryContainer, iconSize).pixmap(iconSize, iconSize));
  }
}

void MemberCallScreen::render() {
  if (!m_controller) return;
  const bool videoBefore = m_view.video;
  // Replaced before the rest, because layoutMedia, placeVideoView and renderButtons all read
  // m_view and not the controller's call state.
  m_view = MemberCallScreenView::of(*m_controller);
  m_title->setText(m_view.title);
  m_peer->setText(m_view.peerName);
  m_status->setText(m_view.status);
  m_error->setVisible(m_view.errorLine.has_value());
  m_error->setText(m_view.errorLine.value_or(QString()));
  m_qualityButton->setEnabled(m_view.controlsEnabled);
  // Laid out again here only when the kind of media changes; changes of the window's size come
  // through eventFilter. This spares the style sheet and icon work on each tick.
  if (videoBefore != m_view.video || m_media->width() == 0) layoutMedia();
  placeVideoView();
  renderButtons();
}

void MemberCallScreen::placeVideoView() {
  // The media's page shows both pictures; it takes the place of the camera icon of a video call.
  QWidget *video = m_view.video && m_controller->media() ? m_controller->media()->videoView() : nullptr;
  // render runs every second while connected; without this return the picture would be taken out
  // and put back each time.
  if (video == m_videoView) return;
  if (m_videoView) {
    m_videoView->hide();
    m_videoView->setParent(nullptr);  // back to its media, which deletes it
  }
  m_videoView = video;
  if (video) {
    m_media->layout()->addWidget(video);
    video->show();
  }
  // The icon stands in whenever there is no picture, including a video call that is still waiting
  // for its media.
  m_mediaIcon->setVisible(!video);
}

// Matches widgets to view entries by position. A call without video has 3 buttons, one with video
// 4, or 5 when the camera can be switched, so position 2 is the end button in the first case and
// the camera in the others.
void MemberCallScreen::renderButtons() {
  auto *row = static_cast<QHBoxLayout *>(m_buttonRow->layout());
  // Buttons are kept by key so that the focus stays on the one the user is at.
  while (m_buttons.size() > m_view.buttons.size()) {
    // Hidden at once but deleted later, since a render may be running inside this button's own
    // click signal.
    MemberCallButton *gone = m_buttons.takeLast();
    gone->hide();
    gone->deleteLater();
  }
  while (m_buttons.size() < m_view.buttons.size()) {
    auto *button = new MemberCallButton(m_buttonRow);
    const int index = static_cast<int>(m_buttons.size());
    connect(button, &QAbstractButton::clicked, this, [this, index] {
      // Looks the key up at the moment of the click, because the entry at this position may have
      // changed since the widget was made. The range check covers a click on a widget the current
      // view no longer has.
      if (index < m_view.buttons.size()) runButton(m_view.buttons.at(index).key);
    });
    row->addWidget(button);
    m_buttons << button;
  }
  // A control that is disabled while it runs keeps the keyboard: the page holds the focus meanwhile
  // and hands it back, so that a second key press never lands on the next button (hang up).
  for (int i = 0; i < m_view.buttons.size(); ++i) {
    MemberCallButton *button = m_buttons.at(i);
    // Has to come before apply: Qt moves the focus on to another widget when the focused one is
    // disabled, and then it would be too late to park it here.
    if (button->hasFocus() && !m_view.buttons.at(i).enabled) {
      m_parkedFocus = m_view.buttons.at(i).key;
      setFocus(Qt::OtherFocusReason);
    }
    button->apply(m_view.buttons.at(i));
    // Comes after apply, since a disabled button cannot take the focus. If the user has moved the
    // focus elsewhere in the meantime, hasFocus is false and it is not pulled back.
    if (m_parkedFocus == m_view.buttons.at(i).key && m_view.buttons.at(i).enabled && hasFocus()) {
      m_parkedFocus.reset();
      button->setFocus(Qt::OtherFocusReason);
    }
  }
}

// The keys are those set in MemberCallScreenView::of; an unknown key does nothing. Mute and camera
// send the opposite of the controller's state at the press, not of what the view last showed.
void MemberCallScreen::runButton(const QString &key) {
  if (!m_controller) return;
  if (key == u"end") {
    async::runDetached(lcMemberCallScreen, m_controller->end());
  } else if (key == u"mute") {
    async::runDetached(lcMemberCallScreen, m_controller->setMuted(!m_controller->muted()));
  } else if (key == u"camera") {
    async::runDetached(lcMemberCallScreen, m_controller->setVideoEnabled(!m_controller->videoEnabled()));
  } else if (key == u"switch-camera") {
    async::runDetached(lcMemberCallScreen, m_controller->switchCamera());
  } else if (key == u"audio-output") {
    async::runDetached(lcMemberCallScreen, chooseAudioOutput());
  }
}

// Has two phases. Before the result it only asks the controller to end the call, and the page
// closes later through onResult; repeated requests while that runs do nothing. Once finished it
// pops the page.
void MemberCallScreen::requestClose() {
  if (m_finished) {
    if (kit::Route *route = kit::Route::of(this); route && route->navigator()) route->navigator()->pop();
    return;
  }
  if (m_controller && !m_controller->ending()) async::runDetached(lcMemberCallScreen, m_controller->end());
}

void MemberCallScreen::onResult(const MemberCallResult &result) {
  // Only the first result counts; a later one would queue a second close.
  if (m_finished) return;
  m_finished = true;
  m_tick.stop();
  // Must happen before closeWith, as the route refuses to pop until then.
  if (kit::Route *route = kit::Route::of(this)) route->setCanPop(true);
  const async::Guard guard = m_life.guard();
  // The reference belongs to the signal and may be gone by the next frame, so the callback carries
  // its own copy.
  const MemberCallResult copy = result;
  kit::afterNextFrame(this, [this, guard, copy] {
    if (guard) closeWith(copy);
  });
  update();
}

// Does nothing when the page has no route, the route is no longer active or it has no navigator.
// The result given to the route here is what pushCallPage is waiting for.
void MemberCallScreen::closeWith(const MemberCallResult &result) {
  kit::Route *route = kit::Route::of(this);
  if (!route || !route->isActive()) return;
  kit::Navigator *navigator = route->navigator();
  if (!navigator) return;
  // Sheets and dialogs still open above the page go with it.
  QPointer<kit::Route> own(route);
  navigator->popUntil([own](const kit::Route *top) { return top == own.data(); });
  // Normally the page is on top now and is popped. If something still lies above it, the route is
  // taken out from beneath with the same result, so the waiting caller gets its answer either way.
  if (own && own->isCurrent()) navigator->pop(QVariant::fromValue(result));
  else if (own) navigator->removeRoute(own, QVariant::fromValue(result));
}

// Reads the devices, lets the user pick one in a sheet and passes its id to the controller. After
// each wait the guard is checked before any member is used.
QCoro::Task<> MemberCallScreen::chooseAudioOutput() {
  const async::Guard guard = m_life.guard();
  QList<MemberAudioOutput> outputs;
  try {
    if (m_audioOutputs) outputs = co_await m_audioOutputs();
  } catch (...) {
    if (guard) kit::showSnackBar(this, QStringLiteral("无法读取音频设备，请检查浏览器或系统权限"), {.kind = kit::SnackBarKind::Error});
    co_return;
  }
  // The call may have ended while the devices were being read; then no sheet is opened for it, and
  // no message is shown.
  if (!guard || !m_controller || !m_controller->media() || !m_controller->call() ||
      m_controller->call()->state != MemberCallState::connected || m_controller->ending())
    co_return;
  // Also reached when no lister was given, as the list then stays empty.
  if (outputs.isEmpty()) {
    kit::showSnackBar(this, QStringLiteral("当前设备不支持切换音频输出"));
    co_return;
  }
  auto *list = new QWidget;
  list->setObjectName(QStringLiteral("member-call-audio-outputs"));
  auto *column = new QVBoxLayout(list);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                             kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace4);
  auto *heading = new QLabel(QStringLiteral("音频设备"), list);
  heading->setObjectName(QStringLiteral("member-call-audio-heading"));
  heading->setFont(kit::Theme::current().font(kit::TextRole::TitleMedium));
  column->addWidget(heading);
  const QColor ink = kit::Theme::current().colors().onSurfaceVariant;
  for (int i = 0; i < outputs.size(); ++i) {
    auto *row = new kit::Button(MemberCallScreenView::audioOutputLabel(outputs.at(i), i), kit::ButtonVariant::Text, list);
    row->setObjectName(QStringLiteral("member-call-audio-output-%1").arg(i));
    row->setIcon(memberIcon(MemberIcon::Headphones, ink, 20));
    const QString id = outputs.at(i).id;
    // The id is copied into the handler because the sheet's buttons work while this coroutine is
    // suspended; it comes back as the value of the sheet.
    connect(row, &QPushButton::clicked, row, [row, id] { kit::BottomSheet::close(row, id); });
    column->addWidget(row);
  }
  const QVariant picked = co_await kit::BottomSheet::show(this, list, {.objectName = QStringLiteral("member-call-audio-sheet")});
  // An invalid value means nothing was picked. A QVariant holding an empty id is still valid and
  // is passed on.
  if (!guard || !m_controller || !picked.isValid()) co_return;
  co_await m_controller->selectAudioOutput(picked.toString());
}

// The sheet edits a copy of the quality, and the controller gets it only after Apply. Closing the
// sheet any other way drops the marks.
QCoro::Task<> MemberCallScreen::chooseQuality() {
  if (!m_controller || !m_view.controlsEnabled) co_return;
  const async::Guard guard = m_life.guard();
  const MemberCallQuality start = m_controller->quality();
  const bool video = m_view.video;
  auto *sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("member-call-quality-sheet-body"));
  auto *column = new QVBoxLayout(sheet);
  column->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace16, kit::tokens::kSpace20,
                             kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace8);
  auto *title = new QLabel(QStringLiteral("通话质量"), sheet);
  title->setFont(kit::Theme::current().font(kit::TextRole::TitleLarge));
  column->addWidget(title);
  // Shared by the click handlers in the sheet and this coroutine, so it stays alive whichever of
  // them goes first.
  auto marked = std::make_shared<MemberCallQuality>(start);
  // A row of choices; the marked one is filled.
  auto addChoices = [sheet, column](const QString &heading, const QList<std::pair<QString, QString>> &choices,
                                    const QString &prefix, QString current, std::function<void(const QString &)> mark) {
    auto *label = new QLabel(heading, sheet);
    label->setFont(kit::Theme::current().font(kit::TextRole::TitleSmall));
    column->addWidget(label);
    auto *row = new QHBoxLayout;
    row->setSpacing(kit::tokens::kSpace8);
    // Each handler needs the whole row to clear the other marks and outlives this lambda call, so
    // the list is shared and not a local.
    auto buttons = std::make_shared<QList<std::pair<QString, kit::Button *>>>();
    for (const auto &[key, text] : choices) {
      auto *button = new kit::Button(text, key == current ? kit::ButtonVariant::Filled : kit::ButtonVariant::Outlined, sheet);
      button->setObjectName(prefix + key);
      button->setCheckable(true);
      button->setChecked(key == current);
      buttons->append({key, button});
      row->addWidget(button);
    }
    row->addStretch(1);
    for (const auto &[key, button] : *buttons) {
      QObject::connect(button, &QPushButton::clicked, button, [buttons, key, mark] {
        // A checkable button toggles itself on a click, so pressing the marked one would unmark
        // it. Setting every button from the key keeps exactly one marked: a second press on high
        // leaves high checked.
        for (const auto &[other, b] : *buttons) {
          b->setChecked(other == key);
          b->setVariant(other == key ? kit::ButtonVariant::Filled : kit::ButtonVariant::Outlined);
        }
        mark(key);
      });
    }
    column->addLayout(row);
  };
  // Without video this group is left out, and marked->video keeps the value it started with, so
  // Apply sends it back unchanged.
  if (video) {
    addChoices(QStringLiteral("画质"),
               {{QStringLiteral("automatic"), QStringLiteral("自动")},
                {QStringLiteral("fluent"), QStringLiteral("流畅")},
                {QStringLiteral("high"), QStringLiteral("高清")}},
               QStringLiteral("member-call-video-"), qualityKey(start.video), [marked](const QString &key) {
                 marked->video = key == u"fluent" ? MemberCallVideoQuality::fluent
                                 : key == u"high" ? MemberCallVideoQuality::high
                                                  : MemberCallVideoQuality::automatic;
               });
  }
  addChoices(QStringLiteral("音质"),
             {{QStringLiteral("standard"), QStringLiteral("标准")}, {QStringLiteral("high"), QStringLiteral("高清")}},
             QStringLiteral("member-call-audio-"),
             start.audio == MemberCallAudioQuality::high ? QStringLiteral("high") : QStringLiteral("standard"),
             [marked](const QString &key) {
               marked->audio = key == u"high" ? MemberCallAudioQuality::high : MemberCallAudioQuality::standard;
             });
  auto *apply = new kit::Button(QStringLiteral("应用"), kit::ButtonVariant::Filled, sheet);
  apply->setObjectName(QStringLiteral("member-call-quality-apply"));
  // The value true is never read; it only makes the sheet's value valid, which is the sign for
  // Apply below.
  connect(apply, &QPushButton::clicked, apply, [apply] { kit::BottomSheet::close(apply, true); });
  auto *applyRow = new QHBoxLayout;
  applyRow->addStretch(1);
  applyRow->addWidget(apply);
  column->addLayout(applyRow);
  const QVariant applied =
      co_await kit::BottomSheet::show(this, sheet, {.objectName = QStringLiteral("member-call-quality-sheet")});
  if (!guard || !m_controller || !applied.isValid()) co_return;
  co_await m_controller->setQuality(*marked);
}

namespace {

// Suspends until the page has left the navigator. The start action is moved into the page and runs
// at its first show, not here.
QCoro::Task<std::optional<MemberCallResult>> pushCallPage(kit::Navigator *navigator, MemberCallController *controller,
                                                          MemberCallScreen::StartAction start,
                                                          MemberAudioOutputLister audioOutputs) {
  auto *page = new MemberCallScreen(controller, std::move(start), std::move(audioOutputs));
  const QVariant value = co_await navigator->pushForResult(page, kit::RouteSettings{QStringLiteral("member-call"), {}, {}, {}});
  // A page removed without a result leaves a value that does not convert, and the caller gets
  // nullopt instead of an empty result.
  if (!value.canConvert<MemberCallResult>()) co_return std::nullopt;
  co_return value.value<MemberCallResult>();
}

}  // namespace

// A missing or busy controller gives a result with a message and opens no page; a missing
// navigator gives nullopt. The parameters are taken by value because they must outlast the
// caller's arguments while this coroutine is suspended.
QCoro::Task<std::optional<MemberCallResult>> MemberCallScreen::outgoing(kit::Navigator *navigator, MemberCallController *controller,
                                                                        MemberConversation conversation, MemberCallKind kind,
                                                                        MemberAudioOutputLister audioOutputs) {
  if (!controller || !controller->isIdle()) co_return MemberCallResult{QStringLiteral("已有通话正在进行")};
  if (!navigator) co_return std::nullopt;
  co_return co_await pushCallPage(
      navigator, controller,
      [conversation, kind](MemberCallController &calls) { return calls.startOutgoing(conversation, kind); },
      std::move(audioOutputs));
}

QCoro::Task<std::optional<MemberCallResult>> MemberCallScreen::accept(kit::Navigator *navigator, MemberCallController *controller,
                                                                      MemberConversation conversation, MemberCall call,
                                                                      MemberAudioOutputLister audioOutputs) {
  // The invitation may be out of date by the time it is accepted. The call must still be addressed
  // to this user, be ringing in the copy passed in and belong to the given conversation; a call
  // already connected, for example, is turned down with the message and no page appears.
  if (!controller || !controller->isIdle() || call.calleeUserId != controller->userId() ||
      call.state != MemberCallState::ringing || call.conversationId != conversation.id)
    co_return MemberCallResult{QStringLiteral("来电已不可接听")};
  if (!navigator) co_return std::nullopt;
  co_return co_await pushCallPage(
      navigator, controller,
      [conversation, call](MemberCallController &calls) { return calls.acceptIncoming(conversation, call); },
      std::move(audioOutputs));
}

}  // namespace veltro::members

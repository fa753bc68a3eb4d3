#include "members/screens/member_call_host.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "account/providers/session_state.h"
#include "api/api_exception.h"
#include "kit/after_next_frame.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "members/widgets/member_icons.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

VELTRO_LOG_AREA(lcMemberCallHost, "MemberCallHost")

namespace veltro::members {

namespace {

constexpr int kCardMargin = 12;
constexpr int kCardMaxWidth = 520;

// Resumed on the desktop is a shown window, active or behind another program's: the card and its
// tone come while another program has the focus; only a minimised or hidden window stays silent.
bool resumedState(kit::AppLifecycle::State state) { return state != kit::AppLifecycle::State::Hidden; }

// The shell's refusal names the cause (identity changed, chat not opened, a send to confirm); a
// technical or unknown failure reads as the general text.
QString acceptFailureText(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &failure) {
    const QString text = failure.message().trimmed();
    if (!text.isEmpty() && !account::SessionState::_isTechnicalApiException(failure)) return text;
  } catch (...) {
  }
  return MemberCallHost::kAcceptFailure;
}

}  // namespace

MemberCallHost::MemberCallHost(MemberCallController *controller, QWidget *child, AcceptAction accept, CallerName callerName,
                               MemberCallRingtone::PlayerFactory players, QWidget *parent)
    : QWidget(parent),
      m_child(child),
      m_accept(std::move(accept)),
      m_callerName(std::move(callerName)),
      m_ringtone(std::make_unique<MemberCallRingtone>(std::move(players))) {
  setObjectName(QStringLiteral("member-call-host"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (m_child) {
    m_child->setParent(this);
    layout->addWidget(m_child);
  }

  const kit::AppLifecycle &lifecycle = kit::AppLifecycle::instance();
  m_resumed = resumedState(lifecycle.state());
  connect(&lifecycle, &kit::AppLifecycle::stateChanged, this,
          [this](kit::AppLifecycle::State state) { setResumed(resumedState(state)); });
  setController(controller);
}

// Made for the first call that shows it: the host wraps every page from the start, and most runs
// never ring.
void MemberCallHost::_buildCard() {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  m_card = new QFrame(this);
  m_card->setObjectName(QStringLiteral("member-call-invitation"));
  // It lies over the page on purpose (a layer, not a sibling in the page's layout).
  m_card->setProperty(kit::kRoleProperty, QStringLiteral("layer"));
  m_card->setAttribute(Qt::WA_StyledBackground);
  m_card->setStyleSheet(QStringLiteral("#member-call-invitation { background: %1; border-radius: 16px; border: 1px solid %2; }")
                            .arg(colors.surfaceContainerHigh.name(), colors.outlineVariant.name()));
  auto *shadow = new QGraphicsDropShadowEffect(m_card);
  shadow->setBlurRadius(24);
  shadow->setOffset(0, 4);
  shadow->setColor(QColor::fromRgba(kit::tokens::kMemberCallHostShadow));
  m_card->setGraphicsEffect(shadow);
  auto *column = new QVBoxLayout(m_card);
  column->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace16, kit::tokens::kSpace20,
                             kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace8);
  m_caller = new QLabel(m_card);
  m_caller->setObjectName(QStringLiteral("member-call-invitation-caller"));
  m_caller->setFont(kit::Theme::current().font(kit::TextRole::TitleMedium));
  m_caller->setWordWrap(true);
  column->addWidget(m_caller);
  auto *kindRow = new QHBoxLayout;
  kindRow->setSpacing(kit::tokens::kSpace8);
  m_kindIcon = new QLabel(m_card);
  m_kindIcon->setObjectName(QStringLiteral("member-call-invitation-icon"));
  kindRow->addWidget(m_kindIcon);
  m_kind = new QLabel(m_card);
  m_kind->setObjectName(QStringLiteral("member-call-invitation-kind"));
  m_kind->setFont(kit::Theme::current().font(kit::TextRole::BodyMedium));
  kindRow->addWidget(m_kind, 1);
  column->addLayout(kindRow);
  m_errorLabel = new QLabel(m_card);
  m_errorLabel->setObjectName(QStringLiteral("member-call-invitation-error"));
  m_errorLabel->setWordWrap(true);
  m_errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colors.error.name()));
  column->addWidget(m_errorLabel);
  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(kit::tokens::kSpace8);
  m_playButton = new kit::Button(QStringLiteral("播放来电铃声"), kit::ButtonVariant::Text, m_card);
  m_playButton->setObjectName(QStringLiteral("member-call-invitation-ring"));
  m_playButton->setIcon(memberIcon(MemberIcon::Speaker, colors.primary, 20));
  connect(m_playButton, &QPushButton::clicked, this, [this] { async::runDetached(lcMemberCallHost, _playSound()); });
  buttons->addWidget(m_playButton);
  buttons->addStretch(1);
  m_rejectButton = new kit::Button(QStringLiteral("拒绝"), kit::ButtonVariant::Danger, m_card);
  m_rejectButton->setObjectName(QStringLiteral("member-call-invitation-reject"));
  m_rejectButton->setIcon(memberIcon(MemberIcon::CallEnd, colors.onError, 20));
  connect(m_rejectButton, &QPushButton::clicked, this, [this] {
    if (!m_controller || !m_controller->incomingCall()) return;
    QPointer<MemberCallController> controller = m_controller;
    const MemberCall call = *m_controller->incomingCall();
    async::runDetached(lcMemberCallHost, _handle(
                                             [controller, call]() -> QCoro::Task<> {
                                               if (controller) return controller->rejectIncoming(call);
                                               return []() -> QCoro::Task<> { co_return; }();
                                             },
                                             false));
  });
  buttons->addWidget(m_rejectButton);
  m_acceptButton = new kit::Button(QString(), kit::ButtonVariant::Filled, m_card);
  m_acceptButton->setObjectName(QStringLiteral("member-call-invitation-accept"));
  connect(m_acceptButton, &QPushButton::clicked, this, [this] {
    if (!m_controller || !m_controller->incomingCall() || !m_accept) return;
    const MemberCall call = *m_controller->incomingCall();
    AcceptAction accept = m_accept;
    async::runDetached(lcMemberCallHost, _handle([accept, call]() { return accept(call); }, true));
  });
  buttons->addWidget(m_acceptButton);
  column->addLayout(buttons);
  m_card->hide();
}

MemberCallHost::~MemberCallHost() {
  m_life.next();
  disconnect(m_controllerConnection);
  // Stopping cannot fail in a way the user could act on any more.
  if (m_ringtone) async::runDetached(lcMemberCallHost, m_ringtone->stop());
}

void MemberCallHost::setController(MemberCallController *controller) {
  disconnect(m_controllerConnection);
  if (controller != m_controller) {
    // A new identity starts afresh: what the old one was doing no longer reaches the card.
    m_life.next();
    m_busy = false;
    m_error.reset();
  }
  m_controller = controller;
  if (m_controller)
    m_controllerConnection = connect(m_controller, &MemberCallController::changed, this, [this] {
      _syncRingtone();
      _rebuild();
    });
  _syncRingtone();
  _rebuild();
}

void MemberCallHost::setResumed(bool resumed) {
  if (m_resumed == resumed) return;
  m_resumed = resumed;
  _rebuild();
  _syncRingtone();
}

bool MemberCallHost::cardShown() const { return m_card && !m_card->isHidden(); }

bool MemberCallHost::uiVisible() const {
  if (width() <= 0 || height() <= 0 || !isVisible()) return false;
  for (const QWidget *widget = this; widget; widget = widget->parentWidget()) {
    if (widget->isHidden()) return false;
    if (const auto *opacity = qobject_cast<const QGraphicsOpacityEffect *>(widget->graphicsEffect());
        opacity && opacity->isEnabled() && opacity->opacity() <= 0.0)
      return false;
  }
  return true;
}

void MemberCallHost::_rebuild() {
  const bool show = m_controller && m_controller->incomingCall() && m_resumed && m_controller->isIdle();
  if (!show) {
    m_cardCallId.reset();
    if (m_card) m_card->hide();
    return;
  }
  if (!m_card) _buildCard();
  const MemberCall &call = *m_controller->incomingCall();
  const bool video = call.mediaType == MemberCallKind::video;
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const std::optional<QString> name = m_callerName ? m_callerName(call) : std::nullopt;
  m_caller->setText(name && !name->trimmed().isEmpty() ? name->trimmed() : QStringLiteral("组织成员来电"));
  m_kindIcon->setPixmap(memberIcon(video ? MemberIcon::Videocam : MemberIcon::Phone, colors.primary, 20).pixmap(20, 20));
  m_kind->setText(memberCallKindTitle(call.mediaType) + QStringLiteral("邀请"));
  const std::optional<QString> error = m_error ? m_error : m_controller->actionError();
  m_errorLabel->setVisible(error.has_value());
  m_errorLabel->setText(error.value_or(QString()));
  m_playButton->setVisible(m_ringtoneFailed);
  m_acceptButton->setText(video ? QStringLiteral("接听视频") : QStringLiteral("接听"));
  m_acceptButton->setIcon(memberIcon(video ? MemberIcon::Videocam : MemberIcon::Phone, colors.onPrimary, 20));
  for (kit::Button *button : {m_playButton, m_rejectButton, m_acceptButton}) button->setEnabled(!m_busy);
  const bool fresh = m_card->isHidden() || m_cardCallId != call.callId;
  m_cardCallId = call.callId;
  _placeCard();
  m_card->show();
  m_card->raise();
  // The card takes the keyboard when it comes (Enter answers, Tab reaches reject), unless the user
  // is typing: a key meant for the text must not answer a call.
  if (fresh && window() && window()->isActiveWindow()) {
    const QWidget *focused = QApplication::focusWidget();
    const bool typing = qobject_cast<const QLineEdit *>(focused) || qobject_cast<const QPlainTextEdit *>(focused) ||
                        qobject_cast<const QTextEdit *>(focused);
    if (!typing) m_acceptButton->setFocus(Qt::OtherFocusReason);
  }
  if (!m_busy) _scheduleAcknowledgement();
}

void MemberCallHost::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  _placeCard();
}

void MemberCallHost::_placeCard() {
  if (!m_card) return;
  const int width = std::min(kCardMaxWidth, std::max(0, this->width() - 2 * kCardMargin));
  m_card->setFixedWidth(width);
  m_card->adjustSize();
  m_card->move((this->width() - width) / 2, kCardMargin);
}

void MemberCallHost::_scheduleAcknowledgement() {
  if (!m_controller || !m_controller->incomingCall()) return;
  const QString callId = m_controller->incomingCall()->callId;
  QPointer<MemberCallController> controller = m_controller;
  const async::Guard guard = m_life.guard();
  kit::afterNextFrame(m_card, [this, guard, controller, callId] {
    if (!guard || !m_resumed || m_busy || !uiVisible() || !controller || controller != m_controller ||
        !controller->isIdle() || !controller->incomingCall() || controller->incomingCall()->callId != callId)
      return;
    async::runDetached(lcMemberCallHost, controller->acknowledgeIncomingUi(*controller->incomingCall()));
  });
}

QCoro::Task<> MemberCallHost::_handle(std::function<QCoro::Task<>()> action, bool accept) {
  if (m_busy) co_return;
  const async::Guard guard = m_life.guard();
  m_busy = true;
  m_error.reset();
  _syncRingtone();
  _rebuild();
  try {
    co_await action();
  } catch (...) {
    // The shell names why the chat could not be opened; anything else reads as the general text.
    if (guard && accept) m_error = acceptFailureText(std::current_exception());
  }
  if (!guard) co_return;
  m_busy = false;
  _syncRingtone();
  _rebuild();
}

void MemberCallHost::_syncRingtone() {
  std::optional<QString> wanted;
  if (m_resumed && !m_busy && m_controller && m_controller->isIdle() && m_controller->incomingCall())
    wanted = m_controller->incomingCall()->callId;
  if (wanted == m_ringingCallId) return;
  m_ringingCallId = wanted;
  m_ringtoneFailed = false;
  async::runDetached(lcMemberCallHost, _restartRingtone(wanted.value_or(QString())));
}

QCoro::Task<> MemberCallHost::_restartRingtone(QString callId) {
  const async::Guard guard = m_life.guard();
  const std::optional<QString> wanted = callId.isEmpty() ? std::nullopt : std::optional<QString>(callId);
  MemberCallRingtone *ringtone = m_ringtone.get();
  try {
    co_await ringtone->stop();
    if (!guard || m_ringingCallId != wanted || !wanted) co_return;
    co_await ringtone->start();
  } catch (...) {
    if (guard && m_ringingCallId == wanted) {
      m_ringtoneFailed = true;
      _rebuild();
    }
  }
}

QCoro::Task<> MemberCallHost::_playSound() {
  const async::Guard guard = m_life.guard();
  MemberCallRingtone *ringtone = m_ringtone.get();
  try {
    co_await ringtone->stop();
    if (!guard) co_return;
    co_await ringtone->start();
    if (!guard) co_return;
    m_ringtoneFailed = false;
  } catch (...) {
    if (!guard) co_return;
    m_error = kRingFailure;
  }
  _rebuild();
}

}  // namespace veltro::members

/*
 * Runs a side panel over its host, from opening through the slide to deletion, and keeps its width
 * in step with the host. open() builds the overlay, hooks up the scrim, the anchor and the route,
 * then starts the slide. User requests go through requestDismiss(), which may refuse; the other
 * closings call dismiss(), where m_closing ensures that finished is emitted once. The outcome is
 * delivered through that signal alone, so a listener has to connect after open() returns.
 */
#include "widgets/kit/drawer.h"

#include "widgets/kit/app_style.h"
#include "widgets/kit/keyboard.h"
#include "widgets/kit/modal_overlay.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/tokens.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace veltro::kit {

Drawer::Drawer(QWidget *content, Options options) : m_content(content), m_options(std::move(options)) {
  setObjectName(m_options.objectName);
  setProperty(kRoleProperty, QStringLiteral("drawer"));
  setProperty("drawerEdge", m_options.edge == Edge::Left ? QStringLiteral("left") : QStringLiteral("right"));
  setAccessibleName(m_options.accessibleName.isEmpty() ? m_options.objectName : m_options.accessibleName);
  setFocusPolicy(Qt::StrongFocus);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (content) layout->addWidget(content, 1);
  setMaximumWidth(tokens::kDrawerMaxWidth);
}

Drawer::~Drawer() {
  // Destroyed while open (its host died): the route goes and listeners hear it closed.
  if (m_closing) return;
  // Marked first, so that a dismiss() triggered by finishing the route or by a listener does
  // nothing.
  m_closing = true;
  if (m_route) {
    if (Navigator *navigator = m_route->navigator()) navigator->finishPopup(m_route, QVariant());
  }
  // Emitted from the destructor, so a listener must not hold on to the drawer beyond this call.
  Q_EMIT finished(QVariant());
}

Drawer *Drawer::open(QWidget *anchor, QWidget *content, Options options) {
  auto *drawer = new Drawer(content, options);
  QWidget *host = ModalOverlay::hostFor(anchor, options.useRootNavigator);
  if (!host) {
    // Nothing to draw over: closed at once, after the caller could connect to it.
    drawer->m_closing = true;
    // m_closing is already true here, so a dismiss() before the timer fires is ignored and
    // finished still comes once. With the drawer as context, the timer is dropped if the caller
    // deletes it first.
    QTimer::singleShot(0, drawer, [drawer] {
      Q_EMIT drawer->finished(QVariant());
      drawer->deleteLater();
    });
    return drawer;
  }
  auto *overlay = new ModalOverlay(host, options.edge == Edge::Left ? ModalOverlay::Placement::Start
                                                                     : ModalOverlay::Placement::End);
  overlay->setObjectName(options.objectName + QStringLiteral("-scrim"));
  overlay->setSlidesIn(true);
  drawer->m_overlay = overlay;
  // The first limit comes from the host and is in place before the overlay receives the drawer;
  // from then on the event filter installed below updates it on each resize of the overlay.
  drawer->fitTo(host->width());
  overlay->installEventFilter(drawer);
  overlay->setContent(drawer);
  connect(overlay, &ModalOverlay::barrierClicked, drawer, &Drawer::requestDismiss);
  // A drawer does not outlast the control it was opened from: it closes with no value. The
  // connection ends by itself if the drawer goes first.
  if (anchor) connect(anchor, &QObject::destroyed, drawer, [drawer] { drawer->dismiss(); });
  if (auto *navigator = qobject_cast<Navigator *>(host)) {
    // The navigator's callback may come after the drawer is deleted, hence the guard. If it comes
    // while dismiss() is finishing the route, m_closing stops the recursion.
    QPointer<Drawer> guard(drawer);
    drawer->m_route = navigator->pushPopup(RouteSettings{options.routeName, QVariant(), QString(), {}}, drawer,
                                           [guard](const QVariant &value) {
                                             if (guard) guard->dismiss(value);
                                           });
  }
  const bool animate = animationsEnabled();
  overlay->setProgress(animate ? 0.0 : 1.0);
  overlay->open();
  if (animate) drawer->animateTo(1.0, static_cast<int>(tokens::kSheetEnterAnimation.count()));
  return drawer;
}

Drawer *Drawer::of(const QWidget *widget) {
  for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
    if (auto *drawer = qobject_cast<Drawer *>(w)) return drawer;
  }
  return nullptr;
}

// False also means that the drawer was already closing, in which case the earlier value stands.
bool Drawer::close(const QWidget *inside, const QVariant &result) {
  Drawer *drawer = of(inside);
  if (!drawer || drawer->m_closing) return false;
  drawer->dismiss(result);
  return true;
}

void Drawer::dismiss(const QVariant &result) {
  if (m_closing) return;
  m_closing = true;
  // The route is finished before listeners hear of it, so a slot that opens another page or drawer
  // finds this one already taken off the navigator.
  if (m_route) {
    if (Navigator *navigator = m_route->navigator()) navigator->finishPopup(m_route, result);
  }
  Q_EMIT finished(result);
  QPointer<ModalOverlay> overlay = m_overlay;
  if (!overlay) {
    deleteLater();
    return;
  }
  // The scrim stops taking clicks while it slides out; the drawer counts as closed from here on.
  overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Hiding the overlay gives the focus back to the control that had it before the drawer opened.
  if (animationsEnabled() && overlay->isVisible()) {
    animateTo(0.0, static_cast<int>(tokens::kSheetExitAnimation.count()));
    // Connected after animateTo(), because that call puts a new animation into m_animation; the
    // one that slid the drawer in is stopped there.
    connect(m_animation, &QVariantAnimation::finished, overlay, [overlay] {
      overlay->hide();
      overlay->deleteLater();
    });
  } else {
    overlay->hide();
    overlay->deleteLater();
  }
}

// Only the height follows the content. The maximum width set by fitTo() still cuts this width down
// on a narrow host.
QSize Drawer::sizeHint() const { return {tokens::kDrawerMaxWidth, QFrame::sizeHint().height()}; }

// Checks what dismiss() does not: the dismissible option, busy content and the route's consent.
// Only the route is told about a refusal.
void Drawer::requestDismiss() {
  if (m_closing || !m_options.dismissible || isPopupBusy(m_content)) return;
  if (m_route && !m_route->canPop()) {
    m_route->notifyPopRefused();
    return;
  }
  dismiss();
}

// If the width limit were 360 and the scrim minimum 56, a host of 1000 would give 360, one of 400
// would give 344, and one of 50 would be raised from -6 to 0.
void Drawer::fitTo(int hostWidth) {
  // Some scrim stays beside the drawer, so a click can still close it.
  setMaximumWidth(std::clamp(hostWidth - tokens::kDrawerScrimMinWidth, 0, tokens::kDrawerMaxWidth));
}

void Drawer::animateTo(qreal target, int durationMs) {
  if (!m_overlay) return;
  if (m_animation) m_animation->stop();
  auto *animation = new QVariantAnimation(this);
  // Picks up the current progress, so a drawer closed halfway through its entrance turns back from
  // there. The easing is chosen by direction: it slows down towards the open position and speeds
  // up on the way out.
  animation->setStartValue(m_overlay->progress());
  animation->setEndValue(target);
  animation->setDuration(durationMs);
  animation->setEasingCurve(target > m_overlay->progress() ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
  QPointer<ModalOverlay> overlay = m_overlay;
  connect(animation, &QVariantAnimation::valueChanged, this, [overlay](const QVariant &value) {
    if (overlay) overlay->setProgress(value.toReal());
  });
  m_animation = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool Drawer::eventFilter(QObject *watched, QEvent *event) {
  // Before the overlay lays the drawer out for its new size.
  if (watched == m_overlay && event->type() == QEvent::Resize) fitTo(static_cast<QResizeEvent *>(event)->size().width());
  return QFrame::eventFilter(watched, event);
}

void Drawer::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Cancel)) {
    // Taken even while busy: Escape must not reach the page under the scrim.
    event->accept();
    requestDismiss();
    return;
  }
  QFrame::keyPressEvent(event);
}

}  // namespace veltro::kit

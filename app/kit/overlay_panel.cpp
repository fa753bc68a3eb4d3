/*
 * Runs a panel on a modal overlay from present to its closing. Clicks on the barrier and Escape go
 * through requestDismiss, which may refuse, while a destroyed anchor and the route's close
 * callback go straight to dismiss. The m_closing flag is shared by dismiss and the destructor, so
 * whichever comes first ends the route and emits finished. Both slides run through animateTo,
 * which drives the overlay's progress between 0 and 1.
 */
#include "kit/overlay_panel.h"

#include "kit/app_style.h"
#include "kit/keyboard.h"
#include "kit/navigator.h"
#include "kit/tokens.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QVariantAnimation>

namespace veltro::kit {

OverlayPanel::OverlayPanel(QWidget *content, bool dismissible) : m_content(content), m_dismissible(dismissible) {
  setFocusPolicy(Qt::StrongFocus);
}

OverlayPanel::~OverlayPanel() {
  // Destroyed while open (its host died): the route goes and listeners hear it closed.
  if (m_closing) return;
  // Set before finishPopup: the guard in the pop-up callback is still valid here, and a dismiss on
  // a half-destroyed panel must return at once.
  m_closing = true;
  if (m_route) {
    if (Navigator *navigator = m_route->navigator()) navigator->finishPopup(m_route, QVariant());
  }
  Q_EMIT finished(QVariant());
}

Route *OverlayPanel::route() const { return m_route; }

ModalOverlay *OverlayPanel::present(QWidget *anchor, QWidget *host, ModalOverlay::Placement placement,
                                    const QString &routeName, const std::function<void(ModalOverlay *)> &prepare) {
  auto *overlay = new ModalOverlay(host, placement);
  m_overlay = overlay;
  if (prepare) prepare(overlay);
  overlay->setContent(this);
  connect(overlay, &ModalOverlay::barrierClicked, this, &OverlayPanel::requestDismiss);
  // The panel is the connection's context, so an anchor that outlives it calls nothing.
  if (anchor) connect(anchor, &QObject::destroyed, this, [this] { dismiss(); });
  // A host that is not a navigator gets no route, and later steps then skip the route's checks.
  if (auto *navigator = qobject_cast<Navigator *>(host)) {
    QPointer<OverlayPanel> guard(this);
    m_route = navigator->pushPopup(RouteSettings{routeName, QVariant(), QString(), {}}, this,
                                   [guard](const QVariant &value) {
                                     if (guard) guard->dismiss(value);
                                   });
  }
  const bool animate = animationsEnabled();
  // Without animations the panel starts at its final place, as no later step would move it there.
  overlay->setProgress(animate ? 0.0 : 1.0);
  overlay->open();
  if (animate) animateTo(1.0, static_cast<int>(tokens::kSheetEnterAnimation.count()));
  return overlay;
}

void OverlayPanel::dismiss(const QVariant &result) {
  if (m_closing) return;
  // Set before the calls below, so a dismiss they lead back into ends here and finished goes out
  // once.
  m_closing = true;
  onClosed(result);
  if (m_route) {
    if (Navigator *navigator = m_route->navigator()) navigator->finishPopup(m_route, result);
  }
  Q_EMIT finished(result);
  QPointer<ModalOverlay> overlay = m_overlay;
  if (!overlay) {
    deleteLater();
    return;
  }
  overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (animationsEnabled() && overlay->isVisible()) {
    animateTo(0.0, static_cast<int>(tokens::kSheetExitAnimation.count()));
    // Needs the animation animateTo has just stored in m_animation. With the overlay as context,
    // nothing runs if it dies during the slide.
    connect(m_animation, &QVariantAnimation::finished, overlay, [overlay] {
      overlay->hide();
      overlay->deleteLater();
    });
  } else {
    overlay->hide();
    overlay->deleteLater();
  }
}

void OverlayPanel::requestDismiss() {
  if (m_closing || !m_dismissible || isPopupBusy(m_content)) return;
  if (m_route && !m_route->canPop()) {
    m_route->notifyPopRefused();
    return;
  }
  dismiss();
}

void OverlayPanel::animateTo(qreal target, int durationMs) {
  if (!m_overlay) return;
  if (m_animation) m_animation->stop();
  auto *animation = new QVariantAnimation(this);
  // Starts where the overlay stands: a panel dismissed at 0.4 of its entrance slides from 0.4 to 0
  // instead of jumping to 1 first.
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

void OverlayPanel::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Cancel)) {
    // Taken even while busy: Escape must not reach the page under the scrim.
    event->accept();
    requestDismiss();
    return;
  }
  QFrame::keyPressEvent(event);
}

}  // namespace veltro::kit

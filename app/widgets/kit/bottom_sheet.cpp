/*
 * Runs a modal sheet from opening to deletion: the sheet is placed in an overlay on the anchor's
 * host, registered as a pop-up route when that host is a navigator, and animated through the
 * overlay's progress between 0 and 1. Scrim clicks and Escape pass through requestDismiss(), which
 * can refuse, while code, the route and a dying anchor call dismiss() directly. m_closing lets
 * only the first closing through, so the awaited result is completed once. The overlay outlives
 * that result until the exit animation ends.
 */
#include "widgets/kit/bottom_sheet.h"

#include "widgets/kit/app_style.h"
#include "widgets/kit/keyboard.h"
#include "widgets/kit/modal_overlay.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/tokens.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace veltro::kit {

BottomSheet::BottomSheet(QWidget *content, BottomSheetOptions options) : m_content(content), m_options(std::move(options)) {
  setObjectName(m_options.objectName);
  setProperty(kRoleProperty, QStringLiteral("bottom-sheet"));
  setAccessibleName(m_options.accessibleName.isEmpty() ? m_options.objectName : m_options.accessibleName);
  // Lets the sheet itself hold the focus, which it needs to receive Escape when no child has it.
  setFocusPolicy(Qt::StrongFocus);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (m_options.showDragHandle) {
    auto *handleRow = new QHBoxLayout();
    handleRow->setContentsMargins(0, 22, 0, 22);
    auto *handle = new QFrame(this);
    handle->setObjectName(QStringLiteral("bottom-sheet-drag-handle"));
    handle->setProperty(kRoleProperty, QStringLiteral("drag-handle"));
    handle->setFixedSize(tokens::kDragHandleWidth, tokens::kDragHandleHeight);
    handleRow->addStretch(1);
    handleRow->addWidget(handle);
    handleRow->addStretch(1);
    layout->addLayout(handleRow);
  }
  if (content) {
    layout->addWidget(content, 1);
    // A content narrower than a sheet makes the sheet that narrow, so its sides stay even.
    if (content->maximumWidth() < QWIDGETSIZE_MAX) setMaximumWidth(content->maximumWidth());
  }
}

BottomSheet::~BottomSheet() {
  // Destroyed while open (its host died): the waiter resumes with no value.
  if (m_closing) return;
  // Set before anything is notified: completing the result or finishing the route may lead back
  // into dismiss(), which then returns at once. The finished signal is not emitted on this path.
  m_closing = true;
  m_result.complete(QVariant());
  if (m_route) {
    if (Navigator *navigator = m_route->navigator()) navigator->finishPopup(m_route, QVariant());
  }
}

BottomSheet *BottomSheet::open(QWidget *anchor, QWidget *content, BottomSheetOptions options) {
  auto *sheet = new BottomSheet(content, options);
  QWidget *host = ModalOverlay::hostFor(anchor, options.useRootNavigator);
  if (!host) {
    // Nothing to draw over: the sheet is dismissed at once.
    sheet->m_closing = true;
    sheet->m_result.complete(QVariant());
    // Deferred, so the returned pointer can still be asked for its already completed result until
    // control is back in the event loop.
    sheet->deleteLater();
    return sheet;
  }
  auto *overlay = new ModalOverlay(host, ModalOverlay::Placement::Bottom);
  sheet->m_overlay = overlay;
  overlay->setMaxHeightFactor(options.maxHeightFactor);
  overlay->setContent(sheet);
  connect(overlay, &ModalOverlay::barrierClicked, sheet, &BottomSheet::requestDismiss);
  if (anchor) {
    connect(anchor, &QObject::destroyed, sheet, [sheet] { sheet->dismiss(); });
  }
  // A plain window as host gives no route; m_route then stays null and the route checks elsewhere
  // are skipped. The guard covers a callback that the navigator runs after the sheet is gone.
  if (auto *navigator = qobject_cast<Navigator *>(host)) {
    QPointer<BottomSheet> guard(sheet);
    sheet->m_route = navigator->pushPopup(RouteSettings{options.routeName, QVariant(), QString(), {}}, sheet,
                                          [guard](const QVariant &value) {
                                            if (guard) guard->dismiss(value);
                                          });
  }
  const bool animate = animationsEnabled();
  // Progress is set before the overlay opens, so it first appears at the start of the slide, or
  // fully in place when animations are off.
  overlay->setProgress(animate ? 0.0 : 1.0);
  overlay->open();
  if (animate) sheet->animateTo(1.0, static_cast<int>(tokens::kSheetEnterAnimation.count()));
  return sheet;
}

QCoro::Task<QVariant> BottomSheet::show(QWidget *anchor, QWidget *content, BottomSheetOptions options) {
  // The result handle is taken out before waiting, because the sheet may already be deleted when
  // the coroutine resumes.
  const OneShot<QVariant> result = open(anchor, content, std::move(options))->result();
  co_return co_await result;
}

// The search starts at the widget itself, so a sheet finds itself, and with nested sheets the
// innermost one wins.
BottomSheet *BottomSheet::of(const QWidget *widget) {
  for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
    if (auto *sheet = qobject_cast<BottomSheet *>(w)) return sheet;
  }
  return nullptr;
}

// Also returns false for a sheet that is already closing; the value passed then is dropped.
bool BottomSheet::close(const QWidget *inside, const QVariant &result) {
  BottomSheet *sheet = of(inside);
  if (!sheet || sheet->m_closing) return false;
  sheet->dismiss(result);
  return true;
}

Route *BottomSheet::route() const { return m_route; }

void BottomSheet::dismiss(const QVariant &result) {
  if (m_closing) return;
  m_closing = true;
  m_result.complete(result);
  if (m_route) {
    if (Navigator *navigator = m_route->navigator()) navigator->finishPopup(m_route, result);
  }
  Q_EMIT finished(result);
  QPointer<ModalOverlay> overlay = m_overlay;
  if (!overlay) {
    deleteLater();
    return;
  }
  // During the exit animation the scrim no longer takes clicks, so the page below can be used
  // straight away.
  overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (animationsEnabled() && overlay->isVisible()) {
    animateTo(0.0, static_cast<int>(tokens::kSheetExitAnimation.count()));
    // Must follow animateTo(), which has just replaced m_animation. With the overlay as context
    // object, the handler is dropped if the overlay dies first.
    connect(m_animation, &QVariantAnimation::finished, overlay, [overlay] {
      overlay->hide();
      overlay->deleteLater();
    });
  } else {
    overlay->hide();
    overlay->deleteLater();
  }
}

// The user's way out, unlike dismiss(), can be turned down: silently when the sheet is not
// dismissible or its content is busy, and with a notice to the route when that refuses the pop.
void BottomSheet::requestDismiss() {
  if (m_closing || !m_options.dismissible || isPopupBusy(m_content)) return;
  if (m_route && !m_route->canPop()) {
    m_route->notifyPopRefused();
    return;
  }
  dismiss();
}

void BottomSheet::animateTo(qreal target, int durationMs) {
  if (!m_overlay) return;
  if (m_animation) m_animation->stop();
  auto *animation = new QVariantAnimation(this);
  // Starts from where the sheet is now: closed at progress 0.4 while still entering, it runs from
  // 0.4 to 0 without a jump, over the full duration given. The previous animation is stopped
  // first, or both would write the progress.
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

void BottomSheet::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Cancel)) {
    // Accepted even if the request is then refused, so Escape does not travel on to a parent
    // widget.
    event->accept();
    requestDismiss();
    return;
  }
  QFrame::keyPressEvent(event);
}

}  // namespace veltro::kit

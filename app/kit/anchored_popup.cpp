/*
 * Covers a host widget with a scrim, puts a content panel at fixed margins on it and reports one
 * result when it closes. open() finds the host, registers a route if that host is a Navigator and
 * moves the focus in. Scrim clicks, Esc, the route and the anchor's destruction end in dismiss(),
 * while the destructor settles a pop-up deleted without it. m_closing is the guard they share: the
 * first path to set it completes the result, and later ones do nothing. A host resize or a layout
 * change of the content leads back to place().
 */
#include "kit/anchored_popup.h"

#include "kit/keyboard.h"
#include "kit/modal_overlay.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace veltro::kit {

AnchoredPopup::AnchoredPopup(QWidget *host, QWidget *content, AnchoredPopupOptions options)
    : QWidget(host), m_host(host), m_content(content), m_options(std::move(options)) {
  setObjectName(m_options.objectName + QStringLiteral("-scrim"));
  // Mouse events not handled here, such as a release, stop at the scrim instead of reaching the
  // page below.
  setAttribute(Qt::WA_NoMousePropagation);
  setFocusPolicy(Qt::StrongFocus);
  content->setParent(this);
  content->setObjectName(m_options.objectName);
  content->installEventFilter(this);
  if (host) {
    host->installEventFilter(this);
    setGeometry(host->rect());
  }
  connect(qApp, &QApplication::focusChanged, this, &AnchoredPopup::onFocusChanged);
}

void AnchoredPopup::onFocusChanged(QWidget *old, QWidget *now) {
  // Tab must not walk into the page under the scrim, where Escape would no longer close the panel;
  // a dialog or menu opened from the panel is newer and takes the keys, the title bar outside the
  // host stays usable.
  if (!now || m_closing || !isVisible() || !m_host || !m_content || !isTopmost()) return;
  // The scrim itself is no stop either (isAncestorOf counts the widget itself).
  if (!m_host->isAncestorOf(now) || (now != this && isAncestorOf(now))) return;
  // An overlay that sits in the host but outside this pop-up is recognised by walking up from the
  // newly focused widget.
  for (QWidget *up = now; up && up != m_host; up = up->parentWidget()) {
    if (up->objectName() == QLatin1String("app-menu-overlay") || qobject_cast<ModalOverlay *>(up)) return;
  }
  keepFocusInside(m_content, old, now);
}

AnchoredPopup::~AnchoredPopup() {
  // The children die after this body; their focus changes must not reach a half-destroyed pop-up.
  disconnect(qApp, nullptr, this, nullptr);
  // Without a prior dismiss(), for example when the host is deleted, a waiting caller still gets
  // an empty QVariant and the route is finished.
  if (m_closing) return;
  m_closing = true;
  m_result.complete(QVariant());
  if (m_route) {
    if (kit::Navigator *navigator = m_route->navigator()) navigator->finishPopup(m_route, QVariant());
  }
}

AnchoredPopup *AnchoredPopup::open(QWidget *anchor, QWidget *content, AnchoredPopupOptions options) {
  QWidget *host = kit::ModalOverlay::hostFor(anchor, true);
  if (!host) {
    // Nothing to draw over: dismissed at once.
    auto *orphan = new AnchoredPopup(nullptr, content, options);
    // Marked closed so the destructor does not complete the result twice. Deletion waits for the
    // event loop, so the caller can still read result() from the returned pointer.
    orphan->m_closing = true;
    orphan->m_result.complete(QVariant());
    orphan->deleteLater();
    return orphan;
  }
  // Read before the pop-up takes the focus; later it would name a widget inside the pop-up.
  QWidget *focused = QApplication::focusWidget();
  auto *popup = new AnchoredPopup(host, content, std::move(options));
  popup->m_returnFocus = focused;
  if (anchor) connect(anchor, &QObject::destroyed, popup, [popup] { popup->dismiss(); });
  // With a plain window as host m_route stays null, and the pop-up then counts as topmost and free
  // to close.
  if (auto *navigator = qobject_cast<kit::Navigator *>(host)) {
    QPointer<AnchoredPopup> guard(popup);
    popup->m_route = navigator->pushPopup(kit::RouteSettings{popup->m_options.routeName, QVariant(), QString(), {}},
                                          popup, [guard](const QVariant &value) {
                                            if (guard) guard->dismiss(value);
                                          });
  }
  popup->raise();
  popup->QWidget::show();
  popup->place();
  content->show();
  if (QWidget *target = initialFocusTarget(content)) {
    target->setFocus(Qt::PopupFocusReason);
  } else {
    content->setFocus(Qt::OtherFocusReason);  // the frame itself: no focus ring around the pop-up
  }
  return popup;
}

QCoro::Task<QVariant> AnchoredPopup::show(QWidget *anchor, QWidget *content, AnchoredPopupOptions options) {
  // Only the result is held across the wait, because the pop-up deletes itself after dismiss().
  const OneShot<QVariant> result = open(anchor, content, std::move(options))->result();
  co_return co_await result;
}

AnchoredPopup *AnchoredPopup::of(const QWidget *widget) {
  for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
    if (auto *popup = qobject_cast<AnchoredPopup *>(w)) return popup;
  }
  return nullptr;
}

// The first call fixes the result; repeated calls return at once. Deletion is deferred because the
// call can come from this widget's own mouse or key handler.
void AnchoredPopup::dismiss(const QVariant &result) {
  if (m_closing) return;
  m_closing = true;
  m_result.complete(result);
  if (m_route) {
    if (kit::Navigator *navigator = m_route->navigator()) navigator->finishPopup(m_route, result);
  }
  hide();
  ModalOverlay::returnFocus(this, m_returnFocus);
  deleteLater();
}

bool AnchoredPopup::isTopmost() const {
  if (m_closing) return false;
  return !m_route || m_route->isCurrent();
}

// With the default options a 1000 x 700 host gives a panel 360 wide at (20, 76), at most 700 - 76
// - 20 = 604 high. A host 300 wide narrows it to 260, and a host smaller than the margins gives 0,
// not a negative size.
void AnchoredPopup::place() {
  if (!m_content || !m_host) return;
  const QMargins &m = m_options.margins;
  const int w = std::max(0, std::min(m_options.width, width() - m.left() - m.right()));
  const int maxH = std::max(0, height() - m.top() - m.bottom());
  int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : m_content->sizeHint().height();
  if (h <= 0) h = m_content->sizeHint().height();
  m_content->setGeometry(m.left(), m.top(), w, std::min(h, maxH));
}

bool AnchoredPopup::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_host && event->type() == QEvent::Resize) {
    setGeometry(m_host->rect());
  } else if (watched == m_content && event->type() == QEvent::LayoutRequest) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void AnchoredPopup::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  place();
}

void AnchoredPopup::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), kit::withAlpha(kit::Theme::current().colors().scrim, kit::tokens::kScrimAlpha));
}

void AnchoredPopup::mousePressEvent(QMouseEvent *event) {
  event->accept();
  // A press the content ignores travels up to here, so one inside the panel must not count as a
  // click on the scrim.
  if (m_content && m_content->geometry().contains(event->position().toPoint())) return;
  if (isPopupBusy(m_content)) return;
  if (m_route && !m_route->canPop()) {
    m_route->notifyPopRefused();
    return;
  }
  dismiss();
}

void AnchoredPopup::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Cancel)) {
    // Accepted before the checks, so an Esc that is refused does not travel on to the host.
    event->accept();
    if (isPopupBusy(m_content)) return;
    if (m_route && !m_route->canPop()) {
      m_route->notifyPopRefused();
      return;
    }
    dismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace veltro::kit

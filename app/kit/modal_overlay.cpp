#include "kit/modal_overlay.h"

#include "kit/anchored_popup.h"
#include "kit/keyboard.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace veltro::kit {

namespace {

// Open overlays, oldest first: only the newest one keeps the focus inside.
QList<QPointer<ModalOverlay>> &openOverlays() {
  static QList<QPointer<ModalOverlay>> overlays;
  return overlays;
}

}  // namespace

ModalOverlay::ModalOverlay(QWidget *host, Placement placement)
    : QWidget(host), m_host(host), m_placement(placement), m_scrim(withAlpha(Theme::current().colors().scrim, tokens::kScrimAlpha)) {
  setObjectName(QStringLiteral("modal-overlay"));
  setAttribute(Qt::WA_NoMousePropagation);
  setFocusPolicy(Qt::NoFocus);
  hide();
  if (host) {
    setGeometry(host->rect());
    host->installEventFilter(this);
  }
  connect(qApp, &QApplication::focusChanged, this, &ModalOverlay::onFocusChanged);
  openOverlays().append(this);
}

ModalOverlay::~ModalOverlay() {
  // The children die after this body; their focus changes must not reach a half-destroyed overlay.
  disconnect(qApp, nullptr, this, nullptr);
  openOverlays().removeAll(this);
  openOverlays().removeAll(nullptr);
}

QWidget *ModalOverlay::hostFor(QWidget *context, bool useRootNavigator) {
  if (!context) return nullptr;
  if (Navigator *navigator = Navigator::of(context, useRootNavigator)) return navigator;
  Navigator *root = Navigator::root();
  if (useRootNavigator && root && root->window() == context->window()) return root;
  return context->window();
}

void ModalOverlay::setContent(QWidget *content) {
  if (m_content) m_content->removeEventFilter(this);
  m_content = content;
  if (!content) return;
  content->setParent(this, Qt::Widget);
  content->installEventFilter(this);
  layoutContent();
}

void ModalOverlay::setScrimColor(const QColor &color) {
  m_scrim = color;
  update();
}

void ModalOverlay::setProgress(qreal progress) {
  m_progress = std::clamp(progress, 0.0, 1.0);
  layoutContent();
  update();
}

void ModalOverlay::setMaxHeightFactor(qreal factor) {
  m_maxHeightFactor = std::clamp(factor, 0.1, 1.0);
  layoutContent();
}

void ModalOverlay::setSlidesIn(bool slides) {
  m_slidesIn = slides;
  layoutContent();
}

void ModalOverlay::open() {
  if (QWidget *focused = QApplication::focusWidget(); focused && !isAncestorOf(focused)) m_returnFocus = focused;
  if (m_host) setGeometry(m_host->rect());
  raise();
  show();
  if (m_content) m_content->show();
  layoutContent();
  focusContent();
  // The first frame settles the content's size (polish, fonts); the place it then has is kept.
  QTimer::singleShot(0, this, [this] {
    m_anchorArmed = true;
    layoutContent();
  });
}

QRect ModalOverlay::contentGeometry() const {
  if (!m_content) return {};
  const QSize hint = m_content->sizeHint().expandedTo(m_content->minimumSizeHint());
  const QSize maxSize = m_content->maximumSize();
  if (m_placement == Placement::Center) {
    const QRect avail = rect().adjusted(tokens::kDialogInsetH, tokens::kDialogInsetV, -tokens::kDialogInsetH,
                                        -tokens::kDialogInsetV);
    // Content that cannot be narrower than the usual limit (a fixed-width text) gets its width, up
    // to the host, rather than being cut at the dialog's edge.
    const int preferredMax = std::max(tokens::kDialogMaxWidth, m_content->minimumSizeHint().width());
    const int maxWidth = std::max(0, std::min({avail.width(), maxSize.width(), preferredMax}));
    const int w = std::min(std::max(hint.width(), tokens::kDialogMinWidth), maxWidth);
    int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : hint.height();
    if (h <= 0) h = hint.height();
    h = std::max(0, std::min({h, avail.height(), maxSize.height()}));
    int top = avail.top() + (avail.height() - h) / 2;
    // Grows downwards from where it was, moving up only as far as the host's bottom edge needs.
    if (m_anchorTop >= 0) top = std::max(avail.top(), std::min(m_anchorTop, avail.bottom() + 1 - h));
    return QRect(avail.left() + (avail.width() - w) / 2, top, w, h);
  }
  if (m_placement == Placement::Start) {
    // Full height at the start edge, as wide as the content asks within the host.
    const int w = std::min({width(), maxSize.width(), std::max(hint.width(), m_content->minimumWidth())});
    const int hidden = m_slidesIn ? static_cast<int>(w * (1.0 - m_progress) + 0.5) : 0;
    return QRect(-hidden, 0, w, height());
  }
  if (m_placement == Placement::End) {
    // Full height at the end edge; the content works out its width from the host's.
    const int w = std::min({width(), maxSize.width(), std::max(hint.width(), m_content->minimumWidth())});
    const int hidden = m_slidesIn ? static_cast<int>(w * (1.0 - m_progress) + 0.5) : 0;
    return QRect(width() - w + hidden, 0, w, height());
  }
  const int w = std::min({width(), maxSize.width(), tokens::kSheetMaxWidth});
  int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : hint.height();
  if (h <= 0) h = hint.height();
  h = std::min({h, static_cast<int>(height() * m_maxHeightFactor), maxSize.height()});
  const int y = height() - static_cast<int>(h * m_progress + 0.5);
  return QRect((width() - w) / 2, y, w, h);
}

void ModalOverlay::layoutContent() {
  if (!m_content) return;
  const QRect geometry = contentGeometry();
  m_content->setGeometry(geometry);
  if (m_placement == Placement::Center && m_anchorArmed && isVisible() && m_anchorTop < 0) m_anchorTop = geometry.top();
}

void ModalOverlay::focusContent() {
  if (!m_content) return;
  if (QWidget *target = initialFocusTarget(m_content)) {
    target->setFocus(Qt::PopupFocusReason);
  } else {
    m_content->setFocus(Qt::OtherFocusReason);  // the frame itself: no focus ring around the pop-up
  }
}

bool ModalOverlay::isTopOverlay() const {
  const auto &overlays = openOverlays();
  for (auto it = overlays.crbegin(); it != overlays.crend(); ++it) {
    if (*it && (*it)->isVisible()) return *it == this;
  }
  return false;
}

void ModalOverlay::returnFocus(QWidget *closing, QWidget *previous) {
  if (!previous || !previous->isVisible() || !previous->isEnabled() || !previous->window()->isActiveWindow()) return;
  if (closing && (closing == previous || closing->isAncestorOf(previous))) return;
  // A pop-up that opened meanwhile keeps the focus; one that is going away (or the page below the
  // scrim, where Qt moved it) gives it back.
  for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (w == closing) break;
    const bool popupLayer = qobject_cast<ModalOverlay *>(w) || qobject_cast<AnchoredPopup *>(w);
    if (popupLayer && w->isVisible() && !w->isAncestorOf(previous)) return;
  }
  previous->setFocus(Qt::PopupFocusReason);
}

void ModalOverlay::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  returnFocus(this, m_returnFocus);
}

void ModalOverlay::onFocusChanged(QWidget *old, QWidget *now) {
  // Tab must not walk into the page under the scrim; the title bar outside the host stays usable.
  if (!now || !isVisible() || !m_host || !isTopOverlay()) return;
  if (!m_host->isAncestorOf(now) || isAncestorOf(now)) return;
  // A menu opened from a control of the pop-up lies over it in the same host and takes the keys.
  for (QWidget *up = now; up && up != m_host; up = up->parentWidget()) {
    if (up->objectName() == QLatin1String("app-menu-overlay")) return;
  }
  // Tab past the last control comes round to the first one (a mode switch above the first input
  // too), Shift+Tab past the first to the last.
  if (m_content) keepFocusInside(m_content, old, now);
}

bool ModalOverlay::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_host && event->type() == QEvent::Resize) {
    m_anchorTop = -1;
    setGeometry(m_host->rect());
  } else if (watched == m_content && event->type() == QEvent::LayoutRequest) {
    layoutContent();
  } else if (watched == m_content && event->type() == QEvent::FocusIn) {
    // The frame holds the focus only while it has no control: content that makes its rows after
    // it opened (or remakes them) gets the focus on its first one.
    QTimer::singleShot(0, this, [this] {
      if (!m_content || !m_content->hasFocus() || !isVisible()) return;
      if (QWidget *target = initialFocusTarget(m_content)) target->setFocus(Qt::PopupFocusReason);
    });
  }
  return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QColor scrim = m_scrim;
  scrim.setAlphaF(m_scrim.alphaF() * m_progress);
  painter.fillRect(rect(), scrim);
}

void ModalOverlay::mousePressEvent(QMouseEvent *event) {
  event->accept();
  if (!m_content || !m_content->geometry().contains(event->position().toPoint())) Q_EMIT barrierClicked();
}

void ModalOverlay::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }

void ModalOverlay::wheelEvent(QWheelEvent *event) { event->accept(); }

void ModalOverlay::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  layoutContent();
}

}  // namespace veltro::kit

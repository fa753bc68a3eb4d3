#include "kit/focus_ring.h"

#include "kit/action_row.h"
#include "kit/app_style.h"
#include "kit/keyboard.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace veltro::kit {

namespace {

constexpr int kGap = 2;    // between the control's outline and the ring
constexpr int kInset = 4;  // between the ring and the edge of the surface that holds the control
constexpr qreal kDefaultCorner = 4;

// The application-wide watcher: it sees every focus change and moves one ring per window.
class FocusWatcher : public QObject {
 public:
  bool eventFilter(QObject *watched, QEvent *event) override;
  QPointer<QWidget> target;
  QPointer<FocusRing> ring;
  // Whether the user last used the keyboard (rather than the pointer): focus that Qt moves on its
  // own, when a focused widget goes away, must not light the ring after a click.
  bool keyboardInUse = false;
};

FocusWatcher *s_watcher = nullptr;

// The focus of the active window went away with the widget that held it (a page replaced in place,
// a card rebuilt): once what replaced it is in place, its page's first control takes it.
void onFocusLost(QWidget *, QWidget *now) {
  if (now) return;
  const QPointer<QWidget> window = QApplication::activeWindow();
  if (!window) return;
  QTimer::singleShot(0, window, [window] {
    if (window && window->isActiveWindow() && !QApplication::focusWidget()) focusPageIfFocusLost(window);
  });
}
constexpr char kOwnFocusProperty[] = "_kitShowsOwnFocus";

bool showsOwnFocus(const QWidget *widget) {
  if (widget->property(kOwnFocusProperty).toBool()) return true;
  return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
         qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

bool byKeyboard(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason ||
         reason == Qt::PopupFocusReason;
}

RingOutline uniform(const QRectF &rect, qreal radius) { return {rect, radius, radius, radius, radius}; }

// The corners the stylesheet gives a button of this variant.
qreal buttonCorner(const QWidget *button) {
  const ComponentTheme &k = Theme::current().components();
  const QString variant = button->property(kVariantProperty).toString();
  if (variant == u"icon") return std::min(button->width(), button->height()) / 2.0;
  if (variant == u"filled" || variant == u"tonal" || variant == u"danger") return k.filledRadius;
  if (variant == u"outlined") return k.outlinedRadius;
  if (variant == u"elevated") return tokens::kRadiusElevatedButton;
  if (button->property(kRoleProperty).toString() == u"chip") return k.chipRadius;
  return k.textRadius;
}

// The surfaces that hold a control and whose edges the ring keeps clear of: the window, a dialog,
// the content of an in-window pop-up, an app bar.
bool isSurface(const QWidget *widget) {
  if (widget->isWindow() || qobject_cast<const QDialog *>(widget)) return true;
  const QString role = widget->property(kRoleProperty).toString();
  return role == u"dialog" || role == u"bottom-sheet" || role == u"app-bar";
}

// A scrolled view's viewport cuts the ring only where it hides some of its content: at its top
// after scrolling down, not where the content begins flush with it (the dialog's padding around it
// is the same surface).
const QAbstractScrollArea *scrolledAreaOf(const QWidget *viewport) {
  const auto *area = qobject_cast<const QAbstractScrollArea *>(viewport->parentWidget());
  return area && area->viewport() == viewport ? area : nullptr;
}

// A rectangle with its own radius at each corner, clockwise from the top left.
QPainterPath roundedPath(const QRectF &r, qreal tl, qreal tr, qreal br, qreal bl) {
  const qreal limit = std::min(r.width(), r.height()) / 2;
  tl = std::clamp(tl, 0.0, limit);
  tr = std::clamp(tr, 0.0, limit);
  br = std::clamp(br, 0.0, limit);
  bl = std::clamp(bl, 0.0, limit);
  QPainterPath path;
  path.moveTo(r.left() + tl, r.top());
  path.lineTo(r.right() - tr, r.top());
  if (tr > 0) path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
  path.lineTo(r.right(), r.bottom() - br);
  if (br > 0) path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  path.lineTo(r.left() + bl, r.bottom());
  if (bl > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  path.lineTo(r.left(), r.top() + tl);
  if (tl > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
  path.closeSubpath();
  return path;
}

}  // namespace

void FocusRingStyle::polish(QWidget *widget) {
  QProxyStyle::polish(widget);
  if (qobject_cast<QScrollArea *>(widget)) widget->setFocusPolicy(Qt::NoFocus);
}

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const {
  if (element == PE_FrameFocusRect) return;
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void FocusRing::install() {
  if (s_watcher || !qApp) return;
  s_watcher = new FocusWatcher;
  s_watcher->setParent(qApp);
  qApp->installEventFilter(s_watcher);
  QObject::connect(qApp, &QApplication::focusChanged, s_watcher, &onFocusLost);
}

QWidget *FocusRing::currentTarget() {
  if (!s_watcher || !s_watcher->ring || !s_watcher->ring->isVisible()) return nullptr;
  return s_watcher->ring->m_target;
}

QPainterPath FocusRing::currentPath() {
  if (!currentTarget()) return {};
  return s_watcher->ring->m_path;
}

RingOutline FocusRing::outlineOf(const QWidget *control) {
  if (!control) return {};
  if (const auto *shaped = dynamic_cast<const FocusRingShape *>(control)) return shaped->focusRingOutline();
  const QRectF rect(QPointF(0, 0), QSizeF(control->size()));
  if (qobject_cast<const ActionRow *>(control)) return uniform(rect, tokens::kRadiusInput);
  if (qobject_cast<const QPushButton *>(control) || qobject_cast<const QToolButton *>(control)) {
    return uniform(rect, buttonCorner(control));
  }
  return uniform(rect, kDefaultCorner);
}

bool FocusRing::keyboardInUse() { return s_watcher && s_watcher->keyboardInUse; }

void FocusRing::setShowsOwnFocus(QWidget *control) {
  if (control) control->setProperty(kOwnFocusProperty, true);
}

// Enter on a focused button presses it, as on the desktop. A check box or radio button is
// Space's: Enter goes on to what holds it (a dialog's main action, a form's next step), and an
// auto-default push button already presses itself; the kit's buttons are not auto-default (no
// default frame reserved), so the dialog would otherwise run its main action for them ("登录" for
// a focused "发送验证码").
static bool pressesFocusedButton(QObject *watched, const QKeyEvent *key) {
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  if (key->modifiers() & ~Qt::KeypadModifier) return false;
  QWidget *focus = QApplication::focusWidget();
  if (!focus || watched != focus) return false;
  auto *button = qobject_cast<QAbstractButton *>(focus);
  if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
  if (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button)) return false;
  for (QWidget *w = button->parentWidget(); w; w = w->parentWidget()) {
    if (!qobject_cast<QDialog *>(w)) continue;
    if (button->isCheckable()) return false;
    if (auto *push = qobject_cast<QPushButton *>(button); push && (push->autoDefault() || push->isDefault())) return false;
    break;
  }
  if (!key->isAutoRepeat()) button->animateClick();
  return true;
}

// Escape that climbed to the window untaken (no pop-up, menu or input used it) goes back on a page
// with a back control. A held key goes back once.
static bool goesBack(QObject *watched, const QKeyEvent *key) {
  if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier)) return false;
  if (key->isAutoRepeat()) return false;
  // The key climbs from the focus widget to its window (or goes to the active window).
  QWidget *focus = QApplication::focusWidget();
  QWidget *window = focus ? focus->window() : QApplication::activeWindow();
  if (!window || watched != window) return false;
  return pressBackControlOnEscape(window);
}

// The filter sees every object of the application, the web engine's items too, which are built
// without type information: it never reads `watched` itself (the sanitizer's dynamic type check
// cannot pass on those items), it only compares it with the widgets it knows.
bool FocusWatcher::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    keyboardInUse = true;
    auto *key = static_cast<QKeyEvent *>(event);
    if (pressesFocusedButton(watched, key)) return true;
    if (goesBack(watched, key)) return true;
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !(key->modifiers() & Qt::ControlModifier)) {
      // Tab on the only control of a page moves no focus, so no focus-in lights the ring: show it
      // on whatever holds the focus once Tab has been handled.
      QTimer::singleShot(0, this, [this] {
        QWidget *focus = QApplication::focusWidget();
        if (!keyboardInUse || !focus || showsOwnFocus(focus) || (ring && ring->target() == focus)) return;
        if (ring && ring->window() != focus->window()) {
          ring->deleteLater();
          ring = nullptr;
        }
        if (!ring) ring = new FocusRing(focus->window());
        ring->follow(focus);
      });
    }
  } else if (event->type() == QEvent::MouseButtonPress) {
    keyboardInUse = false;
    if (ring) ring->follow(nullptr);
  } else if (QWidget *widget = QApplication::focusWidget(); event->type() == QEvent::FocusIn && widget && watched == widget) {
    // (The focus widget is set before its focus-in is sent.)
    const auto reason = static_cast<QFocusEvent *>(event)->reason();
    const bool wanted = keyboardInUse && byKeyboard(reason) && !showsOwnFocus(widget) && widget->window();
    if (ring && ring->window() != widget->window()) {
      ring->deleteLater();
      ring = nullptr;
    }
    if (wanted) {
      if (!ring) ring = new FocusRing(widget->window());
      ring->follow(widget);
    } else if (ring) {
      ring->follow(nullptr);
    }
  } else if (event->type() == QEvent::FocusOut && ring && watched == ring->target()) {
    ring->follow(nullptr);
  }
  return false;
}

FocusRing::FocusRing(QWidget *window) : QWidget(window) {
  setObjectName(QStringLiteral("focus-ring"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void FocusRing::release() {
  for (const QPointer<QWidget> &w : std::as_const(m_watched)) {
    if (w) w->removeEventFilter(this);
  }
  m_watched.clear();
}

void FocusRing::follow(QWidget *target) {
  release();
  m_target = target;
  if (!target) {
    hide();
    return;
  }
  // The ring follows the control when it or any ancestor moves, resizes, hides or scrolls away.
  for (QWidget *w = target; w && w != window(); w = w->parentWidget()) {
    w->installEventFilter(this);
    m_watched.append(w);
  }
  place();
}

void FocusRing::place() {
  if (!m_target || !m_target->isVisible()) {
    m_path = QPainterPath();
    hide();
    return;
  }
  // The line the stroke runs along: the outline grown by the gap and half the stroke.
  const qreal half = tokens::kFocusRingWidth / 2.0;
  const qreal grow = kGap + half;
  const RingOutline outline = outlineOf(m_target);
  const QPointF origin = m_target->mapTo(window(), QPoint(0, 0));
  QRectF line = outline.rect.translated(origin).adjusted(-grow, -grow, grow, grow);
  const auto corner = [grow](qreal radius) { return radius > 0 ? radius + grow : 0.0; };
  qreal tl = corner(outline.topLeft), tr = corner(outline.topRight);
  qreal br = corner(outline.bottomRight), bl = corner(outline.bottomLeft);
  // Kept inside every surface around the control, a few pixels off its edges: where the control
  // sits close to an edge the ring runs nearer to it on that side instead.
  const auto rectOf = [this](const QWidget *w) { return QRectF(QPointF(w->mapTo(window(), QPoint(0, 0))), QSizeF(w->size())); };
  // What holds the control, up to the ring's window and no further (a dialog's parent lies outside
  // it); a window that holds the focus itself is ringed inside its own edges.
  QList<const QWidget *> holders;
  for (const QWidget *w = m_target; w && w != window();) {
    w = w->parentWidget();
    if (w) holders.append(w);
  }
  if (holders.isEmpty()) holders.append(window());
  for (const QWidget *w : std::as_const(holders)) {
    const QAbstractScrollArea *area = scrolledAreaOf(w);
    if (isSurface(w) || area) {
      const QRectF surface = rectOf(w);
      const QRectF room = surface.adjusted(kInset + half, kInset + half, -kInset - half, -kInset - half);
      // A side of a scrolled view with nothing of its content hidden beyond it does not count.
      bool left = true, top = true, right = true, bottom = true;
      if (const auto *scroll = qobject_cast<const QScrollArea *>(area); scroll && scroll->widget()) {
        const QRectF content = rectOf(scroll->widget());
        left = content.left() < surface.left() - 0.5;
        top = content.top() < surface.top() - 0.5;
        right = content.right() > surface.right() + 0.5;
        bottom = content.bottom() > surface.bottom() + 0.5;
      }
      if (left) line.setLeft(std::max(line.left(), room.left()));
      if (top) line.setTop(std::max(line.top(), room.top()));
      if (right) line.setRight(std::min(line.right(), room.right()));
      if (bottom) line.setBottom(std::min(line.bottom(), room.bottom()));
    }
  }
  if (line.width() < 1 || line.height() < 1) {
    m_path = QPainterPath();
    hide();
    return;
  }
  m_path = roundedPath(line, tl, tr, br, bl);
  const QRect area = line.adjusted(-half - 1, -half - 1, half + 1, half + 1).toAlignedRect();
  setGeometry(area);
  raise();
  show();
  update();
}

bool FocusRing::eventFilter(QObject *, QEvent *event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
      place();
      break;
    default:
      break;
  }
  return false;
}

void FocusRing::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Theme::current().colors().primary, tokens::kFocusRingWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(m_path.translated(-QPointF(pos())));
}

}  // namespace veltro::kit

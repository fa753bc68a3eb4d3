#include "widgets/kit/focus_ring.h"

#include "widgets/kit/keyboard.h"
#include "widgets/kit/theme.h"
#include "widgets/kit/tokens.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QDialog>
#include <QKeyEvent>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>

namespace veltro::kit {

namespace {

constexpr int kGap = 2;  // between the control and the ring
constexpr int kRadius = 8;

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
}

QWidget *FocusRing::currentTarget() {
  if (!s_watcher || !s_watcher->ring || !s_watcher->ring->isVisible()) return nullptr;
  return s_watcher->ring->m_target;
}

bool FocusRing::keyboardInUse() { return s_watcher && s_watcher->keyboardInUse; }

void FocusRing::setShowsOwnFocus(QWidget *control) {
  if (control) control->setProperty(kOwnFocusProperty, true);
}

// Enter on a focused button presses it, as on the desktop. In a dialog a focused check box leaves
// Enter to the dialog's main action, and an auto-default push button already presses itself; the
// kit's buttons are not auto-default (no default frame reserved), so the dialog would otherwise run
// its main action for them ("登录" for a focused "发送验证码").
static bool pressesFocusedButton(QObject *watched, const QKeyEvent *key) {
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  if (key->modifiers() & ~Qt::KeypadModifier) return false;
  auto *button = qobject_cast<QAbstractButton *>(watched);
  if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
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
  if (!watched->isWidgetType() || !static_cast<QWidget *>(watched)->isWindow()) return false;
  if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier)) return false;
  if (key->isAutoRepeat()) return false;
  return pressBackControlOnEscape(static_cast<QWidget *>(watched));
}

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
  } else if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
    auto *widget = static_cast<QWidget *>(watched);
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
    hide();
    return;
  }
  const QRect area(m_target->mapTo(window(), QPoint(0, 0)), m_target->size());
  const int grow = kGap + tokens::kFocusRingWidth;
  setGeometry(area.adjusted(-grow, -grow, grow, grow));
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
  const qreal half = tokens::kFocusRingWidth / 2.0;
  painter.setPen(QPen(Theme::current().colors().primary, tokens::kFocusRingWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kRadius, kRadius);
}

}  // namespace veltro::kit

/*
 * Keeps a row or column of buttons in step with a destination model and scrolls it inside a
 * viewport. Model signals insert, remove, update or rebuild the buttons, and a click sets the
 * model's current destination before activated is emitted. An event filter on the buttons handles
 * the keys and moves the single Tab stop with the focus, while the same filter on the viewport
 * lays out the strip again when its room or its needs change. The scroll position lives in
 * m_offset, which layoutStrip clamps and turns into the strip's geometry.
 */
#include "kit/destination_bar.h"

#include "kit/app_style.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <optional>

namespace veltro::kit {

namespace {

constexpr int kWheelStep = 48;  // px per notch of the wheel

QString barRole(DestinationStyle style) {
  switch (style) {
    case DestinationStyle::Tab:
      return QStringLiteral("tab-bar");
    case DestinationStyle::Rail:
      return QStringLiteral("navigation-rail");
    case DestinationStyle::Bottom:
      return QStringLiteral("bottom-bar");
  }
  return {};
}

// The arrows at the ends of an overflowing tab bar: for the pointer only, the keyboard moves
// through the tabs themselves.
QToolButton *makeScrollButton(QWidget *parent, const QString &objectName, const QString &label, bool back) {
  auto *button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setAccessibleName(label);
  button->setToolTip(label);
  button->setProperty(kVariantProperty, QStringLiteral("icon"));
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedWidth(tokens::kTabScrollButtonWidth);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  // One chevron serves both arrows: for the back arrow the painter is mirrored around the centre
  // of the icon's rectangle, so the drawing stays in place and points the other way.
  const auto paint = [back](QPainter &painter, const QRectF &rect, const QColor &color) {
    painter.save();
    if (back) {
      painter.translate(rect.center());
      painter.scale(-1, 1);
      painter.translate(-rect.center());
    }
    paintLineIcon(painter, rect, Icon::ChevronRight, color);
    painter.restore();
  };
  button->setIcon(paintedIcon(paint, Theme::current().colors().onSurfaceVariant, tokens::kSmallIconSize));
  button->setIconSize(QSize(tokens::kSmallIconSize, tokens::kSmallIconSize));
  // Hidden until layoutStrip finds that the strip overflows.
  button->hide();
  return button;
}

}  // namespace

DestinationBar::DestinationBar(DestinationStyle style, DestinationModel *model, const QString &key, const QString &barName,
                               const QString &itemName, QWidget *parent)
    : QFrame(parent), m_style(style), m_model(model), m_itemPrefix(key + QLatin1Char('-') + itemName + QLatin1Char('-')) {
  setObjectName(key + QLatin1Char('-') + barName);
  setProperty(kRoleProperty, barRole(style));
  setAccessibleName(style == DestinationStyle::Tab ? QStringLiteral("标签") : QStringLiteral("导航"));
  setFocusPolicy(Qt::NoFocus);
  if (style == DestinationStyle::Rail) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  } else {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  const auto direction = horizontal() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  auto *outer = new QBoxLayout(direction, this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  if (style == DestinationStyle::Tab) {
    m_back = makeScrollButton(this, objectName() + QStringLiteral("-scroll-back"), QStringLiteral("向前滚动标签"), true);
    outer->addWidget(m_back);
  }
  m_viewport = new QWidget(this);
  m_viewport->setObjectName(objectName() + QStringLiteral("-viewport"));
  outer->addWidget(m_viewport, 1);
  if (style == DestinationStyle::Tab) {
    m_forward = makeScrollButton(this, objectName() + QStringLiteral("-scroll-forward"), QStringLiteral("向后滚动标签"), false);
    outer->addWidget(m_forward);
    // An arrow moves three quarters of the visible width, so some tabs stay in view for
    // orientation: 300 px in a viewport of 400. Going past an end is fine, as layoutStrip clamps
    // the offset.
    connect(m_back, &QToolButton::clicked, this, [this] { scrollTo(m_offset - m_viewport->width() * 3 / 4); });
    connect(m_forward, &QToolButton::clicked, this, [this] { scrollTo(m_offset + m_viewport->width() * 3 / 4); });
  }

  m_strip = new QWidget(m_viewport);
  m_strip->setObjectName(objectName() + QStringLiteral("-strip"));
  m_stripLayout = new QBoxLayout(direction, m_strip);
  m_stripLayout->setContentsMargins(0, 0, 0, 0);
  m_stripLayout->setSpacing(0);
  if (style == DestinationStyle::Rail) {
    m_stripLayout->setContentsMargins(0, tokens::kSpace8, 0, tokens::kSpace8);
    m_stripLayout->setSpacing(tokens::kSpace4);
  }
  // Tabs and rail items keep their natural size from the start of the strip; bottom bar items share
  // its width.
  if (style != DestinationStyle::Bottom) m_stripLayout->addStretch(1);
  // The viewport has no layout of its own, so its resizes and the layout requests that come up
  // from the strip are caught in eventFilter and passed to layoutStrip.
  m_viewport->installEventFilter(this);

  if (model) {
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) { insertButtons(first, last); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) { removeButtons(first, last); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) { updateButtons(from.row(), to.row()); });
    // After a reset, a layout change or a move the old rows no longer tell which button belongs
    // where, so the buttons are made anew.
    connect(model, &QAbstractItemModel::modelReset, this, &DestinationBar::rebuild);
    connect(model, &QAbstractItemModel::layoutChanged, this, &DestinationBar::rebuild);
    connect(model, &QAbstractItemModel::rowsMoved, this, &DestinationBar::rebuild);
    connect(model, &DestinationModel::currentChanged, this, &DestinationBar::refreshSelection);
  }
  rebuild();
}

// Null when no button has this id; with duplicate ids the first button wins.
DestinationButton *DestinationBar::button(const QString &id) const {
  for (DestinationButton *b : m_buttons) {
    if (b->id() == id) return b;
  }
  return nullptr;
}

QString DestinationBar::focusedId() const {
  for (DestinationButton *b : m_buttons) {
    if (b->hasFocus()) return b->id();
  }
  return {};
}

void DestinationBar::focusDestination(const QString &id, Qt::FocusReason reason) {
  if (DestinationButton *b = button(id)) b->setFocus(reason);
}

DestinationButton *DestinationBar::makeButton(int row) {
  auto *b = new DestinationButton(m_style, m_strip);
  b->setDestination(m_model->entry(row));
  b->setObjectName(m_itemPrefix + b->id());
  b->installEventFilter(this);
  // The handler asks the button for its id at the time of the click and does not capture the row,
  // which would go stale once rows are inserted or removed before it.
  connect(b, &QAbstractButton::clicked, this, [this, b] {
    // Copied first, because changing the current destination may lead to this button's removal,
    // and the signal still needs the id. The model is set before the signal so that receivers find
    // it up to date.
    const QString id = b->id();
    if (m_model) m_model->setCurrentId(id);
    Q_EMIT activated(id);
  });
  return b;
}

void DestinationBar::insertButtons(int first, int last) {
  if (!m_model) return;
  // Ascending order keeps each index valid: when a row is inserted, the rows before it are already
  // in place.
  for (int row = first; row <= last; ++row) {
    DestinationButton *b = makeButton(row);
    m_buttons.insert(row, b);
    // The strip's trailing stretch stays behind the buttons, so a model row is also the position
    // in the layout.
    m_stripLayout->insertWidget(row, b);
  }
  refreshSelection();
  updateGeometry();
}

void DestinationBar::removeButtons(int first, int last) {
  // Goes backwards so that taking one button does not shift those still to be taken: for rows 1 to
  // 3 it takes 3, 2, then 1.
  for (int row = last; row >= first && row < m_buttons.size(); --row) {
    DestinationButton *b = m_buttons.takeAt(row);
    m_stripLayout->removeWidget(b);
    // Leaving the layout does not hide a widget, and the button lives on until the event loop
    // deletes it, so without this it would stay on screen.
    b->hide();
    // Later: the removal may come from the button's own click (a page that changes its destinations).
    b->deleteLater();
  }
  refreshSelection();
  updateGeometry();
}

void DestinationBar::updateButtons(int first, int last) {
  if (!m_model) return;
  for (int row = std::max(0, first); row <= last && row < m_buttons.size(); ++row) {
    m_buttons.at(row)->setDestination(m_model->entry(row));
  }
}

void DestinationBar::rebuild() {
  if (!m_buttons.isEmpty()) removeButtons(0, static_cast<int>(m_buttons.size()) - 1);
  if (m_model && m_model->rowCount() > 0) insertButtons(0, m_model->rowCount() - 1);
}

// Falls back to the first button when the current id matches none, so that Tab can still enter the
// bar. Null only when there are no buttons.
DestinationButton *DestinationBar::selectedButton() const {
  DestinationButton *selected = m_model ? button(m_model->currentId()) : nullptr;
  return selected ? selected : m_buttons.value(0);
}

void DestinationBar::refreshSelection() {
  const QString current = m_model ? m_model->currentId() : QString();
  for (DestinationButton *b : std::as_const(m_buttons)) b->setSelected(b->id() == current);
  QWidget *focus = QApplication::focusWidget();
  // While the focus is inside the bar, the Tab stop stays with the focused button; moving it to
  // the selected one would break the step out of the strip.
  if (!focus || !isAncestorOf(focus)) setStop(selectedButton());
  if (DestinationButton *selected = button(current)) ensureVisible(selected);
}

// Only the stop takes part in the Tab order. The others keep click focus, so the mouse and
// setFocus still reach them.
void DestinationBar::setStop(DestinationButton *stop) {
  m_stop = stop;
  for (DestinationButton *b : std::as_const(m_buttons)) b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

// Returns true when the key is used up here, false when the button should get it. Arrows held with
// a modifier or running across the strip are swallowed without moving the focus; other keys with a
// modifier pass on. The keypad modifier is ignored, so keypad arrows work like the others.
bool DestinationBar::handleKey(DestinationButton *button, QKeyEvent *event) {
  const int key = event->key();
  const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
  // A button moves the focus out of the strip on any arrow it does not take: every arrow stays here.
  if (event->modifiers() & ~Qt::KeypadModifier) return arrow;
  const auto count = static_cast<int>(m_buttons.size());
  const int index = static_cast<int>(m_buttons.indexOf(button));
  if (count == 0 || index < 0) return false;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  std::optional<int> next;
  switch (key) {
    case Qt::Key_Left:
      // In a right-to-left layout the first button is at the right, so Left leads to the next one.
      if (horizontal()) next = index + (rtl ? 1 : -1);
      break;
    case Qt::Key_Right:
      if (horizontal()) next = index + (rtl ? -1 : 1);
      break;
    case Qt::Key_Up:
      if (!horizontal()) next = index - 1;
      break;
    case Qt::Key_Down:
      if (!horizontal()) next = index + 1;
      break;
    case Qt::Key_Home:
      next = 0;
      break;
    case Qt::Key_End:
      next = count - 1;
      break;
    default:
      break;
  }
  if (!next) return arrow;
  // Adding the count before the modulo keeps a step before the first button positive. With five
  // buttons, going back from index 0 gives (-1 + 5) % 5 = 4, and going on from 4 gives (5 + 5) % 5
  // = 0.
  m_buttons.at((*next + count) % count)->setFocus(Qt::TabFocusReason);
  return true;
}

bool DestinationBar::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_viewport) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
      // The strip's wishes changed, and the bar's own size hint is derived from them, so the
      // parent layout has to ask again.
      if (event->type() == QEvent::LayoutRequest) updateGeometry();
      layoutStrip();
    }
    return QFrame::eventFilter(watched, event);
  }
  auto *b = qobject_cast<DestinationButton *>(watched);
  // A removed button keeps this filter until it is deleted; its late events must not move the
  // focus or the Tab stop.
  if (!b || !m_buttons.contains(b)) return QFrame::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress:
      if (handleKey(b, static_cast<QKeyEvent *>(event))) return true;
      break;
    case QEvent::FocusIn:
      setStop(b);
      ensureVisible(b);
      break;
    case QEvent::FocusOut: {
      // Leaving the strip: the next Tab into it lands on the selected destination again.
      QWidget *now = QApplication::focusWidget();
      // No focus widget at all, as when the window loses activation, counts as leaving too.
      if (!now || !isAncestorOf(now)) setStop(selectedButton());
      break;
    }
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

void DestinationBar::layoutStrip() {
  // Placing the strip or showing the arrows can send events that lead back here; such nested calls
  // return at once, and the flag is reset when the outer call ends.
  if (m_laying) return;
  const QScopedValueRollback<bool> laying(m_laying, true);
  const QSize view = m_viewport->size();
  const QSize least = m_strip->minimumSizeHint();
  const int viewLength = horizontal() ? view.width() : view.height();
  const int needed = horizontal() ? least.width() : least.height();
  const int length = std::max(viewLength, needed);
  const bool overflows = needed > viewLength;
  // Keeps the strip's end from leaving the viewport's end. With 300 px of view and 500 needed, an
  // offset of 350 becomes 200: the strip starts at -200, the forward arrow is disabled and the
  // back arrow enabled. When everything fits, the offset returns to 0.
  m_offset = std::clamp(m_offset, 0, std::max(0, length - viewLength));
  m_strip->setGeometry(horizontal() ? QRect(-m_offset, 0, length, view.height()) : QRect(0, -m_offset, view.width(), length));
  if (m_back && m_forward) {
    m_back->setVisible(overflows);
    m_forward->setVisible(overflows);
    m_back->setEnabled(m_offset > 0);
    m_forward->setEnabled(m_offset < length - viewLength);
  }
}

void DestinationBar::scrollTo(int offset) {
  m_offset = offset;
  layoutStrip();
}

void DestinationBar::ensureVisible(const QWidget *button) {
  // A button just inserted has no place yet; activating the layout first gives it the geometry
  // read below.
  m_stripLayout->activate();
  const QRect at = button->geometry();
  const int start = horizontal() ? at.left() : at.top();
  const int end = start + (horizontal() ? at.width() : at.height());
  const int viewLength = horizontal() ? m_viewport->width() : m_viewport->height();
  if (viewLength <= 0) return;
  if (start < m_offset) {
    scrollTo(start);
  } else if (end > m_offset + viewLength) {
    // Scrolls by the least that shows the button's end: with a view of 300 at offset 0, a button
    // from 280 to 360 moves the offset to 60.
    scrollTo(end - viewLength);
  }
}

void DestinationBar::wheelEvent(QWheelEvent *event) {
  const QPoint pixels = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  int delta = 0;
  if (!pixels.isNull()) {
    // Pixel deltas from a touchpad are used as they are. A horizontal bar prefers the sideways
    // movement but also follows a plain vertical wheel.
    delta = horizontal() && pixels.x() != 0 ? pixels.x() : pixels.y();
  } else {
    // One notch reports an angle of 120, which gives 48 px; half a notch of 60 gives 24.
    delta = (horizontal() && angle.x() != 0 ? angle.x() : angle.y()) * kWheelStep / 120;
  }
  const int before = m_offset;
  scrollTo(m_offset - delta);
  // At an end the clamped offset does not change, and the ignored event can go on to scroll a
  // surrounding area.
  if (m_offset != before) {
    event->accept();
  } else {
    event->ignore();
  }
}

QSize DestinationBar::sizeHint() const {
  const QSize strip = m_strip->sizeHint();
  switch (m_style) {
    case DestinationStyle::Tab:
      return {strip.width(), tokens::kTabBarHeight};
    case DestinationStyle::Rail:
      return {tokens::kNavigationRailWidth, strip.height()};
    case DestinationStyle::Bottom:
      return {strip.width(), tokens::kNavigationBarHeight};
  }
  return strip;
}

QSize DestinationBar::minimumSizeHint() const {
  switch (m_style) {
    case DestinationStyle::Tab:
      // Room for both arrows and a bit of the strip, far less than the tabs may need, so that a
      // narrow window makes the bar scroll and does not have to widen.
      return {2 * tokens::kTabScrollButtonWidth + tokens::kSpace32, tokens::kTabBarHeight};
    case DestinationStyle::Rail:
      return {tokens::kNavigationRailWidth, tokens::kNavigationRailItemHeight};
    case DestinationStyle::Bottom:
      return {tokens::kBottomBarItemMinWidth, tokens::kNavigationBarHeight};
  }
  return {};
}

}  // namespace veltro::kit

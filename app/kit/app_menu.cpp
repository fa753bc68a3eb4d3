/*
 * Shows a popup menu inside the window rather than as a window of its own, and turns the user's
 * answer into signals. A click or key press on the button starts the showMenu() coroutine, which
 * asks the item builder for entries, has placeAppMenu() choose side and size, and puts the menu on
 * an overlay covering the host. Input on the entries ends in chosen or dismissed; these, a click
 * beside the menu, a resize of the host and the loss of the overlay all complete one shared
 * result. The coroutine waits for it, resets the button and then emits selected or canceled.
 */
#include "kit/app_menu.h"

#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "kit/app_style.h"
#include "kit/modal_overlay.h"
#include "kit/navigator.h"
#include "kit/one_shot.h"
#include "kit/tokens.h"
#include "kit/kit_log.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::kit {

namespace {

constexpr int kSlot = 20;
constexpr int kGap = 12;
constexpr int kCheckedMarginH = 8;
constexpr int kCheckedMarginV = 2;
constexpr int kCheckedPadding = 12;
constexpr int kCheckedRadius = 12;
constexpr int kPlainPaddingH = 12;
constexpr int kOpenDurationMs = 180;

QColor alpha(const QColor &color, double opacity) { return kit::withAlpha(color, static_cast<int>(std::lround(opacity * 255))); }

// A plain entry: its label on the menu background, highlighted under the pointer.
class PlainMenuEntry : public QWidget {
 public:
  PlainMenuEntry(const AppPopupMenuEntry &entry, const AppMenuTheme &theme, QWidget *parent)
      : QWidget(parent), m_theme(theme) {
    setObjectName(entry.objectName);
    setAccessibleName(entry.text);
    setEnabled(entry.enabled);
    setFixedHeight(entry.height);
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPlainPaddingH, 0, kPlainPaddingH, 0);
    m_label = new AppMenuLabel(entry.icon, entry.text, this);
    m_label->setFont(theme.labelFont);
    m_label->setColor(entry.enabled ? theme.labelColor : theme.disabledLabelColor);
    row->addWidget(m_label, 1);
  }
  void setHighlighted(bool on) {
    m_highlighted = on;
    update();
  }
  [[nodiscard]] QSize sizeHint() const override {
    return QSize(m_label->sizeHint().width() + 2 * kPlainPaddingH, height());
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    if (!m_highlighted || !isEnabled()) return;
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.hoverColor);
  }

 private:
  AppMenuLabel *m_label = nullptr;
  AppMenuTheme m_theme;
  bool m_highlighted = false;
};

class MenuDivider : public QWidget {
 public:
  MenuDivider(int height, const QColor &color, QWidget *parent) : QWidget(parent), m_color(color) {
    setFixedHeight(height);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    // The height is mostly spacing: the line is one pixel at half of it, for a height of 17 at y
    // 8.
    painter.fillRect(QRect(0, height() / 2, width(), 1), m_color);
  }

 private:
  QColor m_color;
};

// The transparent layer the menu is drawn in: a click beside the menu dismisses it.
class MenuOverlay : public QWidget {
 public:
  explicit MenuOverlay(QWidget *host) : QWidget(host), m_host(host) {
    setObjectName(QStringLiteral("app-menu-overlay"));
    // Events left unaccepted here or in the menu stop at the overlay and do not reach the page
    // under it.
    setAttribute(Qt::WA_NoMousePropagation);
    setGeometry(host->rect());
    // Watches the host for a resize. The overlay's geometry is set once and not updated, so a
    // resize ends the menu through onBarrier.
    host->installEventFilter(this);
  }
  std::function<void()> onBarrier;

 protected:
  void mousePressEvent(QMouseEvent *event) override {
    event->accept();
    if (onBarrier) onBarrier();
  }
  void wheelEvent(QWheelEvent *event) override { event->accept(); }
  bool eventFilter(QObject *watched, QEvent *event) override {
    // The window changed size under the menu: it no longer belongs where it is.
    if (watched == m_host && event->type() == QEvent::Resize && onBarrier) onBarrier();
    return QWidget::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> m_host;
};

void setHighlightOf(QWidget *widget, bool on) {
  // PlainMenuEntry has no Q_OBJECT, so it needs dynamic_cast where the checked entry can use
  // qobject_cast. A divider matches neither and is left as it is; so is a null pointer.
  if (auto *checked = qobject_cast<AppCheckedPopupMenuItem *>(widget)) {
    checked->setHighlighted(on);
  } else if (auto *plain = dynamic_cast<PlainMenuEntry *>(widget)) {
    plain->setHighlighted(on);
  }
}

}  // namespace

// ---- Theme ----

AppMenuTheme appMenuTheme(const kit::Theme &theme) {
  const kit::ColorScheme &c = theme.colors();
  AppMenuTheme menu;
  menu.hoverColor = alpha(c.onSurface, 0.08);
  menu.highlightColor = alpha(c.primary, 0.12);
  menu.splashColor = alpha(c.primary, 0.16);
  menu.background = c.surfaceContainerLow.isValid() ? c.surfaceContainerLow : c.surface;
  menu.shadowColor = alpha(c.shadow.isValid() ? c.shadow : QColor(Qt::black), 0.16);
  menu.labelFont = theme.font(kit::TextRole::LabelLarge);
  // pixelSize() is -1 for a font sized in points, so such a font gets 14 pixels here.
  if (menu.labelFont.pixelSize() <= 0) menu.labelFont.setPixelSize(14);
  menu.labelColor = c.onSurface;
  menu.disabledLabelColor = alpha(c.onSurface, 0.38);
  return menu;
}

// ---- Entries ----

AppPopupMenuEntry AppPopupMenuEntry::item(QVariant value, QString text, std::optional<Icon> icon, QString objectName) {
  AppPopupMenuEntry entry;
  entry.kind = Kind::Item;
  entry.value = std::move(value);
  entry.text = std::move(text);
  entry.icon = icon;
  entry.objectName = std::move(objectName);
  return entry;
}

AppPopupMenuEntry AppPopupMenuEntry::checkedItem(QVariant value, bool checked, QString text,
                                                 std::optional<Icon> icon, QString objectName, int height) {
  AppPopupMenuEntry entry;
  entry.kind = Kind::Checked;
  entry.value = std::move(value);
  entry.checked = checked;
  entry.text = std::move(text);
  entry.icon = icon;
  entry.objectName = std::move(objectName);
  entry.height = height;
  entry.enabled = true;
  return entry;
}

AppPopupMenuEntry AppPopupMenuEntry::divider(int height) {
  AppPopupMenuEntry entry;
  entry.kind = Kind::Divider;
  entry.height = height;
  entry.enabled = false;
  return entry;
}

double estimateMenuHeight(const QList<AppPopupMenuEntry> &entries) {
  // A fixed 16 for the menu plus the rows: three entries of 48 give 160. The placement and
  // contentHeight() both use this sum, so the side is chosen for the same height the menu asks
  // for.
  double height = 16;
  for (const AppPopupMenuEntry &entry : entries) height += entry.height;
  return height;
}

AppMenuPlacement placeAppMenu(const QRectF &button, const QSizeF &overlay, double topPadding, double bottomInset,
                              double estimatedHeight, const AppMenuConstraints &constraints) {
  // Works in the overlay's coordinates, keeping 6 from the button and 8 from the usable edge. In
  // an overlay 600 high without insets, a button from 500 to 540 leaves 600 - 8 - 540 - 6 = 46
  // below and 500 - 8 - 6 = 486 above. A menu of 160 does not fit below and there is more room
  // above, so it opens upwards with its top at 500 - 160 - 6 = 334.
  AppMenuPlacement p;
  p.spaceBelow = std::max(0.0, overlay.height() - bottomInset - 8 - button.bottom() - 6);
  p.spaceAbove = std::max(0.0, button.top() - (topPadding + 8) - 6);
  // Below wins when the menu fits there, and also when it fits on neither side but below is at
  // least as roomy; the menu then scrolls.
  p.below = estimatedHeight <= p.spaceBelow || p.spaceBelow >= p.spaceAbove;
  p.availableHeight = p.below ? p.spaceBelow : p.spaceAbove;
  p.menuHeight = std::min(estimatedHeight, p.availableHeight);
  p.anchorTop = p.below ? button.bottom() + 6 : button.top() - p.menuHeight - 6;
  p.left = button.left();
  p.right = button.right();
  p.maxWidth = std::min(constraints.maxWidth, overlay.width() - 16);
  // The minimum gives way to the maximum, so it never exceeds it; the std::clamp() on the width in
  // showMenu() needs that order.
  p.minWidth = std::min(constraints.minWidth, p.maxWidth);
  p.minHeight = 0;
  p.maxHeight = std::max(1.0, std::min(constraints.maxHeight, p.below ? p.availableHeight : p.menuHeight));
  return p;
}

// ---- AppMenuLabel ----

AppMenuLabel::AppMenuLabel(std::optional<Icon> icon, const QString &text, QWidget *parent)
    : QWidget(parent), m_iconKind(icon) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kGap);
  if (icon) {
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kSlot, kSlot);
    row->addWidget(m_icon);
  }
  m_text = new QLabel(text, this);
  m_text->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_text->setMinimumWidth(0);
  // Ignored lets the layout make the text narrower than its own size hint, so a long label cannot
  // force the row wider.
  m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(m_text, 1);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Also draws the icon for the first time, so it has to follow the creation of both labels.
  setColor(kit::Theme::current().colors().onSurface);
}

QString AppMenuLabel::text() const { return m_text->text(); }

void AppMenuLabel::setColor(const QColor &color) {
  QPalette palette = m_text->palette();
  palette.setColor(QPalette::WindowText, color);
  m_text->setPalette(palette);
  if (m_icon && m_iconKind) m_icon->setPixmap(lineIcon(*m_iconKind, color, kSlot).pixmap(kSlot, kSlot));
}

// ---- AppCheckedPopupMenuItem ----

AppCheckedPopupMenuItem::AppCheckedPopupMenuItem(const AppPopupMenuEntry &entry, const AppMenuTheme &theme,
                                                 QWidget *parent)
    : QWidget(parent), m_entry(entry), m_theme(theme) {
  setObjectName(entry.objectName);
  setAccessibleName(entry.text);
  setAccessibleDescription(entry.checked ? QStringLiteral("已选中") : QString());
  setFixedHeight(entry.height);
  setAttribute(Qt::WA_Hover);
  // sizeHint() measures and paintEvent() draws with this font, so the width asked for matches the
  // text drawn.
  setFont(theme.labelFont);
}

void AppCheckedPopupMenuItem::setHighlighted(bool highlighted) {
  m_highlighted = highlighted;
  update();
}

QSize AppCheckedPopupMenuItem::sizeHint() const {
  // Mirrors the layout in paintEvent(): text 60 wide needs 16 + 24 + 20 + 12 + 60 = 132, and an
  // entry with an icon 32 more for the check mark at its right end. A change to one method needs
  // the same change in the other.
  const int text = QFontMetrics(font()).horizontalAdvance(m_entry.text);
  int width = 2 * kCheckedMarginH + 2 * kCheckedPadding + kSlot + kGap + text;
  if (m_entry.icon) width += kGap + kSlot;
  return QSize(width, m_entry.height);
}

void AppCheckedPopupMenuItem::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  const QRectF box = QRectF(rect()).adjusted(kCheckedMarginH, kCheckedMarginV, -kCheckedMarginH, -kCheckedMarginV);
  QPainterPath path;
  path.addRoundedRect(box, kCheckedRadius, kCheckedRadius);
  if (m_entry.checked) painter.fillPath(path, c.tertiaryContainer);
  if (m_highlighted) painter.fillPath(path, m_theme.hoverColor);
  const QColor onChecked = c.onTertiaryContainer;
  const QColor labelColor = m_entry.checked ? onChecked : m_theme.labelColor;
  const QRectF content = box.adjusted(kCheckedPadding, 0, -kCheckedPadding, 0);
  const QRectF leading(content.left(), content.center().y() - kSlot / 2.0, kSlot, kSlot);
  // The leading slot holds the entry's own icon, else the check mark. With neither it stays empty,
  // and the label still starts after it, so labels line up down the menu.
  if (m_entry.icon) {
    paintLineIcon(painter, leading, *m_entry.icon, m_entry.checked ? onChecked : m_theme.labelColor);
  } else if (m_entry.checked) {
    paintLineIcon(painter, leading, Icon::Check, onChecked);
  }
  QRectF label = content.adjusted(kSlot + kGap, 0, 0, 0);
  if (m_entry.icon) {
    // An entry with an icon shows its check mark at the right. Its room is taken off the label
    // even when unchecked, so a text is cut at the same place in both states.
    const QRectF trailing(content.right() - kSlot, content.center().y() - kSlot / 2.0, kSlot, kSlot);
    if (m_entry.checked) paintLineIcon(painter, trailing, Icon::Check, onChecked);
    label.setRight(trailing.left() - kGap);
  }
  painter.setPen(labelColor);
  painter.setFont(font());
  painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   QFontMetrics(font()).elidedText(m_entry.text, Qt::ElideRight, static_cast<int>(label.width())));
}

// ---- AppPopupMenu ----

AppPopupMenu::AppPopupMenu(const QList<AppPopupMenuEntry> &entries, const AppMenuTheme &theme, QWidget *parent)
    : QFrame(parent), m_entries(entries), m_theme(theme) {
  setObjectName(QStringLiteral("app-popup-menu"));
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("菜单"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, theme.verticalPadding, 0, theme.verticalPadding);
  outer->setSpacing(0);
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("app-popup-menu-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  // The menu itself handles the keys, so the scroll area must not take the focus from it.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->viewport()->setAutoFillBackground(false);
  auto *list = new QWidget(scroll);
  list->setAutoFillBackground(false);
  auto *column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const QColor dividerColor = kit::Theme::current().colors().outlineVariant;
  for (const AppPopupMenuEntry &entry : entries) {
    QWidget *widget = nullptr;
    switch (entry.kind) {
      case AppPopupMenuEntry::Kind::Item:
        widget = new PlainMenuEntry(entry, theme, list);
        break;
      case AppPopupMenuEntry::Kind::Checked:
        widget = new AppCheckedPopupMenuItem(entry, theme, list);
        break;
      case AppPopupMenuEntry::Kind::Divider:
        widget = new MenuDivider(entry.height, dividerColor, list);
        break;
    }
    widget->installEventFilter(this);
    column->addWidget(widget);
    // One widget per entry in the same order, dividers included: the index of a widget here is the
    // index of its entry in m_entries, which eventFilter() and activate() count on.
    m_entryWidgets.append(widget);
  }
  column->addStretch(1);
  scroll->setWidget(list);
  outer->addWidget(scroll);

  auto *shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(theme.elevation * 4);
  shadow->setOffset(0, theme.elevation / 2);
  shadow->setColor(theme.shadowColor);
  // A widget holds one graphics effect, and the menu's is this shadow. That is why showMenu()
  // fades the overlay: an opacity effect set on the menu would replace and delete the shadow.
  setGraphicsEffect(shadow);
}

int AppPopupMenu::contentHeight() const { return static_cast<int>(estimateMenuHeight(m_entries)); }

int AppPopupMenu::preferredWidth() const {
  int width = 0;
  for (QWidget *widget : m_entryWidgets) width = std::max(width, widget->sizeHint().width());
  return width;
}

void AppPopupMenu::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), m_theme.cornerRadius, m_theme.cornerRadius);
  painter.fillPath(path, m_theme.background);
}

bool AppPopupMenu::eventFilter(QObject *watched, QEvent *event) {
  const int index = static_cast<int>(m_entryWidgets.indexOf(qobject_cast<QWidget *>(watched)));
  if (index >= 0) {
    switch (event->type()) {
      case QEvent::Enter:
      case QEvent::HoverEnter:
        setHighlight(index);
        break;
      case QEvent::Leave:
      case QEvent::HoverLeave:
        // A leave can arrive after the highlight has moved on, through the pointer or the arrow
        // keys; clearing without this test would wipe the new one.
        if (m_highlight == index) setHighlight(-1);
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        // Kept here: an ignored press would reach the barrier behind the menu and cancel it.
        event->accept();
        return true;
      case QEvent::MouseButtonRelease:
        // The choice is made on release. activate() ignores a divider or a disabled entry, and the
        // event is consumed either way, so a click on one leaves the menu open.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
          activate(index);
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void AppPopupMenu::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
    case Qt::Key_Down:
      moveHighlight(1);
      break;
    case Qt::Key_Up:
      moveHighlight(-1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (m_highlight >= 0) activate(m_highlight);
      break;
    case Qt::Key_Escape:
      Q_EMIT dismissed();
      break;
    default:
      QFrame::keyPressEvent(event);
      return;
  }
  event->accept();
}

void AppPopupMenu::moveHighlight(int step) {
  // Tries each entry once, starting beside the highlight and wrapping at the ends. With no
  // highlight the start lies just outside the list: for 3 entries, Down gives (-1 + 1 + 6) % 3 = 0
  // and Up gives (3 - 1 + 6) % 3 = 2. Adding twice the count keeps the left side of % from going
  // negative, and an empty list never enters the loop. If no entry can be chosen, the highlight
  // stays.
  const int count = static_cast<int>(m_entries.size());
  for (int i = 1; i <= count; ++i) {
    const int next = ((m_highlight < 0 ? (step > 0 ? -1 : count) : m_highlight) + step * i + count * 2) % count;
    const AppPopupMenuEntry &entry = m_entries.at(next);
    if (entry.kind != AppPopupMenuEntry::Kind::Divider && entry.enabled) {
      setHighlight(next);
      return;
    }
  }
}

void AppPopupMenu::setHighlight(int index) {
  if (m_highlight == index) return;
  if (m_highlight >= 0) setHighlightOf(m_entryWidgets.value(m_highlight), false);
  m_highlight = index;
  if (index >= 0) setHighlightOf(m_entryWidgets.value(index), true);
}

void AppPopupMenu::activate(int index) {
  // Both the pointer and the keys end here, so the test for dividers and disabled entries stands
  // here for both.
  if (index < 0 || index >= m_entries.size()) return;
  const AppPopupMenuEntry &entry = m_entries.at(index);
  if (entry.kind == AppPopupMenuEntry::Kind::Divider || !entry.enabled) return;
  Q_EMIT chosen(entry.value);
}

// ---- AppPopupMenuButton ----

AppPopupMenuButton::AppPopupMenuButton(QWidget *parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(m_padding);
  layout->setSpacing(0);
  refreshLook();
}

void AppPopupMenuButton::setChild(QWidget *child) {
  if (m_child) m_child->deleteLater();
  m_child = child;
  if (child) {
    child->setParent(this);
    // The button reacts to the release itself, so the child has to let the pointer through.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout()->addWidget(child);
    // The icon face's fixed size goes: the face is now as large as its child.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  refreshLook();
}

void AppPopupMenuButton::setIcon(Icon icon) {
  m_icon = icon;
  refreshLook();
}

void AppPopupMenuButton::setIconSize(int size) {
  m_iconSize = size;
  refreshLook();
}

void AppPopupMenuButton::setIconColor(const QColor &color) {
  m_iconColor = color;
  update();
}

void AppPopupMenuButton::setTooltip(const QString &tooltip) {
  m_tooltip = tooltip;
  refreshLook();
}

void AppPopupMenuButton::setPadding(const QMargins &padding) {
  m_padding = padding;
  layout()->setContentsMargins(padding);
  refreshLook();
}

void AppPopupMenuButton::setMenuEnabled(bool enabled) {
  m_enabled = enabled;
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  refreshLook();
}

void AppPopupMenuButton::setButtonStyle(const AppMenuButtonStyle &style) {
  m_style = style;
  refreshLook();
}

void AppPopupMenuButton::refreshLook() {
  const QString tip = m_child ? m_tooltip : (m_tooltip.isEmpty() ? kit::texts::moreActions() : m_tooltip);
  setToolTip(tip);
  // Replaces an empty or default name and leaves another name alone, so a name set by the caller
  // survives later calls.
  if (accessibleName().isEmpty() || accessibleName() == kit::texts::moreActions()) {
    setAccessibleName(tip.isEmpty() ? QStringLiteral("菜单") : tip);
  }
  setAccessibleDescription(m_open ? QStringLiteral("已展开") : QStringLiteral("已收起"));
  // The icon face is sized from icon and padding: an icon of 24 with 8 on each side gives 40 by
  // 40. A child sizes the button instead.
  if (!m_child) setFixedSize(m_iconSize + m_padding.left() + m_padding.right(), m_iconSize + m_padding.top() + m_padding.bottom());
  if (m_child) {
    const kit::ColorScheme &c = kit::Theme::current().colors();
    QPalette palette = m_child->palette();
    QColor foreground = m_open ? (c.onPrimaryContainer.isValid() ? c.onPrimaryContainer : c.onPrimary)
                               : (m_style.foreground.isValid() ? m_style.foreground : c.onSurface);
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) palette.setColor(role, foreground);
    m_child->setPalette(palette);
  }
  update();
}

void AppPopupMenuButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  const QColor openColor = c.primaryContainer.isValid() ? c.primaryContainer : c.primary;
  if (m_child) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    const QColor background = m_open ? openColor : (m_style.background.isValid() ? m_style.background : QColor(Qt::transparent));
    painter.fillPath(path, background);
    if (!m_open && m_enabled && underMouse()) painter.fillPath(path, kit::withAlpha(c.onSurface, kit::tokens::kHoverAlpha));
    return;
  }
  const QRectF circle = QRectF(rect());
  if (m_open) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(openColor);
    painter.drawEllipse(circle);
  } else {
    if (m_style.background.isValid()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(m_style.background);
      painter.drawEllipse(circle);
    }
    if (m_enabled && underMouse()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(kit::withAlpha(c.onSurface, kit::tokens::kHoverAlpha));
      painter.drawEllipse(circle);
    }
  }
  QColor iconColor = m_iconColor.isValid() ? m_iconColor : (m_style.foreground.isValid() ? m_style.foreground : c.onSurfaceVariant);
  // Later lines win: open overrides the chosen colours, and disabled overrides open.
  if (m_open) iconColor = c.onPrimaryContainer;
  if (!m_enabled) iconColor = kit::withAlpha(c.onSurface, kit::tokens::kDisabledAlpha);
  const QRectF iconRect(m_padding.left(), m_padding.top(), m_iconSize, m_iconSize);
  paintLineIcon(painter, iconRect, m_icon, iconColor);
}

void AppPopupMenuButton::mouseReleaseEvent(QMouseEvent *event) {
  // A release outside the button does nothing, so a press can be taken back by dragging off.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_enabled) {
    async::runDetached(lcKit, showMenu());
  }
  event->accept();
}

void AppPopupMenuButton::keyPressEvent(QKeyEvent *event) {
  if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_enabled) {
    async::runDetached(lcKit, showMenu());
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

QCoro::Task<> AppPopupMenuButton::showMenu() {
  // m_open makes a second call during an open menu return at once, so one button has at most one
  // menu waiting for an answer.
  if (m_open || !m_enabled || !m_itemBuilder) co_return;
  const QList<AppPopupMenuEntry> entries = m_itemBuilder();
  if (entries.isEmpty()) co_return;

  QWidget *host = kit::Navigator::of(this);
  if (!host) host = window();
  const QWidget *anchor = m_anchor ? m_anchor.data() : this;
  // mapTo() needs the host to be an ancestor of the anchor, so an anchor set from outside has to
  // sit within the same host.
  const QRectF button(anchor->mapTo(host, QPoint(0, 0)), QSizeF(anchor->size()));
  // A window taller than its screen hides its lower part: the menu keeps to the part on the screen.
  double topPadding = 0;
  double bottomInset = 0;
  if (const QScreen *screen = host->screen()) {
    const QRect available = screen->availableGeometry();
    const QRect visible = QRect(host->mapFromGlobal(available.topLeft()), available.size()).intersected(host->rect());
    if (!visible.isEmpty()) {
      topPadding = visible.top();
      // QRect::bottom() is the last row inside, hence the + 1: a host 900 high with rows 0 to 699
      // on the screen gives 900 - 700 = 200. With nothing visible both insets stay 0.
      bottomInset = host->height() - (visible.bottom() + 1);
    }
  }
  const AppMenuPlacement placement =
      placeAppMenu(button, QSizeF(host->size()), topPadding, bottomInset, estimateMenuHeight(entries), m_constraints);
  m_lastPlacement = placement;

  // Set before the signals, so a slot that calls showMenu() again gets nowhere.
  m_open = true;
  refreshLook();
  Q_EMIT openChanged(true);
  Q_EMIT opened();

  const async::Guard guard(this);
  const kit::OneShot<std::optional<QVariant>> result;
  auto *overlay = new MenuOverlay(host);
  auto *menu = new AppPopupMenu(entries, appMenuTheme(kit::Theme::current()), overlay);
  m_menu = menu;
  const int height = std::clamp(menu->contentHeight(), static_cast<int>(placement.minHeight),
                                static_cast<int>(std::floor(placement.maxHeight)));
  // A menu that scrolls gives the scroll bar its own room rather than the labels'.
  const int scrollBar = menu->contentHeight() > height ? menu->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, menu) : 0;
  // The widest entry counts, but at least the minimum and at most the maximum: entries of 132 with
  // limits of 200 and 784 give 200. Rounding both limits down keeps their order.
  const int width = std::clamp(std::max(menu->preferredWidth() + scrollBar, static_cast<int>(std::ceil(placement.minWidth))),
                               static_cast<int>(std::floor(placement.minWidth)), static_cast<int>(std::floor(placement.maxWidth)));
  // Starts at the anchor's left edge and moves left to stay 8 inside the host: in a host 800 wide,
  // a menu of 200 on a button at 700 goes to 592. The inner max() keeps the upper bound from
  // falling below 8 in a narrow host.
  const int left = std::clamp(static_cast<int>(placement.left), 8, std::max(8, host->width() - 8 - width));
  menu->setGeometry(left, static_cast<int>(std::lround(placement.anchorTop)), width, height);

  QPointer<kit::Route> route;
  QPointer<MenuOverlay> overlayGuard(overlay);
  auto finish = [result, overlayGuard](std::optional<QVariant> value) {
    // Several ways of closing can follow one another; the first sets the result and starts the
    // fade, and later ones stop here.
    if (result.isDone()) return;
    result.complete(std::move(value));
    if (!overlayGuard) return;
    // Two uses: the page can be clicked while the menu fades, and the end of the opening fade
    // recognises a closing overlay by it and leaves the closing effect in place.
    overlayGuard->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (kit::animationsEnabled()) {
      auto *effect = new QGraphicsOpacityEffect(overlayGuard);
      overlayGuard->setGraphicsEffect(effect);
      auto *fade = new QPropertyAnimation(effect, "opacity", overlayGuard);
      fade->setDuration(kOpenDurationMs);
      fade->setStartValue(1.0);
      fade->setEndValue(0.0);
      fade->setEasingCurve(QEasingCurve::InCubic);
      QObject::connect(fade, &QPropertyAnimation::finished, overlayGuard.data(), &QObject::deleteLater);
      fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
      overlayGuard->hide();
      overlayGuard->deleteLater();
    }
  };
  // Inside a navigator the menu is also a popup route, and the route's callback ends it as
  // cancelled. With a plain window as host, route stays null and close() skips that part.
  if (auto *navigator = qobject_cast<kit::Navigator *>(host)) {
    route = navigator->pushPopup(kit::RouteSettings{QStringLiteral("menu"), QVariant(), QString(), {}}, menu,
                                 [finish](const QVariant &) { finish(std::nullopt); });
  }
  // The optional keeps a cancel apart from a chosen entry whose value is an invalid QVariant. The
  // route gets an empty QVariant for a cancel, but the result keeps the difference, so selected is
  // still emitted for such an entry.
  auto close = [finish, route](std::optional<QVariant> value) {
    if (route) {
      if (kit::Navigator *navigator = route->navigator()) navigator->finishPopup(route, value.value_or(QVariant()));
    }
    finish(std::move(value));
  };
  overlay->onBarrier = [close] { close(std::nullopt); };
  connect(menu, &AppPopupMenu::chosen, overlay, [close](const QVariant &value) { close(value); });
  connect(menu, &AppPopupMenu::dismissed, overlay, [close] { close(std::nullopt); });
  // An overlay deleted with its host ends the wait as cancelled; without this the coroutine would
  // stay suspended.
  connect(overlay, &QObject::destroyed, [result] { result.complete(std::nullopt); });

  overlay->raise();
  overlay->show();
  menu->show();
  // The arrow keys, Enter and Escape are handled in the menu's keyPressEvent(), so they need the
  // focus there.
  menu->setFocus(Qt::PopupFocusReason);
  if (kit::animationsEnabled()) {
    auto *effect = new QGraphicsOpacityEffect(menu);
    overlay->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", overlay);
    fade->setDuration(kOpenDurationMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // Once shown the effect goes: a lasting one paints the page behind it into the menu when the
    // overlay sits in a nested navigator (the business detail surface).
    QPointer<MenuOverlay> shown(overlay);
    connect(fade, &QPropertyAnimation::finished, overlay, [shown] {
      if (shown && !shown->testAttribute(Qt::WA_TransparentForMouseEvents)) shown->setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }

  const QPointer<MenuOverlay> overlayAlive(overlay);
  const std::optional<QVariant> chosen = co_await result;
  // A button removed while its menu was open reports nothing.
  if (!guard) co_return;
  // The state is reset before the signals, so a slot on any of them can open the menu again.
  m_open = false;
  m_menu = nullptr;
  refreshLook();
  // The focus goes back to the button that opened the menu, not where Qt moved it when the menu
  // went (the page's first control); what the choice opens (a dialog) takes it on from there.
  if (focusPolicy() & Qt::TabFocus) ModalOverlay::returnFocus(overlayAlive, this);
  Q_EMIT openChanged(false);
  if (chosen) {
    Q_EMIT selected(*chosen);
  } else {
    Q_EMIT canceled();
  }
}

}  // namespace veltro::kit

/*
 * Builds a drop-down chooser on top of a pop-up menu button, and a form field that wraps it with a
 * label, hint, message and painted border. The chooser shows the value it is given and only
 * reports a pick through its callback, so its owner has to pass the new value back with
 * setValue(). The form field is such an owner: it keeps the value and the error, and refresh()
 * pushes its state down into the chooser. A pick therefore runs from the menu to the chooser's
 * callback, to didChange(), to refresh() and then to the field's own callback. Setters that change
 * what is shown end in rebuild() or refresh(), which derive the display again from the stored
 * state.
 */
#include "kit/app_dropdown.h"

#include "kit/form_errors.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace veltro::kit {

namespace {
constexpr int kExpandIconSize = 24;
}

// ---- AppDropdownButton ----

AppDropdownButton::AppDropdownButton(QWidget *parent) : QWidget(parent) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_button = new AppPopupMenuButton(this);
  m_button->setPadding(QMargins(0, 0, 0, 0));
  m_row = new QWidget;
  auto *row = new QHBoxLayout(m_row);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  m_text = new QLabel(m_row);
  m_text->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_text->setObjectName(QStringLiteral("app-dropdown-value"));
  m_text->setFont(kit::Theme::current().font(kit::TextRole::BodyLarge));
  m_text->setMinimumWidth(0);
  m_expandIcon = new QLabel(m_row);
  m_expandIcon->setFixedSize(kExpandIconSize, kExpandIconSize);
  row->addWidget(m_text, 1);
  row->addWidget(m_expandIcon);
  m_button->setChild(m_row);
  column->addWidget(m_button);
  // Entries are built from m_items each time the builder runs, and carry their index as menu value
  // rather than the item's own value. A chooser named "city" names its third entry "city-item-2";
  // an unnamed one leaves the entries unnamed.
  m_button->setItemBuilder([this] {
    // The field may have been resized since the last layout: measure it as the menu opens.
    m_button->setMenuConstraints(menuConstraints());
    QList<AppPopupMenuEntry> entries;
    const int selected = selectedIndex();
    for (int i = 0; i < m_items.size(); ++i) {
      entries.append(AppPopupMenuEntry::checkedItem(i, i == selected, m_items.at(i).label, std::nullopt,
                                                    objectName().isEmpty() ? QString() : objectName() + QStringLiteral("-item-%1").arg(i),
                                                    m_itemHeight));
    }
    return entries;
  });
  connect(m_button, &AppPopupMenuButton::selected, this, [this](const QVariant &index) {
    const int i = index.toInt();
    // The index is checked against the current list, which may have been replaced since the
    // entries were built: index 4 is dropped if only three items remain.
    if (i < 0 || i >= m_items.size() || !m_onChanged) return;
    m_onChanged(m_items.at(i).value);
  });
  connect(m_button, &AppPopupMenuButton::openChanged, this, &AppDropdownButton::openChanged);
  rebuild();
}

void AppDropdownButton::setItems(const QList<AppDropdownItem> &items) {
  m_items = items;
  rebuild();
}

void AppDropdownButton::setValue(const QVariant &value) {
  m_value = value;
  rebuild();
}

void AppDropdownButton::setOnChanged(OnChanged onChanged) {
  m_onChanged = std::move(onChanged);
  rebuild();
}

void AppDropdownButton::setSelectedItemBuilder(SelectedItemBuilder builder) {
  m_selectedItemBuilder = std::move(builder);
  rebuild();
}

void AppDropdownButton::setTextFont(const QFont &font) { m_text->setFont(font); }

void AppDropdownButton::setExpanded(bool expanded) {
  m_expanded = expanded;
  rebuild();
}

void AppDropdownButton::setDense(bool dense) {
  m_dense = dense;
  rebuild();
}

// The widget is reparented to the chooser and placed below the button; null only removes the
// previous one.
void AppDropdownButton::setUnderline(QWidget *underline) {
  if (m_underline) m_underline->deleteLater();
  m_underline = underline;
  if (underline) {
    underline->setParent(this);
    layout()->addWidget(underline);
  }
}

// The first item with an equal value wins when values repeat; -1 means that no item has the
// current value.
int AppDropdownButton::selectedIndex() const {
  for (int i = 0; i < m_items.size(); ++i) {
    if (m_items.at(i).value == m_value) return i;
  }
  return -1;
}

// Without a callback a pick would go nowhere, and without items the menu would be empty, so either
// one disables the chooser.
bool AppDropdownButton::isChooserEnabled() const { return m_onChanged && !m_items.isEmpty(); }

// A builder that returns nullopt falls back to the item's label, while an empty string from it is
// shown as it is. The builder is not asked when nothing is selected.
QString AppDropdownButton::shownText() const {
  const int index = selectedIndex();
  if (index < 0) return QString();
  if (m_selectedItemBuilder) {
    if (const std::optional<QString> text = m_selectedItemBuilder(index)) return *text;
  }
  return m_items.at(index).label;
}

// The menu lines up with this widget and takes its width from it, which matters when the visible
// box is wider than the chooser inside it.
void AppDropdownButton::setField(QWidget *field) {
  m_field = field;
  m_button->setMenuAnchor(field);
  m_button->setMenuConstraints(menuConstraints());
}

// The field's width is a lower bound only: a field 300 px wide gives a menu of at least 300 px,
// and the infinite maximum lets longer labels widen it.
AppMenuConstraints AppDropdownButton::menuConstraints() const {
  // A menu narrower than its field elided labels the field had room for.
  AppMenuConstraints constraints;
  const double fieldWidth = m_field ? m_field->width() : width();
  constraints.minWidth = std::max(constraints.minWidth, fieldWidth);
  constraints.maxWidth = std::numeric_limits<double>::infinity();
  return constraints;
}

void AppDropdownButton::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  m_button->setMenuConstraints(menuConstraints());
}

void AppDropdownButton::rebuild() {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  const bool enabled = isChooserEnabled();
  m_text->setText(shownText());
  const QColor iconColor = enabled ? c.onSurfaceVariant : kit::withAlpha(c.onSurface, kit::tokens::kDisabledAlpha);
  m_expandIcon->setPixmap(lineIcon(Icon::ExpandMore, iconColor, kExpandIconSize).pixmap(kExpandIconSize, kExpandIconSize));
  // The dense height of 24 px still holds the expand icon, which is 24 px itself.
  m_row->setMinimumHeight(m_dense ? 24 : 48);
  m_button->setMinimumHeight(m_dense ? 24 : 48);
  // The button, the chooser and the text get the same horizontal policy; if one stayed at
  // Preferred, the extra width would not be passed on down to the text.
  m_button->setSizePolicy(m_expanded ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
  setSizePolicy(m_expanded ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
  m_text->setSizePolicy(m_expanded ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Preferred);
  m_button->setMenuEnabled(enabled);
  m_button->setMenuConstraints(menuConstraints());
  // With no text to show, a screen reader would otherwise find a button without a name.
  m_button->setAccessibleName(shownText().isEmpty() ? QStringLiteral("请选择") : shownText());
}

// ---- AppDropdownButtonFormField ----

AppDropdownButtonFormField::AppDropdownButtonFormField(const QList<AppDropdownItem> &items,
                                                       AppDropdownButton::OnChanged onChanged,
                                                       const QVariant &initialValue, QWidget *parent)
    : QWidget(parent), m_items(items), m_onChanged(std::move(onChanged)), m_initialValue(initialValue), m_value(initialValue) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  m_label = new QLabel(this);
  m_label->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_label->setObjectName(QStringLiteral("app-dropdown-field-label"));
  m_label->hide();
  column->addWidget(m_label);
  auto *box = new QWidget(this);
  box->setObjectName(QStringLiteral("app-dropdown-field-box"));
  auto *boxLayout = new QHBoxLayout(box);
  boxLayout->setContentsMargins(kit::tokens::kInputPaddingH, 4, kit::tokens::kInputPaddingH, 4);
  m_dropdown = new AppDropdownButton(box);
  // The box adds 4 px above and below, so a dense row of 24 px makes it at least 32 px high.
  m_dropdown->setDense(true);
  m_dropdown->setField(box);
  boxLayout->addWidget(m_dropdown, 1);
  // The hint is a child of the chooser but in no layout, so it lies over the place where the
  // value's text would be.
  m_hint = new QLabel(m_dropdown);
  m_hint->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_hint->setObjectName(QStringLiteral("app-dropdown-field-hint"));
  // Clicks on the hint pass through to the menu button beneath it and open the menu.
  m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_hint->hide();
  column->addWidget(box);
  m_message = new QLabel(this);
  m_message->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_message->setObjectName(QStringLiteral("app-dropdown-field-message"));
  m_message->setWordWrap(true);
  m_message->hide();
  column->addWidget(m_message);
  connect(m_dropdown, &AppDropdownButton::openChanged, this, &AppDropdownButtonFormField::setOpen);
  refresh();
}

void AppDropdownButtonFormField::setDecoration(const Decoration &decoration) {
  m_decoration = decoration;
  refresh();
}

void AppDropdownButtonFormField::setDense(bool dense) { m_dropdown->setDense(dense); }

void AppDropdownButtonFormField::setExpanded(bool expanded) { m_dropdown->setExpanded(expanded); }

void AppDropdownButtonFormField::setItemHeight(int height) { m_dropdown->setItemHeight(height); }

// An unchanged initial value keeps the user's pick, so a page may set it repeatedly. With initial
// "a" and "b" picked, setting "a" again leaves "b", while setting "c" replaces it.
void AppDropdownButtonFormField::setInitialValue(const QVariant &value) {
  if (value == m_initialValue) return;
  m_initialValue = value;
  m_value = value;
  refresh();
}

void AppDropdownButtonFormField::setItems(const QList<AppDropdownItem> &items) {
  m_items = items;
  refresh();
}

// Judged by the items and not by the value: a value that matches no item counts as empty, and so
// does any value while the list is empty.
bool AppDropdownButtonFormField::isEmpty() const {
  return std::none_of(m_items.begin(), m_items.end(), [this](const AppDropdownItem &item) { return item.value == m_value; });
}

bool AppDropdownButtonFormField::isFieldEnabled() const { return m_onChanged && !m_items.isEmpty(); }

// Without a validator the field is valid. The error is stored and stays on display after a pick,
// since didChange() does not touch it; a new validate() or reset() replaces it.
bool AppDropdownButtonFormField::validate() {
  m_error = m_validator ? m_validator(m_value) : QString();
  refresh();
  return m_error.isEmpty();
}

// Goes back to the initial value without calling the callback, so an owner that tracks the value
// must update its own copy.
void AppDropdownButtonFormField::reset() {
  m_value = m_initialValue;
  m_error.clear();
  refresh();
}

// The value is stored and shown before the callback runs, so a callback that calls reset() or
// setInitialValue() has the last word.
void AppDropdownButtonFormField::didChange(const QVariant &value) {
  m_value = value;
  refresh();
  if (m_onChanged) m_onChanged(value);
}

void AppDropdownButtonFormField::setOpen(bool isOpen) {
  m_open = isOpen;
  update();
}

// Data flows one way here, from the field to the chooser, so a value set on the chooser directly
// lasts only until the next refresh.
void AppDropdownButtonFormField::refresh() {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  m_dropdown->setItems(m_items);
  m_dropdown->setValue(m_value);
  // The chooser gets a callback only if the field has one; with an unconditional one it would look
  // enabled and open its menu although nobody takes the pick.
  if (m_onChanged) {
    m_dropdown->setOnChanged([this](const QVariant &value) { didChange(value); });
  } else {
    m_dropdown->setOnChanged({});
  }
  m_label->setText(m_decoration.labelText);
  m_label->setVisible(!m_decoration.labelText.isEmpty());
  QPalette labelPalette = m_label->palette();
  labelPalette.setColor(QPalette::WindowText, m_error.isEmpty() ? c.onSurfaceVariant : c.error);
  m_label->setPalette(labelPalette);
  m_hint->setText(m_decoration.hintText);
  // Shown only while no item is selected, as it would otherwise cover the selected text.
  m_hint->setVisible(isEmpty() && !m_decoration.hintText.isEmpty());
  QPalette hintPalette = m_hint->palette();
  hintPalette.setColor(QPalette::WindowText, c.onSurfaceVariant);
  m_hint->setPalette(hintPalette);
  // No layout sizes the hint, so it must be fitted to its new text here.
  m_hint->adjustSize();
  // The error takes the helper text's place in the same label, and the helper text comes back once
  // the error is cleared.
  const QString message = m_error.isEmpty() ? m_decoration.helperText : m_error;
  m_message->setText(message);
  m_message->setVisible(!message.isEmpty());
  QPalette messagePalette = m_message->palette();
  messagePalette.setColor(QPalette::WindowText, m_error.isEmpty() ? c.onSurfaceVariant : c.error);
  m_message->setPalette(messagePalette);
  setAccessibleName(m_decoration.labelText);
  markFieldError(this, !m_error.isEmpty());
  // The border and fill are painted by this widget and depend on the error and on whether the
  // field is enabled, so updating the child widgets is not enough.
  update();
}

void AppDropdownButtonFormField::paintEvent(QPaintEvent *) {
  // The input decoration of the theme: white fill, 1 px border, 1.5 px focused (while open).
  auto *box = findChild<QWidget *>(QStringLiteral("app-dropdown-field-box"));
  if (!box) return;
  const kit::ColorScheme &c = kit::Theme::current().colors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal width = m_open ? 1.5 : 1.0;
  QColor border = QColor::fromRgba(m_open ? kit::tokens::kInputFocusBorder : kit::tokens::kInputBorder);
  if (!m_error.isEmpty()) border = c.error;
  // A pen is centred on its path, so the frame moves in by half its width, 0.5 px closed and 0.75
  // px open, to keep the whole stroke within the box.
  const QRectF frame = QRectF(box->geometry()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
  QPainterPath path;
  path.addRoundedRect(frame, kit::tokens::kRadiusInput, kit::tokens::kRadiusInput);
  // Filled before the border is drawn, as the fill would otherwise cover the inner half of the
  // stroke.
  painter.fillPath(path, isFieldEnabled() ? QColor(Qt::white) : kit::blend(Qt::white, c.onSurface, 0x0A));
  painter.setPen(QPen(border, width));
  painter.drawPath(path);
}

}  // namespace veltro::kit

#include "kit/chip.h"


#include "kit/app_style.h"
#include "kit/glyphs.h"
#include "kit/tokens.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOption>
#include "foundation/text/shared_texts.h"

namespace veltro::kit {

namespace {

// The delete button draws its cross in the chip's text colour.
class ChipDeleteButton : public QAbstractButton {
 public:
  explicit ChipDeleteButton(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("chip-delete"));
    setAccessibleName(kit::texts::remove());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(tokens::kChipIconSize, tokens::kChipIconSize);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    const QWidget *chip = parentWidget();
    const QColor color = chip ? chip->palette().color(chip->foregroundRole()) : palette().color(QPalette::ButtonText);
    if (underMouse()) {
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(withAlpha(color, tokens::kPressedAlpha));
      painter.drawEllipse(QRectF(rect()));
    }
    paintGlyph(painter, QRectF(rect()).adjusted(2, 2, -2, -2), Glyph::Close, color);
  }
};

}  // namespace

Chip::Chip(Kind kind, const QString &text, QWidget *parent) : QAbstractButton(parent), m_kind(kind) {
  setText(text);
  setAccessibleName(text);
  setProperty(kRoleProperty, QStringLiteral("chip"));
  setProperty("chipKind", kind == Kind::Filter   ? QStringLiteral("filter")
                          : kind == Kind::Choice ? QStringLiteral("choice")
                          : kind == Kind::Action ? QStringLiteral("action")
                                                 : QStringLiteral("input"));
  setCheckable(kind == Kind::Filter || kind == Kind::Choice);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    // "selected" is this chip's own property and already reads the new state, so the style sheet's
    // [selected] rule is applied again by hand.
    repolish(this);
    updateGeometry();
    Q_EMIT selectedChanged(on);
  });
  if (kind == Kind::Input) setDeletable(true);
}

void Chip::setLeadingIcon(const QIcon &icon) {
  m_leadingIcon = icon;
  updateGeometry();
  update();
}

void Chip::setDeletable(bool deletable) {
  if (deletable == isDeletable()) return;
  if (deletable) {
    m_delete = new ChipDeleteButton(this);
    connect(m_delete, &QAbstractButton::clicked, this, &Chip::deleteRequested);
    m_delete->show();
    placeDeleteButton();
  } else {
    delete m_delete;
    m_delete = nullptr;
  }
  updateGeometry();
}

bool Chip::isDeletable() const { return m_delete != nullptr; }

bool Chip::showsLeading() const { return !m_leadingIcon.isNull() || (m_kind == Kind::Filter && isChecked()); }

QSize Chip::sizeHint() const {
  ensurePolished();
  const QFontMetrics metrics(font());
  int width = tokens::kChipPaddingH * 2 + metrics.horizontalAdvance(text()) + 2;  // + the 1 px borders
  if (showsLeading()) width += tokens::kChipIconSize + tokens::kSpace8;
  if (m_delete) width += tokens::kChipIconSize + tokens::kSpace8;
  const int height = std::max(tokens::kChipHeight, metrics.height() + tokens::kChipPaddingV * 2 + 2);
  return QSize(width, height);
}

QSize Chip::minimumSizeHint() const { return sizeHint(); }

void Chip::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  if (isChecked()) option.state |= QStyle::State_On;
  if (isDown()) option.state |= QStyle::State_Sunken;
  // The stylesheet draws background, border and radius of the chip.
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

  const QColor foreground = palette().color(foregroundRole());
  QRect area = rect().adjusted(tokens::kChipPaddingH + 1, 0, -(tokens::kChipPaddingH + 1), 0);
  if (showsLeading()) {
    const QRect iconRect(area.left(), (height() - tokens::kChipIconSize) / 2, tokens::kChipIconSize,
                         tokens::kChipIconSize);
    if (!m_leadingIcon.isNull()) {
      m_leadingIcon.paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    } else {
      paintGlyph(painter, QRectF(iconRect), Glyph::Check, foreground);
    }
    area.setLeft(iconRect.right() + 1 + tokens::kSpace8);
  }
  if (m_delete) area.setRight(area.right() - tokens::kChipIconSize - tokens::kSpace8);
  painter.setPen(foreground);
  painter.setFont(font());
  // elidedText cuts some mixed Chinese and Latin labels that fit their advance (the width sizeHint gave).
  const QFontMetrics metrics(font());
  const QString shown = metrics.horizontalAdvance(text()) <= area.width()
                            ? text()
                            : metrics.elidedText(text(), Qt::ElideRight, area.width());
  // A chip stretched past its hint (a row of tabs sharing a line) centres a plain label.
  const bool centred = width() > sizeHint().width() && !showsLeading() && !m_delete;
  painter.drawText(area, Qt::AlignVCenter | (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::TextSingleLine, shown);
  // Its focus is the kit's ring around it (FocusRing), after keyboard input only: a mark of its own
  // here would be a second ring.
}

void Chip::resizeEvent(QResizeEvent *event) {
  QAbstractButton::resizeEvent(event);
  placeDeleteButton();
}

void Chip::changeEvent(QEvent *event) {
  QAbstractButton::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) updateGeometry();
}

void Chip::nextCheckState() {
  // A choice chip is chosen by a click, not un-chosen; a ChipRow may allow it to be cleared.
  if (m_kind == Kind::Choice && isChecked() && !property("allowDeselect").toBool()) return;
  QAbstractButton::nextCheckState();
}

void Chip::placeDeleteButton() {
  if (!m_delete) return;
  m_delete->move(width() - tokens::kChipPaddingH - 1 - tokens::kChipIconSize, (height() - tokens::kChipIconSize) / 2);
}

}  // namespace veltro::kit

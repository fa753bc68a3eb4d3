/*
 * Stacks rows in a vertical layout over a card that is painted by hand, and builds the headers and
 * hairlines that callers put into their own columns. The card draws only its background and
 * outline; the rows are child widgets and appear on top of it.
 */
#include "kit/group_card.h"

#include "kit/action_row.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

namespace veltro::kit {

namespace {
constexpr int kGroupRadius = 16;
}  // namespace

GroupCard::GroupCard(QWidget *parent) : QFrame(parent) {
  m_layout = new QVBoxLayout(this);
  // No side margins, so rows reach the full width of the card.
  m_layout->setContentsMargins(0, tokens::kSpace4, 0, tokens::kSpace4);
  m_layout->setSpacing(0);
}

void GroupCard::addRow(QWidget *row) { m_layout->addWidget(row); }

ActionRow *GroupCard::addActionRow(std::optional<Icon> icon, const QString &title, const QString &subtitle,
                                   const QString &key) {
  return kit::addActionRow(m_layout, {.icon = icon, .title = title, .subtitle = subtitle, .key = key});
}

void GroupCard::paintEvent(QPaintEvent *) {
  // Colours are read at every paint, so a repaint is enough to pick up another scheme.
  const ColorScheme &colors = Theme::current().colors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colors.outlineVariant, 1));
  painter.setBrush(colors.surfaceContainerLowest);
  // A pen 1 wide is centred on its path; the half-pixel inset keeps the whole line inside the
  // widget, from 0.5 to 99.5 at a width of 100.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kGroupRadius, kGroupRadius);
}

QLabel *addSectionHeader(QBoxLayout *column, const QString &text, const QString &objectName) {
  auto *label = new QLabel(text);
  label->setObjectName(objectName);
  setTextColor(label, QStringLiteral("primary"));
  setTextStyle(label, TextRole::LabelLarge);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  label->setContentsMargins(tokens::kSpace4, tokens::kSpace8, tokens::kSpace4, 0);
  column->addWidget(label);
  return label;
}

QFrame *addDivider(QBoxLayout *column) {
  auto *line = new QFrame(column->parentWidget());
  setStyleRole(line, QStringLiteral("divider"));
  line->setFixedHeight(tokens::kDividerThickness);
  column->addWidget(line);
  return line;
}

}  // namespace veltro::kit

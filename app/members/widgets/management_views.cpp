/*
 * Builds the parentless views for settings pages: a titled card, a status pill, an empty block and
 * rows of facts. The three free functions return plain widgets that keep no link back here, and
 * the caller takes ownership by putting them into a layout. Only the card has later behaviour:
 * each resize runs a check that moves its trailing view beside or below the title. Colours are
 * read from the current theme while a view is being built, and object names derive from the name
 * the caller passes.
 */
#include "members/widgets/management_views.h"

#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace veltro::members {

namespace {

// The label has no parent yet; it gets one when the layout it is added to belongs to a widget.
QLabel *wrappedText(const QString &text, const QString &name) {
  auto *label = new QLabel(text);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

}  // namespace

ManagementSection::ManagementSection(const QString &name, const QString &title, const QString &subtitle,
                                     QWidget *trailing, int inset, QWidget *parent)
    : QFrame(parent) {
  setObjectName(name);
  setProperty("veltro.role", QStringLiteral("card"));
  // The id selector limits the background to this frame, so frames placed in the body do not
  // inherit the card look.
  setStyleSheet(QStringLiteral("QFrame#%1{background:%2;border-radius:20px;}")
                    .arg(name, kit::Theme::current().colors().surface.name()));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(inset, inset, inset, inset);
  // With no spacing of its own, the column leaves exactly the explicit gap between header and
  // body.
  column->setSpacing(0);
  auto *header = new QGridLayout;
  header->setHorizontalSpacing(kit::tokens::kSpace12);
  header->setVerticalSpacing(kit::tokens::kSpace12);
  m_header = header;
  m_trailing = trailing;
  auto *texts = new QVBoxLayout;
  texts->setSpacing(kit::tokens::kSpace2);
  m_title = wrappedText(title, name + QStringLiteral("-title"));
  kit::setTextStyle(m_title, kit::TextRole::TitleMedium);
  texts->addWidget(m_title);
  if (!subtitle.isEmpty()) {
    QLabel *sub = wrappedText(subtitle, name + QStringLiteral("-subtitle"));
    kit::setTextColor(sub, QStringLiteral("onSurfaceVariant"));
    texts->addWidget(sub);
  }
  header->addLayout(texts, 0, 0);
  header->setColumnStretch(0, 1);
  // Starts beside the title, which is the state m_trailingBelow = false stands for; placeTrailing
  // relies on the two agreeing.
  if (trailing) header->addWidget(trailing, 0, 1, Qt::AlignTop);
  column->addLayout(header);
  column->addSpacing(18);
  m_body = new QVBoxLayout;
  m_body->setSpacing(kit::tokens::kSpace12);
  column->addLayout(m_body);
}

void ManagementSection::resizeEvent(QResizeEvent *event) {
  QFrame::resizeEvent(event);
  placeTrailing();
}

// Compares the unwrapped title width with the room left, and touches the grid only when the answer
// changes. m_trailing is a QPointer, so a view deleted elsewhere reads as null here and nothing is
// moved.
void ManagementSection::placeTrailing() {
  if (!m_trailing || !m_header) return;
  // Title and action share the line while the title fits on it beside the action; otherwise the
  // action goes below the title instead of squeezing it into a column of broken lines.
  const QMargins margins = layout()->contentsMargins();
  // For a card 400 wide with insets of 20 the line is 360; a title of 200, a spacing of 12 and an
  // action of 160 need 372, so the action goes below.
  const int line = width() - margins.left() - margins.right();
  const int title = m_title->fontMetrics().horizontalAdvance(m_title->text());
  const bool below = title + m_header->horizontalSpacing() + m_trailing->sizeHint().width() > line;
  // Moving the view invalidates the layout, so a resize that does not flip the answer must leave
  // the grid alone.
  if (below == m_trailingBelow) return;
  m_trailingBelow = below;
  m_header->removeWidget(m_trailing);
  if (below) {
    m_header->addWidget(m_trailing, 1, 0, Qt::AlignLeft | Qt::AlignTop);
  } else {
    m_header->addWidget(m_trailing, 0, 1, Qt::AlignTop);
  }
}

QLabel *managementBadge(const QString &text, bool warning, const QString &name) {
  auto *badge = new QLabel(text);
  badge->setObjectName(name);
  badge->setProperty("warning", warning);
  const auto &colors = kit::Theme::current().colors();
  // The warning pair comes from fixed tokens, the normal pair from the theme.
  const QString ground =
      warning ? QColor(kit::tokens::kManagementViewsWarningGround).name() : colors.primaryContainer.name();
  const QString ink = warning ? QColor(kit::tokens::kManagementViewsWarningInk).name() : colors.primary.name();
  // Names may hold ":", which an id selector cannot name; a label has no children to style.
  badge->setStyleSheet(QStringLiteral("QLabel{background:%1;color:%2;border-radius:10px;padding:2px 8px;"
                                      "font-size:12px;font-weight:600;}")
                           .arg(ground, ink));
  // Maximum keeps a wide layout from stretching the pill beyond its text.
  badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  return badge;
}

QWidget *managementEmpty(const QString &title, const QString &message, kit::Icon icon, const QString &name) {
  auto *block = new QWidget;
  block->setObjectName(name);
  auto *column = new QVBoxLayout(block);
  column->setContentsMargins(0, kit::tokens::kSpace12, 0, kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace6);
  auto *glyph = new QLabel(block);
  glyph->setPixmap(kit::lineIcon(icon, kit::Theme::current().colors().primary, 36).pixmap(36, 36));
  glyph->setAlignment(Qt::AlignCenter);
  column->addWidget(glyph);
  QLabel *heading = wrappedText(title, name + QStringLiteral("-title"));
  heading->setAlignment(Qt::AlignCenter);
  kit::setTextStyle(heading, kit::TextRole::TitleSmall);
  column->addWidget(heading);
  if (!message.isEmpty()) {
    QLabel *text = wrappedText(message, name + QStringLiteral("-text"));
    text->setAlignment(Qt::AlignCenter);
    kit::setTextColor(text, QStringLiteral("onSurfaceVariant"));
    column->addWidget(text);
  }
  return block;
}

// Object names contain the label, so labels must differ within one list for a lookup by name to be
// unambiguous: prefix "facts" and label "Role" give "facts-value:Role".
QWidget *managementFacts(const QList<std::pair<QString, QString>> &facts, const QString &prefix) {
  auto *block = new QWidget;
  block->setObjectName(prefix);
  auto *grid = new QGridLayout(block);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(kit::tokens::kSpace8);
  grid->setVerticalSpacing(kit::tokens::kSpace6);
  grid->setColumnStretch(1, 1);
  int row = 0;
  for (const auto &[label, value] : facts) {
    QLabel *name = wrappedText(label, prefix + QStringLiteral("-label:") + label);
    name->setFixedWidth(kit::tokens::kManagementViewsNameWidth);
    kit::setTextColor(name, QStringLiteral("onSurfaceVariant"));
    grid->addWidget(name, row, 0, Qt::AlignTop);
    grid->addWidget(wrappedText(value.isEmpty() ? QStringLiteral("未设置") : value, prefix + QStringLiteral("-value:") + label),
                    row, 1);
    ++row;
  }
  return block;
}

}  // namespace veltro::members

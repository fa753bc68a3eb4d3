/*
 * Supplies the theme, background and fact cards of the organization pages. OrganizationFacts
 * builds one card for each pair and places them in a grid of one or two columns; its
 * heightForWidth predicts the height of that arrangement for the parent layout. Both use the same
 * width threshold and spacing and have to change together.
 */
#include "shell/widgets/organization_page_elements.h"

#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/work_business_theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace veltro::shell {

namespace {

// One label above its value on a rounded panel. The wrapping value makes the card's height depend
// on its width, which OrganizationFacts asks for when it adds up its lines.
class FactCard : public QWidget {
 public:
  FactCard(const QString &label, const QString &value, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("organization-fact"));
    const kit::Theme &theme = kit::Theme::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(
        kit::tokens::kOrganizationPageElementsColumnMargin, kit::tokens::kOrganizationPageElementsColumnMargin,
        kit::tokens::kOrganizationPageElementsColumnMargin, kit::tokens::kOrganizationPageElementsColumnMargin);
    column->setSpacing(kit::tokens::kOrganizationPageElementsColumnSpacing);
    auto *labelView = new QLabel(label, this);
    labelView->setObjectName(QStringLiteral("organization-fact-label"));
    labelView->setFont(theme.font(kit::TextRole::LabelMedium));
    QPalette labelPalette = labelView->palette();
    labelPalette.setColor(QPalette::WindowText, QColor(kit::tokens::kMutedInk));
    labelView->setPalette(labelPalette);
    auto *valueView = new QLabel(value.isEmpty() ? QStringLiteral("未设置") : value, this);
    valueView->setObjectName(QStringLiteral("organization-fact-value"));
    valueView->setFont(theme.font(kit::TextRole::BodyMedium));
    valueView->setWordWrap(true);
    valueView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(labelView);
    column->addWidget(valueView);
    setAccessibleName(label);
    // Cards share a line equally, whatever their texts ask for.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const kit::ColorScheme &c = kit::Theme::current().colors();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    // A colour scheme may leave the container colour unset; the plain surface colour then stands
    // in.
    painter.fillPath(path, c.surfaceContainerLow.isValid() ? c.surfaceContainerLow : c.surface);
  }
};

}  // namespace

// Works on a copy: the given theme stays unchanged, and of the business theme only the component
// settings are replaced.
kit::Theme organizationTheme(const kit::Theme &theme) {
  kit::Theme business = workBusinessTheme(theme);
  const kit::ColorScheme &c = business.colors();
  const QColor lowest = c.surfaceContainerLowest.isValid() ? c.surfaceContainerLowest : c.surface;
  kit::ComponentTheme components = business.components();
  components.dialogBackground = lowest;
  components.cardColor = lowest;
  components.cardElevation = 0;
  components.cardRadius = 20;
  kit::ThemeChanges changes;
  changes.components = components;
  return business.copyWith(changes);
}

OrganizationBackground::OrganizationBackground(QWidget *child, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("organization-background"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
}

void OrganizationBackground::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), kit::Theme::current().pageBackground());
}

OrganizationFacts::OrganizationFacts(const QList<QPair<QString, QString>> &facts, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("organization-facts"));
  m_grid = new QGridLayout(this);
  m_grid->setContentsMargins(0, 0, 0, 0);
  m_grid->setHorizontalSpacing(kSpacing);
  m_grid->setVerticalSpacing(kSpacing);
  for (const auto &[label, value] : facts) m_cards.append(new FactCard(label, value, this));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Places the cards at the width the widget has before any layout; resizeEvent corrects the
  // columns once the real width is known.
  arrange(width());
}

// Adds up the tallest card of each line plus the gaps. At 700 px there are two columns of (700 -
// 12) / 2 = 344 px; cards 60, 80 and 50 px high give 80 + 12 + 50 = 142. At 599 px the same
// heights in one column would give 60 + 80 + 50 + 2 * 12 = 214. Without cards the result is 0.
int OrganizationFacts::heightForWidth(int width) const {
  const int columns = width >= kTwoColumnsFrom ? 2 : 1;
  const int cardWidth = columns == 2 ? (width - kSpacing) / 2 : width;
  int total = 0;
  int lineHeight = 0;
  for (int i = 0; i < m_cards.size(); ++i) {
    QWidget *card = m_cards.at(i);
    const int h = card->hasHeightForWidth() ? card->heightForWidth(cardWidth) : card->sizeHint().height();
    lineHeight = std::max(lineHeight, h);
    // A line ends at its last column or at the last card, so an odd card at the end still counts.
    if ((i + 1) % columns == 0 || i + 1 == m_cards.size()) {
      total += lineHeight + (total > 0 ? kSpacing : 0);
      lineHeight = 0;
    }
  }
  return total;
}

void OrganizationFacts::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  arrange(width());
}

void OrganizationFacts::arrange(int width) {
  const int columns = width >= kTwoColumnsFrom ? 2 : 1;
  // m_columns starts at 0, so the first call always fills the grid. Later only crossing the
  // threshold rebuilds it; other resizes are left to the grid layout.
  if (columns == m_columns) return;
  m_columns = columns;
  // Only takes the cards out of the layout; they remain children of this widget and are added
  // again below.
  for (QWidget *card : std::as_const(m_cards)) m_grid->removeWidget(card);
  // Fills line by line: with two columns, cards 0, 1 and 2 go to (0, 0), (0, 1) and (1, 0). Top
  // alignment keeps a short card from being stretched to its neighbour's height.
  for (int i = 0; i < m_cards.size(); ++i) m_grid->addWidget(m_cards.at(i), i / columns, i % columns, Qt::AlignTop);
  // Covers both columns even when one is used: a stretch left on the empty second column would
  // take half the width.
  for (int c = 0; c < 2; ++c) m_grid->setColumnStretch(c, c < columns ? 1 : 0);
}

}  // namespace veltro::shell

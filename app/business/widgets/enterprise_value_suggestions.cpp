/*
 * Offers a list of JSON options for picking one, as a row of chips when there are at most three
 * and as a popup menu otherwise or when the caller asks for it. Both forms identify an option by
 * its index and end in pick(), which hands the option itself to the callback. Widths follow the
 * window and are set again whenever the view is shown.
 */
#include "business/widgets/enterprise_value_suggestions.h"

#include "kit/app_menu.h"
#include "kit/chip.h"
#include "kit/flow_layout.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>

namespace veltro::business {

// The string case is tested first because get_ref throws on another JSON type.
QString suggestionText(const Json &option) {
  return option.is_string() ? json::qstr(option.get_ref<const std::string &>()) : json::textOf(option);
}

// Leaves 80 pixels of the window free within fixed bounds: a window of 300 gives 220, one of 800
// gives 320, one of 200 gives 160.
int EnterpriseValueSuggestions::maxItemWidth(int windowWidth) { return std::clamp(windowWidth - 80, 160, 320); }

// Options that are not an array count as an empty list, which gives a view without chips, or a
// menu without entries if menuOnly is set.
EnterpriseValueSuggestions::EnterpriseValueSuggestions(Json options, OnSelected onSelected, QString label,
                                                       bool menuOnly, QWidget *parent)
    : QWidget(parent), m_options(options.is_array() ? std::move(options) : Json::array()), m_onSelected(std::move(onSelected)) {
  setObjectName(QStringLiteral("value-suggestions"));
  const int count = int(m_options.size());
  if (!menuOnly && count <= 3) {
    auto *flow = new kit::FlowLayout(this, 8, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < count; ++i) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Action, suggestionText(m_options[size_t(i)]), this);
      chip->setObjectName(QStringLiteral("value-suggestion-%1").arg(i));
      chip->setAccessibleName(chip->text());
      connect(chip, &QAbstractButton::clicked, this, [this, i] { pick(i); });
      flow->addWidget(chip);
      m_chips.append(chip);
    }
    return;
  }
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, kit::tokens::kSpace10, 0, kit::tokens::kSpace10);
  m_menu = new kit::AppPopupMenuButton(this);
  m_menu->setObjectName(QStringLiteral("value-suggestions-menu"));
  m_menu->setAccessibleName(label);
  m_menu->setTooltip(label);
  auto *face = new QWidget;
  auto *faceRow = new QHBoxLayout(face);
  faceRow->setContentsMargins(0, 0, 0, 0);
  faceRow->setSpacing(kit::tokens::kSpace4);
  auto *text = new QLabel(label, face);
  text->setTextFormat(Qt::PlainText);
  // Reserves the full width of the label, so the layout cannot squeeze it and cut the text.
  text->setMinimumWidth(text->fontMetrics().horizontalAdvance(label));
  auto *arrow = new QLabel(face);
  arrow->setFixedSize(kit::tokens::kSmallIconSize, kit::tokens::kSmallIconSize);
  arrow->setPixmap(kit::lineIcon(kit::Icon::ExpandMore, kit::Theme::current().colors().onSurfaceVariant, 18).pixmap(18, 18));
  faceRow->addWidget(text);
  faceRow->addWidget(arrow);
  m_menu->setChild(face);
  // The entries carry the index into m_options as their value, which the handler below turns back
  // into an int for pick().
  m_menu->setItemBuilder([this] {
    QList<kit::AppPopupMenuEntry> entries;
    for (int i = 0; i < int(m_options.size()); ++i) {
      entries.append(kit::AppPopupMenuEntry::item(i, suggestionText(m_options[size_t(i)]), std::nullopt,
                                                  QStringLiteral("value-suggestion-%1").arg(i)));
    }
    return entries;
  });
  connect(m_menu, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) { pick(value.toInt()); });
  row->addWidget(m_menu);
  row->addStretch(1);
  applyWidth();
}

// An index out of range or a missing callback makes this do nothing.
void EnterpriseValueSuggestions::pick(int index) {
  if (index < 0 || index >= int(m_options.size()) || !m_onSelected) return;
  // A copy: the callback may rebuild whatever holds this view.
  const Json option = m_options[size_t(index)];
  m_onSelected(option);
}

// The width is worked out again here because the view may have been placed in its final window
// only after construction.
void EnterpriseValueSuggestions::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  applyWidth();
}

void EnterpriseValueSuggestions::applyWidth() {
  const int width = maxItemWidth(window() ? window()->width() : 800);
  for (kit::Chip *chip : std::as_const(m_chips)) chip->setMaximumWidth(width);
  // The smallest result of maxItemWidth() is also 160, so the upper width never falls below the
  // lower one. The height has no upper limit.
  if (m_menu) m_menu->setMenuConstraints({160, double(width), 0, std::numeric_limits<double>::infinity()});
}

}  // namespace veltro::business

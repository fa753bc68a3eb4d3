/*
 * Builds a row of buttons from a list of segments and keeps the values of the selected ones.
 * m_segments and m_buttons run in parallel by index, and m_selected is the one record of the
 * selection. A click goes through onClicked, which works out the next selection, stores it, has
 * refresh show it on the buttons and then emits selectionChanged; the setters take the same way
 * through refresh but emit nothing. A new segment list replaces the buttons altogether.
 */
#include "kit/segmented_button.h"

#include "kit/app_style.h"
#include "kit/focus_ring.h"
#include "kit/glyphs.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>

namespace veltro::kit {

namespace {

// One segment: round at the row's outer ends only, and the focus ring follows that shape.
class SegmentButton : public QToolButton, public FocusRingShape {
 public:
  SegmentButton(bool roundStart, bool roundEnd, QWidget *parent)
      : QToolButton(parent), m_roundStart(roundStart), m_roundEnd(roundEnd) {}

  // As tall as the token: the style's hint adds its frame margins to the text's line, though the
  // line fits the token's height with room to spare.
  [[nodiscard]] QSize sizeHint() const override { return {QToolButton::sizeHint().width(), tokens::kSegmentHeight}; }
  [[nodiscard]] QSize minimumSizeHint() const override {
    // The smaller of the two heights, so the minimum never exceeds the height sizeHint asks for.
    return {QToolButton::minimumSizeHint().width(), std::min(QToolButton::minimumSizeHint().height(), int(tokens::kSegmentHeight))};
  }

  [[nodiscard]] RingOutline focusRingOutline() const override {
    // Half the height caps the radius, so two round corners on one side cannot overlap: a segment
    // 20 px high gets 10 at most.
    const qreal radius = std::min<qreal>(tokens::kRadiusSegment, height() / 2.0);
    const qreal start = m_roundStart ? radius : 0;
    const qreal end = m_roundEnd ? radius : 0;
    return {QRectF(QPointF(0, 0), QSizeF(size())), start, end, end, start};
  }

 private:
  bool m_roundStart;
  bool m_roundEnd;
};

}  // namespace

SegmentedButton::SegmentedButton(QWidget *parent) : QWidget(parent), m_layout(new QHBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  // Segment names follow the row's name, which is usually set after construction.
  connect(this, &QObject::objectNameChanged, this, [this] {
    for (qsizetype i = 0; i < m_segments.size() && i < m_buttons.size(); ++i) {
      // A segment with a name of its own keeps it; only names derived from the row's are made
      // again.
      if (m_segments.at(i).objectName.isEmpty()) {
        m_buttons.at(i)->setObjectName(objectName() + QLatin1Char('-') + m_segments.at(i).value);
      }
    }
  });
}

SegmentedButton::SegmentedButton(const QList<Segment> &segments, bool multiSelect, QWidget *parent)
    : SegmentedButton(parent) {
  m_multi = multiSelect;
  setSegments(segments);
}

// Values the new list still has stay selected, the others drop out: with a and b selected, a list
// of b and c leaves b. Nothing is selected in place of a dropped value.
void SegmentedButton::setSegments(const QList<Segment> &segments) {
  m_segments = segments;
  QStringList kept;
  for (const QString &value : std::as_const(m_selected)) {
    for (const Segment &segment : segments) {
      if (segment.value == value) kept << value;
    }
  }
  m_selected = kept;
  rebuild();
}

void SegmentedButton::setMultiSelectionEnabled(bool enabled) {
  m_multi = enabled;
  // Leaving multiple selection keeps the first stored value, so b and c become b.
  if (!m_multi && m_selected.size() > 1) m_selected = m_selected.mid(0, 1);
  refresh();
}

// Only onClicked reads this, so the present selection stays as it is.
void SegmentedButton::setEmptySelectionAllowed(bool allowed) { m_allowEmpty = allowed; }

void SegmentedButton::setShowSelectedIcon(bool show) {
  m_showSelectedIcon = show;
  refresh();
}

void SegmentedButton::setSelected(const QStringList &values) {
  QStringList next;
  // Walking the segments rather than the values gives the segments' order and drops unknown
  // values: with segments a, b, c, the values c, x, a give a, c. Single selection then keeps a.
  for (const Segment &segment : std::as_const(m_segments)) {
    if (values.contains(segment.value)) next << segment.value;
  }
  if (!m_multi && next.size() > 1) next = next.mid(0, 1);
  m_selected = next;
  refresh();
}

QToolButton *SegmentedButton::button(const QString &value) const {
  for (qsizetype i = 0; i < m_segments.size(); ++i) {
    if (m_segments.at(i).value == value) return m_buttons.value(i);
  }
  return nullptr;
}

// Pointers got from button() are invalid after this. A deleted button also leaves the layout, so
// the new ones fill an empty row.
void SegmentedButton::rebuild() {
  qDeleteAll(m_buttons);
  m_buttons.clear();
  for (qsizetype i = 0; i < m_segments.size(); ++i) {
    const Segment &segment = m_segments.at(i);
    auto *button = new SegmentButton(i == 0, i == m_segments.size() - 1, this);
    button->setObjectName(segment.objectName.isEmpty() ? objectName() + QLatin1Char('-') + segment.value
                                                       : segment.objectName);
    button->setAccessibleName(segment.label);
    button->setText(segment.label);
    button->setEnabled(segment.enabled);
    // A checkable button would flip by itself even on a click that onClicked turns down, such as
    // one on the last selected segment.
    button->setCheckable(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(tokens::kChipIconSize, tokens::kChipIconSize));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFixedHeight(tokens::kSegmentHeight);
    button->setProperty(kRoleProperty, QStringLiteral("segment"));
    // A lone segment is both first and last, so it is tested for before either.
    const QString position = m_segments.size() == 1 ? QStringLiteral("only")
                             : i == 0                 ? QStringLiteral("first")
                             : i == m_segments.size() - 1 ? QStringLiteral("last")
                                                          : QStringLiteral("middle");
    button->setProperty("segmentPosition", position);
    const QString value = segment.value;
    connect(button, &QToolButton::clicked, this, [this, value] { onClicked(value); });
    m_layout->addWidget(button);
    m_buttons.append(button);
  }
  // New buttons have no icon or selected state until this runs.
  refresh();
}

void SegmentedButton::onClicked(const QString &value) {
  QStringList next = m_selected;
  if (m_multi) {
    if (next.contains(value)) {
      // The last selected segment stays, and no signal goes out.
      if (next.size() == 1 && !m_allowEmpty) return;
      next.removeAll(value);
    } else {
      // Keep the segments' order, not the order of clicks.
      next << value;
      // With segments a, b, c and c selected, a click on a makes c, a above and a, c after this
      // loop.
      QStringList ordered;
      for (const Segment &segment : std::as_const(m_segments)) {
        if (next.contains(segment.value)) ordered << segment.value;
      }
      next = ordered;
    }
  } else if (next.contains(value)) {
    if (!m_allowEmpty) return;
    next.clear();
  } else {
    next = QStringList{value};
  }
  if (next == m_selected) return;
  m_selected = next;
  refresh();
  // Emitted last, so a handler that calls selected() or looks at the buttons finds the new state.
  Q_EMIT selectionChanged(m_selected);
}

void SegmentedButton::refresh() {
  const ColorScheme &colors = Theme::current().colors();
  for (qsizetype i = 0; i < m_segments.size() && i < m_buttons.size(); ++i) {
    const Segment &segment = m_segments.at(i);
    QToolButton *button = m_buttons.at(i);
    const bool on = m_selected.contains(segment.value);
    setSelectedProperty(button, on);
    button->setAccessibleDescription(on ? QStringLiteral("已选中") : QString());
    // The check mark takes the place of the segment's own icon while it is selected; the other
    // branch puts that icon back.
    if (on && m_showSelectedIcon) {
      button->setIcon(glyphIcon(Glyph::Check, colors.onSecondaryContainer, tokens::kChipIconSize));
    } else {
      button->setIcon(segment.icon);
    }
  }
}

}  // namespace veltro::kit

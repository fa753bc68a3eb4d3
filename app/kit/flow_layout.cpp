/*
 * Arranges items in runs, starting a new one when the next item does not fit. doLayout is the one
 * walk that breaks runs: heightForWidth uses it to measure and setGeometry to place, so both
 * agree. The layout owns its items until takeAt hands one back, and the destructor deletes those
 * left.
 */
#include "kit/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace veltro::kit {

FlowLayout::FlowLayout(QWidget *parent, int spacing, int runSpacing)
    : QLayout(parent), m_spacing(spacing), m_runSpacing(runSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem *item = takeAt(0)) delete item;
}

void FlowLayout::setSpacing(int spacing) {
  m_spacing = spacing;
  invalidate();
}

void FlowLayout::setRunSpacing(int runSpacing) {
  m_runSpacing = runSpacing;
  invalidate();
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

void FlowLayout::insertWidget(int index, QWidget *widget) {
  addChildWidget(widget);
  auto *item = new QWidgetItem(widget);
  // Positions out of range are clamped: -1 inserts at the front, one too large appends.
  m_items.insert(std::clamp<qsizetype>(index, 0, m_items.size()), item);
  invalidate();
}

int FlowLayout::count() const { return static_cast<int>(m_items.size()); }

QLayoutItem *FlowLayout::itemAt(int index) const { return m_items.value(index); }

QLayoutItem *FlowLayout::takeAt(int index) {
  if (index < 0 || index >= m_items.size()) return nullptr;
  return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return doLayout(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  QSize size;
  // The largest minimum in each direction, not a sum, since wrapping can give each item its own
  // run.
  for (const QLayoutItem *item : m_items) size = size.expandedTo(item->minimumSize());
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
  // One run holding everything: the width the row would like.
  int width = 0;
  int height = 0;
  int visible = 0;
  for (const QLayoutItem *item : m_items) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += hint.width() + (visible++ > 0 ? m_spacing : 0);
    height = std::max(height, hint.height());
  }
  const QMargins margins = contentsMargins();
  return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  doLayout(rect, true);
}

int FlowLayout::doLayout(const QRect &rect, bool apply) const {
  const QMargins margins = contentsMargins();
  const QRect area = rect.marginsRemoved(margins);
  int x = area.x();
  int y = area.y();
  int runHeight = 0;
  bool runStarted = false;
  for (QLayoutItem *item : m_items) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // An item wider than the area shrinks to it, but not below its minimum: a hint of 300 in 200
    // becomes 200, or 240 if that is the minimum.
    const int w = std::min(hint.width(), std::max(area.width(), item->minimumSize().width()));
    // QRect::right() is x + width - 1, hence the + 1: in a width of 100, two items of 46 with
    // spacing 8 end exactly at 100 and share a run. The first item of a run stays put, or an
    // oversized one would leave an empty run above it.
    if (runStarted && x + w > area.right() + 1) {
      x = area.x();
      y += runHeight + m_runSpacing;
      runHeight = 0;
      runStarted = false;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), QSize(w, hint.height())));
    x += w + m_spacing;
    runHeight = std::max(runHeight, hint.height());
    runStarted = true;
  }
  // y already includes the top margin. Without margins, two runs of 30 with 8 between them give
  // 68.
  return y + runHeight - rect.y() + margins.bottom();
}

}  // namespace veltro::kit

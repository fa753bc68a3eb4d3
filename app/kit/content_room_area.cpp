/*
 * Raises the content's minimum height on each resize to a share of the window's height, so that a
 * page whose rows no longer fit grows past the viewport and scrolls.
 */
#include "kit/content_room_area.h"

#include <QResizeEvent>

#include <algorithm>

namespace veltro::kit {

ContentRoomArea::ContentRoomArea(QWidget *page, QWidget *content, QWidget *parent)
    : QScrollArea(parent), m_content(content) {
  setObjectName(QStringLiteral("content-room-area"));
  setFrameShape(QFrame::NoFrame);
  // The page fills the viewport but keeps its minimum size, so a raised minimum makes it scroll.
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  page->setAutoFillBackground(false);
  setWidget(page);
}

int ContentRoomArea::contentRoom() const {
  // Half the window, never more than the area shows at once (the content scrolls on its own).
  const int half = (window() ? window()->height() : height()) / 2;
  // A window 800 high gives 400; if the viewport is just 300 high, the result is 300.
  return std::max(0, std::min(half, viewport()->height()));
}

void ContentRoomArea::resizeEvent(QResizeEvent *event) {
  QScrollArea::resizeEvent(event);
  fit();
}

void ContentRoomArea::fit() {
  if (!m_content) return;
  const int room = contentRoom();
  if (m_content->minimumHeight() != room) m_content->setMinimumHeight(room);
}

}  // namespace veltro::kit

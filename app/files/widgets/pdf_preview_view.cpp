/*
 * Shows a PDF as one scrolling column of pages and searches its text. The pages come from a module
 * loaded on demand; once they report ready, relayout computes a top and a size for each page, and
 * scrolling, painting and jumps all work from those two lists. The scroll bars hold the position,
 * and the current page is derived from it. The searcher reads text through the view's document,
 * one page per turn of the event loop, and reports matches that the view can scroll to.
 */
#include "files/widgets/pdf_preview_view.h"

#include "foundation/modules/program_module.h"

#include <QIODevice>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace veltro::files {

// Answers null when the module or its function cannot be had. The callback is passed by address
// because the opener has C linkage; the opener moves it out during the call, so the local may end
// afterwards. The raw pointer that comes back is owned by the caller, hence the unique_ptr.
std::unique_ptr<PdfPages> PdfPages::open(QIODevice *device, std::function<void()> changed) {
  auto opener = reinterpret_cast<PdfPagesOpener>(
      modules::programModuleFunction(QString::fromLatin1(kPdfModule), kPdfPagesOpener));
  if (!opener) return nullptr;
  return std::unique_ptr<PdfPages>(opener(device, &changed));
}

// ---- PdfTextSearcher ----

PdfTextSearcher::PdfTextSearcher(QObject *parent) : QObject(parent) {
  // Two timers drive a search. The quiet one restarts with each new text, so fast typing leads to
  // one search; the step one has interval 0 and lets events through between two pages, so a long
  // document does not block the window.
  m_quiet.setSingleShot(true);
  m_quiet.setInterval(kQuietMs);
  connect(&m_quiet, &QTimer::timeout, this, &PdfTextSearcher::start);
  m_step.setSingleShot(true);
  m_step.setInterval(0);
  connect(&m_step, &QTimer::timeout, this, &PdfTextSearcher::searchNextPage);
}

void PdfTextSearcher::setDocument(PdfPreviewView *view) {
  m_view = view;
  reset();
}

PdfPages *PdfTextSearcher::pages() const { return m_view ? m_view->document() : nullptr; }

int PdfTextSearcher::pageCount() const { return pages() ? pages()->pageCount() : 0; }

// Both timers stop first, so no step of the former search adds matches to the new one. m_searching
// is already true during the quiet wait, which lets listeners show progress from the first key.
void PdfTextSearcher::search(const QString &text, bool immediately) {
  m_text = text.trimmed();
  m_quiet.stop();
  m_step.stop();
  m_matches.clear();
  m_current.reset();
  m_searching = !m_text.isEmpty();
  m_page = 0;
  if (m_text.isEmpty()) {
    Q_EMIT changed();
    return;
  }
  if (immediately) {
    start();
  } else {
    m_quiet.start();
    Q_EMIT changed();
  }
}

void PdfTextSearcher::reset() {
  m_quiet.stop();
  m_step.stop();
  m_text.clear();
  m_matches.clear();
  m_current.reset();
  m_searching = false;
  m_page = 0;
  Q_EMIT changed();
}

void PdfTextSearcher::start() {
  m_page = 0;
  m_searching = true;
  Q_EMIT changed();
  m_step.start();
}

// Handles one page, then arms the step timer for the next. A document that has gone ends the
// search like the last page does.
void PdfTextSearcher::searchNextPage() {
  PdfPages *document = pages();
  if (!document || m_page >= document->pageCount()) {
    m_searching = false;
    Q_EMIT changed();
    return;
  }
  const int page = m_page;
  const QString text = document->pageText(page);
  const bool hadMatches = !m_matches.isEmpty();
  qsizetype from = 0;
  while (true) {
    const qsizetype at = text.indexOf(m_text, from, Qt::CaseInsensitive);
    if (at < 0) break;
    PdfSearchMatch match{page, document->textRects(page, int(at), int(m_text.size()))};
    m_matches.append(match);
    // Continues behind the match, so matches do not overlap: "aa" in "aaaa" is found at 0 and 2.
    // An empty text would never advance here; search() returns before starting a timer for one.
    from = at + m_text.size();
  }
  ++m_page;
  // The first match found becomes current at once; later pages add matches without moving the
  // reader.
  if (!hadMatches && !m_matches.isEmpty()) setCurrent(0);
  if (m_page >= document->pageCount()) m_searching = false;
  Q_EMIT changed();
  if (m_searching) m_step.start();
}

// The index has to lie inside m_matches. Listeners of changed() are not told here; that is left to
// the callers.
void PdfTextSearcher::setCurrent(std::optional<int> index) {
  m_current = index;
  if (index) Q_EMIT currentMatchChanged(m_matches.at(*index));
}

void PdfTextSearcher::next() {
  if (m_matches.isEmpty()) return;
  // Stops at the last match without wrapping: with 3 matches and index 2, min(3, 2) stays 2. The
  // match is announced again all the same, which brings the view back to it.
  const int index = m_current ? std::min<int>(*m_current + 1, int(m_matches.size()) - 1) : 0;
  setCurrent(index);
  Q_EMIT changed();
}

void PdfTextSearcher::previous() {
  if (m_matches.isEmpty()) return;
  // With no current match, going back begins at the last one.
  const int index = m_current ? std::max(*m_current - 1, 0) : int(m_matches.size()) - 1;
  setCurrent(index);
  Q_EMIT changed();
}

// The rectangles are handed on as textRects gave them, in page points and not in pixels; the flag
// marks the current match.
QList<std::pair<QRectF, bool>> PdfTextSearcher::highlightsOn(int page) const {
  QList<std::pair<QRectF, bool>> out;
  for (int i = 0; i < m_matches.size(); ++i) {
    if (m_matches.at(i).page != page) continue;
    for (const QRectF &rect : m_matches.at(i).rects) out.append({rect, m_current && *m_current == i});
  }
  return out;
}

// ---- PdfPreviewView ----

PdfPreviewView::PdfPreviewView(std::unique_ptr<QIODevice> device, int initialPage, QWidget *parent)
    : QAbstractScrollArea(parent), m_device(std::move(device)), m_initialPage(std::max(1, initialPage)) {
  setObjectName(QStringLiteral("file-preview-pdf"));
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  m_images.setMaxCost(int(kImageCacheBytes / 1024));  // in KiB
  m_document = PdfPages::open(m_device.get(), [this] { onStatus(); });
  if (!m_document) {
    // Told once the caller could connect.
    QTimer::singleShot(0, this, [this] { Q_EMIT documentFailed(); });
    return;
  }
  // A document loaded at once has changed its status before the callback was connected, so the
  // status is looked at here too.
  onStatus();
}

PdfPreviewView::~PdfPreviewView() {
  // The document reads the device until it is closed.
  if (m_document) m_document->close();
}

int PdfPreviewView::pageCount() const { return m_ready ? m_document->pageCount() : 0; }

void PdfPreviewView::onStatus() {
  const PdfPages::Status status = m_document->status();
  if (status == PdfPages::Status::Ready && !m_ready) {
    // The order matters: relayout does nothing until m_ready is set, goToPage needs the tops that
    // relayout fills, and documentReady comes last so that listeners find page count and position
    // in place.
    m_ready = true;
    relayout();
    goToPage(std::min(m_initialPage, std::max(1, pageCount())));
    updateCurrentPage();
    Q_EMIT documentReady();
  } else if (status == PdfPages::Status::Error && !m_ready) {
    Q_EMIT documentFailed();
  }
}

QList<PdfOutlineNode> PdfPreviewView::outline() const {
  if (!m_ready) return {};
  return m_document->outline();
}

// Layers run in the order added, for each page painted, with the page's rectangle in viewport
// coordinates and its index from 0.
void PdfPreviewView::addPageLayer(PageLayer layer) {
  m_layers.append(std::move(layer));
  viewport()->update();
}

void PdfPreviewView::setZoom(qreal zoom) {
  const qreal next = std::clamp(zoom, 0.1, 8.0);
  if (qFuzzyCompare(next, m_zoom)) return;
  // The same page stays at the top.
  const int page = m_currentPage;
  // The page was copied beforehand because relayout changes the scroll range, which can move the
  // position and with it m_currentPage.
  m_zoom = next;
  relayout();
  goToPage(page);
}

// Fills m_tops and m_sizes together, one entry per page, in content coordinates without scrolling.
// Pages all get the same width whatever their point size: at 600 pixels, a page of 200 x 300
// points becomes 600 x 900, and the next top lies 900 plus one margin lower. A page that reports
// no width takes the ratio 1.414.
void PdfPreviewView::relayout() {
  m_tops.clear();
  m_sizes.clear();
  if (!m_ready) return;
  const qreal fitWidth = std::max(40, viewport()->width() - 2 * kPageMargin);
  const qreal width = fitWidth * m_zoom;
  qreal y = kPageMargin;
  qreal widest = 0;
  for (int i = 0; i < m_document->pageCount(); ++i) {
    const QSizeF points = m_document->pagePointSize(i);
    const qreal ratio = points.width() > 0 ? points.height() / points.width() : 1.414;
    m_tops.append(y);
    m_sizes.append(QSizeF(width, width * ratio));
    y += width * ratio + kPageMargin;
    widest = std::max(widest, width);
  }
  verticalScrollBar()->setRange(0, std::max(0, int(y) - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(40);
  horizontalScrollBar()->setRange(0, std::max(0, int(widest + 2 * kPageMargin) - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  viewport()->update();
}

QRectF PdfPreviewView::pageRect(int pageIndex) const {
  if (pageIndex < 0 || pageIndex >= m_tops.size()) return {};
  // Centres a page narrower than the viewport, (1000 - 600) / 2 = 200, and keeps a wider one at
  // the margin so that horizontal scrolling reaches its left edge.
  const qreal left = std::max<qreal>(kPageMargin, (viewport()->width() - m_sizes.at(pageIndex).width()) / 2);
  return QRectF(QPointF(left - horizontalScrollBar()->value(), m_tops.at(pageIndex) - verticalScrollBar()->value()),
                m_sizes.at(pageIndex));
}

int PdfPreviewView::pageAt(qreal y) const {
  if (m_tops.isEmpty()) return 0;
  // Finds the first top beyond y and steps back one. With tops 10, 500 and 990, y = 500 gives
  // index 1; y = 5 would give -1 and is raised to 0. The gap below a page counts as that page.
  const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend(), y);
  return std::max(0, int(it - m_tops.cbegin()) - 1);
}

// Pages count from 1 here and are clamped, so callers may pass one too few or too many.
void PdfPreviewView::goToPage(int page) {
  if (!m_ready || m_tops.isEmpty()) return;
  const int index = std::clamp(page - 1, 0, int(m_tops.size()) - 1);
  verticalScrollBar()->setValue(int(m_tops.at(index) - kPageMargin));
  // Called directly because setValue triggers no scrolling when the value stays the same.
  updateCurrentPage();
}

// Unlike goToPage, the index counts from 0 and a bad one is ignored. The location is in points: a
// 300 point page shown 600 pixels wide has scale 2, so y = 50 lands 100 pixels below the page's
// top.
void PdfPreviewView::goToLocation(int pageIndex, QPointF location) {
  if (!m_ready || pageIndex < 0 || pageIndex >= m_tops.size()) return;
  const QSizeF points = m_document->pagePointSize(pageIndex);
  const qreal scale = points.width() > 0 ? m_sizes.at(pageIndex).width() / points.width() : 1;
  verticalScrollBar()->setValue(int(m_tops.at(pageIndex) + location.y() * scale - kPageMargin));
  updateCurrentPage();
}

void PdfPreviewView::showMatch(const PdfSearchMatch &match) {
  if (!m_document) return;
  if (match.rects.isEmpty()) {
    goToPage(match.page + 1);
    return;
  }
  // The match a third down the view.
  const QSizeF points = m_document->pagePointSize(match.page);
  const qreal scale = points.width() > 0 && match.page < m_sizes.size() ? m_sizes.at(match.page).width() / points.width() : 1;
  if (match.page >= m_tops.size()) return;
  verticalScrollBar()->setValue(int(m_tops.at(match.page) + match.rects.first().top() * scale - viewport()->height() / 3));
  updateCurrentPage();
  // The current match may change without any scrolling, and the layers have to be painted again
  // even then.
  viewport()->update();
}

void PdfPreviewView::updateCurrentPage() {
  if (!m_ready || m_tops.isEmpty()) return;
  // The current page is the one a third down the viewport, not the one at its top edge, so it
  // changes before the former page has left the view.
  const int page = pageAt(verticalScrollBar()->value() + viewport()->height() / 3.0) + 1;
  if (page == m_currentPage) return;
  m_currentPage = page;
  Q_EMIT currentPageChanged(page);
}

QImage PdfPreviewView::pageImage(int pageIndex, QSize size) {
  // The pixel size is part of the key, so a zoom or resize renders afresh while old sizes stay
  // until the cache needs room.
  const QString key = QStringLiteral("%1:%2x%3").arg(pageIndex).arg(size.width()).arg(size.height());
  if (QImage *cached = m_images.object(key)) return *cached;
  QImage image = m_document->render(pageIndex, size);
  // A failed render is not cached, so the next paint tries again.
  if (image.isNull()) return image;
  const int cost = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
  // The cache owns the copy and may delete it at once if its cost exceeds the limit, so the local
  // image is returned and not the cached one.
  m_images.insert(key, new QImage(image), cost);
  return image;
}

void PdfPreviewView::paintEvent(QPaintEvent *) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Window).darker(104));
  if (!m_ready || m_tops.isEmpty()) return;
  const qreal top = verticalScrollBar()->value();
  const int first = pageAt(top);
  const qreal dpr = devicePixelRatioF();
  for (int i = first; i < m_tops.size(); ++i) {
    const QRectF rect = pageRect(i);
    if (rect.top() > viewport()->height()) break;
    // Rendered in device pixels: 600 x 900 at ratio 2 gives 1200 x 1800, and setting the ratio on
    // the image draws it at 600 x 900 again.
    const QSize pixels = (rect.size() * dpr).toSize();
    QImage image = pageImage(i, pixels);
    painter.fillRect(rect, Qt::white);
    if (!image.isNull()) {
      image.setDevicePixelRatio(dpr);
      painter.drawImage(rect.topLeft(), image);
    }
    // One save covers all layers of a page: painter changes made by a layer reach the layers after
    // it, but not the next page.
    painter.save();
    for (const PageLayer &layer : m_layers) layer(painter, rect, i);
    painter.restore();
  }
}

QImage PdfPreviewView::grabViewport() {
  QImage image(viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  viewport()->render(&image);
  return image;
}

void PdfPreviewView::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  // The page at the top stays there after a resize.
  const int page = m_currentPage;
  const qreal offset = m_tops.isEmpty() ? 0 : verticalScrollBar()->value() - m_tops.value(page - 1);
  const qreal oldWidth = m_sizes.isEmpty() ? 1 : m_sizes.first().width();
  relayout();
  if (m_ready && !m_tops.isEmpty()) {
    const qreal newWidth = m_sizes.first().width();
    // The offset was measured before the new layout and grows with the width: 100 pixels at width
    // 600 become 150 at 900. It can be negative, since the current page is judged a third down.
    verticalScrollBar()->setValue(int(m_tops.value(page - 1) + offset * newWidth / std::max<qreal>(1, oldWidth)));
  }
}

// The base class is not called: nothing in the viewport is shifted, the whole of it is painted
// again from the scroll values.
void PdfPreviewView::scrollContentsBy(int, int) {
  updateCurrentPage();
  viewport()->update();
}

void PdfPreviewView::wheelEvent(QWheelEvent *event) {
  if (event->modifiers() & Qt::ControlModifier) {
    // The two factors are inverse, so one step in and one step out return to the same zoom within
    // the limits.
    setZoom(m_zoom * (event->angleDelta().y() > 0 ? 1.1 : 1 / 1.1));
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

// Page keys move by document page, not by viewport height; goToPage clamps at both ends and
// ignores calls before the document is ready.
void PdfPreviewView::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
    case Qt::Key_PageDown:
      goToPage(m_currentPage + 1);
      return;
    case Qt::Key_PageUp:
      goToPage(m_currentPage - 1);
      return;
    case Qt::Key_Home:
      goToPage(1);
      return;
    case Qt::Key_End:
      goToPage(pageCount());
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

}  // namespace veltro::files

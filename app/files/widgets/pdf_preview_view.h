#pragma once
// The PDF preview: a painted list of pages over QPdfDocument (from bytes in memory or a random-access
// device over the local copy), only pages in view rendered, their images kept up to 96 MiB; page
// navigation, fit-to-width zoom from 0.1 to 8 times (Ctrl+wheel), and paint layers over each page
// (the text search's matches, then the evidence region).
//
// PdfTextSearcher searches page by page, one page per event loop turn, so a long document never
// stalls the window; it reports the page being searched and moves to the first match once found.

#include <QAbstractScrollArea>
#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QPdfDocument;

namespace veltro::files {

struct PdfOutlineNode {
  QString title;
  std::optional<int> page;  // from 0; none: no destination
  QPointF location;         // in points on that page
  QList<PdfOutlineNode> children;
};

struct PdfSearchMatch {
  int page = 0;  // from 0
  QList<QRectF> rects;  // in points
};

class PdfTextSearcher : public QObject {
  Q_OBJECT

 public:
  static constexpr int kQuietMs = 500;

  explicit PdfTextSearcher(QObject *parent = nullptr);

  void setDocument(QPdfDocument *document);
  // Starts after the quiet time, or at once. A blank text resets.
  void search(const QString &text, bool immediately = false);
  void reset();
  void next();
  void previous();

  [[nodiscard]] const QList<PdfSearchMatch> &matches() const { return m_matches; }
  [[nodiscard]] std::optional<int> currentIndex() const { return m_current; }
  [[nodiscard]] bool hasMatches() const { return !m_matches.isEmpty(); }
  [[nodiscard]] bool isSearching() const { return m_searching; }
  [[nodiscard]] int pageBeingSearched() const { return m_page; }
  [[nodiscard]] int pageCount() const;
  [[nodiscard]] const QString &lastText() const { return m_text; }
  // The rectangles of the matches on a page, and which of them is current.
  [[nodiscard]] QList<std::pair<QRectF, bool>> highlightsOn(int page) const;

 Q_SIGNALS:
  void changed();
  void currentMatchChanged(const veltro::files::PdfSearchMatch &match);

 private:
  void start();
  void searchNextPage();
  void setCurrent(std::optional<int> index);

  QPointer<QPdfDocument> m_document;
  QString m_text;
  QList<PdfSearchMatch> m_matches;
  std::optional<int> m_current;
  bool m_searching = false;
  int m_page = 0;
  QTimer m_quiet;
  QTimer m_step;
};

class PdfPreviewView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kPageMargin = 8;
  static constexpr qint64 kImageCacheBytes = 100663296;  // 96 MiB
  using PageLayer = std::function<void(QPainter &painter, const QRectF &pageRect, int pageIndex)>;

  // Reads the document from `device` (kept for the view's life) and opens at `initialPage` (from 1).
  PdfPreviewView(std::unique_ptr<QIODevice> device, int initialPage, QWidget *parent = nullptr);
  ~PdfPreviewView() override;

  [[nodiscard]] QPdfDocument *document() const { return m_document; }
  [[nodiscard]] bool isReady() const { return m_ready; }
  [[nodiscard]] int pageCount() const;
  [[nodiscard]] int currentPage() const { return m_currentPage; }  // from 1
  void goToPage(int page);                                          // from 1
  void goToLocation(int pageIndex, QPointF location);
  void showMatch(const PdfSearchMatch &match);
  [[nodiscard]] QList<PdfOutlineNode> outline() const;
  void addPageLayer(PageLayer layer);
  [[nodiscard]] qreal zoom() const { return m_zoom; }
  void setZoom(qreal zoom);
  // The rectangle of a page in viewport coordinates (for tests and layers).
  [[nodiscard]] QRectF pageRect(int pageIndex) const;
  // Renders what is visible now into an image (for tests and screenshots).
  [[nodiscard]] QImage grabViewport();

 Q_SIGNALS:
  void documentReady();
  void documentFailed();
  void currentPageChanged(int page);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void onStatus();
  void relayout();
  void updateCurrentPage();
  [[nodiscard]] int pageAt(qreal y) const;
  [[nodiscard]] QImage pageImage(int pageIndex, QSize size);

  std::unique_ptr<QIODevice> m_device;
  QPdfDocument *m_document = nullptr;
  QList<qreal> m_tops;     // document coordinates
  QList<QSizeF> m_sizes;   // in pixels at the current zoom
  qreal m_zoom = 1.0;      // 1: the page width fills the view
  int m_initialPage = 1;
  int m_currentPage = 1;
  bool m_ready = false;
  QList<PageLayer> m_layers;
  QCache<QString, QImage> m_images;
};

}  // namespace veltro::files

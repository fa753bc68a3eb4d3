#pragma once
// The PDF preview: a painted list of pages over a PDF document (from bytes in memory or a random-access
// device over the local copy), only pages in view rendered, their images kept up to 96 MiB; page
// navigation, fit-to-width zoom from 0.1 to 8 times (Ctrl+wheel), and paint layers over each page
// (the text search's matches, then the evidence region).
//
// PdfTextSearcher searches page by page, one page per event loop turn, so a long document never
// stalls the window; it reports the page being searched and moves to the first match once found.
//
// The document itself is read by Qt Pdf (PDFium), which lives in a module of its own, veltro_pdf,
// loaded on the first PDF shown (PdfPages::open): a start loads none of it.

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

// An open document, as the module reads it. Pages from 0, sizes and rectangles in points.
class PdfPages {
 public:
  enum class Status { Loading, Ready, Error };

  virtual ~PdfPages() = default;
  // Reads `device` (which must outlive the pages); `changed` is called when the status changes.
  // nullptr where the module cannot load.
  [[nodiscard]] static std::unique_ptr<PdfPages> open(QIODevice *device, std::function<void()> changed);

  [[nodiscard]] virtual Status status() const = 0;
  [[nodiscard]] virtual int pageCount() const = 0;
  [[nodiscard]] virtual QSizeF pagePointSize(int page) const = 0;
  [[nodiscard]] virtual QImage render(int page, QSize size) = 0;
  [[nodiscard]] virtual QString pageText(int page) const = 0;
  // The bounding rectangles of `length` characters of the page's text from `start`.
  [[nodiscard]] virtual QList<QRectF> textRects(int page, int start, int length) const = 0;
  [[nodiscard]] virtual QList<PdfOutlineNode> outline() const = 0;
  // Stops reading the device.
  virtual void close() = 0;
};
// The module's one exported function, and its name.
using PdfPagesOpener = PdfPages *(*)(QIODevice *device, std::function<void()> *changed);
inline constexpr char kPdfModule[] = "veltro_pdf";
inline constexpr char kPdfPagesOpener[] = "veltro_pdf_open";

class PdfPreviewView;

class PdfTextSearcher : public QObject {
  Q_OBJECT

 public:
  static constexpr int kQuietMs = 500;

  explicit PdfTextSearcher(QObject *parent = nullptr);

  void setDocument(PdfPreviewView *view);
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

  [[nodiscard]] PdfPages *pages() const;

  QPointer<PdfPreviewView> m_view;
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

  // nullptr when the module did not load (documentFailed follows).
  [[nodiscard]] PdfPages *document() const { return m_document.get(); }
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
  std::unique_ptr<PdfPages> m_document;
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

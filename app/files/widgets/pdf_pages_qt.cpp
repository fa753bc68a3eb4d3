// The PDF pages on Qt Pdf, in the module veltro_pdf that the preview loads on the first PDF
// (pdf_preview_view.cpp), so that a start loads neither Qt Pdf nor PDFium's libraries.
#include "files/widgets/pdf_preview_view.h"

#include <QModelIndex>
#include <QPdfBookmarkModel>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPolygonF>

namespace veltro::files {

namespace {

class QtPdfPages final : public PdfPages {
 public:
  QtPdfPages(QIODevice *device, std::function<void()> changed) {
    m_document.load(device);
    // Connected after the load: a document read at once is seen by the caller's first look.
    QObject::connect(&m_document, &QPdfDocument::statusChanged, &m_document, std::move(changed));
  }

  Status status() const override {
    switch (m_document.status()) {
      case QPdfDocument::Status::Ready: return Status::Ready;
      case QPdfDocument::Status::Error: return Status::Error;
      default: return Status::Loading;
    }
  }
  int pageCount() const override { return m_document.pageCount(); }
  QSizeF pagePointSize(int page) const override { return m_document.pagePointSize(page); }
  QImage render(int page, QSize size) override { return m_document.render(page, size); }
  QString pageText(int page) const override { return m_document.getAllText(page).text(); }
  QList<QRectF> textRects(int page, int start, int length) const override {
    const QPdfSelection selection = m_document.getSelectionAtIndex(page, start, length);
    QList<QRectF> rects;
    for (const QPolygonF &polygon : selection.bounds()) rects.append(polygon.boundingRect());
    return rects;
  }
  QList<PdfOutlineNode> outline() const override {
    QPdfBookmarkModel model;
    model.setDocument(&m_document);
    std::function<QList<PdfOutlineNode>(const QModelIndex &)> read = [&](const QModelIndex &parent) {
      QList<PdfOutlineNode> nodes;
      for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        PdfOutlineNode node;
        node.title = index.data(int(QPdfBookmarkModel::Role::Title)).toString();
        const QVariant page = index.data(int(QPdfBookmarkModel::Role::Page));
        if (page.isValid() && page.toInt() >= 0 && page.toInt() < m_document.pageCount()) node.page = page.toInt();
        node.location = index.data(int(QPdfBookmarkModel::Role::Location)).toPointF();
        node.children = read(index);
        nodes.append(node);
      }
      return nodes;
    };
    return read(QModelIndex());
  }
  void close() override { m_document.close(); }

 private:
  // Qt 6.4's text and selection readers are not const.
  mutable QPdfDocument m_document;
};

}  // namespace

}  // namespace veltro::files

extern "C" Q_DECL_EXPORT veltro::files::PdfPages *veltro_pdf_open(QIODevice *device, std::function<void()> *changed) {
  return new veltro::files::QtPdfPages(device, std::move(*changed));
}

#pragma once
// The small painted badge that stands for a file in file lists: kind, accent colour and spoken label
// follow from the name's extension through one table, and the shapes are vector paths in a 36 x 40
// design box, so long lists scroll without decoding any image.

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace veltro::files {

enum class FileIconKind { document, spreadsheet, presentation, pdf, markdown, text, image, archive, video, audio, code, file };

// "FileIconKind." followed by the value's name.
[[nodiscard]] QString fileIconKindText(FileIconKind kind);

struct FileIconStyle {
  QColor accent;
  QString label;  // the accessible name
  FileIconKind kind = FileIconKind::file;
};

// The style of a file name or path (backslashes count as separators; only the last extension).
[[nodiscard]] FileIconStyle fileIconStyle(const QString &name);

// Draws one kind into `box` (any size; the shapes scale from 36 x 40).
void paintFileTypeIcon(QPainter &painter, const QRectF &box, FileIconKind kind, const QColor &accent);

class FileTypeIcon : public QWidget {
  Q_OBJECT

 public:
  // `size` is the width; the height is size x 40 / 36. A blank preferred name falls back to the name.
  explicit FileTypeIcon(const QString &name, std::optional<QString> preferredName = std::nullopt, int size = 36,
                        QWidget *parent = nullptr);

  void setName(const QString &name, std::optional<QString> preferredName = std::nullopt);
  [[nodiscard]] const FileIconStyle &style() const { return m_style; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  FileIconStyle m_style;
  int m_size;
};

}  // namespace veltro::files

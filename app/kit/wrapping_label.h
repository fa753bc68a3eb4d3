#pragma once
// A label for text a user wrote (a question, a path): it wraps at word boundaries and, where a run
// has none (a path, a long number, "xxxx…"), at any character, so nothing is cut at its edge. It asks
// for the width of its text on one line and, in a layout that aligns it, is exactly as high as the
// lines need at the width it gets. The text is plain and selectable with the mouse; Ctrl+C copies
// the selection and Ctrl+A selects it all. Styled like any QLabel (style sheets, kit roles).
#include <QLabel>
#include <QTextLayout>

#include <memory>

namespace veltro::kit {

class WrappingLabel : public QLabel {
  Q_OBJECT
 public:
  explicit WrappingLabel(QWidget *parent = nullptr);
  ~WrappingLabel() override;

  // Shadows QLabel's: the layout of the text is kept here.
  void setText(const QString &text);
  [[nodiscard]] QString selectedText() const;
  void selectAll();

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void changeEvent(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  // The text laid out for a width of the text itself (without margins); cached for the last width.
  const QTextLayout &layoutFor(int textWidth) const;
  [[nodiscard]] int textHeight(int textWidth) const;
  [[nodiscard]] int naturalWidth() const;  // of the text on its own lines
  [[nodiscard]] int cursorAt(const QPoint &pos) const;
  void invalidate();

  mutable std::unique_ptr<QTextLayout> m_layout;
  mutable int m_layoutWidth = -1;
  mutable int m_naturalWidth = -1;
  mutable QString m_layoutText;
  mutable QString m_naturalText;
  int m_anchor = -1;
  int m_cursor = -1;
  bool m_selecting = false;
};

}  // namespace veltro::kit

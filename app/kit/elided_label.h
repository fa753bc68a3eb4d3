#pragma once
// A label that wraps its text to at most a number of lines and ends the last one with an ellipsis;
// the whole text is its tooltip when it is cut. Its height is what the shown lines need.
#include <QLabel>

namespace veltro::kit {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(int maxLines = 2, QWidget *parent = nullptr);
  void setFullText(const QString &text);
  void setMaxLinesAndText(int maxLines, const QString &text);
  [[nodiscard]] const QString &fullText() const { return m_full; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  // One line is as high at every width: no layout is asked for it (long lists of such rows).
  [[nodiscard]] bool hasHeightForWidth() const override { return m_maxLines > 1; }
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  // The text as shown at `width` and its line count.
  [[nodiscard]] std::pair<QString, int> layoutFor(int width) const;
  void refresh();

  int m_maxLines;
  QString m_full;
  bool m_elided = false;
};

}  // namespace veltro::kit

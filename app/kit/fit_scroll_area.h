#pragma once
// A vertical scroll area that asks for the whole height of its content, so that a dialog or sheet
// is as tall as what it shows and scrolls only when its host is too low. Its minimum is nothing,
// so the rows beside it (a dialog's title and buttons) keep their size and this part scrolls.
//
// By default it is not height-for-width: a box layout takes a height-for-width item's height as
// its minimum and would squeeze the other rows instead of letting this scroll. A panel that sizes
// itself by height-for-width (and caps that height itself) turns it on.

#include <QScrollArea>

namespace veltro::kit {

class FitScrollArea : public QScrollArea {
  Q_OBJECT

 public:
  explicit FitScrollArea(QWidget *content, QWidget *parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] bool hasHeightForWidth() const override;
  [[nodiscard]] int heightForWidth(int width) const override;
  void setHeightForWidthEnabled(bool enabled);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  [[nodiscard]] int neededHeight(int width) const;

  bool m_heightForWidth = false;
};

}  // namespace veltro::kit

#pragma once
// A vertical scroll area that asks for the whole height of its content, so that a dialog or sheet
// is as tall as what it shows and scrolls only when its host is too low.

#include <QScrollArea>

namespace veltro::account {

class FitScrollArea : public QScrollArea {
  Q_OBJECT

 public:
  explicit FitScrollArea(QWidget *content, QWidget *parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] bool hasHeightForWidth() const override;
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  [[nodiscard]] int neededHeight(int width) const;
};

}  // namespace veltro::account

#pragma once
// An inline text link (primary colour, underlined while hovered) that sits in a line of text.

#include <QAbstractButton>

namespace veltro::kit {

class LinkButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit LinkButton(const QString &text, QWidget *parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;
};

}  // namespace veltro::kit

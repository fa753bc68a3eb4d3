#pragma once
// An inline text link (primary colour, underlined while hovered) that sits in a line of text. It
// keeps room around its text for the focus ring, so the ring never runs into the words beside it.

#include "kit/focus_ring.h"

#include <QAbstractButton>

namespace veltro::kit {

class LinkButton : public QAbstractButton, public FocusRingShape {
  Q_OBJECT

 public:
  explicit LinkButton(const QString &text, QWidget *parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
  [[nodiscard]] RingOutline focusRingOutline() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
};

}  // namespace veltro::kit

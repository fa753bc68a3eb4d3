#pragma once
// The application check box: a rounded box in the theme's colours (outline when off, primary with
// a check mark when on), its label beside it. The focus ring surrounds the box, with room for it
// inside the control; the box paints no focus mark of its own.

#include "kit/focus_ring.h"

#include <QCheckBox>

namespace veltro::kit {

class CheckBox : public QCheckBox, public FocusRingShape {
  Q_OBJECT

 public:
  explicit CheckBox(const QString &text = QString(), QWidget *parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
  [[nodiscard]] RingOutline focusRingOutline() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  [[nodiscard]] bool hitButton(const QPoint &pos) const override;

 private:
  [[nodiscard]] QRect boxRect() const;
};

}  // namespace veltro::kit

#pragma once

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>

#include <functional>

namespace veltro::kit {

// A focusable frame that acts as one button: a left click released on it, Enter or Space run onTap.
class TapFrame : public QFrame {
 public:
  explicit TapFrame(QWidget *parent = nullptr) : QFrame(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> onTap;

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
    QFrame::mouseReleaseEvent(event);
  }
  void keyPressEvent(QKeyEvent *event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && onTap) {
      onTap();
      return;
    }
    QFrame::keyPressEvent(event);
  }
};

}  // namespace veltro::kit

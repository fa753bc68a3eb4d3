#pragma once
// A small indeterminate circular progress indicator (the spinner of busy buttons and pages).

#include <QColor>
#include <QPointer>
#include <QWidget>

class QPushButton;
class QVariantAnimation;

namespace veltro::kit {

class ProgressRing : public QWidget {
  Q_OBJECT

 public:
  // `diameter` in logical pixels; an invalid colour takes the theme's primary colour.
  explicit ProgressRing(int diameter, QWidget *parent = nullptr, const QColor &color = QColor());

  void setColor(const QColor &color);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  QColor m_color;
  qreal m_angle = 0;
  QPointer<QVariantAnimation> m_animation;
};

// A ring centred inside `button`, hidden until setButtonBusy shows it.
ProgressRing *addBusyRing(QPushButton *button, const QColor &color = QColor());
// While busy the button shows the ring in place of its text.
void setButtonBusy(QPushButton *button, ProgressRing *ring, bool busy, const QString &text);

}  // namespace veltro::kit

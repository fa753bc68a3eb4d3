#pragma once
// The layer under every in-window pop-up: covers its host (a navigator or a window) with a scrim,
// swallows pointer input to what lies below, keeps the keyboard focus inside the pop-up and places
// the pop-up's content in the centre (dialogs), at the bottom (sheets) or along the start edge
// (drawers).

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace veltro::kit {

class ModalOverlay : public QWidget {
  Q_OBJECT

 public:
  enum class Placement { Center, Bottom, Start, End };

  ModalOverlay(QWidget *host, Placement placement);
  ~ModalOverlay() override;

  // Where a pop-up opened from `context` is drawn: the nearest navigator (the outermost one with
  // `useRootNavigator`), else the root navigator when it is in the same window, else the window.
  [[nodiscard]] static QWidget *hostFor(QWidget *context, bool useRootNavigator);

  // The content is reparented into the overlay.
  void setContent(QWidget *content);
  [[nodiscard]] QWidget *content() const { return m_content; }
  [[nodiscard]] QWidget *host() const { return m_host; }

  void setScrimColor(const QColor &color);
  // 0 hidden .. 1 shown: bottom content slides in by it and the scrim fades with it.
  void setProgress(qreal progress);
  [[nodiscard]] qreal progress() const { return m_progress; }
  // Largest share of the host height a bottom pop-up takes.
  void setMaxHeightFactor(qreal factor);
  // Side content (Start, End) slides in by the progress too, as a drawer does; otherwise only
  // the scrim fades.
  void setSlidesIn(bool slides);

  // Shows the overlay above its siblings and focuses the first focusable widget of the content;
  // the control that had the focus gets it back when the overlay hides.
  void open();
  // Gives the focus back to `previous` as `closing` goes away, unless another pop-up took it.
  static void returnFocus(QWidget *closing, QWidget *previous);
  [[nodiscard]] QRect contentGeometry() const;

 Q_SIGNALS:
  void barrierClicked();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  void layoutContent();
  void focusContent();
  void onFocusChanged(QWidget *old, QWidget *now);
  [[nodiscard]] bool isTopOverlay() const;

  // Top edge of a centred pop-up once placed: it stays there when the content grows (a banner
  // appears), so what the user aims at does not move; reset when the host changes size.
  int m_anchorTop = -1;
  bool m_anchorArmed = false;
  QPointer<QWidget> m_host;
  QPointer<QWidget> m_content;
  QPointer<QWidget> m_returnFocus;
  Placement m_placement;
  QColor m_scrim;
  qreal m_progress = 1.0;
  qreal m_maxHeightFactor = 9.0 / 16.0;
  bool m_slidesIn = false;
};

}  // namespace veltro::kit

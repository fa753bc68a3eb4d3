#pragma once
// A pop-up panel at a fixed place of its host (the account panel sits at the window's top left)
// over a scrim: registered as a pop-up route with the navigator, closed by a click on the scrim,
// Esc, the route's pop or close(), and awaitable. Tab stays inside it while it is the newest
// pop-up; closing gives the focus back to what had it.

#include "kit/one_shot.h"

#include <QMargins>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace veltro::kit {
class Route;
}

namespace veltro::kit {

struct AnchoredPopupOptions {
  QMargins margins{20, 76, 20, 20};  // from the host's edges (the right margin only limits)
  int width = 360;
  QString objectName = QStringLiteral("anchored-popup");
  QString routeName = QStringLiteral("anchored-popup");
};

class AnchoredPopup : public QWidget {
  Q_OBJECT

 public:
  ~AnchoredPopup() override;

  // Opens over the host of `anchor` (its root navigator, else its window); the popup owns `content`.
  static AnchoredPopup *open(QWidget *anchor, QWidget *content, AnchoredPopupOptions options = {});
  static QCoro::Task<QVariant> show(QWidget *anchor, QWidget *content, AnchoredPopupOptions options = {});

  [[nodiscard]] static AnchoredPopup *of(const QWidget *widget);
  void dismiss(const QVariant &result = {});
  // The popup is the newest pop-up of its navigator (or has no navigator).
  [[nodiscard]] bool isTopmost() const;
  [[nodiscard]] QWidget *content() const { return m_content; }
  [[nodiscard]] OneShot<QVariant> result() const { return m_result; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  AnchoredPopup(QWidget *host, QWidget *content, AnchoredPopupOptions options);
  void place();
  void onFocusChanged(QWidget *old, QWidget *now);

  QPointer<QWidget> m_host;
  QPointer<QWidget> m_content;
  QPointer<QWidget> m_returnFocus;  // had the focus when the pop-up opened; gets it back on close
  QPointer<Route> m_route;
  AnchoredPopupOptions m_options;
  OneShot<QVariant> m_result;
  bool m_closing = false;
};

}  // namespace veltro::kit

#pragma once
// A side panel that slides over the page from its left or right edge above a scrim, on the kit's
// modal overlay: drawn over the nearest navigator (else the window) and registered there as a
// pop-up route, so the history and a back action see it. Escape and a click on the scrim close it
// unless its content is busy (setPopupBusy) or its route refuses; it focuses its first input when it
// opens (initialFocusTarget) and gives the focus back to the control that had it when it closes.
//
//   auto *filters = new FilterPanel;                   // the drawer takes ownership
//   kit::Drawer::open(filterButton, filters, {.edge = kit::Drawer::Edge::Right});
//   // inside the content: kit::Drawer::close(this);

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QVariant>

class QVariantAnimation;

namespace veltro::kit {

class ModalOverlay;
class Route;

class Drawer : public QFrame {
  Q_OBJECT

 public:
  enum class Edge { Left, Right };

  struct Options {
    Edge edge = Edge::Left;
    bool dismissible = true;  // scrim click and Escape close it
    bool useRootNavigator = false;
    QString objectName = QStringLiteral("drawer");
    QString accessibleName;
    QString routeName = QStringLiteral("drawer");
  };

  ~Drawer() override;

  // Opens at once over the host of `anchor`. Never null; when there is nothing to draw over, the
  // drawer is closed at once (finished with no value).
  static Drawer *open(QWidget *anchor, QWidget *content, Options options);

  // The drawer that contains the widget, or null.
  [[nodiscard]] static Drawer *of(const QWidget *widget);
  // Closes the drawer that contains the widget; false when there is none.
  static bool close(const QWidget *inside, const QVariant &result = {});

  // Closes with a value (invalid: dismissed). The exit animation runs afterwards.
  void dismiss(const QVariant &result = {});
  [[nodiscard]] bool isClosing() const { return m_closing; }
  // As wide as tokens::kDrawerMaxWidth allows (less on a narrow host), whatever the content asks.
  [[nodiscard]] QSize sizeHint() const override;

 Q_SIGNALS:
  void finished(const QVariant &result);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  Drawer(QWidget *content, Options options);
  void requestDismiss();
  void animateTo(qreal target, int durationMs);
  void fitTo(int hostWidth);

  QPointer<QWidget> m_content;
  QPointer<ModalOverlay> m_overlay;
  QPointer<Route> m_route;
  QPointer<QVariantAnimation> m_animation;
  Options m_options;
  bool m_closing = false;
};

}  // namespace veltro::kit

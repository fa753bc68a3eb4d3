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

#include "kit/overlay_panel.h"

#include <QString>
#include <QVariant>

namespace veltro::kit {

class Drawer : public OverlayPanel {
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

  // Opens at once over the host of `anchor`. Never null; when there is nothing to draw over, the
  // drawer is closed at once (finished with no value).
  static Drawer *open(QWidget *anchor, QWidget *content, Options options);

  // The drawer that contains the widget, or null.
  [[nodiscard]] static Drawer *of(const QWidget *widget);
  // Closes the drawer that contains the widget; false when there is none.
  static bool close(const QWidget *inside, const QVariant &result = {});

  // As wide as tokens::kDrawerMaxWidth allows (less on a narrow host), whatever the content asks.
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  Drawer(QWidget *content, const Options &options);
  void fitTo(int hostWidth);
};

}  // namespace veltro::kit

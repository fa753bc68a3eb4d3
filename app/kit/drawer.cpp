/*
 * Opens a panel at the left or right edge over a host widget and keeps its width suited to that
 * host. open() builds the drawer, finds the host and presents it on an overlay, whose resize
 * events the drawer then filters to refit itself. Content can close its drawer through the static
 * close(), which searches up the parent chain.
 */
#include "kit/drawer.h"

#include "kit/app_style.h"
#include "kit/modal_overlay.h"
#include "kit/tokens.h"

#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace veltro::kit {

Drawer::Drawer(QWidget *content, const Options &options) : OverlayPanel(content, options.dismissible) {
  setObjectName(options.objectName);
  setProperty(kRoleProperty, QStringLiteral("drawer"));
  setProperty("drawerEdge", options.edge == Edge::Left ? QStringLiteral("left") : QStringLiteral("right"));
  // Without an accessible name, the object name is announced instead.
  setAccessibleName(options.accessibleName.isEmpty() ? options.objectName : options.accessibleName);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (content) layout->addWidget(content, 1);
  setMaximumWidth(tokens::kDrawerMaxWidth);
}

Drawer *Drawer::open(QWidget *anchor, QWidget *content, Options options) {
  auto *drawer = new Drawer(content, options);
  QWidget *host = ModalOverlay::hostFor(anchor, options.useRootNavigator);
  if (!host) {
    // Nothing to draw over: closed at once, after the caller could connect to it.
    QTimer::singleShot(0, drawer, [drawer] { drawer->dismiss(); });
    return drawer;
  }
  const auto placement = options.edge == Edge::Left ? ModalOverlay::Placement::Start : ModalOverlay::Placement::End;
  drawer->present(anchor, host, placement, options.routeName, [drawer, &options, host](ModalOverlay *overlay) {
    overlay->setObjectName(options.objectName + QStringLiteral("-scrim"));
    overlay->setSlidesIn(true);
    // Fitted once by hand for the first layout; the filter installed next handles later resizes.
    drawer->fitTo(host->width());
    overlay->installEventFilter(drawer);
  });
  return drawer;
}

Drawer *Drawer::of(const QWidget *widget) {
  // The search starts at the widget itself, so passing the drawer finds it too.
  for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
    if (auto *drawer = qobject_cast<Drawer *>(w)) return drawer;
  }
  return nullptr;
}

bool Drawer::close(const QWidget *inside, const QVariant &result) {
  Drawer *drawer = of(inside);
  // Also false for a drawer already closing, so a second call cannot replace the first result.
  if (!drawer || drawer->isClosing()) return false;
  drawer->dismiss(result);
  return true;
}

QSize Drawer::sizeHint() const { return {tokens::kDrawerMaxWidth, QFrame::sizeHint().height()}; }

// The lower bound of 0 matters on a host narrower than the reserved scrim, where the difference is
// negative.
void Drawer::fitTo(int hostWidth) {
  // Some scrim stays beside the drawer, so a click can still close it.
  setMaximumWidth(std::clamp(hostWidth - tokens::kDrawerScrimMinWidth, 0, tokens::kDrawerMaxWidth));
}

bool Drawer::eventFilter(QObject *watched, QEvent *event) {
  // Before the overlay lays the drawer out for its new size.
  if (watched == overlay() && event->type() == QEvent::Resize) fitTo(static_cast<QResizeEvent *>(event)->size().width());
  // The event is passed on, so the overlay still handles its own resize.
  return QFrame::eventFilter(watched, event);
}

}  // namespace veltro::kit

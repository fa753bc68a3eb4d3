#pragma once
// Watches the root navigator and tells the window chrome whether a pop-up route (a dialog, a menu,
// a bottom sheet) is on top of it. Routes of nested navigators are not observed.

#include "kit/route_observer.h"

#include <QList>
#include <QPointer>

namespace veltro::kit {
class Route;
}

namespace veltro::shell {

class DesktopWindowChrome;

class DesktopWindowRouteObserver : public kit::RouteObserver {
 public:
  explicit DesktopWindowRouteObserver(DesktopWindowChrome &chrome);

  void didPush(kit::Route *route, kit::Route *previousRoute) override;
  void didPop(kit::Route *route, kit::Route *previousRoute) override;
  void didRemove(kit::Route *route, kit::Route *previousRoute) override;
  void didReplace(kit::Route *newRoute, kit::Route *oldRoute) override;

  // The routes as observed, bottom first.
  [[nodiscard]] int routeCount() const { return static_cast<int>(m_routes.size()); }

 private:
  void report();

  QPointer<DesktopWindowChrome> m_chrome;
  QList<QPointer<kit::Route>> m_routes;
};

}  // namespace veltro::shell

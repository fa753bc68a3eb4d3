/*
 * Keeps the observed routes in stacking order and, after each navigator callback, tells the chrome
 * whether the topmost one is a pop-up.
 */
#include "shell/widgets/desktop_window_route_observer.h"

#include "kit/route.h"
#include "shell/widgets/desktop_window_chrome.h"

namespace veltro::shell {

DesktopWindowRouteObserver::DesktopWindowRouteObserver(DesktopWindowChrome &chrome) : m_chrome(&chrome) {}

void DesktopWindowRouteObserver::didPush(kit::Route *route, kit::Route *) {
  m_routes.append(route);
  report();
}

void DesktopWindowRouteObserver::didPop(kit::Route *route, kit::Route *) {
  m_routes.removeAll(route);
  report();
}

void DesktopWindowRouteObserver::didRemove(kit::Route *route, kit::Route *) {
  m_routes.removeAll(route);
  report();
}

void DesktopWindowRouteObserver::didReplace(kit::Route *newRoute, kit::Route *oldRoute) {
  const qsizetype index = m_routes.indexOf(oldRoute);
  // The new route takes the old one's place, so a replacement below the top leaves the top as it
  // is.
  if (index >= 0) m_routes[index] = newRoute;
  report();
}

void DesktopWindowRouteObserver::report() {
  // Destroyed routes leave null pointers, which would otherwise hide the living route below.
  m_routes.removeAll(nullptr);
  if (!m_chrome) return;
  const kit::Route *top = m_routes.isEmpty() ? nullptr : m_routes.last().data();
  m_chrome->setRootPopup(top && top->isPopup());
}

}  // namespace veltro::shell

#pragma once
// Observer of a navigator's history. Notifications come after the history changed; `previousRoute`
// is the route below the one concerned (for didPop the new top). The observer must outlive its
// registration: remove it from the navigator before it dies. A route handed here stays alive until
// the event loop runs after its didPop/didRemove/didReplace.

namespace veltro::kit {

class Route;

class RouteObserver {
 public:
  virtual ~RouteObserver();
  virtual void didPush(Route *route, Route *previousRoute);
  virtual void didPop(Route *route, Route *previousRoute);
  virtual void didRemove(Route *route, Route *previousRoute);
  virtual void didReplace(Route *newRoute, Route *oldRoute);
};

}  // namespace veltro::kit

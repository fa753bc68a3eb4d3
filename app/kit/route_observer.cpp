/*
 * Gives each notification an empty default, so an observer overrides just the ones it needs.
 */
#include "kit/route_observer.h"

namespace veltro::kit {

RouteObserver::~RouteObserver() = default;
void RouteObserver::didPush(Route *, Route *) {}
void RouteObserver::didPop(Route *, Route *) {}
void RouteObserver::didRemove(Route *, Route *) {}
void RouteObserver::didReplace(Route *, Route *) {}

}  // namespace veltro::kit

// Development service routes: account.

#include "dev_service.h"
#include "routes.h"

namespace veltro::dev {

void registerAccountRoutes(DevService &service) { (void)service; }

}  // namespace veltro::dev

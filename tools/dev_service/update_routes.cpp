// Development service routes: update.

#include "dev_service.h"
#include "routes.h"

namespace veltro::dev {

void registerUpdateRoutes(DevService &service) { (void)service; }

}  // namespace veltro::dev

// Development service routes: enterprise.

#include "dev_service.h"
#include "routes.h"

namespace veltro::dev {

void registerEnterpriseRoutes(DevService &service) { (void)service; }

}  // namespace veltro::dev

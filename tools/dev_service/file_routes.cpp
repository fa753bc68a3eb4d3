// Development service routes: file.

#include "dev_service.h"
#include "routes.h"

namespace veltro::dev {

void registerFileRoutes(DevService &service) { (void)service; }

}  // namespace veltro::dev

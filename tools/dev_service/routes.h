#pragma once
// Route groups of the development service. Each group lives in its own file and registers its
// endpoints and demo data on the service.

namespace veltro::dev {

class DevService;

void registerAccountRoutes(DevService &service);     // sign-in, user, identity, organizations
void registerEnterpriseRoutes(DevService &service);  // enterprise configuration
void registerFileRoutes(DevService &service);        // file space, uploads, workflows, devices
void registerMemberRoutes(DevService &service);      // member conversations and messages
void registerUpdateRoutes(DevService &service);      // update manifest, installer, release history

inline void registerAllRoutes(DevService &service) {
  registerAccountRoutes(service);
  registerEnterpriseRoutes(service);
  registerFileRoutes(service);
  registerMemberRoutes(service);
  registerUpdateRoutes(service);
}

}  // namespace veltro::dev

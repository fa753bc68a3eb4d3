#pragma once
// Route groups of the development service. Each group lives in its own file and registers its
// endpoints and demo data on the service.

namespace veltro::dev {

class DevService;

void registerAccountRoutes(DevService &service);     // sign-in, user, identity, organizations
void registerArtifactRoutes(DevService &service);    // AI artifact workflows (documents, presentations)
void registerDeviceRoutes(DevService &service);      // smart devices: state, nodes, commands, series
void registerChatRoutes(DevService &service);        // AI chat turns, sessions, branches, actions
void registerEnterpriseRoutes(DevService &service);  // enterprise configuration
void registerFileRoutes(DevService &service);        // file space, uploads, workflows, devices
void registerMonitoringRoutes(DevService &service);  // AI devices, HJ 212, facility dashboard, device map
void registerMemberRoutes(DevService &service);      // member conversations and messages
void registerUpdateRoutes(DevService &service);      // update manifest, installer, release history
void registerWorkRoutes(DevService &service);        // enterprise workflow endpoint and demo workbench

inline void registerAllRoutes(DevService &service) {
  registerAccountRoutes(service);
  registerArtifactRoutes(service);
  registerDeviceRoutes(service);
  registerChatRoutes(service);
  registerEnterpriseRoutes(service);
  registerFileRoutes(service);
  registerMonitoringRoutes(service);
  registerMemberRoutes(service);
  registerUpdateRoutes(service);
  registerWorkRoutes(service);
}

}  // namespace veltro::dev

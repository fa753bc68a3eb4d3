#pragma once
// The enterprise product gate's set-up (account::EnterpriseWorkspaceSetup) over the enterprise
// configuration client, with the token alone: readiness is about the user's units, not one
// identity context. Refusals of the configuration service keep their user text; a reply this
// client cannot read is not a refusal and passes through as it is.

#include "account/services/enterprise_workspace_setup.h"
#include "members/services/enterprise_configuration_service.h"

namespace veltro::members {

class EnterpriseWorkspaceSetupClient : public account::EnterpriseWorkspaceSetup {
 public:
  explicit EnterpriseWorkspaceSetupClient(QString token);
  ~EnterpriseWorkspaceSetupClient() override;

  [[nodiscard]] QCoro::Task<QList<account::EnterpriseUnitReadiness>> unitReadiness() override;
  [[nodiscard]] QCoro::Task<> initializeUnit(QString unitId) override;

  // The readiness of one row of "units" (a string-keyed map).
  [[nodiscard]] static account::EnterpriseUnitReadiness readinessOf(const Json &row);
  // Makes a client per token (the composition root hands this to the gate).
  [[nodiscard]] static account::EnterpriseWorkspaceSetupFactory factory();

 private:
  EnterpriseConfigurationService m_service;
};

}  // namespace veltro::members

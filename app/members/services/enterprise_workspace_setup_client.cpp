#include "members/services/enterprise_workspace_setup_client.h"

namespace veltro::members {

namespace {

// Only a JSON true counts: a unit is not opened, nor offered for set-up, on "1" or "true" as text.
bool rowFlag(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace

EnterpriseWorkspaceSetupClient::EnterpriseWorkspaceSetupClient(QString token) : m_service(std::move(token)) {}

EnterpriseWorkspaceSetupClient::~EnterpriseWorkspaceSetupClient() { m_service.dispose(); }

account::EnterpriseUnitReadiness EnterpriseWorkspaceSetupClient::readinessOf(const Json &row) {
  account::EnterpriseUnitReadiness readiness;
  readiness.unitId = json::toText(json::find(row, "unitId"));
  readiness.kind = json::toText(json::find(row, "kind"));
  readiness.enterpriseEnabled = rowFlag(row, "enterpriseEnabled");
  readiness.canInitializeEnterprise = rowFlag(row, "canInitializeEnterprise");
  return readiness;
}

// Both calls touch nothing of the client after their wait: destroying the client aborts them and
// they resume with the cancellation.
QCoro::Task<QList<account::EnterpriseUnitReadiness>> EnterpriseWorkspaceSetupClient::unitReadiness() {
  QList<Json> rows;
  try {
    rows = co_await m_service.workspaceReadiness();
  } catch (const EnterpriseConfigurationApiException &error) {
    throw account::EnterpriseSetupRefused(error.message());
  }
  QList<account::EnterpriseUnitReadiness> units;
  units.reserve(rows.size());
  for (const Json &row : rows) units.append(readinessOf(row));
  co_return units;
}

QCoro::Task<> EnterpriseWorkspaceSetupClient::initializeUnit(QString unitId) {
  try {
    co_await m_service.initializeEnterpriseWorkspace(std::move(unitId));
  } catch (const EnterpriseConfigurationApiException &error) {
    throw account::EnterpriseSetupRefused(error.message());
  }
}

account::EnterpriseWorkspaceSetupFactory EnterpriseWorkspaceSetupClient::factory() {
  return [](const QString &token) { return std::make_unique<EnterpriseWorkspaceSetupClient>(token); };
}

}  // namespace veltro::members

#pragma once
// One revision of an enterprise's configuration as the configuration service returns it: the revision,
// the configuration document (departments, members, responsibilities, record rules, templates,
// delegations, handover events...), the acting user, a summary and the scopes the user may configure.
// Rows stay JSON maps with their key order, so keys this client does not know travel unchanged.

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltro::members {

class EnterpriseConfiguration {
 public:
  // Throws api::ApiTypeError for a "revision" that is not a number, a "config", "actor" or "summary"
  // that is not a map, or "handoverTasks" that is not a list of maps.
  [[nodiscard]] static EnterpriseConfiguration fromJson(const Json &map);
  [[nodiscard]] Json toJson() const;

  [[nodiscard]] bool canManage() const;

  QString enterpriseId;
  qint64 revision = 0;
  Json config = Json::object();
  Json actor = Json::object();
  Json summary = Json::object();
  std::optional<QList<Json>> configurationScopes;
  QString enterpriseName;
  std::optional<QString> updatedAt;
  QList<Json> handoverTasks;
  QString handoverTasksStatus = QStringLiteral("unavailable");
  std::optional<QString> managementContextId;
  std::optional<Json> managementIdentity;
};

}  // namespace veltro::members

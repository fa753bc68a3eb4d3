#pragma once
// The service's compatibility notice for this client. Informational: the refusal of an old client
// arrives as AppUpgradeRequiredException, not through this record.

#include "foundation/json/json.h"

#include <QString>
#include <QStringList>

namespace veltro::account {

class UserApiCompatibility {
 public:
  UserApiCompatibility() = default;
  [[nodiscard]] static UserApiCompatibility fromJson(const Json &object);
  // A copy of `raw` with the six fields set.
  [[nodiscard]] Json toJson() const;

  [[nodiscard]] bool isCompatible() const { return m_isCompatible; }
  [[nodiscard]] bool requiresUpgrade() const { return m_requiresUpgrade; }
  [[nodiscard]] const QString &apiVersion() const { return m_apiVersion; }
  [[nodiscard]] const QString &minSupportedAppVersion() const { return m_minSupportedAppVersion; }
  [[nodiscard]] const QString &message() const { return m_message; }
  [[nodiscard]] const QStringList &warnings() const { return m_warnings; }
  [[nodiscard]] const Json &raw() const { return m_raw; }

  friend bool operator==(const UserApiCompatibility &, const UserApiCompatibility &) = default;

 private:
  bool m_isCompatible = true;
  bool m_requiresUpgrade = false;
  QString m_apiVersion;
  QString m_minSupportedAppVersion;
  QString m_message;
  QStringList m_warnings;
  Json m_raw = Json::object();
};

}  // namespace veltro::account

/*
 * Turns a loosely keyed compatibility object into a record and back, keeping the received object
 * so that keys it does not model survive a rewrite.
 */
#include "account/models/user_api_compatibility.h"

#include "account/models/account_json_readers.h"

namespace veltro::account {

using namespace account_json;

UserApiCompatibility UserApiCompatibility::fromJson(const Json &object) {
  UserApiCompatibility compatibility;
  // A non-object yields the defaults: compatible, no upgrade required, empty texts.
  if (!object.is_object()) return compatibility;
  // Compatible unless the service says otherwise; a null flag says nothing.
  const Json *compatible = firstContained(object, {"isCompatible", "is_compatible", "compatible"});
  // The null test comes first so that an absent or null flag counts as compatible instead of going
  // through _parseBool.
  compatibility.m_isCompatible = (compatible == nullptr || compatible->is_null()) ? true : _parseBool(compatible);
  compatibility.m_requiresUpgrade =
      _parseBool(firstContained(object, {"requiresUpgrade", "requires_upgrade", "forceUpgrade", "force_upgrade"}));
  compatibility.m_apiVersion =
      _readString(object, {"apiVersion", "api_version", "version", "schemaVersion", "schema_version"});
  compatibility.m_minSupportedAppVersion = _readString(
      object, {"minSupportedAppVersion", "min_supported_app_version", "minClientVersion", "min_client_version"});
  compatibility.m_message = _readString(object, {"message", "reason", "notice"});
  compatibility.m_warnings = _readStringList(object, {"warnings", "warningMessages", "warning_messages"});
  compatibility.m_raw = _normalizeJsonMap(object);
  return compatibility;
}

Json UserApiCompatibility::toJson() const {
  // The fields are written over the kept object, so an alias such as "is_compatible" stays beside
  // the new "isCompatible". Each key written here heads its alias list in fromJson. Equality also
  // compares the kept object, so a reread record can differ from its source.
  Json result = m_raw.is_object() ? m_raw : Json::object();
  result["isCompatible"] = m_isCompatible;
  result["requiresUpgrade"] = m_requiresUpgrade;
  result["apiVersion"] = json::str(m_apiVersion);
  result["minSupportedAppVersion"] = json::str(m_minSupportedAppVersion);
  result["message"] = json::str(m_message);
  Json warnings = Json::array();
  for (const QString &warning : m_warnings) warnings.push_back(json::str(warning));
  result["warnings"] = std::move(warnings);
  return result;
}

}  // namespace veltro::account

/*
 * Builds an announcement from optional JSON, deciding by its version before the other fields are
 * read; an absent text or date does not reject it.
 */
#include "account/models/organization_announcement.h"

#include "account/models/organization_json_readers.h"

namespace veltro::account {

using namespace organization_json;

std::optional<OrganizationAnnouncement> OrganizationAnnouncement::fromNullableJson(const std::optional<Json> &map) {
  if (!map) return std::nullopt;
  // Going through text lets 3 and "3" both pass; an absent or unparsable version becomes 0 and is
  // refused next.
  const qint64 version = parseWholeNumber(readText(*map, {"version"})).value_or(0);
  if (version <= 0) return std::nullopt;
  OrganizationAnnouncement announcement;
  announcement.version = version;
  announcement.text = readText(*map, {"text"});
  announcement.publishedAt = parseDateTime(readText(*map, {"publishedAt"}));
  return announcement;
}

}  // namespace veltro::account

#pragma once
// The announcement that comes with an organization's member directory.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace veltro::account {

struct OrganizationAnnouncement {
  qint64 version = 1;  // always greater than 0
  QString text;
  std::optional<QDateTime> publishedAt;

  // None for none, and unless "version" holds a whole number above 0 (2.0 is not whole).
  [[nodiscard]] static std::optional<OrganizationAnnouncement> fromNullableJson(const std::optional<Json> &map);
  friend bool operator==(const OrganizationAnnouncement &, const OrganizationAnnouncement &) = default;
};

}  // namespace veltro::account

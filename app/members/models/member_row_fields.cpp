/*
 * Derives the texts, flags and ids that member rows show from an organization member, mostly out
 * of its raw JSON map. Lookups go through firstKey, which takes alternative spellings of a key in
 * order of preference, and memberRawText or memberRawFlag then turn the value found into text or a
 * boolean. Unusable values give an empty result, false or a default label.
 */
#include "members/models/member_row_fields.h"

#include "account/providers/person_names.h"
#include "foundation/text/date_time.h"

namespace veltro::members {

namespace {

const Json *firstKey(const Json &raw, std::initializer_list<std::string_view> keys) {
  if (!raw.is_object()) return nullptr;
  for (const std::string_view key : keys) {
    // A key holding null ends the search too: with "userId" null and "appUserId" 5, memberUserIdOf
    // finds no id.
    if (const Json *value = json::find(raw, key)) return value;
  }
  return nullptr;
}

}  // namespace

QString memberRawText(const account::OrganizationMember &member, std::initializer_list<std::string_view> keys) {
  const Json *value = firstKey(member.raw(), keys);
  if (value == nullptr || value->is_null()) return {};
  return json::textOf(*value).trimmed();
}

bool memberRawFlag(const account::OrganizationMember &member, std::initializer_list<std::string_view> keys) {
  const Json *value = firstKey(member.raw(), keys);
  if (value == nullptr) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0.0;
  if (value->is_string()) {
    const QString text = json::qstr(value->get<std::string>()).trimmed().toLower();
    return text == u"1" || text == u"true" || text == u"yes";
  }
  return false;
}

std::optional<qint64> memberUserIdOf(const account::OrganizationMember &member) {
  // Going through text lets an id stored as 42 or as " 42 " give the same number.
  const std::optional<qint64> id = json::parseWholeNumber(memberRawText(member, {"userId", "appUserId"}));
  if (!id || *id < 1) return std::nullopt;
  return id;
}

QString memberAvatarAddress(const account::OrganizationMember &member) {
  return memberRawText(member, {"avatarUrl", "avatar_url"});
}

QString memberDisplayName(const account::OrganizationMember &member) {
  const QString name = member.displayName().trimmed();
  return name.isEmpty() ? QStringLiteral("单位成员") : name;
}

QString memberRoleLabel(const account::OrganizationMember &member) {
  // The creator flag wins over whatever role the member holds.
  if (memberRawFlag(member, {"isCreator"})) return QStringLiteral("创建者");
  return account::shownRoleName(member.role());
}

QString memberChineseDate(const QDate &date) {
  return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

QString memberJoinLine(const account::OrganizationMember &member) {
  const QString text = memberRawText(member, {"joinedAt", "joined_at"});
  if (text.isEmpty()) return {};
  const std::optional<QDateTime> instant = time::parseIsoUtc8(text);
  if (!instant) return {};
  // The shift to UTC+8 must come before taking the date: 2024-03-04T17:00:00Z is already 01:00 on
  // 5 March there, so the line shows 2024年3月5日.
  return QStringLiteral("加入时间：") + memberChineseDate(time::toUtc8(*instant).date());
}

}  // namespace veltro::members

#pragma once
// What the member lists, pickers and cards read of a directory row: raw values by the first listed
// key the row holds (even when that key holds nothing), the role line and the join date.

#include "account/models/organization_member.h"

#include <QString>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace veltro::members {

// The text of the first key present, trimmed; empty when none is present or it holds null.
[[nodiscard]] QString memberRawText(const account::OrganizationMember &member,
                                    std::initializer_list<std::string_view> keys);
// True for true, a non-zero number or "1", "true", "yes" (trimmed, any case) under the first key present.
[[nodiscard]] bool memberRawFlag(const account::OrganizationMember &member, std::initializer_list<std::string_view> keys);
// The user id of "userId" / "appUserId" as a whole number above 0.
[[nodiscard]] std::optional<qint64> memberUserIdOf(const account::OrganizationMember &member);
[[nodiscard]] QString memberAvatarAddress(const account::OrganizationMember &member);
// The display name, "单位成员" when empty.
[[nodiscard]] QString memberDisplayName(const account::OrganizationMember &member);
// "创建者" for a creator, else the role's name as the whole program shows it ("企业管理员").
[[nodiscard]] QString memberRoleLabel(const account::OrganizationMember &member);
// "加入时间：2024年3月5日" from "joinedAt" / "joined_at" in UTC+8; empty when it does not parse.
[[nodiscard]] QString memberJoinLine(const account::OrganizationMember &member);
// "2024年3月5日": the numbers without leading zeros.
[[nodiscard]] QString memberChineseDate(const QDate &date);

}  // namespace veltro::members

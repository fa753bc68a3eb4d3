#pragma once
// Lenient readers of the configuration's JSON values, shared by every settings view: none of them
// fails on a value of an unexpected kind.

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace veltro::members {

// The text form of each item of a list (null gives "null"); an empty list for anything else.
[[nodiscard]] QStringList configStrings(const Json &value);
// The text form of the map's value under the key; the fallback when it is missing or null.
[[nodiscard]] QString configText(const Json &map, std::string_view key, const QString &fallback = {});
// The items of a list that are maps, each a copy; an empty list for anything else.
[[nodiscard]] QList<Json> configRows(const Json &value);
// The same rows read in place, for readers that go through thousands and keep few; null reads empty.
[[nodiscard]] std::vector<const Json *> configRowsInPlace(const Json *value);
// The label of a business key, the text form of any other value, "未设置业务" for null.
[[nodiscard]] QString businessLabel(const Json &value);
// Active, with an active account (a missing one counts as active) and a user id above 0.
[[nodiscard]] bool memberCanReceive(const Json &member);
// "2026/3/5 09:07" in UTC+8 (a text without a zone is UTC+8 wall time); "时间未提供" when missing or
// unreadable.
[[nodiscard]] QString managementDateTime(const Json &value);
// The name of the member with that id; `noId` for an empty id, "人员信息待补充" for an unknown one.
[[nodiscard]] QString memberLabel(const QList<Json> &members, const Json &memberId,
                                  const QString &noId = QStringLiteral("待分配"));

// A service message as the user may see it: the message unchanged, unless it is empty or looks
// technical (an HTTP-like status, "exception", "traceback", "sqlstate", a stack trace, a URL) or
// the code is 500 or above; then the operation's fixed text.
[[nodiscard]] QString serviceFailureText(const QString &message, qint64 statusCode, const QString &fallback);

// The permissions a responsibility grants, in the order the editors offer them, with their labels
// ("查看", "填写" …).
[[nodiscard]] const std::vector<std::pair<QString, QString>> &responsibilityPermissionOptions();

}  // namespace veltro::members

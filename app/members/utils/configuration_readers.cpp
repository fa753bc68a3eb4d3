/*
 * Turns loosely typed configuration JSON into texts, rows and labels that the settings views can
 * show directly. configText and configStrings do the reading, and the member checks and labels are
 * built on configText, so a missing or null value becomes a fallback before it is compared.
 * Lookups that find nothing end in a fixed placeholder text. Nothing is kept between calls except
 * word, pattern and option tables built on first use.
 */
#include "members/utils/configuration_readers.h"

#include "foundation/text/date_time.h"
#include "foundation/text/shared_texts.h"

#include <QRegularExpression>

namespace veltro::members {

QStringList configStrings(const Json &value) {
  QStringList texts;
  if (!value.is_array()) return texts;
  for (const Json &item : value) texts << json::textOf(item);
  return texts;
}

QString configText(const Json &map, std::string_view key, const QString &fallback) {
  const Json *value = json::find(map, key);
  if (value == nullptr || value->is_null()) return fallback;
  return json::textOf(*value);
}

QList<Json> configRows(const Json &value) {
  QList<Json> rows;
  if (!value.is_array()) return rows;
  for (const Json &item : value) {
    if (item.is_object()) rows.append(item);
  }
  return rows;
}

// The pointers lead into the caller's list, so they hold only while that list lives and is not
// changed.
std::vector<const Json *> configRowsInPlace(const Json *value) {
  std::vector<const Json *> rows;
  if (value == nullptr || !value->is_array()) return rows;
  rows.reserve(value->size());
  for (const Json &item : *value) {
    if (item.is_object()) rows.push_back(&item);
  }
  return rows;
}

QString businessLabel(const Json &value) {
  if (value.is_null()) return QStringLiteral("未设置业务");
  const QString key = json::textOf(value);
  // Only a real text can be a business key. An unknown key falls through and is shown as it
  // stands.
  if (value.is_string()) {
    if (key == u"permits") return QStringLiteral("环保手续");
    if (key == u"layout") return QStringLiteral("平面布置图");
    if (key == u"facilities") return QStringLiteral("环保设施");
    if (key == u"operations") return QStringLiteral("运维管理");
    if (key == u"monitoring") return QStringLiteral("环境检测");
    if (key == u"waste") return QStringLiteral("固废管理");
    if (key == u"disclosure") return QStringLiteral("信息公开");
  }
  return key;
}

// The two defaults differ on purpose of the checks: a row without "status" reads as empty and is
// refused, while one without "accountStatus" passes. So {"status":"active","userId":"12"} can
// receive, and the same row with user id "0" cannot.
bool memberCanReceive(const Json &member) {
  if (configText(member, "status") != u"active") return false;
  if (configText(member, "accountStatus", QStringLiteral("active")) != u"active") return false;
  const auto userId = json::parseWholeNumber(configText(member, "userId"));
  return userId && *userId > 0;
}

QString managementDateTime(const Json &value) {
  if (value.is_null()) return QStringLiteral("时间未提供");
  // The organization's business day is UTC+8 whatever the machine's zone.
  const auto parsed = time::parseIsoUtc8(json::textOf(value));
  if (!parsed || !parsed->isValid()) return QStringLiteral("时间未提供");
  return time::formatUtc8(*parsed, u"yyyy/M/d HH:mm");
}

QString memberLabel(const QList<Json> &members, const Json &memberId, const QString &noId) {
  const QString id = memberId.is_null() ? QString() : json::textOf(memberId);
  if (id.isEmpty()) return noId;
  for (const Json &member : members) {
    const Json *rowId = json::find(member, "id");
    // Ids are compared in text form and the first match wins. A matching member without a name
    // gives an empty text, not the placeholder.
    if (rowId != nullptr && !rowId->is_null() && json::textOf(*rowId) == id) return configText(member, "name");
  }
  return QStringLiteral("人员信息待补充");
}

QString serviceFailureText(const QString &message, qint64 statusCode, const QString &fallback) {
  const QString trimmed = message.trimmed();
  if (trimmed.isEmpty() || statusCode >= 500) return fallback;
  // The word list and the patterns are written in lower case, so they are tried on a lowered copy;
  // the user still gets the original casing.
  const QString lower = trimmed.toLower();
  static const QStringList words{
      QStringLiteral("exception"), QStringLiteral("traceback"), QStringLiteral("sqlstate"),
      QStringLiteral("stack trace"), QStringLiteral("status code"), QStringLiteral("状态码"),
      QStringLiteral("http://"), QStringLiteral("https://"), QStringLiteral("httperror"),
  };
  for (const QString &word : words) {
    if (lower.contains(word)) return fallback;
  }
  // "HTTP 502", "status: 404", frames like "at foo (bar.js:12:3)" or "#0 /srv/app.php(12)".
  static const QRegularExpression technical(QStringLiteral(
      "\\bhttp/?[0-9. ]*\\s*[1-5][0-9]{2}\\b|\\bstatus\\s*[:=]?\\s*[1-5][0-9]{2}\\b|"
      "\\bat\\s+\\S+\\s*\\([^)]*:[0-9]+(:[0-9]+)?\\)|^#[0-9]+\\s+\\S|\\.(php|py|js|java|cpp)[:(][0-9]+"),
      QRegularExpression::MultilineOption);
  // For example "HTTP/1.1 404" is caught by the first alternative. The multiline option lets "^#"
  // match a stack frame on a later line, not just at the start of the message.
  if (technical.match(lower).hasMatch()) return fallback;
  return trimmed;
}

// Built on the first call and kept until the program ends, so the reference stays valid and the
// shared labels are read once.
const std::vector<std::pair<QString, QString>> &responsibilityPermissionOptions() {
  static const std::vector<std::pair<QString, QString>> options{
      {QStringLiteral("view"), kit::texts::view()},
      {QStringLiteral("fill"), QStringLiteral("填写")},
      {QStringLiteral("edit"), kit::texts::edit()},
      {QStringLiteral("initiate"), QStringLiteral("发起")},
      {QStringLiteral("dispatch"), QStringLiteral("派发")},
      {QStringLiteral("review"), QStringLiteral("审核")},
      {QStringLiteral("configure"), QStringLiteral("维护规则")},
      {QStringLiteral("manage_members"), QStringLiteral("管理人员")},
      {QStringLiteral("share"), QStringLiteral("对外分享")},
      {QStringLiteral("delete_draft"), QStringLiteral("删除范围内他人草稿")}};
  return options;
}

}  // namespace veltro::members

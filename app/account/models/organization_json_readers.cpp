/*
 * Reads organization JSON by settling on the first alias that exists and converting whatever it
 * holds. firstPresent makes that choice for the typed readers, so a null or ill-typed value under
 * an early alias hides a good one under a later alias. unwrapData and overlay flatten a reply
 * envelope so that fields can be read from one level, while the status, number and date helpers
 * work on text already extracted.
 */
#include "account/models/organization_json_readers.h"

#include "foundation/text/date_time.h"
#include "foundation/text/text_patterns.h"
#include "account/models/account_json_readers.h"

#include <QSet>

namespace veltro::account::organization_json {

namespace {

QString valueText(const Json *value) {
  if (value == nullptr || value->is_null()) return {};
  if (value->is_string()) return json::qstr(value->get<std::string>());
  return json::textOf(*value);
}

}  // namespace

const Json *firstPresent(const Json &map, Keys keys) {
  if (!map.is_object()) return nullptr;
  for (std::string_view key : keys) {
    if (const Json *value = json::find(map, key)) return value;
  }
  return nullptr;
}

// Only the outer kind is checked; nested values are copied as they are.
Json normalizeMap(const Json &map) { return map.is_object() ? map : Json::object(); }

std::optional<Json> readMap(const Json &map, Keys keys) {
  const Json *value = firstPresent(map, keys);
  if (value != nullptr && value->is_object()) return *value;
  return std::nullopt;
}

// {"code": null, "inviteCode": "A"} read with code, inviteCode gives empty text, not "A".
QString readText(const Json &map, Keys keys) { return text::trimEcma(valueText(firstPresent(map, keys))); }

// Unrecognised text counts as false here, just like an absent key; use readOptionalBool where the
// difference matters.
bool readBool(const Json &map, Keys keys) { return readOptionalBool(map, keys).value_or(false); }

std::optional<bool> readOptionalBool(const Json &map, Keys keys) {
  const Json *value = firstPresent(map, keys);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0.0;
  const QString text = text::trimEcma(valueText(value)).toLower();
  if (text == u"1" || text == u"true" || text == u"yes") return true;
  if (text == u"0" || text == u"false" || text == u"no") return false;
  // Text outside the two word lists is unknown, not false: the number 2 gives true, but the text
  // "2" gives no value.
  return std::nullopt;
}

// Inner fields win over outer ones and the envelope key stays: {"id": 1, "data": {"id": 2}}
// becomes {"id": 2, "data": {"id": 2}}. One level is unwrapped, and a null "data" keeps "result"
// from being tried.
Json unwrapData(const Json &map) {
  Json result = normalizeMap(map);
  const Json *inner = firstPresent(result, {"data", "result"});
  if (inner == nullptr || !inner->is_object()) return result;
  // inner points into result, which the next line moves away, so the object has to be copied
  // first.
  const Json innerCopy = *inner;
  return overlay(std::move(result), innerCopy);
}

bool isUnavailableStatus(const QString &status) {
  // Built once, on the first call. Lookups are exact after normalisation, so a new entry must be
  // in lower case with underscores, or it will never match.
  static const QSet<QString> kUnavailable = {
      QStringLiteral("inactive"),     QStringLiteral("disabled"),        QStringLiteral("stopped"),
      QStringLiteral("suspended"),    QStringLiteral("closed"),          QStringLiteral("removed"),
      QStringLiteral("revoked"),      QStringLiteral("expired"),         QStringLiteral("rejected"),
      QStringLiteral("pending"),      QStringLiteral("pending_review"),  QStringLiteral("pending_approval"),
      QStringLiteral("invited"),      QStringLiteral("left"),            QStringLiteral("deleted"),
      QStringLiteral("terminated"),   QStringLiteral("停用"),            QStringLiteral("已停用"),
      QStringLiteral("禁用"),         QStringLiteral("已禁用"),          QStringLiteral("已移除"),
      QStringLiteral("已退出"),       QStringLiteral("已失效"),          QStringLiteral("待审核"),
      QStringLiteral("待加入"),
  };
  QString normalised = text::trimEcma(status).toLower();
  // "Pending-Review" becomes "pending_review" and is found; empty and unknown statuses are not
  // treated as unavailable.
  normalised.replace(u'-', u'_');
  if (normalised.isEmpty()) return false;
  return kUnavailable.contains(normalised);
}

// The merge is shallow: a nested object in the overlay replaces the one in the base whole. Taking
// base by value lets a caller move its map in.
Json overlay(Json base, const Json &overlay) {
  if (!base.is_object()) base = Json::object();
  if (!overlay.is_object()) return base;
  for (auto it = overlay.begin(); it != overlay.end(); ++it) base[it.key()] = it.value();
  return base;
}

// Forwards to the account reader so that both families accept the same numbers.
std::optional<qint64> parseWholeNumber(const QString &text) { return account_json::parseWholeNumber(text); }

std::optional<QDateTime> parseDateTime(const QString &text) {
  const QString clean = text::trimEcma(text);
  if (clean.isEmpty()) return std::nullopt;
  return time::parseIsoLenient(clean);
}

}  // namespace veltro::account::organization_json

/*
 * Interprets field definitions that arrive as JSON maps: checks them, decides which values fit a
 * kind, and works out the value a new record starts with. enterpriseFieldDefault runs
 * validateEnterpriseFieldConfiguration first, so a definition with a problem gives no initial
 * value. The validator tests options and fixed defaults with the same enterpriseFieldValueValid,
 * after optionValue has unwrapped plain and map options to one form. The current moment and the
 * actor come in as arguments, so nothing here reads a clock or a session.
 */
#include "records/models/enterprise_form_values.h"

#include "foundation/text/date_time.h"
#include "foundation/text/text_patterns.h"
#include "work/models/enterprise_rows.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace veltro::records {

namespace {

bool isString(const Json *value, const char *text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string &>() == text;
}

// Non-strings are not blank here, so 0 or false still counts as a filled value.
bool blankText(const Json &value) {
  return value.is_string() && text::isBlankEcma(json::qstr(value.get_ref<const std::string &>()));
}

// The value of one option entry: "value" of a map entry, else the entry itself.
const Json &optionValue(const Json &option) {
  // The static null gives the returned reference something lasting to point at when a map has no
  // "value". That null fits no kind, so the validator rejects such an option.
  static const Json kNull;
  if (!option.is_object()) return option;
  const Json *value = json::find(option, "value");
  return value != nullptr ? *value : kNull;
}

bool containsValue(const Json &options, const Json &value) {
  for (const Json &option : options) {
    if (optionValue(option) == value) return true;
  }
  return false;
}

QString utc8Text(const QDateTime &moment, QStringView pattern) { return time::formatUtc8(moment, pattern); }

}  // namespace

QString enterpriseFieldKey(const Json &field) {
  if (auto key = work::textForm(json::find(field, "key"))) return *key;
  return work::textForm(json::find(field, "id")).value_or(QString());
}

QString enterpriseFieldKind(const Json &field) {
  return work::textForm(json::find(field, "type")).value_or(QStringLiteral("text"));
}

bool enterpriseFormDateValid(QStringView text) {
  // The closing \z refuses a trailing line break, which $ would let through. A zone is accepted
  // after a time but not after a bare date: "2024-05-01T08:30Z" fits, "2024-05-01Z" does not.
  static const QRegularExpression kPattern = text::ecmaRegex(QStringLiteral(
      "^\\d{4}-\\d{2}-\\d{2}(?:[T ]\\d{2}:\\d{2}(?::\\d{2}(?:\\.\\d+)?)?(?:Z|[+-]\\d{2}:\\d{2})?)?\\z"));
  if (!kPattern.match(text.toString()).hasMatch()) return false;
  // The reader checks the calendar date, the hour below 24, minute and second below 60.
  return time::parseIsoWall(text).has_value();
}

QString enterpriseFormDisplayDateTime(const QString &text) {
  // A plain date has 10 characters and leaves here. Past this line the same text has already been
  // parsed once with success, which is why wall is dereferenced unchecked.
  if (text.size() < 11 || !enterpriseFormDateValid(text)) return text;
  const std::optional<time::IsoWallTime> wall = time::parseIsoWall(text);
  if (!wall->offsetSeconds) {
    // Without an offset no zone is assumed and no seconds are added: "2024-05-01T08:30" becomes
    // "2024-05-01 08:30".
    QString shown = text;
    const qsizetype t = shown.indexOf(QLatin1Char('T'));
    if (t >= 0) shown[t] = QLatin1Char(' ');
    return shown;
  }
  // The offset fixes the instant, which may move the date: "2024-05-01T20:30:00+00:00" shows as
  // "2024-05-02 04:30:00".
  const QDateTime instant(wall->date, wall->time, Qt::OffsetFromUTC, *wall->offsetSeconds);
  return utc8Text(instant, u"yyyy-MM-dd HH:mm:ss");
}

bool enterpriseFieldValueValid(QStringView kind, const Json &value) {
  if (kind == u"number") return value.is_number() && std::isfinite(value.get<double>());
  if (kind == u"boolean") return value.is_boolean();
  if (kind == u"datetime") {
    return value.is_string() && enterpriseFormDateValid(json::qstr(value.get_ref<const std::string &>()));
  }
  if (kind == u"rows") {
    // An empty list fits; the validator refuses it separately when the field is required.
    if (!value.is_array()) return false;
    for (const Json &entry : value) {
      if (!entry.is_string() || blankText(entry)) return false;
    }
    return true;
  }
  if (kind == u"text" || kind == u"select") return value.is_string();
  // Other kinds, "attachment" included, accept no value, so options on such a field fail the
  // check.
  return false;
}

Json enterpriseFieldOptions(const Json &field) {
  Json values = Json::array();
  const Json *options = json::find(field, "options");
  if (options == nullptr || !options->is_array()) return values;
  for (const Json &option : *options) values.push_back(optionValue(option));
  return values;
}

std::optional<QString> validateEnterpriseFieldConfiguration(const Json &field) {
  const Json *required = work::presentValue(field, "required");
  if (required != nullptr && !required->is_boolean()) return QStringLiteral("必填设置应为是或否");
  const QString kind = enterpriseFieldKind(field);

  const Json *options = work::presentValue(field, "options");
  if (options != nullptr && !options->is_array()) return QStringLiteral("候选内容应为列表");
  // A rows value is a list, but each of its options is one entry of that list and is therefore
  // checked as text.
  const QString optionKind = kind == QLatin1String("rows") ? QStringLiteral("text") : kind;
  Json seen = Json::array();
  if (options != nullptr) {
    for (const Json &option : *options) {
      const Json &value = optionValue(option);
      // Duplicates are judged on unwrapped values, so "A" beside {"value": "A"} is refused.
      if (!enterpriseFieldValueValid(optionKind, value) || blankText(value) || containsValue(seen, value)) {
        return QStringLiteral("候选内容类型不正确或重复");
      }
      seen.push_back(value);
    }
  }
  if (kind == QLatin1String("select") && seen.empty()) return QStringLiteral("单选字段需要可选内容");

  const QString source = work::textForm(json::find(field, "source")).value_or(QStringLiteral("manual"));
  const bool manual = source == QLatin1String("manual");
  const Json *defaultKind = work::presentValue(field, "defaultKind");
  const Json *defaultValue = json::find(field, "defaultValue");  // present even as null
  if (defaultKind != nullptr) {
    const bool actorKind = isString(defaultKind, "current_actor") || isString(defaultKind, "current_actor_phone");
    const bool timeKind = isString(defaultKind, "current_date") || isString(defaultKind, "current_time");
    if (!actorKind && !timeKind) return QStringLiteral("动态默认类型无效");
    if (defaultValue != nullptr) return QStringLiteral("动态默认与固定默认不能同时设置");
    if (!manual) return QStringLiteral("动态默认仅适用于人工字段");
    if ((actorKind && kind != QLatin1String("text")) || (timeKind && kind != QLatin1String("datetime"))) {
      return QStringLiteral("动态默认与字段类型不匹配");
    }
  }

  if (work::presentValue(field, "inputMode") != nullptr) {
    if (!isString(json::find(field, "inputMode"), "tap_time") || kind != QLatin1String("datetime") || !manual) {
      return QStringLiteral("点击时间仅适用于人工日期时间字段");
    }
    if (defaultKind != nullptr || defaultValue != nullptr) return QStringLiteral("点击时间不能同时设置默认值");
  }

  // An explicit null also enters this block and is refused as a wrong type, since null fits no
  // kind.
  if (defaultValue != nullptr) {
    if (!manual || kind == QLatin1String("attachment")) return QStringLiteral("仅人工字段可以设置默认值");
    if (!enterpriseFieldValueValid(kind, *defaultValue)) return QStringLiteral("默认值类型不正确");
    // A requiredWhen map counts as required here whatever its condition says; the condition is not
    // evaluated.
    const Json *requiredWhen = json::find(field, "requiredWhen");
    const bool isRequired = (required != nullptr && required->get<bool>()) ||
                            (requiredWhen != nullptr && requiredWhen->is_object());
    if (isRequired && (blankText(*defaultValue) || (defaultValue->is_array() && defaultValue->empty()))) {
      return QStringLiteral("必填字段的默认值不能为空");
    }
    if (kind == QLatin1String("select") && !containsValue(seen, *defaultValue)) {
      return QStringLiteral("默认值必须属于可选内容");
    }
    if (kind == QLatin1String("rows")) {
      for (const Json &entry : *defaultValue) {
        if (!containsValue(seen, entry)) return QStringLiteral("默认动作必须属于常用动作");
      }
    }
  }
  return std::nullopt;
}

Json enterpriseFieldDefault(const Json &field, const Json &actor, const QDateTime &moment) {
  // The message is dropped and the field simply starts empty. Past this line a defaultKind is one
  // of the four known names and has no fixed default beside it.
  if (validateEnterpriseFieldConfiguration(field)) return nullptr;
  const Json *defaultKind = work::presentValue(field, "defaultKind");
  if (defaultKind == nullptr) {
    const Json *value = json::find(field, "defaultValue");
    return value != nullptr ? *value : Json();
  }
  const auto trimmedText = [&](const char *key) -> std::optional<QString> {
    const Json *value = json::find(actor, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const QString text = text::trimEcma(json::qstr(value->get_ref<const std::string &>()));
    // Blank text counts as missing, so a "name" of two spaces moves the lookup on to
    // "displayName".
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
  };
  if (isString(defaultKind, "current_actor_phone")) {
    const auto phone = trimmedText("phone");
    return phone ? json::str(*phone) : Json();
  }
  if (isString(defaultKind, "current_actor")) {
    for (const char *key : {"name", "displayName", "userName"}) {
      if (const auto name = trimmedText(key)) return json::str(*name);
    }
    return nullptr;
  }
  if (isString(defaultKind, "current_date")) return json::str(utc8Text(moment, u"yyyy-MM-dd"));
  // current_time is the one kind left after validation. The formatter gives bare UTC+8 wall time,
  // so the offset is appended by hand: 00:30 UTC ends in "T08:30:00+08:00".
  return json::str(utc8Text(moment, u"yyyy-MM-ddTHH:mm:ss") + QStringLiteral("+08:00"));
}

}  // namespace veltro::records

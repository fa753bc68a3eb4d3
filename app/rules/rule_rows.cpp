/*
 * Turns the JSON rows of a configuration into the lists and texts that rule and template editors
 * show. The functions keep no state between calls, work on rows passed in, and return copies or
 * strings. Object names come from one lookup, recordRuleObjectName, whose placeholder text also
 * serves its callers as the sign for "no name". The list builders share a pattern: gather rows,
 * filter them, and keep one row per key through a hash of positions, but they differ in whether
 * the earlier, the later or the highest version wins. Template functions identify a template by
 * templateKey and a single version by its row id.
 */
#include "rules/rule_rows.h"

#include "records/models/enterprise_daily_objects.h"
#include "records/models/enterprise_form_values.h"
#include "members/utils/configuration_readers.h"

#include <QHash>
#include <QRegularExpression>
#include <chrono>
#include <cmath>

namespace veltro::rules {

namespace {

using members::configRows;
using members::configStrings;
using members::configText;

// Display text and sentinel in one: recordRuleCandidates and recordRuleTitle compare against it to
// learn that no name was found, so recordRuleObjectName must return exactly this value in that
// case.
const QString kUnnamedObject = QStringLiteral("对象名称待完善");

// An explicit null counts as absent, but an empty text counts as present. firstText therefore
// stops at a key holding "" and does not go on to the next one.
bool present(const Json &map, std::string_view key) {
  const Json *value = json::find(map, key);
  return value != nullptr && !value->is_null();
}

// The value under the first key present, as text; the fallback when none is.
QString firstText(const Json &map, std::initializer_list<std::string_view> keys, const QString &fallback = {}) {
  for (std::string_view key : keys) {
    if (present(map, key)) return configText(map, key);
  }
  return fallback;
}

// A row without a version counts as version 1, so it ties with an explicit 1 and loses to a 2.
// Compared as a double, so 1.5 ranks above 1.
double versionNumber(const Json &row) {
  const Json *value = json::find(row, "version");
  if (value == nullptr || value->is_null()) return 1;
  return json::toDouble(*value, 1);
}

}  // namespace

QString newRowId(const QString &prefix) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
  return prefix + QString::number(micros.count());
}

// Adjacent separators and surrounding blanks leave no empty entries: "a、 b,,c" splits into "a", "
// b", "" and "c", and gives a, b, c. The pattern is built once, on the first call.
QStringList splitConfigValues(const QString &text) {
  static const QRegularExpression separators(QStringLiteral("[、,，\\n]"));
  QStringList values;
  for (const QString &piece : text.split(separators)) {
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty()) values << trimmed;
  }
  return values;
}

QString templateObjectLabels(const Json &config, const QString &idsText) {
  const QStringList ids = splitConfigValues(idsText);
  if (ids.isEmpty()) return QStringLiteral("未限定对象时，按实际责任范围使用");
  const QList<Json> responsibilities = configRows(json::find(config, "responsibilities") ? config["responsibilities"] : Json());
  QStringList names;
  for (const QString &id : ids) {
    QString name;
    // The first row with the id ends the search even when its objectName is empty, and the
    // placeholder then stands in for it. Each id adds exactly one name, so the output keeps the
    // order and the repeats of the typed list.
    for (const Json &row : responsibilities) {
      if (configText(row, "objectId") == id) {
        name = configText(row, "objectName");
        break;
      }
    }
    names << (name.isEmpty() ? QStringLiteral("原关联对象名称待更新") : name);
  }
  return names.join(QStringLiteral(" · "));
}

// Works in two passes. The first accepts only object rows whose own id and type both match; the
// second widens to other key names and other sources. In both, a name equal to the id counts as no
// name, so a bare id is not shown as if it were one.
QString recordRuleObjectName(const Json &row, const QList<Json> &objects, const Json &config) {
  const QString objectId = configText(row, "objectId");
  const QString objectType = configText(row, "objectType");
  if (objectId.isEmpty() || objectType.isEmpty()) return kUnnamedObject;
  bool matched = false;
  for (const Json &entry : objects) {
    if (configText(entry, "id") != objectId || configText(entry, "type") != objectType) continue;
    matched = true;
    const QString name = configText(entry, "name").trimmed();
    if (!name.isEmpty() && name != objectId) return name;
  }
  // An object row that matches but has no usable name settles the matter: the responsibilities and
  // the row's own objectName are not consulted, and the placeholder is returned.
  if (matched) return kUnnamedObject;
  QList<Json> entries = objects;
  entries += configRows(config.is_object() && config.contains("responsibilities") ? config["responsibilities"] : Json());
  // Appended last, so the name stored on the row itself is used only when neither the objects nor
  // the responsibilities supply one.
  entries.append(row);
  for (const Json &entry : entries) {
    if (firstText(entry, {"objectId", "id"}) != objectId) continue;
    if (firstText(entry, {"objectType", "type"}) != objectType) continue;
    // The name key follows the id key. An entry with an objectId refers to an object and names it
    // in objectName; its plain name would be that of the entry itself. Without objectId the entry
    // is taken as the object, so name is read.
    const QString name = (present(entry, "objectId") ? configText(entry, "objectName") : configText(entry, "name")).trimmed();
    if (!name.isEmpty() && name != objectId) return name;
  }
  return kUnnamedObject;
}

// Must stay in the same form as the key built in recordRuleCandidates. It relies on objectType and
// objectId, which that function writes into each candidate.
QString recordRuleCandidateKey(const Json &candidate) {
  return configText(candidate, "objectType") + u':' + configText(candidate, "objectId");
}

// Object rows come first and responsibilities after them. Each row is copied and brought to one
// set of keys before it is filtered, so that both sources can be compared and merged under
// "type:id".
QList<Json> recordRuleCandidates(const QList<Json> &objects, const Json &config, const RowTest &canSelect) {
  QList<Json> rows = objects;
  rows += configRows(config.is_object() && config.contains("responsibilities") ? config["responsibilities"] : Json());
  QList<Json> result;
  QHash<QString, qsizetype> placeOf;
  for (const Json &row : rows) {
    if (!row.is_object()) continue;
    QString objectId;
    QString objectType;
    // A row with both id and type is read as an object row, even if it also carries an objectId.
    // Any other row is read as a reference: objectId before id, and the type from objectType only.
    if (present(row, "id") && present(row, "type")) {
      objectId = configText(row, "id");
      objectType = configText(row, "type");
    } else {
      objectId = firstText(row, {"objectId", "id"});
      objectType = configText(row, "objectType");
    }
    Json copy = row;
    copy["objectId"] = json::str(objectId);
    copy["objectType"] = json::str(objectType);
    // A row that names no business counts as operations and so passes the business test below.
    copy["business"] = json::str(configText(row, "business", QStringLiteral("operations")));
    const QString name = recordRuleObjectName(copy, objects, config);
    // The placeholder is not stored; an unnamed candidate carries an empty objectName.
    copy["objectName"] = json::str(name == kUnnamedObject ? QString() : name);
    if (objectId.isEmpty() || objectType.isEmpty()) continue;
    if (configText(copy, "business") != u"operations") continue;
    if (configText(row, "status") == u"inactive") continue;
    // The test receives the copy, so it can rely on objectId, objectType, business and objectName
    // being set. An empty function accepts every row.
    if (canSelect && !canSelect(copy)) continue;
    const QString key = objectType + u':' + objectId;
    const auto known = placeOf.constFind(key);
    if (known != placeOf.constEnd()) {
      // A later row replaces the earlier one at its old position. With objects p:1, p:2 and a
      // responsibility for p:1, the result is the responsibility's row followed by p:2. Positions
      // in placeOf stay valid because result only grows.
      result[*known] = copy;
    } else {
      placeOf.insert(key, result.size());
      result.append(copy);
    }
  }
  return result;
}

// Chooses versions first and tests eligibility afterwards. The order matters: if version 2 is
// inactive and version 1 active, version 2 is chosen and then dropped, so the old version does not
// come back. Filtering first would offer version 1 again.
QList<Json> recordRuleForms(const Json &config, const QString &formId, const QString &business,
                            const QString &objectType, const QString &objectId) {
  const QList<Json> all = configRows(config.is_object() && config.contains("formTemplates") ? config["formTemplates"] : Json());
  QList<Json> newest;
  QHash<QString, qsizetype> placeOf;
  for (const Json &row : all) {
    // Drafts are left out before versions are compared, so a draft version 3 does not hide a
    // published version 2.
    if (configText(row, "status") == u"draft") continue;
    const QString key = firstText(row, {"templateId", "id"});
    const auto known = placeOf.constFind(key);
    if (known == placeOf.constEnd()) {
      placeOf.insert(key, newest.size());
      newest.append(row);
    } else if (versionNumber(row) > versionNumber(newest.at(*known))) {
      newest[*known] = row;
    }
  }
  // The form already chosen may be an older version that lost to a newer one. It is added next to
  // the newest so that an existing choice can still be offered, but it has to pass the same
  // eligibility tests below.
  if (!formId.isEmpty()) {
    bool listed = false;
    for (const Json &row : newest) listed = listed || configText(row, "id") == formId;
    if (!listed) {
      for (const Json &row : all) {
        if (configText(row, "id") == formId) {
          newest.append(row);
          break;
        }
      }
    }
  }
  const QStringList disabled = configStrings(config.is_object() && config.contains("disabledTemplateIds") ? config["disabledTemplateIds"] : Json());
  QList<Json> eligible;
  for (const Json &row : newest) {
    if (configText(row, "status") != u"active") continue;
    // Disabling is matched on the row's id, that is, on one version; automaticRuleForms matches on
    // the template key instead.
    if (disabled.contains(configText(row, "id"))) continue;
    if (configText(row, "business") != business) continue;
    // An objectTypes array takes precedence and the single objectType is then ignored. An empty
    // array therefore fits no type at all.
    const Json *types = json::find(row, "objectTypes");
    if (types != nullptr && types->is_array()) {
      if (!configStrings(*types).contains(objectType)) continue;
    } else if (configText(row, "objectType") != objectType) {
      continue;
    }
    // A form without a recordKind is accepted; one that states a kind must be "record" or
    // "operating".
    if (present(row, "recordKind")) {
      const QString kind = configText(row, "recordKind");
      if (kind != u"record" && kind != u"operating") continue;
    }
    // An empty objectIds list means no restriction, so the form fits every object of the accepted
    // type.
    const QStringList ids = configStrings(row.contains("objectIds") ? row["objectIds"] : Json());
    if (!ids.isEmpty() && !ids.contains(objectId)) continue;
    eligible.append(row);
  }
  return eligible;
}

// Entries are kept whatever their kind, because ruleParameterLabel handles plain text, maps and
// other values differently. A missing or non-array list gives no entries.
QList<Json> ruleParameters(const Json &rule) {
  QList<Json> entries;
  const Json *list = json::find(rule, "parameters");
  if (list == nullptr || !list->is_array()) return entries;
  for (const Json &entry : *list) entries.append(entry);
  return entries;
}

// A plain-text entry is treated as a field key. For "temp" the form named by
// manualTask.formTemplateId is searched for a field whose key (or id) is "temp", and its label is
// returned. Without such a form, field or label the text "temp" itself is shown.
QString ruleParameterLabel(const Json &entry, const Json &rule, const Json &config) {
  if (entry.is_string()) {
    const QString text = json::qstr(entry.get<std::string>());
    const Json *task = json::find(rule, "manualTask");
    const QString formId = task != nullptr && task->is_object() ? configText(*task, "formTemplateId") : QString();
    if (!formId.isEmpty()) {
      for (const Json &form : configRows(config.is_object() && config.contains("formTemplates") ? config["formTemplates"] : Json())) {
        if (configText(form, "id") != formId) continue;
        for (const Json &field : configRows(form.contains("fields") ? form["fields"] : Json())) {
          if (firstText(field, {"key", "id"}) != text) continue;
          const QString label = configText(field, "label");
          if (!label.isEmpty()) return label;
          // Only the first field with this key and the first form with this id are considered; an
          // empty label leads to the text itself, not to a further search.
          break;
        }
        break;
      }
    }
    // The word "null" is treated like an empty text here and in the branches below, so it does not
    // appear as a parameter name.
    if (!text.isEmpty() && text != u"null") return text;
    return QStringLiteral("参数名称待完善");
  }
  if (!entry.is_object()) {
    const QString text = json::textOf(entry);
    return text.isEmpty() || text == u"null" ? QStringLiteral("参数名称待完善") : text;
  }
  // A map shows its name or label, then its id, then the placeholder. The label is read only when
  // name is absent or null.
  const QString name = firstText(entry, {"name", "label"});
  if (!name.isEmpty() && name != u"null") return name;
  const QString id = configText(entry, "id");
  return id.isEmpty() ? QStringLiteral("参数名称待完善") : id;
}

// An unknown source gives an empty text, and the callers depend on that: ruleParameterChip leaves
// the part out, while templateFieldSourceSummary falls back to "人工填写".
QString parameterSourceLabel(const QString &source) {
  if (source == u"manual") return QStringLiteral("人工填写");
  if (source == u"automatic") return QStringLiteral("设备自动读取");
  if (source == u"existing") return QStringLiteral("已有事实带入");
  if (source == u"ai_suggestion") return QStringLiteral("AI建议，需确认");
  return {};
}

// Builds label, unit and source in that order: name "电流", unit "A" and source "automatic" give "电流
// (A) · 设备自动读取". An empty unit or unknown source is left out with its punctuation, and a
// plain-text entry consists of its label alone.
QString ruleParameterChip(const Json &entry, const Json &rule, const Json &config) {
  QString chip = ruleParameterLabel(entry, rule, config);
  if (entry.is_object()) {
    const QString unit = configText(entry, "unit");
    if (!unit.isEmpty()) chip += QStringLiteral(" (") + unit + u')';
    const QString source = parameterSourceLabel(configText(entry, "source"));
    if (!source.isEmpty()) chip += QStringLiteral(" · ") + source;
  }
  return chip;
}

// The caller chooses the text for an unknown or empty cycle: recordRuleFacts passes "按日" for the
// review cycle but "周期待设置" for the manual routine.
QString reviewCycleLabel(const QString &cycle, const QString &fallback) {
  if (cycle == u"daily") return QStringLiteral("按日");
  if (cycle == u"shift") return QStringLiteral("按班次");
  if (cycle == u"weekly") return QStringLiteral("按周");
  if (cycle == u"monthly") return QStringLiteral("按月");
  if (cycle == u"run") return QStringLiteral("按运行周期");
  return fallback;
}

QString recordRuleTitle(const Json &rule, const QList<Json> &objects, const Json &config) {
  const QString name = configText(rule, "name").trimmed();
  if (!name.isEmpty()) return name;
  const QString objectName = recordRuleObjectName(rule, objects, config);
  // Without this test the placeholder would be joined with the suffix as though it were the name
  // of an object.
  if (objectName == kUnnamedObject) return QStringLiteral("运行规则待完善");
  return objectName + QStringLiteral("运行规则");
}

// Returns label and value pairs in display order. The "自动规则" pair exists only for a rule with an
// automaticRuleId, so the positions of the pairs after it shift by one; find a fact by its label,
// not by its index.
TextPairs recordRuleFacts(const Json &rule, const QList<Json> &objects, const Json &config) {
  TextPairs facts;
  const bool linked = present(rule, "automaticRuleId");
  const QString mode = configText(rule, "sourceMode");
  facts.append({QStringLiteral("对象"), recordRuleObjectName(rule, objects, config)});
  // The mode "mixed" is tested first, so it decides the text whether or not an automatic rule is
  // linked. For other modes only the link counts.
  facts.append({QStringLiteral("记录来源"), mode == u"mixed" ? QStringLiteral("自动采集与人工补充")
                                          : !linked         ? QStringLiteral("人工记录")
                                                            : QStringLiteral("自动采集")});
  if (linked) {
    const QString version =
        present(rule, "automaticRuleVersion") ? configText(rule, "automaticRuleVersion") : QStringLiteral("未提供");
    facts.append({QStringLiteral("自动规则"),
                  QStringLiteral("第") + configText(rule, "automaticRuleId") + QStringLiteral("号 · 版本") + version});
  }
  // For a linked rule, any start or end condition stored on the rule itself is not shown, since
  // the automatic rule governs both.
  facts.append({QStringLiteral("开始条件"),
                linked ? QStringLiteral("按所关联自动规则的运行条件开始") : configText(rule, "startCondition")});
  facts.append({QStringLiteral("结束条件"),
                linked ? QStringLiteral("按所关联自动规则确认停止") : configText(rule, "endCondition")});
  facts.append({QStringLiteral("正常记录"),
                reviewCycleLabel(configText(rule, "reviewCycle"), QStringLiteral("按日")) + QStringLiteral("汇总检查")});
  // Stays "未启用" unless enabled is the boolean true; a text such as "true" does not switch it on. A
  // weekly cycle with expectedCount 3 gives "按周填写 · 期望3次", and without a numeric count the text
  // says that nothing becomes overdue.
  QString routine = QStringLiteral("未启用");
  const Json *task = json::find(rule, "manualTask");
  if (task != nullptr && task->is_object()) {
    const Json *enabled = json::find(*task, "enabled");
    if (enabled != nullptr && enabled->is_boolean() && enabled->get<bool>()) {
      routine = reviewCycleLabel(configText(*task, "cycle"), QStringLiteral("周期待设置")) + QStringLiteral("填写");
      const Json *count = json::find(*task, "expectedCount");
      if (count != nullptr && count->is_number()) {
        routine += QStringLiteral(" · 期望") + json::textOf(*count) + QStringLiteral("次");
      } else {
        routine += QStringLiteral(" · 不设次数，不计逾期");
      }
    }
  }
  facts.append({QStringLiteral("人工例行"), routine});
  facts.append({QStringLiteral("缺失数据"), configText(rule, "missingDataLabel", QStringLiteral("明确标记缺失，不填零"))});
  const QList<Json> people = configRows(config.is_object() && config.contains("members") ? config["members"] : Json());
  QStringList watchers;
  const Json *ids = json::find(rule, "watcherMemberIds");
  if (ids != nullptr && ids->is_array()) {
    // Each id yields one label in the stored order. The fact is appended even when there are no
    // watchers, with an empty value.
    for (const Json &id : *ids) watchers << members::memberLabel(people, id);
  }
  facts.append({QStringLiteral("关注人员"), watchers.join(QStringLiteral("、"))});
  return facts;
}

// Id and type must both agree, because an object is identified by the pair. A scope that is not a
// map sets no limit.
bool recordRuleInScope(const Json &rule, const Json &scope) {
  if (!scope.is_object()) return true;
  return configText(rule, "objectId") == configText(scope, "objectId") &&
         configText(rule, "objectType") == configText(scope, "objectType");
}

// Unlike recordRuleForms, this does not reduce the rows to the newest versions: each active
// version that fits is returned, in configuration order.
QList<Json> automaticRuleForms(const Json &config, const Json &object) {
  const QStringList disabled = configStrings(config.is_object() && config.contains("disabledTemplateIds") ? config["disabledTemplateIds"] : Json());
  QList<Json> forms;
  for (const Json &row : configRows(config.is_object() && config.contains("formTemplates") ? config["formTemplates"] : Json())) {
    if (configText(row, "status") != u"active") continue;
    if (configText(row, "business") != u"operations") continue;
    if (configText(row, "recordKind", QStringLiteral("record")) != u"record") continue;
    // The disabled list is compared with the template key, so one entry holding a templateId
    // removes every version of that template.
    if (disabled.contains(firstText(row, {"templateId", "id"}))) continue;
    // A form bound to a type or to certain ids needs a chosen object that fits. With no object
    // chosen, only forms without these restrictions remain.
    if (present(row, "objectType")) {
      if (!object.is_object() || configText(row, "objectType") != configText(object, "objectType")) continue;
    }
    const QStringList ids = configStrings(row.contains("objectIds") ? row["objectIds"] : Json());
    if (!ids.isEmpty() && (!object.is_object() || !ids.contains(configText(object, "objectId")))) continue;
    forms.append(row);
  }
  return forms;
}

// Joins name, operator, lower bound, optional upper bound and unit. With "between", 5, 10 and "A"
// on "电流" the text is "电流 介于 5 至 10 A". The upper bound is shown whenever threshold_max is
// present, whatever the operator.
QString automaticConditionLabel(const Json &condition) {
  static const QHash<QString, QString> symbols{
      {QStringLiteral("gt"), QStringLiteral(">")},       {QStringLiteral("gte"), QStringLiteral("≥")},
      {QStringLiteral("lt"), QStringLiteral("<")},       {QStringLiteral("lte"), QStringLiteral("≤")},
      {QStringLiteral("eq"), QStringLiteral("=")},       {QStringLiteral("between"), QStringLiteral("介于")},
      {QStringLiteral("outside"), QStringLiteral("不在")},
  };
  QString label = firstText(condition, {"name", "sensor_name"}, QStringLiteral("运行测点"));
  label += u' ' + symbols.value(configText(condition, "compare_op"));
  label += u' ' + configText(condition, "threshold_min");
  if (present(condition, "threshold_max")) label += QStringLiteral(" 至 ") + configText(condition, "threshold_max");
  label += u' ' + configText(condition, "unit");
  return label;
}

// The separator keeps pairs apart: machine 1 with sensor 12 gives "1|12" and machine 11 with
// sensor 2 gives "11|2". Rule points and device rows must both go through this function to be
// comparable.
QString pointKey(const Json &row) {
  return configText(row, "machine_id") + u'|' + configText(row, "sensor_id");
}

// Finds the points that every covering rule reads, since a template for several objects can use
// only what they share. If one rule reads 1|2 and 1|3 and another 1|3 and 2|5, only the device row
// 1|3 is returned. The pointers used here refer into config and options, which must stay unchanged
// during the call; the returned rows are copies.
QList<Json> templateAutomaticSources406(const Json &config, const Json &options, const QSet<QString> &ids,
                                        const QString &objectType) {
  // Read in place: the options reply carries thousands of measuring points and few are kept.
  std::vector<const Json *> covering;
  for (const Json *rule : members::configRowsInPlace(json::find(config, "recordRules"))) {
    if (!present(*rule, "automaticRuleId")) continue;
    // Only an explicit false switches a rule off; a missing or non-boolean value leaves it on.
    const Json *enabled = json::find(*rule, "enabled");
    if (enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>()) continue;
    if (configText(*rule, "business", QStringLiteral("operations")) != u"operations") continue;
    if (configText(*rule, "objectType") != objectType) continue;
    if (!ids.isEmpty() && !ids.contains(configText(*rule, "objectId"))) continue;
    covering.push_back(rule);
  }
  if (covering.empty()) return {};
  // Each requested object must have at least one covering rule. For ids 1 and 2 with a rule for 1
  // only, the result is empty rather than the points of object 1.
  if (!ids.isEmpty()) {
    QSet<QString> covered;
    for (const Json *rule : covering) covered.insert(configText(*rule, "objectId"));
    for (const QString &id : ids) {
      if (!covered.contains(id)) return {};
    }
  }
  const std::vector<const Json *> automatic = members::configRowsInPlace(json::find(options, "rules"));
  QHash<QString, const Json *> automaticById;
  // Inserted from last to first because QHash::insert replaces an existing value. The first row
  // with a given id therefore ends up in the table.
  for (auto it = automatic.rbegin(); it != automatic.rend(); ++it) automaticById.insert(configText(**it, "id"), *it);
  // Unset means that no rule has been read yet, which differs from an empty set. Starting with an
  // empty set would make every intersection empty.
  std::optional<QSet<QString>> allowed;
  for (const Json *rule : covering) {
    const auto found = automaticById.constFind(configText(*rule, "automaticRuleId"));
    // The points of a rule whose automatic rule is not listed are unknown, so no point can be
    // shown to be common and nothing is offered.
    if (found == automaticById.constEnd()) return {};
    const Json &source = **found;
    std::vector<const Json *> points;
    // Points come from three places: the production entry, the parameters, and the conditions of
    // each governance facility. Duplicates among them collapse in the key set, and points lacking
    // a machine or sensor id are left out.
    const Json *production = json::find(source, "production");
    if (production != nullptr && production->is_object()) points.push_back(production);
    for (const Json *point : members::configRowsInPlace(json::find(source, "parameters"))) points.push_back(point);
    for (const Json *facility : members::configRowsInPlace(json::find(source, "governance_facilities"))) {
      for (const Json *point : members::configRowsInPlace(json::find(*facility, "conditions"))) points.push_back(point);
    }
    QSet<QString> keys;
    for (const Json *point : points) {
      if (present(*point, "machine_id") && present(*point, "sensor_id")) keys.insert(pointKey(*point));
    }
    if (allowed) {
      allowed->intersect(keys);
    } else {
      allowed = std::move(keys);
    }
  }
  QList<Json> devices;
  for (const Json *device : members::configRowsInPlace(json::find(options, "devices"))) {
    const Json *unit = json::find(*device, "sensor_unit");
    if (unit == nullptr || !unit->is_string()) continue;
    // allowed is set by now: covering is not empty, and each pass of the loop either sets it or
    // leaves the function.
    if (allowed->contains(pointKey(*device))) devices.append(*device);
  }
  return devices;
}

// A row without a templateId counts as a template of its own, keyed by its id.
QString templateKey(const Json &row) {
  return firstText(row, {"templateId", "id"});
}

// Drops any fraction, so 2.5 is reported as 2, while the version comparisons use the full number.
qint64 templateVersion(const Json &row) {
  return static_cast<qint64>(versionNumber(row));
}

// Drafts take part here, unlike in recordRuleForms, so a draft with the highest version is the row
// kept.
QList<Json> newestTemplateVersions(const QList<Json> &rows, const QStringList &disabledIds) {
  QList<Json> newest;
  QHash<QString, qsizetype> placeOf;
  placeOf.reserve(rows.size());
  for (const Json &row : rows) {
    const QString key = templateKey(row);
    const auto known = placeOf.constFind(key);
    if (known == placeOf.constEnd()) {
      placeOf.insert(key, newest.size());
      newest.append(row);
    } else if (versionNumber(row) > versionNumber(newest.at(*known))) {
      // Replaces in place, so the template keeps the position where its key was first seen. The
      // strict comparison leaves the earlier row standing on a tie.
      newest[*known] = row;
    }
  }
  // Applied after the versions are chosen and matched on the row id. If version 2 is kept, a
  // disabled id belonging to version 1 changes nothing.
  if (!disabledIds.isEmpty()) {
    const QSet<QString> disabled(disabledIds.cbegin(), disabledIds.cend());
    for (Json &row : newest) {
      if (disabled.contains(configText(row, "id"))) row["status"] = "inactive";
    }
  }
  return newest;
}

QList<Json> templateVersionHistory(const QList<Json> &rows, const QString &key) {
  QList<Json> versions;
  for (const Json &row : rows) {
    if (templateKey(row) == key) versions.append(row);
  }
  // The stable sort keeps equal versions in their input order: versions 1, 3 and a row without one
  // come out as 3, 1 and the row without one.
  std::stable_sort(versions.begin(), versions.end(),
                   [](const Json &a, const Json &b) { return versionNumber(a) > versionNumber(b); });
  return versions;
}

QString templateStatusLabel(const QString &status) {
  if (status == u"active") return QStringLiteral("已启用");
  if (status == u"inactive") return QStringLiteral("已停用");
  return QStringLiteral("待完善");
}

// A row must pass each test that applies. The focus tests are skipped without a scope or with
// beyondFocus; query, runningOnly and status apply either way.
bool templateMatches(const Json &row, const TemplateFilter &filter) {
  if (filter.scope.is_object() && !filter.beyondFocus) {
    const Json &scope = filter.scope;
    if (configText(row, "business") != configText(scope, "business")) return false;
    if (!filter.workflow &&
        configText(row, "recordKind", QStringLiteral("record")) != configText(scope, "recordKind")) {
      return false;
    }
    // A template without an objectType fits a focus object of any type, while its objectIds, if
    // given, are still checked.
    if (present(row, "objectType") && configText(row, "objectType") != configText(scope, "objectType")) return false;
    const QStringList ids = configStrings(row.contains("objectIds") ? row["objectIds"] : Json());
    // One id in common is enough. A focus without ids cannot match a template restricted to
    // certain objects.
    if (!ids.isEmpty()) {
      const QStringList focusIds = configStrings(scope.contains("objectIds") ? scope["objectIds"] : Json());
      bool shared = false;
      for (const QString &id : focusIds) shared = shared || ids.contains(id);
      if (!shared) return false;
    }
  }
  if (!filter.query.isEmpty()) {
    // Name and purpose are searched as one text joined by a space, and case matters. A query can
    // therefore match across the two.
    const QString text = configText(row, "name") + u' ' + configText(row, "purpose");
    if (!text.contains(filter.query, Qt::CaseSensitive)) return false;
  }
  if (filter.runningOnly && configText(row, "business") != u"operations") return false;
  if (filter.status != u"all" && configText(row, "status") != filter.status) return false;
  return true;
}

QString templateObjectId(const Json &row) {
  return firstText(row, {"objectId", "id"});
}

// The first accepted row for an id wins, so object rows take precedence over responsibilities, the
// reverse of recordRuleCandidates. The id alone suffices as key because the type is fixed by the
// argument.
QList<Json> templateObjectCandidates(const Json &config, const QList<Json> &objects, const QString &objectType,
                                     const QString &business, const RowTest &canSelect) {
  QList<Json> rows = objects;
  rows += configRows(config.is_object() && config.contains("responsibilities") ? config["responsibilities"] : Json());
  QList<Json> candidates;
  QSet<QString> seen;
  for (const Json &row : rows) {
    if (!row.is_object()) continue;
    if (firstText(row, {"objectType", "type"}) != objectType) continue;
    const QString id = templateObjectId(row);
    if (id.isEmpty() || seen.contains(id)) continue;
    if (configText(row, "status") == u"inactive") continue;
    const Json *deleted = json::find(row, "isDeleted");
    if (deleted != nullptr && deleted->is_boolean() && deleted->get<bool>()) continue;
    // A row that names no business fits whichever business was requested.
    if (present(row, "business") && configText(row, "business") != business) continue;
    if (canSelect && !canSelect(row)) continue;
    // Marked as seen only after passing every test. An inactive object row thus does not block a
    // usable responsibility row with the same id further on.
    seen.insert(id);
    candidates.append(row);
  }
  return candidates;
}

QString templateCandidateName(const Json &row, const QList<Json> &objects) {
  const QString id = templateObjectId(row);
  const QString name = firstText(row, {"objectName", "name"}).trimmed();
  // The row needs a name of its own, different from its id, before the picker label is asked for;
  // otherwise the placeholder is returned.
  if (name.isEmpty() || name == id) return kUnnamedObject;
  try {
    return records::enterprisePickerLabel(row, objects);
  } catch (const std::exception &) {
    return name;  // a row of an unexpected shape still shows its own name
  }
}

// Searches the candidates only. An id that is no longer among them gets the "to be updated" text,
// even if objects still has a row for it.
QString templateObjectName(const QString &id, const QList<Json> &candidates, const QList<Json> &objects) {
  for (const Json &row : candidates) {
    if (templateObjectId(row) == id) return templateCandidateName(row, objects);
  }
  return QStringLiteral("原关联对象名称待更新");
}

// Only "datetime" and "text" add automatic modes; any other kind can be filled in by hand only.
// templateFieldSourceSummary compares these values with a field's stored mode.
QList<std::pair<QString, QString>> templateFieldFillModes(const QString &kind) {
  QList<std::pair<QString, QString>> modes{{QString(), QStringLiteral("手动填写")}};
  if (kind == u"datetime") {
    modes.append({QStringLiteral("current_date"), QStringLiteral("自动当前日期")});
    modes.append({QStringLiteral("current_time"), QStringLiteral("自动当前时间")});
    modes.append({QStringLiteral("tap_time"), QStringLiteral("点击记录时间")});
  } else if (kind == u"text") {
    modes.append({QStringLiteral("current_actor"), QStringLiteral("自动填表人")});
    modes.append({QStringLiteral("current_actor_phone"), QStringLiteral("自动填表人手机号")});
  }
  return modes;
}

QString templateFieldSourceSummary(const Json &field) {
  const QString source = configText(field, "source", QStringLiteral("manual"));
  const QString mode = firstText(field, {"defaultKind", "inputMode"});
  // The mode refines only the manual source and must belong to the field's type. A text field with
  // "current_actor" shows "自动填表人", while one with "current_time" finds no match and shows "人工填写".
  if (source == u"manual" && !mode.isEmpty()) {
    for (const auto &[value, label] : templateFieldFillModes(configText(field, "type", QStringLiteral("text")))) {
      if (!value.isEmpty() && value == mode) return label;
    }
  }
  const QString label = parameterSourceLabel(source);
  return label.isEmpty() ? QStringLiteral("人工填写") : label;
}

// A recordRule given as a map is the only rule considered; otherwise all configured recordRules
// are. Each result is a copy of a rule, not of an object row, with its objectName replaced by the
// name found.
QList<Json> previewObjects(const Json &templateRow, const Json &config, const QList<Json> &objects,
                           const Json &recordRule) {
  const QList<Json> rules = recordRule.is_object()
                                ? QList<Json>{recordRule}
                                : configRows(config.is_object() && config.contains("recordRules") ? config["recordRules"] : Json());
  QList<Json> names = objects;
  names += configRows(config.is_object() && config.contains("responsibilities") ? config["responsibilities"] : Json());
  const QString business = configText(templateRow, "business", QStringLiteral("operations"));
  const Json *types = json::find(templateRow, "objectTypes");
  const QStringList ids = configStrings(templateRow.is_object() && templateRow.contains("objectIds") ? templateRow["objectIds"] : Json());
  QList<Json> result;
  QHash<QString, qsizetype> placeOf;
  for (const Json &rule : rules) {
    if (!present(rule, "automaticRuleId")) continue;
    const Json *enabled = json::find(rule, "enabled");
    if (enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>()) continue;
    if (configText(rule, "business", QStringLiteral("operations")) != business) continue;
    const QString type = configText(rule, "objectType");
    if (types != nullptr && types->is_array()) {
      if (!configStrings(*types).contains(type)) continue;
    } else if (type != configText(templateRow, "objectType")) {
      continue;
    }
    const QString id = configText(rule, "objectId");
    if (!ids.isEmpty() && !ids.contains(id)) continue;
    QString name;
    // The first row matching id and type ends the search, with or without a name. The rule's own
    // objectName comes next, then a general text, so each result has a name to show.
    for (const Json &row : names) {
      if (firstText(row, {"objectId", "id"}) == id && firstText(row, {"objectType", "type"}) == type) {
        name = firstText(row, {"objectName", "name"});
        break;
      }
    }
    if (name.isEmpty()) name = configText(rule, "objectName");
    if (name.isEmpty()) name = QStringLiteral("已关联设备");
    Json copy = rule;
    copy["objectName"] = json::str(name);
    const auto known = placeOf.constFind(id);
    if (known != placeOf.constEnd()) {
      // One result per object id: a later rule for the same id takes over the position of the
      // earlier one.
      result[*known] = copy;
    } else {
      placeOf.insert(id, result.size());
      result.append(copy);
    }
  }
  return result;
}

// Each field gets an entry, even when it has no value to show. Results are keyed by the field's
// key or id, so a repeated key leaves the last field's entry.
Json previewLocalValues(const Json &templateRow) {
  Json values = Json::object();
  for (const Json &field : configRows(templateRow.is_object() && templateRow.contains("fields") ? templateRow["fields"] : Json())) {
    const QString source = configText(field, "source", QStringLiteral("manual"));
    Json value;
    // A default is used only for a manual field whose configuration check returns nothing to
    // report. In all other cases the value stays null.
    if (source == u"manual" && field.contains("defaultValue") && !records::validateEnterpriseFieldConfiguration(field)) {
      value = field["defaultValue"];
    }
    Json entry = Json::object();
    entry["source"] = json::str(source);
    entry["value"] = value;
    entry["unit"] = json::str(configText(field, "unit"));
    values[firstText(field, {"key", "id"}).toStdString()] = std::move(entry);
  }
  return values;
}

}  // namespace veltro::rules

// The record rule and template functions: splitting, object names, candidates, eligible forms,
// newest template versions and their filter, automatic sources and the condition text.

#include "rules/rule_rows.h"
#include "test_main.h"

// Checks the rule and template functions on small JSON rows written inline, comparing returned
// ids, labels and flags with exact values. Table-driven cases come in pairs: a slot ending in
// _data fills named columns, and the slot of the same name fetches them by name and type, so both
// must change together. The metatype declaration lets Json be such a column and has to stand at
// global scope. Much of what is checked is fallback text for blank, missing or unknown values, and
// which rows are left out of a list.
Q_DECLARE_METATYPE(veltro::Json)

using namespace veltro;
using namespace veltro::rules;

namespace {

// Rows stay as JSON text so that 5 and 5.0, or null and an absent key, reach the tested function
// as different input.
Json j(const char *text) { return json::parse(text); }

// Keeps row order and repeats, so comparing the result checks order and count as well as
// membership.
QStringList ids(const QList<Json> &rows, const char *key = "id") {
  QStringList out;
  for (const Json &row : rows) out << json::toText(json::find(row, key));
  return out;
}

}  // namespace

class RuleRowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void split_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");
    // Pieces are trimmed and empty ones dropped, so the run of separators at the end adds nothing
    // after e.
    QTest::newRow("all separators") << QStringLiteral(" a 、b,c，d\n e ,,、")
                                    << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("only separators") << QStringLiteral(" 、 ,\n，") << QStringList{};
    QTest::newRow("repeats kept") << QStringLiteral("x、x") << QStringList{"x", "x"};
  }
  void split() {
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QCOMPARE(splitConfigValues(text), pieces);
  }

  void objectLabels() {
    const Json config = j(R"({"responsibilities":[{"objectId":"A","objectName":"一号线"},{"objectId":"B","objectName":""}]})");
    // B has a responsibility entry, but its name is empty, so the placeholder takes its place in
    // the joined text.
    QCOMPARE(templateObjectLabels(config, QStringLiteral("A、B")), QStringLiteral("一号线 · 原关联对象名称待更新"));
    // Blank text means no restriction to certain objects, which gets its own sentence, not an
    // empty label.
    QCOMPARE(templateObjectLabels(config, QStringLiteral(" ")), QStringLiteral("未限定对象时，按实际责任范围使用"));
  }

  void objectName_data() {
    QTest::addColumn<Json>("row");
    QTest::addColumn<QString>("name");
    QTest::newRow("daily object") << j(R"({"objectId":"7","objectType":"system"})") << QStringLiteral("脱硫系统");
    QTest::newRow("nameless daily object") << j(R"({"objectId":"8","objectType":"system"})")
                                           << QStringLiteral("对象名称待完善");
    QTest::newRow("responsibility") << j(R"({"objectId":"9","objectType":"unit"})") << QStringLiteral("除尘单元");
    QTest::newRow("own name") << j(R"({"objectId":"10","objectType":"unit","objectName":"自带"})")
                              << QStringLiteral("自带");
    // A name that merely repeats the id counts as no name.
    QTest::newRow("name equals id") << j(R"({"objectId":"11","objectType":"unit","objectName":"11"})")
                                    << QStringLiteral("对象名称待完善");
    // The id alone is not enough: object 7 exists below, but without a type the row does not
    // resolve to it.
    QTest::newRow("no type") << j(R"({"objectId":"7"})") << QStringLiteral("对象名称待完善");
  }
  void objectName() {
    QFETCH(Json, row);
    QFETCH(QString, name);
    // Object 8 has a numeric id and a blank name, while the row asks for the text 8; the expected
    // result is the placeholder, not a blank.
    const QList<Json> objects{j(R"({"id":"7","type":"system","name":"脱硫系统"})"),
                              j(R"({"id":8,"type":"system","name":" "})")};
    const Json config = j(R"({"responsibilities":[{"objectId":"9","objectType":"unit","objectName":"除尘单元"}]})");
    QCOMPARE(recordRuleObjectName(row, objects, config), name);
  }

  void candidates() {
    const QList<Json> objects{j(R"({"id":"1","type":"system","name":"甲"})"),
                              j(R"({"id":"2","type":"system","name":"乙","status":"inactive"})"),
                              j(R"({"objectId":"3","objectType":"unit","business":"waste"})"),
                              j(R"({"objectId":"4","objectType":"unit","objectName":"丁"})")};
    const Json config = j(R"({"responsibilities":[{"objectId":"1","objectType":"system","objectName":"甲新"},
                                                  {"objectId":"5","objectType":"unit","objectName":"戊"}]})");
    // The empty last argument refuses nothing. Object 2 is inactive and object 3 belongs to
    // another business, so neither appears. Object 1 is in both sources but is listed once.
    const QList<Json> all = recordRuleCandidates(objects, config, {});
    QCOMPARE(ids(all, "objectId"), (QStringList{"1", "4", "5"}));
    QCOMPARE(recordRuleCandidateKey(all.first()), QStringLiteral("system:1"));
    // The later row with the same key replaces the value but keeps the first place.
    QCOMPARE(json::toText(json::find(all.first(), "objectName")), QStringLiteral("甲"));
    // No source row for object 1 names a business; the candidate is given operations.
    QCOMPARE(json::toText(json::find(all.first(), "business")), QStringLiteral("operations"));
    // The callback returns true to keep a row, so here only object 4 is refused.
    const auto refused = recordRuleCandidates(objects, config, [](const Json &row) {
      return json::toText(json::find(row, "objectId")) != u"4";
    });
    QCOMPARE(ids(refused, "objectId"), (QStringList{"1", "5"}));
  }

  void recordForms_data() {
    QTest::addColumn<QString>("formId");
    QTest::addColumn<QString>("objectId");
    QTest::addColumn<QStringList>("expected");
    // Template a yields a2, because the newer a3 is only a draft. Template b yields nothing,
    // because its newest version b2 is inactive and the older active b1 does not step in for it.
    QTest::newRow("newest active") << QString() << QStringLiteral("7") << QStringList{"a2", "c1"};
    // Naming b1 as the form already in use adds it after the regular choices, so a rule can still
    // show its present form.
    QTest::newRow("older version in use") << QStringLiteral("b1") << QStringLiteral("7")
                                          << QStringList{"a2", "c1", "b1"};
    // c1 lists only object 7 and drops out for object 8; a2 has no id list and fits either object.
    QTest::newRow("object outside the list") << QString() << QStringLiteral("8") << QStringList{"a2"};
  }
  void recordForms() {
    QFETCH(QString, formId);
    QFETCH(QString, objectId);
    QFETCH(QStringList, expected);
    // d1 has no templateId, so its own id is what the disabled list matches. e1 fails on record
    // kind and f1 on business, while a missing kind, as in a2, is accepted just like operating in
    // c1.
    const Json config = j(R"({"disabledTemplateIds":["d1"],"formTemplates":[
      {"id":"a1","templateId":"a","version":1,"status":"active","business":"operations","objectType":"system"},
      {"id":"a2","templateId":"a","version":2,"status":"active","business":"operations","objectType":"system"},
      {"id":"a3","templateId":"a","version":3,"status":"draft","business":"operations","objectType":"system"},
      {"id":"b1","templateId":"b","version":1,"status":"active","business":"operations","objectTypes":["system"]},
      {"id":"b2","templateId":"b","version":2,"status":"inactive","business":"operations","objectTypes":["system"]},
      {"id":"c1","status":"active","business":"operations","objectType":"system","objectIds":["7"],"recordKind":"operating"},
      {"id":"d1","status":"active","business":"operations","objectType":"system"},
      {"id":"e1","status":"active","business":"operations","objectType":"system","recordKind":"maintenance"},
      {"id":"f1","status":"active","business":"waste","objectType":"system"}]})");
    QCOMPARE(ids(recordRuleForms(config, formId, QStringLiteral("operations"), QStringLiteral("system"), objectId)),
             expected);
  }

  void parameterLabels_data() {
    QTest::addColumn<Json>("entry");
    QTest::addColumn<QString>("label");
    // A plain string entry is a field key. It is looked up in the form template that the rule's
    // manual task names, here f, whose field flow has the label.
    QTest::newRow("form field") << Json("flow") << QStringLiteral("瞬时流量");
    QTest::newRow("unknown key") << Json("other") << QStringLiteral("other");
    QTest::newRow("named map") << j(R"({"id":"p","name":"压力","unit":"kPa","source":"automatic"})")
                               << QStringLiteral("压力");
    // The text null counts as a missing name, so the label falls back to the id.
    QTest::newRow("null name") << j(R"({"id":"p","name":"null"})") << QStringLiteral("p");
    QTest::newRow("nothing") << j(R"({})") << QStringLiteral("参数名称待完善");
  }
  void parameterLabels() {
    QFETCH(Json, entry);
    QFETCH(QString, label);
    const Json rule = j(R"({"manualTask":{"formTemplateId":"f"}})");
    const Json config = j(R"({"formTemplates":[{"id":"f","fields":[{"key":"flow","label":"瞬时流量"}]}]})");
    QCOMPARE(ruleParameterLabel(entry, rule, config), label);
  }

  void parameterChip() {
    const Json entry = j(R"({"id":"p","name":"压力","unit":"kPa","source":"automatic"})");
    // The entry carries its own name, unit and source, so an empty rule and config are enough to
    // build the chip.
    QCOMPARE(ruleParameterChip(entry, Json::object(), Json::object()), QStringLiteral("压力 (kPa) · 设备自动读取"));
  }

  void cardFacts_data() {
    QTest::addColumn<Json>("rule");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("value");
    // A null count is not shown as zero; the text says that no count is set and nothing becomes
    // overdue.
    QTest::newRow("weekly without count")
        << j(R"({"manualTask":{"enabled":true,"cycle":"weekly","expectedCount":null}})") << QStringLiteral("人工例行")
        << QStringLiteral("按周填写 · 不设次数，不计逾期");
    QTest::newRow("weekly with count") << j(R"({"manualTask":{"enabled":true,"cycle":"weekly","expectedCount":2}})")
                                       << QStringLiteral("人工例行") << QStringLiteral("按周填写 · 期望2次");
    QTest::newRow("routine off") << j(R"({"manualTask":{"enabled":false}})") << QStringLiteral("人工例行")
                                 << QStringLiteral("未启用");
    QTest::newRow("linked without version") << j(R"({"automaticRuleId":3})") << QStringLiteral("自动规则")
                                            << QStringLiteral("第3号 · 版本未提供");
    QTest::newRow("linked start") << j(R"({"automaticRuleId":3,"sourceMode":"mixed"})") << QStringLiteral("记录来源")
                                  << QStringLiteral("自动采集与人工补充");
    // A member id without an entry in the config still takes a place in the list, as a
    // placeholder.
    QTest::newRow("watchers") << j(R"({"watcherMemberIds":["m1","gone"]})") << QStringLiteral("关注人员")
                              << QStringLiteral("张三、人员信息待补充");
    // An unknown review cycle is shown as the daily one.
    QTest::newRow("cycle") << j(R"({"reviewCycle":"odd"})") << QStringLiteral("正常记录") << QStringLiteral("按日汇总检查");
  }
  void cardFacts() {
    QFETCH(Json, rule);
    QFETCH(QString, label);
    QFETCH(QString, value);
    const Json config = j(R"({"members":[{"id":"m1","name":"张三"}]})");
    const TextPairs facts = recordRuleFacts(rule, {}, config);
    // The sentinel tells a label that is absent from one whose value is empty. If a label occurred
    // twice, the loop would keep the last value.
    QString found = QStringLiteral("<missing>");
    for (const auto &[l, v] : facts) {
      if (l == label) found = v;
    }
    QCOMPARE(found, value);
  }

  void cardTitle() {
    // Neither the rule nor its object has a usable name, so the whole title is a placeholder, not
    // the object placeholder with a suffix.
    QCOMPARE(recordRuleTitle(j(R"({"name":" ","objectId":"x","objectType":"unit"})"), {}, Json::object()),
             QStringLiteral("运行规则待完善"));
    QCOMPARE(recordRuleTitle(j(R"({"objectId":"x","objectType":"unit","objectName":"一号"})"), {}, Json::object()),
             QStringLiteral("一号运行规则"));
  }

  void associationForms() {
    const Json config = j(R"({"disabledTemplateIds":["t-off"],"formTemplates":[
      {"id":"f1","status":"active","business":"operations"},
      {"id":"f2","status":"active","business":"operations","objectType":"unit"},
      {"id":"f3","status":"active","business":"operations","objectIds":["u2"]},
      {"id":"f4","templateId":"t-off","status":"active","business":"operations"},
      {"id":"f5","status":"draft","business":"operations"},
      {"id":"f6","status":"active","business":"operations","recordKind":"maintenance"},
      {"id":"f7","status":"active","business":"waste"}]})");
    // Without an object only a form free of type and id limits qualifies. That leaves f1, since f4
    // is disabled through its templateId, f5 is a draft, and f6 and f7 differ in kind and
    // business.
    QCOMPARE(ids(automaticRuleForms(config, Json())), QStringList{"f1"});
    QCOMPARE(ids(automaticRuleForms(config, j(R"({"objectType":"unit","objectId":"u1"})"))), (QStringList{"f1", "f2"}));
    // f3 limits ids but names no type, so it joins for u2 and is left out for u1 above.
    QCOMPARE(ids(automaticRuleForms(config, j(R"({"objectType":"unit","objectId":"u2"})"))),
             (QStringList{"f1", "f2", "f3"}));
  }

  void conditionLabel_data() {
    QTest::addColumn<Json>("condition");
    QTest::addColumn<QString>("label");
    // The threshold keeps its written form: 5.0 stays 5.0 here, and the integer 5 in the next row
    // gets no decimals.
    QTest::newRow("decimal") << j(R"({"name":"电流","unit":"A","compare_op":"gt","threshold_min":5.0,"threshold_max":null})")
                             << QStringLiteral("电流 > 5.0 A");
    QTest::newRow("integer") << j(R"({"name":"电流","unit":"A","compare_op":"gte","threshold_min":5,"threshold_max":null})")
                             << QStringLiteral("电流 ≥ 5 A");
    QTest::newRow("between") << j(R"({"name":"电流","unit":"A","compare_op":"between","threshold_min":5.0,"threshold_max":10.0})")
                             << QStringLiteral("电流 介于 5.0 至 10.0 A");
    // Name, operator, threshold and unit are joined by single spaces even when a part is empty.
    // The unknown operator therefore leaves two spaces before the 1, and the missing unit leaves
    // one at the end.
    QTest::newRow("sensor name, unknown op") << j(R"({"sensor_name":"压力","compare_op":"x","threshold_min":1})")
                                             << QStringLiteral("压力  1 ");
    QTest::newRow("empty") << Json::object() << QStringLiteral("运行测点   ");
  }
  void conditionLabel() {
    QFETCH(Json, condition);
    QFETCH(QString, label);
    QCOMPARE(automaticConditionLabel(condition), label);
  }

  void automaticSources_data() {
    QTest::addColumn<QStringList>("objectIds");
    QTest::addColumn<QStringList>("points");
    // With no ids given, the rules of A and B both count and only points common to both remain: a
    // and b against b and c leaves b.
    QTest::newRow("every covering rule") << QStringList{} << QStringList{"1|b"};
    QTest::newRow("one object") << QStringList{"A"} << QStringList{"1|a", "1|b"};
    // C has no enabled row with an automatic rule, and one uncovered id empties the whole result,
    // even though A alone has two points.
    QTest::newRow("uncovered id") << QStringList{"A", "C"} << QStringList{};
  }
  void automaticSources() {
    QFETCH(QStringList, objectIds);
    QFETCH(QStringList, points);
    // Rule ids link as number or as text. Rule 9 is absent from the options, so counting its
    // disabled row or its waste row would bring in a rule that cannot be resolved.
    const Json config = j(R"({"recordRules":[
      {"automaticRuleId":1,"objectType":"unit","objectId":"A"},
      {"automaticRuleId":"2","objectType":"unit","objectId":"B"},
      {"automaticRuleId":9,"objectType":"unit","objectId":"C","enabled":false},
      {"objectType":"unit","objectId":"C"},
      {"automaticRuleId":9,"objectType":"unit","objectId":"D","business":"waste"}]})");
    // Points are gathered from production, parameters and governance conditions. The parameter
    // without a sensor id yields none, and point b, listed twice among the devices, comes out
    // once.
    const Json options = j(R"({"rules":[
      {"id":1,"production":{"machine_id":1,"sensor_id":"a"},"parameters":[{"machine_id":1,"sensor_id":"b"},{"machine_id":1}]},
      {"id":2,"governance_facilities":[{"conditions":[{"machine_id":1,"sensor_id":"b"}]}],"parameters":[{"machine_id":1,"sensor_id":"c"}]}],
      "devices":[{"machine_id":1,"sensor_id":"a","sensor_unit":"A"},{"machine_id":1,"sensor_id":"b","sensor_unit":"m"},
                 {"machine_id":1,"sensor_id":"b","sensor_unit":null},{"machine_id":1,"sensor_id":"c","sensor_unit":"x"}]})");
    const QList<Json> devices = templateAutomaticSources406(
        config, options, QSet<QString>(objectIds.cbegin(), objectIds.cend()), QStringLiteral("unit"));
    QStringList keys;
    for (const Json &device : devices) keys << pointKey(device);
    QCOMPARE(keys, points);
  }

  void automaticSourcesMissingRule() {
    const Json config = j(R"({"recordRules":[{"automaticRuleId":5,"objectType":"unit","objectId":"A"}]})");
    const Json options = j(R"({"rules":[],"devices":[{"machine_id":1,"sensor_id":"a","sensor_unit":"A"}]})");
    // A linked rule that the options lack gives no sources, and so does a config without record
    // rules; neither falls back to the full device list.
    QVERIFY(templateAutomaticSources406(config, options, {}, QStringLiteral("unit")).isEmpty());
    QVERIFY(templateAutomaticSources406(Json::object(), options, {}, QStringLiteral("unit")).isEmpty());
  }

  void newestVersions() {
    const QList<Json> rows{j(R"({"id":"a","version":2,"name":"甲"})"), j(R"({"id":"a3","templateId":"a","version":3})"),
                           j(R"({"id":"b1","templateId":"b","version":1,"name":"早"})"),
                           j(R"({"id":"b2","templateId":"b","name":"晚"})"), j(R"({"id":"c","status":"active"})")};
    const QList<Json> newest = newestTemplateVersions(rows, {QStringLiteral("c")});
    // Row a has no templateId, so its id places it in the same family as a3, which wins with
    // version 3. b2 has no version and does not displace b1.
    QCOMPARE(ids(newest), (QStringList{"a3", "b1", "c"}));
    // The set of disabled ids overrides the stored status: c is active in its row but is returned
    // as inactive.
    QCOMPARE(json::toText(json::find(newest.at(2), "status")), QStringLiteral("inactive"));
    // The history lists the newest version first.
    QCOMPARE(ids(templateVersionHistory(rows, QStringLiteral("a"))), (QStringList{"a3", "a"}));
  }

  void filter_data() {
    QTest::addColumn<Json>("row");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("withScope");
    QTest::addColumn<bool>("matches");
    const Json row = j(R"({"name":"Daily 巡检","purpose":"运行记录","business":"operations","recordKind":"record",
                           "objectType":"unit","objectIds":["u1"],"status":"active"})");
    // The query searches the purpose too; the name of this row does not contain the text.
    QTest::newRow("purpose") << row << QStringLiteral("运行") << false << true;
    QTest::newRow("letter case counts") << row << QStringLiteral("daily") << false << false;
    QTest::newRow("in scope") << row << QString() << true << true;
    // Each variant changes a copy, so the rows added earlier and later keep the original values.
    Json other = row;
    other["recordKind"] = "maintenance";
    QTest::newRow("other record use") << other << QString() << true << false;
    Json unrestricted = row;
    unrestricted.erase("objectIds");
    unrestricted.erase("objectType");
    // A template without type and ids is unrestricted and fits a scope that names both.
    QTest::newRow("no type nor ids") << unrestricted << QString() << true << true;
    Json elsewhere = row;
    elsewhere["objectIds"] = {"u9"};
    QTest::newRow("other objects") << elsewhere << QString() << true << false;
  }
  void filter() {
    QFETCH(Json, row);
    QFETCH(QString, query);
    QFETCH(bool, withScope);
    QFETCH(bool, matches);
    TemplateFilter f;
    f.query = query;
    // The scope is set only on request; otherwise the filter keeps its default and the query alone
    // decides.
    if (withScope) f.scope = j(R"({"business":"operations","recordKind":"record","objectType":"unit","objectIds":["u1"]})");
    QCOMPARE(templateMatches(row, f), matches);
  }

  void filterStatusAndScope() {
    const Json row = j(R"({"name":"a","business":"waste","status":"draft"})");
    TemplateFilter f;
    f.status = QStringLiteral("active");
    QVERIFY(!templateMatches(row, f));
    f.status = QStringLiteral("draft");
    QVERIFY(templateMatches(row, f));
    f.runningOnly = true;
    QVERIFY(!templateMatches(row, f));
    // The filter is reused from step to step. The running-only flag must be cleared here, or it
    // would go on rejecting the draft and hide the effect of the scope.
    f.runningOnly = false;
    f.scope = j(R"({"business":"waste"})");  // no recordKind: every form template is hidden
    QVERIFY(!templateMatches(row, f));
    // This flag lifts the scope restriction, so the same row with the same scope matches again.
    f.beyondFocus = true;
    QVERIFY(templateMatches(row, f));
  }

  void objectCandidates() {
    const QList<Json> objects{j(R"({"id":"1","type":"unit","name":"一号"})"), j(R"({"id":"2","type":"site"})")};
    const Json config = j(R"({"responsibilities":[{"objectId":"1","objectType":"unit","objectName":"另一"},
      {"objectId":"3","objectType":"unit","objectName":"三号","isDeleted":true},
      {"objectId":"4","objectType":"unit","objectName":"4","business":"operations"},
      {"objectId":"5","objectType":"unit","objectName":"五号","business":"waste"}]})");
    const QList<Json> candidates =
        templateObjectCandidates(config, objects, QStringLiteral("unit"), QStringLiteral("operations"), {});
    // Only 1 and 4 remain: 2 has another type, 3 is deleted and 5 belongs to another business.
    QCOMPARE(candidates.size(), 2);
    // For an object in both sources the name from the object list wins over the one in the
    // responsibilities.
    QCOMPARE(json::toText(json::find(candidates.first(), "name")), QStringLiteral("一号"));
    // Two placeholders are kept apart: 4 is a candidate whose name only repeats its id, while 5 is
    // in neither list passed in and counts as a former link.
    QCOMPARE(templateObjectName(QStringLiteral("4"), candidates, objects), QStringLiteral("对象名称待完善"));
    QCOMPARE(templateObjectName(QStringLiteral("5"), candidates, objects), QStringLiteral("原关联对象名称待更新"));
    QVERIFY(templateObjectName(QStringLiteral("1"), candidates, objects).startsWith(QStringLiteral("一号")));
  }

  void sourceSummary_data() {
    QTest::addColumn<Json>("field");
    QTest::addColumn<QString>("summary");
    QTest::newRow("fill mode") << j(R"({"type":"datetime","defaultKind":"current_date"})") << QStringLiteral("自动当前日期");
    QTest::newRow("tap time") << j(R"({"type":"datetime","inputMode":"tap_time"})") << QStringLiteral("点击记录时间");
    // A fill mode applies only to its own field type; on a number field the date mode is ignored
    // and the summary is manual entry.
    QTest::newRow("mode of another kind") << j(R"({"type":"number","defaultKind":"current_date"})")
                                          << QStringLiteral("人工填写");
    QTest::newRow("automatic") << j(R"({"source":"automatic"})") << QStringLiteral("设备自动读取");
    QTest::newRow("unknown") << j(R"({"source":"odd"})") << QStringLiteral("人工填写");
  }
  void sourceSummary() {
    QFETCH(Json, field);
    QFETCH(QString, summary);
    QCOMPARE(templateFieldSourceSummary(field), summary);
  }

  void previewObjectsQualify() {
    const Json templateRow = j(R"({"business":"operations","objectType":"unit","objectIds":["A","B","C"]})");
    // Only A qualifies: B is disabled, C has no automatic rule, D is not among the template's ids
    // and the site row has the wrong type.
    const Json config = j(R"({"recordRules":[
      {"automaticRuleId":1,"objectType":"unit","objectId":"A"},
      {"automaticRuleId":1,"objectType":"unit","objectId":"B","enabled":false},
      {"objectType":"unit","objectId":"C"},
      {"automaticRuleId":1,"objectType":"unit","objectId":"D"},
      {"automaticRuleId":1,"objectType":"site","objectId":"A"},
      {"automaticRuleId":2,"objectType":"unit","objectId":"A","objectName":"后"}],
      "responsibilities":[{"objectId":"A","objectType":"unit","objectName":"甲单元"}]})");
    const QList<Json> objects = previewObjects(templateRow, config, {}, Json());
    QCOMPARE(objects.size(), 1);
    // A has two qualifying rows and gives one object, with the link of the later row.
    QCOMPARE(json::toText(json::find(objects.first(), "automaticRuleId")), QStringLiteral("2"));
    // The responsibility name is used even though the later row brings a name of its own.
    QCOMPARE(json::toText(json::find(objects.first(), "objectName")), QStringLiteral("甲单元"));
    // A rule row passed in directly is used although the config row for C would not qualify. No
    // source names C, so the general device label appears.
    const QList<Json> given =
        previewObjects(templateRow, config, {}, j(R"({"automaticRuleId":1,"objectType":"unit","objectId":"C"})"));
    QCOMPARE(json::toText(json::find(given.first(), "objectName")), QStringLiteral("已关联设备"));
  }

  void previewDefaults() {
    // Values are stored under the key or, without one, under the id. The select default y is not
    // among its options and becomes null, so the preview never starts with a choice the field does
    // not offer.
    const Json templateRow = j(R"({"fields":[
      {"key":"a","type":"text","defaultValue":"好"},
      {"id":"b","type":"select","options":["x"],"defaultValue":"y"},
      {"id":"c","type":"number","source":"automatic","unit":"A"}]})");
    const Json values = previewLocalValues(templateRow);
    QCOMPARE(values["a"]["value"], Json("好"));
    QCOMPARE(values["b"]["value"], Json(nullptr));
    QCOMPARE(values["c"]["source"], Json("automatic"));
    QCOMPARE(values["c"]["unit"], Json("A"));
  }

  void rowIds() {
    const QString id = newRowId(QStringLiteral("rule-"));
    QVERIFY(id.startsWith(QStringLiteral("rule-")));
    // The five characters of the prefix are cut off first. A remainder that is not a plain number
    // converts to 0 and fails the comparison, so this line also checks that only digits follow.
    QVERIFY(id.mid(5).toLongLong() > 1'600'000'000'000'000LL);
  }
};

VELTRO_TEST_MAIN(RuleRowsTest)
#include "rule_rows_test.moc"

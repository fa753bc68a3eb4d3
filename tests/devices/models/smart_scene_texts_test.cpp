// The texts of the linkage rule list: action labels, receipt and result labels, the action rows of
// both definition forms, the result summary and the condition summary, with values as received.

#include "devices/models/smart_scene_geometry.h"
#include "devices/models/smart_scene_texts.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::devices;

namespace {

// Parses literal JSON, so the spelling of a number matters: 10 and 10.0 reach the code under test
// as an integer and a float, and several rows below depend on that difference.
Json parsed(const char *text) { return Json::parse(text); }

// Builds a rule on controller c1 with a recorded summary text, which conditionSummaries expects
// back when the definition has no condition. The results default to an empty array, and lastFault
// keeps its default, so a test that needs a fault sets it afterwards.
SmartRule ruleOf(const char *definition, const char *results = "[]") {
  SmartRule rule;
  rule.deviceId = QStringLiteral("c1");
  rule.summary = QStringLiteral("记录里的条件");
  rule.definition = parsed(definition);
  rule.actionResults = parsed(results);
  return rule;
}

}  // namespace

// Makes Json a meta type for addColumn<Json> and QFETCH. The macro has to stand at global scope,
// so it cannot move into the anonymous namespace above.
Q_DECLARE_METATYPE(Json)

class SmartSceneTextsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest pairs a slot ending in _data with the slot of the same name and runs that one once per
  // row. Values must be streamed in the order and with the types of the columns.
  void valuesAsReceived_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer") << parsed("10") << "10";
    // The float keeps its ".0" here, unlike in pointDisplays, where 3.0 becomes "3". The two
    // formatters have different rules and cannot replace each other.
    QTest::newRow("decimal point kept") << parsed("10.0") << "10.0";
    QTest::newRow("decimal") << parsed("2.5") << "2.5";
    QTest::newRow("negative") << parsed("-3") << "-3";
    QTest::newRow("text") << parsed("\"ao1\"") << "ao1";
    // A JSON null gives empty text, not the word "null".
    QTest::newRow("null") << parsed("null") << "";
  }
  void valuesAsReceived() {
    QFETCH(Json, value);
    QFETCH(QString, text);
    QCOMPARE(sceneValueText(&value), text);
  }

  // The node id joins the type with its index: relay_index 2 gives relay2 and channel 1 gives ao1,
  // while vfd has no index.
  void actionLabelsAndNodes_data() {
    QTest::addColumn<Json>("action");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("node");
    QTest::newRow("relay on") << parsed(R"({"type":"relay","relay_index":1,"target_state":true})") << "继电器 1 · 接通" << "relay1";
    QTest::newRow("relay off") << parsed(R"({"type":"relay","relay_index":2,"target_state":false})") << "继电器 2 · 断开" << "relay2";
    // The millivolts go into the label as received, so 2500.0 does not shrink to 2500.
    QTest::newRow("analog") << parsed(R"({"type":"ao","channel":1,"millivolts":2500.0})") << "模拟量 1 · 设为 2500.0 mV" << "ao1";
    QTest::newRow("vfd run") << parsed(R"({"type":"vfd","operation":"run"})") << "变频器 · 启动" << "vfd";
    QTest::newRow("vfd stop") << parsed(R"({"type":"vfd","operation":"stop"})") << "变频器 · 停止" << "vfd";
    // A type other than relay, ao and vfd still gets the node id vfd, and so does an action
    // without a type. The node id alone therefore does not tell whether the action was recognised;
    // the label does.
    QTest::newRow("unknown") << parsed(R"({"type":"valve"})") << "动作待确认" << "vfd";
    QTest::newRow("no type") << parsed("{}") << "动作待确认" << "vfd";
  }
  void actionLabelsAndNodes() {
    QFETCH(Json, action);
    QFETCH(QString, label);
    QFETCH(QString, node);
    QCOMPARE(sceneActionLabel(action), label);
    QCOMPARE(sceneActionNodeId(action), node);
  }

  // The label has two shapes. Results with an activation or recovery command are written as
  // prefixed parts joined by "；", while a lone pending or last command, a bare fault or an empty
  // result gives one text without a prefix.
  void resultLabels_data() {
    QTest::addColumn<Json>("result");
    QTest::addColumn<bool>("simulated");
    QTest::addColumn<QString>("label");
    QTest::newRow("fault without commands") << parsed(R"({"last_fault":"timeout"})") << false << "执行失败";
    QTest::newRow("fault, unsafe") << parsed(R"({"last_fault":"timeout","unsafe":true})") << false << "执行失败，恢复未确认";
    QTest::newRow("nothing") << parsed("{}") << false << "状态待确认";
    // A pending command on its own has no prefix. The same key next to an activation command
    // becomes the "当前：" part, as in the row "with current and unsafe".
    QTest::newRow("pending command") << parsed(R"({"pending":{"status":"delivered"}})") << false << "已送达，等待执行回执";
    // The fault changes the wording of an acknowledged command: the receipt is still reported, but
    // the action counts as abnormal.
    QTest::newRow("last command with fault") << parsed(R"({"last_command":{"status":"acked"},"last_fault":"x"})") << false
                                             << "设备已回执，动作异常";
    // The simulated flag switches both parts to the demo wording, the acknowledged one and the
    // queued one.
    QTest::newRow("simulated activation and recovery")
        << parsed(R"({"activation_command":{"status":"acked"},"recovery_command":{"status":"pending"}})") << true
        << "动作：演示已回执；恢复：演示已排队，等待执行";
    // The flag is false here; the source inside the acknowledgement's result_payload is enough to
    // choose the demo wording.
    QTest::newRow("simulated by the ack")
        << parsed(R"({"activation_command":{"status":"acked","ack":{"result_payload":{"source":"simulated"}}}})") << false
        << "动作：演示已回执";
    // Parts come in a fixed order: the activation, then the current command, then the note that
    // recovery is unconfirmed, which unsafe adds at the end.
    QTest::newRow("with current and unsafe")
        << parsed(R"({"activation_command":{"status":"failed"},"pending":{"status":"pending"},"unsafe":true})") << false
        << "动作：执行失败；当前：已排队，等待设备回执；恢复未确认";
    // An unknown status falls back to the "to be confirmed" text but keeps the prefix of its
    // command.
    QTest::newRow("a status the client does not know") << parsed(R"({"activation_command":{"status":"odd"}})") << false
                                                       << "动作：状态待确认";
  }
  void resultLabels() {
    QFETCH(Json, result);
    QFETCH(bool, simulated);
    QFETCH(QString, label);
    QCOMPARE(sceneResultLabel(result, simulated), label);
  }

  void actionRowsOfBothForms() {
    const SmartRule many = ruleOf(R"({"actions":[
        {"device_id":"c1","action":{"type":"relay","relay_index":1,"target_state":true},"restore_action":{"type":"relay","relay_index":1,"target_state":false}},
        {"device_id":7,"action":{"type":"ao","channel":1,"millivolts":5000}},
        {"device_id":"c2","action":{"type":"vfd","operation":"run"}}]})");
    const QList<SceneActionRow> rows = sceneActionRows(many);
    QCOMPARE(rows.size(), 3);
    // The second action gives its device_id as the number 7, and the row must hold it as text.
    QCOMPARE(rows.at(1).deviceId, QStringLiteral("7"));
    QCOMPARE(sceneActionLabel(rows.at(0).restoreAction), QStringLiteral("继电器 1 · 断开"));
    // Checks just the leading count; the parts that can follow it are covered by resultSummaries.
    QVERIFY(sceneResultSummary(many).startsWith(QStringLiteral("3个动作")));

    // The single-action form is one row on the rule's own controller.
    const SmartRule single = ruleOf(R"({"action":{"type":"relay","relay_index":2,"target_state":true},
                                        "restore_action":{"type":"relay","relay_index":2,"target_state":false}})");
    const QList<SceneActionRow> one = sceneActionRows(single);
    QCOMPARE(one.size(), 1);
    QCOMPARE(one.at(0).deviceId, QStringLiteral("c1"));
    // With no results and no fault, the summary is the bare count.
    QCOMPARE(sceneResultSummary(single), QStringLiteral("1个动作"));
  }

  // Each case has two actions, so the summary starts with "2个动作". Failed results, unconfirmed
  // results and the general fault note follow only when they apply.
  void resultSummaries_data() {
    QTest::addColumn<QString>("results");
    QTest::addColumn<bool>("fault");
    QTest::addColumn<QString>("summary");
    const QString action = QStringLiteral(R"({"actions":[{"device_id":"c1","action":{}},{"device_id":"c1","action":{}}]})");
    // The second result has last_command in place of activation_command, and its acknowledgement
    // is accepted just the same.
    QTest::newRow("all acked") << R"([{"activation_command":{"status":"acked"}},{"last_command":{"status":"acked"}}])" << false
                               << "2个动作";
    // The expired command counts as failed and the pending one as unconfirmed, so each result adds
    // to one count.
    QTest::newRow("failed and unconfirmed")
        << R"([{"activation_command":{"status":"expired"}},{"pending":{"status":"pending"}}])" << false
        << "2个动作 · 1项失败 · 1项恢复或执行未确认";
    // Neither command has a status, yet the count is 1, so the two results are not handled alike.
    // Counting every command without a status would give 2 and break this row.
    QTest::newRow("missing status is unconfirmed") << R"([{"last_command":{}} , {"recovery_command":{"x":1}}])" << false
                                                   << "2个动作 · 1项恢复或执行未确认";
    // The general note appears when the rule has a fault but no result explains it. In the next
    // row a failed result is counted, and that count takes the note's place.
    QTest::newRow("fault without failed rows") << "[]" << true << "2个动作 · 场景异常，请查看详情";
    QTest::newRow("fault with a failed row") << R"([{"last_fault":"x"}])" << true << "2个动作 · 1项失败";
  }
  void resultSummaries() {
    QFETCH(QString, results);
    QFETCH(bool, fault);
    QFETCH(QString, summary);
    // The temporary byte array lives until the end of this full expression, and ruleOf has parsed
    // the text by then, so no pointer outlives its data.
    SmartRule rule = ruleOf(R"({"actions":[{"device_id":"c1","action":{}},{"device_id":"c1","action":{}}]})",
                            results.toUtf8().constData());
    // The summary shows that there is a fault but not its text: "设备离线" is in none of the expected
    // strings.
    if (fault) rule.lastFault = QStringLiteral("设备离线");
    QCOMPARE(sceneResultSummary(rule), summary);
  }

  void conditionSummaries_data() {
    QTest::addColumn<QString>("definition");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("summary");
    // "above" reads upper and ignores lower, so the 4 in the definition does not show up. The name
    // and the unit come from the lookup.
    QTest::newRow("above, named") << R"({"sensor_id":"ai1","condition":"above","upper":20,"lower":4,"duration_sec":60})" << true
                                  << "出口电流 高于 20 mA · 持续 60 秒";
    // A unit in the definition wins over the mA of the lookup, and 4.0 keeps its decimal.
    QTest::newRow("below, own unit") << R"({"sensor_id":"ai1","condition":"below","lower":4.0,"unit":"毫安","duration_sec":5})"
                                     << true << "出口电流 低于 4.0 毫安 · 持续 5 秒";
    // Without a node the sensor id serves as the name and the unit is empty, which leaves two
    // spaces before the dot. A duration that is not given reads as 0.
    QTest::newRow("outside, unknown sensor") << R"({"sensor_id":"ai9","condition":"outside","lower":1,"upper":2})" << false
                                             << "ai9 位于 1～2 之外  · 持续 0 秒";
    QTest::newRow("inside") << R"({"sensor_id":"ai1","condition":"inside","lower":1,"upper":2,"duration_sec":3})" << true
                            << "出口电流 位于 1～2 mA · 持续 3 秒";
    QTest::newRow("any other condition reads as inside") << R"({"sensor_id":"ai1","condition":"?","lower":1,"upper":2})" << true
                                                         << "出口电流 位于 1～2 mA · 持续 0 秒";
    // An empty definition falls back to the summary text that ruleOf stored in the rule.
    QTest::newRow("no definition") << "{}" << true << "记录里的条件";
  }
  void conditionSummaries() {
    QFETCH(QString, definition);
    QFETCH(bool, known);
    QFETCH(QString, summary);
    const SmartRule rule = ruleOf(definition.toUtf8().constData());
    // Answers for c1 and ai1 alone, so a named row passes only if the summary asks with the rule's
    // own controller and the definition's sensor_id.
    const SceneNodeLookup lookup = [known](const QString &device, const QString &node) -> std::optional<SceneNodeName> {
      if (known && device == u"c1" && node == u"ai1") return SceneNodeName{QStringLiteral("出口电流"), QStringLiteral("mA")};
      return std::nullopt;
    };
    QCOMPARE(sceneConditionSummary(rule, lookup), summary);
  }

  // The live value of a scene point: missing node, no value, flags, the short number form, text.
  void pointDisplays_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("expected");
    // Empty text marks the case without a node; pointDisplays passes a null pointer for it.
    QTest::newRow("no node") << "" << "点位当前不可访问";
    QTest::newRow("no value") << R"({"unit": "mA"})" << "暂无数据 mA";
    QTest::newRow("null value") << R"({"value": null})" << "暂无数据";
    QTest::newRow("true, no unit added") << R"({"value": true, "unit": "V"})" << "接通";
    QTest::newRow("false") << R"({"value": false})" << "断开";
    QTest::newRow("zero") << R"({"value": 0})" << "0";
    QTest::newRow("negative half") << R"({"value": -0.5})" << "-0.5";
    QTest::newRow("two decimals, zeros dropped") << R"({"value": 12.5, "unit": "mA"})" << "12.5 mA";
    QTest::newRow("whole") << R"({"value": 3.0})" << "3";
    QTest::newRow("small") << R"({"value": 0.004})" << "0.004";
    // Small values are cut to two significant digits, not to two decimals, which would turn
    // 0.0012345 into 0.
    QTest::newRow("two significant") << R"({"value": 0.0012345})" << "0.0012";
    // The exponent has no leading zero: 5e-5, where printf-style output would give 5e-05.
    QTest::newRow("tiny exponent") << R"({"value": 0.00005})" << "5e-5";
    QTest::newRow("large exponent") << R"({"value": 123456789})" << "1.2e+8";
    // Ten million is already written with an exponent, and the zero of 1.0e+7 is dropped.
    QTest::newRow("ten million") << R"({"value": 10000000})" << "1e+7";
    // This is the largest unsigned 64-bit integer. Reading it as a signed 64-bit value would lose
    // it, so it has to reach the formatter as unsigned or as a double.
    QTest::newRow("huge integer") << R"({"value": 18446744073709551615})" << "1.8e+19";
    QTest::newRow("text") << R"({"value": "开启", "unit": "档"})" << "开启 档";
  }
  void pointDisplays() {
    QFETCH(QString, node);
    QFETCH(QString, expected);
    const Json value = node.isEmpty() ? Json() : parsed(node.toUtf8().constData());
    QCOMPARE(smartScenePointDisplay(node.isEmpty() ? nullptr : &value), expected);
  }

  void freshnessAndPlaces() {
    QCOMPARE(scenePointFreshness(nullptr), QStringLiteral("时效未确认"));
    // Staleness outranks quality: the point is reported as expired although its quality is ok.
    const Json stale = parsed(R"({"telemetry_stale": true, "quality": "ok"})");
    QCOMPARE(scenePointFreshness(&stale), QStringLiteral("数据已过期"));
    const Json good = parsed(R"({"telemetry_stale": false, "quality": "good"})");
    QCOMPARE(scenePointFreshness(&good), QStringLiteral("数据有效"));
    const Json missing = parsed(R"({"quality": "missing"})");
    QCOMPARE(scenePointFreshness(&missing), QStringLiteral("缺测"));
    const Json other = parsed(R"({"quality": "odd"})");
    QCOMPARE(scenePointFreshness(&other), QStringLiteral("时效未确认"));

    // A latitude given as text is accepted, and both coordinates are written with six decimals.
    QCOMPARE(sceneLocationLabel(parsed(R"({"lng": 120.1, "lat": "30.5", "coord_system": "GCJ-02"})")),
             QStringLiteral("120.100000, 30.500000 · GCJ-02"));
    // Longitude 181 is beyond 180, so there is no label at all, rather than a clamped one.
    QCOMPARE(sceneLocationLabel(parsed(R"({"lng": 181, "lat": 30, "coord_system": "WGS84"})")), QString());
    // The coordinates are in range here; the lower-case system name alone rejects them, so the
    // name is matched with case.
    QCOMPARE(sceneLocationLabel(parsed(R"({"lng": 120, "lat": 30, "coord_system": "wgs84"})")), QString());
    QCOMPARE(sceneLocationLabel(parsed(R"({"lng": 120, "coord_system": "BD09"})")), QString());
    QCOMPARE(sceneLocationLabel(parsed(R"([1, 2])")), QString());

    QCOMPARE(sceneAreaKind(parsed(R"({"type": "treatment"})")), QStringLiteral("治理设施"));
    QCOMPARE(sceneAreaKind(parsed(R"({"type": "office"})")), QStringLiteral("办公室"));
    QCOMPARE(sceneAreaKind(parsed(R"({})")), QStringLiteral("自定义区域"));
  }

  // The canvas geometry: heights and fit scales, point sizes by version, areas without a size, touch
  // targets at zooms 0.5 and 0.25 and at the scene's edge, area colours and their name colours.
  void canvasGeometry() {
    QVERIFY(qFuzzyCompare(sceneCanvasHeight(1000, 1200, 800), 1000.0 * 800 / 1200));
    QVERIFY(qFuzzyCompare(sceneFitScale(1000, 1200, 800), 1000.0 / 1200));
    QCOMPARE(sceneCanvasHeight(600, 1200, 800), 400.0);
    QCOMPARE(sceneFitScale(600, 1200, 800), 0.5);
    // In proportion the height would be 800 * 2400 / 1200 = 1600, but 420 is expected. The first
    // check keeps about 667, so 420 is not a ceiling for all inputs.
    QCOMPARE(sceneCanvasHeight(800, 1200, 2400), 420.0);
    // A scene width of 0 gives the fixed height instead of a division by zero; the fit scale
    // likewise becomes 1.0 in the next check.
    QCOMPARE(sceneCanvasHeight(800, 0, 800), 420.0);
    QCOMPARE(sceneFitScale(800, 0, 0), 1.0);

    const SmartSceneMap v1 = SmartSceneMap::fromJson(parsed(R"({"layout": {"version": 1}})"));
    const SmartSceneMap v2 = SmartSceneMap::fromJson(parsed(R"({"layout": {"version": 2}})"));
    const Json point = parsed(R"({"x": "10", "y": 20, "width": 240})");
    // Version 1 ignores the stored width of 240 and uses 180 by 100. Version 2 takes the width and
    // falls back to 100 for the height that is not given.
    QCOMPARE(scenePointBounds(v1, point), QRectF(10, 20, 180, 100));
    QCOMPARE(scenePointBounds(v2, point), QRectF(10, 20, 240, 100));
    // A position that is not given counts as 0, but a size has no default: without a usable width
    // and height there are no bounds.
    QCOMPARE(sceneAreaBounds(parsed(R"({"x": 5, "width": 100, "height": "50"})")), std::optional<QRectF>(QRectF(5, 0, 100, 50)));
    QCOMPARE(sceneAreaBounds(parsed(R"({"x": 5, "width": 100})")), std::nullopt);
    QCOMPARE(sceneAreaBounds(parsed(R"({"width": "wide", "height": 10})")), std::nullopt);

    const QRectF tile(100, 100, 180, 100);
    QCOMPARE(sceneHitBounds(tile, 0.5, 1200, 800), tile);
    // The target is 192 scene units, which is 48 on screen at zoom 0.25, centred on the tile's
    // centre (190, 150). At zoom 0.5 the same 48 needs 96 units, and the tile is already 180 by
    // 100, so it stays unchanged.
    QCOMPARE(sceneHitBounds(tile, 0.25, 1200, 800), QRectF(190 - 96, 150 - 96, 192, 192));
    // At the right edge the target shifts left to end at the edge; at the top it stays inside.
    QCOMPARE(sceneHitBounds(QRectF(1100, 0, 100, 40), 0.25, 1200, 800), QRectF(1008, 0, 192, 192));

    const quint32 theme = 0xFF123456u;
    // Hex digits of either case are accepted and full opacity is added. The short form and a value
    // without "#" fall back to the theme colour.
    QCOMPARE(sceneAreaColor(parsed(R"({"color": "#2f5D7c"})"), theme), 0xFF2F5D7Cu);
    QCOMPARE(sceneAreaColor(parsed(R"({"color": "#abc"})"), theme), theme);
    QCOMPARE(sceneAreaColor(parsed(R"({"color": "2F5D7C"})"), theme), theme);
    // A light area gets a dark name and a dark area a white one, so that the name stays readable.
    QCOMPARE(sceneAreaNameColor(0xFFE8F1F8u), 0xFF18202Au);
    QCOMPARE(sceneAreaNameColor(0xFF2F5D7Cu), 0xFFFFFFFFu);
  }
};

VELTRO_TEST_MAIN(SmartSceneTextsTest)
#include "smart_scene_texts_test.moc"

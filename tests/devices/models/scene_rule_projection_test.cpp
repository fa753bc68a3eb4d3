// A linkage rule laid onto a scene: the trigger and execute endpoints with their points and labels,
// both action forms, the node an action drives, the arrows between the points (4 units outside the
// tiles, none between overlapping tiles), status and colour, the 3D view's map.

#include "devices/models/scene_rule_projection.h"
#include "test_main.h"

#include <QtTest/QtTest>
#include <cmath>

using namespace veltro;
using namespace veltro::devices;

namespace {

// Parsing throws on malformed text, so a slip in a literal shows up as an exception and not as an
// empty value that might compare equal.
Json parsed(const char *text) { return Json::parse(text); }

// A sensor on c1 and two relays placed twice over, a relay of another controller, a point without
// a label, and one without ids.
SmartSceneMap plant() {
  // Node relay1 of c1 has one point and relay2 has three, so a single action can lead to several
  // arrows. The label of t is padded with blanks, and r1 and r2 share theirs although their nodes
  // differ. The tile positions here do not reach the arrow tests, which bring their own
  // rectangles.
  return SmartSceneMap::fromJson(parsed(R"({"scene_id":"s1","layout":{"version":2,"points":[
    {"id":"t","label":" 出口流量 ","device_id":"c1","node_id":"s1","x":0,"y":0,"width":100,"height":100},
    {"id":"r1","label":"排水泵","device_id":"c1","node_id":"relay1","x":300,"y":0,"width":100,"height":100},
    {"id":"r2","label":"排水泵","device_id":"c1","node_id":"relay2","x":0,"y":300,"width":100,"height":100},
    {"id":"r2b","label":"备用泵","device_id":"c1","node_id":"relay2","x":300,"y":300,"width":100,"height":100},
    {"id":"r2c","label":"  ","device_id":"c1","node_id":"relay2","x":600,"y":300},
    {"id":"o1","device_id":"c2","node_id":"ao1"},
    {"id":"n"}]}})"));
}

// The rule sits on controller c1, which is what an action without a device_id falls back to. The
// definition has to be a JSON object, since value() throws on other kinds.
SmartRule ruleOf(const char *definition, const char *state = "idle", bool enabled = true) {
  SmartRule rule;
  rule.ruleId = QStringLiteral("r");
  rule.name = QStringLiteral("出口流量过高联动排水");
  rule.deviceId = QStringLiteral("c1");
  rule.state = QString::fromUtf8(state);
  rule.enabled = enabled;
  rule.definition = parsed(definition);
  // The sensor id is copied out of the definition so that the field and the JSON agree; without a
  // "sensor_id" it is empty.
  rule.sensorId = QString::fromStdString(rule.definition.value("sensor_id", std::string()));
  return rule;
}

QStringList ids(std::initializer_list<const char *> list) {
  QStringList result;
  for (const char *id : list) result << QString::fromUtf8(id);
  return result;
}

}  // namespace

// QTest::addColumn and QFETCH need Json as a metatype. The macro specialises a Qt template, so it
// has to stand outside the namespaces and before the first use in the class.
Q_DECLARE_METATYPE(Json)

class SceneRuleProjectionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The node id is the action's type followed by its number, read from relay_index for a relay and
  // from channel for an analog output: type "relay" with index 2 gives "relay2". When the number
  // is missing the bare type remains, and an action without a type gets a fixed text.
  void nodesOfActions_data() {
    QTest::addColumn<Json>("action");
    QTest::addColumn<QString>("node");
    QTest::newRow("relay") << parsed(R"({"type":"relay","relay_index":2})") << "relay2";
    QTest::newRow("relay without index") << parsed(R"({"type":"relay"})") << "relay";
    QTest::newRow("analog") << parsed(R"({"type":"ao","channel":1})") << "ao1";
    QTest::newRow("analog without channel") << parsed(R"({"type":"ao"})") << "ao";
    QTest::newRow("drive") << parsed(R"({"type":"vfd","operation":"run"})") << "vfd";
    QTest::newRow("another type") << parsed(R"({"type":"valve"})") << "valve";
    QTest::newRow("no type") << parsed("{}") << "未识别节点";
  }
  void nodesOfActions() {
    QFETCH(Json, action);
    QFETCH(QString, node);
    QCOMPARE(sceneRuleNodeId(action), node);
  }

  // The sensor s1 on c1 leads to point t, and the four actions give four targets in their own
  // order. The last one names controller c9, which has no point in the plant; it still counts as a
  // target, so that the user of the projection can tell what is not on the scene.
  void endpointsAndConnections() {
    const SceneRuleProjection p(ruleOf(R"({"sensor_id":"s1","actions":[
        {"device_id":"c1","action":{"type":"relay","relay_index":1}},
        {"action":{"type":"relay","relay_index":2}},
        {"device_id":"c2","action":{"type":"ao","channel":1}},
        {"device_id":"c9","action":{"type":"relay","relay_index":1}}]})"),
                                plant());
    QCOMPARE(p.source.role, QStringLiteral("source"));
    QCOMPARE(p.source.pointIds, ids({"t"}));
    // The blanks around the label in the plant are trimmed off.
    QCOMPARE(p.source.label, QStringLiteral("出口流量"));
    QCOMPARE(p.targets.size(), 4);
    QCOMPARE(p.targets[0].pointIds, ids({"r1"}));
    // A row without a device drives the rule's own controller; repeated labels once, blank ones left out.
    QCOMPARE(p.targets[1].pointIds, ids({"r2", "r2b", "r2c"}));
    QCOMPARE(p.targets[1].label, QStringLiteral("排水泵 / 备用泵"));
    // No label on any matching point: the device and the node.
    QCOMPARE(p.targets[2].pointIds, ids({"o1"}));
    QCOMPARE(p.targets[2].label, QStringLiteral("c2 · ao1"));
    QCOMPARE(p.targets[3].pointIds, QStringList());
    QCOMPARE(p.targets[3].label, QStringLiteral("c9 · relay1"));
    for (const SceneRuleEndpoint &e : p.targets) QCOMPARE(e.role, QStringLiteral("target"));
    // The list is the source followed by the targets: 1 + 4 = 5.
    QCOMPARE(p.endpoints().size(), 5);
    QCOMPARE(p.endpoints().first(), p.source);
    QCOMPARE(p.unmapped().size(), 1);
    QCOMPARE(p.unmapped().first().label, QStringLiteral("c9 · relay1"));
    // Arrows pair the source's points with those of the targets, in target order and then point
    // order: 1 x (1 + 3 + 1 + 0) = 5. The unmapped target adds none.
    QCOMPARE(p.connections, parsed(R"([
      {"source":"t","target":"r1","directed":true},{"source":"t","target":"r2","directed":true},
      {"source":"t","target":"r2b","directed":true},{"source":"t","target":"r2c","directed":true},
      {"source":"t","target":"o1","directed":true}])"));
    QVERIFY(p.containsPoint(QStringLiteral("r2c")));
    QVERIFY(!p.containsPoint(QStringLiteral("n")));
    QCOMPARE(p.roleFor(QStringLiteral("t")), std::optional<QString>(QStringLiteral("source")));
    QCOMPARE(p.roleFor(QStringLiteral("o1")), std::optional<QString>(QStringLiteral("target")));
    QCOMPARE(p.roleFor(QStringLiteral("n")), std::nullopt);
  }

  void theSingleActionForm() {
    // "actions" empty: the single "action" on the rule's own controller.
    const SceneRuleProjection p(ruleOf(R"({"sensor_id":"s1","actions":[],"action":{"type":"relay","relay_index":1}})"), plant());
    QCOMPARE(p.targets.size(), 1);
    QCOMPARE(p.targets[0].pointIds, ids({"r1"}));
    QCOMPARE(p.connections.size(), size_t(1));
    // Neither form: no execute point, and the trigger alone.
    const SceneRuleProjection none(ruleOf(R"({"sensor_id":"s1","actions":"x","action":[1]})"), plant());
    // A text in place of the list and a list in place of the action are treated as absent, without
    // an error.
    QVERIFY(none.targets.isEmpty());
    QVERIFY(none.connections.empty());
  }

  // The node ids that come out, such as the bare "relay", belong to no point of the plant. The
  // action must still show up as an unmapped target, not disappear.
  void actionsThatMatchNoPoint_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("relay without index") << R"({"type":"relay"})";
    QTest::newRow("analog without channel") << R"({"type":"ao"})";
    QTest::newRow("no type") << R"({})";
  }
  void actionsThatMatchNoPoint() {
    QFETCH(QString, action);
    // The bytes are kept in a named variable because ruleOf takes a plain pointer into them, which
    // has to stay valid until the definition is parsed.
    const QByteArray definition = R"({"sensor_id":"s1","actions":[{"action":)" + action.toUtf8() + "}]}";
    const SceneRuleProjection p(ruleOf(definition.constData()), plant());
    QCOMPARE(p.unmapped().size(), 1);
    QCOMPARE(p.unmapped().first().role, QStringLiteral("target"));
    QVERIFY(p.connections.empty());
  }

  void aPointOnBothEnds() {
    // The sensor's point is also an execute point: listed twice in the 3D map, never its own arrow.
    const SmartSceneMap scene = SmartSceneMap::fromJson(parsed(R"({"layout":{"version":2,"points":[
      {"id":"x","device_id":"c1","node_id":"relay1"},{"id":"y","device_id":"c1","node_id":"relay1"}]}})"));
    const SceneRuleProjection p(ruleOf(R"({"sensor_id":"relay1","actions":[{"action":{"type":"relay","relay_index":1}}]})"), scene);
    // Both points bear node relay1, so both are source and target: 2 x 2 = 4 pairs, less x to x
    // and y to y, leaves 2.
    QCOMPARE(p.connections, parsed(R"([{"source":"x","target":"y","directed":true},{"source":"y","target":"x","directed":true}])"));
    QCOMPARE(p.visual()["points"], parsed(R"([{"id":"x","role":"source"},{"id":"y","role":"source"},
      {"id":"x","role":"target"},{"id":"y","role":"target"}])"));
    // For a point with both roles, source takes precedence.
    QCOMPARE(p.roleFor(QStringLiteral("x")), std::optional<QString>(QStringLiteral("source")));
  }

  // A fault outranks the enabled flag, and the flag outranks the state, so an enabled draft reads
  // as enabled. Draft and paused differ in text but share a colour. The number carries the opaque
  // alpha FF in its top byte, which the 3D view's text leaves out: 0xFFBA1A1A becomes "#ba1a1a".
  void statusAndColour_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("status");
    QTest::addColumn<quint32>("color");
    QTest::addColumn<QString>("hex");
    QTest::newRow("fault, enabled") << "fault" << true << "异常" << 0xFFBA1A1Au << "#ba1a1a";
    QTest::newRow("enabled") << "idle" << true << "已启用" << 0xFF00796Bu << "#00796b";
    QTest::newRow("draft") << "draft" << false << "草稿" << 0xFF65747Bu << "#65747b";
    QTest::newRow("enabled draft") << "draft" << true << "已启用" << 0xFF00796Bu << "#00796b";
    QTest::newRow("paused") << "paused" << false << "已暂停" << 0xFF65747Bu << "#65747b";
  }
  void statusAndColour() {
    QFETCH(QString, state);
    QFETCH(bool, enabled);
    QFETCH(QString, status);
    QFETCH(quint32, color);
    QFETCH(QString, hex);
    const SceneRuleProjection p(ruleOf(R"({"sensor_id":"s1","actions":[{"action":{"type":"relay","relay_index":1}}]})",
                                       state.toUtf8().constData(), enabled),
                                plant());
    QCOMPARE(p.status, status);
    QCOMPARE(p.color, color);
    const Json visual = p.visual();
    QCOMPARE(QString::fromStdString(visual["color"].get<std::string>()), hex);
    QCOMPARE(visual["points"], parsed(R"([{"id":"t","role":"source"},{"id":"r1","role":"target"}])"));
    QCOMPARE(visual["connections"], p.connections);
  }

  void arrows() {
    const SceneRuleProjection p(ruleOf(R"({"sensor_id":"s1","actions":[
        {"action":{"type":"relay","relay_index":1}},{"action":{"type":"relay","relay_index":2}}]})"),
                                plant());
    QHash<QString, QRectF> rects{{QStringLiteral("t"), QRectF(0, 0, 100, 100)},
                                 {QStringLiteral("r1"), QRectF(300, 0, 100, 100)},
                                 {QStringLiteral("r2"), QRectF(0, 300, 100, 100)},
                                 // Overlapping the trigger's tile: no arrow.
                                 {QStringLiteral("r2b"), QRectF(60, 0, 100, 100)}};
    // r2c has no rectangle: no arrow either.
    const QList<SceneRuleArrow> arrows = sceneRuleArrows(rects, p);
    // The rule yields four connections, from t to r1, r2, r2b and r2c; the last two get no arrow,
    // which leaves 2. The checks below go by index, so arrows have to follow the order of the
    // connections: walking the QHash would give no fixed order.
    QCOMPARE(arrows.size(), 2);
    // To the right: from 4 units outside the trigger's right edge to 4 units before r1's left edge.
    QCOMPARE(arrows[0].shaft, QLineF(QPointF(104, 50), QPointF(296, 50)));
    // The tip is the shaft's end. The wings lie 13 units back along the shaft and 7 to either
    // side: 296 - 13 = 283, and 50 + 7 = 57 or 50 - 7 = 43.
    QCOMPARE(arrows[0].head, (std::array<QPointF, 3>{QPointF(296, 50), QPointF(283, 57), QPointF(283, 43)}));
    // Downwards: the wings on either side of the shaft.
    QCOMPARE(arrows[1].shaft, QLineF(QPointF(50, 104), QPointF(50, 296)));
    // The same head turned by a quarter: now y goes back to 283 and x spreads to 43 and 57. The
    // order of the wings turns along with the direction, so it is part of the check.
    QCOMPARE(arrows[1].head, (std::array<QPointF, 3>{QPointF(50, 296), QPointF(43, 283), QPointF(57, 283)}));
  }

  void arrowsAtAnAngleAndAtOneCentre() {
    const SmartSceneMap scene = SmartSceneMap::fromJson(parsed(R"({"layout":{"version":2,"points":[
      {"id":"a","device_id":"c1","node_id":"s1"},{"id":"b","device_id":"c1","node_id":"relay1"},
      {"id":"c","device_id":"c1","node_id":"relay1"}]}})"));
    const SceneRuleProjection p(ruleOf(R"({"sensor_id":"s1","actions":[{"action":{"type":"relay","relay_index":1}}]})"), scene);
    // b diagonally away; c shares a's centre.
    const QHash<QString, QRectF> rects{{QStringLiteral("a"), QRectF(0, 0, 100, 40)},
                                       {QStringLiteral("b"), QRectF(400, 300, 100, 40)},
                                       {QStringLiteral("c"), QRectF(40, 10, 20, 20)}};
    const QList<SceneRuleArrow> arrows = sceneRuleArrows(rects, p);
    // The centres of a and c are both (50, 20). A distance of 0 gives no direction to draw along,
    // so just the arrow to b is left.
    QCOMPARE(arrows.size(), 1);
    // Along u = (0.8, 0.6) the top and bottom edges are nearer: 20 / 0.6.
    const double border = 20 / 0.6 + 4;
    const QLineF &shaft = arrows[0].shaft;
    // 20 / 0.6 has no exact binary form, hence the tolerance. The shaft starts near (79.9, 42.4)
    // and ends near (420.1, 297.6), the same distance inwards from both centres.
    QVERIFY(std::abs(shaft.p1().x() - (50 + 0.8 * border)) < 1e-9);
    QVERIFY(std::abs(shaft.p1().y() - (20 + 0.6 * border)) < 1e-9);
    QVERIFY(std::abs(shaft.p2().x() - (450 - 0.8 * border)) < 1e-9);
    QVERIFY(std::abs(shaft.p2().y() - (320 - 0.6 * border)) < 1e-9);
  }
};

VELTRO_TEST_MAIN(SceneRuleProjectionTest)
#include "scene_rule_projection_test.moc"

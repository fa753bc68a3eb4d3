// The inspection overview read from the workbench's answer: seven nodes in their fixed order, the
// report node, the labels of a node and the loose-JSON conversions.

#include "archive/models/inspection_overview.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::archive;

namespace {

Json parsed(const QByteArray &text) { return json::parse(text); }

// Keeps the order of the nodes and any repeats, so one comparison with the key table checks order,
// number and uniqueness together.
QStringList keysOf(const InspectionOverview &overview) {
  QStringList keys;
  for (const InspectionNode &node : overview.nodes) keys << node.key;
  return keys;
}

}  // namespace

class InspectionOverviewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void nodesInTableOrder() {
    // The answer lists the nodes out of order, with an unlisted key ("permits"), a second "waste"
    // and an entry that is no object. Only "layout" and the first "waste" may reach the overview;
    // the other five places are filled with placeholders.
    const InspectionOverview overview = InspectionOverview::fromJson(parsed(
        R"({"data": {"contractVersion": "inspection.workbench.v1", "nodes": [
              {"key": "waste", "state": "completed"}, {"key": "permits", "state": "running"},
              {"key": "layout", "state": "needs_material"}, {"key": "waste", "state": "failed"}, "x"]}})"));
    QCOMPARE(keysOf(overview), inspectionNodeKeys());
    QCOMPARE(overview.nodes[1].stateLabel(), QStringLiteral("待补资料"));
    // Index 5 is "waste". It came first as completed and then as failed, and the first entry wins.
    QCOMPARE(overview.nodes[5].state, QStringLiteral("completed"));
    QCOMPARE(overview.nodes[0], InspectionNode::placeholder(QStringLiteral("procedures")));
    QCOMPARE(overview.nodes[0].stateLabel(), QStringLiteral("未核查"));
    QCOMPARE(overview.nodes[0].title(), QStringLiteral("环保手续"));
    QCOMPARE(overview.report.key, QStringLiteral("report"));
    QCOMPARE(overview.report.title(), QStringLiteral("综合报告"));
    // The dropped "permits" node was running: nothing left is busy.
    QVERIFY(!overview.busy());
    // A "nodes" that is no array and a null "data" are read like an empty answer, down to the
    // report node.
    QCOMPARE(InspectionOverview::fromJson(parsed(R"({"nodes": "none", "data": null})")),
             InspectionOverview::placeholders());
  }

  void busyReport() {
    // Here the members sit at the top level instead of under "data", and the report is still read.
    // With no node given, only the report can make the overview busy.
    const InspectionOverview overview =
        InspectionOverview::fromJson(parsed(R"({"nodes": [], "report": {"state": "queued"}})"));
    QVERIFY(overview.report.busy());
    QVERIFY(overview.busy());
  }

  // One row for each rule that turns state, stale flag and stage into labels; busy follows from
  // the state alone, so a stage left on a finished node doesn't count as work.
  void labels_data() {
    QTest::addColumn<QByteArray>("node");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("busy");
    QTest::newRow("completed but stale") << QByteArray(R"({"state": "completed", "stale": true})") << "需更新" << ""
                                         << false;
    QTest::newRow("state stale") << QByteArray(R"({"state": "stale", "stale": false})") << "需更新" << "" << false;
    // Only a real boolean marks a node as stale. The text "true" is ignored and the completed
    // label stays.
    QTest::newRow("stale as text") << QByteArray(R"({"state": "completed", "stale": "true"})") << "已有结果" << ""
                                   << false;
    QTest::newRow("queued, empty stage") << QByteArray(R"({"state": "queued"})") << "等待核查" << "" << true;
    QTest::newRow("running, waiting window") << QByteArray(R"({"state": "running", "stage": "waiting_next_window"})")
                                             << "核查中" << "等待下一核查时段" << true;
    // The stage label doesn't depend on the state: a node waiting for material still names the
    // stage it carries.
    QTest::newRow("needs material") << QByteArray(R"({"state": "needs_material", "stage": "building_report"})")
                                    << "待补资料" << "汇总报告" << false;
    // A stage outside the known ones gives an empty label, not the raw word of the service.
    QTest::newRow("failed, unlisted stage") << QByteArray(R"({"state": "failed", "stage": "thinking"})") << "核查失败"
                                            << "" << false;
    QTest::newRow("number state") << QByteArray(R"({"state": 3})") << "未核查" << "" << false;
  }
  void labels() {
    QFETCH(QByteArray, node);
    QFETCH(QString, state);
    QFETCH(QString, stage);
    QFETCH(bool, busy);
    const InspectionNode read = InspectionNode::fromJson(parsed(node));
    QCOMPARE(read.stateLabel(), state);
    QCOMPARE(read.stageLabel(), stage);
    QCOMPARE(read.busy(), busy);
  }

  void nodeMembers() {
    // Nearly every member has a wrong type or a bad element in it. Reading must drop just the bad
    // part and keep the rest of the node.
    const InspectionNode node = InspectionNode::fromJson(parsed(
        R"({"key": 3, "materials": [{"fileId": 4, "name": "a.pdf"}, 1], "requirements": ["有许可证", " ", 5, "台账 "],
            "businessFacts": [{"k": 1}, "x"], "enterpriseEvidence": [1], "result": [1], "error": {"message": "失败"}})"));
    // A number is accepted as key and turned into text.
    QCOMPARE(node.key, QStringLiteral("3"));
    QCOMPARE(node.materials.size(), 1);
    // Blank texts and non-texts go, but what stays is not trimmed: "台账 " keeps its trailing space.
    QCOMPARE(node.requirements, QStringList({QStringLiteral("有许可证"), QStringLiteral("台账 ")}));
    QCOMPARE(node.businessFacts.size(), 1);
    // An array where an object belongs becomes an empty object, while the optional result below
    // becomes absent.
    QCOMPARE(node.enterpriseEvidence, Json::object());
    QVERIFY(!node.result);
    // The error is read from the "message" of an object or from a plain text, as the lines below
    // show; a bare number such as 500 gives no error.
    QCOMPARE(node.error, std::optional<QString>("失败"));
    QVERIFY(!InspectionNode::fromJson(parsed(R"({"error": 500})")).error);
    QCOMPARE(InspectionNode::fromJson(parsed(R"({"error": "超时"})")).error, std::optional<QString>("超时"));
    QVERIFY(InspectionNode::fromJson(parsed(R"({"result": {"resultOrigin": "external_precise"}})")).result);
  }

  void conversions() {
    QCOMPARE(inspectionMap(parsed(R"({"a": 1})")), parsed(R"({"a": 1})"));
    QCOMPARE(inspectionMap(parsed("[1]")), Json::object());
    // The empty object counts as a row and the number 2 doesn't, so two of three elements are
    // left.
    QCOMPARE(inspectionRows(parsed(R"([{"a": 1}, 2, {}])")).size(), 2);
    QVERIFY(inspectionRows(parsed(R"({"a": 1})")).isEmpty());
    QVERIFY(inspectionTexts(parsed(R"("text")")).isEmpty());
  }
};

VELTRO_TEST_MAIN(InspectionOverviewTest)
#include "inspection_overview_test.moc"

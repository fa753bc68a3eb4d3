// The messages of the 3D view: the layout whitelist, the selection, the page's messages and the state.

#include "test_main.h"

#include "devices/models/scene3d_messages.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::devices;

namespace {

// Tests that compare this text whole check the order of the keys along with their values, and a
// failure prints both sides in a readable form.
QString dumped(const Json &value) { return json::dumpCompactText(value); }

#ifndef Q_MOC_RUN
// Values that must survive sit beside ones that must not: unlisted keys such as "secret" and
// "other", lists or maps where a plain value belongs, and rows that are no maps. The id "shared"
// belongs to an area and a point at once, which lets the selection tests see which list wins.
const char *kLayout = R"({
  "version": 2, "width": 1200, "height": 800, "cameraLocked": true, "compactPreview": null, "secret": "x",
  "labelLayers": {"area": true, "device": false, "outlet": [1], "other": true},
  "areas": [
    {"id": "w1", "name": "一车间", "x": 10, "y": 20, "width": 300, "height": 200, "color": "#112233",
     "enterpriseAssetId": "a1", "visual3d": {"model": "ball_mill", "extra": 1, "height": {"x": 1}}},
    "not a row",
    {"id": "shared", "name": "同名"}
  ],
  "points": [
    {"id": "p1", "label": ["nested"], "name": "泵", "x": 5, "device_id": "d1", "telemetryState": "running",
     "runtimeSelectable": false},
    {"id": "shared"},
    7
  ],
  "connections": [{"id": "c1", "source": "w1", "target": "p1", "directed": true, "style": {"a": 1}}],
  "linkage": {"color": "#ff0000", "rule": "r1", "points": [{"id": "p1", "role": "trigger", "x": 1}, 3],
              "connections": [{"source": "w1", "target": "p1", "id": "l1"}]}
})";
#endif

}  // namespace

class Scene3dMessagesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void layoutKeepsOnlyTheWhitelist();

  // Qt Test finds the rows of a slot by its name plus "_data", so renaming one of a pair without
  // the other cuts the test off from its rows.
  void layoutOfOddShapes_data();
  void layoutOfOddShapes();

  void unsizedAreasAreLeftOut_data();
  void unsizedAreasAreLeftOut();

  void selection_data();
  void selection();

  void validSelection_data();
  void validSelection();

  void message_data();
  void message();

  void stateKeysInOrder();

  void stateScriptIsTheCopysText_data();
  void stateScriptIsTheCopysText();
};

#ifndef Q_MOC_RUN  // the raw strings below confuse moc

// The expected text shows what is let through at each depth. Of the linkage's points just id and
// role stay, and its connections lose their id while those of the layout keep theirs. In visual3d
// the model stays, but a height that is a map goes. The rows "not a row", 7 and 3 vanish without
// leaving a gap, and compactPreview goes with its null.
void Scene3dMessagesTest::layoutKeepsOnlyTheWhitelist() {
  const Json out = scene3dLayout(json::parse(kLayout));
  QCOMPARE(dumped(out),
           QStringLiteral(
               R"({"version":2,"width":1200,"height":800,"cameraLocked":true,"labelLayers":{"area":true,"device":false},)"
               R"("areas":[{"id":"w1","name":"一车间","x":10,"y":20,"width":300,"height":200,"color":"#112233",)"
               R"("visual3d":{"model":"ball_mill"}},{"id":"shared","name":"同名"}],)"
               R"("points":[{"id":"p1","name":"泵","x":5,"telemetryState":"running","runtimeSelectable":false},{"id":"shared"}],)"
               R"("connections":[{"id":"c1","source":"w1","target":"p1","directed":true}],)"
               R"("linkage":{"color":"#ff0000","points":[{"id":"p1","role":"trigger"}],"connections":[{"source":"w1","target":"p1"}]}})"));
}

// The three lists are written even when the input lacks them or is not a map at all. labelLayers
// and linkage differ: they are left out when they are not maps, yet an empty linkage still gets
// its own two lists.
void Scene3dMessagesTest::layoutOfOddShapes_data() {
  QTest::addColumn<QString>("layout");
  QTest::addColumn<QString>("expected");
  QTest::newRow("empty") << "{}" << R"({"areas":[],"points":[],"connections":[]})";
  QTest::newRow("not a map") << "[1,2]" << R"({"areas":[],"points":[],"connections":[]})";
  QTest::newRow("lists of another kind") << R"({"areas":{"a":1},"points":"x","connections":null})"
                                         << R"({"areas":[],"points":[],"connections":[]})";
  QTest::newRow("label layers and linkage not maps") << R"({"labelLayers":[true],"linkage":"x"})"
                                                     << R"({"areas":[],"points":[],"connections":[]})";
  QTest::newRow("empty linkage") << R"({"linkage":{}})"
                                 << R"({"areas":[],"points":[],"connections":[],"linkage":{"points":[],"connections":[]}})";
  QTest::newRow("visual3d not a map") << R"({"points":[{"id":"p","visual3d":[1]}]})"
                                      << R"({"areas":[],"points":[{"id":"p"}],"connections":[]})";
}

void Scene3dMessagesTest::layoutOfOddShapes() {
  QFETCH(QString, layout);
  QFETCH(QString, expected);
  // The result is dumped and parsed again, so both sides of the comparison have come through the
  // same parser.
  QCOMPARE(json::parse(dumped(scene3dLayout(json::parse(layout)))), json::parse(expected));
}

// An area counts as sized when its width and height are both numbers. A connection goes when one
// of its ends names a removed area, unless a point bears that id too.
void Scene3dMessagesTest::unsizedAreasAreLeftOut_data() {
  QTest::addColumn<QString>("layout");
  QTest::addColumn<QString>("expected");
  // Zero is a number, so this area stays. The target "p" is in neither list, yet its connection
  // stays as well: ends are held against the removed areas, not against what exists.
  QTest::newRow("every area sized")
      << R"({"areas":[{"id":"w","width":0,"height":5}],"connections":[{"source":"w","target":"p"}]})"
      << R"({"areas":[{"id":"w","width":0,"height":5}],"connections":[{"source":"w","target":"p"}]})";
  // Area a has no width, so the connections a to p and p to a both go, whichever end it stands on;
  // b to p stays.
  QTest::newRow("no width, its connections go")
      << R"({"areas":[{"id":"a","height":5},{"id":"b","width":3,"height":4}],"points":[{"id":"p"}],)"
         R"("connections":[{"source":"a","target":"p"},{"source":"p","target":"a"},{"source":"b","target":"p"}]})"
      << R"({"areas":[{"id":"b","width":3,"height":4}],"points":[{"id":"p"}],)"
         R"("connections":[{"source":"b","target":"p"}]})";
  QTest::newRow("height not a number") << R"({"areas":[{"id":"a","width":3,"height":null}],"connections":[]})"
                                       << R"({"areas":[],"connections":[]})";
  QTest::newRow("a point of the same id stays joined")
      << R"({"areas":[{"id":"s"}],"points":[{"id":"s"},{"id":"p"}],"connections":[{"source":"s","target":"p"}]})"
      << R"({"areas":[],"points":[{"id":"s"},{"id":"p"}],"connections":[{"source":"s","target":"p"}]})";
  // Ids are matched by their text: the area's number 7 fits an end written as "7" as well as one
  // written as 7.
  QTest::newRow("numeric ids")
      << R"({"areas":[{"id":7}],"connections":[{"source":"7","target":"p"},{"source":7,"target":"p"}]})"
      << R"({"areas":[],"connections":[]})";
  // No empty list is put in for the missing connections here, unlike in scene3dLayout.
  QTest::newRow("no connections") << R"({"areas":[{"id":"a"}]})" << R"({"areas":[]})";
  QTest::newRow("not a map") << "[1]" << "[1]";
}

void Scene3dMessagesTest::unsizedAreasAreLeftOut() {
  QFETCH(QString, layout);
  QFETCH(QString, expected);
  const Json out = scene3dWithoutUnsizedAreas(json::parse(layout));
  QCOMPARE(dumped(out), dumped(json::parse(expected)));
  // The page's copy follows: the selection of a left-out area ("a" in every row) is none.
  QVERIFY(!scene3dSelection(out, QStringLiteral("a")));
}

void Scene3dMessagesTest::selection_data() {
  QTest::addColumn<QString>("id");  // "-": none
  QTest::addColumn<QString>("expected");
  QTest::newRow("none") << "-" << "none";
  QTest::newRow("area") << "w1" << R"({"kind":"area","id":"w1"})";
  QTest::newRow("point") << "p1" << R"({"kind":"point","id":"p1"})";
  // kLayout holds "shared" in both lists, so the kind in the answer tells which list was
  // preferred.
  QTest::newRow("areas first") << "shared" << R"({"kind":"area","id":"shared"})";
  QTest::newRow("unknown") << "zz" << "none";
}

void Scene3dMessagesTest::selection() {
  QFETCH(QString, id);
  QFETCH(QString, expected);
  // A QString column cannot tell a missing id from an empty one, hence the "-" that is turned into
  // nullopt here.
  const std::optional<QString> wanted = id == u"-" ? std::nullopt : std::optional<QString>(id);
  const std::optional<Json> found = scene3dSelection(json::parse(kLayout), wanted);
  QCOMPARE(found ? dumped(*found) : QStringLiteral("none"), expected);
}

void Scene3dMessagesTest::validSelection_data() {
  QTest::addColumn<QString>("selection");
  QTest::addColumn<bool>("valid");
  // A JSON null is the valid way to say that nothing is selected.
  QTest::newRow("null") << "null" << true;
  QTest::newRow("area") << R"({"kind":"area","id":"w1"})" << true;
  QTest::newRow("point") << R"({"kind":"point","id":"p1"})" << true;
  // The id exists, but among the areas: kind and id have to agree on the list.
  QTest::newRow("area named a point") << R"({"kind":"point","id":"w1"})" << false;
  QTest::newRow("no object") << R"({"kind":"point","id":"zz"})" << false;
  QTest::newRow("id not text") << R"({"kind":"area","id":1})" << false;
  QTest::newRow("no kind") << R"({"id":"w1"})" << false;
  QTest::newRow("a list") << R"(["w1"])" << false;
  QTest::newRow("a text") << R"("w1")" << false;
}

void Scene3dMessagesTest::validSelection() {
  QFETCH(QString, selection);
  QFETCH(bool, valid);
  QCOMPARE(validScene3dSelection(json::parse(kLayout), json::parse(selection)), valid);
}

// The argument may come as a map or as a text holding one. The column is JSON itself, so a text
// argument is quoted twice: parsing the outer quotes yields {"channel":"abc","type":"ready"} as a
// text, which scene3dMessage has to parse once more.
void Scene3dMessagesTest::message_data() {
  QTest::addColumn<QString>("raw");  // the argument as JSON
  QTest::addColumn<bool>("accepted");
  QTest::newRow("text of the channel") << R"("{\"channel\":\"abc\",\"type\":\"ready\"}")" << true;
  QTest::newRow("map of the channel") << R"({"channel":"abc","type":"ready"})" << true;
  QTest::newRow("another channel") << R"("{\"channel\":\"abd\",\"type\":\"ready\"}")" << false;
  QTest::newRow("channel not text") << R"({"channel":1})" << false;
  QTest::newRow("no channel") << R"("{\"type\":\"ready\"}")" << false;
  QTest::newRow("not JSON") << R"("{channel")" << false;
  QTest::newRow("text of a list") << R"("[1]")" << false;
  QTest::newRow("number") << "3" << false;
  QTest::newRow("null") << "null" << false;
}

// The rows settle whether a message is accepted; the content of an accepted one is not compared.
void Scene3dMessagesTest::message() {
  QFETCH(QString, raw);
  QFETCH(bool, accepted);
  QCOMPARE(scene3dMessage(json::parse(raw), QStringLiteral("abc")).has_value(), accepted);
}

// The layout passes through the whitelist on its way into the state: "secret" is gone and the
// missing lists are filled in. Area w1 has no size and still stays, so leaving out unsized areas
// is a step apart from building the state.
void Scene3dMessagesTest::stateKeysInOrder() {
  Scene3dStateInput input;
  input.layout = json::parse(R"({"areas":[{"id":"w1"}],"secret":1})");
  input.selectedId = QStringLiteral("w1");
  input.active = true;
  input.interactive = false;
  input.interior = true;
  input.resetRevision = 3;
  QCOMPARE(dumped(scene3dState(QStringLiteral("abc"), input)),
           QStringLiteral(R"({"channel":"abc","type":"state","layout":{"areas":[{"id":"w1"}],"points":[],"connections":[]},)"
                          R"("selection":{"kind":"area","id":"w1"},"active":true,"interactive":false,"interior":true,"resetRevision":3})"));
  // An id that no object of the layout bears reads as a null selection; the rest of the input is
  // unchanged.
  input.selectedId = QStringLiteral("gone");
  QCOMPARE(scene3dState(QStringLiteral("abc"), input)["selection"], Json(nullptr));
  QCOMPARE(scene3dScript(scene3dDisposeMessage(QStringLiteral("abc"))),
           QStringLiteral(R"(window.scene3dReceive({"channel":"abc","type":"dispose"});)"));
}

// The odd values are ones that two writers could spell differently: a huge double, a negative
// zero, 2.0 beside 2, a quote and a tab in an id. The selected id holds the real quote and tab
// that the layout's JSON escapes stand for, so it matches the point.
void Scene3dMessagesTest::stateScriptIsTheCopysText_data() {
  QTest::addColumn<QString>("layout");
  QTest::addColumn<QString>("selectedId");  // "-": none
  QTest::newRow("whole layout") << QString::fromUtf8(kLayout) << QStringLiteral("p1");
  QTest::newRow("not a map") << QStringLiteral("[1]") << QStringLiteral("-");
  QTest::newRow("odd values") << QStringLiteral(R"({"width":1.5e300,"version":-0.0,"labelLayers":{},"points":[{"id":"a\"b\t","x":2.0,"name":"</script>"}],"linkage":{"color":null}})")
                              << QStringLiteral("a\"b\t");
}
void Scene3dMessagesTest::stateScriptIsTheCopysText() {
  QFETCH(QString, layout);
  QFETCH(QString, selectedId);
  Scene3dStateInput input;
  input.layout = json::parse(layout);
  if (selectedId != u"-") input.selectedId = selectedId;
  input.active = true;
  input.resetRevision = -4;
  // The quote makes the escaping of the channel part of the comparison.
  const QString channel = QStringLiteral("c\"1");
  // The direct builder has to give the same text, character for character, as building the state
  // and then wrapping it. A key added to scene3dState must therefore reach scene3dStateScript too,
  // at the same place.
  QCOMPARE(scene3dStateScript(channel, input), scene3dScript(scene3dState(channel, input)));
}

#endif

VELTRO_TEST_MAIN(Scene3dMessagesTest)
#include "scene3d_messages_test.moc"

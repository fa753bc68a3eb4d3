// The enterprise layout drawings: the name label placement, the runtime facts and their freshness
// (pure rules as tables), the 2D sheet by objectName and picture, the drawing page with the window
// chrome and the drawing information editor.

#include "await_task.h"
#include "layout_walker.h"
#include "test_main.h"
#include "unsaved_leave.h"

#include "channels/method_channel.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/clock.h"
#include "business/models/enterprise_layout_runtime.h"
#include "devices/models/smart_json.h"
#include "business/widgets/enterprise_drawing_page.h"
#include "business/widgets/enterprise_layout_2d_view.h"
#include "business/widgets/enterprise_layout_labels.h"
#include "kit/app_style.h"
#include "kit/dialog.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/theme.h"
#include "shell/widgets/desktop_window_chrome.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWheelEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

using namespace veltro;
using namespace veltro::business;
using namespace std::chrono_literals;

namespace {

// Tests the layout drawings from plain rules up to whole windows. The helpers build JSON objects,
// facts and scenes; the first slots hand these to the label, runtime and expiry rules and compare
// the returned values, with no widget shown. Later slots show real widgets, find their children by
// object name, click or type into them and compare pictures, scales and saved blocks. The tests
// with a dialog or a pushed page run inside Fixture, which holds a window, a navigator and the
// window chrome. Fact ages are counted back from kNow, and the rules that need the time get it as
// an argument, so results do not depend on the day of the run.
const QDateTime kNow = QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);

// Facts carry their times as ISO text in UTC with milliseconds, so a time written here and read
// back loses nothing that the expiry test counts.
std::string iso(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs).toStdString(); }

// Sets just what a label test must choose. Scale, sheet size, window width and interactive keep
// the struct's own defaults, and several tests count on the default sheet being 1200 x 800. The
// font is the application's, so box widths differ between machines; tests therefore compare
// positions or measured widths, not literal widths.
EnterpriseNameLabelInput labelInput(QList<Json> candidates, Json layers = Json{{"area", true}, {"device", true}, {"outlet", true}}) {
  EnterpriseNameLabelInput input;
  input.candidates = std::move(candidates);
  input.labelLayers = std::move(layers);
  input.baseFont = QApplication::font();
  return input;
}

// The runtimeLayer is written in by hand because these objects go straight to the label rules,
// without the display scene that would otherwise add it.
Json area(const char *id, const char *name, double x, double y, double w = 80, double h = 60) {
  return Json{{"id", id}, {"name", name}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"runtimeLayer", "area"}};
}

// The asset id is the object's id with "f-" before it, so "k" gets "f-k". Passing "outlet" as the
// layer makes an outlet out of the same shape. With the default 48 x 48 size the centre lies 24
// units in from x and y.
Json asset(const char *id, const char *name, double x, double y, const char *layer = "device", double w = 48, double h = 48) {
  return Json{{"id", id},       {"name", name}, {"x", x},           {"y", y},
              {"width", w},     {"height", h},  {"runtimeLayer", layer}, {"enterpriseAssetId", std::string("f-") + id}};
}

// The pointer leads into the list that was passed in, so it is valid just as long as that
// EnterpriseNameLabels lives. Called on a temporary, it may be used within the same full
// expression but must not be stored. Null means that no label was placed for the id.
const EnterpriseNameLabel *labelOf(const EnterpriseNameLabels &labels, const QString &id) {
  for (const EnterpriseNameLabel &label : labels.labels)
    if (label.id == id) return &label;
  return nullptr;
}

// The comparisons are strict, so boxes that merely touch do not overlap: one ending at x = 100 and
// one starting at 100 count as free. The ring search test relies on this edge.
bool overlaps(const QRectF &a, const QRectF &b) {
  return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

// By default the fact is 10 seconds old in a window of 300, so at kNow it has 290 seconds left.
// Both time fields get the same value. Tests that need a missing time, a number for a time or a
// window of another type write their JSON by hand.
Json fact(const char *objectId, const char *state, Json outlets = Json::array(), qint64 receivedAgo = 10, double window = 300) {
  return Json{{"objectId", objectId},
              {"communicationState", "recent_measurement"},
              {"state", state},
              {"freshness", {{"windowSeconds", window}}},
              {"latestReceivedAt", iso(kNow.addSecs(-receivedAgo))},
              {"latestMeasurementObservedAt", iso(kNow.addSecs(-receivedAgo))},
              {"outlets", std::move(outlets)}};
}

// A null drawing leaves the "drawing" key out of the layout, while an empty object puts it in, so
// a test can ask for either. The organisation is filled in by default because a scene without one
// counts as having no assets.
devices::SmartSceneMap scene(Json areas, Json points = Json::array(), Json connections = Json::array(),
                             Json drawing = Json(), const char *organization = "app_org_7") {
  Json layout{{"version", 2}, {"width", 1200}, {"height", 800}, {"areas", std::move(areas)},
              {"points", std::move(points)}, {"connections", std::move(connections)}};
  if (!drawing.is_null()) layout["drawing"] = std::move(drawing);
  return devices::SmartSceneMap::fromJson(
      Json{{"scene_id", "s1"}, {"name", "一号厂区"}, {"organization_id", organization}, {"layout", std::move(layout)}});
}

// EnterpriseLayoutFacts::fromRows takes a QList, whereas parsed text gives one JSON array; this
// copies the rows over in their order.
QList<Json> list(const Json &rows) {
  QList<Json> out;
  for (const Json &row : rows) out.append(row);
  return out;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row. Fixture stands
// under plain "private", so it is not taken for a test; the slots can use it before its definition
// because member function bodies are compiled once the class is complete.
class LayoutDrawingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs once before the other slots. The theme has to be in place before a widget is drawn, since
  // pictures are checked for exact colours. With animations off, a grab does not catch a
  // half-finished transition.
  void initTestCase() {
    kit::applyTheme(*qApp, kit::Theme::application());
    kit::setAnimationsEnabled(false);
  }

  // ---- Name labels ----

  void deviceLayerOffPlacesNoDeviceLabel() {
    // One object per layer, with just the device layer off. The two checks that follow the missing
    // label show that the switch drops that layer alone and not the whole set.
    EnterpriseNameLabelInput input = labelInput(
        {area("w", "烧成车间", 100, 100, 300, 200), asset("k", "抽屉窑", 500, 300), asset("o", "1号排放口", 800, 300, "outlet")},
        Json{{"area", true}, {"device", false}, {"outlet", true}});
    const EnterpriseNameLabels labels = enterpriseNameLabels(input);
    QVERIFY(!labelOf(labels, QStringLiteral("k")));
    QVERIFY(labelOf(labels, QStringLiteral("o")));
    QVERIFY(labelOf(labels, QStringLiteral("w")));
  }

  // The name decides whether an area gets a label: the two workshop-like names do, the warehouse
  // name does not. The last row uses the very name that the test also gives to a point, to show
  // that points are not held to this rule.
  void areasAreNamedOnlyAsWorkshops_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("labelled");
    QTest::newRow("车间") << QStringLiteral("烧成车间") << true;
    QTest::newRow("制泥区") << QStringLiteral("一号制泥区") << true;
    QTest::newRow("仓库") << QStringLiteral("仓库") << false;
  }

  void areasAreNamedOnlyAsWorkshops() {
    QFETCH(QString, name);
    QFETCH(bool, labelled);
    Json candidate = area("a", "", 100, 100, 200, 100);
    candidate["name"] = name.toStdString();
    // The second candidate has no width or height, so a point without a size must still get a
    // label. It lies far from the area, which keeps the two labels from pushing each other about.
    const EnterpriseNameLabels labels = enterpriseNameLabels(labelInput({candidate, Json{{"id", "p"}, {"name", "仓库"}, {"x", 600}, {"y", 500}, {"runtimeLayer", "device"}}}));
    QCOMPARE(labelOf(labels, QStringLiteral("a")) != nullptr, labelled);
    if (labelled) QVERIFY(!labelOf(labels, QStringLiteral("a"))->asset);
    // A point is named whatever its name, and by an asset label.
    QVERIFY(labelOf(labels, QStringLiteral("p")) && labelOf(labels, QStringLiteral("p"))->asset);
  }

  // Both areas have the same rectangle, so both labels want the same centre and the second must
  // give way. The test replays the search itself rather than naming a position, because the box
  // size depends on the font.
  void aSecondPlainLabelTakesTheFirstFreeRingPosition() {
    const EnterpriseNameLabels labels =
        enterpriseNameLabels(labelInput({area("a", "烧成车间", 500, 300, 200, 200), area("b", "烧成车间", 500, 300, 200, 200)}));
    const EnterpriseNameLabel *first = labelOf(labels, QStringLiteral("a"));
    QCOMPARE(labels.labels.size(), 2);
    const EnterpriseNameLabel &second = labels.labels.at(1);
    // Labels keep 4 units between them, so a candidate has to miss the first box grown by 4 on
    // each side, not just the box.
    const QRectF guard = first->box.adjusted(-4, -4, 4, 4);
    QVERIFY(!overlaps(guard, second.box));
    // Every position tried before it, in ring order, covers the first label.
    const QPointF c(600, 400);
    const double w = second.box.width(), h = second.box.height();
    bool reached = false;
    // Rings grow by 24 units, with 16 positions on each, 22.5 degrees apart. Position 0 is
    // straight to the right; y grows downwards, so k = 4 is straight below. The inner break leaves
    // one ring only, which is why the outer condition tests reached as well.
    for (double r = 24; r < 1200 && !reached; r += 24) {
      for (int k = 0; k < 16; ++k) {
        const double a = k * M_PI / 8;
        const QRectF tried(c.x() - w / 2 + r * std::cos(a), c.y() - h / 2 + r * std::sin(a), w, h);
        // The position is computed here a second time, so the match allows for rounding of doubles
        // instead of asking for equal bits.
        if (std::abs(tried.left() - second.box.left()) < 1e-9 && std::abs(tried.top() - second.box.top()) < 1e-9) {
          reached = true;
          break;
        }
        // A free position found before the label's own one means that the search skipped it or
        // went in another order. The ring and step are put into the message because the loop has
        // no data row to name them.
        QVERIFY2(overlaps(guard, tried), qPrintable(QStringLiteral("r=%1 k=%2 was free").arg(r).arg(k)));
      }
    }
    QVERIFY(reached);
  }

  void plainLabelsIgnoreAssetsAndAssetLabelsAvoidEverything() {
    // The plain label sits on the asset object; the asset's label moves off both.
    const EnterpriseNameLabels labels = enterpriseNameLabels(
        labelInput({asset("k", "抽屉窑", 560, 376, "device", 80, 48), area("w", "烧成车间", 500, 300, 200, 200)}));
    // The object spans 560 to 640 by 376 to 424, so its centre is (600, 400), the same as the
    // workshop's. A plain label that avoided assets would have to leave that point; the check on
    // the box centre shows that it stays.
    const EnterpriseNameLabel *plain = labelOf(labels, QStringLiteral("w"));
    const EnterpriseNameLabel *own = labelOf(labels, QStringLiteral("k"));
    // The asset is passed in first, yet the workshop label comes out first. This order matters:
    // asset labels make way for plain ones, so the plain ones must already be placed.
    QCOMPARE(labels.labels.first().id, QStringLiteral("w"));  // plain labels first
    QCOMPARE(plain->box.center(), QPointF(600, 400));
    QVERIFY(!overlaps(own->box, plain->box.adjusted(-4, -4, 4, 4)));
    // The distance kept to an object is 10 units, wider than the 4 kept between labels.
    QVERIFY(!overlaps(own->box, QRectF(560, 376, 80, 48).adjusted(-10, -10, 10, 10)));
  }

  void assetLabelsStartOnTheRowBelowTheirObject() {
    const EnterpriseNameLabels labels = enterpriseNameLabels(labelInput({asset("k", "泵", 300, 76)}));
    // The object's centre is at y = 76 + 24 = 100. 100 / 64 is 1.56, which rounds to row 2, so the
    // top is 128 + 24 = 152. That is clear of the object, which ends at 124, or 134 with its
    // distance of 10, so the first box is taken.
    QCOMPARE(labelOf(labels, QStringLiteral("k"))->box.top(), 152.0);  // 64 * round(100 / 64) + 24
  }

  void labelsStayInsideTheSheet_data() {
    QTest::addColumn<double>("scale");
    QTest::newRow("1") << 1.0;
    QTest::newRow("2") << 2.0;
    QTest::newRow("0.5") << 0.5;
  }

  void labelsStayInsideTheSheet() {
    QFETCH(double, scale);
    // The area's centre is (1190, 790), ten units from the corner, so a label centred on it would
    // run over both edges and has to be pushed back in.
    EnterpriseNameLabelInput input = labelInput({area("edge", "边上车间", 1180, 780, 20, 20)});
    input.scale = scale;
    input.interactive = true;
    const QRectF box = enterpriseNameLabels(input).labels.first().box;
    // The margin is 8 pixels on screen, so in layout units it shrinks with zoom: 8 at scale 1, 4
    // at scale 2 and 16 at 0.5. At scale 2 the box must thus end at 1196 and 796.
    const double m = 8 / scale;
    QCOMPARE(box.right(), 1200 - m);
    QCOMPARE(box.bottom(), 800 - m);
    // Wider than the body: at the margin.
    input.width = 30;
    QCOMPARE(enterpriseNameLabels(input).labels.first().box.left(), m);
  }

  void anAssetLabelWithNoFreeBoxKeepsItsFirstOne() {
    // The object covers the whole sheet; the first box stays, overlapping it.
    const EnterpriseNameLabels labels = enterpriseNameLabels(labelInput({asset("big", "大窑", 0, 0, "device", 1200, 800)}));
    const QRectF box = labelOf(labels, QStringLiteral("big"))->box;
    // The centre is at y = 400; 400 / 64 is 6.25, which rounds to row 6, so the top is 384 + 24 =
    // 408. Being blocked everywhere does not drop the label: it goes back to this first box.
    QCOMPARE(box.top(), 64 * std::round(400.0 / 64) + 24);
    QCOMPARE(box.center().x(), 600.0);
  }

  // The object reaches from 7500 to 12500, so its edge is 2,500 units from its centre and no ring
  // within 1,200 gets clear of it. The sheet of 20,000 does have room outside. With the limit tied
  // to layoutWidth the search would run up to a million units and find a place there.
  void theRingSearchEndsAtTwelveHundredWhateverTheWidth() {
    // A free place lies beyond 1,200 units; a layout a million wide does not search that far.
    EnterpriseNameLabelInput input = labelInput({asset("big", "大窑", 7500, 7500, "device", 5000, 5000)});
    input.width = 20000;
    input.height = 20000;
    input.layoutWidth = 1e6;
    const QRectF box = enterpriseNameLabels(input).labels.first().box;
    QCOMPARE(box.center().x(), 10000.0);
    // The centre check alone covers x; this one shows that the box still lies on the object, here
    // grown by 6 units.
    QVERIFY(overlaps(box, QRectF(7494, 7494, 5012, 5012)));
  }

  void leadersJoinOnlyLabelsFarFromTheirObject() {
    // The first box starts on the row grid: right below this object (within 40), or one row further.
    const EnterpriseNameLabels near = enterpriseNameLabels(labelInput({asset("k", "泵", 300, 323, "device", 10, 10)}));
    // The centre is at y = 328; 328 / 64 is 5.125, row 5, so the box starts at 320 + 24 = 344. The
    // object ends at 333 and its distance of 10 at 343, so the box just fits below it and lies
    // close enough to need no leader.
    QVERIFY(QLineF(QPointF(305, 328), labelOf(near, QStringLiteral("k"))->box.center()).length() <= 40);
    QVERIFY(near.leaders.isEmpty());
    // Moved down by 24, the centre is at 352, and 352 / 64 is exactly 5.5, which rounds up to row
    // 6: 384 + 24 = 408. The box now starts 56 units below the centre, past the limit of 40, so a
    // line joins the two centres.
    const EnterpriseNameLabels far = enterpriseNameLabels(labelInput({asset("j", "风机", 300, 347, "device", 10, 10)}));
    QCOMPARE(labelOf(far, QStringLiteral("j"))->box.top(), 408.0);
    QCOMPARE(far.leaders.size(), 1);
    QCOMPARE(far.leaders.first(), QLineF(QPointF(305, 352), labelOf(far, QStringLiteral("j"))->box.center()));
  }

  // Plain labels grow a little as the view zooms in, from 16 pixels to 17 and 20, and do not
  // shrink below 16 when it zooms out. Outlet and device labels hold 10 and 9 pixels in the four
  // rows.
  void labelTextKeepsItsSizeOnScreen_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("plain");
    QTest::newRow("fit") << 1.0 << 16.0;
    QTest::newRow("1.5x") << 1.5 << 17.0;
    QTest::newRow("4x") << 4.0 << 20.0;
    QTest::newRow("0.25x") << 0.25 << 16.0;
  }

  void labelTextKeepsItsSizeOnScreen() {
    QFETCH(double, scale);
    QFETCH(double, plain);
    EnterpriseNameLabelInput input =
        labelInput({area("w", "烧成车间", 100, 100, 200, 200), asset("o", "1号排放口", 800, 300, "outlet"), asset("k", "泵", 500, 500)});
    input.interactive = true;
    input.scale = scale;
    const EnterpriseNameLabels labels = enterpriseNameLabels(input);
    QCOMPARE(labelOf(labels, QStringLiteral("w"))->screenPixelSize, plain);
    QCOMPARE(labelOf(labels, QStringLiteral("o"))->screenPixelSize, 10.0);
    QCOMPARE(labelOf(labels, QStringLiteral("k"))->screenPixelSize, 9.0);
    // The box in layout units shrinks as the view zooms in: its screen size stays.
    EnterpriseNameLabelInput once = input;
    once.scale = 1;
    // The 12 taken off is the part of the width that does not follow the scale; the rest is the
    // text. The temporary list lives to the end of this statement, so the pointer from labelOf may
    // be used here but not kept.
    const double widthAt1 = labelOf(enterpriseNameLabels(once), QStringLiteral("k"))->box.width() - 12;
    // Multiplying by the scale turns layout units back into pixels. The allowance grows with the
    // scale because a rounding error in layout units is enlarged too: 5 pixels at 4x, 1.25 at
    // 0.25x.
    QVERIFY(std::abs((labelOf(labels, QStringLiteral("k"))->box.width() - 12) * scale - widthAt1) <= scale + 1);
  }

  void previewPlainLabelsAreSmallOnNarrowWindows() {
    EnterpriseNameLabelInput input = labelInput({area("w", "烧成车间", 100, 100, 200, 200)});
    // 599 and 600 are the two sides of the limit: 600 already counts as wide. Scale and
    // interactive are left at their defaults, so the window width is the one thing that changes.
    input.windowWidth = 599;
    QCOMPARE(enterpriseNameLabels(input).labels.first().screenPixelSize, 10.0);
    input.windowWidth = 600;
    QCOMPARE(enterpriseNameLabels(input).labels.first().screenPixelSize, 16.0);
  }

  // ---- Runtime facts ----

  void outletsAndSelectability_data() {
    // An outlet is known by its chimney model or by its name, and is selectable even with no fact.
    // Other objects need a matching fact, a device id that is not empty or a machine model. An
    // asset id without a fact is not enough, as the row "plain" shows.
    QTest::addColumn<QString>("object");
    QTest::addColumn<bool>("outlet");
    QTest::addColumn<bool>("selectable");
    QTest::newRow("chimney model") << R"({"id":"1","visual3d":{"model":"chimney"}})" << true << true;
    QTest::newRow("排放口 name") << R"({"id":"1","name":"2号排放口"})" << true << true;
    QTest::newRow("排口 name") << R"({"id":"1","name":"废水排口"})" << true << true;
    QTest::newRow("fact") << R"({"id":"1","enterpriseAssetId":"f1"})" << false << true;
    QTest::newRow("numeric asset id") << R"({"id":"1","enterpriseAssetId":7})" << false << true;
    QTest::newRow("device id") << R"({"id":"1","device_id":"d9"})" << false << true;
    QTest::newRow("machine model") << R"({"id":"1","visual3d":{"model":"ball_mill"}})" << false << true;
    QTest::newRow("plain") << R"({"id":"1","name":"仓库","enterpriseAssetId":"none"})" << false << false;
    QTest::newRow("empty device id") << R"({"id":"1","device_id":""})" << false << false;
    QTest::newRow("model of another kind") << R"({"id":"1","visual3d":{"model":7}})" << false << false;
  }

  void outletsAndSelectability() {
    QFETCH(QString, object);
    QFETCH(bool, outlet);
    QFETCH(bool, selectable);
    // The second fact has a number as its objectId. The row "numeric asset id" depends on it: a
    // rule that took text ids only would find no fact for asset 7.
    const EnterpriseLayoutFacts facts =
        EnterpriseLayoutFacts::fromRows({fact("f1", "running"), Json{{"objectId", 7}, {"state", "running"}}});
    const Json value = enterpriseLayoutObject(json::parse(object));
    QCOMPARE(enterpriseLayoutIsOutlet(value), outlet);
    QCOMPARE(enterpriseLayoutIsSelectable(value, facts), selectable);
  }

  // Two separate conditions are checked: the scene must belong to an organisation, and an object
  // must have a real asset id. An id present as null counts as none.
  void assetsNeedAnOrganisation() {
    const Json areas = Json::array({Json{{"id", "k"}, {"enterpriseAssetId", "f1"}}});
    QVERIFY(enterpriseLayoutHasAssets(scene(areas)));
    QVERIFY(!enterpriseLayoutHasAssets(scene(areas, Json::array(), Json::array(), Json(), "")));
    QVERIFY(!enterpriseLayoutHasAssets(scene(Json::array({Json{{"id", "k"}, {"enterpriseAssetId", nullptr}}}))));
  }

  // The worst state wins: one abnormal or offline facility makes the outlet abnormal, and after
  // that one running facility is enough for "running". The second row feeds in "standby", which is
  // treated as stopped. A state that is not known gives the outlet no state rather than a made-up
  // one.
  void outletStateFollowsItsFacilities_data() {
    QTest::addColumn<QStringList>("states");  // of the facilities that list the outlet
    QTest::addColumn<QString>("expected");    // "" for no telemetryState
    QTest::newRow("running and offline") << QStringList{QStringLiteral("running"), QStringLiteral("offline")} << QStringLiteral("abnormal");
    QTest::newRow("running and stopped") << QStringList{QStringLiteral("running"), QStringLiteral("standby")} << QStringLiteral("running");
    QTest::newRow("stopped") << QStringList{QStringLiteral("stopped")} << QStringLiteral("stopped");
    QTest::newRow("abnormal") << QStringList{QStringLiteral("abnormal"), QStringLiteral("running")} << QStringLiteral("abnormal");
    QTest::newRow("no state at all") << QStringList{QStringLiteral("unknown")} << QString();
  }

  void outletStateFollowsItsFacilities() {
    QFETCH(QStringList, states);
    QFETCH(QString, expected);
    QList<Json> rows;
    for (int i = 0; i < states.size(); ++i) {
      // The two c_str() pointers belong to temporaries that end with this statement. That is long
      // enough, because fact copies the text into its JSON before it returns.
      Json row = fact(("f" + std::to_string(i)).c_str(), states[i].toStdString().c_str(),
                      Json::array({Json{{"id", "out1"}, {"name", "别名"}}}));
      // The offline facility gets the flag as well as the state text, so this row says nothing
      // about how the text alone would be taken.
      if (states[i] == u"offline") row["explicitlyOffline"] = true;
      rows.append(row);
    }
    // One more facility lists the outlet by its name only.
    const Json outlet{{"id", "o"}, {"name", "1号排放口"}, {"enterpriseAssetId", "out1"}, {"x", 10}, {"y", 10}};
    const EnterpriseLayoutFacts facts = EnterpriseLayoutFacts::fromRows(rows);
    // The facts call the outlet by another name, so here the match rests on the id "out1" alone,
    // and each facility that lists it must be returned.
    QCOMPARE(enterpriseLayoutFactsFor(outlet, facts).size(), states.size());
    const devices::SmartSceneMap display =
        enterpriseLayoutDisplayScene(scene(Json::array({outlet})), facts, EnterpriseLabelLayers{}, false, false, kNow);
    const Json shown = devices::smartRows(*devices::smartFind(display.layout, "areas")).at(0);
    QCOMPARE(devices::smartTextOr(shown, "runtimeLayer"), QStringLiteral("outlet"));
    const Json *state = devices::smartFind(shown, "telemetryState");
    QCOMPARE(state && state->is_string() ? json::textOf(*state) : QString(), expected);
    // The comparison above reads a missing key, a non-string and an empty string alike. This line
    // asks for the stricter result: with no known state the key must be absent.
    if (expected.isEmpty()) QVERIFY(!state);
  }

  void outletsAreMatchedByIdOrName() {
    // The first fact shares only the name with the outlet, the second only the id, and the third
    // lists no outlets. The plain string in the second list must be passed over without losing the
    // entry after it. Results come back in the order of the facts.
    const EnterpriseLayoutFacts facts = EnterpriseLayoutFacts::fromRows(
        {fact("f1", "running", Json::array({Json{{"id", "x"}, {"name", "1号排放口"}}})),
         fact("f2", "running", Json::array({"not a map", Json{{"id", "out1"}}})), fact("f3", "running")});
    const Json outlet{{"id", "o"}, {"name", "1号排放口"}, {"enterpriseAssetId", "out1"}};
    const QList<Json> linked = enterpriseLayoutFactsFor(outlet, facts);
    QCOMPARE(linked.size(), 2);
    QCOMPARE(devices::smartTextOr(linked[0], "objectId"), QStringLiteral("f1"));
    QCOMPARE(devices::smartTextOr(linked[1], "objectId"), QStringLiteral("f2"));
  }

  void facilitiesAreJoinedToTheirOutlets() {
    const Json areas = Json::array({Json{{"id", "k"}, {"name", "抽屉窑"}, {"enterpriseAssetId", "f1"}},
                                    Json{{"id", "o"}, {"name", "1号排放口"}, {"enterpriseAssetId", "out1"}},
                                    Json{{"id", "self"}, {"name", "自带排口"}, {"enterpriseAssetId", "f2"}},
                                    Json{{"id", "w"}, {"name", "车间"}}});
    const Json connections = Json::array({Json{{"source", "w"}, {"target", "k"}}, Json{{"source", "k"}, {"target", "o"}}});
    // An outlet that no drawn object stands for ("missing") adds no connection. Together with the
    // facility that lists itself, it explains why the count stays at 2, the same as the stored
    // connections.
    const EnterpriseLayoutFacts facts = EnterpriseLayoutFacts::fromRows(
        {fact("f1", "running", Json::array({Json{{"id", "out1"}}, Json{{"id", "missing"}}})),
         fact("f2", "running", Json::array({Json{{"id", "f2"}}}))});
    const devices::SmartSceneMap map = scene(areas, Json::array(), connections);
    const Json joined = enterpriseLayoutConnections(map, facts);
    // The stored k:o is replaced in its place by the directed one; "self" lists itself: no link.
    QCOMPARE(joined.size(), 2u);
    QCOMPARE(joined[0], (Json{{"source", "w"}, {"target", "k"}}));
    QCOMPARE(joined[1], (Json{{"source", "k"}, {"target", "o"}, {"directed", true}}));
    // With device names off the display scene has no connections at all.
    EnterpriseLabelLayers layers;
    QCOMPARE(*devices::smartFind(enterpriseLayoutDisplayScene(map, facts, layers, false, false, kNow).layout, "connections"),
             Json::array());
    layers.device = true;
    QCOMPARE(*devices::smartFind(enterpriseLayoutDisplayScene(map, facts, layers, false, false, kNow).layout, "connections"),
             joined);
  }

  // A facility drawn without an id still links to its outlet, naming null, and reads no missing id.
  void aFacilityWithoutIdStillLinks() {
    const Json areas = Json::array({Json{{"name", "抽屉窑"}, {"enterpriseAssetId", "f1"}},
                                    Json{{"id", "o"}, {"name", "1号排放口"}, {"enterpriseAssetId", "out1"}}});
    const EnterpriseLayoutFacts facts = EnterpriseLayoutFacts::fromRows({fact("f1", "running", Json::array({Json{{"id", "out1"}}}))});
    const Json joined = enterpriseLayoutConnections(scene(areas, Json::array(), Json::array()), facts);
    QCOMPARE(joined.size(), 1u);
    // The source has to be present as null. Leaving the key out would make this comparison fail,
    // since whole objects are compared.
    QCOMPARE(joined[0], (Json{{"source", nullptr}, {"target", "o"}, {"directed", true}}));
  }

  void theDisplaySceneCarriesTheViewsSwitches() {
    const devices::SmartSceneMap map =
        scene(Json::array({Json{{"id", "k"}, {"enterpriseAssetId", "f1"}}, Json{{"id", "w"}, {"name", "仓库"}}}),
              Json::array({Json{{"id", "p"}, {"device_id", "d1"}}, Json{{"id", "q"}}}));
    const EnterpriseLayoutFacts facts = EnterpriseLayoutFacts::fromRows({fact("f1", "standby")});
    // The last two flags work together: false and true give a locked camera and the compact
    // preview. The later call changes just the first of them to true, which turns both off
    // although the second is still true.
    const Json layout = enterpriseLayoutDisplayScene(map, facts, EnterpriseLabelLayers{}, false, true, kNow).layout;
    QCOMPARE(layout["labelLayers"], (Json{{"area", true}, {"device", false}, {"outlet", true}}));
    QCOMPARE(layout["cameraLocked"], true);
    QCOMPARE(layout["compactPreview"], true);
    QCOMPARE(layout["runtimeOnlySelection"], true);
    // The object is stored among the areas, but its asset puts it on the device layer. Its state
    // comes from the fact, where "standby" is shown as "stopped".
    QCOMPARE(layout["areas"][0]["runtimeLayer"], "device");
    QCOMPARE(layout["areas"][0]["telemetryState"], "stopped");
    QCOMPARE(layout["areas"][1]["runtimeLayer"], "area");
    QCOMPARE(layout["areas"][1]["runtimeSelectable"], false);
    QVERIFY(!layout["areas"][1].contains("telemetryState"));
    QCOMPARE(layout["points"][0]["runtimeSelectable"], true);
    // Both points land on the device layer; what makes the first one selectable is its device id.
    QCOMPARE(layout["points"][1]["runtimeSelectable"], false);
    QCOMPARE(layout["points"][1]["runtimeLayer"], "device");
    const Json full = enterpriseLayoutDisplayScene(map, facts, EnterpriseLabelLayers{}, true, true, kNow).layout;
    QCOMPARE(full["cameraLocked"], false);
    QCOMPARE(full["compactPreview"], false);
  }

  void valuesOfTheWrongKindAreDropped() {
    // A known key with a value of the wrong type is removed, so later code can read it without
    // checking the type again. An unknown key such as "extra" is passed on untouched, so the
    // clean-up does not lose data from other sources.
    const Json object = enterpriseLayoutObject(json::parse(
        R"({"id":"a","name":["x"],"visual3d":"chimney","x":{"n":1},"enterpriseAssetId":true,"runtimeSelectable":"no","extra":1})"));
    QCOMPARE(object, (Json{{"id", "a"}, {"extra", 1}}));
    const Json row = enterpriseLayoutFact(json::parse(R"({"objectId":"f","outlets":"o1","freshness":60,"trend":{}})"));
    QCOMPARE(row, (Json{{"objectId", "f"}}));
  }

  // The delay is the time left less 15 seconds, plus one millisecond. In the first row a window of
  // 60 with 10 used leaves 50 seconds; less 15 that is 35, so 35,001 ms. Within the last 15
  // seconds that sum would be zero or less, and the delay is 15 seconds instead. This is the
  // second row, where 14.999 seconds are left.
  void expiryRunsFifteenSecondsAhead_data() {
    QTest::addColumn<QString>("facts");
    QTest::addColumn<qint64>("afterMs");  // the clock moved on this far since the facts arrived
    QTest::addColumn<qint64>("delayMs");  // -1: no timer
    const QString received = QString::fromStdString(iso(kNow.addSecs(-10)));
    const QString row = QStringLiteral(R"([{"objectId":"f","freshness":{"windowSeconds":%1},"latestReceivedAt":"%2"}])");
    QTest::newRow("60 s window, 10 s old") << row.arg(60).arg(received) << qint64(0) << qint64(35'001);
    QTest::newRow("the load at that time") << row.arg(60).arg(received) << qint64(35'001) << qint64(15'000);
    // The facts are 10 seconds old in a window of 5. There is nothing left to wait for, so no
    // timer is asked for; a short delay here would make a caller reload again and again.
    QTest::newRow("window passed") << row.arg(5).arg(received) << qint64(0) << qint64(-1);
    QTest::newRow("no numeric window")
        << QStringLiteral(R"([{"objectId":"f","freshness":{"windowSeconds":"60"},"latestReceivedAt":"%1"}])").arg(received)
        << qint64(0) << qint64(-1);
    // Two things differ in this row: the time is a number of seconds instead of text, and it comes
    // from the observation time because latestReceivedAt is missing. The result must equal that of
    // the first row.
    QTest::newRow("unix seconds") << QStringLiteral(R"([{"objectId":"f","freshness":{"windowSeconds":60},"latestMeasurementObservedAt":%1}])")
                                         .arg(kNow.toSecsSinceEpoch() - 10)
                                  << qint64(0) << qint64(35'001);
    // The number is written into the text as 1e+09, which is valid JSON. The cap of 86,400,000 ms
    // is one day.
    QTest::newRow("a window of years is held to a day") << row.arg(1e9).arg(received) << qint64(0) << qint64(86'400'000);
    // The windows leave 590 and 20 seconds; the smaller one counts, giving 20 - 15 = 5 seconds and
    // one millisecond. A single arg call fills both %1 marks.
    QTest::newRow("earliest of two")
        << QStringLiteral(R"([{"objectId":"a","freshness":{"windowSeconds":600},"latestReceivedAt":"%1"},{"objectId":"b","freshness":{"windowSeconds":30},"latestReceivedAt":"%1"}])")
               .arg(received)
        << qint64(0) << qint64(5'001);
  }

  void expiryRunsFifteenSecondsAhead() {
    QFETCH(QString, facts);
    QFETCH(qint64, afterMs);
    QFETCH(qint64, delayMs);
    const std::optional<qint64> delay =
        enterpriseLayoutExpiryDelayMs(EnterpriseLayoutFacts::fromRows(list(json::parse(facts))), kNow.addMSecs(afterMs));
    // An empty result is mapped to -1 so that it fits the table; real delays in the table are
    // positive.
    QCOMPARE(delay.value_or(-1), delayMs);
  }

  // ---- 2D sheet ----

  void headerHeightAndTexts() {
    {
      // With no drawing block there is no header, and the sheet is exactly the layout. Tests that
      // expect a round scale, such as 600 / 1200 = 0.5, depend on this.
      EnterpriseLayout2dView view(EnterpriseLayout2dInput{scene(Json::array())});
      QCOMPARE(view.headerHeight(), 0.0);
      QCOMPARE(view.sheetSize(), QSizeF(1200, 800));
    }
    // The north angle alone is enough to bring up a header of at least 100 units, which is added
    // to the sheet height and not taken from the layout.
    EnterpriseLayout2dView angle(EnterpriseLayout2dInput{scene(Json::array(), Json::array(), Json::array(), Json{{"northAngle", 90}})});
    QVERIFY(angle.headerHeight() >= 100);
    QCOMPARE(angle.sheetSize().height(), 800 + angle.headerHeight());
    // A title of spaces falls back to the scene's name, while a real title keeps its outer spaces:
    // the blank test does not trim what is returned.
    QCOMPARE(enterpriseDrawingTitle(Json{{"title", "  "}}, QStringLiteral("一号厂区")), QStringLiteral("一号厂区"));
    QCOMPARE(enterpriseDrawingTitle(Json{{"title", " 总图 "}}, QStringLiteral("一号厂区")), QStringLiteral(" 总图 "));
    QCOMPARE(enterpriseDrawingDetails(Json{{"northAngle", 90}}), QString());
    // Empty parts are left out along with their separator, so an empty scale leaves no trailing
    // gap. The north angle is not part of this line of text, as the check before it shows.
    QCOMPARE(enterpriseDrawingDetails(Json{{"number", "A-01"}, {"date", "2026-10-31"}, {"scale", ""}}),
             QStringLiteral("图号：A-01    日期：2026-10-31"));
    // A legend adds its rows to the header.
    const Json legend = Json::array({Json{{"label", "废气"}, {"color", "#C62828"}}, Json{{"label", "废水"}, {"color", "#1E88E5"}}});
    EnterpriseLayout2dView one(EnterpriseLayout2dInput{scene(Json::array(), Json::array(), Json::array(), Json{{"legend", Json::array({legend[0]})}})});
    EnterpriseLayout2dView two(EnterpriseLayout2dInput{scene(Json::array(), Json::array(), Json::array(), Json{{"legend", legend}})});
    QVERIFY(two.headerHeight() > 100);
    QVERIFY(two.headerHeight() > one.headerHeight());
    // The header is measured the same whether or not the angle is a number.
    EnterpriseLayout2dView text(EnterpriseLayout2dInput{scene(Json::array(), Json::array(), Json::array(), Json{{"northAngle", "东"}, {"legend", legend}})});
    QCOMPARE(text.headerHeight(), two.headerHeight());
  }

  // The result is opaque whatever is given: the row with eight digits has 33 as its alpha, and FF
  // comes out. Text that is not a hex number, and an empty value, give the fallback, which is a
  // colour no other row uses so that it cannot be mistaken for a parsed one.
  void areaColours_data() {
    QTest::addColumn<QString>("color");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("with #") << QStringLiteral("#1E88E5") << quint32(0xFF1E88E5);
    QTest::newRow("lower case, no #") << QStringLiteral("1e88e5") << quint32(0xFF1E88E5);
    QTest::newRow("eight digits") << QStringLiteral("#331E88E5") << quint32(0xFF1E88E5);
    QTest::newRow("no number") << QStringLiteral("blue") << quint32(0xFF123456);
    QTest::newRow("empty") << QString() << quint32(0xFF123456);
  }

  void areaColours() {
    QFETCH(QString, color);
    QFETCH(quint32, expected);
    QCOMPARE(enterpriseAreaColor(Json{{"color", color.toStdString()}}, QColor::fromRgba(0xFF123456)).rgba(), expected);
  }

  void theDeviceLayerHidesDevicesAndTapsReportIds() {
    const Json areas = Json::array({Json{{"id", "w"}, {"name", "车间"}, {"x", 10}, {"y", 10}, {"width", 300}, {"height", 200}, {"runtimeLayer", "area"}},
                                    Json{{"id", "k"}, {"name", "窑"}, {"x", 400}, {"y", 100}, {"runtimeLayer", "device"}, {"enterpriseAssetId", "f1"}, {"telemetryState", "running"}},
                                    Json{{"id", "o"}, {"name", "1号排放口"}, {"x", 700}, {"y", 100}, {"runtimeLayer", "outlet"}, {"visual3d", {{"model", "chimney"}}}, {"runtimeSelectable", false}}});
    const Json points = Json::array({Json{{"id", "p"}, {"name", "电表"}, {"x", 600}, {"y", 500}, {"runtimeLayer", "device"}}});
    devices::SmartSceneMap map = scene(areas, points);
    // The view reads its switches from the layout itself. They are written here by hand, as are
    // the layers and states above, so the display scene plays no part in this test.
    map.layout["labelLayers"] = Json{{"area", true}, {"device", false}, {"outlet", true}};
    QStringList picked;
    EnterpriseLayout2dInput input{map};
    // The list is captured by reference and declared before the view, so it outlives the widget
    // that calls back into it.
    input.onSelect = [&picked](const QString &id) { picked << id; };
    EnterpriseLayout2dView view(input);
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Objects of a layer that is off have no widget at all, so there is nothing hidden that could
    // still take a click or show a tooltip.
    QVERIFY(!view.findChild<QWidget *>(QStringLiteral("enterprise-drawing-object-k")));
    QVERIFY(!view.findChild<QWidget *>(QStringLiteral("enterprise-drawing-object-p")));
    QWidget *workshop = view.findChild<QWidget *>(QStringLiteral("enterprise-drawing-object-w"));
    QWidget *outlet = view.findChild<QWidget *>(QStringLiteral("enterprise-drawing-object-o"));
    QVERIFY(workshop && outlet);
    // The outlet is a 48 x 48 target on its centre, whatever its size, scaled to the preview.
    QCOMPARE(view.previewScale(), 0.5);
    // The size on screen is 48 * 0.5 = 24. Without a header the 1200 x 800 sheet fits a 600 x 400
    // view exactly, which keeps this number whole.
    QCOMPARE(outlet->size(), QSize(24, 24));
    QTest::mouseClick(workshop, Qt::LeftButton);
    QTest::mouseClick(outlet, Qt::LeftButton);  // not selectable
    // The workshop has no runtimeSelectable key and still reports its id; the outlet has the key
    // set to false and does not. A missing key therefore counts as selectable.
    QCOMPARE(picked, QStringList{QStringLiteral("w")});

    // Device names on: the asset appears with its status dot and its tooltip.
    map.layout["labelLayers"]["device"] = true;
    // The input holds its own copy of the scene, so changing map alone has no effect; it must be
    // copied in and handed to the view again. The child widgets are looked up afresh after that.
    input.scene = map;
    view.setInput(input);
    QWidget *kiln = view.findChild<QWidget *>(QStringLiteral("enterprise-drawing-object-k"));
    QVERIFY(kiln && view.findChild<QWidget *>(QStringLiteral("enterprise-drawing-object-p")));
    QCOMPARE(kiln->toolTip(), QStringLiteral("窑 · 运行"));
    QVERIFY(view.findChild<QWidget *>(QStringLiteral("drawing-status-k")));
    // The workshop has no telemetryState, and so gets no dot.
    QVERIFY(!view.findChild<QWidget *>(QStringLiteral("drawing-status-w")));
    VERIFY_PICTURE(&view, {QColor(0xFF2E7D32)});
    // An asset label is tappable too.
    QWidget *label = view.findChild<QWidget *>(QStringLiteral("drawing-label-k"));
    QVERIFY(label && label->isVisible());
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(picked.last(), QStringLiteral("k"));
  }

  void aSelectedConnectionIsDrawnWideAndDark() {
    const Json areas = Json::array({Json{{"id", "a"}, {"x", 100}, {"y", 100}, {"runtimeLayer", "area"}},
                                    Json{{"id", "b"}, {"x", 900}, {"y", 600}, {"runtimeLayer", "area"}}});
    devices::SmartSceneMap map = scene(areas, Json::array(), Json::array({Json{{"source", "a"}, {"target", "b"}, {"directed", true}}}));
    EnterpriseLayout2dInput input{map};
    EnterpriseLayout2dView view(input);
    view.resize(1200, 800);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    VERIFY_PICTURE(&view, {QColor(0xFF408C87)});
    // The dark colour must be missing before the selection. Otherwise finding it afterwards would
    // prove nothing about the connection.
    QVERIFY(!test::pictureFault(view.grab().toImage(), {QColor(0xFF00695C)}, 2).isEmpty());
    // The selected id is that of an area at one end; the connection itself has no id here and is
    // marked through its end.
    input.selectedId = QStringLiteral("a");
    view.setInput(input);
    VERIFY_PICTURE(&view, {QColor(0xFF00695C)});
  }

  // The sheet paints from a cached picture: a new value, a selection, a zoom and a new size each
  // make it again, and it matches a view drawn from nothing with the same input.
  void theCachedPictureFollowsChanges() {
    const Json areas = Json::array(
        {Json{{"id", "w"}, {"name", "烧成车间"}, {"x", 40}, {"y", 40}, {"width", 400}, {"height", 300}, {"runtimeLayer", "area"}},
         Json{{"id", "m"}, {"name", "1号球磨机"}, {"x", 600}, {"y", 200}, {"width", 120}, {"height", 80}, {"runtimeLayer", "device"},
              {"enterpriseAssetId", "f1"}, {"telemetryState", "running"}}});
    // The point names the same device_id and node_id as the runtime node made below. Through that
    // pair a new node value changes what is painted.
    const Json points = Json::array({Json{{"id", "p"}, {"label", "出口温度"}, {"widget", "sensor"}, {"device_id", "d1"},
                                          {"node_id", "t1"}, {"x", 100}, {"y", 420}, {"width", 180}, {"height", 110}}});
    const Json links = Json::array({Json{{"source", "w"}, {"target", "m"}, {"directed", true}}});
    const auto node = [](double value) {
      return Json{{"device_id", "d1"}, {"node_id", "t1"}, {"value", value}, {"unit", "℃"}, {"telemetry_stale", false}};
    };
    EnterpriseLayout2dInput input{scene(areas, points, links)};
    input.interactive = true;
    input.runtimeNodes = {node(61.5)};
    EnterpriseLayout2dView view(input);
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The drawing alone, without the child widgets over it.
    const auto picture = [](EnterpriseLayout2dView &v) {
      // The image is made in device pixels and told its ratio, so it stays sharp on a scaled
      // screen. A new QImage holds undefined pixels; filling it first keeps two equal drawings
      // from differing where nothing was painted. Passing DrawWindowBackground without
      // DrawChildren leaves the child widgets out.
      QImage image(v.size() * v.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(v.devicePixelRatioF());
      image.fill(Qt::black);
      v.render(&image, {}, {}, QWidget::DrawWindowBackground);
      return image;
    };
    const auto fromNothing = [&](const std::function<void(EnterpriseLayout2dView &)> &same) {
      // The new view takes the input and size of the tested one. Zoom belongs to the view and not
      // to the input, so it has to be repeated through the callback.
      EnterpriseLayout2dView fresh(view.input());
      fresh.resize(view.size());
      fresh.show();
      if (same) same(fresh);
      // On failure QCOMPARE returns without a value, which would not compile in a lambda that
      // returns an image. The inner lambda takes that return; the failure is still recorded, and
      // the picture is made all the same.
      [&] { QCOMPARE(fresh.sheetTransform(), view.sheetTransform()); }();
      return picture(fresh);
    };
    const QImage first = picture(view);
    QCOMPARE(first, fromNothing({}));
    // Nothing new: the picture is shown again, not painted again.
    const int builds = view.pictureBuilds();
    QCOMPARE(picture(view), first);
    QCOMPARE(view.pictureBuilds(), builds);

    // The field change acts on the tested view, and same repeats on the new view whatever the
    // input does not carry. Empty means that input and size are enough.
    struct Step {
      const char *what;
      std::function<void()> change;
      std::function<void(EnterpriseLayout2dView &)> same;
    };
    // The steps add up, each starting from the view the last one left. The last one has no zoom to
    // repeat although the view was zoomed just before: a new size fits the sheet again and drops
    // the zoom, so a new view must match without it.
    const Step steps[] = {
        {"a new value", [&] { input.runtimeNodes = {node(73.25)}; view.setInput(input); }, {}},
        {"a selection", [&] { input.selectedId = QStringLiteral("m"); view.setInput(input); }, {}},
        {"a zoom", [&] { view.zoom(1.25); }, [](EnterpriseLayout2dView &v) { v.zoom(1.25); }},
        {"a new size", [&] { view.resize(700, 500); }, {}},
    };
    QImage before = first;
    for (const Step &step : steps) {
      const int made = view.pictureBuilds();
      step.change();
      const QImage now = picture(view);
      // Exactly one more build is expected. None would mean an old picture was shown; two would
      // mean the same change was painted twice.
      QVERIFY2(view.pictureBuilds() == made + 1, step.what);
      // Makes sure that the change can be seen. Without this, comparing with the new view could
      // pass for a change that does not reach the picture.
      QVERIFY2(now != before, step.what);
      QVERIFY2(now == fromNothing(step.same), step.what);
      before = now;
    }
  }

  void zoomIsBoundedAndResetFitsAgain() {
    EnterpriseLayout2dInput input{scene(Json::array())};
    input.interactive = true;
    input.showZoomControls = true;
    EnterpriseLayout2dView view(input);
    QCOMPARE(view.objectName(), QStringLiteral("enterprise-drawing-2d-viewer"));
    // Before the first layout the buttons do nothing.
    auto *zoomIn = view.findChild<QToolButton *>(QStringLiteral("drawing-zoom-in"));
    auto *zoomOut = view.findChild<QToolButton *>(QStringLiteral("drawing-zoom-out"));
    QVERIFY(zoomIn && zoomOut);
    QCOMPARE(zoomIn->toolTip(), QStringLiteral("放大图纸"));
    QCOMPARE(zoomOut->toolTip(), QStringLiteral("缩小图纸"));
    // The view has no layout yet, so there is no fitted scale to start from; the click must leave
    // the scale at 1 and not build on a wrong size.
    zoomIn->click();
    QCOMPARE(view.currentScale(), 1.0);
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.fitScale(), 0.5);
    QCOMPARE(view.sheetTransform().map(QPointF(0, 0)), QPointF(0, 0));
    // More clicks than needed, so that the scale runs into its upper limit of 8 and must stay on
    // it. The 60 clicks the other way do the same for the lower limit of 0.02.
    for (int i = 0; i < 40; ++i) zoomIn->click();
    QCOMPARE(view.currentScale(), 8.0);
    // Zooming keeps the viewport centre where it was.
    const QPointF centre = view.sheetTransform().inverted().map(QPointF(300, 200));
    QCOMPARE(centre, QPointF(600, 400));
    for (int i = 0; i < 60; ++i) zoomOut->click();
    QCOMPARE(view.currentScale(), 0.02);
    // A new resetRevision in the input is what asks for a fresh fit. The scale goes back to 0.5
    // and the sheet's origin to the corner.
    input.resetRevision = 1;
    view.setInput(input);
    QCOMPARE(view.currentScale(), 0.5);
    QCOMPARE(view.sheetTransform().map(QPointF(0, 0)), QPointF(0, 0));
  }

  void theSheetPassesTheLayoutCheck() {
    const Json areas = Json::array({Json{{"id", "w"}, {"name", "烧成车间"}, {"x", 10}, {"y", 10}, {"width", 300}, {"height", 200}, {"runtimeLayer", "area"}},
                                    Json{{"id", "k"}, {"name", "窑"}, {"x", 400}, {"y", 100}, {"runtimeLayer", "device"}, {"enterpriseAssetId", "f1"}}});
    EnterpriseLayout2dInput input{scene(areas, Json::array(), Json::array(), Json{{"title", "总平面图"}, {"northAngle", 30}})};
    input.interactive = true;
    input.showZoomControls = true;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The layout makes the window the view's parent, so the view is deleted with the window and
    // needs no delete here.
    layout->addWidget(new EnterpriseLayout2dView(input));
    // The same window is used at both sizes, so the second check also covers a sheet that was laid
    // out larger before.
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      window.resize(size);
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      VERIFY_LAYOUT(&window);
    }
  }

  // The preview does not zoom, so it leaves the wheel to the page it sits in (an ignored wheel
  // event goes on to the parents); the interactive sheet keeps it for its zoom.
  void theWheelOverThePreviewIsLeftToThePage_data() {
    QTest::addColumn<bool>("interactive");
    QTest::newRow("preview") << false;
    QTest::newRow("interactive") << true;
  }
  void theWheelOverThePreviewIsLeftToThePage() {
    QFETCH(bool, interactive);
    const Json areas = Json::array({Json{{"id", "w"}, {"name", "烧成车间"}, {"x", 10}, {"y", 10}, {"width", 300}, {"height", 200}}});
    EnterpriseLayout2dInput input{scene(areas, Json::array(), Json::array(), Json::object())};
    input.interactive = interactive;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new EnterpriseLayout2dView(input);
    layout->addWidget(view);
    window.resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const double scale = view->currentScale();
    const QPoint at = view->rect().center();
    // An angle of 120 is one notch of a usual wheel, turned away from the user, so an interactive
    // sheet must zoom in. The pixel delta is empty, as with a plain mouse.
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event at once and does not take ownership, so an event on the stack
    // will do and its accepted flag can be read right after.
    QApplication::sendEvent(view, &wheel);
    QCOMPARE(wheel.isAccepted(), interactive);
    QCOMPARE(view->currentScale() > scale, interactive);
  }

  // ---- Drawing page and editor ----

  void editorChecks_data() {
    // Date and angle are checked apart from each other; a row just pairs one of each to save rows.
    // Blank is allowed for both, and spaces around a date do no harm. The date needs two digits
    // for month and day and no time part. The angle runs from 0 up to but not including 360, and
    // infinity is refused.
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("angle");
    QTest::addColumn<bool>("dateOk");
    QTest::addColumn<bool>("angleOk");
    QTest::newRow("no such day") << QStringLiteral("2026-02-30") << QStringLiteral("0") << false << true;
    QTest::newRow("last day") << QStringLiteral("2026-02-28") << QStringLiteral("359.9") << true << true;
    QTest::newRow("blank") << QStringLiteral("  ") << QStringLiteral(" ") << true << true;
    QTest::newRow("short form") << QStringLiteral("2026-2-8") << QStringLiteral("360") << false << false;
    QTest::newRow("with time") << QStringLiteral("2026-02-28T10:00") << QStringLiteral("-1") << false << false;
    QTest::newRow("not a number") << QStringLiteral("今天") << QStringLiteral("北") << false << false;
    QTest::newRow("infinite") << QStringLiteral(" 2026-10-31 ") << QStringLiteral("inf") << true << false;
  }

  void editorChecks() {
    QFETCH(QString, date);
    QFETCH(QString, angle);
    QFETCH(bool, dateOk);
    QFETCH(bool, angleOk);
    QCOMPARE(enterpriseDrawingDateError(date).value_or(QString()), dateOk ? QString() : QStringLiteral("请输入有效日期，例如2026-10-31"));
    QCOMPARE(enterpriseDrawingAngleError(angle).value_or(QString()), angleOk ? QString() : QStringLiteral("请输入0至小于360的角度"));
  }

  void editorKeepsWhatItDoesNotKnowAndTheLegendColours() {
    const Json initial{{"title", "旧图"}, {"northAngle", 45}, {"revisionNote", "外部客户端"},
                       {"legend", Json::array({Json{{"label", "废气"}, {"color", "#C62828"}}, Json{{"label", "废水"}}, "x"})}};
    EnterpriseDrawingMetadataEditor editor(initial);
    // The whole number shows as 45, without decimals. The legend shows one label per line, and the
    // entry that is not an object does not appear.
    QCOMPARE(editor.findChild<QLineEdit *>(QStringLiteral("drawing-meta-northAngle"))->text(), QStringLiteral("45"));
    QCOMPARE(editor.findChild<QPlainTextEdit *>(QStringLiteral("drawing-meta-legend"))->toPlainText(), QStringLiteral("废气\n废水"));
    // The new text has an empty line, which must not become an entry, and a label with spaces,
    // which must be trimmed. The new label also pushes the last one down a line, so colours
    // matched by position instead of by label would be noticed.
    editor.findChild<QPlainTextEdit *>(QStringLiteral("drawing-meta-legend"))->setPlainText(QStringLiteral("废气\n\n 噪声 \n废水"));
    editor.findChild<QLineEdit *>(QStringLiteral("drawing-meta-northAngle"))->setText(QStringLiteral(" "));
    editor.findChild<QLineEdit *>(QStringLiteral("drawing-meta-title"))->setText(QStringLiteral(" 新图 "));
    const std::optional<Json> block = editor.save();
    QVERIFY(block);
    // A key the editor has no field for comes back unchanged, so saving does not destroy what
    // another client wrote.
    QCOMPARE((*block)["revisionNote"], "外部客户端");
    QCOMPARE((*block)["title"], "新图");
    QVERIFY((*block)["northAngle"].is_null());
    // The first label keeps its own colour. The new label and the one that had no colour before
    // both get the default one.
    QCOMPARE((*block)["legend"], Json::array({Json{{"label", "废气"}, {"color", "#C62828"}}, Json{{"label", "噪声"}, {"color", "#536763"}},
                                              Json{{"label", "废水"}, {"color", "#536763"}}}));
  }

  void aFailedCheckKeepsTheFields() {
    EnterpriseDrawingMetadataEditor editor(Json::object());
    auto *date = editor.findChild<QLineEdit *>(QStringLiteral("drawing-meta-date"));
    auto *angle = editor.findChild<QLineEdit *>(QStringLiteral("drawing-meta-northAngle"));
    auto *dateError = editor.findChild<QLabel *>(QStringLiteral("drawing-meta-date-error"));
    // isVisible is false for a child as long as its window is hidden, so the editor must be shown
    // or the later check for the message could not pass.
    editor.show();
    QVERIFY(!dateError->isVisible());  // errors show only after a save attempt
    date->setText(QStringLiteral("2026-02-30"));
    angle->setText(QStringLiteral("90"));
    // A failed check returns no block and leaves both fields as typed, including the angle, which
    // was valid.
    QVERIFY(!editor.save());
    QCOMPARE(date->text(), QStringLiteral("2026-02-30"));
    QCOMPARE(angle->text(), QStringLiteral("90"));
    QVERIFY(dateError->isVisible());
    QCOMPARE(dateError->text(), QStringLiteral("请输入有效日期，例如2026-10-31"));
    date->setText(QStringLiteral("2026-02-28"));
    const std::optional<Json> block = editor.save();
    QVERIFY(block);
    // The text "90" is saved as a number, not as a string.
    QCOMPARE((*block)["northAngle"], 90.0);
    QCOMPARE((*block)["date"], "2026-02-28");
  }

  void theDialogSavesOrCancels() {
    Fixture fixture;
    auto saved = test::startTask(EnterpriseDrawingMetadataEditor::edit(fixture.home, Json{{"title", "旧图"}, {"custom", 1}}));
    QDialog *dialog = nullptr;
    // The task opens the dialog inside the window, and it may take a turn of the event loop to
    // appear, so the lookup is repeated until it succeeds.
    QTRY_VERIFY((dialog = fixture.window.findChild<QDialog *>(QStringLiteral("drawing-meta-dialog"))));
    QCOMPARE(dialog->width(), 480);
    test::grabPicture(&fixture.window, QStringLiteral("layout-drawing-editor.png"));
    VERIFY_LAYOUT(dialog);
    dialog->findChild<QLineEdit *>(QStringLiteral("drawing-meta-number"))->setText(QStringLiteral("A-01"));
    dialog->findChild<QPushButton *>(QStringLiteral("drawing-meta-save"))->click();
    QTRY_VERIFY(saved->done);
    // There are two levels here: the outer value says that the task ended with a result, the inner
    // one that the result holds a block. Cancelling gives the outer without the inner.
    QVERIFY(saved->value && saved->value->has_value());
    QCOMPARE((**saved->value)["number"], "A-01");
    QCOMPARE((**saved->value)["custom"], 1);

    auto cancelled = test::startTask(EnterpriseDrawingMetadataEditor::edit(fixture.home, Json::object()));
    // The second dialog has the same object name as the first, so being visible is asked for as
    // well as being found. Nothing is typed this time, and cancelling therefore closes it without
    // a question.
    QTRY_VERIFY((dialog = fixture.window.findChild<QDialog *>(QStringLiteral("drawing-meta-dialog"))) && dialog->isVisible());
    dialog->findChild<QPushButton *>(QStringLiteral("drawing-meta-cancel"))->click();
    QTRY_VERIFY(cancelled->done);
    QVERIFY(cancelled->value && !cancelled->value->has_value());
  }

  // A changed block is asked about by 取消, Escape and every way out of the window; 继续编辑 keeps
  // what was typed, 放弃修改 closes without a block. An unchanged one closes at once.
  void aChangedBlockIsAskedAboutBeforeClosing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("cancel") << false;
    QTest::newRow("escape") << true;
  }
  void aChangedBlockIsAskedAboutBeforeClosing() {
    QFETCH(bool, escape);
    Fixture fixture;
    auto edited = test::startTask(EnterpriseDrawingMetadataEditor::edit(fixture.home, Json{{"title", "旧图"}}));
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = fixture.window.findChild<QDialog *>(QStringLiteral("drawing-meta-dialog"))) &&
                dialog->isVisible());
    // The dialog reports unsaved input to the application-wide registry, not to the one Fixture
    // creates for its chrome. Being shared, it must end up with nothing unsaved, which the last
    // line of this test checks.
    ActivityRegistry &activity = ActivityRegistry::instance();
    QVERIFY(!activity.hasUnsavedInput());
    auto *title = dialog->findChild<QLineEdit *>(QStringLiteral("drawing-meta-title"));
    title->setFocus();
    // Typing through key events goes the way a user's input does. The characters are added after
    // the existing title, which gives the text compared later.
    QTest::keyClicks(title, QStringLiteral(" B2"));
    QVERIFY(test::leavingAsksOnceAndStays(activity));
    // Both rows share the rest of the test; the one difference is whether the Cancel button or the
    // Escape key starts the closing.
    const auto leave = [&] {
      if (escape) QTest::keyClick(dialog, Qt::Key_Escape);
      else dialog->findChild<QPushButton *>(QStringLiteral("drawing-meta-cancel"))->click();
    };
    const QString question = QStringLiteral("drawing-meta-dialog-leave");
    leave();
    QDialog *ask = nullptr;
    QTRY_VERIFY((ask = fixture.window.findChild<QDialog *>(question + QStringLiteral("-dialog"))) && ask->isVisible());
    ask->findChild<QPushButton *>(question + QStringLiteral("-continue"))->click();
    QTRY_VERIFY(!fixture.window.findChild<QDialog *>(question + QStringLiteral("-dialog")));
    QVERIFY(dialog->isVisible());
    QVERIFY(!edited->done);
    QCOMPARE(title->text(), QStringLiteral("旧图 B2"));
    // The answer reaches the dialog from the event loop.
    QTRY_VERIFY(!qobject_cast<kit::Dialog *>(dialog)->isAskingUnsaved());
    leave();
    // Choosing to continue does not use up the question: the second attempt has to ask again.
    QTRY_VERIFY((ask = fixture.window.findChild<QDialog *>(question + QStringLiteral("-dialog"))) && ask->isVisible());
    ask->findChild<QPushButton *>(question + QStringLiteral("-discard"))->click();
    QTRY_VERIFY(edited->done);
    // Discarding ends like cancelling: the task finishes, but without a block, so a caller cannot
    // mistake it for a save.
    QVERIFY(edited->value && !edited->value->has_value());
    QVERIFY(!activity.hasUnsavedInput());
  }

  void theTitleBarClosesTheDrawingPageFirst() {
    Fixture fixture;
    auto *body = new QLabel(QStringLiteral("图纸"));
    auto *page = new EnterpriseDrawingPage(QStringLiteral("一号厂区总平面图"), body, fixture.chrome.get());
    // A QPointer turns null when its object is deleted, so waiting for it shows that the page is
    // really gone and not just hidden.
    QPointer<EnterpriseDrawingPage> alive(page);
    fixture.navigator->push(page);
    QCOMPARE(fixture.chrome->detailCount(), 1);
    QVERIFY(fixture.chrome->canGoBack());
    auto *back = page->findChild<QToolButton *>(QStringLiteral("drawing-exit-fullscreen"));
    QCOMPARE(back->toolTip(), QStringLiteral("返回"));
    // With a detail page open, the title bar's trailing control must take away that page and leave
    // the window open. The count has to return to 0, or the chrome would go on offering a way back
    // to nothing.
    test::awaitTask(fixture.chrome->activateTrailing(fixture.navigator));
    QTRY_VERIFY(!alive);
    QCOMPARE(fixture.navigator->currentPage(), fixture.home);
    QCOMPARE(fixture.chrome->detailCount(), 0);
    QVERIFY(fixture.window.isVisible());

    // The back control pops it as well.
    page = new EnterpriseDrawingPage(QStringLiteral("图"), new QLabel, fixture.chrome.get());
    alive = page;
    fixture.navigator->push(page);
    page->findChild<QToolButton *>(QStringLiteral("drawing-exit-fullscreen"))->click();
    QTRY_VERIFY(!alive);
    QCOMPARE(fixture.chrome->detailCount(), 0);

    // So does Escape.
    auto *body2 = new QLabel;
    page = new EnterpriseDrawingPage(QStringLiteral("图"), body2, fixture.chrome.get());
    alive = page;
    fixture.navigator->push(page);
    // The key goes to the body, not to the page, as it would when something inside has the focus.
    // It must still reach the page and close it.
    QTest::keyClick(body2, Qt::Key_Escape);
    QTRY_VERIFY(!alive);
  }

 private:
  // Builds the small desktop that the dialog and page tests need: a window with a root navigator,
  // a home page to return to and the chrome that counts detail pages. Opening it in the
  // constructor lets a test start straight away.
  struct Fixture {
    Fixture() {
      auto pair = platform::BinaryMessenger::createPair();
      messenger = pair.first;
      activity = std::make_unique<ActivityRegistry>(clock);
      // The registry is handed over by reference and must exist first. The same end of the
      // messenger pair serves for both channel arguments.
      chrome = std::make_unique<shell::DesktopWindowChrome>(*activity, messenger, messenger);
      window.resize(1000, 700);
      auto *layout = new QVBoxLayout(&window);
      layout->setContentsMargins(0, 0, 0, 0);
      navigator = new kit::Navigator;
      navigator->setRoot(true);
      // The layout makes the window the parent of the navigator, so the raw pointers kept here are
      // for reaching the widgets and do not own them.
      layout->addWidget(navigator);
      home = new QLabel(QStringLiteral("home"));
      navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
      window.show();
      (void)QTest::qWaitForWindowExposed(&window);
    }
    // The order of these members matters, as they are destroyed from the last to the first. The
    // window goes first and takes the remaining pages with it while the chrome they point to still
    // exists; then the chrome goes before its registry, and the registry before the clock it was
    // given.
    async::FakeClock clock;
    std::shared_ptr<platform::BinaryMessenger> messenger;
    std::unique_ptr<ActivityRegistry> activity;
    std::unique_ptr<shell::DesktopWindowChrome> chrome;
    QWidget window;
    kit::Navigator *navigator = nullptr;
    QLabel *home = nullptr;
  };
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after it, or
// the slots would have no meta-object code to be found and run by.
VELTRO_TEST_MAIN(LayoutDrawingTest)
#include "layout_drawing_test.moc"

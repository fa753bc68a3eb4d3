// The enterprise layout scene view against the fake service on a fake clock: which requests a load
// makes, the silent retry and the messages, denials, late answers, the card's place, selection and
// the finder, the name layers, the embedded sizes and the full-screen copy, by objectName.

#include "endpoint_test.h"
#include "layout_walker.h"
#include "test_main.h"

#include "foundation/async/clock.h"
#include "devices/models/smart_json.h"
#include "devices/services/smart_device_service.h"
#include "business/widgets/enterprise_drawing_page.h"
#include "business/widgets/enterprise_layout_2d_view.h"
#include "business/widgets/enterprise_layout_scene_view.h"
#include "business/widgets/enterprise_runtime_tooltip.h"
#include "kit/app_inline_search.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/list_view.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/theme.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::business;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// Requests are counted per path, so these two constants decide whether a load asked for runtime
// nodes (kScenes) or for asset facts (kWork).
const QString kScenes = apiPath("smart_scenes2d.php");
const QString kWork = apiPath("enterprise_workflows.php");
// The fake clock starts here and kilnFact() dates its rows back from here. Both must use the same
// instant, or the ages and expiry times worked out in the tests no longer hold.
const QDateTime kStart(QDate(2026, 5, 1), QTime(4, 0), Qt::UTC);

// Wraps data in the success envelope. The failing replies in the tests use the same shape with
// status "error" and a message.
ServerReply ok(const Json &data) { return FakeReply::json(200, {{"status", "ok"}, {"data", data}}); }

std::string iso(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs).toStdString(); }

// One running kiln whose last measurement came receivedAgo seconds before kStart and counts as
// fresh for window seconds. With the defaults it runs out at kStart + 50 s. kilnFact(0, 600) lasts
// ten minutes, which keeps expiry reloads out of tests that count requests. The ids f1 and out1
// must match the enterpriseAssetId values set in document().
Json kilnFact(qint64 receivedAgo = 10, double window = 60) {
  return Json{{"objectId", "f1"},
              {"communicationState", "recent_measurement"},
              {"state", "running"},
              {"freshness", {{"windowSeconds", window}}},
              {"latestReceivedAt", iso(kStart.addSecs(-receivedAgo))},
              {"outlets", Json::array({Json{{"id", "out1"}, {"name", "1号排放口"}}})}};
}

// The delay passes in real time on the server side; advancing the fake clock does not shorten it.
// Tests use it to catch a view while its load is still running.
ServerReply delayed(ServerReply reply, std::chrono::milliseconds delay) {
  reply.delay = delay;
  return reply;
}

// Builds a complete answer in a single page. hasMore stays false so that one load shows up as one
// request in the counts.
ServerReply matrix(QList<Json> rows) {
  Json items = Json::array();
  for (const Json &row : rows) items.push_back(row);
  return ok(Json{{"items", items}, {"hasMore", false}});
}

// Builds the drawing the tests share: a workshop, a store, an outlet, optionally a kiln, and a
// meter point. assets links the kiln and the outlet to the rows of kilnFact(), and devicePoint
// ties the meter to device d1. Which of the two is present determines which endpoints a load
// needs.
devices::EnterpriseLayoutDocument document(bool assets = true, bool devicePoint = false, bool existing = true) {
  Json areas = Json::array({Json{{"id", "w"}, {"name", "烧成车间"}, {"x", 40}, {"y", 40}, {"width", 500}, {"height", 300}},
                            Json{{"id", "store"}, {"name", "仓库"}, {"x", 700}, {"y", 500}, {"width", 100}, {"height", 80}},
                            Json{{"id", "o"}, {"name", "1号排放口"}, {"x", 900}, {"y", 100}, {"visual3d", {{"model", "chimney"}}}}});
  if (assets) {
    // The kiln is appended last and so lands at index 3, where the expiry test reads it back. A
    // new area belongs after it, or that index has to move too.
    areas.push_back(Json{{"id", "k"}, {"name", "KILN 抽屉窑"}, {"x", 100}, {"y", 100}, {"width", 120}, {"height", 60},
                         {"enterpriseAssetId", "f1"}, {"visual3d", {{"model", "drawer_kiln"}}}});
    // Index 2 is the outlet "o" in the array above. Giving it out1, the outlet listed in the
    // kiln's fact, is what lets a connection from k to o be derived.
    areas[2]["enterpriseAssetId"] = "out1";
  }
  Json points = Json::array({Json{{"id", "p"}, {"name", "电表"}, {"x", 600}, {"y", 600}}});
  if (devicePoint) points[0]["device_id"] = "d1";
  devices::EnterpriseLayoutDocument doc;
  doc.scene = devices::SmartSceneMap::fromJson(Json{{"scene_id", "s1"}, {"name", "一号厂区"}, {"organization_id", "app_org_7"},
                                                    {"layout", {{"version", 2}, {"areas", areas}, {"points", points}}}});
  doc.revision = 3;
  doc.existingScene = existing;
  return doc;
}

// Counts over the list it is handed. The server's list grows during a test, so the expected
// numbers are running totals and not counts since the last step.
int countPath(const QList<ServerRequest> &requests, const QString &path) {
  int n = 0;
  for (const ServerRequest &request : requests)
    if (request.path == path) ++n;
  return n;
}

// A stand-in for the 3D drawing: records what it is given, reports what the test asks.
struct FakeScene3d final : EnterpriseLayout3dHandle {
  // The widget is created under the given parent, as a real drawing would be, so either the parent
  // or this handle may be the one to delete it.
  explicit FakeScene3d(const EnterpriseLayout3dInputs &given, QWidget *parent) : inputs(given), view(new QWidget(parent)) {
    view->setObjectName(QStringLiteral("fake-scene3d"));
  }
  // The QPointer turns null if the parent has already deleted the widget, and deleting null does
  // nothing. A plain pointer would be deleted twice in that case.
  ~FakeScene3d() override { delete view.data(); }
  QWidget *widget() override { return view; }
  // Replaces the stored inputs as a whole, so a test reading inputs sees what the view passed
  // last, for example the id it now has selected.
  void update(const EnterpriseLayout3dInputs &given) override {
    inputs = given;
    ++updates;
  }
  EnterpriseLayout3dInputs inputs;
  QPointer<QWidget> view;
  int updates = 0;
};

}  // namespace

// Each test opens a view through open(), gives the fake server its replies and then waits in real
// time for the requests to finish. Retries, expiry and polling run on m_clock instead and move
// when the test advances it. A test therefore advances the clock first and then waits with a QTRY
// macro for the answer that this set off.
class LayoutSceneViewTest : public QObject, public EndpointTest<devices::SmartDeviceService> {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    kit::applyTheme(*qApp, kit::Theme::application());
    // Without animations, pages and dialogs reach their final state without timed transitions that
    // the tests would have to wait out.
    kit::setAnimationsEnabled(false);
    // The override pins the state, so loading does not depend on whether the platform treats the
    // test window as active. It sits on a shared instance and outlasts a single test; a test that
    // changes it has to put Resumed back.
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
  }

  // Builds everything afresh for each test, in order of dependency: the server, the clock, the
  // service that uses the clock, and then the window whose views use both.
  void init() {
    QVERIFY(startService());
    m_clock = std::make_unique<async::FakeClock>(kStart);
    m_devices = std::make_unique<devices::SmartDeviceService>(QStringLiteral("org_member:7"), kTestToken, *m_clock);
    // An earlier test may have left this false, which would make the next view refuse its work
    // from the start.
    m_current = true;
    m_opened.clear();
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    // With no margins the drawing area is as wide as the window, which the width of 800 expected
    // in embeddedSizes() relies on.
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
  }

  // Takes things down in the reverse order of init(). The views in the window hold plain pointers
  // to the service and the clock, so the window has to go first.
  void cleanup() {
    m_window.reset();
    m_devices.reset();
    m_clock.reset();
    stopService();
  }

  // ---- Loads ----

  void aDrawingWithoutAssetsAsksOnlyForTheRuntime() {
    // This drawing has no linked asset and no device point either, yet the runtime request is
    // still made. The reply carries one node, so the node count below proves that the answer was
    // taken in and not merely requested.
    service().on("GET", kScenes, ok(Json{{"nodes", Json::array({Json{{"device_id", "d1"}, {"node_id", "n1"}, {"value", 1}}})}}));
    EnterpriseLayoutSceneView *view = open(document(false));
    // Both conditions are waited for together: loading alone could read as finished without a
    // request having been seen.
    QTRY_VERIFY_WITH_TIMEOUT(!view->loading() && countPath(service().requests(), kScenes) == 1, 10000);
    QCOMPARE(countPath(service().requests(), kWork), 0);
    QCOMPARE(view->nodes().size(), 1);
    QVERIFY(!view->findChild<QWidget *>(QStringLiteral("drawing-legend"))->isVisible());
  }

  // The counterpart of the test above, followed by the life of one fact: fresh, reloaded ahead of
  // its expiry, then expired.
  void assetsWithoutDevicePointsAskOnlyForFacts() {
    service().on("GET", kWork, matrix({kilnFact()}));
    EnterpriseLayoutSceneView *view = open(document(true, false));
    QTRY_VERIFY_WITH_TIMEOUT(!view->loading() && view->facts().size() == 1, 10000);
    QCOMPARE(countPath(service().requests(), kScenes), 0);
    QVERIFY(view->nodes().isEmpty());
    QVERIFY(view->findChild<QWidget *>(QStringLiteral("drawing-legend"))->isVisible());
    // 60 s window, 10 s old: the load comes back 15 s before it runs out.
    QCOMPARE(*view->expiryDueMs() - m_clock->monotonicMs(), 35'001);
    // The same due time serves two purposes, a reload before data runs out and a retry after a
    // failure. This flag tells them apart; here it has to be the former.
    QVERIFY(!view->expiryIsRetry());
    // The row is the same as before, with the same receipt time, so the reload brings no newer
    // measurement and the fact goes on ageing.
    service().on("GET", kWork, matrix({kilnFact()}));
    m_clock->advance(35'001ms);
    QTRY_VERIFY_WITH_TIMEOUT(countPath(service().requests(), kWork) == 2 && !view->loading(), 10000);
    // At 35.001 s the fact has 14.999 s left, less than the 15 s lead. The next load is therefore
    // set for the expiry itself plus 1 ms: 14,999 + 1 = 15,000.
    QCOMPARE(*view->expiryDueMs() - m_clock->monotonicMs(), 15'000);
    // This brings the clock to 50.001 s, just past the 50 s at which the fact runs out. The extra
    // millisecond is what puts the next check on the expired side of the limit.
    m_clock->advance(15'000ms);
    QTRY_VERIFY_WITH_TIMEOUT(countPath(service().requests(), kWork) == 3 && !view->loading(), 10000);
    // Nothing new came: the kiln is offline from now on.
    const Json kiln = devices::smartRows(*devices::smartFind(view->displayScene().layout, "areas")).at(3);
    // The server still reports the kiln as running with a recent measurement. The offline mark is
    // worked out from the age of the data and must win over the reported state.
    QCOMPARE(kiln["telemetryState"], "offline");
  }

  void aFirstFailureIsRetriedSilentlyAndASecondOneShown() {
    EnterpriseLayoutSceneInputs inputs = inputsFor(document(true, false));
    // An empty list counts as data handed over, unlike a value left unset. Together with the facts
    // below it keeps the view from loading when it opens.
    inputs.initialNodes = QList<Json>();
    // The 600 s window puts the expiry reload far beyond the 3 s retry, so the due time checked
    // below can be nothing but the retry.
    inputs.initialFacts = EnterpriseLayoutFacts::fromRows({kilnFact(0, 600)});
    service().on("GET", kWork, FakeReply::json(500, {{"status", "error"}, {"message", "忙"}}));
    EnterpriseLayoutSceneView *view = open(std::move(inputs));
    QVERIFY(view->facts().size() == 1);
    QVERIFY(!view->loading());
    QCOMPARE(countPath(service().requests(), kWork), 0);  // handed data: no load of its own
    (void)view->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!view->loading() && view->failures() == 1, 10000);
    // After one failure the only traces are the counter and the scheduled retry; the user sees no
    // message yet.
    QVERIFY(!view->error());
    QVERIFY(view->expiryIsRetry());
    QCOMPARE(*view->expiryDueMs() - m_clock->monotonicMs(), 3000);
    QCOMPARE(view->facts().size(), 1);
    // Advancing by exactly the retry delay is enough to fire it. The server still answers 500, so
    // this becomes the second failure in a row.
    m_clock->advance(3000ms);
    QTRY_VERIFY_WITH_TIMEOUT(!view->loading() && view->failures() == 2, 10000);
    QCOMPARE(*view->error(), QStringLiteral("运行状态读取失败，可重试；图纸仍保留"));
    QVERIFY(view->findChild<QLabel *>(QStringLiteral("drawing-runtime-error"))->isVisible());
    QCOMPARE(view->facts().size(), 1);  // the drawing and its data stay
  }

  void deniedReadsClearTheMarks_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("401") << 401;
    QTest::newRow("403") << 403;
  }

  // Unlike a server error, a refusal is not retried silently. The first one already shows the
  // message, removes facts the user may no longer see, and leaves no due time, so nothing is asked
  // again by itself.
  void deniedReadsClearTheMarks() {
    QFETCH(int, status);
    EnterpriseLayoutSceneInputs inputs = inputsFor(document(true, false));
    inputs.initialNodes = QList<Json>();
    // The view starts with a fact on display; otherwise the empty facts at the end would prove
    // nothing.
    inputs.initialFacts = EnterpriseLayoutFacts::fromRows({kilnFact(0, 600)});
    service().on("GET", kWork, FakeReply::json(status, {{"status", "error"}, {"message", "无权"}}));
    EnterpriseLayoutSceneView *view = open(std::move(inputs));
    (void)view->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!view->loading() && view->failures() == 1, 10000);
    QCOMPARE(*view->error(), QStringLiteral("当前岗位无权查看运行状态"));
    QVERIFY(view->facts().isEmpty());
    QVERIFY(!view->expiryDueMs());
  }

  void aLoadThatEndsAfterTheIdentityChangedIsDropped() {
    // The delay keeps the request under way while the identity changes, so the answer comes back
    // to a view that is no longer entitled to it.
    service().on("GET", kWork, delayed(matrixReply(), 300ms));
    EnterpriseLayoutSceneView *view = open(document(true, false));
    QVERIFY(view->loading());
    // The flag has to change before identityChanged() is called, because the view learns whether
    // it is still current by asking isCurrent.
    m_current = false;
    view->identityChanged();
    QTRY_VERIFY_WITH_TIMEOUT(!view->findChild<QLabel *>(QStringLiteral("drawing-identity-switched"))->isHidden(), 10000);
    QTest::qWait(0);
    QTRY_COMPARE_WITH_TIMEOUT(service().requests().size(), 1, 10000);
    // Absence proves something only once the late answer has had time to arrive. Checking at once
    // would pass even if the view later accepted it.
    settle(50ms, 2s);
    QVERIFY(view->facts().isEmpty());
    QVERIFY(!view->error());
    // Nothing is selectable any more while another identity holds the window.
    view->select(QStringLiteral("k"));
    QVERIFY(!view->selectedId());
    // The identity back: the view loads again.
    QVERIFY(!view->loading());
    m_current = true;
    view->identityChanged();
    service().on("GET", kWork, matrix({kilnFact()}));
    (void)view->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!view->loading() && view->facts().size() == 1, 10000);
  }

  void aNewSceneFromTheHostStartsOver() {
    service().on("GET", kWork, matrix({kilnFact(0, 600)}));
    EnterpriseLayoutSceneView *view = open(document(true, false));
    QTRY_VERIFY_WITH_TIMEOUT(!view->loading() && view->facts().size() == 1, 10000);
    view->select(QStringLiteral("k"));
    QVERIFY(view->selectedId());
    // The same scene again keeps everything.
    view->replaceDocument(document(true, false), m_devices.get());
    QVERIFY(view->selectedId());
    // Still the one request from opening: replacing a document with the same scene id does not
    // load again.
    QCOMPARE(countPath(service().requests(), kWork), 1);
    devices::EnterpriseLayoutDocument other = document(true, false);
    // The scene id alone is changed here; the layout is identical. That is enough for the view to
    // drop its selection and facts and start a new load.
    other.scene.sceneId = QStringLiteral("s2");
    // The delay holds the new load open long enough to see the cleared state and the loading flag
    // before new facts fill in.
    service().on("GET", kWork, delayed(matrixReply(), 100ms));
    view->replaceDocument(other, m_devices.get());
    QVERIFY(!view->selectedId());
    QVERIFY(view->facts().isEmpty());
    QVERIFY(view->loading());
    QTRY_VERIFY_WITH_TIMEOUT(!view->loading() && view->facts().size() == 1, 10000);
    // Coming back to the window loads again.
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Inactive);
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    // The third request in total: one on opening, one for scene s2, and this one for the return to
    // Resumed.
    QTRY_COMPARE_WITH_TIMEOUT(countPath(service().requests(), kWork), 3, 10000);
  }

  // ---- Selection, card, finder ----

  void cardPlacement_data() {
    // The rows pin the placement rules. A card normally sits 12 px right of and below its anchor,
    // so (24, 36) gives (36, 48). With above set it is centred and ends 18 px over the anchor: x =
    // 400 - 150 = 250, y = 300 - 200 - 18 = 82. Either way it is kept 8 px from the edges.
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<bool>("above");
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<QSizeF>("card");
    QTest::addColumn<QRectF>("expected");
    QTest::newRow("below right") << QPointF(24, 36) << false << QSizeF(800, 600) << QSizeF(300, 200) << QRectF(36, 48, 300, 200);
    // 780 + 12 = 792 would run off the area, so x is pulled back to 800 - 300 - 8 = 492.
    QTest::newRow("near the right edge") << QPointF(780, 36) << false << QSizeF(800, 600) << QSizeF(300, 200) << QRectF(492, 48, 300, 200);
    QTest::newRow("near the bottom") << QPointF(100, 590) << false << QSizeF(800, 600) << QSizeF(300, 200) << QRectF(112, 392, 300, 200);
    QTest::newRow("above, centred") << QPointF(400, 300) << true << QSizeF(800, 600) << QSizeF(300, 200) << QRectF(250, 82, 300, 200);
    // 20 - 200 - 18 is negative, so the top margin of 8 wins and the card may cover its anchor.
    QTest::newRow("above, at the top") << QPointF(400, 20) << true << QSizeF(800, 600) << QSizeF(300, 200) << QRectF(250, 8, 300, 200);
    // The upper limit, 10 - 0 - 8 = 2, is below the lower limit of 8. The lower one has to win;
    // std::clamp would be undefined with its bounds crossed like this.
    QTest::newRow("tiny area") << QPointF(5, 5) << false << QSizeF(10, 10) << QSizeF(0, 0) << QRectF(8, 8, 0, 0);
  }

  void cardPlacement() {
    QFETCH(QPointF, anchor);
    QFETCH(bool, above);
    QFETCH(QSizeF, area);
    QFETCH(QSizeF, card);
    QFETCH(QRectF, expected);
    const EnterpriseRuntimeCardPosition position{anchor, above};
    QCOMPARE(position.place(area, card), expected);
    const QSizeF limit = position.maxSize(area);
    // The 16 is the 8 px margin on both sides. In the 10 x 10 area the difference is negative, so
    // the largest size has to come out as zero and not below it.
    QVERIFY(limit.width() <= std::max(0.0, area.width() - 16) && limit.height() <= std::max(0.0, area.height() - 16));
    // In a large area the card's own limits apply: 340 x 360 above an anchor, 430 x 480 otherwise.
    QCOMPARE(EnterpriseRuntimeCardPosition({}, true).maxSize(QSizeF(2000, 2000)), QSizeF(340, 360));
    QCOMPARE(EnterpriseRuntimeCardPosition({}, false).maxSize(QSizeF(2000, 2000)), QSizeF(430, 480));
  }

  void selectionFollowsTheRules() {
    service().on("GET", kWork, matrix({kilnFact(0, 600)}));
    QStringList openedIds;
    EnterpriseLayoutSceneView *view = open(document(true, false));
    QTRY_VERIFY_WITH_TIMEOUT(!view->loading() && view->facts().size() == 1, 10000);
    view->select(QStringLiteral("store"));  // no outlet, fact, device or machine
    QVERIFY(!view->selectedId());
    view->select(QStringLiteral("nothing"));
    QVERIFY(!view->selectedId());
    view->select(QStringLiteral("k"));
    QCOMPARE(*view->selectedId(), QStringLiteral("k"));
    EnterpriseRuntimeTooltip *card = view->findChild<EnterpriseRuntimeTooltip *>(QStringLiteral("tooltip-k"));
    QVERIFY(card && card->isVisible());
    const QRect area = view->drawingArea()->rect();
    // The card sits two levels inside the widget that is actually positioned, so the geometry is
    // read from the grandparent.
    const QRect placed = card->parentWidget()->parentWidget()->geometry();  // the shield around the card
    QVERIFY2(area.adjusted(8, 8, -8, -8).contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())));
    // The open action hands on the object with its facts.
    card->findChild<QPushButton *>(QStringLiteral("runtime-tooltip-open-detail"))->click();
    // The click reaches m_opened through the onOpenObject callback that inputsFor() installs.
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened[0]["id"], "k");
    QCOMPARE(m_opened[0]["runtimeItems"].size(), 1u);
    // A tap beside the card only closes it.
    QWidget *outside = view->findChild<QWidget *>(QStringLiteral("runtime-tooltip-dismiss-outside"));
    // The click goes near the far corner, since one in the middle could land on the card.
    QTest::mouseClick(outside, Qt::LeftButton, {}, QPoint(outside->width() - 4, outside->height() - 4));
    QVERIFY(!view->selectedId());
    // Reset clears the selection too.
    view->select(QStringLiteral("o"));
    QVERIFY(view->selectedId());
    view->findChild<QToolButton *>(QStringLiteral("drawing-reset"))->click();
    QVERIFY(!view->selectedId());
    // The revision rises with the reset, so one click gives 1.
    QCOMPARE(view->resetRevision(), 1);
  }

  void finderModel() {
    // The three rows cover the choice of the shown text: a name, a label where there is no name,
    // and the id where there is neither. The numeric id 7 must come out as the text "7".
    EnterpriseLayoutFinderModel model({Json{{"id", "a"}, {"name", "KILN"}}, Json{{"id", "b"}, {"label", "Pump"}}, Json{{"id", 7}}});
    // The tester stays attached while the queries change, so a row change announced wrongly to
    // attached views fails the test here.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(2).data().toString(), QStringLiteral("7"));
    model.setQuery(QStringLiteral("kil"));
    QCOMPARE(model.rowCount(), 1);
    // A single capital P matches "Pump" but not "KILN" or "7", and index 0 now refers to the
    // filtered rows and not to the full list.
    model.setQuery(QStringLiteral("P"));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0).data(EnterpriseLayoutFinderModel::IdRole).toString(), QStringLiteral("b"));
    model.setQuery(QString());
    QCOMPARE(model.rowCount(), 3);
  }

  // A query that matches nothing after one that emptied the list: two empty row lists, one of them
  // once allocated, are compared (the sanitizer build stopped there).
  void finderModelTwoQueriesThatMatchNothing() {
    EnterpriseLayoutFinderModel model({Json{{"id", "a"}, {"name", "KILN"}}});
    model.setQuery(QStringLiteral("test@example.com"));
    QCOMPARE(model.rowCount(), 0);
    model.setQuery(QStringLiteral("test@example.co"));
    QCOMPARE(model.rowCount(), 0);
    // A match after two empty results shows that filtering starts from the full list again and not
    // from what the last query left.
    model.setQuery(QStringLiteral("kiln"));
    QCOMPARE(model.rowCount(), 1);
  }

  void theFinderListsSelectableObjectsAndIgnoresCase() {
    service().on("GET", kWork, matrix({kilnFact(0, 600)}));
    EnterpriseLayoutSceneView *view = open(document(true, false));
    QTRY_VERIFY_WITH_TIMEOUT(!view->loading() && view->facts().size() == 1, 10000);
    view->findChild<QToolButton *>(QStringLiteral("drawing-find-object"))->click();
    QWidget *finder = nullptr;
    // The finder is looked up inside the macro so that each retry searches again; a single lookup
    // right after the click could come too early and stay null.
    QTRY_VERIFY((finder = m_window->findChild<QWidget *>(QStringLiteral("drawing-finder"))) && finder->isVisible());
    auto *list = finder->findChild<QListView *>(QStringLiteral("drawing-finder-list"));
    QCOMPARE(list->model()->rowCount(), 2);  // the kiln and the outlet; not the workshop, store or meter
    QTest::keyClicks(finder->findChild<kit::AppInlineSearch *>(QStringLiteral("drawing-finder-search"))->lineEdit(), QStringLiteral("kiln"));
    QCOMPARE(list->model()->rowCount(), 1);
    // Typing adds to what is in the field, so the query is now "kilnx" and matches nothing.
    QTest::keyClicks(finder->findChild<kit::AppInlineSearch *>(QStringLiteral("drawing-finder-search"))->lineEdit(), QStringLiteral("x"));
    QTRY_VERIFY(finder->findChild<QLabel *>(QStringLiteral("drawing-finder-empty"))->isVisible());
    finder->findChild<QToolButton *>(QStringLiteral("drawing-finder-close"))->click();
    // Either outcome is accepted: the finder may be gone already or still exist but be hidden.
    QTRY_VERIFY(!m_window->findChild<QWidget *>(QStringLiteral("drawing-finder")) ||
                !m_window->findChild<QWidget *>(QStringLiteral("drawing-finder"))->isVisible());
    settle();
    QVERIFY(!view->selectedId());
    // Picking a row selects it.
    view->findChild<QToolButton *>(QStringLiteral("drawing-find-object"))->click();
    QTRY_VERIFY((finder = m_window->findChild<QWidget *>(QStringLiteral("drawing-finder"))) && finder->isVisible());
    list = finder->findChild<QListView *>(QStringLiteral("drawing-finder-list"));
    auto *rows = static_cast<kit::ListView *>(list);
    // With no query the outlet comes before the kiln, in the order of the areas in document(). The
    // keyboard part below depends on this.
    QCOMPARE(rows->keyOfRow(0), QStringLiteral("drawing-find-o"));
    // The row is found by its key, not by a fixed number, and clicked at its centre as a user
    // would.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(rows->rowOfKey(QStringLiteral("drawing-find-k")), 0)).center());
    QTRY_COMPARE(view->selectedId().value_or(QString()), QStringLiteral("k"));

    // By keyboard alone: Enter in the field opens the first result; Down moves into the list.
    for (const bool down : {false, true}) {
      view->findChild<QToolButton *>(QStringLiteral("drawing-find-object"))->click();
      QTRY_VERIFY((finder = m_window->findChild<QWidget *>(QStringLiteral("drawing-finder"))) && finder->isVisible());
      QLineEdit *field = finder->findChild<kit::AppInlineSearch *>(QStringLiteral("drawing-finder-search"))->lineEdit();
      list = finder->findChild<QListView *>(QStringLiteral("drawing-finder-list"));
      field->setFocus();
      // keyClicks() with an empty string types nothing, so in the first round Enter acts on the
      // unfiltered list and picks "o". In the second round "kiln" leaves one row, and Down
      // followed by Return picks "k".
      QTest::keyClicks(field, down ? QStringLiteral("kiln") : QString());
      if (down) {
        QTest::keyClick(field, Qt::Key_Down);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentIndex().row(), 0);
        QTest::keyClick(list, Qt::Key_Return);
      } else {
        QTest::keyClick(field, Qt::Key_Return);
      }
      QTRY_COMPARE(view->selectedId().value_or(QString()), down ? QStringLiteral("k") : QStringLiteral("o"));
      // The finder is looked up by name at the start of each round, so the one just used has to be
      // finished with first.
      settle();
    }
  }

  void nameLayersSwitchLabelsAndConnections() {
    service().on("GET", kWork, matrix({kilnFact(0, 600)}));
    EnterpriseLayoutSceneView *view = open(document(true, false));
    QTRY_VERIFY_WITH_TIMEOUT(!view->loading() && view->facts().size() == 1, 10000);
    // Device names are off at the start, and no connection is drawn while they are.
    QCOMPARE(*devices::smartFind(view->displayScene().layout, "connections"), Json::array());
    view->findChild<QToolButton *>(QStringLiteral("drawing-name-layers"))->click();
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("drawing-layers-dialog"))) && dialog->isVisible());
    auto *device = dialog->findChild<QCheckBox *>(QStringLiteral("drawing-layer-device"));
    QVERIFY(!device->isChecked());
    QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("drawing-layer-outlet"))->isChecked());
    device->click();
    QVERIFY(view->labelLayers().device);
    // The document holds no connections. This one follows from the data: the kiln is linked to f1,
    // the fact f1 lists outlet out1, and the area "o" is linked to out1.
    QCOMPARE(*devices::smartFind(view->displayScene().layout, "connections"),
             Json::array({Json{{"source", "k"}, {"target", "o"}, {"directed", true}}}));
    QVERIFY(view->drawing2d()->findChild<QWidget *>(QStringLiteral("enterprise-drawing-object-k")));
    dialog->findChild<QPushButton *>(QStringLiteral("drawing-layers-done"))->click();
    QTRY_VERIFY(!m_window->findChild<QDialog *>(QStringLiteral("drawing-layers-dialog")));
  }

  // ---- Sizes and full screen ----

  void embeddedSizes() {
    service().on("GET", kWork, matrix({}));
    EnterpriseLayoutSceneView *view = open(document(true, false));
    QCOMPARE(view->previewHeight(800), 600.0);  // 800 x 900 / 1200
    QVERIFY(!view->findChild<QWidget *>(QStringLiteral("drawing-mode")));
    QVERIFY(view->findChild<QWidget *>(QStringLiteral("enterprise-scene-fullscreen")));
    QVERIFY(view->labelLayers().outlet);
    // The preview height is capped by the window: 0.9 x (720 - 126) = 534.6, which the cast cuts
    // to 534.
    QCOMPARE(view->drawingArea()->height(),
             int(std::min(view->previewHeight(view->drawingArea()->width()), 0.9 * (720 - 126))));
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("layout-drawing-preview-1280.png"));
    m_window->resize(800, 600);
    QTRY_COMPARE(view->drawingArea()->width(), 800);
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("layout-drawing-preview-800.png"));

    // A narrow window: outlet names off, a compact preview, 400 high in 3D.
    m_window->resize(500, 600);
    EnterpriseLayoutSceneInputs inputs = inputsFor(document(true, false, false));
    // inputsFor() supplies a make3d that returns null, so asking for 3D here leads to the
    // unavailable text checked at the end.
    inputs.initialMode = QStringLiteral("3D");
    auto *narrow = new EnterpriseLayoutSceneView(std::move(inputs));
    m_navigator->push(narrow);
    QTRY_VERIFY(narrow->isVisible());
    QVERIFY(!narrow->labelLayers().outlet);
    QCOMPARE(narrow->previewHeight(500), 400.0);
    QCOMPARE((*devices::smartFind(narrow->displayScene().layout, "compactPreview")), true);
    QVERIFY(!narrow->findChild<QWidget *>(QStringLiteral("drawing-refresh-runtime")));
    QVERIFY(narrow->findChild<QLabel *>(QStringLiteral("drawing-3d-unavailable"))->isVisible());
  }

  void fullScreenDuringALoadHandsOverNothing() {
    // The slow reply keeps the embedded view loading while full screen is opened, the moment at
    // which it has no finished data to pass on.
    service().on("GET", kWork, delayed(matrixReply(), 200ms));
    EnterpriseLayoutSceneView *view = open(document(true, false));
    QVERIFY(view->loading());
    // Layers that differ from the defaults are set on purpose; the copy must come up with the
    // defaults and not with these.
    view->setLabelLayers({false, true, false});
    view->findChild<QPushButton *>(QStringLiteral("enterprise-scene-fullscreen"))->click();
    QTRY_VERIFY(m_navigator->currentPage() && m_navigator->currentPage()->objectName() == u"enterprise-drawing-page");
    auto *page = static_cast<EnterpriseDrawingPage *>(m_navigator->currentPage());
    auto *copy = static_cast<EnterpriseLayoutSceneView *>(page->view());
    QVERIFY(copy->loading());  // it loads by itself
    QCOMPARE(copy->labelLayers(), EnterpriseLabelLayers{});
    QVERIFY(copy->findChild<QWidget *>(QStringLiteral("drawing-mode")));
    QVERIFY(copy->drawing2d()->objectName() == u"enterprise-drawing-2d-viewer");
    QTRY_VERIFY_WITH_TIMEOUT(!copy->loading() && !view->loading(), 10000);
    // While the page is on top the embedded view's poll skips.
    const int before = countPath(service().requests(), kWork);
    service().on("GET", kWork, matrix({}));
    // The facts loaded last are 10 s old with a 60 s window, so their expiry reload is due at
    // about 35 s. Advancing by 30 s therefore triggers the poll alone.
    m_clock->advance(30s);
    QTRY_COMPARE_WITH_TIMEOUT(countPath(service().requests(), kWork), before + 1, 10000);
    // Settling gives a second request from the covered view the time to appear; the count is then
    // checked again and must not have moved.
    settle();
    QCOMPARE(countPath(service().requests(), kWork), before + 1);
    // Switching mode in full screen clears the selection; Escape on the page's back control leaves.
    copy->select(QStringLiteral("o"));
    QVERIFY(copy->selectedId());
    copy->setMode(QStringLiteral("3D"));
    // The copy had "o" selected just before, so this shows that the mode change itself cleared it.
    QVERIFY(!copy->selectedId());
    page->findChild<QToolButton *>(QStringLiteral("drawing-exit-fullscreen"))->click();
    QTRY_VERIFY(m_navigator->currentPage() != page);
  }

  void theKeyboardDrivesTheFullScreenDrawing() {
    service().on("GET", kWork, matrix({kilnFact(0, 600)}));
    EnterpriseLayoutSceneInputs inputs = inputsFor(document(true, false));
    inputs.fullScreen = true;
    auto *view = new EnterpriseLayoutSceneView(std::move(inputs));
    // Puts an embedded view underneath so that leaving the page has somewhere to go. Its drawing
    // has no assets and sends no facts request, which keeps the kWork counts below to the
    // full-screen view.
    open(document(false, false, false));
    auto *page = new EnterpriseDrawingPage(QStringLiteral("一号厂区"), view);
    // Watches for the page being deleted, which is how the test recognises that Escape has left
    // it.
    QPointer<EnterpriseDrawingPage> alive(page);
    m_navigator->push(page);
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible() && !view->loading() && view->facts().size() == 1, 10000);
    // The 2D/3D switch keeps the page's margin from the window's left edge.
    QWidget *mode = view->findChild<QWidget *>(QStringLiteral("drawing-mode"));
    QVERIFY(mode && mode->isVisible());
    QVERIFY(mode->mapTo(page, QPoint(0, 0)).x() >= EnterpriseDrawingPage::kMargin);
    // QRect::right() is the last column inside the rectangle, hence the extra 1 taken from the
    // page width.
    QVERIFY(view->geometry().right() <= page->width() - 1 - EnterpriseDrawingPage::kMargin);
    view->setFocus();
    EnterpriseLayout2dView *sheet = view->drawing2d();
    // The fitted scale depends on the size of the viewport, so it must not be read before that is
    // known.
    QTRY_VERIFY(sheet->viewportKnown());
    const double fitted = sheet->currentScale();
    QTest::keyClick(view, Qt::Key_Plus);
    QCOMPARE(sheet->currentScale(), fitted * 1.25);
    QTest::keyClick(view, Qt::Key_Minus);
    QTest::keyClick(view, Qt::Key_Minus);
    // One step in is x 1.25 and one step out is x 0.8, exact opposites. After one in and two out
    // the sheet stands at 0.8 of the fitted scale.
    QCOMPARE(sheet->currentScale(), fitted * 1.25 * 0.8 * 0.8);
    QTest::keyClick(view, Qt::Key_0);
    QCOMPARE(sheet->currentScale(), fitted);
    const int before = countPath(service().requests(), kWork);
    QTest::keyClick(view, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(countPath(service().requests(), kWork) == before + 1 && !view->loading(), 10000);
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    QWidget *finder = nullptr;
    QTRY_VERIFY((finder = m_window->findChild<QWidget *>(QStringLiteral("drawing-finder"))) && finder->isVisible());
    grabPicture(m_window.get(), QStringLiteral("layout-drawing-finder-%1.png").arg(m_window->width()));
    finder->findChild<QToolButton *>(QStringLiteral("drawing-finder-close"))->click();
    settle();
    // Escape closes the card first, then leaves the page.
    view->select(QStringLiteral("k"));
    QVERIFY(view->card());
    grabPicture(m_window.get(), QStringLiteral("layout-drawing-page-card-%1.png").arg(m_window->width()));
    // Focus goes back to the view so that Escape reaches its key handling and not some other
    // widget.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Escape);
    QVERIFY(!view->selectedId());
    QVERIFY(alive);
    QTest::keyClick(view, Qt::Key_Escape);
    // The page is not necessarily deleted within the key press, so the check waits for it.
    QTRY_VERIFY(!alive);
  }

  void theThreeDimensionalDrawingAnchorsTheCardAndFallsBack() {
    service().on("GET", kWork, matrix({kilnFact(0, 600)}));
    FakeScene3d *made = nullptr;
    EnterpriseLayoutSceneInputs inputs = inputsFor(document(true, false));
    inputs.initialMode = QStringLiteral("3D");
    // The view owns the handle; the test keeps a plain pointer to play the part of the drawing.
    // That pointer is valid only as long as the view keeps the handle.
    inputs.make3d = [&made](const EnterpriseLayout3dInputs &given, QWidget *parent) {
      auto handle = std::make_unique<FakeScene3d>(given, parent);
      made = handle.get();
      return handle;
    };
    EnterpriseLayoutSceneView *view = open(std::move(inputs));
    QTRY_VERIFY_WITH_TIMEOUT(!view->loading() && view->facts().size() == 1, 10000);
    QVERIFY(made);
    QVERIFY(!made->inputs.interactive);
    QVERIFY(made->inputs.interior);
    // The embedded preview is covered: no pointer input reaches it.
    QWidget *cover = view->findChild<QWidget *>(QStringLiteral("drawing-3d-cover"));
    QVERIFY(cover && cover->isVisible() && cover->geometry() == view->drawingArea()->rect());
    // In 3D the preview is 560 high in this wide window, against 400 in the narrow one of
    // embeddedSizes().
    QCOMPARE(view->previewHeight(1280), 560.0);
    made->inputs.onSelect(QStringLiteral("k"));
    QCOMPARE(*view->selectedId(), QStringLiteral("k"));
    // The selection makes a round trip: the drawing reports a tap through onSelect, the view
    // decides, and the result comes back to the drawing through update().
    QCOMPARE(made->inputs.selectedId.value_or(QString()), QStringLiteral("k"));
    // The anchor is a fraction of the drawing area and not a pixel position, so (0.5, 0.5) is its
    // centre.
    made->inputs.onAnchor(QPointF(0.5, 0.5));
    QWidget *shield = view->card()->parentWidget()->parentWidget();
    const QRect area = view->drawingArea()->rect();
    // Above the anchor, centred on it.
    QVERIFY(std::abs(shield->x() + shield->width() / 2.0 - area.width() / 2.0) <= 1);
    // The card ends 18 px above the anchor, as in the placement table; the added 1 allows for
    // rounding to whole pixels.
    QVERIFY(shield->geometry().bottom() <= area.height() / 2 - 18 + 1);
    const QRect before = shield->geometry();
    made->inputs.onAnchor(QPointF(0.5002, 0.5002));  // within 0.0005: ignored
    QCOMPARE(shield->geometry(), before);
    // A 3D view that cannot run leaves the text for the rest of the view's life.
    const QPointer<QWidget> fake = made->view;
    // Reporting failure makes the view give up the handle, which deletes the widget too. The
    // widget was copied into its own QPointer beforehand because made must not be used from here
    // on.
    made->inputs.onUnavailable();
    QTRY_VERIFY(view->findChild<QLabel *>(QStringLiteral("drawing-3d-unavailable"))->isVisible());
    QTRY_VERIFY(!fake);
    view->setMode(QStringLiteral("2D"));
    QVERIFY(view->drawing2d());
    view->setMode(QStringLiteral("3D"));
    QVERIFY(view->findChild<QLabel *>(QStringLiteral("drawing-3d-unavailable"))->isVisible());
  }

 private:
  // The default kiln row, 10 s old with a 60 s window, for tests that delay the answer.
  static ServerReply matrixReply() { return ok(Json{{"items", Json::array({kilnFact()})}, {"hasMore", false}}); }

  // Gives the view plain pointers to the service and the clock, which this object keeps and which
  // must outlive the view. Tests change single fields before passing the result to open().
  EnterpriseLayoutSceneInputs inputsFor(devices::EnterpriseLayoutDocument doc) {
    EnterpriseLayoutSceneInputs inputs;
    inputs.document = std::move(doc);
    inputs.service = m_devices.get();
    // Reads the member on every call, so a test can switch the identity on a view that is already
    // open.
    inputs.isCurrent = [this] { return m_current; };
    inputs.onOpenObject = [this](const Json &object) { m_opened.append(object); };
    inputs.clock = m_clock.get();
    // No web engine in these tests: 3D is not available unless a test brings its own.
    inputs.make3d = [](const EnterpriseLayout3dInputs &, QWidget *) { return std::unique_ptr<EnterpriseLayout3dHandle>(); };
    return inputs;
  }

  EnterpriseLayoutSceneView *open(devices::EnterpriseLayoutDocument doc) { return open(inputsFor(std::move(doc))); }

  // Pushes the view as the route "/" and returns once the window is exposed, so sizes and
  // visibility can be checked straight away. The load may still be running at that point. The
  // navigator takes the view over, and callers must not delete it.
  EnterpriseLayoutSceneView *open(EnterpriseLayoutSceneInputs inputs) {
    auto *view = new EnterpriseLayoutSceneView(std::move(inputs));
    m_navigator->push(view, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    m_window->show();
    // QVERIFY leaves with a bare return, which does not compile in a function that returns a
    // pointer, so it runs inside a lambda. A failure is recorded, but open() carries on and still
    // returns the view.
    [&] { QVERIFY(QTest::qWaitForWindowExposed(m_window.get())); }();
    return view;
  }

  // Members are destroyed in reverse order, so this order also takes the window down before the
  // service and the service before the clock, as cleanup() does.
  std::unique_ptr<async::FakeClock> m_clock;
  std::unique_ptr<devices::SmartDeviceService> m_devices;
  std::unique_ptr<QWidget> m_window;
  // Owned by the window through its layout, so it must not be used after m_window is reset; init()
  // sets it anew.
  kit::Navigator *m_navigator = nullptr;
  bool m_current = true;
  QList<Json> m_opened;
};

VELTRO_TEST_MAIN(LayoutSceneViewTest)
#include "layout_scene_view_test.moc"

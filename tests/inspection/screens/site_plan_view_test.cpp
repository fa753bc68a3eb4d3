// The site plan card against the fake service on a fake clock: the header with one or two plans,
// paging without repeats, the read-only menu, the recognition (a refused format, a 401, a lost reply
// followed by a status query, the poll given up after a quarter hour), a new object on a layout
// without areas, the 409 of a stale revision, late answers after the identity changed, and a
// background decoded on the pool that arrives after another plan was opened.

#include "endpoint_test.h"
#include "layout_walker.h"
#include "test_main.h"

#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/store/unsent_input_store.h"
#include "devices/services/smart_device_service.h"
#include "business/widgets/enterprise_layout_scene_view.h"
#include "files/widgets/bounded_image.h"
#include "inspection/widgets/environmental_inspection_layout.h"
#include "inspection/widgets/site_plan_area_editor.h"
#include "kit/app_lifecycle.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/form_field.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/theme.h"

#include <QBuffer>
#include <QDialog>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QThreadPool>
#include <QVBoxLayout>
#include <atomic>

using namespace veltro;
using namespace veltro::inspection;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// The tests register the GET and POST handlers on this one path. The action is a query parameter,
// so a handler that serves several actions must look at it itself.
const QString kLayout = apiPath("environmental_inspection_layout.php");
const QString kContext = QStringLiteral("org_member:7");

// One list item in the service's shape. With withAreas false the layout has no "areas" key at all,
// which is a different case from an empty list. The single label has a null areaId and kind
// "outlet"; aNewObjectOnALayoutWithoutAreas counts on both, for the kind the editor presets and
// for the label count after saving.
Json plan(const char *sceneId, const char *name, qint64 revision = 1, bool withAreas = true) {
  Json layout{{"version", 2}, {"width", 1200}, {"height", 800}};
  if (withAreas) layout["areas"] = Json::array({Json{{"id", "w"}, {"name", "车间"}, {"x", 40}, {"y", 40}, {"width", 300}, {"height", 200}}});
  return Json{{"origin", "ai_recognition"},
              {"scene", {{"scene_id", sceneId}, {"name", name}, {"organization_id", "demo"}, {"revision", revision}, {"layout", layout}}},
              {"labels", Json::array({Json{{"areaId", nullptr}, {"kind", "outlet"}, {"text", "雨水排口"}}})},
              {"unresolved", Json::array()}};
}

// The cursor is sent only together with hasMore. Its fixed value 9 is what the paging test expects
// back as beforeTaskId.
ServerReply page(QList<Json> plans, bool more = false) {
  Json items = Json::array();
  for (const Json &p : plans) items.push_back(p);
  Json data{{"items", items}, {"hasMore", more}};
  if (more) data["nextTaskId"] = 9;
  return FakeReply::ok(data);
}

// The "result" key is left out unless a plan is given. The ids are constants: requestId stays "r"
// whatever id the view sent.
Json status(const char *state, std::optional<Json> result = std::nullopt) {
  Json s{{"taskId", 4}, {"requestId", "r"}, {"state", state}};
  if (result) s["result"] = *result;
  return s;
}

int countAction(const QList<ServerRequest> &requests, const QString &action) {
  int n = 0;
  for (const ServerRequest &request : requests)
    if (request.path == kLayout && request.queryValue(QStringLiteral("action")) == action) ++n;
  return n;
}

// PNG is lossless, so the colour filled in here can be compared exactly after decoding. The
// encoded bytes also serve to tell one picture from another in the decode hook.
QByteArray png(QColor colour) {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Every material has the same file id, so in the format test the name is the only thing that
// differs from the accepted default.
archive::ArchiveMaterial material(const char *name) {
  archive::ArchiveMaterial m;
  m.fileId = 12;
  m.displayName = QString::fromUtf8(name);
  m.originalName = QString::fromUtf8(name);
  return m;
}

// Finds a visible widget of type T anywhere in the application, because menus and dialogs need not
// be children of the view. An empty name matches any widget of the type. A hidden widget counts as
// absent, so a null result can be used to check that a dialog has gone.
template <typename T>
T *topLevel(const QString &name = {}) {
  for (QWidget *widget : QApplication::topLevelWidgets()) {
    // The window itself is tested first, since findChildren returns descendants only.
    if (auto *found = qobject_cast<T *>(widget); found && found->isVisible() && (name.isEmpty() || found->objectName() == name))
      return found;
    for (T *child : widget->findChildren<T *>())
      if (child->isVisible() && (name.isEmpty() || child->objectName() == name)) return child;
  }
  return nullptr;
}

}  // namespace

// Each test registers its routes, calls open() and then waits on the view's public state, because
// replies arrive through the event loop. Time inside the view moves only when a test advances
// m_clock, while the reply delays and time limits run in real time. QObject has to stay the first
// base class, as moc requires.
class SitePlanViewTest : public QObject, public EndpointTest<devices::SmartDeviceService> {
  Q_OBJECT

 private Q_SLOTS:
  // Process-wide settings, made once. The fixed Resumed state keeps the view's behaviour
  // independent of whether the test window happens to be active.
  void initTestCase() {
    kit::applyTheme(*qApp, kit::Theme::application());
    kit::setAnimationsEnabled(false);
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
  }

  // Builds everything open() needs except the view, so a test can still change routes, picked
  // files or the decode hook first. m_current and m_picked are set again here because tests
  // overwrite them.
  void init() {
    QVERIFY(startService());
    // The drawing's runtime reads are not what these tests look at.
    service().on("GET", apiPath("smart_scenes2d.php"), FakeReply::ok(Json{{"nodes", Json::array()}}));
    m_clock = std::make_unique<async::FakeClock>();
    m_current = true;
    m_picked = {material("总平面图.png")};
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; adding it to the layout below hands it to m_window, which deletes
    // it.
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
  }

  void cleanup() {
    // The window goes before the clock because the view inside it was given a raw pointer to that
    // clock. Swapping the two resets would leave the view with a dangling pointer while it is torn
    // down.
    m_window.reset();
    m_clock.reset();
    // A hook left here would be passed to the view of the next test.
    m_decodeBackground = nullptr;
    stopService();
  }

  void theHeaderNamesOnePlanAndOffersASelectorForTwo_data() {
    QTest::addColumn<int>("plans");
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
  }
  void theHeaderNamesOnePlanAndOffersASelectorForTwo() {
    QFETCH(int, plans);
    QList<Json> listed{plan("s1", "一号厂区")};
    if (plans == 2) listed << plan("s2", "二号厂区");
    service().on("GET", kLayout, page(listed));
    EnvironmentalInspectionLayout *view = open(true);
    // The list is loaded asynchronously; until it arrives there is no current plan and the header
    // checks below would say nothing.
    QTRY_VERIFY_WITH_TIMEOUT(view->currentPlan().has_value(), 10000);
    auto *title = view->findChild<QLabel *>(QStringLiteral("layout-title"));
    auto *selector = view->findChild<kit::AppPopupMenuButton *>(QStringLiteral("layout-document-selector"));
    // Title and selector both exist in either case and swap visibility: one plan gives title shown
    // and selector hidden, two plans the reverse.
    QCOMPARE(title->isVisible(), plans == 1);
    QCOMPARE(selector->isVisible(), plans == 2);
    if (plans == 1) QCOMPARE(title->text(), QStringLiteral("一号厂区"));
    // Without source or background only the drawings are offered.
    QVERIFY(!view->findChild<QWidget *>(QStringLiteral("layout-mode-original"))->isVisible());
    QVERIFY(view->drawing() && view->drawing()->isVisible());
    // Polled rather than checked once, because geometry settles over several turns of the event
    // loop.
    QTRY_VERIFY2_WITH_TIMEOUT(layoutFaults(m_window.get()).isEmpty(), qPrintable(describeLayoutFaults(layoutFaults(m_window.get()))), 10000);
  }

  // The first page lists s1 twice and the second repeats s1 beside s3, so duplicates are tested
  // within a page and across pages: one document after the first page, two after the second.
  void aSecondPageAddsOnlyPlansNotYetListed() {
    service().on("GET", kLayout, [](const ServerRequest &request) {
      // No beforeTaskId means the first page, which announces more; any cursor gets the last page.
      if (request.queryValue(QStringLiteral("beforeTaskId")).isEmpty()) return page({plan("s1", "一号"), plan("s1", "重复")}, true);
      return page({plan("s1", "一号"), plan("s3", "三号")});
    });
    EnvironmentalInspectionLayout *view = open(true);
    QTRY_VERIFY_WITH_TIMEOUT(view->currentPlan().has_value(), 10000);
    // The repeated s1 of the same page, named "重复", was dropped.
    QCOMPARE(view->documents().size(), 1);
    auto *more = view->findChild<QPushButton *>(QStringLiteral("layout-load-more"));
    QVERIFY(more->isVisible());
    more->click();
    // Waits for loading to end as well as for the count, so the button's state below is the final
    // one.
    QTRY_VERIFY_WITH_TIMEOUT(view->documents().size() == 2 && !view->loading(), 10000);
    QCOMPARE(view->documents().at(1).scene.sceneId, QStringLiteral("s3"));
    // The cursor is the nextTaskId of the first page, sent back unchanged.
    QCOMPARE(service().requests().last().queryValue(QStringLiteral("beforeTaskId")), QStringLiteral("9"));
    QVERIFY(!more->isVisible());
  }

  void theReadOnlyFormOffersOnlyARefresh() {
    service().on("GET", kLayout, page({}));
    // There is no plan to wait for with an empty list, so this test waits for the empty label
    // instead of currentPlan().
    EnvironmentalInspectionLayout *view = open(false);
    auto *empty = view->findChild<QLabel *>(QStringLiteral("layout-empty"));
    QTRY_VERIFY_WITH_TIMEOUT(empty->isVisible(), 10000);
    QCOMPARE(empty->text(), QStringLiteral("暂无企业平面图"));
    auto *actions = view->findChild<kit::AppPopupMenuButton *>(QStringLiteral("layout-actions"));
    // Started without being awaited, so the test can go on and inspect the menu while it is open.
    async::runDetached(actions->showMenu());
    QTRY_VERIFY_WITH_TIMEOUT(actions->isOpen(), 10000);
    // Finding the refresh entry first shows that the menu's entries are there; only then does the
    // absence of the other two mean anything.
    QVERIFY(topLevel<QWidget>(QStringLiteral("layout-action-refresh")));
    QVERIFY(!topLevel<QWidget>(QStringLiteral("layout-action-recognize")));
    QVERIFY(!topLevel<QWidget>(QStringLiteral("layout-action-edit")));
  }

  void aDrawingOfAnotherFormatIsRefused() {
    service().on("GET", kLayout, page({plan("s1", "一号")}));
    // The extension is in capitals and not among the accepted formats. open() passes a picker that
    // reads m_picked when it is called, so no file dialog appears.
    m_picked = {material("扫描件.TIF")};
    EnvironmentalInspectionLayout *view = open(true);
    QTRY_VERIFY_WITH_TIMEOUT(view->currentPlan().has_value(), 10000);
    async::runDetached(view->recognize());
    QTRY_COMPARE_WITH_TIMEOUT(view->error(), QStringLiteral("请选择平面图图片（PNG、JPG、WebP）或PDF。"), 10000);
    // The refusal comes before anything is sent: no recognize request and no request id that would
    // later need a status query.
    QCOMPARE(countAction(service().requests(), QStringLiteral("recognize")), 0);
    QVERIFY(view->pendingRequestId().isEmpty());
  }

  // A 401 is a definite answer, unlike a lost reply. The view drops the request id and asks for no
  // status, so nothing is left to recover.
  void aRefusedRecognitionForgetsItsRequest() {
    service().on("GET", kLayout, page({plan("s1", "一号")}));
    service().on("POST", kLayout, FakeReply::json(401, {{"status", "error"}}));
    EnvironmentalInspectionLayout *view = open(true);
    QTRY_VERIFY_WITH_TIMEOUT(view->currentPlan().has_value(), 10000);
    async::runDetached(view->recognize());
    QTRY_COMPARE_WITH_TIMEOUT(view->error(), QStringLiteral("登录已失效，请重新登录"), 10000);
    QVERIFY(view->pendingRequestId().isEmpty());
    QVERIFY(!view->recognizing());
    QCOMPARE(countAction(service().requests(), QStringLiteral("status")), 0);
  }

  // The reply is lost; the status query finds the request running and the poll follows it to its
  // plan, which goes first.
  void aLostReplyIsFollowedByStatusQueries() {
    // Shared through a pointer, because a by-value capture is const inside the lambda and each
    // copy of the handler would count on its own.
    auto asked = std::make_shared<int>(0);
    service().on("GET", kLayout, [asked](const ServerRequest &request) {
      // The first status query raises the counter to 1 and gets "running"; the second raises it to
      // 2 and gets "completed" with plan s9.
      if (request.queryValue(QStringLiteral("action")) == u"status")
        return FakeReply::ok(++*asked < 2 ? status("running") : status("completed", plan("s9", "新识别")));
      return page({plan("s1", "一号")});
    });
    // The connection closes without an answer, so the client cannot tell whether the recognition
    // was started. Sending it again could start it twice, which is why the id is kept and queried.
    service().on("POST", kLayout, FakeReply::closeWithoutAnswer());
    EnvironmentalInspectionLayout *view = open(true);
    QTRY_VERIFY_WITH_TIMEOUT(view->currentPlan().has_value(), 10000);
    async::runDetached(view->recognize());
    // Reached without moving the clock, so the first status query follows the lost reply directly.
    // Only the next one waits for the poll delay.
    QTRY_VERIFY_WITH_TIMEOUT(view->polling(), 10000);
    QVERIFY(!view->pendingRequestId().isEmpty());
    // One delay is enough: the second query already gets the finished plan.
    m_clock->advance(EnvironmentalInspectionLayout::kPollDelay);
    QTRY_VERIFY_WITH_TIMEOUT(view->pendingRequestId().isEmpty(), 10000);
    QCOMPARE(view->currentPlan()->scene.sceneId, QStringLiteral("s9"));
    QCOMPARE(view->documents().first().scene.sceneId, QStringLiteral("s9"));
    QVERIFY(!view->recognizing());
  }

  // Running answers are followed every 5 s for a quarter hour, then the card stops as a failed
  // query does: the request kept, "查询识别状态" offered.
  void thePollEndsAfterAQuarterHour() {
    service().on("GET", kLayout, [](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"status") return FakeReply::ok(status("running"));
      return page({plan("s1", "一号")});
    });
    // Here the recognition is answered normally with "queued", which leads to polling without a
    // lost reply.
    service().on("POST", kLayout, FakeReply::ok(status("queued")));
    EnvironmentalInspectionLayout *view = open(true);
    QTRY_VERIFY_WITH_TIMEOUT(view->currentPlan().has_value(), 10000);
    async::runDetached(view->recognize());
    QTRY_VERIFY_WITH_TIMEOUT(view->polling(), 10000);
    // Limit divided by delay: 900 s / 5 s gives 180 rounds. The loop also ends early if the view
    // stops polling by itself.
    const int rounds = int(EnvironmentalInspectionLayout::kPollLimit / EnvironmentalInspectionLayout::kPollDelay);
    for (int i = 0; i < rounds && view->polling(); ++i) {
      const int before = countAction(service().requests(), QStringLiteral("status"));
      m_clock->advance(EnvironmentalInspectionLayout::kPollDelay);
      // A round is over only when its one query has arrived and the view is either waiting again
      // or has given up. Advancing the clock earlier could fall between two waits and move time
      // without triggering a query.
      QTRY_VERIFY_WITH_TIMEOUT(countAction(service().requests(), QStringLiteral("status")) == before + 1 &&
                                   (view->polling() || !view->recognizing()),
                               10000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!view->recognizing(), 10000);
    QVERIFY(!view->polling());
    QCOMPARE(view->error(), QStringLiteral("暂时无法确认识别结果，请查询状态，避免重复识别。"));
    // The id survives the end of the poll, because the recover button needs it to ask about the
    // same recognition.
    QVERIFY(!view->pendingRequestId().isEmpty());
    QVERIFY(view->findChild<QPushButton *>(QStringLiteral("layout-recover"))->isVisible());
    const int asked = countAction(service().requests(), QStringLiteral("status"));
    // A minute would cover twelve more poll delays. The short real wait lets a stray request reach
    // the service before the count is compared.
    m_clock->advance(1min);
    QTest::qWait(50);
    QCOMPARE(countAction(service().requests(), QStringLiteral("status")), asked);
  }

  // A layout without an areas list starts one for the new object; its label names the new id.
  void aNewObjectOnALayoutWithoutAreas() {
    service().on("GET", kLayout, page({plan("s1", "一号", 4, false)}));
    // Answers like a service that accepted the save: the layout is echoed from the request and the
    // revision goes from 4 to 5. The labels come from plan() and not from the request, so the
    // label checks below read the request body.
    service().on("POST", kLayout, [](const ServerRequest &request) {
      Json saved = plan("s1", "一号", 5);
      saved["scene"]["layout"] = requestJson(request)["layout"];
      return FakeReply::ok(saved);
    });
    EnvironmentalInspectionLayout *view = open(true);
    QTRY_VERIFY_WITH_TIMEOUT(view->currentPlan().has_value(), 10000);
    async::runDetached(view->edit());
    SitePlanAreaEditor *editor = nullptr;
    // The editor is assigned inside the polled condition, so the pointer is set when the wait
    // succeeds.
    QTRY_VERIFY_WITH_TIMEOUT((editor = topLevel<SitePlanAreaEditor>()) != nullptr, 10000);
    // The kind of the first label without an area comes preset.
    QVERIFY(editor->findChild<kit::FormField *>(QStringLiteral("site-plan-area-diameter-container"))->isVisible());
    editor->findChild<kit::FormField *>(QStringLiteral("site-plan-area-name-container"))->setText(QStringLiteral("雨水排口"));
    editor->findChild<QPushButton *>(QStringLiteral("site-plan-area-save"))->click();
    // Revision 5 exists only in the save reply, so this proves the reply was taken over and not
    // just that the request went out.
    QTRY_VERIFY_WITH_TIMEOUT(view->currentPlan()->revision == 5 && !view->saving(), 10000);
    const Json body = requestJson(service().requests().last());
    // The revision sent is the one the plan was loaded with, which lets the service notice a
    // change made in between.
    QCOMPARE(body["revision"].get<int>(), 4);
    QCOMPARE(body["layout"]["areas"].size(), size_t(1));
    // The id is generated on the client, so the test reads it from the body and checks only its
    // prefix and that the label uses the same one.
    const std::string id = body["layout"]["areas"][0]["id"].get<std::string>();
    QVERIFY(QString::fromStdString(id).startsWith(u"area-"));
    // The kind belongs to the label; the area itself must not carry it.
    QVERIFY(!body["layout"]["areas"][0].contains("kind"));
    QCOMPARE(body["labels"].size(), size_t(2));
    // The loaded label keeps index 0 and the new one is appended. Comparing the dumps catches an
    // additional key as well as a wrong value.
    QCOMPARE(body["labels"][1].dump(), Json({{"areaId", id}, {"kind", "outlet"}, {"text", "雨水排口"}}).dump());
    QVERIFY(view->error().isEmpty());
  }

  // The service refuses the save with 409. The view shows its own text instead of the service's
  // "冲突" and keeps revision 4 on screen.
  void aStaleRevisionKeepsThePlanShown() {
    service().on("GET", kLayout, page({plan("s1", "一号", 4)}));
    service().on("POST", kLayout, FakeReply::json(409, {{"status", "error"}, {"message", "冲突"}}));
    EnvironmentalInspectionLayout *view = open(true);
    QTRY_VERIFY_WITH_TIMEOUT(view->currentPlan().has_value(), 10000);
    async::runDetached(view->edit());
    SitePlanAreaEditor *editor = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((editor = topLevel<SitePlanAreaEditor>()) != nullptr, 10000);
    editor->findChild<kit::FormField *>(QStringLiteral("site-plan-area-name-container"))->setText(QStringLiteral("仓库"));
    editor->findChild<QPushButton *>(QStringLiteral("site-plan-area-save"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(view->error(), QStringLiteral("此图已被修改。本次未覆盖，请刷新后重新编辑。"), 10000);
    QVERIFY(!view->saving());
    QCOMPARE(view->currentPlan()->revision, 4);
  }

  // A drawing block whose save failed stays on this computer: the dialog opened again offers it,
  // 恢复 brings the texts back, and once the service took the block no copy is left.
  void aFailedDrawingSaveKeepsTheTypedBlock() {
    // The store is a process-wide singleton, so the test sets its own scope here and clears it
    // again at the end.
    store::UnsentInputStore &copies = store::UnsentInputStore::instance();
    copies.setScope(QStringLiteral("13800000001"), kContext);
    const QString scope = copies.scope();
    const QString key = QStringLiteral("drawing:s1");
    // A copy left over from an earlier run would bring up the offer on the first opening, which is
    // expected not to show one.
    copies.remove(scope, key);
    service().on("GET", kLayout, page({plan("s1", "一号", 4)}));
    service().on("POST", kLayout, FakeReply::json(400, {{"status", "error"}, {"message", "保存失败"}}));
    EnvironmentalInspectionLayout *view = open(true);
    QTRY_VERIFY_WITH_TIMEOUT(view->currentPlan().has_value(), 10000);
    async::runDetached(view->editDrawing());
    QDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = topLevel<QDialog>(QStringLiteral("drawing-meta-dialog"))) != nullptr, 10000);
    QVERIFY(!topLevel<QDialog>(QStringLiteral("unsent-input-offer")));
    dialog->findChild<QLineEdit *>(QStringLiteral("drawing-meta-title"))->setText(QStringLiteral("一号厂区总平面图"));
    dialog->findChild<QLineEdit *>(QStringLiteral("drawing-meta-number"))->setText(QStringLiteral("A-07"));
    dialog->findChild<QPushButton *>(QStringLiteral("drawing-meta-save"))->click();
    // The 400 closes the dialog all the same, so the typed texts survive only in the stored copy
    // checked below. The error is the view's own text, not the service's message.
    QTRY_COMPARE_WITH_TIMEOUT(view->error(), QStringLiteral("图纸信息未保存，请重试。"), 10000);
    QVERIFY(!view->saving());
    QTRY_VERIFY(!topLevel<QDialog>(QStringLiteral("drawing-meta-dialog")));
    QVERIFY(copies.find(scope, key));

    // Registering the route again replaces the refusal, so the second save succeeds with revision
    // 5.
    service().on("POST", kLayout, [](const ServerRequest &request) {
      Json saved = plan("s1", "一号", 5);
      saved["scene"]["layout"] = requestJson(request)["layout"];
      return FakeReply::ok(saved);
    });
    async::runDetached(view->editDrawing());
    QDialog *offer = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((offer = topLevel<QDialog>(QStringLiteral("unsent-input-offer"))) != nullptr, 10000);
    // The offer and the drawing dialog are open together; the fields stay empty until the offer is
    // answered.
    QTRY_VERIFY((dialog = topLevel<QDialog>(QStringLiteral("drawing-meta-dialog"))) != nullptr);
    auto *title = dialog->findChild<QLineEdit *>(QStringLiteral("drawing-meta-title"));
    QVERIFY(title->text().isEmpty());  // nothing applied before the user answers
    offer->findChild<QPushButton *>(QStringLiteral("unsent-input-offer-restore"))->click();
    QTRY_COMPARE(title->text(), QStringLiteral("一号厂区总平面图"));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("drawing-meta-number"))->text(), QStringLiteral("A-07"));
    dialog->findChild<QPushButton *>(QStringLiteral("drawing-meta-save"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(view->currentPlan()->revision == 5 && !view->saving(), 10000);
    const Json body = requestJson(service().requests().last());
    QCOMPARE(body["layout"]["drawing"]["title"], "一号厂区总平面图");
    QCOMPARE(body["layout"]["drawing"]["number"], "A-07");
    QVERIFY(view->error().isEmpty());
    QTRY_VERIFY(!topLevel<QDialog>(QStringLiteral("drawing-meta-dialog")));
    // Gives pending events a turn before the store is checked, so work still queued from closing
    // the dialog is done.
    QCoreApplication::processEvents();
    QVERIFY(!copies.find(scope, key));
    copies.setScope(QString(), QString());
  }

  // Two plans with pictures of different colours. The decode of s1 is held while s2 is opened and
  // shown, then released; its late result must not replace the blue picture of s2.
  void aBackgroundDecodedAfterAnotherPlanOpenedIsDropped() {
    Json first = plan("s1", "一号厂区");
    Json second = plan("s2", "二号厂区");
    first["hasBackground"] = true;
    second["hasBackground"] = true;
    const QByteArray red = png(Qt::red);
    service().on("GET", kLayout, [first, second, red](const ServerRequest &request) -> ServerReply {
      if (request.queryValue(QStringLiteral("action")) != u"background") return page({first, second});
      const bool one = request.queryValue(QStringLiteral("sceneId")) == u"s1";
      return FakeReply::bytes(200, one ? red : png(Qt::blue), "image/png");
    });
    // s1's picture is held on its pool thread until the test lets it go; s2's decodes at once.
    auto hold = std::make_shared<QSemaphore>();
    auto held = std::make_shared<std::atomic<int>>(0);  // 1: s1's decode waits, 2: it returned
    // A failed check returns from the test early; without this guard the pool thread would then
    // wait forever. On the normal path it adds a second, unused permit.
    const auto releaseHold = qScopeGuard([hold] { hold->release(); });
    // Has to be set before open(), which copies it into the view's inputs. The picture is
    // recognised by its encoded bytes, since the hook is not told the scene.
    m_decodeBackground = [hold, held, red](const QByteArray &bytes) {
      if (bytes == red) {
        *held = 1;
        hold->acquire();
      }
      // Both limits are 1,048,576; the 64 x 48 picture has 3,072 pixels and is far below.
      QImage image = files::readBoundedImage(bytes, {.maxBytes = 1 << 20, .maxPixels = 1 << 20});
      if (bytes == red) *held = 2;
      return image;
    };

    EnvironmentalInspectionLayout *view = open(true);
    // Only when the flag is 1 is the decode of s1 really under way. Choosing s2 sooner would not
    // test a result that arrives late.
    QTRY_VERIFY_WITH_TIMEOUT(*held == 1, 10000);
    QCOMPARE(view->currentPlan()->scene.sceneId, QStringLiteral("s1"));
    QVERIFY(view->decodingBackground());
    view->setMode(QStringLiteral("原图"));

    // s2 opened while s1's picture decodes: s2's own picture is shown.
    view->choosePlan(QStringLiteral("s2"));
    QTRY_VERIFY_WITH_TIMEOUT(view->hasBackground() && !view->decodingBackground(), 10000);
    auto *image = view->findChild<QLabel *>(QStringLiteral("layout-background"));
    // Reads the centre pixel, whatever size the label shows the picture at. Without a picture it
    // returns an invalid colour, which does not equal blue.
    const auto shownColour = [image] {
      const QImage shown = image->pixmap().toImage();
      return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    QTRY_VERIFY_WITH_TIMEOUT(image->isVisible(), 10000);
    QCOMPARE(shownColour(), QColor(Qt::blue));

    // s1's picture comes back afterwards: dropped.
    hold->release();
    QTRY_VERIFY_WITH_TIMEOUT(*held == 2, 10000);
    // The flag becomes 2 just before the hook returns, so the pool task may not have ended yet.
    // Waiting for the pool and then delivering the posted events makes sure the late result had
    // its chance to reach the view; without this the checks could pass too early.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(view->currentPlan()->scene.sceneId, QStringLiteral("s2"));
    QVERIFY(view->hasBackground() && !view->decodingBackground());
    QCOMPARE(shownColour(), QColor(Qt::blue));
  }

  void aLateListAfterAnIdentityChangeChangesNothing() {
    ServerReply slow = page({plan("s1", "一号")});
    // Long enough to change the identity while the list is under way, and well below the 2 s time
    // limit that open() sets.
    slow.delay = 300ms;
    service().on("GET", kLayout, slow);
    EnvironmentalInspectionLayout *view = open(true);
    QTRY_VERIFY_WITH_TIMEOUT(countAction(service().requests(), QStringLiteral("list")) == 1, 10000);
    // The flag is switched before the view is told, so isCurrent() already answers false when
    // identityChanged() runs.
    m_current = false;
    view->identityChanged();
    QVERIFY(view->findChild<QLabel *>(QStringLiteral("layout-identity-switched"))->isVisible());
    // Real time, longer than the 300 ms delay, so the late list has arrived before the view is
    // checked for being empty.
    QTest::qWait(500);
    QVERIFY(view->documents().isEmpty());
    QVERIFY(!view->currentPlan());
  }

 private:
  // Creates the view, makes it the navigator's root page and shows the window. Routes and
  // m_decodeBackground must be set before the call; m_current and m_picked are read through this
  // and may change later.
  EnvironmentalInspectionLayout *open(bool canEdit) {
    EnvironmentalInspectionLayoutInputs inputs;
    inputs.token = kTestToken;
    inputs.contextId = kContext;
    inputs.isCurrent = [this] { return m_current; };
    inputs.canEdit = canEdit;
    inputs.clock = m_clock.get();
    inputs.pickDrawing = [this]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> { co_return m_picked; };
    inputs.timeLimits = std::pair{2000ms, 2000ms};
    inputs.decodeBackground = m_decodeBackground;
    auto *view = new EnvironmentalInspectionLayout(std::move(inputs));
    m_navigator->push(view, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    m_window->show();
    // QVERIFY returns without a value, which this function may not do, hence the lambda. A failure
    // is recorded, but open() still goes on and returns the view.
    [&] { QVERIFY(QTest::qWaitForWindowExposed(m_window.get())); }();
    return view;
  }

  // Declared before m_window, so it is destroyed after it should cleanup() not have run.
  std::unique_ptr<async::FakeClock> m_clock;
  std::unique_ptr<QWidget> m_window;
  // Owned by m_window and valid only between init() and cleanup().
  kit::Navigator *m_navigator = nullptr;
  bool m_current = true;
  QList<archive::ArchiveMaterial> m_picked;
  // Empty except in the background test.
  std::function<QImage(const QByteArray &)> m_decodeBackground;
};

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included after it.
VELTRO_TEST_MAIN(SitePlanViewTest)
#include "site_plan_view_test.moc"

// The inspection workbench against the fake service, polls on a fake clock: the saved selection
// (restore of "permits" and of a non-object, the percent-encoded scope, nothing written after an
// access refusal, the new scope's choice after a context change), the 5 s poll and its end, the
// foreground, a reload asked for during a load, 500 versus 403, hidden nodes, the site plan kept
// in the page, the identity change, the originals rule, and the page wide and narrow.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "foundation/store/preferences.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "screens/account/workspace_entries.h"
#include "screens/inspection/inspection_entries.h"
#include "services/archive/environmental_archive_repository.h"
#include "test_main.h"
#include "widgets/inspection/environmental_inspection_workbench.h"
#include "widgets/kit/app_dropdown.h"
#include "widgets/kit/message_band.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>

using namespace std::chrono_literals;
using namespace veltro;
using namespace veltro::inspection;
using namespace veltro::test;
using namespace veltro::test::auth;

namespace {

const QString kContext = QStringLiteral("org_member:3");
// The scope under which the selection is saved. It contains the context id, so another context has
// a saved choice of its own.
const QString kScope = QStringLiteral("7:org_member:3");

// By default nothing is busy, so a test that does not ask for it gets no poll. Only two nodes are
// sent, although the navigation lists seven. The facts of "procedures" cover two different
// statuses and one entry with a title but no status.
Json overviewJson(const QString &layoutState = QStringLiteral("completed"), const QString &reportState = QStringLiteral("completed")) {
  Json nodes = Json::array();
  nodes.push_back({{"key", "procedures"},
                   {"state", "completed"},
                   {"materials", Json::array({Json{{"fileId", 1}, {"name", "排污许可证.pdf"}}})},
                   {"businessFacts", Json::array({Json{{"data", {{"status", "draft"}}}}, Json{{"data", {{"status", "done"}}}},
                                                  Json{{"title", "无状态"}}})}});
  nodes.push_back({{"key", "layout"}, {"state", layoutState.toStdString()}, {"stage", "checking_materials"}});
  return {{"contractVersion", "inspection.workbench.v1"},
          {"nodes", nodes},
          {"report", {{"key", "report"}, {"state", reportState.toStdString()}}}};
}

}  // namespace

// A test uses either open(), which builds the page with a state of its own, or makeState(), which
// runs the state without widgets; state() returns whichever is in use. The service handler reads
// m_overview, m_status and m_delay at request time. Polls run on the harness clock and move only
// with advance(), while network answers arrive in real time and are awaited with QTRY macros.
class InspectionWorkbenchTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> m_harness;
  std::unique_ptr<QWidget> m_host;
  // Owned by m_host as its child, so it must be set to null whenever the host is reset; state()
  // would otherwise follow a dangling pointer.
  EnvironmentalInspectionWorkbench *m_page = nullptr;
  std::unique_ptr<InspectionWorkbenchState> m_state;
  // Read through the isCurrent callback. Changing it notifies nobody, so a test also emits the
  // auth object's changed() signal.
  bool m_current = true;
  Json m_overview;
  int m_status = 200;
  std::chrono::milliseconds m_delay{0};

  FakeService &svc() { return m_harness->svc; }
  // Counts requests sent, whatever the answer was, so refused loads are included.
  int overviewRequests() {
    int count = 0;
    for (const auto &request : svc().requests()) {
      if (request.path.endsWith(QStringLiteral("environmental_inspection_workbench.php"))) ++count;
    }
    return count;
  }
  // The callback captures this test object and the account is a plain pointer into the harness, so
  // the page or state built from these inputs must go before the harness does.
  InspectionWorkbenchInputs inputs(bool selfCheck = false) {
    InspectionWorkbenchInputs in;
    in.repository = std::make_shared<archive::ApiEnvironmentalArchiveRepository>(*m_harness->auth);
    in.contextId = kContext;
    in.account = m_harness->auth.get();
    in.isCurrent = [this] { return m_current; };
    in.selectionScope = kScope;
    in.selfCheck = selfCheck;
    in.canManage = true;
    return in;
  }
  // The page wins when there is one; m_state is dereferenced only after makeState().
  InspectionWorkbenchState &state() { return m_page ? m_page->state() : *m_state; }
  // A state without a page is started by hand: the saved selection is restored and then the
  // overview is loaded. The task is detached, so callers wait for its result with QTRY macros.
  void makeState(InspectionWorkbenchInputs in) {
    m_state = std::make_unique<InspectionWorkbenchState>(std::move(in), m_harness->clock);
    async::runDetached(m_state->_restoreAndLoad());
  }
  // The page belongs to the host and starts its own restore and load. Anything it should restore
  // must therefore be saved before this call.
  void open(InspectionWorkbenchInputs in, QSize size = QSize(1280, 720), QWidget *sitePlan = nullptr,
            EnvironmentalInspectionWorkbench::Callbacks callbacks = {}) {
    m_host = account_views::makeHost(size);
    m_page = new EnvironmentalInspectionWorkbench(std::move(in), m_harness->clock, std::move(callbacks), sitePlan,
                                                  m_host.get());
    m_page->resize(size);
    m_host->show();
    m_page->show();
  }
  // Returns null when the page has no such child, which matters for widgets that exist only in
  // some states.
  template <class T = QWidget>
  T *find(const QString &name) {
    return m_page->findChild<T *>(name);
  }
  // Visibility is asked relative to the page, so the answer does not depend on the window being on
  // screen. A widget that does not exist counts as not shown, which lets the tests check for
  // absence and for hiding in the same way.
  bool shown(const QString &name) {
    QWidget *widget = find(name);
    return widget && widget->isVisibleTo(m_page);
  }
  // Writes raw text rather than JSON, so that a broken value can be stored too.
  static void save(const QString &text) {
    store::Preferences::instance().setText(inspectionSelectionKey(kScope), text);
  }

 private Q_SLOTS:
  void init() {
    // Snapshots are kept outside the harness, so those left by an earlier test are removed before
    // this one starts.
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_harness = std::make_unique<Harness>();
    QVERIFY(m_harness->start());
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"),
                      contextJson(kContext, QStringLiteral("3"), QStringLiteral("绿源")));
    m_current = true;
    m_overview = overviewJson();
    m_status = 200;
    m_delay = 0ms;
    // An error is returned before the delay is applied, so m_delay slows only successful answers.
    // The overview is copied into the reply when the request is handled; later changes reach the
    // next request.
    svc().on("GET", apiPath("environmental_inspection_workbench.php"), [this](const ServerRequest &) {
      if (m_status != 200) return FakeReply::error(m_status, QStringLiteral("拒绝"), m_status);
      return FakeReply::ok(m_overview).withDelay(m_delay);
    });
  }
  // The page goes with its host, and the harness goes last because page and state both use its
  // clock and auth.
  void cleanup() {
    m_host.reset();
    m_page = nullptr;
    m_state.reset();
    m_harness.reset();
  }

  // The scope is encoded as one piece, so its own separators cannot be mixed up with the colon
  // after the prefix: ":" becomes %3A, "/" becomes %2F and a space becomes %20.
  void theSelectionKeyEncodesTheScope() {
    QCOMPARE(inspectionSelectionKey(QStringLiteral("7:org/member 3")),
             QStringLiteral("inspection-selection404:7%3Aorg%2Fmember%203"));
  }

  void restoringTheSavedSelection_data() {
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("failed");
    // The waste list holds an object and a bare 3. The number is skipped without spoiling the
    // rest, so one material is restored and no failure is reported.
    QTest::newRow("waste with materials")
        << QStringLiteral(R"({"selected":"waste","selections":{"waste":[{"fileId":4,"name":"危废台账"},3]}})")
        << QStringLiteral("waste") << 1 << false;
    // A well-formed object naming an unknown node is not a failure: the selection falls back to
    // "procedures" and no notice appears. The next two rows differ in that nothing usable can be
    // read from them, so the notice is shown.
    QTest::newRow("permits is not a node key") << QStringLiteral(R"({"selected":"permits"})")
                                               << QStringLiteral("procedures") << 0 << false;
    QTest::newRow("a list is not an object") << QStringLiteral("[1,2]") << QStringLiteral("procedures") << 0 << true;
    QTest::newRow("not JSON") << QStringLiteral("{oops") << QStringLiteral("procedures") << 0 << true;
  }
  void restoringTheSavedSelection() {
    QFETCH(QString, saved);
    QFETCH(QString, selected);
    QFETCH(int, chosen);
    QFETCH(bool, failed);
    save(saved);
    open(inputs(true));
    QTRY_VERIFY(state().overview());
    QCOMPARE(state().selectedKey(), selected);
    QCOMPARE(state().chosenMaterials().value(QStringLiteral("waste")).size(), chosen);
    QCOMPARE(state().selectionSaveFailed(), failed);
    QCOMPARE(shown("inspection-save-notice"), failed);
    QCOMPARE(overviewRequests(), 1);  // loads either way
  }

  // Saving is immediate: the stored JSON is read back right after the two calls, with no wait
  // between them.
  void aSelectionIsSavedAndRestored() {
    open(inputs());
    QTRY_VERIFY(state().overview());
    archive::ArchiveMaterial m;
    m.fileId = 9;
    m.displayName = QStringLiteral("监测报告");
    state().setChosenMaterials(QStringLiteral("monitoring"), {m});
    state().selectNode(QStringLiteral("monitoring"));
    const std::optional<Json> stored = store::Preferences::instance().json(inspectionSelectionKey(kScope));
    QVERIFY(stored && stored->is_object());
    QCOMPARE((*stored)["selected"], Json("monitoring"));
    QCOMPARE((*stored)["period"], Json(""));
    QCOMPARE((*stored)["selections"]["monitoring"][0]["fileId"], Json(9));
    // An original name that was not set is stored as null, not as an empty string.
    QVERIFY((*stored)["selections"]["monitoring"][0]["originalName"].is_null());
    // Destroying the page discards the selection in memory, so what the second page shows can only
    // come from the preferences.
    m_host.reset();
    m_page = nullptr;
    open(inputs());
    QTRY_VERIFY(state().overview());
    QCOMPARE(state().selectedKey(), QStringLiteral("monitoring"));
    QCOMPARE(state().chosenMaterials().value(QStringLiteral("monitoring")).first().displayName,
             QStringLiteral("监测报告"));
  }

  void aBusyNodeIsPolledEveryFiveSecondsUntilDone() {
    // "queued" and, further down, "running" both count as busy. Either one keeps the poll going.
    m_overview = overviewJson(QStringLiteral("queued"));
    makeState(inputs());
    QTRY_VERIFY(state().overview() && !state().loading());
    QVERIFY(state().polling());
    QCOMPARE(overviewRequests(), 1);
    // One millisecond short of the interval nothing may be sent; the 1 ms step below completes
    // 4999 + 1 = 5000 ms and triggers the second request.
    m_harness->clock.advance(4999ms);
    QCOMPARE(overviewRequests(), 1);
    m_overview = overviewJson(QStringLiteral("running"));
    m_harness->clock.advance(1ms);
    QTRY_COMPARE(overviewRequests(), 2);
    QTRY_VERIFY(!state().loading());
    QVERIFY(state().polling());
    m_overview = overviewJson(QStringLiteral("completed"));
    // The next interval starts from the finished load, so another full 5000 ms is needed for
    // request three.
    m_harness->clock.advance(5000ms);
    QTRY_COMPARE(overviewRequests(), 3);
    QTRY_VERIFY(!state().loading());
    QVERIFY(!state().polling());
    // Twelve intervals pass without a request. The short real wait gives a stray request time to
    // reach the service before the count is checked.
    m_harness->clock.advance(60000ms);
    QTest::qWait(20);
    QCOMPARE(overviewRequests(), 3);
  }

  void leavingTheForegroundStopsThePoll() {
    m_overview = overviewJson(QStringLiteral("running"));
    makeState(inputs());
    QTRY_VERIFY(state().overview() && !state().loading());
    // The node is still running, so only the background can have ended the poll. Thirty seconds
    // would otherwise have been enough for six intervals.
    state().setForeground(false);
    QVERIFY(!state().polling());
    m_harness->clock.advance(30000ms);
    QTest::qWait(20);
    QCOMPARE(overviewRequests(), 1);
    state().load();  // refused while in the background
    QCOMPARE(overviewRequests(), 1);
    // Coming back loads at once: the clock is not advanced here, so the second request cannot be a
    // poll.
    state().setForeground(true);
    QTRY_COMPARE(overviewRequests(), 2);
  }

  void aReloadAskedForDuringALoadRunsAfterIt() {
    makeState(inputs());
    QTRY_VERIFY(state().overview() && !state().loading());
    m_delay = 200ms;
    state().load();
    QVERIFY(state().loading());
    m_overview = overviewJson(QStringLiteral("completed"), QStringLiteral("failed"));
    // A load asked for while one is running only sets the queued flag. The requests add up to
    // three: the first load, the running one and the queued one, whose "failed" report is what
    // must remain in the state.
    state().load();  // e.g. after a review request
    QVERIFY(state().reloadQueued());
    m_delay = 0ms;
    QTRY_COMPARE(overviewRequests(), 3);
    QTRY_VERIFY(!state().loading());
    QCOMPARE(state().overview()->report.state, QStringLiteral("failed"));
  }

  // A server error says nothing about access, so the data on screen stays. With 401 and 403 both
  // the overview and the chosen materials are dropped; only 403 also counts as access denied.
  void aFailureKeepsOrDropsByItsCode_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("500") << 500 << false;
    QTest::newRow("403") << 403 << true;
    QTest::newRow("401") << 401 << true;
  }
  void aFailureKeepsOrDropsByItsCode() {
    QFETCH(int, status);
    QFETCH(bool, dropped);
    // Saved before the page opens, so the choice is in memory when the failure arrives and its
    // removal can be observed.
    save(QStringLiteral(R"({"selected":"procedures","selections":{"waste":[{"fileId":4,"name":"危废台账"}]}})"));
    open(inputs());
    QTRY_VERIFY(state().overview() && !state().loading());
    QCOMPARE(state().chosenMaterials().size(), 1);
    m_status = status;
    find<QPushButton>(QStringLiteral("inspection-refresh"))->click();
    QTRY_VERIFY(state().loadFailed());
    QCOMPARE(!state().overview().has_value(), dropped);
    QCOMPARE(state().chosenMaterials().isEmpty(), dropped);
    QCOMPARE(state().accessDenied(), status == 403);
    // The permission panel and the load notice exclude each other: 403 shows the panel, while 401
    // and 500 show the notice with its retry button.
    QCOMPARE(shown("inspection-permission"), status == 403);
    QCOMPARE(shown("inspection-load-notice"), status != 403);
    if (status != 403) {
      QCOMPARE(find<kit::MessageBand>(QStringLiteral("inspection-load-notice"))->findChild<QLabel *>()->text(),
               InspectionWorkbenchState::kLoadFailedText);
    }
    // The emptied choice never replaces the saved one.
    state().selectNode(QStringLiteral("waste"));
    const std::optional<Json> stored = store::Preferences::instance().json(inspectionSelectionKey(kScope));
    QCOMPARE((*stored)["selections"].contains("waste"), true);
    // Access comes back: the saved choice is read again.
    m_status = 200;
    // The retry button belongs to the load notice, which 403 does not show, so that case recovers
    // through the refresh button.
    find<QPushButton>(QStringLiteral(status == 403 ? "inspection-refresh" : "inspection-load-retry"))->click();
    QTRY_VERIFY(state().overview() && !state().loading() && !state().loadFailed());
    // After a 500 the material was never gone; after a 401 or 403 this one entry has to come from
    // the preferences again.
    QCOMPARE(state().chosenMaterials().value(QStringLiteral("waste")).size(), 1);
  }

  void hiddenDomainsAskForAManager() {
    InspectionWorkbenchInputs in = inputs();
    // "procedures", the node selected at the start, is left out on purpose, so the page opens on a
    // node this user may not see.
    in.visibleDomains = QSet<QString>{QStringLiteral("layout"), QStringLiteral("waste")};
    bool switched = false;
    open(std::move(in), QSize(1280, 720), nullptr, {[&switched] { switched = true; }, {}});
    QAbstractItemModelTester tester(m_page->navigationModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_VERIFY(state().overview());
    const auto entries = m_page->navigationModel()->entries();
    // Hidden nodes stay in the navigation with a note in place of their counts, so the length is
    // seven although two domains are visible.
    QCOMPARE(entries.size(), 7);
    QCOMPARE(entries.at(0).subtitle, QStringLiteral("需负责人权限"));
    QCOMPARE(entries.at(0).title, QStringLiteral("1  环保手续"));
    // "layout" is visible, but its data has neither facts nor materials, hence the two zeros.
    QCOMPARE(entries.at(1).subtitle, QStringLiteral("0项业务条目 · 0份原件"));
    QVERIFY(shown("inspection-permission"));
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-permission-title"))->text(), QStringLiteral("环保手续"));
    find<QPushButton>(QStringLiteral("inspection-switch-account"))->click();
    QVERIFY(switched);
    // The panel follows the selected node: moving to a visible one removes it, with no new load in
    // between.
    state().selectNode(QStringLiteral("layout"));
    QVERIFY(!shown("inspection-permission"));
  }

  void theSitePlanStaysInThePageOnceOpened() {
    auto *plan = new QLabel(QStringLiteral("区域图"));
    plan->setObjectName(QStringLiteral("site-plan"));
    // The widget is handed over when the page is built, but it stays out of sight until "layout"
    // is selected.
    open(inputs(), QSize(1280, 720), plan);
    QTRY_VERIFY(state().overview());
    QVERIFY(!shown("site-plan"));
    state().selectNode(QStringLiteral("layout"));
    QVERIFY(shown("site-plan"));
    state().selectNode(QStringLiteral("waste"));
    // Leaving the node hides the plan without deleting it. The pointer comparison below proves
    // that returning shows the same widget, so what it holds survives the change of node.
    QVERIFY(find(QStringLiteral("site-plan")));
    QVERIFY(!shown("site-plan"));
    state().selectNode(QStringLiteral("layout"));
    QCOMPARE(find(QStringLiteral("site-plan")), static_cast<QWidget *>(plan));
    QVERIFY(shown("site-plan"));
  }

  void aContextChangeReadsTheNewScopesChoice() {
    makeState(inputs());
    QTRY_VERIFY(state().overview() && !state().loading());
    // Stored before setContext(), which reads it during the call: the material is checked straight
    // afterwards without a wait. The stored "waste" is there to show that a context change takes
    // over the materials but not the selected node.
    store::Preferences::instance().setText(
        inspectionSelectionKey(QStringLiteral("7:org_member:4")),
        QStringLiteral(R"({"selected":"waste","selections":{"disclosure":[{"fileId":8,"name":"公开信息"}]}})"));
    state().setContext(QStringLiteral("org_member:4"), QStringLiteral("7:org_member:4"), state().inputs().repository);
    // The old context's overview is gone before the new answer arrives, so data of one context is
    // never shown under another.
    QVERIFY(!state().overview());
    QCOMPARE(state().chosenMaterials().value(QStringLiteral("disclosure")).size(), 1);
    QCOMPARE(state().selectedKey(), QStringLiteral("procedures"));  // the node stays
    QTRY_COMPARE(overviewRequests(), 2);
  }

  void anIdentityChangeDropsEverything() {
    // Started as running so that a poll is active and its end can be seen.
    m_overview = overviewJson(QStringLiteral("running"));
    open(inputs());
    QTRY_VERIFY(state().overview() && !state().loading());
    m_current = false;
    // The signal is sent by hand; on receiving it the page asks isCurrent() again and now gets
    // false.
    Q_EMIT m_harness->auth->changed();
    QVERIFY(!state().overview());
    QVERIFY(!state().polling());
    QVERIFY(shown("inspection-identity-lost"));
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-identity-lost"))->text(),
             QStringLiteral("工作身份已切换，请重新打开"));
    // Two intervals pass and the count stays at one, so neither a poll nor a reload follows the
    // lost identity.
    m_harness->clock.advance(10000ms);
    QTest::qWait(20);
    QCOMPARE(overviewRequests(), 1);
  }

  // Both names are examined: in the third row the display name is just "x" and the original name
  // alone hides the file. The first row shows that other words and a space may stand between 环评
  // and 报告. In the fourth the two words are parted by a slash, and the file stays visible.
  void originalsHideImpactReports_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("original");
    QTest::addColumn<bool>("visible");
    QTest::newRow("环评 then 报告") << QStringLiteral("项目环评 批复后报告") << QString() << false;
    QTest::newRow("环境影响报告书") << QStringLiteral("环境影响报告书.pdf") << QString() << false;
    QTest::newRow("环境影响评价报告表") << QStringLiteral("x") << QStringLiteral("环境影响评价报告表") << false;
    QTest::newRow("split by a slash") << QStringLiteral("环评") << QStringLiteral("/验收报告") << true;
    QTest::newRow("plain") << QStringLiteral("排污许可证") << QString() << true;
  }
  void originalsHideImpactReports() {
    QFETCH(QString, name);
    QFETCH(QString, original);
    QFETCH(bool, visible);
    archive::ArchiveMaterial m;
    m.displayName = name;
    m.originalName = original;
    QCOMPARE(inspectionOriginalVisible(m), visible);
  }

  void wideAndNarrow_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("selfCheck");
    QTest::newRow("1280x720 tab") << QSize(1280, 720) << false;
    QTest::newRow("800x600 self-check") << QSize(800, 600) << true;
    QTest::newRow("1280x720 self-check") << QSize(1280, 720) << true;
  }
  void wideAndNarrow() {
    QFETCH(QSize, size);
    QFETCH(bool, selfCheck);
    open(inputs(selfCheck), size);
    QTRY_VERIFY(state().overview() && !state().loading());
    // Repeats the page's limit of 900 pixels: 1280 shows the navigation list, and 800 replaces it
    // with the stage selector.
    const bool wide = size.width() >= 900;
    QCOMPARE(shown("inspection-navigation"), wide);
    QCOMPARE(shown("inspection-stage-selector"), !wide);
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-title"))->text(),
             selfCheck ? QStringLiteral("资料自查与修正") : QStringLiteral("环保迎检"));
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-scope"))->text(), QStringLiteral("全部期间 · 全企业"));
    QCOMPARE(shown("inspection-content-mode"), selfCheck);
    QCOMPARE(shown("inspection-ai-note"), selfCheck);
    if (wide) {
      QVERIFY(find(QStringLiteral("inspection-stage-layout")));
    } else {
      auto *selector = find<kit::AppDropdownButtonFormField>(QStringLiteral("inspection-stage-selector"));
      // Stands in for a user's choice in the dropdown, which must reach the state just as a click
      // in the navigation would.
      selector->didChange(QStringLiteral("waste"));
      QCOMPARE(state().selectedKey(), QStringLiteral("waste"));
    }
    // Gives pending layout work time to finish, so that the layout check and the picture see the
    // final geometry.
    QTest::qWait(50);
    VERIFY_LAYOUT(m_host.get());
    // Size and mode are part of the name, so the three rows do not overwrite each other; the
    // narrow one becomes inspection-workbench-800x600-self-check.png.
    grabPicture(m_host.get(), QStringLiteral("inspection-workbench-%1x%2%3.png")
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(selfCheck ? QStringLiteral("-self-check") : QString()));
  }

  // Checks both ends of the way in: the entry keys on the home page and the screens registered for
  // the two routes. An entry without its screen would lead nowhere.
  void theWorkspaceOffersBothPages() {
    QStringList keys;
    for (const account::WorkspaceEntry &entry : account::workspaceEntries()) keys << QString::fromUtf8(entry.key);
    QVERIFY(keys.contains(QStringLiteral("home-entry-inspection")));
    QVERIFY(keys.contains(QStringLiteral("home-entry-self-check")));
    auto context = account_views::makeContext(*m_harness);
    QVERIFY(context->hasScreen(QString::fromUtf16(kInspectionWorkbenchRoute)));
    QVERIFY(context->hasScreen(QString::fromUtf16(kInspectionSelfCheckRoute)));
  }
};

VELTRO_TEST_MAIN(InspectionWorkbenchTest)
#include "inspection_workbench_test.moc"

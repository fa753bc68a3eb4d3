// The inspection workbench against the fake service, polls on a fake clock: the saved selection
// (restore of "permits" and of a non-object, the percent-encoded scope, nothing written after an
// access refusal, the new scope's choice after a context change), the 5 s poll and its end, the
// foreground, a reload asked for during a load, 500 versus 403, hidden nodes, the site plan kept
// in the page, the identity change, the originals rule, and the page wide and narrow.

#include "account_screens_support.h"
#include "channels/method_channel.h"
#include "foundation/activity/activity_registry.h"
#include "archive/widgets/inspection_archive_picker.h"
#include "business/widgets/business_detail_surface.h"
#include "inspection/widgets/inspection_business_section.h"
#include "inspection/widgets/inspection_node_views.h"
#include "kit/app_inline_search.h"
#include "inspection/widgets/inspection_report_page.h"
#include "inspection/widgets/inspection_view_parts.h"
#include "kit/navigator.h"
#include "kit/one_shot.h"
#include "kit/view_state_store.h"
#include "shell/widgets/desktop_window_chrome.h"
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QScopeGuard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QUuid>
#include <QToolButton>
#include "auth_test_support.h"
#include "foundation/store/preferences.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "inspection/screens/inspection_entries.h"
#include "archive/services/environmental_archive_repository.h"
#include "test_main.h"
#include "inspection/widgets/environmental_inspection_workbench.h"
#include "kit/app_dropdown.h"
#include "kit/message_band.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>

using namespace std::chrono_literals;
using namespace veltro;
using namespace veltro::inspection;
using namespace veltro::test;
using namespace veltro::test::auth;

namespace {

// The scope is the context id behind a prefix. The harness signs in with this context and inputs()
// hands over the same one; they must agree, because the repository refuses to send for a context
// the account is not on.
const QString kContext = QStringLiteral("org_member:3");
const QString kScope = QStringLiteral("7:org_member:3");

// The two arguments are the states of the layout node and of the report; procedures stays
// completed. So a poll can be started or ended by changing one argument and nothing else in the
// answer.
Json overviewJson(const QString &layoutState = QStringLiteral("completed"), const QString &reportState = QStringLiteral("completed")) {
  Json nodes = Json::array();
  // Three facts of which one is a draft: the "done" one and the one without a status remain as
  // entries.
  nodes.push_back({{"key", "procedures"},
                   {"state", "completed"},
                   {"materials", Json::array({Json{{"fileId", 1}, {"name", "排污许可证.pdf"}}})},
                   {"businessFacts", Json::array({Json{{"data", {{"status", "draft"}}}}, Json{{"data", {{"status", "done"}}}},
                                                  Json{{"title", "无状态"}}})}});
  // Layout must stay second: a slot below reaches it as nodes[1] to give it a result.
  nodes.push_back({{"key", "layout"}, {"state", layoutState.toStdString()}, {"stage", "checking_materials"}});
  return {{"contractVersion", "inspection.workbench.v1"},
          {"nodes", nodes},
          {"report", {{"key", "report"}, {"state", reportState.toStdString()}}}};
}

Json materialsOverview() {
  Json overview = overviewJson();
  // Stale together with a clean assessment, so that the summary can be seen to follow the first.
  // Of the two files, the second is an impact report, which the list of originals hides.
  overview["nodes"].push_back({{"key", "waste"},
                               {"state", "completed"},
                               {"stale", true},
                               {"requirements", Json::array({"危废台账齐全", "转移联单可追溯"})},
                               {"result", {{"assessment", "no_obvious_issue"}}},
                               {"materials", Json::array({Json{{"fileId", 11}, {"name", "危废台账.xlsx"}},
                                                          Json{{"fileId", 12}, {"name", "项目环评报告书.pdf"}}})}});
  // The one file of this node is an impact report as well, so its originals come out empty
  // although the answer lists a material.
  overview["nodes"].push_back({{"key", "disclosure"},
                               {"state", "completed"},
                               {"materials", Json::array({Json{{"fileId", 13}, {"name", "环境影响报告表.pdf"}}})}});
  return overview;
}

// Sets just the id and the name that the slots look at; the other fields keep their defaults.
archive::ArchiveMaterial material(int id, const QString &name) {
  archive::ArchiveMaterial m;
  m.fileId = id;
  m.displayName = name;
  return m;
}

}  // namespace

// Takes the links handed to the system's browser.
class LinkCatcher : public QObject {
  Q_OBJECT

 public:
  // In the order of arrival, so one compare shows both which links got through and that no other
  // did.
  QList<QUrl> opened;

 public Q_SLOTS:
  // Has to be a slot taking a QUrl, because QDesktopServices calls its handler by name through the
  // meta-object system.
  void open(const QUrl &url) { opened << url; }
};

// A slot drives either the state alone (makeState) or the whole page (open), and state() returns
// whichever is in use. Two kinds of time run side by side: polls fire when the fake clock is
// advanced, while answers arrive through the event loop. That is why a slot advances the clock and
// then waits with a QTRY macro.
class InspectionWorkbenchTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> m_harness;
  std::unique_ptr<QWidget> m_host;
  // Not owned here: the widget tree under m_host deletes it. Whoever resets m_host in the middle
  // of a slot must null this too, or state() would go through a dangling pointer.
  EnvironmentalInspectionWorkbench *m_page = nullptr;
  // Used by the slots that need no widgets; it stays null while a page is open, since the page
  // brings its own state.
  std::unique_ptr<InspectionWorkbenchState> m_state;
  // What isCurrent answers. Turning it to false plays a changed identity, which the page takes in
  // when the account signals a change.
  bool m_current = true;
  // The handler set in init() reads these values for each request, so assigning a new answer,
  // status or delay affects the requests that arrive afterwards and leaves earlier answers as they
  // were.
  Json m_overview;
  int m_status = 200;
  std::chrono::milliseconds m_delay{0};

  FakeService &svc() { return m_harness->svc; }
  // Counts by path alone, so a POST to the same address would count as well. The slots that
  // compare this number send none; posts() picks out the others.
  int overviewRequests() {
    int count = 0;
    for (const auto &request : svc().requests()) {
      if (request.path.endsWith(QStringLiteral("environmental_inspection_workbench.php"))) ++count;
    }
    return count;
  }
  // The self-check page and the inspection tab differ by one flag; everything else is the same for
  // both. The isCurrent lambda holds this fixture's pointer, so neither page nor state may outlive
  // it.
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
  // The page wins when there is one, so a slot reads the state that the widgets on screen really
  // follow.
  InspectionWorkbenchState &state() { return m_page ? m_page->state() : *m_state; }
  // Without a page nobody starts the restore and the first load, so it is done here. The task is
  // detached: on return the load may still be running, and callers wait for the overview.
  void makeState(InspectionWorkbenchInputs in) {
    m_state = std::make_unique<InspectionWorkbenchState>(std::move(in), m_harness->clock);
    async::runDetached(m_state->_restoreAndLoad());
  }
  // The page starts its own restore and load, so nothing is called for that here. A site plan or
  // timeline is created by the slot without a parent and passed in; it is found under the page
  // afterwards.
  void open(InspectionWorkbenchInputs in, QSize size = QSize(1280, 720), QWidget *sitePlan = nullptr,
            EnvironmentalInspectionWorkbench::Callbacks callbacks = {}, QWidget *projectTimeline = nullptr) {
    m_host = account_views::makeHost(size);
    m_page = new EnvironmentalInspectionWorkbench(std::move(in), m_harness->clock, std::move(callbacks), sitePlan,
                                                  projectTimeline, m_host.get());
    m_page->resize(size);
    m_host->show();
    m_page->show();
  }
  template <class T = QWidget>
  T *find(const QString &name) {
    // Searches below the page only. A picker or a detail page pushed on the navigator is no child
    // of it and is looked up through m_host.
    return m_page->findChild<T *>(name);
  }
  // False for a missing widget as well as for a hidden one; where the difference matters a slot
  // asks find() too. isVisibleTo judges the widget relative to the page, whatever happens to the
  // window around it.
  bool shown(const QString &name) {
    QWidget *widget = find(name);
    return widget && widget->isVisibleTo(m_page);
  }
  // Stores the raw text, so a slot can also plant text that is no valid selection. Call it before
  // the page or state is made, because the selection is read at that point.
  static void save(const QString &text) {
    store::Preferences::instance().setText(inspectionSelectionKey(kScope), text);
  }

 private Q_SLOTS:
  void init() {
    // Both stores live outside the harness, so what one slot leaves in them could show up in the
    // next.
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    kit::ViewStateStore::shared().clear();
    m_harness = std::make_unique<Harness>();
    // Must come before the sign-in and the handler below, which both need the running harness. If
    // it fails, init() ends here and QtTest does not run the slot.
    QVERIFY(m_harness->start());
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"),
                      contextJson(kContext, QStringLiteral("3"), QStringLiteral("绿源")));
    // Back to the plain case: current identity, finished nodes, status 200, no delay. QtTest uses
    // one object for all slots and rows, so a value changed by one would otherwise carry over.
    m_current = true;
    m_overview = overviewJson();
    m_status = 200;
    m_delay = 0ms;
    svc().on("GET", apiPath("environmental_inspection_workbench.php"), [this](const ServerRequest &) {
      // The refusal is decided first: a status other than 200 answers with an error of that code
      // and m_overview is not looked at.
      if (m_status != 200) return FakeReply::error(m_status, QStringLiteral("拒绝"), m_status);
      return FakeReply::ok(m_overview).withDelay(m_delay);
    });
  }
  void cleanup() {
    // Widgets first, then the state, then the harness. Page and state were given the harness's
    // clock, and their inputs point at its account, so the harness has to go last.
    m_host.reset();
    m_page = nullptr;
    m_state.reset();
    m_harness.reset();
  }

  void theSelectionKeyEncodesTheScope() {
    // Colon, slash and space of the scope become %3A, %2F and %20. The one plain colon left is the
    // one between prefix and scope, so no scope can blur that border.
    QCOMPARE(inspectionSelectionKey(QStringLiteral("7:org/member 3")),
             QStringLiteral("inspection-selection404:7%3Aorg%2Fmember%203"));
  }

  void restoringTheSavedSelection_data() {
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("failed");
    // The list for waste holds an object and a bare 3. Only the object is a file, so one is
    // restored, and the odd element does not make the whole restore fail.
    QTest::newRow("waste with materials")
        << QStringLiteral(R"({"selected":"waste","selections":{"waste":[{"fileId":4,"name":"危废台账"},3]}})")
        << QStringLiteral("waste") << 1 << false;
    // A proper object with an unknown key is no failure: the step falls back to procedures and no
    // notice appears. Text that is not an object, as in the next two rows, does raise it.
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
    // The overview arrives in every row, so an unreadable selection does not hold up the load.
    QTRY_VERIFY(state().overview());
    QCOMPARE(state().selectedKey(), selected);
    // value() gives an empty list for a key that is not there, which is the 0 of the rows without
    // files.
    QCOMPARE(state().chosenMaterials().value(QStringLiteral("waste")).size(), chosen);
    QCOMPARE(state().selectionSaveFailed(), failed);
    QCOMPARE(shown("inspection-save-notice"), failed);
    QCOMPARE(overviewRequests(), 1);  // loads either way
  }

  void aSelectionIsSavedAndRestored() {
    open(inputs());
    QTRY_VERIFY(state().overview());
    archive::ArchiveMaterial m;
    m.fileId = 9;
    m.displayName = QStringLiteral("监测报告");
    state().setChosenMaterials(QStringLiteral("monitoring"), {m});
    state().selectNode(QStringLiteral("monitoring"));
    // Read right after the two calls, with no waiting between: the selection must be in the store
    // as soon as they return.
    const std::optional<Json> stored = store::Preferences::instance().json(inspectionSelectionKey(kScope));
    QVERIFY(stored && stored->is_object());
    QCOMPARE((*stored)["selected"], Json("monitoring"));
    // A period that was not chosen is saved as an empty text, while an original name that is not
    // set is saved as null.
    QCOMPARE((*stored)["period"], Json(""));
    QCOMPARE((*stored)["selections"]["monitoring"][0]["fileId"], Json(9));
    QVERIFY((*stored)["selections"]["monitoring"][0]["originalName"].is_null());
    // Destroys the page with its state, so the second open can get the selection from the store
    // alone. The pointer is cleared because the host deleted the page.
    m_host.reset();
    m_page = nullptr;
    open(inputs());
    QTRY_VERIFY(state().overview());
    // The answer has no monitoring node, yet the step is kept: a selected key need not occur in
    // the overview.
    QCOMPARE(state().selectedKey(), QStringLiteral("monitoring"));
    QCOMPARE(state().chosenMaterials().value(QStringLiteral("monitoring")).first().displayName,
             QStringLiteral("监测报告"));
  }

  void aBusyNodeIsPolledEveryFiveSecondsUntilDone() {
    m_overview = overviewJson(QStringLiteral("queued"));
    makeState(inputs());
    // Waits for the load to end as well as for the overview, since the poll is looked at right
    // after.
    QTRY_VERIFY(state().overview() && !state().loading());
    QVERIFY(state().polling());
    QCOMPARE(overviewRequests(), 1);
    // One millisecond short of the interval nothing may be sent; the single step further down
    // reaches 5000 and sends the second request.
    m_harness->clock.advance(4999ms);
    QCOMPARE(overviewRequests(), 1);
    // Set before the tick, so that the poll finds it. Running counts as busy just as queued does,
    // and the poll goes on.
    m_overview = overviewJson(QStringLiteral("running"));
    m_harness->clock.advance(1ms);
    QTRY_COMPARE(overviewRequests(), 2);
    QTRY_VERIFY(!state().loading());
    QVERIFY(state().polling());
    m_overview = overviewJson(QStringLiteral("completed"));
    m_harness->clock.advance(5000ms);
    QTRY_COMPARE(overviewRequests(), 3);
    QTRY_VERIFY(!state().loading());
    QVERIFY(!state().polling());
    // Twelve intervals on the fake clock, then a short real wait in which a stray request could
    // arrive. The count stays at 3.
    m_harness->clock.advance(60000ms);
    QTest::qWait(20);
    QCOMPARE(overviewRequests(), 3);
  }

  void leavingTheForegroundStopsThePoll() {
    m_overview = overviewJson(QStringLiteral("running"));
    makeState(inputs());
    QTRY_VERIFY(state().overview() && !state().loading());
    // The poll ends at once, not at its next tick, though the node is still running.
    state().setForeground(false);
    QVERIFY(!state().polling());
    // Six intervals pass without a request.
    m_harness->clock.advance(30000ms);
    QTest::qWait(20);
    QCOMPARE(overviewRequests(), 1);
    state().load();  // refused while in the background
    QCOMPARE(overviewRequests(), 1);
    // Coming back loads straight away: the clock is not advanced, so the second request cannot
    // come from a poll.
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
    state().load();  // e.g. after a review request
    // The second call neither sends at once nor is lost; it is remembered as one reload.
    QVERIFY(state().reloadQueued());
    m_delay = 0ms;
    // One request for opening, one for the first load() and one for the reload that was queued.
    QTRY_COMPARE(overviewRequests(), 3);
    QTRY_VERIFY(!state().loading());
    // The state that stays on screen is that of the latest answer, in which the report has failed.
    QCOMPARE(state().overview()->report.state, QStringLiteral("failed"));
  }

  void aFailureKeepsOrDropsByItsCode_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("dropped");
    // A server error keeps the overview and the chosen files on screen with a notice above them. A
    // refusal takes both away and shows the permission section in place of the notice.
    QTest::newRow("500") << 500 << false;
    QTest::newRow("403") << 403 << true;
  }
  void aFailureKeepsOrDropsByItsCode() {
    QFETCH(int, status);
    QFETCH(bool, dropped);
    // Selected is procedures, while the chosen file belongs to waste, so the step can be changed
    // later without touching the choice.
    save(QStringLiteral(R"({"selected":"procedures","selections":{"waste":[{"fileId":4,"name":"危废台账"}]}})"));
    open(inputs());
    QTRY_VERIFY(state().overview() && !state().loading());
    QCOMPARE(state().chosenMaterials().size(), 1);
    m_status = status;
    find<QPushButton>(QStringLiteral("inspection-refresh"))->click();
    // Waiting for the overview would not do: after a 500 the old one is still there.
    QTRY_VERIFY(state().loadFailed());
    QCOMPARE(!state().overview().has_value(), dropped);
    QCOMPARE(state().chosenMaterials().isEmpty(), dropped);
    QCOMPARE(state().accessDenied(), status == 403);
    QCOMPARE(shown("inspection-permission"), status == 403);
    QCOMPARE(shown("inspection-load-notice"), status != 403);
    if (status != 403) {
      QStringList texts;
      // Collected as a list so that the failure message can print what the band really says.
      for (QLabel *label : find<kit::MessageBand>(QStringLiteral("inspection-load-notice"))->findChildren<QLabel *>())
        texts << label->text();
      QVERIFY2(texts.contains(InspectionWorkbenchState::kLoadFailedText), qPrintable(texts.join(u'|')));
    }
    // The emptied choice never replaces the saved one.
    state().selectNode(QStringLiteral("waste"));
    // Selecting a step normally writes the whole selection. After a 403 the copy in memory is
    // empty, and writing it would wipe the saved list of waste.
    const std::optional<Json> stored = store::Preferences::instance().json(inspectionSelectionKey(kScope));
    QCOMPARE((*stored)["selections"].contains("waste"), true);
    // Access comes back: the saved choice is read again.
    m_status = 200;
    // The retry button sits in the notice, which a 403 does not show; there the refresh button has
    // to do it.
    find<QPushButton>(status == 403 ? QStringLiteral("inspection-refresh") : QStringLiteral("inspection-load-retry"))->click();
    QTRY_VERIFY(state().overview() && !state().loading() && !state().loadFailed());
    // After a 403 this file can only come from the store, since the choice in memory was emptied
    // above.
    QCOMPARE(state().chosenMaterials().value(QStringLiteral("waste")).size(), 1);
  }

  void hiddenDomainsAskForAManager() {
    InspectionWorkbenchInputs in = inputs();
    // Procedures is left out although it is the step selected at the start, so the page opens on a
    // node the user may not see.
    in.visibleDomains = QSet<QString>{QStringLiteral("layout"), QStringLiteral("waste")};
    bool switched = false;
    // The callbacks are filled by position: the first member is the account switch. A member added
    // in front of it would take this lambda instead.
    open(std::move(in), QSize(1280, 720), nullptr, {[&switched] { switched = true; }, {}});
    // Attached before the answer arrives, so the model's signals during that first fill are
    // checked too. In QtTest mode a broken model rule fails the slot.
    QAbstractItemModelTester tester(m_page->navigationModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_VERIFY(state().overview());
    const auto entries = m_page->navigationModel()->entries();
    // The list has its seven steps although the answer names two nodes and the user may see two.
    // Hidden steps stay listed and say in the subtitle whose permission is needed.
    QCOMPARE(entries.size(), 7);
    QCOMPARE(entries.at(0).subtitle, QStringLiteral("需负责人权限"));
    QCOMPARE(entries.at(0).title, QStringLiteral("1  环保手续"));
    // Layout is visible and came with neither facts nor materials, so it shows zeros instead of
    // the permission text.
    QCOMPARE(entries.at(1).subtitle, QStringLiteral("0项业务条目 · 0份原件"));
    QVERIFY(shown("inspection-permission"));
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-permission-title"))->text(), QStringLiteral("环保手续"));
    find<QPushButton>(QStringLiteral("inspection-switch-account"))->click();
    QVERIFY(switched);
    state().selectNode(QStringLiteral("layout"));
    QVERIFY(!shown("inspection-permission"));
  }

  void theSitePlanStaysInThePageOnceOpened() {
    auto *plan = new QLabel(QStringLiteral("区域图"));
    plan->setObjectName(QStringLiteral("site-plan"));
    open(inputs(), QSize(1280, 720), plan);
    QTRY_VERIFY(state().overview());
    // The plan has been handed over, but it is not visible before the layout step is opened for
    // the first time.
    QVERIFY(!shown("site-plan"));
    state().selectNode(QStringLiteral("layout"));
    QVERIFY(shown("site-plan"));
    state().selectNode(QStringLiteral("waste"));
    // Both checks are needed: the first shows that the plan is still in the page, the second that
    // it is merely hidden.
    QVERIFY(find(QStringLiteral("site-plan")));
    QVERIFY(!shown("site-plan"));
    state().selectNode(QStringLiteral("layout"));
    // The same pointer as at the start: the plan was neither rebuilt nor replaced, so whatever
    // state it holds survives the change of step.
    QCOMPARE(find(QStringLiteral("site-plan")), static_cast<QWidget *>(plan));
    QVERIFY(shown("site-plan"));
  }

  // Under the procedures node, between its materials and its summary; a node the user may not see
  // shows the permission section instead.
  void theProjectTimelineStandsUnderTheProcedures_data() {
    QTest::addColumn<bool>("procedures");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<bool>("expected");
    QTest::newRow("procedures") << true << false << true;
    QTest::newRow("another node") << false << false << false;
    // The step is procedures, but the user may see layout alone, so the permission section stands
    // there and the timeline stays hidden.
    QTest::newRow("procedures, not for this post") << true << true << false;
  }
  void theProjectTimelineStandsUnderTheProcedures() {
    QFETCH(bool, procedures);
    QFETCH(bool, blocked);
    QFETCH(bool, expected);
    auto *timeline = new QLabel(QStringLiteral("项目手续时间轴"));
    timeline->setObjectName(QStringLiteral("project-timeline"));
    InspectionWorkbenchInputs in = inputs();
    if (blocked) in.visibleDomains = QSet<QString>{QStringLiteral("layout")};
    open(std::move(in), QSize(1280, 720), nullptr, {}, timeline);
    QTRY_VERIFY(state().overview());
    if (!procedures) state().selectNode(QStringLiteral("waste"));
    QCOMPARE(shown("project-timeline"), expected);
    // Holds in every row: a timeline that is not shown is still the same widget inside the page.
    QCOMPARE(find(QStringLiteral("project-timeline")), static_cast<QWidget *>(timeline));
    if (!expected) return;
    const QWidget *materials = find(QStringLiteral("inspection-materials-view"));
    QVERIFY(materials && materials->isVisibleTo(m_page));
    const QWidget *summary = find(QStringLiteral("inspection-summary"));
    QVERIFY(summary && summary->isVisibleTo(m_page));
    // Positions are final only after the layout has run, hence the wait. y() counts from the
    // parent's top edge, so the compare relies on the three widgets having the same parent.
    QTRY_VERIFY(timeline->y() > materials->y());
    QVERIFY(timeline->y() < summary->y());
  }

  void aContextChangeReadsTheNewScopesChoice() {
    makeState(inputs());
    QTRY_VERIFY(state().overview() && !state().loading());
    // Saved under the new scope before the switch, since setContext reads it during the call.
    store::Preferences::instance().setText(
        inspectionSelectionKey(QStringLiteral("7:org_member:4")),
        QStringLiteral(R"({"selected":"waste","selections":{"disclosure":[{"fileId":8,"name":"公开信息"}]}})"));
    state().setContext(QStringLiteral("org_member:4"), QStringLiteral("7:org_member:4"), state().inputs().repository);
    // Gone at once, without waiting for an answer: the overview of the old context must not stand
    // under the new one.
    QVERIFY(!state().overview());
    QCOMPARE(state().chosenMaterials().value(QStringLiteral("disclosure")).size(), 1);
    // The step of that scope returns with its files, as when the workbench is made.
    QCOMPARE(state().selectedKey(), QStringLiteral("waste"));
    // It loads the new context at once (the account here is still on the old one, so the
    // repository refuses to send); the restored choice stays through that failure.
    QTRY_VERIFY(!state().loading() && state().loadFailed());
    QCOMPARE(state().chosenMaterials().value(QStringLiteral("disclosure")).size(), 1);
    QCOMPARE(state().selectedKey(), QStringLiteral("waste"));
    // A scope with nothing saved keeps the step on screen.
    state().setContext(QStringLiteral("org_member:5"), QStringLiteral("7:org_member:5"), state().inputs().repository);
    // Nothing was saved for this scope. The step stays because it means the same in every context,
    // while the chosen files belong to one scope and are dropped.
    QCOMPARE(state().selectedKey(), QStringLiteral("waste"));
    QVERIFY(state().chosenMaterials().isEmpty());
  }

  // Each node keeps its search and page; a new text returns to 8; a new overview remakes the
  // entries; a context change forgets both.
  void businessEntriesSearchAndPage() {
    Json facts = Json::array();
    for (int i = 1; i <= 10; ++i)
      facts.push_back({{"title", "台账 " + std::to_string(i)}, {"data", {{"code", "DW-" + std::to_string(i)}}}});
    // Added before the state is made, because the first request already answers with it.
    m_overview["nodes"].push_back({{"key", "waste"}, {"state", "completed"}, {"businessFacts", facts}});
    makeState(inputs());
    QTRY_VERIFY(state().overview() && !state().loading());
    QCOMPARE(state().entryPage(QStringLiteral("waste")).shown.size(), 8);
    QCOMPARE(state().entryPage(QStringLiteral("waste")).remaining, 2);
    state().showMoreEntries(QStringLiteral("waste"));
    // The limit grows by a full page, 8 to 16, though there are only 10 entries; nothing remains
    // rather than a negative number.
    QCOMPARE(state().visibleCount(QStringLiteral("waste")), 16);
    QCOMPARE(state().entryPage(QStringLiteral("waste")).remaining, 0);
    state().setSearchQuery(QStringLiteral("waste"), QStringLiteral("dw-1"));
    // A new text begins at the first page again, so the 16 from before is not carried into the
    // results.
    QCOMPARE(state().visibleCount(QStringLiteral("waste")), 8);
    QCOMPARE(state().entryPage(QStringLiteral("waste")).matchCount(), 2);  // DW-1 and DW-10
    // The query belongs to waste alone; another node still has an empty one.
    QCOMPARE(state().searchQuery(QStringLiteral("procedures")), QString());
    // A reload with another answer: the entries follow it, the search stays.
    m_overview["nodes"].back()["businessFacts"] = Json::array({Json{{"title", "新台账"}, {"data", {{"code", "DW-100"}}}}});
    async::runDetached(state()._load());
    // The load flag alone could be seen before the new answer is in, so the wait also asks for the
    // single entry that only this answer has.
    QTRY_VERIFY(!state().loading() && state().businessEntries(QStringLiteral("waste")).entryCount() == 1);
    // The kept query "dw-1" is applied to the new entry, whose code DW-100 contains it.
    QCOMPARE(state().entryPage(QStringLiteral("waste")).matchCount(), 1);
    state().setContext(QStringLiteral("org_member:4"), QStringLiteral("7:org_member:4"), state().inputs().repository);
    QCOMPARE(state().searchQuery(QStringLiteral("waste")), QString());
    QCOMPARE(state().visibleCount(QStringLiteral("waste")), 8);
  }

  // The "业务资料" section in the business mode: 9 entries and a draft, the search over record
  // data, "查看更多资料", a reference that opens its file.
  void theBusinessSection_data() {
    // One size on each side of the width at which the navigation turns into a drop-down; the
    // section has to behave the same in both.
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void theBusinessSection() {
    QFETCH(QSize, size);
    Json facts = Json::array();
    for (int i = 1; i <= 9; ++i)
      facts.push_back({{"title", "台账 " + std::to_string(i)}, {"sourceLabel", "日常管理"}, {"data", {{"id", i}, {"code", "DW-" + std::to_string(i)}}}});
    // The refs go on the first entry: one that can be opened, and one with id 0 whose button has
    // to stay disabled.
    facts[0]["refs"] = Json::array({Json{{"fileId", 11}, {"fileName", "危废台账.xlsx"}, {"page", 2}, {"excerpt", "本月转移 2 吨"}},
                                    Json{{"fileId", 0}}});
    // Not counted among the nine; it shows up in the separate line for drafts.
    facts.push_back({{"title", "草稿"}, {"data", {{"status", "draft"}}}});
    m_overview["nodes"].push_back({{"key", "waste"}, {"state", "completed"}, {"businessFacts", facts}});
    QList<archive::ArchiveMaterial> opened;
    EnvironmentalInspectionWorkbench::Callbacks callbacks;
    callbacks.openMaterial = [&opened](const archive::ArchiveMaterial &m) { opened.append(m); };
    open(inputs(false), size, nullptr, std::move(callbacks));
    QTRY_VERIFY(state().overview() && !state().loading());
    state().selectNode(QStringLiteral("waste"));
    QTRY_VERIFY(shown("inspection-facts"));
    auto *model = m_page->findChild<InspectionBusinessSection *>()->entries();
    // The tester is a child of the page and is deleted with it, so it watches every later change,
    // including the paging and the search below.
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, m_page);
    // The draft is left out of the 9. Originals are the node's materials, of which there are none
    // here; the file in a reference does not count as one.
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-facts-counts"))->text(), QStringLiteral("业务条目 9 · 关联原件 0 · 尚无核查结论"));
    QVERIFY(shown("inspection-facts-drafts"));
    QVERIFY(shown("inspection-facts-search"));
    QCOMPARE(model->rowCount(), 8);
    QCOMPARE(find<QPushButton>(QStringLiteral("inspection-facts-more"))->text(), QStringLiteral("查看更多资料（还有1项）"));
    find<QPushButton>(QStringLiteral("inspection-facts-more"))->click();
    // The next page would hold 8 but one entry is left, so the list ends at 9 and the button goes.
    QCOMPARE(model->rowCount(), 9);
    QVERIFY(!shown("inspection-facts-more"));
    // The reference: page in its label, a zero id disabled, the file opened.
    auto *ref = find<QPushButton>(QStringLiteral("inspection-fact-:1-ref-0"));
    // The widget's name is made of type and record id with a colon between. These facts have no
    // type, so the part before the colon is empty; an entry of type "permit" would give
    // "permit:1".
    QVERIFY(ref);
    QCOMPARE(ref->text(), QStringLiteral("危废台账.xlsx · 第2页"));
    // The record holds an id and a code, and the code alone becomes a line.
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-fact-:1-content"))->text(), QStringLiteral("编号：DW-1"));
    QVERIFY(!find<QPushButton>(QStringLiteral("inspection-fact-:1-ref-1"))->isEnabled());
    ref->click();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0].fileId, 11);
    QTest::qWait(50);  // the posted layout requests of the rows just made
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("inspection-business-%1x%2.png").arg(size.width()).arg(size.height()));
    // Typing searches the record data and returns to 8; nothing found shows the clearing hint.
    auto *search = find<kit::AppInlineSearch>(QStringLiteral("inspection-facts-search"));
    // Typed key by key, so the list is filtered at every letter. The compare of the field's text
    // shows that no rebuild on the way lost focus or letters.
    QTest::keyClicks(search->lineEdit(), QStringLiteral("dw-9"));
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(search->lineEdit()->text(), QStringLiteral("dw-9"));
    // One more 9 makes it "dw-99", which no code contains.
    QTest::keyClicks(search->lineEdit(), QStringLiteral("9"));
    QVERIFY(shown("inspection-facts-empty"));
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-facts-empty"))->text(), QStringLiteral("没有匹配的业务资料，可清除搜索。"));
    search->clearButton()->click();
    // Clearing gives the first page of 8, not the 9 shown earlier, because typing had reset the
    // limit.
    QCOMPARE(model->rowCount(), 8);
  }

  void anIdentityChangeDropsEverything() {
    m_overview = overviewJson(QStringLiteral("running"));
    open(inputs());
    QTRY_VERIFY(state().overview() && !state().loading());
    // The flag has to change before the signal: the page asks isCurrent while it handles the
    // signal and would otherwise find the identity unchanged.
    m_current = false;
    Q_EMIT m_harness->auth->changed();
    // Checked without waiting, so the data goes while the signal is being handled and not at the
    // next load.
    QVERIFY(!state().overview());
    QVERIFY(!state().polling());
    QVERIFY(shown("inspection-identity-lost"));
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-identity-lost"))->text(),
             QStringLiteral("工作身份已切换，请重新打开"));
    // Two poll intervals; the running node would have been asked for again if the poll had
    // survived.
    m_harness->clock.advance(10000ms);
    QTest::qWait(20);
    QCOMPARE(overviewRequests(), 1);
  }

  void originalsHideImpactReports_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("original");
    QTest::addColumn<bool>("visible");
    // The short word followed later by the word for report is enough; the text between them does
    // not matter.
    QTest::newRow("环评 then 报告") << QStringLiteral("项目环评 批复后报告") << QString() << false;
    QTest::newRow("环境影响报告书") << QStringLiteral("环境影响报告书.pdf") << QString() << false;
    // The display name says nothing, yet the original name hides the file: both names are looked
    // at.
    QTest::newRow("环境影响评价报告表") << QStringLiteral("x") << QStringLiteral("环境影响评价报告表") << false;
    // Each name alone is harmless here, and the slash keeps the two from being read as one term
    // across it.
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
    // At 900 and above the steps stand in a list beside the content; below that a drop-down takes
    // its place, and the two are not shown together.
    const bool wide = size.width() >= 900;
    QCOMPARE(shown("inspection-navigation"), wide);
    QCOMPARE(shown("inspection-stage-selector"), !wide);
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-title"))->text(),
             selfCheck ? QStringLiteral("资料自查与修正") : QStringLiteral("环保迎检"));
    // The same in every row, as no period or facility is chosen.
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-scope"))->text(), QStringLiteral("全部期间 · 全企业"));
    // Switching the content mode and the note on AI belong to the self-check page alone, at either
    // width.
    QCOMPARE(shown("inspection-content-mode"), selfCheck);
    QCOMPARE(shown("inspection-ai-note"), selfCheck);
    if (wide) {
      QVERIFY(find(QStringLiteral("inspection-stage-layout")));
    } else {
      auto *selector = find<kit::AppDropdownButtonFormField>(QStringLiteral("inspection-stage-selector"));
      // Calls the field's own change handler, as choosing an item would, so no popup has to be
      // opened.
      selector->didChange(QStringLiteral("waste"));
      QCOMPARE(state().selectedKey(), QStringLiteral("waste"));
    }
    // Lets the posted layout requests run, so that the walker measures the final positions.
    QTest::qWait(50);
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("inspection-workbench-%1x%2%3.png")
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(selfCheck ? QStringLiteral("-self-check") : QString()));
  }

  void summaryTexts_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<bool>("clean");
    QTest::newRow("no result") << QStringLiteral(R"({"key":"waste"})") << QStringLiteral("尚无自查结果") << QString() << false;
    // Stale outranks the assessment: an outdated result is no longer reported as clean, and the
    // title just says there is one.
    QTest::newRow("stale and clean") << QStringLiteral(R"({"key":"waste","stale":true,"result":{"assessment":"no_obvious_issue"}})")
                                     << QStringLiteral("已有自查结果") << QString() << false;
    QTest::newRow("clean") << QStringLiteral(R"({"key":"waste","result":{"assessment":"no_obvious_issue"}})")
                           << QStringLiteral("未发现明显问题") << QString() << true;
    // The origin of the result sets the subtitle and the assessment sets the title, each on its
    // own.
    QTest::newRow("precise with issues")
        << QStringLiteral(R"({"key":"waste","result":{"assessment":"issues","resultOrigin":"external_precise"}})")
        << QStringLiteral("存在需完善的资料或问题") << QStringLiteral("精准核查结果") << false;
  }
  void summaryTexts() {
    QFETCH(QString, node);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QFETCH(bool, clean);
    const InspectionSummaryTexts texts =
        inspectionSummaryTexts(archive::InspectionNode::fromJson(Json::parse(node.toStdString())));
    QCOMPARE(texts.title, title);
    QCOMPARE(texts.subtitle, subtitle);
    QCOMPARE(texts.clean, clean);
  }

  void theMaterialsSectionFollowsTheChoice_data() {
    QTest::addColumn<bool>("selfCheck");
    QTest::newRow("inspection tab") << false;
    QTest::newRow("self-check") << true;
  }
  void theMaterialsSectionFollowsTheChoice() {
    QFETCH(bool, selfCheck);
    m_overview = materialsOverview();
    open(inputs(selfCheck));
    QTRY_VERIFY(state().overview() && !state().loading());
    // Made while procedures is selected, so the change to waste and the later choices all pass
    // through it.
    QAbstractItemModelTester tester(m_page->materialsSection()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    state().selectNode(QStringLiteral("waste"));
    // The impact report is hidden among the originals.
    QCOMPARE(m_page->materialsSection()->model()->rowCount(), 1);
    // File 11 is the row that remains of the two materials; file 12 is the impact report.
    QVERIFY(find(QStringLiteral("inspection-material-11")));
    QCOMPARE(shown("inspection-choose-files"), selfCheck);
    QVERIFY(!shown("inspection-restore-auto"));
    // The summary belongs to the inspection tab; the self-check page offers choosing files
    // instead.
    QCOMPARE(shown("inspection-summary"), !selfCheck);
    if (!selfCheck) QCOMPARE(find<QLabel>(QStringLiteral("inspection-summary-title"))->text(), QStringLiteral("已有自查结果"));
    // Check points fold open and closed.
    QVERIFY(shown("inspection-requirements"));
    // Folded at first: the button is there, the text is not.
    QVERIFY(!shown("inspection-requirements-text"));
    find<QPushButton>(QStringLiteral("inspection-requirements"))->click();
    QVERIFY(shown("inspection-requirements-text"));
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-requirements-text"))->text(),
             QStringLiteral("·  危废台账齐全\n·  转移联单可追溯"));
    // A stored choice replaces the originals on the self-check page only.
    state().setChosenMaterials(QStringLiteral("waste"), {material(21, QStringLiteral("转移联单.pdf")),
                                                         material(22, QStringLiteral("台账.xlsx"))});
    // The choice is stored in both rows, but the inspection tab goes on listing the node's one
    // original.
    QCOMPARE(m_page->materialsSection()->model()->rowCount(), selfCheck ? 2 : 1);
    QCOMPARE(shown("inspection-restore-auto"), selfCheck);
    if (selfCheck) {
      find<QPushButton>(QStringLiteral("inspection-restore-auto"))->click();
      // Restoring removes the key. An empty list in its place would be a choice of no files, which
      // means something else.
      QVERIFY(!state().chosenMaterials().contains(QStringLiteral("waste")));
      QVERIFY(!shown("inspection-restore-auto"));
      QCOMPARE(m_page->materialsSection()->model()->rowCount(), 1);
    }
    // A node whose only originals are impact reports says it has none.
    state().selectNode(QStringLiteral("disclosure"));
    QVERIFY(shown("inspection-materials-empty"));
    // The wording follows the page: only the self-check page can offer to choose from the archive.
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-materials-empty"))->text(),
             selfCheck ? QStringLiteral("当前范围暂无关联原件，可选择已有档案。") : QStringLiteral("暂无关联附件"));
  }

  void choosingFilesThroughThePicker_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("confirm") << QStringLiteral("confirm");
    QTest::newRow("confirm nothing") << QStringLiteral("empty");
    QTest::newRow("close") << QStringLiteral("close");
    QTest::newRow("context switched") << QStringLiteral("switch");
  }
  void choosingFilesThroughThePicker() {
    QFETCH(QString, how);
    // Files 31 and 11 are listed, 12 is not. So 12 is chosen from the start, coming from the node,
    // without having a row of its own in the picker.
    svc().on("GET", apiPath("file_spaces.php"), FakeReply::ok(Json{
        {"items", Json::array({Json{{"fileId", 31}, {"name", "废气监测报告.pdf"}}, Json{{"fileId", 11}, {"name", "危废台账.xlsx"}}})},
        {"hasMore", false}}));
    m_overview = materialsOverview();
    ActivityRegistry activity(m_harness->clock);
    auto pair = platform::BinaryMessenger::createPair();
    shell::DesktopWindowChrome chrome(activity, pair.first, pair.first);
    // A raw pointer to a local object, so it is set back to null at the end of the slot, before
    // the chrome goes out of scope.
    business::setBusinessDetailChrome(&chrome);
    m_host = account_views::makeHost(QSize(1280, 720));
    auto *navigator = new kit::Navigator(m_host.get());
    navigator->resize(1280, 720);
    // Built by hand instead of through open(), because the picker is shown on a navigator that has
    // to stand above the page.
    m_page = new EnvironmentalInspectionWorkbench(inputs(true), m_harness->clock, {});
    navigator->push(m_page, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    m_host->show();
    navigator->show();
    QTRY_VERIFY(state().overview() && !state().loading());
    state().selectNode(QStringLiteral("waste"));
    find<QPushButton>(QStringLiteral("inspection-choose-files"))->click();
    archive::InspectionArchivePicker *picker = nullptr;
    // The assignment is part of the condition, so the search is repeated until the picker exists
    // and the pointer is set by then.
    QTRY_VERIFY((picker = m_host->findChild<archive::InspectionArchivePicker *>()));
    QTRY_VERIFY(!picker->state().loading());
    QCOMPARE(picker->state().options().title, QStringLiteral("固废管理核查资料"));
    // Starts from the node's own materials.
    QCOMPARE(picker->state().chosen().size(), 2);
    if (how == u"confirm") {
      // Adds 31 behind the 11 and 12 chosen at the start, which makes three with 31 last.
      picker->findChild<QCheckBox *>(QStringLiteral("archive-picker-row-31-tick"))->click();
      picker->findChild<QPushButton *>(QStringLiteral("archive-picker-confirm"))->click();
      QTRY_VERIFY(state().chosenMaterials().contains(QStringLiteral("waste")));
      QCOMPARE(state().chosenMaterials().value(QStringLiteral("waste")).size(), 3);
      QCOMPARE(state().chosenMaterials().value(QStringLiteral("waste")).last().fileId, 31);
    } else if (how == u"empty") {
      // The click takes the tick away again, since 11 was chosen from the start. File 12 has no
      // row to click and is taken out through the state; the id is enough, so the name is left
      // empty.
      picker->findChild<QCheckBox *>(QStringLiteral("archive-picker-row-11-tick"))->click();
      picker->state().choose(material(12, QString()), false);
      picker->findChild<QPushButton *>(QStringLiteral("archive-picker-confirm"))->click();
      // The key is there with an empty list: confirming nothing is a choice of its own and differs
      // from never having chosen.
      QTRY_VERIFY(state().chosenMaterials().contains(QStringLiteral("waste")));
      QVERIFY(state().chosenMaterials().value(QStringLiteral("waste")).isEmpty());
      QVERIFY(shown("inspection-materials-empty"));
      QVERIFY(shown("inspection-restore-auto"));
    } else if (how == u"close") {
      picker->findChild<QToolButton *>(QStringLiteral("archive-picker-close"))->click();
      QTRY_VERIFY(!m_host->findChild<archive::InspectionArchivePicker *>());
      // Time for a late result to arrive, since the check after it is that nothing was stored.
      QTest::qWait(20);
      QVERIFY(!state().chosenMaterials().contains(QStringLiteral("waste")));
    } else {
      // Context first, then the signal: on the signal the picker compares itself with the
      // workbench's context, which must have changed by then.
      state().setContext(QStringLiteral("org_member:4"), QStringLiteral("7:org_member:4"), state().inputs().repository);
      Q_EMIT m_harness->auth->changed();
      // The picker no longer belongs to the workbench's context: it cannot answer.
      QVERIFY(picker->findChild<QLabel *>(QStringLiteral("archive-picker-identity-lost"))->isVisibleTo(picker));
      QVERIFY(!picker->findChild<QPushButton *>(QStringLiteral("archive-picker-confirm"))->isEnabled());
      // Answers past the disabled button, as a late result would. The picker closes, and the
      // workbench must not store the file under the new context.
      picker->finish(QList<archive::ArchiveMaterial>{material(31, QStringLiteral("迟到"))});
      QTRY_VERIFY(!m_host->findChild<archive::InspectionArchivePicker *>());
      QTest::qWait(20);
      QVERIFY(!state().chosenMaterials().contains(QStringLiteral("waste")));
    }
    // The widgets go while the chrome still exists, and only then is the shared pointer cleared.
    m_host.reset();
    m_page = nullptr;
    business::setBusinessDetailChrome(nullptr);
  }

  // The bodies of the workbench's POST requests in the order of arrival. Parsing throws on a body
  // that is not JSON.
  QList<Json> posts() {
    QList<Json> out;
    for (const auto &request : svc().requests()) {
      if (request.method == "POST" && request.path.endsWith(QStringLiteral("environmental_inspection_workbench.php")))
        out << Json::parse(request.body.toStdString());
    }
    return out;
  }

  void reviewingANode_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("chosen");  // "none", "empty" or "two"
    QTest::addColumn<bool>("sent");
    // A node already running is left alone: no request goes out, and the task still finishes.
    QTest::newRow("running does nothing") << QStringLiteral("running") << QStringLiteral("none") << false;
    QTest::newRow("needs material, no choice") << QStringLiteral("needs_material") << QStringLiteral("none") << true;
    QTest::newRow("empty choice sends an empty list") << QStringLiteral("completed") << QStringLiteral("empty") << true;
    QTest::newRow("two chosen") << QStringLiteral("failed") << QStringLiteral("two") << true;
  }
  void reviewingANode() {
    QFETCH(QString, state);
    QFETCH(QString, chosen);
    QFETCH(bool, sent);
    // The column named "state" hides the method of that name inside this slot, hence the this->
    // below.
    m_overview = overviewJson(state);
    svc().on("POST", apiPath("environmental_inspection_workbench.php"), FakeReply::ok({{"accepted", true}}));
    makeState(inputs(true));
    QTRY_VERIFY(this->state().overview() && !this->state().loading());
    // Stores an empty list, which is not the same as the "none" rows, where the key does not
    // exist.
    if (chosen == u"empty") this->state().setChosenMaterials(QStringLiteral("layout"), {});
    if (chosen == u"two")
      this->state().setChosenMaterials(QStringLiteral("layout"), {material(5, QStringLiteral("a")), material(3, QStringLiteral("b"))});
    // Changed after the first load, so only the reload that follows the review can find the node
    // queued.
    m_overview = overviewJson(QStringLiteral("queued"));
    bool done = false;
    // The lambda is a named local because the coroutine goes on using its captures after it has
    // been suspended; a temporary lambda would be gone by then. The task is kept in a variable for
    // the whole slot.
    auto run = [&]() -> QCoro::Task<> {
      co_await this->state()._review(this->state().node(QStringLiteral("layout")));
      done = true;
    };
    QCoro::Task<> task = run();
    // Already set when the call first suspends, so a second click finds the node busy before the
    // server has answered.
    if (sent) QVERIFY(this->state().isStarting(QStringLiteral("layout")));
    QTRY_VERIFY(done);
    QVERIFY(!this->state().isStarting(QStringLiteral("layout")));
    const QList<Json> sentBodies = posts();
    QCOMPARE(sentBodies.size(), sent ? 1 : 0);
    if (!sent) return;
    const Json body = sentBodies.first();
    QCOMPARE(body["action"], Json("review"));
    QCOMPARE(body["nodeKey"], Json("layout"));
    // A random UUID, version 4. Text that is no UUID parses to the null one, whose version is not
    // Random, so the check covers the format as well.
    QVERIFY(QUuid::fromString(QString::fromStdString(body["requestId"].get<std::string>())).version() == QUuid::Random);
    // Three cases the server can tell apart: no field when nothing was chosen, an empty list for
    // an empty choice, and the chosen ids in the order of choosing, 5 before 3 and not sorted.
    if (chosen == u"none") QVERIFY(!body.contains("fileIds"));
    if (chosen == u"empty") QCOMPARE(body["fileIds"], Json::array());
    if (chosen == u"two") QCOMPARE(body["fileIds"], Json::array({5, 3}));
    // The reload after it found the node queued: the poll runs.
    QCOMPARE(this->state().node(QStringLiteral("layout")).state, QStringLiteral("queued"));
    QVERIFY(this->state().polling());
  }

  void aPreciseResultIsReplacedOnlyWhenConfirmed_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("dismissed") << false;
    QTest::newRow("confirmed") << true;
  }
  void aPreciseResultIsReplacedOnlyWhenConfirmed() {
    QFETCH(bool, confirm);
    m_overview = overviewJson();
    // nodes[1] is the layout node. A result from outside is what makes the review ask first;
    // without it the slot above sends at once.
    m_overview["nodes"][1]["result"] = {{"resultOrigin", "external_precise"}};
    svc().on("POST", apiPath("environmental_inspection_workbench.php"), FakeReply::ok({{"accepted", true}}));
    makeState(inputs(true));
    QTRY_VERIFY(state().overview() && !state().loading());
    QStringList asked;
    // Takes the place of the dialogue: it notes the title and the label of the button and answers
    // at once with the row's value.
    state().setConfirm([&asked, confirm](QString title, QString, QString label) -> QCoro::Task<bool> {
      asked << title << label;
      co_return confirm;
    });
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
      co_await state()._review(state().node(QStringLiteral("layout")));
      done = true;
    };
    QCoro::Task<> task = run();
    // The task ends in both rows; a dismissed question must not leave it hanging.
    QTRY_VERIFY(done);
    QCOMPARE(asked, (QStringList{QStringLiteral("重新进行AI核查？"), QStringLiteral("重新核查")}));
    // Dismissing sends nothing, so the precise result stays as it is.
    QCOMPARE(posts().size(), confirm ? 1 : 0);
  }

  void aReviewThatFailsSaysSoAndKeepsTheChoice() {
    svc().on("POST", apiPath("environmental_inspection_workbench.php"),
             FakeReply::error(500, QStringLiteral("忙"), 500));
    makeState(inputs(true));
    QTRY_VERIFY(state().overview() && !state().loading());
    state().setChosenMaterials(QStringLiteral("layout"), {material(5, QStringLiteral("a"))});
    // Set up before the review starts, because a spy records only what is emitted after it was
    // made.
    QSignalSpy messages(&state(), &InspectionWorkbenchState::message);
    async::runDetached(state()._review(state().node(QStringLiteral("layout"))));
    QTRY_COMPARE(messages.size(), 1);
    // A fixed text, not the server's own words; a failed report request, further down, does show
    // those.
    QCOMPARE(messages.first().first().toString(), InspectionWorkbenchState::kReviewFailedText);
    QCOMPARE(state().chosenMaterials().value(QStringLiteral("layout")).size(), 1);
    // The mark has to go after a failure too, or the node would look as if it were still being
    // started.
    QTRY_VERIFY(!state().isStarting(QStringLiteral("layout")));
  }

  void reportTexts() {
    archive::InspectionNode report;
    // The summary is only the fallback: as soon as there is markdown, as in the next result, that
    // is the text.
    report.result = Json{{"summary", "只有摘要"}};
    QCOMPARE(inspectionReportText(report), QStringLiteral("只有摘要"));
    report.result = Json{{"summary", "摘要"}, {"markdown", "# 汇总"}};
    report.stale = true;
    QCOMPARE(inspectionReportText(report), QStringLiteral("> 来源资料或核查结果已有变化，以下为历史结果。\n\n# 汇总"));
    report.stale = false;
    // Either sign of age brings the note: the flag with a normal state, or the state "stale" with
    // the flag off.
    report.state = QStringLiteral("stale");
    QVERIFY(inspectionReportText(report).startsWith(QStringLiteral("> 来源资料")));
  }

  void theReportPageFollowsThePollAndCopiesExportsShares() {
    svc().on("POST", apiPath("environmental_inspection_workbench.php"), FakeReply::ok({{"accepted", true}}));
    makeState(inputs(true));
    QTRY_VERIFY(state().overview() && !state().loading());
    std::optional<Json> shared;
    QByteArray saved;
    QString savedName;
    auto host = account_views::makeHost(QSize(1280, 720));
    // The page is given the state by reference. The host is a local of this slot and is destroyed
    // before cleanup() resets the state.
    auto *page = new InspectionReportPage(
        state(), [&shared](const Json &result) { shared = result; },
        [&saved, &savedName](QByteArray bytes, QString name) -> QCoro::Task<std::optional<QString>> {
          saved = bytes;
          savedName = name;
          co_return QStringLiteral("/tmp/x.md");
        },
        host.get());
    page->resize(1280, 720);
    host->show();
    page->show();
    auto pageShown = [page](const char *name) {
      QWidget *w = page->findChild<QWidget *>(QString::fromLatin1(name));
      return w && w->isVisibleTo(page);
    };
    QVERIFY(pageShown("inspection-report-generate"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("inspection-report-empty"))->text(), QStringLiteral("尚无核查汇总"));
    // Generating: the report node runs, then the poll finds it done.
    m_overview = overviewJson(QStringLiteral("completed"), QStringLiteral("running"));
    page->findChild<QPushButton *>(QStringLiteral("inspection-report-generate"))->click();
    // Waits for all three: the request is out, the reload after it is done and the start mark is
    // gone. Only then do the texts below belong to the running report.
    QTRY_VERIFY(posts().size() == 1 && !state().loading() && !state().isStarting(QStringLiteral("report")));
    QCOMPARE(posts().first()["action"], Json("report"));
    QVERIFY(pageShown("inspection-report-progress"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("inspection-report-empty"))->text(), QStringLiteral("正在汇总核查结果"));
    m_overview = overviewJson();
    m_overview["report"] = {{"key", "report"}, {"state", "completed"}, {"stale", true},
                            {"result", {{"markdown", "# 迎检综合报告\n\n<b>粗</b> [链接](javascript:alert(1))"}}}};
    // The report is the only busy part here, and it alone keeps the poll going; this tick brings
    // the finished text.
    m_harness->clock.advance(5000ms);
    QTRY_VERIFY(pageShown("inspection-report-text"));
    QVERIFY(!pageShown("inspection-report-progress"));
    QVERIFY(page->shownText().startsWith(QStringLiteral("> 来源资料或核查结果已有变化")));
    auto *text = page->findChild<QTextBrowser *>(QStringLiteral("inspection-report-text"));
    QVERIFY(text->toPlainText().contains(QStringLiteral("<b>粗</b>")));  // raw HTML stays text
    // With openLinks off, the text view does not follow a link by itself but emits anchorClicked,
    // where the page decides.
    QVERIFY(!text->openLinks());
    // Only web links with nothing before the host leave for the browser.
    LinkCatcher links;
    // Links of both schemes go to the catcher instead of the system's browser; other schemes are
    // not routed to it.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &links, "open");
    // Runs on every way out, including an early return from a failed check. The handlers must not
    // outlive the local catcher.
    const auto unset = qScopeGuard([] {
      QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
      QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    });
    // Two links carry user information before the host, one names a file and one is a script. Just
    // the last, a plain web address, may arrive.
    for (const char *link : {"https://a@b/", "https://www.mee.gov.cn:x@evil.cn/", "file:///etc/passwd",
                             "javascript:alert(1)", "https://www.mee.gov.cn/zcwj/"})
      Q_EMIT text->anchorClicked(QUrl(QString::fromLatin1(link)));
    QCOMPARE(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.mee.gov.cn/zcwj/"))});
    page->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), page->shownText());
    async::runDetached(page->exportReport());
    QTRY_VERIFY(!saved.isEmpty());
    // Copy, export and share all give the shown text, so the note about outdated sources goes
    // along with the report in each of them.
    QCOMPARE(QString::fromUtf8(saved), page->shownText());
    QVERIFY(savedName.startsWith(QStringLiteral("企业环保迎检汇总-")) && savedName.endsWith(QStringLiteral(".md")));
    page->share();
    QVERIFY(shared);
    QCOMPARE(QString::fromStdString((*shared)["markdown"].get<std::string>()), page->shownText());
    VERIFY_LAYOUT(host.get());
    grabPicture(host.get(), QStringLiteral("inspection-report-1280x720.png"));
  }

  void aLimitedScopeCannotAskForTheReport() {
    InspectionWorkbenchInputs in = inputs(true);
    in.limitedScope = true;
    makeState(std::move(in));
    QTRY_VERIFY(state().overview() && !state().loading());
    // Called directly, past any button, so it is the state itself that refuses.
    async::runDetached(state()._report());
    // Gives a request the time to arrive before the check that there is none.
    QTest::qWait(20);
    QVERIFY(posts().isEmpty());
  }

  void aFailedReportRequestShowsTheServersMessage() {
    svc().on("POST", apiPath("environmental_inspection_workbench.php"),
             FakeReply::error(409, QStringLiteral("汇总正在生成，请稍候"), 409));
    makeState(inputs(true));
    QTRY_VERIFY(state().overview() && !state().loading());
    async::runDetached(state()._report());
    QTRY_VERIFY(state().reportError().has_value());
    // The message of the answer is shown word for word, so the user learns why the request was
    // turned down.
    QCOMPARE(*state().reportError(), QStringLiteral("汇总正在生成，请稍候"));
  }

  // "补充资料 / 继续交流": the dialogue's key and facts come from the node; an output kept from it
  // joins the node's chosen files (a file of the same id replaced in place) and is saved.
  void discussingANode() {
    // The waste node has two materials and a stale result, so the context below has something in
    // most of its fields.
    m_overview = materialsOverview();
    QStringList discussed;
    EnvironmentalInspectionWorkbench::Callbacks callbacks;
    callbacks.discuss = [&discussed](const InspectionNode &node) { discussed << node.key; };
    open(inputs(true), QSize(1280, 720), nullptr, std::move(callbacks));
    QTRY_VERIFY(state().overview() && !state().loading());
    // The button checked below belongs to the AI mode, so that mode is chosen first.
    state().setAiMode(true);
    state().selectNode(QStringLiteral("waste"));
    const InspectionNode node = state().node(QStringLiteral("waste"));
    QCOMPARE(InspectionWorkbenchState::discussKey(node), QStringLiteral("inspection:waste::"));
    const Json context = state().discussContext(node);
    QStringList keys;
    // Read in the order they were inserted; the compare below fixes that order along with the
    // names.
    for (auto it = context.begin(); it != context.end(); ++it) keys << QString::fromStdString(it.key());
    QCOMPARE(keys, QStringList({"目标", "来源页面", "页面用途", "环节", "检查期间", "设施或排放口", "资料", "已有核查结果",
                                "结果已过期", "当前状态", "失败原因"}));
    QCOMPARE(QString::fromStdString(context["来源页面"].get<std::string>()), QStringLiteral("环保迎检 → ") + node.title());
    // Both files are told to the dialogue, also the impact report that the list of originals
    // hides.
    QCOMPARE(context["资料"].size(), size_t(2));
    QCOMPARE(context["资料"][0]["fileId"], Json(11));
    QCOMPARE(context["资料"][0]["文件名"], Json("危废台账.xlsx"));
    QCOMPARE(context["已有核查结果"]["assessment"], Json("no_obvious_issue"));
    QCOMPARE(context["结果已过期"], Json(true));
    QCOMPARE(context["当前状态"], Json("completed"));
    // The key is present with null when nothing failed, so the set of fields does not depend on
    // the node's state.
    QVERIFY(context["失败原因"].is_null());

    auto *button = find<QPushButton>(QStringLiteral("inspection-business-dialogue"));
    QVERIFY(button);
    QTRY_VERIFY(button->isVisibleTo(m_page) && button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("补充资料 / 继续交流"));
    button->click();
    QCOMPARE(discussed, QStringList{QStringLiteral("waste")});

    // Without a choice the kept file goes after the node's materials as they were at opening.
    QVERIFY(state().keepDiscussOutput(QStringLiteral("waste"), node.materials, material(20, QStringLiteral("核查结论.docx"))));
    QList<qint64> ids;
    for (const ArchiveMaterial &file : state().chosenMaterials().value(QStringLiteral("waste"))) ids << file.fileId;
    // No choice existed, so the list starts from the materials passed in, 11 and 12, and the kept
    // file 20 is added at the end.
    QCOMPARE(ids, (QList<qint64>{11, 12, 20}));
    // The same id again replaces that file where it stands; the choice is what was saved.
    QVERIFY(state().keepDiscussOutput(QStringLiteral("waste"), {}, material(11, QStringLiteral("危废台账（新）.xlsx"))));
    const QList<ArchiveMaterial> chosen = state().chosenMaterials().value(QStringLiteral("waste"));
    // The empty list passed in does not matter once there is a choice: 11, 12, 20 stays the base,
    // and 11 is replaced where it stands, so the size remains 3.
    QCOMPARE(chosen.size(), 3);
    QCOMPARE(chosen[0].displayName, QStringLiteral("危废台账（新）.xlsx"));
    // Goes through the reader that the page uses on opening, so what was stored is also shown to
    // be readable.
    const InspectionSavedSelection saved = readInspectionSelection(
        store::Preferences::instance().text(inspectionSelectionKey(kScope)).toUtf8());
    QCOMPARE(saved.chosen.value(QStringLiteral("waste")).size(), 3);
  }

  // The AI result in full: the clean heading with findings still listed, the counts, a finding
  // with and without details, "安排处理" with the finding unchanged, the check icons, the tiles.
  void theResultSection() {
    // Each list holds something to be skipped or merged: a finding that is only a string, a blank
    // material, the same project twice. The second finding has a reference and nothing else.
    Json result = {{"assessment", "no_obvious_issue"},
                   {"findings", Json::array({Json{{"title", "台账缺页"}, {"summary", "缺三月"}, {"suggestion", "补录"},
                                                  {"refs", Json::array({Json{{"fileId", 11}, {"fileName", "台账.xlsx"}}})},
                                                  {"businessRefs", Json::array({Json{{"kind", "project"}, {"id", "p1"}},
                                                                                Json{{"kind", "project"}, {"id", "p1"}}})}},
                                              Json{{"refs", Json::array({Json{{"fileId", 12}}})}}, "junk"})},
                   {"missingMaterials", Json::array({"转移联单", " "})},
                   {"checks", Json::array({Json{{"state", "covered"}, {"requirement", "台账齐全"}},
                                           Json{{"state", "partial"}, {"requirement", "联单"}, {"detail", "缺一份"}}})},
                   {"businessFacts", Json::array({Json{{"text", "月度转移"}}})},
                   {"facts", Json::array({Json{{"text", "已签约"}}})},
                   {"summary", "依据台账"},
                   {"limitations", Json::array({"仅本年"})}};
    m_overview = overviewJson();
    m_overview["nodes"].push_back({{"key", "waste"}, {"state", "completed"}, {"result", result}});
    // Failed, with a result that has an assessment and no lists, for the empty case at the end.
    m_overview["nodes"].push_back({{"key", "disclosure"}, {"state", "failed"}, {"result", {{"assessment", "x"}}}});
    QList<std::pair<QString, Json>> arranged;
    QList<Json> opened;
    EnvironmentalInspectionWorkbench::Callbacks callbacks;
    callbacks.arrange = [&arranged](const QString &key, const Json &finding) { arranged.append({key, finding}); };
    callbacks.openReference = [&opened](const Json &ref) { opened.append(ref); };
    open(inputs(true), QSize(1280, 720), nullptr, std::move(callbacks));
    QTRY_VERIFY(state().overview() && !state().loading());
    state().setAiMode(true);
    state().selectNode(QStringLiteral("waste"));
    QTRY_VERIFY(shown("inspection-results-heading"));
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-results-heading"))->text(), QStringLiteral("已核资料未发现明显问题"));
    // The clean mark follows the assessment alone and stays although there are findings.
    QVERIFY(find(QStringLiteral("inspection-results-heading-icon"))->property("clean").toBool());
    // One check of two is covered, so 1 is confirmed. The string among the findings is dropped,
    // which leaves 2, and the blank material is dropped, which leaves 1.
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-results-counts"))->text(),
             QStringLiteral("已核实 1 项 · 待核实 2 项 · 待补材料 1 项"));
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-finding-0"))->text(), QStringLiteral("台账缺页"));
    // A finding without a title gets a general heading instead of an empty line.
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-finding-1"))->text(), QStringLiteral("待核实事项"));
    // Details fold; the second finding has none but keeps its reference and "安排处理".
    QTRY_VERIFY(shown("inspection-finding-0-tile"));  // the rebuilt rows show on the next turn
    QVERIFY(!shown("inspection-finding-0-suggestion"));
    find<QPushButton>(QStringLiteral("inspection-finding-0-tile-toggle"))->click();
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-finding-0-suggestion"))->text(), QStringLiteral("建议：补录"));
    // Not even created, since this finding has neither a summary nor a suggestion to fold away.
    QVERIFY(!find(QStringLiteral("inspection-finding-1-tile")));
    QVERIFY(shown("inspection-finding-1-ref-0"));
    find<QPushButton>(QStringLiteral("inspection-finding-1-arrange"))->click();
    QCOMPARE(arranged.size(), 1);
    QCOMPARE(arranged[0].first, QStringLiteral("waste"));
    // The very object from the result comes back, so whoever handles it gets the finding with its
    // references and not a shortened copy.
    QCOMPARE(arranged[0].second, result["findings"][1]);
    // Two references to one project: one link, and it reads "查看项目".
    QVERIFY(find(QStringLiteral("inspection-finding-0-links-0")));
    QVERIFY(!find(QStringLiteral("inspection-finding-0-links-1")));
    QCOMPARE(find<QPushButton>(QStringLiteral("inspection-finding-0-links-0"))->text(), QStringLiteral("查看项目"));
    find<QPushButton>(QStringLiteral("inspection-finding-0-links-0"))->click();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-missing"))->text(), QStringLiteral("· 转移联单"));
    for (const char *tile : {"inspection-results-checks", "inspection-results-business-facts", "inspection-results-facts",
                             "inspection-results-explanation-tile"}) {
      QVERIFY2(shown(QString::fromLatin1(tile)), tile);
      // Every tile starts closed; a missing one would already have failed the line before.
      QVERIFY2(!find<InspectionTile>(QString::fromLatin1(tile))->isOpen(), tile);
    }
    QVERIFY(find(QStringLiteral("inspection-check-0-icon"))->property("covered").toBool());
    // Partial is not covered, so the icon differs even though some evidence exists.
    QVERIFY(!find(QStringLiteral("inspection-check-1-icon"))->property("covered").toBool());
    // The tile stays open when the same result comes back from a reload.
    find<QPushButton>(QStringLiteral("inspection-results-checks-toggle"))->click();
    async::runDetached(state()._load());
    QTRY_VERIFY(!state().loading());
    // The rebuilt section takes over which tiles are open; without that a poll would close a tile
    // while someone reads it.
    QVERIFY(find<InspectionTile>(QStringLiteral("inspection-results-checks"))->isOpen());
    // A failed node whose result has nothing but an assessment: three zeros and the one tile.
    state().selectNode(QStringLiteral("disclosure"));
    QTRY_COMPARE(find<QLabel>(QStringLiteral("inspection-results-counts"))->text(),
                 QStringLiteral("已核实 0 项 · 待核实 0 项 · 待补材料 0 项"));
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-results-heading"))->text(), QStringLiteral("还需补充证据"));
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-results-failed"))->text(),
             QStringLiteral("本次核查未完成，资料仍在，可重新核查。"));
    QVERIFY(find(QStringLiteral("inspection-results-failed"))->styleSheet().contains(QStringLiteral("#9A5B00")));
    // Without checks the tile is left out altogether instead of being shown empty.
    QVERIFY(!find(QStringLiteral("inspection-results-checks")));
    QTRY_VERIFY(shown("inspection-results-explanation-tile"));
    QTest::qWait(50);
    VERIFY_LAYOUT(m_host.get());
  }

  // An entry block: the description tile only when the text differs from the title, the record's
  // form in "查看记录内容", the links.
  void theEntryBlock() {
    Json facts = Json::array();
    // Text and title are equal, so a description would repeat the heading.
    facts.push_back({{"title", "许可证"}, {"text", "许可证"}, {"type", "permit"}, {"data", {{"id", 1}, {"objectName", "一厂"}}}});
    // Has what the first one lacks: another text, a link without a label, and a form with its
    // values. The string among the links is to be skipped.
    facts.push_back({{"title", "巡检"},
                     {"text", "每日巡检记录"},
                     {"type", "record"},
                     {"businessRefs", Json::array({Json{{"kind", "asset"}, {"id", "a1"}}, "junk"})},
                     {"data",
                      {{"id", 2},
                       {"objectName", "污水站"},
                       {"formSnapshot", {{"fields", Json::array({Json{{"key", "ph"}, {"label", "pH 值"}, {"type", "number"}}})}}},
                       {"values", {{"ph", 7}}}}}});
    // Puts these two in place of the facts of procedures, which is the step selected at the start,
    // so none has to be selected below.
    m_overview["nodes"][0]["businessFacts"] = facts;
    QList<Json> opened;
    EnvironmentalInspectionWorkbench::Callbacks callbacks;
    callbacks.openReference = [&opened](const Json &ref) { opened.append(ref); };
    open(inputs(false), QSize(1280, 720), nullptr, std::move(callbacks));
    QTRY_VERIFY(state().overview() && !state().loading());
    // Type and record id name the row: "permit:1" here and "record:2" below.
    QTRY_VERIFY(shown("inspection-fact-permit:1"));
    QVERIFY(!find(QStringLiteral("inspection-fact-permit:1-description")));
    QCOMPARE(find<QLabel>(QStringLiteral("inspection-fact-permit:1-content"))->text(), QStringLiteral("对象：一厂"));
    QVERIFY(shown("inspection-fact-record:2-description"));
    // The tile is there, but its text stays hidden until it is opened.
    QVERIFY(!shown("inspection-fact-record:2-text"));
    QVERIFY(shown("inspection-fact-record:2-record"));
    QVERIFY(!find<InspectionTile>(QStringLiteral("inspection-fact-record:2-record"))->isOpen());
    // The name of the record table carries context, type and id, so the same record in another
    // context gets a different one.
    QVERIFY(find(QStringLiteral("inspection-record-table/org_member:3/record/2")));
    // The label of a link without one comes from the entry that names the object.
    auto *link = find<QPushButton>(QStringLiteral("inspection-fact-record:2-links-0"));
    QVERIFY(link);
    QCOMPARE(link->text(), QStringLiteral("污水站"));
    link->click();
    // The reference is handed on as it came; the label found for the button is not written into
    // it.
    QCOMPARE(opened, (QList<Json>{Json{{"kind", "asset"}, {"id", "a1"}}}));
  }

  // "在日常管理中维护" on the self-check page only, for a domain the shell can open ("permits" for the
  // procedures node); the workbench reloads when that page is closed.
  void maintainingInDailyManagement_data() {
    QTest::addColumn<bool>("selfCheck");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("self-check") << true << true;
    QTest::newRow("self-check, no page for the domain") << true << false;
    QTest::newRow("inspection tab") << false << true;
  }
  void maintainingInDailyManagement() {
    QFETCH(bool, selfCheck);
    QFETCH(bool, allowed);
    QStringList asked;
    QStringList opened;
    // Stands for closing the maintenance page. The callback holds a copy, and completing the
    // original below releases it, so copies share one outcome.
    kit::OneShot<bool> closed;
    EnvironmentalInspectionWorkbench::Callbacks callbacks;
    callbacks.canMaintain = [&asked, allowed](const QString &domain) {
      asked << domain;
      return allowed;
    };
    // Records the domain and then waits like an open page; the workbench awaits this task.
    callbacks.maintain = [&opened, closed](QString domain) -> QCoro::Task<> {
      opened << domain;
      co_await closed;
    };
    open(inputs(selfCheck), QSize(1280, 720), nullptr, std::move(callbacks));
    QTRY_VERIFY(state().overview() && !state().loading());
    // The button belongs to the business mode, which the self-check page has to be switched to.
    state().setAiMode(false);
    QTRY_VERIFY(shown("inspection-facts"));
    // Two conditions together: the page has to be the self-check one, and the shell has to accept
    // the domain.
    QCOMPARE(shown("inspection-facts-maintain"), selfCheck && allowed);
    if (!selfCheck || !allowed) return;
    QVERIFY(asked.contains(QStringLiteral("permits")));
    const int before = overviewRequests();
    find<QPushButton>(QStringLiteral("inspection-facts-maintain"))->click();
    QTRY_COMPARE(opened, QStringList{QStringLiteral("permits")});
    QTest::qWait(30);
    // While the maintenance page is open nothing is loaded; only the completion below brings
    // exactly one more request.
    QCOMPARE(overviewRequests(), before);
    closed.complete(true);
    QTRY_COMPARE(overviewRequests(), before + 1);
  }

  // The monitoring node shows the timeline; a plan opens as its page with the attachments, and an
  // attachment closes the page before its file opens.
  void theMonitoringTimeline() {
    // Of the three file ids only 11 is usable; the text and the zero are to be left out.
    Json plan = {{"id", "m1"}, {"kind", "monitoring_plan"}, {"title", "年度监测计划"}, {"fileIds", Json::array({11, "x", 0})}};
    // The same plan is the data of a fact, so the page can find the fact it came from and, through
    // it, the reference to file 31.
    m_overview["nodes"].push_back({{"key", "monitoring"},
                                   {"state", "completed"},
                                   {"materials", Json::array({Json{{"fileId", 11}, {"name", "监测方案.pdf"}}})},
                                   {"businessFacts", Json::array({Json{{"title", "年度监测计划"},
                                                                       {"refs", Json::array({Json{{"fileId", 31}, {"fileName", "委托书.pdf"}}})},
                                                                       {"data", plan}}})}});
    QList<archive::ArchiveMaterial> opened;
    EnvironmentalInspectionWorkbench::Callbacks callbacks;
    callbacks.openMaterial = [&opened](const archive::ArchiveMaterial &m) { opened.append(m); };
    ActivityRegistry activity(m_harness->clock);
    auto pair = platform::BinaryMessenger::createPair();
    shell::DesktopWindowChrome chrome(activity, pair.first, pair.first);
    business::setBusinessDetailChrome(&chrome);
    m_host = account_views::makeHost(QSize(1280, 720));
    auto *navigator = new kit::Navigator(m_host.get());
    navigator->resize(1280, 720);
    // Given to the navigator and not to open(), because the plan is pushed as a page of its own
    // above this one.
    m_page = new EnvironmentalInspectionWorkbench(inputs(false), m_harness->clock, std::move(callbacks));
    navigator->push(m_page, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    m_host->show();
    navigator->show();
    QTRY_VERIFY(state().overview() && !state().loading());
    state().selectNode(QStringLiteral("monitoring"));
    QTRY_VERIFY(shown("inspection-monitoring"));
    QVERIFY(!shown("inspection-facts"));
    // Opens the entry directly with its record, as a click in the timeline would; the task is
    // still waiting while the page is up.
    async::runDetached(m_page->_openMonitoringEntry(plan));
    QWidget *page = nullptr;
    QTRY_VERIFY((page = m_host->findChild<QWidget *>(QStringLiteral("inspection-monitoring-plan"))));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("inspection-monitoring-title"))->text(), QStringLiteral("检测计划"));
    // Two files from two sources: 11 from the plan itself and 31 from the refs of the fact around
    // it.
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("inspection-attachments-title"))->text(), QStringLiteral("附件 · 2份"));
    QWidget *row = page->findChild<QWidget *>(QStringLiteral("inspection-attachment-11"));
    QVERIFY(row && page->findChild<QWidget *>(QStringLiteral("inspection-attachment-31")));
    QTest::mouseClick(row, Qt::LeftButton);
    // The plan's page has to be gone before the callback's result is looked at, as the file opens
    // after the closing.
    QTRY_VERIFY(!m_host->findChild<QWidget *>(QStringLiteral("inspection-monitoring-plan")));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0].fileId, 11);
    // The plan gives only the id 11; the name comes from the node's material with that id.
    QCOMPARE(opened[0].displayName, QStringLiteral("监测方案.pdf"));
    m_host.reset();
    m_page = nullptr;
    business::setBusinessDetailChrome(nullptr);
  }

  void theDevicesOfAFacilityNode_data() {
    QTest::addColumn<bool>("withItems");
    QTest::newRow("no runtime items") << false;
    QTest::newRow("with runtime items") << true;
  }
  void theDevicesOfAFacilityNode() {
    QFETCH(bool, withItems);
    m_overview["nodes"].push_back({{"key", "facilities"}, {"state", "completed"}});
    EnvironmentalInspectionWorkbench::Callbacks callbacks;
    callbacks.assets = {Json{{"id", "o1"}, {"type", "outlet"}, {"name", "总排口"}}};
    // The item's objectId equals the id of the asset, which ties the runtime data to the outlet.
    if (withItems) callbacks.assetRuntimeItems = {Json{{"objectId", "o1"}, {"objectName", "总排口"}}};
    open(inputs(false), QSize(1280, 720), nullptr, std::move(callbacks));
    QTRY_VERIFY(state().overview() && !state().loading());
    state().selectNode(QStringLiteral("facilities"));
    // The widget may not exist before the facilities step is opened, so the pointer is checked
    // first.
    QTRY_VERIFY(m_page->deviceRelationships() && m_page->deviceRelationships()->isVisibleTo(m_page));
    // With runtime items a board is shown, without them a plain text, although there is an asset
    // in both rows. inherits() compares by name, so the class needs its full namespace here.
    QCOMPARE(m_page->deviceRelationships()->inherits("veltro::business::EnterpriseRuntimeBoard"), withItems);
    if (!withItems) QCOMPARE(find<QLabel>(QStringLiteral("inspection-devices"))->text(), QStringLiteral("暂无可查看的设备"));
    // The devices take the place of both the facts and the usual node section.
    QVERIFY(!shown("inspection-facts"));
    QVERIFY(!shown("inspection-node-section"));
    state().selectNode(QStringLiteral("procedures"));
    // The widget is kept and only hidden when another step is chosen, so the pointer can still be
    // used.
    QVERIFY(!m_page->deviceRelationships()->isVisibleTo(m_page));
  }

  void withoutADialogueThereIsNoButton() {
    open(inputs(true));
    QTRY_VERIFY(state().overview() && !state().loading());
    state().setAiMode(true);
    // Waits until the review button is there: from then on the AI mode is built, and a missing
    // dialogue button is not just one that comes later.
    QTRY_VERIFY(shown(QStringLiteral("inspection-review")));
    QVERIFY(!shown(QStringLiteral("inspection-business-dialogue")));
  }

  void theWorkspaceOffersBothPages() {
    auto context = account_views::makeContext(*m_harness);
    // The route constants are UTF-16 text, so they are converted before the lookup. A route that
    // is not registered would leave its page unreachable.
    QVERIFY(context->hasScreen(QString::fromUtf16(kInspectionWorkbenchRoute)));
    QVERIFY(context->hasScreen(QString::fromUtf16(kInspectionSelfCheckRoute)));
  }
};

// Expands to the program's entry point; the moc output has to follow in the same file, since both
// Q_OBJECT classes are defined here and not in a header.
VELTRO_TEST_MAIN(InspectionWorkbenchTest)
#include "inspection_workbench_test.moc"

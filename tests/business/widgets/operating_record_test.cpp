// The operating record screen against the fake service: how the device is settled (single
// candidate, facility id, picker, scope), the routine task's reply rules, an existing record shown
// from the workbench and then the server's copy (which brings the rights to revise and review),
// the identity change while the picker is open, and the waiting page with "重试" at 1280x720 and
// 800x600.

#include "fake_service.h"
#include "layout_walker.h"
#include "account/providers/auth_provider.h"
#include "business/screens/enterprise_operating_record_screen.h"
#include "business/screens/enterprise_record_screen.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::business;
using namespace veltro::test;

namespace {

// Both GET and POST handlers are registered on this one path, and the requests differ only in
// their action. It has to agree with the base URL in init(), which already ends in "/api".
const QString kPath = QStringLiteral("/api/enterprise_workflows.php");

// The type argument is what ties a form to devices: it has to equal an asset's "type", so
// "equipment" covers both fans at once. objectIds stays empty unless a caller passes it. The same
// JSON serves as a template and as the formSnapshot of a stored record.
Json operatingForm(const char *id, const char *type, Json objectIds = Json::array()) {
  return Json{{"id", id},           {"version", 1},     {"name", std::string("运行表 ") + id},
              {"business", "operations"}, {"recordKind", "record"}, {"status", "active"},
              {"objectType", type}, {"objectIds", std::move(objectIds)},
              {"fields", Json::array({{{"key", "state"}, {"label", "运行状态"}, {"type", "text"}}})}};
}

// Two fans with a form each, and a pump with two forms (so no candidate).
Json bench(bool manager = true) {
  // Other tests rely on positions here: oneFanBench() takes assets 0 and 2, and
  // theServersCopyBringsTheRecordsActions() edits recentRecords 1. User 7 is the actor, the author
  // of both records and the person responsible for the routine task, so changing the id in one
  // place breaks the match.
  return Json{{"actor", {{"userId", 7}, {"isManager", manager}, {"name", "演示"}}},
              {"assets", Json::array({{{"id", "f1"}, {"name", "1号风机"}, {"type", "equipment"}, {"facilityPublicId", "pub-1"}},
                                      {{"id", "f2"}, {"name", "2号风机"}, {"type", "equipment"}, {"facilityPublicId", "pub-2"}},
                                      {{"id", "p1"}, {"name", "提升泵"}, {"type", "unit"}}})},
              {"responsibilities", Json::array()},
              {"formTemplates", Json::array({operatingForm("t-fan", "equipment"), operatingForm("t-pump-a", "unit"),
                                             operatingForm("t-pump-b", "unit")})},
              // The user's own draft of the routine task and a submitted record of the first fan.
              {"recentRecords", Json::array({{{"id", "draft-9"}, {"status", "draft"}, {"routineTaskId", "rt-1"}, {"actorUserId", 7},
                                              {"formSnapshot", Json::object()}, {"values", Json::object()}},
                                             {{"id", "rec-5"}, {"status", "submitted"}, {"canRevise", true}, {"actorUserId", 7},
                                              {"objectType", "equipment"}, {"objectId", "f1"},
                                              {"formSnapshot", operatingForm("t-fan", "equipment")},
                                              {"values", {{"state", "正常"}}}}})}};
}

// Drops f2 and keeps f1 and p1. The pump still has two forms and so is no candidate, which leaves
// f1 as the only one.
Json oneFanBench() {
  Json b = bench();
  b["assets"] = Json::array({b["assets"][0], b["assets"][2]});
  return b;
}

}  // namespace

// The fake server lives for the whole run, while service, window and navigator are rebuilt for
// each test. A test registers its replies with onAction(), builds inputs with setupFor(), pushes
// the page with open() and then polls the screen's state with QTRY macros, because replies arrive
// through the event loop.
class OperatingRecordTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs this once before everything else. The server has to be up by then, since init()
  // asks it for its origin.
  void initTestCase() {
    kit::applyTheme(*qApp, kit::Theme::application());
    QVERIFY(m_server.start());
  }

  // Runs before each test function and again before each data row. Routes and recorded requests
  // are cleared here because the server outlives the single test and would otherwise still answer
  // with the previous test's handlers.
  void init() {
    kit::setAnimationsEnabled(false);
    m_server.clearRoutes();
    m_server.clearRequests();
    work::EnterpriseWorkService::Options options;
    // Sends the real service to the fake server. With another suffix its requests would miss the
    // routes registered under kPath.
    options.baseUrl = m_server.origin() + QStringLiteral("/api");
    m_service = std::make_unique<work::EnterpriseWorkService>(QStringLiteral("ctx"), QStringLiteral("ent"), QStringLiteral("tok"), options);
    // One test object serves the whole run, so the false left by
    // identityChangeWhileThePickerIsOpen() has to be undone here.
    m_current = true;
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    // The layout gives the navigator to m_window as a child, so the raw pointer m_navigator is
    // valid only until m_window is reset.
    layout->addWidget(m_navigator);
    // An empty page at the bottom, so that the screen under test can be popped or can close itself
    // and still leave a page behind it.
    m_navigator->push(new QWidget);
    // isVisible() is true for a child only while its window is shown, so the window has to be on
    // screen before a test checks a page or button.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  // The order matters: the window owns the screens, and they hold the plain service pointer from
  // setupFor(), so they have to be destroyed before the service.
  void cleanup() {
    m_window.reset();
    m_service.reset();
  }

  // Which device a new operating record is for, when the screen settles it without asking.
  void deviceIsSettled_data() {
    // The workbench travels as dumped bytes and is parsed again in the test, so that the column
    // has a type Qt Test can store and print.
    QTest::addColumn<QByteArray>("bench");
    QTest::addColumn<QString>("facility");
    QTest::addColumn<QString>("object");  // "" = none given
    QTest::addColumn<QString>("device");  // the record screen's device id, "" = none
    QTest::addColumn<QString>("error");   // instead of the record screen
    // "t-fan" is the only form for "equipment" and f1 the only fan left, so f1 is settled with
    // neither hint nor question.
    QTest::newRow("single candidate") << json::dumpCompact(oneFanBench()) << QString() << QString() << QStringLiteral("f1") << QString();
    // Without the hint f1 and f2 would both qualify and the picker would open; "pub-2" belongs to
    // f2 alone.
    QTest::newRow("facility id among two") << json::dumpCompact(bench()) << QStringLiteral("pub-2") << QString() << QStringLiteral("f2") << QString();
    // Having no candidate is not a refusal: with no assets and no forms the record screen still
    // opens, only without an object.
    QTest::newRow("no candidate at all") << json::dumpCompact(Json{{"actor", {{"isManager", true}}}, {"assets", Json::array()}})
                                         << QString() << QString() << QString() << QString();
    // Naming p1 outright does not help: "t-pump-a" and "t-pump-b" both fit its type, and the page
    // refuses instead of asking.
    QTest::newRow("object with two forms") << json::dumpCompact(bench()) << QString() << QStringLiteral("p1") << QString()
                                           << QString::fromUtf16(EnterpriseOperatingRecordState::kOutOfScopeText);
    Json worker = oneFanBench();
    // The bench has no responsibilities, so being a manager is all that gives this user the right
    // to fill. Without it even the single candidate f1 is refused.
    worker["actor"]["isManager"] = false;
    QTest::newRow("no filling right") << json::dumpCompact(worker) << QString() << QString() << QString()
                                      << QString::fromUtf16(EnterpriseOperatingRecordState::kNoRightText);
  }
  void deviceIsSettled() {
    // From here on the name bench means the fetched bytes and hides the helper function of the
    // same name.
    QFETCH(QByteArray, bench);
    QFETCH(QString, facility);
    QFETCH(QString, object);
    QFETCH(QString, device);
    QFETCH(QString, error);
    const Json document = Json::parse(bench.toStdString());
    const QString &expectedError = error;
    EnterpriseOperatingRecordSetup setup = setupFor(document);
    setup.inputs.facilityPublicId = facility;
    if (!object.isEmpty()) {
      // The object is handed over as the parsed workbench holds it, not as the bare id from the
      // data row. Rows without an id leave the input unset.
      for (const Json &asset : work::EnterpriseWorkbench::fromJson(document).assets()) {
        if (json::toText(json::find(asset, "id")) == object) setup.inputs.object = asset;
      }
    }
    auto *screen = open(setup);
    if (!expectedError.isEmpty()) {
      // Polled, because the refusal need not be there as soon as the page is visible. The checks
      // after it run once, so label, button and missing record screen must already agree with the
      // state.
      QTRY_COMPARE(screen->state().error().value_or(QString()), expectedError);
      QCOMPARE(label(screen, "operating-record-error")->text(), expectedError);
      QVERIFY(screen->findChild<QPushButton *>(QStringLiteral("operating-record-retry"))->isVisible());
      QVERIFY(!screen->recordScreen());
      return;
    }
    QTRY_VERIFY(screen->recordScreen());
    const std::optional<Json> &settled = screen->state().object();
    // An asset carries its id under "id", while the settled object carries it under "objectId".
    // With nothing settled both sides are empty strings, which is what the row without candidates
    // expects.
    QCOMPARE(settled ? json::toText(json::find(*settled, "objectId")) : QString(), device);
    QVERIFY(!pickerDialog());
    // The key is "record-" plus the record's id, and a new record has none, hence "record-null".
    QCOMPARE(screen->recordScreen()->property("recordKey").toString(), QStringLiteral("record-null"));
    QVERIFY(screen->recordScreen()->state().inputs().operating);
  }

  // Two candidates and no hint: the picker "选择设备" offers exactly them; a choice opens the
  // record screen for it, closing the picker closes the page.
  void pickerChoosesOrCloses() {
    // Both endings run inside one init(), on the same navigator, so the first round has to leave
    // no page or dialog that the second could mistake for its own.
    for (const bool choose : {true, false}) {
      auto *screen = open(setupFor(bench()));
      // The page may be deleted once it is closed. The QPointer then turns null, so "gone" can be
      // checked as either deleted or hidden without touching freed memory.
      QPointer<EnterpriseOperatingRecordScreen> alive = screen;
      EnterpriseObjectPickerDialog *dialog = nullptr;
      // The assignment is repeated at each poll, so dialog holds the picker as soon as one is
      // visible. The extra parentheses mark the assignment as intended.
      QTRY_VERIFY((dialog = pickerDialog()));
      QVERIFY(label(screen, "operating-record-progress-text")->isVisible());
      bool titled = false;
      for (const QLabel *text : dialog->findChildren<QLabel *>()) titled = titled || text->text() == u"选择设备";
      QVERIFY(titled);
      // The pump has two forms: it is not offered.
      QCOMPARE(dialog->shownIds(), (QStringList{QStringLiteral("equipment:f1"), QStringLiteral("equipment:f2")}));
      if (choose) {
        // Picker ids are the object type and the object id joined by a colon, the same form
        // shownIds() returns.
        dialog->choose(QStringLiteral("equipment:f2"));
        QTRY_VERIFY(screen->recordScreen());
        QCOMPARE(json::toText(json::find(*screen->state().object(), "objectId")), QStringLiteral("f2"));
        m_navigator->pop();
        QTRY_VERIFY(!alive || !alive->isVisible());
      } else {
        dialog->reject();
        QTRY_VERIFY(!alive || !alive->isVisible());
        QVERIFY(!alive || !alive->recordScreen());
      }
      // pickerDialog() searches the whole application, so a dialog still visible here could be
      // found by the next round in place of its own.
      QTRY_VERIFY(!pickerDialog());
    }
  }

  // The routine task's reply decides the task, the record and the refusals.
  void routineTaskReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("record");  // the record handed on, "" = none
    QTest::addColumn<bool>("task");       // a routine task handed on
    QTest::addColumn<QString>("error");
    // Builds a task for f1, varying just what the rows are about: id, state and allowed actions.
    // The responsible user is 7, the bench's actor.
    const auto task = [](const char *id, const char *state, Json actions) {
      return Json{{"id", id}, {"state", state}, {"objectType", "equipment"}, {"objectId", "f1"}, {"objectName", "1号风机"},
                  {"domain", "operations"}, {"allowedActions", std::move(actions)}, {"responsibleUserId", 7},
                  {"configurationRevision", 3}, {"periodStart", "2026-12-01T00:00:00+08:00"},
                  {"periodEnd", "2026-12-02T00:00:00+08:00"}};
    };
    // The reply holds no record. "draft-9" comes from the bench, where it is a draft by user 7
    // with routineTaskId "rt-1", so it is continued instead of starting a new record.
    QTest::newRow("open task continues the own draft")
        << json::dumpCompact(Json{{"task", task("rt-1", "open", {"fill"})}}) << QStringLiteral("draft-9") << true << QString();
    // This task is open and fillable, but the screen asked for "rt-1": a reply about "rt-2" counts
    // as no task.
    QTest::newRow("another task's reply")
        << json::dumpCompact(Json{{"task", task("rt-2", "open", {"fill"})}}) << QString() << false
        << QString::fromUtf16(EnterpriseOperatingRecordState::kTaskUnavailableText);
    QTest::newRow("no task at all") << json::dumpCompact(Json::object()) << QString() << false
                                    << QString::fromUtf16(EnterpriseOperatingRecordState::kTaskUnavailableText);
    // An open state is not enough; without "fill" among the allowed actions the task is refused.
    QTest::newRow("open task without fill")
        << json::dumpCompact(Json{{"task", task("rt-1", "open", {"view"})}}) << QString() << false
        << QString::fromUtf16(EnterpriseOperatingRecordState::kTaskNotFillableText);
    // Once the task is completed, the record next to it in the reply is handed on and the task is
    // not. The bench's "draft-9" for the same task is left alone.
    QTest::newRow("completed with its record")
        << json::dumpCompact(Json{{"task", task("rt-1", "completed", Json::array())},
                                  {"record", {{"id", "done-1"}, {"status", "submitted"}}}})
        << QStringLiteral("done-1") << false << QString();
    Json hidden = task("rt-1", "completed", Json::array());
    // This flag is the only difference from the last row, and it decides between the text for a
    // hidden record and the one for a missing record.
    hidden["recordHidden"] = true;
    QTest::newRow("completed, record hidden") << json::dumpCompact(Json{{"task", hidden}}) << QString() << false
                                              << QString::fromUtf16(EnterpriseOperatingRecordState::kRecordHiddenText);
    QTest::newRow("completed, record missing")
        << json::dumpCompact(Json{{"task", task("rt-1", "completed", Json::array())}}) << QString() << false
        << QString::fromUtf16(EnterpriseOperatingRecordState::kRecordMissingText);
  }
  void routineTaskReply() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, record);
    QFETCH(bool, task);
    QFETCH(QString, error);
    const Json answer = Json::parse(reply.toStdString());
    onAction([answer](const QString &action) {
      // A request with any other action gets a 400, so an unexpected call cannot be mistaken for
      // the task's reply.
      if (action != u"routine_task") return FakeReply::error(400, QStringLiteral("unexpected"), 400);
      return FakeReply::ok(answer);
    });
    // Two fans are candidates, but a routine task never asks for the device: it is the task's.
    EnterpriseOperatingRecordSetup setup = setupFor(bench());
    setup.inputs.routineTaskId = QStringLiteral("rt-1");
    auto *screen = open(setup);
    if (!error.isEmpty()) {
      QTRY_COMPARE(screen->state().error().value_or(QString()), error);
      QVERIFY(!screen->recordScreen());
      return;
    }
    QTRY_VERIFY(screen->recordScreen());
    QVERIFY(!pickerDialog());
    const records::EnterpriseRecordScreenInputs &handed = screen->recordScreen()->state().inputs();
    QCOMPARE(handed.record ? json::toText(json::find(*handed.record, "id")) : QString(), record);
    // Only the open task goes along to the record screen; for the completed one just its record
    // does.
    QCOMPARE(handed.routineTask.has_value(), task);
    QCOMPARE(json::toText(json::find(*handed.object, "objectId")), QStringLiteral("f1"));
    QCOMPARE(screen->recordScreen()->property("recordKey").toString(), QStringLiteral("record-") + record);
  }

  // An existing record in the workbench opens at once, without revising, and the server's copy
  // takes its place in the same record screen.
  void existingRecordOpensAtOnceThenFromTheServer() {
    // Captured by reference, so setting it later changes what the already registered handler
    // answers to the next request.
    bool answer = false;
    onAction([&answer](const QString &action) {
      if (action != u"record") return FakeReply::error(400, QStringLiteral("unexpected"), 400);
      if (!answer) return FakeReply::error(503, QStringLiteral("稍后"), 503);
      // The server's copy says 停机 where the bench says 正常, so the value shown tells which copy the
      // screen holds.
      return FakeReply::ok(Json{{"formRecord", {{"id", "rec-5"}, {"status", "submitted"}, {"canRevise", true},
                                               {"objectType", "equipment"}, {"objectId", "f1"},
                                               {"formSnapshot", operatingForm("t-fan", "equipment")},
                                               {"values", {{"state", "停机"}}}}}});
    });
    EnterpriseOperatingRecordSetup setup = setupFor(bench());
    setup.inputs.recordId = QStringLiteral("rec-5");
    auto *screen = open(setup);
    // Checked once, without polling: the record screen has to be there straight from the
    // workbench, while the server has not yet delivered a copy.
    QVERIFY(screen->recordScreen());
    QCOMPARE(screen->recordScreen()->property("recordKey").toString(), QStringLiteral("record-rec-5"));
    // The bench says canRevise is true for this record, yet the screen holds false: the right
    // counts only once it comes from the server.
    QVERIFY(json::find(*screen->state().record(), "canRevise")->get<bool>() == false);
    // The first fetch fails: the page shows the refusal with "重试"; the second brings the copy.
    QTRY_VERIFY(screen->state().error().has_value());
    // The failed fetch also takes away the record that was already shown, leaving the refusal in
    // its place.
    QVERIFY(!screen->recordScreen());
    // Has to be set before the click, since the click sends the second request.
    answer = true;
    auto *retry = screen->findChild<QPushButton *>(QStringLiteral("operating-record-retry"));
    QVERIFY(retry && retry->isVisible());
    retry->click();
    QTRY_VERIFY(screen->recordScreen());
    QCOMPARE(json::toText(&json::find(*screen->state().record(), "values")->at("state")), QStringLiteral("停机"));
    QVERIFY(json::find(*screen->state().record(), "canRevise")->get<bool>());
    QVERIFY(screen->recordScreen()->state().inputs().readOnly == false);
  }

  // The workbench's copy comes without the rights to revise or review; the server's copy, taken by
  // the same record screen, brings them: "编辑本记录" for a record that may be revised, 通过修订 and
  // 退回修订 for a revision that waits for this user's review.
  void theServersCopyBringsTheRecordsActions_data() {
    QTest::addColumn<bool>("pending");
    QTest::newRow("may be revised") << false;
    QTest::newRow("revision waits for review") << true;
  }
  void theServersCopyBringsTheRecordsActions() {
    QFETCH(bool, pending);
    const Json revision{{"actorName", "陈思远"}, {"reason", "电流抄错"}, {"values", {{"state", "停机"}}}};
    Json document = bench();
    // Set before the copy is taken, so the workbench and the server agree on the waiting revision
    // and differ only in the rights added below.
    if (pending) document["recentRecords"][1]["pendingRevision"] = revision;
    Json copy = document["recentRecords"][1];
    copy["canRevise"] = true;
    copy["canReviewRevision"] = pending;
    onAction([copy](const QString &action) {
      if (action != u"record") return FakeReply::error(400, QStringLiteral("unexpected"), 400);
      return FakeReply::ok(Json{{"formRecord", copy}});
    });
    EnterpriseOperatingRecordSetup setup = setupFor(document);
    setup.inputs.recordId = QStringLiteral("rec-5");
    auto *screen = open(setup);
    // A QPointer, so that a record screen replaced along the way would show up as null here and
    // not as a dangling pointer.
    QPointer<EnterpriseRecordScreen> shown = screen->recordScreen();
    QVERIFY(shown);
    // Waits in stages: first the document is drawn, then loading ends, then the record screen
    // itself holds the copy with the right to revise. The action buttons are looked for only after
    // that.
    QTRY_VERIFY(shown->findChild<QWidget *>(QStringLiteral("formal-record-document")));
    QTRY_VERIFY(!screen->state().loading());
    QTRY_VERIFY(json::find(*shown->state().currentRecord(), "canRevise")->get<bool>());
    QCOMPARE(screen->recordScreen(), shown.data());  // the same screen took the server's copy
    if (!pending) {
      QTRY_VERIFY(shown->findChild<QWidget *>(QStringLiteral("record-edit-menu")));
      return;
    }
    // canRevise is true in this copy as well, so it is the waiting revision that keeps the edit
    // menu away.
    QVERIFY(!shown->findChild<QWidget *>(QStringLiteral("record-edit-menu")));  // no second revision
    QPushButton *approve = nullptr;
    QTRY_VERIFY((approve = shown->findChild<QPushButton *>(QStringLiteral("record-review-approve"))) != nullptr);
    // Needs no polling: the reject button is expected together with the approve button that was
    // just found.
    QVERIFY(shown->findChild<QPushButton *>(QStringLiteral("record-review-reject")));
  }

  // The identity changes while the picker is open: the late choice is dropped and the page says
  // so, without "重试".
  void identityChangeWhileThePickerIsOpen() {
    auto auth = std::make_unique<account::AuthProvider>();
    EnterpriseOperatingRecordSetup setup = setupFor(bench());
    setup.inputs.identityNotifier = auth.get();
    auto *screen = open(setup);
    EnterpriseObjectPickerDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = pickerDialog()));
    // Still current: a notification changes nothing.
    Q_EMIT auth->changed();
    QVERIFY(!screen->state().error());
    // Changes what the isCurrent function from setupFor() returns, but the screen takes notice
    // only through the notification that follows.
    m_current = false;
    Q_EMIT auth->changed();
    // Compared without polling, so the screen has to react while the signal is being emitted.
    QCOMPARE(screen->state().error().value_or(QString()), QString::fromUtf16(EnterpriseOperatingRecordState::kIdentityChangedText));
    dialog->choose(QStringLiteral("equipment:f1"));
    QTRY_VERIFY(!pickerDialog());
    // That nothing happens cannot be polled for, so the event loop gets 50 ms in which a late
    // record screen could still appear.
    QTest::qWait(50);
    QVERIFY(!screen->recordScreen());
    QVERIFY(!screen->findChild<QPushButton *>(QStringLiteral("operating-record-retry"))->isVisible());
    QVERIFY(label(screen, "operating-record-error")->isVisible());
    // auth is a local and dies when this function returns, before cleanup() runs. Resetting the
    // window here destroys the screen first; the reset in cleanup() then finds nothing to do.
    m_window.reset();  // the screen goes before the notifier
  }

  // The waiting page and its refusal at both sizes.
  void pageLayout_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void pageLayout() {
    QFETCH(QSize, size);
    // Resized before the page is pushed, so the screen is laid out at this size from the start.
    m_window->resize(size);
    onAction([](const QString &) { return FakeReply::error(500, QStringLiteral("x"), 500); });
    EnterpriseOperatingRecordSetup setup = setupFor(bench());
    // Without a workbench in the inputs the screen has to fetch one, and the handler above answers
    // each action with a 500, so the page ends at its refusal.
    setup.inputs.workbench.reset();  // the workbench must be loaded, and that fails
    auto *screen = open(setup);
    QTRY_VERIFY(screen->state().error().has_value());
    QCOMPARE(screen->findChild<shell::VeltroAppBar *>()->titleText(), QStringLiteral("运行记录"));
    QTRY_VERIFY(screen->findChild<QPushButton *>(QStringLiteral("operating-record-retry"))->isVisible());
    // Gives the event loop a moment to apply pending layout changes before the geometry is
    // checked.
    QTest::qWait(20);
    VERIFY_LAYOUT(m_window.get());
  }

 private:
  // The work endpoint by action: reads carry it in the query, writes in the body.
  void onAction(std::function<ServerReply(const QString &action)> reply) {
    // The handler keeps its own copy of reply, because requests arrive after onAction() has
    // returned.
    const auto handler = [reply](const ServerRequest &request) {
      QString action = QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(QStringLiteral("action"));
      // The body is parsed only when the query names no action, so a request without a JSON body
      // is not parsed as long as its query has one.
      if (action.isEmpty()) action = json::textOf(requestJson(request)["action"]);
      return reply(action);
    };
    m_server.on("GET", kPath, handler);
    m_server.on("POST", kPath, handler);
  }

  EnterpriseOperatingRecordSetup setupFor(const Json &document) {
    EnterpriseOperatingRecordSetup setup;
    // A plain pointer: the test keeps ownership and destroys the service only after the screens.
    setup.inputs.service = m_service.get();
    setup.inputs.workbench = work::EnterpriseWorkbench::fromJson(document);
    // Reads the member at each call instead of storing its value, so a test can change the
    // identity after the screen is open.
    setup.inputs.isCurrent = [this] { return m_current; };
    return setup;
  }

  // Takes the setup by value and moves it on, so tests adjust the inputs before this call. It
  // returns once the page is visible; replies may still be on their way.
  EnterpriseOperatingRecordScreen *open(EnterpriseOperatingRecordSetup setup) {
    auto *screen = new EnterpriseOperatingRecordScreen(std::move(setup));
    m_navigator->push(screen);
    // On failure QTRY_VERIFY does a plain return, which does not compile in a function that
    // returns a pointer, so it sits in a lambda of its own. The screen is returned even then, with
    // the failure already recorded.
    [&] { QTRY_VERIFY(screen->isVisible()); }();
    return screen;
  }

  // The dialog is searched among all widgets of the application, so a test need not know its
  // parent. Hidden ones are skipped, as a closed dialog may still exist for a while. Returns null
  // when none is visible.
  static EnterpriseObjectPickerDialog *pickerDialog() {
    for (QWidget *widget : QApplication::allWidgets()) {
      if (auto *dialog = qobject_cast<EnterpriseObjectPickerDialog *>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
  }

  static QLabel *label(QWidget *root, const char *key) { return root->findChild<QLabel *>(QString::fromLatin1(key)); }

  FakeService m_server;
  // Declared before m_window, so that if the test object itself is destroyed, the window with its
  // screens still goes first.
  std::unique_ptr<work::EnterpriseWorkService> m_service;
  bool m_current = true;
  std::unique_ptr<QWidget> m_window;
  kit::Navigator *m_navigator = nullptr;
};

VELTRO_TEST_MAIN(OperatingRecordTest)
#include "operating_record_test.moc"

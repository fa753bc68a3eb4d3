// The record screen's state against the fake service: start from each opener's inputs, template
// choice and binding, the "save_record" payload, the draft loop (debounce, failure and retry with
// the same request id, 409), submit waiting for the last draft, and an identity change mid-save.

#include "await_task.h"
#include "records/controllers/enterprise_record_fields_state.h"
#include "records/controllers/enterprise_record_screen_state.h"
#include "fake_service.h"
#include "foundation/async/clock.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace veltro;
using namespace veltro::records;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// Reads and writes share this one path, so the tests tell them apart by method: counting "POST" on
// it counts writes, and "GET" replies stand for reloads. The "/api" part has to match the base URL
// the fixture gives the service.
const QString kPath = QStringLiteral("/api/enterprise_workflows.php");

// Serves both as a template of the workbench and as the formSnapshot of a saved record, which is
// why the id is written under "id" and "templateId" alike. It names no objectIds, so it fits
// whatever equipment a test selects. The tests on refused input and conflicts need "flow" to be a
// number and "remark" to be text, with these labels.
Json operatingForm(const char *id = "tpl-op", int version = 1) {
  return Json{{"id", id},
              {"templateId", id},
              {"version", version},
              {"name", "污水站运行表"},
              {"business", "operations"},
              {"recordKind", "record"},
              {"objectType", "equipment"},
              {"fields", Json::array({{{"key", "flow"}, {"label", "进水流量"}, {"type", "number"}},
                                      {{"key", "remark"}, {"label", "备注"}, {"type", "text"}}})}};
}

// The actor is user 7, so a record or task counts as the actor's own when it carries 7; the tests
// use 8 or 99 for someone else. Tests that open an operating record without an object rely on e1
// being the only equipment here: a second one would leave them with nothing bound at the start. w1
// belongs to the waste domain and is there for the tests outside operations.
Json benchDocument(Json templates = Json::array(), bool manager = true) {
  return Json{{"actor", {{"userId", 7}, {"isManager", manager}, {"name", "张工"}}},
              {"configurationRevision", 4},
              {"assets", Json::array({{{"id", "e1"}, {"name", "1号曝气风机"}, {"type", "equipment"}},
                                      {{"id", "w1"}, {"name", "危废暂存间"}, {"type", "facility"}, {"domain", "waste"}}})},
              {"projects", Json::array()},
              {"responsibilities", Json::array()},
              {"formTemplates", templates}};
}

// The objectType/objectId spelling of an opener's object. Other tests pass the same thing as
// type/id/business, and both spellings have to reach the state as a selected object.
Json equipment() { return Json{{"objectType", "equipment"}, {"objectId", "e1"}, {"objectName", "1号曝气风机"}}; }

// The inputs hold plain pointers to the service and the clock and a lambda over this object, so a
// fixture has to outlive the states made from it: declare it first in a test, as locals go in
// reverse order, and don't move it. The service is declared after the server for the same reason,
// so that it is destroyed before the server it talks to.
struct Fixture {
  FakeService server;
  std::unique_ptr<work::EnterpriseWorkService> service;
  // Starts at 2026-03-02 02:00 UTC, and the task periods in the tests are placed around that
  // instant. The tests move it with advance(), so a debounce needs no real waiting; replies still
  // travel in real time, hence the waitFor() calls after an advance.
  async::FakeClock clock{QDateTime(QDate(2026, 3, 2), QTime(2, 0), QTimeZone::utc())};
  // Set to false to play a change of identity. The lambda in inputs() reads it at each call, so a
  // state that already exists sees the change too.
  bool current = true;

  // The server has to be started before its origin is read, as the base URL is built from the
  // running server.
  Fixture() {
    server.start();
    work::EnterpriseWorkService::Options options;
    options.baseUrl = server.origin() + QStringLiteral("/api");
    service = std::make_unique<work::EnterpriseWorkService>(QStringLiteral("ctx"), QStringLiteral("ent"), QStringLiteral("tok"), options);
  }

  // Each call makes a separate set of inputs that the test may change before it builds a state.
  // Several tests build more than one state from the same set, changing a field in between; a
  // state made earlier keeps what it was given.
  EnterpriseRecordScreenInputs inputs(Json bench = benchDocument()) {
    EnterpriseRecordScreenInputs in;
    in.service = service.get();
    in.workbench = work::EnterpriseWorkbench::fromJson(bench);
    in.isCurrent = [this] { return current; };
    in.clock = &clock;
    return in;
  }

  // The bodies of the POST requests in the order the tests index them. Nothing is filtered by
  // action or status, and a request that the transport sends a second time shows up as an entry of
  // its own.
  QList<Json> saves() {
    QList<Json> bodies;
    for (const ServerRequest &request : server.requests("POST", kPath)) bodies << requestJson(request);
    return bodies;
  }
};

// The least a draft reply needs to be accepted: an id and a numeric revision. The "no revision"
// row further down shows that a revision given as text is refused.
Json draftReply(const char *id, int revision) { return Json{{"id", id}, {"revision", revision}, {"status", "draft"}}; }

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Every test builds its own Fixture, so queued replies, recorded requests and the
// clock don't carry over from one test or row to the next.
class RecordScreenStateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The opener gives neither object nor template. With one equipment and one fitting template
  // there is nothing to ask, so the constructor binds both and the record can be autosaved
  // straight away.
  void newOperatingRecordBindsTheOnlyTemplateOfTheOnlyObject() {
    Fixture f;
    EnterpriseRecordScreenInputs in = f.inputs(benchDocument(Json::array({operatingForm()})));
    in.operating = true;
    EnterpriseRecordScreenState state(in);
    QVERIFY(state.selectedObject());
    QCOMPARE(EnterpriseRecordScreenState::objectKey(*state.selectedObject()), QStringLiteral("equipment:e1"));
    QVERIFY(state.formSnapshot());
    QCOMPARE(json::textOf((*state.formSnapshot())["id"]), QStringLiteral("tpl-op"));
    QVERIFY(!state.missingOperatingForm());
    QCOMPARE(state.form(), EnterpriseRecordScreenState::Form::Editing);
    QVERIFY(state.drafts().autosaveEnabled());

    // Without a template the operating record cannot be saved at all.
    EnterpriseRecordScreenInputs bare = f.inputs();
    bare.operating = true;
    EnterpriseRecordScreenState empty(bare);
    QVERIFY(empty.missingOperatingForm());
    QVERIFY(!empty.drafts().autosaveEnabled());
    // persistRecord() answers false and leaves the reason in errorText(). The equipment is
    // selected in this state as well, so the message is about the missing form and not about the
    // object.
    QVERIFY(!awaitTask(empty.drafts().persistRecord(QStringLiteral("draft"))));
    QCOMPARE(*empty.errorText(), QStringLiteral("请先设置此设备的运行表"));
  }

  // The list is walked in order and an id keeps the place where it was first seen, while a higher
  // version takes over its content. With a1, b, a3, a2 the entry "a" stays in front of B but ends
  // as A3: version 3 replaces 1, and the later 2 doesn't replace 3.
  void templatesKeepTheNewestVersionInTheFirstPlace() {
    Fixture f;
    Json a1{{"id", "a"}, {"version", 1}, {"business", "waste"}, {"name", "A1"}};
    Json b{{"id", "b"}, {"business", "waste"}, {"name", "B"}};
    Json a3{{"id", "a"}, {"version", 3}, {"business", "waste"}, {"name", "A3"}};
    Json a2{{"id", "a"}, {"version", 2}, {"business", "waste"}, {"name", "A2"}};
    // This one and the next are left out of the choice although their business fits: one because
    // its recordKind is maintenance, the other because its status is still draft.
    Json maintenance{{"id", "m"}, {"business", "waste"}, {"recordKind", "maintenance"}};
    Json draft{{"id", "d"}, {"business", "waste"}, {"status", "draft"}};
    // A template that lists objectIds fits those objects alone, and w1 isn't x9. The empty list in
    // the next one sets no limit, so E stays in the choice.
    Json otherObject{{"id", "o"}, {"business", "waste"}, {"objectIds", Json::array({"x9"})}};
    Json emptyIds{{"id", "e"}, {"business", "waste"}, {"objectIds", Json::array()}, {"name", "E"}};
    EnterpriseRecordScreenInputs in = f.inputs(benchDocument(Json::array({a1, b, a3, a2, maintenance, draft, otherObject, emptyIds})));
    in.object = Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}};
    EnterpriseRecordScreenState state(in);
    QCOMPARE(state.domain(), QStringLiteral("waste"));
    QVERIFY(state.selectedObject());  // the manager sees the waste asset
    QStringList names;
    for (const Json &form : state.choice().templates()) names << json::textOf(form["name"]);
    QCOMPARE(names, (QStringList{QStringLiteral("A3"), QStringLiteral("B"), QStringLiteral("E")}));

    // An object that is not selectable starts the record without object.
    EnterpriseRecordScreenInputs stranger = f.inputs();
    stranger.object = Json{{"type", "facility"}, {"id", "zz"}, {"business", "waste"}};
    EnterpriseRecordScreenState none(stranger);
    QVERIFY(!none.selectedObject());
    // Without an object the save is refused before the server is involved. The message asks for
    // the object, the step that has to come first.
    QVERIFY(!awaitTask(none.drafts().persistRecord(QStringLiteral("draft"))));
    QCOMPARE(*none.errorText(), QStringLiteral("请选择记录对象"));
  }

  // Field "a" is text in both forms and is carried over. Field "b" goes from number to text, so
  // its "12" is dropped although the key is the same.
  void choosingAFormCarriesValuesOfTheSameKeyAndType() {
    Fixture f;
    Json one{{"id", "f1"}, {"business", "waste"}, {"name", "一"},
             {"fields", Json::array({{{"key", "a"}, {"type", "text"}}, {{"key", "b"}, {"type", "number"}}})}};
    Json two{{"id", "f2"}, {"business", "waste"}, {"name", "二"},
             {"fields", Json::array({{{"key", "a"}, {"type", "text"}}, {{"key", "b"}, {"type", "text"}}})}};
    EnterpriseRecordScreenInputs in = f.inputs(benchDocument(Json::array({one, two})));
    in.object = Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}};
    EnterpriseRecordScreenState state(in);
    // Two templates fit w1, so the test names one before it reads formSnapshot(), which is
    // dereferenced below.
    state.choice().chooseForm(QStringLiteral("f1"));
    EnterpriseRecordFieldsParameters parameters;
    parameters.fields = (*state.formSnapshot())["fields"];
    EnterpriseRecordFieldsState renderer(parameters, f.clock);
    // The renderer holds what is typed. It has to be attached before the first value is set, as
    // the state learns of edits and reads the values through it.
    state.setFormRenderer(&renderer);
    renderer.setValueText(QStringLiteral("a"), QStringLiteral("甲"));
    renderer.setValueText(QStringLiteral("b"), QStringLiteral("12"));
    QVERIFY(state.formEdited());
    // The renderer of f1 is still attached at this point, and its values are the ones carried over
    // to f2.
    state.choice().chooseForm(QStringLiteral("f2"));
    QVERIFY(state.carriedValues().contains("a"));
    QVERIFY(!state.carriedValues().contains("b"));
    QCOMPARE(json::textOf(state.formInitialValues()["a"]["value"]), QStringLiteral("甲"));
    // The renderer was declared after the state and is destroyed first, so it is detached here to
    // leave the state no pointer to a dead object.
    state.setFormRenderer(nullptr);
  }

  // noteKey is the entry of the values that holds the user's free text. A "note" counts as the
  // user's when its source is manual or absent; when it came from a machine, the text goes to
  // "manual_note" and the machine's note is left alone. "corrected_text" goes before both.
  void startFromSavedRecord_data() {
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QString>("noteKey");
    QTest::addColumn<QString>("freeText");
    QTest::newRow("manual note") << QByteArray(R"({"note":{"value":"巡检正常","source":"manual"}})") << "note" << "巡检正常";
    QTest::newRow("note without source") << QByteArray(R"({"note":{"value":"旧"}})") << "note" << "旧";
    // The automatic text must not appear as something the user wrote, so the free text starts
    // empty and has a key of its own.
    QTest::newRow("automatic note") << QByteArray(R"({"note":{"value":"设备","source":"automatic"}})") << "manual_note" << "";
    // Both entries are manual here, so the row shows the order between them: the correction wins
    // over the note "x".
    QTest::newRow("corrected text") << QByteArray(R"({"corrected_text":{"value":"更正","source":"manual"},"note":{"value":"x","source":"manual"}})")
                                    << "corrected_text" << "更正";
    // The note came from "ai", which is as little the user's text as "automatic". The manual_note
    // saved beside it is the text to go on editing.
    QTest::newRow("manual note key") << QByteArray(R"({"note":{"value":"a","source":"ai"},"manual_note":{"value":"人工","source":"manual"}})")
                                     << "manual_note" << "人工";
  }

  // Follows a saved record into the state and out again through recordInput(). The free text has
  // to go back under the key it was read from, or a save would leave two competing notes in the
  // record.
  void startFromSavedRecord() {
    QFETCH(QByteArray, values);
    QFETCH(QString, noteKey);
    QFETCH(QString, freeText);
    Fixture f;
    EnterpriseRecordScreenInputs in = f.inputs();
    in.record = Json{{"id", "r9"}, {"revision", 2}, {"status", "draft"}, {"domain", "waste"}, {"objectType", "facility"},
                     {"objectId", "w1"}, {"occurredAt", "2026-03-01T01:30:00.000Z"}, {"runId", "R-3"},
                     {"values", json::parse(values)}};
    EnterpriseRecordScreenState state(in);
    QCOMPARE(state.details().noteKey(), noteKey);
    QCOMPARE(state.details().freeText(), freeText);
    QCOMPARE(state.details().runId(), QStringLiteral("R-3"));
    // Compared in UTC so that the time zone of the machine running the test makes no difference.
    QCOMPARE(state.details().occurredAt().toUTC(), QDateTime(QDate(2026, 3, 1), QTime(1, 30), QTimeZone::utc()));
    // Filling the details from a saved record is no edit. If it counted as one, just opening a
    // draft would mark it as unsaved.
    QVERIFY(!state.drafts().unsaved());
    const Json payload = state.drafts().recordInput(QStringLiteral("draft"));
    QCOMPARE(json::textOf(payload["id"]), QStringLiteral("r9"));
    // The revision the record was opened with goes along as expectedRevision, which lets the
    // server refuse a save made on an older version.
    QCOMPARE(payload["expectedRevision"], Json(2));
    QCOMPARE(json::textOf(payload["values"][noteKey.toStdString()]["value"]), freeText);
  }

  // Three states of one task. In the first the period ended on 1 March at 16:00 UTC and the clock
  // shows 2 March 02:00, so the time can't be now: it is set to effectiveFrom, 28 February 18:00,
  // and not to the period's start two hours earlier.
  void routineTaskFixesTheOccurredTime() {
    Fixture f;  // now: 2026-03-02 02:00 UTC
    Json task{{"id", "t1"}, {"domain", "operations"}, {"objectType", "equipment"}, {"objectId", "e1"}, {"objectName", "1号曝气风机"},
              {"responsibleUserId", 7}, {"configurationRevision", 5}, {"allowedActions", Json::array({"fill"})},
              {"periodKey", "daily:2026-03-01"},
              {"periodStart", "2026-02-28T16:00:00Z"}, {"periodEnd", "2026-03-01T16:00:00Z"},
              {"effectiveFrom", "2026-02-28T18:00:00Z"}, {"formTemplateId", "tpl-op"}};
    EnterpriseRecordScreenInputs in = f.inputs(benchDocument(Json::array({operatingForm()})));
    in.operating = true;
    in.routineTask = work::EnterpriseRoutineTask::fromJson(task);
    EnterpriseRecordScreenState ended(in);
    QCOMPARE(ended.details().occurredAt().toUTC(), QDateTime(QDate(2026, 2, 28), QTime(18, 0), QTimeZone::utc()));
    QVERIFY(ended.formSnapshot());
    const Json payload = ended.drafts().recordInput(QStringLiteral("draft"));
    QCOMPARE(json::textOf(payload["routineTaskId"]), QStringLiteral("t1"));
    QCOMPARE(payload["expectedConfigurationRevision"], Json(5));
    // The task belongs to user 7, who is also the actor, so the key is left out altogether instead
    // of being sent empty.
    QVERIFY(!payload.contains("proxyReason"));

    // With the end moved to 2 March 16:00 the clock lies inside the period, and the occurred time
    // becomes the present.
    task["periodEnd"] = "2026-03-02T16:00:00Z";
    task["responsibleUserId"] = 99;  // someone else's task: a proxy filling
    in.routineTask = work::EnterpriseRoutineTask::fromJson(task);
    EnterpriseRecordScreenState running(in);
    QCOMPARE(running.details().occurredAt().toUTC(), f.clock.nowUtc());
    QVERIFY(running.routine().proxy());
    QCOMPARE(json::textOf(running.drafts().recordInput(QStringLiteral("draft"))["proxyReason"]), QString());
    // A refused submit also asks the page to move to the missing reason, through this signal. The
    // count below makes sure it is sent once for one refusal.
    QSignalSpy focus(&running.drafts(), &EnterpriseRecordDrafts::focusProxyReason);
    // Filling in for someone else needs a reason before it can be submitted. The check runs ahead
    // of the request, which the count of zero at the end of the test covers too.
    QVERIFY(!awaitTask(running.drafts().persistRecord(QStringLiteral("submitted"))));
    QCOMPARE(*running.errorText(), QStringLiteral("请填写代填原因"));
    QCOMPARE(focus.count(), 1);

    // A task that may not be filled stops every save.
    task["allowedActions"] = Json::array({"view"});
    in.routineTask = work::EnterpriseRoutineTask::fromJson(task);
    EnterpriseRecordScreenState blocked(in);
    QVERIFY(blocked.routine().taskBlocked());
    QVERIFY(!blocked.drafts().autosaveEnabled());
    // save() returns nothing, so the outcome is read from errorText(). The block comes from
    // allowedActions, which no longer holds "fill".
    awaitTask(blocked.drafts().save(QStringLiteral("submitted")));
    QCOMPARE(*blocked.errorText(), QStringLiteral("任务已更新或不在当前办理范围，请返回刷新。"));
    // Covers all three states of this test: building them, reading their payloads and being
    // refused sent nothing.
    QCOMPARE(f.server.requestCount("POST", kPath), 0);
  }

  // A wrong number never wedges the form: the refusal names its field, a correction takes it away
  // at once and the autosave it held up runs; a correction that is still wrong keeps it at the field.
  void aWrongNumberNeverWedgesTheDraft_data() {
    QTest::addColumn<QString>("corrected");
    QTest::addColumn<bool>("stillRefused");
    // The rows set what counts as a number. "12" and "1e3" do, and an emptied field is no wrong
    // number either; a lone "-" is still refused, and that row goes on to type "-5".
    QTest::newRow("12") << QStringLiteral("12") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("sign only") << QStringLiteral("-") << true;
    QTest::newRow("exponent") << QStringLiteral("1e3") << false;
  }
  void aWrongNumberNeverWedgesTheDraft() {
    QFETCH(QString, corrected);
    QFETCH(bool, stillRefused);
    Fixture f;
    f.server.onSequence("POST", kPath, {FakeReply::ok(draftReply("r1", 1)), FakeReply::ok(draftReply("r1", 2)),
                                        FakeReply::ok(draftReply("r1", 3))});
    EnterpriseRecordScreenInputs in = f.inputs(benchDocument(Json::array({operatingForm()})));
    in.operating = true;
    EnterpriseRecordScreenState state(in);
    EnterpriseRecordFieldsParameters parameters;
    parameters.fields = (*state.formSnapshot())["fields"];
    EnterpriseRecordFieldsState renderer(parameters, f.clock);
    state.setFormRenderer(&renderer);
    // The message names the field by its label, while errorField() gives its key, "flow", so that
    // the page can find the input.
    const QString refusal = QStringLiteral("“进水流量”应填写数字");

    renderer.setValueText(QStringLiteral("flow"), QStringLiteral("12x"));
    // Lets the debounced draft run. The refusal is made on this side: the draft ends as not saved,
    // and no request has gone out.
    f.clock.advance(EnterpriseRecordDrafts::kDraftDelay);
    QVERIFY(waitFor([&] { return !state.drafts().draftInFlight(); }));
    QCOMPARE(state.errorText(), std::optional<QString>(refusal));
    QCOMPARE(state.errorField(), std::optional<QString>(QStringLiteral("flow")));
    QCOMPARE(*state.drafts().draftStatus(), QStringLiteral("未保存"));
    QCOMPARE(f.server.requestCount("POST", kPath), 0);
    // "保存草稿" is refused with the same field, not silently.
    awaitTask(state.drafts().save(QStringLiteral("draft")));
    QCOMPARE(state.errorField(), std::optional<QString>(QStringLiteral("flow")));

    // The error has to follow the edit itself. The clock isn't moved between this line and the
    // checks, so no save can have cleared it.
    renderer.setValueText(QStringLiteral("flow"), corrected);
    if (stillRefused) {
      QCOMPARE(state.errorField(), std::optional<QString>(QStringLiteral("flow")));
      // The draft runs again and is refused again without a request. Had it been sent, the counts
      // of 1 and 2 below would be off as well.
      f.clock.advance(EnterpriseRecordDrafts::kDraftDelay);
      QVERIFY(waitFor([&] { return !state.drafts().draftInFlight(); }));
      QCOMPARE(f.server.requestCount("POST", kPath), 0);
      renderer.setValueText(QStringLiteral("flow"), QStringLiteral("-5"));
    }
    // The correction takes the refusal away before any save.
    QVERIFY(!state.errorText());
    QVERIFY(!state.errorField());
    QVERIFY(!state.drafts().draftFailed());
    f.clock.advance(EnterpriseRecordDrafts::kDraftDelay);
    QVERIFY(waitFor([&] { return state.drafts().draftStatus() == QStringLiteral("已保存"); }));
    // The first request of the whole test: the refused attempts before it sent nothing, and the
    // correction sends the held-up draft once.
    QCOMPARE(f.server.requestCount("POST", kPath), 1);
    // And the submit goes through as well.
    awaitTask(state.drafts().save(QStringLiteral("submitted")));
    QVERIFY(!state.errorText());
    // The draft is already saved and nothing has changed since, so the submit needs no draft ahead
    // of it and adds exactly one request.
    QCOMPARE(f.server.requestCount("POST", kPath), 2);
    state.setFormRenderer(nullptr);
  }

  // The local copy of a record: keyed by its object until the record has an id, and brought back
  // into the same form (values, run id, text).
  void localCopyRestoresTheSameForm() {
    Fixture f;
    EnterpriseRecordScreenInputs in = f.inputs(benchDocument(Json::array({operatingForm()})));
    in.operating = true;
    EnterpriseRecordScreenState state(in);
    // Without an id the key is made of the domain and the object, so new records for different
    // devices keep separate copies.
    QCOMPARE(state.drafts().localCopyKey(), QStringLiteral("record:new:operations:equipment:e1"));
    EnterpriseRecordFieldsParameters parameters;
    parameters.fields = (*state.formSnapshot())["fields"];
    auto renderer = std::make_unique<EnterpriseRecordFieldsState>(parameters, f.clock);
    state.setFormRenderer(renderer.get());
    renderer->setValueText(QStringLiteral("flow"), QStringLiteral("12"));
    state.details().setRunId(QStringLiteral("R-7"));
    // Taken while the renderer is attached, because the typed "12" lives there. The run id comes
    // from the details, and both have to come back below.
    const Json copy = state.drafts().localCopy();
    state.setFormRenderer(nullptr);

    // A second state from the same inputs, as after opening the page again. The copy is the one
    // thing handed from the first to the second.
    EnterpriseRecordScreenState again(in);
    const int formKey = again.formKey();
    again.drafts().restoreLocalCopy(copy);
    QCOMPARE(again.details().runId(), QStringLiteral("R-7"));
    QVERIFY(again.formKey() != formKey);  // the form is made again from the kept values
    QCOMPARE(json::textOf(again.formInitialValues()["flow"]["value"]), QStringLiteral("12"));
    // What was brought back has not reached the server, so it counts as unsaved and the page goes
    // on guarding it.
    QVERIFY(again.drafts().unsaved());
  }

  // Each edit starts the pause again. The edits fall at 0, 300 and 600 ms, and the loop leaves the
  // clock at 900, which is 300 after the last one. Another 299 ms makes 599 and sends nothing; one
  // more completes the 600 and sends a single draft with the final text "R-1".
  void typingSendsOneDraftAfterThePause() {
    Fixture f;
    f.server.onSequence("POST", kPath, {FakeReply::ok(draftReply("r1", 1)), FakeReply::ok(draftReply("r1", 2))});
    EnterpriseRecordScreenInputs in = f.inputs();
    in.object = equipment();
    EnterpriseRecordScreenState state(in);
    // Before the first edit there is no status at all, which is different from "saved".
    QVERIFY(!state.drafts().draftStatus());
    for (const QString &text : {QStringLiteral("R"), QStringLiteral("R-"), QStringLiteral("R-1")}) {
      state.details().setRunId(text);
      f.clock.advance(300ms);
    }
    QCOMPARE(*state.drafts().draftStatus(), QStringLiteral("待保存"));
    QVERIFY(state.drafts().unsaved());
    f.clock.advance(299ms);
    QCOMPARE(f.server.requestCount("POST", kPath), 0);
    f.clock.advance(1ms);
    // The status changes within advance() itself, when the timer fires. The reply needs the event
    // loop, so the next status is waited for.
    QCOMPARE(*state.drafts().draftStatus(), QStringLiteral("保存中"));
    QVERIFY(waitFor([&] { return state.drafts().draftStatus() == QStringLiteral("已保存"); }));
    QCOMPARE(f.server.requestCount("POST", kPath), 1);
    Json first = f.saves().at(0);
    QCOMPARE(json::textOf(first["action"]), QStringLiteral("save_record"));
    QCOMPARE(json::textOf(first["runId"]), QStringLiteral("R-1"));
    QCOMPARE(json::textOf(first["status"]), QStringLiteral("draft"));
    // An untouched free text is still sent, as an empty note with the source "manual".
    QCOMPARE(first["values"], Json::parse(R"({"note":{"value":"","source":"manual"}})"));
    // The record has no id until the first reply gives it one. From then on the state keeps it in
    // currentRecord(), and the second draft below is sent as an update.
    QVERIFY(!first.contains("id"));
    QCOMPARE(json::textOf((*state.currentRecord())["id"]), QStringLiteral("r1"));
    QVERIFY(!state.drafts().unsaved());

    // The next draft carries the record and the revision of the reply; a new occurred time saves at once.
    state.details().setOccurredAt(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
    // Advancing by nothing is enough to run a timer that is already due. It shows that the new
    // time doesn't wait for the typing pause.
    f.clock.advance(0ms);
    QVERIFY(waitFor([&] { return f.server.requestCount("POST", kPath) == 2 && !state.drafts().draftInFlight(); }));
    const Json second = f.saves().at(1);
    QCOMPARE(json::textOf(second["id"]), QStringLiteral("r1"));
    QCOMPARE(second["expectedRevision"], Json(1));
    // The time was set as local time and is sent in UTC with milliseconds. The expected text is
    // built by the same conversion, so the check holds in whatever zone the test runs.
    QCOMPARE(json::textOf(second["occurredAt"]), QDateTime(QDate(2026, 3, 1), QTime(9, 30)).toUTC().toString(Qt::ISODateWithMs));

    // "保存草稿" on a saved record without change sends nothing.
    awaitTask(state.drafts().save(QStringLiteral("draft")));
    QCOMPARE(f.server.requestCount("POST", kPath), 2);
    QCOMPARE(*state.drafts().draftStatus(), QStringLiteral("已保存"));
  }

  // Four ways for a draft to fail, two of them with HTTP 200. The status code alone doesn't decide
  // it: the body has to report success and bring a usable revision.
  void failedDraftKeepsItsPayloadAndRequestId_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("409") << 409 << QByteArray(R"({"status":"error","message":"冲突","errorCode":409})")
                         << QString::fromUtf16(EnterpriseRecordDrafts::kRecordConflictText);
    // The reply says ok, but its revision is the text "2". Without a number there would be nothing
    // to send as expectedRevision next time, so the draft counts as failed.
    QTest::newRow("no revision") << 200 << QByteArray(R"({"status":"ok","data":{"id":"r1","revision":"2"}})")
                                 << QStringLiteral("草稿响应缺少记录版本，请重试");
    QTest::newRow("server message") << 200 << QByteArray(R"({"status":"error","message":"运行表补充信息格式无效，请保留输入后重试","errorCode":422})")
                                    << QStringLiteral("运行表补充信息格式无效，请保留输入后重试");
    // An empty message means that the row doesn't fix the wording. The test then only asks for
    // some text that isn't empty.
    QTest::newRow("not json") << 502 << QByteArray("<html>bad gateway</html>") << QString();
  }

  void failedDraftKeepsItsPayloadAndRequestId() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    Fixture f;
    // One failure and then one success, so that the retry in the second half can go through.
    f.server.onSequence("POST", kPath, {FakeReply::bytes(status, body, "application/json"), FakeReply::ok(draftReply("r1", 1))});
    EnterpriseRecordScreenInputs in = f.inputs();
    in.object = equipment();
    EnterpriseRecordScreenState state(in);
    int confirmed = 0;
    // The function given with a capture is run once a draft has been accepted, and the capture is
    // then let go. Counting its runs shows whether a reply was taken as accepted.
    state.evidence().addCapture({QStringLiteral("c1"), [&confirmed]() -> QCoro::Task<> {
                                   ++confirmed;
                                   co_return;
                                 }});
    state.details().setFreeText(QStringLiteral("鼓风机声音正常"));
    // Adding the capture asks for a draft at once, so no pause has to pass here, unlike after
    // typing alone.
    f.clock.advance(0ms);
    // Waits for all three because a failed reply can lead to further work: the failure may already
    // be noted while the state is still busy.
    QVERIFY(
        waitFor([&] { return state.drafts().draftFailed() && !state.drafts().draftInFlight() && !state.isBusy(); }));
    QCOMPARE(*state.drafts().draftStatus(), QStringLiteral("未保存"));
    if (!message.isEmpty()) QCOMPARE(*state.errorText(), message);
    QVERIFY(state.errorText() && !state.errorText()->isEmpty());
    QCOMPARE(state.details().freeText(), QStringLiteral("鼓风机声音正常"));
    // The payload that failed is kept as it was sent. A failure with a lost reply can't be told
    // from one that never arrived, so the same request has to be repeatable.
    QVERIFY(state.drafts().pendingDraft());
    QCOMPARE(confirmed, 0);  // a refused reply lets no capture go
    QCOMPARE(state.evidence().captures().size(), 1);

    // Typing more keeps the pending payload: the retry sends the same one first.
    state.details().setFreeText(QStringLiteral("鼓风机声音正常，已加油"));
    awaitTask(state.drafts().flushDraft());
    QVERIFY(waitFor([&] { return !state.drafts().draftInFlight(); }));
    const QList<Json> saves = f.saves();
    // At least two, because the text typed in the meantime may already have followed as a draft of
    // its own.
    QVERIFY(saves.size() >= 2);
    // The same request id with the same values lets the server recognise a repeat. If the new text
    // were sent under the old id, two different contents would share one request.
    QCOMPARE(saves.at(1)["requestId"], saves.at(0)["requestId"]);
    QCOMPARE(saves.at(1)["values"], saves.at(0)["values"]);
    // Once and not twice: the failed attempt left the capture alone, and the accepted one ran its
    // function and removed it from the list.
    QCOMPARE(confirmed, 1);
    QVERIFY(state.evidence().captures().isEmpty());
    QVERIFY(!state.drafts().draftFailed());
  }

  // "刷新任务" after a 409: a task found with a new configuration sends the draft again with it; one
  // found unchanged sends nothing; a task gone blocks saving with its text.
  void refreshingTheTaskAfterAConflict_data() {
    // The state starts with the task at configuration revision 5. Finding 6 is a change worth
    // sending again for, finding 5 is none, and 0 makes the reloaded workbench come without the
    // task.
    QTest::addColumn<int>("found");  // the reloaded task's configuration revision, 0: the task is gone
    QTest::addColumn<int>("resent");
    QTest::newRow("new configuration") << 6 << 1;
    QTest::newRow("same configuration") << 5 << 0;
    QTest::newRow("task gone") << 0 << 0;
  }
  void refreshingTheTaskAfterAConflict() {
    QFETCH(int, found);
    QFETCH(int, resent);
    Fixture f;
    // Every version of the task differs in its revision alone, so a second request can only come
    // from that. The period runs from 1 March 16:00 to 2 March 16:00 UTC and contains the clock's
    // time.
    const auto task = [](int revision) {
      return Json{{"id", "t1"}, {"domain", "operations"}, {"objectType", "equipment"}, {"objectId", "e1"},
                  {"objectName", "1号曝气风机"}, {"responsibleUserId", 7}, {"configurationRevision", revision},
                  {"allowedActions", Json::array({"fill"})}, {"periodKey", "daily:2026-03-02"},
                  {"periodStart", "2026-03-01T16:00:00Z"}, {"periodEnd", "2026-03-02T16:00:00Z"}, {"formTemplateId", "tpl-op"}};
    };
    // The second reply is used by the one row that sends again.
    f.server.onSequence("POST", kPath, {FakeReply::error(409, QStringLiteral("配置已更新"), 409), FakeReply::ok(draftReply("r1", 1))});
    Json reloaded = benchDocument(Json::array({operatingForm()}));
    reloaded["routineTasks"] = found ? Json::array({task(found)}) : Json::array();
    f.server.on("GET", kPath, FakeReply::ok(reloaded));
    EnterpriseRecordScreenInputs in = f.inputs(benchDocument(Json::array({operatingForm()})));
    in.operating = true;
    in.routineTask = work::EnterpriseRoutineTask::fromJson(task(5));
    EnterpriseRecordScreenState state(in);
    state.details().setFreeText(QStringLiteral("风机运行正常"));
    f.clock.advance(EnterpriseRecordDrafts::kDraftDelay);
    QVERIFY(waitFor([&] { return state.drafts().conflict() && !state.drafts().draftInFlight(); }));
    // For a record filled from a task the 409 has a text of its own, as it is the task that has to
    // be refreshed here.
    QCOMPARE(*state.errorText(), QString::fromUtf16(EnterpriseRecordDrafts::kTaskConflictText));
    awaitTask(state.routine().refreshRoutine());
    // The refresh may start the draft again without waiting for its reply, so the flight has to
    // end before the requests are counted.
    QVERIFY(waitFor([&] { return !state.drafts().draftInFlight(); }));
    const QList<Json> saves = f.saves();
    QCOMPARE(saves.size(), 1 + resent);
    if (resent) {
      // The values are those of the refused draft; what changed is the configuration revision it
      // is sent with, from 5 to 6.
      QCOMPARE(saves.last()["expectedConfigurationRevision"], Json(found));
      QCOMPARE(saves.last()["values"], saves.first()["values"]);
      QVERIFY(!state.drafts().conflict());
      QVERIFY(!state.errorText());
      QCOMPARE(state.routine().routineTask()->configurationRevision(), qint64(found));
    } else if (!found) {
      // A missing task can't be solved by sending again. The conflict stays, saving is blocked,
      // and the text tells that the task has changed.
      QVERIFY(state.routine().taskGone() && state.drafts().conflict() && state.routine().taskBlocked());
      QCOMPARE(*state.errorText(), QString::fromUtf16(EnterpriseRecordRoutine::kTaskChangedText));
    } else {
      // Nothing was newer on the server, so the conflict and its message go away without a second
      // request.
      QVERIFY(!state.drafts().conflict() && !state.errorText());
    }
    // Holds for all three rows: whatever the refresh finds, the typed text stays.
    QCOMPARE(state.details().freeText(), QStringLiteral("风机运行正常"));
  }

  // The capture's note becomes the free text and its new files are attached; a note equal to the
  // text saves nothing at once, but the page stays unsaved until the next save.
  void captureTakesTheNoteAndItsNewFiles() {
    Fixture f;
    f.server.on("POST", kPath, FakeReply::ok(draftReply("r1", 1)));
    QList<EnterpriseCaseCaptureRequest> asked;
    QList<EnterpriseCaseCapture> answers;
    EnterpriseRecordScreenInputs in = f.inputs();
    // Records each request and hands out the prepared answers in turn. With none left it returns
    // nullopt, so an unplanned call brings neither note nor files.
    in.captureEvidence = [&asked, &answers](EnterpriseCaseCaptureRequest request) -> QCoro::Task<std::optional<EnterpriseCaseCapture>> {
      asked << request;
      if (answers.isEmpty()) co_return std::nullopt;
      co_return answers.takeFirst();
    };
    // Without an object nothing is asked.
    EnterpriseRecordScreenState bare(in);
    awaitTask(bare.evidence().capture());
    QCOMPARE(*bare.errorText(), QString::fromUtf16(EnterpriseRecordDrafts::kNoObjectText));
    QVERIFY(asked.isEmpty());

    in.object = equipment();
    EnterpriseRecordScreenState state(in);
    answers << EnterpriseCaseCapture{QStringLiteral("风机有异响"), {Json{{"fileId", 5}, {"name", "照片.jpg"}}}, {}};
    awaitTask(state.evidence().capture());
    QCOMPARE(asked.size(), 1);
    // The key is built from the object, so a capture for another device can't pick up this one's
    // unfinished note.
    QCOMPARE(asked[0].draftKey, QStringLiteral("record:equipment:e1:note"));
    QCOMPARE(asked[0].objectType, QStringLiteral("equipment"));
    QCOMPARE(asked[0].objectId, QStringLiteral("e1"));
    QCOMPARE(asked[0].domain, QStringLiteral("operations"));
    // With no text yet there is nothing to start from, so initialText is absent instead of empty.
    // The second capture below is given the note of the first.
    QVERIFY(!asked[0].initialText && !asked[0].caseId);
    QCOMPARE(state.details().freeText(), QStringLiteral("风机有异响"));
    QCOMPARE(state.evidence().attachments().size(), std::size_t(1));
    // The capture stays in the list until a draft with its content has been accepted; the clock
    // hasn't moved yet.
    QCOMPARE(state.evidence().captures().size(), 1);
    f.clock.advance(EnterpriseRecordDrafts::kDraftDelay);
    // Equal sequences mean that the last draft asked for has also been confirmed. Looking at
    // draftInFlight() alone could pass in a gap between two drafts.
    QVERIFY(waitFor([&] {
      return !state.drafts().draftInFlight() && state.drafts().savedSequence() == state.drafts().requestedSequence();
    }));
    const int sent = f.server.requestCount("POST", kPath);
    // The note and the attachment both changed, yet they went out together in one draft.
    QCOMPARE(sent, 1);

    // Same note, one known and one new file: nothing is sent at once.
    answers << EnterpriseCaseCapture{QStringLiteral("风机有异响"),
                                     {Json{{"fileId", 5}, {"name", "照片.jpg"}}, Json{{"fileId", 6}, {"name", "录音.m4a"}}}, {}};
    const qint64 requested = state.drafts().requestedSequence();
    awaitTask(state.evidence().capture());
    QCOMPARE(asked.last().initialText, std::optional<QString>(QStringLiteral("风机有异响")));
    // The file with id 5 is known already and is not added again: one old and one new file make
    // two.
    QCOMPARE(state.evidence().attachments().size(), std::size_t(2));
    // requestedSequence() counts the drafts asked for. It stays the same because the text did not
    // change, while unsaved() still reports the new file.
    QCOMPARE(state.drafts().requestedSequence(), requested);
    QVERIFY(state.drafts().unsaved());
    QCOMPARE(f.server.requestCount("POST", kPath), sent);
  }

  // Setting up templates through the workspace takes its list for the object's scope; a failure
  // keeps everything and says so.
  void configuringTemplatesTakesTheNewList() {
    Fixture f;
    QList<Json> scopes;
    bool fail = false;
    EnterpriseRecordScreenInputs in = f.inputs();
    in.object = equipment();
    in.operating = true;
    // The scope is what the state asks templates for. The flag is captured by reference, so the
    // same function can succeed first and fail later.
    in.configureRecordTemplates = [&scopes, &fail](Json scope) -> QCoro::Task<QList<Json>> {
      scopes << scope;
      // Thrown inside a coroutine, so it comes out where the task is awaited. The state has to
      // catch it there and turn it into its message.
      if (fail) throw std::runtime_error("closed");
      co_return QList<Json>{operatingForm("tpl-new")};
    };
    EnterpriseRecordScreenState state(in);
    QVERIFY(state.missingOperatingForm());
    state.details().setFreeText(QStringLiteral("保留"));
    awaitTask(state.choice().configureTemplates());
    QCOMPARE(scopes.size(), 1);
    // Compared as text, which fixes the order of the keys as well as their values. The scope is
    // narrowed to the one selected device.
    QCOMPARE(json::dumpCompact(scopes[0]),
             QByteArray(R"({"business":"operations","objectType":"equipment","objectIds":["e1"],"recordKind":"record"})"));
    QVERIFY(state.formSnapshot());
    // The new list holds a single template that fits, so it is bound without a further choice and
    // the missing-form state ends.
    QCOMPARE(json::textOf((*state.formSnapshot())["id"]), QStringLiteral("tpl-new"));
    QVERIFY(!state.missingOperatingForm());
    fail = true;
    awaitTask(state.choice().configureTemplates());
    QCOMPARE(*state.errorText(), QString::fromUtf16(EnterpriseRecordChoice::kTemplatesNotUpdatedText));
    // After the failed second call the form of the first is still in place, as is the typed text.
    QCOMPARE(json::textOf((*state.formSnapshot())["id"]), QStringLiteral("tpl-new"));
    QCOMPARE(state.details().freeText(), QStringLiteral("保留"));
  }

  void submitWaitsForTheDraftAndKeepsItsRequestId() {
    Fixture f;
    int submits = 0;
    // Drafts are always accepted. The id of the first submit is remembered, and each request
    // carrying it is closed without an answer, so a repeat by the transport fails as well. A
    // submit with any other id is accepted.
    f.server.on("POST", kPath, [&submits](const ServerRequest &request) {
      const Json body = requestJson(request);
      if (json::textOf(body["status"]) == u"draft") return FakeReply::ok(draftReply("r1", 1));
      // The reply to the first submit is lost (also when the transport sends it again).
      static QString lost;
      if (++submits == 1) lost = json::textOf(body["requestId"]);
      if (json::textOf(body["requestId"]) == lost) return FakeReply::closeWithoutAnswer();
      return FakeReply::ok(Json{{"id", "r1"}, {"revision", 2}, {"status", "submitted"}});
    });
    EnterpriseRecordScreenInputs in = f.inputs();
    in.object = equipment();
    EnterpriseRecordScreenState state(in);
    QSignalSpy closed(&state.drafts(), &EnterpriseRecordDrafts::closeRequested);
    awaitTask(state.drafts().save(QStringLiteral("submitted")));
    // An empty text stops the submit on this side; the draft that normally goes ahead of it isn't
    // sent either.
    QCOMPARE(*state.errorText(), QStringLiteral("请填写实际记录内容"));
    QCOMPARE(f.server.requestCount("POST", kPath), 0);

    state.details().setFreeText(QStringLiteral("运行正常"));
    awaitTask(state.drafts().save(QStringLiteral("submitted")));  // the draft goes first, then the submit
    QList<Json> saves = f.saves();
    // The transport may send a request again once when its connection closed without an answer.
    QVERIFY(saves.size() >= 2);
    QCOMPARE(json::textOf(saves.at(0)["status"]), QStringLiteral("draft"));
    for (qsizetype i = 1; i < saves.size(); ++i) QCOMPARE(json::textOf(saves.at(i)["status"]), QStringLiteral("submitted"));
    // Either 2 or 3, depending on whether the transport repeated the submit, so later counts are
    // taken from here.
    const qsizetype afterFirst = saves.size();
    QCOMPARE(*state.errorText(), QStringLiteral("保存未完成，填写内容仍保留，请重试。"));
    QCOMPARE(state.details().freeText(), QStringLiteral("运行正常"));
    // The page may only be closed after an accepted submit. Closing it on a lost reply would throw
    // away the text that the message promises to keep.
    QCOMPARE(closed.count(), 0);

    awaitTask(state.drafts().save(QStringLiteral("submitted")));
    saves = f.saves();
    // One more request and no draft in front of it, because nothing was edited since the last one.
    // It is accepted, which by the handler above means that it came with an id other than the lost
    // one.
    QCOMPARE(saves.size(), afterFirst + 1);
    QCOMPARE(json::textOf(saves.last()["id"]), QStringLiteral("r1"));
    QCOMPARE(closed.count(), 1);
    QVERIFY(!state.drafts().isSaving());
  }

  void newRecordSubmitRepeatsItsRequestIdUntilAccepted() {
    Fixture f;
    // The accepting reply has no revision. For a submit that is enough, while a draft reply
    // without a numeric revision counts as failed.
    f.server.onSequence("POST", kPath, {FakeReply::closeWithoutAnswer(), FakeReply::ok(Json{{"id", "r5"}, {"status", "submitted"}})});
    EnterpriseRecordScreenInputs in = f.inputs();
    in.object = equipment();
    EnterpriseRecordScreenState state(in);
    // Straight to the submit: no draft was asked for.
    state.details().setFreeText(QStringLiteral("x"));
    // The first call makes the request id and later calls for the same submit give it again. So
    // looking at the payload beforehand doesn't alter what is sent.
    const QString first = json::textOf(state.drafts().recordInput(QStringLiteral("submitted"))["requestId"]);
    QVERIFY(!first.isEmpty());
    QCOMPARE(json::textOf(state.drafts().recordInput(QStringLiteral("submitted"))["requestId"]), first);
    // persistRecord() is called directly and not through save(), so no draft goes first. The lost
    // reply gives false, and the second try has to repeat the same id, as the server may already
    // have stored the record.
    QVERIFY(!awaitTask(state.drafts().persistRecord(QStringLiteral("submitted"))));
    QVERIFY(awaitTask(state.drafts().persistRecord(QStringLiteral("submitted"))));
    const QList<Json> saves = f.saves();
    QCOMPARE(saves.size(), 2);
    QCOMPARE(json::textOf(saves.at(0)["requestId"]), first);
    QCOMPARE(json::textOf(saves.at(1)["requestId"]), first);
  }

  // Two kinds of accepted submit. The first reply brings the record back with its form, and the
  // state turns into the document. The second brings no record, only recordHidden with a completed
  // task, and is reported through a signal. onSaved runs for both.
  void operatingSubmitShowsTheDocumentAndHiddenRecordCompletesTheTask() {
    Fixture f;
    f.server.onSequence("POST", kPath,
                        {FakeReply::ok(Json{{"id", "r2"}, {"revision", 3}, {"status", "submitted"}, {"formSnapshot", operatingForm()}}),
                         FakeReply::ok(Json{{"recordHidden", true}, {"taskCompletion", {{"state", "completed"}}}})});
    EnterpriseRecordScreenInputs in = f.inputs(benchDocument(Json::array({operatingForm()})));
    in.operating = true;
    QList<Json> told;
    in.onSaved = [&told](const Json &reply) { told << reply; };
    EnterpriseRecordScreenState state(in);
    const int key = state.formKey();
    QVERIFY(awaitTask(state.drafts().persistRecord(QStringLiteral("submitted"))));
    QCOMPARE(told.size(), 1);
    QCOMPARE(state.form(), EnterpriseRecordScreenState::Form::Document);
    // A new key tells the page to build its form area again instead of reusing the inputs of the
    // editing form.
    QVERIFY(state.formKey() != key);
    // A submitted document must not go on being saved as a draft.
    QVERIFY(!state.drafts().autosaveEnabled());

    EnterpriseRecordScreenState second(in);
    QSignalSpy completed(&second.drafts(), &EnterpriseRecordDrafts::taskCompleted);
    QVERIFY(awaitTask(second.drafts().persistRecord(QStringLiteral("submitted"))));
    QCOMPARE(completed.count(), 1);
    QCOMPARE(told.size(), 2);
  }

  void identityChangeDuringASaveDropsTheReply() {
    Fixture f;
    ServerReply slow = FakeReply::ok(draftReply("r1", 1));
    // This delay runs in real time and not on the fake clock. It leaves room to change the
    // identity while the reply is on its way.
    slow.delay = 300ms;
    f.server.on("POST", kPath, slow);
    EnterpriseRecordScreenInputs in = f.inputs();
    in.object = equipment();
    EnterpriseRecordScreenState state(in);
    int confirmed = 0;
    state.evidence().addCapture({QStringLiteral("c1"), [&confirmed]() -> QCoro::Task<> {
                                   ++confirmed;
                                   co_return;
                                 }});
    // The capture has asked for a draft without the typing pause, so it starts here.
    f.clock.advance(0ms);
    // The request has to have arrived before the identity changes; otherwise the draft might never
    // be sent and the test would show nothing about replies.
    QVERIFY(f.server.waitForRequests(1));
    f.current = false;
    QVERIFY(waitFor([&] { return !state.drafts().draftInFlight(); }));
    // The reply held an id and a revision and would normally be taken over. For a workspace that
    // is no longer current it is neither a success nor a failure: no record, no error state, and
    // the capture's function isn't run.
    QVERIFY(!state.currentRecord());
    QVERIFY(!state.drafts().draftFailed());
    QCOMPARE(confirmed, 0);
    QVERIFY(!state.drafts().unsaved());  // nothing to guard once the workspace is gone
    QVERIFY(!state.drafts().autosaveEnabled());
  }

  void revisionRepeatsItsRequestIdUntilAChangeAndDropsItWhenAccepted() {
    Fixture f;
    // The first request id seen is answered with 500 for good, and another id is accepted. The
    // outcome therefore shows directly whether the state reused its id or made a new one.
    f.server.on("POST", kPath, [](const ServerRequest &request) {
      const Json body = requestJson(request);
      static QString lost;
      if (lost.isEmpty()) lost = json::textOf(body["requestId"]);
      if (json::textOf(body["requestId"]) == lost) return FakeReply::error(500, QStringLiteral("企业服务暂不可用"), 500);
      return FakeReply::ok(Json{{"id", "r3"}, {"revision", 5}, {"status", "submitted"},
                                {"pendingRevision", {{"actorName", "张工"}, {"values", {{"flow", {{"value", 9}, {"source", "manual"}}}}}}}});
    });
    EnterpriseRecordScreenInputs in = f.inputs();
    // A submitted record of user 7, the actor, so it opens as a document that may be revised.
    in.record = Json{{"id", "r3"}, {"revision", 4}, {"status", "submitted"}, {"actorUserId", 7}, {"domain", "operations"},
                     {"objectType", "equipment"}, {"objectId", "e1"}, {"formSnapshot", operatingForm()},
                     {"values", {{"flow", {{"value", 3}, {"source", "manual"}}}}}};
    EnterpriseRecordScreenState state(in);
    QCOMPARE(state.form(), EnterpriseRecordScreenState::Form::Document);
    state.revisions().beginRevision();
    QCOMPARE(state.form(), EnterpriseRecordScreenState::Form::Revision);
    QVERIFY(!state.drafts().autosaveEnabled());
    EnterpriseRecordFieldsParameters parameters;
    parameters.fields = state.revisions().revisionFields();
    // The form starts from the saved value 3, so typing 8 is a change against the record in force.
    parameters.initialValues = state.savedValues();
    EnterpriseRecordFieldsState renderer(parameters, f.clock);
    state.setFormRenderer(&renderer);
    renderer.setValueText(QStringLiteral("flow"), QStringLiteral("8"));
    // A revision counts as unsaved once it is edited, but autosave stays off: it leaves the page
    // only by an explicit submit.
    QVERIFY(state.drafts().unsaved());
    QVERIFY(!awaitTask(state.drafts().persistRecord(QStringLiteral("submitted"))));
    QCOMPARE(*state.errorText(), QStringLiteral("企业服务暂不可用"));
    const QString first = *state.revisions().revisionRequestId();
    QVERIFY(!awaitTask(state.drafts().persistRecord(QStringLiteral("submitted"))));
    QCOMPARE(*state.revisions().revisionRequestId(), first);  // a retry without change is the same request
    renderer.setValueText(QStringLiteral("flow"), QStringLiteral("9"));
    // The edit drops the id at once. With the value now 9 instead of 8 it is a different request,
    // and sending it under the old id could be taken for a repeat of the first.
    QVERIFY(!state.revisions().revisionRequestId());
    QVERIFY(awaitTask(state.drafts().persistRecord(QStringLiteral("submitted"))));
    const QList<Json> saves = f.saves();
    QVERIFY(json::textOf(saves.last()["requestId"]) != first);
    QCOMPARE(json::textOf(saves.last()["id"]), QStringLiteral("r3"));
    // The version the revision was started on. The failed attempts did not change it, and 5 is
    // known only from the reply.
    QCOMPARE(saves.last()["expectedRevision"], Json(4));
    QCOMPARE(state.form(), EnterpriseRecordScreenState::Form::Document);
    QVERIFY(!state.revisions().revisionRequestId());  // the next revision starts a request of its own
    // An accepted revision waits for approval. The reply brings it as pendingRevision, and the
    // page goes back to the document.
    QVERIFY(state.revisions().pendingRevision());
    state.revisions().beginRevision();  // one revision waits: no second one
    QVERIFY(!state.revisions().isRevising());
  }

  void reviewReadsTheRecordAgain() {
    Fixture f;
    Json reread{{"id", "r3"}, {"revision", 6}, {"status", "submitted"}, {"formSnapshot", operatingForm()}, {"values", Json::object()}};
    // The reply to a decision holds no record, so the state has to read it with a GET to learn the
    // new version.
    f.server.on("POST", kPath, FakeReply::ok(Json{{"decision", "approve"}}));
    f.server.onSequence("GET", kPath, {FakeReply::ok(Json{{"formRecord", reread}}), FakeReply::ok(Json{{"formRecord", {{"id", "zz"}}}})});
    EnterpriseRecordScreenInputs in = f.inputs();
    in.record = Json{{"id", "r3"}, {"revision", 5}, {"status", "submitted"}, {"canReviewRevision", true}, {"formSnapshot", operatingForm()},
                     {"pendingRevision", {{"actorName", "张工"}}}};
    EnterpriseRecordScreenState state(in);
    QVERIFY(state.revisions().canReviewRevision());
    // A decision needs a basis, and spaces alone are none. The check comes before the request.
    awaitTask(state.revisions().reviewRevision(QStringLiteral("approve"),
                                               QStringLiteral("  ")));  // a blank basis sends nothing
    QCOMPARE(f.server.requestCount("POST", kPath), 0);
    awaitTask(state.revisions().reviewRevision(QStringLiteral("approve"), QStringLiteral(" 现场核实 ")));
    const Json sent = requestJson(f.server.requests("POST", kPath).first());
    QCOMPARE(json::textOf(sent["action"]), QStringLiteral("review_record_revision"));
    // The basis is trimmed before it is sent.
    QCOMPARE(json::textOf(sent["reason"]), QStringLiteral("现场核实"));
    QCOMPARE(sent["expectedRevision"], Json(5));
    QCOMPARE((*state.currentRecord())["revision"], Json(6));
    // The record read again has no pendingRevision, so the decided revision is gone from the page
    // as well.
    QVERIFY(!state.revisions().pendingRevision());
    QVERIFY(!state.isBusy());

    // A reload that does not give the record keeps the current one and says so.
    awaitTask(state.revisions().reviewRevision(QStringLiteral("reject"), QStringLiteral("不符")));
    QCOMPARE((*state.currentRecord())["revision"], Json(6));
    QVERIFY(state.errorText());
    QVERIFY(!state.isBusy());
  }

  // A draft of a saved record refused with 409: the current version is read, the typed value stays
  // (also in the form made again from the new version), the message names what changed, and the
  // retry is a new request on the new version.
  void draftConflictReloadsAndKeepsTheInput() {
    Fixture f;
    // The version now on the server. Against the record opened below, another user has added
    // "remark" and left "flow" at 3, while the test types 8 into "flow".
    Json current{{"id", "r1"}, {"revision", 3}, {"status", "draft"}, {"objectType", "equipment"}, {"objectId", "e1"},
                 {"formSnapshot", operatingForm()},
                 {"values", {{"flow", {{"value", 3}, {"source", "manual"}}}, {"remark", {{"value", "他人补充"}, {"source", "manual"}}}}}};
    f.server.onSequence("POST", kPath, {FakeReply::error(409, QStringLiteral("冲突"), 409), FakeReply::ok(draftReply("r1", 4))});
    f.server.on("GET", kPath, FakeReply::ok(Json{{"formRecord", current}}));
    EnterpriseRecordScreenInputs in = f.inputs(benchDocument(Json::array({operatingForm()})));
    in.operating = true;
    in.record = Json{{"id", "r1"}, {"revision", 1}, {"status", "draft"}, {"objectType", "equipment"}, {"objectId", "e1"},
                     {"formSnapshot", operatingForm()}, {"values", {{"flow", {{"value", 3}, {"source", "manual"}}}}}};
    EnterpriseRecordScreenState state(in);
    EnterpriseRecordFieldsParameters parameters;
    parameters.fields = (*state.formSnapshot())["fields"];
    // Starting from the saved 3 makes the typed 8 the one difference of this form.
    parameters.initialValues = state.formInitialValues();
    EnterpriseRecordFieldsState renderer(parameters, f.clock);
    state.setFormRenderer(&renderer);
    renderer.setValueText(QStringLiteral("flow"), QStringLiteral("8"));
    f.clock.advance(EnterpriseRecordDrafts::kDraftDelay);
    QVERIFY(waitFor([&] { return state.drafts().draftFailed() && !state.drafts().draftInFlight(); }));
    // The draft has failed, yet the record is already the new one. The retry needs its revision 3
    // as the base.
    QCOMPARE((*state.currentRecord())["revision"], Json(3));
    QVERIFY(state.errorText()->contains(QStringLiteral("第3版")));
    QVERIFY(state.errorText()->contains(QStringLiteral("备注")));
    // The message compares the two saved versions, not the user's input. "flow" is 3 in both, so
    // it isn't listed although the user has changed it; only "remark" is.
    QVERIFY(!state.errorText()->contains(QStringLiteral("进水流量")));
    QCOMPARE(renderer.valueText(QStringLiteral("flow")), QStringLiteral("8"));
    // Once in the attached renderer and once in the values for a form made anew: the 8 has to
    // survive in both, or rebuilding the form would bring back the 3.
    QCOMPARE(json::textOf(state.formInitialValues()["flow"]["value"]), QStringLiteral("8"));
    QVERIFY(state.drafts().unsaved());
    // "未保存": the input again, on the version now current.
    awaitTask(state.drafts().flushDraft());
    QVERIFY(waitFor([&] { return !state.drafts().draftInFlight(); }));
    const QList<Json> saves = f.saves();
    QCOMPARE(saves.size(), 2);
    QCOMPARE(saves.at(1)["expectedRevision"], Json(3));
    // The base went from 1 to 3, so this is another request than the refused one. After a failure
    // without a new version, the id is repeated instead.
    QVERIFY(saves.at(1)["requestId"] != saves.at(0)["requestId"]);
    QCOMPARE(json::toInt(saves.at(1)["values"]["flow"]["value"]), 8);
    QVERIFY(!state.drafts().draftFailed());
    state.setFormRenderer(nullptr);
  }

  // A decision on a revision that another instance already settled: 409, the record is read again,
  // the stale revision goes and the message says so; a decision whose reply was lost is sent again
  // with the same request id.
  void reviewConflictReloadsTheRecord() {
    Fixture f;
    Json settled{{"id", "r3"}, {"revision", 6}, {"status", "submitted"}, {"formSnapshot", operatingForm()}, {"values", Json::object()}};
    // Read by the handler at each request, so the test can switch from lost replies to the
    // conflict while the same handler stays in place.
    bool lose = true;
    f.server.on("POST", kPath, [&lose](const ServerRequest &) {
      return lose ? FakeReply::closeWithoutAnswer() : FakeReply::error(409, QStringLiteral("修订已处理"), 409);
    });
    f.server.on("GET", kPath, FakeReply::ok(Json{{"formRecord", settled}}));
    EnterpriseRecordScreenInputs in = f.inputs();
    in.record = Json{{"id", "r3"}, {"revision", 5}, {"status", "submitted"}, {"canReviewRevision", true},
                     {"formSnapshot", operatingForm()}, {"pendingRevision", {{"id", "rv1"}, {"actorName", "张工"}}}};
    EnterpriseRecordScreenState state(in);
    awaitTask(state.revisions().reviewRevision(QStringLiteral("approve"), QStringLiteral("现场核实")));
    QCOMPARE(*state.errorText(), QString::fromUtf16(EnterpriseRecordRevisions::kReviewUnconfirmedText));
    // With the reply lost nobody knows whether the decision was stored, so the revision stays on
    // the page and the message calls it unconfirmed.
    QVERIFY(state.revisions().pendingRevision());
    // Taken as a count because the transport may have repeated the lost request by itself. The
    // second decision then has to add at least one more.
    const qsizetype lost = f.server.requests("POST", kPath).size();
    lose = false;
    awaitTask(state.revisions().reviewRevision(QStringLiteral("approve"), QStringLiteral("现场核实")));
    const QList<ServerRequest> posts = f.server.requests("POST", kPath);
    QVERIFY(posts.size() > lost);
    QCOMPARE(requestJson(posts.last())["requestId"], requestJson(posts.first())["requestId"]);
    QCOMPARE(*state.errorText(), QString::fromUtf16(EnterpriseRecordRevisions::kRevisionSettledText));
    QVERIFY(!state.revisions().pendingRevision());
    // The reload replaces the record by revision 6, which has no pending revision. That removes
    // the stale one, where a mere message would have left it open for another decision.
    QCOMPARE((*state.currentRecord())["revision"], Json(6));
    QVERIFY(!state.isBusy());
  }

  void readReceiptLandsOnlyOnTheSameRevision() {
    Fixture f;
    // Two replies for two states. One has a proper false with the revision it was read at; the
    // other has the word "false" as text and must change nothing.
    f.server.onSequence("POST", kPath, {FakeReply::ok(Json{{"unread", false}, {"readRevision", 2}}), FakeReply::ok(Json{{"unread", "false"}})});
    EnterpriseRecordScreenInputs in = f.inputs();
    in.record = Json{{"id", "r1"}, {"revision", 2}, {"status", "submitted"}, {"unread", true}};
    EnterpriseRecordScreenState state(in);
    awaitTask(state.revisions().markRead());
    const Json sent = requestJson(f.server.lastRequest());
    QCOMPARE(json::textOf(sent["action"]), QStringLiteral("read_record"));
    // The request names the revision that was shown, so the receipt stands for that version of the
    // record.
    QCOMPARE(sent["revision"], Json(2));
    QCOMPARE((*state.currentRecord())["unread"], Json(false));
    QCOMPARE((*state.currentRecord())["readRevision"], Json(2));

    EnterpriseRecordScreenState textual(in);
    awaitTask(textual.revisions().markRead());
    QCOMPARE((*textual.currentRecord())["unread"], Json(true));  // "false" as text is no read state

    // Without an unread mark there is nothing to confirm, and the count below stays at the two
    // requests from before.
    in.record = Json{{"id", "r1"}, {"revision", 2}, {"status", "submitted"}};
    EnterpriseRecordScreenState read(in);
    awaitTask(read.revisions().markRead());
    QCOMPARE(f.server.requestCount("POST", kPath), 2);
  }

  void linkingAnAutomaticRecordFillsTheFormAndThePayload() {
    Fixture f;
    f.server.on("GET", kPath, FakeReply::ok(Json{{"title", "1号风机 自动记录"}, {"recordStatus", "ended"},
                                                 {"values", {{"flow", {{"value", 42}, {"source", "automatic"}}}}}}));
    EnterpriseRecordScreenInputs in = f.inputs(benchDocument(Json::array({operatingForm()})));
    // Stands for the page's choice of an automatic record and always picks number 5.
    auto pick = []() -> QCoro::Task<std::optional<qint64>> { co_return std::optional<qint64>(5); };
    // Not an operating record and no object given, so nothing is selected. Linking needs the
    // object first and says so.
    EnterpriseRecordScreenState none(in);
    awaitTask(none.automaticLink().linkAutomatic(pick));
    QCOMPARE(*none.errorText(), QStringLiteral("请先选择要补充记录的对象"));

    // As an operating record the single equipment is bound by itself, and the same call now goes
    // through.
    in.operating = true;
    EnterpriseRecordScreenState state(in);
    awaitTask(state.automaticLink().linkAutomatic(pick));
    QCOMPARE(state.automaticLink().linkedAutomaticId(), std::optional<qint64>(5));
    // The run id is made from the picked number, 5, and the values of the automatic record become
    // the starting values of the form, with 42 still a number.
    QCOMPARE(state.details().runId(), QStringLiteral("automatic:5"));
    QCOMPARE(state.formInitialValues()["flow"]["value"], Json(42));
    QCOMPARE(f.server.requests("GET", kPath).first().queryValue(QStringLiteral("recordId")), QStringLiteral("5"));
    const Json payload = state.drafts().recordInput(QStringLiteral("draft"));
    // Kept as a number in the payload, next to the run id made from it.
    QCOMPARE(payload["sourceAutomaticRecordId"], Json(5));
  }

  // The formal document's HTML: which of the four documents a record gives, and the pairs that
  // decide it.
  void documentOfEachKindOfRecord_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QStringList>("contains");
    QTest::addColumn<QStringList>("lacks");
    // periodStart without an end gives the line for the running period with "not yet ended".
    // Without a generationKey the record keeps the general layout, so the title of the compact
    // table must not appear.
    QTest::newRow("plain submitted, no revision")
        << QByteArray(R"({"id":"r","status":"submitted","title":"污水站日报","actorName":"王工","displayEnterpriseName":"青禾环境",
                         "periodStart":"2026-03-01T00:00:00Z","values":{"flow":{"value":12,"source":"manual"}},
                         "formSnapshot":{"id":"f","name":"运行表","fields":[{"key":"flow","label":"进水流量","type":"number"}]}})")
        << QStringList{QStringLiteral("污水站日报"), QStringLiteral("青禾环境"), QStringLiteral("记录版本"), QStringLiteral("运行周期"),
                       QStringLiteral("尚未结束"), QStringLiteral("进水流量"), QStringLiteral("已提交")}
        << QStringList{QStringLiteral("运行记录表"), QStringLiteral("开机时间")};
    // With timingBasis the document gives the start and stop times that were observed, and the
    // line for the period drops out although periodStart is present.
    QTest::newRow("observation times instead of the period")
        << QByteArray(R"({"id":"r","status":"submitted","periodStart":"2026-03-01T00:00:00Z",
                         "timingBasis":{"startWindow":{"from":"2026-03-01T00:00:00Z"}},"values":{}})")
        << QStringList{QStringLiteral("开机时间"), QStringLiteral("关机时间")} << QStringList{QStringLiteral("运行周期")};
    // A generationKey together with running_status leads to the compact table. One successful
    // revision makes the source read "collected automatically, revised by hand". The field whose
    // source is automatic is left out of the table, and a pending revision is told in this
    // layout's own words.
    QTest::newRow("generated with running status: compact table")
        << QByteArray(R"({"id":"g","status":"submitted","generationKey":"daily:1","successfulRevisionCount":1,"outletName":"DW001",
                         "objectName":"1号风机","pendingRevision":{"values":{}},
                         "values":{"running_status":{"value":"运行","source":"automatic"},"hours":{"value":5,"source":"automatic"}},
                         "formSnapshot":{"id":"f","name":"运行表","fields":[{"key":"running_status","label":"运行状态","type":"text"},
                                                                        {"key":"hours","label":"自动时长","type":"number","source":"automatic"}]}})")
        << QStringList{QStringLiteral("运行记录表"), QStringLiteral("DW001"), QStringLiteral("自动采集、人工修订"), QStringLiteral("运行状态"),
                       QStringLiteral("待审核，当前显示生效记录")}
        << QStringList{QStringLiteral("自动时长"), QStringLiteral("有待审批修订")};
    // Generated as well and with a running_status, but it has a sourceSystem and no formSnapshot.
    // The placeholder goes ahead of the compact table, and the period isn't shown either.
    QTest::newRow("collection system placeholder")
        << QByteArray(R"({"id":"q","status":"submitted","generationKey":"k","sourceSystem":"quorin_b","periodStart":"2026-03-01T00:00:00Z",
                         "values":{"running_status":{"value":"运行"}}})")
        << QStringList{QStringLiteral("正式文档配置待加载"), QStringLiteral("自动采集")} << QStringList{QStringLiteral("运行周期"), QStringLiteral("运行记录表")};
  }
  void documentOfEachKindOfRecord() {
    QFETCH(QByteArray, record);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, lacks);
    Fixture f;
    EnterpriseRecordScreenInputs in = f.inputs();
    in.record = json::parse(record);
    EnterpriseRecordScreenState state(in);
    const QString html = state.document().documentHtml();
    // QVERIFY2 prints the text that failed; without it a failing row wouldn't tell which of its
    // words is missing.
    for (const QString &text : contains) QVERIFY2(html.contains(text), qPrintable(text));
    for (const QString &text : lacks) QVERIFY2(!html.contains(text), qPrintable(text));
    // The getters give the same text at every use.
    QCOMPARE(state.document().documentHtml(), html);
  }

  void documentMetadataAndFooterInOrder() {
    Fixture f;
    EnterpriseRecordScreenInputs in = f.inputs();
    // The enterprise, the outlet and the responsible person come from different parts of the
    // record. There is no formSnapshot, which makes the fields come from the values.
    in.record = Json{{"id", "r"}, {"status", "submitted"}, {"enterpriseName", "青禾环境"}, {"objectSnapshot", {{"outletName", "DW002"}}},
                     {"responsibilitySnapshot", {{"responsibleName", "李工"}}},
                     {"values", {{"x", {{"value", "1"}, {"label", "读数"}}}, {"y", "2"}}}};
    EnterpriseRecordScreenState state(in);
    QStringList metadata;
    for (const auto &[key, text] : state.document().documentMetadata()) metadata << key + QLatin1Char('=') + text;
    QCOMPARE(metadata.at(0), QStringLiteral("企业=青禾环境"));
    QCOMPARE(metadata.at(1).section(QLatin1Char('='), 0, 0), QStringLiteral("设施"));  // the selected object's name
    QCOMPARE(metadata.at(2), QStringLiteral("排口=DW002"));
    QCOMPARE(metadata.at(3).section(QLatin1Char('='), 0, 0), QStringLiteral("记录日期"));
    QCOMPARE(metadata.size(), 4);
    // Without a form, one text row per saved value.
    const Json fields = state.document().documentFields();
    // The value with a label uses it, and the bare text "2" gets the general label instead.
    // Neither may be dropped.
    QCOMPARE(fields.size(), std::size_t(2));
    QCOMPARE(fields[0]["label"], Json("读数"));
    QCOMPARE(fields[1]["label"], Json("记录内容"));
    QStringList footer;
    for (const auto &[key, text] : state.document().documentFooter()) footer << key;
    QCOMPARE(footer, (QStringList{QStringLiteral("记录人"), QStringLiteral("责任人"), QStringLiteral("记录版本"), QStringLiteral("状态")}));
    // With neither a title nor a form in the record, the general title is used.
    QCOMPARE(state.document().documentTitle(), QStringLiteral("运行记录"));
  }

  // Both fields are labelled alike, so their supplements would end up under one footer key. The
  // first keeps the plain label and the second gets its field key added, " · b". The text joins
  // value, unit and reason, as in "1 t；补录".
  void footerKeysOfRepeatedSupplementLabelsStayApart() {
    Fixture f;
    Json form = operatingForm();
    form["fields"] = Json::array({{{"key", "a"}, {"label", "流量"}, {"type", "number"}}, {{"key", "b"}, {"label", "流量"}, {"type", "number"}}});
    EnterpriseRecordScreenInputs in = f.inputs();
    in.record = Json{{"id", "g1"}, {"revision", 3}, {"status", "submitted"}, {"generationKey", "daily:1"}, {"formSnapshot", form},
                     {"occurredAt", "2026-03-01T01:30:00Z"},
                     {"manualSupplements", {{"a", {{"value", 1}, {"unit", "t"}, {"reason", "补录"}}}, {"b", {{"value", 2}, {"unit", "t"}, {"reason", "核对"}}}}}};
    EnterpriseRecordScreenState state(in);
    QStringList keys;
    QStringList texts;
    for (const auto &[key, text] : state.document().documentFooter()) {
      keys << key;
      texts << text;
    }
    QVERIFY(keys.contains(QStringLiteral("核实补充 · 流量")));
    QVERIFY(keys.contains(QStringLiteral("核实补充 · 流量 · b")));
    QVERIFY(texts.contains(QStringLiteral("1 t；补录")));
    QVERIFY(texts.contains(QStringLiteral("2 t；核对")));
    QCOMPARE(keys.first(), QStringLiteral("记录人"));
    QVERIFY(keys.contains(QStringLiteral("数据截至")));
  }

  void rulesOfTheForm_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("readOnly");
    // The number is the enum's own value: 0 for the form that can be edited, 1 for the document.
    // Changing the order of Form would make these rows wrong.
    QTest::addColumn<int>("form");
    QTest::addColumn<bool>("canRevise");
    QTest::newRow("own draft") << QByteArray(R"({"id":"r","status":"draft","actorUserId":7})") << false << 0 << true;
    QTest::newRow("submitted") << QByteArray(R"({"id":"r","status":"submitted","actorUserId":7})") << false << 1 << true;
    QTest::newRow("someone else's") << QByteArray(R"({"id":"r","status":"submitted","actorUserId":8})") << false << 1 << false;
    // A canRevise that is present decides, even when it is null, and null is a no. Only when the
    // key is absent does it depend on whether the record is the actor's own, which the rows for
    // users 7 and 8 show.
    QTest::newRow("canRevise null") << QByteArray(R"({"id":"r","status":"submitted","actorUserId":7,"canRevise":null})") << false << 1 << false;
    QTest::newRow("canRevise true") << QByteArray(R"({"id":"r","status":"submitted","actorUserId":8,"canRevise":true})") << false << 1 << true;
    // A generated record is shown as a document even in the status draft, and it can't be revised.
    QTest::newRow("generated") << QByteArray(R"({"id":"r","status":"draft","generationKey":"g"})") << false << 1 << false;
    // The same record as in the first row. The opener's readOnly overrides both the editing form
    // and the right to revise.
    QTest::newRow("forced read-only") << QByteArray(R"({"id":"r","status":"draft","actorUserId":7})") << true << 1 << false;
  }

  void rulesOfTheForm() {
    QFETCH(QByteArray, record);
    QFETCH(bool, readOnly);
    QFETCH(int, form);
    QFETCH(bool, canRevise);
    Fixture f;
    EnterpriseRecordScreenInputs in = f.inputs();
    in.record = json::parse(record);
    in.readOnly = readOnly;
    EnterpriseRecordScreenState state(in);
    QCOMPARE(int(state.form()), form);
    QCOMPARE(state.revisions().canReviseRecord(), canRevise);
  }

  void configureFollowsCapabilitiesFirst() {
    Fixture f;
    Json bench = benchDocument();
    // The actor is a manager, yet may not configure here: once the workbench gives capabilities
    // they decide, and a right that isn't listed is a no. The role and the duties count only
    // without them, as the next two states show.
    bench["capabilities"] = Json{{"canViewTeamWork", true}};
    EnterpriseRecordScreenState manager(f.inputs(bench));
    QVERIFY(!manager.choice().canConfigure());
    bench.erase("capabilities");
    EnterpriseRecordScreenState plain(f.inputs(bench));
    QVERIFY(plain.choice().canConfigure());
    Json member = benchDocument(Json::array(), false);
    // No manager this time. The right comes from a responsibility for operations that carries the
    // permission "configure".
    member["responsibilities"] = Json::array({{{"business", "operations"}, {"objectType", "enterprise"}, {"permissions", Json::array({"configure"})}}});
    EnterpriseRecordScreenState duty(f.inputs(member));
    QVERIFY(duty.choice().canConfigure());
  }

  void operatingContextLines_data() {
    // Picks the situation the test builds: 0 no device given, 1 a device that isn't in the
    // workbench, 2 a device without a template, 3 one with two templates, 4 someone else's overdue
    // task, 5 an own task that may only be viewed.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("deviceChoice");
    QTest::addColumn<bool>("outOfScope");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("formLine");
    QTest::addColumn<QString>("taskLine");
    QTest::addColumn<QString>("responsible");
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<bool>("proxyReason");
    // Stands for a line that is absent. That keeps it apart from a line that is present but empty,
    // which would compare as empty text.
    const QString none = QStringLiteral("-");
    QTest::newRow("new, no device given") << 0 << true << false << none << QStringLiteral("污水站运行表") << none << none << none << false;
    QTest::newRow("device out of scope") << 1 << false << true << none << none << none << none << none << false;
    QTest::newRow("device without a form") << 2 << false << false << QStringLiteral("1号曝气风机") << QStringLiteral("此设备尚未设置运行表。")
                                            << none << none << none << false;
    // Both templates fit the device, so neither is taken and the line asks for a decision. Picking
    // the first would fill in a form nobody has chosen.
    QTest::newRow("device with two forms") << 3 << false << false << QStringLiteral("1号曝气风机")
                                           << QStringLiteral("此设备有多份运行表，请由负责人明确适用表单。") << none << none << none << false;
    // The task line is put together from the period kind in periodKey, the occurred date, the
    // position and the overdue mark. The original responsible person is named, and a reason asked
    // for, because the actor is filling in for someone else.
    QTest::newRow("someone else's overdue task") << 4 << false << false << QStringLiteral("1号曝气风机 · 污水站运行表") << none
                                                 << QStringLiteral("每日 · 任务日期 · 2026-03-01 · 运维岗 · 已逾期")
                                                 << QStringLiteral("原责任人：李四") << none << true;
    // The actor's own task, so there is no line for the responsible person. "view" without "fill"
    // gives the blocked line.
    QTest::newRow("task not to be filled") << 5 << false << false << QStringLiteral("1号曝气风机 · 污水站运行表") << none
                                           << QStringLiteral("每日 · 任务日期 · 2026-03-01 · 运维岗") << none
                                           << QStringLiteral("当前任务不在可办理范围。") << false;
  }
  void operatingContextLines() {
    QFETCH(int, kind);
    QFETCH(bool, deviceChoice);
    QFETCH(bool, outOfScope);
    QFETCH(QString, title);
    QFETCH(QString, formLine);
    QFETCH(QString, taskLine);
    QFETCH(QString, responsible);
    QFETCH(QString, blocked);
    QFETCH(bool, proxyReason);
    Fixture f;
    Json templates = Json::array({operatingForm()});
    if (kind == 2) templates = Json::array();
    if (kind == 3) templates = Json::array({operatingForm("tpl-a"), operatingForm("tpl-b")});
    EnterpriseRecordScreenInputs in = f.inputs(benchDocument(templates));
    in.operating = true;
    if (kind == 1) in.object = Json{{"objectType", "equipment"}, {"objectId", "gone"}};
    if (kind == 2 || kind == 3) in.object = equipment();
    if (kind >= 4) {
      // overdue is a flag of the task and isn't worked out from the clock: in kind 4 the period
      // runs until 2 March 16:00 UTC and is still open, yet the line says overdue.
      Json task{{"id", "t1"}, {"domain", "operations"}, {"objectType", "equipment"}, {"objectId", "e1"}, {"objectName", "1号曝气风机"},
                {"responsibleUserId", kind == 4 ? 99 : 7}, {"responsibleName", "李四"}, {"positionName", "运维岗"},
                {"configurationRevision", 5}, {"allowedActions", Json::array({kind == 4 ? "fill" : "view"})},
                {"periodKey", "daily:2026-03-01"}, {"occurredDate", "2026-03-01"}, {"overdue", kind == 4},
                {"expectedCount", 1}, {"periodStart", "2026-02-28T16:00:00Z"}, {"periodEnd", "2026-03-02T16:00:00Z"},
                {"formTemplateId", "tpl-op"}};
      in.routineTask = work::EnterpriseRoutineTask::fromJson(task);
    }
    EnterpriseRecordScreenState state(in);
    QVERIFY(state.context().showsOperatingContext());
    const EnterpriseOperatingContext context = state.context().operatingContext();
    // Turns an absent line into the "-" used in the rows.
    const auto text = [](const std::optional<QString> &line) { return line.value_or(QStringLiteral("-")); };
    QCOMPARE(context.deviceChoice, deviceChoice);
    QCOMPARE(context.outOfScope, outOfScope);
    QCOMPARE(text(context.title), title);
    QCOMPARE(text(context.formLine), formLine);
    QCOMPARE(text(context.taskLine), taskLine);
    QCOMPARE(text(context.responsible), responsible);
    QCOMPARE(text(context.blocked), blocked);
    QCOMPARE(context.proxyReason, proxyReason);
  }

  void anotherDeviceStartsAFreshForm() {
    Fixture f;
    f.server.on("POST", kPath, [](const ServerRequest &) { return FakeReply::ok(draftReply("r1", 1)); });
    Json bench = benchDocument(Json::array({operatingForm()}));
    // With a second equipment the device is no longer obvious, so the test has to choose one
    // before it fills in anything.
    bench["assets"].push_back({{"id", "e2"}, {"name", "2号曝气风机"}, {"type", "equipment"}});
    EnterpriseRecordScreenInputs in = f.inputs(bench);
    in.operating = true;
    EnterpriseRecordScreenState state(in);
    QVERIFY(state.context().operatingContext().deviceChoice);
    state.choice().chooseOperatingObject(QStringLiteral("equipment:e1"));
    state.evidence().addAttachments({Json{{"fileId", 3}, {"name", "照片.jpg"}}});
    state.details().setFreeText(QStringLiteral("巡检正常"));
    const int key = state.formKey();
    const qint64 requested = state.drafts().requestedSequence();
    // The same device again changes nothing.
    state.choice().chooseOperatingObject(QStringLiteral("equipment:e1"));
    QCOMPARE(state.formKey(), key);
    state.choice().chooseOperatingObject(QStringLiteral("equipment:e2"));
    QCOMPARE(EnterpriseRecordScreenState::objectKey(*state.selectedObject()), QStringLiteral("equipment:e2"));
    QVERIFY(state.formKey() != key);
    QVERIFY(state.evidence().attachments().empty());
    QVERIFY(state.details().freeText().isEmpty());
    // The same template fits both devices, but readings of one must not appear under the other. So
    // nothing is carried over here, unlike when another form is chosen for the same object.
    QVERIFY(state.carriedValues().empty());
    // Emptying the text schedules a draft, as typing does.
    QVERIFY(state.drafts().requestedSequence() > requested);
    QCOMPARE(state.context().operatingContext().formLine.value_or(QString()), QStringLiteral("污水站运行表"));
  }

  void contextTileFoldsOnlyOnceAFormIsChosenForAnObject() {
    Fixture f;
    Json waste{{"id", "tpl-w"}, {"business", "waste"}, {"name", "危废入库记录"}, {"version", 2}};
    EnterpriseRecordScreenInputs in = f.inputs(benchDocument(Json::array({waste})));
    EnterpriseRecordScreenState open(in);
    QVERIFY(open.context().contextExpanded());
    QCOMPARE(open.context().contextTitle(), QStringLiteral("选择记录对象"));
    open.choice().chooseDomain(QStringLiteral("waste"));
    open.choice().chooseForm(QStringLiteral("tpl-w"));
    QVERIFY(open.context().contextExpanded());  // no object yet
    open.choice().chooseObject(QStringLiteral("facility:w1"));
    QVERIFY(open.context().contextExpanded());
    // Choosing the object has dropped the form chosen before it: the title speaks of filling in by
    // hand, and the tile stays open until a form is chosen for this object.
    QCOMPARE(open.context().contextTitle(), QStringLiteral("危废暂存间 · 直接手填"));
    open.choice().chooseForm(QStringLiteral("tpl-w"));
    QVERIFY(!open.context().contextExpanded());
    QCOMPARE(open.context().contextTitle(), QStringLiteral("危废暂存间 · 危废入库记录"));
    // The tooltip adds the version, which the title leaves out.
    QCOMPARE(open.context().contextTooltip(), QStringLiteral("危废暂存间 · 危废入库记录 · 第2版"));

    in.object = Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}};
    // The opener has already given the object, so there is nothing left to choose and the tile
    // starts folded.
    EnterpriseRecordScreenState given(in);
    QVERIFY(!given.context().contextExpanded());
  }

  void summaryOfASavedRecord() {
    Fixture f;
    EnterpriseRecordScreenInputs in = f.inputs(benchDocument(Json::array({operatingForm("tpl-op", 3)})));
    in.record = Json{{"id", "r9"}, {"revision", 2}, {"status", "draft"}, {"domain", "operations"}, {"objectType", "equipment"},
                     {"objectId", "e1"}, {"objectName", "1号曝气风机"}, {"actorName", "张工"}, {"formSnapshot", operatingForm("tpl-op", 3)},
                     {"occurredAt", "2026-03-01T09:30:00"},
                     {"responsibilitySnapshot", {{"positionName", "运维岗"}}}};
    EnterpriseRecordScreenState state(in);
    QCOMPARE(state.document().summaryTitle(), QStringLiteral("1号曝气风机"));
    QCOMPARE(state.document().summarySubtitle(), QStringLiteral("张工 · 2026-03-01 09:30"));
    // Order and labels are both checked. The snapshot names the position but not the person, and
    // that fact stays in the list with an empty text instead of being left out.
    const QList<std::pair<QString, QString>> facts{{QStringLiteral("记录对象"), QStringLiteral("1号曝气风机")},
                                                   {QStringLiteral("表单版本"), QStringLiteral("第3版")},
                                                   {QStringLiteral("记录人"), QStringLiteral("张工")},
                                                   {QStringLiteral("原责任岗位"), QStringLiteral("运维岗")},
                                                   {QStringLiteral("原责任人"), QString()}};
    QCOMPARE(state.document().summaryFacts(), facts);
  }
};

// The class with Q_OBJECT sits in a source file, so the generated .moc has to be included after
// it, as below; without it the meta-object code of the class is missing at link time.
VELTRO_TEST_MAIN(RecordScreenStateTest)
#include "record_screen_state_test.moc"

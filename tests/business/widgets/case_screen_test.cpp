// The case screen against the fake service: what a case shows, reloads and their failures, the
// action row's rules, each action's checks, sending and its reply (409, another case's reply, a
// malformed one), evidence added during a send, the 500 ms draft timer on the fake clock, the
// restore rules, when a draft is written or removed, and the leave guard.
#include "await_task.h"
#include "fake_service.h"
#include "json_checks.h"
#include "layout_walker.h"
#include "foundation/async/clock.h"
#include "business/screens/enterprise_case_screen.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/business_draft_guard.h"
#include "business/widgets/enterprise_business_ui.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/navigator.h"
#include "kit/theme.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QSignalSpy>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::business;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// Both directions use this one path, so the HTTP method tells them apart: a POST carries an action
// and a GET a reload of the case.
const QString kPath = QStringLiteral("/api/enterprise_workflows.php");

// Builds the step that caseRow() points to through currentStepId "s1". The odd values are there
// for single checks: requirements padded with spaces for the trimmed comparison, a "cod" value
// with a unit and a missing reason but no value, a "note" that the form snapshot has no field for,
// and a file id that is not a number.
Json step(Json extra = Json::object()) {
  Json row{{"id", "s1"},
           {"title", "查明来源"},
           {"state", "handling"},
           {"deliveryState", "accepted"},
           {"assigneeUserId", 2},
           {"requirements", " 清理油污 "},
           {"submissions", Json::array({{{"actorName", "李工"},
                                         {"result", "已清理"},
                                         {"submittedAt", "2024-05-06T01:00:00Z"},
                                         {"values", {{"cod", {{"unit", "mg/L"}, {"missingReason", "停机"}}}, {"note", "正常"}}},
                                         {"attachments", Json::array({{{"fileId", "x1"}, {"name", "坏编号.jpg"}}})}}})},
           {"formSnapshot", {{"name", "整改记录"}, {"fields", Json::array({{{"key", "cod"}, {"label", "COD"}}})}}}};
  // The override is shallow: a key in extra replaces the whole value. Passing an empty
  // formSnapshot therefore drops the name and the fields, while id and state keep their defaults.
  for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
  return row;
}

// The default case, accepted and being handled at revision 4. Its id holds a slash to test key
// escaping, reporter 0 and coordinator 9 are not among the participants of inputs(), and the
// attachment has no name. Changing a default here shifts expected texts and counts in many tests,
// so prefer the extra argument for a variation.
Json caseRow(Json extra = Json::object()) {
  Json row{{"id", "c/1"},
           {"title", "雨水排口发现油污"},
           {"state", "handling"},
           {"deliveryState", "accepted"},
           {"domain", "operations"},
           {"objectId", "a1"},
           {"requirements", "清理油污"},
           {"revision", 4},
           {"reporterUserId", 0},
           {"coordinatorUserId", 9},
           {"assigneeUserId", 2},
           {"reviewerUserId", 1},
           {"sourceId", "record:r1"},
           {"sourceTitle", "r1"},
           {"attachments", Json::array({{{"fileId", 77}}})},
           {"currentStepId", "s1"},
           {"steps", Json::array({step()})},
           {"history", Json::array({{{"action", "report"}, {"actorUserId", 2}, {"at", "2024-05-06T00:00:00Z"}},
                                    {{"action", "dispatch"}, {"actorName", "王工"}, {"details", {{"reason", "请尽快"}}}}})},
           {"allowedActions", Json::array({"submit", "save_draft", "wait", "handover", "dispatch", "add_step", "approve",
                                           "cancel", "mystery"})}};
  // Same shallow replacement as in step(): passing "history" with an empty array gives a case
  // without history instead of adding to the two default entries.
  for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
  return row;
}

archive::ArchiveMaterial material(qint64 id, const QString &name) {
  archive::ArchiveMaterial m;
  m.fileId = id;
  m.displayName = name;
  return m;
}

// Searches all descendants by object name and gives null when there is none, or when the named
// object is not a T. The default T is enough to ask whether something exists; reading a text or
// clicking needs the concrete class.
template <typename T = QWidget>
T *find(QWidget *root, const QString &key) {
  return root->findChild<T *>(key);
}

}  // namespace

class CaseScreenTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    kit::applyTheme(*qApp, kit::Theme::application());
    QVERIFY(m_server.start());
  }

  // Qt Test runs this before each test function and again before each data row, so a row starts
  // with an empty draft store, a new service and a new window. The server and the fake clock are
  // shared by the whole run.
  void init() {
    kit::setAnimationsEnabled(false);
    // Routes outlive a test because the server does. Left in place, the 409 route of one
    // replyFailures row could answer a later test that expects its own reply.
    m_server.clearRoutes();
    m_server.clearRequests();
    work::EnterpriseWorkService::Options options;
    options.baseUrl = m_server.origin() + QStringLiteral("/api");
    m_service = std::make_unique<work::EnterpriseWorkService>(QStringLiteral("ctx"), QStringLiteral("ent"), QStringLiteral("tok"), options);
    m_current = true;
    m_stored.clear();
    m_writes = 0;
    m_writeFails = false;
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The navigator has no owner until the layout takes it in and makes it a child of the window.
    // From then on the window deletes it, and m_navigator is a plain pointer that is valid only
    // while m_window lives.
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    // A blank page goes in first, so the case screen that open() pushes lies above another page
    // and is not the bottom of the stack.
    m_navigator->push(new QWidget);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  // The window goes first: the states inside its screens hold the raw service pointer given out by
  // inputs(), so the service has to outlive them. This also matters for
  // leaveGuardWhileBusyAndAfterEdits, which ends with a send still waiting for its reply.
  void cleanup() {
    m_window.reset();
    m_service.reset();
  }

  void showsTheCaseStepsAndHistory() {
    auto *screen = open(setup(caseRow()));
    EnterpriseCaseState &state = screen->state();
    // People: 0 is "待安排", an unknown id is named by its number; the coordinator 9 presets the reviewer.
    QCOMPARE(state.person(0), QStringLiteral("待安排"));
    QCOMPARE(state.person(9), QStringLiteral("人员 #9"));
    QCOMPARE(state.person(2), QStringLiteral("李工"));
    // The row itself names reviewer 1, yet the preset is 9: the coordinator is preferred over the
    // reviewer stored in the case.
    QCOMPARE(state.reviewerUserId(), std::optional<qint64>(9));
    // "sourceTitle" equal to the bare source id falls back to the opener's title, then the fixed text.
    QCOMPARE(state.sourceTitle(), QStringLiteral("标题未提供"));
    // An entry without a value reads as missing, followed by the unit and, after the dot, the
    // reason.
    QCOMPARE(EnterpriseCaseState::valueText(Json{{"unit", "mg/L"}, {"missingReason", "停机"}}), QStringLiteral("缺测 mg/L · 停机"));
    // The label comes from the field with the same key in the step's form snapshot. "cod" has one;
    // "note" has none and gets the fixed text, so a raw key does not reach the user.
    QCOMPARE(EnterpriseCaseState::fieldLabel(step(), QStringLiteral("cod")), QStringLiteral("COD"));
    QCOMPARE(EnterpriseCaseState::fieldLabel(step(), QStringLiteral("note")), QStringLiteral("记录项"));
    QVERIFY(find(screen, QStringLiteral("case-current")));
    QVERIFY(find(screen, QStringLiteral("case-step-0")));
    // The step's requirements equal the case's after trimming: not repeated.
    QVERIFY(!find(screen, QStringLiteral("case-step-requirements")));
    // A file id that is not a whole number cannot be opened; a row without a name shows "附件".
    QVERIFY(!find<QPushButton>(screen, QStringLiteral("case-file-none"))->isEnabled());
    QCOMPARE(find<QPushButton>(screen, QStringLiteral("case-file-77"))->text(), QStringLiteral("附件"));
    // The row: known actions without "save_draft" and the unknown one, in the server's order.
    QCOMPARE(state.rowActions(), (QStringList{"submit", "wait", "handover", "dispatch", "add_step", "approve", "cancel"}));
    QVERIFY(find(screen, QStringLiteral("case-action-submit")));
    QVERIFY(!find(screen, QStringLiteral("case-action-mystery")));
    // History newest first, behind its toggle.
    QVERIFY(screen->findChildren<QWidget *>(QStringLiteral("case-history-entry")).isEmpty());
    find<QPushButton>(screen, QStringLiteral("case-history-toggle"))->click();
    QTRY_COMPARE(screen->findChildren<QWidget *>(QStringLiteral("case-history-entry")).size(), 2);
    // The dispatch entry stands last in the JSON history, so finding it in the first widget proves
    // the reversed order. Its title joins the action's name and the actor's name.
    const QList<QLabel *> lines = screen->findChildren<QWidget *>(QStringLiteral("case-history-entry")).first()->findChildren<QLabel *>();
    QCOMPARE(lines.first()->text(), QStringLiteral("安排办理 · 王工"));
    // The layout is checked wide and then narrow. The loop ends at 800 by 600, which is the size
    // the picture after it is taken at, so the order of the sizes matters.
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      m_window->resize(size);
      settle();
      VERIFY_LAYOUT(m_window.get());
    }
    grabPicture(m_window.get(), QStringLiteral("case-screen-800.png"));
    // The submit form with the step's record form and its evidence buttons.
    find<QPushButton>(screen, QStringLiteral("case-action-submit"))->click();
    QTRY_VERIFY(find(screen, QStringLiteral("case-record-fields")));
    QCOMPARE(find<QPushButton>(screen, QStringLiteral("case-pick-evidence"))->text(), QStringLiteral("添加办理证据"));
    QVERIFY(screen->state().recordForm());
    // The snapshot from step() carries no version, and the label then counts it as version 1.
    QCOMPARE(find<QLabel>(screen, QStringLiteral("case-form-snapshot"))->text(), QStringLiteral("整改记录 · 版本 1"));
    // Evidence picked into the open form adds its row; the record form (and what was typed in it) stays.
    const QPointer<QWidget> fields = find(screen, QStringLiteral("case-record-fields"));
    find<QPushButton>(screen, QStringLiteral("case-pick-evidence"))->click();
    // 5 is the file id that the picker in inputs() hands back; the row's object name is built from
    // it.
    QTRY_VERIFY(find(screen, QStringLiteral("case-evidence-5")));
    QVERIFY(fields);
    QCOMPARE(screen->state().pickedEvidence().size(), 1);
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      m_window->resize(size);
      settle();
      VERIFY_LAYOUT(m_window.get());
    }
    find<QPushButton>(screen, QStringLiteral("case-collapse"))->click();
    QTRY_VERIFY(!screen->state().openAction());
    QVERIFY(!screen->state().recordForm());
  }

  void sectionsInASheetTakeTheSheetsWidth() {
    // A narrow sheet in a wide window: the sheet's width decides the padding.
    BusinessDetailSession session;
    auto *host = new BusinessDetailHost(&session, [](const QVariant &) {}, m_window.get());
    host->setGeometry(0, 0, 560, 700);
    auto *section = new EnterpriseSection(QStringLiteral("当前事项"), new QLabel(QStringLiteral("x")), std::nullopt, nullptr, host);
    host->show();
    section->show();
    QTRY_VERIFY(section->isVisible());
    QCOMPARE(m_window->width(), 1280);
    QCOMPARE(section->padding(), 16);
    QCOMPARE(enterpriseMediaWidth(section), 560);
    // The host holds a pointer to the session on this function's stack, so it is deleted here,
    // while the session is still alive, and takes the section with it as its child.
    delete host;
  }

  // The delivery and stepState columns are written into the current step, allowed is what the
  // server permits, and shown is what the row should offer. "receive" is offered until the step's
  // delivery is accepted; "start" takes its place once it is accepted and the step is still only
  // assigned. For example "accepted" with "assigned" leaves just "start", and with "handling"
  // leaves neither.
  void actionRowRules_data() {
    QTest::addColumn<QString>("delivery");
    QTest::addColumn<QString>("stepState");
    QTest::addColumn<bool>("hasStep");
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("only save_draft") << "accepted" << "handling" << true << QStringList{"save_draft"} << QStringList{};
    QTest::newRow("not accepted") << "pending" << "assigned" << true << QStringList{"receive", "start"} << QStringList{"receive"};
    QTest::newRow("accepted") << "accepted" << "assigned" << true << QStringList{"receive", "start"} << QStringList{"start"};
    QTest::newRow("handling") << "accepted" << "handling" << true << QStringList{"receive", "start"} << QStringList{};
    // The case's own deliveryState is "accepted" here and s1 is still listed in steps. Without a
    // currentStepId neither counts as a current step, so "receive" is shown. The two empty columns
    // are not used for this row.
    QTest::newRow("no step") << "" << "" << false << QStringList{"receive", "start"} << QStringList{"receive"};
  }
  void actionRowRules() {
    QFETCH(QString, delivery);
    QFETCH(QString, stepState);
    QFETCH(bool, hasStep);
    QFETCH(QStringList, allowed);
    QFETCH(QStringList, shown);
    Json allowedJson = Json::array();
    for (const QString &a : allowed) allowedJson.push_back(a.toStdString());
    Json row = caseRow({{"allowedActions", allowedJson}});
    if (hasStep) row["steps"] = Json::array({step({{"deliveryState", delivery.toStdString()}, {"state", stepState.toStdString()}})});
    else row.erase("currentStepId");
    // The rules live in the state, so no screen or window is needed to test them.
    EnterpriseCaseState state(inputs(row));
    QCOMPARE(state.rowActions(), shown);
  }

  // Each row fills the entries, names the action and gives the message expected from the check; an
  // empty message means that the action may be sent. stepExtra changes the current step where a
  // rule depends on its form.
  void checks_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<std::function<void(EnterpriseCaseState &)>>("fill");
    QTest::addColumn<Json>("stepExtra");
    QTest::addColumn<QString>("message");
    const Json none = Json::object();
    // Two things are wrong at once, the same person on both sides and no reason. The expected text
    // is the one about the people, which fixes the order of the checks.
    QTest::newRow("handover same person, no reason") << "handover"
        << std::function<void(EnterpriseCaseState &)>([](EnterpriseCaseState &s) { s.setFromUserId(1); s.setToUserId(1); })
        << none << "请选择不同的交接人员";
    QTest::newRow("add_step empty") << "add_step" << std::function<void(EnterpriseCaseState &)>([](EnterpriseCaseState &) {})
        << none << "请填写办理项名称";
    // The case and its step both carry assignee 2, but that is not taken over into the dispatch
    // form: somebody has to be chosen anew.
    QTest::newRow("dispatch without assignee") << "dispatch" << std::function<void(EnterpriseCaseState &)>([](EnterpriseCaseState &) {})
        << none << "请选择有效办理人和结果审核人";
    QTest::newRow("submit empty result") << "submit" << std::function<void(EnterpriseCaseState &)>([](EnterpriseCaseState &) {})
        << none << "请填写实际办理结果";
    // The result is filled in so that the missing file is the one thing left to report. The
    // snapshot passed here replaces the default one, which does not require attachments.
    QTest::newRow("submit without required evidence") << "submit"
        << std::function<void(EnterpriseCaseState &)>([](EnterpriseCaseState &s) { s.setResultText(QStringLiteral("已清理")); })
        << Json{{"formSnapshot", {{"name", "x"}, {"attachmentsRequired", true}}}} << "请补充本步骤要求的证据原件";
    // The reason is two spaces: blanks count as no text.
    QTest::newRow("approve blank") << "approve"
        << std::function<void(EnterpriseCaseState &)>([](EnterpriseCaseState &s) { s.setReasonText(QStringLiteral("  ")); })
        << none << "请填写核实依据和审核判断";
    QTest::newRow("wait blank") << "wait" << std::function<void(EnterpriseCaseState &)>([](EnterpriseCaseState &) {})
        << none << "请说明原因或后续需要";
    // The coordinator preset as reviewer is not a participant: the check passes all the same.
    QTest::newRow("dispatch with preset reviewer") << "dispatch"
        << std::function<void(EnterpriseCaseState &)>([](EnterpriseCaseState &s) { s.setAssigneeUserId(2); })
        << none << "";
  }
  void checks() {
    QFETCH(QString, action);
    QFETCH(std::function<void(EnterpriseCaseState &)>, fill);
    QFETCH(Json, stepExtra);
    QFETCH(QString, message);
    EnterpriseCaseState state(inputs(caseRow({{"steps", Json::array({step(stepExtra)})}})));
    fill(state);
    // checkMessage() gives no value when the action passes, and this turns that into the empty
    // string used in the data rows.
    QCOMPARE(state.checkMessage(action).value_or(QString()), message);
  }

  // One route answers both sends and keeps the latest body in sent, so each group of checks has to
  // follow its own send before the next one overwrites it.
  void dispatchAndApproveSendTheirFields() {
    Json sent;
    m_server.on("POST", kPath, [&sent](const ServerRequest &request) {
      sent = requestJson(request);
      return FakeReply::ok(caseRow({{"revision", 5}}));
    });
    EnterpriseCaseState state(inputs(caseRow()));
    state.setAssigneeUserId(2);
    awaitTask(state.execute(QStringLiteral("dispatch")));
    QCOMPARE(json::textOf(sent["caseAction"]), QStringLiteral("dispatch"));
    // The revision sent is the one the case was loaded with, 4, and not the 5 that the reply
    // brings. A server can tell from it that the case has changed in the meantime and answer 409.
    QCOMPARE(sent["expectedRevision"], Json(4));
    QCOMPARE(sent["reviewerUserId"], Json(9));
    // Neither the reviewer nor the requirements were entered here: they are presets from the case,
    // the coordinator 9 and the case's own requirements.
    QCOMPARE(json::textOf(sent["requirements"]), QStringLiteral("清理油污"));
    QVERIFY(!sent.contains("formTemplateId"));
    QCOMPARE(state.noticeText().value_or(QString()), QStringLiteral("安排办理已完成"));
    // "approve" on a step that is no review sends only the reason.
    state.openActionForm(QStringLiteral("approve"));
    state.setReasonText(QStringLiteral(" 核实无误 "));
    awaitTask(state.execute(QStringLiteral("approve")));
    QCOMPARE(json::textOf(sent["reason"]), QStringLiteral("核实无误"));
    QVERIFY(!sent.contains("values"));
    QVERIFY(!sent.contains("attachments"));
    QCOMPARE(state.noticeText().value_or(QString()), QStringLiteral("审核已完成，处理过程已保留。"));
  }

  void submitThroughTheFormClearsEntriesAndTheDraft() {
    Json sent;
    m_server.on("POST", kPath, [&sent](const ServerRequest &request) {
      sent = requestJson(request);
      return FakeReply::ok(caseRow({{"revision", 5}, {"state", "needs_coordination"}}));
    });
    // The empty form snapshot leaves the step without record fields, which is why the values sent
    // are expected to be an empty object.
    auto *screen = open(setup(caseRow({{"steps", Json::array({step({{"formSnapshot", Json::object()}})})}})));
    find<QPushButton>(screen, QStringLiteral("case-action-submit"))->click();
    QTRY_VERIFY(find(screen, QStringLiteral("case-form")));
    auto *result = find<QPlainTextEdit>(screen, QStringLiteral("case-result"));
    QVERIFY(result);
    result->setPlainText(QStringLiteral("已清理"));
    // The fake clock jumps over the whole draft delay at once, so no real half second passes. The
    // check after it still polls, because the write may need a turn of the event loop.
    m_clock.advance(500ms);
    QTRY_VERIFY(m_stored.contains(screen->state().draftKey()));
    // The key keeps the scope and the id apart whatever they hold.
    QCOMPARE(screen->state().draftKey(), QStringLiteral("enterprise-case:ctx%3A1:c%2F1"));
    find<QPushButton>(screen, QStringLiteral("case-send"))->click();
    // The wording follows the state in the reply: "needs_coordination" waits for the coordinator,
    // while evidenceAddedDuringASendStays gets "submitted" and the text about the review.
    QTRY_COMPARE(find<QLabel>(screen, QStringLiteral("case-notice"))->text(), QStringLiteral("办理结果已提交，等待统筹安排。"));
    QCOMPARE(json::textOf(sent["result"]), QStringLiteral("已清理"));
    // No outcome was chosen in the form; "resolved" is the default.
    QCOMPARE(json::textOf(sent["outcome"]), QStringLiteral("resolved"));
    QCOMPARE(sent["attachments"], Json::array());
    QCOMPARE(sent["values"], Json::object());
    QVERIFY(screen->state().resultText().isEmpty());
    QVERIFY(!screen->state().openAction());
    QVERIFY(!m_stored.contains(screen->state().draftKey()));
    QVERIFY(screen->state().draftCleared());
  }

  // A reply can fail in two ways: by its status, or as a 200 whose body cannot be used. 403 and
  // 500 show the server's own message, while 409 and unusable bodies show fixed texts. Only the
  // 403 row also ends access to the case.
  void replyFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<Json>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("lost");
    QTest::newRow("409") << 409 << Json() << QString::fromUtf16(EnterpriseCaseState::kConflictText) << false;
    QTest::newRow("403") << 403 << Json() << QStringLiteral("无权办理") << true;
    QTest::newRow("500") << 500 << Json() << QStringLiteral("无权办理") << false;
    QTest::newRow("another case") << 200 << caseRow({{"id", "c2"}}) << QString::fromUtf16(EnterpriseCaseState::kOtherCaseText) << false;
    QTest::newRow("malformed") << 200 << caseRow({{"allowedActions", 5}}) << QString::fromUtf16(EnterpriseCaseState::kSendFailedText) << false;
  }
  void replyFailures() {
    QFETCH(int, status);
    QFETCH(Json, reply);
    QFETCH(QString, error);
    QFETCH(bool, lost);
    // The reply column matters only for status 200; the other rows send an error with the server's
    // message instead.
    if (status == 200) m_server.on("POST", kPath, FakeReply::ok(reply));
    else m_server.on("POST", kPath, FakeReply::error(status, QStringLiteral("无权办理"), status));
    EnterpriseCaseState state(inputs(caseRow()));
    state.openActionForm(QStringLiteral("wait"));
    state.setReasonText(QStringLiteral("等备件"));
    state.setResultText(QStringLiteral("结果"));
    awaitTask(state.execute(QStringLiteral("wait")));
    QCOMPARE(state.errorText().value_or(QString()), error);
    QCOMPARE(state.accessLost(), lost);
    QCOMPARE(state.current(), !lost);
    // Entries and the case stay as they were.
    QCOMPARE(state.reasonText(), QStringLiteral("等备件"));
    QCOMPARE(state.caseData().id(), QStringLiteral("c/1"));
    // The revision must stay at 4. Taking over anything from a failed reply would make the next
    // send claim a revision that the user has not seen.
    QCOMPARE(state.caseData().revision(), 4);
    QVERIFY(!state.busy());
  }

  void reloadFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<Json>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("lost");
    QTest::newRow("401") << 401 << Json() << QStringLiteral("登录已失效") << true;
    QTest::newRow("another case") << 200 << caseRow({{"id", "c2"}}) << QString::fromUtf16(EnterpriseCaseState::kOtherCaseText) << false;
    QTest::newRow("malformed") << 200 << caseRow({{"steps", 3}, {"currentStepId", 5}, {"allowedActions", "x"}})
                               << QString::fromUtf16(EnterpriseCaseState::kReloadFailedText) << false;
  }
  void reloadFailures() {
    QFETCH(int, status);
    QFETCH(Json, reply);
    QFETCH(QString, error);
    QFETCH(bool, lost);
    // The same split as in replyFailures(), on GET. A 401 ends access during a reload; a reply for
    // another case or with wrong types leaves the shown case usable.
    if (status == 200) m_server.on("GET", kPath, FakeReply::ok(reply));
    else m_server.on("GET", kPath, FakeReply::error(status, QStringLiteral("登录已失效"), status));
    auto *screen = open(setup(caseRow()));
    screen->state().setReasonText(QStringLiteral("保留"));
    find<QPushButton>(screen, QStringLiteral("case-refresh"))->click();
    // The error is awaited as well, because "not busy" is equally true before a reload has begun.
    QTRY_VERIFY(!screen->state().busy() && screen->state().errorText());
    QCOMPARE(*screen->state().errorText(), error);
    QCOMPARE(screen->state().reasonText(), QStringLiteral("保留"));
    QCOMPARE(screen->state().caseData().id(), QStringLiteral("c/1"));
    // The notice widget exists in every row; only its visibility follows the loss of access.
    QCOMPARE(find(screen, QStringLiteral("case-not-current"))->isVisible(), lost);
    if (lost) {
      // Nothing opens or is sent any more; the guard reports no unsaved changes.
      screen->state().openActionForm(QStringLiteral("wait"));
      QVERIFY(!screen->state().openAction());
      QVERIFY(!screen->guard()->isDirty());
    }
  }

  void evidenceAddedDuringASendStays() {
    m_server.on("POST", kPath, FakeReply::ok(caseRow({{"revision", 5}, {"state", "submitted"}})));
    // The picker below holds a reference to this list, so assigning to it later changes what the
    // next pick returns without building a new state.
    QList<archive::ArchiveMaterial> nextPick{material(1, QStringLiteral("前.jpg"))};
    EnterpriseCaseInputs in = inputs(caseRow());
    in.pickMaterials = [&nextPick]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
      co_return std::optional<QList<archive::ArchiveMaterial>>(nextPick);
    };
    EnterpriseCaseState state(in);
    state.openActionForm(QStringLiteral("submit"));
    state.setResultText(QStringLiteral("已清理"));
    awaitTask(state.pickEvidence());
    QCOMPARE(state.pickedEvidence().size(), 1);
    // The send is on its way when the second file comes.
    QSignalSpy changed(&state, &EnterpriseCaseState::changed);
    // The task is kept instead of awaited. It runs up to its first wait right away, which is why
    // busy() is already true on the next line and the second pick falls inside the send.
    auto sending = state.execute(QStringLiteral("submit"));
    QVERIFY(state.busy());
    // The second pick returns file 1 again together with file 2. Files are merged by id, so the
    // count becomes 2 and not 3.
    nextPick = {material(1, QStringLiteral("前.jpg")), material(2, QStringLiteral("后.jpg"))};
    awaitTask(state.pickEvidence());
    QCOMPARE(state.pickedEvidence().size(), 2);
    awaitTask(std::move(sending));
    QCOMPARE(state.noticeText().value_or(QString()), QStringLiteral("办理结果已提交，等待审核。"));
    // After the reply only what was sent is cleared: file 1 goes and file 2 stays. Clearing the
    // whole list would lose a file that the server was never given.
    QCOMPARE(state.pickedEvidence().size(), 1);
    QCOMPARE(state.pickedEvidence().first().fileId, 2);
    QVERIFY(state.resultText().isEmpty());
    // What was sent went out with the action: only the first file.
    const Json sent = requestJson(m_server.lastRequest());
    QCOMPARE(sent["attachments"].size(), 1u);
    // The later file keeps a draft of its own, which brings it back once the user returns.
    QVERIFY(!state.draftCleared());
    QTRY_VERIFY(m_stored.contains(state.draftKey()));
    const Json stored = json::parse(m_stored.value(state.draftKey()));
    QCOMPARE(stored["attachments"].size(), 1u);
    QCOMPARE(stored["attachments"][0]["fileId"], Json(2));
    // This goes past the 500 ms draft delay, to show that a timer still running from the send does
    // not remove the new draft.
    m_clock.advance(600ms);
    QCoreApplication::processEvents();
    QVERIFY(m_stored.contains(state.draftKey()));
    // A second state built from the same inputs reads the same m_stored and so stands for a later
    // visit. The draft is restored by start(), not by the constructor.
    EnterpriseCaseState again(in);
    again.start();
    QTRY_COMPARE(again.pickedEvidence().size(), 1);
    QCOMPARE(again.pickedEvidence().first().fileId, 2);
  }

  void discussionRequestAndRetainedOutput() {
    EnterpriseCaseScreenSetup s = setup(caseRow());
    s.discuss = [](EnterpriseCaseScreenSetup::Discussion, EnterpriseCaseState *) -> QCoro::Task<> { co_return; };
    auto *screen = open(s);
    QVERIFY(find(screen, QStringLiteral("case-discuss")));
    screen->state().setResultText(QStringLiteral("已清理"));
    awaitTask(screen->state().pickEvidence());
    const EnterpriseCaseScreenSetup::Discussion discussion = screen->discussion();
    QCOMPARE(discussion.businessKey, QStringLiteral("case:c/1"));
    QCOMPARE(discussion.title, QStringLiteral("雨水排口发现油污 · 办理交流"));
    // The case's own attachment 77 comes first and the picked file 5 after it. The step's "x1" is
    // not a whole number and is left out.
    QCOMPARE(discussion.fileIds, (QList<qint64>{77, 5}));
    QVERIFY(discussion.canRetain);
    QCOMPARE(json::textOf(discussion.context["来源页面"]), QStringLiteral("我的工作 → 事项办理"));
    // A retained output joins the evidence, opens the submit form and is written at once.
    QVERIFY(awaitTask(screen->state().takeRetained(material(8, QStringLiteral("AI整改建议.md")))));
    QCOMPARE(screen->state().openAction().value_or(QString()), QStringLiteral("submit"));
    QCOMPARE(screen->state().pickedEvidence().size(), 2);
    const Json stored = json::parse(m_stored.value(screen->state().draftKey()));
    QCOMPARE(stored["attachments"].size(), 2u);
    QCOMPARE(json::textOf(stored["action"]), QStringLiteral("submit"));
    // Not current: nothing is taken.
    m_current = false;
    QVERIFY(!awaitTask(screen->state().takeRetained(material(9, QStringLiteral("x")))));
  }

  void historyModelByRows() {
    Json next = caseRow({{"revision", 5}});
    next["history"].push_back(Json{{"action", "wait"}, {"actorName", "李工"}, {"details", {{"reason", "等备件"}}}});
    // The first reply holds three history entries and the second none, so the two sends exercise
    // an insertion and a removal on the same model.
    m_server.onSequence("POST", kPath, {FakeReply::ok(next), FakeReply::ok(caseRow({{"revision", 6}, {"history", Json::array()}}))});
    EnterpriseCaseState state(inputs(caseRow()));
    CaseHistoryModel *model = state.historyModel();
    // The tester follows the model's signals for the whole test and reports a broken model
    // contract, such as a row count that changes without being announced, as a test failure.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0).data().toString(), QStringLiteral("安排办理 · 王工"));
    // This entry has only actorUserId 2 and no name, so the name is looked up among the
    // participants.
    QCOMPARE(model->index(1).data().toString(), QStringLiteral("提交上报 · 李工"));
    const QPersistentModelIndex oldest(model->index(1));
    state.setReasonText(QStringLiteral("等备件"));
    awaitTask(state.execute(QStringLiteral("wait")));
    // The new entry comes in at the top; the older rows stay (a persistent index follows them).
    QCOMPARE(inserted.size(), 1);
    // Argument 1 of rowsInserted is the first new row. The JSON entry was added at the end, which
    // is row 0 in the model because the newest comes first; the index kept on row 1 therefore
    // moves to 2.
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(0).data().toString(), QStringLiteral("等待条件 · 李工"));
    QVERIFY(model->index(0).data(CaseHistoryModel::SubtitleRole).toString().endsWith(QStringLiteral("等备件")));
    QCOMPARE(oldest.row(), 2);
    // A reply with no history removes the rows (no reset).
    state.setReasonText(QStringLiteral("再等"));
    awaitTask(state.execute(QStringLiteral("wait")));
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(reset.size(), 0);
  }

  void capturesAreConfirmedOnlyAfterSubmit() {
    m_server.on("POST", kPath, FakeReply::ok(caseRow({{"revision", 5}, {"state", "submitted"}})));
    // These locals are declared before the state because the capture callback refers to them and
    // has to find them alive for as long as the state may call it.
    int confirmed = 0;
    EnterpriseCaseCaptureRequest asked;
    EnterpriseCaseInputs in = inputs(caseRow());
    in.captureEvidence = [&](EnterpriseCaseCaptureRequest request) -> QCoro::Task<std::optional<EnterpriseCaseCapture>> {
      asked = request;
      EnterpriseCaseCapture capture;
      capture.text = QStringLiteral("语音：已清理");
      capture.files = {Json{{"fileId", 31}, {"name", "现场.jpg"}}};
      capture.confirmSaved = [&confirmed]() -> QCoro::Task<> {
        ++confirmed;
        co_return;
      };
      co_return std::optional<EnterpriseCaseCapture>(capture);
    };
    EnterpriseCaseState state(in);
    state.openActionForm(QStringLiteral("submit"));
    awaitTask(state.captureEvidence());
    // The capture has a key of its own made of the case, the step and the action, without the
    // escaping used for the stored draft. There is no initial text because the result is still
    // empty.
    QCOMPARE(asked.draftKey, QStringLiteral("case:c/1:s1:submit"));
    QVERIFY(!asked.initialText);
    QCOMPARE(state.resultText(), QStringLiteral("语音：已清理"));
    QCOMPARE(state.pickedEvidence().first().fileId, 31);
    // A draft save leaves the capture waiting; the submit confirms it.
    awaitTask(state.execute(QStringLiteral("save_draft")));
    QCOMPARE(confirmed, 0);
    state.openActionForm(QStringLiteral("submit"));
    // Nothing is entered again between the two sends, and a submit with an empty result is
    // refused, so this passes only if saving the draft kept the captured text.
    awaitTask(state.execute(QStringLiteral("submit")));
    QCOMPARE(confirmed, 1);
    // The confirmed capture is dropped, so a later submit would not confirm it a second time.
    QCOMPARE(state.captureCount(), 0);
  }

  void draftTimerAndWhenADraftIsWritten() {
    EnterpriseCaseState state(inputs(caseRow()));
    state.start();
    QCoreApplication::processEvents();
    // Nothing edited: leaving writes nothing.
    QVERIFY(awaitTask(state.flushLocal()));
    QCOMPARE(m_writes, 0);
    // Each edit restarts the delay. The first edit at 0 ms would be due at 500, the second at 499
    // ms moves that to 999; at 998 nothing is written, and the last millisecond brings exactly one
    // write, holding "ab".
    state.setResultText(QStringLiteral("a"));
    m_clock.advance(499ms);
    QCoreApplication::processEvents();
    QCOMPARE(m_writes, 0);
    state.setResultText(QStringLiteral("ab"));
    m_clock.advance(499ms);
    QCoreApplication::processEvents();
    QCOMPARE(m_writes, 0);
    m_clock.advance(1ms);
    QTRY_COMPARE(m_writes, 1);
    const Json stored = json::parse(m_stored.value(state.draftKey()));
    QCOMPARE(json::textOf(stored["result"]), QStringLiteral("ab"));
    // No action form was open, so the draft stores a null action and not an empty string.
    QVERIFY(stored["action"].is_null());
    // Emptied again: the key goes instead of an empty draft.
    state.setResultText(QString());
    QVERIFY(awaitTask(state.flushLocal()));
    QVERIFY(!m_stored.contains(state.draftKey()));
  }

  void restore_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("evidence");
    QTest::newRow("not json") << "{oops" << false << "" << "" << 0;
    // Evidence alone is a draft too: picked while an action was on its way, it stays for the next one.
    QTest::newRow("only attachments") << R"({"result":"","reason":"","values":{},"attachments":[{"fileId":3,"name":"a"}],"action":"wait"})"
                                      << false << "" << "wait" << 1;
    // An action alone is not a draft: with no text, values or files nothing is restored, and the
    // form stays closed.
    QTest::newRow("empty") << R"({"result":"","reason":"","values":{},"attachments":[],"action":"wait"})" << false << "" << "" << 0;
    // The same file id is stored twice under two names and comes back as one piece of evidence.
    QTest::newRow("action allowed") << R"({"result":"r","reason":"","values":{},"attachments":[{"fileId":3,"name":"a"},{"fileId":3,"name":"b"}],"action":"wait"})"
                                    << false << "r" << "wait" << 1;
    // "receive" is not among the case's allowed actions, so the text comes back under "submit".
    // The draft also lacks the reason, values and attachments, and these count as empty.
    QTest::newRow("action gone") << R"({"result":"r","action":"receive"})" << false << "r" << "submit" << 0;
    QTest::newRow("read-only") << R"({"result":"r"})" << true << "" << "" << 0;
  }
  void restore() {
    QFETCH(QString, stored);
    QFETCH(bool, readOnly);
    QFETCH(QString, result);
    QFETCH(QString, action);
    QFETCH(int, evidence);
    EnterpriseCaseInputs in = inputs(caseRow());
    in.readOnly = readOnly;
    {
      // This state serves only to work out the draft key. It is not started, so it restores
      // nothing, and it is gone before the screen opens.
      EnterpriseCaseState probe(in);
      m_stored.insert(probe.draftKey(), stored);
    }
    auto *screen = open(setup(in));
    EnterpriseCaseState &state = screen->state();
    QTRY_COMPARE(state.resultText(), result);
    QCOMPARE(state.openAction().value_or(QString()), action);
    QCOMPARE(state.pickedEvidence().size(), evidence);
    QCOMPARE(find(screen, QStringLiteral("case-restored"))->isVisible(), !result.isEmpty() || evidence > 0);
    if (!action.isEmpty()) QTRY_VERIFY(find(screen, QStringLiteral("case-form")));
    // Closing without edits leaves what is stored as it is (also a draft that is not JSON).
    const QString key = state.draftKey();
    const int writes = m_writes;
    delete screen;
    if (result.isEmpty()) QCOMPARE(m_stored.value(key), stored);
    if (readOnly || result.isEmpty()) QCOMPARE(m_writes, writes);
  }

  void saveDraftWriteFailureShowsSuccessAndRetry() {
    m_server.on("POST", kPath, FakeReply::ok(caseRow({{"revision", 5}})));
    auto *screen = open(setup(caseRow()));
    screen->state().openActionForm(QStringLiteral("submit"));
    screen->state().setResultText(QStringLiteral("未完"));
    // Only the local store fails; the server still accepts the draft. That is why the success
    // notice and the error have to show side by side.
    m_writeFails = true;
    QTRY_VERIFY(find(screen, QStringLiteral("case-save-draft")));
    find<QPushButton>(screen, QStringLiteral("case-save-draft"))->click();
    QTRY_COMPARE(screen->state().noticeText().value_or(QString()), QStringLiteral("草稿已保存，可继续填写。"));
    QCOMPARE(screen->state().errorText().value_or(QString()), QString::fromUtf16(EnterpriseCaseState::kDraftFailedText));
    QTRY_VERIFY(find(screen, QStringLiteral("case-retry-draft"))->isVisible());
    // Leaving is refused while the draft is not written; the retry writes it.
    QVERIFY(!awaitTask(screen->state().flushLocal()));
    m_writeFails = false;
    find<QPushButton>(screen, QStringLiteral("case-retry-draft"))->click();
    QTRY_VERIFY(!screen->state().localSaveFailed());
    QVERIFY(m_stored.contains(screen->state().draftKey()));
    QVERIFY(!screen->state().errorText());
  }

  void leaveGuardWhileBusyAndAfterEdits() {
    // The reply never comes, so the state stays busy for the rest of the test.
    m_server.on("POST", kPath, FakeReply::never());
    auto *screen = open(setup(caseRow()));
    QVERIFY(!screen->guard()->isDirty());
    // Changing the requirements alone is enough to make the screen dirty, with no action open.
    screen->state().setRequirementsText(QStringLiteral("新的要求"));
    QVERIFY(screen->guard()->isDirty());
    screen->state().setReasonText(QStringLiteral("等备件"));
    // The send is detached because awaiting a task whose reply never arrives would hang the test.
    async::runDetached(screen->state().execute(QStringLiteral("wait")));
    QTRY_VERIFY(screen->state().busy());
    QVERIFY(screen->guard()->isSaving());
    QVERIFY(!screen->guard()->canPopFreely());
    QVERIFY(!find<QPushButton>(screen, QStringLiteral("case-refresh"))->isEnabled());
  }

 private:
  // The common inputs of the tests. The callbacks capture this, so all states built within one
  // test share the draft store, the clock and the switches m_current and m_writeFails, and a test
  // can flip a switch while a screen is open. Only people 1 and 2 are participants; other ids are
  // unknown on purpose.
  EnterpriseCaseInputs inputs(Json row) {
    EnterpriseCaseInputs in;
    in.service = m_service.get();
    in.initialCase = work::EnterpriseCase::fromJson(row);
    in.draftScope = QStringLiteral("ctx:1");
    in.objectName = QStringLiteral("1号污水处理站");
    in.participants = {Json{{"userId", 1}, {"name", "演示管理员"}}, Json{{"userId", 2}, {"name", "李工"}}};
    in.isCurrent = [this] { return m_current; };
    in.clock = &m_clock;
    in.pickMaterials = []() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
      co_return std::optional<QList<archive::ArchiveMaterial>>(QList<archive::ArchiveMaterial>{material(5, QStringLiteral("照片.jpg"))});
    };
    in.store.read = [this](const QString &key) -> std::optional<QString> {
      // A missing key gives no value, which differs from a stored empty text.
      if (!m_stored.contains(key)) return std::nullopt;
      return m_stored.value(key);
    };
    in.store.write = [this](const QString &key, const QString &value) {
      // A refused write returns before the counter, so m_writes counts successful writes only.
      // Removals are not counted and do not fail.
      if (m_writeFails) return false;
      ++m_writes;
      m_stored.insert(key, value);
      return true;
    };
    in.store.remove = [this](const QString &key) { m_stored.remove(key); };
    return in;
  }
  EnterpriseCaseScreenSetup setup(Json row) { return setup(inputs(std::move(row))); }
  EnterpriseCaseScreenSetup setup(EnterpriseCaseInputs in) {
    EnterpriseCaseScreenSetup s;
    s.inputs = std::move(in);
    s.openMaterial = [](const archive::ArchiveMaterial &) {};
    return s;
  }
  EnterpriseCaseScreen *open(EnterpriseCaseScreenSetup s) {
    auto *screen = new EnterpriseCaseScreen(std::move(s));
    m_navigator->push(screen);
    // QTRY_VERIFY leaves the enclosing function with a plain return, which would not compile in a
    // function that returns a pointer, hence the lambda. If the check fails the test is marked as
    // failed, but open() still hands back the screen and the caller goes on.
    [&] { QTRY_VERIFY(screen->isVisible()); }();
    return screen;
  }

  FakeService m_server;
  std::unique_ptr<work::EnterpriseWorkService> m_service;
  // Starts at a fixed UTC time and is not reset between tests, so advances add up over the run.
  // Tests should rely on differences and not on the absolute time.
  async::FakeClock m_clock{QDateTime(QDate(2026, 3, 2), QTime(2, 0), QTimeZone::utc())};
  bool m_current = true;
  // The local draft store in memory, from draft key to JSON text. Tests read it directly, and
  // restore() fills it before the screen opens.
  QHash<QString, QString> m_stored;
  int m_writes = 0;
  bool m_writeFails = false;
  std::unique_ptr<QWidget> m_window;
  kit::Navigator *m_navigator = nullptr;
};

VELTRO_TEST_MAIN(CaseScreenTest)
#include "case_screen_test.moc"

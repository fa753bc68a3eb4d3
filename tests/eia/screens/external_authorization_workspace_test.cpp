// The external authorizations workspace's state against the fake service: requests keyed by token,
// identity context and filter (a context switch under one token reloads, an older filter's slow
// answer is dropped), only the current grant inside an external authorization context, the empty
// and failure texts, and signing out.

#include "auth_test_support.h"
#include "await_task.h"
#include "eia/controllers/external_authorization_workspace_state.h"
#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace veltro;
using namespace veltro::eia;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace std::chrono_literals;

namespace {

// Tests the state object without any widgets: its model, texts, signals and the requests it sends.
// Each test signs in as it needs, and make() then creates the state, attaches it and waits for the
// first load. The service's handler reads m_answers, m_delays and m_failCode anew for each
// request, so a test steers the next answer by changing these members. Overlapping work is started
// with startTask and watched through its done flag, while awaitTask runs a task to its end.
const QString kPath = apiPath("external_authorizations.php");
const QString kDrafts = apiPath("external_authorization_drafts.php");

// The smallest record the tests need. The title is made from the id, so titles() shows which
// records were kept: id 5 gives "授权5".
Json record(int id, const char *status) {
  return {{"id", id}, {"title", std::string("授权") + std::to_string(id)}, {"status", status}};
}

}  // namespace

class ExternalAuthorizationWorkspaceTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> m_h;
  std::unique_ptr<ExternalAuthorizationWorkspaceState> m_state;
  // Watches the model inside m_state, so it has to be released before the state.
  std::unique_ptr<QAbstractItemModelTester> m_tester;
  // Answers by status filter ("" for none) and their delays.
  QHash<QString, Json> m_answers;
  // A filter without an entry is answered without delay.
  QHash<QString, std::chrono::milliseconds> m_delays;
  // While it isn't 0, list and detail requests alike fail with this code, whatever m_answers
  // holds.
  int m_failCode = 0;

  FakeService &svc() { return m_h->svc; }
  // Reads through the model's role as a view would, in row order, so a comparison covers the order
  // as well as the contents.
  QStringList titles() {
    QStringList out;
    for (int row = 0; row < m_state->authorizations().rowCount(); ++row) {
      out << m_state->authorizations().index(row).data(ExternalAuthorizationModel::TitleRole).toString();
    }
    return out;
  }
  // The tester is connected before attach(), so it also sees the changes of the first load. The
  // wait counts on attach() having marked that load as running. When signed out there is nothing
  // to load and it ends at once.
  void make() {
    m_state = std::make_unique<ExternalAuthorizationWorkspaceState>(*m_h->auth);
    m_tester = std::make_unique<QAbstractItemModelTester>(&m_state->authorizations(),
                                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_state->attach();
    QTRY_VERIFY(!m_state->isLoading());
  }
  // Counts detail requests too, since they use the same path. The cast gives QCOMPARE an int on
  // both sides.
  int listRequests() { return int(svc().requests("GET", kPath).size()); }
  // Signs in under grant 5's external authorization context, with the draft permission or without.
  void signInExternal(bool mayDraft, const QString &token = QStringLiteral("tok-1")) {
    Json reply = loginReply(QStringLiteral("13800000001"), token,
                            contextJson(QStringLiteral("external_authorization:5"), QStringLiteral("5"), QStringLiteral("授权单位")));
    reply["userInfo"]["identityContext"]["scopeSummary"] = "环评报告（只读）";
    // Both variants carry "files.view", so the difference between them is the draft code alone and
    // not an empty permission list.
    reply["userInfo"]["permissionSummary"] = {
        {"permissionCodes", mayDraft ? Json::array({"files.view", "external_authorization.draft.submit"})
                                     : Json::array({"files.view"})}};
    svc().on("POST", apiPath("login.php"), FakeReply::ok(reply));
    awaitTask(m_h->auth->login(QStringLiteral("13800000001"), QStringLiteral("secret"),
                               account::AgreementConsentPayload::current()));
  }

 private Q_SLOTS:
  void init() {
    m_h = std::make_unique<Harness>();
    QVERIFY(m_h->start());
    // The empty key is the request without a status. Record 5 appears there and under "paused",
    // and "revoked" is empty, so the three answers can be told apart by their titles.
    m_answers = {{QString(), Json{{"items", Json::array({record(1, "active"), record(5, "paused")})}}},
                 {QStringLiteral("revoked"), Json{{"items", Json::array()}}},
                 {QStringLiteral("paused"), Json{{"items", Json::array({record(5, "paused")})}}}};
    m_delays.clear();
    m_failCode = 0;
    svc().on("GET", kPath, [this](const ServerRequest &request) {
      // Comes before the lookup, so a failure is answered without the delay set for the filter.
      if (m_failCode != 0) {
        return FakeReply::json(m_failCode, {{"status", "error"}, {"message", "失败"}, {"code", m_failCode}});
      }
      const QString status = request.queryValue(QStringLiteral("status"));
      // A status without an entry gets an empty list, not an error.
      return FakeReply::ok(m_answers.value(status, Json{{"items", Json::array()}})).withDelay(m_delays.value(status, 0ms));
    });
  }
  // Released from the outside in: the tester watches the state's model, and the state was built on
  // the harness's auth object.
  void cleanup() {
    m_tester.reset();
    m_state.reset();
    m_h.reset();
  }

  void signedOutThenIn() {
    make();
    QVERIFY(!m_state->isSignedIn());
    QCOMPARE(m_state->emptyTitle().value_or(QString()), QStringLiteral("请先登录"));
    // Attaching while signed out must not send anything. The sign-in below then loads the list
    // without a call from the test.
    QCOMPARE(listRequests(), 0);
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    QTRY_COMPARE(titles(), (QStringList{"授权1", "授权5"}));
    QVERIFY(!m_state->emptyTitle());
    QCOMPARE(svc().requests("GET", kPath).last().header("Authorization"), QByteArray("Bearer tok-1"));
  }

  void filterAndLatestKeyWins() {
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    make();
    QCOMPARE(titles(), (QStringList{"授权1", "授权5"}));
    // A slow answer for "paused" is overtaken by the later choice of "revoked".
    m_delays[QStringLiteral("paused")] = 400ms;
    // The slow answer holds grant 5. If it were taken after the later choice, titles() would show
    // "授权5" and not stay empty.
    const auto slow = startTask(m_state->selectStatusFilter(QStringLiteral("paused")));
    // Holds right after the start, so the state is marked as loading before the task first waits.
    QVERIFY(m_state->isLoading());
    QCOMPARE(titles().size(), 2);  // the old cards stay until an answer arrives
    const auto latest = startTask(m_state->selectStatusFilter(QStringLiteral("revoked")));
    // The later request is done while the earlier one is still held back by its 400 ms.
    QTRY_VERIFY(latest->done);
    QCOMPARE(titles(), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(slow->done, 5000);  // the slow answer arrived and changed nothing
    QCOMPARE(titles(), QStringList());
    QCOMPARE(m_state->emptyTitle().value_or(QString()), QStringLiteral("当前状态暂无记录"));
    QCOMPARE(m_state->emptyMessage().value_or(QString()), QStringLiteral("切换状态筛选可查看其他授权。"));
    const int sent = listRequests();
    // Choosing the filter that is already set sends no request.
    awaitTask(m_state->selectStatusFilter(QStringLiteral("revoked")));
    QCOMPARE(listRequests(), sent);
    // An empty string stands for no filter, and the request then carries no status value.
    awaitTask(m_state->selectStatusFilter(QString()));
    QCOMPARE(titles().size(), 2);
    QVERIFY(svc().requests("GET", kPath).last().queryValue(QStringLiteral("status")).isEmpty());
  }

  void contextSwitchUnderOneToken() {
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    make();
    awaitTask(m_state->selectStatusFilter(QStringLiteral("paused")));
    QCOMPARE(titles(), QStringList{"授权5"});
    const int sent = listRequests();
    // Same token, an external authorization context: reload, without the status, only grant 5.
    m_answers[QString()] = Json{{"items", Json::array({record(1, "active"), record(5, "active"), record(7, "active")})}};
    // The token stays "tok-1", so comparing tokens alone would miss the change and leave the
    // personal list on show.
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"),
                contextJson(QStringLiteral("external_authorization:5"), QStringLiteral("5"), QStringLiteral("授权单位")));
    // Exactly one more request: dropping the "paused" filter and changing the context together
    // cause a single reload.
    QTRY_COMPARE(listRequests(), sent + 1);
    QTRY_VERIFY(!m_state->isLoading());
    QVERIFY(m_state->isExternalAuthorizationContext());
    // Stricter than an empty value, as the parameter must not be in the query at all.
    QVERIFY(!svc().requests("GET", kPath).last().queryItems().hasQueryItem(QStringLiteral("status")));
    // The answer held the grants 1, 5 and 7, and the state kept 5 by its id.
    QCOMPARE(titles(), QStringList{"授权5"});
    // The current grant is not in the answer: nothing is shown, whatever the server sent.
    m_answers[QString()] = Json{{"items", Json::array({record(1, "active")})}};
    awaitTask(m_state->reload());
    QCOMPARE(titles(), QStringList());
    QCOMPARE(m_state->emptyTitle().value_or(QString()), QStringLiteral("当前暂无可显示的授权"));
    QCOMPARE(m_state->emptyMessage().value_or(QString()), QStringLiteral("请联系管理员确认授权是否已生效。"));
  }

  void failuresAndSignOut() {
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    make();
    QCOMPARE(titles().size(), 2);
    // Set after the first load, so there are cards to lose. A failed reload removes them, unlike
    // one that is still running, and the text shown is the state's own and not the server's.
    m_failCode = 403;
    awaitTask(m_state->reload());
    QCOMPARE(titles(), QStringList());
    QCOMPARE(m_state->emptyTitle().value_or(QString()), QStringLiteral("无法查看外部授权"));
    QCOMPARE(m_state->emptyMessage().value_or(QString()), QStringLiteral("请切换可用身份或联系管理员。"));
    m_failCode = 0;
    awaitTask(m_state->reload());
    QCOMPARE(titles().size(), 2);
    // Signing out has to empty the list again and bring back the same title as before the first
    // sign-in.
    awaitTask(m_h->auth->logout());
    QTRY_COMPARE(m_state->emptyTitle().value_or(QString()), QStringLiteral("请先登录"));
    QCOMPARE(titles(), QStringList());
  }

  // ---- detail ----

  void detailFailures_data() {
    // Codes with a text of their own and, with 500, the general one. The service's message is the
    // same for all of them and must not reach the user.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("expired sign-in") << 401 << "登录状态已过期，请重新登录";
    QTest::newRow("403") << 403 << "当前操作未获授权，请联系管理员。";
    QTest::newRow("404") << 404 << "该记录无法查看，请刷新列表。";
    QTest::newRow("500") << 500 << "操作未完成，请稍后重试。";
  }

  void detailFailures() {
    QFETCH(int, code);
    QFETCH(QString, text);
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    make();
    // Set after make(), so the list loads normally and just the detail request fails.
    m_failCode = code;
    QSignalSpy messages(m_state.get(), &ExternalAuthorizationWorkspaceState::message);
    QVERIFY(!awaitTask(m_state->loadDetail(5)).has_value());
    // One message per failure, also for the expired sign-in, where the session itself is affected
    // as well.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().first().toString(), text);
  }

  void detailReadsRootLogsAndIsDroppedAfterASwitch() {
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    make();
    const int before = int(svc().requests("GET", kPath).size());
    // An id the client refuses before sending: the generic text, nothing sent.
    QSignalSpy messages(m_state.get(), &ExternalAuthorizationWorkspaceState::message);
    QVERIFY(!awaitTask(m_state->loadDetail(0)).has_value());
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().first().toString(), QStringLiteral("操作未完成，请稍后重试。"));
    QCOMPARE(int(svc().requests("GET", kPath).size()), before);
    // Replaces the handler from init(). It still has to answer list requests, because the second
    // sign-in below causes a reload. The delay of 300 ms leaves time for that sign-in while a
    // detail is on its way.
    svc().on("GET", kPath, [](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) != u"detail") return FakeReply::ok({{"items", Json::array()}});
      return FakeReply::ok({{"authorization", record(5, "active")},
                            {"statusLogs", Json::array({{{"id", 1}, {"fromStatus", "draft"}, {"toStatus", "active"}},
                                                        {{"id", 2}, {"toStatus", "paused"}},
                                                        {{"id", 3}, {"toStatus", "active"}}})},
                            {"scopeSummary", "监测报告"}})
          .withDelay(300ms);
    });
    const std::optional<ExternalAuthorizationDetailResponse> detail = awaitTask(m_state->loadDetail(5));
    QVERIFY(detail.has_value());
    // The logs come from the answer's root and end up in the authorization. The second and third
    // have no fromStatus and are still counted.
    QCOMPARE(detail->authorization.statusLogs().size(), 3);
    QCOMPARE(detail->scopeSummary, QStringLiteral("监测报告"));
    // A personal context has no current grant, so no record can be the current one.
    QVERIFY(!m_state->isCurrent(detail->authorization));
    // The context changes while the detail is on its way: nothing opens, nothing is said.
    messages.clear();
    const auto late = startTask(m_state->loadDetail(5));
    // The new token makes the running request outdated. Its answer still arrives and the task
    // still ends, but with an empty result.
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-2"), contextJson(QStringLiteral("personal")));
    QTRY_VERIFY_WITH_TIMEOUT(late->done, 5000);
    // Two levels: the outer value shows that the task returned, the inner one that it returned no
    // detail.
    QVERIFY(late->value && !late->value->has_value());
    QCOMPARE(messages.size(), 0);
  }

  // ---- draft ----

  void draftOnlyWithThePermissionInsideAGrant() {
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    make();
    QVERIFY(!m_state->canEnterDraft());
    QSignalSpy messages(m_state.get(), &ExternalAuthorizationWorkspaceState::message);
    m_state->setDraftTitle(QStringLiteral("标题"));
    // The content is still empty here, but the restriction is reported, so the permission is
    // checked before the inputs.
    awaitTask(m_state->submitDraft());
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().first().toString(), m_state->draftRestrictionMessage());
    QVERIFY(svc().requests("POST", kDrafts).isEmpty());
    // Being inside a grant isn't enough without the draft code.
    signInExternal(false);
    QTRY_VERIFY(m_state->isExternalAuthorizationContext());
    QVERIFY(!m_state->canEnterDraft());
    // The token is the same again, so the new permission has to be picked up from the login reply
    // without a change of token.
    signInExternal(true);
    QTRY_VERIFY(m_state->canEnterDraft());
    QCOMPARE(m_state->currentAuthorizationId(), std::optional<qint64>(5));
    QCOMPARE(m_state->currentScopeSummaryText(), QStringLiteral("环评报告（只读）"));
  }

  void draftAnswers_data() {
    // A code of 0 means that the answer is sent as it stands, any other value makes the service
    // fail with that code.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("accepted") << QByteArray(R"({"enabled":true,"draftId":9})") << 0 << "草稿已提交到待审核区" << true;
    QTest::newRow("not enabled") << QByteArray(R"({"enabled":false})") << 0 << "草稿未提交，请稍后重试" << false;
    QTest::newRow("migration") << QByteArray(R"({"migrationRequired":true})") << 0 << "草稿未提交，请稍后重试" << false;
    QTest::newRow("snake migration") << QByteArray(R"({"migration_required":true})") << 0 << "草稿未提交，请稍后重试" << false;
    // The text "false" isn't the JSON value false, so this answer counts as accepted and clears
    // the draft. Reading the field more loosely would change this row.
    QTest::newRow("enabled as text") << QByteArray(R"({"enabled":"false"})") << 0 << "草稿已提交到待审核区" << true;
    QTest::newRow("403") << QByteArray() << 403 << "当前操作未获授权，请联系管理员。" << false;
    QTest::newRow("expired sign-in") << QByteArray() << 401 << "登录状态已过期，请重新登录" << false;
  }

  void draftAnswers() {
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(bool, cleared);
    signInExternal(true);
    make();
    svc().on("POST", kDrafts, [answer, code](const ServerRequest &) {
      if (code != 0) return FakeReply::json(code, {{"status", "error"}, {"message", "失败"}, {"code", code}});
      // The delay keeps the first submission running while the second is tried.
      return FakeReply::ok(Json::parse(answer.toStdString())).withDelay(200ms);
    });
    m_state->setDraftTitle(QStringLiteral(" 补充监测报告 "));
    m_state->setDraftContent(QStringLiteral("三月监测报告"));
    m_state->setDraftNote(QStringLiteral("请审核"));
    QSignalSpy messages(m_state.get(), &ExternalAuthorizationWorkspaceState::message);
    QSignalSpy clearedSpy(m_state.get(), &ExternalAuthorizationWorkspaceState::draftCleared);
    const auto first = startTask(m_state->submitDraft());
    QVERIFY(m_state->isSubmitting());
    // Returns without a request or a message, which the single POST and the single message below
    // confirm.
    awaitTask(m_state->submitDraft());  // a second one while the first runs is ignored
    QTRY_VERIFY_WITH_TIMEOUT(first->done, 5000);
    QVERIFY(!m_state->isSubmitting());
    QCOMPARE(svc().requests("POST", kDrafts).size(), 1);
    const Json body = requestJson(svc().requests("POST", kDrafts).first());
    // The blanks around the title are removed before sending. The content is sent as "description"
    // and the note as "supplementNote".
    QCOMPARE(body.value("title", ""), std::string("补充监测报告"));
    QCOMPARE(body.value("description", ""), std::string("三月监测报告"));
    QCOMPARE(body.value("supplementNote", ""), std::string("请审核"));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().first().toString(), text);
    // The signal and the emptied inputs go together. After a refusal or a failure all three stay,
    // so the user can submit again.
    QCOMPARE(clearedSpy.size(), cleared ? 1 : 0);
    QCOMPARE(m_state->draftTitle().isEmpty(), cleared);
    QCOMPARE(m_state->draftContent().isEmpty(), cleared);
    QCOMPARE(m_state->draftNote().isEmpty(), cleared);
  }

  void draftRefusedBeforeSending() {
    signInExternal(true);
    make();
    QSignalSpy messages(m_state.get(), &ExternalAuthorizationWorkspaceState::message);
    // One input is blank at a time, so both checks are reached: first a title of two spaces with
    // valid content, then a valid title with a content of one space.
    m_state->setDraftTitle(QStringLiteral("  "));
    m_state->setDraftContent(QStringLiteral("内容"));
    awaitTask(m_state->submitDraft());
    m_state->setDraftTitle(QStringLiteral("标题"));
    m_state->setDraftContent(QStringLiteral(" "));
    awaitTask(m_state->submitDraft());
    QCOMPARE(messages.size(), 2);
    for (const QList<QVariant> &m : messages) QCOMPARE(m.first().toString(), QStringLiteral("操作未完成，请稍后重试。"));
    QVERIFY(svc().requests("POST", kDrafts).isEmpty());
    // Refusing a draft keeps what was typed.
    QCOMPARE(m_state->draftTitle(), QStringLiteral("标题"));
  }
};

// The .moc include must follow the class, since Q_OBJECT is used in a .cpp file.
VELTRO_TEST_MAIN(ExternalAuthorizationWorkspaceTest)
#include "external_authorization_workspace_test.moc"

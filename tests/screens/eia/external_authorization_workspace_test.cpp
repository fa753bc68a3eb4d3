// The external authorizations workspace's state against the fake service: requests keyed by token,
// identity context and filter (a context switch under one token reloads, an older filter's slow
// answer is dropped), only the current grant inside an external authorization context, the empty
// and failure texts, and signing out.

#include "auth_test_support.h"
#include "await_task.h"
#include "screens/eia/external_authorization_workspace_state.h"
#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace veltro;
using namespace veltro::eia;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace std::chrono_literals;

namespace {

const QString kPath = apiPath("external_authorizations.php");

Json record(int id, const char *status) {
  return {{"id", id}, {"title", std::string("授权") + std::to_string(id)}, {"status", status}};
}

}  // namespace

// Tests steer the fake service through members: the handler registered in init() reads m_answers,
// m_delays and m_failCode when a request arrives, so changing a member changes the next answer
// without registering again. make() builds the state either before or after sign-in, depending on
// what the test needs.
class ExternalAuthorizationWorkspaceTest : public QObject {
  Q_OBJECT

 private:
  // Declared first because the state is built on its auth object, and the tester in turn points at
  // the state's model.
  std::unique_ptr<Harness> m_h;
  std::unique_ptr<ExternalAuthorizationWorkspaceState> m_state;
  std::unique_ptr<QAbstractItemModelTester> m_tester;
  // Answers by status filter ("" for none) and their delays.
  QHash<QString, Json> m_answers;
  // A filter without an entry is answered at once.
  QHash<QString, std::chrono::milliseconds> m_delays;
  // Zero means success; another value is sent both as the HTTP status and as the code in the body.
  int m_failCode = 0;

  FakeService &svc() { return m_h->svc; }
  // Reads through the model's title role, so the tests compare what a view would display, in row
  // order.
  QStringList titles() {
    QStringList out;
    for (int row = 0; row < m_state->authorizations().rowCount(); ++row) {
      out << m_state->authorizations().index(row).data(ExternalAuthorizationModel::TitleRole).toString();
    }
    return out;
  }
  // The tester is attached before attach() so that it also checks the row changes of the first
  // load. When signed out nothing is requested, and the wait for loading to end passes without an
  // answer.
  void make() {
    m_state = std::make_unique<ExternalAuthorizationWorkspaceState>(*m_h->auth);
    m_tester = std::make_unique<QAbstractItemModelTester>(&m_state->authorizations(),
                                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_state->attach();
    QTRY_VERIFY(!m_state->isLoading());
  }
  // The count runs on through a test, so later checks compare it with a value taken beforehand.
  int listRequests() { return int(svc().requests("GET", kPath).size()); }

 private Q_SLOTS:
  // Grant 5 is in both the unfiltered and the "paused" answer, while "revoked" is a known filter
  // with an empty list; the three can therefore be told apart by titles alone.
  void init() {
    m_h = std::make_unique<Harness>();
    QVERIFY(m_h->start());
    m_answers = {{QString(), Json{{"items", Json::array({record(1, "active"), record(5, "paused")})}}},
                 {QStringLiteral("revoked"), Json{{"items", Json::array()}}},
                 {QStringLiteral("paused"), Json{{"items", Json::array({record(5, "paused")})}}}};
    m_delays.clear();
    m_failCode = 0;
    svc().on("GET", kPath, [this](const ServerRequest &request) {
      if (m_failCode != 0) {
        return FakeReply::json(m_failCode, {{"status", "error"}, {"message", "失败"}, {"code", m_failCode}});
      }
      // A request without a status looks up the empty key, which equals QString(), and so gets the
      // unfiltered list. The failure branch above returns before the delay is applied, so failures
      // are never slow.
      const QString status = request.queryValue(QStringLiteral("status"));
      return FakeReply::ok(m_answers.value(status, Json{{"items", Json::array()}})).withDelay(m_delays.value(status, 0ms));
    });
  }
  // Users go before what they use: the tester watches the state's model, and the state refers to
  // the harness's auth.
  void cleanup() {
    m_tester.reset();
    m_state.reset();
    m_h.reset();
  }

  void signedOutThenIn() {
    make();
    QVERIFY(!m_state->isSignedIn());
    QCOMPARE(m_state->emptyTitle().value_or(QString()), QStringLiteral("请先登录"));
    QCOMPARE(listRequests(), 0);
    // No reload is called here: the state has to notice the sign-in by itself and fetch the list
    // with the new token.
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
    // startTask() does not wait for the answer, so the checks below see the state while the
    // request is still open. Loading must already be true when the call returns.
    const auto slow = startTask(m_state->selectStatusFilter(QStringLiteral("paused")));
    QVERIFY(m_state->isLoading());
    QCOMPARE(titles().size(), 2);  // the old cards stay until an answer arrives
    // Two selections are now open: "paused", answered after 400 ms, and "revoked", answered at
    // once. The second finishes first and empties the list.
    const auto latest = startTask(m_state->selectStatusFilter(QStringLiteral("revoked")));
    QTRY_VERIFY(latest->done);
    QCOMPARE(titles(), QStringList());
    // Without this wait the test would end before the late answer came; had that answer been
    // applied, 授权5 would reappear in the next check.
    QTRY_VERIFY_WITH_TIMEOUT(slow->done, 5000);  // the slow answer arrived and changed nothing
    QCOMPARE(titles(), QStringList());
    QCOMPARE(m_state->emptyTitle().value_or(QString()), QStringLiteral("当前状态暂无记录"));
    QCOMPARE(m_state->emptyMessage().value_or(QString()), QStringLiteral("切换状态筛选可查看其他授权。"));
    // Choosing the filter already in force must not send a request, so the count stays where it
    // was.
    const int sent = listRequests();
    awaitTask(m_state->selectStatusFilter(QStringLiteral("revoked")));
    QCOMPARE(listRequests(), sent);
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
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"),
                contextJson(QStringLiteral("external_authorization:5"), QStringLiteral("5"), QStringLiteral("授权单位")));
    // Exactly one more request: the token is unchanged, so only the changed context can have
    // caused it.
    QTRY_COMPARE(listRequests(), sent + 1);
    QTRY_VERIFY(!m_state->isLoading());
    QVERIFY(m_state->isExternalAuthorizationContext());
    // Checks that the parameter is absent altogether, which is stricter than finding its value
    // empty.
    QVERIFY(!svc().requests("GET", kPath).last().queryItems().hasQueryItem(QStringLiteral("status")));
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
    // Takes effect with the next request. A 403 has to remove the two cards already shown, not
    // just add a text.
    m_failCode = 403;
    awaitTask(m_state->reload());
    QCOMPARE(titles(), QStringList());
    QCOMPARE(m_state->emptyTitle().value_or(QString()), QStringLiteral("无法查看外部授权"));
    QCOMPARE(m_state->emptyMessage().value_or(QString()), QStringLiteral("请切换可用身份或联系管理员。"));
    // A refusal is not final: the next successful reload brings both cards back.
    m_failCode = 0;
    awaitTask(m_state->reload());
    QCOMPARE(titles().size(), 2);
    awaitTask(m_h->auth->logout());
    QTRY_COMPARE(m_state->emptyTitle().value_or(QString()), QStringLiteral("请先登录"));
    QCOMPARE(titles(), QStringList());
  }
};

VELTRO_TEST_MAIN(ExternalAuthorizationWorkspaceTest)
#include "external_authorization_workspace_test.moc"

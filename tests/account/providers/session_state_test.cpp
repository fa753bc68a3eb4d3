// The sign-in lifecycle of the account state: automatic sign-in from saved sessions and legacy
// preferences, password and code sign-in, the user-info refresh, expiry, sign-out, what each path
// stores, late answers, and the filter that keeps technical server messages from the user.

#include "auth_test_support.h"
#include "await_task.h"
#include "foundation/store/preferences.h"
#include "api/api_exception.h"
#include "foundation/net/http_client.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::account;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace std::chrono_literals;

namespace {

store::Preferences &prefs() { return store::Preferences::instance(); }

const QString kPhone = QStringLiteral("13800000001");

// A null string means that the detail is left unset, and the default QString() is null. A text of
// spaces is not null, so it is passed on and the rule under test has to deal with it.
api::ApiException apiError(const QString &message, qint64 code, const QString &category = QString(),
                      const QString &key = QString(), const QString &diagnostic = QString()) {
  api::ApiExceptionDetails details;
  if (!category.isNull()) details.errorCategory = category;
  if (!key.isNull()) details.errorKey = key;
  if (!diagnostic.isNull()) details.diagnosticId = diagnostic;
  return api::ApiException(message, code, details);
}

// One request of some client: what it carried as its bearer credential (none when empty); the
// answer's status.
QCoro::Task<int> sendWithBearer(QUrl url, QByteArray bearer, QPointer<net::RequestScope> scope) {
  // The parameters are taken by value because a coroutine can suspend and go on after the caller's
  // temporaries are gone; the copies in its frame stay valid. The scope is held by a QPointer,
  // which becomes null if the scope is destroyed.
  net::HttpRequest request;
  request.url = std::move(url);
  request.scope = scope;
  if (!bearer.isEmpty()) request.setHeader("authorization", "Bearer " + bearer);
  // The request goes through the shared client, not through a method of the account object, so a
  // rejection has to reach the account state from there.
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
  co_return response.status;
}

// The expiries the account state announces, and what it held when the first began.
struct ExpiryRecorder {
  int expiring = 0;
  int expired = 0;
  // Read inside the expiring handler, so it shows whether the token was still there at that
  // moment. It stays empty when no expiry was announced.
  std::optional<QString> tokenAtStart;
  AuthStatus statusAtStart = AuthStatus::unknown;
  SessionExpiry expiry;

  // The handlers capture this recorder's address, so it must not be copied or moved while it
  // listens and has to be alive at the last announcement.
  explicit ExpiryRecorder(AuthProvider &auth) {
    QObject::connect(&auth.session(), &SessionState::sessionExpiring, &auth.session(),
                     [this, state = &auth.session()](const SessionExpiry &announced) {
                       // Counting and choosing happen together: the first announcement gives 1 and
                       // is kept in the fields, while a second one gives 2 and just raises the
                       // count.
                       if (++expiring == 1) {
                         tokenAtStart = state->sessionToken();
                         statusAtStart = state->status();
                         expiry = announced;
                       }
                     });
    QObject::connect(&auth.session(), &SessionState::sessionExpired, &auth.session(),
                     [this](const SessionExpiry &) { ++expired; });
  }
};

}  // namespace

// Each test gets a new harness, programs the server's replies, runs account calls and then
// compares the status, the credential store and the preferences. Three outcomes are kept apart: a
// rejected session loses its token and its active mark but keeps its entry, a server that cannot
// answer leaves the credential store as it was, and a sign-out removes the entry itself.
class SessionStateTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> h;

 private Q_SLOTS:
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
  }
  void cleanup() { h.reset(); }

  // ---- automatic sign-in ----

  void firstStartWithNothingSaved() {
    prefs().setText("user_password", "old");
    awaitTask(h->auth->tryAutoLogin());
    QCOMPARE(h->statuses, (QStringList{"authenticating", "unauthenticated"}));
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(QStringLiteral("登录已过期，请重新登录")));
    QVERIFY(!prefs().contains("user_password"));
    QVERIFY(!prefs().contains("user_info"));
    QVERIFY(h->stored().accounts.isEmpty());
    // Without a token there is nothing to verify, so the start ends without a request.
    QCOMPARE(h->svc.requests().size(), 0);
  }

  void autoLoginFromActiveSavedSession() {
    // The last argument names the active account, which selects the session to resume. The same
    // entry without an active phone is not signed in automatically.
    h->seed({savedSession(kPhone, QStringLiteral("t1"), contextJson("personal"))}, kPhone);
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::ok(userReply(kPhone, contextJson("personal"))));
    awaitTask(h->auth->tryAutoLogin());
    QCOMPARE(h->statuses, (QStringList{"authenticating", "authenticated"}));
    QVERIFY(h->auth->hasUsableSession());
    QVERIFY(h->auth->isIdentityContextReady());
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("personal")));
    QCOMPARE(h->svc.lastRequest().header("authorization"), QByteArray("Bearer t1"));
    QCOMPARE(h->stored().activePhone, std::optional<QString>(kPhone));
    QCOMPARE(prefs().text("user_phonenum"), kPhone);
    QVERIFY(prefs().text("user_info").contains(kPhone));
  }

  void legacyTokenMovesToCredentialStoreOnceVerified() {
    // The legacy token is tried because the credential store is empty. Once the server accepts it,
    // it is stored in an account entry, that account is made active, and the copy in the
    // preferences is deleted.
    prefs().setText("session_token", "legacy");
    prefs().setText("user_phonenum", kPhone);
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::ok(userReply(kPhone, contextJson("personal"))));
    awaitTask(h->auth->tryAutoLogin());
    QCOMPARE(h->auth->status(), account::AuthStatus::authenticated);
    QCOMPARE(h->svc.lastRequest().header("authorization"), QByteArray("Bearer legacy"));
    const account::AccountSessions stored = h->stored();
    QCOMPARE(stored.accounts.size(), 1);
    QCOMPARE(stored.accounts.first().token, std::optional<QString>(QStringLiteral("legacy")));
    QCOMPARE(stored.activePhone, std::optional<QString>(kPhone));
    QVERIFY(!prefs().contains("session_token"));
  }

  // The legacy token must not survive in clear preferences when the check fails for a while.
  void legacyTokenLeavesPreferencesWhenUnverified() {
    prefs().setText("session_token", "legacy");
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::error(503, "维护中", 503));
    awaitTask(h->auth->tryAutoLogin());
    QCOMPARE(h->auth->status(), account::AuthStatus::unauthenticated);
    // A 503 says nothing about the token, so the text asks for another try instead of calling the
    // sign-in expired. The legacy token is not moved to the credential store either, since no
    // account was confirmed for it.
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(QStringLiteral("暂时无法验证登录，请重试")));
    QVERIFY(!prefs().contains("session_token"));
    QVERIFY(h->stored().accounts.isEmpty());
  }

  void savedSessionSurvivesUnverifiedStart() {
    h->seed({savedSession(kPhone, QStringLiteral("t1"), contextJson("personal"))}, kPhone);
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::error(503, "维护中", 503));
    awaitTask(h->auth->tryAutoLogin());
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(QStringLiteral("暂时无法验证登录，请重试")));
    const account::AccountSessions stored = h->stored();
    // Unlike a legacy token, a session already in the credential store keeps both its token and
    // its active mark after a 503, so a later start can verify it again.
    QCOMPARE(stored.activePhone, std::optional<QString>(kPhone));
    QCOMPARE(stored.accounts.first().token, std::optional<QString>(QStringLiteral("t1")));
  }

  void rejectedSavedTokenExpiresTheAccount() {
    h->seed({savedSession(kPhone, QStringLiteral("t1"), contextJson("personal"))}, kPhone);
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::error(401, "登录状态已失效", 401));
    awaitTask(h->auth->tryAutoLogin());
    QCOMPARE(h->auth->status(), account::AuthStatus::unauthenticated);
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(QStringLiteral("登录已过期，请重新登录")));
    QVERIFY(!h->auth->userInfo());
    const account::AccountSessions stored = h->stored();
    // The entry remains, so the account can still be listed, but it has no token and is no longer
    // active; a later start finds no session to resume.
    QCOMPARE(stored.accounts.size(), 1);
    QCOMPARE(stored.accounts.first().user.phonenum(), kPhone);
    QVERIFY(!stored.accounts.first().token);
    QVERIFY(!stored.activePhone);
  }

  void unreadableCredentialStore() {
    // Set after the harness has started, so the failure meets the read made by the automatic
    // sign-in. It has its own message, because sessions that cannot be read are not thereby
    // expired.
    h->credentials->setFailure(platform::CredentialStoreError::Kind::Unavailable);
    awaitTask(h->auth->tryAutoLogin());
    h->credentials->setFailure(std::nullopt);
    QCOMPARE(h->auth->status(), account::AuthStatus::unauthenticated);
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(QStringLiteral("无法读取安全登录信息，请重试")));
    QCOMPARE(h->svc.requests().size(), 0);
  }

  void savedAccountsWithoutActiveIgnoreLegacyKeys() {
    h->seed({savedSession(kPhone, QStringLiteral("t1"), contextJson("personal"))}, std::nullopt);
    // One saved account is enough to keep the legacy token out of use: with no active phone the
    // user stays signed out and the token is not sent.
    prefs().setText("session_token", "legacy");
    awaitTask(h->auth->tryAutoLogin());
    QCOMPARE(h->auth->status(), account::AuthStatus::unauthenticated);
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(QStringLiteral("登录已过期，请重新登录")));
    QCOMPARE(h->svc.requests().size(), 0);
    QCOMPARE(h->auth->savedAccounts().size(), 1);
  }

  void damagedCachedRecordWaitsForTheServer() {
    prefs().setText("session_token", "legacy");
    // A cached record that cannot be parsed has to be treated as absent instead of stopping the
    // sign-in.
    prefs().setText("user_info", "{not json");
    // The delay opens a window in which the state before the server's answer can be seen: already
    // authenticated by the token, but with no user record and the identity context not ready. Both
    // are there once the reply has been processed.
    h->svc.on("GET", apiPath("get_user_info.php"),
              FakeReply::ok(userReply(kPhone, contextJson("personal"))).withDelay(150ms));
    auto state = std::make_shared<TaskState<void>>();
    collectTask(h->auth->tryAutoLogin(), state);
    QTRY_COMPARE(h->auth->status(), account::AuthStatus::authenticated);
    QVERIFY(!h->auth->userInfo());
    QVERIFY(!h->auth->isIdentityContextReady());
    QTRY_VERIFY(state->done);
    QVERIFY(h->auth->userInfo());
    QVERIFY(h->auth->isIdentityContextReady());
  }

  // ---- sign-in ----

  void passwordSignInStoresTheSession() {
    // Leftovers are planted under the old keys so that the checks at the end show the sign-in
    // removing them. The legacy token must not be sent with the login request either.
    prefs().setText("session_token", "legacy");
    prefs().setText("user_password", "old");
    h->svc.on("POST", apiPath("login.php"), FakeReply::ok(loginReply(kPhone, "t9", contextJson("personal"))));
    awaitTask(h->auth->login(kPhone, "pw", account::AgreementConsentPayload::current()));
    QCOMPARE(h->statuses, (QStringList{"authenticating", "authenticated"}));
    QVERIFY(h->auth->isIdentityContextReady());
    QVERIFY(!h->svc.lastRequest().hasHeader("authorization"));
    QCOMPARE(requestJson(h->svc.lastRequest()).value("phonenum", ""), kPhone.toStdString());
    const account::AccountSessions stored = h->stored();
    QCOMPARE(stored.activePhone, std::optional<QString>(kPhone));
    QCOMPARE(stored.accounts.first().token, std::optional<QString>(QStringLiteral("t9")));
    QVERIFY(!prefs().contains("session_token"));
    QVERIFY(!prefs().contains("user_password"));
    QCOMPARE(prefs().text("user_phonenum"), kPhone);
  }

  void signInRefusesInvalidReplies_data() {
    QTest::addColumn<bool>("withCode");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error");
    // Replies go into the table as compact JSON bytes and are parsed again in the test, because
    // QByteArray is a column type that Qt already knows.
    const QByteArray otherPhone = json::dumpCompact(loginReply("13900000009", "t", contextJson("personal")));
    Json noContext = loginReply(kPhone, "t", contextJson("personal"));
    // The rest of the reply stays valid, so the row shows that a missing identity context is
    // enough to refuse it.
    noContext["userInfo"].erase("identityContext");
    Json emptyToken = loginReply(kPhone, "", contextJson("personal"));
    QTest::newRow("other phone") << false << otherPhone << QStringLiteral("登录失败，请稍后重试");
    QTest::newRow("other phone, code") << true << otherPhone << QStringLiteral("验证码登录失败，请稍后重试");
    QTest::newRow("no identity context") << false << json::dumpCompact(noContext)
                                         << QStringLiteral("登录失败，请稍后重试");
    QTest::newRow("empty token") << true << json::dumpCompact(emptyToken)
                                 << QStringLiteral("验证码登录失败，请稍后重试");
  }
  void signInRefusesInvalidReplies() {
    QFETCH(bool, withCode);
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);
    // withCode selects the endpoint and, further down, the matching call; the error column holds
    // the fallback text of that way of signing in.
    h->svc.on("POST", apiPath(withCode ? "login_with_code.php" : "login.php"), FakeReply::ok(json::parse(reply)));
    if (withCode) {
      awaitTask(h->auth->loginWithCode(kPhone, "123456", account::AgreementConsentPayload::current()));
    } else {
      awaitTask(h->auth->login(kPhone, "pw", account::AgreementConsentPayload::current()));
    }
    QCOMPARE(h->statuses, (QStringList{"authenticating", "error"}));
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(error));
    // A refused reply must leave no trace: the status is error, and no token, saved entry or
    // cached record remains from it.
    QVERIFY(!h->auth->sessionToken());
    QVERIFY(h->stored().accounts.isEmpty());
    QVERIFY(!prefs().contains("user_info"));
  }

  // An account name is not a phone number: the reply's phone number identifies the account.
  void passwordSignInByAccountName() {
    h->svc.on("POST", apiPath("login.php"), FakeReply::ok(loginReply(kPhone, "t9", contextJson("personal"))));
    // The name typed differs from the phone number in the reply, and the sign-in is accepted. The
    // same kind of difference is refused when a phone number was typed, as the row "other phone"
    // shows.
    awaitTask(h->auth->login("zhangsan", "pw", account::AgreementConsentPayload::current()));
    QCOMPARE(h->auth->status(), account::AuthStatus::authenticated);
    QCOMPARE(h->auth->currentPhone(), std::optional<QString>(kPhone));
    QCOMPARE(h->stored().activePhone, std::optional<QString>(kPhone));
    QCOMPARE(prefs().text("user_phonenum"), kPhone);
  }

  void serverMessagesReachTheUserOnlyWhenNotTechnical_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");
    const QString fallback = QStringLiteral("登录失败，请稍后重试");
    QTest::newRow("plain") << QStringLiteral("密码错误") << 400 << QStringLiteral("密码错误");
    QTest::newRow("status-like number") << QStringLiteral("请求失败 (502)") << 400 << fallback;
    // The text is the same as in the plain row, so the code 500 alone decides.
    QTest::newRow("server error code") << QStringLiteral("密码错误") << 500 << fallback;
    QTest::newRow("sqlstate") << QStringLiteral("SQLSTATE[42S02] missing") << 400 << fallback;
    QTest::newRow("address") << QStringLiteral("见 https://x.example/help") << 400 << fallback;
    QTest::newRow("empty") << QString() << 400 << fallback;
    // 1234 is read as one four-digit number and not as a status with a digit after it, so the text
    // is shown, unlike the 502 that stands between parentheses.
    QTest::newRow("longer number is not a status") << QStringLiteral("验证码 1234 已过期") << 400
                                                   << QStringLiteral("验证码 1234 已过期");
  }
  void serverMessagesReachTheUserOnlyWhenNotTechnical() {
    QFETCH(QString, message);
    QFETCH(int, code);
    QFETCH(QString, shown);
    h->svc.on("POST", apiPath("login.php"), FakeReply::error(code == 500 ? 500 : 400, message, code));
    awaitTask(h->auth->login(kPhone, "pw", account::AgreementConsentPayload::current()));
    QCOMPARE(h->auth->status(), account::AuthStatus::error);
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(shown));
  }

  void technicalExceptionRule_data() {
    QTest::addColumn<bool>("technical");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("diagnostic");
    // The code 404 does not make an error technical by itself; the same number inside the text
    // does, as a later row shows.
    QTest::newRow("plain") << false << "手机号未注册" << 404 << QString() << QString() << QString();
    QTest::newRow("diagnostic id") << true << "手机号未注册" << 400 << QString() << QString() << "abc";
    // A diagnostic id counts only if something is left once the spaces are ignored.
    QTest::newRow("blank diagnostic id") << false << "手机号未注册" << 400 << QString() << QString() << "   ";
    // The category is recognised in spite of its capital letter and the spaces around it. For the
    // key in the next row it is enough to contain the word.
    QTest::newRow("internal category") << true << "失败" << 400 << " Internal " << QString() << QString();
    QTest::newRow("internal key") << true << "失败" << 400 << QString() << "AUTH_INTERNAL_X" << QString();
    QTest::newRow("chinese word") << true << "服务内部错误" << 400 << QString() << QString() << QString();
    QTest::newRow("client type name") << true << "HttpError: reset" << 0 << QString() << QString() << QString();
    QTest::newRow("traceback") << true << "Traceback (most recent call last)" << 400 << QString() << QString()
                               << QString();
    // Chinese characters do not join up with the number, so 404 still stands alone here and makes
    // the text technical. The 600 in the next row stands alone too but lies past the range of
    // statuses.
    QTest::newRow("standalone 404") << true << "失败404" << 400 << QString() << QString() << QString();
    QTest::newRow("600 is no status") << false << "排队 600 人" << 400 << QString() << QString() << QString();
  }
  void technicalExceptionRule() {
    QFETCH(bool, technical);
    QFETCH(QString, message);
    QFETCH(int, code);
    QFETCH(QString, category);
    QFETCH(QString, key);
    QFETCH(QString, diagnostic);
    // The rule is called directly, so no server or sign-in is involved and each detail can be set
    // on its own.
    QCOMPARE(account::SessionState::_isTechnicalApiException(apiError(message, code, category, key, diagnostic)), technical);
  }

  void networkFailureShowsTheClientText() {
    // With the server stopped there is no reply at all, so the text shown has to come from the
    // client's own handling of the failed connection, not from a server message.
    h->svc.stop();
    awaitTask(h->auth->login(kPhone, "pw", account::AgreementConsentPayload::current()), 15000);
    QCOMPARE(h->auth->status(), account::AuthStatus::error);
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(QStringLiteral("服务器似乎无法连接，请检查网络")));
  }

  void additionalAccountObjectWritesNothing() {
    // The second object has persistence off: its session is usable, but neither the credential
    // store nor the preferences change. The first object's status stays unknown, so the two share
    // no sign-in state.
    auto other = h->auth->createAdditionalAccountAuth();
    QVERIFY(!other->session().persistLogin());
    h->svc.on("POST", apiPath("login.php"), FakeReply::ok(loginReply(kPhone, "t9", contextJson("personal"))));
    awaitTask(other->login(kPhone, "pw", account::AgreementConsentPayload::current()));
    QVERIFY(other->hasUsableSession());
    QVERIFY(h->stored().accounts.isEmpty());
    QVERIFY(!prefs().contains("user_info"));
    QVERIFY(!prefs().contains("user_phonenum"));
    QCOMPARE(h->auth->status(), account::AuthStatus::unknown);
  }

  void codeRequestKeepsTheReply() {
    h->svc.on("POST", apiPath("send_verification_code.php"), FakeReply::ok(Json{{"delivery", "sms"}}));
    awaitTask(h->auth->sendVerificationCode(kPhone));
    QVERIFY(h->auth->lastVerificationCodeResponse());
    QCOMPARE(h->auth->lastVerificationCodeResponse()->value("delivery", ""), std::string("sms"));

    // A failed request drops the reply kept from the one before, so an old delivery cannot be
    // taken for a new one. The error is thrown to the caller.
    h->svc.on("POST", apiPath("send_verification_code.php"), FakeReply::error(429, "发送过于频繁", 429));
    QVERIFY_THROWS_EXCEPTION(api::ApiException, awaitTask(h->auth->sendVerificationCode(kPhone)));
    QVERIFY(!h->auth->lastVerificationCodeResponse());
  }

  // ---- user-info refresh, expiry, sign-out ----

  void fetchUserInfoRefusesAnotherContext() {
    h->signIn(kPhone, "t1", contextJson("personal"));
    h->svc.on("GET", apiPath("get_user_info.php"),
              FakeReply::ok(userReply(kPhone, contextJson("org_member:11", "u1", "甲公司"))));
    const int before = h->notifications;
    // The reply belongs to the right phone number but to another context than the one asked for.
    // It is dropped as a whole: false is returned, the current context stays and no notification
    // goes out.
    QVERIFY(!awaitTask(h->auth->fetchUserInfo(QStringLiteral("personal"))));
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("personal")));
    QCOMPARE(h->notifications, before);
  }

  void overlappingRefreshesOnlyTheLaterCommits() {
    h->signIn(kPhone, "t1", contextJson("personal"));
    // The first refresh gets the reply held for 200 ms and the second is answered at once, so the
    // later request finishes first and the earlier one has to give way.
    h->svc.onSequence("GET", apiPath("get_user_info.php"),
                      {FakeReply::ok(userReply(kPhone, contextJson("personal"))).withDelay(200ms),
                       FakeReply::ok(userReply(kPhone, contextJson("personal")))});
    auto first = std::make_shared<TaskState<bool>>();
    collectTask(h->auth->fetchUserInfo(), first);
    // The two requests are the sign-in and the first refresh. Waiting for them makes sure that the
    // slow reply goes to the first refresh.
    QVERIFY(h->svc.waitForRequests(2));
    QVERIFY(awaitTask(h->auth->fetchUserInfo()));
    QTRY_VERIFY(first->done);
    QCOMPARE(first->value, std::optional<bool>(false));
  }

  void signOutDropsTheLateUserInfo() {
    h->signIn(kPhone, "t1", contextJson("personal"));
    h->svc.on("GET", apiPath("get_user_info.php"),
              FakeReply::ok(userReply(kPhone, contextJson("personal"))).withDelay(200ms));
    h->svc.on("POST", apiPath("logout.php"), FakeReply::ok(Json::object()));
    auto fetch = std::make_shared<TaskState<bool>>();
    collectTask(h->auth->fetchUserInfo(), fetch);
    QVERIFY(h->svc.waitForRequests(2));
    // The sign-out is made while the refresh is still waiting for its answer. That late answer
    // must not bring the user record back, in memory or in the preferences.
    awaitTask(h->auth->logout());
    QTRY_VERIFY(fetch->done);
    QCOMPARE(fetch->value, std::optional<bool>(false));
    QCOMPARE(h->auth->status(), account::AuthStatus::unauthenticated);
    QVERIFY(!h->auth->userInfo());
    QVERIFY(!prefs().contains("user_info"));
    QVERIFY(h->stored().accounts.isEmpty());
  }

  void signOutForgetsTheAccountAndTellsTheServer() {
    h->signIn(kPhone, "t1", contextJson("personal"));
    h->svc.on("POST", apiPath("logout.php"), FakeReply::ok(Json::object()));
    h->statuses.clear();
    awaitTask(h->auth->logout());
    QCOMPARE(h->statuses, QStringList{"unauthenticated"});
    QVERIFY(!h->auth->errorMessage());
    QCOMPARE(h->svc.requestCount("POST", apiPath("logout.php")), 1);
    // The session is cleared locally, but this request still has to carry the old token, or the
    // server could not tell which session to end.
    QCOMPARE(h->svc.lastRequest().header("authorization"), QByteArray("Bearer t1"));
    QVERIFY(h->stored().accounts.isEmpty());
    for (const char *key : {"user_info", "user_phonenum", "session_token", "user_password"}) {
      QVERIFY2(!prefs().contains(key), key);
    }
  }

  void signInDuringASignOutKeepsTheNewSession() {
    h->signIn(kPhone, "t1", contextJson("personal"));
    h->svc.on("POST", apiPath("logout.php"), FakeReply::ok(Json::object()));
    auto held = std::make_shared<HeldWritesStore>(h->credentials);
    platform::CredentialStore::setInstance(held);
    // Holding the writes stops the sign-out at the removal of the old account. The new sign-in
    // starts at that point, and both finish after the release; the sign-out must not clear what
    // the new sign-in has set.
    held->held = true;
    auto signingOut = std::make_shared<TaskState<void>>();
    collectTask(h->auth->logout(), signingOut);
    QTRY_VERIFY(held->waiting > 0);  // the saved account is being removed
    const QString other = QStringLiteral("13800000002");
    h->svc.on("POST", apiPath("login.php"), FakeReply::ok(loginReply(other, "t2", contextJson("personal"))));
    auto signingIn = std::make_shared<TaskState<void>>();
    collectTask(h->auth->login(other, QStringLiteral("secret"), account::AgreementConsentPayload::current()), signingIn);
    held->held = false;
    QTRY_VERIFY(signingOut->done && signingIn->done);
    QCOMPARE(h->auth->status(), account::AuthStatus::authenticated);
    QCOMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("t2")));
    QCOMPARE(h->stored().activePhone, std::optional<QString>(other));
    // The old token still ends on the server (the two requests may reach it in either order).
    QTRY_COMPARE(h->svc.requestCount("POST", apiPath("logout.php")), 1);
    QCOMPARE(h->svc.requests("POST", apiPath("logout.php")).first().header("authorization"), QByteArray("Bearer t1"));
  }

  void failedServerSignOutIsOnlyLogged() {
    h->signIn(kPhone, "t1", contextJson("personal"));
    h->svc.on("POST", apiPath("logout.php"), FakeReply::error(500, "boom", 500));
    // The local sign-out does not depend on the server's answer: a 500 neither throws nor keeps
    // the session.
    awaitTask(h->auth->logout());
    QCOMPARE(h->auth->status(), account::AuthStatus::unauthenticated);
  }

  void rejectedSessionDuringRefreshExpires() {
    h->signIn(kPhone, "t1", contextJson("personal"));
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::error(401, "登录状态已失效", 401));
    h->statuses.clear();
    QVERIFY(!awaitTask(h->auth->fetchUserInfo()));
    QCOMPARE(h->statuses, (QStringList{"authenticating", "unauthenticated"}));
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(QStringLiteral("登录已过期，请重新登录")));
    const account::AccountSessions stored = h->stored();
    QCOMPARE(stored.accounts.size(), 1);
    QVERIFY(!stored.accounts.first().token);
    // The expired entry keeps its user record, so the account can still be shown by name.
    QCOMPARE(stored.accounts.first().user.name(), QStringLiteral("测试用户"));
    QVERIFY(!stored.activePhone);
  }

  void otherRefreshFailureKeepsTheSession() {
    h->signIn(kPhone, "t1", contextJson("personal"));
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::error(400, "资料暂不可读", 400));
    QVERIFY(!awaitTask(h->auth->fetchUserInfo()));
    QCOMPARE(h->auth->status(), account::AuthStatus::authenticated);
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(QStringLiteral("资料暂不可读")));
  }

  void servicesReportARejectedSession() {
    h->signIn(kPhone, "t1", contextJson("personal"));
    // The call returns false and ends the session here: the token is gone from memory and from the
    // saved entry, which itself remains.
    QVERIFY(!awaitTask(h->auth->session().triggerRefreshSession()));
    QCOMPARE(h->auth->status(), account::AuthStatus::unauthenticated);
    QVERIFY(!h->auth->sessionToken());
    QVERIFY(!h->stored().accounts.first().token);
  }

  // ---- a rejected session, whichever client met it ----

  void answersOfAnyClientEndTheSession_data() {
    QTest::addColumn<QByteArray>("bearer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("expires");
    // This body is used twice: with HTTP 200 it ends the session, with 500 it does not, so the
    // text alone is not enough.
    const QByteArray expired = QStringLiteral(R"({"status":"error","message":"登录状态已失效，请重新登录"})").toUtf8();
    QTest::newRow("401 of the session") << QByteArray("t1") << 401 << QByteArray("{}") << true;
    QTest::newRow("401 with another message") << QByteArray("t1") << 401 << QByteArray("<html>denied</html>") << true;
    QTest::newRow("envelope with the expired text") << QByteArray("t1") << 200 << expired << true;
    QTest::newRow("envelope with the code 401")
        << QByteArray("t1") << 200 << QByteArray(R"({"status":"error","errorCode":401,"message":"x"})") << true;
    QTest::newRow("organization envelope with the text")
        << QByteArray("t1") << 200 << QStringLiteral(R"({"status":"failed","message":"登录状态已失效"})").toUtf8() << true;
    // The type matters: the number 401 ends the session, the string does not.
    QTest::newRow("code 401 as text") << QByteArray("t1") << 200
                                      << QByteArray(R"({"status":"error","errorCode":"401","message":"x"})") << false;
    QTest::newRow("403 is a refusal, not an expiry") << QByteArray("t1") << 403 << QByteArray("{}") << false;
    QTest::newRow("500") << QByteArray("t1") << 500 << expired << false;
    // The text sits inside the data of a successful reply, so it is content and not a verdict on
    // the session.
    QTest::newRow("data quoting the text")
        << QByteArray("t1") << 200
        << QStringLiteral(R"({"status":"ok","data":{"error":"登录状态已失效"}})").toUtf8() << false;
    // A 401 concerns the session only when the request carried the session's own token, here t1.
    QTest::newRow("401 of a guest token") << QByteArray("guest-7") << 401 << QByteArray("{}") << false;
    QTest::newRow("401 without a credential") << QByteArray() << 401 << QByteArray("{}") << false;
  }

  void answersOfAnyClientEndTheSession() {
    QFETCH(QByteArray, bearer);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, expires);
    h->signIn(kPhone, "t1", contextJson("personal"));
    ExpiryRecorder recorder(*h->auth);
    h->svc.on("*", QStringLiteral("/any/*"), FakeReply::bytes(status, body, "application/json; charset=utf-8"));
    net::RequestScope scope;
    QCOMPARE(awaitTask(sendWithBearer(h->svc.url("/any/endpoint.php"), bearer, &scope)), status);
    if (expires) {
      // The expiry may still be running when the request returns, so the status is polled.
      QTRY_COMPARE(h->auth->status(), AuthStatus::unauthenticated);
      QCOMPARE(h->auth->errorMessage(), std::optional<QString>(QStringLiteral("登录已过期，请重新登录")));
      QVERIFY(!h->auth->sessionToken());
      QVERIFY(!h->stored().accounts.first().token);
      QCOMPARE(recorder.expiring, 1);
      QCOMPARE(recorder.expired, 1);
    } else {
      // When no expiry is expected there is no event to wait for; the pause gives an unwanted one
      // time to appear.
      settle(std::chrono::milliseconds(100));
      QCOMPARE(h->auth->status(), AuthStatus::authenticated);
      QCOMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("t1")));
      QCOMPARE(recorder.expiring, 0);
    }
  }

  void tenConcurrentFailuresExpireOnce() {
    h->signIn(kPhone, "t1", contextJson("personal"));
    ExpiryRecorder recorder(*h->auth);
    int notices = 0;
    connect(&h->auth->session(), &SessionState::changed, this, [&] {
      if (h->auth->status() == AuthStatus::unauthenticated) ++notices;
    });
    // The delay keeps the ten requests under way together, so each was sent with a token that was
    // still valid for the account state.
    h->svc.on("*", QStringLiteral("/any/*"), FakeReply::error(401, QStringLiteral("unauthorized"), 401).withDelay(50ms));
    net::RequestScope scope;
    QList<std::shared_ptr<TaskState<int>>> runs;
    for (int i = 0; i < 10; ++i) runs << startTask(sendWithBearer(h->svc.url("/any/r" + QString::number(i)), "t1", &scope));
    QVERIFY(waitFor([&] { return std::all_of(runs.begin(), runs.end(), [](const auto &run) { return run->done; }); }));
    // A service that reports the rejection itself, as the file and archive services do, joins it.
    (void)awaitTask(h->auth->session().triggerRefreshSession());
    QTRY_COMPARE(h->auth->status(), AuthStatus::unauthenticated);
    settle(std::chrono::milliseconds(100));
    // Eleven reports, ten answers and one direct call, make one expiry with one notice.
    QCOMPARE(recorder.expiring, 1);
    QCOMPARE(recorder.expired, 1);
    QCOMPARE(notices, 1);
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(QStringLiteral("登录已过期，请重新登录")));
  }

  void theExpiryIsAnnouncedBeforeTheSessionIsCleared() {
    h->signIn(kPhone, "t1", contextJson("org_member:11", "u1", "甲公司"));
    ExpiryRecorder recorder(*h->auth);
    (void)awaitTask(h->auth->session().triggerRefreshSession());
    QCOMPARE(recorder.expiring, 1);
    // The recorder starts with an unknown status and no token, so these values show that the
    // handler ran, and that a listener can still read the session it is about to lose.
    QCOMPARE(recorder.statusAtStart, AuthStatus::authenticated);
    QCOMPARE(recorder.tokenAtStart, std::optional<QString>(QStringLiteral("t1")));
    QCOMPARE(recorder.expiry.phone, kPhone);
    QCOMPARE(recorder.expiry.contextId, QStringLiteral("org_member:11"));
    QCOMPARE(recorder.expired, 1);
  }

  void aFailureOfAnEarlierSignInOrIdentityIsIgnored_data() {
    // The flag picks what changes while the rejection is on its way: the token, from t1 to t2 for
    // the same phone number, or the identity context under the same sign-in.
    QTest::addColumn<bool>("switchIdentity");
    QTest::newRow("signed in again meanwhile") << false;
    QTest::newRow("identity switched meanwhile") << true;
  }

  void aFailureOfAnEarlierSignInOrIdentityIsIgnored() {
    QFETCH(bool, switchIdentity);
    const Json org = contextJson("org_member:11", "u1", "甲公司");
    const Json contexts = Json::array({contextJson("personal"), org});
    // The reply offers both contexts with the personal one as current, so the later switch to the
    // organization has a target.
    h->svc.on("POST", apiPath("login.php"),
              FakeReply::ok(Json{{"sessionToken", "t1"}, {"userInfo", userJson(kPhone, contextJson("personal"), contexts)}}));
    awaitTask(h->auth->login(kPhone, "pw", AgreementConsentPayload::current()));
    ExpiryRecorder recorder(*h->auth);
    h->svc.on("*", QStringLiteral("/any/*"), FakeReply::error(401, QStringLiteral("unauthorized"), 401).withDelay(300ms));
    net::RequestScope scope;
    const auto late = startTask(sendWithBearer(h->svc.url("/any/slow.php"), "t1", &scope));
    // The sign-in and the slow request make two. Waiting for both ensures that the slow one left
    // with the earlier token and identity before either changes.
    QVERIFY(h->svc.waitForRequests(2));
    if (switchIdentity) {
      h->commitEverySwitch(contexts);
      awaitTask(h->auth->identity().switchIdentityContext(QStringLiteral("org_member:11")));
      QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("org_member:11")));
    } else {
      h->signIn(kPhone, "t2", contextJson("personal"));
    }
    QVERIFY(waitFor([&] { return late->done; }));
    settle(std::chrono::milliseconds(100));
    QCOMPARE(recorder.expiring, 0);
    QCOMPARE(h->auth->status(), AuthStatus::authenticated);
    QVERIFY(h->auth->sessionToken());
  }

  void aRejectionAfterTheSignOutChangesNothing() {
    h->signIn(kPhone, "t1", contextJson("personal"));
    h->svc.on("POST", apiPath("logout.php"), FakeReply::ok(Json::object()));
    awaitTask(h->auth->logout());
    ExpiryRecorder recorder(*h->auth);
    // After a sign-out there is no session to expire: the call returns false without an
    // announcement, and the user who signed out does not get the text about an expired sign-in.
    QVERIFY(!awaitTask(h->auth->session().triggerRefreshSession()));
    QCOMPARE(recorder.expiring, 0);
    QCOMPARE(h->auth->status(), AuthStatus::unauthenticated);
    QVERIFY(!h->auth->errorMessage());
  }

  void disposedObjectStaysQuiet() {
    h->seed({savedSession(kPhone, QStringLiteral("t1"), contextJson("personal"))}, kPhone);
    h->svc.on("GET", apiPath("get_user_info.php"),
              FakeReply::ok(userReply(kPhone, contextJson("personal"))).withDelay(150ms));
    auto run = std::make_shared<TaskState<void>>();
    collectTask(h->auth->tryAutoLogin(), run);
    QVERIFY(h->svc.waitForRequests(1));
    h->auth->dispose();
    // Taken after dispose, so a notification caused by the late reply would show as a difference.
    // The task itself must still run to its end, or a caller awaiting it would hang.
    const int before = h->notifications;
    QTRY_VERIFY(run->done);
    QCOMPARE(h->notifications, before);
    QVERIFY(!h->auth->isIdentityContextReady());
  }
};

// The class with Q_OBJECT is declared in this .cpp file, so its moc output has to be included
// here, after the class.
VELTRO_TEST_MAIN(SessionStateTest)
#include "session_state_test.moc"

// Several saved accounts: switching to another saved account, activating an account signed in on a
// short-lived object, the guarded sign-out, the refusals while the activity registry reports busy
// work, and what each outcome leaves in the credential store and the preferences.

#include "auth_test_support.h"
#include "await_task.h"
#include "foundation/store/preferences.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::account;
using namespace veltro::test;
using namespace veltro::test::auth;

namespace {

store::Preferences &prefs() { return store::Preferences::instance(); }

// Accounts are told apart by phone number, so these three must stay distinct. kC belongs to a
// third account that has to be absent from the store at the end of its test.
const QString kA = QStringLiteral("13800000001");
const QString kB = QStringLiteral("13800000002");
const QString kC = QStringLiteral("13800000003");

// An owner of the activity registry whose busy state the test drives.
struct BusyOwner {
  // The registry reads this through a lambda when it asks, so a test can change the answer in the
  // middle of an operation.
  bool busy = false;
  // Counts calls of the preparation callback: 2 for a completed switch, 1 when it stops at an
  // account without a token, 0 when there is nothing to switch to.
  int prepared = 0;
};

}  // namespace

// The expectations together describe one path for a switch: prepare the owners, check that the
// chosen account has a token, verify it with the server, compare the phone number in the reply,
// then ask the owners a second time and save the previous account before the session changes. A
// failure at one of these steps leaves A signed in with the token tA.
class SavedAccountsStateTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> h;
  // The registry knows this owner by its address, so it is a member that stays in place. init
  // assigns fresh values to it instead of creating another object.
  BusyOwner owner;

  // A signed in (current), B saved with a token.
  void twoAccounts() {
    // B is stored before A signs in and with no active phone, so the sign-in has to add A beside
    // an existing entry and mark it active by itself.
    h->seed({savedSession(kB, QStringLiteral("tB"), contextJson("personal"))}, std::nullopt);
    h->signIn(kA, "tA", contextJson("personal"));
    QCOMPARE(h->stored().activePhone, std::optional<QString>(kA));
    awaitTask(h->auth->loadSavedAccounts());
  }

 private Q_SLOTS:
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    owner = BusyOwner{};
    // The callbacks are filled by position: the first answers whether the owner is busy, the fifth
    // prepares it for an account change, and the empty braces leave the others unset. Moving one
    // would bind it to another question.
    h->activity.registerOwner(&owner, QStringLiteral("BusyOwner"),
                              ActivityRegistry::Callbacks{
                                  [this] { return owner.busy; },
                                  {},
                                  {},
                                  {},
                                  [this]() -> QCoro::Task<bool> {
                                    ++owner.prepared;
                                    co_return true;
                                  },
                                  {},
                              });
  }
  void cleanup() {
    // The registry is a member of the harness, so the owner has to be taken out while the harness
    // exists; after the reset, h is null.
    h->activity.unregisterOwner(&owner);
    h.reset();
  }

  void switchToTheCurrentAccountDoesNothing() {
    twoAccounts();
    const int requests = h->svc.requests().size();
    // Choosing the current account counts as success although no owner is prepared and nothing is
    // sent. An unknown phone number gives false instead, also without an error text.
    QVERIFY(awaitTask(h->auth->switchAccount(kA)));
    QCOMPARE(owner.prepared, 0);
    QCOMPARE(h->svc.requests().size(), requests);
    QVERIFY(!h->auth->isAccountOperationBusy());
  }

  void switchToAnotherSavedAccount() {
    twoAccounts();
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::ok(userReply(kB, contextJson("personal"))));
    // A is signed in when the list is emptied, so the first entry recorded during the switch is
    // still A's state.
    h->statuses.clear();
    QVERIFY(awaitTask(h->auth->switchAccount(kB)));
    // The owners are prepared once before the saved account is verified and once more after it,
    // because work can begin while the request is under way.
    QCOMPARE(owner.prepared, 2);
    QCOMPARE(h->svc.lastRequest().header("authorization"), QByteArray("Bearer tB"));
    // The previous account is let go of before the chosen one appears.
    QCOMPARE(h->statuses, (QStringList{"authenticated", "unauthenticated", "authenticated"}));
    QCOMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("tB")));
    QVERIFY(h->auth->isIdentityContextReady());
    QVERIFY(!h->auth->isAccountOperationBusy());
    QVERIFY(!h->auth->accountOperationError());
    const account::AccountSessions stored = h->stored();
    QCOMPARE(stored.activePhone, std::optional<QString>(kB));
    QCOMPARE(stored.accounts.size(), 2);
    for (const account::SavedAccountSession &account : stored.accounts) QVERIFY(account.token);
    QCOMPARE(prefs().text("user_phonenum"), kB);
    QVERIFY(prefs().text("user_info").contains(kB));
  }

  void busyWorkRefusesTheSwitch() {
    twoAccounts();
    owner.busy = true;
    const int requests = h->svc.requests().size();
    QVERIFY(!awaitTask(h->auth->switchAccount(kB)));
    QCOMPARE(h->auth->accountOperationError(),
             std::optional<QString>(QStringLiteral("请先保存当前内容，完成上传、任务或通话后再切换账号")));
    QCOMPARE(h->svc.requests().size(), requests);
    QCOMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("tA")));
    QCOMPARE(h->stored().activePhone, std::optional<QString>(kA));
    QVERIFY(!h->auth->isAccountOperationBusy());
  }

  void workThatStartedDuringVerificationRefusesAtTheSecondQuestion() {
    twoAccounts();
    // The flag changes inside the reply handler, which runs after the first question was answered
    // and before the switch sees the verified account. So the busy owner is met at the second
    // question, which has its own refusal text.
    h->svc.on("GET", apiPath("get_user_info.php"), [this](const ServerRequest &) {
      owner.busy = true;  // a page started unsaved work while the account was checked
      return FakeReply::ok(userReply(kB, contextJson("personal")));
    });
    QVERIFY(!awaitTask(h->auth->switchAccount(kB)));
    QCOMPARE(h->auth->accountOperationError(), std::optional<QString>(QStringLiteral("当前内容尚未保存，请完成后再切换账号")));
    QCOMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("tA")));
    QCOMPARE(h->stored().activePhone, std::optional<QString>(kA));
  }

  void expiredSavedAccountNeedsASignIn() {
    h->seed({savedSession(kB, std::nullopt, contextJson("personal"))}, std::nullopt);
    h->signIn(kA, "tA", contextJson("personal"));
    const int requests = h->svc.requests().size();
    // An expired account is reported by an exception instead of false, so a caller can tell that a
    // new sign-in is needed from the other refusals.
    QVERIFY_THROWS_EXCEPTION(account::AccountLoginRequired, awaitTask(h->auth->switchAccount(kB)));
    QCOMPARE(owner.prepared, 1);
    QCOMPARE(h->auth->accountOperationError(), std::optional<QString>(QStringLiteral("这个账号的登录已过期，请重新登录")));
    QCOMPARE(h->svc.requests().size(), requests);
    QCOMPARE(h->stored().activePhone, std::optional<QString>(kA));
    QVERIFY(!h->auth->isAccountOperationBusy());
  }

  void rejectedSavedTokenExpiresThatAccount() {
    twoAccounts();
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::error(401, "登录状态已失效", 401));
    QVERIFY_THROWS_EXCEPTION(account::AccountLoginRequired, awaitTask(h->auth->switchAccount(kB)));
    QCOMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("tA")));
    const account::AccountSessions stored = h->stored();
    QCOMPARE(stored.activePhone, std::optional<QString>(kA));
    for (const account::SavedAccountSession &account : stored.accounts) {
      // After the 401 for tB the expected value is true for kA and false for kB: the rejected
      // account loses its token but keeps its entry, and the current one is untouched.
      QCOMPARE(account.token.has_value(), account.user.phonenum() == kA);
    }
    bool listedExpired = false;
    for (const account::SavedAccountSession &account : h->auth->savedAccounts()) {
      if (account.user.phonenum() == kB) listedExpired = !account.token;
    }
    QVERIFY(listedExpired);
  }

  void unknownPhoneIsNoSwitch() {
    twoAccounts();
    QVERIFY(!awaitTask(h->auth->switchAccount("13999999999")));
    QVERIFY(!h->auth->accountOperationError());
    QCOMPARE(owner.prepared, 0);
  }

  void mismatchedRecordFailsAndIsRecorded() {
    twoAccounts();
    // The server accepts tB but answers with the record of another phone number, so the switch
    // must stop before that record is activated in B's place.
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::ok(userReply("13811111111", contextJson("personal"))));
    QVERIFY(!awaitTask(h->auth->switchAccount(kB)));
    QCOMPARE(h->auth->accountOperationError(),
             std::optional<QString>(QStringLiteral("暂时无法切换账号，请检查网络或安全存储后重试")));
    // The user sees a general text, and this record keeps the step that failed. The stage is
    // verify_saved_account for a failed request, validate_account_identity for a wrong phone
    // number and save_previous_account for a failed write.
    const auto record = prefs().json("account_switch_last_failure");
    QVERIFY(record);
    QCOMPARE(record->value("stage", ""), std::string("validate_account_identity"));
    QCOMPARE(record->value("type", ""), std::string("FormatException"));
    QCOMPARE(record->value("at", ""), std::string("2024-06-01T08:00:00.000Z"));
    QCOMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("tA")));
  }

  void serverFailureRecordsTheVerificationStage() {
    twoAccounts();
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::error(502, "bad gateway", 502));
    QVERIFY(!awaitTask(h->auth->switchAccount(kB)));
    const auto record = prefs().json("account_switch_last_failure");
    QVERIFY(record);
    QCOMPARE(record->value("stage", ""), std::string("verify_saved_account"));
    // The default's type decides how the value is read: here the code is the number 502, while a
    // credential store failure records a text such as access_denied.
    QCOMPARE(record->value("code", 0), 502);
  }

  void credentialStoreFailureRecordsItsTypeAndCode() {
    twoAccounts();
    h->svc.on("GET", apiPath("get_user_info.php"), [this](const ServerRequest &) {
      // The store goes away while the chosen account is checked: the save fails.
      h->credentials->setFailure(platform::CredentialStoreError::Kind::AccessDenied);
      return FakeReply::ok(userReply(kB, contextJson("personal")));
    });
    QVERIFY(!awaitTask(h->auth->switchAccount(kB)));
    h->credentials->setFailure(std::nullopt);
    QCOMPARE(h->auth->accountOperationError(),
             std::optional<QString>(QStringLiteral("暂时无法切换账号，请检查网络或安全存储后重试")));
    const auto record = prefs().json("account_switch_last_failure");
    QVERIFY(record);
    QCOMPARE(record->value("stage", ""), std::string("save_previous_account"));
    QCOMPARE(record->value("type", ""), std::string("CredentialStoreError"));
    QCOMPARE(record->value("code", ""), std::string("access_denied"));
    // The previous account is saved before its session is let go of, so a failed write still
    // leaves A signed in.
    QCOMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("tA")));
  }

  void secondOperationWhileOneRunsIsRefused() {
    twoAccounts();
    h->svc.on("GET", apiPath("get_user_info.php"),
              FakeReply::ok(userReply(kB, contextJson("personal"))).withDelay(std::chrono::milliseconds(150)));
    auto first = std::make_shared<TaskState<bool>>();
    collectTask(h->auth->switchAccount(kB), first);
    QTRY_VERIFY(h->auth->isAccountOperationBusy());
    QVERIFY(!awaitTask(h->auth->logoutCurrentAccount()));
    QVERIFY(!awaitTask(h->auth->activateAdditionalAccount(h->auth.get())));
    QTRY_VERIFY(first->done);
    QCOMPARE(first->value, std::optional<bool>(true));
    // The two refused calls leave no error text behind, so they do not disturb the outcome of the
    // switch that was running.
    QVERIFY(!h->auth->accountOperationError());
  }

  void signOutDuringTheSwitchStopsIt() {
    twoAccounts();
    h->svc.on("GET", apiPath("get_user_info.php"),
              FakeReply::ok(userReply(kB, contextJson("personal"))).withDelay(std::chrono::milliseconds(150)));
    h->svc.on("POST", apiPath("logout.php"), FakeReply::ok(Json::object()));
    auto switching = std::make_shared<TaskState<bool>>();
    collectTask(h->auth->switchAccount(kB), switching);
    // Waiting for the request to arrive puts the sign-out between the question and its delayed
    // answer. The late answer for B is valid, yet it must not sign anyone in.
    QTRY_VERIFY(h->svc.requestCount("GET", apiPath("get_user_info.php")) == 1);
    awaitTask(h->auth->logout());
    QTRY_VERIFY(switching->done);
    QCOMPARE(switching->value, std::optional<bool>(false));
    QCOMPARE(h->auth->status(), account::AuthStatus::unauthenticated);
    QVERIFY(!h->stored().activePhone);
  }

  void additionalAccountBecomesActive() {
    h->signIn(kA, "tA", contextJson("personal"));
    auto other = h->auth->createAdditionalAccountAuth();
    h->svc.on("POST", apiPath("login.php"), FakeReply::ok(loginReply(kB, "tB", contextJson("personal"))));
    awaitTask(other->login(kB, "pw", account::AgreementConsentPayload::current()));
    // The sign-in on the separate object has stored nothing: the one entry is A's. B is written by
    // the activation below.
    QCOMPARE(h->stored().accounts.size(), 1);
    const int requests = h->svc.requests().size();
    QVERIFY(awaitTask(h->auth->activateAdditionalAccount(other.get())));
    QCOMPARE(h->svc.requests().size(), requests);  // already verified by its sign-in
    QCOMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("tB")));
    QCOMPARE(h->stored().activePhone, std::optional<QString>(kB));
    QCOMPARE(h->stored().accounts.size(), 2);
    QCOMPARE(h->auth->savedAccounts().size(), 2);
  }

  void signOutWhileThePreviousAccountIsSavedStopsTheActivation() {
    twoAccounts();
    auto other = h->auth->createAdditionalAccountAuth();
    h->svc.on("POST", apiPath("login.php"), FakeReply::ok(loginReply(kC, "tC", contextJson("personal"))));
    awaitTask(other->login(kC, QStringLiteral("secret"), account::AgreementConsentPayload::current()));
    QVERIFY(other->hasUsableSession());
    // This store wraps the harness's own and keeps writes waiting while held is set. It goes in
    // after the third account has signed in.
    auto held = std::make_shared<HeldWritesStore>(h->credentials);
    platform::CredentialStore::setInstance(held);
    held->held = true;
    auto activating = std::make_shared<TaskState<bool>>();
    collectTask(h->auth->activateAdditionalAccount(other.get()), activating);
    QTRY_VERIFY(held->waiting > 0);  // the current account is being saved as an inactive one
    h->svc.on("POST", apiPath("logout.php"), FakeReply::ok(Json::object()));
    auto signingOut = std::make_shared<TaskState<void>>();
    // Not awaited here, because the store is still holding writes back and the sign-out needs one
    // to finish.
    collectTask(h->auth->logout(), signingOut);
    held->held = false;
    QTRY_VERIFY(activating->done && signingOut->done);
    other->dispose();
    QCOMPARE(activating->value, std::optional<bool>(false));
    QCOMPARE(h->auth->status(), account::AuthStatus::unauthenticated);
    const account::AccountSessions stored = h->stored();
    QVERIFY(!stored.activePhone);
    for (const account::SavedAccountSession &account : stored.accounts) QVERIFY(account.user.phonenum() != kC);
  }

  void additionalSignInOfTheSameAccountReplacesItsToken() {
    h->signIn(kA, "tA", contextJson("personal"));
    auto other = h->auth->createAdditionalAccountAuth();
    h->svc.on("POST", apiPath("login.php"), FakeReply::ok(loginReply(kA, "tA2", contextJson("personal"))));
    awaitTask(other->login(kA, "pw", account::AgreementConsentPayload::current()));
    QVERIFY(awaitTask(h->auth->activateAdditionalAccount(other.get())));
    // The phone number is the current one but the token is new, so this is a real change and the
    // owners are prepared twice, unlike a switch to the current account.
    QCOMPARE(owner.prepared, 2);
    QCOMPARE(h->auth->sessionToken(), std::optional<QString>(QStringLiteral("tA2")));
    QCOMPARE(h->stored().accounts.size(), 1);
    QCOMPARE(h->stored().accounts.first().token, std::optional<QString>(QStringLiteral("tA2")));
  }

  void guardedSignOut() {
    twoAccounts();
    h->svc.on("POST", apiPath("logout.php"), FakeReply::ok(Json::object()));
    owner.busy = true;
    QVERIFY(!awaitTask(h->auth->logoutCurrentAccount()));
    QCOMPARE(h->auth->accountOperationError(),
             std::optional<QString>(QStringLiteral("请先保存当前内容，完成上传、任务或通话后再退出")));
    QVERIFY(h->auth->hasUsableSession());
    owner.busy = false;
    QVERIFY(awaitTask(h->auth->logoutCurrentAccount()));
    QVERIFY(!h->auth->accountOperationError());
    QVERIFY(!h->auth->hasUsableSession());
    const account::AccountSessions stored = h->stored();
    // A sign-out removes A's whole entry, not just its token as an expiry does, so B is what
    // remains.
    QCOMPARE(stored.accounts.size(), 1);
    QCOMPARE(stored.accounts.first().user.phonenum(), kB);
    QCOMPARE(h->auth->savedAccounts().size(), 1);
  }

  void failedSignOutIsReported() {
    twoAccounts();
    h->credentials->setFailure(platform::CredentialStoreError::Kind::AccessDenied);
    QVERIFY(!awaitTask(h->auth->logoutCurrentAccount()));
    h->credentials->setFailure(std::nullopt);
    QCOMPARE(h->auth->accountOperationError(), std::optional<QString>(QStringLiteral("退出未完成，请重试")));
    QVERIFY(!h->auth->isAccountOperationBusy());
  }

  void closingForUpdateRefusesAccountChanges() {
    twoAccounts();
    // The closing state refuses by itself: the owner is not busy here, yet the text is the one for
    // busy work.
    h->activity.setClosingForUpdate(true);
    QVERIFY(!awaitTask(h->auth->switchAccount(kB)));
    h->activity.setClosingForUpdate(false);
    QCOMPARE(h->auth->accountOperationError(),
             std::optional<QString>(QStringLiteral("请先保存当前内容，完成上传、任务或通话后再切换账号")));
  }
};

VELTRO_TEST_MAIN(SavedAccountsStateTest)
#include "saved_accounts_state_test.moc"

// The saved account sessions: one JSON document in one credential store entry, every operation run
// after the previous one, damaged documents refused (and replaced only by a verified sign-in).

#include "json_checks.h"
#include "await_task.h"
#include "credentials/credential_store.h"
#include "account/services/account_session_store.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::account;
using platform::CredentialStoreError;
using platform::MemoryCredentialStore;

namespace {

// Drives the session store over an in-memory credential store and checks results from two sides:
// the sessions the store returns, and the raw text left in its entry. A test either builds its
// state through save, expire and remove, or writes a document by hand to reach states those
// operations do not produce. Both sides share one credential store object, so a test can read the
// entry, damage it or make it fail behind the session store's back. Store operations are
// asynchronous and take effect once awaited, apart from the ordering test, which starts several
// before waiting for the first.
const QString kEntry = QString::fromLatin1(account::AccountSessionStore::kEntryKey);
// The second entry, where the text of a refused document is kept once a sign-in replaces it.
const QString kDamaged = QString::fromLatin1(account::AccountSessionStore::kDamagedEntryKey);

// Goes through fromJson, so the test users are read the same way as users in a stored document.
account::UserInfo user(const QString &phone, const QString &name = QString()) {
  Json object = Json::object();
  object["phonenum"] = json::str(phone);
  object["name"] = json::str(name);
  return account::UserInfo::fromJson(object);
}

// Performs no checks of its own, so it can also build the sessions that save must refuse: without
// a phone, without a token or with an empty one.
account::SavedAccountSession session(const QString &phone, std::optional<QString> token, const QString &name = QString()) {
  return account::SavedAccountSession{user(phone, name), std::move(token)};
}

// Keeps the stored order, so comparing the result checks the order of the accounts as well as
// which ones are present.
QStringList phones(const account::AccountSessions &sessions) {
  QStringList result;
  for (const account::SavedAccountSession &account : sessions.accounts) result << account.user.phonenum();
  return result;
}

// An absent token shows up as a marker text, which keeps it apart from a token that is present but
// empty.
QStringList tokens(const account::AccountSessions &sessions) {
  QStringList result;
  for (const account::SavedAccountSession &account : sessions.accounts) result << account.token.value_or(QStringLiteral("<none>"));
  return result;
}

// The message of the failure of an operation, or "" when it succeeded.
template <typename Task>
QString failureOf(Task task) {
  // Takes the task by value and moves it on, so a caller holding a named task has to move it in.
  // An exception raised inside the operation comes out of awaitTask and is turned into its message
  // here.
  try {
    test::awaitTask(std::move(task));
  } catch (const std::exception &error) {
    return QString::fromUtf8(error.what());
  }
  return {};
}

}  // namespace

class AccountSessionStoreTest : public QObject {
  Q_OBJECT

 private:
  // Shared with the session store, which lets a test inspect the entry or inject failures while
  // the store keeps using the same object.
  std::shared_ptr<MemoryCredentialStore> m_credentials;
  std::unique_ptr<account::AccountSessionStore> m_store;

  // Reads around the session store, so it shows what was really written. No value means that the
  // entry does not exist.
  std::optional<QString> stored() { return test::awaitTask(m_credentials->read(kEntry)); }
  // Plants text as it is, without validation, which is how damaged or unusual documents get in.
  void store(const QString &text) { test::awaitTask(m_credentials->write(kEntry, text)); }
  account::AccountSessions load() { return test::awaitTask(m_store->load()); }
  Json storedJson() { return json::parse(stored().value_or(QString())); }

 private Q_SLOTS:
  // Both objects are replaced before each test, so nothing saved earlier is visible and no cleanup
  // is needed. The credentials come first because the session store is built on them.
  void init() {
    m_credentials = std::make_shared<MemoryCredentialStore>();
    m_store = std::make_unique<account::AccountSessionStore>(m_credentials);
  }

  void emptyStore() {
    const account::AccountSessions sessions = load();
    QVERIFY(sessions.accounts.isEmpty());
    QVERIFY(!sessions.activePhone);
    QVERIFY(!sessions.active());
    QVERIFY(!stored());  // loading writes nothing
  }

  // The number picks the operation in the test function; the row name is what a failing run shows.
  void operationsOnEmptyStoreWriteAnEmptyDocument_data() {
    QTest::addColumn<int>("operation");
    QTest::newRow("clearActive") << 0;
    QTest::newRow("remove") << 1;
    QTest::newRow("expire") << 2;
  }
  void operationsOnEmptyStoreWriteAnEmptyDocument() {
    QFETCH(int, operation);
    if (operation == 0) test::awaitTask(m_store->clearActive());
    if (operation == 1) test::awaitTask(m_store->remove(QStringLiteral("13800000001")));
    if (operation == 2) test::awaitTask(m_store->expire(QStringLiteral("13800000001")));
    // Compared as exact text, so key order, the explicit null and the absence of spaces are all
    // fixed. Even an operation that finds nothing to change writes the document, while loading
    // does not.
    QCOMPARE(stored(), std::optional<QString>(QStringLiteral(R"({"schemaVersion":1,"activePhone":null,"accounts":[]})")));
  }

  void savedDocumentShape() {
    test::awaitTask(m_store->save(session(QStringLiteral("13800000001"), QStringLiteral("t-1"), QStringLiteral("陈"))));
    const Json document = storedJson();
    QCOMPARE(test::keysOf(document), (QStringList{"schemaVersion", "activePhone", "accounts"}));
    QCOMPARE(document["schemaVersion"], Json(1));
    QCOMPARE(document["activePhone"], Json("13800000001"));
    QCOMPARE(document["accounts"].size(), std::size_t(1));
    QCOMPARE(test::keysOf(document["accounts"][0]), (QStringList{"user", "token"}));
    QCOMPARE(document["accounts"][0]["token"], Json("t-1"));
    // The user is stored in the form toJson gives, so a field that did not survive that step would
    // be lost from the saved account.
    QCOMPARE(document["accounts"][0]["user"], user(QStringLiteral("13800000001"), QStringLiteral("陈")).toJson());

    // What was written reads back as the same record.
    const account::AccountSessions sessions = load();
    QCOMPARE(sessions.accounts.size(), 1);
    QCOMPARE(sessions.accounts.first().user.phonenum(), QStringLiteral("13800000001"));
    QCOMPARE(sessions.accounts.first().user.name(), QStringLiteral("陈"));
    // With a name present, the display name is the name and not the phone.
    QCOMPARE(sessions.accounts.first().user.displayName(), QStringLiteral("陈"));
    QCOMPARE(sessions.active()->token, std::optional<QString>(QStringLiteral("t-1")));
  }

  void resavingMovesToTheEndAndActivates() {
    test::awaitTask(m_store->save(session(QStringLiteral("1"), QStringLiteral("a"))));
    test::awaitTask(m_store->save(session(QStringLiteral("2"), QStringLiteral("b"))));
    test::awaitTask(m_store->save(session(QStringLiteral("3"), QStringLiteral("c"))));
    // Saving a known phone drops its old record and appends the new one: 1, 2, 3 becomes 2, 3, 1,
    // with the token changed from a to a2. The list therefore runs from the least to the most
    // recently saved account.
    test::awaitTask(m_store->save(session(QStringLiteral("1"), QStringLiteral("a2"), QStringLiteral("新名"))));
    const account::AccountSessions sessions = load();
    QCOMPARE(phones(sessions), (QStringList{"2", "3", "1"}));
    QCOMPARE(tokens(sessions), (QStringList{"b", "c", "a2"}));
    QCOMPARE(sessions.activePhone, std::optional<QString>(QStringLiteral("1")));
    QCOMPARE(sessions.active()->user.name(), QStringLiteral("新名"));
  }

  void saveWithoutActivatingKeepsTheActivePhone() {
    store(QStringLiteral(R"({"schemaVersion":1,"activePhone":"9","accounts":[]})"));
    // The false argument saves without activating. The active phone is left as found, even though
    // 9 matches no account, so active() has nothing to return.
    test::awaitTask(m_store->save(session(QStringLiteral("1"), QStringLiteral("a")), false));
    const account::AccountSessions sessions = load();
    QCOMPARE(phones(sessions), QStringList{"1"});
    QCOMPARE(sessions.activePhone, std::optional<QString>(QStringLiteral("9")));  // belongs to no account
    QVERIFY(!sessions.active());
  }

  void saveRequiresAVerifiedSession_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<std::optional<QString>>("token");
    QTest::newRow("no phone") << QString() << std::optional<QString>(QStringLiteral("t"));
    QTest::newRow("no token") << QStringLiteral("1") << std::optional<QString>();
    // A token that is present but empty is refused just like a missing one, so a check for
    // presence alone would not be enough.
    QTest::newRow("empty token") << QStringLiteral("1") << std::optional<QString>(QString());
  }
  void saveRequiresAVerifiedSession() {
    QFETCH(QString, phone);
    QFETCH(std::optional<QString>, token);
    try {
      test::awaitTask(m_store->save(session(phone, token)));
      // QFAIL returns from the function and does not throw, so the handler below cannot swallow
      // it. An exception of another type would not match the handler and would also fail the test.
      QFAIL("saved");
    } catch (const std::invalid_argument &error) {
      QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("A verified account session is required"));
    }
    // The session is refused before anything is written, so the entry does not even come into
    // being.
    QVERIFY(!stored());
  }

  void expireKeepsTheRecordAndDropsTheToken() {
    test::awaitTask(m_store->save(session(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("甲"))));
    test::awaitTask(m_store->save(session(QStringLiteral("2"), QStringLiteral("b"))));
    // Account 2 is the active one here. Expiring it keeps its place in the list but removes its
    // token and clears the active phone; account 1 is not promoted in its stead.
    test::awaitTask(m_store->expire(QStringLiteral("2")));
    account::AccountSessions sessions = load();
    QCOMPARE(phones(sessions), (QStringList{"1", "2"}));
    QCOMPARE(tokens(sessions), (QStringList{"a", "<none>"}));
    QVERIFY(!sessions.activePhone);
    QVERIFY(!sessions.active());
    // A default Json is null, so this checks that no token text is left in the stored document.
    QCOMPARE(storedJson()["accounts"][1]["token"], Json());

    // Expiring an account that is not the active one leaves the active phone alone.
    test::awaitTask(m_store->save(session(QStringLiteral("2"), QStringLiteral("b2"))));
    test::awaitTask(m_store->expire(QStringLiteral("1")));
    sessions = load();
    QCOMPARE(sessions.activePhone, std::optional<QString>(QStringLiteral("2")));
    QCOMPARE(sessions.accounts.first().user.name(), QStringLiteral("甲"));
    QVERIFY(!sessions.accounts.first().token);
  }

  // Covers a phone that is not in the list. It is added only when a user record for that same
  // phone comes along: a missing record leaves nothing to add, and a record for phone 6 must not
  // be filed under 5.
  void expireOfAnUnlistedPhone_data() {
    QTest::addColumn<QString>("userPhone");  // "" for no user record
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("with its record") << "5" << QStringList{"1", "5"};
    QTest::newRow("without a record") << "" << QStringList{"1"};
    QTest::newRow("with another phone's record") << "6" << QStringList{"1"};
  }
  void expireOfAnUnlistedPhone() {
    QFETCH(QString, userPhone);
    QFETCH(QStringList, expected);
    test::awaitTask(m_store->save(session(QStringLiteral("1"), QStringLiteral("a"))));
    test::awaitTask(m_store->expire(QStringLiteral("5"),
                                    userPhone.isEmpty() ? std::nullopt : std::optional<account::UserInfo>(user(userPhone))));
    const account::AccountSessions sessions = load();
    QCOMPARE(phones(sessions), expected);
    // Phone 5 was not active, so account 1 stays signed in whether or not a record was added.
    QCOMPARE(sessions.activePhone, std::optional<QString>(QStringLiteral("1")));
    // The record joins at the end without a token: the account can be listed but has no session.
    if (expected.size() == 2) QVERIFY(!sessions.accounts.last().token);
  }

  void removeAndClearActive() {
    test::awaitTask(m_store->save(session(QStringLiteral("1"), QStringLiteral("a"))));
    test::awaitTask(m_store->save(session(QStringLiteral("2"), QStringLiteral("b"))));
    // Removing an account that is not active leaves the active phone alone; removing the active
    // one, further down, clears it.
    test::awaitTask(m_store->remove(QStringLiteral("1")));
    account::AccountSessions sessions = load();
    QCOMPARE(phones(sessions), QStringList{"2"});
    QCOMPARE(sessions.activePhone, std::optional<QString>(QStringLiteral("2")));

    test::awaitTask(m_store->remove(QStringLiteral("2")));
    QVERIFY(!load().activePhone);

    test::awaitTask(m_store->save(session(QStringLiteral("3"), QStringLiteral("c"))));
    // Leaves the account and its token in place, unlike expire, so the saved session c remains
    // available although no account is active.
    test::awaitTask(m_store->clearActive());
    sessions = load();
    QCOMPARE(phones(sessions), QStringList{"3"});
    QCOMPARE(tokens(sessions), QStringList{"c"});
    QVERIFY(!sessions.activePhone);
  }

  void damagedDocuments_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("failure");
    // Two messages are told apart: this one covers the shape of the document, the other covers
    // accounts whose phone or token cannot be used.
    const QString record = QStringLiteral("Invalid saved account record");
    const QString identity = QStringLiteral("Invalid saved account identity");
    QTest::newRow("not json") << "{broken" << record;
    QTest::newRow("not an object") << "[]" << record;
    QTest::newRow("schema 2") << R"({"schemaVersion":2,"activePhone":null,"accounts":[]})" << record;
    // The version must be the number 1; the text "1" does not pass. The missing active phone is
    // not the cause, since readableExtrasAreAccepted loads a document whose optional fields are
    // absent.
    QTest::newRow("schema as text") << R"({"schemaVersion":"1","accounts":[]})" << record;
    QTest::newRow("no accounts") << R"({"schemaVersion":1,"activePhone":null})" << record;
    QTest::newRow("account without user") << R"({"schemaVersion":1,"accounts":[{"token":"t"}]})" << record;
    QTest::newRow("account without phone")
        << R"({"schemaVersion":1,"accounts":[{"user":{"name":"x"},"token":"t"}]})" << identity;
    // The phone identifies an account, so two records for the same phone are refused as a whole
    // rather than one of them being chosen.
    QTest::newRow("duplicate phone")
        << R"({"schemaVersion":1,"accounts":[{"user":{"phonenum":"1"},"token":"a"},{"user":{"phonenum":"1"},"token":"b"}]})"
        << identity;
    QTest::newRow("token that is no text")
        << R"({"schemaVersion":1,"accounts":[{"user":{"phonenum":"1"},"token":5}]})" << identity;
    // An active phone may be absent or null, but a number is refused with the record message, not
    // the identity one.
    QTest::newRow("active phone that is no text")
        << R"({"schemaVersion":1,"activePhone":1,"accounts":[]})" << record;
  }
  void damagedDocuments() {
    QFETCH(QString, document);
    QFETCH(QString, failure);
    store(document);

    // Every operation reads first, so every one refuses the document and leaves it as it is.
    QCOMPARE(failureOf(m_store->load()), failure);
    QCOMPARE(failureOf(m_store->remove(QStringLiteral("1"))), failure);
    QCOMPARE(failureOf(m_store->expire(QStringLiteral("1"))), failure);
    QCOMPARE(failureOf(m_store->clearActive()), failure);
    QCOMPARE(stored(), std::optional<QString>(document));

    // A verified sign-in replaces it; the damaged text is kept aside, not lost.
    QCOMPARE(failureOf(m_store->save(session(QStringLiteral("2"), QStringLiteral("fresh")))), QString());
    const account::AccountSessions sessions = load();
    // Only the new account is present: nothing is salvaged from the damaged document, even in the
    // rows where parts of it could be read.
    QCOMPARE(phones(sessions), QStringList{"2"});
    QCOMPARE(sessions.activePhone, std::optional<QString>(QStringLiteral("2")));
    QCOMPARE(test::awaitTask(m_credentials->read(kDamaged)), std::optional<QString>(document));
  }

  void readableExtrasAreAccepted() {
    // A missing token or active phone reads as none; an active phone of no account is kept.
    store(QStringLiteral(R"({"schemaVersion":1,"activePhone":"7","accounts":[{"user":{"phonenum":"1"}}],"x":1})"));
    // The unknown key x does not make the document invalid either, so extra top-level fields are
    // tolerated while the known ones are checked strictly.
    const account::AccountSessions sessions = load();
    QCOMPARE(phones(sessions), QStringList{"1"});
    QVERIFY(!sessions.accounts.first().token);
    QCOMPARE(sessions.activePhone, std::optional<QString>(QStringLiteral("7")));
    QVERIFY(!sessions.active());
  }

  void activeMayBeExpired() {
    // Written by hand because expire clears the active phone and so would not leave this state. A
    // caller of active() must therefore check the token as well as whether an account came back.
    store(QStringLiteral(R"({"schemaVersion":1,"activePhone":"1","accounts":[{"user":{"phonenum":"1"},"token":null}]})"));
    const std::optional<account::SavedAccountSession> active = load().active();
    QVERIFY(active);
    QVERIFY(!active->token);
  }

  void credentialStoreFailures() {
    test::awaitTask(m_store->save(session(QStringLiteral("1"), QStringLiteral("a"))));
    const std::optional<QString> before = stored();

    m_credentials->setFailure(CredentialStoreError::Kind::Unavailable);
    // One expected message covers one warning, so it is set again before the second failing call.
    // Qt Test also fails the test if the announced warning does not come.
    QTest::ignoreMessage(QtWarningMsg, "AccountSessionStore.read failed: CredentialStoreError");
    try {
      test::awaitTask(m_store->load());
      QFAIL("loaded");
    } catch (const CredentialStoreError &error) {
      // The credential store's own exception reaches the caller with its kind, not rewritten as a
      // damaged document.
      QCOMPARE(error.kind(), CredentialStoreError::Kind::Unavailable);
    }
    QTest::ignoreMessage(QtWarningMsg, "AccountSessionStore.read failed: CredentialStoreError");
    // The save fails while reading. A store that cannot be reached must not be treated like
    // damaged text, or this sign-in would overwrite the accounts already saved.
    QVERIFY(!failureOf(m_store->save(session(QStringLiteral("2"), QStringLiteral("b")))).isEmpty());
    // Must be reset before the next check, since stored() reads through the same credential store
    // and would fail too.
    m_credentials->setFailure(std::nullopt);

    // The failures changed nothing and do not block the operations behind them.
    QCOMPARE(stored(), before);
    QCOMPARE(phones(load()), QStringList{"1"});
    // A failed operation also leaves the queue, so the count returns to zero.
    QCOMPARE(m_store->pendingCount(), 0);
  }

  void operationsRunOneAfterAnother() {
    // Started together, without waiting in between: each read-modify-write sees the one before it.
    auto first = m_store->save(session(QStringLiteral("1"), QStringLiteral("a")));
    auto second = m_store->save(session(QStringLiteral("2"), QStringLiteral("b")));
    auto third = m_store->expire(QStringLiteral("1"));
    // Placed in the middle on purpose: the operations queued behind a failing one must still run.
    auto failing = m_store->save(session(QString(), QStringLiteral("x")));
    auto fourth = m_store->save(session(QStringLiteral("3"), QStringLiteral("c")), false);
    auto loaded = m_store->load();
    // The memory store answers at once, so the queue may already have drained here; the order of
    // the outcomes below is what counts.

    test::awaitTask(std::move(first));
    test::awaitTask(std::move(second));
    test::awaitTask(std::move(third));
    QVERIFY(!failureOf(std::move(failing)).isEmpty());
    test::awaitTask(std::move(fourth));
    // The load was started last, so its result includes the effect of each operation before it.
    const account::AccountSessions sessions = test::awaitTask(std::move(loaded));
    QCOMPARE(phones(sessions), (QStringList{"1", "2", "3"}));
    QCOMPARE(tokens(sessions), (QStringList{"<none>", "b", "c"}));
    QCOMPARE(sessions.activePhone, std::optional<QString>(QStringLiteral("2")));
  }

  void defaultStoreUsesTheApplicationEntry() {
    // Built without a credential store, so it falls back to the application's shared instance,
    // which is read directly below.
    account::AccountSessionStore application;
    test::awaitTask(application.save(session(QStringLiteral("1"), QStringLiteral("a"))));
    // The key is spelled out instead of using kEntry. If the constant changed, sessions saved
    // under the old key would no longer be found, and this test would fail rather than follow the
    // change.
    const std::optional<QString> text =
        test::awaitTask(platform::CredentialStore::instance().read(QStringLiteral("veltro.enterprise.account_sessions.v1")));
    QVERIFY(text);
    QVERIFY(text->contains(QStringLiteral(R"("activePhone":"1")")));
  }
};

VELTRO_TEST_MAIN(AccountSessionStoreTest)
#include "account_session_store_test.moc"

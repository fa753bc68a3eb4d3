// The credential stores: memory semantics, failure injection, the installed instance, and how the
// keychain store behaves when the machine has no credential service.

#include "await_task.h"
#include "credentials/credential_store.h"
#include "test_main.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QtTest/QtTest>

using namespace veltro::platform;
using veltro::test::awaitTask;
using Kind = CredentialStoreError::Kind;

Q_DECLARE_METATYPE(CredentialStoreError::Kind)

namespace {

enum class Operation { Read, Write, Remove };

QCoro::Task<void> runOperation(CredentialStore *store, Operation operation, QString key) {
  switch (operation) {
    case Operation::Read:
      (void)co_await store->read(key);
      co_return;
    case Operation::Write:
      co_await store->write(key, QStringLiteral("new"));
      co_return;
    case Operation::Remove:
      co_await store->remove(key);
      co_return;
  }
}

// Every file the program could have written settings or data to in test mode.
QStringList filesContaining(const QByteArray &needle) {
  QStringList hits;
  for (const auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::AppConfigLocation,
                              QStandardPaths::AppDataLocation, QStandardPaths::GenericDataLocation}) {
    QDirIterator it(QStandardPaths::writableLocation(location), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile file(it.next());
      if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) hits << file.fileName();
    }
  }
  return hits;
}

}  // namespace

Q_DECLARE_METATYPE(Operation)

class CredentialsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup() { CredentialStore::setInstance(std::make_shared<MemoryCredentialStore>()); }

  void memorySemantics() {
    MemoryCredentialStore store;
    QVERIFY(!store.isPersistent());
    QCOMPARE(awaitTask(store.read(QStringLiteral("token"))), std::nullopt);
    awaitTask(store.write(QStringLiteral("token"), QStringLiteral("t1")));
    awaitTask(store.write(QStringLiteral("empty"), QString()));
    awaitTask(store.write(QStringLiteral("token"), QStringLiteral("t2")));
    QCOMPARE(awaitTask(store.read(QStringLiteral("token"))), std::optional(QStringLiteral("t2")));
    // An empty text is an entry, not a missing one.
    QCOMPARE(awaitTask(store.read(QStringLiteral("empty"))), std::optional(QString()));
    awaitTask(store.remove(QStringLiteral("token")));
    awaitTask(store.remove(QStringLiteral("token")));  // removing a missing entry succeeds
    QCOMPARE(awaitTask(store.read(QStringLiteral("token"))), std::nullopt);
    QVERIFY(awaitTask(store.read(QStringLiteral("empty"))).has_value());
  }

  void failureInjection_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Operation>("operation");
    const std::pair<const char *, Kind> kinds[] = {
        {"unavailable", Kind::Unavailable}, {"access denied", Kind::AccessDenied}, {"other", Kind::Other}};
    const std::pair<const char *, Operation> operations[] = {
        {"read", Operation::Read}, {"write", Operation::Write}, {"remove", Operation::Remove}};
    for (const auto &[kindName, kind] : kinds) {
      for (const auto &[operationName, operation] : operations)
        QTest::addRow("%s %s", operationName, kindName) << kind << operation;
    }
  }

  void failureInjection() {
    QFETCH(Kind, kind);
    QFETCH(Operation, operation);
    MemoryCredentialStore store;
    awaitTask(store.write(QStringLiteral("token"), QStringLiteral("kept")));
    store.setFailure(kind);
    for (int attempt = 0; attempt < 2; ++attempt) {  // stays failing until cleared
      try {
        awaitTask(runOperation(&store, operation, QStringLiteral("token")));
        QFAIL("the operation succeeded");
      } catch (const CredentialStoreError &e) {
        QCOMPARE(e.kind(), kind);
      }
    }
    store.setFailure(std::nullopt);
    // A failed write or remove left the entry as it was.
    QCOMPARE(awaitTask(store.read(QStringLiteral("token"))), std::optional(QStringLiteral("kept")));
  }

  void installedInstance() {
    auto memory = std::make_shared<MemoryCredentialStore>();
    CredentialStore::setInstance(memory);
    QCOMPARE(&CredentialStore::instance(), memory.get());
    QCOMPARE(CredentialStore::instancePtr(), memory);

    // Without an installed store the keychain store is created on first use, and kept.
    CredentialStore::setInstance(nullptr);
    auto *keychain = dynamic_cast<KeychainCredentialStore *>(&CredentialStore::instance());
    QVERIFY(keychain != nullptr);
    QVERIFY(keychain->isPersistent());
    QCOMPARE(&CredentialStore::instance(), keychain);
  }

  void keychainUnavailable() {
    // With a session bus a real secret service may answer; without one the answer is certain.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !qEnvironmentVariableIsEmpty("DISPLAY"))
      QSKIP("a D-Bus session may be reachable: the backend's answer is not predictable");

    const QString secret = QStringLiteral("secret-token-4f1c9a");
    KeychainCredentialStore store(QStringLiteral("veltro.enterprise.test"));
    QVERIFY(!awaitTask(store.isAvailable(), 20000));
    for (const Operation operation : {Operation::Read, Operation::Write, Operation::Remove}) {
      try {
        if (operation == Operation::Write)
          awaitTask(store.write(QStringLiteral("token"), secret), 20000);
        else
          awaitTask(runOperation(&store, operation, QStringLiteral("token")), 20000);
        QFAIL("the keychain answered");
      } catch (const CredentialStoreError &e) {
        QCOMPARE(e.kind(), Kind::Unavailable);
      }
    }
    // No insecure fallback: the refused token is nowhere on disk.
    QCOMPARE(filesContaining(secret.toUtf8()), QStringList());

    QVERIFY(!awaitTask(installBestCredentialStore(), 20000));
    QVERIFY(dynamic_cast<SessionOnlyCredentialStore *>(&CredentialStore::instance()) != nullptr);
    QVERIFY(!CredentialStore::instance().isPersistent());
  }
};

VELTRO_TEST_MAIN(CredentialsTest)
#include "credentials_test.moc"

/*
 * Stores text entries by key, in the system keychain through QtKeychain or in a map in memory, and
 * holds the store the whole process shares. Each keychain operation creates a job, lets runJob
 * wait for it and clean it up, and reads the JobOutcome: a result, or a CredentialStoreError built
 * by errorFor. installBestCredentialStore probes the keychain and installs it or a session-only
 * store; if nothing has been installed, instancePtr creates a keychain store without probing.
 */
#include "credential_store.h"

#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace veltro::platform {

namespace {

// The category's name is the area's name ("Credentials: ..."). Never log an entry's value.
Q_LOGGING_CATEGORY(lcCredentials, "Credentials")

std::shared_ptr<CredentialStore> &installedStore() {
  static std::shared_ptr<CredentialStore> store;
  return store;
}

// What is copied out of a job before it is deleted. text is filled by read jobs only.
struct JobOutcome {
  QKeychain::Error error = QKeychain::NoError;
  QString errorString;
  QString text;
};

// Starts the job and waits for its finished signal. We delete the job ourselves: with auto-delete
// its deleteLater races the queued resumption (QTest's waits flush deferred deletes first, and the
// job's pending events die with it). When we stop waiting, the job deletes itself once it finishes:
// deleting a job the backend still works on is not safe.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds{-1}) {
  job->setAutoDelete(false);
  job->setInsecureFallback(false);  // never plain-text settings, whatever the platform
  const QPointer<QKeychain::Job> guard(job);
  job->start();  // queued by QtKeychain: finished cannot come before we wait for it
  // The default timeout of -1 waits without limit. With a limit, an empty result means that it ran
  // out first.
  const auto finished = co_await qCoro(job, &QKeychain::Job::finished, timeout);
  // This test has to come before anything that touches job: the job may have been destroyed during
  // the wait, and the raw pointer would not show it.
  if (guard.isNull())
    co_return JobOutcome{QKeychain::OtherError, QStringLiteral("the credential job vanished"), {}};
  if (!finished) {
    job->setAutoDelete(true);
    co_return JobOutcome{QKeychain::OtherError, QStringLiteral("no answer from the credential service"), {}};
  }
  JobOutcome outcome{job->error(), job->errorString(), {}};
  // The cast gives null for write and delete jobs, which leaves text empty.
  if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job)) outcome.text = read->textData();
  job->deleteLater();
  co_return outcome;
}

// Turns a failed outcome into the exception to throw: operation "read" with error string "locked"
// gives "read failed: locked". A job that vanished in runJob carries OtherError and so counts as
// Unavailable.
CredentialStoreError errorFor(const JobOutcome &outcome, const char *operation) {
  const QString message = QStringLiteral("%1 failed: %2").arg(QLatin1String(operation), outcome.errorString);
  switch (outcome.error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
      return {CredentialStoreError::Kind::Unavailable, message};
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
      return {CredentialStoreError::Kind::AccessDenied, message};
    default:
      return {CredentialStoreError::Kind::Other, message};
  }
}

}  // namespace

CredentialStoreError::CredentialStoreError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}

// CredentialStore

CredentialStore &CredentialStore::instance() { return *instancePtr(); }

// Code that already holds a pointer from instancePtr keeps using the previous store.
void CredentialStore::setInstance(std::shared_ptr<CredentialStore> store) { installedStore() = std::move(store); }

std::shared_ptr<CredentialStore> CredentialStore::instancePtr() {
  std::shared_ptr<CredentialStore> &store = installedStore();
  if (!store) store = std::make_shared<KeychainCredentialStore>(QString::fromLatin1(kCredentialServiceName));
  return store;
}

// KeychainCredentialStore

KeychainCredentialStore::KeychainCredentialStore(QString serviceName) : m_serviceName(std::move(serviceName)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
  auto *job = new QKeychain::ReadPasswordJob(m_serviceName);
  job->setKey(key);
  const JobOutcome outcome = co_await runJob(job);
  // An entry that holds an empty string comes back as an engaged optional, distinct from the
  // nullopt of a missing entry.
  if (outcome.error == QKeychain::NoError) co_return outcome.text;
  if (outcome.error == QKeychain::EntryNotFound) co_return std::nullopt;
  qCWarning(lcCredentials) << "read of" << key << "failed:" << outcome.error;
  throw errorFor(outcome, "read");
}

QCoro::Task<void> KeychainCredentialStore::write(QString key, QString value) {
  auto *job = new QKeychain::WritePasswordJob(m_serviceName);
  job->setKey(key);
  job->setTextData(value);
  const JobOutcome outcome = co_await runJob(job);
  if (outcome.error == QKeychain::NoError) co_return;
  qCWarning(lcCredentials) << "write of" << key << "failed:" << outcome.error;
  throw errorFor(outcome, "write");
}

QCoro::Task<void> KeychainCredentialStore::remove(QString key) {
  auto *job = new QKeychain::DeletePasswordJob(m_serviceName);
  job->setKey(key);
  const JobOutcome outcome = co_await runJob(job);
  // Removing a key that does not exist counts as success, so a caller may remove without reading
  // first.
  if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound) co_return;
  qCWarning(lcCredentials) << "removal of" << key << "failed:" << outcome.error;
  throw errorFor(outcome, "remove");
}

// Reads a probe key under a time limit, so a service that does not answer yields false instead of
// an endless wait. A missing entry is as good as a found one: both show that the backend replied.
// Denied access counts as unavailable.
QCoro::Task<bool> KeychainCredentialStore::isAvailable() {
  auto *job = new QKeychain::ReadPasswordJob(m_serviceName);
  job->setKey(QString::fromLatin1(kProbeKey));
  const JobOutcome outcome = co_await runJob(job, kProbeTimeout);
  const bool available = outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound;
  if (!available) qCInfo(lcCredentials) << "system credential store unavailable:" << outcome.errorString;
  co_return available;
}

// MemoryCredentialStore

namespace {
CredentialStoreError injectedFailure(CredentialStoreError::Kind kind) {
  return {kind, QStringLiteral("injected failure")};
}
}  // namespace

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key) {
  // While m_failure is set, each operation fails before it touches the entries. The exception has
  // the same type as a keychain failure, and reaches the caller when the task is awaited.
  if (m_failure) throw injectedFailure(*m_failure);
  const auto it = m_entries.find(key);
  if (it == m_entries.end()) co_return std::nullopt;
  co_return std::optional<QString>(it->second);  // a copy: the entry must stay
}

QCoro::Task<void> MemoryCredentialStore::write(QString key, QString value) {
  if (m_failure) throw injectedFailure(*m_failure);
  m_entries[key] = std::move(value);
  // This statement is what makes the function a coroutine; without it there would be no task to
  // return, and the injected exception would leave from the call itself.
  co_return;
}

QCoro::Task<void> MemoryCredentialStore::remove(QString key) {
  if (m_failure) throw injectedFailure(*m_failure);
  // Erasing an unknown key does nothing, matching the keychain store.
  m_entries.erase(key);
  co_return;
}

// Installation

QCoro::Task<bool> installBestCredentialStore() {
  // The object that is probed is also the one installed. It uses the same service name as the
  // store instancePtr creates, so both see the same entries.
  auto keychain = std::make_shared<KeychainCredentialStore>(QString::fromLatin1(kCredentialServiceName));
  if (co_await keychain->isAvailable()) {
    CredentialStore::setInstance(std::move(keychain));
    co_return true;
  }
  // Reached when the probe fails for whatever reason, a timeout included. It replaces any store
  // installed before, and the false result tells the caller that the keychain is not in use.
  CredentialStore::setInstance(std::make_shared<SessionOnlyCredentialStore>());
  co_return false;
}

}  // namespace veltro::platform

#pragma once
// The secure credential store: named text entries kept by the system's credential service.
// There is no insecure fallback: when the system store is unavailable the application keeps its
// entries for the running session only (SessionOnlyCredentialStore) and tells the user so.

#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace veltro::platform {

// The service name under which the application keeps its entries.
inline constexpr char kCredentialServiceName[] = "veltro.enterprise";

class CredentialStoreError : public std::runtime_error {
 public:
  enum class Kind { Unavailable, AccessDenied, Other };
  CredentialStoreError(Kind kind, const QString &message);
  [[nodiscard]] Kind kind() const { return m_kind; }
  [[nodiscard]] QString message() const { return m_message; }

 private:
  Kind m_kind;
  QString m_message;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The entry's text, or std::nullopt when there is none. Throws CredentialStoreError.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  // Creates or replaces the entry. Throws CredentialStoreError.
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
  // Removes the entry; removing a missing entry succeeds. Throws CredentialStoreError.
  virtual QCoro::Task<void> remove(QString key) = 0;
  // False for stores that forget their entries when the program ends.
  [[nodiscard]] virtual bool isPersistent() const = 0;

  // The store of the application; unless one is installed, a KeychainCredentialStore under
  // kCredentialServiceName created on first use (tests install a memory store). Main thread only.
  static CredentialStore &instance();
  // nullptr goes back to the lazily created keychain store.
  static void setInstance(std::shared_ptr<CredentialStore> store);
  static std::shared_ptr<CredentialStore> instancePtr();
};

// The system's credential service through QtKeychain, under one service name.
class KeychainCredentialStore : public CredentialStore {
 public:
  explicit KeychainCredentialStore(QString serviceName);
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;
  [[nodiscard]] bool isPersistent() const override { return true; }
  // Probes whether the system store answers at all by reading a fixed probe entry. A store that
  // does not answer within kProbeTimeout counts as unavailable.
  QCoro::Task<bool> isAvailable();

  static constexpr char kProbeKey[] = "veltro.enterprise.probe";
  static constexpr std::chrono::milliseconds kProbeTimeout{30000};

 private:
  QString m_serviceName;
};

// Entries in memory only: the test store, and the run-only store when no system store answers.
class MemoryCredentialStore : public CredentialStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;
  [[nodiscard]] bool isPersistent() const override { return false; }
  // Test hook: while set, every operation throws CredentialStoreError of that kind.
  void setFailure(std::optional<CredentialStoreError::Kind> kind) { m_failure = kind; }

 private:
  std::map<QString, QString> m_entries;
  std::optional<CredentialStoreError::Kind> m_failure;
};

// The run-only store installed when the system store is unavailable: entries last until the program
// ends, and the application tells the user so.
using SessionOnlyCredentialStore = MemoryCredentialStore;

// Probes the system store and installs it as CredentialStore::instance(), or a SessionOnlyCredentialStore
// when it does not answer. True when the persistent store is in use.
QCoro::Task<bool> installBestCredentialStore();

}  // namespace veltro::platform

#pragma once
// The accounts signed in on this machine, each with its user record and session token (none once it
// expired), and the active phone number: one JSON document in one credential store entry. Every
// operation runs after the previous one has finished, so read-modify-write steps never interleave.
// The application makes one store and shares it (two stores on one entry are not ordered).

#include "foundation/async/serial_queue.h"
#include "account/models/user_info.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace veltro::platform {
class CredentialStore;
}

namespace veltro::account {

struct SavedAccountSession {
  // The user record as last saved; its phone number identifies the account.
  UserInfo user;
  // None marks an expired account: listed for a new sign-in, not for activation.
  std::optional<QString> token;

  [[nodiscard]] Json toJson() const;
};

struct AccountSessions {
  QList<SavedAccountSession> accounts;
  std::optional<QString> activePhone;

  // The first account whose phone number equals the active phone (it may be expired).
  [[nodiscard]] std::optional<SavedAccountSession> active() const;
};

// The stored document is not one this store can read ("Invalid saved account record" or "Invalid
// saved account identity", or not JSON at all).
class AccountSessionFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AccountSessionStore {
 public:
  static constexpr char kEntryKey[] = "veltro.enterprise.account_sessions.v1";
  // Where a damaged document is moved when a sign-in replaces it.
  static constexpr char kDamagedEntryKey[] = "veltro.enterprise.account_sessions.v1.damaged";

  // `store` null means the application's credential store (CredentialStore::instance() at the time
  // of each operation).
  explicit AccountSessionStore(std::shared_ptr<platform::CredentialStore> store = nullptr,
                               QString entryKey = QString::fromLatin1(kEntryKey),
                               QString damagedEntryKey = QString::fromLatin1(kDamagedEntryKey));
  ~AccountSessionStore();
  AccountSessionStore(const AccountSessionStore &) = delete;
  AccountSessionStore &operator=(const AccountSessionStore &) = delete;

  // Fails with the credential store's error, or AccountSessionFormatError for a damaged document.
  [[nodiscard]] QCoro::Task<AccountSessions> load();
  // Saves a verified session (phone and token not empty, else std::invalid_argument), moved to the
  // end of the list and, with `activate`, made active. A damaged document is moved aside to the
  // damaged entry and replaced, so one bad write cannot block every later sign-in.
  [[nodiscard]] QCoro::Task<> save(SavedAccountSession session, bool activate = true);
  // Drops the token of every account with that phone (adding `user` as expired when none is listed)
  // and clears the active phone when it was that one.
  [[nodiscard]] QCoro::Task<> expire(QString phone, std::optional<UserInfo> user = std::nullopt);
  [[nodiscard]] QCoro::Task<> remove(QString phone);
  [[nodiscard]] QCoro::Task<> clearActive();

  // The stored document: read strictly (AccountSessionFormatError for anything this store did not
  // write) and written back.
  [[nodiscard]] static AccountSessions parseDocument(const QString &text);
  [[nodiscard]] static QString encodeDocument(const AccountSessions &sessions);

  // Test support: operations queued and not yet finished.
  [[nodiscard]] int pendingCount() const { return m_queue.pendingCount(); }

  struct Backend;

 private:
  std::shared_ptr<Backend> m_backend;
  async::SerialQueue m_queue;
};

}  // namespace veltro::account

#include "account/services/account_session_store.h"

#include "credentials/credential_store.h"

#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcAccountSessions, "AccountSessionStore")

namespace veltro::account {

struct AccountSessionStore::Backend {
  std::shared_ptr<platform::CredentialStore> store;
  QString entryKey;
  QString damagedEntryKey;

  [[nodiscard]] platform::CredentialStore &credentials() const {
    return store ? *store : platform::CredentialStore::instance();
  }
};

namespace {

using Backend = AccountSessionStore::Backend;

}  // namespace

AccountSessions AccountSessionStore::parseDocument(const QString &text) {
  const QByteArray utf8 = text.toUtf8();
  std::optional<Json> document = json::tryParse(utf8);
  if (!document || !document->is_object()) throw AccountSessionFormatError("Invalid saved account record");
  const Json *schema = json::find(*document, "schemaVersion");
  const Json *accounts = json::find(*document, "accounts");
  if (schema == nullptr || !schema->is_number() || schema->get<double>() != 1.0 || accounts == nullptr ||
      !accounts->is_array()) {
    throw AccountSessionFormatError("Invalid saved account record");
  }

  AccountSessions sessions;
  QSet<QString> phones;
  for (const Json &element : *accounts) {
    const Json *user = json::find(element, "user");
    if (!element.is_object() || user == nullptr || !user->is_object()) {
      throw AccountSessionFormatError("Invalid saved account record");
    }
    SavedAccountSession account{UserInfo::fromJson(*user), std::nullopt};
    const QString phone = account.user.phonenum();
    const Json *token = json::find(element, "token");
    if (phone.isEmpty() || phones.contains(phone) ||
        (token != nullptr && !token->is_null() && !token->is_string())) {
      throw AccountSessionFormatError("Invalid saved account identity");
    }
    phones.insert(phone);
    if (token != nullptr && token->is_string()) account.token = json::qstr(token->get<std::string>());
    sessions.accounts.append(std::move(account));
  }

  const Json *activePhone = json::find(*document, "activePhone");
  if (activePhone != nullptr && !activePhone->is_null()) {
    if (!activePhone->is_string()) throw AccountSessionFormatError("Invalid saved account record");
    sessions.activePhone = json::qstr(activePhone->get<std::string>());
  }
  return sessions;
}

QString AccountSessionStore::encodeDocument(const AccountSessions &sessions) {
  Json accounts = Json::array();
  for (const SavedAccountSession &account : sessions.accounts) accounts.push_back(account.toJson());
  const Json document{{"schemaVersion", 1},
                      {"activePhone", sessions.activePhone ? json::str(*sessions.activePhone) : Json()},
                      {"accounts", std::move(accounts)}};
  return json::dumpCompactText(document);
}

namespace {

// The entry's text into `out`; a failed read is logged by its type only, never with the stored text.
QCoro::Task<> readEntry(std::shared_ptr<Backend> backend, std::shared_ptr<std::optional<QString>> out) {
  try {
    std::optional<QString> text = co_await backend->credentials().read(backend->entryKey);
    *out = std::move(text);
  } catch (const platform::CredentialStoreError &) {
    qCWarning(lcAccountSessions) << "AccountSessionStore.read failed: CredentialStoreError";
    throw;
  } catch (const std::exception &) {
    qCWarning(lcAccountSessions) << "AccountSessionStore.read failed: std::exception";
    throw;
  }
}

QCoro::Task<AccountSessions> loadFrom(std::shared_ptr<Backend> backend) {
  auto slot = std::make_shared<std::optional<QString>>();
  co_await readEntry(backend, slot);
  const std::optional<QString> text = *slot;
  if (!text) co_return AccountSessions{};
  co_return AccountSessionStore::parseDocument(*text);
}

QCoro::Task<> writeTo(std::shared_ptr<Backend> backend, AccountSessions sessions) {
  co_await backend->credentials().write(backend->entryKey, AccountSessionStore::encodeDocument(sessions));
}

QCoro::Task<> saveTo(std::shared_ptr<Backend> backend, SavedAccountSession session, bool activate) {
  const QString phone = session.user.phonenum();
  if (phone.isEmpty() || !session.token || session.token->isEmpty()) {
    throw std::invalid_argument("A verified account session is required");
  }
  auto slot = std::make_shared<std::optional<QString>>();
  co_await readEntry(backend, slot);
  const std::optional<QString> text = *slot;
  AccountSessions loaded;
  bool damaged = false;
  if (text) {
    try {
      loaded = AccountSessionStore::parseDocument(*text);
    } catch (const AccountSessionFormatError &) {
      damaged = true;
    }
  }
  if (damaged) {
    // A verified sign-in replaces a document nobody can read; the old text is kept aside for support.
    co_await backend->credentials().write(backend->damagedEntryKey, *text);
    qCWarning(lcAccountSessions) << "AccountSessionStore: replaced an unreadable saved account record";
  }

  AccountSessions next;
  for (const SavedAccountSession &account : std::as_const(loaded.accounts)) {
    if (account.user.phonenum() != phone) next.accounts.append(account);
  }
  next.accounts.append(session);
  next.activePhone = activate ? std::optional<QString>(phone) : loaded.activePhone;
  co_await writeTo(backend, std::move(next));
}

QCoro::Task<> expireIn(std::shared_ptr<Backend> backend, QString phone, std::optional<UserInfo> user) {
  AccountSessions sessions = co_await loadFrom(backend);
  bool found = false;
  for (SavedAccountSession &account : sessions.accounts) {
    if (account.user.phonenum() == phone) {
      account.token.reset();
      found = true;
    }
  }
  if (!found && user && user->phonenum() == phone) sessions.accounts.append(SavedAccountSession{*user, std::nullopt});
  if (sessions.activePhone == phone) sessions.activePhone.reset();
  co_await writeTo(backend, std::move(sessions));
}

QCoro::Task<> removeFrom(std::shared_ptr<Backend> backend, QString phone) {
  AccountSessions sessions = co_await loadFrom(backend);
  sessions.accounts.removeIf([&phone](const SavedAccountSession &account) { return account.user.phonenum() == phone; });
  if (sessions.activePhone == phone) sessions.activePhone.reset();
  co_await writeTo(backend, std::move(sessions));
}

QCoro::Task<> clearActiveIn(std::shared_ptr<Backend> backend) {
  AccountSessions sessions = co_await loadFrom(backend);
  sessions.activePhone.reset();
  co_await writeTo(backend, std::move(sessions));
}

}  // namespace

Json SavedAccountSession::toJson() const {
  return Json{{"user", user.toJson()}, {"token", token ? json::str(*token) : Json()}};
}

std::optional<SavedAccountSession> AccountSessions::active() const {
  if (!activePhone) return std::nullopt;
  for (const SavedAccountSession &account : accounts) {
    if (account.user.phonenum() == *activePhone) return account;
  }
  return std::nullopt;
}

AccountSessionStore::AccountSessionStore(std::shared_ptr<platform::CredentialStore> store, QString entryKey,
                                         QString damagedEntryKey)
    : m_backend(std::make_shared<Backend>(Backend{std::move(store), std::move(entryKey), std::move(damagedEntryKey)})) {}

AccountSessionStore::~AccountSessionStore() = default;

// The jobs hold the backend, not the store: a queued operation still completes when the store is
// destroyed meanwhile.

QCoro::Task<AccountSessions> AccountSessionStore::load() {
  return m_queue.run([backend = m_backend]() { return loadFrom(backend); });
}

QCoro::Task<> AccountSessionStore::save(SavedAccountSession session, bool activate) {
  return m_queue.run([backend = m_backend, session = std::move(session), activate]() {
    return saveTo(backend, session, activate);
  });
}

QCoro::Task<> AccountSessionStore::expire(QString phone, std::optional<UserInfo> user) {
  return m_queue.run([backend = m_backend, phone = std::move(phone), user = std::move(user)]() {
    return expireIn(backend, phone, user);
  });
}

QCoro::Task<> AccountSessionStore::remove(QString phone) {
  return m_queue.run([backend = m_backend, phone = std::move(phone)]() { return removeFrom(backend, phone); });
}

QCoro::Task<> AccountSessionStore::clearActive() {
  return m_queue.run([backend = m_backend]() { return clearActiveIn(backend); });
}

}  // namespace veltro::account

#pragma once
// A small fixture for the account state tests: the fake service with the sign-in, user, identity
// and organization routes the tests script, a fresh in-memory credential store and preferences, a
// test activity registry on a fake clock, and the AuthProvider under test with a status recorder
// on its aggregate notice.

#include "credentials/credential_store.h"
#include "await_task.h"
#include "fake_service.h"
#include "foundation/async/clock.h"
#include "foundation/json/json.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "account/services/account_session_store.h"
#include "foundation/activity/activity_registry.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <qcoro/qcorotimer.h>

namespace veltro::test::auth {

// "/service_app_3/api/" + file.
[[nodiscard]] QString apiPath(const char *file);

// An identity context: "personal", or an organization membership ("org_member:<n>") of unit `unit`.
[[nodiscard]] Json contextJson(const QString &contextId, const QString &unit = QString(),
                               const QString &unitName = QString());
// A user record with an explicit identity context and the given switchable contexts.
[[nodiscard]] Json userJson(const QString &phone, const Json &context, const Json &contexts = Json::array());
// {"userInfo": user}
[[nodiscard]] Json userReply(const QString &phone, const Json &context, const Json &contexts = Json::array());
// {"sessionToken": token, "userInfo": user}
[[nodiscard]] Json loginReply(const QString &phone, const QString &token, const Json &context);
// An organization entry of the workspace list.
[[nodiscard]] Json organizationJson(const QString &unit, const QString &contextId, const QString &name);
// A committed switch reply that names `contextId` consistently.
[[nodiscard]] Json switchProjection(const Json &context, const Json &contexts);
// {"status": "ok", "data": data} for the organization endpoint.
[[nodiscard]] ServerReply organizationOk(const Json &data);

// A saved session as the store keeps it.
[[nodiscard]] account::SavedAccountSession savedSession(const QString &phone, const std::optional<QString> &token,
                                               const Json &context);

// The test's credential store, whose writes wait while `held` is set, so that the test can act
// between two steps of a writer.
class HeldWritesStore : public platform::CredentialStore {
 public:
  explicit HeldWritesStore(std::shared_ptr<platform::CredentialStore> inner) : m_inner(std::move(inner)) {}
  QCoro::Task<std::optional<QString>> read(QString key) override { co_return co_await m_inner->read(key); }
  QCoro::Task<void> write(QString key, QString value) override {
    if (held) ++waiting;
    while (held) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_await m_inner->write(key, value);
  }
  QCoro::Task<void> remove(QString key) override { co_await m_inner->remove(key); }
  [[nodiscard]] bool isPersistent() const override { return false; }

  bool held = false;
  int waiting = 0;

 private:
  std::shared_ptr<platform::CredentialStore> m_inner;
};

class Harness {
 public:
  Harness();
  ~Harness();

  // Starts the fake service, points the client at it, installs a fresh credential store, clears
  // the preferences and makes the provider.
  bool start(bool persistLogin = true);
  void makeProvider(bool persistLogin = true);

  [[nodiscard]] account::AccountSessions stored();
  void seed(const QList<account::SavedAccountSession> &accounts, const std::optional<QString> &activePhone);
  // Signs in `phone` with a password through the fake service (the login route is replaced).
  void signIn(const QString &phone, const QString &token, const Json &context);
  // Answers every identity switch with a committed projection of the asked context, looked up in
  // `contexts` (the personal context for an unknown id).
  void commitEverySwitch(const Json &contexts);

  FakeService svc;
  async::FakeClock clock;
  ActivityRegistry activity{clock};
  std::shared_ptr<platform::MemoryCredentialStore> credentials;
  std::shared_ptr<account::AccountSessionStore> store;
  std::unique_ptr<account::AuthProvider> auth;
  // Status texts at every notification, consecutive repeats folded.
  QStringList statuses;
  int notifications = 0;

 private:
  void record();
};

// The message of an account-call failure ("?" for any other kind).
inline QString failureText(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    return e.message();
  } catch (...) {
    return QStringLiteral("?");
  }
}

// The failure of a call that runs to its end; null when it succeeded.
template <class T>
std::exception_ptr failureOf(QCoro::Task<T> task) {
  try {
    awaitTask(std::move(task));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace veltro::test::auth

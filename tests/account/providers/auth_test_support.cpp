#include "auth_test_support.h"

#include "await_task.h"
#include "credentials/credential_store.h"
#include "foundation/config/build_config.h"
#include "account/models/agreement_consent_payload.h"

#include <QSettings>

namespace veltro::test::auth {

QString apiPath(const char *file) { return QStringLiteral("/service_app_3/api/") + QString::fromLatin1(file); }

Json contextJson(const QString &contextId, const QString &unit, const QString &unitName) {
  if (contextId.trimmed().toLower() == u"personal") {
    return Json{{"contextId", "personal"}, {"identityType", "personal"}, {"displayName", "个人"}, {"status", "active"}};
  }
  return Json{{"contextId", json::str(contextId)},
              {"identityType", "organization"},
              {"organizationId", json::str(unit)},
              {"organizationName", json::str(unitName)},
              {"unitId", json::str(unit)},
              {"unitName", json::str(unitName)},
              {"status", "active"}};
}

Json userJson(const QString &phone, const Json &context, const Json &contexts) {
  return Json{{"userId", 7},
              {"phonenum", json::str(phone)},
              {"name", "测试用户"},
              {"identityContext", context},
              {"availableContexts", contexts}};
}

Json userReply(const QString &phone, const Json &context, const Json &contexts) {
  return Json{{"userInfo", userJson(phone, context, contexts)}};
}

Json loginReply(const QString &phone, const QString &token, const Json &context) {
  return Json{{"sessionToken", json::str(token)}, {"userInfo", userJson(phone, context)}};
}

Json organizationJson(const QString &unit, const QString &contextId, const QString &name) {
  return Json{{"unitId", json::str(unit)}, {"contextId", json::str(contextId)}, {"name", json::str(name)}};
}

Json switchProjection(const Json &context, const Json &contexts) {
  const std::string id = context.at("contextId").get<std::string>();
  return Json{{"switched", true},
              {"requestedContextId", id},
              {"activeContextId", id},
              {"currentIdentityContext", context},
              {"availableContexts", contexts},
              {"permissionSummary", {{"roles", {"member"}}, {"permissionCodes", {"org.read"}}}}};
}

ServerReply organizationOk(const Json &data) { return FakeReply::json(200, Json{{"status", "ok"}, {"data", data}}); }

account::SavedAccountSession savedSession(const QString &phone, const std::optional<QString> &token, const Json &context) {
  return account::SavedAccountSession{account::UserInfo::fromJson(userJson(phone, context)), token};
}

Harness::Harness() = default;

Harness::~Harness() {
  if (auth) auth->dispose();
  auth.reset();
  BuildConfig::clearOverrides();
}

bool Harness::start(bool persistLogin) {
  if (!svc.start()) return false;
  BuildConfig::overrideOrigin(svc.origin());
  credentials = std::make_shared<platform::MemoryCredentialStore>();
  platform::CredentialStore::setInstance(credentials);
  QSettings().clear();
  store = std::make_shared<account::AccountSessionStore>();
  makeProvider(persistLogin);
  return true;
}

void Harness::makeProvider(bool persistLogin) {
  if (auth) auth->dispose();
  statuses.clear();
  notifications = 0;
  auth = std::make_unique<account::AuthProvider>(account::AuthProvider::Options{store, persistLogin, &activity, &clock});
  QObject::connect(auth.get(), &account::AuthProvider::changed, auth.get(), [this] { record(); });
}

void Harness::record() {
  ++notifications;
  const QString text = authStatusText(auth->status()).mid(11);
  if (statuses.isEmpty() || statuses.last() != text) statuses << text;
}

account::AccountSessions Harness::stored() { return awaitTask(store->load()); }

void Harness::seed(const QList<account::SavedAccountSession> &accounts, const std::optional<QString> &activePhone) {
  for (const account::SavedAccountSession &account : accounts) {
    if (account.token) {
      awaitTask(store->save(account, account.user.phonenum() == activePhone));
    } else {
      // An expired account: saved once with a token, then expired.
      awaitTask(store->save(account::SavedAccountSession{account.user, QStringLiteral("seed")}, false));
      awaitTask(store->expire(account.user.phonenum()));
    }
  }
}

void Harness::signIn(const QString &phone, const QString &token, const Json &context) {
  svc.on("POST", apiPath("login.php"), FakeReply::ok(loginReply(phone, token, context)));
  awaitTask(auth->login(phone, QStringLiteral("secret"), account::AgreementConsentPayload::current()));
}

void Harness::commitEverySwitch(const Json &contexts) {
  svc.on("POST", apiPath("switch_identity_context.php"), [contexts](const ServerRequest &request) {
    const std::string id = requestJson(request).value("contextId", "");
    Json context = contextJson(QStringLiteral("personal"));
    for (const Json &candidate : contexts) {
      if (candidate.value("contextId", "") == id) context = candidate;
    }
    return FakeReply::ok(switchProjection(context, contexts));
  });
}

}  // namespace veltro::test::auth

#include "account/providers/auth_provider.h"

#include "foundation/activity/activity_registry.h"
#include "foundation/async/clock.h"

namespace veltro::account {

namespace {

AuthProvider::Options resolved(AuthProvider::Options options) {
  if (!options.accountStore) options.accountStore = std::make_shared<AccountSessionStore>();
  if (options.activity == nullptr) options.activity = &ActivityRegistry::instance();
  if (options.clock == nullptr) options.clock = &async::Clock::system();
  return options;
}

}  // namespace

AuthProvider::AuthProvider(QObject *parent) : AuthProvider(Options{}, parent) {}

AuthProvider::AuthProvider(Options options, QObject *parent)
    : QObject(parent),
      m_options(resolved(std::move(options))),
      m_session(m_changes, m_options.accountStore, m_options.persistLogin, m_identity, m_accounts, m_organizations),
      m_identity(m_changes, m_session, m_organizations),
      m_accounts(m_changes, m_session, m_organizations, *m_options.activity, *m_options.clock),
      m_organizations(m_changes, m_session, m_identity, m_members, *m_options.clock),
      m_members(m_changes, m_session, m_identity, m_organizations) {
  m_changes.add(&m_session);
  m_changes.add(&m_identity);
  m_changes.add(&m_accounts);
  m_changes.add(&m_organizations);
  m_changes.add(&m_members);
  m_changes.setAggregateNotice([this] { Q_EMIT changed(); });
}

AuthProvider::~AuthProvider() = default;

void AuthProvider::dispose() {
  m_changes.dispose();
  m_session.dispose();
  m_identity.dispose();
  m_accounts.dispose();
  m_organizations.dispose();
  m_members.dispose();
  for (AccountFacet *part : std::initializer_list<AccountFacet *>{&m_session, &m_identity, &m_accounts,
                                                                 &m_organizations, &m_members}) {
    disconnect(part, &AccountFacet::changed, nullptr, nullptr);
  }
  disconnect(this, &AuthProvider::changed, nullptr, nullptr);
}

std::unique_ptr<AuthProvider> AuthProvider::createAdditionalAccountAuth() const {
  return std::make_unique<AuthProvider>(
      Options{m_options.accountStore, false, m_options.activity, m_options.clock});
}

QCoro::Task<> AuthProvider::tryAutoLogin() { return m_session.tryAutoLogin(); }

QCoro::Task<> AuthProvider::login(QString phone, QString password, AgreementConsentPayload agreementConsent) {
  return m_session.login(std::move(phone), std::move(password), std::move(agreementConsent));
}

QCoro::Task<> AuthProvider::loginWithCode(QString phone, QString code, AgreementConsentPayload agreementConsent) {
  return m_session.loginWithCode(std::move(phone), std::move(code), std::move(agreementConsent));
}

QCoro::Task<> AuthProvider::sendVerificationCode(QString phone, std::optional<AgreementConsentPayload> agreementConsent) {
  return m_session.sendVerificationCode(std::move(phone), std::move(agreementConsent));
}

QCoro::Task<> AuthProvider::findAccountAndUpdate(QString authorizationCode, QString newPhone, QString code,
                                                 QString newPassword) {
  return m_session.findAccountAndUpdate(std::move(authorizationCode), std::move(newPhone), std::move(code),
                                        std::move(newPassword));
}

QCoro::Task<bool> AuthProvider::fetchUserInfo(std::optional<QString> expectedContextId) {
  return m_session.fetchUserInfo(std::move(expectedContextId));
}

QCoro::Task<> AuthProvider::logout() { return m_session.logout(); }

QCoro::Task<> AuthProvider::loadSavedAccounts() { return m_accounts.loadSavedAccounts(); }

QCoro::Task<bool> AuthProvider::switchAccount(QString phone) { return m_accounts.switchAccount(std::move(phone)); }

QCoro::Task<bool> AuthProvider::activateAdditionalAccount(const AuthProvider *other) {
  return m_accounts.activateAdditionalAccount(other != nullptr ? &other->session() : nullptr);
}

QCoro::Task<bool> AuthProvider::logoutCurrentAccount() { return m_accounts.logoutCurrentAccount(); }

QCoro::Task<> AuthProvider::loadOrganizationWorkspaces(bool force) {
  return m_organizations.loadOrganizationWorkspaces(force);
}

QCoro::Task<> AuthProvider::selectOrganizationWorkspace(OrganizationWorkspace workspace) {
  return m_organizations.selectOrganizationWorkspace(std::move(workspace));
}

QCoro::Task<OrganizationWorkspace> AuthProvider::joinOrganizationWorkspace(QString inviteCode) {
  return m_organizations.joinOrganizationWorkspace(std::move(inviteCode));
}

QCoro::Task<OrganizationWorkspace> AuthProvider::createOrganizationWorkspace(QString name) {
  return m_organizations.createOrganizationWorkspace(std::move(name));
}

}  // namespace veltro::account

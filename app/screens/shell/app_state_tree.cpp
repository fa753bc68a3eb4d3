/*
 * Makes the theme and the upload queue on first access and remembers the tree constructed last. A
 * session change goes through feedUploads, which hands the queue the current API service, phone
 * and identity context. Until the queue exists such changes are ignored, since uploads() feeds it
 * the state of that moment.
 */
#include "screens/shell/app_state_tree.h"

#include "providers/account/auth_provider.h"
#include "providers/files/upload_provider.h"
#include "screens/shell/app_theme_provider.h"

namespace veltro::shell {

namespace {
QPointer<AppStateTree> s_current;
}

AppStateTree::AppStateTree(account::AuthProvider &auth, ActivityRegistry *activity, QObject *parent)
    : QObject(parent), m_auth(&auth), m_activity(activity) {
  s_current = this;
  connect(&auth.session(), &account::SessionState::changed, this, [this] {
    if (m_uploads) feedUploads();
  });
}

AppStateTree::~AppStateTree() {
  // A later tree may have taken the entry; clearing only its own keeps the newer one reachable.
  if (s_current == this) s_current = nullptr;
}

AppStateTree *AppStateTree::current() { return s_current; }

account::AuthProvider &AppStateTree::auth() const { return *m_auth; }

AppThemeProvider &AppStateTree::theme() {
  if (!m_theme) m_theme = std::make_unique<AppThemeProvider>();
  return *m_theme;
}

files::UploadProvider &AppStateTree::uploads() {
  if (!m_uploads) {
    m_uploads = std::make_unique<files::UploadProvider>(account::AuthProvider::createApiService(m_auth->sessionToken()), m_activity);
    feedUploads();
  }
  return *m_uploads;
}

void AppStateTree::feedUploads() {
  if (!m_auth || !m_uploads) return;
  const account::AuthProvider &auth = *m_auth;
  std::optional<QString> phone;
  if (auth.status() == account::AuthStatus::authenticated && auth.sessionToken()) {
    QString number = auth.userInfo() ? auth.userInfo()->phonenum() : QString();
    if (number.trimmed().isEmpty() && auth.currentPhone()) number = *auth.currentPhone();
    // An authenticated account with no known number gives an empty string; nullopt stands for no
    // authenticated session.
    phone = number;
  }
  m_uploads->updateAuthenticatedSession(auth.apiService(), phone, auth.currentIdentityContextId());
}

}  // namespace veltro::shell

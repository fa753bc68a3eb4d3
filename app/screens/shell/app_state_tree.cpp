#include "screens/shell/app_state_tree.h"

#include "providers/auth_provider.h"
#include "providers/upload_provider.h"
#include "screens/shell/app_theme_provider.h"

namespace veltro {

namespace {
QPointer<AppStateTree> s_current;
}

AppStateTree::AppStateTree(AuthProvider &auth, AppUpdateActivity *activity, QObject *parent)
    : QObject(parent), m_auth(&auth), m_activity(activity) {
  s_current = this;
  connect(&auth, &AuthProvider::changed, this, [this] {
    if (m_uploads) feedUploads();
  });
}

AppStateTree::~AppStateTree() {
  if (s_current == this) s_current = nullptr;
}

AppStateTree *AppStateTree::current() { return s_current; }

AuthProvider &AppStateTree::auth() const { return *m_auth; }

AppThemeProvider &AppStateTree::theme() {
  if (!m_theme) m_theme = std::make_unique<AppThemeProvider>();
  return *m_theme;
}

UploadProvider &AppStateTree::uploads() {
  if (!m_uploads) {
    m_uploads = std::make_unique<UploadProvider>(AuthProvider::createApiService(m_auth->sessionToken()), m_activity);
    feedUploads();
  }
  return *m_uploads;
}

void AppStateTree::feedUploads() {
  if (!m_auth || !m_uploads) return;
  const AuthProvider &auth = *m_auth;
  std::optional<QString> phone;
  if (auth.status() == AuthStatus::authenticated && auth.sessionToken()) {
    QString number = auth.userInfo() ? auth.userInfo()->phonenum() : QString();
    if (number.trimmed().isEmpty() && auth.currentPhone()) number = *auth.currentPhone();
    phone = number;
  }
  m_uploads->updateAuthenticatedSession(auth.apiService(), phone, auth.currentIdentityContextId());
}

}  // namespace veltro

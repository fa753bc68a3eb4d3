#pragma once
// The shared state objects above the root view, outermost first: the theme (made when first read),
// the account state (handed in; the tree neither makes nor disposes it) and the upload queue (made
// when first read, from a client for the current token, and handed the account state right after
// its creation and on every change of it).

#include <QObject>
#include <QPointer>

#include <memory>

namespace veltro::account {
class AuthProvider;
}
namespace veltro::files {
class UploadProvider;
}

namespace veltro {
class ActivityRegistry;
}

namespace veltro::shell {

class AppThemeProvider;

class AppStateTree : public QObject {
  Q_OBJECT

 public:
  explicit AppStateTree(account::AuthProvider &auth, ActivityRegistry *activity = nullptr, QObject *parent = nullptr);
  ~AppStateTree() override;

  // The tree of the running application (the last one made), or null.
  [[nodiscard]] static AppStateTree *current();

  [[nodiscard]] AppThemeProvider &theme();
  [[nodiscard]] account::AuthProvider &auth() const;
  [[nodiscard]] files::UploadProvider &uploads();
  [[nodiscard]] bool hasUploads() const { return m_uploads != nullptr; }

 private:
  void feedUploads();

  QPointer<account::AuthProvider> m_auth;
  ActivityRegistry *m_activity = nullptr;
  std::unique_ptr<AppThemeProvider> m_theme;
  std::unique_ptr<files::UploadProvider> m_uploads;
};

}  // namespace veltro::shell

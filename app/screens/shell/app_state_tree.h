#pragma once
// The shared state objects above the root view, outermost first: the theme (made when first read),
// the account state (handed in; the tree neither makes nor disposes it) and the upload queue (made
// when first read, from a client for the current token, and handed the account state right after
// its creation and on every change of it).

#include <QObject>
#include <QPointer>

#include <memory>

namespace veltro {

class AppThemeProvider;
class AppUpdateActivity;
class AuthProvider;
class UploadProvider;

class AppStateTree : public QObject {
  Q_OBJECT

 public:
  explicit AppStateTree(AuthProvider &auth, AppUpdateActivity *activity = nullptr, QObject *parent = nullptr);
  ~AppStateTree() override;

  // The tree of the running application (the last one made), or null.
  [[nodiscard]] static AppStateTree *current();

  [[nodiscard]] AppThemeProvider &theme();
  [[nodiscard]] AuthProvider &auth() const;
  [[nodiscard]] UploadProvider &uploads();
  [[nodiscard]] bool hasUploads() const { return m_uploads != nullptr; }

 private:
  void feedUploads();

  QPointer<AuthProvider> m_auth;
  AppUpdateActivity *m_activity = nullptr;
  std::unique_ptr<AppThemeProvider> m_theme;
  std::unique_ptr<UploadProvider> m_uploads;
};

}  // namespace veltro

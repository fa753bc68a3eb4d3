#pragma once
// The update host around the signed-in product page: shows the page filling the remaining height
// and, while AppUpdateStatus holds an update notice, a status line along the bottom with its text
// and a "查看更新" button. It owns the application's update checks (after the first frame, every
// 900 s while in the foreground, on return to the foreground, and the settings page's manual check
// through the update status) and the update coordinator with its dialogs.

#include "update/services/app_update_coordinator.h"
#include "update/services/app_update_host.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace veltro::shell {
class DesktopWindowChrome;
}

namespace veltro::update {

class AppUpdateStatus;

struct ProductUpdateHostOptions {
  AppUpdateCoordinator::Options coordinator;
  AppUpdateHostController::Options controller;
  // Opens an address in the system's browser; by default QDesktopServices::openUrl.
  std::function<bool(const QUrl &)> openUrl;
  // Whether the host follows the application's lifecycle (tests drive it themselves).
  bool followLifecycle = true;
  // The window chrome, whose open detail surfaces cover the update page; none: nothing covers it.
  shell::DesktopWindowChrome *chrome = nullptr;
};

class ProductUpdateHost : public QWidget, public AppUpdateCoordinatorView {
  Q_OBJECT

 public:
  using Options = ProductUpdateHostOptions;

  explicit ProductUpdateHost(QWidget *child, QWidget *parent = nullptr, Options options = {});
  ~ProductUpdateHost() override;

  [[nodiscard]] QWidget *child() const { return m_child; }
  [[nodiscard]] AppUpdateCoordinator *coordinator() const { return m_coordinator; }
  [[nodiscard]] AppUpdateHostController *controller() const { return m_controller; }
  // Opens the web host's "/enterprise/download/" in the browser; says "无法打开下载页" when the
  // system could not.
  void openDownloadPage();
  // "<web host>/enterprise/download/".
  [[nodiscard]] static QUrl downloadPageUrl();

  // AppUpdateCoordinatorView
  [[nodiscard]] bool isUpdatePageMounted() const override;
  [[nodiscard]] bool isUpdatePageTopmost() const override;
  void showUpdateProgressDialog(AppUpdateCoordinator *coordinator, std::function<void()> closed) override;
  [[nodiscard]] QCoro::Task<bool> showUpdateInstallDialog(AppUpdateCoordinator *coordinator) override;
  [[nodiscard]] QCoro::Task<bool> showUpdateFailureDialog(AppUpdateCoordinator *coordinator) override;
  void showUpdateDeferralMessage(const QString &text, std::function<void()> onAction) override;
  void clearUpdateFocus() override;

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void refreshStatusLine();
  void showDownloadHint();

  AppUpdateStatus &m_status;
  QPointer<shell::DesktopWindowChrome> m_chrome;
  std::function<bool(const QUrl &)> m_openUrl;
  bool m_followLifecycle = true;
  QPointer<QWidget> m_child;
  QWidget *m_statusLine = nullptr;
  QLabel *m_statusText = nullptr;
  QPushButton *m_statusButton = nullptr;
  AppUpdateCoordinator *m_coordinator = nullptr;
  AppUpdateHostController *m_controller = nullptr;
  bool m_attached = false;
  bool m_disposing = false;
};

}  // namespace veltro::update

#pragma once
// The settings page "应用偏好": the appearance (theme), the update check and the running update,
// the release history, and the about dialog with the installation agreements. It keeps no
// preferences of its own: the theme belongs to the theme state object, the update check and the
// update notice to AppUpdateStatus, the release history to its own page.

#include "update/services/app_update_notice.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace veltro::kit {
class ActionRow;
}
namespace veltro::shell {
class AppThemeProvider;
}

namespace veltro::async {
template <typename T>
class SharedTask;
}

namespace veltro::update {
class AppUpdateStatus;
class ReleaseHistoryService;

namespace update_ui {
enum class UpdateIcon;
}

struct SettingsScreenOptions {
  AppUpdateStatus *status = nullptr;                // by default AppUpdateStatus::instance()
  ReleaseHistoryService *releaseHistory = nullptr;  // by default ReleaseHistoryService::instance()
  AppPackageInfoSource packageInfo;             // by default readAppPackageInfo
  // The theme state object above `page`, or null; none by default (the composition root hands the
  // context's).
  std::function<shell::AppThemeProvider *(QWidget *page)> themeProvider;
  // The installation agreements text asset.
  QString agreementsPath = QStringLiteral(":/assets/install_agreements_20261009.txt");
};

class SettingsScreen : public QWidget {
  Q_OBJECT

 public:
  using Options = SettingsScreenOptions;

  static constexpr int kMaxContentWidth = 720;

  explicit SettingsScreen(QWidget *parent = nullptr, Options options = {});
  ~SettingsScreen() override;

  // The version line of the update group ("正在读取版本…", "当前版本 4.2.5+8250", "无法读取当前版本").
  [[nodiscard]] QString versionLine() const;

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  enum class PackageState { Loading, Ready, Failed };

  QCoro::Task<> readPackage();
  void refreshUpdateTiles();
  void openReleaseHistory();
  QCoro::Task<> showThemeDialog();
  QCoro::Task<> showAboutDialog();

  AppUpdateStatus &m_status;
  Options m_options;
  std::shared_ptr<async::SharedTask<AppPackageInfo>> m_package;
  PackageState m_packageState = PackageState::Loading;
  AppPackageInfo m_packageInfo;
  kit::ActionRow *m_checkTile = nullptr;
  kit::ActionRow *m_taskTile = nullptr;
  kit::ActionRow *m_historyTile = nullptr;
  bool m_started = false;
};

// The installation agreements dialog "安装协议" over `context`; nothing opens when the text asset
// cannot be read.
QCoro::Task<> showInstallationAgreements(QWidget *context, QString agreementsPath);

}  // namespace veltro::update

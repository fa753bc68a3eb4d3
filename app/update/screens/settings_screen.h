#pragma once
// The settings page "应用偏好": the appearance (theme), the update check and the running update,
// the release history, and the about dialog with the installation agreements. It keeps no
// preferences of its own: the theme belongs to the theme state object, the update check and the
// update notice to AppUpdateStatus, the release history to its own page.

#include "update/services/app_update_notice.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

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

// A card with rounded corners and a thin outline holding tiles one under another.
class SettingsGroupCard : public QFrame {
  Q_OBJECT

 public:
  explicit SettingsGroupCard(QWidget *parent = nullptr);
  void addTile(QWidget *tile);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QVBoxLayout *m_layout = nullptr;
};

// One row: the icon in a small rounded square, the title (semi-bold) over the subtitle, and a
// chevron (or, for a theme option, a check mark when selected). The whole row starts the action;
// without an action it does nothing.
class SettingsTile : public QAbstractButton {
  Q_OBJECT

 public:
  SettingsTile(update_ui::UpdateIcon icon, const QColor &iconColor, const QColor &iconBackground, const QString &title,
               const QString &subtitle, const QString &key, QWidget *parent = nullptr, bool checkMark = false);

  void setTitle(const QString &title);
  void setSubtitle(const QString &subtitle);
  [[nodiscard]] QString title() const;
  [[nodiscard]] QString subtitle() const;
  void setAction(std::function<void()> action);
  [[nodiscard]] bool hasAction() const { return static_cast<bool>(m_action); }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
  std::function<void()> m_action;
  bool m_hovered = false;
};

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
  QWidget *sectionHeader(const QString &text, const QString &key);

  AppUpdateStatus &m_status;
  Options m_options;
  std::shared_ptr<async::SharedTask<AppPackageInfo>> m_package;
  PackageState m_packageState = PackageState::Loading;
  AppPackageInfo m_packageInfo;
  SettingsTile *m_checkTile = nullptr;
  SettingsTile *m_taskTile = nullptr;
  SettingsTile *m_historyTile = nullptr;
  bool m_started = false;
};

// The installation agreements dialog "安装协议" over `context`; nothing opens when the text asset
// cannot be read.
QCoro::Task<> showInstallationAgreements(QWidget *context, QString agreementsPath);

}  // namespace veltro::update

/*
 * Builds the preferences page with its theme, update and about groups, and opens the dialogs and
 * the history page behind its rows. The first show starts a single read of the package
 * information; its outcome and the signals of the update status both end in refreshUpdateTiles(),
 * which sets texts, visibility and click actions of the update rows from the current state. The
 * dialogs are coroutines started detached from clicks. Those that wait for data before building
 * anything check afterwards that the page still exists.
 */
#include "update/screens/settings_screen.h"

#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "shell/screens/app_theme_provider.h"
#include "update/screens/release_history_screen.h"
#include "update/screens/update_icons.h"
#include "foundation/async/guard.h"
#include "foundation/async/shared_task.h"
#include "update/services/app_update_status.h"
#include "update/services/release_history.h"
#include "kit/action_row.h"
#include "kit/group_card.h"
#include "kit/app_style.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "shell/widgets/veltro_app_bar.h"
#include "kit/tokens.h"
#include "kit/veltro_logo.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#ifndef VELTRO_DEVELOPER_NAME
// Used only when the build does not define a name of its own. It is decoded as UTF-8 where the
// about dialog shows it.
#define VELTRO_DEVELOPER_NAME "澄溪环保科技有限公司"
#endif

namespace veltro::update {

namespace {

constexpr int kAboutCloseWidth = 120;


using update_ui::UpdateIcon;

constexpr QRgb kThemeIconColor = 0xFF0F766E;
constexpr QRgb kThemeIconBackground = 0xFFCCFBF1;
constexpr char kProductTitle[] = "澄溪环保AI 企业版";

QString checkTitle(AppUpdateCheckStatus status) {
  switch (status) {
    case AppUpdateCheckStatus::idle:
      return QStringLiteral("检查更新");
    case AppUpdateCheckStatus::checking:
      return QStringLiteral("正在检查…");
    case AppUpdateCheckStatus::latest:
      return QStringLiteral("已是最新版本");
    case AppUpdateCheckStatus::available:
      return QStringLiteral("有可用更新");
    case AppUpdateCheckStatus::failed:
      return QStringLiteral("检查失败，点击重试");
  }
  // Reached only by a value outside the cases above; the row then reads as if no check had run.
  return QStringLiteral("检查更新");
}

// The brand of the about dialog: the one application logo, as the welcome page and the sign-in
// dialog show it.
QWidget *brandTile(QWidget *parent) {
  auto *logo = new kit::VeltroLogo(kit::tokens::kLogoAbout, parent);
  logo->setObjectName(QStringLiteral("about-dialog-brand"));
  return logo;
}

}  // namespace

// --- rows ---------------------------------------------------------------------------------

namespace {

// A row of a group: the icon on its tinted square, the title over the subtitle.
kit::ActionRow *addTile(kit::GroupCard *group, UpdateIcon icon, const QColor &color, const QColor &background,
                        const QString &title, const QString &subtitle, const QString &key) {
  // No icon is given here because the tinted icon view set below takes the leading place.
  kit::ActionRow *row = group->addActionRow(std::nullopt, title, subtitle, key);
  row->setLeadingWidget(new update_ui::UpdateIconView(icon, color, background, 40, 22));
  return row;
}

// The update rows change their action as the update state changes; without one a row does nothing.
void setRowAction(kit::ActionRow *row, std::function<void()> action) {
  // Null receiver and slot drop every connection of clicked, not just the one made here. Without
  // this, each refresh would add another action and one click would run them all. Anything else
  // connected to a row's clicked signal is lost as well, so row actions should go through this
  // function.
  QObject::disconnect(row, &QAbstractButton::clicked, nullptr, nullptr);
  // Tests the function before it is moved into the connection. An empty one leaves the row without
  // a click handler and not interactive.
  row->setInteractive(static_cast<bool>(action));
  if (action) QObject::connect(row, &QAbstractButton::clicked, row, std::move(action));
}

}  // namespace

// --- the page --------------------------------------------------------------------------------

SettingsScreen::SettingsScreen(QWidget *parent, Options options)
    : QWidget(parent),
      m_status(options.status ? *options.status : AppUpdateStatus::instance()),
      m_options(std::move(options)) {
  // The two callbacks are filled in when absent, so later code calls them without testing. The
  // package reader itself runs only at the first show.
  if (!m_options.packageInfo) m_options.packageInfo = readAppPackageInfo;
  if (!m_options.themeProvider) {
    // With this default there is no provider, and a click on the theme row ends without a dialog.
    m_options.themeProvider = [](QWidget *) -> shell::AppThemeProvider * { return nullptr; };
  }
  setObjectName(QStringLiteral("settings-screen"));
  kit::setStyleRole(this, QStringLiteral("page"));
  // A plain QWidget subclass paints a style sheet background only with this attribute set.
  setAttribute(Qt::WA_StyledBackground);
  const auto &colors = kit::Theme::current().colors();

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setObjectName(QStringLiteral("settings-app-bar"));
  bar->setTitle(QStringLiteral("应用偏好"));
  layout->addWidget(bar);

  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("settings-list"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *scrolled = new QWidget(scroll);
  kit::setStyleRole(scrolled, QStringLiteral("page"));
  scrolled->setAttribute(Qt::WA_StyledBackground);
  auto *outer = new QHBoxLayout(scrolled);
  outer->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace24);
  auto *content = new QWidget(scrolled);
  content->setMaximumWidth(kMaxContentWidth);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  outer->addStretch(1);
  // The content gets 100 of 102 stretch parts: of 1020 pixels about 1000, with 10 on each side, as
  // long as that is below kMaxContentWidth. Once the maximum is reached, the two equal stretches
  // share what is left and keep the column centred.
  outer->addWidget(content, 100);
  outer->addStretch(1);
  scroll->setWidget(scrolled);
  layout->addWidget(scroll, 1);

  // 通用与偏好
  kit::addSectionHeader(column, QStringLiteral("通用与偏好"), QStringLiteral("settings-section-general"));
  auto *general = new kit::GroupCard(content);
  kit::ActionRow *themeTile =
      addTile(general, UpdateIcon::Palette, colors.primary, colors.primaryContainer, QStringLiteral("外观与主题"),
              QStringLiteral("默认主题 · 岚汐"), QStringLiteral("settings-item-appearance-theme"));
  setRowAction(themeTile, [this] { async::runDetached(showThemeDialog()); });
  column->addWidget(general);

  // 应用更新
  column->addSpacing(8);
  kit::addSectionHeader(column, QStringLiteral("应用更新"), QStringLiteral("settings-section-update"));
  auto *update = new kit::GroupCard(content);
  // Title and subtitle stay empty here; refreshUpdateTiles() supplies both before the constructor
  // ends.
  m_checkTile = addTile(update, UpdateIcon::SystemUpdate, colors.primary, colors.primaryContainer, QString(), QString(),
                        QStringLiteral("settings-item-check-updates"));
  // Visible only while there is an update notice, whose text becomes the subtitle.
  m_taskTile = addTile(update, UpdateIcon::SystemUpdate, colors.tertiary, colors.tertiaryContainer,
                       QStringLiteral("查看更新"), QString(), QStringLiteral("settings-item-update-task"));
  m_historyTile =
      addTile(update, UpdateIcon::History, colors.secondary, colors.secondaryContainer, QStringLiteral("更新日志"),
              QStringLiteral("查看各版本的新功能与改进"), QStringLiteral("settings-item-release-history"));
  column->addWidget(update);

  // 关于与支持
  column->addSpacing(8);
  kit::addSectionHeader(column, QStringLiteral("关于与支持"), QStringLiteral("settings-section-about"));
  auto *about = new kit::GroupCard(content);
  kit::ActionRow *aboutTile =
      addTile(about, UpdateIcon::Info, colors.primary, colors.primaryContainer,
              QStringLiteral("关于 ") + QString::fromUtf8(kProductTitle), QStringLiteral("查看版本、开发者与安装协议"),
              QStringLiteral("settings-item-about-veltro"));
  setRowAction(aboutTile, [this] { async::runDetached(showAboutDialog()); });
  column->addWidget(about);
  column->addStretch(1);

  // Both signals lead to the same full refresh, so it does not matter which of them comes first or
  // whether they come together.
  connect(&m_status, &AppUpdateStatus::checkStatusChanged, this, &SettingsScreen::refreshUpdateTiles);
  connect(&m_status, &AppUpdateStatus::updateNoticeChanged, this, &SettingsScreen::refreshUpdateTiles);
  // Has to come after the three update rows are created, since it uses them without a null check.
  refreshUpdateTiles();
}

SettingsScreen::~SettingsScreen() = default;

// Follows the state of the package read, for example "当前版本 4.2.6+8251" once version 4.2.6 with
// build number 8251 is known. The version fields are used only in the Ready state.
QString SettingsScreen::versionLine() const {
  switch (m_packageState) {
    case PackageState::Loading:
      return QStringLiteral("正在读取版本…");
    case PackageState::Ready:
      return QStringLiteral("当前版本 ") + m_packageInfo.version + u'+' + m_packageInfo.buildNumber;
    case PackageState::Failed:
      return QStringLiteral("无法读取当前版本");
  }
  return {};
}

void SettingsScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (m_started) return;
  m_started = true;
  // One request for the page's life, shared by the version line, the history tile and the about dialog.
  m_package = std::make_shared<async::SharedTask<AppPackageInfo>>(m_options.packageInfo());
  // Starts after m_package is set, because readPackage() copies that pointer before it waits.
  async::runDetached(readPackage());
}

QCoro::Task<> SettingsScreen::readPackage() {
  const async::Guard guard(this);
  // This copy keeps the shared task alive through the wait even if the page, and its own pointer
  // with it, is destroyed.
  const auto package = m_package;
  // The outcome is gathered in locals, since no member may be touched after the wait until the
  // guard has been checked.
  PackageState state = PackageState::Failed;
  AppPackageInfo info;
  try {
    info = co_await package->result();
    state = PackageState::Ready;
  } catch (...) {
    state = PackageState::Failed;
  }
  if (!guard) co_return;
  // State and information are stored together before the refresh, which reads both. On failure the
  // information is the empty default.
  m_packageState = state;
  m_packageInfo = info;
  refreshUpdateTiles();
}

// Sets the update rows anew from the current state on each call and keeps no record of the
// previous one, so it may run at any time and any number of times.
void SettingsScreen::refreshUpdateTiles() {
  const AppUpdateCheckStatus status = m_status.checkStatus();
  m_checkTile->setTitle(checkTitle(status));
  m_checkTile->setSubtitle(versionLine());
  if (status == AppUpdateCheckStatus::checking) {
    // While a check runs the row has no action, so a second click cannot start another one. In the
    // other states, failure included, a click starts a check.
    setRowAction(m_checkTile, {});
  } else {
    setRowAction(m_checkTile, [this] { async::runDetached(m_status.checkForUpdates()); });
  }

  const auto &notice = m_status.updateNotice();
  m_taskTile->setVisible(notice.has_value());
  m_taskTile->setSubtitle(notice ? notice->text : QString());
  if (notice) {
    setRowAction(m_taskTile, [this] {
      // The notice is read again at the click, as it may have changed or gone since the action was
      // set. Holding a copy keeps the callback alive while it runs, even if opening the update
      // clears the notice.
      const auto current = m_status.updateNotice();
      if (current && current->onOpen) current->onOpen();
    });
  } else {
    setRowAction(m_taskTile, {});
  }

  // The history page needs the installed version to mark its release, so the row stays inactive
  // while the version loads and after a failed read.
  if (m_packageState == PackageState::Ready) {
    setRowAction(m_historyTile, [this] { openReleaseHistory(); });
  } else {
    setRowAction(m_historyTile, {});
  }
}

void SettingsScreen::openReleaseHistory() {
  kit::Navigator *navigator = kit::Navigator::of(this);
  // The state is tested here too, so the method does not depend on the row being inactive. A page
  // that is not inside a navigator does nothing.
  if (!navigator || m_packageState != PackageState::Ready) return;
  // The page gets no parent here; it is handed to the navigator that shows it.
  navigator->push(new ReleaseHistoryScreen(m_packageInfo.version, m_packageInfo.buildNumber, nullptr,
                                           m_options.releaseHistory),
                  kit::RouteSettings{QStringLiteral("release-history"), {}, {}, {}});
}

QCoro::Task<> SettingsScreen::showThemeDialog() {
  // Held weakly because the dialog can stay open for long, and the choice below must cope with a
  // provider that has gone in the meantime.
  QPointer<shell::AppThemeProvider> provider = m_options.themeProvider(this);
  if (!provider) co_return;
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("settings-theme-dialog"));
  auto *content = new QWidget(dialog);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);
  const auto &colors = kit::Theme::current().colors();
  auto *heading = new QHBoxLayout();
  heading->setSpacing(kit::tokens::kSpace10);
  heading->addWidget(new update_ui::UpdateIconView(UpdateIcon::Palette, colors.primary, QColor(), 28, 24, content));
  auto *headingText = new QLabel(QStringLiteral("外观与主题"), content);
  headingText->setObjectName(QStringLiteral("settings-theme-dialog-title"));
  kit::setTextStyle(headingText, kit::TextRole::TitleLarge);
  heading->addWidget(headingText, 1);
  column->addLayout(heading);
  // The option's handler holds the dialog weakly too and tests it before closing it.
  QPointer<kit::Dialog> dialogGuard(dialog);
  kit::ActionRow *option = kit::addActionRow(column,
                                             {.icon = std::nullopt,
                                              .title = QStringLiteral("岚汐"),
                                              .subtitle = QStringLiteral("默认主题，清爽生态绿"),
                                              .key = QStringLiteral("theme-option-veltro")},
                                             [provider, dialogGuard] {
                                               // The theme change runs detached and the dialog
                                               // closes without waiting for it. No preset is
                                               // passed, as this dialog offers a single theme.
                                               if (provider) async::runDetached(provider->setThemePreset());
                                               if (dialogGuard) dialogGuard->accept();
                                             });
  option->setLeadingWidget(new update_ui::UpdateIconView(UpdateIcon::LightMode, QColor::fromRgba(kThemeIconColor),
                                                         QColor::fromRgba(kThemeIconBackground), 40, 22));
  // The check mark is fixed; no stored setting is read to decide it.
  option->setTrailingIcon(kit::Icon::Check);
  dialog->setContent(content);
  dialog->addAction(QStringLiteral("确定"), QStringLiteral("settings-theme-dialog-ok"), QDialog::Accepted);
  co_await kit::DialogHost::exec(dialog);
}

QCoro::Task<> SettingsScreen::showAboutDialog() {
  const async::Guard guard(this);
  // The task exists only after the first show; before that there is nothing to wait for.
  if (!m_package) co_return;
  const auto package = m_package;
  AppPackageInfo info;
  try {
    // A click while the version is still loading waits here, and the dialog opens when the result
    // is in. After a finished read the stored result is used.
    info = co_await package->result();
  } catch (...) {
    co_return;  // without the version the dialog does not open
  }
  // The user may have left the page during the wait; a hidden page must not open a dialog over
  // whatever is shown now.
  if (!guard || !isVisible()) co_return;

  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("about-veltro-dialog"));
  auto *content = new QWidget(dialog);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace10);
  column->addWidget(brandTile(content), 0, Qt::AlignHCenter);
  auto *title = new QLabel(QString::fromUtf8(kProductTitle), content);
  title->setObjectName(QStringLiteral("about-dialog-title"));
  kit::setTextStyle(title, kit::TextRole::TitleLarge);
  column->addWidget(title, 0, Qt::AlignHCenter);
  auto *badge = new QLabel(QStringLiteral("版本 ") + info.version + u'+' + info.buildNumber, content);
  badge->setObjectName(QStringLiteral("about-dialog-version"));
  badge->setProperty(kit::kTextColorProperty, QStringLiteral("primary"));
  kit::setTextStyle(badge, kit::TextRole::LabelMedium);
  column->addWidget(badge, 0, Qt::AlignHCenter);
  auto *developer = new QLabel(QString::fromUtf8(VELTRO_DEVELOPER_NAME), content);
  developer->setObjectName(QStringLiteral("about-dialog-developer"));
  developer->setAlignment(Qt::AlignCenter);
  developer->setProperty(kit::kTextColorProperty, QStringLiteral("onSurfaceVariant"));
  column->addWidget(developer, 0, Qt::AlignHCenter);
  auto *agreements = new QPushButton(QStringLiteral("用户协议、隐私协议与AI应用协议"), content);
  agreements->setObjectName(QStringLiteral("about-dialog-agreements"));
  agreements->setAccessibleName(agreements->text());
  // Copied so that the click handler needs only the dialog and the path, not the page.
  const QString agreementsPath = m_options.agreementsPath;
  // The dialog is the context of the connection and the parent of the agreements dialog, so the
  // text opens above the about dialog, which stays open.
  connect(agreements, &QPushButton::clicked, dialog, [dialog, agreementsPath] {
    async::runDetached(showInstallationAgreements(dialog, agreementsPath));
  });
  column->addWidget(agreements, 0, Qt::AlignHCenter);
  dialog->setContent(content);
  QPushButton *close =
      dialog->addAction(QStringLiteral("确定"), QStringLiteral("about-dialog-close-button"), QDialog::Accepted);
  close->setMinimumWidth(kAboutCloseWidth);
  // The content is centred, so is its one action.
  dialog->setActionsAlignment(Qt::AlignHCenter);
  co_await kit::DialogHost::exec(dialog);
}

// Reads the whole agreements file as UTF-8 and shows it in a read-only dialog over the given
// widget. If the file cannot be opened, it ends without showing anything.
QCoro::Task<> showInstallationAgreements(QWidget *context, QString agreementsPath) {
  const async::Guard guard(context);
  QFile file(agreementsPath);
  if (!file.open(QIODevice::ReadOnly)) co_return;
  const QString text = QString::fromUtf8(file.readAll());
  file.close();
  if (!guard) co_return;

  auto *dialog = new kit::Dialog(context);
  dialog->setObjectName(QStringLiteral("install-agreements-dialog"));
  dialog->setTitle(QStringLiteral("安装协议"));
  auto *body = new QPlainTextEdit(dialog);
  body->setObjectName(QStringLiteral("install-agreements-text"));
  body->setReadOnly(true);
  // Selection by mouse and keyboard stays possible, so a part of the text can be copied by hand.
  body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  body->setPlainText(text);
  body->setFixedWidth(kit::tokens::kSettingsBodyWidth);
  body->setMinimumHeight(kit::tokens::kSettingsBodyMinHeight);
  dialog->setContent(body);
  // Unlike the closing action below, this button is added without a dialog result: it is there to
  // copy, not to answer the dialog.
  QPushButton *copy = dialog->addButton(QStringLiteral("复制全文"), QStringLiteral("install-agreements-copy"));
  // The handler owns its copy of the text, so it puts the full document on the clipboard whatever
  // is selected, and does not depend on this function's locals.
  QObject::connect(copy, &QPushButton::clicked, dialog, [text] { QApplication::clipboard()->setText(text); });
  dialog->addAction(QStringLiteral("关闭"), QStringLiteral("install-agreements-close"), QDialog::Rejected);
  co_await kit::DialogHost::exec(dialog);
}

}  // namespace veltro::update

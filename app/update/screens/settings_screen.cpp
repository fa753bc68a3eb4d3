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

// --- group card and tiles --------------------------------------------------------------------

SettingsGroupCard::SettingsGroupCard(QWidget *parent) : QFrame(parent) {
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 4, 0, 4);
  m_layout->setSpacing(0);
}

void SettingsGroupCard::addTile(QWidget *tile) { m_layout->addWidget(tile); }

void SettingsGroupCard::paintEvent(QPaintEvent *) {
  const auto &colors = kit::Theme::current().colors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colors.outlineVariant, 1));
  painter.setBrush(colors.surfaceContainerLowest);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

SettingsTile::SettingsTile(UpdateIcon icon, const QColor &iconColor, const QColor &iconBackground, const QString &title,
                           const QString &subtitle, const QString &key, QWidget *parent, bool checkMark)
    : QAbstractButton(parent) {
  setObjectName(key);
  setAccessibleName(title);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  const auto &colors = kit::Theme::current().colors();
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 12, 12);
  row->setSpacing(14);
  row->addWidget(new update_ui::UpdateIconView(icon, iconColor, iconBackground, 40, 22, this));
  auto *texts = new QVBoxLayout();
  texts->setSpacing(2);
  m_title = new QLabel(title, this);
  m_title->setObjectName(key + QStringLiteral("-title"));
  kit::setTextStyle(m_title, kit::TextRole::TitleSmall);
  QFont titleFont = m_title->font();
  titleFont.setWeight(QFont::DemiBold);
  m_title->setFont(titleFont);
  texts->addWidget(m_title);
  m_subtitle = new QLabel(subtitle, this);
  m_subtitle->setObjectName(key + QStringLiteral("-subtitle"));
  m_subtitle->setWordWrap(true);
  m_subtitle->setProperty(kit::kTextColorProperty, QStringLiteral("onSurfaceVariant"));
  kit::setTextStyle(m_subtitle, kit::TextRole::BodySmall);
  texts->addWidget(m_subtitle);
  row->addLayout(texts, 1);
  if (checkMark) {
    row->addWidget(new update_ui::UpdateIconView(UpdateIcon::Check, colors.primary, QColor(), 24, 20, this));
  } else {
    row->addWidget(new update_ui::UpdateIconView(UpdateIcon::ChevronRight, colors.onSurfaceVariant, QColor(), 24, 18,
                                                 this));
  }
  for (QLabel *label : {m_title, m_subtitle}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (m_action) m_action();
  });
}

void SettingsTile::setTitle(const QString &title) {
  m_title->setText(title);
  setAccessibleName(title);
}

void SettingsTile::setSubtitle(const QString &subtitle) { m_subtitle->setText(subtitle); }

QString SettingsTile::title() const { return m_title->text(); }

QString SettingsTile::subtitle() const { return m_subtitle->text(); }

void SettingsTile::setAction(std::function<void()> action) {
  m_action = std::move(action);
  setCursor(m_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize SettingsTile::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(320, 64); }

void SettingsTile::paintEvent(QPaintEvent *) {
  if (!(m_hovered || isDown()) || !m_action) return;
  const auto &colors = kit::Theme::current().colors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kit::withAlpha(colors.onSurface, isDown() ? 0x1F : 0x14));
  painter.drawRoundedRect(rect().adjusted(4, 0, -4, 0), 12, 12);
}

void SettingsTile::enterEvent(QEnterEvent *event) {
  m_hovered = true;
  update();
  QAbstractButton::enterEvent(event);
}

void SettingsTile::leaveEvent(QEvent *event) {
  m_hovered = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// --- the page --------------------------------------------------------------------------------

SettingsScreen::SettingsScreen(QWidget *parent, Options options)
    : QWidget(parent),
      m_status(options.status ? *options.status : AppUpdateStatus::instance()),
      m_options(std::move(options)) {
  if (!m_options.packageInfo) m_options.packageInfo = readAppPackageInfo;
  if (!m_options.themeProvider) {
    m_options.themeProvider = [](QWidget *) -> shell::AppThemeProvider * { return nullptr; };
  }
  setObjectName(QStringLiteral("settings-screen"));
  kit::setStyleRole(this, QStringLiteral("page"));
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
  outer->setContentsMargins(16, 8, 16, 24);
  auto *content = new QWidget(scrolled);
  content->setMaximumWidth(kMaxContentWidth);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  outer->addStretch(1);
  outer->addWidget(content, 100);
  outer->addStretch(1);
  scroll->setWidget(scrolled);
  layout->addWidget(scroll, 1);

  // 通用与偏好
  column->addWidget(sectionHeader(QStringLiteral("通用与偏好"), QStringLiteral("settings-section-general")));
  auto *general = new SettingsGroupCard(content);
  auto *themeTile = new SettingsTile(UpdateIcon::Palette, colors.primary, colors.primaryContainer,
                                     QStringLiteral("外观与主题"), QStringLiteral("默认主题 · 岚汐"),
                                     QStringLiteral("settings-item-appearance-theme"), general);
  themeTile->setAction([this] { async::runDetached(showThemeDialog()); });
  general->addTile(themeTile);
  column->addWidget(general);

  // 应用更新
  column->addSpacing(8);
  column->addWidget(sectionHeader(QStringLiteral("应用更新"), QStringLiteral("settings-section-update")));
  auto *update = new SettingsGroupCard(content);
  m_checkTile = new SettingsTile(UpdateIcon::SystemUpdate, colors.primary, colors.primaryContainer, QString(),
                                 QString(), QStringLiteral("settings-item-check-updates"), update);
  update->addTile(m_checkTile);
  m_taskTile = new SettingsTile(UpdateIcon::SystemUpdate, colors.tertiary, colors.tertiaryContainer,
                                QStringLiteral("查看更新"), QString(), QStringLiteral("settings-item-update-task"), update);
  update->addTile(m_taskTile);
  m_historyTile = new SettingsTile(UpdateIcon::History, colors.secondary, colors.secondaryContainer,
                                   QStringLiteral("更新日志"), QStringLiteral("查看各版本的新功能与改进"),
                                   QStringLiteral("settings-item-release-history"), update);
  update->addTile(m_historyTile);
  column->addWidget(update);

  // 关于与支持
  column->addSpacing(8);
  column->addWidget(sectionHeader(QStringLiteral("关于与支持"), QStringLiteral("settings-section-about")));
  auto *about = new SettingsGroupCard(content);
  auto *aboutTile = new SettingsTile(UpdateIcon::Info, colors.primary, colors.primaryContainer,
                                     QStringLiteral("关于 ") + QString::fromUtf8(kProductTitle),
                                     QStringLiteral("查看版本、开发者与安装协议"),
                                     QStringLiteral("settings-item-about-veltro"), about);
  aboutTile->setAction([this] { async::runDetached(showAboutDialog()); });
  about->addTile(aboutTile);
  column->addWidget(about);
  column->addStretch(1);

  connect(&m_status, &AppUpdateStatus::checkStatusChanged, this, &SettingsScreen::refreshUpdateTiles);
  connect(&m_status, &AppUpdateStatus::updateNoticeChanged, this, &SettingsScreen::refreshUpdateTiles);
  refreshUpdateTiles();
}

SettingsScreen::~SettingsScreen() = default;

QWidget *SettingsScreen::sectionHeader(const QString &text, const QString &key) {
  auto *label = new QLabel(text, this);
  label->setObjectName(key);
  label->setProperty(kit::kTextColorProperty, QStringLiteral("primary"));
  kit::setTextStyle(label, kit::TextRole::LabelLarge);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  label->setContentsMargins(4, 8, 4, 0);
  return label;
}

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
  async::runDetached(readPackage());
}

QCoro::Task<> SettingsScreen::readPackage() {
  const async::Guard guard(this);
  const auto package = m_package;
  PackageState state = PackageState::Failed;
  AppPackageInfo info;
  try {
    info = co_await package->result();
    state = PackageState::Ready;
  } catch (...) {
    state = PackageState::Failed;
  }
  if (!guard) co_return;
  m_packageState = state;
  m_packageInfo = info;
  refreshUpdateTiles();
}

void SettingsScreen::refreshUpdateTiles() {
  const AppUpdateCheckStatus status = m_status.checkStatus();
  m_checkTile->setTitle(checkTitle(status));
  m_checkTile->setSubtitle(versionLine());
  if (status == AppUpdateCheckStatus::checking) {
    m_checkTile->setAction({});
  } else {
    m_checkTile->setAction([this] { async::runDetached(m_status.checkForUpdates()); });
  }

  const auto &notice = m_status.updateNotice();
  m_taskTile->setVisible(notice.has_value());
  m_taskTile->setSubtitle(notice ? notice->text : QString());
  if (notice) {
    m_taskTile->setAction([this] {
      const auto current = m_status.updateNotice();
      if (current && current->onOpen) current->onOpen();
    });
  } else {
    m_taskTile->setAction({});
  }

  if (m_packageState == PackageState::Ready) {
    m_historyTile->setAction([this] { openReleaseHistory(); });
  } else {
    m_historyTile->setAction({});
  }
}

void SettingsScreen::openReleaseHistory() {
  kit::Navigator *navigator = kit::Navigator::of(this);
  if (!navigator || m_packageState != PackageState::Ready) return;
  navigator->push(new ReleaseHistoryScreen(m_packageInfo.version, m_packageInfo.buildNumber, nullptr,
                                           m_options.releaseHistory),
                  kit::RouteSettings{QStringLiteral("release-history"), {}, {}, {}});
}

QCoro::Task<> SettingsScreen::showThemeDialog() {
  QPointer<shell::AppThemeProvider> provider = m_options.themeProvider(this);
  if (!provider) co_return;
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("settings-theme-dialog"));
  auto *content = new QWidget(dialog);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  const auto &colors = kit::Theme::current().colors();
  auto *heading = new QHBoxLayout();
  heading->setSpacing(10);
  heading->addWidget(new update_ui::UpdateIconView(UpdateIcon::Palette, colors.primary, QColor(), 28, 24, content));
  auto *headingText = new QLabel(QStringLiteral("外观与主题"), content);
  headingText->setObjectName(QStringLiteral("settings-theme-dialog-title"));
  kit::setTextStyle(headingText, kit::TextRole::TitleLarge);
  heading->addWidget(headingText, 1);
  column->addLayout(heading);
  auto *option = new SettingsTile(UpdateIcon::LightMode, QColor::fromRgba(kThemeIconColor),
                                  QColor::fromRgba(kThemeIconBackground), QStringLiteral("岚汐"),
                                  QStringLiteral("默认主题，清爽生态绿"), QStringLiteral("theme-option-veltro"), content,
                                  /*checkMark=*/true);
  QPointer<kit::Dialog> dialogGuard(dialog);
  option->setAction([provider, dialogGuard] {
    if (provider) async::runDetached(provider->setThemePreset());
    if (dialogGuard) dialogGuard->accept();
  });
  column->addWidget(option);
  dialog->setContent(content);
  dialog->addAction(QStringLiteral("确定"), QStringLiteral("settings-theme-dialog-ok"), QDialog::Accepted);
  co_await kit::DialogHost::exec(dialog);
}

QCoro::Task<> SettingsScreen::showAboutDialog() {
  const async::Guard guard(this);
  if (!m_package) co_return;
  const auto package = m_package;
  AppPackageInfo info;
  try {
    info = co_await package->result();
  } catch (...) {
    co_return;  // without the version the dialog does not open
  }
  if (!guard || !isVisible()) co_return;

  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("about-veltro-dialog"));
  auto *content = new QWidget(dialog);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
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
  const QString agreementsPath = m_options.agreementsPath;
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
  body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  body->setPlainText(text);
  body->setFixedWidth(640);
  body->setMinimumHeight(360);
  dialog->setContent(body);
  QPushButton *copy = dialog->addButton(QStringLiteral("复制全文"), QStringLiteral("install-agreements-copy"));
  QObject::connect(copy, &QPushButton::clicked, dialog, [text] { QApplication::clipboard()->setText(text); });
  dialog->addAction(QStringLiteral("关闭"), QStringLiteral("install-agreements-close"), QDialog::Rejected);
  co_await kit::DialogHost::exec(dialog);
}

}  // namespace veltro::update

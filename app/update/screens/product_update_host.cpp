/*
 * Puts the product page above a status line and wires that line, the update coordinator and the
 * check controller to one AppUpdateStatus. The coordinator calls back into this widget, as its
 * view, for dialogs, messages and the question whether the page is on top; the controller reaches
 * it through hooks. Construction only builds and connects: the controller is attached on the first
 * show, and automatic checks start after the following frame. The destructor marks the host as
 * disposing before it shuts the controller down.
 */
#include "update/screens/product_update_host.h"

#include "foundation/config/build_config.h"
#include "update/screens/app_update_dialogs.h"
#include "update/services/app_update_status.h"
#include "kit/after_next_frame.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/snack_bar.h"
#include "kit/tokens.h"
#include "shell/widgets/desktop_window_chrome.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltro::update {

// The status is held by reference, so the object passed in must outlive the host. A null status
// falls back to the shared instance, and a null child leaves only the status line.
ProductUpdateHost::ProductUpdateHost(QWidget *child, QWidget *parent, Options options)
    : QWidget(parent),
      m_status(options.controller.status ? *options.controller.status : AppUpdateStatus::instance()),
      m_chrome(options.chrome),
      m_openUrl(std::move(options.openUrl)),
      m_followLifecycle(options.followLifecycle),
      m_child(child) {
  setObjectName(QStringLiteral("product-update-host"));
  if (!m_openUrl) m_openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Stretch 1 against the status line's 0 gives the page all the spare height.
  if (child) layout->addWidget(child, 1);

  m_statusLine = new QFrame(this);
  m_statusLine->setObjectName(QStringLiteral("update-status-line"));
  kit::setStyleRole(m_statusLine, QStringLiteral("surface"));
  auto *row = new QHBoxLayout(m_statusLine);
  row->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
  m_statusText = new QLabel(m_statusLine);
  m_statusText->setObjectName(QStringLiteral("update-status-text"));
  m_statusText->setWordWrap(true);
  m_statusText->setTextFormat(Qt::PlainText);
  row->addWidget(m_statusText, 1);
  m_statusButton = new QPushButton(QStringLiteral("查看更新"), m_statusLine);
  m_statusButton->setObjectName(QStringLiteral("update-status-open"));
  m_statusButton->setAccessibleName(QStringLiteral("查看更新"));
  row->addWidget(m_statusButton);
  layout->addWidget(m_statusLine);
  connect(m_statusButton, &QPushButton::clicked, this, [this] {
    // A copy: the action may replace the notice while it runs.
    const auto notice = m_status.updateNotice();
    if (notice && notice->onOpen) notice->onOpen();
  });
  connect(&m_status, &AppUpdateStatus::updateNoticeChanged, this, &ProductUpdateHost::refreshStatusLine);
  // The signal reports only later changes; a notice that already exists is picked up by this call.
  refreshStatusLine();

  // Only gaps are filled: a status or clock the caller set for the coordinator stays.
  if (!options.coordinator.status) options.coordinator.status = &m_status;
  // Must come before options.controller is moved into the controller below, or the clock might
  // already be gone.
  if (!options.coordinator.clock) options.coordinator.clock = options.controller.clock;
  m_coordinator = new AppUpdateCoordinator(this, std::move(options.coordinator), this);

  AppUpdateHostController::Hooks hooks;
  // Turns false as soon as the destructor begins, as isUpdatePageMounted does.
  hooks.isShown = [this] { return !m_disposing; };
  hooks.openDownloadPage = [self = QPointer<ProductUpdateHost>(this)] {
    if (self) self->openDownloadPage();
  };
  hooks.showDownloadHint = [this] { showDownloadHint(); };
  m_controller = new AppUpdateHostController(m_coordinator, std::move(hooks), std::move(options.controller), this);
}

ProductUpdateHost::~ProductUpdateHost() {
  // Set first, so that anything dispose() triggers already finds the host not shown and not
  // mounted. The controller and coordinator are children, deleted later by the base class
  // destructor when this class's members no longer exist; the shutdown therefore has to happen
  // here.
  m_disposing = true;
  m_controller->dispose();
}

QUrl ProductUpdateHost::downloadPageUrl() { return QUrl(BuildConfig::webHost() + QStringLiteral("/enterprise/download/")); }

void ProductUpdateHost::openDownloadPage() {
  bool opened = false;
  // The opener can be supplied from outside; if it throws, that counts as "not opened" and leads
  // to the same message as a false result.
  try {
    opened = m_openUrl(downloadPageUrl());
  } catch (...) {
    opened = false;
  }
  if (!opened) kit::showSnackBar(this, QStringLiteral("无法打开下载页"), {.kind = kit::SnackBarKind::Error});
}

void ProductUpdateHost::showDownloadHint() {
  kit::SnackBarOptions options;
  options.actionLabel = QStringLiteral("下载页");
  options.onAction = [self = QPointer<ProductUpdateHost>(this)] {
    if (self) self->openDownloadPage();
  };
  kit::showSnackBar(this, QStringLiteral("新版本可从本应用下载页获取"), options);
}

void ProductUpdateHost::refreshStatusLine() {
  const auto &notice = m_status.updateNotice();
  // A hidden line takes no room in the layout, so without a notice the page has the full height.
  m_statusLine->setVisible(notice.has_value());
  m_statusText->setText(notice ? notice->text : QString());
}

void ProductUpdateHost::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // A widget is shown again each time it has been hidden; attaching, the lifecycle connection and
  // the first check must happen once.
  if (m_attached) return;
  m_attached = true;
  m_controller->attach();
  if (m_followLifecycle) {
    auto &lifecycle = kit::AppLifecycle::instance();
    connect(&lifecycle, &kit::AppLifecycle::stateChanged, this, [this](kit::AppLifecycle::State state) {
      // Inactive counts as foreground too; every other state is reported as background.
      m_controller->setForeground(state == kit::AppLifecycle::State::Resumed ||
                                  state == kit::AppLifecycle::State::Inactive);
    });
  }
  kit::afterNextFrame(this, [self = QPointer<ProductUpdateHost>(this)] {
    // The frame callback may come after the host is destroyed or while it is shutting down, hence
    // both tests.
    if (self && !self->m_disposing) self->m_controller->startAutomaticChecks();
  });
}

bool ProductUpdateHost::isUpdatePageMounted() const { return !m_disposing; }

bool ProductUpdateHost::isUpdatePageTopmost() const {
  // An open detail surface covers the page even when its route is the current one, so it is asked
  // first. A host outside any route counts as topmost.
  if (m_chrome && m_chrome->detailCount() > 0) return false;
  const kit::Route *route = kit::Route::of(this);
  return !route || route->isCurrent();
}

void ProductUpdateHost::showUpdateProgressDialog(AppUpdateCoordinator *coordinator, std::function<void()> closed) {
  update_ui::showAppUpdateProgressDialog(this, coordinator, std::move(closed));
}

QCoro::Task<bool> ProductUpdateHost::showUpdateInstallDialog(AppUpdateCoordinator *coordinator) {
  return update_ui::showAppUpdateInstallDialog(this, coordinator);
}

QCoro::Task<bool> ProductUpdateHost::showUpdateFailureDialog(AppUpdateCoordinator *coordinator) {
  return update_ui::showAppUpdateFailureDialog(this, coordinator);
}

void ProductUpdateHost::showUpdateDeferralMessage(const QString &text, std::function<void()> onAction) {
  kit::SnackBarOptions options;
  options.actionLabel = QStringLiteral("查看更新");
  options.onAction = std::move(onAction);
  kit::showSnackBar(this, text, options);
}

void ProductUpdateHost::clearUpdateFocus() {
  // Acts on whichever widget of the application has the focus, inside this host or not.
  if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();
}

}  // namespace veltro::update

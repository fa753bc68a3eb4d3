/*
 * Ties the devices screen and the firmware page to one token and identity context and decides
 * which of them may be seen. A stack holds an identity notice, the devices screen and, while one
 * is open, a firmware page; render() picks among them from current() and runs again on account
 * changes, new inputs and the opening or closing of firmware. The screen borrows the device
 * service, so the service has to outlive that use.
 */
#include "devices/screens/smart_devices_workspace.h"

#include "app_context.h"
#include "account/providers/auth_provider.h"
#include "devices/screens/smart_device_detail.h"
#include "devices/screens/smart_devices_screen.h"
#include "devices/screens/smart_firmware_page.h"
#include "devices/services/smart_device_service.h"
#include "devices/services/smart_firmware_service.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "shell/screens/session_return.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace veltro::devices {

SmartDevicesWorkspace::SmartDevicesWorkspace(AppContext &context, QString token, QString contextId, QWidget *parent)
    : QWidget(parent), m_context(context), m_token(std::move(token)), m_contextId(std::move(contextId)) {
  setObjectName(QStringLiteral("smart-devices-workspace"));
  kit::setStyleRole(this, QStringLiteral("page"));
  // The parameters were moved into the members above, so from here on only m_contextId and m_token
  // hold the values.
  m_service = std::make_unique<SmartDeviceService>(m_contextId, m_token, context.clock());
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setObjectName(QStringLiteral("smart-devices-workspace-bar"));
  bar->setTitle(QStringLiteral("设备运行"));
  root->addWidget(bar);
  m_pages = new QStackedWidget(this);
  root->addWidget(m_pages);
  m_notice = new QWidget(m_pages);
  auto *rows = new QVBoxLayout(m_notice);
  auto *text = new QLabel(QStringLiteral("请使用当前工作身份重新打开智能设备"), m_notice);
  text->setObjectName(QStringLiteral("smart-devices-workspace-identity"));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  kit::setTextStyle(text, kit::TextRole::BodyLarge);
  rows->addWidget(text);
  m_pages->addWidget(m_notice);

  AppContext *app = &context;
  const QVariantMap arguments{{QStringLiteral("token"), m_token}, {QStringLiteral("contextId"), m_contextId}};
  const auto page = [app, arguments](const char *name) -> SmartDevicesScreen::PageFactory {
    if (!app) return {};
    return [app, arguments, route = QString::fromLatin1(name)](QWidget *parent) { return app->createPage(route, parent, arguments); };
  };
  m_screen = new SmartDevicesScreen(m_service.get(), [this] { return current(); }, page(kAiDevicesPage),
                                    page(kFacilityDashboardPage), m_pages);
  connect(m_screen, &SmartDevicesScreen::firmwareRequested, this, &SmartDevicesWorkspace::openFirmware);
  m_pages->addWidget(m_screen);
  connect(&context.auth().session(), &account::SessionState::changed, this, &SmartDevicesWorkspace::render);
  render();
  // The device open when the service ended the sign-in opens again with the same sign-in.
  if (shell::SessionReturn *back = context.sessionReturn()) {
    // The first callback describes the place, with an empty map when no detail is open. The second
    // may run before the list has loaded, since openDevice keeps the request until then.
    back->keepPlace(
        this, QStringLiteral("smart-devices"),
        [this]() -> QVariantMap {
          if (!m_screen || !m_screen->detail()) return {};
          return {{QStringLiteral("device"), m_screen->detail()->device().deviceId}};
        },
        [this](const QVariantMap &place) {
          if (m_screen) m_screen->openDevice(place.value(QStringLiteral("device")).toString());
        });
  }
}

// Left to ~QWidget, the stack would be deleted after the unique_ptr member had already destroyed
// the service the pages point to.
SmartDevicesWorkspace::~SmartDevicesWorkspace() {
  // The pages only use the service; it is disposed after they are gone.
  delete m_pages;
  m_pages = nullptr;
  m_service->dispose();
}

bool SmartDevicesWorkspace::current() const {
  // Only the account's context id is trimmed: " 42 " there matches a held "42".
  const account::AuthProvider &auth = m_context.auth();
  return auth.hasUsableSession() && auth.currentIdentityContextId().value_or(QString()).trimmed() == m_contextId &&
         auth.sessionToken() == std::optional<QString>(m_token);
}

void SmartDevicesWorkspace::setInputs(QString token, QString contextId) {
  if (token == m_token && contextId == m_contextId) return;
  m_token = std::move(token);
  m_contextId = std::move(contextId);
  // The old service stays alive until the screen has switched to the new one, so the screen never
  // points to a disposed service. render() comes last because current() now compares with the new
  // pair.
  std::unique_ptr<SmartDeviceService> old = std::move(m_service);
  m_service = std::make_unique<SmartDeviceService>(m_contextId, m_token, m_context.clock());
  m_screen->setService(m_service.get());
  old->dispose();
  render();
}

void SmartDevicesWorkspace::render() {
  if (!m_pages) return;
  const bool isCurrent = current();
  // Identity is tested first: losing it hides an open firmware page but does not delete it.
  if (!isCurrent) {
    m_pages->setCurrentWidget(m_notice);
  } else if (m_firmware) {
    m_pages->setCurrentWidget(m_firmware);
  } else {
    m_pages->setCurrentWidget(m_screen);
  }
  m_screen->refreshCurrent();
}

void SmartDevicesWorkspace::openFirmware(const SmartDevice &device) {
  if (!current() || m_firmware) return;
  const QString token = m_token;
  const QString contextId = m_contextId;
  // The copies bind the page to the pair it was opened under. After setInputs the workspace can be
  // current again while this stays false for the old page.
  auto isCurrent = [this, token, contextId] { return current() && m_token == token && m_contextId == contextId; };
  m_firmware = new SmartFirmwarePage(device.deviceId, device.name, std::make_unique<SmartFirmwareService>(token, contextId),
                                     isCurrent, m_context.clock(), m_pages);
  connect(m_firmware, &SmartFirmwarePage::closeRequested, this, [this] {
    if (!m_firmware) return;
    m_pages->removeWidget(m_firmware);
    // closeRequested is emitted from inside the page's own close(), so deletion has to wait for
    // the event loop.
    m_firmware->deleteLater();
    m_firmware = nullptr;
    render();
  });
  m_pages->addWidget(m_firmware);
  render();
}

QCoro::Task<> openSmartDevicesWorkspace(AppContext *context, QPointer<QWidget> from, QVariant arguments) {
  const QVariantMap map = arguments.toMap();
  // The navigator around the calling widget is preferred, then the program's own; with neither,
  // nothing is created or opened.
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context->navigator();
  if (!navigator) co_return;
  auto *workspace = new SmartDevicesWorkspace(*context, map.value(QStringLiteral("token")).toString(),
                                              map.value(QStringLiteral("contextId")).toString());
  navigator->push(workspace, kit::RouteSettings{QString::fromLatin1(kSmartDevicesRoute), {}, {}, {}});
  co_return;
}

}  // namespace veltro::devices

/*
 * Puts the device pages into the context's two registries: bare, for a host widget, and as openers
 * that push a page. An opener runs push, which finds a navigator, calls a plain make function with
 * the context and pushes the widget under the route name. The AI device page and the facility
 * dashboard get their app bar from framed, while the device map is pushed just as its own factory
 * returns it and has no bare registration.
 */
#include "devices/screens/devices_screens.h"

#include "app_context.h"
#include "devices/screens/ai_device_management_page.h"
#include "devices/screens/ai_device_map_content.h"
#include "devices/screens/ai_facility_dashboard_section.h"
#include "devices/screens/devices_routes.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace veltro::devices {

namespace {

// The page under an app bar with its title.
QWidget *framed(const QString &objectName, const QString &title, QWidget *page) {
  auto *frame = new QWidget();
  frame->setObjectName(objectName);
  frame->setProperty(kit::kRoleProperty, QStringLiteral("page"));
  frame->setAttribute(Qt::WA_StyledBackground);
  auto *column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(frame);
  bar->setTitle(title);
  column->addWidget(bar);
  // The frame takes the page over, which ties the page's lifetime to it. Stretch 1 then gives the
  // page the height the bar leaves.
  page->setParent(frame);
  column->addWidget(page, 1);
  return frame;
}

// Route and widget pointer are taken by value because a coroutine can outlive its caller's
// arguments. The navigator of the opening widget wins, the context's own is the fallback, and with
// neither nothing is built or pushed.
QCoro::Task<> push(AppContext *context, QPointer<QWidget> from, QString route, QWidget *(*make)(AppContext &)) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context->navigator();
  if (!navigator) co_return;
  navigator->push(make(*context), kit::RouteSettings{route, {}, {}, {}});
}

QWidget *makeAiDevices(AppContext &context) {
  return framed(QStringLiteral("ai-devices-screen"), QStringLiteral("岚枢A"), makeAiDeviceManagementPage(context));
}

QWidget *makeFacilityDashboard(AppContext &context) {
  auto *scroll = new QScrollArea();
  scroll->setObjectName(QStringLiteral("facility-dashboard-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *body = new QWidget(scroll);
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                             kit::tokens::kSpace16);
  column->addWidget(makeAiFacilityDashboardSection(context, body));
  // The stretch takes the spare height, so a short dashboard stays at the top.
  column->addStretch(1);
  scroll->setWidget(body);
  return framed(QStringLiteral("facility-dashboard-screen"), QStringLiteral("治理设施"), scroll);
}

QWidget *makeDeviceMap(AppContext &context) { return makeAiDeviceMapPage(context); }

}  // namespace

void installDevicesScreens(AppContext &context) {
  // The lambdas run after this function has returned, so the context must still be alive whenever
  // an opener or page factory is called.
  AppContext *app = &context;
  // The smart devices workspace shows the same pages under its "岚枢A" and "治理设施" chips, and
  // scrolls them with its segments and chips.
  context.registerPage(QString::fromLatin1(routes::kAiDevices), [app](QWidget *parent, QVariant) -> QWidget * {
    return makeAiDeviceManagementPage(*app, parent, false);
  });
  context.registerPage(QString::fromLatin1(routes::kFacilityDashboard), [app](QWidget *parent, QVariant) -> QWidget * {
    return makeAiFacilityDashboardSection(*app, parent);
  });
  context.registerScreen(QString::fromLatin1(routes::kAiDevices), [app](QPointer<QWidget> from, QVariant) {
    return push(app, std::move(from), QString::fromLatin1(routes::kAiDevices), &makeAiDevices);
  });
  context.registerScreen(QString::fromLatin1(routes::kFacilityDashboard), [app](QPointer<QWidget> from, QVariant) {
    return push(app, std::move(from), QString::fromLatin1(routes::kFacilityDashboard), &makeFacilityDashboard);
  });
  context.registerScreen(QString::fromLatin1(routes::kDeviceMap), [app](QPointer<QWidget> from, QVariant) {
    return push(app, std::move(from), QString::fromLatin1(routes::kDeviceMap), &makeDeviceMap);
  });
}

}  // namespace veltro::devices

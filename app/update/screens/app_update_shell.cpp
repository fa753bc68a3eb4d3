/*
 * Connects the update host and the settings page to the application context by filling their
 * option structs from it.
 */
#include "update/screens/app_update_shell.h"

#include "app_context.h"
#include "update/screens/product_update_host.h"
#include "update/screens/settings_screen.h"
#include "kit/navigator.h"

namespace veltro::update {

QWidget *installAppUpdateHost(AppContext &context, QWidget *productPage, QWidget *parent) {
  ProductUpdateHost::Options options;
  // The controller and the coordinator get the same status object, so both work on one notice.
  options.controller.status = context.updateStatus();
  options.coordinator.activity = &context.activity();
  options.coordinator.status = context.updateStatus();
  options.chrome = context.chrome();
  return new ProductUpdateHost(productPage, parent, std::move(options));
}

bool showSettingsScreen(AppContext &context, QWidget *from) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  // Reached for a null `from` as well as for one outside any navigator.
  if (!navigator) navigator = context.navigator();
  if (!navigator) return false;
  SettingsScreen::Options options;
  options.status = context.updateStatus();
  // The page keeps this pointer in its theme provider, so the context must outlive the page.
  AppContext *app = &context;
  options.themeProvider = [app](QWidget *) { return &app->theme(); };
  navigator->push(new SettingsScreen(nullptr, std::move(options)),
                  kit::RouteSettings{QStringLiteral("settings"), {}, {}, {}});
  return true;
}

}  // namespace veltro::update

/*
 * Wraps a product page in the update host, and opens the settings on the nearest navigator or,
 * failing that, the root one; with neither it returns false before a screen is made.
 */
#include "screens/update/app_update_shell.h"

#include "screens/update/product_update_host.h"
#include "screens/update/settings_screen.h"
#include "widgets/kit/navigator.h"

namespace veltro::update {

QWidget *installAppUpdateHost(QWidget *productPage, QWidget *parent) {
  return new ProductUpdateHost(productPage, parent);
}

bool showSettingsScreen(QWidget *from) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = kit::Navigator::root();
  if (!navigator) return false;
  navigator->push(new SettingsScreen(), kit::RouteSettings{QStringLiteral("settings"), {}, {}, {}});
  return true;
}

}  // namespace veltro::update

/*
 * Choosing the preset stores nothing: it emits changed() and finishes without suspending.
 */
#include "shell/screens/app_theme_provider.h"

namespace veltro::shell {

AppThemeProvider::AppThemeProvider(QObject *parent) : QObject(parent) {}

QCoro::Task<> AppThemeProvider::setThemePreset() {
  Q_EMIT changed();
  co_return;
}

}  // namespace veltro::shell

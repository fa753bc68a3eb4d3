#include "app_entry.h"

#include "channels/method_channel.h"
#include "credentials/credential_store.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "providers/account/auth_provider.h"
#include "screens/shell/app_product.h"
#include "screens/shell/app_state_tree.h"
#include "screens/shell/account_views_bridge.h"
#include "screens/shell/my_app.h"
#include "screens/update/app_update_shell.h"
#include "widgets/account/account_scope.h"
#include "widgets/kit/app_lifecycle.h"
#include "widgets/kit/app_style.h"
#include "widgets/kit/snack_bar.h"
#include "widgets/shell/shell_log.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <cstdio>
#include <stdexcept>

namespace veltro {

namespace {

// The toolkit's own texts (standard dialogs, context menus) in Chinese when Qt has them.
void installStandardTranslations(QApplication &app) {
  auto *translator = new QTranslator(&app);
  if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

// The saved sessions need the system's credential store; without one the sign-in lasts for this
// run only (never written in the clear), and the user is told why it will not be remembered.
QCoro::Task<> restoreSession(account::AuthProvider *auth, QPointer<QWidget> window) {
  using namespace std::chrono_literals;
  if (!co_await platform::installBestCredentialStore()) {
    qCWarning(lcShell) << "system credential store unavailable; sessions last for this run only";
    if (window) {
      kit::showSnackBar(window, QStringLiteral("系统凭据存储不可用，本次登录仅在程序运行期间有效，退出后需要重新登录"),
                        {.duration = 8s, .showCloseIcon = true});
    }
  }
  if (!window) co_return;  // closed while the store was probed
  co_await auth->tryAutoLogin();
}

}  // namespace

int runApplication(int &argc, char **argv, const HostSetup &hostSetup) {
  // 1. The edition: nothing else happens when the build names another one.
  try {
    shell::AppProduct::requireEdition();
  } catch (const std::logic_error &error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  // 2. The UI binding.
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("VELTRO"));
  QCoreApplication::setApplicationName(QStringLiteral("veltro-enterprise"));
  QCoreApplication::setApplicationVersion(BuildConfig::appVersion());
  BuildConfig::applyDevelopmentEnvironment();
  // 3. Preference keys carry the prefix "veltro.enterprise." (store/preferences.h applies it to
  // every key, so nothing can read a preference without it).
  // 4. Date and number formats: Chinese, as the texts are; Qt carries the locale data itself.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  installStandardTranslations(app);
#ifdef Q_OS_WIN
  // Windows' "show animations" setting: the kit's motion stands still when it is off.
  if (!QApplication::isEffectEnabled(Qt::UI_General)) kit::setAnimationsEnabled(false);
#endif

  // The update area's views that the shell places.
  shell::setShellPlacements({[](QWidget *child) { return update::installAppUpdateHost(child); },
                             [](QWidget *from) { return update::showSettingsScreen(from); }});

  // 5. The one account state, with its defaults.
  account::AuthProvider auth;
  account::setApplicationAuthProvider(&auth);
  int exitCode = 0;
  {
    // 6. The shared state tree and the root view under it.
    shell::AppStateTree tree(auth);
    shell::MyApp window(tree);
    window.setGeometry(10, 10, 1280, 720);
    kit::AppLifecycle::instance().setMainWindow(&window);
    if (hostSetup) hostSetup(&window);
    window.show();
    // 7. The credential store, then the automatic sign-in, not awaited: the first frames show the
    // welcome page restoring.
    async::runDetached(lcShell, restoreSession(&auth, &window));
    exitCode = QApplication::exec();
    kit::AppLifecycle::instance().setMainWindow(nullptr);
  }
  account::setApplicationAuthProvider(nullptr);
  auth.dispose();
  return exitCode;
}

}  // namespace veltro

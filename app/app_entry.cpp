#include "app_entry.h"

#include "app_composition.h"
#include "app_context.h"
#include "channels/method_channel.h"
#include "credentials/credential_store.h"
#include "foundation/activity/activity_registry.h"
#include "update/services/app_update_status.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "kit/navigator.h"
#include "account/providers/auth_provider.h"
#include "files/providers/upload_provider.h"
#include "projects/screens/field_media_audio.h"
#include "shell/screens/app_product.h"
#include "shell/screens/my_app.h"
#include "files/services/download_transfer_service.h"
#include "members/services/enterprise_workspace_setup_client.h"
#include "members/services/member_presence_service.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/snack_bar.h"
#include "shell/widgets/desktop_window_chrome.h"
#include "shell/widgets/shell_log.h"
#include "webview/web_engine.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <cstdio>
#include <stdexcept>

// The program as it ships links the UI library statically, and a static archive's resource object
// is left out unless something refers to it: without this the welcome page's logo is blank.
static void initAssets() {
  Q_INIT_RESOURCE(kit_assets);
  Q_INIT_RESOURCE(update_assets);
}

namespace veltro {

bool installStandardTranslations(QApplication &app) {
  // Beside the program first (the Windows installer lays Qt's catalogues out there), then Qt's own.
  const QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
  for (const QString &folder : folders) {
    auto *translator = new QTranslator(&app);
    // "qt" names the catalogues of every Qt module (qtbase, qtmultimedia, ...).
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"), folder) ||
        translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
      QApplication::installTranslator(translator);
      return true;
    }
    delete translator;
  }
  qCWarning(lcShell) << "Qt's zh_CN translations not found; Qt's own dialogs stay in English";
  return false;
}

namespace {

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
  // 2. The UI binding. The web engine is a module loaded on the first web view (web_engine.h).
  projects::prepareSystemMediaBackend();
  QApplication app(argc, argv);
  initAssets();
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

  // 5. The one account state, with its defaults, asking the application's activity registry before
  // an account change.
  ActivityRegistry &activity = ActivityRegistry::instance();
  account::AuthProvider::Options authOptions;
  authOptions.activity = &activity;
  account::AuthProvider auth(std::move(authOptions));
  int exitCode = 0;
  {
    // 6. The context the screens work with: the session-scoped services, the window chrome client
    // over the host's channel, the screens the areas open by name, and the binding of the
    // services to the account state.
    const AppContext::ApiClientFactory apiClients = [](const std::optional<QString> &token) {
      return account::AuthProvider::createApiService(token);
    };
    members::MemberPresenceService presence;
    files::DownloadTransferService transfers;
    files::UploadProvider uploads(apiClients(auth.sessionToken()), &activity);
    shell::DesktopWindowChrome chrome(activity, platform::BinaryMessenger::instancePtr(),
                                      platform::applicationCallbackMessenger());
    AppContext::Dependencies dependencies;
    dependencies.auth = &auth;
    dependencies.activity = &activity;
    dependencies.clock = &async::Clock::system();
    dependencies.chrome = &chrome;
    dependencies.transfers = &transfers;
    dependencies.presence = &presence;
    dependencies.uploads = &uploads;
    dependencies.updateStatus = &update::AppUpdateStatus::instance();
    dependencies.apiClients = apiClients;
    dependencies.enterpriseSetup = members::EnterpriseWorkspaceSetupClient::factory();
    AppContext context(std::move(dependencies));
    installScreens(context);
    SessionBinding binding(context);

    // 7. The root view.
    shell::MyApp window(context);
    window.setGeometry(10, 10, 1280, 720);
    kit::AppLifecycle::instance().setMainWindow(&window);
    if (hostSetup) hostSetup(&window);
    window.show();
    // Development builds may open a route at start (VELTRO_DEV_OPEN_ROUTE, e.g. "/ai_expert" as a
    // visitor from the website would); release builds never read it.
    if (BuildConfig::isDevelopmentBuild()) {
      const QString route = qEnvironmentVariable("VELTRO_DEV_OPEN_ROUTE").trimmed();
      if (route.startsWith(u'/') && context.navigator()) context.navigator()->pushNamed(route);
    }
    // 8. The credential store, then the automatic sign-in, not awaited: the first frames show the
    // welcome page restoring.
    async::runDetached(lcShell, restoreSession(&auth, &window));
    exitCode = QApplication::exec();
    kit::AppLifecycle::instance().setMainWindow(nullptr);
  }
  auth.dispose();
  return exitCode;
}

}  // namespace veltro

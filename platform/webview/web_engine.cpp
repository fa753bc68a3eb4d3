#include "web_engine.h"

#include "web_call_page.h"
#include "web_formula_page.h"
#include "webview_log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QPointer>
#include <QTimer>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

// Qt Gui's global share context, which the engine's compositor shares its textures with. Qt makes it
// only when Qt::AA_ShareOpenGLContexts is set before the application object; the engine, linked
// into a program, sets that attribute from a start-up routine. Loaded late, the context is made here.
// A Qt without OpenGL (the mingw build) has no engine either.
#if QT_CONFIG(opengl)
void qt_gl_set_global_share_context(QOpenGLContext *context);
QOpenGLContext *qt_gl_global_share_context();
#endif

Q_LOGGING_CATEGORY(lcWebView, "WebView")

namespace veltro::platform {

namespace {

std::shared_ptr<WebSurfaceFactory> &installedFactory() {
  static std::shared_ptr<WebSurfaceFactory> factory;
  return factory;
}

QString processBinaryName() {
#ifdef Q_OS_WIN
  return QStringLiteral("QtWebEngineProcess.exe");
#else
  return QStringLiteral("QtWebEngineProcess");
#endif
}

bool isExecutableFile(const QString &path) {
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}

// The module's file beside the program (the tests and benchmarks share the build's bin folder).
QString modulePath() {
  const QString folder = QCoreApplication::applicationDirPath();
#if defined(Q_OS_WIN)
  for (const QString name : {QStringLiteral("veltro_webengine.dll"), QStringLiteral("libveltro_webengine.dll")}) {
    if (QFileInfo::exists(folder + u'/' + name)) return folder + u'/' + name;
  }
  return {};
#elif defined(Q_OS_MACOS)
  const QString path = folder + QStringLiteral("/libveltro_webengine.dylib");
  return QFileInfo::exists(path) ? path : QString();
#else
  const QString path = folder + QStringLiteral("/libveltro_webengine.so");
  return QFileInfo::exists(path) ? path : QString();
#endif
}

bool processBinaryPresent() {
  const QString configured = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
  if (!configured.isEmpty()) return isExecutableFile(configured);
  const QStringList folders = {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath),
                               QCoreApplication::applicationDirPath()};
  for (const QString &folder : folders) {
    if (!folder.isEmpty() && isExecutableFile(folder + u'/' + processBinaryName())) return true;
  }
  return false;
}

struct ModuleState {
  bool tried = false;
  WebEngineModule *module = nullptr;
};

ModuleState &moduleState() {
  static ModuleState state;
  return state;
}

}  // namespace

bool webEngineAvailable() {
  if (qEnvironmentVariable("VELTRO_WEBVIEW").compare(QStringLiteral("off"), Qt::CaseInsensitive) == 0) return false;
#if defined(Q_OS_UNIX)
  // Under root the engine refuses its sandbox and ends the whole process; the pages show their
  // plain fallback instead, unless the sandbox was switched off on purpose.
  if (::geteuid() == 0 && qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX") != u"1" &&
      !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox"))) {
    return false;
  }
#endif
  const ModuleState &state = moduleState();
  if (state.tried) return state.module != nullptr;
  return !modulePath().isEmpty() && processBinaryPresent();
}

bool webEngineLoaded() { return moduleState().module != nullptr; }

WebEngineModule *loadWebEngine() {
  ModuleState &state = moduleState();
  if (state.tried) return state.module;
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
    qCWarning(lcWebView) << "web engine asked for before the application object";
    return nullptr;
  }
  // Not available is no attempt: the fallback stands while it lasts (VELTRO_WEBVIEW may change).
  if (!webEngineAvailable()) return nullptr;
  state.tried = true;
  QElapsedTimer elapsed;
  elapsed.start();
  // Before the module's libraries load: the engine's start-up routine finds the context and makes
  // none of its own (it cannot, after the application object), and its compositor shares with it.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#if QT_CONFIG(opengl)
  if (!qt_gl_global_share_context()) {
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    // A failed context still stands: the engine then draws without the GPU, as with --disable-gpu.
    if (!context->create()) qCInfo(lcWebView) << "no OpenGL context here; the web engine draws in software";
    qt_gl_set_global_share_context(context);
  }
#endif
  const qint64 contextMs = elapsed.elapsed();
  QLibrary library(modulePath());
  // The engine cannot be unloaded once started.
  library.setLoadHints(QLibrary::PreventUnloadHint);
  const auto entry = reinterpret_cast<WebEngineModuleEntry>(library.resolve(kWebEngineModuleEntry));
  if (!entry) {
    qCWarning(lcWebView).noquote() << "web engine module did not load:" << library.errorString();
    return nullptr;
  }
  state.module = entry();
  qCInfo(lcWebView) << "web engine module loaded in" << elapsed.elapsed() << "ms, of which the OpenGL context"
                    << contextMs << "ms";
  return state.module;
}

void loadWebEngineSoon(QObject *context, std::function<void(bool loaded)> done) {
  if (moduleState().tried || !webEngineAvailable()) {
    done(loadWebEngine() != nullptr);
    return;
  }
  // A frame's time: the caller's "准备中" is painted before the load holds the thread.
  QTimer::singleShot(32, context, [done = std::move(done)] { done(loadWebEngine() != nullptr); });
}

bool EngineWebSurfaceFactory::runtimeAvailable() const { return webEngineAvailable(); }

bool EngineWebSurfaceFactory::isReady() const { return moduleState().tried || !webEngineAvailable(); }

void EngineWebSurfaceFactory::prepare(QObject *context, std::function<void()> done) {
  loadWebEngineSoon(context, [done = std::move(done)](bool) { done(); });
}

WebSurface *EngineWebSurfaceFactory::create(const WebSurfaceSettings &settings, QWidget *parent) {
  WebEngineModule *module = loadWebEngine();
  return module ? module->createSurface(settings, parent) : nullptr;
}

WebSurfaceFactory &webSurfaceFactory() {
  static EngineWebSurfaceFactory engine;
  if (const std::shared_ptr<WebSurfaceFactory> &installed = installedFactory()) return *installed;
  return engine;
}

void setWebSurfaceFactory(std::shared_ptr<WebSurfaceFactory> factory) { installedFactory() = std::move(factory); }

// ---- the module's pages ----

WebFormulaPage::WebFormulaPage(QObject *parent) : QObject(parent) {
  if (!filesPresent()) {
    qCWarning(lcWebView) << "formula page: the KaTeX files were not built in";
    return;
  }
  if (WebEngineModule *module = loadWebEngine()) m_engine = module->createFormulaPage(this);
  if (m_engine) connect(m_engine, &WebFormulaPageEngine::stateChanged, this, &WebFormulaPage::stateChanged);
}

WebFormulaPage::~WebFormulaPage() = default;

WebFormulaPage::State WebFormulaPage::state() const { return m_engine ? m_engine->state() : State::Failed; }

void WebFormulaPage::layout(const QString &jobsJson, std::function<void(const QString &)> done) {
  if (!m_engine) {
    done(QString());
    return;
  }
  m_engine->layout(jobsJson, std::move(done));
}

bool WebFormulaPage::filesPresent() {
#ifdef VELTRO_KATEX_BUILT
  return true;
#else
  return false;
#endif
}

WebCallPage::WebCallPage(QObject *parent) : QObject(parent) {
  if (WebEngineModule *module = loadWebEngine()) m_engine = module->createCallPage(this);
  if (!m_engine) return;
  connect(m_engine, &WebCallPageEngine::stateChanged, this, &WebCallPage::stateChanged);
  connect(m_engine, &WebCallPageEngine::eventArrived, this, &WebCallPage::eventArrived);
}

WebCallPage::~WebCallPage() = default;

WebCallPage::State WebCallPage::state() const { return m_engine ? m_engine->state() : State::Failed; }

void WebCallPage::call(const QString &method, const QString &argumentsJson, Reply done) {
  if (!m_engine) {
    done(false, QStringLiteral(R"({"name":"PageUnavailable","message":"call page unavailable"})"));
    return;
  }
  m_engine->call(method, argumentsJson, std::move(done));
}

QWidget *WebCallPage::view() { return m_engine ? m_engine->view() : nullptr; }

}  // namespace veltro::platform

#include "web_engine.h"

#include "engine_web_surface.h"
#include "web_page_rules.h"
#include "webview_log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QWebEngineUrlScheme>

#if defined(Q_OS_UNIX)
#include <unistd.h>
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

}  // namespace

void prepareWebEngine() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  if (QCoreApplication::instance()) {
    qCWarning(lcWebView) << "prepareWebEngine() after the application object: the document scheme is missing";
    return;
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QWebEngineUrlScheme scheme(kWebDocumentScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure: a report document may show https images of an allowed host without mixed-content rules.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
  QWebEngineUrlScheme formulas(kWebFormulaScheme);
  formulas.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  formulas.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(formulas);
  // Secure: capture and the peer connection are only offered to secure origins.
  QWebEngineUrlScheme calls(kWebCallScheme);
  calls.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  calls.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(calls);
}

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
  const QString configured = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
  if (!configured.isEmpty()) return isExecutableFile(configured);
  const QStringList folders = {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath),
                               QCoreApplication::applicationDirPath()};
  for (const QString &folder : folders) {
    if (!folder.isEmpty() && isExecutableFile(folder + u'/' + processBinaryName())) return true;
  }
  return false;
}

bool EngineWebSurfaceFactory::runtimeAvailable() const { return webEngineAvailable(); }

WebSurface *EngineWebSurfaceFactory::create(const WebSurfaceSettings &settings, QWidget *parent) {
  return EngineWebSurface::create(settings, parent);
}

WebSurfaceFactory &webSurfaceFactory() {
  static EngineWebSurfaceFactory engine;
  if (const std::shared_ptr<WebSurfaceFactory> &installed = installedFactory()) return *installed;
  return engine;
}

void setWebSurfaceFactory(std::shared_ptr<WebSurfaceFactory> factory) { installedFactory() = std::move(factory); }

}  // namespace veltro::platform

/*
 * Finds a library beside the executable, loads it once and looks up functions in it. One
 * mutex-guarded table, keyed by library name, holds the outcome of the first request, success or
 * failure, and later calls go straight from it to the symbol lookup.
 */
#include "foundation/modules/program_module.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcModules, "Modules")

namespace veltro::modules {

namespace {

QString pathOf(const QString &name) {
  const QString folder = QCoreApplication::applicationDirPath();
#if defined(Q_OS_WIN)
  const QStringList files = {name + QStringLiteral(".dll"), QStringLiteral("lib") + name + QStringLiteral(".dll")};
#elif defined(Q_OS_MACOS)
  const QStringList files = {QStringLiteral("lib") + name + QStringLiteral(".dylib")};
#else
  const QStringList files = {QStringLiteral("lib") + name + QStringLiteral(".so")};
#endif
  for (const QString &file : files) {
    if (QFileInfo::exists(folder + u'/' + file)) return folder + u'/' + file;
  }
  return {};
}

}  // namespace

void *programModuleFunction(const QString &name, const char *symbol) {
  // Any thread may ask (each thread's HTTP client opens the transport); a library that failed is not
  // tried again.
  static QMutex mutex;
  // Held through loading and resolving, so two threads asking for the same name cannot both load
  // it.
  const QMutexLocker locker(&mutex);
  static QHash<QString, QLibrary *> loaded;
  auto found = loaded.constFind(name);
  if (found == loaded.constEnd()) {
    QLibrary *library = nullptr;
    const QString path = pathOf(name);
    if (path.isEmpty()) {
      qCInfo(lcModules).noquote() << name << "not built beside the program";
    } else {
      library = new QLibrary(path);
      library->setLoadHints(QLibrary::PreventUnloadHint);
      if (!library->load()) {
        qCWarning(lcModules).noquote() << name << "did not load:" << library->errorString();
        delete library;
        library = nullptr;
      }
    }
    // A null entry records a missing or unloadable library, which keeps later calls from searching
    // and logging again.
    found = loaded.insert(name, library);
  }
  if (!*found) return nullptr;
  // The symbol itself is not cached: each call resolves it, giving null when the library lacks it.
  return reinterpret_cast<void *>((*found)->resolve(symbol));
}

}  // namespace veltro::modules

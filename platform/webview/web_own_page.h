#pragma once
// A page made of the program's own files under its own scheme ("<scheme>://<host>/…"): an
// in-memory profile of its own that loads those files and nothing else, and the settings such a
// page runs with.

#include <QByteArray>
#include <QUrl>

#include <functional>

class QObject;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineSettings;
class QWebEngineUrlRequestJob;

namespace veltro::platform {

[[nodiscard]] bool isOwnPageAddress(const QUrl &url, const char *scheme, const char *host);

// The profile blocks every request outside scheme://host (logged, scheme only, under `logName`).
// The caller installs the scheme's handler on it.
[[nodiscard]] QWebEngineProfile *newOwnPageProfile(QObject *owner, const char *scheme, const char *host,
                                                   const char *logName);

// Script on; no remote access from local content, no storage, plugins or new windows.
void restrictOwnPageSettings(QWebEngineSettings *settings);

// The page's start address: scheme://host/index.html.
[[nodiscard]] QUrl ownPageIndex(const char *scheme, const char *host);

// Loads the page's start address. `failed` runs when that load fails (false) or the page's process
// ends (true, logged under `logName`).
void loadOwnPage(QWebEnginePage *page, const char *scheme, const char *host, const char *logName,
                 const std::function<void(bool processEnded)> &failed);

// Pages and profiles must be gone before the web engine shuts down: `release` runs in a post routine
// of the application (added after the engine's own, so it runs first) unless `owner` is destroyed
// before.
void releaseBeforeEngineShutdown(QObject *owner, std::function<void()> release);

// Answers a request with bytes held in memory.
void replyOwnPageBytes(QWebEngineUrlRequestJob *job, const QByteArray &mime, const QByteArray &body);

}  // namespace veltro::platform

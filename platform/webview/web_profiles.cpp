#include "web_profiles.h"

#include "web_document_scheme.h"
#include "web_identity.h"
#include "web_page_rules.h"
#include "webview_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QStandardPaths>
#include <QThreadPool>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <algorithm>
#include <utility>

namespace veltro::platform {

namespace {

struct Entry {
  QWebEngineProfile *profile = nullptr;
  WebDocumentSchemeHandler *documents = nullptr;
  QString identity;
  QString scope;
  int pages = 0;
  bool ended = false;
};

struct Registry {
  QHash<QString, Entry *> current;  // feature + "\n" + identity key
  QList<Entry *> all;
};

Registry &registry() {
  static Registry instance;
  return instance;
}

void destroy(Entry *entry) {
  registry().all.removeOne(entry);
  delete entry->profile;
  delete entry->documents;
  delete entry;
}

void releaseProfiles() {
  Registry &all = registry();
  all.current.clear();
  const QList<Entry *> entries = std::exchange(all.all, {});
  for (Entry *entry : entries) {
    delete entry->profile;
    delete entry->documents;
    delete entry;
  }
}

// Ends every profile of another account than the current one (signed out: of every account).
void endOtherIdentities() {
  Registry &all = registry();
  const QString scope = webProfileScope();
  for (auto it = all.current.begin(); it != all.current.end();) {
    Entry *entry = it.value();
    if (entry->scope == scope) {
      ++it;
      continue;
    }
    it = all.current.erase(it);
    entry->ended = true;
    entry->profile->cookieStore()->deleteAllCookies();
    entry->profile->clearHttpCache();
    if (entry->pages == 0) destroy(entry);
  }
}

Entry *entryOf(QWebEngineProfile *profile) {
  for (Entry *entry : std::as_const(registry().all)) {
    if (entry->profile == profile) return entry;
  }
  return nullptr;
}

// Earlier versions kept every view's data on the disk, shared by all accounts: gone at the first view.
void removeSharedDiskData() {
  const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (root.isEmpty()) return;
  const QString folder = root + QStringLiteral("/webview");
  if (!QFileInfo::exists(folder)) return;
  QThreadPool::globalInstance()->start([folder] { QDir(folder).removeRecursively(); });
}

}  // namespace

WebProfiles::Profile WebProfiles::forFeature(const QString &feature) {
  if (!isValidWebFeatureName(feature)) return {};
  Registry &all = registry();
  endOtherIdentities();
  const QString identity = webProfileKey();
  const QString key = feature + u'\n' + identity;
  if (const auto found = all.current.constFind(key); found != all.current.constEnd()) {
    return {(*found)->profile, (*found)->documents};
  }

  static bool first = true;
  auto *entry = new Entry;
  entry->identity = identity;
  entry->scope = webProfileScope();
  // No storage name: off the record, nothing of the page reaches the disk.
  entry->profile = new QWebEngineProfile();
  entry->profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  entry->profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  // Pages save nothing to the disk: a download the page starts goes nowhere.
  QObject::connect(entry->profile, &QWebEngineProfile::downloadRequested, entry->profile,
                   [feature](QWebEngineDownloadRequest *download) {
                     qCInfo(lcWebView) << "download from" << webLogAddress(download->url()) << "in" << feature << "ignored";
                     download->cancel();
                   });
  entry->documents = new WebDocumentSchemeHandler();
  entry->profile->installUrlSchemeHandler(kWebDocumentScheme, entry->documents);
  all.all.append(entry);
  all.current.insert(key, entry);
  if (std::exchange(first, false)) {
    // Registered after the engine's own routine (the profile above started the engine), so it runs
    // before the engine shuts down: post routines run last-added first.
    qAddPostRoutine(releaseProfiles);
    setWebProfileIdentityListener(&endOtherIdentities);
    removeSharedDiskData();
  }
  return {entry->profile, entry->documents};
}

void WebProfiles::pageAdded(QWebEngineProfile *profile) {
  if (Entry *entry = entryOf(profile)) ++entry->pages;
}

void WebProfiles::pageRemoved(QWebEngineProfile *profile) {
  Entry *entry = entryOf(profile);
  if (!entry) return;
  entry->pages = std::max(0, entry->pages - 1);
  if (entry->ended && entry->pages == 0) destroy(entry);
}

int WebProfiles::liveCount() { return int(registry().all.size()); }

}  // namespace veltro::platform

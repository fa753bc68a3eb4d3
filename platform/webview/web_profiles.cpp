#include "web_profiles.h"

#include "web_document_scheme.h"
#include "web_page_rules.h"
#include "webview_log.h"

#include <QCoreApplication>
#include <QHash>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace veltro::platform {

namespace {

QHash<QString, WebProfiles::Profile> &profiles() {
  static QHash<QString, WebProfiles::Profile> all;
  return all;
}

void releaseProfiles() {
  QHash<QString, WebProfiles::Profile> all = std::exchange(profiles(), {});
  for (const WebProfiles::Profile &entry : std::as_const(all)) {
    delete entry.profile;
    delete entry.documents;
  }
}

}  // namespace

QString WebProfiles::dataFolder(const QString &feature) {
  const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return root.isEmpty() ? QString() : root + QStringLiteral("/webview/") + feature;
}

WebProfiles::Profile WebProfiles::forFeature(const QString &feature) {
  if (!isValidWebFeatureName(feature)) return {};
  if (const auto found = profiles().constFind(feature); found != profiles().constEnd()) return *found;

  const QString folder = dataFolder(feature);
  QWebEngineProfile *profile = nullptr;
  if (folder.isEmpty()) {
    qCWarning(lcWebView) << "no application data folder; the" << feature << "view keeps its data in memory";
    profile = new QWebEngineProfile();
  } else {
    profile = new QWebEngineProfile(QStringLiteral("veltro-") + feature);
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(folder + QStringLiteral("/cache"));
  }
  // Pages save nothing to the disk: a download the page starts goes nowhere.
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, [feature](QWebEngineDownloadRequest *download) {
    qCInfo(lcWebView) << "download from" << webLogAddress(download->url()) << "in" << feature << "ignored";
    download->cancel();
  });
  auto *documents = new WebDocumentSchemeHandler();
  profile->installUrlSchemeHandler(kWebDocumentScheme, documents);

  const bool first = profiles().isEmpty();
  const Profile entry{profile, documents};
  profiles().insert(feature, entry);
  // Registered after the engine's own routine (the profile above started the engine), so it runs
  // before the engine shuts down: post routines run last-added first.
  if (first) qAddPostRoutine(releaseProfiles);
  return entry;
}

}  // namespace veltro::platform

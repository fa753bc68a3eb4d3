#pragma once
// One engine profile per feature, with its data (cookies, storage, cache) in the feature's folder
// under the application data folder, and the document scheme's handler. Profiles live for the whole
// process: the engine cannot hold two profiles of one folder, and a warm profile loads faster. They
// are deleted before the engine shuts down (a post routine registered after the engine's own).

#include <QString>

class QWebEngineProfile;

namespace veltro::platform {

class WebDocumentSchemeHandler;

class WebProfiles {
 public:
  struct Profile {
    QWebEngineProfile *profile = nullptr;
    WebDocumentSchemeHandler *documents = nullptr;
  };

  // The profile of `feature`, made on first use; empty when the name is not a valid feature name.
  [[nodiscard]] static Profile forFeature(const QString &feature);
  // The folder of the feature's data ("<application data>/webview/<feature>").
  [[nodiscard]] static QString dataFolder(const QString &feature);
};

}  // namespace veltro::platform

#pragma once
// One engine profile per feature and identity (web_identity.h), off the record: cookies, storage and
// cache stay in memory, so nothing a page set lies on the disk for another account to find. A
// profile lives while its identity is current; when the account changes (signing out among them) the
// profiles of the last one are ended: taken out of use, their cookies and cache cleared, and deleted
// once their last page is gone. The rest are deleted before the engine shuts down (a post routine
// registered after the engine's own).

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

  // The profile of `feature` for the current identity, made on first use; empty when the name is
  // not a valid feature name.
  [[nodiscard]] static Profile forFeature(const QString &feature);
  // A page of the profile was made, or is gone (after the page itself was deleted).
  static void pageAdded(QWebEngineProfile *profile);
  static void pageRemoved(QWebEngineProfile *profile);
  // Profiles in use or waiting for their last page, for tests.
  [[nodiscard]] static int liveCount();
};

}  // namespace veltro::platform

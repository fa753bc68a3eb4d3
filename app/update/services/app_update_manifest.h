#pragma once
// The native update feed: the newest installable build for each platform, read strictly, and the
// rule that every address of the update comes from the official HTTPS download site.

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace veltro::update {

namespace update_text {
inline constexpr char16_t kProductMismatch[] = u"更新清单与当前应用不匹配";
inline constexpr char16_t kManifestInvalid[] = u"更新清单格式无效";
inline constexpr char16_t kVersionInvalid[] = u"更新版本格式无效";
inline constexpr char16_t kArtifactInvalid[] = u"更新制品格式无效";
inline constexpr char16_t kArtifactRulesInvalid[] = u"更新制品平台、校验或大小无效";
inline constexpr char16_t kArtifactExtensionInvalid[] = u"更新制品扩展名无效";
inline constexpr char16_t kUntrustedAddress[] = u"更新地址必须来自正式 HTTPS 下载站";
}  // namespace update_text

// Which addresses the update may use: https on one of the trusted host names, without user
// information, port (other than 443) or fragment. Development builds also trust the exact loopback
// origins of their configured web host and service, so that the local development service (and
// tests) can serve the feeds over plain http; a release build never does.
struct UpdateOriginPolicy {
  QStringList hosts;            // lower case
  QList<QUrl> loopbackOrigins;  // scheme, host and port only

  // The web host and the service's own host of the build settings.
  [[nodiscard]] static UpdateOriginPolicy fromBuildConfig();
  [[nodiscard]] bool isTrusted(const QUrl &address) const;
  [[nodiscard]] bool isTrusted(const QString &address) const;
  // Throws a format error with update_text::kUntrustedAddress.
  void require(const QUrl &address) const;
};

struct NativeAppUpdateArtifact {
  QString version;
  qint64 buildNumber = 0;
  QString platform;
  QString abi;
  QString url;
  QString sha256;  // lower case
  qint64 size = 0;

  // The sha256 followed by ".exe" for windows, ".apk" otherwise.
  [[nodiscard]] QString fileName() const;
  // Compact JSON of url, sha256, version, buildNumber, size, platform, abi (in this order).
  [[nodiscard]] QString downloadIdentity() const;
};

class NativeAppUpdateManifest {
 public:
  static constexpr qint64 kMaxBytes = 131072;
  static constexpr qint64 kMaxArtifactSize = 2147483648LL;  // 2 GiB, so sizes are 64-bit

  // Checks every rule in the documented order; throws a format NativeAppUpdateError.
  [[nodiscard]] static NativeAppUpdateManifest fromJson(const Json &document, const UpdateOriginPolicy &origins);

  [[nodiscard]] const QString &version() const { return m_version; }
  [[nodiscard]] qint64 buildNumber() const { return m_buildNumber; }
  [[nodiscard]] const QList<NativeAppUpdateArtifact> &artifacts() const { return m_artifacts; }

  // Newer by version (numerically, part by part), or by build number on equal versions.
  [[nodiscard]] bool isNewerThan(const QString &installedVersion, qint64 installedBuild) const;
  // For each abi in order, the first artifact of that platform and abi.
  [[nodiscard]] std::optional<NativeAppUpdateArtifact> selectArtifact(const QString &platform,
                                                                      const QStringList &abis) const;

 private:
  QString m_version;
  qint64 m_buildNumber = 0;
  QList<NativeAppUpdateArtifact> m_artifacts;
};

// Whether the text is three dot-separated runs of ASCII digits.
[[nodiscard]] bool isUpdateVersion(const QString &version);
// Negative, zero or positive as a is older, equal or newer than b (numerically, any length).
// Throws a format error "更新版本格式无效" for a malformed version.
[[nodiscard]] int compareUpdateVersions(const QString &a, const QString &b);

}  // namespace veltro::update

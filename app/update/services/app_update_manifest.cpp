/*
 * Turns the parsed JSON of the update feed into a checked manifest and answers which build is
 * newer and which artifact fits a device. The origin policy is built first, from the build
 * settings, and fromJson runs the feed's addresses through it while reading. Reading is all or
 * nothing: the first broken rule throws a format error, so a returned manifest has passed the
 * checks as a whole. Version texts stay digit strings throughout and are compared without
 * conversion to a number.
 */
#include "update/services/app_update_manifest.h"

#include "foundation/config/build_config.h"
#include "foundation/net/loopback_server.h"
#include "update/services/app_update_errors.h"

#include <QSet>

namespace veltro::update {

namespace {

// Does not return, so code after a failed check may dereference the optionals that the check
// tested.
[[noreturn]] void formatError(const char16_t *text) {
  throw NativeAppUpdateError(NativeAppUpdateError::Kind::Format, QString::fromUtf16(text));
}

// Compares against '0' to '9' because QChar's own digit test also accepts digits of other scripts.
// An empty run is refused, which rejects a version such as "4..5".
bool isAsciiDigits(QStringView text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// Takes both letter cases; fromJson lowers the digest afterwards, as later comparisons are
// case-sensitive.
bool isHex64(const QString &text) {
  if (text.size() != 64) return false;
  for (const QChar c : text) {
    const bool digit = c >= u'0' && c <= u'9';
    const bool lower = c >= u'a' && c <= u'f';
    const bool upper = c >= u'A' && c <= u'F';
    if (!digit && !lower && !upper) return false;
  }
  return true;
}

// Digits without leading zeros (at least one digit).
QStringView significant(QStringView digits) {
  // Stops one character before the end, so "007" becomes "7" and "000" becomes "0" and not an
  // empty text.
  qsizetype i = 0;
  while (i + 1 < digits.size() && digits.at(i) == u'0') ++i;
  return digits.mid(i);
}

// Expects digits only. Without leading zeros the longer number is the larger one, and at equal
// length text order is numeric order, so runs too long for 64 bits still compare correctly.
int compareDigits(QStringView a, QStringView b) {
  a = significant(a);
  b = significant(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A positive JSON integer within [min, max]; nullopt for anything else (floats, text, booleans).
std::optional<qint64> integerIn(const Json *value, qint64 min, qint64 max) {
  if (!value) return std::nullopt;
  // Unsigned values come first because is_number_integer() is also true for them, and reading one
  // above the signed range as int64 would change its value. The cast to qint64 is reached after v
  // has been found not to exceed max.
  if (value->is_number_unsigned()) {
    const auto v = value->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(max) || static_cast<qint64>(v) < min) return std::nullopt;
    return static_cast<qint64>(v);
  }
  if (value->is_number_integer()) {
    const auto v = value->get<std::int64_t>();
    if (v < min || v > max) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

// A missing value and one of another type both give nullopt, while an empty JSON string is
// returned as an empty text. Callers that need content have to check for it.
std::optional<QString> stringValue(const Json *value) {
  if (!value || !value->is_string()) return std::nullopt;
  return json::qstr(value->get<std::string>());
}

// Case-sensitive, and the pair counts as a whole: windows with arm64-v8a is refused although both
// names are known.
bool isKnownPair(const QString &platform, const QString &abi) {
  return (platform == QLatin1String("windows") && abi == QLatin1String("x64")) ||
         (platform == QLatin1String("android") && abi == QLatin1String("arm64-v8a")) ||
         (platform == QLatin1String("android") && abi == QLatin1String("armeabi-v7a"));
}

}  // namespace

// Collects the host names for https and, in a development build, the exact loopback origins. Two
// settings on the same host give one entry.
UpdateOriginPolicy UpdateOriginPolicy::fromBuildConfig() {
  UpdateOriginPolicy policy;
  for (const QString &setting : {BuildConfig::webHost(), BuildConfig::apiBase()}) {
    const QUrl url(setting);
    const QString host = url.host().toLower();
    // A setting without a scheme parses as a path and has no host, so it adds nothing to the
    // policy.
    if (host.isEmpty()) continue;
    if (!policy.hosts.contains(host)) policy.hosts.append(host);
    if (BuildConfig::isDevelopmentBuild() && net::isLoopbackHost(host)) {
      // Built from scheme, host and port alone, so that settings which differ just in their path
      // count as one origin.
      QUrl origin;
      origin.setScheme(url.scheme().toLower());
      origin.setHost(host);
      origin.setPort(url.port());
      if (!policy.loopbackOrigins.contains(origin)) policy.loopbackOrigins.append(origin);
    }
  }
  return policy;
}

// The first checks apply to loopback addresses too; after them a loopback origin may skip the
// https and port rules.
bool UpdateOriginPolicy::isTrusted(const QUrl &address) const {
  if (!address.isValid() || address.isRelative()) return false;
  if (address.hasFragment()) return false;
  // The '@' test also catches an address whose user part is present but empty, which userInfo()
  // alone does not show.
  if (!address.userInfo().isEmpty() || address.authority().contains(u'@')) return false;
  const QString scheme = address.scheme().toLower();
  const QString host = address.host().toLower();
  for (const QUrl &origin : loopbackOrigins) {
    // Ports have to match as written: a missing port reads as -1 and does not equal an explicit
    // 80.
    if (scheme == origin.scheme() && host == origin.host() && address.port(-1) == origin.port(-1)) return true;
  }
  if (scheme != QLatin1String("https")) return false;
  if (address.port(-1) != -1 && address.port(-1) != 443) return false;
  return !host.isEmpty() && hosts.contains(host);
}

bool UpdateOriginPolicy::isTrusted(const QString &address) const {
  if (address.isEmpty()) return false;
  // Strict parsing keeps QUrl from repairing a malformed address; the result is invalid and the
  // other overload refuses it.
  return isTrusted(QUrl(address, QUrl::StrictMode));
}

void UpdateOriginPolicy::require(const QUrl &address) const {
  if (!isTrusted(address)) formatError(update_text::kUntrustedAddress);
}

QString NativeAppUpdateArtifact::fileName() const {
  // Named after the content, so builds with different digests do not share a cache file, and the
  // partial, identity and lock files derived from this name stay apart as well.
  return sha256 + (platform == QLatin1String("windows") ? QStringLiteral(".exe") : QStringLiteral(".apk"));
}

// Serves as the key of running downloads and as the text stored beside a partial file. Changing a
// field, its order or its formatting makes stored parts stop matching, and they are then
// downloaded afresh.
QString NativeAppUpdateArtifact::downloadIdentity() const {
  Json identity = Json::object();
  identity["url"] = json::str(url);
  identity["sha256"] = json::str(sha256);
  identity["version"] = json::str(version);
  identity["buildNumber"] = buildNumber;
  identity["size"] = size;
  identity["platform"] = json::str(platform);
  identity["abi"] = json::str(abi);
  return json::dumpCompactText(identity);
}

NativeAppUpdateManifest NativeAppUpdateManifest::fromJson(const Json &document, const UpdateOriginPolicy &origins) {
  if (!document.is_object()) formatError(update_text::kManifestInvalid);
  // A missing productId compares unequal as well and is reported as a product mismatch, before the
  // rest of the format is looked at.
  if (stringValue(json::find(document, "productId")) != QStringLiteral("enterprise")) {
    formatError(update_text::kProductMismatch);
  }
  const auto schemaVersion = integerIn(json::find(document, "schemaVersion"), 1, 1);
  const auto version = stringValue(json::find(document, "version"));
  const auto buildNumber = integerIn(json::find(document, "buildNumber"), 1, std::numeric_limits<qint64>::max());
  const Json *artifacts = json::find(document, "artifacts");
  if (!schemaVersion || !version || !buildNumber || !artifacts || !artifacts->is_array() || artifacts->empty()) {
    formatError(update_text::kManifestInvalid);
  }
  if (!isUpdateVersion(*version)) formatError(update_text::kVersionInvalid);
  const auto fallbackUrl = stringValue(json::find(document, "fallbackUrl"));
  // Has to be present and trusted for the manifest to be accepted, although the address is not
  // kept in the result.
  if (!fallbackUrl || !origins.isTrusted(*fallbackUrl)) formatError(update_text::kUntrustedAddress);

  NativeAppUpdateManifest manifest;
  manifest.m_version = *version;
  manifest.m_buildNumber = *buildNumber;
  QSet<QString> pairs;
  for (const Json &element : *artifacts) {
    if (!element.is_object()) formatError(update_text::kArtifactInvalid);
    // Missing or non-text values fall back to an empty text, which matches no known pair, so the
    // next check rejects them.
    const QString platform = stringValue(json::find(element, "platform")).value_or(QString());
    const QString abi = stringValue(json::find(element, "abi")).value_or(QString());
    if (!isKnownPair(platform, abi)) formatError(update_text::kArtifactRulesInvalid);
    const auto sha256 = stringValue(json::find(element, "sha256"));
    if (!sha256 || !isHex64(*sha256)) formatError(update_text::kArtifactRulesInvalid);
    const auto size = integerIn(json::find(element, "size"), 1, kMaxArtifactSize);
    if (!size) formatError(update_text::kArtifactRulesInvalid);
    const QString pair = platform + u'/' + abi;
    // A second entry for the same platform and abi rejects the manifest, which leaves
    // selectArtifact at most one match per pair.
    if (pairs.contains(pair)) formatError(update_text::kArtifactRulesInvalid);
    pairs.insert(pair);
    const auto url = stringValue(json::find(element, "url"));
    if (!url || !origins.isTrusted(*url)) formatError(update_text::kUntrustedAddress);
    // Looks at the decoded path alone: a query after the name does no harm, and ".EXE" passes like
    // ".exe".
    const QString path = QUrl(*url).path(QUrl::FullyDecoded).toLower();
    const QLatin1String extension(platform == QLatin1String("windows") ? ".exe" : ".apk");
    if (!path.endsWith(extension)) formatError(update_text::kArtifactExtensionInvalid);

    NativeAppUpdateArtifact artifact;
    // Version and build are copied into the artifact so that it can be handed on without the
    // manifest.
    artifact.version = manifest.m_version;
    artifact.buildNumber = manifest.m_buildNumber;
    artifact.platform = platform;
    artifact.abi = abi;
    artifact.url = *url;
    artifact.sha256 = sha256->toLower();
    artifact.size = *size;
    manifest.m_artifacts.append(artifact);
  }
  return manifest;
}

// The build number decides just between equal versions: 4.2.6 build 8000 is newer than 4.2.5 build
// 8250. A malformed installed version throws.
bool NativeAppUpdateManifest::isNewerThan(const QString &installedVersion, qint64 installedBuild) const {
  const int order = compareUpdateVersions(m_version, installedVersion);
  if (order != 0) return order > 0;
  return m_buildNumber > installedBuild;
}

std::optional<NativeAppUpdateArtifact> NativeAppUpdateManifest::selectArtifact(const QString &platform,
                                                                               const QStringList &abis) const {
  // The abi list is the outer loop, so the caller's order of preference wins over the order in the
  // feed: with arm64-v8a before armeabi-v7a, the former is chosen even if listed last.
  for (const QString &abi : abis) {
    for (const NativeAppUpdateArtifact &artifact : m_artifacts) {
      if (artifact.platform == platform && artifact.abi == abi) return artifact;
    }
  }
  return std::nullopt;
}

bool isUpdateVersion(const QString &version) {
  const auto parts = QStringView(version).split(u'.');
  if (parts.size() != 3) return false;
  for (const QStringView part : parts) {
    if (!isAsciiDigits(part)) return false;
  }
  return true;
}

int compareUpdateVersions(const QString &a, const QString &b) {
  // Has to come before the loop, which reads parts 0 to 2 without a bounds check.
  if (!isUpdateVersion(a) || !isUpdateVersion(b)) formatError(update_text::kVersionInvalid);
  const auto left = QStringView(a).split(u'.');
  const auto right = QStringView(b).split(u'.');
  for (int i = 0; i < 3; ++i) {
    // The first differing part decides: for 4.10.0 against 4.9.9 the first parts tie, then "10" is
    // longer than "9", giving 1.
    if (const int c = compareDigits(left.at(i), right.at(i)); c != 0) return c;
  }
  return 0;
}

}  // namespace veltro::update

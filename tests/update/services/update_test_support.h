/*
 * Builds what a self-update test needs on both sides of the updater. One byte array runs through
 * the helpers: its digest and size fill an artifact, and the artifact becomes manifest JSON, so
 * the three agree unless a test alters one. The space stub and the channel host record what they
 * are asked and reply from public fields that a test may change between calls. The host replaces
 * the process-wide messenger for its lifetime, so it must exist before the code under test uses
 * the channel.
 */
#pragma once
// Helpers of the self-update tests: installers with known digests, manifests, a stand-in for the
// host's free-space answer, and the host's side of the native update channel.

#include "channels/method_channel.h"
#include "fake_service.h"
#include "foundation/crypto/crypto.h"
#include "foundation/json/json.h"
#include "update/services/app_update_channel.h"
#include "update/services/app_update_manifest.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltro::test {

// Deterministic bytes of the given length.
inline QByteArray installerBytes(qsizetype size, char seed = 'a') {
  QByteArray data(size, Qt::Uninitialized);
  // With seed 'a' the bytes stay within 'a' to 'w', since the offset is 0 to 22: index 1 gives
  // 'h', index 13 gives 92 % 23 = 0, so 'a' again. Another seed shifts every byte and thereby
  // changes the digest.
  for (qsizetype i = 0; i < size; ++i) data[i] = char(seed + (i * 7 + i / 13) % 23);
  return data;
}

inline update::UpdateOriginPolicy loopbackPolicy(const FakeService &service) {
  update::UpdateOriginPolicy policy;
  policy.hosts = {QStringLiteral("veltro.example")};
  policy.loopbackOrigins = {QUrl(service.origin())};
  return policy;
}

inline update::NativeAppUpdateArtifact artifactFor(const QByteArray &data, const QString &url, qint64 build = 8251,
                                           const QString &version = QStringLiteral("4.2.6")) {
  update::NativeAppUpdateArtifact artifact;
  artifact.version = version;
  artifact.buildNumber = build;
  artifact.platform = QStringLiteral("windows");
  artifact.abi = QStringLiteral("x64");
  artifact.url = url;
  // Digest and size both come from the same bytes; a test of a mismatch has to change a field
  // afterwards.
  artifact.sha256 = crypto::sha256Hex(data);
  artifact.size = data.size();
  return artifact;
}

inline Json manifestFor(const update::NativeAppUpdateArtifact &artifact, const QString &fallbackUrl) {
  Json element = Json::object();
  element["platform"] = json::str(artifact.platform);
  element["abi"] = json::str(artifact.abi);
  element["sha256"] = json::str(artifact.sha256);
  element["size"] = artifact.size;
  element["url"] = json::str(artifact.url);
  Json manifest = Json::object();
  manifest["productId"] = "enterprise";
  manifest["schemaVersion"] = 1;
  // Version and build number sit at the top level, outside the artifact's own element.
  manifest["version"] = json::str(artifact.version);
  manifest["buildNumber"] = artifact.buildNumber;
  manifest["artifacts"] = Json::array({element});
  manifest["fallbackUrl"] = json::str(fallbackUrl);
  return manifest;
}

// The host's free-space answer, counted.
struct SpaceStub {
  qint64 freeBytes = qint64(1) << 40;
  int calls = 0;
  QStringList folders;

  // The function keeps a pointer to this stub, so the stub must stay in place and outlive it.
  std::function<QCoro::Task<qint64>(QString)> function() {
    // The lambda itself is no coroutine: it passes its captured pointer on as a parameter, which
    // lives in the coroutine's frame even if the std::function is gone.
    return [this](QString folder) -> QCoro::Task<qint64> { return answer(this, std::move(folder)); };
  }

 private:
  static QCoro::Task<qint64> answer(SpaceStub *self, QString folder) {
    ++self->calls;
    self->folders.append(folder);
    co_return self->freeBytes;
  }
};

// The host's side of "com.veltro/native_app_update" on a fresh process messenger.
class UpdateChannelHost {
 public:
  using Handler = std::function<platform::MethodResult(const platform::MethodCall &)>;

  UpdateChannelHost() {
    platform::BinaryMessenger::setInstance(platform::BinaryMessenger::create());
    platform::MethodChannel(QString::fromUtf16(update::kNativeAppUpdateChannel))
        .setMethodCallHandler([this](platform::MethodCall call) {
          // Recorded before the handler runs, so a handler already finds its own call in the list.
          calls.append(call);
          if (handler) return handler(call);
          return platform::MethodResult::success();
        });
  }
  // Leaves no messenger behind, rather than bringing back an earlier one.
  ~UpdateChannelHost() { platform::BinaryMessenger::setInstance(nullptr); }
  // The registered handler holds this object's address, which a copy would not share.
  UpdateChannelHost(const UpdateChannelHost &) = delete;
  UpdateChannelHost &operator=(const UpdateChannelHost &) = delete;

  [[nodiscard]] QList<platform::MethodCall> callsOf(const QString &method) const {
    QList<platform::MethodCall> found;
    for (const auto &call : calls) {
      if (call.method == method) found.append(call);
    }
    return found;
  }

  Handler handler;
  QList<platform::MethodCall> calls;
};

}  // namespace veltro::test

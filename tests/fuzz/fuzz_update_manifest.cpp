// The native update manifest: read strictly; whatever it accepts has artifacts on trusted addresses
// with a 64-character hash and a size within the limit.

#include "foundation/json/json.h"
#include "fuzz_support.h"
#include "update/services/app_update_errors.h"
#include "update/services/app_update_manifest.h"

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  if (input.size() > update::NativeAppUpdateManifest::kMaxBytes) return 0;  // refused before reading
  const std::optional<Json> document = json::tryParse(input);
  if (!document) return 0;
  update::UpdateOriginPolicy origins;
  origins.hosts = {QStringLiteral("download.example.com")};
  try {
    const update::NativeAppUpdateManifest manifest = update::NativeAppUpdateManifest::fromJson(*document, origins);
    for (const update::NativeAppUpdateArtifact &artifact : manifest.artifacts()) {
      FUZZ_CHECK(origins.isTrusted(artifact.url));
      FUZZ_CHECK(artifact.sha256.size() == 64);
      FUZZ_CHECK(artifact.size > 0 && artifact.size <= update::NativeAppUpdateManifest::kMaxArtifactSize);
    }
    (void)manifest.selectArtifact(QStringLiteral("windows"), {QStringLiteral("x64")});
  } catch (const update::NativeAppUpdateError &) {
  }
  return 0;
}

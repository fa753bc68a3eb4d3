// The stored file metadata snapshot: it is read or refused without failing in any other way than
// the reader's own errors, keeps at most 128 entries, and what it keeps is already projected.

#include "fuzz_support.h"
#include "files/services/file_metadata_cache.h"

using namespace veltro;
using veltro::files::FileMetadataCache;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray bytes = fuzz::bytes(data, size);
  QList<FileMetadataCache::StoredEntry> entries;
  try {
    if (!FileMetadataCache::_readSnapshot(bytes, QStringLiteral("b"), entries)) return 0;
  } catch (const std::exception &) {
    return 0;
  }
  FUZZ_CHECK(entries.size() <= FileMetadataCache::kMaxEntries);
  for (const auto &entry : entries) {
    FUZZ_CHECK(entry.data.is_object());
    FUZZ_CHECK(FileMetadataCache::_project(entry.data) == entry.data);
  }
  return 0;
}

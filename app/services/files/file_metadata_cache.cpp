#include "services/files/file_metadata_cache.h"

#include <QList>

namespace veltro::files {

namespace {

QList<FileMetadataCache *> &liveCaches() {
  static QList<FileMetadataCache *> caches;
  return caches;
}

}  // namespace

FileMetadataCache::FileMetadataCache(SessionProbe probe) : m_probe(std::move(probe)) {
  liveCaches().append(this);
}

FileMetadataCache::~FileMetadataCache() {
  liveCaches().removeAll(this);
}

void FileMetadataCache::invalidateSession(const std::optional<QString> &sessionToken,
                                          const std::optional<QString> &contextId) {
  if (!sessionToken || sessionToken->isEmpty()) return;
  // A copy: clearing must not depend on caches coming or going meanwhile.
  const auto caches = liveCaches();
  for (auto *cache : caches) {
    if (!cache->m_probe) continue;
    const Session session = cache->m_probe();
    if (session.token != sessionToken) continue;
    if (session.contextId.value_or(QString()) != contextId.value_or(QString())) continue;
    cache->clear();
  }
}

void FileMetadataCache::put(const QString &key, Json value) {
  m_entries.insert(key, std::move(value));
}

std::optional<Json> FileMetadataCache::get(const QString &key) const {
  const auto it = m_entries.constFind(key);
  if (it == m_entries.constEnd()) return std::nullopt;
  return *it;
}

void FileMetadataCache::clear() {
  ++m_generation;
  m_entries.clear();
  // The full cache also writes the emptied cache to its store here.
}

}  // namespace veltro::files

#pragma once
// The file metadata cache, as far as the account and file-space writes need it: each live cache
// knows its session and identity context, and a successful write empties the caches of that
// session and context so that the next listing is read from the server.
//
// Placeholder: the file data layer replaces it with the full cache (entries, second index, store).

#include "foundation/json/json.h"

#include <QHash>
#include <QString>
#include <functional>
#include <optional>

namespace veltro::files {

class FileMetadataCache {
 public:
  // The token the cache's account state is signed in with (none when signed out) and its current
  // identity context id.
  struct Session {
    std::optional<QString> token;
    std::optional<QString> contextId;
  };
  using SessionProbe = std::function<Session()>;

  explicit FileMetadataCache(SessionProbe probe);
  ~FileMetadataCache();
  FileMetadataCache(const FileMetadataCache &) = delete;
  FileMetadataCache &operator=(const FileMetadataCache &) = delete;

  // Empties every live cache signed in with this token whose identity context is this id, and
  // raises its generation. An absent or empty token does nothing.
  static void invalidateSession(const std::optional<QString> &sessionToken, const std::optional<QString> &contextId);

  [[nodiscard]] quint64 generation() const { return m_generation; }
  [[nodiscard]] int entryCount() const { return int(m_entries.size()); }
  void put(const QString &key, Json value);
  [[nodiscard]] std::optional<Json> get(const QString &key) const;

 private:
  void clear();

  SessionProbe m_probe;
  quint64 m_generation = 0;
  QHash<QString, Json> m_entries;
};

}  // namespace veltro::files

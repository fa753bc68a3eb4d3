#pragma once
// Small projections of recent file-space replies, per account state, so that pages show the last
// known data at once (also right after a restart) while they load fresh data.
//
// - Identical reads in flight share one request.
// - Each distinct read keeps its last reply's projection (allowed keys only, lists cut to 100,
//   texts to 512) with a time stamp, in memory and in a snapshot file, bound to the signed-in
//   identity.
// - Everything is forgotten when the identity binding changes, a file change is made, or a read
//   fails for lack of authorisation; reads in flight across such a clear fail with 409 instead of
//   filling the cache with data of another identity.
//
// The binding in memory is a SHA-256 of the identity (phone, token, context, permissions); the
// snapshot file only holds an HMAC of it keyed by a per-install secret from the credential store,
// so neither the identity nor a digest that could be tested against guesses is written to disk.
// The file lives in the application data folder with mode 0600.
//
// Event-loop contract: everything runs on the GUI thread. A read may finish after the cache is gone
// (its account state was destroyed); it then hands the reply on and touches nothing.

#include "foundation/async/guard.h"
#include "foundation/async/serial_queue.h"
#include "foundation/async/shared_task.h"
#include "foundation/json/json.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::async {
class Clock;
}
namespace veltro::platform {
class CredentialStore;
}
namespace veltro::account {
class AuthProvider;
}

namespace veltro::files {

struct FileMetadataCacheOptions {
  // Time of the entries. Null: the system clock.
  async::Clock *clock = nullptr;
  // Where the per-install secret of the snapshot binding lives. Null: the application's store.
  std::shared_ptr<platform::CredentialStore> secrets;
  // Folder of the snapshot file under the application data folder.
  QString snapshotArea = QStringLiteral("file_metadata");
};

class FileMetadataCache : public QObject {
  Q_OBJECT

 public:
  // What the cache reads of its account state.
  struct Account {
    bool authenticated = false;
    std::optional<QString> token;
    bool contextReady = false;
    std::optional<QString> contextId;
    QString phone;
    // [admin flag, role codes, permission codes, allowed actions, granted features]; none without a
    // permission summary.
    std::optional<Json> permissions;
  };
  using AccountProbe = std::function<Account()>;
  using Loader = std::function<QCoro::Task<Json>()>;

  using Options = FileMetadataCacheOptions;

  static constexpr int kMaxEntries = 128;
  static constexpr qint64 kMaxEntryBytes = 65536;
  static constexpr qint64 kMaxTotalBytes = 261120;
  static constexpr qint64 kMaxSnapshotCharacters = 262144;
  static constexpr int kMaxListItems = 100;
  static constexpr int kMaxTextLength = 512;
  static constexpr char kSnapshotKey[] = "file_metadata_snapshot_v1";
  static constexpr char kSecretKey[] = "veltro.enterprise.file_metadata_binding_key.v1";

  // Starts the restore of the snapshot at once; the account state's changes reach _identityChanged
  // through whoever owns the cache (of() connects them).
  explicit FileMetadataCache(AccountProbe probe, Options options = {}, QObject *parent = nullptr);
  ~FileMetadataCache() override;

  // The account state's cache, created on first use; it lives as long as the account state.
  [[nodiscard]] static FileMetadataCache &of(account::AuthProvider &account);
  [[nodiscard]] static Account accountOf(const account::AuthProvider &account);

  // Nothing unless signed in with a token and a ready identity context; otherwise the SHA-256 (hex)
  // of the identity. Any change of account, token, context or permissions changes it.
  [[nodiscard]] static std::optional<QString> identityBinding(const Account &account);
  [[nodiscard]] static std::optional<QString> identityBinding(const account::AuthProvider &account);

  // Finishes when the restore of the snapshot has ended; never fails.
  [[nodiscard]] QCoro::Task<> ready() const;
  [[nodiscard]] bool isReady() const { return m_ready->isDone(); }

  // The loader's full reply; identical reads in flight (same kind, same parameters in any order)
  // share one call. Throws ApiException "身份或资料已变化，请重新加载" (409) when the cache was cleared
  // while the loader ran.
  [[nodiscard]] QCoro::Task<Json> read(QString kind, Json parameters, Loader loader);
  // The same read, its reply handed over as one shared, immutable tree: waiters get no copy of their
  // own, and the tree goes with the last holder (a large overview can be let go off the window's thread).
  [[nodiscard]] QCoro::Task<std::shared_ptr<const Json>> readShared(QString kind, Json parameters, Loader loader);
  // A copy of the fresh projection stored for this read, or nothing (a stale entry is dropped).
  [[nodiscard]] std::optional<Json> peek(const QString &kind, const Json &parameters);
  // Forgets every entry and read in flight and rewrites the snapshot.
  void clear();

  // Clears every live cache whose account state is signed in with this token and whose current
  // identity context is this id. An absent or empty token does nothing.
  static void invalidateSession(const std::optional<QString> &sessionToken, const std::optional<QString> &contextId);

  // ---- Rules, visible for tests ----
  [[nodiscard]] static QString cacheKey(const QString &kind, const Json &parameters);
  [[nodiscard]] static Json _project(const Json &value);
  [[nodiscard]] static Json _metadata(const Json &map);
  [[nodiscard]] static qint64 ttlMs(const QString &kind);

  // One entry of a stored snapshot, checked and projected again.
  struct StoredEntry {
    QString key;
    qint64 time = 0;
    Json data;
    QByteArray entryJson;  // {"time": ..., "data": ...} as stored
  };
  // Reads a stored snapshot: true with its first kMaxEntries well-formed entries when its binding is
  // `binding` and it is not too long; false when it belongs to another identity or is too long (the
  // caller removes it). Throws json::ParseError or std::runtime_error for unreadable text or shapes.
  [[nodiscard]] static bool _readSnapshot(QByteArrayView bytes, const std::optional<QString> &binding,
                                          QList<StoredEntry> &entries);

  // ---- State, for tests and diagnostics ----
  [[nodiscard]] quint64 generation() const { return m_generation; }
  [[nodiscard]] int entryCount() const { return int(m_order.size()); }
  [[nodiscard]] QStringList keys() const;
  // Bytes of the entries map as compact JSON, kept as a running total.
  [[nodiscard]] qint64 entriesByteSize() const { return m_totalBytes; }
  // The entries map as the snapshot holds it.
  [[nodiscard]] QByteArray entriesJson() const;
  [[nodiscard]] const std::optional<QString> &binding() const { return m_binding; }
  [[nodiscard]] int pendingCount() const { return int(m_pending.size()); }
  // Finishes once every snapshot write queued so far has run.
  [[nodiscard]] QCoro::Task<> persisted();

 public Q_SLOTS:
  // Recomputes the binding; a change clears the cache.
  void _identityChanged();

 private:
  struct Entry {
    QString key;
    QByteArray keyJson;    // the key as a JSON string
    QByteArray entryJson;  // {"time": ..., "data": ...}
    qint64 time = 0;
    Json data;
    [[nodiscard]] qint64 memberBytes() const { return keyJson.size() + 1 + entryJson.size(); }
  };
  using Entries = std::list<Entry>;

  QCoro::Task<std::shared_ptr<const Json>> _fetch(QString key, Loader loader);
  void store(const QString &key, const Json &result);
  void insertEntry(Entry entry);
  void eraseEntry(Entries::iterator it);
  void evictToBounds();
  void clearEntries();
  void persist();
  QCoro::Task<> persistJob(quint64 generation, quint64 request);
  QCoro::Task<> restore();
  [[nodiscard]] std::optional<QByteArray> secretSync() const;
  // The snapshot file's text, built in m_snapshotBuffer (kept between writes: a fresh buffer of this
  // size costs more in page faults than writing it).
  [[nodiscard]] QByteArrayView snapshotBytes(const QByteArray &secret);
  void appendEntries(QByteArray &out) const;
  [[nodiscard]] qint64 nowMs() const;

  AccountProbe m_probe;
  Options m_options;
  async::Clock *m_clock;
  std::optional<QString> m_binding;
  QByteArray m_identity;  // the binding's source, in memory only
  quint64 m_generation = 0;
  Entries m_order;
  QHash<QString, Entries::iterator> m_entries;
  qint64 m_totalBytes = 2;
  QHash<QString, std::shared_ptr<async::SharedTask<std::shared_ptr<const Json>>>> m_pending;
  quint64 m_persistRequests = 0;
  async::SerialQueue m_persistChain;
  std::shared_ptr<async::SharedTask<std::optional<QByteArray>>> m_secret;
  std::unique_ptr<async::SharedTask<void>> m_ready;
  QByteArray m_snapshotBuffer;
  // The snapshot write running on the pool; the cache waits for it when it goes, so that nothing is
  // written after it (a later cache of the same account reads the file).
  QFuture<bool> m_writing;
  // Last: dies first, so a read that finishes late sees the cache gone.
  async::Generation m_life;
};

// What a snapshot-only file service raises when the cache holds no fresh entry.
class FileMetadataCacheMiss : public std::exception {
 public:
  [[nodiscard]] const char *what() const noexcept override { return "FileMetadataCacheMiss"; }
};

}  // namespace veltro::files

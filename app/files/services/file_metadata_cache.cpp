/*
 * Keeps reduced copies of file metadata replies for one account, in memory and in a snapshot that
 * outlives the process, both tied to the signed-in identity. readShared runs the loader or joins a
 * running one, hands back the full reply and stores a projection of it; peek answers from what is
 * stored. An identity change, or a 401 or 403 answer, goes through clear(), which raises
 * m_generation. Fetches, writes and the restore compare their own copy of that number after
 * waiting for the loader or the secret, and give up when it has moved. Writes follow one another
 * through m_persistChain.
 */
#include "files/services/file_metadata_cache.h"

#include "credentials/credential_store.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/async/worker.h"
#include "foundation/crypto/crypto.h"
#include "foundation/log/logging.h"
#include "foundation/store/snapshot_store.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"

#include <QList>
#include <algorithm>
#include <unordered_set>

VELTRO_LOG_AREA(lcFileMetadata, "FileMetadata")

namespace veltro::files {

namespace {

// Plain pointers, so the list must match lifetimes exactly: the constructor appends and the
// destructor removes. invalidateSession uses it to reach every cache, including those not made
// through of().
QList<FileMetadataCache *> &liveCaches() {
  static QList<FileMetadataCache *> caches;
  return caches;
}

// The cache of() made for each account, keyed by address. The destructor takes its entry out, so a
// later account at the same address cannot be handed a dead cache.
QHash<const account::AuthProvider *, FileMetadataCache *> &accountCaches() {
  static QHash<const account::AuthProvider *, FileMetadataCache *> caches;
  return caches;
}

// _metadata drops a member whose name is not listed here, together with everything below it. A
// reply field that should be available from peek or after a restart has to be added to this set.
const std::unordered_set<std::string_view> &allowedKeys() {
  static const std::unordered_set<std::string_view> keys{
      "data", "overview", "files", "folders", "materials", "items", "results", "recentFiles", "summary",
      "openIssues", "unclassifiedFiles", "recognitionExceptions", "state", "suggestedDirectory", "parseStatus",
      "contentReadable", "sourceFingerprint", "recent", "views", "logicalViews", "fileSummary", "pagination", "id",
      "fileId", "materialId", "name", "title", "displayName", "originalName", "original_filename", "parentId",
      "nodeKey", "dimension", "depth", "sortOrder", "revision", "pinned", "fileCount", "count", "size", "fileDate",
      "category", "folder", "archivePath", "folderId", "folderName", "folderSystemKey", "systemKey", "isSystem",
      "trashed", "deletedAt", "deletedRootId", "createdAt", "updatedAt", "originType", "preservationState",
      "conversationSessionId", "conversationSessionIds", "markdownStatus", "processingStatus", "versionLabel",
      "issueCount", "effectiveAt", "expiresAt", "validityStatus", "contextId", "scope", "complete",
      "includesTrashed", "totalFiles", "totalBytes", "total", "hasMore", "nextCursor", "offset", "limit"};
  return keys;
}

// The log gets this fixed name instead of what(), whose text may quote part of the input that
// failed.
QString errorTypeName(const std::exception &error) {
  if (dynamic_cast<const platform::CredentialStoreError *>(&error)) return QStringLiteral("CredentialStoreError");
  if (dynamic_cast<const json::ParseError *>(&error)) return QStringLiteral("FormatException");
  if (dynamic_cast<const Json::exception *>(&error)) return QStringLiteral("TypeError");
  return QStringLiteral("Exception");
}

// Thrown for a snapshot that parses as JSON but is not an object, or whose "entries" is not one.
// restore() catches it, logs, and leaves the snapshot in place.
class SnapshotShapeError : public std::runtime_error {
 public:
  SnapshotShapeError() : std::runtime_error("TypeError") {}
};

// The per-install secret of the snapshot binding, made on first use. None when the credential
// store does not answer: the cache then keeps no snapshot.
QCoro::Task<std::optional<QByteArray>> loadSecret(std::shared_ptr<platform::CredentialStore> store) {
  const QString key = QString::fromLatin1(FileMetadataCache::kSecretKey);
  try {
    const std::optional<QString> stored = co_await store->read(key);
    // 64 hex digits make 32 bytes. fromHex skips characters that are not hex digits, so the second
    // size check catches a 64-character text containing others. Any such value is replaced by a
    // new secret, and snapshots bound with another secret then no longer match.
    if (stored && stored->size() == 64) {
      const QByteArray bytes = QByteArray::fromHex(stored->toLatin1());
      if (bytes.size() == 32) co_return bytes;
    }
    const QByteArray fresh = crypto::secureRandomBytes(32);
    // Written before it is returned: if the write throws, the result is none, and no snapshot gets
    // bound to a secret that was not stored.
    co_await store->write(key, QString::fromLatin1(fresh.toHex()));
    co_return fresh;
  } catch (const std::exception &error) {
    qCDebug(lcFileMetadata).noquote() << "File metadata persistence unavailable:" << errorTypeName(error);
  }
  co_return std::nullopt;
}

std::shared_ptr<async::SharedTask<std::optional<QByteArray>>> secretFor(
    const std::shared_ptr<platform::CredentialStore> &store) {
  // One secret per store for the whole process, so that all caches bind their snapshots alike.
  static QHash<const platform::CredentialStore *, std::shared_ptr<async::SharedTask<std::optional<QByteArray>>>>
      secrets;
  // The slot is filled once and not replaced, so a result of none also stands for the rest of the
  // process.
  auto &slot = secrets[store.get()];
  if (!slot) slot = std::make_shared<async::SharedTask<std::optional<QByteArray>>>(loadSecret(store));
  return slot;
}

// The identity as a JSON array of eight elements: phone, token, trimmed context id and five
// permission values, or five nulls without a full set. Phone "p", token "t" and context " 7 " give
// ["p","t","7",null,null,null,null,null]. The array form keeps neighbouring values apart, and a
// change in any element gives another binding.
QByteArray bindingMaterial(const FileMetadataCache::Account &account) {
  Json list = Json::array();
  list.push_back(json::str(account.phone));
  list.push_back(json::str(account.token.value_or(QString())));
  list.push_back(json::str(account.contextId.value_or(QString()).trimmed()));
  if (account.permissions && account.permissions->is_array() && account.permissions->size() == 5) {
    for (const Json &value : *account.permissions) list.push_back(value);
  } else {
    for (int i = 0; i < 5; ++i) list.push_back(nullptr);
  }
  return json::dumpCompact(list);
}

// An unbound account stores nothing and gets nothing from peek, though its reads still run. A
// missing context id does not matter here as long as contextReady is set.
bool isBound(const FileMetadataCache::Account &account) {
  return account.authenticated && account.token && !account.token->trimmed().isEmpty() && account.contextReady;
}

Json textList(const QStringList &values) {
  Json list = Json::array();
  for (const QString &value : values) list.push_back(json::str(value));
  return list;
}

// Cut to kMaxTextLength UTF-16 code units, never inside a surrogate pair.
Json projectText(const std::string &text) {
  // A text has at least as many UTF-8 bytes as UTF-16 units, so a short byte count settles it
  // without decoding. Only longer texts are converted and counted exactly.
  if (text.size() <= size_t(FileMetadataCache::kMaxTextLength)) return text;
  QString value = json::qstr(text);
  if (value.size() <= FileMetadataCache::kMaxTextLength) return text;
  qsizetype cut = FileMetadataCache::kMaxTextLength;
  if (value.at(cut - 1).isHighSurrogate()) --cut;
  value.truncate(cut);
  return json::str(value);
}

}  // namespace

// ---- Construction ----

FileMetadataCache::FileMetadataCache(AccountProbe probe, Options options, QObject *parent)
    : QObject(parent),
      m_probe(std::move(probe)),
      m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : &async::Clock::system()) {
  liveCaches().append(this);
  if (!m_options.secrets) m_options.secrets = platform::CredentialStore::instancePtr();
  // The binding and identity must be in place before restore() is called: a QCoro task starts
  // running at the call, and may compare both with the snapshot before this constructor returns.
  const Account account = m_probe ? m_probe() : Account();
  m_binding = identityBinding(account);
  if (m_binding) m_identity = bindingMaterial(account);
  m_secret = secretFor(m_options.secrets);
  m_ready = std::make_unique<async::SharedTask<void>>(restore());
}

FileMetadataCache::~FileMetadataCache() {
  // Blocks until a snapshot write on the worker thread has ended, so no write of this cache
  // outlives it.
  if (m_writing.isValid() && !m_writing.isFinished()) m_writing.waitForFinished();
  liveCaches().removeAll(this);
  for (auto it = accountCaches().begin(); it != accountCaches().end();) {
    it = it.value() == this ? accountCaches().erase(it) : std::next(it);
  }
}

// The phone comes from the user record when it has one, else from the current phone, else it is
// empty. The permissions array must keep exactly five elements, because bindingMaterial replaces
// any other length with nulls. Without a summary they stay unset.
FileMetadataCache::Account FileMetadataCache::accountOf(const account::AuthProvider &account) {
  Account out;
  out.authenticated = account.status() == account::AuthStatus::authenticated;
  out.token = account.sessionToken();
  out.contextReady = account.isIdentityContextReady();
  out.contextId = account.currentIdentityContextId();
  const auto &user = account.userInfo();
  out.phone = user && !user->phonenum().isEmpty() ? user->phonenum() : account.currentPhone().value_or(QString());
  if (const auto summary = account.permissionSummary()) {
    out.permissions = Json::array({summary->isAdmin(), textList(summary->roleCodes()),
                                   textList(summary->permissionCodes()), textList(summary->allowedActions()),
                                   textList(summary->grantedFeatures())});
  }
  return out;
}

FileMetadataCache &FileMetadataCache::of(account::AuthProvider &account) {
  if (FileMetadataCache *cache = accountCaches().value(&account)) return *cache;
  // The cache is a child of the account and is deleted with it. The weak pointer makes the probe
  // report a signed-out account, instead of reading a destroyed one, if it is called that late.
  const QPointer<account::AuthProvider> owner(&account);
  auto *cache = new FileMetadataCache(
      [owner] { return owner ? accountOf(*owner) : Account(); }, Options(), &account);
  accountCaches().insert(&account, cache);
  // Clears as soon as the session reports a change. Reads and peeks probe the account again
  // themselves, so they do not depend on this signal.
  QObject::connect(&account.session(), &account::AccountFacet::changed, cache, &FileMetadataCache::_identityChanged);
  return *cache;
}

std::optional<QString> FileMetadataCache::identityBinding(const Account &account) {
  if (!isBound(account)) return std::nullopt;
  // This hash is compared in memory by _identityChanged. The snapshot carries an HMAC of the same
  // material instead, keyed with the per-install secret.
  return crypto::sha256Hex(bindingMaterial(account));
}

std::optional<QString> FileMetadataCache::identityBinding(const account::AuthProvider &account) {
  return identityBinding(accountOf(account));
}

QCoro::Task<> FileMetadataCache::ready() const {
  return m_ready->result();
}

void FileMetadataCache::_identityChanged() {
  const Account account = m_probe ? m_probe() : Account();
  const std::optional<QString> binding = identityBinding(account);
  // Two unbound states compare equal, so repeated calls while signed out clear nothing.
  if (binding == m_binding) return;
  // Both fields change before clear(), because the write it queues reads them to decide whether
  // and how to bind a snapshot.
  m_binding = binding;
  m_identity = binding ? bindingMaterial(account) : QByteArray();
  clear();
}

// ---- Keys and projections ----

QString FileMetadataCache::cacheKey(const QString &kind, const Json &parameters) {
  QList<std::pair<QString, const Json *>> pairs;
  if (parameters.is_object()) {
    for (auto it = parameters.begin(); it != parameters.end(); ++it) pairs.append({json::qstr(it.key()), &it.value()});
  }
  // Plain code-unit order, so the same parameters in any order give the same key.
  std::sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  // Kind "files" with offset 0 and limit 20 gives ["files",["limit",20],["offset",0]]. Parameters
  // that are not an object add no pairs, so they share the key of an empty object.
  Json key = Json::array();
  key.push_back(json::str(kind));
  for (const auto &[name, value] : pairs) key.push_back(Json::array({json::str(name), *value}));
  return json::dumpCompactText(key);
}

Json FileMetadataCache::_metadata(const Json &map) {
  Json out = Json::object();
  const auto &allowed = allowedKeys();
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (!allowed.contains(it.key())) continue;
    // "summary" can also arrive as plain text or another value; it is kept only as an object,
    // whose own members are then filtered in turn.
    if (it.key() == "summary" && !it.value().is_object()) continue;
    out[it.key()] = _project(it.value());
  }
  return out;
}

// Calls itself for nested values, so the name filter, the list limit and the text limit hold at
// every depth. Null and types without a case here become null.
Json FileMetadataCache::_project(const Json &value) {
  switch (value.type()) {
    case Json::value_t::object:
      return _metadata(value);
    case Json::value_t::array: {
      Json out = Json::array();
      const size_t count = std::min<size_t>(value.size(), kMaxListItems);
      for (size_t i = 0; i < count; ++i) out.push_back(_project(value[i]));
      return out;
    }
    case Json::value_t::string:
      return projectText(value.get_ref<const std::string &>());
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return value;
    default:
      return nullptr;
  }
}

// One day (86,400,000 ms) for "file_detail", two minutes (120,000 ms) for other kinds. The kind is
// not stored with an entry, so peek judges the age by the kind it is asked for.
qint64 FileMetadataCache::ttlMs(const QString &kind) {
  return kind == u"file_detail" ? 86400LL * 1000 : 120LL * 1000;
}

// Wall-clock time rather than time since start, because entry times are saved in the snapshot and
// compared again after a restart.
qint64 FileMetadataCache::nowMs() const {
  return m_clock->nowUtc().toMSecsSinceEpoch();
}

// ---- Reads ----

QCoro::Task<Json> FileMetadataCache::read(QString kind, Json parameters, Loader loader) {
  // Copies the reply, so the caller may change its Json without touching the one shared with other
  // readers.
  const std::shared_ptr<const Json> reply = co_await readShared(std::move(kind), std::move(parameters), std::move(loader));
  co_return Json(*reply);
}

// Does not look at stored entries: a caller wanting a cached answer calls peek first. The identity
// check comes before the lookup because it may empty m_pending, which keeps a caller from joining
// a read begun for the previous identity.
QCoro::Task<std::shared_ptr<const Json>> FileMetadataCache::readShared(QString kind, Json parameters, Loader loader) {
  _identityChanged();
  const QString key = cacheKey(kind, parameters);
  if (const auto it = m_pending.constFind(key); it != m_pending.constEnd()) return it.value()->result();
  // _fetch may run to its end inside this call and have removed its key already. Inserting it
  // afterwards would leave a finished task that answers later reads of the key until the next
  // clear().
  auto task = std::make_shared<async::SharedTask<std::shared_ptr<const Json>>>(_fetch(key, std::move(loader)));
  // A loader that finished at once has already left; only a read still running is shared.
  if (!task->isDone()) m_pending.insert(key, task);
  return task->result();
}

// The guard tells whether the cache still exists after the wait, the generation whether it was
// cleared meanwhile. Members may be touched only after the guard has been checked.
QCoro::Task<std::shared_ptr<const Json>> FileMetadataCache::_fetch(QString key, Loader loader) {
  const async::Guard life = m_life.guard();
  const quint64 generation = m_generation;
  try {
    auto result = std::make_shared<const Json>(co_await loader());
    // The cache is gone: the reply still goes to the caller, but nothing is stored.
    if (!life) co_return std::shared_ptr<const Json>(result);
    _identityChanged();
    // The reply belongs to an identity or state that was left during the wait, so it is refused
    // rather than shown. The 409 passes through the catch below, where the moved generation
    // prevents both clearing and removal.
    if (generation != m_generation) {
      throw api::ApiException(QStringLiteral("身份或资料已变化，请重新加载"), 409);
    }
    if (m_binding) store(key, *result);
    if (generation == m_generation) m_pending.remove(key);
    co_return std::shared_ptr<const Json>(result);
  } catch (const api::ApiException &error) {
    if (life) {
      const bool unauthorized = dynamic_cast<const api::AuthException *>(&error) || error.errorCode() == 401 ||
                                error.errorCode() == 403;
      // A refusal empties the whole cache, not just this key. clear() moves the generation, so the
      // removal after it is skipped; m_pending is empty by then.
      if (generation == m_generation && unauthorized) clear();
      if (generation == m_generation) m_pending.remove(key);
    }
    throw;
  } catch (...) {
    // Dropping the task lets the next read try again. After a clear() the key may already belong
    // to a newer read, which must stay.
    if (life && generation == m_generation) m_pending.remove(key);
    throw;
  }
}

std::optional<Json> FileMetadataCache::peek(const QString &kind, const Json &parameters) {
  _identityChanged();
  if (!m_binding) return std::nullopt;
  const auto it = m_entries.find(cacheKey(kind, parameters));
  if (it == m_entries.end()) return std::nullopt;
  const Entry &entry = *it.value();
  // The limit is inclusive: an entry exactly 120,000 ms old is still served, one at 120,001 ms is
  // not.
  if (nowMs() - entry.time <= ttlMs(kind)) return json::objectOrEmpty(entry.data);
  // Stale: dropped from memory only; the next write of the snapshot leaves it out.
  eraseEntry(it.value());
  return std::nullopt;
}

// ---- Entries ----

void FileMetadataCache::store(const QString &key, const Json &result) {
  Entry entry;
  entry.key = key;
  entry.time = nowMs();
  // Only the projection is kept; the reader that triggered this store still gets the full reply.
  entry.data = _project(result);
  Json stored = Json::object();
  stored["time"] = entry.time;
  stored["data"] = entry.data;
  entry.entryJson = json::dumpCompact(stored);
  // Measured on the encoded time and data, without the key. This text is kept and reused for each
  // snapshot, so the entry is encoded once.
  if (entry.entryJson.size() > kMaxEntryBytes) return;
  entry.keyJson = json::dumpCompact(json::str(key));
  // Erasing and inserting again moves the key to the end of m_order, which makes it the last to be
  // evicted.
  if (const auto it = m_entries.find(key); it != m_entries.end()) eraseEntry(it.value());
  insertEntry(std::move(entry));
  evictToBounds();
  persist();
}

void FileMetadataCache::insertEntry(Entry entry) {
  const QString key = entry.key;
  // Counts the comma that separates this member from the one before, so it must run before
  // push_back. From 2 for the braces, members of 10 and 20 bytes give 12, then 33.
  m_totalBytes += entry.memberBytes() + (m_order.empty() ? 0 : 1);
  m_order.push_back(std::move(entry));
  // The map holds list iterators, which must stay valid while other entries come and go.
  m_entries.insert(key, std::prev(m_order.end()));
}

void FileMetadataCache::eraseEntry(Entries::iterator it) {
  // Mirrors insertEntry, with the comma counted while the entry is still in the list. Taking the
  // 10-byte member out of 33 leaves 22, and the 20-byte one then leaves 2.
  m_totalBytes -= it->memberBytes() + (m_order.size() > 1 ? 1 : 0);
  // The map entry goes first, because the key is read from the list node that the next step
  // destroys.
  m_entries.remove(it->key);
  m_order.erase(it);
}

void FileMetadataCache::evictToBounds() {
  // The running total stands for the compact JSON of the whole map, so no re-encoding is needed.
  while (!m_order.empty() && (int(m_order.size()) > kMaxEntries || m_totalBytes > kMaxTotalBytes)) {
    // The front is the entry stored longest ago; peek does not reorder, so frequent use does not
    // protect an entry.
    eraseEntry(m_order.begin());
  }
}

void FileMetadataCache::clearEntries() {
  m_order.clear();
  m_entries.clear();
  // The two braces of an empty JSON object.
  m_totalBytes = 2;
}

// Raising the generation makes running fetches end in the 409 and turns queued writes away.
// Emptying m_pending means later reads start their own loader. With no entries left, the queued
// write removes the snapshot.
void FileMetadataCache::clear() {
  ++m_generation;
  clearEntries();
  m_pending.clear();
  persist();
}

void FileMetadataCache::invalidateSession(const std::optional<QString> &sessionToken,
                                          const std::optional<QString> &contextId) {
  if (!sessionToken || sessionToken->isEmpty()) return;
  // A copy: clearing must not depend on caches coming or going meanwhile.
  const auto caches = liveCaches();
  for (FileMetadataCache *cache : caches) {
    // Checked against the current list before use, since the copy may hold a pointer to a cache
    // destroyed earlier in this loop.
    if (!liveCaches().contains(cache) || !cache->m_probe) continue;
    const Account account = cache->m_probe();
    if (!account.authenticated || account.token != sessionToken) continue;
    // A missing context id and an empty one count as the same; here the ids are not trimmed.
    if (account.contextId.value_or(QString()) != contextId.value_or(QString())) continue;
    cache->clear();
  }
}

QStringList FileMetadataCache::keys() const {
  QStringList out;
  for (const Entry &entry : m_order) out << entry.key;
  return out;
}

// Joins the texts encoded when each entry was made. The output length is what m_totalBytes tracks,
// so a change of format here must be matched in the byte counting.
void FileMetadataCache::appendEntries(QByteArray &out) const {
  out += '{';
  bool first = true;
  for (const Entry &entry : m_order) {
    if (!first) out += ',';
    first = false;
    out += entry.keyJson;
    out += ':';
    out += entry.entryJson;
  }
  out += '}';
}

QByteArray FileMetadataCache::entriesJson() const {
  QByteArray out;
  out.reserve(m_totalBytes);
  appendEntries(out);
  return out;
}

// ---- Snapshot ----

QByteArrayView FileMetadataCache::snapshotBytes(const QByteArray &secret) {
  const QByteArray binding = crypto::hmacSha256Hex(secret, m_identity).toLatin1();
  // resize(0) keeps the allocation for the next snapshot. The returned view points into this
  // buffer and is valid until the next call, so persistJob copies it before handing it to the
  // worker.
  m_snapshotBuffer.resize(0);
  // The fixed text around the binding and entries takes 12 + 12 + 1 = 25 bytes, which fits in the
  // 32 added here.
  m_snapshotBuffer.reserve(m_totalBytes + binding.size() + 32);
  m_snapshotBuffer += "{\"binding\":\"";
  m_snapshotBuffer += binding;
  m_snapshotBuffer += "\",\"entries\":";
  appendEntries(m_snapshotBuffer);
  m_snapshotBuffer += '}';
  return m_snapshotBuffer;
}

void FileMetadataCache::persist() {
  // The number lets persistJob skip outdated work: if requests 5, 6 and 7 are queued before 5 gets
  // past its check, only 7 writes.
  const quint64 request = ++m_persistRequests;
  const quint64 generation = m_generation;
  const async::Guard life = m_life.guard();
  async::runDetached(lcFileMetadata, m_persistChain.run([this, life, generation, request]() -> QCoro::Task<> {
    if (!life) co_return;
    co_await persistJob(generation, request);
  }));
}

QCoro::Task<> FileMetadataCache::persistJob(quint64 generation, quint64 request) {
  const async::Guard life = m_life.guard();
  const std::optional<QByteArray> secret = co_await m_secret->result();
  if (!life) co_return;
  // A later clear or store queued its own write, which will see this state or a newer one.
  if (generation != m_generation || request != m_persistRequests) co_return;
  store::SnapshotStore snapshots(m_options.snapshotArea);
  const QString key = QString::fromLatin1(kSnapshotKey);
  // Comes before the secret check, so an old snapshot is removed even when the credential store
  // gives no secret.
  if (m_order.empty() || !m_binding) {
    snapshots.remove(key);
    co_return;
  }
  if (!secret) co_return;
  // The write ends in a sync to disk, which on a busy disk holds the thread for a frame or many:
  // the pool does it, the chain keeps the writes in order.
  m_writing = async::onWorkerThread([area = m_options.snapshotArea, key, bytes = snapshotBytes(*secret).toByteArray()] {
    return store::SnapshotStore(area).write(key, bytes);
  });
  // m_writing is kept as a member so the destructor can wait for it. No member is used after this
  // wait, as the cache may be gone by then.
  const bool written = co_await QFuture<bool>(m_writing);
  if (!written) qCDebug(lcFileMetadata).noquote() << "File metadata persistence unavailable: FileSystemException";
}

// Queues an empty job, which ends after the writes queued before it. It says nothing of whether
// they succeeded.
QCoro::Task<> FileMetadataCache::persisted() {
  co_await m_persistChain.run([]() -> QCoro::Task<> { co_return; });
}

bool FileMetadataCache::_readSnapshot(QByteArrayView bytes, const std::optional<QString> &binding,
                                      QList<StoredEntry> &entries) {
  entries.clear();
  // UTF-8 never has fewer bytes than the text has UTF-16 code units: decode only when it may matter.
  const bool tooLong = bytes.size() > kMaxSnapshotCharacters &&
                       (bytes.size() > 3 * kMaxSnapshotCharacters ||
                        QString::fromUtf8(bytes).size() > kMaxSnapshotCharacters);
  const Json document = json::parse(bytes);
  if (!document.is_object()) throw SnapshotShapeError();
  const Json *stored = json::find(document, "binding");
  const bool matches =
      binding && stored && stored->is_string() && json::qstr(stored->get<std::string>()) == *binding;
  // False tells restore() to remove the snapshot: it belongs to another identity or secret, or is
  // too long. Text that does not parse has thrown before this point.
  if (!matches || tooLong) return false;
  const Json *map = json::find(document, "entries");
  if (!map || !map->is_object()) throw SnapshotShapeError();
  int taken = 0;
  // Skipped entries count towards kMaxEntries too, so this bounds the entries examined, not just
  // those taken.
  for (auto it = map->begin(); it != map->end() && taken < kMaxEntries; ++it, ++taken) {
    const Json *time = json::find(it.value(), "time");
    const Json *data = json::find(it.value(), "data");
    // The file is ours, but it is still outside bytes: odd entries are skipped, data projected again.
    if (!time || !time->is_number_integer() || !data || !data->is_object()) continue;
    StoredEntry entry{json::qstr(it.key()), time->get<qint64>(), _project(*data), {}};
    Json value = Json::object();
    value["time"] = entry.time;
    value["data"] = entry.data;
    entry.entryJson = json::dumpCompact(value);
    if (entry.entryJson.size() > kMaxEntryBytes) continue;
    entries.append(std::move(entry));
  }
  return true;
}

// Runs once, from the constructor. If the cache was cleared while the secret was loading, it
// leaves the snapshot to the write that clear() queued.
QCoro::Task<> FileMetadataCache::restore() {
  const async::Guard life = m_life.guard();
  const quint64 generation = m_generation;
  const std::optional<QByteArray> secret = co_await m_secret->result();
  if (!life || generation != m_generation) co_return;
  store::SnapshotStore snapshots(m_options.snapshotArea);
  const QString key = QString::fromLatin1(kSnapshotKey);
  const std::optional<QByteArray> bytes = snapshots.read(key);
  if (!bytes) co_return;
  try {
    std::optional<QString> expected;
    // Without a bound account or a secret this stays empty, nothing matches, and the snapshot is
    // removed below.
    if (m_binding && secret) expected = crypto::hmacSha256Hex(*secret, m_identity);
    QList<StoredEntry> stored;
    if (_readSnapshot(*bytes, expected, stored)) {
      for (StoredEntry &item : stored) {
        if (m_entries.contains(item.key)) continue;  // fetched meanwhile: the newer one wins
        Entry entry;
        entry.key = item.key;
        // The original time is kept, so a restart does not make an entry younger; expired ones are
        // restored too and dropped when peek meets them.
        entry.time = item.time;
        entry.data = std::move(item.data);
        entry.entryJson = std::move(item.entryJson);
        entry.keyJson = json::dumpCompact(json::str(entry.key));
        insertEntry(std::move(entry));
      }
      evictToBounds();
      co_return;
    }
    snapshots.remove(key);
  } catch (const std::exception &error) {
    qCDebug(lcFileMetadata).noquote() << "File metadata restore unavailable:" << errorTypeName(error);
  }
}

}  // namespace veltro::files

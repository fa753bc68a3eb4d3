/*
 * Keeps the guest credential in the credential store and conversation snapshots in two places, a
 * process-wide memory cache and files on disk. Snapshots are looked up by actor key, whose phone
 * part picks the folder, so every organization of one user shares a folder. Reads try memory
 * before disk, which is why each write or removal has to touch both.
 */
#include "expert/services/ai_expert_storage.h"

#include "foundation/crypto/crypto.h"
#include "foundation/store/snapshot_store.h"
#include "foundation/text/date_time.h"
#include "credentials/credential_store.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>

namespace veltro::expert {

namespace {

QString key(const char *name) { return QString::fromLatin1(name); }

// One cache for the whole process, created on first use. It has no lock, so all snapshot calls
// belong on one thread.
QHash<QString, Json> &runtimeChatSnapshotByUser() {
  static QHash<QString, Json> cache;
  return cache;
}

// The phone number of a user's actor key ("user_<phone>[_organization_...]"), empty for a guest.
QString phoneOf(const QString &actorKey) {
  if (!actorKey.startsWith(u"user_")) return {};
  // Skips the five characters of "user_". For "user_555_organization_7" the rest is
  // "555_organization_7", the marker sits at 3 and the result is "555"; without a marker the whole
  // rest is the phone.
  const QString rest = actorKey.mid(5);
  const qsizetype org = rest.indexOf(QStringLiteral("_organization_"));
  return org < 0 ? rest : rest.left(org);
}

// One folder per user (named by a hash of the phone number) and one for guests, so that a user's
// conversations can be removed without knowing every organization they were kept under.
QString areaOfPhone(const QString &phone) {
  if (phone.isEmpty()) return QStringLiteral("expert_snapshots_guest");
  // Changing the hash, the cut to 24 characters or the prefix would leave existing folders
  // unfound.
  return QStringLiteral("expert_snapshots_") + crypto::sha256Hex(phone.toUtf8()).left(24);
}

store::SnapshotStore storeOf(const QString &actorKey) { return store::SnapshotStore(areaOfPhone(phoneOf(actorKey))); }

}  // namespace

QCoro::Task<std::optional<AiExpertGuestAuth>> loadAiExpertGuestAuth(QDateTime nowUtc) {
  platform::CredentialStore &store = platform::CredentialStore::instance();
  QString token;
  QString guestId;
  QString expiresAt;
  try {
    // An absent entry becomes an empty string and fails the check below, whereas a store error
    // returns early and deletes nothing.
    token = (co_await store.read(key(kGuestTokenKey))).value_or(QString()).trimmed();
    guestId = (co_await store.read(key(kGuestIdKey))).value_or(QString()).trimmed();
    expiresAt = (co_await store.read(key(kGuestExpiresAtKey))).value_or(QString()).trimmed();
  } catch (const platform::CredentialStoreError &) {
    co_return std::nullopt;  // unreadable: left as it is
  }
  const std::optional<QDateTime> expiry = time::parseIsoLenient(expiresAt);
  // All three entries must be usable together. An expiry equal to the current time still passes;
  // one second later the credential is cleared.
  if (!token.isEmpty() && !guestId.isEmpty() && expiry && expiry->isValid() && *expiry >= nowUtc) {
    co_return AiExpertGuestAuth{token, guestId};
  }
  co_await clearAiExpertGuestAuth();
  co_return std::nullopt;
}

// Store errors reach the caller. The expiry is written last, so a first save cut short is
// incomplete, and the next load rejects and clears it.
QCoro::Task<> saveAiExpertGuestAuth(QString expiresAt, QString guestId, QString token) {
  platform::CredentialStore &store = platform::CredentialStore::instance();
  co_await store.write(key(kGuestTokenKey), token.trimmed());
  co_await store.write(key(kGuestIdKey), guestId.trimmed());
  co_await store.write(key(kGuestExpiresAtKey), expiresAt.trimmed());
}

QCoro::Task<> clearAiExpertGuestAuth() {
  platform::CredentialStore &store = platform::CredentialStore::instance();
  try {
    // The token goes first: once it is gone, loading refuses whatever a later failed removal
    // leaves behind.
    co_await store.remove(key(kGuestTokenKey));
    co_await store.remove(key(kGuestIdKey));
    co_await store.remove(key(kGuestExpiresAtKey));
  } catch (const platform::CredentialStoreError &) {
  }
}

QString _chatSnapshotPrefsKey(const QString &actorKey) { return QStringLiteral("env_expert_chat_snapshot_v1_") + actorKey; }

std::optional<Json> AiExpertSnapshots::read(const QString &actorKey) {
  if (actorKey.isEmpty()) return std::nullopt;
  // Only writes fill the cache; a snapshot found on disk is parsed again on each read until one is
  // written.
  if (const auto it = runtimeChatSnapshotByUser().constFind(actorKey); it != runtimeChatSnapshotByUser().constEnd()) {
    return *it;
  }
  const std::optional<QByteArray> bytes = storeOf(actorKey).read(_chatSnapshotPrefsKey(actorKey));
  if (!bytes || bytes->trimmed().isEmpty()) return std::nullopt;
  std::optional<Json> parsed = json::tryParse(*bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

QByteArray AiExpertSnapshots::encode(const Json &snapshot) { return json::dumpCompact(snapshot); }

void AiExpertSnapshots::write(const QString &actorKey, const Json &snapshot) {
  if (actorKey.isEmpty()) return;
  // From here on, reads in this run get this snapshot without going to disk.
  runtimeChatSnapshotByUser().insert(actorKey, snapshot);
  storeOf(actorKey).write(_chatSnapshotPrefsKey(actorKey), encode(snapshot));
}

void AiExpertSnapshots::remove(const QString &actorKey) {
  if (actorKey.isEmpty()) return;
  // Removing only the file would let reads keep answering from memory.
  runtimeChatSnapshotByUser().remove(actorKey);
  storeOf(actorKey).remove(_chatSnapshotPrefsKey(actorKey));
}

void AiExpertSnapshots::removeUser(const QString &phone) {
  const QString number = phone.trimmed();
  // An empty number stands for guests, both in the cache comparison and in the folder name, so
  // going on would wipe guest conversations.
  if (number.isEmpty()) return;
  for (auto it = runtimeChatSnapshotByUser().begin(); it != runtimeChatSnapshotByUser().end();) {
    if (phoneOf(it.key()) == number) {
      // Erasing returns the next entry, so the loop advances only in the other branch. Number
      // "555" matches "user_555" and "user_555_organization_7", but not "user_5551".
      it = runtimeChatSnapshotByUser().erase(it);
    } else {
      ++it;
    }
  }
  store::SnapshotStore(areaOfPhone(number)).removeAll();
}

void AiExpertSnapshots::removeEverything() {
  runtimeChatSnapshotByUser().clear();
  const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
  // Folder names hold hashes, so users can't be listed from them; the pattern finds user and guest
  // folders alike and must keep matching the prefix used when naming them.
  for (const QString &folder : data.entryList({QStringLiteral("expert_snapshots_*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
    store::SnapshotStore(folder).removeAll();
  }
}

}  // namespace veltro::expert

#pragma once
// What the expert screen keeps: the guest credentials in the secure credential store, and one
// conversation snapshot per actor. Snapshots go to files (0600, named by a SHA-256 of the snapshot
// key) under the application data folder, never into the preference file: they hold whole
// conversations. A per-process cache, shared by every expert screen, is read first.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::expert {

inline constexpr char kGuestTokenKey[] = "env_expert_guest_token_v1";
inline constexpr char kGuestIdKey[] = "env_expert_guest_id_v1";
inline constexpr char kGuestExpiresAtKey[] = "env_expert_guest_expires_at_v1";

struct AiExpertGuestAuth {
  QString token;
  QString guestId;
};

// Reads the guest credentials; none when they are missing, incomplete or expired (those keys are
// removed), and none without touching the store when it cannot be read.
[[nodiscard]] QCoro::Task<std::optional<AiExpertGuestAuth>> loadAiExpertGuestAuth(QDateTime nowUtc);
// Writes token, id and expiry in that order. Throws platform::CredentialStoreError.
[[nodiscard]] QCoro::Task<> saveAiExpertGuestAuth(QString expiresAt, QString guestId, QString token);
// Removes token, id and expiry in that order; the first failure ends the removals silently.
[[nodiscard]] QCoro::Task<> clearAiExpertGuestAuth();

// "env_expert_chat_snapshot_v1_" followed by the actor key.
[[nodiscard]] QString _chatSnapshotPrefsKey(const QString &actorKey);

class AiExpertSnapshots {
 public:
  // The cache entry, else the stored snapshot when it is a JSON object.
  [[nodiscard]] static std::optional<Json> read(const QString &actorKey);
  // The cache entry is set before the file is written; a failed write leaves the cache as it is.
  static void write(const QString &actorKey, const Json &snapshot);
  static void remove(const QString &actorKey);
  // Every snapshot of the user with this phone number, cached and stored, whatever organization it
  // was kept under (on sign-out: none of that account's conversations stays on the machine).
  static void removeUser(const QString &phone);
  // Every expert snapshot of every actor, cached and stored (tests start from nothing).
  static void removeEverything();
  // The compact JSON written for a snapshot.
  [[nodiscard]] static QByteArray encode(const Json &snapshot);
};

}  // namespace veltro::expert

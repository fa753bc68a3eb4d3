#pragma once
// Local copies of input the service has not confirmed yet (a form whose draft failed, a page typed
// into offline, an expired session): one file per account and identity context under the
// application data folder (a SnapshotStore: hashed name, 0600, replaced atomically), holding one
// entry per editor and object. An entry is written while its input is unconfirmed and removed once
// the service confirmed it; the editor offers it ("恢复未保存的内容") when the same object opens
// again, also after a crash. Nothing in it is ever sent without the user.
//
// The file is read back as outside input (it may be damaged or edited): parseUnsentInputFile
// checks it whole and keeps only well-formed entries within the limits.

#include "foundation/json/json.h"
#include "foundation/store/snapshot_store.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace veltro::store {

struct UnsentInput {
  QString key;       // the editor and its object, e.g. "record:e1:tpl-op"
  QDateTime savedAt;  // UTC
  Json content = Json::object();
};

inline constexpr qsizetype kUnsentInputMaxFileBytes = 8 * 1024 * 1024;
inline constexpr qsizetype kUnsentInputMaxEntries = 200;
inline constexpr qsizetype kUnsentInputMaxKeyLength = 400;

// The entries of a local copy file, newest last; nullopt when the bytes are not one. Entries with a
// bad key, time or content are skipped; a repeated key keeps its last entry.
[[nodiscard]] std::optional<QList<UnsentInput>> parseUnsentInputFile(QByteArrayView bytes);
[[nodiscard]] QByteArray encodeUnsentInputFile(const QList<UnsentInput> &entries);

class UnsentInputStore {
 public:
  // The application's store, its scope set by the composition root as the account changes.
  [[nodiscard]] static UnsentInputStore &instance();

  explicit UnsentInputStore(QString area = QStringLiteral("unsent_input"));

  // The signed-in account (its phone or id) and identity context; either blank: no scope, and
  // nothing is kept.
  void setScope(const QString &account, const QString &identity);
  // The current scope's key, empty when there is none. Editors keep the scope they opened in, so a
  // copy written after a sign-out still lands with its own account.
  [[nodiscard]] QString scope() const { return m_scope; }
  [[nodiscard]] static QString scopeOf(const QString &account, const QString &identity);

  [[nodiscard]] std::optional<UnsentInput> find(const QString &scope, const QString &key) const;
  [[nodiscard]] QList<UnsentInput> entries(const QString &scope) const;
  // Replaces the entry of `key`; false when nothing could be written (no scope, a disk error).
  bool put(const QString &scope, const QString &key, const Json &content,
           const QDateTime &savedAt = QDateTime::currentDateTimeUtc());
  // True when no entry of `key` is left.
  bool remove(const QString &scope, const QString &key);

  [[nodiscard]] QString filePath(const QString &scope) const { return m_files.filePath(scope); }

 private:
  bool writeEntries(const QString &scope, const QList<UnsentInput> &entries);

  SnapshotStore m_files;
  QString m_scope;
};

}  // namespace veltro::store

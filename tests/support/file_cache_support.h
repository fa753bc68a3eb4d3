#pragma once
// File metadata caches for tests: an account that is signed in with a ready identity context, and
// an entry stored through a read that answers at once.

#include "await_task.h"
#include "foundation/json/json.h"
#include "files/services/file_metadata_cache.h"

#include <QString>
#include <memory>

namespace veltro::test {

// Follows `account`, which the test may change (then call _identityChanged()).
inline files::FileMetadataCache::AccountProbe probeOf(std::shared_ptr<files::FileMetadataCache::Account> account) {
  return [account] { return *account; };
}

inline files::FileMetadataCache::Account signedInAccount(const QString &token, const QString &contextId,
                                                         const QString &phone = QStringLiteral("13800000000")) {
  files::FileMetadataCache::Account account;
  account.authenticated = true;
  account.token = token;
  account.contextReady = true;
  account.contextId = contextId;
  account.phone = phone;
  return account;
}

inline files::FileMetadataCache::AccountProbe signedInAs(const QString &token, const QString &contextId) {
  return probeOf(std::make_shared<files::FileMetadataCache::Account>(signedInAccount(token, contextId)));
}

// Stores one entry of `kind` (no parameters) through a read whose reply is `reply`.
inline void fillCache(files::FileMetadataCache &cache, const QString &kind = QStringLiteral("cloud"),
                      Json parameters = Json::object(), Json reply = Json::object({{"total", 1}})) {
  awaitTask(cache.read(kind, std::move(parameters), [reply]() -> QCoro::Task<Json> { co_return reply; }));
}

}  // namespace veltro::test

// The saved-accounts document of the credential store: a document that reads writes back to one that
// reads as the same accounts, tokens and active phone.

#include "foundation/json/json.h"
#include "fuzz_support.h"
#include "account/services/account_session_store.h"

using namespace veltro;

namespace {
Json withoutDisplayName(Json account) {
  if (Json *user = account.contains("user") ? &account["user"] : nullptr; user && user->is_object()) {
    user->erase("displayName");
  }
  return account;
}

bool same(const account::AccountSessions &a, const account::AccountSessions &b) {
  if (a.activePhone != b.activePhone || a.accounts.size() != b.accounts.size()) return false;
  for (qsizetype i = 0; i < a.accounts.size(); ++i) {
    if (a.accounts[i].token != b.accounts[i].token) return false;
    if (a.accounts[i].user.phonenum() != b.accounts[i].user.phonenum()) return false;
    // A blank display name falls back to the phone number as it is, which the next read trims like
    // any stored display name: the name shown stays the same.
    if (a.accounts[i].user.displayName().trimmed() != b.accounts[i].user.displayName().trimmed()) return false;
    if (json::dumpCompact(withoutDisplayName(a.accounts[i].toJson())) !=
        json::dumpCompact(withoutDisplayName(b.accounts[i].toJson()))) {
      return false;
    }
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  account::AccountSessions sessions;
  try {
    sessions = account::AccountSessionStore::parseDocument(QString::fromUtf8(input));
  } catch (const account::AccountSessionFormatError &) {
    return 0;
  }
  const QString written = account::AccountSessionStore::encodeDocument(sessions);
  account::AccountSessions again;
  try {
    again = account::AccountSessionStore::parseDocument(written);
  } catch (const account::AccountSessionFormatError &) {
    FUZZ_CHECK(!"a written document must read again");
  }
  FUZZ_CHECK(same(sessions, again));
  return 0;
}

/*
 * Hands out a UUID that stays the same for as long as the fingerprint does, and sorts send
 * failures by exception type.
 */
#include "work/models/request_id_keeper.h"

#include "foundation/crypto/uuid.h"
#include "foundation/net/http_client.h"

#include <exception>

namespace veltro::work {

QString RequestIdKeeper::idFor(const QByteArray &fingerprint) {
  if (m_id.isEmpty() || fingerprint != m_fingerprint) {
    m_fingerprint = fingerprint;
    m_id = uuid::uuidV4();
  }
  return m_id;
}

void RequestIdKeeper::answered() {
  m_fingerprint.clear();
  m_id.clear();
}

bool serviceAnswered(const std::exception_ptr &failure) {
  // Null means nothing was thrown, and `rethrow_exception` requires a non-null pointer.
  if (!failure) return true;
  try {
    std::rethrow_exception(failure);
  } catch (const net::HttpError &) {
    return false;
  } catch (...) {
    return true;
  }
}

}  // namespace veltro::work

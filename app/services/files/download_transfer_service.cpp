#include "services/files/download_transfer_service.h"

#include "foundation/crypto/crypto.h"

namespace veltro::files {

DownloadTransferService::DownloadTransferService(QObject *parent) : QObject(parent) {}

std::optional<QString> DownloadTransferService::storageScopeFor(const QString &phone, const QString &contextId) {
  if (phone.isEmpty() || contextId.isEmpty()) return std::nullopt;
  return crypto::sha256Hex((phone + QChar(u'\0') + contextId).toUtf8());
}

QCoro::Task<> DownloadTransferService::updateSession(QString phone, QString contextId, QString token) {
  const QString nextPhone = phone.trimmed();
  const QString nextContext = contextId.trimmed();
  if (m_scope && nextPhone == m_phone && nextContext == m_contextId) {
    m_token = token;
    ++m_initializeCount;
    Q_EMIT sessionChanged();
    co_return;
  }
  // The full service pauses and cancels every transfer here ("session_changed"), fails pending
  // waits with kSessionChangedText and persists and clears the transfer list first.
  ++m_switchCount;
  m_phone = nextPhone;
  m_contextId = nextContext;
  m_token = token;
  m_scope = storageScopeFor(nextPhone, nextContext);
  ++m_initializeCount;
  Q_EMIT sessionChanged();
}

}  // namespace veltro::files

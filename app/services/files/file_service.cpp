/*
 * Settles which identity context a file call runs in: a caller's id that is not blank wins without
 * asking the probe, which serves only as a fallback.
 */
#include "services/files/file_service.h"

#include "services/api/api_exception.h"

namespace veltro::files {

FileService::FileService(IdentityProbe probe) : m_probe(std::move(probe)) {}

QString FileService::_requireIdentityContextId(const std::optional<QString> &contextId) const {
  const QString given = contextId.value_or(QString()).trimmed();
  if (!given.isEmpty()) return given;
  // Calling an empty std::function throws std::bad_function_call, so without a probe the lookup
  // goes straight to the not-ready error.
  if (m_probe) {
    const IdentityState state = m_probe();
    const QString current = state.currentContextId.value_or(QString()).trimmed();
    if (state.contextReady && !current.isEmpty()) return current;
  }
  api::ApiExceptionDetails details;
  details.errorKey = QStringLiteral("FILE_IDENTITY_CONTEXT_NOT_READY");
  throw api::FileIdentityContextNotReadyException(QStringLiteral("当前身份正在加载，请稍候"), 409, details);
}

}  // namespace veltro::files

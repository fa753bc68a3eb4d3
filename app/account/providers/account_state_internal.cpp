#include "account/providers/account_state_internal.h"

#include "channels/method_channel.h"
#include "credentials/credential_store.h"
#include "foundation/async/clock.h"
#include "foundation/json/json.h"
#include "foundation/log/redaction.h"
#include "foundation/store/preferences.h"
#include "api/api_type_error.h"

VELTRO_LOG_AREA(lcAuthProvider, "AuthProvider")

namespace veltro::account::auth_internal {

namespace {

QString nullText(const std::optional<QString> &value) { return value ? *value : QStringLiteral("null"); }

QString credentialStoreCode(platform::CredentialStoreError::Kind kind) {
  switch (kind) {
    case platform::CredentialStoreError::Kind::Unavailable: return QStringLiteral("unavailable");
    case platform::CredentialStoreError::Kind::AccessDenied: return QStringLiteral("access_denied");
    case platform::CredentialStoreError::Kind::Other: break;
  }
  return QStringLiteral("other");
}

}  // namespace

store::Preferences &prefs() { return store::Preferences::instance(); }

Failure classify(const std::exception_ptr &error) {
  Failure failure;
  failure.error = error;
  try {
    std::rethrow_exception(error);
  } catch (const api::AuthException &e) {
    failure.kind = Failure::Kind::auth;
    failure.api = std::make_shared<api::AuthException>(e);
    failure.typeName = QString::fromLatin1(e.typeName());
    failure.text = e.message();
  } catch (const api::ApiException &e) {
    failure.kind = Failure::Kind::api;
    failure.api = std::make_shared<api::ApiException>(e);
    failure.typeName = QString::fromLatin1(e.typeName());
    failure.text = e.message();
  } catch (const platform::CredentialStoreError &e) {
    failure.typeName = QStringLiteral("CredentialStoreError");
    failure.platformCode = credentialStoreCode(e.kind());
    failure.text = e.message();
  } catch (const platform::PlatformException &e) {
    failure.typeName = QStringLiteral("PlatformException");
    failure.platformCode = e.code();
    failure.text = e.message().value_or(QString());
  } catch (const FormatFailure &e) {
    failure.typeName = QStringLiteral("FormatException");
    failure.text = QString::fromUtf8(e.what());
  } catch (const api::ApiTypeError &e) {
    failure.typeName = QStringLiteral("TypeError");
    failure.text = QString::fromUtf8(e.what());
  } catch (const std::invalid_argument &e) {
    failure.typeName = QStringLiteral("ArgumentError");
    failure.text = QString::fromUtf8(e.what());
  } catch (const std::exception &e) {
    failure.typeName = QStringLiteral("Exception");
    failure.text = QString::fromUtf8(e.what());
  } catch (...) {
    failure.typeName = QStringLiteral("Object");
    failure.text = QStringLiteral("unknown exception");
  }
  return failure;
}

std::optional<QString> shortDiagnosticId(const std::optional<QString> &diagnosticId) {
  if (!diagnosticId) return std::nullopt;
  QString compact;
  for (const QChar c : *diagnosticId) {
    if (!c.isSpace()) compact.append(c);
  }
  if (compact.isEmpty()) return std::nullopt;
  if (compact.size() > 64) compact.truncate(64);
  return compact;
}

void logApiException(const QString &operation, const api::ApiException &exception) {
  // Server messages may quote what the user typed: redacted before they reach the log.
  qCDebug(lcAuthProvider).noquote() << operation + QStringLiteral(" failed; errorCode=") +
                                           QString::number(exception.errorCode()) + QStringLiteral("; errorKey=") +
                                           nullText(exception.errorKey()) + QStringLiteral("; errorPhase=") +
                                           nullText(exception.errorPhase()) + QStringLiteral("; errorCategory=") +
                                           nullText(exception.errorCategory()) + QStringLiteral("; diagnosticId=") +
                                           nullText(shortDiagnosticId(exception.diagnosticId())) +
                                           QStringLiteral("; message=") + redaction::redactSecrets(exception.message());
}

void recordLocalFailure(async::Clock &clock, const QString &key, const QString &stage,
                        const std::exception_ptr &error) {
  const Failure failure = classify(error);
  Json record{{"at", json::str(clock.nowUtc().toUTC().toString(Qt::ISODateWithMs))},
              {"stage", json::str(stage)},
              {"type", json::str(failure.typeName)}};
  if (failure.api) {
    record["code"] = failure.api->errorCode();
  } else if (!failure.platformCode.isEmpty()) {
    record["code"] = json::str(failure.platformCode);
  }
  // No stack traces in this build; the record keeps the field for its readers.
  record["stack"] = "";
  const QString text = json::dumpCompactText(record);
  qCDebug(lcAuthProvider).noquote() << key + QStringLiteral(": ") + text;
  prefs().setText(key, text);
}

}  // namespace veltro::account::auth_internal

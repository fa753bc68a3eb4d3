#pragma once
// Small helpers of the account service tests: JSON in test failure messages, the keys of a body in
// order, and the outcome of a call with its failure told apart by type.

#include "fake_service.h"
#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "services/api/api_exception.h"
#include "services/api/api_type_error.h"

#include <QStringList>
#include <QtTest/QtTest>
#include <optional>

namespace QTest {
template <>
inline char *toString(const veltro::Json &value) {
  return qstrdup(value.dump().c_str());
}
}  // namespace QTest

namespace veltro::test {

// The address path of an endpoint file of the service API.
inline QString apiPath(const char *fileName) {
  return QStringLiteral("/service_app_3/api/") + QLatin1String(fileName);
}

inline QStringList keysOf(const Json &object) {
  QStringList keys;
  if (!object.is_object()) return keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.append(QString::fromStdString(it.key()));
  return keys;
}

// An origin where nothing listens (a fake service started and stopped again).
inline QString deadOrigin() {
  FakeService dead;
  if (!dead.start()) return {};
  const QString origin = dead.origin();
  dead.stop();
  return origin;
}

struct Outcome {
  std::optional<Json> data;
  QString type;  // empty on success
  QString message;
  qint64 code = 0;
};

// Runs the call and catches by the most derived type, so that a sliced exception shows up as its base.
template <typename Call>
Outcome capture(Call call) {
  Outcome outcome;
  try {
    outcome.data = call();
  } catch (const api::AuthException &e) {
    outcome = {std::nullopt, QStringLiteral("AuthException"), e.message(), e.errorCode()};
  } catch (const api::AppUpgradeRequiredException &e) {
    outcome = {std::nullopt, QStringLiteral("AppUpgradeRequiredException"), e.message(), e.errorCode()};
  } catch (const api::ApiException &e) {
    outcome = {std::nullopt, QStringLiteral("ApiException"), e.message(), e.errorCode()};
  } catch (const api::ApiTypeError &) {
    outcome.type = QStringLiteral("ApiTypeError");
  } catch (const net::HttpError &e) {
    outcome.type = QStringLiteral("HttpError");
    outcome.message = e.typeName();
  }
  return outcome;
}

}  // namespace veltro::test

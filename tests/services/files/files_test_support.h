#pragma once
// Small helpers of the file and other endpoint tests: running a call to its end and describing how
// it failed, a client pointed at the fake service, and a delay that records instead of waiting.

#include "fake_service.h"
#include "foundation/config/build_config.h"
#include "foundation/net/http_client.h"
#include "services/api/api_argument_error.h"
#include "services/api/api_exception.h"
#include "services/api/api_service.h"

#include <QString>
#include <QtTest/QtTest>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::test {

struct Failure {
  QString type;  // "ApiException", "AuthException", "ArgumentError", "TimeoutException", ...
  QString message;
  qint64 code = 0;
  std::optional<QString> key;
  QString argument;  // the argument of an ArgumentError
};

template <typename T>
struct Outcome {
  bool done = false;
  std::optional<T> value;
  std::optional<Failure> failure;

  [[nodiscard]] QString describe() const {
    if (!done) return QStringLiteral("not finished");
    if (failure) return QStringLiteral("%1(%2): %3").arg(failure->type).arg(failure->code).arg(failure->message);
    return QStringLiteral("a value");
  }
};

template <typename T>
QCoro::Task<> captureOutcome(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
  try {
    out->value.emplace(co_await std::move(task));
  } catch (const api::ApiException &error) {
    out->failure = Failure{QString::fromLatin1(error.typeName()), error.message(), error.errorCode(), error.errorKey(), {}};
  } catch (const api::ArgumentError &error) {
    out->failure = Failure{QStringLiteral("ArgumentError"), error.message(), 0, std::nullopt, error.name()};
  } catch (const net::HttpError &error) {
    out->failure = Failure{error.typeName(), error.message(), 0, std::nullopt, {}};
  } catch (const std::exception &error) {
    out->failure = Failure{QStringLiteral("std::exception"), QString::fromUtf8(error.what()), 0, std::nullopt, {}};
  }
  out->done = true;
}

inline QCoro::Task<bool> asBool(QCoro::Task<> task) {
  co_await std::move(task);
  co_return true;
}

// Starts the call; the outcome fills in as the event loop runs.
template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
  auto out = std::make_shared<Outcome<T>>();
  captureOutcome(std::move(task), out);
  return out;
}

inline std::shared_ptr<Outcome<bool>> start(QCoro::Task<> task) {
  return start(asBool(std::move(task)));
}

template <typename T>
bool finish(const std::shared_ptr<Outcome<T>> &out, int timeoutMs = 20000) {
  // The fake service's wait: QTest::qWaitFor sleeps between turns, which makes a large transfer slow.
  return veltro::test::waitFor([&] { return out->done; }, timeoutMs);
}

// Runs the call to its end.
template <typename T>
auto run(QCoro::Task<T> task, int timeoutMs = 20000) {
  auto out = start(std::move(task));
  finish(out, timeoutMs);
  return out;
}

// A retry delay that records the pauses asked for and goes on at once.
struct RecordedDelays {
  std::shared_ptr<QList<qint64>> pauses = std::make_shared<QList<qint64>>();
  [[nodiscard]] api::ApiService::RetryDelay delay() const {
    auto list = pauses;
    return [list](std::chrono::milliseconds duration) -> QCoro::Task<> {
      list->append(duration.count());
      co_return;
    };
  }
};

inline QString apiPath(const QString &fileName) {
  return QStringLiteral("/service_app_3/api/") + fileName;
}

// The request headers a client of the given token sends, in this order, without the identity
// context header.
inline QList<QByteArray> clientIdentityHeaderNames() {
  return {"X-VEltro-Client", "X-VEltro-App-Version", "X-VEltro-App-Build", "X-VEltro-Platform",
          "X-VEltro-Capabilities"};
}

}  // namespace veltro::test

// The outcome expression is evaluated once (it is often the call itself).
#define EXPECT_VALUE(out)                                                           \
  do {                                                                              \
    const auto expectedOutcome = (out);                                             \
    QVERIFY2(expectedOutcome->done, "the call did not finish");                     \
    QVERIFY2(expectedOutcome->value.has_value(), qPrintable(expectedOutcome->describe())); \
  } while (false)

#define EXPECT_FAILURE(out, expectedType, expectedMessage, expectedCode)            \
  do {                                                                              \
    const auto failedOutcome = (out);                                               \
    QVERIFY2(failedOutcome->done, "the call did not finish");                       \
    QVERIFY2(failedOutcome->failure.has_value(), "the call did not fail");          \
    QCOMPARE(failedOutcome->failure->type, QString(expectedType));                  \
    QCOMPARE(failedOutcome->failure->message, QString(expectedMessage));            \
    QCOMPARE(failedOutcome->failure->code, qint64(expectedCode));                   \
  } while (false)

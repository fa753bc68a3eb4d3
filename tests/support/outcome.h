#pragma once
// The outcome of a call run from a test: its value, or how it failed, told apart by the most
// derived type. The one set every test uses: start() a call and act while it runs, finish() it,
// or run() it to its end; then EXPECT_VALUE or EXPECT_FAILURE.
//
//   EXPECT_VALUE(run(client().getUserInfo()));
//   EXPECT_FAILURE(run(client().getUserInfo()), "AuthException", "登录状态已失效 (401)", 401);
//   EXPECT_FAILURE(out, "TimeoutException");          // the type alone
//   EXPECT_FAILURE(out, net::HttpFailure::Cancelled); // a transport failure by its kind

#include "fake_service.h"
#include "foundation/net/http_client.h"
#include "api/api_argument_error.h"
#include "api/api_exception.h"
#include "api/api_type_error.h"

#include <QString>
#include <QtTest/QtTest>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::test {

struct Failure {
  // "ApiException", "AuthException", "AppUpgradeRequiredException", ... (the exception's own
  // name), "ArgumentError", "ApiTypeError", the transport failure's name ("TimeoutException",
  // "SocketException", "RequestCancelled", ...), "std::exception".
  QString type;
  QString message;
  qint64 code = 0;
  std::optional<QString> key;        // the error key of an ApiException
  QString argument;                  // the argument of an ArgumentError
  std::optional<net::HttpError> transport;  // the transport failure itself

  [[nodiscard]] QString describe() const {
    return QStringLiteral("%1(%2): %3").arg(type).arg(code).arg(message);
  }
};

// What the exception in flight is, by its most derived type.
inline Failure failureOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    return {QString::fromLatin1(e.typeName()), e.message(), e.errorCode(), e.errorKey(), {}, std::nullopt};
  } catch (const api::ArgumentError &e) {
    return {QStringLiteral("ArgumentError"), e.message(), 0, std::nullopt, e.name(), std::nullopt};
  } catch (const api::ApiTypeError &e) {
    return {QStringLiteral("ApiTypeError"), QString::fromUtf8(e.what()), 0, std::nullopt, {}, std::nullopt};
  } catch (const net::HttpError &e) {
    return {e.typeName(), e.message(), 0, std::nullopt, {}, e};
  } catch (const std::exception &e) {
    return {QStringLiteral("std::exception"), QString::fromUtf8(e.what()), 0, std::nullopt, {}, std::nullopt};
  }
}

template <typename T>
struct Outcome {
  bool done = false;
  std::optional<T> value;
  std::optional<Failure> failure;

  [[nodiscard]] QString describe() const {
    if (!done) return QStringLiteral("not finished");
    if (failure) return failure->describe();
    return QStringLiteral("a value");
  }
  // The transport failure, when the call failed with one.
  [[nodiscard]] const std::optional<net::HttpError> &transportError() const {
    static const std::optional<net::HttpError> none;
    return failure ? failure->transport : none;
  }
};

template <typename T>
QCoro::Task<> captureOutcome(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
  try {
    out->value.emplace(co_await std::move(task));
  } catch (...) {
    out->failure = failureOf(std::current_exception());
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

// Runs the event loop until the call is over; whether it is.
template <typename T>
bool finish(const std::shared_ptr<Outcome<T>> &out, int timeoutMs = 20000) {
  // The fake service's wait: QTest::qWaitFor sleeps between turns, which makes a large transfer slow.
  return out->done || veltro::test::waitFor([&] { return out->done; }, timeoutMs);
}

// Runs the call to its end.
template <typename T>
auto run(QCoro::Task<T> task, int timeoutMs = 20000) {
  auto out = start(std::move(task));
  finish(out, timeoutMs);
  return out;
}

// The checks of EXPECT_FAILURE: the type, then the message and the code when given.
inline void checkFailure(const Failure &failure, const QString &type) {
  QCOMPARE(failure.type, type);
}
inline void checkFailure(const Failure &failure, const QString &type, const QString &message) {
  checkFailure(failure, type);
  QCOMPARE(failure.message, message);
}
inline void checkFailure(const Failure &failure, const QString &type, const QString &message, qint64 code) {
  checkFailure(failure, type, message);
  QCOMPARE(failure.code, code);
}
inline void checkFailure(const Failure &failure, net::HttpFailure kind) {
  QVERIFY2(failure.transport.has_value(), qPrintable(failure.describe()));
  QCOMPARE(failure.transport->kind(), kind);
}

}  // namespace veltro::test

// The outcome expression is evaluated once (it is often the call itself); a call still running is
// finished first.
#define EXPECT_VALUE(out)                                                                   \
  do {                                                                                      \
    const auto &expectedOutcome = (out);                                                    \
    QVERIFY2(veltro::test::finish(expectedOutcome), "the call did not finish");             \
    QVERIFY2(expectedOutcome->value.has_value(), qPrintable(expectedOutcome->describe()));  \
  } while (false)

#define EXPECT_FAILURE(out, ...)                                                            \
  do {                                                                                      \
    const auto failedOutcome = (out);                                                       \
    QVERIFY2(veltro::test::finish(failedOutcome), "the call did not finish");               \
    QVERIFY2(failedOutcome->failure.has_value(), "the call did not fail");                  \
    veltro::test::checkFailure(*failedOutcome->failure, __VA_ARGS__);                       \
    if (QTest::currentTestFailed()) return;                                                 \
  } while (false)

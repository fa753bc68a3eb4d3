#pragma once
// The base of the endpoint tests: a fake service started for every test with the build settings'
// addresses pointed at it, the request scope the clients under test are made with, and the checks
// of the headers every client sends.
//
//   class FilesApiTest : public QObject, public test::EndpointTest<files::FilesApi> {
//     Q_OBJECT
//    private Q_SLOTS:
//     void init() { QVERIFY(startService()); }
//     void cleanup() { stopService(); }
//     void listsFolders() {
//       service().on("GET", apiPath("file_spaces.php"), FakeReply::ok({{"folders", {}}}));
//       EXPECT_VALUE(run(client().listCloudFolders(kContext)));
//       verifyClientHeaders(service().lastRequest());
//     }
//   };

#include "fake_service.h"
#include "json_checks.h"
#include "foundation/config/build_config.h"
#include "foundation/net/http_client.h"
#include "outcome.h"
#include "account/services/account_api.h"
#include "api/api_endpoint_support.h"
#include "api/api_service.h"

#include <QList>
#include <QUrlQuery>
#include <QString>
#include <QtTest/QtTest>
#include <chrono>
#include <memory>
#include <optional>

namespace veltro::test {

// The token the clients under test hold unless a test says otherwise.
inline const QString kTestToken = QStringLiteral("tok");

// The address path of an endpoint file of the service API.
// The decoded query of a request as "key=value&..." in its order, for readable comparisons.
inline QString queryText(const ServerRequest &request) {
  QStringList pairs;
  for (const auto &[key, value] : QUrlQuery(QString::fromLatin1(request.query)).queryItems(QUrl::FullyDecoded)) {
    pairs << key + u'=' + value;
  }
  return pairs.join(u'&');
}

inline QString apiPath(const QString &fileName) {
  return QStringLiteral("/service_app_3/api/") + fileName;
}
inline QString apiPath(const char *fileName) {
  return apiPath(QString::fromLatin1(fileName));
}

// An origin where nothing listens (a fake service started and stopped again).
inline QString deadOrigin() {
  FakeService dead;
  if (!dead.start()) return {};
  const QString origin = dead.origin();
  dead.stop();
  return origin;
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

// Endpoint time-outs back at their product values.
inline void resetEndpointTimeouts() {
  api::fileapi::setTimeoutScaleForTesting(1.0);
  account::AccountApi::setAccountTimeoutScaleForTesting(1.0);
}

template <typename Client>
class EndpointTest {
 protected:
  // From the test's init(): QVERIFY(startService()). A fresh service for every test, so that no
  // route or recorded request leaks from one test into the next.
  [[nodiscard]] bool startService() {
    m_service = std::make_unique<FakeService>();
    if (!m_service->start()) return false;
    BuildConfig::overrideOrigin(m_service->origin());
    resetEndpointTimeouts();
    return true;
  }
  // From the test's cleanup(). Aborts whatever the clients still have in flight.
  void stopService() {
    m_scope.cancelAll();
    m_scope.reset();
    m_service.reset();
    resetEndpointTimeouts();
  }

  [[nodiscard]] FakeService &service() { return *m_service; }
  [[nodiscard]] net::RequestScope &scope() { return m_scope; }

  // The client under test for `token` (none before sign-in), on the service base address.
  [[nodiscard]] Client client(std::optional<QString> token = kTestToken) {
    return Client(api::ApiService(std::move(token), api::ApiService::_normalizeBaseUrl()), m_scope);
  }

  // The headers every request carries: "accept" and the client identity headers with their values.
  static void verifyClientHeaders(const server::ServerRequest &request) {
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    QCOMPARE(request.header("X-VEltro-Client"), BuildConfig::clientKind().toUtf8());
    QCOMPARE(request.header("X-VEltro-App-Version"), QByteArray("4.2.5"));
    QCOMPARE(request.header("X-VEltro-App-Build"), QByteArray("8250"));
    QCOMPARE(request.header("X-VEltro-Platform"), QByteArray("windows"));
    QCOMPARE(request.header("X-VEltro-Capabilities"), QByteArray(api::ApiService::kCapabilities));
  }
  // "authorization: Bearer <token>", or no authorization at all for none.
  static void verifyAuthorization(const server::ServerRequest &request,
                                  const std::optional<QString> &token = kTestToken) {
    if (token) {
      QCOMPARE(request.header("authorization"), QByteArray("Bearer ") + token->toUtf8());
    } else {
      QVERIFY2(!request.hasHeader("authorization"), request.header("authorization").constData());
    }
  }
  // The identity context header with this value, or none.
  static void verifyIdentityContext(const server::ServerRequest &request, const std::optional<QString> &contextId) {
    if (contextId) {
      QCOMPARE(request.header(api::ApiService::kIdentityContextHeader), contextId->toUtf8());
    } else {
      QVERIFY(!request.hasHeader(api::ApiService::kIdentityContextHeader));
    }
  }

 private:
  std::unique_ptr<FakeService> m_service;
  net::RequestScope m_scope;
};

}  // namespace veltro::test

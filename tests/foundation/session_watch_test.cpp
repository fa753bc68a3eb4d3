// The session watch where every answer passes: a rejection of the watched credential is reported
// once, on the watcher's thread, also for requests sent on a transfer lane; an answer of an earlier
// watch or of another credential is not.

#include "await_task.h"
#include "fake_service.h"
#include "foundation/net/http_client.h"
#include "foundation/net/session_watch.h"
#include "foundation/net/transfer_lane.h"
#include "test_main.h"

#include <QThread>

using namespace veltro::net;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

HttpRequest bearerRequest(const QUrl &url, const QByteArray &token) {
  HttpRequest request;
  request.url = url;
  request.setHeader("Authorization", "Bearer " + token);
  return request;
}

QCoro::Task<int> send(HttpRequest request, bool onLane) {
  if (onLane) {
    const std::shared_ptr<TransferLane> lane = TransferLane::acquire();
    co_return (co_await lane->send(std::move(request))).status;
  }
  co_return (co_await HttpClient::shared().send(std::move(request))).status;
}

}  // namespace

class SessionWatchTest : public QObject {
  Q_OBJECT

 private:
  FakeService svc;
  QObject watcher;
  QList<QThread *> reports;

 private Q_SLOTS:
  void initTestCase() { QVERIFY(svc.start()); }

  void init() {
    reports.clear();
    svc.clearRoutes();
    SessionWatch::instance().setWatcher(
        &watcher, [](int status, const QByteArray &, QByteArrayView) { return status == 401; },
        [this](quint64) { reports << QThread::currentThread(); });
    SessionWatch::instance().watch("t1");
  }

  void cleanup() { SessionWatch::instance().clearWatcher(&watcher); }

  // A client that retries by itself asks the watcher's rule; without a watcher nothing rejects.
  void rejectsFollowsTheWatchersRule() {
    QVERIFY(SessionWatch::instance().rejects(401, {}, {}));
    QVERIFY(!SessionWatch::instance().rejects(500, {}, {}));
    SessionWatch::instance().clearWatcher(&watcher);
    QVERIFY(!SessionWatch::instance().rejects(401, {}, {}));
  }

  void rejectionsAreReportedOnceOnTheWatchersThread_data() {
    QTest::addColumn<bool>("onLane");
    QTest::newRow("the window's thread") << false;
    QTest::newRow("a transfer lane") << true;
  }

  void rejectionsAreReportedOnceOnTheWatchersThread() {
    QFETCH(bool, onLane);
    svc.on("*", QStringLiteral("/r/*"), FakeReply::empty(401).withDelay(20ms));
    QList<std::shared_ptr<TaskState<int>>> runs;
    for (int i = 0; i < 10; ++i) {
      // The scheme's case and blanks around the token are the sender's; the credential is the same.
      HttpRequest request = bearerRequest(svc.url("/r/" + QString::number(i)), i % 2 ? " t1 " : "t1");
      if (i == 3) request.setHeader("authorization", "bearer t1");
      runs << startTask(send(std::move(request), onLane));
    }
    QVERIFY(waitFor([&] { return std::all_of(runs.begin(), runs.end(), [](const auto &run) { return run->done; }); }));
    QTRY_COMPARE(reports.size(), 1);
    settle(50ms);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first(), QThread::currentThread());
  }

  void answersThatAreNotTheWatchedSessionsAreNotReported_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("another credential") << "other";
    QTest::newRow("no credential") << "none";
    QTest::newRow("watch changed while it ran") << "rewatched";
    QTest::newRow("watch ended while it ran") << "unwatched";
    QTest::newRow("not a rejection") << "ok";
  }

  void answersThatAreNotTheWatchedSessionsAreNotReported() {
    QFETCH(QString, what);
    svc.on("*", QStringLiteral("/r/*"), FakeReply::empty(what == u"ok" ? 200 : 401).withDelay(100ms));
    HttpRequest request = bearerRequest(svc.url("/r/x"), what == u"other" ? "guest" : "t1");
    if (what == u"none") request.headers.clear();
    const int before = int(svc.requests().size());
    const auto run = startTask(send(std::move(request), false));
    QVERIFY(svc.waitForRequests(before + 1));
    if (what == u"rewatched") SessionWatch::instance().watch("t1");  // the same token, another identity
    if (what == u"unwatched") SessionWatch::instance().watch(QByteArray());
    QVERIFY(waitFor([&] { return run->done; }));
    settle(50ms);
    QVERIFY(reports.isEmpty());
  }
};

VELTRO_TEST_MAIN(SessionWatchTest)
#include "session_watch_test.moc"

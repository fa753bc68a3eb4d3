// Requests sent on transfer lanes against the fake service: the body is read on the lane's thread,
// the answer, failures and progress come back on the caller's, the caller's scope still cancels,
// and holders are spread over the lanes.

#include "fake_service.h"
#include "foundation/net/transfer_lane.h"
#include "outcome.h"
#include "test_main.h"

#include <QBuffer>
#include <QThread>

using namespace veltro::net;
using namespace veltro::test;

namespace {

// A body that records the thread it is read on.
class ThreadRecordingBody final : public HttpBody {
 public:
  explicit ThreadRecordingBody(QByteArray bytes) : m_bytes(std::move(bytes)) {}
  // Null until open() has run. It is atomic because the lane's thread writes it while the test
  // reads it from its own.
  std::shared_ptr<std::atomic<QThread *>> readOn = std::make_shared<std::atomic<QThread *>>(nullptr);

  QIODevice *open(QObject *parent) override {
    *readOn = QThread::currentThread();
    auto *buffer = new QBuffer(parent);
    // The data must be set before the buffer is opened, as QBuffer ignores setData while open. The
    // parent passed in owns the buffer.
    buffer->setData(m_bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
  }
  [[nodiscard]] std::optional<qint64> size() const override { return m_bytes.size(); }
  [[nodiscard]] QByteArray contentType() const override { return "application/octet-stream"; }

 private:
  QByteArray m_bytes;
};

HttpRequest post(const QUrl &url, const std::shared_ptr<HttpBody> &body) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = body;
  return request;
}

}  // namespace

// Each test starts its own fake service, acquires a lane and follows the answer through the
// outcome that start() returns. ThreadRecordingBody tells on which thread the body was opened,
// which shows whether a lane did the work and, when lanes are compared, which one.
class TransferLaneTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sendsOnTheLaneAndAnswersHere() {
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("POST", "/up", FakeReply::text(200, "stored"));
    // 3 << 20 is 3145728 bytes, the total that the last progress report must reach.
    const QByteArray bytes(3 << 20, 'u');
    auto body = std::make_shared<ThreadRecordingBody>(bytes);
    HttpRequest request = post(svc.url(QStringLiteral("/up")), body);
    QList<std::pair<qint64, qint64>> progress;
    bool progressHere = true;
    request.uploadProgress = [&](qint64 done, qint64 total) {
      // Remembers a single call on a wrong thread, since later good calls cannot set it back to
      // true.
      progressHere = progressHere && QThread::currentThread() == thread();
      progress.append({done, total});
    };

    const auto lane = TransferLane::acquire();
    QVERIFY(lane);
    auto out = start(lane->send(request));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->status, 200);
    QCOMPARE(out->value->body, QByteArray("stored"));
    // Checked first because a null pointer would also differ from this thread and let the next
    // check pass without the body having been opened.
    QVERIFY(*body->readOn != nullptr);
    QVERIFY2(*body->readOn != thread(), "the body is read on the lane's thread");
    QCOMPARE(svc.requests().at(0).body, bytes);
    QVERIFY(progressHere);
    QVERIFY(!progress.isEmpty());
    // The extra parentheses keep the comma of the pair type from splitting the macro's arguments.
    QCOMPARE(progress.constLast(), (std::pair<qint64, qint64>(bytes.size(), bytes.size())));

    // The lane keeps its connection for the next request.
    auto next = start(lane->send(post(svc.url(QStringLiteral("/up")), std::make_shared<ThreadRecordingBody>("x"))));
    EXPECT_VALUE(next);
    // The same connection number for both requests shows that the second one opened no new
    // connection.
    QCOMPARE(svc.requests().at(1).connection, svc.requests().at(0).connection);
  }

  void failuresComeBack() {
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("POST", "/drop", FakeReply::closeWithoutAnswer());
    const auto lane = TransferLane::acquire();
    auto out = start(lane->send(post(svc.url(QStringLiteral("/drop")), std::make_shared<ThreadRecordingBody>("x"))));
    QVERIFY(finish(out));
    // The error pointer is checked before its kind is read, so an unexpected answer fails here and
    // is not dereferenced.
    QVERIFY(out->transportError());
    QCOMPARE(out->transportError()->kind(), HttpFailure::Socket);
  }

  void callerScopeCancels_data() {
    QTest::addColumn<int>("when");  // 0: before sending, 1: while waiting, 2: scope destroyed while waiting
    QTest::newRow("cancelled before") << 0;
    QTest::newRow("cancelled while waiting") << 1;
    QTest::newRow("scope destroyed while waiting") << 2;
  }

  void callerScopeCancels() {
    QFETCH(int, when);
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("POST", "/slow", FakeReply::never());
    // On the heap so that one row can destroy it while the request is still waiting.
    auto *scope = new RequestScope;
    if (when == 0) scope->cancelAll();
    HttpRequest request = post(svc.url(QStringLiteral("/slow")), std::make_shared<ThreadRecordingBody>("x"));
    request.scope = scope;
    const auto lane = TransferLane::acquire();
    auto out = start(lane->send(request));
    if (when == 0) {
      EXPECT_FAILURE(out, HttpFailure::Cancelled);
      // A scope cancelled beforehand stops the request before anything reaches the service.
      QCOMPARE(svc.requests().size(), 0);
      delete scope;
      return;
    }
    // The service must have the request before the scope is touched, or this would repeat the
    // first row instead of cancelling a waiting request.
    QVERIFY(svc.waitForRequests(1));
    QVERIFY(!out->done);
    if (when == 1) {
      scope->cancelAll();
    } else {
      delete scope;
      // Makes the delete at the end harmless for this row; the other row still frees its scope
      // there.
      scope = nullptr;
    }
    EXPECT_FAILURE(out, HttpFailure::Cancelled);
    delete scope;
  }

  // Holders go to the emptiest lane: three holders, three threads; a released lane is the next one given.
  void holdersAreSpread() {
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("POST", "/up", FakeReply::text(200, "ok"));
    // Finds a lane's thread by sending a small body over it. A failed request gives null, which is
    // checked for below, so it cannot pass for a thread of its own.
    auto threadOf = [&](const std::shared_ptr<TransferLane> &lane) -> QThread * {
      auto body = std::make_shared<ThreadRecordingBody>("x");
      auto out = start(lane->send(post(svc.url(QStringLiteral("/up")), body)));
      return finish(out) && out->value ? body->readOn->load() : nullptr;
    };
    // Keeps the lanes taken during the loop; a lane let go early could be handed out again and the
    // threads would not be distinct.
    std::vector<std::shared_ptr<TransferLane>> held;
    QSet<QThread *> threads;
    for (int i = 0; i < TransferLane::kLanes; ++i) {
      held.push_back(TransferLane::acquire());
      threads.insert(threadOf(held.back()));
    }
    QCOMPARE(threads.size(), TransferLane::kLanes);
    QVERIFY(!threads.contains(nullptr));
    QVERIFY(!threads.contains(thread()));

    // The thread is noted before the release, while the lane can still be asked.
    QThread *released = threadOf(held[1]);
    held[1].reset();
    const auto again = TransferLane::acquire();
    QCOMPARE(threadOf(again), released);
  }
};

VELTRO_TEST_MAIN(TransferLaneTest)
#include "transfer_lane_test.moc"

// The upload queue against the fake upload server: three uploads at a time for the active context
// only, refusals of contexts that cannot upload, a retry that resumes without sending acknowledged
// chunks again, the history merge and its poll, processing retries, and the failure texts.

#include "await_task.h"
#include "endpoint_test.h"
#include "fake_upload_service.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/clock.h"
#include "outcome.h"
#include "files/providers/upload_provider.h"
#include "api/api_argument_error.h"
#include "api/api_exception.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// Runs an UploadProvider against a scripted FakeUploadService and checks what the queue shows its
// callers. init() builds the service, the fake, the registry and the provider afresh, and
// cleanup() takes them down with the provider first. A typical test signs in, sets a knob on the
// fake such as chunkDelay or dropChunksAfter, adds files, then watches the shared task objects,
// the history and the fake's logs until the expected state appears. Adding files and fetching
// history need a session from signIn(); the text and sorting tests at the end call static
// functions and need none.
const QString kPhone = QStringLiteral("13800000001");
const QString kPersonal = QStringLiteral("personal");
const QString kOrg = QStringLiteral("org_member:3");
// init() gives this size to the fake as its chunk size, and the tests size their files by it: 2 *
// kChunk + 100 bytes is two full chunks and a third of 100.
constexpr qint64 kChunk = 262144;

// Fills the bytes from index and seed, so a file is the same on every run and files with different
// small seeds differ. With seed 1, byte 0 is 7 and byte 5 is 155 + 7 + 1 = 163.
QByteArray content(qint64 size, int seed = 1) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 31 + seed * 7 + i / 5) & 0xFF);
  return bytes;
}

// Packs the failure as an exception_ptr because userFacingUploadError() takes one and has to find
// the type inside it.
std::exception_ptr apiFailure(const QString &message, qint64 code = 0) {
  return std::make_exception_ptr(api::ApiException(message, code));
}

}  // namespace

// A fixture whose members point at one another: the provider holds the registry, the registry
// holds the clock, and the fake is built on the running service. The order in init() and cleanup()
// follows from that.
class UploadProviderTest : public QObject, public EndpointTest<FilesApi> {
  Q_OBJECT

 private:
  std::unique_ptr<async::FakeClock> m_clock;
  std::unique_ptr<ActivityRegistry> m_activity;
  std::unique_ptr<FakeUploadService> m_server;
  std::unique_ptr<UploadProvider> m_uploads;
  // Lives as long as the test object, so several tests write the same name, such as a.pdf; opening
  // with WriteOnly truncates the earlier content.
  QTemporaryDir m_dir;

  [[nodiscard]] api::ApiService core() const {
    return api::ApiService(kTestToken, api::ApiService::_normalizeBaseUrl());
  }

  // May be called again within a test. A different phone then counts as a change of account, which
  // accountChangeDropsEverything() relies on.
  void signIn(const QString &context = kPersonal, const QString &phone = kPhone) {
    m_uploads->updateAuthenticatedSession(core(), phone, context);
  }

  // Writes a real file and picks it by path, so the upload reads from disk. The file is closed
  // before the PickedFile is made, which puts all buffered bytes on disk first.
  PickedFile file(const QString &name, qint64 size, int seed = 1) {
    const QString path = m_dir.filePath(name);
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(content(size, seed));
    out.close();
    return PickedFile::fromPath(path, name);
  }

  // Gives null unless the context has exactly one task. The pointer is shared, so a test can keep
  // it and see later status changes, even after the provider has dropped the task.
  [[nodiscard]] std::shared_ptr<const UploadTask> onlyTask(const QString &context = kPersonal) const {
    const auto list = m_uploads->tasksForContext(context);
    return list.size() == 1 ? list.first() : nullptr;
  }

  // An empty list counts as done, so this alone does not prove that anything was uploaded;
  // runsThreeAtATime() also checks the number of starts and the final statuses.
  bool allDone(const QString &context) const {
    for (const auto &task : m_uploads->tasksForContext(context)) {
      if (task->isIncomplete()) return false;
    }
    return true;
  }

 private Q_SLOTS:
  void initTestCase() { QVERIFY(m_dir.isValid()); }

  // The service has to run before the fake is attached to it and before core() works out the base
  // URL for the provider.
  void init() {
    QVERIFY(startService());
    m_server = std::make_unique<FakeUploadService>(service());
    m_server->chunkSize = kChunk;
    m_clock = std::make_unique<async::FakeClock>();
    m_activity = std::make_unique<ActivityRegistry>(*m_clock);
    m_uploads = std::make_unique<UploadProvider>(core(), m_activity.get());
    // Tests that change a status on the server learn of it through the next poll, so the interval
    // is cut to keep those waits short.
    m_uploads->setHistoryPollIntervalForTesting(100ms);
  }

  // Owners go before what they point at: provider, registry, clock. The fake is released after
  // stopService(), so it is still there while the service is running.
  void cleanup() {
    m_uploads.reset();
    m_activity.reset();
    m_clock.reset();
    stopService();
    m_server.reset();
  }

  void runsThreeAtATime() {
    signIn();
    // Three chunks a file at 150 ms each keep the first three uploads open long enough to look at
    // the queue while it is full.
    m_server->chunkDelay = 150ms;
    QList<PickedFile> files;
    for (int i = 0; i < 5; ++i) files << file(QStringLiteral("f%1.pdf").arg(i), 2 * kChunk + 100, i);
    m_uploads->addFiles(files);
    // Checked with no wait in between: addFiles() takes the three slots before it returns.
    QCOMPARE(m_uploads->runningUploadCount(), 3);
    QVERIFY(waitFor([&] { return m_server->startCount() >= 3; }));
    // Leaves time for a fourth start to show up if the limit did not hold.
    settle(50ms, 200ms);
    QCOMPARE(m_server->startCount(), 3);
    QCOMPARE(m_uploads->runningUploadCount(), 3);
    int pending = 0;
    for (const auto &task : m_uploads->tasks()) pending += task->status == UploadStatus::pending ? 1 : 0;
    QCOMPARE(pending, 2);
    QVERIFY(m_uploads->hasPendingTransfers());
    QVERIFY(m_activity->isBusy());
    // Three running uploads still give one reason in the list, not one for each upload.
    QCOMPARE(m_activity->busyReasons(), QStringList{QStringLiteral("file.upload")});

    QVERIFY(waitFor([&] { return allDone(kPersonal); }, 15000));
    QCOMPARE(m_server->startCount(), 5);
    QCOMPARE(m_uploads->runningUploadCount(), 0);
    for (const auto &task : m_uploads->tasks()) {
      QCOMPARE(task->status, UploadStatus::completed);
      QCOMPARE(task->progress, 1.0);
      QVERIFY(task->fileId.value_or(0) >= 101);
      QCOMPARE(task->sentBytes, task->totalBytes);
      // The speed goes back to zero at the end instead of keeping its last measured value.
      QCOMPARE(task->bytesPerSecond, 0.0);
    }
    QVERIFY(!m_activity->isBusy());
    // All five files ended as completed, so nothing is left on the server to ask about and the
    // poll must be off.
    QVERIFY(!m_uploads->isHistoryPollPending());
  }

  // The speed ticks of three uploads are not in step; together they still reach the listeners at
  // most once per 250 ms, while the progress keeps moving.
  void progressNotifiesAtMostEveryTick() {
    m_uploads->setHistoryPollIntervalForTesting(60s);  // no history loads inside the window
    signIn();
    m_server->chunkDelay = 120ms;
    QList<PickedFile> files;
    // Twelve chunks at 120 ms take about 1.4 s, longer than the 1.1 s window below, so the three
    // uploads are still running when it closes.
    for (int i = 0; i < 3; ++i) files << file(QStringLiteral("p%1.pdf").arg(i), 12 * kChunk, i);
    m_uploads->addFiles(files);
    // Listening begins once chunks are flowing, which keeps the notifications of adding and
    // starting the files out of the count.
    QVERIFY(waitFor([&] { return m_server->chunkLog().size() >= 3; }));
    const qint64 sentBefore = m_uploads->tasks().first()->sentBytes;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> times;
    const auto connection = connect(m_uploads.get(), &UploadProvider::changed, this,
                                    [&] { times << clock.nsecsElapsed(); });
    QTest::qWait(1100);
    disconnect(connection);
    for (const auto &task : m_uploads->tasks()) QCOMPARE(task->status, UploadStatus::uploading);
    // The lower bound shows that progress is still announced. The upper one follows from the tick:
    // 1100 / 250 is 4.4, so at most five notifications fit into the window.
    QVERIFY2(times.size() >= 3, qPrintable(QString::number(times.size())));
    QVERIFY2(times.size() <= 5, qPrintable(QString::number(times.size())));
    // The limit is 249 ms in nanoseconds, one below the tick, to allow for timer rounding.
    for (qsizetype i = 1; i < times.size(); ++i) QVERIFY(times.at(i) - times.at(i - 1) >= 249'000'000);
    QVERIFY(m_uploads->tasks().first()->sentBytes > sentBefore);
    QVERIFY(waitFor([&] { return allDone(kPersonal); }, 15000));
  }

  // A file may be queued for a context that is not active. It appears in that context's list, not
  // in tasks(), and stays pending until activateContext() is called.
  void inactiveContextsWait() {
    signIn(kPersonal);
    m_uploads->addFiles({file(QStringLiteral("a.pdf"), kChunk)}, kOrg);
    QCOMPARE(m_uploads->tasksForContext(kOrg).size(), 1);
    QVERIFY(m_uploads->tasks().isEmpty());
    settle(50ms, 300ms);
    QCOMPARE(m_server->startCount(), 0);
    QCOMPARE(m_uploads->tasksForContext(kOrg).first()->status, UploadStatus::pending);

    // The spy is made before the switch and read right after it, so the change has to be announced
    // within activateContext() itself.
    QSignalSpy spy(m_uploads.get(), &UploadProvider::changed);
    m_uploads->activateContext(kOrg);
    QVERIFY(!spy.isEmpty());
    QVERIFY(waitFor([&] { return allDone(kOrg); }));
    QCOMPARE(m_server->startCount(), 1);
    // The upload must carry the context its task was queued under.
    QCOMPARE(service().lastRequest().header("X-VEltro-Identity-Context"), kOrg.toUtf8());
  }

  void refusesContextsThatCannotUpload_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<bool>("writable");
    QTest::newRow("personal") << "personal" << true;
    // Spaces around the id and capitals make no difference to the check.
    QTest::newRow("member in capitals") << " ORG_MEMBER:3 " << true;
    QTest::newRow("unit") << "org_unit:9" << true;
    QTest::newRow("organization") << "organization:2" << true;
    QTest::newRow("org") << "org:2" << true;
    QTest::newRow("external authorization") << "external_authorization:5" << false;
    QTest::newRow("blank") << "  " << false;
  }
  // Both ways out are checked: a writable context must get past addFiles(), and a refused one must
  // throw with the text shown to the user and leave no task.
  void refusesContextsThatCannotUpload() {
    QFETCH(QString, context);
    QFETCH(bool, writable);
    signIn(kPersonal);
    QCOMPARE(UploadProvider::isWritableContextId(context), writable);
    try {
      // addFiles() reads a blank context as the active one, which is writable here. The blank row
      // therefore passes another refused id, while isWritableContextId() above still gets the
      // blank itself.
      m_uploads->addFiles({file(QStringLiteral("a.pdf"), 10)}, context.trimmed().isEmpty() ? QStringLiteral("ext:1") : context);
      QVERIFY(writable);
    } catch (const UploadStateError &error) {
      QVERIFY(!writable);
      QCOMPARE(error.message(), QStringLiteral("当前身份无法上传附件"));
      QVERIFY(m_uploads->tasks().isEmpty());
    }
  }

  void signedOutRefusesAndAnEmptyContextUsesTheActiveOne() {
    signIn(kOrg);
    // The blank argument is resolved to the signed-in context, so the task is filed under kOrg.
    m_uploads->addFiles({file(QStringLiteral("a.pdf"), 10)}, QStringLiteral(" "));
    QCOMPARE(m_uploads->tasksForContext(kOrg).size(), 1);
    QCOMPARE(m_uploads->contextIdForTask(m_uploads->tasksForContext(kOrg).first()->uploadRequestId), kOrg);

    // Without a phone the session counts as signed out even though a context is passed, and the
    // active context becomes empty.
    m_uploads->updateAuthenticatedSession(core(), std::nullopt, kPersonal);
    QVERIFY(m_uploads->activeContextId().isEmpty());
    QVERIFY_THROWS_EXCEPTION(UploadStateError, m_uploads->addFiles({file(QStringLiteral("b.pdf"), 10)}, kPersonal));
    // Signed out, the fetch throws; a fetch that fails at the server stores its message instead,
    // as historyFailuresAreKeptPerScope() shows.
    QVERIFY_THROWS_EXCEPTION(UploadStateError, awaitTask(m_uploads->fetchHistory(kPersonal)));
  }

  void retryResumesWithoutResendingAcknowledgedChunks() {
    signIn();
    // The fake takes chunks 0 and 1 and then breaks the connection, so the task fails halfway
    // through its four chunks.
    m_server->dropChunksAfter = 2;
    m_uploads->addFiles({file(QStringLiteral("big.pdf"), 4 * kChunk)});
    const auto task = onlyTask();
    QVERIFY(task);
    QVERIFY(waitFor([&] { return task->status == UploadStatus::failed; }, 10000));
    QCOMPARE(*task->error, QStringLiteral("上传连接中断，请检查网络后重试"));
    QCOMPARE(m_server->chunkLog().size(), 2);
    QVERIFY(!m_activity->isBusy());
    const QString requestId = task->uploadRequestId;

    // A value of -1 turns the dropping off, and the retry can run to the end.
    m_server->dropChunksAfter = -1;
    awaitTask(m_uploads->retryTask(requestId));
    QVERIFY(waitFor([&] { return task->status == UploadStatus::completed; }, 10000));
    QCOMPARE(task->uploadRequestId, requestId);
    // The retry starts the session a second time under the same request id; the log below shows
    // that just chunks 2 and 3 follow.
    QCOMPARE(m_server->startCount(), 2);
    QList<qint64> indexes;
    for (const auto &[session, index] : m_server->chunkLog()) {
      QCOMPARE(session, requestId);
      indexes << index;
    }
    // Compares the whole log over both attempts. A chunk sent twice would appear as a repeated
    // index.
    QCOMPARE(indexes, (QList<qint64>{0, 1, 2, 3}));
    // A completed task is not retried again.
    awaitTask(m_uploads->retryTask(requestId));
    QCOMPARE(task->status, UploadStatus::completed);
  }

  void removingAnUploadFreesItsSlot() {
    signIn();
    // At three chunks of 200 ms the first upload is still running when it is removed, so there is
    // a session to cancel and a slot to free.
    m_server->chunkDelay = 200ms;
    QList<PickedFile> files;
    for (int i = 0; i < 4; ++i) files << file(QStringLiteral("r%1.pdf").arg(i), 3 * kChunk, i);
    m_uploads->addFiles(files);
    QVERIFY(waitFor([&] { return m_server->startCount() == 3; }));
    const QString first = m_uploads->tasks().first()->uploadRequestId;
    m_uploads->removeTask(first);
    QCOMPARE(m_uploads->tasks().size(), 3);
    QVERIFY(waitFor([&] { return m_server->startCount() == 4; }));
    // Removal is not just local: the server is told to drop the session as well.
    QVERIFY(waitFor([&] { return m_server->steps().contains(QStringLiteral("upload_session_cancel")); }));
    QVERIFY(waitFor([&] { return allDone(kPersonal); }, 15000));
  }

  void historyMergeBringsTasksInLine() {
    signIn();
    // The transfer succeeds, but the file stays in processing on the server until setStatus()
    // moves it on.
    m_server->completeStatus = QStringLiteral("processing");
    const qint64 other = m_server->addFile(kPersonal, QStringLiteral("别处上传.pdf"), QStringLiteral("processing"), 40);
    // A row of another identity. The history size of 2 below shows that it is left out.
    m_server->addFile(kOrg, QStringLiteral("其他身份.pdf"), QStringLiteral("processing"), 10);
    m_uploads->addFiles({file(QStringLiteral("mine.pdf"), kChunk + 5)});
    const auto mine = onlyTask();
    // The poll may have loaded the history before the upload finished: wait for the load after it.
    QVERIFY(waitFor([&] {
      return mine->status == UploadStatus::processing && m_uploads->tasks().size() == 2 && m_uploads->history().size() == 2;
    }));
    QVERIFY(m_uploads->isHistoryPollPending());
    // Server-side processing holds nothing back.
    QVERIFY(!m_activity->isBusy());
    QVERIFY(!m_activity->isIdentityChangeBusy());
    QVERIFY(m_uploads->hasIncompleteTasks());

    const auto made = m_uploads->tasks().last();
    // A row with no task of its own gets one made for it, with an id built from the context and
    // the file id, and the server's 40 percent becomes a progress of 0.4.
    QCOMPARE(made->uploadRequestId, QStringLiteral("server-history-personal-%1").arg(other));
    QCOMPARE(made->progress, 0.4);
    QCOMPARE(m_uploads->history().first().id, *mine->fileId);  // newest first

    m_server->setStatus(*mine->fileId, QStringLiteral("completed"), 100);
    m_server->setStatus(other, QStringLiteral("completed"), 100);
    // Once finished, the task made from a history row leaves the list, while the one uploaded here
    // stays and turns to completed.
    QVERIFY(waitFor([&] { return m_uploads->tasks().size() == 1; }));
    QCOMPARE(mine->status, UploadStatus::completed);
    QVERIFY(waitFor([&] { return !m_uploads->isHistoryPollPending(); }));
    // Counted after the poll has ended; the number must then stay the same, which shows that no
    // further load is made.
    const int requests = m_server->historyRequests();
    settle(50ms, 400ms);
    QCOMPARE(m_server->historyRequests(), requests);
  }

  void historyKeepsProcessingRowsOffThePage() {
    signIn();
    // With one row on a page, adding new.pdf pushes old.pdf off it while old.pdf is still
    // processing.
    m_server->historyLimit = 1;
    const qint64 old = m_server->addFile(kPersonal, QStringLiteral("old.pdf"), QStringLiteral("processing"), 10);
    awaitTask(m_uploads->fetchHistory());
    QCOMPARE(m_uploads->tasks().size(), 1);
    const qint64 newer = m_server->addFile(kPersonal, QStringLiteral("new.pdf"), QStringLiteral("completed"), 100);
    awaitTask(m_uploads->fetchHistory());
    QCOMPARE(m_uploads->history().size(), 2);  // the processing row off the page stays
    QCOMPARE(m_uploads->history().first().id, newer);

    // Finished on the server while off the page: its file detail says so, and the poll ends.
    m_server->setStatus(old, QStringLiteral("completed"), 100);
    QVERIFY(waitFor([&] { return m_uploads->tasks().isEmpty(); }));
    QVERIFY(waitFor([&] { return !m_uploads->isHistoryPollPending(); }));
    // Now that the old row is no longer processing nothing holds it, and the load is down to the
    // single row of the page.
    awaitTask(m_uploads->fetchHistory());
    QCOMPARE(m_uploads->history().size(), 1);
  }

  void historyFailuresAreKeptPerScope_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("element not an object") << 0 << "上传记录加载失败，请重试。";
    QTest::newRow("signed out") << 1 << "登录状态已失效，请重新登录";
    QTest::newRow("connection lost") << 2 << "网络连接中断，请检查网络后重试";
  }
  // A good load comes first, so that the failing one has a row to lose. The failure must leave
  // that row, store its text for this context and not touch the other context.
  void historyFailuresAreKeptPerScope() {
    QFETCH(int, kind);
    QFETCH(QString, expected);
    signIn();
    m_server->addFile(kPersonal, QStringLiteral("a.pdf"), QStringLiteral("failed"));
    awaitTask(m_uploads->fetchHistory());
    QCOMPARE(m_uploads->history().size(), 1);
    // Kind 0 answers with success but puts a number where a row object belongs, which tests the
    // reading of the reply and not the transport.
    m_server->historyOverrides = {kind == 0   ? FakeReply::ok(nlohmann::ordered_json::array({1}))
                                  : kind == 1 ? FakeReply::error(401, QStringLiteral("unauthorized"), 401)
                                              : FakeReply::closeWithoutAnswer()};
    // A GET that meets a closed reused connection is sent once more by the transport.
    if (kind == 2) m_server->historyOverrides << FakeReply::closeWithoutAnswer();
    // Returns normally in spite of the failure; the result is read from historyErrorForContext().
    awaitTask(m_uploads->fetchHistory());
    QCOMPARE(m_uploads->historyErrorForContext(kPersonal), std::optional<QString>(expected));
    QCOMPARE(m_uploads->history().size(), 1);
    QVERIFY(!m_uploads->historyErrorForContext(kOrg));
  }

  // The first fetch is started and left running, so the second finds it under way and joins it.
  // Both finish, with one request on the server.
  void twoFetchesMakeOneRequest() {
    signIn();
    auto first = startTask(m_uploads->fetchHistory());
    QVERIFY(m_uploads->isLoadingHistoryForContext(kPersonal));
    awaitTask(m_uploads->fetchHistory());
    QVERIFY(waitFor([&] { return first->done; }));
    QVERIFY(!first->error);
    QCOMPARE(m_server->historyRequests(), 1);
  }

  void processingFailureAndRetry() {
    signIn();
    m_server->completeStatus = QStringLiteral("processing");
    m_uploads->addFiles({file(QStringLiteral("p.pdf"), 100)});
    const auto task = onlyTask();
    QVERIFY(waitFor([&] { return task->status == UploadStatus::processing; }));
    // The server's text is a program trace, which must not reach the user; both the task and the
    // history row show the general sentence.
    m_server->setStatus(*task->fileId, QStringLiteral("failed"), 0, QStringLiteral("Traceback: boom"));
    QVERIFY(waitFor([&] { return task->status == UploadStatus::failed; }));
    QCOMPARE(*task->error, QStringLiteral("附件处理失败，可重新处理。"));
    QCOMPARE(UploadProvider::historyFailureMessage(m_uploads->history().first()), QStringLiteral("附件处理失败，可重新处理。"));

    // History retry: one request for two quick calls.
    auto one = startTask(m_uploads->retryHistoryProcessing(*task->fileId));
    QVERIFY(m_uploads->isRetryingHistoryProcessing(*task->fileId));
    QCOMPARE(awaitTask(m_uploads->retryHistoryProcessing(*task->fileId)), std::nullopt);
    QVERIFY(waitFor([&] { return one->done; }));
    QVERIFY(!one->error);
    QCOMPARE(*one->value, std::nullopt);
    QCOMPARE(m_server->feedback().size(), 1);
    QCOMPARE(m_server->feedback().first()["action"], "retry_processing");
    QCOMPARE(m_server->feedback().first()["contextId"], "personal");
    QVERIFY(waitFor([&] { return task->status == UploadStatus::processing; }));
    // The file is processing again, so there is nothing to retry and a text comes back without a
    // request; the feedback count further down stays right only because of that.
    QCOMPARE(awaitTask(m_uploads->retryHistoryProcessing(*task->fileId)),
             std::optional<QString>(QStringLiteral("当前记录不需要重新处理。")));
    // Zero is not a usable file id and gets the general failure text.
    QCOMPARE(awaitTask(m_uploads->retryHistoryProcessing(0)), std::optional<QString>(QStringLiteral("重新处理失败，请稍后重试。")));

    // Task retry of a failed processing asks the server again.
    m_server->setStatus(*task->fileId, QStringLiteral("failed"));
    QVERIFY(waitFor([&] { return task->status == UploadStatus::failed; }));
    // The bytes are already on the server, so this retry sends feedback, the second in the log,
    // instead of uploading the file again.
    awaitTask(m_uploads->retryTask(task->uploadRequestId));
    QCOMPARE(m_server->feedback().size(), 2);
    QCOMPARE(task->status, UploadStatus::processing);
    // A deleted file cannot be processed again, so the task fails with a text that asks for a new
    // upload.
    m_server->setStatus(*task->fileId, QStringLiteral("deleted"));
    QVERIFY(waitFor([&] { return task->status == UploadStatus::failed; }));
    QCOMPARE(*task->error, QStringLiteral("附件已被删除，请重新上传"));
  }

  void accountChangeDropsEverything() {
    signIn();
    m_server->chunkDelay = 300ms;
    m_uploads->addFiles({file(QStringLiteral("a.pdf"), 2 * kChunk)});
    const auto task = onlyTask();
    QVERIFY(waitFor([&] { return m_server->chunkLog().size() >= 1 || m_server->startCount() >= 1; }));
    // Same context, other phone. Tasks, history and running uploads must be gone as soon as the
    // call returns.
    signIn(kPersonal, QStringLiteral("13900000002"));
    QVERIFY(m_uploads->tasks().isEmpty());
    QVERIFY(m_uploads->history().isEmpty());
    QCOMPARE(m_uploads->runningUploadCount(), 0);
    // Gives the delayed chunk answers of the old upload time to arrive; none of them may bring the
    // task back or complete it.
    settle(100ms, 1500ms);
    QVERIFY(task->status != UploadStatus::completed);
    QVERIFY(m_uploads->tasks().isEmpty());
    QVERIFY(!m_activity->isBusy());
  }

  void attachesStoredFiles() {
    signIn();
    FileListItem a;
    a.id = 7;
    a.name = QStringLiteral("报告.pdf");
    a.size = 1024;
    // The folder and the unready file are copies of the first item, so they differ from it just in
    // the id and the flag under test.
    FileListItem folder = a;
    folder.id = 8;
    folder.isFolder = true;
    FileListItem notReady = a;
    notReady.id = 9;
    notReady.archiveReady = false;
    // Three items are passed and one is attached: the repeated file counts once and the folder is
    // passed over.
    QCOMPARE(m_uploads->attachCloudFiles({a, a, folder}, QStringLiteral(" s1 "), kPersonal), 1);
    // The padded session above was stored trimmed, so this is the same file in the same session
    // and adds nothing.
    QCOMPARE(m_uploads->attachCloudFiles({a}, QStringLiteral("s1"), kPersonal), 0);
    // In this mode a file whose archiveReady is false is not attached. The mode name is matched
    // without regard to spaces or case.
    QCOMPARE(m_uploads->attachCloudFiles({notReady}, QStringLiteral("s1"), kPersonal, QStringLiteral(" Environmental_Archive ")), 0);
    // Another session makes another task for the same file, so file 7 now has two.
    QCOMPARE(m_uploads->attachCloudFiles({a}, QStringLiteral("s2"), kPersonal, QStringLiteral(" ENVIRONMENTAL_ARCHIVE ")), 1);
    QVERIFY_THROWS_EXCEPTION(api::ArgumentError,
                             m_uploads->attachCloudFiles({a}, QStringLiteral("s1"), kPersonal, QStringLiteral("local")));
    const auto tasks = m_uploads->tasks();
    QCOMPARE(tasks.size(), 2);
    QCOMPARE(tasks.first()->uploadRequestId, QStringLiteral("cloud-personal-s1-7"));
    QCOMPARE(tasks.first()->category, QStringLiteral("云盘文件"));
    QCOMPARE(tasks.last()->category, QStringLiteral("环保档案 AI"));
    QCOMPARE(tasks.last()->uploadFields.value(QStringLiteral("learning_mode")), QStringLiteral("preprocessed"));
    // File 7 is listed once although two tasks refer to it.
    QCOMPARE(m_uploads->availableFileIdsForAiChat(kPersonal), (QList<qint64>{7}));
    QCOMPARE(m_uploads->resultForTask(tasks.first()->uploadRequestId)->response["newFile"]["parsePolicy"], "on_demand");
    // Stored files are already on the server, so attaching them takes no upload step.
    QVERIFY(m_server->steps().isEmpty());
  }

  void uploadErrorTexts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("state") << 1 << "当前身份无法上传附件" << 0 << "当前身份无法上传附件";
    QTest::newRow("401") << 0 << "x" << 401 << "登录状态已失效，请重新登录";
    QTest::newRow("expired") << 0 << "Token Expired" << 0 << "登录状态已失效，请重新登录";
    QTest::newRow("413") << 0 << "x" << 413 << "文件过大，请压缩或拆分后重试";
    QTest::newRow("timeout") << 0 << "Request TIMEOUT" << 0 << "上传超时，请检查网络后重试";
    // The part about kept progress is replaced by the advice to check the network, while the cause
    // at the front of the sentence stays.
    QTest::newRow("broken resumable") << 0 << "上传连接中断，已保留进度，可继续上传" << 0 << "上传连接中断，请检查网络后重试";
    QTest::newRow("interrupted resumable") << 0 << "上传暂时中断，已保留进度，可继续上传" << 0
                                           << "上传暂时中断，请检查网络后重试";
    QTest::newRow("connection in capitals") << 0 << "CONNECTION reset" << 0 << "网络连接中断，请检查网络后重试";
    QTest::newRow("network failed") << 0 << "网络连接失败" << 0 << "网络连接中断，请检查网络后重试";
    QTest::newRow("unsupported") << 0 << "不支持该文件" << 0 << "暂不支持该文件格式";
    QTest::newRow("corrupt") << 2 << "file corrupt" << 0 << "文件无法读取，请确认文件完整后重试";
    // Matches none of the known cases, so the server's wording is dropped for the general text.
    QTest::newRow("no file id") << 0 << "服务器未返回有效的附件 ID，请重新上传" << 0 << "上传失败，请重试";
  }
  // Kind picks the exception type: 1 is an UploadStateError, 2 a plain runtime_error and 0 an
  // ApiException, the one that uses the code column.
  void uploadErrorTexts() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(int, code);
    QFETCH(QString, expected);
    const std::exception_ptr error = kind == 1   ? std::make_exception_ptr(UploadStateError(message))
                                     : kind == 2 ? std::make_exception_ptr(std::runtime_error(message.toStdString()))
                                                 : apiFailure(message, code);
    QCOMPARE(UploadProvider::userFacingUploadError(error), expected);
  }

  void historyFailureMessages_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not failed") << "completed" << "x" << "";
    // The status is compared after trimming and without regard to case, and a blank error gives
    // the general sentence.
    QTest::newRow("empty") << " FAILED " << "  " << "附件处理失败，可重新处理。";
    QTest::newRow("technical") << "failed" << "see https://x" << "附件处理失败，可重新处理。";
    // A run of white space, line breaks included, becomes one space and the ends are trimmed.
    QTest::newRow("spaces") << "failed" << " 格式\n\n不对 " << "格式 不对";
    // Of 200 characters the first 180 are kept and an ellipsis is added.
    QTest::newRow("long") << "failed" << QString(200, u'长') << QString(180, u'长') + QStringLiteral("…");
  }
  void historyFailureMessages() {
    QFETCH(QString, status);
    QFETCH(QString, error);
    QFETCH(QString, expected);
    UploadHistoryItem item;
    item.status = status;
    item.error = error;
    QCOMPARE(UploadProvider::historyFailureMessage(item), expected);
  }

  // Both the space and the T form of a time are read. Rows whose time is unreadable or missing go
  // after the dated ones.
  void historySortsNewestFirst() {
    QList<UploadHistoryItem> rows(4);
    rows[0].id = 1;
    rows[0].createdAt = QStringLiteral("2026-03-01 09:00:00");
    rows[1].id = 2;
    rows[1].createdAt = QStringLiteral("not a time");
    rows[2].id = 3;
    rows[2].createdAt = QStringLiteral("2026-03-02T09:00:00");
    rows[3].id = 4;
    UploadProvider::sortHistoryNewestFirst(rows);
    QCOMPARE(rows[0].id, 3);
    QCOMPARE(rows[1].id, 1);
    // The two rows without a usable time have no set order between them, so either may come third.
    QVERIFY(rows[2].id == 2 || rows[2].id == 4);
  }
};

VELTRO_TEST_MAIN(UploadProviderTest)
#include "upload_provider_test.moc"

// Serial queue, shared tasks, generations and guards, life guards, detached coroutines and the
// injectable clocks.

#include "await_task.h"
#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "foundation/async/serial_queue.h"
#include "foundation/async/shared_task.h"
#include "foundation/async/worker.h"
#include "foundation/log/logging.h"
#include "gate.h"
#include "test_main.h"

#include <QThread>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

using veltro::test::Gate;
using namespace std::chrono_literals;
namespace async = veltro::async;
using veltro::test::startTask;

// The log area handed to the form of runDetached that takes one.
VELTRO_LOG_AREA(lcAsyncTest, "AsyncTest")

namespace {

QString errorText(const std::exception_ptr &error) {
  return async::exceptionMessage(error);
}

// A job that logs its start and end around a real wait of `ms`.
std::function<QCoro::Task<int>()> loggedJob(QStringList *log, QString name, int ms, int result) {
  // A coroutine lambda reads its captures through the closure object, not from its own frame, so
  // whoever runs this function must keep it alive until the job ends. The log is held by pointer
  // and must outlive the job too.
  return [log, name, ms, result]() -> QCoro::Task<int> {
    log->append(name + u'+');
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    log->append(name + u'-');
    co_return result;
  };
}

// Fails after a short wait; `reached` turns true right before the throw.
QCoro::Task<> failWith(QString message, bool *reached = nullptr) {
  // Makes the failure happen after the caller has received the task, so it is not thrown during
  // the call.
  co_await QCoro::sleepFor(1ms);
  // Nothing suspends between this line and the throw. A test that sees the flag from the event
  // loop therefore knows that the throw has already happened.
  if (reached) *reached = true;
  throw std::runtime_error(message.toStdString());
}

QCoro::Task<int> countedAfter(Gate *gate, int *runs, bool fail) {
  // Counted before the wait, so it tells how often the operation was started, even while it hangs
  // at the gate.
  ++*runs;
  co_await *gate;
  if (fail) throw std::runtime_error("feed unreachable");
  co_return 42;
}

QCoro::Task<> succeedLater(bool *done) {
  co_await QCoro::sleepFor(1ms);
  *done = true;
}

}  // namespace

class AsyncTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void serialQueueRunsInOrderAndIsolatesFailures();
  void serialQueueStartsIdleJobAtOnce();
  void serialQueueHandOffCannotBeOvertaken();
  void serialQueueOutlivesCallersAndItself();
  void sharedTaskGivesEveryCallerItsOutcome_data();
  void sharedTaskGivesEveryCallerItsOutcome();
  void generation();
  void guardHoldsUntilItsWorldChanges_data();
  void guardHoldsUntilItsWorldChanges();
  void guardDiesWithItsOwnerWhileSuspended();
  void runDetachedPassesErrorsToHandler();
  void runDetachedLogsRedactedWithoutHandler();
  void yieldLetsTimersRun();
  void fakeClockResumesSleepersInDueOrder();
  void fakeClockDrivesPeriodicLoop();
  void fakeClockWallTime();
  void systemClockSleepsAtLeastTheDuration();
  void workerThreadAnswersOrThrowsToTheAwaitingCaller();

 private:
  // These two are coroutine helpers. They stay out of the slots section because Qt Test would take
  // a private slot for a test.
  QCoro::Task<> submitAfter(async::SerialQueue *queue, QStringList *log);
  QCoro::Task<> tick(async::Clock &clock, std::chrono::milliseconds period, int count, QList<qint64> *times);
};

void AsyncTest::serialQueueRunsInOrderAndIsolatesFailures() {
  async::SerialQueue queue;
  QStringList log;
  // The first job waits longest: a queue that overlapped jobs would end them out of order.
  const auto first = startTask(queue.run(loggedJob(&log, QStringLiteral("a"), 40, 1)));
  // Fails in the middle of the line. The exception has to reach this caller alone, and the queue
  // has to go on to job c.
  const auto failing = startTask(queue.run<int>([&log]() -> QCoro::Task<int> {
    log.append(QStringLiteral("b+"));
    co_await QCoro::sleepFor(5ms);
    log.append(QStringLiteral("b-"));
    throw std::runtime_error("job b failed");
  }));
  const auto third = startTask(queue.run(loggedJob(&log, QStringLiteral("c"), 0, 3)));
  // The count includes the job that is already running, not just the two that wait.
  QCOMPARE(queue.pendingCount(), 3);

  QTRY_VERIFY_WITH_TIMEOUT(third->done, 5000);
  // Each start is followed by its own end, so no two jobs overlapped. Had c started early, its
  // zero wait would have put "c-" before "a-".
  QCOMPARE(log, QStringList({"a+", "a-", "b+", "b-", "c+", "c-"}));
  QVERIFY(first->done && !first->error);
  QCOMPARE(first->value.value_or(-1), 1);
  QVERIFY(failing->done);
  QCOMPARE(errorText(failing->error), QStringLiteral("job b failed"));
  QVERIFY(!third->error);
  QCOMPARE(third->value.value_or(-1), 3);
  QVERIFY(queue.isIdle());
}

void AsyncTest::serialQueueStartsIdleJobAtOnce() {
  async::SerialQueue queue;
  bool started = false;
  const auto out = startTask(queue.run([&started]() -> QCoro::Task<> {
    started = true;
    co_await QCoro::sleepFor(1ms);
  }));
  // No event loop ran since the submission, so an idle queue starts the job inside run() itself.
  QVERIFY(started);
  QVERIFY(!queue.isIdle());
  QTRY_VERIFY_WITH_TIMEOUT(out->done, 5000);
  QVERIFY(!out->error);
  QVERIFY(queue.isIdle());

  // An empty callable fails its own call only.
  const auto empty = startTask(queue.run(std::function<QCoro::Task<int>()>()));
  QTRY_VERIFY_WITH_TIMEOUT(empty->done, 5000);
  QVERIFY(empty->error);
  // The failed call must not leave the queue marked as busy, or later jobs would wait for ever.
  QVERIFY(queue.isIdle());
}

// Runs a job and, the moment its result arrives, submits one more.
QCoro::Task<> AsyncTest::submitAfter(async::SerialQueue *queue, QStringList *log) {
  // The queue is idle, so "a" starts during this call. The coroutine then suspends, and the test
  // gets the chance to submit "b".
  co_await queue->run(loggedJob(log, QStringLiteral("a"), 10, 1));
  // "b" was submitted while "a" ran; "c", submitted before "b" had a chance to start, must not pass it.
  co_await queue->run(loggedJob(log, QStringLiteral("c"), 0, 3));
}

// The delicate moment is the one between two jobs. When "a" ends, its caller resumes and submits
// "c" while "b" is still waiting. If the queue looked idle at that point, "c" would start at once
// and the log would read a, c, b.
void AsyncTest::serialQueueHandOffCannotBeOvertaken() {
  async::SerialQueue queue;
  QStringList log;
  const auto chain = startTask(submitAfter(&queue, &log));
  const auto b = startTask(queue.run(loggedJob(&log, QStringLiteral("b"), 10, 2)));
  QTRY_VERIFY_WITH_TIMEOUT(chain->done && b->done, 5000);
  QVERIFY(!chain->error);
  QCOMPARE(log, QStringList({"a+", "a-", "b+", "b-", "c+", "c-"}));
}

void AsyncTest::serialQueueOutlivesCallersAndItself() {
  auto queue = std::make_unique<async::SerialQueue>();
  QStringList log;
  // Nobody awaits the first job's task: it still runs, and the next job still waits for it.
  (void)queue->run(loggedJob(&log, QStringLiteral("a"), 20, 1));
  const auto second = startTask(queue->run(loggedJob(&log, QStringLiteral("b"), 0, 2)));
  const auto third = startTask(queue->run(loggedJob(&log, QStringLiteral("c"), 0, 3)));
  // The queue goes away while its jobs are pending; they keep the shared state.
  queue.reset();
  // "c" is last in line, so its end shows that "a" and "b" have ended as well, although nobody
  // holds the task of "a" and the queue object is gone.
  QTRY_VERIFY_WITH_TIMEOUT(third->done, 5000);
  QCOMPARE(log, QStringList({"a+", "a-", "b+", "b-", "c+", "c-"}));
  QCOMPARE(second->value.value_or(-1), 2);
  QCOMPARE(third->value.value_or(-1), 3);
}

// A number is current until the next call of next(), which returns the new current one. The test
// asks just that the numbers differ, not by how much, so callers should compare them and not
// calculate with them.
void AsyncTest::generation() {
  async::Generation generation;
  const quint64 initial = generation.current();
  QVERIFY(generation.isCurrent(initial));
  const quint64 first = generation.next();
  QVERIFY(first != initial);
  QCOMPARE(generation.current(), first);
  QVERIFY(!generation.isCurrent(initial));
  const quint64 second = generation.next();
  QVERIFY(second != first);
  QVERIFY(!generation.isCurrent(first));
  QVERIFY(generation.isCurrent(second));
}

// What happens to the world between taking the guard and checking it.
enum class WorldChange { none, advanceSession, advanceLoad, destroySession, deleteObject, advanceThenTakeAgain };

void AsyncTest::guardHoldsUntilItsWorldChanges_data() {
  QTest::addColumn<int>("change");
  QTest::addColumn<bool>("sessionOnly");  // the guard of the session alone
  QTest::addColumn<bool>("combined");     // session & load & object
  QTest::newRow("nothing") << int(WorldChange::none) << true << true;
  // A combined guard holds only while all its parts hold, so one advanced generation is enough to
  // end it.
  QTest::newRow("session advanced") << int(WorldChange::advanceSession) << false << false;
  QTest::newRow("load advanced") << int(WorldChange::advanceLoad) << true << false;
  QTest::newRow("session destroyed") << int(WorldChange::destroySession) << false << false;
  QTest::newRow("object deleted") << int(WorldChange::deleteObject) << true << false;
  // A guard taken after the change holds again; the earlier one stays dead.
  QTest::newRow("taken again") << int(WorldChange::advanceThenTakeAgain) << true << true;
}

void AsyncTest::guardHoldsUntilItsWorldChanges() {
  QFETCH(int, change);
  QFETCH(bool, sessionOnly);
  QFETCH(bool, combined);
  // Held by pointer so that a row can destroy the session or the object while guards taken from it
  // still exist.
  auto session = std::make_unique<async::Generation>();
  async::Generation load;
  auto object = std::make_unique<QObject>();
  // Both guards are taken before the change, since a guard stands for the state at the moment it
  // was taken.
  async::Guard sessionGuard = session->guard();
  async::Guard all = session->guard() & load.guard() & async::Guard(object.get());
  switch (WorldChange(change)) {
    case WorldChange::none: break;
    case WorldChange::advanceSession: session->next(); break;
    case WorldChange::advanceLoad: load.next(); break;
    // The guard outlives its generation here. It must then answer false, without needing the
    // generation to still exist.
    case WorldChange::destroySession: session.reset(); break;
    case WorldChange::deleteObject: object.reset(); break;
    case WorldChange::advanceThenTakeAgain:
      session->next();
      // Checks that the old guards are dead before they are replaced; otherwise the row could pass
      // without the change having had any effect.
      QVERIFY(!sessionGuard && !all);
      sessionGuard = session->guard();
      all = session->guard() & load.guard() & async::Guard(object.get());
      break;
  }
  QCOMPARE(bool(sessionGuard), sessionOnly);
  QCOMPARE(bool(all), combined);
  // A guard of nothing never holds, alone or combined.
  QVERIFY(!async::Guard());
  // The empty guard is tried on both sides, because combining must not drop it from either one.
  QVERIFY(!(async::Guard() & load.guard()));
  QVERIFY(!(load.guard() & async::Guard()));
}

namespace {
// An owner whose coroutine checks the guard of its session after waiting.
class SessionOwner {
 public:
  SessionOwner(async::Clock &clock, int *touched) : m_clock(clock), m_touched(touched) {}
  QCoro::Task<bool> waitAndTouch() {
    // Lives in the coroutine's frame and not in the owner, so it can still be read after the owner
    // has been destroyed.
    const auto guard = m_session.guard();
    auto &clock = m_clock;  // the clock outlives the owner
    co_await clock.sleep(1s);
    // Must come before any use of a member. After the wait the owner may be gone, and m_touched on
    // the next line is read through this.
    if (!guard) co_return false;
    ++*m_touched;
    co_return true;
  }
  // Ends the guards already handed out while the owner itself stays alive, the second way for a
  // waiting coroutine to become outdated.
  void signOut() { m_session.next(); }

 private:
  async::Clock &m_clock;
  // Points to a counter in the test, so the count can still be read after an owner is destroyed.
  int *m_touched;
  async::Generation m_session;  // last member: dies first
};
}  // namespace

// Three owners wait for the same second: one is left alone, one signs out and one is destroyed.
// The kept one alone may touch the counter, so it ends at 1.
void AsyncTest::guardDiesWithItsOwnerWhileSuspended() {
  async::FakeClock clock;
  int touched = 0;
  auto kept = std::make_unique<SessionOwner>(clock, &touched);
  auto signedOut = std::make_unique<SessionOwner>(clock, &touched);
  auto destroyed = std::make_unique<SessionOwner>(clock, &touched);
  const auto keptRun = startTask(kept->waitAndTouch());
  const auto signedOutRun = startTask(signedOut->waitAndTouch());
  const auto destroyedRun = startTask(destroyed->waitAndTouch());
  signedOut->signOut();
  destroyed.reset();
  clock.advance(1s);
  // Checked without running the event loop, because the fake clock resumes its sleepers inside
  // advance().
  QVERIFY(keptRun->done && signedOutRun->done && destroyedRun->done);
  QCOMPARE(keptRun->value, std::optional<bool>(true));
  QCOMPARE(signedOutRun->value, std::optional<bool>(false));
  QCOMPARE(destroyedRun->value, std::optional<bool>(false));
  QCOMPARE(touched, 1);
}

void AsyncTest::sharedTaskGivesEveryCallerItsOutcome_data() {
  QTest::addColumn<bool>("fail");
  QTest::newRow("value") << false;
  QTest::newRow("failure") << true;
}

// Two callers join one operation while it is held at the gate, and a third comes after it has
// ended. All three must get the same value or the same failure from a single run.
void AsyncTest::sharedTaskGivesEveryCallerItsOutcome() {
  QFETCH(bool, fail);
  Gate gate;
  int runs = 0;
  const async::SharedTask<int> shared(countedAfter(&gate, &runs, fail));
  const auto first = startTask(shared.result());
  const auto second = startTask(shared.result());
  // The second request joined the running operation and did not start another.
  QCOMPARE(runs, 1);
  QVERIFY(!shared.isDone());
  gate.release();
  // The operation has ended; its waiters resume from the event loop, not inside it.
  QVERIFY(shared.isDone());
  QCOMPARE(shared.outcome().error != nullptr, fail);
  // The operation is over but its callers have not moved, so code that runs right after the
  // release cannot assume that they have.
  QVERIFY(!first->done && !second->done);
  QTRY_VERIFY(first->done && second->done);
  // A caller that comes later gets the same outcome at once.
  const auto late = startTask(shared.result());
  // With the outcome already stored, result() completes without a turn of the event loop.
  QVERIFY(late->done);
  for (const auto &caller : {first, second, late}) {
    if (fail) {
      QVERIFY(caller->error);
      QCOMPARE(errorText(caller->error), QStringLiteral("feed unreachable"));
    } else {
      QCOMPARE(caller->value, std::optional<int>(42));
    }
  }
  QCOMPARE(runs, 1);
}

void AsyncTest::runDetachedPassesErrorsToHandler() {
  QString seen;
  bool handled = false;
  // The handler captures locals by reference, so the test must not leave before it has run; the
  // wait below makes sure of that.
  async::runDetached(failWith(QStringLiteral("boom")), [&](std::exception_ptr error) {
    handled = true;
    seen = async::exceptionMessage(error);
  });
  QTRY_VERIFY_WITH_TIMEOUT(handled, 5000);
  QCOMPARE(seen, QStringLiteral("boom"));

  // A task that succeeds never reaches the handler.
  bool done = false;
  bool called = false;
  async::runDetached(succeedLater(&done), [&](std::exception_ptr) { called = true; });
  QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
  // One more turn of the event loop gives a handler that was called by mistake the time to show up
  // before the check.
  QCoreApplication::processEvents();
  QVERIFY(!called);

  // A handler that throws is caught as well.
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^error handler of a detached task failed: handler broke$")));
  bool thrown = false;
  async::runDetached(failWith(QStringLiteral("first")), [&](std::exception_ptr) {
    // Set before the throw, since nothing after it would run. The warning announced above must
    // then follow, as Qt Test fails a test whose expected message does not arrive.
    thrown = true;
    throw std::logic_error("handler broke");
  });
  QTRY_VERIFY_WITH_TIMEOUT(thrown, 5000);
}

// ignoreMessage acts as the assertion here: Qt Test fails the test if the exact text is not
// logged. A message that still carried the value after "token=" would not match.
void AsyncTest::runDetachedLogsRedactedWithoutHandler() {
  // The message is logged, with the secret in it removed.
  // The failure is logged at once after the throw, with the secret in its message removed.
  QTest::ignoreMessage(QtWarningMsg, "detached task failed: request failed: token=***");
  bool first = false;
  async::runDetached(failWith(QStringLiteral("request failed: token=abc123"), &first));
  // The flag turns true just before the throw, with no suspension in between, so the failure has
  // been dealt with by the time this wait sees it.
  QTRY_VERIFY_WITH_TIMEOUT(first, 5000);

  QTest::ignoreMessage(QtWarningMsg, "detached task failed: second");
  bool second = false;
  // This form takes the log area first; the message text keeps the same shape as without one.
  async::runDetached(lcAsyncTest, failWith(QStringLiteral("second"), &second));
  QTRY_VERIFY_WITH_TIMEOUT(second, 5000);
}

void AsyncTest::yieldLetsTimersRun() {
  bool fired = false;
  // Queued before the coroutine yields, so a real turn of the event loop has to fire it first.
  QTimer::singleShot(0, this, [&fired] { fired = true; });
  bool firedBeforeResume = false;
  // The pointers are passed as parameters and not captured. The lambda is a temporary that is gone
  // once the statement ends, while parameters are copied into the coroutine's frame and survive
  // the suspension.
  const auto out = startTask([](bool *flag, bool *seen) -> QCoro::Task<> {
    co_await async::yieldToEventLoop();
    *seen = *flag;
  }(&fired, &firedBeforeResume));
  // Shows that the yield really suspends; a yield that returned at once would finish inside
  // startTask.
  QVERIFY(!out->done);
  QTRY_VERIFY_WITH_TIMEOUT(out->done, 5000);
  QVERIFY(firedBeforeResume);
}

void AsyncTest::fakeClockResumesSleepersInDueOrder() {
  async::FakeClock clock;
  const qint64 start = clock.monotonicMs();
  QStringList order;
  QList<qint64> seenAt;
  auto sleeper = [&](QString name, std::chrono::milliseconds duration) {
    // Called through a temporary lambda that captures nothing: all it needs comes as parameters,
    // which live in the frame across the sleep.
    return startTask([](async::FakeClock *clock, QString name, std::chrono::milliseconds duration,
                      QStringList *order, QList<qint64> *seenAt) -> QCoro::Task<> {
      co_await clock->sleep(duration);
      order->append(name);
      seenAt->append(clock->monotonicMs());
    }(&clock, name, duration, &order, &seenAt));
  };
  // Started in a different order from the due times, so waking in starting order would show. The
  // two 100 ms sleepers tie and must wake in the order in which they began.
  const auto late = sleeper(QStringLiteral("300"), 300ms);
  sleeper(QStringLiteral("100a"), 100ms);
  sleeper(QStringLiteral("200"), 200ms);
  sleeper(QStringLiteral("100b"), 100ms);
  const auto instant = sleeper(QStringLiteral("0"), 0ms);
  QVERIFY(instant->done);  // a zero sleep does not wait for advance()
  // The sleepers of 300, 100, 200 and 100 ms; the zero sleep has already finished and is not
  // counted.
  QCOMPARE(clock.sleeperCount(), 4);
  QCOMPARE(clock.nextSleeperDue(), std::optional(100ms));

  clock.advance(250ms);
  QCOMPARE(order, QStringList({"0", "100a", "100b", "200"}));
  // Each sleeper saw the clock at its own due time.
  QCOMPARE(seenAt, QList<qint64>({start, start + 100, start + 100, start + 200}));
  QCOMPARE(clock.monotonicMs(), start + 250);
  QCOMPARE(clock.sleeperCount(), 1);
  // The remaining sleeper is due at 300 and the clock stands at 250, so the value is the time left
  // and not the due time itself.
  QCOMPARE(clock.nextSleeperDue(), std::optional(50ms));
  QVERIFY(!late->done);

  QVERIFY(clock.advanceToNextSleeper());
  QVERIFY(late->done);
  QCOMPARE(clock.monotonicMs(), start + 300);
  // False with nobody asleep, which is what lets a loop around this call come to an end.
  QVERIFY(!clock.advanceToNextSleeper());
  QCOMPARE(clock.nextSleeperDue(), std::nullopt);
}

QCoro::Task<> AsyncTest::tick(async::Clock &clock, std::chrono::milliseconds period, int count, QList<qint64> *times) {
  for (int i = 0; i < count; ++i) {
    // Each sleep begins when the previous one has ended, so a late wake-up would move all later
    // ones too.
    co_await clock.sleep(period);
    times->append(clock.monotonicMs());
  }
}

void AsyncTest::fakeClockDrivesPeriodicLoop() {
  async::FakeClock clock;
  const qint64 start = clock.monotonicMs();
  QList<qint64> times;
  const auto loop = startTask(tick(clock, 60s, 20, &times));
  // Sleeps begun while advancing resume within the same step.
  clock.advance(900s);
  // 900 s hold 15 periods of 60 s. Fourteen of these sleeps did not exist yet when the advance
  // began, so the clock must pick up new sleepers on its way.
  QCOMPARE(times.size(), 15);
  // The first entry is start + 60,000 ms and the last start + 900,000 ms: each wake-up saw its own
  // due time, not the end of the advance.
  for (int i = 0; i < times.size(); ++i) QCOMPARE(times.at(i), start + (i + 1) * 60'000);
  QCOMPARE(clock.monotonicMs(), start + 900'000);
  QVERIFY(!loop->done);
  // Brings the clock to 959 s, one second before the sixteenth tick at 960 s.
  clock.advance(59s);
  QCOMPARE(times.size(), 15);
  clock.advance(1s);
  QCOMPARE(times.size(), 16);
  // Adds 240 s, enough for the four ticks that are left of twenty, so the loop ends and leaves no
  // sleeper behind.
  clock.advance(4min);
  QVERIFY(loop->done);
  QCOMPARE(clock.sleeperCount(), 0);
}

void AsyncTest::fakeClockWallTime() {
  // Thirty seconds before midnight at the end of a month, so that without the later change of the
  // clock the 45 s sleep would cross into February.
  const QDateTime start(QDate(2025, 1, 31), QTime(23, 59, 30), Qt::UTC);
  async::FakeClock clock(start, 5000);
  QCOMPARE(clock.nowUtc(), start);
  QCOMPARE(clock.monotonicMs(), 5000);
  QDateTime wokeAt;
  const auto out = startTask([](async::FakeClock *clock, QDateTime *wokeAt) -> QCoro::Task<> {
    co_await clock->sleep(45s);
    *wokeAt = clock->nowUtc();
  }(&clock, &wokeAt));

  // The user sets the computer's clock back an hour: wall time jumps, sleepers do not move.
  clock.setNowUtc(start.addSecs(-3600));
  QCOMPARE(clock.monotonicMs(), 5000);
  // Sleepers follow the monotonic time, so the full 45 s are still to go after the wall clock
  // moved back.
  QCOMPARE(clock.nextSleeperDue(), std::optional<std::chrono::milliseconds>(45s));
  clock.advance(45s);
  QVERIFY(out->done);
  // The wall time goes on from the changed value: 22:59:30 plus 45 s gives 23:00:15 on the same
  // day.
  QCOMPARE(wokeAt, start.addSecs(-3600 + 45));
  QCOMPARE(clock.nowUtc().timeSpec(), Qt::UTC);
}

void AsyncTest::systemClockSleepsAtLeastTheDuration() {
  async::Clock &clock = async::Clock::system();
  QCOMPARE(&clock, &async::Clock::system());
  QCOMPARE(clock.nowUtc().timeSpec(), Qt::UTC);
  // The two times are read one after the other, so a difference of less than a second is allowed.
  QVERIFY(qAbs(clock.nowUtc().msecsTo(QDateTime::currentDateTimeUtc())) < 1000);

  // Read before the sleep starts, so the measured span cannot come out shorter than the sleep
  // itself.
  const qint64 before = clock.monotonicMs();
  const auto out = startTask(clock.sleep(30ms));
  QVERIFY(!out->done);
  QTRY_VERIFY_WITH_TIMEOUT(out->done, 5000);
  // Just the lower limit is exact. A loaded machine may wake later, and the 5 s timeout covers
  // that.
  QVERIFY(clock.monotonicMs() - before >= 30);

  const auto instant = startTask(clock.sleep(0ms));
  QVERIFY(instant->done);
}

void AsyncTest::workerThreadAnswersOrThrowsToTheAwaitingCaller() {
  QThread *const caller = QThread::currentThread();
  // Shared between the test and the worker's function, so the place the worker writes to exists
  // for as long as either of them holds it.
  auto ran = std::make_shared<QThread *>(nullptr);
  auto work = [ran]() -> QCoro::Task<int> {
    co_return co_await async::onWorkerThread([ran] {
      *ran = QThread::currentThread();
      return 42;
    });
  };
  QCOMPARE(veltro::test::awaitTask(work()), 42);
  // Not null proves that the function ran at all, and a different thread proves that it did not
  // run on the caller's.
  QVERIFY(*ran != nullptr && *ran != caller);

  // A throwing worker must not end the process: the caller gets the exception.
  auto failing = []() -> QCoro::Task<int> {
    // The return type is written out because the body just throws; it would otherwise be deduced
    // as void, and the task could not return an int.
    co_return co_await async::onWorkerThread([]() -> int { throw std::runtime_error("disk gone"); });
  };
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, veltro::test::awaitTask(failing()));
}

VELTRO_TEST_MAIN(AsyncTest)
#include "async_test.moc"

// The history selection: ticking, and batches that run one call at a time, keep failed entries
// ticked with their texts, and stop acting after a reset or a change of list.

#include "await_task.h"
#include "work/controllers/history_archive_selection.h"
#include "gate.h"
#include "test_main.h"

#include <QSignalSpy>
#include <map>
#include <memory>
#include <stdexcept>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;

namespace {

// A single-entry call whose answers the test decides: per id nothing, a failure text, or a throw;
// ids in `held` wait for their gate.
struct FakeChange {
  // One entry per call in the order made: "a+" archives a, "a-" restores it.
  QStringList calls;
  std::map<QString, QString> failures;
  QSet<QString> throws;
  std::map<QString, std::shared_ptr<Gate>> held;
  int running = 0;
  // Raised when a call starts while an earlier one has not ended; 0 proves that the batch waits
  // for each call.
  int overlap = 0;

  // The closure reads this object when the task runs, so both the FakeChange and the returned
  // function must outlive the calls. The id comes by value because the coroutine still uses it
  // after waiting at the gate.
  HistoryArchiveSelection::Change change() {
    return [this](QString id, bool archived) -> QCoro::Task<std::optional<QString>> {
      calls << id + (archived ? QStringLiteral("+") : QStringLiteral("-"));
      if (++running > 1) ++overlap;
      if (auto it = held.find(id); it != held.end()) {
        auto gate = it->second;
        co_await *gate;
      }
      // Lowered before the throw, so a failing call does not count as still running for the next
      // one.
      --running;
      if (throws.contains(id)) throw std::runtime_error("网络不可用");
      if (auto it = failures.find(id); it != failures.end()) co_return it->second;
      co_return std::nullopt;
    };
  }
};

}  // namespace

class HistoryArchiveSelectionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void ticking() {
    HistoryArchiveSelection selection;
    QSignalSpy spy(&selection, &HistoryArchiveSelection::changed);
    QVERIFY(!selection.active());
    selection.begin(QStringLiteral("a"));
    QVERIFY(selection.active());
    selection.begin(QStringLiteral("b"));
    selection.begin();
    QCOMPARE(selection.selected(), QStringList({"a", "b"}));
    selection.toggle(QStringLiteral("a"));
    selection.toggle(QStringLiteral("c"));
    QCOMPARE(selection.selected(), QStringList({"b", "c"}));
    selection.selectAll({"x", "y", "x"});
    QCOMPARE(selection.selected(), QStringList({"x", "y"}));
    // Six calls above, six signals: begin() with no id on an active selection adds nothing but
    // still reports a change.
    QCOMPARE(spy.count(), 6);
    selection.reset();
    QVERIFY(!selection.active());
    QVERIFY(selection.selected().isEmpty());
  }

  void batchKeepsFailuresAndHiddenIds() {
    HistoryArchiveSelection selection;
    FakeChange fake;
    fake.failures[QStringLiteral("b")] = QStringLiteral("归档失败");
    fake.throws.insert(QStringLiteral("c"));
    selection.begin();
    selection.selectAll({"hidden", "d", "c", "b", "a"});
    // The last argument is the visible list. It sets which ticked ids are called and in which
    // order, while the ticks d, c, b, a were made in another.
    awaitTask(selection.apply(true, fake.change(), [] { return true; }, {"a", "b", "c", "d"}));
    // Calls in the list's order, one at a time; the entry the list does not show is untouched.
    QCOMPARE(fake.calls, QStringList({"a+", "b+", "c+", "d+"}));
    QCOMPARE(fake.overlap, 0);
    // d and a succeeded and lost their ticks; what is left keeps the order of ticking.
    QCOMPARE(selection.selected(), QStringList({"hidden", "c", "b"}));
    QCOMPARE(selection.failureFor(QStringLiteral("b")), QStringLiteral("归档失败"));
    QCOMPARE(selection.failureFor(QStringLiteral("c")), QStringLiteral("网络不可用"));
    QVERIFY(selection.active());
    QVERIFY(!selection.busy());
    // Toggling a failed entry drops its failure.
    selection.toggle(QStringLiteral("b"));
    // c's text, taken from its exception, is the one left.
    QCOMPARE(selection.failures().size(), 1);
  }

  void nothingVisibleDoesNothing() {
    HistoryArchiveSelection selection;
    FakeChange fake;
    fake.failures[QStringLiteral("a")] = QStringLiteral("失败");
    selection.selectAll({"a"});
    awaitTask(selection.apply(false, fake.change(), [] { return true; }, {"a"}));
    QCOMPARE(selection.failures().size(), 1);
    // No ticked id is in the visible list, so the run ends without a call and leaves the failure
    // of the run before in place.
    awaitTask(selection.apply(false, fake.change(), [] { return true; }, {"z"}));
    QVERIFY(!selection.busy());
    QCOMPARE(selection.failures().size(), 1);
    QCOMPARE(fake.calls.size(), 1);
    // Not current: nothing at all.
    awaitTask(selection.apply(false, fake.change(), [] { return false; }, {"a"}));
    QCOMPARE(fake.calls.size(), 1);
  }

  void ignoredWhileBusyAndResetDropsResult() {
    HistoryArchiveSelection selection;
    FakeChange fake;
    auto gate = std::make_shared<Gate>();
    fake.held[QStringLiteral("a")] = gate;
    selection.selectAll({"a", "b"});
    auto run = startTask(selection.apply(true, fake.change(), [] { return true; }, {"a", "b"}));
    QVERIFY(selection.busy());
    selection.begin(QStringLiteral("z"));
    selection.toggle(QStringLiteral("a"));
    selection.selectAll({"q"});
    // begin, toggle and selectAll were all refused while the batch waits in its first call.
    QCOMPARE(selection.selected(), QStringList({"a", "b"}));
    selection.reset();
    QVERIFY(!selection.busy());
    // A new selection starts while the old call is still open. Its late answer must not touch
    // these ticks.
    selection.begin(QStringLiteral("n"));
    gate->release();
    // Checked without an event loop turn: releasing the gate has to run the waiting batch to its
    // end.
    QVERIFY(run->done);
    // The call in flight neither removed its id nor went on to the next one.
    QCOMPARE(fake.calls, QStringList({"a+"}));
    QCOMPARE(selection.selected(), QStringList({"n"}));
    QVERIFY(selection.failures().isEmpty());
    QVERIFY(!selection.busy());
  }

  void identityChangeMidBatch() {
    HistoryArchiveSelection selection;
    FakeChange fake;
    auto gate = std::make_shared<Gate>();
    fake.held[QStringLiteral("a")] = gate;
    bool current = true;
    selection.selectAll({"a", "b"});
    auto run = startTask(selection.apply(true, fake.change(), [&] { return current; }, {"a", "b"}));
    current = false;
    gate->release();
    QVERIFY(run->done);
    QCOMPARE(fake.calls, QStringList({"a+"}));
    // Unlike a reset, a lost identity leaves the ticks, even that of a, whose call was made; just
    // the busy flag falls.
    QCOMPARE(selection.selected(), QStringList({"a", "b"}));
    QVERIFY(!selection.busy());
  }

  void disposeStopsEverything() {
    auto selection = std::make_unique<HistoryArchiveSelection>();
    FakeChange fake;
    auto gate = std::make_shared<Gate>();
    fake.held[QStringLiteral("a")] = gate;
    selection->selectAll({"a", "b"});
    QSignalSpy spy(selection.get(), &HistoryArchiveSelection::changed);
    auto run = startTask(selection->apply(true, fake.change(), [] { return true; }, {"a", "b"}));
    selection->dispose();
    // Counted after dispose(), so a signal sent by dispose() itself does not matter; one from the
    // resumed batch would.
    const int before = spy.count();
    gate->release();
    QVERIFY(run->done);
    QCOMPARE(spy.count(), before);
    QCOMPARE(fake.calls, QStringList({"a+"}));
    // Destroyed while a call waits: the batch resumes into nothing.
    auto other = std::make_unique<HistoryArchiveSelection>();
    auto gate2 = std::make_shared<Gate>();
    fake.held[QStringLiteral("c")] = gate2;
    other->selectAll({"c"});
    auto run2 = startTask(other->apply(true, fake.change(), [] { return true; }, {"c"}));
    // The batch is suspended in a call owned by the test, so it must notice after resuming that
    // its selection is gone and still finish.
    other.reset();
    gate2->release();
    QVERIFY(run2->done);
  }
};

VELTRO_TEST_MAIN(HistoryArchiveSelectionTest)
#include "history_archive_selection_test.moc"

// The activity registry: busy owners and their reasons, the prepare passes for an update and for
// an identity change, the forced pass with its 8 s cap per owner (on a fake clock), file operations
// and closing for an update; unsaved input and the question every way out asks (newest first,
// 继续编辑 stops, 放弃修改 and a saved draft go on, a draft that could not be saved stops), the
// identity pass asking it first, and the local copies kept without a question.

#include "await_task.h"
#include "foundation/async/clock.h"
#include "foundation/activity/activity_registry.h"
#include "gate.h"
#include "test_main.h"

#include <QtTest/QtTest>
#include <stdexcept>

using namespace veltro;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// A test owner: a flag for busy and counters for the callbacks that ran.
struct Owner {
  // The busy callback reads this through a reference, so a test can change it after registration
  // and the registry's next call sees the new value.
  bool busy = false;
  bool prepareAnswer = true;
  // Counts runs of the prepare body. Zero proves that a pass stopped before it asked this owner,
  // and one proves that it did not ask twice.
  int prepared = 0;
  // callbacksFor() does not wire this up; the test of the identity pass increments it from its own
  // callbacks.
  int identityPrepared = 0;
  int forced = 0;
};

// The lambdas hold the owner by reference, so it must stay alive for as long as the registry may
// call them. With withPrepare false just busy is set and the other callbacks stay empty, which the
// tests use for an owner that has nothing to prepare.
ActivityRegistry::Callbacks callbacksFor(Owner &owner, bool withPrepare = true) {
  ActivityRegistry::Callbacks callbacks;
  callbacks.busy = [&owner] { return owner.busy; };
  if (withPrepare) {
    callbacks.prepare = [&owner]() -> QCoro::Task<bool> {
      ++owner.prepared;
      co_return owner.prepareAnswer;
    };
  }
  return callbacks;
}

}  // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one and
// each data row, so no owner, question or sleeper carries over to the next.
class ActivityRegistryTest : public QObject {
  Q_OBJECT

 private:
  // Declared before the registry, which is built on a reference to it. Members are destroyed in
  // reverse order, so the registry goes first here too.
  std::unique_ptr<async::FakeClock> clock;
  std::unique_ptr<ActivityRegistry> registry;

 private Q_SLOTS:
  void init() {
    clock = std::make_unique<async::FakeClock>();
    registry = std::make_unique<ActivityRegistry>(*clock);
  }
  void cleanup() {
    // Let every capped wait run out, so that no suspended frame outlives the test.
    while (clock->advanceToNextSleeper()) {
    }
    // The registry was given a reference to the clock, so it has to go before the clock does.
    registry.reset();
    clock.reset();
  }

  // With nobody to refuse, the two asking passes answer true and the forced pass, which returns
  // its failures, gives an empty list.
  void emptyRegistryAgreesToEverything() {
    QVERIFY(awaitTask(registry->prepareForClose()));
    QVERIFY(awaitTask(registry->prepareForIdentityChange()));
    QVERIFY(awaitTask(registry->prepareForForcedClose()).isEmpty());
    QVERIFY(!registry->isBusy());
    QVERIFY(registry->busyReasons().isEmpty());
  }

  void busyOwnerRefusesWithoutBeingAsked() {
    Owner a;
    a.busy = true;
    registry->registerOwner(&a, "A", callbacksFor(a));
    QVERIFY(!awaitTask(registry->prepareForClose()));
    // No identityBusy callback is set here, so the refusal shows that the identity pass falls back
    // on the plain busy callback.
    QVERIFY(!awaitTask(registry->prepareForIdentityChange()));
    // The default prepare would have answered true, so the refusals came from the busy check, and
    // that check runs before any owner is asked.
    QCOMPARE(a.prepared, 0);
  }

  // The asking pass goes in registration order, the reverse of the forced pass. Here "a" agrees,
  // so the pass goes on to "b", whose false becomes the result of the whole pass.
  void preparePassAsksOwnersInOrder() {
    Owner a, b;
    QStringList order;
    auto ca = callbacksFor(a);
    ca.prepare = [&order]() -> QCoro::Task<bool> {
      order << "a";
      co_return true;
    };
    auto cb = callbacksFor(b);
    cb.prepare = [&order]() -> QCoro::Task<bool> {
      order << "b";
      co_return false;
    };
    registry->registerOwner(&a, "A", ca);
    registry->registerOwner(&b, "B", cb);
    QVERIFY(!awaitTask(registry->prepareForClose()));
    QCOMPARE(order, (QStringList{"a", "b"}));
  }

  // Preparing one owner can start work in another. b is idle when the pass begins and turns busy
  // inside a's callback, so b.prepared stays 0 just when the pass reads b's state after a has
  // answered, not from a snapshot taken at the start.
  void ownerBecomingBusyDuringThePassStopsIt() {
    Owner a, b;
    auto ca = callbacksFor(a);
    ca.prepare = [&b]() -> QCoro::Task<bool> {
      b.busy = true;
      co_return true;
    };
    registry->registerOwner(&a, "A", ca);
    registry->registerOwner(&b, "B", callbacksFor(b));
    QVERIFY(!awaitTask(registry->prepareForClose()));
    QCOMPARE(b.prepared, 0);
  }

  // In the asking pass an exception is not turned into a plain false: it travels through the pass
  // to whoever awaits it. The forced pass differs and makes a record of it.
  void failingPrepareFailsThePass() {
    Owner a;
    auto ca = callbacksFor(a);
    ca.prepare = []() -> QCoro::Task<bool> {
      throw std::runtime_error("disk full");
      // Not reached, but it makes the lambda a coroutine. Without it the lambda would be an
      // ordinary function that throws at the call, not inside the returned task.
      co_return true;
    };
    registry->registerOwner(&a, "A", ca);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(registry->prepareForClose()));
  }

  void busyReasons() {
    Owner a, b, c;
    a.busy = b.busy = true;
    auto ca = callbacksFor(a);
    ca.reasons = [] { return QStringList{"upload.running", "upload.queue"}; };
    registry->registerOwner(&a, "Uploads", ca);
    registry->registerOwner(&b, "ChatPage", callbacksFor(b));
    registry->registerOwner(&c, "Idle", callbacksFor(c));
    // a supplies its own reasons, and these replace its name "Uploads". b has no reasons callback,
    // so its name stands in. c is idle and adds nothing.
    QCOMPARE(registry->busyReasons(), (QStringList{"upload.running", "upload.queue", "ChatPage"}));
    // An owner registered under a QObject is named by its class.
    QObject object;
    Owner d;
    d.busy = true;
    // Both busy owners must go first, because the next comparison expects a list with one entry.
    registry->unregisterOwner(&a);
    registry->unregisterOwner(&b);
    registry->registerOwner(&object, callbacksFor(d));
    QCOMPARE(registry->busyReasons(), QStringList{"QObject"});
  }

  // Two operations overlap and end in the opposite order, one with an exception and one with a
  // value. The registry has to stay busy until the last of them is over, however each one ends.
  void fileOperationsCountAsBusyUntilTheyEnd() {
    Gate first, second;
    auto one = startTask(registry->fileOperation<int>([&first]() -> QCoro::Task<int> {
      co_await first;
      co_return 1;
    }));
    auto two = startTask(registry->fileOperation<int>([&second]() -> QCoro::Task<int> {
      co_await second;
      throw std::runtime_error("cancelled");
    }));
    // Two operations are open, yet the reason is listed once.
    QCOMPARE(registry->busyReasons(), QStringList{"file.operation"});
    QVERIFY(registry->isBusy());
    QVERIFY(registry->isIdentityChangeBusy());
    second.release();
    QTRY_VERIFY(two->done);
    QVERIFY(two->error);
    // The failed operation has been taken off the count, and the one still waiting at its gate
    // keeps the registry busy.
    QVERIFY(registry->isBusy());
    first.release();
    QTRY_VERIFY(one->done);
    QCOMPARE(one->value, std::optional<int>(1));
    QVERIFY(!registry->isBusy());
  }

  void identityPassUsesTheIdentityCallbacks() {
    Owner a, b;
    auto ca = callbacksFor(a);
    ca.identityBusy = [] { return false; };  // busy for an update, not for an account change
    ca.prepareIdentityChange = [&a]() -> QCoro::Task<bool> {
      ++a.identityPrepared;
      co_return true;
    };
    // The same owner now refuses one pass and allows the other: busy is true for the update, while
    // identityBusy answers false for the account change.
    a.busy = true;
    // Only an identity callback and no prepare callback: not asked.
    ActivityRegistry::Callbacks cb;
    cb.busy = [] { return false; };
    cb.prepareIdentityChange = [&b]() -> QCoro::Task<bool> {
      ++b.identityPrepared;
      // Refuses on purpose: had the pass asked b, its result below would be false and not true.
      co_return false;
    };
    registry->registerOwner(&a, "A", ca);
    registry->registerOwner(&b, "B", cb);
    QVERIFY(!awaitTask(registry->prepareForClose()));
    QVERIFY(awaitTask(registry->prepareForIdentityChange()));
    QCOMPARE(a.identityPrepared, 1);
    // a has both callbacks, and the identity pass took prepareIdentityChange in place of prepare.
    // The update pass stopped at the busy check, so it did not raise this count either.
    QCOMPARE(a.prepared, 0);
    QCOMPARE(b.identityPrepared, 0);
  }

  void closingForUpdateBlocksIdentityChanges() {
    QSignalSpy spy(registry.get(), &ActivityRegistry::closingForUpdateChanged);
    registry->setClosingForUpdate(true);
    registry->setClosingForUpdate(true);
    // The second call sets the value that is already there, so it must not emit the signal again.
    QCOMPARE(spy.size(), 1);
    QVERIFY(registry->isIdentityChangeBusy());
    QVERIFY(!awaitTask(registry->prepareForIdentityChange()));
    // Closing blocks identity changes but does not itself count as busy.
    QVERIFY(!registry->isBusy());
  }

  // Registering the same key again merges into the existing entry. The second set has no prepare
  // callback, and the first one's must survive. A count of 1 also shows that there is one entry
  // for the key, not two.
  void laterRegistrationKeepsEarlierCallbacks() {
    Owner a;
    registry->registerOwner(&a, "A", callbacksFor(a));
    registry->registerOwner(&a, "A", callbacksFor(a, false));
    QVERIFY(awaitTask(registry->prepareForClose()));
    QCOMPARE(a.prepared, 1);
    registry->unregisterOwner(&a);
    // Removing a key that is already gone has to be harmless.
    registry->unregisterOwner(&a);
    QVERIFY(!registry->isRegistered(&a));
    QVERIFY(awaitTask(registry->prepareForClose()));
    QCOMPARE(a.prepared, 1);
  }

  // Unlike the asking passes, this one is stopped neither by a busy owner nor by a refusal. c is
  // busy and still visited, b refuses and gets a record, and a is visited after b all the same.
  void forcedPassVisitsNewestFirstAndRecordsFailures() {
    Owner a, b, c, d;
    QStringList order;
    auto ca = callbacksFor(a);
    ca.prepare = [&order]() -> QCoro::Task<bool> {
      order << "a";
      co_return true;
    };
    auto cb = callbacksFor(b);
    cb.prepare = [&order]() -> QCoro::Task<bool> {
      order << "b";
      co_return false;
    };
    ActivityRegistry::Callbacks cc;
    cc.busy = [] { return true; };
    // Would answer false and add a record if it ran. The single record expected below shows that
    // forcePrepare is used in its place.
    cc.prepare = []() -> QCoro::Task<bool> { co_return false; };
    cc.forcePrepare = [&order]() -> QCoro::Task<> {
      order << "c";
      co_return;
    };
    ActivityRegistry::Callbacks cd;  // neither callback: skipped
    cd.busy = [] { return true; };
    registry->registerOwner(&a, "A", ca);
    registry->registerOwner(&b, "B", cb);
    registry->registerOwner(&c, "C", cc);
    registry->registerOwner(&d, "D", cd);
    const auto records = awaitTask(registry->prepareForForcedClose());
    QCOMPARE(order, (QStringList{"c", "b", "a"}));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().value("owner"), QStringLiteral("B"));
    // An owner that just answers false gives no message, so the registry supplies this fixed text.
    QCOMPARE(records.first().value("error"), QStringLiteral("内容保存未完成"));
  }

  void forcedPassCapsEachOwnerAtEightSeconds() {
    Owner slow, next;
    auto cs = callbacksFor(slow);
    async::FakeClock &fake = *clock;
    cs.prepare = [&fake]() -> QCoro::Task<bool> {
      // Longer than the cap, so the pass moves on at 8 s while this sleep has 1 s left. The
      // advance of 2 s at the end of the test lets it resume after the pass has finished.
      co_await fake.sleep(9s);
      co_return true;
    };
    auto cn = callbacksFor(next);
    registry->registerOwner(&next, "Next", cn);
    registry->registerOwner(&slow, "Slow", cs);  // newest: visited first
    auto pass = startTask(registry->prepareForForcedClose());
    // One millisecond short of the cap: the pass still waits for Slow and has not reached Next.
    // The further 1 ms makes exactly 8000 ms.
    clock->advance(7999ms);
    QVERIFY(!pass->done);
    QCOMPARE(next.prepared, 0);
    clock->advance(1ms);
    QTRY_VERIFY(pass->done);
    // The timeout costs Slow its turn but does not end the pass, so Next is still prepared and
    // adds no record.
    QCOMPARE(next.prepared, 1);
    QCOMPARE(pass->value->size(), 1);
    QCOMPARE(pass->value->first().value("owner"), QStringLiteral("Slow"));
    QVERIFY(pass->value->first().value("error").contains("Timeout"));
    // The slow callback finishing later changes nothing.
    clock->advance(2s);
  }

  // The forced pass does not throw: the message of the exception becomes the "error" of the
  // owner's record, so the caller gets a list whatever the owners do.
  void forcedPassTurnsFailuresIntoRecords() {
    Owner a;
    ActivityRegistry::Callbacks ca;
    ca.busy = [] { return true; };
    ca.forcePrepare = []() -> QCoro::Task<> {
      throw std::runtime_error("call still connected");
      co_return;
    };
    registry->registerOwner(&a, "Calls", ca);
    const auto records = awaitTask(registry->prepareForForcedClose());
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().value("error"), QStringLiteral("call still connected"));
  }

  // Only test registries ever go; one that goes while work is suspended is left alone.
  // Each answer to the question, for two editors (b registered last, so asked first).
  void leavingUnsavedAsksNewestFirst_data() {
    QTest::addColumn<QList<int>>("answers");  // per question asked: 0 keep, 1 discard, 2 save
    // Answer of the saveDraft callback of both editors; it matters just in the rows that contain a
    // 2.
    QTest::addColumn<bool>("draftSaves");
    QTest::addColumn<bool>("left");
    // Serves twice: as the names the question was asked for and as the names that were revealed.
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("discarded");
    QTest::newRow("keep editing the first stops") << QList<int>{0} << true << false << QStringList{"b"} << QStringList{};
    QTest::newRow("discard both") << QList<int>{1, 1} << true << true << QStringList{"b", "a"} << QStringList{"b", "a"};
    // Traced: b is asked first and gets 2, so its draft is saved and it is not discarded. a then
    // gets 1, which leaves a alone in the discarded list.
    QTest::newRow("save then discard") << QList<int>{2, 1} << true << true << QStringList{"b", "a"} << QStringList{"a"};
    // Choosing to save is not enough. saveDraft answers false, so the walk stops at b, a is not
    // asked and nothing is discarded.
    QTest::newRow("a draft not saved stays") << QList<int>{2} << false << false << QStringList{"b"} << QStringList{};
  }
  void leavingUnsavedAsksNewestFirst() {
    QFETCH(QList<int>, answers);
    QFETCH(bool, draftSaves);
    QFETCH(bool, left);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, discarded);
    struct Editor {
      QString name;
      bool unsaved = true;
    };
    Editor a{"a"}, b{"b"};
    QStringList askedNames, discardedNames, revealed;
    QString current;
    // The list order is the registration order, so b is the newest.
    for (Editor *editor : {&a, &b}) {
      ActivityRegistry::UnsavedInput input;
      input.unsaved = [editor] { return editor->unsaved; };
      input.reveal = [editor, &current, &revealed] {
        // The question callback receives just canSaveDraft, so the test learns which editor is
        // meant from the last one revealed. This works because the registry reveals an editor
        // before it asks about it.
        current = editor->name;
        revealed << editor->name;
      };
      // Records the name but leaves unsaved true. The "discard both" row still has to end in true,
      // so an editor must not be asked again because it goes on reporting unsaved input.
      input.discard = [editor, &discardedNames] { discardedNames << editor->name; };
      input.saveDraft = [editor, draftSaves]() -> QCoro::Task<bool> {
        if (draftSaves) editor->unsaved = false;
        co_return draftSaves;
      };
      registry->registerUnsaved(editor, std::move(input));
    }
    QVERIFY(registry->hasUnsavedInput());
    QCOMPARE(registry->unsavedCount(), 2);
    // No question installed: leaving is refused.
    QCOMPARE(awaitTask(registry->confirmLeavingUnsaved()), false);
    qsizetype next = 0;
    registry->setUnsavedQuestion([&](bool canSaveDraft) -> QCoro::Task<ActivityRegistry::UnsavedChoice> {
      // QVERIFY contains a plain return, which a coroutine does not allow, so it sits in a small
      // lambda of its own.
      [&] { QVERIFY(canSaveDraft); }();
      askedNames << current;
      // When the listed answers run out the reply is 0, keep editing, so an unexpected extra
      // question ends the walk and shows up in askedNames.
      const int answer = next < answers.size() ? answers.at(next++) : 0;
      // Relies on the enum having the values used in the answers column: 0 keep, 1 discard, 2
      // save.
      co_return static_cast<ActivityRegistry::UnsavedChoice>(answer);
    });
    QCOMPARE(awaitTask(registry->confirmLeavingUnsaved()), left);
    QCOMPARE(askedNames, asked);
    QCOMPARE(revealed, asked);
    QCOMPARE(discardedNames, discarded);
    QVERIFY(!registry->isAskingUnsaved());
  }

  void identityChangeAsksAboutUnsavedInputFirst() {
    bool unsaved = true;
    int kept = 0;
    Owner owner;
    auto callbacks = callbacksFor(owner);
    // The owner is busy exactly while its form is unsaved. The question must therefore come before
    // the busy check, or the pass would refuse without giving the user a chance to discard.
    callbacks.busy = [&unsaved] { return unsaved; };
    registry->registerOwner(&owner, "Form", callbacks);
    ActivityRegistry::UnsavedInput input;
    input.unsaved = [&unsaved] { return unsaved; };
    input.discard = [&unsaved] { unsaved = false; };
    input.keepLocalCopy = [&kept] { ++kept; };
    registry->registerUnsaved(&owner, std::move(input));
    ActivityRegistry::UnsavedChoice answer = ActivityRegistry::UnsavedChoice::KeepEditing;
    int questions = 0;
    registry->setUnsavedQuestion([&](bool canSaveDraft) -> QCoro::Task<ActivityRegistry::UnsavedChoice> {
      // No saveDraft callback was given, so the question must not offer to save a draft.
      [&] { QVERIFY(!canSaveDraft); }();
      ++questions;
      co_return answer;
    });
    QCOMPARE(awaitTask(registry->prepareForIdentityChange()), false);
    QCOMPARE(questions, 1);
    QCOMPARE(owner.prepared, 0);
    // The automatic update pass never asks: unsaved input defers it.
    QCOMPARE(awaitTask(registry->prepareForClose()), false);
    QCOMPARE(questions, 1);
    // Keeping the local copies asks nothing and reaches every unsaved editor.
    registry->keepLocalCopies();
    QCOMPARE(kept, 1);
    answer = ActivityRegistry::UnsavedChoice::Discard;
    // Discard clears unsaved, which also makes the owner idle, so the same pass goes on and runs
    // prepare once.
    QCOMPARE(awaitTask(registry->prepareForIdentityChange()), true);
    QCOMPARE(questions, 2);
    QCOMPARE(owner.prepared, 1);
    registry->keepLocalCopies();
    QCOMPARE(kept, 1);  // nothing unsaved any more
    registry->unregisterUnsaved(&owner);
    QVERIFY(!registry->hasUnsavedInput());
  }

  // Unsaved input of an editor that is no owner (a settings dialog) holds the update back and is
  // named; an owner's own unsaved input counts through its busy callback only.
  void unsavedInputOfANonOwnerIsBusy() {
    bool dialogChanged = true;
    ActivityRegistry::UnsavedInput dialog;
    dialog.unsaved = [&dialogChanged] { return dialogChanged; };
    // Just the address is used, as the key of the registration; the value means nothing.
    int key = 0;
    registry->registerUnsaved(&key, std::move(dialog));
    QVERIFY(registry->isBusy());
    QCOMPARE(registry->busyReasons(), QStringList{QString::fromLatin1(ActivityRegistry::kUnsavedInputReason)});
    QCOMPARE(awaitTask(registry->prepareForClose()), false);
    dialogChanged = false;
    QVERIFY(!registry->isBusy());
    QCOMPARE(awaitTask(registry->prepareForClose()), true);

    Owner owner;
    registry->registerOwner(&owner, "Form", callbacksFor(owner));
    ActivityRegistry::UnsavedInput form;
    form.unsaved = [] { return true; };
    registry->registerUnsaved(&owner, std::move(form));
    QVERIFY(!registry->isBusy());  // the owner says it is not busy
    owner.busy = true;
    // One entry and not two: the form's unsaved input is not listed beside the owner's name.
    QCOMPARE(registry->busyReasons(), QStringList{QStringLiteral("Form")});
  }

  void aRegistryGoneMidWayIsLeftAlone() {
    Gate preparing, working;
    Owner a;
    auto ca = callbacksFor(a);
    ca.prepare = [&preparing]() -> QCoro::Task<bool> {
      co_await preparing;
      co_return true;
    };
    registry->registerOwner(&a, "A", ca);
    auto pass = startTask(registry->prepareForClose());
    auto operation = startTask(registry->fileOperation<int>([&working]() -> QCoro::Task<int> {
      co_await working;
      co_return 7;
    }));
    // Both coroutines are suspended here, the pass at preparing and the operation at working. What
    // they do after resuming must not touch the registry.
    registry.reset();
    preparing.release();
    QTRY_VERIFY(pass->done);
    // The owner itself answered true, but with the registry gone the pass must not report
    // agreement.
    QCOMPARE(pass->value, std::optional<bool>(false));
    working.release();
    QTRY_VERIFY(operation->done);
    // The result belongs to the caller of the operation, so it arrives although there is no
    // registry left to count the operation out.
    QCOMPARE(operation->value, std::optional<int>(7));
  }
};

VELTRO_TEST_MAIN(ActivityRegistryTest)
#include "activity_registry_test.moc"

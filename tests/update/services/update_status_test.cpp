// The update status: the one registered update check (shared while it runs, failures ending in
// failed, only its owner unregistering it, a previous owner's run reporting nothing) and the update
// notice.

#include "await_task.h"
#include "update/services/app_update_status.h"
#include "gate.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QtTest/QtTest>
#include <coroutine>
#include <stdexcept>

using namespace veltro;
using namespace veltro::update;
using namespace veltro::test;

namespace {

}  // namespace

class AppUpdateStatusTest : public QObject {
  Q_OBJECT

 private:
  // Rebuilt for every test, so no registration or status carries over. It is a pointer because one
  // test destroys the object in the middle of a check.
  std::unique_ptr<AppUpdateStatus> status;

 private Q_SLOTS:
  void init() { status = std::make_unique<AppUpdateStatus>(); }
  void cleanup() { status.reset(); }

  void updateCheckIsSharedWhileItRuns() {
    // Only the variable's address serves as the owner's identity; its value is never used.
    int owner = 0;
    int runs = 0;
    Gate gate;
    status->registerUpdateCheck(&owner, [&]() -> QCoro::Task<> {
      ++runs;
      co_await gate;
      status->setCheckStatus(AppUpdateCheckStatus::latest);
    });
    auto first = startTask(status->checkForUpdates());
    // The first run is suspended at the gate, so this call joins it instead of starting another,
    // and runs stays at 1.
    auto second = startTask(status->checkForUpdates());
    QCOMPARE(runs, 1);
    QCOMPARE(status->checkStatus(), AppUpdateCheckStatus::checking);
    QVERIFY(status->isCheckRunning());
    gate.release();
    QTRY_VERIFY(first->done && second->done);
    QCOMPARE(status->checkStatus(), AppUpdateCheckStatus::latest);
    QVERIFY(!status->isCheckRunning());
  }

  void updateCheckFailuresEndInFailed() {
    int owner = 0;
    status->registerUpdateCheck(&owner, []() -> QCoro::Task<> {
      throw std::runtime_error("feed unreachable");
      // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
      // the call directly instead of travelling through the task.
      co_return;
    });
    // Returns normally: checkForUpdates turns the exception into the failed status and does not
    // pass it on.
    awaitTask(status->checkForUpdates());
    QCOMPARE(status->checkStatus(), AppUpdateCheckStatus::failed);
  }

  // Asking with no check registered counts as a failure; the status does not stay idle.
  void updateCheckWithoutRegistration() {
    awaitTask(status->checkForUpdates());
    QCOMPARE(status->checkStatus(), AppUpdateCheckStatus::failed);
  }

  void onlyTheRegisteredOwnerUnregistersTheCheck() {
    int owner = 0, stranger = 0;
    status->registerUpdateCheck(&owner, [this]() -> QCoro::Task<> {
      status->setCheckStatus(AppUpdateCheckStatus::available);
      co_return;
    });
    awaitTask(status->checkForUpdates());
    // An address that did not register changes nothing, and the earlier result remains. Only the
    // real owner's call below resets the status to idle and removes the check.
    status->unregisterUpdateCheck(&stranger);
    QCOMPARE(status->checkStatus(), AppUpdateCheckStatus::available);
    status->unregisterUpdateCheck(&owner);
    QCOMPARE(status->checkStatus(), AppUpdateCheckStatus::idle);
    awaitTask(status->checkForUpdates());
    QCOMPARE(status->checkStatus(), AppUpdateCheckStatus::failed);
  }

  // A new owner's check does not join the previous owner's run, and that run, failing later,
  // reports nothing.
  void aPreviousOwnersRunReportsNothing() {
    int previous = 0, next = 0;
    Gate gate;
    // A lambda's captures live in the lambda object, not in the coroutine frame. This body uses
    // none after the gate, by which time the registration has been replaced.
    status->registerUpdateCheck(&previous, [&gate]() -> QCoro::Task<> {
      co_await gate;
      throw std::runtime_error("feed unreachable");
    });
    auto stale = startTask(status->checkForUpdates());
    int nextRuns = 0;
    status->registerUpdateCheck(&next, [&]() -> QCoro::Task<> {
      ++nextRuns;
      status->setCheckStatus(AppUpdateCheckStatus::latest);
      co_return;
    });
    // The stale run is still suspended here. nextRuns reaching 1 shows that the new owner's check
    // started by itself.
    awaitTask(status->checkForUpdates());
    QCOMPARE(nextRuns, 1);
    QCOMPARE(status->checkStatus(), AppUpdateCheckStatus::latest);
    gate.release();
    QTRY_VERIFY(stale->done);
    // The late exception neither escapes through the task nor replaces latest with failed.
    QVERIFY(!stale->error);
    QCOMPARE(status->checkStatus(), AppUpdateCheckStatus::latest);
    QVERIFY(!status->isCheckRunning());
  }

  // A test status that goes while its check runs is left alone by the check.
  void aStatusGoneWhileItsCheckRuns() {
    int owner = 0;
    Gate gate;
    status->registerUpdateCheck(&owner, [&gate]() -> QCoro::Task<> {
      co_await gate;
      throw std::runtime_error("feed unreachable");
    });
    auto run = startTask(status->checkForUpdates());
    // Destroyed while the run is suspended, so everything after the gate has to finish without
    // touching the status object. The later reset in cleanup() then meets an empty pointer, which
    // is harmless.
    status.reset();
    gate.release();
    QTRY_VERIFY(run->done);
    QVERIFY(!run->error);
  }

  void updateNoticeIsObservable() {
    QSignalSpy spy(status.get(), &AppUpdateStatus::updateNoticeChanged);
    int opened = 0;
    status->setUpdateNotice(AppUpdateNotice{QStringLiteral("新版本已下载"), [&opened] { ++opened; }});
    QCOMPARE(spy.size(), 1);
    status->updateNotice()->onOpen();
    QCOMPARE(opened, 1);
    // Clearing the notice emits the signal too, which brings the count to 2.
    status->setUpdateNotice(std::nullopt);
    QCOMPARE(spy.size(), 2);
    QVERIFY(!status->updateNotice());
  }
};

VELTRO_TEST_MAIN(AppUpdateStatusTest)
#include "update_status_test.moc"

// The update coordinator and the update checks of the product page, against the fake service:
// when an update is installed, deferred, retried or left alone, what the status line says, what is
// recorded, and when checks run.

#include "await_task.h"
#include "test_files.h"
#include "fake_service.h"
#include "foundation/async/clock.h"
#include "foundation/activity/activity_registry.h"
#include "update/services/app_update_coordinator.h"
#include "update/services/app_update_errors.h"
#include "update/services/app_update_host.h"
#include "update/services/app_update_installer.h"
#include "update/services/app_update_notice.h"
#include "update/services/app_update_status.h"
#include "test_main.h"
#include "update_test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <deque>

using namespace veltro;
using namespace veltro::update;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// The update host's page as the coordinator sees it.
class FakeView : public update::AppUpdateCoordinatorView {
 public:
  // Starts true and no test changes it; topmost is the flag a test turns off to cover the page.
  bool mounted = true;
  bool topmost = true;
  int progressDialogs = 0;
  // Holds the callback handed to showUpdateProgressDialog(), so that a test can close the dialog
  // at a moment of its choosing by calling it.
  std::function<void()> closeProgress;
  int installDialogs = 0;
  // Answers are taken from the front, one per dialog. An empty queue answers false, so a test that
  // queues nothing declines the install.
  std::deque<bool> installAnswers;
  int failureDialogs = 0;
  std::deque<bool> failureAnswers;
  QStringList deferralMessages;
  std::function<void()> deferralAction;
  int focusCleared = 0;

  bool isUpdatePageMounted() const override { return mounted; }
  bool isUpdatePageTopmost() const override { return topmost; }
  void showUpdateProgressDialog(update::AppUpdateCoordinator *, std::function<void()> closed) override {
    ++progressDialogs;
    closeProgress = std::move(closed);
  }
  // Answers without waiting for anything, so the dialog counts as shown and closed in one step.
  // The counter rises even when the queue is empty, which lets tests count dialogs they did not
  // prepare an answer for.
  QCoro::Task<bool> showUpdateInstallDialog(update::AppUpdateCoordinator *) override {
    ++installDialogs;
    bool answer = false;
    if (!installAnswers.empty()) {
      answer = installAnswers.front();
      installAnswers.pop_front();
    }
    co_return answer;
  }
  QCoro::Task<bool> showUpdateFailureDialog(update::AppUpdateCoordinator *) override {
    ++failureDialogs;
    bool answer = false;
    if (!failureAnswers.empty()) {
      answer = failureAnswers.front();
      failureAnswers.pop_front();
    }
    co_return answer;
  }
  // Keeps the text of each message but just the latest action; a later message replaces the
  // earlier callback.
  void showUpdateDeferralMessage(const QString &text, std::function<void()> onAction) override {
    deferralMessages.append(text);
    deferralAction = std::move(onAction);
  }
  void clearUpdateFocus() override { ++focusCleared; }
};

// Stands in for the installer's helper process. It counts its starts and, unless told otherwise,
// writes an empty "ready" file into the job directory, which is the sign that lets the hand-over
// complete. refuseNext makes one start throw; silent leaves the coordinator waiting for the file.
struct Helper {
  bool refuseNext = false;
  bool silent = false;  // never says "ready"
  int starts = 0;
  // The returned function keeps a pointer to this Helper, so the object must stay where it is.
  // init() therefore assigns a new value to m_helper in place instead of creating another object.
  update::WindowsAppUpdateInstaller::StartInstaller function() {
    return [this](QString, update::NativeAppUpdateArtifact, QString job) -> QCoro::Task<> { return run(this, std::move(job)); };
  }
  // A static coroutine with the pointer as a parameter: parameters are kept in the coroutine
  // frame, whereas captures of a coroutine lambda would go with the lambda object.
  static QCoro::Task<> run(Helper *self, QString job) {
    // Counted before the refusal, so a refused start is included. A refusal followed by a retry
    // gives 2.
    ++self->starts;
    // Reading the flag also clears it, so one refusal is followed by starts that work, as a retry
    // test needs.
    if (std::exchange(self->refuseNext, false)) {
      throw update::NativeAppUpdateError(update::NativeAppUpdateError::Kind::HandOver, QStringLiteral("HELPER_MISSING: 2"));
    }
    if (!self->silent) writeFile(QDir(job).filePath("ready"), {});
    co_return;
  }
};

// An object to register work under. Tests pass its address to registerOwner() and hand the same
// address back to unregisterOwner() before the local goes out of scope.
struct Owner {
  int dummy = 0;
};

}  // namespace

// Each test builds its objects with makeCoordinator() or makeController() after any change to
// routes, view or helper that must be in place from the start. Network replies come from
// m_service, time from m_clock, and the user's answers from m_view. Closing the app is reduced to
// the counter m_closes, so a test can go on looking at the state after an update was handed over.
class UpdateCoordinatorTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The service is started once for all tests. If this check fails, Qt Test runs none of the test
  // functions.
  void initTestCase() { QVERIFY(m_service.start()); }

  // Sets the normal case: a manifest offering the Windows installer, and a route that serves its
  // bytes. Tests change from there, mostly by registering a route again under the same path. The
  // service itself carries over between tests, so its routes and recorded requests are cleared
  // first; otherwise request counts would include those of the test before.
  void init() {
    m_service.clearRoutes();
    m_service.clearRequests();
    m_dir = std::make_unique<QTemporaryDir>();
    m_clock = std::make_unique<async::FakeClock>();
    // The registry is built on the clock object, so the clock must be created first and must
    // outlive it.
    m_activity = std::make_unique<ActivityRegistry>(*m_clock);
    m_status = std::make_unique<AppUpdateStatus>();
    m_view = FakeView{};
    m_helper = Helper{};
    m_space = SpaceStub{};
    m_closes = 0;
    // The artifact is derived from these bytes and the route serves the same bytes, so the three
    // have to be changed together for a download to pass verification.
    m_data = installerBytes(200000);
    m_artifact = artifactFor(m_data, m_service.url("/web/enterprise/veltro-4.2.6.exe").toString());
    m_service.on("GET", "/web/enterprise/veltro-4.2.6.exe", FakeReply::range(m_data));
    serveManifest(manifestFor(m_artifact, m_service.url("/web/enterprise/download/").toString()));
  }

  // Order matters. The controller was given a plain pointer to the coordinator, and the
  // coordinator plain pointers to the status, the registry and the clock, so users go before what
  // they use. The clock is left for init() to replace, when nothing refers to it any more.
  void cleanup() {
    m_controller.reset();
    m_coordinator.reset();
    m_status.reset();
    m_activity.reset();
  }

  // The installed build is 8250 in all rows. The first row publishes 8251 while the manifest
  // carries 8252: newer than the installed one, but not the build that was announced. The second
  // offers the installed build itself, and the third has matching numbers but an artifact for
  // another platform.
  void leavesBuildsTheManifestDoesNotOffer_data() {
    QTest::addColumn<qint64>("published");
    QTest::addColumn<qint64>("manifestBuild");
    QTest::addColumn<QString>("manifestVersion");
    QTest::addColumn<QString>("platform");
    QTest::newRow("feed ahead of the manifest") << qint64(8251) << qint64(8252) << "4.2.6" << "windows";
    QTest::newRow("not newer") << qint64(8250) << qint64(8250) << "4.2.5" << "windows";
    QTest::newRow("no windows installer") << qint64(8251) << qint64(8251) << "4.2.6" << "android";
  }

  void leavesBuildsTheManifestDoesNotOffer() {
    QFETCH(qint64, published);
    QFETCH(qint64, manifestBuild);
    QFETCH(QString, manifestVersion);
    QFETCH(QString, platform);
    update::NativeAppUpdateArtifact artifact = m_artifact;
    artifact.buildNumber = manifestBuild;
    artifact.version = manifestVersion;
    // Platform, ABI and address change together, so the manifest describes a consistent Android
    // package and the platform is the reason to leave it alone.
    if (platform == "android") {
      artifact.platform = platform;
      artifact.abi = QStringLiteral("arm64-v8a");
      artifact.url = m_service.url("/web/a.apk").toString();
    }
    serveManifest(manifestFor(artifact, m_service.url("/web/enterprise/download/").toString()));
    auto &coordinator = makeCoordinator();
    // False tells the caller that the coordinator did not take on this build. Deferred and failed
    // updates return true instead.
    QCOMPARE(runCheck(coordinator, published), false);
    QVERIFY(!m_status->updateNotice());
    // The decision has to fall on the manifest alone, before a byte of the installer is requested.
    QCOMPARE(m_service.requestCount("GET", "/web/enterprise/veltro-4.2.6.exe"), 0);
  }

  void downloadsAndHandsOver() {
    auto &coordinator = makeCoordinator();
    QStringList statuses;
    // Empty statuses are skipped, so the clearing at the end is not recorded and the last entry is
    // the last text the user saw.
    connect(&coordinator, &update::AppUpdateCoordinator::statusChanged, this, [&] {
      if (coordinator.status()) statuses.append(coordinator.status()->text);
    });
    QCOMPARE(runCheck(coordinator, 8251), true);
    QCOMPARE(statuses.first(), QStringLiteral("正在下载更新…"));
    QVERIFY(statuses.contains(QStringLiteral("下载完成，正在校验安装包…")));
    QCOMPARE(statuses.last(), QStringLiteral("正在准备安装更新…"));
    for (const QString &status : statuses) {
      // The total is 200000 bytes; divided by 1048576 that is about 0.19, shown as 0.2 MB. How
      // many progress lines appear depends on how the data arrives, so their number is not
      // checked.
      if (status.startsWith(QStringLiteral("更新已下载 "))) {
        QVERIFY2(status.endsWith(QStringLiteral(" / 0.2 MB")), qPrintable(status));
      }
    }
    QCOMPARE(m_closes, 1);
    // The registry stays in its closing state after a successful hand-over, in contrast to a
    // refused one, where it must be false again.
    QVERIFY(m_activity->closingForUpdate());
    QCOMPARE(m_view.focusCleared, 1);
    QVERIFY(!coordinator.status());
    QVERIFY(!m_status->updateNotice());
  }

  void defersWhileWorkIsBusy() {
    Owner form;
    ActivityRegistry::Callbacks callbacks;
    // With a busy owner the coordinator downloads the installer but holds back the hand-over. The
    // strings from reasons end up in the state file as busyReasons; the owner's name does not
    // appear there.
    callbacks.busy = [] { return true; };
    callbacks.reasons = [] { return QStringList{QStringLiteral("record.form")}; };
    m_activity->registerOwner(&form, QStringLiteral("RecordForm"), callbacks);
    auto &coordinator = makeCoordinator();
    // True although nothing was installed: the build was taken on and waits for the work to end.
    QCOMPARE(runCheck(coordinator, 8251), true);
    QCOMPARE(coordinator.status()->text,
             QStringLiteral("更新已下载。请保存内容、关闭详情或编辑页并结束任务或通话，随后会继续。"));
    QCOMPARE(m_status->updateNotice()->text, coordinator.status()->text);
    QCOMPARE(m_closes, 0);
    QVERIFY(!m_activity->closingForUpdate());
    QCOMPARE(m_helper.starts, 0);
    const auto state = json::tryParse(readFile(stateFile()));
    QVERIFY(state);
    // The whole text is compared, so the order of the keys counts too. The timestamp can be part
    // of it because the coordinator takes its time from m_clock, which this test does not advance.
    QCOMPARE(json::dumpCompactText(*state),
             QStringLiteral("{\"buildNumber\":8251,\"stage\":\"deferred\",\"busyReasons\":[\"record.form\"],"
                            "\"failurePending\":false,\"recordedAt\":\"2024-06-01T08:00:00.000Z\"}"));
    m_activity->unregisterOwner(&form);
  }

  void announcesADeferralOncePerBuildWhenCovered() {
    Owner form;
    ActivityRegistry::Callbacks callbacks;
    callbacks.busy = [] { return true; };
    m_activity->registerOwner(&form, QStringLiteral("RecordForm"), callbacks);
    // A page that is covered cannot show its status line, so the deferral has to be announced by a
    // message. The second check finds the same build still deferred and must not announce it
    // again.
    m_view.topmost = false;
    auto &coordinator = makeCoordinator();
    QCOMPARE(runCheck(coordinator, 8251), true);
    QCOMPARE(runCheck(coordinator, 8251), true);
    QCOMPARE(m_view.deferralMessages.size(), 1);
    QCOMPARE(m_view.deferralMessages.at(0), coordinator.status()->text);
    // "查看更新" opens the install dialog.
    m_view.deferralAction();
    // No answer is queued, so the dialog returns false and the test ends without an install.
    QVERIFY(QTest::qWaitFor([&] { return m_view.installDialogs == 1; }, 2000));
    m_activity->unregisterOwner(&form);
  }

  void noAnnouncementWhenThePageIsOnTop() {
    Owner form;
    ActivityRegistry::Callbacks callbacks;
    callbacks.busy = [] { return true; };
    m_activity->registerOwner(&form, QStringLiteral("RecordForm"), callbacks);
    auto &coordinator = makeCoordinator();
    QCOMPARE(runCheck(coordinator, 8251), true);
    QCOMPARE(m_view.deferralMessages.size(), 0);
    m_activity->unregisterOwner(&form);
  }

  void installingNowWindsDownBusyWork() {
    Owner upload;
    ActivityRegistry::Callbacks callbacks;
    callbacks.busy = [] { return true; };
    // The owner is asked to wind down and reports that it could not. Since the user chose to
    // install, that does not stop the update; it is recorded under cleanupFailures with the
    // owner's name.
    callbacks.prepare = []() -> QCoro::Task<bool> { return answer(false); };
    m_activity->registerOwner(&upload, QStringLiteral("UploadProvider"), callbacks);
    auto &coordinator = makeCoordinator();
    QCOMPARE(runCheck(coordinator, 8251), true);  // deferred
    // Queued after the first check, which merely defers. The true is used up by the dialog that
    // onOpen() brings up.
    m_view.installAnswers = {true};
    QVERIFY(m_status->updateNotice());
    // The call returns before the install is through, hence the wait for m_closes on the next
    // line.
    m_status->updateNotice()->onOpen();  // the status line's "查看更新"
    QVERIFY(QTest::qWaitFor([&] { return m_closes == 1; }, 5000));
    QCOMPARE(m_view.installDialogs, 1);
    QVERIFY(m_activity->closingForUpdate());
    const auto state = json::tryParse(readFile(stateFile()));
    QVERIFY(state);
    // The stage is now forced_close and the record replaces the deferred one: busyReasons and
    // failurePending are gone.
    QCOMPARE(json::dumpCompactText(*state),
             QStringLiteral("{\"buildNumber\":8251,\"stage\":\"forced_close\",\"cleanupFailures\":"
                            "[{\"owner\":\"UploadProvider\",\"error\":\"内容保存未完成\"}],"
                            "\"recordedAt\":\"2024-06-01T08:00:00.000Z\"}"));
    m_activity->unregisterOwner(&upload);
  }

  void laterLeavesTheUpdateReady() {
    Owner form;
    bool busy = true;
    ActivityRegistry::Callbacks callbacks;
    // Captured by reference, so the test can end the work later without registering the owner
    // again.
    callbacks.busy = [&busy] { return busy; };
    m_activity->registerOwner(&form, QStringLiteral("RecordForm"), callbacks);
    auto &coordinator = makeCoordinator();
    QCOMPARE(runCheck(coordinator, 8251), true);
    m_view.installAnswers = {false};
    QVERIFY(coordinator.openActiveUpdate());
    // Waiting for the dialog is not enough. The attempt must also have ended, or the next
    // runCheck() would meet one still under way.
    QVERIFY(QTest::qWaitFor([&] { return m_view.installDialogs == 1 && !coordinator.isChecking(); }, 2000));
    QCOMPARE(m_closes, 0);
    // Once the work is saved, the next check installs.
    busy = false;
    // The queued false is used up and an empty queue also answers false, so the close that follows
    // cannot come from a yes in the install dialog.
    QCOMPARE(runCheck(coordinator, 8251), true);
    QCOMPARE(m_closes, 1);
    m_activity->unregisterOwner(&form);
  }

  void aFailureOfAnEarlierRunIsShownOnce() {
    // The previous run left a failed attempt for this installer.
    const QString job = m_dir->filePath("windows-install-prev");
    // An earlier attempt consists of two parts: a job directory holding a "failure" file, and a
    // file next to the installer whose content is the path of that directory in native form. The
    // coordinator has to follow the second to find the first.
    QDir().mkpath(job);
    writeFile(QDir(job).filePath("failure"), "startup_failed: x");
    writeFile(installerPath() + ".windows-attempt", QDir::toNativeSeparators(job).toUtf8());
    auto &coordinator = makeCoordinator();
    m_view.failureAnswers = {false};
    QCOMPARE(runCheck(coordinator, 8251), true);
    QCOMPARE(coordinator.status()->text, QStringLiteral("更新未完成，当前版本仍可使用。"));
    QCOMPARE(m_view.failureDialogs, 1);
    // The second check must keep quiet: the failure has been shown, so the dialog count stays at
    // 1. No helper start is expected either, since a failed installer is not tried again without
    // the user asking.
    QCOMPARE(runCheck(coordinator, 8251), true);
    QCOMPARE(m_view.failureDialogs, 1);
    QCOMPARE(m_helper.starts, 0);
    // The status line's button opens the install dialog; installing retries as the user's choice.
    m_view.installAnswers = {true};
    m_status->updateNotice()->onOpen();
    QVERIFY(QTest::qWaitFor([&] { return m_closes == 1; }, 5000));
    QCOMPARE(m_view.installDialogs, 1);
  }

  void aFailedHandOverOffersARetry() {
    m_helper.refuseNext = true;
    // The user's yes leads to a second start within the same check. The helper refuses once, so
    // the starts are 2 and the app closes once, for the attempt that worked.
    m_view.failureAnswers = {true};
    auto &coordinator = makeCoordinator();
    QCOMPARE(runCheck(coordinator, 8251), true);
    QCOMPARE(m_view.failureDialogs, 1);
    QCOMPARE(m_helper.starts, 2);
    QCOMPARE(m_closes, 1);
  }

  void aFailedHandOverKeepsTheAppOpen() {
    m_helper.refuseNext = true;
    m_view.failureAnswers = {false};
    auto &coordinator = makeCoordinator();
    QCOMPARE(runCheck(coordinator, 8251), true);
    QCOMPARE(coordinator.status()->text, QStringLiteral("更新未完成，当前版本仍可使用。"));
    // The hand-over had put the registry into its closing state; after a refusal that must be
    // undone so that the app can go on being used.
    QVERIFY(!m_activity->closingForUpdate());
    QCOMPARE(m_closes, 0);
  }

  void aFailedCheckOffersARetry() {
    // The first manifest request gets a 500 and the second the valid manifest, so the retry can
    // succeed where the check failed.
    m_service.onSequence("GET", "/web/enterprise/assets/native-update.json",
                         {FakeReply::text(500, "down"), FakeReply::json(200, manifestFor(m_artifact, fallback()))});
    auto &coordinator = makeCoordinator();
    // A failed manifest request is not an error to the caller. It becomes a status with a retry,
    // so the check still returns true.
    QCOMPARE(runCheck(coordinator, 8251), true);
    QCOMPARE(coordinator.status()->text, QStringLiteral("更新检查或下载未完成，可重试或使用浏览器下载。"));
    m_view.failureAnswers = {true};
    QVERIFY(coordinator.openActiveUpdate());
    QVERIFY(QTest::qWaitFor([&] { return m_closes == 1; }, 5000));
    // One dialog in total, the one from openActiveUpdate(). The failed check itself opened none,
    // unlike a failed hand-over, which asks straight away.
    QCOMPARE(m_view.failureDialogs, 1);
    // Two requests, one for each attempt: the retry fetches the manifest again.
    QCOMPARE(m_service.requestCount("GET", "/web/enterprise/assets/native-update.json"), 2);
  }

  void opensTheProgressDialogWhileDownloading() {
    // The pause between the chunks keeps the download open long enough to act on it. The first
    // chunk has 1000 bytes, the second the other 199000.
    m_service.on("GET", "/web/enterprise/veltro-4.2.6.exe",
                 ServerReply::chunked(200, {m_data.left(1000), m_data.mid(1000)}, 300ms));
    auto &coordinator = makeCoordinator();
    auto state = startTask(coordinator.check(QStringLiteral("8250"), QStringLiteral("4.2.5"), 8251, [] {}, QStringLiteral("说明")));
    QVERIFY(QTest::qWaitFor([&] { return coordinator.status().has_value(); }, 2000));
    QVERIFY(coordinator.openActiveUpdate());
    QVERIFY(QTest::qWaitFor([&] { return m_view.progressDialogs == 1; }, 2000));
    QVERIFY(coordinator.openActiveUpdate());  // already open
    QCOMPARE(m_view.progressDialogs, 1);
    QCOMPARE(coordinator.releaseNotes(), QStringLiteral("说明"));
    // The version on offer, not the installed 4.2.5 that was passed to check().
    QCOMPARE(coordinator.releaseVersion(), QStringLiteral("4.2.6"));
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 5000));
    m_view.closeProgress();
    QVERIFY(!coordinator.openActiveUpdate());  // handed over: no status any more
  }

  void disposingStopsQuietly() {
    m_service.on("GET", "/web/enterprise/veltro-4.2.6.exe",
                 ServerReply::chunked(200, {m_data.left(1000), m_data.mid(1000)}, 500ms));
    auto &coordinator = makeCoordinator();
    auto state = startTask(coordinator.check(QStringLiteral("8250"), QStringLiteral("4.2.5"), 8251, [] {}, QString()));
    QVERIFY(QTest::qWaitFor([&] { return m_status->updateNotice().has_value(); }, 2000));
    // Called in the middle of the download. The notice must be gone on return, without another
    // turn of the event loop, which is why the next line does not wait.
    coordinator.dispose();
    QVERIFY(!m_status->updateNotice());
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 5000));
    // The check that was interrupted ends with a value rather than an exception, and the app is
    // not closed.
    QCOMPARE(*state->value, true);
    QVERIFY(!coordinator.openActiveUpdate());
    QCOMPARE(m_closes, 0);
  }

  // The update host's page may go while the helper is awaited; the attempt ends on its own.
  void goingAwayDuringTheHandOver() {
    m_helper.silent = true;
    auto &coordinator = makeCoordinator();
    auto state = startTask(coordinator.check(QStringLiteral("8250"), QStringLiteral("4.2.5"), 8251, [] {}, QString()));
    // Both conditions are needed. The helper has started, and somebody is asleep on the clock;
    // advancing it before that sleep began would not end the wait.
    QVERIFY(QTest::qWaitFor([&] { return m_helper.starts == 1 && m_clock->sleeperCount() > 0; }, 5000));
    // Destroys the coordinator while its check() is suspended. What runs afterwards may not touch
    // the coordinator; the result is read from state, which the test holds.
    m_coordinator.reset();
    // Enough time for the wait for "ready" to run out, since the silent helper does not write the
    // file.
    m_clock->advance(30000ms);
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 5000));
    QCOMPARE(*state->value, true);
    QCOMPARE(m_closes, 0);
    QVERIFY(!m_activity->closingForUpdate());
    // This is asked of the class, not of an instance, so a mark left behind would outlive the
    // destroyed coordinator and reach into later tests.
    QVERIFY(!update::WindowsAppUpdateInstaller::anyInProgress());
  }

  void keepsSomebodyElsesNotice() {
    auto &coordinator = makeCoordinator();
    QCOMPARE(runCheck(coordinator, 8251), true);
    m_status->setUpdateNotice(AppUpdateNotice{QStringLiteral("其他"), [] {}});
    // The notice was replaced after the hand-over. dispose() may withdraw the coordinator's own
    // notice, but not one that another part of the app has set since.
    coordinator.dispose();
    QCOMPARE(m_status->updateNotice()->text, QStringLiteral("其他"));
  }

  void removesOtherBuildsOnceANewerInstallerIsVerified() {
    // A name that differs from installerPath(), with an attempt file and a job directory beside
    // it. All three belong to another build and must go, while the newly downloaded installer
    // stays.
    const QString old = m_dir->filePath(QString(64, u'e') + QStringLiteral(".exe"));
    writeFile(old, "old installer");
    writeFile(old + ".windows-attempt", "x");
    QDir().mkpath(m_dir->filePath("windows-install-old"));
    auto &coordinator = makeCoordinator();
    QCOMPARE(runCheck(coordinator, 8251), true);
    QVERIFY(!QFile::exists(old));
    QVERIFY(!QFile::exists(old + ".windows-attempt"));
    QVERIFY(!QFile::exists(m_dir->filePath("windows-install-old")));
    QVERIFY(QFile::exists(installerPath()));
  }

  void formatsMegabytes() {
    // A megabyte is 1048576 bytes, shown with one decimal: 13107200 / 1048576 = 12.5. The last
    // value is one above the largest signed 32-bit number, so the size has to be handled in 64
    // bits.
    QCOMPARE(update::AppUpdateCoordinator::megabytes(13107200), QStringLiteral("12.5 MB"));
    QCOMPARE(update::AppUpdateCoordinator::megabytes(83886080), QStringLiteral("80.0 MB"));
    QCOMPARE(update::AppUpdateCoordinator::megabytes(2147483648LL), QStringLiteral("2048.0 MB"));
  }

  // The version feed.

  void parsesBuildNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");  // 0 for none
    QTest::newRow("line break") << "8251\n" << qint64(8251);
    QTest::newRow("blanks") << "  8251 \r\n" << qint64(8251);
    QTest::newRow("letter") << "8251a" << qint64(0);
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("sign") << "+8251" << qint64(0);
    QTest::newRow("negative") << "-1" << qint64(0);
    QTest::newRow("fraction") << "8251.0" << qint64(0);
  }

  void parsesBuildNumbers() {
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    // An absent result is mapped to 0 to fit the integer column.
    QCOMPARE(parseAiChatAppBuildNumber(text).value_or(0), expected);
  }

  void readsTheVersionNotice_data() {
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("notesStatus");
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<QString>("expected");  // notes, "<none>" or the error
    const QString fallbackNotes = QStringLiteral("为了保证使用体验与功能完整性，请更新到最新版本。");
    // The feed carries a backslash followed by the letter n, not a line break; the reader has to
    // turn the pair into a real one.
    QTest::newRow("newer") << QByteArray("8251\n") << 200 << QByteArray("第一句。\\n第二句。") << QStringLiteral("第一句。\n第二句。");
    // Notes are optional. Blank text and a 404 both lead to the standard sentence, whereas a bad
    // build number fails the check as a whole.
    QTest::newRow("empty notes") << QByteArray("8251") << 200 << QByteArray("  ") << fallbackNotes;
    QTest::newRow("no notes") << QByteArray("8251") << 404 << QByteArray() << fallbackNotes;
    QTest::newRow("same build") << QByteArray("8250") << 200 << QByteArray("x") << QStringLiteral("<none>");
    QTest::newRow("older build") << QByteArray("8249") << 200 << QByteArray("x") << QStringLiteral("<none>");
    QTest::newRow("bad build") << QByteArray("8251a") << 200 << QByteArray("x") << QStringLiteral("Invalid published build");
    QTest::newRow("zero") << QByteArray("0") << 200 << QByteArray("x") << QStringLiteral("Invalid published build");
    QTest::newRow("nothing") << QByteArray("") << 200 << QByteArray("x") << QStringLiteral("Invalid published build");
  }

  void readsTheVersionNotice() {
    QFETCH(QByteArray, version);
    QFETCH(int, notesStatus);
    QFETCH(QByteArray, notes);
    QFETCH(QString, expected);
    m_service.on("GET", "/web/enterprise/version.txt", FakeReply::text(200, version));
    m_service.on("GET", "/web/enterprise/release-notes.txt", FakeReply::text(notesStatus, notes));
    auto state = startTask(fetchAiChatAppUpdateNotice(QStringLiteral("8250"), {}, webHost()));
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 5000));
    // There are three outcomes: an exception, an empty optional when nothing is newer, and a
    // notice. Each is compared with the same expected column, so a row that ends in the wrong
    // branch fails on the text.
    if (state->error) {
      try {
        std::rethrow_exception(state->error);
      } catch (const std::exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), expected);
      }
    } else if (!*state->value) {
      QCOMPARE(QStringLiteral("<none>"), expected);
    } else {
      QCOMPARE((*state->value)->notes, expected);
      QCOMPARE((*state->value)->latestBuild, qint64(8251));
    }
  }

  void aFailingVersionFeedFails() {
    m_service.on("GET", "/web/enterprise/version.txt", FakeReply::text(503, "busy"));
    auto state = startTask(fetchAiChatAppUpdateNotice(QStringLiteral("8250"), {}, webHost()));
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 5000));
    QVERIFY(state->error);
    try {
      std::rethrow_exception(state->error);
    } catch (const std::exception &e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Update check failed"));
    }
  }

  // When checks run.

  void checksAfterTheFirstFrameAndThenPeriodically() {
    m_service.on("GET", "/web/enterprise/version.txt", FakeReply::text(200, "8250"));
    auto &controller = makeController();
    controller.attach();
    controller.startAutomaticChecks();
    QVERIFY(QTest::qWaitFor([&] { return m_status->checkStatus() == AppUpdateCheckStatus::latest; }, 5000));
    QCOMPARE(versionRequests(), 1);
    // One second short of the interval: 899 s must not start a check, and 899 + 1 = 900 s must.
    m_clock->advance(899s);
    // Gives a check that was started by mistake the chance to reach the service before the
    // requests are counted.
    settle();
    QCOMPARE(versionRequests(), 1);
    m_clock->advance(1s);
    QVERIFY(QTest::qWaitFor([&] { return versionRequests() == 2; }, 5000));
    controller.setForeground(false);
    // A full interval passes in the background without a request. The clock is not moved again
    // after this, so the third request comes from the return to the foreground and not from the
    // timer.
    m_clock->advance(900s);
    settle();
    QCOMPARE(versionRequests(), 2);
    controller.setForeground(true);  // back to the foreground: at once
    QVERIFY(QTest::qWaitFor([&] { return versionRequests() == 3; }, 5000));
  }

  void theSettingsPageRunsTheRegisteredCheck() {
    // The delay keeps the reply back, so that the checking status can be seen before it turns into
    // latest.
    m_service.on("GET", "/web/enterprise/version.txt", FakeReply::text(200, "8250").withDelay(200ms));
    auto &controller = makeController();
    controller.attach();
    auto state = startTask(m_status->checkForUpdates());
    QCOMPARE(m_status->checkStatus(), AppUpdateCheckStatus::checking);
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 5000));
    QCOMPARE(m_status->checkStatus(), AppUpdateCheckStatus::latest);
  }

  void aFailingFeedEndsInFailed() {
    m_service.on("GET", "/web/enterprise/version.txt", FakeReply::text(200, "8251a"));
    auto &controller = makeController();
    controller.attach();
    awaitTask(m_status->checkForUpdates());
    QCOMPARE(m_status->checkStatus(), AppUpdateCheckStatus::failed);
  }

  void anInvalidInstalledBuildFails() {
    // The installed build is read before the feed. A 0 is refused as it is in the feed, so no
    // request is made.
    auto &controller = makeController(QStringLiteral("0"));
    controller.attach();
    awaitTask(m_status->checkForUpdates());
    QCOMPARE(m_status->checkStatus(), AppUpdateCheckStatus::failed);
    QCOMPARE(versionRequests(), 0);
  }

  void checksThatOverlapShareOneRun() {
    // The delay holds the automatic check at its first request while the manual one arrives.
    m_service.on("GET", "/web/enterprise/version.txt", FakeReply::text(200, "8251").withDelay(300ms));
    // The feed announces 8251 and the manifest carries 8252, so the coordinator declines and the
    // download page is what remains to offer.
    serveManifest(manifestFor(m_artifact, fallback()), 8252);  // nothing installable
    auto &controller = makeController();
    controller.attach();
    auto automatic = startTask(controller.startCheck(false));
    auto manual = startTask(m_status->checkForUpdates());
    QVERIFY(QTest::qWaitFor([&] { return automatic->done && manual->done; }, 5000));
    QCOMPARE(versionRequests(), 1);
    QCOMPARE(m_hints, 1);  // the manual request joined: it still hears about the download page
    QCOMPARE(m_status->checkStatus(), AppUpdateCheckStatus::available);
  }

  void anAutomaticCheckStaysQuiet() {
    m_service.on("GET", "/web/enterprise/version.txt", FakeReply::text(200, "8251"));
    serveManifest(manifestFor(m_artifact, fallback()), 8252);
    auto &controller = makeController();
    controller.attach();
    awaitTask(controller.startCheck(false));
    // The same situation as with the manual request, but nobody asked: the hint would be an
    // interruption.
    QCOMPARE(m_hints, 0);
  }

  void aManualCheckOpensARunningUpdate() {
    m_service.on("GET", "/web/enterprise/version.txt", FakeReply::text(200, "8251"));
    m_service.on("GET", "/web/enterprise/veltro-4.2.6.exe",
                 ServerReply::chunked(200, {m_data.left(1000), m_data.mid(1000)}, 400ms));
    auto &controller = makeController();
    controller.attach();
    auto automatic = startTask(controller.startCheck(false));
    // The installer is downloading from here on, held open by the pause between the chunks.
    QVERIFY(QTest::qWaitFor([&] { return m_coordinator->status().has_value(); }, 5000));
    // Returns while the download is still running. Instead of asking the feed again, it opens the
    // progress dialog of the running update.
    awaitTask(m_status->checkForUpdates());
    QCOMPARE(m_status->checkStatus(), AppUpdateCheckStatus::available);
    QCOMPARE(m_view.progressDialogs, 1);
    QCOMPARE(versionRequests(), 1);
    // The automatic check must end before the test does, because cleanup() destroys the controller
    // and the coordinator it works with.
    QVERIFY(QTest::qWaitFor([&] { return automatic->done; }, 5000));
  }

  void disposingUnregistersTheCheck() {
    auto &controller = makeController();
    controller.attach();
    m_status->setCheckStatus(AppUpdateCheckStatus::latest);
    // Disposal resets the status and takes the registered check away. A request after that has
    // nothing to run and ends in failed.
    controller.dispose();
    QCOMPARE(m_status->checkStatus(), AppUpdateCheckStatus::idle);
    awaitTask(m_status->checkForUpdates());
    QCOMPARE(m_status->checkStatus(), AppUpdateCheckStatus::failed);
  }

  void nothingNewerRemovesOldUpdateFiles() {
    // Left over from an update that has since been installed: the feed names the installed build
    // 8250, so neither the installer nor its state file is of use any more.
    writeFile(installerPath(), m_data);
    writeFile(installerPath() + ".windows-state.json", "{}");
    m_service.on("GET", "/web/enterprise/version.txt", FakeReply::text(200, "8250"));
    auto &controller = makeController();
    controller.attach();
    awaitTask(controller.startCheck(false));
    QVERIFY(!QFile::exists(installerPath()));
    QVERIFY(!QFile::exists(installerPath() + ".windows-state.json"));
  }

 private:
  static QCoro::Task<bool> answer(bool value) { co_return value; }

  // The base that the feed's paths are appended to; the routes in the tests show the results, such
  // as /web/enterprise/version.txt.
  QString webHost() const { return m_service.origin() + QStringLiteral("/web"); }
  QString fallback() const { return m_service.url("/web/enterprise/download/").toString(); }
  QString installerPath() const { return m_dir->filePath(m_artifact.fileName()); }
  QString stateFile() const { return installerPath() + ".windows-state.json"; }
  int versionRequests() const { return m_service.requestCount("GET", "/web/enterprise/version.txt"); }

  // Passing build changes just that number and leaves the artifact valid, which gives a manifest
  // that does not match the published build. A later call replaces the manifest that init() set
  // up.
  void serveManifest(Json manifest, std::optional<qint64> build = std::nullopt) {
    if (build) manifest["buildNumber"] = *build;
    m_service.on("GET", "/web/enterprise/assets/native-update.json", FakeReply::json(200, manifest));
  }

  update::AppUpdateCoordinator &makeCoordinator() {
    // The controller points to the coordinator that is about to be replaced, so it has to go
    // first. References from an earlier call are invalid afterwards.
    m_controller.reset();
    update::AppUpdateCoordinator::Options o;
    o.service.origins = loopbackPolicy(m_service);
    o.service.directory = m_dir->path();
    o.service.availableBytes = m_space.function();
    o.installer.programPath = [] { return QStringLiteral("/opt/veltro/") + QString(update::WindowsAppUpdateInstaller::kProgramFileName); };
    o.installer.availableBytes = m_space.function();
    o.installer.startInstaller = m_helper.function();
    // Plain pointers: the coordinator does not own these objects, and cleanup() must reset it
    // before them.
    o.activity = m_activity.get();
    o.status = m_status.get();
    o.clock = m_clock.get();
    // Passes on to a static coroutine for the same reason as in Helper: the pointer has to live in
    // the coroutine frame.
    o.closeForUpdate = [this]() -> QCoro::Task<> { return closed(this); };
    o.manifestAddress = m_service.url("/web/enterprise/assets/native-update.json").toString();
    m_coordinator = std::make_unique<update::AppUpdateCoordinator>(&m_view, std::move(o));
    return *m_coordinator;
  }

  update::AppUpdateHostController &makeController(QString installedBuild = QStringLiteral("8250")) {
    // Replaces the coordinator as well, so a test using a controller reaches the current one
    // through m_coordinator.
    makeCoordinator();
    update::AppUpdateHostController::Hooks hooks;
    hooks.isShown = [] { return true; };
    hooks.openDownloadPage = [] {};
    hooks.showDownloadHint = [this] { ++m_hints; };
    update::AppUpdateHostController::Options o;
    o.status = m_status.get();
    o.clock = m_clock.get();
    o.webHost = webHost();
    o.packageInfo = [installedBuild]() -> QCoro::Task<update::AppPackageInfo> { return package(installedBuild); };
    // Counted per controller; init() does not reset it.
    m_hints = 0;
    m_controller = std::make_unique<update::AppUpdateHostController>(m_coordinator.get(), std::move(hooks), std::move(o));
    return *m_controller;
  }

  // The build is taken by value, so the coroutine has its own copy and does not depend on the
  // lambda that called it.
  static QCoro::Task<update::AppPackageInfo> package(QString build) { co_return update::AppPackageInfo{QStringLiteral("4.2.5"), build}; }

  // Counts the request to close instead of ending the process.
  static QCoro::Task<> closed(UpdateCoordinatorTest *self) {
    ++self->m_closes;
    co_return;
  }

  // Runs one check to its end, with 8250 and 4.2.5 as the installed app. The result says whether
  // the coordinator took on the published build, not whether it was installed: deferred and failed
  // attempts give true as well.
  bool runCheck(update::AppUpdateCoordinator &coordinator, qint64 published) {
    return awaitTask(coordinator.check(QStringLiteral("8250"), QStringLiteral("4.2.5"), published, [] {},
                                       QStringLiteral("新增：批量导出")),
                     10000);
  }

  FakeService m_service;
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<async::FakeClock> m_clock;
  std::unique_ptr<ActivityRegistry> m_activity;
  std::unique_ptr<AppUpdateStatus> m_status;
  // Held by value and reset by assignment. The coordinator is given its address, so it must not
  // move.
  FakeView m_view;
  Helper m_helper;
  SpaceStub m_space;
  int m_closes = 0;
  int m_hints = 0;
  QByteArray m_data;
  update::NativeAppUpdateArtifact m_artifact;
  // Declared after everything it points to, with the controller after it. Members are destroyed in
  // reverse order, so both go before the objects they use even when cleanup() has not run.
  std::unique_ptr<update::AppUpdateCoordinator> m_coordinator;
  std::unique_ptr<update::AppUpdateHostController> m_controller;
};

VELTRO_TEST_MAIN(UpdateCoordinatorTest)
#include "update_coordinator_test.moc"

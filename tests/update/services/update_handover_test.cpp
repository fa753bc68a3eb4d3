// The Windows hand-over: the checks before the host is asked, the job folder and its files, the
// wait for the helper's "ready", the attempt marker, and the clean-up of other builds' files.

#include "await_task.h"
#include "test_files.h"
#include "foundation/async/clock.h"
#include "update/services/app_update_cleanup.h"
#include "update/services/app_update_errors.h"
#include "update/services/app_update_file_lock.h"
#include "update/services/app_update_installer.h"
#include "update/services/app_update_service.h"
#include "test_main.h"
#include "update_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::update;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// Used for the 200 MiB installer and for the free-space figures around its limit.
constexpr qint64 kMiB = 1048576;

// Accepts a null pointer, so a test can pass a finished task's error straight in, and a missing
// failure shows up as a text that does not match.
QString failure(const std::exception_ptr &error) {
  if (!error) return QStringLiteral("<no failure>");
  try {
    std::rethrow_exception(error);
  } catch (const update::NativeAppUpdateError &e) {
    return e.text();
  } catch (const std::exception &e) {
    return QStringLiteral("unexpected: ") + QString::fromUtf8(e.what());
  }
}

// What the host and the helper do in a test.
struct HelperStub {
  // Each value decides what the stub leaves in the job folder: an empty "ready", a "failure" text,
  // an exit code, or nothing. Refuse fails the request itself, before there is a helper to wait
  // for.
  enum class Then { Ready, Failure, ExitCode, Nothing, Refuse };
  Then then = Then::Ready;
  QList<QString> jobs;
  QList<QString> installers;

  // The returned function points at this stub, so the stub must stay in place while an installer
  // uses it. The lambda only forwards to run(): a coroutine copies its parameters into its own
  // frame, whereas the captures of a coroutine lambda are lost with the lambda object.
  update::WindowsAppUpdateInstaller::StartInstaller function() {
    return [this](QString installer, update::NativeAppUpdateArtifact, QString job) -> QCoro::Task<> {
      return run(this, std::move(installer), std::move(job));
    };
  }

 private:
  static QCoro::Task<> run(HelperStub *self, QString installer, QString job) {
    // Recorded before the switch, so a refused request counts as well, and the tests can find the
    // job folder whatever happens next.
    self->installers.append(installer);
    self->jobs.append(job);
    switch (self->then) {
      case Then::Ready:
        writeFile(QDir(job).filePath("ready"), {});
        break;
      case Then::Failure:
        writeFile(QDir(job).filePath("failure"), "helper_failed: 3");
        break;
      case Then::ExitCode:
        // The line break belongs to the test: the message is expected to show a bare 7, so the
        // reader has to trim what it finds.
        writeFile(QDir(job).filePath("helper-exit-code"), "7\n");
        break;
      case Then::Nothing:
        break;
      case Then::Refuse:
        throw update::NativeAppUpdateError(update::NativeAppUpdateError::Kind::HandOver, QStringLiteral("INVALID_REQUEST: 87"));
    }
    // Makes the function a coroutine. The exception of the Refuse case is therefore kept in the
    // task and comes out where the task is awaited, not at the call.
    co_return;
  }
};

}  // namespace

// A test starts install() through run(), with HelperStub or a channel host taking the part of the
// platform, and then reads what the hand-over left on disk. The job folder shows how an attempt
// went through its "ready", "failure" and "cancel" files, while the attempt marker beside the
// installer names that folder and holds back a second automatic try. Three outcomes are told apart
// throughout: true for handed over, false for not now, and an error for a failed attempt.
class UpdateHandOverTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Starts each test and each data row with an installer on disk that matches its artifact, an
  // idle helper stub and no attempt marker. Tests that need a bad state spoil one of these pieces.
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_data = installerBytes(4096);
    m_artifact = artifactFor(m_data, QStringLiteral("https://veltro.example/a.exe"));
    m_installer = m_dir->filePath(m_artifact.fileName());
    writeFile(m_installer, m_data);
    m_space = SpaceStub{};
    m_helper = HelperStub{};
    m_closeCalls = 0;
  }

  void refusesOtherPlatforms() {
    m_artifact.platform = QStringLiteral("android");
    update::WindowsAppUpdateInstaller installer(options());
    QCOMPARE(failure(run(installer, false)->error), QStringLiteral("仅支持 Windows 安装器"));
  }

  // Being busy from the start is no failure: the answer is false, and no job folder is created
  // that would need clearing up.
  void answersNotNowWhileBusy() {
    update::WindowsAppUpdateInstaller installer(options());
    auto state = run(installer, false, [] { return true; });
    QVERIFY(!state->error);
    QCOMPARE(*state->value, false);
    QCOMPARE(jobFolders().size(), 0);
  }

  void anAutomaticAttemptIsNeverRepeated() {
    // The marker names a folder elsewhere, yet it still stops the automatic attempt, which does
    // not depend on that job being there.
    writeFile(update::WindowsAppUpdateInstaller::attemptMarkerPath(m_installer), "/elsewhere/windows-install-old");
    update::WindowsAppUpdateInstaller installer(options());
    auto automatic = run(installer, false);
    QCOMPARE(*automatic->value, false);
    QVERIFY(m_helper.jobs.isEmpty());

    // A manual request goes ahead in spite of the marker and then replaces its content with the
    // new job folder, so later questions about the last attempt lead to this one.
    auto manual = run(installer, true);
    QVERIFY2(!manual->error, qPrintable(failure(manual->error)));
    QCOMPARE(*manual->value, true);
    QCOMPARE(m_helper.jobs.size(), 1);
    QCOMPARE(QString::fromUtf8(readFile(update::WindowsAppUpdateInstaller::attemptMarkerPath(m_installer))),
             QDir::toNativeSeparators(m_helper.jobs.at(0)));
  }

  void refusesAnInstallerThatIsNotVerified() {
    // Same length, other bytes: the installer is hashed again right before the hand-over, even
    // when the user asked for it, and a mismatch stops it before a job folder exists.
    writeFile(m_installer, installerBytes(4096, 'x'));
    update::WindowsAppUpdateInstaller installer(options());
    QCOMPARE(failure(run(installer, true)->error), QStringLiteral("安装前更新包校验失败"));
    QCOMPARE(jobFolders().size(), 0);
  }

  // The comparison ignores case, as file names on Windows do, but the whole name has to match.
  void updatesOnlyTheInstalledProgram_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("installed") << QString(update::WindowsAppUpdateInstaller::kProgramFileName) << true;
    QTest::newRow("other case") << QString(update::WindowsAppUpdateInstaller::kProgramFileName).toUpper() << true;
    QTest::newRow("a copy") << QStringLiteral("corvalane-copy") << false;
    QTest::newRow("the development runner") << QStringLiteral("veltro_dev") << false;
  }

  void updatesOnlyTheInstalledProgram() {
    QFETCH(QString, program);
    QFETCH(bool, accepted);
    auto o = options();
    o.programPath = [program] { return QStringLiteral("/opt/veltro/") + program; };
    update::WindowsAppUpdateInstaller installer(o);
    auto state = run(installer, true);
    if (accepted) {
      QVERIFY(!state->error);
      // Space is asked for once, in the folder of the running program and not in the one holding
      // the download.
      QCOMPARE(m_space.folders, QStringList{QStringLiteral("/opt/veltro")});
    } else {
      QCOMPARE(failure(state->error), QStringLiteral("请在正式安装的 APP 中更新"));
      QCOMPARE(jobFolders().size(), 0);
      // No space question was asked, which shows that the program name is checked first.
      QCOMPARE(m_space.calls, 0);
    }
  }

  // Three times 200 MiB plus a margin of 128 MiB makes 728 MiB, so 727 is refused and 728 is
  // enough.
  void needsThreeTimesTheInstallerAndAMargin_data() {
    QTest::addColumn<qint64>("free");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("727 MiB") << 727 * kMiB << false;
    QTest::newRow("728 MiB") << 728 * kMiB << true;
  }

  void needsThreeTimesTheInstallerAndAMargin() {
    QFETCH(qint64, free);
    QFETCH(bool, accepted);
    // A 200 MiB installer of zeros (sparse on disk).
    QFile big(m_dir->filePath("big.exe"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // Resizing gives a file of the full length without writing 200 MiB of data; the unwritten part
    // reads as zeros.
    QVERIFY(big.resize(200 * kMiB));
    big.close();
    // Static, so the 200 MiB are hashed for this purpose only in the first row; the second row has
    // the same content. The install still hashes the file itself, which is why run() gets 60 s
    // below instead of the usual 5.
    static const QString digest = awaitTask(crypto::sha256FileHex(big.fileName()), 60000);
    m_artifact.size = 200 * kMiB;
    m_artifact.sha256 = digest;
    // Points the install at the big file. Size and hash were changed to match above, so the
    // verification passes and the space check is what decides.
    m_installer = big.fileName();
    m_space.freeBytes = free;
    update::WindowsAppUpdateInstaller installer(options());
    auto state = run(installer, true, {}, 60000);
    if (accepted) {
      QVERIFY2(!state->error, qPrintable(failure(state->error)));
    } else {
      QCOMPARE(failure(state->error), QStringLiteral("空间不足，无法安装更新"));
      QCOMPARE(jobFolders().size(), 0);
    }
  }

  // The application is asked to close only once, and the job folder holds neither "cancel" nor
  // "failure", since either would tell the helper or the next start that the attempt was called
  // off.
  void handsOverAndClosesOnceTheHelperIsReady() {
    update::WindowsAppUpdateInstaller installer(options());
    auto state = run(installer, false);
    QVERIFY2(!state->error, qPrintable(failure(state->error)));
    QCOMPARE(*state->value, true);
    QCOMPARE(m_closeCalls, 1);
    QCOMPARE(m_helper.installers, QList<QString>{m_installer});
    const QDir job(m_helper.jobs.at(0));
    // The job folder must sit right beside the installer, because previousFailure() rejects a
    // marker that leads to another folder.
    QCOMPARE(QFileInfo(job.path()).absolutePath(), QFileInfo(m_installer).absolutePath());
    QVERIFY(job.dirName().startsWith(QStringLiteral("windows-install-")));
    QVERIFY(!QFile::exists(job.filePath("cancel")));
    QVERIFY(!QFile::exists(job.filePath("failure")));
  }

  void passesTheRequestOverTheChannel() {
    UpdateChannelHost host;
    host.handler = [](const platform::MethodCall &call) {
      // The handler does the helper's part as well and writes "ready" before it answers, so the
      // install can go on to the end. The folder is taken from the arguments, which proves that
      // the path sent is usable.
      if (call.method == QStringLiteral("startInstaller")) writeFile(QDir(call.arguments.value(u"job").toString()).filePath("ready"), {});
      return platform::MethodResult::success();
    };
    auto o = options();
    o.startInstaller = nullptr;  // the channel
    update::WindowsAppUpdateInstaller installer(o);
    auto state = run(installer, false);
    QVERIFY2(!state->error, qPrintable(failure(state->error)));
    const auto calls = host.callsOf(QStringLiteral("startInstaller"));
    QCOMPARE(calls.size(), 1);
    const auto &arguments = calls.at(0).arguments;
    // The count guards against an extra argument slipping in; the four values are then checked one
    // by one. The installer path goes out with native separators.
    QCOMPARE(arguments.size(), 4);
    QCOMPARE(arguments.value(u"installer").toString(), QDir::toNativeSeparators(m_installer));
    QCOMPARE(arguments.value(u"sha256").toString(), m_artifact.sha256);
    QCOMPARE(arguments.value(u"size").toInt64(), m_artifact.size);
    QVERIFY(QFileInfo(arguments.value(u"job").toString()).fileName().startsWith(QStringLiteral("windows-install-")));
  }

  // The host's message becomes the error text unchanged. The job folder stays as a record, and the
  // marker stays too, so an automatic attempt does not run into the same refusal again.
  void recordsARefusalOfTheHost() {
    UpdateChannelHost host;
    host.handler = [](const platform::MethodCall &) {
      return platform::MethodResult::error(QStringLiteral("UPDATE_START_FAILED"), QStringLiteral("HELPER_MISSING: 2"));
    };
    auto o = options();
    o.startInstaller = nullptr;
    update::WindowsAppUpdateInstaller installer(o);
    QCOMPARE(failure(run(installer, false)->error), QStringLiteral("HELPER_MISSING: 2"));
    const auto jobs = jobFolders();
    QCOMPARE(jobs.size(), 1);
    expectFailureFiles(jobs.at(0), QStringLiteral("HELPER_MISSING: 2"));
    QVERIFY(QFile::exists(update::WindowsAppUpdateInstaller::attemptMarkerPath(m_installer)));
  }

  void givesUpWhenTheHelperIsNeverReady() {
    async::FakeClock clock;
    auto o = options();
    o.clock = &clock;
    m_helper.then = HelperStub::Then::Nothing;
    update::WindowsAppUpdateInstaller installer(o);
    // Started without run(), which would wait for an end that cannot come until the test moves the
    // clock.
    auto state = startTask(installer.install(m_artifact, m_installer, closeApp(), [] { return false; }, false));
    // Once a sleeper is there, the request has been made and the install is waiting for "ready";
    // only from here do the clock steps measure that wait.
    QVERIFY(QTest::qWaitFor([&] { return clock.sleeperCount() > 0; }, 5000));
    QCOMPARE(m_helper.jobs.size(), 1);
    // One look every 100 ms, on the injected clock.
    for (int turn = 0; turn < 5; ++turn) {
      QCOMPARE(clock.sleeperCount(), 1);
      QCOMPARE(clock.nextSleeperDue(), std::optional(100ms));
      clock.advance(100ms);
    }
    // Five looks took 500 ms, and 500 + 29499 = 29999. The limit is 30000 ms, so the last sleep
    // has just 1 ms left and the task must still be open.
    clock.advance(29499ms);  // 29 999 ms after the request
    QVERIFY(!state->done);
    QCOMPARE(clock.nextSleeperDue(), std::optional(1ms));
    clock.advance(1ms);
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 2000));

    QCOMPARE(failure(state->error), QStringLiteral("更新进程未就绪，当前 APP 保持运行"));
    // The text alone does not show the kind of error, so the exception is thrown again to see that
    // this one is marked as a timeout.
    try {
      std::rethrow_exception(state->error);
    } catch (const update::NativeAppUpdateError &e) {
      QCOMPARE(e.kind(), update::NativeAppUpdateError::Kind::Timeout);
    }
    expectFailureFiles(m_helper.jobs.at(0), QStringLiteral("更新进程未就绪，当前 APP 保持运行"));
    QVERIFY(!QFile::exists(QDir(m_helper.jobs.at(0)).filePath("ready")));
    // Nothing closes, nothing keeps polling, and the marker keeps an automatic retry from repeating it.
    QCOMPARE(m_closeCalls, 0);
    QCOMPARE(clock.sleeperCount(), 0);
    QVERIFY(!installer.isInProgress());
    QCOMPARE(QString::fromUtf8(readFile(update::WindowsAppUpdateInstaller::attemptMarkerPath(m_installer))),
             QDir::toNativeSeparators(m_helper.jobs.at(0)));
    // The marker leads to the job folder and the "failure" file in it, so the reason for the
    // timeout can still be read later. It comes back with the "startup_failed: " prefix it was
    // stored with.
    auto previous = startTask(update::WindowsAppUpdateInstaller::previousFailure(m_installer));
    QVERIFY(QTest::qWaitFor([&] { return previous->done; }, 2000));
    QCOMPARE(previous->value->value_or(QString()), QStringLiteral("startup_failed: 更新进程未就绪，当前 APP 保持运行"));
    // An automatic attempt now answers false and leaves the number of jobs at one.
    auto again = run(installer, false);
    QCOMPARE(*again->value, false);
    QCOMPARE(m_helper.jobs.size(), 1);
  }

  // Only the start of the text is fixed here, as the exit-code message ends with the path of a job
  // folder that is not known before the run.
  void readsWhatTheHelperReported_data() {
    QTest::addColumn<int>("then");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("failure") << int(HelperStub::Then::Failure) << QStringLiteral("更新进程启动失败：helper_failed: 3");
    QTest::newRow("exit code") << int(HelperStub::Then::ExitCode) << QStringLiteral("更新进程未就绪即退出：7；诊断记录：");
  }

  void readsWhatTheHelperReported() {
    QFETCH(int, then);
    QFETCH(QString, prefix);
    m_helper.then = HelperStub::Then(then);
    update::WindowsAppUpdateInstaller installer(options());
    const QString text = failure(run(installer, false)->error);
    QVERIFY2(text.startsWith(prefix), qPrintable(text));
    const QDir job(m_helper.jobs.at(0));
    if (m_helper.then == HelperStub::Then::ExitCode) {
      // The full message can be put together only now: the prefix with the 7 in it, followed by
      // the job folder as an absolute native path.
      QCOMPARE(text, prefix + QDir::toNativeSeparators(job.absolutePath()));
      // A helper that just exits leaves no text of its own, so the installer writes "failure"
      // itself.
      QCOMPARE(readFile(job.filePath("failure")), ("startup_failed: " + text).toUtf8());
    } else {
      QCOMPARE(readFile(job.filePath("failure")), QByteArray("helper_failed: 3"));  // the helper's stays
    }
    // In both cases "cancel" is written too, so that a helper still around does not carry on with
    // an attempt already given up.
    QCOMPARE(readFile(job.filePath("cancel")), QByteArray("cancel"));
  }

  void callsOffWhenWorkBecomesBusyAfterReady() {
    int asked = 0;
    update::WindowsAppUpdateInstaller installer(options());
    // The first two questions are answered with idle and the third with busy, and that third one
    // comes after "ready". A further busy check earlier in install() would shift this count.
    auto state = run(installer, false, [&asked] { return ++asked >= 3; });
    QVERIFY(!state->error);
    QCOMPARE(*state->value, false);
    const QDir job(m_helper.jobs.at(0));
    // The word "busy" sets this apart from a failed attempt, which writes "cancel". The marker is
    // removed as well, so an automatic attempt may try again later.
    QCOMPARE(readFile(job.filePath("cancel")), QByteArray("busy"));
    QVERIFY(!QFile::exists(update::WindowsAppUpdateInstaller::attemptMarkerPath(m_installer)));
    QCOMPARE(m_closeCalls, 0);
  }

  // The helper is ready, but the application declines to close. That counts as a failed attempt,
  // unlike being busy: it ends in an error and leaves the same records as a helper that did not
  // start.
  void recordsARefusedClose() {
    update::WindowsAppUpdateInstaller installer(options());
    auto state = startTask(installer.install(m_artifact, m_installer, []() -> QCoro::Task<> { return refuseClose(); },
                                         [] { return false; }, false));
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 5000));
    QCOMPARE(failure(state->error), QStringLiteral("当前内容尚未保存或任务仍在进行"));
    expectFailureFiles(m_helper.jobs.at(0), QStringLiteral("当前内容尚未保存或任务仍在进行"));
  }

  void oneHandOverAtATime() {
    // With no answer from the helper and a clock that stands still, the first install stays in its
    // wait for as long as the test needs.
    m_helper.then = HelperStub::Then::Nothing;
    async::FakeClock clock;
    auto o = options();
    o.clock = &clock;
    update::WindowsAppUpdateInstaller installer(o);
    auto first = startTask(installer.install(m_artifact, m_installer, closeApp(), [] { return false; }, true));
    QVERIFY(QTest::qWaitFor([&] { return clock.sleeperCount() > 0; }, 5000));
    QVERIFY(installer.isInProgress());
    QVERIFY(update::WindowsAppUpdateInstaller::anyInProgress());
    // The second call on the same installer gets false at once and not an error, although it is a
    // manual one.
    auto second = run(installer, true);
    QCOMPARE(*second->value, false);
    // The test now writes "ready" in the helper's place. It is noticed at the next look, 100 ms
    // later on the fake clock.
    writeFile(QDir(m_helper.jobs.at(0)).filePath("ready"), {});
    clock.advance(100ms);
    QVERIFY(QTest::qWaitFor([&] { return first->done; }, 2000));
    QCOMPARE(*first->value, true);
    QVERIFY(!installer.isInProgress());
  }

  void previousFailure_data() {
    QTest::addColumn<QString>("marker");  // relative to the folder; "-" for none
    QTest::addColumn<QByteArray>("failureText");
    QTest::addColumn<QString>("expected");  // "<none>" or the text or the error
    QTest::newRow("no marker") << "-" << QByteArray() << "<none>";
    QTest::newRow("failure recorded") << "windows-install-abc" << QByteArray("startup_failed: x") << "startup_failed: x";
    QTest::newRow("no failure") << "windows-install-abc" << QByteArray() << "<none>";
    QTest::newRow("other folder") << "../windows-install-abc" << QByteArray("x") << "更新记录目录无效";
    QTest::newRow("other name") << "install-abc" << QByteArray("x") << "更新记录目录无效";
  }

  void previousFailure() {
    QFETCH(QString, marker);
    QFETCH(QByteArray, failureText);
    QFETCH(QString, expected);
    if (marker != "-") {
      // Resolves the ".." of the fourth row, so the marker holds a plain path and the check has to
      // compare the real parent folder.
      const QString job = QDir::cleanPath(m_dir->filePath(marker));
      QDir().mkpath(job);
      // An empty text writes no file, which is the row for an attempt that recorded no failure.
      if (!failureText.isEmpty()) writeFile(QDir(job).filePath("failure"), failureText);
      writeFile(update::WindowsAppUpdateInstaller::attemptMarkerPath(m_installer), QDir::toNativeSeparators(job).toUtf8());
    }
    auto state = startTask(update::WindowsAppUpdateInstaller::previousFailure(m_installer));
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 2000));
    if (state->error) {
      QCOMPARE(failure(state->error), expected);
    } else {
      QCOMPARE(state->value->value_or(QStringLiteral("<none>")), expected);
    }
  }

  // Clean-up of other builds' files.

  void removesTheFilesOfOtherInstallers() {
    const QString keep = m_artifact.fileName();
    const QString other = QString(64, u'b') + QStringLiteral(".exe");
    const QString third = QString(64, u'c') + QStringLiteral(".exe");
    QDir dir(m_dir->path());
    dir.mkdir("windows-install-kept");
    dir.mkdir("windows-install-old");
    dir.mkdir("windows-install-older");
    writeFile(dir.filePath("windows-install-old/failure"), "x");
    // The marker of the kept installer names "windows-install-kept", and that is the only reason
    // this job folder survives while the others go.
    writeFile(dir.filePath(keep + ".windows-attempt"), QDir::toNativeSeparators(dir.filePath("windows-install-kept")).toUtf8());
    // One file for each ending a build can leave behind, the empty one being the installer itself.
    for (const QString &suffix : {QString(), QStringLiteral(".part"), QStringLiteral(".part.json"), QStringLiteral(".lock"),
                                  QStringLiteral(".windows-attempt"), QStringLiteral(".windows-state.json")}) {
      writeFile(dir.filePath(other + suffix), "x");
    }
    writeFile(dir.filePath(third + ".part"), "x");
    // Held until the end of the test. A lock in use means another process may be downloading that
    // build, so its ".part" has to stay as well.
    auto held = update::UpdateFileLock::tryAcquire(dir.filePath(third + ".lock"));
    QCOMPARE(held.outcome, update::UpdateFileLock::Outcome::Acquired);
    writeFile(dir.filePath("notes.txt"), "not ours");
    QTemporaryDir outside;
    writeFile(outside.filePath("precious"), "keep");
    // The link has the name of a job folder but leads outside. Cleaning up must remove the link
    // itself and leave the folder behind it alone.
    QVERIFY(QFile::link(outside.path(), dir.filePath("windows-install-link")));

    removeOtherUpdateFiles(dir.path(), keep);

    const QStringList left = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    QStringList expected{keep, keep + ".windows-attempt", third + ".lock", third + ".part", "notes.txt", "windows-install-kept"};
    // The kept name comes from the artifact, so its place among the others is not fixed in the
    // source; sorting puts the list in the same order as the folder listing.
    expected.sort();
    QCOMPARE(left, expected);
    QCOMPARE(readFile(outside.filePath("precious")), QByteArray("keep"));
  }

  // An empty name to keep matches no file, so even the installer that init() wrote is removed,
  // together with its marker and a job folder.
  void removesEverythingWhenNothingIsOffered() {
    QDir dir(m_dir->path());
    dir.mkdir("windows-install-a");
    writeFile(m_installer + ".windows-attempt", "x");
    removeOtherUpdateFiles(dir.path(), QString());
    QCOMPARE(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
  }

 private:
  // Passes the checks that do not depend on the test: the program has the expected name, and space
  // and start requests go to the stubs. No clock is set here, so a test that steps through time
  // adds its own.
  update::WindowsAppUpdateInstaller::Options options() {
    update::WindowsAppUpdateInstaller::Options o;
    o.programPath = [] {
      QString path = QStringLiteral("/opt/veltro/");
      path.append(update::WindowsAppUpdateInstaller::kProgramFileName);
      return path;
    };
    o.availableBytes = m_space.function();
    o.startInstaller = m_helper.function();
    return o;
  }

  // Takes the test as a parameter for the same reason as HelperStub::run(): the pointer is copied
  // into the coroutine's frame. The count goes up when the body runs, not when the close function
  // is handed over.
  static QCoro::Task<> closed(UpdateHandOverTest *self) {
    ++self->m_closeCalls;
    co_return;
  }

  static QCoro::Task<> refuseClose() {
    throw update::NativeAppUpdateError(update::NativeAppUpdateError::Kind::HandOver, QStringLiteral("当前内容尚未保存或任务仍在进行"));
    // Not reached after the throw, but it makes this a coroutine, so the refusal arrives through
    // the awaited task just as it would from a real close.
    co_return;
  }

  update::WindowsAppUpdateInstaller::CloseApp closeApp() {
    return [this]() -> QCoro::Task<> { return closed(this); };
  }

  // Starts an install and turns the event loop until it is done. A timeout is only logged and the
  // state is returned all the same; errors stay in the state, where the caller reads them.
  std::shared_ptr<TaskState<bool>> run(update::WindowsAppUpdateInstaller &installer, bool manual,
                                       std::function<bool()> busy = {}, int timeoutMs = 5000) {
    // An empty function means never busy, so install() is always given something it can call.
    if (!busy) busy = [] { return false; };
    auto state = startTask(installer.install(m_artifact, m_installer, closeApp(), busy, manual));
    if (!QTest::qWaitFor([&] { return state->done; }, timeoutMs)) qWarning("install did not finish");
    return state;
  }

  // Returns bare folder names, without the path; expectFailureFiles() resolves them against the
  // test folder.
  QStringList jobFolders() const {
    return QDir(m_dir->path()).entryList({QStringLiteral("windows-install-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  // Checks the three files a failed attempt leaves in its job folder. The path may be absolute, as
  // the stub records it, or a bare name from jobFolders(): absoluteFilePath() leaves the first as
  // it is and completes the second.
  void expectFailureFiles(const QString &jobPath, const QString &text) {
    const QDir job(QDir(m_dir->path()).absoluteFilePath(jobPath));
    QCOMPARE(readFile(job.filePath("cancel")), QByteArray("cancel"));
    QCOMPARE(readFile(job.filePath("failure")), ("startup_failed: " + text).toUtf8());
    const auto record = json::tryParse(readFile(job.filePath("startup-error.json")));
    QVERIFY(record && record->is_object());
    // The JSON record holds the message without the "startup_failed: " prefix that the plain
    // "failure" file has.
    QCOMPARE(json::qstr((*record)["error"].get<std::string>()), text);
    QVERIFY((*record)["stack"].is_string());
  }

  std::unique_ptr<QTemporaryDir> m_dir;
  QByteArray m_data;
  update::NativeAppUpdateArtifact m_artifact;
  QString m_installer;
  SpaceStub m_space;
  // The function from options() keeps a pointer to this member. Tests may therefore still change
  // "then" after the options are built, as long as the helper has not been started.
  HelperStub m_helper;
  int m_closeCalls = 0;
};

VELTRO_TEST_MAIN(UpdateHandOverTest)
#include "update_handover_test.moc"

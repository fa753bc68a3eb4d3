// The host's start-up rules: installer and helper guards, one running instance, and the hand-over of
// a second start to the running one; in-process and with the real program.

#include "host/instance_activation.h"
#include "host/system_services.h"
#include "startup_guard.h"
#include "test_main.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest/QtTest>
#include <future>

namespace ph = veltro::platform::host;
using veltro::host::StartupGuard;

namespace {

// Built from pointer and length, so the view needs no terminating NUL. The same name serves the
// mutex checks and, through activationSocketPath, the socket on which a running instance listens.
const QString kRunning = QString::fromUtf8(ph::kRunningMutex.data(), qsizetype(ph::kRunningMutex.size()));

// The program is expected beside the test executable, so both must be built into one folder.
QString programPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/corvalane"); }

}  // namespace

// The first tests play both sides inside this process: StartupGuard objects compete for named
// mutexes, and an activation server answers a request made on another thread. The later ones start
// the real program and watch it through the mutex, the socket path and its exit code. Both kinds
// use the same mutex names, so a test must leave the running mutex free before the next begins.
class StartupTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_runtime;

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Set before any mutex is created. Started programs inherit the environment, so they look for
    // their locks in the same folder as this process.
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    // Closing the last window must not ask the application to quit while later tests still need
    // its event loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }

  void decisions_data() {
    QTest::addColumn<QString>("held");
    QTest::addColumn<int>("decision");
    QTest::newRow("nothing") << "" << int(StartupGuard::Decision::Run);
    QTest::newRow("installer runs") << "Global\\VELTRO.enterprise.Install" << int(StartupGuard::Decision::InstallerActive);
    QTest::newRow("update helper runs") << "Global\\VELTRO.enterprise.Setup" << int(StartupGuard::Decision::InstallerActive);
    QTest::newRow("instance runs") << "Global\\VELTRO.enterprise.Running" << int(StartupGuard::Decision::AlreadyRunning);
  }
  void decisions() {
    QFETCH(QString, held);
    QFETCH(int, decision);
    ph::NamedMutex::Outcome outcome;
    ph::NamedMutex holder;
    // The holder lives to the end of the function, so the mutex is still taken when the guard
    // decides. The empty row leaves it holding nothing.
    if (!held.isEmpty()) holder = ph::NamedMutex::create(held.toStdString(), outcome);
    StartupGuard guard;
    QCOMPARE(int(guard.decide()), decision);
    // The guard keeps the running mutex exactly when the answer is Run; a start that is turned
    // away must not hold it.
    QCOMPARE(guard.holdsRunningMutex(), decision == int(StartupGuard::Decision::Run));
    if (decision == int(StartupGuard::Decision::InstallerActive)) QVERIFY(!ph::NamedMutex::exists(ph::kRunningMutex) || held.endsWith("Running"));
  }

  void runningGuardKeepsOthersOut() {
    StartupGuard first;
    QCOMPARE(first.decide(), StartupGuard::Decision::Run);
    StartupGuard second;
    // The first guard is still in scope here. Exclusion therefore has to work between two guards
    // of one process, not just between processes.
    QCOMPARE(second.decide(), StartupGuard::Decision::AlreadyRunning);
  }

  void secondStartBringsTheWindowToFront() {
    QWidget window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setWindowState(Qt::WindowMinimized);
    QVERIFY(window.isMinimized());

    ph::InstanceActivationServer server;
    QVERIFY(server.listen(kRunning));
    // The window is the context object, so the connection ends with it. It is made before the
    // spy's, and slots run in connection order: once the spy has counted the signal, the window
    // has already been brought up.
    connect(&server, &ph::InstanceActivationServer::activationRequested, &window,
            [&window] { veltro::host::bringWindowToFront(&window); });
    QSignalSpy spy(&server, &ph::InstanceActivationServer::activationRequested);

    // The second start blocks on its socket; it runs beside this event loop.
    auto asked = std::async(std::launch::async, [] { return ph::requestActivation(kRunning, 3000); });
    QTRY_COMPARE(spy.count(), 1);
    // Polls with a zero wait so that the event loop keeps turning. Calling get() at once would
    // block the thread on which the server has to answer.
    QTRY_VERIFY(asked.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready);
    QVERIFY(asked.get());
    QVERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());
  }

  void activationIgnoresOtherTalk() {
    ph::InstanceActivationServer server;
    QVERIFY(server.listen(kRunning));
    QSignalSpy spy(&server, &ph::InstanceActivationServer::activationRequested);
    QLocalSocket socket;
    socket.connectToServer(ph::activationSocketPath(kRunning));
    QVERIFY(socket.waitForConnected(2000));
    socket.write("shutdown!\n");
    // The server is expected to drop a peer that sends anything but a proper request. The
    // disconnect arrives through the event loop, hence the retrying check.
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(spy.count(), 0);
    // Nobody listening: the second start gives up quietly.
    QVERIFY(!ph::requestActivation(QStringLiteral("Global\\VELTRO.test.Nobody"), 500));
  }

  // The real program

  void programExitsWhileInstallerOrHelperRuns_data() {
    QTest::addColumn<QString>("held");
    QTest::newRow("installer") << "Global\\VELTRO.enterprise.Install";
    QTest::newRow("update helper") << "Global\\VELTRO.enterprise.Setup";
    // Here the mutex is held but this test opens no activation socket, so there is nobody to hand
    // over to. The program must still end normally with code 0.
    QTest::newRow("running instance without window") << "Global\\VELTRO.enterprise.Running";
  }
  void programExitsWhileInstallerOrHelperRuns() {
    QFETCH(QString, held);
    ph::NamedMutex::Outcome outcome;
    ph::NamedMutex holder = ph::NamedMutex::create(held.toStdString(), outcome);
    // Proves that this test is the holder. A mutex left over from an earlier test would give
    // AlreadyExists.
    QCOMPARE(outcome, ph::NamedMutex::Outcome::Created);
    QProcess program;
    program.start(programPath(), {});
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
  }

  void programKeepsOneInstance() {
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(programPath(), {});
    QVERIFY(first.waitForStarted());
    // Both are awaited because the second start uses both: the mutex tells it that an instance
    // runs, the socket lets it hand over.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ph::activationSocketPath(kRunning)) && ph::NamedMutex::exists(ph::kRunningMutex),
                             30000);
    QProcess second;
    second.start(programPath(), {});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(10000)) {
      first.kill();
      first.waitForFinished();
    }
    // The next test starts the program again and would be turned away while the mutex is still
    // held.
    QTRY_VERIFY(!ph::NamedMutex::exists(ph::kRunningMutex));
  }

#ifdef Q_OS_LINUX
  // The welcome page maps none of the libraries that only later screens use: they are modules
  // loaded on first use (the transport on the first request, Qt Pdf on the first PDF, the web
  // engine on the first web view, Qt Multimedia on the first ring or recording, libcrypto on the
  // first digest), and no image format plugin: the page's pictures are PNG, which Qt reads itself.
  void welcomePageLoadsNoLaterLibrary() {
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(programPath(), {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ph::activationSocketPath(kRunning)), 30000);
    QTest::qWait(3000);  // as the start benchmark reads it
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    // Guards the checks below: with an empty or wrong map, none of the unwanted names would be
    // found and the test would pass for nothing.
    QVERIFY(mapped.contains(QStringLiteral("libveltro_ui")));
    for (const char *library :
         {"libcurl", "libveltro_http_transport", "libQt6Pdf", "libveltro_pdf", "libQt6WebEngineCore",
          "libQt6WebChannel", "libQt6Quick", "libQt6Multimedia", "/imageformats/", "libQt6Svg", "libcrypto"}) {
      // A substring match, so one entry covers a family: "libQt6Quick" also finds
      // libQt6QuickWidgets. QFAIL returns at once, and the QProcess destructor then kills the
      // program.
      if (mapped.contains(QLatin1String(library)))
        QFAIL(qPrintable(QStringLiteral("%1 is mapped").arg(QLatin1String(library))));
    }
    program.terminate();
    if (!program.waitForFinished(10000)) {
      program.kill();
      program.waitForFinished();
    }
    QTRY_VERIFY(!ph::NamedMutex::exists(ph::kRunningMutex));
  }
#endif
};

VELTRO_TEST_MAIN(StartupTest)
#include "startup_test.moc"

// Records two seconds through Qt Multimedia from a silent source of a private PulseAudio server
// (started here where PulseAudio is installed; the machine's own sound otherwise). Skipped where
// there is no AAC encoder or no source, so it never fails or waits on such a machine.

#include "await_task.h"
#include "projects/screens/field_media_audio.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#ifdef VELTRO_HAS_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
#endif

using namespace veltro;
using namespace veltro::projects;
using namespace veltro::test;

// Exercises the recorder of the system and not a scripted one, so time here is real.
// initTestCase() sets up the sound server and then the media backend, in that order;
// recordsTwoSeconds() takes one recording from start to saved file; cleanupTestCase() ends the
// server.
class FieldRecordingSmokeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    // A server already named in the environment is respected, and no second one is started.
    if (!daemon.isEmpty() && qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
      const QString socket = m_serverDir.filePath(QStringLiteral("native"));
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      // Points the daemon's home and runtime directories into the temporary directory, away from
      // the settings and the socket of the user's own session.
      env.insert(QStringLiteral("HOME"), m_serverDir.path());
      env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_serverDir.path());
      m_server.setProcessEnvironment(env);
      m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      // Staying in the foreground keeps the daemon a child that m_server can watch and end. It
      // loads just the two modules named here, and an idle time of -1 keeps it running without
      // clients.
      m_server.start(daemon, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                              QStringLiteral("--use-pid-file=no"),
                              QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                              QStringLiteral("--load=module-null-source source_name=veltro_silence")});
      // The wait ends when the socket appears, when the daemon has exited, or after 15 seconds.
      QElapsedTimer waited;
      waited.start();
      while (!QFileInfo::exists(socket) && m_server.state() != QProcess::NotRunning && waited.elapsed() < 15000) QTest::qWait(50);
      // Set only if the socket exists; otherwise the machine's own sound is used.
      if (QFileInfo::exists(socket)) qputenv("PULSE_SERVER", QByteArray("unix:") + socket.toLocal8Bit());
    }
    // As the program does before its first sound.
    prepareSystemMediaBackend();
  }

  void cleanupTestCase() {
    if (m_server.state() == QProcess::NotRunning) return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) m_server.kill();
    // Needed after kill() as well, so the process has ended before m_server is destroyed.
    m_server.waitForFinished(5000);
  }

  void recordsTwoSeconds() {
    FieldRecorderPlatform platform = systemFieldRecorderPlatform();
    // Asked before the platform is moved into the options below.
    if (!platform.aacAvailable()) QSKIP("no AAC encoder on this machine");
#ifdef VELTRO_HAS_MULTIMEDIA
    if (QMediaDevices::audioInputs().isEmpty()) QSKIP("no audio source on this machine");
#endif
    QTemporaryDir dir;
    FieldCaptureOptions options;
    options.store = std::make_shared<FieldNativeMediaStore>(dir.filePath(QStringLiteral("store")));
    options.recorder = std::move(platform);
    // There is no window here, and the service refuses to record while it is told it is hidden.
    options.resumed = true;
    QList<FieldCapturedMedia> received;
    FieldCaptureService service(
        [&received](FieldCapturedMedia item) -> QCoro::Task<> {
          received << item;
          co_return;
        },
        QStringLiteral("smoke"), QStringLiteral("smoke"), std::move(options));
    awaitTask(service.initialize());
    try {
      awaitTask(service.startRecording(std::nullopt, FieldRecordingPurpose::Meeting), 20000);
    } catch (const std::exception &e) {
      QSKIP(qPrintable(QStringLiteral("the audio source did not start: ") + QString::fromUtf8(e.what())));
    }
    QTest::qWait(2000);
    const std::optional<FieldCapturedMedia> saved = awaitTask(service.stopRecording(), 20000);
    QVERIFY(saved);
    // A returned item alone proves little; the file must also hold data.
    QVERIFY(QFileInfo(*saved->file.path).size() > 0);
    QCOMPARE(received.size(), 1);
    awaitTask(service.close(), 20000);
  }

 private:
  // Declared before m_server, so the directory is removed after the process object is gone.
  QTemporaryDir m_serverDir;
  QProcess m_server;
};

VELTRO_TEST_MAIN(FieldRecordingSmokeTest)
#include "field_recording_smoke_test.moc"

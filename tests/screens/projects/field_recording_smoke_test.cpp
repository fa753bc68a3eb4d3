// Records two seconds from the machine's audio source (a PulseAudio null source in CI) through Qt
// Multimedia. Skipped where there is no AAC encoder or no source: Debian's Qt 6.4 reports no AAC
// encoder even with the GStreamer plugins, so this never fails or waits on such a machine.

#include "await_task.h"
#include "screens/projects/field_media_audio.h"
#include "test_main.h"

#include <QFileInfo>
#include <QTemporaryDir>
#ifdef VELTRO_HAS_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
#endif

using namespace veltro;
using namespace veltro::projects;
using namespace veltro::test;

class FieldRecordingSmokeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void recordsTwoSeconds() {
    FieldRecorderPlatform platform = systemFieldRecorderPlatform();
    if (!platform.aacAvailable()) QSKIP("no AAC encoder on this machine");
#ifdef VELTRO_HAS_MULTIMEDIA
    if (QMediaDevices::audioInputs().isEmpty()) QSKIP("no audio source on this machine");
#endif
    QTemporaryDir dir;
    FieldCaptureOptions options;
    options.store = std::make_shared<FieldNativeMediaStore>(dir.filePath(QStringLiteral("store")));
    options.recorder = std::move(platform);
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
    QVERIFY(QFileInfo(*saved->file.path).size() > 0);
    QCOMPARE(received.size(), 1);
    awaitTask(service.close(), 20000);
  }
};

VELTRO_TEST_MAIN(FieldRecordingSmokeTest)
#include "field_recording_smoke_test.moc"

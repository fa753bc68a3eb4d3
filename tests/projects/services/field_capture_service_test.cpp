// The field capture service over a scripted recorder and chooser on a fake clock: its guard, the
// queued recording operations, the pause on hiding, the start time-out, stop and retried save,
// close and dispose while recording, and the imports' metadata.

#include "await_task.h"
#include "exif_vectors.h"
#include "foundation/async/clock.h"
#include "projects/services/field_capture_service.h"
#include "test_main.h"
#include "files/utils/government_import.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::projects;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// What the scripted platform does; shared by every recorder it makes.
struct Script {
  bool aac = true;
  bool input = true;
  bool granted = true;
  bool reportsRecording = true;  // false: neither the state nor isRecording says so
  bool failStart = false;
  bool failPause = false;
  // When false, stop() ends normally but hands back no file.
  bool returnsPath = true;
  // Written as a whole at the start of a recording; empty content makes the later save fail.
  QByteArray content = "m4a-audio";
  // The path is noted before a scripted failure is thrown, so a test can look for the file of a
  // failed start too.
  QStringList starts;
  // Tells whether a recorder was made at all, and whether a later start made another one.
  int created = 0;
};

// Plays the part of the device for the service. It keeps a reference to the Script, so a test can
// change the behaviour of a recorder that exists already, and the Script must outlive it.
class ScriptedRecorder final : public FieldPlatformRecorder {
 public:
  explicit ScriptedRecorder(Script &script) : m_script(script) {}
  void start(const QString &path, const FieldAudioSettings &settings) override {
    QCOMPARE(settings.bitRate, 64000);
    m_script.starts << path;
    if (m_script.failStart) throw std::runtime_error("device busy");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(m_script.content);
    m_path = path;
    // With reportsRecording false the file exists but the recorder never says it is running, which
    // leaves the service waiting for its start.
    m_recording = m_script.reportsRecording;
  }
  bool isRecording() const override { return m_recording; }
  void pause() override {
    if (m_script.failPause) throw files::FieldCaptureException(QStringLiteral("暂停失败"));
  }
  // pause() leaves m_recording as it is, so there is nothing to restore here.
  void resume() override {}
  QCoro::Task<std::optional<QString>> stop() override {
    m_recording = false;
    if (!m_script.returnsPath) co_return std::nullopt;
    co_return m_path;
  }

 private:
  Script &m_script;
  QString m_path;
  bool m_recording = false;
};

// Tries FieldCaptureException first, because its text comes from message(); other standard
// exceptions give what().
QString failureOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const files::FieldCaptureException &e) {
    return e.message();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

// Runs a task that is expected to fail and returns its message, or an empty string if it
// succeeded. The limit is five seconds of real time, and a task still waiting then, for example on
// the fake clock, shows up as a differing text and does not hang the test.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
  auto state = startTask(std::move(task));
  if (!QTest::qWaitFor([&] { return state->done; }, 5000)) return QStringLiteral("(still running)");
  return state->error ? failureOf(state->error) : QString();
}

}  // namespace

// Tests the service without any page. make() builds an initialized service on the members below; a
// test then changes m_script or queues m_picks, calls the service and looks at m_received, the
// store and the recording state. Recorded durations and time-outs follow m_clock, while tasks
// complete through the real event loop.
class FieldCaptureServiceTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  Script m_script;
  async::FakeClock m_clock;
  QList<QList<files::PickedFile>> m_picks;  // answers of the chooser, in order
  // Filled by the callback the service calls for a saved item, so its size also shows that an item
  // was handed over just once.
  QList<FieldCapturedMedia> m_received;
  // Shared with the service and kept here, so saved items can be listed after the service has
  // deleted itself.
  std::shared_ptr<FieldNativeMediaStore> m_store;
  int m_round = 0;

  // Without an argument the service decides for itself whether its window counts as visible; false
  // starts it hidden.
  std::unique_ptr<FieldCaptureService> make(std::optional<bool> resumed = std::nullopt) {
    FieldCaptureOptions options;
    options.store = m_store;
    options.clock = &m_clock;
    options.resumed = resumed;
    // The callbacks read m_script when called, so a device can vanish after the service was made.
    options.recorder = {[this] { return m_script.aac; }, [this] { return m_script.granted; },
                        [this]() -> std::unique_ptr<FieldPlatformRecorder> {
                          ++m_script.created;
                          return std::make_unique<ScriptedRecorder>(m_script);
                        },
                        [this] { return m_script.input; }};
    // An empty queue answers with no files, which is how a cancelled chooser looks to the service.
    options.chooser = [this](bool, QStringList) -> QCoro::Task<QList<files::PickedFile>> {
      co_return m_picks.isEmpty() ? QList<files::PickedFile>{} : m_picks.takeFirst();
    };
    auto service = std::make_unique<FieldCaptureService>(
        [this](FieldCapturedMedia item) -> QCoro::Task<> {
          m_received << item;
          co_return;
        },
        QStringLiteral("enterprise-capture:u:c:w:record:1"), QStringLiteral("record:1"), std::move(options));
    awaitTask(service->initialize());
    return service;
  }

  QString writeFile(const QString &name, const QByteArray &bytes) {
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
  }

 private Q_SLOTS:
  void init() {
    // Assigned in place, so the references held by the callbacks stay valid.
    m_script = Script{};
    m_picks.clear();
    m_received.clear();
    m_store = std::make_shared<FieldNativeMediaStore>(m_dir.filePath(QStringLiteral("store") + QString::number(++m_round)));
  }

  void blankKeysAreRefused_data() {
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("visit");
    // A space here and a tab in the next row: whitespace alone counts as blank.
    QTest::newRow("scope") << " " << "record:1";
    QTest::newRow("visit") << "scope" << "\t";
  }
  void blankKeysAreRefused() {
    QFETCH(QString, scope);
    QFETCH(QString, visit);
    try {
      // The refusal comes from the constructor, so the empty callback and options are never put to
      // use.
      FieldCaptureService service({}, scope, visit, {});
      QFAIL("constructed");
    } catch (const std::invalid_argument &e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("scopeKey 和 visitId 不得为空"));
    }
  }

  void capabilitiesFollowTheEncoder() {
    m_script.aac = false;
    auto service = make();
    QVERIFY(!service->capabilities().microphone);
    QVERIFY(!service->capabilities().camera);
    QCOMPARE(failureOf(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting)),
             QStringLiteral("此设备暂不支持录音，可手写或导入音频"));
  }

  // No input (no sound server, no microphone): the recorder is never made, so nothing can take
  // the program down, and no file is left in the store.
  void noAudioInputRecordsNothing_data() {
    QTest::addColumn<bool>("beforeInitialization");
    QTest::addColumn<bool>("microphone");
    QTest::newRow("none from the start") << true << false;
    QTest::newRow("gone before the start") << false << true;
  }
  void noAudioInputRecordsNothing() {
    QFETCH(bool, beforeInitialization);
    QFETCH(bool, microphone);
    // The first row has no input when the service initializes, the second loses it only
    // afterwards.
    if (beforeInitialization) m_script.input = false;
    auto service = make();
    m_script.input = false;
    // The capability keeps the value found at initialization. In the second row it still says yes,
    // so the start itself has to check the input again.
    QCOMPARE(service->capabilities().microphone, microphone);
    QCOMPARE(failureOf(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting)),
             QStringLiteral("此设备暂不支持录音，可手写或导入音频"));
    QCOMPARE(m_script.created, 0);
    QVERIFY(m_script.starts.isEmpty());
    QCOMPARE(service->recordingState(), FieldRecordingState::Idle);
    QVERIFY(!service->hasUnsavedRecording());
    QDirIterator files(m_store->root(), QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!files.hasNext());
  }

  // Visibility of the window and the foreground state are separate conditions, and either one
  // missing refuses capture.
  void hiddenWindowRefusesAndPauses() {
    auto service = make(false);
    QCOMPARE(failureOf(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting)),
             QStringLiteral("请返回检查页面后继续采集"));
    service->setLifecycleResumed(true);
    awaitTask(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting));
    QCOMPARE(service->recordingState(), FieldRecordingState::Recording);
    service->setLifecycleResumed(false);
    // Polled, because hiding the window only sets the pause going and returns at once.
    QTRY_COMPARE(service->recordingState(), FieldRecordingState::Paused);
    service->setLifecycleResumed(true);
    test::settle();
    QCOMPARE(service->recordingState(), FieldRecordingState::Paused);  // the user resumes
    // A paused recording still occupies the service, so a new one is refused until it has been
    // saved.
    QCOMPARE(failureOf(service->startRecording(std::nullopt, FieldRecordingPurpose::Note)), QStringLiteral("请先保存当前录音"));
    // The window counts as visible again here, so the refusal below comes from the foreground
    // state alone.
    awaitTask(service->setForeground(false));
    QCOMPARE(failureOf(service->resumeRecording()), QStringLiteral("请返回检查页面后继续采集"));
  }

  void durationCountsOnlyRecordedTime() {
    auto service = make();
    awaitTask(service->startRecording(std::nullopt, FieldRecordingPurpose::Note));
    // Attached after the start, so the signals of starting are not counted as ticks.
    QSignalSpy ticks(service.get(), &FieldCaptureService::changed);
    m_clock.advance(3s);
    // One signal for each second that is recorded.
    QCOMPARE(ticks.size(), 3);
    awaitTask(service->pauseRecording());
    m_clock.advance(10s);
    QCOMPARE(service->elapsed(), 3000ms);
    awaitTask(service->resumeRecording());
    m_clock.advance(2s);
    const std::optional<FieldCapturedMedia> saved = awaitTask(service->stopRecording());
    QVERIFY(saved);
    // 3 seconds before the pause and 2 after it make 5000 ms; the 10 seconds in between are not
    // recorded time.
    QCOMPARE(saved->metadata["duration_ms"].get<qint64>(), 5000);
    QCOMPARE(json::stringOr(saved->metadata["purpose"]), QStringLiteral("note"));
    QCOMPARE(json::stringOr(saved->metadata["mime_type"]), QStringLiteral("audio/mp4"));
    QCOMPARE(saved->file.name, saved->id + QStringLiteral(".m4a"));
    QCOMPARE(m_received.size(), 1);
    QCOMPARE(service->lastSaved()->id, saved->id);
    ticks.clear();
    m_clock.advance(3s);
    QCOMPARE(ticks.size(), 0);  // the ticker stopped with the recording
  }

  void startTimesOutAndLeavesNoFile() {
    m_script.reportsRecording = false;
    auto service = make();
    auto start = startTask(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting));
    // The clock may move only once the recorder was started, so that the 15 seconds fall into the
    // wait for its report.
    QTRY_COMPARE(m_script.starts.size(), 1);
    m_clock.advance(15s);
    QTRY_VERIFY(start->done);
    QCOMPARE(failureOf(start->error), QStringLiteral("录音设备启动超时，请检查设备后重试"));
    // The recorder did write this file, so the service must have removed it after the time-out.
    QVERIFY(!QFileInfo::exists(m_script.starts[0]));
    QCOMPARE(service->recordingState(), FieldRecordingState::Idle);
    // The next start makes a new platform recorder.
    m_script.reportsRecording = true;
    awaitTask(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting));
    QCOMPARE(m_script.created, 2);
  }

  void failedStartDeletesItsFile() {
    m_script.failStart = true;
    auto service = make();
    QVERIFY(!failureOf(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting)).isEmpty());
    QCOMPARE(m_script.starts.size(), 1);
    QVERIFY(!QFileInfo::exists(m_script.starts[0]));
    QCOMPARE(service->recordingState(), FieldRecordingState::Idle);
    QVERIFY(!service->hasUnsavedRecording());
  }

  void stopWithoutRecordingOrPath() {
    auto service = make();
    QSignalSpy changes(service.get(), &FieldCaptureService::changed);
    // Stopping while idle is no error: it returns nothing and emits no change.
    QVERIFY(!awaitTask(service->stopRecording()));
    QCOMPARE(changes.size(), 0);
    m_script.returnsPath = false;
    awaitTask(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting));
    QCOMPARE(failureOf(service->stopRecording()), QStringLiteral("录音未返回原件，请检查设备"));
    // Without a path there is nothing to save again, so no unsaved recording may remain to block
    // the next start.
    QVERIFY(!service->hasUnsavedRecording());
    QCOMPARE(service->recordingState(), FieldRecordingState::Idle);
  }

  // A recording that could not be saved stays with the service, and a further stopRecording()
  // tries the same file again.
  void failedSaveIsRetried() {
    m_script.content = QByteArray();  // the store refuses an empty file
    auto service = make();
    awaitTask(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting));
    QCOMPARE(failureOf(service->stopRecording()), QStringLiteral("文件为空，请重新采集或导入"));
    QVERIFY(service->hasUnsavedRecording());
    QCOMPARE(failureOf(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting)), QStringLiteral("请先保存当前录音"));
    // Fills the file the recorder had left, so the second attempt finds content: "recovered" has 9
    // bytes.
    QFile f(m_script.starts[0]);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("recovered");
    f.close();
    const std::optional<FieldCapturedMedia> saved = awaitTask(service->stopRecording());
    QVERIFY(saved);
    QCOMPARE(saved->file.size, 9);
    QVERIFY(!service->hasUnsavedRecording());
  }

  // If the device cannot pause, the recording is ended and saved, and the caller still receives
  // the error of the pause.
  void failedPauseStopsAndSaves() {
    m_script.failPause = true;
    auto service = make();
    awaitTask(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting));
    QCOMPARE(failureOf(service->pauseRecording()), QStringLiteral("暂停失败"));
    QCOMPARE(service->recordingState(), FieldRecordingState::Idle);
    QCOMPARE(m_received.size(), 1);
  }

  void closeEndsCapture() {
    auto service = make();
    awaitTask(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting));
    awaitTask(service->close());
    QCOMPARE(m_received.size(), 1);  // the running recording was saved
    // Attached after closing, so it shows that neither the refused calls nor two more seconds on
    // the clock emit a change.
    QSignalSpy changes(service.get(), &FieldCaptureService::changed);
    QCOMPARE(failureOf(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting)), QStringLiteral("检查采集已结束"));
    QCOMPARE(failureOf(service->pickPhoto(false)), QStringLiteral("检查采集已结束"));
    QCOMPARE(failureOf(service->importDocuments()), QStringLiteral("检查采集已结束"));
    m_clock.advance(2s);
    QCOMPARE(changes.size(), 0);
  }

  void disposeWhileRecordingSavesIt() {
    auto service = make();
    awaitTask(service->startRecording(std::nullopt, FieldRecordingPurpose::Meeting));
    QPointer<FieldCaptureService> watch(service.get());
    // dispose() deletes the object itself once the save is done, so the unique_ptr has to give up
    // ownership first or it would be deleted twice.
    service.release()->dispose();
    QTRY_COMPARE(m_received.size(), 1);
    QTRY_VERIFY(!watch);  // it deleted itself once saved
    // The item must be in the store as well, not just handed to the callback.
    const FieldMediaListing listing = awaitTask(m_store->list(QStringLiteral("enterprise-capture:u:c:w:record:1")));
    QCOMPARE(listing.items.size(), 1);
  }

  // Goes through the imports one by one, with the chooser's answers queued just before each call.
  void importsCarryTheirMetadata() {
    auto service = make();
    QVERIFY(!awaitTask(service->pickPhoto(false)));  // cancelled
    QVERIFY(awaitTask(service->importDocuments()).isEmpty());
    QCOMPARE(m_received.size(), 0);
    QCOMPARE(failureOf(service->pickPhoto(true)), QStringLiteral("此平台请导入已有照片"));
    QCOMPARE(failureOf(service->pickVideo(true)), QStringLiteral("此平台请导入已有视频"));

    // The default vector gives 30 + 15/60 = 30.25 degrees of latitude, and its time joined with
    // its offset gives captured_at. The displayed name has an upper-case extension, which must be
    // accepted too.
    m_picks << QList<files::PickedFile>{files::PickedFile::fromPath(writeFile("g.jpg", jpegWith(exifBlock({}))), "现场.JPG")};
    const std::optional<FieldCapturedMedia> photo = awaitTask(service->pickPhoto(false));
    QVERIFY(photo);
    QCOMPARE(json::stringOr(photo->metadata["metadata_status"]), QStringLiteral("exif_read"));
    QCOMPARE(photo->metadata["location"]["latitude"].get<double>(), 30.25);
    QCOMPARE(json::stringOr(photo->metadata["captured_at"]), QStringLiteral("2024-05-01T10:00:00+08:00"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z$"))
                .match(json::stringOr(photo->metadata["imported_at"]))
                .hasMatch());
    // No memo was passed, so the key is absent and not null.
    QVERIFY(!photo->metadata.contains("memo_id"));

    QList<files::PickedFile> three;
    // The content is only the text "png", so the metadata cannot be read; the photos are imported
    // all the same, with that noted.
    for (int i = 0; i < 3; ++i) three << files::PickedFile::fromPath(writeFile(QString("p%1.png").arg(i), "png"), QString("p%1.png").arg(i));
    m_picks << three;
    const QList<FieldCapturedMedia> group = awaitTask(service->pickPhotos(QStringLiteral("memo-1")));
    QCOMPARE(group.size(), 3);
    for (const FieldCapturedMedia &item : group) {
      // The group takes the id of its first photo, and the first photo carries it as well.
      QCOMPARE(json::stringOr(item.metadata["photo_group_id"]), group[0].id);
      QCOMPARE(json::stringOr(item.metadata["metadata_status"]), QStringLiteral("exif_unreadable"));
      QVERIFY(item.metadata["location"].is_null());
    }

    m_picks << QList<files::PickedFile>{files::PickedFile::fromPath(writeFile("a.mp3", "mp3"), "a.mp3")};
    const std::optional<FieldCapturedMedia> audio = awaitTask(service->importAudio());
    // Both conditions matter: for audio the key has to be present and its value null, unlike the
    // missing memo_id above.
    QVERIFY(audio && audio->metadata.contains("captured_at") && audio->metadata["captured_at"].is_null());
    QVERIFY(audio->metadata.contains("location") && audio->metadata["location"].is_null());
    QCOMPARE(json::stringOr(audio->metadata["transcript_status"]), QStringLiteral("pending"));

    // A file without a usable extension stops the import; those before it stay saved.
    m_picks << QList<files::PickedFile>{files::PickedFile::fromPath(writeFile("a.pdf", "pdf"), "a.pdf"),
                                        files::PickedFile::fromPath(writeFile("README", "r"), "README")};
    const int before = m_received.size();
    QCOMPARE(failureOf(service->importDocuments()), QStringLiteral("文件格式不支持"));
    // The PDF comes first and is kept, then README fails for want of an extension: one more item
    // than before.
    QCOMPARE(m_received.size(), before + 1);
    QCOMPARE(json::stringOr(m_received.last().metadata["import_mode"]), QStringLiteral("once"));
  }
};

VELTRO_TEST_MAIN(FieldCaptureServiceTest)
#include "field_capture_service_test.moc"

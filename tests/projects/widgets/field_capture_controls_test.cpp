// The capture controls by element key over a scripted recorder and player on a fake clock: what is
// offered, the running time, the retried save, playback, the menu and the error text.

#include "await_task.h"
#include "field_capture_script.h"
#include "foundation/async/clock.h"
#include "layout_walker.h"
#include "test_main.h"
#include "kit/app_menu.h"
#include "kit/navigator.h"
#include "kit/app_style.h"
#include "projects/widgets/field_capture_controls.h"

#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::projects;
using namespace veltro::test;
using namespace std::chrono_literals;

// Drives the controls as a user would: it clicks widgets found by object name and reads what they
// show. open() builds a page with a service and controls that take their recorder, picker and time
// from m_script and m_clock, so a test can change the script while the page is up. The page
// belongs to m_window; m_service and m_controls are its children and dangle once the window is
// reset.
class FieldCaptureControlsTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  // The script and the clock are declared before m_window and so are destroyed after it, because
  // the page's service still uses them.
  CaptureScript m_script;
  async::FakeClock m_clock;
  std::unique_ptr<kit::Navigator> m_window;
  FieldCaptureService *m_service = nullptr;
  FieldCaptureControls *m_controls = nullptr;
  // Borrowed from the controls, which own the player; set when they call the factory passed in
  // open().
  CaptureScriptPlayer *m_player = nullptr;
  int m_notes = 0;
  // Not reset in init(), so every open() gets an unused folder and starts without earlier
  // recordings.
  int m_round = 0;

  template <typename T = QWidget>
  T *find(const QString &key) const {
    return m_window->findChild<T *>(key);
  }
  // False for a widget that does not exist as well as for a hidden one, so !shown() covers both
  // ways of not offering something.
  bool shown(const QString &key) const {
    QWidget *w = find(key);
    return w && w->isVisibleTo(m_window.get());
  }

  // Set m_script first: the device's abilities are read from it while the page starts up.
  void open() {
    auto store = std::make_shared<FieldNativeMediaStore>(m_dir.filePath(QString::number(++m_round)));
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    m_service = new FieldCaptureService({}, QStringLiteral("scope"), QStringLiteral("visit"),
                                        scriptedCaptureOptions(m_script, m_clock, store), page);
    m_controls = new FieldCaptureControls(
        m_service, [this] { ++m_notes; },
        [this] {
          auto player = std::make_unique<CaptureScriptPlayer>();
          // The raw pointer has to be taken before the move, which leaves the local one empty.
          m_player = player.get();
          return std::unique_ptr<FieldAudioPlayer>(std::move(player));
        },
        std::nullopt, page);
    layout->addWidget(m_controls);
    layout->addStretch(1);
    m_window->push(page);
    // The abilities arrive asynchronously, and buttons checked earlier could still be in their
    // starting state. A microphone counts only when there is both an AAC encoder and an audio
    // input.
    QTRY_VERIFY(!m_controls->isBusy() && m_service->capabilities().microphone == (m_script.aac && m_script.input));
  }

  // Opens the menu with a real click, collects the entries' object names in order and closes it
  // again, so the next click on the button opens it afresh. Gives an empty list when the menu
  // fails to open or close in time.
  QStringList menuEntries() {
    QTest::mouseClick(find(QStringLiteral("field-capture-add")), Qt::LeftButton);
    auto *button = find<kit::AppPopupMenuButton>(QStringLiteral("field-capture-add"));
    if (!QTest::qWaitFor([&] { return button->isOpen(); })) return {};
    QStringList keys;
    for (QWidget *entry : button->menu()->entryWidgets()) keys << entry->objectName();
    QTest::keyClick(button->menu(), Qt::Key_Escape);
    if (!QTest::qWaitFor([&] { return !button->isOpen(); })) return {};
    return keys;
  }

 private Q_SLOTS:
  void initTestCase() { kit::setAnimationsEnabled(false); }
  void init() {
    // Assigns new values to the same object, so references to the script stay valid. The clock is
    // not reset, so tests must rely on elapsed time only.
    m_script = CaptureScript{};
    m_player = nullptr;
    m_notes = 0;
    m_window = std::make_unique<kit::Navigator>();
    m_window->setRoot(true);
    m_window->resize(1280, 720);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }
  // Deletes the page with its service and controls before the next init() changes the script.
  void cleanup() { m_window.reset(); }

  void durationText_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // The LL suffix matters: QtTest checks that the value has exactly the column's type, and
    // qint64 is long long.
    QTest::newRow("zero") << 0LL << "00:00:00";
    // 3725 = 1 × 3600 + 2 × 60 + 5.
    QTest::newRow("one hour two minutes") << 3725LL << "01:02:05";
    // Hours neither wrap into days nor get cut to two digits.
    QTest::newRow("hundred hours") << 360000LL << "100:00:00";
  }
  void durationText() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(FieldCaptureControls::durationText(std::chrono::seconds(seconds)), text);
  }

  void offersNoCameraAndNoRecordingWithoutAac() {
    m_script.aac = false;
    open();
    QVERIFY(!shown(QStringLiteral("field-capture-camera")));
    QVERIFY(!shown(QStringLiteral("field-capture-record")));
    QVERIFY(shown(QStringLiteral("field-capture-note")));
    // The exact list also shows that neither a camera entry nor "field-capture-add-voice" is
    // there.
    QCOMPARE(menuEntries(), (QStringList{"field-capture-add-photo", "field-capture-add-audio", "field-capture-add-video",
                                         "field-capture-add-document"}));
    QTest::mouseClick(find(QStringLiteral("field-capture-note")), Qt::LeftButton);
    QCOMPARE(m_notes, 1);
  }

  // Without an audio input "录音" is not offered; one gone after the page opened is named on the
  // page, and nothing is recorded or left on the disk.
  void noAudioInputIsSaidInsteadOfRecording() {
    m_script.input = false;
    open();
    QVERIFY(!shown(QStringLiteral("field-capture-record")));
    QVERIFY(!menuEntries().contains(QStringLiteral("field-capture-add-voice")));
    // The second half needs a page that was opened with an input. QtTest calls init() only between
    // tests, so the window is rebuilt by hand here.
    m_window.reset();
    init();
    m_script.input = true;
    open();
    QVERIFY(shown(QStringLiteral("field-capture-record")));
    // The input disappears after the page has read its abilities, so the button is still there to
    // be clicked.
    m_script.input = false;
    QTest::mouseClick(find(QStringLiteral("field-capture-record")), Qt::LeftButton);
    QTRY_COMPARE(find<QLabel>(QStringLiteral("field-capture-error"))->text(), QStringLiteral("此设备暂不支持录音，可手写或导入音频"));
    QVERIFY(shown(QStringLiteral("field-capture-error")));
    // The recorder was never started, so the check for an input comes before it.
    QVERIFY(m_script.starts.isEmpty());
    QCOMPARE(m_service->recordingState(), FieldRecordingState::Idle);
    // m_round still names the folder of the last open(). Only files are looked for, so an empty
    // scope folder is allowed.
    QDirIterator files(m_dir.filePath(QString::number(m_round)), QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!files.hasNext());
  }

  void recordingShowsItsTimeAndPauses() {
    open();
    QCOMPARE(menuEntries().last(), QStringLiteral("field-capture-add-voice"));
    QTest::mouseClick(find(QStringLiteral("field-capture-record")), Qt::LeftButton);
    QTRY_VERIFY(shown(QStringLiteral("field-capture-recording")));
    QVERIFY(!shown(QStringLiteral("field-capture-record")));
    QVERIFY(!menuEntries().contains(QStringLiteral("field-capture-add-voice")));
    // The clock moves only here, and the label has to follow within the call, since the comparison
    // does not wait.
    m_clock.advance(2s);
    QCOMPARE(find<QLabel>(QStringLiteral("field-capture-recording"))->text(), QStringLiteral("正在录音 00:00:02"));
    m_clock.advance(1s);
    QCOMPARE(find<QLabel>(QStringLiteral("field-capture-recording"))->text(), QStringLiteral("正在录音 00:00:03"));
    QTest::mouseClick(find(QStringLiteral("field-capture-pause")), Qt::LeftButton);
    QTRY_VERIFY(shown(QStringLiteral("field-capture-resume")));
    // Paused time does not count: 8 seconds have gone by on the clock, but the label stays at 3.
    m_clock.advance(5s);
    QCOMPARE(find<QLabel>(QStringLiteral("field-capture-recording"))->text(), QStringLiteral("录音已暂停 00:00:03"));
    VERIFY_LAYOUT(m_window.get());
    // Repeats the layout check in a smaller window while the recording row is still showing.
    m_window->resize(800, 600);
    VERIFY_LAYOUT(m_window.get());
    // Stops straight from the paused state; the recording must still be saved and offered for
    // playback.
    QTest::mouseClick(find(QStringLiteral("field-capture-stop")), Qt::LeftButton);
    QTRY_VERIFY(shown(QStringLiteral("field-capture-play")));
    QVERIFY(shown(QStringLiteral("field-capture-record")));
  }

  void failedSaveOffersARetry() {
    // Makes the recorder produce an empty file, which the store refuses to save.
    m_script.content = QByteArray();
    open();
    awaitTask(m_controls->choose(QStringLiteral("voice")));
    QTest::mouseClick(find(QStringLiteral("field-capture-stop")), Qt::LeftButton);
    QTRY_VERIFY(shown(QStringLiteral("field-capture-retry-save")));
    QTRY_COMPARE(find<QLabel>(QStringLiteral("field-capture-error"))->text(), QStringLiteral("文件为空，请重新采集或导入"));
    // A new recording is not offered while the unsaved one is still waiting for its retry.
    QVERIFY(!shown(QStringLiteral("field-capture-record")));
    // The last start holds the path given to the recorder. Filling that same file lets the retry
    // succeed without recording again.
    QFile f(m_script.starts.last());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("audio");
    // Flushes the bytes to the disk before the retry reads them.
    f.close();
    QTest::mouseClick(find(QStringLiteral("field-capture-retry-save")), Qt::LeftButton);
    QTRY_VERIFY(shown(QStringLiteral("field-capture-record")));
    QVERIFY(!shown(QStringLiteral("field-capture-retry-save")));
    QVERIFY(!shown(QStringLiteral("field-capture-error")));
  }

  void playbackStopsBeforeARecording() {
    open();
    m_script.picks << QList<files::PickedFile>{files::PickedFile::fromBytes(QStringLiteral("会议.mp3"), "mp3-bytes")};
    awaitTask(m_controls->choose(QStringLiteral("audio")));
    QTRY_VERIFY(shown(QStringLiteral("field-capture-play")));
    QTest::mouseClick(find(QStringLiteral("field-capture-play")), Qt::LeftButton);
    QTRY_VERIFY(m_controls->isPlaying());
    // Read only once playback has begun, when the factory has certainly set m_player.
    QCOMPARE(m_player->plays.size(), 1);
    QCOMPARE(m_player->plays[0].mimeType, std::nullopt);  // an imported file has no "mime_type"
    QCOMPARE(find<QPushButton>(QStringLiteral("field-capture-play"))->text(), QStringLiteral("停止播放"));
    // Plays the track to its natural end; the controls must leave the playing state without a
    // click.
    m_player->finish();
    QVERIFY(!m_controls->isPlaying());
    QTest::mouseClick(find(QStringLiteral("field-capture-play")), Qt::LeftButton);
    QTRY_VERIFY(m_controls->isPlaying());
    // Clicked while the second playback is running, so that starting to record has something to
    // stop.
    QTest::mouseClick(find(QStringLiteral("field-capture-record")), Qt::LeftButton);
    QTRY_COMPARE(m_service->recordingState(), FieldRecordingState::Recording);
    QVERIFY(!m_controls->isPlaying());
    // Stopping more than once is allowed, so only the minimum is checked.
    QVERIFY(m_player->stops >= 1);
  }

  void aFailedImportShowsItsMessage() {
    open();
    // The name has no extension, so the import is refused by the store after the picker has
    // returned the file.
    m_script.picks << QList<files::PickedFile>{files::PickedFile::fromBytes(QStringLiteral("README"), "x")};
    awaitTask(m_controls->choose(QStringLiteral("document")));
    QVERIFY(shown(QStringLiteral("field-capture-error")));
    QCOMPARE(find<QLabel>(QStringLiteral("field-capture-error"))->text(), QStringLiteral("文件格式不支持"));
    // The busy state has to end on failure too, or the controls would stay blocked after one bad
    // import.
    QVERIFY(!m_controls->isBusy());
  }
};

VELTRO_TEST_MAIN(FieldCaptureControlsTest)
#include "field_capture_controls_test.moc"

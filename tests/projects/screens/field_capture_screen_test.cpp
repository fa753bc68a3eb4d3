// The capture screen by element key over a scripted recorder on a fake clock, with upload and
// transcription callbacks: load and restore, the note's autosave, uploads, transcription, the
// identity change, the activity registry, leaving, the result and its confirmSaved.

#include "../widgets/field_capture_script.h"
#include "await_task.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/clock.h"
#include "layout_walker.h"
#include "projects/screens/field_capture_screen.h"
#include "test_main.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/theme.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::projects;
using namespace veltro::test;
using namespace std::chrono_literals;

// Runs the capture page in a real navigator window and replaces what lies around it with members
// of this class: the recorder, the clock, the note storage, the upload and the transcription. A
// test seeds m_store and m_notes first, then calls open(), which starts captureEvidence() and
// waits until the page has loaded. After that it acts through widgets found by key or through
// m_screen, and reads the outcome from m_result, m_notes, m_uploaded or the store. The wait before
// a note is written passes only when the test advances m_clock.
class FieldCaptureScreenTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  CaptureScript m_script;
  async::FakeClock m_clock;
  std::unique_ptr<ActivityRegistry> m_registry;
  std::unique_ptr<kit::Navigator> m_window;
  std::shared_ptr<FieldNativeMediaStore> m_store;
  // Stands in for the note storage and outlives the page, so a page opened again in the same test
  // reads what the former one left.
  QHash<QString, QString> m_notes;
  // Read through a callback at the time of the call, so a test can change it while the page is
  // open.
  bool m_current = true;
  QList<Json> m_uploadAnswers;  // answers in order; {"fileId": n} by default
  QStringList m_uploaded;
  QList<Json> m_transcriptions;
  // Names a new store directory for each test; m_dir itself lives as long as the test object, so
  // reusing one name would carry items over.
  int m_round = 0;
  // Owned by the window, not by this pointer. It is not reset when the page leaves by itself, so
  // after that it must not be used until open() has set it again.
  EnterpriseCaptureScreen *m_screen = nullptr;
  // The value is doubly optional: the outer level says that the task returned, the inner one that
  // the page was left with a capture and not abandoned.
  std::shared_ptr<TaskState<std::optional<records::EnterpriseCaptureResult>>> m_result;

  const QString kScope = QStringLiteral("7:ctx:ws");
  const QString kDraft = QStringLiteral("record:obj-1:form-2");

  template <typename T = QWidget>
  T *find(const QString &key) const {
    return m_window->findChild<T *>(key);
  }
  bool shown(const QString &key) const {
    // A missing widget counts as not shown, so a negated check also passes when the page never
    // built that widget.
    QWidget *w = find(key);
    return w && w->isVisibleTo(m_window.get());
  }
  QString storageKey() const { return enterpriseCaptureStorageKey(kScope, kDraft); }

  // The callbacks capture this and not copies, so answers queued after open() still reach the
  // page.
  EnterpriseCaptureInputs inputs(std::optional<QString> initialText = std::nullopt) {
    EnterpriseCaptureInputs in;
    in.scope = kScope;
    in.draftKey = kDraft;
    in.initialText = std::move(initialText);
    in.isCurrent = [this] { return m_current; };
    in.upload = [this](FieldCapturedMedia item) -> QCoro::Task<Json> {
      // Recorded before the answer is built, so the count includes this upload: the first one in a
      // test answers 100 + 1 = 101.
      m_uploaded << item.id;
      co_return m_uploadAnswers.isEmpty() ? Json{{"fileId", 100 + m_uploaded.size()}, {"name", "归档-" + item.file.name.toStdString()}}
                                          : m_uploadAnswers.takeFirst();
    };
    in.transcribe = [this](qint64, bool, bool) -> QCoro::Task<Json> {
      co_return m_transcriptions.isEmpty() ? Json{{"state", "pending"}, {"text", ""}} : m_transcriptions.takeFirst();
    };
    in.capture = scriptedCaptureOptions(m_script, m_clock, m_store);
    in.player = [] { return std::unique_ptr<FieldAudioPlayer>(std::make_unique<CaptureScriptPlayer>()); };
    // The three callbacks read, write and remove, in that order. Reading tells a note that was
    // never written (no value) from one that is empty.
    in.notes = {[this](const QString &key) -> std::optional<QString> {
                  if (!m_notes.contains(key)) return std::nullopt;
                  return m_notes.value(key);
                },
                [this](const QString &key, const QString &value) {
                  m_notes.insert(key, value);
                  return true;
                },
                [this](const QString &key) {
                  m_notes.remove(key);
                  return true;
                }};
    in.registry = m_registry.get();
    return in;
  }

  // The task ends only when the page is left, so it is started and kept in m_result instead of
  // being awaited here. A failing QTRY macro returns from this helper alone, and the calling test
  // goes on.
  void open(std::optional<QString> initialText = std::nullopt) {
    m_result = startTask(captureEvidence(m_window->currentPage(), inputs(std::move(initialText))));
    QTRY_VERIFY(find<EnterpriseCaptureScreen>(QStringLiteral("enterprise-capture-screen")));
    m_screen = find<EnterpriseCaptureScreen>(QStringLiteral("enterprise-capture-screen"));
    QTRY_VERIFY(!m_screen->isLoading());
    // The controls must be visible and idle as well, or a click sent right after open() could
    // arrive while they are still busy.
    QTRY_VERIFY(shown(QStringLiteral("field-capture-controls")) && !find<FieldCaptureControls>("field-capture-controls")->isBusy());
  }

  // Destroys the page directly, without the questions asked on leaving, to reach what it does when
  // it is torn down. The task behind m_result must end even then.
  void closeScreen() {
    QPointer<EnterpriseCaptureScreen> screen(m_screen);
    delete m_screen;
    m_screen = nullptr;
    QTRY_VERIFY(m_result->done);
  }

  // The content is the same five bytes for each item; the tests tell items apart by id and
  // metadata. Returns once the store has finished saving, so a following open() finds the item.
  FieldCapturedMedia stored(const QString &id, const QString &name, Json metadata) {
    return awaitTask(m_store->save(storageKey(), {id, files::PickedFile::fromBytes(name, "bytes"), std::move(metadata)}));
  }

  QStringList shownIds() const {
    QStringList ids;
    for (const FieldCapturedMedia &item : m_screen->model()->items()) ids << item.id;
    return ids;
  }

 private Q_SLOTS:
  void initTestCase() { kit::setAnimationsEnabled(false); }
  void init() {
    m_script = CaptureScript{};
    m_notes.clear();
    m_current = true;
    m_uploadAnswers.clear();
    m_uploaded.clear();
    m_transcriptions.clear();
    m_store = std::make_shared<FieldNativeMediaStore>(m_dir.filePath(QString::number(++m_round)));
    m_registry = std::make_unique<ActivityRegistry>(m_clock);
    m_window = std::make_unique<kit::Navigator>();
    m_window->setRoot(true);
    m_window->resize(1280, 720);
    // A blank page at the bottom gives open() a current page to start from, and leaves something
    // to return to when the capture page is popped.
    m_window->push(new QWidget);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }
  void cleanup() {
    // The window goes first: its page still holds a raw pointer to m_registry and callbacks into
    // this object, and init() replaces the registry for the next test.
    m_window.reset();
    m_screen = nullptr;
    test::settle();
  }

  // Three items cover the cases of the load: "a" is only local, "b" is marked business_saved and
  // is left out, "c" has a file id and is listed but offers no upload.
  void loadsUnsavedItemsAndTheNote() {
    stored("a", "现场.jpg", Json{{"kind", "photo"}});
    stored("b", "旧.jpg", Json{{"kind", "photo"}, {"business_saved", true}});
    stored("c", "会议.m4a", Json{{"kind", "audio"}, {"business_file_id", 9}, {"business_storage_space", "environmental_archive"}});
    m_notes.insert(enterpriseCaptureNoteKey(storageKey()), QStringLiteral("已巡查"));
    open();
    // Watches the model until the end of the test, so an inconsistent signal or index during the
    // resize below fails the test too.
    QAbstractItemModelTester tester(m_screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList ids = shownIds();
    // Sorted because this test does not depend on the order in which the store lists items.
    ids.sort();
    QCOMPARE(ids, (QStringList{"a", "c"}));
    QCOMPARE(m_screen->noteText(), QStringLiteral("已巡查"));
    QCOMPARE(find<QLabel>(QStringLiteral("field-capture-item-status-a"))->text(), QStringLiteral("原件已保存在本机"));
    QCOMPARE(find<QLabel>(QStringLiteral("field-capture-item-status-c"))->text(), QStringLiteral("原件已归企业资料"));
    QVERIFY(shown(QStringLiteral("field-capture-upload-a")));
    QVERIFY(!shown(QStringLiteral("field-capture-upload-c")));
    QCOMPARE(find<QPushButton>(QStringLiteral("field-capture-transcribe-c"))->text(), QStringLiteral("转写语音"));
    // The note is keyed by a digest, never by the server ids themselves.
    QVERIFY(!enterpriseCaptureNoteKey(storageKey()).contains(QStringLiteral("obj-1")));
    test::settle();  // the layout pass after the change
    VERIFY_LAYOUT(m_window.get());
    (void)grabPicture(m_window.get(), QStringLiteral("field-capture-items-1280.png"));
    m_window->resize(800, 600);
    test::settle();  // the layout pass after the change
    VERIFY_LAYOUT(m_window.get());
    (void)grabPicture(m_window.get(), QStringLiteral("field-capture-items-800.png"));
  }

  void initialTextWinsAndBadSidecarsAreCounted() {
    stored("a", "a.jpg", Json{{"kind", "photo"}});
    // Written after "a" was stored, because saving creates the directory and QFile::open() would
    // not.
    QFile bad(QDir(m_store->directory(storageKey())).filePath(QStringLiteral("x.json")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("{broken");
    bad.close();
    // A saved note exists as well, so the check below shows that the text handed in takes
    // precedence over it.
    m_notes.insert(enterpriseCaptureNoteKey(storageKey()), QStringLiteral("旧草稿"));
    open(QStringLiteral("表单里的文字"));
    QCOMPARE(m_screen->noteText(), QStringLiteral("表单里的文字"));
    QVERIFY(shown(QStringLiteral("field-capture-skipped")));
    QCOMPARE(find<QLabel>(QStringLiteral("field-capture-skipped"))->text(), QStringLiteral("有 1 项本机补充无法读取，已略过"));
    // The unreadable sidecar is counted but does not stop the load of its neighbour.
    QCOMPARE(shownIds(), QStringList{"a"});
  }

  // The note is written 400 ms after the last change, and hasPendingWork() covers the time from
  // the edit to the finished write.
  void noteIsWrittenAfterAPause() {
    open();
    const QString key = enterpriseCaptureNoteKey(storageKey());
    auto *note = find<QPlainTextEdit>(QStringLiteral("field-capture-note-field"));
    note->setFocus();
    QTest::keyClicks(note, QStringLiteral("abc"));
    QVERIFY(m_screen->hasPendingWork());
    // 399 ms and then 1 ms pin the limit from both sides: nothing is stored just before it, the
    // whole text just after.
    m_clock.advance(399ms);
    QVERIFY(!m_notes.contains(key));
    m_clock.advance(1ms);
    QTRY_COMPARE(m_notes.value(key), QStringLiteral("abc"));
    QTRY_VERIFY(!m_screen->hasPendingWork());
    // Moving the cursor counts as a change, and restarts the wait.
    QTest::keyClick(note, Qt::Key_Left);
    QVERIFY(m_screen->hasPendingWork());
    m_clock.advance(400ms);
    QTRY_VERIFY(!m_screen->hasPendingWork());
    // An edit of the last 400 ms is written when the page goes away.
    QTest::keyClicks(note, QStringLiteral("d"));
    closeScreen();
    // The Left key put the cursor between "b" and "c", so typing "d" gives "abdc". The clock was
    // not advanced after that key, so the write comes from the teardown and not from the timer.
    QCOMPARE(m_notes.value(key), QStringLiteral("abdc"));
  }

  // The check mark of "使用这些补充" is drawn in the filled button's text colour, not the page's.
  void theUseButtonsCheckMarkShows() {
    open();
    auto *use = find<QPushButton>(QStringLiteral("field-capture-use"));
    QVERIFY(use && !use->icon().isNull());
    // Format_ARGB32 keeps colour unmultiplied by alpha, so the channels can be compared with the
    // theme colour directly.
    const QImage mark = use->icon().pixmap(18, 18).toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor onPrimary = kit::Theme::current().colors().onPrimary;
    int inked = 0;
    for (int y = 0; y < mark.height(); ++y) {
      for (int x = 0; x < mark.width(); ++x) {
        const QColor pixel = mark.pixelColor(x, y);
        // Soft edge pixels are skipped, as their colour is less exact; only nearly opaque ones are
        // judged.
        if (pixel.alpha() < 250) continue;
        ++inked;
        // The three channel differences are added up: 7 + 7 + 7 = 21 still passes, 8 + 8 + 8 = 24
        // does not.
        QVERIFY2(qAbs(pixel.red() - onPrimary.red()) + qAbs(pixel.green() - onPrimary.green()) + qAbs(pixel.blue() - onPrimary.blue()) < 24,
                 qPrintable(pixel.name()));
      }
    }
    // Without this an entirely transparent icon would pass, since the loop would have compared
    // nothing.
    QVERIFY(inked > 0);
  }

  // Follows a capture to its end: using it uploads what has no file id yet, returns trimmed text
  // and files, and keeps the draft until confirmSaved() runs.
  void useUploadsOnceAndConfirms() {
    stored("a", "a.jpg", Json{{"kind", "photo"}});
    // The file id and name in the metadata are enough to build this item's result, so it must not
    // reach the upload callback.
    stored("c", "c.pdf", Json{{"kind", "document"}, {"business_file_id", 5}, {"business_storage_space", "environmental_archive"},
                             {"business_file_name", "已归档.pdf"}});
    open(QStringLiteral("  补充说明  "));
    QTest::mouseClick(find(QStringLiteral("field-capture-use")), Qt::LeftButton);
    QTRY_VERIFY(m_result->done);
    QVERIFY(!m_result->error);
    const records::EnterpriseCaptureResult result = **m_result->value;
    QCOMPARE(result.text, QStringLiteral("补充说明"));
    QCOMPARE(m_uploaded, QStringList{"a"});  // "c" is in the archive already
    QStringList files;
    for (const Json &file : result.files) files << QString::fromStdString(file.dump());
    // Compared as sorted text, so the order of the files is left open; "1" sorts before "5", which
    // puts 101 ahead of 5.
    files.sort();
    QCOMPARE(files, (QStringList{R"({"fileId":101,"name":"归档-a.jpg"})", R"({"fileId":5,"name":"已归档.pdf"})"}));
    // The note must still be there at this point: a caller whose own save fails has not confirmed,
    // and would otherwise lose the draft.
    QVERIFY(m_notes.contains(enterpriseCaptureNoteKey(storageKey())));
    awaitTask(result.confirmSaved());
    QVERIFY(!m_notes.contains(enterpriseCaptureNoteKey(storageKey())));
    // Reopened, the draft is empty.
    open();
    QVERIFY(shownIds().isEmpty());
    QVERIFY(m_screen->noteText().isEmpty());
  }

  void useWithoutItems() {
    open(QStringLiteral("只有文字 "));
    awaitTask(m_screen->use());
    QTRY_VERIFY(m_result->done);
    QVERIFY(m_result->value && *m_result->value);
    QVERIFY((*m_result->value)->files.isEmpty());
    QCOMPARE((*m_result->value)->text, QStringLiteral("只有文字"));
  }

  // An answer counts as an upload only with a usable file id; zero, an absent id and text in its
  // place are refused alike.
  void badUploadAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("zero") << R"({"fileId":0})";
    QTest::newRow("missing") << R"({"name":"x"})";
    QTest::newRow("not a number") << R"({"fileId":"abc"})";
  }
  void badUploadAnswers() {
    QFETCH(QString, answer);
    stored("a", "a.jpg", Json{{"kind", "photo"}});
    open();
    m_uploadAnswers << json::parse(answer);
    awaitTask(m_screen->upload(QStringLiteral("a")));
    QCOMPARE(find<QLabel>(QStringLiteral("field-capture-screen-error"))->text(), QStringLiteral("上传没有返回有效原件，请重试"));
    test::settle();  // the layout pass after the change
    VERIFY_LAYOUT(m_window.get());
    (void)grabPicture(m_window.get(), QStringLiteral("field-capture-error-1280.png"));
    // Read back from the store and not from the page, to show that the refused answer was not
    // saved with the item and the upload can be repeated.
    const FieldMediaListing listing = awaitTask(m_store->list(storageKey()));
    QVERIFY(!listing.items[0].metadata.contains("business_file_id"));
    QVERIFY(shown(QStringLiteral("field-capture-upload-a")));
  }

  // Transcribing an item that was never uploaded uploads it first. The second call asks again for
  // the same item, which must not upload it twice.
  void transcriptionKeepsStateAndAppendsText() {
    stored("r", "r.m4a", Json{{"kind", "audio"}});
    open(QStringLiteral("现场记录"));
    // A running state with empty text changes the button and the progress line but must leave the
    // note alone.
    m_transcriptions << Json{{"state", "running"}, {"text", ""}};
    awaitTask(m_screen->transcribe(QStringLiteral("r")));
    QCOMPARE(m_screen->noteText(), QStringLiteral("现场记录"));
    QCOMPARE(find<QPushButton>(QStringLiteral("field-capture-transcribe-r"))->text(), QStringLiteral("刷新转写进度"));
    QCOMPARE(find<QLabel>(QStringLiteral("field-capture-progress-r"))->text(), QStringLiteral("正在转写，原音频已保留。"));
    m_transcriptions << Json{{"state", "completed"}, {"text", "排口无异味"}};
    awaitTask(m_screen->transcribe(QStringLiteral("r")));
    QCOMPARE(m_uploaded, QStringList{"r"});  // uploaded once
    QCOMPARE(m_screen->noteText(), QStringLiteral("现场记录\n排口无异味"));
    // The clock has not moved in this test, so the transcript reaches the note storage without the
    // 400 ms wait that typing has.
    QCOMPARE(m_notes.value(enterpriseCaptureNoteKey(storageKey())), QStringLiteral("现场记录\n排口无异味"));
    QVERIFY(shown(QStringLiteral("field-capture-transcript-toggle-r")));
    // The transcript starts folded; the toggle is what makes it visible.
    QVERIFY(!shown(QStringLiteral("field-capture-transcript-r")));
    QTest::mouseClick(find(QStringLiteral("field-capture-transcript-toggle-r")), Qt::LeftButton);
    QVERIFY(shown(QStringLiteral("field-capture-transcript-r")));
    m_window->resize(800, 600);
    test::settle();  // the layout pass after the change
    VERIFY_LAYOUT(m_window.get());
    (void)grabPicture(m_window.get(), QStringLiteral("field-capture-transcript-800.png"));
  }

  void recordingKeepsThePageBusy() {
    open();
    QTest::mouseClick(find(QStringLiteral("field-capture-record")), Qt::LeftButton);
    QTRY_COMPARE(m_screen->capture()->recordingState(), FieldRecordingState::Recording);
    // Passes the one-minute mark, so the layout is checked with a duration that has both minutes
    // and seconds.
    m_clock.advance(std::chrono::seconds(65));
    test::settle();  // the layout pass after the change
    VERIFY_LAYOUT(m_window.get());
    (void)grabPicture(m_window.get(), QStringLiteral("field-capture-recording-1280.png"));
    QVERIFY(m_registry->isBusy());
    QVERIFY(m_registry->busyReasons().join(u',').contains(QStringLiteral("enterpriseCapture.pending")));
    // The answer is no while a recording runs, and asking must not stop or pause it.
    QVERIFY(!awaitTask(m_screen->prepareForClose()));
    QCOMPARE(m_screen->capture()->recordingState(), FieldRecordingState::Recording);
    // Leaving saves the recording as an item first.
    QVERIFY(!m_window->maybePop());
    QTRY_VERIFY(m_result->done);
    // The page was left, not used, so the task returns without a capture although the recording
    // was kept in the store.
    QVERIFY(!*m_result->value);
    const FieldMediaListing listing = awaitTask(m_store->list(storageKey()));
    QCOMPARE(listing.items.size(), 1);
  }

  void identityChangeLetsThePageGo() {
    open();
    QTest::mouseClick(find(QStringLiteral("field-capture-record")), Qt::LeftButton);
    QTRY_COMPARE(m_screen->capture()->recordingState(), FieldRecordingState::Recording);
    // Changed before the page is told, so isCurrent already answers false when identityChanged()
    // looks.
    m_current = false;
    m_screen->identityChanged();
    QTRY_COMPARE(m_screen->capture()->recordingState(), FieldRecordingState::Paused);
    QVERIFY(shown(QStringLiteral("field-capture-not-current")));
    // Unlike a recording under a current identity, the paused one no longer holds the page back,
    // and the first attempt to leave succeeds.
    QVERIFY(m_window->maybePop());
    QTRY_VERIFY(m_result->done);
    QVERIFY(!*m_result->value);
  }

  void disposeWhileRecordingKeepsIt() {
    open();
    QTest::mouseClick(find(QStringLiteral("field-capture-record")), Qt::LeftButton);
    QTRY_COMPARE(m_screen->capture()->recordingState(), FieldRecordingState::Recording);
    closeScreen();
    // Polled, because the save may finish after the page is gone; m_store is shared and is still
    // there to be listed.
    QTRY_COMPARE(awaitTask(m_store->list(storageKey())).items.size(), 1);
  }
};

VELTRO_TEST_MAIN(FieldCaptureScreenTest)
#include "field_capture_screen_test.moc"

// The queue of inputs handed to the work agent: rows in each state, retry and remove, size texts;
// picking files and folders within the import limits, sizes checked before any byte is read.

#include "await_task.h"
#include "layout_walker.h"
#include "test_main.h"
#include "kit/model_row_view.h"
#include "work/widgets/dialogue_input_queue.h"

#include <QAbstractItemModelTester>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;

namespace {

// With no error, no path and no upload running, the input counts as waiting. The key also forms
// the file name, while rows and buttons are found by the key alone.
DialogueInput input(const QString &key, qsizetype bytes) {
  DialogueInput in;
  in.key = key;
  in.name = QStringLiteral("资料/") + key + QStringLiteral(".pdf");
  in.bytes = QByteArray(bytes, 'x');
  in.source = QStringLiteral("本地文件");
  return in;
}

// One input per state, in an order the tests rely on by index: 0 waiting, 1 uploading, 2 failed, 3
// uploaded, 4 refused.
QList<DialogueInput> everyState() {
  QList<DialogueInput> inputs;
  inputs << input("waiting", 1536);
  DialogueInput uploading = input("uploading", 10);
  uploading.uploading = true;
  DialogueInput failed = input("failed", 10);
  failed.error = QStringLiteral("上传失败，请重试");
  DialogueInput uploaded = input("uploaded", 10);
  uploaded.path = QStringLiteral("inputs/资料/uploaded.pdf");
  // 70 << 20 is 70 MiB, above the 64 MiB limit for one file. As with a file refused at picking,
  // the bytes are empty and the refusal text is set.
  DialogueInput refused = dialogueInputFrom({"big.bin", 70 << 20, {}, "big.bin", "/x/big.bin", QStringLiteral("单份资料不能超过64MiB。")}, false);
  // A fixed key replaces the one made from the picked file, so that the tests can find the row's
  // buttons by name.
  refused.key = "refused";
  inputs << uploading << failed << uploaded << refused;
  // Only the name is replaced; the key stays "waiting", so lookups still work.
  inputs[0].name = QStringLiteral("一个很长很长的资料名称，用来看两行之内是否以省略号结束，而不会把整行撑开或遮住右侧按钮.docx");
  return inputs;
}

// Creates missing parent folders. Up to 4096 bytes the file is filled with `fill`; a larger one is
// merely given its length and reads back as zeros. A failing QVERIFY returns from this helper, not
// from the test that called it.
void writeFile(const QString &path, qint64 size, char fill = 'a') {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  if (size <= 4096) {
    file.write(QByteArray(size, fill));
  } else {
    QVERIFY(file.resize(size));  // sparse: no disk space for large sizes
  }
}

}  // namespace

class DialogueInputQueueTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void statusTexts_data() {
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<QString>("text");
    // A size above zero does not show as 0 KB: 1 byte gives 1, and 1536 / 1024 = 1.5 gives 2.
    QTest::newRow("empty") << qsizetype(0) << "待上传 · 0 KB";
    QTest::newRow("one byte") << qsizetype(1) << "待上传 · 1 KB";
    QTest::newRow("1024") << qsizetype(1024) << "待上传 · 1 KB";
    QTest::newRow("1536") << qsizetype(1536) << "待上传 · 2 KB";
  }
  void statusTexts() {
    QFETCH(qsizetype, bytes);
    QFETCH(QString, text);
    QCOMPARE(input("a", bytes).statusText(), text);
    DialogueInput in = input("a", bytes);
    in.error = QStringLiteral("失败");
    in.uploading = true;
    // A running upload outranks the error left by an earlier attempt.
    QCOMPARE(in.statusText(), QStringLiteral("正在上传"));
    in.path = QStringLiteral("inputs/a");
    // A path outranks both: the error and the uploading flag are still set here.
    QCOMPARE(in.statusText(), QStringLiteral("已上传"));
  }

  void rows() {
    DialogueInputQueue queue;
    QAbstractItemModelTester tester(queue.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy removed(&queue, &DialogueInputQueue::removeRequested);
    QSignalSpy retried(&queue, &DialogueInputQueue::retryRequested);
    queue.resize(480, 400);
    // The queue is filled before it is shown, and the model tester attached above watches this
    // fill as well.
    queue.setInputs(everyState());
    queue.show();
    QCOMPARE(queue.model()->rowCount(), 5);
    // Failed: both buttons; retry asks for every upload again, remove names the row.
    auto *retry = queue.findChild<QToolButton *>("dialogue-input-retry:failed");
    auto *remove = queue.findChild<QToolButton *>("dialogue-input-remove:failed");
    QVERIFY(retry->isVisible() && remove->isVisible());
    retry->click();
    remove->click();
    QCOMPARE(retried.count(), 1);
    QCOMPARE(removed.takeFirst().at(0).toString(), QStringLiteral("failed"));
    // Uploaded: no buttons. Waiting and uploading: remove only. Refused at picking: remove only.
    QVERIFY(!queue.findChild<QToolButton *>("dialogue-input-retry:uploaded")->isVisible());
    QVERIFY(!queue.findChild<QToolButton *>("dialogue-input-remove:uploaded")->isVisible());
    QVERIFY(!queue.findChild<QToolButton *>("dialogue-input-retry:waiting")->isVisible());
    QVERIFY(queue.findChild<QToolButton *>("dialogue-input-remove:uploading")->isVisible());
    QVERIFY(!queue.findChild<QToolButton *>("dialogue-input-retry:refused")->isVisible());
    QVERIFY(queue.findChild<QToolButton *>("dialogue-input-remove:refused")->isVisible());
    QCOMPARE(queue.model()->index(4).data(DialogueInputQueueModel::StatusRole).toString(),
             QStringLiteral("单份资料不能超过64MiB。"));
    // Not enabled: shown, not pressable.
    queue.setQueueEnabled(false);
    // The pointers found earlier are used again: disabling the queue keeps the row's buttons in
    // place and changes only whether they can be pressed.
    QVERIFY(retry->isVisible() && !retry->isEnabled());
    QVERIFY(!remove->isEnabled());
    queue.setQueueEnabled(true);
    // A successful retry: the same row, now uploaded, without buttons.
    QWidget *rowBefore = queue.findChild<QWidget *>("dialogue-input:failed");
    QList<DialogueInput> after = everyState();
    // Index 2 is the failed input. Clearing the error and setting a path is what makes it
    // uploaded; its key stays the same.
    after[2].error.reset();
    after[2].path = QStringLiteral("inputs/资料/failed.pdf");
    queue.setInputs(after);
    // Compared by pointer: the changed input updates its row in place. A rebuilt row would also
    // leave `retry` and `remove`, used again below, pointing at deleted buttons.
    QCOMPARE(queue.findChild<QWidget *>("dialogue-input:failed"), rowBefore);
    QCOMPARE(queue.model()->index(2).data(DialogueInputQueueModel::StatusRole).toString(), QStringLiteral("已上传"));
    QVERIFY(!retry->isVisible() && !remove->isVisible());
    // Removing one input removes one row.
    QSignalSpy rowsRemoved(queue.model(), &QAbstractItemModel::rowsRemoved);
    // Index 1 is the uploading input, with rows on both sides that have to stay.
    after.removeAt(1);
    queue.setInputs(after);
    QCOMPARE(rowsRemoved.count(), 1);
  }

  void heightCapped() {
    DialogueInputQueue queue;
    queue.setMaxHeight(120);
    QList<DialogueInput> many;
    for (int i = 0; i < 12; ++i) many << input(QString::number(i), 10);
    queue.setInputs(many);
    // Twelve rows are held to the cap, while the single row below asks for less, so 120 is a limit
    // and not a fixed height.
    QCOMPARE(queue.sizeHint().height(), 120);
    queue.setInputs({input("one", 10)});
    QVERIFY(queue.sizeHint().height() < 120);
  }

  void layout_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void layout() {
    QFETCH(QSize, size);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *queue = new DialogueInputQueue(&window);
    queue->setMaxHeight(400);
    queue->setInputs(everyState());
    column->addWidget(queue);
    column->addStretch(1);
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    VERIFY_LAYOUT(&window);
    grabPicture(&window, QStringLiteral("dialogue-input-queue-%1x%2.png").arg(size.width()).arg(size.height()));
  }

  void pickFiles() {
    QTemporaryDir dir;
    writeFile(dir.filePath("a.txt"), 3);
    // Exactly at the limit for one file; it is not among the chosen files and is read separately
    // further down.
    writeFile(dir.filePath("exact.bin"), kImportMaxFileBytes);
    writeFile(dir.filePath("huge.bin"), 4LL << 30);  // 4 GiB, sparse: never read
    // One readable file, one far too large and one that does not exist: each gets its own entry in
    // the result, in the order chosen, and none of them fails the whole pick.
    const QStringList chosen{dir.filePath("a.txt"), dir.filePath("huge.bin"), dir.filePath("gone.txt")};
    QElapsedTimer timer;
    timer.start();
    const auto files = awaitTask(pickDialogueInputs(false, [chosen](bool) -> QCoro::Task<QStringList> { co_return chosen; }));
    // Reading 4 GiB into memory would hardly fit in 2 seconds, so the time limit backs up the
    // check that the huge file's bytes are empty.
    QVERIFY(timer.elapsed() < 2000);
    QCOMPARE(files.size(), 3);
    QCOMPARE(files[0].relativePath, QStringLiteral("a.txt"));
    QCOMPARE(files[0].bytes, QByteArray("aaa"));
    QVERIFY(!files[0].refusal);
    QVERIFY(files[1].bytes.isEmpty());
    QCOMPARE(*files[1].refusal, QStringLiteral("单份资料不能超过64MiB。"));
    // A file that cannot be found is refused through the same field as one that is too large, not
    // by an exception.
    QVERIFY(files[2].refusal);
    const DialogueInput refused = dialogueInputFrom(files[1], false);
    QCOMPARE(refused.statusText(), QStringLiteral("单份资料不能超过64MiB。"));
    // Another attempt could not succeed, as the file was refused at picking and no bytes are held;
    // removing it is all that is offered.
    QVERIFY(!refused.canRetry() && refused.canRemove());
    // Exactly 64 MiB is taken.
    const auto exact = readPickedImportFilesNow({dir.filePath("exact.bin")});
    QVERIFY(!exact[0].refusal);
    QCOMPARE(exact[0].bytes.size(), kImportMaxFileBytes);
    // Cancelled: nothing.
    QVERIFY(awaitTask(pickDialogueInputs(false, [](bool) -> QCoro::Task<QStringList> { co_return {}; })).isEmpty());
    QVERIFY(awaitTask(pickDialogueInputs(true, [](bool) -> QCoro::Task<QStringList> { co_return {}; })).isEmpty());
  }

  void platformDialogCancelled() {
    QWidget owner;
    // `true` asks for a folder. The task stays suspended while the dialog is open, which lets the
    // test go on and reject it.
    auto run = startTask(pickDialogueInputs(true, platformDialogueInputChooser(&owner)));
    QFileDialog *dialog = nullptr;
    // The dialog may appear a few event loop turns later, so the search, with its assignment, is
    // repeated until it finds one.
    QTRY_VERIFY((dialog = owner.findChild<QFileDialog *>()) != nullptr);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("一次性导入文件夹"));
    dialog->reject();
    QTRY_VERIFY(run->done);
    // Rejecting the dialog completes the task with an empty list, the same result as a chooser
    // that returns nothing.
    QVERIFY(run->value->isEmpty());
  }

  void pickFolder() {
    QTemporaryDir dir;
    const QString root = dir.filePath("报告");
    writeFile(root + "/b.txt", 2);
    writeFile(root + "/子目录/a.txt", 1);
    writeFile(root + "/A.txt", 1);
    // The link points at a file in the same folder and is absent from the paths expected below, so
    // b.txt is imported once.
    QFile::link(root + "/b.txt", root + "/link.txt");
    const auto files = awaitTask(pickDialogueInputs(true, [root](bool folder) -> QCoro::Task<QStringList> {
      // Returns the folder only when asked for one, so a result at all proves that the flag
      // reached the chooser.
      co_return folder ? QStringList{root} : QStringList{};
    }));
    QStringList paths;
    for (const auto &file : files) paths << file.relativePath;
    // Paths begin with the name of the chosen folder and come sorted, although b.txt was written
    // first.
    QCOMPARE(paths, QStringList({"报告/A.txt", "报告/b.txt", "报告/子目录/a.txt"}));
    QCOMPARE(dialogueInputFrom(files[0], true).source, QStringLiteral("本地文件夹"));
  }

  void folderLimits_data() {
    // `small` counts one-byte files and `big` is the size in MiB of one more file, 0 for none;
    // `taken` and `reported` are the files expected in the result and in the failures.
    QTest::addColumn<int>("small");
    QTest::addColumn<qint64>("big");
    QTest::addColumn<int>("taken");
    QTest::addColumn<int>("reported");
    // One file more than the limit of 100: the first 100 are taken and the last is reported, not
    // the whole folder refused.
    QTest::newRow("101 files") << 101 << qint64(0) << 100 << 1;
    QTest::newRow("100 files") << 100 << qint64(0) << 100 << 0;
    QTest::newRow("70 MiB file") << 3 << qint64(70) << 3 << 1;
    // Exactly 64 MiB still passes: 3 small files and the big one make 4.
    QTest::newRow("64 MiB file") << 3 << qint64(64) << 4 << 0;
  }
  void folderLimits() {
    QFETCH(int, small);
    QFETCH(qint64, big);
    QFETCH(int, taken);
    QFETCH(int, reported);
    QTemporaryDir dir;
    const QString root = dir.filePath("f");
    // The number is padded to three digits, so s002 sorts before s010, and zz.bin comes after all
    // of them.
    for (int i = 0; i < small; ++i) writeFile(root + QStringLiteral("/s%1.txt").arg(i, 3, 10, QLatin1Char('0')), 1);
    if (big) writeFile(root + "/zz.bin", big << 20);
    QStringList failures;
    const auto files = readGovernmentImportFolderNow(root, &failures);
    QCOMPARE(files.size(), taken);
    QCOMPARE(failures.size(), reported);
    for (const QString &line : failures) QVERIFY(line.endsWith(QStringLiteral("：超过导入容量，请单独选择较小批次")));
    // Without a report the first file beyond a limit fails the whole read.
    if (reported) {
      try {
        (void)awaitTask(readGovernmentImportFolder(root));
        QFAIL("no failure");
      } catch (const FieldCaptureException &e) {
        // The message names the limits themselves, so it has to change together with them.
        QCOMPARE(e.message(), QStringLiteral("一次最多导入100份文件、合计96MiB，单份64MiB；请选择较小目录"));
      }
    }
  }

  void folderBudget() {
    // 48 + 48 MiB fit exactly; a third file no longer does.
    QTemporaryDir dir;
    const QString root = dir.filePath("g");
    writeFile(root + "/1.bin", 48LL << 20);
    writeFile(root + "/2.bin", 48LL << 20);
    QStringList failures;
    QCOMPARE(readGovernmentImportFolderNow(root, &failures).size(), 2);
    QVERIFY(failures.isEmpty());
    // The first two files already use up 96 MiB, so a single byte more is too much.
    writeFile(root + "/3.bin", 1);
    // The files that fit are still returned; only the third ends up in the failures, under its
    // path with the folder's name.
    QCOMPARE(readGovernmentImportFolderNow(root, &failures).size(), 2);
    QCOMPARE(failures, QStringList({"g/3.bin：超过导入容量，请单独选择较小批次"}));
  }

  void missingFolder() {
    try {
      (void)readGovernmentImportFolderNow(QStringLiteral("/nonexistent/folder"), nullptr);
      QFAIL("no failure");
    } catch (const FieldCaptureException &e) {
      // A folder that does not exist ends in an exception, not in an empty list, which would look
      // the same as a folder without files.
      QCOMPARE(e.message(), QStringLiteral("无法读取此文件夹，请在文件管理器中选择可访问目录或改为导入文件"));
    }
  }
};

VELTRO_TEST_MAIN(DialogueInputQueueTest)
#include "dialogue_input_queue_test.moc"

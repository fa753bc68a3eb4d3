// The limits of dropped batches and folder reads: exactly 64 MiB and 96 MiB, 101 files, two folders
// of 90 MiB, a full batch, and a dropped file over 64 MiB refused before it is read.

#include "await_task.h"
#include "files/providers/enterprise_import_drop.h"
#include "test_main.h"
#include "files/utils/government_import.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;

namespace {

// 64-bit, so products such as 64 * kMiB + 1 are computed and compared as qint64, the type of file
// sizes.
constexpr qint64 kMiB = 1024 * 1024;

// Sparse: the size is there without writing the bytes.
void makeFile(const QString &path, qint64 size) {
  // Creates the parent folders first, since opening a file for writing does not create them.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QVERIFY(f.resize(size));
}

// Keeps the order of the batch, so the comparisons below check the reading order too.
QStringList relativePaths(const QList<GovernmentImportFile> &files) {
  QStringList out;
  for (const GovernmentImportFile &f : files) out << f.relativePath;
  return out;
}

}  // namespace

// Builds files of chosen sizes in a temporary folder, reads them as a drop or as a folder, and
// compares what was taken with what was skipped. Qt Test runs init and cleanup around each test,
// so files of one test do not count towards the limits of another.
class EnterpriseImportLimitsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_dir;
  QString path(const QString &relative) const { return m_dir->filePath(relative); }

 private Q_SLOTS:
  void init() { m_dir = std::make_unique<QTemporaryDir>(); }
  void cleanup() { m_dir.reset(); }

  void droppedFileAtTheLimit() {
    makeFile(path("exact.bin"), 64 * kMiB);
    makeFile(path("over.bin"), 64 * kMiB + 1);
    const EnterpriseImportBatch batch = awaitTask(readEnterpriseImportBatch({path("exact.bin"), path("over.bin")}), 30000);
    QCOMPARE(relativePaths(batch.files), QStringList{"exact.bin"});
    // The limit for one file is inclusive: exactly 64 MiB is read whole, and one byte more is
    // skipped.
    QCOMPARE(batch.files[0].bytes.size(), 64 * kMiB);
    QCOMPARE(batch.skipped, QStringList{QStringLiteral("over.bin：超过导入容量，请单独选择较小批次")});
  }

  // Failures name the dropped item, not its whole path; what is not a regular file is unreadable.
  void droppedOddPathsAreNamed() {
    makeFile(path("x/ok.txt"), 3);
    const EnterpriseImportBatch batch =
        awaitTask(readEnterpriseImportBatch({path("gone.pdf"), QStringLiteral("/dev/null"), path("x/ok.txt")}), 30000);
    QCOMPARE(relativePaths(batch.files), QStringList{"ok.txt"});
    // The first path was not created and the second is a device; both are listed in drop order,
    // and the good file after them is still read.
    QCOMPARE(batch.skipped, (QStringList{"gone.pdf：文件不可读取", "null：文件不可读取"}));
  }

  void folderOfExactly96MiB() {
    // Three files of 32 MiB add up to exactly 96 MiB, which still fits. Their relative paths start
    // with the name of the dropped folder.
    for (int i = 0; i < 3; ++i) makeFile(path(QString("报告/%1.bin").arg(i)), 32 * kMiB);
    const EnterpriseImportBatch batch = awaitTask(readEnterpriseImportBatch({path("报告")}), 30000);
    QCOMPARE(relativePaths(batch.files), (QStringList{"报告/0.bin", "报告/1.bin", "报告/2.bin"}));
    QVERIFY(batch.skipped.isEmpty());
  }

  void folderOf101Files() {
    // Padding to three digits makes name order equal number order, so the 101st file is 100.txt
    // and the expected failure is predictable.
    for (int i = 0; i < 101; ++i) makeFile(path(QString("many/%1.txt").arg(i, 3, 10, QLatin1Char('0'))), 1);
    QStringList failures;
    const QList<GovernmentImportFile> files = readGovernmentImportFolderNow(path("many"), &failures);
    QCOMPARE(files.size(), 100);
    QCOMPARE(failures, QStringList{"many/100.txt：超过导入容量，请单独选择较小批次"});
    // Without a list to collect failures, the same folder throws instead of returning the first
    // 100 files. QFAIL is reached if nothing was thrown.
    try {
      (void)readGovernmentImportFolderNow(path("many"), nullptr);
      QFAIL("read");
    } catch (const FieldCaptureException &e) {
      QCOMPARE(e.message(), QStringLiteral("一次最多导入100份文件、合计96MiB，单份64MiB；请选择较小目录"));
    }
  }

  void twoFoldersOf90MiB() {
    // Folder a takes 90 MiB and leaves 6. In b, the files of 30, 30 and 24 MiB do not fit, but 4
    // and 2 do, which makes exactly 96. A file that is too large does not end the search, and
    // late.txt fails by its single byte.
    for (int i = 0; i < 3; ++i) makeFile(path(QString("a/%1.bin").arg(i)), 30 * kMiB);
    makeFile(path("b/1.bin"), 30 * kMiB);
    makeFile(path("b/2.bin"), 30 * kMiB);
    makeFile(path("b/3.bin"), 24 * kMiB);
    makeFile(path("b/4.bin"), 4 * kMiB);
    makeFile(path("b/5.bin"), 2 * kMiB);
    makeFile(path("late.txt"), 1);
    const EnterpriseImportBatch batch = awaitTask(readEnterpriseImportBatch({path("a"), path("b"), path("late.txt")}), 30000);
    QCOMPARE(relativePaths(batch.files), (QStringList{"a/0.bin", "a/1.bin", "a/2.bin", "b/4.bin", "b/5.bin"}));
    QCOMPARE(batch.skipped, (QStringList{"b/1.bin：超过一次导入容量，请单独选择较小批次", "b/2.bin：超过一次导入容量，请单独选择较小批次",
                                         "b/3.bin：超过一次导入容量，请单独选择较小批次",
                                         "late.txt：超过一次导入容量，请单独选择较小批次"}));
  }

  void aFullBatchReadsNoMore() {
    for (int i = 0; i < 100; ++i) makeFile(path(QString("full/%1.txt").arg(i, 3, 10, QLatin1Char('0'))), 1);
    makeFile(path("more/x.txt"), 1);
    const EnterpriseImportBatch batch = awaitTask(readEnterpriseImportBatch({path("full"), path("more")}), 30000);
    QCOMPARE(batch.files.size(), 100);
    // The count limit is used up by the first folder, so the second is reported by its own name
    // and not as more/x.txt.
    QCOMPARE(batch.skipped, QStringList{"more：超过一次导入容量，请单独选择较小批次"});
  }
};

VELTRO_TEST_MAIN(EnterpriseImportLimitsTest)
#include "enterprise_import_limits_test.moc"

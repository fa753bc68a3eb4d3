// Every file dialog of the program opens in the folder last used for its purpose, else the documents
// folder, never the process's working folder, and reads in the program's words.
#include "test_main.h"

#include "await_task.h"
#include "kit/file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace veltro::kit;

namespace {

QString documents() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  QDir().mkpath(folder);
  return QDir(folder).absolutePath();
}

// Chooses `file` in a dialog for the purpose, as a user would.
void choose(const QString &purpose, const QString &file) {
  QFileDialog *dialog = makeFileDialog(nullptr, {.title = QStringLiteral("选择文件"), .purpose = purpose});
  dialog->setDirectory(QFileInfo(file).absolutePath());
  dialog->selectFile(QFileInfo(file).fileName());
  dialog->show();
  static_cast<QDialog *>(dialog)->accept();  // QFileDialog::accept, as its Open button
}

QString startOf(const QString &purpose) {
  QFileDialog *dialog = makeFileDialog(nullptr, {.title = QStringLiteral("选择文件"), .purpose = purpose});
  const QString folder = dialog->directory().absolutePath();
  delete dialog;
  return folder;
}

}  // namespace

class KitFileDialogTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_work;
  QString m_startCwd;

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(m_work.isValid());
    m_startCwd = QDir::currentPath();
    (void)documents();  // made before any dialog looks for it
    // The working folder the process was started in is never where a dialog opens.
    QVERIFY(QDir::setCurrent(m_work.path()));
  }
  void cleanupTestCase() { QDir::setCurrent(m_startCwd); }

  void aNewPurposeOpensInDocuments() {
    QCOMPARE(startOf(QStringLiteral("never-used")), documents());
    QVERIFY(startOf(QStringLiteral("never-used")) != QDir::currentPath());
  }

  void aPurposeOpensWhereItLastChose() {
    QDir(m_work.path()).mkpath(QStringLiteral("reports"));
    const QString file = m_work.filePath(QStringLiteral("reports/a.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    choose(QStringLiteral("reports"), file);
    QCOMPARE(startOf(QStringLiteral("reports")), QFileInfo(file).absolutePath());
    // Another purpose keeps its own folder.
    QCOMPARE(startOf(QStringLiteral("photos")), documents());
  }

  void aCancelledDialogRemembersNothing() {
    QFileDialog *dialog = makeFileDialog(nullptr, {.title = QStringLiteral("选择文件"), .purpose = QStringLiteral("cancelled")});
    dialog->setDirectory(m_work.path());
    dialog->show();
    dialog->reject();
    QCOMPARE(startOf(QStringLiteral("cancelled")), documents());
  }

  void aFolderThatWentAwayFallsBackToDocuments() {
    const QString gone = m_work.filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkpath(gone));
    rememberFileDialogFolder(QStringLiteral("gone"), gone);
    QCOMPARE(startOf(QStringLiteral("gone")), QDir(gone).absolutePath());
    QVERIFY(QDir(gone).removeRecursively());
    QCOMPARE(startOf(QStringLiteral("gone")), documents());
  }

  void theDialogReadsInTheProgramsWords_data() {
    QTest::addColumn<int>("accept");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("acceptLabel");
    QTest::newRow("open") << int(QFileDialog::AcceptOpen) << int(QFileDialog::ExistingFiles) << QStringLiteral("打开");
    QTest::newRow("save") << int(QFileDialog::AcceptSave) << int(QFileDialog::AnyFile) << QStringLiteral("保存");
    QTest::newRow("folder") << int(QFileDialog::AcceptOpen) << int(QFileDialog::Directory) << QStringLiteral("选择");
  }
  void theDialogReadsInTheProgramsWords() {
    QFETCH(int, accept);
    QFETCH(int, mode);
    QFETCH(QString, acceptLabel);
    std::unique_ptr<QFileDialog> dialog(makeFileDialog(
        nullptr, {.title = QStringLiteral("选择"), .mode = QFileDialog::FileMode(mode), .accept = QFileDialog::AcceptMode(accept)}));
    QCOMPARE(dialog->labelText(QFileDialog::LookIn), QStringLiteral("位置"));
    QCOMPARE(dialog->labelText(QFileDialog::FileName), QStringLiteral("文件名"));
    QCOMPARE(dialog->labelText(QFileDialog::Accept), acceptLabel);
    QCOMPARE(dialog->labelText(QFileDialog::Reject), QStringLiteral("取消"));
  }

  // The asynchronous form gives the choice and remembers its folder.
  void chooseFilesGivesTheChoice() {
    const QString file = m_work.filePath(QStringLiteral("b.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    auto task = chooseFiles(nullptr, {.title = QStringLiteral("选择文件"), .purpose = QStringLiteral("async")});
    // The task runs up to the open dialog at once.
    QPointer<QFileDialog> dialog;
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) dialog = d;
    }
    QVERIFY(dialog);
    dialog->setDirectory(m_work.path());
    dialog->selectFile(QStringLiteral("b.txt"));
    static_cast<QDialog *>(dialog)->accept();  // QFileDialog::accept, as its Open button
    const QStringList chosen = veltro::test::awaitTask(std::move(task));
    QCOMPARE(chosen, QStringList{QFileInfo(file).absoluteFilePath()});
    QCOMPARE(startOf(QStringLiteral("async")), QDir(m_work.path()).absolutePath());
  }
};

VELTRO_TEST_MAIN(KitFileDialogTest)
#include "kit_file_dialog_test.moc"

// The local copy of unsent input across a killed process: a child program holds a guarded page
// with typed input until its copy is on disk and is then killed; the same editor opened again
// offers the copy ("恢复未保存的内容"), brings it back on 恢复, and the copy is gone once the
// service confirms the input.

#include "business/widgets/business_draft_guard.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/store/snapshot_store.h"
#include "foundation/store/unsent_input_store.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "test_main.h"

#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

using namespace veltro;
using namespace veltro::business;

namespace {

const QString kArea = QStringLiteral("test_unsent_crash");
const QString kKey = QStringLiteral("record:e1:tpl-op");
constexpr char kChildVariable[] = "VELTRO_UNSENT_CHILD_APP";

QString scopeKey() { return store::UnsentInputStore::scopeOf(QStringLiteral("13800000001"), QStringLiteral("ctx-1")); }

// A page like an editor's: a line the user types into, a guard keeping its copy.
struct Editor {
  ActivityRegistry activity;
  store::UnsentInputStore copies{kArea};
  QWidget page;
  QLineEdit *line = nullptr;
  BusinessDraftGuard *guard = nullptr;

  Editor() {
    copies.setScope(QStringLiteral("13800000001"), QStringLiteral("ctx-1"));
    auto *layout = new QVBoxLayout(&page);
    line = new QLineEdit(&page);
    line->setObjectName(QStringLiteral("editor-line"));
    layout->addWidget(line);
    page.resize(800, 600);
    guard = new BusinessDraftGuard(&page, activity);
    guard->setLocalCopy({kKey, [this] { return Json{{"text", json::str(line->text())}}; },
                         [this](const Json &copy) { line->setText(json::textOf(copy["text"])); }},
                        copies);
    QObject::connect(line, &QLineEdit::textEdited, guard, [this] { guard->setDirty(true); });
  }
};

// The child: types, says so once the copy is written, and runs until it is killed.
int runChild() {
  auto *editor = new Editor;
  editor->page.show();
  editor->line->setText(QStringLiteral("鼓风机声音正常，已加油"));
  Q_EMIT editor->line->textEdited(editor->line->text());
  auto *poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [editor, poll] {
    if (!editor->copies.find(scopeKey(), kKey)) return;
    poll->stop();
    std::fputs("copied\n", stdout);
    std::fflush(stdout);
  });
  poll->start(20);
  return QApplication::exec();
}

}  // namespace

class UnsentInputCrashTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    kit::applyTheme(*qApp, kit::Theme::application());
    kit::setAnimationsEnabled(false);
  }

  void cleanup() { store::SnapshotStore(kArea).removeAll(); }

  void theCopySurvivesAKilledProgram() {
    QVERIFY(store::SnapshotStore(kArea).removeAll());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QCoreApplication::applicationName());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("copied"), 20000);
    child.kill();  // no clean-up of any kind runs
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    Editor again;
    again.page.show();
    QDialog *offer = nullptr;
    QTRY_VERIFY((offer = again.page.findChild<QDialog *>(QStringLiteral("unsent-input-offer"))) && offer->isVisible());
    QVERIFY(again.line->text().isEmpty());  // nothing applied before the user answers
    offer->findChild<QPushButton *>(QStringLiteral("unsent-input-offer-restore"))->click();
    QTRY_COMPARE(again.line->text(), QStringLiteral("鼓风机声音正常，已加油"));
    again.guard->setDirty(true);
    QVERIFY(again.copies.find(scopeKey(), kKey));
    // The service confirmed the input: the copy goes.
    again.guard->setDirty(false);
    QVERIFY(!again.copies.find(scopeKey(), kKey));
  }
};

int main(int argc, char **argv) {
  veltro::test::prepareEnvironment();
  QApplication app(argc, argv);
  veltro::test::prepareApplication();
  const QString parent = qEnvironmentVariable(kChildVariable);
  if (!parent.isEmpty()) {
    // The parent's data folder, so that its copy is the one the parent reads after the kill.
    QCoreApplication::setApplicationName(parent);
    return runChild();
  }
  UnsentInputCrashTest tc;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&tc, argc, argv);
}

#include "unsent_input_crash_test.moc"

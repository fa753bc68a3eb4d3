// The local copy of unsent input across a killed process: a child program holds a guarded editor
// with typed input until its copy is on disk and is then killed; the same editor opened again
// offers the copy ("恢复未保存的内容"), brings it back on 恢复, and the copy is gone once the
// service confirms the input. Both guards: a business page's and a composer's question.

#include "business/widgets/business_draft_guard.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/store/snapshot_store.h"
#include "foundation/store/unsent_input_store.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/unsaved_input_guard.h"
#include "test_main.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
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

// A composer like the expert's: its question field guarded under the composers' own key, in the
// application's store.
const QString kQuestionKey = QStringLiteral("ai-expert-question");
constexpr char kModeVariable[] = "VELTRO_UNSENT_CHILD_MODE";

struct Composer {
  QWidget page;
  QPlainTextEdit *input = nullptr;

  Composer() {
    store::UnsentInputStore::instance().setScope(QStringLiteral("13800000001"), QStringLiteral("ctx-1"));
    auto *layout = new QVBoxLayout(&page);
    input = new QPlainTextEdit(&page);
    input->setObjectName(QStringLiteral("composer-input"));
    layout->addWidget(input);
    page.resize(800, 600);
    kit::UnsavedInputGuard::forQuestion(input, kQuestionKey);
  }
  [[nodiscard]] static bool copied() {
    return store::UnsentInputStore::instance().find(scopeKey(), kQuestionKey).has_value();
  }
};

// The child: types, says so once the copy is written, and runs until it is killed.
int runChild(const QString &mode) {
  std::function<bool()> copied;
  if (mode == u"composer") {
    auto *composer = new Composer;
    composer->page.show();
    composer->input->insertPlainText(QStringLiteral("排放口的限值是多少"));
    copied = &Composer::copied;
  } else {
    auto *editor = new Editor;
    editor->page.show();
    editor->line->setText(QStringLiteral("鼓风机声音正常，已加油"));
    Q_EMIT editor->line->textEdited(editor->line->text());
    copied = [editor] { return editor->copies.find(scopeKey(), kKey).has_value(); };
  }
  auto *poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [copied, poll] {
    if (!copied()) return;
    poll->stop();
    std::fputs("copied\n", stdout);
    std::fflush(stdout);
  });
  poll->start(20);
  return QApplication::exec();
}

// Starts the child in `mode`, waits for its copy and kills it.
bool killChildMidEdit(const QString &mode) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildVariable), QCoreApplication::applicationName());
  environment.insert(QString::fromLatin1(kModeVariable), mode);
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(), {});
  if (!child.waitForStarted()) return false;
  QByteArray said;
  const bool copied =
      QTest::qWaitFor([&] { return (said += child.readAllStandardOutput()).contains("copied"); }, 20000);
  child.kill();  // no clean-up of any kind runs
  child.waitForFinished();
  if (!copied) qWarning("the child never wrote its copy: %s", said.constData());
  return copied && child.exitStatus() == QProcess::CrashExit;
}

}  // namespace

class UnsentInputCrashTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    kit::applyTheme(*qApp, kit::Theme::application());
    kit::setAnimationsEnabled(false);
  }

  void cleanup() {
    store::SnapshotStore(kArea).removeAll();
    store::UnsentInputStore &copies = store::UnsentInputStore::instance();
    if (copies.find(scopeKey(), kQuestionKey)) copies.remove(scopeKey(), kQuestionKey);
  }

  void theCopySurvivesAKilledProgram() {
    QVERIFY(store::SnapshotStore(kArea).removeAll());
    QVERIFY(killChildMidEdit(QStringLiteral("page")));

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

  // Typing that goes on is kept while it goes on, not only once it pauses: a composer's question
  // and a page's form alike.
  void typingThatGoesOnIsKept_data() {
    QTest::addColumn<bool>("page");
    QTest::newRow("composer") << false;
    QTest::newRow("business page") << true;
  }
  void typingThatGoesOnIsKept() {
    QFETCH(bool, page);
    cleanup();
    Composer composer;
    Editor editor;
    QWidget *shown = page ? &editor.page : &composer.page;
    QWidget *field = page ? static_cast<QWidget *>(editor.line) : composer.input;
    const auto kept = [&] { return page ? editor.copies.find(scopeKey(), kKey).has_value() : Composer::copied(); };
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    field->setFocus();
    QElapsedTimer typing;
    typing.start();
    constexpr qint64 kDelay = kit::UnsavedInputGuard::kCopyDelayMs;
    static_assert(kDelay == BusinessDraftGuard::kCopyDelayMs);
    bool written = false;
    while (typing.elapsed() < 4 * kDelay && !written) {
      QTest::keyClick(field, Qt::Key_A);
      QTest::qWait(int(kDelay / 4));
      written = kept();
    }
    QVERIFY(written);
  }

  // A composer's unsent question: after the kill the question is offered and comes back into the
  // empty field; sending it (the field cleared) drops the copy.
  void theQuestionSurvivesAKilledProgram() {
    cleanup();
    QVERIFY(killChildMidEdit(QStringLiteral("composer")));
    QVERIFY(Composer::copied());

    Composer again;
    again.page.show();
    QDialog *offer = nullptr;
    QTRY_VERIFY((offer = again.page.findChild<QDialog *>(QStringLiteral("unsent-input-offer"))) && offer->isVisible());
    QVERIFY(again.input->toPlainText().isEmpty());
    offer->findChild<QPushButton *>(QStringLiteral("unsent-input-offer-restore"))->click();
    QTRY_COMPARE(again.input->toPlainText(), QStringLiteral("排放口的限值是多少"));
    QVERIFY(Composer::copied());
    again.input->clear();
    QVERIFY(!Composer::copied());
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
    return runChild(qEnvironmentVariable(kModeVariable));
  }
  UnsentInputCrashTest tc;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&tc, argc, argv);
}

#include "unsent_input_crash_test.moc"

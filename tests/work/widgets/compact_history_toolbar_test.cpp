// The compact history toolbar follows its selection: title or count, the selection actions, the
// progress line of a batch and the count of entries that failed.

#include "await_task.h"
#include "work/controllers/history_archive_selection.h"
#include "gate.h"
#include "layout_walker.h"
#include "test_main.h"
#include "kit/elided_label.h"
#include "work/widgets/compact_history_toolbar.h"

#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;

// Drives the toolbar through its buttons and through a real HistoryArchiveSelection, with no
// history list in between, so what it shows can come only from the selection and its own setters.
class CompactHistoryToolbarTest : public QObject {
  Q_OBJECT

  static QToolButton *button(QWidget *root, const char *name) {
    // The object names begin with the prefix passed to the toolbar's constructor, "chat-history";
    // a test that passes another prefix would find no button here.
    return root->findChild<QToolButton *>(QStringLiteral("chat-history-") + QLatin1String(name));
  }

 private Q_SLOTS:
  void states() {
    // Declared before the window and so destroyed after it: the toolbar is handed a pointer to the
    // selection and dies with the window.
    HistoryArchiveSelection selection;
    int applied = 0, toggled = 0;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *toolbar = new CompactHistoryToolbar(&selection, QStringLiteral("chat-history"), QStringLiteral("历史"),
                                              {[&] { ++applied; }, [&] { ++toggled; }, {}}, &window);
    auto *leading = new QToolButton;
    leading->setObjectName(QStringLiteral("extra"));
    toolbar->setLeading(leading);
    layout->addWidget(toolbar);
    layout->addStretch(1);
    // These are the ids that select-all ticks, in this order.
    toolbar->setIds({"a", "b", "c"});
    window.resize(360, 200);
    window.show();
    auto *label = toolbar->findChild<kit::ElidedLabel *>();
    QCOMPARE(label->fullText(), QStringLiteral("历史"));
    // The third callback was left empty above, and without it the refresh button stays hidden.
    QVERIFY(!button(toolbar, "refresh")->isVisible());
    QVERIFY(leading->isVisible());
    QCOMPARE(button(toolbar, "archive-filter")->toolTip(), QStringLiteral("已归档"));
    button(toolbar, "archive-filter")->click();
    QCOMPARE(toggled, 1);
    // The click above ran a callback that merely counts, so the test sets the archived state
    // itself, as the toolbar's owner would; the title, the filter's tooltip and the leading widget
    // follow it.
    toolbar->setArchived(true);
    QCOMPARE(label->fullText(), QStringLiteral("已归档"));
    QVERIFY(!leading->isVisible());
    QCOMPARE(button(toolbar, "archive-filter")->toolTip(), QStringLiteral("返回历史"));

    button(toolbar, "select")->click();
    QVERIFY(selection.active());
    QCOMPARE(label->fullText(), QStringLiteral("已选 0 项"));
    QVERIFY(!button(toolbar, "batch-archive")->isEnabled());
    // In the archived view the batch button restores, which its tooltip has to say although its
    // object name stays the same.
    QCOMPARE(button(toolbar, "batch-archive")->toolTip(), QStringLiteral("恢复"));
    button(toolbar, "select-all")->click();
    QCOMPARE(selection.selected(), QStringList({"a", "b", "c"}));
    QCOMPARE(label->fullText(), QStringLiteral("已选 3 项"));
    QVERIFY(button(toolbar, "batch-archive")->isEnabled());
    button(toolbar, "batch-archive")->click();
    // The callback just counts, so the batch below is started on the selection directly.
    QCOMPARE(applied, 1);

    // A batch: progress while busy, then the failure count.
    auto gate = std::make_shared<Gate>();
    // `false` asks for restore. The gate holds the batch at its first call, which gives the test
    // time to look at the busy state.
    auto run = startTask(selection.apply(
        false,
        [gate](QString id, bool) -> QCoro::Task<std::optional<QString>> {
          co_await *gate;
          if (id == QStringLiteral("b")) co_return QStringLiteral("恢复失败");
          co_return std::nullopt;
        },
        [] { return true; }, {"a", "b", "c"}));
    auto *progress = toolbar->findChild<QProgressBar *>(QStringLiteral("chat-history-progress"));
    // No polling is needed: startTask has already run the batch as far as the gate.
    QVERIFY(progress->isVisible());
    QVERIFY(!button(toolbar, "select-all")->isEnabled());
    QVERIFY(!button(toolbar, "cancel-selection")->isEnabled());
    gate->release();
    QTRY_VERIFY(run->done);
    QVERIFY(!progress->isVisible());
    auto *failures = toolbar->findChild<QLabel *>(QStringLiteral("chat-history-failures"));
    QVERIFY(failures->isVisible());
    // a and c succeeded and left the selection, b failed and stays: of 3 selected, 1 remains.
    QCOMPARE(failures->text(), QStringLiteral("1 项未完成，保留选择，可重试"));
    QCOMPARE(label->fullText(), QStringLiteral("已选 1 项"));
    // Unticks b, the last selected entry, and takes the line about failures away with it.
    selection.toggle(QStringLiteral("b"));
    QVERIFY(!failures->isVisible());
    // Every call succeeded: still selecting, nothing to apply.
    QVERIFY(selection.active());
    QVERIFY(!button(toolbar, "batch-archive")->isEnabled());
    button(toolbar, "cancel-selection")->click();
    QVERIFY(!selection.active());
    // The title goes back to that of the archived view, since cancelling ends the selection and
    // not the view.
    QCOMPARE(label->fullText(), QStringLiteral("已归档"));
  }

  void layout_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void layout() {
    QFETCH(QSize, size);
    HistoryArchiveSelection selection;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // All three callbacks are set here, so the refresh button takes part in the layout check too.
    auto *toolbar = new CompactHistoryToolbar(&selection, QStringLiteral("chat-history"), QStringLiteral("历史"),
                                              {[] {}, [] {}, [] {}}, &window);
    layout->addWidget(toolbar);
    layout->addStretch(1);
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    VERIFY_LAYOUT(&window);
    // Selection mode shows other buttons and another title, so the layout is walked a second time
    // at the same size.
    selection.begin(QStringLiteral("a"));
    VERIFY_LAYOUT(&window);
  }
};

VELTRO_TEST_MAIN(CompactHistoryToolbarTest)
#include "compact_history_toolbar_test.moc"

// The chat history list: entries of the current or archived view, single archive and restore with
// the entry hidden at once, delete, a batch with a failure, and the switch of view or identity.

#include "await_task.h"
#include "gate.h"
#include "layout_walker.h"
#include "test_main.h"
#include "kit/check_box.h"
#include "kit/elided_label.h"
#include "kit/model_row_view.h"
#include "work/widgets/chat_history_archive_list.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QToolButton>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;

namespace {

chat::AiChatSidebarSession entry(const QString &id, const QString &title, bool archived = false) {
  chat::AiChatSidebarSession s;
  s.id = id;
  s.title = title;
  s.archived = archived;
  return s;
}

// s4 is the one archived entry: the current view shows s1 to s3 and the archived view shows s4.
QList<chat::AiChatSidebarSession> sessions() {
  return {entry("s1", "排污许可证延续需要哪些材料"), entry("s2", "危废台账怎么填"), entry("s3", "噪声监测频次"),
          entry("s4", "去年的环评问答", true)};
}

// Plays the chat that owns the list: the callbacks record what the list asks for and answer from
// these fields. The lambdas capture `this`, so a Chat has to outlive its list; the tests declare
// it first, which destroys it last.
struct Chat {
  QStringList calls;
  QStringList opened;
  QStringList deleted;
  int changed = 0;
  int toggled = 0;
  bool canAct = true;
  // Keyed by session id: an id found here makes onArchive return the text as its failure, an
  // absent id means success.
  QMap<QString, QString> failures;
  // While set, onArchive waits on it, which lets a test look at the list with a change in flight;
  // null lets the call finish without waiting.
  std::shared_ptr<Gate> gate;

  ChatHistoryArchiveList::Callbacks callbacks() {
    ChatHistoryArchiveList::Callbacks c;
    c.onArchive = [this](QString id, bool archived) -> QCoro::Task<std::optional<QString>> {
      // Notes the id and the direction before any wait: "s1+" asks to archive s1, "s4-" to restore
      // s4.
      calls << id + (archived ? "+" : "-");
      if (gate) {
        // The local copy keeps the gate alive across the suspension, even if the test resets the
        // member meanwhile.
        auto g = gate;
        co_await *g;
      }
      if (failures.contains(id)) co_return failures.value(id);
      co_return std::nullopt;
    };
    c.onOpen = [this](const QString &id) { opened << id; };
    c.canAct = [this] { return canAct; };
    c.subtitleFor = [](const QString &id) { return QStringLiteral("副标题 ") + id; };
    c.onArchivedChanged = [this] { ++changed; };
    c.onDelete = [this](const QString &id) { deleted << id; };
    c.onToggleArchived = [this] { ++toggled; };
    c.onRefresh = [] {};
    return c;
  }
};

// Ids in row order, read from the model and so independent of which rows have widgets on screen.
QStringList modelIds(ChatHistoryArchiveList &list) {
  QStringList ids;
  for (int i = 0; i < list.model()->rowCount(); ++i) ids << list.model()->entry(i).id;
  return ids;
}

// Finds a row's menu action by object names. The result is null when the row has no button, no
// menu or no such action, so a test can also assert that an action is not offered.
QAction *menuAction(ChatHistoryArchiveList &list, const QString &id, const QString &value) {
  auto *button = list.findChild<QToolButton *>(QStringLiteral("chat-history-menu:") + id);
  if (!button || !button->menu()) return nullptr;
  for (QAction *action : button->menu()->actions())
    if (action->objectName() == value) return action;
  return nullptr;
}

// Sends the click straight to the widget, 4 px below its top edge at mid-width. The widget must
// not be null, as its width is read here.
void click(QWidget *widget) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, 4));
}

}  // namespace

class ChatHistoryArchiveListTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void singleChanges() {
    Chat chat;
    ChatHistoryArchiveList list(chat.callbacks());
    // Checks the model's signals and indexes on each change and fails the test on a violation; it
    // is attached before setInputs so that the first fill is covered too.
    QAbstractItemModelTester tester(list.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    list.resize(400, 500);
    // The pair is the identity, `false` picks the view of unarchived sessions, and the last
    // argument names the current session.
    list.setInputs(sessions(), {"ctx", 1}, false, QStringLiteral("s2"));
    list.show();
    QCOMPARE(modelIds(list), QStringList({"s1", "s2", "s3"}));
    // The current session's title is semi-bold; the subtitle comes from the chat.
    auto *current = list.findChild<QWidget *>("main-sidebar-session-s2");
    QVERIFY(current->findChild<kit::ElidedLabel *>()->font().weight() >= QFont::DemiBold);
    // A current entry offers delete, an archived one does not.
    QVERIFY(menuAction(list, "s1", "delete"));
    menuAction(list, "s1", "delete")->trigger();
    QCOMPARE(chat.deleted, QStringList({"s1"}));
    // Tap opens.
    click(list.findChild<QWidget *>("main-sidebar-session-s3"));
    QCOMPARE(chat.opened, QStringList({"s3"}));

    // Archive s1: pending while in flight (no tap, no menu), hidden at once as one row removal.
    chat.gate = std::make_shared<Gate>();
    // The spy starts after the first fill, so it counts the rows removed by the archive alone.
    QSignalSpy removed(list.model(), &QAbstractItemModel::rowsRemoved);
    // startTask runs the change up to the closed gate and returns, so the checks that follow see
    // the state between the request and its answer.
    auto run = startTask(list.change(QStringLiteral("s1"), true));
    QVERIFY(list.pendingIds().contains("s1"));
    QVERIFY(!list.findChild<QToolButton *>("chat-history-menu:s1")->isEnabled());
    click(list.findChild<QWidget *>("main-sidebar-session-s1"));
    // The one entry is still s3 from the earlier tap: the tap on the pending row opened nothing.
    QCOMPARE(chat.opened.size(), 1);
    // A second change of a pending id returns its refusal while the gate is still closed, so it
    // did not wait for the first call.
    QCOMPARE(awaitTask(list.change(QStringLiteral("s1"), true)), std::optional<QString>("此对话正在处理，请稍后重试。"));
    chat.gate->release();
    QTRY_VERIFY(run->done);
    // `value` holds the task's result, which is itself an optional failure text: empty means that
    // the archive succeeded.
    QVERIFY(!run->value->has_value());
    QCOMPARE(modelIds(list), QStringList({"s2", "s3"}));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(chat.changed, 1);
    // The chat catches up: the id is forgotten once its list no longer shows it here.
    auto reloaded = sessions();
    // Index 0 is s1. With the chat's own flag set, the current view leaves it out by itself and
    // the list has no more need to hide it.
    reloaded[0].archived = true;
    list.setInputs(reloaded, {"ctx", 1}, false, QStringLiteral("s2"));
    QVERIFY(list.hiddenIds().isEmpty());
    QCOMPARE(modelIds(list), QStringList({"s2", "s3"}));

    // A failure text becomes the message under the toolbar.
    chat.gate.reset();
    chat.failures["s3"] = QStringLiteral("归档失败，请重试");
    QCOMPARE(awaitTask(list.change(QStringLiteral("s3"), true)), std::optional<QString>("归档失败，请重试"));
    auto *message = list.findChild<QLabel *>("chat-history-message");
    QVERIFY(message->isVisible());
    QCOMPARE(message->text(), QStringLiteral("归档失败，请重试"));
    // The failed change leaves s3 in its row, where it can be tried again.
    QCOMPARE(modelIds(list), QStringList({"s2", "s3"}));
    // Not current any more: refused with the identity text.
    chat.canAct = false;
    QCOMPARE(awaitTask(list.change(QStringLiteral("s2"), true)), std::optional<QString>("当前身份已切换，请重新选择。"));
  }

  void archivedViewAndEmpty() {
    Chat chat;
    ChatHistoryArchiveList list(chat.callbacks());
    list.setInputs(sessions(), {"ctx", 1}, true, std::nullopt);
    list.show();
    QCOMPARE(modelIds(list), QStringList({"s4"}));
    QVERIFY(menuAction(list, "s4", "restore"));
    QVERIFY(!menuAction(list, "s4", "delete"));
    menuAction(list, "s4", "restore")->trigger();
    // The menu action gives the test no task to await, so both the call and the removal of the row
    // are polled for.
    QTRY_COMPARE(chat.calls, QStringList({"s4-"}));
    QTRY_VERIFY(modelIds(list).isEmpty());
    auto *empty = list.findChild<QLabel *>("ai-chat-session-empty");
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(), QStringLiteral("暂无已归档对话"));
    // The same label serves both views, and its text follows the view given to setInputs.
    list.setInputs({}, {"ctx", 1}, false, std::nullopt);
    QCOMPARE(empty->text(), QStringLiteral("暂无历史对话"));
  }

  void batchWithFailure() {
    Chat chat;
    chat.failures["s2"] = QStringLiteral("网络不可用");
    ChatHistoryArchiveList list(chat.callbacks());
    list.setInputs(sessions(), {"ctx", 1}, false, std::nullopt);
    list.show();
    // "选择" from the menu: selection mode with the entry ticked.
    menuAction(list, "s1", "select")->trigger();
    QVERIFY(list.selection()->active());
    QCOMPARE(list.selection()->selected(), QStringList({"s1"}));
    auto *check = list.findChild<kit::CheckBox *>("chat-history-check:s1");
    QVERIFY(check->isVisible() && check->isChecked());
    // Taps toggle in selection mode.
    click(list.findChild<QWidget *>("main-sidebar-session-s2"));
    QCOMPARE(list.selection()->selected(), QStringList({"s1", "s2"}));
    QVERIFY(chat.opened.isEmpty());
    // Calls onArchive for the selected ids in the order they were ticked. s1 succeeds and is
    // hidden; s2 gets its failure text, so it keeps both its row and its tick for another try.
    awaitTask(list.apply());
    QCOMPARE(chat.calls, QStringList({"s1+", "s2+"}));
    QCOMPARE(modelIds(list), QStringList({"s2", "s3"}));
    QCOMPARE(list.selection()->selected(), QStringList({"s2"}));
    // The failed entry keeps its text as its subtitle; the message line stays for single changes.
    auto *row = list.findChild<QWidget *>("main-sidebar-session-s2");
    const auto labels = row->findChildren<kit::ElidedLabel *>();
    // The row's labels come in child order: the title at 0, the subtitle at 1.
    QCOMPARE(labels.at(1)->fullText(), QStringLiteral("网络不可用"));
    QVERIFY(!list.findChild<QLabel *>("chat-history-message")->isVisible());
    // Two calls, one of them a success, give one notice.
    QCOMPARE(chat.changed, 1);
  }

  void switchingViewsForgetsState() {
    Chat chat;
    // The closed gate keeps the change of s1 in flight while the view is switched underneath it.
    chat.gate = std::make_shared<Gate>();
    ChatHistoryArchiveList list(chat.callbacks());
    list.setInputs(sessions(), {"ctx", 1}, false, std::nullopt);
    list.selection()->begin(QStringLiteral("s3"));
    auto run = startTask(list.change(QStringLiteral("s1"), true));
    QVERIFY(list.pendingIds().contains("s1"));
    // Only the view flag differs from the first call, yet pending ids and selection are dropped at
    // once, before the held call has answered.
    list.setInputs(sessions(), {"ctx", 1}, true, std::nullopt);
    QVERIFY(list.pendingIds().isEmpty());
    QVERIFY(!list.selection()->active());
    chat.gate->release();
    QTRY_VERIFY(run->done);
    // The chat answered with success, but for a view that has been left: the change reports the
    // identity text instead, hides nothing in the new view and sends no onArchivedChanged.
    QCOMPARE(*run->value, std::optional<QString>("当前身份已切换，请重新选择。"));
    QVERIFY(list.hiddenIds().isEmpty());
    QCOMPARE(chat.changed, 0);
    // Another identity with the same view: the same reset.
    list.selection()->begin(QStringLiteral("s4"));
    // Sessions and view stay the same; the second part of the identity going from 1 to 2 is enough
    // to end the selection.
    list.setInputs(sessions(), {"ctx", 2}, true, std::nullopt);
    QVERIFY(!list.selection()->active());
  }

  void layout_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("selecting");
    QTest::newRow("1280x720") << QSize(1280, 720) << false;
    QTest::newRow("800x600") << QSize(800, 600) << false;
    QTest::newRow("800x600 selecting") << QSize(800, 600) << true;
  }
  void layout() {
    QFETCH(QSize, size);
    QFETCH(bool, selecting);
    Chat chat;
    ChatHistoryArchiveList list(chat.callbacks());
    auto many = sessions();
    // Twenty long titles join the three unarchived sessions, 23 rows in all, to put both eliding
    // and a long list before the layout check.
    for (int i = 0; i < 20; ++i) many << entry(QStringLiteral("m%1").arg(i), QStringLiteral("第 %1 次咨询：关于排污口规范化整治的具体要求与验收材料清单").arg(i));
    list.setInputs(many, {"ctx", 1}, false, QStringLiteral("s1"));
    if (selecting) list.selection()->begin(QStringLiteral("s2"));
    list.resize(size);
    list.show();
    // Geometry is settled only once the window is exposed, so the layout is walked after this
    // wait.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    VERIFY_LAYOUT(&list);
    grabPicture(&list, QStringLiteral("chat-history-%1x%2%3.png").arg(size.width()).arg(size.height()).arg(selecting ? "-selecting" : ""));
  }

  // Three sessions in a tall pane stay rows of their own height at the top.
  void aShortListKeepsItsRowsHeight() {
    Chat chat;
    ChatHistoryArchiveList list(chat.callbacks());
    list.setInputs(sessions(), {"ctx", 1}, false, QStringLiteral("s1"));
    list.resize(300, 720);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    auto *row = list.findChild<QWidget *>(QStringLiteral("main-sidebar-session-s2"));
    QVERIFY(row);
    QTRY_VERIFY(row->isVisible());
    // Three rows sharing 720 px would be about 240 px each, so a height under 90 shows that they
    // were not stretched to fill the pane.
    QVERIFY2(row->height() < 90, qPrintable(QString::number(row->height())));
    VERIFY_LAYOUT(&list);
    grabPicture(&list, QStringLiteral("chat-history-short.png"));
  }
};

VELTRO_TEST_MAIN(ChatHistoryArchiveListTest)
#include "chat_history_archive_list_test.moc"

// The unified dialogue sidebar: filters, search, the archived view, selection batches, contact
// opening, member and work rows and the state without an organization, against the fake member
// endpoint and a chat history host of the test.

#include "await_task.h"
#include "chat/controllers/ai_chat_controllers.h"
#include "members/controllers/member_messages_controller.h"
#include "endpoint_test.h"
#include "gate.h"
#include "layout_walker.h"
#include "member_message_fake.h"
#include "members/services/member_message_service.h"
#include "test_main.h"
#include "kit/check_box.h"
#include "kit/focus_ring.h"
#include "work/widgets/unified_dialogue_sidebar.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;
using Fake = veltro::test::MemberMessageFake;

namespace {

// The time counts back from now, so a larger daysAgo gives an older session.
chat::AiChatSidebarSession session(const QString &id, const QString &title, int daysAgo, bool archived = false) {
  chat::AiChatSidebarSession s;
  s.id = id;
  s.title = title;
  s.archived = archived;
  s.updatedAt = QDateTime::currentDateTime().addDays(-daysAgo);
  return s;
}

// The chat's side of the AI history: publishes its sessions, archives on request.
class ChatHost : public chat::AiChatSidebarHistoryHost {
 public:
  chat::AiChatSidebarHistoryController controller;
  // The archived a9 is published along with the others; its flag decides which view lists it.
  QList<chat::AiChatSidebarSession> sessions{session("a1", "排污许可延续咨询", 0), session("a2", "危废贮存问答", 1),
                                             session("a9", "已归档的问答", 2, true)};
  bool archived = false;
  // One entry per request, the id followed by "+" for archiving or "-" for restoring.
  QStringList calls;
  int refreshes = 0;
  // Error text by session id. An id found here makes its request fail with that text; the others
  // succeed.
  QMap<QString, QString> failures;
  // When set, requests wait here until the test releases them; null lets them finish at once.
  std::shared_ptr<Gate> gate;

  // Publishing here means a sidebar built later finds a finished history straight away.
  ChatHost() {
    controller.attach(this);
    publish();
  }
  // The controller is a member and outlives this body, so it is detached while the host is still
  // whole.
  ~ChatHost() override { controller.attach(nullptr); }
  // Names a1 as the current session, which openingRows() relies on, and sends the full list in
  // both views.
  void publish() {
    controller.publish(chat::AiChatSidebarHistoryPhase::ready, archived, QStringLiteral("a1"), sessions);
  }
  void prepareSidebarHistory() override {}
  // Only counts. Nothing is republished and no session is changed, so an archived session remains
  // in the host's list; batchArchive() depends on this.
  void refreshSidebarHistory() override { ++refreshes; }
  void toggleSidebarArchived() override {
    archived = !archived;
    publish();
  }
  // The id is taken by value because the coroutine may be suspended at the gate after the caller's
  // string is gone.
  QCoro::Task<std::optional<QString>> setSidebarSessionArchived(QString id, bool archive) override {
    // Recorded before the wait, so a blocked request is already visible to the test.
    calls << id + (archive ? "+" : "-");
    if (gate) {
      // The local copy keeps the gate alive during the wait even if the test replaces or clears
      // the member.
      auto g = gate;
      co_await *g;
    }
    if (failures.contains(id)) co_return failures.value(id);
    co_return std::nullopt;
  }
};

}  // namespace

// init() prepares the fake endpoint and the chat host, then each test calls make() to build the
// member controller and the sidebar on top of them. Results come back through the callbacks from
// inputs(), which write to m_opened and m_work, and through the rows that elements() reads from
// the model.
class UnifiedDialogueSidebarTest : public QObject, public EndpointTest<int> {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    m_fake = std::make_unique<Fake>(service());
    // The answer must be in place before make(), which loads the conversations. They are a
    // conversation from May and an older group from April.
    m_fake->on(QStringLiteral("conversations"),
               Fake::ok(Fake::conversationPage({Fake::conversation(1, "2026-05-01T08:00:00Z"),
                                                Fake::conversation(2, "2026-04-01T08:00:00Z", nullptr, 0, "group")})));
    m_chat = std::make_unique<ChatHost>();
    m_opened.clear();
    m_work.clear();
  }
  void cleanup() {
    // The sidebar goes first because its inputs hold plain pointers to the chat controller and the
    // member controller. The fake works on the service, so it goes before the service stops.
    m_sidebar.reset();
    m_members.reset();
    m_chat.reset();
    m_fake.reset();
    stopService();
  }

  void filtersAndSearch() {
    auto &sidebar = make();
    // Checks the model's signals and indexes at every change below and reports a breach as a test
    // failure.
    QAbstractItemModelTester tester(sidebar.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The unfiltered list has the work session, the AI sessions and the conversations. a9 is
    // archived and contacts without a conversation are missing.
    QCOMPARE(elements(), QStringList({"dialogue-qa-work:w1", "dialogue-qa-a1", "dialogue-qa-a2", "dialogue-member-1",
                                      "dialogue-member-2"}));
    click("dialogue-filter-1");
    QCOMPARE(elements(), QStringList({"dialogue-qa-work:w1", "dialogue-qa-a1", "dialogue-qa-a2"}));
    click("dialogue-filter-2");
    // Conversation 1 is with user 101; the directory's other colleague is a contact.
    QTRY_COMPARE(elements(), QStringList({"dialogue-member-1", "dialogue-member-2", "dialogue-contact-m2"}));
    // Presence is wanted for conversation partners and contacts alike: 202 is the contact 李四,
    // while 102 is in no directory entry of this test.
    QCOMPARE(sidebar.presenceIds(), QList<qint64>({101, 102, 202}));
    // Search: no match in the members filter, then cleared.
    find<QToolButton>("dialogue-search-toggle")->click();
    auto *search = find<QLineEdit>("dialogue-search");
    QVERIFY(search->isVisible());
    QCOMPARE(search->placeholderText(), QStringLiteral("搜索会话"));
    search->setText(QStringLiteral("不存在"));
    // The text for an empty result follows the filter: members here, sessions after the switch to
    // filter 0, with the query unchanged.
    QCOMPARE(find<QLabel>("dialogue-empty")->text(), QStringLiteral("未找到匹配成员"));
    click("dialogue-filter-0");
    QCOMPARE(find<QLabel>("dialogue-empty")->text(), QStringLiteral("未找到匹配会话"));
    click("dialogue-clear-search");
    QVERIFY(sidebar.query().isEmpty());
    QCOMPARE(sidebar.model()->rowOfElement("dialogue-qa-a1") >= 0, true);
    // Matches the title of a2 and no other.
    search->setText(QStringLiteral("危废"));
    QCOMPARE(elements(), QStringList({"dialogue-qa-a2"}));
    // Closing the search empties it.
    find<QToolButton>("dialogue-search-toggle")->click();
    QVERIFY(sidebar.query().isEmpty());
  }

  void openingRows() {
    auto &sidebar = make();
    sidebar.activateElement("dialogue-qa-a2");
    sidebar.activateElement("dialogue-qa-work:w1");
    sidebar.activateElement("dialogue-member-1");
    // The callback adds "work:" itself, so a single prefix here shows that it was handed the bare
    // id w1.
    QCOMPARE(m_opened, QStringList({"ai:a2", "work:w1", "member:1"}));
    // Keyboard: Enter on the current row opens it.
    auto *list = find<QListView>("dialogue-conversation-list");
    // Enter acts on the list's current row, so one has to be set first.
    list->setCurrentIndex(sidebar.model()->index(sidebar.model()->rowOfElement("dialogue-qa-a1"), 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(m_opened.last(), QStringLiteral("ai:a1"));
    // Work rows carry their business subtitle; the current AI session is marked.
    const QModelIndex work = sidebar.model()->index(sidebar.model()->rowOfElement("dialogue-qa-work:w1"), 0);
    QVERIFY(work.data(DialogueSidebarModel::SubtitleRole).toString().startsWith(QStringLiteral("业务处理 · ")));
    const QModelIndex a1 = sidebar.model()->index(sidebar.model()->rowOfElement("dialogue-qa-a1"), 0);
    QVERIFY(a1.data(DialogueSidebarModel::CurrentRole).toBool());
  }

  // A focused row shows its ring only after keyboard input: clicked with the mouse it is painted as
  // when it has no focus.
  void aFocusedRowHasNoRingWithoutTheKeyboard() {
    auto &sidebar = make();
    const QModelIndex row = sidebar.model()->index(sidebar.model()->rowOfElement("dialogue-qa-a1"), 0);
    // The delegate is painted straight into an image, so no window, hover or real focus can
    // influence the result.
    DialogueSidebarDelegate delegate;
    const auto paint = [&](QStyle::State extra) {
      QImage image(280, 64, QImage::Format_ARGB32);
      // A new QImage has undefined pixels; without the fill the two pictures could differ by
      // chance.
      image.fill(Qt::white);
      QPainter painter(&image);
      QStyleOptionViewItem option;
      option.rect = QRect(0, 0, 280, 64);
      option.state = QStyle::State_Enabled | extra;
      delegate.paint(&painter, option, row);
      return image;
    };
    // The comparison depends on this: once the keyboard is in use, a focused row is meant to look
    // different.
    QVERIFY(!kit::FocusRing::keyboardInUse());
    QCOMPARE(paint(QStyle::State_HasFocus), paint(QStyle::State_None));
  }

  void contacts() {
    auto &sidebar = make();
    click("dialogue-filter-2");
    QTRY_VERIFY(sidebar.model()->rowOfElement("dialogue-contact-m2") >= 0);
    // Set before the row is activated, because opening a contact asks the endpoint for a
    // conversation. The answer has id 7, and that id must reach the open callback.
    m_fake->on(QStringLiteral("open"), Fake::ok(Json{{"conversation", Fake::conversation(7, "2026-05-02T08:00:00Z")}}));
    sidebar.activateElement("dialogue-contact-m2");
    QTRY_COMPARE(m_opened, QStringList({"member:7"}));
    // A member whose user id is missing cannot be reached.
    awaitTask(sidebar.openContact(account::OrganizationMember::fromJson(Json{{"memberId", "m9"}, {"name", "无编号"}})));
    // Without a user id the sidebar leaves a message for the user instead of opening something.
    QCOMPARE(*sidebar.message(), QStringLiteral("暂时无法打开成员对话，请重试"));
  }

  void archivedView() {
    auto &sidebar = make();
    // Menu entries are taken by position here and in batchArchive(), so a new entry above them
    // shifts these indexes.
    sidebar.listMenu()->actions().at(2)->trigger();  // "已归档问答"
    QVERIFY(m_chat->controller.archived());
    // The archived view forces the AI filter and puts a return button in place of the filter
    // buttons; returning resets the filter to all.
    QCOMPARE(sidebar.filter(), DialogueSidebarFilter::ai);
    QVERIFY(find<QPushButton>("dialogue-return-conversations")->isVisible());
    QVERIFY(!find<QPushButton>("dialogue-filter-0")->isVisible());
    QCOMPARE(elements(), QStringList({"dialogue-qa-a9"}));
    click("dialogue-return-conversations");
    QVERIFY(!m_chat->controller.archived());
    QCOMPARE(sidebar.filter(), DialogueSidebarFilter::all);
  }

  void batchArchive() {
    auto &sidebar = make();
    // One of the three requests is made to fail, to show that success and failure are handled per
    // session.
    m_chat->failures["a2"] = QStringLiteral("归档失败，请重试");
    sidebar.listMenu()->actions().at(3)->trigger();  // "选择问答"
    QVERIFY(sidebar.selection()->active());
    // Member tiles cannot be opened; "新AI对话" stays enabled until a batch starts.
    sidebar.activateElement("dialogue-member-1");
    QVERIFY(m_opened.isEmpty());
    QVERIFY(find<QPushButton>("dialogue-new-ai")->isEnabled());
    // Takes the work and AI sessions in list order and leaves out the member rows.
    find<kit::CheckBox>("dialogue-select-all")->click();
    QCOMPARE(sidebar.selection()->selected(), QStringList({"work:w1", "a1", "a2"}));
    // Pressing the box again keeps them ticked.
    find<kit::CheckBox>("dialogue-select-all")->click();
    QCOMPARE(sidebar.selection()->selected().size(), 3);
    awaitTask(sidebar.applyBatch());
    // A work session goes to the page without "work:"; AI sessions to the chat.
    QCOMPARE(m_work, QStringList({"w1+"}));
    QCOMPARE(m_chat->calls, QStringList({"a1+", "a2+"}));
    // Archived ones disappear at once; the failed one stays ticked.
    QCOMPARE(elements(), QStringList({"dialogue-qa-a2", "dialogue-member-1", "dialogue-member-2"}));
    // Keeping the failed one selected lets the user try again without picking it anew.
    QCOMPARE(sidebar.selection()->selected(), QStringList({"a2"}));
    QCOMPARE(sidebar.selection()->failureFor("a2"), QStringLiteral("归档失败，请重试"));
    QVERIFY(m_chat->refreshes > 0);
    // Switching the view shows hidden sessions again if the reloaded list still holds them.
    sidebar.switchArchived();
    // There and back again. The host never marked a1 as archived and publishes it unchanged, so
    // once the hidden ids are dropped a1 is listed again.
    sidebar.switchArchived();
    QVERIFY(sidebar.hiddenIds().isEmpty());
    QVERIFY(sidebar.model()->rowOfElement("dialogue-qa-a1") >= 0);
  }

  void changeAnswersWhenNoLongerCurrent() {
    auto &sidebar = make();
    // Must be set before the change starts, or the request would finish at once and nothing would
    // be pending.
    m_chat->gate = std::make_shared<Gate>();
    // Runs as far as the gate and stays there, leaving a1 in the pending state for the next check.
    auto first = startTask(sidebar.change(QStringLiteral("a1"), true));
    // The same id again: the pending text.
    QCOMPARE(awaitTask(sidebar.change(QStringLiteral("a1"), true)), std::optional<QString>("当前会话正在处理，请稍后重试。"));
    // Another scope: the identity text, and the change in flight is dropped.
    UnifiedDialogueSidebarInputs in = inputs();
    in.scopeKey = QStringLiteral("scope-2");
    sidebar.setInputs(in);
    // Released only after the scope has changed, so the host's success reaches a sidebar that now
    // belongs to another scope.
    m_chat->gate->release();
    QTRY_VERIFY(first->done);
    QCOMPARE(*first->value, std::optional<QString>("当前身份已切换，请重新选择。"));
    QVERIFY(sidebar.pendingIds().isEmpty());
    // The host reported success, yet a1 is not hidden: a result from the old scope must not alter
    // the new one.
    QVERIFY(sidebar.hiddenIds().isEmpty());
    // The new scope works normally; the gate is already open, and an empty result means success.
    QCOMPARE(awaitTask(sidebar.change(QStringLiteral("a2"), true)), std::nullopt);
    // The second ground for the identity text: the scope key stays the same but isCurrent() now
    // answers false.
    m_current = false;
    QCOMPARE(awaitTask(sidebar.change(QStringLiteral("a2"), true)), std::optional<QString>("当前身份已切换，请重新选择。"));
  }

  void withoutOrganization() {
    // This context has no organization, so make() skips loading and no member rows appear.
    auto &sidebar = make(QStringLiteral("user:5"));
    QVERIFY(!find<QPushButton>("dialogue-new-member")->isEnabled());
    // Found by object name, which does not depend on the order of the menu.
    QAction *group = nullptr;
    for (QAction *action : sidebar.listMenu()->actions())
      if (action->objectName() == u"dialogue-new-group") group = action;
    QVERIFY(group && !group->isEnabled());
    QCOMPARE(elements(), QStringList({"dialogue-qa-work:w1", "dialogue-qa-a1", "dialogue-qa-a2"}));
    click("dialogue-filter-2");
    QVERIFY(elements().isEmpty());
    // Nothing was searched for, so the text says there are no members rather than no match.
    QCOMPARE(find<QLabel>("dialogue-empty")->text(), QStringLiteral("暂无成员"));
  }

  void layout_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("selecting");
    QTest::newRow("1280x720") << QSize(1280, 720) << false;
    QTest::newRow("800x600") << QSize(800, 600) << false;
    QTest::newRow("800x600 selecting") << QSize(800, 600) << true;
    QTest::newRow("1280x720 selecting") << QSize(1280, 720) << true;
  }
  void layout() {
    QFETCH(QSize, size);
    QFETCH(bool, selecting);
    auto &sidebar = make();
    if (selecting) {
      // Starts selection with a1 already picked, so the layout check covers the selection
      // controls.
      sidebar.selection()->begin(QStringLiteral("a1"));
    }
    // Replaces the narrow size set in make().
    sidebar.resize(size);
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    VERIFY_LAYOUT(&sidebar);
    grabPicture(&sidebar, QStringLiteral("dialogue-sidebar-%1x%2%3.png").arg(size.width()).arg(size.height()).arg(selecting ? "-selecting" : ""));
  }

 private:
  // Needs m_chat and m_members in place, as it takes plain pointers to them. The callbacks capture
  // the fixture, so tests can call this again for a changed set of inputs, as the scope test does.
  UnifiedDialogueSidebarInputs inputs() {
    UnifiedDialogueSidebarInputs in;
    in.aiHistory = &m_chat->controller;
    in.members = m_members.get();
    in.scopeKey = QStringLiteral("scope-1");
    // Reads the flag at each call, so a test can flip m_current without setting the inputs again.
    in.isCurrent = [this] { return m_current; };
    in.onOpenAi = [this](const QString &id) { m_opened << "ai:" + id; };
    in.onOpenMember = [this](const members::MemberConversation &c) { m_opened << "member:" + QString::number(c.id); };
    in.onOpenWork = [this](const QString &id) { m_opened << "work:" + id; };
    // Here the id carries the "work:" prefix that sets it apart from AI sessions in the shared
    // list; the callbacks below get it without.
    in.workSessions = {session("work:w1", "年度执行报告编制", 0)};
    // Always succeeds, and records the id in the same "+" and "-" form as ChatHost.
    in.onArchiveWork = [this](QString id, bool archived) -> QCoro::Task<std::optional<QString>> {
      m_work << id + (archived ? "+" : "-");
      co_return std::nullopt;
    };
    in.onReloadWork = [] {};
    return in;
  }

  // The context decides whether there is an organization. The returned reference is valid until
  // cleanup() or the next call.
  UnifiedDialogueSidebar &make(const QString &context = QStringLiteral("org_member:12")) {
    m_current = true;
    // The directory has two colleagues: 101 already has a conversation, 202 does not and so
    // appears as a contact.
    auto loader = []() -> QCoro::Task<account::OrganizationMemberDirectory> {
      co_return account::OrganizationMemberDirectory::fromJson(
          Json{{"members", {{{"memberId", "m1"}, {"userId", 101}, {"name", "张三"}},
                            {{"memberId", "m2"}, {"userId", 202}, {"name", "李四"}}}}});
    };
    m_members = std::make_unique<members::MemberMessagesController>(
        5, loader, std::nullopt, std::make_unique<members::MemberMessageService>(context, kTestToken));
    // Waits for the conversations, so tests can compare those rows at once. The contacts arrive
    // later, which is why their checks poll.
    if (m_members->hasOrganization()) awaitTask(m_members->refresh());
    m_sidebar = std::make_unique<UnifiedDialogueSidebar>();
    m_sidebar->setInputs(inputs());
    m_sidebar->resize(420, 700);
    m_sidebar->show();
    return *m_sidebar;
  }

  // Callers use the result without a check, so the warning puts the missing name in the log first.
  template <typename T>
  T *find(const char *name) {
    T *widget = m_sidebar->findChild<T *>(QString::fromUtf8(name));
    if (!widget) qWarning("missing %s", name);
    return widget;
  }
  void click(const char *name) { find<QPushButton>(name)->click(); }
  // The keys of the listed rows from top to bottom. Rows without a key are skipped, so the
  // comparisons cover only rows that can be addressed.
  QStringList elements() const {
    QStringList keys;
    for (int i = 0; i < m_sidebar->model()->rowCount(); ++i) {
      const QString key = m_sidebar->model()->index(i, 0).data(DialogueSidebarModel::ElementKeyRole).toString();
      if (!key.isEmpty()) keys << key;
    }
    return keys;
  }

  std::unique_ptr<Fake> m_fake;
  std::unique_ptr<ChatHost> m_chat;
  std::unique_ptr<members::MemberMessagesController> m_members;
  std::unique_ptr<UnifiedDialogueSidebar> m_sidebar;
  // Opened rows in order, with a prefix from the callback that was called: "ai:", "member:" or
  // "work:".
  QStringList m_opened;
  QStringList m_work;
  bool m_current = true;
};

VELTRO_TEST_MAIN(UnifiedDialogueSidebarTest)
#include "unified_dialogue_sidebar_test.moc"

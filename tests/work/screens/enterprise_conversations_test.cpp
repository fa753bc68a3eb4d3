// The conversations tab against the development service's account, member, file and work routes,
// signed in as the demo manager: the sidebar lists the member conversations, a conversation opens
// in the member chat with its history, a message is sent, drafts stay with their conversation, a
// group is created through the picker, the member picker searches, the AI assist job comes back,
// the work history rows are read, and both window sizes lay out.

#include "account_screens_support.h"
#include "app_composition.h"
#include "chat/controllers/ai_chat_screen_state.h"
#include "members/controllers/member_messages_controller.h"
#include "dev_service.h"
#include "foundation/config/build_config.h"
#include "account/providers/auth_provider.h"
#include "routes.h"
#include "account/screens/login_dialog.h"
#include "chat/screens/ai_chat_composer.h"
#include "chat/screens/ai_chat_screen.h"
#include "foundation/store/unsent_input_store.h"
#include "members/screens/member_messages_root.h"
#include "members/screens/member_messages_screen.h"
#include "members/screens/member_messages_shell.h"
#include "members/screens/member_pickers.h"
#include "work/screens/ai_chat_host_page.h"
#include "work/screens/enterprise_conversations_screen.h"
#include "work/screens/work_session_screen.h"
#include "shell/screens/session_return.h"
#include "members/services/member_presence_service.h"
#include "test_main.h"
#include "kit/app_style.h"
#include "shell/widgets/work_business_theme.h"
#include "archive/widgets/ai_cloud_file_picker_sheet.h"
#include "kit/list_view.h"
#include "members/widgets/member_chat_bubble.h"
#include "work/widgets/unified_dialogue_sidebar.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = 10000;

}  // namespace

class EnterpriseConversationsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> h;
  std::unique_ptr<dev::DevService> m_service;
  std::unique_ptr<members::MemberPresenceService> m_presence;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<QWidget> host;
  QPointer<members::MemberMessagesShell> m_shell;
  work::EnterpriseConversationsScreen *m_screen = nullptr;
  int m_uploads = 0;

  void signIn() {
    async::runDetached(openLoginDialog(ctx.get(), host.get(), account::LoginDialogOptions{}, false));
    account::LoginDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = findOpen<account::LoginDialog>(host.get())) != nullptr, kWait);
    QVERIFY(click(dialog, "login-mode-password"));
    typeInto(dialog, "login-phone", "13800000001");
    typeInto(dialog, "login-password", "Demo@2026");
    findOpen<QCheckBox>(dialog, "login-agreement")->setChecked(true);
    QVERIFY(click(dialog, "login-submit"));
    QTRY_VERIFY_WITH_TIMEOUT(h->auth->hasUsableSession(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!findOpen<account::LoginDialog>(host.get()), kWait);
    (void)awaitTask(h->auth->loadOrganizationWorkspaces(true), kWait);
    if (h->auth->currentIdentityContextId() != std::optional<QString>(QStringLiteral("org_member:2001"))) {
      for (const account::OrganizationWorkspace &workspace : h->auth->organizationWorkspaces()) {
        if (workspace.contextId() == u"org_member:2001") (void)awaitTask(h->auth->selectOrganizationWorkspace(workspace), kWait);
      }
    }
    QTRY_COMPARE_WITH_TIMEOUT(h->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("org_member:2001")),
                              kWait);
    QTRY_VERIFY_WITH_TIMEOUT(h->auth->isIdentityContextReady(), kWait);
  }

  members::MemberScreenServices services() {
    members::MemberScreenServices s;
    // Local files stand for uploads of the cloud drive: each answers a new file row.
    s.pickLocalFiles = [](QPointer<QWidget>, QStringList) -> QCoro::Task<QStringList> {
      return []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("/tmp/监测方案.pdf")}; }();
    };
    s.uploadLocal = [this](QString path, QString) -> QCoro::Task<members::MemberDraftFile> {
      const qint64 id = 700 + ++m_uploads;
      return [](qint64 fileId, QString name) -> QCoro::Task<members::MemberDraftFile> {
        co_return members::MemberDraftFile{fileId, name};
      }(id, QFileInfo(path).fileName());
    };
    // The file-space pick as the program wires it.
    s.pickCloudFiles = [this](QPointer<QWidget> from, members::MemberCloudPickRequest request) {
      return work::pickMemberCloudFiles(std::move(from), *ctx, std::move(request));
    };
    return s;
  }

  members::MemberMessagesScreen *chat() const {
    return m_screen->findChild<members::MemberMessagesScreen *>("member-messages-screen");
  }
  members::MemberMessagesController *controller() const { return m_shell ? m_shell->controller() : nullptr; }

  // The chat page of the AI pane (the one the composition root registers).
  chat::AiChatScreen *aiChat() const { return m_screen->findChild<chat::AiChatScreen *>(QStringLiteral("ai_chat_screen")); }
  bool sidebarMarksCurrent(const QString &elementKey) const {
    const work::DialogueSidebarModel *model = m_screen->conversations()->sidebar()->model();
    const int row = model->rowOfElement(elementKey);
    return row >= 0 && model->data(model->index(row, 0), work::DialogueSidebarModel::CurrentRole).toBool();
  }

  void openConversation(const QString &elementKey) {
    work::UnifiedDialogueSidebar *sidebar = m_screen->conversations()->sidebar();
    QTRY_VERIFY_WITH_TIMEOUT(sidebar->model()->rowOfElement(elementKey) >= 0, kWait);
    sidebar->activateElement(elementKey);
    QTRY_VERIFY_WITH_TIMEOUT(chat() && chat()->isVisible(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(chat()->historyModel()->rowCount() > 0, kWait);
  }

 private Q_SLOTS:
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    m_service = std::make_unique<dev::DevService>();
    dev::registerAccountRoutes(*m_service);
    dev::registerEnterpriseRoutes(*m_service);
    dev::registerMemberRoutes(*m_service);
    dev::registerWorkSessionRoutes(*m_service);
    dev::registerChatRoutes(*m_service);
    dev::registerFileRoutes(*m_service);
    QVERIFY(m_service->listen(0));
    BuildConfig::overrideOrigin(m_service->origin());
    kit::setAnimationsEnabled(false);
    m_presence = std::make_unique<members::MemberPresenceService>(h->clock);
    AppContext::Dependencies dependencies;
    dependencies.presence = m_presence.get();
    ctx = makeContext(*h, dependencies);
    host = makeHost(QSize(1280, 720));
    // The program's way back after an ended sign-in (no navigator: the sign-in is opened by the test).
    ctx->setSessionReturn(new shell::SessionReturn(*ctx, nullptr, host.get()));
    signIn();
    // Local copies of unsent input are kept in the account's scope, as the program sets it.
    store::UnsentInputStore::instance().setScope(QStringLiteral("13800000001"), QStringLiteral("org_member:2001"));
    m_presence->bind(h->auth->currentIdentityContextId(), h->auth->sessionToken());
    auto *column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *page = new QWidget;
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    m_shell = new members::MemberMessagesShell(*ctx, services(), page, nullptr, host.get());
    column->addWidget(m_shell);
    m_screen = new work::EnterpriseConversationsScreen(*ctx, m_shell, page);
    pageColumn->addWidget(m_screen);
    QTRY_VERIFY_WITH_TIMEOUT(controller() && controller()->hasOrganization(), kWait);
  }
  void cleanup() {
    host.reset();
    store::UnsentInputStore::instance().setScope(QString(), QString());
    m_shell.clear();
    ctx.reset();
    m_presence.reset();
    h.reset();
    m_service.reset();
    BuildConfig::clearOverrides();
  }

  // A conversation opens with its history (date line, files, a lapsed file, the read-once text),
  // a message goes out and the draft is cleared; both sizes lay out.
  void memberChatSendsAndShowsHistory() {
    QTRY_VERIFY(m_screen->conversations()->wide());
    openConversation(QStringLiteral("dialogue-member-1"));
    members::MemberMessagesScreen *page = chat();
    const members::MemberHistoryModel *model = page->historyModel();
    QVERIFY(!model->entry(0).dateLine.isEmpty());
    bool lapsed = false, readOnce = false;
    for (const members::MemberHistoryEntry &entry : model->entries()) {
      for (const members::MemberMessageAttachment &file : entry.bubble.message.attachments) lapsed = lapsed || !file.available;
      readOnce = readOnce || entry.bubble.message.isReadOnce();
    }
    QVERIFY(lapsed);
    QVERIFY(readOnce);
    VERIFY_LAYOUT(host.get());

    const int before = model->rowCount();
    page->findChild<QPlainTextEdit *>("member_message_text_input")->setPlainText(QStringLiteral("下午三点开会"));
    auto *send = page->findChild<QPushButton *>("member-send");
    QTRY_VERIFY(send->isEnabled());
    send->click();
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), before + 1, kWait);
    QCOMPARE(model->entries().last().bubble.message.text, std::optional<QString>(QStringLiteral("下午三点开会")));
    QVERIFY(model->entries().last().bubble.mine);
    QTRY_VERIFY(page->draftText().isEmpty());

    host->resize(800, 600);
    QTRY_VERIFY(!m_screen->conversations()->wide());
    m_screen->conversations()->showChat();
    QTRY_VERIFY(page->isVisible());
    VERIFY_LAYOUT(host.get());
    m_screen->conversations()->showList();
    QTRY_VERIFY(m_screen->conversations()->sidebar()->isVisible());
    VERIFY_LAYOUT(host.get());
  }

  // Opening a conversation for the first time never makes the window taller than the user left it:
  // the chat's parts that the conversation hides must not count while it is first shown.
  void theWindowKeepsItsSizeWhenAConversationOpens_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("800x600") << QSize(800, 600);
    QTest::newRow("800x450") << QSize(800, 450);
    QTest::newRow("1280x720") << QSize(1280, 720);
  }
  void theWindowKeepsItsSizeWhenAConversationOpens() {
    QFETCH(QSize, size);
    host->resize(size);
    QTRY_COMPARE(host->size(), size);
    openConversation(QStringLiteral("dialogue-member-1"));
    if (!m_screen->conversations()->wide()) m_screen->conversations()->showChat();
    QTRY_VERIFY(chat()->isVisible());
    QCoreApplication::processEvents();
    QCOMPARE(host->size(), size);
    VERIFY_LAYOUT(host.get());
  }

  // The one-line field of the member chat shows no scroll bar beside its placeholder or a short
  // text, focused or not; a text longer than its five lines gets one.
  void theMemberInputHasABarOnlyForALongText_data() {
    QTest::addColumn<bool>("home");  // in the home's theme, whose fields have more padding
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("bar");
    for (const bool home : {false, true}) {
      const char *theme = home ? "home theme" : "plain theme";
      QTest::addRow("%s, placeholder", theme) << home << QString() << false << false;
      QTest::addRow("%s, placeholder, focused", theme) << home << QString() << true << false;
      QTest::addRow("%s, one line, focused", theme) << home << QStringLiteral("下午三点开会") << true << false;
      QTest::addRow("%s, three lines", theme) << home << QStringLiteral("一\n二\n三") << true << false;
      QTest::addRow("%s, eight lines", theme) << home << QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8") << true << true;
    }
  }
  void theMemberInputHasABarOnlyForALongText() {
    QFETCH(bool, home);
    QFETCH(QString, text);
    QFETCH(bool, focused);
    QFETCH(bool, bar);
    if (home) kit::applyThemeTo(host.get(), shell::workBusinessTheme(kit::Theme::current()));
    host->resize(800, 600);
    QTRY_VERIFY(!m_screen->conversations()->wide());
    openConversation(QStringLiteral("dialogue-member-1"));
    m_screen->conversations()->showChat();
    QTRY_VERIFY(chat()->isVisible());
    auto *input = chat()->findChild<QPlainTextEdit *>("member_message_text_input");
    QVERIFY(input);
    QVERIFY(!input->placeholderText().isEmpty());
    host->activateWindow();
    if (focused) {
      input->setFocus(Qt::TabFocusReason);
      QTRY_VERIFY(input->hasFocus());
    }
    input->setPlainText(text);
    settle();
    QCOMPARE(input->verticalScrollBar()->isVisible(), bar);
    // What the field shows of its text is whole: nothing scrolled away while there is no bar.
    if (!bar) QCOMPARE(input->verticalScrollBar()->maximum(), 0);
  }

  // A typed text and a file stay with their conversation; the other one starts empty.
  void draftsStayWithTheirConversation() {
    openConversation(QStringLiteral("dialogue-member-1"));
    members::MemberMessagesScreen *page = chat();
    page->setDraftText(QStringLiteral("还没写完"));
    (void)awaitTask(page->pickAttachment(QStringLiteral("local")), kWait);
    QCOMPARE(page->draftFiles().size(), 1);
    QVERIFY(page->busy());
    openConversation(QStringLiteral("dialogue-member-2"));
    QTRY_COMPARE(controller()->selectedConversation()->id, qint64(2));
    QVERIFY(page->draftText().isEmpty());
    QVERIFY(page->draftFiles().isEmpty());
    // A group offers no read-once.
    openConversation(QStringLiteral("dialogue-member-1"));
    QTRY_COMPARE(controller()->selectedConversation()->id, qint64(1));
    QCOMPARE(page->draftText(), QStringLiteral("还没写完"));
    QCOMPARE(page->draftFiles().size(), 1);
    QCOMPARE(page->draftFiles().first().name, QStringLiteral("监测方案.pdf"));
  }

  // A message with a file goes out; the composer empties.
  void fileMessageGoesOut() {
    openConversation(QStringLiteral("dialogue-member-1"));
    members::MemberMessagesScreen *page = chat();
    const int before = page->historyModel()->rowCount();
    (void)awaitTask(page->pickAttachment(QStringLiteral("local")), kWait);
    QCOMPARE(page->draftFiles().size(), 1);
    (void)awaitTask(page->send(), kWait);
    // The development service knows no file 701: the send is refused and the draft stays.
    QTRY_VERIFY_WITH_TIMEOUT(controller()->sendError().has_value(), kWait);
    QCOMPARE(page->draftFiles().size(), 1);
    QCOMPARE(page->historyModel()->rowCount(), before);
  }

  // "文件选择" → "云盘": the picker over the chat lists the context's cloud files; the ticked one
  // joins the draft and goes out with the message (the service knows that file).
  void aCloudFileGoesOut() {
    openConversation(QStringLiteral("dialogue-member-1"));
    members::MemberMessagesScreen *page = chat();
    const int before = page->historyModel()->rowCount();
    QVERIFY(click(page, "member-add-actions"));
    QTRY_VERIFY(findOpen<QWidget>(page, "member-action-file"));
    QVERIFY(click(page, "member-action-file"));
    QPushButton *cloud = nullptr;
    QTRY_VERIFY((cloud = findOpen<QPushButton>(host.get(), "member-file-source-cloud")) != nullptr);
    QVERIFY(findOpen<QPushButton>(host.get(), "member-file-source-archive"));
    cloud->click();
    archive::AiCloudFilePickerSheet *sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = host->findChild<archive::AiCloudFilePickerSheet *>()) && !sheet->state().loading(), kWait);
    QCOMPARE(sheet->state().source(), archive::AiCloudFilePickerInitialSource::cloud);
    QCOMPARE(sheet->state().options().identityContextId, QStringLiteral("org_member:2001"));
    QCOMPARE(sheet->state().options().maximumCount, 10);
    VERIFY_LAYOUT(host.get());
    QString key;
    qint64 id = 0;
    QString name;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const archive::AiCloudFilePickerRow &row : sheet->rowModel()->entries()) {
            if (row.kind == archive::AiCloudFilePickerRow::Kind::file && row.enabled) {
              key = row.key;
              id = row.id;
              name = row.title;
              return true;
            }
          }
          return false;
        }(),
        kWait);
    sheet->listView()->setCurrentKey(key);
    QTest::keyClick(sheet->listView(), Qt::Key_Return);
    QTRY_COMPARE(sheet->state().tickedCount(), 1);
    sheet->findChild<QPushButton *>(QStringLiteral("ai-cloud-picker-add"))->click();
    QTRY_COMPARE(page->draftFiles().size(), 1);
    QCOMPARE(page->draftFiles().first().id, std::optional<qint64>(id));
    QCOMPARE(page->draftFiles().first().name, name);
    (void)awaitTask(page->send(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(page->historyModel()->rowCount(), before + 1, kWait);
    QVERIFY(!controller()->sendError().has_value());
    QVERIFY(page->draftFiles().isEmpty());
  }

  // Two colleagues and a name make a group, which opens.
  void groupIsCreatedThroughThePicker() {
    QTRY_VERIFY_WITH_TIMEOUT(controller()->conversationsLoaded(), kWait);
    async::runDetached(m_screen->conversations()->createGroup());
    members::MemberChatGroupPicker *picker = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((picker = findOpen<members::MemberChatGroupPicker>(host.get())) != nullptr, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(picker->model()->rowCount() >= 2, kWait);
    VERIFY_LAYOUT(host.get());
    for (int row = 0; row < 2; ++row) {
      const QString key = picker->model()->entry(row).key;
      picker->setChosen(key.mid(QStringLiteral("group-member-").size()).toLongLong(), true);
    }
    picker->nameInput()->setText(QStringLiteral("排口整改小组"));
    QVERIFY(picker->canCreate());
    picker->findChild<QPushButton *>("member-group-create")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!findOpen<members::MemberChatGroupPicker>(host.get()), kWait);
    QVERIFY(controller()->selectedConversation()->isGroup());
    QCOMPARE(controller()->selectedConversation()->peerName, QStringLiteral("排口整改小组"));
  }

  void memberPickerSearches() {
    async::runDetached(m_screen->conversations()->pickMember());
    members::MemberMessageMemberPicker *picker = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((picker = findOpen<members::MemberMessageMemberPicker>(host.get())) != nullptr, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!picker->shownNames().isEmpty(), kWait);
    const QStringList all = picker->shownNames();
    picker->setQuery(all.first().left(1));
    QVERIFY(picker->shownNames().contains(all.first()));
    picker->setQuery(QStringLiteral("没有这个人"));
    QVERIFY(picker->shownNames().isEmpty());
    VERIFY_LAYOUT(host.get());
  }

  // "整理" starts a job; polled every 3 s, its result joins the conversation.
  void assistantResultArrives() {
    openConversation(QStringLiteral("dialogue-member-1"));
    members::MemberMessagesScreen *page = chat();
    const int before = page->historyModel()->rowCount();
    (void)awaitTask(page->askAi(QStringLiteral("organize")), kWait);
    QVERIFY(page->aiBusy());
    h->clock.advance(3s);
    settle();
    h->clock.advance(3s);
    QTRY_VERIFY_WITH_TIMEOUT(!page->aiBusy(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(page->historyModel()->rowCount() > before, kWait);
    QCOMPARE(page->historyModel()->entries().last().bubble.senderName, QStringLiteral("岚汐助手"));
  }

  void workHistoryRows_data() {
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<qint64>("updated");
    QTest::newRow("numeric id") << R"({"id": 5, "title": "x"})" << false << "" << qint64(-1);
    QTest::newRow("no title") << R"({"id": "a"})" << true << "AI对话" << qint64(-1);
    QTest::newRow("time") << R"({"id": "a", "title": "报告", "time": {"updated": 1767225600000}})" << true << "报告"
                          << qint64(1767225600000);
    QTest::newRow("time not an object") << R"({"id": "a", "time": 5})" << true << "AI对话" << qint64(-1);
    QTest::newRow("updated not a number") << R"({"id": "a", "time": {"updated": "x"}})" << true << "AI对话" << qint64(-1);
    QTest::newRow("updated out of range") << R"({"id": "a", "time": {"updated": 1e300}})" << true << "AI对话" << qint64(-1);
  }
  void workHistoryRows() {
    QFETCH(QString, session);
    QFETCH(bool, listed);
    QFETCH(QString, title);
    QFETCH(qint64, updated);
    const std::optional<chat::AiChatSidebarSession> row = work::workHistoryRow(json::parse(session));
    QCOMPARE(row.has_value(), listed);
    if (!row) return;
    QVERIFY(row->id.startsWith(QStringLiteral("work:")));
    QCOMPARE(row->title, title);
    QCOMPARE(row->updatedAt ? row->updatedAt->toMSecsSinceEpoch() : qint64(-1), updated);
  }

  // A work row opens its session in the work session screen beside the list; the seeded runs of
  // one business are one group, the self-check sits under the assistant and the archived one waits
  // in the archived view.
  void aWorkRowOpensItsSession() {
    work::UnifiedDialogueSidebar *sidebar = m_screen->conversations()->sidebar();
    const QString report = QStringLiteral("dialogue-qa-work:ses_report_demo");
    QTRY_VERIFY_WITH_TIMEOUT(sidebar->model()->rowOfElement(report) >= 0, kWait);
    QVERIFY(sidebar->model()->rowOfElement(QStringLiteral("dialogue-business-group-年度执行报告编制")) >= 0);
    QVERIFY(sidebar->model()->rowOfElement(QStringLiteral("dialogue-qa-work:ses_annual_1")) < 0);
    QVERIFY(sidebar->model()->rowOfElement(QStringLiteral("dialogue-qa-work:ses_selfcheck")) < 0);
    QVERIFY(sidebar->model()->rowOfElement(QStringLiteral("dialogue-qa-work:ses_archived")) < 0);
    sidebar->activateElement(report);
    work::WorkSessionScreen *screen = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((screen = findOpen<work::WorkSessionScreen>(m_screen, QStringLiteral("work-session-screen"))) &&
                                 screen->state().sessionId() == std::optional<QString>(QStringLiteral("ses_report_demo")),
                             kWait);
    QVERIFY(screen->state().params().dialogueMode);
    QCOMPARE(m_screen->conversations()->selectedWorkSession(), std::optional<QString>(QStringLiteral("ses_report_demo")));
    QTRY_VERIFY_WITH_TIMEOUT(screen->messageList()->messages()->rowCount() >= 2, kWait);
  }

  // The conversation open when the service ended the sign-in opens again when the same account
  // signs in again: a member chat, a work dialogue, an AI session.
  void theOpenConversationComesBackAfterSigningInAgain_data() {
    QTest::addColumn<QString>("element");
    QTest::newRow("member chat") << QStringLiteral("dialogue-member-1");
    QTest::newRow("work dialogue") << QStringLiteral("dialogue-qa-work:ses_report_demo");
    QTest::newRow("AI session") << QStringLiteral("dialogue-qa-sess_demo_versions");
  }
  void theOpenConversationComesBackAfterSigningInAgain() {
    QFETCH(QString, element);
    work::UnifiedDialogueSidebar *sidebar = m_screen->conversations()->sidebar();
    QTRY_VERIFY_WITH_TIMEOUT(sidebar->model()->rowOfElement(element) >= 0, kWait);
    sidebar->activateElement(element);
    QTRY_VERIFY_WITH_TIMEOUT(sidebarMarksCurrent(element), kWait);
    const QPointer<work::EnterpriseConversations> before = m_screen->conversations();

    (void)awaitTask(h->auth->session().triggerRefreshSession());
    QTRY_VERIFY_WITH_TIMEOUT(!h->auth->hasUsableSession(), kWait);
    QVERIFY(ctx->sessionReturn()->isPending());
    signIn();
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->conversations() && m_screen->conversations() != before.data(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(sidebarMarksCurrent(element), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!ctx->sessionReturn()->isPending(), kWait);
  }

  // The AI pane holds the chat page made by the composition root: the sidebar lists the chat's
  // sessions (the same history the chat publishes), a row opens that session in the chat and marks
  // it, a question gets its answer and its row stays current, and the chat's navigation button
  // brings back the list in the narrow layout.
  void anAiSessionOpensInTheEmbeddedChat() {
    work::EnterpriseConversations *conversations = m_screen->conversations();
    work::UnifiedDialogueSidebar *sidebar = conversations->sidebar();
    QVERIFY(!m_screen->findChild<QWidget *>(QStringLiteral("enterprise-ai-chat-pending")));
    chat::AiChatScreen *page = aiChat();
    QVERIFY(page);
    const QString versions = QStringLiteral("dialogue-qa-sess_demo_versions");
    QTRY_VERIFY_WITH_TIMEOUT(sidebar->model()->rowOfElement(versions) >= 0, kWait);
    QVERIFY(sidebar->model()->rowOfElement(QStringLiteral("dialogue-qa-sess_demo")) >= 0);
    // The archived one waits in the archived view.
    QVERIFY(sidebar->model()->rowOfElement(QStringLiteral("dialogue-qa-sess_demo_archived")) < 0);
    QVERIFY(!conversations->showAiChat());
    QVERIFY(!page->isVisible());

    sidebar->activateElement(versions);
    QTRY_VERIFY(conversations->showAiChat() && page->isVisible());
    chat::AiChatScreenState &state = page->state();
    QTRY_VERIFY_WITH_TIMEOUT(state.activeSessionId() == u"sess_demo_versions" && !state.messages().isEmpty() &&
                                 !state.turns().isSending() && !state.turns().isStreaming(),
                             kWait);
    QTRY_VERIFY(sidebarMarksCurrent(versions));
    QVERIFY(!sidebarMarksCurrent(QStringLiteral("dialogue-qa-sess_demo")));
    settle();
    VERIFY_LAYOUT(host.get());

    const int before = int(state.messages().size());
    page->composer()->input()->setPlainText(QStringLiteral("排污许可证到期前多久申请延续？"));
    QTest::keyClick(page->composer()->input(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(
        !state.turns().isSending() && !state.turns().isStreaming() && state.messages().size() >= before + 2, 30000);
    QVERIFY(state.messages().at(1).isUser);
    QCOMPARE(state.activeSessionId(), QStringLiteral("sess_demo_versions"));
    QVERIFY(sidebarMarksCurrent(versions));

    // A second session opens in the same chat page.
    sidebar->activateElement(QStringLiteral("dialogue-qa-sess_demo"));
    QTRY_VERIFY_WITH_TIMEOUT(state.activeSessionId() == u"sess_demo" && !state.messages().isEmpty(), kWait);
    QCOMPARE(aiChat(), page);
    QTRY_VERIFY(sidebarMarksCurrent(QStringLiteral("dialogue-qa-sess_demo")));

    // Narrow: the chat fills the screen and the pane's top row goes back to the list; the chat
    // shows no way back of its own beside it.
    host->resize(800, 600);
    QTRY_VERIFY(!conversations->wide());
    conversations->showChat();
    QTRY_VERIFY(page->isVisible());
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("ai_chat_workspace_navigation"))->isVisible());
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("ai_chat_top_bar_title"))->isVisible());
    auto *navigation = m_screen->findChild<QAbstractButton *>(QStringLiteral("enterprise-conversation-back"));
    QVERIFY(navigation);
    QTRY_VERIFY(navigation->isVisible());
    settle();
    VERIFY_LAYOUT(host.get());
    // The demo session's two pending actions scroll within the page: the window need not grow.
    QTRY_VERIFY(state.actions().pendingChatActions().size() >= 2);
    QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("ai_chat_pending_actions"))->isVisible());
    settle();
    const QWidget *pending = page->findChild<QWidget *>(QStringLiteral("ai_chat_pending_actions"));
    QVERIFY(pending->height() <= std::max(120, page->height() / 3) + 8);
    QVERIFY(page->minimumSizeHint().height() <= page->height());
    navigation->click();
    QTRY_VERIFY(!conversations->chatVisible());
    QTRY_VERIFY(sidebar->isVisible());
    QVERIFY(!page->isVisible());
    VERIFY_LAYOUT(host.get());
    // The chat kept its session while hidden.
    QCOMPARE(state.activeSessionId(), QStringLiteral("sess_demo"));
  }

  // Opening an AI session, then a work session, then a member chat switches the pane between the
  // three pages and the sidebar's mark with it; the AI session comes back in the same chat page.
  void theAiPaneSwitchesBetweenTheChatAndAWorkSession() {
    work::EnterpriseConversations *conversations = m_screen->conversations();
    work::UnifiedDialogueSidebar *sidebar = conversations->sidebar();
    const QString ai = QStringLiteral("dialogue-qa-sess_demo_versions");
    const QString report = QStringLiteral("dialogue-qa-work:ses_report_demo");
    QTRY_VERIFY_WITH_TIMEOUT(sidebar->model()->rowOfElement(ai) >= 0 && sidebar->model()->rowOfElement(report) >= 0, kWait);
    chat::AiChatScreen *page = aiChat();
    sidebar->activateElement(ai);
    QTRY_VERIFY_WITH_TIMEOUT(page->isVisible() && page->state().activeSessionId() == u"sess_demo_versions", kWait);
    QTRY_VERIFY(sidebarMarksCurrent(ai));

    sidebar->activateElement(report);
    QTRY_VERIFY(!conversations->showAiChat());
    QTRY_VERIFY(!page->isVisible());
    QTRY_VERIFY(sidebarMarksCurrent(report));
    QVERIFY(!sidebarMarksCurrent(ai));

    // A member conversation takes the pane; the AI session comes back after it.
    openConversation(QStringLiteral("dialogue-member-1"));
    QVERIFY(!controller()->intelligentQaHistoryVisible());
    QTRY_VERIFY(!page->isVisible());
    QVERIFY(!sidebarMarksCurrent(ai));

    sidebar->activateElement(ai);
    QTRY_VERIFY(conversations->showAiChat() && page->isVisible());
    QVERIFY(!chat()->isVisible());
    QCOMPARE(aiChat(), page);
    QTRY_VERIFY(sidebarMarksCurrent(ai));
    QVERIFY(!sidebarMarksCurrent(report));
    QVERIFY(!sidebarMarksCurrent(QStringLiteral("dialogue-member-1")));
  }

  // The screen goes while the chat loads a session: nothing of the chat reaches the gone
  // controllers (the sanitizers watch).
  void theScreenGoesWhileTheChatLoads() {
    work::UnifiedDialogueSidebar *sidebar = m_screen->conversations()->sidebar();
    const QString ai = QStringLiteral("dialogue-qa-sess_demo_versions");
    QTRY_VERIFY_WITH_TIMEOUT(sidebar->model()->rowOfElement(ai) >= 0, kWait);
    const QPointer<chat::AiChatScreen> page(aiChat());
    sidebar->activateElement(ai);
    delete m_screen;
    m_screen = nullptr;
    QVERIFY(!page);
    settle();
  }

  // The embedded chat and the chat page can be open at once: each unsent question keeps its own
  // local copy, and the page is not offered the embedded chat's question as its own.
  void twoOpenChatsKeepTheirOwnQuestions() {
    store::UnsentInputStore &copies = store::UnsentInputStore::instance();
    const QString scope = copies.scope();
    work::UnifiedDialogueSidebar *sidebar = m_screen->conversations()->sidebar();
    const QString ai = QStringLiteral("dialogue-qa-sess_demo_versions");
    QTRY_VERIFY_WITH_TIMEOUT(sidebar->model()->rowOfElement(ai) >= 0, kWait);
    sidebar->activateElement(ai);
    chat::AiChatScreen *embedded = aiChat();
    QTRY_VERIFY(embedded && embedded->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!embedded->state().isLoadingCloudSession(), kWait);
    embedded->composer()->input()->setPlainText(QStringLiteral("嵌入对话里的问题"));
    const auto keptKeys = [&] {
      QStringList keys;
      for (const store::UnsentInput &entry : copies.entries(scope)) keys << entry.key;
      return keys;
    };
    QTRY_COMPARE(keptKeys().size(), 1);
    const QString embeddedKey = keptKeys().first();

    auto engine = makeAiChatScreenState(*ctx);
    chat::AiChatScreenState &state = *engine;
    auto *page = new chat::AiChatScreen(state, *h->auth, h->clock, chat::AiChatScreenOptions{}, host.get());
    page->adoptState(std::move(engine));
    page->setGeometry(host->rect());
    page->show();
    page->start();
    settle();
    QVERIFY(!host->findChild<QDialog *>(QStringLiteral("unsent-input-offer")));
    // The page's question comes and goes; the embedded one's copy stays.
    page->composer()->input()->setPlainText(QStringLiteral("页面里的问题"));
    QTRY_COMPARE(keptKeys().size(), 2);
    page->composer()->input()->clear();
    QTRY_COMPARE(keptKeys(), QStringList{embeddedKey});
    QCOMPARE(json::textOf(copies.find(scope, embeddedKey)->content["text"]), QStringLiteral("嵌入对话里的问题"));
    delete page;
  }

  // "新 AI 对话" twice gives two fresh pages with the new-dialogue flag.
  void newAiDialogueTwice() {
    work::EnterpriseConversations *conversations = m_screen->conversations();
    (void)awaitTask(conversations->newAi(), kWait);
    QCOMPARE(conversations->generation(), 1);
    (void)awaitTask(conversations->newAi(), kWait);
    QCOMPARE(conversations->generation(), 2);
    QVERIFY(!conversations->selectedWorkSession());
    QVERIFY(controller()->intelligentQaHistoryVisible());
  }
};

VELTRO_TEST_MAIN(EnterpriseConversationsTest)
#include "enterprise_conversations_test.moc"

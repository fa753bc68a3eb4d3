// The page of "AI 问答": the chat's session history beside the chat screen, fed through the
// sidebar-history controller; on a narrow window the chat's navigation button shows the history in
// the chat's place, a chosen session opens and the chat comes back (Escape too). The route opens it.
#include "test_main.h"

#include "account_screens_support.h"
#include "app_composition.h"
#include "app_context.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "chat/controllers/ai_chat_screen_state.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "files/providers/upload_provider.h"
#include "chat/screens/ai_chat_screen.h"
#include "work/screens/ai_chat_host_page.h"
#include "archive/widgets/ai_cloud_file_picker_sheet.h"
#include "kit/app_lifecycle.h"
#include "kit/app_menu.h"
#include "kit/list_view.h"
#include "kit/navigator.h"
#include "work/widgets/chat_history_archive_list.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;

namespace {

// Signs an account in against scripted server replies, then drives the chat page and the cloud
// file picker by resizing, clicking and pressing keys. init() builds the harness, the uploads and
// the context in that order and registers the replies before a page exists; cleanup() takes them
// down in reverse. The page tests build their own chat state, hand it to a page and call start()
// where the test needs the sessions. Replies arrive through the event loop, so results are awaited
// with the QTRY macros. The last test needs no page: it runs the picker as a coroutine over a bare
// widget.
const QString kPhone = QStringLiteral("13800000001");
const QString kContext = QStringLiteral("org_member:5");
// The login reply uses this object twice, as the current context and as the sole entry of the
// user's context list, so both carry the same id. The member pick later asks for that same
// kContext.
Json context() { return contextJson(kContext, QStringLiteral("7"), QStringLiteral("一号单位")); }

// Both rows get the same time, so the tests count rows or open a session by id and do not rely on
// an order by time.
Json session(const char *id, const char *title) { return {{"session_id", id}, {"title", title}, {"updated_at", "2026-12-18T01:00:00Z"}}; }

}  // namespace

class AiChatHostPageTest : public QObject {
  Q_OBJECT

 private:
  // Declared in order of dependence: uploads is built from h's API service and activity, and ctx
  // is given a raw pointer to uploads. Members are destroyed in reverse order, so this also holds
  // when cleanup() has not run.
  std::unique_ptr<Harness> h;
  std::unique_ptr<files::UploadProvider> uploads;
  std::unique_ptr<AppContext> ctx;

 private Q_SLOTS:
  void init() {
    // Pins the lifecycle state, so that it does not depend on whether the test's window is in
    // front. The instance is shared by the whole process, hence the reset in cleanup().
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    // Clears stored chat snapshots before a chat state is built, so that what one test left behind
    // cannot add to the sessions the next one counts.
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    uploads = std::make_unique<files::UploadProvider>(h->auth->apiService(), &h->activity);
    AppContext::Dependencies dependencies;
    // Only lent: the fixture keeps the ownership, so uploads must outlive ctx.
    dependencies.uploads = uploads.get();
    ctx = makeContext(*h, std::move(dependencies));
    // The reply has to be registered before login() is called two lines below. The chat replies
    // can follow the login, because no chat has been started yet.
    h->svc.on("POST", apiPath("login.php"),
              FakeReply::ok(Json{{"sessionToken", "tok-1"}, {"userInfo", userJson(kPhone, context(), Json::array({context()}))}}));
    awaitTask(h->auth->login(kPhone, QStringLiteral("secret"), account::AgreementConsentPayload::current()));
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/sessions"),
              FakeReply::ok({{"sessions", Json::array({session("s1", "排污许可延续"), session("s2", "危废台账")})}}));
    // Only s2 has a reply with messages; s1 exists just as a row of the list. Tests that open a
    // session therefore use s2, and the answer's id "a" is what they can wait for.
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/sessions/s2"),
              FakeReply::ok({{"session_id", "s2"}, {"messages", Json::array({{{"id", "q"}, {"role", "user"}, {"content", "危废台账怎么填？"}},
                                                                             {{"id", "a"}, {"role", "assistant"}, {"content", "按月登记。"}}})}}));
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/actions"), FakeReply::ok({{"actions", Json::array()}}));
    h->svc.on("GET", QStringLiteral("/ai/ai-capabilities"), FakeReply::ok({{"capabilities", Json::array()}}));
  }
  void cleanup() {
    // ctx goes first because it points to uploads, and uploads goes before h because it uses h's
    // API service and activity.
    ctx.reset();
    uploads.reset();
    h.reset();
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
    // Runs what the teardown left in the event queue, so that it does not run in the middle of the
    // next test.
    QCoreApplication::processEvents();
  }

  void theEntryOpensThePageThroughItsRoute() {
    installScreens(*ctx);
    // Checks the registration alone and builds no page. The other tests construct the page
    // themselves and do not need installScreens().
    QVERIFY(ctx->hasScreen(QString::fromLatin1(chat::kAiChatRoute)));
  }

  void theHistoryStandsBesideTheChatOrInItsPlace() {
    auto engine = makeAiChatScreenState(*ctx);
    // Taken before the move two lines down, since engine gives up the state there. The pointer is
    // good only while the page lives.
    chat::AiChatScreenState *state = engine.get();
    work::AiChatHostPage page(std::move(engine), *h->auth, h->clock);
    page.resize(1280, 720);
    page.show();
    page.screen()->start();
    // The history lists the sessions the chat published.
    QTRY_COMPARE(page.history()->model()->rowCount(), 2);
    QVERIFY(page.history()->isVisible());
    QVERIFY(page.screen()->isVisible());
    // findChild also finds hidden widgets, so this shows that the button exists in the wide layout
    // but stays out of sight.
    QVERIFY(!page.findChild<QWidget *>(QStringLiteral("ai_chat_workspace_navigation"))->isVisible());
    settle();
    VERIFY_LAYOUT(&page);
    grabPicture(&page, QStringLiteral("ai_chat_host_page_1280x720.png"));

    // Narrow: the history hides; the navigation button shows it in the chat's place.
    page.resize(800, 600);
    settle();
    QVERIFY(!page.history()->isVisible());
    auto *navigation = page.findChild<QAbstractButton *>(QStringLiteral("ai_chat_workspace_navigation"));
    QVERIFY(navigation && navigation->isVisible());
    navigation->click();
    QTRY_VERIFY(page.showsHistoryAlone());
    QVERIFY(page.history()->isVisible());
    QVERIFY(!page.screen()->isVisible());
    VERIFY_LAYOUT(&page);
    grabPicture(&page, QStringLiteral("ai_chat_host_history_800x600.png"));
    // Sent to the page itself and not to a focused child, so the page has to act on the key.
    QTest::keyClick(&page, Qt::Key_Escape);
    QTRY_VERIFY(!page.showsHistoryAlone());
    QVERIFY(page.screen()->isVisible());

    // A session chosen in the history opens in the chat, which comes back.
    navigation->click();
    QTRY_VERIFY(page.showsHistoryAlone());
    // The chat is hidden at this point, so the request must reach it while the history stands in
    // its place. Message "a" comes with the s2 reply; waiting for it first means the active id is
    // compared after the session has loaded.
    page.pendingSend().openSession(QStringLiteral("s2"));
    QTRY_VERIFY(state->messageById(QStringLiteral("a")) != nullptr);
    QCOMPARE(state->activeSessionId(), QStringLiteral("s2"));
  }

  // Tab goes from the history (where it stands) through the conversation and the composer, and
  // comes back round to where it started.
  void tabWalksTheWholePage_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("start");
    // The start depends on the layout: at 1280x720 the history is visible and its filter can take
    // the focus, while at 800x600 the history is hidden and the walk begins at the navigation
    // button.
    QTest::newRow("1280x720") << QSize(1280, 720) << QStringLiteral("chat-history-archive-filter");
    QTest::newRow("800x600") << QSize(800, 600) << QStringLiteral("ai_chat_workspace_navigation");
  }
  void tabWalksTheWholePage() {
    QFETCH(QSize, size);
    QFETCH(QString, start);
    work::AiChatHostPage page(makeAiChatScreenState(*ctx), *h->auth, h->clock);
    page.resize(size);
    page.show();
    // Focus belongs to the active window, so the page must be exposed and activated before
    // QApplication::focusWidget() can be relied on below.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.activateWindow();
    page.screen()->start();
    QTRY_COMPARE(page.history()->model()->rowCount(), 2);
    // Opens a session that has messages, so that the message list is visible and can be a stop on
    // the walk.
    page.pendingSend().openSession(QStringLiteral("s2"));
    QTRY_VERIFY(page.findChild<QWidget *>(QStringLiteral("ai_chat_message_list"))->isVisible());
    settle();
    auto *first = page.findChild<QWidget *>(start);
    QVERIFY(first && first->isVisible());
    first->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), first);
    QStringList walked;
    bool wrapped = false;
    // The bound of 80 ends the walk if the focus never returns. With stops A, B and C and a start
    // at A, walked becomes B, C, A and wrapped turns true on the third key. The start is thus
    // recorded last, not first.
    for (int i = 0; i < 80 && !wrapped; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget *now = QApplication::focusWidget();
      // Checked before the name is read: the focus may have gone nowhere or left the page, and
      // either ends the test.
      QVERIFY(now && page.isAncestorOf(now));
      wrapped = now == first;
      walked << now->objectName();
    }
    // On failure the message lists the object names in the order visited, which shows where the
    // walk got stuck.
    QVERIFY2(wrapped, qPrintable(walked.join(u' ')));
    QVERIFY2(walked.contains(QStringLiteral("ai_chat_message_list")), qPrintable(walked.join(u' ')));
    QVERIFY2(walked.contains(QStringLiteral("ai_chat_text_input")), qPrintable(walked.join(u' ')));
    // The page handed the focus on lands in the composer, as before.
    page.setFocus();
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ai_chat_text_input"));
  }

  // Pushed over the workspace, the page leaves by its back button or by Escape; alone on its
  // navigator it shows no back.
  void thePageLeavesForTheWorkspace() {
    kit::Navigator navigator;
    navigator.resize(1280, 720);
    auto *home = new QWidget;
    // The home widget is pushed first, so that the page has something beneath it to go back to.
    navigator.push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    navigator.show();
    // The same navigator serves both rounds, with a new page in each. The second round therefore
    // also needs the first to have left home in place.
    for (const bool byKey : {false, true}) {
      auto *page = new work::AiChatHostPage(makeAiChatScreenState(*ctx), *h->auth, h->clock);
      // Leaving may delete the page or merely hide it. The guarded pointer turns null on deletion,
      // so the wait below accepts both without touching a dead object.
      QPointer<work::AiChatHostPage> alive(page);
      navigator.push(page, kit::RouteSettings{QString::fromLatin1(chat::kAiChatRoute), {}, {}, {}});
      page->screen()->start();
      auto *back = page->findChild<QAbstractButton *>(QStringLiteral("ai_chat_page_back"));
      QVERIFY(back);
      QTRY_VERIFY(back->isVisible());
      QCOMPARE(back->toolTip(), QStringLiteral("返回工作台"));
      if (byKey) {
        QTest::keyClick(page, Qt::Key_Escape);
      } else {
        back->click();
      }
      QTRY_VERIFY(!alive || !alive->isVisible());
      QTRY_VERIFY(home->isVisible());
    }
    // This page is a top-level window with no navigator around it. The back button still exists as
    // a child but must be hidden.
    work::AiChatHostPage lone(makeAiChatScreenState(*ctx), *h->auth, h->clock);
    lone.resize(1280, 720);
    lone.show();
    settle();
    QVERIFY(!lone.findChild<QWidget *>(QStringLiteral("ai_chat_page_back"))->isVisible());
  }

  // The chat's "选择云盘文件" opens the cloud file picker sheet over the page; the files it adds
  // reach the composer as attachments of the next question.
  void aCloudPickReachesTheComposer() {
    Json user = userJson(kPhone, context(), Json::array({context()}));
    user["permissionSummary"] = {{"isAdmin", false},
                                 {"roleCodes", Json::array({"member"})},
                                 {"permissionCodes", Json::array({"files.view", "files.upload"})}};
    // Replaces the login reply from init() and signs in again, so that the chat state built below
    // starts from an account with the two file permissions.
    h->svc.on("POST", apiPath("login.php"), FakeReply::ok(Json{{"sessionToken", "tok-1"}, {"userInfo", user}}));
    awaitTask(h->auth->login(kPhone, QStringLiteral("secret"), account::AgreementConsentPayload::current()));
    // A request for folders gets an empty list and other actions get the single file. Its id 71
    // appears in the row key ai-cloud-file-71.
    h->svc.on("GET", apiPath("file_spaces.php"), [](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"folders") return FakeReply::ok({{"folders", Json::array()}});
      const Json files = Json::array({Json{{"id", 71}, {"name", "监测报告.pdf"}, {"size", 4096}}});
      return FakeReply::ok({{"files", files}, {"total", 1}, {"hasMore", false}});
    });
    auto engine = makeAiChatScreenState(*ctx);
    chat::AiChatScreenState *state = engine.get();
    chat::AiChatScreenOptions options;
    // Made before the page because the options go into the page's constructor; the anchor can only
    // be set afterwards, once the page exists.
    auto picker = std::make_shared<work::AiChatCloudPickerSheet>(*ctx);
    options.cloudPicker = picker;
    work::AiChatHostPage page(std::move(engine), *h->auth, h->clock, options);
    picker->setAnchor(&page);
    page.resize(1280, 720);
    page.show();
    page.screen()->start();
    QTRY_VERIFY(state->attachments()._canUseAttachments());
    auto *menu = page.findChild<kit::AppPopupMenuButton *>(QStringLiteral("ai_chat_add_menu"));
    QVERIFY(menu && menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton);
    QTRY_VERIFY(menu->isOpen());
    QWidget *cloud = nullptr;
    for (QWidget *w : menu->menu()->entryWidgets()) {
      if (w->objectName() == u"ai_chat_add_cloud") cloud = w;
    }
    QVERIFY(cloud);
    QTest::mouseClick(cloud, Qt::LeftButton);
    archive::AiCloudFilePickerSheet *sheet = nullptr;
    // The condition is evaluated again on each attempt, so sheet is assigned anew until the picker
    // appears. The order of the tests matters: the null check guards the calls after it, and the
    // row is looked up only once loading is over.
    QTRY_VERIFY((sheet = page.findChild<archive::AiCloudFilePickerSheet *>()) && !sheet->state().loading() &&
                sheet->rowModel()->rowOf(QStringLiteral("ai-cloud-file-71")) >= 0);
    // Return ticks the current row, so the row must be made current first. The ticked file is
    // handed over only when the add button is clicked.
    sheet->listView()->setCurrentKey(QStringLiteral("ai-cloud-file-71"));
    QTest::keyClick(sheet->listView(), Qt::Key_Return);
    sheet->findChild<QPushButton *>(QStringLiteral("ai-cloud-picker-add"))->click();
    QTRY_COMPARE(state->attachments()._composerUploadTasks().size(), 1);
    QTRY_VERIFY(page.findChild<QWidget *>(QStringLiteral("ai_chat_attachment_queue"))->isVisible());
  }

  // The member chat's "云盘" and "环保档案" open the same picker on the asked space, with the member
  // table's types (the chat's 27), the attached ids held and the remaining count as the limit; the
  // ticked files come back as draft rows in ticking order, nothing when dismissed.
  void theMemberChatsCloudPick_data() {
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("dismiss");
    QTest::newRow("cloud") << false << false;
    QTest::newRow("archive") << true << false;
    // Takes the cloud path and ticks two files before closing, so it proves that ticks are dropped
    // on dismissal, not just that an untouched picker gives nothing.
    QTest::newRow("dismissed") << false << true;
  }
  void theMemberChatsCloudPick() {
    QFETCH(bool, archive);
    QFETCH(bool, dismiss);
    // Compared as sets, so the order of the extensions does not matter.
    QCOMPARE(QSet<QString>(members::memberAttachmentExtensions().begin(), members::memberAttachmentExtensions().end()),
             archive::AiCloudFilePickerOptions::chatExtensions());
    h->svc.on("GET", apiPath("file_spaces.php"), [](const ServerRequest &request) {
      const QString action = request.queryValue(QStringLiteral("action"));
      if (action == u"folders") return FakeReply::ok({{"folders", Json::array()}});
      if (action == u"archive_overview") {
        // The archive reply names its ids fileId and gives a processing status, unlike the plain
        // file list below, yet both lead to rows keyed ai-cloud-file-<id>.
        const Json recent = Json::array({Json{{"fileId", 81}, {"name", "排污许可证.pdf"}, {"processingStatus", "ready"}, {"size", 4096}},
                                         Json{{"fileId", 82}, {"name", "年报.docx"}, {"processingStatus", "ready"}, {"size", 4096}}});
        return FakeReply::ok({{"overview", {{"recent", recent}, {"logicalViews", Json::array()}}}});
      }
      // Each file has a part: 71 and 74 can be ticked, 72 has a type outside the allowed ones, and
      // 73 is already attached.
      const Json files = Json::array({Json{{"id", 71}, {"name", "监测报告.pdf"}, {"size", 4096}},
                                      Json{{"id", 72}, {"name", "安装包.exe"}, {"size", 4096}},
                                      Json{{"id", 73}, {"name", "台账.xlsx"}, {"size", 4096}},
                                      Json{{"id", 74}, {"name", "方案.docx"}, {"size", 4096}}});
      return FakeReply::ok({{"files", files}, {"total", 4}, {"hasMore", false}});
    });
    QWidget anchor;
    anchor.resize(1280, 720);
    anchor.show();
    members::MemberCloudPickRequest request;
    request.contextId = kContext;
    // The 0 is not a usable file id and must be dropped on the way: {73, 0} arrives in the picker
    // as heldIds {73}.
    request.excludedIds = {73, 0};
    request.extensions = members::memberAttachmentExtensions();
    request.maxCount = 2;
    request.source = archive ? members::MemberCloudSource::archive : members::MemberCloudSource::cloud;
    // Two levels tell three outcomes apart: an empty outer value means the pick is still running,
    // an outer value with an empty inner one means it was dismissed, and a full one holds the
    // files.
    std::optional<std::optional<QList<members::MemberDraftFile>>> result;
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would live in the temporary lambda, which is gone
    // once this statement ends. The anchor and result are passed as pointers and must outlast the
    // task.
    startTask([](QWidget *from, AppContext *app, members::MemberCloudPickRequest r,
                 std::optional<std::optional<QList<members::MemberDraftFile>>> *out) -> QCoro::Task<> {
      *out = co_await work::pickMemberCloudFiles(from, *app, std::move(r));
    }(&anchor, ctx.get(), request, &result));
    archive::AiCloudFilePickerSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = anchor.findChild<archive::AiCloudFilePickerSheet *>()) && !sheet->state().loading());
    QCOMPARE(sheet->state().source(), archive ? archive::AiCloudFilePickerInitialSource::environmentalArchive
                                              : archive::AiCloudFilePickerInitialSource::cloud);
    QCOMPARE(sheet->state().options().identityContextId, kContext);
    QCOMPARE(sheet->state().options().maximumCount, 2);
    QCOMPARE(sheet->state().options().heldIds, QSet<qint64>{73});
    const auto tick = [sheet](const QString &key) {
      QTRY_VERIFY(sheet->rowModel()->rowOf(key) >= 0);
      sheet->listView()->setCurrentKey(key);
      QTest::keyClick(sheet->listView(), Qt::Key_Return);
    };
    QList<members::MemberDraftFile> expected;
    if (archive) {
      // Ticked against the order of the reply, which lists 81 before 82, so the expected list 82,
      // 81 can only come from the ticking order. The cloud branch does the same with 74 before 71.
      tick(QStringLiteral("ai-cloud-file-82"));
      tick(QStringLiteral("ai-cloud-file-81"));
      expected = {{82, QStringLiteral("年报.docx")}, {81, QStringLiteral("排污许可证.pdf")}};
    } else {
      // The attached file stays ticked and cannot be chosen again; an .exe is not offered.
      QTRY_VERIFY(sheet->rowModel()->rowOf(QStringLiteral("ai-cloud-file-73")) >= 0);
      QVERIFY(!sheet->state().canToggle(73));
      // rowOf() gives -1 for a key without a row. Waiting for row 73 first ensures the list has
      // been filled, as an empty one would pass this check too.
      QCOMPARE(sheet->rowModel()->rowOf(QStringLiteral("ai-cloud-file-72")), -1);
      tick(QStringLiteral("ai-cloud-file-74"));
      tick(QStringLiteral("ai-cloud-file-71"));
      // The limit is reached: a third file would not be ticked.
      QCOMPARE(sheet->state().tickedCount(), 2);
      expected = {{74, QStringLiteral("方案.docx")}, {71, QStringLiteral("监测报告.pdf")}};
    }
    if (dismiss) {
      sheet->findChild<QAbstractButton *>(QStringLiteral("ai-cloud-picker-close"))->click();
      QTRY_VERIFY(result.has_value());
      // The task has finished, so the outer value is set, but it holds no list. The row ends here
      // because there is nothing to add.
      QVERIFY(!result->has_value());
      return;
    }
    sheet->findChild<QPushButton *>(QStringLiteral("ai-cloud-picker-add"))->click();
    QTRY_VERIFY(result.has_value());
    QVERIFY(result->has_value());
    // The first star opens the outer optional and the second the inner one, both checked above.
    // Comparing lists makes the order count.
    QCOMPARE(**result, expected);
  }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
VELTRO_TEST_MAIN(AiChatHostPageTest)
#include "ai_chat_host_page_test.moc"

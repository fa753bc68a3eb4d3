// The chat's file cards against the fake service (record, sign-in, failures, pictures) and the chat
// screen with a real engine and context: "AI 问答" is offered, a question's answer reveals line by
// line and settles into Markdown with its formula, file card, citations and thinking card in its
// message item; the layout check at both sizes.
#include "test_main.h"

#include "account_screens_support.h"
#include "app_composition.h"
#include "app_context.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "chat/controllers/ai_chat_screen_state.h"
#include "foundation/async/guarded.h"
#include "foundation/net/http_client.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "outcome.h"
#include "files/providers/upload_provider.h"
#include "chat/screens/ai_chat_composer.h"
#include "chat/screens/ai_chat_screen.h"
#include "chat/widgets/ai_chat_message_list_view.h"
#include "chat/screens/ai_chat_embedded_files.h"
#include "api/api_exception.h"
#include "chat/widgets/ai_chat_markdown_view.h"
#include "chat/widgets/ai_chat_streaming_lines_view.h"
#include "kit/app_lifecycle.h"
#include "kit/snack_bar.h"
#include "kit/snack_bar_host.h"

#include <QBuffer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;
using namespace std::chrono_literals;

namespace {

const QString kPhone = QStringLiteral("13800000001");
// Used in the sign-in reply and again in the expected download and preview results, so both sides
// agree on the workspace.
const QString kContext = QStringLiteral("org_member:5");
const QString kStream = QStringLiteral("/ai/expert/chat/stream");

Json context() { return contextJson(kContext, QStringLiteral("7"), QStringLiteral("一号单位")); }
// The personal identity comes first and the organisation second; signIn() makes the organisation
// the current one.
Json allContexts() { return Json::array({contextJson(QStringLiteral("personal")), context()}); }

// Frames one server-sent event: "data: ", the JSON on a single line, then an empty line. The
// compact form matters because a line break inside the JSON would split the event.
QByteArray sse(const Json &event) { return "data: " + json::dumpCompact(event) + "\n\n"; }

// Encodes a real picture of a known size, so a test can compare the decoded size with what it
// asked for. The buffer writes straight into the returned bytes.
QByteArray png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The answer to a file detail request. The name is UTF-8 text and comes back in the options sheet;
// type and size are fixed because the tests do not vary them.
ServerReply detail(qint64 id, const char *name) {
  return FakeReply::ok({{"id", id}, {"name", name}, {"type", "pdf"}, {"size", 2048}});
}

}  // namespace

// Runs against a scripted fake service. Everything is built anew for each test function and each
// data row, so replies, sessions and cached pictures do not pass from one to the next.
class AiChatPaneTest : public QObject {
  Q_OBJECT

 private:
  // The members below borrow from those above them by pointer or reference. init() therefore
  // builds them from top to bottom, and cleanup() releases them from bottom to top.
  std::unique_ptr<Harness> h;
  std::unique_ptr<files::UploadProvider> uploads;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<net::RequestScope> scope;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<chat::AiChatEmbeddedFiles> files;

  // Scripts the login reply and waits for the login to finish, leaving a session with the token
  // "tok-1" in the organisation's context. Tests about a signed-out user leave it out or call it
  // late.
  void signIn() {
    h->svc.on("POST", apiPath("login.php"),
              FakeReply::ok(Json{{"sessionToken", "tok-1"}, {"userInfo", userJson(kPhone, context(), allContexts())}}));
    awaitTask(h->auth->login(kPhone, QStringLiteral("secret"), account::AgreementConsentPayload::current()));
  }
  // Empty when the window has no snack bar host, so it can be polled before the first message
  // appears.
  QString snackText() {
    auto *host = kit::SnackBarHost::of(window.get(), false);
    return host ? host->currentText() : QString();
  }
  // A button that exists but is hidden counts as no action. That is how the 403 and 404 rows can
  // expect an empty text.
  QString snackAction() {
    auto *host = kit::SnackBarHost::of(window.get(), false);
    return host && host->current() && host->current()->actionButton() && host->current()->actionButton()->isVisible()
               ? host->current()->actionButton()->text()
               : QString();
  }

 private Q_SLOTS:
  void init() {
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    // Both stores live on disk and outlast a test. Left in place, they could supply a conversation
    // or file details that the fake service is meant to give.
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    uploads = std::make_unique<files::UploadProvider>(h->auth->apiService(), &h->activity);
    AppContext::Dependencies dependencies;
    dependencies.uploads = uploads.get();
    ctx = makeContext(*h, std::move(dependencies));
    h->commitEverySwitch(allContexts());
    scope = std::make_unique<net::RequestScope>();
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    // Shown because isVisible() is false for a child of a hidden window, and the snack bar's
    // action is read through it.
    window->show();
    files = std::make_unique<chat::AiChatEmbeddedFiles>(*h->auth, *scope, window.get());
  }
  void cleanup() {
    // First to go, since it uses the sign-in, the request scope and the window.
    files.reset();
    window.reset();
    scope.reset();
    ctx.reset();
    uploads.reset();
    h.reset();
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
    // Delivers events still queued after the teardown, so they do not run in the middle of the
    // next test.
    QCoreApplication::processEvents();
  }

  // An empty action means that no button is offered: signing in helps for 401, another try helps
  // for 408, 429, 502 and a dropped connection, and neither helps for 403 or 404. Status 0 is this
  // table's mark for a connection closed without an answer.
  void failureTable_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("action");
    QTest::newRow("401") << 401 << QStringLiteral("登录状态已失效") << QStringLiteral("登录");
    QTest::newRow("403") << 403 << QStringLiteral("当前工作区无权查看此文件") << QString();
    QTest::newRow("404") << 404 << QStringLiteral("文件不存在或已被移除") << QString();
    QTest::newRow("408") << 408 << QStringLiteral("加载超时，请重试") << QStringLiteral("重试");
    QTest::newRow("429") << 429 << QStringLiteral("请求较多，请稍后重试") << QStringLiteral("重试");
    QTest::newRow("502") << 502 << QStringLiteral("文件暂时无法加载，请重试") << QStringLiteral("重试");
    // The API client reports a dropped connection as its own failure (code 0), not as the transport's.
    QTest::newRow("dropped") << 0 << QStringLiteral("文件暂时无法加载，请重试") << QStringLiteral("重试");
  }
  void failureTable() {
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, action);
    signIn();
    // The service's own text is the same in all the error rows and differs from each expected one,
    // so the message shown must come from the kind of failure and not from the reply.
    h->svc.on("GET", apiPath("get_file_detail.php"),
              status == 0 ? FakeReply::closeWithoutAnswer() : FakeReply::error(status, QStringLiteral("失败"), status));
    awaitTask(files->_handleEmbeddedFileTap(12));
    // Only the text is polled. The action belongs to the same snack bar, so it can be compared at
    // once.
    QTRY_COMPARE(snackText(), text);
    QCOMPARE(snackAction(), action);
  }

  void classification() {
    using Action = chat::AiChatEmbeddedFileFailureAction;
    // Takes the error by its own type, so the exception pointer holds exactly that type and the
    // classifier can tell the cases apart.
    const auto of = [](auto error) { return chat::classifyAiChatEmbeddedFileFailure(std::make_exception_ptr(error)); };
    // A timeout of the transport is not the same as a 408 answer: this one reads as a failed
    // connection, while the table above expects the loading timeout text for 408.
    QCOMPARE(of(net::HttpError(net::HttpFailure::Timeout, QStringLiteral("t"))).message, QStringLiteral("网络连接失败，请重试"));
    QCOMPARE(of(net::HttpError(net::HttpFailure::Socket, QStringLiteral("s"))).action, Action::retry);
    // Code 0 is how the API client reports a dropped connection, so the text equals that of the
    // table's last row.
    QCOMPARE(of(api::ApiException(QStringLiteral("x"), 0)).message, QStringLiteral("文件暂时无法加载，请重试"));
    // An error of an unknown type still offers another try.
    QCOMPARE(of(std::runtime_error("x")).action, Action::retry);
  }

  void signedOutTapAsksForSignInThenOpens() {
    h->svc.on("GET", apiPath("get_file_detail.php"), detail(12, "报告.pdf"));
    auto logins = std::make_shared<int>(0);
    // Stands in for the sign-in page: it completes a real login against the fake service and
    // returns. The caller must then go on to the file by itself.
    files->setLoginOpener([this, logins]() -> QCoro::Task<> {
      ++*logins;
      signIn();
      co_return;
    });
    // Set up before the tap, so an opening that came too early would be counted too.
    QSignalSpy opened(files.get(), &chat::AiChatEmbeddedFiles::optionsOpened);
    awaitTask(files->_handleEmbeddedFileTap(12));
    QCOMPARE(snackText(), QStringLiteral("登录后查看文件"));
    QCOMPARE(snackAction(), QStringLiteral("登录"));
    // This is the single press the user makes. The options must open from it without a second tap
    // on the file.
    kit::SnackBarHost::of(window.get())->current()->actionButton()->click();
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(*logins, 1);
    QCOMPARE(opened.at(0).at(0).toLongLong(), 12);
    auto *sheet = window->findChild<QWidget *>(QStringLiteral("file-options-sheet"));
    QVERIFY(sheet);
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("file-options-name"))->text(), QStringLiteral("报告.pdf"));
  }

  void cancelledSignInDoesNothingMore() {
    // Returning without a session is what closing the sign-in page looks like to the caller.
    files->setLoginOpener([]() -> QCoro::Task<> { co_return; });
    QSignalSpy opened(files.get(), &chat::AiChatEmbeddedFiles::optionsOpened);
    awaitTask(files->_loginAndRetryEmbeddedFile(12));
    // Leaves time for a late request or sheet to show itself; without it the two zeros below would
    // prove little.
    settle();
    QCOMPARE(opened.size(), 0);
    QCOMPARE(h->svc.requests("GET", apiPath("get_file_detail.php")).size(), 0);
  }

  void optionsDownload() {
    signIn();
    h->svc.on("GET", apiPath("get_file_detail.php"), detail(12, "报告.pdf"));
    auto downloaded = std::make_shared<QString>();
    files->setDownloader([downloaded](files::FileListItem file, QString contextId, QString) -> QCoro::Task<> {
      *downloaded = file.name + u'@' + contextId;
      co_return;
    });
    // Started without waiting for its end, because the test itself has to press a button in the
    // sheet that this task opens.
    async::runDetached(files->_handleEmbeddedFileTap(12));
    QTRY_VERIFY(window->findChild<QPushButton *>(QStringLiteral("file-options-download")));
    // The file screens' options sheet: the file's share address with its code; no preview without a
    // previewer.
    QVERIFY(window->findChild<QLabel *>(QStringLiteral("file-options-address"))->text().endsWith(QStringLiteral("/#/file-viewer/12")));
    QVERIFY(!window->findChild<QLabel *>(QStringLiteral("file-options-qr"))->pixmap().isNull());
    QVERIFY(!window->findChild<QPushButton *>(QStringLiteral("file-options-preview")));
    window->findChild<QPushButton *>(QStringLiteral("file-options-download"))->click();
    // Name and context are joined to check both at once: "报告.pdf@org_member:5".
    QTRY_COMPARE(*downloaded, QStringLiteral("报告.pdf@") + kContext);
    const QString query = QString::fromLatin1(h->svc.requests("GET", apiPath("get_file_detail.php")).first().query);
    QVERIFY(query.contains(QStringLiteral("id=12")));
  }

  // With a previewer (the page gives the in-app preview) the options offer "预览" before "下载";
  // choosing it closes the sheet and previews the file with the context and the session's token.
  void optionsPreview() {
    signIn();
    h->svc.on("GET", apiPath("get_file_detail.php"), detail(12, "报告.pdf"));
    // Holds name, context and token joined by "@", here "报告.pdf@org_member:5@tok-1". It is shared
    // because the previewer stays with the file cards.
    auto previewed = std::make_shared<QString>();
    files->setPreviewer([previewed](files::FileListItem file, QString contextId, QString token) -> QCoro::Task<> {
      *previewed = file.name + u'@' + contextId + u'@' + token;
      co_return;
    });
    async::runDetached(files->_handleEmbeddedFileTap(12));
    QTRY_VERIFY(window->findChild<QPushButton *>(QStringLiteral("file-options-preview")));
    QVERIFY(window->findChild<QPushButton *>(QStringLiteral("file-options-download")));
    window->findChild<QPushButton *>(QStringLiteral("file-options-preview"))->click();
    QTRY_COMPARE(*previewed, QStringLiteral("报告.pdf@") + kContext + QStringLiteral("@tok-1"));
    // Closing may delete the sheet or merely hide it, and either is accepted.
    QTRY_VERIFY(!window->findChild<QWidget *>(QStringLiteral("file-options-sheet")) ||
                !window->findChild<QWidget *>(QStringLiteral("file-options-sheet"))->isVisible());
  }

  void picturesAreCachedAndCapped() {
    signIn();
    h->svc.on("GET", apiPath("public_file_access.php"), FakeReply::bytes(200, png(30, 20), "image/png"));
    const auto first = run(files->_loadEmbeddedImagePreview(7, QStringLiteral("a.png")));
    EXPECT_VALUE(first);
    QCOMPARE(first->value->size(), QSize(30, 20));
    const ServerRequest request = h->svc.lastRequest();
    QVERIFY(QString::fromLatin1(request.query).contains(QStringLiteral("preview=true")));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok-1"));
    // The same id and name again: the request count must stay at 1, which shows that the second
    // picture came from the cache.
    EXPECT_VALUE(run(files->_loadEmbeddedImagePreview(7, QStringLiteral("a.png"))));
    QCOMPARE(h->svc.requests("GET", apiPath("public_file_access.php")).size(), 1);
    QCOMPARE(files->cachedPictures(), 1);

    h->svc.on("GET", apiPath("public_file_access.php"), FakeReply::bytes(403, "no", "text/plain"));
    // A new id, since 7 would be answered from the cache and never reach the refusal.
    EXPECT_FAILURE(run(files->_loadEmbeddedImagePreview(8, QStringLiteral("b.png"))), "std::exception", "file_download_http_403");
    // A body over the cap is never held.
    h->svc.on("GET", apiPath("public_file_access.php"),
              FakeReply::bytes(200, QByteArray(chat::kAiChatPictureMaxBytes + 1, 'x'), "image/png"));
    // The body is one byte longer than kAiChatPictureMaxBytes, the smallest size that must be
    // turned away.
    QVERIFY(run(files->_loadEmbeddedImagePreview(9, QStringLiteral("c.png")))->failure);
    QVERIFY(chat::decodeAiChatPicture(QByteArray("not a picture")).isNull());
    QVERIFY(!chat::decodeAiChatPicture(png(4, 4)).isNull());
  }

  void pictureNeedsASignIn() {
    // There is no signIn() here, so the load must fail for want of a session.
    EXPECT_FAILURE(run(files->_loadEmbeddedImagePreview(7, QStringLiteral("a.png"))), "std::exception", "not_authenticated");
  }

  void theEntryOpensThePaneAndAnAnswerReveals() {
    installScreens(*ctx);
    QVERIFY(ctx->hasScreen(QString::fromLatin1(chat::kAiChatRoute)));

    signIn();
    // An empty list of sessions, so the screen starts without a conversation and the first message
    // is the test's own.
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/sessions"), FakeReply::ok({{"sessions", Json::array()}}));
    h->svc.on("GET", apiPath("get_file_detail.php"), detail(12, "报告.pdf"));
    // One answer with a heading, a formula, a file mark, a table and a closing line. The doubled
    // backslash is C++ escaping; the formula itself has one.
    const QString answer = QStringLiteral(
        "## 结论\n面积 $S=\\pi r^2$ 平方米\n见 [[VELTRO_FILE:id=12|name=报告.pdf]]\n| 指标 | 限值 |\n|---|---|\n| COD | 50 |\n末行");
    QList<QByteArray> events{sse({{"type", "thinking_summary"}, {"seq", 1}, {"text", "检索相关政策"}}),
                             sse({{"type", "content_delta"}, {"seq", 2}, {"text", answer.toStdString()}}),
                             sse({{"type", "part"}, {"seq", 3}, {"part", {{"id", "c1"}, {"type", "citation"}, {"title", "排放标准"},
                                                                          {"url", "https://www.mee.gov.cn/"}, {"display_domain", "mee.gov.cn"}}}}),
                             sse({{"type", "done"}, {"seq", 4}}), "data: [DONE]\n\n"};
    // The pause between events makes the answer arrive in steps, as a stream does, and not as one
    // block.
    h->svc.on("POST", kStream, FakeReply::eventStream(events, 30ms));

    auto engine = makeAiChatScreenState(*ctx);
    chat::AiChatScreenState *state = engine.get();
    // Moves only when advance() is called, which lets the test decide when the answer's lines
    // play. Declared before the pane because the pane refers to it.
    async::FakeClock clock;
    chat::AiChatScreen pane(*state, *h->auth, clock, {});
    // The pane was built on a reference to the state; handing over the owner keeps that state
    // alive as long as the pane.
    pane.adoptState(std::move(engine));
    pane.resize(1280, 720);
    pane.show();
    grabPicture(&pane, QStringLiteral("debug_empty.png"));
    VERIFY_LAYOUT(&pane);

    chat::AiChatComposerInput *input = pane.composer()->input();
    input->setPlainText(QStringLiteral("排放限值？"));
    QTest::keyClick(input, Qt::Key_Return);
    // Compared without a wait: sending must empty the field at once, before the service has
    // answered.
    QVERIFY(input->toPlainText().isEmpty());
    // The newest message comes first, so this waits until the answer has taken its place above the
    // question.
    QTRY_VERIFY(!state->messages().isEmpty() && !state->messages().first().isUser);
    const QString id = state->messages().first().id;
    QTRY_VERIFY(!state->turns().isStreaming() && !state->turns().isSending());
    // The settled answer may still play its lines: the fake clock lets them out.
    for (int i = 0; i < 20 && chat::AiChatStreamingLinesView::hasPlaybackFor(id); ++i) clock.advance(200ms);
    // The loop gives at most 20 steps of 200 ms, which is 4 s of fake time. By then no playback
    // may be left for this answer.
    QTRY_VERIFY(!chat::AiChatStreamingLinesView::hasPlaybackFor(id));
    // The answer's item: its file card, citation chip and thinking card.
    QTRY_VERIFY(pane.findChild<QWidget *>(QStringLiteral("embedded_file_card_12")));
    auto *item = pane.findChild<QWidget *>(QStringLiteral("ai_chat_message_") + id);
    QVERIFY(item);
    QVERIFY(item->findChild<QWidget *>(QStringLiteral("ai_chat_citation_0")));
    QVERIFY(item->findChild<QWidget *>(QStringLiteral("ai_chat_thinking_card"))->isVisible());
    QVERIFY(item->findChild<QWidget *>(QStringLiteral("ai_chat_message_action_copy"))->isVisible());
    settle();
    VERIFY_LAYOUT(&pane);
    grabPicture(&pane, QStringLiteral("ai_chat_pane_1280x720.png"));
    pane.resize(800, 600);
    settle();
    VERIFY_LAYOUT(&pane);
    grabPicture(&pane, QStringLiteral("ai_chat_pane_800x600.png"));
    // The one answer has been shown at two sizes, yet the memo must hold a single entry.
    QCOMPARE(pane.memo().size(), 1);

    // A question sent while scrolled up brings the conversation to its end.
    pane.resize(800, 300);
    chat::AiChatMessageListView *list = pane.messageList();
    QTRY_VERIFY(list->maximumScrollOffset() > 0);
    // The offset counts from the newest message: 0 is the end of the conversation and the maximum
    // is its oldest part.
    list->setScrollOffset(list->maximumScrollOffset());
    settle();
    QVERIFY(list->scrollOffset() > 0);
    input->setPlainText(QStringLiteral("再说一次"));
    QTest::keyClick(input, Qt::Key_Return);
    // The first question, its answer and the new question make three; a new answer may already
    // have joined them.
    QTRY_VERIFY(state->messages().size() >= 3);
    QTRY_COMPARE(list->scrollOffset(), 0.0);
  }
};

// The test class is declared in this source file, so the code Qt's moc generates for it has to be
// included here as well.
VELTRO_TEST_MAIN(AiChatPaneTest)
#include "ai_chat_pane_test.moc"

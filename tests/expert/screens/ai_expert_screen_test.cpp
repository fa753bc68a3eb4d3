// The expert screen by element key against the fake service on the harness's fake clock: empty and
// loading states, a guest's answer streaming with its thinking card and typing out, the finished
// answer with both sections, copy, both answer actions with their dialogs, the session sheet, the
// back address and links, the way in from the route and the workspace, and the layout at 1280x720
// and 800x600 in each state.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "layout_walker.h"
#include "expert/screens/ai_expert_screen.h"
#include "shell/screens/shell_routes.h"
#include "expert/services/ai_expert_storage.h"
#include "test_main.h"
#include "unsaved_leave.h"
#include "foundation/store/unsent_input_store.h"
#include "chat/widgets/ai_chat_markdown_view.h"
#include "chat/widgets/ai_chat_streaming_lines_view.h"
#include "shell/screens/neighbour_screens.h"
#include "expert/widgets/ai_expert_message_model.h"
#include "expert/widgets/ai_expert_message_view.h"
#include "expert/widgets/ai_expert_sections.h"
#include "kit/keyboard.h"
#include "kit/snack_bar.h"

#include <QAbstractItemModelTester>
#include <cmath>
#include <QElapsedTimer>
#include <QTimer>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

using namespace veltro;
using namespace veltro::expert;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace std::chrono_literals;

namespace {

// The stream takes the questions. The session list's path is also the prefix under which the tests
// register single sessions, such as kSessions + "/s1".
const QString kStream = QStringLiteral("/ai/env-expert/chat/stream");
const QString kSessions = QStringLiteral("/ai/env-expert/chat/sessions");
const QString kPhone = QStringLiteral("13800000001");

// One server-sent event: a data line and the blank line that ends it. Newlines inside the payload
// are escaped by the JSON dump, so a Markdown table still travels on a single data line.
QByteArray ev(const Json &payload) { return "data: " + json::dumpCompact(payload) + "\n\n"; }

// Builds the fields the stream events share, then lays extra over them; a key in extra that is
// already set replaces the common value.
Json sse(const char *type, int seq, Json extra = Json::object()) {
  Json e = {{"type", type}, {"turn_id", "turn_srv"}, {"seq", seq}};
  for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
  return e;
}

// Feeds both sections of the finished answer. One of the two citations has a warning and an
// expired validity, which is where the "1/2" checked below comes from; the single active item
// fills the other section.
Json metadata() {
  return {{"citation_basis",
           {{"items", Json::array({{{"source_name", "排污许可证（2019 版）"}, {"citation_warning", "该文件已过期，请以新证为准"},
                                    {"validity", {{"validity_status", "expired"}, {"expires_at", "2024-05-31"}}}},
                                   {{"source_name", "城镇污水处理厂污染物排放标准"}, {"basis", "规章库 · 表 1"}}})}}},
          {"secondary_kb",
           {{"active_items", Json::array({{{"id", "kb1"}, {"source_type", "policy"}, {"authority_level", "official"},
                                           {"question", "超标后多久内上报？"}, {"answer", "发现超标后应立即上报。"}}})}}}};
}

// One turn with seq counting from 1 to 7: two thinking summaries, then the answer in two deltas,
// the first with a heading and a table, the second with an inline and a block formula. Without
// finish the list stops after the text.
QList<QByteArray> answerStream(bool finish = true) {
  QList<QByteArray> out{ev(sse("turn_started", 1, {{"session_id", "sess_1"}})),
                        ev(sse("thinking_summary", 2, {{"text", "查阅相关排放标准"}})),
                        ev(sse("thinking_summary", 3, {{"text", "整理限值与计算方法"}})),
                        ev(sse("thinking_done", 4)),
                        ev(sse("content_delta", 5, {{"text", "## 限值\n\n| 指标 | 限值 |\n|---|---|\n| COD | 50 |\n\n"}})),
                        ev(sse("content_delta", 6, {{"text", "按 $Q = \\sum q_i$ 计算，超标倍数：\n\n$$\nk = \\frac{C}{C_0}\n$$\n"}}))};
  if (finish) {
    // The metadata travels with the done event, so neither section has anything to show while the
    // text is still arriving.
    out << ev(sse("done", 7, {{"session_id", "sess_1"}, {"metadata", metadata()}})) << QByteArray("data: [DONE]\n\n");
  }
  return out;
}

}  // namespace

// Each test gets a new harness and context from init, sets up further replies where it needs them
// and then calls open, which builds the screen and waits for its first session list. Time-driven
// steps such as typing out go through pump, as it moves the fake clock; the QTRY checks just let
// real time pass.
class AiExpertScreenTest : public QObject {
  Q_OBJECT

 private:
  // The order of these three matters: the context is built on the harness and the screen on the
  // context. They are released the other way round, by cleanup and by the reverse destruction of
  // members alike.
  std::unique_ptr<Harness> m_h;
  std::unique_ptr<AppContext> m_context;
  std::unique_ptr<QWidget> m_host;
  // Owned by m_host as its parent, so it dangles once the host is reset and has to be cleared with
  // it.
  AiExpertScreen *m_page = nullptr;
  // Addresses handed to the URL opener that init installs; nothing reaches a real browser.
  QStringList m_opened;
  QStringList m_copied;

  FakeService &svc() { return m_h->svc; }
  template <class T = QWidget>
  T *find(const QString &name) {
    // Searches below the page and gives null if there is no such widget. Dialogs and the session
    // sheet are looked up from m_host instead.
    return m_page->findChild<T *>(name);
  }
  // A widget that doesn't exist counts as not shown. Visibility is judged relative to the page, so
  // it doesn't depend on the state of the window around it.
  bool shown(const QString &name) {
    QWidget *widget = find(name);
    return widget && widget->isVisibleTo(m_page);
  }
  // Waits for a condition while moving both kinds of time: each pass advances the fake clock by 16
  // ms and then handles real events. The limit is measured in real time, so a condition that never
  // comes true fails after about eight seconds however far the fake clock has run.
  bool pump(const std::function<bool()> &predicate, int timeoutMs = 8000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!predicate()) {
      if (elapsed.hasExpired(timeoutMs)) return false;
      m_h->clock.advance(16ms);
      // A short precise wake-up, so that the fake clock moves while the network answers.
      QTimer wake;
      wake.setTimerType(Qt::PreciseTimer);
      wake.setSingleShot(true);
      wake.start(2);
      // WaitForMoreEvents blocks until something arrives; the 2 ms timer makes sure that something
      // does, even when the network is quiet.
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      // processEvents leaves deleteLater objects alone when it is called outside a running event
      // loop, so they are removed here. Otherwise replaced widgets would stay and could still be
      // found by name.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
  }

  // The page has no layout around it in the host, so both get the size by hand.
  void open(QSize size, AiExpertEntrySource source = AiExpertEntrySource::officialWeb, const QString &back = {}) {
    m_host = account_views::makeHost(size);
    m_page = new AiExpertScreen(*m_context, source, back, m_host.get());
    m_page->resize(size);
    m_host->show();
    m_page->show();
    // Both halves are needed: the loading flag can also be false before the request has gone out,
    // and the count alone doesn't say that the reply was taken in.
    QVERIFY(pump([&] { return svc().requestCount("GET", kSessions) >= 1 && !m_page->state().isLoadingSessions(); }));
  }
  void resizeTo(QSize size) {
    m_host->resize(size);
    m_page->resize(size);
    QCoreApplication::processEvents();
  }
  // Replaces whatever is in the field and sends it with the Return key, the way a user does, not
  // through the button.
  void ask(const QString &text) {
    m_page->input()->setFocus();
    m_page->input()->setPlainText(text);
    QTest::keyClick(m_page->input(), Qt::Key_Return);
  }
  // The state keeps its messages newest first, so after a question the first one is its answer.
  // The row may not exist yet, which is why callers test for null.
  AiExpertMessageView *answerRow() { return m_page->messageList()->rowOf(m_page->state().messages().first().id); }
  // Done means more than the end of the stream: the text must also have finished typing out, which
  // clears the streaming id, and the row must have switched to its final view.
  bool answerDone() {
    const auto &state = m_page->state();
    return !state.isStreaming() && !state.isSending() && state.streamingMessageId().isEmpty() && answerRow() &&
           answerRow()->finalView() && answerRow()->finalView()->isVisibleTo(m_page);
  }
  // Checks and photographs the window at both sizes and leaves it at 800x600, so the steps after a
  // call run in the small window. The wait is in real time and doesn't itself advance the fake
  // clock.
  void checkLayout(const QString &picture) {
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      resizeTo(size);
      QTest::qWait(350);  // sheets and dialogs finish sliding in
      VERIFY_LAYOUT(m_host.get());
      grabPicture(m_host.get(), picture + QStringLiteral("-%1.png").arg(size.width()));
    }
  }

 private Q_SLOTS:
  void init() {
    // Snapshots are files on disk and outlive a test; an old conversation would otherwise be
    // restored into a screen that should start empty.
    AiExpertSnapshots::removeEverything();
    m_h = std::make_unique<Harness>();
    QVERIFY(m_h->start());
    svc().on("POST", QStringLiteral("/ai/env-expert/guest/token"),
             FakeReply::json(200, {{"status", "ok"}, {"guest_token", "gt1"}, {"guest_id", "g1"}, {"expires_at", "2099-01-01T00:00:00Z"}}));
    // The default is a guest with no sessions. Tests that need a list register their own reply for
    // the same path before they call open.
    svc().on("GET", kSessions, FakeReply::json(200, {{"status", "ok"}, {"sessions", Json::array()}}));
    // The 30 ms between events keep the turn streaming long enough for the tests to see the states
    // in between.
    svc().on("POST", kStream, FakeReply::eventStream(answerStream(), 30ms));
    m_context = account_views::makeContext(*m_h);
    m_opened.clear();
    m_copied.clear();
    // The opener is static and shared by all screens, so it is set again for each test and returns
    // true to report the address as opened.
    AiExpertScreen::setUrlOpener([this](const QUrl &url) {
      m_opened << url.toString();
      return true;
    });
    AiExpertScreen::setClipboardWriter([this](const QString &text) { m_copied << text; });
  }
  void cleanup() {
    // The host goes first and takes the page with it, while the context and the harness it uses
    // are still alive.
    m_host.reset();
    m_page = nullptr;
    m_context.reset();
    m_h.reset();
    // Both hooks hold a pointer to this test object, so they are cleared before anything else can
    // call them.
    AiExpertScreen::setUrlOpener({});
    AiExpertScreen::setClipboardWriter({});
  }

  // A question typed and not sent is asked about by every way out of the window, kept on this
  // computer past the screen (a close, a crash, an ended session), brought back into the empty
  // field, and gone once it is sent.
  void anUnsentQuestionIsKeptUntilSent() {
    // The store is a single object for the whole process and keeps its copies beyond a test. The
    // key is therefore removed before the screen opens, and the scope is emptied again at the end.
    store::UnsentInputStore &copies = store::UnsentInputStore::instance();
    copies.setScope(kPhone, QStringLiteral("guest"));
    const QString scope = copies.scope();
    const QString key = QStringLiteral("ai-expert-question");
    copies.remove(scope, key);
    open(QSize(1280, 720));
    m_page->input()->setFocus();
    m_page->input()->insertPlainText(QStringLiteral("排放口的限值是多少"));
    QVERIFY(test::leavingAsksOnceAndStays(m_context->activity()));
    // The copy is written some time after the typing and not with it, so the test has to wait for
    // it.
    QVERIFY(pump([&] { return copies.find(scope, key).has_value(); }));
    // The screen goes as with a crash or a closed window; the next one offers the question.
    m_host.reset();
    // The page was deleted with its host; open sets the pointer anew.
    m_page = nullptr;
    // The activity belongs to the context, which outlives the screen. A screen that goes must
    // withdraw its unsaved input, or the window would keep asking about a field that no longer
    // exists.
    QVERIFY(!m_context->activity().hasUnsavedInput());
    open(QSize(1280, 720));
    QDialog *offer = nullptr;
    QVERIFY(pump([&] {
      return (offer = m_host->findChild<QDialog *>(QStringLiteral("unsent-input-offer"))) && offer->isVisible();
    }));
    QVERIFY(m_page->input()->toPlainText().isEmpty());  // nothing applied before the user answers
    offer->findChild<QPushButton *>(QStringLiteral("unsent-input-offer-restore"))->click();
    QVERIFY(pump([&] { return m_page->input()->toPlainText() == QStringLiteral("排放口的限值是多少"); }));
    // Restoring doesn't use up the copy. It stays until the question is sent, so a second crash in
    // between loses nothing.
    QVERIFY(copies.find(scope, key));
    m_page->input()->setFocus();
    QTest::keyClick(m_page->input(), Qt::Key_Return);
    // The request and the emptied field are awaited together, since the copy may go only once the
    // question is on its way.
    QVERIFY(pump([&] { return svc().requestCount("POST", kStream) == 1 && m_page->input()->toPlainText().isEmpty(); }));
    QVERIFY(!copies.find(scope, key));
    QVERIFY(!m_context->activity().hasUnsavedInput());
    QVERIFY(pump([&] { return answerDone(); }));
    copies.setScope(QString(), QString());
  }

  void theScreenIsReachable() {
    QVERIFY(m_context->hasScreen(QString::fromLatin1(kAiExpertHomeRoute)));
    // The route passes the entry source by name. The page is made without a parent, so the
    // unique_ptr is its owner.
    std::unique_ptr<QWidget> page(m_context->createPage(shell::routes::kAiExpertPage, nullptr,
                                                        QVariantMap{{QStringLiteral("source"), QStringLiteral("appHome")}}));
    auto *expert = qobject_cast<AiExpertScreen *>(page.get());
    QVERIFY(expert);
    QCOMPARE(expert->state().entrySource(), AiExpertEntrySource::appHome);
    // The way back depends on the source: from the app it names the home page, while the web entry
    // used elsewhere here names the official site.
    QCOMPARE(expert->_backTooltipText(), QStringLiteral("返回首页"));
  }

  void signingOutRemovesThatAccountsConversations() {
    m_h->signIn(kPhone, QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    // One message is enough to make a snapshot that can be read back, which the checks at the end
    // rely on.
    const Json snapshot = {{"messages", Json::array({{{"id", "m"}, {"role", "user"}, {"content", "问"}}})}};
    AiExpertSnapshots::write(QStringLiteral("user_13800000001"), snapshot);
    // The same account inside an organization has an actor key of its own, yet signing out has to
    // remove this one along with the personal one.
    AiExpertSnapshots::write(QStringLiteral("user_13800000001_organization_org_member_12"), snapshot);
    AiExpertSnapshots::write(QStringLiteral("user_13900000002"), snapshot);
    AiExpertSnapshots::write(QStringLiteral("guest_g1"), snapshot);
    // Kept as files named by a hash, readable by the owner only; the phone number is nowhere in a name.
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    const QStringList folders = data.entryList({QStringLiteral("expert_snapshots_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    // Four snapshots but three folders: both keys of the first account share one, the second
    // account and the guest have their own. That lets an account's conversations be removed
    // together.
    QCOMPARE(folders.size(), 3);
    for (const QString &folder : folders) {
      QVERIFY(!folder.contains(kPhone));
      for (const QFileInfo &file : QDir(data.filePath(folder)).entryInfoList(QDir::Files)) {
        QVERIFY(file.fileName().contains(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))));
        // Masks out the other bits and expects nothing to remain, so neither the group nor others
        // can read the file.
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
      }
    }
    svc().on("POST", apiPath("logout.php"), FakeReply::ok(Json::object()));
    awaitTask(m_h->auth->logout());
    // Removal may finish a little after the logout task, so it is waited for. Once this one is
    // gone the organization's must be gone too, while the other account and the guest keep theirs.
    QTRY_VERIFY(!AiExpertSnapshots::read(QStringLiteral("user_13800000001")));
    QVERIFY(!AiExpertSnapshots::read(QStringLiteral("user_13800000001_organization_org_member_12")));
    QVERIFY(AiExpertSnapshots::read(QStringLiteral("user_13900000002")));
    QVERIFY(AiExpertSnapshots::read(QStringLiteral("guest_g1")));
  }

  void emptyAndLoadingStates() {
    open(QSize(1280, 720));
    QVERIFY(shown("ai_expert_empty"));
    QVERIFY(!shown("ai_expert_message_list"));
    QCOMPARE(find<QPushButton>("ai_expert_back")->toolTip(), QStringLiteral("返回官网"));
    QVERIFY(!find<QPushButton>("ai_expert_send")->isEnabled());
    // Spaces alone are no question: the button stays off.
    m_page->input()->setPlainText(QStringLiteral("   "));
    QVERIFY(!find<QPushButton>("ai_expert_send")->isEnabled());
    // The key takes another way than the button and has to be stopped separately. settle gives a
    // wrongly sent request the time to show up before the count is taken.
    QTest::keyClick(m_page->input(), Qt::Key_Return);
    settle();
    QCOMPARE(svc().requestCount("POST", kStream), 0);
    checkLayout(QStringLiteral("ai-expert-empty"));

    // A session that takes its time shows the ring in place of the conversation.
    svc().on("GET", kSessions + QStringLiteral("/s1"),
             FakeReply::json(200, {{"status", "ok"}, {"messages", Json::array({{{"role", "user"}, {"content", "旧问题"}}})}})
                 .withDelay(300ms));
    // Called on the state directly, since the ring is what matters here and not the session sheet.
    // The reply's 300 ms delay keeps the ring up long enough to be seen.
    m_page->state().loadSession(QStringLiteral("s1"));
    QTRY_VERIFY(shown("ai_expert_loading"));
    QVERIFY(!shown("ai_expert_empty"));
    QTRY_VERIFY(shown("ai_expert_message_list"));
    QVERIFY(!shown("ai_expert_loading"));
  }

  void aGuestAnswerTypesOutThenShowsItsSections() {
    open(QSize(1280, 720));
    // Watches the model for the rest of the test and fails it if rows are inserted, removed or
    // changed without the proper signals.
    QAbstractItemModelTester tester(m_page->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    ask(QStringLiteral("污水排放限值是多少？"));
    // The field empties at once, before any part of the answer has arrived.
    QCOMPARE(m_page->input()->toPlainText(), QString());
    QTRY_VERIFY(shown("ai_expert_message_list"));
    // The question and the row for its answer appear together. The model runs oldest first, so row
    // 0 is the question, whereas the state's own list starts with the newest.
    QCOMPARE(m_page->model()->rowCount(), 2);
    QVERIFY(m_page->model()->index(0, 0).data(AiExpertMessageModel::IsUserRole).toBool());

    // Streaming: the stop button and the line under the composer, the thinking card open.
    QVERIFY(pump([&] { return m_page->state().isStreaming() && answerRow() && answerRow()->findChild<QWidget *>("ai_expert_thinking_card")->isVisibleTo(m_page); }));
    // Send and stop take turns: while an answer runs, the one button replaces the other.
    QVERIFY(shown("ai_expert_stop"));
    QVERIFY(!shown("ai_expert_send"));
    QVERIFY(shown("ai_expert_generating"));
    checkLayout(QStringLiteral("ai-expert-streaming"));

    // Typing out: the committed lines only, never the line being typed.
    QVERIFY(pump([&] { return answerRow()->linesView() && !answerRow()->linesView()->shownLines().isEmpty(); }));
    // From here on the row has its final view; the lines used for typing out are no longer what is
    // read.
    QVERIFY(pump([&] { return answerDone(); }));
    AiExpertMessageView *row = answerRow();
    // The final view holds its text in several segments, so they are joined before a search that
    // shouldn't depend on where they were split.
    const QString joined = row->finalView()->textSegments().join(u'\n');
    QVERIFY2(joined.contains(QStringLiteral("| COD | 50 |")), qPrintable(joined));
    QVERIFY(joined.contains(QStringLiteral("veltro-formula:")));  // formulas through the chat's renderer
    QVERIFY(!shown("ai_expert_stop"));
    auto *experience = row->findChild<AiExpertAnswerSection *>("ai_expert_experience");
    auto *citations = row->findChild<AiExpertAnswerSection *>("ai_expert_citations");
    QVERIFY(experience->isVisibleTo(m_page) && citations->isVisibleTo(m_page));
    QCOMPARE(experience->title(), QStringLiteral("参考内容"));
    QVERIFY(experience->isExpanded());
    QCOMPARE(citations->title(), QStringLiteral("引用提示"));
    // One citation with a warning out of two in all.
    QCOMPARE(citations->countText(), QStringLiteral("1/2"));
    QVERIFY(citations->isExpanded());
    QCOMPARE(citations->cardCount(), 2);
    // Closing and opening goes through the message's flag.
    QTest::mouseClick(citations->header(), Qt::LeftButton);
    // The flag changes first and the section follows it, hence the wait after each click.
    QTRY_VERIFY(!citations->isExpanded());
    QTest::mouseClick(citations->header(), Qt::LeftButton);
    QTRY_VERIFY(citations->isExpanded());
    checkLayout(QStringLiteral("ai-expert-finished"));

    // Copy takes the displayed text.
    QVERIFY(account_views::click(row, QStringLiteral("ai_expert_copy")));
    QCOMPARE(m_copied.size(), 1);
    // The copied text is the Markdown source, heading marks included, not the rendered text.
    QVERIFY(m_copied.first().startsWith(QStringLiteral("## 限值")));
    QTRY_COMPARE(kit::currentSnackBarText(m_page), QStringLiteral("已复制回答内容"));
  }

  void aLongPromptWrapsAtAnyCharacter_data() {
    // Neither prompt has a space, so wrapping at words alone would leave a line far wider than the
    // bubble. The path adds slashes, dashes and dots, where a break might be placed differently.
    QTest::addColumn<QString>("prompt");
    QTest::newRow("3000 x") << QString(3000, QLatin1Char('x'));
    QTest::newRow("a path") << QStringLiteral("/srv/archive/2026/environmental/reports/chapter-three/appendix/monitoring-summary.xlsx");
  }
  void aLongPromptWrapsAtAnyCharacter() {
    QFETCH(QString, prompt);
    open(QSize(800, 600));
    ask(prompt);
    QLabel *bubble = nullptr;
    QVERIFY(pump([&] {
      bubble = m_page->findChild<QLabel *>(QStringLiteral("ai_expert_user_bubble"));
      // The full text must be in the label, unshortened, before anything is measured.
      return bubble && bubble->isVisibleTo(m_page) && bubble->text() == prompt;
    }));
    QVERIFY(pump([&] { return answerDone(); }));
    QCoreApplication::processEvents();
    QWidget *row = bubble->parentWidget();
    // The bubble has to end inside its row, with nothing running out at the right.
    QVERIFY(bubble->geometry().right() < row->width());
    // Once the rows have settled.
    QTRY_VERIFY2(bubble->height() >= bubble->heightForWidth(bubble->width()),
                 qPrintable(QStringLiteral("%1 high, needs %2").arg(bubble->height()).arg(bubble->heightForWidth(bubble->width()))));
    const QFontMetrics metrics(bubble->font());
    // The least number of lines the text can take: its width on one line divided by the width
    // inside the bubble, rounded up. At 8 px a character, 3000 characters are 24000 px; with 480
    // px inside that makes 50 lines.
    const int lines = int(std::ceil(double(metrics.horizontalAdvance(prompt)) / bubble->contentsRect().width()));
    // Compares the real height with that minimum, less 2 px for rounding. A label that reported a
    // height for fewer lines would pass the check above and still cut text off.
    QVERIFY2(bubble->contentsRect().height() >= lines * metrics.lineSpacing() - 2,
             qPrintable(QStringLiteral("%1 px for %2 lines").arg(bubble->contentsRect().height()).arg(lines)));
  }

  void bothAnswerActionsWithTheirDialogs() {
    m_h->signIn(kPhone, QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    // Both endpoints accept what they get, so the test is about what the screen sends and shows.
    svc().on("POST", apiPath("secondary_kb_candidate_submit.php"), FakeReply::ok({{"id", 1}}));
    svc().on("POST", apiPath("ai_result_archive_candidates.php"), FakeReply::ok({{"id", 2}}));
    open(QSize(1280, 720));
    ask(QStringLiteral("超标怎么办？"));
    QVERIFY(pump([&] { return answerDone(); }));
    AiExpertMessageView *row = answerRow();
    QTRY_VERIFY(row->findChild<QPushButton *>("ai_expert_action_save"));
    QCOMPARE(row->findChild<QPushButton *>("ai_expert_action_save")->toolTip(), QStringLiteral("保存回答"));
    QCOMPARE(row->findChild<QPushButton *>("ai_expert_action_correct")->toolTip(), QStringLiteral("更正回答"));

    // Save: cancelled once, then confirmed. The actions show once the row has settled after the
    // answer, which can be a frame after the engine reports it done.
    QTRY_VERIFY(account_views::findOpen<QPushButton>(row, QStringLiteral("ai_expert_action_save")));
    QVERIFY(account_views::click(row, QStringLiteral("ai_expert_action_save")));
    QTRY_VERIFY(account_views::findOpen<QDialog>(m_host.get(), QStringLiteral("ai_expert_save_dialog")));
    QDialog *dialog = account_views::findOpen<QDialog>(m_host.get(), QStringLiteral("ai_expert_save_dialog"));
    // The dialog must show the question that belongs to this answer.
    QCOMPARE(dialog->findChild<QLabel *>("ai_expert_save_question")->text(), QStringLiteral("超标怎么办？"));
    checkLayout(QStringLiteral("ai-expert-save-dialog"));
    QVERIFY(account_views::click(dialog, QStringLiteral("ai_expert_save_dialog-cancel")));
    // Cancelling gives the button back, ready for another try, and the count below shows that
    // nothing was sent.
    QTRY_VERIFY(row->findChild<QPushButton *>("ai_expert_action_save") &&
                row->findChild<QPushButton *>("ai_expert_action_save")->isEnabled());
    QCOMPARE(svc().requestCount("POST", apiPath("secondary_kb_candidate_submit.php")), 0);
    QVERIFY(account_views::click(row, QStringLiteral("ai_expert_action_save")));
    QTRY_VERIFY(account_views::findOpen<QDialog>(m_host.get(), QStringLiteral("ai_expert_save_dialog")));
    QVERIFY(account_views::click(account_views::findOpen<QDialog>(m_host.get(), QStringLiteral("ai_expert_save_dialog")),
                                 QStringLiteral("ai_expert_save_dialog-confirm")));
    QTRY_COMPARE(kit::currentSnackBarText(m_page), QStringLiteral("已保存，等待确认"));
    // An answer that was saved can't be corrected as well: the second action disappears and the
    // first stays behind, disabled, as a sign that it is done.
    QTRY_VERIFY(!row->findChild<QPushButton *>("ai_expert_action_correct"));
    QTRY_COMPARE(row->findChild<QPushButton *>("ai_expert_action_save")->toolTip(), QStringLiteral("已保存"));
    QVERIFY(!row->findChild<QPushButton *>("ai_expert_action_save")->isEnabled());

    // Correct the next answer: "提交" waits for a corrected text; the note's secret is removed.
    ask(QStringLiteral("再问一次"));
    QVERIFY(pump([&] { return answerDone(); }));
    // answerRow follows the newest message, so it has to be asked again after a second question;
    // the old pointer still means the saved answer.
    row = answerRow();
    QTRY_VERIFY(row->findChild<QPushButton *>("ai_expert_action_correct"));
    QTRY_VERIFY(account_views::findOpen<QPushButton>(row, QStringLiteral("ai_expert_action_correct")));
    QVERIFY(account_views::click(row, QStringLiteral("ai_expert_action_correct")));
    QTRY_VERIFY(account_views::findOpen<QDialog>(m_host.get(), QStringLiteral("ai_expert_correction_dialog")));
    dialog = account_views::findOpen<QDialog>(m_host.get(), QStringLiteral("ai_expert_correction_dialog"));
    auto *corrected = dialog->findChild<QPlainTextEdit *>("ai_expert_correction_answer");
    auto *submit = dialog->findChild<QPushButton *>("ai_expert_correction_dialog-submit");
    // The field starts with the answer itself, so the user edits it instead of writing anew, and
    // submitting is possible from the start.
    QVERIFY(corrected->toPlainText().startsWith(QStringLiteral("## 限值")));
    QVERIFY(submit->isEnabled());
    // Blanks and newlines alone count as no text.
    corrected->setPlainText(QStringLiteral("  \n "));
    QVERIFY(!submit->isEnabled());
    corrected->setPlainText(QStringLiteral("应当在 1 小时内上报。"));
    // The note looks like a password assignment, which must not leave the computer as typed.
    dialog->findChild<QPlainTextEdit *>("ai_expert_correction_note")->setPlainText(QStringLiteral("password=hunter2"));
    checkLayout(QStringLiteral("ai-expert-correction-dialog"));
    QVERIFY(account_views::click(dialog, QStringLiteral("ai_expert_correction_dialog-submit")));
    QTRY_COMPARE(kit::currentSnackBarText(m_page), QStringLiteral("更正已提交，等待确认"));
    // The last request is the correction; the one before it was the save, sent to the same
    // endpoint.
    const Json sent = requestJson(svc().requests("POST", apiPath("secondary_kb_candidate_submit.php")).last());
    QCOMPARE(sent["answer"], "应当在 1 小时内上报。");
    QCOMPARE(sent["evidence_json"]["feedback"], "correction");
    // The value is replaced by a visible placeholder, so a reader can tell that something was
    // taken out.
    QVERIFY(QString::fromStdString(sent["evidence_json"]["user_note"]).contains(QStringLiteral("[已移除敏感信息]")));
    QVERIFY(!QString::fromStdString(sent["evidence_json"]["user_note"]).contains(QStringLiteral("hunter2")));
  }

  void theSessionSheetListsLoadsAndStartsAnew() {
    // Replaces the empty list from init and must come before open, which fetches the list. The
    // second session lacks a title, a count and a last message time, so the sheet has to fall back
    // for each.
    svc().on("GET", kSessions,
             FakeReply::json(200, {{"status", "ok"},
                                   {"sessions", Json::array({{{"session_id", "s2"}, {"title", "排放限值"}, {"message_count", 4},
                                                              {"last_message_at", "2026-12-14T10:20:30Z"}},
                                                             {{"session_id", "s1"}, {"created_at", "2026-12-01T08:00:00.5Z"}}})}}));
    svc().on("GET", kSessions + QStringLiteral("/s2"),
             FakeReply::json(200, {{"status", "ok"}, {"messages", Json::array({{{"role", "user"}, {"content", "第二个会话"}}})}}));
    svc().on("GET", kSessions + QStringLiteral("/s1"),
             FakeReply::json(200, {{"status", "ok"}, {"messages", Json::array({{{"role", "user"}, {"content", "第一个会话"}}})}}));
    open(QSize(1280, 720));
    // Two sessions are listed and the screen loads the first by itself, so the conversation is
    // there before the sheet is opened.
    QVERIFY(pump([&] { return m_page->state().messages().size() == 1; }));  // the latest, at start
    QVERIFY(account_views::click(m_page, QStringLiteral("ai_expert_history")));
    QTRY_VERIFY(account_views::findOpen<QWidget>(m_host.get(), QStringLiteral("ai_expert_session_sheet_content")));
    QWidget *sheet = account_views::findOpen<QWidget>(m_host.get(), QStringLiteral("ai_expert_session_sheet_content"));
    auto *current = sheet->findChild<QPushButton *>("ai_expert_session_s2");
    QVERIFY(current && current->property("selected").toBool());
    auto *other = sheet->findChild<QPushButton *>("ai_expert_session_s1");
    // Without a title the session is listed as a new conversation.
    QCOMPARE(other->findChild<QLabel *>("ai_expert_session_title")->text(), QStringLiteral("新对话"));
    // The screens' one clock, the service's text in the tooltip.
    QVERIFY(other->accessibleName().contains(QStringLiteral("消息 0 条 · 2026-12-01 16:00:00")));
    // The tooltip keeps the service's own text with its fraction and Z, while the name above shows
    // 08:00 UTC as 16:00.
    QCOMPARE(other->toolTip(), QStringLiteral("2026-12-01T08:00:00.5Z"));
    checkLayout(QStringLiteral("ai-expert-sessions"));
    QTest::mouseClick(other, Qt::LeftButton);
    // The id and the content are awaited together, as the new id alone wouldn't prove that its
    // messages have replaced the old ones.
    QVERIFY(pump([&] { return m_page->state().sessionId() == std::optional<QString>(QStringLiteral("s1")) &&
                              m_page->state().messages().first().content == u"第一个会话"; }));

    QVERIFY(account_views::click(m_page, QStringLiteral("ai_expert_history")));
    QTRY_VERIFY(account_views::findOpen<QPushButton>(m_host.get(), QStringLiteral("ai_expert_sheet_new")));
    QVERIFY(account_views::click(m_host.get(), QStringLiteral("ai_expert_sheet_new")));
    QTRY_VERIFY(shown("ai_expert_empty"));
    // The session id is absent and not an empty string, so no session is current any more.
    QCOMPARE(m_page->state().sessionId(), std::nullopt);
  }

  void aLongSessionRendersTheRowsNearTheView() {
    Json messages = Json::array();
    // 120 pairs make 240 rows. Even rows hold questions and odd rows answers, each with a table
    // that is costly to render.
    for (int i = 0; i < 120; ++i) {
      messages.push_back({{"role", "user"}, {"content", json::str(QStringLiteral("问题 %1").arg(i))}});
      messages.push_back({{"role", "assistant"},
                          {"content", json::str(QStringLiteral("## 回答 %1\n\n| 指标 | 限值 |\n|---|---|\n| COD | %1 |\n\n说明。").arg(i))}});
    }
    svc().on("GET", kSessions, FakeReply::json(200, {{"status", "ok"}, {"sessions", Json::array({{{"session_id", "long"}}})}}));
    svc().on("GET", kSessions + QStringLiteral("/long"), FakeReply::json(200, {{"status", "ok"}, {"messages", messages}}));
    open(QSize(1280, 720));
    QVERIFY(pump([&] { return m_page->messageList()->rowCount() == 240; }));
    AiExpertMessageList *list = m_page->messageList();
    // The view starts at the newest message, so the last row, an answer, is among the first to be
    // built.
    QTRY_VERIFY(list->row(239)->isRealized());
    int realized = 0;
    // Counts the answers alone, as i % 2 == 1 holds for their rows. Out of 120, fewer than 40 may
    // be built.
    for (int i = 0; i < list->rowCount(); ++i) realized += list->row(i)->isRealized() && i % 2 == 1;
    QVERIFY2(realized < 40, qPrintable(QString::number(realized)));
    QVERIFY(!list->row(1)->isRealized());
    // Rows that aren't built still need a height. Without one the scroll range would collapse and
    // the bottom would be reached too early.
    QTRY_VERIFY(list->verticalScrollBar()->maximum() > 10000 && list->isAtBottom());
    // The reader goes to the top: the rows there get their answers, and the view stays there.
    list->verticalScrollBar()->setValue(0);
    QTRY_VERIFY(list->row(1)->isRealized());
    QTRY_VERIFY(list->row(1)->height() > 0);
    // The rows at the top change height as they are built; the reader's place must not move with
    // them.
    QCOMPARE(list->verticalScrollBar()->value(), 0);
    QVERIFY(list->row(1)->finalView());
    VERIFY_LAYOUT(m_host.get());
  }

  void theBackAddressAndLinks() {
    // The back address given here lies on a foreign host. Pressing back must open the default web
    // application address instead, as the comparison below shows.
    open(QSize(1280, 720), AiExpertEntrySource::officialWeb, QStringLiteral("https://evil.example/x"));
    QVERIFY(account_views::click(m_page, QStringLiteral("ai_expert_back")));
    QCOMPARE(m_opened, QStringList{QUrl(shell::defaultWebApplicationAddress()).toString()});
    // Escape that nothing else takes presses it (the kit's back control).
    QVERIFY(kit::isBackControl(find<QPushButton>("ai_expert_back")));
    // Addresses that don't use a web scheme are refused.
    m_page->_launchURL(QStringLiteral("file:///etc/passwd"));
    // Refused for the user name and password in it; the same host without them is opened further
    // down.
    m_page->_launchURL(QStringLiteral("https://user:pw@www.mee.gov.cn/"));
    // The one entry is from the back button, so neither refused link reached the opener.
    QCOMPARE(m_opened.size(), 1);
    QTRY_COMPARE(kit::currentSnackBarText(m_page), QStringLiteral("无法打开链接，请稍后重试"));
    m_page->_launchURL(QStringLiteral("https://www.mee.gov.cn/"));
    QCOMPARE(m_opened.last(), QStringLiteral("https://www.mee.gov.cn/"));
  }
};

// The generated meta-object code for the class above is included after this line, since the class
// has no header of its own.
VELTRO_TEST_MAIN(AiExpertScreenTest)
#include "ai_expert_screen_test.moc"

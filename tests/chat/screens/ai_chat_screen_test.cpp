// The chat screen against the fake service, driven by objectName: the composer (Enter and
// Shift+Enter, a blank prompt, the per-question limits, a pick that an identity switch overtakes),
// the pending actions with the second confirmation of a touch action, the branch sheet and its
// delete question, the knowledge-base actions (save, correction, refusal, and what the log keeps),
// the voice button, the inline editor, the message list model and the bottom-up list.
#include "test_main.h"
#include "unsaved_leave.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/store/unsent_input_store.h"

#include "account_screens_support.h"
#include "app_composition.h"
#include "app_context.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "chat/controllers/ai_chat_message_list_model.h"
#include "chat/controllers/ai_chat_screen_state.h"
#include "chat/controllers/ai_chat_secondary_kb_actions.h"
#include "foundation/async/guarded.h"
#include "foundation/store/snapshot_store.h"
#include "gate.h"
#include "layout_walker.h"
#include "files/providers/upload_provider.h"
#include "chat/screens/ai_chat_attachment_queue.h"
#include "chat/screens/ai_chat_composer.h"
#include "chat/screens/ai_chat_file_dialogs.h"
#include "chat/screens/ai_chat_screen.h"
#include "chat/controllers/ai_chat_voice_bridge.h"
#include "chat/widgets/ai_chat_message_list_view.h"
#include "kit/app_lifecycle.h"
#include "kit/app_menu.h"
#include "kit/elided_label.h"
#include "kit/focus_ring.h"
#include "kit/snack_bar_host.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>

#include <cmath>
#include <memory>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;
using namespace std::chrono_literals;

namespace {

// The account every test signs in with; the scope of the unsent-input store in
// anUnsentQuestionIsKeptUntilSent() repeats the same number as a literal, so the two have to
// change together.
const QString kPhone = QStringLiteral("13800000001");
// The identity signIn() starts on by default; attachStored() also files its tasks under it,
// whatever identity is current.
const QString kFirst = QStringLiteral("org_member:5");
// The identity the switch tests move to; work begun under kFirst must leave no trace here either.
const QString kSecond = QStringLiteral("org_member:6");
// One id shared by the session list, the session body, the pending actions and the branch paths.
// If one of them used another id, the screen would open a session that the request counts do not
// look at.
const QString kSession = QStringLiteral("sess_screen");
// A question counts as sent when a POST reaches this path, so most tests on sending compare the
// request count here, before and after the key press.
const QString kStream = QStringLiteral("/ai/expert/chat/stream");

// The name in this context is what the tests later read back as the title of the top bar and the
// subtitle of the voice view.
Json firstContext() { return contextJson(kFirst, QStringLiteral("7"), QStringLiteral("一号单位")); }
Json secondContext() { return contextJson(kSecond, QStringLiteral("8"), QStringLiteral("二号单位")); }
// Both the login reply and the harness's switch answers are built from this list, so an identity
// used in a test has to be in it.
Json allContexts() { return Json::array({contextJson(QStringLiteral("personal")), firstContext(), secondContext()}); }

// The label doubles as the end of the prompt preview: "版本 2" gives "问题 版本 2". The main version
// passes an empty parent, the other versions name the one they came from.
Json branch(const char *id, const char *label, bool main, const char *parent) {
  return {{"branch_id", id}, {"label", label}, {"is_main", main}, {"parent_branch_id", parent},
          {"prompt_preview", std::string("问题 ") + label}, {"answer_preview", ""}, {"message_count", 2}};
}

// A session of two turns, three versions.
Json sessionJson() {
  // All four messages carry the same time, so the times cannot tell them apart. The order the
  // tests expect, q1, a1, q2, a2 from oldest to newest, is the order of the array.
  const std::string at = "2026-12-18T01:05:00Z";
  // "main" is the active version here, and the branch test leans on it: picking "main" again must
  // send no select request, while picking "b2" must send one.
  return {{"session_id", kSession.toStdString()},
          {"active_branch_id", "main"},
          {"branches", Json::array({branch("main", "版本 1", true, ""), branch("b2", "版本 2", false, "main"),
                                    branch("b3", "版本 3", false, "main")})},
          {"messages", Json::array({{{"id", "q1"}, {"role", "user"}, {"content", "COD 排放限值是多少？"}, {"created_at", at}},
                                    {{"id", "a1"}, {"role", "assistant"}, {"content", "一级 A 标准为 **50 mg/L**。"}, {"created_at", at}},
                                    {{"id", "q2"}, {"role", "user"}, {"content", "氨氮呢？"}, {"created_at", at}},
                                    {{"id", "a2"}, {"role", "assistant"}, {"content", "氨氮为 5 mg/L。"}, {"created_at", at}}})}};
}

// The key decides how the card behaves: "eia_review_payment" shows the touch label and asks a
// second time, "document_generation" is confirmed with one press. The context decides whether a
// card appears at all, since an action of another identity is not shown.
Json actionJson(const char *id, const char *key, const char *title, const QString &context) {
  return {{"action_id", id}, {"action_key", key}, {"summary", {{"title", title}}}, {"version", 3},
          {"session_id", kSession.toStdString()}, {"context_id", context.toStdString()}};
}

// All three flags are true for each tool built here. A tool that is still absent from the menu, as
// archive_search is in the tools test, is therefore left out for another reason than these flags.
Json capability(const char *id, const char *name) {
  return {{"id", id}, {"name", name}, {"preferenceEnabled", true}, {"operationalAvailable", true}, {"workflowReady", true}};
}

// The local picker of the tests: answers the files it is given, after the gate when one is set.
class ScriptedPicker : public chat::AiChatLocalFilePicker {
 public:
  // The call is counted and its arguments are stored before any waiting, so a test that has seen
  // calls reach 1 knows the pick is under way, and with a gate set also that it has not answered
  // yet.
  QCoro::Task<std::optional<QList<files::PickedFile>>> pickFiles(chat::AiChatFilePickerKind kind,
                                                                 QStringList extensions) override {
    ++calls;
    lastKind = kind;
    lastExtensions = extensions;
    if (gate) {
      // The local copy keeps the gate alive in the coroutine while it is suspended, even if the
      // test puts another gate into the member or clears it.
      const std::shared_ptr<Gate> held = gate;
      co_await *held;
    }
    // The answer is read after the wait, so a test may still change it while the gate is closed.
    co_return next;
  }
  // Empty until a test sets it, and then returned unchanged by each call: a second pick would get
  // the same files again.
  std::optional<QList<files::PickedFile>> next;
  // Null means that the picker answers without waiting. With a gate the pick stays open until the
  // test calls release(), which leaves room for an identity switch in between.
  std::shared_ptr<Gate> gate;
  int calls = 0;
  chat::AiChatFilePickerKind lastKind = chat::AiChatFilePickerKind::attachment;
  QStringList lastExtensions;
};

// A voice service that answers at once (this program has none; only tests give the chat one).
class QuickVoiceBridge : public chat::VoiceBridge {
 public:
  // The calls that no test looks at finish at once, so the voice code above them runs through its
  // steps without a device, a network or a delay.
  QCoro::Task<> init(QString) override { co_return; }
  QCoro::Task<> updateToken(QString) override { co_return; }
  QCoro::Task<bool> ensureConnected() override { co_return true; }
  // Counted so that a test can tell that the press on the button reached the service; answering
  // true reports that the recording has begun.
  QCoro::Task<bool> pressToTalkStart() override {
    ++starts;
    co_return true;
  }
  // The counterpart of the start. The voice test expects exactly one stop after the button is let
  // go.
  QCoro::Task<bool> pressToTalkStop() override {
    ++stops;
    co_return true;
  }
  QCoro::Task<> sendControl(QString) override { co_return; }
  QCoro::Task<bool> startMediaSession() override { co_return true; }
  QCoro::Task<> stopMediaSession() override { co_return; }
  // Hands back the id it was given, so the caller can match the answer with its request.
  QCoro::Task<QString> synthesize(QString id, QString) override { co_return id; }
  QCoro::Task<> stopSynthesis(QString) override { co_return; }
  QCoro::Task<> dispose() override { co_return; }
  int starts = 0;
  int stops = 0;
};

// Each file holds the single byte "x", so the tests on limits and identity depend on the names and
// their number, not on real contents.
QList<files::PickedFile> picked(const QStringList &names) {
  QList<files::PickedFile> out;
  for (const QString &name : names) out << files::PickedFile::fromBytes(name, QByteArray("x"));
  return out;
}

// Numbers the files from 0: a stem "a" with count 2 and extension "jpg" gives a0.jpg and a1.jpg. A
// count of 0 gives an empty list.
QStringList names(const char *stem, int count, const char *extension) {
  QStringList out;
  for (int i = 0; i < count; ++i) out << QStringLiteral("%1%2.%3").arg(QLatin1String(stem)).arg(i).arg(QLatin1String(extension));
  return out;
}

// Debug lines of the chat's and the API clients' categories while the capture lives.
struct LogCapture {
  // The message handler is a plain function pointer, so its lambda can capture nothing and needs a
  // place it can reach without an object. The list therefore outlives a capture and is emptied
  // when the next one starts.
  static QStringList &lines() {
    static QStringList all;
    return all;
  }
  LogCapture() {
    lines().clear();
    // The filter switches debug output on for each category, Qt's own included; the choice of the
    // three that count is made later in the handler. The former filter is kept so that the
    // destructor can put it back.
    previousFilter = QLoggingCategory::installFilter([](QLoggingCategory *category) { category->setEnabled(QtDebugMsg, true); });
    // Only the three named categories are stored, and nothing is passed on to the former handler.
    // Messages of other categories do not appear anywhere while the capture lives.
    previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
      // The category pointer may be null, and then becomes an empty name that matches none of the
      // three.
      const QByteArray category(context.category ? context.category : "");
      if (category == "AiChat" || category == "FileApi" || category == "ApiService") lines() << message;
    });
  }
  // Being a destructor, this also runs when a failed check returns from the test early, so the
  // handler and the filter do not leak into the next test.
  ~LogCapture() {
    qInstallMessageHandler(previous);
    QLoggingCategory::installFilter(previousFilter);
  }
  QtMessageHandler previous;
  QLoggingCategory::CategoryFilter previousFilter;
};

}  // namespace

// Drives the real chat screen in a window against the fake service. A test usually calls signIn(),
// then routes(), then any answer of its own, then open(), because the screen begins to load as it
// opens; only then does it look up widgets by name, click or type, and check the requests that
// arrived. init() and cleanup() surround each data row as well, so no widget, account or upload is
// carried over from one to the next.
class AiChatScreenTest : public QObject {
  Q_OBJECT

 private:
  // The members from here to the window are declared in the order they depend on one another.
  // Destroyed in reverse, the window with its screen goes first and the harness last, the same
  // order cleanup() follows by hand.
  std::unique_ptr<Harness> h;
  std::unique_ptr<files::UploadProvider> uploads;
  // Holds a plain pointer to the upload provider, handed over in init(), so the provider has to
  // outlive it.
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<QWidget> window;
  // Not owned here: the window owns the screen as its Qt child. The pointer is null before open()
  // and again after cleanup().
  chat::AiChatScreen *screen = nullptr;
  // Owned by the screen once open() has called adoptState(), so it dies with the screen. Whoever
  // deletes the screen has to clear this pointer too.
  chat::AiChatScreenState *state = nullptr;
  // Shared with the screen through its options; the test keeps its own reference to set the
  // answer, close the gate and read the calls.
  std::shared_ptr<ScriptedPicker> picker;

  // Logs in through the real account code with a reply made here, so the screen later finds a
  // signed-in account. The default identity is kFirst; the tests that compare names and contexts
  // count on that.
  void signIn(const Json &context = firstContext()) {
    Json user = userJson(kPhone, context, allContexts());
    // A member who may submit knowledge-base and key-result candidates.
    user["permissionSummary"] = {{"isAdmin", false},
                                 {"roleCodes", Json::array({"member"})},
                                 {"permissionCodes", Json::array({"files.view", "files.upload", "secondary_kb.submit",
                                                                  "ai_result_archive.submit"})}};
    // The reply has to be in place before the login starts. awaitTask() then holds the test until
    // the login has ended, so what follows already runs as this account.
    h->svc.on("POST", apiPath("login.php"), FakeReply::ok(Json{{"sessionToken", "tok-1"}, {"userInfo", user}}));
    awaitTask(h->auth->login(kPhone, QStringLiteral("secret"), account::AgreementConsentPayload::current()));
  }
  // Sets the ordinary answers for what the screen asks. A test that wants a different one
  // registers the same method and path again after this call and before the request is made, and
  // counts on the later answer being used.
  void routes(const Json &actions = Json::array()) {
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/sessions"),
              FakeReply::ok({{"sessions", Json::array({{{"session_id", kSession.toStdString()}, {"title", "排放限值"}}})}}));
    // The loaded session has two turns; a test that needs other messages replaces this one answer
    // and leaves the rest.
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/sessions/") + kSession, FakeReply::ok(sessionJson()));
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/actions"), FakeReply::ok({{"actions", actions}}));
    // The wildcard stands for any action id, so one answer serves "act_doc/confirm" as well as
    // "act_pay/confirm"; the request counts tell them apart by the full path.
    h->svc.on("POST", QStringLiteral("/ai/expert/chat/actions/*"), FakeReply::ok({{"status", "confirmed"}}));
    h->svc.on("GET", QStringLiteral("/ai/ai-capabilities"),
              FakeReply::ok({{"capabilities", Json::array({capability("spreadsheet", "表格处理"), capability("chart", "图表"),
                                                           capability("archive_search", "档案检索")})}}));
    // Serves both the delete and the select of any version. The reply names "main" as active
    // whichever version was asked for, so the tests check the request that went out and not a
    // changed version.
    h->svc.on("POST", QStringLiteral("/ai/expert/chat/sessions/*"), FakeReply::ok({{"active_branch_id", "main"}}));
    h->svc.on("POST", apiPath("ai_result_archive_candidates.php"), FakeReply::ok({{"ok", true}}));
    h->svc.on("POST", apiPath("secondary_kb_candidate_submit.php"), FakeReply::ok({{"candidate_id", "c1"}}));
  }
  // The screen on the signed-in account, opened on the session.
  void open(bool loadSession = true) {
    // The state is made first because the screen takes a reference to it. The raw pointer is kept
    // for the tests before ownership moves away.
    auto engine = makeAiChatScreenState(*ctx);
    state = engine.get();
    picker = std::make_shared<ScriptedPicker>();
    chat::AiChatScreenOptions options;
    options.localPicker = picker;
    screen = new chat::AiChatScreen(*state, *h->auth, h->clock, options, window.get());
    // From here on the screen owns the state, so deleting the screen, directly or through the
    // window, ends both.
    screen->adoptState(std::move(engine));
    // A test may open the screen twice; the second one starts with no messages from the first.
    snacks.clear();
    // Connected before start(), so messages shown while the session loads are recorded too.
    connect(state, &chat::AiChatScreenState::snackBar, this, [this](const QString &text) { snacks << text; });
    // The screen is a plain child of the window with no layout around it. It does not follow the
    // window's size, which is why the tests that resize do so for both.
    screen->resize(window->size());
    screen->show();
    screen->start();
    if (loadSession) {
      // "a2" is the last message of sessionJson(), so its presence means the whole session has
      // arrived; the second condition waits until the loading itself has ended. Tests whose
      // session differs or is empty pass false and wait for their own sign.
      QVERIFY(waitFor([&] { return state->messageById(QStringLiteral("a2")) != nullptr && !state->isLoadingCloudSession(); }));
    }
    // The tools arrive by a request of their own, so a loaded session does not mean the composer
    // already knows them.
    QVERIFY(waitFor([&] { return state->actions().aiCapabilities().has_value(); }));
    settle();
  }
  // Searches all descendants of the window and returns null when no object has both the name and
  // the type. Hidden widgets are found as well, so a null result means that the widget does not
  // exist, and visibility has to be checked apart.
  template <typename T = QWidget>
  T *find(const QString &name) {
    T *found = window->findChild<T *>(name);
    return found;
  }
  // The texts in the order in which the state announced them since the last open(), including
  // those the bar has not come to yet.
  QStringList snacks;
  // The last message the chat showed (the bar may still be waiting behind another).
  QString lastSnack() { return snacks.isEmpty() ? QString() : snacks.last(); }
  // Reads what the bar shows at this moment; without a bar the result is empty, the same as with
  // no message.
  QString snackText() {
    auto *host = kit::SnackBarHost::of(window.get(), false);
    return host ? host->currentText() : QString();
  }
  // Valid only after open(), since it goes through the screen.
  chat::AiChatComposerInput *input() { return screen->composer()->input(); }
  QPushButton *dialogButton(const QString &name) { return find<QPushButton>(name); }
  // The composer's attachments: the queue's tasks for the next question.
  int queued() { return int(state->attachments()._composerUploadTasks().size()); }
  // Puts files that are already stored into the composer without the picker, to fill it up to a
  // known number.
  void attachStored(int count, const char *extension) {
    QList<files::FileListItem> items;
    for (int i = 0; i < count; ++i) {
      files::FileListItem item;
      // The number starts at what is already queued, so a later call does not repeat an id or a
      // name. With 2 files queued, the next ones get ids 9002 and 9003. The count does not move
      // inside the loop, because the files are attached after it.
      item.id = 9000 + queued() + i;
      item.name = QStringLiteral("已有%1.%2").arg(queued() + i).arg(QLatin1String(extension));
      items << item;
    }
    // Falls back to the known session id when no session is active, so that the uploads have a
    // session in either case.
    uploads->attachCloudFiles(items, state->activeSessionId().isEmpty() ? kSession : state->activeSessionId(), kFirst);
    // Goes over all tasks of the first identity, not just the new ones; queued() counts them once
    // the state knows their request ids.
    for (const auto &task : uploads->tasksForContext(kFirst))
      state->attachments()._trackChatUploadTask(task->uploadRequestId);
  }

 private Q_SLOTS:
  void init() {
    // Holds the app's state at Resumed for the whole test, until cleanup() lifts the override.
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    // The snapshots are kept under a name and not in an object of this test, so what an earlier
    // test stored is removed before a screen can load it.
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    // Uses the harness's service client and activity object, so the harness has to be started
    // before this and destroyed after it.
    uploads = std::make_unique<files::UploadProvider>(h->auth->apiService(), &h->activity);
    AppContext::Dependencies dependencies;
    dependencies.uploads = uploads.get();
    ctx = makeContext(*h, std::move(dependencies));
    // Prepared for each test, so that a switch to kSecond in the middle of a pick or a question
    // can succeed without further setup.
    h->commitEverySwitch(allContexts());
    window = std::make_unique<QWidget>();
    // The size the tests start from; open() copies it to the screen, so a test that wants another
    // size from the start resizes the window before open().
    window->resize(1280, 720);
    window->show();
  }
  void cleanup() {
    // Both pointers are cleared before the window goes, because deleting the window deletes the
    // screen and with it the state.
    screen = nullptr;
    state = nullptr;
    // Goes first: the screen and its state still refer to the context, the uploads and the account
    // when they are destroyed, so those follow only afterwards.
    window.reset();
    ctx.reset();
    uploads.reset();
    h.reset();
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
    // Lets events that are still waiting run now, so that they do not reach into the next test.
    QCoreApplication::processEvents();
  }

  // ---- composer ----

  void enterSendsShiftEnterBreaksTheLineBlankCannotBeSent() {
    signIn();
    routes();
    // The stream ends at once with "done", so the turn is over soon after the question has arrived
    // and no answer text is needed.
    h->svc.on("POST", kStream, FakeReply::eventStream({"data: {\"type\":\"done\",\"seq\":1}\n\n", "data: [DONE]\n\n"}));
    open();
    auto *send = find<QAbstractButton>(QStringLiteral("ai_chat_send_button"));
    QVERIFY(send && input());
    input()->setFocus();
    QTest::keyClicks(input(), QStringLiteral("   "));
    // Three spaces are text, but blank: the button has to stay off, and Return in the next step
    // must not get round it.
    QVERIFY(!send->isEnabled());
    QTest::keyClick(input(), Qt::Key_Return);
    settle();
    // Checked after settle(), so that a request that was started all the same would have had time
    // to show.
    QCOMPARE(h->svc.requestCount("POST", kStream), 0);

    // Without this the three spaces from above would become the start of the prompt and the exact
    // comparison below would fail.
    input()->clear();
    input()->insertPlainText(QStringLiteral("第一行"));
    QTest::keyClick(input(), Qt::Key_Return, Qt::ShiftModifier);
    input()->insertPlainText(QStringLiteral("第二行"));
    QCOMPARE(input()->toPlainText(), QStringLiteral("第一行\n第二行"));
    QVERIFY(send->isEnabled());
    QTest::keyClick(input(), Qt::Key_Return);
    QVERIFY(h->svc.waitForRequests(1));
    // The count on this path is the proof; the session, the tools and the actions have already
    // made requests of their own.
    QTRY_COMPARE(h->svc.requestCount("POST", kStream), 1);
    // The line break has to reach the service as it was typed, neither dropped nor turned into a
    // space.
    QCOMPARE(json::tryParse(h->svc.requests("POST", kStream).first().body)->value("user_prompt", std::string()),
             std::string("第一行\n第二行"));
    QVERIFY(input()->toPlainText().isEmpty());
  }

  // A question typed and not sent is asked about by every way out of the window, kept on this
  // computer past the screen (a close, a crash, an ended session), brought back into the empty
  // field, and gone once it is sent.
  void anUnsentQuestionIsKeptUntilSent() {
    signIn();
    routes();
    h->svc.on("POST", kStream, FakeReply::eventStream({"data: {\"type\":\"done\",\"seq\":1}\n\n", "data: [DONE]\n\n"}));
    // One store serves the whole process, so this test names the scope itself and takes it back at
    // the end.
    store::UnsentInputStore &copies = store::UnsentInputStore::instance();
    copies.setScope(QStringLiteral("13800000001"), kFirst);
    const QString scope = copies.scope();
    // Has to be the key under which the composer files its text, otherwise the copy would not be
    // found.
    const QString key = QStringLiteral("ai-chat-question");
    // A copy left by an earlier run would bring up the offer at the first open(), before anything
    // has been typed.
    copies.remove(scope, key);
    open();
    input()->setFocus();
    input()->insertPlainText(QStringLiteral("排放口的限值是多少"));
    ActivityRegistry &activity = ActivityRegistry::instance();
    QVERIFY(test::leavingAsksOnceAndStays(activity));
    // Waited for while the screen still exists. The copy offered later is thereby known to come
    // from the typing and not from the screen's end.
    QTRY_VERIFY(copies.find(scope, key));
    // The screen goes as with a crash or an ended session; the next one offers the question.
    delete screen;
    // Deleting the screen also took it out of the window's children, so the window will not delete
    // it again; the state went with it, hence both pointers are cleared.
    screen = nullptr;
    state = nullptr;
    // A screen that is gone must not go on reporting unsaved input, or leaving the window would
    // ask about text nobody can see.
    QVERIFY(!activity.hasUnsavedInput());
    open();
    QDialog *offer = nullptr;
    // The dialog is looked up anew on each attempt, and the visibility is read only once the
    // lookup has found something.
    QTRY_VERIFY((offer = find<QDialog>(QStringLiteral("unsent-input-offer"))) && offer->isVisible());
    offer->findChild<QPushButton *>(QStringLiteral("unsent-input-offer-restore"))->click();
    QTRY_COMPARE(input()->toPlainText(), QStringLiteral("排放口的限值是多少"));
    input()->setFocus();
    QTest::keyClick(input(), Qt::Key_Return);
    QTRY_COMPARE(h->svc.requestCount("POST", kStream), 1);
    QTRY_VERIFY(input()->toPlainText().isEmpty());
    // No waiting here: by the time the field is empty the copy has to be gone, otherwise the next
    // screen would offer a question that was already sent.
    QVERIFY(!copies.find(scope, key));
    QVERIFY(!activity.hasUnsavedInput());
    // The store outlives this test, so the scope is emptied and later tests do not run under this
    // account's.
    copies.setScope(QString(), QString());
  }

  // Two limits, each tested one past the edge and on it: 5 + 2 = 7 images are refused and 5 + 1 =
  // 6 pass; 4 + 7 = 11 items are refused and 4 + 6 = 10 pass. An empty message marks a row that
  // must succeed.
  void limits_data() {
    QTest::addColumn<QString>("existingExtension");
    QTest::addColumn<int>("existing");
    QTest::addColumn<bool>("images");
    QTest::addColumn<int>("pickedCount");
    QTest::addColumn<QString>("message");
    QTest::newRow("seventh image") << "png" << 5 << true << 2 << QStringLiteral("每轮最多添加 6 张图片");
    QTest::newRow("sixth image") << "png" << 5 << true << 1 << QString();
    QTest::newRow("eleventh item") << "pdf" << 4 << false << 7 << QStringLiteral("每轮文件和图片共限 10 项");
    QTest::newRow("tenth item") << "pdf" << 4 << false << 6 << QString();
  }
  void limits() {
    QFETCH(QString, existingExtension);
    QFETCH(int, existing);
    QFETCH(bool, images);
    QFETCH(int, pickedCount);
    QFETCH(QString, message);
    signIn();
    routes();
    open();
    // These are stored files, while the pick brings local ones, so the limit is tested on the sum
    // of both kinds.
    attachStored(existing, existingExtension.toLatin1().constData());
    QCOMPARE(queued(), existing);
    // The picked extension differs from the queued one, jpg against png and xlsx against pdf: the
    // images are counted as images and the items as items, not per file type.
    picker->next = picked(names("新", pickedCount, images ? "jpg" : "xlsx"));
    // Through the add menu, as the user does.
    auto *menu = find<kit::AppPopupMenuButton>(QStringLiteral("ai_chat_add_menu"));
    QVERIFY(menu && menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton);
    // The entries are read only from an open menu, so the opening is waited for first.
    QTRY_VERIFY(menu->isOpen());
    QWidget *entry = nullptr;
    for (QWidget *w : menu->menu()->entryWidgets()) {
      // The row decides which entry is pressed, and with it which kind the picker is asked for
      // further down.
      if (w->objectName() == (images ? u"ai_chat_add_image" : u"ai_chat_add_file")) entry = w;
    }
    QVERIFY(entry);
    // No cloud sheet is installed: the stored-file entries are not offered.
    for (QWidget *w : menu->menu()->entryWidgets()) QVERIFY(!w->objectName().contains(u"cloud"));
    QTest::mouseClick(entry, Qt::LeftButton);
    // The kind is stored by the same call that raises this count, so after this wait lastKind
    // belongs to this pick.
    QTRY_COMPARE(picker->calls, 1);
    QCOMPARE(picker->lastKind, images ? chat::AiChatFilePickerKind::image : chat::AiChatFilePickerKind::attachment);
    if (message.isEmpty()) {
      QTRY_COMPARE(queued(), existing + pickedCount);
      QTRY_VERIFY(find(QStringLiteral("ai_chat_attachment_queue"))->isVisible());
    } else {
      // The message is waited for first. Once it is there the pick has been judged, and the
      // unchanged count in the next check is a result and not merely an early look.
      QTRY_COMPARE(snackText(), message);
      QCOMPARE(queued(), existing);  // nothing of that pick
    }
  }

  // The system's open dialog: what it gives reaches the queue (a spreadsheet, a picture).
  void theSystemDialogsPickIsQueued_data() {
    QTest::addColumn<bool>("images");
    QTest::newRow("spreadsheet") << false;
    QTest::newRow("picture") << true;
  }
  void theSystemDialogsPickIsQueued() {
    QFETCH(bool, images);
    // Makes the file dialog a widget of this process, which can be found by name and filled in. It
    // has to be set before the dialog is created and stays set for the rest of the run.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    signIn();
    routes();
    open();
    // Lives to the end of the function, so the file still exists when the queue takes it up; then
    // the folder is removed with its contents.
    QTemporaryDir folder;
    const QString name = images ? QStringLiteral("现场.png") : QStringLiteral("监测数据.xlsx");
    if (images) {
      QVERIFY(QImage(8, 6, QImage::Format_RGB32).save(folder.filePath(name), "PNG"));
    } else {
      // The file object ends with this block, which closes it and writes it out before the dialog
      // looks into the folder.
      QFile sheet(folder.filePath(name));
      QVERIFY(sheet.open(QIODevice::WriteOnly));
      sheet.write("PK\x03\x04 sheet");
    }
    // Replaces the scripted picker from open(). The dialog's parent is the screen, which puts it
    // among the window's descendants where find() looks.
    state->attachments().setFilePickers(std::make_shared<chat::AiChatSystemFilePicker>(screen), nullptr);
    screen->composer()->selectSource(images ? chat::AiChatAddSource::localImage : chat::AiChatAddSource::localFile);
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = find<QFileDialog>(QStringLiteral("ai_chat_file_dialog"))) && dialog->isVisible());
    // The folder comes before the name, because selectFile() gets a bare name that is looked up in
    // the current directory.
    dialog->setDirectory(folder.path());
    dialog->selectFile(name);
    // QFileDialog makes accept() protected, while it is public in QDialog. Through the base
    // pointer the call is allowed, and being virtual it still runs the file dialog's own version.
    static_cast<QDialog *>(dialog)->accept();  // as its "打开" button does
    QTRY_COMPARE(queued(), 1);
    QCOMPARE(state->attachments()._composerUploadTasks().first()->file.name, name);
    QTRY_VERIFY(find(QStringLiteral("ai_chat_attachment_queue"))->isVisible());
  }

  void anIdentitySwitchDuringAPickQueuesNothing() {
    signIn();
    routes();
    open();
    // Set before the pick starts, since the picker looks at the gate when it is called.
    picker->gate = std::make_shared<Gate>();
    picker->next = picked({QStringLiteral("报表.xlsx")});
    screen->composer()->selectSource(chat::AiChatAddSource::localFile);
    // From here the pick hangs at the gate, so the switch that follows surely falls between its
    // start and its answer.
    QTRY_COMPARE(picker->calls, 1);
    awaitTask(h->auth->identity().switchIdentityContext(kSecond));
    QTRY_COMPARE(state->_currentIdentityContextId(), kSecond);
    // Only now do the files arrive, with the screen already on the other identity.
    picker->gate->release();
    settle();
    // Both identities are checked: the files must neither land with the one that asked for them
    // nor with the one that is current when they come.
    QCOMPARE(uploads->tasksForContext(kFirst).size(), 0);
    QCOMPARE(uploads->tasksForContext(kSecond).size(), 0);
  }

  void theVoiceButtonSaysTheDeviceHasNoVoice() {
    signIn();
    routes();
    open();
    // The name belongs to the slot around the button, so the button itself is looked up inside it.
    QWidget *slot = find(QStringLiteral("ai_chat_voice_button"));
    QVERIFY(slot);
    auto *button = slot->findChild<QAbstractButton *>();
    QVERIFY(button && button->isEnabled());
    QCOMPARE(button->toolTip(), QStringLiteral("开启语音"));
    button->click();
    QTRY_COMPARE(snackText(), QStringLiteral("此设备不支持语音"));
    // After the refusal neither the starting state nor the voice mode may remain, or the composer
    // would stay in a mode without a service.
    QVERIFY(!state->voice().isStartingVoice());
    QVERIFY(!state->voice().isVoiceConversationMode());
  }

  void theFullScreenVoiceViewRunsWithAVoiceService() {
    signIn();
    routes();
    open();
    auto bridge = std::make_shared<QuickVoiceBridge>();
    // The voice part runs on the harness's clock as well, and the countdown further down is
    // expected to read a full 60 seconds after settle().
    state->voice().setVoiceClock(h->clock);
    // The service has to be in place before the voice button is pressed; without one the same
    // press only gives the message that there is no voice.
    state->voice().setVoiceBridge(bridge);
    find(QStringLiteral("ai_chat_voice_button"))->findChild<QAbstractButton *>()->click();
    QTRY_VERIFY(state->voice().isVoiceConversationMode());
    QTRY_VERIFY(find(QStringLiteral("ai_voice_full_screen"))->isVisible());
    // The voice view takes the place of the usual pane: the bar and the composer still exist, so
    // the check is for being hidden, not for being gone.
    QVERIFY(!find(QStringLiteral("ai_chat_top_bar"))->isVisible());
    QVERIFY(!input()->isVisible());
    QTRY_VERIFY(find(QStringLiteral("ai_voice_beta_hint"))->isVisible());
    QCOMPARE(find<QLabel>(QStringLiteral("ai_voice_status"))->text(), QStringLiteral("按住说话"));
    QCOMPARE(find<QLabel>(QStringLiteral("ai_voice_subtitle"))->text(), QStringLiteral("一号单位"));
    QWidget *press = find(QStringLiteral("ai_voice_press_to_talk"));
    QCOMPARE(press->accessibleName(), QStringLiteral("按住说话"));
    VERIFY_LAYOUT(screen);
    grabPicture(screen, QStringLiteral("ai_chat_voice_full_screen_1280x720.png"));
    // Looked at in the small size too, then set back, because the press positions and texts that
    // follow are tested in the larger one.
    window->resize(800, 600);
    screen->resize(800, 600);
    settle();
    VERIFY_LAYOUT(screen);
    grabPicture(screen, QStringLiteral("ai_chat_voice_full_screen_800x600.png"));
    window->resize(1280, 720);
    screen->resize(1280, 720);
    settle();
    // Press and hold, slide up to arm the cancel, come back, let go: the recording is sent.
    QTest::mousePress(press, Qt::LeftButton, {}, QPoint(44, 44));
    // Waits for the service to be asked, since the texts change only after the recording has
    // begun.
    QTRY_COMPARE(bridge->starts, 1);
    settle();
    QCOMPARE(press->accessibleName(), QStringLiteral("松开发送语音"));
    QCOMPARE(find<QLabel>(QStringLiteral("ai_voice_status"))->text(), QStringLiteral("松开发送 · 还可说 60 秒"));
    QCOMPARE(find<QLabel>(QStringLiteral("ai_voice_hint"))->text(), QStringLiteral("上滑取消"));
    // The pointer goes to y = 44 - 80 = -36, above the upper edge of the button. A move has no
    // button that caused it, so the first button argument is NoButton, and the one still held is
    // named in the second.
    QMouseEvent up(QEvent::MouseMove, QPointF(44, 44 - 80), press->mapToGlobal(QPointF(44, 44 - 80)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(press, &up);
    settle();
    QCOMPARE(press->accessibleName(), QStringLiteral("松开取消录音"));
    QCOMPARE(find<QLabel>(QStringLiteral("ai_voice_hint"))->text(), QStringLiteral("松开取消"));
    // Returning to the place of the press has to disarm the cancel, so the release that follows
    // counts as sending.
    QMouseEvent back(QEvent::MouseMove, QPointF(44, 44), press->mapToGlobal(QPointF(44, 44)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(press, &back);
    QTest::mouseRelease(press, Qt::LeftButton, {}, QPoint(44, 44));
    QTRY_COMPARE(bridge->stops, 1);
    // The recording flag is waited for separately, because the stop reaches the service before the
    // view has finished with it.
    QTRY_VERIFY(!state->voice().isPressToTalkRecording());
    // The keyboard button ends the voice mode; the pane comes back.
    find<QAbstractButton>(QStringLiteral("ai_voice_keyboard"))->click();
    QTRY_VERIFY(!state->voice().isVoiceConversationMode());
    QTRY_VERIFY(find(QStringLiteral("ai_chat_top_bar"))->isVisible());
    QVERIFY(input()->isVisible());
    VERIFY_LAYOUT(screen);
  }

  void toolsMenuOffersTheUsableToolsAndTogglesTheChoice() {
    signIn();
    routes();
    open();
    auto *tools = find<kit::AppPopupMenuButton>(QStringLiteral("ai_chat_tools_button"));
    QVERIFY(tools && tools->isVisible());
    QCOMPARE(input()->placeholderText(), QStringLiteral("告诉澄溪你想完成什么"));
    QTest::mouseClick(tools, Qt::LeftButton);
    QTRY_VERIFY(tools->isOpen());
    QStringList offered;
    QWidget *sheet = nullptr;
    for (QWidget *w : tools->menu()->entryWidgets()) {
      offered << w->objectName();
      // Remembered and pressed after the loop, so the whole list is collected and compared before
      // the menu closes.
      if (w->objectName() == u"ai_chat_tool_spreadsheet") sheet = w;
    }
    // The order is compared too. The fake service also reports archive_search with the same flags,
    // and it must not be offered.
    QCOMPARE(offered, (QStringList{QStringLiteral("ai_chat_tool_spreadsheet"), QStringLiteral("ai_chat_tool_chart")}));
    QTest::mouseClick(sheet, Qt::LeftButton);
    QTRY_COMPARE(state->actions().selectedCapabilityId(), QStringLiteral("spreadsheet"));
    settle();
    // The hint in the field follows the chosen tool, which makes it a visible sign that the choice
    // has reached the composer.
    QCOMPARE(input()->placeholderText(), QStringLiteral("描述表格处理的目标"));
    QVERIFY(find(QStringLiteral("ai_chat_selected_tool"))->isVisible());
    // Choosing the tool that is already chosen takes the choice back, so the general hint has to
    // return.
    state->actions()._selectComposerCapability(QStringLiteral("spreadsheet"));
    settle();
    QCOMPARE(input()->placeholderText(), QStringLiteral("告诉澄溪你想完成什么"));
  }

  // ---- pending actions ----

  void aTouchActionIsConfirmedASecondTimeAndEnterDoesNotConfirmIt() {
    signIn();
    routes(Json::array({actionJson("act_doc", "document_generation", "确认生成文档", kFirst),
                        actionJson("act_pay", "eia_review_payment", "确认支付 200 元", kFirst),
                        actionJson("act_other", "document_generation", "另一个身份的操作", kSecond)}));
    open();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_pending_action_act_doc")));
    QVERIFY(find(QStringLiteral("ai_chat_pending_action_act_pay")));
    // The service delivers this action along with the others, but it belongs to kSecond, so no
    // card may appear while kFirst is current.
    QVERIFY(!find(QStringLiteral("ai_chat_pending_action_act_other")));
    QWidget *pay = find(QStringLiteral("ai_chat_pending_action_act_pay"));
    QCOMPARE(pay->findChild<QLabel *>(QStringLiteral("ai_chat_pending_action_touch"))->text(), QStringLiteral("需要触屏确认"));

    // The touch action: the card's confirm asks again; Enter leaves the question open.
    pay->findChild<QPushButton *>(QStringLiteral("ai_chat_pending_action_confirm"))->click();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_touch_confirm_dialog")));
    auto *dialog = find(QStringLiteral("ai_chat_touch_confirm_dialog"));
    QVERIFY(dialog->findChild<QLabel *>() != nullptr);
    bool named = false;
    // The question has to say what is being confirmed. Which label carries the title does not
    // matter, so all of them are searched.
    for (QLabel *label : dialog->findChildren<QLabel *>()) named = named || label->text().contains(QStringLiteral("确认支付 200 元"));
    QVERIFY(named);
    QTest::keyClick(dialog, Qt::Key_Return);
    // Return goes to the dialog and the keypad's Enter straight to the confirm button, so neither
    // key may confirm, even with the button as the receiver.
    QTest::keyClick(dialogButton(QStringLiteral("ai_chat_touch_confirm_confirm")), Qt::Key_Enter);
    settle();
    QVERIFY(find(QStringLiteral("ai_chat_touch_confirm_dialog")));
    // The dialog being open is not proof enough; the service must not have received anything from
    // the two key presses either.
    QCOMPARE(h->svc.requestCount("POST", QStringLiteral("/ai/expert/chat/actions/act_pay/confirm")), 0);
    // Escape cancels the question; nothing is sent.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
    // The question has to be gone before the card is pressed again, or the old dialog could be
    // taken for the new one.
    QTRY_VERIFY(!find(QStringLiteral("ai_chat_touch_confirm_dialog")));
    settle();
    QCOMPARE(h->svc.requestCount("POST", QStringLiteral("/ai/expert/chat/actions/act_pay/confirm")), 0);
    // Only its own confirm sends.
    find(QStringLiteral("ai_chat_pending_action_act_pay"))->findChild<QPushButton *>(QStringLiteral("ai_chat_pending_action_confirm"))->click();
    QTRY_VERIFY(dialogButton(QStringLiteral("ai_chat_touch_confirm_confirm")));
    dialogButton(QStringLiteral("ai_chat_touch_confirm_confirm"))->click();
    QTRY_COMPARE(h->svc.requestCount("POST", QStringLiteral("/ai/expert/chat/actions/act_pay/confirm")), 1);
    // The card goes once the service has confirmed, so the same payment cannot be confirmed again
    // from it.
    QTRY_VERIFY(!find(QStringLiteral("ai_chat_pending_action_act_pay")));
    QTRY_COMPARE(snackText(), QStringLiteral("已确认"));

    // An ordinary action is confirmed with one press.
    find(QStringLiteral("ai_chat_pending_action_act_doc"))->findChild<QPushButton *>(QStringLiteral("ai_chat_pending_action_confirm"))->click();
    QTRY_COMPARE(h->svc.requestCount("POST", QStringLiteral("/ai/expert/chat/actions/act_doc/confirm")), 1);
    // Looked at after the request has arrived: the ordinary action went out without the question
    // in between.
    QVERIFY(!find(QStringLiteral("ai_chat_touch_confirm_dialog")));
  }

  void aFailedConfirmKeepsTheCard() {
    signIn();
    routes(Json::array({actionJson("act_doc", "document_generation", "确认生成文档", kFirst)}));
    // Takes the place of the answer set in routes(), so each confirmation now fails.
    h->svc.on("POST", QStringLiteral("/ai/expert/chat/actions/*"), FakeReply::error(500, QStringLiteral("x"), 500));
    open();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_pending_action_act_doc")));
    find(QStringLiteral("ai_chat_pending_action_act_doc"))->findChild<QPushButton *>(QStringLiteral("ai_chat_pending_action_confirm"))->click();
    QTRY_VERIFY(!snackText().isEmpty());
    settle();
    // Looked up again after the failure, as the list of cards may have been built anew; the wait
    // below does the same for the button, which has to be enabled so that the user can try again.
    QWidget *card = find(QStringLiteral("ai_chat_pending_action_act_doc"));
    QVERIFY(card);
    QTRY_VERIFY(card->findChild<QPushButton *>(QStringLiteral("ai_chat_pending_action_confirm")) &&
                find(QStringLiteral("ai_chat_pending_action_act_doc"))
                    ->findChild<QPushButton *>(QStringLiteral("ai_chat_pending_action_confirm"))
                    ->isEnabled());
  }

  void anIdentitySwitchDuringTheSecondConfirmationSendsNothing() {
    signIn();
    routes(Json::array({actionJson("act_pay", "eia_review_payment", "确认支付 200 元", kFirst)}));
    open();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_pending_action_act_pay")));
    find(QStringLiteral("ai_chat_pending_action_act_pay"))->findChild<QPushButton *>(QStringLiteral("ai_chat_pending_action_confirm"))->click();
    // The question has to be open before the switch, otherwise the test would cover a different
    // moment.
    QTRY_VERIFY(dialogButton(QStringLiteral("ai_chat_touch_confirm_confirm")));
    awaitTask(h->auth->identity().switchIdentityContext(kSecond));
    QTRY_COMPARE(state->_currentIdentityContextId(), kSecond);
    // The switch may have closed the question already. If it is still there, its confirm is
    // pressed, and in both cases nothing may be sent for the former identity.
    if (QPushButton *confirm = dialogButton(QStringLiteral("ai_chat_touch_confirm_confirm"))) confirm->click();
    settle();
    QCOMPARE(h->svc.requestCount("POST", QStringLiteral("/ai/expert/chat/actions/act_pay/confirm")), 0);
  }

  // ---- room on a low window ----

  void thePendingActionsLeaveTheMessagesHalfTheWindow_data() {
    // The two rows stand for the two outcomes: where the cards would take too much room they are
    // folded behind a header line, otherwise they are open from the start.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("actions");
    QTest::addColumn<bool>("folded");
    QTest::newRow("800x600, two actions") << QSize(800, 600) << 2 << true;
    QTest::newRow("1280x720, one action") << QSize(1280, 720) << 1 << false;
  }
  void thePendingActionsLeaveTheMessagesHalfTheWindow() {
    QFETCH(QSize, size);
    QFETCH(int, actions);
    QFETCH(bool, folded);
    // Done before open(), which gives the screen the window's size.
    window->resize(size);
    signIn();
    Json list = Json::array({actionJson("act_doc", "document_generation", "确认生成文档", kFirst),
                             actionJson("act_pay", "eia_review_payment", "确认支付 200 元", kFirst)});
    // Keeps the first entries only: with 1 the payment goes and act_doc stays, which is the card
    // waited for below. With 2 the range is empty and nothing is removed.
    list.erase(list.begin() + actions, list.end());
    routes(list);
    open();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_pending_action_act_doc")));
    settle();
    auto *scroll = find<QScrollArea>(QStringLiteral("ai_chat_pending_actions_scroll"));
    auto *header = find(QStringLiteral("ai_chat_pending_actions_header"));
    QVERIFY(scroll && header);
    // Asks whether the messages have at least one part in so many of the window's height,
    // multiplied out to avoid a division. In a window 600 px high, a share of 2 needs 300 px and a
    // share of 3 needs 200 px.
    const auto messagesKeep = [&](int share) {
      const int height = screen->messageList()->height();
      return height * share >= window->height();
    };
    // Every button the box shows is whole: no card is cut at the box's edge.
    const auto wholeButtons = [&] {
      int whole = 0;
      const QRect view = scroll->viewport()->rect();
      for (QPushButton *button : scroll->viewport()->findChildren<QPushButton *>()) {
        // Brought into the coordinates of the visible box, as the buttons sit in cards that may be
        // scrolled.
        const QRect r(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
        // A button entirely outside the visible part is merely scrolled away and does no harm; one
        // that is partly inside is cut and fails the check at once.
        if (r.intersects(view) && !view.contains(r)) return false;
        whole += view.contains(r) ? 1 : 0;
      }
      return whole >= 2;  // a card's 取消 and 确认 at least
    };
    QVERIFY2(messagesKeep(2), qPrintable(QStringLiteral("the messages keep %1 of %2 px")
                                             .arg(screen->messageList()->height()).arg(window->height())));
    QCOMPARE(header->isVisible(), folded);
    QCOMPARE(scroll->isVisible(), !folded);
    if (!folded) {
      QVERIFY(wholeButtons());
      // With the cards open there is nothing to unfold, so the rest concerns the folded row only.
      return;
    }
    // The label may shorten what it draws, so the full text is compared and not the shown one.
    QCOMPARE(find<kit::ElidedLabel>(QStringLiteral("ai_chat_pending_actions_count"))->fullText(), QStringLiteral("2 项操作待确认"));
    // On demand the cards show, whole, and the messages keep a third of the window.
    auto *toggle = find<QPushButton>(QStringLiteral("ai_chat_pending_actions_toggle"));
    QCOMPARE(toggle->text(), QStringLiteral("展开"));
    toggle->click();
    settle();
    QVERIFY(scroll->isVisible());
    QVERIFY(find(QStringLiteral("ai_chat_pending_action_act_doc"))->isVisible());
    QVERIFY(wholeButtons());
    // Less is asked than in the folded state, a third instead of half, because the user opened the
    // cards and wants to see them.
    QVERIFY(messagesKeep(3));
    QCOMPARE(toggle->text(), QStringLiteral("收起"));
    toggle->click();
    settle();
    QVERIFY(!scroll->isVisible());
    QVERIFY(messagesKeep(2));
  }

  // Three kinds of text: one with ordinary places to break, a long path with few, and 3000 letters
  // with no such place at all. The last one can only fit if the line is broken within the run.
  void aQuestionWrapsAlsoARunWithoutSpaces_data() {
    QTest::addColumn<QString>("question");
    QTest::newRow("a question") << QStringLiteral("COD 排放限值是多少？");
    QTest::newRow("a path") << QStringLiteral("请整理 /srv/archive/2026/environmental/reports/chapter-three/appendix/"
                                              "monitoring-data-summary-final-version-twelve.xlsx 里的数据");
    QTest::newRow("3000 x") << QString(3000, QLatin1Char('x'));
  }
  void aQuestionWrapsAlsoARunWithoutSpaces() {
    QFETCH(QString, question);
    window->resize(800, 600);
    signIn();
    Json session = sessionJson();
    // Index 2 is the second question, "q2". Its id stays the same, and so does "a2", on which
    // open() waits.
    session["messages"][2]["content"] = question.toStdString();
    routes();
    // Registered after routes(), so that this session and not the standard one is loaded.
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/sessions/") + kSession, FakeReply::ok(session));
    open();
    QLabel *bubble = nullptr;
    // Searches by the exact text, so the bubble's text must still equal the question; break
    // characters slipped in to make it wrap would keep the bubble from being found.
    QTRY_VERIFY((bubble = [&]() -> QLabel * {
      for (QLabel *label : window->findChildren<QLabel *>(QStringLiteral("ai_chat_user_bubble"))) {
        if (label->text() == question && label->isVisible()) return label;
      }
      return nullptr;
    }()));
    settle();
    QWidget *row = bubble->parentWidget();
    // The bubble's geometry is relative to its row, so the comparison is with a rectangle that
    // starts at 0, 0.
    QVERIFY(QRect(QPoint(0, 0), row->size()).contains(bubble->geometry()));
    // For a label that wraps, the height needed depends on the width; anything less would cut off
    // the last lines.
    QVERIFY2(bubble->height() >= bubble->heightForWidth(bubble->width()),
             qPrintable(QStringLiteral("%1 high, needs %2").arg(bubble->height()).arg(bubble->heightForWidth(bubble->width()))));
    // As many lines as the text needs across its room, and no narrower than its text where it fits.
    const QFontMetrics metrics(bubble->font());
    const int room = bubble->contentsRect().width();
    const int advance = metrics.horizontalAdvance(question);
    // The fewest lines the text can take: an advance of 2100 px in a room of 500 px gives 4.2, so
    // 5 lines. Breaking at words can only add to that, which makes it a lower bound. At least one
    // line is assumed.
    const int lines = std::max(1, int(std::ceil(double(advance) / room)));
    // Two pixels are allowed for rounding between the line spacing and the height of the laid-out
    // text.
    QVERIFY2(bubble->contentsRect().height() >= lines * metrics.lineSpacing() - 2,
             qPrintable(QStringLiteral("%1 px for %2 lines").arg(bubble->contentsRect().height()).arg(lines)));
    if (lines == 1) QVERIFY(room >= advance);
    QVERIFY(bubble->width() <= row->width());
  }

  // ---- branches ----

  void theBranchSheetAsksBeforeDeletingAndEscapeCancels() {
    signIn();
    routes();
    open();
    auto *branchButton = find<QPushButton>(QStringLiteral("ai_chat_branch_picker"));
    QVERIFY(branchButton && branchButton->isVisible());
    // The button carries the label of the active version, here "main".
    QCOMPARE(branchButton->text(), QStringLiteral("版本 1"));
    branchButton->click();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_branch_sheet")));
    // The main version cannot be deleted; the others can.
    QVERIFY(!find(QStringLiteral("ai_chat_branch_delete_main")));
    QVERIFY(find(QStringLiteral("ai_chat_branch_delete_b3")));
    grabPicture(window.get(), QStringLiteral("ai_chat_branch_picker_1280x720.png"));
    find<QAbstractButton>(QStringLiteral("ai_chat_branch_delete_b3"))->click();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_branch_delete_dialog")));
    QWidget *dialog = find(QStringLiteral("ai_chat_branch_delete_dialog"));
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>()) texts << label->text();
    // The question has to name the version as well, since all the delete buttons in the sheet lead
    // to the same dialog.
    QVERIFY2(texts.contains(QStringLiteral("删除此版本？")), qPrintable(texts.join(u'|')));
    QVERIFY(texts.contains(QStringLiteral("版本 3")));
    // The focus widget can be null when the window is not the active one on the desktop. The key
    // then goes to the dialog itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
    QTRY_VERIFY(!find(QStringLiteral("ai_chat_branch_delete_dialog")));
    settle();
    // The full path with the version's id is counted, so neither this delete nor a delayed one can
    // pass unnoticed.
    QCOMPARE(h->svc.requestCount("POST", QStringLiteral("/ai/expert/chat/sessions/") + kSession + QStringLiteral("/branches/b3/delete")), 0);

    // Asked again and confirmed: deleted.
    branchButton->click();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_branch_delete_b3")));
    find<QAbstractButton>(QStringLiteral("ai_chat_branch_delete_b3"))->click();
    QTRY_VERIFY(find<QPushButton>(QStringLiteral("ai_chat_branch_delete_dialog-confirm")));
    find<QPushButton>(QStringLiteral("ai_chat_branch_delete_dialog-confirm"))->click();
    QTRY_COMPARE(h->svc.requestCount("POST", QStringLiteral("/ai/expert/chat/sessions/") + kSession + QStringLiteral("/branches/b3/delete")), 1);

    // Choosing another version selects it; the active one changes nothing.
    QTRY_VERIFY(!state->isLoadingCloudSession());
    settle();
    branchButton->click();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_branch_main")));
    find<QAbstractButton>(QStringLiteral("ai_chat_branch_main"))->click();
    settle();
    // Pressing the version that is already active must not cause a request, let alone a reload.
    QCOMPARE(h->svc.requestCount("POST", QStringLiteral("/ai/expert/chat/sessions/") + kSession + QStringLiteral("/branches/main/select")), 0);
    branchButton->click();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_branch_b2")));
    find<QAbstractButton>(QStringLiteral("ai_chat_branch_b2"))->click();
    QTRY_COMPARE(h->svc.requestCount("POST", QStringLiteral("/ai/expert/chat/sessions/") + kSession + QStringLiteral("/branches/b2/select")), 1);
  }

  // The edges are tested on both sides. Below 600 the version button gives way to the "more"
  // button; from 900 on the button for the navigation is no longer shown.
  void theTopBarFollowsTheWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("navigation");
    QTest::addColumn<bool>("branchButton");
    QTest::addColumn<bool>("more");
    QTest::newRow("599") << 599 << true << false << true;
    QTest::newRow("600") << 600 << true << true << false;
    QTest::newRow("899") << 899 << true << true << false;
    QTest::newRow("900") << 900 << false << true << false;
  }
  void theTopBarFollowsTheWidth() {
    QFETCH(int, width);
    QFETCH(bool, navigation);
    QFETCH(bool, branchButton);
    QFETCH(bool, more);
    signIn();
    routes();
    open();
    window->resize(width, 640);
    // The bar goes by the screen's width, and the screen does not follow the window by itself.
    screen->resize(width, 640);
    settle();
    QCOMPARE(find(QStringLiteral("ai_chat_workspace_navigation"))->isVisible(), navigation);
    QCOMPARE(find(QStringLiteral("ai_chat_branch_picker"))->isVisible(), branchButton);
    QCOMPARE(find(QStringLiteral("ai_chat_topbar_more"))->isVisible(), more);
    QCOMPARE(find<QLabel>(QStringLiteral("ai_chat_top_bar_title"))->text(), QStringLiteral("一号单位"));
  }

  // ---- knowledge-base actions ----

  void anAnswerIsSavedAsACandidateAndTheLogKeepsNoText() {
    signIn();
    routes();
    open();
    // Begins after the screen has loaded and lasts to the end of the test, so the lines of both
    // the accepted and the refused save are collected.
    LogCapture log;
    QWidget *item = find(QStringLiteral("ai_chat_message_a2"));
    QVERIFY(item);
    auto *save = item->findChild<QAbstractButton *>(QStringLiteral("ai_chat_message_action_saveCandidate"));
    QVERIFY(save && save->isEnabled());
    save->click();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_kb_confirm_dialog")));
    // The question that belongs to the answer is found by the screen: "q2" stands before "a2" in
    // the session.
    QCOMPARE(find<QLabel>(QStringLiteral("ai_chat_kb_confirm_question"))->text(), QStringLiteral("氨氮呢？"));
    // While the dialog is open the answer is busy: the correction is hidden.
    settle();
    // The message is looked up again and not taken from the pointer above, as its widget may have
    // been built anew with the busy state.
    QVERIFY(!find(QStringLiteral("ai_chat_message_a2"))->findChild<QAbstractButton *>(QStringLiteral("ai_chat_message_action_submitCorrection")));
    dialogButton(QStringLiteral("ai_chat_kb_confirm_save"))->click();
    QTRY_COMPARE(h->svc.requestCount("POST", apiPath("secondary_kb_candidate_submit.php")), 1);
    const Json body = *json::tryParse(h->svc.requests("POST", apiPath("secondary_kb_candidate_submit.php")).first().body);
    // The answer goes out as it stands in the session; here it has no markup that could make a
    // difference.
    QCOMPARE(body.value("answer", std::string()), std::string("氨氮为 5 mg/L。"));
    QCOMPARE(body.value("question", std::string()), std::string("氨氮呢？"));
    QTRY_COMPARE(snackText(), QStringLiteral("已保存，等待确认"));
    QTRY_VERIFY(state->candidateSavedIds.contains(QStringLiteral("a2")));
    QTRY_VERIFY(!find(QStringLiteral("ai_chat_kb_confirm_dialog")));
    settle();
    // Looked up afresh once more. After saving, the same action stays in place but is off and has
    // another name, so the answer cannot be submitted twice from it.
    auto *saved = find(QStringLiteral("ai_chat_message_a2"))->findChild<QAbstractButton *>(QStringLiteral("ai_chat_message_action_saveCandidate"));
    QVERIFY(saved && !saved->isEnabled());
    QCOMPARE(saved->accessibleName(), QStringLiteral("已保存"));

    // A refused save says why; the log names the failure's kind and code, never the texts.
    h->svc.on("POST", apiPath("secondary_kb_candidate_submit.php"),
              FakeReply::json(403, {{"status", "error"}, {"message", "当前身份暂不能提交经验候选，请联系单位管理员"}, {"code", 403},
                                    {"echo", "一级 A 标准为 50 mg/L"}}));
    // The other answer is used, because "a2" is marked as saved and its button is off.
    auto *again = find(QStringLiteral("ai_chat_message_a1"))->findChild<QAbstractButton *>(QStringLiteral("ai_chat_message_action_saveCandidate"));
    QVERIFY(again && again->isEnabled());
    again->click();
    QTRY_VERIFY(dialogButton(QStringLiteral("ai_chat_kb_confirm_save")));
    dialogButton(QStringLiteral("ai_chat_kb_confirm_save"))->click();
    // The list of announced messages is read and not the bar, where the message of the first save
    // may still be standing.
    QTRY_COMPARE(lastSnack(), QStringLiteral("保存失败：当前身份暂不能提交经验候选，请联系单位管理员"));
    QTRY_VERIFY(!state->candidateSavingIds.contains(QStringLiteral("a1")));
    const QString all = LogCapture::lines().join(u'\n');
    QVERIFY2(all.contains(QStringLiteral("AI chat secondary KB save ApiException:")), qPrintable(all));
    // The refusal's reply contains "50 mg/L" on purpose, so a log that printed the whole reply
    // would be caught here, not only one that printed the request. "氨氮" covers the first save.
    for (const char *secret : {"50 mg/L", "COD 排放限值", "氨氮"}) QVERIFY2(!all.contains(QString::fromUtf8(secret)), qPrintable(all));
  }

  // Enter in "保存这条回答？" saves: the focus starts on "保存", the button that looks the default.
  void theSaveQuestionSavesWithEnter() {
    kit::FocusRing::install();
    signIn();
    routes();
    open();
    window->activateWindow();
    // The window may not become active on the desktop in use. The result does not fail the test;
    // it only decides where the key is sent below.
    const bool active = QTest::qWaitForWindowActive(window.get(), 5000);
    find(QStringLiteral("ai_chat_message_a2"))->findChild<QAbstractButton *>(QStringLiteral("ai_chat_message_action_saveCandidate"))->click();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_kb_confirm_dialog")));
    QPushButton *save = dialogButton(QStringLiteral("ai_chat_kb_confirm_save"));
    // The dialog's own focus widget is asked for, which is known even when the window is not
    // active. The cast gives both sides the same type, as QCOMPARE needs.
    QTRY_COMPARE(find(QStringLiteral("ai_chat_kb_confirm_dialog"))->focusWidget(), static_cast<QWidget *>(save));
    // With an active window the key goes where the focus really is; otherwise straight to the
    // button that the check above has shown to hold the dialog's focus.
    QWidget *focused = active && QApplication::focusWidget() ? QApplication::focusWidget() : save;
    QTest::keyClick(focused, Qt::Key_Return);
    QTRY_COMPARE(h->svc.requestCount("POST", apiPath("secondary_kb_candidate_submit.php")), 1);
    QTRY_VERIFY(!find(QStringLiteral("ai_chat_kb_confirm_dialog")));
  }

  void anAnswerIsCorrectedWithANote() {
    signIn();
    routes();
    open();
    QWidget *item = find(QStringLiteral("ai_chat_message_a2"));
    item->findChild<QAbstractButton *>(QStringLiteral("ai_chat_message_action_submitCorrection"))->click();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_kb_correction_dialog")));
    auto *answer = find<QPlainTextEdit>(QStringLiteral("ai_chat_kb_correction_answer"));
    // The field starts with the present answer, so the user changes it and does not write it anew.
    QCOMPARE(answer->toPlainText(), QStringLiteral("氨氮为 5 mg/L。"));
    QTRY_VERIFY(answer->hasFocus());
    auto *submit = dialogButton(QStringLiteral("ai_chat_kb_correction_submit"));
    answer->setPlainText(QStringLiteral("   "));
    // Spaces alone are no correction, even though the field differs from the original answer.
    QVERIFY(!submit->isEnabled());
    answer->setPlainText(QStringLiteral("一级 A 标准下氨氮为 5 (8) mg/L。"));
    QVERIFY(submit->isEnabled());
    find<QPlainTextEdit>(QStringLiteral("ai_chat_kb_correction_note"))->setPlainText(QStringLiteral("括号内为低温值"));
    submit->click();
    QTRY_COMPARE(h->svc.requestCount("POST", apiPath("secondary_kb_candidate_submit.php")), 1);
    const Json body = *json::tryParse(h->svc.requests("POST", apiPath("secondary_kb_candidate_submit.php")).first().body);
    QCOMPARE(body.value("answer", std::string()), std::string("一级 A 标准下氨氮为 5 (8) mg/L。"));
    const Json evidence = body.value("evidence_json", Json::object());
    QCOMPARE(evidence.value("feedback", std::string()), std::string("correction"));
    QCOMPARE(evidence.value("user_note", std::string()), std::string("括号内为低温值"));
    // Only its presence is checked: the hash ties the correction to the answer it was made for,
    // and its form is left open here.
    QVERIFY(!evidence.value("original_answer_hash", std::string()).empty());
    QTRY_COMPARE(snackText(), QStringLiteral("更正已提交，等待确认"));
    QTRY_VERIFY(state->correctionSubmittedIds.contains(QStringLiteral("a2")));

    // A cancelled correction sends nothing and the actions come back.
    find(QStringLiteral("ai_chat_message_a1"))->findChild<QAbstractButton *>(QStringLiteral("ai_chat_message_action_submitCorrection"))->click();
    QTRY_VERIFY(dialogButton(QStringLiteral("ai_chat_kb_correction_cancel")));
    QTest::keyClick(find(QStringLiteral("ai_chat_kb_correction_answer")), Qt::Key_Escape);
    QTRY_VERIFY(!find(QStringLiteral("ai_chat_kb_correction_dialog")));
    QTRY_VERIFY(!state->correctionSubmittingIds.contains(QStringLiteral("a1")));
    // Still the one request from the first correction, so cancelling the second has sent nothing.
    QCOMPARE(h->svc.requestCount("POST", apiPath("secondary_kb_candidate_submit.php")), 1);
  }

  void theQueueIsAModelOfTheNextQuestionsAttachments() {
    signIn();
    routes();
    open();
    auto *queue = find<chat::AiChatAttachmentQueue>(QStringLiteral("ai_chat_attachment_queue"));
    QVERIFY(queue);
    // Watches each signal of the model from here on and fails the test when rows and signals do
    // not match.
    QAbstractItemModelTester tester(queue->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(queue->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(queue->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(queue->model(), &QAbstractItemModel::modelReset);
    attachStored(2, "pdf");
    settle();
    QCOMPARE(queue->model()->rowCount(), 2);
    // The card's object name ends with the request id, so the id of the first task leads to its
    // widget.
    const QString first = state->attachments()._composerUploadTasks().first()->uploadRequestId;
    QWidget *card = find(QStringLiteral("ai_chat_file_card_") + first);
    QVERIFY(card && card->isVisible());
    // A keystroke changes nothing of the queue: the same card stays.
    input()->insertPlainText(QStringLiteral("问"));
    settle();
    // The same pointer means that the card was kept. A queue that rebuilt itself at each key press
    // would give another widget and lose focus and hover on the way.
    QCOMPARE(find(QStringLiteral("ai_chat_file_card_") + first), card);
    // Removing one removes its row alone.
    card->findChild<QAbstractButton *>(QStringLiteral("ai_chat_file_card_remove"))->click();
    settle();
    QCOMPARE(queue->model()->rowCount(), 1);
    QCOMPARE(removed.size(), 1);
    // Two files may be reported as one insertion or as two, so only the lower bound is fixed.
    QVERIFY(inserted.size() >= 1);
    // A reset would also lead to the right rows, but would throw away all cards; the removal has
    // to be reported as a removal.
    QCOMPARE(reset.size(), 0);
    // Completed stored files suggest what to do with them.
    QTRY_VERIFY(find(QStringLiteral("ai_attachment_action_suggestions"))->isVisible());
    QVERIFY(find(QStringLiteral("attachment_action_summarize")));
  }

  void dialogsAndSheetsTakeTheFocusAndEscapeCloses() {
    signIn();
    routes();
    open();
    // The knowledge-base question: Escape is "取消", nothing is sent.
    find(QStringLiteral("ai_chat_message_a2"))->findChild<QAbstractButton *>(QStringLiteral("ai_chat_message_action_saveCandidate"))->click();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_kb_confirm_dialog")));
    // The focus has to lie in the dialog or on it. Waiting for that also makes sure that there is
    // a focus widget for the Escape that follows.
    QTRY_VERIFY(find(QStringLiteral("ai_chat_kb_confirm_dialog"))->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == find(QStringLiteral("ai_chat_kb_confirm_dialog")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!find(QStringLiteral("ai_chat_kb_confirm_dialog")));
    // The answer was marked busy while the question was open; if the mark stayed after the cancel,
    // its actions would not come back.
    QTRY_VERIFY(!state->candidateSavingIds.contains(QStringLiteral("a2")));
    QCOMPARE(h->svc.requestCount("POST", apiPath("secondary_kb_candidate_submit.php")), 0);
    // The version sheet: its rows take the focus, Escape closes it, nothing is selected.
    find<QPushButton>(QStringLiteral("ai_chat_branch_picker"))->click();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_branch_sheet")));
    QTRY_COMPARE(QApplication::focusWidget(), find(QStringLiteral("ai_chat_branch_main")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The sheet may be deleted on closing or only hidden, and both count as closed.
    QTRY_VERIFY(!find(QStringLiteral("ai_chat_branch_sheet")) || !find(QStringLiteral("ai_chat_branch_sheet"))->isVisible());
    settle();
    // Goes through all requests so far, so neither a select nor a delete of whichever version can
    // hide.
    for (const ServerRequest &request : h->svc.requests()) QVERIFY(!request.path.contains(QStringLiteral("/branches/")));
    // A suggestion that asks for a requirement: the field has the focus, "开始" waits for text,
    // Escape sends nothing.
    attachStored(1, "xlsx");
    QTRY_VERIFY(find(QStringLiteral("attachment_action_fillSpreadsheet")));
    find<QAbstractButton>(QStringLiteral("attachment_action_fillSpreadsheet"))->click();
    QTRY_VERIFY(find(QStringLiteral("attachment_action_requirement")));
    auto *field = find<QPlainTextEdit>(QStringLiteral("attachment_action_requirement"));
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(!find<QPushButton>(QStringLiteral("attachment_action_requirement_start"))->isEnabled());
    field->insertPlainText(QStringLiteral("  "));
    QVERIFY(!find<QPushButton>(QStringLiteral("attachment_action_requirement_start"))->isEnabled());
    QTest::keyClick(field, Qt::Key_Escape);
    QTRY_VERIFY(!find(QStringLiteral("attachment_action_requirement")));
    settle();
    // Neither the suggestion nor the closed field may have turned into a question to the service.
    QCOMPARE(h->svc.requestCount("POST", kStream), 0);
  }

  void anIdentitySwitchWhileTheSheetIsOpenDeletesNothing() {
    signIn();
    routes();
    open();
    find<QPushButton>(QStringLiteral("ai_chat_branch_picker"))->click();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_branch_delete_b2")));
    // The switch may destroy the sheet with its buttons. The guarded pointer then becomes null by
    // itself, where a plain one would point to a deleted button.
    QPointer<QAbstractButton> remove = find<QAbstractButton>(QStringLiteral("ai_chat_branch_delete_b2"));
    awaitTask(h->auth->identity().switchIdentityContext(kSecond));
    QTRY_COMPARE(state->_currentIdentityContextId(), kSecond);
    // If the button has survived the switch, pressing it must not even open the question, let
    // alone delete a version of the former identity's session.
    if (remove) remove->click();
    settle();
    QVERIFY(!find(QStringLiteral("ai_chat_branch_delete_dialog")));
    QCOMPARE(h->svc.requestCount("POST", QStringLiteral("/ai/expert/chat/sessions/") + kSession + QStringLiteral("/branches/b2/delete")), 0);
  }

  void aFailedCorrectionOrSendKeepsWhatWasTyped() {
    signIn();
    routes();
    // Set after routes(), so the submission fails with a server error.
    h->svc.on("POST", apiPath("secondary_kb_candidate_submit.php"), FakeReply::error(500, QStringLiteral("x"), 500));
    open();
    find(QStringLiteral("ai_chat_message_a2"))->findChild<QAbstractButton *>(QStringLiteral("ai_chat_message_action_submitCorrection"))->click();
    QTRY_VERIFY(find<QPlainTextEdit>(QStringLiteral("ai_chat_kb_correction_answer")));
    find<QPlainTextEdit>(QStringLiteral("ai_chat_kb_correction_answer"))->setPlainText(QStringLiteral("我的更正"));
    find<QPlainTextEdit>(QStringLiteral("ai_chat_kb_correction_note"))->setPlainText(QStringLiteral("我的备注"));
    dialogButton(QStringLiteral("ai_chat_kb_correction_submit"))->click();
    QTRY_VERIFY(lastSnack().startsWith(QStringLiteral("提交失败")));
    // The dialog closes even though the submission failed, so the typed text has to be kept
    // somewhere other than in its fields.
    QTRY_VERIFY(!find(QStringLiteral("ai_chat_kb_correction_dialog")));
    // The action is offered again only when the submission is over, and the next step presses it.
    QTRY_VERIFY(!state->correctionSubmittingIds.contains(QStringLiteral("a2")));
    settle();
    find(QStringLiteral("ai_chat_message_a2"))->findChild<QAbstractButton *>(QStringLiteral("ai_chat_message_action_submitCorrection"))->click();
    QTRY_VERIFY(find<QPlainTextEdit>(QStringLiteral("ai_chat_kb_correction_answer")));
    // The user's own text comes back and not the original answer, with which the dialog is filled
    // the first time.
    QCOMPARE(find<QPlainTextEdit>(QStringLiteral("ai_chat_kb_correction_answer"))->toPlainText(), QStringLiteral("我的更正"));
    QCOMPARE(find<QPlainTextEdit>(QStringLiteral("ai_chat_kb_correction_note"))->toPlainText(), QStringLiteral("我的备注"));
    dialogButton(QStringLiteral("ai_chat_kb_correction_cancel"))->click();
    QTRY_VERIFY(!find(QStringLiteral("ai_chat_kb_correction_dialog")));

    // A question whose stream cannot be opened comes back to the field.
    h->svc.on("POST", kStream, FakeReply::error(503, QStringLiteral("忙"), 503));
    input()->setPlainText(QStringLiteral("排放总量怎么算？"));
    QTest::keyClick(input(), Qt::Key_Return);
    QTRY_VERIFY(!state->turns().isSending());
    QTRY_COMPARE(input()->toPlainText(), QStringLiteral("排放总量怎么算？"));
  }

  // ---- inline editor ----

  void aBlankInlineEditIsRefusedAndEscapeEndsTheEdit() {
    signIn();
    routes();
    open();
    auto *edit = find<QAbstractButton>(QStringLiteral("ai_chat_edit_q2"));
    QVERIFY(edit && edit->isEnabled());
    edit->click();
    QTRY_VERIFY(find(QStringLiteral("ai_chat_inline_editor_q2")));
    auto *field = find<QPlainTextEdit>(QStringLiteral("ai_chat_inline_edit_field_q2"));
    QCOMPARE(field->toPlainText(), QStringLiteral("氨氮呢？"));
    // The editor has its own count of attachments, which starts at 0 as this question has none.
    QCOMPARE(find<QLabel>(QStringLiteral("ai_chat_inline_edit_count_q2"))->text(), QStringLiteral("附件 0/10"));
    // Stored files come through the cloud sheet, which is not installed: no such buttons.
    QVERIFY(!find(QStringLiteral("ai_chat_inline_edit_add_cloud_q2"))->isVisible());
    // The two spaces typed next replace the old question and are not added to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("  "));
    find<QPushButton>(QStringLiteral("ai_chat_inline_edit_submit_q2"))->click();
    QTRY_COMPARE(snackText(), QStringLiteral("请输入新的提问"));
    // The refusal leaves the editor open, so the user can go on writing.
    QVERIFY(find(QStringLiteral("ai_chat_inline_editor_q2")));
    QCOMPARE(field->toPlainText(), QStringLiteral("  "));  // the typed text stays
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->toPlainText(), QStringLiteral("  \n"));  // Enter breaks the line here
    QTest::keyClick(field, Qt::Key_Escape);
    // An empty id means that no message is being edited; only then does the bubble take the
    // editor's place again.
    QTRY_VERIFY(state->inlineEdit().inlineEditingMessageId().isEmpty());
    QTRY_VERIFY(find(QStringLiteral("ai_chat_user_bubble")));
  }

  // ---- the message list ----

  void theMessageModelReportsRowsAndAStreamTouchesItsRow() {
    signIn();
    routes();
    open();
    chat::AiChatMessageListModel *model = screen->messageModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The model runs from the newest to the oldest: the four messages q1, a1, q2, a2 give "a2" in
    // row 0 and "q1" in row 3.
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->data(model->index(0), chat::AiChatMessageListModel::IdRole).toString(), QStringLiteral("a2"));
    QCOMPARE(model->data(model->index(3), chat::AiChatMessageListModel::IdRole).toString(), QStringLiteral("q1"));
    // The spies are created after the session has loaded, so its own rows are not counted.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    // Two pieces of text and no "done": the stream is held open, so the turn keeps running during
    // the checks and does not finish with changes of its own.
    auto stream = FakeReply::eventStream({"data: {\"type\":\"content_delta\",\"seq\":1,\"text\":\"第一段\\n\"}\n\n",
                                          "data: {\"type\":\"content_delta\",\"seq\":2,\"text\":\"第二段\\n\"}\n\n"},
                                         20ms)
                      .held();
    h->svc.on("POST", kStream, stream);
    input()->setPlainText(QStringLiteral("再问一个"));
    QTest::keyClick(input(), Qt::Key_Return);
    QTRY_COMPARE(inserted.size(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row. Row 0 to 1 in one signal
    // means that question and answer came in together.
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QCOMPARE(inserted.first().at(2).toInt(), 1);  // the question and its answer, at the top
    QTRY_VERIFY(state->turns().hasAnswerText());
    // Whatever changed before the first text, such as the state of sending, is put aside; what is
    // checked below comes from the stream.
    changed.clear();
    QTRY_VERIFY(changed.size() > 0);
    // Every change of the stream names the answer's row alone.
    for (const QList<QVariant> &args : changed) {
      QCOMPARE(args.at(0).toModelIndex().row(), 0);
      QCOMPARE(args.at(1).toModelIndex().row(), 0);
    }
    // A reset would rebuild each visible message at every piece of text and lose the place in the
    // list.
    QCOMPARE(reset.size(), 0);
    QVERIFY(screen->messageList()->itemWidget(0));
  }

  // A queued answer whose service went away stops its "排队中" ring within the limit and says
  // "连接中断" with "重试", which resumes the turn once the service answers again.
  void aLostServiceEndsTheQueueRingWithConnectionLostAndRetry() {
    signIn();
    routes();
    open();
    // The waiting times are cut to fractions of a second, so that the loss and the attempts to
    // resume are over within the test's patience.
    state->turns().setConnectionLostAfterForTesting(300ms);
    state->turns().setResumeDelaysForTesting(20ms, 40ms);
    // The stream stops after the place in the queue, without "done", which to the screen is a
    // broken connection and not an end of the answer.
    h->svc.on("POST", kStream,
              FakeReply::eventStream({"data: {\"type\":\"turn_started\",\"seq\":1}\n\n",
                                      "data: {\"type\":\"model_queue\",\"seq\":2,\"position\":2}\n\n"}));
    // The question after the state of the turn gets no answer either, so resuming fails until the
    // service is given other answers below.
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/turns/*"), FakeReply::closeWithoutAnswer());
    input()->setPlainText(QStringLiteral("排放口在线监测数据缺失怎么办？"));
    QTest::keyClick(input(), Qt::Key_Return);
    chat::AiChatMessageListModel *model = screen->messageModel();
    // The ring has to have been there first, or its absence later would prove nothing.
    QTRY_VERIFY(model->rowCount() > 0 && model->rowState(0).queued);
    QTRY_VERIFY_WITH_TIMEOUT(model->rowState(0).connectionLost, 3000);
    // The states exclude each other: a row that says the connection is lost must neither show the
    // queue nor the waiting.
    QVERIFY(!model->rowState(0).queued);
    QVERIFY(!model->rowState(0).waiting);
    QTRY_VERIFY(findOpen<QWidget>(window.get(), QStringLiteral("ai_chat_connection_lost")));
    auto *retry = findOpen<QPushButton>(window.get(), QStringLiteral("ai_chat_connection_retry"));
    QVERIFY(retry && retry->isEnabled());
    // The interrupted turn no longer runs: the composer sends again rather than offering to stop.
    QVERIFY(!state->turns()._hasExecutingTurn());
    auto *send = findOpen<QAbstractButton>(window.get(), QStringLiteral("ai_chat_send_button"));
    QVERIFY(send);
    QTRY_COMPARE(send->toolTip(), QStringLiteral("发送"));
    input()->setPlainText(QStringLiteral("补充一句"));
    // Text in the field makes the button usable, which shows that it sends again. The text is
    // removed so that nothing but the retry reaches the service.
    QTRY_VERIFY(send->isEnabled());
    input()->clear();

    // The service answers again and names event 2 as the last one, the same number at which the
    // stream broke off. The resumed stream can therefore go on with 3, without a gap or a
    // repetition.
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/turns/*"),
              FakeReply::ok({{"turn", {{"status", "running"}, {"last_event_seq", 2}}}}));
    h->svc.on("POST", kStream,
              FakeReply::eventStream({"data: {\"type\":\"content_delta\",\"seq\":3,\"text\":\"请先核对数采仪。\"}\n\n",
                                      "data: {\"type\":\"done\",\"seq\":4}\n\n", "data: [DONE]\n\n"}));
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY(!model->rowState(0).connectionLost);
    // The newest message is first in the state's list as well, so this is the answer that had been
    // interrupted; it is continued in place and no second one is added.
    QTRY_COMPARE_WITH_TIMEOUT(state->messages().first().visibleText, QStringLiteral("请先核对数采仪。"), 5000);
    QTRY_VERIFY(!findOpen<QWidget>(window.get(), QStringLiteral("ai_chat_connection_lost")));
  }

  void theListSitsAtTheNewestAndTheJumpButtonFollowsTheOffset() {
    signIn();
    Json session = sessionJson();
    Json list = Json::array();
    // 40 pairs make 80 messages, listed from old to new. In the view that puts "a39" in row 0 and
    // "q0" in row 79.
    for (int i = 0; i < 40; ++i) {
      list.push_back({{"id", "q" + std::to_string(i)}, {"role", "user"}, {"content", "问题 " + std::to_string(i)}});
      list.push_back({{"id", "a" + std::to_string(i)}, {"role", "assistant"},
                      {"content", "回答 " + std::to_string(i) + "\n\n第二段落的内容。"}});
    }
    session["messages"] = list;
    routes();
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/sessions/") + kSession, FakeReply::ok(session));
    open(false);
    // Waits for the full number, since the standard wait in open() only looks for one message.
    QVERIFY(waitFor([&] { return state->messages().size() == 80 && !state->isLoadingCloudSession(); }));
    settle();
    chat::AiChatMessageListView *view = screen->messageList();
    // Only the rows in view (and a few beyond) have widgets; the newest sits at the bottom.
    QVERIFY(view->itemCount() > 0 && view->itemCount() < 30);
    // The offset counts from the bottom: 0 is the newest message, and it grows towards older ones.
    QCOMPARE(view->scrollOffset(), 0.0);
    const QRect newest = view->visualRect(0);
    QVERIFY(newest.bottom() <= view->viewport()->height());
    // The lower edge of the newest row may lie at most 40 px above the bottom of the view, so the
    // list neither hangs at the top nor leaves a large gap.
    QVERIFY(newest.bottom() > view->viewport()->height() - 40);
    QVERIFY(!find(QStringLiteral("ai_chat_scroll_to_latest"))->isVisible());
    view->setScrollOffset(96);
    settle();
    // The limit lies between 96 and 97: at 96 the reader still counts as being at the newest
    // message, one step more brings up the button.
    QVERIFY(!state->showScrollToLatest());
    view->setScrollOffset(97);
    settle();
    QVERIFY(state->showScrollToLatest());
    QTRY_VERIFY(find(QStringLiteral("ai_chat_scroll_to_latest"))->isVisible());
    view->setScrollOffset(view->maximumScrollOffset());
    settle();
    QVERIFY(view->itemWidget(79) != nullptr);  // the oldest question came into view with a widget
    // The newest row gave up its widget when it left the view, which keeps the number of widgets
    // small in long conversations as well.
    QVERIFY(view->itemWidget(0) == nullptr);
    find<QAbstractButton>(QStringLiteral("ai_chat_scroll_to_latest"))->click();
    // Waited for, as the list may take some time to get there; the keys below are expected to act
    // at once.
    QTRY_COMPARE(view->scrollOffset(), 0.0);
    QTRY_VERIFY(!find(QStringLiteral("ai_chat_scroll_to_latest"))->isVisible());
    QVERIFY(view->itemWidget(0) != nullptr);

    // The keys: Home goes to the oldest message, End back to the newest, PageUp a view up.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->scrollOffset(), view->maximumScrollOffset());
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(view->scrollOffset(), 0.0);
    QTest::keyClick(view, Qt::Key_PageUp);
    // One page has to be a real step upwards, so more than 200 px are asked for and not an exact
    // height.
    QVERIFY(view->scrollOffset() > 200);
    QTest::keyClick(view, Qt::Key_End);
    settle();

    // Rows measured once keep their height for the width.
    const int height = view->rowHeight(0);
    // A new layout at the same width must not measure the row differently, otherwise the messages
    // would jump with each pass.
    view->layoutNow();
    QCOMPARE(view->rowHeight(0), height);
    VERIFY_LAYOUT(screen);
    window->resize(800, 600);
    screen->resize(800, 600);
    settle();
    VERIFY_LAYOUT(screen);
  }

  void anEmptyConversationShowsTheEntryWithTheComposer() {
    signIn();
    routes();
    // Takes the place of the list from routes(), so there is no session to open.
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/sessions"), FakeReply::ok({{"sessions", Json::array()}}));
    // Without waiting for a session, as no message "a2" will ever arrive here.
    open(false);
    QTRY_VERIFY(find(QStringLiteral("ai_chat_empty_entry"))->isVisible());
    QCOMPARE(find<QLabel>(QStringLiteral("ai_chat_empty_title"))->text(), QStringLiteral("今天想完成什么？"));
    // In the empty conversation the composer is moved into the entry, so the input found through
    // the screen has to be one of its descendants.
    QVERIFY(find(QStringLiteral("ai_chat_empty_entry"))->isAncestorOf(input()));
    VERIFY_LAYOUT(screen);
    grabPicture(screen, QStringLiteral("ai_chat_empty_entry_1280x720.png"));
    window->resize(800, 600);
    screen->resize(800, 600);
    settle();
    VERIFY_LAYOUT(screen);
    grabPicture(screen, QStringLiteral("ai_chat_empty_entry_800x600.png"));
  }
};

// The class with Q_OBJECT is defined in a .cpp, so the output of moc is included at the end, where
// the class is already known; without it the test functions and signals would not link.
VELTRO_TEST_MAIN(AiChatScreenTest)
#include "ai_chat_screen_test.moc"

// The chat engine as the composition root makes it from a real context: the account state, the
// upload queue, the application lifecycle and the activity registry reach it, against the fake
// service.
#include "test_main.h"

#include "account_screens_support.h"
#include "app_composition.h"
#include "app_context.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "chat/controllers/ai_chat_screen_state.h"
#include "foundation/async/guarded.h"
#include "foundation/store/snapshot_store.h"
#include "files/providers/upload_provider.h"
#include "account/screens/account_routes.h"
#include "kit/app_lifecycle.h"

#include <memory>

Q_DECLARE_METATYPE(veltro::chat::AiChatLifecycleState)

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;
using namespace std::chrono_literals;

namespace {

const QString kPhone = QStringLiteral("13800000001");
const QString kFirst = QStringLiteral("org_member:5");
const QString kSecond = QStringLiteral("org_member:6");
const QString kStream = QStringLiteral("/ai/expert/chat/stream");
const QString kAnswerStopped = QStringLiteral("身份已变化，请重新发送。");

Json firstContext() { return contextJson(kFirst, QStringLiteral("7"), QStringLiteral("一号单位")); }
Json secondContext() { return contextJson(kSecond, QStringLiteral("8"), QStringLiteral("二号单位")); }
Json allContexts() { return Json::array({contextJson(QStringLiteral("personal")), firstContext(), secondContext()}); }

QByteArray sse(const char *type, int seq, const char *text = nullptr) {
  Json e = {{"type", type}, {"seq", seq}};
  if (text != nullptr) e["text"] = text;
  return "data: " + json::dumpCompact(e) + "\n\n";
}
const QByteArray kDone = "data: [DONE]\n\n";

// The first part of an answer, then the stream stays open.
ServerReply heldAnswer() { return FakeReply::eventStream({sse("content_delta", 1, "前")}).held(); }
// The rest of it, as a resumed stream delivers it.
ServerReply restOfAnswer() {
  return FakeReply::eventStream({sse("content_delta", 2, "后"), sse("done", 3), kDone});
}

}  // namespace

class AiChatCompositionTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> h;
  std::unique_ptr<files::UploadProvider> uploads;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<chat::AiChatScreenState> engine;

  chat::AiChatScreenState &chat() { return *engine; }
  void signIn(const Json &context) {
    h->svc.on("POST", apiPath("login.php"),
              FakeReply::ok(Json{{"sessionToken", "tok-1"}, {"userInfo", userJson(kPhone, context, allContexts())}}));
    awaitTask(h->auth->login(kPhone, QStringLiteral("secret"), account::AgreementConsentPayload::current()));
  }
  void send(const QString &prompt) { async::runDetached(chat().turns()._sendMessage(prompt)); }
  bool waitIdle() {
    return waitFor([&] {
      return !chat().turns().isSending() && !chat().turns().isStreaming() &&
             chat().turns().streamingMessageId().isEmpty();
    });
  }
  // A question whose answer has begun and whose stream is still open.
  bool askAndHold() {
    send(QStringLiteral("排放限值？"));
    return waitFor([&] { return chat().turns().hasAnswerText() && chat().turns().isStreaming(); });
  }
  [[nodiscard]] const chat::ChatMessage &answer() { return chat().messages().first(); }

 private Q_SLOTS:
  void init() {
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    uploads = std::make_unique<files::UploadProvider>(h->auth->apiService(), &h->activity);
    AppContext::Dependencies dependencies;
    dependencies.uploads = uploads.get();
    ctx = makeContext(*h, std::move(dependencies));
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/sessions"), FakeReply::ok({{"sessions", Json::array()}}));
    h->svc.on("GET", QStringLiteral("/ai/expert/chat/turns/*"),
              FakeReply::ok({{"turn", {{"status", "running"}, {"last_event_seq", 1}}}}));
    h->commitEverySwitch(allContexts());
    engine = makeAiChatScreenState(*ctx);
    engine->turns().setResumeDelaysForTesting(20ms, 40ms);
  }
  void cleanup() {
    engine.reset();
    ctx.reset();
    uploads.reset();
    h.reset();
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
    QCoreApplication::processEvents();
  }

  // Sign-in and sign-out reach the engine; a question streams its answer with the account's
  // token and context; the engine's attachments live in the context's upload queue.
  void theAccountReachesTheEngineAndAQuestionStreams() {
    QCOMPARE(chat().attachments().uploadProvider(), uploads.get());
    QVERIFY(!chat().account().token);
    QVERIFY(h->activity.isRegistered(engine.get()));

    signIn(firstContext());
    QCOMPARE(chat().account().token, std::optional<QString>(QStringLiteral("tok-1")));
    QCOMPARE(chat()._currentIdentityContextId(), kFirst);
    QCOMPARE(chat().account().effectiveStatus(), account::AuthStatus::authenticated);
    QVERIFY(!chat().account().accountKey.isEmpty());

    h->svc.on("POST", kStream,
              FakeReply::eventStream({sse("content_delta", 1, "| 指标 | 限值 |"), sse("done", 2), kDone}));
    send(QStringLiteral("排放限值？"));
    QVERIFY(waitIdle());
    QCOMPARE(answer().visibleText, QStringLiteral("| 指标 | 限值 |"));
    const ServerRequest request = h->svc.requests("POST", kStream).first();
    QCOMPARE(request.header("X-VEltro-Identity-Context"), kFirst.toUtf8());
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-1"));

    awaitTask(h->auth->logout());
    QVERIFY(!chat().account().token || chat().account().token->isEmpty());
    QVERIFY(chat().messages().isEmpty());
    engine.reset();
    QVERIFY(!h->activity.isRegistered(engine.get()));
  }

  // A question asked while signed out opens the sign-in screen by its name and waits; the sign-in
  // that follows sends it.
  void aQuestionAskedSignedOutWaitsForTheSignIn() {
    auto opened = std::make_shared<int>(0);
    ctx->registerScreen(account::routes::kSignIn, [opened](QPointer<QWidget>, QVariant) -> QCoro::Task<> {
      ++*opened;
      co_return;
    });
    awaitTask(h->auth->tryAutoLogin());  // nobody saved: signed out
    QCOMPARE(chat().account().effectiveStatus(), account::AuthStatus::unauthenticated);
    chat::AiChatPendingSendController pending;
    chat().attachPendingSend(&pending);
    send(QStringLiteral("排放限值？"));
    QVERIFY(waitFor([&] { return *opened == 1 && !chat().isOpeningLogin(); }));
    QVERIFY(pending.pendingPrompt());
    QCOMPARE(h->svc.requestCount("POST", kStream), 0);

    h->svc.on("POST", kStream, restOfAnswer());
    signIn(firstContext());
    QVERIFY(waitFor([&] { return h->svc.requestCount("POST", kStream) == 1; }));
    QVERIFY(waitIdle());
    QVERIFY(!pending.pendingPrompt());
    QCOMPARE(chat().messages().last().visibleText, QStringLiteral("排放限值？"));
    chat().attachPendingSend(nullptr);
  }

  // An identity switch in the middle of a turn: the registry lets it go (a streaming answer is no
  // reason to refuse), the answer keeps streaming while the service has not confirmed the switch,
  // then ends with its reason in the old context, which shows it again when switched back.
  void anIdentitySwitchEndsTheTurnOnceConfirmed() {
    signIn(firstContext());
    h->svc.on("POST", kStream, heldAnswer());
    QVERIFY(askAndHold());
    QVERIFY(!h->activity.isIdentityChangeBusy());
    QVERIFY(awaitTask(h->activity.prepareForIdentityChange()));

    h->svc.on("POST", apiPath("switch_identity_context.php"),
              FakeReply::ok(switchProjection(secondContext(), allContexts())).withDelay(300ms));
    auto switching = std::make_shared<bool>(true);
    async::runDetached([](account::AuthProvider *auth, std::shared_ptr<bool> running) -> QCoro::Task<> {
      co_await auth->identity().switchIdentityContext(kSecond);
      *running = false;
    }(h->auth.get(), switching));
    QVERIFY(waitFor([&] { return !h->auth->isIdentityContextReady(); }));
    QCOMPARE(chat()._currentIdentityContextId(), kFirst);
    QVERIFY(chat().turns().isStreaming());

    QVERIFY(waitFor([&] { return !*switching; }));
    QCOMPARE(chat()._currentIdentityContextId(), kSecond);
    QVERIFY(!chat().turns().isStreaming() && !chat().turns()._hasResumableTurn());
    QVERIFY(chat().messages().isEmpty());

    h->commitEverySwitch(allContexts());
    awaitTask(h->auth->identity().switchIdentityContext(kFirst));
    QCOMPARE(chat()._currentIdentityContextId(), kFirst);
    QCOMPARE(chat().messages().size(), 2);
    QVERIFY(answer().visibleText.contains(kAnswerStopped));
    QVERIFY(!chat().turns()._hasResumableTurn());
  }

  // Voice at work holds back an identity change and an update with "chat.voice".
  void voiceHoldsBackAnIdentityChange() {
    signIn(firstContext());
    QVERIFY(!h->activity.busyReasons().contains(QStringLiteral("chat.voice")));
    chat().voice().voiceController().setEnabled(true);
    chat().voice().voiceController().applyNativeStateText(QStringLiteral("speaking"));
    QVERIFY(h->activity.isBusy());
    QVERIFY(h->activity.isIdentityChangeBusy());
    QVERIFY(h->activity.busyReasons().contains(QStringLiteral("chat.voice")));
    QVERIFY(!awaitTask(h->activity.prepareForIdentityChange()));
    chat().voice().voiceController().setEnabled(false);
    QVERIFY(!h->activity.isIdentityChangeBusy());
    QVERIFY(awaitTask(h->activity.prepareForIdentityChange()));
  }

  // The application's lifecycle reaches the engine: a window that is shown keeps its answer
  // streaming, one in the background leaves the stream and resumes it on its return.
  void theLifecycleReachesTheEngine_data() {
    QTest::addColumn<kit::AppLifecycle::State>("state");
    QTest::addColumn<chat::AiChatLifecycleState>("expected");
    QTest::addColumn<bool>("keepsStreaming");
    QTest::newRow("inactive") << kit::AppLifecycle::State::Inactive << chat::AiChatLifecycleState::inactive << true;
    QTest::newRow("hidden") << kit::AppLifecycle::State::Hidden << chat::AiChatLifecycleState::hidden << false;
    QTest::newRow("detached") << kit::AppLifecycle::State::Detached << chat::AiChatLifecycleState::detached << false;
  }
  void theLifecycleReachesTheEngine() {
    QFETCH(kit::AppLifecycle::State, state);
    QFETCH(chat::AiChatLifecycleState, expected);
    QFETCH(bool, keepsStreaming);
    signIn(firstContext());
    h->svc.onSequence("POST", kStream, {heldAnswer(), restOfAnswer()});
    QVERIFY(askAndHold());
    const quint64 generation = chat().lifecycleGeneration();

    kit::AppLifecycle::instance().setStateOverride(state);
    QCOMPARE(chat().lifecycleState(), expected);
    QCOMPARE(chat().lifecycleGeneration(), generation + 1);
    QCOMPARE(chat().turns().isStreaming(), keepsStreaming);
    QVERIFY(chat().turns()._hasResumableTurn());

    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    QCOMPARE(chat().lifecycleState(), chat::AiChatLifecycleState::resumed);
    if (keepsStreaming) {
      QVERIFY(chat().turns().isStreaming());
      QCOMPARE(h->svc.requestCount("POST", kStream), 1);
      return;
    }
    QVERIFY(waitIdle());
    QCOMPARE(answer().visibleText, QStringLiteral("前后"));
    const Json resumed = requestJson(h->svc.requests("POST", kStream).last());
    QCOMPARE(resumed["resume_from_seq"], 1);
  }

  // The forced close of an update stops the answer's stream and keeps the turn for the next start;
  // an update called off lets the turn go on.
  void theForcedUpdateStopsTheTurn() {
    signIn(firstContext());
    h->svc.onSequence("POST", kStream, {heldAnswer(), restOfAnswer()});
    QVERIFY(askAndHold());
    chat().voice().voiceController().setEnabled(true);

    h->activity.setClosingForUpdate(true);
    QVERIFY(chat().closingForUpdate());
    const quint64 generation = chat().lifecycleGeneration();
    const auto records = awaitTask(h->activity.prepareForForcedClose());
    QVERIFY(records.isEmpty());
    QCOMPARE(chat().lifecycleGeneration(), generation + 1);
    QVERIFY(!chat().turns().isStreaming() && !chat().turns().isSending());
    QVERIFY(chat().turns()._hasResumableTurn());
    QVERIFY(!chat().voice().voiceController().voiceMode());
    QVERIFY(!chat()._acceptsIdentityContextRequest(chat().identityContextGuard().currentRequest()));

    // The turn was recorded: a chat made now (the next start) takes it up.
    {
      const std::unique_ptr<chat::AiChatScreenState> next = makeAiChatScreenState(*ctx);
      QVERIFY(next->turns()._hasResumableTurn());
      QCOMPARE(next->turns().activeTurnId(), chat().turns().activeTurnId());
      QVERIFY(next->closingForUpdate());
    }
    QCOMPARE(h->svc.requestCount("POST", kStream), 1);

    h->activity.setClosingForUpdate(false);
    QVERIFY(!chat().closingForUpdate());
    QVERIFY(waitIdle());
    QCOMPARE(answer().visibleText, QStringLiteral("前后"));
  }
};

VELTRO_TEST_MAIN(AiChatCompositionTest)
#include "ai_chat_composition_test.moc"

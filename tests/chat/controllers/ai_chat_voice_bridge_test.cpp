// The chat's voice conversation with a fake voice service on an injected clock (this desktop program
// has none): switching it on and off, press-to-talk with its 12 s connection wait, the 72-pixel
// slide that cancels and the 60 s limit; and the channel bridge against a scripted host on a pair of
// messengers (arguments, replies, the 15 s start limit, the events it reads and drops).
#include "test_main.h"

#include "await_task.h"
#include "endpoint_test.h"
#include "channels/method_channel.h"
#include "chat/controllers/ai_chat_screen_state.h"
#include "chat/controllers/ai_chat_voice_bridge.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/store/snapshot_store.h"
#include "gate.h"

#include <QSignalSpy>

using namespace veltro;
using namespace veltro::chat;
using namespace veltro::test;
using namespace std::chrono_literals;
using platform::ChannelValue;

namespace {

const QString kContext = QStringLiteral("org_member:7");

// A voice service that answers at once, or holds the connection attempt while `holdConnection`.
class FakeVoiceBridge : public VoiceBridge {
 public:
  QCoro::Task<> init(QString token) override {
    calls << QStringLiteral("init:") + token;
    co_return;
  }
  QCoro::Task<> updateToken(QString token) override {
    calls << QStringLiteral("updateToken:") + token;
    co_return;
  }
  // The call is recorded before the wait, so a test can see an attempt that is still held. The
  // result is read after it.
  QCoro::Task<bool> ensureConnected() override {
    calls << QStringLiteral("ensureConnected");
    if (holdConnection) {
      // The coroutine keeps its own reference to the gate, so the gate stays alive while the
      // attempt is suspended on it, even if the fake lets go of its own.
      const std::shared_ptr<Gate> gate = connectionGate;
      co_await *gate;
    }
    co_return connects;
  }
  QCoro::Task<bool> pressToTalkStart() override {
    calls << QStringLiteral("pressToTalkStart");
    co_return true;
  }
  QCoro::Task<bool> pressToTalkStop() override {
    calls << QStringLiteral("pressToTalkStop");
    co_return true;
  }
  QCoro::Task<> sendControl(QString reason) override {
    calls << QStringLiteral("sendControl:") + reason;
    co_return;
  }
  // A refusal is a plain false and not an exception; the chat has to treat it as a failed start.
  QCoro::Task<bool> startMediaSession() override {
    calls << QStringLiteral("startMediaSession");
    co_return mediaSession;
  }
  QCoro::Task<> stopMediaSession() override {
    calls << QStringLiteral("stopMediaSession");
    co_return;
  }
  // Answers with the id it was given, and records id and text in one entry.
  QCoro::Task<QString> synthesize(QString requestId, QString text) override {
    calls << QStringLiteral("synthesize:") + requestId + u':' + text;
    co_return requestId;
  }
  QCoro::Task<> stopSynthesis(QString requestId) override {
    calls << QStringLiteral("stopSynthesis:") + requestId;
    co_return;
  }
  QCoro::Task<> dispose() override {
    calls << QStringLiteral("dispose");
    co_return;
  }

  // All calls go into one list, so the order between different kinds of call can be checked, such
  // as a control message before the stop.
  QStringList calls;
  bool connects = true;
  bool mediaSession = true;
  bool holdConnection = false;
  std::shared_ptr<Gate> connectionGate = std::make_shared<Gate>();
};

}  // namespace

// The first part plays the user: it presses, slides and releases through the screen state, while
// the fake bridge records the calls and the fake clock moves by hand, so limits of 12 and 60 s
// cost no real time. The QTRY checks give the event loop a chance to resume suspended coroutines.
// The second part leaves the screen out and tests the channel bridge and its event reader
// directly.
class AiChatVoiceBridgeTest : public QObject, public EndpointTest<ChatApi> {
  Q_OBJECT

 private:
  // The voice code is given this clock by reference, so the clock must outlive the screen state.
  // Declaring it first makes it the last of these members to be destroyed.
  std::unique_ptr<async::FakeClock> clock;
  std::unique_ptr<AiChatScreenState> chat;
  std::shared_ptr<FakeVoiceBridge> bridge;
  QStringList snacks;

  // The chat with voice mode on.
  void voiceOn() {
    awaitTask(chat->voice()._toggleVoiceConversation());
    QVERIFY(chat->voice().isVoiceConversationMode());
    // The calls made while switching on are forgotten, so later checks see only what the press
    // itself caused.
    bridge->calls.clear();
  }
  // Presses with pointer 1. Screen y grows downwards, so a smaller y in a later move means sliding
  // up.
  void press(double y = 500) { chat->voice()._handlePressToTalkPointerDown(1, QPointF(100, y)); }

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions"), FakeReply::ok({{"sessions", Json::array()}}));
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    clock = std::make_unique<async::FakeClock>();
    chat = std::make_unique<AiChatScreenState>();
    bridge = std::make_shared<FakeVoiceBridge>();
    // Clock and bridge are put in place before the account is set, so whatever the account change
    // starts already uses them.
    chat->voice().setVoiceClock(*clock);
    chat->voice().setVoiceBridge(bridge);
    snacks.clear();
    connect(chat.get(), &AiChatScreenState::snackBar, this, [this](const QString &text) { snacks << text; });
    chat->setAccount({QStringLiteral("tok"), kContext, QStringLiteral("u1")});
  }
  void cleanup() {
    // The order matters: the screen goes first, then the gate opens so that a coroutine held in
    // ensureConnected can finish, and the clock goes after the screen that refers to it.
    chat.reset();
    bridge->connectionGate->release();  // a held attempt ends
    bridge.reset();
    clock.reset();
    stopService();
  }

  void voiceModeComesOnAndGoesOff() {
    QVERIFY(chat->voice()._supportsNativeVoice());
    awaitTask(chat->voice()._toggleVoiceConversation());
    // The exact order is checked: the token is handed over before init, and the media session
    // starts last.
    QCOMPARE(bridge->calls, (QStringList{QStringLiteral("updateToken:tok"), QStringLiteral("init:tok"),
                                         QStringLiteral("startMediaSession")}));
    QVERIFY(chat->voice().isVoiceConversationMode());
    QVERIFY(chat->voice().voiceController().voiceMode());
    QVERIFY(chat->voice().isVoiceBetaHintVisible());
    QCOMPARE(chat->voice()._voiceStatusText(), QStringLiteral("按住说话"));
    awaitTask(chat->voice()._speakCanonicalText(QStringLiteral("  回答  "), QString()));
    QVERIFY(chat->voice().currentSpeechRequestId().startsWith(QStringLiteral("speech_")));
    // The generated id is the seven characters of "speech_" and 32 more, 39 in all.
    QCOMPARE(chat->voice().currentSpeechRequestId().size(), 7 + 32);
    // Copied before voice goes off, because switching off empties the field and the id is needed
    // to find its stop call.
    const QString speech = chat->voice().currentSpeechRequestId();
    awaitTask(chat->voice()._toggleVoiceConversation());
    QVERIFY(bridge->calls.contains(QStringLiteral("stopSynthesis:") + speech));
    // The media session has to be the last thing to end, after the running speech was stopped.
    QVERIFY(bridge->calls.endsWith(QStringLiteral("stopMediaSession")));
    QVERIFY(!chat->voice().isVoiceConversationMode());
    QVERIFY(!chat->voice().isVoiceBetaHintVisible());
    QVERIFY(chat->voice().currentSpeechRequestId().isEmpty());
  }

  void aRefusedMediaSessionLeavesVoiceOff() {
    bridge->mediaSession = false;
    awaitTask(chat->voice()._toggleVoiceConversation());
    QVERIFY(!chat->voice().isVoiceConversationMode());
    // The starting flag must be cleared on failure as well, or the switch would look as if it were
    // still busy.
    QVERIFY(!chat->voice().isStartingVoice());
    QCOMPARE(snacks.last(), QStringLiteral("无法开启语音：语音服务暂不可用，请稍后重试"));
  }

  void noConnectionWithinTwelveSecondsIsAnError() {
    voiceOn();
    // Held only after voice is on, so the wait under test is the one begun by the press.
    bridge->holdConnection = true;
    press();
    // The press counts as recording from the moment the pointer goes down, while the connection is
    // still being made and before pressToTalkStart is sent.
    QVERIFY(chat->voice().isPressToTalkRecording());
    // The two advances add up to 11.9 s and then 12.1 s, one on each side of the limit.
    clock->advance(11900ms);
    QVERIFY(chat->voice().isPressToTalkRecording());
    // The empty list is tested first because last() needs at least one entry.
    QVERIFY(snacks.isEmpty() || snacks.last() != QStringLiteral("无法连接语音服务，请稍后重试"));
    clock->advance(200ms);
    QTRY_COMPARE(snacks.last(), QStringLiteral("无法连接语音服务，请稍后重试"));
    QVERIFY(!chat->voice().isPressToTalkRecording());
    QCOMPARE(chat->voice().voiceController().state(), VoiceUiState::error);
    QCOMPARE(chat->voice()._voiceStatusText(), QStringLiteral("无法连接语音服务，请稍后重试"));
    // Without a connection the service must not be told to start listening.
    QVERIFY(!bridge->calls.contains(QStringLiteral("pressToTalkStart")));
  }

  void lettingGoWhileConnectingEndsQuietly() {
    voiceOn();
    bridge->holdConnection = true;
    press();
    clock->advance(1000ms);
    chat->voice()._handlePressToTalkPointerUp(1);
    // This goes to 14 s after the press, well past the limit. A connection timer left running by
    // the release would show its error here.
    clock->advance(13000ms);
    // Lets queued continuations run first; otherwise the checks below would pass simply because
    // nothing had happened yet.
    QCoreApplication::processEvents();
    QVERIFY(!snacks.contains(QStringLiteral("无法连接语音服务，请稍后重试")));
    QVERIFY(!chat->voice().isPressToTalkRecording());
    QVERIFY(!bridge->calls.contains(QStringLiteral("pressToTalkStart")));
  }

  void slidingUpSeventyTwoPixelsArmsTheCancel() {
    voiceOn();
    press(500);
    // The slide starts only once the press has got through the connection, so the cancel below
    // acts on a recording that is running.
    QTRY_VERIFY(bridge->calls.contains(QStringLiteral("pressToTalkStart")));
    chat->voice()._handlePressToTalkPointerMove(1, QPointF(100, 429));  // 71 up
    QVERIFY(!chat->voice().isPressToTalkCancelArmed());
    // The limit is inclusive: from 500 to 428 is exactly 72 pixels and arms the cancel, while 429
    // is 71 and does not.
    chat->voice()._handlePressToTalkPointerMove(1, QPointF(100, 428));  // 72 up
    QVERIFY(chat->voice().isPressToTalkCancelArmed());
    QCOMPARE(chat->voice()._voiceStatusText(), QStringLiteral("松开取消"));
    // Sliding back to 50 pixels disarms it again, so what counts is the present distance from the
    // start and not the farthest one reached.
    chat->voice()._handlePressToTalkPointerMove(1, QPointF(100, 450));
    QVERIFY(!chat->voice().isPressToTalkCancelArmed());
    // A second pointer is ignored while one press is held.
    chat->voice()._handlePressToTalkPointerDown(2, QPointF(10, 10));
    // The press still belongs to pointer 1. If the second pointer had taken over, the moves that
    // follow would be measured from the wrong start.
    QCOMPARE(chat->voice().pressToTalkPointer(), std::optional<int>(1));
    chat->voice()._handlePressToTalkPointerMove(1, QPointF(100, 400));
    QVERIFY(chat->voice().isPressToTalkCancelArmed());
    // Releasing while armed cancels instead of submitting. The reason goes out before the stop,
    // which has to be the last call.
    chat->voice()._handlePressToTalkPointerUp(1);
    QTRY_VERIFY(!chat->voice().isPressToTalkRecording());
    QVERIFY(bridge->calls.contains(QStringLiteral("sendControl:pointer_cancel")));
    QVERIFY(bridge->calls.endsWith(QStringLiteral("pressToTalkStop")));
    QCOMPARE(chat->voice()._voiceStatusText(), QStringLiteral("已取消播报，可继续按住说话"));
  }

  void sixtySecondsSubmitWithoutLettingGo() {
    voiceOn();
    press();
    QTRY_VERIFY(bridge->calls.contains(QStringLiteral("pressToTalkStart")));
    // The clock has not moved since the press, so the full 60 s are left.
    QCOMPARE(chat->voice().voiceRecordingSecondsLeft(), 60);
    QCOMPARE(chat->voice()._voiceStatusText(), QStringLiteral("松开发送 · 还可说 60 秒"));
    // One second remains and nothing has been submitted; the next advance lands exactly on the
    // limit.
    clock->advance(59s);
    QCOMPARE(chat->voice().voiceRecordingSecondsLeft(), 1);
    QVERIFY(!bridge->calls.contains(QStringLiteral("pressToTalkStop")));
    clock->advance(1s);
    // The flag is set while the clock advances, without waiting for the event loop. The stop call
    // follows asynchronously, so it is awaited further down.
    QVERIFY(chat->voice().isVoiceRecordingAutoSubmitting());
    QCOMPARE(snacks.last(), QStringLiteral("已达到 60 秒，正在提交"));
    QTRY_VERIFY(bridge->calls.contains(QStringLiteral("pressToTalkStop")));
    QTRY_VERIFY(!chat->voice().isPressToTalkRecording());
    // The later release of that pointer does nothing more.
    const int calls = int(bridge->calls.size());
    chat->voice()._handlePressToTalkPointerUp(1);
    QCoreApplication::processEvents();
    QCOMPARE(int(bridge->calls.size()), calls);
  }

  void anIdentitySwitchDuringTheWaitEndsThePressWithoutAMessage() {
    voiceOn();
    bridge->holdConnection = true;
    press();
    clock->advance(500ms);
    // Only the context differs from the account set in init. That is enough to end the press.
    chat->setAccount({QStringLiteral("tok"), QStringLiteral("org_member:8"), QStringLiteral("u1")});
    // With the 500 ms before the switch this makes 12.5 s, so the connection limit of the old
    // press has passed and must have stayed silent.
    clock->advance(12s);
    QCoreApplication::processEvents();
    QVERIFY(!chat->voice().isPressToTalkRecording());
    QVERIFY(!snacks.contains(QStringLiteral("无法连接语音服务，请稍后重试")));
  }

  // ---- the channel bridge ----

  void theChannelBridgeSpeaksTheVoiceChannels() {
    // The two messengers are connected to each other: a call made on the application end arrives
    // at the handler on the host end.
    const auto [application, host] = platform::BinaryMessenger::createPair();
    QList<platform::MethodCall> seen;
    const platform::MethodChannel native(QString::fromLatin1(kVoiceControlChannel), host);
    auto gate = std::make_shared<Gate>();
    bool holdStart = true;
    native.setMethodCallHandler([&seen, gate, &holdStart](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
      seen << call;
      // The blank id in this reply is not used; synthesize falls back to the id it was asked for,
      // "r1".
      if (call.method == u"synthesize") co_return platform::MethodResult::success(QStringLiteral("  "));
      if (call.method == u"ensureConnected") co_return platform::MethodResult::success(QStringLiteral("yes"));
      if (call.method == u"startMediaSession" && holdStart) {
        // Copied into the coroutine itself. Captures belong to the lambda object, which a
        // suspended coroutine does not keep alive.
        const std::shared_ptr<Gate> held = gate;
        co_await *held;
      }
      co_return platform::MethodResult::success(true);
    });
    async::FakeClock fake;
    ChannelVoiceBridge voice(fake, application, application);
    awaitTask(voice.stopSynthesis(QStringLiteral("   ")));
    QCOMPARE(seen.last().method, QStringLiteral("stopSynthesis"));
    // A blank request id is left out of the arguments altogether, so the host receives an empty
    // map and not an empty id.
    QCOMPARE(seen.last().arguments, ChannelValue(platform::ChannelMap{}));
    QCOMPARE(awaitTask(voice.synthesize(QStringLiteral("r1"), QStringLiteral("你好"))), QStringLiteral("r1"));
    QCOMPARE(seen.last().arguments.value(u"language").toString(), QStringLiteral("zh-CN"));
    QVERIFY(!awaitTask(voice.ensureConnected()));  // a reply that is no bool counts as false
    awaitTask(voice.init(QStringLiteral("tok")));
    QVERIFY(voice.isListening());
    QCOMPARE(seen.last().arguments.value(u"port").toInt(), 443);
    QCOMPARE(seen.last().arguments.value(u"token").toString(), QStringLiteral("tok"));

    // A start that never answers fails after 15 s, after one stop.
    bool failed = false;
    QString code;
    // The exception is caught inside the coroutine because it runs detached and nobody awaits it.
    // Its code is kept for the check at the end.
    auto starting = [&]() -> QCoro::Task<> {
      try {
        co_await voice.startMediaSession();
      } catch (const platform::PlatformException &e) {
        failed = true;
        code = e.code();
      }
    };
    async::runDetached(starting());
    // The clock is moved only after the request has reached the host, so the start is really under
    // way when time begins to pass.
    QTRY_COMPARE(seen.last().method, QStringLiteral("startMediaSession"));
    // The advances reach 14.9 s and then 15.1 s, just before and just after the limit.
    fake.advance(14900ms);
    QVERIFY(!failed);
    fake.advance(200ms);
    // The stop is looked for before the failure is: the service is told to end the half-started
    // session before the caller hears of the timeout.
    QTRY_VERIFY(std::any_of(seen.begin(), seen.end(), [](const platform::MethodCall &c) { return c.method == u"stopMediaSession"; }));
    fake.advance(2100ms);
    QTRY_VERIFY(failed);
    QCOMPARE(code, QStringLiteral("voice_start_timeout"));
    // Lets the held handler finish, so no coroutine stays suspended when the test returns.
    gate->release();
  }

  // An empty expected type means that the message is dropped. Messages use the same envelope as
  // method replies, which is why the rows are built with encodeReply.
  void eventsAreReadOrDropped_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("type");
    using platform::MessageCodec;
    using platform::MethodResult;
    // The type arrives with blanks around it and must be trimmed before it is compared.
    QTest::newRow("state") << MessageCodec::encodeReply(MethodResult::success(ChannelValue::map({{"type", " state "}, {"state", "speaking"}})))
                           << QStringLiteral("state");
    QTest::newRow("blank type") << MessageCodec::encodeReply(MethodResult::success(ChannelValue::map({{"type", "  "}}))) << QString();
    QTest::newRow("a list") << MessageCodec::encodeReply(MethodResult::success(ChannelValue::list({1, 2}))) << QString();
    // An error envelope is not dropped but turned into an event of type error, so the chat learns
    // that the channel broke.
    QTest::newRow("channel error") << MessageCodec::encodeReply(MethodResult::error(QStringLiteral("broken")))
                                   << QStringLiteral("error");
    // Bytes that cannot be read as a message are reported as an error too, whereas a readable
    // message of the wrong shape is dropped.
    QTest::newRow("garbage") << QByteArray("\xff\xfe\x01", 3) << QStringLiteral("error");
  }
  void eventsAreReadOrDropped() {
    QFETCH(QByteArray, message);
    QFETCH(QString, type);
    const std::optional<VoiceBridgeEvent> event = readVoiceBridgeEventMessage(message);
    // A dropped event is compared as an empty string, so one comparison covers both results.
    QCOMPARE(event ? event->type : QString(), type);
    if (type == u"error") {
      // The event has a fixed code and a fixed text. The channel's own word "broken" does not
      // reach the user.
      QCOMPARE(event->data.value(u"code").toInt(), 5000);
      QCOMPARE(event->data.value(u"message").toString(), QStringLiteral("语音连接中断，请稍后重试"));
      QVERIFY(event->data.value(u"recoverable").toBool());
    }
  }
};

VELTRO_TEST_MAIN(AiChatVoiceBridgeTest)
#include "ai_chat_voice_bridge_test.moc"

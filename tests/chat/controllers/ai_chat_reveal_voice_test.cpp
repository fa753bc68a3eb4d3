// The engine's reveal of answer text (received fragments played into view on a timer) and its voice
// state on a platform without a voice service, headless against the fake service.

#include "chat/controllers/ai_chat_screen_state.h"
#include "endpoint_test.h"
#include "foundation/async/guarded.h"
#include "outcome.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace veltro;
using namespace veltro::chat;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

const QString kContext = QStringLiteral("org_member:7");
const QString kStream = QStringLiteral("/ai/expert/chat/stream");

// One server-sent event: the "data: " prefix carries the payload, and the blank line ends the
// event.
QByteArray ev(const Json &payload) { return "data: " + json::dumpCompact(payload) + "\n\n"; }

// Builds a whole answer stream in the order start, optional thinking summary, fragments, speech
// text, done, end marker. The sequence numbers have no gaps: two fragments without thinking give
// deltas 2 and 3, speech 4 and done 5.
QList<QByteArray> answer(const QStringList &fragments, const QString &thinking = {}) {
  QList<QByteArray> out = {ev({{"type", "turn_started"}, {"seq", 1}, {"session_id", "s1"}})};
  int seq = 2;
  if (!thinking.isEmpty()) out << ev({{"type", "thinking_summary"}, {"seq", seq++}, {"text", json::str(thinking)}});
  for (const QString &p : fragments) out << ev({{"type", "content_delta"}, {"seq", seq++}, {"text", json::str(p)}});
  // The done event reads seq after the increment in the same statement. That is well defined
  // because C++17 evaluates the operands of << from left to right.
  out << ev({{"type", "speech_ready"}, {"seq", seq++}, {"speech_text", "朗读"}}) << ev({{"type", "done"}, {"seq", seq}})
      << "data: [DONE]\n\n";
  return out;
}

}  // namespace

// Real timers run here, so the tests steer the reveal by its interval: a second per tick keeps
// text queued long enough to inspect, and 5 ms lets it finish quickly. A turn being finished and
// its text being shown are separate states, and most checks turn on that difference.
class AiChatRevealVoiceTest : public QObject, public EndpointTest<ChatApi> {
  Q_OBJECT

 private:
  std::unique_ptr<AiChatScreenState> m_chat;
  QStringList m_snacks;

  AiChatScreenState &chat() { return *m_chat; }
  // Waits for the network side of a turn only. The reveal may still have text queued when this
  // returns true, which streamSlowly relies on.
  bool waitIdle() {
    return waitFor([&] {
      return !chat().turns().isSending() && !chat().turns().isStreaming() &&
             chat().turns().streamingMessageId().isEmpty();
    });
  }
  // After one turn the first entry of the list is the answer, not the question. The list must not
  // be empty when this is called.
  QString answerId() const { return m_chat->messages().first().id; }
  // A finished turn whose text is still queued (the reveal runs once a second).
  void streamSlowly(const QStringList &fragments) {
    // The interval has to be set before the send. With a faster one the text could be fully shown
    // by the time the stream has ended.
    chat().turns().setContentPlaybackForTesting(1000ms, 2);
    service().on("POST", kStream, FakeReply::eventStream(answer(fragments)));
    async::runDetached(chat().turns()._sendMessage(QStringLiteral("问")));
    QVERIFY(waitIdle());
  }

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    // Stored snapshots outlive a test, so they are removed before the screen state is created.
    // Otherwise a conversation from an earlier test could turn up in this one.
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    service().on("GET", QStringLiteral("/ai/expert/chat/sessions"), FakeReply::ok({{"sessions", Json::array()}}));
    m_chat = std::make_unique<AiChatScreenState>();
    m_snacks.clear();
    connect(m_chat.get(), &AiChatScreenState::snackBar, this, [this](const QString &text) { m_snacks << text; });
    m_chat->setAccount({QStringLiteral("tok"), kContext, QStringLiteral("u1")});
  }
  void cleanup() {
    // The screen state goes first, so that it does not outlive the service it talks to.
    m_chat.reset();
    stopService();
  }

  void revealPlaysQueuedFragments() {
    streamSlowly({QStringLiteral("| 指标 | 限值 |\n"), QStringLiteral("| COD | 50 |\n"), QStringLiteral("结论：达标。")});
    const QString full = chat().messageById(answerId())->visibleText;
    QCOMPARE(full, QStringLiteral("| 指标 | 限值 |\n| COD | 50 |\n结论：达标。"));  // stored whole at once
    // The turn is already idle here, but the reveal still holds text: the message has the whole
    // answer and the displayed text is shorter.
    QVERIFY(chat().turns()._hasPendingContentWork(answerId()));
    QVERIFY(chat().turns().contentPlaybackMessageIds().contains(answerId()));
    QVERIFY(chat().turns().displayedText(answerId()).size() < full.size());

    QStringList shown;
    connect(m_chat.get(), &AiChatScreenState::changed, this,
            [&] { shown << chat().turns().displayedText(answerId()); });
    // A new interval also applies to text that is already queued. The rest now plays in 5 ms steps
    // instead of one per second.
    chat().turns().setContentPlaybackForTesting(5ms, 2);
    QVERIFY(waitFor([&] { return !chat().turns()._hasPendingContentWork(answerId()); }));
    QCOMPARE(chat().turns().displayedText(answerId()), full);
    QVERIFY(chat().turns().contentPlaybackMessageIds().isEmpty());
    QVERIFY(shown.size() >= 3);  // revealed in steps, each a prefix of the next
    for (qsizetype i = 1; i < shown.size(); ++i) QVERIFY(shown.at(i).startsWith(shown.at(i - 1)));
  }

  void revealNeverSplitsACharacter() {
    // Each of these emoji takes two UTF-16 units, a high and a low surrogate, so the five make ten
    // QChars. A reveal that counted plain units could stop in the middle of a pair.
    streamSlowly({QStringLiteral("😀😀😀😀😀")});
    chat().turns().setContentPlaybackForTesting(1000ms, 1);
    bool split = false;
    connect(m_chat.get(), &AiChatScreenState::changed, this, [&] {
      const QString text = chat().turns().displayedText(answerId());
      // A text that ends in a high surrogate has lost the second half of its last character.
      if (!text.isEmpty() && text.back().isHighSurrogate()) split = true;
    });
    chat().turns().setContentPlaybackForTesting(5ms, 1);
    QVERIFY(waitFor([&] { return chat().turns().contentPlaybackMessageIds().isEmpty(); }));
    QVERIFY(!split);
  }

  void revealEndsAtOnce_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("identity change") << 0;
    QTest::newRow("new conversation") << 1;
  }
  void revealEndsAtOnce() {
    QFETCH(int, how);
    streamSlowly({QStringLiteral("一段较长的回答文字，还没有显示完。")});
    QVERIFY(chat().turns()._hasPendingContentWork(answerId()));
    // Row 0 changes just the context and keeps token and user, which is already enough to count as
    // another identity. Row 1 keeps the account and drops the conversation.
    if (how == 0) {
      chat().setAccount({QStringLiteral("tok"), QStringLiteral("personal"), QStringLiteral("u1")});
    } else {
      chat()._startNewConversation();
    }
    // Checked without waiting: the next tick may be a second away, so the playback list must be
    // empty by the time the call returns.
    QVERIFY(chat().turns().contentPlaybackMessageIds().isEmpty());
  }

  void voiceIsUnavailableHere() {
    QVERIFY(!chat().voice()._supportsNativeVoice());
    // Tried twice to show that a refused attempt leaves nothing behind that would block or silence
    // the next one.
    EXPECT_VALUE(run(chat().voice()._toggleVoiceConversation()));
    EXPECT_VALUE(run(chat().voice()._toggleVoiceConversation()));
    QCOMPARE(m_snacks, (QStringList{QStringLiteral("此设备不支持语音"), QStringLiteral("此设备不支持语音")}));
    QVERIFY(!chat().voice().isStartingVoice() && !chat().voice().isVoiceConversationMode());
    QCOMPARE(chat().voice()._voiceStatusText(), QString());
    QVERIFY(!chat().voice()._isVoiceBusy());
    // A spoken answer is only text here.
    streamSlowly({QStringLiteral("答")});
    // The stream does carry a speech_ready event, but that alone must not switch voice mode on.
    QVERIFY(!chat().voice().voiceController().voiceMode());
    // Closing for an update: the button does nothing at all.
    chat()._prepareForForcedAppUpdate();
    EXPECT_VALUE(run(chat().voice()._toggleVoiceConversation()));
    // Still the two messages from the start of the test, so the press after the forced update
    // added none.
    QCOMPARE(m_snacks.size(), 2);
  }

  // Each row gives a native state, an error to mark and the text expected. The listening row has
  // blanks and capitals, so the state must be trimmed and compared without regard to case.
  void voiceStatusText_data() {
    QTest::addColumn<QString>("nativeState");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("idle") << "" << "" << "按住说话";
    QTest::newRow("listening") << " LISTENING " << "" << "按住说话";
    QTest::newRow("recognizing") << "recognizing" << "" << "正在识别";
    QTest::newRow("thinking") << "thinking" << "" << "正在思考";
    QTest::newRow("speaking") << "speaking" << "" << "正在播报";
    QTest::newRow("interrupted") << "interrupted" << "" << "已取消播报，可继续按住说话";
    QTest::newRow("error without text") << "error" << "" << "语音连接失败，请重试";
    QTest::newRow("marked error") << "" << "暂时无法播报，已显示文字" << "暂时无法播报，已显示文字";
    QTest::newRow("marked error, trimmed") << "" << " \n无法连接语音服务 \t" << "无法连接语音服务";
    // Two blanks are not an empty string, so markError is still called with them. The text then
    // falls back to the general connection error.
    QTest::newRow("marked blank error") << "" << "  " << "语音连接失败，请重试";
  }
  void voiceStatusText() {
    QFETCH(QString, nativeState);
    QFETCH(QString, error);
    QFETCH(QString, text);
    VoiceStateController &voice = chat().voice().voiceController();
    // The status text is empty while voice is off, so voice must be enabled before a state can
    // show.
    voice.setEnabled(true);
    voice.applyNativeStateText(nativeState);
    // The error comes after the native state because it has to win over it: the rows with a marked
    // error expect the error text and not the idle one.
    if (!error.isEmpty()) voice.markError(error);
    QCOMPARE(chat().voice()._voiceStatusText(), text);
    // Speaking is the one state in the table that counts as busy and can be cancelled by hand.
    // Recognizing and thinking do not.
    QCOMPARE(chat().voice()._isVoiceBusy(), nativeState == u"speaking");
    QCOMPARE(chat().voice()._voiceCanManualCancel(), nativeState == u"speaking");
    // A forced update turns voice off and clears the transcript.
    voice.setPartialText(QStringLiteral("正在说"));
    chat()._prepareForForcedAppUpdate();
    QVERIFY(!voice.voiceMode());
    QVERIFY(voice.partialText().isEmpty());
    // With voice turned off the text is empty again, whatever state or error was set before.
    QCOMPARE(chat().voice()._voiceStatusText(), QString());
    QCOMPARE(chat().voice().voiceRecordingSecondsLeft(), 60);
  }

  // Some rows are decided by the error text and others by the code. An empty result means that the
  // user is shown nothing.
  void voiceErrorTexts_data() {
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("code");  // -1: none
    QTest::addColumn<QString>("text");
    QTest::newRow("channel shut down") << "Channel shutdownNow invoked" << 5031 << "";
    // Code 4991 is silent only together with a text that says the user cancelled. The next row has
    // the same code without such a text and gets the general message.
    QTest::newRow("cancelled") << "用户取消" << 4991 << "";
    QTest::newRow("4991 without cancel") << "x" << 4991 << "语音服务异常，请稍后重试";
    QTest::newRow("signed out") << "UNAUTHENTICATED" << -1 << "登录状态失效，请重新登录";
    QTest::newRow("media session") << "voice media session unavailable" << -1 << "语音服务暂不可用，请稍后重试";
    // The text "x" gives no hint, so in this row and the others like it the code alone picks the
    // message.
    QTest::newRow("codec") << "x" << 5004 << "暂时无法播报，已显示文字";
    // A text that is already meant for the user passes through unchanged.
    QTest::newRow("start time-out") << "语音服务响应超时，请稍后重试" << -1 << "语音服务响应超时，请稍后重试";
    QTest::newRow("microphone") << "Permission denied" << -1 << "请开启麦克风权限后重试";
    QTest::newRow("recording") << "x" << 5006 << "录音出现问题，请重试";
    QTest::newRow("connect") << "x" << 5005 << "无法连接语音服务，请稍后重试";
    QTest::newRow("network") << "Connection refused" << -1 << "网络连接失败，请检查网络后重试";
    QTest::newRow("other") << "boom" << -1 << "语音服务异常，请稍后重试";
  }
  void voiceErrorTexts() {
    QFETCH(QString, error);
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(_friendlyVoiceErrorMessage(error, code < 0 ? std::nullopt : std::optional<int>(code)), text);
  }

  // This runs on real time. The hint must still be there after 2.5 s and gone at most 2 s later,
  // which brackets the three seconds with room for a slow machine.
  void voiceBetaHintHidesAfterThreeSeconds() {
    chat().voice()._showVoiceBetaHint();
    QVERIFY(chat().voice().isVoiceBetaHintVisible());
    QTest::qWait(2500);
    QVERIFY(chat().voice().isVoiceBetaHintVisible());
    QVERIFY(waitFor([&] { return !chat().voice().isVoiceBetaHintVisible(); }, 2000));
  }

  void scrollToLatestAndThinkingHeader() {
    QSignalSpy changes(m_chat.get(), &AiChatScreenState::changed);
    // The limit is exclusive: an offset of exactly 96 still hides the button and 96.5 shows it.
    // Going on to 400 changes nothing, so one signal is counted.
    chat().setConversationScrollOffset(96);
    QVERIFY(!chat().showScrollToLatest());
    chat().setConversationScrollOffset(96.5);
    chat().setConversationScrollOffset(400);
    QVERIFY(chat().showScrollToLatest());
    QCOMPARE(changes.size(), 1);  // only when the value changes
    chat().setConversationScrollOffset(0);
    QVERIFY(!chat().showScrollToLatest());

    chat().turns().setContentPlaybackForTesting(5ms, 50);
    service().on("POST", kStream, FakeReply::eventStream(answer({QStringLiteral("答")}, QStringLiteral("正在比对三项排放限值"))));
    async::runDetached(chat().turns()._sendMessage(QStringLiteral("问")));
    QVERIFY(waitIdle());
    // The summary has ten characters. The header keeps nine of them and adds three dots.
    QCOMPARE(chat().turns().thinkingHeader(answerId()), QStringLiteral("正在比对三项排放限..."));
  }
};

VELTRO_TEST_MAIN(AiChatRevealVoiceTest)
#include "ai_chat_reveal_voice_test.moc"

// The call media on the real engine offscreen, with the engine's fake microphone and cameras: two
// media pages in one process connect to each other through their descriptions and candidates, hear
// each other ("inbound-rtp" audio), take every quality, mute, switch the camera, and fail with
// "通话已结束" once closed. The rules that need no engine (constraints, sender parameters, the
// inbound-sound check) are tested on their own.
#include "test_main.h"

#include "await_task.h"
#include "webview/web_engine.h"
#include "members/widgets/webrtc_member_call_media.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>

#include <memory>

using namespace veltro;
using namespace veltro::members;
using veltro::test::awaitTask;

// The declarations let the enums travel as columns of the data tables. They have to stand outside
// any namespace, which is why the names are written in full.
Q_DECLARE_METATYPE(veltro::members::MemberCallVideoQuality)
Q_DECLARE_METATYPE(veltro::members::MemberCallAudioQuality)

namespace {

constexpr int kEngineWaitMs = 60000;  // the first page starts the engine; ASan and -j12 slow it down

// Both sides of one call in this process, candidates passed straight across.
struct CallPair {
  std::shared_ptr<WebRtcMemberCallMedia> caller = std::make_shared<WebRtcMemberCallMedia>();
  std::shared_ptr<WebRtcMemberCallMedia> callee = std::make_shared<WebRtcMemberCallMedia>();
  bool callerConnected = false;
  bool calleeConnected = false;
  // Once set, this stays set, so a failure followed by a recovery is still seen.
  bool failed = false;

  // Connects the two sides before any media is opened, so the first candidate and the first state
  // change already find their handlers. The state handlers capture this, so the pair must keep its
  // address afterwards; the shared call therefore lives on the heap.
  void bind() {
    // Each handler holds the other side weakly. With shared pointers, caller and callee would keep
    // each other alive through their handlers.
    auto across = [](std::weak_ptr<WebRtcMemberCallMedia> to) {
      return [to](Json candidate) {
        // A candidate arriving after the other side is gone is dropped. The task is started and
        // not awaited, so the handler returns to the engine's callback straight away.
        if (const auto media = to.lock()) veltro::test::startTask(media->receiveCandidate(std::move(candidate)));
      };
    };
    caller->onCandidate = across(callee);
    callee->onCandidate = across(caller);
    caller->onConnectionState = [this](bool connected, bool failure) {
      callerConnected = connected;
      // The connected flag follows the latest report, while a failure is accumulated.
      failed = failed || failure;
    };
    callee->onConnectionState = [this](bool connected, bool failure) {
      calleeConnected = connected;
      failed = failed || failure;
    };
  }

  // Sets up a full call in the required order: both sides capture, both create their connection,
  // then the caller's offer goes to the callee and its answer comes back. It returns once the
  // descriptions are exchanged, not once the call is connected, so tests still wait for both
  // connected flags.
  void call(MemberCallKind kind) {
    bind();
    awaitTask(caller->open(kind), kEngineWaitMs);
    awaitTask(callee->open(kind), kEngineWaitMs);
    awaitTask(caller->connect({}), kEngineWaitMs);
    awaitTask(callee->connect({}), kEngineWaitMs);
    const Json offer = awaitTask(caller->offer(), kEngineWaitMs);
    const Json answer = awaitTask(callee->answer(offer), kEngineWaitMs);
    awaitTask(caller->receiveAnswer(answer), kEngineWaitMs);
  }

  // A destructor can't be a coroutine, so both closes are started here and not waited for.
  ~CallPair() {
    veltro::test::startTask(caller->close());
    veltro::test::startTask(callee->close());
  }
};

// The answer comes from the page, so each check awaits a task. Tests call this inside a QTRY loop,
// because sound arrives some time after the connection.
bool hears(WebRtcMemberCallMedia &media) { return awaitTask(media.hasReceivedMedia(), kEngineWaitMs); }

// Whether the outgoing picture is at most half as wide as the captured one.
bool sentWidthIsHalved(WebRtcMemberCallMedia &media) {
  // Zero means that no width has been reported yet. The result stays false until both the source
  // and the sent picture are known.
  double source = 0;
  double sent = 0;
  for (const MemberCallStatsReport &entry : awaitTask(media.getStats(), kEngineWaitMs)) {
    // An entry without a kind compares as null and is skipped, as are the audio entries.
    if (entry.values.value("kind", Json()) != "video") continue;
    if (entry.type == u"media-source") source = entry.values.value("width", 0.0);
    if (entry.type == u"outbound-rtp") sent = entry.values.value("frameWidth", 0.0);
  }
  // With a source 1280 wide, a sent width of 640 passes and 641 doesn't. A still narrower picture
  // passes too, since an engine may shrink it further under load.
  return source > 0 && sent > 0 && sent <= source / 2;
}

MemberCallStatsReport report(const QString &type, Json values) { return {type, std::move(values)}; }

}  // namespace

class WebRtcCallMediaTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // A skip in initTestCase skips all of the class's tests, including those that need no engine.
    if (!platform::webEngineAvailable()) QSKIP("the web engine's process is not installed here");
  }

  void captureConstraintsAskForSoundAndAVideoOnlyForVideoCalls() {
    const Json voice = WebRtcMemberCallMedia::captureConstraints(MemberCallKind::voice);
    // Comparing with Json(false) checks the type as well as the value: a missing entry would be
    // null and fail.
    QCOMPARE(voice["video"], Json(false));
    QCOMPARE(voice["audio"]["echoCancellation"], Json(true));
    QCOMPARE(voice["audio"]["channelCount"], Json(1));
    const Json video = WebRtcMemberCallMedia::captureConstraints(MemberCallKind::video);
    // The ideal width is a wish and the minimum a demand, so a camera may deliver less than 1280
    // but not less than 640.
    QCOMPARE(video["video"]["width"]["ideal"], Json(1280));
    QCOMPARE(video["video"]["width"]["min"], Json(640));
    QCOMPARE(video["video"]["frameRate"]["min"], Json(15));
    // In the capture constraints "user" means the camera that faces the user.
    QCOMPARE(video["video"]["facingMode"], Json("user"));
  }

  void senderParametersFollowTheQuality_data() {
    QTest::addColumn<MemberCallVideoQuality>("video");
    QTest::addColumn<MemberCallAudioQuality>("audio");
    QTest::addColumn<int>("videoBitrate");
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("degradation");
    QTest::addColumn<int>("audioBitrate");
    QTest::newRow("automatic") << MemberCallVideoQuality::automatic << MemberCallAudioQuality::standard << 1200000 << 30
                               << 1.0 << "balanced" << 32000;
    // A scale of 2.0 halves width and height, so a 1280 wide capture goes out 640 wide. The live
    // test measures the same effect in the engine's statistics.
    QTest::newRow("fluent") << MemberCallVideoQuality::fluent << MemberCallAudioQuality::standard << 300000 << 15 << 2.0
                            << "balanced" << 32000;
    // Under load "maintain-resolution" gives up frame rate before picture size, while "balanced"
    // gives up some of both. The audio rate follows the sound setting, not the video one.
    QTest::newRow("high, high sound") << MemberCallVideoQuality::high << MemberCallAudioQuality::high << 1800000 << 30
                                      << 1.0 << "maintain-resolution" << 64000;
  }

  void senderParametersFollowTheQuality() {
    QFETCH(MemberCallVideoQuality, video);
    QFETCH(MemberCallAudioQuality, audio);
    const Json parameters = WebRtcMemberCallMedia::senderParameters({video, audio}, true);
    QFETCH(int, videoBitrate);
    QFETCH(int, frameRate);
    QFETCH(double, scale);
    QFETCH(QString, degradation);
    QFETCH(int, audioBitrate);
    QCOMPARE(parameters["video"]["maxBitrate"].get<int>(), videoBitrate);
    QCOMPARE(parameters["video"]["maxFramerate"].get<int>(), frameRate);
    QCOMPARE(parameters["video"]["scaleResolutionDownBy"].get<double>(), scale);
    QCOMPARE(QString::fromStdString(parameters["video"]["degradationPreference"].get<std::string>()), degradation);
    QCOMPARE(parameters["audio"]["maxBitrate"].get<int>(), audioBitrate);
    // A frame rate makes sense for the picture alone, so it must not slip into the audio part.
    QVERIFY(!parameters["audio"].contains("maxFramerate"));
  }

  void inboundSoundNeedsAudioPacketsAndBytes_data() {
    QTest::addColumn<QList<MemberCallStatsReport>>("reports");
    QTest::addColumn<bool>("heard");
    QTest::newRow("sound") << QList{report("inbound-rtp", {{"kind", "audio"}, {"packetsReceived", 4}, {"bytesReceived", 300}})}
                           << true;
    // The kind may also come under mediaType, and counts written as text are read as numbers.
    QTest::newRow("counts as text") << QList{report("inbound-rtp", {{"mediaType", "audio"}, {"packetsReceived", "4"},
                                                                    {"bytesReceived", "300"}})}
                                    << true;
    // An inbound report can exist before anything has arrived, so its presence alone is not
    // enough.
    QTest::newRow("no packets yet") << QList{report("inbound-rtp", {{"kind", "audio"}, {"packetsReceived", 0}, {"bytesReceived", 0}})}
                                    << false;
    // A count that can't be read fails the check, even though the byte count beside it is above
    // zero.
    QTest::newRow("unreadable") << QList{report("inbound-rtp", {{"kind", "audio"}, {"packetsReceived", "x"}, {"bytesReceived", 9}})}
                                << false;
    QTest::newRow("video only") << QList{report("inbound-rtp", {{"kind", "video"}, {"packetsReceived", 9}, {"bytesReceived", 900}})}
                                << false;
    // Sound that this side sends says nothing about hearing the other side.
    QTest::newRow("outbound sound") << QList{report("outbound-rtp", {{"kind", "audio"}, {"packetsSent", 9}, {"bytesSent", 900}})}
                                    << false;
  }

  void inboundSoundNeedsAudioPacketsAndBytes() {
    QFETCH(QList<MemberCallStatsReport>, reports);
    QFETCH(bool, heard);
    QCOMPARE(WebRtcMemberCallMedia::reportsInboundSound(reports), heard);
  }

  void twoPagesConnectAndHearEachOther() {
    CallPair pair;
    pair.call(MemberCallKind::video);
    // The descriptions have been exchanged by now, but the connection forms asynchronously, and
    // each side reports it separately.
    QTRY_VERIFY_WITH_TIMEOUT(pair.callerConnected && pair.calleeConnected, kEngineWaitMs);
    QVERIFY(!pair.failed);
    QVERIFY(pair.caller->hasVideo());
    // A remote picture may arrive later than the connected state, so it gets its own wait.
    QTRY_VERIFY_WITH_TIMEOUT(pair.caller->hasRemoteVideo() && pair.callee->hasRemoteVideo(), kEngineWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(hears(*pair.caller), kEngineWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(hears(*pair.callee), kEngineWaitMs);
    // Opus and VP8: what this engine carries.
    const QList<MemberCallStatsReport> stats = awaitTask(pair.caller->getStats(), kEngineWaitMs);
    // Codecs are entries of their own in the statistics. The collected names are printed if an
    // expected one is missing.
    QStringList codecs;
    for (const MemberCallStatsReport &entry : stats)
      if (entry.type == u"codec") codecs << json::stringOr(entry.values.value("mimeType", Json()));
    QVERIFY2(codecs.contains(QStringLiteral("audio/opus")), qPrintable(codecs.join(u',')));
    QVERIFY2(codecs.contains(QStringLiteral("video/VP8")), qPrintable(codecs.join(u',')));
    // The view exists while the call is live; the close test checks that it is gone afterwards.
    QVERIFY(pair.caller->videoView());
    // The outputs the page lists can be chosen (none may be listed without a sound server).
    const QList<std::pair<QString, QString>> outputs = awaitTask(pair.callee->audioOutputs(), kEngineWaitMs);
    if (!outputs.isEmpty()) awaitTask(pair.callee->selectAudioOutput(outputs.first().first), kEngineWaitMs);
  }

  void aVoiceCallHasNoPicture() {
    CallPair pair;
    // Only the caller's side is used. An offer needs no partner, so the callee is never opened.
    pair.bind();
    awaitTask(pair.caller->open(MemberCallKind::voice), kEngineWaitMs);
    QVERIFY(!pair.caller->hasVideo());
    QVERIFY(!pair.caller->canSwitchCamera());
    awaitTask(pair.caller->connect({}), kEngineWaitMs);
    const Json offer = awaitTask(pair.caller->offer(), kEngineWaitMs);
    const QString sdp = json::stringOr(offer.value("sdp", Json()));
    // A session description has one "m=" line for each kind of media, so a voice offer must hold
    // the audio line and no video line.
    QVERIFY(sdp.contains(QStringLiteral("m=audio")));
    QVERIFY(!sdp.contains(QStringLiteral("m=video")));
  }

  void everyQualityAndMuteApplyOnALiveCall_data() {
    // Three picture qualities times two sound qualities make the six rows, all applied to the same
    // call.
    QTest::addColumn<MemberCallVideoQuality>("video");
    QTest::addColumn<MemberCallAudioQuality>("audio");
    QTest::newRow("automatic, standard") << MemberCallVideoQuality::automatic << MemberCallAudioQuality::standard;
    QTest::newRow("fluent, standard") << MemberCallVideoQuality::fluent << MemberCallAudioQuality::standard;
    QTest::newRow("high, standard") << MemberCallVideoQuality::high << MemberCallAudioQuality::standard;
    QTest::newRow("automatic, high") << MemberCallVideoQuality::automatic << MemberCallAudioQuality::high;
    QTest::newRow("fluent, high") << MemberCallVideoQuality::fluent << MemberCallAudioQuality::high;
    QTest::newRow("high, high") << MemberCallVideoQuality::high << MemberCallAudioQuality::high;
  }

  void everyQualityAndMuteApplyOnALiveCall() {
    QFETCH(MemberCallVideoQuality, video);
    QFETCH(MemberCallAudioQuality, audio);
    // The first row sets up the call and the following rows reuse it, so the engine connects once
    // for all six. twoSwitchesReturnToTheFirstCamera uses the same call later.
    if (!m_live) {
      m_live = std::make_unique<CallPair>();
      m_live->call(MemberCallKind::video);
      QTRY_VERIFY_WITH_TIMEOUT(m_live->callerConnected && m_live->calleeConnected, kEngineWaitMs);
    }
    const MemberCallQuality quality{video, audio};
    awaitTask(m_live->caller->setQuality(quality), kEngineWaitMs);
    QCOMPARE(m_live->caller->quality(), quality);
    // Only the fluent quality scales the picture down, so it is the one with a width to measure.
    // The statistics lag behind the setting, hence the poll.
    if (video == MemberCallVideoQuality::fluent) {
      // Half the captured width goes out.
      QTRY_VERIFY_WITH_TIMEOUT(sentWidthIsHalved(*m_live->caller), kEngineWaitMs);
    }
    // The switches overlap: sound is restored while the picture is still off. Both end switched
    // on, so the shared call is left usable for the next row.
    awaitTask(m_live->caller->setMuted(true), kEngineWaitMs);
    awaitTask(m_live->caller->setVideoEnabled(false), kEngineWaitMs);
    awaitTask(m_live->caller->setMuted(false), kEngineWaitMs);
    awaitTask(m_live->caller->setVideoEnabled(true), kEngineWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(hears(*m_live->callee), kEngineWaitMs);
  }

  void aQualityBeforeTheConnectionWaitsForTheAnswer() {
    CallPair pair;
    const MemberCallQuality fluent{MemberCallVideoQuality::fluent, MemberCallAudioQuality::high};
    // There is no connection to apply the quality to yet. The setting must be accepted and
    // remembered, then survive the whole exchange in call().
    awaitTask(pair.callee->setQuality(fluent), kEngineWaitMs);
    QCOMPARE(pair.callee->quality(), fluent);
    pair.call(MemberCallKind::video);
    QCOMPARE(pair.callee->quality(), fluent);
    QTRY_VERIFY_WITH_TIMEOUT(pair.callerConnected && pair.calleeConnected, kEngineWaitMs);
  }

  void twoSwitchesReturnToTheFirstCamera() {
    // Qt Test runs the slots in the order they are declared, so the live call normally exists by
    // now. Running this test alone leaves it unset and skips.
    if (!m_live) QSKIP("needs the live call of everyQualityAndMuteApplyOnALiveCall");
    if (!m_live->caller->canSwitchCamera()) QSKIP("the engine's fake capture lists one camera here");
    // With two cameras the first switch goes to the second one and the next returns to the first.
    // The call must go on carrying sound through both changes.
    awaitTask(m_live->caller->switchCamera(), kEngineWaitMs);
    awaitTask(m_live->caller->switchCamera(), kEngineWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(hears(*m_live->callee), kEngineWaitMs);
  }

  void afterCloseEveryOperationEndsTheCall() {
    auto media = std::make_shared<WebRtcMemberCallMedia>();
    // The open is started and not awaited, so that the closes that follow meet it while it is
    // still running.
    auto opening = veltro::test::startTask(media->open(MemberCallKind::voice));
    // Closing while the capture runs waits for it, then releases it; twice is once. The open
    // itself ends as the call did.
    auto first = veltro::test::startTask(media->close());
    auto second = veltro::test::startTask(media->close());
    // All three tasks must finish; a close waiting for a capture that never ended would show up
    // here as a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(opening->done && first->done && second->done, kEngineWaitMs);
    QVERIFY(!first->error && !second->error);
    QVERIFY(opening->error);
    try {
      // The error was stored by the task, so it is thrown again to check its type and message.
      std::rethrow_exception(opening->error);
    } catch (const MemberCallMediaException &error) {
      QCOMPARE(error.message(), QStringLiteral("通话已结束"));
    }
    QVERIFY(!media->videoView());
    try {
      awaitTask(media->offer(), kEngineWaitMs);
      // Reached only if the offer returns normally, which would otherwise pass unnoticed.
      QFAIL("offer after close");
    } catch (const MemberCallMediaException &error) {
      QCOMPARE(error.message(), QStringLiteral("通话已结束"));
      // The reason is a fixed code for programs, checked apart from the message shown to people.
      QCOMPARE(error.reason(), QStringLiteral("context_changed"));
    }
  }

  // Ends the shared call while the application object still exists.
  void cleanupTestCase() { m_live.reset(); }

 private:
  // Stays null until the first row of everyQualityAndMuteApplyOnALiveCall has run, so other tests
  // must check it before use.
  std::unique_ptr<CallPair> m_live;
};

// The engine's fake microphone and two fake cameras, its capture prompt answered, before the
// application object starts the engine.
int main(int argc, char **argv) {
  // Flags already set in the environment are kept and the new ones appended. If the variable was
  // unset, trimming removes the leading space. The device count of two is what makes switching
  // cameras possible.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  flags += " --use-fake-device-for-media-stream=device-count=2 --use-fake-ui-for-media-stream";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
  veltro::test::prepareEnvironment();
  QApplication app(argc, argv);
  veltro::test::prepareApplication();
  // Declared after the application, so it is destroyed before it.
  WebRtcCallMediaTest tc;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&tc, argc, argv);
}

#include "webrtc_call_media_test.moc"

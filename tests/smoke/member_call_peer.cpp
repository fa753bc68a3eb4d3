// One side of the two-namespace call smoke test (member_call_netns.sh): signs in against the
// development service, then either places a video call to a member ("call") or answers the first
// incoming one ("answer"), on the real call controller and media with the engine's fake devices.
// It prints "READY" once it polls, "CONNECTED" once the call is connected with sound measured and the
// other side's picture arrived, and "ENDED" when the call is over; the caller hangs up after a few
// seconds of connected call. Exit 0 only after all three; 1 on any failure or after the time limit.
#include "members/controllers/member_call_controller.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "foundation/json/json.h"
#include "members/services/member_call_service.h"
#include "members/services/member_message_service.h"
#include "webview/web_engine.h"
#include "members/widgets/webrtc_member_call_media.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <cstdio>

using namespace veltro;
using namespace veltro::members;

namespace {

constexpr int kLimitMs = 150000;
constexpr int kConnectedHoldMs = 4000;

void say(const char *line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

[[noreturn]] void fail(const QString &why) {
  std::fprintf(stderr, "member_call_peer: %s\n", qPrintable(why));
  std::fflush(stderr);
  std::exit(1);
}

struct Session {
  QString token;
  qint64 userId = 0;
};

QCoro::Task<Session> signIn(const QString &phone) {
  QNetworkAccessManager network;
  QNetworkRequest request(QUrl(BuildConfig::apiBase() + QStringLiteral("/login.php")));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  const Json body{{"phonenum", json::str(phone)}, {"password", "Demo@2026"}, {"agreementAccepted", true}};
  QNetworkReply *reply = network.post(request, QByteArray::fromStdString(body.dump()));
  co_await reply;
  const Json answer = json::tryParse(reply->readAll()).value_or(Json());
  reply->deleteLater();
  const Json data = answer.is_object() && answer.contains("data") ? answer["data"] : answer;
  Session session;
  session.token = json::stringOr(data.value("sessionToken", Json()));
  const Json user = data.value("userInfo", Json::object());
  session.userId = user.value("userId", Json(0)).is_number() ? user["userId"].get<qint64>() : 0;
  if (session.token.isEmpty() || session.userId <= 0) fail(QStringLiteral("sign-in refused: ") + QString::fromStdString(answer.dump()));
  co_return session;
}

bool connectedWithPicture(const MemberCallController &calls) {
  return calls.call() && calls.call()->state == MemberCallState::connected && calls.media() && calls.media()->hasRemoteVideo();
}

QCoro::Task<> waitFor(const std::function<bool()> &done) {
  while (!done()) co_await QCoro::sleepFor(std::chrono::milliseconds(100));
}

QCoro::Task<> run(QString role, QString phone, QString contextId, qint64 peerUserId) {
  const Session session = co_await signIn(phone);
  auto factory = [] { return std::make_shared<WebRtcMemberCallMedia>(); };
  auto *calls = new MemberCallController(session.userId, std::make_shared<MemberCallService>(contextId, session.token), factory);
  calls->didChangeAppLifecycleState(AppLifecycleState::resumed);
  calls->start();
  // What the call went through, for the script's report when it fails.
  QObject::connect(calls, &MemberCallController::changed, calls, [calls] {
    std::fprintf(stderr, "member_call_peer: call %s state %d remote picture %d message %s\n",
                 calls->call() ? qPrintable(calls->call()->callId) : "-", calls->call() ? int(calls->call()->state) : -1,
                 calls->media() ? int(calls->media()->hasRemoteVideo()) : -1, qPrintable(calls->message().value_or(QString())));
  });
  say("READY");
  if (role == u"call") {
    MemberMessageService messages(contextId, session.token);
    const MemberConversation conversation = co_await messages.openConversation(peerUserId);
    co_await calls->startOutgoing(conversation, MemberCallKind::video);
  } else {
    co_await waitFor([calls] { return calls->incomingCall().has_value(); });
    const MemberCall incoming = *calls->incomingCall();
    MemberConversation conversation;
    conversation.id = incoming.conversationId;
    conversation.peerUserId = incoming.callerUserId;
    co_await calls->acceptIncoming(conversation, incoming);
  }
  // While it connects, the candidates the stacks work with, for the report when it fails.
  auto *report = new QTimer(calls);
  QObject::connect(report, &QTimer::timeout, calls, [calls] {
    if (!calls->media()) return;
    async::runDetached([](MemberCallMedia *media) -> QCoro::Task<> {
      for (const MemberCallStatsReport &entry : co_await media->getStats()) {
        if (entry.type == u"local-candidate" || entry.type == u"remote-candidate" || entry.type == u"candidate-pair")
          std::fprintf(stderr, "member_call_peer: %s %s\n", qPrintable(entry.type), entry.values.dump().c_str());
      }
    }(calls->media()));
  });
  report->start(10000);
  co_await waitFor([calls] { return connectedWithPicture(*calls) || (!calls->call() && !calls->starting() && !calls->accepting()); });
  report->stop();
  if (!connectedWithPicture(*calls)) fail(QStringLiteral("the call ended before it connected: ") + calls->message().value_or(QString()));
  say("CONNECTED");
  if (role == u"call") {
    co_await QCoro::sleepFor(std::chrono::milliseconds(kConnectedHoldMs));
    if (!connectedWithPicture(*calls)) fail(QStringLiteral("the call did not stay connected"));
    co_await calls->end();
  }
  co_await waitFor([calls] { return calls->isIdle(); });
  say("ENDED");
  calls->dispose();
  QCoreApplication::exit(0);
}

}  // namespace

// member_call_peer call|answer <phone> <org_member context> [<peer user id>]
int main(int argc, char **argv) {
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
          qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --use-fake-device-for-media-stream --use-fake-ui-for-media-stream");
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() < 4) fail(QStringLiteral("usage: member_call_peer call|answer <phone> <context> [<peer user id>]"));
  BuildConfig::applyDevelopmentEnvironment();
  if (!platform::webEngineAvailable()) fail(QStringLiteral("the web engine cannot run here"));
  QTimer::singleShot(kLimitMs, [] { fail(QStringLiteral("time limit")); });
  async::runDetached(run(arguments.at(1), arguments.at(2), arguments.at(3), arguments.value(4).toLongLong()),
                     [](std::exception_ptr error) {
                       try {
                         std::rethrow_exception(error);
                       } catch (const std::exception &failure) {
                         fail(QString::fromUtf8(failure.what()));
                       } catch (...) {
                         fail(QStringLiteral("failed"));
                       }
                     });
  return QApplication::exec();
}

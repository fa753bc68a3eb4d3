/*
 * Stands in for the real call media in a single object that a test both scripts and inspects. Most
 * operations first append a short text to a shared log and only then fail or succeed, so a refused
 * request still shows up there. A test sets the failure and sound fields beforehand, and the
 * report helpers push events back through the callbacks inherited from the base class. Closing is
 * final: a flag makes later negotiation steps throw, and the callbacks are emptied.
 */
#pragma once
// Call media for the controller's tests: scripted descriptions, candidates, connection states,
// inbound sound and failures, and a record of what the controller asked.

#include "members/controllers/member_call_media.h"

#include <QStringList>
#include <optional>

namespace veltro::members::test {

class FakeMemberCallMedia : public MemberCallMedia {
 public:
  QStringList calls;
  // A failure set here is not consumed: it is thrown on each matching request until the test
  // resets it.
  std::optional<MemberCallMediaException> openFailure;
  std::optional<MemberCallMediaException> controlFailure;
  bool receivedSound = false;
  bool cameras = false;
  bool closed = false;
  int closeCount = 0;
  QList<Json> remoteCandidates;
  std::optional<Json> remoteAnswer;
  std::optional<Json> remoteOffer;
  MemberCallQuality quality;

  // What the stack would report.
  void reportConnection(bool connected, bool failed = false) {
    // The callback may be empty, before it is assigned or after close, and calling an empty
    // std::function would throw.
    if (onConnectionState) onConnectionState(connected, failed);
  }
  void reportCandidate(const QString &text) {
    if (onCandidate) onCandidate(Json{{"candidate", json::str(text)}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}});
  }

  QCoro::Task<> open(MemberCallKind kind) override {
    calls << QStringLiteral("open:") + memberCallKindWireValue(kind);
    // The closed check precedes the scripted failure, so a closed object reports "ended" even when
    // openFailure is set.
    if (closed) throw MemberCallMediaException::ended();
    if (openFailure) throw *openFailure;
    co_return;
  }
  QCoro::Task<> connect(MemberCallIceConfig config) override {
    calls << QStringLiteral("connect:%1").arg(config.iceServers.size());
    if (closed) throw MemberCallMediaException::ended();
    co_return;
  }
  bool canSwitchCamera() const override { return cameras; }
  bool hasVideo() const override { return true; }
  bool hasRemoteVideo() const override { return remoteOffer.has_value() || remoteAnswer.has_value(); }
  QCoro::Task<Json> offer() override {
    calls << QStringLiteral("offer");
    if (closed) throw MemberCallMediaException::ended();
    co_return Json{{"sdp", "v=0 offer"}};
  }
  QCoro::Task<Json> answer(Json offer) override {
    calls << QStringLiteral("answer");
    if (closed) throw MemberCallMediaException::ended();
    remoteOffer = offer;
    co_return Json{{"sdp", "v=0 answer"}};
  }
  QCoro::Task<> receiveAnswer(Json answer) override {
    calls << QStringLiteral("receiveAnswer");
    remoteAnswer = answer;
    co_return;
  }
  QCoro::Task<> receiveCandidate(Json candidate) override {
    calls << QStringLiteral("receiveCandidate");
    remoteCandidates << candidate;
    co_return;
  }
  QCoro::Task<bool> hasReceivedMedia() override { co_return bool(receivedSound); }
  QCoro::Task<QList<MemberCallStatsReport>> getStats() override {
    QList<MemberCallStatsReport> reports;
    // Without receivedSound the list is empty; with it there is one inbound audio report of 1200
    // bytes.
    if (receivedSound) reports << MemberCallStatsReport{QStringLiteral("inbound-rtp"), Json{{"kind", "audio"}, {"bytesReceived", 1200}}};
    co_return QList<MemberCallStatsReport>(reports);
  }
  QCoro::Task<> setQuality(MemberCallQuality next) override {
    calls << QStringLiteral("quality");
    // Throwing before the assignment leaves the previous quality in place.
    if (controlFailure) throw *controlFailure;
    quality = next;
    co_return;
  }
  QCoro::Task<> setMuted(bool muted) override {
    calls << (muted ? QStringLiteral("mute") : QStringLiteral("unmute"));
    if (controlFailure) throw *controlFailure;
    co_return;
  }
  QCoro::Task<> setVideoEnabled(bool enabled) override {
    calls << (enabled ? QStringLiteral("video on") : QStringLiteral("video off"));
    co_return;
  }
  QCoro::Task<> selectAudioOutput(QString deviceId) override {
    calls << QStringLiteral("output:") + deviceId;
    co_return;
  }
  QCoro::Task<> switchCamera() override {
    calls << QStringLiteral("switch");
    co_return;
  }
  QCoro::Task<> close() override {
    // Counted on each call, since closing twice is allowed here. It adds nothing to the log.
    ++closeCount;
    closed = true;
    onCandidate = {};
    onConnectionState = {};
    onChanged = {};
    co_return;
  }
};

}  // namespace veltro::members::test

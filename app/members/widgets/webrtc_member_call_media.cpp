/*
 * Drives the media side of a call by sending named operations with JSON arguments to a web page
 * and waiting for its JSON replies. A call opens the capture, connects a peer, exchanges
 * descriptions and candidates, and then adjusts quality, devices and muting, with nearly every
 * step passing through run(). Events from the page travel the other way and become callbacks and
 * remote stream flags. Waits can outlast the call or the object, so a closed flag and a shared
 * alive flag are checked when they resume. Opening and closing each run once as a shared task that
 * later callers join.
 */
#include "members/widgets/webrtc_member_call_media.h"

#include "webview/web_call_page.h"
#include "webview/web_engine.h"
#include "kit/one_shot.h"

#include <QRegularExpression>
#include <QWidget>
#include <stdexcept>
#include <utility>

namespace veltro::members {

namespace {

// Invalid UTF-8 in a string is replaced while dumping; the default handler would throw instead.
QString textOf(const Json &json) {
  return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A failure of the page's stack as the page names it.
struct StackFailure {
  QString name;
  QString message;
};

// Needs an object, since value() throws on other JSON kinds; run() passes an empty one when the
// reply is not an object, which gives the name "Error".
StackFailure failureOf(const Json &error) {
  return {json::stringOr(error.value("name", Json()), QStringLiteral("Error")),
          json::stringOr(error.value("message", Json()))};
}

class StackError : public std::runtime_error {
 public:
  // The base is initialised before m_failure, so the text is built from the failure before it is
  // moved away.
  explicit StackError(StackFailure failure)
      : std::runtime_error((failure.name + u' ' + failure.message).toStdString()), m_failure(std::move(failure)) {}
  [[nodiscard]] const StackFailure &failure() const { return m_failure; }

 private:
  StackFailure m_failure;
};

// Quality problems share the code "connection_failed"; only the message tells them apart.
MemberCallMediaException qualityFailure(const QString &message) { return {message, QStringLiteral("connection_failed")}; }

Json offerOptions(bool video) {
  // The engine takes the standard option names; the legacy "mandatory" form is not read by it.
  return Json{{"offerToReceiveAudio", true}, {"offerToReceiveVideo", video}};
}

// Reads a counter that may arrive as a number or as text: 128 and "128" both give 128, while a
// missing key or unreadable text gives 0.
double numberOf(const Json &values, const char *key) {
  const Json *value = json::find(values, key);
  if (!value) return 0;
  if (value->is_number()) return value->get<double>();
  bool ok = false;
  const double read = json::textOf(*value).toDouble(&ok);
  return ok ? read : 0;
}

}  // namespace

WebRtcMemberCallMedia::WebRtcMemberCallMedia() : m_page(std::make_unique<platform::WebCallPage>()) {
  // The page is also the context object, so the connection ends with it and the captured this is
  // not used after the destructor has reset the page.
  QObject::connect(m_page.get(), &platform::WebCallPage::eventArrived, m_page.get(),
                   [this](const QString &name, const QString &value) { onPageEvent(name, value); });
}

WebRtcMemberCallMedia::~WebRtcMemberCallMedia() {
  *m_alive = false;
  // m_page is declared first and would otherwise be destroyed last, after the members its events
  // touch. The flag is cleared before this, so a wait resumed during or after the teardown sees
  // that the object is gone.
  m_page.reset();
}

bool WebRtcMemberCallMedia::available() { return platform::webEngineAvailable(); }

Json WebRtcMemberCallMedia::captureConstraints(MemberCallKind kind) {
  // The engine refuses the legacy "mandatory"/"optional" members beside standard ones (a malformed
  // constraint), so the minimums are "min" values of the standard ones and the goog* options are
  // the standard echo, noise and gain flags.
  Json constraints = Json::object();
  constraints["audio"] = Json{{"echoCancellation", true}, {"noiseSuppression", true}, {"autoGainControl", true}, {"channelCount", 1}};
  // A "min" is a hard limit and an "ideal" only a preference: a camera that cannot give 640x360 at
  // 15 frames fails the capture, while one below 1280x720 is still accepted.
  if (kind == MemberCallKind::video) {
    constraints["video"] = Json{{"width", {{"min", 640}, {"ideal", 1280}}},
                                {"height", {{"min", 360}, {"ideal", 720}}},
                                {"frameRate", {{"min", 15}, {"ideal", 30}}},
                                {"facingMode", "user"}};
  } else {
    constraints["video"] = false;
  }
  return constraints;
}

Json WebRtcMemberCallMedia::senderParameters(MemberCallQuality quality, bool video) {
  Json audio{{"maxBitrate", quality.audio == MemberCallAudioQuality::high ? 64000 : 32000}};
  Json picture;
  switch (quality.video) {
    case MemberCallVideoQuality::fluent:
      // The scale divides each side, so a 1280x720 capture is sent as 640x360; the other two
      // levels keep the captured size.
      picture = Json{{"maxBitrate", 300000}, {"maxFramerate", 15}, {"scaleResolutionDownBy", 2.0}, {"degradationPreference", "balanced"}};
      break;
    case MemberCallVideoQuality::high:
      picture = Json{{"maxBitrate", 1800000}, {"maxFramerate", 30}, {"scaleResolutionDownBy", 1.0},
                     {"degradationPreference", "maintain-resolution"}};
      break;
    case MemberCallVideoQuality::automatic:
      picture = Json{{"maxBitrate", 1200000}, {"maxFramerate", 30}, {"scaleResolutionDownBy", 1.0}, {"degradationPreference", "balanced"}};
      break;
  }
  // The picture settings are filled in for voice calls too; "needVideo" carries whether video is
  // wanted.
  return Json{{"audio", std::move(audio)}, {"video", std::move(picture)}, {"needVideo", video}};
}

bool WebRtcMemberCallMedia::reportsInboundSound(const QList<MemberCallStatsReport> &reports) {
  for (const MemberCallStatsReport &report : reports) {
    if (report.type != u"inbound-rtp") continue;
    const Json *kind = json::find(report.values, "kind");
    // A missing or null "kind" falls back to "mediaType"; a report with neither is skipped.
    if (!kind || kind->is_null()) kind = json::find(report.values, "mediaType");
    if (!kind || json::textOf(*kind) != u"audio") continue;
    // Both counters must be positive in the same report: 12 packets with 0 bytes does not count as
    // sound.
    if (numberOf(report.values, "packetsReceived") > 0 && numberOf(report.values, "bytesReceived") > 0) return true;
  }
  return false;
}

void WebRtcMemberCallMedia::requireLive() const {
  if (m_closed) throw MemberCallMediaException::ended();
}

QCoro::Task<Json> WebRtcMemberCallMedia::run(QString method, Json arguments) {
  // The flag is copied into the coroutine frame because the object may be destroyed during the
  // wait; after resuming, no member may be read until it has been checked.
  std::shared_ptr<bool> alive = m_alive;
  kit::OneShot<std::pair<bool, QString>> reply;
  m_page->call(method, textOf(arguments), [reply](bool ok, const QString &result) { reply.complete({ok, result}); });
  const auto [ok, result] = co_await reply;
  if (!*alive) throw MemberCallMediaException::ended();
  // A reply that does not parse becomes null rather than an error, so callers that need a result
  // check its shape.
  const Json value = json::tryParse(result.toUtf8()).value_or(Json());
  if (!ok) {
    const StackFailure failure = failureOf(value.is_object() ? value : Json::object());
    // Once the call is closed, any failure is reported as the end of the call, so callers don't
    // take the teardown for a device or connection fault.
    if (failure.name == u"Closed" || m_closed) throw MemberCallMediaException::ended();
    throw StackError(failure);
  }
  if (m_closed) throw MemberCallMediaException::ended();
  co_return value;
}

void WebRtcMemberCallMedia::onPageEvent(const QString &name, const QString &valueJson) {
  if (m_closed) return;
  const Json value = json::tryParse(valueJson.toUtf8()).value_or(Json());
  if (name == u"candidate") {
    if (!onCandidate) return;
    Json candidate = Json::object();
    // The candidate handed on always has all three keys: text that is not a string becomes "", and
    // a missing sdpMid or sdpMLineIndex becomes null.
    candidate["candidate"] = value.is_object() && value.value("candidate", Json()).is_string() ? value["candidate"] : Json("");
    candidate["sdpMid"] = value.is_object() ? value.value("sdpMid", Json()) : Json();
    candidate["sdpMLineIndex"] = value.is_object() ? value.value("sdpMLineIndex", Json()) : Json();
    onCandidate(std::move(candidate));
  } else if (name == u"state") {
    const QString state = value.is_string() ? json::qstr(value.get<std::string>()) : QString();
    // Every state is passed on, so "connecting" arrives as false, false: neither connected nor
    // failed.
    if (onConnectionState) onConnectionState(state == u"connected", state == u"failed");
  } else if (name == u"track") {
    m_remoteStream = true;
    // Each track event replaces the flag with its own value; it is not accumulated over events.
    m_remoteVideo = value.is_object() && value.value("video", false) == true;
    if (onChanged) onChanged();
  }
}

QCoro::Task<> WebRtcMemberCallMedia::open(MemberCallKind kind) {
  if (m_closed) throw MemberCallMediaException::ended();
  // The first call's kind decides the capture. Later calls join the same task, even after it has
  // failed, and their own kind is ignored.
  if (!m_openTask) m_openTask.emplace(doOpen(kind));
  co_await m_openTask->result();
}

// Only StackError is translated here; the end of the call thrown by run() passes through
// unchanged.
QCoro::Task<> WebRtcMemberCallMedia::doOpen(MemberCallKind kind) {
  Json counts;
  try {
    counts = co_await run(QStringLiteral("capture"), Json{{"constraints", captureConstraints(kind)}});
  } catch (const StackError &error) {
    static const QRegularExpression refused(QStringLiteral("NotAllowed|Permission|denied|SecurityError"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString text = error.failure().name + u' ' + error.failure().message;
    // The name and message are searched together: "NotAllowedError" counts as refused permission,
    // while "NotReadableError" with a neutral message falls to the device error below.
    if (refused.match(text).hasMatch())
      throw MemberCallMediaException(QStringLiteral("请允许麦克风或摄像头权限后重试"), QStringLiteral("permission_denied"));
    throw MemberCallMediaException(QStringLiteral("无法打开麦克风或摄像头，请检查设备是否可用或被其他应用占用"),
                                   QStringLiteral("device_unavailable"));
  }
  m_opened = true;
  const int audio = counts.value("audio", 0);
  const int video = counts.value("video", 0);
  m_localVideo = video > 0;
  // A capture can succeed and still lack a needed track: 1 audio and 0 video is enough for a voice
  // call but fails a video call.
  if (audio == 0 || (kind == MemberCallKind::video && video == 0))
    throw MemberCallMediaException(QStringLiteral("未找到通话所需的麦克风或摄像头"), QStringLiteral("device_unavailable"));
  if (m_localVideo) {
    co_await run(QStringLiteral("showPreview"), Json::object());
    const Json cameras = co_await run(QStringLiteral("cameras"), Json::object());
    m_cameraCount = cameras.is_object() && cameras.value("ids", Json()).is_array() ? int(cameras["ids"].size()) : 0;
  }
  requireLive();
  if (onChanged) onChanged();
}

// Needs a finished capture; it doesn't wait for an open still in progress but throws a
// logic_error.
QCoro::Task<> WebRtcMemberCallMedia::connect(MemberCallIceConfig config) {
  requireLive();
  if (!m_opened) throw std::logic_error("Media must be explicitly opened first");
  Json servers = Json::array();
  for (const Json &server : config.iceServers) servers.push_back(server);
  Json configuration{{"iceServers", std::move(servers)}, {"sdpSemantics", "unified-plan"}, {"iceTransportPolicy", "all"}};
  co_await run(QStringLiteral("connect"), Json{{"configuration", std::move(configuration)}});
  // Set only after the page has answered; until then setQuality() merely remembers its value and
  // getStats() returns an empty list.
  m_peer = true;
}

// Relies on the camera count taken while opening; switchCamera() asks the page for a fresh list.
bool WebRtcMemberCallMedia::canSwitchCamera() const { return m_opened && m_localVideo && m_cameraCount > 1; }

QCoro::Task<Json> WebRtcMemberCallMedia::describe(const char *method) {
  // Video is requested from the other side only if this side captured video.
  const Json description = co_await run(QString::fromLatin1(method), Json{{"options", offerOptions(m_localVideo)}});
  co_return Json{{"sdp", description.value("sdp", Json(""))}};
}

QCoro::Task<Json> WebRtcMemberCallMedia::offer() {
  requireLive();
  co_return co_await describe("offer");
}

// The offer must be in place before an answer can be created. The remembered quality is applied
// last, before the answer is returned.
QCoro::Task<Json> WebRtcMemberCallMedia::answer(Json offer) {
  co_await setRemote("offer", offer);
  Json answer = co_await describe("answer");
  co_await setQuality(m_quality);
  requireLive();
  co_return answer;
}

QCoro::Task<> WebRtcMemberCallMedia::receiveAnswer(Json answer) {
  co_await setRemote("answer", answer);
  // Applies a quality chosen before the peer existed, which setQuality() had only stored.
  co_await setQuality(m_quality);
}

// The arguments are taken by pointer and reference across waits, so callers must keep them alive;
// both await this directly with a literal and their own by-value parameter.
QCoro::Task<> WebRtcMemberCallMedia::setRemote(const char *type, const Json &payload) {
  requireLive();
  const Json sdp = payload.is_object() ? payload.value("sdp", Json("")) : Json("");
  co_await run(QStringLiteral("setRemote"), Json{{"type", type}, {"sdp", sdp.is_string() ? sdp : Json("")}});
  // Set before the queue is drained, so a candidate arriving during the loop goes straight to the
  // page. The exchange empties the member first, so the loop runs over a list nothing else can
  // change.
  m_remoteDescriptionSet = true;
  std::vector<Json> pending = std::exchange(m_pendingCandidates, {});
  for (const Json &candidate : pending) co_await run(QStringLiteral("addCandidate"), candidate);
}

QCoro::Task<> WebRtcMemberCallMedia::receiveCandidate(Json payload) {
  requireLive();
  if (!payload.is_object()) co_return;
  const Json text = payload.value("candidate", Json());
  // Payloads without candidate text are dropped silently, including the empty text that marks the
  // end of candidates.
  if (!text.is_string() || text.get<std::string>().empty()) co_return;
  const Json mid = payload.value("sdpMid", Json());
  const Json index = payload.value("sdpMLineIndex", Json());
  Json candidate{{"candidate", text}, {"sdpMid", mid.is_string() ? mid : Json()}, {"sdpMLineIndex", index.is_number_integer() ? index : Json()}};
  if (m_remoteDescriptionSet) {
    co_await run(QStringLiteral("addCandidate"), candidate);
  } else {
    // A peer connection refuses candidates before its remote description, so early ones wait here
    // in order of arrival until setRemote() sends them.
    m_pendingCandidates.push_back(std::move(candidate));
  }
}

QCoro::Task<QList<MemberCallStatsReport>> WebRtcMemberCallMedia::getStats() {
  requireLive();
  QList<MemberCallStatsReport> reports;
  if (!m_peer) co_return reports;
  const Json list = co_await run(QStringLiteral("stats"), Json::object());
  if (!list.is_array()) co_return reports;
  for (const Json &entry : list) {
    if (!entry.is_object()) continue;
    MemberCallStatsReport report;
    report.type = json::stringOr(entry.value("type", Json()));
    report.values = entry.value("values", Json::object());
    reports.append(std::move(report));
  }
  co_return reports;
}

QCoro::Task<bool> WebRtcMemberCallMedia::hasReceivedMedia() {
  requireLive();
  if (!m_peer || !m_remoteStream) co_return false;
  // Without a peer or a remote track the answer is false and the page is not asked.
  co_return reportsInboundSound(co_await getStats());
}

QCoro::Task<> WebRtcMemberCallMedia::setQuality(MemberCallQuality quality) {
  requireLive();
  // Before the peer exists there is nothing to apply to, so the value is kept for answer() or
  // receiveAnswer().
  if (!m_peer) {
    m_quality = quality;
    co_return;
  }
  try {
    co_await run(QStringLiteral("quality"), senderParameters(quality, m_localVideo));
  } catch (const StackError &error) {
    const QString &name = error.failure().name;
    if (name == u"NoSender") throw qualityFailure(QStringLiteral("通话设备尚未就绪，无法应用质量设置"));
    if (name == u"NoEncodings") throw qualityFailure(QStringLiteral("设备尚未就绪，暂时无法调整通话质量"));
    if (name == u"NotApplied") throw qualityFailure(QStringLiteral("设备未能应用通话质量设置"));
    // Other stack failures reach the caller as they are.
    throw;
  }
  requireLive();
  // Stored only after the page accepted it, so a failed change leaves quality() at the former
  // value.
  m_quality = quality;
}

QCoro::Task<> WebRtcMemberCallMedia::setMuted(bool muted) {
  requireLive();
  // The page takes the opposite sense: setMuted(true) sends enabled false.
  co_await run(QStringLiteral("enable"), Json{{"kind", "audio"}, {"enabled", !muted}});
}

QCoro::Task<> WebRtcMemberCallMedia::setVideoEnabled(bool enabled) {
  requireLive();
  co_await run(QStringLiteral("enable"), Json{{"kind", "video"}, {"enabled", enabled}});
}

QCoro::Task<> WebRtcMemberCallMedia::selectAudioOutput(QString deviceId) {
  requireLive();
  co_await run(QStringLiteral("audioOutput"), Json{{"deviceId", json::str(deviceId)}});
}

QCoro::Task<QList<std::pair<QString, QString>>> WebRtcMemberCallMedia::audioOutputs() {
  requireLive();
  const Json list = co_await run(QStringLiteral("audioOutputs"), Json::object());
  QList<std::pair<QString, QString>> outputs;
  if (!list.is_array()) co_return outputs;
  for (const Json &entry : list) {
    // Entries that are not objects are skipped; the others keep the page's order.
    if (!entry.is_object()) continue;
    outputs.append({json::stringOr(entry.value("id", Json())), json::stringOr(entry.value("label", Json()))});
  }
  co_return outputs;
}

QCoro::Task<> WebRtcMemberCallMedia::switchCamera() {
  requireLive();
  const Json cameras = co_await run(QStringLiteral("cameras"), Json::object());
  const Json ids = cameras.is_object() ? cameras.value("ids", Json::array()) : Json::array();
  // With a single camera or no local video this returns quietly, without an error or onChanged.
  if (!ids.is_array() || ids.size() <= 1 || !m_localVideo) co_return;
  const Json current = cameras.value("current", Json(""));
  std::size_t next = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == current) {
      // Steps round the list: with three cameras and the last one current, (2 + 1) % 3 gives 0. If
      // the current id is not listed, next stays 0 and the first camera is taken.
      next = (i + 1) % ids.size();
      break;
    }
  }
  Json constraints = captureConstraints(MemberCallKind::video);
  // Only the picture is captured anew, so the microphone is not requested again. The exact device
  // id replaces the facing preference, which describes the front camera.
  constraints["audio"] = false;
  constraints["video"].erase("facingMode");
  constraints["video"]["deviceId"] = Json{{"exact", ids[next]}};
  co_await run(QStringLiteral("switchCamera"), Json{{"constraints", std::move(constraints)}});
  if (onChanged) onChanged();
}

QCoro::Task<> WebRtcMemberCallMedia::close() {
  // Set before the first wait, so operations in flight end when they resume and new ones are
  // refused. The callbacks are dropped at once, so the owner hears nothing more from this object.
  m_closed = true;
  onCandidate = nullptr;
  onConnectionState = nullptr;
  onChanged = nullptr;
  if (!m_closeTask) m_closeTask.emplace(doClose());
  co_await m_closeTask->result();
}

QCoro::Task<> WebRtcMemberCallMedia::doClose() {
  std::shared_ptr<bool> alive = m_alive;
  // An open still in progress is allowed to settle first, so a capture that completes late is also
  // released. Its failure no longer matters here.
  if (m_openTask) {
    try {
      co_await m_openTask->result();
    } catch (...) {
    }
  }
  if (!*alive) co_return;
  m_peer = false;
  m_pendingCandidates.clear();
  // The page stops every track and closes the peer connection; its answer is all that is awaited.
  kit::OneShot<bool> released;
  // Calls the page directly, because run() throws once m_closed is set. Success and failure both
  // complete the wait.
  m_page->call(QStringLiteral("release"), QStringLiteral("{}"), [released](bool, const QString &) { released.complete(true); });
  co_await released;
  // The object may have been destroyed during the wait, so the flags below are touched only if it
  // still exists.
  if (!*alive) co_return;
  m_opened = false;
  m_remoteStream = false;
}

// Null from the moment close() begins, although the page itself lives until the destructor.
QWidget *WebRtcMemberCallMedia::videoView() { return m_closed ? nullptr : m_page->view(); }

}  // namespace veltro::members

/*
 * Answers the media interface without any real media: most operations only check that the object
 * is still open. The connected report is queued by answer on the called side and by receiveAnswer
 * on the calling side, and hasReceivedMedia turns true only after that report has run.
 */
#include "members/controllers/member_call_signalling_media.h"

#include <QTimer>

namespace veltro::members {

SignallingOnlyCallMedia::SignallingOnlyCallMedia() = default;

// A queued report holds its own share of the flag, so it can still read it after this object is
// gone.
SignallingOnlyCallMedia::~SignallingOnlyCallMedia() { *m_alive = false; }

void SignallingOnlyCallMedia::requireOpen() const {
  // Thrown inside a coroutine, so the caller meets it when awaiting the task.
  if (m_closed) throw MemberCallMediaException::ended();
}

void SignallingOnlyCallMedia::reportConnected() {
  // The connection state comes from the event loop, as the real stack reports it.
  std::shared_ptr<bool> alive = m_alive;
  QTimer::singleShot(0, [this, alive] {
    // The flag must be tested first, because m_closed may be read only while the object exists.
    if (!*alive || m_closed) return;
    // Set before the callback, so a listener asking hasReceivedMedia at once gets true.
    m_connected = true;
    if (onConnectionState) onConnectionState(true, false);
  });
}

QCoro::Task<> SignallingOnlyCallMedia::open(MemberCallKind kind) {
  requireOpen();
  m_video = kind == MemberCallKind::video;
  co_return;
}

QCoro::Task<> SignallingOnlyCallMedia::connect(MemberCallIceConfig) {
  requireOpen();
  co_return;
}

QCoro::Task<Json> SignallingOnlyCallMedia::offer() {
  requireOpen();
  co_return Json{{"type", "offer"}, {"sdp", "v=0 signalling only"}};
}

QCoro::Task<Json> SignallingOnlyCallMedia::answer(Json) {
  requireOpen();
  reportConnected();
  co_return Json{{"type", "answer"}, {"sdp", "v=0 signalling only"}};
}

QCoro::Task<> SignallingOnlyCallMedia::receiveAnswer(Json) {
  requireOpen();
  reportConnected();
  co_return;
}

QCoro::Task<> SignallingOnlyCallMedia::receiveCandidate(Json) {
  requireOpen();
  co_return;
}

// Follows the reported connection; no sound is measured.
QCoro::Task<bool> SignallingOnlyCallMedia::hasReceivedMedia() { co_return m_connected && !m_closed; }

QCoro::Task<QList<MemberCallStatsReport>> SignallingOnlyCallMedia::getStats() { co_return QList<MemberCallStatsReport>{}; }

QCoro::Task<> SignallingOnlyCallMedia::setQuality(MemberCallQuality) {
  requireOpen();
  co_return;
}

QCoro::Task<> SignallingOnlyCallMedia::setMuted(bool) {
  requireOpen();
  co_return;
}

QCoro::Task<> SignallingOnlyCallMedia::setVideoEnabled(bool) {
  requireOpen();
  co_return;
}

QCoro::Task<> SignallingOnlyCallMedia::selectAudioOutput(QString) {
  requireOpen();
  co_return;
}

QCoro::Task<> SignallingOnlyCallMedia::switchCamera() {
  requireOpen();
  co_return;
}

QCoro::Task<> SignallingOnlyCallMedia::close() {
  // Makes a report still in the queue return without effect.
  m_closed = true;
  onCandidate = nullptr;
  onConnectionState = nullptr;
  onChanged = nullptr;
  co_return;
}

}  // namespace veltro::members

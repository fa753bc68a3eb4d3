#pragma once
// The media of a member call on the web engine's real-time stack: a page of our own
// (platform/webview/web_call_page.h) captures, keeps the peer connection and shows both video views;
// this object runs the call's steps on it and checks after every wait whether the call was closed
// meanwhile. Debian's engine has no proprietary codecs: the call runs on Opus and VP8.

#include "members/controllers/member_call_media.h"
#include "foundation/async/shared_task.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

namespace veltro::platform {
class WebCallPage;
}

namespace veltro::members {

class WebRtcMemberCallMedia : public MemberCallMedia {
 public:
  WebRtcMemberCallMedia();
  ~WebRtcMemberCallMedia() override;

  // Whether the engine can run here; without it the program keeps a media that says so.
  [[nodiscard]] static bool available();

  // The capture constraints of a call kind (the same for every quality).
  [[nodiscard]] static Json captureConstraints(MemberCallKind kind);
  // What the page sets on the senders for a quality.
  [[nodiscard]] static Json senderParameters(MemberCallQuality quality, bool video);
  // Whether the statistics show sound from the other side: an "inbound-rtp" audio report with
  // packets and bytes.
  [[nodiscard]] static bool reportsInboundSound(const QList<MemberCallStatsReport> &reports);

  QCoro::Task<> open(MemberCallKind kind) override;
  QCoro::Task<> connect(MemberCallIceConfig config) override;
  [[nodiscard]] bool canSwitchCamera() const override;
  [[nodiscard]] bool hasVideo() const override { return m_localVideo; }
  [[nodiscard]] bool hasRemoteVideo() const override { return m_remoteVideo; }
  QCoro::Task<Json> offer() override;
  QCoro::Task<Json> answer(Json offer) override;
  QCoro::Task<> receiveAnswer(Json answer) override;
  QCoro::Task<> receiveCandidate(Json candidate) override;
  QCoro::Task<bool> hasReceivedMedia() override;
  QCoro::Task<QList<MemberCallStatsReport>> getStats() override;
  QCoro::Task<> setQuality(MemberCallQuality quality) override;
  QCoro::Task<> setMuted(bool muted) override;
  QCoro::Task<> setVideoEnabled(bool enabled) override;
  QCoro::Task<> selectAudioOutput(QString deviceId) override;
  QCoro::Task<> switchCamera() override;
  QCoro::Task<> close() override;
  QWidget *videoView() override;
  // The stack's sound outputs as (id, label), for the call page's choice of output.
  [[nodiscard]] QCoro::Task<QList<std::pair<QString, QString>>> audioOutputs();

  [[nodiscard]] MemberCallQuality quality() const { return m_quality; }

 private:
  // One operation of the page; a failure of the stack comes back as a std::runtime_error of its
  // name and message, a close meanwhile as "通话已结束".
  QCoro::Task<Json> run(QString method, Json arguments);
  QCoro::Task<> doOpen(MemberCallKind kind);
  QCoro::Task<> doClose();
  QCoro::Task<> setRemote(const char *type, const Json &payload);
  QCoro::Task<Json> describe(const char *method);
  void requireLive() const;
  void onPageEvent(const QString &name, const QString &valueJson);

  std::unique_ptr<platform::WebCallPage> m_page;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  bool m_closed = false;
  bool m_opened = false;  // the capture is the local stream
  bool m_localVideo = false;
  bool m_remoteStream = false;
  bool m_remoteVideo = false;
  bool m_peer = false;
  bool m_remoteDescriptionSet = false;
  int m_cameraCount = 0;
  std::vector<Json> m_pendingCandidates;
  MemberCallQuality m_quality;
  std::optional<async::SharedTask<void>> m_openTask;
  std::optional<async::SharedTask<void>> m_closeTask;
};

}  // namespace veltro::members

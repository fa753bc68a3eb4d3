#pragma once
// Call media for development builds where the web engine cannot run (WebRtcMemberCallMedia): it
// exchanges descriptions through the call signalling like the real media and reports the call
// connected once the other side's description arrived, but captures and plays nothing. It lets a
// call against the development service (or between two copies of the program) go through every
// state of the call page.

#include "members/controllers/member_call_media.h"

#include <memory>

namespace veltro::members {

class SignallingOnlyCallMedia : public MemberCallMedia {
 public:
  SignallingOnlyCallMedia();
  ~SignallingOnlyCallMedia() override;

  QCoro::Task<> open(MemberCallKind kind) override;
  QCoro::Task<> connect(MemberCallIceConfig config) override;
  [[nodiscard]] bool canSwitchCamera() const override { return false; }
  [[nodiscard]] bool hasVideo() const override { return m_video; }
  [[nodiscard]] bool hasRemoteVideo() const override { return false; }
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

 private:
  void requireOpen() const;
  void reportConnected();

  bool m_video = false;
  bool m_closed = false;
  bool m_connected = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace veltro::members

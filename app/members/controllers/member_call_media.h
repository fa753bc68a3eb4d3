#pragma once
// The media of one member call as the call controller drives it: capture, the peer connection,
// the description and candidate payloads that travel as signals, the inbound-sound check, quality
// and the running call's controls. The controller makes one per call session and closes it when the
// session ends; every operation after close fails with "通话已结束".

#include "foundation/json/json.h"
#include "members/models/member_message_models.h"

#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace veltro::members {

enum class MemberCallVideoQuality { automatic, fluent, high };
enum class MemberCallAudioQuality { standard, high };

struct MemberCallQuality {
  MemberCallVideoQuality video = MemberCallVideoQuality::automatic;
  MemberCallAudioQuality audio = MemberCallAudioQuality::standard;
  friend bool operator==(const MemberCallQuality &, const MemberCallQuality &) = default;
};

// A failure of the media, with the end reason the controller sends when it ends the call.
class MemberCallMediaException : public std::exception {
 public:
  MemberCallMediaException(QString message, QString reason)
      : m_message(std::move(message)), m_reason(std::move(reason)), m_what(m_message.toStdString()) {}
  [[nodiscard]] const QString &message() const { return m_message; }
  [[nodiscard]] const QString &reason() const { return m_reason; }
  [[nodiscard]] const char *what() const noexcept override { return m_what.c_str(); }

  static MemberCallMediaException ended() {
    return {QStringLiteral("通话已结束"), QStringLiteral("context_changed")};
  }

 private:
  QString m_message;
  QString m_reason;
  std::string m_what;
};

struct MemberCallStatsReport {
  QString type;
  Json values = Json::object();
};

class MemberCallMedia {
 public:
  virtual ~MemberCallMedia() = default;

  // Bound by the controller when it prepares the peer; cleared by close.
  std::function<void(Json candidate)> onCandidate;
  std::function<void(bool connected, bool failed)> onConnectionState;
  std::function<void()> onChanged;

  // The first call does the work; later calls wait for the same.
  [[nodiscard]] virtual QCoro::Task<> open(MemberCallKind kind) = 0;
  [[nodiscard]] virtual QCoro::Task<> connect(MemberCallIceConfig config) = 0;
  [[nodiscard]] virtual bool canSwitchCamera() const = 0;
  [[nodiscard]] virtual bool hasVideo() const = 0;
  [[nodiscard]] virtual bool hasRemoteVideo() const = 0;
  // {"sdp": text}
  [[nodiscard]] virtual QCoro::Task<Json> offer() = 0;
  [[nodiscard]] virtual QCoro::Task<Json> answer(Json offer) = 0;
  [[nodiscard]] virtual QCoro::Task<> receiveAnswer(Json answer) = 0;
  [[nodiscard]] virtual QCoro::Task<> receiveCandidate(Json candidate) = 0;
  // Whether sound from the other side has been measured ("inbound-rtp" audio with bytes).
  [[nodiscard]] virtual QCoro::Task<bool> hasReceivedMedia() = 0;
  [[nodiscard]] virtual QCoro::Task<QList<MemberCallStatsReport>> getStats() = 0;
  [[nodiscard]] virtual QCoro::Task<> setQuality(MemberCallQuality quality) = 0;
  [[nodiscard]] virtual QCoro::Task<> setMuted(bool muted) = 0;
  [[nodiscard]] virtual QCoro::Task<> setVideoEnabled(bool enabled) = 0;
  [[nodiscard]] virtual QCoro::Task<> selectAudioOutput(QString deviceId) = 0;
  [[nodiscard]] virtual QCoro::Task<> switchCamera() = 0;
  // Made once; later calls wait for the same.
  [[nodiscard]] virtual QCoro::Task<> close() = 0;
  // The widget that shows both video views (the other side and the own preview), placed by the
  // call screen; none for a media without pictures, and none after close.
  [[nodiscard]] virtual QWidget *videoView() { return nullptr; }
};

}  // namespace veltro::members

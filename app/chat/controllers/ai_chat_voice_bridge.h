#pragma once
// The client of a native voice service: commands on the method channel "veltro/voice_control" and
// what the native side reports on "veltro/voice_events". VoiceBridge is the interface the chat works
// through; ChannelVoiceBridge speaks the channels. This desktop program has no native voice, so the
// chat never makes a bridge; the voice mode, press-to-talk and their views run with a bridge only
// where one is given (the tests' fake).

#include "foundation/async/clock.h"
#include "channels/message_codec.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::platform {
class BinaryMessenger;
}

namespace veltro::chat {

inline constexpr const char *kVoiceControlChannel = "veltro/voice_control";
inline constexpr const char *kVoiceEventsChannel = "veltro/voice_events";

struct VoiceBridgeEvent {
  QString type;               // trimmed, never empty
  platform::ChannelValue data;  // the event's map (string keys only), "type" included
};

// One message of the event channel (an encoded reply envelope): its event; the synthetic error
// event (code 5000) for an error envelope or bytes that cannot be read; none for a value that is no
// map or has no type.
[[nodiscard]] std::optional<VoiceBridgeEvent> readVoiceBridgeEventMessage(const QByteArray &message);
// The event of a decoded value, or none (not a map, blank type).
[[nodiscard]] std::optional<VoiceBridgeEvent> voiceBridgeEventOf(const platform::ChannelValue &value);
[[nodiscard]] VoiceBridgeEvent voiceChannelFailureEvent();

class VoiceBridge : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~VoiceBridge() override = default;

  virtual QCoro::Task<> init(QString token) = 0;
  virtual QCoro::Task<> updateToken(QString token) = 0;
  virtual QCoro::Task<bool> ensureConnected() = 0;
  virtual QCoro::Task<bool> pressToTalkStart() = 0;
  virtual QCoro::Task<bool> pressToTalkStop() = 0;
  virtual QCoro::Task<> sendControl(QString reason) = 0;
  // True only for the reply true; fails with "voice_start_timeout" after 15 s.
  virtual QCoro::Task<bool> startMediaSession() = 0;
  virtual QCoro::Task<> stopMediaSession() = 0;
  // The reply as text, or the given id when it is blank.
  virtual QCoro::Task<QString> synthesize(QString requestId, QString text) = 0;
  virtual QCoro::Task<> stopSynthesis(QString requestId) = 0;
  virtual QCoro::Task<> dispose() = 0;

 Q_SIGNALS:
  void eventReceived(const veltro::chat::VoiceBridgeEvent &event);
};

class ChannelVoiceBridge : public VoiceBridge {
  Q_OBJECT
 public:
  // `commands` carries the method calls (the process-wide messenger by default), `events` receives
  // the event channel's messages (the application's callback messenger by default).
  ChannelVoiceBridge(async::Clock &clock, std::shared_ptr<platform::BinaryMessenger> commands = {},
                     std::shared_ptr<platform::BinaryMessenger> events = {}, QObject *parent = nullptr);
  ~ChannelVoiceBridge() override;

  QCoro::Task<> init(QString token) override;
  QCoro::Task<> updateToken(QString token) override;
  QCoro::Task<bool> ensureConnected() override;
  QCoro::Task<bool> pressToTalkStart() override;
  QCoro::Task<bool> pressToTalkStop() override;
  QCoro::Task<> sendControl(QString reason) override;
  QCoro::Task<bool> startMediaSession() override;
  QCoro::Task<> stopMediaSession() override;
  QCoro::Task<QString> synthesize(QString requestId, QString text) override;
  QCoro::Task<> stopSynthesis(QString requestId) override;
  QCoro::Task<> dispose() override;

  [[nodiscard]] bool isListening() const { return m_listening; }

 private:
  void _ensureEventListening();
  QCoro::Task<platform::ChannelValue> call(QString method, platform::ChannelValue arguments = {});
  QCoro::Task<bool> callBool(QString method);

  async::Clock *m_clock;
  std::shared_ptr<platform::BinaryMessenger> m_commands;
  std::shared_ptr<platform::BinaryMessenger> m_events;
  bool m_listening = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace veltro::chat

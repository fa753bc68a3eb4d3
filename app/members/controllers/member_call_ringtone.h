#pragma once
// The ring of an incoming member call: a WAV made in memory (1 s of a 440 + 480 Hz tone, 1 s of
// silence, 16 kHz mono 16-bit) looped by the platform's audio player at volume 0.4. A stop at any
// moment of a start wins: the start either does not play or stops what it started.

#include <QByteArray>
#include <QString>
#include <functional>
#include <utility>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltro::members {

// The platform's audio playback as the ringtone needs it.
class MemberCallAudioPlayer {
 public:
  virtual ~MemberCallAudioPlayer() = default;
  [[nodiscard]] virtual QCoro::Task<> setLooping(bool looping) = 0;
  [[nodiscard]] virtual QCoro::Task<> play(QByteArray bytes, QString mediaType, double volume) = 0;
  [[nodiscard]] virtual QCoro::Task<> stop() = 0;
  virtual void dispose() = 0;
};

class MemberCallRingtone {
 public:
  using PlayerFactory = std::function<std::shared_ptr<MemberCallAudioPlayer>()>;
  static constexpr double kVolume = 0.4;

  explicit MemberCallRingtone(PlayerFactory players);
  ~MemberCallRingtone();
  MemberCallRingtone(const MemberCallRingtone &) = delete;
  MemberCallRingtone &operator=(const MemberCallRingtone &) = delete;

  [[nodiscard]] QCoro::Task<> start();
  [[nodiscard]] QCoro::Task<> stop();
  [[nodiscard]] bool hasPlayer() const { return m_state->player != nullptr; }
  // The same 64044 bytes on every call.
  [[nodiscard]] static const QByteArray &tone();

 private:
  struct State {
    std::shared_ptr<MemberCallAudioPlayer> player;
    quint64 generation = 0;
  };
  PlayerFactory m_players;
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace veltro::members

#include "members/screens/member_call_audio_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <stdexcept>

namespace veltro::members {

class QtCallAudioPlayer : public MemberCallAudioPlayer {
 public:
  QtCallAudioPlayer() {
    m_player.setAudioOutput(&m_output);
  }
  ~QtCallAudioPlayer() override { dispose(); }

  QCoro::Task<> setLooping(bool looping) override {
    m_looping = looping;
    co_return;
  }
  QCoro::Task<> play(QByteArray bytes, QString, double volume) override {
    if (m_disposed) throw std::runtime_error("player disposed");
    m_player.stop();
    m_player.setSourceDevice(nullptr);
    m_buffer.close();
    m_buffer.setData(bytes);
    if (!m_buffer.open(QIODevice::ReadOnly)) throw std::runtime_error("ring tone not readable");
    m_output.setVolume(static_cast<float>(volume));
    m_player.setLoops(m_looping ? QMediaPlayer::Infinite : 1);
    m_player.setSourceDevice(&m_buffer, QUrl(QStringLiteral("ring.wav")));
    m_player.play();
    if (m_player.error() != QMediaPlayer::NoError) throw std::runtime_error(m_player.errorString().toStdString());
    co_return;
  }
  QCoro::Task<> stop() override {
    m_player.stop();
    co_return;
  }
  void dispose() override {
    if (m_disposed) return;
    m_disposed = true;
    m_player.stop();
    m_player.setSourceDevice(nullptr);
    m_buffer.close();
  }

 private:
  QAudioOutput m_output;
  QMediaPlayer m_player;
  QBuffer m_buffer;
  bool m_looping = false;
  bool m_disposed = false;
};

}  // namespace veltro::members

#if defined(_WIN32)
#define VELTRO_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define VELTRO_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The module's entry (member_call_audio_player.cpp loads it): a new player, or null without an
// output device (a server, a headless session).
VELTRO_MODULE_EXPORT veltro::members::MemberCallAudioPlayer *veltro_call_audio_player() {
  if (QMediaDevices::audioOutputs().isEmpty()) return nullptr;
  return new veltro::members::QtCallAudioPlayer();
}

/*
 * Builds the ring as bytes once and plays it through a player obtained from the factory. Start and
 * stop meet in a shared State: each stop, and each start that finds no player, raises its
 * generation, and start compares that number after its waits to learn whether it was overtaken.
 */
#include "members/controllers/member_call_ringtone.h"

#include <stdexcept>

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <numbers>

namespace veltro::members {

namespace {

constexpr int kRate = 16000;
constexpr int kSamples = 32000;  // 1 s of tone, 1 s of silence
constexpr int kHeader = 44;

void putLe32(char *at, quint32 value) { qToLittleEndian(value, at); }
void putLe16(char *at, quint16 value) { qToLittleEndian(value, at); }

// The buffer is zero-filled and only the first kRate samples are written, so the second half stays
// silent.
QByteArray makeTone() {
  QByteArray wav(kHeader + kSamples * 2, '\0');
  char *d = wav.data();
  std::memcpy(d, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 64044 - 8 = 64036.
  putLe32(d + 4, static_cast<quint32>(wav.size() - 8));
  std::memcpy(d + 8, "WAVEfmt ", 8);
  putLe32(d + 16, 16);
  putLe16(d + 20, 1);
  putLe16(d + 22, 1);
  putLe32(d + 24, kRate);
  putLe32(d + 28, kRate * 2);
  putLe16(d + 32, 2);
  putLe16(d + 34, 16);
  std::memcpy(d + 36, "data", 4);
  putLe32(d + 40, kSamples * 2);
  for (int i = 0; i < kRate; ++i) {
    // Fades over 160 samples (10 ms) at both ends to avoid clicks: i = 80 and i = 15920 both give
    // 0.5.
    const double envelope = std::min({1.0, i / 160.0, (kRate - i) / 160.0});
    const double t = static_cast<double>(i) / kRate;
    // Two sines of at most 5000 each peak at 10000, well within 16 bits.
    const double value =
        (std::sin(2 * std::numbers::pi * 440 * t) + std::sin(2 * std::numbers::pi * 480 * t)) * 5000 * envelope;
    // std::round takes halves away from zero.
    putLe16(d + kHeader + 2 * i, static_cast<quint16>(static_cast<qint16>(std::round(value))));
  }
  return wav;
}

}  // namespace

MemberCallRingtone::MemberCallRingtone(PlayerFactory players) : m_players(std::move(players)) {}

MemberCallRingtone::~MemberCallRingtone() {
  // A start still waiting holds the State itself and sees the raised number.
  ++m_state->generation;
  if (std::shared_ptr<MemberCallAudioPlayer> player = std::exchange(m_state->player, nullptr)) player->dispose();
}

const QByteArray &MemberCallRingtone::tone() {
  static const QByteArray bytes = makeTone();
  return bytes;
}

QCoro::Task<> MemberCallRingtone::start() {
  // Only the shared state is touched after a wait: the ringtone may be gone by then.
  const std::shared_ptr<State> state = m_state;
  if (state->player) co_return;
  const quint64 generation = ++state->generation;
  const std::shared_ptr<MemberCallAudioPlayer> player = m_players ? m_players() : nullptr;
  // No audio output on this system: the caller offers to try again.
  if (!player) throw std::runtime_error("no audio player");
  // Stored before the first wait, so a stop during it finds the player and a second start returns
  // early.
  state->player = player;
  co_await player->setLooping(true);
  if (state->generation != generation) co_return;
  co_await player->play(tone(), QStringLiteral("audio/wav"), kVolume);
  if (state->generation != generation) co_await player->stop();
}

QCoro::Task<> MemberCallRingtone::stop() {
  const std::shared_ptr<State> state = m_state;
  ++state->generation;
  // Cleared before dispose, so a repeated stop finds nothing to dispose.
  const std::shared_ptr<MemberCallAudioPlayer> player = std::exchange(state->player, nullptr);
  if (player) player->dispose();
  co_return;
}

}  // namespace veltro::members

// The ringtone over a fake audio player: the tone's bytes, one player for two starts, a stop that
// wins over a start still under way, and a new ring after a stop.

#include "await_task.h"
#include "members/controllers/member_call_ringtone.h"
#include "test_main.h"

#include <QtEndian>
#include <QtTest/QtTest>
#include <qcoro/qcorosignal.h>

using namespace veltro;
using namespace veltro::members;
using namespace veltro::test;

namespace {

// Stands in for the real player and records what it is given. Only setLooping can be made to wait,
// which is how a test parks a start halfway and calls stop in between.
class FakePlayer : public QObject, public MemberCallAudioPlayer {
  Q_OBJECT

 public:
  // Read once, when setLooping begins, so it has to be set before start is called. Changing it
  // later does not free a call that is already waiting.
  bool holdLooping = false;
  bool looping = false;
  bool playing = false;
  bool disposed = false;
  double volume = 0;
  QString mediaType;
  QByteArray bytes;

  void release() { Q_EMIT released(); }

  QCoro::Task<> setLooping(bool value) override {
    // A signal await resumes only on an emission that comes after it began. A test must therefore
    // let the start reach this point before it calls release.
    if (holdLooping) co_await qCoro(this, &FakePlayer::released);
    looping = value;
  }
  QCoro::Task<> play(QByteArray wav, QString type, double level) override {
    bytes = wav;
    mediaType = type;
    volume = level;
    playing = true;
    co_return;
  }
  QCoro::Task<> stop() override {
    playing = false;
    co_return;
  }
  void dispose() override {
    playing = false;
    disposed = true;
  }

 Q_SIGNALS:
  void released();
};

// Skips the 44 header bytes and reads two bytes per sample: index 160 reads bytes 364 and 365.
qint16 sampleAt(const QByteArray &wav, int index) { return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * index); }

}  // namespace

class MemberCallRingtoneTest : public QObject {
  Q_OBJECT

 private:
  // Shared ownership keeps each player readable after the ringtone has disposed of it and let it
  // go.
  QList<std::shared_ptr<FakePlayer>> m_players;
  bool m_hold = false;
  MemberCallRingtone::PlayerFactory factory() {
    // The hold flag is read when a player is made, not when the factory is made, so a change to
    // m_hold affects the next player.
    return [this] {
      auto player = std::make_shared<FakePlayer>();
      player->holdLooping = m_hold;
      m_players << player;
      return player;
    };
  }

 private Q_SLOTS:
  void init() {
    m_players.clear();
    m_hold = false;
  }

  void toneBytes() {
    const QByteArray &wav = MemberCallRingtone::tone();
    // 44 header bytes plus 32000 samples of 2 bytes: two seconds at 16000 samples per second.
    QCOMPARE(wav.size(), 64044);
    // Compares addresses, not contents: the tone is built once and later calls return the same
    // buffer.
    QVERIFY(&wav == &MemberCallRingtone::tone());
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    // The RIFF size leaves out its own first 8 bytes: 64044 - 8 = 64036.
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), 64036u);
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), 16000u);
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 28), 32000u);
    QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(16));
    QCOMPARE(wav.mid(36, 4), QByteArray("data"));
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), 64000u);
    QCOMPARE(sampleAt(wav, 0), qint16(0));
    // The second half is silence. One second of tone takes 16000 * 2 bytes after the header, so
    // the pause starts at 32044 and fills the last 32000 bytes.
    QVERIFY(wav.mid(32044).count('\0') == 32000);
    int peak = 0;
    for (int i = 0; i < 16000; ++i) peak = std::max(peak, std::abs(int(sampleAt(wav, i))));
    // Two sines of amplitude 5000 cannot pass 10000 together. The lower bound fails if one sine is
    // missing, since the peak would then stay near 5000.
    QVERIFY(peak <= 10000 && peak > 9000);
    // Sample 160 is the first at the full envelope: the formula at e = 1.
    const double t = 160.0 / 16000;
    const double full = (std::sin(2 * M_PI * 440 * t) + std::sin(2 * M_PI * 480 * t)) * 5000;
    QCOMPARE(sampleAt(wav, 160), qint16(std::round(full)));
    // The envelope rises linearly over the first 160 samples (10 ms), so sample 159 is scaled by
    // 159/160. Together with sample 160 this pins where the ramp ends.
    const double ramp = (std::sin(2 * M_PI * 440 * (159.0 / 16000)) + std::sin(2 * M_PI * 480 * (159.0 / 16000))) * 5000 * (159.0 / 160);
    QCOMPARE(sampleAt(wav, 159), qint16(std::round(ramp)));
  }

  void twoStartsRingOnce() {
    MemberCallRingtone ringtone(factory());
    awaitTask(ringtone.start());
    // The first start has finished and its player is still held, so this one must return without
    // asking the factory for another.
    awaitTask(ringtone.start());
    QCOMPARE(m_players.size(), 1);
    QVERIFY(m_players.first()->playing && m_players.first()->looping);
    QCOMPARE(m_players.first()->mediaType, QStringLiteral("audio/wav"));
    QCOMPARE(m_players.first()->volume, 0.4);
    QCOMPARE(m_players.first()->bytes.size(), 64044);
    awaitTask(ringtone.stop());
    QVERIFY(m_players.first()->disposed);
    QVERIFY(!ringtone.hasPlayer());
    awaitTask(ringtone.start());
    QCOMPARE(m_players.size(), 2);
    QVERIFY(m_players.last()->playing);
  }

  void stopWinsOverStart() {
    m_hold = true;
    MemberCallRingtone ringtone(factory());
    // Started without being awaited: the start is parked in setLooping until release is called
    // below, so awaiting it here would never return.
    const auto starting = startTask(ringtone.start());
    QCOMPARE(m_players.size(), 1);
    awaitTask(ringtone.stop());
    // The start resumes only after the stop has finished. It must notice that before it calls
    // play, otherwise the ringing would begin with nobody left to end it.
    m_players.first()->release();
    QTRY_VERIFY(starting->done);
    QVERIFY(!m_players.first()->playing);
    QVERIFY(m_players.first()->disposed);
    QVERIFY(!ringtone.hasPlayer());
  }

  // A system without an audio output gives no player: the start fails (the card then offers to try
  // again) and holds nothing.
  void noPlayerFailsTheStart() {
    MemberCallRingtone ringtone([] { return std::shared_ptr<MemberCallAudioPlayer>(); });
    bool failed = false;
    try {
      awaitTask(ringtone.start());
    } catch (const std::exception &) {
      failed = true;
    }
    QVERIFY(failed);
    QVERIFY(!ringtone.hasPlayer());
    // Stopping after a failed start must complete without throwing, even though there is no player
    // to stop.
    awaitTask(ringtone.stop());
  }
};

VELTRO_TEST_MAIN(MemberCallRingtoneTest)
#include "member_call_ringtone_test.moc"

/*
 * Records and plays sound through Qt Multimedia and exports both abilities through two C functions
 * that field_media_audio.cpp looks up by name. The recorder joins the default input to a capture
 * session, reports through the callbacks of its base class, and throws when a start or pause fails
 * at once. The player accepts bytes in memory or a local path and emits completed on failure as
 * well as at the end.
 */
#include "projects/screens/field_media_audio.h"

#include "files/utils/government_import.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QBuffer>
#include <QDir>
#include <QLibraryInfo>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorosignal.h>

#include <chrono>

namespace veltro::projects {

namespace {

using namespace std::chrono_literals;

class QtFieldRecorder final : public FieldPlatformRecorder {
 public:
  QtFieldRecorder() {
    m_session.setAudioInput(&m_input);
    m_session.setRecorder(&m_recorder);
    // The sender is a member, so the connection ends with this object and needs no context object.
    QObject::connect(&m_recorder, &QMediaRecorder::recorderStateChanged, [this](QMediaRecorder::RecorderState state) {
      if (!onState) return;
      switch (state) {
        case QMediaRecorder::RecordingState: onState(FieldPlatformRecorderState::Recording); break;
        case QMediaRecorder::PausedState: onState(FieldPlatformRecorderState::Paused); break;
        case QMediaRecorder::StoppedState: onState(FieldPlatformRecorderState::Stopped); break;
      }
    });
    QObject::connect(&m_recorder, &QMediaRecorder::errorOccurred, [this](QMediaRecorder::Error, const QString &text) {
      if (onError) onError(text);
    });
  }
  ~QtFieldRecorder() override {
    // Only the callbacks' owner may hear about the stop the destruction causes.
    onState = {};
    onError = {};
    m_recorder.stop();
  }

  void start(const QString &path, const FieldAudioSettings &settings) override {
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    m_recorder.setMediaFormat(format);
    m_recorder.setAudioBitRate(settings.bitRate);
    m_recorder.setAudioSampleRate(settings.sampleRate);
    m_recorder.setAudioChannelCount(settings.channels);
    m_recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    // Qt 6.4 has no gain, echo or noise switches; it applies none of them.
    m_recorder.setOutputLocation(QUrl::fromLocalFile(path));
    m_path = path;
    // The input chosen when this recorder was made may be gone by now.
    m_input.setDevice(QMediaDevices::defaultAudioInput());
    if (m_input.device().isNull()) throw files::FieldCaptureException(QStringLiteral("此设备暂不支持录音，可手写或导入音频"));
    m_recorder.record();
    // Failures that record() meets at once show only in error() and become an exception here;
    // later ones arrive through onError.
    if (m_recorder.error() != QMediaRecorder::NoError) throw files::FieldCaptureException(m_recorder.errorString());
  }
  bool isRecording() const override { return m_recorder.recorderState() == QMediaRecorder::RecordingState; }
  void pause() override {
    m_recorder.pause();
    if (m_recorder.error() != QMediaRecorder::NoError) throw files::FieldCaptureException(m_recorder.errorString());
  }
  void resume() override { m_recorder.record(); }
  QCoro::Task<std::optional<QString>> stop() override {
    // The coroutine can be suspended while its object is destroyed, so the recorder is watched
    // through a QPointer.
    QPointer<QMediaRecorder> recorder(&m_recorder);
    if (m_recorder.recorderState() != QMediaRecorder::StoppedState) {
      m_recorder.stop();
      // The file is complete once the recorder says it stopped.
      while (recorder && recorder->recorderState() != QMediaRecorder::StoppedState) {
        // A wait of ten seconds without a state change gives an empty result and ends the loop;
        // the file check below then decides the answer.
        const auto state = co_await qCoro(recorder.data(), &QMediaRecorder::recorderStateChanged, 10s);
        if (!state) break;
      }
    }
    // The recorder is a member, so a null pointer means this object is gone and no member may be
    // read.
    if (!recorder) co_return std::nullopt;
    // The backend may write to another place than the one requested, so its own location goes
    // before m_path.
    const QString written = m_recorder.actualLocation().isLocalFile() ? m_recorder.actualLocation().toLocalFile() : m_path;
    if (written.isEmpty() || !QFileInfo(written).isFile()) co_return std::nullopt;
    co_return written;
  }

 private:
  QMediaCaptureSession m_session;
  QAudioInput m_input;
  QMediaRecorder m_recorder;
  QString m_path;
};

// Matches in lower case, so "Audio/MPEG" gives mp3. A missing or unlisted type gives an empty
// text, and the source name then has no extension.
QString extensionFor(const std::optional<QString> &mimeType) {
  if (!mimeType) return {};
  static const QHash<QString, QString> known{{"audio/mp4", "m4a"},  {"audio/x-m4a", "m4a"}, {"audio/aac", "aac"},
                                             {"audio/mpeg", "mp3"}, {"audio/wav", "wav"},   {"audio/x-wav", "wav"},
                                             {"audio/ogg", "ogg"},  {"audio/webm", "webm"}, {"audio/flac", "flac"}};
  return known.value(mimeType->toLower());
}

class QtFieldAudioPlayer final : public FieldAudioPlayer {
 public:
  QtFieldAudioPlayer() {
    m_player.setAudioOutput(&m_output);
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
      if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) Q_EMIT completed();
    });
    connect(&m_player, &QMediaPlayer::errorOccurred, this, [this] { Q_EMIT completed(); });
  }

  QCoro::Task<> play(files::PickedFile file, std::optional<QString> mimeType) override {
    m_player.stop();
    if (file.bytes) {
      // From memory: the MIME type names the container through the source's extension.
      delete m_buffer;
      // The player does not own its source device. As a child of this object the buffer is deleted
      // after the member m_player, so it outlasts playback.
      m_buffer = new QBuffer(this);
      m_buffer->setData(*file.bytes);
      m_buffer->open(QIODevice::ReadOnly);
      const QString extension = extensionFor(mimeType);
      // For audio/mpeg the name is "memory:audio.mp3"; the data itself still comes from the
      // buffer.
      m_player.setSourceDevice(m_buffer, QUrl(QStringLiteral("memory:audio") + (extension.isEmpty() ? QString() : u'.' + extension)));
    } else {
      m_player.setSource(QUrl::fromLocalFile(file.path.value_or(QString())));
    }
    m_player.play();
    if (m_player.error() != QMediaPlayer::NoError) throw files::FieldCaptureException(QStringLiteral("录音原件无法播放"));
    // The task ends once playback has been started; completed reports the end of the sound.
    co_return;
  }
  void stop() override { m_player.stop(); }

 private:
  QMediaPlayer m_player;
  QAudioOutput m_output;
  QBuffer *m_buffer = nullptr;
};

}  // namespace

static FieldRecorderPlatform qtFieldRecorderPlatform() {
  return {[] {
            // Asks for encoders in particular, because being able to decode AAC says nothing about
            // recording it.
            QMediaFormat mp4(QMediaFormat::MPEG4);
            return mp4.supportedAudioCodecs(QMediaFormat::Encode).contains(QMediaFormat::AudioCodec::AAC);
          },
          // Qt 6.4 has no microphone permission query; on the desktop the answer is granted.
          [] { return true; },
          [] { return std::unique_ptr<FieldPlatformRecorder>(std::make_unique<QtFieldRecorder>()); },
          // Without a sound server or a source Qt lists no input; recording then would end the program.
          [] { return !QMediaDevices::defaultAudioInput().isNull(); }};
}


}  // namespace veltro::projects

#if defined(_WIN32)
// C linkage keeps the names unmangled, as the lookup by text needs. The signatures must match the
// function types in field_media_audio.cpp, since the cast there checks nothing.
#define VELTRO_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define VELTRO_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The module's entries (field_media_audio.cpp loads them).
VELTRO_MODULE_EXPORT void veltro_field_recorder_platform(veltro::projects::FieldRecorderPlatform *platform) {
  *platform = veltro::projects::qtFieldRecorderPlatform();
}
// Ownership passes to the caller, which wraps the pointer in a unique_ptr.
VELTRO_MODULE_EXPORT veltro::projects::FieldAudioPlayer *veltro_field_audio_player() {
  return new veltro::projects::QtFieldAudioPlayer();
}

#pragma once
// The field capture service: gathers the evidence of one business draft (recordings made with the
// microphone; photos, videos, audio files and documents picked from the disk) into the field media
// store the moment each is captured, and hands every saved item to its receiver. One per open
// capture screen. A recording pauses whenever the window is hidden or the page is put in the
// background; the user resumes it.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/async/serial_queue.h"
#include "foundation/async/shared_task.h"
#include "projects/services/field_media_store.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace veltro::projects {

struct FieldCaptureCapabilities {
  bool camera = false;
  bool microphone = false;
};

enum class FieldRecordingState { Idle, Recording, Paused };
enum class FieldRecordingPurpose { Meeting, Note };

// AAC-LC in MPEG-4 audio, 64,000 bit/s, 44,100 Hz, one channel; no gain, echo or noise processing.
struct FieldAudioSettings {
  int bitRate = 64000;
  int sampleRate = 44100;
  int channels = 1;
};

enum class FieldPlatformRecorderState { Stopped, Recording, Paused };

// One platform recorder (Qt Multimedia in the program, a script in tests). Calls come from the
// event loop; the callbacks are called on it.
class FieldPlatformRecorder {
 public:
  virtual ~FieldPlatformRecorder();
  // Begins writing at `path`; throws when refused at once.
  virtual void start(const QString &path, const FieldAudioSettings &settings) = 0;
  [[nodiscard]] virtual bool isRecording() const = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  // The finished file's path, or none.
  [[nodiscard]] virtual QCoro::Task<std::optional<QString>> stop() = 0;

  std::function<void(FieldPlatformRecorderState)> onState;
  std::function<void(const QString &error)> onError;
};

struct FieldRecorderPlatform {
  std::function<bool()> aacAvailable;
  std::function<bool()> permission;
  std::function<std::unique_ptr<FieldPlatformRecorder>()> create;
  // Whether the machine has an audio input now (none given: assumed). Asked before each start too:
  // the system's recorder, started without one, takes the whole program down.
  std::function<bool()> inputPresent;
};

// The recorder the service talks to: makes the platform recorder at first use and again after a
// failed start, and waits (at most 15 s) until the platform says it records.
class FieldDeviceAudioRecorder {
 public:
  static constexpr std::chrono::milliseconds kStartTimeout{15000};

  FieldDeviceAudioRecorder(FieldRecorderPlatform platform, async::Clock &clock);
  ~FieldDeviceAudioRecorder();

  [[nodiscard]] QCoro::Task<bool> available();
  [[nodiscard]] QCoro::Task<bool> requestPermission();
  [[nodiscard]] QCoro::Task<> start(QString path);
  [[nodiscard]] QCoro::Task<> pause();
  [[nodiscard]] QCoro::Task<> resume();
  [[nodiscard]] QCoro::Task<std::optional<QString>> stop();
  void dispose();

 private:
  [[nodiscard]] bool hasInput() const;

  FieldRecorderPlatform m_platform;
  async::Clock &m_clock;
  std::unique_ptr<FieldPlatformRecorder> m_recorder;
  async::Generation m_life;
};

// Picks files without reading them: paths, names and sizes. An empty list when cancelled.
using FieldFileChooser =
    std::function<QCoro::Task<QList<files::PickedFile>>(bool multiple, QStringList extensions)>;
using FieldMediaReceiver = std::function<QCoro::Task<>(FieldCapturedMedia item)>;

struct FieldCaptureOptions {
  std::shared_ptr<FieldNativeMediaStore> store;  // createFieldMediaStore() when none
  FieldRecorderPlatform recorder;
  FieldFileChooser chooser;
  async::Clock *clock = nullptr;  // the system clock when none
  // The application's lifecycle when the service starts: none (not reported yet) counts as resumed.
  std::optional<bool> resumed;
};

// A photo is read at most this far for its EXIF tags.
inline constexpr qint64 kFieldPhotoMetadataReadLimit = 64LL * 1024 * 1024;

class FieldCaptureService : public QObject {
  Q_OBJECT

 public:
  // Throws std::invalid_argument "scopeKey 和 visitId 不得为空" for a blank key.
  FieldCaptureService(FieldMediaReceiver receiver, QString scopeKey, QString visitId, FieldCaptureOptions options,
                      QObject *parent = nullptr);
  ~FieldCaptureService() override;

  [[nodiscard]] QCoro::Task<> initialize();
  [[nodiscard]] QCoro::Task<FieldMediaListing> savedMedia();
  [[nodiscard]] QCoro::Task<> startRecording(std::optional<QString> memoId, FieldRecordingPurpose purpose);
  [[nodiscard]] QCoro::Task<> pauseRecording();
  [[nodiscard]] QCoro::Task<> resumeRecording();
  [[nodiscard]] QCoro::Task<std::optional<FieldCapturedMedia>> stopRecording();
  [[nodiscard]] QCoro::Task<std::optional<FieldCapturedMedia>> pickPhoto(bool camera, std::optional<QString> memoId = {});
  [[nodiscard]] QCoro::Task<QList<FieldCapturedMedia>> pickPhotos(QString memoId);
  [[nodiscard]] QCoro::Task<std::optional<FieldCapturedMedia>> pickVideo(bool camera = false,
                                                                       std::optional<QString> memoId = {});
  [[nodiscard]] QCoro::Task<std::optional<FieldCapturedMedia>> importAudio(std::optional<QString> captionTargetId = {},
                                                                         std::optional<QString> memoId = {});
  [[nodiscard]] QCoro::Task<QList<FieldCapturedMedia>> importDocuments(std::optional<QString> memoId = {});
  [[nodiscard]] QCoro::Task<> setForeground(bool foreground);
  // The application's lifecycle changed; only resumed counts as visible.
  void setLifecycleResumed(bool resumed);
  [[nodiscard]] QCoro::Task<> close();
  // Ends the service: no more notifications; a running or unsaved recording is still saved and handed
  // to the receiver. The caller gives up the object, which deletes itself afterwards.
  void dispose();

  [[nodiscard]] std::chrono::milliseconds elapsed() const;
  [[nodiscard]] FieldCaptureCapabilities capabilities() const { return m_capabilities; }
  [[nodiscard]] FieldRecordingState recordingState() const { return m_state; }
  [[nodiscard]] const std::optional<FieldCapturedMedia> &lastSaved() const { return m_lastSaved; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
  [[nodiscard]] bool hasUnsavedRecording() const { return m_unsavedPath.has_value(); }
  [[nodiscard]] bool isClosed() const { return m_closed; }
  [[nodiscard]] const QString &scopeKey() const { return m_scopeKey; }
  [[nodiscard]] std::shared_ptr<FieldNativeMediaStore> store() const { return m_store; }

 Q_SIGNALS:
  void changed();

 private:
  void active() const;
  void notify();
  QCoro::Task<> runInitialize();
  QCoro::Task<> doStart(std::optional<QString> memoId, FieldRecordingPurpose purpose);
  QCoro::Task<> doPause();
  QCoro::Task<> doResume();
  QCoro::Task<std::optional<FieldCapturedMedia>> doStop();
  QCoro::Task<> pauseWhenHidden();
  QCoro::Task<> runClose();
  QCoro::Task<FieldCapturedMedia> save(FieldCapturedMedia item);
  QCoro::Task<QList<files::PickedFile>> choose(bool multiple, QStringList extensions);
  QCoro::Task<Json> photoMetadata(files::PickedFile file);
  Json importMetadata(const QString &kind, const std::optional<QString> &memoId) const;
  void startTicker();
  void stopStopwatch();
  [[nodiscard]] QString now() const;

  FieldMediaReceiver m_receiver;
  QString m_scopeKey;
  QString m_visitId;
  std::shared_ptr<FieldNativeMediaStore> m_store;
  std::unique_ptr<FieldDeviceAudioRecorder> m_recorder;
  FieldFileChooser m_chooser;
  async::Clock &m_clock;

  FieldCaptureCapabilities m_capabilities;
  FieldRecordingState m_state = FieldRecordingState::Idle;
  std::optional<FieldCapturedMedia> m_lastSaved;
  std::optional<QString> m_error;
  bool m_foreground = true;
  bool m_visible = true;
  bool m_closing = false;
  bool m_closed = false;
  bool m_disposed = false;
  bool m_observing = true;
  std::optional<async::SharedTask<void>> m_initialized;
  std::optional<async::SharedTask<void>> m_closedTask;
  async::SerialQueue m_audio;

  // The recording: its id, metadata, the path the recorder answered while unsaved, and the item
  // built for that path (kept for a retry).
  std::optional<QString> m_recordingId;
  Json m_recordingMetadata = Json::object();
  std::optional<QString> m_unsavedPath;
  std::optional<FieldCapturedMedia> m_unsavedItem;
  qint64 m_recordedMs = 0;
  std::optional<qint64> m_runningSince;
  async::Generation m_ticker;
  async::Generation m_life;
};

[[nodiscard]] QString fieldRecordingPurposeName(FieldRecordingPurpose purpose);

}  // namespace veltro::projects

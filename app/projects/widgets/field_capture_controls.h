#pragma once
// The panel of capture actions at the top of the capture screen: "记一笔", "录音", the menu
// "添加材料" (photo, audio, video, documents, a voice note), the running recording with its time,
// pause or resume and "停止并保存", "重试保存录音", playback of the last recording, and the error
// text. One action at a time; it redraws on every change of the capture service (also its one-second
// tick while recording).
//
// Element keys: "field-capture-controls", "field-capture-note", "field-capture-record",
// "field-capture-add" (menu entries "field-capture-add-<value>"), "field-capture-recording",
// "field-capture-pause", "field-capture-resume", "field-capture-stop", "field-capture-retry-save",
// "field-capture-play", "field-capture-error".

#include "foundation/async/guard.h"
#include "projects/services/field_audio_player.h"
#include "projects/services/field_capture_service.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;

namespace veltro::kit {
class AppPopupMenuButton;
class Button;
}  // namespace veltro::kit

namespace veltro::projects {

using FieldAudioPlayerFactory = std::function<std::unique_ptr<FieldAudioPlayer>()>;

// The item icons of the capture screen: a microphone for audio, a photo otherwise.
[[nodiscard]] QIcon fieldMediaIcon(bool audio, const QColor &color);

class FieldCaptureControls : public QWidget {
  Q_OBJECT

 public:
  FieldCaptureControls(FieldCaptureService *service, std::function<void()> noteAction,
                       FieldAudioPlayerFactory playerFactory, std::optional<QString> memoId = std::nullopt,
                       QWidget *parent = nullptr);
  ~FieldCaptureControls() override;

  // Another service: playback stops and the new one initialises.
  void setService(FieldCaptureService *service);

  [[nodiscard]] bool isBusy() const { return m_busy; }
  [[nodiscard]] bool isPlaying() const { return m_playing; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }

  // Runs one action of the panel (nothing while one runs).
  QCoro::Task<> run(std::function<QCoro::Task<>()> action);
  // A menu entry by its value ("photo", "audio", "video", "document", "voice").
  QCoro::Task<> choose(const QString &value);

  // hh:mm:ss, each at least two digits; hours not capped.
  [[nodiscard]] static QString durationText(std::chrono::milliseconds elapsed);

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void render();
  QCoro::Task<> start(FieldRecordingPurpose purpose);
  QCoro::Task<> photo(bool camera);
  QCoro::Task<> play(FieldCapturedMedia item);
  void stopPlayback();

  QPointer<FieldCaptureService> m_service;
  std::function<void()> m_noteAction;
  FieldAudioPlayerFactory m_playerFactory;
  std::optional<QString> m_memoId;
  std::unique_ptr<FieldAudioPlayer> m_player;
  QMetaObject::Connection m_serviceConnection;
  QMetaObject::Connection m_completion;
  bool m_busy = false;
  bool m_playing = false;
  bool m_started = false;
  std::optional<QString> m_error;

  kit::Button *m_camera = nullptr;
  kit::Button *m_note = nullptr;
  kit::Button *m_record = nullptr;
  kit::AppPopupMenuButton *m_add = nullptr;
  QWidget *m_recordingRow = nullptr;
  QLabel *m_recordingText = nullptr;
  kit::Button *m_pause = nullptr;
  kit::Button *m_resume = nullptr;
  kit::Button *m_stop = nullptr;
  kit::Button *m_retry = nullptr;
  kit::Button *m_playButton = nullptr;
  QLabel *m_errorLabel = nullptr;
  async::Generation m_life;
};

}  // namespace veltro::projects

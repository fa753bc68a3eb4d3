/*
 * Stands in for recording, playback and file choosing in tests of the capture views.
 * scriptedCaptureOptions puts one CaptureScript into the options by reference, so a change to the
 * script still reaches options already built. The script and the clock must therefore outlive the
 * options and the recorders made from them. A recorder logs its start paths in the script, while
 * the player keeps its own log.
 */
#pragma once
// A scripted recorder platform, chooser and player for the capture views' tests.

#include "projects/services/field_audio_player.h"
#include "projects/services/field_capture_service.h"

#include <QFile>

namespace veltro::test {

struct CaptureScript {
  bool aac = true;
  bool input = true;
  // False makes stop() answer nullopt, although start() has already written the file.
  bool returnsPath = true;
  QByteArray content = "m4a-audio";
  QStringList starts;
  // One inner list for each chooser call, taken from the front; once none is left, the chooser
  // answers with an empty list.
  QList<QList<files::PickedFile>> picks;
};

class CaptureScriptRecorder final : public projects::FieldPlatformRecorder {
 public:
  explicit CaptureScriptRecorder(CaptureScript &script) : m_script(script) {}
  void start(const QString &path, const projects::FieldAudioSettings &) override {
    m_script.starts << path;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(m_script.content);
    m_path = path;
  }
  bool isRecording() const override { return true; }
  void pause() override {}
  void resume() override {}
  QCoro::Task<std::optional<QString>> stop() override {
    if (!m_script.returnsPath) co_return std::nullopt;
    co_return m_path;
  }

 private:
  CaptureScript &m_script;
  QString m_path;
};

class CaptureScriptPlayer final : public projects::FieldAudioPlayer {
 public:
  struct Play {
    files::PickedFile file;
    std::optional<QString> mimeType;
  };
  QList<Play> plays;
  int stops = 0;
  QCoro::Task<> play(files::PickedFile file, std::optional<QString> mimeType) override {
    plays << Play{std::move(file), std::move(mimeType)};
    co_return;
  }
  void stop() override { ++stops; }
  // play() returns at once, so playback counts as ended only when the test calls this.
  void finish() { Q_EMIT completed(); }
};

inline projects::FieldCaptureOptions scriptedCaptureOptions(CaptureScript &script, async::Clock &clock,
                                                            std::shared_ptr<projects::FieldNativeMediaStore> store) {
  projects::FieldCaptureOptions options;
  options.store = std::move(store);
  options.clock = &clock;
  options.resumed = true;
  options.recorder = {[&script] { return script.aac; }, [] { return true; },
                      [&script]() -> std::unique_ptr<projects::FieldPlatformRecorder> {
                        return std::make_unique<CaptureScriptRecorder>(script);
                      },
                      [&script] { return script.input; }};
  options.chooser = [&script](bool, QStringList) -> QCoro::Task<QList<files::PickedFile>> {
    co_return script.picks.isEmpty() ? QList<files::PickedFile>{} : script.picks.takeFirst();
  };
  return options;
}

}  // namespace veltro::test

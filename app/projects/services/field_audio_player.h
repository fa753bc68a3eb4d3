#pragma once
// Plays back one captured or imported recording: from its bytes in memory (with its MIME type) or
// from its file. Qt Multimedia in the program, a script in tests.

#include "files/models/picked_file.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <optional>

namespace veltro::projects {

class FieldAudioPlayer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~FieldAudioPlayer() override;

  // Completes once playback has started; throws when it cannot.
  [[nodiscard]] virtual QCoro::Task<> play(files::PickedFile file, std::optional<QString> mimeType) = 0;
  virtual void stop() = 0;

 Q_SIGNALS:
  // Playback reached its end or failed on the way.
  void completed();
};

}  // namespace veltro::projects

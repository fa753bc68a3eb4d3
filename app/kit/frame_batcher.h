#pragma once
// Coalesces updates to at most one per frame (16 ms): a view that receives many small changes (a
// streamed answer, progress of many rows) calls request() for each and applies what has gathered
// when frame() comes. The first request after a quiet spell is served on the next turn of the event
// loop; later ones wait until 16 ms have passed since the last frame.
//
//   m_batcher = new kit::FrameBatcher(this);
//   connect(m_batcher, &kit::FrameBatcher::frame, this, &View::applyPending);
//   void View::append(const QString &fragment) { m_pending += fragment; m_batcher->request(); }

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace veltro::kit {

class FrameBatcher : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kFrameInterval{16};

  explicit FrameBatcher(QObject *parent = nullptr);

  // Asks for a frame; requests before it comes share it.
  void request();
  [[nodiscard]] bool isPending() const { return m_timer.isActive(); }

 Q_SIGNALS:
  void frame();

 private:
  void fire();

  QTimer m_timer;
  QElapsedTimer m_sinceFrame;
};

}  // namespace veltro::kit

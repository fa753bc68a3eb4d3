#pragma once
// The queue of snack bars of one window; created on first use as a child of the window.

#include "kit/snack_bar.h"

#include <QObject>
#include <QPointer>
#include <QElapsedTimer>
#include <QTimer>

#include <deque>

namespace veltro::kit {

class SnackBarHost : public QObject {
  Q_OBJECT

 public:
  // The host of the window `anchor` shows in; null without an anchor or, unless `create`, when
  // the window has none yet.
  [[nodiscard]] static SnackBarHost *of(const QWidget *anchor, bool create = true);

  void enqueue(const QString &text, SnackBarOptions options);
  void hideCurrent(SnackBarClosedReason reason = SnackBarClosedReason::Hide);
  void clear();

  [[nodiscard]] SnackBar *current() const { return m_current; }
  [[nodiscard]] QString currentText() const;
  [[nodiscard]] int queuedCount() const { return static_cast<int>(m_queue.size()); }

 Q_SIGNALS:
  void shown(const QString &text);
  void closed(const QString &text, veltro::kit::SnackBarClosedReason reason);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  explicit SnackBarHost(QWidget *window);
  void showNext();
  void close(SnackBarClosedReason reason);
  void place();
  void giveWayLater();

  struct Pending {
    QString text;
    SnackBarOptions options;
  };

  QPointer<QWidget> m_window;
  QPointer<SnackBar> m_current;
  SnackBarOptions m_currentOptions;
  std::deque<Pending> m_queue;
  QTimer m_timer;
  QElapsedTimer m_shownFor;
  bool m_untilClosed = false;
  bool m_advanceScheduled = false;
};

}  // namespace veltro::kit

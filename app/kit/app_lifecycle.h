#pragma once
// The application's lifecycle state, derived from the application state and the main window:
//   resumed   the window is shown and the application active (it has the focus);
//   inactive  the window is shown but another application has the focus;
//   hidden    the window is minimised or hidden;
//   detached  there is no main window (yet, or any more).
// Pages refresh on the change to resumed; timers run while resumed or inactive.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace veltro::kit {

class AppLifecycle : public QObject {
  Q_OBJECT

 public:
  enum class State { Detached, Resumed, Inactive, Hidden };
  Q_ENUM(State)

  // One per application object; created on first use.
  [[nodiscard]] static AppLifecycle &instance();

  void setMainWindow(QWidget *window);
  [[nodiscard]] QWidget *mainWindow() const { return m_window; }

  [[nodiscard]] State state() const { return m_state; }
  [[nodiscard]] bool isForeground() const { return m_state == State::Resumed || m_state == State::Inactive; }

  // Tests: pins the state (none returns to the derived one). Emits like a real change.
  void setStateOverride(std::optional<State> state);

 Q_SIGNALS:
  void stateChanged(veltro::kit::AppLifecycle::State state);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  explicit AppLifecycle(QObject *parent);
  [[nodiscard]] State derive() const;
  void reevaluate();

  QPointer<QWidget> m_window;
  State m_state = State::Detached;
  std::optional<State> m_override;
};

}  // namespace veltro::kit

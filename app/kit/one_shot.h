#pragma once
// A one-shot result that a coroutine can co_await. The state is shared, so the awaiting coroutine
// does not depend on the life of the QObject that completes it: a dialog or route that is deleted
// completes first and the waiter still resumes. (qCoro(object, &signal) never resumes when the
// object dies first.) The waiter is resumed from the event loop, never inside complete(), so code
// that completes a result (a pop, a close) finishes before the awaiting code runs.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace veltro::kit {

template <typename T>
class OneShot {
 public:
  OneShot() : m_state(std::make_shared<State>()) {}

  // The first completion wins; later ones are ignored.
  void complete(T value) const {
    if (m_state->done) return;
    m_state->done = true;
    m_state->value = std::move(value);
    if (!m_state->waiter) return;
    std::shared_ptr<State> state = m_state;
    QObject *context = QCoreApplication::instance();
    auto resume = [state] {
      if (auto handle = std::exchange(state->waiter, {})) handle.resume();
    };
    if (context) {
      QMetaObject::invokeMethod(context, std::move(resume), Qt::QueuedConnection);
    } else {
      resume();
    }
  }

  [[nodiscard]] bool isDone() const { return m_state->done; }
  [[nodiscard]] const std::optional<T> &value() const { return m_state->value; }

  // Awaiting: one coroutine at a time.
  [[nodiscard]] bool await_ready() const noexcept { return m_state->done; }
  void await_suspend(std::coroutine_handle<> handle) const noexcept { m_state->waiter = handle; }
  T await_resume() const { return m_state->value ? *m_state->value : T{}; }

 private:
  struct State {
    bool done = false;
    std::optional<T> value;
    std::coroutine_handle<> waiter;
  };
  std::shared_ptr<State> m_state;
};

}  // namespace veltro::kit

#pragma once
// One running operation that several callers await: the first caller starts it, later callers
// join it and all of them get its result (or its failure). Waiters resume from the event loop after
// the operation ended, never inside it.
//
// What the operation came to is kept in an Outcome that can also be read without awaiting (tests
// collect a task's result this way).

#include "foundation/async/guarded.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <vector>

namespace veltro::async {

template <typename T>
class SharedTask {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, bool, T>;

  // Filled in once when the operation ends: its value (true for a void operation) or its failure.
  struct Outcome {
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
  };

  // Starts `task` at once.
  explicit SharedTask(QCoro::Task<T> task) : SharedTask(std::move(task), std::make_shared<Outcome>()) {}
  // Starts `task` at once, recording into `outcome`, which may outlive this object.
  SharedTask(QCoro::Task<T> task, std::shared_ptr<Outcome> outcome)
      : m_state(std::make_shared<State>(State{std::move(outcome), {}})) {
    runDetached(drive(m_state, std::move(task)));
  }

  [[nodiscard]] bool isDone() const { return m_state->outcome->done; }
  [[nodiscard]] const Outcome &outcome() const { return *m_state->outcome; }

  // A task of its own for each caller.
  [[nodiscard]] QCoro::Task<T> result() const { return wait(m_state); }

 private:
  struct State {
    std::shared_ptr<Outcome> outcome;
    std::vector<std::coroutine_handle<>> waiters;
  };

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->outcome->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    void await_resume() const noexcept {}
  };

  static QCoro::Task<> drive(std::shared_ptr<State> state, QCoro::Task<T> task) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        state->outcome->value.emplace(true);
      } else {
        state->outcome->value.emplace(co_await task);
      }
    } catch (...) {
      state->outcome->error = std::current_exception();
    }
    state->outcome->done = true;
    if (state->waiters.empty()) co_return;
    QObject *context = QCoreApplication::instance();
    auto resumeAll = [state] {
      const auto waiting = std::exchange(state->waiters, {});
      for (const auto handle : waiting) handle.resume();
    };
    if (context) {
      QMetaObject::invokeMethod(context, resumeAll, Qt::QueuedConnection);
    } else {
      resumeAll();
    }
  }

  static QCoro::Task<T> wait(std::shared_ptr<State> state) {
    co_await Awaiter{state};
    const Outcome &outcome = *state->outcome;
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (std::is_void_v<T>) {
      co_return;
    } else {
      // A copy per waiter: co_return may move from an lvalue it is given.
      Value copy = *outcome.value;
      co_return copy;
    }
  }

  std::shared_ptr<State> m_state;
};

}  // namespace veltro::async

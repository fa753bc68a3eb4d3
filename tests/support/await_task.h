#pragma once
// Runs a coroutine to completion from a test function, with a time limit, without a nested exec().

#include <QtTest/QtTest>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>

namespace veltro::test {

template <typename T>
struct TaskState {
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
};

template <typename T>
QCoro::Task<void> collectTask(QCoro::Task<T> task, std::shared_ptr<TaskState<T>> state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      state->value.emplace(true);
    } else {
      state->value.emplace(co_await task);
    }
  } catch (...) {
    state->error = std::current_exception();
  }
  state->done = true;
}

// Starts the task and answers its state, for tests that act while it runs.
template <typename T>
std::shared_ptr<TaskState<T>> startTask(QCoro::Task<T> task) {
  auto state = std::make_shared<TaskState<T>>();
  collectTask(std::move(task), state);
  return state;
}

// The task's result; rethrows what the task threw; throws std::runtime_error when it does not finish.
template <typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 5000) {
  auto state = startTask(std::move(task));
  if (!QTest::qWaitFor([&] { return state->done; }, timeoutMs)) throw std::runtime_error("task did not finish in time");
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

}  // namespace veltro::test

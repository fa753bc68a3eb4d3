#pragma once
// Runs a coroutine to completion from a test function, with a time limit, without a nested exec().
// The task runs as an async::SharedTask that nobody awaits; the test reads its outcome.

#include "foundation/async/shared_task.h"

#include <QtTest/QtTest>
#include <exception>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>

namespace veltro::test {

// done, value (true for a void task) and error of a started task.
template <typename T>
using TaskState = typename async::SharedTask<T>::Outcome;

// Starts the task, recording into `state`.
template <typename T>
void collectTask(QCoro::Task<T> task, std::shared_ptr<TaskState<T>> state) {
  async::SharedTask<T> run(std::move(task), std::move(state));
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

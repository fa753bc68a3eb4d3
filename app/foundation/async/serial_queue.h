#pragma once
// Runs asynchronous jobs strictly one after another, in the order they were submitted.
//
//   QCoro::Task<> Drafts::save(Draft draft) {
//     co_await m_writes.run([this, draft]() -> QCoro::Task<> { co_await writeDraft(draft); });
//   }
//
// - A job starts only after the job before it has finished (returned or thrown); the first job
//   of an idle queue starts at once, inside run(). The next job starts from the event loop, so
//   the caller of a finished job sees its result before the next job begins.
// - A failing job passes its exception to its own caller only; later jobs run as usual.
// - The queue keeps the callable alive until its task has finished, so a capturing lambda
//   coroutine is a safe job.
// - Lifetime: jobs share the queue's state, not the queue. A job keeps running, and later jobs
//   still run, when its caller stops awaiting it or the queue is destroyed; a job that touches
//   its owner must check a guard of the owner (guard.h) after every co_await.
// - A job must not await another job of the same queue: that waits forever.

#include <qcoro/qcorotask.h>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace veltro::async {

namespace detail {

// The state that a queue and its running jobs share.
class SerialQueueState {
 public:
  // Awaitable: the caller's turn; a job that has its turn holds the queue until release().
  class Turn {
   public:
    explicit Turn(SerialQueueState *state) : m_state(state) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiter);
    void await_resume() const noexcept {}

   private:
    SerialQueueState *m_state;
  };

  [[nodiscard]] Turn turn();
  // Hands the queue to the next waiter (through the event loop) or leaves it idle.
  void release();

  void addPending() { ++m_pending; }
  [[nodiscard]] int pending() const { return m_pending; }

 private:
  bool m_busy = false;
  int m_pending = 0;
  std::deque<std::coroutine_handle<>> m_waiting;
};

template <class T>
QCoro::Task<T> runSerial(std::shared_ptr<SerialQueueState> state, std::function<QCoro::Task<T>()> job) {
  state->addPending();
  co_await state->turn();
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await job();
    } catch (...) {
      error = std::current_exception();
    }
    state->release();
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> result;
    try {
      result.emplace(co_await job());
    } catch (...) {
      error = std::current_exception();
    }
    state->release();
    if (error) std::rethrow_exception(error);
    co_return std::move(*result);
  }
}

template <class T>
struct IsStdFunction : std::false_type {};
template <class R>
struct IsStdFunction<std::function<R()>> : std::true_type {};

}  // namespace detail

class SerialQueue {
 public:
  SerialQueue();
  ~SerialQueue();
  SerialQueue(const SerialQueue &) = delete;
  SerialQueue &operator=(const SerialQueue &) = delete;

  // Queues `job` and gives its result (or rethrows its exception) once it has run.
  template <class T>
  QCoro::Task<T> run(std::function<QCoro::Task<T>()> job) {
    return detail::runSerial<T>(m_state, std::move(job));
  }

  // Same for any callable returning QCoro::Task<T> (the type is deduced).
  template <class Job>
    requires(!detail::IsStdFunction<std::decay_t<Job>>::value)
  auto run(Job job) {
    using T = typename std::invoke_result_t<Job &>::value_type;
    return detail::runSerial<T>(m_state, std::function<QCoro::Task<T>()>(std::move(job)));
  }

  // Jobs submitted and not yet finished (the running one included).
  [[nodiscard]] int pendingCount() const;
  [[nodiscard]] bool isIdle() const;

 private:
  std::shared_ptr<detail::SerialQueueState> m_state;
};

}  // namespace veltro::async

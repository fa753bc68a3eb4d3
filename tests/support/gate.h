#pragma once
// A one-shot gate a coroutine can wait on: `co_await gate;` suspends until the test calls release()
// (at once when it was released already). The waiter resumes inside release().

#include <coroutine>
#include <utility>

namespace veltro::test {

struct Gate {
  bool open = false;
  std::coroutine_handle<> waiter;

  void release() {
    open = true;
    if (auto h = std::exchange(waiter, {})) h.resume();
  }

  auto operator co_await() {
    struct Awaiter {
      Gate &gate;
      bool await_ready() const noexcept { return gate.open; }
      void await_suspend(std::coroutine_handle<> h) { gate.waiter = h; }
      void await_resume() const noexcept {}
    };
    return Awaiter{*this};
  }
};

}  // namespace veltro::test

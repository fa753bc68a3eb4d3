#include "foundation/async/serial_queue.h"

#include <QTimer>

namespace veltro::async {

namespace detail {

bool SerialQueueState::Turn::await_suspend(std::coroutine_handle<> waiter) {
  if (!m_state->m_busy) {
    m_state->m_busy = true;
    return false;  // the queue was idle: go on at once
  }
  m_state->m_waiting.push_back(waiter);
  return true;
}

SerialQueueState::Turn SerialQueueState::turn() {
  return Turn(this);
}

void SerialQueueState::release() {
  --m_pending;
  if (m_waiting.empty()) {
    m_busy = false;
    return;
  }
  // The queue stays busy and passes straight to the next waiter, so a job submitted in between
  // cannot overtake it. Resuming from the event loop lets the finished job's caller see its
  // result first and keeps a long queue of quick jobs from nesting on the stack.
  const auto next = m_waiting.front();
  m_waiting.pop_front();
  QTimer::singleShot(0, [next] { next.resume(); });
}

}  // namespace detail

SerialQueue::SerialQueue() : m_state(std::make_shared<detail::SerialQueueState>()) {}

SerialQueue::~SerialQueue() = default;

int SerialQueue::pendingCount() const {
  return m_state->pending();
}

bool SerialQueue::isIdle() const {
  return m_state->pending() == 0;
}

}  // namespace veltro::async

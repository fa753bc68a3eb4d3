#pragma once
// Load or session generation: a counter that a page or service advances whenever what it loads
// for changes (a new load, sign-out, identity change). A coroutine remembers the value it started
// with and drops its result when, after a co_await, that value is no longer current.

#include <QtGlobal>

namespace veltro::async {

class Generation {
 public:
  // Advances the generation and returns the new value; every earlier value stops being current.
  quint64 next();
  [[nodiscard]] quint64 current() const;
  [[nodiscard]] bool isCurrent(quint64 value) const;

 private:
  quint64 m_value = 0;
};

}  // namespace veltro::async

/*
 * Keeps a counter that starts at 0, so the first next() returns 1 and makes 0 stale.
 */
#include "foundation/async/generation.h"

namespace veltro::async {

quint64 Generation::next() {
  return ++m_value;
}

quint64 Generation::current() const {
  return m_value;
}

bool Generation::isCurrent(quint64 value) const {
  return value == m_value;
}

}  // namespace veltro::async

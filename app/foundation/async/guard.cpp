/*
 * Checks a list of conditions, each either a QPointer to an object or a weak pointer to a
 * generation's counter plus the value it had when the guard was taken. Guards never own the
 * counter, so destroying the generation expires their pointers, while next() changes the number
 * they compare with.
 */
#include "foundation/async/guard.h"

#include <QObject>

namespace veltro::async {

Guard::Guard(const QObject *object) {
  Condition condition;
  condition.object = object;
  condition.isObject = true;
  m_conditions.push_back(std::move(condition));
}

bool Guard::holds() const {
  // Without this check an empty list would pass the loop and count as holding.
  if (m_conditions.empty()) return false;
  for (const Condition &condition : m_conditions) {
    if (condition.isObject) {
      if (!condition.object) return false;
      continue;
    }
    const std::shared_ptr<const quint64> counter = condition.counter.lock();
    // An expired pointer means the generation is gone; a different number means next() has run, as
    // when the guard took 3 and the counter is now 4.
    if (!counter || *counter != condition.value) return false;
  }
  return true;
}

Guard Guard::operator&(const Guard &other) const {
  Guard combined = *this;
  combined &= other;
  return combined;
}

Guard &Guard::operator&=(const Guard &other) {
  // A guard that holds nothing stays one that never holds, whatever it is combined with.
  if (other.m_conditions.empty() || m_conditions.empty()) {
    m_conditions.clear();
    Condition dead;
    dead.isObject = true;  // a null object condition: never holds
    m_conditions.push_back(std::move(dead));
    return *this;
  }
  m_conditions.insert(m_conditions.end(), other.m_conditions.begin(), other.m_conditions.end());
  return *this;
}

Generation::Generation() : m_value(std::make_shared<quint64>(0)) {}

Generation::~Generation() = default;

Guard Generation::guard() const {
  Guard guard;
  Guard::Condition condition;
  condition.counter = m_value;
  condition.value = *m_value;
  guard.m_conditions.push_back(std::move(condition));
  return guard;
}

quint64 Generation::next() {
  return ++*m_value;
}

}  // namespace veltro::async

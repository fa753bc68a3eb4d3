#include "foundation/async/guard.h"

#include <QObject>

namespace veltro::async {

Guard::Guard(const QObject *object) {
  Part part;
  part.object = object;
  part.isObject = true;
  m_parts.push_back(std::move(part));
}

bool Guard::holds() const {
  if (m_parts.empty()) return false;
  for (const Part &part : m_parts) {
    if (part.isObject) {
      if (!part.object) return false;
      continue;
    }
    const std::shared_ptr<const quint64> counter = part.counter.lock();
    if (!counter || *counter != part.value) return false;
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
  if (other.m_parts.empty() || m_parts.empty()) {
    m_parts.clear();
    Part dead;
    dead.isObject = true;  // a null object part: never holds
    m_parts.push_back(std::move(dead));
    return *this;
  }
  m_parts.insert(m_parts.end(), other.m_parts.begin(), other.m_parts.end());
  return *this;
}

Generation::Generation() : m_value(std::make_shared<quint64>(0)) {}

Generation::~Generation() = default;

Guard Generation::guard() const {
  Guard guard;
  Guard::Part part;
  part.counter = m_value;
  part.value = *m_value;
  guard.m_parts.push_back(std::move(part));
  return guard;
}

quint64 Generation::next() {
  return ++*m_value;
}

}  // namespace veltro::async

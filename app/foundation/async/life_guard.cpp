/*
 * Ties tokens to one shared char that only the guard owns; replacing it in invalidate() expires
 * the earlier tokens.
 */
#include "foundation/async/life_guard.h"

namespace veltro::async {

LifeGuard::LifeGuard() : m_life(std::make_shared<const char>('\0')) {}

LifeGuard::~LifeGuard() = default;

LifeToken LifeGuard::token() const {
  return LifeToken(m_life);
}

void LifeGuard::invalidate() {
  m_life = std::make_shared<const char>('\0');
}

}  // namespace veltro::async

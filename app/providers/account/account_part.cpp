#include "providers/account/account_part.h"

namespace veltro::account {

AccountPart::AccountPart(AccountChanges &changes, QObject *parent) : QObject(parent), m_changes(changes) {}

void AccountChanges::add(AccountPart *part) { m_parts.push_back(part); }

void AccountChanges::announce() {
  if (m_disposed) return;
  // Marks are taken before anything is emitted: a listener that changes the state again starts an
  // announcement of its own.
  std::vector<AccountPart *> marked;
  for (AccountPart *part : m_parts) {
    if (!part->m_marked) continue;
    part->m_marked = false;
    marked.push_back(part);
  }
  if (marked.empty()) return;
  for (AccountPart *part : marked) {
    if (m_disposed) return;
    Q_EMIT part->changed();
  }
  if (m_aggregate && !m_disposed) m_aggregate();
}

}  // namespace veltro::account

#include "account/providers/account_facet.h"

namespace veltro::account {

AccountFacet::AccountFacet(AccountChanges &changes, QObject *parent) : QObject(parent), m_changes(changes) {}

void AccountChanges::add(AccountFacet *part) { m_parts.push_back(part); }

void AccountChanges::announce() {
  if (m_disposed) return;
  // Marks are taken before anything is emitted: a listener that changes the state again starts an
  // announcement of its own.
  std::vector<AccountFacet *> marked;
  for (AccountFacet *part : m_parts) {
    if (!part->m_marked) continue;
    part->m_marked = false;
    marked.push_back(part);
  }
  if (marked.empty()) return;
  for (AccountFacet *part : marked) {
    if (m_disposed) return;
    Q_EMIT part->changed();
  }
  if (m_aggregate && !m_disposed) m_aggregate();
}

}  // namespace veltro::account

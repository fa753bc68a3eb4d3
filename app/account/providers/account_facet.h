#pragma once
// The parts of the account state (session, identity contexts, saved accounts, organization
// workspaces, organization members) and how they announce their changes.
//
// A part changes its state and marks itself changed; an announcement then emits changed() of every
// part marked so far, in the order the parts were added, and after them the account state's
// aggregate notice once. So an operation that changes several parts (the user record and the
// organization selection that follows it) lets listeners see them only when all of them agree, and
// a part changed as a side effect of another part's step is announced with that step, not before.
// Nothing is announced after dispose().

#include <QObject>

#include <functional>
#include <vector>

namespace veltro::account {

class AccountFacet;

// One per account state, shared by its parts; owned by the front (AuthProvider).
class AccountChanges {
 public:
  AccountChanges() = default;
  AccountChanges(const AccountChanges &) = delete;
  AccountChanges &operator=(const AccountChanges &) = delete;

  // Facets are announced in the order they were added.
  void add(AccountFacet *part);
  // Called once after the parts' own signals of each announcement.
  void setAggregateNotice(std::function<void()> notice) { m_aggregate = std::move(notice); }

  // Emits changed() of every marked part, then the aggregate notice; nothing when none is marked.
  void announce();
  void dispose() { m_disposed = true; }
  [[nodiscard]] bool isDisposed() const { return m_disposed; }

 private:
  std::vector<AccountFacet *> m_parts;
  std::function<void()> m_aggregate;
  bool m_disposed = false;
};

class AccountFacet : public QObject {
  Q_OBJECT

 public:
  [[nodiscard]] bool isDisposed() const { return m_changes.isDisposed(); }

 Q_SIGNALS:
  // This part's state changed. Not emitted after the account state was disposed.
  void changed();

 protected:
  explicit AccountFacet(AccountChanges &changes, QObject *parent = nullptr);

  // This part's state changed; it is announced with the next announcement of any part.
  void markChanged() { m_marked = true; }
  // Announces every part marked so far.
  void announce() { m_changes.announce(); }

 private:
  friend class AccountChanges;
  AccountChanges &m_changes;
  bool m_marked = false;
};

}  // namespace veltro::account

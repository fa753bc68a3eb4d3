/*
 * Exposes destinations through item roles and keeps the current id on a listed destination when
 * the list is replaced or a choice is made.
 */
#include "kit/destination_model.h"

namespace veltro::kit {

DestinationModel::DestinationModel(QObject *parent)
    : KeyedListModel<Destination>([](const Destination &d) { return d.id; }, parent) {}

QVariant DestinationModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Destination &d = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return d.label;
    case IdRole:
      return d.id;
    case BadgeRole:
      return d.badge;
    default:
      return {};
  }
}

void DestinationModel::setDestinations(const QList<Destination> &destinations) {
  setEntries(destinations);
  // Checked after the entries are replaced. If "b" was current and the new list is "a", "c", "a"
  // becomes current; an empty list clears the choice.
  if (!m_current.isEmpty() && rowOf(m_current) < 0) setCurrentId(rowCount() > 0 ? entry(0).id : QString());
}

void DestinationModel::setBadge(const QString &id, int count) {
  const int row = rowOf(id);
  if (row < 0) return;
  Destination changed = entry(row);
  changed.badge = count;
  replaceEntry(row, changed);
}

void DestinationModel::setCurrentId(const QString &id) {
  // The equality test stops a repeated choice from signalling again.
  if (id == m_current || (!id.isEmpty() && rowOf(id) < 0)) return;
  m_current = id;
  Q_EMIT currentChanged(id);
}

}  // namespace veltro::kit

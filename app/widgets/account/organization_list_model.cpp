/*
 * Serves the workspace rows to a view and turns a new list into the smallest needed row signals.
 * Rows are identified by their context id; setEntries() removes, then inserts, then updates, and
 * each step relies on the one before.
 */
#include "widgets/account/organization_list_model.h"

namespace veltro::account {

int OrganizationListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_entries.size(); }

QVariant OrganizationListModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Entry &e = m_entries.at(index.row());
  switch (role) {
    case Qt::DisplayRole: return e.workspace.name().isEmpty() ? QStringLiteral("单位") : e.workspace.name();
    case ContextIdRole: return e.workspace.contextId();
    case PersonalRole: return e.workspace.isPersonal();
    case CheckedRole: return e.checked;
    case InteractiveRole: return e.interactive;
    default: return {};
  }
}

QHash<int, QByteArray> OrganizationListModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(ContextIdRole, "contextId");
  names.insert(PersonalRole, "personal");
  names.insert(CheckedRole, "checked");
  names.insert(InteractiveRole, "interactive");
  return names;
}

// Example: rows A B C and a new list B D C. A is removed, B C keep their order, D is inserted at
// row 1, and rows that differ are then announced as changed.
void OrganizationListModel::setEntries(const QList<Entry> &entries) {
  const auto idOf = [](const Entry &e) { return e.workspace.contextId(); };
  QStringList wanted;
  for (const Entry &e : entries) wanted << idOf(e);

  // Rows that went away, from the back so the rows before keep their numbers.
  for (int row = m_entries.size() - 1; row >= 0; --row) {
    if (wanted.contains(idOf(m_entries.at(row)))) continue;
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
  }
  // The rows that stayed must keep their order; a reordered list is laid out afresh.
  QStringList kept;
  for (const Entry &e : std::as_const(m_entries)) kept << idOf(e);
  QStringList keptInNewOrder;
  for (const QString &id : std::as_const(wanted)) {
    if (kept.contains(id)) keptInNewOrder << id;
  }
  // An id repeated in the new list also lands here when its row was kept: A against A A differs,
  // so the model is reset.
  if (kept != keptInNewOrder) {
    beginResetModel();
    m_entries = entries;
    endResetModel();
    return;
  }
  // New rows at their places, then changed rows.
  for (int row = 0; row < entries.size(); ++row) {
    // Everything before `row` already matches the new list. The kept rows appear in the same
    // order, so a mismatch can only mean a new row belongs here.
    if (row < m_entries.size() && idOf(m_entries.at(row)) == wanted.at(row)) continue;
    beginInsertRows({}, row, row);
    m_entries.insert(row, entries.at(row));
    endInsertRows();
  }
  // Both lists now have the same length and ids, which makes at(row) valid in both.
  for (int row = 0; row < entries.size(); ++row) {
    if (m_entries.at(row) == entries.at(row)) continue;
    m_entries[row] = entries.at(row);
    const QModelIndex at = index(row, 0);
    Q_EMIT dataChanged(at, at);
  }
}

}  // namespace veltro::account

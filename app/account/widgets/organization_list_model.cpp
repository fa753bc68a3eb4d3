/*
 * Answers a view's questions about the workspace rows by mapping roles to the fields of an entry.
 * The keyed base model holds the entries; this class gives it the key and the roles. A new role
 * needs its case in data() and its name in roleNames().
 */
#include "account/widgets/organization_list_model.h"

namespace veltro::account {

OrganizationListModel::OrganizationListModel(QObject *parent)
    : KeyedListModel([](const Entry &e) { return e.workspace.contextId(); }, parent) {}

QVariant OrganizationListModel::data(const QModelIndex &index, int role) const {
  // The list is flat: an index that is invalid, foreign or has a parent gets an empty QVariant
  // before entry() is reached.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Entry &e = entry(index.row());
  switch (role) {
    // A workspace without a name still gets a readable row.
    case Qt::DisplayRole: return e.workspace.name().isEmpty() ? QStringLiteral("单位") : e.workspace.name();
    case ContextIdRole: return e.workspace.contextId();
    case PersonalRole: return e.workspace.isPersonal();
    case CheckedRole: return e.checked;
    case InteractiveRole: return e.interactive;
    default: return KeyedListModel::data(index, role);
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

}  // namespace veltro::account

/*
 * Maps saved accounts to the roles a view asks for, on top of the keyed base model that holds the
 * entries. The constructor supplies the key, data() the values and roleNames() their names, so a
 * new role touches both of the last two.
 */
#include "account/widgets/saved_account_list_model.h"

namespace veltro::account {

SavedAccountListModel::SavedAccountListModel(QObject *parent)
    : KeyedListModel([](const SavedAccountEntry &e) { return e.phone; }, parent) {}

QVariant SavedAccountListModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const SavedAccountEntry &e = entry(index.row());
  switch (role) {
    // An account without a display name shows its number here, and LineRole then repeats it in the
    // second line.
    case Qt::DisplayRole: return e.displayName.isEmpty() ? e.phone : e.displayName;
    case PhoneRole: return e.phone;
    // The phone "123" gives "123 · 需要重新登录" when a login is needed and plain "123" otherwise.
    case LineRole: return e.needsLogin ? e.phone + QStringLiteral(" · 需要重新登录") : e.phone;
    case NeedsLoginRole: return e.needsLogin;
    case InteractiveRole: return e.interactive;
    default: return KeyedListModel::data(index, role);
  }
}

QHash<int, QByteArray> SavedAccountListModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(PhoneRole, "phone");
  names.insert(LineRole, "line");
  names.insert(NeedsLoginRole, "needsLogin");
  names.insert(InteractiveRole, "interactive");
  return names;
}

}  // namespace veltro::account

#pragma once
// The other saved accounts of the account panel as a list model, one row per account keyed by its
// phone number: the name shown, the second line (the number, with "需要重新登录" for an expired
// account) and whether the row reacts.

#include "foundation/lists/keyed_list_model.h"

#include <QString>

namespace veltro::account {

struct SavedAccountEntry {
  QString phone;
  QString displayName;
  bool needsLogin = false;   // no token: listed for a new sign-in
  bool interactive = true;   // false while an account operation runs
  friend bool operator==(const SavedAccountEntry &, const SavedAccountEntry &) = default;
};

class SavedAccountListModel : public kit::KeyedListModel<SavedAccountEntry> {
 public:
  enum Role { PhoneRole = Qt::UserRole + 1, LineRole, NeedsLoginRole, InteractiveRole };

  explicit SavedAccountListModel(QObject *parent = nullptr);

  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
};

}  // namespace veltro::account

#pragma once
// The workspaces of the organization sheet as a list model: one row per available workspace, with
// whether it is the current one (check mark) and whether it reacts. setEntries() brings the rows to
// a new list by removing, inserting and changing rows, so a view bound to it (ModelRowView) keeps
// the rows that stayed.

#include "account/models/organization_workspace.h"
#include "foundation/lists/keyed_list_model.h"

namespace veltro::account {

struct OrganizationListEntry {
  OrganizationWorkspace workspace;
  bool checked = false;      // the current workspace
  bool interactive = true;   // false: the row does not react (busy, or the context in use)
  friend bool operator==(const OrganizationListEntry &, const OrganizationListEntry &) = default;
};

// Rows are keyed by the workspace's context id.
class OrganizationListModel : public kit::KeyedListModel<OrganizationListEntry> {
  Q_OBJECT

 public:
  enum Role { ContextIdRole = Qt::UserRole + 1, PersonalRole, CheckedRole, InteractiveRole };
  using Entry = OrganizationListEntry;

  explicit OrganizationListModel(QObject *parent = nullptr);

  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
};

}  // namespace veltro::account

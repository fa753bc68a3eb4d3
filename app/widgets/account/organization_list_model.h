#pragma once
// The workspaces of the organization sheet as a list model: one row per available workspace, with
// whether it is the current one (check mark) and whether it reacts. setEntries() brings the rows to
// a new list by removing, inserting and changing rows, so a view bound to it (ModelRowView) keeps
// the rows that stayed.

#include "models/account/organization_workspace.h"

#include <QAbstractListModel>
#include <QList>

namespace veltro::account {

class OrganizationListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { ContextIdRole = Qt::UserRole + 1, PersonalRole, CheckedRole, InteractiveRole };

  struct Entry {
    OrganizationWorkspace workspace;
    bool checked = false;      // the current workspace
    bool interactive = true;   // false: the row does not react (busy, or the context in use)
    friend bool operator==(const Entry &, const Entry &) = default;
  };

  using QAbstractListModel::QAbstractListModel;

  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  void setEntries(const QList<Entry> &entries);
  [[nodiscard]] const Entry &entry(int row) const { return m_entries.at(row); }

 private:
  QList<Entry> m_entries;
};

}  // namespace veltro::account

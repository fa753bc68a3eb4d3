/*
 * Serves the rows of the history page by role from the stored entries, and opens or closes a card
 * by swapping in a changed copy of its entry.
 */
#include "update/screens/release_list_model.h"

namespace veltro::update {

ReleaseListModel::ReleaseListModel(QObject *parent)
    : KeyedListModel([](const ReleaseEntry &e) { return e.release.fullVersion(); }, parent) {}

QVariant ReleaseListModel::data(const QModelIndex &index, int role) const {
  // An invalid index, or one with a parent, gets an empty value before any entry is looked up.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const ReleaseEntry &e = entry(index.row());
  switch (role) {
    case Qt::DisplayRole: return e.release.fullVersion();
    case SubtitleRole: return e.release.date + (e.release.webOnly ? QStringLiteral(" · 网页版") : QString());
    case InstalledRole: return e.installed;
    case ExpandedRole: return e.expanded;
    default: return {};
  }
}

QHash<int, QByteArray> ReleaseListModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(SubtitleRole, "subtitle");
  names.insert(InstalledRole, "installed");
  names.insert(ExpandedRole, "expanded");
  return names;
}

void ReleaseListModel::setExpanded(int row, bool expanded) {
  if (row < 0 || row >= rowCount()) return;
  // Only the flag changes on the copy, so the key stays the same.
  ReleaseEntry e = entry(row);
  e.expanded = expanded;
  replaceEntry(row, e);
}

}  // namespace veltro::update

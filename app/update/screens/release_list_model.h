#pragma once
// The releases of the history page as a list model, newest first, keyed by the full version:
// whether a release is the installed one and whether its card is open. setEntries() moves to a new
// history row by row, so a reload keeps the cards that stayed.

#include "update/services/release_history.h"
#include "foundation/lists/keyed_list_model.h"

namespace veltro::update {

struct ReleaseEntry {
  AppRelease release;
  bool installed = false;
  bool expanded = false;
  friend bool operator==(const ReleaseEntry &a, const ReleaseEntry &b) {
    return a.installed == b.installed && a.expanded == b.expanded && a.release.version == b.release.version &&
           a.release.date == b.release.date && a.release.buildNumber == b.release.buildNumber &&
           a.release.webOnly == b.release.webOnly && a.release.groups == b.release.groups;
  }
};

class ReleaseListModel : public kit::KeyedListModel<ReleaseEntry> {
 public:
  // Display: the full version.
  enum Role { SubtitleRole = Qt::UserRole + 1, InstalledRole, ExpandedRole };

  explicit ReleaseListModel(QObject *parent = nullptr);

  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  // Opens or closes the card of one row.
  void setExpanded(int row, bool expanded);
};

}  // namespace veltro::update

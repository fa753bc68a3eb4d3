#pragma once
// The destinations of a page's navigation (the services of a rail, the tabs inside a service): id,
// label, optional icon and count badge, and which one is current. A page gives its destinations
// once; the tab bar, the navigation rail and the bottom bar are views of this one model, so a rail
// and the bottom bar that replaces it below the breakpoint always agree on the current one.

#include "kit/icons.h"
#include "foundation/lists/keyed_list_model.h"

#include <QString>

#include <optional>

namespace veltro::kit {

struct Destination {
  QString id;     // stable key: element keys and section keys are made from it
  QString label;  // shown text and accessible name
  std::optional<Icon> icon;
  int badge = 0;  // a count shown with the destination; 0 shows none

  bool operator==(const Destination &other) const = default;
};

class DestinationModel : public KeyedListModel<Destination> {
  Q_OBJECT

 public:
  enum Role { IdRole = Qt::UserRole + 1, BadgeRole };

  explicit DestinationModel(QObject *parent = nullptr);

  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

  // Keeps the current destination while it stays; when it goes, the first one becomes current.
  void setDestinations(const QList<Destination> &destinations);
  void setBadge(const QString &id, int count);

  [[nodiscard]] QString currentId() const { return m_current; }
  // Unknown ids are ignored; an empty id clears the choice.
  void setCurrentId(const QString &id);

 Q_SIGNALS:
  void currentChanged(const QString &id);

 private:
  QString m_current;
};

}  // namespace veltro::kit

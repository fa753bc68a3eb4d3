#pragma once
// The facility rows ("facility_matrix") of one runtime board for the views inside it, the site plan
// above its outlets: the board publishes every load it accepts, and a view given the feed reads no
// rows of its own, so that one reader serves the board and what it shows.

#include "foundation/json/json.h"

#include <QList>
#include <QObject>

#include <optional>

namespace veltro::business {

class FacilityRowsFeed : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // None until the board's first load was accepted.
  [[nodiscard]] const std::optional<QList<Json>> &rows() const { return m_rows; }
  void publish(QList<Json> rows) {
    m_rows = std::move(rows);
    Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();

 private:
  std::optional<QList<Json>> m_rows;
};

}  // namespace veltro::business

#pragma once
// The inspection workbench's overview, as the archive repository reads it: the seven inspection
// nodes in their fixed order and the summary-report node, with the labels shown for a node.
// It lives with the archive because the repository returns it and the inspection area builds on
// the archive; both are plain values.

#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::archive {

// A copy of the value when it is a JSON object, else an empty object.
[[nodiscard]] Json inspectionMap(const Json &value);
// The object elements of a list, in order; anything else gives none.
[[nodiscard]] QList<Json> inspectionRows(const Json &value);
// The text elements of a list that are not blank, kept as written.
[[nodiscard]] QStringList inspectionTexts(const Json &value);

struct InspectionNode {
  QString key = QStringLiteral("report");
  QString state = QStringLiteral("not_checked");
  QString stage;
  bool stale = false;
  QList<ArchiveMaterial> materials;
  QStringList requirements;
  QList<Json> businessFacts;
  Json enterpriseEvidence = Json::object();
  std::optional<Json> result;
  std::optional<QString> error;

  [[nodiscard]] static InspectionNode fromJson(const Json &map);
  // The same, taking the facts, evidence and result out of `map` rather than copying them.
  [[nodiscard]] static InspectionNode fromJson(Json &&map);
  // A node of this key that has not been checked.
  [[nodiscard]] static InspectionNode placeholder(const QString &key);

  [[nodiscard]] bool busy() const { return state == u"queued" || state == u"running"; }
  [[nodiscard]] QString title() const;
  [[nodiscard]] QString stateLabel() const;
  [[nodiscard]] QString stageLabel() const;

  friend bool operator==(const InspectionNode &, const InspectionNode &) = default;
};

struct InspectionOverview {
  // Exactly one node per key of inspectionNodeKeys(), in that order.
  QList<InspectionNode> nodes;
  InspectionNode report;

  // The answer's "data" when present and not null, else the answer.
  [[nodiscard]] static InspectionOverview fromJson(const Json &answer);
  // The same, taking the nodes' contents out of `answer` (an overview of thousands of facts is
  // read without a copy of them).
  [[nodiscard]] static InspectionOverview fromJson(Json &&answer);
  // The overview shown before any answer arrived: seven unchecked nodes.
  [[nodiscard]] static InspectionOverview placeholders();

  [[nodiscard]] bool busy() const;

  friend bool operator==(const InspectionOverview &, const InspectionOverview &) = default;
};

// "procedures", "layout", "facilities", "operations", "monitoring", "waste", "disclosure".
[[nodiscard]] const QStringList &inspectionNodeKeys();

}  // namespace veltro::archive

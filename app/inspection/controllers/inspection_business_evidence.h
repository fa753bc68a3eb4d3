#pragma once
// The business evidence of an inspection node, without widgets: the node's business entries split
// into drafts and shown entries with their search texts (made once per overview, never per
// keystroke), the page of matches shown (8 more at a time), an entry's attachment list merged by
// file id, one evidence reference, and the links to the business objects an entry refers to.

#include "archive/models/environmental_archive_models.h"
#include "archive/models/inspection_overview.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::inspection {

inline constexpr int kInspectionEntryPageSize = 8;

class InspectionBusinessEntries {
 public:
  InspectionBusinessEntries() = default;
  explicit InspectionBusinessEntries(const archive::InspectionNode &node);

  // The node's facts, shared with it (never copied).
  [[nodiscard]] const QList<Json> &facts() const { return m_facts; }
  // The entries whose data "status" is "draft".
  [[nodiscard]] int draftCount() const { return static_cast<int>(m_drafts.size()); }
  // All other entries, in the server's order: their indexes into facts().
  [[nodiscard]] const QList<int> &entryIndexes() const { return m_entries; }
  [[nodiscard]] int entryCount() const { return static_cast<int>(m_entries.size()); }
  // The entries (indexes into facts()) whose title, text and JSON of "data", joined by spaces and
  // in lower case, hold the query (trimmed, lower case); all for an empty query.
  [[nodiscard]] QList<int> matches(const QString &query) const;

 private:
  QList<Json> m_facts;
  QList<int> m_drafts;
  QList<int> m_entries;
  // Made on the first search, once per overview: showing a node needs none of them.
  mutable std::optional<QStringList> m_texts;
};

struct InspectionEntryPage {
  QList<Json> shown;
  // The matches as indexes into `facts`, the node's list (no copy per keystroke).
  QList<int> matchIndexes;
  QList<Json> facts;
  [[nodiscard]] int matchCount() const { return static_cast<int>(matchIndexes.size()); }
  // The matched entries themselves (a copy).
  [[nodiscard]] QList<Json> matches() const;
  int remaining = 0;         // matches not shown: "查看更多资料（还有N项）"
  bool searchable = false;   // more than 8 entries before the search
};
// The first `visible` matches of the query (8 when `visible` is none).
[[nodiscard]] InspectionEntryPage inspectionEntryPage(const InspectionBusinessEntries &entries, const QString &query,
                                                      std::optional<int> visible);
// The line shown when nothing matches.
[[nodiscard]] QString inspectionNoEntriesText(const archive::InspectionNode &node, const QString &query);

// An entry's attachments: its refs, data "fileIds", fields' raw record and operating condition
// ids, data "attachments" and "files", the source evidence; once per positive file id, in the place
// of the first mention with the last name; known files of the overview's nodes (then the node's)
// are used as they are.
[[nodiscard]] QList<archive::ArchiveMaterial> inspectionFactAttachments(const QList<archive::InspectionNode> &nodes,
                                                                        const archive::InspectionNode &node,
                                                                        const Json &entry);

struct InspectionReference {
  std::optional<qint64> fileId;
  QString name;     // "fileName", else "查看原件"
  QString page;     // "page", else "pageNumber"; empty without one
  QString excerpt;
  // The name, with " · 第<page>页" when there is a page.
  [[nodiscard]] QString buttonText() const;
  [[nodiscard]] bool canOpen() const { return fileId && *fileId >= 1; }
  [[nodiscard]] archive::ArchiveMaterial material() const;
};
[[nodiscard]] InspectionReference inspectionReference(const Json &ref);

// The labelled lines of an entry's record, in their order, each whose value is not blank; the
// value is shown unchanged. `detailedSource` is the full source location when the shown one
// dropped something from it (image file names).
struct InspectionFactLines {
  QList<std::pair<QString, QString>> lines;
  std::optional<QString> detailedSource;
};
[[nodiscard]] InspectionFactLines inspectionFactLines(const Json &entry);

// The business object references to show: objects only, one per "kind:id" (the first), none with
// an empty id; nothing for the nodes "facilities", "operations" and "monitoring".
[[nodiscard]] QList<Json> inspectionBusinessReferences(const Json &refs, const QString &selectedKey);
struct InspectionObjectLink {
  QString text;
  QString tooltip;
};
// The link of one reference; `context` holds "businessFacts" to find a missing label in.
[[nodiscard]] InspectionObjectLink inspectionBusinessReference(const Json &ref, const Json &context);

// The monitoring timeline's entries: a copy of each match's "data" (an empty object when it is not one).
[[nodiscard]] QList<Json> inspectionMonitoringEntries(const QList<Json> &matches);
// The first match whose data "id" is that of the timeline entry `m`; none without one.
[[nodiscard]] std::optional<Json> inspectionMonitoringSource(const QList<Json> &matches, const Json &m);
// The object names of the runtime items: "objectId" to "objectName" (a later row wins).
[[nodiscard]] QHash<QString, QString> inspectionObjectNames(const QList<Json> &runtimeItems);
// The note of a monitoring report: the entry's "text", empty when it equals its "title".
[[nodiscard]] QString inspectionMonitoringNote(const Json &entry);

// What the outlets-and-devices view hands on for an object: for a device with runtime items a copy
// of the first one's members, then "enterpriseAssetId", "objectId", "objectType", "typeLabel", for
// an outlet "relatedDevices", and always "runtimeItems".
[[nodiscard]] Json inspectionLayoutObjectRequest(const QList<Json> &assets, const QString &assetId,
                                                 const QList<Json> &runtimeItems);

}  // namespace veltro::inspection

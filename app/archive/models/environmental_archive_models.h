#pragma once
// Archive materials, their processing state, evidence anchors and one page of archive search
// results, read tolerantly from the service's JSON (never written back).

#include "foundation/json/json.h"
#include "archive/models/evidence_locator.h"
#include "files/models/file_list_item.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltro::archive {

// Declaration order matters: callers compare positions.
enum class ArchiveProcessingState {
  queued,
  uploading,
  processing,
  awaitingConfirmation,
  partial,
  ready,
  failed,
  recovering,
  cancelled,
  unknown,
};

// Trimmed, lower-cased server status to a state; never fails.
[[nodiscard]] ArchiveProcessingState archiveProcessingStateOf(const QString &status);
// "ArchiveProcessingState.ready"
[[nodiscard]] QString archiveProcessingStateText(ArchiveProcessingState state);
// The task list's Chinese text of a state.
[[nodiscard]] QString archiveProcessingStateLabel(ArchiveProcessingState state);

struct ArchiveEvidenceAnchor {
  QString label;
  QString excerpt;
  EvidenceLocator locator;

  [[nodiscard]] static ArchiveEvidenceAnchor fromJson(const Json &map);

  friend bool operator==(const ArchiveEvidenceAnchor &, const ArchiveEvidenceAnchor &) = default;
};

struct ArchiveMaterial {
  qint64 fileId = 0;
  QString displayName;
  QString originalName;
  QString summary;
  QString enterprise;
  QString project;
  QString updatedAt;
  ArchiveProcessingState processingState = ArchiveProcessingState::unknown;
  QString rawStatus;
  qint64 issueCount = 0;
  QList<ArchiveEvidenceAnchor> evidence;
  QString matchedText;
  qint64 size = 0;

  [[nodiscard]] static ArchiveMaterial fromJson(const Json &map);
  // The material as the shared file row for preview, download and attaching.
  [[nodiscard]] files::FileListItem fileListItem() const;

  friend bool operator==(const ArchiveMaterial &, const ArchiveMaterial &) = default;
};

struct ArchiveSearchPage {
  QList<ArchiveMaterial> items;
  qint64 total = 0;
  bool hasMore = false;
  std::optional<QString> nextCursor;

  // Reads the envelope's "data" when present and not null, else the envelope itself.
  [[nodiscard]] static ArchiveSearchPage fromJson(const Json &envelope);

  friend bool operator==(const ArchiveSearchPage &, const ArchiveSearchPage &) = default;
};

// The tolerant readers every archive model shares.
namespace archive_readers {
[[nodiscard]] QString _text(const Json *value, const QString &fallback = {});
[[nodiscard]] std::optional<QString> _nullableText(const Json *value);
[[nodiscard]] std::optional<qint64> _readInt(const Json *value);
[[nodiscard]] bool _readBool(const Json *value);
[[nodiscard]] Json _map(const Json *value);
[[nodiscard]] QList<Json> _mapList(const Json *value);
[[nodiscard]] QStringList _stringList(const Json *value);
[[nodiscard]] QString _extensionOf(const QString &name);
}  // namespace archive_readers

}  // namespace veltro::archive

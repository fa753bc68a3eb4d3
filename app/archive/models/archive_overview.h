#pragma once
// The archive overview and its records: AI-built directories, the directory reorganisation job,
// processing tasks, issues, conclusions, pending confirmations and unrecognised files, read
// tolerantly with the archive readers, with the Chinese texts the workspace shows for them.

#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"
#include "archive/models/evidence_locator.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltro::archive {

// An AI-built directory of the archive, one or two levels deep.
struct ArchiveLogicalView {
  QString viewId;
  QString title;
  qint64 count = 0;
  QString subtitle;
  qint64 revision = 0;
  std::optional<QString> parentId;
  int depth = 1;
  qint64 sortOrder = 0;

  [[nodiscard]] static ArchiveLogicalView fromJson(const Json &map);
  friend bool operator==(const ArchiveLogicalView &, const ArchiveLogicalView &) = default;
};

// The job that reorganises the archive's directories.
struct ArchiveDirectoryTask {
  QString status;
  QString stage;
  QString errorMessage;
  Json changeSummary = Json::object();
  QString errorCode;

  [[nodiscard]] static ArchiveDirectoryTask fromJson(const Json &map);
  [[nodiscard]] bool isActive() const { return status == u"pending" || status == u"running"; }
  [[nodiscard]] bool isFailed() const { return status == u"failed"; }
  [[nodiscard]] bool isCompleted() const { return status == u"completed"; }
  [[nodiscard]] QString stageLabel() const;
  [[nodiscard]] QString failureSummary() const;
  [[nodiscard]] QString completionSummary() const;
  friend bool operator==(const ArchiveDirectoryTask &, const ArchiveDirectoryTask &) = default;
};

// The processing of one file.
struct ArchiveProcessingTask {
  std::optional<qint64> fileId;
  bool isCurrent = true;
  bool contentAvailable = false;
  QString contentStatusText;
  QString taskId;
  QString title;
  ArchiveProcessingState state = ArchiveProcessingState::unknown;
  QString failureReason;
  bool recoverable = false;
  QString errorCode;
  QString stage;

  [[nodiscard]] static ArchiveProcessingTask fromJson(const Json &map);
  // Why the task's result is incomplete, or empty when there is nothing to explain.
  [[nodiscard]] QString recoveryDetail() const;
  friend bool operator==(const ArchiveProcessingTask &, const ArchiveProcessingTask &) = default;
};

// An issue found on archive material.
struct ArchiveIssue {
  QString issueId;
  QString issueType;
  QString title;
  QString detail;
  QString severity;
  std::optional<qint64> fileId;
  std::optional<qint64> relatedFileId;
  QString fileName;
  QString originalName;
  qint64 size = 0;
  std::optional<Json> review;
  QString status;

  [[nodiscard]] static ArchiveIssue fromJson(const Json &map);
  [[nodiscard]] QString displayTitle() const;
  [[nodiscard]] QString displayDetail() const;
  [[nodiscard]] QString displayImpact() const;
  [[nodiscard]] QString displayFileName() const;
  // Always ready: an issue names a file that is in the archive.
  [[nodiscard]] ArchiveMaterial material() const;
  [[nodiscard]] QList<ArchiveEvidenceAnchor> reviewEvidence() const;
  [[nodiscard]] QString reviewSuggestion() const;
  [[nodiscard]] QString reviewState() const;
  [[nodiscard]] bool isStale() const;
  // Issues of the archive's own processing, which the workspace leaves out of its list.
  [[nodiscard]] bool isInternalProcessing() const;
  friend bool operator==(const ArchiveIssue &, const ArchiveIssue &) = default;
};

// One conclusion of the evidence ledger.
struct ArchiveConclusion {
  QString title;
  QString summary;
  QList<EvidenceLocator> evidence;
  std::optional<qint64> fileId;
  QString fileName;

  [[nodiscard]] static ArchiveConclusion fromJson(const Json &map);
  friend bool operator==(const ArchiveConclusion &, const ArchiveConclusion &) = default;
};

// An archive result that waits for a person's confirmation.
struct ArchiveGovernanceSuggestion {
  ArchiveMaterial material;
  QString reason;
  QString confirmationKind;
  QString adjustmentStatus;

  [[nodiscard]] static ArchiveGovernanceSuggestion fromJson(const Json &map);
  [[nodiscard]] bool isAdjusting() const;
  [[nodiscard]] QString confirmationReason() const;
  friend bool operator==(const ArchiveGovernanceSuggestion &, const ArchiveGovernanceSuggestion &) = default;
};

// A file whose content was not recognised.
struct ArchiveRecognitionException {
  qint64 fileId = 0;

  [[nodiscard]] static ArchiveRecognitionException fromJson(const Json &map);
  friend bool operator==(const ArchiveRecognitionException &, const ArchiveRecognitionException &) = default;
};

struct EnvironmentalArchiveOverview {
  QList<ArchiveMaterial> recent;
  QList<ArchiveLogicalView> logicalViews;
  QList<ArchiveGovernanceSuggestion> pendingConfirmations;
  QList<ArchiveProcessingTask> processingTasks;
  QList<ArchiveIssue> issues;
  QList<ArchiveConclusion> conclusions;
  std::optional<ArchiveDirectoryTask> directoryTask;
  QList<ArchiveRecognitionException> recognitionExceptions;

  // The answer's "data" (else the answer), in it "overview" (else itself); never fails.
  [[nodiscard]] static EnvironmentalArchiveOverview fromJson(const Json &answer);
  friend bool operator==(const EnvironmentalArchiveOverview &, const EnvironmentalArchiveOverview &) = default;
};

}  // namespace veltro::archive

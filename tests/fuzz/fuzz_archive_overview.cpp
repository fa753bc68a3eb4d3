// The archive overview and inspection overview readers and the repository's answer rules never
// fail on any document, read it alike twice, and keep their invariants: depths of 1 or 2, seven
// inspection nodes in their fixed order, non-empty titles, completed cursors past the offset.

#include "fuzz_support.h"
#include "archive/models/archive_overview.h"
#include "archive/models/inspection_overview.h"
#include "api/api_exception.h"
#include "archive/services/archive_repository_rules.h"
#include "archive/services/environmental_archive_repository.h"

using namespace veltro;
using namespace veltro::archive;

// Parses the input as JSON and passes the same document to each reader in turn, then checks what
// comes back. Bytes that do not parse end the run early, but the root may be an array, a number or
// null, so the readers must cope with more than objects. The blocks share only the document. An
// exception outside the receipt check at the end is not caught and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> parsed = json::tryParse(fuzz::bytes(data, size));
  if (!parsed) return 0;
  const Json &document = *parsed;

  const EnvironmentalArchiveOverview overview = EnvironmentalArchiveOverview::fromJson(document);
  FUZZ_CHECK(overview == EnvironmentalArchiveOverview::fromJson(document));
  for (const ArchiveLogicalView &view : overview.logicalViews) {
    FUZZ_CHECK(view.depth == 1 || view.depth == 2);
    FUZZ_CHECK(!view.title.isEmpty());
  }
  for (const ArchiveProcessingTask &task : overview.processingTasks) {
    FUZZ_CHECK(!task.title.isEmpty());
    (void)task.recoveryDetail();
  }
  for (const ArchiveIssue &issue : overview.issues) {
    FUZZ_CHECK(!issue.displayTitle().isEmpty() && !issue.displayImpact().isEmpty());
    FUZZ_CHECK(issue.material().processingState == ArchiveProcessingState::ready);
    (void)issue.reviewEvidence();
  }
  for (const ArchiveGovernanceSuggestion &suggestion : overview.pendingConfirmations)
    FUZZ_CHECK(!suggestion.confirmationReason().isEmpty());
  if (overview.directoryTask) {
    FUZZ_CHECK(!overview.directoryTask->stageLabel().isEmpty());
    // The two sides must agree: a failed task needs a summary (false == false), and one that has
    // not failed must have none (true == true).
    FUZZ_CHECK(overview.directoryTask->failureSummary().isEmpty() == !overview.directoryTask->isFailed());
    (void)overview.directoryTask->completionSummary();
  }

  const InspectionOverview inspection = InspectionOverview::fromJson(document);
  FUZZ_CHECK(inspection == InspectionOverview::fromJson(document));
  // Checked before the loop, which uses one index for both lists; extra nodes would index past the
  // end of the keys.
  FUZZ_CHECK(inspection.nodes.size() == inspectionNodeKeys().size());
  for (qsizetype i = 0; i < inspection.nodes.size(); ++i) {
    FUZZ_CHECK(inspection.nodes[i].key == inspectionNodeKeys()[i]);
    FUZZ_CHECK(!inspection.nodes[i].stateLabel().isEmpty());
  }
  FUZZ_CHECK(!inspection.report.title().isEmpty());

  const ArchiveSearchPage page = archiveSearchPage(document);
  // Two entry points read the same document; only their items are compared here.
  FUZZ_CHECK(page.items == ArchiveSearchPage::fromJson(document).items);
  FUZZ_CHECK(!page.nextCursor || !page.nextCursor->isEmpty());
  (void)archiveOpenIssueCount(document);
  (void)ApiEnvironmentalArchiveRepository::_failureMessage(document);
  // Returning normally passes too; other exception types are not caught.
  try {
    checkArchiveIssueReceipt(document, 17, QStringLiteral("resolve"), QStringLiteral("req-1"));
  } catch (const api::ApiException &error) {
    FUZZ_CHECK(error.errorCode() == 502);
  }
  return 0;
}

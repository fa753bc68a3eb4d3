// The readers of file rows, document validity, upload history rows, upload replies and page
// replies: tolerant readers never fail, the strict file row fails only with a type error, each
// reads the same document alike twice, and the read values keep their bounds.

#include "fuzz_support.h"
#include "files/models/file_space_models.h"
#include "files/models/upload_models.h"
#include "api/api_type_error.h"

using namespace veltro;
using namespace veltro::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> parsed = json::tryParse(fuzz::bytes(data, size));
  // Parsed input of any JSON kind goes on, not just objects, so the readers below also meet
  // arrays, strings, numbers and null.
  if (!parsed) return 0;
  const Json &document = *parsed;

  const DocumentValidity validity = DocumentValidity::fromJson(document);
  FUZZ_CHECK(validity == DocumentValidity::fromJson(document));
  FUZZ_CHECK(!validity.validityStatus.isEmpty());
  // A fixed time keeps a run repeatable: the same bytes give the same priority and preview lines
  // on any day.
  const QDateTime now(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
  // The six allowed values are checked only when the document brings no priority from the server;
  // with one, nothing is asserted about it here.
  if (!validity.serverRetrievalPriority) {
    const qint64 priority = validity.retrievalPriority(now);
    FUZZ_CHECK(priority == 10 || priority == 30 || priority == 40 || priority == 50 || priority == 80 ||
               priority == 90);
  }
  FUZZ_CHECK(validity.userFacingPreviewLines(now).size() == 3);
  FUZZ_CHECK(!validity.retrievalTimeBasisText().isEmpty());

  // Only ApiTypeError counts as a refusal; any other exception escapes and ends the run as a
  // finding.
  try {
    const FileListItem item = FileListItem::fromJson(document);
    FUZZ_CHECK(item == FileListItem::fromJson(document));
    // An empty name passes only if the document has the key: {"name": ""} may give one, {} may
    // not.
    FUZZ_CHECK(!item.name.isEmpty() || document.contains("name"));
  } catch (const api::ApiTypeError &) {
  }

  FUZZ_CHECK(CloudFileItem::fromJson(document) == CloudFileItem::fromJson(document));
  // Stricter than the row above: here even {"name": ""} must come out with a non-empty name.
  FUZZ_CHECK(!CloudFileItem::fromJson(document).name.isEmpty());
  FUZZ_CHECK(CloudFolderItem::fromJson(document) == CloudFolderItem::fromJson(document));
  const EnvironmentalArchiveFileItem archived = EnvironmentalArchiveFileItem::fromJson(document);
  FUZZ_CHECK(archived.fileListItem().type == FileListItem::extensionOf(archived.name));

  const UploadHistoryItem history = UploadHistoryItem::fromJson(document);
  FUZZ_CHECK(history.progressPercent >= 0 && history.progressPercent <= 100);
  FUZZ_CHECK(history.progressCurrentChunk >= 0 && history.progressTotalChunks >= 0);
  const UploadTaskResult result = UploadTaskResult::fromResponse(document);
  FUZZ_CHECK(result.progressPercent == 0 || result.progressPercent == 100);

  for (const Json &row : normalizeJsonList(document)) FUZZ_CHECK(row.is_object() && !row.empty());
  FUZZ_CHECK(fileSpacePageTotal(document, 60) >= 60);
  // With these arguments the answer must be no, whatever the document itself says about further
  // pages.
  FUZZ_CHECK(!fileSpacePageHasMore(document, 50, 0, 0));
  return 0;
}

// The archive readers: materials, evidence anchors and locators, recognised regions and search
// pages never fail, read the same document alike twice, and keep their invariants.

#include "fuzz_support.h"
#include "archive/models/environmental_archive_models.h"

using namespace veltro;
using namespace veltro::archive;

// Parses the bytes as JSON and hands the whole document, of whatever JSON type, to the locator,
// region, material and search page readers in turn. Nothing here catches an exception, so a reader
// that throws ends the run as a failure. Input that is not JSON is passed over.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> parsed = json::tryParse(fuzz::bytes(data, size));
  if (!parsed) return 0;
  const Json &document = *parsed;

  const EvidenceLocator locator = EvidenceLocator::fromJson(document, 7);
  FUZZ_CHECK(locator == EvidenceLocator::fromJson(document, 7));
  FUZZ_CHECK(!locator.displayPosition().isEmpty());
  if (const auto region = EvidenceOcrRegion::tryParse(&document)) {
    // A region that was read has a positive width and height; an empty or reversed box must give
    // no region.
    FUZZ_CHECK(region->x0 < region->x1 && region->y0 < region->y1);
  }

  const ArchiveMaterial material = ArchiveMaterial::fromJson(document);
  FUZZ_CHECK(material == ArchiveMaterial::fromJson(document));
  FUZZ_CHECK(!material.displayName.isEmpty());
  FUZZ_CHECK(material.processingState == archiveProcessingStateOf(material.rawStatus));
  for (const ArchiveEvidenceAnchor &anchor : material.evidence) FUZZ_CHECK(!anchor.label.isEmpty());
  const files::FileListItem item = material.fileListItem();
  FUZZ_CHECK(item.archiveReady == (material.processingState == ArchiveProcessingState::ready));
  // A size is either absent or not zero, so zero cannot stand for an unknown size.
  FUZZ_CHECK(!item.size || *item.size != 0);

  const ArchiveSearchPage page = ArchiveSearchPage::fromJson(document);
  FUZZ_CHECK(page == ArchiveSearchPage::fromJson(document));
  FUZZ_CHECK(!page.nextCursor || !page.nextCursor->isEmpty());
  return 0;
}

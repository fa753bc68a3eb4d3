// The upload history page reader, its merge with the earlier history and the file detail state
// read for rows that fell off the page: a page either reads whole or fails as a whole, the merge
// lists each fetched row once, newest first, merging the same page again changes nothing, and the
// file detail state is one of the few the queue acts on.

#include "fuzz_support.h"
#include "files/providers/upload_provider.h"

#include <QSet>
#include <algorithm>
#include <stdexcept>

using namespace veltro;
using namespace veltro::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> parsed = json::tryParse(fuzz::bytes(data, size));
  if (!parsed) return 0;
  const Json &document = *parsed;

  const QString detailState = UploadProvider::processingStatusFromFileDetail(document);
  FUZZ_CHECK(detailState.isEmpty() || detailState == u"completed" || detailState == u"failed" ||
             detailState == u"deleted");

  QList<UploadHistoryItem> page;
  try {
    page = UploadProvider::readHistoryPage(document);
  } catch (const std::runtime_error &) {
    FUZZ_CHECK(!document.is_array() || std::any_of(document.begin(), document.end(),
                                                   [](const Json &row) { return !row.is_object(); }));
    return 0;
  }
  FUZZ_CHECK(qsizetype(document.size()) == page.size());

  // The page merged over itself with every row still processing: nothing is kept twice.
  QList<UploadHistoryItem> earlier = page;
  for (UploadHistoryItem &row : earlier) row.status = QStringLiteral("processing");
  QList<qint64> kept;
  const QList<UploadHistoryItem> merged = UploadProvider::mergeHistory(earlier, page, &kept);
  FUZZ_CHECK(kept.isEmpty());
  FUZZ_CHECK(merged.size() == page.size());

  // Over an empty history: the fetched rows, newest first, and the same again when merged twice.
  const QList<UploadHistoryItem> once = UploadProvider::mergeHistory({}, page);
  const QList<UploadHistoryItem> twice = UploadProvider::mergeHistory(once, page);
  FUZZ_CHECK(once.size() == page.size() && twice.size() == page.size());
  for (qsizetype i = 0; i < once.size(); ++i) FUZZ_CHECK(once.at(i).id == twice.at(i).id);
  QList<UploadHistoryItem> sorted = once;
  UploadProvider::sortHistoryNewestFirst(sorted);
  for (qsizetype i = 0; i < once.size(); ++i) FUZZ_CHECK(once.at(i).id == sorted.at(i).id);
  for (const UploadHistoryItem &row : once) {
    FUZZ_CHECK(row.progressPercent >= 0 && row.progressPercent <= 100);
    (void)UploadProvider::historyFailureMessage(row).size();
    FUZZ_CHECK(UploadProvider::historyFailureMessage(row).size() <= 181);
  }
  return 0;
}

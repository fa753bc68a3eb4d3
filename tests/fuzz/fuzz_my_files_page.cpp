// The my-files readers of a file-space page reply: the summary numbers, the rows of both spaces and
// their order. The summary is there only when every condition holds and keeps its numbers at zero
// or above; the sort is a permutation in which no row comes before one it should follow; the date
// reader never fails.

#include "fuzz_support.h"
#include "archive/controllers/my_files_state.h"

using namespace veltro;
using namespace veltro::archive;
using namespace veltro::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> parsed = json::tryParse(fuzz::bytes(data, size));
  if (!parsed) return 0;
  const Json &reply = *parsed;

  if (const std::optional<MyFilesSummary> summary = MyFilesSummary::fromResponse(reply, QStringLiteral("personal"))) {
    FUZZ_CHECK(summary->totalFiles >= 0 && summary->totalBytes >= 0);
  }
  const Json *files = json::find(reply, "files");
  QList<UnifiedFileItem> rows;
  int i = 0;
  for (const Json &object : normalizeJsonList(files ? *files : Json())) {
    rows << ((i++ % 2) ? UnifiedFileItem::archive(EnvironmentalArchiveFileItem::fromJson(object))
                       : UnifiedFileItem::cloud(CloudFileItem::fromJson(object)));
    (void)_parseFileDate(_sortDateText(rows.last()));
  }
  QList<UnifiedFileItem> sorted = rows;
  sortUnifiedFiles(sorted);
  FUZZ_CHECK(sorted.size() == rows.size());
  for (qsizetype k = 1; k < sorted.size(); ++k) FUZZ_CHECK(!_compareUnifiedFiles(sorted.at(k), sorted.at(k - 1)));
  QStringList before;
  QStringList after;
  for (const UnifiedFileItem &row : rows) before << _unifiedFileKey(row);
  for (const UnifiedFileItem &row : sorted) after << _unifiedFileKey(row);
  before.sort();
  after.sort();
  FUZZ_CHECK(before == after);
  return 0;
}

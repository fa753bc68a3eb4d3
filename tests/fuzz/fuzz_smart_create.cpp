// The smart creation readers, fed a job as the service answers it (or a job list, or a project
// record): status, title, revision, proposals and their fields, the review's result, file ids and
// the timeline's key event. Invariants: nothing throws, the title and the display names are never
// empty, proposals and jobs are maps, the review keeps every field and its key, and a file id is
// never negative when the service sent a non-negative one.

#include "foundation/json/json.h"
#include "fuzz_support.h"
#include "projects/models/project_rows.h"
#include "projects/widgets/smart_create_review.h"

using namespace veltro;
using namespace veltro::projects;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> parsed = json::tryParse(fuzz::bytes(data, size));
  if (!parsed) return 0;
  const Json &job = *parsed;
  (void)smartJobStatusLabel(smartJobStatus(job));
  FUZZ_CHECK(!smartJobTitle(job).isEmpty());
  (void)smartJobRevision(job);
  (void)smartJobId(job);
  for (const Json &entry : smartJobsOf(job)) FUZZ_CHECK(entry.is_object());
  for (const Json &proposal : smartJobProposals(job)) {
    FUZZ_CHECK(proposal.is_object());
    FUZZ_CHECK(!smartProposalName(proposal).isEmpty());
    const Json fields = smartProposalFieldMap(proposal);
    FUZZ_CHECK(fields.is_object());
    const QList<Json> rows = mapRows(json::find(proposal, "fields"));
    QStringList texts;
    for (const Json &row : rows) {
      const Json *value = json::find(row, "value");
      texts.append(value ? json::textOf(*value) : QString());
      for (const Json &source : mapRows(json::find(row, "sources"))) {
        const Json *fileId = json::find(source, "fileId");
        if (fileId && fileId->is_number_unsigned()) FUZZ_CHECK(fileIdOf(*fileId).value_or(0) >= 0);
      }
    }
    const Json result = smartReviewResult(proposal, rows, texts, {});
    const Json *out = json::find(result, "fields");
    FUZZ_CHECK(out != nullptr && out->is_array() && out->size() == std::size_t(rows.size()));
    for (std::size_t i = 0; i < out->size(); ++i) FUZZ_CHECK((*out)[i].value("key", Json()) == rows.at(int(i)).value("key", Json()));
  }
  (void)projectKeyEvent(job);
  (void)projectDateText(job);
  for (qint64 id : fileIdsOf(json::find(job, "fileIds"))) (void)id;
  return 0;
}

// The release history feed: read strictly; what it accepts is sorted newest first, every release
// has at least one group, and no version and build appear twice.

#include "fuzz_support.h"
#include "update/services/release_history.h"

#include <QSet>

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  try {
    const QList<update::AppRelease> releases = update::ReleaseHistoryService::parse(QString::fromUtf8(input));
    QSet<QString> seen;
    for (qsizetype i = 0; i < releases.size(); ++i) {
      FUZZ_CHECK(!releases[i].groups.isEmpty());
      FUZZ_CHECK(!seen.contains(releases[i].fullVersion()));
      seen.insert(releases[i].fullVersion());
      if (i > 0) FUZZ_CHECK(update::AppRelease::newestFirst(releases[i - 1], releases[i]) <= 0);
    }
  } catch (const update::ReleaseHistoryFormatError &) {
  }
  return 0;
}

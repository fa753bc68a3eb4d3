// The release notes text: grouped without failing; every group has a title or items, and reading
// the same text twice gives the same groups.

#include "fuzz_support.h"
#include "update/services/release_history.h"

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QString text = QString::fromUtf8(fuzz::bytes(data, size));
  const QList<update::ReleaseNoteGroup> groups = update::ReleaseNoteGroup::fromText(text);
  for (const update::ReleaseNoteGroup &group : groups) FUZZ_CHECK(!group.title.isEmpty() || !group.items.isEmpty());
  FUZZ_CHECK(update::ReleaseNoteGroup::fromText(text) == groups);
  return 0;
}

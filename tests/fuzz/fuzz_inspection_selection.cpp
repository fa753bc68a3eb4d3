// The inspection workbench's saved selection, read back from the preference store: any text
// reads without crashing, and what it reads writes back to a text that reads as the same node and
// the same materials per node.

#include "inspection/controllers/inspection_workbench_state.h"
#include "fuzz_support.h"

using namespace veltro;
using namespace veltro::inspection;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const InspectionSavedSelection first = readInspectionSelection(fuzz::bytes(data, size));
  if (first.selected) FUZZ_CHECK(archive::inspectionNodeKeys().contains(*first.selected));
  const QString selected = first.selected.value_or(QStringLiteral("procedures"));
  const InspectionSavedSelection again = readInspectionSelection(inspectionSelectionText(selected, first.chosen));
  FUZZ_CHECK(again.readable);
  FUZZ_CHECK(again.selected == std::optional<QString>(selected));
  FUZZ_CHECK(again.chosen.size() == first.chosen.size());
  for (auto it = first.chosen.cbegin(); it != first.chosen.cend(); ++it) {
    const QList<ArchiveMaterial> back = again.chosen.value(it.key());
    FUZZ_CHECK(back.size() == it.value().size());
    for (qsizetype i = 0; i < back.size(); ++i) {
      FUZZ_CHECK(back.at(i).fileId == it.value().at(i).fileId);
      FUZZ_CHECK(back.at(i).displayName == it.value().at(i).displayName);
      FUZZ_CHECK(back.at(i).originalName == it.value().at(i).originalName);
    }
  }
  return 0;
}

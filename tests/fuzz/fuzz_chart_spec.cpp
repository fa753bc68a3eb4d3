// The chart description reader: any document either reads or fails with a format error; what
// reads is valid, and writing it back and reading that again gives the same chart description.

#include "fuzz_support.h"
#include "charts/models/ai_chart_spec.h"
#include "charts/models/chart_model.h"

using namespace veltro;
using namespace veltro::charts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> parsed = json::tryParse(fuzz::bytes(data, size));
  if (!parsed || !parsed->is_object()) return 0;
  AiChartSpec spec;
  try {
    spec = AiChartSpec::fromJson(*parsed);
  } catch (const AiChartFormatError &e) {
    FUZZ_CHECK(!e.message().isEmpty());
    return 0;
  }
  FUZZ_CHECK(spec.validate().isValid());
  FUZZ_CHECK(spec.series.size() <= 12);
  (void)spec.effectiveRenderFamily();
  (void)spec.degradationMessage();
  for (const AiChartSeries &s : spec.series) {
    const ChartBounds b = chartBounds({s});
    FUZZ_CHECK(b.minX <= b.maxX && b.minY <= b.maxY);
    (void)chartBoxStats(s);
  }
  try {
    const AiChartSpec again = AiChartSpec::fromJson(spec.toJson());
    FUZZ_CHECK(again == spec);
    FUZZ_CHECK(again.toJson() == spec.toJson());
  } catch (const AiChartFormatError &e) {
    // Only a generation time outside the four-digit years may fail to read back.
    FUZZ_CHECK(e.message() == QStringLiteral("图表生成时间无效"));
  }
  return 0;
}

// The facility operations panel against independent references in the same run, interleaved in
// every iteration, with the medians and their ratio as counters:
//   - a 1,000-facility dashboard reply applied to the card model (budget 16 ms): reading, the
//     state's apply (order, verified scores) and the card values into the model, against nlohmann
//     parsing the same bytes;
//   - a search keystroke over those facilities (budget 16 ms): the query, the visible facilities and
//     the model's update, against a QSortFilterProxyModel filtering the same names;
//   - 100 score gauges painted (budget 4 ms), against QPainter::drawArc of the same arcs.

#include "interleaved.h"
#include "business/controllers/facility_operations_state.h"
#include "foundation/async/clock.h"
#include "business/widgets/facility_card.h"
#include "kit/app_style.h"
#include "kit/theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

using namespace veltro;
using namespace veltro::business;

namespace {

// A fixed moment feeds both the fake clock and the observation times, so the ages of the readings
// are the same in every run.
const QDateTime kNow = QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC);

// The remainders spread the values: scores run from 60 to 100 (facility 40 has 100, facility 41 is
// back at 60), readings are 0 to 199 seconds old, and every 23rd facility is stopped.
QByteArray dashboardBytes(int count) {
  Json facilities = Json::array();
  for (int i = 0; i < count; ++i) {
    facilities.push_back(Json{{"facility_public_id", "fac-" + std::to_string(i)},
                              {"facility_name", "设施 " + std::to_string(i)},
                              {"total_score", 60 + i % 41},
                              {"score_valid", true},
                              {"score_status", "valid"},
                              {"observed_at", kNow.addSecs(-(i % 200)).toString(Qt::ISODate).toStdString()},
                              {"critical_count", i % 17 == 0 ? 1 : 0},
                              {"issue_count", i % 5},
                              {"operating_status", i % 23 == 0 ? "stopped" : "running"}});
  }
  return json::dumpCompact(Json{{"facilities", facilities}, {"refresh_interval_sec", 30}});
}

// Joins the visible facilities with their verified scores and the selection into card entries. A
// facility without a verified score gets nullopt.
QList<FacilityCardEntry> entriesOf(const FacilityOperationsState &state) {
  QList<FacilityCardEntry> entries;
  // Read once, so that all cards of one pass are worked out for the same moment.
  const QDateTime now = state.now();
  for (const monitoring::AiFacilitySummary *summary : state.visibleFacilities()) {
    // The iterator is compared below with the cend() of a later call, which relies on
    // verifiedScores() handing out the same container each time.
    const auto verified = state.verifiedScores().constFind(summary->facilityPublicId);
    entries.append({summary->facilityPublicId,
                    facilityCardValues(*summary, false,
                                       verified == state.verifiedScores().cend()
                                           ? std::nullopt
                                           : std::optional<FacilityVerifiedScore>(*verified),
                                       now),
                    state.selected() == summary->facilityPublicId});
  }
  return entries;
}

void BM_DashboardApply(benchmark::State &state) {
  const QByteArray bytes = dashboardBytes(1000);
  async::FakeClock clock(kNow);
  // The state and the model outlive the rounds, so only the first round fills an empty model;
  // later ones apply the same reply over existing cards.
  FacilityOperationsState operations({}, clock);
  FacilityCardModel model;
  std::size_t referenceSize = 0;
  bench::interleaved(
      state,
      [&] {
        operations.apply(monitoring::AiFacilityDashboardData::fromJson(json::parse(bytes)));
        model.setEntries(entriesOf(operations));
      },
      [&] { referenceSize = json::parse(bytes)["facilities"].size(); }, "nlohmann", bench::threadSeconds);
  benchmark::DoNotOptimize(referenceSize);
}

void BM_SearchKeystroke(benchmark::State &state) {
  async::FakeClock clock(kNow);
  FacilityOperationsState operations({}, clock);
  // The reply is parsed and applied once before the measurement, leaving only the query and the
  // model update in it.
  operations.apply(monitoring::AiFacilityDashboardData::fromJson(json::parse(dashboardBytes(1000))));
  FacilityCardModel model;
  model.setEntries(entriesOf(operations));
  QStandardItemModel names;
  for (const QString &id : operations.order()) {
    names.appendRow(new QStandardItem(operations.summary(id)->facilityName + u' ' + id));
  }
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&names);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  bool wide = false;
  bench::interleaved(
      state,
      [&] {
        operations.setQuery(wide ? QStringLiteral("设施 1") : QStringLiteral("设施 12"));
        model.setEntries(entriesOf(operations));
      },
      [&] {
        // The fixed string matches anywhere in the name: "设施 12" leaves 11 rows (12 and 120 to
        // 129), "设施 1" leaves 111.
        proxy.setFilterFixedString(wide ? QStringLiteral("设施 1") : QStringLiteral("设施 12"));
        // Only the reference flips the flag, after using it, so when it runs second both sides of
        // a pair search for the same text. The flip makes the next pair a real change of filter.
        wide = !wide;
      },
      "proxy", bench::threadSeconds);
}

void BM_Gauges(benchmark::State &state) {
  // Ten columns of 110 by ten rows of 60 fill the image exactly, and the reference gets an image
  // of the same size and format.
  QImage image(1100, 600, QImage::Format_ARGB32_Premultiplied);
  QImage reference(1100, 600, QImage::Format_ARGB32_Premultiplied);
  const QSizeF size = facilityGaugeSize();
  const QColor track = kit::Theme::current().colors().surfaceContainerHighest;
  bench::interleaved(
      state,
      [&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int i = 0; i < 100; ++i) {
          // Gauge 37 sits in column 7 and row 3, at (770, 180). The index also serves as the
          // score, so 0 to 99 are all painted.
          const QRectF area(QPointF((i % 10) * 110.0, (i / 10) * 60.0), size);
          painter.setRenderHint(QPainter::Antialiasing, true);
          paintFacilityGaugeArcs(painter, area, i, Qt::red, track);
        }
      },
      [&] {
        reference.fill(Qt::white);
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (int i = 0; i < 100; ++i) {
          const QRectF area(QPointF((i % 10) * 110.0, (i / 10) * 60.0), size);
          // The inset is half the pen width, so the stroke's outer edge meets the edge of the
          // area: a width of 100 gives a pen of 7.5 and an inset of 3.75.
          const double w = area.width(), inset = w * 0.0375;
          const QRectF box(area.left() + inset, area.top() + inset, w - 2 * inset, w - 2 * inset);
          painter.setPen(QPen(track, 0.075 * w, Qt::SolidLine, Qt::RoundCap));
          // Angles are in sixteenths of a degree. The arc starts at the left end, and the negative
          // span runs clockwise over the top to the right end.
          painter.drawArc(box, 180 * 16, -180 * 16);
          // Score 0 shows the track alone.
          if (i < 1) continue;
          painter.setPen(QPen(Qt::red, 0.075 * w, Qt::SolidLine, Qt::RoundCap));
          // Score 50 gives a span of -1440, a quarter turn that ends at the top.
          painter.drawArc(box, 180 * 16, -static_cast<int>(180.0 * 16 * i / 100.0));
        }
      },
      "drawarc", bench::threadSeconds);
}

}  // namespace

BENCHMARK(BM_DashboardApply)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gauges)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  // The platform is chosen when QApplication is constructed, so this has to come first; it lets
  // the run do without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Applied before the benchmarks run, because the gauges take their track colour from the current
  // theme.
  kit::applyTheme(app, kit::Theme::application());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

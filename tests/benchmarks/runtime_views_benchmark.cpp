// The runtime views against independent references in the same run, interleaved in every iteration,
// with the medians and their ratio as counters:
//   - 2,000 runtime rows to the outlet tree model (budget 16 ms): a reload with changed values
//     brought in by rows, against refilling a plain QTreeWidget with the same workshops, outlets
//     and devices;
//   - a status-filter switch over those rows (budget 16 ms): the drawing-state filter and the tree
//     model's update, against a QSortFilterProxyModel filtering the same tree by a state role;
//   - one paint of a 10,080-point power chart (budget 8 ms), against QPainter::drawPolyline of the
//     same points at the same size;
//   - the freshness expiry over 2,000 rows (budget 2 ms), against a plain loop reading the same
//     times with QDateTime::fromString.

#include "interleaved.h"
#include "devices/models/enterprise_drawing_state.h"
#include "business/widgets/enterprise_outlet_tree.h"
#include "business/widgets/enterprise_power_chart.h"
#include "business/widgets/enterprise_runtime_board.h"
#include "kit/app_style.h"
#include "kit/theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>
#include <benchmark/benchmark.h>

using namespace veltro;

namespace {

// One fixed time for the whole run. Row ages are counted back from it and it is passed on as the
// current time, so no row grows older while the benchmarks run.
const QDateTime kNow = QDateTime::currentDateTimeUtc();

// UTC with milliseconds, so that QDateTime::fromString with Qt::ISODateWithMs reads back the same
// instant.
std::string iso(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs).toStdString(); }

// The generation changes latestValue and nothing else, so two batches hold the same devices in the
// same places. Row 13 of generation 2 is d13 in 1号车间 at outlet o13, stopped, received 13 seconds
// before kNow, with the value 13.02. Ages run from 0 to 199 seconds, inside the window of 300.
QList<Json> runtimeItems(int count, int generation) {
  const char *states[] = {"running", "stopped", "standby", "abnormal"};
  QList<Json> items;
  items.reserve(count);
  for (int i = 0; i < count; ++i) {
    items.append(Json{{"objectId", "d" + std::to_string(i)},
                      {"objectName", "设备 " + std::to_string(i)},
                      {"workshopName", std::to_string(i % 12) + "号车间"},
                      {"outlets", Json::array({{{"id", "o" + std::to_string(i % 80)},
                                                {"name", "DA" + std::to_string(i % 80) + " 排口"}}})},
                      {"communicationState", i % 9 == 0 ? "stale" : "recent_measurement"},
                      {"state", states[i % 4]},
                      {"freshness", {{"windowSeconds", 300}}},
                      {"latestReceivedAt", iso(kNow.addSecs(-(i % 200)))},
                      {"latestMeasurementObservedAt", iso(kNow.addSecs(-(i % 200)))},
                      {"latestValue", double(i % 50) + generation * 0.01}});
  }
  return items;
}

// Rebuilds the whole tree on each call. clear() deletes the old items, so the two lookup tables
// have to be local: pointers kept from an earlier call would dangle.
void fillTreeWidget(QTreeWidget &tree, const QList<Json> &items) {
  tree.clear();
  QHash<QString, QTreeWidgetItem *> workshops;
  QHash<QString, QTreeWidgetItem *> outlets;
  for (const Json &item : items) {
    const QString workshop = json::textOf(item["workshopName"]);
    // operator[] inserts a null pointer for a new name, and the reference lets the next line fill
    // that entry. It stays valid because nothing else is inserted into this table before its last
    // use.
    QTreeWidgetItem *&w = workshops[workshop];
    // The constructor attaches the item to its parent, which then owns it. That is why the items
    // made here are never deleted by hand.
    if (!w) w = new QTreeWidgetItem(&tree, {workshop});
    const Json &outlet = item["outlets"][0];
    const QString outletId = json::textOf(outlet["id"]);
    // Outlets are looked up by id alone, so an outlet stays under the workshop of the first row
    // that names it. Row 80 names 8号车间 and o0, but its device goes under 0号车间, where row 0 put o0.
    QTreeWidgetItem *&o = outlets[outletId];
    if (!o) o = new QTreeWidgetItem(w, {json::textOf(outlet["name"])});
    new QTreeWidgetItem(o, {json::textOf(item["objectName"]), devices::enterpriseDeviceSummary(item, kNow)});
  }
}

void BM_OutletTreeReload(benchmark::State &state) {
  business::OutletTreeModel model;
  QTreeView view;
  view.setModel(&model);
  view.resize(1200, 800);
  int generation = 0;
  // The first fill happens before timing, so the timed calls meet a model that already has its
  // rows.
  model.setItems(runtimeItems(2000, generation), kNow);
  QTreeWidget reference;
  reference.resize(1200, 800);
  std::vector<QList<Json>> batches;
  // The batches are made in advance to keep building the JSON out of the measured time.
  // Generations 1 to 8 follow one another in a circle, so each reload brings values that differ
  // from the ones before.
  for (int i = 0; i < 8; ++i) batches.push_back(runtimeItems(2000, i + 1));
  int at = 0;
  int otherAt = 0;
  bench::interleaved(
      state, [&] { model.setItems(batches[size_t(at++ % 8)], kNow); },
      [&] { fillTreeWidget(reference, batches[size_t(otherAt++ % 8)]); }, "qtreewidget", bench::threadSeconds);
}

void BM_StatusFilterSwitch(benchmark::State &state) {
  const QList<Json> items = runtimeItems(2000, 0);
  business::OutletTreeModel model;
  QTreeView view;
  view.setModel(&model);
  model.setItems(items, kNow);
  // The reference: the same tree in a QStandardItemModel, filtered by its state role.
  QStandardItemModel source;
  QHash<QString, QStandardItem *> workshops;
  QHash<QString, QStandardItem *> outlets;
  for (const Json &item : items) {
    const QString workshop = json::textOf(item["workshopName"]);
    QStandardItem *&w = workshops[workshop];
    if (!w) {
      w = new QStandardItem(workshop);
      // The mark never matches "running", so a workshop or outlet is shown for its devices and not
      // for itself.
      w->setData(QStringLiteral("*"), Qt::UserRole);
      source.appendRow(w);
    }
    const QString outletId = json::textOf(item["outlets"][0]["id"]);
    QStandardItem *&o = outlets[outletId];
    if (!o) {
      o = new QStandardItem(json::textOf(item["outlets"][0]["name"]));
      o->setData(QStringLiteral("*"), Qt::UserRole);
      w->appendRow(o);
    }
    auto *d = new QStandardItem(json::textOf(item["objectName"]));
    // A device without a drawing state gets an empty string, which the filter "running" does not
    // match.
    d->setData(devices::enterpriseDrawingState(item, kNow).value_or(QString()), Qt::UserRole);
    o->appendRow(d);
  }
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&source);
  proxy.setFilterRole(Qt::UserRole);
  // Keeps a parent whose descendants match. Without it the workshops, marked "*", would be
  // rejected and take all their devices with them.
  proxy.setRecursiveFilteringEnabled(true);
  QTreeView referenceView;
  referenceView.setModel(&proxy);
  // Both flags start at false, so the first call on each side filters, the second restores all
  // rows, and so on in turn.
  bool filtered = false;
  bool referenceFiltered = false;
  bench::interleaved(
      state,
      [&] {
        filtered = !filtered;
        QList<Json> shown;
        for (const Json &item : items) {
          // With the filter off, the state is not worked out at all. With it on, a device without
          // a state compares unequal to "running" and is left out.
          if (!filtered || devices::enterpriseDrawingState(item, kNow) == u"running") shown.append(item);
        }
        model.setItems(shown, kNow);
      },
      [&] {
        referenceFiltered = !referenceFiltered;
        proxy.setFilterFixedString(referenceFiltered ? QStringLiteral("running") : QString());
      },
      "qsortfilterproxymodel", bench::threadSeconds);
}

void BM_PowerChartPaint(benchmark::State &state) {
  Json trend = Json::array();
  // One point a minute for seven days: 7 * 24 * 60 = 10,080. The last point lies one minute before
  // the second of kNow.
  const qint64 start = kNow.toSecsSinceEpoch() - 10080 * 60;
  for (int i = 0; i < 10080; ++i) {
    trend.push_back(Json{{"observedAt", start + i * 60}, {"value", 20 + 10 * std::sin(i / 90.0)}});
  }
  business::EnterprisePowerChart::Input input;
  input.row = Json{{"objectName", "风机"}, {"trend", trend}};
  input.windowStart = QDateTime::fromSecsSinceEpoch(start, Qt::UTC);
  input.windowEnd = kNow;
  input.height = 150;
  business::EnterprisePowerChart chart(input);
  chart.resize(900, chart.height());
  // The image takes its size from the chart, so it has to be made after the resize.
  QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
  QPolygonF points;
  // The reference gets finished pixel positions, so placing the points is not in its time. The
  // sine is subtracted because y grows downwards: the line starts at (40, 136) and swings between
  // y 100 and 172.
  for (int i = 0; i < 10080; ++i) points.append(QPointF(40 + i * 852.0 / 10080, 64 + 72 - 36 * std::sin(i / 90.0)));
  QImage referenceImage(chart.size(), QImage::Format_ARGB32_Premultiplied);
  bench::interleaved(
      state,
      [&] {
        // Both sides clear their image first. Otherwise the smoothed line edges would be blended
        // over the previous frame and darken from one iteration to the next.
        image.fill(Qt::white);
        chart.render(&image);
      },
      [&] {
        referenceImage.fill(Qt::white);
        // The painter is local to the call, so it has ended before the next call fills the image
        // again.
        QPainter painter(&referenceImage);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(0x0f766e), 2));
        painter.drawPolyline(points);
      },
      "drawpolyline", bench::threadSeconds);
}

void BM_TelemetryExpiry(benchmark::State &state) {
  const QList<Json> rows = runtimeItems(2000, 0);
  std::optional<QDateTime> due;
  qint64 referenceDue = 0;
  bench::interleaved(
      state, [&] { due = business::enterpriseRuntimeExpiry(rows, kNow); },
      [&] {
        // Stays at the maximum if no row expires after now. Here the oldest rows decide: row 199
        // was received 199 seconds before now, and with its window of 300 seconds it expires 101
        // seconds after now.
        qint64 earliest = std::numeric_limits<qint64>::max();
        const qint64 now = kNow.toMSecsSinceEpoch();
        for (const Json &row : rows) {
          const qint64 window = row["freshness"]["windowSeconds"].get<qint64>() * 1000;
          for (const char *key : {"latestReceivedAt", "latestMeasurementObservedAt"}) {
            const QDateTime time = QDateTime::fromString(json::textOf(row[key]), Qt::ISODateWithMs);
            const qint64 end = time.toMSecsSinceEpoch() + window;
            // An end at or before now has already passed and must not count, or it would win the
            // minimum.
            if (end > now) earliest = std::min(earliest, end);
          }
        }
        referenceDue = earliest;
      },
      "fromstring_loop", bench::threadSeconds);
  // The results are kept outside the lambdas and used here, so the compiler cannot drop the work
  // as unused.
  benchmark::DoNotOptimize(due);
  benchmark::DoNotOptimize(referenceDue);
}

}  // namespace

BENCHMARK(BM_OutletTreeReload)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusFilterSwitch)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowerChartPaint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TelemetryExpiry)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Needs the application object, and comes before the benchmarks run because they create their
  // widgets themselves.
  kit::applyTheme(app, kit::Theme::application());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

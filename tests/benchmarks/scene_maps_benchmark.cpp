// The live scene map page against independent references in the same run, interleaved in every
// iteration, with the medians and their ratio as counters, on a scene of 1,000 points, 200 areas
// and 500 labelled connections:
//   - one paint of the 2D canvas (budget 8 ms) after a change of every value, of the selection and
//     of the zoom, against a plain widget drawing the same rectangles, lines and texts with
//     QPainter under the same transformation;
//   - a zoom step with the 1,000 hit targets recomputed and placed (budget 4 ms) against 1,000
//     plain child widgets given the same rectangles;
//   - a refresh of 1,000 node rows applied to the shown page (budget 16 ms) against a
//     QStandardItemModel reset with the same rows, shown in a QListView;
//   - a 16-action rule laid onto the 1,000 points (budget 1 ms) against nlohmann walking the same
//     layout for the same endpoints.
// The page's own first load goes to a closed loopback port and fails at once; nothing leaves the
// machine.

#include "foundation/async/clock.h"
#include "foundation/config/build_config.h"
#include "interleaved.h"
#include "devices/models/scene_rule_projection.h"
#include "devices/models/smart_scene_geometry.h"
#include "devices/models/smart_scene_texts.h"
#include "devices/screens/smart_scene_canvas.h"
#include "devices/screens/smart_scene_maps_screen.h"
#include "devices/services/smart_device_service.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

using namespace veltro;
using namespace veltro::devices;

namespace {

constexpr int kPoints = 1000;
constexpr int kAreas = 200;
constexpr int kConnections = 500;
constexpr double kWidth = 4000;
constexpr double kHeight = 3000;

std::string deviceOf(int i) { return "d" + std::to_string(i % 10); }
// The first 160 points stand for relays, as a rule's outputs name them; the rest for sensors.
std::string nodeOf(int i) { return i < 160 ? "relay" + std::to_string(i % 16) : "n" + std::to_string(i); }

SmartSceneMap bigScene() {
  Json areas = Json::array();
  for (int i = 0; i < kAreas; ++i) {
    const int col = i % 20, row = i / 20;
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", 40 + (i * 7) % 200, 80 + (i * 13) % 150, 120 + (i * 3) % 120);
    areas.push_back(Json{{"id", "a" + std::to_string(i)}, {"name", "区域 " + std::to_string(i)}, {"type", "production"},
                         {"x", col * 200 + 5}, {"y", row * 300 + 5}, {"width", 190}, {"height", 290}, {"color", colour}});
  }
  Json points = Json::array();
  for (int i = 0; i < kPoints; ++i) {
    const int col = i % 40, row = i / 40;
    points.push_back(Json{{"id", "p" + std::to_string(i)}, {"label", "点位 " + std::to_string(i)}, {"widget", "sensor"},
                          {"device_id", deviceOf(i)}, {"node_id", nodeOf(i)}, {"x", col * 100}, {"y", row * 120},
                          {"width", 90}, {"height", 100}, {"area_id", "a" + std::to_string((row / 3) * 20 + col / 2)}});
  }
  Json connections = Json::array();
  for (int i = 0; i < kConnections; ++i) {
    connections.push_back(Json{{"source", "p" + std::to_string(2 * i)}, {"target", "p" + std::to_string(2 * i + 41)},
                               {"directed", true}, {"label", "管线 " + std::to_string(i)}});
  }
  return SmartSceneMap::fromJson(Json{{"scene_id", "big"},
                                      {"name", "大型场景"},
                                      {"layout", {{"version", 2},
                                                  {"width", kWidth},
                                                  {"height", kHeight},
                                                  {"areas", areas},
                                                  {"points", points},
                                                  {"connections", connections}}}});
}

Json nodeRows(int round) {
  Json rows = Json::array();
  for (int i = 0; i < kPoints; ++i) {
    rows.push_back(Json{{"device_id", deviceOf(i)}, {"node_id", nodeOf(i)}, {"name", "节点 " + std::to_string(i)},
                        {"value", 12.5 + (i + round) % 17}, {"unit", "mA"}, {"telemetry_stale", false}, {"quality", "ok"},
                        {"can_control", false}});
  }
  return rows;
}

// The page of the big scene, shown at 1280 x 720 with its values applied.
struct ShownPage {
  async::FakeClock clock;
  SmartDeviceService service{QStringLiteral("org_member:7"), QStringLiteral("tok"), clock};
  std::unique_ptr<SmartSceneMapRuntime> page;
  SmartSceneMap scene = bigScene();

  ShownPage() {
    page = std::make_unique<SmartSceneMapRuntime>(QStringLiteral("big"), service, [] { return true; });
    page->resize(1280, 720);
    page->show();
    // The first load fails on the closed port; then the scene is applied as a load would.
    const double until = bench::wallSeconds() + 10;
    while (page->state().loading() && bench::wallSeconds() < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    apply(0);
    QCoreApplication::processEvents();
  }
  void apply(int round) {
    page->state().applyLoaded(scene, nodeRows(round), {});
    Q_EMIT page->state().changed();
  }
};

// Made on first use, gone before the application.
std::unique_ptr<ShownPage> g_shown;
ShownPage &shownPage() {
  if (!g_shown) g_shown = std::make_unique<ShownPage>();
  return *g_shown;
}

// The reference drawing: the same fill, area boxes with names, lines with their labels on white
// boxes, and point tiles with two texts, in scene units under the canvas's transformation.
class PlainScene : public QWidget {
 public:
  PlainScene(const SmartSceneMap &scene, const QTransform &view) : m_view(view) {
    for (const Json &area : scene.areas()) {
      m_areas.append({*sceneAreaBounds(area), QString::fromStdString(area["name"].get<std::string>()),
                      QColor::fromRgba(sceneAreaColor(area, 0xFFE0E0E0))});
    }
    QHash<QString, QPointF> centres;
    for (const Json &point : scene.points()) {
      const QRectF r = scenePointBounds(scene, point);
      const QString id = QString::fromStdString(point["id"].get<std::string>());
      centres.insert(id, r.center());
      m_tiles.append({r, QString::fromStdString(point["label"].get<std::string>()), QStringLiteral("13.5 mA")});
    }
    for (const Json &link : scene.connections()) {
      m_lines.append({centres.value(QString::fromStdString(link["source"].get<std::string>())),
                      centres.value(QString::fromStdString(link["target"].get<std::string>())),
                      QString::fromStdString(link["label"].get<std::string>())});
    }
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(m_view);
    p.fillRect(QRectF(0, 0, kWidth, kHeight), QColor(0xFFE6E8EA));
    for (const Box &area : m_areas) {
      p.setPen(QPen(QColor(0xFF707880), 1));
      p.setBrush(area.colour);
      p.drawRoundedRect(area.r, 8, 8);
      p.setPen(Qt::white);
      p.drawText(area.r.adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, area.text);
    }
    const QFontMetricsF metrics(p.font());
    for (const Line &line : m_lines) {
      p.setPen(QPen(Qt::white, 4));
      p.drawLine(line.a, line.b);
      p.setPen(QPen(QColor(0xFF34454F), 2));
      p.drawLine(line.a, line.b);
      const QPointF mid = (line.a + line.b) / 2;
      const QSizeF size(metrics.horizontalAdvance(line.text), metrics.height());
      const QRectF box(mid.x() - size.width() / 2 - 3, mid.y() - size.height() / 2 - 3, size.width() + 6, size.height() + 6);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawRoundedRect(box, 3, 3);
      p.setPen(QColor(0xFF34454F));
      p.drawText(box, Qt::AlignCenter, line.text);
    }
    for (const Tile &tile : m_tiles) {
      p.setPen(QPen(QColor(0xFFC0C8CC), 1));
      p.setBrush(Qt::white);
      p.drawRoundedRect(tile.r, 8, 8);
      const QRectF inner = tile.r.adjusted(8, 8, -8, -8);
      p.setPen(Qt::black);
      p.drawText(QRectF(inner.left(), inner.top(), inner.width(), inner.height() / 2), Qt::AlignVCenter | Qt::TextSingleLine,
                 tile.label);
      p.drawText(QRectF(inner.left(), inner.center().y(), inner.width(), inner.height() / 2), Qt::AlignVCenter | Qt::TextSingleLine,
                 tile.value);
    }
  }

 private:
  struct Box {
    QRectF r;
    QString text;
    QColor colour;
  };
  struct Line {
    QPointF a, b;
    QString text;
  };
  struct Tile {
    QRectF r;
    QString label, value;
  };
  QTransform m_view;
  QList<Box> m_areas;
  QList<Line> m_lines;
  QList<Tile> m_tiles;
};

// The canvas paints from two cached pictures (the scene; the live values over it). Each paint
// timed here is one the user sees after a change, made untimed between the pairs: every value
// new (the values' picture drawn again), another point selected (only its border over the
// pictures), or a zoom step between the fit and 0.8 of it, which keeps the whole scene in view
// (both pictures drawn again, nothing left out as off screen).
enum class CanvasChange { values, selection, zoom };

void canvasPaint(benchmark::State &state, CanvasChange change) {
  ShownPage &shown = shownPage();
  SmartSceneCanvas *canvas = shown.page->canvas();
  canvas->fit();
  PlainScene plain(shown.scene, canvas->view());
  plain.resize(canvas->size());
  QImage ours(canvas->size(), QImage::Format_ARGB32_Premultiplied);
  QImage reference(canvas->size(), QImage::Format_ARGB32_Premultiplied);
  canvas->render(&ours);
  int round = 0;
  const auto next = [&] {
    ++round;
    switch (change) {
      case CanvasChange::values:
        shown.apply(round);
        break;
      case CanvasChange::selection:
        shown.page->state().selectObject(QStringLiteral("p") + QString::number(round * 37 % kPoints));
        break;
      case CanvasChange::zoom:
        canvas->zoomBy(round % 2 ? 0.8 : 1.25, QPointF(canvas->width() / 2.0, canvas->height() / 2.0));
        break;
    }
  };
  next();
  const int sceneBuilds = canvas->sceneLayerBuilds();
  const int valueBuilds = canvas->valueLayerBuilds();
  bench::interleaved(
      state, [&] { canvas->render(&ours); }, [&] { plain.render(&reference); }, "plain_painter", bench::wallSeconds, next);
  state.counters["scene_builds"] = canvas->sceneLayerBuilds() - sceneBuilds;
  state.counters["value_builds"] = canvas->valueLayerBuilds() - valueBuilds;
  shown.page->state().clearSelection();
  canvas->fit();
}

void BM_CanvasPaintAfterValues(benchmark::State &state) { canvasPaint(state, CanvasChange::values); }
void BM_CanvasPaintAfterSelection(benchmark::State &state) { canvasPaint(state, CanvasChange::selection); }
void BM_CanvasPaintAfterZoom(benchmark::State &state) { canvasPaint(state, CanvasChange::zoom); }

void BM_ZoomStep(benchmark::State &state) {
  ShownPage &shown = shownPage();
  SmartSceneCanvas *canvas = shown.page->canvas();
  canvas->fit();
  const QPointF anchor(canvas->width() / 2.0, canvas->height() / 2.0);
  QList<QRectF> bounds;
  for (const Json &point : shown.scene.points()) bounds.append(scenePointBounds(shown.scene, point));
  QWidget plain;
  plain.resize(canvas->size());
  QList<QWidget *> targets;
  for (int i = 0; i < kPoints; ++i) targets.append(new QWidget(&plain));
  plain.show();
  QTransform view = canvas->view();
  bool in = true;
  bool inPlain = true;
  bench::interleaved(
      state,
      [&] {
        canvas->zoomBy(in ? 1.25 : 0.8, anchor);
        in = !in;
      },
      [&] {
        // The same step: scale about the anchor, then every target at least 48 px, inside the scene.
        const double factor = inPlain ? 1.25 : 0.8;
        inPlain = !inPlain;
        view = view * QTransform::fromTranslate(-anchor.x(), -anchor.y()) * QTransform::fromScale(factor, factor) *
               QTransform::fromTranslate(anchor.x(), anchor.y());
        const double zoom = view.m11();
        const double least = 48 / zoom;
        for (int i = 0; i < kPoints; ++i) {
          const QRectF &r = bounds.at(i);
          const double w = std::max(r.width(), least), h = std::max(r.height(), least);
          const double left = std::clamp(r.center().x() - w / 2, 0.0, std::max(0.0, kWidth - w));
          const double top = std::clamp(r.center().y() - h / 2, 0.0, std::max(0.0, kHeight - h));
          targets[i]->setGeometry(view.mapRect(QRectF(left, top, w, h)).toAlignedRect());
        }
        plain.update();
      },
      "plain_set_geometry", bench::wallSeconds);
  canvas->fit();
}

void BM_NodeRefresh(benchmark::State &state) {
  ShownPage &shown = shownPage();
  QStandardItemModel reference;
  QListView plain;
  plain.setModel(&reference);
  plain.resize(1280, 720);
  plain.show();
  QCoreApplication::processEvents();
  int round = 0;
  int roundPlain = 0;
  bench::interleaved(
      state, [&] { shown.apply(++round); },
      [&] {
        const Json rows = nodeRows(++roundPlain);
        reference.clear();
        for (const Json &row : rows) {
          auto *item = new QStandardItem(QString::fromStdString(row["name"].get<std::string>()));
          item->setData(sceneNumberText(row["value"].get<double>()) + QStringLiteral(" mA"), Qt::ToolTipRole);
          reference.appendRow(item);
        }
      },
      "standard_model_reset", bench::wallSeconds);
}

SmartRule sixteenActions() {
  Json actions = Json::array();
  for (int k = 0; k < 16; ++k) {
    actions.push_back(Json{{"device_id", "d" + std::to_string(k % 10)},
                           {"action", {{"type", "relay"}, {"relay_index", k}, {"target_state", true}}}});
  }
  return SmartRule::fromJson(Json{{"rule_id", "r16"},
                                  {"device_id", "d0"},
                                  {"enabled", true},
                                  {"state", "idle"},
                                  {"definition", {{"name", "十六路联动"}, {"sensor_id", "n170"}, {"actions", actions}}}});
}

void BM_RuleProjection(benchmark::State &state) {
  const SmartSceneMap scene = bigScene();
  const SmartRule rule = sixteenActions();
  const Json layoutPoints = scene.points();
  std::size_t sink = 0;
  bench::interleaved(
      state,
      [&] {
        const SceneRuleProjection projection(rule, scene);
        sink += projection.connections.size();
      },
      [&] {
        // The same endpoints found by walking the layout with nlohmann, then the arrows' pairs.
        std::vector<std::pair<std::string, std::string>> ends{{"d0", "n170"}};
        for (const Json &row : rule.definition["actions"]) {
          ends.emplace_back(row["device_id"].get<std::string>(), "relay" + std::to_string(row["action"]["relay_index"].get<int>()));
        }
        std::vector<std::vector<std::string>> ids(ends.size());
        for (std::size_t e = 0; e < ends.size(); ++e) {
          for (const Json &point : layoutPoints) {
            if (point["device_id"].get<std::string>() == ends[e].first && point["node_id"].get<std::string>() == ends[e].second) {
              ids[e].push_back(point["id"].get<std::string>());
            }
          }
        }
        Json links = Json::array();
        for (const std::string &from : ids[0]) {
          for (std::size_t e = 1; e < ids.size(); ++e) {
            for (const std::string &to : ids[e]) {
              if (from != to) links.push_back(Json{{"source", from}, {"target", to}, {"directed", true}});
            }
          }
        }
        sink += links.size();
      },
      "nlohmann_walk", bench::wallSeconds);
  benchmark::DoNotOptimize(sink);
}

}  // namespace

BENCHMARK(BM_CanvasPaintAfterValues)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasPaintAfterSelection)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasPaintAfterZoom)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeRefresh)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleProjection)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Port 1 of the loopback: the page's own load is refused at once.
  BuildConfig::overrideOrigin(QStringLiteral("http://127.0.0.1:1"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_shown.reset();
  return 0;
}

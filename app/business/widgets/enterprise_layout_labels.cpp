/*
 * Places name labels one after another: a label tries its preferred box, then rings of boxes
 * around its object, and takes the first that meets no obstacle. Labels without an asset, device
 * or outlet go first and avoid only one another; asset-type labels then avoid the asset boxes and
 * all labels placed so far. Both groups therefore have their own obstacle set, and the order of
 * placing decides the result. Text is measured in screen pixels and divided by the scale, since
 * boxes are kept in layout units.
 */
#include "business/widgets/enterprise_layout_labels.h"

#include "devices/models/smart_json.h"

#include <QFontMetricsF>
#include <QHash>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace veltro::business {

using devices::smartFind;
using devices::smartNumber;

namespace {

QString textOrEmpty(const Json &object, std::string_view key) {
  const Json *value = smartFind(object, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

double number(const Json &object, std::string_view key, double fallback) {
  return smartNumber(smartFind(object, key)).value_or(fallback);
}

bool hasAsset(const Json &object) {
  const Json *value = smartFind(object, "enterpriseAssetId");
  return value && !value->is_null();
}

// The boxes a label must not overlap, already grown by the 4-unit gap, bucketed on a grid so that a
// tried box is checked only against its neighbours (hundreds of labels try up to 800 boxes each).
class Obstacles {
 public:
  void add(const QRectF &box) {
    const QRectF grown = box.adjusted(-4, -4, 4, 4);
    const int index = int(m_boxes.size());
    m_boxes.append(grown);
    const QRect cells = cellsOf(grown);
    // Bounds the grid entries one box can make: 32 by 32 cells still go into the grid, 33 by 33 go
    // to the list that free() always scans. The product is 64-bit because clamped cells can span
    // two million each way.
    if (qint64(cells.width()) * cells.height() > kMaxCells) {
      m_large.append(index);
      return;
    }
    for (int y = cells.top(); y <= cells.bottom(); ++y)
      for (int x = cells.left(); x <= cells.right(); ++x) m_grid[key(x, y)].append(index);
  }

  // Touching is no overlap.
  [[nodiscard]] bool free(const QRectF &box) const {
    for (const int index : m_large)
      if (overlaps(m_boxes[index], box)) return false;
    // Overlapping boxes share at least one cell, so looking only at this box's cells misses none.
    // A box over too many cells is compared with the whole list instead.
    const QRect cells = cellsOf(box);
    if (qint64(cells.width()) * cells.height() > kMaxCells) {
      for (const QRectF &other : m_boxes)
        if (overlaps(other, box)) return false;
      return true;
    }
    for (int y = cells.top(); y <= cells.bottom(); ++y) {
      for (int x = cells.left(); x <= cells.right(); ++x) {
        const auto it = m_grid.constFind(key(x, y));
        if (it == m_grid.constEnd()) continue;
        for (const int index : it.value())
          if (overlaps(m_boxes[index], box)) return false;
      }
    }
    return true;
  }

 private:
  static constexpr double kCell = 64;
  static constexpr qint64 kMaxCells = 1024;

  static bool overlaps(const QRectF &a, const QRectF &b) {
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
  }
  // Floor, not truncation, puts -10 in cell -1 and not in cell 0. The clamp keeps the cast to int
  // defined for huge coordinates; overlaps() still decides on the exact boxes.
  static int cell(double v) { return int(std::clamp(std::floor(v / kCell), -1e6, 1e6)); }
  static QRect cellsOf(const QRectF &box) {
    return QRect(QPoint(cell(box.left()), cell(box.top())), QPoint(cell(box.right()), cell(box.bottom())));
  }
  // The casts through quint32 stop a negative cell from spreading its sign bits over the other
  // half of the key.
  static quint64 key(int x, int y) { return (quint64(quint32(x)) << 32) | quint32(y); }

  QList<QRectF> m_boxes;
  QList<int> m_large;
  QHash<quint64, QList<int>> m_grid;
};

}  // namespace

EnterpriseNameLabels enterpriseNameLabels(const EnterpriseNameLabelInput &input) {
  // The scale divides below, so zero or a negative value counts as 1.
  const double s = input.scale > 0 ? input.scale : 1;
  Obstacles obstaclesA;
  Obstacles obstaclesB;
  for (const Json &item : input.candidates) {
    if (!hasAsset(item)) continue;
    // An asset without a size counts as 48 by 48 here: at (100, 100) it blocks 94 to 154, and 90
    // to 158 once add() has put its gap on.
    obstaclesA.add(QRectF(number(item, "x", 0), number(item, "y", 0), number(item, "width", 48), number(item, "height", 48))
                          .adjusted(-6, -6, 6, 6));
  }
  const auto labelAsset = [](const Json &item) {
    const QString layer = textOrEmpty(item, "runtimeLayer");
    return layer == u"outlet" || layer == u"device" || hasAsset(item);
  };
  QList<const Json *> ordered;
  for (const Json &item : input.candidates)
    if (!labelAsset(item)) ordered.append(&item);
  for (const Json &item : input.candidates)
    if (labelAsset(item)) ordered.append(&item);

  // A build uses a handful of sizes: measure with one metrics object per size and weight.
  std::vector<std::pair<int, QFontMetricsF>> metricsCache;
  // The reference points into the vector and is good only until the next call, which may move the
  // elements.
  const auto metricsFor = [&](int pixelSize, int weight) -> const QFontMetricsF & {
    const int key = pixelSize * 1000 + weight;
    for (const auto &[cached, metrics] : metricsCache)
      if (cached == key) return metrics;
    QFont font = input.baseFont;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    metricsCache.emplace_back(key, QFontMetricsF(font));
    return metricsCache.back().second;
  };

  EnterpriseNameLabels out;
  for (const Json *itemPtr : ordered) {
    const Json &item = *itemPtr;
    const QString layer = textOrEmpty(item, "runtimeLayer");
    // Only an explicit false hides a layer; a missing or non-boolean entry leaves it shown.
    if (const Json *on = smartFind(input.labelLayers, layer.toStdString()); on && on->is_boolean() && !on->get<bool>()) continue;
    QString text = textOrEmpty(item, "name");
    if (text.isEmpty()) text = textOrEmpty(item, "label");
    if (text.isEmpty()) continue;
    if (layer == u"area" && !text.contains(u"车间") && !text.contains(u"制泥区")) continue;
    const bool asset = labelAsset(item);
    const bool outlet = layer == u"outlet";
    const QPointF c(number(item, "x", 0) + number(item, "width", 0) / 2, number(item, "y", 0) + number(item, "height", 0) / 2);
    double screenSize;
    int weight;
    if (asset) {
      screenSize = outlet ? 10 : 9;
      weight = outlet ? 600 : 400;
    } else {
      // Interactive text is 16 pixels at the fitted scale, 18 at twice and 20 from three times on;
      // zooming out below the fit keeps 16.
      screenSize = input.interactive ? std::clamp(16 + 2 * (s / input.fitScale - 1), 16.0, 20.0)
                                     : (input.windowWidth >= 600 ? 16.0 : 10.0);
      weight = 800;
    }
    const QFontMetricsF &metrics = metricsFor(std::max(1, int(std::lround(screenSize))), weight);
    const double wrap = asset ? 120 : 150;
    const QRectF measured = metrics.boundingRect(QRectF(0, 0, wrap, 1e6), Qt::TextWordWrap, text);
    const double w = std::ceil(measured.width() / s) + 12;
    const double h = std::ceil(measured.height() * 1.15 / s) + 10;
    const double m = 8 / s;
    const auto at = [&](double x, double y) {
      // Keeps 8 screen pixels to the sheet's edge. For a label larger than the sheet the upper
      // bound becomes the margin itself, as std::clamp needs ordered bounds.
      x = std::clamp(x, m, std::max(m, input.width - w - m));
      y = std::clamp(y, m, std::max(m, input.height - h - m));
      return QRectF(x, y, w, h);
    };
    const Obstacles &obstacles = asset ? obstaclesA : obstaclesB;
    const auto free = [&](const QRectF &box) { return obstacles.free(box); };
    // Asset labels start on rows 64 units apart: a centre at y 150 gives row 2 and a top of 152.
    const double top = asset ? 64 * std::round(c.y() / 64) + 24 : c.y() - h / 2;
    QRectF box = at(c.x() - w / 2, top);
    if (!free(box)) {
      bool found = false;
      int ring = 0;
      // Rings grow by 24 units with 16 directions each, so nearer places win. If none is free, the
      // label keeps its first box and overlaps there.
      for (double r = 24; r < input.layoutWidth && ring < kEnterpriseLabelMaxRings && !found; r += 24, ++ring) {
        for (int k = 0; k < 16; ++k) {
          const double a = k * M_PI / 8;
          const QRectF candidate = at(c.x() - w / 2 + r * std::cos(a), c.y() - h / 2 + r * std::sin(a));
          if (free(candidate)) {
            box = candidate;
            found = true;
            break;
          }
        }
      }
    }
    obstaclesA.add(box);
    if (!asset) obstaclesB.add(box);
    if (asset && QLineF(c, box.center()).length() > 40) out.leaders.append(QLineF(c, box.center()));
    EnterpriseNameLabel label;
    label.id = textOrEmpty(item, "id");
    label.text = text;
    label.box = box;
    label.asset = asset;
    label.outlet = outlet;
    const Json *selectable = smartFind(item, "runtimeSelectable");
    label.selectable = !(selectable && selectable->is_boolean() && !selectable->get<bool>());
    if (const Json *state = smartFind(item, "telemetryState"); state && state->is_string())
      label.state = json::qstr(state->get<std::string>());
    label.screenPixelSize = screenSize;
    label.weight = weight;
    out.labels.append(std::move(label));
  }
  return out;
}

}  // namespace veltro::business

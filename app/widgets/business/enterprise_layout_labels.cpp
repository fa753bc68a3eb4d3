/*
 * Places name labels on a plan so that they avoid each other, and returns their boxes, styles and
 * leader lines. Labels that are not assets are placed first and avoid only one another; asset
 * labels come after and avoid the padded asset footprints and every label placed so far. Each
 * label tries a preferred spot, then rings around its item's centre. Positions are in layout
 * units, while font sizes are in screen pixels, so measured text is divided by the scale.
 */
#include "widgets/business/enterprise_layout_labels.h"

#include "models/devices/smart_json.h"

#include <QFontMetricsF>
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

}  // namespace

EnterpriseNameLabels enterpriseNameLabels(const EnterpriseNameLabelInput &input) {
  const double s = input.scale > 0 ? input.scale : 1;
  QList<QRectF> obstaclesA;
  QList<QRectF> obstaclesB;
  for (const Json &item : input.candidates) {
    if (!hasAsset(item)) continue;
    // A missing size counts as 48 by 48, and 6 is added on each side: an asset at (100, 100)
    // without a size blocks 94 to 154 on both axes.
    obstaclesA.append(QRectF(number(item, "x", 0), number(item, "y", 0), number(item, "width", 48), number(item, "height", 48))
                          .adjusted(-6, -6, 6, 6));
  }
  const auto labelAsset = [](const Json &item) {
    const QString layer = textOrEmpty(item, "runtimeLayer");
    return layer == u"outlet" || layer == u"device" || hasAsset(item);
  };
  QList<const Json *> ordered;
  // Two passes put non-assets first and keep the input order within each group; earlier labels get
  // first pick of the space.
  for (const Json &item : input.candidates)
    if (!labelAsset(item)) ordered.append(&item);
  for (const Json &item : input.candidates)
    if (labelAsset(item)) ordered.append(&item);

  EnterpriseNameLabels out;
  for (const Json *itemPtr : ordered) {
    const Json &item = *itemPtr;
    const QString layer = textOrEmpty(item, "runtimeLayer");
    // Only an explicit false hides a layer; a missing or non-boolean entry leaves its labels
    // shown.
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
      // Grows with zoom beyond the fitted scale: 16 at the fit, 18 at twice it, 20 from three
      // times on, and never below 16 when zoomed out.
      screenSize = input.interactive ? std::clamp(16 + 2 * (s / input.fitScale - 1), 16.0, 20.0)
                                     : (input.windowWidth >= 600 ? 16.0 : 10.0);
      weight = 800;
    }
    QFont font = input.baseFont;
    font.setPixelSize(std::max(1, int(std::lround(screenSize))));
    font.setWeight(QFont::Weight(weight));
    const QFontMetricsF metrics(font);
    const double wrap = asset ? 120 : 150;
    const QRectF measured = metrics.boundingRect(QRectF(0, 0, wrap, 1e6), Qt::TextWordWrap, text);
    // At scale 0.5 a text measured 100 pixels wide needs 200 units, plus 12 of padding, so 212.
    const double w = std::ceil(measured.width() / s) + 12;
    const double h = std::ceil(measured.height() * 1.15 / s) + 10;
    const double m = 8 / s;
    const auto at = [&](double x, double y) {
      // The inner max keeps the upper bound from falling below the lower one, which std::clamp
      // requires; a label too wide for the plan then sits at the margin.
      x = std::clamp(x, m, std::max(m, input.width - w - m));
      y = std::clamp(y, m, std::max(m, input.height - h - m));
      return QRectF(x, y, w, h);
    };
    const QList<QRectF> &obstacles = asset ? obstaclesA : obstaclesB;
    const auto free = [&](const QRectF &box) {
      for (const QRectF &other : obstacles) {
        const QRectF grown = other.adjusted(-4, -4, 4, 4);
        // Touching is no overlap.
        if (grown.left() < box.right() && box.left() < grown.right() && grown.top() < box.bottom() && box.top() < grown.bottom())
          return false;
      }
      return true;
    };
    // Asset labels snap to rows 64 units apart, so neighbours line up: a centre at y 100 rounds to
    // row 128 and gives a top of 152.
    const double top = asset ? 64 * std::round(c.y() / 64) + 24 : c.y() - h / 2;
    QRectF box = at(c.x() - w / 2, top);
    if (!free(box)) {
      bool found = false;
      int ring = 0;
      // Tries 16 directions, 22.5 degrees apart, on rings 24 units apart, and takes the first free
      // box. If none is free, the preferred box stays although it overlaps.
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
    obstaclesA.append(box);
    if (!asset) obstaclesB.append(box);
    // A label whose centre lies more than 40 units from its asset's centre gets a line joining the
    // two.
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

#pragma once
// The name labels of the 2D layout drawing: which objects get one, how large it is at the current
// scale (constant on screen) and where it goes so that it covers neither earlier labels nor the
// enterprise assets; a device, outlet or asset label placed away from its object gets a leader.
// Computed on every change of the view's transform.

#include "foundation/json/json.h"

#include <QFont>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

namespace veltro::business {

struct EnterpriseNameLabelInput {
  QList<Json> candidates;  // the annotated areas, then the points
  Json labelLayers = Json::object();
  double width = 1200;        // sheet body W
  double height = 800;        // sheet body H
  double layoutWidth = 1200;  // the layout's own "width" (1200 when absent)
  double scale = 1;
  double fitScale = 1;
  bool interactive = false;
  int windowWidth = 1280;
  QFont baseFont;
};

struct EnterpriseNameLabel {
  QString id;
  QString text;
  QRectF box;  // layout units, in the drawing body
  bool asset = false;
  bool outlet = false;
  bool selectable = true;
  std::optional<QString> state;
  double screenPixelSize = 16;  // the text's size on screen
  int weight = 400;
};

struct EnterpriseNameLabels {
  QList<EnterpriseNameLabel> labels;
  QList<QLineF> leaders;  // object centre to label centre
};

// The search stops after this many rings (r up to 1,200, the reach of the default width), whatever
// the layout's width: a width of a million would try some 40,000 rings per label.
inline constexpr int kEnterpriseLabelMaxRings = 50;

[[nodiscard]] EnterpriseNameLabels enterpriseNameLabels(const EnterpriseNameLabelInput &input);

}  // namespace veltro::business

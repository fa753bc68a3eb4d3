#pragma once
// The enterprise layout drawn as a drawing sheet with QPainter in layout units: an optional title
// block (title, number, date, scale, legend, north arrow) above the body with its areas, assets,
// outlets and chimneys, smart points with their live values, connections and the name labels. In
// preview mode the sheet is fitted to the box; in interactive mode it pans and zooms (0.02 to 8)
// with "缩小图纸" and "放大图纸". Taps report an object's id; the scene view owns the selection.
//
// Element keys: "enterprise-drawing-2d-viewer" (interactive) or "enterprise-drawing-2d-preview",
// "enterprise-drawing-object-<id>", "drawing-status-<id>", "drawing-label-<id>" (asset labels),
// "drawing-zoom-out", "drawing-zoom-in".

#include "foundation/json/json.h"
#include "devices/models/smart_scene_map.h"
#include "business/widgets/enterprise_layout_labels.h"
#include "kit/banded_layer.h"
#include "kit/theme.h"

#include <QHash>
#include <QFont>
#include <QLineF>
#include <QPointer>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace veltro::business {

struct EnterpriseLayout2dInput {
  devices::SmartSceneMap scene;
  QList<Json> runtimeNodes;
  std::function<void(const QString &id)> onSelect;
  bool interactive = false;
  bool showZoomControls = false;
  std::optional<QString> selectedId;
  int resetRevision = 0;
};

// "图号：A-01    日期：2026-10-31" from the drawing block.
[[nodiscard]] QString enterpriseDrawingDetails(const Json &drawing);
// The drawing's title: the block's non-blank title, else the scene's name.
[[nodiscard]] QString enterpriseDrawingTitle(const Json &drawing, const QString &sceneName);
// An area's colour: its hexadecimal "color" (a leading "#" allowed) made opaque, else `fallback`.
[[nodiscard]] QColor enterpriseAreaColor(const Json &area, const QColor &fallback);

class EnterpriseLayout2dView : public QWidget {
  Q_OBJECT

 public:
  explicit EnterpriseLayout2dView(EnterpriseLayout2dInput input, QWidget *parent = nullptr);
  ~EnterpriseLayout2dView() override;

  // New properties from the scene view; a new reset counter or scene id fits the sheet again.
  void setInput(EnterpriseLayout2dInput input);
  [[nodiscard]] const EnterpriseLayout2dInput &input() const { return m_input; }

  [[nodiscard]] double headerHeight() const { return m_headerHeight; }
  [[nodiscard]] QSizeF sheetSize() const;
  // Interactive: the transform's largest axis scale; preview: the preview scale.
  [[nodiscard]] double currentScale() const;
  [[nodiscard]] double fitScale() const { return m_fitScale; }
  [[nodiscard]] double previewScale() const { return m_previewScale; }
  [[nodiscard]] QTransform sheetTransform() const;
  [[nodiscard]] bool viewportKnown() const { return m_viewport.has_value(); }
  [[nodiscard]] const EnterpriseNameLabels &nameLabels() const { return m_labels; }

  void zoom(double factor);
  void fit();
  // How often the cached picture of the drawing was made again (every new input, view or size).
  [[nodiscard]] int pictureBuilds() const { return m_picture.builds(); }

 Q_SIGNALS:
  // A pointer went down at this position of the view.
  void pointerDown(QPointF position);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  struct Target {
    QPointer<QWidget> widget;
    QPointer<QWidget> dot;
    QRectF box;  // body coordinates, before rotation
    double rotation = 0;
    bool point = false;
    bool outletIcon = false;
    QColor dotColor;
  };
  // A connection as drawn.
  struct Line {
    QLineF line;
    bool highlighted = false;
    bool directed = false;
  };
  void select(const QString &id);
  void rebuildTargets();
  void layoutTargets();
  void relayout();
  void computeHeader();
  void computeConnections();
  void computeLabels();
  void setTransformTo(const QTransform &transform);
  // The paint of the cached picture runs in bands on several threads at once: it reads what
  // `prepareFrame` took from the theme and the widgets, and draws only what meets its band
  // (`shown`, in the coordinates it paints in).
  void prepareFrame();
  void paintDrawing(QPainter &painter, const kit::BandedLayer::Band &band) const;
  void paintSheet(QPainter &painter, const QRectF &shown) const;
  void paintArea(QPainter &painter, const Json &area) const;
  void paintPoint(QPainter &painter, const Json &point) const;
  void paintConnections(QPainter &painter, const QRectF &shown) const;
  void paintHeader(QPainter &painter) const;
  void paintLabels(QPainter &painter, const QRectF &shown) const;
  void layOutLabels();
  [[nodiscard]] bool deviceLayerOn() const;
  [[nodiscard]] bool selected(const Json &object) const;

  EnterpriseLayout2dInput m_input;
  Json m_drawing = Json::object();
  Json m_areas = Json::array();
  Json m_orderedAreas = Json::array();
  Json m_points = Json::array();
  Json m_connections = Json::array();
  // Per ordered area and per point: the body's part it may draw in.
  QList<QRectF> m_areaReach;
  QList<QRectF> m_pointReach;
  QList<Line> m_lines;
  double m_headerHeight = 0;
  QTransform m_transform;
  std::optional<QSizeF> m_viewport;
  double m_previewScale = 1;
  double m_fitScale = 1;
  EnterpriseNameLabels m_labels;
  QList<Target> m_targets;
  QList<QPointer<QWidget>> m_labelTargets;
  QWidget *m_zoomCard = nullptr;
  std::optional<QPointF> m_dragFrom;
  QTransform m_dragTransform;
  // The drawing as last painted, made again when the revision (every relayout), the size, the
  // pixel ratio or the theme moved.
  kit::BandedLayer m_picture;
  int m_revision = 0;
  // A label's text as shaped: glyph runs with their top left at the origin, and its height.
  struct ShapedLabel {
    QList<QGlyphRun> runs;
    double height = 0;
  };
  struct Frame {
    struct Label {
      QRectF box;  // on screen
      std::shared_ptr<const ShapedLabel> text;
    };
    kit::ColorScheme colors;
    QFont baseFont;
    QTransform transform;
    double scale = 1;
    QList<std::pair<QRectF, QColor>> dots;
    QList<Label> labels;
  };
  Frame m_frame;
  // Shaped label texts by text, font and width.
  QHash<QString, std::shared_ptr<const ShapedLabel>> m_labelTexts;
};

}  // namespace veltro::business

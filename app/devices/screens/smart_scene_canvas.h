#pragma once
// The 2D canvas of a live scene: the scene drawn in scene units under one view transformation
// (fit, wheel zoom 0.05..4, drag to pan), areas with their colours and names, the connections, one
// tile per point with its live value, and a touch target per point that keeps 48 screen pixels at
// any zoom. The keyboard walks the points (Tab, arrows) and Enter selects the current one.

#include "devices/models/scene_rule_projection.h"
#include "kit/banded_layer.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QGlyphRun>
#include <QTransform>
#include <QWidget>

class QAbstractButton;
class QPainter;

namespace veltro::devices {

class SmartSceneMapRuntimeState;

class SmartSceneCanvas : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMinZoom = 0.05;
  static constexpr double kMaxZoom = 4.0;

  explicit SmartSceneCanvas(const SmartSceneMapRuntimeState &state, QWidget *parent = nullptr);

  // The scene or its values changed: bounds, targets and the picture are made again.
  void refresh();
  // A pure scale that shows the whole scene; drops the user's zoom and pan.
  void fit();
  // Zooms by `factor` about `anchor` (widget pixels), within the zoom limits.
  void zoomBy(double factor, QPointF anchor);
  void panBy(QPointF delta);

  [[nodiscard]] const QTransform &view() const { return m_view; }
  [[nodiscard]] double zoom() const;
  // Ids of the points in layout order, and the one the keyboard is on (-1: none).
  [[nodiscard]] const QStringList &pointIds() const { return m_pointIds; }
  [[nodiscard]] int currentPoint() const { return m_current; }
  // Areas drawn (those with a size), parent first.
  [[nodiscard]] const QStringList &drawnAreas() const { return m_areaIds; }
  [[nodiscard]] int drawnConnections() const { return int(m_connections.size()); }
  // The projected rule's arrows in scene units, and its layer ("scene-rule-connections").
  [[nodiscard]] const QList<SceneRuleArrow> &ruleArrows() const { return m_arrows; }
  [[nodiscard]] QWidget *ruleLayer() const { return m_ruleLayer; }
  // A point tile's border as drawn: its colour and width.
  [[nodiscard]] std::pair<QColor, double> tileBorder(const QString &pointId) const;
  // How often the cached pictures were drawn again: the scene's (areas, connections, tiles and
  // their names) and the live one (values and their icons).
  [[nodiscard]] int sceneLayerBuilds() const { return m_sceneLayer.builds(); }
  [[nodiscard]] int valueLayerBuilds() const { return m_valueLayer.builds(); }

 Q_SIGNALS:
  void pointActivated(const QString &pointId, bool byKeyboard);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool focusNextPrevChild(bool next) override;
  void focusInEvent(QFocusEvent *event) override;

 private:
  struct Tile {
    QString label;
    QString value;
    bool fresh = false;  // the sensor icon; the history icon otherwise
    std::optional<QString> role;
    // The texts as drawn, elided and shaped once per change, not on every paint or zoom.
    QList<QGlyphRun> shownLabel;
    QList<QGlyphRun> shownValue;
    [[nodiscard]] bool sameLive(const Tile &o) const { return value == o.value && fresh == o.fresh; }
  };
  struct Area {
    QString name;
    quint32 fill = 0;
    QList<QGlyphRun> shownName;
    friend bool operator==(const Area &a, const Area &b) { return a.name == b.name && a.fill == b.fill; }
  };
  struct Connection {
    QPointF a;
    QPointF b;
    bool directed = false;
    QString label;
    QList<QGlyphRun> shownLabel;
    double labelWidth = 0;
    friend bool operator==(const Connection &x, const Connection &y) {
      return x.a == y.a && x.b == y.b && x.directed == y.directed && x.label == y.label;
    }
  };
  // What the cached pictures are drawn with, read on the GUI thread before their bands start.
  struct Look {
    QColor sceneFill, areaOutline, tileBorder, tileFill, text, icon;
    double linkLabelHeight = 0, tileNameHeight = 0, tileValueHeight = 0;
  };
  // Texts elided to a width and shaped into glyph runs, by text and width, for one font: a text
  // shown on many tiles (a relay's state, a common value) is measured and shaped once, and a zoom
  // only moves the glyphs.
  struct Elider {
    struct Shown {
      QList<QGlyphRun> text;
      double width = 0;
    };
    QFont font;
    // By width in tenths of a scene unit, then by text.
    QHash<qint64, QHash<QString, Shown>> shown;
    qsizetype count = 0;
    const Shown &elide(const QString &text, double width);
  };

  [[nodiscard]] QSizeF sceneSize() const;
  void setView(const QTransform &view);
  void clampView();
  void placeTargets();
  void moveCurrent(int to);
  void paintRule(QPainter &p) const;
  void paintSceneLayer(QPainter &p, const kit::BandedLayer::Band &band, const Look &look) const;
  void paintValueLayer(QPainter &p, const kit::BandedLayer::Band &band, const Look &look) const;
  // The scene's part a band shows, with a margin, in scene units.
  [[nodiscard]] QRectF shownIn(const QRectF &band) const;
  [[nodiscard]] size_t themeKey() const;
  // The shown texts of areas, connections and tiles in the theme's fonts.
  void layoutTexts();
  // The border of the tile at `index`, with the selected tile's index (-1: none).
  [[nodiscard]] std::pair<QColor, double> borderAt(int index, int selected) const;

  const SmartSceneMapRuntimeState &m_state;
  QTransform m_view;
  double m_canvasWidth = -1;
  QSizeF m_fittedSize;
  QStringList m_pointIds;
  QList<QRectF> m_pointBounds;
  QList<Tile> m_tiles;
  QStringList m_areaIds;
  QList<QRectF> m_areaBounds;
  QList<Area> m_areas;
  std::optional<SceneRuleProjection> m_projection;
  QList<SceneRuleArrow> m_arrows;
  QWidget *m_ruleLayer = nullptr;
  QList<Connection> m_connections;
  QList<QAbstractButton *> m_targets;
  QImage m_background;
  qsizetype m_backgroundBytes = -1;
  kit::BandedLayer m_sceneLayer;
  kit::BandedLayer m_valueLayer;
  int m_sceneRevision = 0;
  int m_valueRevision = 0;
  Elider m_areaNames;
  Elider m_linkLabels;
  Elider m_tileLabels;
  Elider m_tileValues;
  int m_current = -1;
  bool m_dragging = false;
  QPointF m_dragFrom;
};

}  // namespace veltro::devices

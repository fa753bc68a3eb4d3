#include "devices/screens/smart_scene_canvas.h"

#include "devices/models/smart_json.h"
#include "devices/models/smart_scene_geometry.h"
#include "devices/models/smart_scene_texts.h"
#include "devices/screens/smart_scene_maps_screen.h"
#include "kit/focus_ring.h"
#include "kit/app_style.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/workspace_scopes.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace veltro::devices {

namespace {

const QColor kLine(kit::tokens::kSmartSceneCanvasLine);
const QColor kHalo(kit::tokens::kSmartSceneCanvasHalo);

QString idOf(const Json &object) {
  const Json *id = smartFind(object, "id");
  return id && !id->is_null() ? json::textOf(*id) : QString();
}

// A transparent button over a point: the mouse and assistive tools reach points through it; the
// keyboard goes through the canvas itself, so the targets take no focus. The canvas paints its
// hover and press tint: a paint of the canvas then skips its thousand targets instead of handing
// each a paint event of its own.
class PointTarget : public QAbstractButton {
 public:
  explicit PointTarget(QWidget *parent) : QAbstractButton(parent) {
    // Targets overlap where points do (and at small zooms): they lie over the drawing by design.
    kit::setStyleRole(this, QStringLiteral("layer"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_NoSystemBackground);
    setUpdatesEnabled(false);  // kept off when an ancestor turns its updates back on
    connect(this, &QAbstractButton::pressed, this, &PointTarget::tintChanged);
    connect(this, &QAbstractButton::released, this, &PointTarget::tintChanged);
  }

 protected:
  void paintEvent(QPaintEvent *) override {}
  void enterEvent(QEnterEvent *event) override {
    QAbstractButton::enterEvent(event);
    tintChanged();
  }
  void leaveEvent(QEvent *event) override {
    QAbstractButton::leaveEvent(event);
    tintChanged();
  }

 private:
  void tintChanged() {
    if (parentWidget()) parentWidget()->update(geometry());
  }
};

// The projected rule's arrows: over the tiles, under the point targets, deaf to the pointer.
class RuleLayer : public QWidget {
 public:
  RuleLayer(QWidget *parent, std::function<void(QPainter &)> paint) : QWidget(parent), m_paint(std::move(paint)) {
    setObjectName(QStringLiteral("scene-rule-connections"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    kit::setStyleRole(this, QStringLiteral("layer"));
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    m_paint(p);
  }

 private:
  std::function<void(QPainter &)> m_paint;
};

const QColor kTrigger(kit::tokens::kSmartSceneCanvasTrigger);
const QColor kExecute(kit::tokens::kSmartSceneCanvasExecute);

void drawSensorIcon(QPainter &p, const QRectF &r, const QColor &c) {
  p.save();
  p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(c);
  const QPointF centre = r.center();
  p.drawEllipse(centre, r.width() * 0.12, r.width() * 0.12);
  p.setBrush(Qt::NoBrush);
  for (double f : {0.3, 0.46}) {
    const QRectF arc(centre.x() - r.width() * f, centre.y() - r.height() * f, 2 * r.width() * f, 2 * r.height() * f);
    p.drawArc(arc, 30 * 16, 120 * 16);
    p.drawArc(arc, 210 * 16, 120 * 16);
  }
  p.restore();
}

}  // namespace

SmartSceneCanvas::SmartSceneCanvas(const SmartSceneMapRuntimeState &state, QWidget *parent)
    : QWidget(parent), m_state(state) {
  setObjectName(QStringLiteral("scene-canvas-viewer"));
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("场景平面图"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(int(std::ceil(sceneCanvasHeight(0, kit::tokens::kSmartSceneCanvasDefaultSceneWidth,
                                                 kit::tokens::kSmartSceneCanvasDefaultSceneHeight))));
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  m_ruleLayer = new RuleLayer(this, [this](QPainter &p) { paintRule(p); });
  m_ruleLayer->hide();
  refresh();
}

QSizeF SmartSceneCanvas::sceneSize() const {
  const std::optional<SmartSceneMap> &scene = m_state.scene();
  if (!scene) return {1200, 800};
  return {scene->width(), scene->height()};
}

double SmartSceneCanvas::zoom() const { return std::max(std::abs(m_view.m11()), std::abs(m_view.m22())); }

void SmartSceneCanvas::refresh() {
  const std::optional<SmartSceneMap> &scene = m_state.scene();
  const QString keep = m_current >= 0 && m_current < m_pointIds.size() ? m_pointIds.at(m_current) : QString();
  // The old content, to tell which cached picture the refresh makes stale.
  const QList<QRectF> oldPointBounds = m_pointBounds;
  const QList<Tile> oldTiles = m_tiles;
  const QList<QRectF> oldAreaBounds = m_areaBounds;
  const QList<Area> oldAreas = m_areas;
  const QList<Connection> oldConnections = m_connections;
  m_pointIds.clear();
  m_pointBounds.clear();
  m_tiles.clear();
  m_areaIds.clear();
  m_areaBounds.clear();
  m_areas.clear();
  m_connections.clear();
  m_projection = m_state.projection();
  QHash<QString, QRectF> objects;
  // Read once per load by the page; a refresh of the values does not copy the layout again.
  const Json &points = m_state.scenePoints();
  if (scene) {
    const kit::ColorScheme &c = kit::Theme::current().colors();
    const QColor fallback = c.surfaceContainerHighest.isValid() ? c.surfaceContainerHighest : c.surface;
    // Areas without a size are left off: no rectangle, no connection ending on them.
    for (const Json &area : m_state.orderedAreas()) {
      const std::optional<QRectF> bounds = sceneAreaBounds(area);
      if (!bounds) continue;
      m_areaIds.append(idOf(area));
      m_areaBounds.append(*bounds);
      m_areas.append({smartTextOr(area, "name"), sceneAreaColor(area, fallback.rgba()), {}});
      objects.insert(idOf(area), *bounds);
    }
    m_pointIds.reserve(qsizetype(points.size()));
    m_tiles.reserve(qsizetype(points.size()));
    for (const Json &point : points) {
      const QRectF bounds = scenePointBounds(*scene, point);
      const QString id = idOf(point);
      m_pointIds.append(id);
      m_pointBounds.append(bounds);
      const Json *row = m_state.node(point);
      Tile tile;
      tile.label = shell::WorkspaceDisplayLabels::name(this, m_state.pointLabel(point));
      tile.value = smartScenePointDisplay(row);
      tile.fresh = row && smartFind(*row, "telemetry_stale") && !smartIsTrue(*row, "telemetry_stale");
      if (m_projection) tile.role = m_projection->roleFor(id);
      m_tiles.append(std::move(tile));
      objects.insert(id, bounds);
    }
    for (const Json &connection : m_state.sceneConnections()) {
      const Json *source = smartFind(connection, "source");
      const Json *target = smartFind(connection, "target");
      const auto a = objects.constFind(source ? json::textOf(*source) : QString());
      const auto b = objects.constFind(target ? json::textOf(*target) : QString());
      if (a == objects.cend() || b == objects.cend()) continue;
      m_connections.append({a->center(), b->center(), smartIsTrue(connection, "directed"),
                            smartTextOr(connection, "label").trimmed(), {}, 0});
    }
  }
  bool sceneChanged = false;
  const QByteArray &bytes = m_state.background();
  if (bytes.size() != m_backgroundBytes) {
    m_backgroundBytes = bytes.size();
    m_background = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    sceneChanged = true;
  }
  sceneChanged = sceneChanged || m_pointBounds != oldPointBounds || m_areaBounds != oldAreaBounds ||
                 m_areas != oldAreas || m_connections != oldConnections || m_tiles.size() != oldTiles.size();
  bool valuesChanged = sceneChanged;
  for (qsizetype i = 0; !sceneChanged && i < m_tiles.size(); ++i) {
    sceneChanged = m_tiles.at(i).label != oldTiles.at(i).label;
    valuesChanged = valuesChanged || !m_tiles.at(i).sameLive(oldTiles.at(i));
  }
  if (sceneChanged) ++m_sceneRevision;
  if (sceneChanged || valuesChanged) ++m_valueRevision;
  layoutTexts();
  // One target per point; kept widgets are reused so a refresh does not drop a pressed target.
  while (m_targets.size() > m_pointIds.size()) delete m_targets.takeLast();
  while (m_targets.size() < m_pointIds.size()) {
    auto *target = new PointTarget(this);
    connect(target, &QAbstractButton::clicked, this, [this, target] {
      const int index = int(m_targets.indexOf(target));
      if (index < 0) return;
      m_current = index;
      Q_EMIT pointActivated(m_pointIds.at(index), false);
    });
    target->show();
    m_targets.append(target);
  }
  // Only what changed is set again: a refresh of a large scene changes few names.
  for (int i = 0; i < m_targets.size(); ++i) {
    const Tile &tile = m_tiles.at(i);
    QAbstractButton *target = m_targets[i];
    const QString name = QStringLiteral("scene-point-") + m_pointIds.at(i);
    if (target->objectName() != name) target->setObjectName(name);
    const QString spoken = tile.label + QStringLiteral("，") + tile.value;
    if (target->accessibleName() != spoken) target->setAccessibleName(spoken);
    if (target->toolTip() != tile.label) target->setToolTip(tile.label);
  }
  m_arrows = m_projection ? sceneRuleArrows(objects, *m_projection) : QList<SceneRuleArrow>();
  m_ruleLayer->setVisible(m_projection.has_value());
  m_ruleLayer->lower();  // under the point targets
  m_ruleLayer->setGeometry(rect());
  m_ruleLayer->update();
  m_current = keep.isEmpty() ? -1 : int(m_pointIds.indexOf(keep));
  // A new scene size gives a new height and fit.
  if (sceneSize() != m_fittedSize) {
    m_fittedSize = sceneSize();
    const double height = sceneCanvasHeight(std::max(0, width()), sceneSize().width(), sceneSize().height());
    if (std::abs(height - this->height()) >= 1) setFixedHeight(int(std::ceil(height)));
    fit();
  }
  placeTargets();
  update();
}

void SmartSceneCanvas::fit() {
  const double scale = sceneFitScale(width(), sceneSize().width(), sceneSize().height());
  setView(QTransform::fromScale(scale, scale));
}

void SmartSceneCanvas::setView(const QTransform &view) {
  m_view = view;
  clampView();
  placeTargets();
  update();
}

void SmartSceneCanvas::clampView() {
  // No margin beyond the scene: it may not be pulled away from the viewport's edges.
  const double s = zoom();
  const double sw = sceneSize().width() * s;
  const double sh = sceneSize().height() * s;
  const double tx = std::clamp(m_view.dx(), std::min(0.0, width() - sw), std::max(0.0, width() - sw));
  const double ty = std::clamp(m_view.dy(), std::min(0.0, height() - sh), std::max(0.0, height() - sh));
  m_view = QTransform(s, 0, 0, s, tx, ty);
}

void SmartSceneCanvas::zoomBy(double factor, QPointF anchor) {
  const double s = std::clamp(zoom() * factor, kMinZoom, kMaxZoom);
  const QPointF scenePoint = m_view.inverted().map(anchor);
  setView(QTransform(s, 0, 0, s, anchor.x() - scenePoint.x() * s, anchor.y() - scenePoint.y() * s));
}

void SmartSceneCanvas::panBy(QPointF delta) {
  QTransform moved = m_view;
  moved.translate(delta.x() / zoom(), delta.y() / zoom());
  setView(moved);
}

void SmartSceneCanvas::placeTargets() {
  const QSizeF size = sceneSize();
  if (m_ruleLayer) {
    m_ruleLayer->setGeometry(rect());
    m_ruleLayer->update();
  }
  for (int i = 0; i < m_targets.size() && i < m_pointBounds.size(); ++i) {
    const QRectF hit = sceneHitBounds(m_pointBounds.at(i), zoom(), size.width(), size.height());
    m_targets[i]->setGeometry(m_view.mapRect(hit).toAlignedRect());
  }
}

void SmartSceneCanvas::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (width() != m_canvasWidth) {
    // A new region width refits and drops the user's zoom.
    m_canvasWidth = width();
    const double height = sceneCanvasHeight(width(), sceneSize().width(), sceneSize().height());
    if (std::abs(height - this->height()) >= 1) setFixedHeight(int(std::ceil(height)));
    fit();
  } else {
    setView(m_view);
  }
}

namespace {

QFont areaFontOf(const kit::Theme &theme) { return theme.font(kit::TextRole::TitleMedium); }
QFont linkFontOf(const kit::Theme &theme) {
  QFont font = theme.font(kit::TextRole::LabelMedium);
  font.setPixelSize(12);
  return font;
}
QFont tileLabelFontOf(const kit::Theme &theme) { return theme.font(kit::TextRole::TitleSmall); }
QFont tileValueFontOf(const kit::Theme &theme) { return theme.font(kit::TextRole::TitleMedium); }

// A tile's inner parts, in scene units.
struct TileParts {
  QRectF inner, upper, lower, icon, label;
};
TileParts tileParts(const QRectF &r) {
  TileParts t;
  t.inner = r.adjusted(8, 8, -8, -8);
  t.upper = QRectF(t.inner.left(), t.inner.top(), t.inner.width(), t.inner.height() / 2);
  t.lower = QRectF(t.inner.left(), t.inner.center().y(), t.inner.width(), t.inner.height() / 2);
  t.icon = QRectF(t.upper.left(), t.upper.center().y() - 8, 16, 16);
  t.label = t.upper.adjusted(20, 0, 0, 0);
  return t;
}

}  // namespace

const SmartSceneCanvas::Elider::Shown &SmartSceneCanvas::Elider::elide(const QString &text, double width) {
  const qint64 tenths = qint64(std::llround(width * 10));
  auto sameWidth = shown.find(tenths);
  if (sameWidth != shown.end()) {
    auto found = sameWidth->constFind(text);
    if (found != sameWidth->cend()) return *found;
  }
  // Values change with every refresh: the memo is bounded, not a leak of every number seen.
  if (count > 8192) {
    shown.clear();
    count = 0;
  }
  const QFontMetricsF metrics(font);
  const QString elided = metrics.elidedText(text, Qt::ElideRight, width);
  Shown entry;
  QTextLayout layout(elided, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) {
    line.setLineWidth(1e6);
    line.setPosition(QPointF(0, 0));
  }
  layout.endLayout();
  entry.text = layout.glyphRuns();
  entry.width = metrics.horizontalAdvance(elided);
  ++count;
  return *shown[tenths].insert(text, entry);
}

void SmartSceneCanvas::layoutTexts() {
  const kit::Theme &theme = kit::Theme::current();
  const auto use = [](Elider &elider, const QFont &font) {
    if (elider.font == font) return;
    elider.font = font;
    elider.shown.clear();
    elider.count = 0;
  };
  use(m_areaNames, areaFontOf(theme));
  use(m_linkLabels, linkFontOf(theme));
  use(m_tileLabels, tileLabelFontOf(theme));
  use(m_tileValues, tileValueFontOf(theme));
  for (int i = 0; i < m_areas.size(); ++i) {
    m_areas[i].shownName = m_areaNames.elide(m_areas.at(i).name, m_areaBounds.at(i).width() - 16).text;
  }
  for (Connection &link : m_connections) {
    if (link.label.isEmpty()) continue;
    const Elider::Shown &shown = m_linkLabels.elide(link.label, 240);
    link.shownLabel = shown.text;
    link.labelWidth = shown.width;
  }
  for (int i = 0; i < m_tiles.size(); ++i) {
    const TileParts parts = tileParts(m_pointBounds.at(i));
    Tile &tile = m_tiles[i];
    tile.shownLabel = m_tileLabels.elide(tile.label, parts.label.width()).text;
    tile.shownValue = m_tileValues.elide(tile.value, parts.lower.width()).text;
  }
}

size_t SmartSceneCanvas::themeKey() const {
  const kit::Theme &theme = kit::Theme::current();
  const kit::ColorScheme &c = theme.colors();
  return qHashMulti(0, c.surfaceContainerLow.rgba(), c.surfaceContainerHighest.rgba(), c.surface.rgba(), c.outline.rgba(),
                    c.outlineVariant.rgba(), c.onSurface.rgba(), c.primary.rgba(), areaFontOf(theme).key(),
                    linkFontOf(theme).key(), tileLabelFontOf(theme).key(), tileValueFontOf(theme).key());
}

void SmartSceneCanvas::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // A new theme arrives as a style or palette change: the cached pictures are drawn again.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
    m_sceneLayer.clear();
    m_valueLayer.clear();
    update();
  }
}

void SmartSceneCanvas::paintEvent(QPaintEvent *) {
  const kit::Theme &theme = kit::Theme::current();
  const kit::ColorScheme &c = theme.colors();
  if (m_tileValues.font != tileValueFontOf(theme) || m_tileLabels.font != tileLabelFontOf(theme) ||
      m_areaNames.font != areaFontOf(theme) || m_linkLabels.font != linkFontOf(theme)) {
    layoutTexts();
  }
  // Two cached pictures: the scene (drawn again on a new scene, view, size or theme) and a copy of
  // it with the live values (drawn again when a value or its freshness changes); the selection
  // and the keyboard's ring are painted over it on every paint. Both are drawn in bands at once.
  const qreal ratio = devicePixelRatioF();
  const size_t themeNow = themeKey();
  const kit::BandedLayer::Key sceneKey{m_view, size(), ratio, themeNow, m_sceneRevision};
  // The values' picture is made over the scene's, so a new scene picture makes it again too.
  const auto valueKey = [&] {
    return kit::BandedLayer::Key{m_view, size(), ratio, themeNow,
                                 qint64(m_valueRevision) * 65536 + m_sceneLayer.builds() % 65536};
  };
  const bool sceneStale = !m_sceneLayer.current(sceneKey);
  if (sceneStale || !m_valueLayer.current(valueKey())) {
    // What the bands draw with, read here: they run on other threads too.
    Look look;
    look.sceneFill = c.surfaceContainerHighest.isValid() ? c.surfaceContainerHighest : c.surface;
    look.areaOutline = c.outline.isValid() ? c.outline : c.onSurface;
    look.tileBorder = c.outlineVariant.isValid() ? c.outlineVariant : c.onSurface;
    look.tileFill = c.surface;
    look.text = c.onSurface;
    look.icon = c.primary;
    look.linkLabelHeight = QFontMetricsF(m_linkLabels.font).height();
    look.tileNameHeight = QFontMetricsF(m_tileLabels.font).height();
    look.tileValueHeight = QFontMetricsF(m_tileValues.font).height();
    if (sceneStale) {
      m_sceneLayer.build(sceneKey, c.surfaceContainerLow,
                         [this, &look](QPainter &lp, const kit::BandedLayer::Band &band) { paintSceneLayer(lp, band, look); });
    }
    // Each band starts as a copy of the scene's rows: a paint then shows one opaque picture.
    m_valueLayer.build(valueKey(), c.surfaceContainerLow,
                       [this, &look](QPainter &lp, const kit::BandedLayer::Band &band) { paintValueLayer(lp, band, look); },
                       &m_sceneLayer);
  }
  QPainter p(this);
  m_valueLayer.draw(p);
  if (!m_state.scene()) return;

  // Borders other than the plain one: the selected tile and the projected rule's ends.
  p.setRenderHint(QPainter::Antialiasing);
  p.setTransform(m_view);
  p.setBrush(Qt::NoBrush);
  const int selected = m_state.selectedPointId() ? int(m_pointIds.indexOf(*m_state.selectedPointId())) : -1;
  for (int i = 0; i < m_tiles.size(); ++i) {
    if (i != selected && !m_tiles.at(i).role) continue;
    const auto [borderColor, borderWidth] = borderAt(i, selected);
    p.setPen(QPen(borderColor, borderWidth));
    p.drawRoundedRect(m_pointBounds.at(i), 8, 8);
  }

  // The tint of the target under the mouse or pressed.
  p.resetTransform();
  for (const QAbstractButton *target : m_targets) {
    if (!target->isDown() && !target->underMouse()) continue;
    QColor tint = c.primary;
    tint.setAlphaF(target->isDown() ? 0.16 : 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(target->geometry()), 8, 8);
  }

  // The keyboard's point, only while the canvas has the focus.
  if (hasFocus() && kit::FocusRing::keyboardInUse() && m_current >= 0 && m_current < m_pointBounds.size()) {
    p.resetTransform();
    QPen ring(c.primary, 2, Qt::DashLine);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(m_view.mapRect(m_pointBounds.at(m_current)).adjusted(-3, -3, 3, 3), 10, 10);
  }
}

QRectF SmartSceneCanvas::shownIn(const QRectF &band) const {
  // Four pixels and four scene units of margin: strokes, stamps and their rounding stay inside.
  return m_view.inverted().mapRect(band.adjusted(-4, -4, 4, 4)).adjusted(-4, -4, 4, 4);
}

void SmartSceneCanvas::paintSceneLayer(QPainter &p, const kit::BandedLayer::Band &band, const Look &look) const {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QTransform view = m_view * band.base;
  p.setTransform(view);
  const QSizeF size = sceneSize();
  const QRectF sceneRect(QPointF(0, 0), size);
  p.fillRect(sceneRect, look.sceneFill);
  if (!m_background.isNull()) p.drawImage(sceneRect, m_background);

  const std::optional<SmartSceneMap> &scene = m_state.scene();
  if (!scene) return;
  // What lies outside the band is not drawn at all.
  const QRectF shown = shownIn(band.rect);
  // The texts are glyph runs shaped at the origin, drawn with their top left at a point.
  kit::BandedLayer::Glyphs glyphs;
  for (int i = 0; i < m_areaIds.size(); ++i) {
    const QRectF r = m_areaBounds.at(i);
    if (!r.intersects(shown)) continue;
    const quint32 fill = m_areas.at(i).fill;
    p.setPen(QPen(look.areaOutline, 1));
    p.setBrush(QColor::fromRgba(fill));
    p.drawRoundedRect(r, 8, 8);
    p.setPen(QColor::fromRgba(sceneAreaNameColor(fill)));
    glyphs.draw(p, r.topLeft() + QPointF(8, 8), m_areas.at(i).shownName);
  }

  // Connections: one pass, lines between centres with a white halo. Square caps: the raster
  // engine draws such lines directly, wide round-capped ones through a stroked path each, some
  // three times slower.
  const QPen haloPen(kHalo, 4, Qt::SolidLine, Qt::SquareCap);
  const QPen linePen(kLine, 2, Qt::SolidLine, Qt::SquareCap);
  const auto stroke = [&](QPointF a, QPointF b) {
    p.setPen(haloPen);
    p.drawLine(a, b);
    p.setPen(linePen);
    p.drawLine(a, b);
  };
  for (const Connection &link : m_connections) {
    if (!QRectF(link.a, link.b).normalized().adjusted(-8, -8, 8, 8).intersects(shown)) continue;
    stroke(link.a, link.b);
    const QPointF d = link.b - link.a;
    const double length = std::hypot(d.x(), d.y());
    if (link.directed && length > 0) {
      const QPointF u = d / length;
      const QPointF n(-u.y(), u.x());
      const QPointF tip = link.a + 0.6 * d;
      stroke(tip, tip - 12 * u + 6 * n);
      stroke(tip, tip - 12 * u - 6 * n);
    }
  }
  const double labelHeight = look.linkLabelHeight;
  for (const Connection &link : m_connections) {
    if (link.label.isEmpty()) continue;
    const QPointF mid = (link.a + link.b) / 2;
    const QRectF box(mid.x() - link.labelWidth / 2, mid.y() - labelHeight / 2, link.labelWidth, labelHeight);
    if (!box.intersects(shown)) continue;
    p.setPen(Qt::NoPen);
    p.setBrush(kHalo);
    p.drawRoundedRect(box.adjusted(-3, -3, 3, 3), 3, 3);
    p.setPen(kLine);
    glyphs.draw(p, box.topLeft(), link.shownLabel);
  }

  // Point tiles with their plain border and their names; the live parts lie in the other picture.
  const double nameHeight = look.tileNameHeight;
  // Tiles mostly share a size: each size's body is drawn once at this zoom and stamped.
  const double s = zoom();
  const qreal ratio = p.device()->devicePixelRatioF();
  QHash<std::pair<double, double>, QImage> bodies;
  const auto body = [&](const QSizeF &size) -> const QImage & {
    auto found = bodies.find({size.width(), size.height()});
    if (found != bodies.end()) return *found;
    const QSize pixels(int(std::ceil((size.width() * s + 2) * ratio)), int(std::ceil((size.height() * s + 2) * ratio)));
    QImage stamp(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    stamp.fill(Qt::transparent);
    QPainter sp(&stamp);
    sp.setRenderHint(QPainter::Antialiasing);
    sp.scale(ratio, ratio);
    sp.translate(1, 1);
    sp.scale(s, s);
    sp.setPen(QPen(look.tileBorder, 1.0));
    sp.setBrush(look.tileFill);
    sp.drawRoundedRect(QRectF(QPointF(0, 0), size), 8, 8);
    sp.end();
    stamp.setDevicePixelRatio(ratio);
    return *bodies.insert({size.width(), size.height()}, stamp);
  };
  p.save();
  p.setTransform(band.base);
  for (int i = 0; i < m_pointIds.size(); ++i) {
    const QRectF r = m_pointBounds.at(i);
    if (!r.intersects(shown)) continue;
    const QPointF at = m_view.map(r.topLeft()) - QPointF(1, 1);
    p.drawImage(QPointF(std::round(at.x() * ratio) / ratio, std::round(at.y() * ratio) / ratio), body(r.size()));
  }
  p.restore();
  p.setPen(look.text);
  for (int i = 0; i < m_pointIds.size(); ++i) {
    const QRectF r = m_pointBounds.at(i);
    if (!r.intersects(shown)) continue;
    const TileParts parts = tileParts(r);
    glyphs.draw(p, QPointF(parts.label.left(), parts.label.center().y() - nameHeight / 2), m_tiles.at(i).shownLabel);
  }
}

void SmartSceneCanvas::paintValueLayer(QPainter &p, const kit::BandedLayer::Band &band, const Look &look) const {
  const std::optional<SmartSceneMap> &scene = m_state.scene();
  if (!scene || m_tiles.isEmpty()) return;
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF shown = shownIn(band.rect);
  // The two icons are drawn once at this zoom and stamped onto every tile.
  const double s = zoom();
  const qreal ratio = p.device()->devicePixelRatioF();
  const int side = std::max(1, int(std::ceil(16 * s * ratio)));
  const auto stamp = [&](bool fresh) {
    QImage icon(side, side, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter ip(&icon);
    ip.setRenderHint(QPainter::Antialiasing);
    ip.scale(side / 16.0, side / 16.0);
    if (fresh) drawSensorIcon(ip, QRectF(0, 0, 16, 16), look.icon);
    else kit::paintLineIcon(ip, QRectF(0, 0, 16, 16), kit::Icon::Clock, look.icon);
    ip.end();
    icon.setDevicePixelRatio(ratio);
    return icon;
  };
  const QImage freshIcon = stamp(true);
  const QImage staleIcon = stamp(false);
  const double valueHeight = look.tileValueHeight;
  p.setTransform(band.base);
  for (int i = 0; i < m_tiles.size(); ++i) {
    const QRectF r = m_pointBounds.at(i);
    if (!r.intersects(shown)) continue;
    const TileParts parts = tileParts(r);
    // At whole device pixels, rounded as one pass would: a band's own offset must not move it.
    const QPointF at = m_view.map(parts.icon.topLeft()) * ratio;
    p.drawImage(QPointF(std::floor(at.x() + 0.5), std::floor(at.y() + 0.5)) / ratio, m_tiles.at(i).fresh ? freshIcon : staleIcon);
  }
  p.setTransform(m_view * band.base);
  p.setPen(look.text);
  kit::BandedLayer::Glyphs glyphs;
  for (int i = 0; i < m_tiles.size(); ++i) {
    const QRectF r = m_pointBounds.at(i);
    if (!r.intersects(shown)) continue;
    const TileParts parts = tileParts(r);
    glyphs.draw(p, QPointF(parts.lower.left(), parts.lower.center().y() - valueHeight / 2), m_tiles.at(i).shownValue);
  }
}

std::pair<QColor, double> SmartSceneCanvas::tileBorder(const QString &pointId) const {
  const int index = int(m_pointIds.indexOf(pointId));
  const int selected = m_state.selectedPointId() ? int(m_pointIds.indexOf(*m_state.selectedPointId())) : -1;
  return borderAt(index, selected);
}

std::pair<QColor, double> SmartSceneCanvas::borderAt(int index, int selected) const {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  // A role in the projected rule outranks the selection.
  if (index >= 0 && m_tiles.at(index).role) return {*m_tiles.at(index).role == u"source" ? kTrigger : kExecute, 3.0};
  if (index >= 0 && index == selected) return {c.primary, 2.0};
  return {c.outlineVariant.isValid() ? c.outlineVariant : c.onSurface, 1.0};
}

void SmartSceneCanvas::paintRule(QPainter &p) const {
  if (!m_projection || m_arrows.isEmpty()) return;
  p.setRenderHint(QPainter::Antialiasing);
  p.setTransform(m_view);
  const QColor colour = QColor::fromRgba(m_projection->color);
  for (const SceneRuleArrow &arrow : m_arrows) {
    p.setPen(QPen(kHalo, 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(arrow.shaft);
    p.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(arrow.shaft);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawConvexPolygon(arrow.head.data(), int(arrow.head.size()));
  }
}

void SmartSceneCanvas::wheelEvent(QWheelEvent *event) {
  // The wheel zooms the canvas; the page around it does not scroll meanwhile.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) zoomBy(std::pow(1.1, steps), event->position());
  event->accept();
}

void SmartSceneCanvas::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  m_dragging = true;
  m_dragFrom = event->position();
  setCursor(Qt::ClosedHandCursor);
  event->accept();
}

void SmartSceneCanvas::mouseMoveEvent(QMouseEvent *event) {
  if (!m_dragging) return QWidget::mouseMoveEvent(event);
  const QPointF delta = event->position() - m_dragFrom;
  m_dragFrom = event->position();
  panBy(delta);
  event->accept();
}

void SmartSceneCanvas::mouseReleaseEvent(QMouseEvent *event) {
  if (!m_dragging) return QWidget::mouseReleaseEvent(event);
  m_dragging = false;
  unsetCursor();
  event->accept();
}

void SmartSceneCanvas::moveCurrent(int to) {
  if (m_pointIds.isEmpty()) return;
  m_current = std::clamp(to, 0, int(m_pointIds.size()) - 1);
  // Keep the keyboard's point in view.
  const QRectF shown = m_view.mapRect(m_pointBounds.at(m_current));
  if (!QRectF(rect()).contains(shown)) {
    const QPointF centre = m_view.map(m_pointBounds.at(m_current).center());
    panBy(QPointF(width() / 2.0, height() / 2.0) - centre);
  }
  update();
}

void SmartSceneCanvas::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  if (m_current < 0 && !m_pointIds.isEmpty()) {
    m_current = event->reason() == Qt::BacktabFocusReason ? int(m_pointIds.size()) - 1 : 0;
  }
  update();
}

bool SmartSceneCanvas::focusNextPrevChild(bool next) {
  // Tab walks the points first, then leaves the canvas.
  if (hasFocus() && !m_pointIds.isEmpty()) {
    const int to = m_current + (next ? 1 : -1);
    if (to >= 0 && to < m_pointIds.size()) {
      moveCurrent(to);
      return true;
    }
  }
  update();
  return QWidget::focusNextPrevChild(next);
}

void SmartSceneCanvas::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
      moveCurrent(m_current + 1);
      return;
    case Qt::Key_Left:
    case Qt::Key_Up:
      moveCurrent(m_current - 1);
      return;
    case Qt::Key_Home:
      moveCurrent(0);
      return;
    case Qt::Key_End:
      moveCurrent(int(m_pointIds.size()) - 1);
      return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      zoomBy(1.25, QPointF(width() / 2.0, height() / 2.0));
      return;
    case Qt::Key_Minus:
      zoomBy(0.8, QPointF(width() / 2.0, height() / 2.0));
      return;
    case Qt::Key_0:
      // As "适应画布": back to the whole scene after zooming with + and -.
      fit();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (m_current >= 0 && m_current < m_pointIds.size()) Q_EMIT pointActivated(m_pointIds.at(m_current), true);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

}  // namespace veltro::devices

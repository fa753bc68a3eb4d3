/*
 * Draws one scene layout as a scaled sheet: areas, points, connections, name labels and an
 * optional title header. A new input is turned into cached lists, header height, connection lines
 * and transparent tap widgets, and relayout() then places labels and widgets for the current view
 * and raises a revision number. paintEvent() rebuilds the cached picture in bands when that
 * revision, the size or the theme has changed. Body coordinates start below the header, sheet
 * coordinates include it, and view coordinates are the widget's pixels. Computing the header comes
 * first, because the later steps read the lists it fills.
 */
#include "business/widgets/enterprise_layout_2d_view.h"

#include "devices/models/enterprise_drawing_state.h"
#include "devices/models/smart_json.h"
#include "devices/models/smart_scene_texts.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace veltro::business {

using devices::smartFind;
using devices::smartMap;
using devices::smartNumber;
using devices::smartRows;

namespace {

constexpr double kMinScale = 0.02;
constexpr double kMaxScale = 8;

// An absent key and a JSON null both give the empty string, so callers need just one isEmpty()
// check before falling back.
QString textOrEmpty(const Json &object, std::string_view key) {
  const Json *value = smartFind(object, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// The fallback also covers a value that smartNumber() cannot read as a number, not just an absent
// key.
double number(const Json &object, std::string_view key, double fallback) {
  return smartNumber(smartFind(object, key)).value_or(fallback);
}

// The model is nested under visual3d. An absent level or a value that is not a string gives an
// empty model, which paintGlyph() draws as the plain machine.
QString modelOf(const Json &object) {
  const Json *visual = smartFind(object, "visual3d");
  const Json *model = visual ? smartFind(*visual, "model") : nullptr;
  return model && model->is_string() ? json::qstr(model->get<std::string>()) : QString();
}

// In degrees, as QPainter::rotate() and QTransform::rotate() take it. Painting and tap targets
// both read it here, so they turn by the same angle.
double rotationOf(const Json &object) {
  const Json *visual = smartFind(object, "visual3d");
  return visual ? number(*visual, "rotation", 0) : 0;
}

// Keeps "no state" apart from a state string: nullopt equals none of the literals compared against
// it, so such an object gets no status text and none of the state-dependent icon colours.
std::optional<QString> stateOf(const Json &object) {
  const Json *state = smartFind(object, "telemetryState");
  if (!state || !state->is_string()) return std::nullopt;
  return json::qstr(state->get<std::string>());
}

std::optional<QColor> statusColor(const Json &object) {
  const std::optional<quint32> argb = devices::enterpriseDrawingColor(stateOf(object));
  if (!argb) return std::nullopt;
  return QColor::fromRgba(*argb);
}

// The empty result, for no state or one not listed, tells rebuildTargets() to leave the " ·
// status" suffix off the tooltip.
QString statusText(const std::optional<QString> &state) {
  if (state == u"running") return QStringLiteral("运行");
  if (state == u"stopped") return QStringLiteral("停用");
  if (state == u"abnormal") return QStringLiteral("异常");
  if (state == u"offline") return QStringLiteral("离线");
  return {};
}

// These models are drawn as a fixed-size upright icon in place of their box. rebuildTargets() and
// paintArea() both ask here, so the tap area and the picture change together.
bool isOutletModel(const QString &model) { return model == u"outlet" || model == u"chimney"; }

bool waterName(const QString &name) { return name.contains(u"雨水") || name.contains(u"污水") || name.contains(u"废水"); }

// Only an explicit boolean false turns tapping off; an absent key or a value of another type
// leaves the object tappable.
bool tappable(const Json &object) {
  const Json *value = smartFind(object, "runtimeSelectable");
  return !(value && value->is_boolean() && !value->get<bool>());
}

// A box turned about its centre fits in this square, with some room for its strokes.
QRectF turnedBounds(const QRectF &box, double least = 0) {
  // Half the diagonal is the farthest a corner can get from the centre at any angle. An 80 x 60
  // box has a diagonal of 100, so r is 50 + 8 = 58 and the square is 116 wide. `least` covers
  // objects whose icon may be larger than their own box.
  const double r = std::max(std::hypot(box.width(), box.height()) / 2, least) + 8;
  return QRectF(box.center() - QPointF(r, r), QSizeF(2 * r, 2 * r));
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

// A font of its own, never sharing its data with the application's: the bands of the cached
// picture each make theirs and use them at the same time.
QFont sheetFont(const QFont &base, double pixelSize, int weight = 400) {
  QFont font = kit::BandedLayer::ownFont(base);
  // QFont refuses a pixel size of zero or less, so a size such as 0.3, which rounds to 0, is
  // raised to 1.
  font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
  font.setWeight(QFont::Weight(weight));
  return font;
}

// Empty text still counts as one line high, so the header keeps a row for empty details. The 1e6
// height puts no practical limit on wrapping. Measuring and drawing the header both use this
// function, which keeps the reserved height and the drawn lines in step.
double textHeight(const QString &text, const QFont &font, double wrap) {
  const QFontMetricsF metrics(font);
  if (text.isEmpty()) return metrics.height();
  return metrics.boundingRect(QRectF(0, 0, wrap, 1e6), Qt::TextWordWrap, text).height();
}

// The chimney in a 30 x 42 box.
// Pens, brushes and transforms are set back by hand, not by save() and restore(): those copy the
// painter's whole state, whose fonts every band shares, and the bands' painters then contend for it.
void paintChimney(QPainter &painter, const QRectF &box, const QColor &color, bool selected) {
  const QTransform before = painter.transform();
  // Maps the 30 x 42 design onto the box, so the coordinates below are design units. The pen width
  // is scaled along with them.
  painter.translate(box.topLeft());
  painter.scale(box.width() / 30, box.height() / 42);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawRoundedRect(QRectF(QPointF(8, 6), QPointF(22, 37)), 2, 2);
  painter.drawRect(QRectF(QPointF(4, 35), QPointF(26, 40)));
  painter.drawRect(QRectF(QPointF(20, 26), QPointF(29, 32)));
  painter.setBrush(Qt::white);
  painter.setPen(QPen(color, selected ? 3 : 2));
  painter.drawEllipse(QRectF(QPointF(8, 3), QPointF(22, 9)));
  painter.setTransform(before);
}

// A round belly with two curves meeting at the tip. In a 30 x 30 box the radius is 9.6, the tip
// lies 3 below the top edge and the belly's centre at 17.4, so the drop ends at 27, 3 above the
// bottom.
void paintDrop(QPainter &painter, const QRectF &box, const QColor &color) {
  QPainterPath path;
  const QPointF top(box.center().x(), box.top() + box.height() * 0.1);
  const double r = box.width() * 0.32;
  const QPointF centre(box.center().x(), box.bottom() - r - box.height() * 0.1);
  path.moveTo(top);
  path.cubicTo(QPointF(centre.x() + r * 0.2, top.y() + r * 0.6), QPointF(centre.x() + r, centre.y() - r * 0.4),
               QPointF(centre.x() + r, centre.y()));
  // Starts at the right-hand side of the circle, where the first curve ended. Qt counts positive
  // angles counter-clockwise, so -180 runs through the bottom to the left side, where the last
  // curve takes over.
  path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 0, -180);
  path.cubicTo(QPointF(centre.x() - r, centre.y() - r * 0.4), QPointF(centre.x() - r * 0.2, top.y() + r * 0.6), top);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(path);
}

// Every measure is a share of the box, the stroke included: a 25 wide box gets a 2.25 wide pen.
// The painter's pen and brush are left changed, so the caller must set its own before drawing on.
void paintGlyph(QPainter &painter, const QRectF &box, const QString &model, const QColor &color) {
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(color, box.width() * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const QPointF c = box.center();
  const double r = box.width() / 2;
  if (model == u"drawer_kiln") {  // flame
    QPainterPath flame;
    flame.moveTo(c.x(), c.y() - r * 0.85);
    flame.cubicTo(c.x() + r * 0.9, c.y() - r * 0.1, c.x() + r * 0.6, c.y() + r * 0.8, c.x(), c.y() + r * 0.8);
    flame.cubicTo(c.x() - r * 0.6, c.y() + r * 0.8, c.x() - r * 0.8, c.y(), c.x(), c.y() - r * 0.85);
    painter.drawPath(flame);
  } else if (model == u"ball_mill") {  // gear
    painter.drawEllipse(c, r * 0.45, r * 0.45);
    for (int i = 0; i < 8; ++i) {
      // Eight teeth, one every 45 degrees, each a short stroke from 0.5 to 0.85 of the radius so
      // that it begins just outside the hub circle at 0.45.
      const double a = i * M_PI / 4;
      painter.drawLine(QPointF(c.x() + std::cos(a) * r * 0.5, c.y() + std::sin(a) * r * 0.5),
                       QPointF(c.x() + std::cos(a) * r * 0.85, c.y() + std::sin(a) * r * 0.85));
    }
  } else {  // machine: a housing with a shaft
    painter.drawRoundedRect(QRectF(c.x() - r * 0.75, c.y() - r * 0.5, r * 1.5, r), r * 0.1, r * 0.1);
    painter.drawEllipse(c, r * 0.22, r * 0.22);
  }
}

// An invisible child widget over one object or label that gives it a cursor, tooltip, focus and
// accessible name. It reports the object's id through a callback and paints nothing itself.
class DrawingTarget final : public QWidget {
 public:
  DrawingTarget(QString id, bool enabled, std::function<void(const QString &)> onSelect, QWidget *parent)
      : QWidget(parent), m_onSelect(std::move(onSelect)) {
    setAttribute(Qt::WA_NoSystemBackground);
    // Targets lie over each other and over the sheet on purpose.
    setProperty(kit::kRoleProperty, QStringLiteral("layer"));
    // The sheet's picture shows the object: a paint of the sheet then skips its many targets
    // instead of handing each an empty paint event.
    setUpdatesEnabled(false);
    setTarget(std::move(id), enabled);
  }

  // Lets computeLabels() hand an existing widget to another label. Cursor and focus policy must
  // follow the enabled flag, or a reused widget would keep the behaviour of its former label.
  void setTarget(QString id, bool enabled) {
    m_id = std::move(id);
    m_enabled = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(enabled ? Qt::TabFocus : Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent *) override {}
  // Accepted even when the target is disabled, so the press does not go on to the view and start a
  // pan. The view learns of it through its event filter instead.
  void mousePressEvent(QMouseEvent *event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent *event) override {
    event->accept();
    // The widget that took the press also gets the release, wherever the pointer is by then. The
    // rect check lets the user cancel a tap by moving off the object before letting go.
    if (m_enabled && m_onSelect && rect().contains(event->position().toPoint())) m_onSelect(m_id);
  }
  void keyPressEvent(QKeyEvent *event) override {
    if (m_enabled && m_onSelect && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Space)) {
      m_onSelect(m_id);
      return;
    }
    // Keys not handled here, Return and Space on a disabled target among them, go to the base
    // class, which ignores them so that the parent can have them.
    QWidget::keyPressEvent(event);
  }

 private:
  QString m_id;
  bool m_enabled;
  std::function<void(const QString &)> m_onSelect;
};

}  // namespace

// Empty fields are left out together with their captions. With number "A-1", no date and scale
// "1:100" the result is "图号：A-1    比例：1:100".
QString enterpriseDrawingDetails(const Json &drawing) {
  QStringList parts;
  const std::pair<const char *, const char16_t *> fields[] = {{"number", u"图号"}, {"date", u"日期"}, {"scale", u"比例"}};
  for (const auto &[key, caption] : fields) {
    const QString value = textOrEmpty(drawing, key);
    if (!value.isEmpty()) parts << QString::fromUtf16(caption) + u'：' + value;
  }
  return parts.join(QStringLiteral("    "));
}

QString enterpriseDrawingTitle(const Json &drawing, const QString &sceneName) {
  const QString title = textOrEmpty(drawing, "title");
  // A title of blanks alone falls back to the scene's name. Any other title is returned as stored,
  // with its outer spaces.
  return title.trimmed().isEmpty() ? sceneName : title;
}

// Reads hexadecimal text with or without a leading "#" and gives the fallback when it is empty or
// does not parse. "#3366CC" becomes 0xFF3366CC.
QColor enterpriseAreaColor(const Json &area, const QColor &fallback) {
  QString text = textOrEmpty(area, "color");
  if (text.startsWith(u'#')) text.remove(0, 1);
  bool ok = false;
  const quint64 value = text.toULongLong(&ok, 16);
  if (!ok || text.isEmpty()) return fallback;
  // The alpha byte is forced to opaque, so "803366CC" gives the same colour as "3366CC"; callers
  // add the transparency they want through withAlpha().
  return QColor::fromRgba(quint32(value) | 0xFF000000u);
}

EnterpriseLayout2dView::EnterpriseLayout2dView(EnterpriseLayout2dInput input, QWidget *parent)
    : QWidget(parent), m_input(std::move(input)) {
  setObjectName(m_input.interactive ? QStringLiteral("enterprise-drawing-2d-viewer")
                                    : QStringLiteral("enterprise-drawing-2d-preview"));
  setMouseTracking(false);
  setFocusPolicy(Qt::StrongFocus);
  if (m_input.interactive && m_input.showZoomControls) {
    const kit::Theme &theme = kit::Theme::current();
    m_zoomCard = new QWidget(this);
    m_zoomCard->setObjectName(QStringLiteral("drawing-zoom-controls"));
    m_zoomCard->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(m_zoomCard);
    row->setContentsMargins(kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4);
    row->setSpacing(kit::tokens::kSpace2);
    // The lambda serves both buttons. `plus` and `factor` are captured by value in the inner
    // lambdas, because those run long after this call has returned.
    const auto button = [&](const char *key, const QString &tip, bool plus, double factor) {
      auto *b = new QToolButton(m_zoomCard);
      b->setObjectName(QString::fromLatin1(key));
      b->setToolTip(tip);
      b->setAccessibleName(tip);
      b->setAutoRaise(true);
      b->setIcon(kit::paintedIcon(
          [plus](QPainter &p, const QRectF &r, const QColor &color) {
            p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
            const QPointF c = r.center();
            p.drawLine(QPointF(r.left() + r.width() * 0.2, c.y()), QPointF(r.right() - r.width() * 0.2, c.y()));
            if (plus) p.drawLine(QPointF(c.x(), r.top() + r.height() * 0.2), QPointF(c.x(), r.bottom() - r.height() * 0.2));
          },
          theme.colors().onSurfaceVariant, 20));
      connect(b, &QToolButton::clicked, this, [this, factor] { zoom(factor); });
      row->addWidget(b);
    };
    // The two factors are reciprocal (0.8 x 1.25 = 1), so one click on each returns to the
    // starting scale unless a limit was hit in between.
    button("drawing-zoom-out", QStringLiteral("缩小图纸"), false, 0.8);
    button("drawing-zoom-in", QStringLiteral("放大图纸"), true, 1.25);
  }
  // The order matters: computeHeader() fills the area, point and connection lists that the next
  // two calls walk. Labels and geometry wait for the first resize or show, when the widget has a
  // size.
  computeHeader();
  computeConnections();
  rebuildTargets();
}

EnterpriseLayout2dView::~EnterpriseLayout2dView() = default;

void EnterpriseLayout2dView::setInput(EnterpriseLayout2dInput input) {
  // Must be worked out before m_input is overwritten. A new reset revision or another scene fits
  // the view again; any other change, such as a new selection or fresh values, keeps the user's
  // pan and zoom.
  const bool refit = input.resetRevision != m_input.resetRevision || input.scene.sceneId != m_input.scene.sceneId;
  m_input = std::move(input);
  computeHeader();
  computeConnections();
  rebuildTargets();
  // fit() needs the viewport size, which the first resize sets. Both branches end in relayout(),
  // so new input also leads to a new picture.
  if (m_input.interactive && refit && m_viewport) fit();
  else relayout();
}

QSizeF EnterpriseLayout2dView::sheetSize() const {
  return QSizeF(m_input.scene.width(), m_input.scene.height() + m_headerHeight);
}

double EnterpriseLayout2dView::currentScale() const {
  if (!m_input.interactive) return m_previewScale;
  // The length of each transformed unit axis, so the result would stay right under rotation. With
  // the uniform scaling used here both lengths are equal.
  return std::max(std::hypot(m_transform.m11(), m_transform.m12()), std::hypot(m_transform.m21(), m_transform.m22()));
}

// The interactive view keeps its transform between calls, while the preview derives one that
// centres the sheet. For a 1000 x 500 sheet in a 500 x 400 widget the scale is 0.5 and the offset
// is (0, 75).
QTransform EnterpriseLayout2dView::sheetTransform() const {
  if (m_input.interactive) return m_transform;
  const QSizeF sheet = sheetSize();
  const double s = m_previewScale;
  return QTransform::fromTranslate((width() - sheet.width() * s) / 2, (height() - sheet.height() * s) / 2).scale(s, s);
}

// On unless labelLayers.device is the boolean false. Targets, labels and painting all ask here, so
// an object on the device layer disappears from all three together.
bool EnterpriseLayout2dView::deviceLayerOn() const {
  const Json *layers = smartFind(m_input.scene.layout, "labelLayers");
  const Json *device = layers ? smartFind(*layers, "device") : nullptr;
  return !(device && device->is_boolean() && !device->get<bool>());
}

bool EnterpriseLayout2dView::selected(const Json &object) const {
  return m_input.selectedId && textOrEmpty(object, "id") == *m_input.selectedId;
}

// Must run before computeConnections() and rebuildTargets(), which read the lists filled here.
// Besides the header height it works out each object's reach in body units, which does not depend
// on the header.
void EnterpriseLayout2dView::computeHeader() {
  // The scene's lists are read once per input, not on every paint.
  m_areas = m_input.scene.areas();
  m_orderedAreas = m_input.scene.orderedAreas();
  m_points = m_input.scene.points();
  m_connections = m_input.scene.connections();
  // Where each object may draw, icons and strokes included: a band of the picture skips the rest.
  m_areaReach.clear();
  m_pointReach.clear();
  for (const Json &area : m_orderedAreas) {
    const QRectF box(number(area, "x", 0), number(area, "y", 0), number(area, "width", 80), number(area, "height", 60));
    // The reach lists run parallel to m_orderedAreas and m_points, and paintSheet() pairs them by
    // index. The 26 covers an outlet icon: it is 30 x 42, half its diagonal is about 25.8, and it
    // may stick out of a small area.
    m_areaReach.append(turnedBounds(box, 26));
  }
  for (const Json &point : m_points) {
    m_pointReach.append(turnedBounds(QRectF(number(point, "x", 0), number(point, "y", 0), m_input.scene.pointWidth(point),
                                            m_input.scene.pointHeight(point))));
  }
  m_drawing = smartMap(smartFind(m_input.scene.layout, "drawing") ? *smartFind(m_input.scene.layout, "drawing") : Json());
  // Without drawing data there is no header, and body and sheet coordinates coincide.
  if (m_drawing.empty()) {
    m_headerHeight = 0;
    return;
  }
  // The text starts at 12 and the north arrow's column at width - 92, so 104 is what the text
  // cannot use. The lower bound of 1 keeps the wrap width positive on a very narrow sheet.
  // paintHeader() uses the same formula.
  const double wrap = std::max(m_input.scene.width() - 104, 1.0);
  // The 26 is the text's top and bottom margin together. With 150 of text the header is 176 high
  // and paintHeader() starts 13 down; with 60 the minimum of 100 applies and the text starts at
  // 20.
  double height = 26 + textHeight(enterpriseDrawingTitle(m_drawing, m_input.scene.name), sheetFont(QApplication::font(), 20, 600), wrap) +
                  textHeight(enterpriseDrawingDetails(m_drawing), sheetFont(QApplication::font(), 14), wrap);
  const Json *legend = smartFind(m_drawing, "legend");
  for (const Json &entry : smartRows(legend ? *legend : Json()))
    height += textHeight(QStringLiteral("■  ") + textOrEmpty(entry, "label"), sheetFont(QApplication::font(), 14), wrap);
  m_headerHeight = std::max(height, 100.0);
}

namespace {

// A tap may rebuild the targets from inside the tapped one's event handler: retire, never delete.
void retire(QWidget *widget) {
  if (!widget) return;
  widget->hide();
  // The old widget lives on until the event loop deletes it, while a new one with the same name
  // may be made at once. Clearing the name keeps a lookup by object name from finding the retired
  // one.
  widget->setObjectName(QString());
  widget->deleteLater();
}

}  // namespace

void EnterpriseLayout2dView::select(const QString &id) {
  // Works on a copy because the callback may lead to setInput(), which replaces m_input and with
  // it the std::function that would still be running.
  const auto onSelect = m_input.onSelect;
  if (onSelect) onSelect(id);
}

// Makes the tap widgets anew for each input; pan and zoom only move them in layoutTargets(). Boxes
// are kept in body units. Areas are added before points, as in painting, so where they overlap the
// point drawn on top also takes the tap.
void EnterpriseLayout2dView::rebuildTargets() {
  for (Target &target : m_targets) {
    retire(target.widget);
    retire(target.dot);
  }
  m_targets.clear();
  const bool deviceOn = deviceLayerOn();
  const auto add = [&](const Json &object, bool point) {
    if (!deviceOn && textOrEmpty(object, "runtimeLayer") == u"device") return;
    const QString id = textOrEmpty(object, "id");
    Target target;
    target.point = point;
    target.rotation = rotationOf(object);
    QString name = textOrEmpty(object, "label");
    if (name.isEmpty()) name = textOrEmpty(object, "name");
    if (point) {
      target.box = QRectF(number(object, "x", 0), number(object, "y", 0), m_input.scene.pointWidth(object),
                          m_input.scene.pointHeight(object));
      if (name.isEmpty()) name = QStringLiteral("未命名对象");
    } else {
      const QRectF box(number(object, "x", 0), number(object, "y", 0), number(object, "width", 80), number(object, "height", 60));
      target.outletIcon = isOutletModel(modelOf(object));
      // The tap box is centred on the area like the icon but measures 48 x 48, which leaves room
      // around the 30 x 42 picture. The rotation is cleared because paintArea() draws outlets
      // upright.
      target.box = target.outletIcon ? QRectF(box.center() - QPointF(24, 24), QSizeF(48, 48)) : box;
      if (target.outletIcon) target.rotation = 0;
    }
    auto *widget = new DrawingTarget(id, tappable(object), [this](const QString &picked) { select(picked); }, this);
    widget->setObjectName(QStringLiteral("enterprise-drawing-object-") + id);
    const QString status = statusText(stateOf(object));
    const QString label = status.isEmpty() ? name : name + QStringLiteral(" · ") + status;
    widget->setToolTip(label);
    widget->setAccessibleName(label);
    widget->setProperty("selectable", tappable(object));
    // Gives eventFilter() sight of presses on the target, which the view's own mousePressEvent()
    // does not receive.
    widget->installEventFilter(this);
    widget->show();
    target.widget = widget;
    if (!point && !target.outletIcon && statusColor(object)) {
      // Holds the dot's place, name and colour, while prepareFrame() reads its geometry and the
      // sheet draws it. It lets mouse events through so that the object beneath can still be
      // tapped.
      auto *dot = new QWidget(this);
      dot->setObjectName(QStringLiteral("drawing-status-") + id);
      dot->setAttribute(Qt::WA_TransparentForMouseEvents);
      dot->setAttribute(Qt::WA_NoSystemBackground);
      dot->setProperty("statusColor", statusColor(object)->name(QColor::HexArgb));
      dot->setUpdatesEnabled(false);  // drawn by the sheet
      dot->show();
      target.dot = dot;
      target.dotColor = *statusColor(object);
    }
    m_targets.append(target);
  };
  for (const Json &area : m_orderedAreas) add(area, false);
  for (const Json &point : m_points) add(point, true);
}

// Needs the current scale and window width, so it runs on every relayout and not once per input.
// Objects on a switched-off device layer are dropped before placement and so take up no room among
// the labels.
void EnterpriseLayout2dView::computeLabels() {
  EnterpriseNameLabelInput input;
  const bool deviceOn = deviceLayerOn();
  for (const Json &area : m_areas)
    if (deviceOn || textOrEmpty(area, "runtimeLayer") != u"device") input.candidates.append(area);
  for (const Json &point : m_points)
    if (deviceOn || textOrEmpty(point, "runtimeLayer") != u"device") input.candidates.append(point);
  const Json *layers = smartFind(m_input.scene.layout, "labelLayers");
  input.labelLayers = layers && layers->is_object() ? *layers : Json::object();
  input.width = m_input.scene.width();
  input.height = m_input.scene.height();
  input.layoutWidth = number(m_input.scene.layout, "width", 1200);
  input.scale = currentScale();
  input.fitScale = m_fitScale;
  input.interactive = m_input.interactive;
  input.windowWidth = window() ? window()->width() : width();
  input.baseFont = QApplication::font();
  m_labels = enterpriseNameLabels(input);
  // The tap targets of asset labels are kept and moved: the labels follow every pan and zoom.
  int used = 0;
  // `used` counts the asset labels met so far and doubles as the index into m_labelTargets, which
  // layoutTargets() counts in the same way. Targets beyond the final count are retired after the
  // loop.
  for (const EnterpriseNameLabel &label : m_labels.labels) {
    if (!label.asset) continue;
    DrawingTarget *widget = nullptr;
    if (used < m_labelTargets.size() && m_labelTargets[used]) {
      // The list holds nothing but DrawingTarget widgets, which is what makes the static_cast
      // valid. A slot whose widget is gone fails the check above and gets a new one.
      widget = static_cast<DrawingTarget *>(m_labelTargets[used].data());
      widget->setTarget(label.id, label.selectable);
    } else {
      widget = new DrawingTarget(label.id, label.selectable, [this](const QString &picked) { select(picked); }, this);
      widget->installEventFilter(this);
      widget->show();
      if (used < m_labelTargets.size()) m_labelTargets[used] = widget;
      else m_labelTargets.append(widget);
    }
    widget->setObjectName(QStringLiteral("drawing-label-") + label.id);
    widget->setAccessibleName(label.text);
    ++used;
  }
  while (m_labelTargets.size() > used) retire(m_labelTargets.takeLast().data());
}

void EnterpriseLayout2dView::layoutTargets() {
  // Qt applies the left factor first: body to sheet, then sheet to view. With a header of 100 and
  // a scale of 0.5 without offset, body point (10, 20) becomes (10, 120) on the sheet and (5, 60)
  // in the view.
  const QTransform toView = QTransform::fromTranslate(0, m_headerHeight) * sheetTransform();
  for (const Target &target : m_targets) {
    if (!target.widget) continue;
    QTransform turn;
    if (target.rotation != 0) {
      const QPointF c = target.box.center();
      // QTransform calls act on a point in reverse order: the centre is moved to the origin, the
      // turn is made, and the centre is moved back. The other way round the object would swing
      // about the sheet's origin.
      turn.translate(c.x(), c.y());
      turn.rotate(target.rotation);
      turn.translate(-c.x(), -c.y());
    }
    // A widget cannot be rotated, so it takes the upright rectangle around the turned box, rounded
    // outwards to whole pixels.
    const QRect rect = (turn * toView).mapRect(target.box).toAlignedRect();
    target.widget->setGeometry(rect);
    if (target.dot) {
      const QPointF corner = toView.map(QPointF(target.box.right(), target.box.top()));
      const double s = currentScale();
      // A 14-unit dot scaled with the sheet. Its centre lies 2 units left of and 2 below the box's
      // top right corner, so it overlaps that corner.
      target.dot->setGeometry(QRectF(corner.x() - 9 * s, corner.y() - 5 * s, 14 * s, 14 * s).toAlignedRect());
    }
  }
  int index = 0;
  for (const EnterpriseNameLabel &label : m_labels.labels) {
    if (!label.asset) continue;
    if (index < m_labelTargets.size() && m_labelTargets[index]) {
      m_labelTargets[index]->setGeometry(toView.mapRect(label.box).toAlignedRect());
      // Widgets made by a later rebuildTargets() would lie above older label targets. Raising them
      // on each layout keeps labels above objects, and the zoom card, raised last, above both.
      m_labelTargets[index]->raise();
    }
    ++index;
  }
  if (m_zoomCard) {
    m_zoomCard->adjustSize();
    m_zoomCard->move(width() - m_zoomCard->width() - 12, height() - m_zoomCard->height() - 12);
    m_zoomCard->raise();
  }
}

// The one way to a new picture after an input, view or size change. The preview scale has to be
// settled first, since labels and targets depend on it, and labels must be computed before
// layoutTargets() can place their widgets. A zero size on either side keeps the last preview
// scale.
void EnterpriseLayout2dView::relayout() {
  if (!m_input.interactive) {
    const QSizeF sheet = sheetSize();
    if (sheet.width() > 0 && sheet.height() > 0 && width() > 0 && height() > 0)
      m_previewScale = std::min(width() / sheet.width(), height() / sheet.height());
  }
  computeLabels();
  layoutTargets();
  // Every new input, view and size comes through here: the cached picture is made again.
  ++m_revision;
  update();
}

void EnterpriseLayout2dView::setTransformTo(const QTransform &transform) {
  m_transform = transform;
  relayout();
}

// Scales the whole sheet into the viewport and centres it. For a 1000 x 800 sheet in a 500 x 600
// viewport the scale is min(0.5, 0.75) = 0.5, with 100 free above and below. m_fitScale is set
// before the transform because the relayout that follows passes it to the label placement.
void EnterpriseLayout2dView::fit() {
  if (!m_viewport) return;
  const QSizeF sheet = sheetSize();
  const double s = std::min(m_viewport->width() / sheet.width(), m_viewport->height() / sheet.height());
  m_fitScale = s;
  setTransformTo(QTransform::fromTranslate((m_viewport->width() - sheet.width() * s) / 2,
                                           (m_viewport->height() - sheet.height() * s) / 2)
                     .scale(s, s));
}

void EnterpriseLayout2dView::zoom(double factor) {
  if (!m_input.interactive || !m_viewport) return;
  const double c = currentScale();
  const double t = std::clamp(c * factor, kMinScale, kMaxScale);
  const QPointF centre(m_viewport->width() / 2, m_viewport->height() / 2);
  QTransform step;
  // Read in reverse, this moves the viewport's centre to the origin, scales, and moves it back, so
  // what is in the middle stays there. Multiplying by t / c, not by `factor`, makes the result
  // land on the clamped scale exactly.
  step.translate(centre.x(), centre.y());
  step.scale(t / c, t / c);
  step.translate(-centre.x(), -centre.y());
  setTransformTo(m_transform * step);
}

void EnterpriseLayout2dView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (m_input.interactive) {
    const QSizeF size = this->size();
    // A new size fits the sheet again and so drops the user's pan and zoom. fit() already ends in
    // relayout(), hence the return. An unchanged size falls through and keeps the view.
    if (!m_viewport || *m_viewport != size) {
      m_viewport = size;
      fit();
      return;
    }
  }
  relayout();
}

void EnterpriseLayout2dView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Label placement reads the window's width, which can differ from the one seen at the last
  // layout, for instance after the view was put into its window.
  relayout();
}

bool EnterpriseLayout2dView::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto *widget = qobject_cast<QWidget *>(watched);
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Targets accept their presses, so without this pointerDown would miss each press that lands
    // on an object. The position is mapped to view coordinates, as in mousePressEvent(), and the
    // event still goes on to the target.
    if (widget) Q_EMIT pointerDown(widget->mapTo(this, mouse->position()));
  }
  return QWidget::eventFilter(watched, event);
}

void EnterpriseLayout2dView::mousePressEvent(QMouseEvent *event) {
  Q_EMIT pointerDown(event->position());
  if (m_input.interactive && event->button() == Qt::LeftButton) {
    m_dragFrom = event->position();
    // Remembers the transform at the start of the drag. Each move applies the total distance to
    // this copy, so small rounding errors do not add up over many move events.
    m_dragTransform = m_transform;
  }
  event->accept();
}

void EnterpriseLayout2dView::mouseMoveEvent(QMouseEvent *event) {
  // Set only by a left press in the interactive view, so the preview and drags with other buttons
  // leave the sheet where it is.
  if (!m_dragFrom) return;
  const QPointF delta = event->position() - *m_dragFrom;
  setTransformTo(m_dragTransform * QTransform::fromTranslate(delta.x(), delta.y()));
}

void EnterpriseLayout2dView::mouseReleaseEvent(QMouseEvent *) { m_dragFrom.reset(); }

void EnterpriseLayout2dView::wheelEvent(QWheelEvent *event) {
  if (!m_input.interactive || !m_viewport) {
    // The preview does not zoom: the page around it scrolls.
    event->ignore();
    return;
  }
  const double c = currentScale();
  const double t = std::clamp(c * (event->angleDelta().y() > 0 ? 1.1 : 1 / 1.1), kMinScale, kMaxScale);
  const QPointF at = event->position();
  // The same three steps as in zoom(), but about the pointer: the spot of the sheet under the
  // cursor stays under it while the scale changes.
  QTransform step;
  step.translate(at.x(), at.y());
  step.scale(t / c, t / c);
  step.translate(-at.x(), -at.y());
  setTransformTo(m_transform * step);
  event->accept();
}

namespace {

size_t themeKey() {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  // Gathers the theme colours and the application font into one number for the picture's key. A
  // colour newly used in painting belongs in this list, or a change in that colour alone would not
  // show up in the key.
  return qHashMulti(0, c.surfaceContainerLow.rgba(), c.surface.rgba(), c.outline.rgba(), c.outlineVariant.rgba(),
                    c.onSurface.rgba(), c.onSurfaceVariant.rgba(), c.primary.rgba(), c.primaryContainer.rgba(),
                    c.secondaryContainer.rgba(), c.error.rgba(), QApplication::font().key());
}

}  // namespace

void EnterpriseLayout2dView::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
    ++m_revision;
    update();
  }
}

void EnterpriseLayout2dView::paintEvent(QPaintEvent *) {
  // The drawing is painted once per input, view and size; expose events, the runtime card and the
  // finder passing over it only show the picture again.
  const kit::BandedLayer::Key key{QTransform(), size(), devicePixelRatioF(), themeKey(), m_revision};
  if (!m_picture.current(key)) {
    // Must finish before build(): the bands read m_frame while painting, possibly at the same
    // time, so nothing may write to it from there on. This is also why the paint functions are
    // const.
    prepareFrame();
    const kit::ColorScheme &colors = m_frame.colors;
    m_picture.build(key, colors.surfaceContainerLow.isValid() ? colors.surfaceContainerLow : colors.surface,
                    [this](QPainter &painter, const kit::BandedLayer::Band &band) { paintDrawing(painter, band); });
  }
  QPainter painter(this);
  m_picture.draw(painter);
}

void EnterpriseLayout2dView::prepareFrame() {
  // What the bands read from the theme and the widgets, and the labels shaped for this view.
  m_frame.colors = kit::Theme::current().colors();
  m_frame.baseFont = QApplication::font();
  m_frame.transform = sheetTransform();
  m_frame.scale = currentScale();
  m_frame.dots.clear();
  for (const Target &target : m_targets) {
    if (!target.dot) continue;
    // Uses the geometry that layoutTargets() gave the dot widgets, which is already in view
    // pixels; paintDrawing() therefore draws the dots without the sheet's transform.
    m_frame.dots.append({QRectF(target.dot->geometry()), target.dotColor});
  }
  // Comes last because it reads the base font and transform stored above.
  layOutLabels();
}

void EnterpriseLayout2dView::computeConnections() {
  // Once per input: the connections' ends and looks, in body units.
  m_lines.clear();
  // Ids of areas and points share one table. Points are inserted second, so a point with the same
  // id as an area takes over the connection's end.
  QHash<QString, QPointF> centres;
  const auto centre = [&](const Json &object) {
    const double w = smartNumber(smartFind(object, "width")).value_or(m_input.scene.pointWidth(object));
    const double h = smartNumber(smartFind(object, "height")).value_or(m_input.scene.pointHeight(object));
    return QPointF(number(object, "x", 0) + w / 2, number(object, "y", 0) + h / 2);
  };
  for (const Json &area : m_areas) centres.insert(textOrEmpty(area, "id"), centre(area));
  for (const Json &point : m_points) centres.insert(textOrEmpty(point, "id"), centre(point));
  for (const Json &connection : m_connections) {
    const QString source = textOrEmpty(connection, "source");
    const QString target = textOrEmpty(connection, "target");
    // A connection whose end names no known object is skipped, because value() would otherwise
    // return (0, 0) and draw a line to the sheet's corner.
    if (!centres.contains(source) || !centres.contains(target)) continue;
    const Json *directed = smartFind(connection, "directed");
    // The highlight is stored here, so a changed selection has to arrive through setInput() to be
    // seen.
    m_lines.append({QLineF(centres.value(source), centres.value(target)),
                    m_input.selectedId && (*m_input.selectedId == source || *m_input.selectedId == target),
                    directed && directed->is_boolean() && directed->get<bool>()});
  }
}

void EnterpriseLayout2dView::paintDrawing(QPainter &painter, const kit::BandedLayer::Band &band) const {
  const kit::ColorScheme &colors = m_frame.colors;
  painter.setRenderHint(QPainter::Antialiasing);
  const QTransform &transform = m_frame.transform;
  // Sheet to view first, then view to the band's own pixels. Labels and dots further down are
  // already in view coordinates and use band.base alone.
  painter.setTransform(transform * band.base);
  // The band's part of the sheet, with a margin for strokes, in sheet units.
  const QRectF shown = transform.inverted().mapRect(band.rect.adjusted(-4, -4, 4, 4)).adjusted(-4, -4, 4, 4);
  paintSheet(painter, shown);
  painter.setTransform(band.base);
  paintLabels(painter, band.rect.adjusted(-4, -4, 4, 4));
  // Status dots above everything of the body, in view coordinates.
  for (const auto &[dot, color] : m_frame.dots) {
    painter.setPen(QPen(colors.surface, std::max(1.0, 2 * m_frame.scale)));
    painter.setBrush(color);
    painter.drawEllipse(dot);
  }
}

void EnterpriseLayout2dView::paintSheet(QPainter &painter, const QRectF &shown) const {
  const kit::ColorScheme &colors = m_frame.colors;
  const double W = m_input.scene.width();
  const double H = m_input.scene.height();
  painter.save();
  painter.fillRect(QRectF(0, 0, W, H + m_headerHeight), colors.surface);
  if (!m_drawing.empty() && shown.intersects(QRectF(-8, -8, W + 16, m_headerHeight + 16))) paintHeader(painter);
  painter.translate(0, m_headerHeight);
  // Moves the visible part into body units, in which the reach rectangles and connection lines are
  // kept. With a header of 100, sheet y 150 is body y 50.
  const QRectF body = shown.translated(0, -m_headerHeight);
  // Painted before areas and points, so that the objects cover the line ends, which run to their
  // centres.
  paintConnections(painter, body);
  const bool deviceOn = deviceLayerOn();
  // The second bound guards the index into the reach list, which belongs to the same ordered
  // areas.
  for (size_t i = 0; i < m_orderedAreas.size() && i < size_t(m_areaReach.size()); ++i) {
    const Json &area = m_orderedAreas[i];
    if (!m_areaReach.at(qsizetype(i)).intersects(body)) continue;
    if (!deviceOn && textOrEmpty(area, "runtimeLayer") == u"device") continue;
    paintArea(painter, area);
  }
  for (size_t i = 0; i < m_points.size() && i < size_t(m_pointReach.size()); ++i) {
    const Json &point = m_points[i];
    if (!m_pointReach.at(qsizetype(i)).intersects(body)) continue;
    if (!deviceOn && textOrEmpty(point, "runtimeLayer") == u"device") continue;
    paintPoint(painter, point);
  }
  // Leaders of the name labels.
  painter.setPen(QPen(colors.outline, 1.2));
  for (const QLineF &leader : m_labels.leaders) painter.drawLine(leader);
  painter.restore();
  if (!m_drawing.empty()) {
    // Drawn after restore(), so in sheet coordinates again: the frame encloses header and body and
    // lies over whatever was painted up to the edge.
    painter.setPen(QPen(colors.outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0, 0, W, H + m_headerHeight));
  }
}

void EnterpriseLayout2dView::paintHeader(QPainter &painter) const {
  const kit::ColorScheme &colors = m_frame.colors;
  const double W = m_input.scene.width();
  const QRectF box(0, 0, W, m_headerHeight);
  painter.setPen(QPen(colors.outline, 1));
  painter.setBrush(colors.surface);
  painter.drawRect(box);
  const double wrap = std::max(W - 104, 1.0);
  const QString title = enterpriseDrawingTitle(m_drawing, m_input.scene.name);
  const QString details = enterpriseDrawingDetails(m_drawing);
  const Json *legendValue = smartFind(m_drawing, "legend");
  const Json legend = smartRows(legendValue ? *legendValue : Json());
  // Measures the same texts as computeHeader(), the legend's "■  " prefix included, although the
  // square itself is painted as a filled rectangle. Both sums have to match for the block to sit
  // in the middle of the header.
  double content = textHeight(title, sheetFont(m_frame.baseFont, 20, 600), wrap) + textHeight(details, sheetFont(m_frame.baseFont, 14), wrap);
  for (const Json &entry : legend) content += textHeight(QStringLiteral("■  ") + textOrEmpty(entry, "label"), sheetFont(m_frame.baseFont, 14), wrap);
  double y = std::max(12.0, (m_headerHeight - content) / 2);
  painter.setPen(colors.onSurface);
  // Draws one block and moves y down by its wrapped height, so the order of the calls is the order
  // on the sheet. A legend label is indented by 18 to clear its 12-wide square.
  const auto line = [&](const QString &text, const QFont &font, double indent) {
    painter.setFont(font);
    const double h = textHeight(text, font, wrap - indent);
    painter.drawText(QRectF(12 + indent, y, wrap - indent, h), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    y += h;
  };
  line(title, sheetFont(m_frame.baseFont, 20, 600), 0);
  line(details, sheetFont(m_frame.baseFont, 14), 0);
  for (const Json &entry : legend) {
    const QColor color = enterpriseAreaColor(entry, colors.secondaryContainer);
    painter.fillRect(QRectF(12, y + 3, 12, 12), color);
    line(textOrEmpty(entry, "label"), sheetFont(m_frame.baseFont, 14), 18);
  }
  if (const std::optional<double> angle = smartNumber(smartFind(m_drawing, "northAngle"))) {
    const QRectF column(W - 92, 0, 80, m_headerHeight);
    painter.setFont(sheetFont(m_frame.baseFont, 14, 600));
    const double top = column.center().y() - 40;
    painter.drawText(QRectF(column.left(), top, 80, 18), Qt::AlignCenter, QStringLiteral("N"));
    painter.save();
    painter.translate(column.center().x(), top + 18 + 19);
    // The arrow is drawn about the origin with its tip at (0, -16), so 0 points up. Positive
    // angles turn clockwise on screen: at 90 the tip points to the right. The save() and restore()
    // around it keep the letters upright.
    painter.rotate(*angle);
    QPainterPath arrow;
    arrow.moveTo(0, -16);
    arrow.lineTo(11, 14);
    arrow.lineTo(0, 7);
    arrow.lineTo(-11, 14);
    arrow.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.onSurface);
    painter.drawPath(arrow);
    painter.restore();
    painter.setPen(colors.onSurface);
    painter.setFont(sheetFont(m_frame.baseFont, 12));
    painter.drawText(QRectF(column.left(), top + 18 + 38, 80, 16), Qt::AlignCenter, QStringLiteral("北"));
  }
}

void EnterpriseLayout2dView::paintConnections(QPainter &painter, const QRectF &shown) const {
  // The halo is white at 90 % over the sheet, taken as the opaque colour it makes there, and the
  // caps are square (the ends lie under the objects): the raster engine draws such lines directly,
  // translucent or round-capped wide lines some ten times slower.
  const QColor surface = m_frame.colors.surface;
  // Integer blend with 230 of 255 parts white; the 127 rounds to the nearest value. Over black
  // this gives 58777 / 255 = 230, over white 255.
  const auto over = [](int under) { return (255 * 230 + under * 25 + 127) / 255; };
  const QColor halo(over(surface.red()), over(surface.green()), over(surface.blue()));
  for (const Line &line : m_lines) {
    const QPointF from = line.line.p1();
    const QPointF to = line.line.p2();
    // A level or upright line has a rectangle without height or width, which QRectF::intersects()
    // reports as not intersecting. Normalizing puts the corners in order, and the margin of 16
    // then gives it an extent and covers pen width and arrow head.
    if (!QRectF(from, to).normalized().adjusted(-16, -16, 16, 16).intersects(shown)) continue;
    const QColor color = line.highlighted ? QColor(kit::tokens::kEnterpriseLayout2dLineHighlighted)
                                          : QColor(kit::tokens::kEnterpriseLayout2dLine);
    const double width = line.highlighted ? 6 : 3;
    // The halo is 3 wider than the line, so 1.5 shows on each side. Drawing it line by line leaves
    // a gap in an earlier line where a later one crosses it.
    painter.setPen(QPen(halo, width + 3, Qt::SolidLine, Qt::SquareCap));
    painter.drawLine(from, to);
    const QPen pen(color, width, Qt::SolidLine, Qt::SquareCap);
    painter.setPen(pen);
    painter.drawLine(from, to);
    if (line.directed) {
      const double theta = std::atan2(to.y() - from.y(), to.x() - from.x());
      // Two strokes of length 12, each 0.45 radians (about 26 degrees) off the line's direction,
      // run back from the end. For a line going right they end about 10.8 to the left and 5.2
      // above and below.
      for (const double side : {0.45, -0.45})
        painter.drawLine(to, to - 12 * QPointF(std::cos(theta + side), std::sin(theta + side)));
    }
  }
}

void EnterpriseLayout2dView::paintArea(QPainter &painter, const Json &area) const {
  const kit::ColorScheme &colors = m_frame.colors;
  const QRectF box(number(area, "x", 0), number(area, "y", 0), number(area, "width", 80), number(area, "height", 60));
  const QString model = modelOf(area);
  QString name = textOrEmpty(area, "label");
  if (name.isEmpty()) name = textOrEmpty(area, "name");
  const std::optional<QColor> status = statusColor(area);
  const bool isSelected = selected(area);
  if (isOutletModel(model)) {
    const QRectF icon(box.center() - QPointF(15, 21), QSizeF(30, 42));
    // An outlet whose name speaks of rain, sewage or waste water gets a drop and the others a
    // chimney. Both are centred on the area and take the status colour when there is one.
    if (waterName(name)) paintDrop(painter, QRectF(icon.center() - QPointF(15, 15), QSizeF(30, 30)), status.value_or(colors.primary));
    else paintChimney(painter, icon, status.value_or(colors.outline), isSelected);
    return;
  }
  // An area with a non-null enterpriseAssetId counts as an asset: nearly opaque status fill,
  // rounder corners and a glyph. Without it the area is a faint zone in its own colour.
  const bool asset = smartFind(area, "enterpriseAssetId") && !smartFind(area, "enterpriseAssetId")->is_null();
  const QTransform before = painter.transform();
  const double rotation = rotationOf(area);
  if (rotation != 0) {
    painter.translate(box.center());
    painter.rotate(rotation);
    painter.translate(-box.center());
  }
  // Selection outranks the asset look, which outranks the area's own colour. A selected asset
  // therefore loses its status fill here but keeps its glyph and dot.
  QColor fill;
  if (isSelected) fill = withAlpha(colors.primaryContainer, 0.55);
  else if (asset) fill = withAlpha(status.value_or(colors.surface), 0.92);
  else fill = withAlpha(enterpriseAreaColor(area, colors.secondaryContainer.isValid() ? colors.secondaryContainer
                                                                                               : colors.secondary),
                        0.14);
  const QColor border = isSelected ? colors.primary : asset ? colors.outline : withAlpha(colors.outline, 0.8);
  // In the preview the width is divided by the scale so the border comes out 0.8 pixels wide: at a
  // scale of 0.25 it is 3.2 units. The lower bound of 1e-6 prevents a division by zero.
  const double borderWidth = isSelected ? 3 : m_input.interactive ? 1 : 0.8 / std::max(m_previewScale, 1e-6);
  painter.setPen(QPen(border, borderWidth));
  painter.setBrush(fill);
  const double radius = asset ? 3 : 1;
  painter.drawRoundedRect(box, radius, radius);
  if (asset) {
    QColor iconColor = colors.onSurfaceVariant;
    const std::optional<QString> state = stateOf(area);
    if (state == u"abnormal" || state == u"offline")
      iconColor = QColor::fromRgba(kit::tokens::kEnterpriseLayout2dAlertIcon);
    else if (state == u"running" || state == u"stopped") iconColor = Qt::white;
    paintGlyph(painter, QRectF(box.center() - QPointF(12.5, 12.5), QSizeF(25, 25)), model, iconColor);
  }
  // Undoes the rotation by hand. Without it the next object would be drawn in this one's turned
  // coordinates.
  painter.setTransform(before);
}

void EnterpriseLayout2dView::paintPoint(QPainter &painter, const Json &point) const {
  const kit::ColorScheme &colors = m_frame.colors;
  const QRectF box(number(point, "x", 0), number(point, "y", 0), m_input.scene.pointWidth(point), m_input.scene.pointHeight(point));
  const QString deviceId = textOrEmpty(point, "device_id");
  const QString nodeId = textOrEmpty(point, "node_id");
  const Json *node = nullptr;
  // Live values are matched on device and node id together and the first matching row is taken. A
  // point lacking either id is not looked up and keeps a null node.
  if (!deviceId.isEmpty() && !nodeId.isEmpty()) {
    for (const Json &row : m_input.runtimeNodes) {
      if (textOrEmpty(row, "device_id") == deviceId && textOrEmpty(row, "node_id") == nodeId) {
        node = &row;
        break;
      }
    }
  }
  QString name = textOrEmpty(point, "label");
  if (name.isEmpty()) name = textOrEmpty(point, "name");
  if (name.isEmpty()) name = QStringLiteral("未命名对象");
  const QString value = devices::smartScenePointDisplay(node);
  QString note;
  // Staleness is tested first, so a reading that is both stale and invalid shows the stale note.
  // Without a node there is no note.
  if (node && (devices::smartIsTrue(*node, "telemetry_stale") || textOrEmpty(*node, "quality") == u"stale")) note = QStringLiteral("数据已过期");
  else if (node && textOrEmpty(*node, "quality") == u"invalid") note = QStringLiteral("数据无效");
  const QTransform before = painter.transform();
  const double rotation = rotationOf(point);
  if (rotation != 0) {
    painter.translate(box.center());
    painter.rotate(rotation);
    painter.translate(-box.center());
  }
  const bool isSelected = selected(point);
  painter.setPen(isSelected ? QPen(colors.primary, 3) : QPen(colors.outlineVariant, 1));
  painter.setBrush(colors.surface);
  painter.drawRoundedRect(box, 8, 8);
  const QRectF inner = box.adjusted(8, 8, -8, -8);
  painter.setPen(colors.onSurface);
  painter.setFont(sheetFont(m_frame.baseFont, 14, 600));
  const bool relay = textOrEmpty(point, "widget") == u"relay";
  const QRectF icon(inner.left(), inner.top() + 4, 18, 18);
  painter.setPen(QPen(colors.primary, 1.6));
  if (relay) {
    painter.drawRoundedRect(icon.adjusted(3, 5, -3, -3), 2, 2);
    painter.drawLine(QPointF(icon.left() + 7, icon.top() + 1), QPointF(icon.left() + 7, icon.top() + 5));
    painter.drawLine(QPointF(icon.left() + 11, icon.top() + 1), QPointF(icon.left() + 11, icon.top() + 5));
  } else {
    painter.drawEllipse(icon.center(), 3, 3);
    // QPainter counts arc angles in sixteenths of a degree, counter-clockwise from the right: the
    // arc starts at 30 degrees and spans 120, a cap over the dot in the middle.
    painter.drawArc(icon.adjusted(1, 1, -1, -1), 30 * 16, 120 * 16);
  }
  painter.setPen(colors.onSurface);
  const QFontMetricsF nameMetrics(painter.font());
  painter.drawText(QRectF(inner.left() + 24, inner.top(), inner.width() - 24, nameMetrics.height() * 2),
                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, nameMetrics.elidedText(name, Qt::ElideRight, (inner.width() - 24) * 2));
  painter.setFont(sheetFont(m_frame.baseFont, 14));
  // Starts below the two name lines, but at most 44 under the inner top, so a tall font cannot
  // push the value out of the box.
  const double valueTop = inner.top() + std::min(nameMetrics.height() * 2, 40.0) + 4;
  painter.drawText(QRectF(inner.left(), valueTop, inner.width(), 36), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, value);
  if (!note.isEmpty()) {
    painter.setFont(sheetFont(m_frame.baseFont, 12));
    painter.setPen(colors.error);
    // Set 22 below the top of the value, so it sits under the value's first line and inside the 36
    // high value area.
    painter.drawText(QRectF(inner.left(), valueTop + 22, inner.width(), 18), Qt::AlignLeft | Qt::AlignTop, note);
  }
  painter.setTransform(before);
}

void EnterpriseLayout2dView::paintLabels(QPainter &painter, const QRectF &shown) const {
  const kit::ColorScheme &colors = m_frame.colors;
  kit::BandedLayer::Glyphs glyphs;
  // The two lists run in parallel: layOutLabels() appends one entry per label in the same order. A
  // band draws just the labels whose box reaches into it.
  for (qsizetype i = 0; i < m_labels.labels.size() && i < m_frame.labels.size(); ++i) {
    const EnterpriseNameLabel &label = m_labels.labels.at(i);
    const Frame::Label &laid = m_frame.labels.at(i);
    const QRectF &box = laid.box;
    if (!box.intersects(shown)) continue;
    const QPointF at(box.left(), box.center().y() - laid.text->height / 2);
    if (label.asset) {
      QColor background = withAlpha(colors.surface, 0.68);
      if (label.outlet) {
        // An outlet's label shows its state as a light tint behind the text, or the plain surface
        // colour when the state has no colour.
        const std::optional<quint32> argb = devices::enterpriseDrawingColor(label.state);
        background = argb ? withAlpha(QColor::fromRgba(*argb), 0.18) : colors.surface;
      }
      painter.setPen(Qt::NoPen);
      painter.setBrush(background);
      painter.drawRoundedRect(box, 2, 2);
      painter.setPen(colors.onSurface);
    } else {
      // A soft halo in the surface colour keeps the name readable over lines.
      painter.setPen(colors.surface);
      for (const QPointF offset : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        glyphs.draw(painter, at + offset, laid.text->runs);
      painter.setPen(QColor(kit::tokens::kEnterpriseLayout2dLabelInk));
    }
    glyphs.draw(painter, at, laid.text->runs);
  }
}

void EnterpriseLayout2dView::layOutLabels() {
  // Labels share a few sizes: one font each. A label is shaped once into glyph runs and drawn from
  // them, its halo included; labels keep their size on screen, so a zoom or pan mostly shapes none.
  m_frame.labels.clear();
  // From body units to view pixels, the same chain as in layoutTargets(), so an asset label's text
  // and its tap target cover the same place.
  const QTransform toScreen = QTransform::fromTranslate(0, m_headerHeight) * m_frame.transform;
  QHash<std::pair<int, int>, std::pair<QFont, QString>> fonts;
  QTextOption centred(Qt::AlignHCenter);
  centred.setWrapMode(QTextOption::WordWrap);
  for (const EnterpriseNameLabel &label : m_labels.labels) {
    const QRectF box = toScreen.mapRect(label.box);
    // The rounded size is the key, so labels at 11.8 and 12.2 pixels with the same weight share
    // one font.
    const std::pair<int, int> fontKey(std::max(1, int(std::lround(label.screenPixelSize))), label.weight);
    auto known = fonts.find(fontKey);
    if (known == fonts.end()) {
      const QFont made = sheetFont(m_frame.baseFont, fontKey.first, fontKey.second);
      known = fonts.insert(fontKey, {made, made.key()});
    }
    const QFont *font = &known->first;
    // Holds all that shaping depends on: text, font and wrap width. The separator character keeps
    // the parts from running into one another. The width is cut to one decimal, so tiny
    // differences from panning still find the stored shape.
    const QString key = label.text + QChar(0x1f) + known->second + QChar(0x1f) + QString::number(box.width(), 'f', 1);
    auto shaped = m_labelTexts.constFind(key);
    if (shaped == m_labelTexts.cend()) {
      // Keeps the cache from growing without end. Entries already placed in m_frame.labels stay
      // usable, because they hold their shaped text through a shared pointer.
      if (m_labelTexts.size() > 4096) m_labelTexts.clear();
      // Wrapped and centred in the box's width, lines spaced with their leading.
      QTextLayout layout(label.text, *font);
      layout.setTextOption(centred);
      layout.beginLayout();
      double height = 0;
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, height));
        height += line.height();
        // line.height() includes positive leading but not negative, so the overlap some fonts ask
        // for is taken off here: a leading of -1.5 pulls the next line up by 1.
        if (line.leading() < 0) height += std::ceil(line.leading());
      }
      layout.endLayout();
      auto made = std::make_shared<ShapedLabel>();
      made->runs = layout.glyphRuns();
      made->height = layout.boundingRect().height();
      shaped = m_labelTexts.insert(key, std::move(made));
    }
    m_frame.labels.append({box, *shaped});
  }
}

}  // namespace veltro::business

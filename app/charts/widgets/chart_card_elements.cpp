/*
 * Draws the small parts of the chart card with QPainter, in colours read from the current kit
 * theme. A chart template is mapped to a glyph, and one painting function draws that glyph for
 * both the header tile and the icons. The legend chip paints itself from its checked state through
 * its three colour methods, so these tell what is on screen. The elided text keeps one routine
 * that breaks the text into lines; the height given to layouts and the painting both go through
 * it, so the space asked for fits the lines drawn.
 */
#include "charts/widgets/chart_card_elements.h"

#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextLayout>
#include <algorithm>

namespace veltro::charts {

namespace {

// Asked again for each use and not stored in the widgets, so a repaint after a theme change takes
// the new scheme.
const kit::ColorScheme &colors() { return kit::Theme::current().colors(); }

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with opacity
// 0.58 ends at 0.29.
QColor withAlpha(QColor c, double opacity) {
  c.setAlphaF(float(opacity * c.alphaF()));
  return c;
}

}  // namespace

// The switch has no default, so compilers can warn when a new template has no case here. The
// return after it covers a value outside the enumerators.
ChartGlyph chartTemplateGlyph(AiChartTemplate t) {
  switch (t) {
    case AiChartTemplate::timeTrend:
    case AiChartTemplate::multiMetricTrend:
    case AiChartTemplate::thresholdTrend:
    case AiChartTemplate::cumulative: return ChartGlyph::LineChart;
    case AiChartTemplate::groupedBar:
    case AiChartTemplate::stackedBar:
    case AiChartTemplate::beforeAfter:
    case AiChartTemplate::histogram:
    case AiChartTemplate::complianceRateExceedance:
    case AiChartTemplate::emissionPeriodComparison: return ChartGlyph::BarChart;
    case AiChartTemplate::scatterRegression: return ChartGlyph::ScatterPlot;
    case AiChartTemplate::boxPlot: return ChartGlyph::Candlestick;
    case AiChartTemplate::correlationHeatmap:
    case AiChartTemplate::spatialMonitoringHeatmap: return ChartGlyph::Grid;
    case AiChartTemplate::anomalyTimeline:
    case AiChartTemplate::deviceOperationLinkage: return ChartGlyph::EventNote;
    case AiChartTemplate::materialWaterElementBalance: return ChartGlyph::Tree;
    case AiChartTemplate::processTreatmentFlow: return ChartGlyph::Schema;
  }
  return ChartGlyph::LineChart;
}

// Callers may pass a rectangle of any size; a rectangle that is not square stretches the drawing.
// The outer save and restore give the caller back its pen, brush, transform and render hints.
void paintChartGlyph(QPainter &p, const QRectF &rect, ChartGlyph glyph, const QColor &color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 24-unit grid.
  p.translate(rect.topLeft());
  // The pen width is scaled too: in a 20-pixel rectangle the factor is 20 / 24, so the 2-unit
  // stroke comes out about 1.7 pixels wide.
  p.scale(rect.width() / 24.0, rect.height() / 24.0);
  QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // A filled dot saves and restores the painter itself, so the outline pen stays set for whatever
  // is drawn next.
  const auto dot = [&](QPointF c, double r) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(c, r, r);
    p.restore();
  };
  switch (glyph) {
    case ChartGlyph::LineChart:
      p.drawPolyline(QPolygonF({{3, 17}, {9, 11}, {13, 15}, {21, 6}}));
      p.drawLine(QPointF(3, 21), QPointF(21, 21));
      break;
    case ChartGlyph::BarChart:
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawRect(QRectF(4, 11, 4, 9));
      p.drawRect(QRectF(10, 5, 4, 15));
      p.drawRect(QRectF(16, 13, 4, 7));
      break;
    case ChartGlyph::ScatterPlot:
      dot({6, 17}, 2), dot({10, 11}, 2), dot({15, 14}, 2), dot({18, 6}, 2), dot({7, 7}, 1.6);
      break;
    case ChartGlyph::Candlestick:
      p.drawLine(QPointF(7, 3), QPointF(7, 21));
      p.drawLine(QPointF(17, 5), QPointF(17, 19));
      p.setBrush(color);
      p.drawRect(QRectF(5, 7, 4, 9));
      p.drawRect(QRectF(15, 9, 4, 6));
      break;
    case ChartGlyph::Grid:
      // The pitch of 6 against cells of 5 leaves a gap of 1, which the 2-unit strokes of
      // neighbouring cells cover. The block runs from 3.5 to 20.5, centred on 12.
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) p.drawRect(QRectF(3.5 + 6 * i, 3.5 + 6 * j, 5, 5));
      }
      break;
    case ChartGlyph::EventNote:
      p.drawRoundedRect(QRectF(4, 5, 16, 16), 2, 2);
      p.drawLine(QPointF(8, 3), QPointF(8, 7));
      p.drawLine(QPointF(16, 3), QPointF(16, 7));
      p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
      p.drawLine(QPointF(7.5, 16), QPointF(13, 16));
      break;
    case ChartGlyph::Tree:
      p.drawRect(QRectF(9, 3, 6, 5));
      p.drawRect(QRectF(3, 16, 6, 5));
      p.drawRect(QRectF(15, 16, 6, 5));
      p.drawPolyline(QPolygonF({{12, 8}, {12, 12}, {6, 12}, {6, 16}}));
      p.drawPolyline(QPolygonF({{12, 12}, {18, 12}, {18, 16}}));
      break;
    case ChartGlyph::Schema:
      p.drawRect(QRectF(3, 4, 6, 5));
      p.drawRect(QRectF(15, 4, 6, 5));
      p.drawRect(QRectF(9, 15, 6, 5));
      p.drawLine(QPointF(9, 6.5), QPointF(15, 6.5));
      p.drawPolyline(QPolygonF({{6, 9}, {6, 17.5}, {9, 17.5}}));
      break;
    case ChartGlyph::Focus:
      p.drawPolyline(QPolygonF({{3, 8}, {3, 3}, {8, 3}}));
      p.drawPolyline(QPolygonF({{16, 3}, {21, 3}, {21, 8}}));
      p.drawPolyline(QPolygonF({{21, 16}, {21, 21}, {16, 21}}));
      p.drawPolyline(QPolygonF({{8, 21}, {3, 21}, {3, 16}}));
      p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
      break;
    case ChartGlyph::Fullscreen:
      p.drawPolyline(QPolygonF({{4, 9}, {4, 4}, {9, 4}}));
      p.drawPolyline(QPolygonF({{15, 4}, {20, 4}, {20, 9}}));
      p.drawPolyline(QPolygonF({{20, 15}, {20, 20}, {15, 20}}));
      p.drawPolyline(QPolygonF({{9, 20}, {4, 20}, {4, 15}}));
      break;
    case ChartGlyph::Download:
      p.drawLine(QPointF(12, 4), QPointF(12, 15));
      p.drawPolyline(QPolygonF({{7, 10}, {12, 15}, {17, 10}}));
      p.drawLine(QPointF(5, 20), QPointF(19, 20));
      break;
    // The braces are needed: without them the later case labels would jump past the initialisation
    // of the path, which C++ does not allow.
    case ChartGlyph::CloudUpload: {
      QPainterPath cloud;
      cloud.moveTo(7, 19);
      cloud.cubicTo(2, 19, 2, 12, 7, 12);
      cloud.cubicTo(7, 5, 17, 5, 17, 11);
      cloud.cubicTo(22, 11, 22, 19, 17, 19);
      p.drawPath(cloud);
      p.drawLine(QPointF(12, 18), QPointF(12, 12));
      p.drawPolyline(QPolygonF({{9.5, 14.5}, {12, 12}, {14.5, 14.5}}));
      break;
    }
    case ChartGlyph::Play:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawPolygon(QPolygonF({{10, 8}, {16, 12}, {10, 16}}));
      break;
    case ChartGlyph::Stop:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawRect(QRectF(9, 9, 6, 6));
      break;
  }
  p.restore();
}

// The glyph is captured by value, so the painting function stays usable after this call returns.
// It draws with the colour it is handed, not with the one given here.
QIcon chartGlyphIcon(ChartGlyph glyph, const QColor &color, int size) {
  return kit::paintedIcon(
      [glyph](QPainter &p, const QRectF &r, const QColor &c) { paintChartGlyph(p, r, glyph, c); }, color, size);
}

// The size is fixed because the glyph is painted at fixed pixels: 8 + 20 + 8 fills the 36-pixel
// tile. Change the size token and the glyph rectangle in paintEvent together.
ChartIconTile::ChartIconTile(ChartGlyph glyph, QWidget *parent) : QWidget(parent), m_glyph(glyph) {
  setObjectName(QStringLiteral("ai_chart_icon_tile"));
  setFixedSize(kit::tokens::kChartIconTileSize, kit::tokens::kChartIconTileSize);
}

void ChartIconTile::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  p.fillPath(path, withAlpha(colors().primaryContainer, 0.58));
  paintChartGlyph(p, QRectF(8, 8, 20, 20), m_glyph, colors().onPrimaryContainer);
}

// A new chip starts unchecked, so whoever creates one for a visible series has to check it. The
// font is set here because sizeHint measures with the widget's own font.
ChartLegendChip::ChartLegendChip(const QString &name, QColor seriesColor, QWidget *parent)
    : QAbstractButton(parent), m_seriesColor(seriesColor) {
  setText(name);
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(name);
  QFont f = kit::Theme::current().font(kit::TextRole::LabelMedium);
  f.setWeight(QFont::DemiBold);
  setFont(f);
}

QSize ChartLegendChip::sizeHint() const {
  // Compact: 8 inside, a 9-pixel dot, 6, the name, 10 inside.
  const int advance = fontMetrics().horizontalAdvance(text());
  // A name 40 pixels wide gives 8 + 9 + 6 + 40 + 10 = 73. paintEvent leaves the text 73 - 31 = 42
  // pixels, so at this size the name is not cut.
  return {8 + 9 + 6 + advance + 10, std::max(28, fontMetrics().height() + 10)};
}

QColor ChartLegendChip::fillColor() const {
  return isChecked() ? withAlpha(colors().secondaryContainer, 0.5) : withAlpha(colors().surfaceContainerHighest, 0.55);
}
QColor ChartLegendChip::dotColor() const { return isChecked() ? m_seriesColor : colors().outline; }
QColor ChartLegendChip::textColor() const { return isChecked() ? colors().onSurface : colors().onSurfaceVariant; }

void ChartLegendChip::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Moved in by half a pixel, so the 1-pixel border lies on whole pixels and the widget's edge
  // does not cut it.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(r, 8, 8);
  p.fillPath(path, fillColor());
  // The hover tint goes over the fill but under the border, the dot and the name, which keep their
  // colours.
  if (underMouse()) p.fillPath(path, withAlpha(colors().onSurface, 0.06));
  p.setPen(QPen(withAlpha(colors().outlineVariant, 0.75), 1));
  p.drawPath(path);
  p.setPen(Qt::NoPen);
  p.setBrush(dotColor());
  p.drawEllipse(QPointF(8 + 4.5, height() / 2.0), 4.5, 4.5);
  p.setPen(textColor());
  p.setFont(font());
  p.drawText(QRectF(8 + 9 + 6, 0, width() - 23 - 8, height()), Qt::AlignLeft | Qt::AlignVCenter,
             fontMetrics().elidedText(text(), Qt::ElideRight, width() - 23 - 8));
}

// The size policy must announce height-for-width, otherwise layouts would not ask heightForWidth
// and wrapped lines would be cut off. A line limit below 1 is raised to 1.
ChartElidedText::ChartElidedText(const QString &text, const QFont &font, const QColor &color, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_font(font), m_color(color), m_maxLines(std::max(1, maxLines)) {
  setFont(font);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(text);
}

// The line count can change with the text, so the layout is told as well as the painter. An equal
// text returns early and causes no new layout.
void ChartElidedText::setText(const QString &text) {
  if (text == m_text) return;
  m_text = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void ChartElidedText::setMaxLines(int lines) {
  m_maxLines = std::max(1, lines);
  updateGeometry();
  update();
}

// Lets QTextLayout break the text and stops at the line limit. With a limit of 2 and text for
// three lines, the first line is taken as broken and the second gets all the remaining text,
// elided. Empty text or a width of zero or less gives no lines.
QStringList ChartElidedText::linesFor(int width) const {
  QStringList out;
  if (m_text.isEmpty() || width <= 0) return out;
  QTextLayout layout(m_text, m_font);
  QTextOption option;
  // A word longer than the width, or text without spaces, is broken inside instead of running out
  // of the widget.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (out.size() < m_maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width has to be set before the line's length is read, since it decides where the line
    // breaks.
    line.setLineWidth(width);
    const int start = line.textStart();
    if (out.size() + 1 == m_maxLines && start + line.textLength() < m_text.size()) {
      // The last line allowed takes the rest of the text, cut to the width.
      const QFontMetrics metrics(m_font);
      // simplified() turns line breaks in the rest into spaces, so the elided result stays on one
      // line. Text that ends exactly on the last line does not come here and keeps its end.
      out.append(metrics.elidedText(m_text.mid(start).simplified(), Qt::ElideRight, width));
      break;
    }
    out.append(m_text.mid(start, line.textLength()).trimmed());
  }
  layout.endLayout();
  return out;
}

// Counts at least one line, so an empty text still holds its place and the card does not jump when
// text arrives.
int ChartElidedText::heightForWidth(int width) const {
  const qsizetype lines = std::max<qsizetype>(1, linesFor(width).size());
  return int(lines) * QFontMetrics(m_font).lineSpacing();
}

QSize ChartElidedText::sizeHint() const {
  // The extra pixel keeps a short text from wrapping at its own width. Above 480 the hint stops
  // growing and the height covers the wrapped lines instead.
  const int w = std::min(QFontMetrics(m_font).horizontalAdvance(m_text) + 1, 480);
  return {w, heightForWidth(w)};
}

QSize ChartElidedText::minimumSizeHint() const { return {24, QFontMetrics(m_font).lineSpacing()}; }

void ChartElidedText::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setFont(m_font);
  p.setPen(m_color);
  // The same spacing as in heightForWidth, so the last line ends where the asked height ends.
  const int spacing = QFontMetrics(m_font).lineSpacing();
  int y = 0;
  for (const QString &line : linesFor(width())) {
    p.drawText(QRect(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += spacing;
  }
}

ChartTintedBox::ChartTintedBox(QColor fill, QWidget *parent) : QWidget(parent), m_fill(fill) {}

void ChartTintedBox::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  p.fillPath(path, m_fill);
}

}  // namespace veltro::charts

#pragma once
// The small elements of the chart card that the kit does not have: the chart glyphs (template icons
// and the action icons), the header's icon tile, the legend chip (a dot and the series name, no
// check mark), a text cut with "…" after a number of lines, and the tinted notice box.

#include "charts/models/ai_chart_spec.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QWidget>

namespace veltro::charts {

enum class ChartGlyph {
  LineChart,
  BarChart,
  ScatterPlot,
  Candlestick,
  Grid,
  EventNote,
  Tree,
  Schema,
  Focus,        // reset the view
  Fullscreen,
  Download,     // save to the gallery
  CloudUpload,  // save to the cloud drive
  Play,
  Stop,
};

// The header icon of a template.
[[nodiscard]] ChartGlyph chartTemplateGlyph(AiChartTemplate templateId);
void paintChartGlyph(QPainter &painter, const QRectF &rect, ChartGlyph glyph, const QColor &color);
[[nodiscard]] QIcon chartGlyphIcon(ChartGlyph glyph, const QColor &color, int size = 24);

// 36 × 36, corner radius 8, the primary container at 58 % under a 20-pixel glyph.
class ChartIconTile : public QWidget {
  Q_OBJECT

 public:
  ChartIconTile(ChartGlyph glyph, QWidget *parent = nullptr);
  [[nodiscard]] ChartGlyph glyph() const { return m_glyph; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  ChartGlyph m_glyph;
};

// A legend entry: checked while its series is visible. Compact, no check mark; Space or a click
// toggles it.
class ChartLegendChip : public QAbstractButton {
  Q_OBJECT

 public:
  ChartLegendChip(const QString &name, QColor seriesColor, QWidget *parent = nullptr);
  [[nodiscard]] bool isSelected() const { return isChecked(); }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
  // The fill, border, dot and text colours as painted now.
  [[nodiscard]] QColor fillColor() const;
  [[nodiscard]] QColor dotColor() const;
  [[nodiscard]] QColor textColor() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QColor m_seriesColor;
};

// Text wrapped to the width and cut with "…" after `maxLines` lines.
class ChartElidedText : public QWidget {
  Q_OBJECT

 public:
  ChartElidedText(const QString &text, const QFont &font, const QColor &color, int maxLines, QWidget *parent = nullptr);
  void setText(const QString &text);
  [[nodiscard]] QString text() const { return m_text; }
  void setMaxLines(int lines);
  [[nodiscard]] int maxLines() const { return m_maxLines; }
  // The lines shown at a width, the last one cut when the text goes on.
  [[nodiscard]] QStringList linesFor(int width) const;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString m_text;
  QFont m_font;
  QColor m_color;
  int m_maxLines;
};

// A box tinted with a colour, corner radius 8, under its children.
class ChartTintedBox : public QWidget {
  Q_OBJECT

 public:
  ChartTintedBox(QColor fill, QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QColor m_fill;
};

}  // namespace veltro::charts

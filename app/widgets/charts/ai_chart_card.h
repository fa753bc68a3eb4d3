#pragma once
// The chart card of the chat: the title and subtitle, the notice when the chart is drawn plainer
// than its template asks, the plot with zoom and pan, the legend that hides and shows series, the
// missing-data note and the actions (reset the view, save to the gallery, save to the cloud drive).
// A chart description that is not valid or has nothing to draw gets the failure card instead.

#include "models/charts/ai_chart_spec.h"
#include "services/charts/chart_export_service.h"

#include <QByteArray>
#include <QFrame>
#include <QSet>
#include <functional>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace veltro::kit {
class Button;
}

namespace veltro::charts {

class ChartPlotView;

class AiChartCard : public QFrame {
  Q_OBJECT

 public:
  // Saves the PNG under the file name; completes when saved, throws when not.
  using SaveToCloud = std::function<QCoro::Task<>(QByteArray png, QString fileName)>;
  // Saves the PNG to the gallery; the default uses the platform channel.
  using GallerySaver = std::function<QCoro::Task<ChartExportResult>(QByteArray png, QString fileName)>;

  static constexpr double kExportPixelRatio = 3.0;

  explicit AiChartCard(AiChartSpec spec, QWidget *parent = nullptr);

  // A new chart description keeps the hidden series and the zoom when it is of the same message and
  // generation time; otherwise both start again.
  void setSpec(AiChartSpec spec);
  [[nodiscard]] const AiChartSpec &spec() const { return m_spec; }
  void setOnRegenerate(std::function<void()> action);
  void setOnSaveToCloud(SaveToCloud action) { m_saveToCloud = std::move(action); }
  void setGallerySaver(GallerySaver saver) { m_gallerySaver = std::move(saver); }

  [[nodiscard]] const QSet<QString> &hiddenSeriesIds() const { return m_hidden; }
  void toggleSeries(const QString &id);
  void showAllSeries();
  [[nodiscard]] ChartPlotView *plot() const { return m_plot; }
  [[nodiscard]] QString infoText() const;

  // The whole card as PNG bytes at the export pixel ratio. Throws std::runtime_error
  // "图表尚未准备好" before the card is shown, "图片生成失败" when encoding fails.
  [[nodiscard]] QByteArray capturePng() const;
  // Gallery export: never fails; the result's message replaces the information text.
  QCoro::Task<> exportToGallery();
  QCoro::Task<> saveToCloud();

 private:
  void rebuild();
  void rebuildLegend();

  AiChartSpec m_spec;
  QSet<QString> m_hidden;
  bool m_exporting = false;
  QString m_exportMessage;
  std::function<void()> m_regenerate;
  SaveToCloud m_saveToCloud;
  GallerySaver m_gallerySaver;

  QVBoxLayout *m_layout = nullptr;
  QWidget *m_content = nullptr;
  ChartPlotView *m_plot = nullptr;
  QWidget *m_legend = nullptr;
  QLabel *m_info = nullptr;
  kit::Button *m_exportButton = nullptr;
};

}  // namespace veltro::charts

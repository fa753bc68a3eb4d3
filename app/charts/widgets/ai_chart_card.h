#pragma once
// The chart card of the chat: the title and subtitle, the notice when the chart is drawn plainer
// than its template asks, the plot with zoom and pan, the legend that hides and shows series, the
// missing-data note and the actions (reset the view, full screen, save to the gallery, save to the
// cloud drive). A chart description that is not valid or has nothing to draw gets the failure card
// instead. The full-screen view is a second card over the whole window that shows the same live
// state: hidden series, zoom and export progress change both, and its saves capture this card.

#include "charts/models/ai_chart_spec.h"
#include "charts/chart_export_service.h"

#include <QByteArray>
#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QTransform>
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
class ChartElidedText;

class AiChartCard : public QFrame {
  Q_OBJECT

 public:
  // Saves the PNG under the file name; completes when saved, throws when not.
  using SaveToCloud = std::function<QCoro::Task<>(QByteArray png, QString fileName)>;
  // Saves the PNG to the gallery; the default uses the platform channel.
  using GallerySaver = std::function<QCoro::Task<ChartExportResult>(QByteArray png, QString fileName)>;

  static constexpr double kExportPixelRatio = 3.0;

  explicit AiChartCard(AiChartSpec spec, QWidget *parent = nullptr);
  ~AiChartCard() override;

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
  // The plot view while it is shown (null when every series is hidden or the card failed).
  [[nodiscard]] ChartPlotView *plot() const { return m_plotShown ? m_plot : nullptr; }
  [[nodiscard]] QString infoText() const;
  [[nodiscard]] bool isExporting() const { return root()->m_exporting; }
  [[nodiscard]] bool isFullscreen() const { return m_owner != nullptr; }
  // The shared zoom and pan; the reset action returns it to the identity.
  [[nodiscard]] QTransform viewTransform() const { return root()->m_transform; }
  void resetView();

  // Opens the full-screen view over the window (once); it closes with its close button or Escape.
  void openFullscreen();
  [[nodiscard]] AiChartCard *fullscreenCard() const { return m_mirror; }

  // The whole card as PNG bytes at the export pixel ratio. Throws std::runtime_error
  // "图表尚未准备好" before the card is shown, "图片生成失败" when encoding fails.
  [[nodiscard]] QByteArray capturePng() const;
  // Gallery export: never fails; the result's message replaces the information text.
  QCoro::Task<> exportToGallery();
  QCoro::Task<> saveToCloud();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  // The full-screen card of `owner`.
  AiChartCard(AiChartCard *owner, QWidget *parent);
  [[nodiscard]] AiChartCard *root() { return m_owner != nullptr ? m_owner.data() : this; }
  [[nodiscard]] const AiChartCard *root() const { return m_owner != nullptr ? m_owner.data() : this; }
  void rebuild();
  void rebuildBoth();
  void buildFailure(class QVBoxLayout *column);
  void buildHeader(class QVBoxLayout *column);
  void buildActions(class QVBoxLayout *column);
  void shareTransform(const QTransform &transform, AiChartCard *from);
  void setExporting(bool exporting);
  [[nodiscard]] QWidget *snackAnchor();
  [[nodiscard]] bool wideActions() const;

  AiChartSpec m_spec;
  QSet<QString> m_hidden;
  bool m_exporting = false;
  QString m_exportMessage;
  std::function<void()> m_regenerate;
  SaveToCloud m_saveToCloud;
  GallerySaver m_gallerySaver;

  QTransform m_transform;
  QPointer<AiChartCard> m_owner;   // set on the full-screen card
  QPointer<AiChartCard> m_mirror;  // the open full-screen card

  QVBoxLayout *m_layout = nullptr;
  QWidget *m_content = nullptr;
  ChartPlotView *m_plot = nullptr;  // kept across rebuilds, so a change animates
  bool m_plotShown = false;
  bool m_wide = true;
  QWidget *m_legend = nullptr;
  ChartElidedText *m_info = nullptr;
  kit::Button *m_exportButton = nullptr;
};

}  // namespace veltro::charts

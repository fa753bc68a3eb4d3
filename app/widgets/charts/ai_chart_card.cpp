/*
 * Builds the chat's chart card from a chart description and exports it as a PNG. Changes to the
 * description, the hidden series or the regenerate action go through rebuild(), which throws the
 * content widget away and makes a new one from the members. What must outlive a rebuild is
 * therefore kept in members (hidden series, export state and message) or, like the zoom, carried
 * over from the old plot. The two save actions are coroutines that capture the card first, then
 * wait for a replaceable saver, and check that the card still exists before they touch it again.
 */
#include "widgets/charts/ai_chart_card.h"

#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "models/charts/chart_model.h"
#include "widgets/charts/chart_plot_view.h"
#include "widgets/kit/button.h"
#include "widgets/kit/chip.h"
#include "widgets/kit/flow_layout.h"
#include "widgets/kit/snack_bar.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <stdexcept>

namespace veltro::charts {

namespace {

QSet<QString> hiddenOf(const AiChartSpec &spec) {
  QSet<QString> out;
  for (const AiChartSeries &s : spec.series) {
    if (s.hidden) out.insert(s.id);
  }
  return out;
}

// Joins the parts that are not blank, so there is no stray separator when one is missing. For data
// the user typed in the chat (inline_user_data) the source label is left out.
QString subtitleOf(const AiChartSpec &spec) {
  QStringList parts;
  if (const QString range = spec.timeRange.trimmed(); !range.isEmpty()) parts.append(range);
  if (spec.source.type.trimmed() != u"inline_user_data") {
    if (const QString label = spec.source.label.trimmed(); !label.isEmpty()) parts.append(label);
  }
  return parts.join(QStringLiteral(" · "));
}

QLabel *label(const QString &text, const char *name, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setWordWrap(true);
  return l;
}

}  // namespace

AiChartCard::AiChartCard(AiChartSpec spec, QWidget *parent) : QFrame(parent), m_spec(std::move(spec)) {
  setObjectName(QStringLiteral("ai_chart_card"));
  setProperty("kitRole", QStringLiteral("card"));
  // Has to run before rebuild(), which reads m_hidden for the plot and the legend chips; the
  // layout below must exist by then too.
  m_hidden = hiddenOf(m_spec);
  m_gallerySaver = [](QByteArray png, QString fileName) {
    return saveChartPngToGallery(std::move(png), std::move(fileName));
  };
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(16, 16, 16, 14);
  rebuild();
}

void AiChartCard::setSpec(AiChartSpec spec) {
  // Compared before the move, since m_spec is overwritten on the next line.
  const bool same = spec.binding.messageId == m_spec.binding.messageId && spec.generatedAt == m_spec.generatedAt;
  m_spec = std::move(spec);
  if (!same) m_hidden = hiddenOf(m_spec);
  const bool resetZoom = !same;
  rebuild();
  // rebuild() hands the old zoom to the new plot, so another chart has to be reset afterwards. The
  // plot is null when the failure card or the show-all button took its place.
  if (resetZoom && m_plot != nullptr) m_plot->resetView();
}

void AiChartCard::setOnRegenerate(std::function<void()> action) {
  m_regenerate = std::move(action);
  // The regenerate button is built only when an action is set, so a new action needs a new build.
  rebuild();
}

void AiChartCard::toggleSeries(const QString &id) {
  // Hiding the last visible series is allowed: rebuild() then shows a button that brings them
  // back.
  if (m_hidden.contains(id)) m_hidden.remove(id);
  else m_hidden.insert(id);
  rebuild();
}

void AiChartCard::showAllSeries() {
  m_hidden.clear();
  rebuild();
}

// The message of the last export wins over the chart's calculation text, and the long-press hint
// is the fallback. The message stays across rebuilds until the next export clears it.
QString AiChartCard::infoText() const {
  if (!m_exportMessage.isEmpty()) return m_exportMessage;
  if (const QString calc = m_spec.calculation.trimmed(); !calc.isEmpty()) return calc;
  return QStringLiteral("长按查看数值");
}

void AiChartCard::rebuild() {
  // The zoom lives in the plot; keep it across rebuilds of the same chart.
  const QTransform zoom = m_plot != nullptr ? m_plot->viewTransform() : QTransform();
  if (m_content != nullptr) {
    m_layout->removeWidget(m_content);
    // Deleted later, not at once, because rebuild() can run inside the click of a chip or button
    // that is a child of this widget, and deleting the sender during its own signal would crash.
    m_content->deleteLater();
  }
  // Both widgets go with the old content. The failure card creates neither, and the other methods
  // test these pointers for null.
  m_plot = nullptr;
  m_exportButton = nullptr;
  m_content = new QWidget(this);
  auto *column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_layout->addWidget(m_content);

  if (!m_spec.validate().isValid() || !m_spec.hasRenderableData()) {
    auto *failure = label(QStringLiteral("暂时无法显示图表"), "ai_chart_failure", m_content);
    failure->setAlignment(Qt::AlignCenter);
    failure->setProperty("textStyle", QStringLiteral("titleSmall"));
    column->addWidget(failure);
    if (m_regenerate) {
      column->addSpacing(12);
      auto *again = new kit::Button(QStringLiteral("重新生成"), kit::ButtonVariant::Tonal, m_content);
      again->setObjectName(QStringLiteral("ai_chart_regenerate"));
      connect(again, &QPushButton::clicked, this, [this] { m_regenerate(); });
      column->addWidget(again, 0, Qt::AlignHCenter);
    }
    return;
  }

  auto *title = label(m_spec.title, "ai_chart_title", m_content);
  title->setProperty("textStyle", QStringLiteral("titleMedium"));
  column->addWidget(title);
  if (const QString subtitle = subtitleOf(m_spec); !subtitle.isEmpty()) {
    column->addSpacing(3);
    auto *sub = label(subtitle, "ai_chart_subtitle", m_content);
    sub->setProperty("textStyle", QStringLiteral("bodySmall"));
    column->addWidget(sub);
  }
  column->addSpacing(16);
  if (const QString notice = m_spec.degradationMessage(); !notice.isEmpty()) {
    auto *n = label(notice, "ai_chart_degradation", m_content);
    n->setProperty("textStyle", QStringLiteral("bodySmall"));
    n->setProperty("kitRole", QStringLiteral("notice"));
    column->addWidget(n);
    column->addSpacing(10);
  }

  const VisibleSeries visible = chartVisibleSeries(m_spec, m_hidden);
  // A chart with relations is drawn even when no series is visible; otherwise an empty plot is
  // replaced by the show-all button.
  if (!visible.series.isEmpty() || !m_spec.relations.isEmpty()) {
    m_plot = new ChartPlotView(m_content);
    m_plot->setFixedHeight(240);
    m_plot->setChart(m_spec, m_hidden);
    // The transform is the identity when there was no plot before, for example after the series
    // had all been hidden.
    m_plot->setViewTransform(zoom);
    column->addWidget(m_plot);
  } else {
    auto *holder = new QWidget(m_content);
    holder->setObjectName(QStringLiteral("ai_chart_plot"));
    // Same height as the plot, so the card does not jump when the last series is hidden.
    holder->setFixedHeight(240);
    auto *centre = new QVBoxLayout(holder);
    auto *all = new kit::Button(QStringLiteral("显示全部系列"), kit::ButtonVariant::Tonal, holder);
    all->setObjectName(QStringLiteral("ai_chart_show_all"));
    connect(all, &QPushButton::clicked, this, &AiChartCard::showAllSeries);
    centre->addWidget(all, 0, Qt::AlignCenter);
    column->addWidget(holder);
  }
  column->addSpacing(12);

  if (!m_spec.series.isEmpty()) {
    m_legend = new QWidget(m_content);
    auto *flow = new kit::FlowLayout(m_legend, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const AiChartSeries &s : m_spec.series) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Filter, s.name, m_legend);
      chip->setObjectName(QStringLiteral("ai_chart_legend_") + s.id);
      chip->setSelected(!m_hidden.contains(s.id));
      // Copied for the lambda: s refers into m_spec, which setSpec() may replace before the chip
      // is clicked.
      const QString id = s.id;
      connect(chip, &QAbstractButton::clicked, this, [this, id] { toggleSeries(id); });
      flow->addWidget(chip);
    }
    column->addWidget(m_legend);
  }
  if (const QString note = m_spec.missingDataNote.trimmed(); !note.isEmpty()) {
    column->addSpacing(10);
    auto *n = label(note, "ai_chart_missing_note", m_content);
    n->setProperty("textStyle", QStringLiteral("bodySmall"));
    column->addWidget(n);
  }
  column->addSpacing(12);

  auto *actions = new QHBoxLayout();
  actions->setSpacing(6);
  m_info = label(infoText(), "ai_chart_info", m_content);
  m_info->setProperty("textStyle", QStringLiteral("bodySmall"));
  actions->addWidget(m_info, 1);
  auto *reset = new kit::Button(QStringLiteral("重置视图"), kit::ButtonVariant::Text, m_content);
  reset->setObjectName(QStringLiteral("ai_chart_reset_zoom"));
  connect(reset, &QPushButton::clicked, this, [this] {
    if (m_plot != nullptr) m_plot->resetView();
  });
  actions->addWidget(reset);
  m_exportButton = new kit::Button(QStringLiteral("保存到图库"), kit::ButtonVariant::Text, m_content);
  m_exportButton->setObjectName(QStringLiteral("ai_chart_export"));
  // A rebuild during a running export makes a new button, which has to show the busy state again.
  m_exportButton->setBusy(m_exporting);
  connect(m_exportButton, &QPushButton::clicked, this, [this] { async::runDetached(exportToGallery()); });
  actions->addWidget(m_exportButton);
  auto *cloud = new kit::Button(QStringLiteral("保存到云盘"), kit::ButtonVariant::Text, m_content);
  cloud->setObjectName(QStringLiteral("ai_chart_save_cloud"));
  connect(cloud, &QPushButton::clicked, this, [this] { async::runDetached(saveToCloud()); });
  actions->addWidget(cloud);
  column->addLayout(actions);
}

QByteArray AiChartCard::capturePng() const {
  if (!isVisible() || width() <= 0 || height() <= 0) throw std::runtime_error("图表尚未准备好");
  // The image is larger by the export ratio while painting stays in widget coordinates: a card of
  // 360 by 500 gives 1080 by 1500 pixels. The ratio must be set before the painter starts.
  QImage image(size() * kExportPixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(kExportPixelRatio);
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before the image is encoded. The cast is needed because
    // QWidget::render() is not const.
    QPainter painter(&image);
    const_cast<AiChartCard *>(this)->render(&painter, QPoint(), QRegion(), RenderFlag::DrawChildren | RenderFlag::DrawWindowBackground);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || bytes.isEmpty()) throw std::runtime_error("图片生成失败");
  return bytes;
}

QCoro::Task<> AiChartCard::exportToGallery() {
  // A second click while an export is running is ignored; m_exporting is cleared again after the
  // saver has answered or thrown.
  if (m_exporting) co_return;
  m_exporting = true;
  m_exportMessage.clear();
  if (m_exportButton != nullptr) m_exportButton->setBusy(true);
  const async::Guard guard(this);
  ChartExportResult result;
  try {
    const QString fileName = buildChartExportFileName(m_spec.generatedAt, m_spec.timeRange, m_spec.title);
    // Captured inside the try, so a card that is not shown yet ends as a failure message like an
    // error of the saver.
    QByteArray png = capturePng();
    result = co_await m_gallerySaver(std::move(png), fileName);
  } catch (const std::exception &e) {
    result = {false, chartExportFriendlyMessage(QString::fromUtf8(e.what()))};
  }
  // The card may have been destroyed during the wait, so no member may be touched before this
  // test.
  if (!guard) co_return;
  m_exporting = false;
  m_exportMessage = !result.message.isEmpty() ? result.message
                    : result.success          ? QStringLiteral("图片已保存")
                                              : QStringLiteral("图片保存失败，请重试");
  // Read again after the wait, since a rebuild may have replaced the button.
  if (m_exportButton != nullptr) m_exportButton->setBusy(false);
  if (m_info != nullptr) m_info->setText(m_exportMessage);
  kit::showSnackBar(this, m_exportMessage);
}

// A missing save action, a failed capture and a failed save all end in the same failure notice;
// nothing is thrown on to the detached caller. Unlike the gallery export, it leaves the
// information text alone.
QCoro::Task<> AiChartCard::saveToCloud() {
  const async::Guard guard(this);
  bool saved = false;
  try {
    if (!m_saveToCloud) throw std::runtime_error("no cloud save");
    QByteArray png = capturePng();
    const QString fileName = buildChartExportFileName(m_spec.generatedAt, m_spec.timeRange, m_spec.title);
    co_await m_saveToCloud(std::move(png), fileName);
    saved = true;
  } catch (...) {
    saved = false;
  }
  if (!guard) co_return;
  kit::showSnackBar(this, saved ? QStringLiteral("已保存到云盘") : QStringLiteral("保存失败，请重试"));
}

}  // namespace veltro::charts

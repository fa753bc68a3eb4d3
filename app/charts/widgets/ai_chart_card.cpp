/*
 * Shows a chart description as a card with header, plot, legend and action buttons, and opens a
 * full-screen twin of it in a dialog. The first card is the root and holds the description, the
 * hidden series, the zoom and the export state; the twin points to it and reads that state through
 * root(). Changes to the description or the hidden series are made on the root and end in a
 * rebuild of both cards, which replaces everything but the plot widget. Zoom travels between the
 * two plots without a rebuild. Both ways of saving render the root card to a PNG and pass it to a
 * callback.
 */
#include "charts/widgets/ai_chart_card.h"

#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "charts/models/chart_model.h"
#include "charts/widgets/chart_card_elements.h"
#include "charts/widgets/chart_plot_view.h"
#include "kit/button.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QBuffer>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>
#include "foundation/text/shared_texts.h"

namespace veltro::charts {

namespace {

// Width between the side margins, in logical pixels, from which the info text and the buttons
// share one row.
constexpr int kWideActions = 520;

const kit::ColorScheme &colors() { return kit::Theme::current().colors(); }

// Multiplies the alpha the colour already has: 0.5 at an opacity of 0.5 becomes 0.25, not 0.5.
QColor withAlpha(QColor c, double opacity) {
  c.setAlphaF(float(opacity * c.alphaF()));
  return c;
}

// Without a weight the theme font keeps its own.
QFont textFont(kit::TextRole role, int weight = -1) {
  QFont f = kit::Theme::current().font(role);
  if (weight > 0) f.setWeight(QFont::Weight(weight));
  return f;
}

// The starting set only: later toggles change m_hidden and leave the hidden flags in the
// description as they are.
QSet<QString> hiddenOf(const AiChartSpec &spec) {
  QSet<QString> out;
  for (const AiChartSeries &s : spec.series) {
    if (s.hidden) out.insert(s.id);
  }
  return out;
}

// Joins the time range and the source label, skipping blank ones. The label is also left out for
// inline_user_data. An empty result makes the header drop the whole line.
QString subtitleOf(const AiChartSpec &spec) {
  QStringList parts;
  if (const QString range = spec.timeRange.trimmed(); !range.isEmpty()) parts.append(range);
  if (spec.source.type.trimmed() != u"inline_user_data") {
    if (const QString label = spec.source.label.trimmed(); !label.isEmpty()) parts.append(label);
  }
  return parts.join(QStringLiteral(" · "));
}

// The button has no text, so the tooltip also serves as its accessible name.
kit::Button *iconButton(ChartGlyph glyph, const QString &tooltip, const char *name, QWidget *parent) {
  auto *b = new kit::Button(QString(), kit::ButtonVariant::Icon, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setIcon(chartGlyphIcon(glyph, colors().onSurfaceVariant, 20));
  b->setIconSize(QSize(20, 20));
  b->setToolTip(tooltip);
  b->setAccessibleName(tooltip);
  return b;
}

}  // namespace

AiChartCard::AiChartCard(AiChartSpec spec, QWidget *parent) : QFrame(parent), m_spec(std::move(spec)) {
  setObjectName(QStringLiteral("ai_chart_card"));
  // Reads m_spec because the parameter has been moved from, and has to come before rebuild(),
  // which uses the set.
  m_hidden = hiddenOf(m_spec);
  m_gallerySaver = [](QByteArray png, QString fileName) {
    return saveChartPngToGallery(std::move(png), std::move(fileName));
  };
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                               kit::tokens::kSpace14);
  rebuild();
}

// The twin leaves its own m_spec untouched. m_owner is set in the initialiser list, so the
// rebuild() below already reads the owner's state.
AiChartCard::AiChartCard(AiChartCard *owner, QWidget *parent) : QFrame(parent), m_owner(owner) {
  setObjectName(QStringLiteral("ai_chart_card_fullscreen"));
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace20, kit::tokens::kSpace24,
                               kit::tokens::kSpace14);
  rebuild();
}

AiChartCard::~AiChartCard() {
  // The full-screen view shows this card's state; it goes with it.
  if (m_mirror != nullptr) m_mirror->window()->deleteLater();
}

void AiChartCard::setSpec(AiChartSpec spec) {
  if (m_owner != nullptr) return m_owner->setSpec(std::move(spec));
  // The same message and generation time mean the same chart delivered again, so the user's hidden
  // series and zoom are kept; otherwise both start afresh. The comparison must precede the move,
  // which overwrites the old values.
  const bool same = spec.binding.messageId == m_spec.binding.messageId && spec.generatedAt == m_spec.generatedAt;
  m_spec = std::move(spec);
  if (!same) {
    m_hidden = hiddenOf(m_spec);
    m_transform = QTransform();
  }
  rebuildBoth();
}

// The action is offered only in the failure view, so a card already showing that view is rebuilt
// to gain the button.
void AiChartCard::setOnRegenerate(std::function<void()> action) {
  m_regenerate = std::move(action);
  rebuild();
}

// Works from either card, because the set that changes is the root's and both are rebuilt from it.
void AiChartCard::toggleSeries(const QString &id) {
  AiChartCard *r = root();
  if (r->m_hidden.contains(id)) r->m_hidden.remove(id);
  else r->m_hidden.insert(id);
  r->rebuildBoth();
}

void AiChartCard::showAllSeries() {
  root()->m_hidden.clear();
  root()->rebuildBoth();
}

// With no originating card nothing is skipped, so both plots return to the identity.
void AiChartCard::resetView() { root()->shareTransform(QTransform(), nullptr); }

// To be called on the root. The card named by from is skipped because its plot is where the change
// came from. The stored copy lets rebuild() restore the zoom, also in a twin opened later.
void AiChartCard::shareTransform(const QTransform &transform, AiChartCard *from) {
  // One zoom for the card and its full-screen view; each plot clamps it to its own size.
  m_transform = transform;
  for (AiChartCard *card : {this, m_mirror.data()}) {
    if (card == nullptr || card == from || card->m_plot == nullptr) continue;
    // A plot already there would answer with its own change signal and start the round again.
    if (card->m_plot->viewTransform() == transform) continue;
    if (transform.isIdentity()) card->m_plot->resetView();
    else card->m_plot->setViewTransform(transform);
  }
}

// The result of the last export comes first, then the calculation note, then the hint to press and
// hold for values. An export result stays until the next export clears it.
QString AiChartCard::infoText() const {
  const AiChartCard *r = root();
  if (!r->m_exportMessage.isEmpty()) return r->m_exportMessage;
  if (const QString calc = r->m_spec.calculation.trimmed(); !calc.isEmpty()) return calc;
  return QStringLiteral("长按查看数值");
}

// To be called on the root: a twin hands openFullscreen() to its owner, so it never has a mirror
// of its own.
void AiChartCard::rebuildBoth() {
  rebuild();
  if (m_mirror != nullptr) m_mirror->rebuild();
}

bool AiChartCard::wideActions() const {
  const QMargins m = m_layout->contentsMargins();
  return width() - m.left() - m.right() >= kWideActions;
}

void AiChartCard::resizeEvent(QResizeEvent *event) {
  QFrame::resizeEvent(event);
  // m_wide records the arrangement last built, so a resize rebuilds only when it crosses the
  // threshold; going from 600 to 560 inner pixels does nothing, from 530 to 510 does.
  if (wideActions() != m_wide) rebuild();
}

void AiChartCard::paintEvent(QPaintEvent *) {
  // Surface, no elevation, corner radius 8, an outline-variant border at 65 %.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The half-pixel inset centres the 1-pixel border on the outermost pixels; drawn on the edge
  // itself, half of it would be cut off.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  p.fillPath(path, colors().surface);
  p.setPen(QPen(withAlpha(colors().outlineVariant, 0.65), 1));
  p.drawPath(path);
}

// Replaces m_content with a new one built from the root's state. The order matters: the plot
// leaves the old content first, then the old content is dropped, then the pointers into it are
// cleared, and only then are new widgets made.
void AiChartCard::rebuild() {
  const AiChartSpec &spec = root()->m_spec;
  const QSet<QString> &hidden = root()->m_hidden;
  const bool fullscreen = isFullscreen();
  m_wide = wideActions();
  if (m_plot != nullptr) {
    // The plot lives on, so the next chart of the same family moves its axes instead of jumping.
    m_plot->hide();
    // m_content deletes its children with it, so the plot must have another parent by then.
    m_plot->setParent(this);
  }
  m_plotShown = false;
  if (m_content != nullptr) {
    // Hidden at once: deleted later, it would otherwise show over the new content until then.
    m_content->hide();
    m_layout->removeWidget(m_content);
    m_content->deleteLater();
  }
  // These pointed into the old content. setExporting() tests two of them for null, and they stay
  // null when the failure view is built, which has neither button nor info line.
  m_exportButton = nullptr;
  m_info = nullptr;
  m_legend = nullptr;
  m_content = new QWidget(this);
  auto *column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_layout->addWidget(m_content);
  // Shown now, with its children, rather than on the layout's later show.
  const auto showContent = qScopeGuard([this, column] {
    column->addStretch(1);  // a card taller than its content keeps the content together at the top
    // The scope guard runs on both ways out, the early return after buildFailure() included. In a
    // card not yet visible the content appears when the card itself is shown.
    if (isVisible()) m_content->show();
  });

  // A description can be valid and still have nothing to draw. The plot, if there is one, then
  // waits hidden under the card for the next drawable description.
  if (!spec.validate().isValid() || !spec.hasRenderableData()) {
    buildFailure(column);
    return;
  }

  buildHeader(column);
  column->addSpacing(16);
  if (const QString notice = spec.degradationMessage(); !notice.isEmpty()) {
    // A colour scheme without this container colour falls back to the plain surface.
    QColor tint = colors().surfaceContainerHighest.isValid() ? withAlpha(colors().surfaceContainerHighest, 0.55)
                                                             : colors().surface;
    auto *box = new ChartTintedBox(tint, m_content);
    box->setObjectName(QStringLiteral("ai_chart_degradation_box"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kAiChartCardRowMarginV, kit::tokens::kSpace12,
                            kit::tokens::kAiChartCardRowMarginV);
    row->setSpacing(kit::tokens::kSpace8);
    auto *icon = new QLabel(box);
    icon->setPixmap(kit::lineIcon(kit::Icon::Swap, colors().onSurfaceVariant, 18).pixmap(18, 18));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *text = new QLabel(notice, box);
    text->setObjectName(QStringLiteral("ai_chart_degradation"));
    text->setWordWrap(true);
    text->setFont(textFont(kit::TextRole::BodySmall));
    row->addWidget(text, 1);
    column->addWidget(box);
    column->addSpacing(10);
  }

  const int plotHeight = fullscreen ? 520 : 240;
  const VisibleSeries visible = chartVisibleSeries(spec, hidden);
  // Relations are drawn without any visible series, so the button that brings the series back
  // appears only when no series is visible and there are no relations either.
  if (!visible.series.isEmpty() || !spec.relations.isEmpty()) {
    // The plot is made once and connected once; connecting on each rebuild would repeat the zoom
    // round for every earlier rebuild.
    if (m_plot == nullptr) {
      m_plot = new ChartPlotView(this);
      connect(m_plot, &ChartPlotView::viewTransformChanged, this,
              [this] { root()->shareTransform(m_plot->viewTransform(), this); });
    }
    m_plot->setParent(m_content);
    m_plot->setFixedHeight(plotHeight);
    column->addWidget(m_plot);
    m_plot->show();
    m_plotShown = true;
    m_plot->setChart(spec, hidden);
    // The zoom comes from the root, so a twin just opened starts where the card stands, and a
    // rebuild after a legend click keeps the view.
    m_plot->setViewTransform(root()->m_transform);
  } else {
    auto *holder = new QWidget(m_content);
    holder->setObjectName(QStringLiteral("ai_chart_plot"));
    holder->setFixedHeight(plotHeight);
    auto *centre = new QVBoxLayout(holder);
    auto *all = new kit::Button(QStringLiteral("显示全部系列"), kit::ButtonVariant::Tonal, holder);
    all->setObjectName(QStringLiteral("ai_chart_show_all"));
    all->setIcon(kit::lineIcon(kit::Icon::Visibility, colors().onSecondaryContainer, 18));
    connect(all, &QPushButton::clicked, this, &AiChartCard::showAllSeries);
    centre->addWidget(all, 0, Qt::AlignCenter);
    column->addWidget(holder);
  }
  column->addSpacing(12);

  if (!spec.series.isEmpty()) {
    m_legend = new QWidget(m_content);
    m_legend->setObjectName(QStringLiteral("ai_chart_legend"));
    auto *flow = new kit::FlowLayout(m_legend, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // Colours go by position in the full list, not among the visible series. Hiding the first of
    // three leaves the second with its own colour, and palette[i] exists for every i.
    const QList<quint32> palette = chartSeriesColors(spec);
    // Hidden series get a chip too, unchecked, since that chip is the way to bring one back on its
    // own.
    for (qsizetype i = 0; i < spec.series.size(); ++i) {
      const AiChartSeries &s = spec.series[i];
      auto *chip = new ChartLegendChip(s.name, QColor::fromRgba(palette[i]), m_legend);
      chip->setObjectName(QStringLiteral("ai_chart_legend_") + s.id);
      chip->setChecked(!hidden.contains(s.id));
      // The handler keeps its own copy, because s is a reference into the description, which
      // setSpec() can replace.
      const QString id = s.id;
      // The rebuild this click starts deletes the chip later, not inside its own signal.
      connect(chip, &QAbstractButton::clicked, this, [this, id] { toggleSeries(id); });
      flow->addWidget(chip);
    }
    column->addWidget(m_legend);
  }
  if (const QString note = spec.missingDataNote.trimmed(); !note.isEmpty()) {
    column->addSpacing(10);
    auto *row = new QHBoxLayout();
    row->setSpacing(kit::tokens::kSpace8);
    auto *icon = new QLabel(m_content);
    icon->setPixmap(kit::lineIcon(kit::Icon::Info, colors().onSurfaceVariant, 16).pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *n = new QLabel(note, m_content);
    n->setObjectName(QStringLiteral("ai_chart_missing_note"));
    n->setWordWrap(true);
    n->setFont(textFont(kit::TextRole::BodySmall));
    row->addWidget(n, 1);
    column->addLayout(row);
  }
  column->addSpacing(12);
  buildActions(column);
}

void AiChartCard::buildFailure(QVBoxLayout *column) {
  // The failure view uses equal margins on all sides; buildHeader() sets the usual ones again once
  // a chart can be drawn.
  m_layout->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace20, kit::tokens::kSpace20,
                               kit::tokens::kSpace20);
  auto *icon = new QLabel(m_content);
  icon->setPixmap(chartGlyphIcon(ChartGlyph::BarChart, colors().onSurfaceVariant, 32).pixmap(32, 32));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  column->addSpacing(10);
  auto *failure = new QLabel(QStringLiteral("暂时无法显示图表"), m_content);
  failure->setObjectName(QStringLiteral("ai_chart_failure"));
  failure->setAlignment(Qt::AlignCenter);
  failure->setFont(textFont(kit::TextRole::TitleSmall));
  column->addWidget(failure);
  if (m_regenerate) {
    column->addSpacing(12);
    auto *again = new kit::Button(QStringLiteral("重新生成"), kit::ButtonVariant::Tonal, m_content);
    again->setObjectName(QStringLiteral("ai_chart_regenerate"));
    again->setIcon(kit::lineIcon(kit::Icon::Refresh, colors().onSecondaryContainer, 18));
    // Looks up the member at the click, so it runs the action set last.
    connect(again, &QPushButton::clicked, this, [this] { m_regenerate(); });
    column->addWidget(again, 0, Qt::AlignHCenter);
  }
}

void AiChartCard::buildHeader(QVBoxLayout *column) {
  const AiChartSpec &spec = root()->m_spec;
  const bool fullscreen = isFullscreen();
  // Set on each build and not only in the constructor, because a failure view may have changed the
  // margins.
  m_layout->setContentsMargins(
      fullscreen
          ? QMargins(kit::tokens::kSpace24, kit::tokens::kSpace20, kit::tokens::kSpace24, kit::tokens::kSpace14)
          : QMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace14));
  auto *row = new QHBoxLayout();
  row->setSpacing(kit::tokens::kSpace12);
  row->addWidget(new ChartIconTile(chartTemplateGlyph(spec.templateId), m_content), 0, Qt::AlignTop);
  auto *texts = new QVBoxLayout();
  texts->setSpacing(0);
  auto *title = new ChartElidedText(spec.title, textFont(kit::TextRole::TitleMedium, 700), colors().onSurface,
                                    fullscreen ? 2 : 3, m_content);
  title->setObjectName(QStringLiteral("ai_chart_title"));
  texts->addWidget(title);
  if (const QString subtitle = subtitleOf(spec); !subtitle.isEmpty()) {
    texts->addSpacing(3);
    auto *sub = new ChartElidedText(subtitle, textFont(kit::TextRole::BodySmall), colors().onSurfaceVariant, 2, m_content);
    sub->setObjectName(QStringLiteral("ai_chart_subtitle"));
    texts->addWidget(sub);
  }
  row->addLayout(texts, 1);
  if (fullscreen) {
    QToolButton *close =
        kit::makeCloseButton(QStringLiteral("ai_chart_fullscreen_close"), kit::texts::close(), m_content);
    // Closes the dialog, which deletes itself and the twin in it.
    connect(close, &QToolButton::clicked, this, [this] { window()->close(); });
    row->addWidget(close, 0, Qt::AlignTop);
  }
  column->addLayout(row);
}

void AiChartCard::buildActions(QVBoxLayout *column) {
  const bool fullscreen = isFullscreen();
  m_info = new ChartElidedText(infoText(), textFont(kit::TextRole::BodySmall), colors().onSurfaceVariant, 2, m_content);
  m_info->setObjectName(QStringLiteral("ai_chart_info"));
  auto *buttons = new QWidget(m_content);
  auto *flow = new kit::FlowLayout(buttons, 6, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  auto *reset = iconButton(ChartGlyph::Focus, QStringLiteral("重置视图"), "ai_chart_reset_zoom", buttons);
  connect(reset, &QPushButton::clicked, this, &AiChartCard::resetView);
  flow->addWidget(reset);
  if (!fullscreen) {
    auto *full = iconButton(ChartGlyph::Fullscreen, QStringLiteral("全屏查看"), "ai_chart_fullscreen", buttons);
    connect(full, &QPushButton::clicked, this, &AiChartCard::openFullscreen);
    flow->addWidget(full);
  }
  m_exportButton = iconButton(ChartGlyph::Download, QStringLiteral("保存到图库"), "ai_chart_export", buttons);
  // A rebuild during an export makes a new button, which would look idle without this.
  m_exportButton->setBusy(root()->m_exporting);
  // Runs on the root, where the exporting flag and the card to capture are, whichever card was
  // clicked.
  connect(m_exportButton, &QPushButton::clicked, this, [this] { async::runDetached(root()->exportToGallery()); });
  flow->addWidget(m_exportButton);
  auto *cloud = iconButton(ChartGlyph::CloudUpload, QStringLiteral("保存到云盘"), "ai_chart_save_cloud", buttons);
  connect(cloud, &QPushButton::clicked, this, [this] { async::runDetached(root()->saveToCloud()); });
  flow->addWidget(cloud);
  if (m_wide) {
    auto *row = new QHBoxLayout();
    row->setSpacing(kit::tokens::kSpace8);
    row->addWidget(m_info, 1, Qt::AlignVCenter);
    row->addWidget(buttons, 0, Qt::AlignVCenter);
    column->addLayout(row);
  } else {
    column->addWidget(m_info);
    column->addSpacing(8);
    column->addWidget(buttons, 0, Qt::AlignRight);
  }
}

// Opens one full-screen view at a time; a second call while it exists does nothing.
void AiChartCard::openFullscreen() {
  if (m_owner != nullptr) return m_owner->openFullscreen();
  if (m_mirror != nullptr) return;
  // Fills the window: no inset, no animation, the surface behind a scrolling page.
  QWidget *top = window();
  auto *dialog = new QDialog(top, Qt::Dialog | Qt::FramelessWindowHint);
  dialog->setObjectName(QStringLiteral("ai_chart_fullscreen_view"));
  // Closing destroys the dialog and the twin, so each opening builds both anew from the current
  // state.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(true);
  dialog->setAccessibleName(m_spec.title);
  dialog->setGeometry(top->geometry());
  QPalette palette = dialog->palette();
  palette.setColor(QPalette::Window, colors().surface);
  dialog->setPalette(palette);
  dialog->setAutoFillBackground(true);
  auto *outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *scroll = new QScrollArea(dialog);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto *page = new QWidget();
  page->setPalette(palette);
  page->setAutoFillBackground(true);
  auto *pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                                 kit::tokens::kSpace16);
  // The twin's constructor builds its content before m_mirror is assigned, so a zoom change its
  // plot reports during that time reaches only this card.
  m_mirror = new AiChartCard(this, page);
  pageLayout->addWidget(m_mirror);
  pageLayout->addStretch(1);
  scroll->setWidget(page);
  outer->addWidget(scroll);
  // open() returns at once instead of running its own event loop, so the focus can be set below.
  dialog->open();
  // There is no plot when the failure view or the show-all button takes its place.
  if (m_mirror->m_plot != nullptr) m_mirror->m_plot->setFocus(Qt::PopupFocusReason);
}

// The dialog covers the card, so a message belongs on the twin while that is visible.
QWidget *AiChartCard::snackAnchor() {
  AiChartCard *r = root();
  return r->m_mirror != nullptr && r->m_mirror->isVisible() ? static_cast<QWidget *>(r->m_mirror) : r;
}

// Also rewrites the info line in both cards, so a caller has to change m_exportMessage before
// calling this.
void AiChartCard::setExporting(bool exporting) {
  m_exporting = exporting;
  for (AiChartCard *card : {this, m_mirror.data()}) {
    if (card == nullptr) continue;
    if (card->m_exportButton != nullptr) card->m_exportButton->setBusy(exporting);
    if (card->m_info != nullptr) card->m_info->setText(infoText());
  }
}

QByteArray AiChartCard::capturePng() const {
  // The full-screen view captures the card it was opened from.
  if (m_owner != nullptr) return m_owner->capturePng();
  // Failures are thrown, not returned as empty bytes; both savers catch them and turn them into a
  // message.
  if (!isVisible() || width() <= 0 || height() <= 0) throw std::runtime_error("图表尚未准备好");
  // The image has more pixels but keeps the card's logical size, so text and lines gain detail. At
  // a ratio of 2, a 400 × 300 card would give 800 × 600 pixels.
  QImage image(size() * kExportPixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(kExportPixelRatio);
  // A new QImage holds uninitialised pixels, and the card does not paint outside its rounded
  // corners.
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is encoded.
    QPainter painter(&image);
    // render() is not const, hence the cast.
    const_cast<AiChartCard *>(this)->render(&painter, QPoint(), QRegion(), RenderFlag::DrawChildren | RenderFlag::DrawWindowBackground);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || bytes.isEmpty()) throw std::runtime_error("图片生成失败");
  return bytes;
}

QCoro::Task<> AiChartCard::exportToGallery() {
  if (m_owner != nullptr) {
    co_await m_owner->exportToGallery();
    co_return;
  }
  // A second click during a running export is dropped.
  if (m_exporting) co_return;
  // Cleared first, so that the info line setExporting() rewrites no longer shows the previous
  // result.
  m_exportMessage.clear();
  setExporting(true);
  // The card can be destroyed while the save is awaited. After that point no member may be used
  // until the guard has been checked.
  const async::Guard guard(this);
  ChartExportResult result;
  try {
    const QString fileName = buildChartExportFileName(m_spec.generatedAt, m_spec.timeRange, m_spec.title);
    QByteArray png = capturePng();
    result = co_await m_gallerySaver(std::move(png), fileName);
  } catch (const std::exception &e) {
    // Touches locals only, as the card may already be gone here. The messages thrown by
    // capturePng() are UTF-8 and go through the same conversion.
    result = {false, chartExportFriendlyMessage(QString::fromUtf8(e.what()))};
  }
  if (!guard) co_return;
  // The saver's own message wins; the two fixed texts fill in when it gave none. It must be stored
  // before setExporting(false), which puts it into the info line.
  m_exportMessage = !result.message.isEmpty() ? result.message
                    : result.success          ? QStringLiteral("图片已保存")
                                              : QStringLiteral("图片保存失败，请重试");
  setExporting(false);
  kit::showSnackBar(snackAnchor(), m_exportMessage);
}

// Unlike the gallery export this sets no busy state and leaves the info line alone; the outcome
// appears only in the snack bar.
QCoro::Task<> AiChartCard::saveToCloud() {
  if (m_owner != nullptr) {
    co_await m_owner->saveToCloud();
    co_return;
  }
  const async::Guard guard(this);
  bool saved = false;
  try {
    // Sends a missing callback down the same path as a failed capture or upload, so the user gets
    // the same message for all of them.
    if (!m_saveToCloud) throw std::runtime_error("no cloud save");
    QByteArray png = capturePng();
    const QString fileName = buildChartExportFileName(m_spec.generatedAt, m_spec.timeRange, m_spec.title);
    co_await m_saveToCloud(std::move(png), fileName);
    saved = true;
  } catch (...) {
    saved = false;
  }
  // Checked before snackAnchor(), which reads members of the card.
  if (!guard) co_return;
  kit::showSnackBar(snackAnchor(), saved ? QStringLiteral("已保存到云盘") : QStringLiteral("保存失败，请重试"),
                    {.duration = std::chrono::seconds(4)});
}

}  // namespace veltro::charts

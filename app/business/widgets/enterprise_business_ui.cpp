/*
 * Builds the shared display pieces of the enterprise pages: a padded section card, a status pill,
 * a labelled fact, a timeline, a folding tile and a grid of facts. Colours and fonts are read from
 * the current theme, partly while building and partly while painting. Pieces that depend on the
 * space they get work it out again on resize: the section follows the width of its detail host or
 * window, the timeline turns between a column and a row, and the grid places its facts itself
 * without a layout. The timeline sorts its events once, when it is built, and afterwards changes
 * just their arrangement.
 */
#include "business/widgets/enterprise_business_ui.h"

#include "business/widgets/business_detail_surface.h"

#include "records/models/enterprise_business_rows.h"
#include "kit/elided_label.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace veltro::business {

namespace {

// Falls back to the plain surface text colour when the scheme leaves the variant unset, as an
// invalid QColor would paint as black.
QColor mutedText() {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  return colors.onSurfaceVariant.isValid() ? colors.onSurfaceVariant : colors.onSurface;
}

QFont pixelFont(int pixelSize, int weight = 400) {
  QFont font = kit::Theme::current().defaultFont();
  font.setPixelSize(pixelSize);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

// Sets both roles because a label may draw its text with either one, depending on its text format
// and interaction flags.
void setTextColor(QLabel *label, const QColor &color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  label->setPalette(palette);
}

}  // namespace

// The limit itself counts as wide: a width equal to kEnterpriseCompactBelow gives 24, one pixel
// less gives 16.
int enterprisePadding(int windowWidth) { return windowWidth >= kEnterpriseCompactBelow ? 24 : 16; }

// --- EnterpriseSection ---

EnterpriseSection::EnterpriseSection(const QString &title, QWidget *child, const std::optional<QString> &subtitle,
                                     QWidget *trailing, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("enterprise-section"));
  m_layout = new QVBoxLayout(this);
  m_layout->setSpacing(0);

  // Title and trailing widget share a flow layout, so the trailing one drops below the title when
  // the row is too narrow for both.
  auto *heading = new QWidget(this);
  auto *flow = new kit::FlowLayout(heading, 12, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  m_title = new QLabel(title, heading);
  m_title->setObjectName(QStringLiteral("enterprise-section-title"));
  m_title->setWordWrap(true);
  QFont titleFont = kit::Theme::current().font(kit::TextRole::TitleMedium);
  titleFont.setWeight(QFont::DemiBold);
  m_title->setFont(titleFont);
  flow->addWidget(m_title);
  if (trailing) flow->addWidget(trailing);
  m_layout->addWidget(heading);

  if (subtitle) {
    m_layout->addSpacing(6);
    m_subtitle = new QLabel(*subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("enterprise-section-subtitle"));
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(pixelFont(13));
    setTextColor(m_subtitle, mutedText());
    m_layout->addWidget(m_subtitle);
  }
  m_layout->addSpacing(16);
  if (child) m_layout->addWidget(child);
  // At this point the section may not be in its final window yet, so this padding is provisional;
  // showEvent works it out again.
  updatePadding();
}

// The widget whose width stands for the screen: the detail host around `widget` if there is one,
// else its top-level window. Inside a host, the padding thus follows the host and not the larger
// window.
QWidget *enterpriseMediaWidget(const QWidget *widget) {
  if (!widget) return nullptr;
  if (BusinessDetailHost *host = BusinessDetailHost::of(widget)) return host;
  return widget->window();
}

// Null gives 0. A widget that is its own window gives its own width.
int enterpriseMediaWidth(const QWidget *widget) {
  const QWidget *media = enterpriseMediaWidget(widget);
  return media && media != widget ? media->width() : (widget ? widget->width() : 0);
}

void EnterpriseSection::updatePadding() {
  m_padding = enterprisePadding(enterpriseMediaWidth(this));
  m_layout->setContentsMargins(m_padding, m_padding, m_padding, m_padding);
}

// The section can be moved to another host or window between two shows, so the watched widget is
// looked up at each show and the filter is moved along with it. Without the removal, the former
// one would go on sending its events here.
void EnterpriseSection::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  QWidget *top = enterpriseMediaWidget(this);
  if (top != m_window) {
    if (m_window) m_window->removeEventFilter(this);
    m_window = top;
    if (m_window && m_window != this) m_window->installEventFilter(this);
  }
  updatePadding();
}

// Calls the base with the event instead of swallowing it, so the watched widget still handles its
// own resize.
bool EnterpriseSection::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_window && event->type() == QEvent::Resize) updatePadding();
  return QWidget::eventFilter(watched, event);
}

// The card is painted by hand with rounded corners; the area outside them keeps whatever the
// parent shows.
void EnterpriseSection::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  QColor background = colors.surfaceContainerLowest.isValid() ? colors.surfaceContainerLowest : colors.surface;
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  painter.fillPath(path, background);
}

// --- EnterpriseStatus ---

EnterpriseStatus::EnterpriseStatus(const QString &label, bool warning, const std::optional<QColor> &color,
                                   QWidget *parent)
    : QWidget(parent), m_label(label) {
  setObjectName(QStringLiteral("enterprise-status"));
  // A valid explicit colour wins over `warning`; an invalid one is treated as if none were given.
  // The background is the same colour at a tenth of its opacity, so alpha 1.0 becomes 0.10 and
  // alpha 0.5 becomes 0.05.
  if (color && color->isValid()) {
    m_text = *color;
    m_background = *color;
    m_background.setAlphaF(color->alphaF() * 0.10);
  } else if (warning) {
    m_background = QColor::fromRgba(kWarningBackground);
    m_text = QColor::fromRgba(kWarningText);
  } else {
    m_background = QColor::fromRgba(kNormalBackground);
    m_text = QColor::fromRgba(kNormalText);
  }
  setFont(pixelFont(12));
  // The label is painted and not held by a child QLabel, so a screen reader learns it from this
  // name.
  setAccessibleName(label);
  // Fixed both ways makes sizeHint the exact size, so a layout neither stretches nor squeezes the
  // pill.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize EnterpriseStatus::sizeHint() const {
  const QFontMetrics metrics(font());
  // The extra 18 and 8 are the margins of 9 at the sides and 4 above and below that paintEvent
  // takes off again. A text 40 wide gives a pill 58 wide. Change the two places together, or the
  // text gets clipped.
  return {metrics.horizontalAdvance(m_label) + 18, metrics.height() + 8};
}

void EnterpriseStatus::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 6, 6);
  painter.fillPath(path, m_background);
  painter.setPen(m_text);
  painter.setFont(font());
  painter.drawText(rect().adjusted(9, 4, -9, -4), Qt::AlignCenter, m_label);
}

// --- EnterpriseFact ---

EnterpriseFact::EnterpriseFact(const QString &label, const QString &value, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("enterprise-fact"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, kit::tokens::kSpace6, 0, kit::tokens::kSpace6);
  layout->setSpacing(kit::tokens::kSpace4);
  auto *caption = new QLabel(label, this);
  caption->setObjectName(QStringLiteral("enterprise-fact-label"));
  caption->setFont(pixelFont(12));
  caption->setWordWrap(true);
  setTextColor(caption, mutedText());
  layout->addWidget(caption, 0, Qt::AlignLeft);
  m_value = new QLabel(value.isEmpty() ? QStringLiteral("未记录") : value, this);
  m_value->setObjectName(QStringLiteral("enterprise-fact-value"));
  m_value->setFont(pixelFont(14));
  m_value->setWordWrap(true);
  // Values are data, so characters such as "<b>" have to appear as typed and not be read as rich
  // text.
  m_value->setTextFormat(Qt::PlainText);
  m_value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  layout->addWidget(m_value);
}

// --- EnterpriseTimeline ---

namespace {

// Accepts a year, a year and month, or a full date, such as "2024", "2024-05" and "2024-05-01". It
// tests the shape alone and not whether the month or day exists.
bool isBareDate(const QString &text) {
  static const QRegularExpression pattern(QStringLiteral("^\\d{4}(-\\d{2}(-\\d{2})?)?$"));
  return pattern.match(text).hasMatch();
}

QString textFormOf(const Json &value) { return records::textOrEmpty(&value); }

// -1 when a goes first, 1 when b does, 0 when their given order decides.
int compareEvents(const EnterpriseTimelineEvent &a, const EnterpriseTimelineEvent &b) {
  const QString ta = textFormOf(a.date);
  const QString tb = textFormOf(b.date);
  // Two bare dates compare as text, which for this shape is also their order in time. A shorter
  // one goes before the longer ones it begins: "2024", then "2024-05", then "2024-05-01".
  if (isBareDate(ta) && isBareDate(tb)) return ta < tb ? -1 : (tb < ta ? 1 : 0);
  // Instants as the business reads them (a time without zone is UTC+8 wall time), so the order
  // agrees with the dates shown whatever the machine's zone.
  const std::optional<QDateTime> da = records::enterpriseWallTime(&a.date);
  const std::optional<QDateTime> db = records::enterpriseWallTime(&b.date);
  // An event without a readable time goes after one that has it; two such events keep the order
  // they were given in.
  if (!da && !db) return 0;
  if (!db) return -1;
  if (!da) return 1;
  return *da < *db ? -1 : (*db < *da ? 1 : 0);
}

QColor outlineVariantColor() {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  return colors.outlineVariant.isValid() ? colors.outlineVariant : colors.onSurface;
}

// One event: its marker and connector painted beside its content.
class TimelineEventView : public QWidget {
 public:
  // Adds the texts from top to bottom and leaves the marker to paintEvent, which draws into the
  // margins that setSideBySide reserves. `last` ends the connector at this event.
  TimelineEventView(const EnterpriseTimelineEvent &event, bool last, QWidget *parent)
      : QWidget(parent), m_dated(enterpriseTimelineIsDated(event)), m_last(last) {
    setObjectName(QStringLiteral("enterprise-timeline-event"));
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    auto *date = new QLabel(enterpriseTimelineDateLine(event), this);
    date->setObjectName(QStringLiteral("enterprise-timeline-date"));
    date->setFont(pixelFont(13));
    setTextColor(date, mutedText());
    m_layout->addWidget(date);
    m_layout->addSpacing(4);
    if (event.onTap) {
      auto *button = new QPushButton(event.name, this);
      button->setObjectName(QStringLiteral("enterprise-timeline-name"));
      button->setProperty("variant", QStringLiteral("text"));
      button->setFlat(true);
      button->setStyleSheet(QStringLiteral("text-align: left; padding: 0px;"));
      QFont font = button->font();
      font.setWeight(QFont::DemiBold);
      button->setFont(font);
      // `expanded` has three states: unset means a tappable name without a mark, while true and
      // false choose the mark and the spoken state.
      if (event.expanded) {
        const QColor markColor = kit::Theme::current().colors().primary;
        button->setIcon(kit::lineIcon(*event.expanded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore, markColor, 18));
        button->setIconSize(QSize(18, 18));
        button->setLayoutDirection(Qt::RightToLeft);  // the mark follows the name
        button->setCheckable(true);
        button->setChecked(*event.expanded);
        button->setAccessibleDescription(*event.expanded ? QStringLiteral("已展开") : QStringLiteral("已收起"));
      }
      // The click handler keeps its own copy of the callback, so it does not depend on how long
      // `event` lives.
      const std::function<void()> tap = event.onTap;
      QObject::connect(button, &QPushButton::clicked, button, [tap] { tap(); });
      m_layout->addWidget(button, 0, Qt::AlignLeft);
    } else {
      auto *name = new QLabel(event.name, this);
      name->setObjectName(QStringLiteral("enterprise-timeline-name"));
      name->setWordWrap(true);
      QFont font = name->font();
      font.setWeight(QFont::DemiBold);
      name->setFont(font);
      m_layout->addWidget(name);
    }
    if (event.description && !event.description->trimmed().isEmpty()) {
      m_layout->addSpacing(4);
      auto *description = new QLabel(*event.description, this);
      description->setObjectName(QStringLiteral("enterprise-timeline-description"));
      description->setWordWrap(true);
      setTextColor(description, mutedText());
      m_layout->addWidget(description);
    }
    // Adding the widget to the layout makes this view its parent, so the view deletes it from then
    // on.
    if (event.extra) m_layout->addWidget(event.extra);
    // Starts stacked, which gives usable margins before the timeline has a width to decide by.
    setSideBySide(false);
  }

  void setSideBySide(bool sideBySide) {
    m_sideBySide = sideBySide;
    // Side by side: marker row (12), gap 12, content with 16 free right and below. Stacked:
    // marker at the left, content 16 to its right, 20 free below.
    if (sideBySide) {
      m_layout->setContentsMargins(0, kit::tokens::kSpace12 + kit::tokens::kSpace12, kit::tokens::kSpace16,
                                   kit::tokens::kSpace16);
    } else {
      m_layout->setContentsMargins(kit::tokens::kSpace12 + kit::tokens::kSpace16, 0, 0, kit::tokens::kSpace20);
    }
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const kit::ColorScheme &colors = kit::Theme::current().colors();
    const QColor line = outlineVariantColor();
    // The half-pixel offset lets the 1-wide outline fall on whole pixels: from 0.5 to 11.5 plus
    // half a pen on both sides covers exactly 0 to 12. Stacked, the marker sits 4 lower, beside
    // the date line.
    const QRectF marker = m_sideBySide ? QRectF(0.5, 0.5, 11, 11) : QRectF(0.5, 4.5, 11, 11);
    if (m_sideBySide) {
      // The line runs to the view's right edge, where the next view begins because the timeline's
      // layout has no spacing. Spacing added there would show as gaps in the line.
      if (!m_last) painter.fillRect(QRectF(12, 5.5, width() - 12, 1), line);
    } else if (!m_last) {
      // From x 5.5 and 1 wide, the line is centred on the marker, whose middle is at x 6.
      painter.fillRect(QRectF(5.5, 12, 1, height() - 12), line);
    }
    const QColor outline = colors.outline.isValid() ? colors.outline : colors.onSurface;
    painter.setPen(QPen(m_dated ? colors.primary : outline, 1));
    painter.setBrush(m_dated ? colors.primary : colors.surface);
    // Painted after the connector so that the fill covers the line's start: stacked, the line
    // begins at y 12 while the marker reaches down to 15.5.
    painter.drawEllipse(marker);
  }

 private:
  QVBoxLayout *m_layout = nullptr;
  bool m_dated = false;
  bool m_last = false;
  bool m_sideBySide = false;
};

}  // namespace

// Any date with non-blank text counts as dated, even one that cannot be read as a time. Such an
// event gets the filled marker although compareEvents may sort it last.
bool enterpriseTimelineIsDated(const EnterpriseTimelineEvent &event) {
  return !event.date.is_null() && !textFormOf(event.date).trimmed().isEmpty();
}

QString enterpriseTimelineDateLine(const EnterpriseTimelineEvent &event) {
  // A given display text wins outright, even when it is empty or the event has no date.
  if (event.displayDate) return *event.displayDate;
  if (enterpriseTimelineIsDated(event)) return records::enterpriseDatePart(records::enterpriseDate(event.date));
  return QStringLiteral("日期未记录");
}

// Answers positions in `events`, leaving the list itself as it is. For the dates "2024-05",
// "2024-01", "2024-05" the result grows from [0] to [1, 0] to [1, 0, 2]: the last one stops behind
// its equal because the loop moves on a strict "earlier" alone.
QList<int> enterpriseTimelineOrder(const QList<EnterpriseTimelineEvent> &events) {
  // A stable insertion sort: the comparison mixes text and instant orders, which a library sort
  // may not be given safely; timelines are short.
  QList<int> order;
  order.reserve(events.size());
  for (int i = 0; i < events.size(); ++i) {
    int at = static_cast<int>(order.size());
    while (at > 0 && compareEvents(events.at(i), events.at(order.at(at - 1))) < 0) --at;
    order.insert(at, i);
  }
  return order;
}

// A row needs two to four events, none with an extra widget, and enough width per event. The
// division is done in qreal, so 500 for three events counts as 166.67 and not 166. Larger text
// raises the needed width in proportion.
bool EnterpriseTimeline::sideBySide(const QList<EnterpriseTimelineEvent> &events, int width, qreal textScale) {
  if (events.size() < 2 || events.size() > 4) return false;
  for (const EnterpriseTimelineEvent &event : events) {
    if (event.extra) return false;
  }
  return width / static_cast<qreal>(events.size()) >= kMinColumnWidth * textScale;
}

EnterpriseTimeline::EnterpriseTimeline(QList<EnterpriseTimelineEvent> events, QWidget *parent)
    : QWidget(parent), m_events(std::move(events)) {
  setObjectName(QStringLiteral("enterprise-timeline"));
  auto *layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (m_events.isEmpty()) {
    auto *empty = new QLabel(QStringLiteral("暂无已记录事件"), this);
    empty->setObjectName(QStringLiteral("enterprise-timeline-empty"));
    layout->addWidget(empty);
    // m_views stays empty here, which arrange takes as nothing to do.
    return;
  }
  const QList<int> order = enterpriseTimelineOrder(m_events);
  for (int i = 0; i < order.size(); ++i) {
    // `last` goes by the place in the sorted order, not by the place in the given list.
    auto *view = new TimelineEventView(m_events.at(order.at(i)), i == order.size() - 1, this);
    m_views << view;
    layout->addWidget(view, 0, Qt::AlignTop);
  }
}

void EnterpriseTimeline::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  arrange(width());
}

void EnterpriseTimeline::arrange(int width) {
  // Called on every resize but works through the views just when the mode changes. m_arranged lets
  // the first call pass even if its result equals the initial m_sideBySide.
  if (m_views.isEmpty()) return;
  const bool side = sideBySide(m_events, width);
  if (m_arranged && side == m_sideBySide) return;
  m_arranged = true;
  m_sideBySide = side;
  // The cast relies on the constructor having installed a QBoxLayout.
  auto *box = static_cast<QBoxLayout *>(layout());
  box->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // By index: the by-widget setters search the layout, which is quadratic over long timelines.
  for (int i = 0; i < box->count(); ++i) {
    QLayoutItem *item = box->itemAt(i);
    // TimelineEventView has no Q_OBJECT macro, so qobject_cast cannot be used for it.
    if (auto *view = dynamic_cast<TimelineEventView *>(item->widget())) view->setSideBySide(side);
    // Equal stretch shares the row evenly, which matches the width per event that sideBySide
    // tested. Top alignment lets shorter columns keep their own height; stacked, no alignment lets
    // a view fill its cell.
    box->setStretch(i, side ? 1 : 0);
    item->setAlignment(side ? Qt::AlignTop : Qt::Alignment());
  }
  // An alignment set on an item directly does not tell the layout, so its cached sizes are dropped
  // here.
  box->invalidate();
}

}  // namespace veltro::business

// --- EnterpriseFoldingTile ---

namespace veltro::business {

namespace {

// The header of a folding tile: a button whose face is its labels, so it measures by its layout.
class FoldingHeader : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

 protected:
  // Paints just the wash, 5 percent when hovered and 10 percent when pressed; the labels are child
  // widgets and draw themselves on top.
  void paintEvent(QPaintEvent *) override {
    if (!underMouse() && !isDown()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = kit::Theme::current().colors().onSurface;
    wash.setAlphaF(isDown() ? 0.10 : 0.05);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  // The wash depends on underMouse, so entering and leaving each ask for a repaint.
  void enterEvent(QEnterEvent *event) override {
    QAbstractButton::enterEvent(event);
    update();
  }
  void leaveEvent(QEvent *event) override {
    QAbstractButton::leaveEvent(event);
    update();
  }
};

}  // namespace

EnterpriseFoldingTile::EnterpriseFoldingTile(const QString &key, QWidget *body, bool expanded, int titleLines, QWidget *parent)
    : QWidget(parent), m_body(body), m_expanded(expanded) {
  setObjectName(key);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  m_header = new FoldingHeader(this);
  m_header->setObjectName(key + QStringLiteral("-header"));
  m_header->setFocusPolicy(Qt::StrongFocus);
  m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto *row = new QHBoxLayout(m_header);
  row->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
  row->setSpacing(kit::tokens::kSpace8);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(kit::tokens::kSpace2);
  // A positive `titleLines` limits the title to that many lines with elision; zero or less lets it
  // wrap freely. title() and setTitle tell the two label kinds apart by a cast.
  if (titleLines > 0) {
    m_title = new kit::ElidedLabel(titleLines, m_header);
  } else {
    m_title = new QLabel(m_header);
    m_title->setWordWrap(true);
  }
  m_title->setObjectName(key + QStringLiteral("-title"));
  m_title->setFont(pixelFont(14, 600));
  // Lets clicks on the text reach the header button beneath; the subtitle and the mark need the
  // same, or parts of the header would not react.
  m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(m_title);
  m_subtitle = new QLabel(m_header);
  m_subtitle->setObjectName(key + QStringLiteral("-subtitle"));
  m_subtitle->setFont(pixelFont(12));
  m_subtitle->setWordWrap(true);
  m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
  setTextColor(m_subtitle, mutedText());
  m_subtitle->hide();
  texts->addWidget(m_subtitle);
  row->addLayout(texts, 1);
  m_mark = new QLabel(m_header);
  m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(m_mark, 0, Qt::AlignVCenter);
  column->addWidget(m_header);
  if (m_body) {
    // The tile takes over the body as its child. A name the body already has is kept, else it gets
    // one made from the key.
    m_body->setParent(this);
    m_body->setObjectName(m_body->objectName().isEmpty() ? key + QStringLiteral("-body") : m_body->objectName());
    column->addWidget(m_body);
  }
  connect(m_header, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
  // Applies the first state directly and not through setExpanded, which would return early on an
  // equal value and otherwise emit a signal.
  apply();
}

QAbstractButton *EnterpriseFoldingTile::header() const { return m_header; }

QString EnterpriseFoldingTile::title() const {
  // An elided label may show a shortened text, so the full one is asked for.
  if (auto *elided = qobject_cast<kit::ElidedLabel *>(m_title)) return elided->fullText();
  return m_title->text();
}

void EnterpriseFoldingTile::setTitle(const QString &title, const QString &tooltip) {
  if (auto *elided = qobject_cast<kit::ElidedLabel *>(m_title)) {
    elided->setFullText(title);
  } else {
    m_title->setText(title);
  }
  // The header button has no text of its own, so its accessible name has to be set along with the
  // label.
  m_header->setAccessibleName(title);
  m_header->setToolTip(tooltip);
}

void EnterpriseFoldingTile::setSubtitle(const QString &subtitle) {
  m_subtitle->setText(subtitle);
  // Hidden when empty, so that no blank line or spacing is left below the title.
  m_subtitle->setVisible(!subtitle.isEmpty());
}

// Clicks and callers both come through here. An equal value emits nothing, which stops two tiles
// or a tile and its page from calling each other endlessly; the signal goes out after the body and
// mark already show the new state.
void EnterpriseFoldingTile::setExpanded(bool expanded) {
  if (expanded == m_expanded) return;
  m_expanded = expanded;
  apply();
  Q_EMIT expandedChanged(m_expanded);
}

void EnterpriseFoldingTile::apply() {
  if (m_body) m_body->setVisible(m_expanded);
  m_mark->setPixmap(kit::lineIcon(m_expanded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore, mutedText(), 20).pixmap(20, 20));
}

// --- EnterpriseFactGrid ---

int enterpriseFactColumns(int width, qreal textScale) {
  // Two columns need a width of at least 280 and text of 14 pixels that stays below 24 once
  // scaled. Scale 1.7 gives 23.8 and keeps two; 1.75 gives 24.5 and falls back to one.
  return width >= 280 && 14 * textScale < 24 ? 2 : 1;
}

EnterpriseFactGrid::EnterpriseFactGrid(QList<std::pair<QString, QString>> facts, qreal textScale, QWidget *parent)
    : QWidget(parent), m_textScale(textScale) {
  setObjectName(QStringLiteral("enterprise-fact-grid"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Parent layouts ask heightForWidth just when the size policy announces it; without this flag
  // wrapped facts would get a height meant for another width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  for (const auto &[label, value] : facts) {
    auto *fact = new EnterpriseFact(label, value, this);
    m_views.append(fact);
  }
}

// Measures the rows for `width` and, with `place`, also sets the geometry of the facts. Sharing
// one loop keeps the reported height equal to the height used. Five facts in two columns make rows
// of 2, 2 and 1.
int EnterpriseFactGrid::arrangeFor(int width, bool place) const {
  const int columns = enterpriseFactColumns(width, m_textScale);
  // The gaps between columns come off first; the lower bound of 1 keeps the cell width positive
  // for tiny or zero widths.
  const int cell = qMax(1, (width - kGap * (columns - 1)) / columns);
  int top = 0;
  for (qsizetype first = 0; first < m_views.size(); first += columns) {
    int rowHeight = 0;
    for (int c = 0; c < columns && first + c < m_views.size(); ++c) {
      QWidget *view = m_views.at(first + c);
      // The tallest fact sets the row's height, and the whole row gets it, so the next row starts
      // on one line.
      rowHeight = qMax(rowHeight, view->hasHeightForWidth() ? view->heightForWidth(cell) : view->sizeHint().height());
    }
    if (place) {
      for (int c = 0; c < columns && first + c < m_views.size(); ++c) {
        m_views.at(first + c)->setGeometry(c * (cell + kGap), top, cell, rowHeight);
      }
    }
    top += rowHeight;
  }
  // Measuring may ask about widths that are never used, so the column count is recorded on placing
  // alone.
  if (place) m_columns = columns;
  return top;
}

int EnterpriseFactGrid::heightForWidth(int width) const { return arrangeFor(width, false); }

QSize EnterpriseFactGrid::sizeHint() const {
  // A grid that has no width yet is measured at 320, which is wide enough for two columns at
  // normal text size.
  const int width = this->width() > 0 ? this->width() : 320;
  return {width, arrangeFor(width, false)};
}

// At 120 the grid is below the two-column limit, so this is the height of all facts in one column.
QSize EnterpriseFactGrid::minimumSizeHint() const { return {120, arrangeFor(120, false)}; }

void EnterpriseFactGrid::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  (void)arrangeFor(width(), true);
  // If the given height is too small for the new width, the parent layout is asked to measure
  // again. Asking just in that case avoids a needless new layout on other resizes.
  if (height() < heightForWidth(width())) updateGeometry();
}

}  // namespace veltro::business

/*
 * Turns a facility summary into texts and colours and paints them as a card with a semicircular
 * gauge. facilityCardValues decides what is shown; the model keeps that result in its entries and
 * answers its roles from it, and the delegate measures and paints from the same entry, so neither
 * judges the summary again. The delegate's size functions and paintContent count the same text
 * lines and must change together. The selected look comes from the entry, not from the view's
 * option, and its animation is tracked by entry id against a clock started in the delegate's
 * constructor.
 */
#include "business/widgets/facility_card.h"

#include <QTimer>

#include <QPointer>

#include <QAbstractItemView>

#include "records/models/enterprise_business_rows.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace veltro::business {

using monitoring::AiFacilitySummary;

QString facilityTimeLabel(const QString &text) {
  const Json value = json::str(text);
  // A blank text never reaches the parser. An empty result and an invalid date both end in the
  // same fallback label.
  const std::optional<QDateTime> wall = text.trimmed().isEmpty() ? std::nullopt : records::enterpriseWallTime(&value);
  if (!wall || !wall->isValid()) return QStringLiteral("时间未提供");
  return wall->toString(QStringLiteral("MM-dd HH:mm"));
}

QString facilityTimeLabel(const std::optional<QString> &text) {
  return text ? facilityTimeLabel(*text) : QStringLiteral("时间未提供");
}

// The explicit statuses win over the age check. With another status, a score that is no longer
// fresh also reads 数据待更新, and 待评估 is left for what remains, such as a summary without a score.
QString facilityScoreStateLabel(const AiFacilitySummary &summary, const QDateTime &now) {
  if (summary.scoreStatus == u"unconfigured") return QStringLiteral("未配置评分");
  if (summary.scoreStatus == u"missing_data") return QStringLiteral("缺少评估数据");
  if (summary.scoreStatus == u"stale") return QStringLiteral("数据待更新");
  if (summary.assessedScore() && !monitoring::aiFacilityScoreIsFresh(summary, now)) return QStringLiteral("数据待更新");
  return QStringLiteral("待评估");
}

QString facilityNumber(double value) {
  // NaN and infinity would otherwise be printed as "nan" or "inf".
  if (!std::isfinite(value)) return QStringLiteral("未测得");
  static const QRegularExpression trailing(QStringLiteral("\\.?0+$"));
  QString text = QString::number(value, 'f', 2);
  // Only zeros after the point are trailing: "100.00" → "100", never "1".
  const qsizetype point = text.indexOf(u'.');
  if (point >= 0) {
    // The search starts at the point: 12.50 loses one zero and becomes 12.5, 100.00 loses the
    // point as well, and 0.05 has no match and stays.
    const QRegularExpressionMatch match = trailing.match(text, point);
    if (match.hasMatch()) text.truncate(match.capturedStart());
  }
  // A small negative value such as -0.001 is rounded to "-0.00" and trimmed to "-0"; the sign is
  // dropped here.
  if (text == u"-0") text = QStringLiteral("0");
  return text;
}

// Muted leaves the switch and takes the return below, which falls back to onSurface when the theme
// has no valid variant colour.
QColor facilityToneColor(FacilityTone tone) {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  switch (tone) {
    case FacilityTone::Error: return c.error;
    case FacilityTone::Amber: return QColor::fromRgba(kFacilityAmber);
    case FacilityTone::Primary: return c.primary;
    case FacilityTone::Muted: break;
  }
  return c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface;
}

// Three cases follow from freshness and `verified`: a live card shows the current score, a
// previous card the verified one, and a card with neither has no score. An error makes even a
// fresh score count as not live.
FacilityCardValues facilityCardValues(const AiFacilitySummary &summary, bool hasError,
                                      const std::optional<FacilityVerifiedScore> &verified, const QDateTime &now) {
  FacilityCardValues v;
  v.live = monitoring::aiFacilityScoreIsFresh(summary, now) && !hasError;
  v.previous = !v.live && verified.has_value();
  v.score = v.live ? summary.assessedScore() : verified ? std::optional<qint64>(verified->score) : std::nullopt;
  // The default of 100 matters only on a live card, as both later reads of `shown` sit in branches
  // where v.live is true. There a score of 95 without issues is Amber and 需关注, while 100 is
  // Primary and 正常.
  const qint64 shown = v.score.value_or(100);
  if (!v.live) {
    v.tone = FacilityTone::Muted;
  } else if (summary.criticalCount >= 1) {
    v.tone = FacilityTone::Error;
  } else if (summary.issueCount >= 1) {
    v.tone = FacilityTone::Amber;
  } else {
    v.tone = shown == 100 ? FacilityTone::Primary : FacilityTone::Amber;
  }
  // The first match wins. Critical issues come before a confirmed stop, and the stop is tested
  // before !v.live so that a stopped facility without a usable score still reads 已确认停机 instead of
  // the reason why the score is missing.
  if (v.previous) {
    v.status = QStringLiteral("上次评分");
  } else if (summary.criticalCount >= 1) {
    v.status = QStringLiteral("严重问题");
  } else if (summary.operatingStatus == u"stopped") {
    v.status = QStringLiteral("已确认停机");
  } else if (!v.live) {
    v.status = facilityScoreStateLabel(summary, now);
  } else if (summary.issueCount >= 1) {
    v.status = QStringLiteral("需关注");
  } else {
    v.status = shown == 100 ? QStringLiteral("正常") : QStringLiteral("需关注");
  }
  v.name = summary.facilityName.isEmpty() ? QStringLiteral("未命名设施") : summary.facilityName;
  // On a previous card the status word is taken by 上次评分 and the tone is muted, so the critical
  // count needs a line of its own.
  if (v.previous && summary.criticalCount >= 1) {
    v.criticalLine = QStringLiteral("上次发现 %1 项严重问题").arg(summary.criticalCount);
  }
  if (v.previous) {
    // v.previous implies that `verified` holds a value, so it can be dereferenced here.
    v.timeLine = (verified->sampled ? QStringLiteral("采样 ") : QStringLiteral("评估 ")) +
                 facilityTimeLabel(verified->timeText);
  }
  return v;
}

// At scale 1 the width is 55.2 and the height 48.16. At 0.9 the product is 49.68, so the minimum
// of 52 applies and the height is 45.6.
QSizeF facilityGaugeSize(double textScale) {
  const double width = std::max(52.0, 2.3 * 24.0 * textScale);
  return {width, 0.8 * width + 4.0};
}

void paintFacilityGaugeArcs(QPainter &painter, const QRectF &area, std::optional<qint64> score, const QColor &color,
                            const QColor &track) {
  const double w = area.width();
  // Half the pen width of 0.075 w, so the stroke's outer edge meets the edge of the area instead
  // of crossing it. The box is a full square because drawArc takes the bounds of the whole circle,
  // though just the upper half is drawn.
  const double inset = w * 0.0375;
  const QRectF box(area.left() + inset, area.top() + inset, w - 2 * inset, w - 2 * inset);
  QPen pen(track, 0.075 * w, Qt::SolidLine, Qt::RoundCap);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(pen);
  // Qt angles are counter-clockwise in 1/16 degrees: from 180° sweeping -180° runs over the top.
  painter.drawArc(box, 180 * 16, -180 * 16);
  if (!score || *score < 1) return;
  // Scores below 1 have already returned, so the upper bound does the work: 150 would sweep 270°
  // and leave the half circle. A score of 50 gives -1440 units, a quarter turn that ends at the
  // top.
  const qint64 clamped = std::clamp<qint64>(*score, 0, 100);
  pen.setColor(color);
  painter.setPen(pen);
  painter.drawArc(box, 180 * 16, -static_cast<int>(std::lround(180.0 * 16 * clamped / 100.0)));
}

void paintFacilityGauge(QPainter &painter, const QRectF &area, std::optional<qint64> score, const QColor &color) {
  const kit::Theme &theme = kit::Theme::current();
  const QColor track =
      theme.colors().surfaceContainerHighest.isValid() ? theme.colors().surfaceContainerHighest : theme.colors().surface;
  // Covers the pens and brush set by the arc function too, so the caller gets its painter state
  // back unchanged.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  paintFacilityGaugeArcs(painter, area, score, color, track);
  QFont font = theme.font(kit::TextRole::TitleMedium);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(area, Qt::AlignHCenter | Qt::AlignBottom,
                   score ? QString::number(*score) : QString(QChar(0x2014)));
  painter.restore();
}

// The delegate remembers selection under the same id, so ids must be unique and stay the same
// across updates for an animation to follow its card.
FacilityCardModel::FacilityCardModel(QObject *parent)
    : kit::KeyedListModel<FacilityCardEntry>([](const FacilityCardEntry &e) { return e.id; }, parent) {}

QVariant FacilityCardModel::data(const QModelIndex &index, int role) const {
  // Turns away invalid indexes and those with a parent before the row is used to fetch an entry.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const FacilityCardEntry &e = entry(index.row());
  switch (role) {
    case Qt::DisplayRole: return e.values.name;
    case Qt::AccessibleTextRole:
      return e.values.name + QStringLiteral("，") + e.values.status +
             (e.values.score ? QStringLiteral("，%1 分").arg(*e.values.score) : QString()) +
             (e.selected ? QStringLiteral("，已选中") : QString());
    case Qt::ToolTipRole: return e.values.name;
    case SelectedRole: return e.selected;
    case StatusRole: return e.values.status;
    // Without a score the result is an invalid QVariant, which a reader can tell from a score of
    // 0.
    case ScoreRole: return e.values.score ? QVariant(*e.values.score) : QVariant();
    default: return KeyedListModel::data(index, role);
  }
}

QHash<int, QByteArray> FacilityCardModel::roleNames() const {
  QHash<int, QByteArray> names = KeyedListModel::roleNames();
  names.insert(SelectedRole, "selected");
  names.insert(StatusRole, "status");
  names.insert(ScoreRole, "score");
  return names;
}

// A QElapsedTimer has to be started before elapsed() means anything, and the first paint already
// asks for it.
FacilityCardDelegate::FacilityCardDelegate(QObject *parent) : kit::RowDelegate(parent) { m_clock.start(); }

// Compares the entry's selection with the last one seen for this id and derives the progress from
// the clock. 50 ms after a card is selected the result is 0.25; 50 ms after it is deselected it is
// 0.75. elapsed() is not negative, so -1 cannot be mistaken for a start time.
qreal FacilityCardDelegate::selectionMix(const QString &id, bool selected) const {
  const qint64 now = m_clock.elapsed();
  auto it = m_transitions.find(id);
  if (it == m_transitions.end()) {
    // A card met for the first time is recorded as settled, so a list that opens with a selected
    // card does not animate it.
    m_transitions.insert(id, {selected, -1});
    return selected ? 1.0 : 0.0;
  }
  if (it->selected != selected) {
    it->selected = selected;
    it->startMs = now;
  }
  if (it->startMs < 0) return selected ? 1.0 : 0.0;
  const qreal t = std::clamp(qreal(now - it->startMs) / qreal(kSelectionMs), 0.0, 1.0);
  if (t >= 1.0) {
    it->startMs = -1;
  } else if (auto *view = qobject_cast<QAbstractItemView *>(parent())) {
    // Each unfinished paint asks for another one 16 ms later, which comes back here until t
    // reaches 1. This needs an item view as the delegate's parent; without one the mix moves on
    // only when something else repaints.
    QTimer::singleShot(16, view->viewport(), [viewport = QPointer<QWidget>(view->viewport())] {
      if (viewport) viewport->update();
    });
  }
  return selected ? t : 1.0 - t;
}

// The index must come straight from a FacilityCardModel; through a proxy model the cast fails and
// the size is empty. The gauge takes 56 after rounding up, so the width is at least 56 + 12 + 120
// = 188 and the height at least 49 + 8 = 57.
QSize FacilityCardDelegate::naturalSize(const QModelIndex &index) const {
  const auto *model = qobject_cast<const FacilityCardModel *>(index.model());
  if (!model) return {};
  const FacilityCardValues &v = model->entry(index.row()).values;
  const QSizeF gauge = facilityGaugeSize();
  int lines = metrics(kit::TextRole::TitleSmall).height() + metrics(kit::TextRole::LabelLarge).height();
  if (!v.criticalLine.isEmpty()) lines += metrics(kit::TextRole::LabelMedium).height();
  if (!v.timeLine.isEmpty()) lines += metrics(kit::TextRole::BodySmall).height();
  const int width = static_cast<int>(std::ceil(gauge.width())) + kGap +
                    std::max(metrics(kit::TextRole::TitleSmall).horizontalAdvance(v.name), 120);
  return {width, std::max({48, static_cast<int>(std::ceil(gauge.height())), lines}) + 8};
}

int FacilityCardDelegate::heightForWidth(const QModelIndex &index, QSize natural, int width) const {
  const auto *model = qobject_cast<const FacilityCardModel *>(index.model());
  if (!model) return natural.height();
  // A name too long for the column takes a second line (never more).
  const int textWidth = width - static_cast<int>(std::ceil(facilityGaugeSize().width())) - kGap;
  // A width of 300 leaves 300 - 56 - 12 = 232 for the name. If it fits on one line the natural
  // height already holds; otherwise the lines are summed again with two title lines.
  if (wrappedLines(model->entry(index.row()).values.name, kit::TextRole::TitleSmall, textWidth, 2).size() < 2) return natural.height();
  const FacilityCardValues &v = model->entry(index.row()).values;
  int lines = 2 * metrics(kit::TextRole::TitleSmall).height() + metrics(kit::TextRole::LabelLarge).height();
  if (!v.criticalLine.isEmpty()) lines += metrics(kit::TextRole::LabelMedium).height();
  if (!v.timeLine.isEmpty()) lines += metrics(kit::TextRole::BodySmall).height();
  return std::max(natural.height(), lines + 8);
}

void FacilityCardDelegate::paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const {
  Q_UNUSED(option);
  const auto *model = qobject_cast<const FacilityCardModel *>(index.model());
  if (!model) return;
  const FacilityCardEntry &e = model->entry(index.row());
  const FacilityCardValues &v = e.values;
  const kit::ColorScheme &c = kit::Theme::current().colors();
  const QColor tone = facilityToneColor(v.tone);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  // The background reaches beyond the content rectangle, 6 px sideways and 4 px up and down, while
  // the gauge and the texts are placed from the rectangle's own edges.
  const QRectF card = QRectF(content).adjusted(-6, -4, 6, 4);
  const qreal mix = selectionMix(e.id, e.selected);
  const auto blend = [mix](const QColor &from, const QColor &to) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * mix, from.greenF() + (to.greenF() - from.greenF()) * mix,
                            from.blueF() + (to.blueF() - from.blueF()) * mix, from.alphaF() + (to.alphaF() - from.alphaF()) * mix);
  };
  QColor tint = c.primary;
  tint.setAlphaF(0.08);
  // The selected fill is the primary colour at 8 % over white.
  const QColor selectedFill = QColor::fromRgbF(1 - 0.08 * (1 - tint.redF()), 1 - 0.08 * (1 - tint.greenF()), 1 - 0.08 * (1 - tint.blueF()));
  // selectedFill is opaque: a primary channel of 0 gives 0.92 and one of 1 stays 1. Blending from
  // opaque white therefore never lets the background show through.
  const QColor fill = blend(QColor(Qt::white), selectedFill);
  painter->setPen(QPen(blend(QColor(kit::tokens::kFacilityCardBorderBase), c.primary), 1));
  painter->setBrush(fill);
  painter->drawRoundedRect(card, 10, 10);
  painter->restore();

  const QSizeF gaugeSize = facilityGaugeSize();
  const QRectF gauge(content.left(), content.top() + (content.height() - gaugeSize.height()) / 2, gaugeSize.width(),
                     gaugeSize.height());
  paintFacilityGauge(*painter, gauge, v.score, tone);

  const int left = static_cast<int>(std::ceil(gauge.right())) + kGap;
  int y = content.top() + 2;
  // Captures y by reference and moves it down by the role's height, so the order of the calls is
  // the order on the card.
  const auto line = [&](const QString &text, kit::TextRole role, const QColor &color) {
    const int h = metrics(role).height();
    drawLine(painter, QRect(left, y, content.right() - left, h), text, role, color);
    y += h;
  };
  // The name goes first because its one or two lines push the others down.
  y += drawWrapped(painter, QRect(left, y, content.right() - left, 0), v.name, kit::TextRole::TitleSmall, c.onSurface, 2);
  line(v.status, kit::TextRole::LabelLarge, tone);
  if (!v.criticalLine.isEmpty()) line(v.criticalLine, kit::TextRole::LabelMedium, c.error);
  if (!v.timeLine.isEmpty()) line(v.timeLine, kit::TextRole::BodySmall, facilityToneColor(FacilityTone::Muted));
}

}  // namespace veltro::business

/*
 * Turns dashboard data into board order and then into widgets. sortedFacilityItems settles on one
 * detail for each summary and ranks them; collectIssues flattens the issues of such a list and
 * lets its order decide between facilities. The make functions build a widget tree under the
 * parent passed in, give its parts object names, and keep no link to the data, so changed data
 * needs a new widget. Label colours are fixed when a widget is built, including those read from
 * the theme.
 */
#include "devices/widgets/facility_dashboard_cards.h"

#include "devices/widgets/device_view_elements.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

using monitoring::AiFacilityDashboardData;
using monitoring::AiFacilityDetail;
using monitoring::AiFacilitySummary;

namespace {

// Filled by position in braces as text, fill, border, so reordering the fields would swap colours
// without a compile error.
struct Palette {
  QColor text;
  QColor fill;
  QColor border;
};
// The text colours of this palette and of kWarning also colour the compact issue cards.
const Palette kCritical{QColor(kit::tokens::kCriticalInk), QColor(kit::tokens::kFacilityDashboardCardsCriticalFill),
                        QColor(kit::tokens::kFacilityDashboardCardsCriticalBorder)};
const Palette kWarning{QColor(kit::tokens::kWarningInk), QColor(kit::tokens::kFacilityDashboardCardsWarningFill),
                       QColor(kit::tokens::kFacilityDashboardCardsWarningBorder)};
const Palette kClear{QColor(kit::tokens::kGoodInk), QColor(kit::tokens::kFacilityDashboardCardsClearFill),
                     QColor(kit::tokens::kFacilityDashboardCardsClearBorder)};

// Plain text is set because names and issue texts are data: QLabel's automatic detection would
// otherwise take something like <b> in them for markup.
QLabel *label(const QString &text, QWidget *parent, const QString &name = {}) {
  auto *l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  if (!name.isEmpty()) l->setObjectName(name);
  return l;
}

// Starts from the label's present palette and font and changes one thing in each, so it builds on
// a style set before it. With bold false the font is left alone; it does not remove bold.
void colour(QLabel *l, const QColor &color, bool bold = false) {
  QPalette palette = l->palette();
  palette.setColor(QPalette::WindowText, color);
  l->setPalette(palette);
  if (bold) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
}

// The card stores its own copies of fill and border, so the palette may be a temporary made from a
// braced list.
QWidget *tag(const QString &text, const Palette &palette, QWidget *parent) {
  auto *card = new DeviceCard(parent);
  card->setObjectName(QStringLiteral("facility-tag"));
  card->setTint(palette.fill, palette.border);
  auto *row = new QHBoxLayout(card);
  row->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace2, kit::tokens::kSpace8, kit::tokens::kSpace2);
  QLabel *l = label(text, card, QStringLiteral("facility-tag-text"));
  colour(l, palette.text, true);
  row->addWidget(l);
  return card;
}

// Replaces the alpha and does not multiply it, so a colour that was already translucent gets
// exactly the value given. The range is 0 to 1; 0.12 is about 31 of 255.
QColor tinted(const QColor &color, double alpha) {
  QColor c = color;
  c.setAlphaF(float(alpha));
  return c;
}

// An issue without sensors gets a placeholder word, so the text after the device prefix is never
// blank for an empty list.
QString sensorsOf(const ScopedIssue &issue) {
  return issue.issue.sensorRefs.isEmpty() ? QStringLiteral("未指定") : issue.issue.sensorRefs.join(QStringLiteral("、"));
}

}  // namespace

// The clock is a parameter so that a whole sort judges all facilities at the same instant; reading
// the time in here could let a score expire between two comparisons.
std::optional<qint64> currentFacilityScore(const AiFacilityDetail &detail, bool hasError, qint64 nowEpochMicros) {
  if (hasError) return std::nullopt;
  const std::optional<qint64> score = detail.assessedScore();
  if (!score) return std::nullopt;
  // The same rule as the models' freshness test: observed_at, else computed_at.
  if (!monitoring::aiFacilityScoreIsFreshAt(detail, nowEpochMicros)) return std::nullopt;
  return score;
}

// The score state is assigned as one base-class object, so a field added there comes along, while
// the other fields are copied by name and a new one needs its own line. Issues are not filled in:
// such a facility can show counts on its card and still add nothing to collectIssues.
AiFacilityDetail fallbackDetailFromSummary(const AiFacilitySummary &summary) {
  AiFacilityDetail detail;
  static_cast<monitoring::AiFacilityScoreState &>(detail) = summary;
  detail.facilityPublicId = summary.facilityPublicId;
  detail.facilityName = summary.facilityName;
  detail.grade = summary.grade;
  detail.criticalCount = summary.criticalCount;
  detail.warningCount = summary.warningCount;
  detail.issueCount = summary.issueCount;
  return detail;
}

// The summaries decide who is on the board: a detail without a summary is dropped, and a summary
// without a detail gets the fallback. Where a detail exists, its counts are the ones used. Ids are
// trimmed on both sides, so "F1 " finds "F1"; if two details share a trimmed id, the later one
// wins.
QList<AiFacilityDetail> sortedFacilityItems(const AiFacilityDashboardData &data, bool hasError, qint64 now) {
  QHash<QString, AiFacilityDetail> details;
  for (const AiFacilityDetail &detail : data.facilityDetails) details.insert(detail.facilityPublicId.trimmed(), detail);
  QList<AiFacilityDetail> items;
  for (const AiFacilitySummary &summary : data.facilities) {
    const auto it = details.constFind(summary.facilityPublicId.trimmed());
    items.append(it != details.constEnd() ? *it : fallbackDetailFromSummary(summary));
  }
  // One critical issue outranks any number of warnings: a facility with 1 critical and 0 warnings
  // comes before one with 0 and 9.
  const auto rank = [](const AiFacilityDetail &d) { return d.criticalCount >= 1 ? 0 : d.warningCount >= 1 ? 1 : 2; };
  // Each key is compared only when the earlier ones are equal, which gives the strict ordering
  // std::stable_sort requires. Facilities equal in every key keep the order of the summaries.
  std::stable_sort(items.begin(), items.end(), [&](const AiFacilityDetail &a, const AiFacilityDetail &b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (a.criticalCount != b.criticalCount) return a.criticalCount > b.criticalCount;
    if (a.warningCount != b.warningCount) return a.warningCount > b.warningCount;
    if (a.issueCount != b.issueCount) return a.issueCount > b.issueCount;
    // Lower scores come first, and 101 stands in for a facility without a current score, which
    // puts it behind scores up to 100: 88, none and 62 become 62, 88, none.
    const qint64 sa = currentFacilityScore(a, hasError, now).value_or(101);
    const qint64 sb = currentFacilityScore(b, hasError, now).value_or(101);
    if (sa != sb) return sa < sb;
    return a.facilityName < b.facilityName;
  });
  return items;
}

// Each issue takes along its facility's id and name, since after sorting it no longer stands next
// to its facility.
QList<ScopedIssue> collectIssues(const QList<AiFacilityDetail> &items) {
  QHash<QString, qsizetype> position;
  for (qsizetype i = 0; i < items.size(); ++i) position.insert(items.at(i).facilityPublicId.trimmed(), i);
  QList<ScopedIssue> issues;
  for (const AiFacilityDetail &item : items) {
    for (const monitoring::AiFacilityIssue &issue : item.issues) issues.append({item.facilityPublicId, item.facilityName, issue});
  }
  // Severity counts across facilities: a critical issue of the second facility comes before a
  // warning of the first. Within one severity the facility order of the list holds, then the
  // title.
  std::stable_sort(issues.begin(), issues.end(), [&](const ScopedIssue &a, const ScopedIssue &b) {
    if (a.issue.isCritical() != b.issue.isCritical()) return a.issue.isCritical();
    // The ids come from the same list that filled the table, so a position is found; the large
    // default would only place an unknown facility last.
    const qsizetype pa = position.value(a.facilityPublicId.trimmed(), 999999);
    const qsizetype pb = position.value(b.facilityPublicId.trimmed(), 999999);
    if (pa != pb) return pa < pb;
    return a.issue.title < b.issue.title;
  });
  return issues;
}

// Compares the exact text without trimming. An unknown grade takes the error colour, and that
// fallback is the one case here that follows the theme.
QColor gradeColor(const QString &grade) {
  if (grade == u"优秀") return QColor(kit::tokens::kGoodInk);
  if (grade == u"良好") return QColor(kit::tokens::kWarningInk);
  if (grade == u"合格") return QColor(kit::tokens::kFacilityDashboardCardsPassInk);
  return kit::Theme::current().colors().error;
}

// Presence decides, not content: a sampling time that is present but blank still wins over the
// assessment time. The text is not parsed or moved to another time zone; "T08:30" simply becomes "
// 08:30".
QString facilityTimeLine(const std::optional<QString> &observedAt, const std::optional<QString> &computedAt) {
  const auto blankT = [](QString text) {
    const qsizetype t = text.indexOf(u'T');
    if (t >= 0) text[t] = u' ';
    return text;
  };
  if (observedAt) return QStringLiteral("采样: ") + blankT(*observedAt);
  if (computedAt) return QStringLiteral("评估: ") + blankT(*computedAt);
  return QStringLiteral("采样: --");
}

QString neutralScoreTag(const QString &status) {
  if (status == u"unconfigured") return QStringLiteral("未配置评分");
  if (status == u"missing_data") return QStringLiteral("缺少评估数据");
  // "valid" belongs here too, because makeFacilityCard asks for this tag only when it has no score
  // to show: a score with a valid status may have aged out or be held back by an error.
  if (status == u"stale" || status == u"valid") return QStringLiteral("数据待更新");
  return QStringLiteral("等待有效评估");
}

QWidget *makeSectionDivider(const QString &text, QWidget *parent) {
  auto *row = new QWidget(parent);
  row->setObjectName(QStringLiteral("facility-divider"));
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  const auto line = [row] {
    auto *frame = new QFrame(row);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Plain);
    return frame;
  };
  // Both lines have stretch 1 and share the spare width equally, which keeps the text in the
  // middle.
  layout->addWidget(line(), 1);
  QLabel *l = label(text, row);
  colour(l, kit::Theme::current().colors().onSurfaceVariant, true);
  layout->addSpacing(8);
  layout->addWidget(l);
  layout->addSpacing(8);
  layout->addWidget(line(), 1);
  return row;
}

// Applies no freshness rule of its own: a score in the inputs is shown as current, so the caller
// has to pass it through currentFacilityScore first. The card gets no tint and so takes
// DeviceCard's theme colours.
QWidget *makeFacilityCard(const FacilityCardInputs &in, QWidget *parent) {
  auto *card = new DeviceCard(parent);
  card->setObjectName(QStringLiteral("facility-card"));
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(kit::tokens::kSpace14, kit::tokens::kSpace12, kit::tokens::kSpace14,
                             kit::tokens::kSpace12);
  auto *top = new QHBoxLayout();
  auto *names = new QVBoxLayout();
  QLabel *name = label(in.facilityName, card, QStringLiteral("facility-card-name"));
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  name->setMinimumWidth(kit::tokens::kFacilityDashboardCardsNameMinWidth);
  names->addWidget(name);
  QLabel *time = label(facilityTimeLine(in.observedAt, in.computedAt), card, QStringLiteral("facility-card-time"));
  colour(time, kit::Theme::current().colors().onSurfaceVariant);
  time->setWordWrap(true);
  names->addWidget(time);
  top->addLayout(names, 1);
  QLabel *score = label(in.score ? QString::number(*in.score) : QStringLiteral("—"), card, QStringLiteral("facility-card-score"));
  // The text style comes before colour(), which then adds bold to the font the style has set.
  kit::setTextStyle(score, kit::TextRole::HeadlineSmall);
  colour(score, in.gradeColor, true);
  top->addWidget(score);
  top->addSpacing(8);
  // Ink, fill and border of the grade tag all derive from the one grade colour, the last two at 12
  // and 28 percent opacity.
  top->addWidget(tag(in.gradeText, {in.gradeColor, tinted(in.gradeColor, 0.12), tinted(in.gradeColor, 0.28)}, card));
  column->addLayout(top);
  auto *tags = new QWidget(card);
  tags->setObjectName(QStringLiteral("facility-card-tags"));
  auto *flow = new kit::FlowLayout(tags, 8, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  if (in.criticalCount > 0) flow->addWidget(tag(QStringLiteral("严重 %1").arg(in.criticalCount), kCritical, tags));
  if (in.warningCount > 0) flow->addWidget(tag(QStringLiteral("警告 %1").arg(in.warningCount), kWarning, tags));
  // Zero counts alone do not prove that all is well. With a current score the card says there is
  // nothing abnormal; without one it gets a neutral tag that tells why no score is shown.
  if (in.criticalCount == 0 && in.warningCount == 0) {
    if (in.score) {
      flow->addWidget(tag(QStringLiteral("当前无异常"), kClear, tags));
    } else {
      const kit::ColorScheme &colors = kit::Theme::current().colors();
      flow->addWidget(tag(neutralScoreTag(in.scoreStatus), {colors.onSurfaceVariant, colors.surfaceContainerHighest, colors.outline}, tags));
    }
  }
  column->addWidget(tags);
  return card;
}

QWidget *makeIssueHeader(qint64 critical, qint64 warning, bool expanded, bool canExpand, std::function<void()> toggle,
                         QWidget *parent) {
  auto *row = new QWidget(parent);
  row->setObjectName(QStringLiteral("facility-issue-header"));
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace6);
  // The heading counts just these two severities: 2 critical and 3 warnings read as 5, followed by
  // a tag for each.
  const qint64 total = critical + warning;
  auto *icon = new QLabel(row);
  // statusIcon takes a status label and no severity, so the two words here select the glyph and
  // its colour. Critical issues use the warning glyph as well.
  icon->setPixmap(statusIcon(total > 0 ? QStringLiteral("警告") : QStringLiteral("正常"), 18).pixmap(18, 18));
  layout->addWidget(icon);
  QLabel *title = label(total > 0 ? QStringLiteral("问题 %1").arg(total) : QStringLiteral("运行正常"), row,
                        QStringLiteral("facility-issue-title"));
  colour(title, total > 0 ? QColor(kit::tokens::kWarningInk) : QColor(kit::tokens::kGoodInk), true);
  layout->addWidget(title);
  if (critical > 0) layout->addWidget(tag(QStringLiteral("严重 %1").arg(critical), kCritical, row));
  if (warning > 0) layout->addWidget(tag(QStringLiteral("警告 %1").arg(warning), kWarning, row));
  layout->addStretch(1);
  if (canExpand) {
    auto *button =
        new kit::Button(expanded ? kit::texts::collapse() : QStringLiteral("全部"), kit::ButtonVariant::Text, row);
    button->setObjectName(QStringLiteral("facility-issue-toggle"));
    // The callback is copied into the connection and may be empty, in which case a click does
    // nothing. The row is the context object, so the connection ends with it.
    QObject::connect(button, &QPushButton::clicked, row, [toggle] {
      if (toggle) toggle();
    });
    layout->addWidget(button);
  }
  return row;
}

namespace {

// Common body of the compact card and of the entries in a group. Compact mode limits the height of
// the detail text and leaves out the time; the colour serves the title and, at 22 percent, the
// border.
QWidget *issueBlock(const ScopedIssue &issue, const QColor &color, bool compact, QWidget *parent) {
  auto *card = new DeviceCard(parent);
  card->setObjectName(QStringLiteral("facility-issue"));
  card->setTint(kit::Theme::current().colors().surfaceContainerLowest, tinted(color, 0.22));
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
  column->setSpacing(kit::tokens::kSpace4);
  QLabel *title = label(issue.issue.title, card, QStringLiteral("facility-issue-title-text"));
  colour(title, color, true);
  column->addWidget(title);
  QLabel *detail = label(issue.issue.detail, card, QStringLiteral("facility-issue-detail"));
  detail->setWordWrap(true);
  colour(detail, kit::Theme::current().colors().onSurfaceVariant);
  // Room for two lines in the label's own font plus a little slack: a line spacing of 18 gives 36
  // and the slack. The limit is on the height, so the label still holds the full text.
  if (compact) detail->setMaximumHeight(detail->fontMetrics().lineSpacing() * 2 + kit::tokens::kLineClampSlack);
  column->addWidget(detail);
  auto *chips = new QWidget(card);
  auto *flow = new kit::FlowLayout(chips, 6, 4);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->addWidget(label(QStringLiteral("设施: ") + issue.facilityName, chips, QStringLiteral("facility-issue-facility")));
  flow->addWidget(label(QStringLiteral("设备: ") + sensorsOf(issue), chips, QStringLiteral("facility-issue-sensors")));
  // A missing time and one made of blanks are treated alike and add no label.
  const QString when = issue.issue.occurredAt.value_or(QString()).trimmed();
  if (!compact && !when.isEmpty()) flow->addWidget(label(QStringLiteral("时间: ") + when, chips, QStringLiteral("facility-issue-time")));
  column->addWidget(chips);
  return card;
}

}  // namespace

QWidget *makeCompactIssueCard(const ScopedIssue &issue, QWidget *parent) {
  QWidget *card = issueBlock(issue, issue.issue.isCritical() ? kCritical.text : kWarning.text, true, parent);
  // Replaces the name issueBlock gave, so a lookup can tell compact cards from group entries.
  card->setObjectName(QStringLiteral("facility-compact-issue"));
  return card;
}

// Takes the severity from the caller: all entries get the one colour, and the issues are neither
// filtered nor sorted here. An empty list still produces the heading, with a count of 0.
QWidget *makeIssueGroup(const QString &text, const QColor &color, const QList<ScopedIssue> &issues, QWidget *parent) {
  auto *group = new QWidget(parent);
  group->setObjectName(QStringLiteral("facility-issue-group"));
  auto *column = new QVBoxLayout(group);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace6);
  // The left alignment keeps the tag at its own width; the column would otherwise stretch it
  // across the group.
  column->addWidget(tag(text + u' ' + QString::number(issues.size()), {color, tinted(color, 0.12), tinted(color, 0.26)}, group),
                    0, Qt::AlignLeft);
  for (const ScopedIssue &issue : issues) column->addWidget(issueBlock(issue, color, false, group));
  return group;
}

// The count appears only in the collapsed text, so 7 reads as "展开设施 (7)", and it is ignored while
// expanded.
QWidget *makeExpandHandle(bool expanded, qsizetype count, std::function<void()> onTap, QWidget *parent) {
  auto *button = new kit::Button(expanded ? QStringLiteral("收起设施") : QStringLiteral("展开设施 (%1)").arg(count),
                                 kit::ButtonVariant::Tonal, parent);
  button->setIcon(kit::lineIcon(expanded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore,
                                kit::Theme::current().colors().onSecondaryContainer, 18));
  button->setObjectName(QStringLiteral("facility-expand"));
  QObject::connect(button, &QPushButton::clicked, button, [onTap] {
    if (onTap) onTap();
  });
  return button;
}

}  // namespace veltro::devices

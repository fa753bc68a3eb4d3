/*
 * Builds the detail view of one facility from a ready Input: issue headings and texts, a foldable
 * section with the parameter table, and an optional button for a manual record.
 * facilityParameterTexts judges and words a reading, FacilityParameterTable lays those texts out
 * in columns or stacked rows depending on its width, and FacilityBody arranges the whole in its
 * constructor. Afterwards toggle() changes the fold, and the table rebuilds itself when its width
 * crosses the narrow limit. Input carries its own `now`, so ages do not advance while the widgets
 * live.
 */
#include "business/widgets/facility_detail.h"

#include "business/widgets/facility_card.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/view_state_store.h"
#include "shell/widgets/workspace_scopes.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace veltro::business {

using monitoring::AiFacilityIssue;
using monitoring::AiFacilityParameter;

namespace {

// HexArgb keeps the alpha channel, which the default name() would drop.
QString colorCss(const QColor &color) { return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)); }

QLabel *textLabel(const QString &text, QWidget *parent, const QColor &color, bool bold = false,
                  const QString &name = {}) {
  auto *label = new QLabel(text, parent);
  // Titles and details come from data; as plain text, any markup in them appears as written
  // instead of being detected and rendered by QLabel.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setStyleSheet(colorCss(color) + (bold ? QStringLiteral("font-weight: 600;") : QString()));
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

QColor muted() { return facilityToneColor(FacilityTone::Muted); }

QWidget *issueHeading(const AiFacilityIssue &issue, QWidget *parent) {
  auto *row = new QWidget(parent);
  row->setObjectName(QStringLiteral("operations-issue-heading"));
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace6);
  const bool critical = issue.isCritical();
  const QColor color = critical ? kit::Theme::current().colors().error : QColor::fromRgba(kFacilityAmber);
  auto *icon = new QLabel(row);
  icon->setPixmap(kit::lineIcon(critical ? kit::Icon::Error : kit::Icon::Warning, color, 18).pixmap(18, 18));
  // Aligned to the top so the icon stays beside the first line when a long title wraps.
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(textLabel(critical ? QStringLiteral("严重 · ") + issue.title : issue.title, row, color, true,
                              QStringLiteral("operations-issue-title")),
                    1);
  return row;
}

// Keeps a detail that only repeats its heading from appearing twice. The comparison is exact, so a
// difference in spacing is enough to show it.
bool showsDetailText(const AiFacilityIssue &issue) { return !issue.detail.isEmpty() && issue.detail != issue.title; }

}  // namespace

// Missing comes first, then old, and only then the reported status. An abnormal reading that is
// too old therefore says 旧数据 and is not flagged as abnormal; `muted` is cleared only for a current
// reading reported as normal or abnormal.
FacilityParameterTexts facilityParameterTexts(const AiFacilityParameter &parameter, bool stale, const QDateTime &now) {
  FacilityParameterTexts t;
  const std::optional<qint64> sample = parameter.observedAt ? monitoring::isoEpochMicros(*parameter.observedAt)
                                                            : std::nullopt;
  const qint64 nowMicros = now.toMSecsSinceEpoch() * 1000;
  bool old = stale || parameter.status == u"stale";
  // Without a sample time the age test is skipped, and the caller's flag and the status decide
  // alone. The difference is in microseconds and the division keeps whole seconds, so 119.9 s is
  // still current and 120 s is old. A sample later than `now` counts as old too.
  if (sample) {
    const qint64 age = nowMicros - *sample;
    old = old || age < 0 || age / 1'000'000 >= 120;
  }
  // The status missing_data wins even when a value is present; that value is still printed next to
  // 缺测.
  const bool missing = !parameter.value || parameter.status == u"missing_data";
  if (missing) {
    t.status = QStringLiteral("缺测");
  } else if (old) {
    t.status = QStringLiteral("旧数据");
  } else if (parameter.status == u"abnormal") {
    t.status = QStringLiteral("异常");
    t.abnormal = true;
    t.muted = false;
  } else if (parameter.status == u"normal") {
    t.status = QStringLiteral("正常");
    t.muted = false;
  } else {
    t.status = QStringLiteral("待确认");
  }
  t.value = parameter.value ? facilityNumber(*parameter.value) : QString(QChar(0x2014));
  // Limits of 6 and 9 read "6–9", and a lone minimum of 0.5 reads "≥ 0.5". The limits go through
  // facilityNumber as the value does, so they can be compared by eye.
  if (parameter.normalMin && parameter.normalMax) {
    t.range = facilityNumber(*parameter.normalMin) + QChar(0x2013) + facilityNumber(*parameter.normalMax);
  } else if (parameter.normalMin) {
    t.range = QStringLiteral("≥ ") + facilityNumber(*parameter.normalMin);
  } else if (parameter.normalMax) {
    t.range = QStringLiteral("≤ ") + facilityNumber(*parameter.normalMax);
  } else {
    t.range = QStringLiteral("未提供");
  }
  t.name = parameter.name.isEmpty() ? QStringLiteral("未命名参数") : parameter.name;
  // Tests the parsed instant, not the text, so a time that yields no instant also reads as
  // unknown.
  t.time = sample ? QStringLiteral("采样 ") + facilityTimeLabel(parameter.observedAt) : QStringLiteral("采样时间未知");
  return t;
}

FacilityParameterTable::FacilityParameterTable(QList<AiFacilityParameter> parameters, bool stale, QDateTime now,
                                               QWidget *parent)
    : QWidget(parent), m_parameters(std::move(parameters)), m_stale(stale), m_now(std::move(now)) {
  setObjectName(QStringLiteral("operations-parameter-table"));
  setMaximumWidth(kit::tokens::kFacilityDetailParameterTableMaxWidth);
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  // Needs m_layout. width() is still the size from before any layout, so this first build may
  // choose the other form; resizeEvent corrects it when the real width arrives.
  rebuild();
}

void FacilityParameterTable::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Most steps of a drag stay within one form and keep their widgets; a rebuild happens when the
  // limit is crossed.
  if (isNarrow(event->size().width()) != m_narrow) rebuild();
}

void FacilityParameterTable::rebuild() {
  const bool narrow = isNarrow(width());
  // m_built lets the first call through even if the width agrees with the initial m_narrow.
  if (m_built && narrow == m_narrow) return;
  m_built = true;
  m_narrow = narrow;
  while (QLayoutItem *item = m_layout->takeAt(0)) {
    // takeAt gives up ownership of the item, and deleting an item does not delete its widget, so
    // each is released separately. The widgets use deleteLater because this can run inside a
    // resize event.
    if (QWidget *w = item->widget()) w->deleteLater();
    delete item;
  }
  const kit::ColorScheme &c = kit::Theme::current().colors();
  // The header and the wide rows share these margins, and the rows repeat the header's 3:2:2:2
  // shares. Both must change together or the columns no longer line up.
  const auto row4 = [](QWidget *parent) {
    auto *layout = new QHBoxLayout(parent);
    layout->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace6, kit::tokens::kSpace8, kit::tokens::kSpace6);
    layout->setSpacing(kit::tokens::kSpace8);
    return layout;
  };
  if (!m_narrow) {
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("operations-parameter-header"));
    // A plain QWidget paints its palette's window colour only with auto fill switched on.
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, c.surfaceContainerHigh);
    header->setPalette(palette);
    auto *layout = row4(header);
    const std::pair<const char16_t *, int> columns[] = {{u"名称", 3}, {u"当前值", 2}, {u"参考范围", 2}, {u"状态", 2}};
    for (const auto &[text, share] : columns) {
      layout->addWidget(textLabel(QString::fromUtf16(text), header, c.onSurfaceVariant, true), share);
    }
    m_layout->addWidget(header);
  }
  for (qsizetype i = 0; i < m_parameters.size(); ++i) {
    const FacilityParameterTexts t = facilityParameterTexts(m_parameters.at(i), m_stale, m_now);
    const QColor tone = t.muted ? muted() : t.abnormal ? QColor::fromRgba(kFacilityAmber) : c.primary;
    if (i > 0) {
      auto *rule = new QFrame(this);
      rule->setFrameShape(QFrame::HLine);
      rule->setStyleSheet(QStringLiteral("color: %1;").arg(c.outlineVariant.name()));
      m_layout->addWidget(rule);
    }
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("operations-parameter-row"));
    const QString name = shell::WorkspaceDisplayLabels::name(this, t.name);
    // These three labels are made before the branch because both forms use them; whichever layout
    // runs places them in the row that is already their parent.
    auto *value = textLabel(t.value, row, tone, true, QStringLiteral("operations-parameter-value"));
    auto *status = textLabel(t.status, row, tone, t.abnormal, QStringLiteral("operations-parameter-status"));
    auto *time = textLabel(t.time, row, muted(), false, QStringLiteral("operations-parameter-time"));
    if (m_narrow) {
      auto *column = new QVBoxLayout(row);
      column->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace6, kit::tokens::kSpace8,
                                 kit::tokens::kSpace6);
      column->setSpacing(kit::tokens::kSpace2);
      auto *first = new QHBoxLayout;
      first->addWidget(textLabel(name, row, c.onSurface, false, QStringLiteral("operations-parameter-name")), 1);
      first->addWidget(value);
      first->addWidget(status);
      column->addLayout(first);
      // The narrow form has no header, so the range carries its own caption.
      column->addWidget(textLabel(QStringLiteral("参考范围 ") + t.range, row, muted(), false,
                                  QStringLiteral("operations-parameter-range")));
      column->addWidget(time);
    } else {
      auto *layout = row4(row);
      auto *nameColumn = new QVBoxLayout;
      nameColumn->setSpacing(kit::tokens::kSpace2);
      nameColumn->addWidget(textLabel(name, row, c.onSurface, false, QStringLiteral("operations-parameter-name")));
      nameColumn->addWidget(time);
      layout->addLayout(nameColumn, 3);
      layout->addWidget(value, 2);
      layout->addWidget(textLabel(t.range, row, muted(), false, QStringLiteral("operations-parameter-range")), 2);
      layout->addWidget(status, 2, Qt::AlignLeft);
    }
    m_layout->addWidget(row);
  }
}

FacilityBody::FacilityBody(Input input, QWidget *parent) : QWidget(parent), m_input(std::move(input)) {
  setObjectName(QStringLiteral("operations-detail-") + m_input.summary.facilityPublicId);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, kit::tokens::kSpace8, 0, 0);
  layout->setSpacing(kit::tokens::kSpace8);

  QList<AiFacilityIssue> issues = m_input.detail ? m_input.detail->issues : QList<AiFacilityIssue>();
  // Works on a copy and keeps the order within each group: warning a, critical B, warning c,
  // critical D becomes B, D, a, c. The first element then serves as the heading.
  std::stable_partition(issues.begin(), issues.end(), [](const AiFacilityIssue &i) { return i.isCritical(); });
  const bool hasParameters = m_input.detail && !m_input.detail->parameters.isEmpty();

  if (m_input.loading) {
    auto *progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("operations-detail-progress"));
    // A range of 0 to 0 makes QProgressBar show a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(kit::tokens::kLinearProgressHeight);
    layout->addWidget(progress);
  }
  // The caution appears only if there are issues or parameters for it to refer to.
  if (!m_input.live && m_input.detail && (!m_input.detail->issues.isEmpty() || hasParameters)) {
    layout->addWidget(textLabel(QStringLiteral("以下为上次读取的评估明细，请核对采样时间。"), this, muted(), false,
                                QStringLiteral("operations-stale-note")));
  }

  // The explanation: its heading row, then the expandable section.
  m_expanded = kit::ViewStateStore::shared().isExpanded(m_input.viewStateKey, false) && m_input.detail.has_value();
  // m_expanded follows the stored state only while a detail exists. The store is not written here,
  // so a section remembered as open opens again when a later body with the same key has its
  // detail.
  auto *headingRow = new QHBoxLayout;
  headingRow->setSpacing(kit::tokens::kSpace8);
  if (issues.isEmpty()) {
    headingRow->addWidget(textLabel(QStringLiteral("运行详情"), this, c.onSurface, true,
                                    QStringLiteral("operations-detail-heading")),
                          1);
  } else {
    // The leading issue takes the place of the general heading beside the toggle, which is why the
    // loop further down adds no heading for index 0.
    headingRow->addWidget(issueHeading(issues.first(), this), 1);
  }
  m_toggle = new kit::Button(QString(), kit::ButtonVariant::Text, this);
  m_toggle->setObjectName(QStringLiteral("operations-method-toggle"));
  m_toggle->setCheckable(true);
  m_toggle->setEnabled(m_input.detail.has_value());
  // setChecked emits toggled but not clicked, so the setChecked calls in the constructor and in
  // toggle() do not run toggle() again.
  connect(m_toggle, &QAbstractButton::clicked, this, [this] { toggle(); });
  headingRow->addWidget(m_toggle, 0, Qt::AlignTop);
  layout->addLayout(headingRow);

  m_section = new QWidget(this);
  m_section->setObjectName(QStringLiteral("operations-method-section"));
  auto *section = new QVBoxLayout(m_section);
  section->setContentsMargins(0, 0, 0, 0);
  section->setSpacing(kit::tokens::kSpace6);
  // When the score is not live the readings go in as stale, so even a value sampled 10 s ago reads
  // 旧数据.
  if (hasParameters) {
    // No alignment: the table takes the width up to its maximum (left-aligned), so it can go wide.
    section->addWidget(new FacilityParameterTable(m_input.detail->parameters, !m_input.live, m_input.now, m_section));
    // With a table present, the details of lesser issues move into the fold. The loop after the
    // section uses the opposite condition, so a detail is shown in one of the two places and not
    // in both.
    for (const AiFacilityIssue &issue : issues) {
      if (!issue.isCritical() && showsDetailText(issue)) {
        section->addWidget(textLabel(issue.detail, m_section, c.onSurface, false, QStringLiteral("operations-issue-detail")));
      }
    }
  }
  section->addWidget(textLabel(QStringLiteral("按已配置的运行、耗材、维护和否决规则评估。运维评分不作为排放合规证明。"),
                               m_section, muted()));
  if (m_input.detail && m_input.detail->computedAt) {
    section->addWidget(textLabel(QStringLiteral("计算时间 ") + facilityTimeLabel(m_input.detail->computedAt), m_section,
                                 muted(), false, QStringLiteral("operations-computed-at")));
  }
  layout->addWidget(m_section);

  // With parameters, critical B and warnings a and c, this adds B's detail and then the headings
  // of a and c, whose details sit in the fold. Critical details thus stay readable while the
  // section is closed.
  for (qsizetype i = 0; i < issues.size(); ++i) {
    const AiFacilityIssue &issue = issues.at(i);
    if (i > 0) layout->addWidget(issueHeading(issue, this));
    if ((issue.isCritical() || !hasParameters) && showsDetailText(issue)) {
      layout->addWidget(textLabel(issue.detail, this, c.onSurface, false, QStringLiteral("operations-issue-detail")));
    }
  }
  // Without a live score an empty issue list does not prove normal operation, so the line gives
  // the reason and says no judgement is made. It waits until loading has ended.
  if (!m_input.loading && issues.isEmpty() && !m_input.live) {
    layout->addWidget(textLabel(facilityScoreStateLabel(m_input.summary, m_input.now) +
                                    QStringLiteral("，暂不判断运行正常。"),
                                this, muted(), false, QStringLiteral("operations-no-judgement")));
  }
  // Without a manual record action (no operating record screen) there is no button.
  if (m_input.manualRecord) {
    auto *manual = new kit::Button(QStringLiteral("填写本设施运行记录"), kit::ButtonVariant::Text, this);
    manual->setObjectName(QStringLiteral("operations-manual-record"));
    manual->setIcon(kit::lineIcon(kit::Icon::Edit, c.primary, 18));
    // The callback is read from m_input on the click, and having `this` as context ends the
    // connection together with the body.
    connect(manual, &QAbstractButton::clicked, this, [this] { m_input.manualRecord(); });
    layout->addWidget(manual, 0, Qt::AlignRight);
  }

  // Applies the initial state with the same steps as toggle() but without storing it; a change to
  // one belongs in the other.
  m_toggle->setChecked(m_expanded);
  m_toggle->setText(m_expanded ? QStringLiteral("收起参数") : QStringLiteral("查看参数"));
  m_toggle->setAccessibleName(m_toggle->text());
  m_section->setVisible(m_expanded);
}

// m_expanded leads, and the button and section are brought into line with it. Storing it under
// viewStateKey lets a body built later with the same key open the same way. The button is disabled
// without a detail, so a click cannot overwrite the remembered state then.
void FacilityBody::toggle() {
  m_expanded = !m_expanded;
  kit::ViewStateStore::shared().setExpanded(m_input.viewStateKey, m_expanded);
  m_toggle->setChecked(m_expanded);
  m_toggle->setText(m_expanded ? QStringLiteral("收起参数") : QStringLiteral("查看参数"));
  m_toggle->setAccessibleName(m_toggle->text());
  m_section->setVisible(m_expanded);
}

}  // namespace veltro::business

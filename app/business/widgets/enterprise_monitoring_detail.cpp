/*
 * Builds two read-only detail pages, one for a monitoring plan and one for a monitoring report,
 * out of a JSON entry. Each constructor runs top to bottom once: model functions turn the entry
 * into facts, cards or rows, small helpers turn those into labels, and the labels go into titled
 * sections, so a changed entry needs a new widget. The column grid, the excerpt panel and the
 * results table keep working afterwards: the grid regroups its items and the table recomputes its
 * columns and height on resize, while the panel folds and unfolds.
 */
#include "business/widgets/enterprise_monitoring_detail.h"

#include "work/models/enterprise_rows.h"
#include "business/widgets/enterprise_business_ui.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::business {

namespace {

// Ids go through the same display conversion as titles, so the element keys built from them carry
// the converted text rather than the raw JSON value.
QString textOf(const Json &row, const char *key) { return monitoringValueText(json::find(row, key)); }

// The theme's font is read once, when the label is built; nothing here applies a later theme
// change to an existing label.
QLabel *heading(const QString &text, const QString &key, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(key);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont font = kit::Theme::current().font(kit::TextRole::HeadlineSmall);
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  return label;
}

QLabel *smallLine(const QString &text, const QString &key, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(key);
  label->setWordWrap(true);
  label->setFont(kit::Theme::current().font(kit::TextRole::BodySmall));
  return label;
}

// A caption over its value; the value is selectable and carries `valueKey`.
QWidget *factView(const MonitoringFact &fact, const QString &valueKey, QWidget *parent) {
  auto *box = new QWidget(parent);
  auto *layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace2);
  auto *label = new QLabel(fact.label, box);
  label->setObjectName(QStringLiteral("monitoring-fact-label"));
  label->setFont(kit::Theme::current().font(kit::TextRole::LabelMedium));
  // Changes only the text colour on a copy of the label's palette, so its other colours stay as
  // they were.
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kit::Theme::current().colors().onSurfaceVariant);
  label->setPalette(palette);
  auto *value = new QLabel(fact.value, box);
  value->setObjectName(valueKey);
  value->setWordWrap(true);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(label);
  layout->addWidget(value);
  return box;
}

}  // namespace

// ---- EnterpriseColumnGrid ----

EnterpriseColumnGrid::EnterpriseColumnGrid(int twoColumnsFrom, int spacing, QWidget *parent)
    : QWidget(parent), m_threshold(twoColumnsFrom), m_spacing(spacing) {
  m_grid = new QGridLayout(this);
  m_grid->setContentsMargins(0, 0, 0, 0);
  m_grid->setHorizontalSpacing(spacing);
  m_grid->setVerticalSpacing(kit::tokens::kSpace12);
  // Word-wrapped children grow taller as the grid gets narrower, so the policy announces that the
  // height depends on the width, in step with hasHeightForWidth().
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // `m_columns` starts at 0, which is no real layout, so this first call gets past the early
  // return in arrange() and sets up one column.
  arrange(1);
}

// Appends the item in reading order and places it at once. The stored column count is cleared
// first because arrange() returns early when the count is unchanged, and the new item would then
// never enter the layout. The grid becomes the item's parent, so callers may pass a widget built
// without one.
void EnterpriseColumnGrid::addItem(QWidget *item) {
  item->setParent(this);
  m_items.append(item);
  const int columns = m_columns;
  m_columns = 0;
  arrange(columns);
}

// Works out the height for a width the grid may not have yet, so it derives the column count from
// `width` and not from `m_columns`. It must use the same threshold test as resizeEvent(), or the
// reported height would belong to another arrangement. With a threshold of 720 and a spacing of
// 12, a width of 720 gives two columns of (720 - 12) / 2 = 354 px, and 719 gives one of 719 px.
int EnterpriseColumnGrid::heightForWidth(int width) const {
  const int columns = width >= m_threshold ? 2 : 1;
  const int itemWidth = columns == 2 ? (width - m_spacing) / 2 : width;
  int height = 0;
  // Each pass covers one grid row, which is as tall as its tallest item. Three items of heights
  // 40, 60 and 30 in two columns add up to 60 + gap + 30; the inner bound lets the last row be
  // half full, and an empty grid yields 0.
  for (int i = 0; i < m_items.size(); i += columns) {
    int row = 0;
    for (int c = 0; c < columns && i + c < m_items.size(); ++c) {
      QWidget *item = m_items.at(i + c);
      row = std::max(row, item->hasHeightForWidth() ? item->heightForWidth(itemWidth) : item->sizeHint().height());
    }
    if (i > 0) height += m_grid->verticalSpacing();
    height += row;
  }
  return height;
}

void EnterpriseColumnGrid::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  arrange(event->size().width() >= m_threshold ? 2 : 1);
}

// Moves every item to its cell for the given column count, which must be at least 1 once there are
// items, since it is a divisor. Returning early on an unchanged count keeps ordinary resizes from
// rebuilding the layout.
void EnterpriseColumnGrid::arrange(int columns) {
  if (columns == m_columns) return;
  m_columns = columns;
  for (QWidget *item : m_items) m_grid->removeWidget(item);
  // Items fill rows from left to right: with two columns, item 3 lands in row 1, column 1.
  // removeWidget() above only takes them out of the layout, so the widgets themselves live on.
  for (int i = 0; i < m_items.size(); ++i) m_grid->addWidget(m_items.at(i), i / columns, i % columns, Qt::AlignTop);
  // Both columns are set each time, because QGridLayout remembers stretch factors: after going
  // from two columns to one, the empty second column would otherwise still claim its share of the
  // width.
  for (int c = 0; c < 2; ++c) m_grid->setColumnStretch(c, c < columns ? 1 : 0);
  updateGeometry();
}

// ---- EnterpriseExcerptPanel ----

EnterpriseExcerptPanel::EnterpriseExcerptPanel(const QString &panelKey, const QString &textKey, const QString &text,
                                               QWidget *parent)
    : QWidget(parent) {
  setObjectName(panelKey);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace4);
  m_toggle = new QToolButton(this);
  m_toggle->setObjectName(panelKey + QStringLiteral("-toggle"));
  m_toggle->setText(QStringLiteral("原文摘要"));
  m_toggle->setCheckable(true);
  m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_toggle->setArrowType(Qt::RightArrow);
  m_toggle->setAutoRaise(true);
  m_toggle->setFocusPolicy(Qt::StrongFocus);
  m_text = new QLabel(text, this);
  m_text->setObjectName(textKey);
  m_text->setWordWrap(true);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Hidden explicitly to match the unchecked button; a child that was never hidden would appear
  // together with the panel.
  m_text->hide();
  layout->addWidget(m_toggle, 0, Qt::AlignLeft);
  layout->addWidget(m_text);
  // A click and a call to setExpanded() take the same path, so the arrow and the text follow the
  // button either way.
  connect(m_toggle, &QToolButton::toggled, this, &EnterpriseExcerptPanel::setExpanded);
}

bool EnterpriseExcerptPanel::isExpanded() const { return m_toggle->isChecked(); }

// The button's checked state is the only record of being expanded. When it differs, setChecked()
// emits toggled() and re-enters this method once; by then the states agree, so the recursion ends
// there, and the outer call merely repeats the same arrow and visibility.
void EnterpriseExcerptPanel::setExpanded(bool expanded) {
  if (m_toggle->isChecked() != expanded) m_toggle->setChecked(expanded);
  m_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  m_text->setVisible(expanded);
}

// ---- the plan ----

EnterpriseMonitoringPlanDetail::EnterpriseMonitoringPlanDetail(const Json &entry, const QHash<QString, QString> &objectNames,
                                                               QWidget *header, QWidget *action, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("monitoring-plan-detail"));
  const QString planId = textOf(entry, "id");
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace16);
  layout->addWidget(heading(textOf(entry, "title"), QStringLiteral("monitoring-plan-title"), this));
  if (header) layout->addWidget(header);

  auto *facts = new QWidget;
  auto *factLayout = new QVBoxLayout(facts);
  factLayout->setContentsMargins(0, 0, 0, 0);
  factLayout->setSpacing(kit::tokens::kSpace12);
  for (const MonitoringFact &fact : monitoringPlanFacts(entry, objectNames)) {
    // The two-argument arg() substitutes both values in one pass, so a "%2" inside an id is not
    // mistaken for a placeholder. Facts with equal labels would share a key.
    factLayout->addWidget(factView(fact, QStringLiteral("monitoring-plan-field-%1-%2").arg(planId, fact.label), facts));
  }
  layout->addWidget(new EnterpriseSection(QStringLiteral("计划信息"), facts));

  const QList<MonitoringRequirementCard> cards = monitoringRequirementCards(entry, objectNames);
  m_cards = new EnterpriseColumnGrid(kTwoColumnsFrom, 12);
  m_cards->setObjectName(QStringLiteral("monitoring-plan-requirements"));
  for (const MonitoringRequirementCard &card : cards) {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("monitoring-plan-requirement-%1-%2").arg(planId, card.id));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(kit::tokens::kSpace8);
    auto *title = new QLabel(card.title, box);
    title->setObjectName(QStringLiteral("monitoring-requirement-title"));
    title->setWordWrap(true);
    QFont font = kit::Theme::current().font(kit::TextRole::TitleSmall);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    boxLayout->addWidget(title);
    for (const MonitoringFact &fact : card.facts) {
      boxLayout->addWidget(factView(fact, QStringLiteral("monitoring-requirement-%1-%2").arg(card.id, fact.label), box));
    }
    m_cards->addItem(box);
  }
  // The count in the title is the number of cards, and the section is added even when there are
  // none, then reading "检测事项 · 0项".
  layout->addWidget(new EnterpriseSection(QStringLiteral("检测事项 · %1项").arg(cards.size()), m_cards));

  const QString location = monitoringSourceLocation(entry);
  if (!location.isEmpty()) {
    layout->addWidget(smallLine(QStringLiteral("来源位置：") + location, QStringLiteral("monitoring-plan-location"), this));
  }
  const QString quote = monitoringPlanQuote(entry);
  if (!quote.isEmpty()) {
    layout->addWidget(new EnterpriseExcerptPanel(QStringLiteral("monitoring-plan-source-") + planId,
                                                 QStringLiteral("monitoring-plan-source-text-") + planId, quote, this));
  }
  if (action) layout->addWidget(action, 0, Qt::AlignRight);
}

// ---- the report ----

MonitoringResultsModel::MonitoringResultsModel(QList<MonitoringResultRow> rows, QObject *parent)
    : QAbstractTableModel(parent), m_rows(std::move(rows)) {}

// The table is flat: a valid parent is a cell, and cells have no children.
int MonitoringResultsModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int MonitoringResultsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 3; }

// checkIndex() refuses foreign, out-of-range and nested indexes, so the row lookup below stays in
// bounds and the default branch can only mean column 2. The tooltip repeats the cell's text.
QVariant MonitoringResultsModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const MonitoringResultRow &row = m_rows.at(index.row());
  switch (index.column()) {
    case 0:
      return row.item;
    case 1:
      return row.value;
    default:
      return row.judgement;
  }
}

QVariant MonitoringResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The section check guards the array access below; whatever fails the test gets the base class's
  // answer.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  static const QString headers[] = {QStringLiteral("检测项目"), QStringLiteral("检测结果"), QStringLiteral("判定／限值")};
  return headers[section];
}

EnterpriseMonitoringReportDetail::EnterpriseMonitoringReportDetail(const Json &entry,
                                                                   const QHash<QString, QString> &objectNames,
                                                                   QWidget *header, const QString &sourceText,
                                                                   QWidget *action, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("monitoring-report-detail"));
  const QString entryId = textOf(entry, "id");
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace16);
  const auto [number, subtitle] = monitoringReportHeading(entry);
  layout->addWidget(heading(number, QStringLiteral("monitoring-report-number"), this));
  if (!subtitle.isEmpty()) layout->addWidget(smallLine(subtitle, QStringLiteral("monitoring-report-title"), this));
  if (header) layout->addWidget(header);

  m_facts = new EnterpriseColumnGrid(kTwoColumnsFrom, 16);
  m_facts->setObjectName(QStringLiteral("monitoring-report-facts"));
  for (const MonitoringFact &fact : monitoringReportFacts(entry, objectNames)) {
    // Built without a parent because addItem() makes the grid the parent.
    m_facts->addItem(factView(fact, QStringLiteral("monitoring-field-%1-%2").arg(entryId, fact.label), nullptr));
  }
  layout->addWidget(new EnterpriseSection(QStringLiteral("报告信息"), m_facts));

  auto *results = new QWidget;
  auto *resultLayout = new QVBoxLayout(results);
  resultLayout->setContentsMargins(0, 0, 0, 0);
  resultLayout->setSpacing(kit::tokens::kSpace12);
  const Json fields = work::enterpriseMap(json::find(entry, "fields"));
  const QString note = monitoringValueText(json::find(fields, "resultsNote"));
  if (!note.isEmpty()) {
    auto *paragraph = new QLabel(note, results);
    paragraph->setObjectName(QStringLiteral("monitoring-results-note"));
    paragraph->setWordWrap(true);
    resultLayout->addWidget(paragraph);
  }
  // Starts false, so the notice about missing values appears unless the call sets it. That test is
  // separate from the one for empty rows, so a table of rows can also stand above the notice.
  bool fromResults = false;
  const QList<MonitoringResultRow> rows = monitoringResultRows(entry, &fromResults);
  if (rows.isEmpty()) {
    auto *none = new QLabel(QStringLiteral("检测项目未录入"), results);
    none->setObjectName(QStringLiteral("monitoring-results-empty"));
    resultLayout->addWidget(none);
  } else {
    m_table = new QTableView(results);
    m_table->setObjectName(QStringLiteral("monitoring-results-table"));
    // setModel() does not take ownership, so the table is made the model's parent and deletes it
    // with itself.
    m_table->setModel(new MonitoringResultsModel(rows, m_table));
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(true);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Both scroll bars can stay off because sizeTable() fits the columns to the viewport and makes
    // the table as tall as all its rows.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setGridStyle(Qt::SolidLine);
    const kit::ColorScheme &colors = kit::Theme::current().colors();
    QPalette palette = m_table->palette();
    palette.setColor(QPalette::Mid, colors.outlineVariant);
    m_table->setPalette(palette);
    // Fixed sections cannot be dragged by the user but still obey resizeSection(), which
    // sizeTable() relies on.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->setAccessibleName(QStringLiteral("检测项目与结果"));
    resultLayout->addWidget(m_table);
  }
  if (!fromResults) {
    auto *missing = new QLabel(QStringLiteral("检测值、限值及达标结论尚未录入，请查看附件原报告。"), results);
    missing->setObjectName(QStringLiteral("monitoring-results-missing"));
    missing->setWordWrap(true);
    resultLayout->addWidget(missing);
  }
  layout->addWidget(new EnterpriseSection(QStringLiteral("检测项目与结果"), results));

  const QString excerpt = monitoringReportExcerpt(entry, sourceText);
  if (!excerpt.isEmpty()) {
    layout->addWidget(new EnterpriseExcerptPanel(QStringLiteral("monitoring-source-") + entryId,
                                                 QStringLiteral("monitoring-source-text-") + entryId, excerpt, this));
  }
  const QString location = monitoringSourceLocation(entry);
  if (!location.isEmpty()) {
    layout->addWidget(smallLine(QStringLiteral("来源位置：") + location, QStringLiteral("monitoring-report-location"), this));
  }
  if (action) layout->addWidget(action, 0, Qt::AlignRight);
}

void EnterpriseMonitoringReportDetail::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  sizeTable();
}

void EnterpriseMonitoringReportDetail::sizeTable() {
  // There is no table when the report has no result rows.
  if (!m_table) return;
  // Columns 3 : 2 : 2 of the table's width; rows as tall as their wrapped text; no own scrolling.
  const int width = m_table->viewport()->width();
  // Without a positive width there is nothing to divide, so the sizes stay as they are until a
  // later resize.
  if (width <= 0) return;
  QHeaderView *columns = m_table->horizontalHeader();
  const int first = width * 3 / 7;
  const int second = width * 2 / 7;
  columns->resizeSection(0, first);
  columns->resizeSection(1, second);
  // The last column takes what integer division leaves over, so the three fill the width exactly:
  // 600 px gives 257, 171 and 172.
  columns->resizeSection(2, width - first - second);
  // Must follow the column widths, since they decide where the text wraps and so how tall each row
  // is; the sum below then adds the header, both frame edges and the rows.
  m_table->resizeRowsToContents();
  int height = columns->height() + 2 * m_table->frameWidth();
  for (int row = 0; row < m_table->model()->rowCount(); ++row) height += m_table->rowHeight(row);
  m_table->setFixedHeight(height);
}

}  // namespace veltro::business

/*
 * Shows, in a folding card, the day's power curves of the devices that share an outlet with a
 * record's object. The free functions walk the asset links to find the object's outlets and filter
 * the loaded rows by them; the widget runs load() on first unfolding or on retry, keeps the
 * filtered rows in m_rows and draws them. m_load steers the display: render() follows each change
 * from None to Loading and then to Loaded or Failed. Results of an outdated load, or of one that
 * outlives the widget, are dropped through guards.
 */
#include "business/widgets/enterprise_record_runtime.h"

#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "devices/models/enterprise_drawing_state.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_power_chart.h"
#include "business/widgets/enterprise_runtime_board.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHash>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QVBoxLayout>

namespace veltro::business {

Q_LOGGING_CATEGORY(lcRecordRuntime, "veltro.business.recordRuntime")

namespace {

// A missing value and a JSON null both become an empty string, so callers need just one isEmpty()
// test.
QString idText(const Json *value) { return value && !value->is_null() ? json::textOf(*value) : QString(); }

// "objectId" wins over "id", which lets the same lookup serve records that point at an object and
// assets that carry their own id. The fallback applies when "objectId" is missing or null, not
// when it is an empty string.
QString objectIdOf(const Json &row) {
  const Json *id = json::find(row, "objectId");
  if (!id || id->is_null()) id = json::find(row, "id");
  return idText(id);
}

QStringList idList(const Json &row, std::string_view key) {
  QStringList ids;
  const Json *list = json::find(row, key);
  if (!list || !list->is_array()) return ids;
  for (const Json &id : *list) {
    if (!id.is_null()) ids.append(json::textOf(id));
  }
  return ids;
}

// Walks from `start` through "systemIds" and "parentId" and gathers the outlets met on the way.
// For example, if P has parent S and S lists outletIds [O1], the result for P is {O1}. Ids from
// "outletIds" are added as they stand, without being looked up in the index or walked further.
QSet<QString> outletIdsFrom(const QString &start, const QHash<QString, const Json *> &byId) {
  QSet<QString> result;
  QSet<QString> visited;
  QStringList stack{start};
  while (!stack.isEmpty()) {
    const QString id = stack.takeLast();
    // Assets can link back to each other or be reached by two paths; without this check a cycle
    // would keep the loop running forever.
    if (visited.contains(id)) continue;
    visited.insert(id);
    const Json *asset = byId.value(id);
    if (!asset) continue;
    if (idText(json::find(*asset, "type")) == u"outlet") result.insert(id);
    for (const QString &outlet : idList(*asset, "outletIds")) result.insert(outlet);
    stack.append(idList(*asset, "systemIds"));
    // The parent goes last, so it is taken next.
    if (const Json *parent = json::find(*asset, "parentId"); parent && !parent->is_null()) stack.append(json::textOf(*parent));
  }
  return result;
}

// The values point into `assets`, so the list must outlive the index and stay unmodified while it
// is in use.
QHash<QString, const Json *> assetIndex(const QList<Json> &assets) {
  // A later asset with the same id replaces an earlier one.
  QHash<QString, const Json *> byId;
  // An asset without an id cannot be named by a record or another asset.
  for (const Json &asset : assets) {
    if (!asset.is_object()) continue;
    const QString id = idText(json::find(asset, "id"));
    if (!id.isEmpty()) byId.insert(id, &asset);
  }
  return byId;
}

}  // namespace

// An object whose id is not among the assets gets an empty set.
QSet<QString> recordOutletIds(const Json &object, const QList<Json> &assets) {
  return outletIdsFrom(objectIdOf(object), assetIndex(assets));
}

// Names follow the order of `assets`, not of the walk: outlets A and B give "A、B · 设备曲线". An
// outlet known just by its id, with no asset of its own, adds no name, and with no names at all
// the general title is used.
QString enterpriseRecordRuntimeTitle(const Json &object, const QList<Json> &assets) {
  const QSet<QString> outlets = recordOutletIds(object, assets);
  QStringList names;
  for (const Json &asset : assets) {
    if (!asset.is_object() || !outlets.contains(idText(json::find(asset, "id")))) continue;
    names.append(idText(json::find(asset, "name")));
  }
  if (names.isEmpty()) return QStringLiteral("设备运行曲线");
  return names.join(QStringLiteral("、")) + QStringLiteral(" · 设备曲线");
}

QString enterpriseRecordRuntimeSubtitle(const Json &object) {
  QString name = idText(json::find(object, "objectName"));
  if (name.isEmpty()) name = idText(json::find(object, "name"));
  if (name.isEmpty()) name = QStringLiteral("当前设备");
  return QStringLiteral("人工补充 · ") + name;
}

// Keeps a row for either of two reasons: its "objectId" belongs to a related asset, or one of its
// "outlets" links names an outlet of the object. The object's own id is related from the start, so
// its rows stay even when it has no outlets.
QList<Json> enterpriseRecordRuntimeRows(const QList<Json> &rows, const Json &object, const QList<Json> &assets) {
  const QHash<QString, const Json *> byId = assetIndex(assets);
  const QSet<QString> outlets = outletIdsFrom(objectIdOf(object), byId);
  QSet<QString> related{objectIdOf(object)};
  if (!outlets.isEmpty()) {
    for (const Json &asset : assets) {
      if (!asset.is_object()) continue;
      // One shared outlet is enough: with the object on {O1}, an asset on {O1, O2} is related and
      // one on {O2} is not. This runs a full walk for each asset, which is why the index is built
      // once beforehand.
      if (outletIdsFrom(objectIdOf(asset), byId).intersects(outlets)) related.insert(idText(json::find(asset, "id")));
    }
  }
  QList<Json> kept;
  for (const Json &row : rows) {
    if (!row.is_object()) continue;
    bool keep = related.contains(idText(json::find(row, "objectId")));
    if (!keep) {
      if (const Json *links = json::find(row, "outlets"); links && links->is_array()) {
        for (const Json &link : *links) {
          if (link.is_object() && outlets.contains(idText(json::find(link, "id")))) {
            keep = true;
            break;
          }
        }
      }
    }
    if (keep) kept.append(row);
  }
  return kept;
}

EnterpriseRecordRuntime::EnterpriseRecordRuntime(Input input, QWidget *parent) : QWidget(parent), m_input(std::move(input)) {
  setObjectName(QStringLiteral("record-runtime"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *body = new QWidget;
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(kit::tokens::kSpace8, 0, kit::tokens::kSpace8, kit::tokens::kSpace8);
  column->setSpacing(kit::tokens::kSpace8);
  auto *note = new QLabel(QString::fromUtf16(kRecordRuntimeNoteText), body);
  note->setObjectName(QStringLiteral("record-runtime-note"));
  note->setWordWrap(true);
  note->setFont(kit::Theme::current().font(kit::TextRole::BodySmall));
  column->addWidget(note);
  m_progress = new QProgressBar(body);
  m_progress->setObjectName(QStringLiteral("record-runtime-progress"));
  // An equal minimum and maximum of zero makes Qt show a busy indicator, as the load reports no
  // progress.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  column->addWidget(m_progress);
  m_retry = new kit::Button(QString::fromUtf16(kRecordRuntimeRetryText), kit::ButtonVariant::Text, body);
  m_retry->setObjectName(QStringLiteral("record-runtime-retry"));
  connect(m_retry, &QPushButton::clicked, this, [this] { async::runDetached(lcRecordRuntime, load()); });
  column->addWidget(m_retry, 0, Qt::AlignLeft);
  m_result = new QWidget(body);
  m_resultLayout = new QVBoxLayout(m_result);
  m_resultLayout->setContentsMargins(0, 0, 0, 0);
  m_resultLayout->setSpacing(kit::tokens::kSpace12);
  column->addWidget(m_result);

  m_tile = new EnterpriseFoldingTile(QStringLiteral("record-outlet-curves"), body, false, 0, this);
  m_tile->setTitle(enterpriseRecordRuntimeTitle(m_input.object, m_input.assets));
  m_tile->setSubtitle(enterpriseRecordRuntimeSubtitle(m_input.object));
  layout->addWidget(m_tile);
  // Nothing is read until the card is first unfolded; later folds keep what was read.
  connect(m_tile, &EnterpriseFoldingTile::expandedChanged, this, [this](bool expanded) {
    // After a failure m_load is Failed, not None, so folding and unfolding does not load again;
    // the retry button does.
    if (expanded && m_load == Load::None) async::runDetached(lcRecordRuntime, load());
  });
  render();
}

// Ends the guards held by a load still waiting, so it returns without touching the destroyed
// members.
EnterpriseRecordRuntime::~EnterpriseRecordRuntime() { m_life.next(); }

// Midnight of the local day that contains the record's date. A date held as 20:00 UTC gives the
// next day's midnight on a machine at UTC+8.
QDateTime EnterpriseRecordRuntime::dayStart() const {
  const QDateTime local = m_input.date.toLocalTime();
  return QDateTime(local.date(), QTime(0, 0), Qt::LocalTime);
}

QCoro::Task<> EnterpriseRecordRuntime::load() {
  // Without a service m_load stays None, so a later unfolding comes here again.
  if (!m_input.service) co_return;
  // The counter moves before the guard is taken: this outdates earlier loads, while the reverse
  // order would outdate the new one at once.
  m_loads.next();
  const async::Guard guard = m_life.guard() & m_loads.guard();
  m_load = Load::Loading;
  ++m_loadCount;
  render();
  // Both days are the record's date as held: its first ten characters in ISO form.
  const QDateTime date = m_input.date;
  const std::function<bool()> current = m_input.isCurrent ? m_input.isCurrent : std::function<bool()>([] { return true; });
  try {
    QList<Json> rows = co_await enterpriseLoadFacilityRows(m_input.service, date, date, guard, current);
    // During the wait the widget may have gone or a newer load may have begun, so the guard is
    // checked before any member is used, here and in the catch block.
    if (!guard) co_return;
    m_rows = enterpriseRecordRuntimeRows(rows, m_input.object, m_input.assets);
    m_load = Load::Loaded;
  } catch (const std::exception &error) {
    if (!guard) co_return;
    qCInfo(lcRecordRuntime) << "curves not read:" << error.what();
    m_rows.clear();
    m_load = Load::Failed;
  }
  render();
}

void EnterpriseRecordRuntime::render() {
  m_progress->setVisible(m_load == Load::Loading);
  m_retry->setVisible(m_load == Load::Failed);
  // A handful of devices: the rows are made anew for each result.
  while (QLayoutItem *item = m_resultLayout->takeAt(0)) {
    // A layout item does not own its widget, so both are deleted.
    delete item->widget();
    delete item;
  }
  m_result->setVisible(m_load == Load::Loaded);
  if (m_load != Load::Loaded) return;
  if (m_rows.isEmpty()) {
    auto *empty = new QLabel(QString::fromUtf16(kRecordRuntimeEmptyText), m_result);
    empty->setObjectName(QStringLiteral("record-runtime-empty"));
    empty->setWordWrap(true);
    m_resultLayout->addWidget(empty);
    return;
  }
  // load() calls render() outside its own try block, so an exception from addRows() has to be
  // handled here.
  try {
    addRows();
  } catch (const std::exception &error) {
    // A row the readers refuse: the card offers the retry rather than half a list.
    qCInfo(lcRecordRuntime) << "curves not shown:" << error.what();
    while (QLayoutItem *item = m_resultLayout->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    // Visibility was already set above for Loaded, so the switch to Failed also hides the result
    // and shows the retry button by hand.
    m_rows.clear();
    m_load = Load::Failed;
    m_result->hide();
    m_retry->show();
  }
}

void EnterpriseRecordRuntime::addRows() {
  const kit::Theme &theme = kit::Theme::current();
  // One maximum over all rows gives the charts a common scale, so their heights can be compared.
  const double maximum = enterprisePowerMaximum(m_rows);
  const QDateTime start = dayStart();
  const QDateTime end = start.addSecs(24 * 3600);
  // Read once before the loop, so that each summary is measured against the same moment.
  const QDateTime now = (m_input.clock ? m_input.clock : &async::Clock::system())->nowUtc();
  for (qsizetype i = 0; i < m_rows.size(); ++i) {
    const Json &row = m_rows.at(i);
    auto *box = new QWidget(m_result);
    box->setObjectName(QStringLiteral("record-runtime-row-%1").arg(i));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::tokens::kSpace4);
    QString name = idText(json::find(row, "objectName"));
    if (name.isEmpty()) name = QStringLiteral("设备");
    auto *label = new QLabel(name + QStringLiteral(" · ") + devices::enterpriseDeviceSummary(row, now), box);
    label->setObjectName(QStringLiteral("record-runtime-label-%1").arg(i));
    label->setFont(theme.font(kit::TextRole::LabelLarge));
    label->setWordWrap(true);
    column->addWidget(label);
    const Json *trend = json::find(row, "trend");
    // A row with a missing, malformed or empty trend keeps its label and gets a short text in
    // place of the chart.
    if (!trend || !trend->is_array() || trend->empty()) {
      auto *none = new QLabel(QStringLiteral("暂无曲线"), box);
      none->setObjectName(QStringLiteral("record-runtime-no-curve-%1").arg(i));
      none->setFont(theme.font(kit::TextRole::BodySmall));
      column->addWidget(none);
    } else {
      EnterprisePowerChart::Input chart;
      chart.row = row;
      chart.windowStart = start;
      chart.windowEnd = end;
      chart.maximum = maximum;
      chart.height = 140;
      chart.compact = false;
      auto *view = new EnterprisePowerChart(std::move(chart), box);
      view->setObjectName(QStringLiteral("record-runtime-chart-%1").arg(i));
      column->addWidget(view);
    }
    m_resultLayout->addWidget(box);
  }
}

}  // namespace veltro::business

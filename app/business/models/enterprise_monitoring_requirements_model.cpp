/*
 * Keeps the requirement objects as JSON and edits them in place: data() derives the display texts
 * on demand, and the setters write through a handle instead of a row number. Each setter looks its
 * handle up with rowOf(), changes one key and ends in touch(), which names the stale roles to the
 * views and then emits changed(). add() and remove() wrap their list change in Qt's row
 * notifications and emit changed() too, whereas setRequirements() only resets the model. A handle
 * that is no longer in the list makes remove() and the setters return without a signal.
 */
#include "business/models/enterprise_monitoring_requirements_model.h"

#include "foundation/crypto/uuid.h"
#include "records/models/enterprise_business_rows.h"

#include <QRegularExpression>

namespace veltro::business {

QStringList enterpriseSplitList(const QString &text) {
  // The class matches one character at a time, so "\r\n" cuts twice and leaves an empty piece,
  // which the loop drops. "a、 b,,a" gives "a" and "b".
  static const QRegularExpression separators(QStringLiteral("[、,，\\r\\n]"));
  QStringList parts;
  for (const QString &piece : text.split(separators)) {
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty() && !parts.contains(trimmed)) parts.append(trimmed);
  }
  return parts;
}

EnterpriseMonitoringRequirementsModel::EnterpriseMonitoringRequirementsModel(QObject *parent)
    : QAbstractListModel(parent) {}

void EnterpriseMonitoringRequirementsModel::setRequirements(const QList<Json> &requirements) {
  beginResetModel();
  m_rows.clear();
  for (const Json &requirement : requirements) {
    // Handles go on from m_nextHandle across resets, so one kept from before finds no row and
    // cannot edit a new requirement by mistake.
    if (requirement.is_object()) m_rows.append({m_nextHandle++, requirement});
  }
  endResetModel();
}

QList<Json> EnterpriseMonitoringRequirementsModel::requirements() const {
  QList<Json> list;
  list.reserve(m_rows.size());
  for (const Row &row : m_rows) list.append(row.requirement);
  return list;
}

Json EnterpriseMonitoringRequirementsModel::requirementsJson() const {
  Json list = Json::array();
  for (const Row &row : m_rows) list.push_back(row.requirement);
  return list;
}

int EnterpriseMonitoringRequirementsModel::rowOf(quint64 handle) const {
  for (int i = 0; i < m_rows.size(); ++i) {
    if (m_rows.at(i).handle == handle) return i;
  }
  return -1;
}

int EnterpriseMonitoringRequirementsModel::rowCount(const QModelIndex &parent) const {
  // A valid parent is a row of this flat list and has no children.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant EnterpriseMonitoringRequirementsModel::data(const QModelIndex &index, int role) const {
  // Rejects an invalid index, one from another model and a row out of range, so the at() below
  // always has a row to read.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Row &row = m_rows.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return records::textOrEmpty(json::find(row.requirement, "id"));
    case HandleRole:
      return row.handle;
    // The whole object as text, so a change to any key makes this role stale; that is why every
    // setter passes RequirementRole to touch().
    case RequirementRole:
      return json::dumpCompactText(row.requirement);
    case ObjectIdRole:
      return records::textOrEmpty(json::find(row.requirement, "objectId"));
    case MetricsRole:
      return metricsText(row.requirement);
    case CountRole:
      return countText(row.requirement);
    case PeriodStartRole:
      return records::textOrEmpty(json::find(row.requirement, "periodStart"));
    case DueAtRole:
      return records::textOrEmpty(json::find(row.requirement, "dueAt"));
    default:
      return {};
  }
}

QHash<int, QByteArray> EnterpriseMonitoringRequirementsModel::roleNames() const {
  return {{Qt::DisplayRole, "display"},       {HandleRole, "handle"},   {RequirementRole, "requirement"},
          {ObjectIdRole, "objectId"},          {MetricsRole, "metrics"}, {CountRole, "count"},
          {PeriodStartRole, "periodStart"},    {DueAtRole, "dueAt"}};
}

quint64 EnterpriseMonitoringRequirementsModel::add(const QList<Json> &objects) {
  Json requirement = Json::object();
  requirement["id"] = json::str(uuid::uuidV4());
  // With no object or several, the id stays an explicit null. For a single one "objectId" is
  // preferred to "id".
  if (objects.size() == 1) {
    const Json *id = json::firstNonNull(objects.first(), {"objectId", "id"});
    requirement["objectId"] = json::str(records::textOrEmpty(id));
  } else {
    requirement["objectId"] = nullptr;
  }
  requirement["metrics"] = Json::array();
  requirement["requiredCount"] = 1;
  // The new row's index has to be taken before the append: with three rows present it is 3, and
  // beginInsertRows must announce it while the list is still unchanged.
  const int row = static_cast<int>(m_rows.size());
  beginInsertRows({}, row, row);
  m_rows.append({m_nextHandle++, std::move(requirement)});
  endInsertRows();
  Q_EMIT changed();
  return m_rows.last().handle;
}

void EnterpriseMonitoringRequirementsModel::remove(quint64 handle) {
  const int row = rowOf(handle);
  if (row < 0) return;
  beginRemoveRows({}, row, row);
  m_rows.removeAt(row);
  endRemoveRows();
  Q_EMIT changed();
}

// `row` must be valid here; the setters have checked it. The views are told before the owner hears
// changed().
void EnterpriseMonitoringRequirementsModel::touch(int row, const QList<int> &roles) {
  Q_EMIT dataChanged(index(row), index(row), roles);
  Q_EMIT changed();
}

void EnterpriseMonitoringRequirementsModel::setObjectId(quint64 handle, const QString &objectId) {
  const int row = rowOf(handle);
  if (row < 0) return;
  m_rows[row].requirement["objectId"] = json::str(objectId);
  touch(row, {ObjectIdRole, RequirementRole});
}

void EnterpriseMonitoringRequirementsModel::setMetricsText(quint64 handle, const QString &text) {
  const int row = rowOf(handle);
  if (row < 0) return;
  // Starts as an array, so a blank text stores an empty list and not null.
  Json metrics = Json::array();
  for (const QString &metric : enterpriseSplitList(text)) metrics.push_back(json::str(metric));
  m_rows[row].requirement["metrics"] = std::move(metrics);
  touch(row, {MetricsRole, RequirementRole});
}

void EnterpriseMonitoringRequirementsModel::setCountText(quint64 handle, const QString &text) {
  const int row = rowOf(handle);
  if (row < 0) return;
  // Up to 15 digits always fit a qlonglong, so the conversion below cannot overflow. " +12 " is
  // stored as 12, "1.5" and a blank text as null; zero and negative numbers pass.
  static const QRegularExpression whole(QStringLiteral("\\A\\s*[+-]?\\d{1,15}\\s*\\z"));
  if (whole.match(text).hasMatch()) {
    m_rows[row].requirement["requiredCount"] = text.trimmed().toLongLong();
  } else {
    m_rows[row].requirement["requiredCount"] = nullptr;
  }
  touch(row, {CountRole, RequirementRole});
}

void EnterpriseMonitoringRequirementsModel::setDate(quint64 handle, const QString &key, const QString &date) {
  const int row = rowOf(handle);
  // Only these two keys may be written, which keeps a wrong key from adding to or overwriting
  // other parts of the requirement.
  if (row < 0 || (key != u"periodStart" && key != u"dueAt")) return;
  m_rows[row].requirement[key.toStdString()] = json::str(date);
  touch(row, {key == u"periodStart" ? PeriodStartRole : DueAtRole, RequirementRole});
}

QString EnterpriseMonitoringRequirementsModel::metricsText(const Json &requirement) {
  const Json *metrics = json::find(requirement, "metrics");
  if (metrics == nullptr || !metrics->is_array()) return records::textOrEmpty(metrics);
  QStringList parts;
  // A null item leaves an empty piece, so ["pH", null] reads "pH、". The joining "、" is one of the
  // characters enterpriseSplitList() cuts at, so the text can be stored again through
  // setMetricsText().
  for (const Json &metric : *metrics) parts.append(metric.is_null() ? QString() : json::textOf(metric));
  return parts.join(QStringLiteral("、"));
}

QString EnterpriseMonitoringRequirementsModel::countText(const Json &requirement) {
  const Json *count = json::find(requirement, "requiredCount");
  // A count that setCountText() stored as null is shown as "1", like one that was never set.
  if (count == nullptr || count->is_null()) return QStringLiteral("1");
  return json::textOf(*count);
}

}  // namespace veltro::business

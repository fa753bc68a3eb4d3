/*
 * Holds the choices for printing or exporting operation records and carries out the delivery. The
 * request's ids seed the selection, while a date range and outlets narrow its records where the
 * request chooses by filter. The setters refuse changes while a delivery runs, so the choices stay
 * as they were sent. run() turns them into ids or filter options, waits for the repository, and
 * leaves either a delivery or an error text.
 */
#include "records/controllers/operation_delivery_state.h"

#include "foundation/net/http_client.h"
#include "foundation/text/date_time.h"
#include "work/models/enterprise_rows.h"

#include <QHash>

namespace veltro::records {

namespace {

// A record without a usable id yields an empty string.
QString idOf(const Json &record) { return work::textForm(json::find(record, "id")).value_or(QString()); }

}  // namespace

// Rethrows so the failure can be told apart by type. The pointer must hold an exception, as
// rethrowing a null one is undefined. Only API errors pass on their own message; the others get a
// fixed text.
QString operationDeliveryErrorText(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    return e.message();
  } catch (const net::HttpError &e) {
    if (e.kind() == net::HttpFailure::Timeout) return QString::fromUtf16(EnterpriseOperationReports420Repository::kDeliveryTimeoutText);
    if (e.kind() == net::HttpFailure::Cancelled) return QStringLiteral("操作已取消");
    return QStringLiteral("网络连接失败，请检查网络后重试");
  } catch (...) {
    return QString::fromUtf16(EnterpriseOperationReports420Repository::kUnavailableText);
  }
}

OperationDeliveryState::OperationDeliveryState(std::shared_ptr<EnterpriseOperationReports420Repository> repository,
                                               OperationDeliveryRequest request, async::Clock &clock, QObject *parent)
    : QObject(parent), m_repository(std::move(repository)), m_request(std::move(request)), m_clock(clock) {
  // Duplicate ids are dropped while the order stays, because count() reports the size of this
  // list.
  for (const QString &id : std::as_const(m_request.ids)) {
    if (!m_selected.contains(id)) m_selected.append(id);
  }
}

OperationDeliveryState::~OperationDeliveryState() = default;

QString OperationDeliveryState::title() const {
  QString title = m_request.print ? QStringLiteral("打印") : QStringLiteral("导出");
  if (m_request.single) return title + QStringLiteral("本份内容");
  if (m_request.kind == u"weekly") return title + QStringLiteral("运行周报");
  if (m_request.kind == u"monthly") return title + QStringLiteral("运行月报");
  return title + QStringLiteral("运行记录");
}

void OperationDeliveryState::setSelected(const QString &id, bool on) {
  // Asking for the state an id already has changes nothing and emits nothing; it also keeps the
  // list free of duplicates.
  if (m_busy || on == m_selected.contains(id)) return;
  if (on) {
    m_selected.append(id);
  } else {
    m_selected.removeOne(id);
  }
  Q_EMIT changed();
}

// No number of days means no date limit. Otherwise the range includes today in UTC+8: 7 days on
// the 10th gives the 4th to the 10th, as the start is today minus 6.
void OperationDeliveryState::choosePreset(std::optional<int> days) {
  if (m_busy) return;
  if (!days) {
    m_range.reset();
    m_preset.reset();
  } else {
    const QDate today = time::todayUtc8(m_clock.nowUtc());
    m_range = RecordDateRange{today.addDays(-(*days - 1)), today};
    m_preset = *days;
  }
  Q_EMIT changed();
}

void OperationDeliveryState::chooseRange(RecordDateRange range) {
  if (m_busy) return;
  m_range = range;
  // A range picked by hand matches no preset, so the preset mark is removed.
  m_preset.reset();
  Q_EMIT changed();
}

void OperationDeliveryState::setOutlet(const QString &id, bool on) {
  if (m_busy || on == m_outlets.contains(id)) return;
  if (on) {
    m_outlets.append(id);
  } else {
    m_outlets.removeOne(id);
  }
  Q_EMIT changed();
}

void OperationDeliveryState::clearOutlets() {
  if (m_busy || m_outlets.isEmpty()) return;
  m_outlets.clear();
  Q_EMIT changed();
}

// Collects the outlets of the request's records, each id once. The position comes from the first
// record naming it and the name from the last: A as "North", B, then A as "North 2" gives A "North
// 2", then B.
TextPairs OperationDeliveryState::outlets() const {
  TextPairs all;
  QHash<QString, qsizetype> at;
  for (const Json &record : m_request.records) {
    TextPairs outlets;
    try {
      outlets = recordOutlets(record);
    } catch (const std::exception &) {
      // A record whose outlets cannot be read is left out and does not spoil the list for the
      // others.
      continue;
    }
    for (const auto &[id, name] : outlets) {
      if (const auto found = at.constFind(id); found != at.constEnd()) {
        all[*found].second = name;
      } else {
        at.insert(id, all.size());
        all.append({id, name});
      }
    }
  }
  return all;
}

void OperationDeliveryState::setFormat(const QString &format, bool on) {
  if (m_busy) return;
  if (on && !m_formats.contains(format)) {
    // The last remaining format cannot be taken away, so switching formats off never empties the
    // list. Refused or needless changes emit no signal.
    m_formats.append(format);
  } else if (!on && m_formats.contains(format) && m_formats.size() > 1) {
    m_formats.removeOne(format);
  } else {
    return;
  }
  Q_EMIT changed();
}

// A fixed request goes by the selected ids alone and ignores the filters. Otherwise a record must
// lie in the date range and, if outlets are chosen, have at least one of them.
QList<Json> OperationDeliveryState::filtered() const {
  QList<Json> result;
  for (const Json &record : m_request.records) {
    if (isFixed()) {
      if (m_selected.contains(idOf(record))) result.append(record);
      continue;
    }
    bool matches = true;
    try {
      matches = recordMatchesDateRange(record, m_range);
      if (matches && !m_outlets.isEmpty()) {
        bool any = false;
        for (const auto &[id, name] : recordOutlets(record)) any = any || m_outlets.contains(id);
        matches = any;
      }
    } catch (const std::exception &) {
      // A record that cannot be read against the filters is kept only when no filter is set, since
      // then there is nothing it could fail.
      matches = !m_range && m_outlets.isEmpty();
    }
    if (matches) result.append(record);
  }
  return result;
}

// Fixed requests and reports count selected ids, not the records present; only filtered requests
// count matching records.
int OperationDeliveryState::count() const {
  if (isFixed() || isReports()) return int(m_selected.size());
  return int(filtered().size());
}

void OperationDeliveryState::setError(const QString &message) {
  m_error = message;
  Q_EMIT changed();
}

QCoro::Task<std::optional<OperationRecordDelivery>> OperationDeliveryState::run() {
  if (m_busy) co_return std::nullopt;
  m_busy = true;
  m_error.reset();
  Q_EMIT changed();
  // Taken before the wait so the resumed coroutine can tell whether this object is still there.
  const auto guard = m_life.guard();
  std::optional<OperationRecordDelivery> delivery;
  std::exception_ptr failure;
  try {
    // For a filtered request the ids stay empty and the options carry the outlets and dates
    // instead. An empty selection is refused before the repository is called.
    const QStringList ids = isFixed() || isReports() ? m_selected : QStringList();
    if ((isFixed() || isReports()) && ids.isEmpty()) {
      throw OperationReportsException(QString::fromUtf16(kChooseReportText), 0);
    }
    OperationDeliveryOptions options;
    options.formats = m_formats;
    options.print = m_request.print;
    if (choosesByFilter()) {
      options.outletIds = m_outlets;
      if (m_range) {
        options.dateFrom = m_range->first;
        options.dateTo = m_range->last;
      }
    }
    // Kept for the wait: the dialog may close meanwhile.
    const std::shared_ptr<EnterpriseOperationReports420Repository> repository = m_repository;
    delivery = co_await repository->deliver(ids, m_request.kind, options);
  } catch (...) {
    // Only stored here, so that success and failure go through the same guard check and busy reset
    // below.
    failure = std::current_exception();
  }
  // Nothing of this object may be touched once the guard has ended, not even to clear the busy
  // flag.
  if (!guard) co_return std::nullopt;
  m_busy = false;
  if (failure) m_error = operationDeliveryErrorText(failure);
  Q_EMIT changed();
  // An empty result also stands for a call made while busy or an ended guard, so only m_error
  // tells of a failure.
  co_return failure ? std::nullopt : delivery;
}

}  // namespace veltro::records

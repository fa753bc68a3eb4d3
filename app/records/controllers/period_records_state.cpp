/*
 * Loads the answer for one period through an injected loader, checks its shape and derives counts,
 * flags and rows from it on request. The private coroutine publishes either an answer or an error
 * text, not both. Opening a record and reviewing the period hand over to injected actions and
 * reload once these succeed. Two generations are kept apart: m_load drops answers overtaken by a
 * newer load, m_life tells the actions whether the state still stands after their await.
 */
#include "records/controllers/period_records_state.h"

#include "foundation/async/guarded.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_rows.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"
#include "records/enterprise_record_html.h"

namespace veltro::records {

namespace {

// A missing key and a JSON null both give an empty text, so callers that must tell them apart ask
// json::find themselves.
QString textOf(const Json &row, const char *key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

const Json &summaryOf(const Json &answer) { return answer.at("summary"); }

}  // namespace

PeriodRecordsState::PeriodRecordsState(Loader loader, Json periodSummary, std::function<bool()> isCurrent,
                                       OpenRecord onOpenRecord, Review onReview, QObject *parent)
    : QObject(parent),
      m_loader(std::move(loader)),
      m_summary(std::move(periodSummary)),
      m_isCurrent(std::move(isCurrent)),
      m_onOpenRecord(std::move(onOpenRecord)),
      m_onReview(std::move(onReview)) {}

PeriodRecordsState::~PeriodRecordsState() { m_load.next(); }

PeriodRecordsState::Loader PeriodRecordsState::serviceLoader(work::EnterpriseWorkService *service) {
  return [service](QString summaryId, QString fingerprint) -> QCoro::Task<Json> {
    // The service takes the fingerprint first, the Loader type the summary id first; both are
    // QString, so a swap here would compile unnoticed. The service is held as a plain pointer and
    // must outlive the loader's calls.
    return service->periodRecords(std::move(fingerprint), std::move(summaryId));
  };
}

Json PeriodRecordsState::checkAnswer(const Json &data) {
  const Json *summary = json::find(data, "summary");
  const Json *items = json::find(data, "items");
  const Json *ids = summary && summary->is_object() ? json::find(*summary, "recordIds") : nullptr;
  // Once these hold, the later at() calls for summary, recordIds and items find their keys, and
  // rows() can walk both arrays; single items are still checked there.
  if (!summary || !summary->is_object() || !items || !items->is_array() || !ids || !ids->is_array()) {
    throw work::EnterpriseFormatError(QString::fromUtf16(kFormatText));
  }
  return data;
}

void PeriodRecordsState::ensureLoaded() {
  // The flag is set only while current, so a call that comes too early leaves the first load to a
  // later one.
  if (m_started || !isCurrent()) return;
  m_started = true;
  retry();
}

void PeriodRecordsState::retry() {
  // Advancing before load() takes its guard makes that guard the newest; a load still under way
  // finds its own one spent and publishes nothing.
  m_load.next();
  m_started = true;
  m_loading = true;
  Q_EMIT changed();
  async::runDetached(load(), [](std::exception_ptr) {});
}

QCoro::Task<> PeriodRecordsState::load() {
  const auto guard = m_load.guard();
  std::optional<Json> answer;
  std::optional<QString> error;
  try {
    const Loader loader = m_loader;
    const Json data = co_await loader(textOf(m_summary, "id"), textOf(m_summary, "fingerprint"));
    answer = checkAnswer(data);
  } catch (const work::EnterpriseWorkException &e) {
    error = e.message();
  } catch (...) {
    error = QString::fromUtf16(kLoadFailedText);
  }
  if (!guard) co_return;
  m_loading = false;
  // A new outcome replaces the shown one as a whole.
  m_answer = answer;
  // At least one of the two is empty: a failed reload also clears the earlier answer, and with it
  // the rows.
  m_loadError = error;
  Q_EMIT changed();
}

QString PeriodRecordsState::period() const {
  if (m_answer) {
    const QString answered = textOf(summaryOf(*m_answer), "period");
    // A period key in the answer wins even when its value is null, which gives an empty text; the
    // summary passed in serves only when the key is absent.
    if (json::find(summaryOf(*m_answer), "period")) return answered;
  }
  return textOf(m_summary, "period");
}

qint64 PeriodRecordsState::recordCount() const {
  if (!m_answer) return 0;
  const Json &summary = summaryOf(*m_answer);
  if (const Json *count = json::find(summary, "recordCount"); count && count->is_number()) return json::toInt(count);
  return qint64(summary.at("recordIds").size());
}

bool PeriodRecordsState::isIncomplete() const {
  return m_answer && textOf(summaryOf(*m_answer), "integrity") != u"complete";
}

bool PeriodRecordsState::hasAbnormality() const {
  if (!m_answer) return false;
  const Json *flag = json::find(summaryOf(*m_answer), "hasAbnormality");
  return flag && flag->is_boolean() && flag->get<bool>();
}

bool PeriodRecordsState::canReview() const {
  if (!m_answer) return false;
  const Json *flag = json::find(summaryOf(*m_answer), "canReview");
  return flag && flag->is_boolean() && flag->get<bool>();
}

QList<PeriodRecordRow> PeriodRecordsState::rows() const {
  QList<PeriodRecordRow> rows;
  if (!m_answer) return rows;
  const Json &items = m_answer->at("items");
  // recordIds sets the order and number of rows: an id without an item still gets a locked row,
  // and an item without an id is not shown.
  for (const Json &id : summaryOf(*m_answer).at("recordIds")) {
    PeriodRecordRow row;
    row.id = id.is_null() ? QString() : json::textOf(id);
    const Json *entry = nullptr;
    for (const Json &item : items) {
      if (item.is_object() && textOf(item, "recordId") == row.id) entry = &item;  // a later entry wins
    }
    const Json *record = entry ? json::find(*entry, "record") : nullptr;
    row.available = entry && textOf(*entry, "state") == u"available" && record && record->is_object();
    if (row.available) {
      row.record = *record;
      try {
        row.title = work::enterpriseRecordTitle(*record);
      } catch (const std::exception &) {
        row.title = QStringLiteral("运行记录");
      }
      row.subtitle = enterpriseDate(json::find(*record, "occurredAt"));
      std::optional<QString> state;
      try {
        state = automaticRecordStateLabel(record);
      } catch (const std::exception &) {
        state.reset();
      }
      if (state) {
        row.subtitle += QStringLiteral(" · ") + *state;
      } else if (textOf(*record, "status") == u"draft") {
        row.subtitle += QStringLiteral(" · 草稿");
      }
    } else {
      row.title = QStringLiteral("本周期记录");
      const QString reason = entry ? textOf(*entry, "reason") : QString();
      // A reason that is present and not null is used even when its text is empty; otherwise the
      // state picks the wording.
      if (entry && json::find(*entry, "reason") && !json::find(*entry, "reason")->is_null()) {
        row.subtitle = reason;
      } else if (entry && textOf(*entry, "state") == u"hidden") {
        row.subtitle = QStringLiteral("记录已隐藏，当前不可打开");
      } else {
        row.subtitle = QStringLiteral("当前记录不可读取，请刷新后重试");
      }
    }
    rows.append(row);
  }
  return rows;
}

QCoro::Task<> PeriodRecordsState::open(QString recordId) {
  if (!isCurrent() || !m_onOpenRecord) co_return;
  std::optional<Json> record;
  for (const PeriodRecordRow &row : rows()) {
    if (row.id == recordId && row.available) record = row.record;
  }
  if (!record) co_return;
  // This is m_life and not m_load, because a reload during the open must not cancel the one that
  // follows it.
  const auto life = m_life.guard();
  const OpenRecord open = m_onOpenRecord;
  co_await open(*record);
  if (!life || !isCurrent()) co_return;
  retry();
}

QCoro::Task<> PeriodRecordsState::review() {
  if (m_saving || !m_answer || !isCurrent() || !m_onReview) co_return;
  const auto life = m_life.guard();
  m_saving = true;
  m_reviewError.reset();
  Q_EMIT changed();
  // Copied, since a load that finishes during the await replaces m_answer.
  const Json summary = summaryOf(*m_answer);
  const Review reviewAction = m_onReview;
  bool reviewed = false;
  try {
    co_await reviewAction(summary);
    reviewed = true;
  } catch (const work::EnterpriseWorkException &e) {
    if (life) m_reviewError = e.message();
  } catch (...) {
    if (life) m_reviewError = QString::fromUtf16(kReviewFailedText);
  }
  if (!life) co_return;
  m_saving = false;
  if (reviewed && isCurrent()) retry();
  // Needed when no reload follows, so that listeners see the end of saving and the error text.
  Q_EMIT changed();
}

}  // namespace veltro::records

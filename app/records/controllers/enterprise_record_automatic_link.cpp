// The record's link to an automatic operating record.

#include "records/controllers/enterprise_record_automatic_link.h"

#include "records/controllers/enterprise_record_reading.h"
#include "records/controllers/enterprise_record_screen_state.h"
#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "foundation/text/date_time.h"
#include "records/enterprise_record_html.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "work/models/enterprise_rows.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"

namespace veltro::records {

using namespace record_reading;

// Links a record to an automatic one in two waits: the picker yields an id, then the service loads
// that record's summary. Each wait may outlive the screen, so the guard, the open flag and the
// currency test are checked again before shared state is written. Id and summary are set together
// only after the load succeeds, so a failure leaves an earlier link as it was. While an id is set,
// offersAutomaticLink answers false.
QCoro::Task<> EnterpriseRecordAutomaticLink::linkAutomatic(std::function<QCoro::Task<std::optional<qint64>>()> pick) {
  if (!pick) co_return;
  if (!m_state.m_object) {
    m_state.setError(QString::fromUtf16(kLinkNoObjectText));
    Q_EMIT m_state.changed();
    co_return;
  }
  const async::Guard guard = m_state.openGuard();
  const std::optional<qint64> chosen = co_await pick();
  if (!guard || !m_state.m_open || !m_state.isCurrent() || !chosen) co_return;
  // This copy lives in the coroutine's frame, so the request's arguments do not depend on m_object
  // staying set during the wait.
  const Json object = *m_state.m_object;
  try {
    if (!m_state.m_inputs.service) throw std::runtime_error("no service");
    const Json source = co_await m_state.m_inputs.service->loadAutomaticSource(
        idOf(object), json::toText(json::firstNonNull(object, {"objectType", "type"})), QString::number(*chosen));
    if (!guard || !m_state.m_open || !m_state.isCurrent()) co_return;
    m_state.m_carried = m_state.m_renderer ? m_state.m_renderer->values() : Json::object();
    m_linkedAutomaticId = *chosen;
    m_linkedSummary = source;
    m_state.setError(std::nullopt);
    // The prefix marks the run id as coming from an automatic record: a chosen id of 42 gives
    // "automatic:42".
    m_state.m_details.m_runId = QStringLiteral("automatic:") + QString::number(*chosen);
    m_state.uiChanged();
  } catch (const work::EnterpriseWorkException &e) {
    if (guard && m_state.m_open) {
      m_state.setError(e.message());
      Q_EMIT m_state.changed();
    }
  } catch (...) {
    if (guard && m_state.m_open) {
      m_state.setError(QString::fromUtf16(kLinkFailedText));
      Q_EMIT m_state.changed();
    }
  }
}

bool EnterpriseRecordAutomaticLink::offersAutomaticLink() const {
  if (!m_state.m_inputs.pickAutomatic || m_linkedAutomaticId || m_state.m_domain != u"operations" || m_state.readOnly())
    return false;
  // Outside operating mode the form plays no part, so the link is offered even with no form
  // chosen.
  if (!m_state.m_inputs.operating) return true;
  if (!m_state.m_formSnapshot) return false;
  const Json *fields = json::find(*m_state.m_formSnapshot, "fields");
  if (fields == nullptr || !fields->is_array()) return false;
  // One matching field is enough; an empty field list ends in false.
  for (const Json &field : *fields) {
    if (textAt(field, "source") == u"automatic") return true;
  }
  return false;
}

}  // namespace veltro::records

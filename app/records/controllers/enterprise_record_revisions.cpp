// The record's revisions: starting one, reviewing a pending one, and the read receipt.

#include "records/controllers/enterprise_record_revisions.h"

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

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRecordScreen)

namespace veltro::records {

using namespace record_reading;

// The record's own canRevise decides when it is there; the comparison with the record's user is
// only for records that lack it.
bool EnterpriseRecordRevisions::canReviseRecord() const {
  if (m_state.m_inputs.readOnly || !m_state.m_record) return false;
  if (isTrue(*m_state.m_record, "canRevise")) return true;
  // The key exists but is not true, so false, null or any other value refuses.
  if (json::find(*m_state.m_record, "canRevise")) return false;
  if (m_state.generated()) return false;
  return json::toInt(json::find(*m_state.m_record, "actorUserId"), 0) == m_state.m_inputs.workbench.userId();
}

// Returns a copy, which stays valid after m_record is replaced; reloadAfterReviewConflict relies
// on that.
std::optional<Json> EnterpriseRecordRevisions::pendingRevision() const {
  if (!m_state.m_record) return std::nullopt;
  const Json *pending = json::find(*m_state.m_record, "pendingRevision");
  if (!pending || !pending->is_object()) return std::nullopt;
  return *pending;
}

bool EnterpriseRecordRevisions::canReviewRevision() const {
  return !m_state.m_inputs.readOnly && m_state.m_record && pendingRevision() &&
         isTrue(*m_state.m_record, "canReviewRevision");
}

void EnterpriseRecordRevisions::beginRevision() {
  // A record has one revision at a time, so a pending one blocks a new start.
  if (!canReviseRecord() || pendingRevision()) return;
  m_revising = true;
  ++m_state.m_formKey;
  m_state.m_carried = Json::object();
  Q_EMIT m_state.changed();
}

void EnterpriseRecordRevisions::setRevisionReason(const QString &text) {
  if (text == m_revisionReason) return;
  m_revisionReason = text;
  Q_EMIT m_state.changed();
}

Json EnterpriseRecordRevisions::revisionFields() const {
  Json fields = Json::array();
  if (!m_state.m_formSnapshot) return fields;
  // No set at all means every field is allowed; an empty set allows none.
  const std::optional<QSet<QString>> editable = m_state.editableFieldIds();
  for (const Json &field : enterpriseRows(
           json::find(*m_state.m_formSnapshot, "fields") ? *json::find(*m_state.m_formSnapshot, "fields") : Json())) {
    if (!editable) {
      fields.push_back(field);
    } else if (editable->contains(fieldKeyOf(field))) {
      Json copy = field;
      // EnterpriseRecordFieldsState locks any field with defaultKind, so an editable field has to
      // lose it. Erasing it on a copy leaves the form snapshot as it was.
      copy.erase("defaultKind");
      fields.push_back(copy);
    }
  }
  return fields;
}

// The texts are taken by value because the coroutine goes on using them after it suspends, when
// the caller's strings may be gone. A blank basis or a request still under way ends it without a
// message.
QCoro::Task<> EnterpriseRecordRevisions::reviewRevision(QString decision, QString basis) {
  if (!m_state.m_open || !m_state.isCurrent() || !m_state.m_record || m_state.m_busy || basis.trimmed().isEmpty())
    co_return;
  // Taken before the first co_await. After each one the guard is tested before any member is
  // touched, since the screen may have closed meanwhile.
  const async::Guard guard = m_state.openGuard();
  m_state.m_busy = true;
  m_state.setError(std::nullopt);
  Q_EMIT m_state.changed();
  bool conflict = false;
  try {
    const Json *revision = json::find(*m_state.m_record, "revision");
    // Lands in catch (...) below, like a missing service, and so shows the unconfirmed text.
    if (!revision || !revision->is_number()) throw std::runtime_error("record without revision");
    const QString id = textAt(*m_state.m_record, "id");
    if (!m_state.m_inputs.service) throw std::runtime_error("no service");
    const qint64 expected = json::toInt(*revision);
    // The id is asked for by the full content of the decision. The basis is trimmed here as in the
    // call, so extra spaces alone do not make a different request.
    const QString requestId = m_reviewRequest.idFor(json::dumpCompact(Json{{"id", json::str(id)},
                                                                           {"revision", expected},
                                                                           {"decision", json::str(decision)},
                                                                           {"reason", json::str(basis.trimmed())}}));
    co_await m_state.m_inputs.service->reviewRecordRevision(decision, expected, id, basis.trimmed(), requestId);
    if (!guard) co_return;
    m_reviewRequest.answered();
    // The record is read again instead of being patched, so the screen shows the state after the
    // decision.
    const Json reread = co_await m_state.m_inputs.service->formRecord(id);
    if (!guard) co_return;
    if (m_state.m_open && m_state.isCurrent()) m_state.m_record = reread;
  } catch (const work::EnterpriseWorkException &e) {
    // An EnterpriseWorkException counts as an answer, whereas the catch (...) below does not call
    // answered() because the outcome is unknown.
    if (guard) m_reviewRequest.answered();
    if (guard && m_state.m_open && m_state.isCurrent()) {
      if (e.errorCode() == 409) {
        // Only noted here, because C++ does not allow co_await inside a catch handler; the reload
        // follows after the try block.
        conflict = true;
      } else {
        m_state.setError(e.message());
      }
    }
  } catch (...) {
    if (guard && m_state.m_open && m_state.isCurrent()) m_state.setError(QString::fromUtf16(kReviewUnconfirmedText));
  }
  // Decided elsewhere meanwhile: the record as it is now replaces the stale revision, and the
  // basis the user typed stays for another decision.
  if (conflict && guard && m_state.m_open && m_state.isCurrent()) co_await reloadAfterReviewConflict();
  if (!guard || !m_state.m_open) co_return;
  // Cleared only after a conflict reload has finished, so no second decision can start while the
  // record is being replaced.
  m_state.m_busy = false;
  Q_EMIT m_state.changed();
}

QCoro::Task<> EnterpriseRecordRevisions::reloadAfterReviewConflict() {
  const async::Guard guard = m_state.openGuard();
  const QString id = m_state.m_record ? textAt(*m_state.m_record, "id") : QString();
  // Must be read before m_record is replaced, or there would be nothing to compare with.
  const std::optional<Json> before = pendingRevision();
  try {
    const Json reread = co_await m_state.m_inputs.service->formRecord(id);
    if (!guard || !m_state.m_open || !m_state.isCurrent()) co_return;
    m_state.m_record = reread;
  } catch (...) {
    // The old record stays in place when the reload fails.
    if (guard && m_state.m_open && m_state.isCurrent()) m_state.setError(QString::fromUtf16(kReviewUnconfirmedText));
    co_return;
  }
  const std::optional<Json> now = pendingRevision();
  if (!now) {
    // Three outcomes: nothing pending now means settled, the same revision id means only the
    // record was reloaded, and a different id, say "7" before and "8" now, means the revision was
    // replaced.
    m_state.setError(QString::fromUtf16(kRevisionSettledText));
  } else if (before && textAt(*before, "id") == textAt(*now, "id")) {
    m_state.setError(QString::fromUtf16(kRecordReloadedText));
  } else {
    m_state.setError(QString::fromUtf16(kRevisionReplacedText));
  }
}

QCoro::Task<> EnterpriseRecordRevisions::markRead() {
  if (!m_state.m_open || !m_state.isCurrent() || !m_state.m_record || !isTrue(*m_state.m_record, "unread") ||
      !m_state.m_inputs.service)
    co_return;
  const async::Guard guard = m_state.openGuard();
  const QString id = textAt(*m_state.m_record, "id");
  const Json *revisionValue = json::find(*m_state.m_record, "revision");
  if (!revisionValue || !revisionValue->is_number()) co_return;
  // Kept to compare with the record on screen once the answer arrives.
  const qint64 revision = json::toInt(*revisionValue);
  try {
    const Json answer = co_await m_state.m_inputs.service->markRecordRead(id, revision);
    if (!guard || !m_state.m_open || !m_state.isCurrent() || !m_state.m_record) co_return;
    const Json *unread = json::find(answer, "unread");
    if (!unread || !unread->is_boolean()) co_return;
    const Json *now = json::find(*m_state.m_record, "revision");
    // The answer applies only to the record and revision it was sent for. If revision 4 was
    // reported read and the screen now holds 5, it is dropped and 5 keeps its own unread state.
    if (textAt(*m_state.m_record, "id") != id || !now || !now->is_number() || json::toInt(*now) != revision) co_return;
    (*m_state.m_record)["unread"] = *unread;
    // readRevision is optional in the answer; without it the old entry stays.
    if (const Json *read = json::find(answer, "readRevision")) (*m_state.m_record)["readRevision"] = *read;
    Q_EMIT m_state.changed();
  } catch (...) {
    // A read receipt that did not arrive stays silent; the next opening sends it again.
    qCInfo(lcRecordScreen) << "read receipt not sent:" << async::exceptionMessage(std::current_exception());
  }
}

}  // namespace veltro::records

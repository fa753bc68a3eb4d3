// The record's details beside its form fields.

#include "records/controllers/enterprise_record_details.h"

#include "records/controllers/enterprise_record_screen_state.h"

namespace veltro::records {

void EnterpriseRecordDetails::setRunId(const QString &text) {
  if (text == m_runId) return;
  m_runId = text;
  m_state.uiChanged();
}

void EnterpriseRecordDetails::setFreeText(const QString &text) {
  if (text == m_freeText) return;
  m_freeText = text;
  m_state.uiChanged();
}

void EnterpriseRecordDetails::setProxyReason(const QString &text) {
  if (text == m_proxyReason) return;
  m_proxyReason = text;
  m_state.uiChanged();
}

// QDateTime compares instants, so the same moment given in another time zone changes nothing. An
// invalid time is ignored and the last one stays. The draft is scheduled here directly, after the
// new value is stored.
void EnterpriseRecordDetails::setOccurredAt(const QDateTime &local) {
  if (!local.isValid() || local == m_occurredAt) return;
  m_occurredAt = local.toLocalTime();
  Q_EMIT m_state.changed();
  m_state.m_drafts.scheduleDraft(true);
}

// The note can only be turned on here, and repeated calls notify nobody.
void EnterpriseRecordDetails::showNote() {
  if (m_noteShown) return;
  m_noteShown = true;
  Q_EMIT m_state.changed();
}

}  // namespace veltro::records

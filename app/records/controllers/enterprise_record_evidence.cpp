// The record's evidence: attached materials and photo or voice captures.

#include "records/controllers/enterprise_record_evidence.h"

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

// Gathers the files and captures that go with the record and leaves the sending to the drafts.
// Files from either source are added by "fileId", skipping empty ids and those already attached or
// repeated in the same batch. m_captures holds the callbacks that persistRecord runs after an
// accepted save. addAttachments and addCapture ask for a draft without delay, while capture()
// first waits for the workspace and then changes the state only if the same screen is still there.
void EnterpriseRecordEvidence::addAttachments(const QList<Json> &materials) {
  if (materials.isEmpty() || !m_state.m_open || !m_state.isCurrent()) return;
  QSet<QString> known;
  for (const Json &row : m_attachments) known.insert(textAt(row, "fileId"));
  for (const Json &material : materials) {
    const QString id = textAt(material, "fileId");
    if (id.isEmpty() || known.contains(id)) continue;
    known.insert(id);
    m_attachments.push_back(Json{{"fileId", json::find(material, "fileId") ? *json::find(material, "fileId") : Json()},
                                 {"name", json::find(material, "name") ? *json::find(material, "name") : Json()}});
  }
  Q_EMIT m_state.changed();
  m_state.m_drafts.scheduleDraft(true);
}

// If autosave is off, as during a revision, the capture stays in the list and goes with the
// submit.
void EnterpriseRecordEvidence::addCapture(EnterpriseCaptureResult capture) {
  m_captures << std::move(capture);
  Q_EMIT m_state.changed();
  m_state.m_drafts.scheduleDraft(true);
}

QCoro::Task<> EnterpriseRecordEvidence::capture() {
  if (!m_state.m_inputs.captureEvidence) co_return;
  if (!m_state.m_object) {
    m_state.setError(QString::fromUtf16(EnterpriseRecordDrafts::kNoObjectText));
    Q_EMIT m_state.changed();
    co_return;
  }
  const async::Guard guard = m_state.openGuard();
  // The object and ids are read before the wait, so the request describes the record as it was
  // when the capture began.
  const Json object = *m_state.m_object;
  const QString recordId = m_state.m_record ? textAt(*m_state.m_record, "id") : QString();
  const QString formId = m_state.m_formSnapshot ? textAt(*m_state.m_formSnapshot, "id") : QString();
  EnterpriseCaseCaptureRequest request;
  // Record "r7" with form "f2" gives "record:r7:f2"; a record without an id uses its object key,
  // and one without a form ends in "note".
  request.draftKey = QStringLiteral("record:") +
                     (recordId.isEmpty() ? EnterpriseRecordScreenState::objectKey(object) : recordId) + u':' +
                     (formId.isEmpty() ? QStringLiteral("note") : formId);
  request.domain = m_state.m_domain;
  QString type = json::toText(json::firstNonNull(object, {"objectType", "type"}));
  request.objectType = type.isEmpty() ? QStringLiteral("project") : type;
  request.objectId = json::toText(json::firstNonNull(object, {"objectId", "id"}));
  // Once a capture is held, the note is passed on even when it has been emptied.
  if (!m_state.m_details.freeText().isEmpty() || !m_captures.isEmpty())
    request.initialText = m_state.m_details.freeText();
  const std::optional<EnterpriseCaseCapture> result = co_await m_state.m_inputs.captureEvidence(std::move(request));
  if (!result || !(guard && m_state.stillHere(guard))) co_return;
  // The new id lets persistRecord remove exactly this capture after its save.
  m_captures << EnterpriseCaptureResult{uuid::uuidV4(), result->confirmSaved};
  QSet<QString> known;
  for (const Json &row : m_attachments) known.insert(textAt(row, "fileId"));
  for (const Json &file : result->files) {
    const QString id = textAt(file, "fileId");
    if (id.isEmpty() || known.contains(id)) continue;
    known.insert(id);
    m_attachments.push_back(Json{{"fileId", json::find(file, "fileId") ? *json::find(file, "fileId") : Json()},
                                 {"name", json::find(file, "name") ? *json::find(file, "name") : Json()}});
  }
  // Only a changed note saves at once; the files and the capture go with the next save.
  if (result->text != m_state.m_details.freeText()) {
    m_state.m_details.setFreeText(result->text);
  } else {
    Q_EMIT m_state.changed();
  }
}

}  // namespace veltro::records

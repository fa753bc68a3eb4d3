#pragma once
// The record's evidence, owned by the record state: the materials attached to it and the photo
// and voice captures that go with its next save.

#include "records/models/enterprise_evidence_capture.h"
#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace veltro::records {

class EnterpriseRecordScreenState;

// A photo or voice capture handed back by the workspace's evidence capture: the uploaded files
// ({"fileId", "name"}) and the note; its local draft is confirmed (marked saved, note removed) once
// the record that carries it was saved.
struct EnterpriseCaptureResult {
  QString id;
  std::function<QCoro::Task<>()> confirmSaved;
  QString text;
  QList<Json> files;
};

class EnterpriseRecordEvidence {
 public:
  explicit EnterpriseRecordEvidence(EnterpriseRecordScreenState &state) : m_state(state) {}
  EnterpriseRecordEvidence(const EnterpriseRecordEvidence &) = delete;
  EnterpriseRecordEvidence &operator=(const EnterpriseRecordEvidence &) = delete;

  [[nodiscard]] const Json &attachments() const { return m_attachments; }
  [[nodiscard]] const QList<EnterpriseCaptureResult> &captures() const { return m_captures; }
  // Materials chosen as evidence ({"fileId", "name"} maps); already attached ones are skipped, but
  // a non-empty choice saves the draft at once.
  void addAttachments(const QList<Json> &materials);
  void addCapture(EnterpriseCaptureResult capture);
  // "拍照或语音补充": the capture's note becomes the free text and its files are attached.
  QCoro::Task<> capture();

 private:
  friend class EnterpriseRecordScreenState;
  friend class EnterpriseRecordDrafts;
  friend class EnterpriseRecordChoice;

  EnterpriseRecordScreenState &m_state;
  Json m_attachments = Json::array();
  QList<EnterpriseCaptureResult> m_captures;
};

}  // namespace veltro::records

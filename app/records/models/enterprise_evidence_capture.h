#pragma once
// What the workspace's photo and voice evidence capture is asked and answers, shared by the record
// screen and the case pages: the capture's text, the files it uploaded ({"fileId", "name"}) and the
// step that removes its local draft once the record or case took it.

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::records {

struct EnterpriseCaseCapture {
  QString text;
  QList<Json> files;
  std::function<QCoro::Task<>()> confirmSaved;
};

struct EnterpriseCaseCaptureRequest {
  QString draftKey;
  QString domain;
  QString objectType;
  QString objectId;
  std::optional<QString> caseId;
  std::optional<QString> initialText;
};

using EnterpriseCaptureEvidence = std::function<QCoro::Task<std::optional<EnterpriseCaseCapture>>(EnterpriseCaseCaptureRequest)>;

}  // namespace veltro::records

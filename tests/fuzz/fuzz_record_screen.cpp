// The record screen's reading of server maps: a workbench, an opened record, an object and a routine
// task start a screen state, which then answers its template list, selectable objects, rules, the
// "save_record" payload and the revision fields. The input is one JSON document whose members
// "workbench", "record", "object" and "task" take those roles. Only the readers' type and format
// errors may leave; every payload must carry its fixed keys, and a JSON number near the limits must
// not overflow (UBSan runs here).

#include "records/controllers/enterprise_record_screen_state.h"
#include "foundation/json/json.h"
#include "fuzz_support.h"
#include "api/api_type_error.h"

#include <QCoreApplication>

using namespace veltro;
using namespace veltro::records;

namespace {

std::optional<Json> member(const Json &document, const char *key) {
  const Json *value = json::find(document, key);
  if (!value || !value->is_object()) return std::nullopt;
  return *value;
}

void checkPayload(const Json &payload, const QString &status) {
  FUZZ_CHECK(payload.is_object());
  for (const char *key : {"domain", "objectType", "objectId", "objectName", "title", "occurredAt", "status", "values", "attachments"})
    FUZZ_CHECK(payload.contains(key));
  FUZZ_CHECK(payload["values"].is_object());
  FUZZ_CHECK(payload["attachments"].is_array());
  FUZZ_CHECK(json::textOf(payload["status"]) == status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_record_screen";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  Json document;
  try {
    document = json::parse(QByteArrayView(fuzz::bytes(data, size)));
  } catch (const std::exception &) {
    return 0;
  }
  if (!document.is_object()) return 0;
  for (const bool operating : {false, true}) {
    try {
      EnterpriseRecordScreenInputs inputs;
      inputs.workbench = work::EnterpriseWorkbench::fromJson(member(document, "workbench").value_or(Json::object()));
      inputs.record = member(document, "record");
      inputs.object = member(document, "object");
      inputs.operating = operating;
      if (const std::optional<Json> task = member(document, "task")) inputs.routineTask = work::EnterpriseRoutineTask::fromJson(*task);
      EnterpriseRecordScreenState state(inputs);
      (void)state.choice().templates();
      (void)state.choice().operatingTemplates();
      (void)state.choice().objects();
      (void)state.form();
      (void)state.revisions().canReviseRecord();
      (void)state.choice().canConfigure();
      (void)state.drafts().draftStatus();
      (void)state.drafts().unsaved();
      (void)state.revisions().revisionFields();
      (void)state.formInitialValues();
      const Json draft = state.drafts().recordInput(QStringLiteral("draft"));
      checkPayload(draft, QStringLiteral("draft"));
      checkPayload(state.drafts().recordInput(QStringLiteral("submitted")), QStringLiteral("submitted"));
      // The payload is built from the state alone: twice the same.
      FUZZ_CHECK(state.drafts().recordInput(QStringLiteral("draft")) == draft);
      FUZZ_CHECK(!state.drafts().uiDraft().isEmpty());
    } catch (const api::ApiTypeError &) {
    }
  }
  return 0;
}

/*
 * Reads site plan documents, pages of them and task statuses from JSON into typed values. Small
 * helpers separate three cases: an absent or null field, a field of the wrong type, and a usable
 * value. Required fields and most optional ones throw ApiTypeError on a wrong type, while a few
 * flags and wrapper fields simply count as unset. Pages and statuses build on the document reader,
 * so an error inside a document ends the whole read and no partial object is returned.
 */
#include "inspection/inspection_layout.h"

#include "api/api_type_error.h"

#include <cmath>
#include <limits>

namespace veltro::inspection {

namespace {

// The texts complete one sentence, such as: site plan: "labels" is not a list. Because it never
// returns, callers may use the value right after their check.
[[noreturn]] void typeError(const char *key, const char *wanted) {
  throw api::ApiTypeError(std::string("site plan: \"") + key + "\" is not " + wanted);
}

// Treats an explicit null like an absent key, which lets the optional readers and required() share
// one rule.
const Json *present(const Json &map, const char *key) {
  const Json *value = json::find(map, key);
  return value != nullptr && !value->is_null() ? value : nullptr;
}

// A JSON number cut to its integer part; far outside the range it saturates rather than overflows.
qint64 truncated(const Json &value) {
  // Tested first because is_number_integer() is also true for unsigned values, and one above the
  // signed maximum would turn negative there.
  if (value.is_number_unsigned()) {
    const auto whole = value.get<std::uint64_t>();
    return whole > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(whole);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  // Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. The limits below are 2^63 as a double;
  // converting a value at or beyond the upper one to qint64 would be undefined.
  const double cut = std::trunc(value.get<double>());
  if (cut >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
  if (cut <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
  return qint64(cut);
}

// Absent or null gives none, but a value of another type throws, so a malformed field is not
// mistaken for a missing one.
std::optional<qint64> optionalNumber(const Json &map, const char *key) {
  const Json *value = present(map, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number()) typeError(key, "a number");
  return truncated(*value);
}

std::optional<QString> optionalText(const Json &map, const char *key) {
  const Json *value = present(map, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) typeError(key, "a text");
  return json::qstr(value->get_ref<const std::string &>());
}

std::optional<bool> optionalFlag(const Json &map, const char *key) {
  const Json *value = present(map, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) typeError(key, "a boolean");
  return value->get<bool>();
}

// The reference points into the given map and lives no longer than it does.
const Json &required(const Json &map, const char *key) {
  const Json *value = present(map, key);
  if (value == nullptr) typeError(key, "present");
  return *value;
}

}  // namespace

InspectionLayoutDocument InspectionLayoutDocument::fromJson(const Json &map) {
  if (!map.is_object()) typeError("document", "an object");
  InspectionLayoutDocument document;
  document.taskId = optionalNumber(map, "taskId");
  document.requestId = optionalText(map, "requestId");
  const Json *origin = json::find(map, "origin");
  // Read leniently: an origin that is missing, not a text or unknown means the plan is not an
  // existing scene.
  document.existingScene = origin != nullptr && origin->is_string() && origin->get_ref<const std::string &>() == "existing_scene";
  // Without the flag, an existing scene is read-only and any other plan is editable. An explicit
  // flag wins in both cases.
  document.editable = optionalFlag(map, "editable").value_or(!document.existingScene);
  if (const Json *source = present(map, "source")) {
    if (!source->is_object()) typeError("source", "an object");
    document.source = *source;
  }
  // Defaults to whether a source was given, so the source must be read before this line.
  document.hasBackground = optionalFlag(map, "hasBackground").value_or(document.source.has_value());

  const Json &scene = required(map, "scene");
  if (!scene.is_object()) typeError("scene", "an object");
  const Json &revision = required(scene, "revision");
  if (!revision.is_number()) typeError("revision", "a number");
  document.revision = truncated(revision);
  document.scene = devices::SmartSceneMap::fromJson(scene);

  // Both lists must be present even when they are empty, and a single entry of the wrong type
  // rejects the document.
  const Json &labels = required(map, "labels");
  if (!labels.is_array()) typeError("labels", "a list");
  for (const Json &label : labels) {
    if (!label.is_object()) typeError("labels", "a list of objects");
    document.labels.append(label);
  }
  const Json &unresolved = required(map, "unresolved");
  if (!unresolved.is_array()) typeError("unresolved", "a list");
  for (const Json &item : unresolved) {
    if (!item.is_string()) typeError("unresolved", "a list of texts");
    document.unresolved.append(json::qstr(item.get_ref<const std::string &>()));
  }
  return document;
}

InspectionLayoutPage InspectionLayoutPage::fromJson(const Json &map) {
  if (!map.is_object()) typeError("page", "an object");
  InspectionLayoutPage page;
  const Json &items = required(map, "items");
  if (!items.is_array()) typeError("items", "a list");
  // One malformed document fails the whole page; items are not skipped.
  for (const Json &item : items) page.items.append(InspectionLayoutDocument::fromJson(item));
  const Json *more = json::find(map, "hasMore");
  // Anything but a boolean true means there are no more pages.
  page.hasMore = more != nullptr && more->is_boolean() && more->get<bool>();
  page.nextTaskId = optionalNumber(map, "nextTaskId");
  return page;
}

InspectionLayoutStatus InspectionLayoutStatus::fromJson(const Json &map) {
  if (!map.is_object()) typeError("status", "an object");
  InspectionLayoutStatus status;
  const Json &taskId = required(map, "taskId");
  if (!taskId.is_number()) typeError("taskId", "a number");
  status.taskId = truncated(taskId);
  const Json &requestId = required(map, "requestId");
  if (!requestId.is_string()) typeError("requestId", "a text");
  status.requestId = json::qstr(requestId.get_ref<const std::string &>());
  const Json &state = required(map, "state");
  if (!state.is_string()) typeError("state", "a text");
  status.state = json::qstr(state.get_ref<const std::string &>());
  status.stage = optionalText(map, "stage").value_or(QString());
  const Json *result = json::find(map, "result");
  // The plan comes in one of two shapes: nested under "result", or spread over the status object
  // itself, recognised by its "scene". In the second shape the same map is read again as a
  // document, so it must also hold "labels" and "unresolved". With neither shape the result stays
  // unset.
  if (result != nullptr && result->is_object()) {
    status.result = InspectionLayoutDocument::fromJson(*result);
  } else if (const Json *scene = json::find(map, "scene"); scene != nullptr && scene->is_object()) {
    status.result = InspectionLayoutDocument::fromJson(map);
  }
  // An error that is not an object is ignored, and the key and message keep their defaults.
  if (const Json *error = json::find(map, "error"); error != nullptr && error->is_object()) {
    status.errorKey = json::toText(json::find(*error, "errorKey"));
    status.message = json::toText(json::find(*error, "message"));
  }
  return status;
}

}  // namespace veltro::inspection

// Development service: cases of the enterprise workflow and the resource visibility requests.
//
// The demo user holds every role (reporter, coordinator, assignee, reviewer), so one person can walk
// a case from its report to its closing: "create_case" (with a workflow template the case goes to
// the user at once, without one it waits for dispatch), "case_action" with all fifteen actions
// moving the case's state and its current step, the history growing with each; the allowed actions
// follow the state. A stale "expectedRevision" answers 409. The visibility actions ask to hide a
// record draft, confirm, reject or restore it, or delete it; "resource_request" reads a request
// with the draft kept with it.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;

// Gives an empty string for a missing key, a null, a fraction or a value that is no object.
// Integers become decimal text, so ids match whether they were sent as numbers or strings.
QString text(const Json &object, const char *key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number_integer()) return QString::number(it->get<qint64>());
  return {};
}

// UTC with milliseconds, so steps taken within the same second can still show different times in a
// history.
std::string nowIso() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString(); }

// Accepts JSON integers only: the string "2" and the fraction 2.0 both give the fallback. The
// revision checks pass -1 as the fallback for this reason.
qint64 number(const Json &object, const char *key, qint64 fallback = 0) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return fallback;
  return it->get<qint64>();
}

// Looks the user up among the participants, so those must be in the workbench before a history is
// written. A user who is not found gets the demo user's name.
std::string nameOf(const Json &workbench, qint64 userId) {
  for (const Json &person : workbench.value("participants", Json::array())) {
    if (number(person, "userId") == userId) return person.value("name", "");
  }
  return "陈思远";
}

// Every new step gets its own copy of this form, so a step carries the fields it was created with.
// The first field is required; the second has a unit and does not say that it is required.
Json demoFormSnapshot() {
  return Json{{"name", "问题整改记录"},
              {"version", 2},
              {"attachmentsRequired", false},
              {"fields", Json::array({{{"key", "measure"}, {"label", "整改措施"}, {"type", "text"}, {"required", true}},
                                      {{"key", "cod"}, {"label", "整改后COD"}, {"type", "number"}, {"unit", "mg/L"}}})}};
}

// A step has two separate values: "state" follows the case, and "deliveryState" says whether the
// assignee has accepted it. It starts as assigned and pending, which makes allowedFor offer
// "receive" first. The two lists start as arrays so that submissions and reviews can be appended.
Json newStep(const std::string &id, const std::string &title, qint64 assignee, qint64 reviewer, const std::string &requirements) {
  return Json{{"id", id},
              {"title", title},
              {"type", "handle"},
              {"state", "assigned"},
              {"deliveryState", "pending"},
              {"assigneeUserId", assignee},
              {"reviewerUserId", reviewer},
              {"requirements", requirements},
              {"formSnapshot", demoFormSnapshot()},
              {"submissions", Json::array()},
              {"reviews", Json::array()}};
}

// Returns a pointer into the row's own steps, so writing through it changes the case. It is null
// when the case has no steps or none with the current id, as in a case created without a template,
// and it is invalid once a step is appended.
Json *currentStep(Json &row) {
  const QString id = text(row, "currentStepId");
  if (!row.contains("steps") || !row["steps"].is_array()) return nullptr;
  for (Json &step : row["steps"]) {
    if (text(step, "id") == id) return &step;
  }
  return nullptr;
}

// What the demo user may do now (every role is theirs).
Json allowedFor(Json &row) {
  const QString state = text(row, "state");
  const Json *step = currentStep(row);
  // A case without a current step counts as not accepted.
  const bool accepted = step && text(*step, "deliveryState") == u"accepted";
  if (state == u"draft") return Json::array({"report", "cancel"});
  if (state == u"reported" || state == u"needs_coordination") return Json::array({"dispatch", "add_step", "handover", "cancel"});
  // The assigned state has two halves. Before "receive" the assignee may accept, send back or
  // cancel; afterwards work can start or be submitted directly, and "cancel" and
  // "return_assignment" are gone.
  if (state == u"assigned") {
    if (!accepted) return Json::array({"receive", "return_assignment", "unable", "handover", "cancel"});
    return Json::array({"start", "submit", "save_draft", "wait", "unable", "handover"});
  }
  if (state == u"handling" || state == u"waiting" || state == u"returned") {
    // The three states share one list, so a returned or waiting case can be submitted again
    // without "start" in between.
    return Json::array({"start", "submit", "save_draft", "wait", "unable", "add_step", "handover"});
  }
  if (state == u"submitted") return Json::array({"approve", "request_supplement", "needs_processing"});
  // Closed and cancelled cases end up here with no actions, which makes caseAction refuse whatever
  // is sent for them.
  return Json::array();
}

// Writes the same state to the case and its current step. When the step changes as well,
// currentStepId must be set first, or the old step gets the new state.
void setState(Json &row, const char *state) {
  row["state"] = state;
  if (Json *step = currentStep(row)) (*step)["state"] = state;
}

// Reads user 2's name from the participants, so they must already be set; otherwise the report
// would carry the demo user's name. The revision of 2 matches the two history rows, the report and
// the dispatch.
Json demoCase(const Json &workbench) {
  Json row{{"id", "c1"},
           {"title", "雨水排口发现油污"},
           {"state", "handling"},
           {"domain", "operations"},
           {"objectType", "facility"},
           {"objectId", "a1"},
           {"objectName", "1号污水处理站"},
           {"requirements", "雨水排口YS-01出现油膜，请查明来源并清理，留存处理前后照片。"},
           {"revision", 2},
           {"reporterUserId", 2},
           {"coordinatorUserId", 1},
           {"assigneeUserId", 1},
           {"reviewerUserId", 1},
           {"dueAt", QDateTime::currentDateTimeUtc().addDays(3).toString(Qt::ISODateWithMs).toStdString()},
           {"attachments", Json::array({{{"fileId", 9101}, {"name", "油污现场照片.jpg"}}})},
           {"currentStepId", "s1"},
           {"steps", Json::array({newStep("s1", "查明来源并清理", 1, 1, "雨水排口YS-01出现油膜，请查明来源并清理，留存处理前后照片。")})},
           {"history", Json::array({{{"action", "report"}, {"actorName", nameOf(workbench, 2)}, {"at", nowIso()},
                                     {"details", {{"reason", "巡检发现"}}}},
                                    {{"action", "dispatch"}, {"actorName", "陈思远"}, {"at", nowIso()}}})}};
  (*currentStep(row))["state"] = "handling";
  (*currentStep(row))["deliveryState"] = "accepted";
  // Worked out last, because it reads the state and the current step that the lines above change
  // from their starting values.
  row["allowedActions"] = allowedFor(row);
  return row;
}

// Checks that the list exists first, since operator[] would add an empty one to the workbench. The
// pointer leads into the list itself and is valid only until that list grows or is replaced.
Json *findIn(Json &workbench, const char *list, const QString &id) {
  if (!workbench.contains(list)) return nullptr;
  for (Json &row : workbench[list]) {
    if (text(row, "id") == id) return &row;
  }
  return nullptr;
}

// Records the step as done by user 1, the demo user, whoever the case is assigned to.
void history(Json &row, const Json &workbench, const QString &action, const Json &details) {
  row["history"].push_back(Json{{"action", action.toStdString()},
                                {"actorName", nameOf(workbench, 1)},
                                {"actorUserId", 1},
                                {"at", nowIso()},
                                {"details", details}});
}

// Keeps the workbench's task list in step with the cases the user works on.
void syncLists(Json &workbench) {
  // Builds the list anew from copies of the cases. A change to a case is not seen in the tasks
  // until this runs again, so it has to come after the last change to the row.
  Json tasks = Json::array();
  for (const Json &row : workbench["cases"]) {
    const QString state = text(row, "state");
    // Drafts are left out along with closed and cancelled cases; a reported case that waits for
    // dispatch is kept.
    if (state != u"closed" && state != u"cancelled" && state != u"draft") tasks.push_back(row);
  }
  workbench["myTasks"] = tasks;
}

// Checks in a fixed order: the case exists, the revision is current, the action is allowed.
// Nothing is changed until all three hold. Then one branch applies the action, and the shared
// lines at the end raise the revision, write the history and refresh the lists.
ServerReply caseAction(Json &workbench, const Json &body) {
  Json *row = findIn(workbench, "cases", text(body, "caseId"));
  if (row == nullptr) return DevService::error(QStringLiteral("事项不存在或已删除"), 404, 404);
  // A missing expectedRevision reads as -1 and a missing stored one as 0, so leaving it out cannot
  // match by accident. With the demo case at 2, sending 1 gives the conflict.
  if (number(body, "expectedRevision", -1) != number(*row, "revision")) {
    return DevService::error(QStringLiteral("事项已被他人更新，请刷新后重试"), 409, 409);
  }
  const QString action = text(body, "caseAction");
  bool allowed = false;
  // Compares with the list stored in the case, not a newly computed one. That is why every change
  // to a case must store allowedActions again.
  for (const Json &item : (*row)["allowedActions"]) allowed = allowed || (item.is_string() && item.get<std::string>() == action.toStdString());
  if (!allowed) return DevService::error(QStringLiteral("当前状态不能执行该操作，请刷新后核对"), 409, 409);
  Json details = Json::object();
  if (body.contains("reason")) details["reason"] = body["reason"];
  if (body.contains("result")) details["result"] = body["result"];
  // Points to the step that was current before the action. It may be null, so each branch tests it
  // before use.
  Json *step = currentStep(*row);
  const std::string actor = nameOf(workbench, 1);
  if (action == u"receive") {
    // The case stays in "assigned"; only the delivery changes, and allowedFor then switches to the
    // second half of that state.
    if (step) (*step)["deliveryState"] = "accepted";
  } else if (action == u"start") {
    setState(*row, "handling");
  } else if (action == u"report") {
    setState(*row, "reported");
  } else if (action == u"submit") {
    if (step) {
      (*step)["submissions"].push_back(Json{{"actorName", actor},
                                            {"result", body.value("result", "")},
                                            {"outcome", body.value("outcome", "resolved")},
                                            {"submittedAt", nowIso()},
                                            {"values", body.value("values", Json::object())},
                                            {"attachments", body.value("attachments", Json::array())}});
      // The saved draft is dropped once its values have been handed in as a submission.
      step->erase("draftValues");
    }
    // The submission is kept either way. With the outcome "resolved", or none given, the case goes
    // to the reviewer; any other outcome sends it back for coordination.
    const bool coordinate = body.value("outcome", "resolved") != "resolved";
    setState(*row, coordinate ? "needs_coordination" : "submitted");
  } else if (action == u"save_draft") {
    // Replaces the earlier draft as a whole. The state stays, but the revision still goes up at
    // the end, so the next request must send the new number.
    if (step) (*step)["draftValues"] = body.value("values", Json::object());
  } else if (action == u"approve") {
    if (step) (*step)["reviews"].push_back(Json{{"actorName", actor}, {"reason", body.value("reason", "")}});
    setState(*row, "closed");
    // setState has just written "closed" to the step too, so this line must follow it for the step
    // to end as "approved" while the case is closed.
    if (step) (*step)["state"] = "approved";
  } else if (action == u"request_supplement" || action == u"needs_processing") {
    if (step) (*step)["reviews"].push_back(Json{{"actorName", actor}, {"reason", body.value("reason", "")}});
    // Asking for more material and asking for more work differ just in the state they lead to;
    // both keep the same step current and open it for another submission.
    setState(*row, action == u"request_supplement" ? "returned" : "handling");
  } else if (action == u"wait") {
    setState(*row, "waiting");
  } else if (action == u"unable" || action == u"return_assignment") {
    // The case waits for a new dispatch, and its old step stays in the list with the same state.
    setState(*row, "needs_coordination");
  } else if (action == u"cancel") {
    setState(*row, "cancelled");
  } else if (action == u"handover") {
    (*row)["assigneeUserId"] = number(body, "toUserId", 1);
    // The case and its current step both name the assignee, so they change together. The state and
    // the reviewer stay as they are.
    if (step) (*step)["assigneeUserId"] = number(body, "toUserId", 1);
  } else if (action == u"dispatch" || action == u"add_step") {
    // Numbered from the count: with s1 present the new step is s2. This holds as long as steps are
    // not removed.
    const std::string id = "s" + std::to_string((*row)["steps"].size() + 1);
    const std::string title = action == u"add_step" ? body.value("title", "办理项") : "安排办理";
    Json added = newStep(id, title, number(body, "assigneeUserId", 1), number(body, "reviewerUserId", 1),
                         body.value("requirements", ""));
    // With a current step, an added step is queued and the work goes on where it was. Without one,
    // the new step keeps "assigned" and becomes current below.
    if (action == u"add_step" && step) added["state"] = "queued";
    (*row)["steps"].push_back(added);
    // The append above may have moved the steps in memory, so the old pointer is tested for null
    // here but no longer followed. A dispatch replaces the current step even if there is one.
    if (action == u"dispatch" || !step) {
      (*row)["currentStepId"] = id;
      (*row)["assigneeUserId"] = number(body, "assigneeUserId", 1);
      (*row)["reviewerUserId"] = number(body, "reviewerUserId", 1);
      // Comes after currentStepId is set, so the state reaches the new step and not the one it
      // replaces.
      setState(*row, "assigned");
    }
  } else {
    // Leaves before the revision and the history are touched, so a refused action does not count
    // as a change.
    return DevService::error(QStringLiteral("开发服务暂不支持该操作"), 400, 400);
  }
  (*row)["revision"] = number(*row, "revision") + 1;
  history(*row, workbench, action, details);
  (*row)["allowedActions"] = allowedFor(*row);
  // The tasks hold copies of the cases, so this follows the new revision, history and allowed
  // actions; run earlier, it would leave the task with the old ones.
  syncLists(workbench);
  return DevService::ok(*row);
}

ServerReply createCase(Json &workbench, const Json &body) {
  // Combines the count with the last five digits of the clock: with three cases at a time ending
  // in 53217 the id is c4-53217.
  const std::string id = "c" + std::to_string(workbench["cases"].size() + 1) + "-" +
                         std::to_string(QDateTime::currentMSecsSinceEpoch() % 100000);
  const bool draft = body.value("draft", false);
  // Only a string counts as a template; null or a missing key leaves the case for dispatch.
  const bool routed = body.contains("workflowTemplateId") && body["workflowTemplateId"].is_string();
  // A draft stays "draft" even with a template, though it then already has its step and assignee.
  // An assignee of 0 stands for nobody yet.
  Json row{{"id", id},
           {"title", body.value("title", "新事项")},
           {"state", draft ? "draft" : routed ? "assigned" : "reported"},
           {"domain", body.value("domain", "operations")},
           {"objectType", body.value("objectType", Json())},
           {"objectId", body.value("objectId", Json())},
           {"objectName", body.value("objectName", Json())},
           {"requirements", body.value("requirements", "")},
           {"revision", 1},
           {"reporterUserId", 1},
           {"coordinatorUserId", 1},
           {"assigneeUserId", routed ? 1 : 0},
           {"reviewerUserId", 1},
           {"attachments", body.value("attachments", Json::array())},
           {"steps", Json::array()},
           {"history", Json::array()}};
  // Copied only if sent, so a case without a due date lacks the key instead of holding null.
  if (body.contains("dueAt")) row["dueAt"] = body["dueAt"];
  if (body.contains("sourceId")) row["sourceId"] = body["sourceId"];
  if (routed) {
    // The step starts as pending, so a routed case that is no draft offers "receive" first.
    row["steps"].push_back(newStep("s1", "按流程办理", 1, 1, body.value("requirements", "")));
    row["currentStepId"] = "s1";
  }
  history(row, workbench, draft ? QStringLiteral("save_draft") : QStringLiteral("report"), Json::object());
  // Needs the state, the steps and currentStepId in place. The row is then copied into the list,
  // so anything set after that would be missing there.
  row["allowedActions"] = allowedFor(row);
  workbench["cases"].push_back(row);
  syncLists(workbench);
  return DevService::ok(row);
}

// ---- Resource visibility

Json demoDraftRecord() {
  // The values come in two shapes, an object with value and unit for the number and plain text for
  // the note. A request about this record must send expectedRevision 3.
  return Json{{"id", "draft-7"},
              {"title", "污水站运行日报（草稿）"},
              {"status", "draft"},
              {"isDraftResource", true},
              {"revision", 3},
              {"domain", "operations"},
              {"objectType", "facility"},
              {"objectId", "a1"},
              {"actorUserId", 1},
              {"actorName", "陈思远"},
              {"updatedAt", nowIso()},
              {"formName", "污水站运行日报"},
              {"formSnapshot", {{"name", "污水站运行日报"},
                                {"fields", Json::array({{{"key", "flow"}, {"label", "处理水量"}, {"type", "number"}, {"unit", "m³"}},
                                                        {{"key", "note"}, {"label", "运行情况"}, {"type", "text"}}})}}},
              {"values", {{"flow", {{"value", 820}, {"unit", "m³"}}}, {"note", "设备运行正常"}}},
              {"visibilityActions", Json::array({"request_resource_hide", "delete_draft"})}};
}

// Maps the client's resource kind to a workbench list. An unknown kind gives null, the same as an
// unknown id, so both end as not found.
Json *findResource(Json &workbench, const QString &kind, const QString &id) {
  if (kind == u"records") return findIn(workbench, "recentRecords", id);
  if (kind == u"business_entries") return findIn(workbench, "businessEntries", id);
  return nullptr;
}

// Handles two groups. Hide, restore and delete name a resource; confirm and reject name a request.
// The revision compared is that of the thing named, so the client has to send the resource's for
// the first group's hide and delete, and the request's for the second.
ServerReply visibilityWrite(Json &workbench, const QString &action, const Json &body) {
  if (action == u"request_resource_hide" || action == u"restore_resource" || action == u"delete_draft") {
    const QString kind = text(body, "resourceKind");
    const QString id = text(body, "resourceId");
    Json *resource = findResource(workbench, kind, id);
    // Handled ahead of the lookup check below, so the requests are closed even when the resource
    // is no longer in its list.
    if (action == u"restore_resource") {
      for (Json &request : workbench["resourceRequests"]) {
        // A pending or rejected request for the same resource keeps its state; only a confirmed
        // one turns into "restored".
        if (text(request, "resourceId") == id && text(request, "state") == u"confirmed") {
          request["state"] = "restored";
          request["allowedActions"] = Json::array();
          request["isCurrentHideSource"] = false;
          request["revision"] = number(request, "revision") + 1;
        }
      }
      if (resource) {
        resource->erase("hidden");
        (*resource)["visibilityActions"] = Json::array({"request_resource_hide", "delete_draft"});
      }
      return DevService::ok(Json{{"resourceKind", kind.toStdString()}, {"resourceId", id.toStdString()}, {"status", "restored"}});
    }
    if (resource == nullptr) return DevService::error(QStringLiteral("资料不存在或已删除"), 404, 404);
    if (number(body, "expectedRevision", -1) != number(*resource, "revision")) {
      return DevService::error(QStringLiteral("资料已更新，请刷新后重试"), 409, 409);
    }
    if (action == u"delete_draft") {
      // The list is rebuilt without the draft. That invalidates the pointer to the resource, which
      // is not used afterwards.
      Json kept = Json::array();
      for (const Json &row : workbench["recentRecords"]) {
        if (text(row, "id") != id) kept.push_back(row);
      }
      workbench["recentRecords"] = kept;
      return DevService::ok(Json{{"deleted", true}});
    }
    // A missing request list reads as null with size 0, so the first request is rq1.
    const std::string requestId = "rq" + std::to_string(workbench["resourceRequests"].size() + 1);
    // Decides how the request is marked: for the demo record draft-7, whose status is "draft",
    // isDraftDeletion becomes true.
    const bool draft = text(*resource, "status") == u"draft";
    // Title, summary and revision are copied as they are now, so the request still describes the
    // resource if that changes or goes away. The resource itself is not hidden until the request
    // is confirmed.
    Json request{{"id", requestId},
                 {"revision", 1},
                 {"state", "pending"},
                 {"resourceKind", kind.toStdString()},
                 {"resourceId", id.toStdString()},
                 {"resourceRevision", number(*resource, "revision")},
                 {"isDraftDeletion", draft},
                 {"title", resource->value("title", "业务资料")},
                 {"reason", body.value("reason", "")},
                 {"reporterName", "陈思远"},
                 {"createdAt", nowIso()},
                 {"canViewContent", true},
                 {"resourceSummary", {{"formName", resource->value("formName", "")},
                                      {"title", resource->value("title", "")},
                                      {"actorName", resource->value("actorName", "")},
                                      {"updatedAt", resource->value("updatedAt", nowIso())}}},
                 {"resourceStatusNow", resource->value("status", "")},
                 {"contentChanged", false},
                 {"allowedActions", Json::array({"confirm_resource_hide", "reject_resource_hide"})},
                 {"isCurrentHideSource", false}};
    // The resource then loses its visibility actions, so the client is offered no second request
    // while this one is pending; a rejection gives them back.
    workbench["resourceRequests"].push_back(request);
    (*resource)["visibilityActions"] = Json::array();
    return DevService::ok(request);
  }
  // confirm / reject: by the request.
  Json *request = findIn(workbench, "resourceRequests", text(body, "requestCaseId"));
  if (request == nullptr) return DevService::error(QStringLiteral("申请不存在"), 404, 404);
  if (number(body, "expectedRevision", -1) != number(*request, "revision")) {
    return DevService::error(QStringLiteral("申请已更新，请刷新后重试"), 409, 409);
  }
  // May be null if the draft was deleted after the request was made. The request is still decided,
  // and only the changes to the resource are skipped.
  Json *resource = findResource(workbench, text(*request, "resourceKind"), text(*request, "resourceId"));
  (*request)["revision"] = number(*request, "revision") + 1;
  if (action == u"confirm_resource_hide") {
    (*request)["state"] = "confirmed";
    (*request)["isCurrentHideSource"] = true;
    (*request)["allowedActions"] = Json::array({"restore_resource"});
    // Hiding sets a flag and leaves "restore_resource" as the one action; the resource stays in
    // its list, so it can be found again.
    if (resource) {
      (*resource)["hidden"] = true;
      (*resource)["visibilityActions"] = Json::array({"restore_resource"});
    }
  } else {
    (*request)["state"] = "rejected";
    (*request)["allowedActions"] = Json::array();
    if (resource) (*resource)["visibilityActions"] = Json::array({"request_resource_hide", "delete_draft"});
  }
  return DevService::ok(*request);
}

}  // namespace

void addDemoCases(nlohmann::ordered_json &workbench) {
  // The people of the demo organization as every page names them (account_routes.cpp): the member
  // 2003 is 孙婷, who settles the outlet's inspection cycle (a gap of the workbench).
  workbench["participants"] = Json::array({{{"userId", 1}, {"memberId", "2001"}, {"name", "陈思远"}},
                                           {{"userId", 2}, {"name", "李工"}},
                                           {{"userId", 3}, {"memberId", "2003"}, {"name", "孙婷"}}});
  // The participants must be set before this call, because the demo case takes its names from
  // them. The demo case comes first, and the loop below appends the rest.
  Json cases = Json::array({demoCase(workbench)});
  for (const Json &row : workbench["cases"]) {
    // An existing c1 is dropped in favour of the one just built, so the id stays unique in the
    // list.
    if (text(row, "id") != u"c1") {
      Json other = row;
      // A case without a revision gets 1; otherwise it would read as 0 to the client's check. The
      // allowed actions are added here too, since caseAction refuses a case that lists none.
      other["revision"] = number(other, "revision", 1);
      other["coordinatorUserId"] = 1;
      other["allowedActions"] = allowedFor(other);
      cases.push_back(other);
    }
  }
  workbench["cases"] = cases;
  // Templates that are already there are kept; the two demo ones fill in only when the list is
  // missing or empty.
  if (!workbench.contains("workflowTemplates") || workbench["workflowTemplates"].empty()) {
    workbench["workflowTemplates"] = Json::array({{{"id", "wf-ops"}, {"templateId", "wf-ops"}, {"version", 1},
                                                   {"name", "运维问题处理流程"}, {"business", "operations"}, {"status", "active"}},
                                                  {{"id", "wf-waste"}, {"templateId", "wf-waste"}, {"version", 1},
                                                   {"name", "固废问题处理流程"}, {"business", "waste"}, {"status", "active"}}});
  }
  workbench["recentRecords"].push_back(demoDraftRecord());
  // Runs after the case list has been replaced, so the tasks match the cases from the first
  // request on.
  syncLists(workbench);
}

// Sends the action to its handler, and returns nullopt for one that is not about cases or
// visibility so that the caller can try elsewhere.
std::optional<server::ServerReply> answerCases(const QString &action, const nlohmann::ordered_json &body,
                                               nlohmann::ordered_json &workbench) {
  if (action == u"case_action") return caseAction(workbench, body);
  if (action == u"create_case") return createCase(workbench, body);
  if (action == u"request_resource_hide" || action == u"confirm_resource_hide" || action == u"reject_resource_hide" ||
      action == u"restore_resource" || action == u"delete_draft") {
    return visibilityWrite(workbench, action, body);
  }
  if (action == u"resource_visibility") {
    const QString kind = text(body, "resourceKind");
    const QString id = text(body, "resourceId");
    Json *resource = findResource(workbench, kind, id);
    if (resource == nullptr) return DevService::error(QStringLiteral("资料不存在或已删除"), 404, 404);
    // Works on a copy, so the kind added for the reply does not end up in the stored resource.
    Json reply = *resource;
    reply["resourceKind"] = kind.toStdString();
    return DevService::ok(reply);
  }
  if (action == u"resource_request") {
    Json *request = findIn(workbench, "resourceRequests", text(body, "requestCaseId"));
    if (request == nullptr) return DevService::error(QStringLiteral("申请不存在"), 404, 404);
    // Stays an empty object when the resource is gone, so the request can still be read without
    // its content.
    Json record = Json::object();
    if (const Json *resource = findResource(workbench, text(*request, "resourceKind"), text(*request, "resourceId"))) {
      // Takes the content from the resource as it is now, not from the time of the request.
      // updatedAt is handed out as occurredAt, with the current time if the resource has none.
      record = Json{{"id", resource->value("id", "")},
                    {"title", resource->value("title", "")},
                    {"actorName", resource->value("actorName", "")},
                    {"occurredAt", resource->value("updatedAt", nowIso())},
                    {"formSnapshot", resource->value("formSnapshot", Json::object())},
                    {"values", resource->value("values", Json::object())},
                    {"attachments", resource->value("attachments", Json::array())}};
    }
    return DevService::ok(Json{{"request", *request}, {"formRecord", record}});
  }
  return std::nullopt;
}

}  // namespace veltro::dev

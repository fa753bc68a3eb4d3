// Development service routes: enterprise configuration ("enterprise_configuration.php").
//
// The enterprise product gate's actions: "workspace_readiness" (GET) lists the organizations of
// the signed-in user with their enterprise state, and "initialize_enterprise_workspace" (POST)
// sets an organization up for enterprise use. The configuration page's actions: "load", "save"
// (refused with 409 when "expectedRevision" is stale, so a second sign-in can make a conflict),
// "audit", "public_templates" and "manage_member". Each organization gets a demo configuration
// with nested departments, members (one pending, one who left), responsibilities (one vacant), a
// delegation, handover tasks and an audit trail; its owners and managers are managers of it. The
// answer's actor is the member row of the signed-in account (孙婷 has one); other accounts act as
// the demo's stand-ins, 陈思远 for a manager and 赵监测 for anybody else.
//
// Record rules and templates: manual, automatic and mixed record rules (weekly routines with and
// without a count, a watcher who left, an object nobody names), form templates in several versions
// (draft, active, inactive, a disabled version id, a maintenance template, automatic fields) and a
// workflow template with steps. "automatic_rules" (GET) answers three automatic rules with their
// facilities and measuring points; "save_automatic_rule" gives a new rule the next id and an
// existing one version + 1, and refuses a name another rule has; "link_automatic_rule",
// "publish_template" (a null "templateId" becomes the row's id; a published template gets the next
// version of its "templateId"), "disable_template", "handover" and "delegate" write like "save"
// (409 on a stale "expectedRevision"). Other members than managers write only with a "configure"
// responsibility.
//
// The demo organization 1001 is an enabled enterprise. Organizations created while the service
// runs start unclassified, and their owners and managers may set them up. The enterprise state
// lives in the shared document "enterprise_units": {unitId: {kind, enterpriseEnabled}}; the
// organizations and their members come from the account routes' document "organizations".

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QSet>

#include <functional>
#include <optional>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

const QString kPath = QStringLiteral("/service_app_3/api/enterprise_configuration.php");

// The endpoint's own reply form: {"success": true, "data": ...} or {"success": false, "error", "code"}.
ServerReply success(const Json &data) { return DevService::json(200, Json{{"success", true}, {"data", data}}); }

ServerReply failure(int status, const QString &message) {
  return DevService::json(status, Json{{"success", false}, {"error", message.toStdString()}, {"code", status}});
}

// Reads a field leniently, so that handlers can test bodies and stored rows without type checks of
// their own. Integers turn into decimal text, which makes 10001 and "10001" compare equal. A
// missing key, null, a boolean, a fraction, an object or an array gives an empty string, as does a
// first argument that isn't an object.
QString text(const Json &object, const char *key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number_integer()) return QString::number(it->get<qint64>());
  return {};
}

// Holds no data beyond the reference to DevState; organizations, enterprise states and
// configurations live in shared documents. handle picks the method. Most changes to a
// configuration go through write, which checks rights and revision; saveAutomaticRule checks
// rights itself and leaves the revision alone.
class EnterpriseRoutes {
 public:
  // Runs at registration, so unit 1001 has its state before the first request. An entry that
  // already exists is kept, whatever it says.
  explicit EnterpriseRoutes(DevState &state) : m_state(state) {
    Json &units = enterpriseUnits();
    if (!units.is_object()) units = Json::object();
    if (!units.contains("1001")) units["1001"] = Json{{"kind", "enterprise"}, {"enterpriseEnabled", true}};
  }

  // Sign-in comes first, then the action's name is taken from the query for GET and from the body
  // for POST. Each action is compared together with its method, so a known name sent the wrong way
  // ends in the 400 at the bottom, like an unknown one.
  ServerReply handle(const ServerRequest &request) {
    const QString phone = m_state.phoneOf(request);
    if (phone.isEmpty()) return failure(401, QStringLiteral("登录状态已失效，请重新登录"));
    QString action;
    Json body = Json::object();
    if (request.method == "GET") {
      action = request.queryValue(QStringLiteral("action"));
    } else if (request.method == "POST") {
      body = DevService::bodyJson(request);
      // From here on the methods may call find and value on the body; value throws on JSON that
      // isn't an object.
      if (!body.is_object()) return failure(400, QStringLiteral("请求内容无效"));
      action = text(body, "action");
    } else {
      return failure(405, QStringLiteral("不支持的请求方式"));
    }
    if (action == u"workspace_readiness" && request.method == "GET") return readiness(phone);
    if (action == u"initialize_enterprise_workspace" && request.method == "POST") return initialize(phone, body);
    if (action == u"load" && request.method == "GET") return load(phone, request.queryValue(QStringLiteral("enterpriseId")));
    if (action == u"save" && request.method == "POST") return save(phone, body);
    if (action == u"audit" && request.method == "GET") return audit(request.queryValue(QStringLiteral("enterpriseId")));
    if (action == u"public_templates" && request.method == "GET") return success(Json{{"templates", Json::array()}});
    if (action == u"manage_member" && request.method == "POST") return success(Json{{"ok", true}});
    if (action == u"automatic_rules" && request.method == "GET") {
      return automaticRules(phone, request.queryValue(QStringLiteral("enterpriseId")));
    }
    if (request.method == "POST") {
      if (action == u"save_automatic_rule") return saveAutomaticRule(phone, body);
      if (action == u"link_automatic_rule") return linkAutomaticRule(phone, body);
      if (action == u"publish_template") return publishTemplate(phone, body);
      if (action == u"disable_template") return disableTemplate(phone, body);
      if (action == u"handover") return handover(phone, body);
      if (action == u"delegate") return delegate(phone, body);
    }
    return failure(400, QStringLiteral("开发服务暂不支持该操作"));
  }

 private:
  Json &enterpriseUnits() { return m_state.document(QStringLiteral("enterprise_units")); }
  Json &organizations() { return m_state.document(QStringLiteral("organizations")); }

  // The user's role in the unit; empty when the user is no member.
  QString roleIn(const Json &unit, const QString &phone) const {
    // An empty result covers both a unit without a member list and a phone that isn't in it.
    // Callers take it as "not a member", so a member row without a role counts as no member too.
    const auto members = unit.find("members");
    if (members == unit.end() || !members->is_array()) return {};
    for (const Json &member : *members) {
      if (text(member, "phone") == phone) return text(member, "role");
    }
    return {};
  }

  // Asking for an unknown unit stores it as unclassified, so even a read leaves an entry. The
  // result is a copy; a change of state has to be written through enterpriseUnits, as initialize
  // does.
  Json stateOf(const QString &unitId) {
    Json &units = enterpriseUnits();
    const std::string key = unitId.toStdString();
    if (!units.contains(key)) units[key] = Json{{"kind", "unclassified"}, {"enterpriseEnabled", false}};
    return units[key];
  }

  ServerReply readiness(const QString &phone) {
    Json rows = Json::array();
    const Json &units = organizations();
    if (units.is_object()) {
      for (auto it = units.begin(); it != units.end(); ++it) {
        const QString role = roleIn(it.value(), phone);
        if (role.isEmpty()) continue;
        const QString unitId = text(it.value(), "unitId");
        const Json state = stateOf(unitId);
        const bool unclassified = state.value("kind", "") == "unclassified";
        const bool mayManage = role == u"owner" || role == u"manager";
        // Setting up is offered when the unit is unclassified and the user is its owner or
        // manager, the same conditions that initialize tests again. Once a unit is an enterprise
        // the flag is false, even for its owner.
        rows.push_back(Json{{"unitId", unitId.toStdString()},
                            {"unitName", text(it.value(), "name").toStdString()},
                            {"kind", state.value("kind", "")},
                            {"enterpriseEnabled", state.value("enterpriseEnabled", false)},
                            {"canInitializeEnterprise", unclassified && mayManage}});
      }
    }
    return success(Json{{"units", rows}});
  }

  // The order of the checks decides which refusal the user sees: missing input 400, unknown unit
  // 404, no member 403, a kind that can't be changed 409, and last the role, 403.
  ServerReply initialize(const QString &phone, const Json &body) {
    const QString unitId = text(body, "unitId").trimmed();
    if (unitId.isEmpty()) return failure(400, QStringLiteral("请选择要开通的单位"));
    const auto confirmed = body.find("confirmedEnterprise");
    // The type is tested before get<bool>, which throws on anything else. The text "true" and the
    // number 1 don't count as consent.
    if (confirmed == body.end() || !confirmed->is_boolean() || !confirmed->get<bool>()) {
      return failure(400, QStringLiteral("请确认将该单位用于企业管理"));
    }
    const Json &units = organizations();
    const std::string key = unitId.toStdString();
    // units is const here, and operator[] on a const object requires the key to exist, so contains
    // must come first.
    if (!units.is_object() || !units.contains(key)) return failure(404, QStringLiteral("单位不存在或已解散"));
    const QString role = roleIn(units[key], phone);
    if (role.isEmpty()) return failure(403, QStringLiteral("你不是该单位成员"));
    Json state = stateOf(unitId);
    // Repeating the call on an enabled enterprise succeeds without writing. As this stands before
    // the role check, an ordinary member gets the same answer for a unit that is already set up.
    if (state.value("kind", "") == "enterprise" && state.value("enterpriseEnabled", false)) {
      return success(Json{{"unitId", key}, {"enterpriseEnabled", true}});
    }
    if (state.value("kind", "") != "unclassified") return failure(409, QStringLiteral("该单位不能开通企业工作台"));
    if (role != u"owner" && role != u"manager") return failure(403, QStringLiteral("请由单位负责人开通企业工作台"));
    enterpriseUnits()[key] = Json{{"kind", "enterprise"}, {"enterpriseEnabled", true}};
    return success(Json{{"unitId", key}, {"enterpriseEnabled", true}});
  }

  // Keyed by unit id. Each entry holds revision, config, automaticOptions, handoverTasks and
  // audit. A save replaces config as a whole, while the other four lie beside it and change in
  // their own ways.
  Json &configurations() { return m_state.document(QStringLiteral("enterprise_configurations")); }

  // A fresh value at each call, so units don't share edits. The parts refer to each other by id:
  // members name departments, responsibilities and delegations name members, record rules name
  // form templates and automatic rules. Renaming an id here means following it through the other
  // lists and into demoAutomaticOptions.
  static Json demoConfiguration() {
    const Json automaticField{{"key", "fan_current"}, {"label", "风机电流"}, {"type", "number"}, {"unit", "A"}, {"source", "automatic"},
                              {"automaticSource", {{"machineId", "M-101"}, {"sensorId", "S-1"}, {"statistic", "avg"}}}};
    const Json flowField{{"key", "inflow"}, {"label", "进水流量"}, {"type", "number"}, {"unit", "m³/h"}, {"source", "automatic"},
                         {"automaticSource", {{"machineId", "M-201"}, {"sensorId", "S-3"}, {"statistic", "sum"}}}};
    const Json phField{{"key", "ph"}, {"label", "出水 pH"}, {"type", "number"}, {"required", true}};
    const Json remarkField{{"key", "remark"}, {"label", "运行情况"}, {"type", "text"}, {"defaultValue", "运行正常"}};
    // rule-2 names automatic rule "2" in version 3 and rule-3 names "1" in version 1, the ids and
    // versions that demoAutomaticOptions starts with. The manual task of rule-1 points to
    // form-2-v2, the active one of three versions of form-2. form-5 is a template whose row says
    // active while its id is in disabledTemplateIds. Empty lists are written Json::array() because
    // empty braces would not make an array.
    return Json{
        {"departments",
         {{{"id", "dept-1"}, {"name", "生产运行部"}, {"parentId", ""}, {"managerMemberId", "member-1"}},
          {{"id", "dept-2"}, {"name", "环保管理科"}, {"parentId", "dept-1"}, {"managerMemberId", "member-2"}},
          {{"id", "dept-3"}, {"name", "监测班组"}, {"parentId", "dept-2"}, {"managerMemberId", ""}}}},
        {"members",
         {{{"id", "member-1"}, {"name", "陈思远"}, {"userId", "10001"}, {"departmentId", "dept-1"}, {"status", "active"}, {"positions", {"环保专员"}}},
          {{"id", "member-2"}, {"name", "李环保"}, {"userId", "2"}, {"departmentId", "dept-2"}, {"status", "active"}, {"positions", {"环保专员", "安全员"}}},
          {{"id", "member-3"}, {"name", "赵监测"}, {"userId", "3"}, {"departmentId", "dept-3"}, {"status", "active"}, {"positions", {"采样员"}}},
          {{"id", "member-4"}, {"name", "钱新人"}, {"userId", ""}, {"departmentId", "dept-3"}, {"status", "pending"}, {"positions", Json::array()}},
          {{"id", "member-5"}, {"name", "周已离职"}, {"userId", "5"}, {"departmentId", "dept-2"}, {"status", "left"}, {"positions", {"运行工"}}},
          {{"id", "member-6"}, {"name", "孙婷"}, {"userId", "10004"}, {"departmentId", "dept-3"}, {"status", "active"}, {"positions", {"运行班组"}}},
          {{"id", "member-7"}, {"name", "周明"}, {"userId", "10003"}, {"departmentId", "dept-1"}, {"status", "active"}, {"positions", {"企业负责人"}}}}},
        {"responsibilities",
         {{{"id", "responsibility-1"}, {"business", "waste"}, {"objectType", "warehouse"}, {"objectId", "wh-1"}, {"objectName", "危废贮存库"},
           {"primaryMemberId", "member-2"}, {"collaboratorMemberIds", {"member-3"}}, {"permissions", {"view", "fill"}}},
          {{"id", "responsibility-2"}, {"business", "monitoring"}, {"objectType", "outlet"}, {"objectId", "DW001"}, {"objectName", "废水总排口"},
           {"primaryMemberId", "member-3"}, {"collaboratorMemberIds", {"member-6"}}, {"permissions", {"view", "fill"}}},
          {{"id", "responsibility-3"}, {"business", "facilities"}, {"objectType", "system"}, {"objectId", "sys-1"}, {"objectName", "废气治理系统"},
           {"primaryMemberId", ""}, {"collaboratorMemberIds", Json::array()}, {"permissions", {"view"}}},
          {{"id", "responsibility-4"}, {"business", "operations"}, {"objectType", "system"}, {"objectId", "sys-1"}, {"objectName", "废气治理系统"},
           {"primaryMemberId", "member-2"}, {"collaboratorMemberIds", Json::array()}, {"permissions", {"view", "fill", "configure"}}},
          {{"id", "responsibility-5"}, {"business", "operations"}, {"objectType", "system"}, {"objectId", "sys-2"}, {"objectName", "污水处理系统"},
           {"primaryMemberId", "member-3"}, {"collaboratorMemberIds", Json::array()}, {"permissions", {"view", "fill", "configure"}}},
          {{"id", "responsibility-6"}, {"business", "operations"}, {"objectType", "unit"}, {"objectId", "unit-1"}, {"objectName", "脱硫塔"},
           {"primaryMemberId", "member-2"}, {"collaboratorMemberIds", {"member-1"}}, {"permissions", {"view", "fill"}}}}},
        {"delegations",
         {{{"id", "delegation-1"}, {"principalMemberId", "member-2"}, {"delegateMemberId", "member-3"}, {"business", "waste"},
           {"objectType", "warehouse"}, {"objectId", "wh-1"}, {"effectiveAt", "2026-03-01T00:00:00Z"},
           {"expiresAt", "2026-03-08T00:00:00Z"}, {"permissions", {"fill"}}, {"status", "active"}}}},
        {"handoverEvents", Json::array()},
        {"recordRules",
         {{{"id", "rule-1"}, {"name", "废气治理系统运行规则"}, {"business", "operations"}, {"objectType", "system"}, {"objectId", "sys-1"},
           {"objectName", "废气治理系统"}, {"sourceMode", "manual"}, {"startCondition", "风机电流大于 5 A"}, {"endCondition", "风机停机 10 分钟"},
           {"reviewCycle", "weekly"}, {"exceptionReview", "per_case"},
           {"manualTask", {{"enabled", true}, {"cycle", "weekly"}, {"expectedCount", 2}, {"formTemplateId", "form-2-v2"}}},
           {"parameters", {{{"id", "param-1"}, {"name", "风机电流"}, {"unit", "A"}, {"source", "automatic"}}, "ph"}},
           {"watcherMemberIds", {"member-2", "member-5"}}},
          {{"id", "rule-2"}, {"name", "污水处理系统自动记录"}, {"business", "operations"}, {"objectType", "system"}, {"objectId", "sys-2"},
           {"objectName", "污水处理系统"}, {"automaticRuleId", "2"}, {"automaticRuleVersion", 3}, {"sourceMode", "automatic"},
           {"formTemplateId", "form-3"}, {"recordPeriod", "production_cycle"}, {"timezone", "Asia/Shanghai"}, {"reviewCycle", "daily"},
           {"exceptionReview", "per_case"}, {"watcherMemberIds", {"member-3"}}},
          {{"id", "rule-3"}, {"name", "脱硫塔运行记录"}, {"business", "operations"}, {"objectType", "unit"}, {"objectId", "unit-1"},
           {"objectName", "脱硫塔"}, {"automaticRuleId", "1"}, {"automaticRuleVersion", 1}, {"sourceMode", "mixed"},
           {"formTemplateId", "form-6"}, {"recordPeriod", "production_cycle"}, {"timezone", "Asia/Shanghai"}, {"reviewCycle", "weekly"},
           {"exceptionReview", "per_case"}, {"manualTask", {{"enabled", true}, {"cycle", "weekly"}, {"expectedCount", nullptr}, {"formTemplateId", "form-6"}}},
           {"watcherMemberIds", Json::array()}},
          {{"id", "rule-4"}, {"name", ""}, {"business", "operations"}, {"objectType", "unit"}, {"objectId", "unit-9"},
           {"sourceMode", "manual"}, {"startCondition", "人工开始"}, {"endCondition", "人工结束"}, {"reviewCycle", "monthly"}}}},
        {"workflowTemplates",
         {{{"id", "workflow-1"}, {"templateId", "workflow-1"}, {"name", "异常整改流程"}, {"purpose", "在线监测超标或设施异常时"},
           {"business", "operations"}, {"objectType", "system"}, {"objectIds", Json::array()}, {"initiatorPositions", {"环保专员"}},
           {"coordinatorMemberId", "member-2"}, {"closeCondition", "整改完成并复核通过"}, {"status", "active"}, {"version", 1},
           {"steps",
            {{{"id", "step-1"}, {"name", "现场核实"}, {"type", "handle"}, {"assigneeSource", "member"}, {"memberId", "member-3"},
              {"requirements", "拍照记录异常情况"}, {"dueHours", 4.0}, {"returnTo", "coordinator"}},
             {{"id", "step-2"}, {"name", "制定整改措施"}, {"type", "handle"}, {"assigneeSource", "position"}, {"position", "环保专员"},
              {"requirements", "写明措施与完成时间"}, {"dueHours", 24.0}, {"returnTo", "coordinator"}},
             {{"id", "step-3"}, {"name", "整改复核"}, {"type", "review"}, {"assigneeSource", "member"}, {"memberId", "member-1"},
              {"requirements", "核对整改结果"}, {"dueHours", nullptr}, {"returnTo", "reviewer"}}}}}}},
        {"formTemplates",
         {{{"id", "form-1"}, {"templateId", "form-1"}, {"name", "危废入库登记表"}, {"business", "waste"}, {"version", 1}, {"status", "active"},
           {"recordKind", "record"}, {"objectType", "warehouse"}, {"purpose", "危废入库时登记"},
           {"fields", {{{"key", "kind"}, {"label", "危废类别"}, {"type", "text"}, {"required", true}},
                       {{"key", "amount"}, {"label", "入库量"}, {"type", "number"}, {"unit", "kg"}, {"required", true}}}}},
          {{"id", "form-2"}, {"templateId", "form-2"}, {"name", "治理设施运行记录"}, {"business", "operations"}, {"version", 1},
           {"status", "inactive"}, {"recordKind", "record"}, {"objectType", "system"}, {"objectIds", {"sys-1"}}, {"purpose", "每班记录治理设施运行情况"},
           {"fields", {phField, remarkField}}},
          {{"id", "form-2-v2"}, {"templateId", "form-2"}, {"name", "治理设施运行记录"}, {"business", "operations"}, {"version", 2},
           {"status", "active"}, {"recordKind", "record"}, {"objectType", "system"}, {"objectIds", {"sys-1"}}, {"purpose", "每班记录治理设施运行情况"},
           {"fields", {automaticField, phField, remarkField}}},
          {{"id", "form-2-v3"}, {"templateId", "form-2"}, {"name", "治理设施运行记录"}, {"business", "operations"}, {"version", 3},
           {"status", "draft"}, {"recordKind", "record"}, {"objectType", "system"}, {"objectIds", {"sys-1"}}, {"purpose", "每班记录治理设施运行情况（修订中）"},
           {"fields", {automaticField, phField}}},
          {{"id", "form-3"}, {"templateId", "form-3"}, {"name", "污水站运行记录表"}, {"business", "operations"}, {"version", 1},
           {"status", "active"}, {"recordKind", "record"}, {"objectType", "system"}, {"objectIds", {"sys-2"}}, {"purpose", "污水处理站每日运行"},
           {"fields", {flowField, phField, remarkField}}},
          {{"id", "form-4"}, {"templateId", "form-4"}, {"name", "设施维护保养记录"}, {"business", "operations"}, {"version", 1},
           {"status", "active"}, {"recordKind", "maintenance"}, {"objectType", "system"}, {"purpose", "设施检修与保养"},
           {"fields", {{{"key", "work"}, {"label", "维护内容"}, {"type", "text"}, {"required", true}}, remarkField}}},
          {{"id", "form-5"}, {"templateId", "form-5"}, {"name", "旧版巡检表"}, {"business", "operations"}, {"version", 1},
           {"status", "active"}, {"recordKind", "record"}, {"objectType", "unit"}, {"purpose", "已停用的巡检表"}, {"fields", {remarkField}}},
          {{"id", "form-6"}, {"templateId", "form-6"}, {"name", "脱硫塔运行记录"}, {"business", "operations"}, {"version", 1},
           {"status", "active"}, {"recordKind", "record"}, {"objectType", "unit"}, {"objectIds", {"unit-1"}}, {"purpose", "脱硫塔运行"},
           {"fields", {phField, remarkField}}}}},
        {"disabledTemplateIds", {"form-5"}},
        {"draftDeletionMode", "require_approval"}};
  }

  // The options of "automatic_rules": three rules, their facilities and measuring points with ranges.
  static Json demoAutomaticOptions() {
    const auto point = [](const char *machine, const char *sensor, const char *name, const char *unit, double low, double high) {
      return Json{{"machine_id", machine}, {"sensor_id", sensor}, {"display_name", std::string(name) + "测点"}, {"sensor_name", name},
                  {"sensor_unit", unit}, {"sensor_min_value", low}, {"sensor_max_value", high}};
    };
    // high is Json so that comparisons with one threshold can carry null: "gt" has 5 and null,
    // while "between" has 10 and 80.
    const auto condition = [](const char *machine, const char *sensor, const char *name, const char *unit, const char *op, double low,
                              const Json &high) {
      return Json{{"machine_id", machine}, {"sensor_id", sensor}, {"name", name}, {"unit", unit}, {"compare_op", op},
                  {"threshold_min", low}, {"threshold_max", high}};
    };
    // Rule and facility ids are numbers here, while the record rules keep "automaticRuleId" as
    // text, so 2 and "2" mean the same rule. Each production condition and parameter names a
    // machine and sensor that also stands in "devices".
    return Json{
        {"rules",
         {{{"id", 1}, {"name", "脱硫塔启停识别"}, {"enabled", true}, {"version", 1}, {"facility_id", 11}, {"facility_name", "1号生产线"},
           {"production", condition("M-101", "S-1", "风机电流", "A", "gt", 5.0, nullptr)}, {"start_stable_seconds", 300},
           {"stop_stable_seconds", 600}, {"max_sample_gap_seconds", 120},
           {"governance_facilities", {{{"facility_id", 21}, {"name", "脱硫塔"},
                                       {"conditions", {condition("M-102", "S-2", "循环泵电流", "A", "gte", 3.0, nullptr)}}}}},
           {"parameters", {{{"machine_id", "M-101"}, {"sensor_id", "S-1"}, {"name", "风机电流"}, {"unit", "A"}}}}},
          {{"id", 2}, {"name", "污水站运行识别"}, {"enabled", true}, {"version", 3}, {"facility_id", 12}, {"facility_name", "污水处理站"},
           {"production", condition("M-201", "S-3", "进水流量", "m³/h", "between", 10.0, 80.0)}, {"start_stable_seconds", 600},
           {"stop_stable_seconds", 900}, {"max_sample_gap_seconds", 300}, {"governance_facilities", Json::array()},
           {"parameters", {{{"machine_id", "M-201"}, {"sensor_id", "S-3"}, {"name", "进水流量"}, {"unit", "m³/h"}},
                           {{"machine_id", "M-201"}, {"sensor_id", "S-4"}, {"name", "出水 pH"}, {"unit", ""}}}}},
          {{"id", 3}, {"name", "备用风机识别"}, {"enabled", false}, {"version", 2}, {"facility_id", 13}, {"facility_name", "2号生产线"},
           {"production", condition("M-301", "S-5", "备用风机电流", "A", "outside", 0.0, 1.5)}, {"start_stable_seconds", 120},
           {"stop_stable_seconds", 120}, {"max_sample_gap_seconds", 60}, {"governance_facilities", Json::array()},
           {"parameters", Json::array()}}}},
        {"facilities",
         {{{"id", 11}, {"code", "PL-1"}, {"name", "1号生产线"}},
          {{"id", 12}, {"code", "WW-1"}, {"name", "污水处理站"}},
          {{"id", 13}, {"code", "PL-2"}, {"name", "2号生产线"}},
          {{"id", 21}, {"code", "DS-1"}, {"name", "脱硫塔"}},
          {{"id", 22}, {"code", "BF-1"}, {"name", "布袋除尘器"}}}},
        {"devices",
         {point("M-101", "S-1", "风机电流", "A", 0, 50), point("M-102", "S-2", "循环泵电流", "A", 0, 30),
          point("M-201", "S-3", "进水流量", "m³/h", 0, 200), point("M-201", "S-4", "出水 pH", "", 0, 14),
          point("M-301", "S-5", "备用风机电流", "A", 0, 50), point("M-302", "S-6", "除尘压差", "Pa", 0, 3000)}}};
  }

  // The first use of a unit id stores the demo data with revision 1; later calls return what is
  // stored, edits included. Callers change the entry through the reference. It points into an
  // ordered_json object, whose members lie in a vector, so it must not be kept across a
  // configurationOf call for another unit, which may add a member and move this one.
  Json &configurationOf(const QString &unitId) {
    Json &all = configurations();
    if (!all.is_object()) all = Json::object();
    const std::string key = unitId.toStdString();
    if (!all.contains(key)) {
      all[key] = Json{{"revision", 1}, {"config", demoConfiguration()}, {"automaticOptions", demoAutomaticOptions()},
                      {"handoverTasks", {{{"id", "task-1"}, {"title", "三月危废台账复核"}, {"assigneeMemberId", "member-2"}},
                                         {{"id", "task-2"}, {"title", "脱硫塔季度检修"}, {"assigneeMemberId", "member-2"}}}},
                      {"audit", {{{"reason", "初始化企业设置"}, {"actorName", "陈思远"}, {"createdAt", "2026-03-01T08:00:00+08:00"}}}}};
    }
    return all[key];
  }

  static bool isManagerRole(const QString &role) { return role == u"owner" || role == u"manager"; }

  // The acting member: the configuration's row of the signed-in account (its "userId"); an account
  // without a row of its own (the member 吴楠, who has no account) acts as the demo's stand-in,
  // 陈思远 or 赵监测 by its role.
  struct Actor {
    QString memberId;
    QString name;
  };
  Actor actorOf(const Json &config, const QString &phone, const QString &role) {
    const Json &accounts = m_state.document(QStringLiteral("accounts"));
    const std::string key = phone.toStdString();
    if (accounts.is_object() && accounts.contains(key) && accounts[key].contains("userId")) {
      const QString userId = QString::number(accounts[key].value("userId", qint64(0)));
      for (const Json &row : config.value("members", Json::array())) {
        if (text(row, "userId") == userId && text(row, "status") == u"active") return {text(row, "id"), text(row, "name")};
      }
    }
    return isManagerRole(role) ? Actor{QStringLiteral("member-1"), QStringLiteral("陈思远")}
                               : Actor{QStringLiteral("member-3"), QStringLiteral("赵监测")};
  }

  // Whether the actor holds a "configure" responsibility, as the client's configuration scopes read.
  static bool hasConfigureScope(const Json &config, const QString &memberId) {
    for (const Json &row : config.value("responsibilities", Json::array())) {
      bool configure = false;
      for (const Json &permission : row.value("permissions", Json::array())) configure = configure || permission == "configure";
      if (!configure) continue;
      if (text(row, "primaryMemberId") == memberId) return true;
      for (const Json &id : row.value("collaboratorMemberIds", Json::array())) {
        if (id.is_string() && QString::fromStdString(id.get<std::string>()) == memberId) return true;
      }
    }
    return false;
  }

  // The common answer of load and of a successful write, built anew from the stored state. It
  // carries the current revision, which the client has to send back as "expectedRevision" with its
  // next write.
  ServerReply snapshot(const QString &unitId, const QString &phone, const QString &role) {
    Json &stored = configurationOf(unitId);
    const Json &units = organizations();
    const std::string key = unitId.toStdString();
    const QString name = units.is_object() && units.contains(key) ? text(units[key], "name") : QString();
    const bool manager = isManagerRole(role);
    const Actor actor = actorOf(stored["config"], phone, role);
    // Vacancies are computed for each answer and not stored, so they can't lag behind a handover
    // or a save. In the demo responsibility-3 has an empty primary member and is the one entry.
    Json vacancies = Json::array();
    for (const Json &row : stored["config"]["responsibilities"]) {
      if (text(row, "primaryMemberId").isEmpty()) vacancies.push_back(row);
    }
    return success(Json{{"enterpriseId", key}, {"enterpriseName", name.toStdString()}, {"revision", stored["revision"]},
                        {"config", stored["config"]},
                        {"actor", {{"isManager", manager}, {"memberId", actor.memberId.toStdString()}, {"name", actor.name.toStdString()}}},
                        {"summary", {{"vacancies", vacancies}, {"missingResponsibilityBusinesses", {"permits", "disclosure"}}}},
                        {"handoverTasksStatus", "available"},
                        {"handoverTasks", stored["handoverTasks"]}});
  }

  // An unknown unit and a user outside it both give an empty role, so callers answer them with the
  // same 403.
  QString roleOf(const QString &phone, const QString &unitId) {
    const Json &units = organizations();
    const std::string key = unitId.toStdString();
    if (!units.is_object() || !units.contains(key)) return {};
    return roleIn(units[key], phone);
  }

  ServerReply load(const QString &phone, const QString &unitId) {
    const QString role = roleOf(phone, unitId.trimmed());
    if (role.isEmpty()) return failure(403, QStringLiteral("你不是该单位成员"));
    return snapshot(unitId.trimmed(), phone, role);
  }

  // One configuration write: rights, the revision check, the change, a new revision and its audit line.
  // `change` answers an error text (with its status) to refuse, or nothing.
  using Change = std::function<std::optional<std::pair<int, QString>>(Json &stored)>;
  // change works on the stored JSON itself, without a copy to fall back on. It must therefore
  // finish its checks before its first modification: a refusal returned later would leave a
  // half-made change with no new revision and no audit line.
  ServerReply write(const QString &phone, const Json &body, bool managersOnly, const Change &change) {
    const QString unitId = text(body, "enterpriseId").trimmed();
    const QString role = roleOf(phone, unitId);
    if (role.isEmpty()) return failure(403, QStringLiteral("你不是该单位成员"));
    // Reached after the membership check, so a write for a foreign unit id doesn't create demo
    // data for it.
    Json &stored = configurationOf(unitId);
    // Determined before the change runs, so the audit line names who acted under the old member
    // list, even when a save alters that list.
    const Actor actor = actorOf(stored["config"], phone, role);
    // Managers may write in all cases; others need a "configure" responsibility, and that route is
    // closed when managersOnly is set, as for handover and delegate.
    const bool mayWrite = isManagerRole(role) || (!managersOnly && hasConfigureScope(stored["config"], actor.memberId));
    if (!mayWrite) return failure(403, QStringLiteral("仅单位负责人和管理员可以修改企业设置"));
    const auto expected = body.find("expectedRevision");
    // Equality is required, so a missing or textual revision is refused as well. If two clients
    // load revision 4, the first write makes it 5 and the second, still sending 4, gets 409
    // instead of overwriting the first.
    if (expected == body.end() || !expected->is_number_integer() || expected->get<qint64>() != stored["revision"].get<qint64>()) {
      return failure(409, QStringLiteral("企业设置已被他人修改，请刷新后核对"));
    }
    // A refusal leaves before the revision and the audit are touched, so the client can correct
    // its input and send the same revision again.
    if (const auto refusal = change(stored)) return failure(refusal->first, refusal->second);
    stored["revision"] = stored["revision"].get<qint64>() + 1;
    // New lines go to the front, so the trail reads newest first. The time is given with a fixed
    // offset of eight hours, whatever the machine's own zone: 00:30 UTC is written as 08:30 with
    // +08:00.
    stored["audit"].insert(stored["audit"].begin(),
                           Json{{"reason", text(body, "reason").toStdString()},
                                {"actorName", actor.name.toStdString()},
                                {"createdAt", QDateTime::currentDateTimeUtc().toOffsetFromUtc(8 * 3600).toString(Qt::ISODate).toStdString()}});
    return snapshot(unitId, phone, role);
  }

  // Replaces the configuration as a whole: a section the client leaves out is gone afterwards,
  // which is why linkAutomaticRule, publishTemplate and delegate test for an array before they add
  // to a list. Tasks, audit lines and automatic options lie outside "config" and stay.
  ServerReply save(const QString &phone, const Json &body) {
    return write(phone, body, false, [&body](Json &stored) -> std::optional<std::pair<int, QString>> {
      const auto config = body.find("config");
      if (config == body.end() || !config->is_object()) return std::pair{400, QStringLiteral("设置内容无效")};
      stored["config"] = *config;
      return std::nullopt;
    });
  }

  // The link of an automatic rule replaces the record rule of the same id, else of the same object.
  ServerReply linkAutomaticRule(const QString &phone, const Json &body) {
    return write(phone, body, false, [&body](Json &stored) -> std::optional<std::pair<int, QString>> {
      const auto rule = body.find("recordRule");
      // text accepts the rule's id as a number or as text, and turns a missing or null one into
      // the empty string refused here.
      if (rule == body.end() || !rule->is_object() || text(*rule, "automaticRuleId").isEmpty()) {
        return std::pair{400, QStringLiteral("请选择自动规则")};
      }
      Json &rules = stored["config"]["recordRules"];
      if (!rules.is_array()) rules = Json::array();
      // The first row that matches by either test is replaced and the search ends, so one call
      // changes at most one rule. A rule sent with a new id for system sys-1 takes the place of
      // rule-1.
      for (Json &row : rules) {
        const bool sameId = text(row, "id") == text(*rule, "id");
        const bool sameObject = text(row, "objectType") == text(*rule, "objectType") && text(row, "objectId") == text(*rule, "objectId");
        if (sameId || sameObject) {
          // The whole row is exchanged: fields that the sent rule lacks, such as the watchers,
          // aren't carried over.
          row = *rule;
          return std::nullopt;
        }
      }
      rules.push_back(*rule);
      return std::nullopt;
    });
  }

  ServerReply publishTemplate(const QString &phone, const Json &body) {
    // Publishing adds a row; earlier versions stay in the list with at most their status changed.
    // A template sent with templateId "form-2" meets the demo's versions 1, 2 and 3, so it is
    // stored as version 4 with id "form-2-v4". If it is sent as active, form-2-v2 becomes
    // inactive.
    return write(phone, body, false, [&body](Json &stored) -> std::optional<std::pair<int, QString>> {
      const auto found = body.find("template");
      if (found == body.end() || !found->is_object()) return std::pair{400, QStringLiteral("模板内容无效")};
      Json row = *found;
      const char *list = text(body, "kind") == u"workflow" ? "workflowTemplates" : "formTemplates";
      Json &rows = stored["config"][list];
      if (!rows.is_array()) rows = Json::array();
      // The number is the row count plus one: with the eight demo forms it is "template-9". The id
      // must be settled before the next line, which uses it as the template's id when none was
      // sent, null included.
      if (text(row, "id").isEmpty()) row["id"] = QStringLiteral("template-%1").arg(rows.size() + 1).toStdString();
      if (text(row, "templateId").isEmpty()) row["templateId"] = row["id"];
      const QString templateId = text(row, "templateId");
      // A template already published gets a new version row; a new one keeps its id and version.
      qint64 newest = 0;
      // Rows count by templateId or by their own id. One without an integer version is taken as
      // version 1, so it still makes the template a published one.
      for (const Json &other : rows) {
        if (text(other, "templateId") == templateId || text(other, "id") == templateId) {
          newest = std::max<qint64>(newest, other.value("version", Json(1)).is_number_integer() ? other.value("version", 1) : 1);
        }
      }
      // The id and version sent are overwritten here, so an editor may send back the row it loaded
      // without replacing that version.
      if (newest > 0) {
        row["version"] = newest + 1;
        row["id"] = QStringLiteral("%1-v%2").arg(templateId).arg(newest + 1).toStdString();
      } else if (!row.contains("version") || !row["version"].is_number_integer()) {
        row["version"] = 1;
      }
      // Retires the active version when another active one is published. This has to come before
      // the push, or the new row would retire itself.
      if (text(row, "status") == u"active") {
        for (Json &other : rows) {
          if (text(other, "templateId") == templateId && text(other, "status") == u"active") other["status"] = "inactive";
        }
      }
      rows.push_back(row);
      return std::nullopt;
    });
  }

  ServerReply disableTemplate(const QString &phone, const Json &body) {
    return write(phone, body, false, [&body](Json &stored) -> std::optional<std::pair<int, QString>> {
      const QString id = text(body, "templateVersionId");
      if (id.isEmpty()) return std::pair{400, QStringLiteral("请选择要停用的模板版本")};
      Json &config = stored["config"];
      if (!config["disabledTemplateIds"].is_array()) config["disabledTemplateIds"] = Json::array();
      config["disabledTemplateIds"].push_back(id.toStdString());
      // The id alone doesn't tell the kind, so both lists are searched. The match is on the
      // version row's own id: disabling form-2-v2 leaves form-2-v3 a draft. An id that no row
      // carries still ends up in disabledTemplateIds.
      for (const char *list : {"formTemplates", "workflowTemplates"}) {
        for (Json &row : config[list]) {
          if (text(row, "id") == id) row["status"] = "inactive";
        }
      }
      return std::nullopt;
    });
  }

  ServerReply handover(const QString &phone, const Json &body) {
    return write(phone, body, true, [&body](Json &stored) -> std::optional<std::pair<int, QString>> {
      const QString to = text(body, "toMemberId");
      if (to.isEmpty()) return std::pair{400, QStringLiteral("请选择接手人员")};
      QSet<QString> responsibilities;
      // Wrapping the id in a small object lets text convert it, so an id sent as a number matches
      // its textual form.
      for (const Json &id : body.value("responsibilityIds", Json::array())) responsibilities.insert(text(Json{{"v", id}}, "v"));
      QSet<QString> tasks;
      for (const Json &id : body.value("taskIds", Json::array())) tasks.insert(text(Json{{"v", id}}, "v"));
      // The primary member changes; collaborators stay. An id that no row has is passed over
      // without an error.
      for (Json &row : stored["config"]["responsibilities"]) {
        if (responsibilities.contains(text(row, "id"))) row["primaryMemberId"] = to.toStdString();
      }
      for (Json &task : stored["handoverTasks"]) {
        if (tasks.contains(text(task, "id"))) task["assigneeMemberId"] = to.toStdString();
      }
      // The event keeps the id lists as they were sent, including ids that matched nothing.
      // "fromMemberId" is recorded here and plays no part in choosing the rows.
      stored["config"]["handoverEvents"].push_back(Json{{"fromMemberId", text(body, "fromMemberId").toStdString()},
                                                         {"toMemberId", to.toStdString()},
                                                         {"responsibilityIds", body.value("responsibilityIds", Json::array())},
                                                         {"taskIds", body.value("taskIds", Json::array())}});
      return std::nullopt;
    });
  }

  ServerReply delegate(const QString &phone, const Json &body) {
    return write(phone, body, true, [&body](Json &stored) -> std::optional<std::pair<int, QString>> {
      const auto found = body.find("delegation");
      if (found == body.end() || !found->is_object()) return std::pair{400, QStringLiteral("代办内容无效")};
      Json row = *found;
      Json &rows = stored["config"]["delegations"];
      if (!rows.is_array()) rows = Json::array();
      if (text(row, "id").isEmpty()) row["id"] = QStringLiteral("delegation-%1").arg(rows.size() + 1).toStdString();
      if (!row.contains("status")) row["status"] = "active";
      rows.push_back(row);
      return std::nullopt;
    });
  }

  // Reading is open to any member, while saveAutomaticRule asks for a manager or a "configure"
  // responsibility. The answer holds the rules together with the facilities and devices that their
  // ids refer to.
  ServerReply automaticRules(const QString &phone, const QString &unitId) {
    if (roleOf(phone, unitId.trimmed()).isEmpty()) return failure(403, QStringLiteral("你不是该单位成员"));
    return success(configurationOf(unitId.trimmed())["automaticOptions"]);
  }

  // Saved at once, outside the configuration's revisions: a new rule gets the next id, a kept one
  // its version + 1; a name another rule carries is refused, so the editor's refusal can be seen.
  ServerReply saveAutomaticRule(const QString &phone, const Json &body) {
    const QString unitId = text(body, "enterpriseId").trimmed();
    const QString role = roleOf(phone, unitId);
    if (role.isEmpty()) return failure(403, QStringLiteral("你不是该单位成员"));
    Json &stored = configurationOf(unitId);
    // write isn't used here, so its rights check is repeated. No "expectedRevision" is read and no
    // audit line is added.
    if (!isManagerRole(role) && !hasConfigureScope(stored["config"], actorOf(stored["config"], phone, role).memberId)) {
      return failure(403, QStringLiteral("仅单位负责人和管理员可以修改企业设置"));
    }
    const auto found = body.find("rule");
    if (found == body.end() || !found->is_object()) return failure(400, QStringLiteral("规则内容无效"));
    Json rule = *found;
    const QString name = text(rule, "name").trimmed();
    if (name.isEmpty()) return failure(400, QStringLiteral("请填写规则名称"));
    // 0 stands for a new rule. An id sent as text also gives 0 and leads to a new rule rather than
    // an update.
    const qint64 id = rule.value("id", Json(0)).is_number_integer() ? rule.value("id", 0) : 0;
    Json &rules = stored["automaticOptions"]["rules"];
    qint64 nextId = 1;
    Json *existing = nullptr;
    // One pass finds the next id, the rule being edited and a clash of names. Ids 1, 2 and 3 give
    // 4. The else exempts the edited row from the name test, so it can be saved under its present
    // name. A refusal leaves before anything stored is changed. An id that no row has ends as a
    // new rule under the next id.
    for (Json &row : rules) {
      const qint64 rowId = row.value("id", 0);
      nextId = std::max(nextId, rowId + 1);
      if (rowId == id && id != 0) existing = &row;
      else if (text(row, "name").trimmed() == name) return failure(409, QStringLiteral("已有同名自动规则，请换一个名称"));
    }
    // The name is taken from the facility list, so it follows the id. JSON comparison minds types:
    // 12 matches, "12" doesn't, and the name sent is then kept.
    for (const Json &facility : stored["automaticOptions"]["facilities"]) {
      if (facility.value("id", Json()) == rule.value("facility_id", Json())) rule["facility_name"] = facility.value("name", "");
    }
    // The version counts from the stored row, not from what the client sent: rule 2 goes from 3 to
    // 4. Record rules linked to version 3 aren't changed by this. existing points into the array,
    // so it must not be used after a push_back, which could move the rows.
    if (existing != nullptr) {
      rule["version"] = existing->value("version", 0) + 1;
      *existing = rule;
    } else {
      rule["id"] = nextId;
      rule["version"] = 1;
      rules.push_back(rule);
    }
    return success(Json{{"rule", rule}});
  }

  // Events come newest first, the order in which write stores them.
  ServerReply audit(const QString &unitId) { return success(Json{{"events", configurationOf(unitId.trimmed())["audit"]}}); }

  DevState &m_state;
};

}  // namespace

void registerEnterpriseRoutes(DevService &service) {
  // The handler's copy of the shared pointer keeps the one object alive after this function
  // returns. Methods other than GET and POST are left to handle, which answers them with 405.
  auto routes = std::make_shared<EnterpriseRoutes>(service.state());
  service.on("*", kPath, [routes](const ServerRequest &request) { return routes->handle(request); });
}

}  // namespace veltro::dev

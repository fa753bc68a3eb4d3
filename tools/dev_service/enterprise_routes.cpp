// Development service routes: enterprise configuration ("enterprise_configuration.php").
//
// The enterprise product gate's actions: "workspace_readiness" (GET) lists the organizations of
// the signed-in user with their enterprise state, and "initialize_enterprise_workspace" (POST)
// sets an organization up for enterprise use. The configuration page's actions: "load", "save"
// (refused with 409 when "expectedRevision" is stale, so a second sign-in can make a conflict),
// "audit", "public_templates" and "manage_member". Each organization gets a demo configuration
// with nested departments, members (one pending), responsibilities (one vacant), a delegation,
// handover tasks and an audit trail; its owners and managers are managers of it.
//
// The demo organization 1001 is an enabled enterprise. Organizations created while the service
// runs start unclassified, and their owners and managers may set them up. The enterprise state
// lives in the shared document "enterprise_units": {unitId: {kind, enterpriseEnabled}}; the
// organizations and their members come from the account routes' document "organizations".

#include "dev_service.h"
#include "routes.h"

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

QString text(const Json &object, const char *key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number_integer()) return QString::number(it->get<qint64>());
  return {};
}

class EnterpriseRoutes {
 public:
  explicit EnterpriseRoutes(DevState &state) : m_state(state) {
    Json &units = enterpriseUnits();
    if (!units.is_object()) units = Json::object();
    if (!units.contains("1001")) units["1001"] = Json{{"kind", "enterprise"}, {"enterpriseEnabled", true}};
  }

  ServerReply handle(const ServerRequest &request) {
    const QString phone = m_state.phoneOf(request);
    if (phone.isEmpty()) return failure(401, QStringLiteral("登录状态已失效，请重新登录"));
    QString action;
    Json body = Json::object();
    if (request.method == "GET") {
      action = request.queryValue(QStringLiteral("action"));
    } else if (request.method == "POST") {
      body = DevService::bodyJson(request);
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
    return failure(400, QStringLiteral("开发服务暂不支持该操作"));
  }

 private:
  Json &enterpriseUnits() { return m_state.document(QStringLiteral("enterprise_units")); }
  Json &organizations() { return m_state.document(QStringLiteral("organizations")); }

  // The user's role in the unit; empty when the user is no member.
  QString roleIn(const Json &unit, const QString &phone) const {
    const auto members = unit.find("members");
    if (members == unit.end() || !members->is_array()) return {};
    for (const Json &member : *members) {
      if (text(member, "phone") == phone) return text(member, "role");
    }
    return {};
  }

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
        rows.push_back(Json{{"unitId", unitId.toStdString()},
                            {"unitName", text(it.value(), "name").toStdString()},
                            {"kind", state.value("kind", "")},
                            {"enterpriseEnabled", state.value("enterpriseEnabled", false)},
                            {"canInitializeEnterprise", unclassified && mayManage}});
      }
    }
    return success(Json{{"units", rows}});
  }

  ServerReply initialize(const QString &phone, const Json &body) {
    const QString unitId = text(body, "unitId").trimmed();
    if (unitId.isEmpty()) return failure(400, QStringLiteral("请选择要开通的单位"));
    const auto confirmed = body.find("confirmedEnterprise");
    if (confirmed == body.end() || !confirmed->is_boolean() || !confirmed->get<bool>()) {
      return failure(400, QStringLiteral("请确认将该单位用于企业管理"));
    }
    const Json &units = organizations();
    const std::string key = unitId.toStdString();
    if (!units.is_object() || !units.contains(key)) return failure(404, QStringLiteral("单位不存在或已解散"));
    const QString role = roleIn(units[key], phone);
    if (role.isEmpty()) return failure(403, QStringLiteral("你不是该单位成员"));
    Json state = stateOf(unitId);
    if (state.value("kind", "") == "enterprise" && state.value("enterpriseEnabled", false)) {
      return success(Json{{"unitId", key}, {"enterpriseEnabled", true}});
    }
    if (state.value("kind", "") != "unclassified") return failure(409, QStringLiteral("该单位不能开通企业工作台"));
    if (role != u"owner" && role != u"manager") return failure(403, QStringLiteral("请由单位负责人开通企业工作台"));
    enterpriseUnits()[key] = Json{{"kind", "enterprise"}, {"enterpriseEnabled", true}};
    return success(Json{{"unitId", key}, {"enterpriseEnabled", true}});
  }

  Json &configurations() { return m_state.document(QStringLiteral("enterprise_configurations")); }

  static Json demoConfiguration() {
    return Json{
        {"departments",
         {{{"id", "dept-1"}, {"name", "生产运行部"}, {"parentId", ""}, {"managerMemberId", "member-1"}},
          {{"id", "dept-2"}, {"name", "环保管理科"}, {"parentId", "dept-1"}, {"managerMemberId", "member-2"}},
          {{"id", "dept-3"}, {"name", "监测班组"}, {"parentId", "dept-2"}, {"managerMemberId", ""}}}},
        {"members",
         {{{"id", "member-1"}, {"name", "演示管理员"}, {"userId", "1"}, {"departmentId", "dept-1"}, {"status", "active"}, {"positions", {"环保负责人"}}},
          {{"id", "member-2"}, {"name", "李环保"}, {"userId", "2"}, {"departmentId", "dept-2"}, {"status", "active"}, {"positions", {"环保专员", "安全员"}}},
          {{"id", "member-3"}, {"name", "赵监测"}, {"userId", "3"}, {"departmentId", "dept-3"}, {"status", "active"}, {"positions", {"采样员"}}},
          {{"id", "member-4"}, {"name", "钱新人"}, {"userId", ""}, {"departmentId", "dept-3"}, {"status", "pending"}, {"positions", Json::array()}}}},
        {"responsibilities",
         {{{"id", "responsibility-1"}, {"business", "waste"}, {"objectType", "warehouse"}, {"objectId", "wh-1"}, {"objectName", "危废贮存库"},
           {"primaryMemberId", "member-2"}, {"collaboratorMemberIds", {"member-3"}}, {"permissions", {"view", "fill", "configure"}}},
          {{"id", "responsibility-2"}, {"business", "monitoring"}, {"objectType", "outlet"}, {"objectId", "DW001"}, {"objectName", "废水总排口"},
           {"primaryMemberId", "member-3"}, {"collaboratorMemberIds", Json::array()}, {"permissions", {"view", "fill"}}},
          {{"id", "responsibility-3"}, {"business", "facilities"}, {"objectType", "system"}, {"objectId", "sys-1"}, {"objectName", "废气治理系统"},
           {"primaryMemberId", ""}, {"collaboratorMemberIds", Json::array()}, {"permissions", {"view"}}}}},
        {"delegations",
         {{{"id", "delegation-1"}, {"principalMemberId", "member-2"}, {"delegateMemberId", "member-3"}, {"business", "waste"},
           {"objectType", "warehouse"}, {"objectId", "wh-1"}, {"effectiveAt", "2026-03-01T00:00:00Z"},
           {"expiresAt", "2026-03-08T00:00:00Z"}, {"permissions", {"fill"}}, {"status", "active"}}}},
        {"handoverEvents", Json::array()},
        {"recordRules", {{{"id", "rule-1"}, {"name", "废水在线监测日报"}, {"business", "monitoring"}}}},
        {"workflowTemplates", Json::array()},
        {"formTemplates", {{{"id", "form-1"}, {"name", "危废入库登记表"}, {"business", "waste"}}}},
        {"draftDeletionMode", "require_approval"}};
  }

  Json &configurationOf(const QString &unitId) {
    Json &all = configurations();
    if (!all.is_object()) all = Json::object();
    const std::string key = unitId.toStdString();
    if (!all.contains(key)) {
      all[key] = Json{{"revision", 1}, {"config", demoConfiguration()},
                      {"audit", {{{"reason", "初始化企业设置"}, {"actorName", "演示管理员"}, {"createdAt", "2026-03-01T08:00:00+08:00"}}}}};
    }
    return all[key];
  }

  ServerReply snapshot(const QString &unitId, const QString &role) {
    Json &stored = configurationOf(unitId);
    const Json &units = organizations();
    const std::string key = unitId.toStdString();
    const QString name = units.is_object() && units.contains(key) ? text(units[key], "name") : QString();
    const bool manager = role == u"owner" || role == u"manager";
    Json vacancies = Json::array();
    for (const Json &row : stored["config"]["responsibilities"]) {
      if (text(row, "primaryMemberId").isEmpty()) vacancies.push_back(row);
    }
    return success(Json{{"enterpriseId", key}, {"enterpriseName", name.toStdString()}, {"revision", stored["revision"]},
                        {"config", stored["config"]},
                        {"actor", {{"isManager", manager}, {"memberId", manager ? "member-1" : "member-3"}, {"name", manager ? "演示管理员" : "赵监测"}}},
                        {"summary", {{"vacancies", vacancies}, {"missingResponsibilityBusinesses", {"permits", "disclosure"}}}},
                        {"handoverTasksStatus", "available"},
                        {"handoverTasks", {{{"id", "task-1"}, {"title", "三月危废台账复核"}, {"assigneeMemberId", "member-2"}}}}});
  }

  QString roleOf(const QString &phone, const QString &unitId) {
    const Json &units = organizations();
    const std::string key = unitId.toStdString();
    if (!units.is_object() || !units.contains(key)) return {};
    return roleIn(units[key], phone);
  }

  ServerReply load(const QString &phone, const QString &unitId) {
    const QString role = roleOf(phone, unitId.trimmed());
    if (role.isEmpty()) return failure(403, QStringLiteral("你不是该单位成员"));
    return snapshot(unitId.trimmed(), role);
  }

  ServerReply save(const QString &phone, const Json &body) {
    const QString unitId = text(body, "enterpriseId").trimmed();
    const QString role = roleOf(phone, unitId);
    if (role.isEmpty()) return failure(403, QStringLiteral("你不是该单位成员"));
    if (role != u"owner" && role != u"manager") return failure(403, QStringLiteral("仅单位负责人和管理员可以修改企业设置"));
    Json &stored = configurationOf(unitId);
    const auto expected = body.find("expectedRevision");
    if (expected == body.end() || !expected->is_number_integer() || expected->get<qint64>() != stored["revision"].get<qint64>()) {
      return failure(409, QStringLiteral("企业设置已被他人修改，请刷新后核对"));
    }
    const auto config = body.find("config");
    if (config == body.end() || !config->is_object()) return failure(400, QStringLiteral("设置内容无效"));
    stored["config"] = *config;
    stored["revision"] = stored["revision"].get<qint64>() + 1;
    stored["audit"].insert(stored["audit"].begin(), Json{{"reason", text(body, "reason").toStdString()}, {"actorName", "演示管理员"},
                                                       {"createdAt", "2026-03-05T09:00:00+08:00"}});
    return snapshot(unitId, role);
  }

  ServerReply audit(const QString &unitId) { return success(Json{{"events", configurationOf(unitId.trimmed())["audit"]}}); }

  DevState &m_state;
};

}  // namespace

void registerEnterpriseRoutes(DevService &service) {
  auto routes = std::make_shared<EnterpriseRoutes>(service.state());
  service.on("*", kPath, [routes](const ServerRequest &request) { return routes->handle(request); });
}

}  // namespace veltro::dev

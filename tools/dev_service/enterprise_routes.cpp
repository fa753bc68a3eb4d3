// Development service routes: enterprise configuration ("enterprise_configuration.php").
//
// Only the two actions the enterprise product gate calls are answered: "workspace_readiness"
// (GET) lists the organizations of the signed-in user with their enterprise state, and
// "initialize_enterprise_workspace" (POST) sets an organization up for enterprise use.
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

  DevState &m_state;
};

}  // namespace

void registerEnterpriseRoutes(DevService &service) {
  auto routes = std::make_shared<EnterpriseRoutes>(service.state());
  service.on("*", kPath, [routes](const ServerRequest &request) { return routes->handle(request); });
}

}  // namespace veltro::dev

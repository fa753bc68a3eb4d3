// Development service routes: smart devices ("smart_devices.php").
//
// Answered actions: "devices", "state", "nodes", "save_node" (PUT), "command" (POST sends, GET reads
// one receipt), "commands" (the command log, newest first, paged with "before_id"), "series" and
// "forecast", "rules", "enable_rule" / "pause_rule" (POST, "ruleId"), "save_rule" (POST creates a
// draft, PUT with "ruleId" updates one at its expected revision, else 409). Every identity context sees three controllers with four relays,
// two analog outputs, a drive and two sensors: "demo-pro-01" (simulated), "demo-pro-02" (whose command
// posts are never answered: the command is logged all the same, so the page recovers the receipt from
// the command log) and "demo-pro-03". A command is queued as "pending", reads "delivered" after 1 s and
// is acknowledged (and applied to the outputs) after 2 s, so the receipt polling of the detail page
// can be followed. State lives in the document "smart_devices": {contextId or contextId|device: {...}}.
//
// Also "smart_scenes2d.php": "list" (two published scenes: "scene-basic" of layout version 1 and
// "scene-plant" of version 2 with nested areas, connections and locations) and "runtime" (the scene
// with live node rows: fresh, stale, quality "missing", a point without a node, the simulated
// controller's relay 1 and analog output 1 as they stand, and a relay that may not be controlled;
// also for the site plans' scene ids, "layout-..."),
// "command" (POST: a point of the simulated controller queues a relay or analog command that
// settles like the others; a point of another controller is refused with 403) and "receipt" (GET);
// and "smart_firmware.php": "check", "updates" and
// "start". An upgrade of demo-pro-02 runs pending, downloading, installed and confirmed over 12 s; one
// of demo-pro-03 fails while downloading.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <cmath>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

// The three paths the routes answer on. The device and scene paths share one DeviceRoutes object,
// while the firmware path has its own FirmwareRoutes object and its own state document.
const QString kPath = QStringLiteral("/service_app_3/api/smart_devices.php");
const QString kScenesPath = QStringLiteral("/service_app_3/api/smart_scenes2d.php");
const QString kFirmwarePath = QStringLiteral("/service_app_3/api/smart_firmware.php");
const char *kDeviceId = "demo-pro-01";
const char *kSilentDeviceId = "demo-pro-02";
const char *kFailingDeviceId = "demo-pro-03";
// Two uses: its order is the order of the rows that "devices" answers, and it is the list a
// "deviceId" is checked against, both here and in FirmwareRoutes. A fourth controller would also
// need a name in deviceRow, whose last branch takes whatever is neither of the first two.
const QStringList kDeviceIds{QString::fromLatin1(kDeviceId), QString::fromLatin1(kSilentDeviceId),
                             QString::fromLatin1(kFailingDeviceId)};
// Reported unchanged in each output state, while "uptime_ms" beside it keeps growing.
const char *kBootId = "5eed0fd0c0ffee01";

// Builds the error answer of the device and scene routes. failure(404, "rule_not_found") gives
// status 404 with {"status": "error", "error": {"code": "rule_not_found"}}. FirmwareRoutes builds
// its own errors because they also carry a message text.
ServerReply failure(int status, const char *key) {
  return DevService::json(status, Json{{"status", "error"}, {"error", {{"code", key}}}});
}

// Two clocks with one source: whole milliseconds for the uptime, and seconds with a fraction for
// the time stamps and ages. The fraction matters, since commands change status at ages of 1 and 2
// seconds.
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
double nowSeconds() { return double(nowMs()) / 1000.0; }

// Builds one point of a scene. The pair of device and node ids is what ties it to a row of
// sceneNodes, and sceneCommand reads the same pair to choose the output. Without an area the
// "area_id" member is left out rather than set to null, as in the version 1 layout, which has no
// areas.
Json scenePoint(const char *id, const char *label, const char *widget, const char *device, const char *node, double x, double y,
                const char *area = nullptr) {
  Json point{{"id", id}, {"label", label}, {"widget", widget}, {"device_id", device}, {"node_id", node}, {"x", x}, {"y", y}};
  if (area) point["area_id"] = area;
  return point;
}

// The version 1 layout: points only, without areas or connections. The flow point has an empty
// label, so a page can be checked with a point that brings no text of its own. All three points
// belong to the simulated controller, but only "p-relay" can be switched through sceneCommand.
Json basicScene() {
  return Json{{"scene_id", "scene-basic"}, {"name", "泵房平面图"}, {"organization_id", "demo"},
              {"layout", {{"version", 1}, {"width", 1200}, {"height", 800},
                          {"points", Json::array({scenePoint("p-relay", "排水泵", "relay", kDeviceId, "relay1", 80, 80),
                                                  scenePoint("p-flow", "", "sensor", kDeviceId, "s1", 420, 80),
                                                  scenePoint("p-temp", "池体温度", "sensor", kDeviceId, "s2", 760, 80)})}}}};
}

// The version 2 layout, built afresh on each call, so a caller may change its copy. Positions are
// counted from the layout's corner, not from the parent area: "p-temp" has x 820 and lies in
// "a-tank", which spans 760 to 1520. Counted from the tank it would land at 1580, outside it.
Json plantScene() {
  const auto location = [](double lng, double lat) { return Json{{"lng", lng}, {"lat", lat}, {"coord_system", "WGS84"}}; };
  // A null type or parent leaves the member out. "a-site" has no parent and is the root of the
  // nesting; "a-store" has no type. Size, colour and location are added afterwards, for the areas
  // that have them.
  const auto area = [](const char *id, const char *name, const char *type, const char *parent, double x, double y) {
    Json row{{"id", id}, {"name", name}, {"x", x}, {"y", y}};
    if (type) row["type"] = type;
    if (parent) row["parent_id"] = parent;
    return row;
  };
  Json site = area("a-site", "厂区", "production", nullptr, 20, 20);
  site["width"] = 1560;
  site["height"] = 860;
  site["color"] = "#E8F1F8";
  site["location"] = location(120.153576, 30.287459);
  Json pump = area("a-pump", "泵房", "production", "a-site", 60, 80);
  pump["width"] = 620;
  pump["height"] = 360;
  pump["color"] = "#2F5D7C";
  Json tank = area("a-tank", "曝气池", "treatment", "a-site", 760, 80);
  tank["width"] = 760;
  tank["height"] = 360;
  tank["color"] = "#CFE8D5";
  Json office = area("a-office", "值班室", "office", "a-site", 60, 520);
  office["width"] = 420;
  office["height"] = 300;
  // Drawn without a size: it keeps its line but has no rectangle.
  Json store = area("a-store", "药剂库", nullptr, "a-site", 560, 560);
  // The one point with a width of its own; the others carry just a position.
  Json wide = scenePoint("p-pump", "排水泵", "relay", kDeviceId, "relay1", 100, 140, "a-pump");
  wide["width"] = 200;
  // The mix covers the cases a page must draw: two controllable outputs, sensors with fresh and
  // stale rows, and points of another controller. "p-do" refers to node "s9" of that controller,
  // for which sceneNodes has no row, so it is the point without live data.
  Json points = Json::array({wide, scenePoint("p-valve", "进水阀", "ao", kDeviceId, "ao1", 400, 140, "a-pump"),
                             scenePoint("p-flow", "出口流量", "sensor", kDeviceId, "s1", 100, 300, "a-pump"),
                             scenePoint("p-temp", "池体温度", "sensor", kDeviceId, "s2", 820, 140, "a-tank"),
                             scenePoint("p-do", "溶解氧", "sensor", kFailingDeviceId, "s9", 1080, 140, "a-tank"),
                             scenePoint("p-blower", "鼓风机", "relay", kFailingDeviceId, "relay1", 820, 300, "a-tank"),
                             scenePoint("p-lamp", "运行指示", "lamp", kFailingDeviceId, "relay2", 120, 600, "a-office")});
  // An end of a connection is the id of a point or of an area: c1 goes from a point to an area, c2
  // joins two points and c3 two areas. c2 has no label and c3 no "directed" member, so a reader
  // has to cope with either being absent.
  Json connections = Json::array();
  connections.push_back(Json{{"id", "c1"}, {"source", "p-pump"}, {"target", "a-tank"}, {"directed", true}, {"label", "出水"}});
  connections.push_back(Json{{"id", "c2"}, {"source", "p-blower"}, {"target", "p-do"}, {"directed", false}});
  connections.push_back(Json{{"id", "c3"}, {"source", "a-pump"}, {"target", "a-office"}, {"label", "信号"}});
  Json layout = Json::object();
  layout["version"] = 2;
  layout["width"] = 1600;
  layout["height"] = 900;
  layout["background"] = Json{{"present", false}};
  layout["location"] = location(120.153576, 30.287459);
  layout["areas"] = Json::array({site, pump, tank, office, store});
  layout["points"] = points;
  layout["connections"] = connections;
  return Json{{"scene_id", "scene-plant"}, {"name", "污水处理站"}, {"organization_id", "demo"}, {"layout", layout}};
}

// Serves the device actions and the scene actions from the same stored controllers, so a command
// sent from a scene shows up in the device's command log and the other way round. Nothing runs on
// a timer: each request first calls settleCommands on the controllers it reads, and that call
// moves the commands on by their age.
class DeviceRoutes {
 public:
  // The start time is the base of the "uptime_ms" in outputState. The state is held by reference,
  // so it has to outlive this object.
  explicit DeviceRoutes(DevState &state) : m_state(state), m_startedMs(nowMs()) {}

  ServerReply handle(const ServerRequest &request) {
    // The session is checked before the parameters, so a request without a login gets 401 even if
    // its context is missing too. An empty context must stop here, because siteOf and rulesOf use
    // it as a storage key.
    if (m_state.phoneOf(request).isEmpty()) return failure(401, "auth_required");
    const QString contextId = request.queryValue(QStringLiteral("contextId"));
    if (contextId.isEmpty()) return failure(400, "context_required");
    const QString action = request.queryValue(QStringLiteral("action"));
    const QString deviceId = request.queryValue(QStringLiteral("deviceId"));
    // The list and the rule actions come before the check of "deviceId" further down. The list
    // needs no device at all, and the rules are stored per context rather than per controller.
    if (action == u"devices" && request.method == "GET") {
      Json rows = Json::array();
      for (const QString &id : kDeviceIds) {
        // The reference is good only until siteOf adds another controller: ordered_json keeps its
        // members in a vector, and a new key can move the earlier ones. Each pass therefore
        // finishes its row before it asks for the next controller.
        Json &each = siteOf(contextId, id);
        settleCommands(each);
        rows.push_back(deviceRow(each, id));
      }
      return DevService::ok(Json{{"devices", rows}});
    }
    if (action == u"rules" && request.method == "GET") return DevService::ok(Json{{"rules", rulesOf(contextId)}});
    if (action == u"save_rule" && (request.method == "POST" || request.method == "PUT")) {
      const Json body = DevService::bodyJson(request);
      if (!body.is_object()) return failure(400, "invalid_body");
      Json &rules = rulesOf(contextId);
      Json definition = body;
      // The expected revision belongs to the request and not to the rule, so it is dropped before
      // the body is stored as the definition. The check below still reads it from the untouched
      // body.
      definition.erase("expected_revision");
      if (request.method == "PUT") {
        const std::string ruleId = request.queryValue(QStringLiteral("ruleId")).toStdString();
        for (Json &rule : rules) {
          if (rule.value("rule_id", "") != ruleId) continue;
          // Optimistic locking. With revision 2 stored, a body that expects 2 is saved and the
          // rule becomes 3; a second save still expecting 2 gets 409. The values are compared as
          // JSON, so a missing revision (null) or the text "2" is a conflict as well.
          if (body.value("expected_revision", Json()) != rule["revision"]) return failure(409, "revision_conflict");
          // The definition is replaced as a whole, not merged: a member left out of the body is
          // gone afterwards.
          rule["definition"] = definition;
          rule["revision"] = rule["revision"].get<qint64>() + 1;
          return DevService::ok(Json{{"rule", rule}});
        }
        return failure(404, "rule_not_found");
      }
      // The new id follows from the count: with the six demo rules in place the first draft is
      // "r7". This stays unique because the routes only append rules; a delete action would need a
      // counter instead, like "nextCommand" for the commands.
      Json rule{{"rule_id", "r" + std::to_string(rules.size() + 1)}, {"device_id", deviceId.toStdString()}, {"enabled", false},
                {"state", "draft"}, {"revision", 1}, {"definition", definition}};
      rules.push_back(rule);
      return DevService::ok(Json{{"rule", rule}});
    }
    // Switches a rule found by its id and its controller together, so the right id under another
    // device gives 404. Two flags in the demo rules force refusals: "refuse_enable" (r4) turns
    // down enabling with 409 but lets a pause through, and "forbid_switch" (r6) turns down both
    // with 403. The revision stays as it is, so a switch does not upset an edit in progress.
    if ((action == u"enable_rule" || action == u"pause_rule") && request.method == "POST") {
      const std::string ruleId = request.queryValue(QStringLiteral("ruleId")).toStdString();
      for (Json &rule : rulesOf(contextId)) {
        if (rule.value("rule_id", "") != ruleId || rule.value("device_id", "") != deviceId.toStdString()) continue;
        const bool enable = action == u"enable_rule";
        if (enable && rule.value("refuse_enable", false)) return failure(409, "automation_telemetry_missing");
        if (rule.value("forbid_switch", false)) return failure(403, "rule_forbidden");
        rule["enabled"] = enable;
        rule["state"] = enable ? "idle" : "paused";
        return DevService::ok(Json{{"rule_id", ruleId}, {"enabled", enable}});
      }
      return failure(404, "rule_not_found");
    }
    // From here on an action works on one controller, which has to be one of the three.
    if (!action.isEmpty() && !kDeviceIds.contains(deviceId)) return failure(404, "device_not_found");
    Json &site = siteOf(contextId, deviceId);
    // Runs ahead of the dispatch so that state, receipt and log agree on which commands have been
    // applied by now.
    settleCommands(site);
    if (action == u"state" && request.method == "GET") return DevService::ok(stateReply(site, deviceId));
    if (action == u"nodes" && request.method == "GET") return DevService::ok(Json{{"nodes", site["nodes"]}});
    if (action == u"save_node" && request.method == "PUT") return saveNode(site, request);
    if (action == u"command" && request.method == "POST") {
      // The command is queued first and the answer withheld afterwards. Only a 200 is cut off, so
      // a command refused with 422 keeps its normal reply and leaves nothing in the log.
      ServerReply reply = sendCommand(site, request);
      // This controller's gateway never answers a post; the command still reaches the log.
      if (deviceId == QLatin1String(kSilentDeviceId) && reply.status == 200) {
        reply.ending = ServerReply::Ending::CloseWithoutAnswer;
      }
      return reply;
    }
    if (action == u"command" && request.method == "GET") return readCommand(site, request);
    if (action == u"commands" && request.method == "GET") return commandLog(site, request);
    if (action == u"series" && request.method == "GET") return series(request);
    if (action == u"forecast" && request.method == "POST") return forecast(request);
    return failure(400, "unsupported_action");
  }

 // The scene endpoint. "list" is answered before the scene is looked up because it needs no
 // "sceneId"; the other actions get 404 for an unknown scene before their own checks. The local
 // scene stays null until an id matches, and that null is what the checks below test.
 ServerReply scenes(const ServerRequest &request) {
    if (m_state.phoneOf(request).isEmpty()) return failure(401, "auth_required");
    const QString contextId = request.queryValue(QStringLiteral("contextId"));
    if (contextId.isEmpty()) return failure(400, "context_required");
    const QString action = request.queryValue(QStringLiteral("action"));
    if (action == u"list" && request.method == "GET") return DevService::ok(Json{{"items", Json::array({basicScene(), plantScene()})}});
    const std::string sceneId = request.queryValue(QStringLiteral("sceneId")).toStdString();
    Json scene;
    if (sceneId == "scene-basic") scene = basicScene();
    if (sceneId == "scene-plant") scene = plantScene();
    // The enterprise site plans (layout_routes.cpp) read the live rows of the same controllers.
    if (scene.is_null() && sceneId.rfind("layout-", 0) == 0 && action == u"runtime" && request.method == "GET")
      return DevService::ok(Json{{"scene", {{"scene_id", sceneId}}}, {"nodes", sceneNodes(contextId)}});
    if (scene.is_null()) return failure(404, "scene_not_found");
    if (action == u"runtime" && request.method == "GET") return DevService::ok(Json{{"scene", scene}, {"nodes", sceneNodes(contextId)}});
    if (action == u"command" && request.method == "POST") return sceneCommand(contextId, scene, request);
    // Receipts are read from the simulated controller only, because sceneCommand queues nowhere
    // else. Its ids come from the same counter as the device page's commands.
    if (action == u"receipt" && request.method == "GET") {
      Json &site = siteOf(contextId, QString::fromLatin1(kDeviceId));
      settleCommands(site);
      return readCommand(site, request);
    }
    return failure(400, "unsupported_action");
  }

  // The live rows of the scenes' nodes; the simulated controller's outputs as they stand.
  Json sceneNodes(const QString &contextId) {
    // One list serves both scenes and the site plans, so it may hold rows that a given scene has
    // no point for. Only relay 1 and analog output 1 come from the stored state; the other values
    // are fixed.
    Json &site = siteOf(contextId, QString::fromLatin1(kDeviceId));
    settleCommands(site);
    const double now = nowSeconds();
    // Fills one row. The observation lies 2 s and the receipt 1 s before the request, for the
    // stale row too: staleness is told by the "stale" flag and the quality, not by the times.
    const auto row = [now](const char *device, const char *node, const char *name, const Json &value, const char *unit,
                           bool stale, const char *quality, bool control) {
      return Json{{"device_id", device}, {"node_id", node}, {"name", name}, {"value", value}, {"unit", unit},
                  {"telemetry_stale", stale}, {"quality", quality}, {"can_control", control}, {"observed_at", now - 2},
                  {"received_at", now - 1}, {"note", ""}};
    };
    // The one row with a range. The limits match the check of "ao1" in sceneCommand, so change
    // both together.
    Json valve = row(kDeviceId, "ao1", "模拟量 1", site["ao"][0], "mV", false, "ok", true);
    valve["min"] = 0;
    valve["max"] = 10000;
    return Json::array({row(kDeviceId, "relay1", "继电器 1", site["relays"][0], "", false, "ok", true), valve,
                        row(kDeviceId, "s1", "出口流量", 12.5, "mA", false, "ok", false),
                        row(kDeviceId, "s2", "池体温度", 21.25, "°C", true, "stale", false),
                        row(kFailingDeviceId, "relay1", "继电器 1", true, "", false, "good", false),
                        row(kFailingDeviceId, "relay2", "继电器 2", Json(), "", false, "missing", false)});
  }

 private:
  // Finds a controller's stored state, making it on first use with outputs off, an empty log and
  // command ids from 1. The returned reference points into the document, so a later call that adds
  // a controller can invalidate it.
  Json &siteOf(const QString &contextId, const QString &deviceId) {
    Json &all = m_state.document(QStringLiteral("smart_devices"));
    if (!all.is_object()) all = Json::object();
    // The first controller keeps the key it always had.
    const std::string key = (deviceId == QLatin1String(kDeviceId) ? contextId : contextId + u'|' + deviceId).toStdString();
    if (!all.contains(key)) {
      Json nodes = Json::array();
      // Node names count from 1 while the stored arrays count from 0: "relay1" is relays[0] and
      // "ao1" is ao[0]. Commands carry the number from 1, and settleCommands takes one off.
      for (int i = 1; i <= 4; ++i) {
        nodes.push_back({{"node_id", "relay" + std::to_string(i)}, {"kind", "relay"}, {"name", "继电器 " + std::to_string(i)},
                         {"note", ""}, {"revision", 1}, {"can_control", true}});
      }
      for (int i = 1; i <= 2; ++i) {
        nodes.push_back({{"node_id", "ao" + std::to_string(i)}, {"kind", "ao"}, {"name", "模拟量 " + std::to_string(i)},
                         {"note", ""}, {"revision", 1}, {"min", 0}, {"max", 10000}, {"can_control", true}});
      }
      nodes.push_back({{"node_id", "vfd"}, {"kind", "vfd"}, {"name", "变频器"}, {"revision", 1}, {"can_control", true}});
      // The two sensors, with their conversion, as a rule's trigger needs them.
      nodes.push_back({{"node_id", "s1"}, {"kind", "sensor"}, {"name", "出口流量"}, {"unit", "mA"}, {"revision", 1},
                       {"measurement", "value"}, {"measurement_revision", "3"}, {"min", 4.0}, {"max", 20.0}});
      nodes.push_back({{"node_id", "s2"}, {"kind", "sensor"}, {"name", "池体温度"}, {"unit", "°C"}, {"revision", 1},
                       {"measurement", "value"}, {"measurement_revision", "3"}, {"min", 0.0}, {"max", 50.0}});
      // "nextCommand" is a counter of this controller alone, so two controllers both have a
      // command 1, and a receipt has to be read with the controller it was sent to.
      all[key] = Json{{"relays", {false, false, false, false}}, {"ao", {0, 0, 0, 0}}, {"nodes", nodes},
                      {"commands", Json::array()}, {"nextCommand", 1}};
    }
    return all[key];
  }

  // The row does not depend on the stored state, hence the unnamed first parameter. Only the id,
  // the name and the kind of execution differ between controllers; apart from the time, the rest
  // is fixed and shows a controller that is online and ready.
  Json deviceRow(const Json &, const QString &deviceId) const {
    const bool simulated = deviceId == QLatin1String(kDeviceId);
    const char *name = simulated ? "演示控制器" : deviceId == QLatin1String(kSilentDeviceId) ? "一号泵站控制器" : "二号曝气控制器";
    return Json{{"device_id", deviceId.toStdString()},
                {"name", name},
                {"online", true},
                {"execution_kind", simulated ? "simulated" : "mqtt"},
                {"last_seen_at", nowSeconds()},
                {"telemetry_age_sec", 1.5},
                {"telemetry_stale_after_sec", 60},
                {"telemetry_stale", false},
                {"control_ready", true},
                {"automation_ready", true},
                {"config_version", 3},
                {"permissions", {{"can_control", true}, {"can_manage_rules", true}}}};
  }

  // The demo rules of a context, made on first use.
  Json &rulesOf(const QString &contextId) {
    Json &all = m_state.document(QStringLiteral("smart_rules"));
    if (!all.is_object()) all = Json::object();
    // The lookup adds a null for a new context. Null is not an array, so the demo rules are filled
    // in below; later calls find the array and return it with the edits and drafts made since.
    Json &rules = all[contextId.toStdString()];
    if (rules.is_array()) return rules;
    // The index counts from 1, as in the relay commands. Each relay rule below pairs an action
    // with the opposite state as its restore action.
    const auto relay = [](int index, bool on) { return Json{{"type", "relay"}, {"relay_index", index}, {"target_state", on}}; };
    // The rules differ in shape on purpose for a reader: r1, r3 and r6 hold a list "actions",
    // while r2, r4 and r5 hold a single "action" with its restore action beside it. r5 and r6 have
    // a name only inside the definition. The conditions cover above, below, outside and inside,
    // and above and below need just one of the two limits.
    rules = Json::array({
        Json{{"rule_id", "r1"}, {"device_id", kDeviceId}, {"name", "出口流量过高联动排水"}, {"enabled", true},
             {"state", "idle"}, {"sensor_id", "s1"}, {"measurement", "value"}, {"max_sample_age_sec", 30}, {"revision", 2},
             {"definition", {{"measurement", "value"}, {"name", "出口流量过高联动排水"}, {"sensor_id", "s1"}, {"condition", "above"}, {"upper", 14.5}, {"lower", 4}, {"duration_sec", 60},
                             {"max_sample_age_sec", 30},
                             {"actions", Json::array({Json{{"device_id", kDeviceId}, {"action", relay(1, true)}, {"restore_action", relay(1, false)}},
                                                      Json{{"device_id", kSilentDeviceId}, {"action", Json{{"type", "ao"}, {"channel", 1}, {"millivolts", 5000}}},
                                                           {"restore_action", Json{{"type", "ao"}, {"channel", 1}, {"millivolts", 0}}}}})}}},
             {"action_results", Json::array({Json{{"device_id", kDeviceId}, {"action", relay(1, true)},
                                                  {"activation_command", {{"status", "acked"}}},
                                                  {"recovery_command", {{"status", "pending"}}}}})}},
        Json{{"rule_id", "r2"}, {"device_id", kDeviceId}, {"name", "池温偏低开启加热"}, {"enabled", false}, {"state", "paused"},
             {"sensor_id", "s2"}, {"measurement", "value"}, {"max_sample_age_sec", 60}, {"revision", 1},
             {"definition", {{"measurement", "value"}, {"name", "池温偏低开启加热"}, {"sensor_id", "s2"}, {"condition", "below"}, {"lower", 18.0}, {"duration_sec", 120},
                             {"max_sample_age_sec", 60}, {"action", relay(2, true)}, {"restore_action", relay(2, false)}}}},
        Json{{"rule_id", "r3"}, {"device_id", kFailingDeviceId}, {"name", "曝气池溶氧联动"}, {"enabled", true}, {"state", "fault"},
             {"last_fault", "recovery_timeout"}, {"sensor_id", "s1"}, {"measurement", "value"}, {"max_sample_age_sec", 30},
             {"revision", 4},
             {"definition", {{"measurement", "value"}, {"name", "曝气池溶氧联动"}, {"sensor_id", "s1"}, {"condition", "outside"}, {"lower", 8}, {"upper", 16}, {"duration_sec", 30},
                             {"max_sample_age_sec", 30},
                             {"actions", Json::array({Json{{"device_id", kFailingDeviceId}, {"action", Json{{"type", "vfd"}, {"operation", "run"}}},
                                                           {"restore_action", Json{{"type", "vfd"}, {"operation", "stop"}}}}})}}},
             {"action_results", Json::array({Json{{"device_id", kFailingDeviceId}, {"action", Json{{"type", "vfd"}, {"operation", "run"}}},
                                                  {"last_fault", "recovery_timeout"}, {"unsafe", true}}})}},
        Json{{"rule_id", "r4"}, {"device_id", kSilentDeviceId}, {"name", "泵站液位报警（待上报）"}, {"enabled", false}, {"state", "paused"},
             {"sensor_id", "s9"}, {"measurement", "value"}, {"max_sample_age_sec", 30}, {"revision", 1}, {"refuse_enable", true},
             {"definition", {{"measurement", "value"}, {"name", "泵站液位报警（待上报）"}, {"sensor_id", "s9"}, {"condition", "above"}, {"upper", 3}, {"duration_sec", 10}, {"max_sample_age_sec", 30},
                             {"action", relay(3, true)}, {"restore_action", relay(3, false)}}}},
        Json{{"rule_id", "r5"}, {"device_id", kDeviceId}, {"enabled", false}, {"state", "draft"}, {"revision", 1},
             {"definition", {{"measurement", "value"}, {"name", "新建联动（草稿）"}, {"sensor_id", "s1"}, {"condition", "inside"},
                             {"lower", 4}, {"upper", 20}, {"duration_sec", 0}, {"max_sample_age_sec", 30},
                             {"action", relay(4, true)}, {"restore_action", relay(4, false)}}}},
        // Its second target is a controller of no list (off every scene), and switching it is refused.
        Json{{"rule_id", "r6"}, {"device_id", kFailingDeviceId}, {"enabled", true}, {"state", "idle"}, {"revision", 3},
             {"forbid_switch", true},
             {"definition", {{"measurement", "value"}, {"name", "跨站联动（无权切换）"}, {"sensor_id", "s2"}, {"condition", "above"},
                             {"upper", 25}, {"duration_sec", 30}, {"max_sample_age_sec", 30},
                             {"actions", Json::array({Json{{"device_id", kFailingDeviceId}, {"action", relay(1, true)}, {"restore_action", relay(1, false)}},
                                                      Json{{"device_id", "demo-pro-09"}, {"action", relay(2, true)}, {"restore_action", relay(2, false)}}})}}}},
    });
    return rules;
  }

  // The outputs as the controller would report them, used both in the telemetry and in a command's
  // acknowledgement. The uptime begins at 60000 ms and wraps at 2^32: 5 s after the routes were
  // made it reads 65000.
  Json outputState(const Json &site) const {
    return Json{{"boot_id", kBootId},
                {"uptime_ms", (nowMs() - m_startedMs + 60000) % 4294967296LL},
                {"relay_state", site["relays"]},
                {"nominal_ao_mv", site["ao"]},
                {"ao_clamped", false},
                {"terminal_voltage_measured", false},
                {"quality", "ok"},
                {"sampled_at", nowMs() / 1000 - 1}};
  }

  Json stateReply(const Json &site, const QString &deviceId) const {
    const double t = nowSeconds();
    // The flow swings between 9 and 15 mA over about 31 minutes, the temperature between 20.5 and
    // 22.5 degrees over about 3 hours. Both formulas are repeated in sample(); keep them equal, or
    // the live value no longer meets the end of the plotted series.
    const double flow = 12.0 + 3.0 * std::sin(t / 300.0);
    const double temperature = 21.5 + std::sin(t / 1800.0);
    // The calibrated flow maps 4 to 20 mA linearly onto 0 to 10: 12 mA gives (12 - 4) * 10 / 16 =
    // 5. These numbers must agree with the "calibration" member sent along. The temperature sensor
    // has no calibration and says so with the quality "missing".
    return Json{
        {"device", deviceRow(site, deviceId)},
        {"latest_telemetry",
         {{"received_at", t - 1.5},
          {"network_type", "simulated"},
          {"payload",
           {{"config_version", "3"},
            {"body", {{"relay_state", site["relays"]}, {"ao_mv", site["ao"]}, {"source", "simulated"},
                      {"sampled_at", t - 2}, {"output_state", outputState(site)}}}}}}},
        {"measurements",
         {{{"sensor_id", "s1"}, {"name", "出口流量"}, {"unit", "mA"}, {"value", flow}, {"raw", flow}, {"quality", "ok"},
           {"calibrated_value", (flow - 4.0) * 10.0 / 16.0}, {"calibrated_quality", "ok"},
           {"calibration", {{"unit", "mA"}, {"raw_min", 4}, {"raw_max", 20}, {"mapping", "linear"}, {"value_min", 0}, {"value_max", 10}}}},
          {{"sensor_id", "s2"}, {"name", "池体温度"}, {"unit", "°C"}, {"value", temperature}, {"quality", "ok"},
           {"calibrated_quality", "missing"}}}}};
  }

  // Renames a node or changes its note under the same revision check as the rules: with revision 1
  // stored, a body expecting 1 is saved as 2, and repeating it gives 409. Range, unit and kind
  // cannot be changed here.
  ServerReply saveNode(Json &site, const ServerRequest &request) {
    const Json body = DevService::bodyJson(request);
    if (!body.is_object()) return failure(400, "invalid_body");
    const std::string nodeId = request.queryValue(QStringLiteral("nodeId")).toStdString();
    for (Json &node : site["nodes"]) {
      if (node.value("node_id", "") != nodeId) continue;
      if (body.value("expected_revision", Json()) != node["revision"]) return failure(409, "revision_conflict");
      // The two members treat absence differently: without a "name" the old one stays, without a
      // "note" the note is cleared.
      node["name"] = body.value("name", node.value("name", ""));
      node["note"] = body.value("note", "");
      node["revision"] = node["revision"].get<qint64>() + 1;
      return DevService::ok(Json{{"node", node}});
    }
    return failure(404, "node_not_found");
  }

  // Checks a command and queues it. The outputs do not change here; that happens in settleCommands
  // once the command is 2 s old. The ranges tested here are what allows settleCommands to index
  // the output arrays without a check of its own.
  ServerReply sendCommand(Json &site, const ServerRequest &request) {
    const Json body = DevService::bodyJson(request);
    if (!body.is_object() || !body.contains("request_id") || !body["payload"].is_object()) return failure(422, "invalid_command");
    const std::string type = body.value("command_type", "");
    const Json &payload = body["payload"];
    if (type == "relay.command.v1") {
      const Json index = payload.value("relay_index", Json());
      // The type is tested before the value is read, since get<int>() throws on text or null. A
      // number written as 1.0 is refused too, because JSON parses it as a float, and the target
      // state has to be a real boolean, not 0 or 1.
      if (!index.is_number_integer() || index.get<int>() < 1 || index.get<int>() > 4 || !payload.value("target_state", Json()).is_boolean()) {
        return failure(422, "invalid_relay");
      }
    } else if (type == "ao.command.v1") {
      const Json channel = payload.value("channel", Json());
      const Json mv = payload.value("millivolts", Json());
      // Channels 1 and 2 and whole millivolts from 0 to 10000, both ends included. The millivolts
      // are read as 64 bits, so a value too large for an int is not cut down into the range.
      if (!channel.is_number_integer() || channel.get<int>() < 1 || channel.get<int>() > 2 || !mv.is_number_integer() ||
          mv.get<qint64>() < 0 || mv.get<qint64>() > 10000) {
        return failure(422, "invalid_ao");
      }
    } else {
      return failure(422, "unsupported_command");
    }
    return DevService::ok(Json{{"command", queueCommand(site, body["request_id"], type, payload)}});
  }

  // Appends a command and returns a copy as it stands now, "pending". It checks nothing: the
  // callers must pass one of the two known types with a payload in range. Ids rise by one and
  // commands are added at the end, and commandLog relies on that order for its paging.
  Json queueCommand(Json &site, const Json &requestId, const std::string &type, const Json &payload) {
    const qint64 id = site["nextCommand"].get<qint64>();
    site["nextCommand"] = id + 1;
    const double t = nowSeconds();
    // The id goes out as text while the counter stays a number. The creation time is what the ages
    // in settleCommands are counted from.
    Json command{{"command_id", std::to_string(id)}, {"request_id", requestId}, {"command_type", type},
                 {"status", "pending"}, {"payload", payload}, {"created_at", t}, {"expires_at", t + 30}};
    site["commands"].push_back(command);
    return command;
  }

  // A scene point's command goes to the simulated controller's relay 1 or analog output 1; the
  // other controller's points may not be switched (403).
  ServerReply sceneCommand(const QString &contextId, const Json &scene, const ServerRequest &request) {
    const Json body = DevService::bodyJson(request);
    if (!body.is_object() || !body.contains("request_id") || !body.contains("value")) return failure(422, "invalid_command");
    const Json pointId = body.value("pointId", Json());
    // Points are looked up in the scene that was asked for, so a point id of the other scene gives
    // 404. The controller is checked before the value: a point of another controller answers 403
    // whatever the value is.
    for (const Json &point : scene["layout"]["points"]) {
      if (point.value("id", Json()) != pointId) continue;
      if (point.value("device_id", "") != kDeviceId) return failure(403, "point_not_controllable");
      Json &site = siteOf(contextId, QString::fromLatin1(kDeviceId));
      settleCommands(site);
      const std::string node = point.value("node_id", "");
      const Json &value = body["value"];
      // The node decides which type the value must have: true for "p-pump" becomes a relay command
      // for index 1, and 5000 for "p-valve" an analog command for channel 1. A sensor point such
      // as "p-flow" matches neither branch and ends in 422, as does a boolean sent to the analog
      // output.
      if (node == "relay1" && value.is_boolean()) {
        return DevService::ok(Json{{"command", queueCommand(site, body["request_id"], "relay.command.v1",
                                                            Json{{"relay_index", 1}, {"target_state", value}})}});
      }
      if (node == "ao1" && value.is_number_integer() && value.get<qint64>() >= 0 && value.get<qint64>() <= 10000) {
        return DevService::ok(Json{{"command", queueCommand(site, body["request_id"], "ao.command.v1",
                                                            Json{{"channel", 1}, {"millivolts", value}})}});
      }
      return failure(422, "invalid_value");
    }
    return failure(404, "point_not_found");
  }

  // Moves commands along: delivered after 1 s, acknowledged (and applied) after 2 s.
  void settleCommands(Json &site) {
    const double t = nowSeconds();
    // Commands are taken in the order they were queued, so when two for the same relay fall due in
    // one call, the later one decides its final state.
    for (Json &command : site["commands"]) {
      const std::string status = command.value("status", "");
      const double age = t - command.value("created_at", t);
      // The next test reads the stored status again instead of the copy, so one call can take both
      // steps: a command first looked at after 5 s goes from "pending" straight to "acked".
      if (status == "pending" && age >= 1.0) command["status"] = "delivered";
      if (command["status"] == "delivered" && age >= 2.0) {
        const Json &payload = command["payload"];
        if (command["command_type"] == "relay.command.v1") {
          // Writes relay_index 3 to relays[2]. An acknowledged command matches neither status test
          // any more, so it is applied once and cannot undo a later one.
          site["relays"][payload["relay_index"].get<int>() - 1] = payload["target_state"];
        } else {
          site["ao"][payload["channel"].get<int>() - 1] = payload["millivolts"];
        }
        command["status"] = "acked";
        // Comes after the output was written, so the acknowledgement shows the new state. Adding
        // this member can move the command's other members in memory, so the payload reference
        // must not be used after it.
        command["ack"] = {{"result_payload", {{"source", "simulated"}, {"output_state", outputState(site)}}}};
      }
    }
  }

  // Returns a command with its present status. Ids are compared as text, so "7" is found and "07"
  // is not. The caller settles the commands first, otherwise the receipt would show an old status.
  ServerReply readCommand(const Json &site, const ServerRequest &request) {
    const std::string id = request.queryValue(QStringLiteral("commandId")).toStdString();
    for (const Json &command : site["commands"]) {
      if (command["command_id"] == id) return DevService::ok(Json{{"command", command}});
    }
    return failure(404, "command_not_found");
  }

  ServerReply commandLog(const Json &site, const ServerRequest &request) {
    // A missing or unreadable limit reads as 0 and becomes 1, so a request without one gets a
    // single command. Above 200 it is cut to 200.
    const int limit = std::clamp(request.queryValue(QStringLiteral("limit")).toInt(), 1, 200);
    bool hasBefore = false;
    // The flag tells a missing or unreadable "before_id" from a real one; without it the page
    // starts at the newest command.
    const qint64 before = request.queryValue(QStringLiteral("before_id")).toLongLong(&hasBefore);
    Json items = Json::array();
    const Json &commands = site["commands"];
    std::optional<qint64> last;
    for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
      const qint64 id = QString::fromStdString((*it)["command_id"].get<std::string>()).toLongLong();
      // The bound itself is left out, as it was the last entry of the page before. Paging by id
      // keeps the pages steady: commands queued in between get higher ids and do not shift the
      // older ones.
      if (hasBefore && id >= before) continue;
      if (qsizetype(items.size()) == limit) break;
      items.push_back(*it);
      last = id;
    }
    Json data{{"items", items}};
    // A further page exists only if this one is full and did not end at id 1, the first id given
    // out. With five commands and a limit of 2 the pages are 5 and 4 (next "4"), 3 and 2 (next
    // "2"), then 1 alone without a next id.
    if (last && *last > 1 && qsizetype(items.size()) == limit) data["next_before_id"] = std::to_string(*last);
    return DevService::ok(data);
  }

  // The value follows from the time alone, so repeated requests and overlapping ranges agree with
  // each other and the forecast continues the curve. An id other than "s2" gets the flow curve.
  static double sample(const std::string &sensor, double seconds) {
    return sensor == "s2" ? 21.5 + std::sin(seconds / 1800.0) : 12.0 + 3.0 * std::sin(seconds / 300.0);
  }

  ServerReply series(const ServerRequest &request) {
    const qint64 from = request.queryValue(QStringLiteral("from")).toLongLong();
    const qint64 to = request.queryValue(QStringLiteral("to")).toLongLong();
    // The step is at least 1 because it is divided by below; a missing parameter reads as 0. In
    // the same way a negative offset becomes 0 and a missing limit 1.
    const qint64 step = std::max<qint64>(1, request.queryValue(QStringLiteral("step")).toLongLong());
    const qint64 offset = std::max<qint64>(0, request.queryValue(QStringLiteral("offset")).toLongLong());
    const qint64 limit = std::clamp<qint64>(request.queryValue(QStringLiteral("limit")).toLongLong(), 1, 500);
    const std::string sensor = request.queryValue(QStringLiteral("sensor_id")).toStdString();
    // Counts whole steps only: 0 to 3630 with a step of 60 gives 60 buckets and drops the last 30
    // s. An empty or reversed range gives no buckets and still answers ok.
    const qint64 total = to > from ? (to - from) / step : 0;
    Json buckets = Json::array();
    for (qint64 i = offset; i < std::min(total, offset + limit); ++i) {
      const qint64 at = from + i * step;
      // A gap now and then, as a device that was briefly offline leaves.
      const Json value = i % 97 == 13 ? Json() : Json(sample(sensor, double(at)));
      buckets.push_back({{"from", at}, {"values", {{"selected", value}}}});
    }
    Json data{{"series", {{{"sensor_id", sensor}, {"unit", sensor == "s2" ? "°C" : "mA"}, {"config_versions", {"3"}}, {"buckets", buckets}}}}};
    // Sent only while buckets remain: of 60 with a limit of 50, the first page says 50 and the
    // second, with the last 10, says nothing.
    if (offset + limit < total) data["next_offset"] = offset + limit;
    return DevService::ok(data);
  }

  // Answers six points after "to", one step apart: with "to" 6000 and a step of 60 they lie at
  // 6060 to 6360. They are read from the same curve as the series, while the error figures and
  // sample counts are fixed. The stated horizon of six steps has to match the number of points.
  ServerReply forecast(const ServerRequest &request) {
    const Json body = DevService::bodyJson(request);
    if (!body.is_object()) return failure(400, "invalid_body");
    const std::string sensor = body.value("sensor_id", "s1");
    const qint64 to = body.value("to", qint64(0));
    const qint64 step = std::max<qint64>(1, body.value("step", qint64(60)));
    Json points = Json::array();
    for (int i = 1; i <= 6; ++i) points.push_back({{"from", to + i * step}, {"value", sample(sensor, double(to + i * step))}});
    const std::string unit = sensor == "s2" ? "°C" : "mA";
    return DevService::ok(Json{
        {"status", "ok"},
        {"target_unit", unit},
        {"points", points},
        {"validation", {{"per_horizon", {{{"horizon", step * 6}, {"train_samples", 288}, {"holdout_samples", 48}, {"mae", 0.42}, {"persistence_mae", 0.57}}}}}},
        {"warnings", Json::array()},
        {"sensors", {{{"sensor_id", sensor}, {"unit", unit}, {"config_versions", {"3"}}}}}});
  }

  DevState &m_state;
  qint64 m_startedMs;
};

}  // namespace

// The firmware endpoint: one release; a job's status follows its age.
class FirmwareRoutes {
 public:
  // Holds no data of its own; versions and jobs live in the document "smart_firmware".
  explicit FirmwareRoutes(DevState &state) : m_state(state) {}

  ServerReply handle(const ServerRequest &request) {
    if (m_state.phoneOf(request).isEmpty()) {
      return DevService::json(401, Json{{"status", "error"}, {"message", "登录已失效，请重新登录"}});
    }
    const QString contextId = request.queryValue(QStringLiteral("contextId"));
    const QString deviceId = request.queryValue(QStringLiteral("deviceId"));
    const QString action = request.queryValue(QStringLiteral("action"));
    // A missing context gets the same 404 as an unknown controller, unlike in the device routes,
    // where it is a 400.
    if (contextId.isEmpty() || !kDeviceIds.contains(deviceId)) {
      return DevService::json(404, Json{{"status", "error"}, {"message", "设备不存在"}, {"error", {{"code", "device_not_found"}}}});
    }
    Json &device = deviceOf(contextId, deviceId);
    // Must run before the actions: it finishes jobs that are due and raises the version, and both
    // decide whether another upgrade may start.
    settle(device, deviceId);
    if (action == u"check" && request.method == "GET") return DevService::ok(check(device, deviceId));
    if (action == u"updates" && request.method == "GET") return DevService::ok(Json{{"items", device["jobs"]}});
    if (action == u"start" && request.method == "POST") return start(device, deviceId, DevService::bodyJson(request));
    return DevService::json(400, Json{{"status", "error"}, {"message", "不支持的操作"}});
  }

 private:
  static constexpr const char *kRelease = "rel-150";
  static constexpr const char *kVersion = "1.5.0";

  Json &deviceOf(const QString &contextId, const QString &deviceId) {
    Json &all = m_state.document(QStringLiteral("smart_firmware"));
    if (!all.is_object()) all = Json::object();
    // Here the first controller has its device id in the key as well, unlike in siteOf. A
    // controller starts at 1.4.2 without jobs, so the one release counts as an update for it.
    const std::string key = (contextId + u'|' + deviceId).toStdString();
    if (!all.contains(key)) all[key] = Json{{"version", "1.4.2"}, {"jobs", Json::array()}};
    return all[key];
  }

  static Json release() {
    return Json{{"release_id", kRelease}, {"version", kVersion}, {"hardware_model", "LS-PRO-4R2A"},
                {"notes", "修复模拟量输出在断电恢复后的设定值；提高传感器采样稳定性。"}};
  }

  // Sets each open job's status from its age, so the steps need no timer. A job first looked at
  // after 20 s is confirmed at once, without passing through the states between.
  void settle(Json &device, const QString &deviceId) const {
    const double t = nowSeconds();
    const bool failing = deviceId == QLatin1String(kFailingDeviceId);
    for (Json &job : device["jobs"]) {
      const std::string status = job.value("status", "");
      // Finished jobs are left as they are. Otherwise their age would keep selecting a status and
      // write the version again on each request.
      if (status == "confirmed" || status == "failed") continue;
      const double age = t - job.value("created_at", t);
      // The ages are tested from the highest down, and the failing controller first. Its job is
      // pending, downloading from 3 s and failed from 6 s, so it never gets as far as 8 s. On the
      // others an age of 9 s gives "installed" and 12 s "confirmed".
      if (failing && age >= 6) {
        job["status"] = "failed";
        job["detail"] = "download_interrupted";
      } else if (age >= 12) {
        job["status"] = "confirmed";
        // The version changes only with the confirmation; while "installed" the controller still
        // reports the old one. A failed job leaves it alone.
        device["version"] = job["version"];
      } else if (age >= 8) {
        job["status"] = "installed";
      } else if (age >= 3) {
        job["status"] = "downloading";
      }
    }
  }

  // Tells whether an upgrade may start and, if not, why. The "start" action calls it too, so the
  // page and the server decide by the same rule. The caller must have settled the jobs before.
  Json check(const Json &device, const QString &deviceId) const {
    Json data{{"current_version", device["version"]}, {"hardware_model", "LS-PRO-4R2A"}, {"latest", release()}};
    std::optional<Json> active;
    for (const Json &job : device["jobs"]) {
      const std::string status = job.value("status", "");
      if (status == "pending" || status == "downloading" || status == "installed") active = job;
    }
    // The job added last, whatever its status, so a failed upgrade stays visible here after it has
    // stopped being an active one.
    if (!device["jobs"].empty()) data["latest_update"] = device["jobs"].back();
    // The order of the tests picks the reason when several apply: the simulated controller is
    // blocked as such before its jobs or version are looked at. A failed job is not active and the
    // version is still the old one, so demo-pro-03 may try again.
    if (deviceId == QLatin1String(kDeviceId)) {
      data["can_upgrade"] = false;
      data["blocked_reason"] = "simulated_device";
    } else if (active) {
      data["can_upgrade"] = false;
      data["blocked_reason"] = "update_in_progress";
      data["active_update"] = *active;
    } else if (device["version"] == kVersion) {
      data["can_upgrade"] = false;
      data["blocked_reason"] = "firmware_up_to_date";
    } else {
      data["can_upgrade"] = true;
    }
    return data;
  }

  // Queues an upgrade after three checks: a well-formed request for the one release (422), a
  // controller that may be upgraded (409 with the reason as its code), and the version the page
  // last saw (409 without a code). A missing expected version is null and so counts as changed.
  ServerReply start(Json &device, const QString &deviceId, const Json &body) {
    if (!body.is_object() || !body.value("request_id", Json()).is_string() || body.value("release_id", Json()) != kRelease) {
      return DevService::json(422, Json{{"status", "error"}, {"message", "升级请求无效"}});
    }
    const Json state = check(device, deviceId);
    if (state.value("can_upgrade", false) != true) {
      return DevService::json(409, Json{{"status", "error"}, {"message", "设备当前不可升级"}, {"error", {{"code", state.value("blocked_reason", "")}}}});
    }
    if (body.value("expected_current_version", Json()) != device["version"]) {
      return DevService::json(409, Json{{"status", "error"}, {"message", "设备版本已变化，请重新检查"}});
    }
    // The request's own id becomes the id of the job, so the sender can find it in "updates"
    // without waiting for this answer.
    Json job{{"update_id", body["request_id"]}, {"release_id", kRelease}, {"version", kVersion}, {"status", "pending"},
             {"detail", nullptr}, {"created_at", nowSeconds()}};
    device["jobs"].push_back(job);
    return DevService::ok(Json{{"update_id", job["update_id"]}, {"release_id", kRelease}});
  }

  DevState &m_state;
};

void registerDeviceRoutes(DevService &service) {
  // The handlers hold the object by shared pointer, so it lives as long as they do. The device and
  // scene paths share this one, and with it the start time behind the uptime.
  auto routes = std::make_shared<DeviceRoutes>(service.state());
  // Registered for "*" because the handlers look at the method themselves and answer 400 to a pair
  // of action and method they do not know.
  service.on("*", kPath, [routes](const ServerRequest &request) { return routes->handle(request); });
  auto firmware = std::make_shared<FirmwareRoutes>(service.state());
  service.on("*", kFirmwarePath, [firmware](const ServerRequest &request) { return firmware->handle(request); });
  service.on("*", kScenesPath, [routes](const ServerRequest &request) { return routes->scenes(request); });
}

}  // namespace veltro::dev

// Development service routes: the enterprise site plans ("environmental_inspection_layout.php").
//
// Two pages of plans per identity context. The first: "layout-plant", an existing scene with a
// drawing block, workshops, the demo assets by "enterpriseAssetId" (a drawer kiln, a ball mill, a
// pump, a fan, the waste water outlet, a chimney) and a smart point of the simulated controller;
// "layout-recognized", recognised from the archive's permit (a "source" and a background PNG), with
// a label not yet placed and two unresolved entries. The second page ("beforeTaskId"):
// "layout-draft", whose layout has no "areas" list, and "layout-stale", always listed one revision
// behind the one kept, so every save of it is refused with 409.
//
// "recognize" runs queued → running → completed in about 10 s and puts the new plan first; page 9
// (or a file name with "失败") fails on the server after a few seconds; page 8 (or a name with "丢失")
// is taken but its reply is lost (the connection closes without an answer), so the client has to
// ask for the status.
// "save" checks the revision (409 when it is not the kept one) and answers the plan at revision + 1.
// State lives in the document "site_plans": {contextId: {"plans": [...], "requests": {...}}}.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QtEndian>

#include <cmath>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

// Every action of these routes shares this one path; answer() tells them apart by the HTTP method
// and the "action" query value.
const QString kPath = QStringLiteral("/service_app_3/api/environmental_inspection_layout.php");
// Age at which a request counts as completed. The earlier steps in statusOf() are literals (2,000,
// 4,000 and 6,000 ms), so a shorter time here must stay above them or stages disappear.
constexpr qint64 kRecognitionMs = 10'000;

// CRC-32 as PNG wants it: start with all bits set, take the bytes through a 256-entry table,
// invert at the end. The table is filled on the first call and kept.
quint32 crc32(const QByteArray &bytes) {
  static quint32 table[256] = {};
  // Entry 1 tells whether the table is filled; entry 0 could not, because it stays 0 even
  // afterwards.
  if (!table[1]) {
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      // Eight steps, one for each bit of the index: the low bit shifts out and, when it was set,
      // the reflected polynomial is mixed in.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
  }
  quint32 c = 0xFFFFFFFFu;
  for (const char b : bytes) c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Builds one PNG chunk: big-endian length, four-letter type, data, CRC. The type must have four
// characters, as exactly four are copied. An empty chunk such as IEND comes to 12 bytes.
QByteArray pngChunk(const char *type, const QByteArray &data) {
  QByteArray out(4, '\0');
  // The length counts the data alone, while the CRC below covers the type as well; mixing up the
  // two makes the PNG unreadable.
  qToBigEndian<quint32>(quint32(data.size()), out.data());
  const QByteArray body = QByteArray(type, 4) + data;
  out += body;
  QByteArray crc(4, '\0');
  qToBigEndian<quint32>(crc32(body), crc.data());
  return out + crc;
}

// A drawn-looking background: paper, a grid, the site boundary and three buildings.
QByteArray backgroundPng() {
  // The picture does not depend on the plan or the context, so it is drawn once and the same bytes
  // serve every later call.
  static QByteArray cached;
  if (!cached.isEmpty()) return cached;
  const int w = 960, h = 640;
  QByteArray raw;
  // Each row is one filter byte and three bytes per pixel: (960 * 3 + 1) * 640 = 1,843,840 bytes.
  raw.reserve((w * 3 + 1) * h);
  const auto inBox = [](int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
  // True on a border two pixels thick that grows inwards: for x0 = 80 the columns 80 and 81 count,
  // for x1 = 420 the columns 419 and 420.
  const auto onEdge = [](int x, int y, int x0, int y0, int x1, int y1) {
    return ((x == x0 || x == x1 || x == x0 + 1 || x == x1 - 1) && y >= y0 && y <= y1) ||
           ((y == y0 || y == y1 || y == y0 + 1 || y == y1 - 1) && x >= x0 && x <= x1);
  };
  for (int y = 0; y < h; ++y) {
    // Filter type 0 opens each row and means the pixels are stored as they are. PNG expects this
    // byte on every row; without it all later pixels shift.
    raw.append('\0');
    for (int x = 0; x < w; ++x) {
      int r = 250, g = 248, b = 240;
      // The order of these tests is the painting order, where the later one wins: grid over paper,
      // building fill over grid, outlines over everything.
      if (x % 40 == 0 || y % 40 == 0) r = g = b = 228;
      // The three boxes match the areas of recognizedPlan(): r-1 at 80, 80 with size 340 x 220
      // ends at 420, 300. Move them together, or the areas no longer lie on the drawn buildings.
      if (inBox(x, y, 80, 80, 420, 300)) r = 214, g = 226, b = 238;
      if (inBox(x, y, 480, 80, 880, 260)) r = 224, g = 236, b = 220;
      if (inBox(x, y, 80, 360, 360, 560)) r = 238, g = 226, b = 214;
      if (onEdge(x, y, 40, 40, 920, 600) || onEdge(x, y, 80, 80, 420, 300) || onEdge(x, y, 480, 80, 880, 260) ||
          onEdge(x, y, 80, 360, 360, 560))
        r = 60, g = 72, b = 90;
      raw.append(char(r)).append(char(g)).append(char(b));
    }
  }
  // IHDR has 13 bytes: width at 0, height at 4, then five single bytes. The last three stay zero,
  // which selects the standard compression and filter methods and no interlacing.
  QByteArray header(13, '\0');
  qToBigEndian<quint32>(w, header.data());
  qToBigEndian<quint32>(h, header.data() + 4);
  header[8] = 8;  // bit depth
  header[9] = 2;  // truecolour
  // qCompress writes a zlib stream behind a 4-byte length.
  const QByteArray zlib = qCompress(raw, 6).mid(4);
  cached = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib) + pngChunk("IEND", {});
  return cached;
}

// Makes one area of a layout. The asset and the model are optional, and a null pointer leaves its
// key out rather than writing a null.
Json area(const char *id, const char *name, double x, double y, double width, double height, const char *color,
          const char *asset = nullptr, const char *model = nullptr) {
  Json row{{"id", id}, {"name", name}, {"x", x}, {"y", y}, {"width", width}, {"height", height}, {"color", color}};
  if (asset) row["enterpriseAssetId"] = asset;
  if (model) row["visual3d"] = Json{{"model", model}};
  return row;
}

// Parents are named by "parent_id", but a child keeps plan coordinates, not offsets: the pump at
// 660, 180 lies inside w-2, which spans 620 to 940 and 120 to 340.
Json plantPlan() {
  Json kiln = area("k-1", "抽屉窑 1号", 120, 140, 180, 90, "#f4e3d7", "dev1", "drawer_kiln");
  kiln["parent_id"] = "w-1";
  Json mill = area("m-2", "球磨机 2号", 330, 140, 140, 90, "#e3eaf2", "dev2", "ball_mill");
  mill["parent_id"] = "w-1";
  Json pump = area("p-4", "水泵 4号", 660, 180, 120, 80, "#e3eaf2", "dev4", "pump");
  pump["parent_id"] = "w-2";
  Json fan = area("f-6", "风机 6号", 120, 300, 140, 80, "#e3eaf2", "dev6", "fan_axial");
  fan["parent_id"] = "w-1";
  Json outlet = area("o-4", "DW001 污水总排口", 860, 560, 90, 90, "#dbeafe", "out4", "outlet");
  // Adds to the "visual3d" object that area() made because a model was passed.
  outlet["visual3d"]["diameter"] = 24;
  Json chimney = area("o-1", "DA001 1号废气排口", 520, 80, 80, 80, "#e5e7eb", "out1", "chimney");
  chimney["visual3d"]["diameter"] = 18;
  chimney["visual3d"]["height"] = 60;
  Json layout{{"version", 2},
              {"width", 1200},
              {"height", 800},
              {"drawing", {{"title", "厂区平面布置图"}, {"number", "ZP-2026-01"}, {"scale", "1:500"},
                           {"date", "2026-03-15"}, {"northAngle", 15}}},
              {"areas", Json::array({area("w-1", "一期车间", 80, 100, 420, 320, "#f8fafc"),
                                     area("w-2", "污水处理站", 620, 120, 320, 220, "#f0f9ff"), kiln, mill, pump, fan,
                                     outlet, chimney, area("s-1", "10号仓储区", 80, 500, 300, 200, "#fefce8")})},
              {"points", Json::array({Json{{"id", "pt-relay"}, {"label", "排水泵"}, {"widget", "relay"},
                                           {"device_id", "demo-pro-01"}, {"node_id", "relay1"}, {"x", 700}, {"y", 300},
                                           {"area_id", "w-2"}}})},
              {"connections", Json::array({Json{{"from", "p-4"}, {"to", "o-4"}}, Json{{"from", "k-1"}, {"to", "o-1"}}})}};
  // There is neither "source" nor "hasBackground" here, so background() answers 404 for this plan.
  return Json{{"taskId", 30},
              {"origin", "existing_scene"},
              {"editable", true},
              {"scene", {{"scene_id", "layout-plant"}, {"name", "厂区平面布置图"}, {"organization_id", "app_org_1001"},
                         {"revision", 3}, {"layout", layout}}},
              {"labels", Json::array()},
              {"unresolved", Json::array()}};
}

// Serves twice: as a seeded plan and as the template that statusOf() fills in for each finished
// recognition. A change to its areas or labels shows up in both.
Json recognizedPlan() {
  Json layout{{"version", 2},
              {"width", 960},
              {"height", 640},
              {"background", {{"present", true}}},
              {"areas", Json::array({area("r-1", "生产车间", 80, 80, 340, 220, "#e3eaf2"),
                                     area("r-2", "污水处理站", 480, 80, 400, 180, "#e3eaf2"),
                                     area("r-3", "危废贮存间", 80, 360, 280, 200, "#e3eaf2")})}};
  return Json{{"taskId", 29},
              {"requestId", "demo-recognition-29"},
              {"origin", "ai_recognition"},
              {"source", {{"fileId", 1}, {"originalName", "排污许可证.pdf"}}},
              {"scene", {{"scene_id", "layout-recognized"}, {"name", "排污许可附图"}, {"organization_id", "app_org_1001"},
                         {"revision", 1}, {"layout", layout}}},
              {"labels", Json::array({Json{{"areaId", "r-1"}, {"kind", "area"}, {"text", "生产车间"}},
                                      Json{{"areaId", nullptr}, {"kind", "outlet"}, {"text", "雨水排口"}}})},
              {"unresolved", Json::array({"雨水排口位置未标注", "危废贮存间尺寸未能识别"})}};
}

// Has no "source", so the explicit "hasBackground" is what lets background() send a picture for
// it.
Json draftPlan() {
  return Json{{"taskId", 12},
              {"origin", "ai_recognition"},
              {"hasBackground", true},
              {"scene", {{"scene_id", "layout-draft"}, {"name", "二期草图"}, {"organization_id", "app_org_1001"}, {"revision", 1},
                         {"layout", {{"version", 2}, {"width", 960}, {"height", 640}}}}},
              {"labels", Json::array()},
              {"unresolved", Json::array()}};
}

// The revision 5 written here is what a client sees; spaceOf() raises the kept one to 6 and
// listed() takes one off again.
Json stalePlan() {
  return Json{{"taskId", 11},
              {"origin", "ai_recognition"},
              {"scene", {{"scene_id", "layout-stale"}, {"name", "旧版总图"}, {"organization_id", "app_org_1001"}, {"revision", 5},
                         {"layout", {{"version", 2}, {"width", 1200}, {"height", 800},
                                     {"areas", Json::array({area("st-1", "原料堆场", 100, 100, 300, 200, "#e3eaf2")})}}}}},
              {"labels", Json::array()},
              {"unresolved", Json::array()}};
}

// Answers every action on the plans of one context. It holds no data of its own: plans and
// requests live in the DevState document, and the handlers change them in place through
// references.
class LayoutRoutes {
 public:
  explicit LayoutRoutes(DevState &state) : m_state(state) {}

  ServerReply answer(const ServerRequest &request) {
    const QString contextId = request.queryValue(QStringLiteral("contextId"));
    if (contextId.isEmpty()) return DevService::error(QStringLiteral("缺少身份上下文"), 400, 400);
    // Looked up before the action is known, so even a request with an unsupported action seeds the
    // plans of a new context.
    Json &space = spaceOf(contextId);
    const QString action = request.queryValue(QStringLiteral("action"));
    if (request.method == "GET" && action == u"list") return list(space, request);
    if (request.method == "GET" && action == u"background") return background(space, request);
    if (request.method == "GET" && action == u"status") return status(space, request);
    if (request.method == "POST" && action == u"recognize") return recognize(space, request);
    if (request.method == "POST" && action == u"save") return save(space, request);
    return DevService::error(QStringLiteral("不支持的操作"), 400, 400);
  }

 private:
  // Finds the context's entry and seeds it on first use. Ask for it anew on each request:
  // ordered_json keeps object members in a vector, so adding another context can move the entries
  // and invalidate older references.
  Json &spaceOf(const QString &contextId) {
    Json &all = m_state.document(QStringLiteral("site_plans"));
    if (!all.is_object()) all = Json::object();
    Json &space = all[contextId.toStdString()];
    if (!space.is_object()) {
      // Newest first, by task id 30, 29, 12, 11. list() cuts off the last two as its second page,
      // and the line below reaches the stale plan by its index 3, so the order matters.
      space = Json{{"plans", Json::array({plantPlan(), recognizedPlan(), draftPlan(), stalePlan()})},
                   {"requests", Json::object()}};
      // Kept one revision ahead of what the list shows.
      space["plans"][3]["scene"]["revision"] = 6;
    }
    return space;
  }

  // The plan as a client may see it. It works on a copy, so lowering the revision of
  // "layout-stale" (6 kept, 5 shown) leaves the stored plan alone.
  static Json listed(const Json &plan) {
    Json row = plan;
    if (row["scene"]["scene_id"] == "layout-stale") row["scene"]["revision"] = row["scene"]["revision"].get<qint64>() - 1;
    return row;
  }

  ServerReply list(Json &space, const ServerRequest &request) {
    // The value of "beforeTaskId" is not compared with any task id; being non-empty is enough to
    // get the second page.
    const bool second = !request.queryValue(QStringLiteral("beforeTaskId")).isEmpty();
    Json items = Json::array();
    const Json &plans = space["plans"];
    // The first page holds every plan but the two oldest; those come on the second.
    const size_t split = plans.size() >= 2 ? plans.size() - 2 : 0;
    // With the four seeded plans the split is 2: indexes 0 and 1, then 2 and 3. After one
    // recognition it is 3, so the new plan joins the first page and the second stays the same.
    for (size_t i = second ? split : 0; i < (second ? plans.size() : split); ++i) items.push_back(listed(plans[i]));
    Json page{{"items", items}, {"hasMore", !second}};
    // Lies between the first page's lowest seeded id, 29, and the second page's highest, 12.
    if (!second) page["nextTaskId"] = 13;
    return DevService::ok(page);
  }

  // The pointer leads into the stored array, so writing through it changes the state. It holds
  // until a plan is inserted; null means no such scene.
  static Json *findPlan(Json &space, const std::string &sceneId) {
    for (Json &plan : space["plans"])
      if (plan["scene"]["scene_id"] == sceneId) return &plan;
    return nullptr;
  }

  ServerReply background(Json &space, const ServerRequest &request) {
    const Json *plan = findPlan(space, request.queryValue(QStringLiteral("sceneId")).toStdString());
    if (!plan) return DevService::error(QStringLiteral("区域图不存在"), 404, 404);
    // An explicit "hasBackground" decides; without it, having a "source" does. The "background"
    // entry inside the layout is not consulted, so saving a layout cannot change the answer.
    const bool has = plan->contains("hasBackground") ? (*plan)["hasBackground"].get<bool>() : plan->contains("source");
    if (!has) return DevService::error(QStringLiteral("此图没有底图"), 404, 404);
    return ServerReply::bytes(200, backgroundPng(), "image/png");
  }

  ServerReply recognize(Json &space, const ServerRequest &request) {
    const Json body = DevService::bodyJson(request);
    if (!body.is_object() || !body.contains("requestId") || !body["requestId"].is_string())
      return DevService::error(QStringLiteral("缺少识别请求"), 400, 400);
    const std::string requestId = body["requestId"].get<std::string>();
    const std::string name = body.value("name", std::string("平面图"));
    const qint64 page = body.value("page", 1);
    Json &requests = space["requests"];
    // A repeated requestId keeps its first entry and start time, so a client may send the same
    // request again without starting a second recognition.
    if (!requests.contains(requestId)) {
      // The right side is evaluated before the new key is added, so the first request gets task id
      // 40 and the next 41. Nothing here removes requests, which keeps the ids distinct.
      requests[requestId] = Json{{"taskId", 40 + qint64(requests.size())},
                                 {"requestId", requestId},
                                 {"startedAt", QDateTime::currentMSecsSinceEpoch()},
                                 {"name", name},
                                 {"page", page},
                                 {"fileId", body.value("fileId", 0)}};
    }
    // Must come after the request is stored: the client gets no reply here, yet a later "status"
    // with the same requestId has to find it.
    if (QString::fromStdString(name).contains(u"丢失") || page == 8) {
      ServerReply lost;
      lost.ending = ServerReply::Ending::CloseWithoutAnswer;
      return lost;
    }
    return DevService::ok(statusOf(space, requests[requestId]));
  }

  ServerReply status(Json &space, const ServerRequest &request) {
    const std::string requestId = request.queryValue(QStringLiteral("requestId")).toStdString();
    Json &requests = space["requests"];
    if (!requests.contains(requestId)) return DevService::error(QStringLiteral("识别请求不存在"), 404, 404);
    return DevService::ok(statusOf(space, requests[requestId]));
  }

  // The request's state by its age; a completed one puts its plan first, once.
  Json statusOf(Json &space, Json &entry) {
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - entry["startedAt"].get<qint64>();
    const QString name = QString::fromStdString(entry["name"].get<std::string>());
    Json status{{"taskId", entry["taskId"]}, {"requestId", entry["requestId"]}};
    // Tested before the other steps, so a failing request stays failed at any later age. Until 4 s
    // it looks normal: queued, then running from 2 s.
    if ((name.contains(u"失败") || entry["page"] == 9) && age >= 4'000) {
      status["state"] = "failed";
      status["error"] = {{"errorKey", "drawing_unreadable"}, {"message", "图纸内容无法识别，原图已保留，请换一页或换一份图纸。"}};
      return status;
    }
    if (age < 2'000) {
      status["state"] = "queued";
      status["stage"] = "queued";
      return status;
    }
    if (age < kRecognitionMs) {
      status["state"] = "running";
      // For example, an age of 5,000 ms gives "reading" and 7,000 ms gives "placing".
      status["stage"] = age < 6'000 ? "reading" : "placing";
      return status;
    }
    // Built from the task id, for example "layout-ai-40", so later calls find the plan already
    // added instead of inserting another.
    const std::string sceneId = "layout-ai-" + std::to_string(entry["taskId"].get<qint64>());
    if (!findPlan(space, sceneId)) {
      Json plan = recognizedPlan();
      plan["taskId"] = entry["taskId"];
      plan["requestId"] = entry["requestId"];
      // Replaces the template's source. Its presence also makes background() serve the picture for
      // the new plan.
      plan["source"] = {{"fileId", entry["fileId"]}, {"originalName", entry["name"]}};
      plan["scene"]["scene_id"] = sceneId;
      plan["scene"]["name"] = entry["name"].get<std::string>() + " 第" + std::to_string(entry["page"].get<qint64>()) + "页";
      // Going in at the front keeps the two oldest seeded plans last, which list() relies on.
      // Inserting shifts the array, so pointers from findPlan() taken earlier no longer hold.
      space["plans"].insert(space["plans"].begin(), plan);
    }
    status["state"] = "completed";
    status["stage"] = "completed";
    // Looked up again because the insert may have moved the plans. On later calls this is the plan
    // as it stands now, including saved changes and their higher revision.
    status["result"] = *findPlan(space, sceneId);
    return status;
  }

  // Optimistic locking: the client sends the revision it last saw. All checks come before the
  // first write, so a refused save leaves the plan as it was.
  ServerReply save(Json &space, const ServerRequest &request) {
    const Json body = DevService::bodyJson(request);
    if (!body.is_object() || !body.contains("sceneId") || !body["sceneId"].is_string() || !body.contains("layout") ||
        !body["layout"].is_object())
      return DevService::error(QStringLiteral("保存内容不完整"), 400, 400);
    Json *plan = findPlan(space, body["sceneId"].get<std::string>());
    if (!plan) return DevService::error(QStringLiteral("区域图不存在"), 404, 404);
    const qint64 kept = (*plan)["scene"]["revision"].get<qint64>();
    // The presence test comes first because reading a missing key from a const object is not
    // allowed. With revision 3 kept, a save carrying 3 stores 4; the same body sent again is
    // refused with 409, as is a missing or non-integer revision.
    if (!body.contains("revision") || !body["revision"].is_number_integer() || body["revision"].get<qint64>() != kept)
      return DevService::json(409, Json{{"status", "error"}, {"errorKey", "revision_conflict"}, {"message", "区域图已被他人更新"}});
    (*plan)["scene"]["revision"] = kept + 1;
    (*plan)["scene"]["layout"] = body["layout"];
    // Name and labels are optional: when absent or of another type they keep their stored values.
    // The layout, in contrast, is replaced as a whole and not merged.
    if (body.contains("name") && body["name"].is_string()) (*plan)["scene"]["name"] = body["name"];
    if (body.contains("labels") && body["labels"].is_array()) (*plan)["labels"] = body["labels"];
    return DevService::ok(listed(*plan));
  }

  // Held by reference, so the state has to outlive these routes.
  DevState &m_state;
};

}  // namespace

// The handler holds the routes through a shared pointer, which keeps the object alive after this
// function returns, for as long as the handler itself exists.
void registerLayoutRoutes(DevService &service) {
  auto routes = std::make_shared<LayoutRoutes>(service.state());
  service.on("*", kPath, [routes](const ServerRequest &request) { return routes->answer(request); });
}

}  // namespace veltro::dev

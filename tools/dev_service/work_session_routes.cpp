// Development service routes: a small scripted AI work agent under "/ai/work".
//
// Sessions live in memory per signed-in phone number. The delivery skills ("work-document",
// "work-presentation") answer at once: the turn registers "outputs/<title>_v<n>.docx" (or ".pptx")
// with its size and SHA-256 and a completed message that names it. Every other turn is scripted
// over time, advanced whenever the session is read:
// - the first turn of a dialogue session ("full" mode) asks a question group (status
//   "waiting_input");
// - a session in "ask" mode (work mode) first asks for a permission ("bash");
// - then the agent works for a few seconds ("busy") and delivers docx, pdf, md, png and xlsx
//   outputs with their digests; the inspection skill's workflow reads the xlsx as a table page by
//   page; the review skill writes a manifest, a result and a report and prints the manifest in its
//   tool output, so the screen shows the review panel.
// One seeded session is a report-first session with two report versions and a PDF format; four more
// fill the conversation list (a business run twice, a self-check, an archived one). The
// event stream hands out the events queued since the last connection, then keep-alives.

#include "demo_documents.h"
#include "dev_service.h"
#include "routes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrlQuery>
#include <QUuid>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

const QString kBase = QStringLiteral("/ai/work");
constexpr qint64 kWorkMs = 3000;

std::string str(const QString &text) { return text.toStdString(); }
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
std::string newId(const char *prefix) {
  return prefix + QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
}
std::string digestOf(const QByteArray &bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

ServerReply failure(int status, const char *message) { return DevService::json(status, Json{{"error", message}}); }

// A 32 x 24 PNG of teal and white checks.
QByteArray demoPng() {
  return QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAACAAAAAYCAIAAAAUMWhjAAAAMElEQVR42mPgL8vDiv7jAKSqZxi1YNSCIWABtQzCpX7UglELhoIFo0XFqAWjFvwHALC56ExN15KyAAAAAElFTkSuQmCC");
}

const std::string kReviewPackage(64, 'c');

Json inspectionWorkflow() {
  return {{"steps",
           {{{"id", "project"},
             {"title", "项目信息"},
             {"component", "project_form"},
             {"parameters",
              {{"fields",
                {{{"key", "name"}, {"label", "项目名称"}, {"required", true}},
                 {{"key", "outlets"}, {"label", "排放口数量"}, {"type", "number"}},
                 {{"key", "note"}, {"label", "备注"}, {"maxLength", 120}}}}}}},
            {{"id", "materials"}, {"title", "现场资料"}, {"component", "materials"}, {"parameters", {{"actionLabel", "选择现场资料"}}}},
            {{"id", "table"}, {"title", "监测数据表"}, {"component", "data_table"}, {"parameters", {{"fileExtension", ".xlsx"}}}},
            {{"id", "conclusion"}, {"title", "巡检结论"}, {"component", "ai"}},
            {{"id", "findings"}, {"title", "问题与依据"}, {"component", "issues"}},
            {{"id", "delivery"}, {"title", "交付成果"}, {"component", "delivery"}}}}};
}

Json reviewCapability() {
  return {{"workspaceId", "ws_review"}, {"versionId", "v3"}, {"packageSha256", kReviewPackage}};
}

Json skills() {
  return Json::array(
      {{{"name", "work-document"}, {"title", "文档交付"}, {"description", "按要求撰写并交付 Word 文档"}},
       {{"name", "work-presentation"}, {"title", "演示文稿交付"}, {"description", "按要求制作演示文稿"}},
       {{"name", "site-inspection"}, {"title", "现场巡检报告"}, {"description", "确认要求后整理巡检成果"}, {"workflow", inspectionWorkflow()}},
       {{"name", "material-review"},
        {"title", "材料预审"},
        {"capability", reviewCapability()},
        {"workflow",
         {{"steps",
           {{{"id", "review"}, {"title", "预审结论"}, {"component", "ai"}},
            {{"id", "missing"}, {"title", "待补充材料"}, {"component", "confirmation"}},
            {{"id", "evidence"}, {"title", "核对依据"}, {"component", "evidence"}},
            {{"id", "reports"}, {"title", "预审报告"}, {"component", "delivery"}}}}}}}});
}

Json questionGroup(const std::string &id) {
  return {{"id", "que_" + id},
          {"questions",
           {{{"question", "本次需要哪种成果？"},
             {"options", {{{"label", "Word 报告"}}, {{"label", "PDF 报告"}}, {{"label", "Markdown 摘要"}}}},
             {"multiple", true}},
            {{"question", "涉及哪些排放口或设施？"}, {"options", Json::array()}, {"custom", true}}}}};
}

// The agent's whole state of one account.
Json &agentOf(DevService &service, const QString &phone);

Json *sessionOf(Json &agent, const std::string &id) {
  for (Json &session : agent["sessions"]) {
    if (session.value("id", std::string()) == id) return &session;
  }
  return nullptr;
}

void emitEvent(Json &agent, const std::string &id, Json event) { agent["events"][id].push_back(std::move(event)); }

void statusEvent(Json &agent, const std::string &id, const char *type) {
  emitEvent(agent, id, {{"type", "session.status"}, {"properties", {{"sessionID", id}, {"status", {{"type", type}}}}}});
}

void putFile(Json &agent, const std::string &id, const std::string &path, const QByteArray &content) {
  Json &files = agent["files"][id];
  if (!files.is_array()) files = Json::array();
  for (auto it = files.begin(); it != files.end(); ++it) {
    if ((*it).value("path", std::string()) == path) {
      files.erase(it);
      break;
    }
  }
  const std::string name = path.substr(path.rfind('/') + 1);
  files.push_back({{"path", path}, {"name", name}, {"bytes", content.size()}, {"sha256", digestOf(content)}, {"modified", nowMs()}});
  agent["contents"][id][path] = content.toBase64().toStdString();
}

void addMessage(Json &agent, const std::string &id, Json message) {
  Json &list = agent["messages"][id];
  if (!list.is_array()) list = Json::array();
  list.push_back(std::move(message));
  emitEvent(agent, id, {{"type", "message.updated"}, {"properties", {{"info", {{"sessionID", id}}}}}});
}

Json answer(const std::string &text, Json parts = Json::array()) {
  Json all = Json::array({{{"type", "text"}, {"text", text}}});
  for (const Json &part : parts) all.push_back(part);
  return {{"info", {{"id", newId("msg_")}, {"role", "assistant"}, {"finish", "stop"}, {"time", {{"created", nowMs()}, {"completed", nowMs()}}}}},
          {"parts", all}};
}

// The question tool's part in the asking answer: running while the group is open, then completed
// with what the user chose ("问题：答案、答案；…"), or with "未回答" for a refused group.
Json questionPart(const std::string &groupId) {
  return {{"type", "tool"}, {"tool", "question"}, {"callID", groupId}, {"state", {{"status", "running"}, {"title", "等待回答"}}}};
}

void closeQuestionPart(Json &agent, const std::string &id, const Json &group, const Json *answers) {
  const std::string groupId = group.value("id", std::string());
  std::string title;
  if (answers == nullptr) {
    title = "未回答";
  } else {
    const Json questions = group.value("questions", Json::array());
    for (size_t i = 0; i < questions.size(); ++i) {
      std::string chosen;
      if (i < answers->size() && (*answers)[i].is_array()) {
        for (const Json &text : (*answers)[i]) {
          if (!text.is_string() || text.get<std::string>().empty()) continue;
          if (!chosen.empty()) chosen += "、";
          chosen += text.get<std::string>();
        }
      }
      if (!title.empty()) title += "；";
      title += questions[i].value("question", std::string()) + " " + (chosen.empty() ? std::string("未填写") : chosen);
    }
  }
  for (Json &message : agent["messages"][id]) {
    for (Json &part : message["parts"]) {
      if (part.value("type", std::string()) != "tool" || part.value("callID", std::string()) != groupId) continue;
      part["state"] = {{"status", "completed"}, {"title", title}};
      emitEvent(agent, id, {{"type", "message.updated"}, {"properties", {{"info", {{"sessionID", id}}}}}});
      return;
    }
  }
}

// The delivery of the scripted agent once its work spell is over.
void deliver(Json &agent, Json &session) {
  const std::string id = session["id"];
  const std::string skill = session["metadata"].value("skill", std::string());
  const std::string title = session.value("title", std::string("工作成果"));
  const int turn = session.value("turns", 1);
  if (skill == "material-review") {
    const QByteArray report = makeDocx(QStringLiteral("材料预审报告：") + QString::fromStdString(title));
    Json result{{"request_id", "req_demo"}, {"revision", 3}, {"snapshot_sha256", "snap_demo"}, {"needs_materials", true},
                {"summary", "已核对提交的排污许可材料，监测方案与执行报告基本一致，缺少两项必要材料。"},
                {"missing_materials", {"自行监测方案（2026 版）", "排污口规范化设置照片"}},
                {"findings",
                 {{{"subject", "排放口编号一致性"},
                   {"conclusion", "执行报告与许可证副本的排放口编号一致。"},
                   {"evidence", {{{"file", "执行报告.docx"}, {"locator", "第 3 页"}, {"quote", "DA001 废水总排口"}}}},
                   {"follow_up", ""}},
                  {{"subject", "监测频次"},
                   {"conclusion", "COD 在线监测频次满足要求，手工监测记录缺一季度。"},
                   {"evidence", {{{"file", "监测记录.xlsx"}, {"locator", "Sheet1 · 第 12 行"}, {"quote", "2026-Q1 缺测"}}}},
                   {"follow_up", "补充一季度手工监测报告"}}}}};
    const QByteArray resultBytes = QByteArray::fromStdString(result.dump());
    const QByteArray issues = "[]";
    putFile(agent, id, "outputs/review_result.json", resultBytes);
    putFile(agent, id, "outputs/review_result_issues.json", issues);
    putFile(agent, id, "outputs/材料预审报告.docx", report);
    Json manifest{{"request_id", "req_demo"}, {"revision", 3}, {"snapshot_sha256", "snap_demo"}, {"needs_materials", true}};
    manifest["files"] = Json::array();
    for (const Json &file : agent["files"][id]) manifest["files"].push_back(file);
    addMessage(agent, id,
               answer("预审已完成，请查看核对事项与待补充材料。",
                      {{{"type", "tool"}, {"tool", "write"},
                        {"state", {{"status", "completed"}, {"title", "写入成果登记"}, {"output", "done\n" + manifest.dump()}}}}}));
  } else {
    const std::string stem = "outputs/" + title + "_v" + std::to_string(turn);
    putFile(agent, id, stem + ".docx", makeDocx(QString::fromStdString(title + " 巡检报告")));
    putFile(agent, id, stem + ".pdf", makeOutlinedPdf(2, "inspection"));
    putFile(agent, id, "outputs/巡检摘要.md",
            QByteArray::fromStdString("# " + title + "\n\n- 排放口 DA001 运行正常\n- COD 日均 **42 mg/L**\n"));
    putFile(agent, id, "outputs/现场照片.png", demoPng());
    putFile(agent, id, "outputs/监测数据.xlsx", makeXlsx());
    addMessage(agent, id,
               answer("已完成巡检整理，成果为 " + stem + ".docx、" + stem + ".pdf、outputs/巡检摘要.md 和 outputs/监测数据.xlsx。",
                      {{{"type", "reasoning"}, {"text", "核对现场资料与监测数据，再生成报告。"}},
                       {{"type", "tool"}, {"tool", "write"}, {"state", {{"status", "completed"}, {"title", "写入成果文件"}}}}}));
  }
  session["phase"] = "idle";
  session["time"]["updated"] = nowMs();
  statusEvent(agent, id, "idle");
}

// Moves a scripted session on when its time has come.
void advance(Json &agent, Json &session) {
  if (session.value("phase", std::string()) == "working" && nowMs() >= session.value("readyAt", qint64(0))) {
    deliver(agent, session);
  }
}

void startWork(Json &agent, Json &session) {
  const std::string id = session["id"];
  if (session["metadata"].value("permissionMode", std::string("ask")) == "ask" && !session.value("permitted", false)) {
    session["phase"] = "permission";
    agent["permissions"][id] = Json::array(
        {{{"id", newId("per_")}, {"permission", "bash"}, {"patterns", {"python3 /opt/runtime/skill_versions/" + std::string(64, 'a') + "/build_report.py --outputs outputs/"}}}});
    session["pendingPermissionCount"] = 1;
    statusEvent(agent, id, "busy");
    return;
  }
  session["phase"] = "working";
  session["readyAt"] = nowMs() + kWorkMs;
  statusEvent(agent, id, "busy");
}

Json statusOf(Json &agent, Json &session) {
  const std::string id = session["id"];
  const std::string phase = session.value("phase", std::string("idle"));
  Json status{{"permissionMode", session["metadata"].value("permissionMode", std::string("ask"))},
              {"archived", session.value("archived", false)},
              {"workspaceArchived", session.value("workspaceArchived", false)}};
  if (phase == "asking") {
    status["type"] = "waiting_input";
    status["questions"] = agent["questions"].value(id, Json::array());
  } else if (phase == "working" || phase == "permission") {
    status["type"] = "busy";
  } else if (phase == "cancelled") {
    status["type"] = "idle";
  } else {
    status["type"] = "idle";
  }
  return status;
}

// The immediate turn of the delivery skills.
void runDeliveryTurn(Json &agent, Json &session, const std::string &prompt) {
  const std::string id = session["id"];
  const bool presentation = session["metadata"].value("skill", std::string()) == "work-presentation";
  const int version = session.value("turns", 1);
  const std::string title = session.value("title", std::string("工作成果"));
  const std::string name = title + "_v" + std::to_string(version) + (presentation ? ".pptx" : ".docx");
  const std::string path = "outputs/" + name;
  const QByteArray content = QByteArray("VELTRO demo delivery\n") + QByteArray::fromStdString(prompt);
  Json &files = agent["files"][id];
  if (!files.is_array()) files = Json::array();
  files.push_back({{"path", path}, {"name", name}, {"bytes", content.size()}, {"sha256", digestOf(content)}, {"modified", nowMs()}});
  agent["contents"][id][path] = content.toBase64().toStdString();
  statusEvent(agent, id, "busy");
  agent["messages"][id].push_back(
      answer("已按要求完成，成果文件为 " + name + "。",
             {{{"type", "tool"}, {"tool", "write"},
               {"state", {{"status", "completed"}, {"title", "写入 " + name}, {"metadata", {{"path", path}}}}}}}));
  emitEvent(agent, id, {{"type", "message.updated"}, {"properties", {{"info", {{"sessionID", id}}}}}});
  statusEvent(agent, id, "idle");
}

void runTurn(Json &agent, Json &session, const Json &body) {
  const std::string id = session["id"];
  std::string prompt;
  for (const Json &part : body.value("parts", Json::array())) {
    if (part.value("synthetic", false)) continue;
    prompt += part.value("text", std::string());
  }
  const std::string userId = body.value("messageID", newId("msg_"));
  Json &list = agent["messages"][id];
  if (!list.is_array()) list = Json::array();
  // A repeated turn (same message id) is recognised and not run twice.
  for (const Json &message : list) {
    if (message["info"].value("id", std::string()) == userId) return;
  }
  list.push_back({{"info", {{"id", userId}, {"role", "user"}, {"time", {{"created", nowMs()}}}}},
                  {"parts", {{{"type", "text"}, {"text", prompt}}}}});
  session["turns"] = session.value("turns", 0) + 1;
  session["time"]["updated"] = nowMs();
  const std::string skill = session["metadata"].value("skill", std::string());
  if (skill == "work-document" || skill == "work-presentation") {
    runDeliveryTurn(agent, session, prompt);
    return;
  }
  // Dialogue sessions (created in "full" mode) are asked first; work sessions ask for permission.
  const bool dialogue = session["metadata"].value("permissionMode", std::string("ask")) == "full";
  if (dialogue && !session.value("asked", false) && skill != "material-review") {
    session["asked"] = true;
    session["phase"] = "asking";
    agent["questions"][id] = Json::array({questionGroup(id)});
    addMessage(agent, id, answer("开始前请确认两项要求，我会据此整理成果。", Json::array({questionPart("que_" + id)})));
    statusEvent(agent, id, "waiting_input");
    return;
  }
  startWork(agent, session);
}

void seedReportSession(Json &agent) {
  const std::string id = "ses_report_demo";
  Json session{{"id", id},
               {"title", "排污许可执行报告（示例）"},
               {"archived", false},
               {"workspaceArchived", false},
               {"pendingPermissionCount", 0},
               {"time", {{"updated", nowMs() - 86400000}}},
               {"inputs", Json::array()},
               {"phase", "idle"},
               {"turns", 2},
               {"metadata", {{"skill", "work-document"}, {"permissionMode", "full"}}}};
  agent["sessions"].push_back(session);
  putFile(agent, id, "outputs/执行报告_v1.docx", makeDocx(QStringLiteral("执行报告 第1版")));
  putFile(agent, id, "outputs/执行报告_v2.docx", makeDocx(QStringLiteral("执行报告 第2版")));
  putFile(agent, id, "outputs/执行报告_v2.pdf", makeOutlinedPdf(1, "report"));
  agent["messages"][id] = Json::array(
      {{{"info", {{"id", "msg_report_1"}, {"role", "user"}, {"time", {{"created", nowMs() - 86400000}}}}},
        {"parts", {{{"type", "text"}, {"text", "编制 2026 年度排污许可执行报告"}}}}},
       answer("已完成第 2 版，成果为 outputs/执行报告_v2.docx，另附 outputs/执行报告_v2.pdf。")});
}

// The conversation list's demo: two runs of one business (shown as a group), an inspection
// self-check (under the assistant entry) and an archived session.
void seedListedSessions(Json &agent) {
  struct Seed {
    const char *id;
    const char *title;
    bool archived;
    qint64 ageMs;
    const char *question;
  };
  const Seed seeds[] = {
      {"ses_annual_1", "年度执行报告编制", false, 2 * 3600000LL, "整理上半年执行情况"},
      {"ses_annual_2", "年度执行报告编制", false, 26 * 3600000LL, "核对排放量统计口径"},
      {"ses_selfcheck", "排污许可迎检自查 · 2026年6月", false, 3 * 3600000LL, "按迎检清单自查许可事项"},
      {"ses_archived", "已归档：去年的环评资料核对", true, 40 * 86400000LL, "核对环评批复与验收资料"}};
  for (const Seed &seed : seeds) {
    const std::string id = seed.id;
    agent["sessions"].push_back(Json{{"id", id},
                                     {"title", seed.title},
                                     {"archived", seed.archived},
                                     {"workspaceArchived", false},
                                     {"pendingPermissionCount", 0},
                                     {"time", {{"updated", nowMs() - seed.ageMs}}},
                                     {"inputs", Json::array()},
                                     {"phase", "idle"},
                                     {"turns", 1},
                                     {"asked", true},
                                     {"metadata", {{"skill", "work-document"}, {"permissionMode", "full"}}}});
    agent["messages"][id] = Json::array(
        {{{"info", {{"id", "msg_" + id}, {"role", "user"}, {"time", {{"created", nowMs() - seed.ageMs}}}}},
          {"parts", {{{"type", "text"}, {"text", seed.question}}}}},
         answer("已整理完毕，可继续补充要求。")});
  }
}

Json &agentOf(DevService &service, const QString &phone) {
  const QString name = QStringLiteral("work_agent:") + phone;
  // Kept across a restart, as the service keeps its sessions: a business dialogue bound to one
  // would otherwise meet "会话不存在" for good.
  service.state().keepDocument(name);
  Json &agent = service.state().document(name);
  if (agent.is_null()) {
    agent = Json{{"sessions", Json::array()}, {"messages", Json::object()}, {"files", Json::object()},
                 {"contents", Json::object()}, {"events", Json::object()}, {"questions", Json::object()},
                 {"permissions", Json::object()}, {"forms", Json::object()}};
    seedReportSession(agent);
    seedListedSessions(agent);
  }
  return agent;
}

// One page of the demo table: 45 monitoring rows.
Json tablePage(const std::string &path, const std::string &digest, qint64 offset) {
  Json rows = Json::array();
  Json numbers = Json::array();
  constexpr qint64 total = 45;
  for (qint64 i = offset; i < std::min(total, offset + 20); ++i) {
    rows.push_back({"2026-06-" + std::to_string(1 + i % 28), "DA00" + std::to_string(1 + i % 3), 30 + (i * 7) % 25,
                    i % 9 == 0 ? Json() : Json("正常")});
    numbers.push_back(i + 2);
  }
  return {{"columns", {{{"label", "日期"}}, {{"label", "排放口"}}, {{"label", "COD (mg/L)"}}, {{"label", "状态"}}}},
          {"rows", rows},
          {"rowNumbers", numbers},
          {"offset", offset},
          {"hasMore", offset + 20 < total},
          {"source", {{"path", path}, {"sha256", digest}, {"sheet", "监测数据"}}}};
}

ServerReply sessionRoute(Json &agent, const ServerRequest &request, const QStringList &segments) {
  const std::string id = str(segments.value(1));
  Json *session = sessionOf(agent, id);
  if (session == nullptr) return failure(404, "session not found");
  advance(agent, *session);
  const QString rest = segments.mid(2).join(u'/');
  const Json body = DevService::bodyJson(request);
  if (request.method == "GET") {
    if (rest == u"status") return DevService::json(200, statusOf(agent, *session));
    if (rest == u"message") return DevService::json(200, agent["messages"].value(id, Json::array()));
    if (rest == u"question") return DevService::json(200, agent["questions"].value(id, Json::array()));
    if (rest == u"permission") return DevService::json(200, agent["permissions"].value(id, Json::array()));
    if (rest == u"files") return DevService::json(200, agent["files"].value(id, Json::array()));
    if (rest == u"materials") return DevService::json(200, {{"inputs", session->value("inputs", Json::array())}});
    if (rest == u"form") return DevService::json(200, agent["forms"].value(id, Json{{"values", Json::object()}, {"revision", 0}}));
    if (rest == u"table") {
      const std::string path = str(request.queryValue("path"));
      const Json &contents = agent["contents"][id];
      if (!contents.contains(path)) return failure(422, "no table");
      const std::string digest = digestOf(QByteArray::fromBase64(QByteArray::fromStdString(contents[path].get<std::string>())));
      const std::string asked = str(request.queryValue("sha256"));
      if (!asked.empty() && asked != digest) return failure(409, "changed");
      bool ok = false;
      const qint64 offset = request.queryValue("offset").toLongLong(&ok);
      return DevService::json(200, tablePage(path, digest, ok && offset >= 0 ? offset : 0));
    }
    if (rest == u"file") {
      const std::string path = str(request.queryValue("path"));
      const Json &contents = agent["contents"][id];
      if (!contents.contains(path)) return failure(404, "file not found");
      return ServerReply::bytes(200, QByteArray::fromBase64(QByteArray::fromStdString(contents[path].get<std::string>())),
                                "application/octet-stream");
    }
    if (rest == u"event") {
      QList<QByteArray> fragments;
      for (const Json &event : agent["events"].value(id, Json::array())) {
        fragments.append("data: " + QByteArray::fromStdString(event.dump()) + "\n\n");
      }
      agent["events"][id] = Json::array();
      fragments.append(": keep-alive\n\n");
      return ServerReply::eventStream(fragments, std::chrono::milliseconds(300)).held();
    }
    return failure(404, "no route");
  }
  if (rest == u"prompt_async") {
    runTurn(agent, *session, body);
    return ServerReply::empty(204);
  }
  if (rest == u"abort") {
    if (session->value("phase", std::string()) != "idle") {
      session->operator[]("phase") = "idle";
      agent["permissions"][id] = Json::array();
      (*session)["pendingPermissionCount"] = 0;
      Json stopped = answer("已停止。");
      stopped["info"]["error"] = {{"name", "MessageAbortedError"}};
      addMessage(agent, id, stopped);
      statusEvent(agent, id, "idle");
    }
    return ServerReply::empty(204);
  }
  if (segments.size() == 5 && segments[2] == u"question") {
    // The answered (or refused) group stays in the conversation as its tool's outcome.
    for (const Json &group : agent["questions"].value(id, Json::array())) {
      if (group.value("id", std::string()) != str(segments[3])) continue;
      const Json *answers = body.contains("answers") && body["answers"].is_array() ? &body["answers"] : nullptr;
      closeQuestionPart(agent, id, group, segments[4] == u"reply" ? answers : nullptr);
    }
    agent["questions"][id] = Json::array();
    if (segments[4] == u"reply") {
      startWork(agent, *session);
    } else {
      session->operator[]("phase") = "idle";
      addMessage(agent, id, answer("好的，按已有资料继续，如需补充可随时告诉我。"));
      statusEvent(agent, id, "idle");
    }
    return DevService::json(200, true);
  }
  if (segments.size() == 5 && segments[2] == u"permission") {
    agent["permissions"][id] = Json::array();
    (*session)["pendingPermissionCount"] = 0;
    if (body.value("reply", std::string()) == "reject") {
      session->operator[]("phase") = "idle";
      addMessage(agent, id, answer("已按你的决定停止该操作，现有资料保留。"));
      statusEvent(agent, id, "idle");
    } else {
      (*session)["permitted"] = true;
      startWork(agent, *session);
    }
    return DevService::json(200, true);
  }
  if (rest == u"archive") {
    (*session)["archived"] = body.value("archived", false);
    return DevService::json(200, {{"id", id}, {"archived", (*session)["archived"]}});
  }
  if (rest == u"permission-mode") {
    (*session)["metadata"]["permissionMode"] = body.value("mode", std::string("ask"));
    return DevService::json(200, {{"mode", body.value("mode", std::string("ask"))}, {"scope", "current_session"}});
  }
  if (rest == u"form") {
    Json &form = agent["forms"][id];
    if (form.is_null()) form = Json{{"values", Json::object()}, {"revision", 0}};
    if (body.value("revision", qint64(-1)) != form.value("revision", qint64(0))) return failure(409, "revision");
    const Json values = body.value("values", Json::object());
    if (values.value("name", std::string()).empty()) return failure(422, "required");
    form["values"][body.value("stepId", std::string())] = values;
    form["revision"] = form.value("revision", qint64(0)) + 1;
    return DevService::json(200, form);
  }
  if (rest == u"materials") {
    Json inputs = Json::array();
    for (const Json &fileId : body.value("fileIds", Json::array())) {
      const std::string path = "inputs/cloud_" + fileId.dump();
      (*session)["inputs"].push_back(path);
      inputs.push_back(path);
    }
    if (inputs.empty()) return failure(422, "no files");
    return DevService::json(200, {{"inputs", inputs}});
  }
  if (rest == u"input") {
    const std::string path = "inputs/" + str(request.queryValue("path"));
    (*session)["inputs"].push_back(path);
    agent["contents"][id][path] = request.body.toBase64().toStdString();
    return DevService::json(200, {{"path", path}, {"bytes", request.body.size()}});
  }
  return failure(404, "no route");
}

}  // namespace

void registerWorkSessionRoutes(DevService &service) {
  DevService *svc = &service;
  service.on("*", kBase + QStringLiteral("/*"), [svc](const ServerRequest &request) -> ServerReply {
    const QString phone = svc->state().phoneOf(request);
    if (phone.isEmpty()) return failure(401, "unauthorized");
    Json &agent = agentOf(*svc, phone);
    const QStringList segments = request.path.mid(kBase.size() + 1).split(u'/');
    const QString head = segments.value(0);
    if (segments.size() == 1 && request.method == "GET") {
      if (head == u"session") {
        for (Json &session : agent["sessions"]) advance(agent, session);
        return DevService::json(200, agent["sessions"]);
      }
      if (head == u"workspace") return DevService::json(200, Json::array());
      if (head == u"skill") return DevService::json(200, skills());
    }
    if (segments.size() == 1 && head == u"session" && request.method == "POST") {
      const Json body = DevService::bodyJson(request);
      // The same creation id answers the session it made before.
      const std::string creation = body.value("creationId", std::string());
      for (const Json &existing : agent["sessions"]) {
        if (!creation.empty() && existing.value("creationId", std::string()) == creation) return DevService::json(200, existing);
      }
      const std::string skill = body.value("skill", std::string());
      Json metadata{{"permissionMode", body.value("permissionMode", std::string("ask"))}};
      if (!skill.empty()) metadata["skill"] = skill;
      for (const Json &known : skills()) {
        if (known.value("name", std::string()) != skill) continue;
        if (known.contains("workflow")) metadata["workflow"] = known["workflow"];
        if (known.contains("capability")) {
          Json capability = known["capability"];
          capability["requestId"] = "req_demo";
          capability["revision"] = 3;
          capability["snapshotSha256"] = "snap_demo";
          metadata["capability"] = capability;
        }
      }
      Json inputs = Json::array();
      for (const Json &fileId : body.value("fileIds", Json::array())) inputs.push_back("inputs/cloud_" + fileId.dump());
      Json session{{"id", newId("ses_")},
                   {"title", body.value("title", std::string("工作会话"))},
                   {"creationId", creation},
                   {"archived", false},
                   {"workspaceArchived", false},
                   {"pendingPermissionCount", 0},
                   {"time", {{"updated", nowMs()}}},
                   {"inputs", inputs},
                   {"phase", "idle"},
                   {"metadata", metadata}};
      agent["sessions"].push_back(session);
      return DevService::json(200, session);
    }
    if (head == u"session" && segments.size() >= 2) return sessionRoute(agent, request, segments);
    return failure(404, "no route");
  });
}

}  // namespace veltro::dev

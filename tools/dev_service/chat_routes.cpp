// Development service routes: the AI chat (docs/chat_stream.md) with a scripted assistant.
//
// Answered under "/ai": the turn stream "/expert/chat/stream" (new turns and resumes), the turn status
// and cancel, sessions (list, load, archive), branches (select, delete; an inline edit makes one),
// pending actions and "/ai-capabilities". The assistant streams a Markdown answer with a table and a
// formula in fragments; a question that asks for a report ("汇报", "PPT", "演示") also asks to confirm a
// presentation. Conversations are kept per session token's phone and identity context in the
// document "chat"; each space starts with a demo session of everything the chat renders.

#include "demo_documents.h"
#include "dev_service.h"
#include "routes.h"

#include <algorithm>
#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;
using namespace std::chrono_literals;

// Shared by every route below except the capabilities one, which is registered under its own full
// path.
const QString kBase = QStringLiteral("/ai/expert/chat");

std::string str(const QString &text) { return text.toStdString(); }
// Reads a text field without failing: a missing key, a non-string value and a value that is not an
// object all give an empty string. Callers therefore need one isEmpty() test, and a field of
// blanks counts as missing because the text is trimmed.
QString qs(const Json &value, const char *key) {
  const auto it = value.find(key);
  return it != value.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed() : QString();
}
QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }
// Id128 prints the UUID as 32 hex digits without braces or dashes, so the first 12 are plain
// digits: "b_" gives a 14-character id that fits in a path segment.
QString newId(const char *prefix) {
  return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

QString contextOf(const ServerRequest &request) {
  return QString::fromUtf8(request.header("X-VEltro-Identity-Context")).trimmed();
}

// Declared early because space() seeds on access, while the seeding code needs the helpers that
// follow.
void seedDemoSession(DevService &service, Json &mine, const QString &context);

// The conversations of the request's account and context, or null when it is not signed in.
Json *space(DevService &service, const ServerRequest &request) {
  // Both parts are required: a signed-in request without the identity context header gets null
  // too, and the handlers answer it with refused().
  const QString phone = service.state().phoneOf(request);
  const QString context = contextOf(request);
  if (phone.isEmpty() || context.isEmpty()) return nullptr;
  Json &all = service.state().document(QStringLiteral("chat"));
  if (!all.is_object()) all = Json::object();
  // One account has a separate space for each context, e.g. "phone|ctxA" and "phone|ctxB" share no
  // sessions, turns or actions.
  Json &mine = all[str(phone + u'|' + context)];
  // The three maps are created together, and before seeding. ordered_json keeps an object's
  // members in a vector, so adding a key can move its siblings; having all three from the start
  // lets a handler hold a reference to one while it looks up another.
  if (!mine.is_object()) mine = {{"sessions", Json::object()}, {"turns", Json::object()}, {"actions", Json::object()}};
  // Runs on every access and is cheap after the first, since the seeding checks for its own
  // earlier work. The returned pointer refers into the document, so changes made through it are
  // stored without a separate save.
  seedDemoSession(service, mine, context);
  return &mine;
}

// One reply for both reasons space() returns null, so the routes don't tell a lost login from a
// missing context.
ServerReply refused() { return DevService::error(QStringLiteral("登录状态已失效"), 401, 401); }

// The scripted answer: Markdown with a table and a formula, in fragments.
QStringList answerFragments(const QString &prompt) {
  // Counts UTF-16 units, which keeps the heading line short however long the question is.
  const QString topic = prompt.left(40);
  // The pieces are joined unchanged into the stored answer, so line breaks belong to the
  // fragments: the table header ends with a newline and the rows continue directly in the next
  // piece. A separator added between them would break the table.
  return {QStringLiteral("关于“%1”，要点如下：\n\n").arg(topic),
          QStringLiteral("## 主要指标\n\n| 指标 | 排放限值 | 单位 |\n|---|---|---|\n"),
          QStringLiteral("| COD | 50 | mg/L |\n| 氨氮 | 5 | mg/L |\n| 总磷 | 0.5 | mg/L |\n\n"),
          QStringLiteral("日排放量按 $Q = \\sum_{i=1}^{n} q_i t_i$ 计算，"),
          QStringLiteral("超标倍数为：\n\n$$\nk = \\frac{C - C_0}{C_0}\n$$\n\n"),
          QStringLiteral("1. 每日记录在线监测数据；\n2. 超标时 **立即** 上报并排查原因。")};
}

// Builds the envelope shared by all turn events, then copies the extra fields over it. A key in
// extra that repeats "type", "turn_id" or "seq" would replace the envelope's value, so callers
// pass other names only.
Json event(const char *type, int seq, const QString &turnId, Json extra = Json::object()) {
  Json e = {{"type", type}, {"turn_id", str(turnId)}, {"seq", seq}};
  for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
  return e;
}

// One server-sent event. dump() without an indent writes a single line and escapes newlines inside
// strings, so the blank line at the end is the only event boundary, even for Markdown text with
// line breaks.
QByteArray block(const Json &payload) { return "data: " + QByteArray::fromStdString(payload.dump()) + "\n\n"; }

// Creates the branch's list on first use, so the result can be appended to or assigned directly.
// Don't keep the reference while another branch is added to the same session: that insertion can
// move the stored lists and leave it dangling.
Json &branchMessages(Json &session, const QString &branchId) {
  Json &messages = session["messages"][str(branchId)];
  if (!messages.is_array()) messages = Json::array();
  return messages;
}

// Previews start blank and the count at 0; the seeding code overwrites them where a demo version
// should show something. An empty parent marks a branch that was not split from another.
Json branchRow(const QString &id, const QString &label, bool main, const QString &parent) {
  return {{"branch_id", str(id)}, {"label", str(label)}, {"is_main", main}, {"parent_branch_id", str(parent)},
          {"prompt_preview", ""}, {"answer_preview", ""}, {"message_count", 0}};
}

// ---- the demo session ----
// Every chat space starts with one session that shows what the chat renders: good, unclosed and
// broken formulas, tables to repair, glued list markers, placeholder lines and server codes, file
// markers (a picture, a PDF, an invalid one, id 0 and a file the workspace may not see), web
// citations, a timeline, thinking, an expired and a repealed basis document and experience entries.
// A question with "示例" streams the same answer.

constexpr qint64 kDemoPicture = 880001;
// The ids are repeated as literals in the file markers of demoAnswer(), so a change here needs the
// same change there, or the cards point at files that are not seeded.
constexpr qint64 kDemoPdf = 880002;
constexpr qint64 kDemoForbidden = 880003;
// Kept as base64 because that is the form written to the file row's "content_base64".
const char *const kDemoPicturePng = "iVBORw0KGgoAAAANSUhEUgAAAPAAAAB4CAIAAABD1OhwAAAB3klEQVR42u3dsQ2AMAxFQW+QTSmzFIvRUlDQZQaKYMk+yQu8/OsTYx4pdz13yumt3RsG1gu0gfUCbWC9QBtYL9AGBtrAeoE2sF6gDawXaAPrBdrAQBtYL9AG1gu0gfUCbWC9QAMNtIH1Am1gvUAbWC/QBtYLNNBAG1gv0AbWC7SB9QJtYL1A6wXawHqBNrBeoA2sF2gD6wVaL9AG1gu0gfUCbWC9QBtYL9B6gTawXqANrBdoA+sF2sDNQXtovZV6gf527xn/H9BAAw000EADDTTQQAMNNNBAAw000EADDTTQQAMNNNBAAw000EADDTTQQAMNNNBAAw000EADDTTQQAMNNNBAAw000EADDTTQQAMNNNBAAw000EADDTTQQAMNNNBAAw000EADDTTQQAMNNNBAAw000EADDTTQQAMNNNBAAw000EADDTTQQAO9FbT/8/RW6gVaL9AG1gu0gfUCbWC9QBsYaAPrBdrAeoE2sF6gDawXaAMDbWC9QBtYL9AG1gu0gfUCDTTQBtYLtIH1Am1gvUAbWC/QQANtYL1AG1gv0AbWC7SB9QINNNAG1gu0gfUCbWC9QBtYL9B6gTawXqANrBdoA+sF2sB6gdYLtIH1Am1gvUAbWC/QBm7euwDdA/E6UL7lnQAAAABJRU5ErkJggg==";

// Used twice: as the stored reply of the demo session and, cut into pieces, as the streamed reply
// to a "示例" question. The unclosed formula stands last because text after it could be taken as
// part of the formula.
QString demoAnswer() {
  return QStringLiteral(
      "## 排放标准速览\n"
      "根据现行标准：1. 化学需氧量按日均值考核；2. 氨氮按小时均值考核。\n"
      "指标 | 限值 | 单位\n"
      "COD | 50 | mg/L\n"
      "氨氮 | 5 | mg/L | 备注\n"
      "\n"
      "日排放量按 $Q = \\sum_{i=1}^{n} q_i t_i$ 计算，单价在 $5 和 $6 元之间（\\$5 为转义）。\n"
      "超标倍数：\n"
      "$$\n"
      "k = \\frac{C - C_0}{C_0}\n"
      "$$\n"
      "无法解析的公式：$\\frac{1}{$\n"
      "\n"
      "附件如下：\n"
      "[[VELTRO_FILE:id=880001|name=厂区平面图.png]]\n"
      "[[VELTRO_FILE:id=880002|name=排污许可证.pdf]]\n"
      "[[VELTRO_FILE:id=880003|name=内部审计报告.pdf]]\n"
      "[[VELTRO_FILE_INVALID:id=5|name=已删除的台账.xlsx]]\n"
      "[[VELTRO_FILE:id=0]]\n"
      "\n"
      "更多说明见 [生态环境部](https://www.mee.gov.cn/) 与 [本地文件](file:///C:/Windows/win.ini)。\n"
      "[错误：OFFICE_EVIDENCE_NOT_READY]\n"
      "部分文件生成失败 artifact_validation_failed\n"
      "处理失败（DATA_SOURCE_TIMEOUT）  请稍后重试\n"
      "[响应已停止]\n"
      "未闭合公式：\n"
      "$$ E = mc^2");
}

// Shared by the stored demo message, which carries the whole array, and by streamTurn(), which
// sends each element as its own "part" event. The ids tell the parts apart, so a new entry needs a
// new one.
Json demoParts() {
  return Json::array(
      {{{"id", "demo_timeline"}, {"type", "execution_timeline"},
        {"data", {{"status", "completed"}, {"duration_ms", 8420}, {"source_count", 3}, {"artifact_count", 1},
                  {"steps", Json::array({{{"label", "检索排放标准"}}, {{"label", "核对排污许可证"}}})}}}},
       {{"id", "demo_cite_1"}, {"type", "citation"}, {"title", "城镇污水处理厂污染物排放标准（GB 18918-2002）"},
        {"url", "https://www.mee.gov.cn/"}, {"display_domain", "mee.gov.cn"}},
       {{"id", "demo_cite_2"}, {"type", "citation"}, {"title", "排污许可管理条例"},
        {"url", "https://www.gov.cn/"}, {"display_domain", "gov.cn"}}});
}

Json demoMetadata() {
  // Three validity states side by side: expired, repealed and effective. Only the first two carry
  // a "citation_warning", and the date fields differ with the state, so a reader of this list has
  // to accept absent fields.
  const Json basis = Json::array(
      {{{"source_name", "排污许可证（2019 版）"}, {"basis", "环保档案 · 许可证 · 第 3 页"},
        {"citation_warning", "该文件已过期，请以新证为准"},
        {"validity", {{"validity_status", "expired"}, {"effective_at", "2019-06-01"}, {"expires_at", "2024-05-31"}}}},
       {{"source_name", "污水综合排放标准（旧版）"}, {"basis", "规章库 · 第 4.2 条"},
        {"citation_warning", "该标准已废止"},
        {"validity", {{"validity_status", "repealed"}, {"repealed_at", "2023-01-01"}}}},
       {{"source_name", "城镇污水处理厂污染物排放标准"}, {"basis", "规章库 · 表 1"},
        {"validity", {{"validity_status", "effective"}, {"effective_at", "2003-07-01"}}}}});
  // The first entry gives its answer under "answer_summary" and the second under "answer", so both
  // forms appear in one list.
  const Json experience = Json::array(
      {{{"id", "kb_1"}, {"question", "在线监测数据缺失怎么补报？"}, {"answer_summary", "在 24 小时内说明原因并补录手工监测数据。"},
        {"status", "active"}, {"updated_at", "2026-11-02T08:00:00Z"}, {"priority_score", 2}},
       {{"id", "kb_2"}, {"question", "超标后多久内上报？"}, {"answer", "发现超标后应立即上报，并在 2 小时内提交初步原因分析。"},
        {"status", "active"}, {"updated_at", "2026-10-15T08:00:00Z"}, {"priority_score", 1}}});
  return {{"citation_basis", {{"items", basis}}}, {"secondary_kb", {{"active_items", experience}}}};
}

// The demo files in the context's file space, so that the cards open, load and fail as real ones.
void seedDemoFiles(DevService &service, const QString &context) {
  // Keyed by context alone, unlike the chat spaces: two accounts that work in the same context see
  // one set of demo files.
  Json &space = service.state().document(QStringLiteral("files"))[str(context)];
  if (!space.is_object()) space = Json{{"nextId", 1}, {"files", Json::array()}, {"folders", Json::array()}};
  // The picture's id tells whether the set was already added. Returning before the first add()
  // keeps later requests from appending the same ids again.
  for (const Json &file : space["files"]) {
    if (file.value("id", qint64(0)) == kDemoPicture) return;
  }
  // Appends one row with common defaults; extra is copied last, so it can add fields such as
  // "forbidden" or replace a default such as "status".
  const auto add = [&](qint64 id, const char *name, qint64 size, Json extra) {
    Json file{{"id", id}, {"name", name}, {"size", size}, {"category", "示例"}, {"folderId", 0}, {"status", "ready"},
              {"trashed", false}, {"createdAt", str(now())}, {"updatedAt", str(now())}};
    for (auto it = extra.begin(); it != extra.end(); ++it) file[it.key()] = it.value();
    space["files"].push_back(file);
  };
  // Decoded only to learn the size in bytes; the row itself keeps the base64 text, which is about
  // a third longer.
  const QByteArray picture = QByteArray::fromBase64(kDemoPicturePng);
  add(kDemoPicture, "厂区平面图.png", picture.size(), {{"content_base64", kDemoPicturePng}});
  // A real PDF, so that the card's preview shows pages.
  const QByteArray pdf = makeOutlinedPdf(2, "permit");
  // As with the picture, "size" counts the raw PDF bytes and not the encoded text.
  add(kDemoPdf, "排污许可证.pdf", pdf.size(), {{"content_base64", pdf.toBase64().toStdString()}});
  // No content is stored for this one, so the 4096 is only a figure to display.
  add(kDemoForbidden, "内部审计报告.pdf", 4096, {{"forbidden", true}});
  // The draft session's files: uploaded for a question not asked yet.
  add(880011, "月度在线监测数据.xlsx", 18432, {{"conversationSessionId", "sess_demo_draft"}, {"originType", "chat_upload"}});
  // "conversationSessionId" must equal the id of the draft session made in
  // seedChatScreenSessions(); it is the only link between these files and that session, whose
  // message list is empty.
  add(880012, "整改通知书.pdf", 96256, {{"conversationSessionId", "sess_demo_draft"}, {"originType", "chat_upload"}});
}

// The chat screen's demo: a session with three versions, an archived one, a draft with files and no
// question yet, and two actions waiting in the demo session (a document, and a payment that the
// user confirms twice).
void seedChatScreenSessions(Json &mine, const QString &context) {
  // Older than the demo session, which the chat opens first.
  const QString at = QDateTime::currentDateTimeUtc().addSecs(-7200 * 3).toString(Qt::ISODate);
  // The turn id comes from the message id, e.g. "m_ver_q1" gives "t_m_ver_q1". These turns are not
  // entered in "turns", so the seeded messages can be read but their turns can't be resumed or
  // queried.
  const auto message = [&](const char *id, const char *role, const QString &content, const char *branch) {
    return Json{{"id", id}, {"role", role}, {"content", str(content)}, {"turn_id", std::string("t_") + id},
                {"branch_id", branch}, {"created_at", str(at)}};
  };
  // Two hours old. With the demo session at one hour and the draft at four, the active list comes
  // out as demo, versions, draft until something is asked; the archived session, at six hours, is
  // listed separately.
  Json versions = {{"session_id", "sess_demo_versions"}, {"title", "示例：三个版本的提问"}, {"archived", false},
                   {"updated_at", str(QDateTime::currentDateTimeUtc().addSecs(-7200).toString(Qt::ISODate))},
                   {"active_branch_id", "main"}, {"messages", Json::object()}};
  // The previews and the count are written by hand and are not derived from the messages, so they
  // must be kept in step with the two messages given to each branch below.
  Json main = branchRow(QStringLiteral("main"), QStringLiteral("版本 1"), true, {});
  main["prompt_preview"] = "COD 排放限值是多少？";
  main["answer_preview"] = "一级 A 标准为 50 mg/L。";
  main["message_count"] = 2;
  // Both later versions name "main" as parent, so they are siblings and not a chain.
  Json second = branchRow(QStringLiteral("b_demo_2"), QStringLiteral("版本 2"), false, QStringLiteral("main"));
  second["prompt_preview"] = "氨氮排放限值是多少？";
  second["answer_preview"] = "一级 A 标准为 5 (8) mg/L。";
  second["message_count"] = 2;
  Json third = branchRow(QStringLiteral("b_demo_3"), QStringLiteral("版本 3"), false, QStringLiteral("main"));
  third["message_count"] = 2;
  // The ids in these rows are also the keys of the message lists filled next; a row whose id has
  // no list would open as an empty version.
  versions["branches"] = Json::array({main, second, third});
  branchMessages(versions, QStringLiteral("main")) =
      Json::array({message("m_ver_q1", "user", QStringLiteral("COD 排放限值是多少？"), "main"),
                   message("m_ver_a1", "assistant", QStringLiteral("按 GB 18918 一级 A 标准，COD 限值为 **50 mg/L**。"), "main")});
  branchMessages(versions, QStringLiteral("b_demo_2")) =
      Json::array({message("m_ver_q2", "user", QStringLiteral("氨氮排放限值是多少？"), "b_demo_2"),
                   message("m_ver_a2", "assistant", QStringLiteral("一级 A 标准下氨氮限值为 **5 (8) mg/L**，括号内为水温 ≤12 ℃ 时。"),
                           "b_demo_2")});
  branchMessages(versions, QStringLiteral("b_demo_3")) =
      Json::array({message("m_ver_q3", "user", QStringLiteral("总磷排放限值是多少？"), "b_demo_3"),
                   message("m_ver_a3", "assistant", QStringLiteral("一级 A 标准下总磷限值为 **0.5 mg/L**。"), "b_demo_3")});
  // Stored by copy once complete; later changes to the local object would not reach the space.
  mine["sessions"]["sess_demo_versions"] = versions;

  Json archived = {{"session_id", "sess_demo_archived"}, {"title", "已归档：去年的噪声监测问答"}, {"archived", true},
                   {"updated_at", str(at)}, {"active_branch_id", "main"},
                   {"branches", Json::array({branchRow(QStringLiteral("main"), QStringLiteral("版本 1"), true, {})})},
                   {"messages", Json::object()}};
  branchMessages(archived, QStringLiteral("main")) =
      Json::array({message("m_arc_q", "user", QStringLiteral("厂界噪声多久监测一次？"), "main"),
                   message("m_arc_a", "assistant", QStringLiteral("一般每季度至少开展一次昼夜监测。"), "main")});
  mine["sessions"]["sess_demo_archived"] = archived;

  Json draft = {{"session_id", "sess_demo_draft"}, {"title", "草稿：已上传附件"}, {"archived", false},
                {"updated_at", str(QDateTime::currentDateTimeUtc().addSecs(-7200 * 2).toString(Qt::ISODate))},
                {"active_branch_id", "main"},
                {"branches", Json::array({branchRow(QStringLiteral("main"), QStringLiteral("版本 1"), true, {})})},
                {"messages", Json::object()}};
  mine["sessions"]["sess_demo_draft"] = draft;

  // "session_id" ties the action to the demo session, which is how the actions route filters its
  // list.
  const Json document = {{"action_id", "act_demo_doc"}, {"action_key", "document_generation"},
                         {"summary", {{"title", "确认生成《排污许可执行报告》文档"}}}, {"version", 1},
                         {"session_id", "sess_demo"}, {"turn_id", "t_demo"}, {"context_id", str(context)}};
  // The one seeded action with a "confirmation_mode"; the document action leaves the field out.
  const Json payment = {{"action_id", "act_demo_pay"}, {"action_key", "eia_review_payment"},
                        {"summary", {{"title", "确认支付 200 元开通环评智审额度"}}}, {"version", 1},
                        {"confirmation_mode", "touch"}, {"session_id", "sess_demo"}, {"turn_id", "t_demo"},
                        {"context_id", str(context)}};
  // The key must equal the action's own "action_id", because the confirm and cancel route looks it
  // up by the id in the path.
  mine["actions"]["act_demo_doc"] = document;
  mine["actions"]["act_demo_pay"] = payment;
}

void seedDemoSession(DevService &service, Json &mine, const QString &context) {
  // Comes before the flag test because files are kept in another document and per context: a
  // second account, or a file space that was emptied, needs its own check.
  seedDemoFiles(service, context);
  // The flag is stored with the conversations, so the demo is written once for each space. A demo
  // session that the user archives or continues is therefore not reset by the next request.
  if (mine.value("demo_seeded", false)) return;
  mine["demo_seeded"] = true;
  const QString sessionId = QStringLiteral("sess_demo");
  // An hour in the past, so that a session created by a real question sorts above it.
  const QString at = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
  Json session = {{"session_id", str(sessionId)}, {"title", "示例：排污许可执行要点"}, {"archived", false},
                  {"updated_at", str(at)}, {"active_branch_id", "main"},
                  {"branches", Json::array({branchRow(QStringLiteral("main"), QStringLiteral("版本 1"), true, {})})},
                  {"messages", Json::object()}};
  // Refers into the local session. Everything has to be appended through it before the session is
  // copied into the space below.
  Json &messages = branchMessages(session, QStringLiteral("main"));
  messages.push_back({{"id", "m_demo_q"}, {"role", "user"}, {"content", "排污许可执行有哪些要点？"}, {"turn_id", "t_demo"},
                      {"branch_id", "main"}, {"created_at", str(at)}});
  messages.push_back({{"id", "m_demo_a"}, {"role", "assistant"}, {"content", str(demoAnswer())}, {"turn_id", "t_demo"},
                      {"branch_id", "main"}, {"created_at", str(at)},
                      {"thinking_summaries", Json::array({"检索相关政策", "汇总排放数据"})},
                      {"parts", demoParts()}, {"metadata", demoMetadata()}});
  // Added after the first question and answer, so these follow them in the displayed order.
  for (const Json &m : demoChatWorkflowMessages(context, at)) messages.push_back(m);
  mine["sessions"][str(sessionId)] = session;
  seedChatScreenSessions(mine, context);
}

// Works out a new turn completely before anything is sent: it picks the session and branch,
// scripts the events, stores the messages and the finished turn, and only then streams. A client
// that loses the connection can thus fetch the rest by turn id, with nothing left running on the
// service.
ServerReply streamTurn(DevService &service, const ServerRequest &request) {
  Json *mine = space(service, request);
  if (mine == nullptr) return refused();
  const Json body = DevService::bodyJson(request);
  if (!body.is_object()) return DevService::error(QStringLiteral("请求格式错误"), 400, 400);
  const QString turnId = qs(body, "turn_id");
  // 0, the default, means that the client has seen nothing yet, since event numbers start at 1.
  const qint64 resumeFrom = body.value("resume_from_seq", 0);
  if (turnId.isEmpty()) return DevService::error(QStringLiteral("缺少回合标识"), 400, 400);

  Json &turns = (*mine)["turns"];
  // A known turn id counts as a resume even with 0, so sending the same request twice replays the
  // first answer and does not add the question again. A positive number with an unknown turn is
  // refused, as there is nothing to replay.
  if (resumeFrom > 0 || turns.contains(str(turnId))) {
    // A resume: the recorded events after the number the client has seen.
    if (!turns.contains(str(turnId))) return DevService::error(QStringLiteral("对话已结束"), 404, 404);
    QList<QByteArray> fragments;
    for (const Json &e : turns[str(turnId)]["events"]) {
      // An ordinary question records 14 events. With 9 seen, numbers 10 to 14 are sent; with 14
      // seen, only the closing marker follows.
      if (e.value("seq", 0) > resumeFrom) fragments << block(e);
    }
    fragments << "data: [DONE]\n\n";
    return ServerReply::eventStream(fragments, 60ms);
  }

  const QString prompt = qs(body, "user_prompt");
  // Checked before the session lookup below, which creates missing entries, so an empty question
  // leaves no empty session behind.
  if (prompt.isEmpty()) return DevService::error(QStringLiteral("请输入问题"), 400, 400);
  QString sessionId = qs(body, "session_id");
  if (sessionId.isEmpty()) sessionId = newId("sess_");
  // Inserts a null value for an unknown id, which the next test turns into a new session. An id
  // chosen by the client is accepted as it stands.
  Json &session = (*mine)["sessions"][str(sessionId)];
  if (!session.is_object()) {
    session = {{"session_id", str(sessionId)}, {"title", str(prompt.left(20))}, {"archived", false},
               {"updated_at", str(now())}, {"active_branch_id", "main"},
               {"branches", Json::array({branchRow(QStringLiteral("main"), QStringLiteral("版本 1"), true, {})})},
               {"messages", Json::object()}};
  }
  // Refused before the branch, the date or the messages are touched, so an archived conversation
  // stays exactly as it was.
  if (session.value("archived", false)) return DevService::error(QStringLiteral("对话已归档"), 409, 409);
  QString branchId = QString::fromStdString(session.value("active_branch_id", std::string("main")));
  const QString requested = qs(body, "branch_id");
  // A branch named in the request wins over the stored active one. For an edit, it is the version
  // that contains the edited question.
  if (!requested.isEmpty()) branchId = requested;

  // An inline edit starts a new branch from before the edited question.
  // The question's files: those an edit keeps of the edited question, then its new uploads.
  Json attachments = Json::array();
  const QString editOf = qs(body, "edit_of_message_id");
  if (!editOf.isEmpty()) {
    // A copy, because adding the new branch's list to the same session can move the stored ones.
    const Json source = branchMessages(session, branchId);
    Json kept = Json::array();
    for (const Json &m : source) {
      // Copying stops at the edited question, so it and all that followed are left out. With q1,
      // a1, q2, a2 and an edit of q2, the new branch starts as q1, a1 and then gets the new
      // question and answer; the old branch keeps all four.
      if (qs(m, "id") == editOf) {
        // Without this list no old attachment is carried over: the client has to name each file it
        // keeps.
        const Json retained = body.value("retained_file_ids", Json::array());
        for (const Json &a : m.value("attachments", Json::array())) {
          // Compares JSON values, not text, so the number 5 in the request matches a stored 5 but
          // not "5".
          if (retained.is_array() && std::find(retained.begin(), retained.end(), a.value("file_id", Json())) != retained.end()) {
            attachments.push_back(a);
          }
        }
        break;
      }
      kept.push_back(m);
    }
    // Saved before branchId is replaced, since the new row must name the version it came from.
    const QString parent = branchId;
    branchId = newId("b_");
    // The label counts the existing rows: a session with only "版本 1" gets "版本 2".
    session["branches"].push_back(branchRow(branchId, QStringLiteral("版本 %1").arg(session["branches"].size() + 1), false, parent));
    branchMessages(session, branchId) = kept;
  }
  // Makes this branch the default for later turns and for loading the session without a branch id.
  session["active_branch_id"] = str(branchId);
  session["updated_at"] = str(now());
  if (const auto it = body.find("attachments"); it != body.end() && it->is_array()) {
    for (const Json &a : *it) {
      // Entries that are not objects or have no positive file id are dropped without an error, and
      // the question is still answered.
      if (a.is_object() && a.value("file_id", 0) > 0) attachments.push_back(a);
    }
  }

  // The client's own id is kept when given, so it can later name this question in
  // "edit_of_message_id" without reloading the session.
  QString questionId = qs(body, "client_message_id");
  if (questionId.isEmpty()) questionId = newId("m_");
  const QString answerId = newId("m_");
  const bool demo = prompt.contains(QStringLiteral("示例"));
  QStringList fragments = answerFragments(prompt);
  if (demo) {
    // The demo answer a few lines at a time, so that the reveal has something to play.
    fragments.clear();
    QString chunk;
    // The text has 27 lines, which makes nine fragments of three. Splitting removes the newlines,
    // so each is put back here.
    for (const QString &line : demoAnswer().split(u'\n')) {
      chunk += line + u'\n';
      if (chunk.count(u'\n') >= 3) {
        fragments << chunk;
        chunk.clear();
      }
    }
    // A remainder of one or two lines would lose its last newline, which was added by the loop and
    // not by the text.
    if (!chunk.isEmpty()) fragments << chunk.chopped(1);
  }
  // Joined from the very fragments that are streamed, so a reloaded answer equals what the client
  // assembled.
  const QString answer = fragments.join(QString());
  // Case matters: "PPT" and "ppt" are listed separately, and a mixed form such as "Ppt" does not
  // match.
  const bool wantsReport = QRegularExpression(QStringLiteral("汇报|PPT|ppt|演示")).match(prompt).hasMatch();

  Json events = Json::array();
  // Raised just before each event, so the numbers run from 1 without gaps in sending order.
  // Resuming depends on this: an event out of order or with a repeated number would be skipped or
  // sent twice.
  int seq = 0;
  events.push_back(event("turn_started", ++seq, turnId, {{"session_id", str(sessionId)}, {"branch_id", str(branchId)}}));
  events.push_back(event("model_queue", ++seq, turnId, {{"position", 1}}));
  events.push_back(event("thinking_summary", ++seq, turnId, {{"text", "查阅相关排放标准"}}));
  events.push_back(event("thinking_summary", ++seq, turnId, {{"text", "整理指标与计算方法"}}));
  // One more event when files are attached, which moves all later numbers up by one.
  if (!attachments.empty()) {
    events.push_back(event("thinking_summary", ++seq, turnId,
                           {{"text", str(QStringLiteral("阅读 %1 个附件").arg(attachments.size()))}}));
  }
  // Closes the thinking phase, so every summary must come before it and the answer text after it.
  events.push_back(event("thinking_done", ++seq, turnId));
  for (const QString &fragment : fragments) events.push_back(event("content_delta", ++seq, turnId, {{"text", str(fragment)}}));
  if (demo) {
    for (const Json &part : demoParts()) events.push_back(event("part", ++seq, turnId, {{"part", part}}));
  } else {
    events.push_back(event("part", ++seq, turnId,
                           {{"part", {{"id", "cite_1"}, {"type", "citation"}, {"title", "城镇污水处理厂污染物排放标准"},
                                      {"url", "https://www.mee.gov.cn/"}, {"display_domain", "mee.gov.cn"}}}}));
  }
  if (wantsReport) {
    const QString actionId = newId("act_");
    const Json action = {{"action_id", str(actionId)}, {"action_key", "presentation_generation"},
                         {"summary", {{"title", "确认生成演示文稿"}}}, {"version", 1}, {"session_id", str(sessionId)},
                         {"turn_id", str(turnId)}, {"context_id", str(contextOf(request))}};
    (*mine)["actions"][str(actionId)] = action;
    // Carries the complete action, the same object the actions route lists, so a client that
    // reloads finds the same data.
    events.push_back(event("action_required", ++seq, turnId, {{"action", action}}));
  }
  events.push_back(event("checkpoint", ++seq, turnId, {{"session_id", str(sessionId)}, {"status", "running"}}));
  // Must stay the last numbered event: its number is saved as "last_event_seq", and only the
  // unnumbered end marker follows.
  events.push_back(event("done", ++seq, turnId, {{"session_id", str(sessionId)}, {"status", "completed"}}));

  // Looked up only now, after an edit may have added a branch; a reference taken earlier could be
  // stale.
  Json &messages = branchMessages(session, branchId);
  messages.push_back({{"id", str(questionId)}, {"role", "user"}, {"content", str(prompt)}, {"turn_id", str(turnId)},
                      {"branch_id", str(branchId)}, {"created_at", str(now())}});
  // back() is the question only until the answer is appended, so this has to stay between the two.
  // The key is left out when there are no files.
  if (!attachments.empty()) messages.back()["attachments"] = attachments;
  messages.push_back({{"id", str(answerId)}, {"role", "assistant"}, {"content", str(answer)}, {"turn_id", str(turnId)},
                      {"branch_id", str(branchId)}, {"created_at", str(now())},
                      {"thinking_summaries", Json::array({"查阅相关排放标准", "整理指标与计算方法"})}});
  // Stored as completed although the client has yet to receive it. The full event list is kept for
  // replays, and a cancel sent during the stream finds a finished turn.
  turns[str(turnId)] = {{"turn_id", str(turnId)}, {"status", "completed"}, {"session_id", str(sessionId)},
                        {"final_answer", str(answer)}, {"last_event_seq", seq}, {"events", events}};

  QList<QByteArray> out;
  for (const Json &e : events) out << block(e);
  out << "data: [DONE]\n\n";
  return ServerReply::eventStream(out, 120ms);
}

ServerReply sessionReply(Json &session, const QString &branchId) {
  // A branch given in the query is only viewed: the reply names it as active, but the session's
  // stored choice stays the same until "select" is called.
  const QString branch = branchId.isEmpty() ? QString::fromStdString(session.value("active_branch_id", std::string("main")))
                                            : branchId;
  Json data = {{"session_id", session["session_id"]}, {"archived", session.value("archived", false)},
               {"active_branch_id", str(branch)}, {"branches", session["branches"]},
               {"messages", branchMessages(session, branch)}};
  return DevService::ok(data);
}

// "/ai/expert/chat/sessions/<id>[/...]" split into its segments after "sessions".
QStringList segmentsAfter(const ServerRequest &request, const QString &prefix) {
  // Cuts by length and does not compare the prefix, so it must be the one the route was registered
  // with. ".../sessions/sess_1/branches/b_2/select" gives four segments: sess_1, branches, b_2,
  // select. Empty segments are skipped, so a trailing slash changes nothing.
  return request.path.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
}

}  // namespace

void registerChatRoutes(DevService &service) {
  // The handlers copy this pointer and use it on every request, so the service has to outlive
  // them.
  DevService *svc = &service;
  service.on("POST", kBase + QStringLiteral("/stream"), [svc](const ServerRequest &r) { return streamTurn(*svc, r); });

  service.on("*", kBase + QStringLiteral("/turns/*"), [svc](const ServerRequest &r) {
    Json *mine = space(*svc, r);
    if (mine == nullptr) return refused();
    const QStringList parts = segmentsAfter(r, kBase + QStringLiteral("/turns/"));
    // Tested with contains() first, because looking up an unknown id with [] would add an empty
    // turn.
    if (parts.isEmpty() || !(*mine)["turns"].contains(str(parts.first()))) {
      return DevService::error(QStringLiteral("对话已结束"), 404, 404);
    }
    Json &turn = (*mine)["turns"][str(parts.first())];
    if (r.method == "POST" && parts.size() == 2 && parts.at(1) == u"cancel") {
      // A completed turn keeps its state, and the reply reports the real one. Cancelling a turn
      // recorded by streamTurn() therefore answers "completed".
      if (turn.value("status", std::string()) != "completed") turn["status"] = "cancelled";
      return DevService::ok({{"turn_id", turn["turn_id"]}, {"status", turn["status"]}});
    }
    // Works on a copy: the events are too much for a status reply, but the stored turn needs them
    // for resumes.
    Json view = turn;
    view.erase("events");
    return DevService::ok({{"turn", view}});
  });

  service.on("GET", kBase + QStringLiteral("/sessions"), [svc](const ServerRequest &r) {
    Json *mine = space(*svc, r);
    if (mine == nullptr) return refused();
    // Only the exact value "1" asks for archived sessions; a missing parameter or another value
    // lists the active ones.
    const bool archived = r.queryValue(QStringLiteral("archived")) == u"1";
    Json list = Json::array();
    for (auto &[id, session] : (*mine)["sessions"].items()) {
      if (session.value("archived", false) != archived) continue;
      list.push_back({{"session_id", session["session_id"]}, {"title", session["title"]},
                      {"updated_at", session["updated_at"]}, {"archived", archived}});
    }
    // Newest first, as the service lists them (the demo session is older than anything asked).
    std::stable_sort(list.begin(), list.end(), [](const Json &a, const Json &b) {
      // The dates are UTC text in one ISO format, so comparing them as strings orders them by
      // time. They have whole seconds, and the stable sort keeps stored order for equal ones.
      return a.value("updated_at", std::string()) > b.value("updated_at", std::string());
    });
    return DevService::ok({{"sessions", list}});
  });

  service.on("*", kBase + QStringLiteral("/sessions/*"), [svc](const ServerRequest &r) {
    Json *mine = space(*svc, r);
    if (mine == nullptr) return refused();
    const QStringList parts = segmentsAfter(r, kBase + QStringLiteral("/sessions/"));
    if (parts.isEmpty() || !(*mine)["sessions"].contains(str(parts.first()))) {
      return DevService::error(QStringLiteral("对话不存在"), 404, 404);
    }
    Json &session = (*mine)["sessions"][str(parts.first())];
    // The method and the number of segments together choose the operation, here and below; a
    // request that fits none falls through to the error at the end.
    if (r.method == "GET" && parts.size() == 1) return sessionReply(session, r.queryValue(QStringLiteral("branch_id")));
    if (r.method == "POST" && parts.size() == 2 && parts.at(1) == u"archive") {
      const Json body = DevService::bodyJson(r);
      // Also takes a session out of the archive: false, a missing field or a body that is not an
      // object all clear the flag.
      session["archived"] = body.is_object() && body.value("archived", false);
      return DevService::ok({{"session_id", session["session_id"]}, {"archived", session["archived"]}});
    }
    if (r.method == "POST" && parts.size() == 4 && parts.at(1) == u"branches") {
      const QString branch = parts.at(2);
      Json &branches = session["branches"];
      auto found = std::find_if(branches.begin(), branches.end(), [&](const Json &b) { return qs(b, "branch_id") == branch; });
      // Checked before both operations, so "select" can't make a version active that the session
      // doesn't have.
      if (found == branches.end()) return DevService::error(QStringLiteral("版本不存在"), 404, 404);
      if (parts.at(3) == u"select") {
        session["active_branch_id"] = str(branch);
        return DevService::ok({{"active_branch_id", str(branch)}});
      }
      if (parts.at(3) == u"delete") {
        // The main version is where the session returns after a deletion, so it has to exist. This
        // is read before the erase, which invalidates the iterator.
        if (found->value("is_main", false)) return DevService::error(QStringLiteral("主版本不能删除"), 409, 409);
        branches.erase(found);
        // The row and its message list are stored apart and have to be removed together.
        session["messages"].erase(str(branch));
        // Returns to main even if another version was active, and the reply tells the client which
        // one to show.
        session["active_branch_id"] = "main";
        return DevService::ok({{"active_branch_id", "main"}});
      }
    }
    // Reached for a known session when the method, the path or the branch operation is not
    // supported.
    return DevService::error(QStringLiteral("不支持的操作"), 404, 404);
  });

  service.on("GET", kBase + QStringLiteral("/actions"), [svc](const ServerRequest &r) {
    Json *mine = space(*svc, r);
    if (mine == nullptr) return refused();
    const std::string session = str(r.queryValue(QStringLiteral("session_id")));
    Json list = Json::array();
    for (auto &[id, action] : (*mine)["actions"].items()) {
      // Only the actions still waiting are found here, since an answered one is removed from the
      // map.
      if (action.value("session_id", std::string()) == session) list.push_back(action);
    }
    return DevService::ok({{"actions", list}});
  });

  service.on("POST", kBase + QStringLiteral("/actions/*"), [svc](const ServerRequest &r) {
    Json *mine = space(*svc, r);
    if (mine == nullptr) return refused();
    const QStringList parts = segmentsAfter(r, kBase + QStringLiteral("/actions/"));
    // Exactly an id and a verb are expected. An action that was already answered is gone, so a
    // second click gets this error and starts no second job.
    if (parts.size() != 2 || !(*mine)["actions"].contains(str(parts.first()))) {
      return DevService::error(QStringLiteral("操作已失效"), 404, 404);
    }
    // Copied because the entry is erased next, while the reply still needs its session id.
    const Json action = (*mine)["actions"][str(parts.first())];
    (*mine)["actions"].erase(str(parts.first()));
    // Only "cancel" is told apart; another verb in this place confirms the action.
    if (parts.at(1) == u"cancel") return DevService::ok({{"status", "cancelled"}});
    // "chat_session_id" comes from the stored action and not from the request, so the job is
    // linked to the conversation that asked for it.
    const Json workflow = {{"workflowId", str(newId("job_"))}, {"workflow_type", "presentation"}, {"status", "queued"},
                           {"context_id", str(contextOf(r))}, {"chat_session_id", action["session_id"]},
                           {"created_at", str(now())}};
    return DevService::ok({{"status", "confirmed"}, {"workflows", Json::array({workflow})}});
  });

  service.on("GET", QStringLiteral("/ai/ai-capabilities"), [svc](const ServerRequest &r) {
    // Called for its sign-in check alone, but like any first access it also seeds the space.
    if (space(*svc, r) == nullptr) return refused();
    auto capability = [](const char *id, const char *name, bool available) {
      // Only the id, the name and the operational state vary; the preference and workflow flags
      // are fixed to true.
      return Json{{"id", id}, {"name", name}, {"preferenceEnabled", true}, {"operationalAvailable", available},
                  {"workflowReady", true}};
    };
    return DevService::ok({{"capabilities", Json::array({capability("archive_search", "档案检索", true),
                                                         capability("spreadsheet", "表格处理", true),
                                                         capability("chart", "图表", true),
                                                         capability("document_generation", "文档生成", true),
                                                         capability("presentation_generation", "演示文稿", true),
                                                         capability("eia_review", "环评智审", true)})}});
  });
}

}  // namespace veltro::dev

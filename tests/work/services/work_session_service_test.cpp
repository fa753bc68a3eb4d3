// The work session client against the fake service: what every endpoint sends, how its reply is
// checked and worded, the event stream's framing and time-outs, the verified downloads with the
// path rule, the saved manifest and the review validation chain.

#include "json_checks.h"
#include "test_main.h"
#include "work_session_support.h"

#include <functional>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

using Call = std::function<QCoro::Task<>(WorkSessionService &)>;

// Awaits a task and discards its value, so that calls with different result types fit the one
// signature of Call and can share a data column. An exception from the task passes through, which
// keeps failures visible to the test. The task is taken by value and so lives in the coroutine's
// own frame until it is done.
template <typename T>
QCoro::Task<> drop(QCoro::Task<T> task) {
  (void)co_await std::move(task);
}

// Only the shape matters: 64 lower-case hex digits, as a SHA-256 digest is written. No package is
// hashed in these tests, and a later row turns it to upper case to get it refused.
const QString kReviewDigest = QString(64, u'a');

// The framing rows use this text as the expected message; the test compares against it to tell an
// unfinished stream from a decoder error.
QString unfinishedText() { return QString::fromUtf16(kWorkEventStreamUnfinishedText); }

// The request that the review belongs to. Its requestId, revision and snapshotSha256 must equal
// request_id, revision and snapshot_sha256 in the manifest and in the result; the values here
// agree with the two builders below.
Json capability() {
  return Json{{"workspaceId", "ws"}, {"versionId", "v1"}, {"packageSha256", kReviewDigest.toStdString()},
              {"requestId", "req-1"}, {"revision", 3}, {"snapshotSha256", "snap"}};
}

// A review run registered in a manifest: its result, an issues file and the report.
struct ReviewRun {
  // The exact bytes that the manifest registers. Serving anything else, even the same JSON with
  // another blank, fails the digest check.
  QByteArray result;
  Json manifest;
};

// Builds the manifest around the result's bytes, so size and digest are right whatever the result
// says. The manifest's own request, revision, snapshot and needs_materials are fixed and don't
// follow the argument: a result changed to revision 2 contradicts its manifest, and a test that
// wants needs_materials true has to set it in the manifest too.
ReviewRun reviewRun(Json result) {
  ReviewRun run;
  run.result = json::dumpCompact(result);
  run.manifest = Json{{"request_id", "req-1"}, {"revision", 3}, {"snapshot_sha256", "snap"}, {"needs_materials", false},
                      {"files", Json::array({workFileEntry("outputs/result.json", run.result),
                                             workFileEntry("outputs/result_issues.json", "[]"),
                                             workFileEntry("outputs/report.docx", "docx")})}};
  return run;
}

// A result that passes, with the flag false and nothing missing. The failing rows start from it
// and change one thing, so that the expected message can be traced to that change.
Json reviewResultDocument() {
  return Json{{"request_id", "req-1"}, {"revision", 3}, {"snapshot_sha256", "snap"}, {"needs_materials", false},
              {"summary", "未发现问题"}, {"missing_materials", Json::array()}, {"findings", Json::array()}};
}

}  // namespace

// Qt Test keeps data columns as QVariant, so these types have to be made known to the meta-type
// system before addColumn and QFETCH can use them. The macro specialises a template of Qt's and
// must stand outside any namespace.
Q_DECLARE_METATYPE(veltro::Json)
Q_DECLARE_METATYPE(std::optional<veltro::Json>)
Q_DECLARE_METATYPE(Call)

class WorkSessionServiceTest : public QObject, public EndpointTest<WorkSessionService> {
  Q_OBJECT

  std::unique_ptr<WorkSessionService> m_work;

  // Valid from init until m_work is reset, which is done by cleanup and by the test that destroys
  // the client under an open stream.
  WorkSessionService &work() { return *m_work; }

  // Every event of the stream until it ends; the failure, when it failed, in `failure`.
  QList<Json> drain(WorkEventStream &stream, std::optional<Failure> &failure) {
    // The events read before a failure are returned along with it, so a test can check both what
    // was delivered and how the stream broke off.
    QList<Json> events;
    for (;;) {
      auto out = run(stream.next());
      // run() stopped waiting while next() was still pending. That is reported as a failure of its
      // own, so that a stream that hangs isn't mistaken for one that ended.
      if (!out->done) {
        failure = Failure{QStringLiteral("not finished"), {}, 0, std::nullopt, {}, std::nullopt};
        return events;
      }
      if (out->failure) {
        failure = out->failure;
        return events;
      }
      // The outcome succeeded but holds an empty optional: this is the normal end of the stream.
      // The line below therefore dereferences twice to reach the event.
      if (!*out->value) return events;
      events.append(**out->value);
    }
  }

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    // The service has to be up before the client is made for it; cleanup goes the other way round,
    // so the client gives up its requests while the service still exists.
    m_work = makeWorkSessionService();
  }
  void cleanup() {
    m_work.reset();
    stopService();
  }

  // Each row pairs a call with the request expected from it and a reply the client will accept.
  // The reply isn't filler: create needs an id, addMaterials a path and setArchived an echo of
  // what was asked, or the row would fail on the reply before its request is looked at.
  void endpointsSendTheirShape_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body");  // compact JSON, empty for none
    QTest::addColumn<QByteArray>("reply");

    const QByteArray list = "[]";
    // Stands for a request without a body and, in the last column, for a reply without one, which
    // the test turns into an empty 200.
    const QByteArray none;
    QTest::newRow("sessions") << Call([](auto &s) { return drop(s.allSessions()); }) << QByteArray("GET") << "/session"
                              << "include_archived=true" << none << list;
    QTest::newRow("workspaces") << Call([](auto &s) { return drop(s.allWorkspaces()); }) << QByteArray("GET")
                                << "/workspace" << "include_archived=true" << none << list;
    QTest::newRow("skills") << Call([](auto &s) { return drop(s.skills()); }) << QByteArray("GET") << "/skill" << ""
                            << none << list;
    // The capability is cut down to three keys on its way out: requestId is left out, and the
    // missing packageSha256 is sent as null. The body is compared byte for byte, so the order of
    // the keys counts as well.
    QTest::newRow("create")
        << Call([](auto &s) {
             return drop(s.create(Json{{"versionId", "v"}, {"requestId", "r"}, {"workspaceId", "w"}}, "crt_1", {4, 5},
                                  QStringLiteral("full"), QStringLiteral("work-document"), "标题", QStringLiteral("ws")));
           })
        << QByteArray("POST") << "/session" << ""
        << QByteArray(R"({"title":"标题","permissionMode":"full","creationId":"crt_1","fileIds":[4,5],)"
                      R"("skill":"work-document","capability":{"workspaceId":"w","versionId":"v","packageSha256":null},)"
                      R"("workspaceId":"ws"})")
        << QByteArray(R"({"id":"s1"})");
    // Options that aren't given leave their keys out of the body instead of sending null. The list
    // of files is sent even when it is empty.
    QTest::newRow("create plain")
        << Call([](auto &s) { return drop(s.create(std::nullopt, "crt_2", {}, std::nullopt, std::nullopt, "t", std::nullopt)); })
        << QByteArray("POST") << "/session" << "" << QByteArray(R"({"title":"t","creationId":"crt_2","fileIds":[]})")
        << QByteArray(R"({"id":"s1"})");
    // The context travels as a second text part marked synthetic, apart from the user's own words.
    // The path column holds the decoded form; how an id is encoded is tested on its own below.
    QTest::newRow("send with context")
        << Call([](auto &s) { return s.send("s/1 x", "写报告", QStringLiteral("背景"), "msg_1"); }) << QByteArray("POST")
        << "/session/s/1 x/prompt_async" << ""
        << QByteArray(R"({"messageID":"msg_1","parts":[{"type":"text","text":"写报告"},)"
                      R"({"type":"text","text":"背景","synthetic":true}],"variant":"xhigh"})")
        << none;
    // An empty context counts as none: there is one part and no synthetic one.
    QTest::newRow("send without context")
        << Call([](auto &s) { return s.send("s1", "写报告", QString(), "msg_2"); }) << QByteArray("POST")
        << "/session/s1/prompt_async" << ""
        << QByteArray(R"({"messageID":"msg_2","parts":[{"type":"text","text":"写报告"}],"variant":"xhigh"})") << none;
    QTest::newRow("abort") << Call([](auto &s) { return s.abort("s1"); }) << QByteArray("POST") << "/session/s1/abort"
                           << "" << QByteArray("{}") << none;
    QTest::newRow("status") << Call([](auto &s) { return drop(s.status("s1")); }) << QByteArray("GET")
                            << "/session/s1/status" << "" << none << QByteArray(R"({"type":"idle"})");
    QTest::newRow("messages") << Call([](auto &s) { return drop(s.messages("s1")); }) << QByteArray("GET")
                              << "/session/s1/message" << "" << none << list;
    QTest::newRow("questions") << Call([](auto &s) { return drop(s.questions("s1")); }) << QByteArray("GET")
                               << "/session/s1/question" << "" << none << list;
    // The answers stay a list of lists, one inner list per question, so a choice of two and a free
    // answer keep their places.
    QTest::newRow("reply question")
        << Call([](auto &s) { return s.replyQuestion("s1", "q/1", {{"甲", "乙"}, {"自由回答"}}); }) << QByteArray("POST")
        << "/session/s1/question/q/1/reply" << "" << QByteArray(R"({"answers":[["甲","乙"],["自由回答"]]})") << none;
    QTest::newRow("reject question") << Call([](auto &s) { return s.rejectQuestion("s1", "q1"); }) << QByteArray("POST")
                                     << "/session/s1/question/q1/reject" << "" << QByteArray("{}") << none;
    QTest::newRow("permissions") << Call([](auto &s) { return drop(s.permissions("s1")); }) << QByteArray("GET")
                                 << "/session/s1/permission" << "" << none << list;
    QTest::newRow("reply permission") << Call([](auto &s) { return s.replyPermission("s1", "p1", "always"); })
                                      << QByteArray("POST") << "/session/s1/permission/p1/reply" << ""
                                      << QByteArray(R"({"reply":"always"})") << none;
    // Going back to "ask" needs no acknowledgement of risk, unlike "full". The reply must repeat
    // the mode and name the current session as its scope.
    QTest::newRow("permission mode ask") << Call([](auto &s) { return drop(s.setPermissionMode("s1", "ask", false)); })
                                         << QByteArray("POST") << "/session/s1/permission-mode" << ""
                                         << QByteArray(R"({"mode":"ask","acknowledgeRisk":false})")
                                         << QByteArray(R"({"mode":"ask","scope":"current_session"})");
    QTest::newRow("form") << Call([](auto &s) { return drop(s.form("s1")); }) << QByteArray("GET") << "/session/s1/form"
                          << "" << none << QByteArray(R"({"values":{},"revision":1})");
    QTest::newRow("save form") << Call([](auto &s) { return drop(s.saveForm("s1", "st", Json{{"a", 1}}, 4)); })
                               << QByteArray("POST") << "/session/s1/form" << ""
                               << QByteArray(R"({"stepId":"st","values":{"a":1},"revision":4})")
                               << QByteArray(R"({"values":{"a":1},"revision":5})");
    QTest::newRow("materials") << Call([](auto &s) { return drop(s.materials("s1")); }) << QByteArray("GET")
                               << "/session/s1/materials" << "" << none << QByteArray(R"({"inputs":[]})");
    QTest::newRow("add materials") << Call([](auto &s) { return drop(s.addMaterials("s1", {7, 8})); })
                                   << QByteArray("POST") << "/session/s1/materials" << ""
                                   << QByteArray(R"({"fileIds":[7,8]})") << QByteArray(R"({"inputs":["inputs/a.pdf"]})");
    QTest::newRow("files") << Call([](auto &s) { return drop(s.files("s1")); }) << QByteArray("GET")
                           << "/session/s1/files" << "" << none << list;
    QTest::newRow("download") << Call([](auto &s) { return drop(s.download("s1", "outputs/报告 1.docx")); })
                              << QByteArray("GET") << "/session/s1/file" << "path=outputs/报告 1.docx" << none
                              << QByteArray("bytes");
    QTest::newRow("archive session") << Call([](auto &s) { return drop(s.setArchived("s1", true)); })
                                     << QByteArray("POST") << "/session/s1/archive" << ""
                                     << QByteArray(R"({"archived":true})") << QByteArray(R"({"id":"s1","archived":true})");
    // The third argument picks the workspace route instead of the session route; the body has the
    // same form for both.
    QTest::newRow("restore workspace") << Call([](auto &s) { return drop(s.setArchived("w1", false, true)); })
                                       << QByteArray("POST") << "/workspace/w1/archive" << ""
                                       << QByteArray(R"({"archived":false})")
                                       << QByteArray(R"({"id":"w1","archived":false})");
  }

  void endpointsSendTheirShape() {
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, reply);
    // This answers whatever path is asked for, so a wrong address shows up as a difference in the
    // comparisons below and not as a failed call.
    service().onAnyOther([reply](const ServerRequest &) {
      return reply.isEmpty() ? FakeReply::empty(200) : FakeReply::bytes(200, reply, "application/json");
    });
    EXPECT_VALUE(run(call(work())));
    const ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, method);
    QCOMPARE(request.path, workPath(path));
    QCOMPARE(queryText(request), query);
    QCOMPARE(request.body, body);
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("X-VEltro-Identity-Context"), kWorkSessionContext.toUtf8());
    QCOMPARE(request.header("X-Veltro-Client-Edition"), QByteArray("enterprise"));
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    // Checked for every row, so the GET requests, which have no body, carry this content type too.
    QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
  }

  void idsTravelAsOneEncodedSegment() {
    service().onAnyOther([](const ServerRequest &) { return FakeReply::json(200, Json::array()); });
    // The id holds a slash, a blank and a question mark. Unencoded, the slash would add a path
    // segment and the question mark would start a query. The raw target is compared because a
    // decoded path would not show the difference.
    EXPECT_VALUE(run(work().messages("a/b c?")));
    QCOMPARE(service().lastRequest().target, QByteArray("/ai/work/session/a%2Fb%20c%3F/message"));
  }

  // 401 and 403 share one wording, 404 and 503 another. The rest get a general sentence with the
  // number in it, and the 302 row shows that a redirect counts as a failure too.
  void statusesAreWorded_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString denied = QStringLiteral("当前身份无法访问此工作会话，请检查登录与工作区。");
    const QString missing = QStringLiteral("工作服务暂不可用或会话不存在，请刷新核对实际状态。");
    QTest::newRow("401") << 401 << denied;
    QTest::newRow("403") << 403 << denied;
    QTest::newRow("404") << 404 << missing;
    QTest::newRow("503") << 503 << missing;
    QTest::newRow("500") << 500 << QStringLiteral("工作请求未完成（500），请刷新查看实际状态。");
    QTest::newRow("302") << 302 << QStringLiteral("工作请求未完成（302），请刷新查看实际状态。");
  }

  void statusesAreWorded() {
    QFETCH(int, status);
    QFETCH(QString, message);
    service().onAnyOther([status](const ServerRequest &) { return FakeReply::text(status, "{}"); });
    // Two kinds of call are tried, one that returns a list and one that returns nothing, because a
    // failed status must be noticed even where no reply is read.
    EXPECT_FAILURE(run(work().allSessions()), "WorkRequestException", message, status);
    EXPECT_FAILURE(run(work().abort("s1")), "WorkRequestException", message, status);
  }

  // Some operations have a better explanation for a status than the shared one. The code is a
  // column of its own because it isn't always the HTTP status: see archive, where a 404 is
  // reported as 501.
  void operationsWordTheirOwnStatuses_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    const Call save = [](auto &s) { return drop(s.saveForm("s1", "st", Json::object(), 1)); };
    const Call upload = [](auto &s) { return drop(s.uploadDialogueInput("s1", "a.pdf", "x", "本地文件")); };
    const Call table = [](auto &s) { return drop(s.table("s1", "st", "outputs/t.xlsx", 0)); };
    const Call archive = [](auto &s) { return drop(s.setArchived("s1", true)); };
    QTest::newRow("form 409") << save << 409 << QStringLiteral("表单已在其他设备修改或任务正在运行，请刷新后核对。") << 409;
    QTest::newRow("form 422") << save << 422 << QStringLiteral("请核对已配置的字段、必填项及数值。") << 422;
    QTest::newRow("upload 404") << upload << 404 << QStringLiteral("云端资料上传接口尚不可用，请更新工作服务后重试。") << 404;
    QTest::newRow("upload 409") << upload << 409 << QStringLiteral("该位置已有不同内容，请移除此项并重新选择资料。") << 409;
    QTest::newRow("table 409") << table << 409 << QStringLiteral("成果已经变化，请重新打开表格，未合并不同版本。") << 409;
    QTest::newRow("table 422") << table << 422 << QStringLiteral("表格与配置不匹配或无法在线读取，请核对工作表与列名。")
                               << 422;
    // A service that doesn't know the route and one that declines it mean the same to the user, so
    // both reach the caller with one message and one code.
    QTest::newRow("archive 404") << archive << 404 << QStringLiteral("当前工作设备尚不支持归档，请更新工作服务后重试。") << 501;
    QTest::newRow("archive 501") << archive << 501 << QStringLiteral("当前工作设备尚不支持归档，请更新工作服务后重试。") << 501;
    QTest::newRow("archive 409") << archive << 409
                                 << QStringLiteral("任务正在处理、排队或等待授权，请先完成或停止后再归档。") << 409;
    // A status without a wording of its own falls back to the shared one.
    QTest::newRow("upload 401") << upload << 401 << QStringLiteral("当前身份无法访问此工作会话，请检查登录与工作区。") << 401;
  }

  void operationsWordTheirOwnStatuses() {
    QFETCH(Call, call);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, code);
    service().onAnyOther([status](const ServerRequest &) { return FakeReply::text(status, "{}"); });
    EXPECT_FAILURE(run(call(work())), "WorkRequestException", message, code);
  }

  // These replies arrive with status 200 but don't say what the call needs. They must end as
  // ApiTypeError, which sets them apart from the WorkRequestException of a refused request.
  void malformedRepliesAreRefused_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");
    const Call sessions = [](auto &s) { return drop(s.allSessions()); };
    const Call status = [](auto &s) { return drop(s.status("s1")); };
    const Call create = [](auto &s) { return drop(s.create(std::nullopt, "c", {}, std::nullopt, std::nullopt, "t", std::nullopt)); };
    const Call mode = [](auto &s) { return drop(s.setPermissionMode("s1", "full", true)); };
    const Call materials = [](auto &s) { return drop(s.addMaterials("s1", {1})); };
    const Call upload = [](auto &s) { return drop(s.uploadDialogueInput("s1", "a.pdf", "x", "本地文件")); };
    // The call asks for a digest of 64 times b, so an accepted page has to name exactly that
    // version in its source.
    const Call table = [](auto &s) { return drop(s.table("s1", "st", "outputs/t.xlsx", 0, QString(64, u'b'))); };
    const Call archive = [](auto &s) { return drop(s.setArchived("s1", true)); };
    const QString format = QStringLiteral("工作服务响应格式错误");
    // A page that would pass. Each table row copies it, since replace() changes the array in
    // place, and alters one spot: the path, the digest or hasMore, which holds the only "false" in
    // the text.
    const QByteArray goodTable = json::dumpCompact(
        Json{{"columns", Json::array()}, {"rows", Json::array()}, {"rowNumbers", Json::array()}, {"hasMore", false},
             {"source", {{"path", "outputs/t.xlsx"}, {"sha256", std::string(64, 'b')}}}});
    // One wrong element refuses the whole list; the good entry beside it isn't returned on its
    // own.
    QTest::newRow("list with a text") << sessions << QByteArray(R"([{"id":"a"},"b"])") << format;
    QTest::newRow("object for a list") << sessions << QByteArray(R"({"sessions":[]})") << format;
    QTest::newRow("status type") << status << QByteArray(R"({"type":"running"})") << QStringLiteral("工作状态未获服务确认");
    QTest::newRow("status not object") << status << QByteArray(R"(["idle"])") << QStringLiteral("工作状态未获服务确认");
    QTest::newRow("queue text") << status << QByteArray(R"({"type":"queued","queue":"first"})")
                                << QStringLiteral("工作排队状态未获服务确认");
    // The queue may be null, as a later test shows, but when it is an object its state must be one
    // the client knows.
    QTest::newRow("queue state") << status << QByteArray(R"({"type":"queued","queue":{"state":"waiting"}})")
                                 << QStringLiteral("工作排队状态未获服务确认");
    QTest::newRow("create without id") << create << QByteArray(R"({"id":""})") << QStringLiteral("工作会话响应缺少标识");
    // An empty body gives the same message as an empty id, not a JSON error.
    QTest::newRow("create empty") << create << QByteArray() << QStringLiteral("工作会话响应缺少标识");
    // A confirmation for all sessions isn't what was asked for. Mode and scope must both match
    // before the change counts as made.
    QTest::newRow("mode other scope") << mode << QByteArray(R"({"mode":"full","scope":"all_sessions"})")
                                      << QStringLiteral("访问权限变更未确认");
    QTest::newRow("mode other mode") << mode << QByteArray(R"({"mode":"ask","scope":"current_session"})")
                                     << QStringLiteral("访问权限变更未确认");
    QTest::newRow("materials empty") << materials << QByteArray(R"({"inputs":[]})") << QStringLiteral("材料关联响应不完整");
    // The good path doesn't save the reply: a blank one among them means that a file was not
    // linked.
    QTest::newRow("materials blank path") << materials << QByteArray(R"({"inputs":["inputs/a",""]})")
                                          << QStringLiteral("材料关联响应不完整");
    // An upload is confirmed only by a path under inputs; the accepted case is inputs/ followed by
    // the relative path that was sent.
    QTest::newRow("upload elsewhere") << upload << QByteArray(R"({"path":"outputs/a.pdf"})")
                                      << QStringLiteral("资料上传未获服务确认");
    QTest::newRow("table other path") << table << QByteArray(goodTable).replace("outputs/t.xlsx", "outputs/u.xlsx")
                                      << QStringLiteral("表格响应或成果版本不一致");
    QTest::newRow("table other digest") << table << QByteArray(goodTable).replace(QByteArray(64, 'b'), QByteArray(64, 'c'))
                                        << QStringLiteral("表格响应或成果版本不一致");
    // The same digits in upper case are refused: digests are compared as text, in lower case.
    QTest::newRow("table upper digest") << table << QByteArray(goodTable).replace(QByteArray(64, 'b'), QByteArray(64, 'B'))
                                        << QStringLiteral("表格响应或成果版本不一致");
    QTest::newRow("table more text") << table << QByteArray(goodTable).replace("false", "\"no\"")
                                     << QStringLiteral("表格响应或成果版本不一致");
    // The reply has to name the session that was asked about and the new state, so a 200 alone
    // doesn't prove that anything was archived.
    QTest::newRow("archive other id") << archive << QByteArray(R"({"id":"s2","archived":true})")
                                      << QStringLiteral("归档状态未获工作服务确认");
    QTest::newRow("archive not applied") << archive << QByteArray(R"({"id":"s1","archived":false})")
                                         << QStringLiteral("归档状态未获工作服务确认");
  }

  void malformedRepliesAreRefused() {
    QFETCH(Call, call);
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    service().onAnyOther([reply](const ServerRequest &) { return FakeReply::bytes(200, reply, "application/json"); });
    EXPECT_FAILURE(run(call(work())), "ApiTypeError", message);
  }

  void acceptedRepliesAreReturned() {
    // A queued session whose queue is null is accepted and passed on unchanged.
    service().on("GET", workPath("/session/s1/status"),
                 FakeReply::json(200, Json{{"type", "queued"}, {"queue", nullptr}}));
    auto status = run(work().status("s1"));
    EXPECT_VALUE(status);
    QCOMPARE(*status->value, (Json{{"type", "queued"}, {"queue", nullptr}}));

    // A numeric size fills in a missing bytes: the first file gets 5. The second has both and
    // keeps its own 3. The third has its size as text, so nothing is filled in, and a verified
    // download of it would be refused.
    service().on("GET", workPath("/session/s1/files"),
                 FakeReply::json(200, Json::array({{{"path", "outputs/a"}, {"size", 5}},
                                                   {{"path", "outputs/b"}, {"size", 5}, {"bytes", 3}},
                                                   {{"path", "outputs/c"}, {"size", "5"}}})));
    auto files = run(work().files("s1"));
    EXPECT_VALUE(files);
    QCOMPARE(files->value->at(0).at("bytes"), Json(5));
    QCOMPARE(files->value->at(1).at("bytes"), Json(3));
    QVERIFY(!files->value->at(2).contains("bytes"));

    service().on("POST", workPath("/session/s1/materials"),
                 FakeReply::json(200, Json{{"inputs", {"inputs/a.pdf", "inputs/b.pdf"}}}));
    auto paths = run(work().addMaterials("s1", {1, 2}));
    EXPECT_VALUE(paths);
    QCOMPARE(*paths->value, QStringList({"inputs/a.pdf", "inputs/b.pdf"}));
  }

  // The enterprise edition loses both report skills and keeps one of three; the government edition
  // sees them all. The service sends the same list both times, so the filter is the client's.
  void skillsHideReportFormsInTheEnterpriseEdition() {
    service().on("GET", workPath("/skill"),
                 FakeReply::json(200, Json::array({{{"name", "work-document"}},
                                                   {{"name", "eia-report-form"}},
                                                   {{"name", "eia-report-book"}}})));
    auto enterprise = run(work().skills());
    EXPECT_VALUE(enterprise);
    QCOMPARE(enterprise->value->size(), 1);
    QCOMPARE(enterprise->value->at(0).at("name"), Json("work-document"));

    WorkSessionService::Options options;
    options.clientEdition = QStringLiteral("government");
    // A second client on the same service. The edition given in its options decides both the
    // filter and the header checked below.
    auto other = makeWorkSessionService(options);
    auto all = run(other->skills());
    EXPECT_VALUE(all);
    QCOMPARE(all->value->size(), 3);
    QCOMPARE(service().lastRequest().header("X-Veltro-Client-Edition"), QByteArray("government"));
  }

  // Arguments that can be judged locally never reach the network. The type tells what was wrong:
  // ArgumentError for a bad argument, WorkRequestException for a file over the limit, ApiTypeError
  // for a reference to a result that can't be used.
  void refusalsHappenBeforeAnyRequest_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    const QString mode = QStringLiteral("请在当前工作设备确认访问权限与安全风险");
    const QString relative = QStringLiteral("资料必须使用相对目录");
    QTest::newRow("reply permission") << Call([](auto &s) { return s.replyPermission("s1", "p1", "never"); })
                                      << "ArgumentError" << QStringLiteral("不支持的授权答复：never");
    // "full" needs the acknowledgement, and the next row shows that the acknowledgement doesn't
    // help a mode the client doesn't offer.
    QTest::newRow("full without ack") << Call([](auto &s) { return drop(s.setPermissionMode("s1", "full", false)); })
                                      << "ArgumentError" << mode;
    QTest::newRow("other mode") << Call([](auto &s) { return drop(s.setPermissionMode("s1", "auto", true)); })
                                << "ArgumentError" << mode;
    QTest::newRow("no materials") << Call([](auto &s) { return drop(s.addMaterials("s1", {})); }) << "ArgumentError"
                                  << QStringLiteral("仅云工作会话可关联已有材料");
    // Ways in which a path can leave its folder or be read differently by another system: parent
    // steps, a leading slash, empty or dot segments, a trailing slash, a drive letter, a
    // backslash, and no path at all. The lambda keeps only the pointer, which is fine because
    // string literals live as long as the program.
    for (const char *path : {"../a.pdf", "a/../b.pdf", "/a.pdf", "a//b.pdf", "./a.pdf", "a/", "C:a.pdf", "a\\b.pdf", ""}) {
      QTest::newRow(qPrintable(QStringLiteral("input path %1").arg(QString::fromLatin1(path))))
          << Call([path](auto &s) { return drop(s.uploadDialogueInput("s1", QString::fromLatin1(path), "x", "本地文件")); })
          << "ArgumentError" << relative;
    }
    QTest::newRow("input too large")
        << Call([](auto &s) {
             // One byte over the limit. The array is built inside the lambda, so the memory is
             // taken when this row runs and not while the table is being filled.
             return drop(s.uploadDialogueInput("s1", "a.bin", QByteArray(WorkSessionService::kMaxInputBytes + 1, 'x'), "本地文件"));
           })
        << "WorkRequestException" << QStringLiteral("单份资料不能超过64MiB。");
    for (const char *path : {"../secret", "outputs/../../etc/passwd", "/etc/passwd", "outputs\\a.docx", "C:/a.docx", ""}) {
      QTest::newRow(qPrintable(QStringLiteral("download %1").arg(QString::fromLatin1(path))))
          << Call([path](auto &s) { return drop(s.download("s1", QString::fromLatin1(path))); }) << "ApiTypeError"
          << QStringLiteral("成果引用不完整");
    }
  }

  void refusalsHappenBeforeAnyRequest() {
    QFETCH(Call, call);
    QFETCH(QString, type);
    QFETCH(QString, message);
    // The service would accept anything, so a refusal can only come from the client.
    service().onAnyOther([](const ServerRequest &) { return FakeReply::json(200, Json::object()); });
    auto out = run(call(work()));
    EXPECT_FAILURE(out, type, message);
    // Code 0 says that no HTTP status was involved.
    if (type == u"WorkRequestException") QCOMPARE(out->failure->code, 0);
    // A request sent by mistake might arrive a moment later, so there is a pause before counting
    // none.
    settle();
    QCOMPARE(service().requests().size(), 0);
  }

  // Exactly the limit is still allowed; with the row above that is one byte over, this pins the
  // boundary from both sides. Path and source travel in the query because the body is the file's
  // raw bytes.
  void inputsUpToTheLimitAreSentRaw() {
    // With bodies kept as digests the fake service needn't hold the whole upload; bodySize still
    // tells how much arrived. The call also gets a longer wait than usual.
    service().setRecordBodiesAsDigest(true);
    service().on("POST", workPath("/session/s1/input"), FakeReply::json(200, Json{{"path", "inputs/资料/a.bin"}}));
    const QByteArray bytes(WorkSessionService::kMaxInputBytes, 'x');
    auto out = run(work().uploadDialogueInput("s1", "资料/a.bin", bytes, "本地文件夹"), 60000);
    EXPECT_VALUE(out);
    QCOMPARE(out->value->at("path"), Json("inputs/资料/a.bin"));
    const ServerRequest request = service().lastRequest();
    QCOMPARE(queryText(request), QStringLiteral("path=资料/a.bin&source=本地文件夹"));
    QCOMPARE(request.header("content-type"), QByteArray("application/octet-stream"));
    QCOMPARE(request.bodySize, WorkSessionService::kMaxInputBytes);
  }

  // The page length is fixed at 20 and the caller chooses only the offset. The digest is sent when
  // one is given, to hold the following pages to the same version. The second call has none, so
  // the parameter is left out and the version served is accepted as it comes.
  void tablePagesAskForTwentyRows() {
    const QByteArray digest(64, 'b');
    service().on("GET", workPath("/session/s1/table"),
                 FakeReply::json(200, Json{{"columns", {"a"}}, {"rows", Json::array()}, {"rowNumbers", Json::array()},
                                           {"hasMore", true},
                                           {"source", {{"path", "outputs/t.xlsx"}, {"sha256", digest.toStdString()}}}}));
    EXPECT_VALUE(run(work().table("s1", "st", "outputs/t.xlsx", 40, QString::fromLatin1(digest))));
    QCOMPARE(queryText(service().lastRequest()),
             QStringLiteral("stepId=st&path=outputs/t.xlsx&offset=40&limit=20&sha256=") + QString::fromLatin1(digest));
    EXPECT_VALUE(run(work().table("s1", "st", "outputs/t.xlsx", 0)));
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("stepId=st&path=outputs/t.xlsx&offset=0&limit=20"));
  }

  void readsTimeOutAfterTheirLimit() {
    api::fileapi::setTimeoutScaleForTesting(0.01);  // 25 s -> 250 ms
    service().onAnyOther([](const ServerRequest &) { return FakeReply::never(); });
    // No status ever came, so the failure is the transport's timeout and not a
    // WorkRequestException.
    EXPECT_FAILURE(run(work().messages("s1")), net::HttpFailure::Timeout);
  }

  void disposeAbortsAndRefuses() {
    service().onAnyOther([](const ServerRequest &) { return FakeReply::never(); });
    auto pending = start(work().messages("s1"));
    // The request must have reached the service before dispose(); otherwise this would test the
    // refusal of a new call, which is what the last line does, and not the abort of a running one.
    QVERIFY(service().waitForRequests(1));
    work().dispose();
    QVERIFY(finish(pending));
    EXPECT_FAILURE(pending, net::HttpFailure::Cancelled);
    EXPECT_FAILURE(run(work().allSessions()), net::HttpFailure::Cancelled);
  }

  // --- The event stream.

  void eventStreamFraming_data() {
    QTest::addColumn<QList<QByteArray>>("fragments");
    QTest::addColumn<QList<QByteArray>>("events");  // compact JSON of each emitted object
    QTest::addColumn<QString>("failure");            // empty: ends normally

    const QString unfinished = QString::fromUtf16(kWorkEventStreamUnfinishedText);
    QTest::newRow("one event") << QList<QByteArray>{"data: {\"type\":\"a\"}\n\n"} << QList<QByteArray>{R"({"type":"a"})"}
                               << QString();
    // The data lines of one event are joined before parsing. Neither half is JSON by itself, and
    // the line break between them falls where JSON allows blanks.
    QTest::newRow("two data lines") << QList<QByteArray>{"data: {\"type\":\n", "data: \"b\"}\n\n"}
                                    << QList<QByteArray>{R"({"type":"b"})"} << QString();
    QTest::newRow("blanks and tab") << QList<QByteArray>{"data:   \t {\"n\":1}\r\n\r\n"} << QList<QByteArray>{R"({"n":1})"}
                                    << QString();
    QTest::newRow("ideographic space") << QList<QByteArray>{"data:\xE3\x80\x80{\"n\":2}\n\n"}
                                       << QList<QByteArray>{R"({"n":2})"} << QString();
    // Blanks are stripped from the front of each data line, not just the first. What is left joins
    // to an array split after its comma, which parses to [1,2].
    QTest::newRow("blanks on every data line")
        << QList<QByteArray>{"data:  {\"a\":\n", "data:\xC2\xA0\t[1,\ndata:\xEF\xBB\xBF 2]}\n\n"}
        << QList<QByteArray>{R"({"a":[1,2]})"} << QString();
    QTest::newRow("blanks of the U+2000 block") << QList<QByteArray>{"data:\xE2\x80\x8A\xE2\x81\x9F\xE2\x80\xA8{\"n\":1}\n\n"}
                                                << QList<QByteArray>{R"({"n":1})"} << QString();
    // Stripping stops at the payload's first character; a wide blank inside a string is content
    // and must come through unchanged.
    QTest::newRow("blanks inside the payload kept") << QList<QByteArray>{"data: {\"t\":\"\xE3\x80\x80 x\"}\n\n"}
                                                    << QList<QByteArray>{"{\"t\":\"\xE3\x80\x80 x\"}"} << QString();
    // A zero-width space isn't stripped, so it reaches the JSON decoder and fails there. The event
    // before it has already been delivered.
    QTest::newRow("zero-width space is no blank") << QList<QByteArray>{"data: {\"n\":1}\n\ndata:\xE2\x80\x8B{\"n\":2}\n\n"}
                                                  << QList<QByteArray>{R"({"n":1})"} << QStringLiteral("std::exception");
    // The third event is well formed but never delivered: nothing is read past a payload that
    // doesn't parse.
    QTest::newRow("a bad payload ends the stream at once")
        << QList<QByteArray>{"data: {\"n\":1}\n\ndata: x\n\ndata: {\"n\":2}\n\n"} << QList<QByteArray>{R"({"n":1})"}
        << QStringLiteral("std::exception");
    // The field name, a three-byte character and the CR LF pairs are all cut between fragments,
    // and the second event ends its lines with a bare CR. Text therefore can't be decoded fragment
    // by fragment; incomplete bytes have to wait for the next read.
    QTest::newRow("split everywhere")
        << QList<QByteArray>{"da", "ta: {\"t\":\"中", "\xE6", "\x96\x87\"}\r", "\n", "\r", "\ndata: {\"u\":2}\r\r"}
        << QList<QByteArray>{R"({"t":"中文"})", R"({"u":2})"} << QString();
    // A payload that is valid JSON but not an object is skipped without a failure, unlike one that
    // doesn't parse.
    QTest::newRow("list dropped") << QList<QByteArray>{"data: [1]\n\ndata: {\"n\":3}\n\n"}
                                  << QList<QByteArray>{R"({"n":3})"} << QString();
    // Comments and the event, id and retry fields have no effect, and blank lines with no data
    // before them produce no event.
    QTest::newRow("other lines ignored")
        << QList<QByteArray>{": hi\nevent: x\nid: 4\nretry: 10\n\n\ndata: {\"n\":4}\n\n"} << QList<QByteArray>{R"({"n":4})"}
        << QString();
    // The payload 6 is complete, but the blank line that closes the event never came. It is held
    // back and the end is reported as unfinished.
    QTest::newRow("ends inside an event") << QList<QByteArray>{"data: {\"n\":5}\n\ndata: {\"n\":6}\n"}
                                          << QList<QByteArray>{R"({"n":5})"} << unfinished;
    QTest::newRow("ends inside a line") << QList<QByteArray>{"data: {\"n\":5}\n\ndata: {\"n\""}
                                        << QList<QByteArray>{R"({"n":5})"} << unfinished;
    QTest::newRow("ends after the blank line") << QList<QByteArray>{"data: {\"n\":7}\n", "\n"}
                                               << QList<QByteArray>{R"({"n":7})"} << QString();
    // An unfinished comment line holds no data, so the stream still counts as properly ended.
    QTest::newRow("ends after a comment") << QList<QByteArray>{"data: {\"n\":7}\n\n: bye"}
                                          << QList<QByteArray>{R"({"n":7})"} << QString();
    // A data line with nothing after it still makes an event; its empty payload isn't JSON, and so
    // the stream fails before 9.
    QTest::newRow("empty data is not JSON") << QList<QByteArray>{"data: {\"n\":8}\n\ndata:\n\ndata: {\"n\":9}\n\n"}
                                            << QList<QByteArray>{R"({"n":8})"} << QStringLiteral("std::exception");
    // A broken byte fails the stream instead of being replaced by a substitute character. The next
    // row shows that a character cut off by the end is an error of the same kind, not an
    // unfinished event.
    QTest::newRow("invalid UTF-8") << QList<QByteArray>{"data: {\"n\":1}\n\n", "data: {\"t\":\"\xFF\"}\n\n"}
                                   << QList<QByteArray>{R"({"n":1})"} << QStringLiteral("std::exception");
    QTest::newRow("cut UTF-8 at the end") << QList<QByteArray>{"data: {\"n\":1}\n\n\xE4\xB8"}
                                          << QList<QByteArray>{R"({"n":1})"} << QStringLiteral("std::exception");
  }

  void eventStreamFraming() {
    QFETCH(QList<QByteArray>, fragments);
    QFETCH(QList<QByteArray>, events);
    QFETCH(QString, failure);
    service().on("GET", workPath("/session/s1/event"), workEventStream(fragments, 0ms, 5ms));
    auto stream = work().events("s1");
    std::optional<Failure> failed;
    const QList<Json> got = drain(*stream, failed);
    QList<QByteArray> compact;
    for (const Json &event : got) compact.append(json::dumpCompact(event));
    QCOMPARE(compact, events);
    if (failure.isEmpty()) {
      QVERIFY2(!failed, failed ? qPrintable(failed->describe()) : "");
    } else {
      QVERIFY(failed);
      // The unfinished end has a type and message of its own, so both are compared. For decoder
      // errors only the type is, since the wording belongs to the library.
      if (failure == unfinishedText()) {
        QCOMPARE(failed->type, QStringLiteral("ApiTypeError"));
        QCOMPARE(failed->message, failure);
      } else {
        QCOMPARE(failed->type, failure);  // the JSON decoder's error
      }
    }
    const ServerRequest request = service().lastRequest();
    // The ordinary calls ask for application/json; the stream is the one that asks for this type.
    QCOMPARE(request.header("accept"), QByteArray("text/event-stream"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
  }

  // events() only prepares the stream; the request goes out with the first next(). A stream that
  // nobody reads therefore costs no connection.
  void eventStreamWaitsForItsFirstListen() {
    service().on("GET", workPath("/session/s1/event"), workEventStream({"data: {\"n\":1}\n\n"}));
    auto stream = work().events("s1");
    settle();
    QCOMPARE(service().requests().size(), 0);
    auto first = run(stream->next());
    EXPECT_VALUE(first);
    QCOMPARE(**first->value, (Json{{"n", 1}}));
  }

  // The headers come after 200 ms, within the limit of 500 ms, but the third event can't arrive
  // before 200 + 2 × 350 = 900 ms. If the limit covered the whole stream, the read would fail
  // before that event.
  void eventStreamLimitsOnlyTheHeaders() {
    api::fileapi::setTimeoutScaleForTesting(0.02);  // 25 s -> 500 ms until the headers
    service().on("GET", workPath("/session/s1/event"),
                 workEventStream({"data: {\"n\":1}\n\n", "data: {\"n\":2}\n\n", "data: {\"n\":3}\n\n"}, 200ms, 350ms));
    auto stream = work().events("s1");
    std::optional<Failure> failed;
    const QList<Json> got = drain(*stream, failed);
    QVERIFY2(!failed, failed ? qPrintable(failed->describe()) : "");
    QCOMPARE(got.size(), 3);
  }

  void eventStreamTimesOutWithoutHeaders() {
    // The limit shrinks to 250 ms while the headers are held back for 2000 ms, so the first read
    // has to run into it.
    api::fileapi::setTimeoutScaleForTesting(0.01);
    service().on("GET", workPath("/session/s1/event"), workEventStream({"data: {}\n\n"}, 2000ms));
    auto stream = work().events("s1");
    EXPECT_FAILURE(run(stream->next()), net::HttpFailure::Timeout);
  }

  void eventStreamRefusedStatus() {
    service().on("GET", workPath("/session/s1/event"), FakeReply::text(503, "busy"));
    auto stream = work().events("s1");
    EXPECT_FAILURE(run(stream->next()), "WorkRequestException",
                   QStringLiteral("工作服务暂不可用或会话不存在，请刷新核对实际状态。"), 503);
    // The failure is reported once. Reading on after it gives the normal end, so a loop over
    // next() stops and neither hangs nor sends the request again.
    auto after = run(stream->next());
    EXPECT_VALUE(after);
    QVERIFY(!*after->value);
  }

  // The last argument makes the connection break instead of closing properly. The data also stops
  // inside an event, yet the failure must be the transport's and not the unfinished text, because
  // the lost connection is the cause.
  void eventStreamDroppedConnectionFails() {
    service().on("GET", workPath("/session/s1/event"),
                 workEventStream({"data: {\"n\":1}\n\n", "data: {\"n\":"}, 0ms, 5ms, false));
    auto stream = work().events("s1");
    std::optional<Failure> failed;
    const QList<Json> got = drain(*stream, failed);
    QCOMPARE(got.size(), 1);
    QVERIFY(failed);
    QVERIFY2(failed->transport.has_value(), qPrintable(failed->describe()));
  }

  // held() keeps the connection open after the event, so the second read is really waiting when
  // cancel() comes. Cancelling by the reader is a normal end: the read finishes with an empty
  // value, not with a failure.
  void eventStreamCancelStopsReading() {
    service().on("GET", workPath("/session/s1/event"),
                 workEventStream({"data: {\"n\":1}\n\n"}).held());
    auto stream = work().events("s1");
    auto first = run(stream->next());
    EXPECT_VALUE(first);
    auto waiting = start(stream->next());
    settle();
    QVERIFY(!waiting->done);
    stream->cancel();
    QVERIFY(finish(waiting));
    EXPECT_VALUE(waiting);
    QVERIFY(!*waiting->value);
  }

  // Here the client is destroyed while its stream is still waiting. The stream object outlives it,
  // and the pending read finishes as Cancelled, unlike after the reader's own cancel().
  void eventStreamEndsWithTheService() {
    service().on("GET", workPath("/session/s1/event"), workEventStream({"data: {\"n\":1}\n\n"}).held());
    auto stream = work().events("s1");
    EXPECT_VALUE(run(stream->next()));
    auto waiting = start(stream->next());
    settle();
    m_work.reset();
    QVERIFY(finish(waiting));
    EXPECT_FAILURE(waiting, net::HttpFailure::Cancelled);
  }

  // --- Verified downloads.

  void verifiedDownloadChecksSizeAndDigest_data() {
    QTest::addColumn<Json>("entry");
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<QString>("failure");  // empty: delivered
    const QByteArray bytes = "报告内容";
    const Json good = workFileEntry("outputs/report.docx", bytes);
    const QString incomplete = QStringLiteral("成果引用不完整");
    const QString mismatch = QStringLiteral("成果字节与本次登记不一致，未交付此文件");
    QTest::newRow("matches") << good << bytes << QString();
    QTest::newRow("one byte more") << good << bytes + "x" << mismatch;
    // One character differs from the registered text and takes the same number of bytes, so the
    // size agrees and the digest alone can tell. The row above fails on its size as well.
    QTest::newRow("other bytes") << good << QByteArray("报告内客") << mismatch;
    Json upper = good;
    upper["sha256"] = crypto::sha256Hex(bytes).toUpper().toStdString();
    QTest::newRow("upper-case digest") << upper << bytes << mismatch;
    Json input = good;
    input["path"] = "inputs/report.docx";
    QTest::newRow("under inputs") << input << bytes << incomplete;
    Json dots = good;
    // Two dots in a row are refused anywhere in the path, even inside a file name where they
    // wouldn't lead to another folder.
    dots["path"] = "outputs/report..docx";
    QTest::newRow("dots in the name") << dots << bytes << incomplete;
    Json back = good;
    back["path"] = "outputs\\report.docx";
    QTest::newRow("backslash") << back << bytes << incomplete;
    Json textSize = good;
    // 12 is the right size, four characters of three bytes each, but as text it isn't accepted.
    textSize["bytes"] = "12";
    QTest::newRow("size as text") << textSize << bytes << incomplete;
    Json noDigest = good;
    noDigest.erase("sha256");
    QTest::newRow("no digest") << noDigest << bytes << incomplete;
  }

  void verifiedDownloadChecksSizeAndDigest() {
    QFETCH(Json, entry);
    QFETCH(QByteArray, served);
    QFETCH(QString, failure);
    service().on("GET", workPath("/session/s1/file"), FakeReply::bytes(200, served, "application/octet-stream"));
    auto out = run(work().downloadVerified("s1", entry));
    if (failure.isEmpty()) {
      EXPECT_VALUE(out);
      QCOMPARE(*out->value, served);
      QCOMPARE(queryText(service().lastRequest()), QStringLiteral("path=outputs/report.docx"));
      return;
    }
    EXPECT_FAILURE(out, "ApiTypeError", failure);
    // An entry that can't be used is refused before anything is fetched. A mismatch, by contrast,
    // can't be known until the bytes are here.
    if (failure == u"成果引用不完整") QCOMPARE(service().requests().size(), 0);
  }

  // A refused status keeps its own type and code. It must not be turned into the message about
  // mismatched bytes, which would hide a login problem.
  void verifiedDownloadPassesRequestErrors() {
    service().on("GET", workPath("/session/s1/file"), FakeReply::text(403, "no"));
    EXPECT_FAILURE(run(work().downloadVerified("s1", workFileEntry("outputs/a.docx", "a"))), "WorkRequestException",
                   QStringLiteral("当前身份无法访问此工作会话，请检查登录与工作区。"), 403);
  }

  // --- The saved manifest.

  void savedManifestIsFoundDirectlyInOutputs_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("fetched");  // empty: none
    QTest::addColumn<QString>("failure");
    QTest::newRow("one") << QStringList{"outputs/a.docx", "outputs/run_manifest.json"} << "outputs/run_manifest.json"
                         << QString();
    QTest::newRow("none") << QStringList{"outputs/a.docx"} << QString() << QString();
    QTest::newRow("below outputs") << QStringList{"outputs/x/run_manifest.json"} << QString() << QString();
    QTest::newRow("capital suffix") << QStringList{"outputs/run_MANIFEST.JSON"} << QString() << QString();
    QTest::newRow("two") << QStringList{"outputs/a_manifest.json", "outputs/b_manifest.json"} << QString()
                         << QStringLiteral("存在多个成果登记，请核对本次结果");
  }

  void savedManifestIsFoundDirectlyInOutputs() {
    QFETCH(QStringList, paths);
    QFETCH(QString, fetched);
    QFETCH(QString, failure);
    const Json manifest{{"request_id", "r"}, {"needs_materials", false}, {"files", Json::array()}};
    service().on("GET", workPath("/session/s1/file"), FakeReply::json(200, manifest));
    QList<Json> files;
    // The entries have a path and nothing else, which is enough for finding the manifest;
    // downloadVerified() would refuse them for lack of size and digest.
    for (const QString &path : paths) files.append(Json{{"path", path.toStdString()}});
    auto out = run(work().savedReviewManifest("s1", files));
    if (!failure.isEmpty()) {
      EXPECT_FAILURE(out, "ApiTypeError", failure);
      return;
    }
    EXPECT_VALUE(out);
    if (fetched.isEmpty()) {
      // Finding no manifest is a normal answer, given as an empty value without a request.
      QVERIFY(!*out->value);
      QCOMPARE(service().requests().size(), 0);
      return;
    }
    QCOMPARE(**out->value, manifest);
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("path=") + fetched);
  }

  // request_id is a number where a text is needed; the other two fields are right, so the refusal
  // is due to it alone.
  void savedManifestMustHaveItsShape() {
    service().on("GET", workPath("/session/s1/file"),
                 FakeReply::json(200, Json{{"request_id", 5}, {"needs_materials", false}, {"files", Json::array()}}));
    EXPECT_FAILURE(run(work().savedReviewManifest("s1", {Json{{"path", "outputs/run_manifest.json"}}})), "ApiTypeError",
                   QStringLiteral("保存的成果登记格式错误"));
  }

  // --- The review validation chain.

  void reviewResultValidation_data() {
    QTest::addColumn<Json>("capability");
    QTest::addColumn<Json>("manifest");
    QTest::addColumn<Json>("result");
    QTest::addColumn<std::optional<Json>>("binding");
    QTest::addColumn<QString>("failure");

    const Json cap = capability();
    const ReviewRun good = reviewRun(reviewResultDocument());
    QTest::newRow("valid") << cap << good.manifest << reviewResultDocument() << std::optional<Json>() << QString();
    // The revision is 3.0 here and 3 in the capability: they are compared as numbers, so a
    // revision that was read as a floating-point value still matches.
    const Json binding{{"requestId", "req-1"}, {"revision", 3.0}, {"snapshotSha256", "snap"}};
    QTest::newRow("valid with binding") << cap << good.manifest << reviewResultDocument()
                                        << std::optional<Json>(binding) << QString();

    // With a binding the skill must be pinned by a proper package digest; the upper-case one
    // doesn't count as such.
    Json badPackage = cap;
    badPackage["packageSha256"] = kReviewDigest.toUpper().toStdString();
    QTest::newRow("binding with unpinned skill") << badPackage << good.manifest << reviewResultDocument()
                                                 << std::optional<Json>(binding)
                                                 << QStringLiteral("成果来源与本次固定技能不一致");
    Json otherBinding = binding;
    otherBinding["revision"] = 4;
    QTest::newRow("binding of another revision") << cap << good.manifest << reviewResultDocument()
                                                 << std::optional<Json>(otherBinding)
                                                 << QStringLiteral("成果来源与本次固定技能不一致");
    // A missing requestId is a mismatch, not a reason to skip the comparison.
    Json unbound = cap;
    unbound.erase("requestId");
    QTest::newRow("no request to match") << unbound << good.manifest << reviewResultDocument() << std::optional<Json>()
                                         << QStringLiteral("成果不属于本次固定需求版本");
    Json otherRequest = good.manifest;
    otherRequest["snapshot_sha256"] = "other";
    QTest::newRow("manifest of another snapshot") << cap << otherRequest << reviewResultDocument()
                                                  << std::optional<Json>() << QStringLiteral("成果不属于本次固定需求版本");
    // second.json is a second candidate for the result, and the client doesn't guess between them.
    // The issues file is JSON as well but isn't counted as a result, or the valid row would fail.
    Json twoResults = good.manifest;
    twoResults["files"].push_back(workFileEntry("outputs/second.json", "{}"));
    QTest::newRow("two results") << cap << twoResults << reviewResultDocument() << std::optional<Json>()
                                 << QStringLiteral("同源成果登记不完整");
    Json noReport = good.manifest;
    noReport["files"].erase(2);
    QTest::newRow("no report") << cap << noReport << reviewResultDocument() << std::optional<Json>()
                               << QStringLiteral("同源成果登记不完整");
    Json textFiles = good.manifest;
    textFiles["files"].push_back("outputs/a.docx");
    QTest::newRow("file list with a text") << cap << textFiles << reviewResultDocument() << std::optional<Json>()
                                           << QStringLiteral("工作服务响应格式错误");

    // The manifest stays at revision 3 while the result says 2. Its digest is right, so the file
    // passes the download and is refused for its content.
    Json otherResult = reviewResultDocument();
    otherResult["revision"] = 2;
    const ReviewRun stale = reviewRun(otherResult);
    QTest::newRow("result of another revision") << cap << stale.manifest << otherResult << std::optional<Json>()
                                                << QStringLiteral("结果与本次成果登记不一致");
    Json textMissing = reviewResultDocument();
    textMissing["missing_materials"] = Json::array({1});
    QTest::newRow("missing materials not texts") << cap << reviewRun(textMissing).manifest << textMissing
                                                 << std::optional<Json>() << QStringLiteral("结果与本次成果登记不一致");
    // Result and manifest agree that materials are needed, but the list of missing ones is empty.
    // The flag has to be set in both, otherwise the row would fail earlier on their disagreement.
    Json needsNothing = reviewResultDocument();
    needsNothing["needs_materials"] = true;
    Json needsManifest = reviewRun(needsNothing).manifest;
    needsManifest["needs_materials"] = true;
    QTest::newRow("needs without missing") << cap << needsManifest << needsNothing << std::optional<Json>()
                                           << QStringLiteral("待补充状态与具体缺项不一致");
    // A finding has to be an object; a plain text in the list gets the same message as a flag that
    // contradicts the list.
    Json textFinding = reviewResultDocument();
    textFinding["findings"] = Json::array({"一条"});
    QTest::newRow("finding as text") << cap << reviewRun(textFinding).manifest << textFinding << std::optional<Json>()
                                     << QStringLiteral("待补充状态与具体缺项不一致");
  }

  void reviewResultValidation() {
    QFETCH(Json, capability);
    QFETCH(Json, manifest);
    QFETCH(Json, result);
    QFETCH(std::optional<Json>, binding);
    QFETCH(QString, failure);
    // Serialising the same value again gives the bytes that reviewRun registered, so size and
    // digest fit the manifest of the row.
    const QByteArray resultBytes = json::dumpCompact(result);
    service().on("GET", workPath("/session/s1/file"), FakeReply::bytes(200, resultBytes, "application/json"));
    auto out = run(work().reviewResult("s1", capability, manifest, binding));
    if (!failure.isEmpty()) {
      EXPECT_FAILURE(out, "ApiTypeError", failure);
      return;
    }
    EXPECT_VALUE(out);
    QCOMPARE(out->value->at("result"), result);
    QCOMPARE(out->value->at("files"), manifest.at("files"));
    // The file fetched last is the result. The issues file and the report are handed back as
    // entries of the manifest, to be downloaded when they are wanted.
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("path=outputs/result.json"));
  }

  void reviewResultIsVerifiedBeforeUse() {
    const ReviewRun run = reviewRun(reviewResultDocument());
    // The added blank leaves the JSON valid and its meaning unchanged, so only the check of the
    // bytes can refuse it. This shows that the result is verified and not merely parsed.
    service().on("GET", workPath("/session/s1/file"), FakeReply::bytes(200, run.result + " ", "application/json"));
    // The local variable `run` hides the helper of the same name, hence the full qualification.
    EXPECT_FAILURE(veltro::test::run(work().reviewResult("s1", capability(), run.manifest)), "ApiTypeError",
                   QStringLiteral("成果字节与本次登记不一致，未交付此文件"));
  }
};

// The class with Q_OBJECT is defined in this source file, so the generated meta-object code has to
// be included after it; without the line below, the slots would not link.
VELTRO_TEST_MAIN(WorkSessionServiceTest)
#include "work_session_service_test.moc"

// The AI chat's data model: workflow cards (server rows, copies, ordering of attempts, downloadable
// results), message parts, pending actions, capabilities, the stream decoder and the snapshot.

#include "foundation/config/build_config.h"
#include "chat/models/ai_chat_models.h"
#include "chat/models/ai_chat_session.h"
#include "chat/models/ai_chat_stream.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::chat;

namespace {

// JSON written with single quotes (raw string literals confuse the meta-object compiler).
QString quotedText(const char *text) { return QString::fromUtf8(text).replace(u'\'', u'"'); }
// Every apostrophe in the text becomes a double quote before parsing, so a value in these fixtures
// cannot itself hold an apostrophe.
Json quoted(const char *text) { return json::parse(quotedText(text)); }

// An empty task id gives the card the id "local" and leaves taskId empty, like a card the server
// has not registered. The kind is left at its default, which the lineage test below reads back as
// spreadsheet.
AiChatWorkflow card(const QString &taskId, const QString &created, AiChatWorkflowStatus status,
                    int artifacts = 0) {
  AiChatWorkflow w;
  w.id = taskId.isEmpty() ? QStringLiteral("local") : taskId;
  w.taskId = taskId;
  w.status = status;
  w.createdAt = QDateTime::fromString(created, Qt::ISODate);
  w.updatedAt = w.createdAt;
  // Every card built here carries file 7. Cards therefore share a lineage in the deduplication
  // test unless the test replaces their files.
  w.files << AiChatWorkflowFile{7, QStringLiteral("a.xlsx"), {}};
  // The artifacts have a name and nothing else. What the ordering test needs is their number,
  // since it compares a card with two results against a card with one.
  for (int i = 0; i < artifacts; ++i) w.artifacts << AiChatWorkflowArtifact{QStringLiteral("r%1.pdf").arg(i)};
  return w;
}

// Sends the bytes through one decoder in pieces of the given size and gathers the events in order.
// The same decoder must see all the pieces, because a line or a character may begin in one and end
// in the next. The fragment size is the loop's step, so it must be above zero.
std::vector<AiChatStreamEvent> decodeSplit(const QByteArray &bytes, qsizetype fragmentSize) {
  AiChatStreamDecoder decoder;
  std::vector<AiChatStreamEvent> out;
  // The last piece is shortened to what is left, since sliced() must stay inside the view: 10
  // bytes in pieces of 4 go in as 4, 4 and 2.
  for (qsizetype at = 0; at < bytes.size(); at += fragmentSize) decoder.feed(QByteArrayView(bytes).sliced(at, std::min(fragmentSize, bytes.size() - at)), out);
  decoder.finish(out);
  return out;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot named before the suffix, which then runs once per row. QCOMPARE
// and QVERIFY leave the running slot on failure, which is why sizes and optionals are checked
// before they are indexed or dereferenced.
class AiChatModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The row mixes camel case and snake case keys on purpose of the check: workflowId and
  // chatSessionId stand beside workflow_type and context_id, and the reader has to accept them
  // together.
  void workflowFromBackendRow() {
    const Json row = (quoted("{'workflowId':'wf-9','workflow_type':'spreadsheet','status':'processing','progress':0.4,'mode':'fill','requirement':'补全','context_id':'org_member:7','chatSessionId':'s1','files':[{'file_id':12,'name':'表.xlsx'}],'artifacts':[{'name':'结果.xlsx','artifact_id':'a1','size':10}],'created_at':'2026-01-02T03:04:05Z'}"));
    // The second argument becomes the card's own id after trimming, while the server's workflowId
    // goes to taskId. The two ids stay apart, so a local card keeps its identity once it has a
    // server task.
    const AiChatWorkflow w = AiChatWorkflow::fromBackendJson(row, QStringLiteral(" card-1 "));
    QCOMPARE(w.id, QStringLiteral("card-1"));
    QCOMPARE(w.taskId, QStringLiteral("wf-9"));
    QCOMPARE(w.kind, AiChatWorkflowKind::spreadsheet);
    // The server's word "processing" is read as the running status, and this is also why the card
    // asks to be polled further down.
    QCOMPARE(w.status, AiChatWorkflowStatus::running);
    QCOMPARE(w.spreadsheetAction, std::optional(AiChatSpreadsheetAction::fill));
    QCOMPARE(w.requirement, QStringLiteral("补全"));
    QCOMPARE(w.contextId, QStringLiteral("org_member:7"));
    QCOMPARE(w.chatSessionId, QStringLiteral("s1"));
    QCOMPARE(w.files.size(), 1);
    QCOMPARE(w.files.first().fileId, 12);
    QCOMPARE(w.artifacts.first().size, std::optional<qint64>(10));
    QVERIFY(w.shouldPollForServerUpdates());
    // Without a card id from the caller, the id comes from the row. This row also uses the short
    // keys id and type in place of workflowId and workflow_type.
    QCOMPARE(AiChatWorkflow::fromBackendJson((quoted("{'id':'x','type':'eia_review'}"))).id, QStringLiteral("x"));
    // The snapshot form reads back to the same card.
    const AiChatWorkflow back = AiChatWorkflow::fromJson(w.toJson());
    // Comparing the compact text covers whatever toJson writes without naming the fields. A field
    // that toJson leaves out would not be noticed here, so a new field needs its own check.
    QCOMPARE(json::dumpCompact(back.toJson()), json::dumpCompact(w.toJson()));
  }

  // Each row has an id, so a missing id cannot be the cause of the refusal. The last row also has
  // a known type, which leaves the capability as the one thing to object to.
  void workflowRefusedRows_data() {
    QTest::addColumn<QString>("row");
    QTest::newRow("unknown type") << quotedText("{'id':'x','type':'video'}");
    QTest::newRow("no type") << quotedText("{'id':'x'}");
    QTest::newRow("unknown capability") << quotedText("{'id':'x','type':'spreadsheet','capability':'other_v1'}");
  }
  void workflowRefusedRows() {
    QFETCH(QString, row);
    // A refused row throws instead of giving a half-filled card. The cast drops the return value,
    // as just the exception counts.
    QVERIFY_THROWS_EXCEPTION(AiChatFormatError, (void)AiChatWorkflow::fromBackendJson(json::parse(row)));
  }

  void copyWithKeepsIdentity() {
    AiChatWorkflow w = card(QStringLiteral("t1"), QStringLiteral("2026-01-01T00:00:00Z"), AiChatWorkflowStatus::ready);
    // The time is set first so that the clear flag below has something to remove; on an empty
    // field the check would pass without proving anything.
    w.nextRegistrationAttemptAt = QDateTime::currentDateTimeUtc();
    AiChatWorkflow::Changes changes;
    // Lies outside the range on purpose: copyWith limits progress, so 3.5 arrives as 1.0.
    changes.progress = 3.5;
    changes.status = AiChatWorkflowStatus::queued;
    changes.clearNextRegistrationAttemptAt = true;
    const AiChatWorkflow copy = w.copyWith(changes);
    QCOMPARE(copy.progress, 1.0);
    QCOMPARE(copy.status, AiChatWorkflowStatus::queued);
    QVERIFY(!copy.nextRegistrationAttemptAt);
    QCOMPARE(copy.id, w.id);
    QCOMPARE(copy.taskId, w.taskId);
    QCOMPARE(copy.createdAt, w.createdAt);
    // No new update time was asked for, yet the copy has a later one than the card, whose update
    // time equals its creation time. The creation time itself must not move.
    QVERIFY(copy.updatedAt > w.updatedAt);
  }

  // The capability column is a mere marker: any non-empty text makes the test set one fixed
  // capability. With a capability set, the server's status has its say, so a card that is locally
  // ready can be finished (declined), polled (queued) or neither (awaiting_action).
  void terminalAndPolling_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("capability");
    QTest::addColumn<QString>("serverStatus");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("poll");
    QTest::newRow("running") << int(AiChatWorkflowStatus::running) << "" << "" << false << true;
    QTest::newRow("completed") << int(AiChatWorkflowStatus::completed) << "" << "" << true << false;
    QTest::newRow("cancelled") << int(AiChatWorkflowStatus::cancelled) << "" << "" << true << false;
    QTest::newRow("declined proposal") << int(AiChatWorkflowStatus::ready) << "x" << "declined" << true << false;
    QTest::newRow("capability queued") << int(AiChatWorkflowStatus::ready) << "x" << "queued" << false << true;
    // Neither finished nor polled: the card waits for a confirmation, so asking the server again
    // would bring nothing until the user acts.
    QTest::newRow("capability awaiting") << int(AiChatWorkflowStatus::ready) << "x" << "awaiting_action" << false << false;
  }
  void terminalAndPolling() {
    QFETCH(int, status);
    QFETCH(QString, capability);
    QFETCH(QString, serverStatus);
    QFETCH(bool, terminal);
    QFETCH(bool, poll);
    AiChatWorkflow w;
    w.status = AiChatWorkflowStatus(status);
    if (!capability.isEmpty()) w.capability = AiChatDeterministicCapability::vehicleEmissionsV102;
    w.serverStatus = serverStatus;
    QCOMPARE(w.isTerminal(), terminal);
    QCOMPARE(w.shouldPollForServerUpdates(), poll);
    // The expected value is derived from the row instead of having its own column. Of the six
    // rows, "capability awaiting" is the one that expects true.
    QCOMPARE(w.isAwaitingProjectConfirmation(), serverStatus == u"awaiting_action");
  }

  void downloadableArtifacts() {
    // Links are judged against the service origin, so it is fixed here and the expected names do
    // not depend on the build's configuration.
    BuildConfig::overrideOrigin(QStringLiteral("https://svc.example.cn"));
    AiChatWorkflow w;
    auto artifact = [](QString name, QString url, QString type = {}, std::optional<qint64> size = std::nullopt) {
      AiChatWorkflowArtifact a;
      a.name = name;
      a.downloadUrl = url;
      a.contentType = type;
      a.size = size;
      return a;
    };
    // An artifact passes without a link or with an https link on the service's own origin; port
    // 443 is the https default and so counts as the same origin. Another host, plain http, user
    // information or port 8443 rules it out. So do the exe suffix, the type text/html and a size
    // of 134217729, one more than 128 × 1024 × 1024. "Text/CSV; charset=utf-8" passes, so case and
    // parameters of the type do not matter.
    w.artifacts = {artifact("ok.xlsx", ""), artifact("own.pdf", "https://svc.example.cn/x/own.pdf"),
                   artifact("port.pdf", "https://svc.example.cn:443/a.pdf"),
                   artifact("other.pdf", "https://evil.example.com/a.pdf"),
                   artifact("plain.pdf", "http://svc.example.cn/a.pdf"),
                   artifact("user.pdf", "https://u:p@svc.example.cn/a.pdf"),
                   artifact("oddport.pdf", "https://svc.example.cn:8443/a.pdf"),
                   artifact("run.exe", ""), artifact("big.pdf", "", "", qint64(134217729)),
                   artifact("wrongtype.pdf", "", "text/html"), artifact("typed.csv", "", "Text/CSV; charset=utf-8")};
    QStringList names;
    for (const auto &a : w.downloadableArtifacts()) names << a.name;
    QCOMPARE(names, (QStringList{"ok.xlsx", "own.pdf", "port.pdf", "typed.csv"}));

    // A card without an artifact list can still offer its result through the result file's name
    // and id. The name may be a whole address: the query is dropped, the last path segment is
    // taken and its percent encoding is undone, which gives 结果.pdf.
    AiChatWorkflow result;
    result.resultFileName = QStringLiteral("https://svc.example.cn/f/%E7%BB%93%E6%9E%9C.pdf?sig=1");
    result.resultFileId = 5;
    QCOMPARE(result.downloadableArtifacts().size(), 1);
    QCOMPARE(result.downloadableArtifacts().first().name, QStringLiteral("结果.pdf"));
    // The id stays as it was, so it is the suffix alone that empties the list. The rule for file
    // types holds on this route as well.
    result.resultFileName = QStringLiteral("tool.exe");
    QVERIFY(result.downloadableArtifacts().isEmpty());
  }

  // A link counts when it is https, carries no user information, has the service host or the
  // brand's domain as its host and has the review segment in its path. Most refused rows break a
  // single one of these conditions, so a failing row points at the rule that changed.
  void officialEiaResultLink_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("official");
    QTest::newRow("service host") << "https://svc.example.cn/eia_review/r/1" << true;
    // The segment may be written with a dash or an underscore, in either case, and need not come
    // first in the path.
    QTest::newRow("brand subdomain, dashed path") << "https://review.veltro.cn/app/EIA-Review/9" << true;
    QTest::newRow("brand itself") << " https://veltro.cn/eia_review/x " << true;
    QTest::newRow("plain http") << "http://svc.example.cn/eia_review/1" << false;
    // The host ends in "veltro.cn" but has no dot in front of it. A plain suffix comparison would
    // accept it, so the match has to respect label borders.
    QTest::newRow("look-alike host") << "https://evilveltro.cn/eia_review/1" << false;
    QTest::newRow("brand as a prefix") << "https://veltro.cn.evil.com/eia_review/1" << false;
    QTest::newRow("user information") << "https://a@svc.example.cn/eia_review/1" << false;
    QTest::newRow("other path") << "https://svc.example.cn/files/1" << false;
    // With a single slash the rest is a path and the host is empty, so there is nothing to compare
    // with the accepted hosts.
    QTest::newRow("no authority") << "https:/eia_review/1" << false;
    QTest::newRow("empty") << "" << false;
  }
  void officialEiaResultLink() {
    QFETCH(QString, link);
    QFETCH(bool, official);
    // Both overrides are set again for each row, because the last line of the slot drops them.
    BuildConfig::overrideOrigin(QStringLiteral("https://svc.example.cn"));
    BuildConfig::overrideWebHost(QStringLiteral("https://www.veltro.cn"));
    QCOMPARE(isOfficialVeltroEiaResultUri(link), official);
    BuildConfig::clearOverrides();
  }

  // The first argument is the candidate and the second the card it would replace. The rules apply
  // in the order shown: richer result, later creation, then a tie-break that depends on whether
  // the task ids are equal. A rule placed earlier hides those after it, so their order matters as
  // much as their content.
  void attemptOrdering() {
    const QString t0 = QStringLiteral("2026-01-01T00:00:00Z");
    const QString t1 = QStringLiteral("2026-01-02T00:00:00Z");
    using S = AiChatWorkflowStatus;
    // Two completed attempts of one task: the richer result wins whatever the times.
    QVERIFY(isAiChatWorkflowAttemptNewer(card("a", t0, S::completed, 2), card("a", t1, S::completed, 1)));
    // Otherwise the later creation.
    QVERIFY(isAiChatWorkflowAttemptNewer(card("a", t1, S::running), card("a", t0, S::completed)));
    QVERIFY(!isAiChatWorkflowAttemptNewer(card("a", t0, S::running), card("a", t1, S::running)));
    // Equal times, same task: the candidate, unless it would replace a completed card by an unfinished one.
    QVERIFY(isAiChatWorkflowAttemptNewer(card("a", t0, S::failed), card("a", t0, S::running)));
    // Without this exception the tie would go to the candidate, and a finished card could fall
    // back to running when an older state arrives late.
    QVERIFY(!isAiChatWorkflowAttemptNewer(card("a", t0, S::running), card("a", t0, S::completed)));
    // Equal times, different tasks: the greater task id.
    QVERIFY(isAiChatWorkflowAttemptNewer(card("b", t0, S::running), card("a", t0, S::running)));
    // The mirror of the line above. Because "b" wins from either side, the outcome for different
    // tasks does not depend on which card comes first in a list.
    QVERIFY(!isAiChatWorkflowAttemptNewer(card("a", t0, S::running), card("b", t0, S::running)));
  }

  void lineageAndDeduplication() {
    AiChatWorkflow w = card("a", QStringLiteral("2026-01-01T00:00:00Z"), AiChatWorkflowStatus::running);
    w.contextId = QStringLiteral("personal");
    w.chatSessionId = QStringLiteral("s");
    w.files << AiChatWorkflowFile{9, {}, {}};
    // The key joins context, session, kind and file ids. File 7 comes from card() and 9 was added
    // above, hence "7,9".
    QCOMPARE(aiChatWorkflowAttemptLineageKey(w), QStringLiteral("personal|s|spreadsheet|7,9"));

    const QString t0 = QStringLiteral("2026-01-01T00:00:00Z");
    const QString t1 = QStringLiteral("2026-01-02T00:00:00Z");
    AiChatWorkflow noId = card("", t0, AiChatWorkflowStatus::ready);
    // card() would have filled in "local". Clearing it leaves a card with neither an id nor a task
    // id, and such a card does not appear in the result.
    noId.id.clear();
    AiChatWorkflow otherFiles = card("c", t0, AiChatWorkflowStatus::ready);
    // File 8 instead of 7 gives this card a lineage of its own, so it survives next to the later
    // attempt for file 7.
    otherFiles.files = {AiChatWorkflowFile{8, {}, {}}};
    const QList<AiChatWorkflow> out = _deduplicateWorkflows(
        {card("a", t0, AiChatWorkflowStatus::running), card(" a ", t1, AiChatWorkflowStatus::completed), noId,
         card("b", t0, AiChatWorkflowStatus::running), otherFiles});
    // "a" twice by task, then "a" and "b" share a lineage (same files): the later attempt stays.
    QCOMPARE(out.size(), 2);
    // The surviving card came in with the task id " a ", so it is trimmed before comparing.
    // Matching by task ignores the spaces, since this card and the one with "a" end up as one.
    QCOMPARE(out.at(0).taskId.trimmed(), QStringLiteral("a"));
    QCOMPARE(out.at(0).status, AiChatWorkflowStatus::completed);
    QCOMPARE(out.at(1).taskId, QStringLiteral("c"));
  }

  // The job's status words are not the card's: pendingConfirmation becomes ready, while
  // waitingForUser becomes waitingUser. Both wait for the user but show different texts, so they
  // must not be merged.
  void fromArtifactWorkflow_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("cardStatus");
    QTest::addColumn<QString>("text");
    QTest::newRow("pendingConfirmation") << "pendingConfirmation" << int(AiChatWorkflowStatus::ready) << "请确认内容大纲";
    QTest::newRow("queued") << "queued" << int(AiChatWorkflowStatus::queued) << "已加入生成队列";
    QTest::newRow("processing") << "processing" << int(AiChatWorkflowStatus::running) << "正在生成";
    QTest::newRow("waitingForUser") << "waitingForUser" << int(AiChatWorkflowStatus::waitingUser) << "等待你的确认";
    QTest::newRow("completed") << "completed" << int(AiChatWorkflowStatus::completed) << "文件已生成";
    QTest::newRow("failed") << "failed" << int(AiChatWorkflowStatus::failed) << "生成未完成";
    QTest::newRow("cancelled") << "cancelled" << int(AiChatWorkflowStatus::cancelled) << "任务已取消";
  }
  void fromArtifactWorkflow() {
    QFETCH(QString, status);
    QFETCH(int, cardStatus);
    QFETCH(QString, text);
    AiArtifactWorkflowJobView job;
    job.id = QStringLiteral("j1");
    job.status = status;
    job.title = QStringLiteral("年度报告");
    job.isDocument = true;
    // Too high on purpose. The card's progress is limited to 1.0 in every row, whatever the
    // status.
    job.progress = 2;
    job.chatSessionId = QStringLiteral("job-session");
    // Filled by position, so a change in the order of the artifact's fields would shift these
    // values or stop the test from compiling.
    job.artifacts << AiChatWorkflowArtifact{QStringLiteral("年度报告.docx"), 3, QStringLiteral("a"), QStringLiteral("https://x"), {}, 9};
    const AiChatWorkflow w = aiChatWorkflowFromArtifactWorkflow(job);
    QCOMPARE(w.id, QStringLiteral("artifact_j1"));
    QCOMPARE(w.kind, AiChatWorkflowKind::documentGeneration);
    QCOMPARE(int(w.status), cardStatus);
    QCOMPARE(w.statusText, text);
    QCOMPARE(w.progress, 1.0);
    QCOMPARE(w.files.first().name, QStringLiteral("年度报告.docx"));
    // The card's file entry has no server id, although the job's artifact carries the number 3.
    QCOMPARE(w.files.first().fileId, 0);
    QCOMPARE(w.chatSessionId, QStringLiteral("job-session"));
    QCOMPARE(w.artifacts.first().downloadUrl, QString());  // only name, id, type and size are taken over
    // A session passed by the caller is trimmed and takes precedence over the job's own
    // "job-session"; the call above, without one, keeps the job's.
    QCOMPARE(aiChatWorkflowFromArtifactWorkflow(job, QStringLiteral(" s2 "), QStringLiteral(" card ")).chatSessionId,
             QStringLiteral("s2"));
  }

  // For failed, cancelled and running the status settles the label, and "Running" shows that case
  // is ignored. A completed run shows its time: 2345 ms becomes 2.3 seconds with one decimal,
  // while 12600 ms is rounded to 13 whole seconds.
  void timelineHeader_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("label");
    QTest::newRow("failed") << "failed" << qint64(0) << "处理失败";
    QTest::newRow("cancelled") << "cancelled" << qint64(0) << "已取消";
    QTest::newRow("running") << "Running" << qint64(0) << "正在处理";
    QTest::newRow("short") << "completed" << qint64(2345) << "处理用时 2.3 秒";
    QTest::newRow("long") << "completed" << qint64(12600) << "处理用时 13 秒";
  }
  void timelineHeader() {
    QFETCH(QString, status);
    QFETCH(qint64, duration);
    QFETCH(QString, label);
    AiChatExecutionTimelinePart t;
    t.status = status;
    t.durationMs = duration;
    QCOMPARE(t.headerLabel(), label);
  }

  // Unlike the workflow reader, this one answers an unknown type or a non-object with an empty
  // result instead of an exception. The artifact's fields sit under data and the citation's lie
  // flat in the part, and both forms are read. Missing values get defaults: a general binary type,
  // the status "ready", and the plain url as canonical address.
  void messageParts() {
    const auto artifact = AiChatMessagePart::fromJson((quoted("{'id':'p1','type':'artifact','data':{'file_id':4,'name':'a.pdf'}}")));
    QVERIFY(artifact && artifact->artifact);
    QCOMPARE(artifact->artifact->mimeType, QStringLiteral("application/octet-stream"));
    QCOMPARE(artifact->artifact->status, QStringLiteral("ready"));
    const auto citation = AiChatMessagePart::fromJson((quoted("{'type':'citation','title':'条例','url':'https://a'}")));
    QVERIFY(citation && citation->citation);
    QCOMPARE(citation->citation->canonicalUrl, QStringLiteral("https://a"));
    QVERIFY(!AiChatMessagePart::fromJson((quoted("{'type':'video'}"))));
    QVERIFY(!AiChatMessagePart::fromJson(Json::parse("[1]")));
  }

  // A summary sent by the server comes first, as text or as the name in an object. Failing that,
  // words inside action_key choose the sentence: docx_export gives the document one. A key without
  // a known word, or no key, gives the general sentence.
  void pendingActionSummary_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("touch");
    QTest::newRow("summary text") << quotedText("{'action_id':'a','summary':'生成报告','action_key':'x'}") << "生成报告" << false;
    QTest::newRow("summary object") << quotedText("{'action_id':'a','summary':{'name':'名称'}}") << "名称" << false;
    QTest::newRow("presentation") << quotedText("{'action_id':'a','action_key':'make_ppt'}") << "确认生成演示文稿" << false;
    QTest::newRow("document") << quotedText("{'action_id':'a','action_key':'docx_export'}") << "确认生成文档" << false;
    QTest::newRow("spreadsheet") << quotedText("{'action_id':'a','action_key':'spreadsheet_fill'}") << "确认处理表格" << false;
    QTest::newRow("eia") << quotedText("{'action_id':'a','action_key':'eia_start'}") << "确认启动环评智审" << false;
    QTest::newRow("chart") << quotedText("{'action_id':'a','action_key':'chart'}") << "确认生成图表" << false;
    // The key is matched without regard to case. Payment affects the touch flag and not the
    // sentence, which stays the general one.
    QTest::newRow("payment needs touch") << quotedText("{'action_id':'a','action_key':'Recharge_Pay'}") << "确认执行此操作" << true;
    QTest::newRow("touch mode") << quotedText("{'action_id':'a','confirmation_mode':'touch_only'}") << "确认执行此操作" << true;
  }
  void pendingActionSummary() {
    QFETCH(QString, row);
    QFETCH(QString, summary);
    QFETCH(bool, touch);
    const auto action = AiChatPendingAction::fromJson(json::parse(row));
    QVERIFY(action);
    QCOMPARE(action->summary, summary);
    QCOMPARE(action->requiresTouchConfirmation, touch);
    QVERIFY(!AiChatPendingAction::fromJson((quoted("{'summary':'no id'}"))));
  }

  // All three flags must hold. The text '1' counts as true, and the preference is read in either
  // spelling. The second capability lacks workflowReady, and a missing flag counts as false, so it
  // is readable but not usable.
  void capabilityFlags() {
    const auto c = AiCapability::fromJson((
        quoted("{'id':'spreadsheet','name':'表格','preference_enabled':true,'operationalAvailable':'1','workflowReady':true}")));
    QVERIFY(c && c->isUsable());
    const auto off = AiCapability::fromJson((quoted("{'id':'chart','preferenceEnabled':true,'operationalAvailable':true}")));
    QVERIFY(off && !off->isUsable());
  }

  // Line ends of every kind, split anywhere (also between CR and LF and inside a UTF-8 sequence),
  // give the same events.
  void streamDecoderSplits_data() {
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR") << QByteArray("\r");
    QTest::newRow("CRLF") << QByteArray("\r\n");
  }
  void streamDecoderSplits() {
    QFETCH(QByteArray, ending);
    const QByteArray e = ending;
    // The stream holds a comment, a ping whose data is not JSON, one object spread over two data
    // lines, a data line without a space after the colon, and the end marker. The escapes \x7b and
    // \x7d are the braces. The two data lines are joined into one text before parsing, and the
    // break falls after a comma, where JSON allows white space.
    const QByteArray stream = ": keep-alive" + e + e + "event: ping" + e + "data: not json" + e + e +
                              "data: \x7b\"type\":\"content_delta\",\"turn_id\":\"t1\",\"seq\":1," + e +
                              "data: \"text\":\"你好\"\x7d" + e + e + "data:{\"type\":\"done\",\"seq\":\"2\"}" + e + e +
                              "data: [DONE]" + e + e;
    const std::vector<AiChatStreamEvent> whole = decodeSplit(stream, stream.size());
    // The comment and the ping leave no event. The three that remain are the content delta, the
    // JSON object of type done and the [DONE] marker.
    QCOMPARE(whole.size(), std::size_t(3));
    QCOMPARE(whole[0].type, QStringLiteral("content_delta"));
    QCOMPARE(whole[0].turnId, QStringLiteral("t1"));
    QCOMPARE(whole[0].seq, 1);
    QCOMPARE(json::toText(json::find(whole[0].payload, "text")), QStringLiteral("你好"));
    QCOMPARE(whole[1].seq, 2);
    QCOMPARE(whole[2].kind, AiChatStreamEvent::Kind::done);
    // At size 1 each CR LF pair and each three-byte Chinese character is cut apart; the larger
    // sizes move the cuts to other places. A failure reports the size at which the events
    // differed.
    for (qsizetype size = 1; size <= 7; ++size) QVERIFY2(decodeSplit(stream, size) == whole, qPrintable(QString::number(size)));
  }

  // Four blocks go in and two errors come out. The first block's JSON says content_delta, but the
  // event name "error" outweighs it. An error does not end decoding, as a second one still
  // follows.
  void streamDecoderErrors() {
    const auto events = decodeSplit("event: error\ndata: {\"type\":\"content_delta\"}\n\ndata: {broken\n\n"
                                    "data: [1,2]\n\nevent: heartbeat\ndata: {x\n\n", 5);
    QCOMPARE(events.size(), std::size_t(2));
    QCOMPARE(events[0].kind, AiChatStreamEvent::Kind::error);
    QCOMPARE(events[1].kind, AiChatStreamEvent::Kind::error);
  }

  void snapshotRoundTrip() {
    AiChatLocalSnapshot s;
    s.sessionId = QStringLiteral("sess_1");
    s.branchId = QStringLiteral("b2");
    ChatMessage answer;
    answer.id = QStringLiteral("m2");
    answer.visibleText = QStringLiteral("| a |\n|---|\n| $x^2$ |");
    answer.thinkingSummaries = {QStringLiteral("查阅")};
    ChatMessage question;
    question.id = QStringLiteral("m1");
    question.isUser = true;
    question.visibleText = QStringLiteral("问");
    // The answer stands before its question on purpose: the snapshot has to keep the order of the
    // list and not sort by id or role.
    s.messages = {answer, question};
    s.turnId = QStringLiteral("turn_1");
    s.turnMessageId = QStringLiteral("m2");
    s.pendingPrompt = QStringLiteral("问");
    s.streamStatus = QStringLiteral("running");
    s.lastEventSeq = 4;
    const auto back = AiChatLocalSnapshot::decode(s.encode());
    QVERIFY(back);
    // Encoding again compares whatever encode writes in one step. It would miss a field that
    // encode forgets, so ids and roles are also checked directly below.
    QCOMPARE(back->encode(), s.encode());
    QCOMPARE(back->messages.first().id, QStringLiteral("m2"));
    QVERIFY(back->messages.last().isUser);
    // Well-formed JSON with version 2 and text that is no JSON at all both give an empty result,
    // so a caller has one case to handle and no exception.
    QVERIFY(!AiChatLocalSnapshot::decode("{\"version\":2}"));
    QVERIFY(!AiChatLocalSnapshot::decode("garbage"));
  }

  // An unreadable time costs the row just its time, and a missing title gets the default one.
  // Without a session id there is nothing to open, so the row is refused.
  void sidebarSessionRow() {
    const auto row = AiChatSidebarSession::fromJson((quoted("{'session_id':'s','updated_at':'not a time'}")));
    QVERIFY(row);
    QCOMPARE(row->title, QStringLiteral("新对话"));
    QVERIFY(!row->updatedAt);
    QVERIFY(!AiChatSidebarSession::fromJson((quoted("{'title':'x'}"))));
  }
};

// The .moc file after this line holds the meta-object code for the class. It has to be included
// here, after the class, because a Q_OBJECT class is declared in a source file and not in a
// header.
VELTRO_TEST_MAIN(AiChatModelsTest)
#include "ai_chat_models_test.moc"

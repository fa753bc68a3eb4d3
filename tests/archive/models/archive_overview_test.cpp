// The archive overview and its records read from service JSON, and the Chinese texts they derive:
// stage labels, failure and completion summaries, recovery details, issue texts and reasons.

#include "archive/models/archive_overview.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::archive;

// Runs small JSON answers through the fromJson readers of the archive records, then compares
// single fields and the sentences their methods derive. Most tests come in pairs: a _data method
// fills a table with one JSON text and its expected results per row, and Qt Test calls the method
// of the same name once for each row, where QFETCH picks the columns out by name. The other tests
// read a few fixed documents directly. Every call builds its own records, so rows and tests share
// no state and may run in any order.
Q_DECLARE_METATYPE(veltro::archive::ArchiveProcessingState)

namespace {

// Keeps the rows as raw JSON text, so that each one spells out exactly which keys, nulls and value
// types reach the reader. A number, a numeric text and an absent key can lead to different
// results.
Json parsed(const QByteArray &text) { return json::parse(text); }

}  // namespace

// Qt Test finds the tests through the meta-object, so each one has to be a private slot. A slot
// named after another with _data added is not run as a test itself but called beforehand to fill
// the table; renaming only one of the two separates the test from its rows.
class ArchiveOverviewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The same body is wrapped in three ways, and one set of checks has to hold for all of them. A
  // key added to the body is therefore tested at each nesting level at once.
  void overviewEnvelopes_data() {
    QTest::addColumn<QByteArray>("answer");
    // The body mixes camel case and snake case keys, gives one file id as the text "7", and puts a
    // bare 3 among the tasks. That 3 is no record, which is why the test expects one task from a
    // list of two entries.
    const QByteArray body = R"({"recent": [{"fileId": 1, "name": "许可证.pdf"}], "views": [{"id": "v1"}],
                               "tasks": [{"taskId": "t1", "status": "failed"}, 3],
                               "materialIssues": [{"id": "9", "type": "missing"}],
                               "evidenceLedger": [{"title": "排放达标"}],
                               "confirmations": [{"fileId": 5, "fileName": "台账.xlsx"}],
                               "directoryTask": {"status": "running"},
                               "recognition_exceptions": [{"file_id": "7"}]})";
    // The body brings its own closing brace, so the two added here close only "overview" and
    // "data".
    QTest::newRow("data with overview") << QByteArray(R"({"data": {"overview": )" + body + "}}");
    QTest::newRow("data") << QByteArray(R"({"data": )" + body + "}");
    QTest::newRow("bare") << body;
  }
  void overviewEnvelopes() {
    QFETCH(QByteArray, answer);
    const EnvironmentalArchiveOverview overview = EnvironmentalArchiveOverview::fromJson(parsed(answer));
    // A failing QCOMPARE leaves the method at once. Checking the size first therefore keeps the
    // [0] below from reaching into an empty list.
    QCOMPARE(overview.recent.size(), 1);
    QCOMPARE(overview.recent[0].displayName, QStringLiteral("许可证.pdf"));
    QCOMPARE(overview.logicalViews.size(), 1);
    QCOMPARE(overview.processingTasks.size(), 1);
    QCOMPARE(overview.issues.size(), 1);
    QCOMPARE(overview.conclusions.size(), 1);
    QCOMPARE(overview.pendingConfirmations.size(), 1);
    QCOMPARE(overview.pendingConfirmations[0].material.fileId, 5);
    QCOMPARE(overview.pendingConfirmations[0].material.displayName, QStringLiteral("台账.xlsx"));
    // The directory task is optional, so its presence is tested before the arrow is used; && stops
    // at the first false operand.
    QVERIFY(overview.directoryTask && overview.directoryTask->isActive());
    QCOMPARE(overview.recognitionExceptions.size(), 1);
    QCOMPARE(overview.recognitionExceptions[0].fileId, 7);
    // Reading the answer a second time must give an equal overview, so equality has to compare
    // contents, down to the nested lists and the optional task.
    QCOMPARE(EnvironmentalArchiveOverview::fromJson(parsed(answer)), overview);
  }

  // An array under "data" is not an error: the result equals a default-built overview.
  void overviewOfOddShapes() {
    const EnvironmentalArchiveOverview empty = EnvironmentalArchiveOverview::fromJson(parsed(R"({"data": [1, 2]})"));
    QCOMPARE(empty, EnvironmentalArchiveOverview());
    // An empty object counts as no directory task at all, while a status alone, as in the next
    // document, is enough to create one.
    QVERIFY(!EnvironmentalArchiveOverview::fromJson(parsed(R"({"directoryTask": {}})")).directoryTask);
    const auto onlyStatus = EnvironmentalArchiveOverview::fromJson(parsed(R"({"directoryTask": {"status": "failed"}})"));
    QVERIFY(onlyStatus.directoryTask && onlyStatus.directoryTask->isFailed());
  }

  // Depth ends up as 1 or 2 in every row: 5 is lowered to 2, while 0 and -1 are raised to 1.
  // Numeric text is read like a number, and an absent or unreadable value gives 1.
  void logicalViewDepth_data() {
    QTest::addColumn<QByteArray>("view");
    QTest::addColumn<int>("depth");
    QTest::newRow("5") << QByteArray(R"({"depth": 5})") << 2;
    QTest::newRow("0") << QByteArray(R"({"depth": 0})") << 1;
    QTest::newRow("-1") << QByteArray(R"({"depth": -1})") << 1;
    QTest::newRow("absent") << QByteArray("{}") << 1;
    QTest::newRow("text 2") << QByteArray(R"({"depth": "2"})") << 2;
    QTest::newRow("unreadable") << QByteArray(R"({"depth": "deep"})") << 1;
  }
  void logicalViewDepth() {
    QFETCH(QByteArray, view);
    QFETCH(int, depth);
    QCOMPARE(ArchiveLogicalView::fromJson(parsed(view)).depth, depth);
  }

  // Covers the conversions on a view's members: the title loses its outer blanks and the count is
  // read from the text "12".
  void logicalViewMembers() {
    const ArchiveLogicalView view = ArchiveLogicalView::fromJson(
        parsed(R"({"view_id": "dim:permits", "name": " 许可 ", "fileCount": "12", "description": "许可资料",
                   "revision": 3.7, "parent_id": "  ", "sort_order": 4, "pinned": true})"));
    QCOMPARE(view.viewId, QStringLiteral("dim:permits"));
    QCOMPARE(view.title, QStringLiteral("许可"));
    QCOMPARE(view.count, 12);
    QCOMPARE(view.subtitle, QStringLiteral("许可资料"));
    // The fraction is cut off, not rounded: 3.7 gives 3, where rounding would give 4.
    QCOMPARE(view.revision, 3);
    // A parent id made only of blanks means no parent, so a caller can test the optional without
    // also checking for empty text.
    QVERIFY(!view.parentId);
    QCOMPARE(view.sortOrder, 4);
    QCOMPARE(ArchiveLogicalView::fromJson(Json::object()).title, QStringLiteral("资料视图"));
  }

  // Both flags depend on whether a key is present, not just on its value. Without a key, isCurrent
  // is true and recoverable follows the state: true for failed, partial and cancelled, false for
  // ready. Once a key is there, its value decides. The first three rows also supply the state
  // under three different key names.
  void processingTaskFlags_data() {
    QTest::addColumn<QByteArray>("task");
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("recoverable");
    QTest::newRow("failed, no keys") << QByteArray(R"({"status": "failed"})") << true << true;
    QTest::newRow("partial, no keys") << QByteArray(R"({"state": "partial"})") << true << true;
    QTest::newRow("cancelled, no keys") << QByteArray(R"({"processingStatus": "canceled"})") << true << true;
    QTest::newRow("ready, no keys") << QByteArray(R"({"status": "ready"})") << true << false;
    // An explicit answer overrides the state in both directions: "no" makes a failed task
    // unrecoverable, and the number 1 in the next row makes a ready one recoverable.
    QTest::newRow("failed, canRetry no") << QByteArray(R"({"status": "failed", "canRetry": "no"})") << true << false;
    QTest::newRow("ready, can_retry 1") << QByteArray(R"({"status": "ready", "can_retry": 1})") << true << true;
    // Null still counts as a present key and reads as false. With both keys removed, the same
    // failed task would be recoverable, as in the first row.
    QTest::newRow("failed, all null") << QByteArray(R"({"status": "failed", "recoverable": null, "canRetry": null})")
                                      << true << false;
    QTest::newRow("isCurrent null") << QByteArray(R"({"isCurrent": null})") << false << false;
    QTest::newRow("isCurrent yes") << QByteArray(R"({"isCurrent": "yes"})") << true << false;
    QTest::newRow("isCurrent false") << QByteArray(R"({"isCurrent": false})") << false << false;
  }
  void processingTaskFlags() {
    QFETCH(QByteArray, task);
    QFETCH(bool, current);
    QFETCH(bool, recoverable);
    const ArchiveProcessingTask read = ArchiveProcessingTask::fromJson(parsed(task));
    QCOMPARE(read.isCurrent, current);
    QCOMPARE(read.recoverable, recoverable);
  }

  // Ids change type on the way in: the file id "8" becomes a number, while the task id 31 becomes
  // text. The failure reason is trimmed, and a task without any name gets a stock title.
  void processingTaskMembers() {
    const ArchiveProcessingTask task = ArchiveProcessingTask::fromJson(
        parsed(R"({"file_id": "8", "contentAvailable": "true", "task_id": 31, "file_name": "监测报告.pdf",
                   "status": "processing", "error_message": " 超时 ", "error_code": "X", "stage": "parse"})"));
    // The file id is optional here, and QCOMPARE wants both sides to have the same type, hence the
    // wrapped 8.
    QCOMPARE(task.fileId, std::optional<qint64>(8));
    QVERIFY(task.contentAvailable);
    QCOMPARE(task.taskId, QStringLiteral("31"));
    QCOMPARE(task.title, QStringLiteral("监测报告.pdf"));
    QCOMPARE(task.state, ArchiveProcessingState::processing);
    QCOMPARE(task.failureReason, QStringLiteral("超时"));
    QCOMPARE(ArchiveProcessingTask::fromJson(Json::object()).title, QStringLiteral("资料处理"));
  }

  // The state is decisive first, and only then do error code, stage or error text refine the
  // sentence. Running and ready tasks stay silent until an error or a code is present; an empty
  // text therefore means there is nothing to explain.
  void recoveryDetail_data() {
    QTest::addColumn<QByteArray>("task");
    QTest::addColumn<QString>("text");
    QTest::newRow("processing without details") << QByteArray(R"({"status": "running"})") << QString();
    QTest::newRow("processing with a reason") << QByteArray(R"({"status": "running", "error": "慢"})")
                                              << QStringLiteral("处理尚未结束，完整结果仍待更新。");
    QTest::newRow("awaiting with a code") << QByteArray(R"({"status": "manual_review", "errorCode": "X"})")
                                          << QStringLiteral("有待确认的内容，最终结果尚未确认。");
    QTest::newRow("ready without details") << QByteArray(R"({"status": "ready"})") << QString();
    QTest::newRow("ready with a code") << QByteArray(R"({"status": "ready", "errorCode": "X"})")
                                       << QStringLiteral("完成情况仍需核实。");
    QTest::newRow("cancelled") << QByteArray(R"({"status": "cancelled"})")
                               << QStringLiteral("本次处理已停止，未完成的步骤尚未继续处理。");
    // An empty object gives a task of unknown state, which gets its sentence even without any
    // error details.
    QTest::newRow("unknown") << QByteArray("{}") << QStringLiteral("尚未确认任务是否完成。");
    // The error code outranks the stage. The same stage in the next row, where no code is given,
    // leads to the sentence about citations instead.
    QTest::newRow("failed parse, any stage")
        << QByteArray(R"({"status": "failed", "errorCode": "DocumentParseFailed", "stage": "evidence_failed"})")
        << QStringLiteral("文件内容未能读取，尚未完成整理。");
    QTest::newRow("partial evidence stage") << QByteArray(R"({"status": "partial", "stage": "evidence_failed"})")
                                            << QStringLiteral("部分引用暂时不能查看原文。");
    // For this code the error text selects the sentence: the entity index, the ledger and the
    // evidence cache each have their own, and without an error text the general one below applies.
    QTest::newRow("legacy, entity index")
        << QByteArray(R"({"status": "partial", "errorCode": "LegacyFalseCompletion", "error": "实体索引缺失"})")
        << QStringLiteral("分类已生成，但部分内容暂时不能搜索。");
    QTest::newRow("legacy, ledger")
        << QByteArray(R"({"status": "failed", "errorCode": "LegacyFalseCompletion", "error": "台账未生成"})")
        << QStringLiteral("已有整理结果，但部分结论暂时不能查看完整出处。");
    QTest::newRow("legacy, evidence cache")
        << QByteArray(R"({"status": "failed", "errorCode": "LegacyFalseCompletion", "error": "证据缓存"})")
        << QStringLiteral("分类已生成，但部分引用暂时不能查看原文。");
    QTest::newRow("legacy, other") << QByteArray(R"({"status": "failed", "errorCode": "LegacyFalseCompletion"})")
                                   << QStringLiteral("已有部分整理结果，其余内容需要核查。");
    QTest::newRow("pool unavailable") << QByteArray(R"({"status": "failed", "errorCode": "StrongModelPoolUnavailable"})")
                                      << QStringLiteral("智能整理服务当时不可用，原件和处理记录已保留。");
    // Error codes are compared with case. Written in small letters, the code from the parse row is
    // not recognised and the task falls back to the unknown cause.
    QTest::newRow("code in other case") << QByteArray(R"({"status": "failed", "errorCode": "documentparsefailed"})")
                                        << QStringLiteral("失败原因尚未查明。");
    // Failed and partial tasks have different fallback sentences, since a partial one still
    // reports that some content is unprocessed.
    QTest::newRow("partial, nothing known") << QByteArray(R"({"status": "partial"})")
                                            << QStringLiteral("还有内容未处理，原因尚未查明。");
  }
  void recoveryDetail() {
    QFETCH(QByteArray, task);
    QFETCH(QString, text);
    QCOMPARE(ArchiveProcessingTask::fromJson(parsed(task)).recoveryDetail(), text);
  }

  // Stage names must match exactly. Anything unlisted gets the label of the first stage, so
  // "Planning" with a capital shows the summarizing text, not the planning one.
  void directoryStage_data() {
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("label");
    // Qt Test turns a plain literal streamed into a row into a QString, which fits these two
    // columns. A QByteArray column needs its value built explicitly, because the type streamed in
    // must match the column.
    QTest::newRow("summarizing") << "summarizing" << "正在汇总资料";
    QTest::newRow("analyzing") << "analyzing" << "正在分析关系";
    QTest::newRow("planning") << "planning" << "正在规划目录";
    QTest::newRow("publishing") << "publishing" << "正在整理结果";
    QTest::newRow("completed") << "completed" << "目录已更新";
    QTest::newRow("failed") << "failed" << "整理未完成";
    QTest::newRow("capitals") << "Planning" << "正在汇总资料";
    QTest::newRow("empty") << "" << "正在汇总资料";
  }
  void directoryStage() {
    QFETCH(QString, stage);
    QFETCH(QString, label);
    ArchiveDirectoryTask task;
    // The field is set directly, so the label is tested apart from the JSON reader.
    task.stage = stage;
    QCOMPARE(task.stageLabel(), label);
  }

  // Three checks follow one another: the task must have failed, the code must be the plan failure,
  // and only then does the message choose the sentence. A running task yields an empty text even
  // though it carries that code.
  void directoryFailure_data() {
    QTest::addColumn<QByteArray>("task");
    QTest::addColumn<QString>("summary");
    QTest::newRow("not failed") << QByteArray(R"({"status": "running", "errorCode": "DIRECTORY_PLAN_FAILED"})")
                                << QString();
    QTest::newRow("other code") << QByteArray(R"({"status": "failed", "errorCode": "X"})")
                                << QStringLiteral("目录整理未完成，原因尚未查明。");
    QTest::newRow("timeout") << QByteArray(R"({"status": "failed", "error_code": "DIRECTORY_PLAN_FAILED",
                                              "errorMessage": "plan timeout after 600s"})")
                             << QStringLiteral("目录整理超时，本次整理未完成。");
    // The English word is searched for with case, so "TIMEOUT" misses the timeout sentence and
    // gets the general one for a failed plan.
    QTest::newRow("TIMEOUT in capitals") << QByteArray(R"({"status": "failed", "errorCode": "DIRECTORY_PLAN_FAILED",
                                                          "errorMessage": "TIMEOUT"})")
                                         << QStringLiteral("本次目录整理未完成。");
    // The Chinese wording for a time limit leads to the same sentence as the English "timeout".
    QTest::newRow("time limit") << QByteArray(R"({"status": "failed", "errorCode": "DIRECTORY_PLAN_FAILED",
                                                 "errorMessage": "超过时限"})")
                                << QStringLiteral("目录整理超时，本次整理未完成。");
    QTest::newRow("snapshot") << QByteArray(R"({"status": "failed", "errorCode": "DIRECTORY_PLAN_FAILED",
                                               "error_message": "快照过期"})")
                              << QStringLiteral("整理期间资料发生变化，本次未更新目录。");
  }
  void directoryFailure() {
    QFETCH(QByteArray, task);
    QFETCH(QString, summary);
    QCOMPARE(ArchiveDirectoryTask::fromJson(parsed(task)).failureSummary(), summary);
  }

  // A summary needs both a completed task and a change summary with content; if either is lacking,
  // the text is empty.
  void directoryCompletion_data() {
    QTest::addColumn<QByteArray>("task");
    QTest::addColumn<QString>("summary");
    QTest::newRow("empty summary") << QByteArray(R"({"status": "completed", "changeSummary": {}})") << QString();
    QTest::newRow("not completed") << QByteArray(R"({"status": "running", "changeSummary": {"newDirectoryCount": 1}})")
                                   << QString();
    // At most three added directories are named. The list holds A to D and D is left out, while
    // the count at the front still says 4.
    QTest::newRow("four added") << QByteArray(R"({"status": "completed", "changeSummary": {"newDirectoryCount": 4,
                                                 "coveredFileCount": 37, "addedDirectories": ["A", "B", "C", "D"]}})")
                                << QStringLiteral("已形成 4 个目录，整理 37 份资料；新增：A、B、C");
    // Unusable entries vanish without leaving separators behind: the empty text and the null among
    // the merged names, and the "x" among the renames. The count "2" is read from text. Since no
    // added directories are given, their section is missing entirely.
    QTest::newRow("everything")
        << QByteArray(R"({"status": "completed", "change_summary": {"newDirectoryCount": "2", "coveredFileCount": 5,
                          "mergedOrRemovedDirectories": ["旧", "", null], "renamedDirectories": [{"from": "甲", "to": "乙"},
                          "x", {"from": "丙", "to": "丁"}], "reassignedFileCount": 3, "pendingFileCount": 1}})")
        << QStringLiteral("已形成 2 个目录，整理 5 份资料；合并：旧；重命名：甲 → 乙、丙 → 丁；3 份资料已重新归属；1 份资料仍待确认");
  }
  void directoryCompletion() {
    QFETCH(QByteArray, task);
    QFETCH(QString, summary);
    QCOMPARE(ArchiveDirectoryTask::fromJson(parsed(task)).completionSummary(), summary);
  }

  // An issue's own title and detail are shown only if it has a review object; otherwise fixed
  // texts for its type replace them. The impact comes from the type in either case. The type is
  // trimmed and compared without case, so " Duplicate " equals "duplicate".
  void issueTexts_data() {
    QTest::addColumn<QByteArray>("issue");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("impact");
    QTest::newRow("Duplicate with review") << QByteArray(R"({"type": " Duplicate ", "title": "两份相同", "detail": "保留新版",
                                                            "review": {"state": "open"}})")
                                           << "两份相同" << "保留新版" << "尚未确定应保留哪一份资料";
    QTest::newRow("duplicate without review") << QByteArray(R"({"type": "duplicate", "title": "两份相同", "detail": "x"})")
                                              << "发现相同内容" << "这两份资料内容相同，尚未确认保留关系"
                                              << "尚未确定应保留哪一份资料";
    // A blank detail counts as missing even with a review, so the sentence for expired material
    // appears in place of an empty line.
    QTest::newRow("review with blank detail") << QByteArray(R"({"issueType": "expired", "detail": " ", "review": {}})")
                                              << "资料需要处理" << "当前记录显示资料已超过有效期"
                                              << "继续使用前需要核对资料有效性";
    // Only a JSON object counts as a review. The text "yes" here and the array in the next row
    // leave the issue with its fixed texts, and the title "t" is ignored.
    QTest::newRow("review as text") << QByteArray(R"({"issue_type": "superseded", "title": "t", "review": "yes"})")
                                    << "资料已有新版本" << "当前记录显示已有更新版本" << "使用时应优先核对更新版本";
    QTest::newRow("review as array") << QByteArray(R"({"type": "integrity_missing", "title": "t", "review": [1]})")
                                     << "原件需要校验" << "暂时无法校验是否重复或属于同一版本"
                                     << "重复资料和版本关系暂时无法自动核对";
    QTest::newRow("unlisted") << QByteArray(R"({"type": "weird"})") << "资料需要核对"
                              << "具体问题尚未查明，需要进一步核对" << "这项资料需要进一步核对";
  }
  void issueTexts() {
    QFETCH(QByteArray, issue);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(QString, impact);
    const ArchiveIssue read = ArchiveIssue::fromJson(parsed(issue));
    QCOMPARE(read.displayTitle(), title);
    QCOMPARE(read.displayDetail(), detail);
    QCOMPARE(read.displayImpact(), impact);
  }

  // One issue with nearly every member set is followed by sparse ones that show the fallbacks.
  void issueMaterialAndReview() {
    const ArchiveIssue issue = ArchiveIssue::fromJson(
        parsed(R"({"issue_id": 12, "type": "conflict", "file_id": "33", "related_file_id": 34, "file_name": " a.pdf ",
                   "original_name": "  ", "byte_size": 2048, "status": "open",
                   "review": {"anchors": [{"label": "第1页", "excerpt": "浓度", "pageNumber": 1}, "x"],
                              "suggestion": " 保留新版 ", "state": "unreadable", "stale": true}})"));
    QCOMPARE(issue.issueId, QStringLiteral("12"));
    QCOMPARE(issue.relatedFileId, std::optional<qint64>(34));
    // The original name holds only blanks and is passed over, so the trimmed file name is shown;
    // the material below takes over the same name.
    QCOMPARE(issue.displayFileName(), QStringLiteral("a.pdf"));
    const ArchiveMaterial material = issue.material();
    QCOMPARE(material.fileId, 33);
    QCOMPARE(material.displayName, QStringLiteral("a.pdf"));
    QCOMPARE(material.size, 2048);
    QCOMPARE(material.processingState, ArchiveProcessingState::ready);
    // Two anchors go in and one comes out, because the text "x" is not an object.
    QCOMPARE(issue.reviewEvidence().size(), 1);
    QCOMPARE(issue.reviewEvidence()[0].excerpt, QStringLiteral("浓度"));
    QCOMPARE(issue.reviewSuggestion(), QStringLiteral("保留新版"));
    QVERIFY(issue.isStale());
    QVERIFY(issue.isInternalProcessing());

    const ArchiveIssue bare = ArchiveIssue::fromJson(parsed(R"({"type": "missing", "review": {"stale": "true"}})"));
    // Without a file id the material gets 0, and without a name a placeholder, so the material can
    // be built from any issue.
    QCOMPARE(bare.material().fileId, 0);
    QCOMPARE(bare.material().displayName, QStringLiteral("未命名资料"));
    // The stale flag must be a real JSON true. The text "true" is not accepted here, unlike
    // contentAvailable on a processing task, where it is.
    QVERIFY(!bare.isStale());
    QVERIFY(!bare.isInternalProcessing());
    // The type alone is enough for internal processing, without a review, and it is trimmed and
    // compared without case.
    QVERIFY(ArchiveIssue::fromJson(parsed(R"({"type": " Classification_Pending "})")).isInternalProcessing());
    QVERIFY(ArchiveIssue::fromJson(Json::object()).reviewEvidence().isEmpty());
  }

  // A conclusion with an empty evidence list falls back to its single locator, which takes over
  // the conclusion's file id 40.
  void conclusionEvidence() {
    const ArchiveConclusion fallback = ArchiveConclusion::fromJson(
        parsed(R"({"fileId": 40, "evidence": [], "locator": {"pageNumber": 2}, "statement": "达标"})"));
    QCOMPARE(fallback.evidence.size(), 1);
    QCOMPARE(fallback.evidence[0].fileId, 40);
    QCOMPARE(fallback.summary, QStringLiteral("达标"));
    QCOMPARE(fallback.title, QStringLiteral("资料结论"));
    const ArchiveConclusion own = ArchiveConclusion::fromJson(
        parsed(R"({"fileId": 40, "evidence": [{"fileId": 41}, 7, {}], "locator": {"pageNumber": 2}})"));
    // Of the three entries the 7 is dropped, while the empty object stays and inherits file id 40.
    // The separate locator is not added, because the list already yields evidence; otherwise there
    // would be three.
    QCOMPARE(own.evidence.size(), 2);
    QCOMPARE(own.evidence[0].fileId, 41);
    QCOMPARE(own.evidence[1].fileId, 40);
    QVERIFY(ArchiveConclusion::fromJson(parsed(R"({"locator": "p2"})")).evidence.isEmpty());
  }

  // The reason is shown to people, so text that looks like a key assignment gives way to a general
  // sentence. A historical import has a fixed reason that outranks the given one.
  void confirmationReason_data() {
    QTest::addColumn<QByteArray>("suggestion");
    QTest::addColumn<QString>("reason");
    QTest::newRow("historical import") << QByteArray(R"({"confirmationKind": "historical_import", "reason": "x"})")
                                       << "历史资料的归档结果尚未确认";
    QTest::newRow("plain words") << QByteArray(R"({"reason": "  名称与内容不一致  "})") << "名称与内容不一致";
    QTest::newRow("key assignment") << QByteArray(R"({"reason": "doc_type = permit"})") << "AI 整理后的归档结果需要确认";
    // This row uses an ordinary literal because a raw one would not translate the \x escapes. The
    // three bytes are the UTF-8 form of the full-width blank U+3000, which must be accepted before
    // the equals sign like a normal blank. A hex escape runs on as long as hex digits follow, and
    // the blank and "=" end it properly.
    QTest::newRow("key with full-width blank")
        << QByteArray("{\"explanation\": \"risk_level\xe3\x80\x80= high\"}") << "AI 整理后的归档结果需要确认";
    // Only keys in small letters count as assignments; with capitals the text is kept word for
    // word.
    QTest::newRow("capitals are words") << QByteArray(R"({"reason": "Doc_Type = permit"})") << "Doc_Type = permit";
    QTest::newRow("empty") << QByteArray("{}") << "AI 整理后的归档结果需要确认";
  }
  void confirmationReason() {
    QFETCH(QByteArray, suggestion);
    QFETCH(QString, reason);
    QCOMPARE(ArchiveGovernanceSuggestion::fromJson(parsed(suggestion)).confirmationReason(), reason);
  }

  // The material may sit in a nested object or in the suggestion itself. A nested one without a
  // file id borrows the outer one, here 9.
  void confirmationMaterial() {
    const auto nested = ArchiveGovernanceSuggestion::fromJson(
        parsed(R"({"material": {"name": "排污许可证.pdf"}, "file_id": 9, "adjustmentStatus": " Running "})"));
    QCOMPARE(nested.material.fileId, 9);
    QCOMPARE(nested.material.displayName, QStringLiteral("排污许可证.pdf"));
    QVERIFY(nested.isAdjusting());
    // The material's own keys win, even a null one.
    const auto own = ArchiveGovernanceSuggestion::fromJson(
        parsed(R"({"file": {"fileId": null, "name": "a.pdf"}, "fileId": 9, "fileName": "b.pdf"})"));
    QCOMPARE(own.material.fileId, 0);
    QCOMPARE(own.material.displayName, QStringLiteral("a.pdf"));
    // With no nested object, the suggestion's own id and name describe the material.
    const auto flat = ArchiveGovernanceSuggestion::fromJson(parsed(R"({"id": 3, "name": "c.pdf", "status": "ready"})"));
    QCOMPARE(flat.material.fileId, 3);
    QCOMPARE(flat.material.displayName, QStringLiteral("c.pdf"));
    QVERIFY(!flat.isAdjusting());
  }
};

// Because the Q_OBJECT class is defined in a .cpp file, its generated meta-object code has to be
// included here; without the include, linking fails.
VELTRO_TEST_MAIN(ArchiveOverviewTest)
#include "archive_overview_test.moc"

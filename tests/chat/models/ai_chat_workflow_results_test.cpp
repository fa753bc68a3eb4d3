// Result checks of chat workflows (complete Markdown, usable results, safe links), the tracking
// scope rules and the EIA result link resolution.

#include "chat/models/ai_chat_workflow_results.h"
#include "chat/models/ai_chat_workflow_tracking.h"
#include "eia/models/eia_review_links.h"
#include "api/api_argument_error.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::chat;
using namespace std::chrono_literals;

namespace {

// A chart the result checks accept: two numeric points, 12.5 and 13, in one series. Every call
// parses a fresh value, so usableResult can spoil a copy without touching the others.
Json usableChart() {
  return json::parse(R"({
    "version": "veltro.chart.v1", "template_id": "time_trend", "title": "COD 浓度",
    "source": {"label": "在线监测", "type": "device", "id": "src-1"},
    "generated_at": "2026-03-01T10:00:00+08:00",
    "binding": {"workspace_id": "w1", "message_id": "m1"},
    "series": [{"id": "cod", "name": "COD", "unit": "mg/L", "points": [{"x": 1, "y": 12.5}, {"x": 2, "y": 13}]}]
  })");
}

}  // namespace

// Checks of free functions, with no fixture and no state between slots, so their order does not
// matter. Qt Test calls a slot ending in _data first and then runs its namesake once for each row;
// the column names and types there must match the QFETCH lines.
class AiChatWorkflowResultsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // True in the second column means the Markdown leaves the reader without a result. Many rows
  // come in near pairs that differ in one detail, which pins where the rule flips.
  void completeness_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<bool>("incomplete");
    QTest::newRow("only a comment") << "<!-- 正在生成 -->" << true;
    QTest::newRow("white space") << " \n\t " << true;
    QTest::newRow("level-2 heading") << "## 分析结果" << true;
    QTest::newRow("quoted heading last") << "数据如下\n> ### 小结" << true;
    // Text before the heading does not help: the section opened last has no body.
    QTest::newRow("text then heading") << "数据分析完成。\n\n## 明细" << true;
    // Without a space after the hash this is ordinary text, not a heading, so it counts as
    // content.
    QTest::newRow("hash without space") << "#标题" << false;
    QTest::newRow("header-only table") << "| 指标 | 值 |\n|---|---|" << true;
    QTest::newRow("table with a row") << "| 指标 | 值 |\n|---|---|\n| COD | 35 |" << false;
    // The blank line ends the table, so the row below it does not belong to it and the table still
    // has a header only.
    QTest::newRow("row after a blank line") << "| 指标 | 值 |\n|---|---|\n\n| COD | 35 |" << true;
    // The row is there, but its cells are blank and carry no data.
    QTest::newRow("empty row") << "| 指标 | 值 |\n|---|---|\n| | |" << true;
    // A delimiter cell needs three hyphens here; with two the lines are no table and pass as plain
    // text.
    QTest::newRow("two hyphens are no delimiter") << "| 指标 | 值 |\n|--|--|" << false;
    QTest::newRow("unclosed fence") << "结果\n```python\nprint(1)" << true;
    QTest::newRow("empty fence only") << "```\n```" << true;
    // Four tildes need at least four to close. The line of three is content, so the block is still
    // open at the end and swallows the closing text.
    QTest::newRow("tildes closed by fewer") << "~~~~\n数据\n~~~\n说明" << true;
    QTest::newRow("closed fence then text") << "```\n数据\n```\n说明" << false;
    QTest::newRow("placeholder") << "暂无数据" << true;
    QTest::newRow("announcement alone") << "结果如下：" << true;
    QTest::newRow("emphasised placeholder") << "**暂无结果**" << true;
    QTest::newRow("list placeholder") << "- null" << true;
    QTest::newRow("announcement after comma") << "分析完成，具体分析结果如下：" << true;
    QTest::newRow("announcement with content") << "结果如下：COD 超标 2 次" << false;
    QTest::newRow("ascii comma announcement") << "本次处理,结果为" << true;
    // The same ending as the row above, but no comma sets it off from the sentence, so it is not
    // taken for an announcement.
    QTest::newRow("no separator") << "本次处理结果为" << false;
    QTest::newRow("no separator 2") << "本次处理的结果为" << false;
    QTest::newRow("markup only") << "***\n---\n>" << true;
    QTest::newRow("real text") << "COD 平均 35 mg/L，未超标。" << false;
    // Long results: only their end can announce a missing result.
    QString weeks;
    // 400 lines make nearly 10,000 characters, enough to tell a check of the end from one of the
    // whole text.
    for (int i = 1; i <= 400; ++i) weeks += QStringLiteral("第 %1 周 COD 35 mg/L，未超标。\n").arg(i);
    QTest::newRow("long, announced at the end") << weeks + "分析完成，具体分析结果如下：" << true;
    QTest::newRow("long, no separator at the end") << weeks + "本次处理结果为" << false;
    // The 3,000 asterisks follow the announcement, so looking at a short tail alone would find
    // marks and miss the phrase.
    QTest::newRow("long, announcement under a run of marks")
        << weeks + "分析完成，结果如下：\n" + QString(3000, u'*') << true;
    QTest::newRow("long, a table at the end") << weeks + "| 指标 | 值 |\n|---|---|" << true;
    QTest::newRow("long, markup only") << QStringLiteral("---\n").repeated(3000) + "***" << true;
    // 10,000 characters without a line break: the end has to be found inside a single line.
    QTest::newRow("one long line announced") << QStringLiteral("数据正常，").repeated(2000) + "主要结论为" << true;
    QTest::newRow("one long line") << QStringLiteral("数据正常，").repeated(2000) + "全部达标" << false;
  }
  void completeness() {
    QFETCH(QString, markdown);
    QFETCH(bool, incomplete);
    QCOMPARE(aiChatWorkflowResultMarkdownIsIncomplete(markdown), incomplete);
  }

  void sanitize() {
    // Both CR LF and a lone CR become LF, the control characters 0x01, 0x7F and 0x0B vanish, the
    // tab stays and the ends are trimmed. The HTML comment is kept.
    QCOMPARE(sanitizeTrustedAiChatWorkflowResultMarkdown(QString::fromUtf16(u"  a\r\nb\rc\u0001\u007f\td\u000b <!-- x --> ")),
             QString::fromUtf16(u"a\nb\nc\td <!-- x -->"));
  }

  // The plain line loses its leading markers but keeps closing ones, hence the asterisks left
  // after the heading text. The key goes further: it drops end punctuation, lowers the case and
  // joins runs of spaces, so "分析  结果 !" becomes "分析 结果".
  void plainLineAndPhraseKey_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("key");
    QTest::newRow("heading") << "## **结果如下**：" << "结果如下**：" << "结果如下**";
    QTest::newRow("quote list") << "> - `Null`." << "Null`." << "null`";
    QTest::newRow("numbered") << "1. 分析  结果 !" << "分析  结果 !" << "分析 结果";
  }
  void plainLineAndPhraseKey() {
    QFETCH(QString, line);
    QFETCH(QString, plain);
    QFETCH(QString, key);
    QCOMPARE(_workflowResultPlainLine(line), plain);
    QCOMPARE(_workflowResultPhraseKey(line), key);
  }

  void usableResult() {
    AiChatWorkflow w;
    w.status = AiChatWorkflowStatus::completed;
    // A heading alone is an incomplete summary, so whatever makes a copy of this workflow usable
    // below must come from the part added to it.
    w.resultSummary = QStringLiteral("## 小结");
    QVERIFY(!aiChatWorkflowHasUsableResult(w));
    QVERIFY(!aiChatWorkflowHasInlineChartResult(w));

    // One vetted artifact is enough whatever the summary says.
    AiChatWorkflowArtifact xlsx;
    xlsx.name = QStringLiteral("结果.xlsx");
    xlsx.artifactId = QStringLiteral("a1");
    xlsx.contentType = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    xlsx.size = 2048;
    AiChatWorkflow withFile = w;
    withFile.artifacts = {xlsx};
    QVERIFY(aiChatWorkflowHasUsableResult(withFile));

    AiChatWorkflow exe = w;
    // Identifier, content type and size stay those of the accepted spreadsheet; the name alone
    // makes the difference.
    AiChatWorkflowArtifact program = xlsx;
    program.name = QStringLiteral("setup.exe");
    exe.artifacts = {program};
    QVERIFY(!aiChatWorkflowHasUsableResult(exe));

    AiChatWorkflow charted = w;
    charted.charts = Json::array({usableChart()});
    QVERIFY(aiChatWorkflowHasUsableResult(charted));
    QVERIFY(aiChatWorkflowHasInlineChartResult(charted));
    // The same chart stops counting as an inline result while the workflow is still running.
    charted.status = AiChatWorkflowStatus::running;
    QVERIFY(!aiChatWorkflowHasInlineChartResult(charted));

    // A chart without valid points or with a validation issue counts for nothing.
    Json empty = usableChart();
    empty["series"][0]["points"] = Json::array({{{"x", 1}, {"y", "NaN"}}});
    Json broken = usableChart();
    broken["series"] = "none";
    AiChatWorkflow bad = w;
    // The bare number is not even an object; it has to be passed over without an exception, like
    // the two spoiled charts.
    bad.charts = Json::array({empty, broken, 3});
    QVERIFY(!aiChatWorkflowHasUsableResult(bad));

    AiChatWorkflow text = w;
    text.resultSummary = QStringLiteral("\r\nCOD 平均 35 mg/L。\r\n");
    QVERIFY(aiChatWorkflowHasUsableResult(text));
  }

  // An accepted link comes back trimmed but otherwise as written, so the upper-case scheme and
  // host keep their case.
  void safeLink_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected");  // empty: refused
    QTest::newRow("https") << "https://example.com/r?id=1" << "https://example.com/r?id=1";
    QTest::newRow("upper-case scheme, spaces") << "  HTTPS://Example.com/a  " << "HTTPS://Example.com/a";
    QTest::newRow("plain http refused") << "http://example.com/a" << "";
    QTest::newRow("script") << "javascript:alert(1)" << "";
    QTest::newRow("relative") << "/files/a.pdf" << "";
    QTest::newRow("mail") << "mailto:a@b.c" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("user and password") << "https://u:p@example.com/" << "";
    // The user name is empty, yet the @ is there, so testing for a non-empty name would not be
    // enough to refuse it.
    QTest::newRow("empty user") << "https://@example.com/" << "";
    QTest::newRow("line feed") << "https://example.com/a\nb" << "";
    QTest::newRow("no host") << "https:///a" << "";
    QTest::newRow("empty") << "   " << "";
  }
  void safeLink() {
    QFETCH(QString, link);
    QFETCH(QString, expected);
    const std::optional<QString> got = safeAiChatWorkflowMarkdownLink(link);
    // A refusal becomes a null QString, which compares equal to the empty text in the table.
    QCOMPARE(got.value_or(QString()), expected);
    QVERIFY(!safeAiChatWorkflowMarkdownLink(std::nullopt));
  }

  // A bare name goes under /eia_review/ of the base, and a path is appended to the whole base, not
  // to the root of the host. An absolute link is kept as it is if it uses https and the host of
  // the base, even outside the base's path.
  void eiaResultLink_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString base = QStringLiteral("https://svc.example/service_app_3/api");
    QTest::newRow("name") << " r1.html " << base + "/eia_review/r1.html";
    QTest::newRow("path") << "/eia_review/x?id=2" << base + "/eia_review/x?id=2";
    QTest::newRow("absolute, own host") << "https://svc.example/eia_review/1" << "https://svc.example/eia_review/1";
    QTest::newRow("other host") << "https://other.example/eia_review/1" << "";
    QTest::newRow("plain http") << "http://svc.example/eia_review/1" << "";
    QTest::newRow("user info") << "https://u:p@svc.example/eia_review/1" << "";
    // The text starts with the base's host, so hosts must be compared whole, not by prefix.
    QTest::newRow("host look-alike") << "https://svc.example.evil.test/eia_review/1" << "";
    QTest::newRow("script") << "javascript:alert(1)" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("ftp") << "ftp://a/b" << "";
    QTest::newRow("blank") << "  " << "";
    QTest::newRow("no host") << "https:///x" << "";
  }
  void eiaResultLink() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(eia::resolveSafeEiaReviewResultUri(text, QStringLiteral("https://svc.example/service_app_3/api")).value_or(QString()),
             expected);
  }

  void workflowOnlySessionId() {
    const QString id = buildAiChatWorkflowOnlySessionId(QStringLiteral(" org:1 "), QStringLiteral("m9"));
    // Python's uuid.uuid5(uuid.NAMESPACE_URL, "veltro-workflow-session:org:1:m9").
    QCOMPARE(id, QStringLiteral("workflow_28cc5441c9aa56deaae8975d2d08c576"));
    QVERIFY(isAiChatWorkflowOnlySessionId(id));
    // The prefix "workflow_" has 9 characters, so mid(9) leaves the 32 hexadecimal digits. Case
    // and outer spaces do not matter, but one more digit or another prefix does.
    QVERIFY(isAiChatWorkflowOnlySessionId(QStringLiteral(" WORKFLOW_") + id.mid(9).toUpper()));
    QVERIFY(!isAiChatWorkflowOnlySessionId(id + QStringLiteral("0")));
    QVERIFY(!isAiChatWorkflowOnlySessionId(QStringLiteral("sess_") + id.mid(9)));
    // The organisation part is blank once trimmed, and that throws instead of giving an id that
    // unrelated messages could share.
    QVERIFY_THROWS_EXCEPTION(api::ArgumentError, (void)buildAiChatWorkflowOnlySessionId(QStringLiteral(" "), QStringLiteral("m")));
  }

  // Ids are compared after trimming. A blank id matches nothing, not even another blank one, so
  // work without a known context or session is not attributed to the current one.
  void scopeRules() {
    AiChatWorkflow w;
    w.contextId = QStringLiteral(" c1 ");
    w.chatSessionId = QStringLiteral("s1");
    QVERIFY(aiChatWorkflowMatchesContext(QStringLiteral("c1"), w));
    QVERIFY(!aiChatWorkflowMatchesContext(QStringLiteral(" "), w));
    QVERIFY(aiChatWorkflowMatchesRequestScope(w, QStringLiteral("c1 "), QStringLiteral(" s1")));
    QVERIFY(!aiChatWorkflowMatchesRequestScope(w, QStringLiteral("c1"), QStringLiteral("s2")));
    QVERIFY(!aiChatWorkflowMatchesRequestScope(w, QStringLiteral("c1"), QString()));
    QVERIFY(aiChatWorkflowBelongsToSession(QStringLiteral("s1 "), QStringLiteral(" s1")));
    QVERIFY(!aiChatWorkflowBelongsToSession(QString(), QString()));
  }

  // The wait starts at 4 seconds, doubles from the second failure on and stops at 30: three
  // failures give 16, and four would give 32 but are cut to 30. Zero failures wait as long as one.
  void retryDelay_data() {
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("seconds");
    QTest::newRow("0") << 0 << 4;
    QTest::newRow("1") << 1 << 4;
    QTest::newRow("2") << 2 << 8;
    QTest::newRow("3") << 3 << 16;
    QTest::newRow("4") << 4 << 30;
    QTest::newRow("9") << 9 << 30;
  }
  void retryDelay() {
    QFETCH(int, failures);
    QFETCH(int, seconds);
    QCOMPARE(aiChatWorkflowRetryDelay(failures), std::chrono::milliseconds(std::chrono::seconds(seconds)));
  }
};

// The class with Q_OBJECT lives in this source file, so the moc output has to be included after
// it; without that the test would not link.
VELTRO_TEST_MAIN(AiChatWorkflowResultsTest)
#include "ai_chat_workflow_results_test.moc"

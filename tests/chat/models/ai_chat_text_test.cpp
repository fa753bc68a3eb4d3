// Text rules of the AI chat: display names, validators, the Markdown boundary and thinking-summary
// normalisers and the friendly text of failures.

#include "chat/models/ai_chat_text.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::chat;

// These are free functions from text to text, so almost every test is a table of input and
// expected output. Where several rules could apply to one input, the rows fix which of them wins.
class AiChatTextTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void displayFileName_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << " 报告.pdf " << "报告.pdf";
    QTest::newRow("empty") << "  " << "附件";
    QTest::newRow("blob address") << "BLOB:https://x/1" << "附件";
    QTest::newRow("windows path") << "C:\\docs\\年报.xlsx" << "年报.xlsx";
    // Query and fragment go first, then the last segment is taken, then its percent encoding is
    // undone.
    QTest::newRow("address with query and fragment") << "https://h/a/b/%E6%8A%A5%E5%91%8A.pdf?x=1#top" << "报告.pdf";
    QTest::newRow("trailing slash") << "https://h/a/data.csv/" << "data.csv";
    // Decoding yields "../../x.pdf", which has separators again. The name must therefore be cut
    // once more after decoding, or a path would come through as a file name.
    QTest::newRow("encoded separators do not climb") << "..%2F..%2Fx.pdf" << "x.pdf";
    QTest::newRow("encoded backslash") << "a%5Cb.txt" << "b.txt";
    QTest::newRow("encoded line feed removed") << "bad%0Aname.txt" << "badname.txt";
    QTest::newRow("control character removed") << QString("a\u0007b.txt") << "ab.txt";
    QTest::newRow("dot dot refused") << "/x/.." << "附件";
    QTest::newRow("dot refused") << "%2E" << "附件";
    QTest::newRow("encoded dot dot refused") << "%2E%2E" << "附件";
    // E4 B8 is the start of a three-byte UTF-8 character whose last byte is missing. The name is
    // then kept in its encoded form and not shown with replacement characters.
    QTest::newRow("bad encoding stays") << "a%E4%B8.txt" << "a%E4%B8.txt";
    QTest::newRow("file alone") << "https://h/File" << "附件";
    QTest::newRow("blob segment") << "x/blob" << "附件";
    // 200 characters become 176 and three dots, 179 in all. The next row shows that a name of
    // exactly 180 is left alone.
    QTest::newRow("long name") << QString(200, u'字') << QString(176, u'字') + "...";
    QTest::newRow("180 kept") << QString(180, u'a') << QString(180, u'a');
  }
  void displayFileName() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(aiChatDisplayFileName(value), expected);
  }

  void displayFileNameFallback() { QCOMPARE(aiChatDisplayFileName(QString(), QStringLiteral("结果文件")), QStringLiteral("结果文件")); }

  // The suffix decides, after trimming and without regard to case. A name without a dot, such as
  // "png", has no suffix, and neither has one that ends in a dot.
  void fileKinds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("spreadsheet");
    QTest::newRow("png") << " A.PNG " << true << false;
    QTest::newRow("webp") << "x.webp" << true << false;
    QTest::newRow("gif is no image here") << "x.gif" << false << false;
    QTest::newRow("no dot") << "png" << false << false;
    QTest::newRow("dot at end") << "x." << false << false;
    QTest::newRow("xlsm") << "表.XLSM" << false << true;
    QTest::newRow("tsv") << "t.tsv" << false << true;
    QTest::newRow("xlsb is not a chat sheet") << "t.xlsb" << false << false;
  }
  void fileKinds() {
    QFETCH(QString, name);
    QFETCH(bool, image);
    QFETCH(bool, spreadsheet);
    QCOMPARE(isAiChatImageFileName(name), image);
    QCOMPARE(_isAiChatSpreadsheetAttachment(name), spreadsheet);
  }

  // An empty optional means the input is valid; otherwise the result is the message for the user.
  // Input made of white space alone counts as missing.
  void validators() {
    QCOMPARE(validateAiChatSpreadsheetRequirement(QStringLiteral(" \n")), std::optional<QString>(QStringLiteral("请说明具体要求")));
    QCOMPARE(validateAiChatSpreadsheetRequirement(QStringLiteral("求和")), std::nullopt);
    QCOMPARE(validateAiChatReviewCode(QString()), std::optional<QString>(QStringLiteral("请输入审核码")));
    QCOMPARE(validateAiChatReviewCode(QStringLiteral(" A1 ")), std::nullopt);
  }

  // A block mark that directly follows a sentence is moved to a line of its own, and headings and
  // bold lines get blank lines around them. Tables and fenced code must come through unchanged.
  void markdownBoundaries_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("line endings") << "a\r\nb\rc" << "a\nb\nc";
    QTest::newRow("heading gets blank lines") << "前文\n## 标题\n正文" << "前文\n\n## 标题\n\n正文";
    QTest::newRow("glued heading") << "结论如下。## 标题" << "结论如下。\n\n## 标题\n";
    QTest::newRow("numbered item after sentence") << "有三点：1. 第一" << "有三点：\n\n1. 第一";
    QTest::newRow("bullet after sentence") << "如下：- 甲" << "如下：\n- 甲";
    QTest::newRow("bold label after sentence") << "已完成。**结论：**通过" << "已完成。\n\n**结论：**通过";
    QTest::newRow("bold label, colon outside") << "已完成。**结论**：通过" << "已完成。\n\n**结论**：通过";
    QTest::newRow("device status") << "1. 泵站 (ID:P-1) - 在线" << "1. 泵站 (ID:P-1)\n   - 状态：在线";
    QTest::newRow("note after sentence") << "完成！**注：**请复核" << "完成！\n\n**注：**请复核";
    // The cell "1。2." looks like a sentence followed by a numbered item. A break there would
    // destroy the row, so table lines are left out of the splitting.
    QTest::newRow("table untouched") << "| a | b |\n|---|---|\n| 1。2. | x |" << "| a | b |\n|---|---|\n| 1。2. | x |";
    QTest::newRow("fence untouched") << "```\n说明：1. x\n## y\n```" << "```\n说明：1. x\n## y\n```";
    QTest::newRow("bold line") << "a\n**小结**\nb" << "a\n\n**小结**\n\nb";
    QTest::newRow("bullet nested under number") << "1. 一\n - 子" << "1. 一\n   - 子";
    QTest::newRow("number after bullet") << "- 甲\n2. 乙" << "- 甲\n\n2. 乙";
    QTest::newRow("runs of breaks") << "a\n\n\n\nb   " << "a\n\nb";
  }
  void markdownBoundaries() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(normalizeAiChatMarkdownBlockBoundaries(input), expected);
  }

  // One line of the session list: no Markdown marks, white space collapsed.
  void sessionPreview_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("preview");
    QTest::newRow("heading and list") << QStringLiteral("## 排放标准速览\n\n- **COD**：50 mg/L\n- 氨氮：5 mg/L")
                                      << QStringLiteral("排放标准速览 COD：50 mg/L 氨氮：5 mg/L");
    // The row of dashes disappears entirely, while the cells stay, separated by single spaces.
    QTest::newRow("table") << QStringLiteral("| 指标 | 限值 |\n| --- | --- |\n| COD | 50 |") << QStringLiteral("指标 限值 COD 50");
    // A link keeps its label and loses its address. Of a code block the fences go and the code
    // stays.
    QTest::newRow("code and link") << QStringLiteral("见 [标准](https://example.cn/a) 与 `GB 8978`\n```\nx = 1\n```")
                                   << QStringLiteral("见 标准 与 GB 8978 x = 1");
    QTest::newRow("quote and numbers") << QStringLiteral("> 注意\n1. 第一步\n2) 第二步") << QStringLiteral("注意 第一步 第二步");
    QTest::newRow("plain") << QStringLiteral("  一级 A   标准 ") << QStringLiteral("一级 A 标准");
  }
  void sessionPreview() {
    QFETCH(QString, text);
    QFETCH(QString, preview);
    QCOMPARE(aiChatSessionPreviewText(text), preview);
  }

  // Markers and emphasis are stripped. A line that names a tool, a model, a context id or a
  // temporary path is replaced as a whole, since removing just that word would leave a broken
  // sentence.
  void thinkingSummary_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bullet and emphasis") << " - **正在查阅排污许可条款** " << "正在查阅排污许可条款";
    QTest::newRow("number marker") << "2. 对比监测数据" << "对比监测数据";
    QTest::newRow("tool name about search") << "调用 kb_search 检索" << "我正在检索知识库...";
    QTest::newRow("model detail") << "routing to gpt model" << "我正在处理相关信息...";
    QTest::newRow("context id") << "读取 org_member:7 的数据" << "我正在处理相关信息...";
    QTest::newRow("temporary path") << "写入 /tmp/x.csv" << "我正在处理相关信息...";
    QTest::newRow("empty") << " * " << "";
  }
  void thinkingSummary() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(normalizeAiChatThinkingSummaryForDisplay(input), expected);
  }

  void thinkingSummariesDropRepeatsAndEmpty() {
    // Repeats are found after cleaning: "- 查阅条款" and "查阅条款" become equal and the second is
    // dropped. The null and the empty text go too, so seven entries leave four, in the order of
    // their first appearance.
    const Json list = Json::parse(R"(["- 查阅条款", null, "查阅条款", "", "kb_search", "file_id=3", "核对数据"])");
    QCOMPARE(normalizeAiChatThinkingSummariesForDisplay(list),
             (QStringList{"查阅条款", "我正在检索知识库...", "我正在处理相关信息...", "核对数据"}));
  }

  // A status such as 401 or 413 settles the message whatever the text says. With 409, a readable
  // Chinese text is passed on, unless it speaks of the server.
  void friendlyError_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("status");  // 0: none
    QTest::addColumn<QString>("expected");
    const QString generic = QString::fromUtf16(kAiChatGenericErrorText);
    QTest::newRow("401") << "任何内容" << 401 << "登录状态已失效，请重新登录。";
    QTest::newRow("413") << "" << 413 << "提交内容过大，请精简后重试。";
    QTest::newRow("409 readable") << "当前会话正在处理，请稍后重试。" << 409 << "当前会话正在处理，请稍后重试。";
    QTest::newRow("names the server") << "服务器返回内容解析失败" << 409 << generic;
    QTest::newRow("marker removed") << "[错误：额度不足" << 0 << "额度不足";
    // Removing the marker here would leave nothing to show, so the text stays as it is.
    QTest::newRow("marker alone kept") << "错误：" << 0 << "错误：";
    QTest::newRow("null") << "NULL" << 0 << generic;
    // This text is English as well, so the timeout has to be recognised before the rule that
    // replaces purely English text.
    QTest::newRow("timed out") << "read timed out" << 0 << "请求超时，请稍后重试。";
    QTest::newRow("english only") << "connection refused" << 0 << generic;
    QTest::newRow("network text kept") << "网络连接失败" << 0 << "网络连接失败";
    QTest::newRow("token in chinese") << "令牌 token 无效" << 0 << generic;
    QTest::newRow("rate") << "请求 429 次" << 0 << "请求过于频繁，请稍后再试。";
    // Cut to 120 characters with no dots added, unlike the file names and the thinking header.
    QTest::newRow("long") << QString(200, u'长') << 0 << QString(120, u'长');
  }
  void friendlyError() {
    QFETCH(QString, raw);
    QFETCH(int, status);
    QFETCH(QString, expected);
    // No row tests a real status of 0, so 0 can stand for "no status" and becomes an empty
    // optional.
    QCOMPARE(_friendlyErrorMessageFromRaw(raw, status == 0 ? std::nullopt : std::optional<int>(status)), expected);
  }

  // Trimming comes before counting: the second row has nine characters without its spaces and
  // stays whole. The tenth character in the last row is replaced by three dots.
  void thinkingHeader_data() {
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("header");
    QTest::newRow("blank") << "  " << "正在处理...";
    QTest::newRow("nine characters") << " 查阅排放标准与限值 " << "查阅排放标准与限值";
    QTest::newRow("ten characters") << "查阅排放标准与限值表" << "查阅排放标准与限值...";
  }
  void thinkingHeader() {
    QFETCH(QString, summary);
    QFETCH(QString, header);
    QCOMPARE(_truncateThinkingHeader(summary), header);
  }
};

VELTRO_TEST_MAIN(AiChatTextTest)
#include "ai_chat_text_test.moc"

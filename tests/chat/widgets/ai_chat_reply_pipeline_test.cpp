// The reply text pipeline: display normalisation, sanitising with table repair and block breaks,
// the pre-pass of formulas and file markers, the parse test and the memo.

#include "test_main.h"
#include "chat/widgets/ai_chat_reply_pipeline.h"

using namespace veltro;
using namespace veltro::chat;

// Feeds short replies to the pipeline's functions and compares the results exactly, so each blank
// and line break in the expected strings counts. The stages are tested one by one: wording for
// display, then repair of the Markdown, then the swap of formulas and file markers for numbered
// placeholders. The memo test at the end runs them through one call and counts the computations.
// The functions take text and return text, so the rows do not depend on each other. The metatype
// lets a test data column hold a token list.
Q_DECLARE_METATYPE(QList<veltro::chat::AiChatMarkdownToken>)

namespace {

// Expected token for a formula: the text is the TeX source without its dollars, and the third
// field stays empty.
AiChatMarkdownToken formula(const QString &text, bool block = false) {
  return {block ? AiChatMarkdownTokenKind::blockFormula : AiChatMarkdownTokenKind::inlineFormula, text, {}};
}
// Expected token for a file marker: the id takes the text field and the name the third, which is
// empty when the marker gives none.
AiChatMarkdownToken file(const QString &id, const QString &name = {}, bool invalid = false) {
  return {invalid ? AiChatMarkdownTokenKind::invalidFile : AiChatMarkdownTokenKind::file, id, name};
}
// Placeholder text as the pipeline itself writes it, so the expected strings need not repeat its
// special characters.
QString tok(int index) { return aiChatMarkdownTokenText(index); }

}  // namespace

class AiChatReplyPipelineTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void displayNormalisation_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // The blanks around the placeholder go with it.
    QTest::newRow("empty reply") << QStringLiteral(" [响应为空] ") << QStringLiteral("未生成回答，请重试。");
    QTest::newRow("blank placeholder") << QStringLiteral("[空响应]") << QStringLiteral("未生成回答，请重试。");
    // Just the placeholder is replaced; text that came before it stays.
    QTest::newRow("stopped after text") << QStringLiteral("前言\n[响应已停止]") << QStringLiteral("前言\n已停止生成。");
    QTest::newRow("error full-width colon") << QStringLiteral("[错误：余额不足]") << QStringLiteral("余额不足");
    QTest::newRow("error ascii colon") << QStringLiteral("[错误: x]") << QStringLiteral("x");
    // The error wrapper is taken off first and what is inside is shown as it is. Were the codes
    // looked up first, this would turn into the sentence of the next row.
    QTest::newRow("error rule before codes") << QStringLiteral("[错误：OFFICE_EVIDENCE_NOT_READY]")
                                             << QStringLiteral("OFFICE_EVIDENCE_NOT_READY");
    QTest::newRow("code in any case") << QStringLiteral("生成失败 office_evidence_not_ready")
                                      << QStringLiteral("附件内容尚未准备好，请稍后重试。");
    // Two known codes give one sentence, and it replaces the whole reply.
    QTest::newRow("first row wins") << QStringLiteral("ARTIFACT_VALIDATION_FAILED OFFICE_SOURCE_CONTENT_NOT_READY")
                                    << QStringLiteral("附件内容暂未读取完整，请确认文件可正常打开后重试。");
    // The identifier goes together with its full-width parentheses, and the two blanks left behind
    // shrink to one.
    QTest::newRow("identifier stripped") << QStringLiteral("处理失败（DATA_SOURCE_TIMEOUT）  请重试")
                                         << QStringLiteral("处理失败 请重试");
    // The blanks on both sides of the removed tag become one, while the indent at the start of the
    // line is kept.
    QTest::newRow("profile tag") << QStringLiteral("  结果 <abcdef0123456789abcd> 完成")
                                 << QStringLiteral("  结果 完成");
    // A_B has the shape of an identifier but is part of a file name. Removing it would break the
    // marker, so marker text is left out of the clean-up while DATA_X_Y right after it goes.
    QTest::newRow("file marker kept") << QStringLiteral("见 [[VELTRO_FILE:id=12|name=A_B.pdf]]（DATA_X_Y）")
                                      << QStringLiteral("见 [[VELTRO_FILE:id=12|name=A_B.pdf]]");
    QTest::newRow("formula and code names kept") << QStringLiteral("浓度 $C_0$ 与 `MAX_RATE`（DATA_X）")
                                                 << QStringLiteral("浓度 $C_0$ 与 `MAX_RATE`");
    // Between the dollar lines neither C_0 nor the placeholder is touched. After the closing line
    // the rules apply again: A_B goes and its blank remains.
    QTest::newRow("block formula lines kept") << QStringLiteral("$$\nk = C_0 [响应为空]\n$$\nA_B 完")
                                              << QStringLiteral("$$\nk = C_0 [响应为空]\n$$\n 完");
    QTest::newRow("fenced code kept") << QStringLiteral("```\nMAX_RATE = 1\n```") << QStringLiteral("```\nMAX_RATE = 1\n```");
    // Without a closing pair the dollars protect nothing: A_B is removed, and the placeholder on
    // the next line is replaced.
    QTest::newRow("unclosed block is a line") << QStringLiteral("$$ A_B\n[响应为空]") << QStringLiteral("$$\n未生成回答，请重试。");
    // An identifier needs capitals and an underscore. Office_Code has small letters and ABC has no
    // underscore, so both stay.
    QTest::newRow("mixed case kept") << QStringLiteral("Office_Code 和 ABC") << QStringLiteral("Office_Code 和 ABC");
  }
  void displayNormalisation() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(normalizeAiChatReplyForDisplay(input), expected);
  }

  // The text has a Windows line break, which must survive when no rule applies.
  void unchangedTextIsReturnedAsItIs() {
    const QString text = QStringLiteral("第一行\r\n第二行 ABC");
    const QString out = normalizeAiChatReplyForDisplay(text);
    QCOMPARE(out, text);
  }

  // The partial flag marks a reply that is still arriving. Repairs that close or complete
  // something wait for the final text, as the missing part may yet come.
  void sanitising_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank") << QStringLiteral(" \n\n ") << false << QString();
    // Two neighbouring lines with two cells each are taken as a table: the outer pipes and a
    // separator are added, the first line becoming the header.
    QTest::newRow("table without separator") << QStringLiteral("a | b\nc | d") << false
                                             << QStringLiteral("| a | b |\n| --- | --- |\n| c | d |");
    // The separator fits the two header cells, so the table is left alone, even without outer
    // pipes on the header.
    QTest::newRow("valid table kept") << QStringLiteral("a | b\n| --- | --- |") << false
                                      << QStringLiteral("a | b\n| --- | --- |");
    // The separator has two cells for three columns and is built anew with three. A final table
    // without a body also gets one empty row.
    QTest::newRow("header only, final") << QStringLiteral("a | b | c\n--- | ---") << false
                                        << QStringLiteral("| a | b | c |\n| --- | --- | --- |\n|  |  |  |");
    // No empty row while partial, since it would show above the real rows that are still to come.
    QTest::newRow("header only, partial") << QStringLiteral("a | b | c\n--- | ---") << true
                                          << QStringLiteral("| a | b | c |\n| --- | --- | --- |");
    // One line with a pipe may be ordinary text; it takes a second to make a table.
    QTest::newRow("single pipe line") << QStringLiteral("x | y") << false << QStringLiteral("x | y");
    QTest::newRow("one cell rows stay") << QStringLiteral("| a |\n| b |") << false << QStringLiteral("| a |\n| b |");
    // One fence line is an odd number, so a closing one is added; otherwise everything after it
    // would be shown as code.
    QTest::newRow("odd fence closed") << QStringLiteral("```\ncode") << false << QStringLiteral("```\ncode\n```");
    QTest::newRow("odd fence left open while partial") << QStringLiteral("```\ncode") << true << QStringLiteral("```\ncode");
    QTest::newRow("indented fence not counted") << QStringLiteral("text\n  ```") << false << QStringLiteral("text\n  ```");
    // The heading ends up after a blank line here, while _ensureMarkdownBlockBreaks alone gives a
    // single line break for the same input.
    QTest::newRow("glued heading") << QStringLiteral("结论：## 标题") << false << QStringLiteral("结论：\n\n## 标题");
    // A dash or hashes after an ordinary word stay in the line; a break is made after punctuation
    // such as the colon above.
    QTest::newRow("dash in a sentence") << QStringLiteral("价格 - 100") << false << QStringLiteral("价格 - 100");
    QTest::newRow("hash in a sentence") << QStringLiteral("a ## b") << false << QStringLiteral("a ## b");
    QTest::newRow("blank runs") << QStringLiteral("a\n\n\n\n\nb") << false << QStringLiteral("a\n\nb");
  }
  void sanitising() {
    QFETCH(QString, input);
    QFETCH(bool, partial);
    QFETCH(QString, expected);
    QCOMPARE(_sanitizeMarkdownForRender(input, partial), expected);
  }

  // This step on its own breaks a line before a heading or list marker that follows closing
  // punctuation. Fenced code and table lines pass unchanged, because a break there would alter the
  // code or split the row.
  void blockBreaks_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("heading after colon") << QStringLiteral("结论：## 标题") << QStringLiteral("结论：\n## 标题");
    QTest::newRow("numbered after full stop") << QStringLiteral("如下。1. 第一") << QStringLiteral("如下。\n1. 第一");
    QTest::newRow("bullet after word stays") << QStringLiteral("价格 - 100") << QStringLiteral("价格 - 100");
    QTest::newRow("inside a fence unchanged") << QStringLiteral("```\n结论：## 标题\n```") << QStringLiteral("```\n结论：## 标题\n```");
    QTest::newRow("table line unchanged") << QStringLiteral("| 结论：## a | b |") << QStringLiteral("| 结论：## a | b |");
    // The asterisks before the dash are an emphasis marker, not the end of a sentence, so no list
    // starts here.
    QTest::newRow("emphasis marker before") << QStringLiteral("**- x") << QStringLiteral("**- x");
  }
  void blockBreaks() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(_ensureMarkdownBlockBreaks(input), expected);
  }

  void tableHelpers() {
    QCOMPARE(_markdownTableColumnCount(QStringLiteral(" | a | b\\|c | ")), 3);
    QCOMPARE(_markdownTableColumnCount(QStringLiteral("||")), 0);
    // Empty cells are accepted between real ones and two dashes are enough, with or without a
    // colon. An empty list or a single dash is no separator.
    QVERIFY(_isMarkdownSeparatorCells({QStringLiteral(":--"), QString(), QStringLiteral("--:")}));
    QVERIFY(!_isMarkdownSeparatorCells({}));
    QVERIFY(!_isMarkdownSeparatorCells({QStringLiteral("-")}));
    QCOMPARE(_buildMarkdownTableSeparator(2), QStringLiteral("| --- | --- |"));
    // A line break inside a cell would end the table row, so it becomes a blank, and a bare pipe
    // is escaped.
    QCOMPARE(_escapeTableCell(QStringLiteral(" a|b\nc ")), QStringLiteral("a\\|b c"));
    QCOMPARE(_splitMarkdownTableRow(QStringLiteral("| a \\| b | c |")), (QStringList{QStringLiteral("a \\| b"), QStringLiteral("c")}));
    // Surplus cells are joined into the last column and empty ones skipped: b, an empty cell and d
    // give "b | d".
    QCOMPARE(_normalizeTableCells({QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("d")}, 2),
             (QStringList{QStringLiteral("a"), QStringLiteral("b | d")}));
    // With a single column the cells are joined by a blank, not by a pipe.
    QCOMPARE(_normalizeTableCells({QStringLiteral("a"), QStringLiteral("b")}, 1), QStringList{QStringLiteral("a b")});
    // Text right after a list item would be read as its continuation, so a blank line goes between
    // them. The same lines inside the fence stay as they are.
    QCOMPARE(_ensureListBlockSpacing(QStringLiteral("- a\n说明\n```\n- b\nc\n```")),
             QStringLiteral("- a\n\n说明\n```\n- b\nc\n```"));
  }

  // Each marker contains a pipe, so two in a row look like table rows with two cells. Turning them
  // into a table would cut the markers apart before the pre-pass could read them.
  void markerLinesAreNoTable() {
    const QString text = QStringLiteral("附件：\n[[VELTRO_FILE:id=1|name=a.png]]\n[[VELTRO_FILE:id=2|name=b.pdf]]");
    QCOMPARE(_sanitizeMarkdownForRender(text, false), text);
  }

  // Placeholders are numbered from 0 in every call, and the number is the token's index in the
  // list.
  void prepass_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QList<AiChatMarkdownToken>>("tokens");
    QTest::newRow("inline formula") << QStringLiteral("面积 $S=\\pi r^2$ 平方米") << (QStringLiteral("面积 ") + tok(0) + QStringLiteral(" 平方米"))
                                    << QList{formula(QStringLiteral("S=\\pi r^2"))};
    // Dollars are paired from left to right: the second one closes the formula, whose text is
    // trimmed to "5 和", and the 6 stays behind as plain text.
    QTest::newRow("two prices make a formula") << QStringLiteral("价格 $5 和 $6 元")
                                               << (QStringLiteral("价格 ") + tok(0) + QStringLiteral("6 元"))
                                               << QList{formula(QStringLiteral("5 和"))};
    QTest::newRow("escaped dollar") << QStringLiteral("\\$5") << QStringLiteral("\\$5") << QList<AiChatMarkdownToken>{};
    // Nothing but blanks between the dollars gives no token, and the text stays.
    QTest::newRow("empty formula stays") << QStringLiteral("$ $") << QStringLiteral("$ $") << QList<AiChatMarkdownToken>{};
    // The source is trimmed of its line breaks, and the placeholder gets a line end that the input
    // did not have.
    QTest::newRow("block over lines") << QStringLiteral("$$\nx^2\n$$") << (tok(0) + u'\n')
                                      << QList{formula(QStringLiteral("x^2"), true)};
    // A blank line is put in so that the block formula stands as its own paragraph. Whatever
    // follows the closing dollars on that line is dropped.
    QTest::newRow("block on one line drops the rest") << QStringLiteral("前\n$$ a+b $$ 之后")
                                                      << (QStringLiteral("前\n\n") + tok(0) + u'\n')
                                                      << QList{formula(QStringLiteral("a+b"), true)};
    // Until the closing dollars are there the text stays as typed, and the pair is not read as an
    // empty inline formula either.
    QTest::newRow("unclosed block is text") << QStringLiteral("$$ x\n下一行") << QStringLiteral("$$ x\n下一行")
                                            << QList<AiChatMarkdownToken>{};
    QTest::newRow("file marker") << QStringLiteral("见[[VELTRO_FILE:id=12|name=报告.pdf]]") << (QStringLiteral("见") + tok(0))
                                 << QList{file(QStringLiteral("12"), QStringLiteral("报告.pdf"))};
    // The keyword may be in any case and have blanks around its parts; id and name are trimmed,
    // but the name keeps its capitals.
    QTest::newRow("lower-case marker with blanks") << QStringLiteral("[[veltro_file : id = 7 | name = a.PNG ]]") << tok(0)
                                                   << QList{file(QStringLiteral("7"), QStringLiteral("a.PNG"))};
    QTest::newRow("invalid marker") << QStringLiteral("[[VELTRO_FILE_INVALID:id=9]]") << tok(0)
                                    << QList{file(QStringLiteral("9"), {}, true)};
    // A closing bracket ends the name too early for the marker to match, so the whole marker stays
    // visible as text.
    QTest::newRow("name with bracket stays text") << QStringLiteral("[[VELTRO_FILE:id=3|name=a]b.pdf]]")
                                                  << QStringLiteral("[[VELTRO_FILE:id=3|name=a]b.pdf]]") << QList<AiChatMarkdownToken>{};
    // Skipped code uses up no number: the formula after it is still token 0.
    QTest::newRow("not inside inline code") << QStringLiteral("`$a$` 和 $b$") << (QStringLiteral("`$a$` 和 ") + tok(0))
                                            << QList{formula(QStringLiteral("b"))};
    QTest::newRow("not inside a fence") << QStringLiteral("```\n$a$ [[VELTRO_FILE:id=1]]\n```")
                                        << QStringLiteral("```\n$a$ [[VELTRO_FILE:id=1]]\n```") << QList<AiChatMarkdownToken>{};
    // If the reply itself contains the two characters that enclose a placeholder, they become
    // U+FFFD. Otherwise this text would pass for token 0 with no token in the list.
    QTest::newRow("our characters in the input") << (QStringLiteral("x") + QChar(kAiChatTokenOpen) + QStringLiteral("0") + QChar(kAiChatTokenClose))
                                                 << QStringLiteral("x\uFFFD0\uFFFD") << QList<AiChatMarkdownToken>{};
  }
  void prepass() {
    QFETCH(QString, input);
    QFETCH(QString, markdown);
    QFETCH(QList<AiChatMarkdownToken>, tokens);
    const AiChatMarkdownPrepass out = aiChatMarkdownPrepass(input);
    QCOMPARE(out.markdown, markdown);
    QCOMPARE(out.tokens, tokens);
  }

  // The test accepts empty text as well as Windows line breaks, a table, dollars and a file marker
  // together.
  void parseTestAcceptsWhatTheSanitiserGives() {
    QVERIFY(_canParseMarkdownSafely(QString()));
    QVERIFY(_canParseMarkdownSafely(QStringLiteral("# 标题\r\n\r\n| a | b |\n| --- | --- |\n$x$ [[VELTRO_FILE:id=1]]")));
  }

  void renderingRunsOncePerMessageAndText() {
    AiChatReplyMemo memo;
    const QString text = QStringLiteral("a | b\nc | d\n[响应已停止]");
    const AiChatReplyRendering &first = memo.rendering(QStringLiteral("m1"), text, true);
    // The display text has the stop line reworded but the table still unrepaired; the separator
    // appears in the sanitised text only.
    QCOMPARE(first.display, QStringLiteral("a | b\nc | d\n已停止生成。"));
    QVERIFY(first.sanitized.startsWith(QStringLiteral("| a | b |\n| --- | --- |")));
    (void)memo.rendering(QStringLiteral("m1"), text, true);
    // Same id, same text and same flag: the stored result is used.
    QCOMPARE(memo.computations(), 1);
    (void)memo.rendering(QStringLiteral("m1"), text + QStringLiteral("!"), true);
    // One more character under the same id has to compute again, or a growing reply would keep its
    // old rendering.
    QCOMPARE(memo.computations(), 2);
    (void)memo.rendering(QStringLiteral("m2"), text, true);
    // retain keeps the ids it is given and removes the others, so m1 goes and m2 remains; drop
    // then removes that one by name.
    memo.retain({QStringLiteral("m2")});
    QCOMPARE(memo.size(), 1);
    memo.drop(QStringLiteral("m2"));
    QCOMPARE(memo.size(), 0);
  }
};

VELTRO_TEST_MAIN(AiChatReplyPipelineTest)
#include "ai_chat_reply_pipeline_test.moc"

// The expert's Markdown sanitiser and table repair, and the committed text of an answer being typed.

#include "test_main.h"
#include "expert/widgets/ai_expert_markdown.h"

using namespace veltro;
using namespace veltro::expert;

// Pins what the Markdown sanitiser returns for finished and for still streaming text, the table
// helpers beneath it, and how much of a half-typed answer is shown. Qt Test runs a slot once per
// row of the slot that has the same name plus _data, and QFETCH looks a column up by name, so
// names and types must agree on both sides. The incremental sanitiser is compared with the
// one-shot function, whose own results are fixed by the first table of rows.
class AiExpertMarkdownTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sanitiser_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("streaming");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one table line stays") << QStringLiteral("| a | b |") << false << QStringLiteral("| a | b |");
    // The separator fits the two headers, so the block is left alone, even with three cells in its
    // last row. Cells are padded only as part of a repair, as in the ragged row below.
    QTest::newRow("valid table stays") << QStringLiteral("| a | b |\n|---|---|\n| c | d | e |") << false
                                       << QStringLiteral("| a | b |\n|---|---|\n| c | d | e |");
    QTest::newRow("missing separator") << QStringLiteral("| a | b |\n| c | d |") << false
                                       << QStringLiteral("| a | b |\n| --- | --- |\n| c | d |");
    QTest::newRow("ragged row") << QStringLiteral("| a | b |\n| c |") << false << QStringLiteral("| a | b |\n| --- | --- |\n| c |  |");
    // Two separator cells under three headers do not fit, so the separator is rebuilt with three.
    // Final text also gains an empty data row; the streaming case below does not, as rows can
    // still arrive.
    QTest::newRow("short separator, final") << QStringLiteral("| a | b | c |\n| -- | -- |") << false
                                            << QStringLiteral("| a | b | c |\n| --- | --- | --- |\n|  |  |  |");
    QTest::newRow("short separator, streaming") << QStringLiteral("| a | b | c |\n| -- | -- |") << true
                                                << QStringLiteral("| a | b | c |\n| --- | --- | --- |");
    QTest::newRow("one cell per row stays") << QStringLiteral("a |\nb |") << false << QStringLiteral("a |\nb |");
    // An escaped pipe does not split a cell: the header counts two cells, not three, so the row
    // holding d is padded to two.
    QTest::newRow("escaped pipe stays escaped") << QStringLiteral("| a \\| b | c |\n| d |") << false
                                                << QStringLiteral("| a \\| b | c |\n| --- | --- |\n| d |  |");
    QTest::newRow("glued bullet") << QStringLiteral("结论：- 合格") << false << QStringLiteral("结论：\n- 合格");
    QTest::newRow("dash in a sentence") << QStringLiteral("温度 - 5 度") << false << QStringLiteral("温度 - 5 度");
    QTest::newRow("number in a sentence") << QStringLiteral("共 3. 5 项") << false << QStringLiteral("共 3. 5 项");
    QTest::newRow("code is never moved") << QStringLiteral("```\n结论：- 合格\n```") << false << QStringLiteral("```\n结论：- 合格\n```");
    // Without the blank line, Markdown would take the text as a continuation of the list item.
    QTest::newRow("list then text") << QStringLiteral("- a\ntext") << false << QStringLiteral("- a\n\ntext");
    QTest::newRow("list then list") << QStringLiteral("- a\n- b") << false << QStringLiteral("- a\n- b");
    QTest::newRow("open fence, final") << QStringLiteral("```\ncode") << false << QStringLiteral("```\ncode\n```");
    QTest::newRow("open fence, streaming") << QStringLiteral("```\ncode") << true << QStringLiteral("```\ncode");
    QTest::newRow("blank runs and trailing blanks") << QStringLiteral("a\n\n\n\nb  \n\n") << false << QStringLiteral("a\n\nb");
    QTest::newRow("blank text") << QStringLiteral(" \n\t ") << false << QString();
  }
  void sanitiser() {
    QFETCH(QString, input);
    QFETCH(bool, streaming);
    QFETCH(QString, expected);
    QCOMPARE(_sanitizeMarkdownForRender(input, streaming), expected);
  }

  void cellEscaping() {
    // The bare pipe gains a backslash, the escaped one does not get a second, and the line break
    // becomes a space because a table row must stay on one line.
    QCOMPARE(_escapeTableCell(QStringLiteral(" a|b \\| c\nd ")), QStringLiteral("a\\|b \\| c d"));
    QCOMPARE(_buildMarkdownTableRow({QString(), QString()}), QStringLiteral("|  |  |"));
    // A single line cannot be a table; the empty list is the answer for "nothing to repair".
    QCOMPARE(_repairMalformedTableBlock({QStringLiteral("| a |")}, false), QStringList());
  }

  // The streaming sanitiser keeps what it sanitised before a safe break: at every length of a typed
  // answer its result is the whole text sanitised again.
  void streamingSanitizerEqualsTheWholeText_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("keeps");
    QTest::newRow("paragraphs, tables, lists, code") << QStringLiteral(
        "关于排放，要点如下：\n\n## 限值\n\n| 指标 | 限值 |\n| COD | 50 |\n\n说明一段。结论：- 合格\n\n1. 记录\n2. 上报\n\n"
        "  - 缩进的项\n\n```\ncode\n\nmore\n```\n\n之后的段落 $x^2$\n\n$$\nk = 1\n$$\n\n末尾 | a | b |\n结束") << true;
    // The blank lines after the fence may belong to the code, so none of them may count as a safe
    // break while the fence stays open.
    QTest::newRow("open fence") << QStringLiteral("文字\n\n```\n代码\n\n仍是代码\n\n再一段\n\n最后") << false;
    // Backticks that open and close within a line, or that follow text, open no fence, so the
    // later blank lines still allow a prefix to be kept.
    QTest::newRow("inline backticks") << QStringLiteral("用 ```x``` 表示\n\n下一段 `````\n\n再一段\n\n完") << true;
    QTest::newRow("trailing blanks on a table row") << QStringLiteral("| a | b |   \n\n段落\n\n| c |\n| d |\n\n尾") << false;
  }
  void streamingSanitizerEqualsTheWholeText() {
    QFETCH(QString, answer);
    QFETCH(bool, keeps);
    // One object serves the whole loop, because the state it carries from one length to the next
    // is what is being tested.
    AiExpertStreamingSanitizer sanitizer;
    // Growing by one UTF-16 unit also stops inside markers, for example after one or two of a
    // fence's three backticks.
    for (qsizetype length = 0; length <= answer.size(); ++length) {
      const QString shown = answer.left(length);
      QCOMPARE(sanitizer.sanitize(shown), _sanitizeMarkdownForRender(shown, true));
    }
    // Equality alone would also hold for a sanitiser that redoes everything each time; this shows
    // whether a prefix was really kept.
    QCOMPARE(sanitizer.keptLength() > 0, keeps);
  }

  void committedText_data() {
    QTest::addColumn<bool>("typing");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Text after the last line break is held back while typing, and the break goes with it.
    QTest::newRow("typing hides the open line") << true << QStringLiteral("a\nb") << QStringLiteral("a");
    QTest::newRow("typing, one line") << true << QStringLiteral("abc") << QString();
    QTest::newRow("done shows all") << false << QStringLiteral("a\nb") << QStringLiteral("a\nb");
  }
  void committedText() {
    QFETCH(bool, typing);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(aiExpertCommittedText(typing, text), expected);
  }
};

VELTRO_TEST_MAIN(AiExpertMarkdownTest)
#include "ai_expert_markdown_test.moc"

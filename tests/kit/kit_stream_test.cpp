// The streamed Markdown block: where top-level blocks begin and end, that a text built in fragments
// is the text built at once, that a step renders and lays out only the blocks it changed, frame
// batching, the height-change signals, the rendering of each element, and the widget: its pictures
// at both window sizes, links, selection and copy.
#include "test_main.h"

#include "kit/app_style.h"
#include "kit/frame_batcher.h"
#include "kit/markdown_blocks.h"
#include "kit/markdown_renderer.h"
#include "kit/streaming_markdown.h"
#include "kit/streaming_text_view.h"
#include "kit/theme.h"

#include "layout_walker.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QVBoxLayout>

using namespace veltro::kit;

namespace {

// A chat-sized answer with every kind of block.
const QString kAnswer = QStringLiteral(
    "# 废水排放检查要点\n"
    "\n"
    "根据《排污许可管理条例》，企业应当**按证排污**，*如实*记录台账，并使用 `upload_report` 提交。\n"
    "\n"
    "## 需要准备的材料\n"
    "\n"
    "1. 排污许可证副本\n"
    "2. 自行监测方案\n"
    "   - 月度监测报告\n"
    "   - 年度执行报告\n"
    "3. 在线监测数据\n"
    "\n"
    "> 注意：超标排放将被责令改正并处以罚款。\n"
    "\n"
    "```python\n"
    "def within_limit(value, limit=50):\n"
    "\n"
    "    return value <= limit\n"
    "```\n"
    "\n"
    "| 指标 | 排放限值 | 单位 |\n"
    "|:---|:---:|---:|\n"
    "| COD | 50 | mg/L |\n"
    "| 氨氮 | 5 | mg/L |\n"
    "\n"
    "---\n"
    "\n"
    "详见[生态环境部网站](https://www.mee.gov.cn)。\n");

// Turns each block into "kind:source", so a failed comparison prints readable text. In "text\n#
// Title\nmore\n" the heading has start 5 and length 8, which gives "heading:# Title\n". The
// block's range must lie inside the text, because sliced() does not clip.
QStringList describe(QStringView text, const QList<MarkdownBlock> &blocks) {
  QStringList out;
  for (const MarkdownBlock &block : blocks) {
    out << markdownBlockKindName(block.kind) + u':' + text.sliced(block.start, block.length).toString();
  }
  return out;
}

// Reads the rendered text from a default position to the end. Two instances with equal blocks but
// a stale rendering in one of them still compare unequal here.
QString shown(const StreamingMarkdown &markdown) { return markdown.plainText({}, markdown.endPosition()); }

// Counts the events of one type that reach an object.
class EventCounter : public QObject {
 public:
  // Counting starts with this call, so a test creates the counter only after the events it does
  // not want to count have been delivered.
  EventCounter(QObject *target, QEvent::Type type) : m_type(type) { target->installEventFilter(this); }
  int count = 0;

 protected:
  // Returning false lets the event go on to the target. Returning true would swallow it, and a
  // watched widget would no longer paint or lay itself out.
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == m_type) ++count;
    return false;
  }

 private:
  QEvent::Type m_type;
};

// A point of the view over a link, found by probing the laid-out text.
std::optional<QPoint> linkPoint(const StreamingMarkdown &markdown, const QString &url) {
  // The grid is 2 pixels down by 4 across, fine enough to hit a word of text without asking for
  // every pixel. The first hit in reading order is returned, so the point is near the link's top
  // edge.
  for (int y = 0; y < markdown.height(); y += 2) {
    for (int x = 0; x < markdown.width(); x += 4) {
      if (markdown.anchorAt(QPointF(x, y)) == url) return QPoint(x, y);
    }
  }
  return std::nullopt;
}

// Counts exact matches only. Masking with 0xFFFFFF drops the alpha byte, and the comparison adds 0
// or 1. Blended pixels at the edges of glyphs do not match, so thin text scores far lower than a
// filled box.
int countColour(const QImage &image, const QColor &colour) {
  int count = 0;
  const QRgb wanted = colour.rgb();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF);
  }
  return count;
}

}  // namespace

// Qt Test runs the private slots in order of declaration and feeds a slot the rows of the slot
// with the same name plus "_data". Q_OBJECT in a .cpp file is why the .moc file is included at the
// end.
class KitStreamTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs once before the first test, so the widgets and styles made later all start from the same
  // theme.
  void initTestCase() { applyTheme(*qApp, Theme::application()); }

  // ---- The block split ----

  void splitsTopLevelBlocks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("blocks");
    // The blank line belongs to the paragraph before it. In every row the blocks joined together
    // give back the whole text, with no gap and no overlap.
    QTest::newRow("paragraphs") << QStringLiteral("one\ntwo\n\nthree\n")
                                << QStringList{QStringLiteral("paragraph:one\ntwo\n\n"), QStringLiteral("paragraph:three\n")};
    QTest::newRow("heading right after a paragraph")
        << QStringLiteral("text\n# Title\nmore\n")
        << QStringList{QStringLiteral("paragraph:text\n"), QStringLiteral("heading:# Title\n"), QStringLiteral("paragraph:more\n")};
    // Right under a line of text "---" underlines a heading. The thematic break row below has a
    // blank line before its marker, and there it is a rule.
    QTest::newRow("setext heading") << QStringLiteral("Title\n---\nnext\n")
                                    << QStringList{QStringLiteral("heading:Title\n---\n"), QStringLiteral("paragraph:next\n")};
    QTest::newRow("fence with blank lines")
        << QStringLiteral("```\ncode\n\n\n# not a heading\n```\nafter\n")
        << QStringList{QStringLiteral("code:```\ncode\n\n\n# not a heading\n```\n"), QStringLiteral("paragraph:after\n")};
    // A fence without a closing line runs to the end of the text, so the "- b" after a blank line
    // is still code and starts no list.
    QTest::newRow("fence still open") << QStringLiteral("text\n\n~~~py\na\n\n- b\n")
                                      << QStringList{QStringLiteral("paragraph:text\n\n"), QStringLiteral("code:~~~py\na\n\n- b\n")};
    // Only a fence of the same character and at least the same length closes this one. Neither the
    // backticks nor the three tildes end a block opened by four tildes.
    QTest::newRow("other fence inside a fence")
        << QStringLiteral("~~~~\n```\n~~~\n~~~~\ntext\n")
        << QStringList{QStringLiteral("code:~~~~\n```\n~~~\n~~~~\n"), QStringLiteral("paragraph:text\n")};
    // The two spaces before "more of a" keep it in the first item despite the blank line. "after"
    // has no indent and follows a blank line, so it ends the list.
    QTest::newRow("list with blank lines and continuation")
        << QStringLiteral("- a\n\n  more of a\n- b\n\nafter\n")
        << QStringList{QStringLiteral("list:- a\n\n  more of a\n- b\n\n"), QStringLiteral("paragraph:after\n")};
    QTest::newRow("nested lists") << QStringLiteral("1. a\n   - b\n     - c\n2. d\n")
                                  << QStringList{QStringLiteral("list:1. a\n   - b\n     - c\n2. d\n")};
    // The blank line sits inside a fence that itself sits inside an item, so it must end neither
    // of them.
    QTest::newRow("fence with a blank line in a list item")
        << QStringLiteral("- a\n  ```\n  x\n\n  y\n  ```\n- b\n\ntext\n")
        << QStringList{QStringLiteral("list:- a\n  ```\n  x\n\n  y\n  ```\n- b\n\n"), QStringLiteral("paragraph:text\n")};
    QTest::newRow("another bullet starts another list")
        << QStringLiteral("- a\n+ b\n") << QStringList{QStringLiteral("list:- a\n"), QStringLiteral("list:+ b\n")};
    // Only an ordered list that starts at 1 may interrupt a paragraph; otherwise a sentence
    // wrapped before "2." would turn into a list.
    QTest::newRow("a number other than 1 does not interrupt a paragraph")
        << QStringLiteral("text\n2. more text\n") << QStringList{QStringLiteral("paragraph:text\n2. more text\n")};
    // "b" has no marker but continues the quoted paragraph. The blank line ends the quote, so ">
    // c" opens a second one.
    QTest::newRow("a lazy line stays in its quote")
        << QStringLiteral("> a\nb\n\n> c\n") << QStringList{QStringLiteral("quote:> a\nb\n\n"), QStringLiteral("quote:> c\n")};
    QTest::newRow("table") << QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\ntext\n")
                           << QStringList{QStringLiteral("table:| a | b |\n|---|---|\n| 1 | 2 |\n\n"), QStringLiteral("paragraph:text\n")};
    QTest::newRow("thematic break") << QStringLiteral("a\n\n***\nb\n")
                                    << QStringList{QStringLiteral("paragraph:a\n\n"), QStringLiteral("rule:***\n"), QStringLiteral("paragraph:b\n")};
    // Four spaces make code only because a blank line precedes them; directly under "a" the line
    // would continue the paragraph.
    QTest::newRow("indented code") << QStringLiteral("a\n\n    code\n\nb\n")
                                   << QStringList{QStringLiteral("paragraph:a\n\n"), QStringLiteral("code:    code\n\n"), QStringLiteral("paragraph:b\n")};
    // A lone CR ends a line as LF and CRLF do. The expected slices keep the original characters,
    // so offsets are counted in the unconverted text.
    QTest::newRow("CRLF and CR line ends")
        << QStringLiteral("a\r\n\r\n# h\rb\r\n")
        << QStringList{QStringLiteral("paragraph:a\r\n\r\n"), QStringLiteral("heading:# h\r"), QStringLiteral("paragraph:b\r\n")};
    // Without its line end the last line can still change meaning: a streamed "#" may become a
    // heading or a word such as "#tag". It stays in the open paragraph until the line is complete.
    QTest::newRow("an unfinished line decides nothing")
        << QStringLiteral("para\n# Tit") << QStringList{QStringLiteral("paragraph:para\n# Tit")};
    // Here the blank line has already closed the paragraph, so the partial line can only belong to
    // a new block.
    QTest::newRow("after a closed block it does")
        << QStringLiteral("para\n\nnext para") << QStringList{QStringLiteral("paragraph:para\n\n"), QStringLiteral("paragraph:next para")};
    // In a list the blank line closes nothing yet, since an indented line after it continues the
    // item.
    QTest::newRow("but not in an open list")
        << QStringLiteral("- a\n\n  b") << QStringList{QStringLiteral("list:- a\n\n  b")};
    // Leading blank lines have no block before them to join, so they go to the first one, which
    // then starts at offset 0.
    QTest::newRow("leading blank lines") << QStringLiteral("\n\n# h") << QStringList{QStringLiteral("heading:\n\n# h")};
    QTest::newRow("empty") << QString() << QStringList{};
  }

  void splitsTopLevelBlocks() {
    QFETCH(QString, text);
    QFETCH(QStringList, blocks);
    const QList<MarkdownBlock> split = MarkdownBlockSplitter::split(text);
    QCOMPARE(describe(text, split), blocks);
    // The loop stops before the last block, because no later line has decided that one. For
    // "text\n# Title\nmore\n" the paragraph's decidedAt must be above 5, where the heading starts,
    // and at most 18, the text's size.
    for (qsizetype i = 0; i + 1 < split.size(); ++i) {
      // A finished block was decided by the whole first line of the next one.
      QVERIFY(split[i].decidedAt > split[i + 1].start);
      QVERIFY(split[i].decidedAt <= text.size());
    }
  }

  void appendingInFragmentsEqualsAFreshParse_data() {
    QTest::addColumn<int>("fragment");
    // Size 1 cuts between every two characters, also inside "\r\n", "**" and entities. Size 64 can
    // bring several lines in one step. The size serves as the row's name.
    for (const int size : {1, 3, 7, 20, 64}) QTest::newRow(qPrintable(QString::number(size))) << size;
  }

  void appendingInFragmentsEqualsAFreshParse() {
    QFETCH(int, fragment);
    // Adds what the answer lacks: CRLF, task items, an image and entities, each of which a
    // fragment may cut in two.
    const QString text = kAnswer + QStringLiteral("\r\n- [ ] 待办\n- [x] 已办\n\n![流程图](flow.png) &amp; &#x4E2D;\n");
    StreamingMarkdown streamed;
    streamed.setWidth(600);
    // A bare splitter runs beside the full object, so a failure shows whether the split or the
    // rendering on top of it went wrong.
    MarkdownBlockSplitter splitter;
    for (qsizetype at = 0; at < text.size(); at += fragment) {
      streamed.appendText(QStringView(text).sliced(at, std::min<qsizetype>(fragment, text.size() - at)));
      // The splitter gets the whole text so far and the offset where the new part begins. With
      // fragments of 7 the second step passes 14 characters and 7, meaning the first seven are
      // unchanged. The min() clips the last, shorter fragment.
      splitter.update(QStringView(text).first(std::min<qsizetype>(at + fragment, text.size())), at);
    }
    StreamingMarkdown fresh;
    fresh.setWidth(600);
    fresh.setText(text);
    QCOMPARE(streamed.blocks(), MarkdownBlockSplitter::split(text));
    QCOMPARE(splitter.blocks(), MarkdownBlockSplitter::split(text));
    QCOMPARE(streamed.blocks(), fresh.blocks());
    // Equal blocks do not prove equal layouts: a block kept from an earlier step with a stale
    // height would show up only here.
    QCOMPARE(streamed.height(), fresh.height());
    QCOMPARE(shown(streamed), shown(fresh));
  }

  void aReplacementKeepsTheSharedFinishedBlocks() {
    StreamingMarkdown markdown;
    markdown.setWidth(600);
    markdown.setText(kAnswer);
    const int blocks = int(markdown.blocks().size());
    const StreamingMarkdown::Stats before = markdown.stats();
    // The engine rewrites the last paragraph: only it is rendered again.
    QString changed = kAnswer;
    changed.replace(QStringLiteral("详见"), QStringLiteral("请参阅"));
    // The replaced word is in the last paragraph and grows from two characters to three. All
    // earlier blocks keep their offsets and their source, which is what allows them to be kept.
    markdown.setText(changed);
    QCOMPARE(markdown.stats().renders - before.renders, 1);
    QCOMPARE(int(markdown.blocks().size()), blocks);
    StreamingMarkdown fresh;
    fresh.setWidth(600);
    fresh.setText(changed);
    QCOMPARE(shown(markdown), shown(fresh));
    QCOMPARE(markdown.height(), fresh.height());

    // A change in the first heading's line redoes everything after it.
    changed.replace(0, 1, QStringLiteral("X"));
    // The line now reads "X " and the title. Without its "#" it is a paragraph, so the kind of the
    // first block changes and not just its text.
    markdown.setText(changed);
    QCOMPARE(markdown.blocks(), MarkdownBlockSplitter::split(changed));
    QCOMPARE(markdown.blocks().first().kind, MarkdownBlockKind::Paragraph);
  }

  // ---- Cached layouts ----

  void onlyTheOpenBlockIsRenderedAndLaidOutAgain() {
    StreamingMarkdown markdown;
    markdown.setWidth(500);
    QString text;
    // Each of these ten paragraphs ends with a blank line and is therefore finished. The text
    // added after the loop has no line end and forms the eleventh, open block.
    for (int i = 0; i < 10; ++i) text += QStringLiteral("第 %1 段，已经说完的话。\n\n").arg(i);
    text += QStringLiteral("正在说");
    markdown.setText(text);
    QCOMPARE(markdown.blocks().size(), 11);
    StreamingMarkdown::Stats stats = markdown.stats();
    // The width was set before the text, so each block is rendered once and laid out once, and the
    // differences below start from a clean count.
    QCOMPARE(stats.renders, 11);
    QCOMPARE(stats.layouts, 11);

    markdown.appendText(QStringLiteral("的这一段"));
    QCOMPARE(markdown.stats().renders - stats.renders, 1);
    QCOMPARE(markdown.stats().layouts - stats.layouts, 1);
    stats = markdown.stats();

    // A complete heading line finishes the paragraph: the finished block and the new open one.
    markdown.appendText(QStringLiteral("。\n## 小结\n"));
    // The ten finished paragraphs, the one just completed by its full stop, and the heading.
    QCOMPARE(markdown.blocks().size(), 12);
    QCOMPARE(markdown.stats().renders - stats.renders, 2);
    QCOMPARE(markdown.stats().layouts - stats.layouts, 2);
    stats = markdown.stats();

    // The paragraph that a line of its own finished keeps the rendering it had as the open block.
    markdown.appendText(QStringLiteral("\n"));
    // Appended apart from the line break, so that the heading is closed in one step and the next
    // paragraph opens in another.
    markdown.appendText(QStringLiteral("结尾"));
    QCOMPARE(markdown.stats().renders - stats.renders, 2);  // the heading, then the new paragraph
    stats = markdown.stats();

    // A new width lays every block out once and renders none.
    QVERIFY(markdown.setWidth(300) != StreamingMarkdown::Change::None);
    QCOMPARE(markdown.stats().renders, stats.renders);
    // By now there are 13 blocks: eleven paragraphs, the heading and the closing paragraph. Line
    // wrapping depends on the width, while the rendered content does not.
    QCOMPARE(markdown.stats().layouts - stats.layouts, int(markdown.blocks().size()));
    QCOMPARE(markdown.setWidth(300), StreamingMarkdown::Change::None);
  }

  // ---- Frame batching ----

  // Objects that change (formula pictures that came) render again only the blocks that show them;
  // without an address test, every block that shows any object, and never a block without one.
  void reloadingObjectsRendersOnlyTheBlocksThatShowThem() {
    StreamingMarkdown markdown;
    markdown.setWidth(500);
    QHash<QString, QImage> pictures;
    // The lambda holds the map by reference, so a picture inserted later changes the answer
    // without a new resolver. Addresses outside "own:" get nullopt, meaning the resolver has no
    // object for them. An "own:" address without a picture yet gets a text placeholder.
    markdown.setObjectResolver([&pictures](const QString &address) -> std::optional<MarkdownInlineObject> {
      if (!address.startsWith(QLatin1String("own:"))) return std::nullopt;
      if (pictures.contains(address)) return MarkdownInlineObject{pictures.value(address), {}, {}, {}};
      return MarkdownInlineObject{{}, QStringLiteral("[%1]").arg(address), {}, {}};
    });
    // Blocks 1 and 3 hold the objects and blocks 0, 2 and 4 are plain text. Block 3 also has a web
    // image for which the resolver returns nullopt.
    markdown.setText(QStringLiteral("开头一段。\n\n甲 ![](own:a) 乙\n\n中间一段。\n\n丙 ![](own:b) 与 ![](https://example.com/p.png)\n\n结尾。"));
    QCOMPARE(markdown.blocks().size(), 5);
    const StreamingMarkdown::Stats before = markdown.stats();
    const int height = markdown.height();

    // At 120 pixels the picture is much taller than a line of text, so block 1 must grow when it
    // replaces the placeholder.
    QImage tall(40, 120, QImage::Format_ARGB32_Premultiplied);
    tall.fill(Qt::black);
    pictures.insert(QStringLiteral("own:a"), tall);
    QCOMPARE(markdown.reloadObjects([](const QString &address) { return address == u"own:a"; }),
             StreamingMarkdown::Change::NewHeight);
    QCOMPARE(markdown.stats().renders - before.renders, 1);
    QVERIFY(markdown.height() > height);
    // Nothing above the block with the new picture changed, so a repaint can start at its top.
    QCOMPARE(markdown.changedTop(), markdown.blockTop(1));
    // The blocks below moved down with the taller one.
    StreamingMarkdown fresh;
    // Built from nothing with the same pictures, this instance gives the positions that the partly
    // updated one must reach as well.
    fresh.setWidth(500);
    fresh.setObjectResolver([&pictures](const QString &address) -> std::optional<MarkdownInlineObject> {
      if (!address.startsWith(QLatin1String("own:"))) return std::nullopt;
      if (pictures.contains(address)) return MarkdownInlineObject{pictures.value(address), {}, {}, {}};
      return MarkdownInlineObject{{}, QStringLiteral("[%1]").arg(address), {}, {}};
    });
    fresh.setText(markdown.text());
    QCOMPARE(markdown.height(), fresh.height());
    QCOMPARE(markdown.blockTop(4), fresh.blockTop(4));

    // Nothing shows "own:c": no block is rendered again.
    QCOMPARE(markdown.reloadObjects([](const QString &address) { return address == u"own:c"; }),
             StreamingMarkdown::Change::None);
    QCOMPARE(markdown.stats().renders - before.renders, 1);
    // All objects changed: the two blocks with objects (the link-only image counts as asked for).
    (void)markdown.reloadObjects();
    // The count runs from before the first reload: one render for "own:a" then, none for "own:c",
    // and two now for blocks 1 and 3.
    QCOMPARE(markdown.stats().renders - before.renders, 3);
  }

  // A long text shows over a few frames, about 2,000 new characters each and whole paragraphs
  // where it can; text() is the whole text all along and the end result is that of one step.
  void aLongTextComesOverAFewFrames() {
    StreamingTextView view;
    view.resize(500, 300);
    QString text;
    for (int i = 0; i < 300; ++i) text += QStringLiteral("第 %1 段：排放口的在线监测数据按小时上传，超标时立即报告。\n\n").arg(i);
    // More than 8,192 characters cannot arrive in fewer than five steps of at most 2,048, so the
    // text has to be spread over frames.
    QVERIFY(text.size() > 4 * 2048);
    view.setText(text);
    QCOMPARE(view.text(), text);
    QList<qsizetype> shown;
    QElapsedTimer waited;
    waited.start();
    // Polls with the event loop running, since frames come only from there. The ten-second limit
    // keeps a stalled view from hanging the run; the comparison after the loop then fails.
    while (view.markdown().text().size() < text.size() && waited.elapsed() < 10000) {
      QTest::qWait(2);
      const qsizetype now = view.markdown().text().size();
      // Records a size only when it differs from the last one, so the list holds one entry for
      // each observed step however often the loop polls.
      if (shown.isEmpty() || shown.last() != now) shown << now;
      QCOMPARE(view.text(), text);
    }
    QCOMPARE(view.markdown().text(), text);
    QVERIFY2(shown.size() >= 4, qPrintable(QString::number(shown.size())));
    qsizetype before = 0;
    for (const qsizetype size : std::as_const(shown)) {
      QVERIFY(size - before <= 2048);
      // Each frame's slice ends after a blank line (but the last).
      if (size < text.size()) QVERIFY(QStringView(text).first(size).endsWith(u"\n\n"));
      before = size;
    }
    StreamingMarkdown whole;
    // The reference takes its width from the view, because the heights compared below depend on
    // where the lines wrap.
    whole.setWidth(view.markdown().width());
    whole.setText(text);
    QCOMPARE(view.markdown().blocks(), whole.blocks());
    QCOMPARE(view.markdown().height(), whole.height());

    // A replacement that shares all but its end renders only the new end, in one frame.
    const StreamingMarkdown::Stats stats = view.markdown().stats();
    // The old text ends with a blank line, so the five added characters form a block of their own
    // and no existing block changes.
    view.setText(text + QStringLiteral("结尾一段。"));
    QTRY_COMPARE(view.markdown().text().size(), text.size() + 5);
    QCOMPARE(view.markdown().stats().renders - stats.renders, 1);
  }

  void theBatcherServesRequestsOfOneTurnWithOneFrame() {
    FrameBatcher batcher;
    QSignalSpy frames(&batcher, &FrameBatcher::frame);
    for (int i = 0; i < 50; ++i) batcher.request();
    QVERIFY(batcher.isPending());
    QVERIFY(frames.wait(1000));
    // Gives a surplus second frame time to arrive. Counting right after the first signal could
    // miss it.
    veltro::test::settle();
    QCOMPARE(frames.count(), 1);
  }

  void framesComeAtMostOncePer16Ms() {
    FrameBatcher batcher;
    QList<qint64> at;
    QElapsedTimer clock;
    clock.start();
    connect(&batcher, &FrameBatcher::frame, &batcher, [&] { at << clock.nsecsElapsed(); });
    // Asks every 2 ms, far more often than frames may come, so the gaps measured below are set by
    // the batcher and not by a lack of requests.
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    connect(&feeder, &QTimer::timeout, &batcher, &FrameBatcher::request);
    feeder.start(2);
    QTRY_VERIFY_WITH_TIMEOUT(at.size() >= 6, 5000);
    feeder.stop();
    // Six frames give at least five gaps. The times are in nanoseconds, and 15.5 ms leaves half a
    // millisecond for timer jitter below the nominal 16.
    for (qsizetype i = 1; i < at.size(); ++i) QVERIFY2(at[i] - at[i - 1] >= 15'500'000, qPrintable(QString::number(at[i] - at[i - 1])));
  }

  void theViewAppliesManyAppendsOfOneFrameInOneStep() {
    StreamingTextView view;
    view.resize(500, 200);
    view.show();
    view.setText(QStringLiteral("开头"));
    // Waits until the first text has been applied; its render would otherwise be counted among
    // those of the appends.
    QTRY_COMPARE(view.markdown().text(), QStringLiteral("开头"));
    const int renders = view.markdown().stats().renders;
    QString expected = QStringLiteral("开头");
    for (int i = 0; i < 40; ++i) {
      view.appendText(QStringLiteral("字"));
      expected += QStringLiteral("字");
    }
    QCOMPARE(view.text(), expected);
    // The loop above never returned to the event loop, so no frame could run: text() already has
    // everything while the shown document is unchanged.
    QCOMPARE(view.markdown().stats().renders, renders);  // nothing applied yet
    QTRY_COMPARE(view.markdown().text(), expected);
    veltro::test::settle();
    QCOMPARE(view.markdown().stats().renders - renders, 1);
  }

  // ---- Height changes ----

  void aStepSaysWhetherTheHeightChanged() {
    StreamingMarkdown markdown;
    markdown.setWidth(400);
    QCOMPARE(markdown.appendText(QStringLiteral("短句")), StreamingMarkdown::Change::NewHeight);
    const int height = markdown.height();
    QCOMPARE(markdown.appendText(QStringLiteral("还是一行")), StreamingMarkdown::Change::SameHeight);
    QCOMPARE(markdown.height(), height);
    QCOMPARE(markdown.changedTop(), 0);
    // Sixty characters would have to be under 7 pixels wide to fit on one line of 400 pixels.
    QCOMPARE(markdown.appendText(QString(60, QChar(0x5B57))), StreamingMarkdown::Change::NewHeight);  // wraps
    QVERIFY(markdown.height() > height);
    markdown.appendText(QStringLiteral("\n\n第二段"));
    const int secondTop = markdown.blockTop(1);
    QVERIFY(secondTop > 0);
    // The open paragraph has room left on its line. Its text changes but its height does not, so a
    // repaint from its top is enough.
    QCOMPARE(markdown.appendText(QStringLiteral("继续")), StreamingMarkdown::Change::SameHeight);
    QCOMPARE(markdown.changedTop(), secondTop);  // the first paragraph needs no repaint
    // An empty fragment must not cost a repaint, so it is told apart from a change that keeps the
    // height.
    QCOMPARE(markdown.appendText(QString()), StreamingMarkdown::Change::None);
  }

  void theViewRepaintsOrAsksForANewHeight() {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new StreamingTextView(&window);
    layout->addWidget(view);
    // The stretch takes the spare room of the window, so the view gets the height it asks for and
    // not the full 400 pixels.
    layout->addStretch();
    window.resize(500, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy heights(view, &StreamingTextView::heightChanged);
    view->setText(QStringLiteral("第一行"));
    QVERIFY(heights.wait(1000));
    QTRY_COMPARE(view->height(), view->markdown().height());
    // Lets the paints and layout requests of the first text run out before the counters are
    // installed, so they count only what the next append causes.
    veltro::test::settle();

    EventCounter layoutRequests(&window, QEvent::LayoutRequest);
    EventCounter paints(view, QEvent::Paint);
    heights.clear();
    view->appendText(QStringLiteral("，同一行"));
    // The paint proves that the append was applied. Without this wait the two zero counts below
    // would also hold if nothing had happened yet.
    QTRY_VERIFY(paints.count > 0);
    veltro::test::settle();
    QCOMPARE(heights.count(), 0);
    QCOMPARE(layoutRequests.count, 0);

    // A second paragraph must raise the height, so the step now has to reach the parent's layout
    // as well as the signal.
    view->appendText(QStringLiteral("\n\n第二段"));
    QVERIFY(heights.wait(1000));
    QCOMPARE(heights.constFirst().constFirst().toInt(), view->markdown().height());
    QTRY_VERIFY(layoutRequests.count > 0);
    QTRY_COMPARE(view->height(), view->markdown().height());
  }

  // ---- Rendering ----

  void rendersEachElement_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("plain");
    QTest::newRow("emphasis") << QStringLiteral("a *b* **c** ~~d~~ `e`") << QStringLiteral("a b c d e");
    // The marker changes with depth, and a tab separates it from the text. That tab is part of the
    // document and therefore also of copied text.
    QTest::newRow("bullets by depth") << QStringLiteral("- a\n  - b\n    - c\n")
                                      << QStringLiteral("\u2022\ta\n\u25E6\tb\n\u25AA\tc");
    QTest::newRow("numbers from the start") << QStringLiteral("3. c\n4. d\n") << QStringLiteral("3.\tc\n4.\td");
    QTest::newRow("tasks") << QStringLiteral("- [ ] a\n- [x] b\n") << QStringLiteral("\u2610\ta\n\u2611\tb");
    // The empty line inside the fence survives, and the leading tab comes out as four spaces.
    QTest::newRow("code keeps blank lines") << QStringLiteral("```\nx = 1\n\n\ty\n```\n")
                                            << QStringLiteral("x = 1\n\n    y");
    QTest::newRow("image as its alt text") << QStringLiteral("![流程图](http://x/y.png)") << QStringLiteral("流程图");
    // A reference to character 0 gives the replacement character U+FFFD, and an unknown name stays
    // as it was typed.
    QTest::newRow("entities") << QStringLiteral("&amp; &lt; &#x4E2D; &#0; &bogus;")
                              << QStringLiteral("& < 中 \uFFFD &bogus;");
    // Tags are shown literally and not interpreted. The two source blocks are one "\n" apart
    // because toPlainText() puts a single one between text blocks.
    QTest::newRow("raw HTML stays text") << QStringLiteral("<b>x</b>\n\n<div>y</div>")
                                         << QStringLiteral("<b>x</b>\n<div>y</div>");
    // A source line break normally becomes a space, as between "and" and "English". Between two
    // Chinese characters it vanishes, since the script puts no spaces between words.
    QTest::newRow("no space at a line break between Chinese") << QStringLiteral("中文\n换行 and\nEnglish")
                                                             << QStringLiteral("中文换行 and English");
    QTest::newRow("hard break") << QStringLiteral("a  \nb") << QStringLiteral("a\nb");
  }

  void rendersEachElement() {
    QFETCH(QString, markdown);
    QFETCH(QString, plain);
    QTextDocument document;
    // Goes straight to the renderer with the whole source and one document, so neither the block
    // split nor cached layouts play a part.
    MarkdownRenderer(MarkdownStyle::fromTheme(Theme::current())).render(markdown, &document);
    // The empty blocks a document keeps around a frame take no room; they are not compared.
    QString text = document.toPlainText();
    while (text.startsWith(u'\n')) text.remove(0, 1);
    while (text.endsWith(u'\n')) text.chop(1);
    QCOMPARE(text, plain);
  }

  void rendersStructureWithThemeFormats() {
    const MarkdownStyle style = MarkdownStyle::fromTheme(Theme::current());
    QTextDocument document;
    MarkdownRenderer(style).render(kAnswer, &document);

    QTextBlock first = document.begin();
    QCOMPARE(first.blockFormat().headingLevel(), 1);
    QCOMPARE(first.charFormat().font().pixelSize(), style.headings[0].pixelSize());

    QList<QTextTable *> tables;
    QList<QTextFrame *> codeFrames;
    for (QTextFrame *frame : document.rootFrame()->childFrames()) {
      // QTextTable derives from QTextFrame, so childFrames() returns both kinds and the cast sorts
      // them. Frames nested in other frames are not listed.
      if (auto *table = qobject_cast<QTextTable *>(frame)) {
        tables << table;
      } else {
        codeFrames << frame;
      }
    }
    // The block quote's bar and the grid.
    QCOMPARE(tables.size(), 2);
    // Frames come in document order and the quote stands before the table in the answer, so the
    // last table is the grid and the first is the quote.
    QTextTable *grid = tables.last();
    // The header and two data rows; the line of dashes and colons only sets the alignment.
    QCOMPARE(grid->rows(), 3);
    QCOMPARE(grid->columns(), 3);
    QCOMPARE(grid->cellAt(0, 1).firstCursorPosition().block().text(), QStringLiteral("排放限值"));
    // The mask leaves out vertical flags. Column 1 is centred by ":---:", which must apply to the
    // header cell too, and column 2 is right-aligned by "---:".
    QCOMPARE(grid->cellAt(0, 1).firstCursorPosition().block().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
    QCOMPARE(grid->cellAt(2, 2).firstCursorPosition().block().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QCOMPARE(grid->cellAt(0, 0).format().background().color(), style.tableHeader);
    QCOMPARE(tables.first()->cellAt(0, 0).format().toTableCellFormat().leftBorder(), qreal(style.quoteBar));

    QCOMPARE(codeFrames.size(), 1);
    QCOMPARE(codeFrames.first()->frameFormat().background().color(), style.codeBackground);
    // Each line of code is a text block of its own, so the first block holds only the first line
    // of the function.
    const QTextBlock code = codeFrames.first()->firstCursorPosition().block();
    QCOMPARE(code.text(), QStringLiteral("def within_limit(value, limit=50):"));
    QCOMPARE(code.charFormat().fontFamilies().toStringList().first(), style.code.families().first());

    bool link = false;
    bool inlineCode = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
      // A fragment is a run of text with one format. Comparing its whole text also checks that the
      // link or the code span was not split into several runs.
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.isAnchor()) {
          link = true;
          QCOMPARE(format.anchorHref(), QStringLiteral("https://www.mee.gov.cn"));
          QCOMPARE(it.fragment().text(), QStringLiteral("生态环境部网站"));
          QCOMPARE(format.foreground().color(), style.link);
        }
        if (it.fragment().text() == QStringLiteral("upload_report")) {
          inlineCode = true;
          QCOMPARE(format.background().color(), style.inlineCodeBackground);
        }
      }
    }
    // The comparisons in the loop run only where a match is found. These flags make the test fail
    // if there was no link or no inline code at all.
    QVERIFY(link);
    QVERIFY(inlineCode);
  }

  void bareLinksGetTheirScheme() {
    QTextDocument document;
    MarkdownRenderer(MarkdownStyle::fromTheme(Theme::current()))
        .render(QStringLiteral("www.example.org 与 ops@example.com"), &document);
    QStringList hrefs;
    for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().isAnchor()) hrefs << it.fragment().charFormat().anchorHref();
    }
    // The source names no scheme, but a click needs a complete address. The extra parentheses keep
    // the macro from taking the commas of the list as its own arguments.
    QCOMPARE(hrefs, (QStringList{QStringLiteral("http://www.example.org"), QStringLiteral("mailto:ops@example.com")}));
  }

  // ---- The widget ----

  void theViewShowsAnAnswerAtBothSizes_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }

  void theViewShowsAnAnswerAtBothSizes() {
    QFETCH(QSize, size);
    QWidget window;
    window.setObjectName(QStringLiteral("streamWindow"));
    window.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&window);
    auto *scroll = new QScrollArea(&window);
    scroll->setObjectName(QStringLiteral("streamScroll"));
    // Makes the scroll area set the view's width to that of its viewport, so the text wraps and
    // does not scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *view = new StreamingTextView;
    // setWidget() takes ownership, which is why the view is created without a parent.
    scroll->setWidget(view);
    layout->addWidget(scroll);
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Streamed in, as the chat does.
    for (qsizetype at = 0; at < kAnswer.size(); at += 37) view->appendText(kAnswer.mid(at, 37));
    QTRY_COMPARE(view->markdown().text(), kAnswer);
    QCOMPARE(view->width(), scroll->viewport()->width());
    QCOMPARE(view->markdown().width(), view->width());
    QCOMPARE(view->heightForWidth(view->width()), view->markdown().height());
    // Not an equality: the scroll area stretches a view that is shorter than its viewport.
    QTRY_VERIFY(view->height() >= view->markdown().height());
    veltro::test::settle();
    VERIFY_LAYOUT(&window);

    const QImage picture =
        veltro::test::grabPicture(&window, QStringLiteral("streaming_text_%1x%2.png").arg(size.width()).arg(size.height()));
    const MarkdownStyle style = MarkdownStyle::fromTheme(Theme::current());
    // The three limits follow the painted area: a filled box, a single table row, and link text,
    // where only the solid inner pixels of the glyphs match.
    QVERIFY(countColour(picture, style.codeBackground) > 2000);  // the code block's box
    QVERIFY(countColour(picture, style.tableHeader) > 200);      // the table's header row
    QVERIFY(countColour(picture, style.link) > 20);              // the link's text
    // Every block lies inside the view's width: nothing is cut at the right edge.
    const int right = view->mapTo(&window, QPoint(view->width(), 0)).x();
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = right; x < picture.width(); ++x) {
        QVERIFY2((picture.pixel(x, y) & 0xFFFFFF) != (style.codeBackground.rgb() & 0xFFFFFF), "code box past the edge");
      }
    }
  }

  void aClickOnALinkReportsItAndADragDoesNot() {
    StreamingTextView view;
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setText(QStringLiteral("请查看[排污许可](https://permit.example.cn/a?b=1)的说明。"));
    QTRY_VERIFY(view.markdown().height() > 0);
    // The point is found in the laid-out text and used as a position in the view, so the text must
    // already have been applied.
    const std::optional<QPoint> at = linkPoint(view.markdown(), QStringLiteral("https://permit.example.cn/a?b=1"));
    QVERIFY(at.has_value());
    QSignalSpy links(&view, &StreamingTextView::linkActivated);
    QTest::mouseClick(&view, Qt::LeftButton, {}, *at);
    QCOMPARE(links.count(), 1);
    QCOMPARE(links.constFirst().constFirst().toString(), QStringLiteral("https://permit.example.cn/a?b=1"));

    // Selecting from the link is no click on it.
    QTest::mousePress(&view, Qt::LeftButton, {}, *at);
    // Built by hand to carry what a real drag sends: no button changed by this event, the left
    // button held. The position is 60 pixels right of the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(*at + QPoint(60, 0)), view.mapToGlobal(QPointF(*at + QPoint(60, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, *at + QPoint(60, 0));
    // Still the one signal from the click above; the release after a drag added none.
    QCOMPARE(links.count(), 1);
    QVERIFY(view.hasSelection());
  }

  void selectAllAndCopyGiveTheShownText() {
    StreamingTextView view;
    view.resize(600, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setText(kAnswer);
    QTRY_COMPARE(view.markdown().text(), kAnswer);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(view.hasSelection());
    // Emptied first, so text left over from elsewhere cannot satisfy the checks.
    QApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    // Copying gives the rendered text: the "#" and the emphasis marks are gone, and a blank line
    // separates the blocks.
    QVERIFY(copied.startsWith(QStringLiteral("废水排放检查要点\n\n根据《排污许可管理条例》，企业应当按证排污，如实")));
    QVERIFY(copied.contains(QStringLiteral("1.\t排污许可证副本")));
    // The hollow bullet shows that the item was copied at its second level of nesting.
    QVERIFY(copied.contains(QStringLiteral("\u25E6\t月度监测报告")));
    QVERIFY(copied.contains(QStringLiteral("    return value <= limit")));
    QVERIFY(copied.endsWith(QStringLiteral("详见生态环境部网站。")));
    QVERIFY(!copied.contains(u'#'));

    // A drag over part of the first block selects just that much.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(1, 4));
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 4), view.mapToGlobal(QPointF(60, 4)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(60, 4));
    // How many characters 60 pixels cover depends on the font, so the test asks only for a
    // non-empty beginning of the title.
    const QString head = view.selectedText();
    QVERIFY(!head.isEmpty());
    QVERIFY(QStringLiteral("废水排放检查要点").startsWith(head));

    // New text replaces the selection's ground: the selection goes.
    view.setText(QStringLiteral("另一个回答"));
    // The new text is applied with a later frame, so the selection is checked only after that
    // step.
    QTRY_COMPARE(view.markdown().text(), QStringLiteral("另一个回答"));
    QVERIFY(!view.hasSelection());
  }
};

VELTRO_TEST_MAIN(KitStreamTest)
#include "kit_stream_test.moc"

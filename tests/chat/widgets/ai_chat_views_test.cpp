// The chat's views offscreen: file cards, the Markdown view with formulas and file markers, the link
// opener, the streaming reveal on a fake clock, the thinking card and the answer sections.

#include "foundation/async/clock.h"
#include "layout_walker.h"
#include "chat/models/ai_chat_models.h"
#include "test_main.h"
#include "chat/widgets/ai_chat_answer_sections.h"
#include "chat/widgets/ai_chat_link_opener.h"
#include "chat/widgets/ai_chat_markdown_view.h"
#include "chat/widgets/ai_chat_streaming_lines_view.h"
#include "chat/widgets/embedded_file_card.h"
#include "kit/snack_bar_host.h"
#include "kit/streaming_text_view.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

using namespace veltro;
using namespace veltro::chat;
using namespace std::chrono_literals;

namespace {

QString labelText(QWidget *root, const char *name) {
  auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
  return label ? label->text() : QStringLiteral("<none>");
}

// The count rises inside the coroutine body, so it counts loads that really ran. Both arguments
// are taken by value, so the coroutine frame keeps the counter and the image alive whatever
// happens to the caller's lambda.
QCoro::Task<QImage> pictureAfter(std::shared_ptr<int> calls, QImage picture) {
  ++*calls;
  co_return picture;
}

}  // namespace

// Qt Test runs the private slots in order, and a slot ending in _data supplies the rows for the
// slot it is named after. The tests share the window, the URL launcher and the static lookup of
// running playbacks. The first two are reset in cleanup; for the last, each reveal test uses its
// own message id (m1 to m5), so that no test can see the playback of another.
class AiChatViewsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls this after each test, and after each row of a table. Without it a launcher
  // holding references to a finished test's locals would stay installed, and a notice from a
  // refused link would still show when the next row expects none.
  void cleanup() {
    setAiChatUrlLauncherForTesting({});
    if (auto *host = kit::SnackBarHost::of(&m_window, false)) host->clear();
  }

  void fileSizes_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
    QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.0 KB");
    // One byte below a megabyte is still counted in KB: 1048575 / 1024 is 1023.999, which one
    // decimal rounds up to 1024.0. The unit is chosen from the byte count, not from the rounded
    // number.
    QTest::newRow("1048575") << qint64(1048575) << QStringLiteral("1024.0 KB");
    QTest::newRow("1048576") << qint64(1048576) << QStringLiteral("1.0 MB");
  }
  void fileSizes() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(EmbeddedFileCard::_formatFileSize(bytes), text);
  }

  // The meta line joins type, size and state with dots. A size of 0 drops out, and the state
  // "ready" adds nothing.
  void cardTexts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("meta");
    QTest::newRow("extension") << QStringLiteral("台账.xlsx") << QString() << qint64(2048) << QStringLiteral("ready")
                               << QStringLiteral("XLSX · 2.0 KB");
    // The name has no extension, so the type comes from the MIME type.
    QTest::newRow("pdf by type") << QStringLiteral("报告") << QStringLiteral("application/pdf") << qint64(0)
                                 << QStringLiteral("ready") << QStringLiteral("PDF");
    // With neither an extension nor a MIME type the generic word for a file stands in.
    QTest::newRow("no dot, no type") << QStringLiteral("说明") << QString() << qint64(0) << QStringLiteral("ready")
                                     << QStringLiteral("文件");
    QTest::newRow("processing") << QStringLiteral("a.docx") << QString() << qint64(10) << QStringLiteral("processing")
                                << QStringLiteral("DOCX · 10 B · 处理中");
  }
  void cardTexts() {
    QFETCH(QString, name);
    QFETCH(QString, mime);
    QFETCH(qint64, size);
    QFETCH(QString, status);
    QFETCH(QString, meta);
    EmbeddedFileCardData data;
    data.fileId = 5;
    data.fileName = name;
    // A row without a MIME type leaves the field at its default instead of setting an empty
    // string.
    if (!mime.isEmpty()) data.mimeType = mime;
    data.fileSize = size;
    data.status = status;
    data.onTap = [] {};
    EmbeddedFileCard card(data);
    QCOMPARE(card.objectName(), QStringLiteral("embedded_file_card_5"));
    QCOMPARE(card.metaText(), meta);
    // The first check reads the text the card reports, this one the text in the label the user
    // sees.
    QCOMPARE(labelText(&card, "embedded_file_card_meta"), meta);
  }

  // The tap callback is set on purpose: the click must be stopped by the unavailable state, not by
  // a missing callback.
  void unavailableCardDoesNothing() {
    int taps = 0;
    EmbeddedFileCardData data;
    data.fileId = 9;
    data.fileName = QStringLiteral("a.pdf");
    data.unavailable = true;
    data.onTap = [&taps] { ++taps; };
    EmbeddedFileCard card(data);
    // The height follows from the width, so the card gets a real size before the click, which Qt
    // Test aims at the middle of the widget.
    card.resize(300, card.heightForWidth(300));
    card.show();
    // The notice takes the place of the file name, although a name was given.
    QCOMPARE(labelText(&card, "embedded_file_card_name"), QStringLiteral("文件不可用"));
    QVERIFY(card.findChild<QLabel *>(QStringLiteral("embedded_file_card_meta"))->isHidden());
    QTest::mouseClick(&card, Qt::LeftButton);
    QCOMPARE(taps, 0);
  }

  // Follows one card through four states: first load, the same data again, a changed name, and a
  // load that fails.
  void pictureLoadsOnceForTheSameFile() {
    auto calls = std::make_shared<int>(0);
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    EmbeddedFileCardData data;
    data.fileId = 7;
    data.fileName = QStringLiteral("a.png");
    data.onTap = [] {};
    // The lambda holds its own share of the counter and a copy of the image, so copies of the data
    // kept by the card stay valid.
    data.loadPreview = [calls, picture] { return pictureAfter(calls, picture); };
    EmbeddedFileCard card(data);
    // The picture may arrive only after the event loop has run, so this check retries until it
    // does.
    QTRY_VERIFY(card.showsPicture());
    QCOMPARE(*calls, 1);
    // Setting equal data again must neither drop the picture nor ask for it a second time; a card
    // refreshed with unchanged data would otherwise download its file each time.
    card.setData(data);
    QVERIFY(card.showsPicture());
    QCOMPARE(*calls, 1);
    // The id is still 7: a new name alone is enough to load again, and the count goes from 1 to 2.
    data.fileName = QStringLiteral("b.png");
    card.setData(data);
    QTRY_COMPARE(*calls, 2);
    // A failed load shows the plain card.
    data.fileId = 8;
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the call itself instead of arriving through the task.
    data.loadPreview = []() -> QCoro::Task<QImage> { throw std::runtime_error("file_download_http_403"); co_return QImage(); };
    card.setData(data);
    // The end of loading has to come first, or the next check could pass merely because the load
    // was still running.
    QTRY_VERIFY(!card.isLoadingPreview());
    QVERIFY(!card.showsPicture());
    QCOMPARE(labelText(&card, "embedded_file_card_name"), QStringLiteral("b.png"));
  }

  // One reply holds an inline formula, a block formula and three file markers: a good one, one
  // with id 0 and one of the invalid kind.
  void markdownViewMakesCardsAndFormulaSources() {
    AiChatMarkdownView view;
    view.setFormulaRenderer(nullptr);
    QList<AiChatMarkdownToken> asked;
    // The factory fills in nothing but the tap action. The id in the card's object name and the
    // unavailable flag checked below therefore do not come from it.
    view.setFileCardFactory([&asked](const AiChatMarkdownToken &token) {
      asked << token;
      EmbeddedFileCardData data;
      data.onTap = [] {};
      return data;
    });
    view.setPrepass(aiChatRenderReply(
                        QStringLiteral("面积 $S=\\pi r^2$ 平方米\n\n[[VELTRO_FILE:id=12|name=报告.pdf]]\n\n"
                                       "$$\nx^2\n$$\n\n[[VELTRO_FILE:id=0]] 结尾 [[VELTRO_FILE_INVALID:id=9]]"),
                        true)
                        .prepass);
    const QList<EmbeddedFileCard *> cards = view.fileCards();
    // Every marker yields a card, in the order of the text, including the two that cannot be
    // opened.
    QCOMPARE(cards.size(), 3);
    QCOMPARE(cards.at(0)->objectName(), QStringLiteral("embedded_file_card_12"));
    QVERIFY(!cards.at(0)->isDisabled());
    QVERIFY(cards.at(1)->data().unavailable);  // id 0
    QVERIFY(cards.at(2)->data().unavailable);  // the invalid kind
    QVERIFY(cards.at(2)->isDisabled());
    // Formulas are images of the view's own address; without a renderer their sources show.
    const QStringList segments = view.textSegments();
    // The number in the address is not a count of formulas: the second formula is 2, with the file
    // marker standing between the two.
    QVERIFY2(segments.at(0).contains(QStringLiteral("![](veltro-formula:0)")), qPrintable(segments.at(0)));
    QVERIFY2(segments.at(1).contains(QStringLiteral("![](veltro-formula:2)")), qPrintable(segments.at(1)));
    // The factory is asked for the unusable markers as well, so a factory must cope with tokens
    // whose id is 0 or whose kind is invalid.
    QCOMPARE(asked.size(), 3);
    QStringList shown;
    for (auto *text : view.findChildren<kit::StreamingTextView *>()) {
      // The text view may build its blocks later, so reading the text before any block exists
      // would give an empty string.
      QTRY_VERIFY(!text->markdown().blocks().isEmpty());
      shown << text->markdown().plainText({}, text->markdown().endPosition());
    }
    QVERIFY2(shown.join(u'\n').contains(QStringLiteral("面积 $S=\\pi r^2$ 平方米")), qPrintable(shown.join(u'\n')));
    // The block formula was written over three lines; its source is shown on one, with the line
    // breaks around x^2 gone.
    QVERIFY2(shown.join(u'\n').contains(QStringLiteral("$$x^2$$")), qPrintable(shown.join(u'\n')));
  }

  // A link passes when it is http or https, has a host and carries no user info. Each refused row
  // breaks one of these rules.
  void refusedLinks_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("safe");
    QTest::newRow("https") << QStringLiteral("https://www.mee.gov.cn/a?b=1") << true;
    // Spaces around the address do not count against it.
    QTest::newRow("http") << QStringLiteral(" http://example.com ") << true;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("custom scheme") << QStringLiteral("veltro://open") << false;
    QTest::newRow("user info") << QStringLiteral("https://user:pw@example.com/") << false;
    QTest::newRow("user name only") << QStringLiteral("https://evil@example.com/") << false;
    // Three slashes leave the host empty, so the scheme alone is not enough.
    QTest::newRow("no host") << QStringLiteral("https:///path") << false;
    QTest::newRow("relative") << QStringLiteral("/local/path") << false;
  }
  void refusedLinks() {
    QFETCH(QString, url);
    QFETCH(bool, safe);
    QCOMPARE(isAiChatSafeLink(url), safe);
    QList<QUrl> opened;
    // Stands in for the system's opener: it records the address and reports success, so no browser
    // starts during the test.
    setAiChatUrlLauncherForTesting([&opened](const QUrl &u) {
      opened << u;
      return true;
    });
    m_window.show();
    _launchURL(url, &m_window);
    QCOMPARE(opened.size(), safe ? 1 : 0);
    // The host may not exist when no notice was ever shown, hence the null check, which counts as
    // an empty text.
    auto *host = kit::SnackBarHost::of(&m_window, false);
    const QString shown = host ? host->currentText() : QString();
    // A refused link must tell the user so, and an opened one must stay silent. Checking both
    // sides catches a link that fails without a word.
    QCOMPARE(shown, safe ? QString() : QStringLiteral("此链接无法打开"));
  }

  // The address passes the check but the opener reports failure. This has its own text, which
  // invites another try, unlike the one for a refused link.
  void linkTheSystemCannotOpen() {
    setAiChatUrlLauncherForTesting([](const QUrl &) { return false; });
    m_window.show();
    _launchURL(QStringLiteral("https://example.com"), &m_window);
    QCOMPARE(kit::SnackBarHost::of(&m_window)->currentText(), QStringLiteral("无法打开链接，请稍后重试"));
  }

  void imagesAreLinksNeverLoaded() {
    AiChatMarkdownView view;
    QSignalSpy links(&view, &AiChatMarkdownView::linkActivated);
    view.setPrepass(aiChatRenderReply(QStringLiteral("![流程图](http://x/y.png)"), true).prepass);
    auto *text = view.findChild<kit::StreamingTextView *>();
    QVERIFY(text);
    // The text needs a width and a layout before it has a height, and the hit test below depends
    // on that height.
    view.resize(400, 200);
    view.show();
    QTRY_VERIFY(text->markdown().height() > 0);
    // The image's alternative text stands in its place as ordinary text.
    QCOMPARE(text->markdown().plainText({}, text->markdown().endPosition()), QStringLiteral("流程图"));
    // Probes a point 4 pixels in and half way down, which lies on the single line of text, and
    // expects the image's address as the link there.
    QCOMPARE(text->markdown().anchorAt(QPointF(4, text->markdown().height() / 2.0)), QStringLiteral("http://x/y.png"));
  }

  // While the reply streams, only text before the last line break counts, so a half-written line
  // is held back and a text without a break gives nothing. Once the stream has ended the whole
  // text counts.
  void committedText() {
    QCOMPARE(aiChatStreamingCommittedText(true, QStringLiteral("第一行\n第二")), QStringLiteral("第一行"));
    QCOMPARE(aiChatStreamingCommittedText(true, QStringLiteral("没有换行")), QString());
    QCOMPARE(aiChatStreamingCommittedText(false, QStringLiteral("第一行\n第二")), QStringLiteral("第一行\n第二"));
  }

  // Five lines appear at 0, 40, 80, 120 and 290 ms of the fake clock. Each limit is tested from
  // both sides or exactly on it, so a changed delay fails here.
  void revealPlaysLineByLine() {
    // Declared before the view and therefore destroyed after it, so the view never outlives the
    // clock it was given.
    async::FakeClock clock;
    AiChatStreamingLinesView view(QStringLiteral("m1"), clock);
    QCOMPARE(view.objectName(), QStringLiteral("stream_lines_m1"));
    view.setMessage(QStringLiteral("m1"), QStringLiteral("a\nb\nc\nd\ne"));
    QCOMPARE(view.shownLines().size(), 1);  // the first at once
    QVERIFY(AiChatStreamingLinesView::hasPlaybackFor(QStringLiteral("m1")));
    clock.advance(39ms);
    QCOMPARE(view.shownLines().size(), 1);
    clock.advance(1ms);
    QCOMPARE(view.shownLines().size(), 2);
    clock.advance(40ms);
    QCOMPARE(view.shownLines().size(), 3);
    clock.advance(40ms);
    QCOMPARE(view.shownLines().size(), 4);
    // The fifth line comes 170 ms after the fourth, not 40. At 169 ms it is still missing and the
    // playback still counts as running.
    clock.advance(169ms);
    QCOMPARE(view.shownLines().size(), 4);
    QVERIFY(AiChatStreamingLinesView::hasPlaybackFor(QStringLiteral("m1")));
    clock.advance(1ms);
    QCOMPARE(view.shownLines().size(), 5);
    // The playback ends in the same step that shows the last line, with no further tick needed.
    QVERIFY(!AiChatStreamingLinesView::hasPlaybackFor(QStringLiteral("m1")));
    QCOMPARE(view.markdownView()->prepass().markdown, QStringLiteral("a\nb\nc\nd\ne"));
  }

  // Two clocks are at work: the fake one brings the lines, while the growth in height runs in real
  // time. That is why this test waits and measures, unlike the other reveal tests.
  void aStepGrowsTheHeightSmoothly() {
    async::FakeClock clock;
    QWidget window;
    window.resize(480, 600);
    AiChatStreamingLinesView view(QStringLiteral("m5"), clock, &window);
    view.markdownView()->setFormulaRenderer(nullptr);
    view.setGeometry(0, 0, 480, 10);
    window.show();
    view.setMessage(QStringLiteral("m5"), QStringLiteral("- 第一项\n- 第二项\n- 第三项"));
    // The first line must be laid out and at rest, or the starting height would be taken in the
    // middle of a growth.
    QTRY_VERIFY(!view.isGrowing());
    QTRY_VERIFY(view.heightForWidth(480) > 0);
    const int before = view.heightForWidth(480);
    QElapsedTimer timer;
    // Brings the second of three lines. The fake clock then stands still, so the third cannot
    // arrive during the real waits below and change the target height.
    clock.advance(40ms);
    timer.start();
    QCOMPARE(view.shownLines().size(), 2);
    QVERIFY(view.isGrowing());
    // Half way through the 240 ms the height lies between the old and the new one.
    QTRY_VERIFY(view.markdownView()->heightForWidth(480) > before);
    const int full = view.markdownView()->heightForWidth(480);
    // Waits for what is left of 60 ms since the step: if 20 ms have passed it waits 40, and if 75
    // have passed it waits 0, since the maximum keeps the value from going negative.
    QTest::qWait(std::max<int>(0, 60 - int(timer.elapsed())));
    // On a slow machine the growth may already be over, and then there is no height in between to
    // check.
    if (view.isGrowing()) {
      const int middle = view.heightForWidth(480);
      QVERIFY2(middle >= before && middle < full, qPrintable(QStringLiteral("%1 %2 %3").arg(before).arg(middle).arg(full)));
    }
    QTRY_VERIFY(!view.isGrowing());
    QCOMPARE(view.heightForWidth(480), full);
    // A shorter text takes its height at once.
    view.setMessage(QStringLiteral("m5"), QStringLiteral("短"));
    QTRY_VERIFY(view.markdownView()->heightForWidth(480) < full);
    // Outer and inner height agree without waiting for a growth to end, which is the difference
    // from the step above.
    QCOMPARE(view.heightForWidth(480), view.markdownView()->heightForWidth(480));
  }

  void replacedTextShowsAtOnce() {
    async::FakeClock clock;
    AiChatStreamingLinesView view(QStringLiteral("m2"), clock);
    view.setMessage(QStringLiteral("m2"), QStringLiteral("a\nb\nc"));
    QVERIFY(AiChatStreamingLinesView::hasPlaybackFor(QStringLiteral("m2")));
    const int generation = view.generation();
    // The new text does not continue the old one, so there is nothing to reveal step by step: both
    // lines show and the running playback ends.
    view.setMessage(QStringLiteral("m2"), QStringLiteral("x\ny"));
    QCOMPARE(view.shownLines(), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    QVERIFY(!AiChatStreamingLinesView::hasPlaybackFor(QStringLiteral("m2")));
    // The generation goes up by one with the replacement.
    QCOMPARE(view.generation(), generation + 1);
    // Runs the clock well past the steps the old text still had waiting; none of them may change
    // the two lines.
    clock.advance(1s);
    QCOMPARE(view.shownLines().size(), 2);
  }

  void disposedViewEndsItsPlayback() {
    async::FakeClock clock;
    {
      AiChatStreamingLinesView view(QStringLiteral("m3"), clock);
      view.setMessage(QStringLiteral("m3"), QStringLiteral("a\nb\nc"));
      QVERIFY(AiChatStreamingLinesView::hasPlaybackFor(QStringLiteral("m3")));
    }
    // The lookup is static and outlives the view, so the view's end has to clear its entry;
    // otherwise the message would seem to be playing for good.
    QVERIFY(!AiChatStreamingLinesView::hasPlaybackFor(QStringLiteral("m3")));
    clock.advance(1s);  // the abandoned timer finds the view gone
  }

  void endOfStreamCommitsTheLastLine() {
    async::FakeClock clock;
    AiChatStreamingLinesView view(QStringLiteral("m4"), clock);
    const QString text = QStringLiteral("第一行\n第二");
    // The second line has no break yet, so the view gets only the first.
    view.setMessage(QStringLiteral("m4"), aiChatStreamingCommittedText(true, text));
    QCOMPARE(view.shownLines(), QStringList{QStringLiteral("第一行")});
    // The held-back line is the first of its batch: it shows at once.
    view.setMessage(QStringLiteral("m4"), aiChatStreamingCommittedText(false, text));
    QCOMPARE(view.shownLines(), (QStringList{QStringLiteral("第一行"), QStringLiteral("第二")}));
    // Nothing is left to reveal after that line, so no playback stays behind.
    QVERIFY(!AiChatStreamingLinesView::hasPlaybackFor(QStringLiteral("m4")));
  }

  void thinkingLabels_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("queue");  // -1: none
    QTest::addColumn<QStringList>("summaries");
    QTest::addColumn<QString>("label");
    // The summaries name a search first and a calculation second, yet the calculation decides the
    // label: its kind outranks the order of the list.
    QTest::newRow("calculation first") << true << -1 << QStringList{QStringLiteral("检索相关政策"), QStringLiteral("汇总数据")}
                                       << QStringLiteral("计算中");
    QTest::newRow("lookup") << true << -1 << QStringList{QStringLiteral("查阅附件")} << QStringLiteral("查阅中");
    QTest::newRow("thinking") << true << -1 << QStringList{QStringLiteral("整理思路")} << QStringLiteral("思考中");
    QTest::newRow("nothing") << true << -1 << QStringList{} << QStringLiteral("思考中");
    // At 0 the label names the queue without a place; a place such as 5 is added to it.
    QTest::newRow("queue 0") << true << 0 << QStringList{} << QStringLiteral("排队中");
    QTest::newRow("queue 5") << true << 5 << QStringList{} << QStringLiteral("排队中 · 第5位");
    // An inactive card ignores both the queue and the summaries and shows its fixed label.
    QTest::newRow("inactive") << false << 5 << QStringList{QStringLiteral("汇总")} << QStringLiteral("思考细节");
  }
  void thinkingLabels() {
    QFETCH(bool, active);
    QFETCH(int, queue);
    QFETCH(QStringList, summaries);
    QFETCH(QString, label);
    // The table holds plain ints, so -1 is turned into an empty optional here.
    QCOMPARE(aiChatThinkingHeaderLabel(active, queue < 0 ? std::nullopt : std::optional<int>(queue), summaries), label);
  }

  void timelineCard_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("spinner");
    // Below ten seconds one decimal is kept: 8420 ms is 8.4. The next row is longer and is rounded
    // to whole seconds, 12.6 to 13.
    QTest::newRow("short") << QStringLiteral("completed") << qint64(8420) << QStringLiteral("处理用时 8.4 秒") << false;
    QTest::newRow("long") << QStringLiteral("completed") << qint64(12600) << QStringLiteral("处理用时 13 秒") << false;
    QTest::newRow("running") << QStringLiteral("running") << qint64(0) << QStringLiteral("正在处理") << true;
  }
  void timelineCard() {
    QFETCH(QString, status);
    QFETCH(qint64, duration);
    QFETCH(QString, label);
    QFETCH(bool, spinner);
    AiChatExecutionTimelinePart timeline;
    timeline.status = status;
    timeline.durationMs = duration;
    timeline.sourceCount = 3;
    AiChatThinkingCard card;
    card.setTimeline(timeline, true);
    // A child counts as visible only when its parents are shown, so the loader check needs the
    // card on screen.
    card.show();
    QCOMPARE(card.label(), label);
    QCOMPARE(card.findChild<QWidget *>(QStringLiteral("ai_chat_thinking_loader"))->isVisible(), spinner);
    QCOMPARE(card.shownLines(), QStringList{QStringLiteral("已搜索 3 个来源")});
  }

  // Lines that are empty or hold only spaces count as no content, so there is nothing to unfold.
  // The card is shown first, so that the hidden parts are not just hidden along with it.
  void blankLinesGiveNoArrowNorBody() {
    AiChatThinkingCard card;
    card.setContent({QStringLiteral("  "), QString()}, QStringLiteral("思考中"), false, true);
    card.show();
    QVERIFY(!card.findChild<QWidget *>(QStringLiteral("ai_chat_thinking_arrow"))->isVisible());
    QVERIFY(!card.findChild<QWidget *>(QStringLiteral("ai_chat_thinking_body"))->isVisible());
  }

  // The section unfolds by itself when an item carries a warning and folds again when the warning
  // is gone.
  void basisSection() {
    ChatMessage message;
    message.id = QStringLiteral("a1");
    Json items = Json::array();
    items.push_back({{"source_name", "排污许可证"}, {"citation_warning", "文件已过期"}, {"validity", {{"status", "expired"}}}});
    items.push_back({{"source_name", "排放标准"}, {"validity", {{"status", "repealed"}}}});
    items.push_back({{"source_name", "管理办法"}});
    message.applyAnswerMetadata({{"citation_basis", {{"items", items}}}});
    AiChatCollapsibleSection section(AiChatCollapsibleSection::Kind::citationBasis);
    section.setMessage(message);
    // One of three items counts here, the expired one with a warning. The repealed item does not:
    // without the first item the badge below is the plain number 2.
    QCOMPARE(section.badgeText(), QStringLiteral("1/3"));
    QVERIFY(section.warns());
    QVERIFY(section.isExpanded());
    QCOMPARE(section.cardCount(), 3);

    // The new metadata replaces the earlier items rather than adding to them, so two are left, not
    // five.
    message.applyAnswerMetadata({{"citation_basis", {{"items", Json::array({items[1], items[2]})}}}});
    section.setMessage(message);
    QCOMPARE(section.badgeText(), QStringLiteral("2"));
    QVERIFY(!section.isExpanded());
    // Cards exist only while the section is unfolded, so a folded section reports 0, not 2.
    QCOMPARE(section.cardCount(), 0);
    QSignalSpy toggled(&section, &AiChatCollapsibleSection::toggled);
    section.show();
    section.findChild<QPushButton *>(QStringLiteral("ai_chat_citation_basis_header"))->click();
    QCOMPARE(toggled.size(), 1);
  }

  void citationChipsOpenThroughTheOpener() {
    AiChatCitationChips chips;
    QSignalSpy open(&chips, &AiChatCitationChips::openLink);
    // A title of 200 characters cannot fit the chip, which forces the cut checked below.
    chips.setCitations({{QString(200, u'标'), QStringLiteral("https://a.example/x"), QStringLiteral("a.example")}});
    chips.show();
    chips.findChild<QPushButton *>(QStringLiteral("ai_chat_citation_0"))->click();
    QCOMPARE(open.size(), 1);
    // The chip only reports the address in its signal; opening it is left to whoever is connected.
    QCOMPARE(open.at(0).at(0).toString(), QStringLiteral("https://a.example/x"));
    const QString title = labelText(&chips, "ai_chat_citation_title");
    QVERIFY(title.endsWith(QChar(0x2026)));
    // One line break means two lines, and the ellipsis at the end marks the cut.
    QCOMPARE(title.count(u'\n'), 1);
  }

 private:
  // Parent for the notices of the link tests. It lives as long as the test object, so a notice
  // would carry over from row to row if cleanup did not clear it.
  QWidget m_window;
};

VELTRO_TEST_MAIN(AiChatViewsTest)
#include "ai_chat_views_test.moc"

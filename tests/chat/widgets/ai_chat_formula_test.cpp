// Formula pictures on the real KaTeX page offscreen: pictures, TeX errors, the LRU limits, the
// Markdown view's stand-in sources, error colour and tooltip, and the fallback without the engine.

#include "foundation/async/worker.h"
#include "test_main.h"
#include "chat/widgets/ai_chat_formula_renderer.h"
#include "chat/widgets/ai_chat_markdown_view.h"
#include "kit/streaming_text_view.h"
#include "kit/theme.h"

#include <QTextDocument>

using namespace veltro;
using namespace veltro::chat;

namespace {

// Asks an AiChatFormulaRenderer for pictures by key and checks what comes back, first alone and
// then inside an AiChatMarkdownView. Lookups answer at once, often with a pending state, so the
// tests poll while the event loop delivers the page's results. Several tests reuse one long-lived
// renderer and so also its cache; those that check limits, totals or the missing engine build
// their own. The static paint functions get hand-written JSON instead and need no page. Waits for
// the page are bounded by this limit in milliseconds.
constexpr int kPageWait = 60000;

// Size and colour are fixed, so two keys differ just by source and display style, and calling this
// twice with the same arguments names the same cache entry. The cache tests depend on that. The
// pixel ratio stays at its default, which a test overrides when it needs another.
AiChatFormulaKey keyOf(const QString &tex, bool display = false) {
  AiChatFormulaKey key;
  key.tex = tex;
  key.display = display;
  key.pixelSize = 16;
  key.color = qRgb(0x20, 0x20, 0x20);
  return key;
}

// The first lookup starts the work and the later ones read its progress. qWait runs the event loop
// between them; a plain sleep would block the delivery of the page's answer. After the time limit
// the pending picture is returned as it is, so the caller's state check fails instead of the test
// hanging.
AiChatFormulaPicture settled(AiChatFormulaRenderer &renderer, const AiChatFormulaKey &key) {
  AiChatFormulaPicture picture = renderer.lookup(key);
  QElapsedTimer timer;
  timer.start();
  while (picture.state == AiChatFormulaPicture::State::Pending && timer.elapsed() < kPageWait) {
    QTest::qWait(20);
    picture = renderer.lookup(key);
  }
  return picture;
}

// Counts pixels that are more than half opaque, so faint antialiased edges do not pass for
// content. The loops run over device pixels, and a null image gives 0 because its width and height
// are 0.
int inkPixels(const QImage &image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
  }
  return count;
}

}  // namespace

class AiChatFormulaTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs the slot of the same name without _data once per row. The row name also becomes
  // part of the screenshot's file name, so it should stay unique and usable as one.
  void goodFormulasBecomePictures_data() {
    QTest::addColumn<QString>("tex");
    QTest::addColumn<bool>("display");
    QTest::newRow("inline area") << QStringLiteral("S=\\pi r^2") << false;
    QTest::newRow("fraction") << QStringLiteral("\\frac{C_0 - C}{C_0}\\times 100\\%") << true;
    QTest::newRow("root") << QStringLiteral("\\sqrt{x^2+y^2}") << false;
    QTest::newRow("sum") << QStringLiteral("\\sum_{i=1}^{n} q_i") << true;
    QTest::newRow("chinese text") << QStringLiteral("\\text{排放量}=Q\\cdot c") << false;
  }
  void goodFormulasBecomePictures() {
    QFETCH(QString, tex);
    QFETCH(bool, display);
    AiChatFormulaRenderer &renderer = shared();
    const AiChatFormulaKey key = keyOf(tex, display);
    const AiChatFormulaPicture picture = settled(renderer, key);
    // States are compared as int so that a mismatch prints both numbers.
    QCOMPARE(int(picture.state), int(AiChatFormulaPicture::State::Ready));
    QVERIFY(picture.image.width() > 8);
    QVERIFY(picture.image.height() > 8);
    // The baseline is what lines the picture up with the text around it, so it has to lie within
    // the image. The height itself is accepted, zero is not.
    QVERIFY(picture.baseline > 0 && picture.baseline <= picture.image.height());
    QVERIFY2(inkPixels(picture.image) > 20, "the picture shows something");
    // Pictures are saved just when the variable names a folder. The row "inline area" ends up as
    // formula_inline_area.png.
    if (const QString folder = qEnvironmentVariable("VELTRO_SCREENSHOT_DIR"); !folder.isEmpty()) {
      picture.image.save(folder + QStringLiteral("/formula_%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_')));
    }
    // Cached: the next lookup is the same picture and the page is not asked again.
    const int calls = renderer.pageCalls();
    const AiChatFormulaPicture again = renderer.lookup(key);
    QCOMPARE(int(again.state), int(AiChatFormulaPicture::State::Ready));
    // cacheKey identifies the image data, not its look: a second painting with identical pixels
    // would have another key and fail here.
    QCOMPARE(again.image.cacheKey(), picture.image.cacheKey());
    QCOMPARE(renderer.pageCalls(), calls);
  }

  // In display style TeX sets the limits of the sum above and below it and the fraction at full
  // size, so the same source must come out taller. The two keys differ by the display flag alone,
  // which therefore has to take part in the cache lookup.
  void displayStyleIsTaller() {
    AiChatFormulaRenderer &renderer = shared();
    const AiChatFormulaPicture text = settled(renderer, keyOf(QStringLiteral("\\sum_{i=1}^{n}\\frac{a_i}{b_i}"), false));
    const AiChatFormulaPicture display = settled(renderer, keyOf(QStringLiteral("\\sum_{i=1}^{n}\\frac{a_i}{b_i}"), true));
    QCOMPARE(int(display.state), int(AiChatFormulaPicture::State::Ready));
    QVERIFY(display.image.height() > text.image.height());
  }

  void pixelRatioScalesThePicture() {
    AiChatFormulaRenderer &renderer = shared();
    AiChatFormulaKey key = keyOf(QStringLiteral("E=mc^2"));
    const AiChatFormulaPicture one = settled(renderer, key);
    // The ratio belongs to the key. Were it ignored, the second lookup would return the cached
    // picture of ratio 1.
    key.pixelRatio = 2.0;
    const AiChatFormulaPicture two = settled(renderer, key);
    // QImage widths are in device pixels, so the ratio shows directly. Two pixels of slack allow
    // for rounding: a width of 41 may become anything from 80 to 84.
    QVERIFY(qAbs(two.image.width() - 2 * one.image.width()) <= 2);
    QCOMPARE(two.image.devicePixelRatio(), 2.0);
  }

  // Each row breaks TeX in another way: a group left open, a command that does not exist, two
  // superscripts on one base, and a \left without its \right.
  void badFormulasFail_data() {
    QTest::addColumn<QString>("tex");
    QTest::newRow("open brace") << QStringLiteral("\\frac{1}{");
    QTest::newRow("unknown command") << QStringLiteral("\\notacommand{x}");
    QTest::newRow("double superscript") << QStringLiteral("x^1^2");
    QTest::newRow("unclosed left") << QStringLiteral("\\left( x");
  }
  // A source that TeX refuses must settle as failed and not stay pending, otherwise a view would
  // wait for it without end. It carries no image, so nothing half-drawn can be shown.
  void badFormulasFail() {
    QFETCH(QString, tex);
    const AiChatFormulaPicture picture = settled(shared(), keyOf(tex));
    QCOMPARE(int(picture.state), int(AiChatFormulaPicture::State::Failed));
    QVERIFY(picture.image.isNull());
  }

  void cacheKeepsItsLimits() {
    // A renderer of its own, because the shared one already holds other tests' pictures and would
    // keep the small limits afterwards.
    AiChatFormulaRenderer renderer;
    // Three pictures at most; the 64 MiB are far more than these need, so the count is the limit
    // that acts.
    renderer.setLimits(3, 64 * 1024 * 1024);
    const QStringList formulas = {QStringLiteral("a_1"), QStringLiteral("a_2"), QStringLiteral("a_3"), QStringLiteral("a_4")};
    // Each formula settles before the next is asked for, which fixes the order of use as a_1, a_2,
    // a_3, a_4.
    for (const QString &tex : formulas) QCOMPARE(int(settled(renderer, keyOf(tex)).state), int(AiChatFormulaPicture::State::Ready));
    QCOMPARE(renderer.cachedCount(), 3);
    QVERIFY(!renderer.contains(keyOf(QStringLiteral("a_1"))));  // the least recently used went
    QVERIFY(renderer.contains(keyOf(QStringLiteral("a_4"))));
    // Used again, a_2 stays when the next one comes.
    (void)renderer.lookup(keyOf(QStringLiteral("a_2")));
    // After the lookup of a_2 the order from oldest to newest is a_3, a_4, a_2, so the arrival of
    // a_5 pushes out a_3. Without that lookup a_2 would have gone.
    QCOMPARE(int(settled(renderer, keyOf(QStringLiteral("a_5"))).state), int(AiChatFormulaPicture::State::Ready));
    QVERIFY(renderer.contains(keyOf(QStringLiteral("a_2"))));
    QVERIFY(!renderer.contains(keyOf(QStringLiteral("a_3"))));
    // A byte limit below two pictures keeps one.
    const qsizetype one = settled(renderer, keyOf(QStringLiteral("a_5"))).image.sizeInBytes();
    // Now the count is out of the way and the bytes decide. With 4000 bytes a picture the limit is
    // 6000, room for one but not for two of like size. No lookup follows, so setLimits has to trim
    // the cache itself.
    renderer.setLimits(512, one + one / 2);
    QCOMPARE(renderer.cachedCount(), 1);
    QVERIFY(renderer.cachedBytes() <= one + one / 2);
  }

  void manyFormulasGoInBatches() {
    AiChatFormulaRenderer renderer;
    // The loop does not run the event loop, so the forty different formulas pile up in the queue
    // before any answer can arrive.
    for (int i = 0; i < 40; ++i) (void)renderer.lookup(keyOf(QStringLiteral("x_{%1}").arg(i)));
    QTRY_COMPARE_WITH_TIMEOUT(renderer.pendingCount(), 0, kPageWait);
    QCOMPARE(renderer.cachedCount(), 40);
    // Forty formulas split into 16, 16 and 8, hence at least three calls.
    QVERIFY(renderer.pageCalls() >= 3);  // 16 a batch
  }

  void markdownViewShowsPicturesAndErrors() {
    AiChatMarkdownView view;
    view.setFormulaRenderer(&shared());
    view.resize(600, 400);
    view.show();
    // One reply with the three cases: a good inline formula, a broken one in the same paragraph,
    // and a display formula over several lines.
    view.setPrepass(aiChatRenderReply(QStringLiteral("面积 $S=\\pi r^{2}_{0}$ 平方米，坏的 $\\frac{1}{$ 公式\n\n$$\n\\int_0^1 x\\,dx\n$$"), true).prepass);
    QTRY_VERIFY(!view.findChildren<kit::StreamingTextView *>().isEmpty());
    // Blocks appear after setPrepass has returned, so each text view is awaited before the
    // formulas are.
    for (auto *text : view.findChildren<kit::StreamingTextView *>()) QTRY_VERIFY(!text->markdown().blocks().isEmpty());
    // Both conditions are needed: the renderer may have nothing pending while the view has still
    // to put the pictures in.
    QTRY_VERIFY_WITH_TIMEOUT(!view.waitingForFormulas() && shared().pendingCount() == 0, kPageWait);
    QString shown;
    QStringList tips;
    for (auto *text : view.findChildren<kit::StreamingTextView *>()) {
      // Without a laid-out height the scan below would find no position to ask about.
      QTRY_VERIFY(text->markdown().height() > 0);
      shown += text->markdown().plainText({}, text->markdown().endPosition());
      // Tooltips can be asked for by position only, so the whole view is sampled every 3 pixels,
      // fine enough not to step over a formula. Repeated hits count once.
      for (int y = 0; y < text->height(); y += 3) {
        for (int x = 0; x < text->width(); x += 3) {
          const QString tip = text->markdown().toolTipAt(QPointF(x, y));
          if (!tip.isEmpty() && !tips.contains(tip)) tips << tip;
        }
      }
    }
    // Two pictures (object characters), the bad formula as its source in the error colour.
    QCOMPARE(shown.count(QChar(QChar::ObjectReplacementCharacter)), 2);
    QVERIFY2(shown.contains(QStringLiteral("$\\frac{1}{$")), qPrintable(shown));
    QVERIFY(!shown.contains(QStringLiteral("S=\\pi")));
    // The exact list also shows that the good formulas have no tooltip.
    QCOMPARE(tips, QStringList{QStringLiteral("公式无法解析")});
    if (const QString folder = qEnvironmentVariable("VELTRO_SCREENSHOT_DIR"); !folder.isEmpty()) {
      view.grab().save(folder + QStringLiteral("/formula_markdown_view.png"));
    }
  }

  void sourcesStandInWithoutTheEngine() {
    // The variable is set just for the first lookup and removed before the view exists. The
    // renderer keeps to its answer afterwards, and later tests find the engine available again.
    qputenv("VELTRO_WEBVIEW", "off");
    AiChatFormulaRenderer renderer;
    const AiChatFormulaPicture picture = renderer.lookup(keyOf(QStringLiteral("a+b")));
    qunsetenv("VELTRO_WEBVIEW");
    QCOMPARE(int(picture.state), int(AiChatFormulaPicture::State::Unavailable));
    QVERIFY(!renderer.pageStarted());
    AiChatMarkdownView view;
    // The renderer is declared before the view, so the view, which uses it, is destroyed first.
    view.setFormulaRenderer(&renderer);
    view.setPrepass(aiChatRenderReply(QStringLiteral("和 $a+b$ 差"), true).prepass);
    auto *text = view.findChild<kit::StreamingTextView *>();
    QVERIFY(text);
    QTRY_VERIFY(!text->markdown().blocks().isEmpty());
    // The dollars stay in the text, and since no picture will come the view must not report that
    // it is waiting.
    QCOMPARE(text->markdown().plainText({}, text->markdown().endPosition()), QStringLiteral("和 $a+b$ 差"));
    QVERIFY(!view.waitingForFormulas());
  }

  // Pictures that come render again only the paragraphs that show them; the text around keeps
  // its rendering (a long reply is not laid out again for every batch).
  void arrivingPicturesRenderOnlyTheirParagraphs() {
    AiChatMarkdownView view;
    view.setFormulaRenderer(&shared());
    view.resize(600, 400);
    view.show();
    // The formula must be one that no other test asks the shared renderer for. If it were cached
    // already, its picture would be there in the first rendering and the count below would be 5
    // instead of 6.
    view.setPrepass(aiChatRenderReply(QStringLiteral("第一段。\n\n第二段。\n\n浓度 $c_{7}=\\frac{m_7}{V}$ 折算。\n\n第四段。\n\n第五段。"), true).prepass);
    auto *text = view.findChild<kit::StreamingTextView *>();
    QVERIFY(text);
    QTRY_COMPARE(text->markdown().blocks().size(), 5);
    QTRY_VERIFY_WITH_TIMEOUT(!view.waitingForFormulas() && shared().pendingCount() == 0, kPageWait);
    // The five paragraphs once, then the formula's paragraph when its picture came.
    QCOMPARE(text->markdown().stats().renders, 6);
    QCOMPARE(text->markdown().plainText({}, text->markdown().endPosition()).count(QChar(QChar::ObjectReplacementCharacter)), 1);
  }

  // The flag tells whether the list may still become a picture. Broken JSON, a missing size and an
  // enormous size are refused.
  void pageListsAreReadSafely_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ready");
    QTest::newRow("not json") << QByteArray("{") << false;
    QTest::newRow("no size") << QByteArray("{\"items\":[]}") << false;
    // 100000 by 100000 is ten thousand million pixels, which has to be refused before an image of
    // that size is allocated.
    QTest::newRow("huge") << QByteArray("{\"w\":100000,\"h\":100000,\"items\":[]}") << false;
    QTest::newRow("rule") << QByteArray("{\"w\":10,\"h\":4,\"base\":3,\"items\":[{\"k\":\"r\",\"x\":0,\"y\":1,\"w\":10,\"h\":1,\"c\":[0,0,0,1]}]}") << true;
    // The path data stops in the middle of a curve. Such an item does not fail the formula: the
    // size is valid, so the picture is still ready.
    QTest::newRow("bad path") << QByteArray("{\"w\":10,\"h\":10,\"items\":[{\"k\":\"s\",\"x\":0,\"y\":0,\"w\":10,\"h\":10,\"cx\":0,\"cy\":0,\"cw\":10,\"ch\":10,"
                                            "\"p\":[{\"d\":\"M0 0L5 5Q1\",\"m\":[1,0,0,1,0,0],\"c\":[0,0,0,1]}]}]}") << true;
  }
  void pageListsAreReadSafely() {
    QFETCH(QByteArray, json);
    QFETCH(bool, ready);
    const AiChatFormulaPicture picture = AiChatFormulaRenderer::paint(json, 1.0);
    QCOMPARE(picture.state == AiChatFormulaPicture::State::Ready, ready);
  }

  // A batch's answer is read and painted on a worker thread: each formula in order, an error or a
  // missing result as a failure, a text run with KaTeX's font painted off the window's thread.
  void batchAnswersArePaintedOnAWorker() {
    // Three results for the four pixel ratios passed below: a rule, an error, and a text run. The
    // fourth has no entry.
    const QString answer = QStringLiteral(
        "{\"results\":[{\"w\":10,\"h\":4,\"base\":3,\"items\":[{\"k\":\"r\",\"x\":0,\"y\":1,\"w\":10,\"h\":1,\"c\":[0,0,0,1]}]},"
        "{\"error\":\"Undefined control sequence\"},"
        "{\"w\":24,\"h\":20,\"base\":15,\"items\":[{\"k\":\"t\",\"x\":0,\"y\":0,\"w\":24,\"h\":20,\"s\":\"x\",\"f\":\"KaTeX_Math\","
        "\"px\":18,\"i\":true,\"b\":false,\"c\":[0,0,0,1]}]}],\"ms\":12.5,\"katex\":3.25}");
    // The answer is captured by value, as the lambda runs on another thread.
    QFuture<AiChatFormulaRenderer::PaintedBatch> future = async::onWorkerThread(
        [answer] { return AiChatFormulaRenderer::paintBatch(answer, {1.0, 1.0, 2.0, 1.0}); });
    // Waiting this way keeps the event loop running and ends at the limit, whereas result() on an
    // unfinished future would block.
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), kPageWait);
    const AiChatFormulaRenderer::PaintedBatch batch = future.result();
    QCOMPARE(batch.pictures.size(), 4);
    QCOMPARE(int(batch.pictures.at(0).state), int(AiChatFormulaPicture::State::Ready));
    QCOMPARE(batch.pictures.at(0).baseline, 3);
    QCOMPARE(int(batch.pictures.at(1).state), int(AiChatFormulaPicture::State::Failed));
    QCOMPARE(int(batch.pictures.at(2).state), int(AiChatFormulaPicture::State::Ready));
    // Ratios go with results by index, and the failed second entry keeps its place: the third
    // picture gets the third ratio.
    QCOMPARE(batch.pictures.at(2).image.devicePixelRatio(), 2.0);
    QVERIFY(inkPixels(batch.pictures.at(2).image) > 0);
    QCOMPARE(int(batch.pictures.at(3).state), int(AiChatFormulaPicture::State::Failed));  // no result for it
    QCOMPARE(batch.pageMs, 12.5);
    QCOMPARE(batch.katexMs, 3.25);

    // An answer cut off in the middle still gives one failed picture for each ratio, so results
    // can be matched to requests by index even then.
    const AiChatFormulaRenderer::PaintedBatch broken = AiChatFormulaRenderer::paintBatch(QStringLiteral("{\"results\":"), {1.0, 1.0});
    QCOMPARE(broken.pictures.size(), 2);
    for (const AiChatFormulaPicture &picture : broken.pictures) QCOMPARE(int(picture.state), int(AiChatFormulaPicture::State::Failed));
  }

 private:
  // Built on first use and then kept for the whole run, so the page has to start once for the
  // tests that use it. The application owns it and deletes it, which avoids destruction after the
  // application has gone. Its cache and call count carry over from test to test, so compare counts
  // with an earlier reading and leave its limits alone.
  static AiChatFormulaRenderer &shared() {
    static AiChatFormulaRenderer *renderer = new AiChatFormulaRenderer(qApp);
    return *renderer;
  }
};

VELTRO_TEST_MAIN(AiChatFormulaTest)
#include "ai_chat_formula_test.moc"

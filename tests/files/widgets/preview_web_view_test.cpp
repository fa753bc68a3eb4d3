// The preview web view on the fake web runtime: its failure stages with their statuses, the time
// limit, ready on every finished load, one failure only, and a missing engine.

#include "fake_web_runtime.h"
#include "test_main.h"
#include "files/widgets/preview_web_view.h"

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;

namespace {

// Records what the view reports through its two callbacks, so that a test can drive a fake page
// and then compare counts and stages. A test first creates the fake runtime, then an Outcome, then
// the view, and steers the page through runtime.last(). The callbacks hold a reference to the
// Outcome, so it must outlive the view; declaring it earlier in the test ensures that.
struct Outcome {
  int ready = 0;
  QList<std::pair<QString, std::optional<int>>> failures;
};

// The caller owns the returned view and puts it in a unique_ptr. The default limit of 45 seconds
// is far longer than a scripted test runs, so a timeout cannot mix with the failures under test.
PreviewWebView *makeView(Outcome &outcome, std::chrono::milliseconds timeout = std::chrono::seconds(45)) {
  PreviewWebView::Settings settings;
  settings.loadTimeout = timeout;
  return new PreviewWebView(
      QUrl(QStringLiteral("https://reports.example.cn/result?id=3")), settings, [&outcome] { ++outcome.ready; },
      [&outcome](const QString &stage, std::optional<int> status) { outcome.failures.append({stage, status}); });
}

}  // namespace

class PreviewWebViewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A script is a comma-separated list of page events played in order. An empty stage means that
  // no failure is expected, and -1 stands for a missing status because the int column cannot hold
  // an empty optional.
  void stages_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("ready");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<int>("status");  // -1: none
    QTest::newRow("404") << "404" << 0 << "viewer.http" << 404;
    QTest::newRow("navigation") << "fail" << 0 << "viewer.navigation" << -1;
    QTest::newRow("loaded twice") << "finish,finish" << 2 << "" << -1;
    // A finished load does not end the watch: "finish,fail" gives one ready and then one failure.
    QTest::newRow("later navigation fails") << "finish,fail" << 1 << "viewer.navigation" << -1;
    QTest::newRow("later page answers 500") << "finish,500" << 1 << "viewer.http" << 500;
    // The first failure is final, so the 404 stays and the navigation error after it adds no
    // entry.
    QTest::newRow("second failure ignored") << "404,fail" << 0 << "viewer.http" << 404;
  }
  void stages() {
    QFETCH(QString, script);
    QFETCH(int, ready);
    QFETCH(QString, stage);
    QFETCH(int, status);
    FakeWebRuntime runtime;
    Outcome outcome;
    std::unique_ptr<PreviewWebView> view(makeView(outcome));
    // The page exists as soon as the view is constructed, without a turn of the event loop.
    FakeWebSurface *page = runtime.last();
    QVERIFY(page);
    for (const QString &step : script.split(u',')) {
      if (step == u"finish") page->finishLoad();
      if (step == u"404") page->failWithStatus(404);
      if (step == u"500") page->failWithStatus(500);
      if (step == u"fail") page->failNavigation();
    }
    QCOMPARE(outcome.ready, ready);
    QCOMPARE(outcome.failures.size(), stage.isEmpty() ? 0 : 1);
    if (!stage.isEmpty()) {
      QCOMPARE(outcome.failures.first().first, stage);
      // Turns -1 back into an empty optional, so a navigation failure must carry no status at all,
      // not a zero.
      QCOMPARE(outcome.failures.first().second, status < 0 ? std::nullopt : std::optional<int>(status));
      QVERIFY(view->hasFailed());
    }
  }

  void noLoadWithinTheLimitTimesOut() {
    FakeWebRuntime runtime;
    Outcome outcome;
    std::unique_ptr<PreviewWebView> view(makeView(outcome, std::chrono::milliseconds(50)));
    // Runs the event loop until the 50 ms limit has fired; a plain compare would look too early.
    QTRY_COMPARE(outcome.failures.size(), 1);
    QCOMPARE(outcome.failures.first().first, QStringLiteral("viewer.timeout"));
    QCOMPARE(outcome.failures.first().second, std::nullopt);
    // A load finishing afterwards changes nothing.
    runtime.last()->finishLoad();
    QCOMPARE(outcome.ready, 0);
  }

  void missingEngineFailsAfterTheFrame() {
    FakeWebRuntime runtime;
    // Has to come before makeView, since the view asks for its page while it is being built.
    runtime.setAvailable(false);
    Outcome outcome;
    std::unique_ptr<PreviewWebView> view(makeView(outcome));
    // A callback made inside the constructor would reach a caller that does not hold the view yet.
    // The failure therefore arrives once the event loop turns, which the next line waits for.
    QCOMPARE(outcome.failures.size(), 0);  // not while the showing page is still building
    QTRY_COMPARE(outcome.failures.size(), 1);
    QCOMPARE(outcome.failures.first().first, QStringLiteral("viewer.initialize"));
  }
};

VELTRO_TEST_MAIN(PreviewWebViewTest)
#include "preview_web_view_test.moc"

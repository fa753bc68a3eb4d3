// Formula pictures on the real KaTeX page (warm: started and used once before timing):
//   - a cached formula (budget 0.05 ms) against a plain QCache<QString, QImage> lookup of its key;
//   - a first formula on a warm page (budget 150 ms), asked and waited for on the event loop, beside
//     KaTeX's own time in the page for it (katex.render), and the page's whole time (with the walk
//     of the boxes that makes the display list);
//   - 200 new formulas at once (alone, and in a reply on screen): the longest gap between two ticks
//     of a 1 ms timer on the event loop while they come (budget 16 ms), beside the same timer's
//     longest gap on an idle loop for as long as the formulas took; both also in CPU time of the
//     window's thread between two ticks (on a shared machine a wall gap also holds the waits for a
//     processor, which an idle loop shows too).
// Without the web engine (or the KaTeX files) the formula benchmarks stop with an error instead of
// timing the stand-in sources.

#include "event_loop_watch.h"
#include "interleaved.h"
#include "webview/web_engine.h"
#include "chat/widgets/ai_chat_formula_renderer.h"
#include "chat/widgets/ai_chat_markdown_view.h"
#include "chat/widgets/ai_chat_reply_pipeline.h"
#include "kit/streaming_text_view.h"

#include <QApplication>
#include <QCache>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace veltro::chat;

namespace {

constexpr int kLimitMs = 60000;

AiChatFormulaKey keyOf(const QString &tex) {
  AiChatFormulaKey key;
  key.tex = tex;
  key.pixelSize = 16;
  key.color = qRgb(0x20, 0x20, 0x20);
  return key;
}

// Runs the event loop until `done` or the limit; whether it was done.
bool runUntil(const std::function<bool()> &done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > kLimitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

AiChatFormulaRenderer &warmRenderer() {
  static AiChatFormulaRenderer *renderer = [] {
    auto *made = new AiChatFormulaRenderer(qApp);
    const AiChatFormulaKey key = keyOf(QStringLiteral("\\frac{a}{b}"));
    (void)made->lookup(key);
    runUntil([&] { return made->lookup(key).state != AiChatFormulaPicture::State::Pending; });
    return made;
  }();
  return *renderer;
}

// Whether the warm renderer has the page; the benchmark is skipped with an error when not.
bool pageReady(benchmark::State &state) {
  AiChatFormulaRenderer &renderer = warmRenderer();
  if (renderer.pageStarted() && renderer.lookup(keyOf(QStringLiteral("\\frac{a}{b}"))).state != AiChatFormulaPicture::State::Unavailable) {
    return true;
  }
  state.SkipWithError("no formula page (web engine or KaTeX files missing)");
  return false;
}

int serial = 0;

QString freshFormula() {
  ++serial;
  return QStringLiteral("\\frac{C_{%1} - C_0}{C_0} \\times \\sqrt{q_{%1}^2 + %1}").arg(serial);
}

void BM_CachedFormula(benchmark::State &state) {
  if (!pageReady(state)) return;
  AiChatFormulaRenderer &renderer = warmRenderer();
  const AiChatFormulaKey key = keyOf(QStringLiteral("\\frac{a}{b}"));
  QCache<QString, QImage> plain(64);
  plain.insert(key.id(), new QImage(renderer.lookup(key).image));
  veltro::bench::interleaved(
      state, [&] { benchmark::DoNotOptimize(renderer.lookup(key).image.width()); },
      [&] { benchmark::DoNotOptimize(plain.object(key.id())->width()); }, "QCache");
}

void BM_FirstFormulaWarm(benchmark::State &state) {
  if (!pageReady(state)) return;
  AiChatFormulaRenderer &renderer = warmRenderer();
  std::vector<double> ours;
  std::vector<double> katex;
  std::vector<double> page;
  for (auto _ : state) {
    const AiChatFormulaKey key = keyOf(freshFormula());
    const double t0 = veltro::bench::wallSeconds();
    (void)renderer.lookup(key);
    if (!runUntil([&] { return renderer.lookup(key).state != AiChatFormulaPicture::State::Pending; })) {
      state.SkipWithError("the formula did not come");
      return;
    }
    const double seconds = veltro::bench::wallSeconds() - t0;
    state.SetIterationTime(seconds);
    ours.push_back(seconds);
    katex.push_back(renderer.lastKatexMs() / 1e3);
    page.push_back(renderer.lastPageMs() / 1e3);
  }
  const double a = veltro::bench::median(ours);
  const double b = veltro::bench::median(katex);
  state.counters["ours_ms"] = a * 1e3;
  state.counters["katex_in_page_ms"] = b * 1e3;
  state.counters["ratio"] = b > 0 ? a / b : 0;
  state.counters["page_ms"] = veltro::bench::median(page) * 1e3;
}

struct Gaps {
  double wall = 0;  // the longest gap between two ticks of the 1 ms timer
  double cpu = 0;   // the most CPU time the thread spent between two ticks
};

// The event loop's gaps while `done` is false (or for `idleMs`).
Gaps longestGaps(const std::function<bool()> &done, int idleMs = 0) {
  veltro::bench::EventLoopWatch watch;
  veltro::bench::runWatched(watch, done, idleMs, kLimitMs);
  return {double(watch.maxGapNs()) * 1e-9, double(watch.maxCpuGapNs()) * 1e-9};
}

void BM_TwoHundredNewFormulas(benchmark::State &state) {
  if (!pageReady(state)) return;
  AiChatFormulaRenderer &renderer = warmRenderer();
  std::vector<double> gaps;
  std::vector<double> busy;
  std::vector<double> idle;
  std::vector<double> idleBusy;
  std::vector<double> totals;
  for (auto _ : state) {
    QList<AiChatFormulaKey> keys;
    for (int i = 0; i < 200; ++i) keys << keyOf(freshFormula());
    const double t0 = veltro::bench::wallSeconds();
    const double c0 = veltro::bench::threadSeconds();
    for (const AiChatFormulaKey &key : std::as_const(keys)) (void)renderer.lookup(key);
    const double asked = veltro::bench::wallSeconds() - t0;
    const double askedCpu = veltro::bench::threadSeconds() - c0;
    const Gaps during = longestGaps([&] { return renderer.pendingCount() == 0; });
    const double total = veltro::bench::wallSeconds() - t0;
    state.SetIterationTime(total);
    gaps.push_back(std::max(asked, during.wall));
    busy.push_back(std::max(askedCpu, during.cpu));
    totals.push_back(total);
    // The idle loop for as long as the formulas took: a longer stretch of a shared machine holds
    // longer waits for a processor.
    const Gaps quiet = longestGaps({}, std::max(300, int(total * 1e3)));
    idle.push_back(quiet.wall);
    idleBusy.push_back(quiet.cpu);
  }
  state.counters["longest_gap_ms"] = veltro::bench::median(gaps) * 1e3;
  state.counters["idle_gap_ms"] = veltro::bench::median(idle) * 1e3;
  state.counters["longest_gap_cpu_ms"] = veltro::bench::median(busy) * 1e3;
  state.counters["idle_gap_cpu_ms"] = veltro::bench::median(idleBusy) * 1e3;
  state.counters["all_200_ms"] = veltro::bench::median(totals) * 1e3;
}

// The same 200 new formulas in a reply on screen (the chat's Markdown view, 720 wide, one formula a
// paragraph): the reply is laid out (a slice a frame, the formulas' sources standing in) and each
// batch's pictures are placed into it as they come, only the paragraphs that hold them rendered
// again. The gaps cover all of it, from the text handed to the view until every picture is in.
void BM_TwoHundredNewFormulasShown(benchmark::State &state) {
  if (!pageReady(state)) return;
  AiChatFormulaRenderer &renderer = warmRenderer();
  std::vector<double> gaps;
  std::vector<double> busy;
  std::vector<double> laidOutAfter;
  std::vector<double> totals;
  for (auto _ : state) {
    QString reply;
    for (int i = 0; i < 200; ++i) {
      reply += QStringLiteral("第 %1 个排放口的折算浓度为 $%2$，按日均值考核。\n\n").arg(i + 1).arg(freshFormula());
    }
    const AiChatMarkdownPrepass prepass = aiChatRenderReply(reply, true).prepass;
    AiChatMarkdownView view;
    view.setFormulaRenderer(&renderer);
    view.resize(720, 600);
    view.show();
    const double t0 = veltro::bench::wallSeconds();
    view.setPrepass(prepass);
    double laidOut = 0;
    const auto done = [&] {
      if (laidOut == 0) {
        const QList<veltro::kit::StreamingTextView *> texts = view.findChildren<veltro::kit::StreamingTextView *>();
        const bool complete = !texts.isEmpty() && std::all_of(texts.begin(), texts.end(), [](veltro::kit::StreamingTextView *text) {
          return text->markdown().text() == text->text();
        });
        if (complete) laidOut = veltro::bench::wallSeconds() - t0;
      }
      return laidOut > 0 && renderer.pendingCount() == 0 && !view.waitingForFormulas();
    };
    const Gaps during = longestGaps(done);
    const double total = veltro::bench::wallSeconds() - t0;
    state.SetIterationTime(total);
    gaps.push_back(during.wall);
    busy.push_back(during.cpu);
    laidOutAfter.push_back(laidOut);
    totals.push_back(total);
  }
  state.counters["longest_gap_ms"] = veltro::bench::median(gaps) * 1e3;
  state.counters["longest_gap_cpu_ms"] = veltro::bench::median(busy) * 1e3;
  state.counters["laid_out_after_ms"] = veltro::bench::median(laidOutAfter) * 1e3;
  state.counters["all_200_ms"] = veltro::bench::median(totals) * 1e3;
}

}  // namespace

BENCHMARK(BM_CachedFormula)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstFormulaWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_TwoHundredNewFormulas)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TwoHundredNewFormulasShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The chat's reply pipeline and its reveal against independent references, interleaved in every
// iteration, medians and ratios as counters:
//   - the whole pipeline of a 100 KB reply (display normalisation, sanitising with table repair, the
//     parse test and the pre-pass; budget 8 ms) against md4c's own md_parse of the same text with
//     empty callbacks, and, as a third figure, QTextDocument::setMarkdown of it. All three in CPU
//     time of the thread: the work is on one thread, and the machine the figures come from is shared
//     (wall time there also counts the waits for a processor);
//   - a reveal step of a 300-line reply (one more line through the pre-pass into the kit's streamed
//     Markdown, laid out; budget 8 ms) against QTextBrowser::setMarkdown of the same shown text.
// In the reveal step the formulas are cached pictures, as the Markdown view places them (images of
// its own address, resolved to the picture); benchmark_formulas measures the cache itself.

#include "interleaved.h"
#include "chat/widgets/ai_chat_reply_pipeline.h"
#include "kit/streaming_markdown.h"

#include <QApplication>
#include <QTextBrowser>
#include <QTextDocument>

#include <benchmark/benchmark.h>
#include <md4c.h>

using namespace veltro::chat;

namespace {

constexpr int kWidth = 720;

QString section(int n) {
  return QStringLiteral(
             "## %1. 排放口检查\n"
             "根据《排污许可管理条例》第 %1 条：1. 按证排污；2. 按时提交执行报告。\n"
             "日排放量按 $Q_%1 = \\sum q_i t_i$ 计算，见 [[VELTRO_FILE:id=%1|name=监测报告%1.pdf]]。\n"
             "指标 | 实测 | 限值\n"
             "COD | %2 | 50\n"
             "氨氮 | 4.%1 | 5\n"
             "\n"
             "$$\nk_%1 = \\frac{C - C_0}{C_0}\n$$\n"
             "- 核对在线监测记录\n"
             "- 检查手工监测报告（DATA_SOURCE_TIMEOUT）\n"
             "```\nlimit = %2\n```\n\n")
      .arg(n)
      .arg(30 + n % 17);
}

QString reply(qsizetype bytes) {
  QString out;
  for (int n = 1; out.toUtf8().size() < bytes; ++n) out += section(n);
  return out;
}

void mdParse(const QByteArray &utf8) {
  MD_PARSER parser{};
  parser.flags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;
  parser.enter_block = [](MD_BLOCKTYPE, void *, void *) { return 0; };
  parser.leave_block = [](MD_BLOCKTYPE, void *, void *) { return 0; };
  parser.enter_span = [](MD_SPANTYPE, void *, void *) { return 0; };
  parser.leave_span = [](MD_SPANTYPE, void *, void *) { return 0; };
  parser.text = [](MD_TEXTTYPE, const MD_CHAR *, MD_SIZE, void *) { return 0; };
  benchmark::DoNotOptimize(md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, nullptr));
}

void BM_PipelineAndParse(benchmark::State &state) {
  const QString text = reply(100 * 1024);
  const QByteArray utf8 = text.toUtf8();
  std::vector<double> qtSamples;
  veltro::bench::interleaved(
      state, [&] { benchmark::DoNotOptimize(aiChatRenderReply(text, true).prepass.tokens.size()); },
      [&] { mdParse(utf8); }, "md_parse", veltro::bench::threadSeconds, [&] {
        const double t0 = veltro::bench::threadSeconds();
        QTextDocument document;
        document.setMarkdown(text);
        qtSamples.push_back(veltro::bench::threadSeconds() - t0);
      });
  state.counters["setMarkdown_ms"] = veltro::bench::median(qtSamples) * 1e3;
  state.counters["reply_KB"] = double(utf8.size()) / 1024;
}

QString withFormulaImages(const AiChatMarkdownPrepass &pass);

// Not a budget of its own, beside the pipeline: the whole reply's text laid out in the kit's
// streamed Markdown at once (every block rendered and laid out), formulas as cached pictures.
void BM_WholeReplyLaidOut(benchmark::State &state) {
  const QString markdown = withFormulaImages(aiChatRenderReply(reply(100 * 1024), true).prepass);
  QImage picture(120, 36, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::black);
  std::vector<double> samples;
  qsizetype blocks = 0;
  for (auto _ : state) {
    veltro::kit::StreamingMarkdown view;
    view.setObjectResolver([&picture](const QString &address) -> std::optional<veltro::kit::MarkdownInlineObject> {
      if (!address.startsWith(QLatin1String("veltro-formula:"))) return std::nullopt;
      return veltro::kit::MarkdownInlineObject{picture, {}, {}, {}};
    });
    view.setWidth(kWidth);
    const double t0 = veltro::bench::threadSeconds();
    view.setText(markdown);
    benchmark::DoNotOptimize(view.height());
    const double seconds = veltro::bench::threadSeconds() - t0;
    state.SetIterationTime(seconds);
    samples.push_back(seconds);
    blocks = view.blocks().size();
  }
  state.counters["ours_ms"] = veltro::bench::median(samples) * 1e3;
  state.counters["blocks"] = double(blocks);
}

// The pre-passed Markdown with each formula token as the Markdown view writes it.
QString withFormulaImages(const AiChatMarkdownPrepass &pass) {
  QString out;
  out.reserve(pass.markdown.size());
  for (qsizetype i = 0; i < pass.markdown.size(); ++i) {
    if (pass.markdown.at(i).unicode() != kAiChatTokenOpen) {
      out += pass.markdown.at(i);
      continue;
    }
    const qsizetype close = pass.markdown.indexOf(QChar(kAiChatTokenClose), i);
    const QString index = pass.markdown.mid(i + 1, close - i - 1);
    const AiChatMarkdownTokenKind kind = pass.tokens.at(index.toLongLong()).kind;
    // A file marker is a card between the text segments, not part of the text.
    if (kind == AiChatMarkdownTokenKind::inlineFormula || kind == AiChatMarkdownTokenKind::blockFormula) {
      out += QStringLiteral("![](veltro-formula:") + index + u')';
    }
    i = close;
  }
  return out;
}

void BM_RevealStep(benchmark::State &state) {
  QStringList lines = reply(40 * 1024).split(u'\n');
  lines = lines.mid(0, 300);
  // What a step does without the frame it waits for: the shown lines through the pre-pass into the
  // kit's streamed Markdown, which keeps the finished blocks and lays out the rest.
  veltro::kit::StreamingMarkdown markdown;
  QImage picture(120, 36, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::black);
  markdown.setObjectResolver([&picture](const QString &address) -> std::optional<veltro::kit::MarkdownInlineObject> {
    if (!address.startsWith(QLatin1String("veltro-formula:"))) return std::nullopt;
    return veltro::kit::MarkdownInlineObject{picture, {}, {}, {}};
  });
  markdown.setWidth(kWidth);
  QTextBrowser browser;
  browser.resize(kWidth, 400);
  qsizetype shown = 200;
  veltro::bench::interleaved(
      state,
      [&] {
        if (++shown > lines.size()) shown = 201;
        markdown.setText(withFormulaImages(aiChatMarkdownPrepass(lines.mid(0, shown).join(u'\n'))));
        benchmark::DoNotOptimize(markdown.height());
      },
      [&] {
        browser.setMarkdown(lines.mid(0, shown).join(u'\n'));
        benchmark::DoNotOptimize(browser.document()->size());
      },
      "QTextBrowser");
}

}  // namespace

BENCHMARK(BM_PipelineAndParse)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RevealStep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeReplyLaidOut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

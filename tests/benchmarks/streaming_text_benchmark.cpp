// The streamed Markdown block against what a naive view would do, interleaved in every iteration, with
// the medians and their ratio as counters (20 KB answer of paragraphs, lists, code and tables, laid
// out 720 px wide):
//   - one streaming step: StreamingMarkdown::appendText of ~20 characters (budget 2 ms) against
//     QTextDocument::setMarkdown of the whole text so far and its layout;
//   - the first layout of the whole answer against the same setMarkdown and layout.

#include "interleaved.h"
#include "kit/streaming_markdown.h"

#include <QApplication>
#include <QTextDocument>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <vector>

using namespace veltro::kit;

namespace {

constexpr int kWidth = 720;
constexpr qsizetype kStep = 20;
constexpr qsizetype kAnswerBytes = 20 * 1024;

// One section of a long answer; numbered so that no two are the same text.
QString section(int n) {
  return QStringLiteral(
             "## %1. 第 %1 项检查：废气排放口\n"
             "\n"
             "根据**《排污许可管理条例》**第 %1 条，企业应当按证排污，并在每月 %1 日前提交执行报告。"
             "监测数据显示，氮氧化物的小时均值为 *%2 mg/m³*，低于限值；详见 [监测平台](https://example.cn/%1)。\n"
             "\n"
             "1. 核对在线监测设备的运行记录\n"
             "2. 检查手工监测报告，重点关注：\n"
             "   - 采样时间与频次\n"
             "   - 实验室资质（CMA）\n"
             "3. 比对 `discharge_permit_%1` 中的许可排放量\n"
             "\n"
             "```python\n"
             "def exceeds(value, limit=%2):\n"
             "    \"\"\"Return True when the hourly mean is over the limit.\"\"\"\n"
             "    return value > limit\n"
             "```\n"
             "\n"
             "| 指标 | 实测 | 限值 | 单位 |\n"
             "|:---|---:|---:|:---:|\n"
             "| 氮氧化物 | %2 | 100 | mg/m³ |\n"
             "| 二氧化硫 | %3 | 50 | mg/m³ |\n"
             "| 颗粒物 | 4.%1 | 10 | mg/m³ |\n"
             "\n"
             "> 提示：若连续 %1 小时超标，系统将自动生成预警，并通知环保负责人。\n"
             "\n")
      .arg(n)
      .arg(40 + n % 37)
      .arg(10 + n % 23);
}

const QString &answer() {
  static const QString text = [] {
    QString out = QStringLiteral("# 废气排放检查报告\n\n以下是本季度各排放口的检查结果与建议。\n\n");
    for (int n = 1; out.toUtf8().size() < kAnswerBytes; ++n) out += section(n);
    return out;
  }();
  return text;
}

// The reference: what a view without cached blocks does for every step.
void naiveLayout(const QString &text) {
  QTextDocument document;
  document.setMarkdown(text);
  document.setTextWidth(kWidth);
  benchmark::DoNotOptimize(document.size());
}

template <class Ours, class Reference>
void interleaved(benchmark::State &state, Ours ours, Reference reference) {
  veltro::bench::interleaved(state, ours, reference, "setMarkdown");
}

// Steps through the last 4,000 characters of the answer, 20 at a time, over and over.
void BM_StreamingStep(benchmark::State &state) {
  const QString &text = answer();
  const qsizetype restart = text.size() - 4000;
  StreamingMarkdown markdown;
  markdown.setWidth(kWidth);
  markdown.setText(text.first(restart));
  qsizetype at = restart;
  interleaved(
      state,
      [&] {
        if (at >= text.size()) {
          at = restart;
          markdown.setText(text.first(restart));  // keeps the finished blocks of that prefix
        }
        const qsizetype count = std::min(kStep, text.size() - at);
        benchmark::DoNotOptimize(markdown.appendText(QStringView(text).sliced(at, count)));
        at += count;
      },
      [&] { naiveLayout(text.first(std::max(at, restart))); });
  state.counters["answer_KB"] = double(text.toUtf8().size()) / 1024;
}

void BM_FirstLayout(benchmark::State &state) {
  interleaved(
      state,
      [] {
        StreamingMarkdown markdown;
        markdown.setWidth(kWidth);
        markdown.setText(answer());
        benchmark::DoNotOptimize(markdown.height());
      },
      [] { naiveLayout(answer()); });
}

}  // namespace

BENCHMARK(BM_StreamingStep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLayout)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  (void)answer();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

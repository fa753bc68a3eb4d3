// The workflow result checks of a 1 MB result Markdown (cleaning, completeness with its fences,
// tables, headings and placeholder rules, and the usable-result decision; budget 5 ms) against
// md4c's own md_parse of the same bytes with empty callbacks, interleaved in every iteration;
// medians and their ratio as counters.

#include "interleaved.h"
#include "models/chat/ai_chat_workflow_results.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <md4c.h>

using namespace veltro::chat;

namespace {

QString section(int n) {
  return QStringLiteral(
             "## %1. 监测数据分析\n"
             "第 %1 周 COD 日均浓度 %2 mg/L，未超过限值。\n"
             "| 指标 | 实测 | 限值 |\n"
             "|---|---|---|\n"
             "| COD | %2 | 50 |\n"
             "| 氨氮 | 4.%1 | 5 |\n"
             "\n"
             "> 说明：数据来自在线监测。\n"
             "- 核对在线监测记录\n"
             "- 检查手工监测报告\n"
             "```\nlimit = %2\n```\n\n")
      .arg(n)
      .arg(30 + n % 17);
}

QString result(qsizetype bytes) {
  QString out;
  for (int n = 1; out.toUtf8().size() < bytes; ++n) out += section(n);
  return out + QStringLiteral("结论：全部达标。");
}

void mdParse(const QByteArray &utf8) {
  MD_PARSER parser{};
  parser.flags = MD_DIALECT_GITHUB;
  parser.enter_block = [](MD_BLOCKTYPE, void *, void *) { return 0; };
  parser.leave_block = [](MD_BLOCKTYPE, void *, void *) { return 0; };
  parser.enter_span = [](MD_SPANTYPE, void *, void *) { return 0; };
  parser.leave_span = [](MD_SPANTYPE, void *, void *) { return 0; };
  parser.text = [](MD_TEXTTYPE, const MD_CHAR *, MD_SIZE, void *) { return 0; };
  benchmark::DoNotOptimize(md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, nullptr));
}

void BM_ResultChecks(benchmark::State &state) {
  const QString text = result(1024 * 1024);
  const QByteArray utf8 = text.toUtf8();
  AiChatWorkflow workflow;
  workflow.status = AiChatWorkflowStatus::completed;
  workflow.resultSummary = text;
  veltro::bench::interleaved(
      state, [&] { benchmark::DoNotOptimize(aiChatWorkflowHasUsableResult(workflow)); }, [&] { mdParse(utf8); },
      "md_parse", veltro::bench::threadSeconds);
  state.counters["markdown_KB"] = double(utf8.size()) / 1024;
}
BENCHMARK(BM_ResultChecks)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The event-stream reader fed 1 KB fragments: throughput, and that the cost grows linearly with the
// stream (long events whose lines span many fragments included).

#include "foundation/net/sse_reader.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

constexpr qsizetype kFragment = 1024;

// Answer deltas as an assistant streams them: short JSON data lines with Chinese text, the odd
// comment, CRLF and LF line ends.
QByteArray chatStream(qint64 targetBytes) {
  QByteArray stream;
  stream.reserve(targetBytes + 512);
  for (int i = 0; stream.size() < targetBytes; ++i) {
    const char *end = i % 4 == 0 ? "\r\n" : "\n";
    stream += "event: delta";
    stream += end;
    stream += "id: " + QByteArray::number(i);
    stream += end;
    stream += R"(data: {"delta":"根据排污许可证的要求，企业应当按照规定频次开展自行监测 )" + QByteArray::number(i) +
              R"(","finish":false})";
    stream += end;
    if (i % 50 == 0) {
      stream += ": keep-alive";
      stream += end;
    }
    stream += end;
  }
  return stream;
}

// Few events with long multi-line data (a whole document streamed as one event).
QByteArray longEventStream(qint64 targetBytes) {
  QByteArray stream;
  stream.reserve(targetBytes + 70000);
  const QByteArray line = "data: " + QByteArray(2000, 'x') + "中文\n";
  while (stream.size() < targetBytes) {
    for (int i = 0; i < 32; ++i) stream += line;
    stream += "\n";
  }
  return stream;
}

void feedInFragments(benchmark::State &state, const QByteArray &stream) {
  std::vector<veltro::net::SseEvent> events;
  qint64 count = 0;
  for (auto _ : state) {
    veltro::net::SseReader reader;
    for (qsizetype pos = 0; pos < stream.size(); pos += kFragment) {
      reader.feed(QByteArrayView(stream).sliced(pos, std::min(kFragment, stream.size() - pos)), events);
      count += qint64(events.size());
      events.clear();
    }
    reader.finish(events);
    count += qint64(events.size());
    events.clear();
  }
  benchmark::DoNotOptimize(count);
  state.SetBytesProcessed(state.iterations() * stream.size());
  state.SetComplexityN(stream.size());
  state.counters["events"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
}

void BM_SseChatStream(benchmark::State &state) {
  feedInFragments(state, chatStream(state.range(0)));
}

void BM_SseLongEvents(benchmark::State &state) {
  feedInFragments(state, longEventStream(state.range(0)));
}

}  // namespace

BENCHMARK(BM_SseChatStream)->RangeMultiplier(4)->Range(1 << 20, 16 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_SseLongEvents)->RangeMultiplier(4)->Range(1 << 20, 16 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();

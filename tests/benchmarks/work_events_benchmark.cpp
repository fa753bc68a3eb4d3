// The work session's event stream reader (framing, UTF-8 check and JSON decoding of every event)
// fed 16 KiB fragments, against an independent reference on the same bytes: a minimal reader that
// splits the whole body at line ends and parses each event's data with nlohmann. The shared
// reader's framing alone (the bytes path, no decoding) is timed against the same minimal split
// without the parse. All four run back to back in every iteration, so they share the machine's
// load; the ratios are reported as counters.

#include "foundation/net/sse_reader.h"
#include "work/services/work_event_stream.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr qsizetype kFragment = 16384;

struct Workload {
  QByteArray stream;
  std::vector<std::string> payloads;
};

// Events as the work agent streams them while writing a report: part updates carrying text
// deltas with Chinese prose, status and queue events, the odd keep-alive comment.
Workload makeWorkload(qint64 targetBytes) {
  Workload load;
  load.stream.reserve(targetBytes + 4096);
  for (int i = 0; load.stream.size() < targetBytes; ++i) {
    nlohmann::ordered_json event;
    if (i % 25 == 0) {
      event = {{"type", "session.status"}, {"properties", {{"sessionID", "ses_7f3a"}, {"status", {{"type", "busy"}}}}}};
    } else {
      std::string delta;
      for (int k = 0; k < 1 + i % 6; ++k) {
        delta += "根据排污许可证载明的要求，企业应按规定频次开展自行监测，并如实记录台账。第" + std::to_string(i) + "段；";
      }
      event = {{"type", "message.part.updated"},
               {"properties",
                {{"part",
                  {{"id", "prt_" + std::to_string(i)},
                   {"sessionID", "ses_7f3a"},
                   {"messageID", "msg_" + std::to_string(i / 40)},
                   {"type", "text"},
                   {"text", delta}}},
                 {"delta", delta}}}};
    }
    std::string payload = event.dump();
    load.stream += "data: ";
    load.stream += QByteArray::fromStdString(payload);
    load.stream += i % 3 == 0 ? "\r\n\r\n" : "\n\n";
    if (i % 64 == 0) load.stream += ": keep-alive\n\n";
    load.payloads.push_back(std::move(payload));
  }
  return load;
}

const Workload &workload() {
  static const Workload load = makeWorkload(16 << 20);
  return load;
}

qint64 readStream(const QByteArray &stream) {
  veltro::work::WorkEventStreamDecoder decoder;
  std::vector<veltro::Json> events;
  qint64 count = 0;
  for (qsizetype pos = 0; pos < stream.size(); pos += kFragment) {
    decoder.feed(QByteArrayView(stream).sliced(pos, std::min(kFragment, stream.size() - pos)), events);
    count += qint64(events.size());
    events.clear();
  }
  decoder.finish();
  return count;
}

// The reference: lines split at LF with a CR before it dropped (the workload's only line ends),
// "data: " lines gathered, each event's data handed to `onData` at its blank line.
template <typename OnData>
qint64 splitEvents(const QByteArray &stream, OnData &&onData) {
  const std::string_view body(stream.constData(), size_t(stream.size()));
  std::string data;
  bool hasData = false;
  qint64 count = 0;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    if (line.empty()) {
      if (hasData) count += onData(data);
      data.clear();
      hasData = false;
    } else if (line.substr(0, 6) == "data: ") {
      if (hasData) data += '\n';
      data.append(line.substr(6));
      hasData = true;
    }
  }
  return count;
}

qint64 referenceRead(const QByteArray &stream) {
  return splitEvents(stream, [](const std::string &data) -> qint64 {
    return nlohmann::ordered_json::parse(data).is_object() ? 1 : 0;
  });
}

// nlohmann on the payloads alone, already cut out: what JSON parsing costs by itself.
qint64 parseAlone(const std::vector<std::string> &payloads) {
  qint64 count = 0;
  for (const std::string &payload : payloads) count += nlohmann::ordered_json::parse(payload).is_object() ? 1 : 0;
  return count;
}

qint64 referenceSplit(const QByteArray &stream) {
  return splitEvents(stream, [](const std::string &data) -> qint64 { return data.empty() ? 0 : 1; });
}

// The shared reader's bytes path with nothing behind it.
class CountingSink final : public veltro::net::SseRawSink {
 public:
  void onEvent(const veltro::net::SseRawEvent &event) override { count += event.data.isEmpty() ? 0 : 1; }
  qint64 count = 0;
};

qint64 frameStream(const QByteArray &stream) {
  veltro::net::SseReader reader;
  CountingSink sink;
  for (qsizetype pos = 0; pos < stream.size(); pos += kFragment) {
    reader.feed(QByteArrayView(stream).sliced(pos, std::min(kFragment, stream.size() - pos)), sink);
  }
  reader.finish(sink);
  return sink.count;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Each iteration times the reader, the reference, the framing, the plain split and the parse alone
// back to back.
void BM_WorkEventsAgainstReference(benchmark::State &state) {
  const Workload &load = workload();
  double readerSeconds = 0;
  double referenceSeconds = 0;
  double framingSeconds = 0;
  double splitSeconds = 0;
  double parseSeconds = 0;
  qint64 events = 0;
  qint64 framed = 0;
  for (auto _ : state) {
    const auto a = std::chrono::steady_clock::now();
    events += readStream(load.stream);
    const auto b = std::chrono::steady_clock::now();
    events -= referenceRead(load.stream);
    const auto c = std::chrono::steady_clock::now();
    framed += frameStream(load.stream);
    const auto d = std::chrono::steady_clock::now();
    framed -= referenceSplit(load.stream);
    const auto e = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(parseAlone(load.payloads));
    const auto f = std::chrono::steady_clock::now();
    parseSeconds += seconds(f - e);
    readerSeconds += seconds(b - a);
    referenceSeconds += seconds(c - b);
    framingSeconds += seconds(d - c);
    splitSeconds += seconds(e - d);
    state.SetIterationTime(seconds(b - a));
  }
  benchmark::DoNotOptimize(events);
  benchmark::DoNotOptimize(framed);
  const double megabytes = double(load.stream.size()) * double(state.iterations()) / 1e6;
  state.SetBytesProcessed(state.iterations() * load.stream.size());
  state.counters["reader_MB_per_s"] = megabytes / readerSeconds;
  state.counters["reference_MB_per_s"] = megabytes / referenceSeconds;
  state.counters["reader_to_reference"] = referenceSeconds / readerSeconds;
  state.counters["nlohmann_alone_MB_per_s"] = megabytes / parseSeconds;  // of the whole stream's bytes
  state.counters["framing_MB_per_s"] = megabytes / framingSeconds;
  state.counters["split_MB_per_s"] = megabytes / splitSeconds;
  state.counters["framing_to_split"] = splitSeconds / framingSeconds;
  // 0 and 0: the reader delivered every payload the reference read, the framing every event.
  state.counters["lost_events"] = double(events);
  state.counters["lost_frames"] = double(framed);
}

}  // namespace

BENCHMARK(BM_WorkEventsAgainstReference)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

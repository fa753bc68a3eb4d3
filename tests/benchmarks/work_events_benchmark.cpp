// The work session's event stream reader (framing, UTF-8 check and JSON decoding of every event)
// fed 16 KiB pieces, against nlohmann parsing the same event payloads alone, interleaved in one
// run; the ratio is reported as a counter.

#include "services/work/work_event_stream.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

constexpr qsizetype kPiece = 16384;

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
  for (qsizetype pos = 0; pos < stream.size(); pos += kPiece) {
    decoder.feed(QByteArrayView(stream).sliced(pos, std::min(kPiece, stream.size() - pos)), events);
    count += qint64(events.size());
    events.clear();
  }
  decoder.finish();
  return count;
}

qint64 parseAlone(const std::vector<std::string> &payloads) {
  qint64 count = 0;
  for (const std::string &payload : payloads) {
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(payload);
    count += value.is_object() ? 1 : 0;
  }
  return count;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Each iteration times the reader and the reference back to back, so both see the same machine load.
void BM_WorkEventsAgainstNlohmann(benchmark::State &state) {
  const Workload &load = workload();
  double readerSeconds = 0;
  double referenceSeconds = 0;
  qint64 events = 0;
  for (auto _ : state) {
    const auto a = std::chrono::steady_clock::now();
    events += readStream(load.stream);
    const auto b = std::chrono::steady_clock::now();
    events -= parseAlone(load.payloads);
    const auto c = std::chrono::steady_clock::now();
    readerSeconds += seconds(b - a);
    referenceSeconds += seconds(c - b);
    state.SetIterationTime(seconds(b - a));
  }
  benchmark::DoNotOptimize(events);
  const double megabytes = double(load.stream.size()) * double(state.iterations()) / 1e6;
  state.SetBytesProcessed(state.iterations() * load.stream.size());
  state.counters["reader_MB_per_s"] = megabytes / readerSeconds;
  state.counters["nlohmann_MB_per_s"] = megabytes / referenceSeconds;
  state.counters["reader_to_nlohmann"] = referenceSeconds / readerSeconds;
  state.counters["lost_events"] = double(events);  // 0: the reader delivered every payload
}

}  // namespace

BENCHMARK(BM_WorkEventsAgainstNlohmann)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Decoding of a large service answer through the envelope handler, against nlohmann parsing the
// same bytes alone (the floor any decoder has to pay).

#include "foundation/net/http_client.h"
#include "api/api_service.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

// {"status":"ok","data":{"total":n,"items":[...]}} of about `targetBytes`, records shaped like the
// service's lists: ids, Chinese names, dates, numbers, flags, nested objects, short lists, nulls.
QByteArray makeAnswer(qint64 targetBytes) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  qint64 size = 0;
  // The loop checks the size before adding a record, so the answer ends at or slightly above the
  // target, never far below it.
  for (int i = 0; size < targetBytes; ++i) {
    nlohmann::ordered_json item;
    item["id"] = 100000 + i;
    item["file_name"] = "排污许可证副本_" + std::to_string(i) + ".pdf";
    item["display_name"] = "第" + std::to_string(i) + "号监测点位 \"废气\" 排口";
    item["created_at"] = "2024-05-17T08:" + std::to_string(10 + i % 50) + ":00+08:00";
    item["size"] = 1048576 + i * 37;
    item["ratio"] = 0.125 * (i % 97);
    item["is_public"] = i % 3 == 0;
    item["deleted_at"] = nullptr;
    item["tags"] = {"废水", "在线监测", "tag-" + std::to_string(i % 13)};
    item["owner"] = {{"user_id", 5000 + i % 211}, {"name", "张工"}, {"phone", "138****0000"}};
    item["description"] = "企业名称：示例环保科技有限公司；地址：某某市某某区某某路" + std::to_string(i) +
                          "号。\n备注：\\u 转义与 emoji 😀 一并测试。";
    // The extra byte stands for the comma between records. Measuring before the move matters, as
    // the record is empty afterwards.
    size += qint64(item.dump().size()) + 1;
    items.push_back(std::move(item));
  }
  nlohmann::ordered_json answer;
  answer["status"] = "ok";
  // Braced lists are evaluated from left to right, so the total is read before the items are moved
  // away. Swapping the two entries would report a total of 0.
  answer["data"] = {{"total", items.size()}, {"items", std::move(items)}};
  return QByteArray::fromStdString(answer.dump());
}

// Both answers are built on the first call, whichever size is asked for, and then kept. Callers
// fetch theirs before the timed loop, so the building is not measured. An argument other than 1
// gives the large one.
const QByteArray &answerOf(qint64 megabytes) {
  static QByteArray one = makeAnswer(1 << 20);
  static QByteArray ten = makeAnswer(10 << 20);
  return megabytes == 1 ? one : ten;
}

void BM_EnvelopeDecode(benchmark::State &state) {
  veltro::net::HttpResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  response.body = answerOf(state.range(0));
  for (auto _ : state) {
    // The decoded value dies at the end of each pass, so freeing it is timed too, as it is in the
    // reference.
    veltro::Json data = veltro::api::ApiService::_handleResponse(response);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(state.iterations() * response.body.size());
  state.counters["answer_bytes"] = double(response.body.size());
}

void BM_NlohmannParseAlone(benchmark::State &state) {
  const QByteArray &body = answerOf(state.range(0));
  for (auto _ : state) {
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * body.size());
  state.counters["answer_bytes"] = double(body.size());
}

}  // namespace

// Both benchmarks take the same arguments, so their rows pair up by size.
BENCHMARK(BM_EnvelopeDecode)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseAlone)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

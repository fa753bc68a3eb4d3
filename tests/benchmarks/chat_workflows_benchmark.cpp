// The chat's workflow cards, each against an independent reference, interleaved, medians and their
// ratio as counters:
// - the result checks of a 1 MB result Markdown (cleaning, completeness with its fences, tables,
//   headings and placeholder rules, and the usable-result decision; budget 5 ms) against md4c's own
//   md_parse of the same bytes with empty callbacks;
// - a discovery applied to a conversation of 2,000 messages: 300 server rows and 100 artifact jobs
//   (budget 16 ms) against a plain hash join of the same rows and jobs onto the messages;
// - 60 cards polled for 60 s of the engine's clock against a local service: the longest stall of
//   the event loop (budget 16 ms) and the most requests a card made in any 4 s, against the same
//   requests sent by a bare loop of the HTTP client.

#include "chat/controllers/ai_chat_screen_state.h"
#include "event_loop_watch.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "foundation/net/http_client.h"
#include "foundation/store/snapshot_store.h"
#include "http_server.h"
#include "interleaved.h"
#include "chat/models/ai_chat_session.h"
#include "chat/models/ai_chat_workflow_hydration.h"
#include "chat/models/ai_chat_workflow_results.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUrlQuery>
#include <unordered_map>

#include <benchmark/benchmark.h>
#include <md4c.h>

using namespace veltro::chat;
using veltro::Json;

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

// ---- discovery of a long conversation ----

const QString kContext = QStringLiteral("org_member:7");
const QString kSession = QStringLiteral("sess_bench");

struct Conversation {
  QList<ChatMessage> messages;  // newest first
  QList<Json> rows;
  QList<ArtifactWorkflow> jobs;
};

Conversation conversation() {
  Conversation c;
  const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T08:00:00Z"), Qt::ISODate);
  for (int i = 0; i < 2000; ++i) {
    ChatMessage m;
    m.id = QStringLiteral("m%1").arg(i);
    m.isUser = i % 2 == 0;
    m.turnId = QStringLiteral("t%1").arg(i / 2);
    m.timestamp = t0.addSecs(i * 30);
    m.visibleText = QStringLiteral("第 %1 条消息：请分析本月的排放数据").arg(i);
    if (i % 10 == 0) {  // every fifth question has a card of its own
      AiChatWorkflow w;
      w.id = QStringLiteral("m%1_spreadsheet_%2_0").arg(i).arg(1000 + i);
      w.kind = AiChatWorkflowKind::spreadsheet;
      w.taskId = i % 20 == 0 ? QStringLiteral("wf%1").arg(i) : QString();
      w.contextId = kContext;
      w.chatSessionId = kSession;
      w.files = {AiChatWorkflowFile{1000 + i, QStringLiteral("数据%1.xlsx").arg(i), QStringLiteral("监测数据")}};
      w.createdAt = m.timestamp;
      w.updatedAt = m.timestamp;
      m.workflows = {w};
    }
    c.messages.prepend(m);
  }
  for (int r = 0; r < 300; ++r) {
    // A third known by task, a third on its source message by file, a third without a message.
    const int i = (r % 100) * 20;
    Json row = {{"workflow_id", (r < 100 ? QStringLiteral("wf%1").arg(i) : QStringLiteral("wf_new_%1").arg(r)).toStdString()},
                {"type", "spreadsheet"}, {"status", r % 3 == 0 ? "completed" : "running"}, {"progress", 50},
                {"context_id", kContext.toStdString()}, {"chat_session_id", kSession.toStdString()},
                {"created_at", t0.addSecs(i * 30 + 5).toString(Qt::ISODate).toStdString()},
                {"updated_at", t0.addSecs(i * 30 + 60).toString(Qt::ISODate).toStdString()},
                {"result_summary", "## 结论\n\nCOD 均值 35 mg/L，未超标。"},
                {"files", Json::array({{{"file_id", 1000 + i}, {"name", "数据.xlsx"}}})}};
    if (r >= 100 && r < 200) row["source_message_id"] = QStringLiteral("m%1").arg(i + 10).toStdString();
    c.rows << row;
  }
  for (int j = 0; j < 100; ++j) {
    c.jobs << ArtifactWorkflow::fromJson(
        {{"jobId", QStringLiteral("job%1").arg(j).toStdString()}, {"workflowType", j % 2 ? "document" : "presentation"},
         {"status", "处理中"}, {"title", "月度报告"}, {"contextId", kContext.toStdString()},
         {"chatSessionId", kSession.toStdString()}, {"version", 2},
         {"source_turn_id", QStringLiteral("t%1").arg(j * 9).toStdString()},
         {"createdAt", t0.addSecs(j * 540).toString(Qt::ISODate).toStdString()},
         {"updatedAt", t0.addSecs(j * 540).toString(Qt::ISODate).toStdString()}});
  }
  return c;
}

// The reference: every row and job joined onto its message by one hash lookup, each kept as a
// small record, and the rows' ids read with the JSON library.
struct Joined {
  qsizetype message;
  std::string id;
};
qsizetype plainHashJoin(const Conversation &c) {
  std::unordered_map<std::string, qsizetype> byId;
  std::unordered_map<std::string, qsizetype> byTurn;
  byId.reserve(size_t(c.messages.size()));
  for (qsizetype i = 0; i < c.messages.size(); ++i) {
    byId.emplace(c.messages.at(i).id.toStdString(), i);
    byTurn.emplace(c.messages.at(i).turnId.toStdString(), i);
  }
  std::vector<Joined> out;
  for (const Json &row : c.rows) {
    const auto it = byId.find(row.value("source_message_id", std::string()));
    out.push_back({it == byId.end() ? -1 : it->second, row.value("workflow_id", std::string())});
  }
  for (const ArtifactWorkflow &job : c.jobs) {
    const auto it = byTurn.find(job.sourceTurnId.toStdString());
    out.push_back({it == byTurn.end() ? -1 : it->second, job.jobId.toStdString()});
  }
  return qsizetype(out.size());
}

void BM_Hydration(benchmark::State &state) {
  const Conversation c = conversation();
  qsizetype cards = 0;
  veltro::bench::interleaved(
      state,
      [&] {
        QList<ChatMessage> messages = c.messages;  // the engine applies a discovery to a copy
        applyAiChatServerWorkflowRows(messages, c.rows, kContext, kSession, QDateTime::currentDateTimeUtc());
        applyAiChatArtifactWorkflows(messages, c.jobs, kContext, kSession, QStringLiteral("一号工厂"));
        cards = 0;
        for (const ChatMessage &m : messages) cards += m.workflows.size();
      },
      [&] { benchmark::DoNotOptimize(plainHashJoin(c)); }, "hash_join", veltro::bench::threadSeconds);
  state.counters["messages"] = double(c.messages.size());
  state.counters["cards_after"] = double(cards);
}
BENCHMARK(BM_Hydration)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---- 60 polled cards ----

constexpr int kCards = 60;

// A local service answering every status read with a running card.
class PollService {
 public:
  PollService() {
    m_server.route("GET", QStringLiteral("/service_app_3/api/ai_chat_workflows.php"), [this](const veltro::server::ServerRequest &request) {
      const QString id = QUrlQuery(QString::fromLatin1(request.query)).queryItemValue(QStringLiteral("workflow_id"));
      m_asked[id] << m_now();
      const Json row = {{"workflow_id", id.toStdString()}, {"type", "spreadsheet"}, {"status", "running"},
                        {"progress", 40}, {"context_id", kContext.toStdString()},
                        {"chat_session_id", kSession.toStdString()}, {"status_text", "正在分析数据趋势"}};
      return veltro::server::ServerReply::json(200, QByteArray::fromStdString(Json{{"status", "ok"}, {"data", {{"workflow", row}}}}.dump()));
    });
    m_server.listen();
  }
  [[nodiscard]] QString origin() const { return m_server.origin(); }
  void setClock(std::function<qint64()> now) { m_now = std::move(now); }
  // The most requests one card made within any 4 s of the clock.
  [[nodiscard]] int mostPer4s() const {
    int most = 0;
    for (const QList<qint64> &times : m_asked) {
      for (qsizetype a = 0; a < times.size(); ++a) {
        int n = 0;
        for (qsizetype b = a; b < times.size() && times.at(b) - times.at(a) < 4000; ++b) ++n;
        most = std::max(most, n);
      }
    }
    return most;
  }
  [[nodiscard]] qsizetype requests() const {
    qsizetype n = 0;
    for (const QList<qint64> &times : m_asked) n += times.size();
    return n;
  }
  void clear() { m_asked.clear(); }

 private:
  veltro::server::HttpServer m_server;
  QHash<QString, QList<qint64>> m_asked;
  std::function<qint64()> m_now = [] { return qint64(0); };
};

void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void BM_PolledCards(benchmark::State &state) {
  PollService service;
  veltro::BuildConfig::overrideOrigin(service.origin());
  veltro::store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
  {
    // The HTTP client's first request loads its backends: not part of either side.
    veltro::net::HttpRequest warm;
    warm.url = QUrl(service.origin() + QStringLiteral("/service_app_3/api/ai_chat_workflows.php?action=status&workflow_id=warm"));
    bool done = false;
    veltro::async::runDetached([](veltro::net::HttpRequest r, bool *done) -> QCoro::Task<> {
      try {
        (void)co_await veltro::net::HttpClient::shared().send(std::move(r));
      } catch (...) {
      }
      *done = true;
    }(std::move(warm), &done));
    while (!done) spin(5);
  }
  double oursGap = 0, referenceGap = 0;
  int oursMost = 0, referenceMost = 0;
  qsizetype oursRequests = 0;
  for (auto _ : state) {
    // Ours: the engine with 60 running cards on a clock that moves 60 s in steps of 250 ms.
    veltro::async::FakeClock clock;
    service.setClock([&clock] { return clock.nowUtc().toMSecsSinceEpoch(); });
    service.clear();
    {
      ChatMessage m;
      m.id = QStringLiteral("m1");
      m.isUser = true;
      m.timestamp = QDateTime::currentDateTimeUtc();
      for (int i = 0; i < kCards; ++i) {
        AiChatWorkflow w;
        w.id = QStringLiteral("wf%1").arg(i);
        w.taskId = w.id;
        w.status = AiChatWorkflowStatus::running;
        w.contextId = kContext;
        w.chatSessionId = kSession;
        m.workflows << w;
      }
      AiChatLocalSnapshot snapshot;
      snapshot.sessionId = kSession;
      snapshot.messages = {m};
      veltro::store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).write(QStringLiteral("bench|") + kContext, snapshot.encode());
      AiChatScreenState chat;
      chat.workflows().setWorkflowClock(clock);
      // The polls start with the account (the restored cards); the watch covers the 60 s of polling.
      chat.setAccount({QStringLiteral("tok"), kContext, QStringLiteral("bench")});
      spin(5);
      veltro::bench::EventLoopWatch watch;
      watch.start();
      for (int step = 0; step < 240; ++step) {
        clock.advance(std::chrono::milliseconds(250));
        spin(2);
      }
      spin(50);
      watch.stop();
      oursGap = std::max(oursGap, double(watch.maxGapNs()) / 1e6);
      oursMost = std::max(oursMost, service.mostPer4s());
      oursRequests = service.requests();
    }
    // The reference: the same 60 reads every 4 s of the clock by a bare loop of the HTTP client.
    {
      veltro::async::FakeClock clock;
      service.setClock([&clock] { return clock.nowUtc().toMSecsSinceEpoch(); });
      service.clear();
      veltro::bench::EventLoopWatch watch;
      watch.start();
      for (int round = 0; round < 15; ++round) {
        for (int i = 0; i < kCards; ++i) {
          veltro::net::HttpRequest request;
          request.url = QUrl(service.origin() + QStringLiteral("/service_app_3/api/ai_chat_workflows.php?action=status&workflow_id=wf%1").arg(i));
          veltro::async::runDetached([](veltro::net::HttpRequest r) -> QCoro::Task<> {
            try {
              (void)co_await veltro::net::HttpClient::shared().send(std::move(r));
            } catch (...) {
            }
          }(std::move(request)));
        }
        for (int step = 0; step < 16; ++step) {
          clock.advance(std::chrono::milliseconds(250));
          spin(2);
        }
      }
      spin(50);
      watch.stop();
      referenceGap = std::max(referenceGap, double(watch.maxGapNs()) / 1e6);
      referenceMost = std::max(referenceMost, service.mostPer4s());
    }
    state.SetIterationTime(oursGap / 1000);
  }
  state.counters["ours_max_stall_ms"] = oursGap;
  state.counters["plain_max_stall_ms"] = referenceGap;
  state.counters["ratio"] = referenceGap > 0 ? oursGap / referenceGap : 0;
  state.counters["ours_most_per_card_per_4s"] = oursMost;
  state.counters["plain_most_per_card_per_4s"] = referenceMost;
  state.counters["ours_requests"] = double(oursRequests);
}
BENCHMARK(BM_PolledCards)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

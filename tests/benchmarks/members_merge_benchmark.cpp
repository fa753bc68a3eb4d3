// The member messages merges (2,000 conversations with a page of 30, 10,000 messages with a page of
// 30; budget 5 ms each) and the configuration row merge (3,000 members and 10,000 responsibilities;
// budget 50 ms), each beside a plain reference over the same data in the same run: std::stable_sort
// of a copy by the same key, and a copy of the latest document with nlohmann's own comparison of the
// three (the configuration merge also reports its ratio to that reference).

#include "members/controllers/enterprise_configuration_editor.h"
#include "members/controllers/member_messages_controller.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace veltro;
using namespace veltro::members;

namespace {

const QDateTime kStart(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());

MemberMessage messageOf(qint64 id) {
  MemberMessage message;
  message.id = id;
  message.senderUserId = id % 7;
  message.kind = QStringLiteral("text");
  message.text = QStringLiteral("消息 %1").arg(id);
  message.summary = *message.text;
  message.createdAt = kStart.addSecs(id);
  return message;
}

MemberConversation conversationOf(qint64 id, qint64 seconds) {
  MemberConversation conversation;
  conversation.id = id;
  conversation.peerName = QStringLiteral("成员 %1").arg(id);
  conversation.lastMessage = messageOf(id * 10);
  conversation.updatedAt = kStart.addSecs(seconds);
  return conversation;
}

struct ConversationData {
  QList<MemberConversation> loaded;
  QList<MemberConversation> page;
  ConversationData() {
    for (qint64 i = 0; i < 2000; ++i) loaded.append(conversationOf(i, (i * 7919) % 100000));
    for (qint64 i = 0; i < 30; ++i) page.append(conversationOf(i * 50, 200000 + i));
  }
};

struct MessageData {
  QList<MemberMessage> loaded;
  QList<MemberMessage> page;
  MessageData() {
    for (qint64 i = 1; i <= 10000; ++i) loaded.append(messageOf(i));
    for (qint64 i = 9990; i < 10020; ++i) page.append(messageOf(i));
  }
};

void BM_MergeConversations(benchmark::State &state) {
  static const ConversationData data;
  for (auto _ : state) benchmark::DoNotOptimize(MemberMessagesController::mergeConversations(data.loaded, data.page));
}

void BM_ReferenceSortConversations(benchmark::State &state) {
  static const ConversationData data;
  for (auto _ : state) {
    QList<MemberConversation> copy = data.loaded + data.page;
    std::stable_sort(copy.begin(), copy.end(), [](const MemberConversation &a, const MemberConversation &b) {
      return a.updatedAt > b.updatedAt;
    });
    benchmark::DoNotOptimize(copy);
  }
}

void BM_MergeMessages(benchmark::State &state) {
  static const MessageData data;
  for (auto _ : state) benchmark::DoNotOptimize(MemberMessagesController::mergeMessages(data.loaded, data.page));
}

void BM_ReferenceSortMessages(benchmark::State &state) {
  static const MessageData data;
  for (auto _ : state) {
    QList<MemberMessage> copy = data.loaded + data.page;
    std::stable_sort(copy.begin(), copy.end(), [](const MemberMessage &a, const MemberMessage &b) { return a.id < b.id; });
    benchmark::DoNotOptimize(copy);
  }
}

struct ConfigurationData {
  Json base;
  Json latest;
  Json edited;
  ConfigurationData() {
    Json members = Json::array();
    for (int i = 0; i < 3000; ++i) {
      members.push_back(Json{{"id", "member-" + std::to_string(i)}, {"name", "成员" + std::to_string(i)},
                             {"userId", std::to_string(1000 + i)}, {"departmentId", "dept-" + std::to_string(i % 40)},
                             {"positions", {"巡检", "记录"}}, {"status", "active"}});
    }
    Json responsibilities = Json::array();
    for (int i = 0; i < 10000; ++i) {
      responsibilities.push_back(Json{{"id", "responsibility-" + std::to_string(i)}, {"business", "operations"},
                                      {"objectType", "unit"}, {"objectId", "unit-" + std::to_string(i % 500)},
                                      {"objectName", "治理单元" + std::to_string(i % 500)},
                                      {"primaryMemberId", "member-" + std::to_string(i % 3000)},
                                      {"collaboratorMemberIds", Json::array()}, {"permissions", {"view", "fill"}}});
    }
    base = Json{{"departments", Json::array()}, {"members", members}, {"responsibilities", responsibilities},
                {"recordRules", Json::array()}, {"draftDeletionMode", "require_approval"}};
    latest = base;
    edited = base;
    // Others changed 50 members; the user changed 50 other members and 100 responsibilities.
    for (int i = 0; i < 50; ++i) latest["members"][i]["name"] = "他人修改" + std::to_string(i);
    for (int i = 0; i < 50; ++i) edited["members"][2000 + i]["status"] = "inactive";
    for (int i = 0; i < 100; ++i) edited["responsibilities"][i * 90]["primaryMemberId"] = "member-7";
  }
};

// The reference: one copy of the latest document and nlohmann's comparison of the three.
void referenceCompare(const ConfigurationData &data) {
  Json copy = data.latest;
  benchmark::DoNotOptimize(data.base == data.edited);
  benchmark::DoNotOptimize(data.base == copy);
}

// CPU time of this thread: the machine is shared, so wall time says more about the neighbours.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Reports the merge's CPU time per call beside the reference's, measured in the same run, and their
// ratio; the budget is 50 ms.
void BM_MergeConfiguration(benchmark::State &state) {
  static const ConfigurationData data;
  constexpr int kReferenceRounds = 5;
  referenceCompare(data);  // warm, as the merge's own first rounds are
  double referenceMs = threadCpuMs();
  for (int i = 0; i < kReferenceRounds; ++i) referenceCompare(data);
  referenceMs = (threadCpuMs() - referenceMs) / kReferenceRounds;
  double totalMs = 0;
  for (auto _ : state) {
    const double start = threadCpuMs();
    benchmark::DoNotOptimize(EnterpriseConfigurationEditor::mergeConfiguration(data.base, data.latest, data.edited));
    totalMs += threadCpuMs() - start;
  }
  const double perCallMs = totalMs / double(state.iterations());
  state.counters["ms_per_call"] = perCallMs;
  state.counters["reference_ms"] = referenceMs;
  state.counters["vs_reference"] = perCallMs / referenceMs;
  state.counters["budget_ms"] = 50;
}

void BM_ReferenceCompareConfiguration(benchmark::State &state) {
  static const ConfigurationData data;
  for (auto _ : state) referenceCompare(data);
}

}  // namespace

BENCHMARK(BM_MergeConversations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceSortConversations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceSortMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeConfiguration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceCompareConfiguration)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// The chat screen against plain Qt views given the same texts, interleaved in every iteration, with
// the medians (and the slowest scroll frame) and their ratio as counters:
//   - a 5,000-message conversation shows its newest page (budget 150 ms) against a QListView over a
//     QStringListModel of the same texts scrolled to its end;
//   - one scroll frame of 120 pixels through that conversation (budget 16 ms for every frame) against
//     the same step of the QListView;
//   - a streamed chunk (one reveal step of 40 characters) updates its row (budget 8 ms) against
//     QTextBrowser::setMarkdown of the reply revealed so far;
//   - a keystroke in the composer with 10 queued attachments (budget 16 ms) against a keystroke in a
//     plain QPlainTextEdit.
// The conversation and the streamed answer come from a local fake service. Times are this thread's
// CPU time: the machine is shared while measuring.

#include "account_screens_support.h"
#include "app_composition.h"
#include "app_context.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "chat/controllers/ai_chat_screen_state.h"
#include "fake_service.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "foundation/store/snapshot_store.h"
#include "interleaved.h"
#include "files/providers/upload_provider.h"
#include "chat/screens/ai_chat_composer.h"
#include "chat/screens/ai_chat_screen.h"
#include "chat/widgets/ai_chat_message_list_view.h"
#include "kit/app_lifecycle.h"

#include <QApplication>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>
#include <QTextBrowser>

#include <benchmark/benchmark.h>
#include <cstdio>

using namespace veltro;

namespace {

constexpr int kMessages = 5000;
const QString kContext = QStringLiteral("org_member:5");

QString textOf(int i) {
  if (i % 2) return QStringLiteral("第 %1 个问题：这个排放口的 COD 限值是多少？").arg(i);
  return QStringLiteral("第 %1 条回答：按 **GB 18918** 一级 A 标准，COD 限值为 50 mg/L，氨氮为 5 mg/L。\n\n"
                        "- 每日核对在线监测数据\n- 每季度开展手工比对监测")
      .arg(i);
}

QStringList conversationTexts() {
  QStringList texts;
  for (int i = 0; i < kMessages; ++i) texts << textOf(i);  // oldest first, as a plain list shows them
  return texts;
}

// A signed-in account, its chat engine and context, against a local fake service.
struct World {
  test::auth::Harness h;
  std::unique_ptr<files::UploadProvider> uploads;
  std::unique_ptr<AppContext> ctx;
  World() {
    (void)h.start();
    uploads = std::make_unique<files::UploadProvider>(h.auth->apiService(), &h.activity);
    AppContext::Dependencies dependencies;
    dependencies.uploads = uploads.get();
    ctx = test::account_views::makeContext(h, std::move(dependencies));
    const Json context = test::auth::contextJson(kContext, QStringLiteral("7"), QStringLiteral("一号单位"));
    h.svc.on("POST", test::auth::apiPath("login.php"),
             test::FakeReply::ok(Json{{"sessionToken", "tok-1"},
                                      {"userInfo", test::auth::userJson(QStringLiteral("13800000001"), context,
                                                                        Json::array({context}))}}));
    test::awaitTask(h.auth->login(QStringLiteral("13800000001"), QStringLiteral("x"), account::AgreementConsentPayload::current()));
    uploads->updateAuthenticatedSession(h.auth->apiService(), QStringLiteral("13800000001"), kContext);
    h.svc.on("GET", QStringLiteral("/ai/expert/chat/sessions"), test::FakeReply::ok({{"sessions", Json::array()}}));
    h.svc.on("GET", QStringLiteral("/ai/expert/chat/actions"), test::FakeReply::ok({{"actions", Json::array()}}));
    // The long conversation as the service lists it, oldest first.
    Json messages = Json::array();
    for (int i = 0; i < kMessages; ++i) {
      messages.push_back({{"id", QStringLiteral("m%1").arg(i).toStdString()},
                          {"role", i % 2 ? "user" : "assistant"},
                          {"content", textOf(i).toStdString()}});
    }
    h.svc.on("GET", QStringLiteral("/ai/expert/chat/sessions/sess_bench"),
             test::FakeReply::ok({{"session_id", "sess_bench"}, {"messages", messages}}));
    h.svc.on("GET", QStringLiteral("/ai/ai-capabilities"), test::FakeReply::ok({{"capabilities", Json::array()}}));
  }
  // An engine of this account; with `messages`, holding the conversation of 5,000.
  std::unique_ptr<chat::AiChatScreenState> engine(bool messages) {
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    auto engine = makeAiChatScreenState(*ctx);
    engine->setEntrySessionPolicy(chat::AiChatEntrySessionPolicy::keepLocal);
    if (messages) test::awaitTask(engine->branches()._openCloudSession(QStringLiteral("sess_bench")), 30000);
    return engine;
  }
  // A screen over such an engine, which it owns.
  std::unique_ptr<chat::AiChatScreen> screen(std::unique_ptr<chat::AiChatScreenState> engine) {
    auto page = std::make_unique<chat::AiChatScreen>(*engine, *h.auth, h.clock, chat::AiChatScreenOptions{});
    page->adoptState(std::move(engine));
    return page;
  }
  std::unique_ptr<chat::AiChatScreen> screen(bool messages, chat::AiChatScreenState **engineOut) {
    auto made = engine(messages);
    *engineOut = made.get();
    return screen(std::move(made));
  }
};

World &world() {
  static World w;
  return w;
}

void drain() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void BM_NewestPage(benchmark::State &state) {
  const QStringList texts = conversationTexts();
  int shown = 0;
  // Each page gets an engine that already holds the conversation (loaded between the runs).
  std::unique_ptr<chat::AiChatScreenState> next = world().engine(true);
  std::unique_ptr<chat::AiChatScreen> page;
  bench::interleaved(
      state,
      [&] {
        chat::AiChatScreenState *engine = next.get();
        page = world().screen(std::move(next));
        page->resize(1280, 720);
        page->show();
        page->messageList()->layoutNow();
        page->messageList()->viewport()->repaint();
        shown = int(page->messageList()->visibleRows().size());
        return engine->messages().size() == kMessages && shown > 0;
      },
      [&] {
        QStringListModel model(texts);
        QListView view;
        view.setWordWrap(true);
        view.setModel(&model);
        view.resize(1280, 720);
        view.show();
        view.scrollToBottom();
        view.viewport()->repaint();
      },
      "QListView", bench::threadSeconds, [&] {
        page.reset();
        drain();
        next = world().engine(true);
      });
  state.counters["rows_in_view"] = shown;
}

void BM_ScrollFrame(benchmark::State &state) {
  chat::AiChatScreenState *engine = nullptr;
  std::unique_ptr<chat::AiChatScreen> page = world().screen(true, &engine);
  page->resize(1280, 720);
  page->show();
  chat::AiChatMessageListView *list = page->messageList();
  list->layoutNow();
  QStringListModel model(conversationTexts());
  QListView view;
  view.setWordWrap(true);
  view.setModel(&model);
  view.resize(1280, 720);
  view.show();
  view.scrollToBottom();
  drain();
  double offset = 0;
  const bench::Samples samples = bench::interleaved(
      state,
      // A frame: the step, then what the event loop does for it (paint what changed, build rows).
      [&] {
        offset += 120;
        if (offset > list->maximumScrollOffset()) offset = 0;
        list->setScrollOffset(offset);
        drain();
      },
      [&] {
        QScrollBar *bar = view.verticalScrollBar();
        bar->setValue(bar->value() <= bar->minimum() ? bar->maximum() : bar->value() - 120);
        drain();
      },
      // Between frames the event loop runs, as it does in the program (deferred deletes, layout requests).
      "QListView", bench::threadSeconds, drain);
  state.counters["slowest_frame_ms"] = *std::max_element(samples.ours.begin(), samples.ours.end()) * 1000;
  state.counters["p99_frame_ms"] = bench::quantile(samples.ours, 0.99) * 1000;
  state.counters["widgets"] = list->itemCount();
}

void BM_StreamChunk(benchmark::State &state) {
  World &w = world();
  // A long answer in 600 fragments, all received at once; the stream stays open.
  QList<QByteArray> events;
  QString full;
  for (int i = 0; i < 600; ++i) {
    const QString fragment = QStringLiteral("第 %1 段：排放口 %1 的 COD 日均值为 %2 mg/L，低于限值。\n").arg(i).arg(20 + i % 30);
    full += fragment;
    events << "data: " + json::dumpCompact({{"type", "content_delta"}, {"seq", i + 1}, {"text", fragment.toStdString()}}) + "\n\n";
  }
  w.h.svc.on("POST", QStringLiteral("/ai/expert/chat/stream"), test::FakeReply::eventStream(events).held());
  chat::AiChatScreenState *engine = nullptr;
  std::unique_ptr<chat::AiChatScreen> page = w.screen(false, &engine);
  page->resize(1280, 720);
  page->show();
  engine->turns().setContentPlaybackForTesting(std::chrono::hours(1), 40, 40);
  async::runDetached(engine->turns()._sendMessage(QStringLiteral("逐条列出各排放口的监测结果")));
  const bool received = test::waitFor(
      [&] { return !engine->messages().isEmpty() && engine->messages().first().visibleText.size() == full.size(); }, 20000);
  if (!received) {
    state.SkipWithError("the answer did not arrive");
    return;
  }
  const QString id = engine->messages().first().id;
  QTextBrowser browser;
  browser.resize(760, 600);
  chat::AiChatMessageListView *list = page->messageList();
  bench::interleaved(
      state,
      [&] {
        if (!engine->turns().stepContentPlaybackForTesting()) return false;
        list->viewport()->repaint(list->visualRect(0));
        return true;
      },
      [&] {
        browser.setMarkdown(engine->turns().displayedText(id));
        browser.document()->setTextWidth(760);
        benchmark::DoNotOptimize(browser.document()->size());
      },
      "setMarkdown", bench::threadSeconds);
  state.counters["shown_chars"] = double(engine->turns().displayedText(id).size());
}

void BM_ComposerKeystroke(benchmark::State &state) {
  World &w = world();
  chat::AiChatScreenState *engine = nullptr;
  std::unique_ptr<chat::AiChatScreen> page = w.screen(false, &engine);
  page->resize(1280, 720);
  page->show();
  QList<files::FileListItem> items;
  for (int i = 0; i < 10; ++i) {
    files::FileListItem item;
    item.id = 700 + i;
    item.name = i % 2 ? QStringLiteral("监测报表%1.xlsx").arg(i) : QStringLiteral("现场照片%1.png").arg(i);
    items << item;
  }
  // Attachments of the next question of a conversation that has no session yet.
  w.uploads->attachCloudFiles(items, QString(), kContext);
  for (const auto &task : w.uploads->tasksForContext(kContext))
    engine->attachments()._trackChatUploadTask(task->uploadRequestId);
  drain();
  chat::AiChatComposerInput *input = page->composer()->input();
  input->setFocus();
  QPlainTextEdit plain;
  plain.resize(760, 80);
  plain.show();
  int queued = 0;
  bench::interleaved(
      state,
      [&] {
        QTest::keyClick(input, Qt::Key_A);
        drain();  // the page's deferred refresh of that change
      },
      [&] {
        QTest::keyClick(&plain, Qt::Key_A);
        drain();
      },
      "QPlainTextEdit", bench::threadSeconds);
  queued = int(engine->attachments()._composerUploadTasks().size());
  state.counters["queued"] = queued;
}

}  // namespace

BENCHMARK(BM_NewestPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(BM_ScrollFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_StreamChunk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_ComposerKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The archive workspace page against independent references in the same run, interleaved in every
// iteration, with the medians and their ratio as counters. The page runs as in the program, on
// the account state of the test harness and the fake service:
//   - an overview of 5,000 materials, 200 directories and 500 issues painted from the snapshot
//     (budget 100 ms: a new page until its first picture) against nlohmann parsing the same bytes;
//   - the directory tree rebuilt from the overview (budget 16 ms) against a QStandardItemModel
//     tree built from the same directories;
//   - a 50-row search page appended to 5,000 file rows (budget 4 ms) against a plain
//     QStandardItemModel with a list view appending the same rows;
//   - a 3 s poll of a 2 MB overview: the longest stall of the event loop while it is read and
//     applied (budget 16 ms), beside nlohmann parsing the same bytes once.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "event_loop_watch.h"
#include "interleaved.h"
#include "archive/screens/environmental_archive_workspace_screen.h"
#include "archive/services/environmental_archive_repository.h"
#include "test_main.h"
#include "archive/widgets/archive_rows.h"
#include <QVBoxLayout>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollArea>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

using namespace veltro;
using namespace veltro::archive;
using namespace veltro::test;
using namespace veltro::test::auth;

namespace {

constexpr int kMaterials = 5000;
constexpr int kViews = 200;
constexpr int kIssues = 500;

Json material(int id) {
  return {{"fileId", id},
          {"name", QStringLiteral("排污许可证副本第%1册（正本扫描件）.pdf").arg(id).toStdString()},
          {"summary", "许可证正本及副本扫描件，含许可排放量、排放口位置与自行监测要求，有效期至 2027 年 6 月。"},
          {"size", 1536 * id},
          {"updatedAt", "2026-03-01 10:00:00"},
          {"enterprise", "绿源环保"},
          {"status", "ready"}};
}

// The overview: 20 top-level directories of 9 children each, materials, issues and a running task
// (so that the page polls).
Json overviewJson(int round = 0) {
  Json recent = Json::array();
  for (int i = 1; i <= kMaterials; ++i) recent.push_back(material(i));
  Json views = Json::array();
  for (int top = 0; top < kViews / 10; ++top) {
    const std::string id = "dir-" + std::to_string(top);
    views.push_back({{"id", id}, {"title", "业务目录 " + std::to_string(top)}, {"count", 90}, {"depth", 1},
                     {"sortOrder", top}});
    for (int child = 0; child < 9; ++child) {
      views.push_back({{"id", id + "-" + std::to_string(child)},
                       {"title", "子目录 " + std::to_string(top) + "." + std::to_string(child)},
                       {"count", 10},
                       {"depth", 2},
                       {"parentId", id},
                       {"sortOrder", 9 - child}});
    }
  }
  Json issues = Json::array();
  for (int i = 1; i <= kIssues; ++i) {
    issues.push_back({{"id", i},
                      {"type", i % 3 == 0 ? "expired" : "missing_page"},
                      {"title", "资料问题 " + std::to_string(i)},
                      {"detail", "第 " + std::to_string(i) + " 份资料缺少盖章页，请补充后重新上传。"},
                      {"fileId", i}});
  }
  return {{"overview",
           {{"recent", recent},
            {"logicalViews", views},
            {"tasks", Json::array({Json{{"taskId", "t1"}, {"title", "危废台账.xlsx"}, {"status", "running"}}})},
            {"issues", issues},
            // A poll usually finds the directories as they were and something else changed.
            {"conclusions", Json::array({Json{{"title", "排污许可在有效期内"},
                                              {"summary", "有效期至 2027 年（第 " + std::to_string(round) + " 次核对）"}}})},
            {"summary", {{"openIssues", kIssues}}}}}};
}

Json pageJson(int first, int count, bool more) {
  Json items = Json::array();
  for (int i = first; i < first + count; ++i) items.push_back(material(i));
  Json page{{"items", items}, {"total", kMaterials + 50}, {"hasMore", more}};
  if (more) page["nextCursor"] = "c" + std::to_string(first + count);
  return page;
}

// Runs what is posted until nothing is left (layouts, deferred deletes), so that the next timed
// step starts on a quiet loop.
void drain() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

bool waitFor(const std::function<bool()> &done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The page on a signed-in harness; the overview answer is replaceable.
struct Workspace {
  Harness harness;
  std::unique_ptr<AppContext> context;
  std::unique_ptr<QWidget> host;
  EnvironmentalArchiveWorkspaceScreen *page = nullptr;
  std::function<ServerReply(const ServerRequest &)> overview;
  std::function<ServerReply(const ServerRequest &)> search;

  bool start() {
    if (!harness.start()) return false;
    harness.signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    harness.svc.on("GET", apiPath("file_spaces.php"), [this](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"archive_search") return search(request);
      return overview(request);
    });
    search = [](const ServerRequest &) { return FakeReply::ok(pageJson(1, 30, false)); };
    context = account_views::makeContext(harness);
    host = account_views::makeHost(QSize(1280, 720));
    return true;
  }
  void open() {
    page = new EnvironmentalArchiveWorkspaceScreen(*context, std::make_shared<ApiEnvironmentalArchiveRepository>(*harness.auth),
                                                   [] { return QCoro::Task<>(); }, host.get());
    page->resize(host->size());
    page->show();
  }
  void close() {
    delete page;
    page = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

Workspace &workspace() {
  static Workspace *shared = [] {
    auto *w = new Workspace;
    if (!w->start()) qFatal("the fake service did not start");
    return w;
  }();
  return *shared;
}

void BM_OverviewPaintFromSnapshot(benchmark::State &state) {
  Workspace &w = workspace();
  const Json overview = overviewJson();
  const std::string bytes = overview.dump();
  // A first page reads the overview from the server, which leaves it in the snapshot.
  w.overview = [doc = std::make_shared<Json>(overview)](const ServerRequest &) { return FakeReply::ok(*doc); };
  w.open();
  if (!waitFor([&] { return w.page->state().overview() && !w.page->state().snapshotShown() && !w.page->state().loading(); })) {
    state.SkipWithError("the overview did not load");
    return;
  }
  w.close();
  // From now on the server never answers: each new page paints the snapshot.
  w.overview = [](const ServerRequest &) { return FakeReply::never(); };
  bench::interleaved(
      state,
      [&] {
        w.open();
        if (!waitFor([&] { return w.page->state().snapshotShown(); })) return false;
        QCoreApplication::processEvents();
        (void)w.host->grab();
        return true;
      },
      [&] { benchmark::DoNotOptimize(nlohmann::json::parse(bytes)); }, "nlohmann_parse", bench::wallSeconds,
      [&] { w.close(); });
  state.counters["megabytes"] = double(bytes.size()) / 1e6;
}

void BM_DirectoryTreeRebuild(benchmark::State &state) {
  Workspace &w = workspace();
  const Json overview = overviewJson();
  // The routes outlive this function (late requests of closed pages): they hold their own copy.
  w.overview = [doc = std::make_shared<Json>(overview)](const ServerRequest &) { return FakeReply::ok(*doc); };
  w.open();
  if (!waitFor([&] { return w.page->state().overview() && !w.page->state().loading(); })) {
    state.SkipWithError("the overview did not load");
    return;
  }
  EnvironmentalArchiveWorkspaceState &s = w.page->state();
  const QList<ArchiveLogicalView> views = s.overview()->logicalViews;
  QStandardItemModel reference;
  int tree = 0;
  s.chooseAllFiles();
  drain();
  bench::interleaved(
      state,
      [&] {
        // The tree as the page lists it: the top level, then every directory's children, and the
        // page switched to it.
        int rows = 0;
        for (const ArchiveLogicalView &top : s.topLevelViews()) rows += 1 + int(s.childViews(top.viewId).size());
        tree = rows;
        s.chooseBrowseByDirectory();
        QCoreApplication::sendPostedEvents();
      },
      [&] {
        reference.clear();
        QHash<QString, QStandardItem *> items;
        for (const ArchiveLogicalView &view : views) {
          if (view.depth != 1) continue;
          auto *item = new QStandardItem(view.title);
          items.insert(view.viewId, item);
          reference.appendRow(item);
        }
        for (const ArchiveLogicalView &view : views) {
          if (view.depth != 2 || !view.parentId) continue;
          if (QStandardItem *parent = items.value(*view.parentId)) parent->appendRow(new QStandardItem(view.title));
        }
        reference.sort(0);
      },
      "standard_model_tree", bench::wallSeconds, [&] {
        s.chooseAllFiles();
        drain();
      });
  state.counters["tree_rows"] = tree;
  w.close();
}

// The page's file rows: the keyed model and the painted file list, in a column that scrolls as on
// the page.
void BM_SearchPageAppend(benchmark::State &state) {
  ArchiveRowModel model;
  QScrollArea frame;
  frame.setWidgetResizable(true);
  frame.resize(1100, 700);
  auto *column = new QWidget;
  auto *layout = new QVBoxLayout(column);
  layout->addWidget(new ArchiveFileList(&model, {}, column));
  layout->addStretch(1);
  frame.setWidget(column);
  frame.show();
  const auto entries = [](int count) {
    QList<ArchiveRowEntry> list;
    list.reserve(count);
    for (int i = 1; i <= count; ++i) {
      ArchiveRowEntry row;
      row.key = QStringLiteral("archive-file-%1").arg(i);
      row.kind = ArchiveRowEntry::Kind::material;
      row.material = ArchiveMaterial::fromJson(material(i));
      row.title = row.material.displayName;
      list.append(row);
    }
    return list;
  };
  const QList<ArchiveRowEntry> shown = entries(kMaterials), appended = entries(kMaterials + 50);
  model.setEntries(shown);
  QCoreApplication::processEvents();

  QStandardItemModel reference;
  QListView list;
  // Rows of one height, as the page's list has: its layout does not measure every row.
  list.setUniformItemSizes(true);
  list.setModel(&reference);
  list.resize(1100, 700);
  list.show();
  for (const ArchiveRowEntry &row : shown) reference.appendRow(new QStandardItem(row.title));
  std::vector<double> laterTurns;
  bench::interleaved(
      state,
      [&] {
        // As the page brings its rows to a further page.
        model.setRows(appended);
        QCoreApplication::sendPostedEvents();
      },
      [&] {
        for (qsizetype i = kMaterials; i < appended.size(); ++i) reference.appendRow(new QStandardItem(appended.at(i).title));
        QCoreApplication::sendPostedEvents();
      },
      "standard_model_append", bench::wallSeconds,
      [&] {
        // What the append leaves for the next turns (the view's delayed layout and its repaint),
        // reported on its own: the window is free between them.
        bench::EventLoopWatch watch;
        bench::runWatched(watch, {}, 50);
        laterTurns.push_back(double(watch.maxGapNs()) / 1e6);
        model.setEntries(shown);
        reference.removeRows(kMaterials, 50);
        drain();
      });
  state.counters["later_turn_max_ms"] = *std::max_element(laterTurns.begin(), laterTurns.end());
  state.counters["later_turn_median_ms"] = bench::median(laterTurns);
}

void BM_PollStall(benchmark::State &state) {
  Workspace &w = workspace();
  int round = 0;
  auto overview = std::make_shared<Json>(overviewJson(round));
  std::string bytes = overview->dump();
  // The fake service shares the event loop: its answer is encoded once per round, outside the
  // measured time, so that the stall is the client's own.
  auto reply = std::make_shared<ServerReply>(FakeReply::ok(*overview));
  w.overview = [reply](const ServerRequest &) { return *reply; };
  w.open();
  if (!waitFor([&] { return w.page->state().overview() && !w.page->state().loading(); })) {
    state.SkipWithError("the overview did not load");
    return;
  }
  std::vector<double> stalls;
  // The loop thread's own CPU time in its longest turn: on a loaded machine a wall gap also holds
  // the waits for a processor.
  std::vector<double> cpuStalls;
  bench::interleaved(
      state,
      [&] {
        const int before = int(w.harness.svc.requests().size());
        bench::EventLoopWatch watch;
        watch.start();
        w.page->state()._onPollTick();
        const bool done = waitFor([&] {
          const auto &shown = w.page->state().overview();
          return int(w.harness.svc.requests().size()) > before && !w.page->state().loading() && shown &&
                 !shown->conclusions.isEmpty() &&
                 shown->conclusions.first().summary.contains(QStringLiteral("第 %1 次").arg(round));
        });
        // A few more turns for what the answer set off.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        watch.stop();
        stalls.push_back(double(watch.maxGapNs()) / 1e6);
        cpuStalls.push_back(double(watch.maxCpuGapNs()) / 1e6);
        return done;
      },
      [&] { benchmark::DoNotOptimize(nlohmann::json::parse(bytes)); }, "nlohmann_parse", bench::wallSeconds,
      [&] {
        // The next poll reads a changed overview.
        *overview = overviewJson(++round);
        bytes = overview->dump();
        *reply = FakeReply::ok(*overview);
      });
  state.counters["max_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
  state.counters["max_cpu_stall_ms"] = *std::max_element(cpuStalls.begin(), cpuStalls.end());
  // The machine's own noise: the longest gap of the same loop doing nothing for as long.
  {
    bench::EventLoopWatch idle;
    idle.start();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    idle.stop();
    state.counters["idle_max_stall_ms"] = double(idle.maxGapNs()) / 1e6;
    state.counters["idle_max_cpu_stall_ms"] = double(idle.maxCpuGapNs()) / 1e6;
  }
  state.counters["median_stall_ms"] = bench::median(stalls);
  state.counters["megabytes"] = double(bytes.size()) / 1e6;
  w.close();
}

}  // namespace

BENCHMARK(BM_OverviewPaintFromSnapshot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DirectoryTreeRebuild)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPageAppend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_PollStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv) {
  veltro::test::prepareEnvironment();
  QApplication app(argc, argv);
  veltro::test::prepareApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

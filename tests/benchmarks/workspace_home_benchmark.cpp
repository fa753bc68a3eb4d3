// The enterprise home against independent references in the same run, interleaved in every
// iteration, with the medians and their ratio as counters:
//   - a shell rebuild on a new workbench with 1,000 responsibilities (budget 8 ms): the derived
//     model (role line, tabs, viewable sections) and the home's new inputs, against nlohmann
//     parsing the same workbench;
//   - a switch to a built tab (budget 16 ms), against a plain QStackedWidget switch;
//   - the home's first paint (budget 200 ms), against a QTabWidget with five empty pages.

#include "interleaved.h"
#include "workspace/screens/enterprise_home_screen.h"
#include "workspace/screens/enterprise_workspace_shell.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <benchmark/benchmark.h>

using namespace veltro;
using namespace veltro::workspace;

namespace {

// Even rows are "waste" and odd ones "operations", 500 each, and the 40 position names repeat 25
// times each.
Json workbenchJson() {
  Json duties = Json::array();
  for (int i = 0; i < 1000; ++i) {
    duties.push_back(Json{{"id", "d" + std::to_string(i)},
                          {"positionName", "岗位 " + std::to_string(i % 40)},
                          {"business", i % 2 ? "operations" : "waste"},
                          {"objectName", "设施 " + std::to_string(i)}});
  }
  // nlohmann turns a braced list into an object only if every element is a pair starting with a
  // string. So businessActions becomes an object, while {"view", "fill"} stays an array of two
  // actions.
  return Json{{"actor", {{"userId", 7}, {"isManager", false}}},
              {"capabilities",
               {{"canViewEnterpriseBusiness", true},
                {"canViewInspection", true},
                {"businessActions", {{"operations", {"view", "fill"}}, {"waste", {"view"}}}}}},
              {"responsibilities", duties}};
}

// Only the name, role, unread count and inspection visibility come from the model; the rest is
// fixed, so successive calls differ only by what was derived.
EnterpriseHomeInputs inputsOf(const ShellModel &model) {
  EnterpriseHomeInputs in;
  in.contextId = QStringLiteral("org_member:7");
  // The same id that BM_ShellRebuild passes to deriveShellModel; keep the two equal.
  in.workspaceName = QStringLiteral("示例化工有限公司");
  in.displayName = model.displayName;
  in.roleLabel = model.roleLabel;
  // Each tab holds a factory rather than a widget, and the label it makes belongs to the parent it
  // is given. The lambda keeps just the pointer to name, so callers must pass text that outlives
  // it, such as a string literal.
  const auto tab = [](const char *name) {
    return EnterpriseHomeInputs::Tab{[name](QWidget *parent) -> QWidget * { return new QLabel(QString::fromLatin1(name), parent); },
                                     QString()};
  };
  in.workTab = tab("work");
  in.businessTab = tab("business");
  in.inspectionTab = tab("inspection");
  in.conversationsTab = tab("conversations");
  in.organizationTab = tab("organization");
  in.unreadCount = model.unreadCount;
  in.businessVisible = true;
  in.inspectionVisible = model.inspectionVisible;
  return in;
}

// The document is parsed once up front, so parsing is paid only by the reference. The home is
// never shown here, which keeps window painting out of the rebuild's cost.
void BM_ShellRebuild(benchmark::State &state) {
  const std::string bytes = workbenchJson().dump();
  const Json document = Json::parse(bytes);
  EnterpriseHomeScreen home(inputsOf(ShellModel{}));
  home.resize(1280, 720);
  bench::interleaved(
      state,
      [&] {
        const ShellModel model =
            deriveShellModel(work::EnterpriseWorkbench::fromJson(document), nullptr, QStringLiteral("org_member:7"));
        home.setInputs(inputsOf(model));
        benchmark::DoNotOptimize(model.roleLabel);
      },
      [&] { benchmark::DoNotOptimize(Json::parse(bytes)); }, "nlohmann");
}

void BM_TabSwitch(benchmark::State &state) {
  EnterpriseHomeScreen home(inputsOf(ShellModel{}));
  home.resize(1280, 720);
  home.show();
  // Visits both tabs before the timing starts, so a first visit's work is not counted as a switch,
  // and ends on index 0, where the stack also starts.
  home.select(1);
  home.select(0);
  QStackedWidget stack;
  stack.addWidget(new QLabel(QStringLiteral("a")));
  stack.addWidget(new QLabel(QStringLiteral("b")));
  stack.resize(1280, 720);
  stack.show();
  QApplication::processEvents();
  // Shared by both sides but advanced only by the reference, so the home must switch first in each
  // iteration for both to pick the same index. Turn 0 selects the index already current; from turn
  // 1 on, each turn changes it.
  int turn = 0;
  bench::interleaved(
      state,
      [&] {
        home.select(turn % 2);
        // Handles the events the switch posted, such as layout and paint requests, inside the
        // measured step; otherwise that work would slip into a later one.
        QApplication::processEvents();
      },
      [&] {
        stack.setCurrentIndex(turn++ % 2);
        QApplication::processEvents();
      },
      "stacked_widget");
}

// Both sides create their widgets inside the lambda, so every iteration is a first paint, and
// destroying them is part of the lambda's run too.
void BM_FirstPaint(benchmark::State &state) {
  bench::interleaved(
      state,
      [&] {
        EnterpriseHomeScreen home(inputsOf(ShellModel{}));
        home.resize(1280, 720);
        home.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(home.grab());
      },
      [&] {
        QTabWidget tabs;
        // These names are not ASCII, so they need fromUtf8, unlike the fromLatin1 labels above.
        // addTab hands each page to the tab widget, which deletes it.
        for (const char *name : {"我的工作", "日常管理", "环保迎检", "对话", "组织"}) tabs.addTab(new QWidget, QString::fromUtf8(name));
        tabs.resize(1280, 720);
        tabs.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(tabs.grab());
      },
      "tab_widget");
}

}  // namespace

// With UseManualTime the library reports the times handed to it through the state, not the length
// of the whole loop, which here holds both sides.
BENCHMARK(BM_ShellRebuild)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabSwitch)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

// A main of its own, because a QApplication must exist before any of the benchmarks creates a
// widget.
int main(int argc, char **argv) {
  // Must come before the QApplication, which picks its platform plugin when constructed; offscreen
  // needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

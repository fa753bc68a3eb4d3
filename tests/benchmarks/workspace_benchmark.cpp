// The employee workbench's hot paths, each interleaved with an independent reference over the same
// data: a to-do search keystroke over 2,000 cases and tasks (budget 16 ms) beside a
// QSortFilterProxyModel over the same texts, and the texts read from a new document; the board's
// items over 5,000 rows to the first page (budget 16 ms) beside a QStandardItemModel of its 20 rows; grouping 600 devices with 2,000 responsibilities
// (budget 8 ms) beside a plain QHash grouping; the daily report of 2,000 rows (budget 10 ms) beside
// QString::toHtmlEscaped over the same values. Figures: thread CPU time, medians and ratios.

#include "workspace/controllers/employee_workbench_rows.h"
#include "workspace/controllers/team_board_rows.h"
#include "interleaved.h"
#include "workspace/enterprise_today_report_html.h"

#include <QHash>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStringListModel>
#include <benchmark/benchmark.h>
#include <string>

using namespace veltro;
using namespace veltro::workspace;

namespace {

const work::EnterpriseWorkbench &todoBench() {
  static const work::EnterpriseWorkbench bench = [] {
    Json cases = Json::array();
    Json tasks = Json::array();
    for (int i = 0; i < 1000; ++i) {
      cases.push_back({{"id", "c" + std::to_string(i)}, {"title", "排口巡查事项" + std::to_string(i)}, {"state", "assigned"},
                       {"objectName", "设备" + std::to_string(i % 50)}});
      tasks.push_back({{"id", "t" + std::to_string(i)}, {"title", "运行记录" + std::to_string(i)}, {"responsibleUserId", 7},
                       {"objectType", "unit"}, {"objectId", "u" + std::to_string(i)}, {"objectName", "单元" + std::to_string(i)},
                       {"periodKey", "daily:2024-06-01"}});
    }
    return work::EnterpriseWorkbench::fromJson(Json{{"actor", {{"userId", 7}}}, {"myTasks", cases}, {"routineTasks", tasks}});
  }();
  return bench;
}

QStringList todoTexts() {
  QStringList texts;
  for (int i = 0; i < 1000; ++i) {
    texts << QStringLiteral("排口巡查事项%1 设备%2 待办理").arg(i).arg(i % 50);
    texts << QStringLiteral("运行记录%1 单元%1 daily:2024-06-01").arg(i);
  }
  return texts;
}

void BM_TodoSearchKeystroke(benchmark::State &state) {
  const work::EnterpriseWorkbench &bench = todoBench();
  QStringListModel source(todoTexts());
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&source);
  // The page reads the rows and their texts once per document; a keystroke filters those texts.
  const TodoIndex index = todoIndex(bench, {});
  int n = 0;
  bench::interleaved(
      state,
      [&] { benchmark::DoNotOptimize(todoList(index, 0, QStringLiteral("事项%1").arg(++n % 1000))); },
      [&] {
        proxy.setFilterFixedString(QStringLiteral("事项%1").arg(n % 1000));
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "proxy", bench::threadSeconds);
}

// A new document: the rows and search texts read once, beside the proxy taking the same texts.
void BM_TodoIndexOnNewDocument(benchmark::State &state) {
  const work::EnterpriseWorkbench &bench = todoBench();
  const QStringList texts = todoTexts();
  bench::interleaved(
      state, [&] { benchmark::DoNotOptimize(todoIndex(bench, {})); },
      [&] {
        QStringListModel source(texts);
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&source);
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "proxy", bench::threadSeconds);
}

// The board's items list over 5,000 routine tasks and cases to its first page of 20, beside a
// QStandardItemModel given those 20 rows' texts.
void BM_BoardFirstPage(benchmark::State &state) {
  static const work::EnterpriseWorkbench bench = [] {
    Json tasks = Json::array();
    Json cases = Json::array();
    for (int i = 0; i < 2500; ++i) {
      tasks.push_back({{"id", "t" + std::to_string(i)}, {"title", "运行记录"}, {"objectName", "设备" + std::to_string(i)},
                       {"responsibleUserId", 7 + i % 3}, {"responsibleName", "孙婷"}, {"state", i % 5 ? "pending" : "draft"},
                       {"overdue", i % 7 == 0}, {"expectedCount", 1}});
      cases.push_back({{"id", "c" + std::to_string(i)}, {"title", "事项" + std::to_string(i)},
                       {"state", i % 4 ? "assigned" : "submitted"}, {"objectName", "排口" + std::to_string(i % 40)}});
    }
    return work::EnterpriseWorkbench::fromJson(
        Json{{"actor", {{"userId", 7}}}, {"capabilities", {{"canViewTeamWork", true}}}, {"routineTasks", tasks}, {"cases", cases}});
  }();
  const BoardPage first = boardPage(boardItems(bench, QStringLiteral("team"), QStringLiteral("open")), QString(), 0, 20);
  QStringList texts;
  for (const BoardRow &row : first.rows) texts << row.searchText;
  bench::interleaved(
      state,
      [&] {
        benchmark::DoNotOptimize(boardPage(boardItems(bench, QStringLiteral("team"), QStringLiteral("open")), QString(), 0, 20));
      },
      [&] {
        QStandardItemModel model;
        for (const QString &text : texts) model.appendRow(new QStandardItem(text));
        benchmark::DoNotOptimize(model.rowCount());
      },
      "standardItemModel", bench::threadSeconds);
}

void BM_DeviceGrouping(benchmark::State &state) {
  Json assets = Json::array();
  for (int i = 0; i < 600; ++i) {
    assets.push_back({{"objectType", "equipment"}, {"objectId", "e" + std::to_string(i)}, {"name", "设备" + std::to_string(i)}});
  }
  const Json today{{"assets", assets}};
  QList<Json> duties;
  for (int i = 0; i < 2000; ++i) {
    if (i % 10 == 9) {
      duties << Json{{"business", "waste"}, {"objectType", "storage"}, {"objectId", "s" + std::to_string(i)}};
    } else {
      duties << Json{{"business", "operations"}, {"objectType", "equipment"}, {"objectId", "e" + std::to_string(i % 600)}};
    }
  }
  bench::interleaved(
      state, [&] { benchmark::DoNotOptimize(groupWorkerDevices(today, duties)); },
      [&] {
        QHash<QString, QList<int>> groups;
        for (const Json &asset : assets) groups.insert(QString::fromStdString(asset["objectId"].get<std::string>()), {});
        for (int i = 0; i < duties.size(); ++i) {
          auto it = groups.find(QString::fromStdString(duties.at(i)["objectId"].get<std::string>()));
          if (it != groups.end()) it->append(i);
        }
        benchmark::DoNotOptimize(groups);
      },
      "hash", bench::threadSeconds);
}

void BM_DailyReport2000(benchmark::State &state) {
  Json tasks = Json::array();
  Json records = Json::array();
  QStringList values;
  for (int i = 0; i < 1000; ++i) {
    tasks.push_back({{"title", "运行记录<" + std::to_string(i) + ">"}, {"objectName", "1号风机/" + std::to_string(i)},
                     {"state", i % 2 ? "completed" : "pending"}});
    records.push_back({{"title", "巡检 & 记录" + std::to_string(i)}, {"objectName", "排口" + std::to_string(i)},
                       {"occurredAt", "2024-06-01T02:30:00Z"}});
    values << QStringLiteral("运行记录<%1>").arg(i) << QStringLiteral("1号风机/%1").arg(i) << QStringLiteral("已完成")
           << QStringLiteral("巡检 & 记录%1").arg(i) << QStringLiteral("排口%1").arg(i) << QStringLiteral("2024-06-01 10:30:00");
  }
  const Json document{{"enterpriseName", "示例企业"}, {"tasks", tasks}, {"records", records}};
  bench::interleaved(
      state, [&] { benchmark::DoNotOptimize(enterpriseTodayReportHtml(document)); },
      [&] {
        QString out;
        for (const QString &value : values) out += value.toHtmlEscaped();
        benchmark::DoNotOptimize(out);
      },
      "toHtmlEscaped", bench::threadSeconds);
}

}  // namespace

BENCHMARK(BM_TodoSearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoIndexOnNewDocument)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceGrouping)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DailyReport2000)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

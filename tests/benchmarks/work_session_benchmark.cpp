// The work session screen's lists against plain Qt in the same run, interleaved in every
// iteration, medians and their ratio as counters, in thread CPU time:
//   - a refresh that brings 500 messages of which one changed onto the painted message list: the
//     session's messages grouped into cards by the screen's WorkMessageViewCache (only the changed
//     card is built again), the keyed model's setEntries and the relayout (only the changed card is
//     measured again) (budget 4 ms); against a plain QListWidget refilled with the same 500 texts
//     and laid out. The repaint of what is in view follows on both sides outside the timing; the
//     list's own repaint is reported as paint_ms;
//   - a 1,000-row page of a result table shown: WorkTablePageModel::setPage into a shown
//     QTableView and its repaint (budget 16 ms); against a QTableWidget filled with the same cells
//     and repainted.

#include "interleaved.h"
#include "work/models/work_session_display.h"
#include "work/widgets/work_bound_components.h"
#include "work/widgets/work_session_lists.h"

#include <QApplication>
#include <QListWidget>
#include <QScrollArea>
#include <QTableView>
#include <QTableWidget>

#include <benchmark/benchmark.h>

using namespace veltro;
using namespace veltro::work;
using bench::threadSeconds;

namespace {

QList<Json> sessionMessages(int count, int changedRow, int version) {
  QList<Json> messages;
  for (int i = 0; i < count; ++i) {
    const bool user = i % 2 == 0;
    std::string text = user ? "请整理第 " + std::to_string(i) + " 号排放口的监测记录并给出结论。"
                            : "已核对第 " + std::to_string(i) +
                                  " 号排放口：COD 日均 42 mg/L，氨氮 3.1 mg/L，均在许可限值内；附 outputs/报告_" +
                                  std::to_string(i) + ".docx。";
    if (i == changedRow) text += " 版本 " + std::to_string(version);
    Json info{{"id", "m" + std::to_string(i)}, {"role", user ? "user" : "assistant"}, {"time", {{"created", 1'700'000'000'000LL + i}}}};
    if (!user) info["finish"] = "stop";
    messages.append(Json{{"info", info}, {"parts", Json::array({{{"type", "text"}, {"text", text}}})}});
  }
  return messages;
}

void BM_RefreshOneChangedOf500(benchmark::State &state) {
  const QList<Json> files{Json{{"path", "outputs/报告_1.docx"}}};
  WorkMessageViewCache cache;
  QScrollArea oursArea;
  oursArea.resize(820, 640);
  oursArea.setWidgetResizable(true);
  auto *list = new WorkMessageList;
  oursArea.setWidget(list);
  oursArea.show();
  list->messages()->setEntries(cache.views(sessionMessages(500, 250, 0), files, true));
  list->doItemsLayout();
  QListWidget plain;
  plain.resize(820, 640);
  plain.setWordWrap(true);
  plain.show();
  QApplication::processEvents();
  int version = 0;
  // The replies of two refreshes, parsed before the clock runs: the session's messages as the
  // service hands them over, one message's text differing between the two.
  const QList<Json> versions[2] = {sessionMessages(500, 250, 1), sessionMessages(500, 250, 2)};
  QStringList texts;
  for (const Json &message : sessionMessages(500, 250, 0)) {
    texts << QString::fromStdString(message["parts"][0]["text"].get<std::string>());
  }
  // Where the time goes, as counters beside the ratio; the repaint of the list in view (the next
  // frame's work, on both sides) is a counter of its own.
  std::vector<double> cards, rows, layout, paint;
  bench::interleaved(
      state,
      [&] {
        ++version;
        const QList<Json> &messages = versions[version % 2];
        double t = threadSeconds();
        const QList<WorkMessageView> views = cache.views(messages, files, true);
        double u = threadSeconds();
        cards.push_back(u - t);
        list->messages()->setEntries(views);
        t = threadSeconds();
        rows.push_back(t - u);
        list->doItemsLayout();
        layout.push_back(threadSeconds() - t);
      },
      [&] {
        texts[250] = QStringLiteral("版本 %1").arg(version);
        plain.clear();
        plain.addItems(texts);
        plain.doItemsLayout();
      },
      "qlistwidget", threadSeconds, [&] {
        const double t = threadSeconds();
        list->viewport()->repaint(list->visibleRegion());
        paint.push_back(threadSeconds() - t);
        plain.viewport()->repaint();
      });
  state.counters["cards_ms"] = bench::median(cards) * 1e3;
  state.counters["rows_ms"] = bench::median(rows) * 1e3;
  state.counters["layout_ms"] = bench::median(layout) * 1e3;
  state.counters["paint_ms"] = bench::median(paint) * 1e3;
}

Json bigPage(int rows) {
  Json page{{"columns", Json::array()}, {"rows", Json::array()}, {"rowNumbers", Json::array()}, {"offset", 0},
            {"hasMore", false}, {"source", {{"path", "outputs/数据.xlsx"}, {"sha256", std::string(64, 'a')}, {"sheet", "监测"}}}};
  for (const char *label : {"日期", "排放口", "COD", "氨氮", "总磷", "状态"}) page["columns"].push_back({{"label", label}});
  for (int r = 0; r < rows; ++r) {
    page["rows"].push_back(Json::array({"2026-06-" + std::to_string(1 + r % 28), "DA00" + std::to_string(1 + r % 3),
                                        30 + r % 25, 2.5 + (r % 10) / 10.0, 0.3, r % 9 == 0 ? Json() : Json("正常")}));
    page["rowNumbers"].push_back(r + 2);
  }
  return page;
}

void BM_TablePage1000(benchmark::State &state) {
  const Json page = bigPage(1000);
  WorkTablePageModel model;
  QTableView view;
  view.setModel(&model);
  view.resize(900, 600);
  view.show();
  QTableWidget plain;
  plain.resize(900, 600);
  plain.show();
  QApplication::processEvents();
  // The cells as the plain widget is given them.
  QList<QStringList> cells;
  QStringList header{QStringLiteral("行")};
  for (const Json &column : page["columns"]) header << QString::fromStdString(column["label"].get<std::string>());
  for (size_t r = 0; r < page["rows"].size(); ++r) {
    QStringList row{QString::number(page["rowNumbers"][r].get<int>())};
    for (const Json &cell : page["rows"][r]) row << (cell.is_null() ? QStringLiteral("—") : json::textOf(cell));
    cells << row;
  }
  bench::interleaved(
      state,
      [&] {
        model.setPage(page);
        view.viewport()->repaint();
      },
      [&] {
        plain.setColumnCount(int(header.size()));
        plain.setHorizontalHeaderLabels(header);
        plain.setRowCount(int(cells.size()));
        for (int r = 0; r < cells.size(); ++r) {
          for (int c = 0; c < cells[r].size(); ++c) plain.setItem(r, c, new QTableWidgetItem(cells[r][c]));
        }
        plain.viewport()->repaint();
      },
      "qtablewidget", threadSeconds, [&] {
        model.clear();
        plain.clear();
        plain.setRowCount(0);
      });
}

}  // namespace

BENCHMARK(BM_RefreshOneChangedOf500)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TablePage1000)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The unified dialogue sidebar's search against an independent reference in the same run,
// interleaved in every iteration: one keystroke over 5,000 rows (2,000 AI sessions, 2,000 work
// sessions, 1,000 member conversations), that is the arrangement of the rows (filter, search,
// order, business groups, day headers) and the row update of the list model behind a QListView
// (budget 16 ms), against a QSortFilterProxyModel with a fixed-string filter over the same titles
// in a plain QListView.

#include "interleaved.h"
#include "work/widgets/unified_dialogue_sidebar.h"

#include <QApplication>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

using namespace veltro;
using namespace veltro::work;

namespace {

DialogueSidebarInputs rows() {
  DialogueSidebarInputs in;
  in.hasOrganization = true;
  // Times as the service gives them (UTC instants).
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QStringList topics{QStringLiteral("排污许可延续"), QStringLiteral("危废台账"), QStringLiteral("噪声监测"),
                           QStringLiteral("环评批复"), QStringLiteral("执行报告")};
  for (int i = 0; i < 2000; ++i) {
    chat::AiChatSidebarSession ai;
    ai.id = QStringLiteral("a%1").arg(i);
    ai.title = QStringLiteral("%1问答 %2").arg(topics.at(i % 5)).arg(i);
    ai.updatedAt = now.addSecs(-60 * i);
    in.aiSessions.append(ai);
    chat::AiChatSidebarSession work;
    work.id = QStringLiteral("work:w%1").arg(i);
    work.title = QStringLiteral("%1业务 %2").arg(topics.at(i % 5)).arg(i % 700);
    work.updatedAt = now.addSecs(-90 * i);
    in.workSessions.append(work);
  }
  for (int i = 0; i < 1000; ++i) {
    members::MemberConversation c;
    c.id = i + 1;
    c.peerUserId = 1000 + i;
    c.peerName = QStringLiteral("成员%1").arg(i);
    c.updatedAt = now.addSecs(-120 * i);
    in.conversations.append(c);
  }
  return in;
}

void BM_SidebarSearch(benchmark::State &state) {
  DialogueSidebarInputs in = rows();
  DialogueSidebarModel model;
  QListView view;
  view.setModel(&model);
  view.setItemDelegate(new DialogueSidebarDelegate(&view));
  view.resize(360, 700);
  DialogueSidebarEntryContext context;
  // The sidebar collects the rows when a source changes; a keystroke arranges the collected rows.
  const QList<DialogueSidebarRow> collected = collectDialogueSidebarRows(in);
  model.setEntries(dialogueSidebarEntries(arrangeCollectedDialogueSidebar(collected, in), context));

  QStandardItemModel plain;
  for (const auto &s : in.workSessions) plain.appendRow(new QStandardItem(s.title));
  for (const auto &s : in.aiSessions) plain.appendRow(new QStandardItem(s.title));
  for (const auto &c : in.conversations) plain.appendRow(new QStandardItem(c.peerName));
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&plain);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  QListView plainView;
  plainView.setModel(&proxy);
  plainView.resize(360, 700);

  // A user typing a query and deleting it again.
  const QStringList keys{QStringLiteral("排"), QStringLiteral("排污"), QStringLiteral("排污许可"), QStringLiteral("排污"),
                         QStringLiteral("排"), QString(), QStringLiteral("1"), QStringLiteral("12"), QString()};
  int turn = 0;
  int reference = 0;
  bench::interleaved(
      state,
      [&] {
        in.query = keys.at(turn++ % keys.size());
        // The sidebar collects the rows when a source changes; a keystroke arranges the collected rows.
  const QList<DialogueSidebarRow> collected = collectDialogueSidebarRows(in);
  model.setEntries(dialogueSidebarEntries(arrangeCollectedDialogueSidebar(collected, in), context));
        benchmark::DoNotOptimize(model.rowCount());
      },
      [&] {
        proxy.setFilterFixedString(keys.at(reference++ % keys.size()));
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "proxy_model");
}

}  // namespace

BENCHMARK(BM_SidebarSearch)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

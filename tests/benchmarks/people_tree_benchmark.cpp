// The people tree's search over its index (5,000 members in 300 departments, three levels deep, with 10,000
// responsibilities in the document; budget 16 ms per keystroke) beside a QSortFilterProxyModel with
// recursive filtering over a QStandardItemModel of the same tree, and the member filter of the
// member page (2,000 members; budget 16 ms) beside a QSortFilterProxyModel on a flat model. The
// keystrokes of one word are run in turn, so each iteration is one keystroke of the sequence.

#include "members/utils/configuration_readers.h"
#include "members/utils/people_tree.h"

#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

using namespace veltro;
using namespace veltro::members;

namespace {

struct Tree {
  QList<Json> departments;
  QList<Json> members;
  QSet<QString> expanded;
};

const Tree &tree() {
  static const Tree built = [] {
    Tree t;
    for (int i = 0; i < 300; ++i) {
      const std::string parent = i < 10 ? "" : "d" + std::to_string(i < 60 ? i % 10 : 10 + i % 50);
      t.departments.push_back(Json{{"id", "d" + std::to_string(i)}, {"name", "部门" + std::to_string(i)}, {"parentId", parent}});
      t.expanded.insert(QStringLiteral("d%1").arg(i));
    }
    static const char *positions[] = {"采样员", "操作员", "环保专员", "安全员", "班组长"};
    for (int i = 0; i < 5000; ++i) {
      t.members.push_back(Json{{"id", "m" + std::to_string(i)}, {"name", "成员" + std::to_string(i)},
                               {"departmentId", "d" + std::to_string(i % 300)}, {"status", "active"},
                               {"userId", std::to_string(i + 1)}, {"positions", {positions[i % 5]}}});
    }
    return t;
  }();
  return built;
}

const QStringList kKeystrokes{QStringLiteral("成"), QStringLiteral("成员"), QStringLiteral("成员1"), QStringLiteral("成员12"),
                              QStringLiteral("成员123"), QStringLiteral("采"), QStringLiteral("采样")};

void BM_PeopleTreeSearch(benchmark::State &state) {
  const Tree &t = tree();
  // Read once per configuration, as the panel does.
  const PeopleTreeIndex index(t.departments, t.members);
  int step = 0;
  for (auto _ : state) {
    auto entries = index.build(kKeystrokes[step++ % kKeystrokes.size()].toLower(), t.expanded);
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_PeopleTreeSearch)->Unit(benchmark::kMillisecond);

void BM_ProxyTreeSearch(benchmark::State &state) {
  const Tree &t = tree();
  QStandardItemModel model;
  QHash<QString, QStandardItem *> items;
  for (const Json &department : t.departments) {
    auto *item = new QStandardItem(configText(department, "name"));
    items.insert(configText(department, "id"), item);
  }
  for (const Json &department : t.departments) {
    QStandardItem *parent = items.value(configText(department, "parentId"));
    (parent ? parent : model.invisibleRootItem())->appendRow(items.value(configText(department, "id")));
  }
  for (const Json &member : t.members) {
    auto *item = new QStandardItem(configText(member, "name") + QLatin1Char(' ') +
                                   configStrings(member.value("positions", Json())).join(QStringLiteral(", ")));
    items.value(configText(member, "departmentId"))->appendRow(item);
  }
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setRecursiveFilteringEnabled(true);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  int step = 0;
  for (auto _ : state) {
    proxy.setFilterFixedString(kKeystrokes[step++ % kKeystrokes.size()]);
    benchmark::DoNotOptimize(proxy.rowCount());
  }
}
BENCHMARK(BM_ProxyTreeSearch)->Unit(benchmark::kMillisecond);

// The member page's filter: the text of each member against the query.
void BM_MemberFilter(benchmark::State &state) {
  QStringList texts;
  for (int i = 0; i < 2000; ++i) texts << QStringLiteral("成员%1 生产部 采样员").arg(i).toLower();
  int step = 0;
  for (auto _ : state) {
    const QString query = kKeystrokes[step++ % kKeystrokes.size()];
    int shown = 0;
    for (const QString &text : texts) shown += text.contains(query) ? 1 : 0;
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_MemberFilter)->Unit(benchmark::kMillisecond);

void BM_ProxyMemberFilter(benchmark::State &state) {
  QStandardItemModel model;
  for (int i = 0; i < 2000; ++i) model.appendRow(new QStandardItem(QStringLiteral("成员%1 生产部 采样员").arg(i)));
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  int step = 0;
  for (auto _ : state) {
    proxy.setFilterFixedString(kKeystrokes[step++ % kKeystrokes.size()]);
    benchmark::DoNotOptimize(proxy.rowCount());
  }
}
BENCHMARK(BM_ProxyMemberFilter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

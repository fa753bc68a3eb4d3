// The file lists against an independent reference in the same run, interleaved in every iteration:
// a QSortFilterProxyModel over a QStandardItemModel holding the same rows, each in a plain QListView.
//   - transfer center search: one keystroke over 5,000 transfers (the rows of the tab and the keyed
//     model's update; budget 16 ms) against setFilterFixedString;
//   - my files merge and sort: 5,000 rows of both spaces sorted newest first into a fresh list
//     (budget 16 ms) against filling a QStandardItemModel and sorting its proxy by date;
//   - my files further page: 100 rows merged into 5,000 and the list updated (budget 4 ms) against
//     appending 100 rows to the sorted proxy's source;
//   - transfer progress: five of 5,000 transfers report (budget 1 ms each report) against setData on
//     the same five items.

#include "interleaved.h"
#include "archive/screens/my_files_screen.h"
#include "archive/controllers/my_files_state.h"
#include "files/screens/transfer_center_screen.h"
#include "files/controllers/transfer_center_state.h"
#include "files/widgets/file_row_delegate.h"
#include "kit/list_view.h"

#include <QApplication>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

using namespace veltro;
using namespace veltro::files;

namespace {

const QStringList kTopics{QStringLiteral("排污许可证"), QStringLiteral("危废台账"), QStringLiteral("噪声监测报告"),
                          QStringLiteral("环评批复"), QStringLiteral("执行报告")};

QList<DownloadTransferTask> transfers(int count) {
  QList<DownloadTransferTask> out;
  for (int i = 0; i < count; ++i) {
    DownloadTransferTask task;
    task.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    task.fileName = QStringLiteral("%1_%2.pdf").arg(kTopics.at(i % 5)).arg(i);
    task.state = i % 7 == 0 ? DownloadTransferState::downloading : DownloadTransferState::completed;
    task.receivedBytes = 1024 * (i % 900 + 1);
    task.totalBytes = 1024 * 1000;
    task.localPath = QStringLiteral("/home/user/Downloads/VELTRO/") + task.fileName;
    task.fileId = i + 1;
    out << task;
  }
  return out;
}

QList<UnifiedFileItem> myFiles(int count, int offset = 0) {
  QList<UnifiedFileItem> out;
  const QDateTime base(QDate(2026, 3, 1), QTime(8, 0));
  for (int i = offset; i < offset + count; ++i) {
    const QString date = base.addSecs(-97 * qint64((i * 7919) % 100000)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (i % 2 == 0) {
      CloudFileItem cloud;
      cloud.id = i + 1;
      cloud.name = QStringLiteral("%1_%2.pdf").arg(kTopics.at(i % 5)).arg(i);
      cloud.size = 2048 + i;
      cloud.updatedAt = date;
      out << UnifiedFileItem::cloud(cloud);
    } else {
      EnvironmentalArchiveFileItem archived;
      archived.id = i + 1;
      archived.name = QStringLiteral("%1_%2.docx").arg(kTopics.at(i % 5)).arg(i);
      archived.size = 4096 + i;
      archived.updatedAt = date;
      archived.markdownStatus = QStringLiteral("ready");
      out << UnifiedFileItem::archive(archived);
    }
  }
  return out;
}

void fillReference(QStandardItemModel &model, const QList<UnifiedFileItem> &rows) {
  for (const UnifiedFileItem &row : rows) {
    auto *item = new QStandardItem(row.name());
    item->setData(archive::_sortDateText(row).value_or(QString()), Qt::UserRole);
    model.appendRow(item);
  }
}

void BM_TransferCenterSearch(benchmark::State &state) {
  TransferRowInput input;
  input.downloads = transfers(5000);
  TransferRowCache cache;
  TransferRowModel model;
  kit::ListView view;
  view.setItemDelegate(new FileRowDelegate(&view));
  view.setModel(&model);
  view.resize(900, 700);
  model.update(cache.update(input, model.rowCount()));

  QStandardItemModel plain;
  for (const DownloadTransferTask &task : input.downloads) plain.appendRow(new QStandardItem(task.fileName));
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&plain);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  QListView plainView;
  plainView.setModel(&proxy);
  plainView.resize(900, 700);

  const QStringList keys{QStringLiteral("排"), QStringLiteral("排污"), QStringLiteral("排污许可"), QStringLiteral("排污"),
                         QStringLiteral("排"), QString(), QStringLiteral("1"), QStringLiteral("12"), QString()};
  int ours = 0;
  int reference = 0;
  bench::interleaved(
      state,
      [&] {
        input.search = keys.at(ours++ % keys.size());
        model.update(cache.update(input, model.rowCount()));
        benchmark::DoNotOptimize(model.rowCount());
      },
      [&] {
        proxy.setFilterFixedString(keys.at(reference++ % keys.size()));
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "proxy_model");
}

void BM_MyFilesMergeSort(benchmark::State &state) {
  const QList<UnifiedFileItem> rows = myFiles(5000);
  bench::interleaved(
      state,
      [&] {
        QList<UnifiedFileItem> sorted = rows;
        archive::sortUnifiedFiles(sorted);
        archive::MyFileRowModel model;
        model.setEntries(archive::myFileRows(sorted, true));
        benchmark::DoNotOptimize(model.rowCount());
      },
      [&] {
        QStandardItemModel plain;
        fillReference(plain, rows);
        QSortFilterProxyModel proxy;
        proxy.setSortRole(Qt::UserRole);
        proxy.setSourceModel(&plain);
        proxy.sort(0, Qt::DescendingOrder);
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "proxy_model");
}

void BM_MyFilesAppendPage(benchmark::State &state) {
  const QList<UnifiedFileItem> shown = myFiles(5000);
  const QList<UnifiedFileItem> page = myFiles(100, 5000);
  QList<UnifiedFileItem> sorted = shown;
  archive::sortUnifiedFiles(sorted);
  archive::MyFileRowModel model;
  archive::MyFileRowCache rowCache;  // as the page keeps it
  kit::ListView view;
  view.setItemDelegate(new FileRowDelegate(&view));
  view.setUniformItemSizes(true);  // as the page has it
  view.setModel(&model);
  view.resize(900, 700);

  QStandardItemModel plain;
  fillReference(plain, shown);
  QSortFilterProxyModel proxy;
  proxy.setSortRole(Qt::UserRole);
  proxy.setDynamicSortFilter(true);
  proxy.setSourceModel(&plain);
  proxy.sort(0, Qt::DescendingOrder);
  QListView plainView;
  plainView.setModel(&proxy);
  plainView.resize(900, 700);
  QSet<QString> sortedKeys;
  for (const UnifiedFileItem &row : sorted) sortedKeys.insert(archive::_unifiedFileKey(row));
  QList<UnifiedFileItem> rows = sorted;
  QSet<QString> keys = sortedKeys;
  archive::showMyFileRows(model, rows, true, rowCache);
  bench::interleaved(
      state,
      [&] {
        // What the page does with a further page: the state merges it, the list takes its rows.
        const archive::FurtherPageMerge merge = archive::mergeFurtherPage(rows, keys, page);
        archive::showMyFileRows(model, rows, true, rowCache, &merge);
        benchmark::DoNotOptimize(model.rowCount());
      },
      [&] {
        fillReference(plain, page);
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "proxy_model", bench::wallSeconds, [&] {
        // Back to 5,000 rows for the next pair (untimed).
        rows = sorted;
        keys = sortedKeys;
        archive::showMyFileRows(model, rows, true, rowCache);
        if (plain.rowCount() > 5000) plain.removeRows(5000, plain.rowCount() - 5000);
      });
}

void BM_TransferProgress(benchmark::State &state) {
  TransferRowInput input;
  input.downloads = transfers(5000);
  TransferRowCache cache;
  TransferRowModel model;
  kit::ListView view;
  view.setItemDelegate(new FileRowDelegate(&view));
  view.setModel(&model);
  view.resize(900, 700);
  model.update(cache.update(input, model.rowCount()));
  // Every row measured once, as a shown list is.
  for (int row = 0; row < model.rowCount(); ++row) benchmark::DoNotOptimize(view.sizeHintForRow(row));
  int touched = 0;
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&touched](const QModelIndex &from, const QModelIndex &to) {
    touched += to.row() - from.row() + 1;
  });

  QStandardItemModel plain;
  for (const DownloadTransferTask &task : input.downloads) plain.appendRow(new QStandardItem(task.fileName));
  QListView plainView;
  plainView.setModel(&plain);
  plainView.resize(900, 700);

  const int running[] = {0, 7, 14, 21, 28};
  int tick = 0;
  int referenceTick = 0;
  qint64 rebuilt = 0;
  bench::interleaved(
      state,
      [&] {
        // One report: the five running transfers moved on.
        ++tick;
        for (int i : running) {
          // Within the announced size, as a running download stays.
          input.downloads[i].receivedBytes = (input.downloads[i].receivedBytes + 4096) % (1024 * 1000);
          input.downloads[i].bytesPerSecond = 65536 + tick;
        }
        const TransferRowCache::Update update = cache.update(input, model.rowCount());
        model.update(update);
        rebuilt += update.rebuilt.size();
        benchmark::DoNotOptimize(model.rowCount());
      },
      [&] {
        ++referenceTick;
        for (int i : running) plain.item(i)->setData(referenceTick, Qt::UserRole);
        benchmark::DoNotOptimize(plain.rowCount());
      },
      "standard_item_model");
  state.counters["rows_touched_per_report"] = tick ? double(touched) / double(tick) : 0;
  state.counters["rows_rebuilt_per_report"] = tick ? double(rebuilt) / double(tick) : 0;
}

}  // namespace

BENCHMARK(BM_TransferCenterSearch)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MyFilesMergeSort)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MyFilesAppendPage)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferProgress)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The record views against independent references in the same run, interleaved in every iteration,
// with the medians and their ratio as counters:
//   - one search keystroke in the record browser over 5,000 records (budget 16 ms): the filter of
//     the state and the row update of its list model behind a QListView, against a
//     QSortFilterProxyModel with a fixed-string filter over the same rows' search texts, also in a
//     QListView;
//   - one keystroke in a 200-field record form (budget 16 ms), against typing in a plain
//     QFormLayout of 200 QLineEdits; each keystroke is a key event sent to the box, then the events
//     it leaves (layout, paint) are run.

#include "interleaved.h"
#include "business/widgets/enterprise_record_browser.h"
#include "business/widgets/enterprise_record_fields.h"

#include <QApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

using namespace veltro;

namespace {

QList<Json> records5000() {
  QList<Json> records;
  for (int i = 0; i < 5000; ++i) {
    const std::string outlet = "o" + std::to_string(i % 40);
    const std::string day = QDate(2024, 1, 1).addDays(i % 365).toString(Qt::ISODate).toStdString();
    if (i % 3 == 0) {
      records.append(Json{{"id", "g" + std::to_string(i)},
                          {"objectType", "outlet"},
                          {"objectId", outlet},
                          {"objectName", std::to_string(i % 40) + "号排口"},
                          {"generationKey", "daily:" + std::to_string(i)},
                          {"documentPresentation", {{"recordPeriod", "daily"}, {"recordDate", day}, {"periodStart", day + "T00:00:00+08:00"}}},
                          {"periodSnapshot", {{"recordPeriod", "daily"}, {"recordDate", day}, {"recordLifecycle", "closed"}}}});
    } else {
      records.append(Json{{"id", "m" + std::to_string(i)},
                          {"title", "巡检记录 " + std::to_string(i)},
                          {"objectType", "equipment"},
                          {"objectId", "e" + std::to_string(i % 90)},
                          {"objectName", std::to_string(i % 90) + "号风机"},
                          {"objectSnapshot", {{"outletId", outlet}, {"outletName", std::to_string(i % 40) + "号排口"}}},
                          {"occurredAt", day + "T09:30:00+08:00"},
                          {"actorName", "李工"},
                          {"unread", i % 7 == 0}});
    }
  }
  return records;
}

void BM_BrowserSearch(benchmark::State &state) {
  business::EnterpriseRecordBrowserOptions options;
  options.searchable = true;
  options.outletFilters = true;
  business::EnterpriseRecordBrowser browser(options);
  browser.resize(1200, 800);
  browser.setRecords(records5000());
  browser.show();
  QStandardItemModel rows;
  for (const records::RecordBrowserEntry &entry : browser.state().entries()) rows.appendRow(new QStandardItem(entry.searchText));
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&rows);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  QListView reference;
  reference.setModel(&proxy);
  reference.resize(1200, 800);
  reference.show();
  QApplication::processEvents();
  // A query typed and taken back, a key at a time.
  const QStringList keys{QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("12号"), QStringLiteral("12号排"),
                         QStringLiteral("12号"), QStringLiteral("12"), QStringLiteral("1"), QString()};
  int turn = 0;
  int other = 0;
  bench::interleaved(
      state,
      [&] {
        browser.state().setQuery(keys.at(turn++ % keys.size()));
        benchmark::DoNotOptimize(browser.model()->rowCount());
      },
      [&] {
        proxy.setFilterFixedString(keys.at(other++ % keys.size()));
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "proxy_model", bench::threadSeconds);
}

void pressKey(QWidget *target, Qt::Key key, const QString &text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

void BM_FormKeystroke(benchmark::State &state) {
  records::EnterpriseRecordFieldsParameters p;
  p.fields = Json::array();
  for (int i = 0; i < 200; ++i) {
    p.fields.push_back(Json{{"key", "f" + std::to_string(i)},
                            {"label", "检查项目 " + std::to_string(i)},
                            {"type", "number"},
                            {"unit", "mg/L"},
                            {"group", "分组" + std::to_string(i / 20)}});
  }
  business::EnterpriseRecordFields form(p);
  form.resize(1000, 800);
  form.show();
  QWidget plain;
  auto *layout = new QFormLayout(&plain);
  QList<QLineEdit *> boxes;
  for (int i = 0; i < 200; ++i) {
    auto *box = new QLineEdit;
    layout->addRow(QStringLiteral("检查项目 %1").arg(i), box);
    boxes.append(box);
  }
  plain.resize(1000, 800);
  plain.show();
  QApplication::processEvents();
  auto *ours = form.findChild<QLineEdit *>(QStringLiteral("record-field-input-f100"));
  ours->setFocus();
  int typed = 0;
  int other = 0;
  // Digits typed, then taken back, so the boxes never grow without end.
  const auto keyOf = [](int n) { return n % 8 < 4 ? std::pair{Qt::Key_5, QStringLiteral("5")} : std::pair{Qt::Key_Backspace, QString()}; };
  bench::interleaved(
      state,
      [&] {
        const auto [key, text] = keyOf(typed++);
        pressKey(ours, key, text);
        QApplication::processEvents();
      },
      [&] {
        const auto [key, text] = keyOf(other++);
        pressKey(boxes.at(100), key, text);
        QApplication::processEvents();
      },
      "plain_form", bench::threadSeconds);
  benchmark::DoNotOptimize(form.state().values());
}

}  // namespace

BENCHMARK(BM_BrowserSearch)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

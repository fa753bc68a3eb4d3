// The business entry editor and the monitoring workspace against independent references in the
// same run, interleaved in every iteration, with the medians and their ratio as counters:
//   - the dirty test of a plan editor holding 200 requirements (budget 2 ms): the state's
//     content comparison after an edit, against nlohmann::ordered_json::dump of the same state;
//   - one keystroke in a metrics field among those 200 requirements on the editor page (budget
//     16 ms): the key event sent to the field, the model's row change, the guard's dirty test and
//     the events it leaves; against typing in a plain QFormLayout of the same 800 fields;
//   - the monitoring workspace built over 2,000 reports, shown and laid out (budget 16 ms),
//     against a QStandardItemModel filled with the same rows (year headings, titles, date lines,
//     categories, read from the same entries by plain code) shown in a QListView.

#include "interleaved.h"
#include "business/models/enterprise_monitoring_requirements_model.h"
#include "business/screens/enterprise_business_entry_screen.h"
#include "business/widgets/enterprise_monitoring_workspace.h"

#include <QApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

#include <memory>

using namespace veltro;

namespace {

constexpr int kRequirements = 200;
constexpr int kReports = 2000;

Json workbenchJson() {
  Json targets = Json::array();
  for (int i = 0; i < 20; ++i) {
    targets.push_back(Json{{"id", "m" + std::to_string(i)}, {"type", "outlet"}, {"name", "排口 " + std::to_string(i)}});
  }
  return Json{{"enterpriseId", "ent-1"},
              {"enterpriseName", "示例化工有限公司"},
              {"actor", {{"userId", 7}, {"isManager", true}, {"name", "李工"}}},
              {"businessObjects", {{"monitoring", targets}}}};
}

Json plan200() {
  Json requirements = Json::array();
  for (int i = 0; i < kRequirements; ++i) {
    requirements.push_back(Json{{"id", "q" + std::to_string(i)},
                                {"objectId", "m" + std::to_string(i % 20)},
                                {"metrics", {"COD", "氨氮", "总磷", "pH"}},
                                {"requiredCount", 4},
                                {"periodStart", "2025-01-01"},
                                {"dueAt", "2025-12-31"}});
  }
  return Json{{"id", "plan-1"}, {"kind", "monitoring_plan"}, {"domain", "monitoring"}, {"revision", 3},
              {"objectId", "ent-1"}, {"objectType", "enterprise"}, {"title", "2025年自行监测方案"},
              {"occurredAt", "2025-01-01"},
              {"fields", {{"basis", "排污许可证自行监测要求"}, {"effectiveFrom", "2025-01-01"}, {"requirements", requirements}}}};
}

business::EnterpriseBusinessEntryParameters planParameters() {
  business::EnterpriseBusinessEntryParameters p;
  p.workbench = work::EnterpriseWorkbench::fromJson(workbenchJson());
  p.domain = QStringLiteral("monitoring");
  p.kind = QStringLiteral("monitoring_plan");
  p.entry = plan200();
  p.isCurrent = [] { return true; };
  return p;
}

void pressKey(QWidget *target, Qt::Key key, const QString &text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

// Four keys typed, four taken back: the field's text never grows.
std::pair<Qt::Key, QString> keyOf(int n) {
  return n % 8 < 4 ? std::pair{Qt::Key_A, QStringLiteral("a")} : std::pair{Qt::Key_Backspace, QString()};
}

void BM_EntryDirtyTest(benchmark::State &state) {
  business::EnterpriseBusinessEntryState entry(planParameters());
  entry.captureInitialDraft();
  // An edit in the middle, so the comparison cannot stop at the length.
  business::EnterpriseMonitoringRequirementsModel *model = entry.requirementsModel();
  model->setMetricsText(model->handleAt(kRequirements / 2), QStringLiteral("COD、氨氮、总氮"));
  // The same state as a plain document, dumped by nlohmann alone.
  const Json document = json::parse(entry.uiDraft());
  bool dirty = false;
  bench::interleaved(
      state, [&] { dirty = entry.isDirty(); }, [&] { benchmark::DoNotOptimize(document.dump()); }, "ordered_json_dump",
      bench::threadSeconds);
  if (!dirty) state.SkipWithError("the edit was not seen");
}

void BM_EntryMetricsKeystroke(benchmark::State &state) {
  business::EnterpriseBusinessEntryScreen page(planParameters());
  page.resize(1280, 720);
  page.show();
  QApplication::processEvents();
  page.state()->captureInitialDraft();
  QWidget plain;
  auto *layout = new QFormLayout(&plain);
  QLineEdit *plainMetrics = nullptr;
  for (int i = 0; i < kRequirements; ++i) {
    layout->addRow(new QLabel(QStringLiteral("第 %1 项").arg(i + 1)));
    for (const QString &label : {QStringLiteral("应测指标（用顿号分隔）"), QStringLiteral("本期开始日期"),
                                 QStringLiteral("本期应测次数"), QStringLiteral("应完成期限")}) {
      auto *box = new QLineEdit(QStringLiteral("COD、氨氮、总磷、pH"));
      layout->addRow(label, box);
      if (i == kRequirements / 2 && !plainMetrics) plainMetrics = box;
    }
  }
  plain.resize(1280, 720);
  plain.show();
  QApplication::processEvents();
  auto *ours = page.findChild<QLineEdit *>(QStringLiteral("q%1:metrics").arg(kRequirements / 2));
  if (!ours || page.state()->requirementsModel()->rowCount() != kRequirements) {
    state.SkipWithError("metrics field not found");
    return;
  }
  ours->setFocus();
  ours->end(false);
  plainMetrics->end(false);
  int typed = 0;
  int other = 0;
  bench::interleaved(
      state,
      [&] {
        const auto [key, text] = keyOf(typed++);
        pressKey(ours, key, text);
        QApplication::processEvents();
      },
      [&] {
        const auto [key, text] = keyOf(other++);
        pressKey(plainMetrics, key, text);
        QApplication::processEvents();
      },
      "plain_form", bench::threadSeconds);
  benchmark::DoNotOptimize(page.state()->isDirty());
}

QList<Json> reports2000() {
  QList<Json> entries;
  entries.reserve(kReports + 10);
  for (int i = 0; i < 10; ++i) {
    entries.append(Json{{"id", "p" + std::to_string(i)}, {"kind", "monitoring_plan"}, {"title", "方案 " + std::to_string(i)},
                        {"fields", {{"basis", "排污许可证"}}}});
  }
  for (int i = 0; i < kReports; ++i) {
    const int year = 2015 + i / 200;
    const int month = 1 + (i % 12);
    const int day = 1 + (i % 28);
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT09:30:00+08:00", year, month, day);
    Json fields{{"reportNumber", "JC-" + std::to_string(year) + "-" + std::to_string(i)},
                {"medium", i % 3 == 0 ? "废水、废气" : "噪声"},
                {"sampledAt", date},
                {"results", Json::array({{{"metric", "COD"}, {"value", "32"}, {"unit", "mg/L"}, {"conclusion", "达标"}}})}};
    if (i % 2 == 0) fields["issuedAt"] = std::string(date).substr(0, 10);
    entries.append(Json{{"id", "r" + std::to_string(i)}, {"kind", "monitoring_report"}, {"title", "检测报告"}, {"fields", fields}});
  }
  return entries;
}

// The reference's rows: the same texts, read from the entries by plain code.
void fillPlainModel(QStandardItemModel &model, const QList<Json> &entries) {
  std::vector<std::pair<std::string, const Json *>> reports;
  for (const Json &entry : entries) {
    if (entry.value("kind", "") == "monitoring_report") reports.emplace_back(entry["fields"].value("sampledAt", ""), &entry);
  }
  std::stable_sort(reports.begin(), reports.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  std::string year;
  for (const auto &[key, entry] : reports) {
    if (key.substr(0, 4) != year) {
      year = key.substr(0, 4);
      model.appendRow(new QStandardItem(QString::fromStdString(year)));
    }
    const Json &fields = (*entry)["fields"];
    auto *item = new QStandardItem(QString::fromStdString(fields.value("reportNumber", "")));
    const std::string issued = fields.value("issuedAt", "");
    item->setData(issued.empty() ? QStringLiteral("采样 ") + QString::fromStdString(key.substr(0, 10))
                                 : QStringLiteral("签发 ") + QString::fromStdString(issued),
                  Qt::UserRole + 1);
    item->setData(QString::fromStdString(fields.value("medium", "")).split(QStringLiteral("、")), Qt::UserRole + 2);
    model.appendRow(item);
  }
}

void BM_MonitoringWorkspaceBuilt(benchmark::State &state) {
  const QList<Json> entries = reports2000();
  QWidget host;
  auto *hostLayout = new QVBoxLayout(&host);
  auto *scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  hostLayout->addWidget(scroll);
  auto *listView = new QListView;
  hostLayout->addWidget(listView);
  host.resize(1280, 1440);
  host.show();
  QApplication::processEvents();
  QList<Json> input = entries;
  std::unique_ptr<QStandardItemModel> plainModel;
  int shownRows = 0;
  bench::interleaved(
      state,
      [&] {
        auto *workspace = new business::EnterpriseMonitoringWorkspace(std::move(input), nullptr, {});
        scroll->setWidget(workspace);
        QApplication::processEvents();
        shownRows = workspace->reportModel()->rowCount();
      },
      [&] {
        plainModel = std::make_unique<QStandardItemModel>();
        fillPlainModel(*plainModel, entries);
        listView->setModel(plainModel.get());
        QApplication::processEvents();
      },
      "qstandarditemmodel", bench::threadSeconds,
      [&] {
        // Untimed: the previous workspace goes, and the next one gets its own copy of the entries.
        delete scroll->takeWidget();
        listView->setModel(nullptr);
        plainModel.reset();
        QApplication::processEvents();
        input = entries;
      });
  if (shownRows < kReports) state.SkipWithError("reports missing");
}

}  // namespace

BENCHMARK(BM_EntryDirtyTest)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryMetricsKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonitoringWorkspaceBuilt)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The record screen against independent references in the same run, interleaved in every iteration,
// with the medians and their ratio as counters:
//   - one keystroke in a 200-field record on the record screen with the draft loop running (budget
//     16 ms): the key event sent to the field's box, the screen's draft request and page update,
//     then the events it leaves; against typing in a plain QFormLayout of 200 QLineEdits;
//   - the "save_record" payload of 200 values (budget 5 ms): recordInput of the screen's state
//     against nlohmann::ordered_json::dump of the same values.

#include "interleaved.h"
#include "business/screens/enterprise_record_screen.h"
#include "business/widgets/enterprise_record_fields.h"

#include <QApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <benchmark/benchmark.h>

using namespace veltro;

namespace {

Json form200() {
  Json fields = Json::array();
  for (int i = 0; i < 200; ++i) {
    fields.push_back(Json{{"key", "f" + std::to_string(i)}, {"label", "检查项目 " + std::to_string(i)}, {"type", "number"},
                          {"unit", "mg/L"}, {"group", "分组" + std::to_string(i / 20)}});
  }
  return Json{{"id", "tpl"}, {"version", 1}, {"name", "巡检记录"}, {"business", "waste"}, {"fields", fields}};
}

Json bench200() {
  return Json{{"actor", {{"userId", 1}, {"isManager", true}}},
              {"assets", Json::array({{{"id", "w1"}, {"name", "危废暂存间"}, {"type", "facility"}, {"domain", "waste"}}})},
              {"formTemplates", Json::array({form200()})}};
}

Json record200() {
  Json values = Json::object();
  for (int i = 0; i < 200; ++i) values["f" + std::to_string(i)] = Json{{"value", i * 1.5}, {"source", "manual"}};
  return Json{{"id", "r1"}, {"revision", 3}, {"status", "draft"}, {"domain", "waste"}, {"objectType", "facility"},
              {"objectId", "w1"}, {"formSnapshot", form200()}, {"values", values}};
}

void pressKey(QWidget *target, Qt::Key key, const QString &text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

void BM_RecordScreenKeystroke(benchmark::State &state) {
  async::FakeClock clock;  // the draft loop is asked on every key; its 600 ms pause never ends here
  business::EnterpriseRecordScreenSetup setup;
  setup.inputs.workbench = work::EnterpriseWorkbench::fromJson(bench200());
  setup.inputs.record = record200();
  setup.inputs.clock = &clock;
  business::EnterpriseRecordScreen screen(setup);
  screen.resize(1000, 800);
  screen.show();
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
  auto *ours = screen.findChild<QLineEdit *>(QStringLiteral("record-field-input-f100"));
  if (!ours) {
    state.SkipWithError("field box not found");
    return;
  }
  ours->setFocus();
  int typed = 0;
  int other = 0;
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
  benchmark::DoNotOptimize(screen.state().drafts().requestedSequence());
}

void BM_SaveRecordPayload(benchmark::State &state) {
  records::EnterpriseRecordScreenInputs inputs;
  inputs.workbench = work::EnterpriseWorkbench::fromJson(bench200());
  inputs.record = record200();
  records::EnterpriseRecordScreenState screen(inputs);
  records::EnterpriseRecordFieldsParameters parameters;
  parameters.fields = form200()["fields"];
  parameters.initialValues = record200()["values"];
  records::EnterpriseRecordFieldsState renderer(parameters);
  screen.setFormRenderer(&renderer);
  const Json values = record200()["values"];
  bench::interleaved(
      state, [&] { benchmark::DoNotOptimize(screen.drafts().recordInput(QStringLiteral("draft"))); },
      [&] { benchmark::DoNotOptimize(values.dump()); }, "ordered_json_dump", bench::threadSeconds);
  screen.setFormRenderer(nullptr);
}

}  // namespace

BENCHMARK(BM_RecordScreenKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRecordPayload)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The record rule and template lists against independent references, interleaved in every
// iteration, medians and ratio as counters:
//   - one search keystroke over 2,000 form templates of 5 versions each (the filter over the cards
//     made once per configuration and the keyed card model's update; budget 16 ms), against a QSortFilterProxyModel
//     over a QStandardItemModel of the same newest rows' names and purposes;
//   - one keystroke in the object check list over 5,000 candidates (budget 16 ms), against the same
//     kind of proxy over the candidates' labels;
//   - templateAutomaticSources406 over 1,000 record rules, 300 automatic rules and 5,000 measuring
//     points (budget 5 ms), against nlohmann parsing the options reply's bytes.

#include "interleaved.h"
#include "rules/rule_rows.h"
#include "rules/widgets/template_object_selection.h"
#include "rules/widgets/templates_panel.h"

#include <QApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

using namespace veltro;

namespace {

// The queries grow and shrink by one character a step, also from the last back to the first, so a
// run of any length keeps replaying single keystrokes. Both searches index this list modulo its
// size.
const QStringList kKeys{QStringLiteral("巡"), QStringLiteral("巡检"), QStringLiteral("巡检1"), QStringLiteral("巡检12"),
                        QStringLiteral("巡检1"), QStringLiteral("巡检"), QStringLiteral("巡"), QString()};

// Makes 10,000 rows: 2,000 templates with versions 1 to 5, of which version 5 is the active one.
// Odd templates are named 巡检 and even ones 台账, so the queries in kKeys split the set. Template 7,
// for example, gets the ids t7-v1 to t7-v5, the name 巡检7 and the business "operations", since 7 %
// 3 is 1.
Json templatesConfig() {
  Json rows = Json::array();
  Json disabled = Json::array();
  for (int t = 0; t < 2000; ++t) {
    for (int v = 1; v <= 5; ++v) {
      const std::string id = "t" + std::to_string(t) + "-v" + std::to_string(v);
      rows.push_back(Json{{"id", id},
                          {"templateId", "t" + std::to_string(t)},
                          {"version", v},
                          {"name", (t % 2 ? "巡检" : "台账") + std::to_string(t)},
                          {"purpose", "日常记录 " + std::to_string(t % 50)},
                          {"status", v == 5 ? "active" : "inactive"},
                          {"business", t % 3 ? "operations" : "waste"},
                          {"fields", Json::array({Json{{"id", "a"}}})}});
      // Disables the newest version of every tenth template, 200 ids in all, such as t20-v5. These
      // templates are even, so their names start with 台账.
      if (t % 10 == 0 && v == 5) disabled.push_back(id);
    }
  }
  // Moving both arrays into the object spares a deep copy of the 10,000 rows.
  return Json{{"formTemplates", std::move(rows)}, {"disabledTemplateIds", std::move(disabled)}};
}

void BM_TemplatesSearch(benchmark::State &state) {
  const Json config = templatesConfig();
  rules::TemplateCardsModel model;
  rules::TemplateFilter filter;
  // The panel works the cards out once per configuration; a keystroke filters them.
  const QList<rules::TemplateCard> all = rules::allTemplateCards(config, false);
  // The model must be filled with the untouched filter before the loop below, because the
  // reference takes its rows from the model.
  model.setEntries(rules::filterTemplateCards(all, filter));
  QStandardItemModel rows;
  for (int i = 0; i < model.rowCount(); ++i) {
    const rules::TemplateCard &card = model.entry(i);
    // Title and purpose go into one string, so the proxy has a single text to search for each
    // card.
    rows.appendRow(new QStandardItem(card.title + u' ' + json::toText(json::find(card.row(), "purpose"))));
  }
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&rows);
  // Each side has its own counter, so both go through the same queries in the same order, however
  // their calls are interleaved.
  int turn = 0;
  int other = 0;
  bench::interleaved(
      state,
      [&] {
        filter.query = kKeys.at(turn++ % kKeys.size());
        model.setEntries(rules::filterTemplateCards(all, filter));
        benchmark::DoNotOptimize(model.rowCount());
      },
      [&] {
        proxy.setFilterFixedString(kKeys.at(other++ % kKeys.size()));
        // The proxy has no view here and builds its row mapping lazily. Without this rowCount()
        // the filter change would have no mapping to update, and the reference would cost next to
        // nothing.
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "proxy_model", bench::threadSeconds);
}

// Each name has a space after 巡检, as in "12号 巡检 单元". The queries 巡 and 巡检 therefore occur in all
// names and 巡检1 in none, so the steps between them are the large changes of the list.
void BM_ObjectChoice(benchmark::State &state) {
  QList<Json> objects;
  for (int i = 0; i < 5000; ++i) {
    objects.append(Json{{"id", "u" + std::to_string(i)}, {"type", "unit"}, {"name", std::to_string(i) + "号 巡检 单元"},
                        {"code", "U" + std::to_string(i)}});
  }
  const QList<Json> candidates = rules::templateObjectCandidates(Json::object(), objects, QStringLiteral("unit"),
                                                                 QStringLiteral("operations"), {});
  rules::TemplateObjectChoiceModel model(candidates, objects, {});
  QStandardItemModel rows;
  // Copies the display text of the model's rows before a query is set, so the proxy searches the
  // labels the model itself gives out.
  for (int i = 0; i < model.rowCount(); ++i) rows.appendRow(new QStandardItem(model.index(i).data().toString()));
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&rows);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  int turn = 0;
  int other = 0;
  bench::interleaved(
      state,
      [&] {
        // The candidates stay in the model and just the query changes, so making the candidates is
        // not part of the time.
        model.setQuery(kKeys.at(turn++ % kKeys.size()));
        benchmark::DoNotOptimize(model.rowCount());
      },
      [&] {
        proxy.setFilterFixedString(kKeys.at(other++ % kKeys.size()));
        benchmark::DoNotOptimize(proxy.rowCount());
      },
      "proxy_model", bench::threadSeconds);
}

// The 1,000 record rules share 300 automatic rules through i % 300: automatic rules 0 to 99 are
// used four times, the others three times.
void BM_AutomaticSources(benchmark::State &state) {
  Json recordRules = Json::array();
  for (int i = 0; i < 1000; ++i) {
    recordRules.push_back(Json{{"id", "r" + std::to_string(i)},
                               {"automaticRuleId", i % 300},
                               {"objectType", "unit"},
                               {"objectId", "u" + std::to_string(i)}});
  }
  const Json config{{"recordRules", std::move(recordRules)}};
  Json automatic = Json::array();
  for (int i = 0; i < 300; ++i) {
    Json parameters = Json::array();
    for (int p = 0; p < 10; ++p) parameters.push_back(Json{{"machine_id", p}, {"sensor_id", "s" + std::to_string(p)}});
    // The id is a number, like automaticRuleId above. A rule names twelve points but ten different
    // ones: the production point (0, s0) and the condition point (1, s1) are also among the
    // parameters.
    automatic.push_back(Json{{"id", i},
                             {"production", {{"machine_id", 0}, {"sensor_id", "s0"}}},
                             {"parameters", std::move(parameters)},
                             {"governance_facilities", Json::array({Json{{"conditions", Json::array({Json{{"machine_id", 1}, {"sensor_id", "s1"}}})}}})}});
  }
  Json devices = Json::array();
  for (int i = 0; i < 5000; ++i) {
    // The remainders give 100 different pairs of machine and sensor, each present 50 times. Device
    // 53, for example, is (3, s53), and so is device 153. The points named by the rules, (0, s0)
    // to (9, s9), are among them.
    devices.push_back(Json{{"machine_id", i % 50}, {"sensor_id", "s" + std::to_string(i % 100)}, {"sensor_name", "测点"},
                           {"sensor_unit", "A"}, {"sensor_min_value", 0}, {"sensor_max_value", 100}});
  }
  const Json options{{"rules", std::move(automatic)}, {"devices", std::move(devices)}};
  // The text is made once, before the loop, so the reference measures parsing alone.
  const std::string bytes = options.dump();
  QSet<QString> ids;
  // Selects u0 to u39, the objects of the first 40 record rules, which use the automatic rules 0
  // to 39.
  for (int i = 0; i < 40; ++i) ids.insert(QStringLiteral("u%1").arg(i));
  bench::interleaved(
      state,
      [&] {
        benchmark::DoNotOptimize(rules::templateAutomaticSources406(config, options, ids, QStringLiteral("unit")).size());
      },
      [&] { benchmark::DoNotOptimize(Json::parse(bytes).size()); }, "nlohmann_parse", bench::threadSeconds);
}

}  // namespace

// With manual time the library reports the times handed to it for each iteration. Its own clock
// would count both sides of the comparison together.
BENCHMARK(BM_TemplatesSearch)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectChoice)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomaticSources)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  // Must come before QApplication, which picks its platform plugin when it is constructed. The
  // offscreen plugin needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

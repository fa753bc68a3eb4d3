// The chart description: reading both key forms, writing back, the failures of reading, the
// validation rules in their order, and the render family with its degradation texts.

#include "json_checks.h"
#include "charts/models/ai_chart_spec.h"
#include "test_main.h"

#include <limits>

using namespace veltro;
using namespace veltro::charts;

namespace {

// A valid line chart; tests change one thing of it.
Json base() {
  // Series is an array, and merge_patch replaces arrays whole, so a patch that touches series has
  // to give complete series with their points. The chart has no time range and no unit of its own,
  // just the series unit, so rows for stricter templates must add what those need.
  return json::parse(R"({
    "version": "veltro.chart.v1", "template_id": "time_trend", "title": "COD 浓度",
    "source": {"label": "在线监测", "type": "device", "id": "src-1"},
    "generated_at": "2026-03-01T10:00:00+08:00",
    "binding": {"workspace_id": "w1", "message_id": "m1"},
    "series": [{"id": "cod", "name": "COD", "unit": "mg/L", "points": [{"x": 1, "y": 12.5}, {"x": 2, "y": 13}]}]
  })");
}

// The x values count up from 0 and each y is half its x, so three points give (0, 0), (1, 0.5) and
// (2, 1). With points at 0 the array stays empty instead of null, because it is created before the
// loop. Both id and name come from the one argument, so distinct ids also keep names distinct.
Json series(const QString &id, int points, const char *unit = "mg/L") {
  Json s = {{"id", json::str(id)}, {"name", json::str(id)}, {"unit", unit}, {"points", Json::array()}};
  for (int i = 0; i < points; ++i) s["points"].push_back({{"x", i}, {"y", i * 0.5}});
  return s;
}

// Only AiChartFormatError is turned into text; another exception type passes on to the caller.
QString readFailure(const Json &doc) {
  try {
    (void)AiChartSpec::fromJson(doc);
  } catch (const AiChartFormatError &e) {
    return e.message();
  }
  // An accepted document ends here with an empty string. None of the expected messages is empty,
  // so a case that stops being rejected shows up as a mismatch.
  return {};
}

// Keeps the order in which validate() reports, so comparing the list checks the number, order and
// wording of the issues at once. Each text has the form "path: message", for example
// "series[1].id: 系列标识重复".
QStringList issues(const AiChartSpec &spec) {
  QStringList out;
  // Naming the member issues directly on the result keeps a returned temporary alive for the whole
  // loop. Going through a getter that returns a reference would not extend its life before C++23.
  for (const AiChartValidationIssue &i : spec.validate().issues) out.append(i.text());
  return out;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name without that ending, which then runs once per row, so the two names
// must be changed together.
class AiChartSpecTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The second document differs in more than its keys: the template id is in upper case with a
  // trailing blank, the title has blanks around it, and some numbers are given as text. Equal
  // parts therefore show that reading normalises values too.
  void readsBothKeyForms() {
    const AiChartSpec snake = AiChartSpec::fromJson(base());
    const Json camel = json::parse(R"({
      "specVersion": "1.0", "templateId": "TIME_TREND ", "title": " COD 浓度 ",
      "source": {"name": "在线监测", "type": "device", "reference": "src-1"},
      "generatedAt": "2026-03-01T02:00:00Z",
      "binding": {"workspaceId": "w1", "messageId": "m1"},
      "series": [{"id": "cod", "label": "COD", "unit": "mg/L", "data": [{"x": "1", "value": "12.5"}, {"x": 2, "y": 13}]}]
    })");
    const AiChartSpec other = AiChartSpec::fromJson(camel);
    QCOMPARE(other.version, QStringLiteral("1.0"));
    QCOMPARE(other.templateId, AiChartTemplate::timeTrend);
    QCOMPARE(other.title, snake.title);
    QCOMPARE(other.source, snake.source);
    // 10:00 at +08:00 and 02:00 UTC are the same instant, and QDateTime compares instants, so the
    // different offsets do not matter.
    QCOMPARE(other.generatedAt, snake.generatedAt);
    QCOMPARE(other.binding, snake.binding);
    // Holds only if "data" is read as the points, "value" as y, the series "label" as its name,
    // and the texts "1" and "12.5" as numbers.
    QCOMPARE(other.series, snake.series);
  }

  // Values are raw JSON text, quotes included, so that a number and a null can be tested beside
  // strings.
  void templateIds_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");  // -1: none
    QTest::newRow("id") << QByteArray(R"("box_plot")") << int(AiChartTemplate::boxPlot);
    QTest::newRow("value name any case") << QByteArray(R"("Time_Trend ")") << int(AiChartTemplate::timeTrend);
    // There is no underscore here, so this matches the enumerator's name correlationHeatmap with
    // case ignored, not the snake case id.
    QTest::newRow("camel value name") << QByteArray(R"("correlationheatmap")") << int(AiChartTemplate::correlationHeatmap);
    QTest::newRow("alias single metric") << QByteArray(R"("single_metric_trend")") << int(AiChartTemplate::timeTrend);
    QTest::newRow("alias event timeline") << QByteArray(R"("EVENT_TIMELINE")") << int(AiChartTemplate::anomalyTimeline);
    QTest::newRow("specialised") << QByteArray(R"("process_treatment_flow")") << int(AiChartTemplate::processTreatmentFlow);
    QTest::newRow("pie") << QByteArray(R"("pie")") << -1;
    QTest::newRow("number") << QByteArray("3") << -1;
    QTest::newRow("null") << QByteArray("null") << -1;
  }

  void templateIds() {
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    // An unknown id yields an empty optional, not an exception; the error for it is raised while a
    // whole chart is read. Mapping empty to -1 works as long as no enumerator has that value.
    const std::optional<AiChartTemplate> t = aiChartTemplateFromId(json::parse(value));
    QCOMPARE(t ? int(*t) : -1, expected);
  }

  // Each patch is a JSON merge patch: a null deletes the key, so "generated_at":null tests a
  // missing time, not a null one.
  void readingFailures_data() {
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown template, all else valid") << QByteArray(R"({"template_id":"pie"})") << QStringLiteral("不支持的图表模板");
    QTest::newRow("missing generated time") << QByteArray(R"({"generated_at":null})") << QStringLiteral("图表生成时间无效");
    QTest::newRow("unparsable generated time") << QByteArray(R"({"generated_at":"yesterday"})") << QStringLiteral("图表生成时间无效");
    QTest::newRow("point without x")
        << QByteArray(R"({"series":[{"id":"a","name":"A","points":[{"y":1}]}]})") << QStringLiteral("图表数据缺少有效横坐标");
    // "NaN" is text that number parsers commonly accept. It must count as no x at all, and a point
    // without x rejects the whole chart.
    QTest::newRow("point with text x NaN")
        << QByteArray(R"({"series":[{"id":"a","name":"A","points":[{"x":"NaN","y":1}]}]})")
        << QStringLiteral("图表数据缺少有效横坐标");
    QTest::newRow("reference line without value") << QByteArray(R"({"reference_lines":[{"label":"限值"}]})")
                                                   << QStringLiteral("参考线数值无效");
    QTest::newRow("annotation without x") << QByteArray(R"({"annotations":[{"text":"停机"}]})") << QStringLiteral("图表注释位置无效");
    // Reading also validates, and the issues are joined with "; " into one message. The two nulls
    // leave an empty binding object, and the two missing ids give a single issue.
    QTest::newRow("validation summary") << QByteArray(R"({"title":" ","binding":{"workspace_id":null,"message_id":null}})")
                                        << QStringLiteral("title: 标题不能为空; binding: 工作区或消息绑定缺失");
    // The JSON number 2.0 is read as the text "2.0", normalisation leaves it as it is, and
    // validation then refuses it.
    QTest::newRow("version 2.0 stays and fails") << QByteArray(R"({"version":2.0})")
                                                 << QStringLiteral("version: 不支持的图表规范版本");
  }

  void readingFailures() {
    QFETCH(QByteArray, patch);
    QFETCH(QString, message);
    Json doc = base();
    doc.merge_patch(json::parse(patch));
    QCOMPARE(readFailure(doc), message);
  }

  // The readers take a pointer to the value, and a null pointer stands for a missing key. JSON
  // null is a different case, a value that is present but counts as empty.
  void readingRules() {
    using namespace detail;
    const Json values = json::parse(R"({"t":" a ","n":12,"f":2.0,"b":true,"nul":null,"obj":{"a":1},
      "yes":"Yes","one":1,"on":"on","no":"no","zero":0,"two":"2","nan":"NaN","inf":"Infinity","txt":" 12.5 "})");
    const auto at = [&](const char *k) { return json::find(values, k); };
    QCOMPARE(readText(at("t")), QStringLiteral("a"));
    QCOMPARE(readText(at("n")), QStringLiteral("12"));
    // The fraction stays in the text. Shortened to "2", a numeric version such as 1.0 would no
    // longer equal the text form "1.0".
    QCOMPARE(readText(at("f")), QStringLiteral("2.0"));
    QCOMPARE(readText(at("b")), QStringLiteral("true"));
    QCOMPARE(readText(at("nul"), QStringLiteral("x")), QStringLiteral("x"));
    QCOMPARE(readText(nullptr), QString());
    QVERIFY(readBool(at("yes")));
    QVERIFY(readBool(at("one")));
    QVERIFY(readBool(at("on")));
    QVERIFY(readBool(at("b")));
    QVERIFY(!readBool(at("no")));
    QVERIFY(!readBool(at("zero")));
    // The text "2" is not a yes: truth is granted to particular values, not to whatever is
    // non-zero or non-empty.
    QVERIFY(!readBool(at("two")));
    QCOMPARE(readFiniteDouble(at("txt")), std::optional<double>(12.5));
    QCOMPARE(readFiniteDouble(at("nan")), std::nullopt);
    // Infinity is dropped like NaN, so a present optional holds a finite number.
    QCOMPARE(readFiniteDouble(at("inf")), std::nullopt);
    QCOMPARE(readFiniteDouble(at("obj")), std::nullopt);
    QCOMPARE(normalizeVersion(QStringLiteral("veltro.chart.v1")), QStringLiteral("1.0"));
    // Unknown versions come back unchanged instead of failing here, which leaves it to validation
    // to report them.
    QCOMPARE(normalizeVersion(QStringLiteral("2.0")), QStringLiteral("2.0"));
  }

  // Expected colours are 0xAARRGGBB. Where present is false the argb column is just a filler and
  // is not compared.
  void colors_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("present");
    QTest::addColumn<quint32>("argb");
    QTest::newRow("#rrggbb is opaque") << QByteArray("\"#1A73E8\"") << true << 0xFF1A73E8u;
    // Eight digits carry their own alpha in front, here 0x80, while six digits get 0xFF. The hash
    // is optional.
    QTest::newRow("aarrggbb") << QByteArray(R"("801A73E8")") << true << 0x801A73E8u;
    QTest::newRow("hash in the middle removed once") << QByteArray("\"1A73#E8\"") << true << 0xFF1A73E8u;
    QTest::newRow("name") << QByteArray(R"("red")") << false << 0u;
    QTest::newRow("five digits") << QByteArray("\"#1A73E\"") << false << 0u;
    // The text has eight characters, so a length check alone would let it through, and a number
    // parser might take the minus as a sign. Each character has to be a hex digit.
    QTest::newRow("signed hex") << QByteArray(R"("-1A73E8F")") << false << 0u;
    // Integers up to 0xFFFFFF are plain RGB: taken as ARGB they would be fully transparent.
    QTest::newRow("integer rgb is opaque") << QByteArray("1733608") << true << 0xFF1A73E8u;
    // 2149217256 is 0x801A73E8, above 0xFFFFFF, so its top byte is taken as alpha. It is also
    // larger than a signed 32-bit integer can hold, so reading needs a wider type.
    QTest::newRow("integer argb unchanged") << QByteArray("2149217256") << true << 0x801A73E8u;
    // This is 2^32, one past 0xFFFFFFFF. Cut to 32 bits it would become 0 and pass as a colour.
    QTest::newRow("integer too large") << QByteArray("4294967296") << false << 0u;
    QTest::newRow("negative integer") << QByteArray("-1") << false << 0u;
  }

  void colors() {
    QFETCH(QByteArray, value);
    QFETCH(bool, present);
    QFETCH(quint32, argb);
    const Json v = json::parse(value);
    const std::optional<QRgb> color = detail::readColor(&v);
    QCOMPARE(color.has_value(), present);
    // Guards the dereference, since the optional is empty in the rejected rows.
    if (present) QCOMPARE(quint32(*color), argb);
  }

  // Writing puts alpha first and uses lower case, so "#1A73E8" comes back with eight digits. The
  // reader takes eight digits as alpha first too, so the colour survives another reading.
  void colorWrittenBack() {
    AiChartSeries s = AiChartSeries::fromJson(json::parse("{\"id\":\"a\",\"name\":\"A\",\"color\":\"#1A73E8\"}"));
    QCOMPARE(s.toJson()["color"], Json("#ff1a73e8"));
  }

  void timeRanges_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("start and end") << QByteArray(R"({"start":"2026-01-01","end":"2026-01-31"})") << QStringLiteral("2026-01-01 至 2026-01-31");
    QTest::newRow("label wins") << QByteArray(R"({"label":"一月","start":"2026-01-01"})") << QStringLiteral("一月");
    // With one end missing, the other stands alone, without the joining word.
    QTest::newRow("end only") << QByteArray(R"({"end":"2026-01-31"})") << QStringLiteral("2026-01-31");
    QTest::newRow("empty object") << QByteArray(R"({})") << QString();
    QTest::newRow("text") << QByteArray(R"(" 本月 ")") << QStringLiteral("本月");
  }

  void timeRanges() {
    QFETCH(QByteArray, value);
    QFETCH(QString, text);
    const Json v = json::parse(value);
    QCOMPARE(detail::readTimeRange(&v), text);
  }

  // Covers values that come from a second place when the usual one is missing, and odd values that
  // are tolerated instead of failing the chart.
  void partsAndFallbacks() {
    Json doc = base();
    doc.erase("binding");
    doc["workspaceId"] = "w9";
    doc["messageId"] = "m9";
    // With no binding object the ids are taken from the top level of the document. There the camel
    // case key wins, so "w9" is expected although this snake case key is present.
    doc["workspace_id"] = "ignored";
    // Without a label, the source takes its type, "device", as label. Its id fills both
    // source.reference and binding.sourceId.
    doc["source"] = {{"type", "device"}, {"id", "src-9"}};
    // Options that are not an object are read as empty, and empty options are left out when
    // writing.
    doc["options"] = Json::array({1, 2});
    doc["series"][0]["hidden"] = "Yes";
    doc["series"][0]["points"][0] = {{"x", "3"}, {"value", "12.5"}, {"time", "2026-03-01 08:00"}, {"isAnomaly", 1}};
    // A y that is not finite leaves the point without a value, whereas a bad x would reject the
    // chart. The key intensity supplies z.
    doc["series"][0]["points"][1] = {{"x", 4}, {"y", "NaN"}, {"intensity", 2}};
    const AiChartSpec spec = AiChartSpec::fromJson(doc);
    QCOMPARE(spec.binding.workspaceId, QStringLiteral("w9"));
    QCOMPARE(spec.binding.messageId, QStringLiteral("m9"));
    QCOMPARE(spec.binding.sourceId, QStringLiteral("src-9"));
    QCOMPARE(spec.source.label, QStringLiteral("device"));
    QCOMPARE(spec.source.reference, QStringLiteral("src-9"));
    QVERIFY(spec.options.isEmpty());
    QVERIFY(!spec.toJson().contains("options"));
    const AiChartSeries &s = spec.series.first();
    QVERIFY(s.hidden);
    QCOMPARE(s.points[0].x, 3.0);
    QCOMPARE(s.points[0].y, std::optional<double>(12.5));
    QCOMPARE(s.points[0].label, QStringLiteral("2026-03-01 08:00"));
    QVERIFY(s.points[0].isAnomaly);
    QVERIFY(!s.points[1].hasValue());
    QCOMPARE(s.points[1].z, std::optional<double>(2));
    // Point 1 has a z but no y, so it is not among the valid points.
    QCOMPARE(s.validPoints().size(), 1);
    QCOMPARE(AiChartReferenceLine::fromJson(json::parse(R"({"value":5})")).kind, QStringLiteral("threshold"));
  }

  // A point's key forms: the earlier form in each list wins wherever it stands in the object, and
  // a null value counts as absent.
  void pointKeyForms_data() {
    QTest::addColumn<QByteArray>("point");
    QTest::addColumn<double>("y");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("anomaly");
    // Qt Test checks the type of each entry against its column, so y must be written 2.0; a plain
    // 2 would be an int. The bare label literal is stored as a QString.
    QTest::newRow("snake forms") << QByteArray(R"({"x":1,"y":2,"label":"a","is_anomaly":true})") << 2.0 << "a" << true;
    // Reading in object order would give y 9 and label "c". The expected 2 and "t" show that y
    // beats value, time beats category and is_anomaly beats isAnomaly.
    QTest::newRow("later form first in the object")
        << QByteArray(R"({"value":9,"category":"c","time":"t","x":1,"y":2,"isAnomaly":false,"is_anomaly":true})") << 2.0
        << "t" << true;
    QTest::newRow("null earlier form") << QByteArray(R"({"x":1,"y":null,"value":"3.5","label":null,"category":"c"})") << 3.5
                                       << "c" << false;
  }

  void pointKeyForms() {
    QFETCH(QByteArray, point);
    QFETCH(double, y);
    QFETCH(QString, label);
    QFETCH(bool, anomaly);
    const AiChartPoint p = AiChartPoint::fromJson(json::parse(point));
    QCOMPARE(p.x, 1.0);
    QCOMPARE(p.y, std::optional<double>(y));
    QCOMPARE(p.label, label);
    QCOMPARE(p.isAnomaly, anomaly);
  }

  // Reads a chart with most optional parts, checks the written form key by key, then reads that
  // output again. Equality of both the chart and its JSON shows that writing loses nothing and
  // that a second pass changes nothing.
  void writesSnakeCaseAndRoundTrips() {
    Json doc = base();
    doc["x_axis"] = {{"label", "时间"}, {"min", 0}, {"max", 10}, {"isTime", true}};
    doc["reference_lines"] = Json::array({{{"value", 50}, {"label", "限值"}}});
    doc["annotations"] = Json::array({{{"x", 1}, {"text", "检修"}}});
    doc["relations"] = Json::array({{{"from", "A"}, {"to", "B"}, {"value", 2}}});
    doc["options"] = {{"smooth", true}};
    doc["series"][0]["points"][0]["lower"] = 10;
    doc["series"][0]["points"][0]["upper"] = 15;
    const AiChartSpec spec = AiChartSpec::fromJson(doc);
    const Json out = spec.toJson();
    // The lists are compared in order, so the order of keys counts as well as their presence. The
    // keys time_range, y_axis, unit and missing_data_note are written although this chart sets
    // none of them.
    QCOMPARE(test::keysOf(out), QStringList({"version", "template_id", "title", "source", "time_range", "series", "x_axis",
                                             "y_axis", "unit", "missing_data_note", "generated_at", "binding",
                                             "reference_lines", "annotations", "relations", "options"}));
    // The time is written in UTC with milliseconds, so 10:00 at +08:00 becomes 02:00.
    QCOMPARE(out["generated_at"], Json("2026-03-01T02:00:00.000Z"));
    QCOMPARE(out["version"], Json("1.0"));
    QCOMPARE(out["x_axis"], json::parse(R"({"label":"时间","min":0.0,"max":10.0,"is_time":true})"));
    // A point writes just the optional values it has; there is no label, z or anomaly key here.
    QCOMPARE(out["series"][0]["points"][0],
             json::parse(R"({"x":1.0,"y":12.5,"lower":10.0,"upper":15.0})"));
    QCOMPARE(out["series"][0]["points"][1], json::parse(R"({"x":2.0,"y":13.0})"));
    // JSON equality treats 1 and 1.0 as equal, so the comparisons above would pass with an
    // integer. This checks the stored type itself.
    QVERIFY(out["series"][0]["points"][0]["x"].is_number_float());
    QCOMPARE(out["reference_lines"][0], json::parse(R"({"value":50.0,"label":"限值","kind":"threshold"})"));
    QCOMPARE(out["binding"], json::parse(R"({"workspace_id":"w1","message_id":"m1"})"));
    // The source was read from "id" but is written as "reference", and the reader accepts both.
    QCOMPARE(out["source"], json::parse(R"({"label":"在线监测","type":"device","reference":"src-1"})"));
    const AiChartSpec again = AiChartSpec::fromJson(out);
    QCOMPARE(again, spec);
    QCOMPARE(again.toJson(), out);
    QCOMPARE(again.generatedAt.toUTC(), spec.generatedAt.toUTC());
  }

  // Rule by rule: each patch of the valid chart gives exactly these issues, in order.
  void validation_data() {
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QStringList>("expected");
    const auto row = [](const char *name, const char *patch, QStringList expected) {
      QTest::newRow(name) << QByteArray(patch) << expected;
    };
    // The unpatched chart has no time range, so this row also shows that an ordinary template does
    // not need one.
    row("valid", "{}", {});
    row("1 version", R"({"version":"1.1"})", {"version: 不支持的图表规范版本"});
    row("2 title", R"({"title":"  "})", {"title: 标题不能为空"});
    row("3 source", R"({"source":{"type":null}})", {"source: 数据来源不完整"});
    // The specialised template needs a source reference, a time range and a unit. The replaced
    // series drops the unit the valid chart had, so all three rules fail, in this order.
    row("4-6 specialised", R"({"template_id":"compliance_rate_exceedance","source":{"id":null},
        "series":[{"id":"r","name":"R","points":[{"x":1,"y":1}]}]})",
        {"source.reference: 专项图表缺少数据来源标识", "time_range: 专项图表缺少统计时间范围", "unit: 专项图表缺少数据单位"});
    // Series r has no unit, but the "%" of series c is enough for the chart. Its empty list of
    // points raises no issue either.
    row("6 passes with one series unit", R"({"template_id":"compliance_rate_exceedance","time_range":"本月","source":{"label":"a","type":"b","id":"s"},
        "series":[{"id":"r","name":"R","points":[{"x":1,"y":1}]},{"id":"c","name":"C","unit":"%","points":[]}]})", {});
    row("7 binding", R"({"binding":{"workspace_id":"w1","message_id":" "}})", {"binding: 工作区或消息绑定缺失"});
    row("8 nothing to draw", R"({"series":[]})", {"series: 至少需要一个数据系列"});
    // Two empty ids are equal, so the second series is reported twice, first as incomplete and
    // then as a repeat.
    row("10 and 11 empty ids", R"({"series":[{"id":"","name":"A","points":[]},{"id":"","name":"B","points":[]}]})",
        {"series[0]: 系列名称或标识缺失", "series[1]: 系列名称或标识缺失", "series[1].id: 系列标识重复"});
    // Equal bounds, 5 and 5, are allowed; only a lower bound above the upper one, 6 and 5, is an
    // error. The third point has one bound and no y, and neither is reported.
    row("13 and 14 points", R"({"series":[{"id":"a","name":"A","points":[{"x":1,"y":1,"lower":5,"upper":5},
        {"x":2,"y":1,"lower":6,"upper":5},{"x":3,"lower":6}]}]})",
        {"series[0].points[1]: 置信区间上下界错误"});
    row("15 mixed units", R"({"template_id":"multi_metric_trend","series":[{"id":"a","name":"A","unit":"mg/L","points":[]},
        {"id":"b","name":"B","unit":"m³/h","points":[]}]})", {"series.unit: 多指标趋势图只允许相同单位"});
    // Series b has no unit and takes the chart's "mg/L", which matches series a.
    row("15 chart unit fills in", R"({"template_id":"multi_metric_trend","unit":"mg/L","series":[{"id":"a","name":"A","unit":"mg/L","points":[]},
        {"id":"b","name":"B","points":[]}]})", {});
    // Relations alone are enough to draw, so the empty series list raises no issue here. The
    // second relation has neither value nor unit, which a flow chart accepts.
    row("16 flow names", R"({"template_id":"process_treatment_flow","time_range":"本月","unit":"t","source":{"label":"a","type":"b","id":"s"},
        "series":[],"relations":[{"from":"A","to":" "},{"from":"A","to":"B"}]})", {"relations[0]: 流程节点名称不完整"});
    // The first relation lacks a value and the second lacks both value and unit, yet each gets one
    // balance issue. For the first, the name issue comes before it.
    row("16 before 17, 17 once", R"({"template_id":"material_water_element_balance","time_range":"本月","unit":"t","source":{"label":"a","type":"b","id":"s"},
        "series":[],"relations":[{"from":"","to":"B","unit":"t"},{"from":"A","to":"B"}]})",
        {"relations[0]: 流程节点名称不完整", "relations[0]: 平衡关系必须包含数值和单位", "relations[1]: 平衡关系必须包含数值和单位"});
    // Equal ends are already an error for an axis, as 1 and 1 shows, unlike the bounds of a point.
    row("18 and 19 axes", R"({"x_axis":{"min":1,"max":1},"y_axis":{"min":2,"max":1}})",
        {"x_axis: 横轴范围无效", "y_axis: 纵轴范围无效"});
    row("axis with one bound", R"({"x_axis":{"min":1},"y_axis":{"max":1}})", {});
  }

  void validation() {
    QFETCH(QByteArray, patch);
    QFETCH(QStringList, expected);
    Json doc = base();
    doc.merge_patch(json::parse(patch));
    // Reading has to skip validation here, because fromJson would throw on the first invalid row
    // instead of returning a chart to examine.
    QCOMPARE(issues(AiChartSpec::readUnvalidated(doc)), expected);
  }

  void idsCompareUntrimmed() {
    // Reading trims ids; a chart description built otherwise keeps its blanks, and the repeated-id check compares
    // the ids exactly as stored.
    Json doc = base();
    doc["series"].push_back({{"id", "b"}, {"name", "B"}, {"points", Json::array()}});
    AiChartSpec spec = AiChartSpec::readUnvalidated(doc);
    // Set after reading, since a blank given in the JSON would be trimmed away and the two ids
    // would then collide.
    spec.series[1].id = QStringLiteral("cod ");
    QVERIFY(spec.validate().isValid());
    spec.series[1].id = QStringLiteral("cod");
    // The repeat is reported at the later series; the first holder of the id stays without an
    // issue.
    QCOMPARE(issues(spec), QStringList({"series[1].id: 系列标识重复"}));
  }

  // Tests both sides of the limits: 12 series of 5000 points each are still valid, while a 13th
  // series and a 5001st point are each reported.
  void seriesAndPointLimits() {
    Json doc = base();
    doc["series"] = Json::array();
    for (int i = 0; i < 12; ++i) doc["series"].push_back(series(QStringLiteral("s%1").arg(i), 5000));
    QVERIFY(AiChartSpec::readUnvalidated(doc).validate().isValid());

    doc["series"].push_back(series(QStringLiteral("s12"), 1));
    doc["series"][0]["points"].push_back({{"x", 9999}, {"y", 1}});
    AiChartSpec spec = AiChartSpec::readUnvalidated(doc);
    // The values are set in memory because JSON cannot express them as numbers, and the reader
    // drops non-finite text, leaving no value to report.
    spec.series[1].points[3].y = std::numeric_limits<double>::infinity();
    spec.series[0].points[5000].y = std::numeric_limits<double>::quiet_NaN();  // beyond the 5000th: still examined
    // The issue on the number of series comes first. After it the series are taken one by one, so
    // the points of series 0 are reported before anything in series 1.
    QCOMPARE(issues(spec), QStringList({"series: 数据系列过多", "series[0].points: 数据点过多",
                                        "series[0].points[5000]: 包含无效数值", "series[1].points[3]: 包含无效数值"}));
  }

  void renderFamily_data() {
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("notice");
    const QString generic = QStringLiteral("数据不足以生成专项视图，已切换为可核对的基础图表");
    const auto row = [](const char *name, const char *patch, const char *family, const QString &notice) {
      QTest::newRow(name) << QByteArray(patch) << QString::fromLatin1(family) << notice;
    };
    row("line", "{}", "line", {});
    // The valid chart has one series, and a correlation needs at least two, so it falls back to
    // bars.
    row("correlation with one series", R"({"template_id":"correlation_heatmap"})", "bar", generic);
    row("correlation with two", R"({"template_id":"correlation_heatmap","series":[{"id":"a","name":"A","points":[{"x":0,"y":1}]},
        {"id":"b","name":"B","points":[{"x":1,"y":1}]}]})", "heatmap", {});
    // The three series hold 11 points with a y in total, but none reaches five: the fifth point of
    // c has no y. Neither the sum nor the raw number of points is what counts.
    row("box with 4, 3 and 4 points", R"({"template_id":"box_plot","series":[
        {"id":"a","name":"A","points":[{"x":0,"y":1},{"x":1,"y":1},{"x":2,"y":1},{"x":3,"y":1}]},
        {"id":"b","name":"B","points":[{"x":0,"y":1},{"x":1,"y":1},{"x":2,"y":1}]},
        {"id":"c","name":"C","points":[{"x":0,"y":1},{"x":1,"y":1},{"x":2,"y":1},{"x":3,"y":1},{"x":4}]}]})",
        "scatter", generic);
    row("box with 5", R"({"template_id":"box_plot","series":[{"id":"a","name":"A","points":[{"x":0,"y":1},{"x":1,"y":1},
        {"x":2,"y":1},{"x":3,"y":1},{"x":4,"y":1}]}]})", "box", {});
    // The point with a z has no y, so it does not make the chart spatial; both are needed on the
    // same point.
    row("spatial without z", R"({"template_id":"spatial_monitoring_heatmap","series":[{"id":"a","name":"A",
        "points":[{"x":0,"y":1},{"x":1,"z":3}]}]})", "scatter", QStringLiteral("数据未包含空间强度，已按点位散点展示"));
    row("spatial with z", R"({"template_id":"spatial_monitoring_heatmap","series":[{"id":"a","name":"A",
        "points":[{"x":0,"y":1,"z":3}]}]})", "spatial", {});
    row("flow without relations", R"({"template_id":"process_treatment_flow"})", "bar", QStringLiteral("数据未包含节点关系，已按现有数值展示"));
    row("flow with relations", R"({"template_id":"process_treatment_flow","relations":[{"from":"A","to":"B"}]})", "flow", {});
    // The template is no flow chart, so the relation does not help it, and with no y value to draw
    // as bars it falls back to a line.
    row("grouped bar with relations only", R"({"template_id":"grouped_bar","series":[{"id":"a","name":"A","points":[{"x":1}]}],
        "relations":[{"from":"A","to":"B"}]})", "line", generic);
    row("hidden series still count", R"({"template_id":"correlation_heatmap","series":[{"id":"a","name":"A","hidden":true,"points":[{"x":0,"y":1}]},
        {"id":"b","name":"B","points":[{"x":1,"y":1}]}]})", "heatmap", {});
  }

  void renderFamily() {
    QFETCH(QByteArray, patch);
    QFETCH(QString, family);
    QFETCH(QString, notice);
    Json doc = base();
    doc.merge_patch(json::parse(patch));
    // Read without validation, so that the choice of family is tested apart from the validity
    // rules.
    const AiChartSpec spec = AiChartSpec::readUnvalidated(doc);
    QCOMPARE(aiChartRenderFamilyName(spec.effectiveRenderFamily()), family);
    QCOMPARE(spec.degradationMessage(), notice);
  }

  void renderableData() {
    Json doc = base();
    // A missing y and a null y are both no value, so two points with an x still leave nothing to
    // draw.
    doc["series"][0]["points"] = json::parse(R"([{"x":1},{"x":2,"y":null}])");
    QVERIFY(!AiChartSpec::readUnvalidated(doc).hasRenderableData());
    // One relation is enough, even without a value of its own.
    doc["relations"] = json::parse(R"([{"from":"A","to":"B"}])");
    QVERIFY(AiChartSpec::readUnvalidated(doc).hasRenderableData());
  }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it; without that include its meta-object code would be missing at link time.
VELTRO_TEST_MAIN(AiChartSpecTest)
#include "ai_chart_spec_test.moc"

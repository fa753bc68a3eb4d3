// Record document rows, their wording and remarks, value sources, numbers, metric labels, and the
// HTML documents byte for byte: escaping, group rows, compact tables, footers, the facility form of
// a generated record and the outlet form with its SVG power curves. The machine's zone is New York;
// every time in the documents is UTC+8 wall time.

#include "work/models/enterprise_rows.h"
#include "test_main.h"
#include "records/enterprise_record_html.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::records;

namespace {

// Inputs are written as JSON text, so that a missing key, a null, a number and a number in quotes
// stay distinct, which several cases below depend on.
Json doc(const QByteArray &text) { return json::parse(text); }

// The style sheet as written out rule by rule.
QString styleSheet() {
  // The documents are compared character by character, so the order of the rules and the blanks
  // inside them count. The th,td rule and both @media rules run over two source lines without a
  // comma between, which keeps each of them one list item. The colon after a dt comes from the
  // content rule, so the expected dl markup below has none.
  const QStringList rules = {
      R"(body{margin:0;background:#edf1ef;color:#182b29;font:14px/1.6 "Noto Sans CJK SC","Microsoft YaHei",sans-serif})",
      "article{box-sizing:border-box;max-width:960px;margin:24px auto;padding:32px;background:white}",
      "h1{text-align:center;font-size:24px;margin:0 0 24px;font-weight:600}",
      "dl{display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:8px 24px;margin:16px 0}",
      "dl div{overflow-wrap:anywhere}",
      "dt,dd{display:inline;margin:0}",
      "dt{color:#536763}",
      R"(dt:after{content:"："})",
      "table{border-collapse:collapse;width:100%;table-layout:fixed}",
      "th,td{border:1px solid #899b96;padding:10px 12px;text-align:left;vertical-align:top;overflow-wrap:anywhere;"
      "white-space:pre-wrap}",
      "thead th,.group th{background:#edf3f1;font-weight:600}",
      "tbody th{font-weight:400}",
      "th:nth-child(1){width:28%}",
      "th:nth-child(2){width:36%}",
      "th:nth-child(3){width:12%}",
      "th:nth-child(4){width:24%}",
      ".summary th:first-child{width:28%}",
      ".summary th:nth-child(2){width:auto}",
      "footer{border-top:1px solid #899b96;margin-top:20px;padding-top:8px}",
      "footer p{margin:4px 0}",
      "@media(max-width:600px){article{margin:0;padding:20px 12px}h1{font-size:20px}dl{grid-template-columns:1fr}"
      "th,td{padding:8px 6px}}",
      "@page{size:A4;margin:16mm}",
      "@media print{body{background:white;color:black}article{max-width:none;margin:0;padding:0}"
      "thead{display:table-header-group}tr{break-inside:avoid}h1{break-after:avoid}th,td{border-color:#555}}",
  };
  return rules.join(QString());
}

// Builds the document up to the closing h1, so that the comparisons below spell out the part that
// differs. The title goes in twice and has to be escaped by the caller; a title such as "T" holds
// nothing to escape and is passed as it is.
QString head(const QString &escapedTitle) {
  return R"(<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" )"
         R"(content="width=device-width, initial-scale=1"><title>)" +
         escapedTitle + "</title>\n<style>" + styleSheet() + "</style></head><body><article><h1>" + escapedTitle + "</h1>";
}

// Folds a row into one string so that a table row needs a single comparison; the label is left
// out. An empty remark still leaves the separator and a blank at the end, and that blank belongs
// to the match.
QString rowText(const RecordDocumentRow &row) {
  return row.value + " | " + row.unit + " | " + row.remark;
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration. A slot named after a test with
// _data fills the table which that test then runs through row by row. The slots share no members,
// so each test builds its own input.
class EnterpriseRecordHtmlTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs ahead of the other slots, and a failure here stops the rest from running. On a machine
  // set to UTC+8, code that used local time by mistake would still give the expected times, so the
  // test insists on a distant zone.
  void initTestCase() { QCOMPARE(qgetenv("TZ"), QByteArray("America/New_York")); }

  void rows_data() {
    // A plain literal goes into a QString column as it is, but the byte columns need the
    // QByteArray written out, because Qt Test checks the type streamed in against the type of the
    // column.
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QString>("lifecycle");
    QTest::addColumn<QString>("row");  // value | unit | remark
    // The field's unit is not shown next to a missing value: m is given, yet the unit reads —.
    QTest::newRow("no entry") << QByteArray(R"({"key": "a", "unit": "m"})") << QByteArray("{}") << "" << "未填写 | — | 未填写";
    // The source decides the wording of a gap: automatic gives 未测得 with the remark 缺测, while the
    // same gap without a source reads 未填写 in both places.
    QTest::newRow("no automatic entry") << QByteArray(R"({"key": "a", "source": "automatic"})") << QByteArray("{}") << ""
                                        << "未测得 | — | 缺测";
    // A missingReason replaces the value text alone. The remark still follows the source, and as
    // none is set it stays 未填写.
    QTest::newRow("missing with reason")
        << QByteArray(R"({"key": "a"})") << QByteArray(R"({"a": {"value": null, "missingReason": "停电"}})") << ""
        << "停电 | — | 未填写";
    // A stop_time without an entry is no gap while the record is running: the end is still to
    // come, so the remark stays empty.
    QTest::newRow("open stop") << QByteArray(R"({"key": "stop_time", "source": "automatic"})") << QByteArray("{}")
                               << "running" << "截至记录时未结束 | — | ";
    // Here an entry exists and holds a blank. That counts as a missing measurement, not as an open
    // end, although the record is running.
    QTest::newRow("open stop holding empty text")
        << QByteArray(R"({"key": "stop_time", "source": "automatic"})") << QByteArray(R"({"stop_time": {"value": " "}})")
        << "running" << "未测得 | — | 缺测";
    QTest::newRow("stop of a finished record") << QByteArray(R"({"key": "stop_time"})") << QByteArray("{}") << "closed"
                                               << "未填写 | — | 未填写";
    // The entry's unit is trimmed and shown in place of the field's, and the number is not
    // converted: 1500 W stays 1500 under a field in kW. The remark depends on the automatic
    // source; the next row has the same mismatch without it and gets none.
    QTest::newRow("automatic unit differs")
        << QByteArray(R"({"key": "a", "unit": "kW"})")
        << QByteArray(R"({"a": {"value": 1500, "unit": " W ", "source": "automatic"}})") << "" << "1500 | W | 单位待核对";
    QTest::newRow("manual unit differs") << QByteArray(R"({"key": "a", "unit": "kW"})")
                                         << QByteArray(R"({"a": {"value": 1500, "unit": "W"}})") << "" << "1500 | W | ";
    QTest::newRow("above reference") << QByteArray(R"({"key": "a", "referenceMax": 100})")
                                     << QByteArray(R"({"a": {"value": 120}})") << "" << "120 | — | 偏离参考范围";
    // 120 is above 100 as in the row before, but the abnormal mark takes precedence and stands
    // alone.
    QTest::newRow("abnormal only") << QByteArray(R"({"key": "a", "referenceMax": 100})")
                                   << QByteArray(R"({"a": {"value": 120, "abnormal": true}})") << "" << "120 | — | 异常";
    // A limit held as text is not compared, so 120 against "100" brings no remark. The entry is
    // also a bare value here instead of a map with value in it.
    QTest::newRow("reference as text") << QByteArray(R"({"key": "a", "referenceMax": "100"})")
                                       << QByteArray(R"({"a": 120})") << "" << "120 | — | ";
    // Two remarks are joined by ；, the partial state first. 2.0004 is written as 2 and lies below
    // the minimum of 5. The entry names no unit, so the field's t is used.
    QTest::newRow("partial") << QByteArray(R"({"key": "a", "unit": "t", "referenceMin": 5})")
                             << QByteArray(R"({"a": {"value": 2.0004, "valueState": "partial"}})") << ""
                             << "2 | t | 部分缺测；偏离参考范围";
    // Files are listed by name, joined by 、. An item without a name but with a fileId still gets a
    // text, so it does not vanish from the list.
    QTest::newRow("attachments") << QByteArray(R"({"key": "a"})")
                                 << QByteArray(R"({"a": [{"name": "照片.jpg"}, {"fileId": 3}]})") << ""
                                 << "照片.jpg、已关联原件 | — | ";
    QTest::newRow("select label") << QByteArray(R"({"key": "a", "type": "select", "options": [{"label": "正常", "value": 1}]})")
                                  << QByteArray(R"({"a": 1})") << "" << "正常 | — | ";
    // A value that matches none of the options is written as stored, so the row does not lose it.
    QTest::newRow("select outside options") << QByteArray(R"({"key": "a", "type": "select", "options": ["x"]})")
                                            << QByteArray(R"({"a": "y"})") << "" << "y | — | ";
    // No type is given; the options alone are enough to translate a list. An option may be a map
    // or plain text: j becomes 甲, 乙 matches itself, and 丙, which is no option, stays.
    QTest::newRow("multiselect by options")
        << QByteArray(R"({"key": "a", "options": [{"label": "甲", "value": "j"}, "乙"]})")
        << QByteArray(R"({"a": ["j", "乙", "丙"]})") << "" << "甲、乙、丙 | — | ";
    QTest::newRow("boolean") << QByteArray(R"({"key": "a"})") << QByteArray(R"({"a": false})") << "" << "否 | — | ";
    // A map as the value has no text form, so a fixed notice is shown instead of raw JSON.
    QTest::newRow("map value") << QByteArray(R"({"key": "a"})") << QByteArray(R"({"a": {"value": {"x": 1}}})") << ""
                               << "内容格式待核对 | — | ";
    // 00:30 UTC plus eight hours is 08:30 on the same day; New York time would give 19:30 on the
    // day before.
    QTest::newRow("datetime in utc+8") << QByteArray(R"({"key": "a", "type": "datetime"})")
                                       << QByteArray(R"({"a": "2025-01-01T00:30:00Z"})") << "" << "2025-01-01 08:30:00 | — | ";
    QTest::newRow("key from id") << QByteArray(R"({"id": "b"})") << QByteArray(R"({"b": "值"})") << "" << "值 | — | ";
  }
  void rows() {
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, values);
    QFETCH(QString, lifecycle);
    QFETCH(QString, row);
    // An empty lifecycle cell stands for no lifecycle at all and is passed on as nullopt, not as
    // an empty text.
    const auto built = recordDocumentRows(Json::array({doc(field)}), doc(values),
                                          lifecycle.isEmpty() ? std::nullopt : std::optional<QString>(lifecycle));
    // The size is checked first because first() must not be called on an empty list; a failing
    // QCOMPARE leaves the slot before that call.
    QCOMPARE(built.size(), 1);
    QCOMPARE(rowText(built.first()), row);
  }

  void optionsNotAListFail() {
    // The field is a select with a value, so its label has to be looked up in the options. Options
    // of the wrong kind raise an error there instead of being taken for an empty list.
    QVERIFY_THROWS_EXCEPTION(api::ApiTypeError,
                             (void)recordDocumentRows(doc(R"([{"key": "a", "type": "select", "options": "x"}])"),
                                                      doc(R"({"a": 1})")));
  }

  void labelsNumbersSources() {
    // Digits and a dash in front are set aside for the lookup, so 12-Pt is found as Pt. An unknown
    // name keeps its prefix (12-Qx), and a dash without digits is no prefix (-Pt).
    QCOMPARE(recordMetricLabel(Json("12-Pt")), QStringLiteral("有功功率"));
    QCOMPARE(recordMetricLabel(Json("12-Qx")), QStringLiteral("12-Qx"));
    QCOMPARE(recordMetricLabel(Json("Ept")), QStringLiteral("累计电能"));
    QCOMPARE(recordMetricLabel(Json("-Pt")), QStringLiteral("-Pt"));
    QCOMPARE(recordNumber(Json(12.5)), QStringLiteral("12.5"));
    QCOMPARE(recordNumber(Json(12)), QStringLiteral("12"));
    QCOMPARE(recordNumber(Json(12.0)), QStringLiteral("12"));
    // Three decimals are kept and trailing zeros go: 0.125 stays whole, while 2.0004 in the next
    // line rounds to 2.
    QCOMPARE(recordNumber(Json(0.125)), QStringLiteral("0.125"));
    QCOMPARE(recordNumber(Json(2.0004)), QStringLiteral("2"));
    // Rounding a small negative number leaves a zero that could still carry its sign; it has to be
    // written as a plain 0.
    QCOMPARE(recordNumber(Json(-0.0001)), QStringLiteral("0"));
    QCOMPARE(recordNumber(Json()), QStringLiteral("缺测"));
    QCOMPARE(recordNumber(Json("x")), QStringLiteral("x"));
    // A source is named once however many fields share it: a has manual on its field, b on its
    // entry, and they give one 人工填写. The null source of c counts as not recorded.
    QCOMPARE(recordDocumentSource(doc(R"([{"key": "a", "source": "manual"}, {"key": "b"}, {"key": "c"}])"),
                                  doc(R"({"b": {"source": "manual"}, "c": {"value": 1, "source": null}})")),
             QStringLiteral("人工填写、来源未记录"));
    QCOMPARE(recordDocumentSource(doc("[]"), doc("{}")), QString());
    // The slash is escaped along with the quotes, which is why A/B is not found literally in the
    // expected documents. The ampersands that the escapes bring in are not escaped again.
    QCOMPARE(recordHtmlEscape(QStringLiteral(R"(<a href="x">&'/)")),
             QStringLiteral("&lt;a href=&quot;x&quot;&gt;&amp;&#39;&#47;"));
  }

  void fullDocument() {
    const Json fields = doc(R"([{"key": "a", "label": "温度<1>", "unit": "℃", "group": "G&1", "referenceMax": 100},
      {"key": "b", "label": "备注", "type": "select", "options": [{"label": "正常", "value": "ok"}]}])");
    const Json values = doc(R"({"a": {"value": 120, "source": "automatic", "unit": "℃"}, "b": "ok"})");
    // The first list of pairs ends up in the footer, the second in the header above the table. An
    // empty header value is written as 未记录, while the footer leaves the place after 审核： blank.
    const QString html = enterpriseRecordHtml(fields, {{"审核", ""}}, {{"企业", "A/B"}, {"日期", ""}},
                                              QStringLiteral("巡检<记录>&'\""), values);
    const QString title = QStringLiteral("巡检&lt;记录&gt;&amp;&#39;&quot;");
    // 120 exceeds 100, hence the remark on the first row. The second field has no group and gets
    // no group row before it. The source line takes 自动采集 from a; the bare value of b carries no
    // source, so 来源未记录 follows.
    QCOMPARE(html,
             head(title) +
                 R"(<dl><div><dt>企业</dt><dd>A&#47;B</dd></div><div><dt>日期</dt><dd>未记录</dd></div></dl>)"
                 R"(<table class="record"><thead><tr><th>记录项目</th><th>记录值</th><th>单位</th><th>备注</th></tr></thead>)"
                 R"(<tbody><tr class="group"><th colspan="4">G&amp;1</th></tr>)"
                 R"(<tr><th scope="row">温度&lt;1&gt;</th><td>120</td><td>℃</td><td>偏离参考范围</td></tr>)"
                 R"(<tr><th scope="row">备注</th><td>正常</td><td>—</td><td></td></tr></tbody></table>)"
                 R"(<footer><p>数据来源：自动采集、来源未记录</p><p>审核：</p></footer></article></body></html>)");
  }

  void compactDocumentWithoutUnitsOrRemarks() {
    // sourceLabel replaces the source text worked out from the entries; x names no source, which
    // would otherwise read 来源未记录.
    const QString html = enterpriseRecordHtml(doc(R"([{"key": "x", "label": "状态"}])"), {}, {}, QStringLiteral("T"),
                                              doc(R"({"x": {"value": "正常"}})"),
                                              {.compact = true, .recordLifecycle = std::nullopt, .sourceLabel = QStringLiteral("自动采集")});
    // The one row has neither unit nor remark, so both columns are dropped and the thead with
    // them. Without header pairs an empty dl is still written.
    QCOMPARE(html, head("T") +
                       R"(<dl></dl><table class="summary"><tbody><tr><th scope="row">状态</th><td>正常</td></tr></tbody>)"
                       R"(</table><footer><p>数据来源：自动采集</p></footer></article></body></html>)");
  }

  void groupsRepeatAfterAGap() {
    // Group rows follow the order of the fields: a and b share one, c without a group ends the
    // run, and d opens G again. Collecting the fields by group would give a single row for G and
    // move d ahead of c.
    const QString html = enterpriseRecordHtml(
        doc(R"([{"key": "a", "group": "G"}, {"key": "b", "group": "G"}, {"key": "c"}, {"key": "d", "group": "G"}])"), {}, {},
        QStringLiteral("T"), doc(R"({"a": 1, "b": 2, "c": 3, "d": 4})"));
    const QString group = QStringLiteral(R"(<tr class="group"><th colspan="4">G</th></tr>)");
    QCOMPARE(html.count(group), 2);
    QVERIFY(html.contains(QStringLiteral("<tbody>") + group + QStringLiteral(R"(<tr><th scope="row">记录项目</th><td>1</td>)")));
    // Ties the second group row to its place directly after c, which the count alone would not
    // show.
    QVERIFY(html.contains(QStringLiteral("<td>3</td><td>—</td><td></td></tr>") + group));
  }

  void stateLabelsAndObservationTimes() {
    // The first three inputs drop one key at a time to show the precedence: running wins over
    // daily, and daily over the general label. The last one keeps the daily period but has no
    // generationKey.
    const Json running = doc(R"({"generationKey": "g", "recordLifecycle": "running", "periodSnapshot": {"recordPeriod": "daily"}})");
    const Json daily = doc(R"({"generationKey": "g", "periodSnapshot": {"recordPeriod": "daily"}})");
    const Json production = doc(R"({"generationKey": "g"})");
    const Json plain = doc(R"({"periodSnapshot": {"recordPeriod": "daily"}})");
    QCOMPARE(automaticRecordStateLabel(&running).value_or(""), QStringLiteral("记录中"));
    QCOMPARE(automaticRecordStateLabel(&daily).value_or(""), QStringLiteral("运行日报 · 已日结"));
    QCOMPARE(automaticRecordStateLabel(&production).value_or(""), QStringLiteral("自动记录"));
    // Without generationKey there is no label, even for a daily period. automaticRecordIsDaily
    // looks at the period and does not need that key.
    QVERIFY(!automaticRecordStateLabel(&plain));
    QVERIFY(!automaticRecordStateLabel(nullptr));
    QVERIFY(automaticRecordIsDaily(&plain));
    // Epoch 0 is a valid time and must not be taken for a missing one; the absent endWindow is
    // what gives 未知.
    QCOMPARE(recordObservationTimes(doc(R"({"startWindow": {"byEpoch": 0}})")),
             (TextPairs{{"开机时间", "1970-01-01 08:00:00"}, {"关机时间", "未知"}}));
    // An epoch in quotes is not accepted as a number. The fraction of 1714521600.9 is cut off;
    // rounded up, the time would end in 08:00:01.
    QCOMPARE(recordObservationTimes(doc(R"({"startWindow": {"byEpoch": "0"}, "endWindow": {"byEpoch": 1714521600.9}})")),
             (TextPairs{{"开机时间", "未知"}, {"关机时间", "2024-05-01 08:00:00"}}));
  }

  void dailyFacilityDocument() {
    const QString html = enterprisePresentedRecordHtml(doc(R"({"recordPeriod": "daily", "enterpriseName": "E",
      "objectName": "1号炉", "recordDate": "2024-05-01", "periodStart": "2024-04-30T16:00:00Z",
      "observedThrough": "2024-05-01T20:00:00+08:00", "recordLifecycle": "running", "processStatus": {"label": "生产"},
      "runStatus": {"label": "停机", "code": "observed_stop"},
      "stopIntervals": [{"started_at": "2024-05-01T10:00:00+08:00", "ended_at": "2024-05-01T11:00:00+08:00"},
                        {"started_at": "2024-05-01T19:00:00+08:00"}],
      "metricFields": [{"id": "pt", "label": "1-Pt", "unit": "kW", "value": 12.5}, {"id": "x", "value": 2.0004}],
      "outlet": {"outletCode": "DW001"}})"));
    // The second stop has no end and is closed with observedThrough, so it reads 19:00 to 20:00.
    // 停机 with the code observed_stop is written as 正常, while the stops have rows of their own. A
    // metric without a label is shown by its id. One row with a unit is enough to keep the unit
    // column for all; no row has a remark, so three columns remain.
    QCOMPARE(html,
             head("DW001 · 1号炉运行日报") +
                 R"(<dl><div><dt>企业</dt><dd>E</dd></div><div><dt>设施</dt><dd>1号炉</dd></div>)"
                 R"(<div><dt>排口</dt><dd>DW001</dd></div><div><dt>记录日期</dt><dd>2024-05-01</dd></div>)"
                 R"(<div><dt>生产／治理日期</dt><dd>未记录</dd></div></dl><table class="summary">)"
                 R"(<thead><tr><th>记录项目</th><th>记录值</th><th>单位</th></tr></thead><tbody>)"
                 R"(<tr><th scope="row">统计开始</th><td>2024-05-01 00:00:00</td><td>—</td></tr>)"
                 R"(<tr><th scope="row">统计截至</th><td>2024-05-01 20:00:00</td><td>—</td></tr>)"
                 R"(<tr><th scope="row">生产／治理状态</th><td>生产</td><td>—</td></tr>)"
                 R"(<tr><th scope="row">运行状态</th><td>正常</td><td>—</td></tr>)"
                 R"(<tr><th scope="row">关机期间1</th><td>2024-05-01 10:00:00 — 2024-05-01 11:00:00</td><td>—</td></tr>)"
                 R"(<tr><th scope="row">关机期间2</th><td>2024-05-01 19:00:00 — 2024-05-01 20:00:00</td><td>—</td></tr>)"
                 R"(<tr><th scope="row">有功功率</th><td>12.5</td><td>kW</td></tr>)"
                 R"(<tr><th scope="row">x</th><td>2</td><td>—</td></tr></tbody></table>)"
                 R"(<footer><p>数据来源：自动采集（电气观测）</p><p>状态：记录中</p><p>数据截至：2024-05-01 20:00:00</p>)"
                 R"(</footer></article></body></html>)");
  }

  void facilityRows_data() {
    // One or two keys are enough to build a document. The expected fragments include the heading
    // cell, so that a value cannot match in the wrong row.
    QTest::addColumn<QByteArray>("presentation");
    QTest::addColumn<QString>("expected");  // a fragment of the table
    QTest::newRow("daily without intervals")
        << QByteArray(R"({"recordPeriod": "daily"})") << R"(<th scope="row">关机期间1</th><td>无</td>)";
    // The window holds epoch 0, and its zero counts as a time: it is neither skipped nor replaced
    // by startedAt.
    QTest::newRow("switch-on time wins over startedAt")
        << QByteArray(R"({"startWindow": {"byEpoch": 0}, "startedAt": "2024-05-01T00:00:00Z"})")
        << R"(<th scope="row">运行启动时间</th><td>1970-01-01 08:00:00</td>)";
    QTest::newRow("endedAt without window") << QByteArray(R"({"endedAt": "2024-05-01T00:00:00Z"})")
                                            << R"(<th scope="row">运行结束时间</th><td>2024-05-01 08:00:00</td>)";
    // 30 February is neither rolled over into March nor printed as written.
    QTest::newRow("invalid time") << QByteArray(R"({"endedAt": "2024-02-30"})")
                                  << R"(<th scope="row">运行结束时间</th><td>未知</td>)";
    // 停机 is kept here because the code is not observed_stop, unlike in the daily document above.
    QTest::newRow("run label") << QByteArray(R"({"runStatus": {"label": "停机", "code": "manual"}})")
                               << R"(<th scope="row">运行状态</th><td>停机</td>)";
    // An undecided run state reads 正常, whereas the undecided process state in the next row reads
    // 未判定.
    QTest::newRow("run undecided") << QByteArray(R"({"runStatus": {"label": "运行状态未判定"}})")
                                   << R"(<th scope="row">运行状态</th><td>正常</td>)";
    QTest::newRow("process undecided") << QByteArray("{}") << R"(<th scope="row">生产／治理状态</th><td>未判定</td>)";
    QTest::newRow("activity label") << QByteArray(R"({"activityLabel": "治理日期", "activityDate": "2024-05-01"})")
                                    << R"(<dt>治理日期</dt><dd>2024-05-01</dd>)";
  }
  void facilityRows() {
    QFETCH(QByteArray, presentation);
    QFETCH(QString, expected);
    QVERIFY2(enterprisePresentedRecordHtml(doc(presentation)).contains(expected), qPrintable(expected));
  }

  void facilityFormatErrors() {
    // A container of the wrong kind fails even when it is empty, as with the list for outlet and
    // the map for metricFields. The stopIntervals case is set in a daily record because that form
    // prints the stops.
    for (const char *bad : {R"({"runStatus": "x"})", R"({"outlet": []})", R"({"metricFields": {}})",
                            R"({"recordPeriod": "daily", "stopIntervals": 3})", R"({"startWindow": 5})"}) {
      QVERIFY_THROWS_EXCEPTION(api::ApiTypeError, (void)enterprisePresentedRecordHtml(doc(bad)));
    }
  }

  // The marks of the first device cover two plain points, a time that does not parse, 13:00 beyond
  // the end of the period, and a negative value at 04:00 UTC, which is 12:00 and so still inside.
  // The second device has one mark from the day before, which leaves it without a curve.
  void outletDocument() {
    // Times without a zone are UTC+8 wall times, as the marks show them, not New York times.
    const QString html = enterprisePresentedRecordHtml(doc(R"({"recordUnit": "outlet", "title": "DW001 排口",
      "enterpriseName": "E", "objectName": "DW001", "recordDate": "2024-05-01", "periodStart": "2024-05-01 00:00",
      "periodEnd": "2024-05-01T12:00:00+08:00", "recordLifecycle": "recording",
      "devices": [{"objectName": "风机<1>", "trend": [{"observedAt": "2024-05-01 00:00", "value": 50},
        {"observedAt": "2024-05-01T06:00:00+08:00", "value": 25}, {"observedAt": "bad", "value": 1},
        {"observedAt": "2024-05-01 13:00", "value": 5}, {"observedAt": "2024-05-01T04:00:00Z", "value": -3}]},
        {"objectName": "泵", "trend": [{"observedAt": "2024-04-30 00:00", "value": 1}]}]})"));
    // The plot spans x 55 to 755 and y 180 up to 30. The scale is the peak plus a tenth, 55 for
    // 50, so 50 lies at 180 - 150 * 50 / 55 = 43.64 and 25 at 111.82. 06:00 is half the span: 55 +
    // 350 = 405. The value -3 is drawn on the base line. The marks skipped in between break the
    // curve, so the last point starts with M, not L.
    QCOMPARE(html,
             head("DW001 排口") +
                 R"(<dl><div><dt>企业</dt><dd>E</dd></div><div><dt>排口</dt><dd>DW001</dd></div>)"
                 R"(<div><dt>记录日期</dt><dd>2024-05-01</dd></div></dl><table class="summary"><tbody></tbody></table>)"
                 R"(<section style="break-inside:avoid"><h2 style="font-size:16px">风机&lt;1&gt; · 功率曲线</h2>)"
                 R"(<svg viewBox="0 0 800 220" role="img" aria-label="风机&lt;1&gt;功率曲线，单位千瓦，纵轴零起点" style="width:100%">)"
                 R"(<path d="M55 30V180H755" fill="none" stroke="#899b96"/><text x="5" y="20" font-size="12">kW</text>)"
                 R"(<text x="5" y="36" font-size="12">55.0</text><text x="30" y="184" font-size="12">0</text>)"
                 R"(<path d="M55.00,43.64 L405.00,111.82 M755.00,180.00 " fill="none" stroke="#008577" stroke-width="2"/>)"
                 R"(<text x="55" y="207" text-anchor="start" font-size="12">5/1 00:00</text>)"
                 R"(<text x="405" y="207" text-anchor="middle" font-size="12">5/1 06:00</text>)"
                 R"(<text x="755" y="207" text-anchor="end" font-size="12">5/1 12:00</text></svg></section>)"
                 R"(<section style="break-inside:avoid"><h2 style="font-size:16px">泵 · 功率曲线</h2>)"
                 R"(<p>此时段暂无功率数据</p></section>)"
                 R"(<footer><p>数据来源：自动采集</p><p>记录状态：记录中</p></footer></article></body></html>)");
  }

  void outletScaleAndSpan() {
    // No value above 1: the scale reads 1.0. An end not after the start: a span of one minute.
    const QString html = enterprisePresentedRecordHtml(doc(R"({"recordUnit": "outlet", "title": "T",
      "periodStart": "2024-05-01T00:00:00+08:00", "observedThrough": "2024-05-01T00:00:00+08:00",
      "devices": [{"trend": [{"observedAt": "2024-05-01T00:00:00+08:00", "value": 0.5}]}], "fields": [{"key": "k", "label": "L"}],
      "values": {"k": {"value": 3}}})"));
    QVERIFY(html.contains(R"(<text x="5" y="36" font-size="12">1.0</text>)"));
    // On a scale of 1.0 the value 0.5 lies halfway up: 180 - 150 * 0.5 = 105.
    QVERIFY(html.contains(R"(<path d="M55.00,105.00 ")"));
    // The middle of the one-minute span is 00:00:30, which a label without seconds writes as
    // 00:00.
    QVERIFY(html.contains(R"(<text x="405" y="207" text-anchor="middle" font-size="12">5/1 00:00</text>)"));
    QVERIFY(html.contains(R"(<tr><th scope="row">L</th><td>3</td></tr>)"));
    // A device without objectName keeps its section, with nothing in front of the separator.
    QVERIFY(html.contains(R"(<h2 style="font-size:16px"> · 功率曲线</h2>)"));
  }
};

// The class is declared in a .cpp file, so the code that moc generates for Q_OBJECT has to be
// included here, after the class.
VELTRO_TEST_MAIN(EnterpriseRecordHtmlTest)
#include "enterprise_record_html_test.moc"

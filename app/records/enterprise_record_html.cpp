#include "records/enterprise_record_html.h"

#include "foundation/text/date_time.h"
#include "foundation/text/text_patterns.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_form_values.h"
#include "work/models/enterprise_rows.h"

#include <QLocale>
#include <QStringBuilder>
#include <algorithm>
#include <cmath>

namespace veltro::records {

namespace {

const QString kUnknown = QStringLiteral("未知");
const QString kNotRecorded = QStringLiteral("未记录");

const char kStyle[] =
    "body{margin:0;background:#edf1ef;color:#182b29;font:14px/1.6 \"Noto Sans CJK SC\",\"Microsoft YaHei\",sans-serif}"
    "article{box-sizing:border-box;max-width:960px;margin:24px auto;padding:32px;background:white}"
    "h1{text-align:center;font-size:24px;margin:0 0 24px;font-weight:600}"
    "dl{display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:8px 24px;margin:16px 0}"
    "dl div{overflow-wrap:anywhere}"
    "dt,dd{display:inline;margin:0}"
    "dt{color:#536763}"
    "dt:after{content:\"：\"}"
    "table{border-collapse:collapse;width:100%;table-layout:fixed}"
    "th,td{border:1px solid #899b96;padding:10px 12px;text-align:left;vertical-align:top;overflow-wrap:anywhere;"
    "white-space:pre-wrap}"
    "thead th,.group th{background:#edf3f1;font-weight:600}"
    "tbody th{font-weight:400}"
    "th:nth-child(1){width:28%}"
    "th:nth-child(2){width:36%}"
    "th:nth-child(3){width:12%}"
    "th:nth-child(4){width:24%}"
    ".summary th:first-child{width:28%}"
    ".summary th:nth-child(2){width:auto}"
    "footer{border-top:1px solid #899b96;margin-top:20px;padding-top:8px}"
    "footer p{margin:4px 0}"
    "@media(max-width:600px){article{margin:0;padding:20px 12px}h1{font-size:20px}dl{grid-template-columns:1fr}"
    "th,td{padding:8px 6px}}"
    "@page{size:A4;margin:16mm}"
    "@media print{body{background:white;color:black}article{max-width:none;margin:0;padding:0}"
    "thead{display:table-header-group}tr{break-inside:avoid}h1{break-after:avoid}th,td{border-color:#555}}";

bool isText(const Json *value, const char *text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string &>() == text;
}

bool isNull(const Json *value) { return value == nullptr || value->is_null(); }

bool finiteNumber(const Json *value) { return value != nullptr && value->is_number() && std::isfinite(value->get<double>()); }

const Json &optionValue(const Json &option) {
  static const Json kNull;
  if (!option.is_object()) return option;
  const Json *value = json::find(option, "value");
  return value != nullptr ? *value : kNull;
}

// The caption of a value among the field's options; the value itself when no option has it.
QString optionText(const Json &field, const Json &value) {
  if (const Json *options = enterpriseListValue(field, "options")) {
    for (const Json &option : *options) {
      if (optionValue(option) != value) continue;
      if (!option.is_object()) return textOrEmpty(&option);
      const Json *label = work::presentValue(option, "label");
      return textOrEmpty(label != nullptr ? label : work::presentValue(option, "value"));
    }
  }
  return textOrEmpty(&value);
}

// A date-time text of a presentation shown in UTC+8, or "未知".
QString shownTime(const Json *value) {
  const QString text = textOrEmpty(value);
  return enterpriseFormDateValid(text) ? enterpriseFormDisplayDateTime(text) : kUnknown;
}

QString fixed2(double value) { return QString::number(value, 'f', 2); }

}  // namespace

QString recordHtmlEscape(const QString &text) {
  QString escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'&': escaped += QLatin1String("&amp;"); break;
      case u'<': escaped += QLatin1String("&lt;"); break;
      case u'>': escaped += QLatin1String("&gt;"); break;
      case u'"': escaped += QLatin1String("&quot;"); break;
      case u'\'': escaped += QLatin1String("&#39;"); break;
      case u'/': escaped += QLatin1String("&#47;"); break;
      default: escaped += c;
    }
  }
  return escaped;
}

QString recordSourceLabel(const Json *source) {
  if (source == nullptr || !source->is_string()) return QStringLiteral("来源未记录");
  const std::string &value = source->get_ref<const std::string &>();
  if (value == "automatic") return QStringLiteral("自动采集");
  if (value == "manual") return QStringLiteral("人工填写");
  if (value == "document") return QStringLiteral("资料带入");
  if (value == "existing") return QStringLiteral("已有事实");
  if (value == "ai_suggestion") return QStringLiteral("建议（待核实）");
  return QStringLiteral("来源未记录");
}

QString recordMetricLabel(const Json &label) {
  const QString text = textOrEmpty(&label);
  qsizetype digits = 0;
  while (digits < text.size() && text.at(digits).unicode() >= u'0' && text.at(digits).unicode() <= u'9') ++digits;
  const QString code = digits > 0 && digits < text.size() && text.at(digits) == QLatin1Char('-') ? text.mid(digits + 1) : text;
  static const QHash<QString, QString> kMetrics = {
      {QStringLiteral("Ia"), QStringLiteral("A相电流")}, {QStringLiteral("Ib"), QStringLiteral("B相电流")},
      {QStringLiteral("Ic"), QStringLiteral("C相电流")}, {QStringLiteral("Ua"), QStringLiteral("A相电压")},
      {QStringLiteral("Ub"), QStringLiteral("B相电压")}, {QStringLiteral("Uc"), QStringLiteral("C相电压")},
      {QStringLiteral("Pt"), QStringLiteral("有功功率")}, {QStringLiteral("Ept"), QStringLiteral("累计电能")},
  };
  return kMetrics.value(code, text);
}

QString recordNumber(const Json &value) {
  if (value.is_null()) return QStringLiteral("缺测");
  if (value.is_number_integer() || value.is_number_unsigned()) return json::textOf(value);
  if (!value.is_number_float()) return textOrEmpty(&value);
  const double number = value.get<double>();
  if (!std::isfinite(number)) return json::textOf(value);
  QString text = QString::number(number, 'f', 3);
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  // A small negative number rounds to zero, which has no sign for a reader.
  if (text == QLatin1String("-0")) text = QStringLiteral("0");
  return text;
}

QList<RecordDocumentRow> recordDocumentRows(const Json &fields, const Json &values,
                                            const std::optional<QString> &recordLifecycle) {
  QList<RecordDocumentRow> rows;
  if (!fields.is_array()) return rows;
  rows.reserve(qsizetype(fields.size()));
  const bool running = recordLifecycle == QLatin1String("running");
  for (const Json &field : fields) {
    RecordDocumentRow row;
    row.key = enterpriseFieldKey(field);
    const Json *entry = values.is_object() ? json::find(values, row.key.toStdString()) : nullptr;
    const bool entryMap = entry != nullptr && entry->is_object();
    const Json *value = entryMap ? json::find(*entry, "value") : entry;
    const bool valueNull = isNull(value);

    const bool openStop = running && row.key == QLatin1String("stop_time") && valueNull;
    const bool empty = valueNull || (value->is_string() && text::isBlankEcma(json::qstr(value->get_ref<const std::string &>()))) ||
                       (value->is_array() && value->empty());
    const Json *source = entryMap ? work::presentValue(*entry, "source") : nullptr;
    if (source == nullptr) source = work::presentValue(field, "source");
    const bool automatic = isText(source, "automatic");
    const bool entryUnit = entryMap && json::find(*entry, "unit") != nullptr;
    const QString fieldUnit = textOrEmpty(json::find(field, "unit"));
    const QString unitText = (entryUnit ? textOrEmpty(json::find(*entry, "unit")) : fieldUnit).trimmed();

    QStringList remarks;
    if (empty && !openStop) remarks << (automatic ? QStringLiteral("缺测") : QStringLiteral("未填写"));
    if (!empty && entryMap && isText(json::find(*entry, "valueState"), "partial")) remarks << QStringLiteral("部分缺测");
    if (automatic && entryUnit && !fieldUnit.isEmpty() && unitText != fieldUnit) remarks << QStringLiteral("单位待核对");
    const Json *abnormal = entryMap ? json::find(*entry, "abnormal") : nullptr;
    if (abnormal != nullptr && abnormal->is_boolean() && abnormal->get<bool>()) {
      remarks << QStringLiteral("异常");
    } else if (finiteNumber(value)) {
      const double number = value->get<double>();
      const Json *low = json::find(field, "referenceMin");
      const Json *high = json::find(field, "referenceMax");
      if ((low != nullptr && low->is_number() && low->get<double>() > number) ||
          (high != nullptr && high->is_number() && high->get<double>() < number)) {
        remarks << QStringLiteral("偏离参考范围");
      }
    }

    const Json *label = work::presentValue(field, "label");
    if (label == nullptr) label = work::presentValue(field, "name");
    row.label = label != nullptr ? recordMetricLabel(*label) : QStringLiteral("记录项目");

    if (openStop) {
      row.value = QStringLiteral("截至记录时未结束");
    } else if (empty) {
      const Json *reason = entryMap ? work::presentValue(*entry, "missingReason") : nullptr;
      row.value = reason != nullptr ? textOrEmpty(reason) : (automatic ? QStringLiteral("未测得") : QStringLiteral("未填写"));
    } else if (value->is_boolean()) {
      row.value = value->get<bool>() ? QStringLiteral("是") : QStringLiteral("否");
    } else if (value->is_array()) {
      QStringList items;
      for (const Json &item : *value) {
        if (item.is_object()) {
          const Json *name = work::presentValue(item, "name");
          items << (name != nullptr ? textOrEmpty(name) : QStringLiteral("已关联原件"));
        } else {
          items << optionText(field, item);
        }
      }
      row.value = items.join(QStringLiteral("、"));
    } else if (value->is_object()) {
      row.value = QStringLiteral("内容格式待核对");
    } else if (isText(json::find(field, "type"), "datetime") && value->is_string()) {
      row.value = enterpriseFormDisplayDateTime(json::qstr(value->get_ref<const std::string &>()));
    } else if (isText(json::find(field, "type"), "select")) {
      row.value = optionText(field, *value);
    } else if (value->is_number()) {
      row.value = recordNumber(*value);
    } else {
      row.value = textOrEmpty(value);
    }

    row.unit = empty || unitText.isEmpty() ? QStringLiteral("—") : unitText;
    row.remark = remarks.join(QStringLiteral("；"));
    row.group = textOrEmpty(json::find(field, "group"));
    rows.append(std::move(row));
  }
  return rows;
}

QString recordDocumentSource(const Json &fields, const Json &values) {
  QStringList labels;
  if (!fields.is_array()) return {};
  for (const Json &field : fields) {
    const Json *entry = values.is_object() ? json::find(values, enterpriseFieldKey(field).toStdString()) : nullptr;
    const Json *source = entry != nullptr && entry->is_object() ? work::presentValue(*entry, "source") : nullptr;
    if (source == nullptr) source = work::presentValue(field, "source");
    const QString label = recordSourceLabel(source);
    if (!labels.contains(label)) labels << label;
  }
  return labels.join(QStringLiteral("、"));
}

QString enterpriseRecordHtml(const Json &fields, const TextPairs &footer, const TextPairs &metadata, const QString &title,
                             const Json &values, const RecordHtmlOptions &options) {
  const QList<RecordDocumentRow> rows = recordDocumentRows(fields, values, options.recordLifecycle);
  const QString source = options.sourceLabel ? *options.sourceLabel : recordDocumentSource(fields, values);
  const bool unitColumn = !options.compact || std::any_of(rows.cbegin(), rows.cend(), [](const RecordDocumentRow &row) {
                            return !row.unit.isEmpty() && row.unit != QStringLiteral("—");
                          });
  const bool remarkColumn = !options.compact || std::any_of(rows.cbegin(), rows.cend(), [](const RecordDocumentRow &row) {
                              return !row.remark.isEmpty();
                            });
  const int columns = 2 + (unitColumn ? 1 : 0) + (remarkColumn ? 1 : 0);
  const QString escapedTitle = recordHtmlEscape(title);

  QString html;
  html.reserve(4096 + rows.size() * 160);
  html += QLatin1String(
      "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width, initial-scale=1\"><title>");
  html += escapedTitle;
  html += QLatin1String("</title>\n<style>");
  html += QString::fromUtf8(kStyle);
  html += QLatin1String("</style></head><body><article><h1>");
  html += escapedTitle;
  html += QLatin1String("</h1><dl>");
  for (const auto &[key, value] : metadata) {
    html += QLatin1String("<div><dt>") % recordHtmlEscape(key) % QLatin1String("</dt><dd>") %
            recordHtmlEscape(value.isEmpty() ? kNotRecorded : value) % QLatin1String("</dd></div>");
  }
  html += QLatin1String("</dl><table class=\"") % (options.compact ? QLatin1String("summary") : QLatin1String("record")) %
          QLatin1String("\">");
  if (!options.compact || unitColumn || remarkColumn) {
    html += QStringLiteral("<thead><tr><th>记录项目</th><th>记录值</th>");
    if (unitColumn) html += QStringLiteral("<th>单位</th>");
    if (remarkColumn) html += QStringLiteral("<th>备注</th>");
    html += QLatin1String("</tr></thead>");
  }
  html += QLatin1String("<tbody>");
  const QString columnCount = QString::number(columns);
  QString previousGroup;
  for (const RecordDocumentRow &row : rows) {
    if (!row.group.isEmpty() && row.group != previousGroup) {
      html += QLatin1String("<tr class=\"group\"><th colspan=\"") % columnCount % QLatin1String("\">") %
              recordHtmlEscape(row.group) % QLatin1String("</th></tr>");
    }
    previousGroup = row.group;
    html += QLatin1String("<tr><th scope=\"row\">") % recordHtmlEscape(row.label) % QLatin1String("</th><td>") %
            recordHtmlEscape(row.value) % QLatin1String("</td>");
    if (unitColumn) html += QLatin1String("<td>") % recordHtmlEscape(row.unit) % QLatin1String("</td>");
    if (remarkColumn) html += QLatin1String("<td>") % recordHtmlEscape(row.remark) % QLatin1String("</td>");
    html += QLatin1String("</tr>");
  }
  html += QStringLiteral("</tbody></table><footer><p>数据来源：") % recordHtmlEscape(source) % QLatin1String("</p>");
  for (const auto &[key, value] : footer) {
    html += QLatin1String("<p>") % recordHtmlEscape(key) % QStringLiteral("：") % recordHtmlEscape(value) %
            QLatin1String("</p>");
  }
  html += QLatin1String("</footer></article></body></html>");
  return html;
}

bool automaticRecordIsDaily(const Json *record) {
  if (record == nullptr) return false;
  const Json *snapshot = json::find(*record, "periodSnapshot");
  return snapshot != nullptr && snapshot->is_object() && isText(json::find(*snapshot, "recordPeriod"), "daily");
}

std::optional<QString> automaticRecordStateLabel(const Json *record) {
  if (record == nullptr || work::presentValue(*record, "generationKey") == nullptr) return std::nullopt;
  if (work::enterpriseRecordIsRecording(*record)) return QStringLiteral("记录中");
  if (automaticRecordIsDaily(record)) return QStringLiteral("运行日报 · 已日结");
  return QStringLiteral("自动记录");
}

TextPairs recordObservationTimes(const Json &presentation) {
  const auto shown = [&](const char *window) {
    const Json *map = json::find(presentation, window);
    const Json *epoch = map != nullptr && map->is_object() ? json::find(*map, "byEpoch") : nullptr;
    if (!finiteNumber(epoch)) return kUnknown;
    const double milliseconds = std::trunc(epoch->get<double>() * 1000.0);
    // Beyond the range of dates no window can lie.
    if (std::fabs(milliseconds) > 8.64e15) return kUnknown;
    const QString iso = time::toIsoUtc(QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC));
    return iso.isEmpty() ? kUnknown : enterpriseFormDisplayDateTime(iso);
  };
  return {{QStringLiteral("开机时间"), shown("startWindow")}, {QStringLiteral("关机时间"), shown("endWindow")}};
}

namespace {

Json fieldOf(const QString &key, const Json &label, const Json &unit = Json("")) {
  return Json{{"key", json::str(key)}, {"label", label}, {"unit", unit}};
}

QString outletRecordHtml(const Json &presentation) {
  QList<const Json *> devices;
  if (const Json *list = enterpriseListValue(presentation, "devices")) {
    for (const Json &device : *list) {
      if (device.is_object()) devices.append(&device);
    }
  }
  Json fields = Json::array();
  if (const Json *list = enterpriseListValue(presentation, "fields")) {
    for (const Json &field : *list) {
      if (field.is_object()) fields.push_back(field);
    }
  }
  const Json *valuesIn = json::find(presentation, "values");
  const Json values = valuesIn != nullptr && valuesIn->is_object() ? *valuesIn : Json::object();

  const auto trendOf = [](const Json &device) -> const Json * {
    const Json *trend = json::find(device, "trend");
    return trend != nullptr && trend->is_array() ? trend : nullptr;
  };
  double scale = 1;
  for (const Json *device : devices) {
    if (const Json *trend = trendOf(*device)) {
      for (const Json &point : *trend) {
        const Json *value = json::find(point, "value");
        if (finiteNumber(value)) scale = std::max(scale, value->get<double>());
      }
    }
  }
  if (scale > 1) scale *= 1.1;

  // A time without a zone is UTC+8 wall time, as the marks below are shown.
  const auto instant = [](const Json *value) -> std::optional<qint64> {
    const std::optional<QString> text = work::textForm(value);
    if (!text) return std::nullopt;
    const std::optional<QDateTime> parsed = time::parseIsoUtc8(*text);
    return parsed ? std::optional<qint64>(parsed->toMSecsSinceEpoch()) : std::nullopt;
  };
  const Json *endValue = work::presentValue(presentation, "periodEnd");
  if (endValue == nullptr) endValue = json::find(presentation, "observedThrough");
  const std::optional<qint64> start = instant(json::find(presentation, "periodStart"));
  const std::optional<qint64> end = instant(endValue);
  const qint64 span = start && end && *start < *end ? *end - *start : 60000;

  QString sections;
  for (const Json *device : devices) {
    const QString name = recordHtmlEscape(textOrEmpty(json::find(*device, "objectName")));
    sections += QLatin1String("<section style=\"break-inside:avoid\"><h2 style=\"font-size:16px\">") % name %
                QStringLiteral(" · 功率曲线</h2>");
    QString path;
    bool penDown = false;
    const Json *trend = start && end ? trendOf(*device) : nullptr;
    if (trend != nullptr) {
      for (const Json &point : *trend) {
        if (!point.is_object()) continue;
        const std::optional<qint64> at = instant(json::find(point, "observedAt"));
        const Json *value = json::find(point, "value");
        if (!at || !finiteNumber(value)) {
          penDown = false;
          continue;
        }
        if (*at < *start || *at > *end) continue;
        const double x = 55 + double(*at - *start) / double(span) * 700;
        const double y = 180 - std::clamp(value->get<double>(), 0.0, scale) / scale * 150;
        path += (penDown ? QLatin1Char('L') : QLatin1Char('M')) % fixed2(x) % QLatin1Char(',') % fixed2(y) % QLatin1Char(' ');
        penDown = true;
      }
    }
    if (path.isEmpty()) {
      sections += QStringLiteral("<p>此时段暂无功率数据</p></section>");
      continue;
    }
    sections += QLatin1String("<svg viewBox=\"0 0 800 220\" role=\"img\" aria-label=\"") % name %
                QStringLiteral("功率曲线，单位千瓦，纵轴零起点") %
                QLatin1String("\" style=\"width:100%\"><path d=\"M55 30V180H755\" fill=\"none\" stroke=\"#899b96\"/>"
                              "<text x=\"5\" y=\"20\" font-size=\"12\">kW</text><text x=\"5\" y=\"36\" font-size=\"12\">") %
                QString::number(scale, 'f', 1) %
                QLatin1String("</text><text x=\"30\" y=\"184\" font-size=\"12\">0</text><path d=\"") % path %
                QLatin1String("\" fill=\"none\" stroke=\"#008577\" stroke-width=\"2\"/>");
    static const char *const kAnchors[] = {"start", "middle", "end"};
    for (int k = 0; k < 3; ++k) {
      const qint64 mark = *start + qint64(std::llround(double(span) * k / 2));
      const QString when = time::formatUtc8(QDateTime::fromMSecsSinceEpoch(mark, Qt::UTC), u"M/d HH:mm");
      sections += QLatin1String("<text x=\"") % QString::number(55 + 350 * k) %
                  QLatin1String("\" y=\"207\" text-anchor=\"") % QLatin1String(kAnchors[k]) %
                  QLatin1String("\" font-size=\"12\">") % when % QLatin1String("</text>");
    }
    sections += QLatin1String("</svg></section>");
  }

  const auto textOrUnrecorded = [&](const char *key) {
    const std::optional<QString> text = work::textForm(json::find(presentation, key));
    return text.value_or(kNotRecorded);
  };
  const TextPairs metadata = {{QStringLiteral("企业"), textOrUnrecorded("enterpriseName")},
                              {QStringLiteral("排口"), textOrUnrecorded("objectName")},
                              {QStringLiteral("记录日期"), textOrUnrecorded("recordDate")}};
  TextPairs footer;
  const Json *lifecycle = json::find(presentation, "recordLifecycle");
  if (isText(lifecycle, "running") || isText(lifecycle, "recording")) {
    footer.append({QStringLiteral("记录状态"), QStringLiteral("记录中")});
  }
  const std::optional<QString> title = work::textForm(json::find(presentation, "title"));
  QString html = enterpriseRecordHtml(fields, footer, metadata, title ? *title : work::enterpriseRecordDocumentTitle(presentation),
                                      values, {.compact = true, .recordLifecycle = std::nullopt,
                                               .sourceLabel = QStringLiteral("自动采集")});
  const qsizetype at = html.indexOf(QLatin1String("<footer>"));
  html.insert(at, sections);
  return html;
}

}  // namespace

QString enterprisePresentedRecordHtml(const Json &presentationIn) {
  static const Json kEmpty = Json::object();
  const Json &presentation = presentationIn.is_object() ? presentationIn : kEmpty;
  if (isText(json::find(presentation, "recordUnit"), "outlet")) return outletRecordHtml(presentation);

  const bool daily = isText(json::find(presentation, "recordPeriod"), "daily");
  const TextPairs observed = recordObservationTimes(presentation);
  const auto isMap = [&](const char *key) {
    const Json *value = json::find(presentation, key);
    if (value != nullptr && !value->is_null() && !value->is_object()) enterpriseTypeError(key, "a map", *value);
    return value != nullptr && value->is_object();
  };

  Json fields = Json::array();
  Json values = Json::object();
  const auto add = [&](const QString &key, const QString &label, const QString &value) {
    fields.push_back(fieldOf(key, json::str(label)));
    values[key.toStdString()] = Json{{"value", json::str(value)}};
  };

  QString startText;
  QString endText;
  if (daily) {
    startText = shownTime(json::find(presentation, "periodStart"));
    endText = shownTime(json::find(presentation, "observedThrough"));
  } else {
    startText = isMap("startWindow") ? observed.at(0).second : shownTime(json::find(presentation, "startedAt"));
    endText = isMap("endWindow") ? observed.at(1).second : shownTime(json::find(presentation, "endedAt"));
  }
  add(QStringLiteral("start"), daily ? QStringLiteral("统计开始") : QStringLiteral("运行启动时间"), startText);
  add(QStringLiteral("end"), daily ? QStringLiteral("统计截至") : QStringLiteral("运行结束时间"), endText);

  const Json &process = work::objectValue(presentation, "processStatus");
  const Json *processLabel = work::presentValue(process, "label");
  add(QStringLiteral("process"), QStringLiteral("生产／治理状态"),
      processLabel != nullptr ? textOrEmpty(processLabel) : QStringLiteral("未判定"));

  const Json &run = work::objectValue(presentation, "runStatus");
  const QString runLabel = textOrEmpty(json::find(run, "label"));
  const bool normal = runLabel.isEmpty() || textOrEmpty(json::find(run, "code")).startsWith(QLatin1String("observed_")) ||
                      runLabel == QStringLiteral("运行状态未判定");
  add(QStringLiteral("run"), QStringLiteral("运行状态"), normal ? QStringLiteral("正常") : runLabel);

  if (daily) {
    QList<const Json *> intervals;
    if (const Json *list = enterpriseListValue(presentation, "stopIntervals")) {
      for (const Json &interval : *list) {
        if (interval.is_object()) intervals.append(&interval);
      }
    }
    if (intervals.isEmpty()) add(QStringLiteral("stop-0"), QStringLiteral("关机期间1"), QStringLiteral("无"));
    for (qsizetype i = 0; i < intervals.size(); ++i) {
      const Json *ended = work::presentValue(*intervals.at(i), "ended_at");
      if (ended == nullptr) ended = json::find(presentation, "observedThrough");
      add(QStringLiteral("stop-") + QString::number(i), QStringLiteral("关机期间") + QString::number(i + 1),
          shownTime(json::find(*intervals.at(i), "started_at")) + QStringLiteral(" — ") + shownTime(ended));
    }
  }

  if (const Json *metrics = enterpriseListValue(presentation, "metricFields")) {
    for (const Json &metric : *metrics) {
      if (!metric.is_object()) continue;
      const QString key = QStringLiteral("metric-") + textOrEmpty(json::find(metric, "id"));
      const Json *label = work::presentValue(metric, "label");
      if (label == nullptr) label = json::find(metric, "id");
      const Json *unitValue = work::presentValue(metric, "unit");
      const Json unit = unitValue != nullptr ? *unitValue : Json("");
      fields.push_back(fieldOf(key, label != nullptr ? *label : Json(), unit));
      const Json *value = json::find(metric, "value");
      values[key.toStdString()] = Json{{"value", value != nullptr ? *value : Json()}, {"unit", unit}};
    }
  }

  const auto text = [&](const Json &map, const char *key) {
    return work::textForm(json::find(map, key)).value_or(kNotRecorded);
  };
  const Json &outlet = work::objectValue(presentation, "outlet");
  const Json *outletName = work::presentValue(outlet, "outletName");
  if (outletName == nullptr) outletName = json::find(outlet, "outletCode");
  const Json *activityLabel = work::presentValue(presentation, "activityLabel");
  const TextPairs metadata = {
      {QStringLiteral("企业"), text(presentation, "enterpriseName")},
      {QStringLiteral("设施"), text(presentation, "objectName")},
      {QStringLiteral("排口"), work::textForm(outletName).value_or(kNotRecorded)},
      {QStringLiteral("记录日期"), text(presentation, "recordDate")},
      {activityLabel != nullptr ? textOrEmpty(activityLabel) : QStringLiteral("生产／治理日期"), text(presentation, "activityDate")},
  };
  TextPairs footer;
  if (daily) {
    footer.append({QStringLiteral("状态"), isText(json::find(presentation, "recordLifecycle"), "running")
                                               ? QStringLiteral("记录中")
                                               : QStringLiteral("已日结")});
  }
  if (const Json *through = work::presentValue(presentation, "observedThrough")) {
    footer.append({QStringLiteral("数据截至"), shownTime(through)});
  }
  return enterpriseRecordHtml(fields, footer, metadata, work::enterpriseRecordDocumentTitle(presentation), values,
                              {.compact = true, .recordLifecycle = std::nullopt, .sourceLabel = QStringLiteral("自动采集（电气观测）")});
}

}  // namespace veltro::records

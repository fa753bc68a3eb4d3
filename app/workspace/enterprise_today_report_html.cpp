/*
 * Writes the whole page into one string, from the doctype to the closing tag. The lookups in
 * member, mapAt and rowsAt turn a missing or mistyped key into null, an empty object or an empty
 * list, so the page keeps its shape whatever the document lacks. Text is escaped once, where it
 * leaves the JSON. For that reason table() escapes its column captions but inserts its cells as
 * finished HTML.
 */
#include "workspace/enterprise_today_report_html.h"

#include "records/models/enterprise_form_values.h"
#include "work/models/enterprise_rows.h"

#include <QStringList>
#include "foundation/text/shared_texts.h"

namespace veltro::workspace {

namespace {

const char16_t kDash[] = u"—";

// Works on raw text and must run once per value: a second pass would replace the ampersands of the
// first and show the entities to the reader.
QString escaped(const QString &text) {
  QString out;
  out.reserve(text.size() + 16);
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\'': out += QLatin1String("&#39;"); break;
      case '/': out += QLatin1String("&#47;"); break;
      default: out += c;
    }
  }
  return out;
}

// The object check lets callers pass any JSON value, also a scalar or null, and get null back.
const Json *member(const Json &map, std::string_view key) {
  if (!map.is_object()) return nullptr;
  return json::find(map, key);
}

const Json &mapAt(const Json &document, std::string_view key) {
  // The fallback is returned by reference and has to outlive the call, hence the static.
  static const Json empty = Json::object();
  const Json *value = member(document, key);
  return value && value->is_object() ? *value : empty;
}

// The pointers lead into the document and hold only while it lives unchanged. Elements that are
// not objects are dropped: an array of one object, a number and a null gives one row.
QList<const Json *> rowsAt(const Json &document, std::string_view key) {
  QList<const Json *> rows;
  const Json *value = member(document, key);
  if (!value || !value->is_array()) return rows;
  for (const Json &row : *value) {
    if (row.is_object()) rows.append(&row);
  }
  return rows;
}

// The escaping comes last, because the date formatting needs the raw text.
QString timeText(const Json *value) {
  if (!value || value->is_null()) return QString::fromUtf16(kDash);
  return escaped(records::enterpriseFormDisplayDateTime(json::textOf(*value)));
}

// Cells must arrive escaped. The number of cells is not checked against the columns, so a caller
// has to keep both in step.
void table(QString &out, const QStringList &columns, const QList<QStringList> &rows) {
  out += QLatin1String("<table><thead><tr>");
  for (const QString &column : columns) out += QLatin1String("<th>") + escaped(column) + QLatin1String("</th>");
  out += QLatin1String("</tr></thead><tbody>");
  if (rows.isEmpty()) {
    // One cell spans the full width; a table of three columns gets a colspan of 3.
    out += QStringLiteral("<tr><td colspan=\"%1\">本日无对应记录</td></tr>").arg(columns.size());
  }
  for (const QStringList &row : rows) {
    out += QLatin1String("<tr>");
    for (const QString &cell : row) out += QLatin1String("<td>") + cell + QLatin1String("</td>");
    out += QLatin1String("</tr>");
  }
  out += QLatin1String("</tbody></table>\n");
}

// Read through QLatin1String and put into the style element as it stands, so the text must stay
// plain ASCII. The print rules repeat the column heads on each sheet and keep a row from being
// split between two.
const char kStyle[] =
    "body{margin:0;background:#f3f6f5;color:#182b29;font:14px/1.6 \"Noto Sans CJK SC\",\"Microsoft YaHei\",sans-serif}"
    "article{max-width:960px;margin:24px auto;padding:32px;background:white;box-sizing:border-box}"
    "h1{text-align:center;font-size:24px}"
    "h2{font-size:18px;margin-top:28px}"
    "table{border-collapse:collapse;width:100%;table-layout:fixed}"
    "th,td{padding:10px;border:1px solid #899b96;text-align:left;overflow-wrap:anywhere}"
    "th{background:#edf3f1}"
    "p{margin:8px 0}"
    "@media screen and (max-width:600px){article{margin:0;padding:16px}th,td{padding:6px}}"
    "@page{size:A4;margin:16mm}"
    "@media print{body{background:white}article{padding:0;margin:0;max-width:none}"
    "thead{display:table-header-group}tr{break-inside:avoid;page-break-inside:avoid}}";

}  // namespace

// Only a missing value and null give the dash; an empty text stays empty.
QString enterpriseTodayReportText(const Json *value) {
  if (!value || value->is_null()) return QString::fromUtf16(kDash);
  return escaped(json::textOf(*value));
}

QString enterpriseTodayReportHtml(const Json &document) {
  // The result is already escaped and goes straight into the page.
  const auto text = [](const Json &map, std::string_view key) { return enterpriseTodayReportText(member(map, key)); };
  const Json &actor = mapAt(document, "actor");
  const Json &summary = mapAt(document, "summary");
  const Json &counts = mapAt(document, "recordCounts");

  QString out;
  out.reserve(4096);
  out += QLatin1String("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">");
  out += QStringLiteral("<title>工作日报</title><style>") + QLatin1String(kStyle) + QLatin1String("</style></head>");
  out += QStringLiteral("<body><article><h1>工作日报</h1>");
  out += QStringLiteral("<p>企业：") + text(document, "enterpriseName") + QLatin1String("</p>");
  out += QStringLiteral("<p>员工：") + text(actor, "name") + QStringLiteral("　日期：") + text(document, "date") +
         QLatin1String("</p>");
  out += QStringLiteral("<p>范围：本人负责的设备与当日任务</p>\n");
  table(out, {QStringLiteral("总任务"), kit::texts::done(), QStringLiteral("未完成"), QStringLiteral("维护保养")},
        {{text(summary, "total"), text(summary, "completed"), text(summary, "pending"), text(summary, "maintenance")}});

  QList<QStringList> tasks;
  for (const Json *task : rowsAt(document, "tasks")) {
    const Json *state = member(*task, "state");
    // Reading a std::string from another JSON type would throw, so a mistyped state becomes an
    // empty text and takes the last label below.
    const QString value = state && state->is_string() ? json::qstr(state->get<std::string>()) : QString();
    const QString status = value == u"completed" ? kit::texts::done()
                           : value == u"draft"   ? QStringLiteral("草稿")
                                                 : QStringLiteral("未完成");
    tasks.append({text(*task, "title"), text(*task, "objectName"), status});
  }
  out += QStringLiteral("<h2>当日任务</h2>\n");
  table(out, {QStringLiteral("任务"), QStringLiteral("设备"), QStringLiteral("状态")}, tasks);

  QList<QStringList> maintenance;
  for (const Json *item : rowsAt(document, "maintenance")) {
    maintenance.append({text(*item, "title"), text(*item, "objectName"), timeText(member(*item, "dueAt"))});
  }
  out += QStringLiteral("<h2>维护保养</h2>\n");
  table(out, {QStringLiteral("事项"), QStringLiteral("设备"), QStringLiteral("期限")}, maintenance);

  QList<QStringList> recordRows;
  for (const Json *record : rowsAt(document, "records")) {
    // A mistyped lifecycle or title field must not lose the whole report.
    QString title = QStringLiteral("运行记录");
    // If either call throws, the record stays in the table under the default title. It is left out
    // only when the first call returns false.
    try {
      if (!work::enterpriseRecordListed(*record)) continue;
      title = work::enterpriseRecordTitle(*record);
    } catch (const std::exception &) {
    }
    // The title is still raw here, while the other two cells come back escaped from their helpers.
    recordRows.append({escaped(title), text(*record, "objectName"),
                       timeText(member(*record, "occurredAt"))});
  }
  out += QStringLiteral("<h2>当日正式记录</h2>\n");
  // Both numbers are read from the document's recordCounts, not counted from the rows of the table
  // below.
  out += QStringLiteral("<p>自动记录 ") + text(counts, "automatic") + QStringLiteral(" 份　人工记录 ") +
         text(counts, "manual") + QStringLiteral(" 份</p>\n");
  table(out, {QStringLiteral("记录"), QStringLiteral("设备"), QStringLiteral("记录时间")}, recordRows);
  out += QStringLiteral("<p>生成时间：") + timeText(member(document, "generatedAt")) + QStringLiteral("（") +
         text(document, "timezone") + QStringLiteral("）</p></article></body></html>");
  return out;
}

}  // namespace veltro::workspace

// Development service routes of the records: the demo records of the workbench (all seven business
// domains, outlets, generated daily and production-period records, one still recording), a period
// summary with its "period_records" answer, the operation report script
// ("enterprise_operation_reports420.php": weekly and monthly reports, delivery as PDF, PNG, ZIP or
// print HTML) and HTML sharing through the result-delivery script ("government_workspace.php").
//
// The delivered files are small but real: a one-page PDF, a PNG picture and a stored ZIP archive, so
// that the program's saved files open in the system's viewers.

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QUrl>
#include <QTimeZone>
#include <QtEndian>
#include <array>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

const QString kReportsPath = QStringLiteral("/service_app_3/api/enterprise_operation_reports420.php");
const QString kSharePath = QStringLiteral("/service_app_3/api/government_workspace.php");

// Dates are relative to the machine's current local day, so the demo data stays recent: day(0) is
// today and day(1) yesterday.
std::string day(int daysAgo) {
  return QDate::currentDate().addDays(-daysAgo).toString(Qt::ISODate).toStdString();
}

// A moment of `daysAgo` days back at the given UTC+8 wall time, written with its offset.
std::string at(int daysAgo, int hour, int minute = 0) {
  // The zone takes its offset in seconds, 8 * 3600 = 28800. at(1, 9, 15) gives yesterday's date
  // followed by "T09:15:00+08:00".
  const QDateTime wall(QDate::currentDate().addDays(-daysAgo), QTime(hour, minute), QTimeZone(8 * 3600));
  return wall.toString(Qt::ISODate).toStdString();
}

// An integer is turned into text, so numeric and string ids compare equal. Anything else,
// including a missing key or a non-object, gives an empty string, which lets callers read optional
// keys without checking first.
QString text(const Json &object, const char *key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number_integer()) return QString::number(it->get<qint64>());
  return {};
}

// The demo records, their snapshots and the reports all take outlet ids and names from this list,
// so they agree with each other. The "% 3" used when indexing it relies on its three rows.
const Json kOutlets = Json::array({{{"id", "o1"}, {"name", "废水总排口 DW001"}},
                                   {{"id", "o2"}, {"name", "雨水排口 YS01"}},
                                   {{"id", "o3"}, {"name", "锅炉废气排口 FQ01"}}});

// The index wraps around the three outlets: 2 gives "o3" and 3 gives "o1" again.
Json outletSnapshot(int index) {
  const Json &outlet = kOutlets[size_t(index % 3)];
  return Json{{"name", outlet["name"]}, {"outletId", outlet["id"]}, {"outletName", outlet["name"]}};
}

// The field keys must match the keys under "values" in demoRecords, since that is what ties a
// value to its label, unit and limits. The id follows the business, for example "form-waste".
Json manualForm(const std::string &name, const std::string &business) {
  return Json{{"id", "form-" + business},
              {"name", name},
              {"business", business},
              {"fields",
               Json::array({{{"key", "ph"}, {"label", "pH 值"}, {"type", "number"}, {"referenceMin", 6}, {"referenceMax", 9}},
                            {{"key", "cod"}, {"label", "化学需氧量"}, {"type", "number"}, {"unit", "mg/L"}, {"referenceMax", 50}},
                            {{"key", "state"}, {"label", "设施状态"}, {"type", "select"}, {"options", Json::array({"正常", "检修", "停运"})}},
                            {{"key", "note"}, {"label", "巡检说明"}, {"type", "text"}}})}};
}

// The demo records: manual records of the seven domains, generated daily records per outlet, a
// production-period record and one daily record still being recorded.
Json demoRecords() {
  Json records = Json::array();
  const char *domains[] = {"operations", "monitoring", "waste", "facilities", "permits", "layout", "disclosure"};
  const char *names[] = {"污水站巡检记录", "在线监测比对记录", "危废出入库记录", "除尘设施运行记录", "排污许可执行记录", "平面布置核对记录", "信息公开记录"};
  // Fourteen records over seven domains give each domain two. Even indexes belong to an outlet,
  // odd ones to a piece of equipment.
  for (int i = 0; i < 14; ++i) {
    const int d = i % 7;
    const bool outlet = i % 2 == 0;
    // A few indexes stand out on purpose. i = 3 ("m4") has a COD of 68, above the form's limit of
    // 50, and is flagged abnormal; the others run from 21 to 34. i = 5 is under maintenance, i = 6
    // is a draft, and the first three are unread. The pH cycles through 7.2, 7.6 and 8.0, all
    // within the form's 6 to 9. Each record lies one day further back than the one before.
    Json record{{"id", "m" + std::to_string(i + 1)},
                {"title", names[d]},
                {"domain", domains[d]},
                {"objectType", outlet ? "outlet" : "equipment"},
                {"objectId", outlet ? kOutlets[size_t(i % 3)]["id"] : Json("e" + std::to_string(i % 4 + 1))},
                {"objectName", outlet ? kOutlets[size_t(i % 3)]["name"] : Json(std::to_string(i % 4 + 1) + "号风机")},
                {"objectSnapshot", outlet ? Json{{"name", kOutlets[size_t(i % 3)]["name"]}} : outletSnapshot(i)},
                {"formSnapshot", manualForm(names[d], domains[d])},
                {"values",
                 {{"ph", {{"value", 7.2 + (i % 3) * 0.4}, {"source", "manual"}, {"unit", ""}}},
                  {"cod", {{"value", i == 3 ? 68 : 21 + i}, {"source", i % 3 == 0 ? "automatic" : "manual"}, {"unit", "mg/L"},
                           {"abnormal", i == 3}}},
                  {"state", {{"value", i == 5 ? "检修" : "正常"}, {"source", "manual"}, {"unit", ""}}},
                  {"note", {{"value", "现场运行正常，无跑冒滴漏"}, {"source", "manual"}, {"unit", ""}}}}},
                {"status", i == 6 ? "draft" : "submitted"},
                {"occurredAt", at(i, 9 + i % 8, 15)},
                {"actorName", i % 2 ? "张工" : "李工"},
                {"hasAbnormality", i == 3},
                {"unread", i < 3},
                {"revision", 1}};
    records.push_back(record);
  }
  // The daily records start at yesterday (i + 1), because today belongs to "live1" below. Six
  // records over three outlets give each outlet two, on different days, so each generation key of
  // outlet and date occurs once.
  for (int i = 0; i < 6; ++i) {
    const Json &outlet = kOutlets[size_t(i % 3)];
    // Titled as their document is, so that a list showing the title alone names them too.
    records.push_back(Json{{"id", "g" + std::to_string(i + 1)},
                           {"title", text(outlet, "name").toStdString() + " · 废水处理设施运行日报"},
                           {"domain", "operations"},
                           {"objectType", "outlet"},
                           {"objectId", outlet["id"]},
                           {"objectName", outlet["name"]},
                           {"generationKey", "daily:" + text(outlet, "id").toStdString() + ":" + day(i + 1)},
                           {"periodSnapshot", {{"recordPeriod", "daily"}, {"recordDate", day(i + 1)}, {"recordLifecycle", "closed"}}},
                           {"documentPresentation",
                            {{"recordPeriod", "daily"},
                             {"recordDate", day(i + 1)},
                             {"objectName", "废水处理设施"},
                             {"outlet", {{"outletName", outlet["name"]}}},
                             {"periodStart", at(i + 1, 0)}}},
                           {"occurredAt", at(i + 1, 23, 59)},
                           {"hasAbnormality", i == 2},
                           {"unread", i == 0}});
  }
  // A production period is keyed by equipment and run ("run:e9:1") rather than by outlet and date,
  // and has a start and an end, here 08:00 to 16:00. It carries neither "values" nor
  // "formSnapshot"; the "record" action fills those in when it is read.
  records.push_back(Json{{"id", "p1"},
                         {"title", "1号脱硫塔生产时段运行记录"},
                         {"domain", "facilities"},
                         {"objectType", "equipment"},
                         {"objectId", "e9"},
                         {"objectName", "1号脱硫塔"},
                         {"objectSnapshot", outletSnapshot(2)},
                         {"generationKey", "run:e9:1"},
                         {"periodStart", at(2, 8)},
                         {"periodEnd", at(2, 16)},
                         {"documentPresentation", {{"title", "1号脱硫塔生产时段运行记录"}, {"startedAt", at(2, 8)}, {"endedAt", at(2, 16)}}},
                         {"occurredAt", at(2, 16)}});
  // "recordLifecycle" also stands at the top level here, and addDemoRecords looks for it there.
  // The closed daily records have it inside "periodSnapshot" alone, so they are not taken for
  // recording ones.
  records.push_back(Json{{"id", "live1"},
                         {"title", text(kOutlets[0], "name").toStdString() + " · 废水处理设施运行日报"},
                         {"domain", "operations"},
                         {"objectType", "outlet"},
                         {"objectId", "o1"},
                         {"objectName", kOutlets[0]["name"]},
                         {"generationKey", "daily:o1:" + day(0)},
                         {"recordLifecycle", "recording"},
                         {"periodSnapshot", {{"recordPeriod", "daily"}, {"recordDate", day(0)}, {"recordLifecycle", "recording"}}},
                         {"documentPresentation", {{"recordPeriod", "daily"}, {"recordDate", day(0)}, {"objectName", "废水处理设施"}}},
                         {"occurredAt", at(0, 8)},
                         {"unread", true}});
  return records;
}

Json demoReports() {
  Json reports = Json::array();
  // Each week covers seven whole days and the newest ends yesterday: w = 0 runs from day(7) to
  // day(1), w = 1 from day(14) to day(8). No two weeks overlap.
  for (int w = 0; w < 3; ++w) {
    Json report{{"id", "w" + std::to_string(w + 1)},
                {"kind", "weekly"},
                {"title", "第" + std::to_string(3 - w) + "周运行周报"},
                {"dateFrom", day(7 * w + 7)},
                {"dateTo", day(7 * w + 1)},
                {"outlets", kOutlets},
                {"recordCount", 18 - w * 3}};
    // The newest report comes with its document; the others are fetched in print mode.
    if (w == 0) {
      // The rows add up to the report's own count, 8 + 6 + 4 = 18, and one abnormal record. Change
      // them together with "recordCount".
      report["documentHtml"] = "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>运行周报</title></head>"
                               "<body><article><h1>运行周报</h1><p>本周 3 个排口共 18 份运行记录，1 项异常已关联事项核实。</p>"
                               "<table border=\"1\"><tr><th>排口</th><th>记录</th><th>异常</th></tr>"
                               "<tr><td>废水总排口 DW001</td><td>8</td><td>1</td></tr>"
                               "<tr><td>雨水排口 YS01</td><td>6</td><td>0</td></tr>"
                               "<tr><td>锅炉废气排口 FQ01</td><td>4</td><td>0</td></tr></table></article></body></html>";
    }
    reports.push_back(report);
  }
  for (int m = 0; m < 2; ++m) {
    // The period is a whole past month. Its end is the first day of the following month minus one
    // day, which gets the month length right: in March 2025, m = 0 gives 2025-02-01 to 2025-02-28.
    // The second report has an empty outlet list and a small count.
    reports.push_back(Json{{"id", "mo" + std::to_string(m + 1)},
                           {"kind", "monthly"},
                           {"title", std::to_string(QDate::currentDate().addMonths(-m - 1).month()) + "月运行月报"},
                           {"dateFrom", QDate::currentDate().addMonths(-m - 1).toString("yyyy-MM-01").toStdString()},
                           {"dateTo", QDate(QDate::currentDate().addMonths(-m).year(), QDate::currentDate().addMonths(-m).month(), 1)
                                          .addDays(-1)
                                          .toString(Qt::ISODate)
                                          .toStdString()},
                           {"outlets", m == 0 ? kOutlets : Json::array()},
                           {"recordCount", m == 0 ? 64 : 5}});
  }
  return reports;
}

// CRC-32 (IEEE), as PNG chunks and ZIP entries carry it.
quint32 crcOf(const QByteArray &bytes) {
  // The table is built on the first call and then shared. Each entry is the result of pushing one
  // byte value through eight shift steps, so the loop below can take a whole byte at a time.
  static const auto table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The register starts with all bits set and is inverted at the end, as the standard asks. Empty
  // input therefore gives 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : bytes) crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// PNG stores its integers with the highest byte first, so 240 becomes 00 00 00 F0. ZIP needs the
// opposite order, from le16 and le32.
QByteArray be32(quint32 value) {
  QByteArray out(4, '\0');
  qToBigEndian(value, out.data());
  return out;
}

QByteArray pngChunk(const char *type, const QByteArray &data) {
  const QByteArray typed = QByteArray(type) + data;
  // The length counts the data alone, while the checksum covers the type and the data. An empty
  // chunk such as IEND is thus 12 bytes: length 0, four letters and the checksum.
  return be32(quint32(data.size())) + typed + be32(crcOf(typed));
}

// A 240 x 120 picture: a teal band over white.
QByteArray demoPng() {
  const int width = 240;
  const int height = 120;
  QByteArray raw;
  for (int y = 0; y < height; ++y) {
    // Each PNG row begins with a filter byte, 0 for "none", ahead of its pixels. A row is 1 + 240
    // * 3 = 721 bytes; without that byte the rows would shift and the picture would not decode.
    raw.append('\0');
    for (int x = 0; x < width; ++x) {
      const bool band = y < 28;
      raw.append(char(band ? 0x00 : 0xFF));
      raw.append(char(band ? 0x89 : 0xFF));
      raw.append(char(band ? 0x7B : 0xFF));
    }
  }
  QByteArray header = be32(width) + be32(height);
  // Bit depth 8, colour type 2 (RGB without a palette), then the default compression, filter and
  // interlace methods. With width and height this makes the 13 bytes IHDR must have, and it has to
  // agree with the three bytes written per pixel above.
  header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
  // qCompress puts a four-byte length of its own before the zlib stream. IDAT must hold the bare
  // stream, so mid(4) drops those bytes.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", qCompress(raw).mid(4)) +
         pngChunk("IEND", {});
}

// A one-page A4 PDF with a few lines of text.
QByteArray demoPdf(const QStringList &lines) {
  QByteArray content = "BT /F1 16 Tf 72 770 Td (VELTRO operation records) Tj ET\n";
  // PDF coordinates run upwards from the bottom of the page, so each line lowers y by 18: 740,
  // 722, 704 and so on, below the heading at 770.
  int y = 740;
  for (const QString &line : lines) {
    // Characters outside Latin-1 turn into "?" here, so the lines should use plain labels.
    content += "BT /F1 11 Tf 72 " + QByteArray::number(y) + " Td (" + line.toLatin1() + ") Tj ET\n";
    y -= 18;
  }
  // A position in this list fixes the object number, first entry 1, and references such as "4 0 R"
  // and "5 0 R" rely on it. Inserting or reordering entries means renumbering the references.
  // "/Length" counts the content including its last line break.
  QList<QByteArray> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  QByteArray pdf = "%PDF-1.4\n";
  QList<int> offsets;
  for (int i = 0; i < objects.size(); ++i) {
    // The offset is noted before the object is appended, because the cross-reference table must
    // point at the first byte of "N 0 obj".
    offsets.append(int(pdf.size()));
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const int xref = int(pdf.size());
  // The table has one entry more than there are objects, since entry 0 is the head of the free
  // list. Each entry must be exactly 20 bytes, which is why the offsets are padded to ten digits
  // and a space stands before the line break.
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (int offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  // "startxref" gives the byte position of the word "xref"; a reader starts there and goes on to
  // the objects, so nothing may be put in front of the header afterwards.
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

QByteArray le16(quint16 v) {
  QByteArray out(2, '\0');
  qToLittleEndian(v, out.data());
  return out;
}
QByteArray le32(quint32 v) {
  QByteArray out(4, '\0');
  qToLittleEndian(v, out.data());
  return out;
}

// A ZIP archive of stored (uncompressed) entries with UTF-8 names.
QByteArray demoZip(const QList<std::pair<QString, QByteArray>> &entries) {
  // The archive grows in two strands: local headers with their data go into `zip`, the matching
  // central entries into `directory`, which is appended after the last file.
  QByteArray zip;
  QByteArray directory;
  for (const auto &[name, data] : entries) {
    const QByteArray utf8 = name.toUtf8();
    const quint32 crc = crcOf(data);
    // Taken before the entry is appended, so it is where the local header starts; the central
    // entry needs it to find the file.
    const quint32 offset = quint32(zip.size());
    // These 26 bytes are the same in the local header and the central entry: version 2.0, the flag
    // for UTF-8 names, method 0 (stored), time 0, date, checksum, both sizes, name length and no
    // extra field. Stored data makes the two sizes equal. The date 0x21 is month 1, day 1 of year
    // 0, that is 1 January 1980. The name length counts UTF-8 bytes, not characters.
    const QByteArray common = le16(20) + le16(0x0800) + le16(0) + le16(0) + le16(0x21) + le32(crc) + le32(quint32(data.size())) +
                              le32(quint32(data.size())) + le16(quint16(utf8.size())) + le16(0);
    zip += le32(0x04034b50) + common + utf8 + data;
    directory += le32(0x02014b50) + le16(20) + common + le16(0) + le16(0) + le16(0) + le32(0) + le32(offset) + utf8;
  }
  // The end record states where the directory starts and how long it is, so the start must be read
  // before the directory is appended. The entry count is a 16-bit field, written twice because the
  // archive is a single disk.
  const quint32 start = quint32(zip.size());
  zip += directory;
  zip += le32(0x06054b50) + le16(0) + le16(0) + le16(quint16(entries.size())) + le16(quint16(entries.size())) +
         le32(quint32(directory.size())) + le32(start) + le16(0);
  return zip;
}

// Header values should stay ASCII, so the Chinese file names go out percent-encoded in the
// extended "filename*" form, which names its character set.
QByteArray disposition(const QString &name) {
  return "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(name);
}

// The body is the raw file, not the JSON envelope that the other answers use, so the client must
// go by the content type.
ServerReply file(const QByteArray &type, const QString &name, QByteArray body) {
  ServerReply reply;
  reply.status = 200;
  reply.headers = {{"Content-Type", type}, {"Content-Disposition", disposition(name)}};
  reply.body = std::move(body);
  return reply;
}

QString printHtml(const QString &kind, const QStringList &ids, const Json &reports, const Json &records) {
  QString rows;
  if (kind == u"records") {
    for (const Json &record : records) {
      // For records an empty id list means no filter and prints them all. Reports below have no
      // such rule, as handleReports refuses them without ids.
      if (!ids.isEmpty() && !ids.contains(text(record, "id"))) continue;
      QString title = text(record, "title");
      if (title.isEmpty()) title = text(record, "objectName") + QStringLiteral(" 运行日报");
      // The multi-argument arg() replaces all markers in one pass, so a title that itself contains
      // "%2" is printed as it is and not filled in.
      rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                  .arg(title.toHtmlEscaped(), text(record, "objectName").toHtmlEscaped(), text(record, "occurredAt").toHtmlEscaped());
    }
  } else {
    for (const Json &report : reports) {
      if (!ids.contains(text(report, "id"))) continue;
      rows += QStringLiteral("<tr><td>%1</td><td>%2 至 %3</td><td>%4</td></tr>")
                  .arg(text(report, "title").toHtmlEscaped(), text(report, "dateFrom"), text(report, "dateTo"),
                       text(report, "recordCount"));
    }
  }
  // Any kind other than weekly or monthly gets the heading for records.
  const QString heading = kind == u"weekly" ? QStringLiteral("运行周报") : kind == u"monthly" ? QStringLiteral("运行月报") : QStringLiteral("运行记录");
  // "%1" stands twice, for the page title and the heading, and one argument fills both. The rows
  // go in as ready HTML, so their cell texts have to be escaped before this point.
  return QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>%1</title>"
                        "<style>body{font-family:sans-serif}table{border-collapse:collapse;width:100%}"
                        "td,th{border:1px solid #999;padding:6px}</style></head><body><article><h1>%1</h1>"
                        "<table><tr><th>名称</th><th>对象 / 期间</th><th>时间 / 记录数</th></tr>%2</table>"
                        "</article></body></html>")
      .arg(heading, rows);
}

class RecordsRoutes {
 public:
  // Seeds the reports only when the document is still null, so a list already in the state is
  // kept, even an empty one. The state is held by reference and must outlive this object.
  explicit RecordsRoutes(DevState &state) : m_state(state) {
    if (reports().is_null()) reports() = demoReports();
  }

  ServerReply handleReports(const ServerRequest &request) {
    if (m_state.phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效，请重新登录"), 401, 401);
    // The route is registered for every method: GET lists the reports, and any other method is
    // taken as a request to deliver files.
    if (request.method == "GET") return DevService::ok(Json{{"items", reports()}});
    const Json body = DevService::bodyJson(request);
    if (!body.is_object()) return DevService::error(QStringLiteral("请求内容无效"), 400, 400);
    const QString kind = text(body, "kind");
    QStringList ids;
    for (const Json &id : body.value("ids", Json::array())) ids.append(id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString());
    // The records come from the same workbench document that answerRecordScreen writes to, so a
    // record just saved can be printed at once.
    const Json &records = m_state.document(QStringLiteral("enterprise_workbench"))["recentRecords"];
    // Only records may be asked for without ids, meaning "by period"; a report must be named.
    if (kind != u"records" && ids.isEmpty()) return DevService::error(QStringLiteral("请至少选择一份报表"), 400, 400);
    // Print mode answers with one HTML page for all the chosen items, and "formats" is not read at
    // all.
    if (text(body, "mode") == u"print") {
      return file("text/html; charset=utf-8", QStringLiteral("运行记录打印.html"), printHtml(kind, ids, reports(), records).toUtf8());
    }
    QStringList formats;
    for (const Json &format : body.value("formats", Json::array({"pdf"}))) formats.append(QString::fromStdString(format.get<std::string>()));
    const QString base = kind == u"weekly" ? QStringLiteral("运行周报") : kind == u"monthly" ? QStringLiteral("运行月报") : QStringLiteral("运行记录");
    const QStringList lines{QStringLiteral("kind: ") + kind, QStringLiteral("items: ") + (ids.isEmpty() ? QStringLiteral("by period") : ids.join(u',')),
                            QStringLiteral("from: ") + text(body, "dateFrom") + QStringLiteral(" to: ") + text(body, "dateTo"),
                            QStringLiteral("generated: ") + QDateTime::currentDateTimeUtc().toString(Qt::ISODate)};
    // A bare file is sent just for one id in one format. One id as PDF and PNG gives a ZIP of two
    // files, two ids in two formats a ZIP of four, and no ids a ZIP whose entries are named "all".
    const bool several = formats.size() > 1 || ids.size() > 1 || ids.isEmpty();
    if (several) {
      QList<std::pair<QString, QByteArray>> entries;
      const QStringList names = ids.isEmpty() ? QStringList{QStringLiteral("all")} : ids;
      for (const QString &id : names) {
        for (const QString &format : formats) {
          entries.append({base + u'-' + id + u'.' + format, format == u"png" ? demoPng() : demoPdf(lines)});
        }
      }
      return file("application/zip", base + QStringLiteral("批量导出.zip"), demoZip(entries));
    }
    // ids.first() needs a non-empty list, and the branch above has already taken the empty case.
    // If "formats" was an empty array, value(0) is an empty string and the answer is a PDF.
    if (formats.value(0) == u"png") return file("image/png", base + u'-' + ids.first() + QStringLiteral(".png"), demoPng());
    return file("application/pdf", base + u'-' + ids.first() + QStringLiteral(".pdf"), demoPdf(lines));
  }

  ServerReply handleShare(const ServerRequest &request) {
    // This script answers with "status" and "message" at the top level, so its failures are built
    // here and do not go through DevService::error.
    const auto failure = [](const QString &message, int status) {
      return DevService::json(status, Json{{"status", "error"}, {"message", message.toStdString()}});
    };
    if (m_state.phoneOf(request).isEmpty()) return failure(QStringLiteral("登录状态已失效，请重新登录"), 401);
    const Json body = DevService::bodyJson(request);
    // The action is read from the query string; the body carries just the result or the publishing
    // options.
    const QString action = request.queryValue(QStringLiteral("action"));
    Json &results = m_state.document(QStringLiteral("shared_results"));
    if (!results.is_object()) results = Json::object();
    if (action == u"save_result") {
      if (!body.is_object()) return failure(QStringLiteral("请求内容无效"), 400);
      // Versions are numbered by the count of stored results, "v1", then "v2". The numbers stay
      // unique because nothing here removes a result.
      const std::string version = "v" + std::to_string(results.size() + 1);
      results[version] = body;
      return DevService::json(200, Json{{"status", "success"}, {"data", {{"result", {{"version_id", version}}}}}});
    }
    if (action == u"publish_result") {
      const QString version = text(body, "version_id");
      // A body that is not an object gives an empty version and ends here, so the value() calls
      // below run on an object alone.
      if (!results.contains(version.toStdString())) return failure(QStringLiteral("结果版本不存在"), 404);
      const std::string mode = body.value("mode", "public");
      // VELTRO_DEV_SHARE_HTTP=1 answers a plain http link, which the program must refuse.
      const std::string scheme = qEnvironmentVariable("VELTRO_DEV_SHARE_HTTP") == QLatin1String("1") ? "http" : "https";
      // Password mode shows in the link as "?p=1". The answer repeats the mode and the validity,
      // which is 7 days if the request names none.
      return DevService::json(200, Json{{"status", "success"},
                                        {"data",
                                         {{"url", scheme + "://share.veltro.example/r/" + version.toStdString() + (mode == "password" ? "?p=1" : "")},
                                          {"mode", mode},
                                          {"valid_days", body.value("valid_days", 7)}}}});
    }
    return failure(QStringLiteral("开发服务暂不支持该操作"), 400);
  }

 private:
  // The document is looked up on each call, so the class keeps no copy of the reports beside the
  // state.
  Json &reports() { return m_state.document(QStringLiteral("operation_reports")); }
  DevState &m_state;
};

}  // namespace

void addDemoRecords(nlohmann::ordered_json &workbench) {
  Json records = demoRecords();
  Json recording = Json::array();
  for (const Json &record : records) {
    // A record still recording goes into this list and also stays among the recent ones; with the
    // demo data that is "live1".
    if (text(record, "recordLifecycle") == u"recording") recording.push_back(record);
  }
  Json &recent = workbench["recentRecords"];
  // Records are appended to what the workbench already holds, while "recordingRecords" and
  // "periodSummaries" are replaced. A second call on the same workbench would list the demo
  // records twice.
  for (const Json &record : records) recent.push_back(record);
  workbench["recordingRecords"] = recording;
  // The operating periods of the team board: one waiting for review (some of its records are not
  // listed), one reviewed with every record listed.
  workbench["periodSummaries"] = Json::array({{{"id", "ps1"},
                                               {"fingerprint", "fp-ps1"},
                                               {"title", "污水站运行日报"},
                                               {"domain", "operations"},
                                               {"objectName", "1号污水处理站"},
                                               {"outletName", "废水总排口 DW001"},
                                               {"period", day(7) + " 至 " + day(1)},
                                               {"recordIds", Json::array({"m2", "m3", "g1", "hidden-1", "gone-1"})},
                                               {"reviewState", "pending"},
                                               {"canReview", true}},
                                              {{"id", "ps2"},
                                               {"fingerprint", "fp-ps2"},
                                               {"domain", "operations"},
                                               {"objectName", "1号污水处理站"},
                                               {"period", day(14) + " 至 " + day(8)},
                                               {"recordIds", Json::array({"m9"})},
                                               {"reviewState", "reviewed"},
                                               {"canReview", false}}});
}

// Answers the two period actions and returns an empty optional for any other. Both work on the
// workbench's "periodSummaries" and on "period_reviews", which keeps the reason given for each
// reviewed period.
std::optional<server::ServerReply> answerPeriodRecords(DevState &state, const QString &action, const nlohmann::ordered_json &fields) {
  Json &workbench = state.document(QStringLiteral("enterprise_workbench"));
  if (action == u"period_records") {
    // The period the board lists, with the records of its own ids: its count is the board's.
    const Json *asked = nullptr;
    for (const Json &summary : workbench["periodSummaries"]) {
      if (text(summary, "id") == text(fields, "summaryId")) asked = &summary;
    }
    if (!asked) return DevService::error(QStringLiteral("运行周期不存在"), 404);
    const Json ids = asked->value("recordIds", Json::array());
    Json items = Json::array();
    for (const Json &id : ids) {
      const QString wanted = QString::fromStdString(id.get<std::string>());
      // Hidden ids are reported without their record, so the caller can count them but not show
      // them.
      if (wanted.startsWith(u"hidden")) {
        items.push_back(Json{{"recordId", id}, {"state", "hidden"}});
        continue;
      }
      // An id that matches no record adds no item. For "ps1" the five ids therefore give four
      // items: "m2", "m3" and "g1" available, "hidden-1" hidden, and nothing for "gone-1".
      // "recordCount" still says 5.
      for (const Json &record : workbench["recentRecords"]) {
        if (text(record, "id") == wanted)
          items.push_back(Json{{"recordId", id}, {"state", "available"}, {"record", record}});
      }
    }
    const Json &reviewed = state.document(QStringLiteral("period_reviews"));
    // A period counts as reviewed if its summary says so or if a review is stored under its id.
    // The review document may not exist yet, hence the is_object test before contains.
    const bool done = text(*asked, "reviewState") == u"reviewed" ||
                      (reviewed.is_object() && reviewed.contains(asked->value("id", "")));
    return DevService::ok(Json{{"summary",
                                {{"id", (*asked)["id"]},
                                 {"fingerprint", (*asked)["fingerprint"]},
                                 {"period", (*asked)["period"]},
                                 {"recordIds", ids},
                                 {"recordCount", ids.size()},
                                 {"integrity", done ? "complete" : "partial"},
                                 {"hasAbnormality", true},
                                 {"canReview", !done}}},
                               {"items", items}});
  }
  if (action == u"review_period") {
    Json &reviews = state.document(QStringLiteral("period_reviews"));
    if (!reviews.is_object()) reviews = Json::object();
    // The reason is stored under the period's id, and that key is what "period_records" looks for;
    // a missing reason is kept as an empty string.
    reviews[text(fields, "summaryId").toStdString()] = fields.value("reason", "");
    // The board's period shows as reviewed from the next workbench on.
    for (Json &summary : workbench["periodSummaries"]) {
      if (text(summary, "id") != text(fields, "summaryId")) continue;
      summary["reviewState"] = "reviewed";
      summary["canReview"] = false;
    }
    return DevService::ok(Json{{"reviewed", true}});
  }
  return std::nullopt;
}

// --- The record screen: form templates per domain and object, and "save_record" with revisions,
// conflicts and repeated request ids.

void addRecordScreenDemo(nlohmann::ordered_json &workbench) {
  // An absent "assets" key becomes null here: the loop below then runs zero times and push_back
  // turns it into an array.
  Json &assets = workbench["assets"];
  // The business demo may hold these objects already: one row per id, which gains the keys it
  // lacks (the record screen finds the waste store by its "domain").
  const auto addAsset = [&assets](Json asset) {
    for (Json &held : assets) {
      if (!held.is_object() || held.value("id", std::string()) != asset.value("id", std::string())) continue;
      for (auto it = asset.begin(); it != asset.end(); ++it) {
        // Just the absent keys are filled in, so an "o1" that is already there keeps its own name
        // and code.
        if (!held.contains(it.key())) held[it.key()] = it.value();
      }
      return;
    }
    assets.push_back(std::move(asset));
  };
  addAsset(Json{{"id", "e1"}, {"name", "1号曝气风机"}, {"type", "equipment"}});
  addAsset(Json{{"id", "o1"}, {"name", "废水总排口 DW001"}, {"type", "outlet"}});
  addAsset(Json{{"id", "w1"}, {"name", "危废暂存间"}, {"type", "facility"}, {"domain", "waste"}});
  // "run_hours" and "current" are also the keys automaticRecordSource supplies. Renaming one here
  // without the other would cut the link between the form and the automatic record.
  const Json runFields = Json::array(
      {{{"key", "state"}, {"label", "运行状态"}, {"type", "select"}, {"required", true},
        {"options", Json::array({"正常运行", "停机检修", "故障"})}},
       {{"key", "current"}, {"label", "电流"}, {"type", "number"}, {"unit", "A"}, {"required", true}},
       {{"key", "temperature"}, {"label", "轴承温度"}, {"type", "number"}, {"unit", "℃"}},
       // Taken from the fan's automatic records, so the form offers linking one.
       {{"key", "run_hours"}, {"label", "运行时长"}, {"type", "number"}, {"unit", "h"}, {"source", "automatic"}},
       {{"key", "remark"}, {"label", "巡检情况"}, {"type", "text"}}});
  Json &templates = workbench["formTemplates"];
  // Templates are appended without a check by id, unlike the assets, so this should run once per
  // workbench. This one applies to equipment such as "e1" through its "objectType".
  templates.push_back(Json{{"id", "tpl-fan"}, {"templateId", "tpl-fan"}, {"version", 2}, {"name", "风机运行记录表"}, {"status", "active"},
                           {"business", "operations"}, {"recordKind", "record"}, {"objectType", "equipment"}, {"fields", runFields}});
  templates.push_back(Json{{"id", "tpl-station"}, {"templateId", "tpl-station"}, {"version", 1}, {"name", "污水站运行日报"},
                           {"status", "active"}, {"business", "operations"}, {"recordKind", "record"}, {"objectType", "facility"},
                           {"fields", Json::array({{{"key", "inflow"}, {"label", "进水量"}, {"type", "number"}, {"unit", "m³"}, {"required", true}},
                                                   {{"key", "cod"}, {"label", "出水 COD"}, {"type", "number"}, {"unit", "mg/L"}},
                                                   {{"key", "remark"}, {"label", "运行情况"}, {"type", "text"}}})}});
  // This template has no "objectType"; its business "waste" is the same word as the "domain" of
  // the waste store "w1".
  templates.push_back(Json{{"id", "tpl-waste"}, {"templateId", "tpl-waste"}, {"version", 1}, {"name", "危废入库记录"}, {"status", "active"},
                           {"business", "waste"}, {"recordKind", "record"},
                           {"fields", Json::array({{{"key", "kind"}, {"label", "危废类别"}, {"type", "text"}, {"required", true}},
                                                   {{"key", "amount"}, {"label", "入库量"}, {"type", "number"}, {"unit", "kg"}, {"required", true}}})}});
  // Ties the task "t1" to the station template. With no tasks in the workbench the loop does
  // nothing.
  for (Json &task : workbench["routineTasks"]) {
    if (text(task, "id") == u"t1") task["formTemplateId"] = "tpl-station";
  }
}

// The source of one of the facilities' automatic records (ids 101 to 108, as the automatic records
// list has them; 101 still recording, 102 with gaps) as the record screen takes it over.
std::optional<Json> automaticRecordSource(const QString &recordId) {
  bool ok = false;
  const int id = recordId.toInt(&ok);
  // Text that is not a number, or a number outside the range, gives no source; the caller then
  // saves the record without one.
  if (!ok || id < 101 || id > 108) return std::nullopt;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // The hours follow from the id, and the times are set to fit them. Id 103 gives 3 hours: started
  // 4 hours ago, ended 1 hour ago. Id 101 started an hour ago, still shows 0 hours and gets no
  // "endedAt".
  const int hours = id == 101 ? 0 : id - 100;
  Json source{{"id", id},
              {"title", "1号生产线运行记录 " + std::to_string(id)},
              {"recordStatus", id == 101 ? "running" : "complete"},
              {"dataCompleteness", id == 102 ? "partial" : "complete"},
              {"startedAt", now.addSecs(-3600 * (hours + 1)).toString(Qt::ISODate).toStdString()},
              {"values", {{"run_hours", {{"value", hours}, {"source", "automatic"}, {"unit", "h"}}},
                          {"current", {{"value", 41.37}, {"source", "automatic"}, {"unit", "A"}}}}}};
  if (id != 101) source["endedAt"] = now.addSecs(-3600).toString(Qt::ISODate).toStdString();
  return source;
}

// NOLINTNEXTLINE(readability-function-size): the record screen's demo actions in one place, long before now
std::optional<server::ServerReply> answerRecordScreen(DevState &state, const QString &action,
                                                      const nlohmann::ordered_json &body,
                                                      const nlohmann::ordered_json &actor) {
  // Handles "record", "review_record_revision" and "save_record". A submitted record moves through
  // them in a cycle: saving it again parks the new values as a pending revision, and the review
  // applies or drops them.
  Json &workbench = state.document(QStringLiteral("enterprise_workbench"));
  // The worker's own records ("wr1") are in the worker's workbench (work_routes.cpp).
  auto findRecord = [&workbench, &state](const QString &id) -> Json * {
    Json &worker = state.document(QStringLiteral("enterprise_workbench_worker"));
    for (Json *bench : {&workbench, &worker}) {
      // Tested with contains, because indexing a missing key would add a null "recentRecords" to
      // the document just by searching it.
      if (!bench->is_object() || !bench->contains("recentRecords")) continue;
      for (Json &row : (*bench)["recentRecords"]) {
        // The manager's workbench is searched first, then the worker's. An empty id matches
        // nothing; otherwise it would hit any row that has no id.
        if (!id.isEmpty() && text(row, "id") == id) return &row;
      }
    }
    return nullptr;
  };
  if (action == u"record") {
    Json *row = findRecord(text(body, "id"));
    if (row == nullptr) return DevService::error(QStringLiteral("记录不存在或已删除"), 404, 404);
    // The defaults below go into a copy for the answer and are not stored. Generated records need
    // them, since the demo ones have neither a form nor values.
    Json record = *row;
    if (!record.contains("formSnapshot") || !record["formSnapshot"].is_object()) record["formSnapshot"] = Json{{"id", "free"}, {"fields", Json::array()}};
    if (!record.contains("values") || !record["values"].is_object()) record["values"] = Json::object();
    if (record.contains("generationKey") && !record.contains("manualSupplements")) record["manualSupplements"] = Json::object();
    return DevService::ok(Json{{"formRecord", record}});
  }
  if (action == u"review_record_revision") {
    Json *row = findRecord(text(body, "id"));
    if (row == nullptr) return DevService::error(QStringLiteral("记录不存在或已删除"), 404, 404);
    if (!row->contains("pendingRevision")) return DevService::error(QStringLiteral("该记录没有待审批修订"), 409, 409);
    // A row without a revision counts as 0, so the caller must send 0 for it; leaving the key out
    // gives null, which does not match.
    if (body.value("expectedRevision", Json()) != row->value("revision", Json(0))) {
      return DevService::error(QStringLiteral("记录已被他人更新，请刷新后重试"), 409, 409);
    }
    if (text(body, "decision") == u"approve") {
      const Json pending = (*row)["pendingRevision"];
      // The pending values replace the stored ones as a whole; nothing is merged key by key.
      if (pending.contains("values") && pending["values"].is_object()) (*row)["values"] = pending["values"];
      (*row)["successfulRevisionCount"] = row->value("successfulRevisionCount", 0) + 1;
    }
    // Any decision other than "approve" just drops the pending revision. The revision rises in
    // both cases: a record at 1 goes to 2 when the change is handed in and to 3 when it is
    // decided, so copies loaded earlier become stale.
    row->erase("pendingRevision");
    (*row)["revision"] = row->value("revision", 0) + 1;
    return DevService::ok(Json{{"id", text(*row, "id").toStdString()}, {"decision", body.value("decision", "")}});
  }
  if (action != u"save_record") return std::nullopt;
  Json &requests = state.document(QStringLiteral("record_requests"));
  if (!requests.is_object()) requests = Json::object();
  // Answers are kept by request id and looked up before the revision check. A repeated save still
  // carries the old "expectedRevision" and would otherwise be refused because of its own first
  // run.
  const std::string requestId = text(body, "requestId").toStdString();
  // A repeated request id is the same save: the first answer again.
  if (requests.contains(requestId)) return DevService::ok(requests[requestId]);
  Json &records = workbench["recentRecords"];
  Json *existing = nullptr;
  const QString id = text(body, "id");
  for (Json &row : records) {
    if (!id.isEmpty() && text(row, "id") == id) existing = &row;
  }
  if (!id.isEmpty() && existing == nullptr) return DevService::error(QStringLiteral("记录不存在或已删除"), 404, 404);
  // The revision is checked before anything is changed, so a refused save leaves the stored record
  // as it was.
  if (existing != nullptr && body.value("expectedRevision", Json()) != existing->value("revision", Json(0))) {
    return DevService::error(QStringLiteral("记录已被他人更新，请刷新后重试"), 409, 409);
  }
  // A revision of a submitted record waits for the manager's review.
  if (existing != nullptr && text(*existing, "status") == u"submitted" && text(body, "status") == u"submitted") {
    // One revision may wait at a time; the next is refused until the first is decided. The record
    // goes on showing its old values meanwhile, since the new ones are held under
    // "pendingRevision" with the reason and the person's name.
    if (existing->contains("pendingRevision")) return DevService::error(QStringLiteral("已有待审批修订"), 409, 409);
    (*existing)["pendingRevision"] = Json{{"actorName", actor.value("name", "")},
                                          {"reason", body.value("reason", "")},
                                          {"values", body.value("values", Json::object())}};
    (*existing)["revision"] = existing->value("revision", 0) + 1;
    requests[requestId] = *existing;
    return DevService::ok(*existing);
  }
  // Changes are made on a copy and written back near the end. Nothing is added to the list before
  // that, so `existing` stays valid until then.
  Json record = existing != nullptr ? *existing : Json::object();
  for (auto it = body.begin(); it != body.end(); ++it) {
    // These keys belong to the request, not the record. The rest of the body replaces the stored
    // keys one by one, and keys that were not sent keep their value.
    if (it.key() == "action" || it.key() == "contextId" || it.key() == "enterpriseId" || it.key() == "requestId" ||
        it.key() == "expectedRevision" || it.key() == "expectedConfigurationRevision")
      continue;
    record[it.key()] = it.value();
  }
  // The automatic values come from the linked automatic record, not from the form.
  if (const auto linked = body.find("sourceAutomaticRecordId"); linked != body.end() && linked->is_number_integer()) {
    if (const std::optional<Json> source = automaticRecordSource(QString::number(linked->get<qint64>()))) {
      if (!record["values"].is_object()) record["values"] = Json::object();
      for (auto it = (*source)["values"].begin(); it != (*source)["values"].end(); ++it) {
        // A value from the form wins; the linked record only fills gaps. With automatic record 103
        // and a form that gives a current of 40 and no run time, the result is a current of 40,
        // not 41.37, and "run_hours" 3.
        if (!record["values"].contains(it.key())) record["values"][it.key()] = it.value();
      }
      record["automaticSource"] = *source;
    }
  }
  if (existing == nullptr) {
    // The number is the list's length plus one, so with 22 records held the new one is "rs23". It
    // stays unique as long as no record is removed from the list.
    record["id"] = "rs" + std::to_string(records.size() + 1);
    record["actorUserId"] = actor.value("userId", 0);
    // The person is set after the body was merged, so the signed-in actor replaces any name the
    // body sent for a new record.
    record["actorName"] = actor.value("name", "");
    record["revisionRequiresApproval"] = true;
    record["canReviewRevision"] = true;
  }
  // Counted from the stored row and not from the merged copy, which may have taken a "revision"
  // from the body. A new record starts at 1.
  record["revision"] = (existing != nullptr ? existing->value("revision", 0) : 0) + 1;
  // The record carries its enterprise and its object's outlet, as the formal document names them.
  if (!record.contains("displayEnterpriseName") && workbench.contains("enterpriseName")) {
    record["displayEnterpriseName"] = workbench["enterpriseName"];
  }
  const auto assetOf = [&workbench](const QString &type, const QString &assetId) -> const Json * {
    for (const Json &asset : workbench["assets"]) {
      // An empty type matches any asset, so a record without "objectType" still finds its object
      // by id alone.
      if (text(asset, "id") == assetId && (type.isEmpty() || text(asset, "type") == type)) return &asset;
    }
    return nullptr;
  };
  if (const Json *object = assetOf(text(record, "objectType"), text(record, "objectId"))) {
    // Begins with the snapshot the record already has and overwrites the names, so its other keys
    // survive. If the object is not among the assets, the snapshot is not touched.
    Json snapshot = record.contains("objectSnapshot") && record["objectSnapshot"].is_object() ? record["objectSnapshot"] : Json::object();
    snapshot["objectName"] = object->value("name", "");
    // An outlet stands for itself; any other object leads to its outlet through "outletId".
    // Without such a link no outlet name is written.
    const Json *outlet = text(*object, "type") == u"outlet" ? object : assetOf(QStringLiteral("outlet"), text(*object, "outletId"));
    if (outlet != nullptr) {
      const QString code = text(*outlet, "code");
      // Name and code are joined by a space, so code "DW001" follows the name; without a code the
      // name stands alone, with no space after it.
      snapshot["outletName"] = (text(*outlet, "name") + (code.isEmpty() ? QString() : QStringLiteral(" ") + code)).toStdString();
    }
    record["objectSnapshot"] = snapshot;
    if (!record.contains("objectName")) record["objectName"] = object->value("name", "");
  }
  for (const Json &form : workbench["formTemplates"]) {
    // The whole template is copied into the record, so a later change to the template leaves the
    // form of saved records as it was. This also replaces any "formSnapshot" the body sent. An
    // unknown template id changes nothing.
    if (record.contains("formTemplateId") && form.value("id", Json()) == record["formTemplateId"]) record["formSnapshot"] = form;
  }
  if (existing != nullptr) {
    *existing = record;
  } else {
    // New records go to the front, so the list reads newest first.
    records.insert(records.begin(), record);
  }
  // "taskCompletion" is added to the answer alone; the stored record above does not carry it.
  Json reply = record;
  // Drafts do not count towards a task. Revising a submitted record returns earlier as a pending
  // revision, so a record is not counted again for being corrected.
  if (text(record, "status") == u"submitted" && record.contains("routineTaskId")) {
    // A task, the manager's or the worker's (work_routes.cpp), completes with its expected count
    // and says so: "已填 1/1 份" is not left "未完成".
    const auto count = [&](Json &tasks) {
      for (Json &task : tasks) {
        if (text(task, "id") != text(record, "routineTaskId")) continue;
        task["submittedCount"] = task.value("submittedCount", 0) + 1;
        // Without "expectedCount" one record completes the task. If 2 are expected, the first
        // submission makes it 1 of 2 and leaves the state alone; the second reaches 2 and
        // completes it.
        if (task["submittedCount"].get<int>() >= task.value("expectedCount", 1)) {
          task["state"] = "completed";
          task["overdue"] = false;
          reply["taskCompletion"] = Json{{"id", task["id"]}, {"state", "completed"}};
        }
      }
    };
    count(workbench["routineTasks"]);
    Json &worker = state.document(QStringLiteral("enterprise_workbench_worker"));
    // The worker's workbench may not exist yet, hence the checks. The address comparison keeps one
    // submission from being counted twice if both names lead to the same document.
    if (worker.is_object() && worker.contains("routineTasks") && &worker != &workbench) count(worker["routineTasks"]);
  }
  // The finished answer is stored, including "taskCompletion", so a repeated request gets the same
  // reply without the task being counted again.
  requests[requestId] = reply;
  return DevService::ok(reply);
}

void registerRecordsRoutes(DevService &service) {
  // Both handlers hold a copy of this shared pointer, which keeps the routes object alive as long
  // as either is registered. Creating it also seeds the demo reports.
  auto routes = std::make_shared<RecordsRoutes>(service.state());
  service.on("*", kReportsPath, [routes](const ServerRequest &request) { return routes->handleReports(request); });
  service.on("POST", kSharePath, [routes](const ServerRequest &request) { return routes->handleShare(request); });
}

}  // namespace veltro::dev

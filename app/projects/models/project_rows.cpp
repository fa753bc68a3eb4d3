/*
 * Holds the fixed choice tables of the project pages and reads project rows and smart creation
 * jobs out of JSON. The readers are tolerant: a missing or wrongly typed value becomes an empty
 * text, an empty list, a zero or an unknown status, so callers need not check the shape first.
 * Most of them build on the few small helpers for ids, texts and object lists, and none keeps
 * state beyond constants built on first use.
 */
#include "projects/models/project_rows.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>
#include "foundation/text/shared_texts.h"

namespace veltro::projects {

// Each table pairs a stored key with its label. It is built on the first call and lives until the
// program ends, so the reference may be kept.
const ChoiceTable &projectStages() {
  static const ChoiceTable table{{"unconfirmed", "待确认"}, {"planning", "拟建"},    {"constructing", "在建"},
                                 {"operating", "已投产"},   {"accepted", "已验收"}, {"renovating", "改建／扩建"}};
  return table;
}

const ChoiceTable &certificateStatuses() {
  static const ChoiceTable table{{"available_not_provided", "已有，待提供"},
                                 {"in_progress", "办理中"},
                                 {"other_or_historical", "历史项目或其他凭证"},
                                 {"unknown", "待确认"}};
  return table;
}

const ChoiceTable &procedureTypes() {
  static const ChoiceTable table{
      {"project_filing", "项目备案"},        {"eia_report", "环评编制"},
      {"eia_approval", "环评审批"},          {"eia_registration", "环评登记备案"},
      {"change_analysis", "适用变动分析"},   {"construction_operational", "建设投产"},
      {"permit_application", "排污许可申请"}, {"permit_issued", "排污许可证"},
      {"pollution_registration", "排污登记"}, {"emergency_plan_record", "应急预案备案"},
      {"acceptance_testing", "验收检测"},    {"acceptance", "三同时验收"},
      {"other", "其他手续"}};
  return table;
}

const ChoiceTable &datePrecisions() {
  static const ChoiceTable table{{"unknown", "未记载"}, {"year", "年"}, {"month", "年月"}, {"day", "年月日"}};
  return table;
}

const ChoiceTable &assetTypes() {
  static const ChoiceTable table{
      {"outlet", "排放口"}, {"system", "治理系统"}, {"unit", "治理单元"}, {"equipment", "设备"}, {"process", "生产工序"}};
  return table;
}

const ChoiceTable &assetChanges() {
  static const ChoiceTable table{{"construction", "建设"}, {"renovation", "局部改造"}, {"replacement", "更换"},
                                 {"decommission", "停用"}, {"rename", "更名"},         {"relocation", "迁移"},
                                 {"cancellation", "注销"}, {"update", "资料更新"}};
  return table;
}

bool hasChoice(const ChoiceTable &table, const QString &key) {
  return std::any_of(table.begin(), table.end(), [&](const auto &entry) { return entry.first == key; });
}

// An unknown key is shown as it is, so a value outside the table stays visible instead of turning
// blank.
QString choiceLabel(const ChoiceTable &table, const QString &key) {
  for (const auto &[k, label] : table) {
    if (k == key) return label;
  }
  return key;
}

std::optional<qint64> fileIdOf(const Json &value) {
  // Tested first because an unsigned number also passes the integer test below, where a value over
  // the signed limit would wrap to a negative id. 9223372036854775808, one above that limit, is
  // refused.
  if (value.is_number_unsigned()) {
    const auto number = value.get<quint64>();
    if (number > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(number);
  }
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_string()) return json::parseWholeNumber(json::qstr(value.get<std::string>()));
  // Fractions, booleans, null and containers are no ids.
  return std::nullopt;
}

// Unreadable entries are skipped, so the answer can be shorter than the array and positions need
// not match. Repeated ids are kept.
QList<qint64> fileIdsOf(const Json *value) {
  QList<qint64> ids;
  if (value == nullptr || !value->is_array()) return ids;
  for (const Json &entry : *value) {
    if (const auto id = fileIdOf(entry)) ids.append(*id);
  }
  return ids;
}

// Missing and null both read as empty, so null never appears as a word.
QString idText(const Json *value) {
  if (value == nullptr || value->is_null()) return {};
  return json::textOf(*value);
}

QString textAt(const Json &row, std::string_view key) { return idText(json::find(row, key)); }

// Answers a reference without copying: either to the caller's value, which must outlive its use,
// or to one shared empty array.
const Json &listOrEmpty(const Json *value) {
  static const Json empty = Json::array();
  return value != nullptr && value->is_array() ? *value : empty;
}

// Copies the objects and drops other entries, so code that takes the rows can look up keys without
// a type check.
QList<Json> mapRows(const Json *value) {
  QList<Json> rows;
  if (value == nullptr || !value->is_array()) return rows;
  for (const Json &entry : *value) {
    if (entry.is_object()) rows.append(entry);
  }
  return rows;
}

// Chooses the event that dates a project: the earliest start of operation, else the earliest
// filing, else the earliest dated event of any type. A filing of 2020-03 therefore wins over
// another event of 2019-05. Events without a date are passed over.
std::optional<Json> projectKeyEvent(const Json &project) {
  const Json *events = json::find(project, "procedureEvents");
  if (events == nullptr || !events->is_array()) return std::nullopt;
  // The first of the dated events stably sorted by their date text, of each rank, is the one with
  // the smallest text and, among equal texts, the earliest in the list: one pass, no copies. (Date
  // texts are compared as UTF-8, which orders them as their characters.)
  enum Rank { Operational, Filing, Any, Ranks };
  const Json *best[Ranks] = {nullptr, nullptr, nullptr};
  // Copies rather than views, because a date that is not a string is held in owned, which a later
  // event overwrites.
  std::string bestAt[Ranks];
  std::string owned;
  for (const Json &event : *events) {
    if (!event.is_object()) continue;
    const Json *value = json::find(event, "occurredAt");
    if (value == nullptr || value->is_null()) continue;
    std::string_view at;
    if (value->is_string()) {
      // Views the string inside the JSON, which the caller keeps alive, so the usual case needs no
      // conversion.
      at = value->get_ref<const std::string &>();
    } else {
      owned = json::textOf(*value).toStdString();
      at = owned;
    }
    if (at.empty()) continue;
    const Json *type = json::find(event, "type");
    const std::string_view kind = type != nullptr && type->is_string() ? std::string_view(type->get_ref<const std::string &>()) : std::string_view();
    const auto offer = [&](Rank rank) {
      // Only a strictly smaller text replaces the best, so the earlier of two events with equal
      // dates stays.
      if (best[rank] != nullptr && !(at < bestAt[rank])) return;
      best[rank] = &event;
      bestAt[rank] = at;
    };
    if (kind == "construction_operational") offer(Operational);
    if (kind == "project_filing") offer(Filing);
    // Each dated event competes here too, whatever its type, which makes this the fallback.
    offer(Any);
  }
  // The array follows the order of Rank, so the first one filled has the highest priority.
  for (const Json *event : best) {
    if (event != nullptr) return *event;
  }
  return std::nullopt;
}

// The project's own filing date is used only when no event has a date. None, rather than an empty
// text, says that there is no date at all.
std::optional<QString> projectDateText(const Json &project) {
  if (const auto event = projectKeyEvent(project)) return textAt(*event, "occurredAt");
  const QString filing = textAt(project, "filingAt");
  if (!filing.isEmpty()) return filing;
  return std::nullopt;
}

// The comparison is exact; a missing, non-text or new status becomes Unknown, which does not count
// as running.
SmartJobStatus smartJobStatus(const Json &job) {
  const Json *status = json::find(job, "status");
  if (status == nullptr || !status->is_string()) return SmartJobStatus::Unknown;
  const std::string &text = status->get_ref<const std::string &>();
  if (text == "queued") return SmartJobStatus::Queued;
  if (text == "running") return SmartJobStatus::Running;
  if (text == "ready") return SmartJobStatus::Ready;
  if (text == "confirmed") return SmartJobStatus::Confirmed;
  if (text == "failed") return SmartJobStatus::Failed;
  return SmartJobStatus::Unknown;
}

QString smartJobStatusLabel(SmartJobStatus status) {
  switch (status) {
    case SmartJobStatus::Queued: return QStringLiteral("等待处理");
    case SmartJobStatus::Running: return QStringLiteral("正在识别");
    case SmartJobStatus::Ready: return QStringLiteral("待确认");
    case SmartJobStatus::Confirmed: return QStringLiteral("已确认");
    case SmartJobStatus::Failed: return kit::texts::processingFailed();
    case SmartJobStatus::Unknown: break;
  }
  // Unknown leaves the switch and gets this neutral text.
  return QStringLiteral("状态待确认");
}

// A queued job counts as running, since its result is still to come.
bool smartJobRunning(const Json &job) {
  const SmartJobStatus status = smartJobStatus(job);
  return status == SmartJobStatus::Queued || status == SmartJobStatus::Running;
}

QString smartJobTitle(const Json &job) {
  const QString title = textAt(job, "title");
  return title.isEmpty() ? QStringLiteral("资料识别") : title;
}

QString smartJobId(const Json &job) { return textAt(job, "id"); }

// A missing or non-numeric revision reads as 0.
qint64 smartJobRevision(const Json &job) {
  const Json *revision = json::find(job, "revision");
  if (revision == nullptr || !revision->is_number()) return 0;
  // Saturates instead of wrapping: a revision near 2^64 must not read as -1.
  return json::integerValue(revision).value_or(0);
}

QList<Json> smartJobProposals(const Json &job) { return mapRows(json::find(job, "projects")); }

QList<Json> smartJobsOf(const Json &answer) { return mapRows(json::find(answer, "jobs")); }

// Looks in the proposal's fields first, then at its own name, then falls back to a fixed text.
QString smartProposalName(const Json &proposal) {
  const Json *fields = json::find(proposal, "fields");
  for (const Json &field : listOrEmpty(fields)) {
    if (!field.is_object()) continue;
    const Json *keyValue = json::find(field, "key");
    if (keyValue == nullptr || !keyValue->is_string()) continue;
    const std::string &key = keyValue->get_ref<const std::string &>();
    if (key == "name" || key == "title") {
      // A blank name counts as none: a proposal never shows an empty title.
      const Json *value = json::find(field, "value");
      if (value != nullptr && !value->is_null() && !json::textOf(*value).trimmed().isEmpty()) return json::textOf(*value);
      // The first field called name or title decides. If it is blank the search ends here and goes
      // on with the proposal's own name, without trying later fields.
      break;
    }
  }
  const Json *name = json::find(proposal, "name");
  if (name != nullptr && !name->is_null() && !json::textOf(*name).trimmed().isEmpty()) return json::textOf(*name);
  return QStringLiteral("待核对项目");
}

// Turns the list of key and value pairs into one object. When a key repeats the last one wins, and
// a field without a value is kept as null.
Json smartProposalFieldMap(const Json &proposal) {
  Json fields = Json::object();
  for (const Json &field : mapRows(json::find(proposal, "fields"))) {
    const Json *value = json::find(field, "value");
    fields[json::textOf(field.value("key", Json())).toStdString()] = value ? *value : Json();
  }
  return fields;
}

QStringList splitListText(const QString &text, bool dropRepeats) {
  // Covers the Chinese and Latin commas and line breaks. A Windows line end splits twice, and the
  // empty part between is dropped below.
  static const QRegularExpression separators(QStringLiteral("[、,，\\r\\n]"));
  QStringList parts;
  for (const QString &part : text.split(separators)) {
    const QString trimmed = part.trimmed();
    // Repeats are compared after trimming, with case counted. "a、b,, a" gives a, b when they are
    // dropped, and a, b, a when not; the first occurrence sets the order.
    if (trimmed.isEmpty() || (dropRepeats && parts.contains(trimmed))) continue;
    parts.append(trimmed);
  }
  return parts;
}

}  // namespace veltro::projects

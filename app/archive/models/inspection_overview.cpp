/*
 * Reads an inspection answer into a fixed set of nodes plus a report, so the workbench has a
 * complete list whatever the service sent. The overview parses the nodes it finds, then walks the
 * fixed key list, taking the matching node or a placeholder for each key. Large JSON parts are
 * moved from the answer into the nodes, and the const overloads copy their input first so that
 * both forms share one parser. After a moving read, the caller's JSON is partly emptied and should
 * not be read again.
 */
#include "archive/models/inspection_overview.h"

#include <algorithm>

namespace veltro::archive {

namespace {

// A scalar's text form ("3" for 3); null and absent give the fallback.
QString textOr(const Json *value, const QString &fallback) {
  // Unlike the archive's text reader, this one keeps blank text and does not trim, so an empty
  // state stays empty instead of becoming the fallback.
  if (!value || value->is_null()) return fallback;
  return json::textOf(*value);
}

}  // namespace

Json inspectionMap(const Json &value) { return json::objectOrEmpty(value); }

QList<Json> inspectionRows(const Json &value) {
  QList<Json> rows;
  if (!value.is_array()) return rows;
  for (const Json &element : value) {
    if (element.is_object()) rows << inspectionMap(element);
  }
  return rows;
}

QStringList inspectionTexts(const Json &value) {
  QStringList texts;
  if (!value.is_array()) return texts;
  for (const Json &element : value) {
    // Numbers and booleans are skipped rather than turned into text.
    if (!element.is_string()) continue;
    const QString text = json::qstr(element.get<std::string>());
    if (!text.trimmed().isEmpty()) texts << text;
  }
  return texts;
}

// The order is shared with the titles in InspectionNode::title(), which are picked by position; a
// key added or moved here needs the same change there.
const QStringList &inspectionNodeKeys() {
  static const QStringList keys{QStringLiteral("procedures"), QStringLiteral("layout"),
                                QStringLiteral("facilities"), QStringLiteral("operations"),
                                QStringLiteral("monitoring"), QStringLiteral("waste"),
                                QStringLiteral("disclosure")};
  return keys;
}

// The temporary copy selects the moving overload; passing map itself would call this function
// again without end.
InspectionNode InspectionNode::fromJson(const Json &map) { return fromJson(Json(map)); }

InspectionNode InspectionNode::fromJson(Json &&map) {
  InspectionNode node;
  if (!map.is_object()) return node;
  // A node without a key is taken as the report. In the node list it then matches none of the
  // fixed keys and is left out of the overview.
  node.key = textOr(json::find(map, "key"), QStringLiteral("report"));
  node.state = textOr(json::find(map, "state"), QStringLiteral("not_checked"));
  node.stage = textOr(json::find(map, "stage"), QString());
  const Json *stale = json::find(map, "stale");
  // Only a JSON boolean counts: the text "true" or the number 1 leaves the node not stale.
  node.stale = stale && stale->is_boolean() && stale->get<bool>();
  if (const Json *materials = json::find(map, "materials"); materials && materials->is_array()) {
    for (const Json &material : *materials)
      if (material.is_object()) node.materials << ArchiveMaterial::fromJson(material);
  }
  const Json *requirements = json::find(map, "requirements");
  node.requirements = inspectionTexts(requirements ? *requirements : Json());
  // The facts are the bulk of an overview: moved out of the answer, never copied.
  if (auto facts = map.find("businessFacts"); facts != map.end() && facts->is_array()) {
    node.businessFacts.reserve(static_cast<qsizetype>(facts->size()));
    for (Json &fact : *facts)
      if (fact.is_object()) node.businessFacts.append(std::move(fact));
  }
  // Anything but an object leaves the default empty object in place, so readers of the evidence
  // need no null check.
  if (auto evidence = map.find("enterpriseEvidence"); evidence != map.end() && evidence->is_object())
    node.enterpriseEvidence = std::move(*evidence);
  if (auto result = map.find("result"); result != map.end() && result->is_object()) node.result = std::move(*result);
  // The error may be plain text or an object with a text "message"; other shapes leave it unset.
  if (const Json *error = json::find(map, "error")) {
    if (error->is_string()) {
      node.error = json::qstr(error->get<std::string>());
    } else if (const Json *message = error->is_object() ? json::find(*error, "message") : nullptr;
               message && message->is_string()) {
      node.error = json::qstr(message->get<std::string>());
    }
  }
  return node;
}

InspectionNode InspectionNode::placeholder(const QString &key) {
  InspectionNode node;
  node.key = key;
  return node;
}

QString InspectionNode::title() const {
  static const char *const titles[] = {"环保手续", "平面布置图", "环保设施", "运维管理", "环境检测", "固废管理", "信息公开"};
  // An index of -1 means the key is not one of the seven, which covers "report" and any unfamiliar
  // key.
  const qsizetype index = inspectionNodeKeys().indexOf(key);
  return QString::fromUtf8(index < 0 ? "综合报告" : titles[index]);
}

QString InspectionNode::stateLabel() const {
  // Staleness is tested first and hides the state: a stale node that is running shows "需更新",
  // although busy() still returns true for it.
  if (stale || state == u"stale") return QStringLiteral("需更新");
  if (state == u"queued") return QStringLiteral("等待核查");
  if (state == u"running") return QStringLiteral("核查中");
  if (state == u"completed") return QStringLiteral("已有结果");
  if (state == u"needs_material") return QStringLiteral("待补资料");
  if (state == u"failed") return QStringLiteral("核查失败");
  return QStringLiteral("未核查");
}

QString InspectionNode::stageLabel() const {
  static const std::pair<const char16_t *, const char *> labels[] = {
      {u"queued", "排队等候"},
      {u"checking_inspection", "核对检查资料"},
      {u"checking_materials", "核对原件资料"},
      {u"checking_business", "核对日常事实"},
      {u"building_report", "汇总报告"},
      {u"waiting_model", "等待模型响应"},
      {u"waiting_next_window", "等待下一核查时段"},
      {u"inspection_completed", "核查完成"},
      {u"inspection_failed", "核查失败"},
  };
  for (const auto &[name, label] : labels) {
    if (stage == QStringView(name)) return QString::fromUtf8(label);
  }
  // An unfamiliar or empty stage gives no label, so raw service words do not reach the screen.
  return {};
}

InspectionOverview InspectionOverview::fromJson(const Json &answer) { return fromJson(Json(answer)); }

InspectionOverview InspectionOverview::fromJson(Json &&answer) {
  // This points into the answer instead of copying it, so that the moves below take the contents
  // out of the caller's own JSON.
  Json *body = &answer;
  if (answer.is_object()) {
    if (auto data = answer.find("data"); data != answer.end() && !data->is_null()) body = &*data;
  }
  QList<InspectionNode> parsed;
  InspectionNode report;
  if (body->is_object()) {
    if (auto nodes = body->find("nodes"); nodes != body->end() && nodes->is_array()) {
      for (Json &node : *nodes)
        if (node.is_object()) parsed << InspectionNode::fromJson(std::move(node));
    }
    // A null or otherwise non-object report yields a default node, the same as when the report is
    // absent.
    if (auto found = body->find("report"); found != body->end()) report = InspectionNode::fromJson(std::move(*found));
  }

  InspectionOverview overview;
  for (const QString &key : inspectionNodeKeys()) {
    // The first node with the key wins. Later duplicates and nodes with other keys are dropped,
    // and the service's own order has no effect.
    const auto found = std::find_if(parsed.begin(), parsed.end(), [&](const InspectionNode &n) { return n.key == key; });
    overview.nodes << (found == parsed.end() ? InspectionNode::placeholder(key) : std::move(*found));
  }
  overview.report = std::move(report);
  return overview;
}

InspectionOverview InspectionOverview::placeholders() {
  InspectionOverview overview;
  for (const QString &key : inspectionNodeKeys()) overview.nodes << InspectionNode::placeholder(key);
  return overview;
}

// The report counts as well: the overview stays busy while the report is queued or running, even
// if all seven nodes are finished.
bool InspectionOverview::busy() const {
  return report.busy() || std::any_of(nodes.cbegin(), nodes.cend(), [](const InspectionNode &n) { return n.busy(); });
}

}  // namespace veltro::archive

/*
 * Turns a visibility item and the server's list of actions into what the user sees and what is
 * sent back. Two answers steer nearly everything here: the kind the item concerns and whether it
 * is a record draft; the offered actions, labels, explanations, prefilled reasons and notices are
 * chosen from them. An item is either the resource itself or a request about a resource, and the
 * two shapes hold their ids and revisions under different keys, so the payload is built separately
 * for each. The functions keep no state and change nothing, so they can be called in any order.
 */
#include "widgets/business/enterprise_resource_visibility.h"

namespace veltro::business {

namespace {

// Treats a JSON null like an absent key, so callers need a single test for "no value".
const Json *field(const Json &item, std::string_view key) {
  const Json *value = json::find(item, key);
  return value && !value->is_null() ? value : nullptr;
}

QString textField(const Json &item, std::string_view key) {
  const Json *value = field(item, key);
  return value ? json::textOf(*value) : QString();
}

// Strict on type: a missing key, the string "true" and the number 1 all count as false.
bool isTrue(const Json &item, std::string_view key) {
  const Json *value = field(item, key);
  return value && value->is_boolean() && value->get<bool>();
}

// Unlike field(), gives a JSON null rather than a null pointer for an absent key, so the payload
// still carries the key, with null as its value.
Json valueOf(const Json &item, std::string_view key) {
  const Json *value = json::find(item, key);
  return value ? *value : Json();
}

}  // namespace

QString enterpriseVisibilityKind(const ResourceVisibilityItem &item) {
  if (!item.fromRequest) return item.resourceKind;
  const QString kind = textField(item.item, "resourceKind");
  return kind.isEmpty() ? item.resourceKind : kind;
}

bool enterpriseVisibilityIsDraft(const ResourceVisibilityItem &item) {
  // Tests the owner's kind, not the kind a request names.
  if (item.resourceKind != u"records") return false;
  if (item.fromRequest) return isTrue(item.item, "isDraftDeletion");
  const Json *draftResource = field(item.item, "isDraftResource");
  // Needs an explicit false; a missing or non-boolean flag does not rule a draft out. With status
  // "draft" and no generationKey the item is a draft, but adding isDraftResource: false makes it
  // none.
  const bool notDraftResource = draftResource && draftResource->is_boolean() && !draftResource->get<bool>();
  return textField(item.item, "status") == u"draft" && !field(item.item, "generationKey") && !notDraftResource;
}

// Walks the server's list and drops what this item or user may not use, so an action missing from
// that list is never added here. A missing or non-array list offers nothing, and entries that are
// not strings are skipped.
QStringList enterpriseVisibilityActions(const ResourceVisibilityItem &item) {
  QStringList offered;
  const Json *list = field(item.item, item.fromRequest ? "allowedActions" : "visibilityActions");
  if (!list || !list->is_array()) return offered;
  const bool draft = enterpriseVisibilityIsDraft(item);
  for (const Json &entry : *list) {
    if (!entry.is_string()) continue;
    const QString action = json::qstr(entry.get<std::string>());
    if (action == u"request_resource_hide") {
      if (!draft) continue;
    } else if (action == u"confirm_resource_hide" || action == u"reject_resource_hide" || action == u"restore_resource") {
      if (!item.canConfirm) continue;
      // A request offers a restore when it was confirmed and is the current source of the hiding;
      // a resource item skips this test and needs canConfirm alone.
      if (action == u"restore_resource" && item.fromRequest &&
          (textField(item.item, "state") != u"confirmed" || !isTrue(item.item, "isCurrentHideSource"))) {
        continue;
      }
    } else if (action != u"delete_draft") {
      // Unknown action names end here, so a new server action stays hidden until it gets a branch
      // of its own.
      continue;
    }
    offered.append(action);
  }
  return offered;
}

// Checks run from special to general: rejecting reads the same for each kind, then come the draft
// wordings, then the wordings by kind. For archive_views the noun gives "确认隐藏目录" and "恢复目录显示".
QString enterpriseVisibilityLabel(const ResourceVisibilityItem &item, const QString &action) {
  if (action == u"reject_resource_hide") return QStringLiteral("驳回申请");
  if (enterpriseVisibilityIsDraft(item)) {
    if (action == u"request_resource_hide" || action == u"delete_draft") return QStringLiteral("删除");
    if (action == u"confirm_resource_hide") return QStringLiteral("同意删除");
    if (action == u"restore_resource") return QStringLiteral("恢复草稿");
  }
  const QString kind = enterpriseVisibilityKind(item);
  const QString noun = kind == u"archive_views" ? QStringLiteral("目录")
                       : kind == u"archive_links" ? QStringLiteral("目录关联")
                                                  : QString();
  if (noun.isEmpty()) {
    if (action == u"confirm_resource_hide") return QStringLiteral("确认隐藏");
    if (action == u"restore_resource") return QStringLiteral("恢复显示");
    // Not expected from the server (a delete of something that is not a draft): said plainly.
    return QStringLiteral("删除");
  }
  if (action == u"restore_resource") return QStringLiteral("恢复") + noun + QStringLiteral("显示");
  // Stands after the restore check, because links have a confirm wording of their own but share
  // the restore wording built from the noun.
  if (kind == u"archive_links") return QStringLiteral("确认移出当前目录");
  return QStringLiteral("确认隐藏") + noun;
}

QString enterpriseVisibilityDetail(const ResourceVisibilityItem &item, const QString &action) {
  if (enterpriseVisibilityIsDraft(item)) {
    if (action == u"request_resource_hide") return QStringLiteral("提交删除申请，由企业管理员审批。");
    if (action == u"confirm_resource_hide") return QStringLiteral("核对草稿内容后，同意删除这份草稿。");
    if (action == u"reject_resource_hide") return QStringLiteral("驳回后保留这份草稿。");
    if (action == u"restore_resource") return QStringLiteral("恢复这份草稿。");
    return QStringLiteral("删除这份草稿？");
  }
  if (action == u"restore_resource") return QStringLiteral("恢复后重新显示原有资料与历史事实。");
  const QString kind = enterpriseVisibilityKind(item);
  if (kind == u"archive_links") return QStringLiteral("仅移出当前目录，原件和其它关联保留。");
  if (kind == u"archive_views") return QStringLiteral("隐藏当前逻辑目录，原件仍保留。");
  return QStringLiteral("隐藏后不在普通列表显示，历史事实和签名保留。");
}

QString enterpriseVisibilityTitle(const ResourceVisibilityItem &item, const QString &action) {
  if (action == u"request_resource_hide" && enterpriseVisibilityIsDraft(item)) return QStringLiteral("申请删除草稿");
  return enterpriseVisibilityLabel(item, action);
}

// An empty result means that no reason is suggested; that covers anything but a draft, and a
// draft's other actions.
QString enterpriseVisibilityPrefill(const ResourceVisibilityItem &item, const QString &action) {
  if (!enterpriseVisibilityIsDraft(item)) return {};
  if (action == u"delete_draft") return QStringLiteral("删除草稿");
  if (action == u"confirm_resource_hide") return QStringLiteral("同意删除草稿");
  return {};
}

Json enterpriseVisibilityPayload(const ResourceVisibilityItem &item, const QString &action, const QString &reason) {
  Json payload{{"reason", json::str(reason.trimmed())}};
  // Confirm and reject address the request, so expectedRevision is the request's own revision and
  // the resource's goes separately. For a request with revision 2 and resourceRevision 5 they send
  // expectedRevision 2 and expectedResourceRevision 5, while a restore of the same request sends
  // expectedRevision 5.
  if (action == u"confirm_resource_hide" || action == u"reject_resource_hide") {
    payload["requestCaseId"] = valueOf(item.item, "id");
    payload["expectedRevision"] = valueOf(item.item, "revision");
    payload["expectedResourceRevision"] = valueOf(item.item, "resourceRevision");
    return payload;
  }
  if (item.fromRequest) {
    payload["resourceKind"] = valueOf(item.item, "resourceKind");
    payload["resourceId"] = valueOf(item.item, "resourceId");
    payload["expectedRevision"] = valueOf(item.item, "resourceRevision");
  } else {
    payload["resourceKind"] = json::str(item.resourceKind);
    payload["resourceId"] = valueOf(item.item, "id");
    payload["expectedRevision"] = valueOf(item.item, "revision");
  }
  return payload;
}

QString enterpriseVisibilityNotice(const ResourceVisibilityItem &item, const QString &action) {
  if (action == u"request_resource_hide") return QStringLiteral("申请已提交，待企业管理员审批");
  if (action == u"reject_resource_hide") return QStringLiteral("已驳回申请");
  if (action == u"restore_resource") return QStringLiteral("已恢复显示");
  return enterpriseVisibilityIsDraft(item) ? QStringLiteral("草稿已删除") : QStringLiteral("已隐藏");
}

}  // namespace veltro::business

#pragma once
// The rules of the resource visibility actions: which of the server's actions a resource or a
// resource request offers to this user, their labels, explanation lines, prefilled reasons, the
// payload each action sends and the notice after it. The views that show and run them (buttons,
// icon or menu, the reason dialog, the loader) build on these; the server decides what is allowed,
// these rules only filter, name and shape it.

#include "foundation/json/json.h"

#include <QString>
#include <QStringList>

namespace veltro::business {

struct ResourceVisibilityItem {
  Json item;                 // a resource, or a resource request when fromRequest
  QString resourceKind;      // the owner's kind ("records", "business_entries", "archive_views", ...)
  bool fromRequest = false;
  bool canConfirm = false;   // the workbench capability "canConfirmResourceHide"
};

// The kind the item concerns: the request's "resourceKind" (the owner's kind when it has none).
[[nodiscard]] QString enterpriseVisibilityKind(const ResourceVisibilityItem &item);
// Whether the item is a record draft (only ever for the owner kind "records").
[[nodiscard]] bool enterpriseVisibilityIsDraft(const ResourceVisibilityItem &item);
// The offered actions, in the server's order.
[[nodiscard]] QStringList enterpriseVisibilityActions(const ResourceVisibilityItem &item);
[[nodiscard]] QString enterpriseVisibilityLabel(const ResourceVisibilityItem &item, const QString &action);
[[nodiscard]] QString enterpriseVisibilityDetail(const ResourceVisibilityItem &item, const QString &action);
// The dialog's title ("申请删除草稿" for a draft's delete request, else the label).
[[nodiscard]] QString enterpriseVisibilityTitle(const ResourceVisibilityItem &item, const QString &action);
[[nodiscard]] QString enterpriseVisibilityPrefill(const ResourceVisibilityItem &item, const QString &action);
// The payload of `action` with the trimmed reason; values as the item holds them.
[[nodiscard]] Json enterpriseVisibilityPayload(const ResourceVisibilityItem &item, const QString &action,
                                               const QString &reason);
// The notice after a confirmed action.
[[nodiscard]] QString enterpriseVisibilityNotice(const ResourceVisibilityItem &item, const QString &action);

}  // namespace veltro::business

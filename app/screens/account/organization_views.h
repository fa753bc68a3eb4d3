#pragma once
// Building blocks shared by the organization gate and the organization menu.

#include "widgets/account/organization_form.h"

class QWidget;

namespace veltro {
class OrganizationWorkspace;
}

namespace veltro::account {

class ActionRow;

// The create view's form: "单位名称", "例如：华东环保中心", "创建单位".
[[nodiscard]] OrganizationFormSpec createFormSpec();
// The join view's form: "单位邀请码", "请输入单位邀请码", "加入单位".
[[nodiscard]] OrganizationFormSpec joinFormSpec();
// The rounded badge with a building icon above the chooser's title.
[[nodiscard]] QWidget *createOrganizationBadge(QWidget *parent);
// A workspace tile: person icon for the personal space, building otherwise; the name in
// semi-bold on at most two lines ("单位" when empty); a forward arrow.
[[nodiscard]] ActionRow *createOrganizationTile(const OrganizationWorkspace &workspace, QWidget *parent);
// Cross-fades a view that just changed (180 ms), when the kit animates.
void fadeIn(QWidget *widget);

}  // namespace veltro::account

#pragma once
// The views the enterprise workspace hosts in its tabs and opens as pages, each behind a maker, so
// that the composition root decides which screen stands behind each place. Every maker takes the
// parent widget, the workspace state (services, identity test, callbacks) and a small request.
// defaultWorkspaceViews gives the program's views.

#include "foundation/json/json.h"

#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace veltro {
class AppContext;
}

namespace veltro::business {
struct WorkspacePageCallbacks;
class FacilityRowsFeed;
}

namespace veltro::workspace {

class EnterpriseWorkspace;

struct WorkspaceViewRequest {
  // The business section ("permits", "layout", "facilities", "operations", "monitoring", "waste",
  // "disclosure"); empty where the view has none.
  QString section;
  // The responsibility row the view is about, or none.
  std::optional<Json> responsibility;
  bool readOnly = false;
  // The configuration page's section, the facility of an operating record, and similar.
  int initialSection = 0;
  QString objectId;
  // The operating record page of a saved record (its id), and its starting object.
  QString recordId;
  // The configuration page's focus scope and the objects it offers.
  std::optional<Json> focus;
  QList<Json> objects;
  // A business page opened for one reference: its kind ("project", "asset", "business_entry") and id.
  std::optional<QString> referenceKind;
  std::optional<QString> referenceId;
  // The 日常管理 tab: the business page below the links to the workspace's other screens.
  bool entryLinks = false;
  // The site plan inside a runtime board: the board's facility rows, so that it reads none itself.
  std::shared_ptr<business::FacilityRowsFeed> facilityFeed;
};

using WorkspaceViewMaker =
    std::function<QWidget *(QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &request)>;

struct WorkspaceViews {
  WorkspaceViewMaker workbench;          // 我的工作: the employee workbench
  WorkspaceViewMaker board;              // its board view: managers' runtime board, others' operations
  WorkspaceViewMaker business;           // 日常管理 and the business page of a section
  WorkspaceViewMaker inspection;         // 环保迎检: the inspection workbench in its tab form
  WorkspaceViewMaker conversations;      // 对话
  WorkspaceViewMaker organization;       // 组织
  WorkspaceViewMaker configuration;      // the configuration page of a section (a page)
  WorkspaceViewMaker operatingRecord;    // the operating record page of a facility (a page)
  WorkspaceViewMaker automaticRecords;   // "设备自动运行记录" of a facility (a page)
  WorkspaceViewMaker devices;            // "设备运行" (a page)
  // The site plan view ("平面布置图") of the business page and, read-only, the inspection tab;
  // request.readOnly asks for the read-only form.
  WorkspaceViewMaker layout;
};

[[nodiscard]] WorkspaceViews defaultWorkspaceViews(AppContext &context);

// The links of the 日常管理 tab to the workspace's screens that no tab holds (the cases, requests,
// record entry, operation records, business entries, monitoring, runtime board, self-check,
// materials, EIA review and smart devices), each opened by its route; an unregistered route shows none.
// The identity ({"token", "contextId"}) goes to the screens that take it, the workspace's page
// callbacks to the case list and the record entry.
[[nodiscard]] QWidget *workspaceEntryLinks(QWidget *parent, AppContext &context, const QVariantMap &identity,
                                           const business::WorkspacePageCallbacks &callbacks);

// Opens one of those links from `from`. A page opened with the callbacks carries its route in the
// property kEntryLinkProperty, and opens again with reopenEntryLink after an ended sign-in.
void openEntryLink(AppContext &context, QWidget *from, const QString &route, const QVariantMap &identity,
                   const business::WorkspacePageCallbacks &callbacks);
void reopenEntryLink(EnterpriseWorkspace &workspace, QWidget *from, const QString &route);
inline constexpr char kEntryLinkProperty[] = "veltro.entryLink";

// A titled page around a body (the pages opened in the detail surface).
[[nodiscard]] QWidget *titledPage(const QString &objectName, const QString &title, QWidget *body);

}  // namespace veltro::workspace

#pragma once
// The inspection pages as the workspace placeholder offers them until the workspace shell builds
// them itself: the inspection tab ("环保迎检") and the AI self-check page ("AI自查"), each a page
// with its app bar around the workbench of the current identity context.

#include "archive/models/environmental_archive_models.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro {
class AppContext;
}

namespace veltro::archive {
class ApiEnvironmentalArchiveRepository;
}
namespace veltro::work {
class EnterpriseWorkService;
class GovernmentWorkspaceService;
}  // namespace veltro::work

namespace veltro::inspection {

inline constexpr char16_t kInspectionWorkbenchRoute[] = u"inspection.workbench";
inline constexpr char16_t kInspectionSelfCheckRoute[] = u"inspection.self-check";

inline constexpr char16_t kPermitCheckRoute[] = u"inspection.permit-check";

// What the workbench hands to the permit check: the plain form from the inspection tab, the
// maintenance form (self-check, "补充资料") from the self-check page.
struct PermitCheckEntry {
  QString contextId;
  std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> archive;
  std::function<bool()> isCurrent;
  bool maintenance = false;
  // Until the workspace shell gives its rule: managers may self-check and upload.
  bool canManage = false;
  std::function<void(const archive::ArchiveMaterial &)> openMaterial;
  // The workspace's special attachment upload; when set it replaces the page's own one (an empty
  // function: no upload).
  std::optional<std::function<QCoro::Task<std::optional<archive::ArchiveMaterial>>()>> uploadSpecialAttachment;
};
// Pushes the permit check screen over the current enterprise workspace.
void openPermitCheck(AppContext *context, QPointer<QWidget> from, PermitCheckEntry entry);
// The same screen for a surface of the caller's; null (after a snack bar over `from`) outside an
// enterprise workspace.
[[nodiscard]] QWidget *makePermitCheckPage(AppContext *context, QPointer<QWidget> from, PermitCheckEntry entry);

QCoro::Task<> openInspectionWorkbench(AppContext *context, QPointer<QWidget> from, bool selfCheck);
// What the workspace shell gives the workbench in its tab form; each one left empty keeps the
// page's own rule.
struct InspectionWorkbenchHooks {
  // Asked as well by the still-current test.
  std::function<bool()> isCurrent;
  std::optional<bool> canManage;
  std::function<void()> openPermitCheck;
  std::function<void(const archive::ArchiveMaterial &)> openMaterial;
  // The upload page; absent keeps the page's own queue upload.
  std::function<QCoro::Task<>()> upload;
  bool noUpload = false;
  // The site plan shown under the layout node (the page takes it); none: no site plan.
  std::function<QWidget *()> sitePlan;
  // The project timeline shown under the procedures node (the page takes it); none: no timeline.
  std::function<QWidget *()> projectTimeline;
  // The shell's openers (each may be left empty): the summary report's share screen, an object
  // link, a domain's business page, an outlet or device.
  std::function<void(const Json &result)> shareReport;
  std::function<void(const Json &ref)> openReference;
  std::function<QCoro::Task<>(QString domain)> maintain;
  std::function<bool(const QString &domain)> canMaintain;
  std::function<void(const Json &request)> openLayoutObject;
  QList<Json> assets;
  QList<Json> assetRuntimeItems;
  work::EnterpriseWorkService *workService = nullptr;
  // The workspace's result service (null once it is gone) for the summary report's share screen;
  // without it the page keeps one of its own, closed with the page.
  std::function<work::GovernmentWorkspaceService *()> results;
};
// The same workbench as a page of its own (with its app bar) or a tab's content (without). Null
// before sign-in and a chosen identity.
[[nodiscard]] QWidget *makeInspectionWorkbenchPage(AppContext *context, bool selfCheck, bool withBar,
                                                   InspectionWorkbenchHooks hooks, QWidget *parent);

}  // namespace veltro::inspection

/*
 * Lets the user choose archive files as materials and reads single files as materials.
 * pickBusinessMaterials() fixes the identity context before it opens the picker, hands the picker
 * a check against that context and applies the same check to the result, so a choice made under
 * one identity is not returned under another. openArchiveMaterialPicker() runs it for the route,
 * while readArchiveMaterial() works apart from both.
 */
#include "archive/screens/archive_material_picker_entry.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "account/providers/auth_provider.h"
#include "files/screens/managed_file_actions.h"
#include "archive/services/environmental_archive_repository.h"
#include "files/services/file_service.h"
#include "foundation/net/http_client.h"
#include "archive/widgets/inspection_archive_picker.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"

VELTRO_DECLARE_LOG_AREA(lcArchiveMaterialPicker)
VELTRO_LOG_AREA(lcArchiveMaterialPicker, "ArchiveMaterialPicker")

namespace veltro::archive {

QCoro::Task<std::optional<QList<ArchiveMaterial>>> pickBusinessMaterials(AppContext *context, QPointer<QWidget> from,
                                                                         QString title) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context->navigator();
  const QString contextId = context->auth().currentIdentityContextId().value_or(QString()).trimmed();
  if (!navigator || contextId.isEmpty()) {
    if (from) kit::showSnackBar(from, QStringLiteral("请先登录并选择工作身份。"));
    co_return std::nullopt;
  }
  QPointer<account::AuthProvider> auth(&context->auth());
  InspectionArchivePickerOptions options;
  options.contextId = contextId;
  options.isCurrent = [auth, contextId] {
    return auth && auth->currentIdentityContextId().value_or(QString()).trimmed() == contextId;
  };
  // Copied before options is moved into the picker call, because the check after the await needs a
  // function that still holds its target.
  const std::function<bool()> isCurrent = options.isCurrent;
  options.maxSelection = 100;
  options.title = title;
  QPointer<kit::Navigator> where(navigator);
  auto preview = [context, where, auth, contextId](const ArchiveMaterial &material) {
    // A preview can be asked for after the navigator or the provider has gone, hence the guards; a
    // file id of 0 or less opens nothing.
    if (!where || !auth || material.fileId <= 0) return;
    async::runDetached(lcArchiveMaterialPicker,
                       files::ManagedFileActions::openPreview(*context, where->currentPage(), material.fileListItem(),
                                                              contextId, auth->sessionToken(), {}));
  };
  std::optional<QList<ArchiveMaterial>> chosen = co_await openInspectionArchivePicker(
      navigator, std::make_shared<ApiEnvironmentalArchiveRepository>(context->auth()), &context->auth(),
      std::move(options), preview);
  // The wait lasts as long as the picker is open, so provider and context are tested again. An
  // empty list passes, as it is not nullopt.
  if (!chosen || !auth || !isCurrent()) co_return std::nullopt;
  co_return chosen;
}

QCoro::Task<ArchiveMaterial> readArchiveMaterial(QPointer<account::AuthProvider> auth, QString contextId, qint64 fileId,
                                                 bool cacheOnly) {
  if (!auth) throw std::runtime_error("signed out");
  // scope and service are locals of the coroutine, so they last until the detail has arrived.
  net::RequestScope scope;
  const files::FileService service(*auth, scope);
  const files::FileListItem row = cacheOnly ? co_await service.snapshots().getFileDetail(fileId, contextId)
                                            : co_await service.getFileDetail(fileId, contextId);
  ArchiveMaterial material;
  material.fileId = row.id.value_or(fileId);
  material.displayName = row.name.isEmpty() ? QStringLiteral("未命名资料") : row.name;
  material.originalName = row.originalName;
  material.size = row.size.value_or(0);
  co_return material;
}

QCoro::Task<> openArchiveMaterialPicker(AppContext *context, QPointer<QWidget> from, QVariant) {
  const std::optional<QList<ArchiveMaterial>> chosen = co_await pickBusinessMaterials(context, from);
  if (!chosen || !from) co_return;
  kit::showSnackBar(from, QStringLiteral("已选择 %1 份业务参考资料").arg(chosen->size()));
}

}  // namespace veltro::archive

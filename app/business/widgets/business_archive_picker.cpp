/*
 * Bridges the picker's untyped closing value to a typed list: the surface resumes the wait with a
 * QVariant, which is checked for type and then for being current.
 */
#include "business/widgets/business_archive_picker.h"

#include "account/providers/auth_provider.h"
#include "business/widgets/business_detail_surface.h"

namespace veltro::business {

QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> pickArchiveMaterialsInSurface(
    QWidget *context, std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> repository,
    QPointer<account::AuthProvider> account, archive::InspectionArchivePickerOptions options,
    archive::InspectionArchivePicker::PreviewMaterial previewMaterial) {
  const std::function<bool()> stillCurrent = options.isCurrent;
  const QVariant result = co_await openBusinessDetailSurface(context, [=]() -> QWidget * {
    auto *picker = new archive::InspectionArchivePicker(repository, account.data(), options, previewMaterial);
    QPointer<QWidget> page(picker);
    // Held weakly, so a close after the page is gone does nothing.
    picker->setCloser([page](const QVariant &value) {
      if (page) popBusinessPage(page, value);
    });
    return picker;
  });
  // Escape or a barrier click yields an invalid value, hence none; an empty list handed to the
  // closer stays an empty list.
  if (!result.isValid() || !result.canConvert<QList<archive::ArchiveMaterial>>()) co_return std::nullopt;
  // Asked only after the wait, as things may change while the picker is open; an unset check
  // counts as current.
  if (stillCurrent && !stillCurrent()) co_return std::nullopt;
  co_return result.value<QList<archive::ArchiveMaterial>>();
}

}  // namespace veltro::business

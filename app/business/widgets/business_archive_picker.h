#pragma once
// The archive picker opened as a page of the business detail surface (the inspection node views, the
// site plan recognition, the business pages), closing itself with its result.

#include "archive/widgets/inspection_archive_picker.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace veltro::account {
class AuthProvider;
}

namespace veltro::business {

// The chosen list, or none when the picker was closed without one or `options.isCurrent` no longer
// holds when it closed.
[[nodiscard]] QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> pickArchiveMaterialsInSurface(
    QWidget *context, std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> repository,
    QPointer<account::AuthProvider> account, archive::InspectionArchivePickerOptions options,
    archive::InspectionArchivePicker::PreviewMaterial previewMaterial);

}  // namespace veltro::business

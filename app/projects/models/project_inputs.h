#pragma once
// What the openers of the project, asset and smart creation pages hand them: the archive material
// picker, the material preview and the resolver of file ids (each a function the page asks after
// every wait), and the current test.

#include "archive/models/environmental_archive_models.h"

#include <QList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::projects {

// None when the picker was cancelled.
using PickMaterials = std::function<QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>>()>;
using OpenMaterial = std::function<QCoro::Task<>(archive::ArchiveMaterial)>;
// Resolves file ids afresh; ids it cannot resolve are missing from the answer.
using ProjectMaterials = std::function<QCoro::Task<QList<archive::ArchiveMaterial>>(QList<qint64>)>;
using IsCurrent = std::function<bool()>;

// The placeholder material of a file id with a shown name.
[[nodiscard]] archive::ArchiveMaterial placeholderMaterial(qint64 fileId, const QString &name);
// The original name, or the display name when the original name is blank.
[[nodiscard]] QString materialRowName(const archive::ArchiveMaterial &material);

}  // namespace veltro::projects

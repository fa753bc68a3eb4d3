#pragma once
// Choosing business reference materials from the archive of the current identity context, as the
// workspace offers it (title "选择业务参考资料", up to 100, starting empty). Until the workspace
// shell takes it over, the placeholder's entry opens it and says how many were chosen.

#include "archive/models/environmental_archive_models.h"

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro {
class AppContext;
}
namespace veltro::account {
class AuthProvider;
}

namespace veltro::archive {

inline constexpr char16_t kArchiveMaterialPickerRoute[] = u"archive.material-picker";

// Opens the picker on the navigator of `from` (the window's without one) for the current context;
// none when it was closed, no context is chosen or the identity changed meanwhile.
QCoro::Task<std::optional<QList<ArchiveMaterial>>> pickBusinessMaterials(
    AppContext *context, QPointer<QWidget> from, QString title = QStringLiteral("选择业务参考资料"));
// One archive file as a material, from its detail record read through the file metadata cache
// (`cacheOnly`: from the restored cache alone, FileMetadataCacheMiss when it holds none); the
// requested id stands in when the detail carries none. Failures reach the caller.
QCoro::Task<ArchiveMaterial> readArchiveMaterial(QPointer<account::AuthProvider> auth, QString contextId, qint64 fileId,
                                                 bool cacheOnly = false);
// The route's opener: picks and reports the count.
QCoro::Task<> openArchiveMaterialPicker(AppContext *context, QPointer<QWidget> from, QVariant arguments);

}  // namespace veltro::archive

#pragma once
// The application's side of the native update channel "com.veltro/native_app_update": the host
// answers these calls (free space, starting the update helper, closing the window).

#include "update/services/app_update_manifest.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace veltro::update {

inline constexpr char16_t kNativeAppUpdateChannel[] = u"com.veltro/native_app_update";
inline constexpr char16_t kSpaceUnknownText[] = u"无法确认可用磁盘空间";

// "availableBytes" with {"directory": folder}: the bytes free to the user on that folder's volume.
// A missing or unusable answer fails with a file-system error "无法确认可用磁盘空间"; an error of the
// host fails with the host's message.
[[nodiscard]] QCoro::Task<qint64> windowsUpdateAvailableBytes(QString folder);

// "startInstaller" with {"installer", "sha256", "size", "job"}. Fails with a hand-over error that
// carries the host's message (or its code) when the host refuses or cannot start the helper.
[[nodiscard]] QCoro::Task<> startWindowsUpdateInstaller(QString installer, NativeAppUpdateArtifact artifact,
                                                       QString jobFolder);

// "closeForUpdate" without arguments: the host starts closing its window.
[[nodiscard]] QCoro::Task<> closeWindowsAppForUpdate();

}  // namespace veltro::update

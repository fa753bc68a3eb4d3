#pragma once
// The source of a daily form: a photo from the camera channel ("com.veltro/daily_form_camera",
// "takePhoto") or one picture or PDF file chosen on the disk. A host that does not answer the
// camera channel (the Windows host) gets "此设备暂不支持拍照，请选择文件" with the file choice
// offered instead, rather than the channel's error.

#include "files/models/picked_file.h"
#include "channels/method_channel.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::business {

inline constexpr char16_t kDailyFormCameraChannel[] = u"com.veltro/daily_form_camera";
inline constexpr char16_t kCameraMissingText[] = u"此设备暂不支持拍照，请选择文件";

struct DailyFormSourceOptions {
  // The messenger of the camera channel; the process-wide one when none.
  std::shared_ptr<platform::BinaryMessenger> messenger;
  // Chooses one file with the given name filter; none when cancelled. The system's file dialog when
  // none is given.
  std::function<QCoro::Task<std::optional<QString>>(QWidget *context, QString filter)> chooseFile;
};

// The picked file, or none. A camera reply that is not a map with a text "name", a text "path" and a
// whole "size" fails with api::ApiTypeError.
[[nodiscard]] QCoro::Task<std::optional<files::PickedFile>> pickDailyFormSource(QWidget *context, bool camera,
                                                                                DailyFormSourceOptions options = {});

// The extensions the file choice offers.
[[nodiscard]] QStringList dailyFormSourceExtensions();

}  // namespace veltro::business

#pragma once
// The options of one managed file in a bottom sheet: its name, date and size, the validity of the
// document, "预览" and "下载" (the caller's actions, run after the sheet closed), and the share block
// with the QR code of the share address and the file's access password.

#include "files/models/file_list_item.h"

#include <QImage>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace veltro::files {

// The QR code of `text` (version chosen by the encoder, error correction L), `size` pixels square
// with a quiet zone; none when the text cannot be encoded.
[[nodiscard]] std::optional<QImage> qrCodeImage(const QString &text, int size);

using FileOptionAction = std::function<QCoro::Task<>()>;

// Completes when the sheet closed (and the chosen action, if any, ran).
QCoro::Task<> showFileOptionsSheet(QWidget *from, FileListItem file, FileOptionAction download, FileOptionAction preview,
                                   QString shareAddress);

}  // namespace veltro::files

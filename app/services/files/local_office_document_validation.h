#pragma once
// Whether the leading bytes of a local file fit the extension it must have (the first 16 bytes of
// the file, or all of them when the whole file was read).

#include <QByteArrayView>
#include <QStringView>

namespace veltro::files {

[[nodiscard]] bool hasExpectedLocalOfficeDocumentHeader(QByteArrayView bytes, QStringView extension);

}  // namespace veltro::files

#pragma once
// Pictures from outside bytes (a reply, a download), decoded only within limits: the header's size
// decides before any pixel is decoded, so a small file that claims a huge picture costs nothing.
// Pure work on its own copy of the bytes: may run on a worker thread.

#include <QByteArray>
#include <QImage>

namespace veltro::files {

struct ImageLimits {
  qint64 maxBytes = 0;   // the encoded bytes
  qint64 maxPixels = 0;  // width x height as the header gives them
};

// The picture in `bytes` with its orientation applied, or a null image when the bytes are empty or
// over a limit, are no picture the reader knows, give no size in their header, do not decode, or
// decode to more pixels than the limit.
[[nodiscard]] QImage readBoundedImage(const QByteArray &bytes, const ImageLimits &limits);

}  // namespace veltro::files

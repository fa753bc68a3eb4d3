#include "files/widgets/bounded_image.h"

#include <QBuffer>
#include <QImageReader>

namespace veltro::files {

QImage readBoundedImage(const QByteArray &bytes, const ImageLimits &limits) {
  if (bytes.isEmpty() || bytes.size() > limits.maxBytes || limits.maxPixels < 1) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  // A format without a size in its header is not decoded at all.
  if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > limits.maxPixels) return {};
  // The reader's own cap (in MiB, 4 bytes a pixel) stops a decoder that would allocate beyond it anyway.
  reader.setAllocationLimit(int(limits.maxPixels * 4 / (1024 * 1024)) + 1);
  QImage image = reader.read();
  // The header's size is not always the picture's (a GIF may give a small one and then decode a far
  // larger screen, within the allocation cap): the decoded picture is held to the limit as well.
  if (qint64(image.width()) * image.height() > limits.maxPixels) return {};
  return image;
}

}  // namespace veltro::files

#include "kit/veltro_logo.h"

#include "kit/theme.h"

#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace veltro::kit {

namespace {

// Read as the PNG it is: a reader left to find the format asks every image plugin first, which
// loads them all (and Qt Svg) at the welcome page's first paint.
QImage readPng(const char *path) {
  QImageReader reader(QString::fromLatin1(path), "png");
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

}  // namespace

VeltroLogo::VeltroLogo(int size, QWidget *parent) : QWidget(parent), m_size(size) {
  setObjectName(QStringLiteral("veltro-logo"));
  setAccessibleName(QStringLiteral("VELTRO 官方标识"));
  setFixedSize(size, size);
}

void VeltroLogo::setLogoSize(int size) {
  m_size = size;
  setFixedSize(size, size);
  update();
}

void VeltroLogo::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const qreal radius = m_size * 0.18;
  QPainterPath square;
  square.addRoundedRect(QRectF(0, 0, m_size, m_size), radius, radius);
  painter.fillPath(square, Qt::white);
  const qreal margin = m_size * 0.06;
  const QRectF inner(margin, margin, m_size - 2 * margin, m_size - 2 * margin);
  static const QImage logo = readPng(kAsset);
  if (logo.isNull()) return;
  const QSizeF fitted = QSizeF(logo.size()).scaled(inner.size(), Qt::KeepAspectRatio);
  const QRectF target(inner.center().x() - fitted.width() / 2, inner.center().y() - fitted.height() / 2, fitted.width(),
                      fitted.height());
  painter.drawImage(target, logo);
}

VeltroBrandIcon::VeltroBrandIcon(int size, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), m_size(size), m_color(std::move(color)) {
  setObjectName(QStringLiteral("veltro-brand-icon"));
  setFixedSize(size, size);
  setFocusPolicy(Qt::NoFocus);
  // Decoration only: nothing for a screen reader to announce.
  setAccessibleName(QString());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QImage VeltroBrandIcon::tintedImage() const {
  static const QImage mask = readPng(kAsset);
  const qreal ratio = devicePixelRatioF();
  QImage image(QSize(m_size, m_size) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  if (mask.isNull()) return image;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF fitted = QSizeF(mask.size()).scaled(QSizeF(m_size, m_size), Qt::KeepAspectRatio);
  const QRectF target((m_size - fitted.width()) / 2, (m_size - fitted.height()) / 2, fitted.width(), fitted.height());
  painter.drawImage(target, mask);
  // Every visible pixel takes the colour; only the coverage of the picture stays.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(0, 0, m_size, m_size), m_color.value_or(kit::Theme::current().colors().primary));
  painter.end();
  return image;
}

void VeltroBrandIcon::paintEvent(QPaintEvent *) {
  // Scaling the mask is the costly step: the picture is made again only for another colour or
  // pixel ratio (a list of chat answers paints one per answer on every scroll step).
  const QRgb color = m_color.value_or(kit::Theme::current().colors().primary).rgba();
  const qreal ratio = devicePixelRatioF();
  if (m_painted.isNull() || m_paintedColor != color || m_paintedRatio != ratio) {
    // Marks of the same size, colour and ratio share one picture (a few sizes and colours exist).
    static QHash<QString, QImage> shared;
    const QString key = QStringLiteral("%1|%2|%3").arg(m_size).arg(color).arg(ratio);
    auto found = shared.constFind(key);
    if (found == shared.constEnd()) {
      if (shared.size() > 64) shared.clear();
      found = shared.insert(key, tintedImage());
    }
    m_painted = *found;
    m_paintedColor = color;
    m_paintedRatio = ratio;
  }
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), m_painted);
}

}  // namespace veltro::kit

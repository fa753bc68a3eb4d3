#pragma once
// The brand pictures: the official logo on a white rounded square, and the brand mark tinted in
// one colour.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>

namespace veltro::kit {

// The official logo: a white square of `size` with corners rounded by 18 % and an inner margin of
// 6 %, holding "assets/veltro_official_logo.png". Seen by assistive technology as one image.
class VeltroLogo : public QWidget {
  Q_OBJECT

 public:
  static constexpr char kAsset[] = ":/assets/veltro_official_logo.png";

  explicit VeltroLogo(int size, QWidget *parent = nullptr);
  void setLogoSize(int size);
  [[nodiscard]] int logoSize() const { return m_size; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  int m_size;
};

// The brand mark "assets/images/veltro_mark_mask.png" in a square of `size`, every visible pixel
// in `color` (the theme's primary colour when none). Hidden from assistive technology.
class VeltroBrandIcon : public QWidget {
  Q_OBJECT

 public:
  static constexpr char kAsset[] = ":/assets/images/veltro_mark_mask.png";

  explicit VeltroBrandIcon(int size, std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);
  // The tinted picture as drawn (for tests and for windows that want it as an icon).
  [[nodiscard]] QImage tintedImage() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  int m_size;
  std::optional<QColor> m_color;
  QImage m_painted;
  QRgb m_paintedColor = 0;
  qreal m_paintedRatio = 0;
};

}  // namespace veltro::kit

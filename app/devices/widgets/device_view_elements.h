#pragma once
// Small painted elements the device views share: the status glyphs, a rounded card surface, a muted
// empty box, and the device chip with the line's own selection colours.

#include "monitoring/models/ai_device_status.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>

class QPainter;

namespace veltro::devices {

void paintStatusGlyph(QPainter &painter, const QRectF &rect, monitoring::AiDeviceStatusIcon icon, const QColor &color);
// The icon and colour of a status label.
[[nodiscard]] QIcon statusIcon(const QString &status, int size);

// A bordered surface with rounded corners; `tint` fills it (the surface colour when invalid).
class DeviceCard : public QFrame {
  Q_OBJECT

 public:
  explicit DeviceCard(QWidget *parent = nullptr);
  void setTint(const QColor &fill, const QColor &border = {});

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QColor m_fill;
  QColor m_border;
};

// A tinted box with its text centred in a muted colour.
class EmptyBox : public QLabel {
  Q_OBJECT

 public:
  EmptyBox(const QString &text, QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *event) override;
};

// A device chip: status glyph and name, no check mark; selected: green border, bold dark green
// label on a light green fill.
class DeviceChip : public QAbstractButton {
  Q_OBJECT

 public:
  DeviceChip(const QString &text, const QString &status, QWidget *parent = nullptr);
  void setStatus(const QString &status);
  void setSelected(bool selected);
  [[nodiscard]] bool isSelected() const { return m_selected; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString m_status;
  bool m_selected = false;
};

}  // namespace veltro::devices

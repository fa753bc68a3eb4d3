#pragma once
// The line icons of the settings page and the release history, drawn with the painter.

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace veltro::update::update_ui {

enum class UpdateIcon {
  Palette,       // a painter's palette
  SystemUpdate,  // a phone with a downward arrow
  History,       // a clock with a turning arrow
  Info,          // an "i" in a circle
  CloudOff,      // a crossed-out cloud
  ChevronRight,  // ">"
  LightMode,     // a sun
  Check,         // a check mark
};

void paintUpdateIcon(QPainter &painter, const QRectF &rect, UpdateIcon icon, const QColor &color);
[[nodiscard]] QIcon updateIcon(UpdateIcon icon, const QColor &color, int size);

// A square view of one icon on an optional rounded background.
class UpdateIconView : public QWidget {
  Q_OBJECT

 public:
  UpdateIconView(UpdateIcon icon, const QColor &color, const QColor &background, int side, int iconSize,
                 QWidget *parent = nullptr);
  // Turns the icon (a disclosure chevron points down while its section is open).
  void setRotation(int degrees);
  [[nodiscard]] int rotation() const { return m_rotation; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  UpdateIcon m_icon;
  QColor m_color;
  QColor m_background;
  int m_iconSize;
  int m_rotation = 0;
};

}  // namespace veltro::update::update_ui

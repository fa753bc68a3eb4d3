#pragma once
// One destination of a tab bar, navigation rail or bottom bar, painted from the theme: a tab is its
// icon, label and count with the indicator line under it when selected; a rail or bottom bar item
// is its icon in the selection pill with the label below and the count on the icon. The label is
// elided when there is no room (the full text is the tooltip). The owning bar handles the keys.

#include "kit/destination_model.h"

#include <QAbstractButton>

namespace veltro::kit {

enum class DestinationStyle { Tab, Rail, Bottom };

class DestinationButton : public QAbstractButton {
  Q_OBJECT

 public:
  DestinationButton(DestinationStyle style, QWidget *parent = nullptr);

  void setDestination(const Destination &destination);
  [[nodiscard]] QString id() const { return m_destination.id; }

  void setSelected(bool selected);
  [[nodiscard]] bool isSelected() const { return m_selected; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void changeEvent(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void paintTab(QPainter &painter);
  void paintItem(QPainter &painter);
  void paintBadge(QPainter &painter, const QPointF &anchor, bool tonal);
  void refreshTexts();
  [[nodiscard]] QString badgeText() const;
  [[nodiscard]] int badgeWidth() const;
  [[nodiscard]] int labelRoom() const;

  DestinationStyle m_style;
  Destination m_destination;
  bool m_selected = false;
};

}  // namespace veltro::kit

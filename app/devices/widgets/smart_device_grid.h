#pragma once
// The controller grid of the devices screen: a keyed model of card rows (applied by rows, so a
// refresh repaints only the cards that changed) and a list view in icon mode that paints the cards
// in 1 to 3 equal columns.

#include "foundation/lists/keyed_list_model.h"

#include <QListView>
#include <QStringList>
#include <QStyledItemDelegate>

namespace veltro::devices {

struct SmartDeviceCard {
  QString deviceId;
  QString name;
  QString status;
  QStringList lines;  // up to three measurement lines
  friend bool operator==(const SmartDeviceCard &, const SmartDeviceCard &) = default;
};

class SmartDeviceGridModel : public kit::KeyedListModel<SmartDeviceCard> {
 public:
  enum Role { NameRole = Qt::UserRole + 1, StatusRole, LinesRole, DeviceIdRole };
  explicit SmartDeviceGridModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
};

// 3 columns from 960 logical pixels, 2 from 640, else 1.
[[nodiscard]] int smartGridColumns(int width);

class SmartDeviceGridView : public QListView {
  Q_OBJECT
 public:
  static constexpr int kGap = 12;
  static constexpr int kCardHeight = 152;
  explicit SmartDeviceGridView(QWidget *parent = nullptr);
  [[nodiscard]] int columns() const;
  [[nodiscard]] QSize sizeHint() const override;

 Q_SIGNALS:
  void deviceChosen(const QString &deviceId);

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void updateGrid();
};

}  // namespace veltro::devices

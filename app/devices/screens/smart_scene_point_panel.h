#pragma once
// The selection panel of a live scene: the selected point's place and status block (kind, live
// value, freshness, its switch or value buttons, the last receipt) and/or the selected area's
// details. A relay is switched only after a question naming the point, its output and the state.

#include <QFrame>
#include <QPointer>
#include <qcoro/qcorotask.h>

class QBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace veltro::kit {
class Button;
class ElidedLabel;
}  // namespace veltro::kit

namespace veltro::devices {

class SmartSceneMapRuntimeState;

class ScenePointPanel : public QFrame {
  Q_OBJECT

 public:
  explicit ScenePointPanel(SmartSceneMapRuntimeState &state, QWidget *parent = nullptr);

  // Shows the state's selection; hidden when nothing is selected.
  void present();
  [[nodiscard]] bool detailsOpen() const { return m_detailsOpen; }
  // The keyboard lands on the first enabled command, else on the close button.
  void focusFirst();
  // The height that shows the whole of what it holds at `width` (the page caps it; the body scrolls
  // beyond). Lays the point's place and status side by side when `width` allows.
  [[nodiscard]] int fittingHeight(int width);

 Q_SIGNALS:
  void closedByKeyboard();
  // "相关联动" of the shown point.
  void relatedRulesRequested(const QString &pointId);
  // What it shows grew or shrank on its own ("详情"): the page gives it its fitting height again.
  void contentChanged();

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  QCoro::Task<> askSwitch(bool on);
  QCoro::Task<> askValue();

  SmartSceneMapRuntimeState &m_state;
  QLabel *m_title = nullptr;
  QToolButton *m_close = nullptr;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_pointBlock = nullptr;
  QBoxLayout *m_pointRow = nullptr;
  kit::Button *m_related = nullptr;
  kit::ElidedLabel *m_pointArea = nullptr;
  kit::ElidedLabel *m_pointLocation = nullptr;
  kit::ElidedLabel *m_pointLinks = nullptr;
  QLabel *m_kindIcon = nullptr;
  kit::ElidedLabel *m_pointTitle = nullptr;
  kit::ElidedLabel *m_value = nullptr;
  kit::ElidedLabel *m_freshness = nullptr;
  QWidget *m_buttons = nullptr;
  kit::Button *m_on = nullptr;
  kit::Button *m_off = nullptr;
  kit::Button *m_set = nullptr;
  kit::ElidedLabel *m_receipt = nullptr;
  kit::Button *m_checkReceipt = nullptr;
  kit::Button *m_detailsToggle = nullptr;
  kit::ElidedLabel *m_details = nullptr;
  QWidget *m_areaBlock = nullptr;
  kit::ElidedLabel *m_areaName = nullptr;
  kit::ElidedLabel *m_areaParent = nullptr;
  kit::ElidedLabel *m_areaLocation = nullptr;
  kit::ElidedLabel *m_areaLinks = nullptr;
  kit::ElidedLabel *m_notice = nullptr;
  QPointer<QWidget> m_refocus;
  QString m_shownPoint;
  bool m_detailsOpen = false;
  bool m_asking = false;
};

}  // namespace veltro::devices

#pragma once
// The button that opens the transfer center (route "files.transfer-center"). Its icon form shows a
// badge with the number of running downloads and uploads ("99+" from 100, hidden at 0); its tooltip
// is the label, or the label, "，", the number and "项正在传输" while transfers run. The labelled
// form shows the label as its text.

#include <QPushButton>

namespace veltro {
class AppContext;
}

namespace veltro::files {

class TransferCenterButton : public QPushButton {
  Q_OBJECT

 public:
  TransferCenterButton(AppContext &context, bool labelled, const QString &label, QWidget *parent = nullptr);

  // Running downloads plus uploads that still have bytes to send.
  [[nodiscard]] int runningCount() const { return m_running; }
  // "", "7" or "99+".
  [[nodiscard]] static QString badgeText(int running);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  void refresh();

  AppContext &m_context;
  bool m_labelled;
  QString m_label;
  int m_running = 0;
};

}  // namespace veltro::files

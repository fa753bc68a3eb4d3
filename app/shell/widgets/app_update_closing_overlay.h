#pragma once
// The veil over the whole window while the application closes for an update: black at 38 % with
// a card that says "正在准备安装更新…" and "应用即将重启" under a progress circle.

#include <QWidget>

class QTimer;

namespace veltro::shell {

class AppUpdateClosingOverlay : public QWidget {
  Q_OBJECT

 public:
  static constexpr char16_t kPreparingText[] = u"正在准备安装更新…";
  static constexpr char16_t kRestartText[] = u"应用即将重启";

  explicit AppUpdateClosingOverlay(QWidget *parent = nullptr);

  // Covers the parent and stays on top of it.
  void attachTo(QWidget *host);

 protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

 private:
  QWidget *m_card = nullptr;
  QWidget *m_spinner = nullptr;
};

}  // namespace veltro::shell

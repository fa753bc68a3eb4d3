#pragma once
// A scrollable with a small "回到顶部" button that appears once its content is scrolled more than
// 500 px down. Only the child's own vertical scrolling counts.

#include <QPointer>
#include <QWidget>

#include <QAbstractScrollArea>
class QPropertyAnimation;

namespace veltro::shell {

class AppBarActionButton;

class RecordScrollToTop : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kShowAfter = 500;

  // Takes the scroll area. `canShow` false never shows the button.
  RecordScrollToTop(QAbstractScrollArea *child, bool canShow = true, QWidget *parent = nullptr);

  void setCanShow(bool canShow);
  [[nodiscard]] bool isButtonShowing() const { return m_showing; }
  [[nodiscard]] QWidget *button() const;
  [[nodiscard]] QAbstractScrollArea *scrollArea() const { return m_child; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void onScrolled(int offset);
  void placeButton();
  void scrollToTop();

  QPointer<QAbstractScrollArea> m_child;
  QWidget *m_button = nullptr;
  QPointer<QPropertyAnimation> m_animation;
  bool m_canShow = true;
  bool m_showing = false;
};

}  // namespace veltro::shell

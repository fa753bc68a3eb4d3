#pragma once
// A stack that asks for the room of its shown page alone: a hidden page's height takes no part.
// In a scroll area, a short state (loading, a failure) of a page whose other pages stand tall keeps
// the page one window high, and a page that scrolls itself fills what is left.

#include <QStackedWidget>

namespace veltro::kit {

class ShownPageStack : public QStackedWidget {
  Q_OBJECT

 public:
  explicit ShownPageStack(QWidget *parent = nullptr);

  [[nodiscard]] bool hasHeightForWidth() const override { return false; }
  [[nodiscard]] QSize sizeHint() const override { return shown(false); }
  [[nodiscard]] QSize minimumSizeHint() const override { return shown(true); }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  [[nodiscard]] QSize shown(bool minimum) const;
};

}  // namespace veltro::kit

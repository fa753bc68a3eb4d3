#pragma once
// A page whose fixed rows (a header, a search, filters) stand above its main content (a list): the
// content keeps at least half of the window's height, and on a window too low for both the page
// scrolls, its header first, instead of squeezing the content to a strip.
//
//   auto *area = new ContentRoomArea(page, list, this);   // `list` is inside `page`
//   rootLayout->addWidget(area, 1);
#include <QPointer>
#include <QScrollArea>

namespace veltro::kit {

class ContentRoomArea : public QScrollArea {
  Q_OBJECT

 public:
  ContentRoomArea(QWidget *page, QWidget *content, QWidget *parent = nullptr);

  // The least height the content keeps now.
  [[nodiscard]] int contentRoom() const;

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void fit();

  QPointer<QWidget> m_content;
};

}  // namespace veltro::kit

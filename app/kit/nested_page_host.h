#pragma once
// A frame around pages (a home with its header and bottom bar) that steps aside while a view inside
// it shows a nested page needing the window's height: a conversation opened in a narrow window,
// where the frame's bars, the page's own top row and its composer would leave the messages a strip.
// The view says so with showNestedPage; the nearest host around it hides its bars while the view is
// shown, until the view says it is done or goes away.

class QWidget;

namespace veltro::kit {

class NestedPageHost {
 public:
  virtual ~NestedPageHost() = default;
  // `view` shows a nested page (true) or its own page again (false).
  virtual void setNestedPageShown(QWidget *view, bool shown) = 0;
};

// Tells the nearest host around `view`, if any.
void showNestedPage(QWidget *view, bool shown);

}  // namespace veltro::kit

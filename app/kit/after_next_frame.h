#pragma once
// "After the next frame": runs work once a widget has been shown and painted, e.g. the first
// automatic check of a page or a read receipt of a record that is now on screen. Callbacks for the
// same widget run in the order they were registered, from the event loop after the paint. When the
// widget is destroyed first, they never run (the coroutine form resumes with false).

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

namespace veltro::kit {

void afterNextFrame(QWidget *widget, std::function<void()> callback);

// Resumes true after the widget's next frame, false when the widget died first.
QCoro::Task<bool> nextFrame(QWidget *widget);

}  // namespace veltro::kit

/*
 * Filters the events of the whole application and turns a tooltip label to plain text as it is
 * polished. The filter returns false throughout, so Qt still handles each event.
 */
#include "kit/plain_tool_tips.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

namespace veltro::kit {

namespace {

class PlainToolTipWatcher : public QObject {
 public:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Polish comes once, inside the first show, after Qt sized the label for its text.
    if (event->type() != QEvent::Polish || !watched->isWidgetType()) return false;
    auto *label = qobject_cast<QLabel *>(watched);
    if (!label || label->windowType() != Qt::ToolTip || label->textFormat() == Qt::PlainText) return false;
    label->setTextFormat(Qt::PlainText);
    // The size Qt chose was for the rich text, so the label is measured again as plain text.
    label->setWordWrap(false);
    label->resize(label->sizeHint());
    return false;
  }
};

// Parented to the application, the watcher dies with it; the QPointer then reads null and a later
// install can make a new one.
QPointer<PlainToolTipWatcher> &watcher() {
  static QPointer<PlainToolTipWatcher> instance;
  return instance;
}

}  // namespace

void installPlainToolTips() {
  if (watcher() || !qApp) return;
  watcher() = new PlainToolTipWatcher;
  watcher()->setParent(qApp);
  qApp->installEventFilter(watcher());
}

}  // namespace veltro::kit

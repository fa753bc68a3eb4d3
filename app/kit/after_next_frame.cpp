#include "kit/after_next_frame.h"

#include "kit/kit_log.h"
#include "kit/one_shot.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace veltro::kit {

namespace {

constexpr char kWatcherName[] = "_kitFrameWatcher";

class FrameWatcher : public QObject {
 public:
  struct Pending {
    std::function<void()> run;
    std::function<void()> drop;  // when the widget dies first
  };

  explicit FrameWatcher(QWidget *widget) : QObject(widget), m_widget(widget) {
    setObjectName(QLatin1String(kWatcherName));
    widget->installEventFilter(this);
    // A scroll area (a list, a table) paints in its viewport; without a frame it gets no paint itself.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(widget)) {
      m_viewport = area->viewport();
      m_viewport->installEventFilter(this);
    }
  }

  ~FrameWatcher() override {
    for (Pending &pending : m_pending) {
      if (pending.drop) pending.drop();
    }
  }

  static FrameWatcher *of(QWidget *widget) {
    auto *watcher = widget->findChild<FrameWatcher *>(QLatin1String(kWatcherName), Qt::FindDirectChildrenOnly);
    return watcher ? watcher : new FrameWatcher(widget);
  }

  void add(Pending pending) {
    m_pending.push_back(std::move(pending));
    // A widget on screen already is asked for one more frame; a hidden one paints when shown.
    if (m_widget && m_widget->isVisible()) askForFrame();
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    const bool painted = watched == m_widget || (m_viewport && watched == m_viewport);
    if (painted && event->type() == QEvent::Paint && !m_pending.empty() && !m_flushScheduled) {
      // The paint is about to happen: run after it, from the event loop.
      m_flushScheduled = true;
      m_batch = static_cast<int>(m_pending.size());
      QTimer::singleShot(0, this, [this] { flush(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void flush() {
    m_flushScheduled = false;
    // Only the callbacks that were waiting for this frame; ones added meanwhile wait for the next.
    std::vector<Pending> due(std::make_move_iterator(m_pending.begin()),
                             std::make_move_iterator(m_pending.begin() + std::min<size_t>(m_batch, m_pending.size())));
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(due.size()));
    QPointer<FrameWatcher> self(this);
    for (size_t i = 0; i < due.size(); ++i) {
      try {
        if (due[i].run) due[i].run();
      } catch (const std::exception &e) {
        qCWarning(lcKit) << "after-frame callback failed:" << e.what();
      } catch (...) {
        qCWarning(lcKit) << "after-frame callback failed";
      }
      if (!self) {
        // The callback deleted the widget: the rest are dropped.
        for (size_t j = i + 1; j < due.size(); ++j) {
          if (due[j].drop) due[j].drop();
        }
        return;
      }
    }
    if (!m_pending.empty() && m_widget && m_widget->isVisible()) askForFrame();
  }

  void askForFrame() {
    m_widget->update();
    if (m_viewport) m_viewport->update();
  }

  QPointer<QWidget> m_widget;
  QPointer<QWidget> m_viewport;
  std::vector<Pending> m_pending;
  int m_batch = 0;
  bool m_flushScheduled = false;
};

}  // namespace

void afterNextFrame(QWidget *widget, std::function<void()> callback) {
  if (!widget || !callback) return;
  FrameWatcher::of(widget)->add({std::move(callback), nullptr});
}

QCoro::Task<bool> nextFrame(QWidget *widget) {
  if (!widget) co_return false;
  const OneShot<bool> frame;
  FrameWatcher::of(widget)->add({[frame] { frame.complete(true); }, [frame] { frame.complete(false); }});
  co_return co_await frame;
}

}  // namespace veltro::kit

#include "kit/snack_bar_host.h"

#include "kit/kit_log.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <exception>

namespace veltro::kit {

namespace {

constexpr char kHostName[] = "snack-bar-host";
constexpr int kMinWidth = 344;

// Snack bars belong to the page's window: a separate dialog window passes them to its parent's.
QWidget *hostWindow(const QWidget *anchor) {
  if (!anchor) return nullptr;
  QWidget *window = anchor->window();
  while (window && window->parentWidget() &&
         (window->windowType() == Qt::Dialog || window->windowType() == Qt::Popup ||
          window->windowType() == Qt::Tool || window->windowType() == Qt::Sheet)) {
    window = window->parentWidget()->window();
  }
  return window;
}

}  // namespace

SnackBarHost *SnackBarHost::of(const QWidget *anchor, bool create) {
  QWidget *window = hostWindow(anchor);
  if (!window) return nullptr;
  auto *host = window->findChild<SnackBarHost *>(QLatin1String(kHostName), Qt::FindDirectChildrenOnly);
  if (!host && create) host = new SnackBarHost(window);
  return host;
}

SnackBarHost::SnackBarHost(QWidget *window) : QObject(window), m_window(window) {
  setObjectName(QLatin1String(kHostName));
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, [this] { close(SnackBarClosedReason::Timeout); });
  window->installEventFilter(this);
}

void SnackBarHost::enqueue(const QString &text, SnackBarOptions options) {
  m_queue.push_back(Pending{text, std::move(options)});
  if (!m_current && !m_advanceScheduled) showNext();
}

QString SnackBarHost::currentText() const { return m_current ? m_current->text() : QString(); }

void SnackBarHost::hideCurrent(SnackBarClosedReason reason) { close(reason); }

void SnackBarHost::clear() {
  m_queue.clear();
  close(SnackBarClosedReason::Remove);
}

void SnackBarHost::showNext() {
  m_advanceScheduled = false;
  if (m_current || m_queue.empty() || !m_window) return;
  Pending next = std::move(m_queue.front());
  m_queue.pop_front();
  m_currentOptions = std::move(next.options);
  auto *bar = new SnackBar(next.text, m_currentOptions, m_window);
  connect(bar, &SnackBar::closeRequested, this, [this](SnackBarClosedReason reason) { close(reason); });
  m_current = bar;
  place();
  bar->show();
  bar->raise();
  if (m_currentOptions.duration.count() > 0) m_timer.start(m_currentOptions.duration);
  Q_EMIT shown(next.text);
}

void SnackBarHost::close(SnackBarClosedReason reason) {
  if (!m_current) return;
  m_timer.stop();
  SnackBar *bar = m_current;
  m_current = nullptr;
  const QString text = bar->text();
  std::function<void()> action = reason == SnackBarClosedReason::Action ? m_currentOptions.onAction : nullptr;
  m_currentOptions = SnackBarOptions();
  bar->hide();
  bar->deleteLater();
  Q_EMIT closed(text, reason);
  if (action) {
    try {
      action();
    } catch (const std::exception &e) {
      qCWarning(lcKit) << "snack bar action failed:" << e.what();
    } catch (...) {
      qCWarning(lcKit) << "snack bar action failed";
    }
  }
  // The next one follows from the event loop, after whoever closed this one is done.
  if (!m_queue.empty() && !m_advanceScheduled) {
    m_advanceScheduled = true;
    QTimer::singleShot(0, this, &SnackBarHost::showNext);
  }
}

void SnackBarHost::place() {
  if (!m_current || !m_window) return;
  const int margin = tokens::kSnackBarMargin;
  const int available = std::max(0, m_window->width() - 2 * margin);
  const int upper = std::min(available, tokens::kSnackBarMaxWidth);
  const int w = std::clamp(m_current->sizeHint().width(), std::min(kMinWidth, upper), upper);
  int h = m_current->hasHeightForWidth() ? m_current->heightForWidth(w) : m_current->sizeHint().height();
  h = std::max(h, tokens::kSnackBarMinHeight);
  m_current->setGeometry((m_window->width() - w) / 2, m_window->height() - margin - h, w, h);
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) place();
  if (watched == m_window && event->type() == QEvent::ChildAdded && m_current) {
    // A pop-up opened later must not cover the message.
    QTimer::singleShot(0, m_current, [bar = m_current] {
      if (bar) bar->raise();
    });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace veltro::kit

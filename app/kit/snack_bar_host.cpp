#include "kit/snack_bar_host.h"

#include "kit/kit_log.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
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

// Where the window's controls are, in window coordinates: what a bar should not cover.
QList<QRect> controlsBelow(QWidget *window, const QWidget *bar, int tallest) {
  QList<QRect> rects;
  for (QWidget *w : window->findChildren<QWidget *>()) {
    if (w == bar || bar->isAncestorOf(w) || !w->isVisible() || !w->isEnabled() || w->isWindow()) continue;
    if (w->testAttribute(Qt::WA_TransparentForMouseEvents) || w->height() > tallest) continue;
    const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
                         qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) ||
                         qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w);
    if (!control || qobject_cast<QScrollBar *>(w->parentWidget())) continue;
    // Inside a scroll box only its visible part counts.
    QRect rect(w->mapTo(window, QPoint(0, 0)), w->size());
    for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
      rect &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    }
    if (!rect.isEmpty()) rects << rect;
  }
  return rects;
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
  // A coarse timer may fire up to 5 % early: a bar with an action is promised its full time.
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, [this] { close(SnackBarClosedReason::Timeout); });
  window->installEventFilter(this);
}

void SnackBarHost::enqueue(const QString &text, SnackBarOptions options) {
  m_queue.push_back(Pending{text, std::move(options)});
  if (!m_current && !m_advanceScheduled) showNext();
  else giveWayLater();
}

// A bar that stays until used keeps the queue waiting only for its shortest time.
void SnackBarHost::giveWayLater() {
  if (!m_current || !m_untilClosed || m_queue.empty() || m_timer.isActive()) return;
  const auto left = tokens::kSnackBarActionMinimum - std::chrono::milliseconds(m_shownFor.elapsed());
  m_timer.start(std::max(left, std::chrono::milliseconds(0)));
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
  // Once the page has laid out what it shows with the message (a composer that appears with it).
  QTimer::singleShot(0, this, &SnackBarHost::place);
  const std::chrono::milliseconds duration = snackBarDuration(m_currentOptions);
  m_untilClosed = duration.count() <= 0;
  m_shownFor.start();
  if (m_untilClosed) {
    giveWayLater();
  } else {
    m_timer.start(duration);
  }
  Q_EMIT shown(next.text);
}

void SnackBarHost::close(SnackBarClosedReason reason) {
  if (!m_current) return;
  m_timer.stop();
  m_untilClosed = false;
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
  const int x = (m_window->width() - w) / 2;
  int bottom = m_window->height() - margin;
  // Above the controls that sit where the bar would (a composer's buttons): a message never hides
  // what a user may press next. Content as tall as a third of the window is the page, not a control.
  const QList<QRect> controls = controlsBelow(m_window, m_current, m_window->height() / 3);
  for (int pass = 0; pass < 8; ++pass) {
    const QRect bar(x, bottom - h, w, h);
    int top = bottom;
    for (const QRect &control : controls) {
      if (control.intersects(bar)) top = std::min(top, control.top());
    }
    if (top == bottom) break;
    bottom = top - tokens::kSpace8;
  }
  if (bottom - h < margin) bottom = m_window->height() - margin;  // no free room: the bottom, as before
  m_current->setGeometry(x, bottom - h, w, h);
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

/*
 * Keeps view state as variants in one in-memory hash and ties scroll areas to it. Writes go
 * through setValue() and the removing methods, which signal the keys they change; expansion flags
 * and scroll offsets are typed readings of the same hash. A bound area gets a ScrollBinding, which
 * reads the stored offset once, applies it again as the scroll ranges change, and writes later
 * scrolling back through saveScrollPosition().
 */
#include "kit/view_state_store.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>

namespace veltro::kit {

ViewStateStore::ViewStateStore(QObject *parent) : QObject(parent) {}

ViewStateStore &ViewStateStore::shared() {
  static ViewStateStore store;
  return store;
}

// Storing an equal value again is silent, so a valueChanged slot that writes the same value back
// does not loop.
void ViewStateStore::setValue(const QString &key, const QVariant &value) {
  const auto it = m_values.constFind(key);
  if (it != m_values.constEnd() && *it == value) return;
  m_values.insert(key, value);
  Q_EMIT valueChanged(key);
}

QVariant ViewStateStore::value(const QString &key, const QVariant &fallback) const {
  return m_values.value(key, fallback);
}

void ViewStateStore::remove(const QString &key) {
  if (m_values.remove(key) > 0) Q_EMIT valueChanged(key);
}

void ViewStateStore::removeWithPrefix(const QString &prefix) {
  // A copy of the keys, since remove() edits the hash inside the loop and its signal may lead to
  // more edits. An empty prefix matches every key.
  const QStringList keys = m_values.keys();
  for (const QString &key : keys) {
    if (key.startsWith(prefix)) remove(key);
  }
}

void ViewStateStore::clear() {
  const QStringList keys = m_values.keys();
  // Emptied before the first signal: a slot that reads any of the old keys already gets its
  // fallback.
  m_values.clear();
  for (const QString &key : keys) Q_EMIT valueChanged(key);
}

bool ViewStateStore::isExpanded(const QString &key, bool fallback) const {
  const QVariant stored = m_values.value(key);
  // A stored false wins over a fallback of true; only a key without a valid value takes the
  // fallback.
  return stored.isValid() ? stored.toBool() : fallback;
}

QPoint ViewStateStore::scrollOffset(const QString &key) const { return m_values.value(key).toPoint(); }

void ViewStateStore::saveScrollPosition(const QAbstractScrollArea *area, const QString &key) {
  if (!area) return;
  setScrollOffset(key, QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()));
}

bool ViewStateStore::restoreScrollPosition(QAbstractScrollArea *area, const QString &key) const {
  if (!area || !m_values.contains(key)) return false;
  const QPoint offset = scrollOffset(key);
  area->horizontalScrollBar()->setValue(offset.x());
  area->verticalScrollBar()->setValue(offset.y());
  return true;
}

namespace {

// Restores a stored position once the ranges allow it, then mirrors the position into the store.
class ScrollBinding : public QObject {
 public:
  ScrollBinding(ViewStateStore *store, QAbstractScrollArea *area, QString key)
      : QObject(area), m_store(store), m_area(area), m_key(std::move(key)) {
    m_pending = store->contains(m_key);
    m_target = store->scrollOffset(m_key);
    for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
      connect(bar, &QScrollBar::rangeChanged, this, [this] { tryRestore(); });
      connect(bar, &QScrollBar::valueChanged, this, [this] { onScrolled(); });
    }
    tryRestore();
  }

 private:
  // A scroll bar clamps what it is given: with a target of 800 and a range up to 300 it stops at
  // 300, the wait goes on, and the next rangeChanged tries again until the range reaches 800.
  void tryRestore() {
    if (!m_pending || !m_area) return;
    QScrollBar *h = m_area->horizontalScrollBar();
    QScrollBar *v = m_area->verticalScrollBar();
    // Keeps onScrolled() out while the bars move; it would save the clamped 300 over the stored
    // 800 and end the wait.
    m_restoring = true;
    h->setValue(m_target.x());
    v->setValue(m_target.y());
    m_restoring = false;
    if (h->value() == m_target.x() && v->value() == m_target.y()) m_pending = false;
  }

  void onScrolled() {
    if (m_restoring || !m_area || !m_store) return;
    // A change of the scroll position by anything but our restore ends the wait for the content.
    m_pending = false;
    m_store->saveScrollPosition(m_area, m_key);
  }

  QPointer<ViewStateStore> m_store;
  QPointer<QAbstractScrollArea> m_area;
  QString m_key;
  QPoint m_target;
  bool m_pending = false;
  bool m_restoring = false;
};

}  // namespace

void ViewStateStore::bindScrollPosition(QAbstractScrollArea *area, const QString &key) {
  if (!area) return;
  // The area is the binding's parent and deletes it.
  new ScrollBinding(this, area, key);
}

}  // namespace veltro::kit

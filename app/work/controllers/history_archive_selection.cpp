/*
 * Keeps the ticked ids and runs archive or restore calls over them one after another in a
 * coroutine. While a batch runs, begin, toggle, selectAll and a second apply do nothing, but reset
 * and dispose still act. Both raise the generation, which a running batch compares with the value
 * it started with, so it stops without touching newer state.
 */
#include "work/controllers/history_archive_selection.h"

#include <QPointer>

#include <exception>
#include "foundation/text/shared_texts.h"

namespace veltro::work {

QString historyActionErrorText(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    const QString text = QString::fromUtf8(e.what()).trimmed();
    return text.isEmpty() ? kit::texts::notCompletedRetry() : text;
  } catch (...) {
    return kit::texts::notCompletedRetry();
  }
}

HistoryArchiveSelection::HistoryArchiveSelection(QObject *parent) : QObject(parent) {}

void HistoryArchiveSelection::notify() {
  if (!m_disposed) Q_EMIT changed();
}

void HistoryArchiveSelection::begin(const QString &id) {
  if (m_busy || m_disposed) return;
  m_active = true;
  if (!id.isEmpty() && !m_selected.contains(id)) m_selected.append(id);
  notify();
}

void HistoryArchiveSelection::toggle(const QString &id) {
  if (m_busy || m_disposed) return;
  // Each append is guarded against duplicates, so removing one occurrence fully unticks the id.
  if (!m_selected.removeOne(id)) m_selected.append(id);
  m_failures.remove(id);
  notify();
}

void HistoryArchiveSelection::selectAll(const QStringList &ids) {
  if (m_busy || m_disposed) return;
  m_selected.clear();
  for (const QString &id : ids)
    if (!m_selected.contains(id)) m_selected.append(id);
  m_failures.clear();
  notify();
}

void HistoryArchiveSelection::reset() {
  // Ends a running batch: the call already in flight is not cancelled, but its result is dropped.
  ++m_generation;
  m_selected.clear();
  m_failures.clear();
  m_active = false;
  m_busy = false;
  notify();
}

void HistoryArchiveSelection::dispose() {
  m_disposed = true;
  ++m_generation;
  disconnect(this, &HistoryArchiveSelection::changed, nullptr, nullptr);
}

QCoro::Task<> HistoryArchiveSelection::apply(bool archived, Change change, std::function<bool()> isCurrent,
                                             QStringList visibleIds) {
  if (m_busy || m_disposed || !isCurrent()) co_return;
  QStringList targets;
  // Ticked ids that are not visible are left alone: with a, b, c ticked and c, a visible, the
  // batch runs c then a, and b stays ticked.
  for (const QString &id : visibleIds)
    if (m_selected.contains(id) && !targets.contains(id)) targets.append(id);
  if (targets.isEmpty()) co_return;

  const quint64 generation = m_generation;
  QPointer<HistoryArchiveSelection> self(this);
  // The selection may be destroyed or reset while a call is awaited.
  const auto holds = [&] { return self && !self->m_disposed && self->m_generation == generation && isCurrent(); };
  m_busy = true;
  m_failures.clear();
  notify();
  try {
    for (const QString &id : targets) {
      // Checked before the call because a slot on changed() may have reset the selection, and
      // again after it because anything may have happened during the wait.
      if (!holds()) break;
      std::optional<QString> failure;
      try {
        failure = co_await change(id, archived);
      } catch (...) {
        failure = historyActionErrorText(std::current_exception());
      }
      if (!holds()) break;
      if (!failure) {
        // Successes are unticked one by one while failures stay ticked, so a further apply retries
        // just those still visible.
        m_selected.removeOne(id);
      } else {
        m_failures.insert(id, *failure);
      }
      notify();
    }
  } catch (...) {
    // isCurrent() itself threw: the batch ends as if the list had changed.
  }
  // isCurrent is left out here so that busy is cleared even when the list has moved on. After a
  // reset the generation differs, and busy may already belong to a newer batch.
  if (self && !self->m_disposed && self->m_generation == generation) {
    m_busy = false;
    notify();
  }
}

}  // namespace veltro::work

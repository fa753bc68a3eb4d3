#pragma once
// The one selection behind the history lists (work session history, chat history, dialogue
// sidebar): ticked ids, batches of archive or restore calls run one at a time, and the failure text
// of every entry whose call failed. UI-free; views rebuild on changed().

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::work {

class HistoryArchiveSelection : public QObject {
  Q_OBJECT
 public:
  // One entry's archive (true) or restore (false): nothing on success, else the failure text.
  using Change = std::function<QCoro::Task<std::optional<QString>>(QString id, bool archived)>;

  explicit HistoryArchiveSelection(QObject *parent = nullptr);

  [[nodiscard]] bool active() const { return m_active; }
  [[nodiscard]] bool busy() const { return m_busy; }
  [[nodiscard]] bool isDisposed() const { return m_disposed; }
  [[nodiscard]] quint64 generation() const { return m_generation; }
  // The ticked ids in the order they were ticked.
  [[nodiscard]] const QStringList &selected() const { return m_selected; }
  [[nodiscard]] bool contains(const QString &id) const { return m_selected.contains(id); }
  [[nodiscard]] const QHash<QString, QString> &failures() const { return m_failures; }
  [[nodiscard]] QString failureFor(const QString &id) const { return m_failures.value(id); }

  void begin(const QString &id = QString());
  void toggle(const QString &id);
  void selectAll(const QStringList &ids);
  void reset();
  // Runs the batch over the selected ids among `visibleIds`, in that order. Never throws.
  QCoro::Task<> apply(bool archived, Change change, std::function<bool()> isCurrent, QStringList visibleIds);
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void notify();

  QStringList m_selected;
  QHash<QString, QString> m_failures;
  bool m_active = false;
  bool m_busy = false;
  bool m_disposed = false;
  quint64 m_generation = 0;
};

// The text a failed history action shows: the error's own words, or a general one.
[[nodiscard]] QString historyActionErrorText(const std::exception_ptr &error);

}  // namespace veltro::work

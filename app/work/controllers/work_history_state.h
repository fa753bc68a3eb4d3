#pragma once
// The work session screen's history, owned by its state: the list of the scope's sessions, the
// history sheet, the archived view, archiving and restoring sessions and projects (one row or a
// ticked selection), and opening another session or a new one.

#include "foundation/json/json.h"
#include "work/controllers/history_archive_selection.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::work {

class WorkSessionScreenState;

class WorkHistoryState : public QObject {
  Q_OBJECT

 public:
  explicit WorkHistoryState(WorkSessionScreenState &state);

  [[nodiscard]] const QList<Json> &sessions() const { return m_sessions; }
  [[nodiscard]] HistoryArchiveSelection &historySelection() { return m_historySelection; }
  [[nodiscard]] quint64 historyRevision() const { return m_historyRevision; }
  [[nodiscard]] bool historyOpen() const { return m_historyOpen; }
  [[nodiscard]] bool showArchived() const { return m_showArchived; }
  [[nodiscard]] const QSet<QString> &archiveBusy() const { return m_archiveBusy; }
  [[nodiscard]] const std::optional<QString> &historyMessage() const { return m_historyMessage; }
  // History rows of the shown view and their keys.
  [[nodiscard]] QList<Json> historyRows() const;
  [[nodiscard]] QStringList historyTargetKeys() const;

  void _openHistory();
  void historyClosed();
  void _toggleArchived();
  QCoro::Task<std::optional<QString>> _changeArchive(Json row, bool archived, bool workspace = false,
                                                     bool refresh = true);
  QCoro::Task<> _archiveSelection();
  QCoro::Task<> _newSession();
  QCoro::Task<> _openSession(QString sessionId);
  QCoro::Task<> restoreArchivedSession();
  QCoro::Task<> restoreArchivedProject();

 Q_SIGNALS:
  // The page should show the history sheet (once; historyClosed() when it goes).
  void historySheetRequested();

 private:
  void _leaveReconnection();
  friend class WorkSessionScreenState;
  friend class WorkComposerState;

  void _notifyHistory();
  // The scope changed: what was shown or running for the old one goes.
  void resetForScope();

  WorkSessionScreenState &m_state;
  QList<Json> m_sessions;
  HistoryArchiveSelection m_historySelection;
  quint64 m_historyRevision = 0;
  bool m_historyOpen = false;
  quint64 m_historyGeneration = 0;
  bool m_showArchived = false;
  QSet<QString> m_archiveBusy;
  std::optional<QString> m_historyMessage;
};

}  // namespace veltro::work

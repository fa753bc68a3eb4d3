#pragma once
// The team board's rows, read from one workbench document: the routine scope (own tasks and those
// the user may fill on behalf of others), the items of a scope and status, the records with the
// maintenance entries, the operating periods, and the search and paging of a list. Rows carry
// what the search and the order need; the page builds the views of the shown page only.

#include "foundation/json/json.h"
#include "work/models/enterprise_routine_task.h"
#include "work/models/enterprise_workbench.h"

#include <QList>
#include <QString>

namespace veltro::workspace {

// The workbench's routine tasks followed by its routine overview, one per non-empty id: a later
// copy replaces the stored one in its place; id-less tasks are each kept.
class EnterpriseRoutineScope {
 public:
  explicit EnterpriseRoutineScope(const work::EnterpriseWorkbench &workbench);
  [[nodiscard]] const QList<work::EnterpriseRoutineTask> &allTasks() const { return m_all; }
  [[nodiscard]] qint64 userId() const { return m_userId; }
  [[nodiscard]] QList<work::EnterpriseRoutineTask> own() const;
  [[nodiscard]] QList<work::EnterpriseRoutineTask> proxy() const;

 private:
  QList<work::EnterpriseRoutineTask> m_all;
  qint64 m_userId = 0;
};

enum class BoardRowKind { Routine, Case, Request, Period, Record };
struct BoardRow {
  BoardRowKind kind = BoardRowKind::Routine;
  QString key;
  QString searchText;
  int rank = 2;
  Json row;
  bool maintenance = false;  // a record row that is a maintenance entry
};

// True unless the state is "completed", "closed" or "cancelled".
[[nodiscard]] bool boardOpen(const QString &state);
// The items of section 1: routine tasks, cases, then requests, rank by rank.
[[nodiscard]] QList<BoardRow> boardItems(const work::EnterpriseWorkbench &workbench, const QString &scope,
                                         const QString &status);
// Records (all recent ones for team viewers, else the user's own) and maintenance entries, newest first.
[[nodiscard]] QList<BoardRow> boardRecords(const work::EnterpriseWorkbench &workbench);
[[nodiscard]] QList<BoardRow> boardPeriods(const work::EnterpriseWorkbench &workbench);

inline constexpr int kBoardWideWidth = 900;
[[nodiscard]] int boardPageSize(int windowWidth);
struct BoardPage {
  int total = 0;     // rows left by the search
  int page = 0;      // the page shown: the asked one within 0 .. lastPage
  int lastPage = 0;
  QList<BoardRow> rows;
};
// A search ignoring case and surrounding blanks, then the asked page.
[[nodiscard]] BoardPage boardPage(const QList<BoardRow> &rows, const QString &query, int page, int pageSize);

}  // namespace veltro::workspace

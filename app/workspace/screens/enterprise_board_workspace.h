#pragma once
// The team board: a person's or a team's outstanding work read from one workbench document. Four
// sections: 0 "看板" (count tiles and the to-do, records and periods cards), 1 the items of a
// scope and status (routine tasks, cases, resource requests), 2 "全部记录" (the record browser and
// the maintenance entries), 3 "运行周期". It sends no request: every row opens through a callback of
// its owner. A tile or card opens its section as a page of its own in the detail surface; that page
// follows the owner's live document and turns into "当前身份已变化，请返回工作台" when the identity
// it was opened under is gone.
//
// Element keys: the content "board-list-<section>" (the scrolling body on a page of its own), the
// page's "board-back"; "board-search", the chips "board-status-open|done|all", "board-count",
// "board-empty", "board-model", "board-rows", "board-page-previous", "board-page", "board-page-next";
// the tiles "board-tile-own|proxy|team|done", the cards "board-card-todo|records|periods" with their
// "board-card-<name>-all", "board-card-<name>-model" and "board-card-<name>-rows",
// "board-period-entry"; "board-records-browser", "board-maintenance-model", "board-maintenance-rows";
// "board-identity-changed". Rows carry their row key ("routine-…", "case-…", "request-…",
// "period-…", "record-…"; "preview-…" in cards).

#include "workspace/controllers/team_board_rows.h"
#include "foundation/json/json.h"
#include "work/models/enterprise_routine_task.h"
#include "work/models/enterprise_workbench.h"
#include "kit/icons.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace veltro::workspace {

// The owner's current document and identity key; pages opened from a board follow it.
class BoardLiveData : public QObject {
  Q_OBJECT

 public:
  explicit BoardLiveData(QObject *parent = nullptr) : QObject(parent) {}
  [[nodiscard]] const std::optional<work::EnterpriseWorkbench> &workbench() const { return m_workbench; }
  [[nodiscard]] const QString &identityKey() const { return m_identityKey; }
  // Another document (a different object) or key: the listeners rebuild.
  void set(const work::EnterpriseWorkbench &workbench, const QString &identityKey);
  // The owner no longer stands for an identity: every page shows that it changed.
  void invalidate();

 Q_SIGNALS:
  void changed();

 private:
  std::optional<work::EnterpriseWorkbench> m_workbench;
  QString m_identityKey;
};

// What survives a new document: the section, scope, status, page and search. A new identity key or
// proxy flag starts over from the inputs.
struct BoardMemory {
  bool started = false;
  QString identityKey;
  bool proxyView = false;
  int section = 0;
  QString scope = QStringLiteral("team");
  QString status = QStringLiteral("open");
  QString query;
  int page = 0;
};

struct EnterpriseBoardInputs {
  QString identityKey;
  int initialSection = 0;
  QString initialScope = QStringLiteral("team");
  QString initialStatus = QStringLiteral("open");
  bool standalone = false;
  bool proxyView = false;
  std::function<void(const work::EnterpriseRoutineTask &task)> onOpenRoutine;
  std::function<void(const Json &caseRow)> onOpenCase;
  std::function<void(const Json &record)> onOpenRecord;
  std::function<void(const Json &entry)> onOpenEntry;
  std::function<void(const Json &period)> onReviewPeriod;
  // The whole row of a resource request.
  std::function<QWidget *(const Json &request, QWidget *parent)> requestTileBuilder;
  // The trailing control of a record row.
  std::function<QWidget *(const Json &record, QWidget *parent)> recordActionsBuilder;
  // A short text for a record in the record browser (its painted rows show text, not views).
  std::function<QString(const Json &record)> recordTrailing;
};

class EnterpriseBoardWorkspace : public QWidget {
  Q_OBJECT

 public:
  static constexpr char16_t kIdentityChangedText[] = u"当前身份已变化，请返回工作台";
  static constexpr int kTileIconWidth = 600;

  // `memory` may be shared with the next board of the same owner (its state survives rebuilds);
  // `live` is the owner's live document, which must hold a workbench.
  EnterpriseBoardWorkspace(EnterpriseBoardInputs inputs, std::shared_ptr<BoardLiveData> live,
                           std::shared_ptr<BoardMemory> memory = nullptr, QWidget *parent = nullptr);
  ~EnterpriseBoardWorkspace() override;

  [[nodiscard]] int section() const { return m_memory->section; }
  [[nodiscard]] const BoardMemory &memory() const { return *m_memory; }
  // The section title: "看板", the items title, "全部记录" or "运行周期".
  [[nodiscard]] QString sectionTitle() const;
  // Opens a section as a page of its own in the detail surface; returns at once.
  void select(int section, std::optional<QString> scope = std::nullopt, std::optional<QString> status = std::nullopt);

 Q_SIGNALS:
  // The content was made anew after the board was built (a new width, chip or expanded period):
  // its controls joined the end of the window's focus chain, so an owner that embeds the board
  // puts its own chain in reading order again.
  void rebuilt();

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  [[nodiscard]] const work::EnterpriseWorkbench &bench() const { return *m_live->workbench(); }
  [[nodiscard]] bool teamAllowed() const;
  [[nodiscard]] int availableWidth() const;
  void reset();
  void build();
  QWidget *overview(QWidget *parent, int width);
  QWidget *card(const QString &name, kit::Icon icon, const QList<BoardRow> &rows, int previews, const QString &title,
                const QString &allLabel, const QString &empty, std::function<void()> all, QWidget *parent);
  QWidget *listSection(QWidget *parent);
  QWidget *recordsSection(QWidget *parent);
  void fillList();
  void setPage(int page);
  void fitSearch();
  [[nodiscard]] QList<BoardRow> sectionRows() const;
  // One view of a row (the list and the card previews share them).
  QWidget *rowWidget(const BoardRow &row, QWidget *parent);
  QWidget *periodRow(const BoardRow &row, QWidget *parent);

  EnterpriseBoardInputs m_inputs;
  std::shared_ptr<BoardLiveData> m_live;
  std::shared_ptr<BoardMemory> m_memory;
  QWidget *m_content = nullptr;
  QPointer<QWidget> m_top;
  QPointer<QWidget> m_listBody;
  QPointer<QWidget> m_search;
  int m_shownPage = 0;
  int m_widthBand = -1;
  bool m_built = false;
};

// The page a board opens for one section: it follows `live` and checks the identity it was opened
// under at every change.
class EnterpriseBoardPage : public QWidget {
  Q_OBJECT

 public:
  EnterpriseBoardPage(EnterpriseBoardInputs inputs, std::shared_ptr<BoardLiveData> live, QWidget *parent = nullptr);

 private:
  void rebuild();

  EnterpriseBoardInputs m_inputs;
  std::shared_ptr<BoardLiveData> m_live;
  std::shared_ptr<BoardMemory> m_memory = std::make_shared<BoardMemory>();
  QWidget *m_shown = nullptr;
};

}  // namespace veltro::workspace

#pragma once
// What the inspection workbench owns, without widgets: the overview of one identity context, the
// selected node and the archive materials chosen per node (saved per user and context in the
// preference store), the poll while the server still works on a node, and the identity, access
// and foreground rules around them. The page renders it; tests drive it on a fake clock.
//
// Loads never overlap: a load asked for while one runs is queued once and runs when it ends, so a
// reload after a review or a report request is never lost to a running poll. Every answer notes
// the load generation it began in and is dropped when an identity change, a change of context or
// the state's end advanced it.

#include "inspection/controllers/inspection_business_evidence.h"
#include "foundation/async/guard.h"
#include "archive/models/environmental_archive_models.h"
#include "archive/models/inspection_overview.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AuthProvider;
}
namespace veltro::async {
class Clock;
}
namespace veltro::archive {
class ApiEnvironmentalArchiveRepository;
}

namespace veltro::inspection {

using archive::ArchiveMaterial;
using archive::InspectionNode;
using archive::InspectionOverview;

struct InspectionWorkbenchInputs {
  std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> repository;
  QString contextId;
  QPointer<account::AuthProvider> account;
  // True while the identity the workbench was built for is current; none counts as true.
  std::function<bool()> isCurrent;
  // The user id, ":" and the context id.
  QString selectionScope;
  bool selfCheck = false;
  bool canManage = false;
  bool limitedScope = false;
  // When given, only nodes of these business domains may be viewed.
  std::optional<QSet<QString>> visibleDomains;
};

// The business domain that decides whether a node may be seen: "permits" for "procedures".
[[nodiscard]] QString inspectionNodeDomain(const QString &key);
// Frees an overview on the thread pool: thousands of facts take the window milliseconds to free.
// Views still holding its facts let go of them on their own thread.
void releaseOverviewOnWorker(std::optional<InspectionOverview> overview);
// False for an environmental impact assessment report among a node's originals.
[[nodiscard]] bool inspectionOriginalVisible(const ArchiveMaterial &material);
// The preference key of a scope's saved selection (the scope percent-encoded).
[[nodiscard]] QString inspectionSelectionKey(const QString &scope);

// A saved selection as read back: the node (none when it named no node key) and the materials
// per node; `readable` is false for a text that is not a JSON object of the saved form, in which
// case whatever was read before the fault is kept.
struct InspectionSavedSelection {
  std::optional<QString> selected;
  QHash<QString, QList<ArchiveMaterial>> chosen;
  bool readable = true;
};
[[nodiscard]] InspectionSavedSelection readInspectionSelection(const QByteArray &text);
[[nodiscard]] QByteArray inspectionSelectionText(const QString &selected,
                                                 const QHash<QString, QList<ArchiveMaterial>> &chosen);

// The one-line self-check conclusion of a node.
struct InspectionSummaryTexts {
  bool clean = false;  // a fresh result with "assessment" "no_obvious_issue"
  QString title;
  QString subtitle;  // "精准核查结果" for a precise check from outside the review
};
[[nodiscard]] InspectionSummaryTexts inspectionSummaryTexts(const InspectionNode &node);

// The summary report as shown, copied, exported and shared: the stale prefix when the report node
// is stale, then its "markdown", else its "summary".
[[nodiscard]] QString inspectionReportText(const InspectionNode &report);
// The result's "resultOrigin" is "external_precise".
[[nodiscard]] bool inspectionResultIsPrecise(const InspectionNode &node);

class InspectionWorkbenchState : public QObject {
  Q_OBJECT

 public:
  // Asks the user (title, text, confirm label); true to go on.
  using Confirm = std::function<QCoro::Task<bool>(QString title, QString text, QString confirmLabel)>;
  static inline const QString kReviewFailedText = QStringLiteral("未能开始核查，资料已保留，请重试。");
  static inline const QString kReportFailedText = QStringLiteral("核查汇总未能生成，请重试。已有核查结果仍保留。");

  static constexpr std::chrono::milliseconds kPollInterval{5000};
  static inline const QString kSaveFailedText = QStringLiteral("核查选材尚未保存到此设备");
  static inline const QString kLoadFailedText = QStringLiteral("核查信息暂时无法加载，已显示的内容仍保留。");

  InspectionWorkbenchState(InspectionWorkbenchInputs inputs, async::Clock &clock, QObject *parent = nullptr);
  ~InspectionWorkbenchState() override;

  [[nodiscard]] const InspectionWorkbenchInputs &inputs() const { return m_inputs; }
  [[nodiscard]] bool isCurrent() const;

  // Restores the saved selection, then loads.
  QCoro::Task<> _restoreAndLoad();
  // One load of the overview (queued once when one runs).
  QCoro::Task<> _load();
  void load();
  void _saveSelection();
  void _identityChanged();
  // The application entered (true) or left (false) the resumed state.
  void setForeground(bool foreground);
  // Another context or repository: drops the data, restores that scope's saved choice and loads.
  void setContext(QString contextId, QString selectionScope,
                  std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> repository);

  void selectNode(const QString &key);
  void setAiMode(bool aiMode);
  // The node views' choice for a node; saved.
  void setChosenMaterials(const QString &key, QList<ArchiveMaterial> materials);
  // Back to the server's automatic association; saved.
  void clearChosenMaterials(const QString &key);
  // The business dialogue about a node: "inspection:<node key>::" (period and target empty) and the
  // labelled facts the work agent is given, in their order.
  [[nodiscard]] static QString discussKey(const InspectionNode &node);
  [[nodiscard]] Json discussContext(const InspectionNode &node) const;
  // A delivered output now in the archive joins the node's chosen files: the choice as it is now,
  // or `atOpen` (the node's materials when the dialogue was opened) without one; a file of the
  // same id is replaced in place. True when the choice was stored.
  bool keepDiscussOutput(const QString &key, const QList<ArchiveMaterial> &atOpen, const ArchiveMaterial &material);
  // The choice for the node when there is one, else the node's own materials.
  [[nodiscard]] QList<ArchiveMaterial> effectiveMaterials(const InspectionNode &node) const;
  // The source files listed: effective (self-check) or the node's own, without impact reports.
  [[nodiscard]] QList<ArchiveMaterial> visibleMaterials(const InspectionNode &node) const;

  // Starts the AI review of a node; returns when the request and the reload after it are done.
  QCoro::Task<> _review(InspectionNode node);
  // Asks for the summary report.
  QCoro::Task<> _report();
  // How the state asks before overwriting a precise result; none goes on without asking.
  void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }
  [[nodiscard]] bool isStarting(const QString &key) const { return m_starting.contains(key); }
  [[nodiscard]] const std::optional<QString> &reportError() const { return m_reportError; }

  // The node's business entries, their search and the page shown (8 more at a time); the search
  // texts and counts live until the context changes, each node keeps its own.
  [[nodiscard]] const InspectionBusinessEntries &businessEntries(const QString &key) const;
  [[nodiscard]] QString searchQuery(const QString &key) const;
  // A new text returns the node to 8 shown entries.
  void setSearchQuery(const QString &key, const QString &query);
  [[nodiscard]] int visibleCount(const QString &key) const;
  void showMoreEntries(const QString &key);
  [[nodiscard]] InspectionEntryPage entryPage(const QString &key) const;

  [[nodiscard]] bool canViewNode(const QString &key) const;
  // The overview's nodes, or seven placeholders before the first answer.
  [[nodiscard]] QList<InspectionNode> nodes() const;
  [[nodiscard]] InspectionNode node(const QString &key) const;
  [[nodiscard]] const std::optional<InspectionOverview> &overview() const { return m_overview; }
  [[nodiscard]] const QString &selectedKey() const { return m_selectedKey; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool loadFailed() const { return m_loadFailed; }
  [[nodiscard]] bool accessDenied() const { return m_accessDenied; }
  [[nodiscard]] bool foreground() const { return m_foreground; }
  [[nodiscard]] bool layoutOpened() const { return m_layoutOpened; }
  [[nodiscard]] bool aiMode() const { return m_aiMode; }
  [[nodiscard]] bool selectionSaveFailed() const { return m_selectionSaveFailed; }
  [[nodiscard]] bool polling() const { return m_pollArmed; }
  [[nodiscard]] bool reloadQueued() const { return m_reloadQueued; }
  [[nodiscard]] int reportRevision() const { return m_reportRevision; }
  [[nodiscard]] const QHash<QString, QList<ArchiveMaterial>> &chosenMaterials() const { return m_chosen; }
  // Facts whose "data"."status" is not "draft", and all materials: the navigation's counts.
  [[nodiscard]] static int countedFacts(const InspectionNode &node);

 Q_SIGNALS:
  void changed();
  void reportRevisionChanged(int revision);
  // A transient message for the user.
  void message(const QString &text);

 private:
  // Reads the saved selection of the scope; with `materialsOnly` keeps selectedKey.
  void restoreSelection(bool materialsOnly);
  void armPoll();
  void cancelPoll();
  void dropData();

  InspectionWorkbenchInputs m_inputs;
  async::Clock &m_clock;
  QString m_selectedKey = QStringLiteral("procedures");
  std::optional<InspectionOverview> m_overview;
  QHash<QString, QList<ArchiveMaterial>> m_chosen;
  QHash<QString, QString> m_searchQueries;
  QHash<QString, int> m_visibleCounts;
  mutable QHash<QString, InspectionBusinessEntries> m_businessEntries;
  bool m_loading = false;
  bool m_loadFailed = false;
  bool m_accessDenied = false;
  bool m_foreground = true;
  bool m_layoutOpened = false;
  bool m_aiMode = false;
  bool m_selectionSaveFailed = false;
  // A 401/403 emptied the choice: the saved one must not be overwritten until it is read again.
  bool m_selectionCleared = false;
  bool m_reloadQueued = false;
  bool m_pollArmed = false;
  int m_reportRevision = 0;
  QSet<QString> m_starting;
  std::optional<QString> m_reportError;
  Confirm m_confirm;
  // Last: die first.
  async::Generation m_poll;
  async::Generation m_generation;
};

}  // namespace veltro::inspection

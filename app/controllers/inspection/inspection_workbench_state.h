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

#include "foundation/async/guard.h"
#include "models/archive/environmental_archive_models.h"
#include "models/archive/inspection_overview.h"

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
// False for an environmental impact assessment report among a node's originals.
[[nodiscard]] bool inspectionOriginalVisible(const ArchiveMaterial &material);
// The preference key of a scope's saved selection (the scope percent-encoded).
[[nodiscard]] QString inspectionSelectionKey(const QString &scope);

class InspectionWorkbenchState : public QObject {
  Q_OBJECT

 public:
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
  // Last: die first.
  async::Generation m_poll;
  async::Generation m_generation;
};

}  // namespace veltro::inspection

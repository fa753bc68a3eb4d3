#pragma once
// What the permit check screen owns, without widgets: the permit check results of one identity
// context (the repository's list), the result and batch shown, the category and state filters,
// the tiles opened, and the supplement upload. The screen renders it; tests drive it directly.
//
// Loads may overlap (the refresh button does not wait); each load is numbered and only the answer
// of the newest one is applied, so an older answer never overwrites a newer one.

#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::inspection {

class PermitCheckRepository;

// The national checklist: 44 items, their categories and the page of the published document.
inline constexpr int kPermitChecklistSize = 44;
inline constexpr int kPermitCategoryCount = 5;
// The checklist text of item 1..44; empty outside.
[[nodiscard]] QString permitChecklistText(int number);
// The category 0..4 of an item number; none outside 1..44.
[[nodiscard]] std::optional<int> permitItemCategory(int number);
[[nodiscard]] QString permitCategoryLabel(int category);
// The page of the checklist document an item stands on (1..9); 0 outside 1..44.
[[nodiscard]] int permitChecklistPage(int number);
// "待检查" for any state not listed.
[[nodiscard]] QString permitStateLabel(const QString &state);
// "issue" and "needs_site".
[[nodiscard]] bool permitStateNeedsAttention(const QString &state);
// The header's time: "yyyy-MM-dd HH:mm"; UTC shifted by 8 hours, a time without zone as it is,
// other offsets to UTC+8; "" for an absent or unreadable value.
[[nodiscard]] QString permitTimeText(const Json *value);
// The document address with "#page=<page>", or an invalid URL when the address is not https.
[[nodiscard]] QUrl permitChecklistPageUrl(const QString &address, int page);

struct PermitCheckInputs {
  std::shared_ptr<PermitCheckRepository> repository;
  QString workspaceName;
  // True while the identity the screen was opened for is current; none counts as true.
  std::function<bool()> isCurrent;
  bool selfCheck = false;
  std::function<void(const archive::ArchiveMaterial &)> openMaterial;
  // Picks one file and stores it in the archive; none when the user picked nothing.
  std::function<QCoro::Task<std::optional<archive::ArchiveMaterial>>()> uploadSupplement;
  // The published checklist document (a build setting); opened only when it is https.
  QString checklistAddress;
};

// One item of the current batch as a tile shows it.
struct PermitCheckItem {
  QString key;  // batch id, "-", number
  int number = 0;
  QString title;
  QString subtitle;
  QString state;
  QString note;
  int page = 0;
  struct Evidence {
    archive::ArchiveMaterial material;
    QString title;  // the file name, " · " and the location when there is one
    QString quote;
    friend bool operator==(const Evidence &a, const Evidence &b) {
      return a.material.fileId == b.material.fileId && a.material.displayName == b.material.displayName &&
             a.title == b.title && a.quote == b.quote;
    }
  };
  QList<Evidence> evidence;
  friend bool operator==(const PermitCheckItem &, const PermitCheckItem &) = default;
};

// An entry of the history menu.
struct PermitHistoryEntry {
  int result = 0;
  int batch = 0;
  QString label;
};

class PermitCheckState : public QObject {
  Q_OBJECT

 public:
  enum class StateFilter { None, Attention, NeedsEvidence };
  static inline const QString kLoadFailedText = QStringLiteral("检查记录暂时无法读取，请重试");
  static inline const QString kUploadFailedText = QStringLiteral("资料上传未完成，请重试");
  static inline const QString kSupplementedText = QStringLiteral("资料已归档，将在空闲时自动核查");

  explicit PermitCheckState(PermitCheckInputs inputs, QObject *parent = nullptr);
  ~PermitCheckState() override;

  [[nodiscard]] const PermitCheckInputs &inputs() const { return m_inputs; }
  [[nodiscard]] bool isCurrent() const;

  // One load; its answer is applied only when no later load began meanwhile.
  QCoro::Task<> _load();
  void load();
  QCoro::Task<> _supplement();
  // The view is gone or the identity changed: the body shows the refusal, answers are dropped.
  void _identityChanged();

  [[nodiscard]] const QList<Json> &results() const { return m_results; }
  [[nodiscard]] int selected() const { return m_selected; }
  [[nodiscard]] int batchIndex() const { return m_batchIndex; }
  [[nodiscard]] const Json *selectedResult() const;
  // The selected result's batches that are objects.
  [[nodiscard]] QList<Json> batches() const;
  // The batch at batchIndex clamped to the batches; none without batches.
  [[nodiscard]] std::optional<Json> currentBatch() const;
  [[nodiscard]] QList<Json> items() const;
  [[nodiscard]] std::optional<int> category() const { return m_category; }
  [[nodiscard]] StateFilter stateFilter() const { return m_stateFilter; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool uploading() const { return m_uploading; }
  [[nodiscard]] bool canSupplement() const { return m_inputs.selfCheck && static_cast<bool>(m_inputs.uploadSupplement); }

  // Header texts.
  [[nodiscard]] QString title() const;
  [[nodiscard]] QString targetName() const;
  [[nodiscard]] QString statusLine() const;
  // Counts over all items of the current batch.
  [[nodiscard]] int itemCount() const;
  [[nodiscard]] int attentionCount() const;
  [[nodiscard]] int needsEvidenceCount() const;
  // The items shown under the filters, in batch order.
  [[nodiscard]] QList<PermitCheckItem> shownItems() const;
  [[nodiscard]] QList<PermitHistoryEntry> history() const;
  [[nodiscard]] int batchTotal() const;

  void setCategory(std::optional<int> category);
  void setStateFilter(StateFilter filter);
  void chooseHistory(int result, int batch);
  // The tiles opened, by key; kept across loads.
  [[nodiscard]] bool isExpanded(const QString &key) const { return m_expanded.contains(key); }
  void setExpanded(const QString &key, bool expanded);
  // The checklist page address of an item; invalid when the setting is not https.
  [[nodiscard]] QUrl checklistUrl(int page) const;
  void openEvidence(const archive::ArchiveMaterial &material) const;

 Q_SIGNALS:
  void changed();
  void message(const QString &text);

 private:
  PermitCheckInputs m_inputs;
  QList<Json> m_results;
  int m_selected = -1;
  int m_batchIndex = 0;
  std::optional<int> m_category;
  StateFilter m_stateFilter = StateFilter::None;
  std::optional<QString> m_error;
  bool m_loading = true;
  bool m_uploading = false;
  bool m_identityLost = false;
  QSet<QString> m_expanded;
  // Last: die first. m_load numbers the loads; m_life ends with the view or the identity.
  async::Generation m_load;
  async::Generation m_life;
};

}  // namespace veltro::inspection

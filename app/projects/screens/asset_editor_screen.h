#pragma once
// The asset editor: a facility object of the enterprise (outlet, treatment system or unit,
// equipment, production process) created or maintained in the business detail surface, closed with
// the "save_asset" reply. One request id is kept until a save succeeds, so a retry after a lost
// reply cannot create the object twice; the picked day is taken at 00:00 UTC+8 and bounded by today
// in UTC+8.
//
// Element keys: "asset-editor", "asset-type", "asset-type-caption", "asset-name", "asset-code",
// "asset-location", "asset-note", "asset-date" (its value "asset-date-value"), "asset-files" (the
// expandable, "asset-files-header"), "asset-files-pick", "asset-file-<id>", "asset-file-retry-<id>",
// "asset-more" ("asset-more-header"), "asset-parent", "asset-event", "asset-relation-outlet",
// "asset-relation-system", "asset-relation-process" (each with "-value"), "asset-error",
// "asset-save", "asset-not-current"; the relation dialog "asset-relation-dialog" with
// "asset-relation-search", "asset-relation-empty", "asset-relation-<id>", "asset-relation-cancel",
// "asset-relation-ok".

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "records/models/enterprise_daily_objects.h"
#include "projects/models/project_inputs.h"

#include <QDate>
#include <QHash>
#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace veltro::kit {
class Button;
class FormField;
}  // namespace veltro::kit
namespace veltro::work {
class EnterpriseWorkService;
}
namespace veltro::business {
class BusinessDraftGuard;
}

namespace veltro::account {
class AuthProvider;
}

namespace veltro::projects {

struct AssetEditorInputs {
  work::EnterpriseWorkService *service = nullptr;
  QList<Json> assets;
  std::optional<Json> asset;
  bool canEdit = false;
  ProjectMaterials projectMaterials;
  IsCurrent isCurrent;
  PickMaterials pickMaterials;
  OpenMaterial openMaterial;
  // Its changes make the page look again at the current test, so a switch of unit or identity
  // shows the identity text at once rather than on the page's next change.
  account::AuthProvider *identityNotifier = nullptr;
  // Today's bound of the date picker; the system clock when not given.
  async::Clock *clock = nullptr;
};

// The relation dialog's search: the shared picker rule (every blank-separated piece of the query in
// the lower-cased picker label), with the labels taken once when the dialog opens so that each
// keystroke only compares texts.
class AssetRelationSearch {
 public:
  AssetRelationSearch(const records::EnterprisePickerIndex &index, const QList<Json> &candidates);
  // The rows of the candidates that match, in order.
  [[nodiscard]] QList<int> matches(const QString &query) const;

 private:
  QStringList m_labels;
};

class EnterpriseAssetScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxBodyWidth = 880;
  static constexpr int kSplitWidth = 600;
  static constexpr int kSearchFrom = 9;

  explicit EnterpriseAssetScreen(AssetEditorInputs inputs, QWidget *parent = nullptr);
  ~EnterpriseAssetScreen() override;

  [[nodiscard]] QString draft() const;
  [[nodiscard]] bool isDirty() const;
  [[nodiscard]] bool isSaving() const { return m_saving; }
  [[nodiscard]] business::BusinessDraftGuard *guard() const { return m_guard; }
  [[nodiscard]] const QString &requestId() const { return m_requestId; }
  [[nodiscard]] std::optional<QDate> occurredAt() const { return m_occurredAt; }
  void setOccurredAt(std::optional<QDate> day);

  QCoro::Task<> save();
  QCoro::Task<> pickFiles();
  QCoro::Task<> loadNames();
  // kind: "outlet", "system" or "process".
  QCoro::Task<> chooseRelations(QString kind);
  QCoro::Task<> pickDate();

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  [[nodiscard]] bool current() const;
  [[nodiscard]] bool isNew() const { return !m_inputs.asset.has_value(); }
  [[nodiscard]] QString ownId() const;
  [[nodiscard]] QString assetName(const QString &id) const;
  [[nodiscard]] QStringList &relationSet(const QString &kind);
  QWidget *relationRow(const QString &label, const QString &kind);
  QWidget *dateRow();
  void render();
  void refreshChrome();

  AssetEditorInputs m_inputs;
  business::BusinessDraftGuard *m_guard = nullptr;
  QLabel *m_notCurrent = nullptr;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_body = nullptr;
  QVBoxLayout *m_column = nullptr;
  kit::FormField *m_name = nullptr;
  kit::FormField *m_code = nullptr;
  kit::FormField *m_location = nullptr;
  QWidget *m_pair = nullptr;
  QPlainTextEdit *m_note = nullptr;
  QLabel *m_noteLabel = nullptr;
  QLabel *m_noteError = nullptr;
  QWidget *m_bottom = nullptr;
  kit::Button *m_save = nullptr;

  QString m_type;
  QString m_event;
  std::optional<QDate> m_occurredAt;
  std::optional<QString> m_parentId;
  QStringList m_outlets;
  QStringList m_systems;
  QStringList m_processes;
  QList<qint64> m_fileIds;
  QHash<qint64, QString> m_materialNames;
  QHash<qint64, archive::ArchiveMaterial> m_known;
  bool m_loadingNames = false;
  bool m_saving = false;
  std::optional<QString> m_error;
  // A check of the form that refused: the field ("name", "date" or "note") and its message, shown
  // at that field rather than at the end of the form.
  std::optional<std::pair<QString, QString>> m_refusal;
  QString m_initialDraft;
  QString m_requestId;
  bool m_filesOpen = false;
  bool m_moreOpen = false;
  bool m_wide = true;
  bool m_built = false;
  async::Generation m_life;
};

}  // namespace veltro::projects

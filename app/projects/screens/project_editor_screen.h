#pragma once
// The project editor: a manager creates an enterprise project or maintains one of the workbench's
// (name, remarks, filing certificate, materials, dated procedure events, stage with its evidence,
// dates, location, the other projects it also applies to) in the business detail surface, and the
// page closes itself with the "save_project" reply. A new project keeps one request id until a save
// succeeds, so a retry after a lost reply cannot create it twice. Picked days are taken at 00:00
// UTC+8 and stored dates are shown in UTC+8, whatever the machine's zone.
//
// Keyboard: Ctrl+S saves; Enter in a one-line field does not; Escape leaves through the draft guard.
//
// Element keys: "project-editor", "project-name", "project-description", "project-reason",
// "project-certificate-pick", "project-certificate-status", "project-certificate-row",
// "project-certificate-note", "project-materials-add", "project-material-<id>",
// "project-material-remove-<id>", "project-materials-empty", "project-events-add",
// "project-event-<n>", "project-names-error", "project-names-retry", "project-scope" (the
// expandable, its header "project-scope-header"), "project-location", "project-stage",
// "project-filing-date", "project-construction-date", "project-stage-add", "project-stage-file-<id>",
// "project-applicable-<id>", "project-error", "project-save", "project-not-current"; the procedure
// dialog "project-procedure-dialog" with "procedure-type", "procedure-title", "procedure-precision",
// "procedure-date", "procedure-number", "procedure-evidence", "procedure-location",
// "procedure-quote", "procedure-cancel", "procedure-save".

#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "projects/models/project_inputs.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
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

struct ProjectEditorInputs {
  work::EnterpriseWorkService *service = nullptr;
  IsCurrent isCurrent;
  PickMaterials pickMaterials;
  OpenMaterial openMaterial;
  std::optional<Json> project;
  QList<Json> projects;
  ProjectMaterials projectMaterials;
  // Its changes make the page look again at the current test, so a switch of unit or identity
  // shows the identity text at once rather than on the page's next change.
  account::AuthProvider *identityNotifier = nullptr;
};

class EnterpriseProjectEditor : public QWidget {
  Q_OBJECT

 public:
  static constexpr char16_t kConflictText[] = u"项目已更新，填写内容仍保留。请返回核对最新资料后再保存。";
  static constexpr char16_t kFailedText[] = u"项目未保存，填写内容已保留。请检查权限或项目是否已更新后重试。";

  explicit EnterpriseProjectEditor(ProjectEditorInputs inputs, QWidget *parent = nullptr);
  ~EnterpriseProjectEditor() override;

  [[nodiscard]] QString draft() const;
  [[nodiscard]] bool isDirty() const;
  [[nodiscard]] Json localCopy() const;
  void restoreLocalCopy(const Json &copy);
  [[nodiscard]] bool isSaving() const { return m_saving; }
  [[nodiscard]] bool isLoadingNames() const { return m_loadingNames; }
  [[nodiscard]] business::BusinessDraftGuard *guard() const { return m_guard; }
  [[nodiscard]] const QList<Json> &procedureEvents() const { return m_events; }
  [[nodiscard]] std::optional<qint64> certificateId() const { return m_certificateId; }
  // The request id the next save of a new project carries.
  [[nodiscard]] const QString &requestId() const { return m_requestId; }

  QCoro::Task<> save();
  QCoro::Task<> pick(bool certificate = false);
  QCoro::Task<> addStageEvidence();
  // With `index` < 0 a new event.
  QCoro::Task<> editProcedure(int index = -1);
  QCoro::Task<> loadNames();

 private:
  [[nodiscard]] bool current() const;
  [[nodiscard]] archive::ArchiveMaterial file(qint64 id) const;
  [[nodiscard]] std::optional<qint64> recordCertificate() const;
  [[nodiscard]] QList<qint64> recordProcedureFiles() const;
  [[nodiscard]] Json fields() const;
  QCoro::Task<> pickDate(bool filing);
  void render();
  void refreshChrome();
  void clearBox(QWidget *box);
  QWidget *materialRow(qint64 id, const QString &key, QWidget *trailing = nullptr);

  ProjectEditorInputs m_inputs;
  business::BusinessDraftGuard *m_guard = nullptr;
  QLabel *m_notCurrent = nullptr;
  QScrollArea *m_scroll = nullptr;
  kit::FormField *m_name = nullptr;
  QPlainTextEdit *m_description = nullptr;
  kit::FormField *m_reason = nullptr;
  kit::FormField *m_location = nullptr;
  QWidget *m_certificateBox = nullptr;
  QWidget *m_materialsBox = nullptr;
  QWidget *m_eventsBox = nullptr;
  QWidget *m_namesBox = nullptr;
  QWidget *m_stageBox = nullptr;
  QLabel *m_errorLine = nullptr;
  kit::Button *m_save = nullptr;

  QString m_stage;
  QString m_status;
  std::optional<qint64> m_certificateId;
  std::optional<QDateTime> m_filingAt;
  std::optional<QDateTime> m_constructionAt;
  QList<qint64> m_stageFiles;
  QStringList m_applicable;
  QList<Json> m_events;
  QList<archive::ArchiveMaterial> m_picked;
  QHash<qint64, archive::ArchiveMaterial> m_known;
  bool m_loadingNames = false;
  std::optional<QString> m_namesError;
  bool m_saving = false;
  std::optional<QString> m_error;
  QString m_initialDraft;
  QString m_requestId;
  bool m_scopeOpen = false;
  bool m_built = false;
  async::Generation m_life;
};

}  // namespace veltro::projects

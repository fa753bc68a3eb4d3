#pragma once
// The state of the business entry editor, without any widget: one entry of one business domain,
// new or revised. It keeps the text of every field the form shows (`text`, created on first use),
// the non-text values (`fields`), the plan requirements (a model it owns), the linked files with
// their name cache, the owning object, the disclosure progress, the maintenance template and the
// dates as they were stored, and it runs the save: the checks in their order, then the
// "save_business_entry" payload through the work service.
//
// The form is described by the state (`bodyFields`, the maintenance values), so the page only
// renders what it is told and reports edits back; tests drive the state alone.
//
// Differences from the plain rules, on purpose:
// - one "requestId" per editor, sent with the payload, kept across saves that got no answer (a
//   retry after a lost reply must not create a second entry) and drawn afresh once the service
//   answered (success or refusal);
// - a "quantity" that is not a number is refused at its field ("实际数量请填写数字");
// - fields hidden by their condition (the licence block outside "hazardous", the proof and reason
//   fields of other progress states) are sent empty; their typed text stays in the form;
// - a plan whose requirement lacks a count of at least 1 or ends before it starts is refused.
//
// Event-loop contract: save(), the picks and the name lookups may resume after the state is gone;
// they then touch nothing. Results that arrive after the workspace stopped being current, or after
// the name cache was reset, change nothing.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"
#include "work/models/enterprise_workbench.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace veltro::work {
class EnterpriseWorkService;
}

namespace veltro::business {

class EnterpriseMonitoringRequirementsModel;

// The organization workspace the account is in (names the enterprise when the workbench names none).
struct EnterpriseEntryWorkspace {
  QString id;
  QString name;
};

struct EnterpriseBusinessEntryParameters {
  using PickMaterials = std::function<QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>>()>;
  using OpenMaterial = std::function<QCoro::Task<>(archive::ArchiveMaterial)>;
  using MaterialMetadata = std::function<QCoro::Task<archive::ArchiveMaterial>(qint64)>;

  work::EnterpriseWorkService *service = nullptr;  // lent; used for the save only
  work::EnterpriseWorkbench workbench = work::EnterpriseWorkbench::fromJson(Json::object());
  QString domain;
  QString kind;
  std::optional<Json> entry;          // the entry being revised; none for a new one
  std::optional<Json> initialObject;  // maintenance only
  Json initialFileIds = Json::array();
  std::function<bool()> isCurrent;
  PickMaterials onPickMaterials;
  OpenMaterial onMaterial;
  MaterialMetadata onMaterialMetadata;
  std::optional<EnterpriseEntryWorkspace> organizationWorkspace;
  async::Clock *clock = nullptr;  // "今天" is its local calendar date; the system clock when none
};

// One block of the editor's body (kinds other than "maintenance"), in the order shown.
enum class EntryBlock {
  Text,
  Multiline,
  Number,
  Date,
  List,
  Choice,
  Files,        // key: the group ("" for the main list)
  PlanChoice,   // "planId" over the workbench's plans
  StateChoice,  // the disclosure progress (writes the state)
  StorageSuggestions,
  Owner,
  MonitoringTargets,
  Requirements,
};

struct EntryField {
  EntryBlock block = EntryBlock::Text;
  QString key;
  QString label;
  QList<std::pair<QString, QString>> options;  // value, shown text
  bool clearable = true;                       // dates
};

// An object that can no longer be chosen, shown as a line.
struct EntryLegacyLine {
  QString id;
  QString title;
  QString subtitle;
};

class EnterpriseBusinessEntryState : public QObject {
  Q_OBJECT

 public:
  using Parameters = EnterpriseBusinessEntryParameters;

  static constexpr char16_t kFormatText[] = u"业务对象格式不正确";
  static constexpr char16_t kNotCurrentText[] = u"单位或身份已变化，请返回";
  static constexpr char16_t kSaveFailedText[] = u"未能保存，填写内容仍保留，请重试。";
  static constexpr char16_t kQuantityText[] = u"实际数量请填写数字";

  // Why an entry cannot be edited ("业务对象格式不正确": "fields" that is not a map, a file id that is
  // not a whole number), or none.
  [[nodiscard]] static std::optional<QString> openingProblem(const Parameters &parameters);
  [[nodiscard]] static QString kindTitle(const QString &kind);

  // The parameters must pass openingProblem().
  explicit EnterpriseBusinessEntryState(Parameters parameters, QObject *parent = nullptr);
  ~EnterpriseBusinessEntryState() override;

  [[nodiscard]] const Parameters &parameters() const { return m_p; }
  [[nodiscard]] const QString &kind() const { return m_p.kind; }
  [[nodiscard]] const QString &domain() const { return m_p.domain; }
  [[nodiscard]] bool isRevision() const { return m_p.entry.has_value(); }
  [[nodiscard]] bool isMaintenance() const { return m_p.kind == u"maintenance"; }
  [[nodiscard]] bool isAnnualWaste() const;
  [[nodiscard]] bool isCurrent() const;
  [[nodiscard]] QString title() const { return kindTitle(m_p.kind); }

  // ---- texts (the controllers) ----
  // The text of a field, created on first use with `initial` or else the stored value's text.
  const QString &controller(const QString &key, const std::optional<QString> &initial = std::nullopt);
  [[nodiscard]] bool hasController(const QString &key) const { return m_texts.contains(key); }
  [[nodiscard]] QString text(const QString &key) const { return m_texts.value(key); }
  void setText(const QString &key, const QString &text);
  // The text of a list field ("<label>（用顿号分隔）"), created from the stored list.
  const QString &arrayController(const QString &key);

  // ---- values ----
  [[nodiscard]] const Json &fields() const { return m_fields; }
  // A choice: the stored value's text when it is one of the options, else none.
  [[nodiscard]] std::optional<QString> choice(const QString &key, const QList<std::pair<QString, QString>> &options) const;
  void setChoice(const QString &key, const QString &value);
  [[nodiscard]] const QString &entryState() const { return m_state; }
  void setEntryState(const QString &state);

  // ---- the body (kinds other than "maintenance") ----
  [[nodiscard]] QList<EntryField> bodyFields() const;
  // Makes the texts of every field the body shows now (as a build of the page does).
  void materialize();
  [[nodiscard]] QList<std::pair<QString, QString>> planOptions() const;
  [[nodiscard]] std::optional<QString> selectedPlanId() const;
  [[nodiscard]] QStringList storageSuggestions() const;
  void pickStorageSuggestion(const QString &suggestion);
  [[nodiscard]] QString errorOf(const QString &key) const { return m_fieldErrors.value(key); }

  // ---- objects ----
  [[nodiscard]] const std::optional<QString> &objectId() const { return m_objectId; }
  [[nodiscard]] const std::optional<QString> &objectType() const { return m_objectType; }
  [[nodiscard]] const QString &enterpriseId() const { return m_enterpriseId; }
  [[nodiscard]] QString enterpriseName() const;
  // The owning objects offered (kinds other than "maintenance").
  [[nodiscard]] const QList<Json> &objects() const { return m_objects; }
  [[nodiscard]] bool objectSelectable() const;
  [[nodiscard]] std::optional<QString> selectedObjectId() const;
  void chooseObject(const QString &id);
  [[nodiscard]] std::optional<EntryLegacyLine> ownerLegacyLine() const;
  [[nodiscard]] EntryLegacyLine legacyObject(const QString &id) const;
  [[nodiscard]] const QList<Json> &monitoringTargets() const { return m_targets; }
  [[nodiscard]] QString targetLabel(const Json &target) const;
  [[nodiscard]] QStringList selectedTargetIds() const;
  void toggleTarget(const QString &id);
  [[nodiscard]] QList<EntryLegacyLine> targetLegacyLines() const;
  [[nodiscard]] QList<EntryLegacyLine> requirementLegacyLines() const;
  [[nodiscard]] EnterpriseMonitoringRequirementsModel *requirementsModel() const { return m_requirements; }

  // ---- dates ----
  [[nodiscard]] QString today() const;
  [[nodiscard]] static QString dateText(const QDate &date);
  [[nodiscard]] static QString localDate(const Json *value);
  // A date key shown for the first time: its stored value and its text.
  void initDate(const QString &key, const Json *raw);
  void setDate(const QString &key, const QString &date);
  [[nodiscard]] bool hasStoredDate(const QString &key) const { return m_storedDates.contains(key); }
  [[nodiscard]] QString datePayload(const QString &key) const;

  // ---- files ----
  [[nodiscard]] QList<qint64> fileIds(const QString &group = {}) const;
  [[nodiscard]] bool filesRemovable() const { return isAnnualWaste(); }
  void removeFile(qint64 id);
  QCoro::Task<> pickMaterials(QString group = {});
  [[nodiscard]] QString materialName(qint64 id) const;
  [[nodiscard]] bool nameFailed(qint64 id) const { return m_namesFailed.contains(id); }
  [[nodiscard]] bool nameLoading(qint64 id) const { return m_namesLoading.contains(id); }
  [[nodiscard]] quint64 namesGeneration() const { return m_namesGeneration; }
  // Starts the lookups the ids need after one turn of the event loop (never inside a build).
  void loadMaterialNames(const QList<qint64> &ids, bool retry = false);
  void resetMaterialNames();
  QCoro::Task<> openMaterial(qint64 id);

  // ---- maintenance ----
  [[nodiscard]] QList<Json> maintenanceObjects() const;  // sorted by label
  [[nodiscard]] QString maintenanceObjectLabel(const Json &object) const;
  [[nodiscard]] std::optional<Json> maintenanceSelectedObject() const;
  void chooseMaintenanceObject(const QString &objectKey);
  [[nodiscard]] QList<Json> maintenanceTemplates() const;
  [[nodiscard]] Json maintenanceField(const QString &key) const;
  [[nodiscard]] const std::optional<Json> &formSnapshot() const { return m_formSnapshot; }
  void setMaintenanceTemplate(const std::optional<Json> &formTemplate);
  void matchMaintenanceTemplate();
  void chooseMaintenanceTemplateId(const QString &id);  // "" = 直接记录
  [[nodiscard]] bool showsTemplateChoice() const;
  [[nodiscard]] QStringList actions() const;
  [[nodiscard]] QStringList actionOptions() const;
  [[nodiscard]] QStringList actionChips() const;
  [[nodiscard]] QStringList moreActions() const;
  void setActionSelected(const QString &action, bool selected);
  void setContent(const QString &content);
  [[nodiscard]] Json contentOptions() const;
  [[nodiscard]] QString result() const;
  void setResult(const QString &result);
  [[nodiscard]] const QSet<QString> &editedFields() const { return m_editedFields; }
  [[nodiscard]] bool attachmentsOpenInitially() const;
  [[nodiscard]] QString occurredAtLabel() const;

  // ---- unsaved changes ----
  [[nodiscard]] QByteArray uiDraft() const;
  // The local copy of the typed texts: one per entry (or new entry of its domain, kind and object).
  [[nodiscard]] QString localCopyKey() const;
  [[nodiscard]] Json localCopy() const;
  void restoreLocalCopy(const Json &copy);
  void captureInitialDraft();
  [[nodiscard]] bool hasInitialDraft() const { return m_initialDraft.has_value(); }
  [[nodiscard]] bool isDirty() const;

  // ---- saving ----
  [[nodiscard]] bool isSaving() const { return m_saving; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] QString saveLabel() const;
  [[nodiscard]] bool canSave() const { return !m_saving && isCurrent(); }
  [[nodiscard]] const QString &requestId() const { return m_requestId; }
  // The checks and the payload; none (with the error set) when a check refuses.
  [[nodiscard]] std::optional<Json> buildPayload();
  QCoro::Task<> save();

  // Every notification of the account state: the page redraws; names reset once no longer current.
  void identityChanged();

 Q_SIGNALS:
  // Something the page shows changed (values, structure, error, saving, names).
  void changed();
  // A text changed (only the controls that read it need to follow).
  void textChanged(const QString &key);
  void namesChanged();
  // The save succeeded while current: the page closes with the entry.
  void saved(const Json &entry);

 private:
  void initObjects();
  void setError(std::optional<QString> error);
  void resolveMaterialName(qint64 id, quint64 generation);
  [[nodiscard]] QCoro::Task<> runResolve(qint64 id, quint64 generation);
  void updateMaintenanceTitle();
  void notify();
  [[nodiscard]] Json storedEntryValue(const char *key) const;
  [[nodiscard]] bool conditionalHidden(const QString &key) const;

  Parameters m_p;
  QHash<QString, QString> m_texts;
  QStringList m_textOrder;
  QHash<QString, QString> m_storedDates;
  Json m_fields = Json::object();
  EnterpriseMonitoringRequirementsModel *m_requirements = nullptr;
  QList<qint64> m_fileIds;
  QString m_state;
  std::optional<QString> m_objectId;
  std::optional<QString> m_objectType;
  bool m_entryHadObjectType = false;
  std::optional<QString> m_error;
  QHash<QString, QString> m_fieldErrors;
  bool m_saving = false;
  std::optional<Json> m_formSnapshot;
  std::optional<QByteArray> m_initialDraft;
  QSet<QString> m_editedFields;
  QString m_enterpriseId;
  QList<Json> m_objects;
  QList<Json> m_dailyObjects;
  QList<Json> m_targets;
  QList<Json> m_monitoringMetadata;
  QString m_requestId;
  QHash<qint64, archive::ArchiveMaterial> m_materialNames;
  QSet<qint64> m_namesLoading;
  QSet<qint64> m_namesFailed;
  quint64 m_namesGeneration = 0;
  async::Generation m_life;
};

}  // namespace veltro::business

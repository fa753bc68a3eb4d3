#pragma once
// The state of the record screen: one record of one business object, filled against a form
// template or as free text, saved as a server draft while the user types and submitted at the end.
// The page (business::EnterpriseRecordScreen) renders it and hands the user's edits to it; nothing
// here touches a widget, so the draft loop, the "save_record" payload and the template choice are
// tested against the fake service alone.
//
// The state owns its parts, each reached by an accessor: drafts() (the draft loop, the submit, the
// payload and the local copy), details() (run, free text, proxy reason, time), choice() (object and form), routine() (the routine task),
// evidence(), automaticLink(), revisions(), context() (what stands above the form) and document().
// After every wait the state checks that it is still open and that the workspace is still
// current; a reply that comes back under another identity is dropped.

#include "records/controllers/enterprise_record_automatic_link.h"
#include "records/controllers/enterprise_record_choice.h"
#include "records/controllers/enterprise_record_context.h"
#include "records/controllers/enterprise_record_details.h"
#include "records/controllers/enterprise_record_document.h"
#include "records/controllers/enterprise_record_drafts.h"
#include "records/controllers/enterprise_record_evidence.h"
#include "records/controllers/enterprise_record_fields_state.h"
#include "records/controllers/enterprise_record_revisions.h"
#include "records/controllers/enterprise_record_routine.h"
#include "records/models/enterprise_evidence_capture.h"
#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "work/models/enterprise_routine_task.h"
#include "work/models/enterprise_workbench.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::work {
class EnterpriseWorkService;
}

namespace veltro::records {

struct EnterpriseRecordScreenInputs {
  work::EnterpriseWorkService *service = nullptr;
  work::EnterpriseWorkbench workbench = work::EnterpriseWorkbench::fromJson(Json::object());
  std::function<bool()> isCurrent;
  std::optional<Json> object;
  std::optional<Json> record;
  bool operating = false;
  bool readOnly = false;
  std::optional<work::EnterpriseRoutineTask> routineTask;
  std::function<void(const Json &reply)> onSaved;
  async::Clock *clock = nullptr;  // the system clock when none
  // The workspace's photo and voice capture, and its form template configuration (it answers the
  // new template list for the scope it is given). Absent ones hide their controls.
  EnterpriseCaptureEvidence captureEvidence;
  std::function<QCoro::Task<QList<Json>>(Json scope)> configureRecordTemplates;
  // The workspace's picker of automatic operating records: the chosen record's id, or none.
  std::function<QCoro::Task<std::optional<qint64>>()> pickAutomatic;
};

class EnterpriseRecordScreenState : public QObject {
  Q_OBJECT

 public:
  using Inputs = EnterpriseRecordScreenInputs;
  enum class Form { Editing, Document, Revision };

  static constexpr char16_t kNotCurrentText[] = u"当前单位或身份已变化，请返回";

  explicit EnterpriseRecordScreenState(Inputs inputs, QObject *parent = nullptr);
  ~EnterpriseRecordScreenState() override;

  // New inputs under the same key: only a new map of the same record is taken.
  void setRecordInput(const std::optional<Json> &record);
  // The screen is closed: the debounce stops; a draft in flight finishes without touching it.
  void close();
  [[nodiscard]] bool isOpen() const { return m_open; }
  [[nodiscard]] bool isCurrent() const;

  // --- The parts.
  [[nodiscard]] EnterpriseRecordDetails &details() { return m_details; }
  [[nodiscard]] const EnterpriseRecordDetails &details() const { return m_details; }
  [[nodiscard]] EnterpriseRecordDrafts &drafts() { return m_drafts; }
  [[nodiscard]] const EnterpriseRecordDrafts &drafts() const { return m_drafts; }
  [[nodiscard]] EnterpriseRecordChoice &choice() { return m_choice; }
  [[nodiscard]] const EnterpriseRecordChoice &choice() const { return m_choice; }
  [[nodiscard]] EnterpriseRecordRoutine &routine() { return m_routine; }
  [[nodiscard]] const EnterpriseRecordRoutine &routine() const { return m_routine; }
  [[nodiscard]] EnterpriseRecordEvidence &evidence() { return m_evidence; }
  [[nodiscard]] const EnterpriseRecordEvidence &evidence() const { return m_evidence; }
  [[nodiscard]] EnterpriseRecordAutomaticLink &automaticLink() { return m_link; }
  [[nodiscard]] const EnterpriseRecordAutomaticLink &automaticLink() const { return m_link; }
  [[nodiscard]] EnterpriseRecordRevisions &revisions() { return m_revisions; }
  [[nodiscard]] const EnterpriseRecordRevisions &revisions() const { return m_revisions; }
  [[nodiscard]] EnterpriseRecordContext &context() { return m_context; }
  [[nodiscard]] const EnterpriseRecordContext &context() const { return m_context; }
  [[nodiscard]] const EnterpriseRecordDocument &document() const { return m_document; }

  // --- What the page reads.
  [[nodiscard]] const Inputs &inputs() const { return m_inputs; }
  [[nodiscard]] Form form() const;
  [[nodiscard]] const std::optional<Json> &currentRecord() const { return m_record; }
  [[nodiscard]] const std::optional<Json> &selectedObject() const { return m_object; }
  [[nodiscard]] const std::optional<Json> &formSnapshot() const { return m_formSnapshot; }
  [[nodiscard]] const QString &domain() const { return m_domain; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
  // The form field the error is about (the view marks and focuses it), or none.
  [[nodiscard]] const std::optional<QString> &errorField() const { return m_errorField; }
  [[nodiscard]] const Json &carriedValues() const { return m_carried; }
  [[nodiscard]] int formKey() const { return m_formKey; }
  [[nodiscard]] bool isBusy() const { return m_busy; }
  [[nodiscard]] bool formEdited() const { return m_formEdited; }

  // --- Rules.
  [[nodiscard]] static QString objectKey(const Json &row);
  [[nodiscard]] std::optional<QSet<QString>> editableFieldIds() const;
  [[nodiscard]] bool generated() const;
  [[nodiscard]] bool missingOperatingForm() const;
  [[nodiscard]] bool readOnly() const;
  [[nodiscard]] Json savedValues() const;
  // The initial values of the form renderer: the input record's values, the carried values, the
  // linked automatic values (later ones win).
  [[nodiscard]] Json formInitialValues() const;
  [[nodiscard]] QString title() const;
  // The object row for a separate supplement record of a generated record (a copy carrying the
  // record's "manualSupplementTemplateId"), or none when one may not be made.
  [[nodiscard]] std::optional<Json> supplementObject() const;

  // --- Edits.
  // The form renderer of the editing form, or null. Its edits feed the draft loop.
  void setFormRenderer(EnterpriseRecordFieldsState *renderer);
  [[nodiscard]] EnterpriseRecordFieldsState *formRenderer() const { return m_renderer; }

 Q_SIGNALS:
  void changed();

 private:
  friend class EnterpriseRecordDetails;
  friend class EnterpriseRecordDrafts;
  friend class EnterpriseRecordChoice;
  friend class EnterpriseRecordRoutine;
  friend class EnterpriseRecordEvidence;
  friend class EnterpriseRecordAutomaticLink;
  friend class EnterpriseRecordRevisions;
  friend class EnterpriseRecordContext;
  friend class EnterpriseRecordDocument;

  void start();
  void uiChanged();
  [[nodiscard]] async::Guard openGuard() const { return m_life.guard(); }
  [[nodiscard]] bool stillHere(const async::Guard &guard) const { return guard && m_open && isCurrent(); }
  void setError(std::optional<QString> text);
  void setFieldError(const QString &key, const QString &text, bool required);

  Inputs m_inputs;
  async::Clock &m_clock;
  std::optional<Json> m_record;
  std::optional<Json> m_object;
  std::optional<Json> m_formSnapshot;
  QString m_domain = QStringLiteral("operations");
  std::optional<QString> m_error;
  std::optional<QString> m_errorField;
  bool m_errorRequired = false;
  Json m_carried = Json::object();
  QPointer<EnterpriseRecordFieldsState> m_renderer;
  QList<QMetaObject::Connection> m_rendererLinks;
  int m_formKey = 1;
  bool m_open = true;
  bool m_busy = false;
  bool m_formEdited = false;
  async::Generation m_life;
  EnterpriseRecordDetails m_details{*this};
  EnterpriseRecordRoutine m_routine{*this};
  EnterpriseRecordChoice m_choice{*this};
  EnterpriseRecordEvidence m_evidence{*this};
  EnterpriseRecordAutomaticLink m_link{*this};
  EnterpriseRecordRevisions m_revisions{*this};
  EnterpriseRecordContext m_context{*this};
  EnterpriseRecordDocument m_document{*this};
  EnterpriseRecordDrafts m_drafts{*this};
};

}  // namespace veltro::records

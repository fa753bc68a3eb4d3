#pragma once
// The state of the record screen: one record of one business object, filled against a form
// template or as free text, saved as a server draft while the user types and submitted at the end.
// The page (business::EnterpriseRecordScreen) renders it and hands the user's edits to it; nothing
// here touches a widget, so the draft loop, the "save_record" payload and the template choice are
// tested against the fake service alone.
//
// The draft loop: every change raises the requested sequence and (re)starts a 600 ms debounce on
// the injected clock; the loop sends one pending draft at a time, keeps it (with its "requestId")
// when the save fails, and sends what changed meanwhile after each reply. A submit waits for the
// loop and is sent only once the draft caught up. After every wait the state checks that it is
// still open and that the workspace is still current; a reply that comes back under another
// identity is dropped.

#include "records/controllers/enterprise_record_fields_state.h"
#include "records/models/enterprise_evidence_capture.h"
#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/async/shared_task.h"
#include "foundation/json/json.h"
#include "work/models/enterprise_routine_task.h"
#include "work/models/enterprise_workbench.h"
#include "work/models/request_id_keeper.h"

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


// A photo or voice capture handed back by the workspace's evidence capture: the uploaded files
// ({"fileId", "name"}) and the note; its local draft is confirmed (marked saved, note removed) once
// the record that carries it was saved.
struct EnterpriseCaptureResult {
  QString id;
  std::function<QCoro::Task<>()> confirmSaved;
  QString text;
  QList<Json> files;
};

// One read-only line of a free-text record's saved content.
struct EnterpriseSavedFact {
  QString label;
  QString value;
};
// The values a free-text record holds beside its text: facts, and the AI-recognised texts that no
// person has checked yet, shown apart.
struct EnterpriseSavedContent {
  QList<EnterpriseSavedFact> facts;
  QList<EnterpriseSavedFact> aiTexts;
};

// What the operating context section of an operating record shows, top to bottom (each part only
// when set): the device choice, the out-of-scope notice, the device title, the form line, the task
// line, the original responsible person, the blocked notice and the proxy reason field.
struct EnterpriseOperatingContext {
  bool deviceChoice = false;
  bool outOfScope = false;
  std::optional<QString> title;
  std::optional<QString> formLine;
  std::optional<QString> taskLine;
  std::optional<QString> responsible;
  std::optional<QString> blocked;
  bool proxyReason = false;
};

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

  static constexpr std::chrono::milliseconds kDraftDelay{600};
  static constexpr char16_t kNotCurrentText[] = u"当前单位或身份已变化，请返回";
  static constexpr char16_t kTaskBlockedText[] = u"任务已更新或不在当前办理范围，请返回刷新。";
  static constexpr char16_t kProxyReasonText[] = u"请填写代填原因";
  static constexpr char16_t kNoObjectText[] = u"请选择记录对象";
  static constexpr char16_t kMissingFormText[] = u"请先设置此设备的运行表";
  static constexpr char16_t kEmptyTextText[] = u"请填写实际记录内容";
  static constexpr char16_t kDraftRevisionText[] = u"草稿响应缺少记录版本，请重试";
  static constexpr char16_t kTaskConflictText[] = u"任务或设置已更新，填写内容仍保留。请刷新任务后继续。";
  static constexpr char16_t kRecordConflictText[] = u"记录已被更新，当前填写仍保留。请返回核对最新版本后修订。";
  static constexpr char16_t kSaveFailedText[] = u"保存未完成，填写内容仍保留，请重试。";

  explicit EnterpriseRecordScreenState(Inputs inputs, QObject *parent = nullptr);
  ~EnterpriseRecordScreenState() override;

  // New inputs under the same key: only a new map of the same record is taken.
  void setRecordInput(const std::optional<Json> &record);
  // The screen is closed: the debounce stops; a draft in flight finishes without touching it.
  void close();
  [[nodiscard]] bool isOpen() const { return m_open; }
  [[nodiscard]] bool isCurrent() const;

  // --- What the page reads.
  [[nodiscard]] const Inputs &inputs() const { return m_inputs; }
  [[nodiscard]] Form form() const;
  [[nodiscard]] const std::optional<Json> &currentRecord() const { return m_record; }
  [[nodiscard]] const std::optional<Json> &selectedObject() const { return m_object; }
  [[nodiscard]] const std::optional<Json> &formSnapshot() const { return m_formSnapshot; }
  [[nodiscard]] const std::optional<work::EnterpriseRoutineTask> &routineTask() const { return m_task; }
  [[nodiscard]] const QString &domain() const { return m_domain; }
  [[nodiscard]] const QString &noteKey() const { return m_noteKey; }
  [[nodiscard]] const QString &runId() const { return m_runId; }
  [[nodiscard]] const QString &freeText() const { return m_freeText; }
  [[nodiscard]] const QString &proxyReason() const { return m_proxyReason; }
  [[nodiscard]] const QDateTime &occurredAt() const { return m_occurredAt; }
  [[nodiscard]] const QDateTime &createdAt() const { return m_createdAt; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
  // The form field the error is about (the view marks and focuses it), or none.
  [[nodiscard]] const std::optional<QString> &errorField() const { return m_errorField; }
  [[nodiscard]] const Json &attachments() const { return m_attachments; }
  [[nodiscard]] const Json &carriedValues() const { return m_carried; }
  [[nodiscard]] std::optional<qint64> linkedAutomaticId() const { return m_linkedAutomaticId; }
  [[nodiscard]] const Json &linkedAutomaticSummary() const { return m_linkedSummary; }
  [[nodiscard]] int formKey() const { return m_formKey; }
  [[nodiscard]] bool isBusy() const { return m_busy; }
  [[nodiscard]] bool isSaving() const { return m_saving; }
  [[nodiscard]] bool isRevising() const { return m_revising; }
  [[nodiscard]] bool draftFailed() const { return m_draftFailed; }
  [[nodiscard]] bool conflict() const { return m_conflict; }
  [[nodiscard]] bool taskGone() const { return m_taskGone; }
  [[nodiscard]] bool formEdited() const { return m_formEdited; }
  [[nodiscard]] bool noteShown() const { return m_noteShown; }
  [[nodiscard]] bool draftInFlight() const { return m_loop.has_value(); }
  [[nodiscard]] qint64 requestedSequence() const { return m_requested; }
  [[nodiscard]] qint64 savedSequence() const { return m_saved; }
  [[nodiscard]] const std::optional<Json> &pendingDraft() const { return m_pendingDraft; }
  [[nodiscard]] const QList<EnterpriseCaptureResult> &captures() const { return m_captures; }

  // --- Rules.
  [[nodiscard]] QList<Json> objects() const;
  [[nodiscard]] static QString objectKey(const Json &row);
  [[nodiscard]] QList<Json> templates() const;
  [[nodiscard]] QList<Json> operatingTemplates() const;
  [[nodiscard]] std::optional<QSet<QString>> editableFieldIds() const;
  [[nodiscard]] bool generated() const;
  [[nodiscard]] bool missingOperatingForm() const;
  [[nodiscard]] bool proxy() const;
  [[nodiscard]] bool taskBlocked() const;
  [[nodiscard]] bool readOnly() const;
  [[nodiscard]] bool canReviseRecord() const;
  [[nodiscard]] bool canConfigure() const;
  [[nodiscard]] bool autosaveEnabled() const;
  [[nodiscard]] std::optional<QString> draftStatus() const;
  [[nodiscard]] bool unsaved() const;
  [[nodiscard]] Json savedValues() const;
  // The initial values of the form renderer: the input record's values, the carried values, the
  // linked automatic values (later ones win).
  [[nodiscard]] Json formInitialValues() const;
  [[nodiscard]] QString title() const;
  // The formal document's footer, in order; a supplement whose label repeats is keyed with its
  // field key as well, so that none overwrites another.
  [[nodiscard]] QList<std::pair<QString, QString>> documentFooter() const;
  // The formal document: its title, metadata ("企业", "设施", "排口", "记录日期", then the observation
  // times or "运行周期"), field rows and the HTML the report view shows (the compact operating
  // table, the presented record, the collection-system placeholder or the full document).
  [[nodiscard]] QString documentTitle() const;
  [[nodiscard]] QList<std::pair<QString, QString>> documentMetadata() const;
  [[nodiscard]] Json documentFields() const;
  [[nodiscard]] QString documentHtml() const;
  // The saved values other than the free text's own, for a free-text record opened again.
  [[nodiscard]] EnterpriseSavedContent savedContent() const;
  // The object row for a separate supplement record of a generated record (a copy carrying the
  // record's "manualSupplementTemplateId"), or none when one may not be made.
  [[nodiscard]] std::optional<Json> supplementObject() const;

  // --- The context above the form.
  static constexpr char16_t kOutOfScopeText[] = u"此设备不在当前可填范围，请返回核对岗位。";
  static constexpr char16_t kNoOperatingFormText[] = u"此设备尚未设置运行表。";
  static constexpr char16_t kManyOperatingFormsText[] = u"此设备有多份运行表，请由负责人明确适用表单。";
  static constexpr char16_t kTaskUpdatedText[] = u"任务已更新，请返回刷新后继续。";
  static constexpr char16_t kTaskOutOfRangeText[] = u"当前任务不在可办理范围。";
  // An operating record that is new or has a routine task shows the operating context section;
  // other records the record-context tile (new) or the record summary panel (saved).
  [[nodiscard]] bool showsOperatingContext() const;
  [[nodiscard]] EnterpriseOperatingContext operatingContext() const;
  // The record-context tile: "选择记录对象", or the object's name and the form's ("直接手填"); the
  // tooltip adds the form's version. Unfolded at first only without an object; folded once a form
  // is chosen for a selected object.
  [[nodiscard]] QString contextTitle() const;
  [[nodiscard]] QString contextTooltip() const;
  [[nodiscard]] bool contextExpanded() const { return m_contextExpanded; }
  void setContextExpanded(bool expanded);
  // The record summary panel of a saved record: the object's name ("记录对象"), the author and the
  // occurred-at time, and its facts in order.
  // The occurred-at time as the record lists show it: UTC+8 wall time, "yyyy-MM-dd HH:mm".
  [[nodiscard]] QString occurredAtText() const;
  [[nodiscard]] QString summaryTitle() const;
  [[nodiscard]] QString summarySubtitle() const;
  [[nodiscard]] QList<std::pair<QString, QString>> summaryFacts() const;
  // The device choice of a new operating record without a given device: another device starts a
  // fresh form without the values, link, evidence and text of the last one.
  void chooseOperatingObject(const QString &key);

  // --- The "save_record" payload and the UI draft.
  [[nodiscard]] Json recordInput(const QString &status);
  [[nodiscard]] QString uiDraft() const;

  // --- The local copy of unsent input: the record by its id, else its routine task, else the new
  // record of its domain and object (empty: no object chosen yet, nothing to keep).
  [[nodiscard]] QString localCopyKey() const;
  [[nodiscard]] Json localCopy() const;
  // Brings a kept copy back into the form; the form's values only when it is the same form.
  void restoreLocalCopy(const Json &copy);

  // --- Edits.
  void setRunId(const QString &text);
  void setFreeText(const QString &text);
  void setProxyReason(const QString &text);
  void setOccurredAt(const QDateTime &local);
  void showNote();
  // Materials chosen as evidence ({"fileId", "name"} maps); already attached ones are skipped, but
  // a non-empty choice saves the draft at once.
  void addAttachments(const QList<Json> &materials);
  void addCapture(EnterpriseCaptureResult capture);
  void chooseDomain(const QString &domain);
  void chooseObject(const QString &key);
  // "" chooses free text ("直接手填").
  void chooseForm(const QString &templateId);
  // The form renderer of the editing form, or null. Its edits feed the draft loop.
  void setFormRenderer(EnterpriseRecordFieldsState *renderer);
  [[nodiscard]] EnterpriseRecordFieldsState *formRenderer() const { return m_renderer; }

  // --- Saving.
  void scheduleDraft(bool immediate = false);
  QCoro::Task<> flushDraft();
  QCoro::Task<bool> persistRecord(QString status, std::optional<Json> draftInput = std::nullopt,
                                  std::optional<QList<EnterpriseCaptureResult>> captured = std::nullopt);
  QCoro::Task<> save(QString status);
  QCoro::Task<bool> prepareClose();

  // --- Revisions, review, read receipt, automatic link.
  static constexpr char16_t kReviewUnconfirmedText[] = u"修订处理结果尚未确认，请刷新记录核对。";
  // A decision refused with 409: the record is read again and one of these says what changed.
  static constexpr char16_t kRevisionSettledText[] = u"这份修订已由他人处理，已显示记录的最新版本。";
  static constexpr char16_t kRevisionReplacedText[] = u"记录已有新的修订申请，已显示最新内容，请核对后再处理。处理意见已保留。";
  static constexpr char16_t kRecordReloadedText[] = u"记录已更新，已显示最新版本，请核对后再处理。处理意见已保留。";
  static constexpr char16_t kLinkNoObjectText[] = u"请先选择要补充记录的对象";
  static constexpr char16_t kLinkFailedText[] = u"自动记录未能读取，请重试";
  // Starts a revision of the current record (nothing when it may not be revised or one waits).
  void beginRevision();
  [[nodiscard]] std::optional<Json> pendingRevision() const;
  [[nodiscard]] bool canReviewRevision() const;
  // The fields of the revision form: only the editable ones (without their default kinds) when the
  // record names them.
  [[nodiscard]] Json revisionFields() const;
  [[nodiscard]] const QString &revisionReason() const { return m_revisionReason; }
  void setRevisionReason(const QString &text);
  [[nodiscard]] const std::optional<QString> &revisionRequestId() const { return m_revisionRequestId; }
  // "approve" or "reject" with the trimmed basis; the record is read again afterwards.
  QCoro::Task<> reviewRevision(QString decision, QString basis);
  [[nodiscard]] const work::RequestIdKeeper &reviewRequest() const { return m_reviewRequest; }
  QCoro::Task<> markRead();
  // The automatic record chosen by the workspace's picker (none: nothing chosen).
  QCoro::Task<> linkAutomatic(std::function<QCoro::Task<std::optional<qint64>>()> pick);

  // --- Outside the record: templates, the routine task, evidence capture.
  static constexpr char16_t kTemplatesNotUpdatedText[] = u"模板暂未更新，原填报内容保留，请重试。";
  static constexpr char16_t kTaskChangedText[] = u"任务状态已变化，请返回查看最新记录。";
  static constexpr char16_t kTaskRefreshFailedText[] = u"任务暂时无法刷新，填写内容仍保留。";
  // Sets up form templates for the selected object through the workspace and takes the new list.
  QCoro::Task<> configureTemplates();
  // "刷新任务": reloads the workbench and the routine task; a draft refused for an older task
  // configuration is sent again with the new one.
  QCoro::Task<> refreshRoutine();
  // "拍照或语音补充": the capture's note becomes the free text and its files are attached.
  QCoro::Task<> capture();
  // Whether "关联已有自动运行记录" is offered: the picker is given, nothing is linked yet, the domain
  // is "operations", and an operating record's form has a field whose "source" is "automatic".
  [[nodiscard]] bool offersAutomaticLink() const;
  // The current routine task found again, by id, among the workbench's routine tasks and overview.
  [[nodiscard]] std::optional<work::EnterpriseRoutineTask> findTask(const work::EnterpriseWorkbench &workbench) const;

 Q_SIGNALS:
  void changed();
  // The screen closes with the server's reply (an accepted submit of a business record).
  void closeRequested(const Json &reply);
  // The server hid the submitted record and the task is complete: the page shows "任务已完成" and
  // then closes with the reply.
  void taskCompleted(const Json &reply);
  void focusProxyReason();

 private:
  void start();
  void bindOperatingTemplate();
  void uiChanged();
  QCoro::Task<> runDraftLoop();
  QCoro::Task<> debounce(quint64 ticket, std::chrono::milliseconds delay);
  [[nodiscard]] Json unstructuredValues() const;
  [[nodiscard]] Json structuredValues() const;
  [[nodiscard]] QList<Json> templateList() const;
  [[nodiscard]] async::Guard openGuard() const { return m_life.guard(); }
  [[nodiscard]] bool stillHere(const async::Guard &guard) const { return guard && m_open && isCurrent(); }
  void setError(std::optional<QString> text);
  QCoro::Task<> reloadAfterReviewConflict();
  QCoro::Task<> reloadAfterDraftConflict();
  void setFieldError(const QString &key, const QString &text, bool required);

  Inputs m_inputs;
  async::Clock &m_clock;
  std::optional<Json> m_record;
  std::optional<work::EnterpriseRoutineTask> m_task;
  std::optional<Json> m_object;
  std::optional<Json> m_formSnapshot;
  std::optional<QList<Json>> m_templateOverride;
  QString m_domain = QStringLiteral("operations");
  QString m_noteKey = QStringLiteral("note");
  QString m_runId;
  QString m_freeText;
  QString m_proxyReason;
  QDateTime m_occurredAt;
  QDateTime m_createdAt;
  std::optional<QString> m_error;
  std::optional<QString> m_errorField;
  work::RequestIdKeeper m_reviewRequest;
  bool m_errorRequired = false;
  Json m_attachments = Json::array();
  Json m_carried = Json::object();
  std::optional<qint64> m_linkedAutomaticId;
  Json m_linkedSummary = Json::object();
  QList<EnterpriseCaptureResult> m_captures;
  QPointer<EnterpriseRecordFieldsState> m_renderer;
  QList<QMetaObject::Connection> m_rendererLinks;
  std::optional<QString> m_revisionRequestId;
  QString m_revisionReason;
  // One request id per new record until a submit succeeds, so a retry after a lost reply is
  // taken by the server as the same submission.
  std::optional<QString> m_submitRequestId;
  QString m_savedUiDraft;
  int m_formKey = 1;
  qint64 m_requested = 0;
  qint64 m_saved = 0;
  qint64 m_pendingSequence = 0;
  std::optional<Json> m_pendingDraft;
  QList<EnterpriseCaptureResult> m_pendingCaptures;
  std::optional<async::SharedTask<void>> m_loop;
  quint64 m_debounceTicket = 0;
  bool m_open = true;
  bool m_busy = false;
  bool m_saving = false;
  bool m_revising = false;
  bool m_draftFailed = false;
  bool m_conflict = false;
  bool m_taskGone = false;
  bool m_formEdited = false;
  bool m_noteShown = false;
  bool m_contextExpanded = true;
  async::Generation m_life;
};

}  // namespace veltro::records

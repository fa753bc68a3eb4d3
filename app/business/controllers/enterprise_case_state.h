#pragma once
// One case of the enterprise workflow as its screen works on it, without a view: the case shown and
// its reloads, the user's entries for the workflow actions the server allows, the checks made
// before an action is sent, the "case_action" request and what its reply changes, evidence, and the
// local draft of the unsent entries (written 500 ms after the last edit, before leaving and on
// disposal). The view (business::EnterpriseCaseScreen) renders it and follows `changed`.

#include "records/controllers/enterprise_record_fields_state.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"
#include "records/models/enterprise_evidence_capture.h"
#include "work/models/enterprise_case.h"
#include "work/models/request_id_keeper.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::async {
class Clock;
}
namespace veltro::work {
class EnterpriseWorkService;
}

namespace veltro::business {

// The capture types are the records area's, shared with the record screen.
using records::EnterpriseCaseCapture;
using records::EnterpriseCaseCaptureRequest;

// Where the local draft lives; the preference store by default. `write` answers whether the value
// was written.
struct EnterpriseCaseDraftStore {
  std::function<std::optional<QString>(const QString &key)> read;
  std::function<bool(const QString &key, const QString &value)> write;
  std::function<void(const QString &key)> remove;

  [[nodiscard]] static EnterpriseCaseDraftStore preferences();
};

struct EnterpriseCaseInputs {
  bool readOnly = false;
  work::EnterpriseWorkService *service = nullptr;
  work::EnterpriseCase initialCase = work::EnterpriseCase::fromJson(Json::object());
  QString draftScope;
  QString objectName;
  std::optional<QString> sourceRecordTitle;
  std::function<QCoro::Task<archive::ArchiveMaterial>(qint64 fileId)> materialMetadata;
  QList<Json> participants;
  QList<Json> formTemplates;
  std::function<bool()> isCurrent;
  std::function<QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>>()> pickMaterials;
  std::function<QCoro::Task<std::optional<EnterpriseCaseCapture>>(EnterpriseCaseCaptureRequest)> captureEvidence;
  EnterpriseCaseDraftStore store = EnterpriseCaseDraftStore::preferences();
  async::Clock *clock = nullptr;  // the system clock when none
};

// The case's history, newest first: one row per entry with its title ("action label · actor") and its
// subtitle (time, a line break, the reason or result). Brought to a new history by row operations.
class CaseHistoryModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { SubtitleRole = Qt::UserRole + 1 };
  struct Row {
    QString title;
    QString subtitle;
    friend bool operator==(const Row &, const Row &) = default;
  };

  using QAbstractListModel::QAbstractListModel;
  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
  [[nodiscard]] const QList<Row> &rows() const { return m_rows; }
  void setRows(const QList<Row> &rows);

 private:
  QList<Row> m_rows;
};

class EnterpriseCaseState : public QObject {
  Q_OBJECT

 public:
  using Inputs = EnterpriseCaseInputs;
  enum class FormKind { None, Result, Assignment, Reason };

  static constexpr std::chrono::milliseconds kDraftDelay{500};
  static constexpr char16_t kNotCurrentText[] = u"当前单位或办理权限已变化，请返回工作台。";
  static constexpr char16_t kReloadFailedText[] = u"未能刷新，已填内容仍保留。";
  static constexpr char16_t kDraftFailedText[] = u"办理草稿尚未保存，请重试保存后返回。";
  static constexpr char16_t kConflictText[] = u"事项已被更新。填写内容仍在，请刷新当前事项后核对再提交。";
  static constexpr char16_t kOtherCaseText[] = u"事项信息已变化，请返回刷新后核对；填写内容仍保留";
  static constexpr char16_t kSendFailedText[] = u"提交未完成，填写内容仍在，请重试。";
  static constexpr char16_t kRestoredText[] = u"已恢复上次未提交的填写内容。";

  explicit EnterpriseCaseState(Inputs inputs, QObject *parent = nullptr);
  // Writes the local draft once more when it holds unsaved edits.
  ~EnterpriseCaseState() override;

  // Restore (unless read-only) and the attachment name lookup.
  void start();

  // ---- Tables
  [[nodiscard]] static const QStringList &actions();
  [[nodiscard]] static QString actionLabel(const QString &action);
  [[nodiscard]] static QString domainLabel(const QString &domain);
  [[nodiscard]] static QString stepStateLabel(const QString &state);
  [[nodiscard]] static bool filledButton(const QString &action);
  [[nodiscard]] static FormKind formOf(const QString &action);
  // "case-history-" + id style keys: the id percent-encoded.
  [[nodiscard]] static QString keyPart(const QString &text);

  // ---- Reading
  [[nodiscard]] const Inputs &inputs() const { return m_inputs; }
  [[nodiscard]] const work::EnterpriseCase &caseData() const { return m_case; }
  [[nodiscard]] bool current() const;
  [[nodiscard]] bool busy() const { return m_busy; }
  [[nodiscard]] bool accessLost() const { return m_accessLost; }
  [[nodiscard]] bool restored() const { return m_restored; }
  [[nodiscard]] bool localSaveFailed() const { return m_localSaveFailed; }
  [[nodiscard]] bool draftCleared() const { return m_draftCleared; }
  [[nodiscard]] const std::optional<QString> &openAction() const { return m_openAction; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_errorText; }
  [[nodiscard]] const std::optional<QString> &noticeText() const { return m_noticeText; }
  [[nodiscard]] const QString &resultText() const { return m_result; }
  [[nodiscard]] const QString &reasonText() const { return m_reason; }
  [[nodiscard]] const QString &requirementsText() const { return m_requirements; }
  [[nodiscard]] const QString &stepTitleText() const { return m_stepTitle; }
  [[nodiscard]] const QString &outcome() const { return m_outcome; }
  [[nodiscard]] const std::optional<QString> &formTemplateId() const { return m_formTemplateId; }
  [[nodiscard]] std::optional<qint64> assigneeUserId() const { return m_assignee; }
  [[nodiscard]] std::optional<qint64> reviewerUserId() const { return m_reviewer; }
  [[nodiscard]] std::optional<qint64> fromUserId() const { return m_from; }
  [[nodiscard]] std::optional<qint64> toUserId() const { return m_to; }
  [[nodiscard]] const QList<archive::ArchiveMaterial> &pickedEvidence() const { return m_picked; }
  [[nodiscard]] int captureCount() const { return static_cast<int>(m_captures.size()); }
  [[nodiscard]] const QHash<qint64, archive::ArchiveMaterial> &resolvedNames() const { return m_resolved; }
  [[nodiscard]] const Json &restoredValues() const { return m_restoredValues; }
  [[nodiscard]] CaseHistoryModel *historyModel() const { return m_history; }

  [[nodiscard]] QString draftKey() const;
  // The draft object: "result", "reason", "values", "attachments", "action".
  [[nodiscard]] Json draftObject() const;
  [[nodiscard]] QString uiDraft() const;
  // The leave guard's "unsaved changes".
  [[nodiscard]] bool unsavedChanges() const;

  // The buttons of the action row, in the server's order.
  [[nodiscard]] QStringList rowActions() const;
  [[nodiscard]] Json snapshot() const;
  [[nodiscard]] Json initialFormValues() const;
  // "approve" on a step of type "review".
  [[nodiscard]] bool hasReviewPart() const;
  // The record form is on screen for the open action.
  [[nodiscard]] bool showsRecordForm() const;
  [[nodiscard]] QString notice(const QString &action, const work::EnterpriseCase &reply) const;
  // The message of the checks, the last failing one; none when `action` may be sent.
  [[nodiscard]] std::optional<QString> checkMessage(const QString &action) const;
  [[nodiscard]] Json fieldsFor(const QString &action) const;

  [[nodiscard]] QString person(qint64 userId) const;
  [[nodiscard]] QString sourceTitle() const;
  [[nodiscard]] QString contextObjectName() const;
  [[nodiscard]] static QString attachmentName(const Json &row);
  [[nodiscard]] static std::optional<qint64> attachmentFileId(const Json &row);
  // The name an attachment row shows (a looked-up name first; "附件" when blank).
  [[nodiscard]] QString fileName(const Json &row) const;
  // The material a tap on the row opens; none when the row has no whole-number file id.
  [[nodiscard]] std::optional<archive::ArchiveMaterial> fileMaterial(const Json &row) const;
  // A submission value as shown: "12.5 mg/L", "缺测 mg/L · 停机".
  [[nodiscard]] static QString valueText(const Json &value);
  [[nodiscard]] static QString fieldLabel(const Json &step, const QString &key);

  // ---- Editing
  void setResultText(const QString &text);
  void setReasonText(const QString &text);
  void setRequirementsText(const QString &text);
  void setStepTitleText(const QString &text);
  void setOutcome(const QString &outcome);
  void setFormTemplateId(const std::optional<QString> &id);
  void setAssigneeUserId(std::optional<qint64> id);
  void setReviewerUserId(std::optional<qint64> id);
  void setFromUserId(std::optional<qint64> id);
  void setToUserId(std::optional<qint64> id);
  // The record form on screen (none when it goes); its edits count as draft edits.
  void setRecordForm(records::EnterpriseRecordFieldsState *form);
  [[nodiscard]] records::EnterpriseRecordFieldsState *recordForm() const { return m_form; }
  // An edit of the result, the reason, the record form or the evidence: the draft follows 500 ms later.
  void draftChanged();

  // ---- Operations
  void openActionForm(const QString &action);
  void closeForm();
  QCoro::Task<> reload();
  QCoro::Task<> execute(QString action);
  QCoro::Task<bool> flushLocal();
  QCoro::Task<> pickEvidence();
  QCoro::Task<> captureEvidence();
  QCoro::Task<> restore();
  void loadAttachmentNames();
  // An output of the discussion taken into the archive: it joins the evidence, the submit form
  // opens and the draft is written at once; true when written.
  QCoro::Task<bool> takeRetained(archive::ArchiveMaterial material);

 Q_SIGNALS:
  void changed();
  // The open action's form should come into view.
  void formOpened(const QString &action);

 private:
  void uiChanged();
  void addEvidence(const archive::ArchiveMaterial &material);
  // Saves the draft now; false when the store did not take it.
  bool saveLocal();
  QCoro::Task<> resolveAttachment(qint64 id);
  [[nodiscard]] Json formValues() const;
  // A reply taken as the case: every reader must read (a malformed row throws here, not in the view).
  static void checkReadable(const work::EnterpriseCase &reply);
  void syncHistory();

  Inputs m_inputs;
  async::Clock *m_clock = nullptr;
  work::EnterpriseCase m_case;
  CaseHistoryModel *m_history = nullptr;
  QString m_result;
  work::RequestIdKeeper m_actionRequest;
  QString m_reason;
  QString m_requirements;
  QString m_stepTitle;
  QList<archive::ArchiveMaterial> m_picked;
  QList<EnterpriseCaseCapture> m_captures;
  QHash<qint64, archive::ArchiveMaterial> m_resolved;
  QSet<qint64> m_requested;
  Json m_restoredValues = Json::object();
  QPointer<records::EnterpriseRecordFieldsState> m_form;
  quint64 m_draftTicket = 0;
  bool m_localDirty = false;
  bool m_draftCleared = false;
  bool m_localSaveFailed = false;
  std::optional<QString> m_openAction;
  std::optional<QString> m_errorText;
  std::optional<QString> m_noticeText;
  std::optional<QString> m_formTemplateId;
  QString m_outcome = QStringLiteral("resolved");
  std::optional<qint64> m_assignee;
  std::optional<qint64> m_reviewer;
  std::optional<qint64> m_from;
  std::optional<qint64> m_to;
  bool m_busy = false;
  bool m_accessLost = false;
  bool m_restored = false;
  bool m_restoring = false;
  bool m_uiDirty = false;
  QString m_initialUiDraft;
  async::Generation m_life;
};

}  // namespace veltro::business

#pragma once
// The record's saving, owned by the record state: the draft loop that saves while the user types,
// the submit that waits for it, the "save_record" payload, and the local copy of unsent input.
//
// The draft loop: every change raises the requested sequence and (re)starts a 600 ms debounce on
// the injected clock; the loop sends one pending draft at a time, keeps it (with its "requestId")
// when the save fails, and sends what changed meanwhile after each reply. A submit waits for the
// loop and is sent only once the draft caught up.

#include "records/controllers/enterprise_record_evidence.h"
#include "foundation/async/shared_task.h"
#include "foundation/json/json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::records {

class EnterpriseRecordScreenState;

class EnterpriseRecordDrafts : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDraftDelay{600};
  static constexpr char16_t kTaskBlockedText[] = u"任务已更新或不在当前办理范围，请返回刷新。";
  static constexpr char16_t kProxyReasonText[] = u"请填写代填原因";
  static constexpr char16_t kNoObjectText[] = u"请选择记录对象";
  static constexpr char16_t kMissingFormText[] = u"请先设置此设备的运行表";
  static constexpr char16_t kEmptyTextText[] = u"请填写实际记录内容";
  static constexpr char16_t kDraftRevisionText[] = u"草稿响应缺少记录版本，请重试";
  static constexpr char16_t kTaskConflictText[] = u"任务或设置已更新，填写内容仍保留。请刷新任务后继续。";
  static constexpr char16_t kRecordConflictText[] = u"记录已被更新，当前填写仍保留。请返回核对最新版本后修订。";
  static constexpr char16_t kSaveFailedText[] = u"保存未完成，填写内容仍保留，请重试。";

  explicit EnterpriseRecordDrafts(EnterpriseRecordScreenState &state) : m_state(state) {}

  [[nodiscard]] bool isSaving() const { return m_saving; }
  [[nodiscard]] bool draftFailed() const { return m_draftFailed; }
  [[nodiscard]] bool conflict() const { return m_conflict; }
  [[nodiscard]] bool draftInFlight() const { return m_loop.has_value(); }
  [[nodiscard]] qint64 requestedSequence() const { return m_requested; }
  [[nodiscard]] qint64 savedSequence() const { return m_saved; }
  [[nodiscard]] const std::optional<Json> &pendingDraft() const { return m_pendingDraft; }
  [[nodiscard]] bool autosaveEnabled() const;
  [[nodiscard]] std::optional<QString> draftStatus() const;
  [[nodiscard]] bool unsaved() const;

  // --- The "save_record" payload and the UI draft.
  [[nodiscard]] Json recordInput(const QString &status);
  [[nodiscard]] QString uiDraft() const;

  // --- The local copy of unsent input: the record by its id, else its routine task, else the new
  // record of its domain and object (empty: no object chosen yet, nothing to keep).
  [[nodiscard]] QString localCopyKey() const;
  [[nodiscard]] Json localCopy() const;
  // Brings a kept copy back into the form; the form's values only when it is the same form.
  void restoreLocalCopy(const Json &copy);

  // --- Saving.
  void scheduleDraft(bool immediate = false);
  QCoro::Task<> flushDraft();
  QCoro::Task<bool> persistRecord(QString status, std::optional<Json> draftInput = std::nullopt,
                                  std::optional<QList<EnterpriseCaptureResult>> captured = std::nullopt);
  QCoro::Task<> save(QString status);
  QCoro::Task<bool> prepareClose();

 Q_SIGNALS:
  // The screen closes with the server's reply (an accepted submit of a business record).
  void closeRequested(const Json &reply);
  // The server hid the submitted record and the task is complete: the page shows "任务已完成" and
  // then closes with the reply.
  void taskCompleted(const Json &reply);
  void focusProxyReason();

 private:
  friend class EnterpriseRecordScreenState;
  friend class EnterpriseRecordRoutine;

  QCoro::Task<> runDraftLoop();
  QCoro::Task<> debounce(quint64 ticket, std::chrono::milliseconds delay);
  [[nodiscard]] Json unstructuredValues() const;
  [[nodiscard]] Json structuredValues() const;
  QCoro::Task<> reloadAfterDraftConflict();

  EnterpriseRecordScreenState &m_state;
  // One request id per new record until a submit succeeds, so a retry after a lost reply is
  // taken by the server as the same submission.
  std::optional<QString> m_submitRequestId;
  QString m_savedUiDraft;
  qint64 m_requested = 0;
  qint64 m_saved = 0;
  qint64 m_pendingSequence = 0;
  std::optional<Json> m_pendingDraft;
  QList<EnterpriseCaptureResult> m_pendingCaptures;
  std::optional<async::SharedTask<void>> m_loop;
  quint64 m_debounceTicket = 0;
  bool m_saving = false;
  bool m_draftFailed = false;
  bool m_conflict = false;
};

}  // namespace veltro::records

#pragma once
// The work session screen's composer, owned by its state: the text being written, the dialogue's
// context and question answers kept as a draft that survives restarts (under a key per scope and
// session), the pending turn that is re-sent under the same message id until it arrives, and
// sending, continuing and stopping the turn (creating the session on the first one).

#include "foundation/json/json.h"
#include "work/controllers/work_scope_capture.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::async {
template <typename T>
class SharedTask;
}

namespace veltro::work {

class WorkSessionScreenState;

class WorkComposerState : public QObject {
  Q_OBJECT

 public:
  explicit WorkComposerState(WorkSessionScreenState &state);
  ~WorkComposerState() override;

  [[nodiscard]] const QString &input() const { return m_input; }
  [[nodiscard]] const std::optional<QString> &dialogueContext() const { return m_dialogueContext; }
  [[nodiscard]] const std::optional<QString> &pendingMessageId() const { return m_pendingMessageId; }
  [[nodiscard]] const std::optional<QString> &pendingText() const { return m_pendingText; }
  [[nodiscard]] const std::optional<QString> &pendingContext() const { return m_pendingContext; }
  [[nodiscard]] const QHash<QString, Json> &questionDrafts() const { return m_questionDrafts; }
  [[nodiscard]] const std::optional<QString> &creationId() const { return m_creationId; }
  [[nodiscard]] const QString &dialogueDraftKey() const { return m_dialogueDraftKey; }
  [[nodiscard]] bool draftRestored() const { return m_draftRestored; }
  [[nodiscard]] bool initialSubmitted() const { return m_initialSubmitted; }
  [[nodiscard]] bool canSend() const;
  [[nodiscard]] bool _canContinue() const;

  void setInput(const QString &text);
  void setQuestionDraft(const QString &groupId, const Json &draft);
  QCoro::Task<> _persistDialogueState();
  void _saveDialogueDraft();

  QCoro::Task<> _send();
  QCoro::Task<> _ensureSession(QString title);
  QCoro::Task<> _submitInitialDelivery();
  QCoro::Task<> stop();
  QCoro::Task<> _continueWork();

 Q_SIGNALS:
  // The composer's text was set by the state (not by typing).
  void inputReset(const QString &text);

 private:
  friend class WorkSessionScreenState;
  friend class WorkApprovalState;
  friend class WorkConnectionState;
  friend class WorkWorkflowState;

  void setInputText(const QString &text);
  QCoro::Task<> _restoreDraft(WorkScopeCapture c);
  QCoro::Task<> _bindDialogueSession(QString sessionId);
  QCoro::Task<> _createSession(QString title);
  QCoro::Task<> _sendTurn(WorkScopeCapture c, QString text, quint64 updateGeneration);

  WorkSessionScreenState &m_state;
  QString m_input;
  std::optional<QString> m_dialogueContext;
  std::optional<QString> m_pendingMessageId;
  std::optional<QString> m_pendingText;
  std::optional<QString> m_pendingContext;
  QHash<QString, Json> m_questionDrafts;
  std::optional<QString> m_creationId;
  QString m_dialogueDraftKey;
  // What this state last wrote under each draft entry (none: removed).
  QHash<QString, std::optional<QString>> m_written;
  bool m_draftRestored = false;
  bool m_initialSubmitted = false;
  std::shared_ptr<async::SharedTask<void>> m_creation;
};

}  // namespace veltro::work

#pragma once
// The AI chat's conversation engine: the state of the chat screen without any widget. It sends
// questions as turns, reads their answer streams (chat/models/ai_chat_stream.h), stops and resumes
// turns, keeps sessions, branches, pending actions, capabilities and the inline edit, writes a local
// snapshot per account and identity context, and follows identity and lifecycle changes. The
// screen renders it and calls its operations; it announces every change with changed().
//
// Event-loop contract: every coroutine takes the identity guard (and the stream's) before its first
// co_await and returns without touching anything once the identity context changed, the stream was
// stopped or detached, or the state is gone.

#include "chat/controllers/ai_chat_controllers.h"
#include "chat/controllers/ai_chat_identity.h"
#include "chat/controllers/ai_chat_voice_state.h"
#include "chat/controllers/ai_chat_action_state.h"
#include "chat/controllers/ai_chat_attachment_state.h"
#include "chat/controllers/ai_chat_branch_state.h"
#include "chat/controllers/ai_chat_inline_edit_state.h"
#include "chat/controllers/ai_chat_turn_state.h"
#include "chat/controllers/ai_chat_workflow_state.h"
#include "chat/controllers/ai_chat_file_pickers.h"
#include "chat/controllers/ai_chat_voice.h"
#include "chat/controllers/ai_chat_voice_bridge.h"
#include "foundation/async/clock.h"
#include "foundation/async/shared_task.h"
#include "chat/models/ai_chat_workflow_tracking.h"
#include "chat/services/artifact_workflow_api_service.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "foundation/store/snapshot_store.h"
#include "chat/models/ai_chat_models.h"
#include "chat/models/ai_chat_session.h"
#include "chat/models/ai_chat_stream.h"
#include "files/models/upload_models.h"
#include "account/providers/session_state.h"
#include "chat/services/chat_api.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QElapsedTimer>
#include <QPointF>
#include <QHash>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::files {
class UploadProvider;
}
namespace veltro {
class ActivityRegistry;
}

namespace veltro::chat {

class AiChatScreenState : public QObject, public AiChatSidebarHistoryHost {
  Q_OBJECT
 public:
  explicit AiChatScreenState(QObject *parent = nullptr);
  ~AiChatScreenState() override;

  // ---- account and identity ----
  // The first call adopts the account and restores its snapshot; later calls with another context
  // or token change the identity (_changeIdentityContext).
  void setAccount(const AiChatAccount &account);
  [[nodiscard]] const AiChatAccount &account() const { return m_account; }
  [[nodiscard]] QString _currentIdentityContextId() const { return m_account.contextId.trimmed(); }
  [[nodiscard]] const AiChatIdentityContextGuard &identityContextGuard() const { return m_identityContextGuard; }
  [[nodiscard]] bool _acceptsIdentityContextRequest(const AiChatIdentityContextRequest &request) const;
  void _changeIdentityContext(const AiChatAccount &account);
  // The workspace a context belongs to: the current organization workspace's id and name ("单位"
  // without one) for its context, the context and "个人" for a personal one, else the context and
  // the user's organization name.
  [[nodiscard]] AiChatWorkspaceMetadata _workspaceMetadataForContext(const QString &contextId) const;

  // ---- the sign-in prompt ----
  // The screen's way to show the sign-in dialog; the task ends when the dialog closes.
  void setLoginOpener(std::function<QCoro::Task<>()> opener) { m_loginOpener = std::move(opener); }
  // The conversations page's queue: a question asked while signed out waits there for the sign-in,
  // and its open requests open sessions (nullptr detaches).
  void attachPendingSend(AiChatPendingSendController *pendingSend);
  [[nodiscard]] bool _hasPendingLoginMessage() const;
  [[nodiscard]] bool _pendingLoginAuthenticationInProgress() const;
  [[nodiscard]] bool _pendingLoginNeedsAuthentication() const;
  [[nodiscard]] bool isOpeningLogin() const { return m_isOpeningLogin; }
  QCoro::Task<> _openLogin();
  void _handleComposerChanged(const QString &text);

  // ---- sending: turns, their answer streams and the reveal of answer text ----
  [[nodiscard]] AiChatTurnState &turns() { return m_turns; }
  [[nodiscard]] const AiChatTurnState &turns() const { return m_turns; }

  // ---- sessions and branches ----
  [[nodiscard]] AiChatBranchState &branches() { return m_branches; }
  [[nodiscard]] const AiChatBranchState &branches() const { return m_branches; }
  void _startNewConversation();

  // ---- pending actions and capabilities ----
  [[nodiscard]] AiChatActionState &actions() { return m_actions; }
  [[nodiscard]] const AiChatActionState &actions() const { return m_actions; }

  // ---- attachments (tasks of the shared upload queue) ----
  [[nodiscard]] AiChatAttachmentState &attachments() { return m_attachments; }
  [[nodiscard]] const AiChatAttachmentState &attachments() const { return m_attachments; }

  // ---- inline edit of an earlier question ----
  [[nodiscard]] AiChatInlineEditState &inlineEdit() { return m_inlineEdit; }
  [[nodiscard]] const AiChatInlineEditState &inlineEdit() const { return m_inlineEdit; }

  // ---- voice ----
  [[nodiscard]] AiChatVoiceState &voice() { return m_voice; }
  [[nodiscard]] const AiChatVoiceState &voice() const { return m_voice; }

  // ---- the message list ----
  // The list's scroll offset (0 is the newest message); the jump-to-latest control shows beyond 96.
  void setConversationScrollOffset(double offset);
  [[nodiscard]] bool showScrollToLatest() const { return m_showScrollToLatest; }

  // ---- snapshot and lifecycle ----
  bool _persistLocalChatSnapshot();
  bool _restoreLocalChatSnapshot();
  // In the foreground (resumed, or shown while another program has the focus) a turn streams; in
  // the background its stream is left and resumed on return.
  void didChangeAppLifecycleState(AiChatLifecycleState state);
  void _prepareForForcedAppUpdate();
  // The application's closing-for-update flag (the activity registry's). While it is set nothing
  // of the chat is accepted and a running turn's stream is left for a resume; when the update is
  // called off, the turn goes on.
  void setClosingForUpdate(bool closing);
  [[nodiscard]] bool closingForUpdate() const { return m_closingForUpdate; }
  // Loads capabilities, sessions and pending actions of the account (the screen calls it when shown).
  QCoro::Task<> _bootstrapChat();
  // The same, then (under resumeLatest) the latest session, then a question queued for sign-in.
  QCoro::Task<> _bootstrapChatAndResumePendingMessage();
  void setEntrySessionPolicy(AiChatEntrySessionPolicy policy) { m_entryPolicy = policy; }
  [[nodiscard]] AiChatEntrySessionPolicy entrySessionPolicy() const { return m_entryPolicy; }

  // ---- the sidebar of the conversations page ----
  // Publishes the session list to the sidebar and answers its requests while attached (nullptr
  // detaches).
  void attachSidebarHistory(AiChatSidebarHistoryController *sidebar);
  void prepareSidebarHistory() override;
  void refreshSidebarHistory() override;
  void toggleSidebarArchived() override;
  QCoro::Task<std::optional<QString>> setSidebarSessionArchived(QString sessionId, bool archived) override;

  // ---- workflow cards ----
  [[nodiscard]] AiChatWorkflowState &workflows() { return m_workflows; }
  [[nodiscard]] const AiChatWorkflowState &workflows() const { return m_workflows; }
  [[nodiscard]] AiChatWorkflowActions &workflowActions() { return m_workflowActions; }
  [[nodiscard]] const AiChatWorkflowActions &workflowActions() const { return m_workflowActions; }

  // ---- state read by the screen ----
  [[nodiscard]] const QList<ChatMessage> &messages() const { return m_messages; }  // newest first
  [[nodiscard]] const ChatMessage *messageById(const QString &id) const;
  [[nodiscard]] const QString &activeSessionId() const { return m_activeSessionId; }
  [[nodiscard]] const QString &activeContextId() const { return m_activeContextId; }
  [[nodiscard]] bool sessionArchived() const { return m_sessionArchived; }
  [[nodiscard]] bool isLoadingCloudSession() const { return m_isLoadingCloudSession; }
  [[nodiscard]] quint64 lifecycleGeneration() const { return m_lifecycleGeneration; }
  [[nodiscard]] AiChatLifecycleState lifecycleState() const { return m_lifecycleState; }

  // Maintained by the knowledge-base answer actions.
  QSet<QString> candidateSavingIds;
  QSet<QString> candidateSavedIds;
  QSet<QString> correctionSubmittingIds;
  QSet<QString> correctionSubmittedIds;

 Q_SIGNALS:
  void changed();
  void sessionsChanged();
  // A short message for a snack bar (4 s).
  void snackBar(const QString &text);
  // A file saved where the user chose and not opened: the snack bar offers its folder.
  void savedFile(const QString &text, const QString &path);
  // A new question's answer stream could not be opened: the composer gives the user the text back.
  void turnFailedToStart(const QString &prompt);

 private:
  [[nodiscard]] ChatApi api();
  [[nodiscard]] bool hasToken() const;
  [[nodiscard]] ChatMessage *mutableMessage(const QString &id);
  [[nodiscard]] async::Guard identityGuard() const { return m_identity.guard(); }

  // The window is shown (resumed, or behind another program): only then does a turn stream.
  [[nodiscard]] bool inForeground() const;
  QCoro::Task<> _sendPendingLoginMessage();
  void _followOpenRequest();
  void _applySession(const Json &data);
  void _resetConversation();
  [[nodiscard]] QString snapshotKey() const;
  void notify() { Q_EMIT changed(); }

  AiChatAccount m_account;
  bool m_hasAccount = false;
  AiChatIdentityContextGuard m_identityContextGuard;
  store::SnapshotStore m_snapshots{QStringLiteral("ai_chat_snapshots")};
  net::RequestScope m_scope;

  QList<ChatMessage> m_messages;
  QString m_activeSessionId;
  QString m_activeContextId;
  bool m_sessionArchived = false;
  bool m_isLoadingCloudSession = false;
  QPointer<AiChatSidebarHistoryController> m_sidebar;
  AiChatSidebarHistoryPhase m_sidebarPhase = AiChatSidebarHistoryPhase::idle;
  void publishSidebar();
  quint64 m_lifecycleGeneration = 0;
  AiChatLifecycleState m_lifecycleState = AiChatLifecycleState::resumed;
  bool m_closingForUpdate = false;
  bool m_disposed = false;

  bool m_showScrollToLatest = false;

  friend class AiChatVoiceState;
  AiChatVoiceState m_voice{*this};

  friend class AiChatAttachmentState;
  AiChatAttachmentState m_attachments{*this};

  std::function<QCoro::Task<>()> m_loginOpener;
  QPointer<AiChatPendingSendController> m_pendingSend;
  int m_handledOpenRequest = 0;
  bool m_isOpeningLogin = false;
  bool m_sendingPendingLogin = false;
  AiChatEntrySessionPolicy m_entryPolicy = AiChatEntrySessionPolicy::keepLocal;

  friend class AiChatActionState;
  AiChatActionState m_actions{*this};
  friend class AiChatTurnState;
  AiChatTurnState m_turns{*this};
  friend class AiChatInlineEditState;
  AiChatInlineEditState m_inlineEdit{*this};

  friend class AiChatBranchState;
  AiChatBranchState m_branches{*this};
  friend class AiChatWorkflowState;
  friend class AiChatWorkflowActions;
  AiChatWorkflowState m_workflows{*this};
  AiChatWorkflowActions m_workflowActions{*this};

  // Last members: they die first, so no guard reports a half-destroyed state as current.
  async::Generation m_voiceCountdown;    // advanced when a recording countdown ends
  async::Generation m_streamGeneration;  // advanced whenever the open stream is left
  async::Generation m_identity;          // advanced at every identity change and on destruction
};

}  // namespace veltro::chat

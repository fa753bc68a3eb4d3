// The chat's pending actions (confirmations an answer asks for) and the capabilities of the composer.

#include "chat/controllers/ai_chat_screen_state.h"

#include "api/api_exception.h"
#include "chat/controllers/ai_chat_reply_reading.h"
#include "chat/models/ai_chat_text.h"
#include "foundation/async/guarded.h"

#include <QLoggingCategory>

namespace veltro::chat {

// Keeps two server-fed lists for the open conversation: the confirmations waiting for the user,
// and the capabilities the composer may offer. The loaders fetch, check the identity guard, then
// swap in a whole new list and announce it. Resolving a confirmation sends the decision and feeds
// the workflows and events of the reply back into the turn state, so they show up under the answer
// they belong to. Capability selection is local, but a fresh capability list can revoke it.
Q_DECLARE_LOGGING_CATEGORY(lcAiChat)

namespace {

// The service's own message of a refused request, when it reads like one for users.
QString serverMessageOf(const std::exception_ptr &error, const QString &fallback) {
  // Rethrowing is how the stored exception gets its type back; anything other than an ApiException
  // yields the fallback.
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    const QString message = _friendlyErrorMessageFromRaw(e.message());
    // The generic text means the raw message held nothing fit for users, so the caller's more
    // specific fallback wins.
    return message == QString::fromUtf16(kAiChatGenericErrorText) ? fallback : message;
  } catch (...) {
    return fallback;
  }
}

}  // namespace

// Replaces the list instead of merging, so a reply without an "actions" array empties it, while a
// failed request leaves the old list standing.
QCoro::Task<> AiChatActionState::_hydratePendingChatActions() {
  if (m_chat.m_activeSessionId.isEmpty() || !m_chat.hasToken()) co_return;
  const async::Guard guard = m_chat.identityGuard();
  const QString session = m_chat.m_activeSessionId;
  try {
    const Json data = co_await m_chat.api().listAiChatPendingActions(session, m_chat.m_activeContextId);
    // The guard covers identity changes only; switching sessions within one identity needs the id
    // comparison, or the old session's actions would appear in the new one.
    if (!guard || session != m_chat.m_activeSessionId) co_return;
    QList<AiChatPendingAction> actions;
    if (const Json *list = json::find(data, "actions"); list != nullptr && list->is_array()) {
      for (const Json &row : *list) {
        if (auto action = AiChatPendingAction::fromJson(row)) {
          // A row without a context takes the active one, which the context check in
          // _resolvePendingChatAction compares against later.
          if (action->contextId.isEmpty()) action->contextId = m_chat.m_activeContextId;
          actions << *action;
        }
      }
    }
    m_pendingChatActions = actions;
    m_chat.notify();
  } catch (...) {
    if (guard)
      qCDebug(lcAiChat) << "AiChat: pending actions failed:" << async::exceptionMessage(std::current_exception());
  }
}

// The action is taken by value because the coroutine still reads its id and turn after the
// matching list entry has been erased.
QCoro::Task<> AiChatActionState::_resolvePendingChatAction(AiChatPendingAction action, bool confirm) {
  if (m_resolvingChatActionIds.contains(action.actionId) || !m_chat.hasToken()) co_return;
  if (!action.contextId.isEmpty() && action.contextId != m_chat.m_activeContextId) co_return;
  // Marked before the first co_await, so a second click during the request returns at the check
  // above.
  m_resolvingChatActionIds.insert(action.actionId);
  m_chat.notify();
  const async::Guard guard = m_chat.identityGuard();
  try {
    const Json data = co_await m_chat.api().resolveAiChatPendingAction(action.actionId, confirm,
                                                                       m_chat.m_activeContextId, action.version);
    if (!guard) co_return;
    m_pendingChatActions.erase(
        std::remove_if(m_pendingChatActions.begin(), m_pendingChatActions.end(),
                       [&](const AiChatPendingAction &a) { return a.actionId == action.actionId; }),
        m_pendingChatActions.end());
    // The reply's workflows belong to the answer that asked for the action.
    QString target;
    // Messages are newest first, so this finds the latest answer of the action's turn, or the
    // latest answer of all if the action names no turn. Without a match the target stays empty.
    for (const ChatMessage &m : std::as_const(m_chat.m_messages)) {
      if (!m.isUser && (action.turnId.isEmpty() || m.turnId == action.turnId)) {
        target = m.id;
        break;
      }
    }
    if (const Json *workflows = json::find(data, "workflows"); workflows != nullptr && workflows->is_array()) {
      for (const Json &row : *workflows) m_chat.m_turns._applyAnswerWorkflow(row, target);
    }
    if (const Json *events = json::find(data, "events"); events != nullptr && events->is_array()) {
      for (const Json &event : *events) {
        const QString type = payloadText(event, {"type"});
        if (type == u"workflow") {
          const Json *row = json::find(event, "workflow");
          m_chat.m_turns._applyAnswerWorkflow(row != nullptr ? *row : Json(), target);
        } else if (type == u"action_required") {
          // Resolving one action can raise another; event types other than these two are ignored.
          m_chat.m_turns._handleTypedPayload(type, event);
        }
      }
    }
    m_chat._persistLocalChatSnapshot();
    Q_EMIT m_chat.snackBar(confirm ? QStringLiteral("已确认") : QStringLiteral("已取消"));
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (!guard) co_return;
    Q_EMIT m_chat.snackBar(serverMessageOf(error, QStringLiteral("操作失败，请重试")));
  }
  // Reached after success and after a reported failure, so a refused action can be tried again.
  m_resolvingChatActionIds.remove(action.actionId);
  m_chat.notify();
}

QCoro::Task<> AiChatActionState::_loadAiCapabilities() {
  if (!m_chat.hasToken() || m_chat.m_activeContextId.isEmpty()) co_return;
  const async::Guard guard = m_chat.identityGuard();
  try {
    const Json data = co_await m_chat.api().getAiCapabilities(m_chat.m_activeContextId);
    if (!guard) co_return;
    QList<AiCapability> capabilities;
    if (const Json *list = json::find(data, "capabilities"); list != nullptr && list->is_array()) {
      for (const Json &row : *list) {
        if (auto capability = AiCapability::fromJson(row)) capabilities << *capability;
      }
    }
    m_aiCapabilities = capabilities;
    // A selection the new list no longer offers as usable is dropped, so the composer can't keep a
    // revoked capability.
    if (!m_selectedCapabilityId.isEmpty() && !_canUseAiCapability(m_selectedCapabilityId))
      m_selectedCapabilityId.clear();
    if (!_canUseAiCapability(QStringLiteral("archive_search"))) m_chat.m_attachments._clearArchiveManagerModeContext();
    m_chat.notify();
  } catch (...) {
    if (!guard) co_return;
    qCDebug(lcAiChat) << "AiChat: capabilities failed:" << async::exceptionMessage(std::current_exception());
    m_chat.m_attachments._clearArchiveManagerModeContext();
  }
}

bool AiChatActionState::_canUseAiCapability(const QString &capabilityId) const {
  // No list loaded yet counts as nothing usable.
  if (!m_aiCapabilities) return false;
  return std::any_of(m_aiCapabilities->begin(), m_aiCapabilities->end(),
                     [&](const AiCapability &c) { return c.id == capabilityId && c.isUsable(); });
}

void AiChatActionState::_selectComposerCapability(const QString &capabilityId) {
  const QString id = capabilityId.trimmed();
  if (id.isEmpty() || !_canUseAiCapability(id)) return;
  // Leaving comes before the toggle. With archive_search selected, choosing it again clears its
  // context and the selection; choosing another id clears the context and selects that id.
  if (m_selectedCapabilityId == u"archive_search") m_chat.m_attachments._clearArchiveManagerModeContext();
  m_selectedCapabilityId = m_selectedCapabilityId == id ? QString() : id;
  if (m_selectedCapabilityId == u"archive_search")
    m_chat.m_attachments._beginArchiveManagerModeContext(m_chat.m_activeContextId);
  m_chat.notify();
}

std::optional<AiCapability> AiChatActionState::_selectedComposerCapability() const {
  if (!m_aiCapabilities || m_selectedCapabilityId.isEmpty()) return std::nullopt;
  for (const AiCapability &c : *m_aiCapabilities) {
    // Usability is checked again here, so a selected id alone is not enough to get a capability
    // back.
    if (c.id == m_selectedCapabilityId && c.isUsable()) return c;
  }
  return std::nullopt;
}
}  // namespace veltro::chat

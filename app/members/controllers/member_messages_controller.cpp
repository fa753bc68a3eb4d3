/*
 * Polls the conversation list and the open conversation, sends messages and turns failures into
 * texts for the window. start() launches a timer loop whose ticks call refresh(): it merges the
 * first conversation page, then new messages of the open conversation, then marks them read.
 * openConversation() resets the per-conversation state and raises m_generation, which makes older
 * waiting work give up. send() only fills m_pendingSend; retrySend() does the transfer and decides
 * whether the message is kept for another try. Failures pass through _recordRefreshFailure() or
 * _recordError(), and the latter wipes the state when access is lost.
 */
#include "members/controllers/member_messages_controller.h"

#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "foundation/log/logging.h"
#include "foundation/text/code_points.h"
#include "api/api_argument_error.h"
#include "api/api_exception.h"

#include <algorithm>
#include <vector>
#include "foundation/text/shared_texts.h"

VELTRO_LOG_AREA(lcMemberMessagesController, "MemberMessages")

namespace veltro::members {

namespace {

// The two stages of refresh(). m_refreshFailureStage keeps the one that failed last, and later
// passes compare against it.
const QString kStageConversations = QStringLiteral("conversations");
const QString kStageMessages = QStringLiteral("messages");
const QString kBlockedSwitchText = QStringLiteral("请先确认当前消息的发送结果，再切换对话");
const QString kNativeRetryText = QStringLiteral("即阅验证未完成，消息尚未发送，请重试");

// The API failure inside an exception, if it is one.
std::optional<api::ApiException> apiFailure(const std::exception_ptr &error) {
  // Rethrowing is the way to learn the type behind an exception_ptr. Other exceptions give
  // nullopt, so a failure without an API code never counts as a loss of access.
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &failure) {
    return failure;
  } catch (...) {
    return std::nullopt;
  }
}

bool isAccessLoss(const std::optional<api::ApiException> &failure) {
  if (!failure) return false;
  const qint64 code = failure->errorCode();
  return code == 401 || code == 403 || code == 410;
}

// These keys refuse one read-once step; the organization and the sign-in are still usable. The
// recipient's missing binding is the recipient's state, not a loss of ours.
bool isNativeSessionKey(const std::optional<QString> &key) {
  if (!key) return false;
  return *key == u"NATIVE_SESSION_REQUIRED" || *key == u"NATIVE_PROOF_INVALID" || *key == u"NATIVE_PROOF_UNAVAILABLE" ||
         *key == u"RECIPIENT_NATIVE_SESSION_REQUIRED";
}

}  // namespace

// Takes over the service but keeps only a reference to the clock, so the clock must outlive the
// controller. No request goes out before start() or one of the public calls.
MemberMessagesController::MemberMessagesController(qint64 currentUserId, DirectoryLoader loadDirectory,
                                                   std::optional<MemberNativeProofSigner> nativeProofSigner,
                                                   std::unique_ptr<MemberMessageService> service, async::Clock &clock,
                                                   QObject *parent)
    : QObject(parent),
      m_service(std::move(service)),
      m_currentUserId(currentUserId),
      m_loadDirectory(std::move(loadDirectory)),
      m_nativeProofSigner(std::move(nativeProofSigner)),
      m_clock(clock) {}

// Sleeps first, because start() runs the first refresh itself. The refresh is detached, not
// awaited, so a slow answer does not delay the next tick; a tick that meets a running refresh ends
// at the m_refreshing check. After each sleep the guard is tested before any member, since the
// controller may be gone by then.
QCoro::Task<> MemberMessagesController::_refreshLoop() {
  const async::Guard guard = m_life.guard();
  while (true) {
    co_await m_clock.sleep(std::chrono::milliseconds(kRefreshIntervalMs));
    if (!guard || m_disposed || !m_refreshTimerActive) co_return;
    async::runDetached(lcMemberMessagesController, refresh());
  }
}

MemberMessagesController::~MemberMessagesController() { dispose(); }

bool MemberMessagesController::hasOrganization() const {
  return m_service && MemberMessageService::isMemberContextId(m_service->contextId());
}

// True while work begun under this generation may still write state. Callers that have awaited
// test the guard themselves before calling, because calling a member of a destroyed controller is
// already invalid.
bool MemberMessagesController::_current(const async::Guard &guard, quint64 generation) const {
  return guard && !m_disposed && m_generation == generation;
}

void MemberMessagesController::_notify() {
  if (m_disposed) return;
  Q_EMIT changed();
}

// Emits only on a real change, so polls that return the same total stay silent.
void MemberMessagesController::_setUnreadTotal(qint64 value) {
  if (m_unreadTotal == value) return;
  m_unreadTotal = value;
  Q_EMIT unreadTotalChanged(value);
}

void MemberMessagesController::start() {
  if (m_disposed || m_timerStarted) return;
  // Leaves m_timerStarted false, so start() can be called again once there is an organization.
  // After a successful start it does nothing more.
  if (!hasOrganization()) return;
  m_timerStarted = true;
  m_refreshTimerActive = true;
  async::runDetached(lcMemberMessagesController, _refreshLoop());
  async::runDetached(lcMemberMessagesController, refresh());
  async::runDetached(lcMemberMessagesController, refreshDirectory());
}

// Runs once; the destructor calls it again without effect. The flag and the generation change
// before the service is disposed, so a coroutine that resumes because of that already finds itself
// outdated.
void MemberMessagesController::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  ++m_generation;
  m_refreshTimerActive = false;
  if (m_service) m_service->dispose();
  m_messages.clear();
  m_pendingSend.reset();
}

void MemberMessagesController::didChangeAppLifecycleState(AppLifecycleState state) {
  if (m_disposed) return;
  const bool wasResumed = m_appResumed;
  // inactive counts as foreground: going from resumed to inactive and back starts no extra
  // refresh, while returning from any other state does.
  m_appResumed = state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
  if (!wasResumed && m_appResumed) {
    // A refresh running now may discard its answer because the app was in the background. The
    // refresh() below would return at once in that case, so the flag asks the running one to start
    // another pass when it ends.
    m_refreshQueued = m_refreshing;
    async::runDetached(lcMemberMessagesController, refresh());
  }
}

void MemberMessagesController::setViewVisible(bool visible) {
  if (m_disposed || m_viewVisible == visible) return;
  m_viewVisible = visible;
  if (!visible) return;
  // Usually costs nothing, because refreshDirectory() skips a list that is still fresh.
  async::runDetached(lcMemberMessagesController, refreshDirectory());
  // The running refresh may have passed the message step while the view was hidden; queueing one
  // more pass makes the messages of the open conversation load now, not at the next tick.
  m_refreshQueued = m_refreshing;
  async::runDetached(lcMemberMessagesController, refresh());
}

void MemberMessagesController::setIntelligentQaHistoryVisible(bool visible) {
  if (m_disposed || m_intelligentQaHistoryVisible == visible) return;
  m_intelligentQaHistoryVisible = visible;
  Q_EMIT intelligentQaHistoryVisibleChanged(visible);
}

// The hash maps each id to its place in merged, so a repeated id overwrites its entry instead of
// adding a second. With loaded ids 7, 5 and page ids 5, 9, merged holds 7, 5 (from the page), 9
// before sorting. The sort is stable, so equal times keep that order.
QList<MemberConversation> MemberMessagesController::mergeConversations(const QList<MemberConversation> &loaded,
                                                                       const QList<MemberConversation> &page) {
  QHash<qint64, qsizetype> index;
  QList<MemberConversation> merged;
  merged.reserve(loaded.size() + page.size());
  for (const QList<MemberConversation> *list : {&loaded, &page}) {
    for (const MemberConversation &conversation : *list) {
      const auto it = index.constFind(conversation.id);
      if (it != index.constEnd()) {
        merged[*it] = conversation;
      } else {
        index.insert(conversation.id, merged.size());
        merged.append(conversation);
      }
    }
  }
  std::stable_sort(merged.begin(), merged.end(), [](const MemberConversation &a, const MemberConversation &b) {
    return a.updatedAt > b.updatedAt;
  });
  return merged;
}

QList<MemberMessage> MemberMessagesController::mergeMessages(const QList<MemberMessage> &loaded,
                                                             const QList<MemberMessage> &incoming) {
  // Later entries win: order positions by id keeping arrival order, then keep the last of each id.
  // Sorting positions rather than the messages themselves moves 8 bytes instead of a whole message.
  const qsizetype total = loaded.size() + incoming.size();
  const auto at = [&](qsizetype i) -> const MemberMessage & {
    return i < loaded.size() ? loaded.at(i) : incoming.at(i - loaded.size());
  };
  std::vector<qsizetype> order(static_cast<std::size_t>(total));
  for (qsizetype i = 0; i < total; ++i) order[static_cast<std::size_t>(i)] = i;
  // Stability is what makes the incoming copy win. Loaded ids 1, 2 and incoming ids 2, 3 give the
  // positions 0, 1, 2, 3; position 1 is skipped because position 2 has the same id, which leaves
  // 1, the incoming 2, and 3. The ascending result lets _markVisibleRead() take the last entry as
  // the newest.
  std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return at(a).id < at(b).id; });
  QList<MemberMessage> unique;
  unique.reserve(total);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && at(order[i + 1]).id == at(order[i]).id) continue;
    unique.append(at(order[i]));
  }
  return unique;
}

// Only one pass runs at a time; a call during another returns without waiting for it. The open
// conversation's id is copied before the first wait, and the generation check drops the pass if
// another conversation is opened meanwhile.
QCoro::Task<> MemberMessagesController::refresh(bool userInitiated) {
  if (m_disposed || !m_appResumed || m_refreshing || !hasOrganization()) co_return;
  const async::Guard guard = m_life.guard();
  m_refreshing = true;
  const quint64 generation = m_generation;
  const std::optional<qint64> openId = m_selected ? std::optional<qint64>(m_selected->id) : std::nullopt;
  _notify();

  QString stage = kStageConversations;
  bool reachedMessages = false;
  try {
    const MemberConversationPage page = co_await m_service->listConversations();
    if ((guard && _current(guard, generation)) && m_appResumed) {
      m_conversations = mergeConversations(m_conversations, page.conversations);
      // Every pass fetches the first page, so only the first success may set the cursor. Later
      // ones would throw the user back after loadMoreConversations() had moved it further.
      if (!m_conversationsLoaded) {
        m_nextConversationBeforeId = page.nextBeforeId;
        m_conversationsLoaded = true;
      }
      _setUnreadTotal(page.unreadCount);

      bool stopped = false;
      // While m_loading is set, an open or a page load is already fetching, so the message step
      // waits for a later pass.
      if (openId && m_viewVisible && !m_loading) {
        stage = kStageMessages;
        reachedMessages = true;
        qint64 cursor = 0;
        MemberMessagePage messages;
        // Cursor 0 means no forward position yet: one request without a cursor, then the loop
        // ends. Otherwise it pages forward until it has caught up: from 40, an answer with
        // nextAfterId 60 and hasMore asks again from 60. An answer that does not move the cursor
        // ends the loop, even if it claims to have more.
        do {
          cursor = m_nextMessageAfterId;
          messages = co_await m_service->listMessages(*openId, std::nullopt,
                                                      cursor > 0 ? std::optional<qint64>(cursor) : std::nullopt);
          if (!(guard && _current(guard, generation)) || !m_appResumed || !m_viewVisible) {
            stopped = true;
            break;
          }
          m_messages = mergeMessages(m_messages, messages.messages);
          m_messagesLoaded = true;
          m_nextMessageAfterId = messages.nextAfterId;
          // Pages fetched with a forward cursor say nothing about older history, so they must not
          // overwrite the backward cursor used by loadEarlierMessages().
          if (cursor == 0) m_nextMessageBeforeId = messages.nextBeforeId;
        } while (cursor > 0 && messages.hasMore && messages.nextAfterId > cursor);
        if (!stopped) co_await _markVisibleRead(generation, userInitiated);
      }
      if (!stopped && (guard && _current(guard, generation))) {
        // A pass that skipped the message step proves nothing about an earlier message failure.
        // The failure and its count therefore stay while a conversation is open, until the message
        // step itself succeeds.
        const bool keepMessagesFailure = m_refreshFailureStage == kStageMessages && !reachedMessages && openId;
        if (!keepMessagesFailure) {
          m_refreshFailures = 0;
          m_refreshFailureStage.reset();
          m_refreshError.reset();
        }
      }
    }
  } catch (...) {
    if ((guard && _current(guard, generation))) _recordRefreshFailure(std::current_exception(), stage, userInitiated);
  }
  // After destruction only the local guard may be read. The flag is cleared even if the generation
  // has moved on, for example because a conversation was opened meanwhile; otherwise refresh()
  // would return at its first check from then on.
  if (!guard) co_return;
  m_refreshing = false;
  _notify();
  _startQueuedRefresh();
}

// Clears the flag before starting, so several requests during one pass lead to one extra pass. In
// the background the request is dropped, as the return to the foreground starts its own refresh.
void MemberMessagesController::_startQueuedRefresh() {
  if (!m_refreshQueued) return;
  m_refreshQueued = false;
  if (!m_disposed && m_appResumed) async::runDetached(lcMemberMessagesController, refresh());
}

QCoro::Task<> MemberMessagesController::retryRefresh() {
  if (m_disposed || m_refreshing) co_return;
  m_error.reset();
  co_await refresh(true);
}

// Reports the newest loaded message as read, but only while the user can see it. Without newer
// messages no request is made, so each poll can call this. Failures are caught here and do not
// count as refresh failures; m_lastMarkedReadId then stays put, and the next pass tries again.
QCoro::Task<> MemberMessagesController::_markVisibleRead(quint64 generation, bool userInitiated) {
  if (!_current(m_life.guard(), generation) || !m_viewVisible || !m_appResumed || !m_selected || m_messages.isEmpty())
    co_return;
  const qint64 last = m_messages.constLast().id;
  if (m_lastMarkedReadId >= last) co_return;
  const async::Guard guard = m_life.guard();
  const qint64 conversationId = m_selected->id;
  try {
    const MemberMessageReadResult result = co_await m_service->markRead(conversationId, last);
    if (!(guard && _current(guard, generation))) co_return;
    m_lastMarkedReadId = result.lastReadMessageId;
    m_readCursors.insert(conversationId, result.lastReadMessageId);
    _setUnreadTotal(result.unreadCount);
    m_readFailures = 0;
    m_readError.reset();
  } catch (...) {
    if (!(guard && _current(guard, generation))) co_return;
    const std::exception_ptr error = std::current_exception();
    if (isAccessLoss(apiFailure(error))) {
      _recordError(error, QStringLiteral("已读状态更新失败，请重试"));
    } else if (m_appResumed) {
      ++m_readFailures;
      // The first two failures in a row stay silent during polling and the third sets the text. A
      // retry by the user reports at once.
      if (userInitiated || m_readFailures > 2) m_readError = QStringLiteral("已读状态暂未同步，请检查网络后重试");
    }
  }
}

// A list entry can be older than the last read mark. With mark 120 and last message 120 the result
// is 0; once message 121 arrives the entry's own count applies. The default -1 lies below the 0
// used for a missing last message, so a conversation never marked here also keeps its count.
qint64 MemberMessagesController::unreadFor(const MemberConversation &conversation) const {
  const qint64 last = conversation.lastMessage ? conversation.lastMessage->id : 0;
  const qint64 mark = m_readCursors.value(conversation.id, -1);
  return mark < last ? conversation.unreadCount : 0;
}

void MemberMessagesController::_recordRefreshFailure(const std::exception_ptr &error, const QString &stage,
                                                     bool userInitiated) {
  if (isAccessLoss(apiFailure(error))) {
    _recordError(error, QStringLiteral("消息更新失败，请重试"));
    return;
  }
  // Failures in the background neither count nor show; returning to the foreground refreshes
  // anyway.
  if (!m_appResumed) return;
  m_refreshFailureStage = stage;
  ++m_refreshFailures;
  const bool loadedBefore = stage == kStageConversations ? m_conversationsLoaded : m_messagesLoaded;
  // Once data is on screen, the first two failures of polling are only counted and the third shows
  // a text. A failed first load shows at once, since there is nothing else to display.
  if (!userInitiated && m_refreshFailures < 3 && loadedBefore) return;
  if (!loadedBefore) {
    m_refreshError = stage == kStageConversations ? QStringLiteral("会话加载失败，请检查网络后重试")
                                                  : QStringLiteral("对话加载失败，请检查网络后重试");
  } else {
    m_refreshError = QStringLiteral("消息暂时无法更新，请检查网络后重试");
  }
}

// Stores the text for the window, or clears the member's data if the failure is a loss of access.
// A read-once key keeps the data even with code 403, because it refuses just that step.
void MemberMessagesController::_recordError(const std::exception_ptr &error, const QString &text, bool fromSend) {
  if (m_disposed) return;
  const std::optional<api::ApiException> failure = apiFailure(error);
  if (isAccessLoss(failure) && !isNativeSessionKey(failure->errorKey())) {
    qCInfo(lcMemberMessagesController).noquote() << "MemberMessages: access lost, code" << failure->errorCode();
    // Raised before the state is cleared, so answers still on their way cannot fill it again. The
    // directory has a counter of its own, raised below for the same reason.
    ++m_generation;
    m_selected.reset();
    m_conversations.clear();
    m_directory.clear();
    ++m_directoryGeneration;
    m_directoryLoadedAt.reset();
    m_messages.clear();
    m_pendingSend.reset();
    _setUnreadTotal(0);
    m_readCursors.clear();
    m_conversationsLoaded = false;
    m_messagesLoaded = false;
    m_refreshError.reset();
    m_readError.reset();
    m_sendError.reset();
    m_refreshFailureStage.reset();
    m_nextConversationBeforeId.reset();
    m_nextMessageBeforeId.reset();
    m_refreshFailures = 0;
    m_readFailures = 0;
    // The call that set m_loading finds its generation outdated and returns without clearing it,
    // so it has to happen here.
    m_loading = false;
    m_error = failure->errorCode() == 401 ? kit::texts::sessionExpired() : QStringLiteral("当前组织或会话已不可访问");
    return;
  }
  if (fromSend) {
    m_sendError = text;
  } else {
    m_error = text;
  }
}

// A send with an unconfirmed result still occupies m_pendingSend after m_sending is cleared.
// Switching conversations and new sends stay blocked until retrySend() settles it or the pending
// message is dropped.
bool MemberMessagesController::_blockedBySend() { return m_sending || m_pendingSend.has_value(); }

// Takes the conversation by value: the coroutine outlives the caller's statement, and a reference
// could point into m_conversations, which is rebuilt below.
QCoro::Task<> MemberMessagesController::openConversation(MemberConversation conversation) {
  if (m_disposed) co_return;
  if (_blockedBySend()) {
    m_error = kBlockedSwitchText;
    _notify();
    co_return;
  }
  const async::Guard guard = m_life.guard();
  const quint64 generation = ++m_generation;
  m_selected = conversation;
  // Puts the opened conversation first at once, adding it if it was not loaded. The next merge
  // sorts by updatedAt again.
  QList<MemberConversation> reordered{conversation};
  for (const MemberConversation &other : std::as_const(m_conversations)) {
    if (other.id != conversation.id) reordered.append(other);
  }
  m_conversations = std::move(reordered);
  m_messages.clear();
  m_messagesLoaded = false;
  m_readFailures = 0;
  m_readError.reset();
  m_refreshError.reset();
  m_refreshFailureStage.reset();
  m_error.reset();
  m_sendError.reset();
  m_refreshFailures = 0;
  m_nextMessageAfterId = 0;
  m_nextMessageBeforeId.reset();
  // Starts from the mark the conversation came with, so opening one without newer messages sends
  // no read request.
  m_lastMarkedReadId = conversation.lastReadMessageId;
  // Also keeps a parallel refresh() out of the message step until the first page is here.
  m_loading = true;
  _notify();

  try {
    const MemberMessagePage page = co_await m_service->listMessages(conversation.id);
    if (!(guard && _current(guard, generation))) co_return;
    m_messages = mergeMessages(m_messages, page.messages);
    m_messagesLoaded = true;
    m_nextMessageAfterId = page.nextAfterId;
    m_nextMessageBeforeId = page.nextBeforeId;
    co_await _markVisibleRead(generation, false);
  } catch (...) {
    if ((guard && _current(guard, generation))) _recordRefreshFailure(std::current_exception(), kStageMessages, true);
  }
  // If another conversation was opened meanwhile, m_loading belongs to that call and must stay
  // set.
  if (!(guard && _current(guard, generation))) co_return;
  m_loading = false;
  _notify();
}

// An empty cursor means there is no older page to ask for. The cursor moves only on success, so
// after an ordinary failure the next call requests the same page. Overlaps with messages already
// loaded are removed by the merge.
QCoro::Task<> MemberMessagesController::loadEarlierMessages() {
  if (m_disposed || m_loading || !m_selected || !m_nextMessageBeforeId) co_return;
  const async::Guard guard = m_life.guard();
  const quint64 generation = m_generation;
  m_loading = true;
  _notify();
  try {
    const MemberMessagePage page = co_await m_service->listMessages(m_selected->id, *m_nextMessageBeforeId);
    if ((guard && _current(guard, generation))) {
      m_messages = mergeMessages(m_messages, page.messages);
      m_nextMessageBeforeId = page.nextBeforeId;
    }
  } catch (...) {
    if ((guard && _current(guard, generation))) _recordError(std::current_exception(), QStringLiteral("历史消息加载失败，请重试"));
  }
  if (!(guard && _current(guard, generation))) co_return;
  m_loading = false;
  _notify();
}

// Shares m_loading with the message calls, so list paging and message paging do not run at the
// same time.
QCoro::Task<> MemberMessagesController::loadMoreConversations() {
  if (m_disposed || m_loading || !m_nextConversationBeforeId) co_return;
  const async::Guard guard = m_life.guard();
  const quint64 generation = m_generation;
  m_loading = true;
  _notify();
  try {
    const MemberConversationPage page = co_await m_service->listConversations(*m_nextConversationBeforeId);
    if ((guard && _current(guard, generation))) {
      m_conversations = mergeConversations(m_conversations, page.conversations);
      m_nextConversationBeforeId = page.nextBeforeId;
      _setUnreadTotal(page.unreadCount);
    }
  } catch (...) {
    if ((guard && _current(guard, generation))) _recordError(std::current_exception(), QStringLiteral("历史对话加载失败，请重试"));
  }
  if (!(guard && _current(guard, generation))) co_return;
  m_loading = false;
  _notify();
}

QCoro::Task<> MemberMessagesController::openMember(account::OrganizationMember member) {
  if (m_disposed) co_return;
  if (_blockedBySend()) {
    m_error = kBlockedSwitchText;
    _notify();
    co_return;
  }
  // The member's own entry and inactive members are ignored without an error text.
  if (member.isCurrentUser() || !member.isActive()) co_return;
  const Json *rawUserId = json::find(member.raw(), "userId");
  // A missing key is passed on as the text "null". No number, zero and negative ids all end in the
  // error below, before any request.
  const std::optional<qint64> userId =
      json::parseWholeNumber(rawUserId == nullptr ? QStringLiteral("null") : json::textOf(*rawUserId));
  if (!userId || *userId <= 0) {
    m_error = QStringLiteral("此成员暂时无法发起对话");
    _notify();
    co_return;
  }
  const async::Guard guard = m_life.guard();
  const quint64 generation = ++m_generation;
  ++m_memberOpenCount;
  m_loading = true;
  m_error.reset();
  m_sendError.reset();
  _notify();
  try {
    const MemberConversation conversation = co_await m_service->openConversation(*userId);
    // openConversation() raises the generation again and settles m_loading itself, so the check
    // further down normally ends this call. The lines after it serve failures and an open that was
    // refused because a send is pending.
    if ((guard && _current(guard, generation))) co_await openConversation(conversation);
  } catch (...) {
    if ((guard && _current(guard, generation))) _recordError(std::current_exception(), QStringLiteral("发起对话失败，请重试"));
  }
  if (!(guard && _current(guard, generation))) co_return;
  m_loading = false;
  _notify();
}

QCoro::Task<> MemberMessagesController::createGroup(QString title, QList<qint64> memberUserIds) {
  if (m_disposed || _blockedBySend()) co_return;
  const async::Guard guard = m_life.guard();
  // Reads the generation without raising it: if the user opens another conversation while the
  // group is being created, that choice stands and the group is not opened.
  const quint64 generation = m_generation;
  try {
    const MemberConversation conversation = co_await m_service->createGroup(memberUserIds, title);
    if (!(guard && _current(guard, generation))) co_return;
    co_await openConversation(conversation);
    // openConversation() has changed the generation, so only the controller's life can be tested
    // here.
    if (guard && !m_disposed) setIntelligentQaHistoryVisible(false);
  } catch (...) {
    if ((guard && _current(guard, generation))) {
      _recordError(std::current_exception(), QStringLiteral("群聊创建失败，请重试"));
      _notify();
    }
  }
}

// Checks the input and stores the message; retrySend() transfers it. Text or attachments alone are
// enough, and text of only spaces counts as empty. While an earlier message is pending this
// returns false, and that one has to go through retrySend().
QCoro::Task<bool> MemberMessagesController::send(QList<MemberMessageAttachmentInput> attachments, bool readOnce,
                                                 QString text) {
  if (m_disposed || _blockedBySend() || !m_selected || m_selected->isAssistant()) co_return false;
  if (readOnce && !attachments.isEmpty())
    throw api::ArgumentError(QStringLiteral("attachments"), QStringLiteral("即阅仅支持纯文字"));
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() && attachments.isEmpty()) co_return false;
  // The request id is made once here and kept with the message, so each retry carries the same
  // one.
  m_pendingSend = PendingMemberMessage{attachments, m_selected->id, readOnce, uuid::uuidV4(), trimmed};
  co_return co_await retrySend();
}

QCoro::Task<bool> MemberMessagesController::retrySend() {
  if (!m_pendingSend || m_sending || m_disposed) co_return false;
  const async::Guard guard = m_life.guard();
  const quint64 generation = m_generation;
  // Works on a copy, since m_pendingSend can be cleared during the waits below.
  const PendingMemberMessage pending = *m_pendingSend;
  m_sending = true;
  m_error.reset();
  m_sendError.reset();
  _notify();

  bool accepted = false;
  bool started = false;
  try {
    // Runs before started is set. A failure here means the message never left, so it is dropped
    // instead of being kept as unconfirmed.
    if (pending.readOnce) co_await ensureNativeBinding();
    if ((guard && _current(guard, generation))) {
      started = true;
      const MemberMessageSendResult result = co_await m_service->send(pending.attachments, pending.conversationId,
                                                                      pending.readOnce, pending.requestId, pending.text);
      if ((guard && _current(guard, generation))) {
        if (m_selected && m_selected->id == pending.conversationId)
          m_messages = mergeMessages(m_messages, {result.message});
        // Cleared before the refresh, since the message is confirmed and must not be sent again.
        // m_sending still blocks new sends until the refresh returns.
        m_pendingSend.reset();
        co_await refresh();
        accepted = guard.holds();
      }
    }
  } catch (...) {
    if ((guard && _current(guard, generation))) {
      const std::exception_ptr error = std::current_exception();
      const std::optional<api::ApiException> failure = apiFailure(error);
      const qint64 code = failure ? failure->errorCode() : 0;
      // Only a clear refusal proves that the message was not taken. No API answer, 408 and 503
      // keep it for a retry; 400 or 429 drop it, so the user has to send anew.
      const bool unconfirmed = started && (!failure || code < 400 || code >= 500 || code == 408);
      if (unconfirmed) {
        // It may have reached the server: keep it, so the next retry sends the same request id.
        _recordError(error, QStringLiteral("发送结果未确认，请重试确认"), true);
      } else {
        m_pendingSend.reset();
        QString text = kNativeRetryText;
        if (started) {
          const QString key = failure ? failure->errorKey().value_or(QString()) : QString();
          if (key == u"RECIPIENT_NATIVE_SESSION_REQUIRED") {
            text = QStringLiteral("对方暂未启用即阅，消息尚未发送");
          } else if (key == u"NATIVE_SESSION_REQUIRED" || key == u"NATIVE_PROOF_INVALID") {
            text = kNativeRetryText;
          } else if (key == u"SEND_RATE_LIMITED") {
            text = QStringLiteral("发送过于频繁，请稍后重试");
          } else {
            text = QStringLiteral("消息未发送，请检查内容或附件后重试");
          }
        }
        _recordError(error, text, true);
      }
    }
  }
  if (guard && m_generation == generation) {
    m_sending = false;
    _notify();
  }
  co_return accepted;
}

// With a signer the service sets up the binding; without one it can only ask whether a binding
// exists. The exception thrown here carries a read-once key, so _recordError() does not take its
// 403 for a loss of access.
QCoro::Task<> MemberMessagesController::ensureNativeBinding() {
  if (!m_nativeProofSigner) {
    const bool bound = co_await m_service->getNativeBound();
    if (!bound) {
      api::ApiExceptionDetails details;
      details.errorKey = QStringLiteral("NATIVE_SESSION_REQUIRED");
      throw api::ApiException(QStringLiteral("当前客户端尚未启用即阅"), 403, details);
    }
    co_return;
  }
  co_await m_service->ensureNativeBinding(*m_nativeProofSigner);
}

QCoro::Task<> MemberMessagesController::refreshDirectory(bool force) {
  if (m_disposed || !hasOrganization() || m_directoryLoading || !m_loadDirectory) co_return;
  const QDateTime now = m_clock.nowUtc();
  // Loaded at 12:00:00, the list is reused at 12:00:59 and fetched again at 12:01:00. A negative
  // age, after the clock was set back, also fetches, as the list could otherwise count as fresh
  // for too long.
  if (!force && m_directoryLoadedAt && m_directoryLoadedAt->secsTo(now) < kDirectoryFreshSeconds &&
      m_directoryLoadedAt->secsTo(now) >= 0)
    co_return;
  const async::Guard guard = m_life.guard();
  m_directoryLoading = true;
  // Uses the directory's own counter, so switching conversations does not discard a directory
  // answer.
  const quint64 generation = m_directoryGeneration;
  _notify();
  try {
    const account::OrganizationMemberDirectory directory = co_await m_loadDirectory();
    if (guard && !m_disposed && m_directoryGeneration == generation) {
      QList<account::OrganizationMember> active;
      for (const account::OrganizationMember &member : directory.members()) {
        if (member.isActive()) active.append(member);
      }
      m_directory = std::move(active);
      m_directoryError.reset();
      m_directoryLoadedAt = m_clock.nowUtc();
    }
  } catch (...) {
    if (guard && !m_disposed && m_directoryGeneration == generation) {
      // A loss of access empties only the directory here; conversations and messages stay. After
      // other failures the old list remains visible beside the error text.
      if (isAccessLoss(apiFailure(std::current_exception()))) {
        m_directory.clear();
        m_directoryLoadedAt.reset();
      }
      m_directoryError = QStringLiteral("成员列表暂时无法更新，请重试");
    }
  }
  if (!guard || m_disposed) co_return;
  // Cleared even when the answer was discarded, or no later load could start.
  m_directoryLoading = false;
  _notify();
}

void MemberMessagesController::cancelPendingForUpdate() {
  if (m_disposed) return;
  // Raised before the requests are cancelled, so work that resumes because of it leaves the state
  // alone. Outdated calls do not clear m_loading or m_sending themselves, so both are cleared
  // here.
  ++m_generation;
  m_pendingSend.reset();
  m_sending = false;
  m_loading = false;
  m_refreshing = false;
  m_refreshQueued = false;
  m_sendError.reset();
  m_service->cancelPendingRequests();
  _notify();
}

QString enterpriseConversationListTitle(const QString &title) {
  static const QString prefix = QStringLiteral("报告编制 · ");
  if (!title.startsWith(prefix)) return title;
  const QStringList parts = title.split(QStringLiteral(" · "));
  // The prefix alone is not enough: "报告编制 · A" has two parts and stays whole, while "报告编制 · A · B"
  // lists as "B".
  if (parts.size() < 3) return title;
  const QString last = parts.constLast().trimmed();
  // Counts code points rather than UTF-16 units, so the cut cannot split a surrogate pair. A name
  // of 24 stays as it is; one of 25 becomes its first 24 plus "…".
  if (text::codePointLength(last) <= 24) return last;
  return text::truncateCodePoints(last, 24) + QStringLiteral("…");
}

}  // namespace veltro::members

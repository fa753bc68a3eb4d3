// The development service's AI chat routes driven by the conversation engine: the scripted assistant
// streams Markdown with a table and a formula, asks to confirm a presentation, and the session,
// its branch and the capabilities read back.

#include "chat/controllers/ai_chat_screen_state.h"
#include "dev_service.h"
#include "fake_service.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "files/providers/upload_provider.h"
#include "routes.h"
#include "api/api_exception.h"
#include "chat/services/chat_api.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::chat;

// Each test runs the chat state against a development service of its own on a local port. Actions
// are started detached and the test then polls the state until it shows the result, so each step
// needs a wait before the next one reads anything.
class ChatDevServiceTest : public QObject {
  Q_OBJECT

 private:
  // Declared before the chat state that sends requests to it, so it is also destroyed after it.
  std::unique_ptr<dev::DevService> m_service;
  std::unique_ptr<AiChatScreenState> m_chat;

  // Waits up to 15 seconds for a turn to end and returns false on timeout. All three conditions
  // have to hold in the same poll: nothing being sent, nothing streaming, and no message still
  // marked as streaming.
  bool waitIdle() {
    return test::waitFor(
        [&] {
          return !m_chat->turns().isSending() && !m_chat->turns().isStreaming() &&
                 m_chat->turns().streamingMessageId().isEmpty();
        },
        15000);
  }

 private Q_SLOTS:
  void init() {
    m_service = std::make_unique<dev::DevService>();
    dev::registerChatRoutes(*m_service);
    dev::registerChatCandidateRoutes(*m_service);
    // Port 0 lets the system pick a free one. The origin is therefore known only after listening,
    // and it has to be set before the chat state sends its first request.
    QVERIFY(m_service->listen(0));
    BuildConfig::overrideOrigin(m_service->origin());
    // Stored snapshots outlive a test; without this, a conversation of an earlier run could show
    // up in the new state.
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    m_chat = std::make_unique<AiChatScreenState>();
    // The service issues the token itself, so the requests of this account are recognised.
    m_chat->setAccount({m_service->state().createSession(QStringLiteral("13800000001")), QStringLiteral("personal"),
                        QStringLiteral("demo")});
  }
  void cleanup() {
    // The chat goes first, while the service it talks to still exists.
    m_chat.reset();
    m_service.reset();
  }

  void scriptedConversation() {
    async::runDetached(m_chat->_bootstrapChat());
    // The capabilities stay unset until the bootstrap has fetched them, so the checks below need
    // this wait.
    QVERIFY(test::waitFor([&] { return m_chat->actions().aiCapabilities().has_value(); }));
    QVERIFY(m_chat->actions()._canUseAiCapability(QStringLiteral("spreadsheet")));
    QVERIFY(m_chat->actions()._canUseAiCapability(QStringLiteral("eia_review")));  // the demo offers EIA review

    async::runDetached(m_chat->turns()._sendMessage(QStringLiteral("请做一份排放情况汇报")));
    // This relies on _sendMessage marking the turn as running before it first suspends; otherwise
    // the idle state from before the call would end the wait at once.
    QVERIFY(waitIdle());
    // Messages are listed newest first: first() is the answer, last() the question. The answer is
    // copied because the list is replaced further down and the text is compared again then.
    const ChatMessage answer = m_chat->messages().first();
    QVERIFY2(answer.visibleText.contains(QStringLiteral("| COD | 50 | mg/L |")), qPrintable(answer.visibleText));
    // The line breaks around the formula have to survive the streaming.
    QVERIFY(answer.visibleText.contains(QStringLiteral("$$\nk = \\frac{C - C_0}{C_0}\n$$")));
    QCOMPARE(answer.thinkingSummaries.size(), 2);
    QCOMPARE(answer.parts.size(), 1);
    QCOMPARE(m_chat->actions().pendingChatActions().size(), 1);
    QVERIFY(!m_chat->turns().interruptedAnswerIds().contains(answer.id));

    // The last argument confirms the action. Both the pending list and the set of ids being
    // resolved must be empty before the workflow is looked for on the answer.
    async::runDetached(
        m_chat->actions()._resolvePendingChatAction(m_chat->actions().pendingChatActions().first(), true));
    QVERIFY(test::waitFor([&] {
      return m_chat->actions().pendingChatActions().isEmpty() && m_chat->actions().resolvingChatActionIds().isEmpty();
    }));
    QCOMPARE(m_chat->messages().first().workflows.size(), 1);

    // The session reads back from the service, and the session list names it.
    const QString session = m_chat->activeSessionId();
    QVERIFY(test::waitFor([&] { return !m_chat->branches().cloudSessions().isEmpty(); }));
    QCOMPARE(m_chat->branches().cloudSessions().first().id, session);
    // Clears the conversation on screen, so the two messages found after reopening come from the
    // service and not from the earlier turn.
    m_chat->_startNewConversation();
    async::runDetached(m_chat->branches()._openCloudSession(session));
    QVERIFY(test::waitFor([&] { return m_chat->messages().size() == 2 && !m_chat->isLoadingCloudSession(); }));
    QCOMPARE(m_chat->messages().first().visibleText, answer.visibleText);
    QCOMPARE(m_chat->branches()._activeConversationBranchLabel(), QStringLiteral("版本 1"));

    // An inline edit makes a second version.
    m_chat->inlineEdit()._editHistoricalUserMessage(m_chat->messages().last().id);
    m_chat->inlineEdit()._setInlineEditingText(QStringLiteral("只说 COD"));
    async::runDetached(m_chat->inlineEdit()._submitInlineMessageEdit(m_chat->inlineEdit().inlineEditingMessageId()));
    // The edit has to close first. waitIdle() alone could return before the new turn has begun.
    QVERIFY(test::waitFor([&] { return m_chat->inlineEdit().inlineEditingMessageId().isEmpty(); }));
    QVERIFY(waitIdle());
    QVERIFY(m_chat->branches().activeBranchId() != u"main");
    // Reopening shows that the service has stored both versions and that the newer one is active,
    // as the label 版本 2 confirms.
    async::runDetached(m_chat->branches()._openCloudSession(session));
    QVERIFY(test::waitFor(
        [&] { return m_chat->branches().conversationBranches().size() == 2 && !m_chat->isLoadingCloudSession(); }));
    QCOMPARE(m_chat->branches()._activeConversationBranchLabel(), QStringLiteral("版本 2"));
  }

  void theChatScreensDemoSessionsAndCandidates() {
    // Three versions, an archived session, a draft without questions, two actions of the demo.
    async::runDetached(m_chat->branches()._openCloudSession(QStringLiteral("sess_demo_versions")));
    // The loading flag is checked along with the content in each of these waits, so that the next
    // session is not opened while this one is still being read.
    QVERIFY(test::waitFor(
        [&] { return m_chat->branches().conversationBranches().size() == 3 && !m_chat->isLoadingCloudSession(); }));
    async::runDetached(m_chat->branches()._openCloudSession(QStringLiteral("sess_demo_archived")));
    QVERIFY(test::waitFor([&] { return m_chat->sessionArchived() && !m_chat->isLoadingCloudSession(); }));
    async::runDetached(m_chat->branches()._openCloudSession(QStringLiteral("sess_demo")));
    QVERIFY(test::waitFor(
        [&] { return m_chat->actions().pendingChatActions().size() == 2 && !m_chat->isLoadingCloudSession(); }));
    // Exactly one of the two demo actions asks for a confirmation by touch.
    int touch = 0;
    for (const AiChatPendingAction &a : m_chat->actions().pendingChatActions())
      touch += a.requiresTouchConfirmation ? 1 : 0;
    QCOMPARE(touch, 1);
    // The candidates: saved, refused with a message, the archive refused.
    net::RequestScope scope;
    ChatApi api(api::ApiService(*m_chat->account().token, api::ApiService::_normalizeBaseUrl()), scope);
    const auto submit = [&](const QString &answer) {
      return api.submitSecondaryKbCandidate(answer, QStringLiteral("personal"), Json::object(), QDateTime::currentDateTime(),
                                            QDateTime::currentDateTime(), 0.72, 55, QStringLiteral("问"), Json::object());
    };
    QString saved;
    // The coroutine reaches its captures through the lambda object, so the lambda has a name and
    // lives to the end of the function. Started from a temporary, it would resume with dangling
    // references.
    auto first = [&]() -> QCoro::Task<> { saved = json::toText(json::find(co_await submit(QStringLiteral("按月登记。")), "status")); };
    async::runDetached(first());
    QVERIFY(test::waitFor([&] { return !saved.isEmpty(); }));
    QCOMPARE(saved, QStringLiteral("pending"));
    QString refused;
    auto second = [&]() -> QCoro::Task<> {
      // The exception is caught inside the coroutine because nobody awaits a detached one; the
      // message is handed out through refused.
      try {
        // The wording of the answer makes the development service refuse this candidate.
        co_await submit(QStringLiteral("请拒绝这个回答"));
      } catch (const api::ApiException &e) {
        refused = e.message();
      }
    };
    async::runDetached(second());
    QVERIFY(test::waitFor([&] { return !refused.isEmpty(); }));
    QCOMPARE(refused, QStringLiteral("当前身份暂不能提交经验候选，请联系单位管理员"));
  }

  void attachmentsReadBack() {
    const QString token = *m_chat->account().token;
    files::UploadProvider uploads(api::ApiService(token, api::ApiService::_normalizeBaseUrl()));
    uploads.updateAuthenticatedSession(api::ApiService(token, api::ApiService::_normalizeBaseUrl()),
                                       QStringLiteral("13800000001"), QStringLiteral("personal"));
    // The chat receives the address of a local object and lives on until cleanup(), so the
    // provider has to be detached again before this function ends.
    m_chat->attachments().attachUploadProvider(&uploads);
    files::FileListItem item;
    item.id = 5;
    item.name = QStringLiteral("监测.pdf");
    // The file is attached as one already in the cloud, by its id, for the same personal context
    // that the provider was set to. The resulting task's request id is what ties it to the chat
    // below.
    uploads.attachCloudFiles({item}, {}, QStringLiteral("personal"));
    m_chat->attachments()._trackChatUploadTask(
        uploads.tasksForContext(QStringLiteral("personal")).first()->uploadRequestId);

    async::runDetached(m_chat->turns()._sendMessage(QStringLiteral("总结附件")));
    QVERIFY(waitIdle());
    // The scripted assistant reports how many files it read, which proves that the attachment went
    // out with the question.
    QVERIFY(m_chat->messages().first().thinkingSummaries.contains(QStringLiteral("阅读 1 个附件")));
    const QString session = m_chat->activeSessionId();
    m_chat->_startNewConversation();
    async::runDetached(m_chat->branches()._openCloudSession(session));
    QVERIFY(test::waitFor([&] { return m_chat->messages().size() == 2 && !m_chat->isLoadingCloudSession(); }));
    // The question is the older of the two messages and so the last; its attachment now comes from
    // the service's record.
    const ChatMessage question = m_chat->messages().last();
    QCOMPARE(question.attachments.size(), 1);
    QCOMPARE(question.attachments.first().fileId, 5);
    QCOMPARE(question.attachments.first().fileName, QStringLiteral("监测.pdf"));

    // An edit that drops the file asks without it, and the new version's question has none.
    m_chat->inlineEdit()._editHistoricalUserMessage(question.id);
    // Removal goes by file id and has to come before the submit, which sends what the edit still
    // holds.
    m_chat->inlineEdit()._removeInlineEditingAttachment(5);
    m_chat->inlineEdit()._setInlineEditingText(QStringLiteral("不看附件"));
    async::runDetached(m_chat->inlineEdit()._submitInlineMessageEdit(question.id));
    QVERIFY(test::waitFor([&] { return m_chat->inlineEdit().inlineEditingMessageId().isEmpty(); }));
    QVERIFY(waitIdle());
    async::runDetached(m_chat->branches()._openCloudSession(session));
    QVERIFY(test::waitFor(
        [&] { return m_chat->branches().conversationBranches().size() == 2 && !m_chat->isLoadingCloudSession(); }));
    // Read after reopening the session, so the file is gone from the stored version and not just
    // from the screen.
    QVERIFY(m_chat->messages().last().attachments.isEmpty());
    m_chat->attachments().attachUploadProvider(nullptr);
  }
};

VELTRO_TEST_MAIN(ChatDevServiceTest)
#include "chat_dev_service_test.moc"

// The notifiers between the embedded chat and other pages.

#include "chat/controllers/ai_chat_controllers.h"
#include "outcome.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace veltro;
using namespace veltro::chat;
using namespace veltro::test;

namespace {
class Host : public AiChatSidebarHistoryHost {
 public:
  QStringList calls;
  void prepareSidebarHistory() override { calls << QStringLiteral("prepare"); }
  void refreshSidebarHistory() override { calls << QStringLiteral("refresh"); }
  void toggleSidebarArchived() override { calls << QStringLiteral("toggle"); }
  // The entry joins verb and id, as in "archive s1". The nullopt it returns means there is no
  // message to show, and the controller passes that on unchanged.
  QCoro::Task<std::optional<QString>> setSidebarSessionArchived(QString sessionId, bool archived) override {
    calls << (archived ? QStringLiteral("archive ") : QStringLiteral("restore ")) + sessionId;
    co_return std::nullopt;
  }
};
}  // namespace

// These tests drive the controllers directly, without a screen or a service, and count the changed
// signals to tell a real change from a silent call.
class AiChatNotifiersTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sidebarHistory() {
    AiChatSidebarHistoryController sidebar;
    QSignalSpy changed(&sidebar, &AiChatSidebarHistoryController::changed);
    QCOMPARE(sidebar.phase(), AiChatSidebarHistoryPhase::idle);
    sidebar.refresh();  // nothing attached: nothing happens
    // The outcome has two layers: the call itself completes normally, and the optional text inside
    // it tells the user why nothing was archived.
    auto detached = run(sidebar.setArchived(QStringLiteral("s"), true));
    EXPECT_VALUE(detached);
    QCOMPARE(*detached->value, std::optional<QString>(QStringLiteral("历史对话尚未就绪，请稍后重试。")));

    Host host;
    sidebar.attach(&host);
    sidebar.prepare();
    sidebar.refresh();
    sidebar.toggleArchived();
    auto archived = run(sidebar.setArchived(QStringLiteral("s1"), true));
    EXPECT_VALUE(archived);
    QCOMPARE(*archived->value, std::nullopt);
    QCOMPARE(host.calls, (QStringList{"prepare", "refresh", "toggle", "archive s1"}));

    AiChatSidebarSession row;
    row.id = QStringLiteral("s1");
    row.title = QStringLiteral("新对话");
    sidebar.publish(AiChatSidebarHistoryPhase::ready, false, QStringLiteral("s1"), {row});
    sidebar.publish(AiChatSidebarHistoryPhase::ready, false, QStringLiteral("s1"), {row});  // same: silent
    QCOMPARE(changed.size(), 1);
    // After dispose a publish neither signals nor stores anything, so the phase below is still
    // ready although failed was published last.
    sidebar.dispose();
    sidebar.publish(AiChatSidebarHistoryPhase::failed, false, {}, {});
    QCOMPARE(changed.size(), 1);
    QCOMPARE(sidebar.phase(), AiChatSidebarHistoryPhase::ready);
  }

  void pendingSend() {
    AiChatPendingSendController pending;
    QSignalSpy changed(&pending, &AiChatPendingSendController::changed);
    // A blank session id is no request, so the counter stays at 0.
    pending.openSession(QStringLiteral("  "));
    QCOMPARE(pending.openRequestCounter(), 0);
    pending.openSession(QStringLiteral(" s1 "));
    // The id equals the trimmed one before it, yet it counts as a new request. The counter, not
    // the id, tells a repeated request from one already handled.
    pending.openSession(QStringLiteral("s1"));
    QCOMPARE(pending.openRequestCounter(), 2);
    QCOMPARE(pending.openRequest()->sessionId, QStringLiteral("s1"));
    QCOMPARE(pending.openRequest()->counter, 2);

    pending.replacePendingText(QStringLiteral("x"));  // nothing queued
    QVERIFY(!pending.pendingPrompt());
    pending.queuePrompt(QStringLiteral("问"), QStringLiteral("spreadsheet"));
    // Only the text is swapped; the capability queued with the prompt must survive.
    pending.replacePendingText(QStringLiteral("新问"));
    QCOMPARE(pending.pendingPrompt()->capabilityId, QStringLiteral("spreadsheet"));
    // Taking hands the prompt over and empties the slot, so it cannot be sent twice.
    const auto taken = pending.takePendingPrompt();
    QCOMPARE(taken->text, QStringLiteral("新问"));
    QVERIFY(!pending.pendingPrompt());
    // Two opened sessions, one queued prompt, one replacement and one take make five. The blank id
    // and the replacement without a prompt stay silent.
    QCOMPARE(changed.size(), 5);
  }
};

VELTRO_TEST_MAIN(AiChatNotifiersTest)
#include "ai_chat_notifiers_test.moc"

// The newcomer's road against the development service itself (started as a program): the demo user
// signs in, the chat page opens on the demo session, and its tables, formulas, file cards (a
// picture among them), citations, thinking and basis sections show; a file opens its options, a
// file of another workspace says so; a new question's answer reveals line by line. Screenshots and
// the layout check at 1280x720 and 800x600.
#include "test_main.h"

#include "account_screens_support.h"
#include "app_composition.h"
#include "app_context.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "chat/controllers/ai_chat_screen_state.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "files/providers/upload_provider.h"
#include "chat/screens/ai_chat_composer.h"
#include "chat/controllers/ai_chat_message_list_model.h"
#include "chat/screens/ai_chat_screen.h"
#include "chat/widgets/ai_chat_message_list_view.h"
#include "chat/widgets/ai_chat_answer_sections.h"
#include "chat/widgets/ai_chat_streaming_lines_view.h"
#include "chat/widgets/embedded_file_card.h"
#include "kit/app_lifecycle.h"
#include "kit/snack_bar_host.h"

#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QPushButton>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;

class AiChatDemoTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_data;
  QProcess m_service;
  QString m_origin;

  template <typename T>
  T *find(QWidget *root, const QString &name) {
    return root->findChild<T *>(name);
  }

 private Q_SLOTS:
  void initTestCase() {
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    m_service.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/veltro_dev_service"));
    // A data folder of its own: what the service keeps must not outlive the test.
    m_service.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-folder"), m_data.path()});
    m_service.start();
    QVERIFY2(m_service.waitForStarted(10000), qPrintable(m_service.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_service.canReadLine(), 15000);
    const QString line = QString::fromUtf8(m_service.readLine()).trimmed();
    QVERIFY2(line.startsWith(QStringLiteral("listening on ")), qPrintable(line));
    m_origin = line.mid(13);
  }
  void cleanupTestCase() {
    m_service.kill();
    m_service.waitForFinished(5000);
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
  }

  void theDemoSessionReads() {
    Harness h;
    QVERIFY(h.start());
    BuildConfig::overrideOrigin(m_origin);
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    files::UploadProvider uploads(h.auth->apiService(), &h.activity);
    AppContext::Dependencies dependencies;
    dependencies.uploads = &uploads;
    auto ctx = makeContext(h, std::move(dependencies));
    awaitTask(h.auth->login(QStringLiteral("13800000001"), QStringLiteral("Demo@2026"),
                            account::AgreementConsentPayload::current()));
    QVERIFY(waitFor([&] { return h.auth->isIdentityContextReady(); }, 15000));

    auto engine = makeAiChatScreenState(*ctx);
    chat::AiChatScreenState *state = engine.get();
    state->setEntrySessionPolicy(chat::AiChatEntrySessionPolicy::resumeLatest);
    chat::AiChatScreen pane(*state, *h.auth, async::Clock::system(), {});
    pane.adoptState(std::move(engine));
    pane.resize(1280, 720);
    pane.show();
    async::runDetached(state->_bootstrapChatAndResumePendingMessage());
    QVERIFY(waitFor([&] { return state->messageById(QStringLiteral("m_demo_a")) != nullptr; }, 15000));

    // The list keeps widgets for the rows in view: the demo answer is brought into view.
    QTRY_VERIFY(pane.messageModel()->rowOfId(QStringLiteral("m_demo_a")) >= 0 && !state->isLoadingCloudSession());
    pane.messageList()->scrollToRow(pane.messageModel()->rowOfId(QStringLiteral("m_demo_a")));
    QTRY_VERIFY(find<chat::EmbeddedFileCard>(&pane, QStringLiteral("embedded_file_card_880002")));
    auto *picture = find<chat::EmbeddedFileCard>(&pane, QStringLiteral("embedded_file_card_880001"));
    QVERIFY(picture);
    QTRY_VERIFY_WITH_TIMEOUT(picture->showsPicture(), 10000);
    QTRY_VERIFY(picture->height() > 40);
    QVERIFY(picture->isVisible());
    grabPicture(picture, QStringLiteral("ai_chat_demo_picture_card.png"));
    QVERIFY(find<chat::EmbeddedFileCard>(&pane, QStringLiteral("embedded_file_card_5"))->isDisabled());
    QVERIFY(find<chat::EmbeddedFileCard>(&pane, QStringLiteral("embedded_file_card_0"))->isDisabled());
    QVERIFY(find<QWidget>(&pane, QStringLiteral("ai_chat_citation_1")));
    QVERIFY(find<chat::AiChatThinkingCard>(&pane, QStringLiteral("ai_chat_thinking_card"))->isVisible());
    auto *experience = find<chat::AiChatCollapsibleSection>(&pane, QStringLiteral("ai_chat_secondary_kb"));
    QVERIFY(experience && experience->isVisible());
    QCOMPARE(experience->badgeText(), QStringLiteral("2"));
    QTest::qWait(300);
    VERIFY_LAYOUT(&pane);
    grabPicture(&pane, QStringLiteral("ai_chat_demo_1280x720.png"));
    pane.resize(800, 600);
    QTest::qWait(300);
    VERIFY_LAYOUT(&pane);
    grabPicture(&pane, QStringLiteral("ai_chat_demo_800x600.png"));

    // A file of the workspace opens its options; one of another workspace says why it does not.
    QTest::mouseClick(find<QWidget>(&pane, QStringLiteral("embedded_file_card_880002")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(pane.findChild<QWidget *>(QStringLiteral("file-options-sheet")) ||
                                 pane.window()->findChild<QWidget *>(QStringLiteral("file-options-sheet")),
                             10000);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &pane, Qt::Key_Escape);
    QTest::mouseClick(find<QWidget>(&pane, QStringLiteral("embedded_file_card_880003")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(kit::SnackBarHost::of(&pane)->currentText(), QStringLiteral("当前工作区无权查看此文件"), 10000);

    // A new question's answer reveals line by line.
    pane.composer()->input()->setPlainText(QStringLiteral("请给一个示例"));
    QTest::keyClick(pane.composer()->input(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(state->turns().isStreaming() && !state->turns().streamingMessageId().isEmpty(), 15000);
    const QString live = state->turns().streamingMessageId();
    QTRY_VERIFY_WITH_TIMEOUT(find<chat::AiChatStreamingLinesView>(&pane, QStringLiteral("stream_lines_") + live), 10000);
    QVERIFY(waitFor([&] { return !state->turns().isStreaming() && !state->turns().isSending(); }, 30000));
    QVERIFY(waitFor([&] { return !chat::AiChatStreamingLinesView::hasPlaybackFor(live); }, 15000));
    QTRY_VERIFY_WITH_TIMEOUT(find<chat::EmbeddedFileCard>(&pane, QStringLiteral("embedded_file_card_880001")), 10000);
    QTest::qWait(300);
    grabPicture(&pane, QStringLiteral("ai_chat_demo_streamed_800x600.png"));
    // The streamed answer's segments settle over a few frames.
    QTRY_VERIFY_WITH_TIMEOUT(layoutFaults(&pane).isEmpty(), 3000);
    VERIFY_LAYOUT(&pane);
  }
};

VELTRO_TEST_MAIN(AiChatDemoTest)
#include "ai_chat_demo_test.moc"

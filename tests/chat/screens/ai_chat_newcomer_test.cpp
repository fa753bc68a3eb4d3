// The newcomer's road through the chat page against the development service (started as a
// program): sign in, open "AI 问答", attach a spreadsheet and ask, stop a reply; edit an earlier
// question into a new version, switch and delete versions; confirm both pending actions (the
// payment asks twice); save one answer as a candidate and correct another; press voice. Screenshots
// of the empty entry, a conversation with cards, the composer with its queue and suggestions, and
// the version sheet at 1280x720 and 800x600, each with the layout check.
#include "test_main.h"

#include "account_screens_support.h"
#include "app_composition.h"
#include "app_context.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "chat/controllers/ai_chat_message_list_model.h"
#include "chat/controllers/ai_chat_screen_state.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "files/providers/upload_provider.h"
#include "chat/screens/ai_chat_composer.h"
#include "chat/screens/ai_chat_screen.h"
#include "work/screens/ai_chat_host_page.h"
#include "chat/widgets/ai_chat_message_list_view.h"
#include "kit/app_lifecycle.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QPushButton>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;

namespace {

// A spreadsheet picked from the disk (its bytes in memory, as the system dialog would give a path).
class OneSpreadsheet : public chat::AiChatLocalFilePicker {
 public:
  // The arguments are ignored and the answer is ready at once, so the composer gets the same one
  // CSV for whatever kind it asks.
  QCoro::Task<std::optional<QList<files::PickedFile>>> pickFiles(chat::AiChatFilePickerKind, QStringList) override {
    ++calls;
    co_return QList<files::PickedFile>{files::PickedFile::fromBytes(QStringLiteral("本月监测数据.csv"),
                                                                    QByteArray("日期,COD\n2026-12-01,32\n2026-12-02,35\n"))};
  }
  // Read by the test through its own shared pointer, to prove that choosing the local source
  // opened the picker exactly once.
  int calls = 0;
};

}  // namespace

// A single long test on one service process. The steps build on each other: the data one step
// confirms, deletes or edits in the service is what the next step finds, so their order matters.
class AiChatNewcomerTest : public QObject {
  Q_OBJECT

 private:
  // Declared before the process on purpose. Members are destroyed in reverse order, so the service
  // is gone before its data folder is removed.
  QTemporaryDir m_data;
  QProcess m_service;
  // Known only after initTestCase has read the service's first output line; the test body hands it
  // to the client before signing in.
  QString m_origin;
  // Collects the snack bar texts of the whole run and is not cleared between steps. A check with
  // contains() therefore also accepts a text shown much earlier, so a new step should look for a
  // text that no earlier step produces.
  QStringList m_snacks;

  // Looks below the given widget first and then through its whole window, so that dialogs and
  // sheets placed beside the page are found as well. Returns null when neither has the name, which
  // lets callers poll until the widget appears.
  template <typename T = QWidget>
  T *find(QWidget *root, const QString &name) {
    T *found = root->findChild<T *>(name);
    if (found == nullptr && root->window() != nullptr) found = root->window()->findChild<T *>(name);
    return found;
  }
  // Takes one picture per size, so "ai_chat_newcomer_empty_entry" gives files ending in
  // _1280x720.png and _800x600.png. Window and page are both resized, and both go back to 1280x720
  // at the end because the following steps expect the wide layout.
  void shoot(QWidget *page, const QString &name) {
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      page->window()->resize(size);
      page->resize(size);
      QTest::qWait(250);
      // Polls first, because the layout can still be moving after the resize; the check that
      // follows then runs on a page that has come to rest.
      QTRY_VERIFY_WITH_TIMEOUT(layoutFaults(page).isEmpty(), 10000);
      VERIFY_LAYOUT(page);
      grabPicture(page->window(), QStringLiteral("%1_%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
    }
    page->window()->resize(1280, 720);
    page->resize(1280, 720);
    QTest::qWait(100);
  }
  // The message id is the real proof of arrival. The loading flag can be false before the load has
  // begun, so the caller must name a message that the conversation shown before does not contain.
  bool openSession(chat::AiChatScreenState *state, work::AiChatHostPage &page, const QString &id, const QString &message) {
    page.pendingSend().openSession(id);
    return waitFor([&] { return state->messageById(message) != nullptr && !state->isLoadingCloudSession(); }, 15000);
  }
  // The action names carry no message id and can repeat from one message to the next, so the
  // search stays inside the item of the wanted message. Null means that the item or its button is
  // not there yet.
  QAbstractButton *actionOf(QWidget *root, const QString &messageId, const QString &name) {
    QWidget *item = find(root, QStringLiteral("ai_chat_message_") + messageId);
    return item ? item->findChild<QAbstractButton *>(name) : nullptr;
  }

 private Q_SLOTS:
  void initTestCase() {
    // Held for the whole run, so the test does not depend on the real state of its window;
    // cleanupTestCase lifts it again.
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    // The service program is expected in the same folder as the test program.
    m_service.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/veltro_dev_service"));
    // A data folder of its own: what the service keeps must not outlive the test.
    m_service.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-folder"), m_data.path()});
    // Port 0 leaves the choice of a free port to the system, so the address can be learned only
    // from what the service prints.
    m_service.start();
    QVERIFY2(m_service.waitForStarted(10000), qPrintable(m_service.errorString()));
    // A started process is not yet a listening one. The complete first line is the sign that
    // requests can be sent.
    QTRY_VERIFY_WITH_TIMEOUT(m_service.canReadLine(), 15000);
    const QString line = QString::fromUtf8(m_service.readLine()).trimmed();
    QVERIFY2(line.startsWith(QStringLiteral("listening on ")), qPrintable(line));
    // The prefix "listening on " is 13 characters long with its last space, so the rest of the
    // line is the origin.
    m_origin = line.mid(13);
  }
  void cleanupTestCase() {
    // The wait after the kill makes sure the process has let go of its files before the temporary
    // folder is deleted.
    m_service.kill();
    m_service.waitForFinished(5000);
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
  }

  void theNewcomersRoad() {
    Harness h;
    QVERIFY(h.start());
    // Must come before the sign-in, so that the login and the calls after it go to the started
    // service.
    BuildConfig::overrideOrigin(m_origin);
    // Conversations kept on disk by an earlier run could otherwise be shown in place of what the
    // service sends.
    store::SnapshotStore(QStringLiteral("ai_chat_snapshots")).removeAll();
    files::UploadProvider uploads(h.auth->apiService(), &h.activity);
    AppContext::Dependencies dependencies;
    // Only the address is handed over. The provider is declared before the context, so it also
    // outlives it.
    dependencies.uploads = &uploads;
    auto ctx = makeContext(h, std::move(dependencies));
    // Uploads and the chat's calls follow the signed-in account, as the composition root binds them.
    QObject::connect(&h.auth->session(), &account::SessionState::changed, &uploads, [&] {
      uploads.updateAuthenticatedSession(h.auth->apiService(), QStringLiteral("13800000001"), h.auth->currentIdentityContextId());
    });
    awaitTask(h.auth->login(QStringLiteral("13800000001"), QStringLiteral("Demo@2026"),
                            account::AgreementConsentPayload::current()));
    QVERIFY(waitFor([&] { return h.auth->isIdentityContextReady(); }, 15000));
    // The wait above ends when the identity context is ready, which need not be the moment of a
    // session change. This call binds the uploads to the context id known now.
    uploads.updateAuthenticatedSession(h.auth->apiService(), QStringLiteral("13800000001"), h.auth->currentIdentityContextId());

    QWidget window;
    window.resize(1280, 720);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto engine = makeAiChatScreenState(*ctx);
    // Taken before the engine is moved into the page. The page owns the state from then on, so
    // this pointer is good for as long as the page lives.
    chat::AiChatScreenState *state = engine.get();
    // Shared with the options, so the test can still read the call count after the screen has
    // taken its copy.
    auto picker = std::make_shared<OneSpreadsheet>();
    chat::AiChatScreenOptions options;
    options.localPicker = picker;
    auto *page = new work::AiChatHostPage(std::move(engine), *h.auth, async::Clock::system(), options, &window);
    layout->addWidget(page);
    window.show();
    // Connected before start(), so messages from the first load are caught too.
    connect(state, &chat::AiChatScreenState::snackBar, this, [this](const QString &t) { m_snacks << t; });
    chat::AiChatScreen *screen = page->screen();
    screen->start();

    // The demo session opens first: a conversation with its cards and the two pending actions.
    QVERIFY(waitFor([&] { return state->messageById(QStringLiteral("m_demo_wa")) != nullptr && !state->isLoadingCloudSession(); },
                    20000));
    // The state has the message before the list has built its widgets, so the card needs a wait of
    // its own.
    QTRY_VERIFY_WITH_TIMEOUT(find(screen, QStringLiteral("ai_chat_pending_action_act_demo_pay")), 10000);
    QVERIFY(find(screen, QStringLiteral("ai_chat_pending_action_act_demo_doc")));
    shoot(page, QStringLiteral("ai_chat_newcomer_conversation_cards"));

    // Both pending actions: the document with one press, the payment asks a second time.
    find(screen, QStringLiteral("ai_chat_pending_action_act_demo_doc"))
        ->findChild<QPushButton *>(QStringLiteral("ai_chat_pending_action_confirm"))
        ->click();
    // The card leaving the page is the proof that the confirmation went through; the press alone
    // shows nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!find(screen, QStringLiteral("ai_chat_pending_action_act_demo_doc")), 10000);
    find(screen, QStringLiteral("ai_chat_pending_action_act_demo_pay"))
        ->findChild<QPushButton *>(QStringLiteral("ai_chat_pending_action_confirm"))
        ->click();
    // The first press on the payment only opens a question. The card may go only after the button
    // inside that question has been pressed as well.
    QTRY_VERIFY(find<QPushButton>(screen, QStringLiteral("ai_chat_touch_confirm_confirm")));
    grabPicture(&window, QStringLiteral("ai_chat_newcomer_touch_confirm_1280x720.png"));
    find<QPushButton>(screen, QStringLiteral("ai_chat_touch_confirm_confirm"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!find(screen, QStringLiteral("ai_chat_pending_action_act_demo_pay")), 10000);
    QTRY_VERIFY(m_snacks.contains(QStringLiteral("已确认")));

    // Save one answer as a candidate, correct another.
    screen->messageList()->scrollToRow(screen->messageModel()->rowOfId(QStringLiteral("m_demo_a")));
    QTRY_VERIFY(actionOf(screen, QStringLiteral("m_demo_a"), QStringLiteral("ai_chat_message_action_saveCandidate")));
    actionOf(screen, QStringLiteral("m_demo_a"), QStringLiteral("ai_chat_message_action_saveCandidate"))->click();
    // The action opens a dialog, and the candidate is saved by the dialog's own button.
    QTRY_VERIFY(find<QPushButton>(screen, QStringLiteral("ai_chat_kb_confirm_save")));
    find<QPushButton>(screen, QStringLiteral("ai_chat_kb_confirm_save"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_snacks.contains(QStringLiteral("已保存，等待确认")), 10000);
    // The dialog must be gone before the next conversation is opened beneath it.
    QTRY_VERIFY(!find(screen, QStringLiteral("ai_chat_kb_confirm_dialog")));
    QVERIFY(openSession(state, *page, QStringLiteral("sess_demo_versions"), QStringLiteral("m_ver_a1")));
    QTRY_VERIFY(actionOf(screen, QStringLiteral("m_ver_a1"), QStringLiteral("ai_chat_message_action_submitCorrection")));
    actionOf(screen, QStringLiteral("m_ver_a1"), QStringLiteral("ai_chat_message_action_submitCorrection"))->click();
    QTRY_VERIFY(find<QPlainTextEdit>(screen, QStringLiteral("ai_chat_kb_correction_answer")));
    find<QPlainTextEdit>(screen, QStringLiteral("ai_chat_kb_correction_answer"))
        ->setPlainText(QStringLiteral("一级 A 标准下 COD 限值为 50 mg/L（日均值）。"));
    find<QPushButton>(screen, QStringLiteral("ai_chat_kb_correction_submit"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_snacks.contains(QStringLiteral("更正已提交，等待确认")), 10000);
    QTRY_VERIFY(!find(screen, QStringLiteral("ai_chat_kb_correction_dialog")));

    // The versions: the sheet, a switch, a delete after its question.
    auto *branchButton = find<QPushButton>(screen, QStringLiteral("ai_chat_branch_picker"));
    QTRY_VERIFY(branchButton && branchButton->isVisible());
    branchButton->click();
    QTRY_VERIFY(find(screen, QStringLiteral("ai_chat_branch_sheet")));
    // Gives the sheet time to reach its final place, so the picture and the layout check do not
    // catch it on the way.
    QTest::qWait(800);
    grabPicture(&window, QStringLiteral("ai_chat_newcomer_branch_picker_1280x720.png"));
    VERIFY_LAYOUT(find(screen, QStringLiteral("ai_chat_branch_sheet")));
    find<QAbstractButton>(screen, QStringLiteral("ai_chat_branch_b_demo_2"))->click();
    // The second version's answer appearing shows that the messages were exchanged, and not merely
    // the id of the active version.
    QTRY_VERIFY_WITH_TIMEOUT(state->messageById(QStringLiteral("m_ver_a2")) != nullptr && !state->isLoadingCloudSession(), 10000);
    QCOMPARE(state->branches().activeBranchId(), QStringLiteral("b_demo_2"));
    window.resize(800, 600);
    page->resize(800, 600);
    QTest::qWait(250);
    // Below 900 pixels the bar keeps the version button; below 600 it moves into the menu.
    QTRY_VERIFY(branchButton->isVisible());
    branchButton->click();
    QTRY_VERIFY(find(screen, QStringLiteral("ai_chat_branch_delete_b_demo_3")));
    QTest::qWait(800);
    grabPicture(&window, QStringLiteral("ai_chat_newcomer_branch_picker_800x600.png"));
    VERIFY_LAYOUT(find(screen, QStringLiteral("ai_chat_branch_sheet")));
    // The version deleted is not the active one, which is b_demo_2 since the switch above. The
    // press only asks; the dialog's confirm button deletes.
    find<QAbstractButton>(screen, QStringLiteral("ai_chat_branch_delete_b_demo_3"))->click();
    QTRY_VERIFY(find<QPushButton>(screen, QStringLiteral("ai_chat_branch_delete_dialog-confirm")));
    find<QPushButton>(screen, QStringLiteral("ai_chat_branch_delete_dialog-confirm"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(state->branches().conversationBranches().size() == 2 && !state->isLoadingCloudSession(),
                             10000);
    window.resize(1280, 720);
    page->resize(1280, 720);

    // An earlier question edited into a new version.
    QTRY_VERIFY(state->messageById(QStringLiteral("m_ver_q1")) || state->messageById(QStringLiteral("m_ver_q2")));
    const QString question = state->messageById(QStringLiteral("m_ver_q1")) ? QStringLiteral("m_ver_q1") : QStringLiteral("m_ver_q2");
    QTRY_VERIFY(find<QAbstractButton>(screen, QStringLiteral("ai_chat_edit_") + question));
    find<QAbstractButton>(screen, QStringLiteral("ai_chat_edit_") + question)->click();
    QTRY_VERIFY(find<QPlainTextEdit>(screen, QStringLiteral("ai_chat_inline_edit_field_") + question));
    find<QPlainTextEdit>(screen, QStringLiteral("ai_chat_inline_edit_field_") + question)
        ->setPlainText(QStringLiteral("总氮排放限值是多少？"));
    // Counted before the submit, since the new version may be listed as soon as the button is
    // pressed.
    const int branchesBefore = int(state->branches().conversationBranches().size());
    find<QPushButton>(screen, QStringLiteral("ai_chat_inline_edit_submit_") + question)->click();
    // The edit is over when its field has closed and the new answer has been both sent for and
    // fully streamed; one of these alone would come too early.
    QTRY_VERIFY_WITH_TIMEOUT(state->inlineEdit().inlineEditingMessageId().isEmpty() && !state->turns().isSending() &&
                                 !state->turns().isStreaming(),
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(int(state->branches().conversationBranches().size()) > branchesBefore ||
                                 !state->branches().activeBranchId().isEmpty(),
                             10000);

    // A new conversation: the empty entry; a spreadsheet attached and asked about; a reply stopped.
    state->_startNewConversation();
    QTRY_VERIFY(find(screen, QStringLiteral("ai_chat_empty_entry"))->isVisible());
    shoot(page, QStringLiteral("ai_chat_newcomer_empty_entry"));
    // Takes the path of a choice in the add menu. The picker from the options answers in place of
    // the system dialog.
    screen->composer()->selectSource(chat::AiChatAddSource::localFile);
    QTRY_COMPARE(picker->calls, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!state->attachments()._composerUploadTasks().isEmpty(), 10000);
    // The card's name ends in the upload request id, so the task has to exist before its card can
    // be looked up.
    QTRY_VERIFY(find(screen, QStringLiteral("ai_chat_file_card_") +
                                 state->attachments()._composerUploadTasks().first()->uploadRequestId));
    // Once processed the composer suggests what to do with it.
    QTRY_VERIFY_WITH_TIMEOUT(find(screen, QStringLiteral("ai_attachment_action_suggestions")) &&
                                 find(screen, QStringLiteral("ai_attachment_action_suggestions"))->isVisible(),
                             30000);
    shoot(page, QStringLiteral("ai_chat_newcomer_composer_queue"));
    screen->composer()->input()->setPlainText(QStringLiteral("这份表格的 COD 有没有超标？"));
    QTest::keyClick(screen->composer()->input(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(
        !state->turns().isSending() && !state->turns().isStreaming() && state->messages().size() >= 2, 30000);
    // Messages run newest first: after one exchange the answer stands at 0 and the question at 1.
    QVERIFY(state->messages().at(1).isUser);
    QCOMPARE(state->messages().at(1).attachments.size(), 1);
    // The next answer is stopped while it streams.
    screen->composer()->input()->setPlainText(QStringLiteral("再详细说明一下"));
    QTest::keyClick(screen->composer()->input(), Qt::Key_Return);
    // Stopping needs a running stream. Pressed any earlier, the button might not yet be in its
    // stop role.
    QTRY_VERIFY_WITH_TIMEOUT(state->turns().isStreaming(), 15000);
    auto *send = find<QAbstractButton>(screen, QStringLiteral("ai_chat_send_button"));
    // One button both sends and stops, and its tooltip tells which of the two a press will do.
    QTRY_COMPARE(send->toolTip(), QStringLiteral("停止生成"));
    send->click();
    QTRY_VERIFY_WITH_TIMEOUT(!state->turns().isStreaming() && !state->turns().isSending(), 15000);
    QTRY_COMPARE(send->toolTip(), QStringLiteral("发送"));

    // Voice: this computer has none.
    find(screen, QStringLiteral("ai_chat_voice_button"))->findChild<QAbstractButton *>()->click();
    QTRY_VERIFY(m_snacks.contains(QStringLiteral("此设备不支持语音")));
  }
};

VELTRO_TEST_MAIN(AiChatNewcomerTest)
#include "ai_chat_newcomer_test.moc"

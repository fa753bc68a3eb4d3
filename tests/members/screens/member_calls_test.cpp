// Member calls in the shell against the development service's call relay and its demo peers, with
// the fake media and a fake ring player: the call page of an outgoing call (ringing, connected,
// the controls, hanging up by Escape), a back request during ringing with a sheet above the page,
// the ring-back of a peer who refuses (invitation card, tone, acknowledgement, lifecycle, one accept
// for two clicks), the card's failure texts, and the page's pure rules.

#include "account_screens_support.h"
#include "members/controllers/member_call_signalling_media.h"
#include "members/controllers/member_messages_controller.h"
#include "dev_service.h"
#include "fake_member_call_media.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/config/build_config.h"
#include "account/providers/auth_provider.h"
#include "routes.h"
#include "account/screens/login_dialog.h"
#include "members/screens/member_call_host.h"
#include "members/screens/member_call_screen.h"
#include "members/screens/member_messages_screen.h"
#include "members/screens/member_messages_shell.h"
#include "work/screens/enterprise_conversations_screen.h"
#include "api/api_exception.h"
#include "test_main.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/navigator.h"
#include "work/widgets/unified_dialogue_sidebar.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = 15000;

// Records what the ringtone asks of the platform; fails while `failing` is set.
struct RingLog {
  int made = 0;
  int playing = 0;
  bool failing = false;
};

class FakePlayer : public members::MemberCallAudioPlayer {
 public:
  explicit FakePlayer(std::shared_ptr<RingLog> log) : m_log(std::move(log)) {}
  QCoro::Task<> setLooping(bool) override { co_return; }
  QCoro::Task<> play(QByteArray, QString, double) override {
    if (m_log->failing) throw std::runtime_error("no sound device");
    ++m_log->playing;
    m_playing = true;
    co_return;
  }
  QCoro::Task<> stop() override {
    dispose();
    co_return;
  }
  void dispose() override {
    if (std::exchange(m_playing, false)) --m_log->playing;
  }

 private:
  std::shared_ptr<RingLog> m_log;
  bool m_playing = false;
};

}  // namespace

class MemberCallsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> h;
  std::unique_ptr<dev::DevService> m_service;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<QWidget> host;
  QPointer<kit::Navigator> m_navigator;
  QPointer<members::MemberMessagesShell> m_shell;
  work::EnterpriseConversationsScreen *m_screen = nullptr;
  std::shared_ptr<members::test::FakeMemberCallMedia> m_media;
  std::shared_ptr<RingLog> m_ring;
  int m_chatShown = 0;

  void signIn() {
    async::runDetached(openLoginDialog(ctx.get(), host.get(), account::LoginDialogOptions{}, false));
    account::LoginDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = findOpen<account::LoginDialog>(host.get())) != nullptr, kWait);
    QVERIFY(click(dialog, "login-mode-password"));
    typeInto(dialog, "login-phone", "13800000001");
    typeInto(dialog, "login-password", "Demo@2026");
    findOpen<QCheckBox>(dialog, "login-agreement")->setChecked(true);
    QVERIFY(click(dialog, "login-submit"));
    QTRY_VERIFY_WITH_TIMEOUT(h->auth->hasUsableSession(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!findOpen<account::LoginDialog>(host.get()), kWait);
    (void)awaitTask(h->auth->loadOrganizationWorkspaces(true), kWait);
    if (h->auth->currentIdentityContextId() != std::optional<QString>(QStringLiteral("org_member:2001"))) {
      for (const account::OrganizationWorkspace &workspace : h->auth->organizationWorkspaces()) {
        if (workspace.contextId() == u"org_member:2001") (void)awaitTask(h->auth->selectOrganizationWorkspace(workspace), kWait);
      }
    }
    QTRY_VERIFY_WITH_TIMEOUT(h->auth->isIdentityContextReady(), kWait);
  }

  members::MemberScreenServices services() {
    members::MemberScreenServices s;
    if (QLatin1String(QTest::currentTestFunction()) == QLatin1String("signallingOnlyMediaConnects")) {
      s.callMedia = [] { return std::make_shared<members::SignallingOnlyCallMedia>(); };
    } else {
      s.callMedia = [this] {
        m_media = std::make_shared<members::test::FakeMemberCallMedia>();
        return m_media;
      };
    }
    std::shared_ptr<RingLog> ring = m_ring;
    s.ringtonePlayers = [ring] { return std::make_shared<FakePlayer>(ring); };
    if (QLatin1String(QTest::currentTestFunction()) == QLatin1String("anAcceptedCallKeepsTypedInput")) {
      s.showConversations = [this] { ++m_chatShown; };
    }
    return s;
  }

  members::MemberCallController *calls() const { return m_shell ? m_shell->callController() : nullptr; }
  members::MemberMessagesController *messages() const { return m_shell ? m_shell->controller() : nullptr; }
  members::MemberCallScreen *callPage() const {
    return m_navigator ? m_navigator->findChild<members::MemberCallScreen *>("member-call-screen") : nullptr;
  }
  // The controllers' timers run on the harness clock; the demo peers on the wall clock.
  bool waitWhileTicking(const std::function<bool()> &done, int limitMs = kWait) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
      if (elapsed.elapsed() > limitMs) return false;
      h->clock.advance(1s);
      QTest::qWait(100);  // the demo peers keep wall time
    }
    return true;
  }
  // Opens the direct chat with a colleague of the demo organization (周明 has the account 10003;
  // 吴楠 is 22002, a member without an account).
  bool openChatWith(const QString &name) {
    members::MemberMessagesController *controller = messages();
    if (!controller) return false;
    const qint64 peer = name == u"周明" ? 10003 : 22002;
    const members::MemberConversation conversation = awaitTask(controller->service()->openConversation(peer), kWait);
    (void)awaitTask(controller->openConversation(conversation), kWait);
    if (!controller->selectedConversation() || controller->selectedConversation()->peerName != name) {
      qWarning() << "opened" << conversation.id << conversation.peerName << bool(controller->error());
      return false;
    }
    return true;
  }
  members::MemberCallScreenView::Button button(const QString &key) const {
    for (const auto &b : callPage()->view().buttons)
      if (b.key == key) return b;
    return {};
  }
  // The video area is 48 % of the body's height (160..520) at 4:3, whatever size the page had
  // before it was first shown.
  static bool mediaFollowsTheBody(members::MemberCallScreen *page) {
    auto *scroll = page->findChild<QScrollArea *>("member-call-scroll");
    auto *media = page->findChild<QWidget *>("member-call-media");
    if (!scroll || !media) return false;
    const int height = std::clamp(scroll->viewport()->height() * 48 / 100, 160, 520);
    const int width = std::min(scroll->viewport()->width() - 48, height * 4 / 3);
    if (media->height() == height && media->width() == width) return true;
    qWarning() << "media" << media->size() << "for a body of" << scroll->viewport()->size();
    return false;
  }
  void shoot(const QString &name) {
    const QString folder = QStringLiteral("/work/notes/issue42-shots");
    if (QDir(folder).exists()) host->grab().save(folder + u'/' + name + QStringLiteral(".png"));
  }

 private Q_SLOTS:
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    m_service = std::make_unique<dev::DevService>();
    dev::registerAccountRoutes(*m_service);
    dev::registerEnterpriseRoutes(*m_service);
    dev::registerMemberRoutes(*m_service);
    dev::registerMemberCallRoutes(*m_service);
    dev::registerWorkSessionRoutes(*m_service);
    QVERIFY(m_service->listen(0));
    BuildConfig::overrideOrigin(m_service->origin());
    kit::setAnimationsEnabled(false);
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    m_ring = std::make_shared<RingLog>();
    ctx = makeContext(*h, {});
    host = makeHost(QSize(1280, 720));
    signIn();
    auto *column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new kit::Navigator;
    m_navigator = navigator;
    m_shell = new members::MemberMessagesShell(*ctx, services(), navigator, navigator, host.get());
    column->addWidget(m_shell);
    m_screen = new work::EnterpriseConversationsScreen(*ctx, m_shell);
    navigator->push(m_screen);
    QTRY_VERIFY_WITH_TIMEOUT(messages() && messages()->hasOrganization() && calls(), kWait);
  }
  void cleanup() {
    host.reset();
    m_shell.clear();
    ctx.reset();
    h.reset();
    m_service.reset();
    m_media.reset();
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
    BuildConfig::clearOverrides();
  }

  // The page's rules that need no call: unnamed devices and durations.
  void pageTexts() {
    QCOMPARE(members::MemberCallScreenView::audioOutputLabel({QStringLiteral("a"), QString()}, 1), QStringLiteral("音频设备 2"));
    QCOMPARE(members::MemberCallScreenView::audioOutputLabel({QStringLiteral("a"), QStringLiteral("耳机")}, 0), QStringLiteral("耳机"));
    QCOMPARE(members::memberCallDuration(59), QStringLiteral("00:59"));
    QCOMPARE(members::memberCallDuration(60), QStringLiteral("01:00"));
    QCOMPARE(members::memberCallDuration(3600), QStringLiteral("1:00:00"));
  }

  // 周明 answers: the page rings with only "取消" usable, connects with every control, and Escape
  // hangs up; the chat comes back and the controller is idle.
  void outgoingCallConnectsAndHangsUp() {
    QVERIFY(openChatWith(QStringLiteral("周明")));
    const members::MemberConversation conversation = *messages()->selectedConversation();
    async::runDetached(m_shell->startCall(conversation, members::MemberCallKind::video));
    QTRY_VERIFY_WITH_TIMEOUT(callPage() && callPage()->isVisible(), kWait);
    members::MemberCallScreen *page = callPage();
    QTRY_VERIFY_WITH_TIMEOUT(calls()->call().has_value(), kWait);
    QCOMPARE(page->view().title, QStringLiteral("视频通话"));
    QCOMPARE(page->view().peerName, QStringLiteral("周明"));
    QCOMPARE(button(QStringLiteral("end")).label, QStringLiteral("取消"));
    for (const auto &b : page->view().buttons) QCOMPARE(b.enabled, b.key == u"end");
    QVERIFY(mediaFollowsTheBody(page));
    QVERIFY(page->findChild<QAbstractButton *>("member-call-camera"));
    QVERIFY(!page->findChild<QAbstractButton *>("member-call-switch-camera"));
    VERIFY_LAYOUT(host.get());
    shoot(QStringLiteral("call-ringing-1280"));

    // The peer answers the offer; sound arrives and the call is connected.
    QVERIFY(waitWhileTicking([&] { return m_media && m_media->remoteAnswer.has_value(); }));
    m_media->receivedSound = true;
    m_media->reportConnection(true);
    QVERIFY(waitWhileTicking([&] { return calls()->call() && calls()->call()->state == members::MemberCallState::connected; }));
    QTRY_VERIFY(page->view().controlsEnabled);
    QCOMPARE(button(QStringLiteral("end")).label, QStringLiteral("挂断"));
    QVERIFY(page->view().status.contains(u':'));
    // Space on a control keeps the focus there while it runs (never moving on to hang up).
    auto *mute = page->findChild<QAbstractButton *>("member-call-mute");
    host->activateWindow();
    mute->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(mute->hasFocus());
    QTest::keyClick(mute, Qt::Key_Space);
    QTRY_VERIFY(calls()->muted());
    QTRY_VERIFY(mute->isEnabled() && mute->hasFocus());
    QTRY_COMPARE(button(QStringLiteral("mute")).label, QStringLiteral("取消静音"));
    QVERIFY(button(QStringLiteral("mute")).active);
    host->resize(800, 600);
    QTRY_VERIFY(mediaFollowsTheBody(page));
    VERIFY_LAYOUT(host.get());
    shoot(QStringLiteral("call-connected-800"));
    host->resize(1280, 720);

    QTest::keyClick(page, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!callPage(), kWait);
    QTRY_VERIFY(calls()->isIdle());
    QCOMPARE(messages()->selectedConversation()->id, conversation.id);
    // Back in the chat, the call's record is its last message.
    QTRY_VERIFY_WITH_TIMEOUT(!messages()->messages().isEmpty() && messages()->messages().last().call.has_value(), kWait);
    QCOMPARE(messages()->messages().last().call->state, QStringLiteral("ended"));
    QVERIFY(messages()->messages().last().summaryFor(messages()->currentUserId()).startsWith(QStringLiteral("视频通话 · 通话时长 ")));
  }

  // The development builds' media carries a call to 周明 through to connected by its signalling;
  // hanging up returns to an idle controller.
  void signallingOnlyMediaConnects() {
    QVERIFY(openChatWith(QStringLiteral("周明")));
    async::runDetached(m_shell->startCall(*messages()->selectedConversation(), members::MemberCallKind::voice));
    QTRY_VERIFY_WITH_TIMEOUT(callPage(), kWait);
    QVERIFY(waitWhileTicking([&] { return calls()->call() && calls()->call()->state == members::MemberCallState::connected; }));
    QTRY_VERIFY(callPage()->view().controlsEnabled);
    callPage()->findChild<QAbstractButton *>("member-call-end")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!callPage(), kWait);
    QTRY_VERIFY(calls()->isIdle());
  }

  // The shell is busy while a call is placed or rings; the cleanup before a forced update ends the
  // placed call and refuses a ringing one, both without a failure.
  void forcedUpdateEndsAndRefusesCalls() {
    QVERIFY(openChatWith(QStringLiteral("吴楠")));
    async::runDetached(m_shell->startCall(*messages()->selectedConversation(), members::MemberCallKind::voice));
    QTRY_VERIFY_WITH_TIMEOUT(calls()->call().has_value(), kWait);
    QVERIFY(m_shell->busy());
    QVERIFY(ctx->activity().isBusy());
    awaitTask(m_shell->prepareForForcedUpdate(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!callPage(), kWait);
    QVERIFY(calls()->isIdle());
    QVERIFY(!m_shell->busy());
    // Called again, she refuses and rings back: the cleanup refuses her call.
    async::runDetached(m_shell->startCall(*messages()->selectedConversation(), members::MemberCallKind::voice));
    QTRY_VERIFY_WITH_TIMEOUT(callPage(), kWait);
    QVERIFY(waitWhileTicking([&] { return !callPage() && calls()->incomingCall().has_value(); }));
    QVERIFY(m_shell->busy());
    awaitTask(m_shell->prepareForForcedUpdate(), kWait);
    QVERIFY(waitWhileTicking([&] { return !calls()->incomingCall().has_value(); }));
    QVERIFY(!m_shell->busy());
  }

  // A back request while ringing cancels; the page and a sheet above it go only with the result.
  void backWhileRingingCancels() {
    QVERIFY(openChatWith(QStringLiteral("周明")));
    async::runDetached(m_shell->startCall(*messages()->selectedConversation(), members::MemberCallKind::voice));
    QTRY_VERIFY_WITH_TIMEOUT(callPage() && calls()->call().has_value(), kWait);
    QVERIFY(!callPage()->findChild<QAbstractButton *>("member-call-camera"));
    kit::BottomSheet::open(callPage(), new QLabel(QStringLiteral("上层")));
    const int depth = m_navigator->depth();
    QVERIFY(depth >= 3);
    m_navigator->maybePop();  // the sheet
    m_navigator->maybePop();  // the page refuses and ends the call
    QTRY_VERIFY_WITH_TIMEOUT(!callPage(), kWait);
    QCOMPARE(m_navigator->depth(), 1);
    QTRY_VERIFY(calls()->isIdle());
    // Another call while one is under way opens nothing.
    const std::optional<members::MemberCallResult> busy =
        awaitTask(members::MemberCallScreen::accept(m_navigator, calls(), members::MemberConversation{.id = 9},
                                                    members::MemberCall{.callId = QStringLiteral("x")}),
                  kWait);
    QCOMPARE(busy->message, std::optional<QString>(QStringLiteral("来电已不可接听")));
  }

  // A call page pushed while the window is not on screen (an 800x600 window that comes back) gets
  // its video area from the body it is finally shown with, not 160x160 from before.
  void videoAreaFollowsTheBodyShownLater() {
    kit::setAnimationsEnabled(true);  // the page slides in as in the program
    const auto still = qScopeGuard([] { kit::setAnimationsEnabled(false); });
    host->resize(800, 600);
    QVERIFY(openChatWith(QStringLiteral("周明")));
    host->hide();
    async::runDetached(m_shell->startCall(*messages()->selectedConversation(), members::MemberCallKind::video));
    QTRY_VERIFY_WITH_TIMEOUT(callPage(), kWait);
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    QTRY_VERIFY_WITH_TIMEOUT(calls()->call().has_value(), kWait);
    QTRY_VERIFY(mediaFollowsTheBody(callPage()));
    QVERIFY(callPage()->findChild<QWidget *>("member-call-media")->height() > 160);
    m_navigator->maybePop();  // the page refuses and ends the call
    QTRY_VERIFY_WITH_TIMEOUT(!callPage(), kWait);
    QTRY_VERIFY(calls()->isIdle());
  }

  // A window hidden during a video call and brought back at another size: the page's own resize
  // comes before its body's, so the video area must follow the body, not the page.
  void videoAreaFollowsAWindowBackAtAnotherSize_data() {
    QTest::addColumn<QSize>("before");
    QTest::addColumn<QSize>("after");
    QTest::newRow("1280x720 to 800x600") << QSize(1280, 720) << QSize(800, 600);
    QTest::newRow("800x600 to 1280x720") << QSize(800, 600) << QSize(1280, 720);
  }
  void videoAreaFollowsAWindowBackAtAnotherSize() {
    QFETCH(QSize, before);
    QFETCH(QSize, after);
    host->resize(before);
    QVERIFY(openChatWith(QStringLiteral("周明")));
    async::runDetached(m_shell->startCall(*messages()->selectedConversation(), members::MemberCallKind::video));
    QTRY_VERIFY_WITH_TIMEOUT(callPage() && calls()->call().has_value(), kWait);
    QTRY_VERIFY(mediaFollowsTheBody(callPage()));
    const QSize shown = callPage()->findChild<QWidget *>("member-call-media")->size();
    host->hide();
    host->resize(after);
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    QTRY_VERIFY(mediaFollowsTheBody(callPage()));
    QVERIFY(callPage()->findChild<QWidget *>("member-call-media")->size() != shown);
    VERIFY_LAYOUT(host.get());
    m_navigator->maybePop();  // the page refuses and ends the call
    QTRY_VERIFY_WITH_TIMEOUT(!callPage(), kWait);
    QTRY_VERIFY(calls()->isIdle());
  }

  // 吴楠 refuses and rings back: the card names her, rings, is acknowledged once it is on screen,
  // keeps ringing behind another program's window, hides with its tone while the window is
  // minimised, and two clicks on accept open one page.
  void ringBackShowsCardAndAccepts() {
    // The host wraps every page from the start; its invitation card is made for the first ring.
    QVERIFY(!m_shell->callHost()->findChild<QFrame *>(QStringLiteral("member-call-invitation")));
    QVERIFY(openChatWith(QStringLiteral("吴楠")));
    async::runDetached(m_shell->startCall(*messages()->selectedConversation(), members::MemberCallKind::voice));
    QTRY_VERIFY_WITH_TIMEOUT(callPage(), kWait);
    QVERIFY(waitWhileTicking([&] { return !callPage(); }));
    // Typing in the chat when she rings: the keys stay with the text.
    auto *input = m_screen->findChild<QPlainTextEdit *>("member_message_text_input");
    QTRY_VERIFY(input && input->isVisible());
    // A loaded machine's offscreen platform sometimes never activates the window (or lets it lose
    // the activation again), and such a window holds no focus at all; the keys are checked only
    // when the input did get the focus.
    host->activateWindow();
    const bool active = QTest::qWaitForWindowActive(host.get(), 5000);
    input->setFocus(Qt::MouseFocusReason);
    const bool focused = active && QTest::qWaitFor([&] { return input->hasFocus(); }, 5000);
    if (!focused) qWarning("the test window did not take the focus; the focus is not checked");
    members::MemberCallHost *card = m_shell->callHost();
    QVERIFY(waitWhileTicking([&] { return card->cardShown(); }));
    if (focused && host->isActiveWindow()) {
      QVERIFY(input->hasFocus());
    }
    QCOMPARE(card->findChild<QLabel *>("member-call-invitation-caller")->text(), QStringLiteral("吴楠"));
    QCOMPARE(card->findChild<QLabel *>("member-call-invitation-kind")->text(), QStringLiteral("语音通话邀请"));
    QTRY_COMPARE(m_ring->playing, 1);
    QVERIFY(waitWhileTicking([&] { return calls()->incomingCall() && calls()->incomingCall()->calleeUiAckAt.has_value(); }));
    VERIFY_LAYOUT(host.get());
    shoot(QStringLiteral("call-incoming-1280"));

    // Behind another program's window the call still rings; minimised it is silent.
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Inactive);
    settle();
    QVERIFY(card->cardShown());
    QCOMPARE(m_ring->playing, 1);
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Hidden);
    QTRY_VERIFY(!card->cardShown());
    QTRY_COMPARE(m_ring->playing, 0);
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    QTRY_VERIFY(card->cardShown());
    QTRY_COMPARE(m_ring->playing, 1);

    auto *accept = card->findChild<QPushButton *>("member-call-invitation-accept");
    QCOMPARE(accept->text(), QStringLiteral("接听"));
    accept->click();
    accept->click();
    QTRY_VERIFY_WITH_TIMEOUT(callPage(), kWait);
    QTRY_COMPARE(m_ring->playing, 0);
    QCOMPARE(m_navigator->findChildren<members::MemberCallScreen *>().size(), 1);
    QTRY_VERIFY(!card->cardShown());  // once the page has started the accept
    // The ringing peer's offer is answered.
    QVERIFY(waitWhileTicking([&] { return m_media && m_media->remoteOffer.has_value(); }));
    async::runDetached(calls()->end());
    QTRY_VERIFY_WITH_TIMEOUT(!callPage(), kWait);
    QTRY_VERIFY(!card->busy());
  }

  // Accepting a call brings the chat forward only when that takes no typed input away; with unsaved
  // input the call page goes over the editor, and the chat comes back (asked about) at the call's end.
  void anAcceptedCallKeepsTypedInput_data() {
    QTest::addColumn<bool>("unsaved");
    QTest::newRow("nothing typed") << false;
    QTest::newRow("typed input") << true;
  }
  void anAcceptedCallKeepsTypedInput() {
    QFETCH(bool, unsaved);
    m_chatShown = 0;
    QVERIFY(openChatWith(QStringLiteral("吴楠")));
    async::runDetached(m_shell->startCall(*messages()->selectedConversation(), members::MemberCallKind::voice));
    QTRY_VERIFY_WITH_TIMEOUT(callPage(), kWait);
    QVERIFY(waitWhileTicking([&] { return !callPage(); }));
    members::MemberCallHost *card = m_shell->callHost();
    QVERIFY(waitWhileTicking([&] { return card->cardShown(); }));
    const int afterOutgoing = m_chatShown;
    const int owner = 0;
    if (unsaved) ctx->activity().registerUnsaved(&owner, {[] { return true; }});
    card->findChild<QPushButton *>("member-call-invitation-accept")->click();
    QTRY_VERIFY_WITH_TIMEOUT(callPage(), kWait);
    QCOMPARE(m_chatShown, afterOutgoing + (unsaved ? 0 : 1));
    QVERIFY(waitWhileTicking([&] { return m_media && m_media->remoteOffer.has_value(); }));
    async::runDetached(calls()->end());
    QVERIFY(waitWhileTicking([&] { return !callPage(); }));
    QTRY_COMPARE(m_chatShown, afterOutgoing + (unsaved ? 1 : 2));
    ctx->activity().unregisterUnsaved(&owner);
  }

  // An accept that fails names the shell's reason; anything else reads as the card's own text, and
  // the card stays while the call rings. A tone that cannot play offers to try again.
  void acceptFailuresAndSilentTone_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("unconfirmed send") << 0 << QStringLiteral("请先确认当前消息的发送结果");
    QTest::newRow("other failure") << 1 << members::MemberCallHost::kAcceptFailure;
  }
  void acceptFailuresAndSilentTone() {
    QFETCH(int, kind);
    QFETCH(QString, shown);
    m_ring->failing = true;
    QVERIFY(openChatWith(QStringLiteral("吴楠")));
    async::runDetached(m_shell->startCall(*messages()->selectedConversation(), members::MemberCallKind::video));
    QTRY_VERIFY_WITH_TIMEOUT(callPage(), kWait);
    QVERIFY(waitWhileTicking([&] { return !callPage() && calls()->incomingCall().has_value(); }));
    auto *page = new QWidget;
    auto *second = new members::MemberCallHost(
        calls(), page,
        [kind](members::MemberCall) -> QCoro::Task<> {
          if (kind == 0) throw api::ApiException(QStringLiteral("请先确认当前消息的发送结果"), 409);
          throw std::runtime_error("gone");
        },
        {}, [ring = m_ring] { return std::make_shared<FakePlayer>(ring); }, host.get());
    second->resize(600, 400);
    second->show();
    QTRY_VERIFY(second->cardShown());
    auto *retry = second->findChild<QPushButton *>("member-call-invitation-ring");
    QTRY_VERIFY(retry->isVisibleTo(second));
    QCOMPARE(second->findChild<QLabel *>("member-call-invitation-caller")->text(), QStringLiteral("组织成员来电"));
    QCOMPARE(second->findChild<QPushButton *>("member-call-invitation-accept")->text(), QStringLiteral("接听视频"));
    retry->click();
    QTRY_COMPARE(second->error(), std::optional<QString>(members::MemberCallHost::kRingFailure));
    second->findChild<QPushButton *>("member-call-invitation-accept")->click();
    QTRY_COMPARE(second->error(), std::optional<QString>(shown));
    QVERIFY(second->cardShown());
    QCOMPARE(second->findChild<QLabel *>("member-call-invitation-error")->text(), shown);
    delete second;
    awaitTask(calls()->rejectIncoming(*calls()->incomingCall()), kWait);
  }
};

VELTRO_TEST_MAIN(MemberCallsTest)
#include "member_calls_test.moc"

// The read-once reader and its service against the host's real guard over in-process messengers,
// with window services whose answers the test sets: one owner of the channel, interruptions of
// another session ignored, an unprotected answer leaving no session; the reader's endings (refused
// protection, an interruption while fetching, a failing second check, the foreground lost, the
// fetch's failures, the identity, a failed release, a second reader, a covering page), the body
// never shown after any of them, and the protection given back only after the frame.

#include "../../host/fake_window_services.h"
#include "account_screens_support.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "channels/method_channel.h"
#include "layout_walker.h"
#include "secure_read_once_guard.h"
#include "eia/screens/secure_read_once_screen.h"
#include "test_main.h"
#include "kit/app_lifecycle.h"
#include "kit/navigator.h"
#include "kit/one_shot.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

using namespace veltro;
using namespace veltro::eia;
using namespace veltro::test;
using platform::BinaryMessenger;
using platform::ChannelValue;
using platform::MethodChannel;
namespace ph = veltro::platform::host;

namespace {

// Three different causes end in this one text: a host that cannot exclude the window from capture,
// a channel already held by another reader, and messengers with no host behind them. A test that
// expects it therefore proves the refusal, not its cause.
const QString kRefused = QStringLiteral("当前设备无法启用阅读保护，正文未打开。");
// Shared by the interruption during the fetch and by the failing check after it, so those two rows
// of endings() differ in how they are provoked and not in the text they expect.
const QString kInterrupted = QStringLiteral("阅读保护已中断，正文已关闭。");

// Names the ending that a row of endings() provokes. refused and identity are set up by endings()
// itself before the page exists and must stop the reader before it fetches; the other six act
// inside fetchFor, once the reader has asked for the body.
enum class Case { refused, interruptedWhileFetching, secondVerifyFails, foregroundLost, alreadyRead, denied, otherFailure, identity };

// Plays the service that delivers the body and spoils the reading at the moment given by what. The
// parameters are taken by value because a coroutine keeps its own copies in its frame, which may
// outlive both the page's request and the caller's expression.
QCoro::Task<QString> fetchFor(std::shared_ptr<FakeWindowState> state, Case what, std::shared_ptr<int> fetches,
                              std::shared_ptr<bool> finished, kit::OneShot<bool> proceed) {
  ++*fetches;
  // The destructor raises the flag however the coroutine ends: by its co_return, by one of the
  // throws, or by being destroyed while suspended. endings() waits for this flag, so a flag set by
  // hand before co_return would leave the throwing rows waiting.
  struct Done {
    std::shared_ptr<bool> flag;
    ~Done() { *flag = true; }
  } done{finished};
  switch (what) {
    // Suspending here holds the fetch open until endings() completes proceed. The interruption is
    // thus certain to arrive while the body is still outstanding; without the wait the body could
    // be returned before the host's next check.
    case Case::interruptedWhileFetching:
      state->foreground = false;  // the host notices within its check interval
      (void)co_await proceed;
      break;
    // The window changes, yet the fetch succeeds and hands over a real body. What has to stop the
    // reader is its check after the fetch.
    case Case::secondVerifyFails:
      state->minimized = true;
      break;
    // Works through the process-wide lifecycle object and not through the fake window, so the
    // host's protection is intact and the page alone has to react.
    case Case::foregroundLost:
      kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Inactive);
      break;
    // The failing cases throw, so they need no break. The exception is kept in the task and comes
    // out where the reader awaits it; the two kinds get texts of their own, while the plain
    // runtime_error below gets the general one.
    case Case::alreadyRead:
      throw members::MemberReadOnceFailure(members::MemberReadOnceFailure::Kind::alreadyRead);
    case Case::denied:
      throw members::MemberReadOnceFailure(members::MemberReadOnceFailure::Kind::denied);
    case Case::otherFailure:
      throw std::runtime_error("network");
    // Takes refused and identity. They are not supposed to get this far, and if they did, the
    // increment at the top would show in the fetch count that endings() compares with 0.
    default:
      break;
  }
  // Reached by the three cases that leave the switch with a break, so in those endings the reader
  // holds a valid body and has to discard it.
  co_return QStringLiteral("正文");
}

}  // namespace

// Lets Case be stored in a column of the test data table. The macro specialises a template, which
// is why it stands outside the anonymous namespace.
Q_DECLARE_METATYPE(Case)

class SecureReadOnceTest : public QObject {
  Q_OBJECT

 private:
  QWidget m_window;
  // Shared with the FakeWindowServices inside the guard. Tests write to it to steer the window's
  // answers and read affinity back to see what the guard really did to the window.
  std::shared_ptr<FakeWindowState> m_state;
  // The way from the app to the host: the guard and every service made by service() are built on
  // this same messenger.
  std::shared_ptr<BinaryMessenger> m_messenger;
  // The way back: the guard sends into m_toApp and the services listen on m_appCallbacks, the
  // other end of the pair. A test can speak as the host by invoking a method on m_toApp.
  std::shared_ptr<BinaryMessenger> m_toApp;
  std::shared_ptr<BinaryMessenger> m_appCallbacks;
  std::unique_ptr<host::SecureReadOnceGuard> m_guard;
  std::unique_ptr<auth::Harness> m_h;
  std::unique_ptr<AppContext> m_context;

  // A new service on the same two messengers at each call. Readers made this way are separate
  // owners competing for one channel, which the tests of a second service and a second reader
  // depend on.
  std::unique_ptr<SecureReadOnceService> service() {
    return std::make_unique<SecureReadOnceService>(m_messenger, m_appCallbacks);
  }

 private Q_SLOTS:
  // The order matters: the guard takes the window state and the messengers, and the context is
  // built from a harness that has started. A failed QVERIFY here makes Qt Test skip the test
  // function.
  void init() {
    m_state = std::make_shared<FakeWindowState>();
    m_messenger = BinaryMessenger::create();
    std::tie(m_toApp, m_appCallbacks) = BinaryMessenger::createPair();
    m_guard = std::make_unique<host::SecureReadOnceGuard>(&m_window, m_messenger, m_toApp,
                                                          std::make_unique<FakeWindowServices>(m_state));
    m_h = std::make_unique<auth::Harness>();
    QVERIFY(m_h->start());
    m_context = account_views::makeContext(*m_h);
    // Pins the application to the foreground. Otherwise a desktop that gives the test window no
    // focus could end a reading that the test means to keep open.
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
  }

  // The lifecycle object outlives this test, so its override has to be lifted. The context goes
  // before the harness it was built from.
  void cleanup() {
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
    m_context.reset();
    m_h.reset();
    m_guard.reset();
  }

  void serviceAgainstTheGuard() {
    auto first = service();
    QVERIFY(awaitTask(first->acquire()));
    // Read from the fake window and not from the service, so the whole way from the service
    // through the messenger and the guard to the window is covered.
    QCOMPARE(m_state->affinity, ph::kAffinityExcludeFromCapture);
    QVERIFY(first->ownsChannel());
    // One owner: a second service is refused without asking the host.
    auto second = service();
    QVERIFY(!awaitTask(second->acquire()));
    QVERIFY(!second->ownsChannel());
    // The refused second attempt must not have disturbed the holder: the first session still
    // passes its check.
    QVERIFY(awaitTask(first->verify()));
    // Another session's interruption changes nothing; this session's does.
    const MethodChannel host(QString::fromUtf16(kSecureReadOnceChannel), m_toApp);
    (void)awaitTask(host.invokeMethod(QStringLiteral("interrupted"), ChannelValue::map({{"sessionId", qint64(99)}})));
    QVERIFY(!first->isInterrupted());
    QVERIFY(awaitTask(first->release()));
    QCOMPARE(m_state->affinity, ph::kAffinityNone);
    QVERIFY(!first->ownsChannel());
    // Unprotected (the Linux host's answer): no session; the release only gives the channel up.
    m_state->exclusionAvailable = false;
    auto third = service();
    // acquire() is false here as it was for the second service, but the state differs: this
    // service does own the channel although it has no session. A caller must therefore release
    // after such a refusal too, or the channel stays taken.
    QVERIFY(!awaitTask(third->acquire()));
    QVERIFY(!third->session().has_value());
    QVERIFY(third->ownsChannel());
    QVERIFY(!awaitTask(third->verify()));
    QVERIFY(awaitTask(third->release()));
    QVERIFY(!third->ownsChannel());
  }

  void readerShowsTheBodyAndGivesTheProtectionBack() {
    members::MemberReadOnceRequest request;
    request.isSender = true;
    // A coroutine lambda without captures, so its frame has no closure to refer back to and may
    // outlive the request.
    request.fetch = []() -> QCoro::Task<QString> { co_return QStringLiteral("今晚八点前提交整改报告。"); };
    auto host = account_views::makeHost(QSize(1280, 720));
    auto *page = new SecureReadOnceScreen(*m_context, request, service(), host.get());
    page->resize(host->size());
    page->show();
    QTRY_VERIFY(page->hasBody());
    QVERIFY(page->status().isEmpty());
    QCOMPARE(m_state->affinity, ph::kAffinityExcludeFromCapture);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("secure_read_once_note"))->text(),
             QStringLiteral("离开后关闭正文。系统保护无法阻止外部拍摄。"));
    // The body is a picture: no label carries its text.
    for (QLabel *label : page->findChildren<QLabel *>()) QVERIFY(!label->text().contains(QStringLiteral("整改报告")));
    // As the text cannot be read from any label, a body with some height is the evidence that
    // something was laid out.
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("secure_read_once_body"))->height() > 0);
    QCoreApplication::processEvents();
    VERIFY_LAYOUT(host.get());
    // Awaiting close() covers the release as well, so the affinity can be compared directly below
    // without polling.
    awaitTask(page->close());
    QVERIFY(!page->hasBody());
    QCOMPARE(page->status(), QStringLiteral("阅读已关闭。"));
    QVERIFY(page->isReleased());
    QCOMPARE(m_state->affinity, ph::kAffinityNone);
  }

  // Each row pairs a cause with the text the reader must end on. The identity row shares its text
  // with denied, so a reader whose identity has changed learns no more than one the service turns
  // away.
  void endings_data() {
    QTest::addColumn<Case>("what");
    QTest::addColumn<QString>("status");
    QTest::newRow("protection refused") << Case::refused << kRefused;
    QTest::newRow("interrupted while fetching") << Case::interruptedWhileFetching << kInterrupted;
    QTest::newRow("second check fails") << Case::secondVerifyFails << kInterrupted;
    QTest::newRow("foreground lost while fetching") << Case::foregroundLost << "已离开受保护阅读，正文已关闭。";
    QTest::newRow("already read") << Case::alreadyRead << "这条即阅消息已阅，无法再次打开。";
    QTest::newRow("denied") << Case::denied << "当前身份无法阅读这条消息。";
    QTest::newRow("other failure") << Case::otherFailure << "未能确认本次阅读结果。请返回查看消息状态，必要时请发送者另发消息。";
    QTest::newRow("identity changed before reading") << Case::identity << "当前身份无法阅读这条消息。";
  }

  // Shows a page, waits for its ending, lets a held fetch run on, and then checks that the late
  // result changed nothing: no body, the same text, the protection returned and the channel free.
  void endings() {
    QFETCH(Case, what);
    QFETCH(QString, status);
    if (what == Case::refused) m_state->exclusionAvailable = false;
    auto fetches = std::make_shared<int>(0);
    auto finished = std::make_shared<bool>(false);
    // Copied into the request and from there into fetchFor. Completing it further down is what
    // wakes the copy on which the interrupted row is waiting.
    kit::OneShot<bool> proceed;
    members::MemberReadOnceRequest request;
    // False from the beginning in the identity row, so the reader has to ask this before it
    // fetches; true in the other seven.
    request.isCurrentIdentity = [what] { return what != Case::identity; };
    // A plain function, not a capturing coroutine lambda: its frame must not point into a closure
    // that goes with the page.
    request.fetch = [state = m_state, what, fetches, finished, proceed] {
      return fetchFor(state, what, fetches, finished, proceed);
    };
    auto host = account_views::makeHost(QSize(800, 600));
    auto *page = new SecureReadOnceScreen(*m_context, request, service(), host.get());
    page->resize(host->size());
    page->show();
    QTRY_COMPARE(page->status(), status);
    VERIFY_LAYOUT(host.get());
    // Comes after the status has been seen. In the interrupted row this shows that the reader
    // ended without waiting for its fetch.
    proceed.complete(true);
    // A reader that did not fetch would leave the flag false for good, hence the condition.
    // Waiting for the flag in the other rows makes the hasBody() check below run after a late body
    // has been returned.
    if (*fetches > 0) QTRY_VERIFY(*finished);
    QTRY_VERIFY(page->isReleased());
    QVERIFY(!page->hasBody());
    QVERIFY(page->isClosed());
    QCOMPARE(page->status(), status);  // the first ending's message stays
    // The conditional binds weaker than the ||, so refused and identity expect 0 and the rest
    // exactly 1. A reader that fetched again after a failure would give 2.
    QCOMPARE(*fetches, what == Case::refused || what == Case::identity ? 0 : 1);
    QCOMPARE(m_state->affinity, ph::kAffinityNone);
    QVERIFY(!page->service().ownsChannel());
  }

  void anIdentityChangeWhileReadingCloses() {
    auto current = std::make_shared<bool>(true);
    members::MemberReadOnceRequest request;
    request.fetch = []() -> QCoro::Task<QString> { co_return QStringLiteral("正文"); };
    request.isCurrentIdentity = [current] { return *current; };
    auto host = account_views::makeHost(QSize(800, 600));
    auto *page = new SecureReadOnceScreen(*m_context, request, service(), host.get());
    page->show();
    QTRY_VERIFY(page->hasBody());
    // A notification while the identity still holds changes nothing.
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), auth::contextJson(QStringLiteral("personal")));
    QVERIFY(page->hasBody());
    *current = false;
    // The flag is changed before this sign-in because the notification is what makes the page ask
    // isCurrentIdentity again.
    m_h->signIn(QStringLiteral("13800000002"), QStringLiteral("tok-2"), auth::contextJson(QStringLiteral("personal")));
    QTRY_VERIFY(page->isReleased());
    QVERIFY(!page->hasBody());
    // The ordinary closing text, not the one for a denied identity that endings() expects when the
    // identity is already wrong before the body is fetched.
    QCOMPARE(page->status(), QStringLiteral("阅读已关闭。"));
    QCOMPARE(m_state->affinity, ph::kAffinityNone);
  }

  // A window that paints nothing (minimised) still gets its protection back, within about a second.
  void noFrameStillReleases() {
    members::MemberReadOnceRequest request;
    request.fetch = []() -> QCoro::Task<QString> { co_return QStringLiteral("正文"); };
    auto host = account_views::makeHost(QSize(800, 600));
    auto *page = new SecureReadOnceScreen(*m_context, request, service(), host.get());
    page->show();
    QTRY_VERIFY(page->hasBody());
    // Hidden only after the body is up, so the reading is complete and just the closing has no
    // frame to wait for.
    host->hide();
    QElapsedTimer waited;
    waited.start();
    // Started without being awaited, so the test can poll with its own limit of 5 s while the
    // elapsed time is measured.
    const auto closing = startTask(page->close());
    QTRY_VERIFY_WITH_TIMEOUT(closing->done, 5000);
    QVERIFY(page->isReleased());
    QVERIFY(waited.elapsed() >= 900);  // it waited for a frame first
    QCOMPARE(m_state->affinity, ph::kAffinityNone);
  }

  void aFailedReleaseSaysSo() {
    members::MemberReadOnceRequest request;
    request.fetch = []() -> QCoro::Task<QString> { co_return QStringLiteral("正文"); };
    auto host = account_views::makeHost(QSize(800, 600));
    auto *page = new SecureReadOnceScreen(*m_context, request, service(), host.get());
    page->resize(host->size());
    page->show();
    QTRY_VERIFY(page->hasBody());
    // Set after the body is shown: the protection was obtained normally and only giving it back
    // fails. The body must go all the same, and the text then tells the user about the window.
    m_state->refuseRestore = true;
    awaitTask(page->close());
    QCOMPARE(page->status(), QStringLiteral("阅读已关闭。窗口保护未能恢复，请关闭应用后重新打开。"));
    QVERIFY(!page->hasBody());
  }

  void aSecondReaderIsRefused() {
    members::MemberReadOnceRequest request;
    request.fetch = []() -> QCoro::Task<QString> { co_return QStringLiteral("正文"); };
    auto host = account_views::makeHost(QSize(800, 600));
    auto *first = new SecureReadOnceScreen(*m_context, request, service(), host.get());
    first->show();
    QTRY_VERIFY(first->hasBody());
    auto *second = new SecureReadOnceScreen(*m_context, request, service(), host.get());
    second->show();
    QTRY_COMPARE(second->status(), kRefused);
    QVERIFY(first->hasBody());
    // The second page ends without having obtained anything. Its release must leave the window as
    // it is, because the protection belongs to the first page.
    QCOMPARE(m_state->affinity, ph::kAffinityExcludeFromCapture);
    awaitTask(first->close());
    QCOMPARE(m_state->affinity, ph::kAffinityNone);
  }

  void aBackRequestLeavesAfterTheRelease() {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *navigator = new kit::Navigator;
    layout->addWidget(navigator);
    // A root page lies below the reader, so that the navigator has something to return to when the
    // reader leaves.
    navigator->push(new QWidget, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    window.resize(800, 600);
    window.show();
    members::MemberReadOnceRequest request;
    request.fetch = []() -> QCoro::Task<QString> { co_return QStringLiteral("正文"); };
    // The reader opens on the navigator (the process-wide messengers have no host here: the
    // protection is refused), so this checks the route handling with a reader of its own service.
    const auto opened = startTask(SecureReadOnceScreen::open(*m_context, navigator, request));
    QTRY_VERIFY(qobject_cast<SecureReadOnceScreen *>(navigator->currentPage()));
    auto *reader = qobject_cast<SecureReadOnceScreen *>(navigator->currentPage());
    QTRY_COMPARE(reader->status(), kRefused);
    // A back request runs the close: the page leaves once the release is done.
    QVERIFY(!navigator->maybePop());
    QTRY_VERIFY(opened->done);
    // The navigator is asked again because the reader pointer must not be used once the page has
    // left.
    QVERIFY(!qobject_cast<SecureReadOnceScreen *>(navigator->currentPage()));
  }

  void aCoveringPageClosesTheBody() {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *navigator = new kit::Navigator;
    layout->addWidget(navigator);
    navigator->push(new QWidget, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    window.resize(800, 600);
    window.show();
    members::MemberReadOnceRequest request;
    request.fetch = []() -> QCoro::Task<QString> { co_return QStringLiteral("正文"); };
    // Unlike the test before, this passes a service connected to the guard, so a body is really
    // shown before it is covered.
    const auto opened = startTask(SecureReadOnceScreen::open(*m_context, navigator, request, service()));
    QTRY_VERIFY(qobject_cast<SecureReadOnceScreen *>(navigator->currentPage()));
    // A QPointer turns null if the page is destroyed, which matters because the test keeps using
    // the reader across a push and a pop.
    const QPointer<SecureReadOnceScreen> reader = qobject_cast<SecureReadOnceScreen *>(navigator->currentPage());
    QTRY_VERIFY(reader->hasBody());
    navigator->push(new QWidget, kit::RouteSettings{QStringLiteral("/other"), {}, {}, {}});
    // Checked without QTRY and with no turn of the event loop in between: the body has to be gone
    // by the time push() returns. The release may follow later and is polled for.
    QVERIFY(!reader->hasBody());
    QVERIFY(reader->isClosed());
    QCOMPARE(reader->status(), QStringLiteral("阅读已关闭。"));
    QTRY_VERIFY(reader->isReleased());
    QCOMPARE(m_state->affinity, ph::kAffinityNone);
    navigator->pop();
    QVERIFY(!reader->hasBody());  // back on top, the body does not come back
  }
};

VELTRO_TEST_MAIN(SecureReadOnceTest)
#include "secure_read_once_test.moc"

// The window chrome: the close-or-back precedence of the title bar (a double click on "返回" keeping
// the window), the question before closing
// over busy work, the maximized state mirrored from the host, and the host's answers on
// "veltro/window_chrome".
#include "test_main.h"

#include "app_entry.h"
#include "await_task.h"
#include "channels/method_channel.h"
#include "foundation/async/clock.h"
#include "foundation/activity/activity_registry.h"
#include "kit/app_style.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "shell/widgets/desktop_window_chrome.h"
#include "shell/widgets/desktop_window_frame.h"
#include "shell/widgets/desktop_window_route_observer.h"
#include "window_chrome_host.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

using namespace veltro;
using namespace veltro::shell;
using platform::BinaryMessenger;
using platform::ChannelValue;
using platform::MethodCall;
using platform::MethodChannel;
using platform::MethodResult;

namespace {

// Every channel in this file is built from this one name. The fake host talks over its own
// messenger pair, while the tests of the real host go through the process-wide messenger, so the
// two never meet under it.
const QString kChannel = QStringLiteral("veltro/window_chrome");

// The host end of the channel: records the calls and answers what the test sets.
struct FakeHost {
  // The two ends of one pair: the chrome under test gets `app`, while the fake's handler sits on
  // `host`, where it also sends "maximized" from.
  std::shared_ptr<BinaryMessenger> app;
  std::shared_ptr<BinaryMessenger> host;
  QStringList calls;
  // Left at its default, this is a none value, so a test starts with a host that says nothing
  // about the maximized state.
  ChannelValue initializeAnswer;
  ChannelValue toggleAnswer;

  // The handler stays with the messenger, not with the temporary MethodChannel it is set through.
  // It captures `this`, so the object has to stay at one address; the fixture keeps it in a
  // unique_ptr.
  FakeHost() {
    auto pair = BinaryMessenger::createPair();
    app = pair.first;
    host = pair.second;
    MethodChannel(kChannel, host).setMethodCallHandler([this](const MethodCall &call) -> MethodResult {
      // Recorded before any answer is built, so `calls` shows that a call arrived, whatever the
      // reply is. "close" and "minimize" fall through to the empty success below.
      calls << call.method;
      if (call.method == QStringLiteral("initialize")) return MethodResult::success(initializeAnswer);
      if (call.method == QStringLiteral("toggleMaximize")) return MethodResult::success(toggleAnswer);
      return MethodResult::success();
    });
  }
  // Takes the handler off through a new channel of the same name, since the messenger may outlive
  // this object and the lambda would then write to a dead `calls`.
  ~FakeHost() { MethodChannel(kChannel, host).setMethodCallHandler(nullptr); }

  // The host's "maximized" call; answers whether the application accepted it.
  bool sendMaximized(const ChannelValue &value) {
    try {
      // Blocks until the application has answered, so a caller can check the chrome's state on the
      // next line without retrying. An error answer is thrown here as a PlatformException and
      // becomes false.
      test::awaitTask(MethodChannel(kChannel, host).invokeMethod(QStringLiteral("maximized"), value));
      return true;
    } catch (const platform::PlatformException &) {
      return false;
    }
  }
};

// Held by shared_ptr because the fixture and the confirmation callback both use it: the test sets
// `answer` beforehand and reads `asked` afterwards.
struct CloseQuestion {
  int asked = 0;
  bool answer = false;
  QStringList reasons;
};

// A free coroutine with parameters by value: they are copied into the coroutine frame and stay
// valid however late the task is awaited. The captures of a lambda that is itself a coroutine
// would live in the closure instead.
QCoro::Task<bool> answerCloseQuestion(std::shared_ptr<CloseQuestion> question, QStringList reasons) {
  ++question->asked;
  question->reasons = reasons;
  co_return question->answer;
}

}  // namespace

// Each test, and each data row, gets a complete new set of host, registry, chrome, window,
// navigator and frame from init(), and cleanup() takes it down again. Most tests press the real
// title bar buttons and then read the outcome from the fake host's `calls`, the chrome's state or
// the button's accessible name, which tells whether a press would go back or close.
class ShellChromeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    kit::setAnimationsEnabled(false);
    m_host = std::make_unique<FakeHost>();
    m_activity = std::make_unique<ActivityRegistry>(m_clock);
    // The chrome is a plain pointer that cleanup() deletes by hand. It refers to the registry and
    // talks to the fake host, so both are made before it.
    m_chrome = new shell::DesktopWindowChrome(*m_activity, m_host->app, m_host->app);
    m_question = std::make_shared<CloseQuestion>();
    // A local copy lets the lambda hold the shared_ptr itself rather than reach through `this` to
    // a member that the next init() replaces.
    auto question = m_question;
    m_chrome->setCloseConfirmation([question](QPointer<kit::Navigator>, QStringList reasons) {
      return answerCloseQuestion(question, reasons);
    });

    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 600);
    auto *layout = new QVBoxLayout(m_window.get());
    // Without margins the frame has the full window width, which the narrow-title test counts on
    // when it works out its size.
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    m_observer = std::make_unique<shell::DesktopWindowRouteObserver>(*m_chrome);
    // Added before the first push, so the observer also sees the home route arrive.
    m_navigator->addObserver(m_observer.get());
    m_frame = new shell::DesktopWindowFrame(m_navigator, m_navigator, *m_chrome);
    layout->addWidget(m_frame);
    auto *home = new QLabel(QStringLiteral("home"));
    home->setObjectName(QStringLiteral("home"));
    m_navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Waits for the start-up call to reach the host, so that no test begins with it still on its
    // way.
    QTRY_VERIFY(m_host->calls.contains(QStringLiteral("initialize")));
  }

  void cleanup() {
    // Order matters from here on. The observer leaves the navigator while both are alive; the
    // window then takes the frame and the navigator with it; only after that do the observer and
    // the chrome they refer to go, followed by the registry and the host that the chrome uses.
    if (m_navigator) m_navigator->removeObserver(m_observer.get());
    m_window.reset();
    m_observer.reset();
    delete m_chrome;
    m_activity.reset();
    m_host.reset();
    // Runs events the teardown left queued, so they do not spill into the next test.
    QCoreApplication::processEvents();
  }

  // ---- Close-or-back precedence ----

  void aDialogTurnsTheButtonIntoBackAndIsClosedFirst() {
    QCOMPARE(trailing()->accessibleName(), QStringLiteral("关闭窗口"));
    auto *dialog = new kit::Dialog(m_navigator->currentPage());
    dialog->setObjectName(QStringLiteral("probe-dialog"));
    bool closed = false;
    // exec() finishes only when the dialog closes, so it is started without waiting; `closed`
    // turns true at that point.
    detached(kit::DialogHost::exec(dialog), &closed);
    QTRY_VERIFY(m_chrome->hasRootPopup());
    QCOMPARE(trailing()->accessibleName(), QStringLiteral("返回"));
    QCOMPARE(trailing()->toolTip(), QStringLiteral("返回"));

    QTest::mouseClick(trailing(), Qt::LeftButton);
    QTRY_VERIFY(closed);
    QTRY_COMPARE(trailing()->accessibleName(), QStringLiteral("关闭窗口"));
    // The press was spent on the dialog: one press does one step and does not go on to the window.
    QVERIFY(!m_host->calls.contains(QStringLiteral("close")));
  }

  void detailsCloseLastRegisteredFirstThenTheWindow() {
    QObject a;
    QObject b;
    QStringList closedOrder;
    // Makes a callback that notes its name and then takes its own detail out of the chrome. That
    // removal is what lets the next press reach the detail before it. `owner` and `name` are
    // copied, because the callback runs long after closer() has returned.
    auto closer = [&](QObject *owner, const QString &name) {
      return [this, owner, name, &closedOrder] {
        closedOrder << name;
        m_chrome->removeDetail(owner);
      };
    };
    m_chrome->addDetail(&a, closer(&a, QStringLiteral("A")));
    m_chrome->addDetail(&b, closer(&b, QStringLiteral("B")));
    // Registering A again keeps its first place: B is still the last.
    m_chrome->addDetail(&a, closer(&a, QStringLiteral("A")));
    // Three calls but two owners: the order is A, B. The presses below therefore give B, then A,
    // and the third one, with nothing left to go back to, sends "close".
    QCOMPARE(m_chrome->detailCount(), 2);
    QCOMPARE(trailing()->accessibleName(), QStringLiteral("返回"));

    QTest::mouseClick(trailing(), Qt::LeftButton);
    QTRY_COMPARE(closedOrder, QStringList{QStringLiteral("B")});
    QTest::mouseClick(trailing(), Qt::LeftButton);
    QTRY_COMPARE(closedOrder, (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    // Checked at once, without a retry: unlike the double-click tests, this one sends the button
    // no enter event, so nothing holds it on "返回".
    QCOMPARE(trailing()->accessibleName(), QStringLiteral("关闭窗口"));
    QVERIFY(!m_host->calls.contains(QStringLiteral("close")));

    QTest::mouseClick(trailing(), Qt::LeftButton);
    QTRY_VERIFY(m_host->calls.contains(QStringLiteral("close")));
  }

  void aPopupGoesBeforeADetailAndARefusingOneKeepsEverything() {
    QObject detail;
    int detailClosed = 0;
    // This callback only counts and leaves the detail registered, so the chrome still has
    // something to go back to after the last press and "close" must not be sent.
    m_chrome->addDetail(&detail, [&detailClosed] { ++detailClosed; });
    auto *dialog = new kit::Dialog(m_navigator->currentPage());
    bool closed = false;
    detached(kit::DialogHost::exec(dialog), &closed);
    QTRY_VERIFY(m_chrome->hasRootPopup());

    // The dialog refuses: it stays, and nothing else is closed by that press.
    m_navigator->currentRoute()->setCanPop(false);
    QTest::mouseClick(trailing(), Qt::LeftButton);
    // Something that must not happen cannot be waited for with QTRY, so the event loop gets time
    // to deliver a wrong effect before the checks.
    test::settle();
    QVERIFY(!closed);
    QCOMPARE(detailClosed, 0);

    m_navigator->currentRoute()->setCanPop(true);
    QTest::mouseClick(trailing(), Qt::LeftButton);
    QTRY_VERIFY(closed);
    // Still 0 after the dialog has gone: the popup used up this press, and the detail needs one of
    // its own.
    QCOMPARE(detailClosed, 0);
    QVERIFY(!m_chrome->hasRootPopup());

    QTest::mouseClick(trailing(), Qt::LeftButton);
    QTRY_COMPARE(detailClosed, 1);
    QVERIFY(!m_host->calls.contains(QStringLiteral("close")));
  }

  // A double click on "返回" closes the detail and not the window after it: the button stays "返回"
  // (and does nothing) until the pointer leaves it or a moment has passed.
  void aDoubleClickOnBackKeepsTheWindow_data() {
    QTest::addColumn<bool>("pointerLeaves");
    QTest::newRow("the pointer stays") << false;
    QTest::newRow("the pointer leaves") << true;
  }

  void aDoubleClickOnBackKeepsTheWindow() {
    QFETCH(bool, pointerLeaves);
    QObject detail;
    int closed = 0;
    m_chrome->addDetail(&detail, [this, &detail, &closed] {
      ++closed;
      m_chrome->removeDetail(&detail);
    });
    QCOMPARE(trailing()->accessibleName(), QStringLiteral("返回"));
    const QPoint centre = trailing()->rect().center();
    // The pointer is simulated by handing the button an enter event, so the test does not depend
    // on where the real cursor is. The hover check below makes sure it took effect, as the hold on
    // "返回" ends when the pointer leaves.
    QEnterEvent enter(centre, trailing()->mapTo(trailing()->window(), centre), trailing()->mapToGlobal(centre));
    QApplication::sendEvent(trailing(), &enter);
    QVERIFY(static_cast<TitleBarButton *>(trailing())->isHovered());

    QElapsedTimer since;
    // Started before the first click, so the measured time is never shorter than the time since
    // the hold began.
    since.start();
    QTest::mouseClick(trailing(), Qt::LeftButton, {}, centre);
    QTest::mouseClick(trailing(), Qt::LeftButton, {}, centre);
    test::settle();
    QCOMPARE(closed, 1);
    QVERIFY(!m_host->calls.contains(QStringLiteral("close")));
    // On a slow machine the hold may already be over by now, and the button may rightly have
    // changed; the name is only checked while the hold must still be running.
    if (since.elapsed() < DesktopWindowFrame::kBackHold.count()) {
      QCOMPARE(trailing()->accessibleName(), QStringLiteral("返回"));
    }
    if (pointerLeaves) {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(trailing(), &leave);
      // Leaving ends the hold immediately, so this is a plain compare with no waiting.
      QCOMPARE(trailing()->accessibleName(), QStringLiteral("关闭窗口"));
    } else {
      QTRY_COMPARE(trailing()->accessibleName(), QStringLiteral("关闭窗口"));
      // The button must not turn back early. The 50 ms allow for a timer that fires slightly ahead
      // of time. The retry above gives up after Qt's default five seconds, so kBackHold has to
      // stay below that.
      QVERIFY(since.elapsed() >= DesktopWindowFrame::kBackHold.count() - 50);
    }
    QVERIFY(!m_host->calls.contains(QStringLiteral("close")));
    // Now a press closes the window.
    QTest::mouseClick(trailing(), Qt::LeftButton, {}, centre);
    QTRY_VERIFY(m_host->calls.contains(QStringLiteral("close")));
  }

  // The back step takes a moment (the detail closes a little later): a double click's second press
  // comes while the detail is still open and must neither go back again nor close the window.
  void aDoubleClickOnASlowBackKeepsTheWindow() {
    QObject detail;
    int closed = 0;
    m_chrome->addDetail(&detail, [this, &detail, &closed] {
      ++closed;
      // The timer uses `detail` by reference, so the test must not return before it fires; the 100
      // ms wait below covers these 50 ms.
      QTimer::singleShot(50, this, [this, &detail] { m_chrome->removeDetail(&detail); });
    });
    const QPoint centre = trailing()->rect().center();
    QEnterEvent enter(centre, trailing()->mapTo(trailing()->window(), centre), trailing()->mapToGlobal(centre));
    QApplication::sendEvent(trailing(), &enter);
    QTest::mouseClick(trailing(), Qt::LeftButton, {}, centre);
    QTest::mouseClick(trailing(), Qt::LeftButton, {}, centre);
    QTest::qWait(100);
    test::settle();
    // The first press makes this 1. The second comes while the detail is still registered, so a
    // chrome that simply went back again would make it 2.
    QCOMPARE(closed, 1);
    // Shows that the delayed removal did happen, so the missing "close" is judged with nothing
    // left to go back to.
    QVERIFY(!m_chrome->canGoBack());
    QVERIFY(!m_host->calls.contains(QStringLiteral("close")));
  }

  // ---- Closing over busy work ----

  void closingWithBusyWorkAsksFirst_data() {
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("closes");
    // The answer is false here and the window closes all the same, which shows that an idle
    // program does not depend on the question.
    QTest::newRow("idle closes without asking") << false << false << 0 << true;
    QTest::newRow("busy, the user waits") << true << false << 1 << false;
    QTest::newRow("busy, the user closes anyway") << true << true << 1 << true;
  }

  void closingWithBusyWorkAsksFirst() {
    QFETCH(bool, busy);
    QFETCH(bool, answer);
    QFETCH(int, asked);
    QFETCH(bool, closes);
    QObject upload;
    ActivityRegistry::Callbacks callbacks;
    // `busy` is captured by value, and the registry asks through this callback when it needs to
    // know, not at registration.
    callbacks.busy = [busy] { return busy; };
    m_activity->registerOwner(&upload, QStringLiteral("UploadProvider"), callbacks);
    m_question->answer = answer;

    QTest::mouseClick(trailing(), Qt::LeftButton);
    QTRY_COMPARE(m_question->asked, asked);
    if (closes) {
      QTRY_VERIFY(m_host->calls.contains(QStringLiteral("close")));
    } else {
      // The question has been answered by now; a "close" wrongly sent after a refusal gets its
      // chance to arrive before the check.
      test::settle();
      QVERIFY(!m_host->calls.contains(QStringLiteral("close")));
    }
    // `upload` is the key of the registration and dies with this function, while the registry
    // lives until cleanup().
    m_activity->unregisterOwner(&upload);
  }

  // ---- Maximized state ----

  void maximizedFollowsTheHost() {
    // "initialize" answered none: not maximized.
    QVERIFY(!m_chrome->isMaximized());
    QCOMPARE(maximizeButton()->accessibleName(), QStringLiteral("最大化"));

    // Maximized by other means: the host's call updates the button.
    QVERIFY(m_host->sendMaximized(ChannelValue(true)));
    QVERIFY(m_chrome->isMaximized());
    QCOMPARE(maximizeButton()->accessibleName(), QStringLiteral("还原窗口"));

    // Not a bool: an error answer, the state unchanged.
    QVERIFY(!m_host->sendMaximized(ChannelValue(1)));
    QVERIFY(m_chrome->isMaximized());

    // A toggle answered with none keeps the state; a bool replaces it.
    m_host->toggleAnswer = ChannelValue();
    // Called directly and awaited, because an answer of none changes nothing on the button that a
    // retry could wait for. The next toggle goes through the button and has a visible change, so
    // it can be retried.
    test::awaitTask(m_chrome->toggleMaximize());
    QVERIFY(m_chrome->isMaximized());
    m_host->toggleAnswer = ChannelValue(false);
    QTest::mouseClick(maximizeButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_chrome->isMaximized());
    QCOMPARE(maximizeButton()->accessibleName(), QStringLiteral("最大化"));

    QTest::mouseClick(m_frame->findChild<QAbstractButton *>(QStringLiteral("window-minimize")), Qt::LeftButton);
    QTRY_VERIFY(m_host->calls.contains(QStringLiteral("minimize")));
  }

  void theTitleBarCarriesItsElementKeys() {
    for (const char *name : {"window-app-title", "window-minimize", "window-maximize", "window-close-or-back"}) {
      // The name is passed as the message, so a failure says which element is missing.
      QVERIFY2(m_frame->findChild<QWidget *>(QString::fromLatin1(name)), name);
    }
    QCOMPARE(m_frame->titleBar()->height(), shell::DesktopWindowFrame::kTitleBarHeight);
    auto *title = m_frame->findChild<shell::TitleText *>(QStringLiteral("window-app-title"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("澄溪环保AI 企业版"));
    QCOMPARE(title->shownText(), title->text());

    // A window too narrow for the title: one line, cut with an ellipsis.
    m_window->resize(46 + 46 + 48 + 12 + 12 + title->fontMetrics().horizontalAdvance(QStringLiteral("澄溪")), 600);
    // The window is 164 pixels plus the width of two characters, too little for a title of ten.
    // The cut happens when the new layout arrives, hence the retry. U+2026 is a single character,
    // not three dots.
    QTRY_VERIFY(title->shownText().endsWith(QChar(0x2026)));
    QVERIFY(title->shownText().size() < title->text().size());
    // Only the shown text is shortened; text() keeps the full title.
    QCOMPARE(title->text(), QStringLiteral("澄溪环保AI 企业版"));
  }

  // ---- The host's side ----

  void theHostAnswersTheChannel() {
    // The messenger instance is shared by the whole process. This test puts a new one in place for
    // the real host and restores the old one at the end, so handlers set here do not reach other
    // tests.
    auto previous = BinaryMessenger::instancePtr();
    BinaryMessenger::setInstance(BinaryMessenger::create());
    QStringList reported;
    // Plays the application's end: what the host reports on its own arrives here, while the plain
    // channel below carries calls to the host.
    MethodChannel(kChannel, platform::applicationCallbackMessenger())
        .setMethodCallHandler([&reported](const MethodCall &call) -> MethodResult {
          reported << call.method + QLatin1Char('=') + (call.arguments.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
          return MethodResult::success();
        });
    {
      // The inner scope destroys the window before the previous messenger is put back.
      QWidget window;
      window.resize(400, 300);
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      host::installWindowChromeHost(&window);
      const MethodChannel channel(kChannel);

      // Nothing is reported before "initialize".
      window.resize(420, 300);
      test::settle();
      QVERIFY(reported.isEmpty());

      const ChannelValue initialized = test::awaitTask(channel.invokeMethod(QStringLiteral("initialize")));
      // The real host answers with a bool, the current state, and this window is not maximized.
      QVERIFY(initialized.isBool());
      QVERIFY(!initialized.toBool());
      QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
      // In Qt, setWindowFlags() hides a window that is showing, so a window made frameless after
      // show() has to be visible again by the time "initialize" is answered.
      QVERIFY(window.isVisible());

      window.resize(500, 320);
      // The same kind of resize that went unreported before "initialize" is now reported, even
      // though the state is still false.
      QTRY_VERIFY(reported.contains(QStringLiteral("maximized=false")));

      const ChannelValue toggled = test::awaitTask(channel.invokeMethod(QStringLiteral("toggleMaximize")));
      QVERIFY(toggled.isBool());
      // Compared with the window itself rather than with true, so the check also holds on a
      // platform that does not maximize.
      QCOMPARE(toggled.toBool(), window.isMaximized());

      // A method the host does not know ends in MissingPluginException, not in an empty success
      // that would look like a call carried out.
      QVERIFY_THROWS_EXCEPTION(platform::MissingPluginException,
                               test::awaitTask(channel.invokeMethod(QStringLiteral("fullscreen"))));

      test::awaitTask(channel.invokeMethod(QStringLiteral("close")));
      // The answer to "close" may come before the window has gone, so its disappearance is
      // retried.
      QTRY_VERIFY(!window.isVisible());
      MethodChannel(kChannel).setMethodCallHandler(nullptr);
    }
    // This handler writes to the local `reported` and must be gone before the function returns.
    MethodChannel(kChannel, platform::applicationCallbackMessenger()).setMethodCallHandler(nullptr);
    BinaryMessenger::setInstance(previous);
  }

  // The program installs the host before it shows the window; "initialize" arrives from the event
  // loop once the window is up, and must not hide and map it again.
  void aWindowShownAfterTheHostIsNeverHiddenByInitialize() {
    auto previous = BinaryMessenger::instancePtr();
    BinaryMessenger::setInstance(BinaryMessenger::create());
    {
      QWidget window;
      window.resize(400, 300);
      host::installWindowChromeHost(&window);
      int hides = 0;
      // A local class cannot have Q_OBJECT, but overriding the virtual eventFilter() does not need
      // it. Returning false lets each event go on to the window.
      struct HideCounter : QObject {
        int *count;
        explicit HideCounter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override {
          if (event->type() == QEvent::Hide) ++*count;
          return false;
        }
      } counter(&hides);
      // Installed before show(), so everything from the first showing to the end of "initialize"
      // is counted.
      window.installEventFilter(&counter);
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      test::awaitTask(MethodChannel(kChannel).invokeMethod(QStringLiteral("initialize")));
      QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
      QVERIFY(window.isVisible());
      // isVisible() alone would also pass for a window that was hidden and shown again; zero hides
      // proves it stayed up throughout.
      QCOMPARE(hides, 0);
      window.removeEventFilter(&counter);
      MethodChannel(kChannel).setMethodCallHandler(nullptr);
    }
    BinaryMessenger::setInstance(previous);
  }

 private:
  // Looked up by object name on each call, so a test does not hold on to a button across changes
  // of the frame.
  QAbstractButton *trailing() const {
    return m_frame->findChild<QAbstractButton *>(QStringLiteral("window-close-or-back"));
  }
  QAbstractButton *maximizeButton() const {
    return m_frame->findChild<QAbstractButton *>(QStringLiteral("window-maximize"));
  }

  // Starts a task and lets it run on by itself; QCoro keeps a coroutine going after its Task
  // object is dropped. `done` must outlive the task, so callers wait for it to turn true before
  // they return.
  template <typename T>
  static void detached(QCoro::Task<T> task, bool *done) {
    // This lambda captures nothing and takes what it needs as parameters. The closure is gone at
    // the end of the statement, while the parameters live in the coroutine frame.
    [](QCoro::Task<T> t, bool *flag) -> QCoro::Task<> {
      co_await std::move(t);
      *flag = true;
    }(std::move(task), done);
  }

  // Declared ahead of the registry that refers to it, so it is destroyed later.
  async::FakeClock m_clock;
  std::unique_ptr<FakeHost> m_host;
  std::unique_ptr<ActivityRegistry> m_activity;
  shell::DesktopWindowChrome *m_chrome = nullptr;
  std::shared_ptr<CloseQuestion> m_question;
  std::unique_ptr<QWidget> m_window;
  // The window's widget tree owns the navigator; the QPointer becomes null when it is destroyed,
  // which cleanup() checks.
  QPointer<kit::Navigator> m_navigator;
  std::unique_ptr<shell::DesktopWindowRouteObserver> m_observer;
  // Owned by m_window through its layout, so it is only valid between init() and cleanup().
  shell::DesktopWindowFrame *m_frame = nullptr;
};

// Q_OBJECT stands in a .cpp file here, so the generated .moc has to be included after the class
// for the slots to be found and run.
VELTRO_TEST_MAIN(ShellChromeTest)
#include "shell_chrome_test.moc"

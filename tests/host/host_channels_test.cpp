// The host's native channels, called the way the application calls them: through a messenger pair and
// the standard codec.

#include "await_task.h"
#include "channels/method_channel.h"
#include "fake_window_services.h"
#include "host/system_services.h"
#include "import_drop_target.h"
#include "member_native_proof_host.h"
#include "native_app_update_host.h"
#include "secure_read_once_guard.h"
#include "test_main.h"
#include "update_request.h"

#include <QMessageAuthenticationCode>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest/QtTest>
#include <filesystem>

using namespace veltro::platform;
using veltro::test::awaitTask;
namespace vh = veltro::host;
namespace ph = veltro::platform::host;
namespace fs = std::filesystem;

namespace veltro::platform {
// Qt Test finds this overload by argument-dependent lookup, so it has to live in the namespace of
// ChannelValue. It gives failed comparisons a readable value. The text is allocated with qstrdup
// because Qt Test frees it with delete[].
char *toString(const ChannelValue &value) { return qstrdup(value.toDebugString().toUtf8().constData()); }
}  // namespace veltro::platform

// Needed for data columns and QFETCH of this type, which go through QVariant. The macro
// specialises a Qt template and so must stand outside any namespace.
Q_DECLARE_METATYPE(veltro::platform::ChannelValue)

namespace {

// What a call through the channel came back with.
struct Outcome {
  // The default is Value, so a call that returns normally has to fill in only the value. The code
  // and message are set for Error alone.
  enum Kind { Value, Error, NotImplemented } kind = Value;
  ChannelValue value;
  QString code;
  QString message;
};

// Waits for the asynchronous call and turns the two channel exceptions into an Outcome, so that
// tests can compare refusals like ordinary values. Any other exception passes through and fails
// the test.
Outcome callOn(const MethodChannel &channel, const QString &method, ChannelValue arguments = {}) {
  Outcome outcome;
  try {
    outcome.value = awaitTask(channel.invokeMethod(method, std::move(arguments)));
  } catch (const PlatformException &e) {
    outcome.kind = Outcome::Error;
    outcome.code = e.code();
    // The message of a platform error is optional; a missing one reads as an empty string.
    outcome.message = e.message().value_or(QString());
  } catch (const MissingPluginException &) {
    // Reached for a method the host does not know and also for a channel whose handler is gone.
    // The tests use it for both, for example for "verify" on the proof channel and for any call
    // after a host object was destroyed.
    outcome.kind = Outcome::NotImplemented;
  }
  return outcome;
}

// Token, nonce and key each have 64 lower-case hexadecimal digits, the form the host accepts. They
// differ from one another, so a proof made with two of them swapped would not match.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kNonce = QStringLiteral("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
// The fixed present, in Unix seconds, that the proof tests hand to the host in place of a clock.
// The expiries are counted from it, so the results do not depend on when the tests run.
constexpr qint64 kNow = 1'700'000'000;

// Without arguments this gives a request the host signs; a test replaces the one part it is about.
// The default expiry of 60 seconds ahead lies inside the accepted span of 1 to 90 seconds.
ChannelValue proofArguments(ChannelValue platform = "windows", ChannelValue token = kToken, ChannelValue nonce = kNonce,
                            ChannelValue expires = kNow + 60) {
  return ChannelValue::map({{"platform", std::move(platform)},
                            {"tokenSha256", std::move(token)},
                            {"nonce", std::move(nonce)},
                            {"expiresUnixSeconds", std::move(expires)}});
}

// Computes the proof independently of the host. The message is five lines joined by newlines with
// none at the end: a fixed label, the platform, the token, the nonce and the expiry in decimal.
// Token and nonce enter as hexadecimal text, whereas the key is decoded first, its 64 digits
// giving 32 bytes. The HMAC-SHA256 comes out as 64 lower-case digits, so any change of order,
// separator or case on the host's side shows up.
QString expectedProof(qint64 expires) {
  const QByteArray message = "veltro.member.read_once.v1\nwindows\n" + kToken.toUtf8() + "\n" + kNonce.toUtf8() + "\n" +
                             QByteArray::number(expires);
  return QString::fromLatin1(
      QMessageAuthenticationCode::hash(message, QByteArray::fromHex(kKey.toLatin1()), QCryptographicHash::Sha256).toHex());
}

// Replaces whatever the file held before and returns false when it cannot be opened. The file is
// closed before it returns, which matters for scripts: Linux refuses to execute a file that is
// still open for writing.
bool writeFile(const QString &path, const QByteArray &content, bool executable = false) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.write(content);
  file.close();
  if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
  return true;
}

}  // namespace

// Runs the host objects and the application's side in one process. Each test builds its own host
// object on the messengers that init made and talks to it through a MethodChannel of the same
// name. Windows are declared before the objects that watch them, so that those objects are
// destroyed first.
class HostChannelsTest : public QObject {
  Q_OBJECT

  // The application calls the host on m_messenger; the host calls the application on m_toApp, whose
  // peer m_appCallbacks holds the application's handlers.
  std::shared_ptr<BinaryMessenger> m_messenger;
  std::shared_ptr<BinaryMessenger> m_toApp;
  std::shared_ptr<BinaryMessenger> m_appCallbacks;

 private Q_SLOTS:
  // Some tests close or destroy the last visible window. Qt would then quit the application by
  // default, which would disturb the event loops that later tests wait in.
  void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }

  // Qt Test calls this before each test function and before each data row. Fresh messengers mean
  // that a handler registered in one test cannot answer in the next.
  void init() {
    m_messenger = BinaryMessenger::create();
    std::tie(m_toApp, m_appCallbacks) = BinaryMessenger::createPair();
  }

  // Native proof

  void proofSigns_data() {
    QTest::addColumn<qint64>("expires");
    // The first two rows are the edges of the accepted span: 1 and 90 seconds ahead are signed,
    // while proofRefusesArguments shows that 0 and 91 are not.
    QTest::newRow("one second ahead") << kNow + 1;
    QTest::newRow("ninety seconds ahead") << kNow + 90;
    QTest::newRow("thirty seconds ahead") << qint64(kNow + 30);
  }
  void proofSigns() {
    QFETCH(qint64, expires);
    // The clock is passed in as a function, so the host compares the expiry with kNow and not with
    // the real time.
    vh::MemberNativeProofHost proof(m_messenger, kKey, [] { return kNow; });
    MethodChannel app(vh::MemberNativeProofHost::kChannel.toString(), m_messenger);
    const Outcome outcome = callOn(app, QStringLiteral("sign"), proofArguments("windows", kToken, kNonce, expires));
    QCOMPARE(outcome.kind, Outcome::Value);
    QCOMPARE(outcome.value, ChannelValue(expectedProof(expires)));
  }

  void proofExpiryAsInt64() {
    // An expiry sent as a 64-bit integer is the same integer.
    const qint64 later = 5'000'000'000;
    // 5,000,000,000 does not fit into 32 bits, unlike the expiries near kNow in the other tests,
    // so a narrowing conversion would be noticed here. The static function takes the present time
    // as a number and needs no messenger; the expiry is 10 seconds ahead of it and thus within the
    // span.
    const MethodResult result = vh::MemberNativeProofHost::sign(
        proofArguments("windows", kToken, kNonce, ChannelValue(later)), kKey, later - 10);
    QVERIFY(result.isSuccess());
    // A SHA-256 result of 32 bytes is 64 hexadecimal digits.
    QCOMPARE(result.value().toString().size(), 64);
  }

  // Apart from the first two rows, which are no map at all, each row spoils one part of an
  // otherwise acceptable request, so a refusal can be traced to that part.
  void proofRefusesArguments_data() {
    QTest::addColumn<ChannelValue>("arguments");
    QTest::newRow("no map") << ChannelValue("sign");
    QTest::newRow("null") << ChannelValue();
    QTest::newRow("other platform") << proofArguments("linux");
    QTest::newRow("platform in capitals") << proofArguments("Windows");
    QTest::newRow("token too short") << proofArguments("windows", kToken.left(63));
    QTest::newRow("token in capitals") << proofArguments("windows", kToken.toUpper());
    // The letter g takes the place of the last digit, so the length is still 64 and only the check
    // of the characters can refuse it.
    QTest::newRow("nonce not hexadecimal") << proofArguments("windows", kToken, QString(kNonce.left(63) + u'g'));
    QTest::newRow("nonce too long") << proofArguments("windows", kToken, QString(kNonce + u'0'));
    QTest::newRow("token missing") << ChannelValue::map({{"platform", "windows"}, {"nonce", kNonce}, {"expiresUnixSeconds", kNow + 10}});
    // The expiry must lie strictly after the present; an expiry equal to it already counts as
    // past.
    QTest::newRow("expiry now") << proofArguments("windows", kToken, kNonce, kNow);
    QTest::newRow("expiry past") << proofArguments("windows", kToken, kNonce, kNow - 5);
    QTest::newRow("expiry 91 s ahead") << proofArguments("windows", kToken, kNonce, kNow + 91);
    // Here and in the next row the number itself, 10 seconds ahead, would be accepted. The refusal
    // is about the type: the expiry has to arrive as an integer.
    QTest::newRow("expiry as text") << proofArguments("windows", kToken, kNonce, QString::number(kNow + 10));
    QTest::newRow("expiry as double") << proofArguments("windows", kToken, kNonce, double(kNow + 10));
  }
  void proofRefusesArguments() {
    QFETCH(ChannelValue, arguments);
    vh::MemberNativeProofHost proof(m_messenger, kKey, [] { return kNow; });
    MethodChannel app(vh::MemberNativeProofHost::kChannel.toString(), m_messenger);
    const Outcome outcome = callOn(app, QStringLiteral("sign"), arguments);
    QCOMPARE(outcome.kind, Outcome::Error);
    // All the refusals share one code and one message, so the caller does not learn which argument
    // was wrong.
    QCOMPARE(outcome.code, QStringLiteral("PROOF_INVALID"));
    QCOMPARE(outcome.message, QStringLiteral("发行证明参数无效"));
  }

  // A usable key has exactly 64 lower-case hexadecimal digits; the rows break the length downwards
  // and upwards, the case, and the presence of a key.
  void proofWithoutUsableKey_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("empty") << QString();
    QTest::newRow("63 characters") << kKey.left(63);
    QTest::newRow("capitals") << kKey.toUpper();
    QTest::newRow("65 characters") << QString(kKey + u'0');
  }
  void proofWithoutUsableKey() {
    QFETCH(QString, key);
    vh::MemberNativeProofHost proof(m_messenger, key, [] { return kNow; });
    MethodChannel app(vh::MemberNativeProofHost::kChannel.toString(), m_messenger);
    // The arguments are the valid defaults, so the error can come only from the key. It has its
    // own code, distinct from the one for bad arguments, and the channel still answers instead of
    // seeming absent.
    const Outcome outcome = callOn(app, QStringLiteral("sign"), proofArguments());
    QCOMPARE(outcome.kind, Outcome::Error);
    QCOMPARE(outcome.code, QStringLiteral("PROOF_UNAVAILABLE"));
    QCOMPARE(outcome.message, QStringLiteral("发行证明不可用"));
  }

  void proofOtherMethods() {
    vh::MemberNativeProofHost proof(m_messenger, kKey, [] { return kNow; });
    MethodChannel app(vh::MemberNativeProofHost::kChannel.toString(), m_messenger);
    // The arguments would do for "sign"; only the method name differs.
    QCOMPARE(callOn(app, QStringLiteral("verify"), proofArguments()).kind, Outcome::NotImplemented);
  }

  // Import drop

  void dropStartsDisabledAndFollowsSetEnabled() {
    QWidget view;
    vh::ImportDropTarget target(&view, m_messenger, m_toApp);
    MethodChannel app(vh::ImportDropTarget::kChannel.toString(), m_messenger);
    // Constructing the target must not open the view for drops; the application has to ask for it
    // first.
    QVERIFY(!view.acceptDrops());

    Outcome outcome = callOn(app, QStringLiteral("setEnabled"), true);
    QCOMPARE(outcome.kind, Outcome::Value);
    // A successful setEnabled has nothing to report and answers null.
    QVERIFY(outcome.value.isNull());
    QVERIFY(view.acceptDrops());
    QVERIFY(target.isEnabled());

    callOn(app, QStringLiteral("setEnabled"), false);
    QVERIFY(!view.acceptDrops());

    // The argument must be a bare boolean. A map holding the right value is refused, and the state
    // stays disabled as the call before left it.
    outcome = callOn(app, QStringLiteral("setEnabled"), ChannelValue::map({{"enabled", true}}));
    QCOMPARE(outcome.kind, Outcome::Error);
    QCOMPARE(outcome.code, QStringLiteral("INVALID_ARGUMENT"));
    QCOMPARE(outcome.message, QStringLiteral("Expected enabled state"));
    QVERIFY(!target.isEnabled());

    // dropPaths travels from the host to the application, so the host does not answer it when it
    // is called in the other direction.
    QCOMPARE(callOn(app, QStringLiteral("dropPaths"), ChannelValue()).kind, Outcome::NotImplemented);
  }

  void dropSendsPathsOnlyWhileEnabled() {
    QWidget view;
    vh::ImportDropTarget target(&view, m_messenger, m_toApp);
    MethodChannel app(vh::ImportDropTarget::kChannel.toString(), m_messenger);
    QList<ChannelValue> received;
    // The channel object is a temporary and is gone after this statement, yet the handler stays in
    // place for the calls that follow. The handler answers success so that the host's call
    // completes.
    MethodChannel(app.name(), m_appCallbacks).setMethodCallHandler([&received](MethodCall call) {
      if (call.method == u"dropPaths") received << call.arguments;
      return MethodResult::success();
    });

    QMimeData data;
    // The middle address is not a local file and must be left out, while the other two keep their
    // order. The Chinese characters and the space check that the paths arrive decoded and not
    // percent-encoded.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/data/二号/b.pdf")), QUrl(QStringLiteral("https://example.invalid/x")),
                  QUrl::fromLocalFile(QStringLiteral("/data/a folder"))});
    // Plays a drag onto the view and returns whether the enter and the drop were accepted. The
    // enter has to go first, because Qt Widgets passes a drop to the widget that accepted the
    // enter before it. sendEvent delivers at once, so the flags can be read directly afterwards.
    const auto drop = [&] {
      QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&view, &enter);
      QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&view, &dropEvent);
      return std::make_pair(enter.isAccepted(), dropEvent.isAccepted());
    };

    // Disabled: the view refuses the drop and nothing is sent.
    auto [entered, dropped] = drop();
    QVERIFY(!entered);
    QVERIFY(!dropped);
    // Messages to the application arrive asynchronously. Without letting them settle, the list
    // could be empty just because nothing had been delivered yet.
    veltro::test::settle();
    QVERIFY(received.isEmpty());

    callOn(app, QStringLiteral("setEnabled"), true);
    std::tie(entered, dropped) = drop();
    QVERIFY(entered);
    QVERIFY(dropped);
    // The drop event has returned by now, but its message may still be on its way, so the
    // comparison is repeated until it arrives or the wait runs out.
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.first(), ChannelValue::list({QStringLiteral("/data/二号/b.pdf"), QStringLiteral("/data/a folder")}));
  }

  void dropTargetGoneStopsAnswering() {
    QWidget view;
    MethodChannel app(vh::ImportDropTarget::kChannel.toString(), m_messenger);
    {
      vh::ImportDropTarget target(&view, m_messenger, m_toApp);
      callOn(app, QStringLiteral("setEnabled"), true);
      QVERIFY(view.acceptDrops());
    }
    // The target died before its view, at the end of the inner scope. It must undo what it did to
    // the view and take its handler off the channel, which the next call shows.
    QVERIFY(!view.acceptDrops());
    QCOMPARE(callOn(app, QStringLiteral("setEnabled"), true).kind, Outcome::NotImplemented);

    // A view destroyed first is simply forgotten.
    auto *shortLived = new QWidget;
    // The opposite order: the view dies while the target lives. The target must not touch the
    // deleted view, but it goes on answering and keeps its enabled state.
    vh::ImportDropTarget target(shortLived, m_messenger, m_toApp);
    delete shortLived;
    QCOMPARE(callOn(app, QStringLiteral("setEnabled"), true).kind, Outcome::Value);
    QVERIFY(target.isEnabled());
  }

  // Read-once guard

  void readOnceSessionLifecycle() {
    QWidget window;
    auto state = std::make_shared<veltro::test::FakeWindowState>();
    // The guard is destroyed together with its window, as readOnceWindowDestroyed shows. As a
    // local object it must therefore be declared after the window, so that it goes first. The test
    // keeps its own reference to the state for the checks below.
    vh::SecureReadOnceGuard guard(&window, m_messenger, m_toApp, std::make_unique<veltro::test::FakeWindowServices>(state));
    MethodChannel app(vh::SecureReadOnceGuard::kChannel.toString(), m_messenger);
    QList<ChannelValue> interruptions;
    MethodChannel(app.name(), m_appCallbacks).setMethodCallHandler([&interruptions](MethodCall call) {
      if (call.method == u"interrupted") interruptions << call.arguments;
      return MethodResult::success();
    });
    // Builds the answer that acquire and verify share: whether protection holds, and the session
    // it concerns, with 0 for none.
    const auto protectedAnswer = [](bool p, qint64 id) { return ChannelValue::map({{"protected", p}, {"sessionId", id}}); };

    QCOMPARE(callOn(app, QStringLiteral("acquire")).value, protectedAnswer(true, 1));
    QCOMPARE(state->affinity, ph::kAffinityExcludeFromCapture);
    QVERIFY(guard.isChecking());
    QVERIFY(guard.overlay()->isHidden());
    // The exclusion must be followed by at least one compositor flush; how many there are is left
    // open.
    QVERIFY(state->flushes > 0);

    // One session at a time.
    QCOMPARE(callOn(app, QStringLiteral("acquire")).value, protectedAnswer(false, 0));
    // The refused second acquire did no harm to the first session, which still verifies as
    // protected.
    QCOMPARE(callOn(app, QStringLiteral("verify"), ChannelValue::map({{"sessionId", 1}})).value, protectedAnswer(true, 1));
    // An id that does not match, or is missing as in the next line, gives an unprotected answer
    // that still names the active session, 1.
    QCOMPARE(callOn(app, QStringLiteral("verify"), ChannelValue::map({{"sessionId", 7}})).value, protectedAnswer(false, 1));
    QCOMPARE(callOn(app, QStringLiteral("verify")).value, protectedAnswer(false, 1));
    // Releasing with a foreign id answers false and ends nothing; the release with id 1 that
    // follows can still succeed.
    QCOMPARE(callOn(app, QStringLiteral("release"), ChannelValue::map({{"sessionId", 7}})).value, ChannelValue(false));

    QCOMPARE(callOn(app, QStringLiteral("release"), ChannelValue::map({{"sessionId", 1}})).value, ChannelValue(true));
    QCOMPARE(state->affinity, ph::kAffinityNone);
    QVERIFY(!guard.isChecking());
    QVERIFY(guard.overlay()->isHidden());
    // Zero stands for no session, which is also the id that acquire and verify report from here
    // until the next grant.
    QCOMPARE(guard.activeSession(), qint64(0));
    QCOMPARE(callOn(app, QStringLiteral("verify"), ChannelValue::map({{"sessionId", 1}})).value, protectedAnswer(false, 0));

    // Sessions are numbered per run of the host.
    QCOMPARE(callOn(app, QStringLiteral("acquire")).value, protectedAnswer(true, 2));
    // An ordinary release is not reported to the application as an interruption.
    QVERIFY(interruptions.isEmpty());
    QCOMPARE(callOn(app, QStringLiteral("unknown")).kind, Outcome::NotImplemented);
  }

  // Each row has one condition wrong and the other right, so each is shown to be enough for a
  // refusal.
  void readOnceNotGranted_data() {
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<bool>("foreground");
    QTest::newRow("minimised") << true << true;
    QTest::newRow("in the background") << false << false;
  }
  void readOnceNotGranted() {
    QFETCH(bool, minimized);
    QFETCH(bool, foreground);
    QWidget window;
    auto state = std::make_shared<veltro::test::FakeWindowState>();
    state->minimized = minimized;
    state->foreground = foreground;
    vh::SecureReadOnceGuard guard(&window, m_messenger, m_toApp, std::make_unique<veltro::test::FakeWindowServices>(state));
    MethodChannel app(vh::SecureReadOnceGuard::kChannel.toString(), m_messenger);
    QCOMPARE(callOn(app, QStringLiteral("acquire")).value, ChannelValue::map({{"protected", false}, {"sessionId", 0}}));
    // The request is turned down before the affinity is touched. Because no session was begun, the
    // next successful acquire still gets id 1; compare readOnceGivesProtectionBack, where the
    // failure comes later and the next id is 2.
    QCOMPARE(state->affinity, ph::kAffinityNone);
    // A refusal numbers no session.
    state->minimized = false;
    state->foreground = true;
    QCOMPARE(callOn(app, QStringLiteral("acquire")).value, ChannelValue::map({{"protected", true}, {"sessionId", 1}}));
  }

  // In these rows the window is visible and in front, so acquire begins a session and only then
  // finds that it cannot protect it. What follows depends on whether the affinity can be set back:
  // only the last row refuses that as well.
  void readOnceGivesProtectionBack_data() {
    QTest::addColumn<bool>("exclusionAvailable");
    QTest::addColumn<bool>("composition");
    QTest::addColumn<bool>("topLevel");
    QTest::addColumn<bool>("refuseExclusion");
    QTest::addColumn<bool>("refuseRestore");
    QTest::newRow("system without exclusion") << false << true << true << false << false;
    QTest::newRow("composition off") << true << false << true << false << false;
    QTest::newRow("child window") << true << true << false << false << false;
    QTest::newRow("exclusion refused") << true << true << true << true << false;
    QTest::newRow("exclusion and restore refused") << true << true << true << true << true;
  }
  void readOnceGivesProtectionBack() {
    QFETCH(bool, exclusionAvailable);
    QFETCH(bool, composition);
    QFETCH(bool, topLevel);
    QFETCH(bool, refuseExclusion);
    QFETCH(bool, refuseRestore);
    QWidget window;
    auto state = std::make_shared<veltro::test::FakeWindowState>();
    state->exclusionAvailable = exclusionAvailable;
    state->composition = composition;
    state->topLevel = topLevel;
    state->refuseExclusion = refuseExclusion;
    state->refuseRestore = refuseRestore;
    vh::SecureReadOnceGuard guard(&window, m_messenger, m_toApp, std::make_unique<veltro::test::FakeWindowServices>(state));
    MethodChannel app(vh::SecureReadOnceGuard::kChannel.toString(), m_messenger);
    QList<ChannelValue> interruptions;
    MethodChannel(app.name(), m_appCallbacks).setMethodCallHandler([&interruptions](MethodCall call) {
      if (call.method == u"interrupted") interruptions << call.arguments;
      return MethodResult::success();
    });
    const Outcome outcome = callOn(app, QStringLiteral("acquire"));
    // A session whose affinity cannot be set back is not closed, since the host could no longer
    // vouch for the window's state. It keeps id 1 and counts as interrupted, and the application
    // is told about it although acquire itself already answered unprotected.
    if (refuseRestore) {
      // Not even giving back works: the numbered session stays, interrupted, behind the overlay.
      QCOMPARE(outcome.value, ChannelValue::map({{"protected", false}, {"sessionId", 1}}));
      QVERIFY(guard.isInterrupted());
      QVERIFY(!guard.overlay()->isHidden());
      QTRY_COMPARE(interruptions.size(), 1);
      QCOMPARE(interruptions.first(), ChannelValue::map({{"sessionId", 1}}));
      return;
    }
    QCOMPARE(outcome.value, ChannelValue::map({{"protected", false}, {"sessionId", 0}}));
    QCOMPARE(guard.activeSession(), qint64(0));
    QVERIFY(!guard.isChecking());
    QVERIFY(guard.overlay()->isHidden());
    QCOMPARE(state->affinity, ph::kAffinityNone);
    // Gives a stray interruption message time to arrive before its absence is checked.
    veltro::test::settle();
    QVERIFY(interruptions.isEmpty());
    // The refused attempt used up its number.
    state->exclusionAvailable = state->composition = state->topLevel = true;
    state->refuseExclusion = false;
    QCOMPARE(callOn(app, QStringLiteral("acquire")).value, ChannelValue::map({{"protected", true}, {"sessionId", 2}}));
  }

  void readOnceInterruptions_data() {
    QTest::addColumn<int>("trigger");
    QTest::newRow("minimised") << 0;
    QTest::newRow("deactivated") << 1;
    QTest::newRow("focus moves to another window") << 2;
    // This row covers a change that comes with no event at all, in contrast to the other four.
    QTest::newRow("check timer finds the affinity gone") << 3;
    QTest::newRow("screen set changes") << 4;
  }
  void readOnceInterruptions() {
    QFETCH(int, trigger);
    QWidget window;
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    // The activation must be complete before the session starts. Otherwise a late focus event from
    // the window system could interrupt the session in place of the trigger under test.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // This widget is never shown; it only serves as a focus target that belongs to a different
    // window.
    QWidget other;
    auto state = std::make_shared<veltro::test::FakeWindowState>();
    vh::SecureReadOnceGuard guard(&window, m_messenger, m_toApp, std::make_unique<veltro::test::FakeWindowServices>(state));
    MethodChannel app(vh::SecureReadOnceGuard::kChannel.toString(), m_messenger);
    QList<ChannelValue> interruptions;
    MethodChannel(app.name(), m_appCallbacks).setMethodCallHandler([&interruptions](MethodCall call) {
      if (call.method == u"interrupted") interruptions << call.arguments;
      return MethodResult::success();
    });
    QCOMPARE(callOn(app, QStringLiteral("acquire")).value, ChannelValue::map({{"protected", true}, {"sessionId", 1}}));

    switch (trigger) {
      case 0:
        // Both sides are changed: the flag makes the fake report a minimised window, and
        // setWindowState makes Qt send the state change that the guard can react to.
        state->minimized = true;
        window.setWindowState(Qt::WindowMinimized);
        break;
      case 1: {
        // The fake goes on reporting a foreground window, so the event alone must be enough to
        // interrupt.
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&window, &deactivate);
        break;
      }
      case 2:
        // Emits the application's signal directly, with the focus going to a widget outside the
        // guarded window.
        Q_EMIT qApp->focusChanged(nullptr, &other);
        break;
      case 3:
        // Changes the state behind the guard's back. Only its repeated check can notice, so the
        // wait below has to be longer than the interval of that check.
        state->affinity = ph::kAffinityNone;
        break;
      case 4:
        // The signal carries the screen that is already the primary one. The guard must react to
        // the signal itself and not look for a difference between screens.
        Q_EMIT qApp->primaryScreenChanged(QGuiApplication::primaryScreen());
        break;
    }
    // The wait covers both the asynchronous message and, for the timer row, the time until the
    // next check.
    QTRY_COMPARE(interruptions.size(), 1);
    QCOMPARE(interruptions.first(), ChannelValue::map({{"sessionId", 1}}));
    QVERIFY(guard.isInterrupted());
    QVERIFY(!guard.overlay()->isHidden());
    // The overlay must cover the whole inside of the window. Its geometry is in the window's
    // coordinates, so it equals rect(), here 300 by 200 at the origin when the window system keeps
    // the requested size.
    QCOMPARE(guard.overlay()->geometry(), window.rect());

    // Interrupted once; the overlay follows the window while interrupted.
    QEvent deactivate(QEvent::WindowDeactivate);
    // A second cause arrives during the interruption. It must not send a second message, which the
    // count after settling confirms.
    QCoreApplication::sendEvent(&window, &deactivate);
    window.resize(500, 400);
    QCOMPARE(guard.overlay()->geometry(), window.rect());
    state->minimized = false;
    // The window's condition is put right again, yet verify stays unprotected: an interruption
    // holds for the rest of the session, and only a release followed by a new acquire gives
    // protection back.
    state->affinity = ph::kAffinityExcludeFromCapture;
    QCOMPARE(callOn(app, QStringLiteral("verify"), ChannelValue::map({{"sessionId", 1}})).value,
             ChannelValue::map({{"protected", false}, {"sessionId", 1}}));
    veltro::test::settle();
    QCOMPARE(interruptions.size(), 1);

    // Released, the session ends and the overlay goes.
    QCOMPARE(callOn(app, QStringLiteral("release"), ChannelValue::map({{"sessionId", 1}})).value, ChannelValue(true));
    QVERIFY(guard.overlay()->isHidden());
    QCOMPARE(state->affinity, ph::kAffinityNone);
  }

  void readOnceReleaseThatCannotRestore() {
    QWidget window;
    auto state = std::make_shared<veltro::test::FakeWindowState>();
    vh::SecureReadOnceGuard guard(&window, m_messenger, m_toApp, std::make_unique<veltro::test::FakeWindowServices>(state));
    MethodChannel app(vh::SecureReadOnceGuard::kChannel.toString(), m_messenger);
    // The messages themselves are not examined here; the handler only gives the guard's calls an
    // answer.
    MethodChannel(app.name(), m_appCallbacks).setMethodCallHandler([](MethodCall) { return MethodResult::success(); });
    QCOMPARE(callOn(app, QStringLiteral("acquire")).value, ChannelValue::map({{"protected", true}, {"sessionId", 1}}));
    // Set only after the acquire, so the exclusion is in force and it is the way back that fails.
    state->refuseRestore = true;
    // The release answers false and the session lives on with its id, its overlay and its running
    // check. The caller can therefore repeat the release with the same id, which succeeds as soon
    // as the affinity can be set back.
    QCOMPARE(callOn(app, QStringLiteral("release"), ChannelValue::map({{"sessionId", 1}})).value, ChannelValue(false));
    QCOMPARE(guard.activeSession(), qint64(1));
    QVERIFY(!guard.overlay()->isHidden());
    QVERIFY(guard.isChecking());
    state->refuseRestore = false;
    QCOMPARE(callOn(app, QStringLiteral("release"), ChannelValue::map({{"sessionId", 1}})).value, ChannelValue(true));
  }

  void readOnceWindowDestroyed() {
    auto *window = new QWidget;
    auto state = std::make_shared<veltro::test::FakeWindowState>();
    // The test keeps no pointer to the guard, because the window takes it along when it is
    // deleted.
    new vh::SecureReadOnceGuard(window, m_messenger, m_toApp, std::make_unique<veltro::test::FakeWindowServices>(state));
    MethodChannel app(vh::SecureReadOnceGuard::kChannel.toString(), m_messenger);
    QCOMPARE(callOn(app, QStringLiteral("acquire")).value, ChannelValue::map({{"protected", true}, {"sessionId", 1}}));
    delete window;
    // Destroying the window in the middle of a session must still put the affinity back. The state
    // can be read here because the test shares its ownership with the destroyed fake.
    QCOMPARE(state->affinity, ph::kAffinityNone);
    // The guard also took its handler off the channel; a handler left behind would refer to a
    // deleted object.
    QCOMPARE(callOn(app, QStringLiteral("verify"), ChannelValue::map({{"sessionId", 1}})).kind, Outcome::NotImplemented);
  }

  void readOnceOnThisSystemNeverClaimsProtection() {
    QWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    // The window is visible and active, so the refusal expected below cannot be put down to its
    // being minimised or in the background.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Uses the services of the system the tests run on in place of the fake. The expectation is a
    // refusal that leaves no session and no overlay behind.
    vh::SecureReadOnceGuard guard(&window, m_messenger, m_toApp, ph::WindowServices::forWindow(&window));
    MethodChannel app(vh::SecureReadOnceGuard::kChannel.toString(), m_messenger);
    QCOMPARE(callOn(app, QStringLiteral("acquire")).value, ChannelValue::map({{"protected", false}, {"sessionId", 0}}));
    QVERIFY(guard.overlay()->isHidden());
    QCOMPARE(guard.activeSession(), qint64(0));
  }

  // Update channel

  void availableBytesAnswersFreeSpace() {
    QTemporaryDir dir;
    QWidget window;
    // The empty launch settings are enough, because this method starts nothing.
    vh::NativeAppUpdateHost update(&window, m_messenger, {});
    MethodChannel app(vh::NativeAppUpdateHost::kChannel.toString(), m_messenger);
    const Outcome outcome = callOn(app, QStringLiteral("availableBytes"), ChannelValue::map({{"directory", dir.path()}}));
    QCOMPARE(outcome.kind, Outcome::Value);
    QVERIFY(outcome.value.isInt());
    // Compares with the space available to an ordinary user, which can be less than the free space
    // of the file system.
    const auto expected = static_cast<qint64>(fs::space(dir.path().toStdString()).available);
    // Other processes write to the disk between the two measurements, so a difference below 64 MiB
    // (64 shifted left by 20 bits, 67,108,864 bytes) is tolerated.
    QVERIFY(qAbs(outcome.value.toInt64() - expected) < (qint64(64) << 20));
  }

  void availableBytesRefuses_data() {
    QTest::addColumn<ChannelValue>("arguments");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    const QString invalidCode = QStringLiteral("UPDATE_INVALID_DIRECTORY");
    const QString invalidText = QStringLiteral("更新目录无效");
    QTest::newRow("no arguments") << ChannelValue() << invalidCode << invalidText;
    // The value names a usual folder, but under another key, so it counts as missing.
    QTest::newRow("directory missing") << ChannelValue::map({{"folder", "/tmp"}}) << invalidCode << invalidText;
    QTest::newRow("directory not text") << ChannelValue::map({{"directory", 12}}) << invalidCode << invalidText;
    // Passed on as a C string this path would end at the NUL and read as /tmp, and the space of
    // the wrong folder would be reported. It must be refused as a whole.
    QTest::newRow("directory with NUL") << ChannelValue::map({{"directory", QString(QStringLiteral("/tmp") + QChar(0) + QStringLiteral("x"))}}) << invalidCode
                                        << invalidText;
    // The argument is well formed here and only the measurement fails, which is why the code and
    // the message differ from the other rows.
    QTest::newRow("no such folder") << ChannelValue::map({{"directory", "/nonexistent/veltro/folder"}})
                                    << QStringLiteral("UPDATE_SPACE_FAILED") << QStringLiteral("无法确认可用磁盘空间");
  }
  void availableBytesRefuses() {
    QFETCH(ChannelValue, arguments);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QWidget window;
    vh::NativeAppUpdateHost update(&window, m_messenger, {});
    MethodChannel app(vh::NativeAppUpdateHost::kChannel.toString(), m_messenger);
    const Outcome outcome = callOn(app, QStringLiteral("availableBytes"), arguments);
    QCOMPARE(outcome.kind, Outcome::Error);
    QCOMPARE(outcome.code, code);
    QCOMPARE(outcome.message, message);
  }

  void startInstallerWritesRequestAndStartsHelper() {
    QTemporaryDir dir;
    // The content is never run in this test; only its length and hash matter, because the helper
    // is a script that just records how it was called.
    const QByteArray installerBytes = "fake installer bytes";
    const QString installer = dir.filePath(QStringLiteral("veltro-4.2.6.exe"));
    QVERIFY(writeFile(installer, installerBytes));
    const QString job = dir.filePath(QStringLiteral("windows-install-a1b2"));
    // The application provides the job folder: it must exist already, be empty, and have a name
    // the host accepts. startInstallerRefuses covers the departures from this.
    QVERIFY(QDir().mkdir(job));
    const QString helper = dir.filePath(QStringLiteral("helper.sh"));
    const QString argsFile = dir.filePath(QStringLiteral("helper-args"));
    // Writes the number of arguments, then each argument, then the working directory, one per
    // line. For one argument that gives three lines: 1, the path of the request file, and the job
    // folder.
    QVERIFY(writeFile(helper, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" \"$PWD\" > '" + argsFile.toUtf8() + "'\n", true));

    QWidget window;
    // The settings are the helper, the program to be started again, and the id of the host
    // process. The id 4321 need not belong to a process, since this test only looks for it in the
    // request.
    vh::NativeAppUpdateHost update(&window, m_messenger,
                                     {helper, QStringLiteral("/opt/veltro/corvalane"), 4321});
    MethodChannel app(vh::NativeAppUpdateHost::kChannel.toString(), m_messenger);
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(installerBytes, QCryptographicHash::Sha256).toHex());
    const Outcome outcome = callOn(app, QStringLiteral("startInstaller"),
                                   ChannelValue::map({{"installer", installer},
                                                      {"sha256", sha},
                                                      {"size", installerBytes.size()},
                                                      {"job", job}}));
    QCOMPARE(outcome.kind, Outcome::Value);
    QVERIFY(outcome.value.isNull());

    QFile requestFile(job + QStringLiteral("/request.bin"));
    QVERIFY(requestFile.open(QIODevice::ReadOnly));
    const QByteArray raw = requestFile.readAll();
    // The request is read with the updater's own decoder and not byte by byte, so the test shows
    // that the writing and the reading side agree on the format.
    veltro::update::RequestProblem problem;
    const auto request = veltro::update::decodeUpdateRequest(
        std::span(reinterpret_cast<const std::uint8_t *>(raw.constData()), std::size_t(raw.size())), &problem);
    QVERIFY(request.has_value());
    QCOMPARE(request->hostProcessId, qint64(4321));
    QCOMPARE(request->installerSize, std::uint64_t(installerBytes.size()));
    // The request holds the hash as bytes, so it is turned back into hexadecimal to compare it
    // with what was sent.
    QCOMPARE(QString::fromStdString(ph::toHex(request->installerSha256)), sha);
    QCOMPARE(QString::fromStdString(request->installerPath), installer);
    QCOMPARE(QString::fromStdString(request->programPath), QStringLiteral("/opt/veltro/corvalane"));

    // Reads the file afresh on each call and gives an empty string while it does not exist, which
    // makes it fit for polling.
    const auto helperArgs = [&argsFile] {
      QFile file(argsFile);
      return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // The answer of startInstaller does not wait for the helper to finish. A file that has been
    // created but not yet written has no newline at its end, so the wait passes over that moment
    // too.
    QTRY_VERIFY(helperArgs().endsWith(u'\n'));
    const QStringList lines = helperArgs().split(u'\n', Qt::SkipEmptyParts);
    // The helper gets exactly one argument, the request file, and runs with the job folder as its
    // working directory.
    QCOMPARE(lines, QStringList({QStringLiteral("1"), job + QStringLiteral("/request.bin"), job}));
    // Only the request file was added.
    QCOMPARE(QDir(job).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList{"request.bin"});
  }

  void startInstallerRefuses_data() {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("message");
    // The messages consist of a reason and a number. The number is 0 where the host's own check
    // fails; where the system refuses it is an error number, such as 2 (ENOENT) for a file that is
    // missing and 13 (EACCES) for a helper that may not be executed.
    QTest::newRow("no map") << "no map" << "invalid_request:0";
    QTest::newRow("installer missing") << "no installer key" << "invalid_request:0";
    QTest::newRow("relative installer") << "relative installer" << "invalid_request:0";
    QTest::newRow("installer with ..") << "dotdot installer" << "invalid_request:0";
    QTest::newRow("hash in capitals") << "upper sha" << "invalid_request:0";
    QTest::newRow("hash too short") << "short sha" << "invalid_request:0";
    QTest::newRow("size zero") << "size zero" << "invalid_request:0";
    QTest::newRow("size as text") << "size text" << "invalid_request:0";
    QTest::newRow("relative job") << "relative job" << "invalid_request:0";
    QTest::newRow("no installer file") << "absent installer" << "installer_invalid:2";
    QTest::newRow("installer is a link") << "linked installer" << "installer_invalid:22";
    QTest::newRow("size differs") << "size mismatch" << "installer_size_mismatch:0";
    QTest::newRow("job with another name") << "job name" << "job_invalid:0";
    QTest::newRow("job elsewhere") << "job elsewhere" << "job_invalid:0";
    QTest::newRow("job missing") << "job absent" << "job_invalid:2";
    QTest::newRow("job not empty") << "job not empty" << "job_not_empty:0";
    QTest::newRow("helper missing") << "helper absent" << "helper_missing:2";
    QTest::newRow("helper cannot run") << "helper not executable" << "helper_start_failed:13";
  }
  // Starts from a complete request that would be accepted, changes the one thing the variant
  // names, and only then builds the arguments. That order matters, because the map copies in
  // whatever installerArg, sha, size and job hold at that point.
  void startInstallerRefuses() {
    QFETCH(QString, variant);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QByteArray bytes = "installer";
    const QString installer = dir.filePath(QStringLiteral("setup.exe"));
    QVERIFY(writeFile(installer, bytes));
    QString job = dir.filePath(QStringLiteral("windows-install-x1"));
    QVERIFY(QDir().mkdir(job));
    QString helper = dir.filePath(QStringLiteral("helper.sh"));
    QVERIFY(writeFile(helper, "#!/bin/sh\nexit 0\n", true));
    QString installerArg = installer;
    ChannelValue sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    ChannelValue size = bytes.size();

    if (variant == u"relative installer") installerArg = QStringLiteral("setup.exe");
    // Simplified as text, this path would name the real installer; it is refused for containing
    // the parent step at all.
    if (variant == u"dotdot installer") installerArg = dir.path() + QStringLiteral("/sub/../setup.exe");
    if (variant == u"upper sha") sha = sha.toString().toUpper();
    if (variant == u"short sha") sha = sha.toString().left(63);
    if (variant == u"size zero") size = 0;
    // The installer is 9 bytes long, so the text states the right size and only its type is wrong.
    if (variant == u"size text") size = QStringLiteral("9");
    if (variant == u"relative job") job = QStringLiteral("windows-install-x1");
    if (variant == u"absent installer") installerArg = dir.filePath(QStringLiteral("other.exe"));
    if (variant == u"linked installer") {
      installerArg = dir.filePath(QStringLiteral("link.exe"));
      // The link leads to the valid installer with the right size and hash, so it is refused for
      // being a link and not for its content.
      QVERIFY(QFile::link(installer, installerArg));
    }
    // The request claims 10 bytes for a file of 9. The hash is still right, and the answer names
    // the size as the reason.
    if (variant == u"size mismatch") size = bytes.size() + 1;
    if (variant == u"job name") {
      // The folder exists, is empty and lies beside the installer; only its name lacks the
      // expected beginning.
      job = dir.filePath(QStringLiteral("install-x2"));
      QVERIFY(QDir().mkdir(job));
    }
    QTemporaryDir elsewhere;
    if (variant == u"job elsewhere") {
      // Name and state of this folder are right, but it does not lie in the installer's folder,
      // where the job is expected.
      job = elsewhere.filePath(QStringLiteral("windows-install-x3"));
      QVERIFY(QDir().mkdir(job));
    }
    if (variant == u"job absent") job = dir.filePath(QStringLiteral("windows-install-none"));
    // An older request file counts as content: the host refuses the folder and does not overwrite
    // the file.
    if (variant == u"job not empty") QVERIFY(writeFile(job + QStringLiteral("/request.bin"), "old"));
    if (variant == u"helper absent") helper = dir.filePath(QStringLiteral("none.sh"));
    // The helper is present and readable, so it passes the check for a missing file and fails only
    // when it is started.
    if (variant == u"helper not executable") QVERIFY(QFile::setPermissions(helper, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    ChannelValue arguments = ChannelValue::map({{"installer", installerArg}, {"sha256", sha}, {"size", size}, {"job", job}});
    // The same four values, but as a list without names.
    if (variant == u"no map") arguments = ChannelValue::list({installerArg, sha, size, job});
    if (variant == u"no installer key") arguments = ChannelValue::map({{"sha256", sha}, {"size", size}, {"job", job}});

    QWidget window;
    vh::NativeAppUpdateHost update(&window, m_messenger, {helper, QStringLiteral("/opt/veltro/corvalane"), 4321});
    MethodChannel app(vh::NativeAppUpdateHost::kChannel.toString(), m_messenger);
    const Outcome outcome = callOn(app, QStringLiteral("startInstaller"), arguments);
    QCOMPARE(outcome.kind, Outcome::Error);
    QCOMPARE(outcome.code, QStringLiteral("UPDATE_START_FAILED"));
    QCOMPARE(outcome.message, message);
  }

  void closeForUpdateClosesTheWindow() {
    QPointer<QWidget> window = new QWidget;
    // With this attribute, closing the window also deletes it. The QPointer then becomes null,
    // which is how the test sees that the window has gone.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    new vh::NativeAppUpdateHost(window, m_messenger, {});
    MethodChannel app(vh::NativeAppUpdateHost::kChannel.toString(), m_messenger);
    // The answer must reach the application even though the call takes away the window and the
    // host object with it.
    const Outcome outcome = callOn(app, QStringLiteral("closeForUpdate"));
    QCOMPARE(outcome.kind, Outcome::Value);
    QVERIFY(outcome.value.isNull());
    // Qt deletes such a window later from the event loop, so the test has to wait for it.
    QTRY_VERIFY(window.isNull());
    // The host went with its window.
    QCOMPARE(callOn(app, QStringLiteral("closeForUpdate")).kind, Outcome::NotImplemented);
  }

  // The whole hand-over with the real helper: request, "ready", the host's end, the silent installer,
  // the status files and the program started again.
  void handOverEndsWithStatusFilesAndRestart() {
    QTemporaryDir root;
    QTemporaryDir runtime;
    QVERIFY(root.isValid() && runtime.isValid());
    // A runtime directory is meant to be accessible to its owner alone, so the temporary one is
    // given just the owner's rights.
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Set before the mutex is created and before the helper is started. The helper inherits the
    // environment, so both processes work with the same runtime directory, separate from that of
    // the user's session.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // A failing check returns from the function early; the scope guard puts the variable back in
    // that case too.
    const auto restoreRuntime = qScopeGuard([&savedRuntime] { qputenv("XDG_RUNTIME_DIR", savedRuntime); });

    const QString appDir = root.filePath(QStringLiteral("app"));
    // The name with Chinese characters sends a path that is not plain ASCII through the whole
    // chain: channel, request file, helper and installer.
    const QString downloads = root.filePath(QStringLiteral("下载"));
    const QString marks = root.filePath(QStringLiteral("marks"));
    const QString job = downloads + QStringLiteral("/windows-install-e2e");
    for (const QString &d : {appDir, downloads, marks, job}) QVERIFY(QDir().mkpath(d));
    const QString helper = appDir + QStringLiteral("/veltro_update_helper_8250");
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/veltro_update_helper_8250"), helper));
    const QString program = appDir + QStringLiteral("/corvalane");
    // In place of the application, a script that leaves a mark when it is started again.
    QVERIFY(writeFile(program, "#!/bin/sh\necho restarted > '" + marks.toUtf8() + "/restarted'\n", true));
    const QString installer = downloads + QStringLiteral("/veltro-4.2.6.exe");
    // Despite its file name this is a shell script, which Linux runs by its first line. It records
    // its arguments one per line, so the test can see both that it ran and how it was called.
    const QByteArray installerBytes = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marks.toUtf8() + "/installer-args'\n";
    QVERIFY(writeFile(installer, installerBytes, true));

    // The running host: its process and its running mutex end together.
    QProcess host;
    // A sleeping process plays the host whose end the helper waits for. Its 60 seconds outlast the
    // waiting time for "ready", so it does not end before the test kills it.
    host.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(host.waitForStarted());
    ph::NamedMutex::Outcome outcome;
    ph::NamedMutex running = ph::NamedMutex::create(ph::kRunningMutex, outcome);
    QCOMPARE(outcome, ph::NamedMutex::Outcome::Created);

    QPointer<QWidget> window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // The process id is that of the sleeping process and not of the test, which has to go on
    // running to watch the outcome.
    new vh::NativeAppUpdateHost(window, m_messenger, {helper, program, host.processId()});
    MethodChannel app(vh::NativeAppUpdateHost::kChannel.toString(), m_messenger);
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(installerBytes, QCryptographicHash::Sha256).toHex());
    const Outcome started = callOn(app, QStringLiteral("startInstaller"),
                                   ChannelValue::map({{"installer", installer},
                                                      {"sha256", sha},
                                                      {"size", installerBytes.size()},
                                                      {"job", job}}));
    QCOMPARE(started.kind, Outcome::Value);
    const auto inJob = [&job](const char *name) { return QFile::exists(job + u'/' + QLatin1String(name)); };
    QTRY_VERIFY_WITH_TIMEOUT(inJob("ready"), 10000);
    // The host still lives at this point. The helper has reported that it is ready, but it must
    // neither have finished nor have started the installer.
    QVERIFY(!inJob("helper-exit-code"));
    QVERIFY(!QFile::exists(marks + QStringLiteral("/installer-args")));

    QCOMPARE(callOn(app, QStringLiteral("closeForUpdate")).kind, Outcome::Value);
    QTRY_VERIFY(window.isNull());
    running.release();
    host.kill();
    // Waiting also collects the ended child. On Linux a killed process keeps its id until its
    // parent has done so, and a helper watching that id could otherwise still find it.
    QVERIFY(host.waitForFinished());

    QTRY_VERIFY_WITH_TIMEOUT(inJob("helper-exit-code"), 10000);
    QFile exitCode(job + QStringLiteral("/helper-exit-code"));
    QVERIFY(exitCode.open(QIODevice::ReadOnly));
    // The file holds just the digit, with no newline after it.
    QCOMPARE(exitCode.readAll(), QByteArray("0"));
    QVERIFY(!inJob("failure"));
    QFile args(marks + QStringLiteral("/installer-args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    // The comparison covers the order and the number of the arguments, since the script wrote one
    // line for each. The installer is thus called silently and without a restart of the system.
    QCOMPARE(args.readAll(), QByteArray("/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/SP-\n/VELTROUPDATE=1\n"));
    // The mark is written by another process, separate from the helper's status files, so it needs
    // a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marks + QStringLiteral("/restarted")), 10000);
  }

  void updateChannelOtherMethods() {
    QWidget window;
    vh::NativeAppUpdateHost update(&window, m_messenger, {});
    MethodChannel app(vh::NativeAppUpdateHost::kChannel.toString(), m_messenger);
    // The channel has no method of this name; installing goes through startInstaller and
    // closeForUpdate.
    QCOMPARE(callOn(app, QStringLiteral("install")).kind, Outcome::NotImplemented);
  }
};

// The test class with Q_OBJECT is defined in this source file and not in a header, which is why
// its .moc file has to be included at the end, after the class.
VELTRO_TEST_MAIN(HostChannelsTest)
#include "host_channels_test.moc"

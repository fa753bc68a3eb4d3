// The standard message codec and method channels over the in-process messenger.

#include "await_task.h"
#include "channels/message_codec.h"
#include "channels/method_channel.h"
#include "test_main.h"

#include <QtTest/QtTest>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

using namespace veltro::platform;
using veltro::test::awaitTask;
using namespace std::chrono_literals;

namespace veltro::platform {
// Readable QCOMPARE failures.
char *toString(const ChannelValue &value) { return qstrdup(value.toDebugString().toUtf8().constData()); }
}  // namespace veltro::platform

Q_DECLARE_METATYPE(veltro::platform::ChannelValue)
Q_DECLARE_METATYPE(veltro::platform::MethodResult)

namespace {

QByteArray hex(const char *spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }

ChannelValue filledList(int count) {
  return ChannelList(std::size_t(count), ChannelValue{});
}

enum class Behaviour {
  ReturnError,
  ReturnNotImplemented,
  ThrowPlatformException,
  ThrowStdException,
  ThrowNonStd,
  ThrowMissingPlugin,
  ThrowAfterSuspending,
  NoHandler,
};

}  // namespace

Q_DECLARE_METATYPE(Behaviour)

// Holds suspended handlers until the test opens it.
class Gate : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void opened();
};

class ChannelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    // A fresh process-wide messenger per test: handlers of one test never answer another's calls.
    BinaryMessenger::setInstance(nullptr);
  }

  void roundTrip_data() {
    QTest::addColumn<ChannelValue>("value");
    QTest::addColumn<int>("decodedType");
    using T = ChannelValue::Type;
    const auto row = [](const char *name, ChannelValue value, T type) {
      QTest::newRow(name) << value << int(type);
    };
    row("null", {}, T::Null);
    row("true", true, T::Bool);
    row("false", false, T::Bool);
    row("int32 min", std::numeric_limits<qint32>::min(), T::Int32);
    row("int32 max", std::numeric_limits<qint32>::max(), T::Int32);
    row("int64 small narrows to int32", qint64(-7), T::Int32);
    row("int64 above int32", qint64(std::numeric_limits<qint32>::max()) + 1, T::Int64);
    row("int64 min", std::numeric_limits<qint64>::min(), T::Int64);
    row("float64", 3.25, T::Float64);
    row("float64 integral stays float", 2.0, T::Float64);
    row("float64 huge", 1.7976931348623157e308, T::Float64);
    row("empty string", QString(), T::String);
    row("chinese", QStringLiteral("排污许可证"), T::String);
    row("astral plane", QStringLiteral("水😀"), T::String);
    row("leading byte order mark kept", QStringLiteral("\uFEFFa"), T::String);
    row("bytes with zero and 255", QByteArray("\x00\x01\xFF", 3), T::Bytes);
    row("empty bytes", QByteArray(), T::Bytes);
    row("int32 list", QList<qint32>{1, -1, std::numeric_limits<qint32>::min()}, T::Int32List);
    row("int64 list keeps small values", QList<qint64>{1, std::numeric_limits<qint64>::max()}, T::Int64List);
    row("float64 list", QList<double>{0.5, -1e-300}, T::Float64List);
    row("empty float64 list", QList<double>{}, T::Float64List);
    // Alignment counts from the start of the message: each element sits at another offset.
    row("float64 after odd bytes", ChannelValue::list({true, 1.5, "abc", -2.5}), T::List);
    row("typed lists at every offset",
        ChannelValue::list({QList<qint32>{7}, false, QList<qint64>{8}, "x", QList<double>{9.5}, QByteArray("z"),
                            QList<double>{1.0, 2.0}}),
        T::List);
    row("nested lists", ChannelValue::list({ChannelValue::list({}), ChannelValue::list({1, ChannelValue::list({2})})}),
        T::List);
    row("map keeps insertion order", ChannelValue::map({{"z", 1}, {"a", 2}, {"m", nullptr}}), T::Map);
    row("map with non-string keys",
        ChannelValue::map({{1, "one"}, {nullptr, true}, {ChannelValue::list({1, 2}), 2.5}, {QByteArray("k"), "v"}}),
        T::Map);
    row("map in list in map",
        ChannelValue::map({{"rows", ChannelValue::list({ChannelValue::map({{"id", qint64(1) << 40}})})}}), T::Map);
    row("list of 254 values", filledList(254), T::List);
  }

  void roundTrip() {
    QFETCH(ChannelValue, value);
    QFETCH(int, decodedType);
    const QByteArray encoded = MessageCodec::encode(value);
    const ChannelValue decoded = MessageCodec::decode(encoded);
    QCOMPARE(decoded, value);
    QCOMPARE(int(decoded.type()), decodedType);
    QCOMPARE(MessageCodec::encode(decoded), encoded);
    // The same value behind an envelope byte shifts every alignment by one.
    const MethodResult reply = MessageCodec::decodeReply(MessageCodec::encodeReply(MethodResult::success(value)));
    QCOMPARE(reply.value(), value);
  }

  void exactBytes_data() {
    QTest::addColumn<ChannelValue>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("null") << ChannelValue() << hex("00");
    QTest::newRow("true") << ChannelValue(true) << hex("01");
    QTest::newRow("false") << ChannelValue(false) << hex("02");
    QTest::newRow("int32 1") << ChannelValue(1) << hex("03 01000000");
    QTest::newRow("int32 -2") << ChannelValue(-2) << hex("03 feffffff");
    QTest::newRow("int64 that fits goes as int32") << ChannelValue(qint64(7)) << hex("03 07000000");
    QTest::newRow("int64 2^32") << ChannelValue(qint64(1) << 32) << hex("04 00000000 01000000");
    QTest::newRow("float64 1.0 padded to 8") << ChannelValue(1.0) << hex("06 00000000000000 000000000000f03f");
    QTest::newRow("string hi") << ChannelValue("hi") << hex("07 02 6869");
    QTest::newRow("string in UTF-8") << ChannelValue(QStringLiteral("中")) << hex("07 03 e4b8ad");
    QTest::newRow("bytes") << ChannelValue(QByteArray("\x01\x02\xFF", 3)) << hex("08 03 0102ff");
    QTest::newRow("int32 list aligned to 4") << ChannelValue(QList<qint32>{1, -1})
                                             << hex("09 02 0000 01000000 ffffffff");
    QTest::newRow("int64 list aligned to 8") << ChannelValue(QList<qint64>{1})
                                             << hex("0a 01 000000000000 0100000000000000");
    QTest::newRow("float64 list aligned to 8") << ChannelValue(QList<double>{0.5})
                                               << hex("0b 01 000000000000 000000000000e03f");
    QTest::newRow("float64 already aligned") << ChannelValue::list({1, 1.0})
                                             << hex("0c 02 03 01000000 06 000000000000f03f");
    QTest::newRow("float64 after odd offset") << ChannelValue::list({true, 1.0})
                                              << hex("0c 02 01 06 00000000 000000000000f03f");
    QTest::newRow("empty list") << ChannelValue(ChannelList{}) << hex("0c 00");
    QTest::newRow("empty map") << ChannelValue(ChannelMap{}) << hex("0d 00");
    QTest::newRow("map") << ChannelValue::map({{"a", nullptr}, {1, false}}) << hex("0d 02 07 01 61 00 03 01000000 02");
  }

  void exactBytes() {
    QFETCH(ChannelValue, value);
    QFETCH(QByteArray, bytes);
    QCOMPARE(MessageCodec::encode(value).toHex(' '), bytes.toHex(' '));
    QCOMPARE(MessageCodec::decode(bytes), value);
  }

  void sizeEncoding_data() {
    QTest::addColumn<ChannelValue>("value");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<int>("encodedSize");
    const auto bytes = [](int n) { return ChannelValue(QByteArray(n, 'x')); };
    QTest::newRow("253 in one byte") << bytes(253) << hex("08 fd") << 2 + 253;
    QTest::newRow("254 as uint16") << bytes(254) << hex("08 fe fe00") << 4 + 254;
    QTest::newRow("65535 as uint16") << bytes(65535) << hex("08 fe ffff") << 4 + 65535;
    QTest::newRow("65536 as uint32") << bytes(65536) << hex("08 ff 00000100") << 6 + 65536;
    QTest::newRow("string counts UTF-8 bytes")
        << ChannelValue(QString(127, QChar(0x4E2D)))  // 127 characters of 3 bytes
        << hex("07 fe 7d01") << 4 + 381;
    QTest::newRow("list of 254") << filledList(254) << hex("0c fe fe00") << 4 + 254;
    QTest::newRow("int32 list size then alignment")
        << ChannelValue(QList<qint32>(254, 0)) << hex("09 fe fe00") << 4 + 254 * 4;
    QTest::newRow("float64 list after long size")
        << ChannelValue(QList<double>(65536, 0.0)) << hex("0b ff 00000100 00") << 8 + 65536 * 8;
  }

  void sizeEncoding() {
    QFETCH(ChannelValue, value);
    QFETCH(QByteArray, prefix);
    QFETCH(int, encodedSize);
    const QByteArray encoded = MessageCodec::encode(value);
    QCOMPARE(encoded.left(prefix.size()).toHex(' '), prefix.toHex(' '));
    QCOMPARE(encoded.size(), encodedSize);
    QCOMPARE(MessageCodec::decode(encoded), value);
  }

  void strictDecoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("type 5 is unused") << hex("05");
    QTest::newRow("type 14") << hex("0e");
    QTest::newRow("type 255") << hex("ff");
    QTest::newRow("trailing byte") << hex("00 00");
    QTest::newRow("trailing after a list") << hex("0c 01 01 02");
    QTest::newRow("short int32") << hex("03 010000");
    QTest::newRow("short int64") << hex("04 01000000");
    QTest::newRow("float64 without padding") << hex("06 000000000000f03f");
    QTest::newRow("short string") << hex("07 05 6869");
    QTest::newRow("short uint16 size") << hex("07 fe 01");
    QTest::newRow("short uint32 size") << hex("08 ff 0000");
    QTest::newRow("short padding of int32 list") << hex("09 01 00");
    QTest::newRow("short int32 list") << hex("09 02 0000 01000000");
    QTest::newRow("short float64 list") << hex("0b 01 000000000000 0000");
    QTest::newRow("list shorter than its size") << hex("0c 02 00");
    QTest::newRow("map key without value") << hex("0d 01 00");
    QTest::newRow("forged huge list") << hex("0c ff ffffffff 00");
    QTest::newRow("forged huge int64 list") << hex("0a ff ffffffff 0000");
    QTest::newRow("invalid UTF-8 byte") << hex("07 01 ff");
    QTest::newRow("overlong UTF-8") << hex("07 02 c080");
    QTest::newRow("UTF-8 surrogate") << hex("07 03 eda080");
    QTest::newRow("cut UTF-8 sequence") << hex("07 02 e4b8");
    QTest::newRow("unknown type inside a map") << hex("0d 01 07 01 61 05");
    QByteArray deep;
    for (int i = 0; i <= MessageCodec::kMaxDepth + 1; ++i) deep += hex("0c 01");
    QTest::newRow("nesting too deep") << (deep + hex("00"));
  }

  void strictDecoding() {
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(CodecError, (void)MessageCodec::decode(bytes));
  }

  void envelopes_data() {
    QTest::addColumn<MethodResult>("result");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("success") << MethodResult::success(1) << hex("00 03 01000000");
    QTest::newRow("success float64 aligned from the envelope byte")
        << MethodResult::success(1.0) << hex("00 06 000000000000 000000000000f03f");
    QTest::newRow("error without message") << MethodResult::error("bad") << hex("01 07 03 626164 00 00");
    QTest::newRow("error with message and details")
        << MethodResult::error("bad", QStringLiteral("m"), ChannelValue::list({1}))
        << hex("01 07 03 626164 07 01 6d 0c 01 03 01000000");
    QTest::newRow("error with empty message is not null")
        << MethodResult::error("e", QString()) << hex("01 07 01 65 07 00 00");
    QTest::newRow("not implemented is empty") << MethodResult::notImplemented() << QByteArray();
  }

  void envelopes() {
    QFETCH(MethodResult, result);
    QFETCH(QByteArray, bytes);
    QCOMPARE(MessageCodec::encodeReply(result).toHex(' '), bytes.toHex(' '));
    QVERIFY(MessageCodec::decodeReply(bytes) == result);
  }

  void methodCallEncoding() {
    const MethodCall call{QStringLiteral("ping"), ChannelValue::map({{"n", 2}})};
    const QByteArray bytes = MessageCodec::encodeMethodCall(call);
    QCOMPARE(bytes.toHex(' '), hex("07 04 70696e67 0d 01 07 01 6e 03 02000000").toHex(' '));
    QVERIFY(MessageCodec::decodeMethodCall(bytes) == call);
    QCOMPARE(MessageCodec::encodeMethodCall({QStringLiteral("a"), {}}).toHex(' '), hex("07 01 61 00").toHex(' '));
  }

  void strictEnvelopes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isCall");
    QTest::newRow("call name is no string") << hex("00 00") << true;
    QTest::newRow("call without arguments") << hex("07 01 61") << true;
    QTest::newRow("call with trailing bytes") << hex("07 01 61 00 00") << true;
    QTest::newRow("reply envelope 2") << hex("02 00") << false;
    QTest::newRow("success without value") << hex("00") << false;
    QTest::newRow("success with trailing bytes") << hex("00 00 00") << false;
    QTest::newRow("error code is no string") << hex("01 00 00 00") << false;
    QTest::newRow("error message is a number") << hex("01 07 01 61 03 01000000 00") << false;
    QTest::newRow("error without details") << hex("01 07 01 61 00") << false;
  }

  void strictEnvelopes() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isCall);
    if (isCall)
      QVERIFY_THROWS_EXCEPTION(CodecError, (void)MessageCodec::decodeMethodCall(bytes));
    else
      QVERIFY_THROWS_EXCEPTION(CodecError, (void)MessageCodec::decodeReply(bytes));
  }

  void valueAccessors() {
    const ChannelValue map = ChannelValue::map({{"id", 5}, {"big", qint64(1) << 40}, {"name", "水"}, {7, "seven"}});
    QCOMPARE(map.value(u"id").toInt64(), qint64(5));
    QCOMPARE(map[u"big"].toInt64(), qint64(1) << 40);
    QCOMPARE(map[u"big"].toInt(-1), -1);  // out of int32 range
    QCOMPARE(map[u"id"].toDouble(), 5.0);
    QCOMPARE(map[u"name"].toString(), QStringLiteral("水"));
    QVERIFY(map[u"missing"].isNull());
    QVERIFY(!map.contains(u"7"));  // lookup by string key does not match the integer key
    QCOMPARE(map.size(), qsizetype(4));
    QCOMPARE(ChannelValue("x").toInt64(9), qint64(9));
    QCOMPARE(ChannelValue(1).toString(QStringLiteral("fallback")), QStringLiteral("fallback"));
    QVERIFY(ChannelValue(1) == ChannelValue(qint64(1)));
    QVERIFY(!(ChannelValue(1) == ChannelValue(1.0)));
    QVERIFY(!(ChannelValue(QList<qint32>{1}) == ChannelValue(QList<qint64>{1})));

    ChannelValue built;
    built.insert("a", 1);
    built.insert("b", 2);
    built.insert("a", 3);  // replaces in place, keeps the order
    QCOMPARE(built, ChannelValue::map({{"a", 3}, {"b", 2}}));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, built.append(1));
    QCOMPARE(built.toDebugString(), QStringLiteral("{\"a\": 3, \"b\": 2}"));
  }

  // Method channels

  void invokeSuccess() {
    MethodChannel channel(QStringLiteral("veltro/test"));
    MethodCall received;
    channel.setMethodCallHandler([&received](MethodCall call) {
      received = call;
      return MethodResult::success(ChannelValue::map({{"echo", call.arguments}}));
    });
    const ChannelValue args = ChannelValue::map({{"id", 42}, {"ratio", 0.5}});
    const ChannelValue result = awaitTask(channel.invokeMethod(QStringLiteral("echo"), args));
    QCOMPARE(received.method, QStringLiteral("echo"));
    QCOMPARE(received.arguments, args);
    QCOMPARE(result, ChannelValue::map({{"echo", args}}));
  }

  void failures_data() {
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<bool>("missingPlugin");
    QTest::addColumn<QString>("code");
    QTest::addColumn<std::optional<QString>>("message");
    QTest::addColumn<ChannelValue>("details");
    const std::optional<QString> none;
    QTest::newRow("error result") << Behaviour::ReturnError << false << "denied" << std::optional(QStringLiteral("no"))
                                  << ChannelValue::list({1});
    QTest::newRow("not implemented") << Behaviour::ReturnNotImplemented << true << "" << none << ChannelValue();
    QTest::newRow("handler throws PlatformException")
        << Behaviour::ThrowPlatformException << false << "busy" << none << ChannelValue("d");
    QTest::newRow("handler throws std exception")
        << Behaviour::ThrowStdException << false << "error" << std::optional(QStringLiteral("boom")) << ChannelValue();
    QTest::newRow("handler throws something else") << Behaviour::ThrowNonStd << false << "error"
                                                   << std::optional(QStringLiteral("unknown exception")) << ChannelValue();
    QTest::newRow("handler throws MissingPluginException")
        << Behaviour::ThrowMissingPlugin << true << "" << none << ChannelValue();
    QTest::newRow("async handler throws after suspending")
        << Behaviour::ThrowAfterSuspending << false << "error" << std::optional(QStringLiteral("late")) << ChannelValue();
    QTest::newRow("no handler") << Behaviour::NoHandler << true << "" << none << ChannelValue();
  }

  void failures() {
    QFETCH(Behaviour, behaviour);
    QFETCH(bool, missingPlugin);
    QFETCH(QString, code);
    QFETCH(std::optional<QString>, message);
    QFETCH(ChannelValue, details);

    MethodChannel channel(QStringLiteral("veltro/failing"));
    if (behaviour == Behaviour::ThrowAfterSuspending) {
      channel.setMethodCallHandler(&ChannelsTest::throwLate);
    } else if (behaviour != Behaviour::NoHandler) {
      channel.setMethodCallHandler([behaviour](MethodCall) -> MethodResult {
        switch (behaviour) {
          case Behaviour::ReturnError:
            return MethodResult::error("denied", QStringLiteral("no"), ChannelValue::list({1}));
          case Behaviour::ThrowPlatformException:
            throw PlatformException("busy", std::nullopt, "d");
          case Behaviour::ThrowStdException:
            throw std::runtime_error("boom");
          case Behaviour::ThrowNonStd:
            throw 17;
          case Behaviour::ThrowMissingPlugin:
            throw MissingPluginException("veltro/failing", "m");
          default:
            return MethodResult::notImplemented();
        }
      });
    }

    try {
      awaitTask(channel.invokeMethod(QStringLiteral("m"), 1));
      QFAIL("the call succeeded");
    } catch (const MissingPluginException &e) {
      QVERIFY(missingPlugin);
      QCOMPARE(e.channel(), QStringLiteral("veltro/failing"));
      QCOMPARE(e.method(), QStringLiteral("m"));
    } catch (const PlatformException &e) {
      QVERIFY(!missingPlugin);
      QCOMPARE(e.code(), code);
      QCOMPARE(e.message(), message);
      QCOMPARE(e.details(), details);
    }
  }

  void malformedTraffic() {
    auto messenger = BinaryMessenger::create();
    // A garbage reply reaches the caller as a codec failure, not as a result.
    messenger->setHandler(QStringLiteral("veltro/garbage"), [](QByteArray) -> QCoro::Task<QByteArray> {
      co_return QByteArray("\xFF", 1);
    });
    MethodChannel garbage(QStringLiteral("veltro/garbage"), messenger);
    QVERIFY_THROWS_EXCEPTION(CodecError, (void)awaitTask(garbage.invokeMethod(QStringLiteral("m"))));

    // A call that cannot be decoded gets an error reply; the handler never sees it.
    bool called = false;
    MethodChannel strict(QStringLiteral("veltro/strict"), messenger);
    strict.setMethodCallHandler([&called](MethodCall) {
      called = true;
      return MethodResult::success();
    });
    const QByteArray reply = awaitTask(messenger->send(QStringLiteral("veltro/strict"), hex("03 01000000")));
    const MethodResult result = MessageCodec::decodeReply(reply);
    QVERIFY(result.isError());
    QCOMPARE(result.errorCode(), MethodChannel::kHandlerErrorCode.toString());
    QVERIFY(!called);

    // A raw handler that throws answers "not implemented" rather than escaping into the event loop.
    messenger->setHandler(QStringLiteral("veltro/raw"),
                          [](QByteArray) -> QCoro::Task<QByteArray> { throw std::runtime_error("raw"); });
    QCOMPARE(awaitTask(messenger->send(QStringLiteral("veltro/raw"), hex("00"))), QByteArray());
  }

  void bothDirections() {
    auto [hostSide, appSide] = BinaryMessenger::createPair();
    const QString name = QStringLiteral("veltro/window");
    MethodChannel host(name, hostSide);
    MethodChannel app(name, appSide);
    host.setMethodCallHandler([](MethodCall call) { return MethodResult::success(QString(QStringLiteral("host got ") + call.method)); });
    app.setMethodCallHandler([](MethodCall call) { return MethodResult::success(QString(QStringLiteral("app got ") + call.method)); });

    QCOMPARE(awaitTask(app.invokeMethod(QStringLiteral("setTitle"))), ChannelValue("host got setTitle"));
    QCOMPARE(awaitTask(host.invokeMethod(QStringLiteral("closeRequested"))), ChannelValue("app got closeRequested"));

    // A side whose handler is removed, or whose peer is gone, is not implemented.
    host.setMethodCallHandler(nullptr);
    QVERIFY_THROWS_EXCEPTION(MissingPluginException, (void)awaitTask(app.invokeMethod(QStringLiteral("setTitle"))));
    host = MethodChannel(name, BinaryMessenger::create());
    hostSide.reset();
    QVERIFY_THROWS_EXCEPTION(MissingPluginException, (void)awaitTask(app.invokeMethod(QStringLiteral("x"))));
  }

  void deliveryIsQueued() {
    MethodChannel outer(QStringLiteral("veltro/outer"));
    MethodChannel inner(QStringLiteral("veltro/inner"));
    QStringList events;
    inner.setMethodCallHandler([&events](MethodCall call) {
      events << QStringLiteral("inner ") + call.method;
      return MethodResult::success(call.method);
    });
    outer.setMethodCallHandler([&events, &inner](MethodCall) -> QCoro::Task<MethodResult> {
      events << QStringLiteral("outer start");
      auto nested = inner.invokeMethod(QStringLiteral("nested"));
      events << QStringLiteral("outer sent");
      const ChannelValue value = co_await nested;
      events << QStringLiteral("outer got ") + value.toString();
      co_return MethodResult::success(value);
    });

    auto call = outer.invokeMethod(QStringLiteral("go"));
    QVERIFY2(events.isEmpty(), "the handler ran inside invokeMethod");
    // Calls made in a row are delivered in that order.
    auto first = inner.invokeMethod(QStringLiteral("a"));
    auto second = inner.invokeMethod(QStringLiteral("b"));
    QCOMPARE(awaitTask(std::move(call)), ChannelValue("nested"));
    QCOMPARE(awaitTask(std::move(second)), ChannelValue("b"));
    QCOMPARE(awaitTask(std::move(first)), ChannelValue("a"));
    QCOMPARE(events, (QStringList{"outer start", "outer sent", "inner a", "inner b", "inner nested", "outer got nested"}));
  }

  void handlerReplacedWhileSuspended() {
    // What a coroutine lambda captured must live until its suspended call ends, even when the
    // handler is removed meanwhile: the token is shared only by the two closures.
    auto token = std::make_shared<QString>(QStringLiteral("captured"));
    const std::weak_ptr<QString> watch = token;
    Gate gate;  // the handlers resume only after they were removed
    Gate *gatePtr = &gate;
    int started = 0;
    auto messenger = BinaryMessenger::create();
    messenger->setHandler(QStringLiteral("veltro/raw"), [token, gatePtr, &started](QByteArray) -> QCoro::Task<QByteArray> {
      ++started;
      co_await qCoro(gatePtr, &Gate::opened);
      co_return token->toUtf8();
    });
    MethodChannel channel(QStringLiteral("veltro/slow"), messenger);
    channel.setMethodCallHandler([token, gatePtr, &started](MethodCall) -> QCoro::Task<MethodResult> {
      ++started;
      co_await qCoro(gatePtr, &Gate::opened);
      co_return MethodResult::success(*token);
    });
    token.reset();

    auto raw = messenger->send(QStringLiteral("veltro/raw"), {});
    auto call = channel.invokeMethod(QStringLiteral("m"));
    QVERIFY(QTest::qWaitFor([&] { return started == 2; }));
    messenger->setHandler(QStringLiteral("veltro/raw"), {});
    channel.setMethodCallHandler(nullptr);
    QVERIFY2(!watch.expired(), "the closures died while their calls were suspended");
    Q_EMIT gate.opened();
    QCOMPARE(awaitTask(std::move(raw)), QByteArray("captured"));
    QCOMPARE(awaitTask(std::move(call)), ChannelValue("captured"));
    QTRY_VERIFY(watch.expired());
  }

  void defaultMessengerIsReplaceable() {
    auto replacement = BinaryMessenger::create();
    BinaryMessenger::setInstance(replacement);
    QCOMPARE(&BinaryMessenger::instance(), replacement.get());
    MethodChannel channel(QStringLiteral("veltro/default"));
    QCOMPARE(channel.messenger(), replacement);
    channel.setMethodCallHandler([](MethodCall) { return MethodResult::success(true); });
    QVERIFY(replacement->hasHandler(QStringLiteral("veltro/default")));
    QCOMPARE(awaitTask(channel.invokeMethod(QStringLiteral("m"))), ChannelValue(true));
  }

 private:
  static QCoro::Task<MethodResult> throwLate(MethodCall) {
    co_await QCoro::sleepFor(1ms);
    throw std::runtime_error("late");
  }
};

VELTRO_TEST_MAIN(ChannelsTest)
#include "channels_test.moc"

// JSON helpers: the platform's value texts, alias and tolerant readers, compact and canonical writers.

#include <cmath>
#include <limits>

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "api/api_exception.h"
#include "api/api_service.h"
#include "test_main.h"

#include <QThread>

using veltro::Json;
namespace json = veltro::json;

namespace {

// Runs `work` on a thread with a 1 MiB stack, the main thread's stack on Windows: a recursion
// that would need more crashes the test instead of passing on a generous Linux stack.
void onSmallStack(const std::function<void()> &work) {
  std::unique_ptr<QThread> thread(QThread::create(work));
  thread->setStackSize(1 << 20);
  thread->start();
  thread->wait();
}

// `depth` arrays or objects inside each other around a number.
QByteArray nested(int depth, bool objects) {
  QByteArray text;
  for (int i = 0; i < depth; ++i) text += objects ? "{\"k\":" : "[";
  text += "1";
  for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return text;
}

// Name of the key of `object` whose value `found` points at, or "<none>".
QString keyOf(const Json &object, const Json *found) {
  if (!found) {
    return QStringLiteral("<none>");
  }
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (&it.value() == found) {
      return QString::fromStdString(it.key());
    }
  }
  return QStringLiteral("<foreign>");
}

}  // namespace

class JsonTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void textOfValues_data();
  void textOfValues();
  void doubleTextSpecials_data();
  void doubleTextSpecials();
  void parseKeepsOrderAndNumberKinds();
  void parseRejects_data();
  void parseRejects();
  void parseBuildsWhatNlohmannBuilds_data();
  void parseBuildsWhatNlohmannBuilds();
  void nestingIsBounded_data();
  void nestingIsBounded();
  void deepAnswerIsAParseFailure();
  void walkersHandleTheDeepestDocument();
  void aliasReaders_data();
  void aliasReaders();
  void tolerantNumbersAndFlags_data();
  void tolerantNumbersAndFlags();
  void tolerantTexts_data();
  void tolerantTexts();
  void writers_data();
  void writers();
  void writerRepairsWhatJsonCannotHold();
};

void JsonTest::textOfValues_data() {
  QTest::addColumn<QByteArray>("document");
  QTest::addColumn<QString>("expected");
  QTest::newRow("int") << QByteArray("12") << "12";
  QTest::newRow("negative int") << QByteArray("-7") << "-7";
  QTest::newRow("integral double") << QByteArray("2.0") << "2.0";
  QTest::newRow("negative zero") << QByteArray("-0.0") << "-0.0";
  QTest::newRow("tenth") << QByteArray("0.1") << "0.1";
  QTest::newRow("sum rounding") << QByteArray("0.30000000000000004") << "0.30000000000000004";
  QTest::newRow("1e20 stays decimal") << QByteArray("1e20") << "100000000000000000000.0";
  QTest::newRow("shortest digits, decimal")
      << QByteArray("123456789012345680000.0") << "123456789012345680000.0";
  QTest::newRow("1e21 switches to exponent") << QByteArray("1e21") << "1e+21";
  QTest::newRow("large with fraction digits") << QByteArray("1.7976931348623157e308") << "1.7976931348623157e+308";
  QTest::newRow("1e-6 stays decimal") << QByteArray("0.000001") << "0.000001";
  QTest::newRow("1e-7 switches to exponent") << QByteArray("1e-7") << "1e-7";
  QTest::newRow("1.5e-7") << QByteArray("1.5e-7") << "1.5e-7";
  QTest::newRow("smallest subnormal") << QByteArray("5e-324") << "5e-324";
  QTest::newRow("true") << QByteArray("true") << "true";
  QTest::newRow("false") << QByteArray("false") << "false";
  QTest::newRow("null") << QByteArray("null") << "null";
  QTest::newRow("string unchanged") << QByteArray("\" h\\u00e9llo 😀 \"") << QString::fromUtf8(" héllo 😀 ");
  QTest::newRow("list") << QByteArray("[1, 2]") << "[1, 2]";
  QTest::newRow("nested list, strings unquoted")
      << QByteArray(R"([1, "a", [2.5, null, true], []])") << "[1, a, [2.5, null, true], []]";
  QTest::newRow("map in document order")
      << QByteArray(R"({"b": "x", "a": 1, "c": {"d": [2.0]}, "e": {}})") << "{b: x, a: 1, c: {d: [2.0]}, e: {}}";
}

void JsonTest::textOfValues() {
  QFETCH(QByteArray, document);
  QFETCH(QString, expected);
  QCOMPARE(json::textOf(json::parse(document)), expected);
}

void JsonTest::doubleTextSpecials_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("expected");
  QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "NaN";
  QTest::newRow("Infinity") << std::numeric_limits<double>::infinity() << "Infinity";
  QTest::newRow("-Infinity") << -std::numeric_limits<double>::infinity() << "-Infinity";
  QTest::newRow("zero") << 0.0 << "0.0";
  QTest::newRow("max integral below 1e21") << 999999999999999900000.0 << "999999999999999900000.0";
  QTest::newRow("negative small") << -0.00000123 << "-0.00000123";
  QTest::newRow("negative exponent form") << -1.25e-10 << "-1.25e-10";
}

void JsonTest::doubleTextSpecials() {
  QFETCH(double, value);
  QFETCH(QString, expected);
  QCOMPARE(json::doubleText(value), expected);
  QCOMPARE(json::textOf(Json(value)), expected);
}

void JsonTest::parseKeepsOrderAndNumberKinds() {
  const Json value = json::parse(QByteArray(R"({"b": 1, "a": 2.0, "c": "中"})"));
  QCOMPARE(json::dumpCompact(value), QByteArray(R"({"b":1,"a":2.0,"c":"中"})"));
  QVERIFY(value["b"].is_number_integer());
  QVERIFY(value["a"].is_number_float());
  QCOMPARE(json::parse(QString::fromUtf8(R"(["中文"])")), Json::array({"中文"}));
}

void JsonTest::parseRejects_data() {
  QTest::addColumn<QByteArray>("document");
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("blank") << QByteArray("  ");
  QTest::newRow("unclosed object") << QByteArray("{");
  QTest::newRow("trailing comma") << QByteArray("[1,]");
  QTest::newRow("trailing garbage") << QByteArray(R"({"a":1}x)");
  QTest::newRow("single quotes") << QByteArray("{'a':1}");
  QTest::newRow("leading zero") << QByteArray("01");
  QTest::newRow("raw control char in string") << QByteArray("\"a\nb\"");
  QTest::newRow("invalid byte") << QByteArray("\"a\xff\"");
  QTest::newRow("truncated sequence") << QByteArray("\"\xe4\xb8\"");
  QTest::newRow("overlong encoding") << QByteArray("\"\xc0\xaf\"");
  QTest::newRow("encoded surrogate") << QByteArray("\"\xed\xa0\x80\"");
}

void JsonTest::parseRejects() {
  QFETCH(QByteArray, document);
  QVERIFY_THROWS_EXCEPTION(json::ParseError, (void)json::parse(document));
  QVERIFY(!json::tryParse(document).has_value());
}

void JsonTest::parseBuildsWhatNlohmannBuilds_data() {
  QTest::addColumn<QByteArray>("document");
  QTest::newRow("repeated key keeps its place, takes the last value") << QByteArray(R"({"a":1,"b":2,"a":{"c":3}})");
  QTest::newRow("map grown past its room, repeated key after") << QByteArray(
      R"({"a":[1,2],"b":{"c":[3]},"c":"x","d":4,"e":{"f":{"g":[5]}},"f":7,"g":8,"a":{"z":[6]},"h":[9],"i":10})");
  QTest::newRow("nested lists and maps") << QByteArray(R"([{"x":[1,[2,{"y":null}]]},[],{},"s",true,false])");
  QTest::newRow("number kinds") << QByteArray(R"([0,-1,18446744073709551615,9223372036854775807,-9223372036854775808,1.5e300,2.0])");
  QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"a\":\"\\u4e2d\"}");
  QTest::newRow("scalar document") << QByteArray(R"("text")");
}

// The bounded builder must give exactly nlohmann's own document (key order, kinds, duplicates).
void JsonTest::parseBuildsWhatNlohmannBuilds() {
  QFETCH(QByteArray, document);
  const Json expected = Json::parse(document.constBegin(), document.constEnd());
  const Json parsed = json::parse(document);
  QCOMPARE(parsed, expected);
  QCOMPARE(json::dumpCompact(parsed), json::dumpCompact(expected));
  QCOMPARE(parsed.type(), expected.type());
}

void JsonTest::nestingIsBounded_data() {
  QTest::addColumn<int>("depth");
  QTest::addColumn<bool>("objects");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("lists at the bound") << json::kMaxDepth << false << true;
  QTest::newRow("maps at the bound") << json::kMaxDepth << true << true;
  QTest::newRow("lists one past") << json::kMaxDepth + 1 << false << false;
  QTest::newRow("maps one past") << json::kMaxDepth + 1 << true << false;
  QTest::newRow("lists 20000 deep") << 20000 << false << false;
}

void JsonTest::nestingIsBounded() {
  QFETCH(int, depth);
  QFETCH(bool, objects);
  QFETCH(bool, accepted);
  const QByteArray document = nested(depth, objects);
  QCOMPARE(json::tryParse(document).has_value(), accepted);
  if (accepted) {
    QCOMPARE(json::dumpCompact(json::parse(document)), document);
  } else {
    QVERIFY_THROWS_EXCEPTION(json::ParseError, (void)json::parse(document));
    QVERIFY_THROWS_EXCEPTION(json::ParseError, (void)json::parse(QString::fromLatin1(document)));
  }
}

// A 20,000-deep answer (about 40 KB) through the envelope, with the stack of a Windows main thread.
void JsonTest::deepAnswerIsAParseFailure() {
  QByteArray data = nested(20000, false);
  const QByteArray body = R"({"status":"ok","data":)" + data + "}";
  for (const QByteArray &contentType : {QByteArray("application/json"), QByteArray("text/plain; charset=gbk")}) {
    veltro::net::HttpResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", contentType}};
    response.body = body;
    QString message;
    bool parseRejected = false;
    onSmallStack([&] {
      parseRejected = !json::tryParse(body).has_value();
      try {
        (void)veltro::api::ApiService::_handleResponse(response);
      } catch (const veltro::api::ApiException &error) {
        message = error.message();
      }
    });
    QVERIFY(parseRejected);
    QCOMPARE(message, QStringLiteral("服务器返回内容解析失败"));
  }
}

// Everything the parser accepts can be written and read as text on a small stack.
void JsonTest::walkersHandleTheDeepestDocument() {
  for (const bool objects : {false, true}) {
    const QByteArray document = nested(json::kMaxDepth, objects);
    QByteArray compact;
    QByteArray canonical;
    qsizetype textLength = 0;
    onSmallStack([&] {
      const Json value = json::parse(document);
      compact = json::dumpCompact(value);
      canonical = json::dumpCompact(json::canonicalSorted(value));
      textLength = json::textOf(value).size() + json::toText(&value).size() + json::dumpCompactText(value).size();
    });
    QCOMPARE(compact, document);
    QCOMPARE(canonical, document);
    QVERIFY(textLength > 3 * json::kMaxDepth);
  }
}

void JsonTest::aliasReaders_data() {
  QTest::addColumn<QByteArray>("first");
  QTest::addColumn<QByteArray>("second");
  QTest::addColumn<QString>("present");
  QTest::addColumn<QString>("nonNull");
  QTest::addColumn<QString>("nonEmpty");
  QTest::newRow("null is present but not non-null") << QByteArray("nullKey") << QByteArray("text") << "nullKey"
                                                    << "text" << "text";
  QTest::newRow("missing then null") << QByteArray("missing") << QByteArray("nullKey") << "nullKey"
                                     << "<none>" << "<none>";
  QTest::newRow("blank text is not non-empty") << QByteArray("blank") << QByteArray("text") << "blank"
                                               << "blank" << "text";
  QTest::newRow("empty containers") << QByteArray("emptyList") << QByteArray("emptyMap") << "emptyList"
                                    << "emptyList" << "<none>";
  QTest::newRow("zero counts as a value") << QByteArray("zero") << QByteArray("text") << "zero" << "zero"
                                          << "zero";
  QTest::newRow("false counts as a value") << QByteArray("falseKey") << QByteArray("text") << "falseKey"
                                           << "falseKey" << "falseKey";
  QTest::newRow("nothing present") << QByteArray("missing") << QByteArray("other") << "<none>" << "<none>"
                                   << "<none>";
}

void JsonTest::aliasReaders() {
  QFETCH(QByteArray, first);
  QFETCH(QByteArray, second);
  QFETCH(QString, present);
  QFETCH(QString, nonNull);
  QFETCH(QString, nonEmpty);
  // "blank" holds only ECMAScript blanks (ideographic space, BOM), which count as empty.
  const Json object = json::parse(QByteArray(
      R"({"nullKey": null, "blank": " \u3000\ufeff", "emptyList": [], "emptyMap": {}, "zero": 0,)"
      R"( "falseKey": false, "text": " x "})"));
  const std::string_view a(first.constData(), size_t(first.size()));
  const std::string_view b(second.constData(), size_t(second.size()));
  QCOMPARE(keyOf(object, json::firstPresent(object, {a, b})), present);
  QCOMPARE(keyOf(object, json::firstNonNull(object, {a, b})), nonNull);
  QCOMPARE(keyOf(object, json::firstNonEmpty(object, {a, b})), nonEmpty);

  const Json notObject = Json::array({object});
  QCOMPARE(json::firstPresent(notObject, {a, b}), nullptr);
  QCOMPARE(json::find(notObject, a), nullptr);
}

void JsonTest::tolerantNumbersAndFlags_data() {
  QTest::addColumn<QByteArray>("document");
  QTest::addColumn<qint64>("asInt");     // fallback -1
  QTest::addColumn<double>("asDouble");  // fallback -1.5
  QTest::addColumn<int>("asBool");       // -1 for no value
  const double inf = std::numeric_limits<double>::infinity();
  const qint64 intMax = std::numeric_limits<qint64>::max();
  QTest::newRow("int") << QByteArray("42") << qint64(42) << 42.0 << 1;
  QTest::newRow("double cut toward zero") << QByteArray("-3.9") << qint64(-3) << -3.9 << 1;
  QTest::newRow("zero") << QByteArray("0") << qint64(0) << 0.0 << 0;
  QTest::newRow("0.0 is false") << QByteArray("0.0") << qint64(0) << 0.0 << 0;
  QTest::newRow("huge double saturates") << QByteArray("1e300") << intMax << 1e300 << 1;
  QTest::newRow("unsigned beyond int64") << QByteArray("18446744073709551615") << intMax
                                         << 18446744073709551615.0 << 1;
  QTest::newRow("text int, trimmed") << QByteArray(R"(" 17 ")") << qint64(17) << 17.0 << -1;
  QTest::newRow("text with ECMAScript blanks") << QByteArray(R"("\u00a012\u3000")") << qint64(12) << 12.0 << -1;
  QTest::newRow("text plus sign") << QByteArray(R"("+5")") << qint64(5) << 5.0 << -1;
  QTest::newRow("text hex int") << QByteArray(R"("0x1F")") << qint64(31) << -1.5 << -1;
  QTest::newRow("text fraction cut") << QByteArray(R"("12.7")") << qint64(12) << 12.7 << -1;
  QTest::newRow("text exponent") << QByteArray(R"("1e3")") << qint64(1000) << 1000.0 << -1;
  QTest::newRow("text trailing point") << QByteArray(R"("5.")") << qint64(5) << 5.0 << -1;
  QTest::newRow("text leading point") << QByteArray(R"(".5")") << qint64(0) << 0.5 << -1;
  QTest::newRow("text beyond int64") << QByteArray(R"("9223372036854775808")") << intMax << 9223372036854775808.0
                                     << -1;
  QTest::newRow("text overflowing double") << QByteArray(R"("1e400")") << qint64(-1) << inf << -1;
  QTest::newRow("text underflowing double") << QByteArray(R"("1e-400")") << qint64(0) << 0.0 << -1;
  QTest::newRow("text NaN") << QByteArray(R"("NaN")") << qint64(-1) << std::numeric_limits<double>::quiet_NaN()
                            << -1;
  QTest::newRow("text -Infinity") << QByteArray(R"("-Infinity")") << qint64(-1) << -inf << -1;
  QTest::newRow("text inf is not a number") << QByteArray(R"("inf")") << qint64(-1) << -1.5 << -1;
  QTest::newRow("text separators") << QByteArray(R"("1_000")") << qint64(-1) << -1.5 << -1;
  QTest::newRow("text words") << QByteArray(R"("abc")") << qint64(-1) << -1.5 << -1;
  QTest::newRow("empty text") << QByteArray(R"("")") << qint64(-1) << -1.5 << -1;
  QTest::newRow("text yes") << QByteArray(R"(" YES ")") << qint64(-1) << -1.5 << 1;
  QTest::newRow("text No") << QByteArray(R"("No")") << qint64(-1) << -1.5 << 0;
  QTest::newRow("text TRUE") << QByteArray(R"("TRUE")") << qint64(-1) << -1.5 << 1;
  QTest::newRow("text 1 is int and flag") << QByteArray(R"("1")") << qint64(1) << 1.0 << 1;
  QTest::newRow("text 0 is int and flag") << QByteArray(R"(" 0 ")") << qint64(0) << 0.0 << 0;
  QTest::newRow("text 2 is no flag") << QByteArray(R"("2")") << qint64(2) << 2.0 << -1;
  QTest::newRow("true is not a number") << QByteArray("true") << qint64(-1) << -1.5 << 1;
  QTest::newRow("false") << QByteArray("false") << qint64(-1) << -1.5 << 0;
  QTest::newRow("null") << QByteArray("null") << qint64(-1) << -1.5 << -1;
  QTest::newRow("list") << QByteArray("[1]") << qint64(-1) << -1.5 << -1;
  QTest::newRow("map") << QByteArray(R"({"a":1})") << qint64(-1) << -1.5 << -1;
}

void JsonTest::tolerantNumbersAndFlags() {
  QFETCH(QByteArray, document);
  QFETCH(qint64, asInt);
  QFETCH(double, asDouble);
  QFETCH(int, asBool);
  const Json value = json::parse(document);
  QCOMPARE(json::toInt(value, -1), asInt);
  QCOMPARE(json::toInt(&value, -1), asInt);
  QCOMPARE(json::toDouble(value, -1.5), asDouble);
  QCOMPARE(json::toDouble(&value, -1.5), asDouble);
  const std::optional<bool> flag = json::toBool(value);
  QCOMPARE(flag.has_value() ? int(*flag) : -1, asBool);
  QCOMPARE(json::toBool(&value), flag);
}

void JsonTest::tolerantTexts_data() {
  QTest::addColumn<QByteArray>("document");
  QTest::addColumn<QString>("text");     // fallback "fb"
  QTest::addColumn<QString>("trimmed");  // "<none>" for std::nullopt
  QTest::newRow("string kept as is") << QByteArray(R"(" a ")") << " a " << "a";
  QTest::newRow("BOM and NEL trimmed") << QByteArray(R"("\ufeffx\u0085")") << QStringLiteral("\uFEFFx\u0085")
                                       << "x";
  QTest::newRow("blank string") << QByteArray(R"(" \u3000 ")") << QString::fromUtf8(" \u3000 ") << "<none>";
  QTest::newRow("empty string") << QByteArray(R"("")") << "" << "<none>";
  QTest::newRow("int") << QByteArray("7") << "7" << "7";
  QTest::newRow("integral double") << QByteArray("2.0") << "2.0" << "2.0";
  QTest::newRow("flag") << QByteArray("false") << "false" << "false";
  QTest::newRow("list") << QByteArray(R"([1, "x"])") << "[1, x]" << "[1, x]";
  QTest::newRow("null") << QByteArray("null") << "fb" << "<none>";
}

void JsonTest::tolerantTexts() {
  QFETCH(QByteArray, document);
  QFETCH(QString, text);
  QFETCH(QString, trimmed);
  const Json value = json::parse(document);
  QCOMPARE(json::toText(&value, QStringLiteral("fb")), text);
  QCOMPARE(json::toTrimmedText(&value).value_or(QStringLiteral("<none>")), trimmed);
  QCOMPARE(json::toText(nullptr, QStringLiteral("fb")), QStringLiteral("fb"));
  QVERIFY(!json::toTrimmedText(nullptr).has_value());
}

void JsonTest::writers_data() {
  QTest::addColumn<QByteArray>("document");
  QTest::addColumn<QByteArray>("compact");
  QTest::addColumn<QByteArray>("canonical");
  QTest::newRow("nested objects sorted inside lists")
      << QByteArray(R"({"b": 1, "a": [{"d": 2.0, "c": "é"}, [{"z": null, "y": true}]]})")
      << QByteArray(R"({"b":1,"a":[{"d":2.0,"c":"é"},[{"z":null,"y":true}]]})")
      << QByteArray(R"({"a":[{"c":"é","d":2.0},[{"y":true,"z":null}]],"b":1})");
  QTest::newRow("upper case before lower, prefix first")
      << QByteArray(R"({"aa": 1, "a": 2, "B": 3, "_": 4})") << QByteArray(R"({"aa":1,"a":2,"B":3,"_":4})")
      << QByteArray(R"({"B":3,"_":4,"a":2,"aa":1})");
  // U+FF61 sorts before U+1F600 by code point, after it by UTF-16 code unit (0xD83D < 0xFF61).
  QTest::newRow("UTF-16 order, not code point order")
      << QByteArray(R"({"｡": 1, "😀": 2, "中": 3})") << QByteArray(R"({"｡":1,"😀":2,"中":3})")
      << QByteArray(R"({"中":3,"😀":2,"｡":1})");
  QTest::newRow("only required escapes")
      << QByteArray(R"(["q\"b\\s\/n\nt\tr\rb\bf\f", "\u0001\u001f\u007f", "\u2028\u2029", "中文😀"])")
      << QByteArray("[\"q\\\"b\\\\s/n\\nt\\tr\\rb\\bf\\f\",\"\\u0001\\u001f\x7f\",\"\xe2\x80\xa8\xe2\x80\xa9\","
                    "\"中文😀\"]")
      << QByteArray("[\"q\\\"b\\\\s/n\\nt\\tr\\rb\\bf\\f\",\"\\u0001\\u001f\x7f\",\"\xe2\x80\xa8\xe2\x80\xa9\","
                    "\"中文😀\"]");
  QTest::newRow("2 versus 2.0 and number forms")
      << QByteArray("[2, 2.0, -0.0, 1e21, 1.5e-7, 0.1, 1e20, 1e-6, -5, 18446744073709551615]")
      << QByteArray("[2,2.0,-0.0,1e+21,1.5e-7,0.1,100000000000000000000.0,0.000001,-5,18446744073709551615]")
      << QByteArray("[2,2.0,-0.0,1e+21,1.5e-7,0.1,100000000000000000000.0,0.000001,-5,18446744073709551615]");
  QTest::newRow("empty containers") << QByteArray(R"({"b": {}, "a": []})") << QByteArray(R"({"b":{},"a":[]})")
                                    << QByteArray(R"({"a":[],"b":{}})");
  QTest::newRow("scalar") << QByteArray(R"("x")") << QByteArray(R"("x")") << QByteArray(R"("x")");
}

void JsonTest::writers() {
  QFETCH(QByteArray, document);
  QFETCH(QByteArray, compact);
  QFETCH(QByteArray, canonical);
  const Json value = json::parse(document);
  QCOMPARE(json::dumpCompact(value), compact);
  QCOMPARE(json::dumpCompactText(value), QString::fromUtf8(compact));
  QCOMPARE(json::dumpCanonical(value), canonical);
  QCOMPARE(json::dumpCompact(json::canonicalSorted(value)), canonical);
  // What the writer gives reads back as the same value.
  QCOMPARE(json::parse(compact), value);
}

void JsonTest::writerRepairsWhatJsonCannotHold() {
  Json value = Json::object();
  value["bad"] = std::string("a\xff" "b\xe4\xb8" "c\xed\xa0\x80");
  value["nan"] = std::numeric_limits<double>::quiet_NaN();
  value["inf"] = -std::numeric_limits<double>::infinity();
  const QByteArray written = json::dumpCompact(value);
  QCOMPARE(written, QByteArray("{\"bad\":\"a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\","
                               "\"nan\":null,\"inf\":null}"));
  QVERIFY(json::tryParse(written).has_value());
}

VELTRO_TEST_MAIN(JsonTest)
#include "json_test.moc"

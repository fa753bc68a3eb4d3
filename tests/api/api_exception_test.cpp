// Reading server error objects into the failure family, and the text of a refused business write.

#include "api/api_service.h"
#include "test_main.h"

#include <QtTest/QtTest>
#include <limits>

using namespace veltro;
using namespace veltro::api;

namespace {

// Feeds JSON error objects to the builder in ApiService and reads the resulting exception back
// field by field, including its type when thrown. Table tests give one payload for each row, and
// the helpers turn optional results into plain text so that absent values can stand in the same
// columns as real ones. Further tests construct exceptions directly, to check the display text of
// a closed write window and the defaults of the subtypes. Together they fix the order in which
// fields are searched and what counts as missing.
Json parse(const QByteArray &text) { return json::parse(text); }

// The marker keeps an absent value apart from an empty string, which would otherwise compare as
// equal.
QString opt(const std::optional<QString> &value) { return value.value_or(QStringLiteral("<absent>")); }

// Three outcomes matter for a flag: a flag that was not sent or not understood must not be
// reported as "no".
QString optBool(const std::optional<bool> &value) {
  if (!value) return QStringLiteral("<absent>");
  return *value ? QStringLiteral("yes") : QStringLiteral("no");
}

}  // namespace

class ApiExceptionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void fromPayload_data() {
    QTest::addColumn<QByteArray>("payload");
    // Cells must have exactly the type of their column, hence the qint64(...) around each number;
    // a plain int would be rejected at run time. Narrow string literals are accepted for QString
    // columns and read as UTF-8.
    QTest::addColumn<qint64>("fallback");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("key");

    QTest::newRow("only status") << QByteArray(R"({"status":"error"})") << qint64(0) << "ApiException" << "请求失败"
                                 << qint64(0) << "<absent>";
    QTest::newRow("only status, fallback") << QByteArray(R"({"status":"error"})") << qint64(502) << "ApiException"
                                           << "请求失败" << qint64(502) << "<absent>";
    QTest::newRow("detail text") << QByteArray(R"({"detail":"细节说明"})") << qint64(0) << "ApiException" << "细节说明"
                                 << qint64(0) << "<absent>";
    // When "detail" is an object, both its message and its key are used; when it is a string, as
    // in the row above, it is the message itself.
    QTest::newRow("detail object")
        << QByteArray(R"({"detail":{"message":"内层","errorKey":"INNER"}})") << qint64(0) << "ApiException" << "内层"
        << qint64(0) << "INNER";
    QTest::newRow("error field") << QByteArray(R"({"error":"出错了"})") << qint64(0) << "ApiException" << "出错了"
                                 << qint64(0) << "<absent>";
    QTest::newRow("numeric message") << QByteArray(R"({"message":42})") << qint64(0) << "ApiException" << "42"
                                     << qint64(0) << "<absent>";
    // A null message counts as missing and the search goes on to "error". A blank key further down
    // behaves differently and ends the search.
    QTest::newRow("null message falls through") << QByteArray(R"({"message":null,"error":"备用"})") << qint64(0)
                                                << "ApiException" << "备用" << qint64(0) << "<absent>";
    QTest::newRow("code as digits") << QByteArray(R"({"errorCode":"4003"})") << qint64(1) << "ApiException"
                                    << "请求失败" << qint64(4003) << "<absent>";
    // A JSON number loses its fraction, so 4003.9 becomes 4003, while text must be a whole number:
    // "4003.0" below is refused and the fallback 7 is used.
    QTest::newRow("code with fraction") << QByteArray(R"({"errorCode":4003.9})") << qint64(1) << "ApiException"
                                        << "请求失败" << qint64(4003) << "<absent>";
    QTest::newRow("code not a number") << QByteArray(R"({"errorCode":"abc"})") << qint64(7) << "ApiException"
                                       << "请求失败" << qint64(7) << "<absent>";
    // Text codes are trimmed and may carry a sign and a hex prefix: 0x1F is 31, so the result is
    // -31.
    QTest::newRow("code as signed hex text") << QByteArray(R"({"errorCode":" -0x1F "})") << qint64(7) << "ApiException"
                                             << "请求失败" << qint64(-31) << "<absent>";
    QTest::newRow("code as decimal text") << QByteArray(R"({"errorCode":"4003.0"})") << qint64(7) << "ApiException"
                                          << "请求失败" << qint64(7) << "<absent>";
    QTest::newRow("code beyond the integer range")
        << QByteArray(R"({"errorCode":1e30})") << qint64(7) << "ApiException" << "请求失败"
        << std::numeric_limits<qint64>::max() << "<absent>";
    // This value is 2^63, one more than the largest qint64. It must stop at the maximum; a plain
    // conversion could wrap round to a negative code.
    QTest::newRow("code just beyond the integer range")
        << QByteArray(R"({"errorCode":9223372036854775808})") << qint64(7) << "ApiException" << "请求失败"
        << std::numeric_limits<qint64>::max() << "<absent>";
    // The key is present but blank, so the inner key is not consulted and the result is absent
    // rather than INNER.
    QTest::newRow("blank key stops the search")
        << QByteArray(R"({"errorKey":"  ","detail":{"errorKey":"INNER"}})") << qint64(0) << "ApiException" << "请求失败"
        << qint64(0) << "<absent>";
    QTest::newRow("snake key") << QByteArray(R"({"error_key":" K "})") << qint64(0) << "ApiException" << "请求失败"
                               << qint64(0) << "K";
    // An upgrade error with no message gets the general failure text, while the next row, whose
    // message is present but blank, gets the full upgrade notice.
    QTest::newRow("upgrade without message") << QByteArray(R"({"errorCode":426})") << qint64(0)
                                             << "AppUpgradeRequiredException" << "请求失败" << qint64(426)
                                             << "app_upgrade_required";
    QTest::newRow("upgrade with blank message")
        << QByteArray(R"({"errorCode":426,"message":" "})") << qint64(0) << "AppUpgradeRequiredException"
        << "当前版本正在维护或已停用，请升级到新版 APP 后继续使用。" << qint64(426) << "app_upgrade_required";
    QTest::newRow("upgrade by fallback status") << QByteArray(R"({"message":" 请升级 "})") << qint64(426)
                                                << "AppUpgradeRequiredException" << "请升级" << qint64(426)
                                                << "app_upgrade_required";
    // The key alone is enough to make this an upgrade error, and the code sent by the server, 5,
    // gives way to 426.
    QTest::newRow("upgrade by key") << QByteArray(R"({"errorKey":"app_upgrade_required","errorCode":5})") << qint64(0)
                                    << "AppUpgradeRequiredException" << "请求失败" << qint64(426)
                                    << "app_upgrade_required";
  }

  void fromPayload() {
    QFETCH(QByteArray, payload);
    QFETCH(qint64, fallback);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(qint64, code);
    QFETCH(QString, key);
    // The builder returns a pointer to the base class, so the type name and the thrown type below
    // show whether the upgrade subtype was really created.
    const std::unique_ptr<api::ApiException> built = api::ApiService::buildApiExceptionFromPayload(parse(payload), fallback);
    QCOMPARE(QString::fromLatin1(built->typeName()), type);
    QCOMPARE(built->message(), message);
    QCOMPARE(built->errorCode(), code);
    QCOMPARE(opt(built->errorKey()), key);
    // raise() throws the built type itself.
    bool caughtAsUpgrade = false;
    // The handler for the derived type must come first; a base handler placed before it would
    // catch upgrade errors too and leave the flag false.
    try {
      built->raise();
    } catch (const api::AppUpgradeRequiredException &) {
      caughtAsUpgrade = true;
    } catch (const api::ApiException &) {
    }
    QCOMPARE(caughtAsUpgrade, type == QStringLiteral("AppUpgradeRequiredException"));
  }

  void diagnosticFields() {
    // The fields are spread on purpose over the top level, "detail", the compatibility object and
    // the write window, in both snake and camel case, and one payload must yield them all. The
    // numeric version 3 is read as the text "3".
    const auto built = api::ApiService::buildApiExceptionFromPayload(parse(QByteArray(
        R"({"message":"m","error_phase":" upload ","detail":{"errorCategory":"quota","diagnostic_id":""},)"
        R"("api_compatibility":{"diagnostics_version":3},"businessWriteWindow":{"diagnosticId":"w-9"}})")));
    QCOMPARE(opt(built->errorPhase()), QStringLiteral("upload"));
    QCOMPARE(opt(built->errorCategory()), QStringLiteral("quota"));
    // A blank id reads as absent, so the window's id stands in.
    QCOMPARE(opt(built->diagnosticId()), QStringLiteral("w-9"));
    QCOMPARE(opt(built->diagnosticsVersion()), QStringLiteral("3"));

    // With no other id in the payload, the window's id is used as well, and it is trimmed.
    const auto fromWindow = api::ApiService::buildApiExceptionFromPayload(
        parse(QByteArray(R"({"businessWriteWindow":{"diagnosticId":" w-9 "}})")));
    QCOMPARE(opt(fromWindow->diagnosticId()), QStringLiteral("w-9"));
  }

  // "closed" is expected when the flag reads as true or when the error key is the exact constant.
  // The reason plays no part: two rows with no usable flag or key stay open whatever reason they
  // send.
  void businessWindow_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("readOnly");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("endsAt");
    QTest::addColumn<bool>("closed");

    QTest::newRow("window object") << QByteArray(R"({"businessWriteWindow":{"readOnly":true,"reason":" r ","windowEndsAt":"t"}})")
                                   << "yes" << "r" << "t" << true;
    QTest::newRow("snake window in detail")
        << QByteArray(R"({"detail":{"business_write_window":{"read_only":"yes","readonly_reason":"x"}}})") << "yes"
        << "x" << "<absent>" << true;
    QTest::newRow("flag as one") << QByteArray(R"({"readOnly":1})") << "yes" << "<absent>" << "<absent>" << true;
    QTest::newRow("flag zero") << QByteArray(R"({"readOnly":0})") << "no" << "<absent>" << "<absent>" << false;
    // An unknown word leaves the flag absent instead of false, and an absent flag does not close
    // the window.
    QTest::newRow("unknown flag word") << QByteArray(R"({"readOnly":"maybe"})") << "<absent>" << "<absent>"
                                       << "<absent>" << false;
    // Fields inside the window object are looked up before those at the top level. In the next row
    // the inner reason is blank, and that still ends the search, so "top" is not used.
    QTest::newRow("window before top level")
        << QByteArray(R"({"reason":"top","businessWriteWindow":{"readOnlyReason":"inner"}})") << "<absent>" << "inner"
        << "<absent>" << false;
    QTest::newRow("blank reason stops")
        << QByteArray(R"({"reason":"top","businessWriteWindow":{"readonlyReason":" "}})") << "<absent>" << "<absent>"
        << "<absent>" << false;
    QTest::newRow("closed key") << QByteArray(R"({"errorKey":"Q15_BUSINESS_WRITE_WINDOW_CLOSED"})") << "<absent>"
                                << "<absent>" << "<absent>" << true;
    // The key is compared with its case, so the lower-case form does not count as closed.
    QTest::newRow("closed key in lower case") << QByteArray(R"({"errorKey":"q15_business_write_window_closed"})")
                                              << "<absent>" << "<absent>" << "<absent>" << false;
  }

  void businessWindow() {
    QFETCH(QByteArray, payload);
    QFETCH(QString, readOnly);
    QFETCH(QString, reason);
    QFETCH(QString, endsAt);
    QFETCH(bool, closed);
    const auto built = api::ApiService::buildApiExceptionFromPayload(parse(payload));
    QCOMPARE(optBool(built->businessWriteReadOnly()), readOnly);
    QCOMPARE(opt(built->businessReadOnlyReason()), reason);
    QCOMPARE(opt(built->businessWindowEndsAt()), endsAt);
    QCOMPARE(built->isBusinessWriteWindowClosed(), closed);
  }

  void displayMessage_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("endsAt");
    QTest::addColumn<QString>("expected");

    const QString base = QStringLiteral("超过业务可修改时间窗，当前内容已转为只读。");
    // Without a closed window the message comes back untouched, including its outer spaces;
    // trimming applies only to the closed cases below.
    QTest::newRow("not closed keeps message") << " 原文 " << "OTHER" << "" << "" << " 原文 ";
    // The general failure text does not count as a message of its own, so the known reason code is
    // turned into the standard sentence. The end time loses its "T" and its zero milliseconds but
    // keeps the "Z".
    QTest::newRow("known reason with end")
        << "请求失败" << "Q15_BUSINESS_WRITE_WINDOW_CLOSED" << "write_window_closed" << "2026-05-01T10:00:00.000Z"
        << base + QStringLiteral(" 可修改截止时间：2026-05-01 10:00:00Z");
    QTest::newRow("own message wins") << " 已锁定 " << "Q15_BUSINESS_WRITE_WINDOW_CLOSED" << "write_window_closed" << ""
                                      << "已锁定";
    // A reason that is not a known code is taken as readable text and shown trimmed in place of
    // the standard sentence.
    QTest::newRow("unknown reason as written") << "" << "Q15_BUSINESS_WRITE_WINDOW_CLOSED" << " 月末结账 " << ""
                                               << "月末结账";
    QTest::newRow("no reason") << "" << "Q15_BUSINESS_WRITE_WINDOW_CLOSED" << "" << "" << base;
  }

  void displayMessage() {
    QFETCH(QString, message);
    QFETCH(QString, key);
    QFETCH(QString, reason);
    QFETCH(QString, endsAt);
    QFETCH(QString, expected);
    api::ApiExceptionDetails details;
    details.errorKey = key;
    // Empty cells leave the optional fields unset, so the "no reason" row tests a missing reason
    // and not a blank one.
    if (!reason.isEmpty()) details.businessReadOnlyReason = reason;
    if (!endsAt.isEmpty()) details.businessWindowEndsAt = endsAt;
    const api::ApiException e(message, 0, details);
    QCOMPARE(e.businessReadOnlyDisplayMessage(), expected);
  }

  void parseHelpers() {
    // One object holds a value for each case: a nonzero number is true, zero is false, " No " is
    // matched without regard to spaces or case, and "maybe" gives no answer.
    const Json values = parse(QByteArray(R"({"t":true,"n":2,"z":0,"s":" No ","w":"maybe","txt":"  a ","blank":" "})"));
    QCOMPARE(api::ApiService::_parseBool(json::find(values, "t")), std::optional<bool>(true));
    QCOMPARE(api::ApiService::_parseBool(json::find(values, "n")), std::optional<bool>(true));
    QCOMPARE(api::ApiService::_parseBool(json::find(values, "z")), std::optional<bool>(false));
    QCOMPARE(api::ApiService::_parseBool(json::find(values, "s")), std::optional<bool>(false));
    QCOMPARE(api::ApiService::_parseBool(json::find(values, "w")), std::optional<bool>());
    // A null pointer stands for a key that was not found and must read as absent, so callers can
    // pass on the result of a lookup unchecked.
    QCOMPARE(api::ApiService::_parseBool(nullptr), std::optional<bool>());
    QCOMPARE(api::ApiService::_trimmedString(json::find(values, "txt")), std::optional<QString>(QStringLiteral("a")));
    QCOMPARE(api::ApiService::_trimmedString(json::find(values, "blank")), std::optional<QString>());
    // A number is accepted where text is wanted and becomes its digits, the same rule that lets a
    // numeric message through.
    QCOMPARE(api::ApiService::_trimmedString(json::find(values, "n")), std::optional<QString>(QStringLiteral("2")));
  }

  void subtypes() {
    const api::AuthException auth(QStringLiteral("x"));
    QCOMPARE(auth.errorCode(), qint64(401));
    const api::ApiException &asBase = auth;
    QCOMPARE(asBase.message(), QStringLiteral("x"));
    const api::AppUpgradeRequiredException upgrade(QStringLiteral("u"));
    QCOMPARE(upgrade.errorCode(), qint64(426));
    QCOMPARE(opt(upgrade.errorKey()), QStringLiteral("app_upgrade_required"));
    try {
      // Called through a base reference, raise() must still throw the derived type. A sliced base
      // copy would miss the handler below and escape from the test as a failure.
      static_cast<const api::ApiException &>(auth).raise();
      QFAIL("no exception");
    } catch (const api::AuthException &) {
    }
  }
};

// The test class is defined in this source file, so the moc include that follows has to come after
// it; without that include the class's meta object would be missing at link time.
VELTRO_TEST_MAIN(ApiExceptionTest)
#include "api_exception_test.moc"

// Logging areas and the redaction helpers.

#include "foundation/log/logging.h"
#include "foundation/log/redaction.h"
#include "test_main.h"

namespace redaction = veltro::redaction;

VELTRO_LOG_AREA(lcTestArea, "AutoLogin")

namespace {

QStringList g_lines;

void captureLine(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  g_lines.append(qFormatLogMessage(type, context, message));
}

}  // namespace

class LogTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void areaLinesReadAreaColonMessage();
  void maskPhone_data();
  void maskPhone();
  void redactSecrets_data();
  void redactSecrets();
  void bodyExcerpt_data();
  void bodyExcerpt();
  void redactUrl();
};

void LogTest::areaLinesReadAreaColonMessage() {
  QCOMPARE(QString::fromLatin1(lcTestArea().categoryName()), QStringLiteral("AutoLogin"));
  // The test run switches debug output off through QT_LOGGING_RULES; switch it on for this area.
  const_cast<QLoggingCategory &>(lcTestArea()).setEnabled(QtDebugMsg, true);
  g_lines.clear();
  const QtMessageHandler previous = qInstallMessageHandler(captureLine);
  qCDebug(lcTestArea) << "session restored for" << redaction::maskPhone(QStringLiteral("13812345678"));
  qCWarning(lcTestArea).noquote() << "refresh failed";
  qInstallMessageHandler(previous);
  QCOMPARE(g_lines, QStringList({QStringLiteral("AutoLogin: session restored for \"138****5678\""),
                                 QStringLiteral("AutoLogin: refresh failed")}));
}

void LogTest::maskPhone_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("expected");
  QTest::newRow("mobile") << "13812345678" << "138****5678";
  QTest::newRow("blanks around") << " 13912345678 " << "139****5678";
  QTest::newRow("eight digits") << "12345678" << "12****78";
  QTest::newRow("twelve digits") << "010123456789" << "010******789";
  QTest::newRow("three") << "123" << "1*3";
  QTest::newRow("two") << "12" << "**";
  QTest::newRow("one") << "1" << "*";
  QTest::newRow("empty") << "" << "";
  QTest::newRow("eleven, not all digits") << "abcdefghijk" << "ab*******jk";
}

void LogTest::maskPhone() {
  QFETCH(QString, input);
  QFETCH(QString, expected);
  QCOMPARE(redaction::maskPhone(input), expected);
}

void LogTest::redactSecrets_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("expected");
  QTest::newRow("plain text stays") << "loaded 12 records in 35 ms" << "loaded 12 records in 35 ms";
  QTest::newRow("bearer header") << "Authorization: Bearer eyAbc.def-123" << "Authorization: ***";
  QTest::newRow("bearer in text, any case") << "sent bearer abc.DEF~+/= to server" << "sent bearer *** to server";
  QTest::newRow("query assignment") << "token=abc123&page=2" << "token=***&page=2";
  QTest::newRow("password with colon") << "password: hunter2, next" << "password: ***, next";
  QTest::newRow("prefixed names") << "access_token=a1 refreshToken=b2 appSecret=c3 x-api-key=d4"
                                  << "access_token=*** refreshToken=*** appSecret=*** x-api-key=***";
  QTest::newRow("key and sign") << "key=k1&sign=s2&keyword=water" << "key=***&sign=***&keyword=water";
  QTest::newRow("verification code") << "smsCode=123456" << "smsCode=***";
  QTest::newRow("json strings") << R"({"token":"abc","name":"x","password" : "p\"w"})"
                                << R"({"token":"***","name":"x","password":"***"})";
  QTest::newRow("json number") << R"({"pwd":123456,"code":200})" << R"({"pwd":"***","code":200})";
  QTest::newRow("escaped json inside text") << R"(body=\"accessToken\":\"abc\")" << R"(body=\"accessToken\":"***")";
  QTest::newRow("link query and fragment") << "GET https://h.example/api/x.php?contextId=9&t=1#frag done"
                                           << "GET https://h.example/api/x.php?*** done";
  QTest::newRow("link without query stays") << "see https://h.example/a/b" << "see https://h.example/a/b";
  QTest::newRow("link user info") << "wss://user:pw@h.example/s" << "wss://***@h.example/s";
  QTest::newRow("jwt") << "got eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig_1 ok" << "got *** ok";
  QTest::newRow("mobile alone") << "user 13812345678 signed in" << "user 138****5678 signed in";
  QTest::newRow("mobile in json") << R"({"phone":"15912345678"})" << R"({"phone":"159****5678"})";
  QTest::newRow("mobile after +86") << "+8613812345678 and +86 13912345678" << "+86138****5678 and +86 139****5678";
  QTest::newRow("mobile next to letters") << "id:13812345678x" << "id:138****5678x";
  QTest::newRow("longer digit run stays") << "order 138123456789 and 013812345678" << "order 138123456789 and 013812345678";
  QTest::newRow("second digit 2 stays") << "12812345678" << "12812345678";
  QTest::newRow("several in one line") << "phone=13812345678&token=t" << "phone=138****5678&token=***";
}

void LogTest::redactSecrets() {
  QFETCH(QString, input);
  QFETCH(QString, expected);
  QCOMPARE(redaction::redactSecrets(input), expected);
}

void LogTest::bodyExcerpt_data() {
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<int>("max");
  QTest::addColumn<QString>("expected");
  QTest::newRow("short json, redacted")
      << QByteArray(R"({"code":0,"token":"abc"})") << 200 << QStringLiteral(R"({"code":0,"token":"***"} [24 bytes])");
  QTest::newRow("lines collapsed") << QByteArray("a\r\n  b\tc\n") << 200 << QStringLiteral("a b c [9 bytes]");
  QTest::newRow("cut with size") << QByteArray(1000, 'x') << 10 << QStringLiteral("xxxxxxxxxx… [1000 bytes]");
  QTest::newRow("UTF-8 text") << QStringLiteral("操作成功").toUtf8() << 200 << QStringLiteral("操作成功 [12 bytes]");
  QTest::newRow("secret across the cut")
      << QByteArray("status ok, password=verysecretvalue") << 22 << QStringLiteral("status ok, password=**… [35 bytes]");
  QTest::newRow("phone across the cut") << QByteArray("call 13812345678 now") << 8 << QStringLiteral("call 138… [20 bytes]");
  QTest::newRow("binary") << QByteArray("PK\x03\x04\0\0data", 10) << 200 << QStringLiteral("<binary> [10 bytes]");
  QTest::newRow("empty") << QByteArray() << 200 << QStringLiteral("[0 bytes]");
}

void LogTest::bodyExcerpt() {
  QFETCH(QByteArray, body);
  QFETCH(int, max);
  QFETCH(QString, expected);
  QCOMPARE(redaction::bodyExcerpt(body, max), expected);
}

void LogTest::redactUrl() {
  QCOMPARE(redaction::redactUrl(QUrl(QStringLiteral("https://u:p@h.example:8443/api/a.php?token=x#y"))),
           QStringLiteral("https://h.example:8443/api/a.php"));
}

VELTRO_TEST_MAIN(LogTest)
#include "log_test.moc"

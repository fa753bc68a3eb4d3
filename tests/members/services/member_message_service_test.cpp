// The member message client against the fake service: the envelope it sends, how it reads answers and
// refusals, the organization-member check, the native binding with the host's proof, cancellation,
// and attachment addresses and names.

#include "await_task.h"
#include "channels/method_channel.h"
#include "foundation/crypto/crypto.h"
#include "member_message_fake.h"
#include "member_native_proof_host.h"
#include "members/services/member_message_service.h"
#include "members/services/member_native_proof_signer.h"
#include "test_main.h"

#include <QMessageAuthenticationCode>

// The refusedChallenges table has a Json column, and QTest can only store types known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(veltro::Json)

using namespace veltro;
using namespace veltro::members;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

const QString kContext = QStringLiteral("org_member:12");
const QString kNonce = QStringLiteral("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");
// Hex text: the proof host receives it as it stands, while expectedProof() decodes it to raw bytes
// before using it as the HMAC key.
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
// Unix seconds, returned by the clock lambda that the proof hosts get. The default challenge
// expires 60 seconds later, at 1700000060, so results don't depend on the machine's own time.
constexpr qint64 kNow = 1'700'000'000;

// The proof the host signs for this token, nonce and expiry with the test key.
QString expectedProof(const QString &token, qint64 expires) {
  // Five parts joined by newlines: a version label, the platform, the token's SHA-256 in hex, the
  // nonce and the expiry in decimal. No newline follows the expiry. The order and each byte count,
  // since any difference from what the host signs gives another HMAC.
  const QByteArray message = "veltro.member.read_once.v1\nwindows\n" + crypto::sha256Hex(token.toUtf8()).toUtf8() + "\n" +
                             kNonce.toUtf8() + "\n" + QByteArray::number(expires);
  return QString::fromLatin1(
      QMessageAuthenticationCode::hash(message, QByteArray::fromHex(kKey.toLatin1()), QCryptographicHash::Sha256).toHex());
}

// Holds only the hash of the token. Passing a different token gives a challenge that is well
// formed but doesn't belong to the client under test.
Json challengeFor(const QString &token, qint64 expires = kNow + 60) {
  return Json{{"platform", "windows"},
              {"tokenSha256", json::str(crypto::sha256Hex(token.toUtf8()))},
              {"nonce", json::str(kNonce)},
              {"expiresUnixSeconds", expires}};
}

}  // namespace

// QTest runs init() and cleanup() around each test function and each data row, so every case
// starts with a new service and an empty fake. Tests that need a client build it themselves, then
// check both the returned outcome and the requests that reached the service.
class MemberMessageServiceTest : public QObject, public EndpointTest<int> {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    m_fake = std::make_unique<MemberMessageFake>(service());
  }
  void cleanup() {
    // Dropping the fake before the service stops is fine for a request still arriving, because the
    // handler owns a share of the reply table.
    m_fake.reset();
    stopService();
    // The overrides are reached through a static call and don't belong to this object, so without
    // this they could carry over into the next test.
    BuildConfig::clearOverrides();
  }

  void getSendsEnvelopeAsQuery() {
    m_fake->on(QStringLiteral("messages"), MemberMessageFake::ok(MemberMessageFake::messagePage(MemberMessageFake::messages(1, 2), 2)));
    MemberMessageService client(kContext, kTestToken);
    // The empty optional in the middle must leave no trace in the query, while 40 goes out as
    // afterId. The limit of 30 is added by the client, as no argument here gives it.
    const auto out = run(client.listMessages(7, std::nullopt, 40));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->messages.size(), 2);
    const auto request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(queryText(request), QStringLiteral("action=messages&contextId=org_member:12&conversationId=7&afterId=40&limit=30"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("x-veltro-identity-context"), kContext.toUtf8());
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    QVERIFY(!request.hasHeader("x-veltro-client"));
  }

  void postSendsEnvelopeAsBody() {
    m_fake->on(QStringLiteral("send"), MemberMessageFake::ok(Json{{"message", MemberMessageFake::message(8)}, {"replayed", true}}));
    MemberMessageService client(kContext, kTestToken);
    const auto out = run(client.send({{4, QStringLiteral("org_member:12")}}, 3, false, QStringLiteral("req-1"), QStringLiteral("文字")));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->message.id, 8);
    // Json equality covers the whole object, so an extra or missing key fails as surely as a wrong
    // value; readOnce has to be sent even when false. The outer parentheses keep the commas inside
    // the braces from splitting the macro's arguments.
    QCOMPARE(requestJson(service().lastRequest()),
             (Json{{"action", "send"},
                   {"contextId", "org_member:12"},
                   {"conversationId", 3},
                   {"requestId", "req-1"},
                   {"text", "文字"},
                   {"readOnce", false},
                   {"attachments", {{{"fileId", 4}, {"contextId", "org_member:12"}}}}}));
  }

  void groupCarriesFreshRequestIds() {
    m_fake->on(QStringLiteral("create_group"), MemberMessageFake::ok(Json{{"conversation", MemberMessageFake::conversation(5, "2026-05-01T10:00:00Z")}}));
    MemberMessageService client(kContext, kTestToken);
    // Both calls have identical arguments. The request ids must still differ, so an id can't be
    // derived from the members and the title.
    EXPECT_VALUE(run(client.createGroup({2, 3}, QStringLiteral("小组"))));
    EXPECT_VALUE(run(client.createGroup({2, 3}, QStringLiteral("小组"))));
    const auto requests = service().requests();
    const Json first = requestJson(requests.at(0));
    QCOMPARE(first["memberUserIds"], (Json{2, 3}));
    QVERIFY(first["requestId"] != requestJson(requests.at(1))["requestId"]);
  }

  // Each row pairs a raw answer with the exception fields it must produce. An answer of the wrong
  // shape gives the same message throughout, but its category depends on the status: "response"
  // under 200, "http" under 500.
  void failures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("category");
    QTest::newRow("data a list") << 200 << QByteArray(R"({"status":"ok","data":[]})") << QStringLiteral("成员消息响应无效")
                                 << qint64(200) << QString() << QStringLiteral("response");
    QTest::newRow("html 500") << 500 << QByteArray("<html>oops</html>") << QStringLiteral("成员消息响应无效") << qint64(500)
                              << QString() << QStringLiteral("http");
    QTest::newRow("not an object") << 200 << QByteArray("[1]") << QStringLiteral("成员消息响应无效") << qint64(200) << QString()
                                   << QStringLiteral("response");
    // Under status 200 the body's errorCode becomes the exception's code, here 4001. The next row
    // sends the same 4001 under 403 and expects 403, so a failing HTTP status takes precedence
    // over the body.
    QTest::newRow("200 refusal with code") << 200 << QByteArray(R"({"status":"error","message":"满了","errorCode":4001})")
                                           << QStringLiteral("满了") << qint64(4001) << QString() << QStringLiteral("http");
    QTest::newRow("403 keeps status") << 403
                                      << QByteArray(R"({"status":"error","message":"无权","errorCode":4001,"errorKey":"NATIVE_PROOF_INVALID"})")
                                      << QStringLiteral("无权") << qint64(403) << QStringLiteral("NATIVE_PROOF_INVALID")
                                      << QStringLiteral("http");
    // This body is a proper error envelope that only lacks its message, so the text differs from
    // the one used for malformed answers.
    QTest::newRow("no message") << 500 << QByteArray(R"({"status":"error"})") << QStringLiteral("成员消息暂时不可用") << qint64(500)
                                << QString() << QStringLiteral("http");
  }
  void failures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(qint64, code);
    QFETCH(QString, key);
    QFETCH(QString, category);
    // The body is sent byte for byte, which lets html reach the client's parser. The content type
    // says JSON in every row, so only status and body vary.
    m_fake->on(QStringLiteral("native_status"), FakeReply::bytes(status, body, "application/json"));
    MemberMessageService client(kContext, kTestToken);
    // Awaiting the task directly lets the typed exception arrive here, where its code, key, phase
    // and category can be read.
    try {
      (void)awaitTask(client.getNativeBound());
      QFAIL("no failure");
    } catch (const api::MemberMessageApiException &error) {
      QCOMPARE(error.message(), message);
      QCOMPARE(error.errorCode(), code);
      QCOMPARE(error.errorKey().value_or(QStringLiteral("<none>")), key);
      QCOMPARE(error.errorPhase().value_or(QString()), QStringLiteral("native_status"));
      QCOMPARE(error.errorCategory().value_or(QString()), category);
    }
  }

  // The number after the prefix has to be positive and written without leading zeros, and other
  // kinds of context are refused altogether.
  void refusesOtherContexts_data() {
    QTest::addColumn<QString>("context");
    QTest::newRow("zero") << QStringLiteral("org_member:0");
    QTest::newRow("leading zero") << QStringLiteral("org_member:012");
    QTest::newRow("personal") << QStringLiteral("personal:3");
    // A pattern that ends in $ would let this one through, because $ also matches just before a
    // final newline. The check has to cover the entire string.
    QTest::newRow("trailing newline") << QStringLiteral("org_member:3\n");
  }
  void refusesOtherContexts() {
    QFETCH(QString, context);
    MemberMessageService client(context, kTestToken);
    EXPECT_FAILURE(run(client.listConversations()), "ApiException", "请选择组织身份", 403);
    // The 403 is raised by the client itself: nothing may reach the service under a context of the
    // wrong kind.
    QCOMPARE(service().requests().size(), 0);
  }

  void disposedRefusesLateAnswers() {
    // The 200 ms delay keeps the answer back until dispose() has run. Waiting for the request
    // first makes sure that the call is truly in flight and not refused at its start.
    m_fake->on(QStringLiteral("conversations"),
               MemberMessageFake::ok(MemberMessageFake::conversationPage(Json::array())).withDelay(200ms));
    MemberMessageService client(kContext, kTestToken);
    const auto out = start(client.listConversations());
    QVERIFY(service().waitForRequests(1));
    client.dispose();
    EXPECT_FAILURE(out, "RequestCancelled");
    // A call begun after dispose() fails differently from the one it interrupted: a 403 about the
    // changed identity instead of a cancellation.
    EXPECT_FAILURE(run(client.listConversations()), "ApiException", "身份已切换，请重新打开成员消息", 403);
  }

  void cancelFailsInFlightOnly() {
    // The slow first reply leaves time to cancel, and the second comes at once. Their message ids
    // tell them apart: seeing 2 at the end means the second call got its own answer and not the
    // late one.
    m_fake->onSequence(QStringLiteral("send"),
                       {MemberMessageFake::ok(Json{{"message", MemberMessageFake::message(1)}}).withDelay(300ms),
                        MemberMessageFake::ok(Json{{"message", MemberMessageFake::message(2)}})});
    MemberMessageService client(kContext, kTestToken);
    const auto sending = start(client.send({}, 1, false, QStringLiteral("r"), QStringLiteral("x")));
    QVERIFY(service().waitForRequests(1));
    // Unlike dispose(), this leaves the client usable. The next send succeeds even though it
    // repeats the same request id.
    client.cancelPendingRequests();
    EXPECT_FAILURE(sending, "RequestCancelled");
    const auto again = run(client.send({}, 1, false, QStringLiteral("r"), QStringLiteral("x")));
    EXPECT_VALUE(again);
    QCOMPARE(again->value->message.id, 2);
  }

  void bindsWithHostProof() {
    auto messenger = platform::BinaryMessenger::create();
    // The host holds the same key as expectedProof(), and its clock stands 60 seconds before the
    // challenge's expiry.
    host::MemberNativeProofHost proofHost(messenger, kKey, [] { return kNow; });
    m_fake->on(QStringLiteral("native_status"), MemberMessageFake::ok(Json{{"bound", false}}));
    m_fake->on(QStringLiteral("native_challenge"), MemberMessageFake::ok(challengeFor(kTestToken)));
    m_fake->on(QStringLiteral("native_bind"), MemberMessageFake::ok(Json{{"bound", true}}));
    MemberMessageService client(kContext, kTestToken);
    // The signer reaches the host through the shared messenger. The steps run as status,
    // challenge, signature, bind, which makes the bind the last request recorded.
    EXPECT_VALUE(run(client.ensureNativeBinding(channelNativeProofSigner(messenger))));
    const Json bind = requestJson(service().lastRequest());
    // Nonce and expiry come back exactly as the challenge gave them, because the proof covers
    // both. The token itself isn't in the body; it enters the proof only through its hash.
    QCOMPARE(bind, (Json{{"action", "native_bind"},
                         {"contextId", "org_member:12"},
                         {"platform", "windows"},
                         {"nonce", json::str(kNonce)},
                         {"expiresUnixSeconds", kNow + 60},
                         {"proof", json::str(expectedProof(kTestToken, kNow + 60))}}));
    // Index 0 is the status request, so index 1 is the challenge.
    QCOMPARE(requestJson(service().requests().at(1)), (Json{{"action", "native_challenge"}, {"contextId", "org_member:12"}, {"platform", "windows"}}));
  }

  void alreadyBoundAsksNothingElse() {
    m_fake->on(QStringLiteral("native_status"), MemberMessageFake::ok(Json{{"bound", true}}));
    MemberMessageService client(kContext, kTestToken);
    // The signer passed here is empty. Success with a single recorded request shows that a bound
    // answer ends the flow before any challenge or signature.
    EXPECT_VALUE(run(client.ensureNativeBinding({})));
    QCOMPARE(service().requests().size(), 1);
  }

  // Each row takes a challenge that would be accepted and changes one field, so a refusal can be
  // traced to that field.
  void refusedChallenges_data() {
    QTest::addColumn<Json>("challenge");
    QTest::newRow("other token") << challengeFor(QStringLiteral("someone else"));
    Json upper = challengeFor(kTestToken);
    // The hex value stays the same and only the letter case changes, so the nonce is judged by its
    // written form.
    upper["nonce"] = json::str(kNonce.toUpper());
    QTest::newRow("nonce in capitals") << upper;
    Json linux = challengeFor(kTestToken);
    linux["platform"] = "linux";
    QTest::newRow("other platform") << linux;
    Json textExpiry = challengeFor(kTestToken);
    // This is kNow + 60 written as text. The moment is right and the JSON type alone must cause
    // the refusal.
    textExpiry["expiresUnixSeconds"] = "1700000060";
    QTest::newRow("expiry as text") << textExpiry;
  }
  void refusedChallenges() {
    QFETCH(Json, challenge);
    bool signerAsked = false;
    // The signer would return 64 characters, the length of a hex SHA-256, so a refusal can't come
    // from the shape of the proof. The flag records whether the flow got this far.
    MemberNativeProofSigner signer = [&signerAsked](QString, QString, QString, qint64) -> QCoro::Task<QString> {
      signerAsked = true;
      co_return QString(64, u'a');
    };
    m_fake->on(QStringLiteral("native_status"), MemberMessageFake::ok(Json{{"bound", false}}));
    m_fake->on(QStringLiteral("native_challenge"), MemberMessageFake::ok(challenge));
    MemberMessageService client(kContext, kTestToken);
    EXPECT_FAILURE(run(client.ensureNativeBinding(signer)), "ApiException", "原生发行挑战无效", 403);
    // The challenge must be checked before the signer is asked. Otherwise a proof would be made
    // for a token hash, nonce or platform that the client doesn't accept.
    QVERIFY(!signerAsked);
  }

  void badProofAndUnboundAnswer() {
    m_fake->on(QStringLiteral("native_status"), MemberMessageFake::ok(Json{{"bound", false}}));
    m_fake->on(QStringLiteral("native_challenge"), MemberMessageFake::ok(challengeFor(kTestToken)));
    // The answer holds the text "true" and not the boolean. Only a real boolean may count as
    // bound.
    m_fake->on(QStringLiteral("native_bind"), MemberMessageFake::ok(Json{{"bound", "true"}}));
    MemberMessageService client(kContext, kTestToken);
    MemberNativeProofSigner shortProof = [](QString, QString, QString, qint64) -> QCoro::Task<QString> { co_return QStringLiteral("abc"); };
    EXPECT_FAILURE(run(client.ensureNativeBinding(shortProof)), "ApiException", "原生发行证明无效", 403);
    // Three characters are refused on the client's side, after the challenge but before any bind
    // request.
    QCOMPARE(m_fake->count(QStringLiteral("native_bind")), 0);
    // This proof has the right length and only hex digits, so it passes the shape check and the
    // flow reaches the bind answer scripted above.
    MemberNativeProofSigner good = [](QString, QString, QString, qint64) -> QCoro::Task<QString> { co_return QString(64, u'b'); };
    EXPECT_FAILURE(run(client.ensureNativeBinding(good)), "ApiException", "原生登录验证未完成", 403);
  }

  void hostWithoutKeyIsUnavailable() {
    auto messenger = platform::BinaryMessenger::create();
    // This host has no key to sign with, so its error has to travel back over the channel and end
    // the binding.
    host::MemberNativeProofHost proofHost(messenger, QString(), [] { return kNow; });
    m_fake->on(QStringLiteral("native_status"), MemberMessageFake::ok(Json{{"bound", false}}));
    m_fake->on(QStringLiteral("native_challenge"), MemberMessageFake::ok(challengeFor(kTestToken)));
    MemberMessageService client(kContext, kTestToken);
    const auto out = run(client.ensureNativeBinding(channelNativeProofSigner(messenger)));
    // This check must come first, since the next line dereferences the failure.
    QVERIFY(out->failure);
    // Two forms are accepted: the host's error code inside the message, or a failure recorded as a
    // plain std::exception. What holds in both cases is that no bind request goes out.
    QVERIFY(out->failure->message.contains(QStringLiteral("PROOF_UNAVAILABLE")) || out->failure->type == u"std::exception");
    QCOMPARE(m_fake->count(QStringLiteral("native_bind")), 0);
  }

  void concurrentBindingsShareOne() {
    // The delay keeps the first flow waiting for its status while the second one starts, so the
    // two are sure to overlap.
    m_fake->on(QStringLiteral("native_status"), MemberMessageFake::ok(Json{{"bound", false}}).withDelay(100ms));
    m_fake->on(QStringLiteral("native_challenge"), MemberMessageFake::ok(challengeFor(kTestToken)));
    m_fake->on(QStringLiteral("native_bind"), MemberMessageFake::ok(Json{{"bound", true}}));
    MemberNativeProofSigner signer = [](QString, QString, QString, qint64) -> QCoro::Task<QString> { co_return QString(64, u'c'); };
    MemberMessageService client(kContext, kTestToken);
    const auto a = start(client.ensureNativeBinding(signer));
    const auto b = start(client.ensureNativeBinding(signer));
    EXPECT_VALUE(a);
    EXPECT_VALUE(b);
    // Both callers succeed on one status and one challenge request, so the second call joined the
    // running flow. Two separate flows would give counts of 2.
    QCOMPARE(m_fake->count(QStringLiteral("native_status")), 1);
    QCOMPARE(m_fake->count(QStringLiteral("native_challenge")), 1);
  }

  void attachmentAddressAndFetch() {
    MemberMessageService client(kContext, kTestToken);
    // No request is made here; the address is compared in decoded form, so the escaping of the
    // colon in the context doesn't matter.
    const QUrl uri = client.attachmentUri(3, 40, 500);
    QCOMPARE(uri.query(QUrl::FullyDecoded),
             QStringLiteral("action=attachment&contextId=org_member:12&conversationId=3&messageId=500&fileId=40"));
    // Once the C++ escapes are resolved, the header holds doubled backslashes, which inside a
    // quoted string mean single ones. The name is thus ..\..\evil.pdf, and only its last part may
    // remain.
    service().on("GET", apiPath("member_messages.php"),
                 ServerReply::bytes(200, "PDF", "application/pdf")
                     .withHeader("Content-Disposition", "attachment; filename=\"..\\\\..\\\\evil.pdf\""));
    // The attachment carries the name ../../a.pdf, yet evil.pdf is expected: the name in the
    // response header wins over the one in the message.
    const auto out = run(client.fetchAttachment({40, QStringLiteral("../../a.pdf"), 3, true}, 3, 500));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->bytes, QByteArray("PDF"));
    QCOMPARE(out->value->fileName, QStringLiteral("evil.pdf"));
    QCOMPARE(service().lastRequest().header("authorization"), QByteArray("Bearer tok"));
    // Only the name and the last field differ from the call above. With false there the client
    // reports 410, although the service would still deliver the PDF.
    EXPECT_FAILURE(run(client.fetchAttachment({40, QStringLiteral("a.pdf"), 3, false}, 3, 500)), "ApiException", "附件原件已失效", 410);
  }

  void downloadGetsHeaderSourceNotToken() {
    QString savedName;
    // Headers is a callable and not a list, which lets the test ask for the headers twice, during
    // the client's life and after it.
    MemberAttachmentTransfer::Headers source;
    MemberAttachmentTransfer transfer;
    // The lambda writes to locals by reference, so it has to finish within this test; run() is
    // awaited before they are read.
    transfer.download = [&](QString fileName, QUrl, MemberAttachmentTransfer::Headers headers) -> QCoro::Task<bool> {
      savedName = fileName;
      source = headers;
      co_return true;
    };
    // Held by pointer so that reset() can end the client in the middle of the test. The header
    // source lives on after that and must cope with the client being gone.
    auto client = std::make_unique<MemberMessageService>(kContext, kTestToken, transfer);
    const auto out = run(client->downloadAttachment({1, QStringLiteral("C:\\Windows\\con.txt"), 1, true}, 1, 1));
    EXPECT_VALUE(out);
    // The folders are cut off, and "con" is a device name on Windows even with an extension, hence
    // the underscore in front.
    QCOMPARE(savedName, QStringLiteral("_con.txt"));
    QVERIFY(source().contains({"Authorization", "Bearer tok"}));
    client.reset();
    QVERIFY(source().isEmpty());  // a resumed transfer of a gone identity gets no credentials
  }

  // The second column is the exact result. Slashes and backslashes both count as separators, and
  // only the part after the last one is kept.
  void safeNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << QStringLiteral("报告.pdf") << QStringLiteral("报告.pdf");
    QTest::newRow("posix path") << QStringLiteral("../../etc/passwd") << QStringLiteral("passwd");
    QTest::newRow("windows path") << QStringLiteral("..\\..\\boot.ini") << QStringLiteral("boot.ini");
    // Two dots in a row shrink to one inside a name, while a name made only of dots leaves nothing
    // and gets the default name, as an empty one does.
    QTest::newRow("dots inside") << QStringLiteral("a..b.txt") << QStringLiteral("a.b.txt");
    QTest::newRow("only dots") << QStringLiteral("..") << QStringLiteral("附件");
    // Control characters vanish without a trace, whereas the reserved characters in the next row
    // each become an underscore.
    QTest::newRow("control") << QStringLiteral("a\nb\x01.txt") << QStringLiteral("ab.txt");
    QTest::newRow("reserved chars") << QStringLiteral("a:b?.txt") << QStringLiteral("a_b_.txt");
    // Windows reserves these names in any letter case and also with a suffix, so com1.log needs
    // the underscore too.
    QTest::newRow("device") << QStringLiteral("NUL") << QStringLiteral("_NUL");
    QTest::newRow("device with suffix") << QStringLiteral("com1.log") << QStringLiteral("_com1.log");
    // Windows strips dots and spaces from the end of a name. Removing them here keeps the checked
    // name equal to the one that lands on disk.
    QTest::newRow("trailing dot") << QStringLiteral("run.exe. ") << QStringLiteral("run.exe");
    QTest::newRow("hidden") << QStringLiteral(".bashrc") << QStringLiteral("bashrc");
    // U+202E makes the text after it display from right to left, which can disguise the real
    // extension. It is removed and the other characters keep their order.
    QTest::newRow("bidi override") << QStringLiteral("a\u202Etxt.exe") << QStringLiteral("atxt.exe");
    QTest::newRow("empty") << QString() << QStringLiteral("附件");
  }
  void safeNames() {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(safeAttachmentFileName(name), safe);
  }

 private:
  // Set by init() and released by cleanup(), so it is null between tests.
  std::unique_ptr<MemberMessageFake> m_fake;
};

// The include below brings in moc's code for the Q_OBJECT class, which has to come after the class
// because the class is defined in a .cpp.
VELTRO_TEST_MAIN(MemberMessageServiceTest)
#include "member_message_service_test.moc"

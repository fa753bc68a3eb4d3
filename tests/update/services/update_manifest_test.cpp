// The native update feed: the manifest's rules in their order, the trusted-address rule, version
// comparison, and fetching the feed with its size limit, redirects and time-outs.

#include "await_task.h"
#include "fake_service.h"
#include "update/services/app_update_errors.h"
#include "update/services/app_update_manifest.h"
#include "update/services/app_update_service.h"
#include "test_main.h"
#include "update_test_support.h"

#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::update;
using namespace veltro::test;

using Mutation = std::function<void(Json &)>;
// QTest::addColumn and QFETCH need a type known to Qt's meta-type system. This makes a
// std::function usable as a table column, so every row of rejectsManifests_data can carry its own
// edit.
Q_DECLARE_METATYPE(Mutation)

namespace {

// 64 hexadecimal digits in lower case. The letters matter: toUpper() has to give a different text
// for the lower-case check in readsAValidManifest to prove something.
const QString kSha = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Sets the host list and leaves the policy's other members at their defaults. The tables below
// expect that to mean HTTPS only, port 443 only and no loopback addresses.
update::UpdateOriginPolicy strictPolicy() {
  update::UpdateOriginPolicy policy;
  policy.hosts = {QStringLiteral("veltro.example"), QStringLiteral("www.veltro.example")};
  return policy;
}

// Every element gets the same digest, so two elements differ only in platform, ABI, size and
// address. Rows that need another digest overwrite it afterwards.
Json artifactJson(const char *platform, const char *abi, qint64 size, const char *url) {
  Json element = Json::object();
  element["platform"] = platform;
  element["abi"] = abi;
  element["sha256"] = json::str(kSha);
  element["size"] = size;
  element["url"] = url;
  return element;
}

// The starting point that the tests copy and then edit. They address the elements by position, so
// windows/x64 must stay at index 0 and android/arm64-v8a at index 1.
Json validManifest() {
  Json manifest = Json::object();
  manifest["productId"] = "enterprise";
  manifest["schemaVersion"] = 1;
  manifest["version"] = "4.2.6";
  manifest["buildNumber"] = 8251;
  manifest["artifacts"] = Json::array(
      {artifactJson("windows", "x64", 1048576, "https://veltro.example/enterprise/download/veltro-4.2.6.exe"),
       artifactJson("android", "arm64-v8a", 2048, "https://www.veltro.example/enterprise/download/veltro-4.2.6.apk")});
  manifest["fallbackUrl"] = "https://veltro.example/enterprise/download/";
  return manifest;
}

// Catches only NativeAppUpdateError, so an exception of another type escapes and fails the test.
// The marker text returned on success matches no expected message, so a missing failure shows up
// in the comparison.
QString failureOf(const std::function<void()> &action) {
  try {
    action();
  } catch (const update::NativeAppUpdateError &error) {
    return error.text();
  }
  return QStringLiteral("<no failure>");
}

// The counterpart of failureOf for coroutines: awaitTask rethrows what the task threw, and a
// successful result is dropped. The default of 5000 ms is far above the 200 ms limits set in the
// time-out tests, so there the service's own limit ends the wait first.
template <typename T>
QString taskFailure(QCoro::Task<T> task, int timeoutMs = 5000) {
  try {
    awaitTask(std::move(task), timeoutMs);
  } catch (const update::NativeAppUpdateError &error) {
    return error.text();
  }
  return QStringLiteral("<no failure>");
}

}  // namespace

class UpdateManifestTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QTest calls this before each test function and before each data row, so no route or request
  // count carries over from an earlier case.
  void init() { m_service.clearRoutes(); m_service.clearRequests(); }
  // Runs once, ahead of the first init(), although it is declared after it. All tests then share
  // one running service and therefore one port.
  void initTestCase() { QVERIFY(m_service.start()); }

  void readsAValidManifest() {
    Json document = validManifest();
    // The digest goes in as upper case so that the comparison with kSha below shows fromJson
    // converting it.
    document["artifacts"][0]["sha256"] = json::str(kSha.toUpper());
    const auto manifest = update::NativeAppUpdateManifest::fromJson(document, strictPolicy());
    QCOMPARE(manifest.version(), QStringLiteral("4.2.6"));
    QCOMPARE(manifest.buildNumber(), 8251);
    QCOMPARE(manifest.artifacts().size(), 2);
    const auto &windows = manifest.artifacts().at(0);
    QCOMPARE(windows.sha256, kSha);  // stored in lower case
    QCOMPARE(windows.size, 1048576);
    // artifactJson sets neither build number nor version, so these two values come from the top
    // level of the manifest.
    QCOMPARE(windows.buildNumber, 8251);
    QCOMPARE(windows.version, QStringLiteral("4.2.6"));
    // The name is built from the digest and the extension; the last path segment of the address,
    // veltro-4.2.6.exe, is not used.
    QCOMPARE(windows.fileName(), kSha + QStringLiteral(".exe"));
    QCOMPARE(manifest.artifacts().at(1).fileName(), kSha + QStringLiteral(".apk"));
  }

  // Each row edits a fresh valid manifest and names the message expected. Rows with several broken
  // values fix the order of the checks: the message must belong to the earliest rule, so moving a
  // check in fromJson can fail them even if every rule is still applied.
  void rejectsManifests_data() {
    QTest::addColumn<Mutation>("mutate");
    QTest::addColumn<QString>("expected");
    const QString mismatch = QStringLiteral("更新清单与当前应用不匹配");
    const QString invalid = QStringLiteral("更新清单格式无效");
    const QString version = QStringLiteral("更新版本格式无效");
    const QString element = QStringLiteral("更新制品格式无效");
    const QString rules = QStringLiteral("更新制品平台、校验或大小无效");
    const QString untrusted = QStringLiteral("更新地址必须来自正式 HTTPS 下载站");
    const QString extension = QStringLiteral("更新制品扩展名无效");
    auto row = [](const char *name, Mutation m, const QString &text) { QTest::newRow(name) << m << text; };
    row("other product", [](Json &m) { m["productId"] = "government"; }, mismatch);
    row("no product", [](Json &m) { m.erase("productId"); }, mismatch);
    // Schema and artifacts are broken too, yet the product message must win.
    row("product checked first", [](Json &m) { m["productId"] = "x"; m["schemaVersion"] = 2; m["artifacts"] = 5; }, mismatch);
    row("schema 2", [](Json &m) { m["schemaVersion"] = 2; }, invalid);
    row("schema as text", [](Json &m) { m["schemaVersion"] = "1"; }, invalid);
    row("version not text", [](Json &m) { m["version"] = 426; }, invalid);
    row("build 0", [](Json &m) { m["buildNumber"] = 0; }, invalid);
    // The literal is a double, so the JSON value is a floating-point number. Being equal to 8251
    // is not enough; the value has to be stored as an integer.
    row("build fractional", [](Json &m) { m["buildNumber"] = 8251.0; }, invalid);
    row("no artifacts", [](Json &m) { m.erase("artifacts"); }, invalid);
    row("empty artifacts", [](Json &m) { m["artifacts"] = Json::array(); }, invalid);
    // "4.2" breaks the version pattern and -1 breaks the build number's range. Getting the general
    // format message shows that the range is checked before the pattern.
    row("types before pattern", [](Json &m) { m["version"] = "4.2"; m["buildNumber"] = -1; }, invalid);
    row("two parts", [](Json &m) { m["version"] = "4.2"; }, version);
    row("suffix", [](Json &m) { m["version"] = "4.2.6-beta"; }, version);
    row("leading v", [](Json &m) { m["version"] = "v4.2.6"; }, version);
    // In a regular expression, $ also matches just before a final newline, so a pattern anchored
    // only with $ would let this value through.
    row("trailing newline", [](Json &m) { m["version"] = "4.2.6\n"; }, version);
    row("fallback http", [](Json &m) { m["fallbackUrl"] = "http://veltro.example/enterprise/download/"; }, untrusted);
    // A missing fallback address is reported with the address message, not with the general format
    // message.
    row("no fallback", [](Json &m) { m.erase("fallbackUrl"); }, untrusted);
    row("pattern before fallback", [](Json &m) { m["version"] = "x"; m.erase("fallbackUrl"); }, version);
    row("element not object", [](Json &m) { m["artifacts"][1] = "windows"; }, element);
    row("unknown pair", [](Json &m) { m["artifacts"][0]["abi"] = "arm64"; }, rules);
    // Both words are valid in themselves, but only in other combinations: x64 goes with windows,
    // and android with its own ABIs.
    row("pair of another platform", [](Json &m) { m["artifacts"][0]["platform"] = "android"; m["artifacts"][0]["abi"] = "x64"; }, rules);
    row("short sha", [](Json &m) { m["artifacts"][0]["sha256"] = std::string(63, 'a'); }, rules);
    // The length is right at 63 + 1 = 64, so only the character check can refuse this one.
    row("sha not hex", [](Json &m) { m["artifacts"][0]["sha256"] = std::string(63, 'a') + "g"; }, rules);
    row("size 0", [](Json &m) { m["artifacts"][0]["size"] = 0; }, rules);
    // One byte above 2 x 1024 x 1024 x 1024 = 2147483648, the value that
    // acceptsTheLargestSizeAndUpperCaseExtension expects to pass.
    row("size above 2 GiB", [](Json &m) { m["artifacts"][0]["size"] = 2147483649LL; }, rules);
    row("size as text", [](Json &m) { m["artifacts"][0]["size"] = "1024"; }, rules);
    // Each element is valid alone; the second is refused because its platform and ABI repeat those
    // of the first.
    row("same pair twice", [](Json &m) { m["artifacts"][1] = m["artifacts"][0]; }, rules);
    // The address is untrusted as well, so this row places the platform and ABI check ahead of the
    // address check.
    row("pair before url", [](Json &m) { m["artifacts"][0]["abi"] = "x86"; m["artifacts"][0]["url"] = "http://x/a.exe"; }, rules);
    row("port 8443", [](Json &m) { m["artifacts"][0]["url"] = "https://veltro.example:8443/a.exe"; }, untrusted);
    row("user information", [](Json &m) { m["artifacts"][0]["url"] = "https://user@veltro.example/a.exe"; }, untrusted);
    row("fragment", [](Json &m) { m["artifacts"][0]["url"] = "https://veltro.example/a.exe#x"; }, untrusted);
    row("http", [](Json &m) { m["artifacts"][0]["url"] = "http://veltro.example/a.exe"; }, untrusted);
    // The trusted name is only the beginning of this host. Hosts must be compared whole, since a
    // prefix comparison would accept it.
    row("other host", [](Json &m) { m["artifacts"][0]["url"] = "https://veltro.example.evil/a.exe"; }, untrusted);
    // Both the scheme and the .zip extension are unacceptable; the address rule has to report
    // first.
    row("url before extension", [](Json &m) { m["artifacts"][0]["url"] = "http://veltro.example/a.zip"; }, untrusted);
    row("windows apk", [](Json &m) { m["artifacts"][0]["url"] = "https://veltro.example/a.apk"; }, extension);
    row("android exe", [](Json &m) { m["artifacts"][1]["url"] = "https://veltro.example/a.exe"; }, extension);
    // The address as a whole ends in .exe, but its path is just /a. The extension must be read
    // from the path, without the query.
    row("extension in query only", [](Json &m) { m["artifacts"][0]["url"] = "https://veltro.example/a?f=b.exe"; }, extension);
  }

  void rejectsManifests() {
    QFETCH(Mutation, mutate);
    QFETCH(QString, expected);
    Json document = validManifest();
    mutate(document);
    QCOMPARE(failureOf([&] { (void)update::NativeAppUpdateManifest::fromJson(document, strictPolicy()); }), expected);
  }

  // The accepting side of the limits in the table above: the size limit is inclusive, an explicit
  // port 443 counts as the default port, and the extension is compared without regard to case.
  void acceptsTheLargestSizeAndUpperCaseExtension() {
    Json document = validManifest();
    document["artifacts"][0]["size"] = 2147483648LL;
    document["artifacts"][0]["url"] = "https://veltro.example:443/enterprise/VELTRO.EXE";
    const auto manifest = update::NativeAppUpdateManifest::fromJson(document, strictPolicy());
    QCOMPARE(manifest.artifacts().at(0).size, qint64(2147483648LL));
  }

  void trustedAddressRule_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("web host") << "https://veltro.example/a.exe" << true;
    QTest::newRow("second host") << "https://www.veltro.example/a.exe" << true;
    QTest::newRow("host in upper case") << "https://VELTRO.example/a.exe" << true;
    QTest::newRow("port 443") << "https://veltro.example:443/a.exe" << true;
    QTest::newRow("query") << "https://veltro.example/a.exe?v=1" << true;
    QTest::newRow("port 8443") << "https://veltro.example:8443/a.exe" << false;
    QTest::newRow("user") << "https://u:p@veltro.example/a.exe" << false;
    // The fragment is present but empty. Testing only whether its text is empty would miss it, so
    // the rule depends on the presence of the # itself.
    QTest::newRow("empty fragment") << "https://veltro.example/a.exe#" << false;
    QTest::newRow("http") << "http://veltro.example/a.exe" << false;
    QTest::newRow("ftp") << "ftp://veltro.example/a.exe" << false;
    // Trust covers the listed hosts and does not extend to their sub-domains.
    QTest::newRow("sub-domain") << "https://cdn.veltro.example/a.exe" << false;
    QTest::newRow("relative") << "/enterprise/a.exe" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("loopback") << "http://127.0.0.1/a.exe" << false;
  }

  void trustedAddressRule() {
    QFETCH(QString, address);
    QFETCH(bool, trusted);
    QCOMPARE(strictPolicy().isTrusted(address), trusted);
  }

  // A loopback origin is trusted as one combination of scheme, host and port. The neighbouring
  // port and the same port under https are both refused, and the ban on fragments still applies.
  void loopbackOriginsAreExact() {
    const update::UpdateOriginPolicy policy = loopbackPolicy(m_service);
    QVERIFY(policy.isTrusted(m_service.origin() + QStringLiteral("/web/a.exe")));
    QVERIFY(!policy.isTrusted(QStringLiteral("http://127.0.0.1:%1/a.exe").arg(m_service.port() + 1)));
    QVERIFY(!policy.isTrusted(QStringLiteral("https://127.0.0.1:%1/a.exe").arg(m_service.port())));
    QVERIFY(!policy.isTrusted(m_service.origin() + QStringLiteral("/a.exe#f")));
  }

  // Every row is compared with an installed 4.2.5, build 8250. The version decides first and the
  // build number only breaks a tie, so 4.2.4 with build 9000 is not newer.
  void comparesVersions_data() {
    QTest::addColumn<QString>("manifestVersion");
    QTest::addColumn<qint64>("manifestBuild");
    QTest::addColumn<bool>("newer");
    QTest::newRow("same version, next build") << "4.2.5" << qint64(8251) << true;
    QTest::newRow("same version and build") << "4.2.5" << qint64(8250) << false;
    QTest::newRow("older version, larger build") << "4.2.4" << qint64(9000) << false;
    // As text "10" sorts before "2", so this row passes only if the parts are compared as numbers.
    QTest::newRow("numeric parts") << "4.10.0" << qint64(1) << true;
    // 02 equals 2, which makes the versions equal; the builds are then 8250 against 8250, so
    // nothing is newer.
    QTest::newRow("leading zeros") << "4.02.5" << qint64(8250) << false;
    // The last part is about 10^20, beyond even an unsigned 64-bit integer (about 1.8 x 10^19), so
    // converting the parts to such integers would overflow.
    QTest::newRow("long numbers") << "4.2.99999999999999999999" << qint64(1) << true;
  }

  void comparesVersions() {
    QFETCH(QString, manifestVersion);
    QFETCH(qint64, manifestBuild);
    QFETCH(bool, newer);
    Json document = validManifest();
    document["version"] = manifestVersion.toStdString();
    document["buildNumber"] = manifestBuild;
    const auto manifest = update::NativeAppUpdateManifest::fromJson(document, strictPolicy());
    QCOMPARE(manifest.isNewerThan(QStringLiteral("4.2.5"), 8250), newer);
  }

  // The installed version has to follow the same three-part pattern. A malformed one throws
  // instead of quietly counting as older or newer.
  void malformedInstalledVersionFails() {
    const auto manifest = update::NativeAppUpdateManifest::fromJson(validManifest(), strictPolicy());
    QCOMPARE(failureOf([&] { (void)manifest.isNewerThan(QStringLiteral("4.2"), 1); }), QStringLiteral("更新版本格式无效"));
  }

  void selectsArtifactsInAbiOrder() {
    Json document = validManifest();
    Json v7 = document["artifacts"][1];
    v7["abi"] = "armeabi-v7a";
    // The copy keeps the digest and address of the arm64-v8a element; the manifest still loads
    // because only the platform and ABI pair has to be unique.
    document["artifacts"].push_back(v7);
    const auto manifest = update::NativeAppUpdateManifest::fromJson(document, strictPolicy());
    // The caller's list sets the preference. armeabi-v7a is last in the manifest but first in the
    // list, so it is chosen.
    QCOMPARE(manifest.selectArtifact(QStringLiteral("android"), {QStringLiteral("armeabi-v7a"), QStringLiteral("arm64-v8a")})->abi,
             QStringLiteral("armeabi-v7a"));
    // x86 has no element here, so the search moves on to the next ABI in the list.
    QCOMPARE(manifest.selectArtifact(QStringLiteral("android"), {QStringLiteral("x86"), QStringLiteral("arm64-v8a")})->abi,
             QStringLiteral("arm64-v8a"));
    QVERIFY(!manifest.selectArtifact(QStringLiteral("windows"), {QStringLiteral("arm64")}));
  }

  // Compares the exact text, so key order and the absence of spaces are part of the expectation.
  // Reordering the keys changes the identity even when all the values stay the same.
  void downloadIdentityIsCompactJsonInOrder() {
    const auto manifest = update::NativeAppUpdateManifest::fromJson(validManifest(), strictPolicy());
    QCOMPARE(manifest.artifacts().at(0).downloadIdentity(),
             QStringLiteral("{\"url\":\"https://veltro.example/enterprise/download/veltro-4.2.6.exe\",\"sha256\":\"%1\","
                            "\"version\":\"4.2.6\",\"buildNumber\":8251,\"size\":1048576,\"platform\":\"windows\","
                            "\"abi\":\"x64\"}")
                 .arg(kSha));
  }

  // Fetching the feed.

  void fetchesTheManifest() {
    update::NativeAppUpdateService service(options());
    m_service.on("GET", "/feed.json", FakeReply::json(200, loopbackManifest()));
    const auto manifest = awaitTask(service.fetchManifest(m_service.url("/feed.json")));
    QCOMPARE(manifest.buildNumber(), 8251);
    // A successful fetch costs exactly one request, so there is no probe beforehand and no repeat.
    QCOMPARE(m_service.requestCount("GET", "/feed.json"), 1);
  }

  void refusesAnOversizedManifest() {
    update::NativeAppUpdateService service(options());
    // One byte over the limit of 131072.
    const QByteArray big = QByteArray(131073, ' ');
    // The fragments hold 100000 and 31073 bytes. Neither exceeds the limit alone, so the service
    // has to add up what it has received.
    m_service.on("GET", "/feed.json", ServerReply::chunked(200, {big.left(100000), big.mid(100000)}));
    QCOMPARE(taskFailure(service.fetchManifest(m_service.url("/feed.json"))), QStringLiteral("更新清单过大"));
  }

  void acceptsAManifestOfExactlyTheLimit() {
    update::NativeAppUpdateService service(options());
    QByteArray text = json::dumpCompact(loopbackManifest());
    // JSON permits trailing white space, so padding brings the body to exactly 131072 bytes
    // without changing its meaning. The manifest text itself must stay shorter than that.
    text += QByteArray(131072 - text.size(), ' ');
    m_service.on("GET", "/feed.json", FakeReply::bytes(200, text, "application/json"));
    QCOMPARE(awaitTask(service.fetchManifest(m_service.url("/feed.json"))).buildNumber(), 8251);
  }

  void rejectsFeedsThatAreNoObjects_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not json") << QByteArray("<html>");
    QTest::newRow("array") << QByteArray("[1,2]");
    // The byte 0xff never occurs in UTF-8. Apart from it the body is a well-formed object, so this
    // row tests the encoding alone.
    QTest::newRow("not utf-8") << QByteArray("{\"productId\":\"\xff\"}");
  }

  void rejectsFeedsThatAreNoObjects() {
    QFETCH(QByteArray, body);
    update::NativeAppUpdateService service(options());
    m_service.on("GET", "/feed.json", FakeReply::bytes(200, body, "application/json"));
    QCOMPARE(taskFailure(service.fetchManifest(m_service.url("/feed.json"))), QStringLiteral("更新清单格式无效"));
  }

  void failsOnAnotherStatus() {
    update::NativeAppUpdateService service(options());
    m_service.on("GET", "/feed.json", FakeReply::text(404, "missing"));
    QCOMPARE(taskFailure(service.fetchManifest(m_service.url("/feed.json"))), QStringLiteral("更新下载失败：HTTP 404"));
  }

  // The three hops also cover three forms of Location: an absolute path, a full address, and a
  // relative name that resolves against /r3 to /feed.json.
  void followsAtMostThreeRedirects() {
    update::NativeAppUpdateService service(options());
    m_service.on("GET", "/r1", FakeReply::redirect(301, "/r2"));
    m_service.on("GET", "/r2", FakeReply::redirect(302, m_service.url("/r3").toString().toUtf8()));
    m_service.on("GET", "/r3", FakeReply::redirect(307, "feed.json"));
    m_service.on("GET", "/feed.json", FakeReply::json(200, loopbackManifest()));
    QCOMPARE(awaitTask(service.fetchManifest(m_service.url("/r1"))).buildNumber(), 8251);

    // The routes above are still in place, so starting one step earlier makes four redirects, one
    // more than allowed.
    m_service.on("GET", "/r0", FakeReply::redirect(308, "/r1"));
    QCOMPARE(taskFailure(service.fetchManifest(m_service.url("/r0"))), QStringLiteral("更新下载跳转次数过多"));
  }

  void refusesARedirectWithoutLocation() {
    update::NativeAppUpdateService service(options());
    m_service.on("GET", "/r1", FakeReply::empty(302));
    QCOMPARE(taskFailure(service.fetchManifest(m_service.url("/r1"))), QStringLiteral("更新下载跳转无效"));
  }

  void refusesARedirectToAnUntrustedAddress() {
    FakeService other;
    QVERIFY(other.start());
    // The second service would deliver a usable manifest, so the failure can only come from the
    // address rule. The request count of zero below shows that the target is checked before it is
    // contacted.
    other.on("GET", "/feed.json", FakeReply::json(200, loopbackManifest()));
    update::NativeAppUpdateService service(options());
    m_service.on("GET", "/r1", FakeReply::redirect(302, other.url("/feed.json").toString().toUtf8()));
    QCOMPARE(taskFailure(service.fetchManifest(m_service.url("/r1"))),
             QStringLiteral("更新地址必须来自正式 HTTPS 下载站"));
    QCOMPARE(other.requests().size(), 0);
  }

  void refusesAnUntrustedFeedAddressBeforeAsking() {
    update::NativeAppUpdateService service(options());
    QCOMPARE(taskFailure(service.fetchManifest(QUrl(QStringLiteral("http://veltro.example/feed.json")))),
             QStringLiteral("更新地址必须来自正式 HTTPS 下载站"));
  }

  void timesOutWaitingForTheHead() {
    auto o = options();
    // Shortened to keep the test quick. The reply never starts, so this limit alone ends the
    // fetch.
    o.headTimeout = std::chrono::milliseconds(200);
    update::NativeAppUpdateService service(o);
    m_service.on("GET", "/feed.json", FakeReply::never());
    QCOMPARE(taskFailure(service.fetchManifest(m_service.url("/feed.json"))), QStringLiteral("更新下载等待响应超时"));
  }

  void timesOutBetweenFragments() {
    auto o = options();
    o.manifestFragmentTimeout = std::chrono::milliseconds(200);
    update::NativeAppUpdateService service(o);
    const QByteArray text = json::dumpCompact(loopbackManifest());
    // The head and the first 10 bytes arrive, then the pause of 1000 ms exceeds the 200 ms allowed
    // between fragments. The message differs from the one for a missing head.
    m_service.on("GET", "/feed.json",
                 ServerReply::chunked(200, {text.left(10), text.mid(10)}, std::chrono::milliseconds(1000)));
    QCOMPARE(taskFailure(service.fetchManifest(m_service.url("/feed.json"))), QStringLiteral("更新清单读取超时"));
  }

 private:
  // Trusts only the running fake service, so it must be called after start(). The directory and
  // the space stub are members and so outlive the services created inside the tests.
  update::NativeAppUpdateService::Options options() {
    update::NativeAppUpdateService::Options o;
    o.origins = loopbackPolicy(m_service);
    o.directory = m_dir.path();
    o.availableBytes = m_space.function();
    return o;
  }

  // Its addresses point at the fake service because the policy from options() also applies to the
  // addresses inside the manifest; those of validManifest() would be refused there.
  Json loopbackManifest() {
    const auto artifact = artifactFor(installerBytes(64), m_service.url("/web/enterprise/a.exe").toString());
    return manifestFor(artifact, m_service.url("/web/enterprise/download/").toString());
  }

  FakeService m_service;
  QTemporaryDir m_dir;
  SpaceStub m_space;
};

VELTRO_TEST_MAIN(UpdateManifestTest)
#include "update_manifest_test.moc"

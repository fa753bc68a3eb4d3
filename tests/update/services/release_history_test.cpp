// The release history: the feed's rules, ordering, note groups from text, and loading with the
// stored copy as the fallback.

#include "await_task.h"
#include "fake_service.h"
#include "foundation/store/preferences.h"
#include "update/services/release_history.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::update;
using namespace veltro::test;
using namespace std::chrono_literals;

using Mutation = std::function<void(Json &)>;
// Lets a QVariant hold the function type, which the "mutate" column and its QFETCH in rejectsFeeds
// need.
Q_DECLARE_METATYPE(Mutation)

namespace {

// Builds a record that the parser accepts, for tests to alter. Without a build the "buildNumber"
// key is left out altogether, which is not the same document as one with a null value. The second
// item carries a tag that parsing is expected to strip.
Json record(const char *version, std::optional<qint64> build = std::nullopt, const char *date = "2025-03-01") {
  Json group = Json::object();
  group["title"] = "新增";
  group["items"] = Json::array({"支持批量导出", "【修复】修正排序"});
  Json r = Json::object();
  r["version"] = version;
  r["date"] = date;
  if (build) r["buildNumber"] = *build;
  r["groups"] = Json::array({group});
  return r;
}

// Wraps the records in the order given and checks nothing, so a test can produce unsorted,
// duplicate or invalid feeds.
Json feed(std::initializer_list<Json> records) {
  Json document = Json::object();
  Json list = Json::array();
  for (const Json &record : records) list.push_back(record);
  document["changelog"] = list;
  return document;
}

// Turns the outcome of parsing into a string to compare: the error's message, or "<accepted>" when
// nothing was thrown. Only the format error is caught; another exception type escapes and fails
// the test.
QString parseFailure(const Json &document) {
  try {
    (void)update::ReleaseHistoryService::parse(json::dumpCompactText(document));
  } catch (const update::ReleaseHistoryFormatError &error) {
    return QString::fromUtf8(error.what());
  }
  return QStringLiteral("<accepted>");
}

// Keeps the order of the list, so one comparison checks both content and sorting. A release
// without a build shows as "4.10.0", one with a build as "4.2.5+8250".
QStringList fullVersions(const QList<update::AppRelease> &releases) {
  QStringList versions;
  for (const auto &release : releases) versions.append(release.fullVersion());
  return versions;
}

}  // namespace

// The first half feeds text straight to the parser and the note grouping; the second half loads
// through a service from a local fake server, with the preferences as the stored copy.
class ReleaseHistoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { QVERIFY(m_service.start()); }

  void init() {
    m_service.clearRoutes();
    m_service.clearRequests();
    // The preferences are one shared instance, so a copy stored by an earlier test would otherwise
    // serve as the fallback in a later one.
    store::Preferences::instance().remove(QString::fromLatin1(update::ReleaseHistoryService::kStoreKey));
  }

  void readsARelease() {
    Json r = record("4.2.5", 8250);
    r["webOnly"] = false;
    // The bracketed tag is removed from titles as well as items: "【重点】改进" is read as "改进", and
    // "【修复】修正排序" as "修正排序".
    r["groups"][0]["title"] = "【重点】改进";
    const auto releases = update::ReleaseHistoryService::parse(json::dumpCompactText(feed({r})));
    QCOMPARE(releases.size(), 1);
    const update::AppRelease &release = releases.at(0);
    QCOMPARE(release.fullVersion(), QStringLiteral("4.2.5+8250"));
    QCOMPARE(release.date, QStringLiteral("2025-03-01"));
    QVERIFY(!release.webOnly);
    QCOMPARE(release.groups.at(0).title, QStringLiteral("改进"));
    QCOMPARE(release.groups.at(0).items, (QStringList{QStringLiteral("支持批量导出"), QStringLiteral("修正排序")}));
  }

  // Each row breaks one rule of an otherwise valid feed and names the message expected, which
  // tells at what level the fault was found: history, record, group or item.
  void rejectsFeeds_data() {
    QTest::addColumn<Mutation>("mutate");
    QTest::addColumn<QString>("expected");
    auto row = [](const char *name, Mutation m, const char *text) { QTest::newRow(name) << m << QString::fromUtf8(text); };
    row("no changelog", [](Json &d) { d.erase("changelog"); }, "Invalid release history");
    row("empty changelog", [](Json &d) { d["changelog"] = Json::array(); }, "Invalid release history");
    row("changelog object", [](Json &d) { d["changelog"] = Json::object(); }, "Invalid release history");
    row("record not object", [](Json &d) { d["changelog"][0] = "4.2.5"; }, "Invalid release record");
    row("short version", [](Json &d) { d["changelog"][0]["version"] = "4.2"; }, "Invalid release record");
    // The date has the right shape but is no day in the calendar, so a check of the pattern alone
    // would let it through.
    row("february 30", [](Json &d) { d["changelog"][0]["date"] = "2025-02-30"; }, "Invalid release record");
    row("date with time", [](Json &d) { d["changelog"][0]["date"] = "2025-02-03T10:00"; }, "Invalid release record");
    row("no groups", [](Json &d) { d["changelog"][0]["groups"] = Json::array(); }, "Invalid release record");
    row("build 0", [](Json &d) { d["changelog"][0]["buildNumber"] = 0; }, "Invalid release record");
    row("build as text", [](Json &d) { d["changelog"][0]["buildNumber"] = "8250"; }, "Invalid release record");
    row("web-only as text", [](Json &d) { d["changelog"][0]["webOnly"] = "true"; }, "Invalid release record");
    row("group not object", [](Json &d) { d["changelog"][0]["groups"][0] = "新增"; }, "Invalid release group");
    row("blank title", [](Json &d) { d["changelog"][0]["groups"][0]["title"] = "  "; }, "Invalid release group");
    row("no items", [](Json &d) { d["changelog"][0]["groups"][0]["items"] = Json::array(); }, "Invalid release group");
    // Once the tag is stripped nothing is left, so the item counts as empty although its text was
    // not.
    row("only a tag", [](Json &d) { d["changelog"][0]["groups"][0]["items"][0] = "【修复】"; }, "Invalid release item");
    row("item not text", [](Json &d) { d["changelog"][0]["groups"][0]["items"][0] = 5; }, "Invalid release item");
    // The copy has both the version and the build of the first record; sharing the version alone
    // is allowed, as aBuildDistinguishesReleases shows.
    row("duplicate", [](Json &d) { d["changelog"].push_back(d["changelog"][0]); }, "Duplicate release");
  }

  void rejectsFeeds() {
    QFETCH(Mutation, mutate);
    QFETCH(QString, expected);
    // This feed is valid before the mutation, so the error can only come from the change. The
    // second record has no build number, which is allowed.
    Json document = feed({record("4.2.5", 8250), record("4.2.4")});
    mutate(document);
    QCOMPARE(parseFailure(document), expected);
  }

  void aBuildDistinguishesReleases() {
    Json r = record("4.2.5", 8250);
    // A null build number is accepted like an absent one, and 4.2.5 without a build is a different
    // release from 4.2.5+8250.
    r["buildNumber"] = nullptr;
    QCOMPARE(parseFailure(feed({record("4.2.5", 8250), r})), QStringLiteral("<accepted>"));
  }

  // Version parts compare as numbers: 10 is greater than 2, so 4.10.0 comes before 4.2.5, where
  // comparing text would reverse them. Within 4.2.5 the higher build comes first, 8250 before
  // 8249, and the release without a build comes last.
  void sortsNewestFirst() {
    const auto releases = update::ReleaseHistoryService::parse(
        json::dumpCompactText(feed({record("4.2.5", 8250), record("4.10.0"), record("4.2.5"), record("4.2.5", 8249)})));
    QCOMPARE(fullVersions(releases), (QStringList{QStringLiteral("4.10.0"), QStringLiteral("4.2.5+8250"),
                                                  QStringLiteral("4.2.5+8249"), QStringLiteral("4.2.5")}));
  }

  // Several spellings map to one of two standard titles. A title outside those keeps its words and
  // loses only a leading tag and the surrounding spaces.
  void normalizesTitles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("新增") << "新增" << "新功能";
    QTest::newRow("新增功能") << "新增功能" << "新功能";
    QTest::newRow("修复") << "修复" << "优化与修复";
    QTest::newRow("优化和修复") << "优化和修复" << "优化与修复";
    QTest::newRow("tag and word") << "【新】体验" << "体验";
    QTest::newRow("other") << " 其他 " << "其他";
  }

  void normalizesTitles() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(update::ReleaseNoteGroup::normalizeTitle(title), expected);
  }

  void groupsPlainText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<update::ReleaseNoteGroup>>("expected");
    // The heading loses its marker and its full-width colon before it is normalised, so "## 新增："
    // becomes "新功能". Numbered and dashed lines both become items.
    QTest::newRow("heading and list")
        << "## 新增：\n1. 支持批量导出\n- 【修复】修正排序"
        << QList<update::ReleaseNoteGroup>{{QStringLiteral("新功能"), {QStringLiteral("支持批量导出"), QStringLiteral("修正排序")}}};
    // Lines before the first heading form a group with an empty title. A line that is bold as a
    // whole counts as a heading, "3、" as a list marker, and Windows line ends and blank lines
    // leave no trace.
    QTest::newRow("items before a heading")
        << "先说明\r\n\r\n**修复**\n* 修正崩溃\n3、 调整文案"
        << QList<update::ReleaseNoteGroup>{{QString(), {QStringLiteral("先说明")}},
                                   {QStringLiteral("优化与修复"), {QStringLiteral("修正崩溃"), QStringLiteral("调整文案")}}};
    // A heading followed directly by another heading yields no group, so only the second one
    // remains.
    QTest::newRow("heading without items") << "## 新增\n## 更新内容\n• 一项"
                                          << QList<update::ReleaseNoteGroup>{{QStringLiteral("更新内容"), {QStringLiteral("一项")}}};
    // Bold text in part of an item does not make it a heading, and the asterisks stay in the item.
    QTest::newRow("markup kept in items") << "- **加粗** 说明"
                                          << QList<update::ReleaseNoteGroup>{{QString(), {QStringLiteral("**加粗** 说明")}}};
    // A dash counts as a marker only when a space follows it; here it remains part of the text.
    QTest::newRow("not a list marker") << "-无空格" << QList<update::ReleaseNoteGroup>{{QString(), {QStringLiteral("-无空格")}}};
    QTest::newRow("empty") << "  \n " << QList<update::ReleaseNoteGroup>{};
  }

  void groupsPlainText() {
    QFETCH(QString, text);
    QFETCH(QList<update::ReleaseNoteGroup>, expected);
    const auto groups = update::ReleaseNoteGroup::fromText(text);
    // QCOMPARE leaves the function on a mismatch, so the loop below never indexes past the end of
    // the expected list.
    QCOMPARE(groups.size(), expected.size());
    for (int i = 0; i < groups.size(); ++i) {
      QCOMPARE(groups[i].title, expected[i].title);
      QCOMPARE(groups[i].items, expected[i].items);
    }
  }

  // Loading.

  void loadsAndStoresTheFeed() {
    update::ReleaseHistoryService service(feedUrl());
    // The exact bytes are kept, because the stored copy must equal the text the server sent and
    // not a version written out again after parsing.
    const QByteArray text = json::dumpCompact(feed({record("4.2.5", 8250)}));
    m_service.on("GET", "/feed.json", FakeReply::bytes(200, text, "application/json"));
    const auto history = awaitTask(service.load());
    QVERIFY(!history.fromCache);
    QCOMPARE(history.releases.size(), 1);
    QCOMPARE(store::Preferences::instance().text(QString::fromLatin1(update::ReleaseHistoryService::kStoreKey)), QString::fromUtf8(text));
    // In memory now: no second request without refresh, one with it. The copy in memory is handed out
    // again and again, never given away.
    QCOMPARE(awaitTask(service.load()).releases.size(), 1);
    QCOMPARE(awaitTask(service.load()).releases.size(), 1);
    QVERIFY(service.cached());
    QCOMPARE(service.cached()->releases.size(), 1);
    QCOMPARE(m_service.requests().size(), 1);
    (void)awaitTask(service.load(true));
    // The second request comes from the refresh alone; the two plain loads above were answered
    // from memory.
    QCOMPARE(m_service.requests().size(), 2);
  }

  // Three different failures must all lead to the stored copy: an error status, a successful
  // answer whose version "4.2" is too short to parse, and a connection closed without an answer.
  void fallsBackToTheStoredCopy_data() {
    QTest::addColumn<ServerReply>("reply");
    QTest::newRow("not found") << FakeReply::text(404, "no");
    QTest::newRow("bad feed") << FakeReply::json(200, feed({record("4.2", 1)}));
    QTest::newRow("dropped") << FakeReply::closeWithoutAnswer();
  }

  void fallsBackToTheStoredCopy() {
    QFETCH(ServerReply, reply);
    // The stored release is 4.2.4, a version that none of the replies contains, so seeing it in
    // the result proves where it came from.
    store::Preferences::instance().setText(QString::fromLatin1(update::ReleaseHistoryService::kStoreKey),
                                           json::dumpCompactText(feed({record("4.2.4")})));
    m_service.on("GET", "/feed.json", reply);
    update::ReleaseHistoryService service(feedUrl());
    const auto history = awaitTask(service.load(true));
    QVERIFY(history.fromCache);
    QCOMPARE(fullVersions(history.releases), QStringList{QStringLiteral("4.2.4")});
  }

  void dropsAStoredCopyThatNoLongerParses() {
    const QString key = QString::fromLatin1(update::ReleaseHistoryService::kStoreKey);
    // The server fails too, so the service has to turn to this unreadable copy. The load then
    // throws, and the copy must be removed rather than tried again on the next load.
    store::Preferences::instance().setText(key, QStringLiteral("{not json"));
    m_service.on("GET", "/feed.json", FakeReply::text(500, "down"));
    update::ReleaseHistoryService service(feedUrl());
    QVERIFY_THROWS_EXCEPTION(update::ReleaseHistoryException, awaitTask(service.load(true)));
    QVERIFY(!store::Preferences::instance().contains(key));
  }

  // init() has removed the stored copy and the service is new, so there is nothing in memory
  // either and the failure has to reach the caller.
  void failsWithoutAnyCopy() {
    m_service.on("GET", "/feed.json", FakeReply::text(500, "down"));
    update::ReleaseHistoryService service(feedUrl());
    QVERIFY_THROWS_EXCEPTION(update::ReleaseHistoryException, awaitTask(service.load(true)));
  }

  void oneLoadAtATime() {
    // The delay of 200 ms keeps the first request under way while the second load starts; with an
    // immediate answer the two might not overlap.
    m_service.on("GET", "/feed.json", FakeReply::json(200, feed({record("4.2.5")})).withDelay(200ms));
    update::ReleaseHistoryService service(feedUrl());
    auto first = std::make_shared<TaskState<update::ReleaseHistory>>();
    auto second = std::make_shared<TaskState<update::ReleaseHistory>>();
    collectTask(service.load(true), first);
    collectTask(service.load(true), second);
    // Both loads have to finish within five seconds. The one request counted below shows that the
    // second joined the first, and it must receive the releases as well.
    QVERIFY(QTest::qWaitFor([&] { return first->done && second->done; }, 5000));
    QCOMPARE(m_service.requests().size(), 1);
    QCOMPARE(second->value->releases.size(), 1);
  }

 private:
  QString feedUrl() const { return m_service.url("/feed.json").toString(); }

  // Started once in initTestCase() and shared by all tests, which is why init() clears its routes
  // and its request list.
  FakeService m_service;
};

VELTRO_TEST_MAIN(ReleaseHistoryTest)
#include "release_history_test.moc"

// The archive repository's rules without a connection: search query, cursor completion, open-issue
// count and the checks of the issue operations.

#include "outcome.h"
#include "api/api_argument_error.h"
#include "api/api_exception.h"
#include "archive/services/archive_repository_rules.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::archive;

namespace {

// Exercises the pure functions behind the archive repository: building a search query, completing
// a page's cursor, reading the open-issue count, and validating issue ids and receipts. Inputs are
// plain text or JSON parsed on the spot, so no service or account is needed. Rows give the
// expected output directly, with an empty cursor or a count of -1 meaning that no value was
// returned. This helper joins the parameters unencoded and in their given order, so the order is
// checked too.
QString queryOf(const api::QueryParameters &parameters) {
  QStringList pairs;
  for (const auto &[key, value] : parameters) pairs << key + u'=' + value;
  return pairs.join(u'&');
}

}  // namespace

class ArchiveRepositoryRulesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void searchQuery_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("viewId");
    QTest::addColumn<QString>("cursor");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("sent");
    // The limit is held between 1 and 100: 0 is raised to 1, and 500 in the next row is lowered to
    // 100.
    QTest::newRow("limit 0") << "" << "" << "" << qint64(0) << "action=archive_search&contextId=c1&limit=1";
    QTest::newRow("limit 500 and blank query") << "  " << "" << "" << qint64(500)
                                               << "action=archive_search&contextId=c1&limit=100";
    // Only the part after the last colon is kept, so " entity:org:3:77 " gives viewId=77. Here it
    // stays a viewId even with the entity prefix.
    QTest::newRow("view after last colon") << " 废水 " << " entity:org:3:77 " << "" << qint64(30)
                                           << "action=archive_search&contextId=c1&limit=30&q=废水&viewId=77";
    // Nothing follows the colon, so no viewId is sent at all.
    QTest::newRow("view ending with colon") << "" << "view:" << "" << qint64(30)
                                            << "action=archive_search&contextId=c1&limit=30";
    // A cursor that reads as a number is also sent as the offset, after trimming: " 40 " gives
    // cursor=40 and offset=40.
    QTest::newRow("numeric cursor adds offset") << "" << "" << " 40 " << qint64(30)
                                                << "action=archive_search&contextId=c1&limit=30&cursor=40&offset=40";
    QTest::newRow("text cursor") << "" << "plain" << "c2" << qint64(30)
                                 << "action=archive_search&contextId=c1&limit=30&viewId=plain&cursor=c2";
    // A negative number must not become an offset, so -5 is passed on as a cursor only.
    QTest::newRow("negative cursor") << "" << "" << "-5" << qint64(30)
                                     << "action=archive_search&contextId=c1&limit=30&cursor=-5";
  }
  void searchQuery() {
    QFETCH(QString, query);
    QFETCH(QString, viewId);
    QFETCH(QString, cursor);
    QFETCH(qint64, limit);
    QFETCH(QString, sent);
    QCOMPARE(queryOf(archiveSearchQuery(QStringLiteral(" c1 "), query, viewId, cursor, limit)), sent);
  }

  void cursorCompletion_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("cursor");
    const QByteArray items = R"([{"id": 1}, {"id": 2}])";
    // When the server reports more but gives no cursor, the next one is the offset plus the items
    // received: 30 + 2 = 32. This row also has the page wrapped in data; the others do not.
    QTest::newRow("offset plus items") << QByteArray(R"({"data": {"hasMore": true, "offset": 30, "items": )" + items + "}}")
                                       << "32";
    QTest::newRow("no offset") << QByteArray(R"({"hasMore": true, "items": )" + items + "}") << "";
    // With no items the sum would stay at 30 and ask for the same page again, so no cursor is
    // made.
    QTest::newRow("no items") << QByteArray(R"({"hasMore": true, "offset": 30, "items": []})") << "";
    QTest::newRow("offset as text") << QByteArray(R"({"hasMore": true, "offset": "30", "items": )" + items + "}")
                                    << "";
    QTest::newRow("no more") << QByteArray(R"({"hasMore": false, "offset": 30, "items": )" + items + "}") << "";
    // Adding 2 to the largest signed 64-bit number would overflow, so completion has to stop
    // before the addition.
    QTest::newRow("offset at the top of the range")
        << QByteArray(R"({"hasMore": true, "offset": 9223372036854775807, "items": )" + items + "}") << "";
    // 1e300 is a valid JSON number but fits no 64-bit integer, so it counts as no usable offset.
    QTest::newRow("offset past the range") << QByteArray(R"({"hasMore": true, "offset": 1e300, "items": )" + items + "}")
                                           << "";
    // A cursor sent by the server wins: the result is k, not the computed 32.
    QTest::newRow("cursor kept") << QByteArray(R"({"hasMore": true, "offset": 30, "nextCursor": "k", "items": )" +
                                               items + "}")
                                 << "k";
  }
  void cursorCompletion() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, cursor);
    QCOMPARE(archiveSearchPage(json::parse(answer)).nextCursor.value_or(QString()), cursor);
  }

  void openIssues_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qint64>("count");
    // The summary is found inside data and overview as well as at the top level, and a fraction is
    // cut off, so 4.7 counts as 4.
    QTest::newRow("overview summary") << QByteArray(R"({"data": {"overview": {"summary": {"openIssues": 4.7}}}})")
                                      << qint64(4);
    QTest::newRow("page summary") << QByteArray(R"({"summary": {"openIssues": 3}})") << qint64(3);
    QTest::newRow("absent") << QByteArray(R"({"summary": {}})") << qint64(-1);
    // Numbers written as text are not converted; the count is absent rather than 3.
    QTest::newRow("text ignored") << QByteArray(R"({"summary": {"openIssues": "3"}})") << qint64(-1);
  }
  void openIssues() {
    QFETCH(QByteArray, answer);
    QFETCH(qint64, count);
    QCOMPARE(archiveOpenIssueCount(json::parse(answer)).value_or(-1), count);
  }

  void issueIds() {
    QCOMPARE(archiveIssueIdOf(QStringLiteral(" 12 ")), 12);
    // Text, zero and an empty id are all refused, since an id must be a positive number.
    for (const QString &bad : {QStringLiteral("x"), QStringLiteral("0"), QString()}) {
      try {
        (void)archiveIssueIdOf(bad);
        // Reached only if no exception was thrown, so an accepted bad id fails the test.
        QFAIL("an invalid issue id must fail");
      } catch (const api::ArgumentError &error) {
        QCOMPARE(error.name(), QStringLiteral("issueId"));
        QCOMPARE(error.message(), QStringLiteral("资料问题编号无效"));
      }
    }
    // The id in the text is the one returned, but the second argument must be valid too: with 0 in
    // its place even "3" is refused.
    QCOMPARE(archiveRepairIssueIdOf(QStringLiteral("3"), 9), 3);
    QVERIFY_THROWS_EXCEPTION(api::ArgumentError, (void)archiveRepairIssueIdOf(QStringLiteral("3"), 0));
    QVERIFY_THROWS_EXCEPTION(api::ArgumentError, (void)archiveRepairIssueIdOf(QStringLiteral("-3"), 9));
  }

  void receipt_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("decision");
    QTest::addColumn<bool>("accepted");
    // All rows are checked against issue 7 and request r1. The status must fit the decision:
    // resolved for resolve, dismissed for dismiss.
    QTest::newRow("resolved") << QByteArray(R"({"data": {"issue": {"issueId": 7, "status": "resolved", "requestId": "r1"}}})")
                              << "resolve" << true;
    QTest::newRow("dismissed") << QByteArray(R"({"issue": {"issueId": 7, "status": "dismissed", "requestId": "r1"}})")
                               << "dismiss" << true;
    // The id has to be a JSON number; "7" as text is not taken as proof for issue 7.
    QTest::newRow("id as text") << QByteArray(R"({"issue": {"issueId": "7", "status": "resolved", "requestId": "r1"}})")
                                << "resolve" << false;
    QTest::newRow("resolved for dismissal")
        << QByteArray(R"({"issue": {"issueId": 7, "status": "resolved", "requestId": "r1"}})") << "dismiss" << false;
    QTest::newRow("other request") << QByteArray(R"({"issue": {"issueId": 7, "status": "resolved", "requestId": "r2"}})")
                                   << "resolve" << false;
    // An explicit success of false outweighs an issue that matches in every field, while the rows
    // above show that success may be left out.
    QTest::newRow("success false")
        << QByteArray(R"({"success": false, "issue": {"issueId": 7, "status": "resolved", "requestId": "r1"}})")
        << "resolve" << false;
    // Success alone proves nothing about the issue, so a receipt without one is refused.
    QTest::newRow("no issue") << QByteArray(R"({"success": true})") << "resolve" << false;
  }
  void receipt() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, decision);
    QFETCH(bool, accepted);
    // The check returns nothing and reports refusal by throwing, so each path tests the flag:
    // returning is right only for accepted rows, throwing only for the others.
    try {
      checkArchiveIssueReceipt(json::parse(answer), 7, decision, QStringLiteral("r1"));
      QVERIFY(accepted);
    } catch (const api::ApiException &error) {
      QVERIFY(!accepted);
      // An unusable receipt is reported as a bad answer from the server, with one code and message
      // whatever the reason.
      QCOMPARE(error.errorCode(), 502);
      QCOMPARE(error.message(), QStringLiteral("未收到有效处理回执，请刷新后核对"));
    }
  }
};

VELTRO_TEST_MAIN(ArchiveRepositoryRulesTest)
#include "archive_repository_rules_test.moc"

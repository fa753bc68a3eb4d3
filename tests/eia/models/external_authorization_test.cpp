/*
 * Runs external authorization records from JSON through the list and detail readers and checks
 * what a user would see: titles, dates, scope codes, status logs, risk notices and error texts.
 * Nearly all records are written inline, so each row shows its whole input next to the expected
 * output. Two rules return throughout: keys have aliases, and text is trimmed before use. Expiry
 * and risk depend on the current time, which is passed in as kNow, so the results do not change
 * with the day the tests run.
 */
#include "foundation/json/json.h"
#include "eia/models/external_authorization.h"
#include "eia/models/external_authorization_texts.h"
#include "api/api_exception.h"

#include "test_main.h"

#include <QtTest>

using namespace veltro;
using namespace veltro::eia;

namespace {

Json j(const char *text) { return json::parse(text); }

// One second after 2026-05-01 00:00 UTC+8.
const QDateTime kNow = QDateTime(QDate(2026, 4, 30), QTime(16, 0, 1), Qt::UTC);

}  // namespace

class ExternalAuthorizationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // ids and titles run in parallel, one entry for each record that is kept. An id of 0 means a
  // record kept without a usable id; empty lists mean that everything was dropped.
  void listReader_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<QStringList>("titles");
    // A record whose fields are all zero or blank is dropped. One filled field is enough to keep
    // it, here a title, which is also trimmed.
    QTest::newRow("empty record dropped, title only kept")
        << QByteArray(R"({"items": [{"id": 0, "title": " ", "no": "", "subject": {"name": ""}}, {"title": " 仅标题 "}]})")
        << QList<qint64>{0} << QStringList{"仅标题"};
    // The first key that is present decides, even when its value is null or of the wrong kind. The
    // alias is read only when that key is missing, so id 3 is not found here.
    QTest::newRow("present null items hide rows")
        << QByteArray(R"({"items": null, "rows": [{"id": 3}]})") << QList<qint64>{} << QStringList{};
    QTest::newRow("items of another kind hide rows")
        << QByteArray(R"({"items": {"id": 3}, "rows": [{"id": 3}]})") << QList<qint64>{} << QStringList{};
    // Four of the six entries are not objects and are skipped. The last one has only a number
    // text, which keeps it with id 0.
    QTest::newRow("rows when no items")
        << QByteArray(R"({"rows": [{"id": 3}, 4, "x", null, [], {"no": "EA-1"}]})") << QList<qint64>{3, 0}
        << QStringList{"", ""};
    QTest::newRow("id as text") << QByteArray(R"({"items": [{"id": "12"}]})") << QList<qint64>{12} << QStringList{""};
    // A fraction is cut, not rounded: 12.9 gives 12.
    QTest::newRow("id as fraction") << QByteArray(R"({"items": [{"id": 12.9}]})") << QList<qint64>{12} << QStringList{""};
    // Hexadecimal text is accepted after trimming: 0x1f is 1 * 16 + 15 = 31.
    QTest::newRow("id as hex text") << QByteArray(R"({"items": [{"id": " 0x1f "}]})") << QList<qint64>{31} << QStringList{""};
    // A text that is no number, a boolean and a negative number all leave the record without a
    // usable id. Having nothing else in them, the three records are dropped.
    QTest::newRow("unreadable id dropped") << QByteArray(R"({"items": [{"id": "x12"}, {"id": true}, {"id": -4}]})")
                                           << QList<qint64>{} << QStringList{};
    // The null id hides the 9 under the other key, so the id is 0. The record survives because of
    // its name, which serves as the title.
    QTest::newRow("null id hides authorizationId")
        << QByteArray(R"({"items": [{"id": null, "authorizationId": 9, "name": "甲"}]})") << QList<qint64>{0}
        << QStringList{"甲"};
    QTest::newRow("authorizationId alias") << QByteArray(R"({"items": [{"authorizationId": 9}]})") << QList<qint64>{9}
                                           << QStringList{""};
    // The first number is 2^64 - 1 and the second is far larger; both exceed the qint64 maximum of
    // 2^63 - 1. They stop at that maximum and do not wrap to a negative id.
    QTest::newRow("huge id saturates") << QByteArray(R"({"items": [{"id": 18446744073709551615}, {"id": 1e300}]})")
                                       << QList<qint64>{std::numeric_limits<qint64>::max(),
                                                        std::numeric_limits<qint64>::max()}
                                       << QStringList{"", ""};
    // The name of the subject counts as content but does not become the title, which stays empty.
    QTest::newRow("subject name only kept")
        << QByteArray(R"({"items": [{"subject": {"subject_name": "检测公司"}}]})") << QList<qint64>{0} << QStringList{""};
    QTest::newRow("not an object") << QByteArray(R"([{"id": 1}])") << QList<qint64>{} << QStringList{};
  }
  void listReader() {
    QFETCH(QByteArray, answer);
    QFETCH(QList<qint64>, ids);
    QFETCH(QStringList, titles);
    const ExternalAuthorizationListResponse list = ExternalAuthorizationListResponse::fromJson(json::parse(answer));
    QList<qint64> gotIds;
    QStringList gotTitles;
    for (const ExternalAuthorization &item : list.items) {
      gotIds.append(item.id());
      gotTitles.append(item.title());
    }
    QCOMPARE(gotIds, ids);
    QCOMPARE(gotTitles, titles);
  }

  // One record mixes both key styles with nulls, blanks and padded texts, to show that the fields
  // are resolved independently of each other. The second record then shows the defaults when
  // nothing is usable.
  void fieldsAndAliases() {
    const ExternalAuthorization a = ExternalAuthorization::fromJson(j(R"({
      "authorizationId": 7, "authorization_no": " EA-7 ", "name": "检测授权", "status": " Active ",
      "status_label": "", "scope_summary": "  仅限排污许可证  ", "effective_at": "2025-03-01T08:00:00+08:00",
      "expires_at": null, "status_changed_at": "2025-03-01T08:30:45+08:00", "reason": "启用",
      "subject": {"subject_type": "Agency", "name": "第三方机构", "contact_name": "王工", "contact_phone": " ",
                  "contact_email": "w@x.cn"},
      "scope_json": {"resource_ids": [1, " 2 ", "", null], "categoryCodes": "A01 A02,A03", "resourceTypes": null},
      "updated_at": "2025-03-02T10:00:00+08:00", "title": null, "extra": 1})"));
    QCOMPARE(a.id(), qint64(7));
    QCOMPARE(a.authorizationNo(), QStringLiteral("EA-7"));
    // "title" is present (null), so "name" is not consulted.
    QCOMPARE(a.title(), QString());
    // With no title the subject's name is used, and it comes before the number EA-7. Further down,
    // a record with only a number shows that number, and one with nothing shows the general term.
    QCOMPARE(a.displayTitle(), QStringLiteral("第三方机构 外部授权"));
    QCOMPARE(a.status(), QStringLiteral("Active"));
    // The status keeps the capital letter it came with, while the check for active ignores case.
    QVERIFY(a.isActive());
    // The label in the record is empty, so it is derived from the status.
    QCOMPARE(a.displayStatusLabel(), QStringLiteral("生效中"));
    QCOMPARE(a.scopeSummaryLabel(), QStringLiteral("仅限排污许可证"));
    QCOMPARE(a.statusReason(), QStringLiteral("启用"));
    QCOMPARE(a.statusChangedAt(), QStringLiteral("2025-03-01T08:30:45+08:00"));
    QCOMPARE(a.effectiveDateLabel(), QStringLiteral("2025-03-01"));
    // A null expiry means valid without end, so the record must not count as expired at any time.
    QCOMPARE(a.expiresDateLabel(), QStringLiteral("长期有效"));
    QVERIFY(!a.isExpired(kNow));
    QCOMPARE(a.updatedDateLabel(), QStringLiteral("2025-03-02"));
    QCOMPARE(a.subject().subjectTypeLabel(), QStringLiteral("机构"));
    // The blank phone number is left out together with its separator, so the name and the mail
    // address are joined by a single dot.
    QCOMPARE(a.subject().contactSummary(), QStringLiteral("王工 · w@x.cn"));
    // List entries are turned into text and trimmed, so the number 1 becomes "1"; the empty text
    // and the null are dropped.
    QCOMPARE(a.scopeResourceIds(), (QStringList{"1", "2"}));
    QCOMPARE(a.scopeCategoryCodes(), (QStringList{"A01", "A02", "A03"}));
    QCOMPARE(a.scopeResourceTypes(), QStringList());
    // A key the model has no field for stays available in the raw record.
    QCOMPARE(json::textOf(a.raw().at("extra")), QStringLiteral("1"));

    // The subject is a text and the scope a list, where objects are expected. Both are read as
    // empty objects, so the getters below still work and return their defaults.
    const ExternalAuthorization empty = ExternalAuthorization::fromJson(j(R"({"subject": "x", "scope": [1]})"));
    QCOMPARE(empty.displayTitle(), QStringLiteral("外部授权"));
    QCOMPARE(empty.displayStatusLabel(), QStringLiteral("未知状态"));
    QCOMPARE(empty.scopeSummaryLabel(), QStringLiteral("未返回范围摘要"));
    QCOMPARE(empty.effectiveDateLabel(), QStringLiteral("-"));
    QCOMPARE(empty.subject().subjectTypeLabel(), QStringLiteral("外部主体"));
    QVERIFY(empty.subject().raw().empty());
    QVERIFY(empty.scope().is_object() && empty.scope().empty());
    // The default texts checked above are for display only and do not make a record count as
    // filled.
    QVERIFY(!empty.hasContent());
    QCOMPARE(ExternalAuthorization::fromJson(j(R"({"no": "EA-9"})")).displayTitle(), QStringLiteral("EA-9"));
  }

  void labels_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("label");
    QTest::newRow("draft") << "draft" << "草稿";
    QTest::newRow("active padded caps") << " Active " << "生效中";
    QTest::newRow("paused") << "PAUSED" << "已暂停";
    QTest::newRow("revoked") << "revoked" << "已撤销";
    QTest::newRow("expired") << "expired" << "已过期";
    QTest::newRow("cancelled") << "cancelled" << "已取消";
    // A status outside the known set is shown as it came, only trimmed. Only a blank one becomes
    // the unknown label.
    QTest::newRow("unknown kept") << " suspended " << "suspended";
    QTest::newRow("blank") << "  " << "未知状态";
  }
  void labels() {
    QFETCH(QString, status);
    QFETCH(QString, label);
    QCOMPARE(externalAuthorizationStatusLabel(status), label);
  }

  void shortDates() {
    QCOMPARE(externalAuthorizationShortDate(QStringLiteral(" 2025-03-01T08:00:00+08:00 ")), QStringLiteral("2025-03-01"));
    // A date without leading zeros is returned whole and is not normalised to two digits.
    QCOMPARE(externalAuthorizationShortDate(QStringLiteral("2025-3-1")), QStringLiteral("2025-3-1"));
    // The second argument replaces a blank date. The caller chooses it, which is how an expiry can
    // read 长期有效 where another date shows a dash.
    QCOMPARE(externalAuthorizationShortDate(QStringLiteral(" "), QStringLiteral("长期有效")), QStringLiteral("长期有效"));
    const ExternalAuthorizationSubject subject =
        ExternalAuthorizationSubject::fromJson(j(R"({"subjectType": "alliance", "subjectName": "乙"})"));
    // An unknown type is shown as it came, while a missing one gets the general label, as the
    // empty subject in fieldsAndAliases shows.
    QCOMPARE(subject.subjectTypeLabel(), QStringLiteral("alliance"));
    QCOMPARE(subject.contactSummary(), QString());
  }

  // The instant is kNow, just after 2026-05-01 00:00 UTC+8; zone-free expiries are UTC+8 wall times.
  void expiryAndRisk_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("expired");
    QTest::addColumn<QString>("risk");
    QTest::newRow("active clean") << QByteArray(R"({"status": "active", "expiresAt": "2026-05-02"})") << false << "";
    // A bare date means midnight at its start. Midnight of 2026-05-01 in UTC+8 is one second
    // before kNow, so the authorization has already expired on the day it names.
    QTest::newRow("bare date of today expired")
        << QByteArray(R"({"status": "active", "expiresAt": "2026-05-01"})") << true << "授权已过期但仍为 active";
    // One second after kNow. Together with the row above, this pins the limit to within two
    // seconds.
    QTest::newRow("zone-free time just after")
        << QByteArray(R"({"status": "active", "expiresAt": "2026-05-01 00:00:02"})") << false << "";
    QTest::newRow("zone-free T time before")
        << QByteArray(R"({"status": "active", "expiresAt": "2026-04-30T23:59:59"})") << true << "授权已过期但仍为 active";
    // kNow is 16:00:01 in UTC, so this is two seconds earlier. Read as UTC+8 wall time it would be
    // over eight hours earlier, which is also expired; the next row tells the two readings apart.
    QTest::newRow("zoned just before")
        << QByteArray(R"({"status": "active", "expiresAt": "2026-04-30T15:59:59Z"})") << true << "授权已过期但仍为 active";
    // 01:00:02 at +09:00 is 16:00:02 in UTC, one second after kNow. Taking the clock time as UTC+8
    // would put it an hour later.
    QTest::newRow("zoned after") << QByteArray(R"({"status": "active", "expiresAt": "2026-05-01T01:00:02+09:00"})")
                                 << false << "";
    QTest::newRow("unparsable never expires")
        << QByteArray(R"({"status": "active", "expiresAt": "明年"})") << false << "";
    QTest::newRow("paused") << QByteArray(R"({"status": "paused"})") << false << "当前不是生效态";
    // The record is expired, yet the title speaks of its status, because the expiry title is kept
    // for records that are still active.
    QTest::newRow("expired paused is not active-expired")
        << QByteArray(R"({"status": "paused", "expiresAt": "2020-01-01"})") << true << "当前不是生效态";
    QTest::newRow("broad in capitals")
        << QByteArray(R"({"status": "active", "scopeObservability": {"riskLevel": " BROAD "}})") << false
        << "范围边界待确认";
    // Several risks can apply at once and only one title is shown. An active record's expiry comes
    // first, then the review, then the broad scope. One unmapped category code is enough to ask
    // for a review.
    QTest::newRow("review beats broad")
        << QByteArray(R"({"status": "active", "scope_observability": {"risk_level": "broad", "unmapped_category_codes": "X1"}})")
        << false << "分类范围待人工复核";
    QTest::newRow("expiry beats review")
        << QByteArray(R"({"status": "active", "expires_at": "2020-01-01", "reviewItemCount": 2})") << true
        << "授权已过期但仍为 active";
  }
  void expiryAndRisk() {
    QFETCH(QByteArray, record);
    QFETCH(bool, expired);
    QFETCH(QString, risk);
    const ExternalAuthorization a = ExternalAuthorization::fromJson(json::parse(record));
    QCOMPARE(a.isExpired(kNow), expired);
    QCOMPARE(a.appRiskTitle(kNow), risk);
    // The flag and the title must agree: there is a risk exactly when the title is not empty.
    QCOMPARE(a.hasAppRisk(kNow), !risk.isEmpty());
  }

  // The scope risk is gathered from several places: a readiness object, a review contract and the
  // root of the record. The rows show which source wins when some are missing, empty or of another
  // kind.
  void scopeRisk_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("riskLevel");
    QTest::addColumn<QString>("reviewStatus");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("nextAction");
    QTest::addColumn<bool>("needsReview");
    QTest::addColumn<bool>("hasContent");
    // An id alone says nothing about the scope, so the risk has no content and asks for no review.
    QTest::newRow("nothing") << QByteArray(R"({"id": 1})") << "" << "" << qint64(0) << "" << false << false;
    // With no count given, the number of items serves as the count. Three items make it 3, and a
    // count above zero asks for a review even without a status.
    QTest::newRow("three review items, no count")
        << QByteArray(R"({"categoryCodeReadiness": {"manualReviewContract": {"reviewItems": [1, 2, 3]}}})") << ""
        << "" << qint64(3) << "" << true << true;
    // Unlike the list keys in listReader, a source of the wrong kind does not hide the next one
    // here: the text is passed over and the second readiness object is read.
    QTest::newRow("readiness of another kind skipped")
        << QByteArray(R"({"scopeObservability": "x", "category_code_readiness": {"riskLevel": "narrow"}})")
        << "narrow" << "" << qint64(0) << "" << false << true;
    // An empty object is passed over like a missing one, so the search goes on to the readiness
    // object inside the scope.
    QTest::newRow("empty readiness falls to the scope")
        << QByteArray(R"({"scopeObservability": {}, "scope": {"external_authorization_scope_category_readiness": {"risk_level": "broad"}}})")
        << "broad" << "" << qint64(0) << "" << false << true;
    // When there is a contract, its status is used and the one in the readiness object is not. The
    // status keeps its capitals, but the check for a pending review ignores case.
    QTest::newRow("contract on the root")
        << QByteArray(R"({"scopeObservability": {"riskLevel": "r", "manualReviewStatus": "ignored"}, "category_manual_review": {"manual_review_status": "Pending_Manual_Review", "next_action": "补充说明"}})")
        << "r" << "Pending_Manual_Review" << qint64(0) << "补充说明" << true << true;
    // Without a contract, the status and next action come from the readiness object, but the count
    // at the root comes before the one there: 2, not 9. The count may be a text.
    QTest::newRow("no contract: status from readiness, count from root")
        << QByteArray(R"({"scopeObservability": {"categoryManualReviewStatus": "needs_manual_review", "reviewItemCount": 9, "categoryNextAction": "等待"}, "category_manual_review_count": "2"})")
        << "" << "needs_manual_review" << qint64(2) << "等待" << true << true;
    // A count that cannot be read is treated as missing rather than as zero, so the single item is
    // counted.
    QTest::newRow("unreadable count counts items")
        << QByteArray(R"({"manualReviewContract": {"reviewItemCount": "many", "review_items": [{}]}})") << "" << ""
        << qint64(1) << "" << true << true;
    // A finished review with a count of 0 asks for nothing but is still content. The two flags
    // therefore have to be checked separately.
    QTest::newRow("other status needs nothing")
        << QByteArray(R"({"manualReviewContract": {"manualReviewStatus": "reviewed", "reviewItemCount": 0}})") << ""
        << "reviewed" << qint64(0) << "" << false << true;
  }
  void scopeRisk() {
    QFETCH(QByteArray, record);
    QFETCH(QString, riskLevel);
    QFETCH(QString, reviewStatus);
    QFETCH(qint64, count);
    QFETCH(QString, nextAction);
    QFETCH(bool, needsReview);
    QFETCH(bool, hasContent);
    const ExternalAuthorizationScopeRisk risk = ExternalAuthorization::fromJson(json::parse(record)).scopeRisk();
    QCOMPARE(risk.riskLevel(), riskLevel);
    QCOMPARE(risk.manualReviewStatus(), reviewStatus);
    QCOMPARE(risk.reviewItemCount(), count);
    QCOMPARE(risk.nextAction(), nextAction);
    QCOMPARE(risk.needsManualReview(), needsReview);
    QCOMPARE(risk.hasContent(), hasContent);
  }

  void stringLists_data() {
    QTest::addColumn<QByteArray>("scope");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("blank and comma text") << QByteArray(R"({"categoryCodes": "A01 A02,A03"})")
                                         << QStringList{"A01", "A02", "A03"};
    QTest::newRow("full-width separators") << QByteArray(R"({"category_codes": "A01, A02；B03"})")
                                           << QStringList{"A01", "A02", "B03"};
    QTest::newRow("runs and ideographic space") << QByteArray("{\"categoryCodes\": \" ;A01\u3000\\t,， A02;; \"}")
                                                << QStringList{"A01", "A02"};
    QTest::newRow("list with blank") << QByteArray(R"({"categoryCodes": ["A01", " ", "A02"]})")
                                     << QStringList{"A01", "A02"};
    // A bare number becomes a list of one text and is not refused.
    QTest::newRow("number") << QByteArray(R"({"categoryCodes": 12})") << QStringList{"12"};
    QTest::newRow("null hides alias") << QByteArray(R"({"categoryCodes": null, "category_codes": "A01"})")
                                      << QStringList{};
  }
  void stringLists() {
    QFETCH(QByteArray, scope);
    QFETCH(QStringList, codes);
    // The codes are read through a whole authorization, so each row's scope is placed under that
    // key first.
    Json record = Json::object();
    record["scope"] = json::parse(scope);
    QCOMPARE(ExternalAuthorization::fromJson(record).scopeCategoryCodes(), codes);
  }

  void statusLogs() {
    // Own logs win; the root list only serves an authorization without logs of its own.
    const Json root = j(R"([{"id": 9, "toStatus": "revoked"}])");
    // An empty list of its own counts as having no logs, so the one log from the root list is
    // used.
    QCOMPARE(ExternalAuthorization::fromJson(j(R"({"id": 1, "statusLogs": []})"), root).statusLogs().size(), 1);
    QCOMPARE(ExternalAuthorization::fromJson(j(R"({"id": 1, "status_logs": [{"id": 2}]})"), root).statusLogs().at(0).id(),
             qint64(2));
    // Six entries, three kept. The number and the null are not objects, and the first object has
    // only labels, which do not count as content. A status, an id or a time does, as the other
    // three show.
    const ExternalAuthorization a = ExternalAuthorization::fromJson(j(R"({"logs": [
        {"fromLabel": "甲", "toLabel": "乙"}, 3, null,
        {"from_status": "draft", "to_status": "Active", "statusReason": "审核通过", "created_at": "2025-03-01"},
        {"id": "4", "toLabel": "自定义"},
        {"createdAt": "2025-03-02"}]})"));
    QCOMPARE(a.statusLogs().size(), 3);
    const ExternalAuthorizationStatusLog &first = a.statusLogs().at(0);
    QCOMPARE(first.fromDisplay(), QStringLiteral("草稿"));
    QCOMPARE(first.toDisplay(), QStringLiteral("生效中"));
    QCOMPARE(first.reason(), QStringLiteral("审核通过"));
    QCOMPARE(a.statusLogs().at(1).id(), qint64(4));
    // A log without a previous status is taken as the first step and shows 初始.
    QCOMPARE(a.statusLogs().at(1).fromDisplay(), QStringLiteral("初始"));
    // With no target status the label from the answer is shown; with neither, as in the last log,
    // the unknown label is used.
    QCOMPARE(a.statusLogs().at(1).toDisplay(), QStringLiteral("自定义"));
    QCOMPARE(a.statusLogs().at(2).toDisplay(), QStringLiteral("未知状态"));
  }

  void detailReader_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<int>("logs");
    QTest::addColumn<QString>("summary");
    // The logs may stand beside the authorization instead of inside it. Its own list is empty, so
    // the two root logs are attached to it.
    QTest::newRow("root logs for empty own logs")
        << QByteArray(R"({"authorization": {"id": 5, "statusLogs": [], "scopeSummary": "仅许可证"}, "logs": [{"id": 1}, {"id": 2}]})")
        << qint64(5) << 2 << "仅许可证";
    // The summary at the root comes before the one in the record, but only if something is left
    // after trimming, as the next row shows. The record itself may sit under authorization, item
    // or detail.
    QTest::newRow("root summary wins")
        << QByteArray(R"({"item": {"id": 5, "scope_summary": "甲"}, "scope_summary": " 乙 "})") << qint64(5) << 0 << "乙";
    QTest::newRow("blank root summary falls back")
        << QByteArray(R"({"detail": {"id": 6, "scopeSummary": "甲"}, "scopeSummary": "  "})") << qint64(6) << 0 << "甲";
    // As in the list reader, a present key of the wrong kind hides the alias, so the result is an
    // empty authorization with id 0 and not an error.
    QTest::newRow("present authorization of another kind hides item")
        << QByteArray(R"({"authorization": [1], "item": {"id": 5}})") << qint64(0) << 0 << "";
    // The same rule for logs: the text under the first key hides the list under the second.
    QTest::newRow("root logs of another kind") << QByteArray(R"({"item": {"id": 5}, "statusLogs": "x", "logs": [{"id": 1}]})")
                                               << qint64(5) << 0 << "";
    QTest::newRow("not an object") << QByteArray(R"("x")") << qint64(0) << 0 << "";
  }
  void detailReader() {
    QFETCH(QByteArray, answer);
    QFETCH(qint64, id);
    QFETCH(int, logs);
    QFETCH(QString, summary);
    const ExternalAuthorizationDetailResponse detail = ExternalAuthorizationDetailResponse::fromJson(json::parse(answer));
    QCOMPARE(detail.authorization.id(), id);
    QCOMPARE(detail.authorization.statusLogs().size(), logs);
    QCOMPARE(detail.scopeSummary, summary);
  }
  void businessText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "  仅限排污许可证资料  " << "仅限排污许可证资料";
    QTest::newRow("blank") << "   " << "";
    // Text without any Chinese is refused however harmless the words are, as it is not meant for
    // the user.
    QTest::newRow("no chinese") << "only permits" << "";
    // The words scope and key are refused only when they stand alone, in any case for scope.
    // Inside longer words such as scopes and keyboard they pass, as a later row shows.
    QTest::newRow("scope alone") << "授权 scope 待定" << "";
    QTest::newRow("scope at start caps") << "Scope:许可证" << "";
    QTest::newRow("key at end") << "缺少key" << "";
    QTest::newRow("q15 prefix") << "键 Q15_1 未就绪" << "";
    QTest::newRow("q15 inside a word") << "Q15_EXTERNAL 未就绪" << "Q15_EXTERNAL 未就绪";
    QTest::newRow("userid") << "用户 userId=3" << "";
    QTest::newRow("inside longer words") << "scopes 与 keyboard 资料" << "scopes 与 keyboard 资料";
    QTest::newRow("web link") << "详见 https://a.cn" << "";
    QTest::newRow("php") << "见 list.php 页面" << "";
    // The file ending is matched in lower case only, so this row passes and the next one is
    // refused.
    QTest::newRow("sql") << "导出 dump.SQL" << "导出 dump.SQL";
    QTest::newRow("sql lower") << "导出 dump.sql" << "";
  }
  void businessText() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // A refused text comes back as no value or as empty text; value_or makes both the empty text
    // of the rows.
    QCOMPARE(safeExternalAuthorizationText(text).value_or(QString()), expected);
  }

  void workspaceTexts() {
    // The text is cut after the seconds and the zone is dropped without moving the time, so
    // 08:30:45 stays as written.
    QCOMPARE(externalAuthorizationShortText(QStringLiteral(" 2025-03-01T08:30:45+08:00 ")),
             QStringLiteral("2025-03-01T08:30:45"));
    QCOMPARE(externalAuthorizationShortText(QStringLiteral(" ")), QStringLiteral("-"));
    QStringList labels;
    QStringList values;
    // The order is checked too, not just the contents. The first filter has an empty value and
    // stands for all statuses.
    for (const ExternalAuthorizationStatusFilter &filter : externalAuthorizationStatusFilters()) {
      labels << filter.label;
      values << filter.value;
    }
    QCOMPARE(labels, (QStringList{"全部", "生效中", "草稿", "暂停", "撤销", "过期", "取消"}));
    QCOMPARE(values, (QStringList{"", "active", "draft", "paused", "revoked", "expired", "cancelled"}));

    const QList<ExternalAuthorization> items =
        ExternalAuthorizationListResponse::fromJson(j(R"({"items": [{"id": 1}, {"id": 2}, {"title": "无编号"}]})")).items;
    // The last argument decides whether the list is narrowed to the current authorization. When it
    // is false, all three records stay, including the one without an id.
    QCOMPARE(visibleExternalAuthorizationsForContext(items, std::nullopt, false).size(), 3);
    QCOMPARE(visibleExternalAuthorizationsForContext(items, std::nullopt, true).size(), 0);
    // Narrowing without a usable id shows nothing rather than everything. Id 0 must not match the
    // third record, whose own missing id also reads as 0.
    QCOMPARE(visibleExternalAuthorizationsForContext(items, qint64(0), true).size(), 0);
    const QList<ExternalAuthorization> current = visibleExternalAuthorizationsForContext(items, qint64(2), true);
    QCOMPARE(current.size(), 1);
    QCOMPARE(current.at(0).id(), qint64(2));
  }

  void riskNotices_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("high");
    // An empty title in a row means that no notice is expected at all.
    QTest::newRow("none") << QByteArray(R"({"status": "active"})") << "" << "" << false;
    // Of these risks only an expired authorization that is still active is rated high. The wording
    // differs from the titles in expiryAndRisk, which come from another function.
    QTest::newRow("expired") << QByteArray(R"({"status": "active", "expiresAt": "2020-01-01"})") << "授权状态需要确认"
                             << "授权已到期，请联系管理员确认。" << true;
    QTest::newRow("review") << QByteArray(R"({"status": "active", "reviewItemCount": 1})") << "分类范围待确认"
                            << "部分资料分类待确认，请联系管理员。" << false;
    QTest::newRow("broad") << QByteArray(R"({"status": "active", "scopeObservability": {"riskLevel": "broad"}})")
                           << "授权范围待确认" << "授权范围待确认，请联系管理员。" << false;
    QTest::newRow("paused") << QByteArray(R"({"status": "paused"})") << "当前授权未生效"
                            << "该授权当前未生效，仅作为历史记录展示。" << false;
  }
  void riskNotices() {
    QFETCH(QByteArray, record);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(bool, high);
    const auto notice = externalAuthorizationRiskNotice(ExternalAuthorization::fromJson(json::parse(record)), kNow);
    QCOMPARE(notice.has_value(), !title.isEmpty());
    // Rows without a notice end here, since the fields below cannot be read from an empty
    // optional.
    if (!notice) return;
    QCOMPARE(notice->title, title);
    QCOMPARE(notice->message, message);
    QCOMPARE(notice->severity == ExternalAuthorizationRiskSeverity::High, high);
  }

  void failureTexts_data() {
    QTest::addColumn<int>("kind");  // 0 none, 1 ApiException, 2 AuthException
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("draft");
    const QString later = QStringLiteral("暂时无法加载");
    const QString other = QStringLiteral("操作未完成，请稍后重试。");
    QTest::newRow("auth") << 2 << qint64(401) << "" << "请重新登录" << "登录状态已过期。" << "登录状态已过期，请重新登录"
                          << "登录状态已过期，请重新登录";
    // The status is looked at before the key: on a 403 this key changes nothing, while the same
    // key on a 500 below gives the message about the administrator.
    QTest::newRow("403") << 1 << qint64(403) << "Q15_EXTERNAL_AUTH_DB_PERMISSION_DENIED" << "无法查看外部授权"
                         << "请切换可用身份或联系管理员。" << "当前操作未获授权，请联系管理员。"
                         << "当前操作未获授权，请联系管理员。";
    QTest::newRow("404") << 1 << qint64(404) << "" << later << "请稍后下拉刷新。" << "该记录无法查看，请刷新列表。"
                         << "该记录无法查看，请刷新列表。";
    // The key is trimmed before it is compared, so the padding does not matter.
    QTest::newRow("schema not ready") << 1 << qint64(400) << " Q15_EXTERNAL_AUTH_SCHEMA_NOT_READY " << later
                                      << "请稍后下拉刷新。" << other << other;
    QTest::newRow("schema incompatible") << 1 << qint64(409) << "Q15_EXTERNAL_AUTH_SCHEMA_INCOMPATIBLE" << later
                                         << "请稍后下拉刷新。" << other << other;
    QTest::newRow("db permission on 500") << 1 << qint64(500) << "Q15_EXTERNAL_AUTH_DB_PERMISSION_DENIED" << later
                                          << "请联系管理员后重试。" << other << other;
    // 0 and 499 both stand for a request that did not complete, so they share a message that
    // differs from the one for 500.
    QTest::newRow("network code 0") << 1 << qint64(0) << "" << later << "请求未完成，请稍后下拉刷新。" << other << other;
    QTest::newRow("499") << 1 << qint64(499) << "" << later << "请求未完成，请稍后下拉刷新。" << other << other;
    QTest::newRow("500") << 1 << qint64(500) << "" << later << "请稍后下拉刷新。" << other << other;
    // No exception object is passed here, only a null pointer. This is the one row in which the
    // detail and draft texts differ; with an API error both are the same.
    QTest::newRow("other failure") << 0 << qint64(0) << "" << later << "稍后下拉刷新即可重试。" << "授权详情暂时无法加载"
                                   << "草稿暂时无法提交";
  }
  void failureTexts() {
    QFETCH(int, kind);
    QFETCH(qint64, code);
    QFETCH(QString, key);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(QString, draft);
    api::ApiExceptionDetails details;
    if (!key.isEmpty()) details.errorKey = key;
    // Held by pointer to the base class, so that an AuthException keeps its type, which a copy
    // into an ApiException would lose. It stays null for kind 0.
    std::unique_ptr<api::ApiException> error;
    if (kind == 1) error = std::make_unique<api::ApiException>(QStringLiteral("失败"), code, details);
    if (kind == 2) error = std::make_unique<api::AuthException>(QStringLiteral("失败"), details);
    QCOMPARE(externalAuthorizationLoadErrorTitle(error.get()), title);
    QCOMPARE(externalAuthorizationLoadErrorMessage(error.get()), message);
    // The flag tells the two actions apart: false for loading a detail, true for submitting a
    // draft.
    QCOMPARE(externalAuthorizationActionErrorText(error.get(), false), detail);
    QCOMPARE(externalAuthorizationActionErrorText(error.get(), true), draft);
  }

  void logLine() {
    api::ApiExceptionDetails details;
    details.errorKey = QStringLiteral("K");
    details.errorPhase = QStringLiteral("list");
    details.diagnosticId = QStringLiteral("d-1");
    // The message holds a %1 on purpose. If the line were built by chained arg calls, a later
    // value could be put into that mark; the expected text requires it to stay as it is.
    QCOMPARE(externalAuthorizationApiErrorLogLine(QStringLiteral("加载授权列表"), api::ApiException(QStringLiteral("坏了 %1"), 500, details)),
             QStringLiteral("[ExternalAuthorization] 加载授权列表 failed: status=500, key=K, phase=list, diagnostic=d-1, message=坏了 %1"));
  }
};

VELTRO_TEST_MAIN(ExternalAuthorizationTest)
#include "external_authorization_test.moc"

// The facility dashboard: board order, the current score, the cards' texts, and the section against
// the fake service (expand, issues, failures that keep or drop the data, the personal space, polling
// only while shown and resumed, late replies after a context change).

#include "endpoint_test.h"
#include "layout_walker.h"
#include "devices/screens/ai_facility_dashboard_section.h"
#include "monitoring/monitoring_api.h"
#include "test_main.h"
#include "devices/widgets/facility_dashboard_cards.h"
#include "kit/app_style.h"

#include <QLabel>
#include <QPushButton>

using namespace veltro;
using namespace veltro::devices;
using namespace veltro::monitoring;
using namespace veltro::test;
using namespace std::chrono_literals;
using ordered_json = nlohmann::ordered_json;

namespace {

const QString kDashboard = apiPath("get_ai_facility_dashboard.php");
// The fixed present, in microseconds: toMSecsSinceEpoch gives milliseconds and the factor 1000
// turns them into the unit that sortedFacilityItems, currentFacilityScore and setNowForTesting are
// given here. With it fixed, an age of 119 or 120 seconds is exact and does not depend on how long
// a test runs.
const qint64 kNow = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch() * 1000;

// Divides kNow back to milliseconds before subtracting, and widens seconds first so the product is
// not computed in int. secondsBefore(119) gives 09:58:01 on the fixed day, and a negative argument
// gives a time after kNow. Qt::ISODate drops fractions of a second, which loses nothing because
// kNow is a whole second.
std::string secondsBefore(int seconds) {
  return QDateTime::fromMSecsSinceEpoch(kNow / 1000 - qint64(seconds) * 1000, Qt::UTC).toString(Qt::ISODate).toStdString();
}

// A row with a valid score that counts as current at the default age of 10 seconds. Passing an age
// of 500 leaves the score in the row but makes it too old to count, which is how the order tests
// get a facility without a score.
ordered_json facility(const char *id, const char *name, int critical, int warning, double score, int age = 10) {
  return {{"facility_public_id", id}, {"facility_name", name}, {"total_score", score}, {"grade", "良好"},
          {"score_valid", true},      {"score_status", "valid"},  {"observed_at", secondsBefore(age)},
          {"critical_count", critical}, {"warning_count", warning}, {"issue_count", critical + warning}};
}

QStringList names(const QList<AiFacilityDetail> &items) {
  QStringList list;
  for (const AiFacilityDetail &item : items) list << item.facilityName;
  return list;
}

QStringList labelTexts(QWidget *root, const QString &name) {
  QStringList texts;
  for (QLabel *label : root->findChildren<QLabel *>(name)) {
    // isVisibleTo asks whether the label would show if root did, so this also works on cards that
    // are built but never shown, while labels hidden on purpose are left out.
    if (label->isVisibleTo(root)) texts << label->text();
  }
  return texts;
}

}  // namespace

class AiFacilityDashboardTest : public QObject, public EndpointTest<MonitoringApi> {
  Q_OBJECT

 private Q_SLOTS:
  // The list's easing has its own test, which turns the animations on.
  void initTestCase() { kit::setAnimationsEnabled(false); }
  // Runs before each test function and each data row, so replies set with on() and the recorded
  // requests do not carry over.
  void init() { QVERIFY(startService()); }
  void cleanup() {
    // Repeated here because a failed check returns from the easing test early, and the animations
    // would otherwise stay on for the tests after it.
    kit::setAnimationsEnabled(false);
    stopService();
  }

  // Expanding and collapsing the facilities eases the list from its old height to its new one; the
  // list follows its layout again afterwards.
  void theFacilityListEasesToItsNewHeight() {
    kit::setAnimationsEnabled(true);
    // Four facilities, because the collapsed board shows two: expanding then adds cards and must
    // change the height.
    ordered_json data{{"facilities",
                       {facility("a", "甲", 0, 0, 70), facility("b", "乙", 0, 0, 80), facility("c", "丙", 0, 0, 90),
                        facility("d", "丁", 0, 0, 60)}}};
    service().on("GET", kDashboard, FakeReply::ok(data));
    AiFacilityDashboardSection section([] { return std::optional<QString>(QStringLiteral("org_member:7")); });
    section.setNowForTesting([] { return kNow; });
    section.setInputs(true, QStringLiteral("tok"), false);
    section.resize(800, 900);
    section.show();
    QTRY_VERIFY(section.data().has_value());
    QTRY_VERIFY(section.findChild<QWidget *>("facility-cards") && section.findChild<QWidget *>("facility-cards")->isVisible());
    // Looks the list up anew on each call, so no pointer is kept across a render, and passes over
    // a list of the same name that is not visible. It returns null when none is visible and the
    // callers use the result directly, so a visible list has to be awaited first.
    const auto cards = [&section] {
      for (QWidget *w : section.findChildren<QWidget *>("facility-cards")) {
        if (w->isVisible()) return w;
      }
      return static_cast<QWidget *>(nullptr);
    };
    const int collapsed = cards()->height();
    QVERIFY(collapsed > 0);
    // QWIDGETSIZE_MAX is Qt's value for no maximum: at rest the layout alone decides the height.
    QCOMPARE(cards()->maximumHeight(), QWIDGETSIZE_MAX);

    section.findChild<QPushButton *>("facility-expand")->click();
    QCoreApplication::processEvents();  // the queued render; the animation needs the loop to move
    QCOMPARE(labelTexts(&section, "facility-card-name").size(), 4);
    QCOMPARE(cards()->maximumHeight(), collapsed);  // held at the old height, then eased
    // The cap going back to unlimited marks the end of the easing. A height read before that would
    // be some value on the way, so the expanded height is taken after this wait.
    QTRY_COMPARE(cards()->maximumHeight(), QWIDGETSIZE_MAX);
    const int expanded = cards()->height();
    QVERIFY(expanded > collapsed);
    VERIFY_LAYOUT(&section);

    section.findChild<QPushButton *>("facility-expand")->click();
    QCoreApplication::processEvents();
    QCOMPARE(labelTexts(&section, "facility-card-name").size(), 2);
    // Collapsing starts from the full expanded height, although the cards are already down to two.
    QCOMPARE(cards()->maximumHeight(), expanded);
    QTRY_COMPARE(cards()->maximumHeight(), QWIDGETSIZE_MAX);
    QTRY_COMPARE(cards()->height(), collapsed);
  }

  void boardOrder_data() {
    QTest::addColumn<ordered_json>("facilities");
    QTest::addColumn<QStringList>("order");
    // One critical issue outranks five warnings, whatever the scores. The braces hold whole
    // objects and no string-first pairs, so nlohmann builds a JSON array from them.
    QTest::newRow("critical first") << ordered_json{facility("a", "甲", 0, 5, 90), facility("b", "乙", 1, 0, 90)}
                                    << QStringList{"乙", "甲"};
    // The third facility has the lowest number, 50, but it is 500 seconds old and does not count
    // as a current score, so it goes last instead of first.
    QTest::newRow("lower score first, no score last")
        << ordered_json{facility("a", "甲", 0, 0, 80), facility("b", "乙", 0, 0, 60), facility("c", "丙", 0, 0, 50, 500)}
        << QStringList{"乙", "甲", "丙"};
    // Neither row has a current score and their counts are equal, which leaves the name to decide;
    // the input is given in reverse so that an untouched order would fail.
    QTest::newRow("by name") << ordered_json{facility("b", "b", 0, 0, 50, 500), facility("a", "a", 0, 0, 50, 500)}
                             << QStringList{"a", "b"};
  }

  void boardOrder() {
    QFETCH(ordered_json, facilities);
    QFETCH(QStringList, order);
    const AiFacilityDashboardData data = AiFacilityDashboardData::fromJson({{"facilities", facilities}});
    QCOMPARE(names(sortedFacilityItems(data, false, kNow)), order);
  }

  void currentScore_data() {
    QTest::addColumn<int>("age");
    QTest::addColumn<bool>("hasError");
    QTest::addColumn<bool>("current");
    // The age limit excludes its own end: 119 seconds still counts and 120 does not. An age of -1
    // puts the sample one second after kNow, and that is refused as well.
    QTest::newRow("119 s") << 119 << false << true;
    QTest::newRow("120 s") << 120 << false << false;
    QTest::newRow("in the future") << -1 << false << false;
    QTest::newRow("while an error is held") << 10 << true << false;
  }

  void currentScore() {
    QFETCH(int, age);
    QFETCH(bool, hasError);
    QFETCH(bool, current);
    const AiFacilityDetail detail = AiFacilityDetail::fromJson(facility("a", "甲", 0, 0, 70, age));
    QCOMPARE(currentFacilityScore(detail, hasError, kNow).has_value(), current);
    // This part does not use the row's values. With observed_at erased the facility has no time at
    // all and so no current score; adding computed_at, 30 seconds old, brings the score back, so
    // the evaluation time stands in for a missing sample time.
    ordered_json computed = facility("a", "甲", 0, 0, 70);
    computed.erase("observed_at");
    QVERIFY(!currentFacilityScore(AiFacilityDetail::fromJson(computed), false, kNow));
    computed["computed_at"] = secondsBefore(30);
    QVERIFY(currentFacilityScore(AiFacilityDetail::fromJson(computed), false, kNow));
  }

  void cardTexts() {
    // Only the T becomes a space; the offset stays as written and the time is not converted to
    // local time. Without a sample time the evaluation time is used under its own prefix, and with
    // neither the sample prefix is followed by dashes.
    QCOMPARE(facilityTimeLine(QStringLiteral("2026-01-02T03:04:05+08:00"), std::nullopt),
             QStringLiteral("采样: 2026-01-02 03:04:05+08:00"));
    QCOMPARE(facilityTimeLine(std::nullopt, QStringLiteral("2026-01-02T03:04:05")), QStringLiteral("评估: 2026-01-02 03:04:05"));
    QCOMPARE(facilityTimeLine(std::nullopt, std::nullopt), QStringLiteral("采样: --"));
    // The neutral tag belongs to a facility whose score is not shown, so even the status valid has
    // a text here. A status that is not known falls back to the general waiting text.
    QCOMPARE(neutralScoreTag(QStringLiteral("valid")), QStringLiteral("数据待更新"));
    QCOMPARE(neutralScoreTag(QStringLiteral("missing_data")), QStringLiteral("缺少评估数据"));
    QCOMPARE(neutralScoreTag(QStringLiteral("other")), QStringLiteral("等待有效评估"));
    ScopedIssue issue{"a", "甲", AiFacilityIssue{}};
    // The card has no parent, so the unique_ptr owns it, and each reset below deletes the card
    // before it.
    std::unique_ptr<QWidget> card(makeCompactIssueCard(issue, nullptr));
    QCOMPARE(labelTexts(card.get(), "facility-issue-sensors"), QStringList{"设备: 未指定"});
    issue.issue.sensorRefs = {"A", "B"};
    card.reset(makeIssueGroup(QStringLiteral("严重"), Qt::red, {issue}, nullptr));
    QCOMPARE(labelTexts(card.get(), "facility-issue-sensors"), QStringList{"设备: A、B"});
    QCOMPARE(labelTexts(card.get(), "facility-tag-text"), QStringList{"严重 1"});
    // With no issues to count the header shows only its title and offers no button.
    card.reset(makeIssueHeader(0, 0, false, false, {}, nullptr));
    QCOMPARE(labelTexts(card.get(), "facility-issue-title"), QStringList{"运行正常"});
    QVERIFY(!card->findChild<QPushButton *>());
  }

  void sectionAgainstTheService() {
    // The id of the third row has spaces around it while its detail says "c", and both must end up
    // as one facility: the button below counts three, not four. The row reports no issues, but the
    // detail carries a critical one, which lifts 丙 above 甲 and its warning on the collapsed board.
    ordered_json data{{"facilities", {facility("a", "甲", 0, 1, 70), facility("b", "乙", 1, 0, 80), facility(" c ", "丙", 0, 0, 90)}},
                      {"facility_details",
                       {{{"facility_public_id", "c"},
                         {"facility_name", "丙"},
                         {"total_score", 90},
                         {"score_valid", true},
                         {"score_status", "valid"},
                         {"observed_at", secondsBefore(5)},
                         {"issues", {{{"severity", "critical"}, {"title", "压差过高"}, {"detail", "滤袋堵塞"}}}}}}}};
    service().on("GET", kDashboard, FakeReply::ok(data));
    std::optional<QString> context = QStringLiteral("org_member:7");
    // The context is captured by reference, so the section sees the reset further down without
    // being built again.
    AiFacilityDashboardSection section([&context] { return context; });
    section.setNowForTesting([] { return kNow; });
    section.setInputs(true, QStringLiteral("tok"), false);
    section.resize(800, 600);
    section.show();
    QTRY_VERIFY(section.data().has_value());
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("include_details=1&score_contract=2&contextId=org_member:7"));
    QVERIFY(section.isPolling());
    QCOMPARE(labelTexts(&section, "facility-card-name"), (QStringList{"乙", "丙"}));
    QPushButton *expand = section.findChild<QPushButton *>("facility-expand");
    QCOMPARE(expand->text(), QStringLiteral("展开设施 (3)"));
    QVERIFY(!section.findChild<QPushButton *>("facility-issue-toggle"));  // one issue only
    QVERIFY(section.findChild<QWidget *>("facility-compact-issue"));
    expand->click();
    QTRY_COMPARE(labelTexts(&section, "facility-card-name").size(), 3);
    VERIFY_LAYOUT(&section);
    grabPicture(&section, QStringLiteral("facility_dashboard_800x600.png"));

    // A 500 keeps the board without scores; a 403 drops it.
    service().on("GET", kDashboard, FakeReply::text(500, "down"));
    // The short interval lets the test get its polls in real time. Pausing and resuming then
    // restarts the polling instead of waiting out the interval already running.
    section.setPollIntervalForTesting(50);
    section.setResumed(false);
    section.setResumed(true);
    QTRY_VERIFY(section.errorMessage().has_value());
    QVERIFY(section.data().has_value());
    // While an error is held no score counts as current, so all three cards show a dash. There are
    // three because the board also stays expanded through the failure.
    QCOMPARE(labelTexts(&section, "facility-card-score"), (QStringList{"—", "—", "—"}));
    QVERIFY(section.facilitiesExpanded());
    // Nothing asks for a reload here: the 50 ms polling goes on after the 500 and picks up the 403
    // by itself.
    service().on("GET", kDashboard, FakeReply::error(403, "forbidden", 403));
    QTRY_VERIFY(!section.data().has_value());
    QCOMPARE(labelTexts(&section, "facility-error"), QStringList{"加载治理设施仪表盘失败"});
    QVERIFY(section.findChild<QPushButton *>("facility-retry"));

    // Hidden: no polling. The personal space reads without a context.
    section.hide();
    QVERIFY(!section.isPolling());
    service().on("GET", kDashboard, FakeReply::ok({{"facilities", ordered_json::array()}}));
    // Cleared while the section is hidden, so the read made on showing it already goes out without
    // a context. The query then leaves contextId out altogether.
    context.reset();
    section.show();
    QTRY_COMPARE(labelTexts(&section, "facility-empty"), QStringList{"尚未连接治理设施"});
    QCOMPARE(queryText(service().lastRequest()), QStringLiteral("include_details=1&score_contract=2"));
  }

  void aLateReplyOfAnotherContextIsDropped() {
    ServerReply slow = FakeReply::ok({{"facilities", {facility("x", "旧", 0, 0, 50)}}});
    // The first reply is held back long enough for the second context's reply to overtake it.
    slow.delay = 300ms;
    service().on("GET", kDashboard, slow);
    std::optional<QString> context = QStringLiteral("org_member:7");
    AiFacilityDashboardSection section([&context] { return context; });
    section.setInputs(true, QStringLiteral("tok"), false);
    section.show();
    // The first request must have arrived before the route is replaced, or it would be answered
    // with the new facility and no late reply would exist.
    QVERIFY(service().waitForRequests(1));
    service().on("GET", kDashboard, FakeReply::ok({{"facilities", {facility("y", "新", 0, 0, 50)}}}));
    context = QStringLiteral("org_member:9");
    // Assigning the variable tells the section nothing; this call makes it read the context again.
    section.dependenciesChanged();
    QTRY_VERIFY(section.data().has_value());
    // Waits past the 300 ms of the slow reply. Checked any sooner, the name would be right even if
    // the late reply were about to overwrite it.
    settle(400ms, 3s);
    QCOMPARE(section.data()->facilities.first().facilityName, QStringLiteral("新"));
  }

  void signedOutAndPending() {
    AiFacilityDashboardSection section([] { return std::optional<QString>(); });
    section.show();
    section.setInputs(false, QString(), false);
    QCOMPARE(labelTexts(&section, "facility-signed-out"), QStringList{"请先登录后查看治理设施仪表盘"});
    section.setInputs(false, QString(), true);
    QVERIFY(section.findChild<QWidget *>("facility-sign-in-pending"));
    // Gives a request that should not be sent time to show up before the count is read. Neither
    // the signed-out nor the pending state may reach the service.
    settle();
    QCOMPARE(service().requests().size(), 0);
  }
};

VELTRO_TEST_MAIN(AiFacilityDashboardTest)
#include "ai_facility_dashboard_test.moc"

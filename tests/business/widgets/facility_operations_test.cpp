// The facility operations panel: the card's values, labels and gauge as tables; the parameter
// rows; the panel against the fake service on a fake clock (order, selection, shared requests,
// refresh only while current, shown and resumed, failures, refusal, search, expand state) and its
// safety when the window closes around it. The machine's zone is New York (set by CMake), so UTC+8
// labels are told apart from local ones.

#include "fake_service.h"
#include "layout_walker.h"
#include "test_main.h"

#include "foundation/async/clock.h"
#include "foundation/config/build_config.h"
#include "business/widgets/facility_card.h"
#include "business/widgets/facility_detail.h"
#include "business/widgets/work_business_operations.h"
#include "kit/app_inline_search.h"
#include "kit/app_lifecycle.h"
#include "kit/button.h"
#include "kit/list_view.h"
#include "kit/view_state_store.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <chrono>

using namespace veltro;
using namespace veltro::business;
using namespace veltro::monitoring;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

const QString kDashboard = QStringLiteral("/service_app_3/api/get_ai_facility_dashboard.php");
// The fixed present for these tests. 08:00 UTC is 16:00 in UTC+8 and 04:00 in New York, so a label
// made in the machine's zone would be twelve hours off and could not pass by chance.
const QDateTime kNow = QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC);

// A UTC timestamp that many seconds before kNow. A negative argument gives the future: ago(-30) is
// 08:00:30.
std::string ago(int seconds) { return kNow.addSecs(-seconds).toString(Qt::ISODate).toStdString(); }

// Without further arguments this is a healthy running facility: score 100, no issues, sampled ten
// seconds ago. A test row then changes just the value it is about.
Json facility(const std::string &id, const std::string &name, int critical = 0, int issues = 0, double score = 100,
              int age = 10) {
  return Json{{"facility_public_id", id}, {"facility_name", name},      {"total_score", score},
              {"score_valid", true},       {"score_status", "valid"},   {"observed_at", ago(age)},
              {"critical_count", critical}, {"issue_count", issues},    {"operating_status", "running"}};
}

// A detail with a valid score of 90 and fresh times; issues and parameters are empty unless a test
// gives them.
Json detailOf(const std::string &id, Json issues = Json::array(), Json parameters = Json::array()) {
  return Json{{"facility_public_id", id}, {"total_score", 90},   {"score_valid", true}, {"score_status", "valid"},
              {"observed_at", ago(10)},   {"computed_at", ago(5)}, {"issues", issues},  {"parameters", parameters}};
}

AiFacilitySummary summaryOf(const Json &json) { return AiFacilitySummary::fromJson(json); }

// The dashboard for a request: `facilities`, the asked facility's detail when details are asked.
FakeHandler dashboard(std::function<Json()> facilities, int refresh = 5) {
  // The callback runs anew for each request, so a test can change the list it returns between two
  // refreshes without registering another handler.
  return [facilities = std::move(facilities), refresh](const ServerRequest &request) {
    Json details = Json::array();
    const QString id = request.queryValue(QStringLiteral("facility_public_id"));
    // Details are added only when the request both asks for them and names a facility. The plain
    // overview gets an empty array, which lets a test see which request brought a detail.
    if (request.queryValue(QStringLiteral("include_details")) == u"1" && !id.isEmpty()) {
      details.push_back(detailOf(id.toStdString(), Json::array({Json{{"severity", "warning"}, {"title", "pH 接近下限"},
                                                                      {"detail", "浆液 pH 5.1"}}}),
                                 Json::array({Json{{"name", "浆液 pH"}, {"value", 5.1}, {"normal_min", 5},
                                                   {"normal_max", 6}, {"observed_at", ago(10)}, {"status", "normal"}}})));
    }
    // The interval is in seconds, as the server would send it; the panel turns it into the time of
    // its next refresh.
    return FakeReply::ok({{"facilities", facilities()}, {"facility_details", details}, {"refresh_interval_sec", refresh}});
  };
}

}  // namespace

// The first tests call the card, label, gauge and detail code directly with tables of values. The
// later ones put a whole panel into a window with shown(input()), answer it from the fake server
// and move m_clock by hand, so no refresh comes due unless a test advances the time. Replies still
// arrive through the real event loop, and that is why these checks wait.
class FacilityOperationsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<FakeService> m_service;
  std::unique_ptr<async::FakeClock> m_clock;
  std::unique_ptr<QWidget> m_window;
  bool m_current = true;
  // Filled by the callbacks that input() installs: the ids passed to the manual record action, and
  // below it the number of times the device list was opened.
  QStringList m_manual;
  int m_devices = 0;

  // Counts overview and detail requests together, since both go to the same path. detailRequests()
  // tells them apart by the facility id in the query.
  int dashboardRequests() const { return m_service->requests("GET", kDashboard).size(); }
  int detailRequests(const QString &id) const {
    int n = 0;
    for (const ServerRequest &r : m_service->requests("GET", kDashboard)) {
      if (r.queryValue(QStringLiteral("facility_public_id")) == id) ++n;
    }
    return n;
  }

  // The callbacks hold this object and the clock is passed as a raw pointer, so the panel has to
  // be destroyed before m_clock. Another context id makes the same input stand for another
  // identity.
  WorkBusinessOperationsInput input(const QString &context = QStringLiteral("org_member:7")) {
    WorkBusinessOperationsInput in;
    in.token = QStringLiteral("tok");
    in.contextId = context;
    in.isCurrent = [this] { return m_current; };
    in.openDevices = [this] { ++m_devices; };
    in.manualRecord = [this](const QString &id) { m_manual << id; };
    in.clock = m_clock.get();
    return in;
  }

  // Replaces the window, which destroys the panel from an earlier call. A pointer returned before
  // must not be used after calling this again in the same test.
  WorkBusinessOperations *shown(WorkBusinessOperationsInput in) {
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    auto *panel = new WorkBusinessOperations(std::move(in), m_window.get());
    layout->addWidget(panel);
    m_window->resize(900, 800);
    m_window->show();
    return panel;
  }

  // A dashboard alone is not enough: it can already be there while the selected facility's detail
  // is still loading.
  static bool loaded(WorkBusinessOperations *panel) {
    return panel->state().dashboard().has_value() && !panel->state().loading();
  }

 private Q_SLOTS:
  void init() {
    m_service = std::make_unique<FakeService>();
    QVERIFY(m_service->start());
    // The input carries no address, so the panel reaches the fake server through the overridden
    // origin. It has to be set before a panel is made.
    BuildConfig::overrideOrigin(m_service->origin());
    m_clock = std::make_unique<async::FakeClock>(kNow);
    m_current = true;
    m_manual.clear();
    m_devices = 0;
    // The lifecycle override and the view-state store belong to the whole process. An override
    // left by a test that failed half-way would stop the refresh here, and kept expand states
    // would open details that should start folded.
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
    kit::ViewStateStore::shared().clear();
  }
  // The window goes first because its panel uses both the server and the clock. settle() runs what
  // is still queued before those two disappear, and the clock goes last.
  void cleanup() {
    m_window.reset();
    settle();
    m_service.reset();
    m_clock.reset();
  }

  void cardValues_data() {
    QTest::addColumn<Json>("summary");
    QTest::addColumn<bool>("hasError");
    QTest::addColumn<bool>("verified");
    QTest::addColumn<int>("tone");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("critical");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("score");
    // The tones are stored as int so that they fit a plain table column; the test casts its result
    // the same way.
    const int muted = int(FacilityTone::Muted), error = int(FacilityTone::Error), amber = int(FacilityTone::Amber),
              primary = int(FacilityTone::Primary);
    // No issues are reported, yet a score of 87 is enough for the amber tone, while 100 in the
    // next row stays primary. An issue has the same effect on a full score.
    QTest::newRow("fresh 87") << facility("a", "甲", 0, 0, 87) << false << false << amber << "需关注" << "" << "" << 87;
    QTest::newRow("fresh 100") << facility("a", "甲") << false << false << primary << "正常" << "" << "" << 100;
    QTest::newRow("one warning") << facility("a", "甲", 0, 1) << false << false << amber << "需关注" << "" << "" << 100;
    QTest::newRow("critical live") << facility("a", "甲", 2, 2, 60) << false << false << error << "严重问题" << "" << ""
                                   << 60;
    // The refresh has failed, so the card falls back to the last verified score: 77 replaces the
    // current 60 and the tone is muted in spite of the two critical issues, which are named as
    // previous findings. The sample was taken 60 s before 08:00 UTC, which is 15:59 in UTC+8.
    QTest::newRow("critical previous") << facility("a", "甲", 2, 2, 60) << true << true << muted << "上次评分"
                                       << "上次发现 2 项严重问题" << "采样 06-01 15:59" << 77;
    // A confirmed stop counts as a normal state: it keeps the primary tone and the score and
    // changes just the status text.
    Json stopped = facility("a", "甲");
    stopped["operating_status"] = "stopped";
    QTest::newRow("stopped") << stopped << false << false << primary << "已确认停机" << "" << "" << 100;
    // With an outdated score and no verified one to fall back on, the card shows no score. The
    // table writes that as -1.
    Json stale = facility("a", "甲");
    stale["score_status"] = "stale";
    QTest::newRow("stale without verified") << stale << false << false << muted << "数据待更新" << "" << "" << -1;
    // The server still calls this score valid, but its sample is 600 s old, so the card treats it
    // like an outdated one.
    QTest::newRow("old score") << facility("a", "甲", 0, 0, 90, 600) << false << false << muted << "数据待更新" << ""
                               << "" << -1;
    // The name is empty here on purpose of the last check in cardValues(), which wants a non-empty
    // name on every card.
    Json unconfigured = facility("a", "");
    unconfigured["score_status"] = "unconfigured";
    QTest::newRow("unconfigured") << unconfigured << false << false << muted << "未配置评分" << "" << "" << -1;
  }
  void cardValues() {
    QFETCH(Json, summary);
    QFETCH(bool, hasError);
    QFETCH(bool, verified);
    QFETCH(int, tone);
    QFETCH(QString, status);
    QFETCH(QString, critical);
    QFETCH(QString, time);
    QFETCH(int, score);
    // The verified score is present only in the rows that ask for it, with 77 as a number that no
    // summary uses, so the result shows where the score came from.
    const std::optional<FacilityVerifiedScore> last =
        verified ? std::optional<FacilityVerifiedScore>({77, QString::fromStdString(ago(60)), true}) : std::nullopt;
    const FacilityCardValues v = facilityCardValues(summaryOf(summary), hasError, last, kNow);
    QCOMPARE(int(v.tone), tone);
    QCOMPARE(v.status, status);
    QCOMPARE(v.criticalLine, critical);
    QCOMPARE(v.timeLine, time);
    // A missing score is compared as -1, so it cannot be mistaken for a real score of 0.
    QCOMPARE(v.score.value_or(-1), qint64(score));
    QVERIFY(!v.name.isEmpty());
  }

  void labels_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    // 17:05 UTC plus eight hours is 01:05 on the next day, so the date has to move along with the
    // time.
    QTest::newRow("utc near midnight") << "2024-03-07T17:05:00Z" << "03-08 01:05";
    // A text without a zone is shown as it stands. Read as New York time it would come out many
    // hours later.
    QTest::newRow("zone-less as written") << "2024-03-07T09:05:00" << "03-07 09:05";
    QTest::newRow("offset") << "2024-03-07T09:05:00+08:00" << "03-07 09:05";
    QTest::newRow("empty") << "" << "时间未提供";
    // A text that is no date gives the same label as an empty one.
    QTest::newRow("unreadable") << "昨天" << "时间未提供";
  }
  void labels() {
    QFETCH(QString, text);
    QFETCH(QString, label);
    QCOMPARE(facilityTimeLabel(text), label);
  }

  void numbersAndGauge() {
    QCOMPARE(facilityNumber(12.5), QStringLiteral("12.5"));
    QCOMPARE(facilityNumber(3), QStringLiteral("3"));
    QCOMPARE(facilityNumber(100), QStringLiteral("100"));
    QCOMPARE(facilityNumber(0.05), QStringLiteral("0.05"));
    // Two decimals are kept and trailing zeros dropped: 0.05 stays, while 0.004 rounds to 0 and
    // shows no decimals.
    QCOMPARE(facilityNumber(0.004), QStringLiteral("0"));
    // The product overflows to infinity, which is shown as not measured instead of as a number.
    QCOMPARE(facilityNumber(1e308 * 10), QStringLiteral("未测得"));
    // The width grows with the scale from 55.2 at 1.0 to 110.4 at 2.0 but does not fall below 52,
    // where plain scaling by 0.5 would give 27.6. Both heights checked here fit 0.8 × width + 4:
    // 92.32 for 110.4 and 45.6 for 52.
    QCOMPARE(facilityGaugeSize(2.0).width(), 110.4);
    QVERIFY(qFuzzyCompare(facilityGaugeSize(2.0).height(), 92.32));
    QCOMPARE(facilityGaugeSize(0.5), QSizeF(52, 45.6));
    QVERIFY(qFuzzyCompare(facilityGaugeSize().width(), 55.2));
    // A score of 0 draws the track only; 1 draws a short arc in the card colour.
    const auto paint = [](std::optional<qint64> score) {
      QImage image(100, 90, QImage::Format_ARGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      paintFacilityGaugeArcs(painter, QRectF(0, 0, 100, 84), score, Qt::red, Qt::gray);
      // The painter has to finish before the image is read.
      painter.end();
      int red = 0;
      for (int y = 0; y < image.height(); ++y) {
        // Counts pixels of exactly the card colour, so blended ones at the edge of an arc are left
        // out. The checks need just zero, some, or more than before.
        for (int x = 0; x < image.width(); ++x) red += image.pixelColor(x, y) == QColor(Qt::red);
      }
      return red;
    };
    QCOMPARE(paint(0), 0);
    QCOMPARE(paint(std::nullopt), 0);
    QVERIFY(paint(1) > 0);
    QVERIFY(paint(100) > paint(50));
  }

  // A name too long for the card's column takes a second line, never a third: the row grows by
  // one line and stays there however long the name gets.
  void longNamesTakeTwoLines() {
    // Three cards share everything but the name: one short, one that needs two lines at 260 px,
    // and one ten times longer than that.
    FacilityCardModel model;
    const auto card = [](const QString &id, const QString &name) {
      FacilityCardEntry e;
      e.id = id;
      e.values.live = true;
      e.values.name = name;
      e.values.status = QStringLiteral("运行正常");
      return e;
    };
    model.setEntries({card(QStringLiteral("a"), QStringLiteral("一号除尘器")),
                      card(QStringLiteral("b"), QStringLiteral("脱硫脱硝一体化处理设施二号线").repeated(2)),
                      card(QStringLiteral("c"), QStringLiteral("脱硫脱硝一体化处理设施二号线").repeated(20))});
    FacilityCardDelegate delegate;
    QStyleOptionViewItem option;
    // The size hint depends on the given width; the height of 0 plays no part. The lambda below
    // holds option by reference, so the wider rectangle set later takes effect.
    option.rect = QRect(0, 0, 260, 0);
    const auto height = [&](int row) { return delegate.sizeHint(option, model.index(row, 0)).height(); };
    QVERIFY(height(1) > height(0));
    QCOMPARE(height(2), height(1));
    option.rect = QRect(0, 0, 4000, 0);
    // At 4000 px the second name fits on one line, and its row shrinks back to the height of the
    // short one. So the extra line follows from the width and not from the length of the name.
    QCOMPARE(height(1), height(0));
  }

  // A newly selected card turns to the selected colours over a short time, not at once.
  void selectionColoursChangeGradually() {
    // Paints one card several times with the same delegate, before and after its selection, and
    // compares one fill pixel. The change runs in real time; m_clock is not involved.
    FacilityCardModel model;
    FacilityCardEntry entry;
    entry.id = QStringLiteral("a");
    entry.values.live = true;
    entry.values.name = QStringLiteral("一号除尘器");
    model.setEntries({entry});
    FacilityCardDelegate delegate;
    const auto borderAt = [&] {
      QImage image(300, 90, QImage::Format_ARGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      QStyleOptionViewItem option;
      option.rect = QRect(0, 0, 300, 90);
      delegate.paint(&painter, option, model.index(0, 0));
      painter.end();
      return image.pixelColor(150, 45).isValid() ? image : image;
    };
    // The card's fill near its right edge, clear of its texts.
    const auto fill = [&] { return borderAt().pixelColor(285, 45); };
    // The sum of the differences in red, green and blue, from 0 for equal colours up to 765.
    const auto distance = [](const QColor &a, const QColor &b) {
      return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // This first paint also shows the delegate the card unselected, which gives the later change
    // something to start from.
    const QColor plain = fill();
    entry.selected = true;
    model.setEntries({entry});
    // Taken directly after the selection. The last check wants this colour to have covered less
    // than three quarters of the way: with a settled distance of 40, the first one must lie below
    // 30.
    const QColor first = fill();
    QTRY_VERIFY_WITH_TIMEOUT(distance(fill(), plain) > 8, 5000);
    QTest::qWait(250);  // past the transition: the colour stays where it settled
    const QColor settled = fill();
    // Two paints in a row give the same colour, so the transition has ended and is not started
    // again by painting.
    QCOMPARE(fill(), settled);
    QVERIFY(distance(settled, plain) > 8);
    // Painted right after the change, the card was still close to its plain colours.
    QVERIFY2(distance(first, plain) * 4 < distance(settled, plain) * 3, qPrintable(first.name() + settled.name()));
  }

  // The caller's arrange lays out the two parts; without one they stack, list above detail.
  void arrangeLaysOutTheParts() {
    // Builds the panel twice, first with an arrange callback that puts the parts side by side,
    // then without one.
    WorkBusinessOperationsInput in = input();
    QWidget *listSeen = nullptr;
    QWidget *detailSeen = nullptr;
    in.arrange = [&](QWidget *list, QWidget *detail) {
      listSeen = list;
      detailSeen = detail;
      auto *side = new QWidget;
      side->setObjectName(QStringLiteral("side-by-side"));
      auto *row = new QHBoxLayout(side);
      // Both parts move into the layout made here, with the width shared 2 to 3. The returned
      // widget then takes its place in the panel.
      row->addWidget(list, 2);
      row->addWidget(detail, 3);
      return side;
    };
    WorkBusinessOperations *panel = shown(std::move(in));
    // Both pointers are set as soon as the panel has been made, so the parts are handed over
    // without waiting for data.
    QVERIFY(listSeen && detailSeen);
    QCOMPARE(listSeen->objectName(), QStringLiteral("operations-list-part"));
    QCOMPARE(detailSeen->objectName(), QStringLiteral("operations-detail"));
    auto *side = panel->findChild<QWidget *>(QStringLiteral("side-by-side"));
    QVERIFY(side);
    QVERIFY(side->isAncestorOf(panel->list()));
    QTRY_VERIFY(listSeen->geometry().right() < detailSeen->geometry().left());

    // This call destroys the first window together with listSeen and detailSeen, so the parts are
    // looked up anew in the second panel.
    WorkBusinessOperations *stacked = shown(input());
    auto *list = stacked->findChild<QWidget *>(QStringLiteral("operations-list-part"));
    auto *detail = stacked->findChild<QWidget *>(QStringLiteral("operations-detail"));
    // A QRect's bottom is its last row of pixels, so parts that touch have bottom equal to top
    // minus 1. The + 1 allows that and a shared row, but no real overlap.
    QTRY_VERIFY(list->geometry().bottom() < detail->geometry().top() + 1);
  }

  void parameterRows_data() {
    QTest::addColumn<Json>("parameter");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("time");
    // 119 s before 08:00 is 07:58:01 UTC, shown as 15:58. Together with the next row this fixes
    // the limit: 119 s still counts as current, 120 s is old.
    QTest::newRow("119 s") << Json{{"name", "pH"}, {"value", 5.1}, {"observed_at", ago(119)}, {"status", "normal"}}
                           << false << "正常" << "5.1" << "未提供" << "采样 06-01 15:58";
    QTest::newRow("120 s") << Json{{"value", 5}, {"observed_at", ago(120)}, {"status", "normal"}} << false << "旧数据"
                           << "5" << "未提供" << "采样 06-01 15:58";
    // A sample from the future is not trusted as current either. 30 s ahead is 08:00:30 UTC, which
    // shows as 16:00.
    QTest::newRow("future") << Json{{"value", 5}, {"observed_at", ago(-30)}, {"status", "normal"}} << false << "旧数据"
                            << "5" << "未提供" << "采样 06-01 16:00";
    // A missing value wins over the reported status normal. The lower bound of 0 is a real bound
    // and appears in the range instead of being taken for an absent one.
    QTest::newRow("no value") << Json{{"status", "normal"}, {"normal_min", 0}, {"normal_max", 0.5}} << false << "缺测"
                              << "—" << "0–0.5" << "采样时间未知";
    // Without a sample time the reported status stands and only the time label says that it is
    // unknown. One bound alone is written with ≤ or ≥.
    QTest::newRow("only max") << Json{{"value", 60}, {"normal_max", 50}, {"status", "abnormal"}} << false << "异常"
                              << "60" << "≤ 50" << "采样时间未知";
    // A status the panel does not know becomes 待确认 rather than being read as normal or abnormal.
    QTest::newRow("only min") << Json{{"value", 60}, {"normal_min", 1}, {"status", "weird"}} << false << "待确认"
                              << "60" << "≥ 1" << "采样时间未知";
    // The stale flag covers the whole table and overrides a parameter's own status.
    QTest::newRow("stale table") << Json{{"value", 60}, {"status", "normal"}} << true << "旧数据" << "60" << "未提供"
                                 << "采样时间未知";
  }
  void parameterRows() {
    QFETCH(Json, parameter);
    QFETCH(bool, stale);
    QFETCH(QString, status);
    QFETCH(QString, value);
    QFETCH(QString, range);
    QFETCH(QString, time);
    const FacilityParameterTexts t = facilityParameterTexts(AiFacilityParameter::fromJson(parameter), stale, kNow);
    QCOMPARE(t.status, status);
    QCOMPARE(t.value, value);
    QCOMPARE(t.range, range);
    QCOMPARE(t.time, time);
  }

  // The same 600 px count as narrow at a scale of 2.0 and not at 1.0, so the limit takes the scale
  // into account and not just the width.
  void narrowTable() {
    QVERIFY(FacilityParameterTable::isNarrow(600, 2.0));
    QVERIFY(!FacilityParameterTable::isNarrow(600, 1.0));
  }

  // Issues most severe first; the warning's text inside the section when there are parameters.
  void detailOrdersIssues() {
    // Builds the detail body directly, without a panel or server: once with data and twice for a
    // facility whose score is missing.
    FacilityBody::Input in;
    in.summary = summaryOf(facility("a", "甲", 1, 2));
    // The warning stands first in the data and the critical issue second, so the order of the
    // titles below proves the sorting.
    in.detail = AiFacilityDetail::fromJson(detailOf(
        "a",
        Json::array({Json{{"severity", "warning"}, {"title", "pH 接近下限"}, {"detail", "浆液 pH 5.1"}},
                     Json{{"severity", "critical"}, {"title", "循环泵电流偏低"}, {"detail", "电流低于下限"}}}),
        Json::array({Json{{"name", "pH"}, {"value", 5.1}, {"status", "normal"}}})));
    in.viewStateKey = QStringLiteral("k");
    in.live = true;
    in.now = kNow;
    FacilityBody body(in);
    const QList<QLabel *> titles = body.findChildren<QLabel *>(QStringLiteral("operations-issue-title"));
    QCOMPARE(titles.size(), 2);
    // The critical title gets the prefix 严重, while the warning's title stays as it was sent.
    QCOMPARE(titles.at(0)->text(), QStringLiteral("严重 · 循环泵电流偏低"));
    QCOMPARE(titles.at(1)->text(), QStringLiteral("pH 接近下限"));
    QStringList inSection;
    // Collects the texts inside the foldable section. Only the warning's text may be there; the
    // critical issue keeps its own outside, where folding cannot hide it.
    for (QLabel *label : body.section()->findChildren<QLabel *>(QStringLiteral("operations-issue-detail"))) {
      inSection << label->text();
    }
    QCOMPARE(inSection, QStringList{QStringLiteral("浆液 pH 5.1")});
    QVERIFY(body.findChild<QWidget *>(QStringLiteral("operations-parameter-table")));
    // Expanded at 900 px: the wide table with its header, at most 620 px.
    qobject_cast<QAbstractButton *>(body.findChild<QWidget *>(QStringLiteral("operations-method-toggle")))->click();
    body.resize(900, 600);
    body.show();
    auto *table = body.findChild<FacilityParameterTable *>();
    // The body is 900 px wide but the table stops at 620, which is still wide enough for the
    // header row.
    QTRY_VERIFY(table->width() == 620 && !table->narrow());
    QTRY_VERIFY(body.findChild<QWidget *>(QStringLiteral("operations-parameter-header")));
    body.resize(300, 600);
    // The same table switches to its narrow form when the body shrinks; the section is not opened
    // again for it.
    QTRY_VERIFY(table->narrow());
    QVERIFY(!body.findChild<QLabel *>(QStringLiteral("operations-no-judgement")));
    // No manual record action, no button.
    QVERIFY(!body.findChild<QWidget *>(QStringLiteral("operations-manual-record")));

    FacilityBody::Input waiting;
    Json missing = facility("b", "乙");
    missing["score_status"] = "missing_data";
    missing["score_valid"] = false;
    waiting.summary = summaryOf(missing);
    waiting.loading = true;
    waiting.now = kNow;
    FacilityBody loadingBody(waiting);
    // While the detail is loading there is nothing to unfold, so the button is there but disabled.
    QVERIFY(!loadingBody.findChild<QWidget *>(QStringLiteral("operations-method-toggle"))->isEnabled());
    QCOMPARE(loadingBody.findChild<QLabel *>(QStringLiteral("operations-detail-heading"))->text(),
             QStringLiteral("运行详情"));
    // The remark that no judgement is possible waits until loading has ended. The same input with
    // loading switched off shows it.
    QVERIFY(!loadingBody.findChild<QLabel *>(QStringLiteral("operations-no-judgement")));
    waiting.loading = false;
    FacilityBody idle(waiting);
    QCOMPARE(idle.findChild<QLabel *>(QStringLiteral("operations-no-judgement"))->text(),
             QStringLiteral("缺少评估数据，暂不判断运行正常。"));
  }

  // The overview, then the first facility's detail; stable order across refreshes; newcomers sorted
  // among themselves after the listed ones; the timer at max(interval, 5) s.
  void loadsOrdersAndRefreshes() {
    // The handler reads this variable through a reference, so assigning a new list further down
    // changes what the next refresh receives.
    Json list = Json::array({facility("b", "乙", 0, 1), facility("a", "甲"), facility("c", "丙", 1, 1)});
    m_service->on("GET", kDashboard, dashboard([&list] { return list; }, 2));
    auto *panel = shown(input());
    QTRY_VERIFY_WITH_TIMEOUT(loaded(panel) && panel->state().details().contains(QStringLiteral("c")), 10000);
    // The critical facility comes first, then the one with an issue, then the one without,
    // whatever the order in the reply. The first of them is selected without a click.
    QCOMPARE(panel->state().order(), (QStringList{"c", "b", "a"}));
    QCOMPARE(panel->state().selected(), std::optional<QString>(QStringLiteral("c")));
    // Only the selected facility's detail is asked for, and once.
    QCOMPARE(detailRequests(QStringLiteral("c")), 1);
    QVERIFY(panel->detail());
    QCOMPARE(panel->detail()->objectName(), QStringLiteral("operations-detail-c"));
    // From here on the tester checks each change of the card model, including the insertion of the
    // newcomers.
    QAbstractItemModelTester tester(panel->cards(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(panel->cards()->rowCount(), 3);
    QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("operations-title"))->text(), QStringLiteral("设备运维"));
    // A refresh interval of 2 arms a 5 s timer.
    QTRY_VERIFY(panel->state().refreshDue().has_value());
    // Both times are on the fake clock, which stands still between advances, so the difference is
    // exactly 5000 and needs no tolerance.
    QCOMPARE(*panel->state().refreshDue() - m_clock->monotonicMs(), 5000);

    // "a" turns critical and two newcomers arrive: "a" keeps its place, newcomers sorted at the end.
    list = Json::array({facility("b", "乙", 0, 1), facility("a", "甲", 3, 3), facility("c", "丙", 1, 1),
                        facility("e", "戊"), facility("d", "丁", 0, 2)});
    // The count is taken before the clock moves, so the next check sees how many requests the
    // refresh itself made: one.
    const int before = dashboardRequests();
    m_clock->advance(5s);
    QTRY_VERIFY_WITH_TIMEOUT(dashboardRequests() == before + 1 && loaded(panel), 10000);
    // "a" now has three critical issues but stays third, so the cards do not jump under the user.
    // The newcomers arrived as e, d and are sorted between themselves: d has issues and comes
    // first.
    QTRY_COMPARE(panel->state().order(), (QStringList{"c", "b", "a", "d", "e"}));
    QCOMPARE(panel->cards()->rowCount(), 5);
    // The list keeps its fixed height with five cards; further ones scroll inside it.
    QCOMPARE(panel->list()->height(), WorkBusinessOperations::kListHeight);

    // The tab switches away: no load while away, a load at once on return.
    auto *stack = new QStackedWidget(m_window.get());
    (void)stack;
    panel->hide();
    QVERIFY(!panel->state().active());
    const int away = dashboardRequests();
    // Sixty seconds cover twelve intervals of 5 s. A timer still running would show up as a
    // request after settle().
    m_clock->advance(60s);
    settle();
    QCOMPARE(dashboardRequests(), away);
    panel->show();
    // Showing the panel loads at once, although the clock does not move here.
    QTRY_COMPARE(dashboardRequests(), away + 1);

    // Minimised, then the application no longer resumed: both stop the refresh.
    QTRY_VERIFY(loaded(panel));
    // The panel is still visible in its window, so this isolates the application state as the
    // reason for stopping. The pending refresh is dropped, not just ignored when it comes due.
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Inactive);
    QVERIFY(!panel->state().active());
    QVERIFY(!panel->state().refreshDue());
    m_clock->advance(60s);
    settle();
    QCOMPARE(dashboardRequests(), away + 1);
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    QTRY_COMPARE(dashboardRequests(), away + 2);
    // The state is shared by the process; clearing the override hands it back to the real
    // application.
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
  }

  void refreshIntervals_data() {
    QTest::addColumn<int>("interval");
    QTest::addColumn<qint64>("due");
    QTest::newRow("30") << 30 << qint64(30000);
    QTest::newRow("2") << 2 << qint64(5000);
    // 2,000,000,000 s in milliseconds would overflow a 32-bit timer. The result is capped at
    // 2147483 whole seconds, the most that fits below 2147483647 ms.
    QTest::newRow("huge") << 2000000000 << qint64(2147483000);
  }
  void refreshIntervals() {
    QFETCH(int, interval);
    QFETCH(qint64, due);
    m_service->on("GET", kDashboard, dashboard([] { return Json::array({facility("a", "甲")}); }, interval));
    auto *panel = shown(input());
    // The wait also covers the detail, so the due time is read after the load has run through and
    // not between its two requests.
    QTRY_VERIFY_WITH_TIMEOUT(panel->state().refreshDue().has_value() && panel->state().details().size() == 1, 10000);
    QCOMPARE(*panel->state().refreshDue() - m_clock->monotonicMs(), due);
  }

  // A failed first load, the retry 5 s later; a failed refresh keeps the cards with their last
  // verified score.
  void failuresKeepWhatWasShown() {
    // The handler holds this flag by reference, so the same server can fail, recover and fail
    // again within one test.
    bool fail = true;
    m_service->on("GET", kDashboard, [&fail](const ServerRequest &request) {
      if (fail) return FakeReply::error(500, QStringLiteral("服务器错误"), 500);
      return dashboard([] { return Json::array({facility("a", "甲", 0, 0, 88)}); })(request);
    });
    auto *panel = shown(input());
    QTRY_COMPARE_WITH_TIMEOUT(panel->state().message().value_or(QString()), QString::fromUtf16(kOperationsFailedText),
                              10000);
    QTRY_VERIFY(panel->state().refreshDue().has_value());
    // The failed load brought no interval from the server, and the retry still comes after 5 s.
    QCOMPARE(*panel->state().refreshDue() - m_clock->monotonicMs(), 5000);
    fail = false;
    m_clock->advance(5s);
    QTRY_VERIFY_WITH_TIMEOUT(panel->state().details().contains(QStringLiteral("a")) && !panel->state().loading(),
                             10000);
    QVERIFY(!panel->state().message());
    // The successful load records its score as verified. The card falls back on it when the next
    // refresh fails.
    QCOMPARE(panel->state().verifiedScores().value(QStringLiteral("a")).score, 88);
    fail = true;
    // The timer has to be armed before the clock moves; otherwise the advance would pass with
    // nothing due.
    QTRY_VERIFY(panel->state().refreshDue().has_value());
    m_clock->advance(5s);
    // With cards on screen a failure has its own text, different from the one for a failed first
    // load.
    QTRY_COMPARE_WITH_TIMEOUT(panel->state().message().value_or(QString()),
                              QString::fromUtf16(kOperationsRefreshFailedText), 10000);
    QCOMPARE(panel->cards()->rowCount(), 1);
    QCOMPARE(panel->cards()->data(panel->cards()->index(0), FacilityCardModel::StatusRole).toString(),
             QStringLiteral("上次评分"));
    QVERIFY(panel->findChild<QLabel *>(QStringLiteral("operations-message"))->isVisible());
    // The message changes the layout, so the check first waits until no faults are left and then
    // reports any that remain.
    QTRY_VERIFY_WITH_TIMEOUT(layoutFaults(m_window.get()).isEmpty(), 5000);
    VERIFY_LAYOUT(m_window.get());
    (void)grabPicture(m_window.get(), QStringLiteral("operations-refresh-failed.png"));
  }

  // A refusal clears the panel and stops; another identity context brings it back.
  void refusalRevokes() {
    // The answer depends on the context id in the query, so the same server refuses one identity
    // and serves the other.
    m_service->on("GET", kDashboard, [](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("contextId")) == u"org_member:7") {
        return FakeReply::error(403, QStringLiteral("无权访问"), 403);
      }
      return dashboard([] { return Json::array({facility("a", "甲")}); })(request);
    });
    auto *panel = shown(input());
    QTRY_VERIFY_WITH_TIMEOUT(panel->state().revoked(), 10000);
    QCOMPARE(panel->state().message().value_or(QString()), QString::fromUtf16(kOperationsRevokedText));
    // After a refusal the user cannot ask again by hand, and no refresh is planned either. The 60
    // s below confirm that no further request goes out.
    QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("operations-refresh"))->isEnabled());
    QCOMPARE(panel->cards()->rowCount(), 0);
    QVERIFY(!panel->state().refreshDue());
    const int requests = dashboardRequests();
    m_clock->advance(60s);
    settle();
    QCOMPARE(dashboardRequests(), requests);
    // A new context id resets the refusal and starts a load without the clock being moved.
    panel->setInput(input(QStringLiteral("org_member:8")));
    QTRY_VERIFY_WITH_TIMEOUT(panel->state().details().contains(QStringLiteral("a")), 10000);
    QVERIFY(!panel->state().revoked());
    QVERIFY(panel->findChild<QWidget *>(QStringLiteral("operations-refresh"))->isEnabled());
  }

  // Selecting while the overview runs starts the facility's load at once and drops the overview;
  // tapping the selected card again while its load runs asks nothing more.
  void selectionSharesRequests() {
    // While the gate is closed the overview stays unanswered, but a request that names a facility
    // is served. A detail can therefore arrive only through the selection's own request.
    auto gate = std::make_shared<bool>(true);
    m_service->on("GET", kDashboard, [gate](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("facility_public_id")).isEmpty() && *gate) return FakeReply::never();
      return dashboard([] { return Json::array({facility("a", "甲"), facility("b", "乙", 0, 1)}); })(request);
    });
    auto *panel = shown(input());
    QTRY_COMPARE(dashboardRequests(), 1);
    *gate = false;
    panel->state().select(QStringLiteral("a"));
    // The first load for "a" is still running, so this second selection joins it; the count of 1
    // below proves that.
    panel->state().select(QStringLiteral("a"));
    QTRY_VERIFY_WITH_TIMEOUT(panel->state().details().contains(QStringLiteral("a")) && !panel->state().loading(),
                             10000);
    QCOMPARE(detailRequests(QStringLiteral("a")), 1);
    QCOMPARE(panel->state().selected(), std::optional<QString>(QStringLiteral("a")));
    QCOMPARE(panel->detail()->objectName(), QStringLiteral("operations-detail-a"));
    qobject_cast<QAbstractButton *>(panel->detail()->findChild<QWidget *>(QStringLiteral("operations-manual-record")))
        ->click();
    QCOMPARE(m_manual, QStringList{QStringLiteral("a")});
    // The button is still there, but the panel asks isCurrent before it calls out, so the click
    // does nothing until the flag is back.
    m_current = false;
    qobject_cast<QAbstractButton *>(panel->findChild<QWidget *>(QStringLiteral("operations-device-list")))->click();
    QCOMPARE(m_devices, 0);
    m_current = true;
    qobject_cast<QAbstractButton *>(panel->findChild<QWidget *>(QStringLiteral("operations-device-list")))->click();
    QCOMPARE(m_devices, 1);
  }

  // With 7 facilities the search shows; a query that hides the selection hides its detail, and
  // clearing it shows the detail again. The expand state stays per facility until the identity
  // changes.
  void searchAndExpandState() {
    // Seven facilities without issues, so f0 comes first and is selected.
    m_service->on("GET", kDashboard, dashboard([] {
                    Json list = Json::array();
                    for (int i = 0; i < 7; ++i) list.push_back(facility("f" + std::to_string(i), "设施" + std::to_string(i)));
                    return list;
                  }));
    auto *panel = shown(input());
    QTRY_VERIFY_WITH_TIMEOUT(panel->detail() && panel->state().details().contains(QStringLiteral("f0")) &&
                                 !panel->state().loading(),
                             10000);
    auto *search = panel->findChild<kit::AppInlineSearch *>(QStringLiteral("operations-search"));
    QVERIFY(search->isVisible());
    auto *toggle = qobject_cast<QAbstractButton *>(panel->detail()->findChild<QWidget *>("operations-method-toggle"));
    QCOMPARE(toggle->text(), QStringLiteral("查看参数"));
    toggle->click();
    QVERIFY(panel->detail()->expanded());
    // The names read 设施0 to 设施6 and contain no f, so this query finds its card by the facility id.
    QTest::keyClicks(search->lineEdit(), QStringLiteral("f3"));
    QCOMPARE(panel->cards()->rowCount(), 1);
    QVERIFY(!panel->detail());
    // The search hides the detail but does not change the selection, so clearing the field brings
    // the same facility back.
    QCOMPARE(panel->state().selected(), std::optional<QString>(QStringLiteral("f0")));
    search->lineEdit()->selectAll();
    QTest::keyClicks(search->lineEdit(), QStringLiteral("nothing"));
    QVERIFY(panel->findChild<QLabel *>(QStringLiteral("operations-not-found"))->isVisible());
    search->lineEdit()->selectAll();
    QTest::keyClick(search->lineEdit(), Qt::Key_Backspace);
    QVERIFY(panel->detail());
    // The detail was removed and made again in between, so the open state must be kept outside the
    // widget.
    QVERIFY(panel->detail()->expanded());
    panel->state().select(QStringLiteral("f1"));
    QTRY_VERIFY_WITH_TIMEOUT(panel->state().details().contains(QStringLiteral("f1")) && !panel->state().loading(),
                             10000);
    QVERIFY(!panel->detail()->expanded());
    panel->state().select(QStringLiteral("f0"));
    // Back on f0 the section is open again at once, while f1 started folded: the state belongs to
    // the facility, not to the panel.
    QVERIFY(panel->detail()->expanded());
    // Another identity: everything collapsed.
    panel->setInput(input(QStringLiteral("org_member:9")));
    QTRY_VERIFY_WITH_TIMEOUT(panel->detail() && panel->state().details().contains(QStringLiteral("f0")) &&
                                 !panel->state().loading(),
                             10000);
    QVERIFY(!panel->detail()->expanded());
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      m_window->resize(size);
      // Each size gets time to settle before the check, because wrapped texts and the narrow table
      // follow a resize only after further layout passes.
      QTRY_VERIFY_WITH_TIMEOUT(layoutFaults(m_window.get()).isEmpty(), 5000);
      VERIFY_LAYOUT(m_window.get());
      (void)grabPicture(m_window.get(), QStringLiteral("operations-%1x%2.png").arg(size.width()).arg(size.height()));
    }
  }

  // The workspace stops being current: nothing shows; with nothing loaded, the next notification
  // loads again once current.
  void notCurrentShowsNothing() {
    m_service->on("GET", kDashboard, dashboard([] { return Json::array({facility("a", "甲")}); }));
    auto *panel = shown(input());
    QTRY_VERIFY_WITH_TIMEOUT(panel->state().details().contains(QStringLiteral("a")), 10000);
    // The flag alone changes nothing on screen; the state looks at it again when identityChanged()
    // is called, and then drops the dashboard and the cards at once.
    m_current = false;
    panel->state().identityChanged();
    QVERIFY(!panel->state().dashboard());
    QCOMPARE(panel->cards()->rowCount(), 0);
    m_current = true;
    // No dashboard is left, so this notification starts a new load without waiting for a timer.
    panel->state().identityChanged();
    QTRY_VERIFY_WITH_TIMEOUT(panel->state().details().contains(QStringLiteral("a")), 10000);
  }

  // The window hides and closes around the panel: its state turns hidden and changes, and the panel
  // builds nothing then; a selection asked while hidden shows once the panel is shown again.
  void buildsNothingWhileHidden() {
    m_service->on("GET", kDashboard, dashboard([] { return Json::array({facility("a", "甲"), facility("b", "乙")}); }));
    auto *panel = shown(input());
    // Waits for b because it is the one selected first: neither facility has an issue, and 乙 sorts
    // before 甲.
    QTRY_VERIFY_WITH_TIMEOUT(panel->detail() && panel->state().details().contains(QStringLiteral("b")) &&
                                 !panel->state().loading(),
                             10000);
    FacilityBody *before = panel->detail();
    // The render count and the detail pointer together show that nothing was rebuilt while hidden;
    // the state itself does take the new selection.
    const int renders = panel->renderCount();
    m_window->hide();
    QVERIFY(!panel->state().visible());
    panel->state().select(QStringLiteral("a"));
    QCOMPARE(panel->renderCount(), renders);
    QCOMPARE(panel->detail(), before);
    m_window->show();
    // Showing the window catches up: the detail now belongs to the facility that was selected
    // while hidden.
    QTRY_VERIFY(panel->detail() && panel->detail()->objectName() == u"operations-detail-a");
    QTRY_VERIFY_WITH_TIMEOUT(panel->state().details().contains(QStringLiteral("a")) && !panel->state().loading(),
                             10000);

    // Closing and destroying the window with the detail on screen.
    m_window->setAttribute(Qt::WA_DeleteOnClose, true);
    // The window deletes itself on closing, so the unique_ptr has to give it up first or it would
    // be deleted twice. The QPointer turns null when the deletion has happened.
    QPointer<QWidget> window = m_window.release();
    window->close();
    QTRY_VERIFY(!window);
    // Gives anything still queued for the destroyed panel a chance to run, so that a late call
    // fails in this test and not in a later one.
    settle();
  }

  // Destroys the window directly instead of closing it, right after a selection, so the panel goes
  // without first being hidden by the test.
  void destroyedWhileShown() {
    m_service->on("GET", kDashboard, dashboard([] { return Json::array({facility("a", "甲")}); }));
    auto *panel = shown(input());
    QTRY_VERIFY_WITH_TIMEOUT(panel->detail() && !panel->state().loading(), 10000);
    panel->state().select(QStringLiteral("a"));
    m_window.reset();
    settle();
  }
};

VELTRO_TEST_MAIN(FacilityOperationsTest)
#include "facility_operations_test.moc"

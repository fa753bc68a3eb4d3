// The automatic records: the repository's argument rules and page reader, the texts as tables, the
// panel's paging, refused records, denial and reload against the fake service, pick mode, and the
// record page's checks, views and identity change. The machine's zone is New York (set by CMake),
// so UTC+8 dates are told apart from local ones.

#include "await_task.h"
#include "fake_service.h"
#include "layout_walker.h"
#include "test_main.h"

#include "foundation/config/build_config.h"
#include "monitoring/models/monitoring_readers.h"
#include "work/services/ai_facility_automatic_records_repository.h"
#include "channels/method_channel.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/clock.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_record_value_table.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "shell/widgets/desktop_window_chrome.h"
#include "business/widgets/work_business_automatic_records.h"
#include "kit/model_row_view.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::business;
using namespace veltro::test;

namespace {

// The replies are registered and the requests counted under these same paths, so a changed
// endpoint has to be changed here too.
const QString kList = QStringLiteral("/service_app_3/api/get_ai_facility_reports.php");
const QString kDetail = QStringLiteral("/service_app_3/api/get_ai_facility_report_detail.php");
const QString kContext = QStringLiteral("org_member:7");

// Builds a record the reader accepts. 16:30:00 to 17:32:05 UTC is 3725 seconds and falls on 2 June
// in UTC+8, but on 1 June in New York. The first parameter has an average and the second has no
// value, which the legacy form tests rely on. Members of extra are set last and replace defaults.
Json record(qint64 id, const char *status = "complete", Json extra = Json::object()) {
  Json r{{"id", id},
         {"cycle_type", "production_auto"},
         {"record_source", "automatic"},
         {"record_status", status},
         {"facility_name", "1号生产线"},
         {"report_title", "生产运行记录 " + std::to_string(id)},
         {"data_completeness", "complete"},
         {"duration_seconds", 3725},
         {"started_at", "2024-06-01T16:30:00Z"},
         {"ended_at", "2024-06-01T17:32:05Z"},
         {"status_snapshot",
          {{"automatic_record",
            {{"parameters", Json::array({Json{{"name", "1号泵"}, {"unit", "V"}, {"avg", 3.2}, {"min", 1}},
                                         Json{{"name", "流量"}, {"unit", "m3/h"}}})},
             {"production", {{"sensor_name", "主电流"}, {"unknown_seconds", 60}}}}}}}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return r;
}

}  // namespace

class AutomaticRecordsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<FakeService> m_service;
  std::shared_ptr<work::AiFacilityAutomaticRecordsRepository> m_repository;
  std::unique_ptr<QWidget> m_window;
  // Read at call time by the isCurrent callbacks, so a test can change the identity under a panel
  // that already exists.
  bool m_current = true;

  WorkBusinessAutomaticRecordsInput input() {
    WorkBusinessAutomaticRecordsInput in;
    in.repository = m_repository;
    in.contextId = kContext;
    // Captures this and not the value, so later changes of m_current are seen. The flag notifies
    // nobody; a test must call identityChanged() after setting it.
    in.isCurrent = [this] { return m_current; };
    return in;
  }

  // In a scrolling host, as the board and the pages place the panel.
  template <typename W>
  W *shown(W *widget) {
    // Assigning a new window destroys the former one with its contents, so widgets from an earlier
    // call must not be used after a second one. The scroll area takes ownership of the widget.
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    auto *scroll = new QScrollArea(m_window.get());
    // Lets the widget follow the width of the viewport; otherwise resizing the window would not
    // lay out the panel anew.
    scroll->setWidgetResizable(true);
    scroll->setWidget(widget);
    layout->addWidget(scroll);
    m_window->resize(800, 600);
    m_window->show();
    return widget;
  }

  // Pages of `total` records, `limit` at a time from `offset`.
  void servePages(int total, std::function<Json(int)> make = {}) {
    // The handler runs after this function has returned, so total and make are captured by copy.
    m_service->on("GET", kList, [total, make](const ServerRequest &request) {
      const int offset = request.queryValue(QStringLiteral("offset")).toInt();
      const int limit = request.queryValue(QStringLiteral("limit")).toInt();
      Json reports = Json::array();
      // Indexes start at 0 and default ids at 1, so index 0 is record 1. A custom make receives
      // the index, not the id.
      for (int i = offset; i < std::min(total, offset + limit); ++i) reports.push_back(make ? make(i) : record(i + 1));
      // For 14 records, offset 2 with limit 10 gives 12 < 14 and there is more; offset 12 gives 22
      // and there is none.
      return FakeReply::ok({{"reports", reports}, {"total", total}, {"has_more", offset + limit < total}});
    });
  }

  // The offset and limit of each list request in the order of arrival, which shows how the panel
  // advances.
  QList<std::pair<int, int>> listed() const {
    QList<std::pair<int, int>> pages;
    for (const ServerRequest &r : m_service->requests("GET", kList)) {
      pages.append({r.queryValue(QStringLiteral("offset")).toInt(), r.queryValue(QStringLiteral("limit")).toInt()});
    }
    return pages;
  }

 private Q_SLOTS:
  // The order matters: the service must run before its origin is read, and the origin must be
  // overridden before the repository is given its base URL.
  void init() {
    m_service = std::make_unique<FakeService>();
    QVERIFY(m_service->start());
    BuildConfig::overrideOrigin(m_service->origin());
    m_repository = std::make_shared<work::AiFacilityAutomaticRecordsRepository>(
        api::ApiService(QStringLiteral("tok"), api::ApiService::_normalizeBaseUrl()));
    m_current = true;
  }
  void cleanup() {
    // The window goes first, so its widgets are destroyed while the repository and the service
    // still exist. settle() also runs before those two are dropped.
    m_window.reset();
    settle();
    m_repository.reset();
    m_service.reset();
  }

  void organizationRule_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<bool>("accepted");
    // Accepted contexts are a lower-case organization prefix, a colon and a positive number
    // without leading zeros; spaces around the whole are trimmed off. "personal" names no
    // organization and is refused.
    QTest::newRow("member") << "org_member:12" << true;
    QTest::newRow("unit trimmed") << " org_unit:3 " << true;
    QTest::newRow("management") << "enterprise_management:7" << true;
    QTest::newRow("personal") << "personal" << false;
    QTest::newRow("zero") << "org_member:0" << false;
    QTest::newRow("leading zero") << "org_member:012" << false;
    QTest::newRow("upper case") << "ORG_MEMBER:5" << false;
  }
  void organizationRule() {
    QFETCH(QString, context);
    QFETCH(bool, accepted);
    try {
      QCOMPARE(work::AiFacilityAutomaticRecordsRepository::_organization(context), context.trimmed());
      // Reached when nothing was thrown. A context that should be refused but is returned
      // unchanged would pass the comparison above, and fails here.
      QVERIFY(accepted);
    } catch (const work::AutomaticRecordsArgumentError &error) {
      QVERIFY(!accepted);
      QCOMPARE(error.message(), QStringLiteral("请选择单位身份"));
      QCOMPARE(error.value(), context);
    }
  }

  void pagingArguments_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("sent");
    // The limit must be from 1 to 100 and the offset not negative. The rows sit on both edges of
    // the limit and just outside them.
    QTest::newRow("limit 0") << 0 << 0 << false;
    QTest::newRow("limit 101") << 101 << 0 << false;
    QTest::newRow("offset -1") << 2 << -1 << false;
    QTest::newRow("limit 1") << 1 << 0 << true;
    QTest::newRow("limit 100") << 100 << 0 << true;
  }
  void pagingArguments() {
    QFETCH(int, limit);
    QFETCH(int, offset);
    QFETCH(bool, sent);
    servePages(3);
    auto outcome = startTask(m_repository->list(kContext, std::nullopt, limit, std::nullopt, offset));
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 10000);
    QCOMPARE(!outcome->error, sent);
    // Counting requests shows that bad arguments are refused before anything is sent, not by the
    // service.
    QCOMPARE(m_service->requests("GET", kList).size(), sent ? 1 : 0);
  }

  void pageReader() {
    // A refused record is skipped and counted; a reply without a whole "total" fails.
    const auto page = work::AiFacilityAutomaticRecordsRepository::readPage(
        Json{{"reports", Json::array({record(1), Json{{"id", 2}, {"cycle_type", "manual"}}, 5, record(3)})},
             {"total", "4"},
             {"has_more", "true"}});
    QCOMPARE(page.reports.size(), 2);
    // received counts the two refused entries as well, because the next page must start after
    // everything the service has sent: 2 read + 2 refused = 4.
    QCOMPARE(page.received, 4);
    QCOMPARE(page.refused, 2);
    // has_more came as the string "true", and hasMore stays false. The total, by contrast, is
    // accepted as the string "4".
    QVERIFY(!page.hasMore);
    // The null value stands for a reply without the member, as it is never written into it. The
    // other two are a non-numeric text and a fraction.
    for (const Json &total : {Json(), Json("x"), Json(2.5)}) {
      Json reply{{"reports", Json::array()}, {"has_more", true}};
      if (!total.is_null()) reply["total"] = total;
      QVERIFY_THROWS_EXCEPTION(monitoring::MonitoringFormatError,
                               (void)work::AiFacilityAutomaticRecordsRepository::readPage(reply));
    }
  }

  void texts_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("number");
    // The rows sit on either side of each change of unit. From an hour on the seconds are dropped:
    // 3725 is 1 hour, 2 minutes and 5 seconds and shows as 1小时2分.
    QTest::newRow("59") << Json(59) << "59秒" << "59";
    QTest::newRow("60") << Json(60) << "1分0秒" << "60";
    QTest::newRow("3599") << Json(3599) << "59分59秒" << "3599";
    QTest::newRow("3600") << Json(3600) << "1小时0分" << "3600";
    QTest::newRow("3725") << Json(3725) << "1小时2分" << "3725";
    // A negative value is no duration but still a valid number, so the two texts differ.
    QTest::newRow("-1") << Json(-1) << "未记录" << "-1";
    QTest::newRow("abc") << Json("abc") << "未记录" << "未测得";
    // Durations are cut to whole seconds, not rounded, so 12.9 gives 12秒 while the number text
    // keeps the fraction.
    QTest::newRow("12.9") << Json(12.9) << "12秒" << "12.9";
    QTest::newRow("12.5") << Json(12.5) << "12秒" << "12.5";
    // Two decimals make this 0.00, and removing the trailing zeros leaves "0".
    QTest::newRow("0.004") << Json(0.004) << "0秒" << "0";
    QTest::newRow("null") << Json() << "未记录" << "未测得";
    // A finite value far too large for a count of seconds must read as not recorded. The expected
    // number is computed, not typed out; the pattern removes ".00" but no zeros before the dot, as
    // the dot keeps those from the end of the text.
    QTest::newRow("huge") << Json(1e300) << "未记录" << QString::number(1e300, 'f', 2).remove(QRegularExpression("\\.?0+$"));
  }
  void texts() {
    QFETCH(Json, value);
    QFETCH(QString, duration);
    QFETCH(QString, number);
    QCOMPARE(automaticRecordDuration(&value), duration);
    QCOMPARE(automaticRecordNumber(&value), number);
  }

  void dates() {
    QCOMPARE(automaticRecordDate(QDateTime(QDate(2024, 6, 1), QTime(16, 30), Qt::UTC)), QStringLiteral("6/2 00:30"));
    // A local time is printed by its own clock and not shifted. In New York 09:05 on this day is
    // 22:05 in UTC+8, so a conversion would show.
    QCOMPARE(automaticRecordDate(QDateTime(QDate(2024, 3, 7), QTime(9, 5), Qt::LocalTime)), QStringLiteral("3/7 09:05"));
    QCOMPARE(automaticRecordDate(std::nullopt), QStringLiteral("时间未提供"));
  }

  void legacyForm() {
    const AutomaticLegacyForm form = automaticLegacyForm(record(1)["status_snapshot"]["automatic_record"]);
    QCOMPARE(form.fields.size(), 2u);
    // A parameter with an average is labelled as the mean of valid samples and takes 3.2 as its
    // value. The one measured in V also gets the 原始电压 prefix.
    QCOMPARE(json::textOf(form.fields[0]["label"]), QStringLiteral("原始电压 · 1号泵 · 有效采样均值"));
    QCOMPARE(form.values["legacy-parameter-0"]["value"].get<double>(), 3.2);
    QCOMPARE(json::textOf(form.fields[1]["label"]), QStringLiteral("流量 · 末次值"));
    // The second parameter has neither an average nor a last value. It keeps its field and carries
    // a reason in place of a value, so the gap stays visible in the table.
    QCOMPARE(json::textOf(form.values["legacy-parameter-1"]["missingReason"]), QStringLiteral("原记录未保存此项有效值"));
  }

  // Two records first, then ten at the count received; a record seen twice shows once; a refused
  // record is skipped, counted and passed.
  void pagesAndRefusedRecords() {
    // Indexes 3 and 4 both fall into the second request, which covers 2 to 11. One is refused and
    // the other repeats a record from the first page.
    servePages(14, [](int i) {
      if (i == 3) return Json{{"id", 99}, {"cycle_type", "manual"}};
      if (i == 4) return record(2);  // again
      return record(i + 1);
    });
    auto *panel = shown(new WorkBusinessAutomaticRecords(input()));
    QTRY_VERIFY(!panel->loading() && panel->records().size() == 2);
    // Stays attached for the rest of the test and fails it if the model's row signals and contents
    // disagree while pages are added.
    QAbstractItemModelTester tester(panel->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(panel->findChild<QWidget *>(QStringLiteral("automatic-record-1")));
    QVERIFY(panel->findChild<QWidget *>(QStringLiteral("automatic-form-open-2")));
    auto *more = qobject_cast<QAbstractButton *>(panel->findChild<QWidget *>(QStringLiteral("automatic-records-more")));
    QVERIFY(more->isVisible());
    more->click();
    QTRY_VERIFY(!panel->loading() && panel->records().size() > 2);
    QCOMPARE(panel->skipped(), 1);
    // The ten entries of the second page add eight records, as one was refused and one was already
    // listed.
    QCOMPARE(panel->records().size(), 2 + 10 - 2);
    QVERIFY(panel->findChild<QLabel *>(QStringLiteral("automatic-records-skipped"))->isVisible());
    QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("automatic-records-skipped"))->text(),
             QStringLiteral("有 1 条自动记录无法识别，已略过"));
    more->click();
    QTRY_VERIFY(!panel->loading() && !panel->hasMore());
    // The third offset is 12, the count received, although 10 records are shown. Counting the
    // shown ones would request indexes 10 and 11 again.
    QCOMPARE(listed(), (QList<std::pair<int, int>>{{0, 2}, {2, 10}, {12, 10}}));
    QCOMPARE(panel->records().size(), 12);
    auto *row = panel->findChild<QWidget *>(QStringLiteral("automatic-record-1"));
    QCOMPARE(row->findChild<QLabel *>(QStringLiteral("automatic-record-times"))->text(), QStringLiteral("6/2 00:30 → 6/2 01:32"));
    QCOMPARE(row->findChild<QLabel *>(QStringLiteral("automatic-record-state"))->text(), QStringLiteral("已结束 · 1小时2分"));
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      m_window->resize(size);
      // Layout after a resize is finished by the event loop, so the test first waits for the
      // faults to vanish and then lets the macro check the result.
      QTRY_VERIFY_WITH_TIMEOUT(layoutFaults(m_window.get()).isEmpty(), 5000);
      VERIFY_LAYOUT(m_window.get());
      (void)grabPicture(m_window.get(), QStringLiteral("automatic-records-%1x%2.png").arg(size.width()).arg(size.height()));
    }
  }

  void emptyListing_data() {
    QTest::addColumn<bool>("compact");
    QTest::newRow("compact") << true;
    QTest::newRow("normal") << false;
  }
  void emptyListing() {
    QFETCH(bool, compact);
    servePages(0);
    WorkBusinessAutomaticRecordsInput in = input();
    in.compact = compact;
    auto *panel = shown(new WorkBusinessAutomaticRecords(in));
    // A panel that has not begun is not loading either, so the request count is needed to know
    // that the listing was really read.
    QTRY_VERIFY(!panel->loading() && m_service->requests("GET", kList).size() == 1);
    QTRY_COMPARE(panel->findChild<QLabel *>(QStringLiteral("automatic-records-caption"))->text(),
                 compact ? QStringLiteral("自动运行记录 · 暂无记录") : QStringLiteral("按生产启停自动生成运行记录"));
    // In compact form the caption already says there are no records, and the separate empty label
    // stays hidden.
    QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("automatic-records-empty"))->isVisible(), !compact);
  }

  // A running record ends "尚未结束"; in pick mode a tap answers the record.
  void pickMode() {
    m_service->on("GET", kList, FakeReply::ok({{"reports", Json::array({record(5, "running")})}, {"total", 1}}));
    WorkBusinessAutomaticRecordsInput in = input();
    QList<qint64> picked;
    in.onPick = [&picked](const monitoring::AiFacilityAutomaticRecord &r) { picked << r.id; };
    auto *panel = shown(new WorkBusinessAutomaticRecords(in));
    QTRY_VERIFY(panel->findChild<QWidget *>(QStringLiteral("automatic-record-pick-5")));
    // Pick mode replaces the button that opens a record, so a tap cannot do both.
    QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("automatic-form-open-5")));
    // The record helper sets ended_at even for this running record, so it is the status and not
    // the end time that decides the text.
    QVERIFY(panel->findChild<QLabel *>(QStringLiteral("automatic-record-times"))->text().endsWith(QStringLiteral("尚未结束")));
    qobject_cast<QAbstractButton *>(panel->findChild<QWidget *>(QStringLiteral("automatic-record-pick-5")))->click();
    // Compared without waiting: the callback has to run within the click itself.
    QCOMPARE(picked, QList<qint64>{5});
  }

  // Not current: cleared; current again with nothing loaded since: loads from the start.
  void reloadsWhenCurrentAgain() {
    servePages(3);
    auto *panel = shown(new WorkBusinessAutomaticRecords(input()));
    QTRY_VERIFY(!panel->loading() && panel->records().size() == 2);
    m_current = false;
    panel->identityChanged();
    // The records are gone as soon as identityChanged() returns; nothing of the former identity
    // waits for a reply to disappear.
    QVERIFY(panel->records().isEmpty());
    m_current = true;
    panel->identityChanged();
    QTRY_VERIFY(!panel->loading() && panel->records().size() == 2);
    // One request for the first load and one for the reload. Losing the identity sent none.
    QCOMPARE(m_service->requests("GET", kList).size(), 2);
    // A failure keeps what is shown; a denial empties it.
    m_service->on("GET", kList, FakeReply::error(500, QStringLiteral("错误"), 500));
    qobject_cast<QAbstractButton *>(panel->findChild<QWidget *>(QStringLiteral("automatic-records-more")))->click();
    QTRY_VERIFY(panel->failed());
    QCOMPARE(panel->records().size(), 2);
    m_service->on("GET", kList, FakeReply::error(403, QStringLiteral("无权"), 403));
    qobject_cast<QAbstractButton *>(panel->findChild<QWidget *>(QStringLiteral("automatic-records-retry")))->click();
    // failed() is already true from the earlier error, so the emptied list is what shows that the
    // denial has arrived.
    QTRY_VERIFY(panel->failed() && panel->records().isEmpty());
  }

  void recordPageChecks_data() {
    QTest::addColumn<Json>("reply");
    QTest::addColumn<std::optional<QString>>("objectId");
    QTest::addColumn<QString>("error");
    // The object id is a number here and a string in the expected value. 88 must match "88", so
    // the comparison may not depend on the JSON type.
    const Json form{{"id", "f1"}, {"formSnapshot", Json::object()}, {"values", Json::object()}, {"objectId", 88}};
    Json other = form;
    other["objectId"] = "89";
    // The page asks for record 7 and the reply holds 8. A reply for another record is an error and
    // is not shown.
    QTest::newRow("id mismatch") << record(8) << std::optional<QString>() << "运行表暂时无法读取，请重试";
    QTest::newRow("object 88") << record(7, "complete", {{"formRecord", form}}) << std::optional<QString>("88") << "";
    QTest::newRow("object 89") << record(7, "complete", {{"formRecord", other}}) << std::optional<QString>("88")
                               << "运行表暂时无法读取，请重试";
  }
  void recordPageChecks() {
    QFETCH(Json, reply);
    QFETCH(std::optional<QString>, objectId);
    QFETCH(QString, error);
    m_service->on("GET", kDetail, FakeReply::ok(reply));
    AutomaticRecordsScope scope;
    WorkBusinessAutomaticRecordPage::Input in;
    in.repository = m_repository;
    in.contextId = kContext;
    in.id = 7;
    in.objectId = objectId;
    in.scope = &scope;
    in.detail = [](const monitoring::AiFacilityAutomaticRecord &r, QWidget *parent) {
      return WorkBusinessAutomaticRecords::detailView(r, parent);
    };
    auto *page = shown(new WorkBusinessAutomaticRecordPage(in));
    QTRY_VERIFY(m_service->requests("GET", kDetail).size() == 1 && !page->loading());
    // No error becomes an empty string, which is how the data rows mark success.
    QCOMPARE(page->error().value_or(QString()), error);
    if (error.isEmpty()) {
      // No form builder is set in this input, so even a record with a form is shown through the
      // detail view and its value table.
      QVERIFY(page->findChild<EnterpriseRecordValueTable *>());
      QVERIFY(page->findChild<QWidget *>(QStringLiteral("automatic-technical-details")));
    }
  }

  // The legacy page; a refusal empties page and panel; the identity changes under an open page.
  void recordPageLegacyDenialAndScope() {
    servePages(2);
    // The handler reads the flag by reference at each request, so one registration serves both the
    // first reading and the later refusal.
    bool deny = false;
    m_service->on("GET", kDetail, [&deny](const ServerRequest &) {
      return deny ? FakeReply::error(403, QStringLiteral("无权"), 403) : FakeReply::ok(record(1));
    });
    auto *panel = shown(new WorkBusinessAutomaticRecords(input()));
    QTRY_VERIFY(!panel->loading() && panel->records().size() == 2);
    WorkBusinessAutomaticRecordPage::Input in;
    in.repository = m_repository;
    in.contextId = kContext;
    in.id = 1;
    in.scope = panel->scope();
    const int seen = panel->scope()->value();
    // The page compares the scope value it was opened with to the panel's present one. If the
    // value moves on, the page is no longer current even when m_current is true.
    in.isCurrent = [this, panel, seen] { return m_current && panel->scope()->value() == seen; };
    // The page reports a refusal to the panel through this callback; the panel learns of it
    // without a request of its own.
    in.onDenied = [panel] { panel->denied(); };
    in.detail = [](const monitoring::AiFacilityAutomaticRecord &r, QWidget *parent) {
      return WorkBusinessAutomaticRecords::detailView(r, parent);
    };
    // Shown as a window of its own, because shown() would replace m_window and destroy the panel
    // the callbacks point to. The page is also destroyed at the end of this function, before
    // cleanup() removes the panel.
    auto page = std::make_unique<WorkBusinessAutomaticRecordPage>(in);
    page->resize(800, 600);
    page->show();
    QTRY_VERIFY(page->record().has_value() && !page->loading());
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("automatic-record-title"))->text(), QStringLiteral("生产运行记录 1"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("automatic-record-start"))->text(), QStringLiteral("开始：2024-06-02 00:30"));
    auto *table = page->findChild<EnterpriseRecordValueTable *>();
    QVERIFY(table);
    // One row for each of the two saved parameters; the production part of the record adds none to
    // this table.
    QCOMPARE(table->rows().size(), 2);
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      page->resize(size);
      QTRY_VERIFY_WITH_TIMEOUT(layoutFaults(page.get()).isEmpty(), 5000);
      VERIFY_LAYOUT(page.get());
      (void)grabPicture(page.get(), QStringLiteral("automatic-record-legacy-%1x%2.png").arg(size.width()).arg(size.height()));
    }
    deny = true;
    qobject_cast<QAbstractButton *>(page->findChild<QWidget *>(QStringLiteral("automatic-record-refresh")))->click();
    QTRY_COMPARE(page->error().value_or(QString()), QStringLiteral("当前账号无权查看此运行表"));
    // The record read earlier is dropped too: after a refusal the page may not go on showing it
    // beside the error.
    QVERIFY(!page->record());
    // Checked without waiting, as the panel must already be empty by the time the page shows its
    // error.
    QVERIFY(panel->failed() && panel->records().isEmpty());
    // The identity changes: the page says so and cannot refresh.
    m_current = false;
    panel->identityChanged();
    QTRY_VERIFY(page->findChild<QLabel *>(QStringLiteral("automatic-record-not-current")));
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("automatic-record-refresh"))->isEnabled());
  }

  // With a builder, the generated form is the page; its completion reads the record again.
  void generatedFormReloads() {
    const Json form{{"id", "f1"}, {"revision", 3}, {"formSnapshot", Json::object()}, {"values", Json::object()}};
    m_service->on("GET", kDetail, FakeReply::ok(record(7, "complete", {{"formRecord", form}})));
    AutomaticRecordsScope scope;
    std::function<void()> completed;
    int built = 0;
    WorkBusinessAutomaticRecordPage::Input in;
    in.repository = m_repository;
    in.contextId = kContext;
    in.id = 7;
    in.scope = &scope;
    // The builder receives the form, a header and a callback for completion. It keeps that
    // callback so the test can finish the form itself, and counts its calls to show when a screen
    // is rebuilt.
    in.automaticForm = [&](QWidget *, const Json &formRecord, QWidget *header, std::function<void()> done) {
      ++built;
      completed = done;
      auto *screen = new QWidget;
      screen->setObjectName(QStringLiteral("generated-form-") + json::textOf(formRecord["id"]));
      // The builder has to place the header in its own screen. That is how the technical details
      // are found inside the generated form below.
      header->setParent(screen);
      return screen;
    };
    auto *page = shown(new WorkBusinessAutomaticRecordPage(in));
    QTRY_VERIFY(page->formScreen());
    QCOMPARE(page->formScreen()->objectName(), QStringLiteral("generated-form-f1"));
    QVERIFY(page->formScreen()->findChild<QWidget *>(QStringLiteral("automatic-technical-details")));
    QCOMPARE(built, 1);
    // Completing the form triggers a second reading, which returns the same revision 3.
    completed();
    QTRY_COMPARE(m_service->requests("GET", kDetail).size(), 2);
    QTRY_VERIFY(!page->loading());
    QCOMPARE(built, 1);  // the same revision keeps its screen
  }

  // The picker answers the chosen record's id, or none when it is closed without a choice; the
  // filtered page lists one facility's records of one object.
  void pickerAnswersIdOrNone() {
    m_service->on("GET", kList, FakeReply::ok({{"reports", Json::array({record(5), record(6)})}, {"total", 2}}));
    async::FakeClock clock;
    auto pair = platform::BinaryMessenger::createPair();
    ActivityRegistry activity(clock);
    shell::DesktopWindowChrome chrome(activity, pair.first, pair.first);
    // The chrome is a local object registered for the detail surfaces, so it must be unregistered
    // before this function ends.
    setBusinessDetailChrome(&chrome);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1200, 700);
    auto *layout = new QVBoxLayout(m_window.get());
    auto *navigator = new kit::Navigator;
    navigator->setRoot(true);
    layout->addWidget(navigator);
    auto *home = new QLabel(QStringLiteral("home"));
    // This label is the place the pickers and the filtered page are opened from, so it has to be
    // on the navigator first.
    navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    m_window->show();

    auto chosen = startTask(pickAutomaticRecord(home, input()));
    // input() sets no onPick; the picker supplies its own, which is why pick buttons appear here.
    QTRY_VERIFY(m_window->findChild<QWidget *>(QStringLiteral("automatic-record-pick-6")));
    // Two records in a tall sheet stay at their own height (the rest of the page stays empty).
    QWidget *row = m_window->findChild<QWidget *>(QStringLiteral("automatic-record-6"));
    QVERIFY(row);
    QTRY_VERIFY(row->isVisible());
    // Compares with the size hint because spare height in the sheet must not be shared out among
    // the rows.
    QTRY_VERIFY2(row->height() <= row->sizeHint().height(), qPrintable(QString::number(row->height())));
    qobject_cast<QAbstractButton *>(m_window->findChild<QWidget *>(QStringLiteral("automatic-record-pick-6")))->click();
    QTRY_VERIFY(chosen->done);
    // There are two layers: the finished task's value and, inside it, the chosen id, which may be
    // absent. The fallback 0 is no id in the list.
    QCOMPARE(chosen->value->value_or(0), 6);

    auto none = startTask(pickAutomaticRecord(home, input()));
    QTRY_VERIFY(m_window->findChild<QWidget *>(QStringLiteral("automatic-record-picker-back")));
    qobject_cast<QAbstractButton *>(m_window->findChild<QWidget *>(QStringLiteral("automatic-record-picker-back")))->click();
    QTRY_VERIFY(none->done);
    // Closing ends the task with an empty answer, so the caller is not left waiting.
    QVERIFY(!none->value->has_value());

    WorkBusinessAutomaticRecordsInput filtered = input();
    filtered.facilityId = 3;
    filtered.objectId = QStringLiteral("o1");
    // The task is not waited for, since the surface stays open while its contents are checked. The
    // builder holds its own copy of the input.
    auto opened = startTask(openBusinessDetailSurface(home, [filtered] { return automaticRecordsPage(filtered); }));
    QTRY_VERIFY(m_window->findChild<QWidget *>(QStringLiteral("automatic-form-open-5")));
    const ServerRequest last = m_service->requests("GET", kList).last();
    // The facility and the object must both reach the service as query values; filtering what was
    // received would break the paging by count.
    QCOMPARE(last.queryValue(QStringLiteral("facility_id")), QStringLiteral("3"));
    QCOMPARE(last.queryValue(QStringLiteral("objectId")), QStringLiteral("o1"));
    // Its row opens the record page on top.
    m_service->on("GET", kDetail, FakeReply::ok(record(5)));
    qobject_cast<QAbstractButton *>(m_window->findChild<QWidget *>(QStringLiteral("automatic-form-open-5")))->click();
    QTRY_VERIFY(m_window->findChild<WorkBusinessAutomaticRecordPage *>());
    QTRY_VERIFY(m_window->findChild<WorkBusinessAutomaticRecordPage *>()->record().has_value());
    // The window and its open surfaces go while the chrome, clock and activity registry still
    // exist. Then the chrome is unregistered, and settle() runs before those locals are destroyed.
    m_window.reset();
    setBusinessDetailChrome(nullptr);
    settle();
  }
};

VELTRO_TEST_MAIN(AutomaticRecordsTest)
#include "automatic_records_test.moc"

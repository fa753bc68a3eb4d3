// The business domain page: its readers as tables, its state against the fake service (loads,
// generations, names, the remembered reload), and the page by objectName at both window sizes with
// the layout walker and a model tester on every list model. The machine's zone is New York (set
// by CMake), so business dates and local ones are told apart.

#include "await_task.h"
#include "fake_service.h"
#include "layout_walker.h"
#include "test_main.h"

#include "business/controllers/enterprise_business_page_state.h"
#include "work/models/enterprise_rows.h"
#include "work/services/enterprise_work_exception.h"
#include "business/models/enterprise_business_page_rows.h"
#include "business/screens/enterprise_business_screen.h"
#include "business/screens/enterprise_record_entry_page.h"
#include "business/screens/operation_records_page.h"
#include "business/screens/runtime_board_page.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_outlet_tree.h"
#include "business/widgets/enterprise_runtime_board.h"
#include "foundation/async/guarded.h"
#include "kit/app_lifecycle.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/state_view.h"
#include "kit/theme.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QApplication>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <chrono>

using namespace veltro;
using namespace veltro::business;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// Reads and writes share this one path; a GET is told apart only by its action query value. A
// request count on it therefore covers every GET the page sends, not just workbench reads.
const QString kPath = QStringLiteral("/api/enterprise_workflows.php");

// The document most tests read, so its counts are relied on: two projects, one operations entry,
// one disclosure entry, two waste entries, three events in s1. Waste permits only "view". File ids
// do not overlap: 31 to 33 belong to p1, 41 to m1, 51 to d1, 61 to w1, and 62 appears only in a
// recent record. A changed row or id here moves expectations in several tests.
Json workbenchJson(bool manager = true) {
  // The text is not valid JSON until MANAGER is replaced, so the replace must come before the
  // parse. It is case-sensitive and leaves the key isManager alone.
  return json::parse(QString::fromUtf8(R"({
    "actor": {"userId": 7, "isManager": MANAGER},
    "capabilities": {"businessActions": {
      "permits": ["view", "fill"], "layout": ["view", "fill"], "facilities": ["view", "fill"],
      "operations": ["view", "fill"], "monitoring": ["view", "fill"], "waste": ["view"], "disclosure": ["view", "fill"]}},
    "assets": [{"id": "o1", "type": "outlet", "name": "1号排口", "canFillFacilities": true},
               {"id": "u1", "type": "unit", "name": "1号风机", "outlets": [{"id": "o1"}]}],
    "projects": [{"id": "p1", "name": "一期工程", "filingAt": "2019-03-05", "certificateFileId": 31,
                  "procedureEvents": [{"type": "eia_approval", "title": "环评批复", "occurredAt": "2019-06-01", "fileIds": [32, "33"]}]},
                 {"id": "p2", "name": "二期工程", "description": "泵站改造"}],
    "businessEntries": [
      {"id": "m1", "domain": "operations", "kind": "maintenance", "title": "1号泵保养", "objectType": "unit", "objectId": "u1",
       "occurredAt": "2024-12-31T20:00:00Z", "canRevise": true, "fileIds": [41],
       "fields": {"result": "needs_follow_up", "content": "更换密封圈", "performedByName": "张三"}},
      {"id": "d1", "domain": "disclosure", "kind": "disclosure_item", "title": "年度公开", "occurredAt": "2025-03-01", "fileIds": [51]},
      {"id": "w1", "domain": "waste", "kind": "waste_agreement", "title": "处置协议", "validFrom": "2023-06-01", "validTo": "2025-05-31",
       "fields": {"wasteClass": "hazardous"}, "fileIds": [61]},
      {"id": "w2", "domain": "waste", "kind": "waste_movement", "title": "出库", "fields": {"wasteClass": "hazardous", "direction": "transfer"}},
      {"id": "s1", "domain": "permits", "kind": "source_summary", "objectType": "enterprise", "objectId": "e1", "title": "证照",
       "fields": {"events": [{"title": "排污许可证"}, {"title": "应急预案", "type": "permit_application"}, {"title": "验收"}]}}
    ],
    "recentRecords": [{"id": "r1", "domain": "waste", "attachments": [{"fileId": 61}, {"fileId": "62"}, "x"]},
                      {"id": "r2", "domain": "operations", "title": "运行记录", "occurredAt": "2023-12-31T17:00:00Z"}],
    "maintenanceReminders": [{"title": "泵保养期限", "dueAt": "2025-01-10", "basis": "每季度", "state": "due", "entryId": "m1"}],
    "wasteSummary": [{"wasteCode": "HW08", "storageId": "S1", "wasteClass": "hazardous", "years": {"2024": {"in": 120, "out": 80}}}]
  })")
                         .replace(QStringLiteral("MANAGER"), manager ? QStringLiteral("true") : QStringLiteral("false")));
}

// Points a real service at the fake one's origin. Callers declare the fake first, then this, then
// the state or page, so that destruction runs the other way and nothing holds a service that is
// gone.
std::unique_ptr<work::EnterpriseWorkService> workService(FakeService &service) {
  work::EnterpriseWorkService::Options options;
  options.baseUrl = service.origin() + QStringLiteral("/api");
  return std::make_unique<work::EnterpriseWorkService>(QStringLiteral("ctx"), QStringLiteral("ent"), QStringLiteral("tok"), options);
}

archive::ArchiveMaterial material(qint64 id, const QString &name) {
  archive::ArchiveMaterial result;
  result.fileId = id;
  result.displayName = name;
  return result;
}

// A null service suits tests that adopt a document directly and never load. The current pointer is
// kept in the isCurrent lambda, not its value, so a test can flip its bool later; that bool must
// outlive the state.
EnterpriseBusinessPageInputs inputsFor(work::EnterpriseWorkService *service, bool *current = nullptr) {
  EnterpriseBusinessPageInputs inputs;
  inputs.service = service;
  inputs.contextId = QStringLiteral("ctx");
  inputs.isCurrent = [current] { return current == nullptr || *current; };
  // Answers with the same id it was asked for. That match matters: identityMismatchFails shows
  // that a material with another id counts as a failure.
  inputs.onMaterialMetadata = [](qint64 id) -> QCoro::Task<archive::ArchiveMaterial> {
    co_return material(id, QStringLiteral("原件%1").arg(id));
  };
  return inputs;
}

EnterpriseBusinessRequest requestFor(const QString &domain) {
  EnterpriseBusinessRequest request;
  request.domain = domain;
  return request;
}

// A page over a shown document, without a service.
struct Shown {
  // Owns the page: adding it to the window's layout makes it a child of the window. The bare page
  // pointer below is good only as long as this struct lives, so tests keep the returned unique_ptr
  // in a local.
  QWidget window;
  EnterpriseBusinessScreen *page = nullptr;
};
// A null document means the shared fixture, and only then does manager count; a document passed in
// brings its own actor.
std::unique_ptr<Shown> show(EnterpriseBusinessRequest request, EnterpriseBusinessOpeners openers = {}, bool manager = true,
                            Json document = Json()) {
  auto shown = std::make_unique<Shown>();
  EnterpriseBusinessParameters parameters;
  parameters.contextId = QStringLiteral("ctx");
  parameters.isCurrent = [] { return true; };
  shown->window.resize(1280, 720);
  auto *layout = new QVBoxLayout(&shown->window);
  shown->page = new EnterpriseBusinessScreen(parameters, std::move(request), std::move(openers));
  layout->addWidget(shown->page);
  // Adopting first and building second matters: rebuildNow makes the widgets from the document
  // just adopted, and callers look them up as soon as this returns, without waiting for the event
  // loop.
  shown->page->state().adoptWorkbench(work::EnterpriseWorkbench::fromJson(document.is_null() ? workbenchJson(manager) : document));
  shown->page->rebuildNow();
  shown->window.show();
  return shown;
}

}  // namespace

// Qt Test runs the private slots in order, and a slot named X_data supplies the rows for X. Each
// test builds its own service, state and window, so rows share nothing but the application and its
// theme.
class BusinessPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }
  // Runs before every test and every data row, not once, so no row depends on what an earlier one
  // did to the animation setting.
  void init() { kit::setAnimationsEnabled(false); }
  // Lets events still posted by a finished row run before the next one starts.
  void cleanup() { QCoreApplication::processEvents(); }

  // ---- readers ----

  void years_data() {
    // Business dates are in UTC+8. 20:00Z on 31 December is 04:00 on 1 January 2025 there, but
    // 15:00 on 31 December in New York, so a reader that used the machine's zone would answer 2024
    // in the first row.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("year");
    QTest::newRow("Z moves to the next year") << "2024-12-31T20:00:00Z" << "2025";
    QTest::newRow("+08:00 stays") << "2024-12-31T20:00:00+08:00" << "2024";
    // A time without a zone is taken as already being business time. Read as UTC it would move to
    // 2025, like the first row.
    QTest::newRow("no zone stays") << "2024-12-31T20:00:00" << "2024";
    QTest::newRow("unreadable") << "2024/12/31" << "";
  }
  void years() {
    QFETCH(QString, value);
    QFETCH(QString, year);
    const Json json = Json(value.toStdString());
    // value_or folds "no year" into an empty string, which is how the unreadable row states its
    // expectation.
    QCOMPARE(businessYear(&json).value_or(QString()), year);
  }

  void wasteYears_data() {
    QTest::addColumn<QByteArray>("entryJson");
    QTest::addColumn<QStringList>("years");
    // An agreement counts in each calendar year it touches, even partly: from June 2023 to May
    // 2025 is two years long but lists three.
    QTest::newRow("agreement over three years") << QByteArray(R"({"kind":"waste_agreement","validFrom":"2023-06-01","validTo":"2025-05-31"})")
                                                << QStringList{"2023", "2024", "2025"};
    // An end before the start is ignored and the start year stands alone. Without this the range
    // would be empty and the entry would be listed under no year.
    QTest::newRow("agreement ending before it starts") << QByteArray(R"({"kind":"waste_agreement","validFrom":"2023-06-01","validTo":"2022-01-01"})")
                                                       << QStringList{"2023"};
    // 18:00Z on 31 December 2023 is 02:00 on 1 January 2024 in UTC+8. With no validTo, the start
    // year is the only one.
    QTest::newRow("agreement in UTC+8") << QByteArray(R"({"kind":"waste_agreement","validFrom":"2023-12-31T18:00:00Z"})") << QStringList{"2024"};
    // A plan's year must be exactly a year: neither 24 nor "2024年" is completed or trimmed, and
    // both land in the bucket for a missing date. An undated movement goes there too, so no entry
    // is left without a group.
    QTest::newRow("plan year 24") << QByteArray(R"({"kind":"waste_plan","fields":{"year":24}})") << QStringList{"日期待补"};
    QTest::newRow("plan year 2024年") << QByteArray(R"({"kind":"waste_plan","fields":{"year":"2024年"}})") << QStringList{"日期待补"};
    QTest::newRow("plan year 2025") << QByteArray(R"({"kind":"waste_plan","fields":{"year":"2025"}})") << QStringList{"2025"};
    QTest::newRow("undated movement") << QByteArray(R"({"kind":"waste_movement"})") << QStringList{"日期待补"};
  }
  void wasteYears() {
    QFETCH(QByteArray, entryJson);
    QFETCH(QStringList, years);
    QCOMPARE(wasteEntryYears(json::parse(entryJson)), years);
  }

  // Mend: an agreement valid to 9999 lists at most 100 years.
  void farAgreementIsCapped() {
    // Uncapped, 2020 to 9999 would give 7980 years. The cap keeps the earliest ones: 2020 plus 99
    // is 2119, the hundredth.
    const QStringList years = wasteEntryYears(json::parse(R"({"kind":"waste_agreement","validFrom":"2020-01-01","validTo":"9999-12-31"})"));
    QCOMPARE(years.size(), kWasteMaxYears);
    QCOMPARE(years.first(), QStringLiteral("2020"));
    QCOMPARE(years.last(), QStringLiteral("2119"));
  }

  void eventDates_data() {
    QTest::addColumn<QByteArray>("eventJson");
    QTest::addColumn<QString>("date");
    // The precision cuts the date short: the stored day 15 is dropped for "month", and the month
    // as well for "year", so the page never shows more than is known.
    QTest::newRow("month precision") << QByteArray(R"({"occurredAt":"2021-06-15","datePrecision":"month"})") << "2021-06";
    QTest::newRow("year precision") << QByteArray(R"({"occurredAt":"2021-06-15","datePrecision":"year"})") << "2021";
    // 18:30Z is 02:30 the next day in UTC+8, hence 2 January.
    QTest::newRow("UTC evening") << QByteArray(R"({"occurredAt":"2020-01-01T18:30:00Z"})") << "2020-01-02";
    // 2023 is not a leap year, so the date does not exist. It gives no date instead of rolling
    // over to 1 March; month 13 and year 0000 are refused in the same way.
    QTest::newRow("29 February 2023") << QByteArray(R"({"occurredAt":"2023-02-29"})") << "";
    QTest::newRow("month 13") << QByteArray(R"({"occurredAt":"2023-13"})") << "";
    QTest::newRow("year 0000") << QByteArray(R"({"occurredAt":"0000"})") << "";
    QTest::newRow("slashes") << QByteArray(R"({"occurredAt":"2023/01/01"})") << "";
    // A bare year is a valid short form and comes back unchanged, with no month or day made up.
    QTest::newRow("bare year") << QByteArray(R"({"occurredAt":"2023"})") << "2023";
  }
  void eventDates() {
    QFETCH(QByteArray, eventJson);
    QFETCH(QString, date);
    QCOMPARE(procedureEventDate(json::parse(eventJson)).value_or(QString()), date);
  }

  // Mend: an empty or unreadable date sorts as undated (last), equal rows keep their order.
  void procedureOrder() {
    // The filing date is not among the events; the reader adds it as an event titled 项目备案. It
    // shares 2018-05-01 with 批复 and comes first. On 2020-01-01 许可 precedes 验收 although the input
    // has them the other way round, so the type decides between equal dates. The two undated rows
    // have no such rank and keep their input order at the end.
    const Json project = json::parse(R"({"filingAt":"2018-05-01","procedureEvents":[
      {"type":"odd","title":"空日期","occurredAt":""},
      {"type":"acceptance","title":"验收","occurredAt":"2020-01-01"},
      {"type":"eia_approval","title":"批复","occurredAt":"2018-05-01"},
      {"type":"x","title":"坏日期","occurredAt":"第一季度"},
      {"type":"permit_issued","title":"许可","occurredAt":"2020-01-01"}]})");
    QStringList titles;
    for (const Json &event : projectProcedureEvents(project)) titles << work::textForm(event, "title");
    QCOMPARE(titles, (QStringList{"项目备案", "批复", "许可", "验收", "空日期", "坏日期"}));
  }

  void projectTexts() {
    // A bound state with a certificate file id of 0 is chosen on purpose: 0 is no file, and the
    // status must stay "to be confirmed" in spite of the binding.
    const Json project = json::parse(R"({"name":"一期","filingAt":"2019-03-05","bindingState":"bound","certificateFileId":0})");
    // The title takes its year from filingAt and puts it before the name.
    QCOMPARE(projectTitle(project), QStringLiteral("2019年 · 一期"));
    QCOMPARE(projectStatus(project), QStringLiteral("项目手续待确认"));
    QCOMPARE(projectStageLabel(project), QStringLiteral("待确认"));
    // An event that is only an application is not reported as a certificate held; its progress is
    // still to be checked.
    QCOMPARE(certificateStatus(json::parse(R"({"type":"permit_application"})")), QStringLiteral("待核对办理进展"));
    QCOMPARE(procedureMonth(QStringLiteral("2023-07-15")), QStringLiteral("2023-07"));
    QCOMPARE(procedureMonth(QString()), QStringLiteral("日期未记录"));
  }

  void fileIds() {
    // 12 and "12" are one id, kept where it first appears. 0, -3, "x" and 2.5 are no file ids and
    // are dropped. The licence files follow the entry's own, so "9" is added last and the second 7
    // is a duplicate: 12, 7, 9.
    const Json entry = json::parse(R"({"fileIds":[12,"12",7,0,-3,"x",2.5],"fields":{"licenseFileIds":["9",7]}})");
    QCOMPARE(entryFileIds(entry), (QList<qint64>{12, 7, 9}));
  }

  // Mend: rows without an id do not overwrite "新建项目" nor one another.
  void smartTables() {
    // The project without an id would have the empty key, which already means "new project". The
    // two p1 rows test a real duplicate: the later name, 乙, wins and there is still one row.
    const auto workbench = work::EnterpriseWorkbench::fromJson(json::parse(R"({
      "projects":[{"name":"无编号"},{"id":"p1","name":"甲"},{"id":"p1","name":"乙"}],
      "businessEntries":[{"kind":"monitoring_plan","title":"无编号"},{"id":"k1","kind":"monitoring_plan","title":"方案"}]})"));
    const auto tables = smartChoiceTables(workbench);
    // The tables are read by position, so their order is part of what is checked here.
    QCOMPARE(tables.at(1).first, QStringLiteral("existingProjectId"));
    QCOMPARE(tables.at(1).second, (ChoiceTable{{QString(), QStringLiteral("新建项目")}, {QStringLiteral("p1"), QStringLiteral("乙")}}));
    QCOMPARE(tables.at(2).second, (ChoiceTable{{QStringLiteral("k1"), QStringLiteral("方案")}}));
    // A key that occurs twice in the fields takes the last value.
    QCOMPARE(smartProjectFields(json::parse(R"({"fields":[{"key":"a","value":1},{"key":"a","value":2}]})")), json::parse(R"({"a":2})"));
  }

  // ---- state ----

  void domainsAndFilters() {
    // The fixture permits layout, yet for a manager it is missing from the visible domains. Being
    // permitted and having a tab are separate questions, and the state answers each on its own.
    EnterpriseBusinessPageState manager(inputsFor(nullptr), requestFor(QStringLiteral("layout")));
    manager.adoptWorkbench(work::EnterpriseWorkbench::fromJson(workbenchJson()));
    QVERIFY(!manager.visibleDomains().contains(QStringLiteral("layout")));
    QCOMPARE(manager._domain(), QStringLiteral("layout"));  // allowed, so it stays, but has no tab
    // With no permitted action at all there is no domain to fall back on: the requested "waste" is
    // dropped and the domain is empty.
    EnterpriseBusinessPageState nobody(inputsFor(nullptr), requestFor(QStringLiteral("waste")));
    nobody.adoptWorkbench(work::EnterpriseWorkbench::fromJson(json::parse(R"({"capabilities":{"businessActions":{}}})")));
    QCOMPARE(nobody._domain(), QString());
    QVERIFY(nobody.visibleDomains().isEmpty());

    EnterpriseBusinessRequest focused = requestFor(QStringLiteral("permits"));
    // The responsibility's business wins over the requested domain, so a request for permits ends
    // in operations.
    focused.responsibility = json::parse(R"({"business":"operations","objectType":"unit","objectId":"u1"})");
    EnterpriseBusinessPageState state(inputsFor(nullptr), focused);
    state.adoptWorkbench(work::EnterpriseWorkbench::fromJson(workbenchJson()));
    QCOMPARE(state._domain(), QStringLiteral("operations"));
    // m1 is the only operations entry and belongs to unit u1, and the one reminder points to it by
    // entryId, so both survive the narrowing to that unit.
    QCOMPARE(state.domainEntries().size(), 1);
    QCOMPARE(state.maintenanceReminders().size(), 1);
    // m1 happened at 20:00Z on 31 December 2024, which is already 2025 in business time.
    QCOMPARE(state._entryYears(state.domainEntries().first()), QStringList{"2025"});
    // The query is trimmed before matching: with its spaces kept it would not be found in "1号泵保养".
    state.setQuery(QStringLiteral(" 泵 "));
    QCOMPARE(state.shownEntries().size(), 1);
    state.setQuery(QStringLiteral("ab"));
    QCOMPARE(state.shownEntries().size(), 0);
    // The query must be emptied here, or "ab" would go on filtering what the next steps look at.
    state.setQuery({});
    // The operating record of 17:00Z on 31 December 2023 falls in 2024.
    state.clearResponsibility();
    // The prefix of the key selects the filter. r2 happened at 01:00 on 1 January 2024 in UTC+8;
    // taken in UTC or in New York it would belong to 2023 and the list would be empty.
    state.chooseFilter(QStringLiteral("year:2024"));
    QCOMPARE(state.operatingRecords().size(), 1);
    // Set while another domain is open, to show what a domain change keeps: the waste category
    // survives it, the year does not.
    state.setWasteCategory(QStringLiteral("hazardous"));
    state._selectDomain(QStringLiteral("monitoring"));
    QVERIFY(!state._year());
    QCOMPARE(state._wasteCategory(), QStringLiteral("hazardous"));
    state.chooseFilter(QStringLiteral("year:2024"));
    // Choosing another date basis clears the year chosen just before, so a year picked under one
    // date is not applied to another.
    state.chooseFilter(QStringLiteral("date:sampledAt"));
    QVERIFY(!state._year());
    QCOMPARE(state._monitoringDateBasis(), QStringLiteral("sampledAt"));
  }

  void linkedFiles() {
    // The record r1 carries 61, "62" and "x". 61 already belongs to the agreement w1 and "x" is no
    // id, which leaves 62 as the only file not assigned to an entry.
    EnterpriseBusinessPageState waste(inputsFor(nullptr), requestFor(QStringLiteral("waste")));
    waste.adoptWorkbench(work::EnterpriseWorkbench::fromJson(workbenchJson()));
    QCOMPARE(waste._wasteUnassignedFileIds(), QList<qint64>{62});
    EnterpriseBusinessPageState permits(inputsFor(nullptr), requestFor(QStringLiteral("permits")));
    permits.adoptWorkbench(work::EnterpriseWorkbench::fromJson(workbenchJson()));
    // Without a reference only the project's certificate file counts as linked; the files of its
    // procedure events, 32 and "33", join when the page is opened on that project, as below.
    QCOMPARE(permits._linkedFileIds(), QList<qint64>{31});
    EnterpriseBusinessRequest reference = requestFor(QStringLiteral("permits"));
    reference.referenceKind = QStringLiteral("project");
    reference.referenceId = QStringLiteral("p1");
    EnterpriseBusinessPageState referenced(inputsFor(nullptr), reference);
    referenced.adoptWorkbench(work::EnterpriseWorkbench::fromJson(workbenchJson()));
    QCOMPARE(referenced._linkedFileIds(), (QList<qint64>{31, 32, 33}));
    QVERIFY(referenced._referenceAvailable());
    // The kind is still right and only the id is unknown, so this is a well-formed reference to
    // something the document does not hold.
    reference.referenceId = QStringLiteral("gone");
    EnterpriseBusinessPageState missing(inputsFor(nullptr), reference);
    missing.adoptWorkbench(work::EnterpriseWorkbench::fromJson(workbenchJson()));
    QVERIFY(!missing._referenceAvailable());
  }

  void loadAnd401() {
    FakeService service;
    QVERIFY(service.start());
    // Registering the same method and path again replaces the reply, so one state can be led
    // through a good read, a refused one and another good one.
    service.on("GET", kPath, FakeReply::ok(workbenchJson()));
    auto work = workService(service);
    EnterpriseBusinessPageState state(inputsFor(work.get()), requestFor(QStringLiteral("permits")));
    awaitTask(state._load());
    QVERIFY(state._workbench());
    QVERIFY(!state._loading());
    service.on("GET", kPath, FakeReply::error(401, QStringLiteral("登录已过期"), 401));
    awaitTask(state._load());
    QCOMPARE(state._error(), std::optional<QString>(QStringLiteral("登录已过期")));
    // A 401 also drops the document already shown, unlike the malformed answers in the next test,
    // which leave it in place. The third read shows that the state recovers and clears its error.
    QVERIFY(!state._workbench());
    service.on("GET", kPath, FakeReply::ok(workbenchJson()));
    awaitTask(state._load());
    QVERIFY(state._workbench());
    QVERIFY(!state._error());
  }

  // A malformed row keeps the earlier document and shows the fixed text.
  void malformedRowKeepsDocument_data() {
    QTest::addColumn<QString>("document");
    // Each row breaks one shape: fields as a string, fields as a list, a project that is not an
    // object, records given as an object instead of a list, and a recording row that is a number.
    // One bad row is enough to refuse the whole document.
    QTest::newRow("entry fields") << R"({"businessEntries":[{"id":"x","fields":"bad"}],"projects":[]})";
    QTest::newRow("entry fields list") << R"({"businessEntries":[{"id":"x","fields":[1]}]})";
    QTest::newRow("project row") << R"({"businessEntries":[],"projects":["p1"]})";
    QTest::newRow("records") << R"({"recentRecords":{"id":"r1"}})";
    QTest::newRow("recording row") << R"({"recordingRecords":[3]})";
  }

  void malformedRowKeepsDocument() {
    QFETCH(QString, document);
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", kPath, FakeReply::ok(workbenchJson()));
    auto work = workService(service);
    EnterpriseBusinessPageState state(inputsFor(work.get()), requestFor(QStringLiteral("permits")));
    awaitTask(state._load());
    // Counted after the good read, which gives two projects. The rows without a projects key would
    // give none if the bad document were adopted, so an equal count shows the earlier one is still
    // there.
    const int projects = state._workbench()->projects().size();
    service.on("GET", kPath, FakeReply::ok(json::parse(document)));
    awaitTask(state._load());
    // The user sees the state's fixed text here, whereas the 401 above passes on the service's own
    // message.
    QCOMPARE(state._error(), std::optional<QString>(QString::fromUtf16(EnterpriseBusinessPageState::kLoadFailedText)));
    QCOMPARE(state._workbench()->projects().size(), projects);
  }

  // Mend: a reload asked for during a load runs when that load ends.
  void reloadDuringLoadIsRemembered() {
    FakeService service;
    QVERIFY(service.start());
    // The delay keeps the first read under way while the second is asked for; without it the first
    // could be over and nothing would overlap.
    service.on("GET", kPath, FakeReply::ok(workbenchJson()).withDelay(200ms));
    auto work = workService(service);
    EnterpriseBusinessPageState state(inputsFor(work.get()), requestFor(QStringLiteral("permits")));
    // A QCoro task starts running when it is called, not when it is awaited, so the state is
    // already loading on the next line.
    auto first = state._load();
    QVERIFY(state._loading());
    auto second = state._load();
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    // Awaiting both tasks does not prove that the remembered read is over, so the loading flag is
    // waited for before counting.
    QTRY_VERIFY_WITH_TIMEOUT(!state._loading(), 10000);
    // Two is exact: one would mean the second request was lost.
    QCOMPARE(service.requestCount("GET", kPath), 2);
  }

  void lateAnswerAfterIdentityChange() {
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", kPath, FakeReply::ok(workbenchJson()).withDelay(100ms));
    auto work = workService(service);
    // Declared before the state, whose isCurrent reads it through a pointer until the state is
    // gone.
    bool current = true;
    EnterpriseBusinessPageState state(inputsFor(work.get(), &current), requestFor(QStringLiteral("permits")));
    auto load = state._load();
    // Both steps come before the answer, which is delayed by 100 ms. The read then finishes
    // normally on the wire, but its document belongs to an identity no longer current and must not
    // be adopted.
    current = false;
    state.identityChanged();
    awaitTask(std::move(load));
    QVERIFY(!state._workbench());
  }

  // Mend: "重试名称" asks again for a failed id even when the cache named it.
  void retryAsksAgainForCachedFailures() {
    int asked = 0;
    EnterpriseBusinessPageInputs inputs = inputsFor(nullptr);
    // The cache names every id, so the title is filled in even though the server's answer fails. A
    // retry that looked only for missing names would find nothing to do.
    inputs.onMaterialSnapshot = [](qint64 id) -> QCoro::Task<std::optional<archive::ArchiveMaterial>> {
      co_return material(id, QStringLiteral("缓存名"));
    };
    inputs.onMaterialMetadata = [&asked](qint64 id) -> QCoro::Task<archive::ArchiveMaterial> {
      ++asked;
      // Only the first call fails. The permits page links the single file 31, so the counter goes
      // up by one per attempt.
      if (asked == 1) throw work::EnterpriseWorkException(QStringLiteral("文件 机密.pdf 不可用"), 500);
      co_return material(id, QStringLiteral("服务器名"));
    };
    EnterpriseBusinessPageState state(std::move(inputs), requestFor(QStringLiteral("permits")));
    state.adoptWorkbench(work::EnterpriseWorkbench::fromJson(workbenchJson()));
    awaitTask(state._loadMaterialNames());
    QCOMPARE(state._materialTitle(31), QStringLiteral("缓存名"));
    QVERIFY(state._namesFailed());
    // The flag asks the server even for ids that already have a name. With it the second call is
    // made and the server's name replaces the cached one.
    awaitTask(state._loadMaterialNames(state.failedLinkedIds(), true));
    QCOMPARE(asked, 2);
    QCOMPARE(state._materialTitle(31), QStringLiteral("服务器名"));
    QVERIFY(!state._namesFailed());
  }

  void identityMismatchFails() {
    EnterpriseBusinessPageInputs inputs = inputsFor(nullptr);
    // Whatever is asked for, the answer is about file 999. Taking its name would label file 31
    // with another file's title, so the answer counts as a failure and the neutral title with the
    // number stays.
    inputs.onMaterialMetadata = [](qint64) -> QCoro::Task<archive::ArchiveMaterial> { co_return material(999, QStringLiteral("别的")); };
    EnterpriseBusinessPageState state(std::move(inputs), requestFor(QStringLiteral("permits")));
    state.adoptWorkbench(work::EnterpriseWorkbench::fromJson(workbenchJson()));
    awaitTask(state._loadMaterialNames());
    QVERIFY(state._namesFailed());
    QCOMPARE(state._materialTitle(31), QStringLiteral("附件 31"));
  }

  // Mend: closing a material view stacked on another restores the set below.
  void materialSetsStack() {
    EnterpriseBusinessPageState state(inputsFor(nullptr), requestFor(QStringLiteral("permits")));
    state.adoptWorkbench(work::EnterpriseWorkbench::fromJson(workbenchJson()));
    // The set comes with its project, so a pop has to bring back both. The set {41} pushed over it
    // has no project.
    state.pushMaterialSet({31, 32}, QStringLiteral("p1"));
    state.pushMaterialSet({41});
    QCOMPARE(state._materialSetFileIds(), QList<qint64>{41});
    state.popMaterialSet();
    QCOMPARE(state._materialSetFileIds(), (QList<qint64>{31, 32}));
    QCOMPARE(state._openedProjectId(), std::optional<QString>(QStringLiteral("p1")));
    state.adoptWorkbench(work::EnterpriseWorkbench::fromJson(workbenchJson()));
    // A set opened for a project is worked out again from each new document: p1 links 31, 32 and
    // 33, so 33 appears although only 31 and 32 were pushed.
    QCOMPARE(state._materialSetFileIds(), (QList<qint64>{31, 32, 33}));
  }

  // The pages over the workbench keep their content when a reload fails, with the failure above it;
  // the next good read, by that band's 重试, takes the band away.
  void aGoodReadTakesAwayTheBandOfAFailedOne_data() {
    // The column selects the page built in the test; the three share the same checks through their
    // state view and a reload function.
    QTest::addColumn<int>("page");
    QTest::newRow("runtime board") << 0;
    QTest::newRow("operation records") << 1;
    QTest::newRow("record entry") << 2;
  }
  void aGoodReadTakesAwayTheBandOfAFailedOne() {
    QFETCH(int, page);
    FakeService service;
    QVERIFY(service.start());
    bool failing = false;
    int reads = 0;
    // Only workbench reads are counted and can fail. The other lists always answer with an empty
    // page, so an error band can come only from the read under test.
    service.on("GET", kPath, [&failing, &reads](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) != QLatin1String("workbench")) {
        return FakeReply::ok(Json{{"items", Json::array()}, {"hasMore", false}});
      }
      ++reads;
      // A 409 is used because a 401 has its own meaning: loadAnd401 shows that it throws the
      // content away.
      if (failing) return FakeReply::error(409, QStringLiteral("开发服务模拟的故障（409）"), 409);
      return FakeReply::ok(workbenchJson());
    });
    const QString base = service.origin() + QStringLiteral("/api");
    const auto current = [] { return true; };
    QWidget window;
    window.resize(1280, 720);
    auto *layout = new QVBoxLayout(&window);
    kit::StateView *view = nullptr;
    // Hides the type of the page, so the steps after the branches are written once.
    std::function<QCoro::Task<>()> reload;
    if (page == 0) {
      auto *board = new RuntimeBoardPage(
          {QStringLiteral("ctx"), QStringLiteral("ent"), QStringLiteral("tok"), base, {}, {}, current});
      layout->addWidget(board);
      view = board->stateView();
      reload = [board] { return board->load(); };
    } else if (page == 1) {
      OperationRecordsPageSetup setup{QStringLiteral("ctx"), QStringLiteral("ent"), QStringLiteral("tok"), base};
      setup.isCurrent = current;
      auto *records = new OperationRecordsPage(std::move(setup));
      layout->addWidget(records);
      view = records->stateView();
      reload = [records] { return records->load(); };
    } else {
      EnterpriseRecordEntrySetup setup{QStringLiteral("ctx"), QStringLiteral("ent"), QStringLiteral("tok"), base};
      setup.isCurrent = current;
      auto *entry = new EnterpriseRecordEntryPage(std::move(setup));
      layout->addWidget(entry);
      view = entry->stateView();
      reload = [entry] { return entry->load(); };
    }
    window.show();
    // The test has not called reload yet: the page starts its first read by itself, and the
    // failure must come only after content is there to keep.
    QTRY_COMPARE(view->state(), kit::StateView::State::Content);
    failing = true;
    awaitTask(reload());
    QCOMPARE(view->state(), kit::StateView::State::Content);
    QCOMPARE(view->contentError(), QStringLiteral("开发服务模拟的故障（409）"));
    failing = false;
    // The button's name is built from the view's: the last six characters are cut off and the
    // suffix added, so a view named x-state would have x-content-retry. Renaming the view with an
    // ending of another length breaks this lookup.
    auto *retry = view->findChild<QPushButton *>(view->objectName().chopped(6) + QStringLiteral("-content-retry"));
    QVERIFY(retry && retry->isVisible());
    // Taken before the click. Without it the wait below could pass at once, as nothing is
    // refreshing until the retry has started its read.
    const int before = reads;
    retry->click();
    QTRY_VERIFY(reads > before && !view->isRefreshing());
    QTRY_COMPARE(view->contentError(), QString());
    QCOMPARE(view->state(), kit::StateView::State::Content);
  }

  // ---- page ----

  void pageLayout_data() {
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QSize>("size");
    for (const QString &domain : businessDomainKeys()) {
      // The fixture's actor is a manager, for whom layout has no tab, so the checks for a domain's
      // widgets cannot apply to it. managerOnLayoutSeesNoDomain covers that case.
      if (domain == QLatin1String("layout")) continue;
      QTest::newRow(qPrintable(domain + QStringLiteral(" wide"))) << domain << QSize(1280, 720);
      QTest::newRow(qPrintable(domain + QStringLiteral(" small"))) << domain << QSize(800, 600);
    }
  }
  void pageLayout() {
    QFETCH(QString, domain);
    QFETCH(QSize, size);
    FakeService service;
    QVERIFY(service.start());
    // Widgets that read lists of their own get an empty page instead of the workbench, which they
    // could not read as a list.
    service.on("GET", kPath, [](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == QLatin1String("workbench")) return FakeReply::ok(workbenchJson());
      return FakeReply::ok(Json{{"items", Json::array()}, {"hasMore", false}});
    });
    auto work = workService(service);
    EnterpriseBusinessParameters parameters;
    parameters.service = work.get();
    parameters.contextId = QStringLiteral("ctx");
    parameters.isCurrent = [] { return true; };
    parameters.onMaterialMetadata = [](qint64 id) -> QCoro::Task<archive::ArchiveMaterial> { co_return material(id, QStringLiteral("原件")); };
    EnterpriseBusinessOpeners openers;
    int projectOpened = 0;
    // Returns at once, as if the editor were opened and closed straight away; the page's reaction
    // to the closing is what counts.
    openers.projectEditor = [&projectOpened](QPointer<QWidget>, EnterpriseProjectOpening) -> QCoro::Task<> {
      ++projectOpened;
      co_return;
    };
    QWidget window;
    window.resize(size);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new EnterpriseBusinessScreen(parameters, requestFor(domain), openers);
    layout->addWidget(page);
    window.show();
    // Both conditions are needed: the loading flag alone is also false before the first read
    // begins.
    QTRY_VERIFY_WITH_TIMEOUT(page->state()._workbench() && !page->state()._loading(), 10000);
    page->rebuildNow();
    QCoreApplication::processEvents();
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("daily-domain-tabs")));
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("daily-domain-") + domain));
    // The fixture permits only viewing for waste and filling for each other domain that has a row
    // here.
    const bool fill = domain != QLatin1String("waste");
    QCOMPARE(page->findChild<QWidget *>(QStringLiteral("daily-action-row")) != nullptr, fill);
    if (domain == QLatin1String("permits")) {
      QVERIFY(page->findChild<QWidget *>(QStringLiteral("business-projects")));
      // s1 holds three events, and each gets a row, including those without a type.
      QCOMPARE(page->findChild<QWidget *>(QStringLiteral("business-sources"))->findChildren<QWidget *>(QRegularExpression("^source-row-")).size(), 3);
      page->chooseCreate(QStringLiteral("project"));
      QTRY_COMPARE(projectOpened, 1);
      // The page reads again once the editor is closed. The count of 2 also says that the permits
      // page had sent a single GET to this path until then.
      QTRY_COMPARE_WITH_TIMEOUT(service.requestCount("GET", kPath), 2, 10000);
    }
    if (domain == QLatin1String("operations")) {
      QVERIFY(page->findChild<QWidget *>(QStringLiteral("operations-deadlines")));
      QVERIFY(page->findChild<QWidget *>(QStringLiteral("operations-maintenance420")));
    }
    if (domain == QLatin1String("waste")) {
      QVERIFY(page->findChild<QWidget *>(QStringLiteral("waste-timeline-hazardous")));
      QVERIFY(page->findChild<QWidget *>(QStringLiteral("waste-unassigned")));
      QVERIFY(!page->findChild<QWidget *>(QStringLiteral("waste-assign-62")));  // view only
      QStringList texts;
      for (QLabel *label : page->findChild<QWidget *>(QStringLiteral("waste-summary"))->findChildren<QLabel *>()) texts << label->text();
      // 120 in and 80 out would make 40, but the opening stock is unknown, so the closing stock is
      // marked as unverified too and no figure is worked out.
      QVERIFY2(texts.contains(QStringLiteral("期初 待核实 · 入库 120 · 出库 80 · 结存 待核实")), qPrintable(texts.join('|')));
      QVERIFY(texts.contains(QStringLiteral("2024年（kg）")));
    }
    for (QAbstractItemModel *model : page->findChildren<QAbstractItemModel *>()) {
      // The tester examines a model when it is constructed and reports a broken rule as a test
      // failure. It lives for one turn of the loop, so it checks each model as it stands now.
      QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // Wrapped texts take their height over a few layout passes.
    QTRY_VERIFY_WITH_TIMEOUT(layoutFaults(&window).isEmpty(), 5000);
    VERIFY_LAYOUT(&window);
  }

  void managerOnLayoutSeesNoDomain() {
    // The state keeps layout as its domain for a manager, as domainsAndFilters shows, so the page
    // itself has to say that there is nothing to open.
    auto shown = show(requestFor(QStringLiteral("layout")));
    QVERIFY(shown->page->findChild<QWidget *>(QStringLiteral("business-no-domain")));
    QVERIFY(!shown->page->findChild<QWidget *>(QStringLiteral("daily-tab-layout")));
  }

  void createMenu_data() {
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("manager");
    QTest::addColumn<bool>("withOpeners");
    QTest::addColumn<QStringList>("values");
    // Smart creation needs both a manager and its opener; the worker's row drops it and keeps the
    // project.
    QTest::newRow("permits manager") << "permits" << true << true << QStringList{"smart", "project"};
    QTest::newRow("permits worker") << "permits" << false << true << QStringList{"project"};
    QTest::newRow("permits without openers") << "permits" << true << false << QStringList{};
    QTest::newRow("monitoring manager") << "monitoring" << true << true << QStringList{"smart", "monitoring_plan", "monitoring_report"};
    // A manager with every opener still gets no "smart" item here: operations does not offer it.
    QTest::newRow("operations") << "operations" << true << true << QStringList{"operating", "maintenance"};
    // The operating record is written in a screen supplied from outside and goes when its opener
    // does. Maintenance uses the page's own entry editor and stays.
    QTest::newRow("operations without record screen") << "operations" << true << false << QStringList{"maintenance"};
    QTest::newRow("facilities") << "facilities" << true << true << QStringList{"asset"};
    QTest::newRow("disclosure") << "disclosure" << false << true << QStringList{"disclosure_item"};
  }
  void createMenu() {
    QFETCH(QString, domain);
    QFETCH(bool, manager);
    QFETCH(bool, withOpeners);
    QFETCH(QStringList, values);
    EnterpriseBusinessOpeners openers;
    if (withOpeners) {
      openers.projectEditor = [](QPointer<QWidget>, EnterpriseProjectOpening) -> QCoro::Task<> { co_return; };
      openers.assetEditor = [](QPointer<QWidget>, EnterpriseAssetOpening) -> QCoro::Task<> { co_return; };
      openers.smartCreate = [](QPointer<QWidget>, EnterpriseSmartCreateOpening) -> QCoro::Task<> { co_return; };
      openers.operatingRecord = [](QPointer<QWidget>, EnterpriseOperatingRecordOpening) -> QCoro::Task<> { co_return; };
    }
    auto shown = show(requestFor(domain), openers, manager);
    QStringList got;
    for (const auto &item : shown->page->createItems()) got << item.first;
    QCOMPARE(got, values);
    // The button is there in every row, even for permits without openers, where the menu has no
    // items.
    QVERIFY(shown->page->findChild<QWidget *>(QStringLiteral("daily-create")));
  }

  // A surface opened from "新建" closes and the page loads and builds again: the focus it gave back
  // stays on the new "新建", not on whatever came next when the old one went.
  void aReloadAfterTheEditorKeepsTheFocusOnNew() {
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", kPath, [](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == QLatin1String("workbench"))
        return FakeReply::ok(workbenchJson());
      return FakeReply::ok(Json{{"items", Json::array()}, {"hasMore", false}});
    });
    auto work = workService(service);
    EnterpriseBusinessParameters parameters;
    parameters.service = work.get();
    parameters.contextId = QStringLiteral("ctx");
    parameters.isCurrent = [] { return true; };
    EnterpriseBusinessOpeners openers;
    openers.projectEditor = [](QPointer<QWidget>, EnterpriseProjectOpening) -> QCoro::Task<> { co_return; };
    QWidget window;
    window.resize(800, 600);
    auto *layout = new QVBoxLayout(&window);
    // Gives the focus another place to go. When a focused widget is destroyed Qt moves the focus
    // on, and with no other candidate the test could pass by accident.
    auto *before = new QPushButton(QStringLiteral("前一个"), &window);
    layout->addWidget(before);
    auto *page = new EnterpriseBusinessScreen(parameters, requestFor(QStringLiteral("permits")), openers);
    layout->addWidget(page);
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only in an active window, so the focus checks mean nothing
    // before this.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY_WITH_TIMEOUT(page->state()._workbench() && !page->state()._loading(), 10000);
    page->rebuildNow();
    // The guarded pointer turns null when this button is destroyed, which is how the test knows
    // below that the page was really rebuilt and the focus is not just still on the old button.
    QPointer<QWidget> create = page->findChild<QWidget *>(QStringLiteral("daily-create"));
    QVERIFY(create);
    create->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(create->hasFocus());
    page->chooseCreate(QStringLiteral("project"));
    QTRY_VERIFY_WITH_TIMEOUT(!create, 10000);  // built again after the reload
    QTRY_VERIFY_WITH_TIMEOUT(!page->state()._loading(), 10000);
    // Compared by name, since the button is a new object. No focus at all gives an empty string
    // and a readable failure instead of a null access.
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                 QStringLiteral("daily-create"));
  }

  void readOnlyHasNoCreateRow() {
    EnterpriseBusinessRequest request = requestFor(QStringLiteral("disclosure"));
    // The fixture lets this actor fill disclosure, so only the read-only flag can be what removes
    // the row.
    request.readOnly = true;
    auto shown = show(request);
    QVERIFY(!shown->page->findChild<QWidget *>(QStringLiteral("daily-action-row")));
    QVERIFY(!shown->page->state()._canFill());
  }

  void responsibilityLine() {
    EnterpriseBusinessRequest request = requestFor(QStringLiteral("permits"));
    request.responsibility = json::parse(R"({"business":"operations","objectType":"enterprise","objectId":"*"})");
    auto shown = show(request);
    QCOMPARE(shown->page->state()._domain(), QStringLiteral("operations"));
    QCOMPARE(shown->page->state().domainEntries().size(), 1);  // "*" narrows nothing
    auto *all = shown->page->findChild<QPushButton *>(QStringLiteral("business-all-objects"));
    QVERIFY(all);
    all->click();
    // Clearing the responsibility widens the list but does not send the user back to permits, the
    // domain first asked for.
    QVERIFY(!shown->page->state()._responsibility());
    QCOMPARE(shown->page->state()._domain(), QStringLiteral("operations"));
  }

  void referenceModes_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shown");
    QTest::newRow("project") << "project" << "p1" << "project-card-p1";
    QTest::newRow("entry") << "business_entry" << "m1" << "entry-card-m1";
    // s1 is a source summary and is shown as a source card, not an entry card, although it is
    // referenced in the same way as m1.
    QTest::newRow("source entry") << "business_entry" << "s1" << "source-card-s1";
    QTest::newRow("asset") << "asset" << "o1" << "business-assets";
    QTest::newRow("gone") << "business_entry" << "gone" << "business-reference-missing";
    // m1 exists, but the kind is not known, so a valid id alone is not enough to show anything.
    QTest::newRow("odd kind") << "case" << "m1" << "business-reference-missing";
  }
  void referenceModes() {
    QFETCH(QString, kind);
    QFETCH(QString, id);
    QFETCH(QString, shown);
    // s1 belongs to permits and is asked for there; every other row, the project included, starts
    // from operations.
    EnterpriseBusinessRequest request = requestFor(kind == QLatin1String("business_entry") && id == QLatin1String("s1")
                                                        ? QStringLiteral("permits")
                                                        : QStringLiteral("operations"));
    request.referenceKind = kind;
    request.referenceId = id;
    auto page = show(request);
    QVERIFY2(page->page->findChild<QWidget *>(shown), qPrintable(shown));
    // A page opened on a reference shows that one thing: no tabs to leave it by, no creation row,
    // and not the list of sources.
    QVERIFY(!page->page->findChild<QWidget *>(QStringLiteral("daily-domain-tabs")));
    QVERIFY(!page->page->findChild<QWidget *>(QStringLiteral("daily-action-row")));
    QVERIFY(!page->page->findChild<QWidget *>(QStringLiteral("business-sources")));
  }

  // 环保设施's 排口与设备 list sits in the scrolling page: it scrolls with the page, not by itself.
  void facilitiesListScrollsWithThePage() {
    auto shown = show(requestFor(QStringLiteral("facilities")));
    auto *board = shown->page->findChild<EnterpriseRuntimeBoard *>(QStringLiteral("business-assets"));
    QVERIFY(board);
    QCOMPARE(board->tree()->view()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  }

  // The operating record screen reloads the page only when something was written.
  void operatingRecordReloadsOnWrites() {
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", kPath, FakeReply::ok(workbenchJson()));
    service.on("POST", kPath, FakeReply::ok(Json{{"id", "r9"}}));
    auto work = workService(service);
    EnterpriseBusinessParameters parameters;
    parameters.service = work.get();
    parameters.contextId = QStringLiteral("ctx");
    parameters.isCurrent = [] { return true; };
    bool save = false;
    // The same object the page was given, so the write below goes through the page's own service,
    // as a real record screen's would.
    work::EnterpriseWorkService *lent = work.get();
    EnterpriseBusinessOpeners openers;
    std::optional<EnterpriseOperatingRecordOpening> opened;
    openers.operatingRecord = [&](QPointer<QWidget>, EnterpriseOperatingRecordOpening opening) -> QCoro::Task<> {
      opened = opening;
      // One opener plays both visits: the first closes without writing, the second saves a draft
      // before it closes.
      if (save) (void)co_await lent->saveRecord(Json{{"status", "draft"}});
    };
    EnterpriseBusinessScreen page(parameters, requestFor(QStringLiteral("operations")), openers);
    QTRY_VERIFY_WITH_TIMEOUT(page.state()._workbench() && !page.state()._loading(), 10000);
    const int loads = service.requestCount("GET", kPath);
    awaitTask(page._operatingRecord(std::nullopt, json::parse(R"({"id":"r2"})")));
    QCOMPARE(opened->recordId, std::optional<QString>(QStringLiteral("r2")));
    // Nothing was posted, so closing the screen must not cost a read.
    QCOMPARE(service.requestCount("GET", kPath), loads);
    save = true;
    awaitTask(page._operatingRecord());
    QTRY_COMPARE_WITH_TIMEOUT(service.requestCount("GET", kPath), loads + 1, 10000);
  }

  // Smart creation: managers only, the domain fixed at opening, every operation sends it.
  void smartCreation() {
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", kPath, [](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == QLatin1String("workbench")) return FakeReply::ok(workbenchJson());
      // The "x" is no job object and is dropped when the list is read, which is why one job is
      // expected out of two.
      return FakeReply::ok(Json{{"jobs", Json::array({Json{{"id", "j1"}}, "x"})}});
    });
    auto work = workService(service);
    EnterpriseBusinessParameters parameters;
    parameters.service = work.get();
    parameters.contextId = QStringLiteral("ctx");
    parameters.isCurrent = [] { return true; };
    std::optional<EnterpriseSmartCreateOpening> opened;
    EnterpriseBusinessOpeners openers;
    openers.smartCreate = [&](QPointer<QWidget>, EnterpriseSmartCreateOpening opening) -> QCoro::Task<> {
      opened = opening;
      co_return;
    };
    EnterpriseBusinessScreen page(parameters, requestFor(QStringLiteral("monitoring")), openers);
    QTRY_VERIFY_WITH_TIMEOUT(page.state()._workbench() && !page.state()._loading(), 10000);
    awaitTask(page._smartCreate());
    QVERIFY(opened);
    QCOMPARE(opened->title, QStringLiteral("环境检测智能新建"));
    // The page moves to another domain while the opening is still held. The job list must go on
    // asking for monitoring; taking the domain from the page at call time would list another
    // domain's jobs.
    page.state()._selectDomain(QStringLiteral("permits"));
    const QList<Json> jobs = awaitTask(opened->listJobs());
    QCOMPARE(jobs.size(), 1);
    const QList<ServerRequest> sent = service.requests("GET", kPath);
    QCOMPARE(sent.last().queryValue(QStringLiteral("domain")), QStringLiteral("monitoring"));
    // A worker cannot open it, even when asked directly.
    opened.reset();
    page.state().adoptWorkbench(work::EnterpriseWorkbench::fromJson(workbenchJson(false)));
    awaitTask(page._smartCreate());
    QVERIFY(!opened);
  }

  // The entry editor opens in the detail surface; closing it, saved or not, reloads the page. An
  // entry that may not be revised, and a read-only page, never open it.
  void editorClosingReloads() {
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", kPath, FakeReply::ok(workbenchJson()));
    auto work = workService(service);
    EnterpriseBusinessParameters parameters;
    parameters.service = work.get();
    parameters.contextId = QStringLiteral("ctx");
    parameters.isCurrent = [] { return true; };
    QWidget window;
    window.resize(1280, 720);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new kit::Navigator;
    navigator->setRoot(true);
    layout->addWidget(navigator);
    // No openers are passed: the entry editor is the page's own and opens in the navigator that
    // holds the page.
    auto *page = new EnterpriseBusinessScreen(parameters, requestFor(QStringLiteral("disclosure")));
    navigator->push(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(page->state()._workbench() && !page->state()._loading(), 10000);
    const int loads = service.requestCount("GET", kPath);
    // d1 has no canRevise, so the call returns without opening a surface. The request count at the
    // end also shows that it caused no reload.
    awaitTask(page->_entry(QStringLiteral("disclosure_item"), std::nullopt, json::parse(R"({"id":"d1","domain":"disclosure"})")));
    QVERIFY(!businessDetailSessionOf(navigator));
    bool closed = false;
    // Run detached because _entry does not finish until the surface is closed, and awaiting it
    // here would block the step that closes it. The lambda takes its pointers as parameters, not
    // captures: parameters are copied into the coroutine frame, while captures would go with the
    // temporary lambda at the first suspension.
    async::runDetached([](EnterpriseBusinessScreen *page, bool *closed) -> QCoro::Task<> {
      co_await page->_entry(QStringLiteral("disclosure_item"));
      *closed = true;
    }(page, &closed));
    QTRY_VERIFY(businessDetailSessionOf(navigator));
    QTRY_VERIFY(window.findChild<QWidget *>(QStringLiteral("business-entry-page")));
    businessDetailSessionOf(navigator)->back();
    QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
    // Counted without waiting: the reload is part of _entry, so its request has been sent by the
    // time closed is set.
    QCOMPARE(service.requestCount("GET", kPath), loads + 1);
  }

  void tabsSelectAndNotCurrent() {
    bool current = true;
    EnterpriseBusinessParameters parameters;
    parameters.contextId = QStringLiteral("ctx");
    parameters.isCurrent = [&current] { return current; };
    QWidget window;
    window.resize(1280, 720);
    auto *layout = new QVBoxLayout(&window);
    auto *page = new EnterpriseBusinessScreen(parameters, requestFor(QStringLiteral("permits")));
    layout->addWidget(page);
    // A worker this time, for whom layout does have a tab; for a manager the same document gives
    // none.
    page->state().adoptWorkbench(work::EnterpriseWorkbench::fromJson(workbenchJson(false)));
    page->rebuildNow();
    window.show();
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("daily-tab-layout"))->isHidden() == true);
    auto *tab = page->findChild<QPushButton *>(QStringLiteral("daily-tab-disclosure"));
    QVERIFY(tab);
    tab->click();
    // The state changes with the click itself; the widgets of the new domain are looked for only
    // after the rebuild.
    QCOMPARE(page->state()._domain(), QStringLiteral("disclosure"));
    page->rebuildNow();
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("daily-domain-disclosure")));
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("daily-filters")));
    current = false;
    // Flipping the bool tells nobody: the state has to be told, and the rebuilt page then shows
    // the notice in place of its content. The window is already shown, so isVisible is a real
    // check.
    page->state().identityChanged();
    page->rebuildNow();
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("business-not-current"))->isVisible());
  }
};

// Supplies the main function. The moc file is included after it because the class with Q_OBJECT is
// declared in this source file and not in a header.
VELTRO_TEST_MAIN(BusinessPageTest)
#include "business_page_test.moc"

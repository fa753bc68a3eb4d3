// The permit check screen over the real repository against the fake service: the checklist
// tables, rows and their filters, the header texts, history, evidence and the checklist address,
// overlapping loads (only the newest applies), failures, the supplement and the layout.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "outcome.h"
#include "archive/services/environmental_archive_repository.h"
#include "inspection/services/permit_check_repository.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"
#include "inspection/widgets/permit_check_screen.h"
#include "kit/app_dropdown.h"
#include "kit/app_menu.h"
#include "kit/chip.h"
#include "kit/navigator.h"
#include "inspection/screens/inspection_entries.h"
#include "app_context.h"
#include "veltro_build_config.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace std::chrono_literals;
using namespace veltro;
using namespace veltro::inspection;
using namespace veltro::test;

namespace {

// The same id goes into the signed-in context, the work service, the repository and the workbench
// entry, so that they all name one identity.
const QString kContext = QStringLiteral("org_member:3");

// Builds one checklist entry as the service sends it. The extra keys are copied last, so one named
// "number" or "state" replaces the argument of that name.
Json item(int number, const char *state, Json extra = Json::object()) {
  Json out = {{"number", number}, {"state", state}};
  for (auto it = extra.begin(); it != extra.end(); ++it) out[it.key()] = it.value();
  return out;
}

// A work's review with two batches: an older one and the AI's over items in every state.
Json workReview(const char *name) {
  // Several tests depend on this exact list. The chips expect 9 items in all, 4 needing attention
  // (11, 20, 22, 30) and 1 lacking evidence (25). Rows are also read by position, so item 37 has
  // to stay at index 6. Item 2 comes last and carries the note and the two quotes that the
  // evidence and layout tests open.
  Json newer = Json::array({item(1, "ok", {{"confirmed", true}}), item(11, "needs_site"), item(20, "issue"),
                            item(22, "issue"), item(25, "needs_evidence"), item(30, "needs_site"),
                            item(37, "pending"), item(43, "not_applicable"),
                            item(2, "ok", {{"note", "许可证在有效期内"},
                                           {"evidence", Json::array({Json{{"fileId", 5}, {"location", "第2页"}, {"quote", "有效期至2028年"}},
                                                                     Json{{"fileId", 6}, {"location", ""}, {"quote", "延续申请"}}})}})});
  // Batches run from old to new, so "b1" has index 0 and "b2" index 1. The newer one lists a name
  // for file 5 but none for file 6, which is quoted too; this gives the evidence test both a named
  // and an unnamed source.
  return {{"targetName", name},
          {"batches", Json::array({Json{{"id", "b1"}, {"createdAt", "2026-11-01T02:00:00Z"}, {"origin", "manual"},
                                        {"items", Json::array({item(1, "ok")})}},
                                   Json{{"id", "b2"}, {"createdAt", "2026-12-15T01:30:00Z"}, {"origin", "app_ai"},
                                        {"files", Json::array({Json{{"fileId", 5}, {"name", "排污许可证.pdf"}}})},
                                        {"items", newer}}})}};
}

}  // namespace

// Qt Test runs the functions on one object, so what a test changes in these members stays until
// init() sets it back. The fake's handlers read the members while answering: a test shapes a reply
// by assigning to them before the load, or between two loads.
class PermitCheckScreenTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<auth::Harness> m_harness;
  std::unique_ptr<QWidget> m_host;
  // Owned by m_host, its parent widget, and valid until cleanup(). theWorkbenchOpensIt leaves it
  // null, so state(), find(), shown() and text() can't be used there.
  PermitCheckScreen *m_screen = nullptr;
  // The body of the works reply, edited in place by tests that want a later load to bring
  // something else.
  Json m_works;
  // The one node in the workbench reply. It has no "result" by default, so the single result comes
  // from the work in m_works.
  Json m_procedures;
  // With 200 the fake sends m_works; any other value turns the reply into an error with that
  // status.
  int m_worksStatus = 200;
  // Read when a request is handled, so a request already being answered keeps its delay after the
  // member changes. theNewestLoadWins is built on this.
  std::chrono::milliseconds m_overviewDelay{0};
  bool m_current = true;
  // Collects what the screen asks to open, in order, instead of opening it.
  QList<archive::ArchiveMaterial> m_opened;

  // Needs the harness that init() started, as the archive repository is given its auth object. The
  // callbacks capture this, so changing m_current later changes what an open screen is told.
  PermitCheckInputs inputs(bool selfCheck = false) {
    auto workService = std::make_shared<work::EnterpriseWorkService>(kContext, QStringLiteral("12"), QStringLiteral("tok-1"));
    auto archive = std::make_shared<archive::ApiEnvironmentalArchiveRepository>(*m_harness->auth);
    PermitCheckInputs in;
    in.repository = std::make_shared<EnterprisePermitCheckRepository>(workService, QStringLiteral("12"), kContext, archive);
    in.workspaceName = QStringLiteral("绿源工作区");
    in.isCurrent = [this] { return m_current; };
    in.selfCheck = selfCheck;
    in.openMaterial = [this](const archive::ArchiveMaterial &material) { m_opened.append(material); };
    in.checklistAddress = QStringLiteral("https://example.gov.cn/checklist.pdf");
    return in;
  }
  // Callers wait for loading() to fall right after this returns, so they count on the screen
  // having begun its first load by then.
  void open(PermitCheckInputs in, QSize size = QSize(1280, 720)) {
    m_host = account_views::makeHost(size);
    m_screen = new PermitCheckScreen(std::move(in), m_host.get());
    m_screen->resize(size);
    m_host->show();
    m_screen->show();
    // Watches the model for the rest of the test and reports a broken signal or index rule as a
    // test failure, including during filter and batch changes. It is a child of the screen and is
    // deleted with it.
    new QAbstractItemModelTester(m_screen->itemModel(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 m_screen);
  }
  PermitCheckState &state() { return m_screen->state(); }
  // Returns null when no child has both this object name and this type. Tests that click the
  // result directly therefore need the widget to exist.
  template <class T = QWidget>
  T *find(const QString &name) {
    return m_screen->findChild<T *>(name);
  }
  // Asks whether the widget would be visible within the screen, whatever the state of the window
  // above it. A missing widget counts as not shown, so a negated check also passes when the name
  // doesn't exist.
  bool shown(const QString &name) {
    QWidget *widget = find(name);
    return widget && widget->isVisibleTo(m_screen);
  }
  // Tries a label first, then a button or chip. An unknown name gives an empty string, so a
  // comparison with real text fails instead of crashing.
  QString text(const QString &name) {
    auto *label = find<QLabel>(name);
    if (label) return label->text();
    auto *button = find<QAbstractButton>(name);
    return button ? button->text() : QString();
  }
  // Reads the numbers from the model after filtering, in display order, so comparisons check the
  // order as well as the selection.
  QStringList shownNumbers() {
    QStringList out;
    for (const PermitCheckItem &entry : m_screen->itemModel()->entries()) out << QString::number(entry.number);
    return out;
  }
  // Counts the workbench requests received so far. Tests compare it with an earlier count to see
  // whether a load has reached the fake.
  int overviewRequests() {
    int count = 0;
    for (const auto &request : m_harness->svc.requests())
      if (request.path.endsWith(QStringLiteral("environmental_inspection_workbench.php"))) ++count;
    return count;
  }

 private Q_SLOTS:
  void init() {
    // Emptied before the harness starts, so a test doesn't begin with file metadata kept from an
    // earlier one.
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_harness = std::make_unique<auth::Harness>();
    // When this fails, Qt Test skips the test function, so no test runs against a harness that
    // isn't up.
    QVERIFY(m_harness->start());
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"),
                      auth::contextJson(kContext, QStringLiteral("3"), QStringLiteral("绿源")));
    // One editable work with the two-batch review. Together with a procedures node that has no
    // result, this makes exactly one result, as rowsAndFilters expects.
    m_works = {{"works", Json::array({Json{{"id", 7}, {"canEdit", true}, {"fields", {{"permitReview", workReview("绿源环保")}}}}})}};
    m_procedures = {{"key", "procedures"}, {"state", "completed"}};
    m_worksStatus = 200;
    m_overviewDelay = 0ms;
    m_current = true;
    m_opened.clear();
    m_harness->svc.on("GET", auth::apiPath("enterprise_workflows.php"), [this](const server::ServerRequest &) {
      if (m_worksStatus != 200) return FakeReply::error(m_worksStatus, QStringLiteral("服务暂不可用"), m_worksStatus);
      return FakeReply::ok(m_works);
    });
    m_harness->svc.on("GET", auth::apiPath("environmental_inspection_workbench.php"), [this](const server::ServerRequest &) {
      return FakeReply::ok({{"contractVersion", "inspection.workbench.v1"}, {"nodes", Json::array({m_procedures})}})
          .withDelay(m_overviewDelay);
    });
  }
  // The host goes first and takes the screen with it, because the screen's repository refers to
  // the harness's auth object. The raw pointer is then cleared, since it would dangle.
  void cleanup() {
    m_host.reset();
    m_screen = nullptr;
    m_harness.reset();
  }

  // Many rows sit on both sides of a boundary. Items 14 and 15 share category 1 but move from page
  // 3 to 4, while 20 and 21 share page 5 but move from category 2 to 3; category and page have to
  // be looked up separately.
  void theChecklistTables_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("page");
    QTest::newRow("1") << 1 << 0 << 1;
    QTest::newRow("3") << 3 << 0 << 1;
    QTest::newRow("4") << 4 << 0 << 2;
    QTest::newRow("9") << 9 << 0 << 2;
    QTest::newRow("10") << 10 << 1 << 3;
    QTest::newRow("14") << 14 << 1 << 3;
    QTest::newRow("15") << 15 << 1 << 4;
    QTest::newRow("19") << 19 << 1 << 5;
    QTest::newRow("20 noise alone") << 20 << 2 << 5;
    QTest::newRow("21") << 21 << 3 << 5;
    QTest::newRow("26") << 26 << 3 << 6;
    QTest::newRow("31") << 31 << 3 << 6;
    QTest::newRow("32") << 32 << 4 << 7;
    QTest::newRow("37") << 37 << 4 << 8;
    QTest::newRow("43") << 43 << 4 << 9;
    QTest::newRow("44") << 44 << 4 << 9;
  }
  void theChecklistTables() {
    QFETCH(int, number);
    QFETCH(int, category);
    QFETCH(int, page);
    // Compared as an optional, so a number without a category fails the comparison and is not
    // dereferenced.
    QCOMPARE(permitItemCategory(number), std::optional<int>(category));
    QCOMPARE(permitChecklistPage(number), page);
    QVERIFY(!permitChecklistText(number).isEmpty());
  }

  void theTablesEndAtTheChecklist() {
    QCOMPARE(permitChecklistText(1), QStringLiteral("是否取得排污许可证排放污染物"));
    QCOMPARE(permitChecklistText(20), QStringLiteral("工业噪声是否超过排放标准"));
    QCOMPARE(permitChecklistText(44), QStringLiteral("工业噪声自行监测结果是否按规定公开"));
    // 0 and 45 are the direct neighbours of the valid range 1 to 44. Outside it the text is empty,
    // the category is absent and the page is 0.
    for (int outside : {0, 45, -1}) {
      QVERIFY(permitChecklistText(outside).isEmpty());
      QVERIFY(!permitItemCategory(outside));
      QCOMPARE(permitChecklistPage(outside), 0);
    }
    int noise = 0;
    // An absent category compares unequal to 2 and adds nothing. The total of 1 shows that item 20
    // has the noise category to itself.
    for (int n = 1; n <= kPermitChecklistSize; ++n) noise += permitItemCategory(n) == 2 ? 1 : 0;
    QCOMPARE(noise, 1);
    QCOMPARE(permitStateLabel(QStringLiteral("needs_site")), QStringLiteral("待现场核实"));
    // A state the table doesn't know, or no state at all, reads as "待检查" instead of showing a raw
    // code or a blank.
    QCOMPARE(permitStateLabel(QStringLiteral("unknown")), QStringLiteral("待检查"));
    QCOMPARE(permitStateLabel(QString()), QStringLiteral("待检查"));
  }

  // Times are shown at UTC+8. 18:10Z becomes 02:10 on the next day, so the date has to be
  // converted along with the hour. A time without a zone is shown unshifted, and anything that
  // can't be read as a time gives an empty string.
  void theTimeAndTheAddress_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("utc +8") << Json("2026-12-15T01:30:00Z") << QStringLiteral("2026-12-15 09:30");
    QTest::newRow("utc crosses the day") << Json("2026-12-15T18:10:00.000Z") << QStringLiteral("2026-12-16 02:10");
    QTest::newRow("no zone as is") << Json("2026-06-30T08:00:00") << QStringLiteral("2026-06-30 08:00");
    QTest::newRow("offset") << Json("2026-06-30T08:00:00+08:00") << QStringLiteral("2026-06-30 08:00");
    QTest::newRow("unreadable") << Json("昨天") << QString();
    QTest::newRow("a number") << Json(5) << QString();
  }
  void theTimeAndTheAddress() {
    QFETCH(Json, value);
    QFETCH(QString, shown);
    QCOMPARE(permitTimeText(&value), shown);
  }

  void onlyAnHttpsAddressOpens_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("url");
    QTest::newRow("https") << QStringLiteral("https://example.gov.cn/list.pdf")
                           << QStringLiteral("https://example.gov.cn/list.pdf#page=9");
    QTest::newRow("http refused") << QStringLiteral("http://example.gov.cn/list.pdf") << QString();
    QTest::newRow("file refused") << QStringLiteral("file:///etc/passwd") << QString();
    QTest::newRow("javascript refused") << QStringLiteral("javascript:alert(1)") << QString();
    QTest::newRow("empty") << QString() << QString();
  }
  void onlyAnHttpsAddressOpens() {
    QFETCH(QString, address);
    QFETCH(QString, url);
    // Item 43 is on page 9, which is where the "#page=9" of the expected address comes from.
    const QUrl out = permitChecklistPageUrl(address, permitChecklistPage(43));
    // A refused address comes back as an invalid URL; it is mapped to an empty string so one
    // column can describe both outcomes.
    QCOMPARE(out.isValid() ? out.toString() : QString(), url);
  }

  void rowsAndFilters() {
    open(inputs());
    QTRY_VERIFY(!state().loading());
    QCOMPARE(state().results().size(), 1);
    // The last batch opens; the header names the target and the time of that batch.
    QCOMPARE(state().batchIndex(), 1);
    QCOMPARE(text(QStringLiteral("permit-check-target")), QStringLiteral("绿源环保"));
    // The procedures node has no result, hence the pending wording. The time is that of the opened
    // batch: 01:30Z plus eight hours is 09:30.
    QCOMPARE(text(QStringLiteral("permit-check-status")), QStringLiteral("自动核查待完成 · 最近记录 2026-12-15 09:30"));
    QCOMPARE(text(QStringLiteral("permit-check-filter-all")), QStringLiteral("全部 9"));
    // Attention covers "issue" (20, 22) and "needs_site" (11, 30). Item 25, "needs_evidence", is
    // counted by the next chip, and the pending and not applicable items by neither.
    QCOMPARE(text(QStringLiteral("permit-check-filter-attention")), QStringLiteral("需关注 4"));
    QCOMPARE(text(QStringLiteral("permit-check-filter-evidence")), QStringLiteral("待补资料 1"));
    QCOMPARE(m_screen->grid()->tileCount(), 9);
    // Subtitles: a confirmed item, an AI suggestion, a pending item without suffix.
    const QList<PermitCheckItem> items = m_screen->itemModel()->entries();
    // Rows keep the order of the batch and are not sorted by number: index 1 is item 11, index 6
    // is item 37 and item 2 comes last.
    QCOMPARE(items[0].title, QStringLiteral("1. 是否取得排污许可证排放污染物"));
    QCOMPARE(items[0].subtitle, QStringLiteral("已核对 · 人工已确认"));
    QCOMPARE(items[1].subtitle, QStringLiteral("待现场核实 · AI建议"));
    QCOMPARE(items[6].subtitle, QStringLiteral("待检查"));
    // The key joins batch id and item number, so item 1 of "b1" and item 1 of "b2" are separate
    // rows with separate expanded states.
    QCOMPARE(items[0].key, QStringLiteral("b2-1"));

    // "需关注", clicked twice, stays; category "固体废物" narrows it, while the chips count all.
    find<QAbstractButton>(QStringLiteral("permit-check-filter-attention"))->click();
    // The second click must not switch the filter off, as it would on an ordinary toggle.
    find<QAbstractButton>(QStringLiteral("permit-check-filter-attention"))->click();
    QCOMPARE(state().stateFilter(), PermitCheckState::StateFilter::Attention);
    QCOMPARE(shownNumbers(), (QStringList{QStringLiteral("11"), QStringLiteral("20"), QStringLiteral("22"), QStringLiteral("30")}));
    auto *category = find<kit::AppDropdownButton>(QStringLiteral("permit-check-category"));
    // Menu values are one above the category, because 0 stands for all categories: 4 selects
    // category 3, and 3 further down selects category 2.
    Q_EMIT category->menuButton()->selected(QVariant(4));  // the entry of "固体废物"
    QCOMPARE(state().category(), std::optional<int>(3));
    // Of the attention items 11, 20, 22 and 30, category 3 holds 22 and 30; item 11 belongs to
    // category 1 and item 20 to category 2.
    QCOMPARE(shownNumbers(), (QStringList{QStringLiteral("22"), QStringLiteral("30")}));
    QCOMPARE(text(QStringLiteral("permit-check-filter-attention")), QStringLiteral("需关注 4"));
    QVERIFY(find<kit::Chip>(QStringLiteral("permit-check-filter-attention"))->isSelected());
    // "全部" clears only the state filter; "噪声" holds item 20 alone.
    find<QAbstractButton>(QStringLiteral("permit-check-filter-all"))->click();
    QCOMPARE(state().stateFilter(), PermitCheckState::StateFilter::None);
    QCOMPARE(state().category(), std::optional<int>(3));
    Q_EMIT category->menuButton()->selected(QVariant(3));  // "噪声"
    QCOMPARE(shownNumbers(), QStringList{QStringLiteral("20")});
    // The category is still noise, and its one item is an "issue", so both filters together leave
    // nothing. Choosing all categories next keeps the evidence filter and brings up item 25.
    find<QAbstractButton>(QStringLiteral("permit-check-filter-evidence"))->click();
    QCOMPARE(shownNumbers(), QStringList());
    Q_EMIT category->menuButton()->selected(QVariant(0));  // "全部分类"
    QCOMPARE(shownNumbers(), QStringList{QStringLiteral("25")});
  }

  void evidenceHistoryAndChecklist() {
    open(inputs());
    QTRY_VERIFY(!state().loading());
    // Item 2 opened: the note, a named quote, an unnamed one, and the page link.
    find<QAbstractButton>(QStringLiteral("permit-item-2-toggle"))->click();
    QVERIFY(shown(QStringLiteral("permit-item-2-note")));
    QVERIFY(state().isExpanded(QStringLiteral("b2-2")));
    const PermitCheckItem two = m_screen->itemModel()->entry(m_screen->itemModel()->rowOf(QStringLiteral("b2-2")));
    QCOMPARE(two.evidence.size(), 2);
    // File 5 has a name in the batch's file list and a location, and the two are joined. File 6
    // has neither, so the title falls back to the id, with no separator left over.
    QCOMPARE(two.evidence[0].title, QStringLiteral("排污许可证.pdf · 第2页"));
    QCOMPARE(two.evidence[1].title, QStringLiteral("原件6"));
    QCOMPARE(text(QStringLiteral("permit-item-2-checklist")), QStringLiteral("清单依据 · 第1页"));
    QVERIFY(find<QPushButton>(QStringLiteral("permit-item-2-checklist"))->isEnabled());
    // Evidence widgets are numbered from 0, so this is the second quote, the one from file 6.
    auto *quote = find(QStringLiteral("permit-item-2-evidence-1"));
    QVERIFY(quote && quote->isVisibleTo(m_screen));
    // Return on the focusable quote has to open the material just as a click would; the callback
    // receives the file id and the fallback name.
    QTest::keyClick(quote, Qt::Key_Return);
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened[0].fileId, 6);
    QCOMPARE(m_opened[0].displayName, QStringLiteral("原件6"));

    // History: two batches, newest first; the older one shows one item and clears the state filter.
    QVERIFY(shown(QStringLiteral("permit-check-history")));
    const QList<PermitHistoryEntry> history = m_screen->historyEntries();
    QCOMPARE(history.size(), 2);
    // The list is newest first, but the numbers count from the oldest batch, so the top entry is
    // record 2.
    QCOMPARE(history[0].label, QStringLiteral("2026-12-15 · 历史记录 2"));
    QCOMPARE(history[1].label, QStringLiteral("2026-11-01 · 历史记录 1"));
    // Set so that the switch to the older batch has a state filter to clear.
    find<QAbstractButton>(QStringLiteral("permit-check-filter-attention"))->click();
    // The menu value is the row in the history list, not the batch index: row 1 is the older
    // batch, which has index 0.
    Q_EMIT find<kit::AppPopupMenuButton>(QStringLiteral("permit-check-history"))->selected(QVariant(1));
    QCOMPARE(state().batchIndex(), 0);
    QCOMPARE(state().stateFilter(), PermitCheckState::StateFilter::None);
    QCOMPARE(shownNumbers(), QStringList{QStringLiteral("1")});
    // The older batch holds a single "ok" item, and a state chip with nothing to count is hidden.
    QVERIFY(!shown(QStringLiteral("permit-check-filter-attention")));
    // Back to the newer batch: the opened tile is still open.
    Q_EMIT find<kit::AppPopupMenuButton>(QStringLiteral("permit-check-history"))->selected(QVariant(0));
    QVERIFY(shown(QStringLiteral("permit-item-2-note")));
  }

  void theAutomaticResultComesFirst_data() {
    QTest::addColumn<bool>("stale");
    QTest::addColumn<QString>("status");
    QTest::newRow("fresh") << false << QStringLiteral("精准核查结果 · 2026-12-18 14:20");
    QTest::newRow("stale") << true << QStringLiteral("资料已更新，等待自动复查 · 2026-12-18 14:20");
  }
  void theAutomaticResultComesFirst() {
    QFETCH(bool, stale);
    QFETCH(QString, status);
    // Set before open(), as the first load has to find it. The result brings a review of its own,
    // which is placed ahead of the work's and makes two results; 06:20Z is shown as 14:20.
    m_procedures["stale"] = stale;
    m_procedures["result"] = {{"generatedAt", "2026-12-18T06:20:00Z"},
                              {"permitReview", {{"batches", Json::array({Json{{"id", "a"}, {"createdAt", "2026-12-18T06:20:00Z"},
                                                                              {"origin", "app_ai"}, {"items", Json::array({item(43, "ok")})}}})}}}};
    open(inputs());
    QTRY_VERIFY(!state().loading());
    QCOMPARE(state().results().size(), 2);
    QCOMPARE(text(QStringLiteral("permit-check-status")), status);
    // No "targetName": the workspace name.
    QCOMPARE(text(QStringLiteral("permit-check-target")), QStringLiteral("绿源工作区"));
    // The entry from the automatic result is labelled as such and not with a record number.
    QCOMPARE(m_screen->historyEntries().first().label, QStringLiteral("2026-12-18 · 自动核查"));
    QCOMPARE(text(QStringLiteral("permit-item-43-checklist")), QStringLiteral("清单依据 · 第9页"));
  }

  void noResultsAndNoBatches() {
    m_works = {{"works", Json::array()}};
    open(inputs());
    QTRY_VERIFY(!state().loading());
    QVERIFY(shown(QStringLiteral("permit-check-empty")));
    QVERIFY(!shown(QStringLiteral("permit-check-filters")));
    QCOMPARE(text(QStringLiteral("permit-check-status")), QStringLiteral("空闲时自动核查"));
    QVERIFY(!shown(QStringLiteral("permit-check-history")));

    // A review that exists but has no batches differs from having no review: a result is selected
    // and the chip for all items shows 0, yet there is no current batch.
    m_works = {{"works", Json::array({Json{{"id", 1}, {"fields", {{"permitReview", {{"batches", Json::array()}}}}}}})}};
    find<QAbstractButton>(QStringLiteral("permit-check-refresh"))->click();
    // Waits for the result itself, since there was none before the click; loading() could still be
    // false if read too early.
    QTRY_VERIFY(state().selectedResult());
    QCOMPARE(text(QStringLiteral("permit-check-filter-all")), QStringLiteral("全部 0"));
    QVERIFY(!shown(QStringLiteral("permit-check-filter-attention")));
    QVERIFY(!shown(QStringLiteral("permit-check-filter-evidence")));
    QCOMPARE(m_screen->grid()->tileCount(), 0);
    QVERIFY(!state().currentBatch());
  }

  void theNewestLoadWins() {
    open(inputs());
    QTRY_VERIFY(!state().loading());
    m_overviewDelay = 400ms;
    const int before = overviewRequests();
    const auto older = start(state()._load());
    // The older request has to reach the fake before the delay drops to zero. Otherwise it too
    // could be answered at once, and the two loads would not finish in reverse order.
    QTRY_VERIFY(overviewRequests() > before);
    m_works["works"][0]["fields"]["permitReview"]["targetName"] = "第二次";
    m_overviewDelay = 0ms;
    const auto newer = start(state()._load());
    QVERIFY(finish(newer));
    QCOMPARE(text(QStringLiteral("permit-check-target")), QStringLiteral("第二次"));
    // Waits for the delayed load to end, so the last comparison runs after the late answer has
    // been handled.
    QVERIFY(finish(older));
    // The older answer arrived last and was dropped.
    QCOMPARE(text(QStringLiteral("permit-check-target")), QStringLiteral("第二次"));
  }

  void aFailedLoadKeepsTheResults() {
    open(inputs());
    QTRY_VERIFY(!state().loading());
    m_worksStatus = 500;
    QTest::keyClick(m_screen, Qt::Key_F5);
    // The error is what ends the wait. The nine tiles checked below belong to the first load,
    // which a failed one must leave in place; the next successful load clears the error.
    QTRY_VERIFY(state().error().has_value());
    QCOMPARE(text(QStringLiteral("permit-check-error")), QStringLiteral("检查记录暂时无法读取，请重试"));
    QCOMPARE(m_screen->grid()->tileCount(), 9);
    m_worksStatus = 200;
    find<QAbstractButton>(QStringLiteral("permit-check-refresh"))->click();
    QTRY_VERIFY(!state().error());
    QVERIFY(!shown(QStringLiteral("permit-check-error")));
  }

  void aChangedIdentityDropsTheAnswer() {
    open(inputs());
    QTRY_VERIFY(!state().loading());
    // isCurrent() answers false before the state is told of the change, so both sources agree that
    // the identity is gone.
    m_current = false;
    state()._identityChanged();
    QVERIFY(shown(QStringLiteral("permit-check-identity-lost")));
    QVERIFY(!shown(QStringLiteral("permit-check-content")));
    m_works["works"][0]["fields"]["permitReview"]["targetName"] = "别的身份";
    // A load after the change runs to its end without bringing the content back. The name is
    // checked on the state because the content is hidden by now.
    QVERIFY(finish(start(state()._load())));
    QVERIFY(shown(QStringLiteral("permit-check-identity-lost")));
    QCOMPARE(state().targetName(), QStringLiteral("绿源环保"));
  }

  void theSupplement_data() {
    QTest::addColumn<int>("outcome");  // 0 stored, 1 nothing picked, 2 failed
    QTest::newRow("stored") << 0;
    QTest::newRow("nothing picked") << 1;
    QTest::newRow("failed") << 2;
  }
  void theSupplement() {
    QFETCH(int, outcome);
    PermitCheckInputs in = inputs(true);
    int calls = 0;
    // The captures live in the closure and not in the coroutine, so the callable stored in the
    // inputs must outlive the running task. The counter is a local of the test, which is why the
    // test waits for the upload to end.
    in.uploadSupplement = [&calls, outcome]() -> QCoro::Task<std::optional<archive::ArchiveMaterial>> {
      ++calls;
      // Thrown inside a coroutine, this surfaces when the task is awaited and not at the call.
      if (outcome == 2) throw std::runtime_error("upload failed");
      if (outcome == 1) co_return std::nullopt;
      archive::ArchiveMaterial stored;
      stored.fileId = 99;
      co_return stored;
    };
    open(std::move(in));
    QTRY_VERIFY(!state().loading());
    QVERIFY(shown(QStringLiteral("permit-check-supplement")));
    QSignalSpy messages(&state(), &PermitCheckState::message);
    const int before = overviewRequests();
    find<QAbstractButton>(QStringLiteral("permit-check-supplement"))->click();
    QTRY_VERIFY(!state().uploading());
    QCOMPARE(calls, 1);
    // A stored file gives one message and a new load. Picking nothing leaves no trace, neither
    // message nor error, and a failure sets the fixed error text without loading again.
    QCOMPARE(messages.size(), outcome == 0 ? 1 : 0);
    QCOMPARE(overviewRequests() > before, outcome == 0);
    QCOMPARE(state().error().value_or(QString()), outcome == 2 ? PermitCheckState::kUploadFailedText : QString());
  }

  void noSupplementOutsideSelfCheck() {
    PermitCheckInputs in = inputs(false);
    int calls = 0;
    in.uploadSupplement = [&calls]() -> QCoro::Task<std::optional<archive::ArchiveMaterial>> {
      ++calls;
      co_return std::nullopt;
    };
    open(std::move(in));
    QTRY_VERIFY(!state().loading());
    QVERIFY(!shown(QStringLiteral("permit-check-supplement")));
    // Calls the action directly, past the hidden button: the state itself has to refuse outside
    // self-check, even though an upload callback was supplied.
    QVERIFY(finish(start(state()._supplement())));
    QCOMPARE(calls, 0);
  }

  // The workbench's entry pushes the screen over the current workspace: the plain form from the
  // inspection tab, the self-check form (with "补充资料") from the self-check page for a manager.
  void theWorkbenchOpensIt_data() {
    // The self-check form needs both flags. The right to manage alone, or the self-check page
    // alone, gives the plain title and no supplement.
    QTest::addColumn<bool>("maintenance");
    QTest::addColumn<bool>("canManage");
    QTest::addColumn<QString>("title");
    QTest::newRow("inspection tab") << false << true << QStringLiteral("排污许可迎检");
    QTest::newRow("self-check, manager") << true << true << QStringLiteral("排污许可自查");
    QTest::newRow("self-check, no right") << true << false << QStringLiteral("排污许可迎检");
  }
  void theWorkbenchOpensIt() {
    QFETCH(bool, maintenance);
    QFETCH(bool, canManage);
    QFETCH(QString, title);
    auto context = account_views::makeContext(*m_harness);
    m_host = account_views::makeHost(QSize(1280, 720));
    auto *navigator = new kit::Navigator(m_host.get());
    navigator->resize(1280, 720);
    // The page the entry is opened from. Inside this function the name hides the start() helper
    // that other tests use to run tasks.
    auto *start = new QWidget;
    navigator->push(start, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    m_host->show();
    navigator->show();
    PermitCheckEntry entry;
    entry.contextId = kContext;
    entry.archive = std::make_shared<archive::ApiEnvironmentalArchiveRepository>(*m_harness->auth);
    entry.isCurrent = [] { return true; };
    entry.maintenance = maintenance;
    entry.canManage = canManage;
    openPermitCheck(context.get(), start, entry);
    PermitCheckScreen *screen = nullptr;
    // The cast gives null while the first page is still current, so the condition is retried until
    // the pushed screen is on top.
    QTRY_VERIFY((screen = qobject_cast<PermitCheckScreen *>(navigator->currentPage())));
    QCOMPARE(screen->state().title(), title);
    QCOMPARE(screen->state().canSupplement(), maintenance && canManage);
    QTRY_VERIFY(!screen->state().loading());
    QCOMPARE(screen->state().results().size(), 1);
    // The checklist address is the build's setting, passed through unchanged.
    QCOMPARE(screen->state().checklistUrl(1), permitChecklistPageUrl(QStringLiteral(VELTRO_CFG_PERMIT_CHECKLIST_ADDRESS), 1));
  }

  void layout_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("columns");  // 0: by the width left beside the scroll bar
    QTest::newRow("1280x720") << QSize(1280, 720) << 2;
    QTest::newRow("800x600") << QSize(800, 600) << 0;
    QTest::newRow("700x600") << QSize(700, 600) << 1;
  }
  void layout() {
    QFETCH(QSize, size);
    QFETCH(int, columns);
    open(inputs(true), size);
    QTRY_VERIFY(!state().loading());
    // The expected count comes from the grid's real width and its own threshold, as a window of
    // 800 can leave room for either.
    if (columns == 0) columns = m_screen->grid()->width() >= PermitItemGrid::kTwoColumnWidth ? 2 : 1;
    QTRY_COMPARE(m_screen->grid()->columns(), columns);
    // Placed again (two columns to one and back), then opened: the tile grows to show its details.
    m_screen->resize(700, size.height());
    // Waiting here makes the one-column placement really happen before the size goes back; two
    // resizes in a row could otherwise be laid out as one.
    QTRY_COMPARE(m_screen->grid()->columns(), 1);
    m_screen->resize(size);
    // Opened after it was placed, the tile grows to show its details.
    auto *tile = find(QStringLiteral("permit-item-2"));
    const int closed = tile->height();
    find<QAbstractButton>(QStringLiteral("permit-item-2-toggle"))->click();
    // More than 40 pixels, so a small shift in layout doesn't pass for the opened details.
    QTRY_VERIFY(tile->height() > closed + 40);
    // Wrapped text needs more height in a narrow tile, so the height is checked against what the
    // tile asks for at its present width.
    QTRY_VERIFY(tile->height() >= tile->heightForWidth(tile->width()));
    // Lets pending layout and paint events run before the layout is checked and the picture taken.
    QTest::qWait(50);
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("permit-check-%1x%2.png").arg(size.width()).arg(size.height()));
  }
};

// The test class with Q_OBJECT is defined in this source file, so its moc output has to be
// included here, after the class.
VELTRO_TEST_MAIN(PermitCheckScreenTest)
#include "permit_check_screen_test.moc"

// The archive picker by objectName against the fake service: searching (trimmed, superseded,
// continued with "加载更多" on the loaded query, each file once), choosing (single choice, the limit,
// the initial choice), closing with and without a result through a navigator, failures (an
// authentication refusal empties results and choice, others keep them), the identity change, the
// workspace entry, and the layout at 1280x720 and 800x600.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "archive/screens/archive_material_picker_entry.h"
#include "archive/services/environmental_archive_repository.h"
#include "test_main.h"
#include "archive/widgets/inspection_archive_picker.h"
#include "kit/app_inline_search.h"
#include "kit/navigator.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace std::chrono_literals;
using namespace veltro;
using namespace veltro::archive;
using namespace veltro::test;
using namespace veltro::test::auth;

namespace {

// Used both for the signed-in context and for the picker's options, so the two agree from the
// start.
const QString kContext = QStringLiteral("org_member:3");

Json item(int id) {
  return {{"fileId", id},
          {"name", QStringLiteral("排污许可证副本第%1册（正本扫描件）.pdf").arg(id).toStdString()},
          {"size", 1024 * id}};
}

// "total" is the number of items on this page even when more is true. The cursor is left out
// unless given, as on a last page.
Json page(std::initializer_list<int> ids, bool more = false, const char *cursor = nullptr) {
  Json items = Json::array();
  for (int id : ids) items.push_back(item(id));
  Json body{{"items", items}, {"total", items.size()}, {"hasMore", more}};
  if (cursor) body["nextCursor"] = cursor;
  return body;
}

ArchiveMaterial material(int id, const QString &name = {}) {
  ArchiveMaterial m;
  m.fileId = id;
  m.displayName = name.isEmpty() ? QStringLiteral("资料%1").arg(id) : name;
  return m;
}

// Keeps the order, so the comparisons below check the place of each file as well as its presence.
QList<qint64> ids(const QList<ArchiveMaterial> &materials) {
  QList<qint64> out;
  for (const ArchiveMaterial &m : materials) out.append(m.fileId);
  return out;
}

}  // namespace

// Each test gets a fresh signed-in harness from init(), changes the answers through m_pages,
// m_status and m_delay, and opens the picker either alone in a host widget or through a navigator.
// The handler registered in init() reads these fields when a request arrives, so a test can change
// them between two searches without registering anything again.
class ArchiveMaterialPickerTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> m_harness;
  std::unique_ptr<QWidget> m_host;
  // Not owned here: the page belongs to m_host, or to the navigator in the tests that open it
  // through one. It is valid only as long as that parent lives.
  InspectionArchivePicker *m_page = nullptr;
  // What the picker gets from its isCurrent callback. Setting it to false plays the change of
  // identity; the picker learns of it with the changed() signal of auth.
  bool m_current = true;
  // Searches by "q|cursor"; answers by the same key.
  QStringList m_searches;
  // A key without an entry answers with an empty page, so a query that should find nothing needs
  // no setup.
  QHash<QString, Json> m_pages;
  int m_status = 200;
  // Fixed for a reply at the moment its request arrives. Changing it later leaves an answer
  // already under way as slow as it was.
  std::chrono::milliseconds m_delay{0};
  QList<ArchiveMaterial> m_previewed;

  FakeService &svc() { return m_harness->svc; }
  InspectionArchivePickerState &state() { return m_page->state(); }
  // Gives null when no child of that type has the name, for instance a row that is not built yet.
  // Callers that dereference at once rely on the widget being there.
  template <class T = QWidget>
  T *find(const QString &name) {
    return m_page->findChild<T *>(name);
  }
  // Asks for visibility relative to the page, so the result doesn't depend on whether the window
  // itself is on screen. A widget that doesn't exist counts as not shown.
  bool shown(const QString &name) {
    QWidget *widget = find(name);
    return widget && widget->isVisibleTo(m_page);
  }
  // The callback captures the test object and not the value, so a later change of m_current is
  // seen by a picker that is already open.
  InspectionArchivePickerOptions options(int max = 100, QList<ArchiveMaterial> initial = {}) {
    InspectionArchivePickerOptions o;
    o.contextId = kContext;
    o.isCurrent = [this] { return m_current; };
    o.maxSelection = max;
    o.initialSelection = std::move(initial);
    o.title = QStringLiteral("环保手续核查资料");
    return o;
  }
  // Returns while the first search is still running; use opened() where the rows are needed. The
  // host is the page's parent and deletes it.
  void open(InspectionArchivePickerOptions o, QSize size = QSize(1280, 720)) {
    m_host = account_views::makeHost(size);
    m_page = new InspectionArchivePicker(std::make_shared<ApiEnvironmentalArchiveRepository>(*m_harness->auth),
                                         m_harness->auth.get(), std::move(o),
                                         [this](const ArchiveMaterial &m) { m_previewed.append(m); }, m_host.get());
    m_page->resize(size);
    m_host->show();
    m_page->show();
  }
  // The wait covers the search the picker starts by itself on opening, so a test begins with one
  // entry in m_searches.
  void opened(InspectionArchivePickerOptions o, QSize size = QSize(1280, 720)) {
    open(std::move(o), size);
    QTRY_VERIFY(!state().loading());
  }
  // Needs the row's box to exist, thus a loaded row. click() toggles, so ticking the same file
  // twice takes it out of the choice again.
  void tick(int fileId) {
    auto *box = find<QCheckBox>(QStringLiteral("archive-picker-row-%1-tick").arg(fileId));
    QVERIFY2(box, qPrintable(QString::number(fileId)));
    box->click();
  }
  // Reads the box and not the state, which lets a test notice the two drifting apart. A missing
  // box reads as not ticked.
  bool ticked(int fileId) {
    auto *box = find<QCheckBox>(QStringLiteral("archive-picker-row-%1-tick").arg(fileId));
    return box && box->isChecked();
  }
  QString countText() { return find<QLabel>(QStringLiteral("archive-picker-count"))->text(); }

 private Q_SLOTS:
  void init() {
    // The snapshots lie outside the harness and would outlast it. Emptied first, they can't hand
    // file metadata of an earlier test to this one.
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_harness = std::make_unique<Harness>();
    QVERIFY(m_harness->start());
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"),
                      contextJson(kContext, QStringLiteral("3"), QStringLiteral("绿源")));
    m_current = true;
    m_searches.clear();
    m_pages.clear();
    m_status = 200;
    m_delay = 0ms;
    m_previewed.clear();
    // The key of the opening search: no text before the bar, no cursor behind it. Tests that don't
    // set their own pages see files 1 to 3.
    m_pages.insert(QStringLiteral("|"), page({1, 2, 3}));
    // Records the key before it decides on the answer, so refused searches are counted in
    // m_searches too.
    svc().on("GET", apiPath("file_spaces.php"), [this](const ServerRequest &request) {
      const QString key = request.queryValue(QStringLiteral("q")) + QLatin1Char('|') +
                          request.queryValue(QStringLiteral("cursor"));
      m_searches.append(key);
      if (m_status != 200) return FakeReply::error(m_status, QStringLiteral("拒绝"), m_status);
      return FakeReply::ok(m_pages.value(key, page({}))).withDelay(m_delay);
    });
  }
  // The host goes first because it deletes the page, and the page holds the raw auth pointer and a
  // repository built on the harness. Freeing the harness first would leave both dangling.
  void cleanup() {
    m_host.reset();
    m_page = nullptr;
    m_harness.reset();
  }

  void searchesTrimmedAndContinuesTheLoadedQuery() {
    // File 2 is on both pages: the joined result must be 1, 2, 4 and not 1, 2, 2, 4.
    m_pages.insert(QStringLiteral("许可|"), page({1, 2}, true, "c2"));
    m_pages.insert(QStringLiteral("许可|c2"), page({2, 4}, false));
    opened(options());
    // Checks the model's signals and indexes during all the changes below: replacing, appending
    // and emptying the rows.
    QAbstractItemModelTester tester(m_page->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(m_searches, QStringList{QStringLiteral("|")});
    QCOMPARE(m_page->model()->rowCount(), 3);
    QCOMPARE(find<QToolButton>(QStringLiteral("archive-picker-row-1-preview"))->toolTip(),
             QStringLiteral("预览原件：排污许可证副本第1册（正本扫描件）.pdf"));

    auto *search = find<kit::AppInlineSearch>(QStringLiteral("archive-picker-search"));
    search->lineEdit()->setText(QStringLiteral("  许可 "));
    // The text carries spaces on both ends. The key that arrives must be "许可|", which shows the
    // trimming happens before the request.
    QTest::keyClick(search->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(m_searches.size(), 2);
    QCOMPARE(m_searches.last(), QStringLiteral("许可|"));
    QTRY_VERIFY(!state().loading());
    // A new query replaces the rows; rows that stay keep their place.
    QCOMPARE(ids(state().results()), (QList<qint64>{1, 2}));
    QVERIFY(shown("archive-picker-more"));

    // The text changed without searching: more continues the loaded query, and file 2 comes once.
    search->lineEdit()->setText(QStringLiteral("别的"));
    find<QPushButton>(QStringLiteral("archive-picker-more"))->click();
    QTRY_COMPARE(m_searches.size(), 3);
    QCOMPARE(m_searches.last(), QStringLiteral("许可|c2"));
    QTRY_VERIFY(!state().loading());
    QCOMPARE(ids(state().results()), (QList<qint64>{1, 2, 4}));
    // Three rows for three files: the button for more is not a row of the model.
    QCOMPARE(m_page->model()->rowCount(), 3);
    QVERIFY(!shown("archive-picker-more"));

    // Clearing searches the empty query again.
    search->clearButton()->click();
    // The fourth request is for "|" again, so the rows go back to the files of the opening search.
    QTRY_COMPARE(m_searches.size(), 4);
    QTRY_VERIFY(!state().loading());
    QCOMPARE(ids(state().results()), (QList<qint64>{1, 2, 3}));
    QVERIFY(!shown("archive-picker-empty"));

    // Nothing found says so.
    search->lineEdit()->setText(QStringLiteral("无"));
    // "无" has no entry in m_pages, so the service answers with an empty page. That is a success
    // without rows, not a failure.
    find<QPushButton>(QStringLiteral("archive-picker-search-button"))->click();
    QTRY_VERIFY(shown("archive-picker-empty"));
    QCOMPARE(find<QLabel>(QStringLiteral("archive-picker-empty"))->text(), QStringLiteral("没有找到相关资料"));

    // Preview hands the material over without ticking it.
    search->clearButton()->click();
    // Clearing brings back files 1 to 3. The row must be waited for, since the empty result before
    // it had none.
    QTRY_VERIFY(find(QStringLiteral("archive-picker-row-3-preview")));
    find<QToolButton>(QStringLiteral("archive-picker-row-3-preview"))->click();
    QCOMPARE(ids(m_previewed), QList<qint64>{3});
    QVERIFY(state().chosen().isEmpty());
  }

  void aNewerSearchSupersedesAnOlderOne() {
    opened(options());
    // Applies to the first search only; it is set back to 0 once that request has arrived.
    m_delay = 300ms;
    m_pages.insert(QStringLiteral("慢|"), page({7}));
    m_pages.insert(QStringLiteral("快|"), page({8}));
    state().setSearchText(QStringLiteral("慢"));
    state().load();
    // The older request must have reached the service before the newer one starts. Otherwise it
    // could pick up the delay of 0 and the answers would not come in the wrong order.
    QTRY_COMPARE(m_searches.size(), 2);
    m_delay = 0ms;
    state().setSearchText(QStringLiteral("快"));
    state().load();
    QTRY_VERIFY(!state().loading());
    QCOMPARE(ids(state().results()), QList<qint64>{8});
    // Longer than the 300 ms of the older answer, so that answer has had its time to arrive, and
    // file 7 must still not show up.
    QTest::qWait(400);
    QCOMPARE(ids(state().results()), QList<qint64>{8});
    // The loaded query belongs to the rows shown. Loading more continues from it, so a late answer
    // must not change it either.
    QCOMPARE(state().loadedQuery(), QStringLiteral("快"));
  }

  void choosingFollowsTheLimit() {
    // Single choice: a second tick replaces the first.
    opened(options(1));
    tick(1);
    // With a limit of 1 the new tick pushes out the old one instead of being refused, unlike the
    // full choice of 100 further down.
    tick(2);
    QCOMPARE(ids(state().chosen()), QList<qint64>{2});
    QVERIFY(!ticked(1));
    QVERIFY(ticked(2));
    QCOMPARE(countText(), QStringLiteral("已选 1 份"));
    tick(2);
    QVERIFY(state().chosen().isEmpty());
    QCOMPARE(countText(), QStringLiteral("已选 0 份"));

    // 100 of 100 chosen: another tick does nothing and its box stays empty.
    QList<ArchiveMaterial> hundred;
    // Ids 1000 to 1099 are not among the loaded rows 1 to 3. They count all the same, so a choice
    // doesn't need its file to be in the results.
    for (int i = 1000; i < 1100; ++i) hundred.append(material(i));
    // Deletes the first picker before the second is made. m_page is set anew by open() before
    // anything uses it.
    m_host.reset();
    opened(options(100, hundred));
    QCOMPARE(countText(), QStringLiteral("已选 100 份"));
    tick(1);
    // A check box flips by itself when clicked, so a refused tick has to be undone in the box as
    // well as kept out of the state.
    QVERIFY(!ticked(1));
    QCOMPARE(state().chosen().size(), 100);
    QVERIFY(!state().isChosen(1));
  }

  // By keyboard: Space and Enter on the current row tick it once, as a click on its box does.
  void theKeyboardTicksOnce_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("enter") << int(Qt::Key_Return);
  }
  void theKeyboardTicksOnce() {
    QFETCH(int, key);
    opened(options());
    auto *list = find(QStringLiteral("archive-picker-list"));
    QVERIFY(list);
    list->setFocus();
    // Home puts the current row on file 1 whatever it was before, and Down moves it to file 2.
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Down);
    // Counts the clicks of the box itself. A key handled by both the list and the box would tick
    // and untick the file, which the choice alone might not explain.
    QSignalSpy pressed(find<QCheckBox>(QStringLiteral("archive-picker-row-2-tick")), &QAbstractButton::clicked);
    QTest::keyClick(list, Qt::Key(key));
    QTRY_COMPARE(pressed.count(), 1);
    QCOMPARE(ids(state().chosen()), QList<qint64>{2});
    QVERIFY(ticked(2));
    QCOMPARE(countText(), QStringLiteral("已选 1 份"));
  }

  void theInitialChoiceCountsAndIsReturned() {
    // A repeated file id replaces the earlier entry in its place.
    const QList<ArchiveMaterial> initial{material(50, QStringLiteral("旧名")), material(2), material(50, QStringLiteral("新名"))};
    kit::Navigator navigator;
    navigator.resize(1280, 720);
    navigator.push(new QLabel(QStringLiteral("首页")), kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    navigator.show();
    // The outer optional is filled once the picker has closed. The inner one is empty when it
    // closed without a choice, and holds the list when it was confirmed.
    std::optional<std::optional<QList<ArchiveMaterial>>> result;
    // The lambda has a name because the coroutine uses its captures after the first suspension. A
    // temporary closure would be gone by then.
    auto run = [&]() -> QCoro::Task<> {
      result = co_await openInspectionArchivePicker(
          &navigator, std::make_shared<ApiEnvironmentalArchiveRepository>(*m_harness->auth), m_harness->auth.get(),
          options(100, initial), {});
    };
    QCoro::Task<> task = run();
    // The coroutine runs at once up to its first suspension, so the picker is already the
    // navigator's current page here.
    m_page = qobject_cast<InspectionArchivePicker *>(navigator.currentPage());
    QVERIFY(m_page);
    QTRY_VERIFY(!state().loading());
    QCOMPARE(countText(), QStringLiteral("已选 2 份"));
    QVERIFY(ticked(2));
    tick(3);
    QCOMPARE(countText(), QStringLiteral("已选 3 份"));
    find<QPushButton>(QStringLiteral("archive-picker-confirm"))->click();
    QTRY_VERIFY(result.has_value());
    QVERIFY(result->has_value());
    // The initial choice comes first in its own order, and files ticked later follow. File 50 is
    // returned although no loaded row shows it.
    QCOMPARE(ids(**result), (QList<qint64>{50, 2, 3}));
    QCOMPARE((**result).first().displayName, QStringLiteral("新名"));
  }

  // Closing by button or by Escape gives no list at all, while confirming with nothing ticked
  // gives an empty list. A caller can tell "leave as it was" from "choose nothing".
  void closingReturnsNothingAndConfirmingAnEmptyList_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << QStringLiteral("close");
    QTest::newRow("escape") << QStringLiteral("escape");
    QTest::newRow("confirm with nothing") << QStringLiteral("confirm");
  }
  void closingReturnsNothingAndConfirmingAnEmptyList() {
    QFETCH(QString, how);
    auto host = account_views::makeHost(QSize(1280, 720));
    auto *navigator = new kit::Navigator(host.get());
    navigator->resize(1280, 720);
    navigator->push(new QLabel(QStringLiteral("首页")), kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    host->show();
    navigator->show();
    std::optional<std::optional<QList<ArchiveMaterial>>> result;
    auto run = [&]() -> QCoro::Task<> {
      result = co_await openInspectionArchivePicker(
          navigator, std::make_shared<ApiEnvironmentalArchiveRepository>(*m_harness->auth), m_harness->auth.get(),
          options(), {});
    };
    QCoro::Task<> task = run();
    m_page = qobject_cast<InspectionArchivePicker *>(navigator->currentPage());
    QVERIFY(m_page);
    QTRY_VERIFY(!state().loading());
    if (how == u"close") {
      find<QToolButton>(QStringLiteral("archive-picker-close"))->click();
    } else if (how == u"escape") {
      // Focus needs an active window. Escape is sent to the search field, so the field must not
      // swallow it.
      host->activateWindow();
      find<kit::AppInlineSearch>(QStringLiteral("archive-picker-search"))->lineEdit()->setFocus();
      QTest::keyClick(find<kit::AppInlineSearch>(QStringLiteral("archive-picker-search"))->lineEdit(), Qt::Key_Escape);
    } else {
      find<QPushButton>(QStringLiteral("archive-picker-confirm"))->click();
    }
    QTRY_VERIFY(result.has_value());
    if (how == u"confirm") {
      QVERIFY(result->has_value());
      QVERIFY((*result)->isEmpty());
    } else {
      QVERIFY(!result->has_value());
    }
    // The page belongs to the navigator of the local host, which ends with this function; the
    // pointer must not outlive it.
    m_page = nullptr;
  }

  void aFailureKeepsOrEmptiesByItsKind_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("emptied");
    QTest::newRow("500 keeps") << 500 << false;
    QTest::newRow("403 empties") << 403 << true;
  }
  // First a good search and one tick, so there is something to keep or to lose. Then the service
  // refuses the next search with the given status.
  void aFailureKeepsOrEmptiesByItsKind() {
    QFETCH(int, status);
    QFETCH(bool, emptied);
    opened(options());
    tick(1);
    m_status = status;
    state().setSearchText(QStringLiteral("新"));
    find<QPushButton>(QStringLiteral("archive-picker-search-button"))->click();
    QTRY_VERIFY(state().failed());
    QVERIFY(!state().loading());
    QVERIFY(shown("archive-picker-failed"));
    QCOMPARE(find<QLabel>(QStringLiteral("archive-picker-failed-text"))->text(), QStringLiteral("资料未能加载"));
    QCOMPARE(state().results().isEmpty(), emptied);
    QCOMPARE(state().chosen().isEmpty(), emptied);
    // After a 500 the three rows of the opening search stay under the failure message. After a 403
    // the model is emptied with the state.
    QCOMPARE(m_page->model()->rowCount(), emptied ? 0 : 3);
    // Retry searches again and clears the failure.
    m_status = 200;
    const qsizetype before = m_searches.size();
    find<QPushButton>(QStringLiteral("archive-picker-retry"))->click();
    QTRY_VERIFY(!state().failed() && !state().loading());
    QVERIFY(m_searches.size() > before || !emptied);
    QVERIFY(!shown("archive-picker-failed"));
  }

  void anIdentityChangeEndsThePicker() {
    opened(options());
    tick(2);
    m_delay = 300ms;
    m_pages.insert(QStringLiteral("晚|"), page({9}));
    state().setSearchText(QStringLiteral("晚"));
    state().load();
    // Waits until the late search has reached the service, so that an answer is under way when the
    // identity changes.
    QTRY_COMPARE(m_searches.size(), 2);
    // Has to come before the signal, since isCurrent must already say no when the picker reacts to
    // it.
    m_current = false;
    Q_EMIT m_harness->auth->changed();
    // Checked without waiting: results, choice and loading are dropped during the signal, not in a
    // later turn of the event loop.
    QVERIFY(state().results().isEmpty());
    QVERIFY(state().chosen().isEmpty());
    QVERIFY(!state().loading());
    QVERIFY(shown("archive-picker-identity-lost"));
    QVERIFY(!shown("archive-picker-scroll"));
    QCOMPARE(find<QLabel>(QStringLiteral("archive-picker-identity-lost"))->text(),
             QStringLiteral("身份已切换，请重新打开"));
    // The old choice can't be handed over for the new identity, because confirming is switched off
    // as well.
    QVERIFY(!find<QPushButton>(QStringLiteral("archive-picker-confirm"))->isEnabled());
    QTest::qWait(400);  // the late answer is dropped
    QVERIFY(state().results().isEmpty());
    // Nothing more is searched.
    state().load();
    QCOMPARE(m_searches.size(), 2);
  }

  void layoutAtBothSizes_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void layoutAtBothSizes() {
    QFETCH(QSize, size);
    Json many = Json::array();
    for (int i = 1; i <= 30; ++i) many.push_back(item(i));
    // A total of 60 with more to come, so the layout is checked with 30 rows and the button for
    // more.
    m_pages.insert(QStringLiteral("|"), Json{{"items", many}, {"total", 60}, {"hasMore", true}, {"nextCursor", "n"}});
    opened(options(100, {material(1)}), size);
    QTRY_COMPARE(m_page->model()->rowCount(), 30);
    QTest::qWait(50);
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("archive-picker-%1x%2.png").arg(size.width()).arg(size.height()));
    // A 500 keeps the rows, so the second check sees the failure message together with the full
    // list, which needs the most room.
    m_status = 500;
    state().load();
    QTRY_VERIFY(state().failed());
    VERIFY_LAYOUT(m_host.get());
  }

  void theWorkspaceOffersThePicker() {
    auto context = account_views::makeContext(*m_harness);
    QVERIFY(context->hasScreen(QString::fromUtf16(kArchiveMaterialPickerRoute)));
  }
};

VELTRO_TEST_MAIN(ArchiveMaterialPickerTest)
#include "archive_material_picker_test.moc"

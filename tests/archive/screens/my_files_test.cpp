// The my-files page by objectName against the fake service: both spaces merged and sorted, the
// summary numbers and their probe, scopes and conversation files, the typed search on the injected
// clock, further pages, the cached first paint, identity changes, the upload target, and the sign-out
// that asks the activity registry first; the layout at 1280x720 and 800x600.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "archive/screens/my_files_screen.h"
#include "files/screens/files_routes.h"
#include "api/api_exception.h"
#include "test_main.h"
#include "kit/app_inline_search.h"
#include "kit/app_menu.h"
#include "kit/list_view.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"
#include "foundation/activity/activity_registry.h"

#include <QAbstractItemModelTester>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::archive;
using namespace veltro::test;
using namespace veltro::test::auth;
using files::FileSpaceKind;

namespace {

// A summary in the form the page accepts. summaryReading() starts from it and spoils one field at
// a time.
Json summaryJson(const QString &context, qint64 files, qint64 bytes) {
  return {{"contextId", context.toStdString()}, {"scope", "my_files"}, {"complete", true},
          {"includesTrashed", false}, {"totalFiles", files}, {"totalBytes", bytes}};
}

// A null `updated` leaves the key out altogether, which makes an undated row. The size is the same
// for each row, so a total of 1.5 KB on the page can't have come from adding rows up.
Json cloudRow(qint64 id, const char *name, const char *updated) {
  Json row{{"id", id}, {"name", name}, {"size", 2048}};
  if (updated) row["updatedAt"] = updated;
  return row;
}

}  // namespace

// Runs the page against one fake route, served by answer(). A test opens the page, waits with
// settled(), acts, and then compares the row keys, the labels and the requests the fake service
// recorded. Values that shape the first reply, such as m_cloudMore, have to be set before open().
class MyFilesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> m_harness;
  std::unique_ptr<AppContext> m_context;
  std::unique_ptr<QWidget> m_host;
  // Turns null when the page is deleted along with the host, instead of dangling.
  QPointer<MyFilesScreen> m_page;
  // answer() only asks whether this is above zero; it does not set how many rows follow.
  int m_cloudMore = 0;  // further cloud rows beyond the first page

  // Callbacks left empty keep the page's own behaviour. The wait for visibility matters because
  // several tests click or look for visible widgets right after this.
  void open(QSize size = QSize(1280, 720), MyFilesScreen::Callbacks callbacks = {}) {
    m_host = account_views::makeHost(size);
    auto *layout = new QVBoxLayout(m_host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new kit::Navigator(m_host.get());
    layout->addWidget(navigator);
    m_page = new MyFilesScreen(*m_context, std::move(callbacks));
    navigator->push(m_page);
    QTRY_VERIFY(m_page->isVisible());
  }
  [[nodiscard]] MyFilesState &state() { return m_page->state(); }
  // Keys in the order shown. Each names its space as well as the id, as in "my-file-cloud:11", so
  // one comparison checks order and origin together and equal ids in the two spaces stay apart.
  [[nodiscard]] QStringList keys() {
    QStringList out;
    for (const MyFileRow &row : m_page->rowModel()->entries()) out << row.key;
    return out;
  }
  template <class T = QWidget>
  T *find(const QString &name) {
    return m_page->findChild<T *>(name);
  }
  // Expects the label to exist: the result of find() is used without a null check, unlike in
  // shown().
  QString text(const char *name) { return find<QLabel>(QString::fromLatin1(name))->text(); }
  bool shown(const char *name) {
    QWidget *w = find(QString::fromLatin1(name));
    // isVisibleTo() asks whether the widget would be visible if the page were, so the answer does
    // not depend on the state of the window. A missing widget counts as not shown.
    return w && w->isVisibleTo(m_page);
  }
  // Requests for one space in the order they arrived. Tests note the size before a step and
  // compare it afterwards, and last() gives the newest one.
  QList<ServerRequest> reads(const char *space) {
    QList<ServerRequest> out;
    for (const ServerRequest &r : m_harness->svc.requests("GET", apiPath("file_spaces.php")))
      if (r.queryValue(QStringLiteral("space")) == QLatin1String(space)) out << r;
    return out;
  }
  // loading() alone is not enough: cached rows can be on screen while the network read that
  // follows them is still running, so the count of reads in flight has to be zero too.
  void settled() {
    QTRY_VERIFY(!state().loading() && !state().loadingMore() && state().shownQuery().has_value() &&
                state().networkReadsInFlight() == 0);
  }
  // Enters text the way an input method does, at the cursor, so 监 followed by 测 gives 监测. It
  // arrives as user input, whereas setText() would not emit textEdited.
  static void commit(QLineEdit *edit, const QString &value) {
    QInputMethodEvent typed;
    typed.setCommitString(value);
    QCoreApplication::sendEvent(edit, &typed);
  }
  // Looks only at the space, the offset and the summary flag. Keywords, filters and limits do not
  // change the rows, so tests of those check the recorded request and not the list. A missing
  // offset reads as 0 and gets the first page.
  ServerReply answer(const ServerRequest &r) {
    const bool cloud = r.queryValue(QStringLiteral("space")) == u"cloud";
    const int offset = r.queryValue(QStringLiteral("offset")).toInt();
    if (cloud) {
      Json rows = Json::array();
      if (offset == 0) {
        // Four rows are sent, but the one with id 0 does not reach the list, which leaves 11, 12
        // and 13. The two undated rows come in the reverse of name order, so that the sort has
        // something to do.
        rows = Json::array({cloudRow(11, "b-监测报告.pdf", "2026-03-02 09:00:00"), cloudRow(12, "无日期.docx", nullptr),
                            cloudRow(13, "a-无日期.xlsx", nullptr), cloudRow(0, "无编号.pdf", "2026-03-05")});
      } else {
        // Row 11 comes again under a new name, beside the new row 14, to test how a repeated row
        // is treated.
        rows = Json::array({cloudRow(11, "b-监测报告（新）.pdf", "2026-03-02 09:00:00"), cloudRow(14, "续页.pdf", "2025-01-01")});
      }
      // The total stays at 6 on both pages, and only the first page can announce more.
      Json reply{{"files", rows}, {"total", 6}, {"hasMore", offset == 0 && m_cloudMore > 0}};
      if (r.queryValue(QStringLiteral("includeFileSummary")) == u"1") reply["fileSummary"] = summaryJson(QStringLiteral("personal"), 9, 1536);
      return FakeReply::ok(reply);
    }
    // The archive reply carries no summary, so the totals on the page can come only from a cloud
    // read. Row 22 has no updatedAt and an empty status, which brings in the fallback to the file
    // date and the label for a status that is not known yet.
    return FakeReply::ok({{"files", Json::array({Json{{"id", 21}, {"name", "排污许可证.pdf"}, {"updatedAt", "2026-03-03T08:00:00"},
                                                      {"markdownStatus", "completed"}},
                                                 Json{{"id", 22}, {"name", "台账.pdf"}, {"fileDate", "260301"}, {"markdownStatus", ""}}})},
                          {"total", 2},
                          {"hasMore", false}});
  }

 private Q_SLOTS:
  void init() {
    // Clears stored snapshots, so that a list left by an earlier test can't be painted before the
    // first read.
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_cloudMore = 0;
    m_harness = std::make_unique<Harness>();
    QVERIFY(m_harness->start());
    // The context "personal" is also the contextId in the summary that answer() sends. With
    // another one the summary would be refused, as summaryReading() shows.
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    // The handler reads m_cloudMore on each request, so a test may still change it after init().
    m_harness->svc.on("GET", apiPath("file_spaces.php"), [this](const ServerRequest &r) { return answer(r); });
    m_context = account_views::makeContext(*m_harness);
  }
  void cleanup() {
    // The page was built on the context and the context on the harness, so they go in that order.
    m_host.reset();
    m_context.reset();
    m_harness.reset();
  }

  void thePageIsTheWorkspaceEntry() {
    QVERIFY(m_context->hasScreen(QString::fromUtf16(files::routes::kMyFiles)));
  }

  void bothSpacesMergedAndSorted() {
    open();
    // Attached before the rows arrive, so that the model's change signals are checked while it
    // fills.
    QAbstractItemModelTester tester(m_page->rowModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    settled();
    // Newest first; the archive falls back to its file date (YYMMDD); undated rows last by name.
    QCOMPARE(keys(), (QStringList{QStringLiteral("my-file-environmentalArchive:21"), QStringLiteral("my-file-cloud:11"),
                                  QStringLiteral("my-file-environmentalArchive:22"), QStringLiteral("my-file-cloud:13"),
                                  QStringLiteral("my-file-cloud:12")}));
    const QList<ServerRequest> cloud = reads("cloud");
    // A single cloud read brings both the rows and the summary; this scope needs no separate
    // probe.
    QCOMPARE(cloud.size(), 1);
    QCOMPARE(cloud.first().queryValue(QStringLiteral("includeFileSummary")), QStringLiteral("1"));
    QCOMPARE(cloud.first().queryValue(QStringLiteral("limit")), QStringLiteral("50"));
    // Both totals come from the summary and not from the list: 9 files, and 1536 bytes, which is
    // 1.5 × 1024.
    QCOMPARE(text("my-files-total-count"), QStringLiteral("9"));
    QCOMPARE(text("my-files-total-size"), QStringLiteral("1.5 KB"));
    QVERIFY(!shown("my-files-summary-status"));
    // 8 is the sum of the two reported totals, 6 and 2. 5 is the number of rows in the list, three
    // from the cloud and two from the archive.
    QCOMPARE(text("my-files-count"), QStringLiteral("已显示 5 / 8 项"));
    // Row 22, third by date. Its empty status gives the extra label, while row 21, with the status
    // "completed", shows the bare name of the space.
    const MyFileRow &archiveRow = m_page->rowModel()->entry(2);
    QCOMPARE(archiveRow.subtitle, QStringLiteral("环保档案 · 状态待更新"));
    QCOMPARE(m_page->rowModel()->entry(0).subtitle, QStringLiteral("环保档案"));
    settle();
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("my-files-1280.png"));
  }

  // A right click on a row makes it current and opens its menu, as on the cloud drive.
  void aRightClickOpensTheRowMenu() {
    open();
    settled();
    kit::ListView *list = m_page->listView();
    const QString key = QStringLiteral("my-file-cloud:11");
    const QRect rect = list->visualRect(m_page->rowModel()->index(m_page->rowModel()->rowOf(key)));
    // visualRect() gives viewport coordinates, so the click goes to the viewport and not to the
    // list itself. 60 pixels from the left edge falls well inside the row.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(rect.left() + 60, rect.center().y()));
    QCOMPARE(list->currentKey(), key);
    auto *menu = m_page->findChild<kit::AppPopupMenuButton *>(QStringLiteral("my-files-row-menu"));
    QVERIFY(menu);
    // menu() is tested as well because it is used without a further check below.
    QTRY_VERIFY(menu->isOpen() && menu->menu());
    QStringList entries;
    for (const kit::AppPopupMenuEntry &entry : menu->menu()->entries()) entries << entry.objectName;
    QCOMPARE(entries, (QStringList{QStringLiteral("my-files-row-preview"), QStringLiteral("my-files-row-download")}));
    QTest::keyClick(menu->menu(), Qt::Key_Escape);
    // Waits until the menu is closed, so no popup is open when cleanup() deletes the page.
    QTRY_VERIFY(!menu->isOpen());
  }

  void scopesAndConversationFiles() {
    open(QSize(800, 600));
    settled();
    // Taken after settled(), so the reads of the first paint are not counted as part of the
    // switch.
    const int cloudReads = reads("cloud").size();
    find<QAbstractButton>(QStringLiteral("my-files-scope-archive"))->click();
    // The cached archive page paints first; the network read follows.
    QTRY_COMPARE(reads("cloud").size(), cloudReads + 1);
    settled();
    QCOMPARE(state().scope(), FileSearchScope::environmentalArchive);
    // Only the summary probe reads the cloud: one row, no keyword, no filters.
    const ServerRequest probe = reads("cloud").last();
    QCOMPARE(probe.queryValue(QStringLiteral("limit")), QStringLiteral("1"));
    QVERIFY(!probe.queryItems().hasQueryItem(QStringLiteral("q")));
    QCOMPARE(keys(), (QStringList{QStringLiteral("my-file-environmentalArchive:21"), QStringLiteral("my-file-environmentalArchive:22")}));
    // Still 9, although the list now holds archive rows only: the figure comes from the probe.
    QCOMPARE(text("my-files-total-count"), QStringLiteral("9"));
    settle();
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("my-files-800.png"));

    // Conversation files: the archive is not read at all and the scope becomes the cloud.
    const int archiveReads = reads("environmental_archive").size();
    find<QAbstractButton>(QStringLiteral("my-files-scope-conversation"))->click();
    settled();
    QCOMPARE(state().scope(), FileSearchScope::cloud);
    // The conversation chip is no scope of its own. It picks the cloud and sets this filter, which
    // is why the filter button below counts 1.
    QVERIFY(state().filters()->conversationOnly);
    QCOMPARE(reads("environmental_archive").size(), archiveReads);
    QCOMPARE(reads("cloud").last().queryValue(QStringLiteral("conversationOnly")), QStringLiteral("1"));
    QVERIFY(shown("my-files-filter-line"));
    QCOMPARE(find<QPushButton>(QStringLiteral("my-files-filter"))->text(), QStringLiteral("筛选 1"));
    find<QPushButton>(QStringLiteral("my-files-clear-filters"))->click();
    settled();
    QVERIFY(!state().filters()->conversationOnly);
  }

  void typedSearchAndFurtherPages() {
    // Set before open(), because the first reply already says whether more pages follow.
    m_cloudMore = 2;
    open();
    settled();
    const int before = reads("cloud").size();
    auto *search = find<kit::AppInlineSearch>(QStringLiteral("my-files-search"));
    commit(search->lineEdit(), QStringLiteral("监"));
    // Loading is reported from the first character on, before a request goes out.
    QVERIFY(state().loading());
    m_harness->clock.advance(std::chrono::milliseconds(200));
    commit(search->lineEdit(), QStringLiteral("测"));
    // The search waits 420 ms after the last character. The second character, typed at 200 ms,
    // starts the wait again, so at 619 ms nothing has been sent although more than 420 ms have
    // passed since the first. The single millisecond further down completes the wait.
    m_harness->clock.advance(std::chrono::milliseconds(419));
    // Lets work that is already due run, otherwise an unchanged count would prove nothing.
    settle();
    QCOMPARE(reads("cloud").size(), before);
    m_harness->clock.advance(std::chrono::milliseconds(1));
    settled();
    // Two characters but one read, and it carries both of them.
    QCOMPARE(reads("cloud").size(), before + 1);
    QCOMPARE(reads("cloud").last().queryValue(QStringLiteral("q")), QStringLiteral("监测"));
    QCOMPARE(text("my-files-heading"), QStringLiteral("搜索结果"));

    // Further pages: the repeated row is shown once, in its newer form.
    auto *more = find<QPushButton>(QStringLiteral("my-files-load-more"));
    QTRY_VERIFY(more->isVisibleTo(m_page));
    more->click();
    QTRY_VERIFY(keys().contains(QStringLiteral("my-file-cloud:14")));
    // The offset counts the rows the service sent, including the one with id 0 that the list left
    // out. Counting the three cloud rows shown would ask for an overlapping page.
    QCOMPARE(reads("cloud").last().queryValue(QStringLiteral("offset")), QStringLiteral("4"));
    QCOMPARE(keys().count(QStringLiteral("my-file-cloud:11")), 1);
    QCOMPARE(m_page->rowModel()->entry(m_page->rowModel()->rowOf(QStringLiteral("my-file-cloud:11"))).title,
             QStringLiteral("b-监测报告（新）.pdf"));
    // The list took only the page's rows and is in step with the state's rows.
    QCOMPARE(m_page->rowModel()->entries(), myFileRows(state().rows(), true));
  }

  // A further page goes in where a sort of the rows and the page would put it: rows already there
  // are replaced (sorted again when one changes its place), equal rows keep the shown ones first,
  // undated rows last by name; the list takes the page by inserting and replacing rows only.
  void furtherPagesMergeAsASortWould() {
    // Builds a row of either space. Callers pass even ids as cloud and odd ones as archive, so
    // both kinds mix throughout the list.
    const auto item = [](int id, bool cloud, std::optional<QString> date, const QString &name) {
      if (cloud) {
        files::CloudFileItem file;
        file.id = id;
        file.name = name;
        file.updatedAt = std::move(date);
        return files::UnifiedFileItem::cloud(file);
      }
      files::EnvironmentalArchiveFileItem file;
      file.id = id;
      file.name = name;
      file.updatedAt = std::move(date);
      return files::UnifiedFileItem::archive(file);
    };
    // Spreads dates so that gaps and ties both occur. Multiples of 11 have no date; other numbers
    // give a time n % 37 hours into 2026, so 40 gives 03:00 on 1 January, the same as 3.
    const auto dateOf = [](int n) -> std::optional<QString> {
      if (n % 11 == 0) return std::nullopt;
      return QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(3600LL * (n % 37)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    // The merge the page made before: the rows and the page, repeated keys replaced where they first stood,
    // sorted.
    const auto bySort = [](QList<files::UnifiedFileItem> rows, const QList<files::UnifiedFileItem> &page) {
      // Goes through the page in order, so when a key occurs twice in it the later row wins, in
      // the place of the earlier.
      for (const files::UnifiedFileItem &row : page) {
        const QString key = _unifiedFileKey(row);
        const auto at = std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return _unifiedFileKey(r) == key; });
        if (at != rows.end()) {
          *at = row;
        } else {
          rows << row;
        }
      }
      sortUnifiedFiles(rows);
      return rows;
    };
    // Includes the name because the key alone would not show whether a repeated row took its new
    // content.
    const auto names = [](const QList<files::UnifiedFileItem> &rows) {
      QStringList out;
      for (const auto &row : rows) out << _unifiedFileKey(row) + u'/' + row.name();
      return out;
    };
    // Count the rounds that took each path. Both must end above zero, otherwise the comparisons
    // could pass without ever reaching one of them.
    int sortedAgain = 0, withReplaced = 0;
    for (int round = 0; round < 40; ++round) {
      QList<files::UnifiedFileItem> rows;
      for (int i = 0; i < 60; ++i) rows << item(i, i % 2 == 0, dateOf(i * 7 + round), QStringLiteral("f%1").arg(i % 13));
      sortUnifiedFiles(rows);
      QList<files::UnifiedFileItem> page;
      for (int i = 0; i < 20; ++i) {
        // The step is 1, 2 or 3 and ids 0 to 59 are already shown, so the overlap varies: step 1
        // covers 50 to 69 and repeats ten rows, step 3 repeats only 50, 53, 56 and 59.
        const int id = 50 + i * (round % 3 + 1);  // some of them shown already, some twice in the page
        // With i = 3 the id is 53, 56 or 59, each of them already shown. Its date becomes that of
        // number 5, so the row may no longer fit where it stood. Other repeated rows keep their
        // date, as it comes from the same formula as in `rows`.
        const bool moved = round % 4 == 0 && i == 3;  // a shown row whose date changed
        page << item(id, id % 2 == 0, dateOf(moved ? 5 : id * 7 + round), QStringLiteral("p%1").arg(i % 5));
      }
      // Puts the same key into the page twice, which must still give a single row.
      if (round % 5 == 1) page << page.first();
      QSet<QString> keys;
      for (const auto &row : rows) keys.insert(_unifiedFileKey(row));

      MyFileRowModel model;
      QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
      MyFileRowCache cache;
      // Fills the model with the rows from before the merge. The same cache is passed again for
      // the update below.
      showMyFileRows(model, rows, true, cache);
      // Has to be worked out before the merge, which changes `rows` and `keys` in place; bySort()
      // works on its own copy.
      const QList<files::UnifiedFileItem> wanted = bySort(rows, page);
      const FurtherPageMerge merge = mergeFurtherPage(rows, keys, page);
      QCOMPARE(names(rows), names(wanted));
      QSet<QString> wantedKeys;
      for (const auto &row : wanted) wantedKeys.insert(_unifiedFileKey(row));
      QCOMPARE(keys, wantedKeys);
      if (!merge.sorted) {
        // `inserted` holds positions in the merged rows, while the model still shows the old ones.
        // A row reported as inserted must therefore not be found in the model yet.
        for (const qsizetype at : merge.inserted) QVERIFY(!model.entries().contains(myFileRows({rows.at(at)}, true).first()));
      }
      // Connected after the first fill, so only the rows added by the page are counted. `first`
      // and `last` are both included, hence the + 1.
      int inserted = 0;
      connect(&model, &QAbstractItemModel::rowsInserted, &model,
              [&inserted](const QModelIndex &, int first, int last) { inserted += last - first + 1; });
      showMyFileRows(model, rows, true, cache, &merge);
      QCOMPARE(model.entries(), myFileRows(rows, true));
      // Ties the model's signals to the merge result: no more rows may be inserted than the merge
      // reported. After a full sort the positions say nothing, so the check is left out.
      if (!merge.sorted) QCOMPARE(inserted, merge.inserted.size());
      sortedAgain += merge.sorted ? 1 : 0;
      withReplaced += !merge.sorted && !merge.replaced.isEmpty() ? 1 : 0;
    }
    QVERIFY(sortedAgain > 0);
    QVERIFY(withReplaced > 0);
  }

  void cachedFirstPaintAndFailures() {
    open();
    settled();
    // Leaves the first query, so that coming back to it is a new query with a cached answer.
    find<QAbstractButton>(QStringLiteral("my-files-scope-cloud"))->click();
    settled();
    // Back to "全部": a new query painted from the cache; the network then fails, so the cached rows
    // stay with the text above them.
    m_harness->svc.on("GET", apiPath("file_spaces.php"), [](const ServerRequest &) {
      ServerReply reply = FakeReply::error(500, QStringLiteral("服务繁忙。诊断号：9"), 500);
      // The delay leaves time to see the cached rows before the failure arrives.
      reply.delay = std::chrono::milliseconds(200);
      return reply;
    });
    find<QAbstractButton>(QStringLiteral("my-files-scope-all"))->click();
    QTRY_COMPARE(keys().size(), 5);
    QTRY_VERIFY(state().errorText().has_value());
    // The reader sees only the part before the diagnostic number.
    QCOMPARE(*state().errorText(), QStringLiteral("服务繁忙"));
    // Checked again after the error: a failed read must not clear rows that came from the cache.
    QCOMPARE(keys().size(), 5);
    QVERIFY(shown("my-files-inline-error"));

    // A 403 empties the list and drops the summary.
    m_harness->svc.on("GET", apiPath("file_spaces.php"), FakeReply::error(403, QStringLiteral("无权访问"), 403));
    // In contrast to the 500 above, being refused access also removes rows that were already on
    // screen.
    state().reload();
    QTRY_VERIFY(keys().isEmpty());
    QCOMPARE(text("my-files-state-text"), QStringLiteral("无权访问"));
    QCOMPARE(text("my-files-total-count"), QStringLiteral("—"));
    QVERIFY(shown("my-files-summary-status"));
    QCOMPARE(text("my-files-summary-status-text"), QStringLiteral("文件统计加载失败，请重试"));
    settle();
    VERIFY_LAYOUT(m_host.get());
  }

  void identityChangeResetsSearchAndFilters() {
    open();
    settled();
    // Picks a scope other than the first one, so the check at the end can tell a scope that was
    // kept from one that was reset.
    state().chooseScopeChip(FileSearchScope::cloud);
    settled();
    auto *search = find<kit::AppInlineSearch>(QStringLiteral("my-files-search"));
    // The clock is not moved on, so this search is still waiting when the identity changes.
    commit(search->lineEdit(), QStringLiteral("报"));
    // The account and the context stay the same and only the token is new; that alone must reset
    // the search.
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-2"), contextJson(QStringLiteral("personal")));
    QTRY_VERIFY(state().searchText().isEmpty());
    QVERIFY(search->text().isEmpty());
    QCOMPARE(state().filters(), MyFileFilters::empty());
    // The scope survives the change, while the search text and the filters do not.
    QCOMPARE(state().scope(), FileSearchScope::cloud);
    settled();
  }

  void uploadTargetAndFileSpaces() {
    int archive = 0;
    int cloudUpload = 0;
    MyFilesScreen::Callbacks callbacks;
    // Stands in for opening the upload page. It finishes at once, which the page takes as the user
    // coming back.
    callbacks.uploadToArchive = [&archive]() -> QCoro::Task<> {
      ++archive;
      co_return;
    };
    callbacks.openCloudDriveForUpload = [&cloudUpload]() -> QCoro::Task<> {
      ++cloudUpload;
      co_return;
    };
    open(QSize(1280, 720), std::move(callbacks));
    settled();
    const int before = reads("cloud").size();
    // Not awaited, because the choice has to be clicked while the task is waiting for it.
    async::runDetached(m_page->_chooseUploadTarget());
    QTRY_VERIFY(account_views::findOpen<QPushButton>(m_host.get(), QStringLiteral("my-files-upload-to-cloud")));
    QVERIFY(account_views::click(m_host.get(), QStringLiteral("my-files-upload-to-cloud")));
    QTRY_COMPARE(cloudUpload, 1);
    // Back from the page: the list is read afresh (the cache was cleared).
    QTRY_COMPARE(reads("cloud").size(), before + 1);
    async::runDetached(m_page->_chooseUploadTarget());
    QTRY_VERIFY(account_views::findOpen<QPushButton>(m_host.get(), QStringLiteral("my-files-upload-to-archive")));
    QVERIFY(account_views::click(m_host.get(), QStringLiteral("my-files-upload-to-archive")));
    QTRY_COMPARE(archive, 1);
  }

  void signingOutAsksTheActivityRegistry() {
    // Serves only as the key of the registration. It is a local object and the harness outlives
    // it, so it is unregistered at the end of the test.
    QObject owner;
    m_harness->activity.registerOwner(&owner, ActivityRegistry::Callbacks{
                                                  .busy = [] { return true; },
                                                  .reasons = [] { return QStringList{QStringLiteral("upload")}; },
                                                  .identityBusy = [] { return true; },
                                                  .prepareIdentityChange = []() -> QCoro::Task<bool> { co_return false; },
                                              });
    open();
    settled();
    async::runDetached(m_page->_confirmLogout());
    QTRY_VERIFY(account_views::findOpen<QPushButton>(m_host.get(), QStringLiteral("my-files-logout-dialog-confirm")));
    QVERIFY(account_views::click(m_host.get(), QStringLiteral("my-files-logout-dialog-confirm")));
    QTRY_COMPARE(kit::currentSnackBarText(m_page), QStringLiteral("请先保存当前内容，完成上传、任务或通话后再切换账号"));
    // The owner answered false to prepareIdentityChange, so confirming the dialog must leave the
    // session as it was.
    QVERIFY(m_harness->auth->hasUsableSession());
    m_harness->activity.unregisterOwner(&owner);
  }

  // Each row names the field that summaryReading() spoils; the first one leaves the summary
  // untouched.
  void summaryReading_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("present");
    QTest::newRow("complete") << QString() << true;
    QTest::newRow("no includesTrashed") << QStringLiteral("includesTrashed") << false;
    QTest::newRow("other context") << QStringLiteral("contextId") << false;
    QTest::newRow("complete as text") << QStringLiteral("complete") << false;
  }
  // Covers a missing field, a summary for another context and a value of the wrong type: "true" as
  // text does not pass for a boolean. The untouched summary has 0 bytes and must still be read, as
  // zero is a value and not a gap.
  void summaryReading() {
    QFETCH(QString, field);
    QFETCH(bool, present);
    Json summary = summaryJson(QStringLiteral("personal"), 3, 0);
    if (field == u"includesTrashed") summary.erase("includesTrashed");
    if (field == u"contextId") summary["contextId"] = "org_member:1";
    if (field == u"complete") summary["complete"] = "true";
    QCOMPARE(MyFilesSummary::fromResponse(Json{{"fileSummary", summary}}, QStringLiteral("personal")).has_value(), present);
  }

  void datesLabelsAndTexts() {
    QCOMPARE(_parseFileDate(QStringLiteral("260301"))->date(), QDate(2026, 3, 1));
    QCOMPARE(*_parseFileDate(QStringLiteral("2026-03-01 10:00:00")), *_parseFileDate(QStringLiteral("2026-03-01T10:00:00")));
    QVERIFY(!_parseFileDate(QStringLiteral("2026/03/01")));
    // Six digits are not enough: read as YYMMDD this would be month 13.
    QVERIFY(!_parseFileDate(QStringLiteral("261301")));
    // The fast reader of the sort agrees with the general one.
    for (const QString &text : {QStringLiteral("2026-03-01 10:00:00"), QStringLiteral("2026-03-01T10:00:00.25Z"),
                                QStringLiteral("2026-03-01T10:00+08:00"), QStringLiteral("2026-03-01"), QStringLiteral("260301"),
                                QStringLiteral("2026-03-01T10:00:00+0800"), QStringLiteral("2026/03/01"),
                                QStringLiteral("2026-02-30 10:00:00"), QStringLiteral("2026-03-01 25:00:00")}) {
      const std::optional<QDateTime> slow = _parseFileDate(text);
      const std::optional<qint64> fast = fileDateKey(text);
      // The two readers must also agree on which texts they refuse, otherwise a row could be
      // sorted as undated while its date is shown, or the other way round.
      QCOMPARE(fast.has_value(), slow.has_value());
      if (fast) QCOMPARE(*fast, slow->toMSecsSinceEpoch());
    }
    // A finished row gets no label, which is why its subtitle is the bare name of the space.
    QCOMPARE(_archiveStatusLabel(QStringLiteral("completed")), QString());
    // The capital letter checks that the case of the status does not matter.
    QCOMPARE(_archiveStatusLabel(QStringLiteral("Parsing")), QStringLiteral("整理中"));
    QCOMPARE(_formatDateRangeLabel(MyFilesDateRange{QDate(2026, 1, 2), QDate(2026, 2, 3)}), QStringLiteral("2026-01-02 至 2026-02-03"));
    // With `true` the day runs to its last second, so files from the final day of a range are
    // still included.
    QCOMPARE(*_formatFilterDate(QDate(2026, 2, 3), true), QStringLiteral("2026-02-03 23:59:59"));
    // Nothing is left once the diagnostic part is cut off, so the general text takes its place.
    QCOMPARE(_readableFileError(std::make_exception_ptr(api::ApiException(QStringLiteral("。诊断号：1"), 500))),
             QStringLiteral("文件加载失败，请重试"));
    auto filters = std::make_shared<MyFileFilters>();
    filters->enterprise = QStringLiteral("绿源");
    filters->validityStatus = QStringLiteral("expired");
    filters->conversationOnly = true;
    // Each of the three settings counts once, and the description below lists them in a fixed
    // order.
    QCOMPARE(filters->activeCount(), 3);
    QCOMPARE(filters->description(), QStringLiteral("绿源 · 已到期 · 对话文件"));
  }
};

VELTRO_TEST_MAIN(MyFilesTest)
#include "my_files_test.moc"

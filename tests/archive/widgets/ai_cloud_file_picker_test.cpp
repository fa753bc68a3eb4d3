// The cloud file picker sheet by objectName against the fake service: cloud folders and the
// conversation files folder, the typed search on the injected clock, ticking limits and order, ids
// already held, the archive's recent files, directories and search pages, further pages, failures
// and answers that arrive too late, and the layout at 1280x720 and 800x600.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "archive/controllers/ai_cloud_file_picker_state.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "api/api_exception.h"
#include "test_main.h"
#include "archive/widgets/ai_cloud_file_picker_sheet.h"
#include "files/widgets/file_row_delegate.h"
#include "kit/app_inline_search.h"
#include "kit/bottom_sheet.h"
#include "kit/list_view.h"

#include <QAbstractItemModelTester>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace veltro;
using namespace veltro::archive;
using namespace veltro::test;
using namespace veltro::test::auth;
using files::FileSpaceAttachmentSource;

namespace {

// The default of 2048 bytes is what the list shows as "2.0 KB".
Json cloudFile(qint64 id, const char *name, qint64 size = 2048) {
  return {{"id", id}, {"name", name}, {"size", size}, {"updatedAt", "2026-03-01 10:00:00"}};
}

// Folder 5 sits in 2, which sits in 1, so there are three levels to walk. Two folders are system
// folders, and of these only the one with the key `conversation_files` is offered. Folder 4 must
// stay out of every list.
Json foldersJson() {
  return {{"folders", Json::array({Json{{"id", 1}, {"name", "报告"}},
                                   Json{{"id", 2}, {"name", "2026"}, {"parentId", 1}},
                                   Json{{"id", 3}, {"name", "对话文件"}, {"isSystem", true}, {"systemKey", "conversation_files"}},
                                   Json{{"id", 4}, {"name", "系统备份"}, {"isSystem", true}, {"systemKey", "backup"}},
                                   Json{{"id", 5}, {"name", "台账报表"}, {"parentId", 2}}})}};
}

Json material(qint64 id, const char *name, const char *status = "ready") {
  return {{"fileId", id}, {"name", name}, {"processingStatus", status}, {"size", 4096}};
}

}  // namespace

// Each test opens the sheet in its own host window and drives it as a user would, through keys and
// buttons. What it then checks comes from three places: the row model, the labels, and the
// requests the fake service received.
class AiCloudFilePickerTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> m_harness;
  std::unique_ptr<AppContext> m_context;
  std::unique_ptr<QWidget> m_host;
  // The sheet belongs to the host's widget tree and can be deleted when it closes. The pointer
  // then turns null instead of dangling.
  QPointer<AiCloudFilePickerSheet> m_sheet;
  // The outer optional is empty until `pick` has returned. The inner one is empty if the sheet was
  // closed without a choice. One optional alone could not tell "still open" from "cancelled".
  std::optional<std::optional<QList<files::FileSpaceAttachmentSelection>>> m_result;
  // The cloud files the fake service lists, by folder ("" the root, "conversation" the system folder).
  QHash<QString, Json> m_cloud;

  AiCloudFilePickerOptions options(int maximum = 10, QSet<qint64> held = {},
                                   AiCloudFilePickerInitialSource source = AiCloudFilePickerInitialSource::cloud) {
    AiCloudFilePickerOptions o;
    o.identityContextId = QStringLiteral("personal");
    o.heldIds = std::move(held);
    // The accepted extensions decide what is listed at all: "安装包.exe" from the root folder does
    // not appear with this set.
    o.allowedExtensions = AiCloudFilePickerOptions::chatExtensions();
    o.maximumCount = maximum;
    o.initialSource = source;
    return o;
  }
  void open(AiCloudFilePickerOptions o, QSize size = QSize(1280, 720)) {
    m_host = account_views::makeHost(size);
    m_result.reset();
    // The lambda takes `self` as a parameter and captures nothing. Parameters are copied into the
    // coroutine's frame, whereas captures would live in the lambda object, which is gone once
    // `open` returns and the coroutine is still waiting.
    auto task = [](AiCloudFilePickerTest *self, AiCloudFilePickerOptions o) -> QCoro::Task<> {
      self->m_result = co_await AiCloudFilePickerSheet::pick(self->m_host.get(), *self->m_context, std::move(o));
    };
    startTask(task(this, std::move(o)));
    // The sheet is created by the coroutine and may not exist yet when the task has been started,
    // so its appearance is polled for before the pointer is taken.
    QTRY_VERIFY(m_host->findChild<AiCloudFilePickerSheet *>());
    m_sheet = m_host->findChild<AiCloudFilePickerSheet *>();
    // Slid in: 86 % of the window high.
    QTRY_VERIFY(m_sheet->mapTo(m_host.get(), QPoint(0, 0)).y() < m_host->height() / 4);
  }
  [[nodiscard]] AiCloudFilePickerState &state() { return m_sheet->state(); }
  [[nodiscard]] QStringList keys() {
    QStringList out;
    for (const AiCloudFilePickerRow &row : m_sheet->rowModel()->entries()) out << row.key;
    return out;
  }
  // Meant for keys that are already listed, so the tests wait for the key with `keys()` first.
  [[nodiscard]] const AiCloudFilePickerRow &row(const QString &key) {
    return m_sheet->rowModel()->entry(m_sheet->rowModel()->rowOf(key));
  }
  // The label must exist, as the result of the search is used without a null check. For widgets
  // that may be missing, use `shown`, which treats a missing one as hidden.
  [[nodiscard]] QString text(const char *name) { return m_sheet->findChild<QLabel *>(name)->text(); }
  [[nodiscard]] bool shown(const char *name) {
    QWidget *w = m_sheet->findChild<QWidget *>(name);
    // Asks whether the widget would be visible inside the sheet, so the answer does not depend on
    // the state of the windows above it.
    return w && w->isVisibleTo(m_sheet);
  }
  QList<ServerRequest> fileRequests(const char *action) {
    QList<ServerRequest> out;
    for (const ServerRequest &r : m_harness->svc.requests("GET", apiPath("file_spaces.php"))) {
      // All the picker's calls go to the same path and differ only in `action`, so the path alone
      // cannot separate them.
      if (r.queryValue(QStringLiteral("action")) == QLatin1String(action)) out << r;
    }
    return out;
  }
  // Typed text as an input method commits it (the field reports it as edited).
  static void commit(QLineEdit *edit, const QString &text) {
    QInputMethodEvent typed;
    // A commit inserts at the cursor and does not replace the text. Committing "报" and then "告"
    // therefore leaves "报告" in the field.
    typed.setCommitString(text);
    QCoreApplication::sendEvent(edit, &typed);
  }
  void activate(const QString &key) {
    // Return acts on the current row, so the row is made current first. What happens next depends
    // on its kind: a folder or view opens, a file is ticked or unticked.
    m_sheet->listView()->setCurrentKey(key);
    QTest::keyClick(m_sheet->listView(), Qt::Key_Return);
  }

 private Q_SLOTS:
  void init() {
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_harness = std::make_unique<Harness>();
    QVERIFY(m_harness->start());
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    m_cloud.clear();
    // Each root file has its own part: 11 is an ordinary file, 12 has size 0, 13 has an extension
    // that is not accepted, and the last has the id 0, which counts as no id.
    m_cloud.insert(QString(), Json::array({cloudFile(11, "b-监测报告.pdf"), cloudFile(12, "A-台账.xlsx", 0),
                                           cloudFile(13, "安装包.exe"), cloudFile(0, "无编号.pdf")}));
    m_cloud.insert(QStringLiteral("1"), Json::array({cloudFile(21, "年报.docx")}));
    m_cloud.insert(QStringLiteral("conversation"), Json::array({cloudFile(31, "对话附件.png", 512)}));
    // The handler looks into `m_cloud` at each request, so a changed entry would take effect from
    // the next one. It answers every file space action of the sheet by default, and
    // `failuresAndLateAnswers` puts its own replies in its place.
    m_harness->svc.on("GET", apiPath("file_spaces.php"), [this](const ServerRequest &request) {
      const QString action = request.queryValue(QStringLiteral("action"));
      if (action == u"folders") return FakeReply::ok(foldersJson());
      if (action == u"archive_overview") {
        // File 42 is still `processing`, so it must be missing from the recent list. The first
        // view has a count and no subtitle and the second a subtitle and no count, which covers
        // both ways the second line of a row is filled.
        return FakeReply::ok(
            {{"overview",
              {{"recent", Json::array({material(41, "排污许可证.pdf"), material(42, "未完成.pdf", "processing"),
                                       material(43, "监测方案.docx")})},
               {"logicalViews", Json::array({Json{{"id", "permits"}, {"title", "许可与手续"}, {"count", 2}, {"depth", 1}},
                                             Json{{"id", "permits-main"}, {"title", "排污许可证"}, {"subtitle", "正本与副本"},
                                                  {"depth", 2}, {"parentId", "permits"}}})}}}});
      }
      if (action == u"archive_search") {
        if (request.queryValue(QStringLiteral("cursor")) == u"c2") {
          // The second page repeats file 52 under a new name and adds 53. Two pages of two thus
          // give three different files, as `total` says.
          return FakeReply::ok({{"items", Json::array({material(52, "许可证副本（新）.pdf"), material(53, "批复.pdf")})},
                                {"total", 3},
                                {"hasMore", false}});
        }
        return FakeReply::ok({{"items", Json::array({material(51, "环评批复.pdf"), material(52, "许可证副本.pdf")})},
                              {"total", 3},
                              {"hasMore", true},
                              {"nextCursor", "c2"}});
      }
      // A request without `folderId` gives an empty text here, which is the key of the root list.
      QString folder = request.queryValue(QStringLiteral("folderId"));
      if (request.queryValue(QStringLiteral("systemKey")) == u"conversation_files") folder = QStringLiteral("conversation");
      // A folder without an entry, such as 2, is answered with an empty list and not with an
      // error.
      const Json files = m_cloud.value(folder, Json::array());
      return FakeReply::ok({{"files", files}, {"total", files.size()}, {"hasMore", false}});
    });
    m_context = account_views::makeContext(*m_harness);
  }
  void cleanup() {
    // The host goes first because the sheet in it uses the context, and the context was in turn
    // made from the harness. Each object is destroyed before the one it depends on.
    m_host.reset();
    m_context.reset();
    m_harness.reset();
  }

  void cloudFoldersFilesAndTicking() {
    // Two files may be ticked and file 12 is already held. Ticking 11 and 21 later reaches the
    // maximum, which shows that the held file does not use up a place.
    open(options(2, {12}));
    // Checks the model's signals and indexes at every change for as long as it lives, and reports
    // a breach as a failure of this test.
    QAbstractItemModelTester tester(m_sheet->rowModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_VERIFY(!state().loading());
    // The conversation folder comes before the ordinary one. File 12 stands above 11 although the
    // service lists them the other way round, so the order is the picker's own. Folders 2 and 5
    // lie deeper and are not shown at the root.
    QTRY_COMPARE(keys(), (QStringList{QStringLiteral("ai-cloud-folder-3"), QStringLiteral("ai-cloud-folder-1"),
                                      QStringLiteral("ai-cloud-file-12"), QStringLiteral("ai-cloud-file-11")}));
    const ServerRequest first = fileRequests("files").first();
    QCOMPARE(first.queryValue(QStringLiteral("rootOnly")), QStringLiteral("1"));
    QCOMPARE(first.queryValue(QStringLiteral("limit")), QStringLiteral("50"));
    // The root is asked for with `rootOnly=1` and no folder id. Sending an empty `folderId` would
    // be a different request.
    QVERIFY(!first.queryItems().hasQueryItem(QStringLiteral("folderId")));
    // Held: ticked, disabled, "已添加"; the size or the extension otherwise.
    QVERIFY(row("ai-cloud-file-12").checked);
    QVERIFY(!row("ai-cloud-file-12").enabled);
    QCOMPARE(row("ai-cloud-file-12").subtitle, QStringLiteral("已添加 · 云盘"));
    QCOMPARE(row("ai-cloud-file-11").subtitle, QStringLiteral("云盘 · 2.0 KB"));
    QCOMPARE(text("ai-cloud-picker-count"), QStringLiteral("请选择文件"));
    // A held file is shown ticked but is not a new choice, so there is nothing to add yet.
    QVERIFY(!m_sheet->findChild<QPushButton *>("ai-cloud-picker-add")->isEnabled());
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("cloud-file-picker-1280.png"));

    // A held file does not toggle; the maximum disables the unticked rows.
    activate(QStringLiteral("ai-cloud-file-12"));
    QCOMPARE(state().tickedCount(), 0);
    activate(QStringLiteral("ai-cloud-file-11"));
    QCOMPARE(text("ai-cloud-picker-count"), QStringLiteral("已选择 1 个"));
    activate(QStringLiteral("ai-cloud-folder-1"));
    // Inside folder 1 only its direct child is listed, not folder 5 one level further down.
    QTRY_COMPARE(keys(), (QStringList{QStringLiteral("ai-cloud-folder-2"), QStringLiteral("ai-cloud-file-21")}));
    QCOMPARE(fileRequests("files").last().queryValue(QStringLiteral("folderId")), QStringLiteral("1"));
    QVERIFY(shown("ai-cloud-picker-folder-back"));
    QCOMPARE(m_sheet->findChild<QPushButton *>("ai-cloud-picker-folder-back")->text(), QStringLiteral("报告"));
    activate(QStringLiteral("ai-cloud-file-21"));
    // File 11 was ticked at the root and 21 in folder 1, so ticks are kept when the folder
    // changes.
    QCOMPARE(state().tickedCount(), 2);
    // Deeper, then back up with Alt+Left.
    activate(QStringLiteral("ai-cloud-folder-2"));
    QTRY_VERIFY(keys().contains(QStringLiteral("ai-cloud-folder-5")));
    QCOMPARE(m_sheet->findChild<QPushButton *>("ai-cloud-picker-folder-back")->text(), QStringLiteral("报告 / 2026"));
    // Alt+Left goes up one level, from 2 to 1. The button below then goes from 1 to the root.
    QTest::keyClick(m_sheet, Qt::Key_Left, Qt::AltModifier);
    QTRY_VERIFY(keys().contains(QStringLiteral("ai-cloud-file-21")));
    m_sheet->findChild<QPushButton *>("ai-cloud-picker-folder-back")->click();
    QTRY_VERIFY(keys().contains(QStringLiteral("ai-cloud-file-11")));
    // The row was built anew on returning to the root, so its tick is taken from the kept
    // selection.
    QVERIFY(row("ai-cloud-file-11").checked);
    // Not offered: an extension the caller does not take, a file without id.
    QVERIFY(!keys().contains(QStringLiteral("ai-cloud-file-13")));
    QVERIFY(!keys().contains(QStringLiteral("ai-cloud-file-0")));

    // Unticking one enables the rest again; "添加" answers in ticking order.
    activate(QStringLiteral("ai-cloud-file-11"));
    QCOMPARE(state().tickedCount(), 1);
    // Ticking 11 again puts it behind 21. Although it was the first file ticked at the start, the
    // answer below is 21 and then 11.
    activate(QStringLiteral("ai-cloud-file-11"));
    QVERIFY(m_sheet->findChild<QPushButton *>("ai-cloud-picker-add")->isEnabled());
    m_sheet->findChild<QPushButton *>("ai-cloud-picker-add")->click();
    QTRY_VERIFY(m_result.has_value());
    // The outer optional says that `pick` has returned, this inner one that it returned a choice.
    QVERIFY(m_result->has_value());
    QCOMPARE((*m_result)->size(), 2);
    QCOMPARE((*m_result)->at(0).item.id, std::optional<qint64>(21));
    QCOMPARE((*m_result)->at(1).item.id, std::optional<qint64>(11));
    QCOMPARE((*m_result)->at(1).source, FileSpaceAttachmentSource::cloud);
  }

  void theConversationFolderListsBySystemKey() {
    open(options());
    QTRY_VERIFY(keys().contains(QStringLiteral("ai-cloud-folder-3")));
    activate(QStringLiteral("ai-cloud-folder-3"));
    QTRY_COMPARE(keys(), QStringList{QStringLiteral("ai-cloud-file-31")});
    const ServerRequest last = fileRequests("files").last();
    QCOMPARE(last.queryValue(QStringLiteral("systemKey")), QStringLiteral("conversation_files"));
    // The system key stands in for the folder id. Neither `folderId` nor `rootOnly` may go along
    // with it.
    QVERIFY(!last.queryItems().hasQueryItem(QStringLiteral("folderId")));
    QVERIFY(!last.queryItems().hasQueryItem(QStringLiteral("rootOnly")));
    QVERIFY(state()._visibleFolders().isEmpty());
  }

  void typedSearchWaitsForTheDelay() {
    open(options());
    QTRY_VERIFY(!state().loading());
    QTRY_VERIFY(keys().contains(QStringLiteral("ai-cloud-file-11")));
    // Opening the sheet has already sent file requests, so the search is measured against this
    // number and not against 0.
    const int before = fileRequests("files").size();
    auto *search = m_sheet->findChild<kit::AppInlineSearch *>("ai-cloud-picker-search");
    commit(search->lineEdit(), QStringLiteral("报"));
    settle();
    // The text is already taken in, and the folder list filters on it at once. Only the request to
    // the service waits for the delay.
    QVERIFY(state().searchPending());
    // At the root a search text shows every folder whose name has it, at any level.
    QCOMPARE(keys().mid(0, 2), (QStringList{QStringLiteral("ai-cloud-folder-5"), QStringLiteral("ai-cloud-folder-1")}));
    // The delay is 420 ms and this stops 1 ms short of it. The injected clock moves only when told
    // to, so the edge can be tested exactly.
    m_harness->clock.advance(std::chrono::milliseconds(419));
    settle();
    QCOMPARE(fileRequests("files").size(), before);
    // A second character starts the delay again. After it 419 + 419 = 838 ms have passed since the
    // first one and still nothing is sent.
    commit(search->lineEdit(), QStringLiteral("告"));
    m_harness->clock.advance(std::chrono::milliseconds(419));
    settle();
    QCOMPARE(fileRequests("files").size(), before);
    // The last millisecond completes 420 ms since the second character. One request goes out for
    // both characters, and none for "报" alone.
    m_harness->clock.advance(std::chrono::milliseconds(1));
    QTRY_COMPARE(fileRequests("files").size(), before + 1);
    const ServerRequest searched = fileRequests("files").last();
    QCOMPARE(searched.queryValue(QStringLiteral("q")), QStringLiteral("报告"));
    // A search from the root covers the whole cloud, so the limit to root files is dropped as long
    // as there is a text.
    QVERIFY(!searched.queryItems().hasQueryItem(QStringLiteral("rootOnly")));
    // With "报告" only folder 1 still matches. Folder 5, "台账报表", matched the single "报" but not the
    // longer text.
    QCOMPARE(state()._visibleFolders().size(), 1);
    // The clear button empties the text and loads at once.
    search->clearButton()->click();
    // The clock has not been moved since the last request, so this one cannot have come from the
    // delay.
    QTRY_COMPARE(fileRequests("files").size(), before + 2);
    QVERIFY(search->text().isEmpty());
    QCOMPARE(fileRequests("files").last().queryValue(QStringLiteral("rootOnly")), QStringLiteral("1"));
  }

  void theArchiveListsReadyFilesViewsAndPages() {
    // Opens on the archive at once, with file 43 held. File 41 is ticked here and must survive
    // every change of view and source up to the end of the test.
    open(options(10, {43}, AiCloudFilePickerInitialSource::environmentalArchive));
    QAbstractItemModelTester tester(m_sheet->rowModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(shown("ai-archive-picker-recent"));
    // Recent: only files that are ready; the held one marked.
    QTRY_COMPARE(keys(), (QStringList{QStringLiteral("ai-cloud-file-41"), QStringLiteral("ai-cloud-file-43")}));
    QCOMPARE(row("ai-cloud-file-43").subtitle, QStringLiteral("已添加 · 环保档案 AI"));
    QCOMPARE(m_sheet->findChild<kit::AppInlineSearch *>("ai-cloud-picker-search")->lineEdit()->placeholderText(),
             QStringLiteral("统一搜索环保档案"));
    activate(QStringLiteral("ai-cloud-file-41"));

    // Directories: only the views, flat, then one view's files by search pages.
    m_sheet->findChild<QAbstractButton *>("ai-archive-picker-dynamic-views")->click();
    QTRY_COMPARE(keys(), (QStringList{QStringLiteral("ai-archive-view-permits"), QStringLiteral("ai-archive-view-permits-main")}));
    // With no subtitle from the service, the count of 2 is put into words. The second view has a
    // subtitle, and that is shown as it is.
    QCOMPARE(row("ai-archive-view-permits").subtitle, QStringLiteral("2 份资料"));
    QCOMPARE(row("ai-archive-view-permits-main").subtitle, QStringLiteral("正本与副本"));
    activate(QStringLiteral("ai-archive-view-permits"));
    QTRY_COMPARE(keys(), (QStringList{QStringLiteral("ai-cloud-file-51"), QStringLiteral("ai-cloud-file-52")}));
    QCOMPARE(fileRequests("archive_search").last().queryValue(QStringLiteral("viewId")), QStringLiteral("permits"));
    QVERIFY(shown("ai-archive-picker-back"));
    // Two rows of a total of three have been looked at, taken from the size of the first page and
    // its `total`.
    QCOMPARE(text("ai-cloud-picker-examined"), QStringLiteral("已检查 2 / 3 项"));
    // The same button is kept and only shown, hidden or relabelled, so this pointer is still good
    // after the next page has loaded.
    auto *more = m_sheet->findChild<QPushButton *>("ai-cloud-picker-load-more");
    QVERIFY(more->isVisibleTo(m_sheet));
    QCOMPARE(more->text(), QStringLiteral("继续加载"));
    more->click();
    // A repeated id keeps its first place and takes the newest row.
    QTRY_COMPARE(keys(), (QStringList{QStringLiteral("ai-cloud-file-51"), QStringLiteral("ai-cloud-file-52"),
                                      QStringLiteral("ai-cloud-file-53")}));
    QCOMPARE(row("ai-cloud-file-52").title, QStringLiteral("许可证副本（新）.pdf"));
    QCOMPARE(fileRequests("archive_search").last().queryValue(QStringLiteral("cursor")), QStringLiteral("c2"));
    // The second page says `hasMore` is false, which hides the button.
    QVERIFY(!more->isVisibleTo(m_sheet));
    VERIFY_LAYOUT(m_host.get());

    // Back to the cloud and again to the archive: the ticked file stays, the cloud opens at its root.
    m_sheet->findChild<QAbstractButton *>("ai-cloud-picker-source-cloud")->click();
    QTRY_VERIFY(keys().contains(QStringLiteral("ai-cloud-file-11")));
    QVERIFY(!shown("ai-archive-picker-recent"));
    activate(QStringLiteral("ai-cloud-file-11"));
    // File 41 from the archive and 11 from the cloud count together: there is one selection for
    // both sources.
    QCOMPARE(state().tickedCount(), 2);
    // Each choice remembers the source it was ticked in, whichever source is open when the
    // selection is read.
    QCOMPARE(state().selections().at(0).source, FileSpaceAttachmentSource::environmentalArchive);
    QCOMPARE(state().selections().at(1).source, FileSpaceAttachmentSource::cloud);
  }

  void failuresAndLateAnswers() {
    // Opening the sheet runs into this failure. Its message ends in a diagnostic note, which must
    // not be shown to the user.
    m_harness->svc.onSequence("GET", apiPath("file_spaces.php"),
                              {FakeReply::error(500, QStringLiteral("服务繁忙，诊断号：ab12"), 500)});
    open(options(), QSize(800, 600));
    QTRY_VERIFY(shown("ai-cloud-picker-error"));
    QCOMPARE(text("ai-cloud-picker-error-text"), QStringLiteral("服务繁忙"));
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("cloud-file-picker-error-800.png"));

    // A page that arrives after a newer load began is dropped: the older one answers at once, the
    // newer one later.
    m_harness->svc.on("GET", apiPath("file_spaces.php"), [](const ServerRequest &request) {
      // The load after the typed search carries `q` and the retry before it does not. That tells
      // the two apart and gives each its own file id, 92 or 91.
      const bool newer = !request.queryValue(QStringLiteral("q")).isEmpty();
      ServerReply reply = FakeReply::ok({{"files", Json::array({cloudFile(newer ? 92 : 91, "a.pdf")})}, {"hasMore", true}});
      // Only the newer answer is slowed down, so the older one is back first, while the newer load
      // is still open.
      if (newer) reply.delay = std::chrono::milliseconds(200);
      return reply;
    });
    m_sheet->findChild<QPushButton *>("ai-cloud-picker-retry")->click();
    // The state is called directly so that the second load begins right after the retry, without
    // waiting for the retry's answer. `submitSearch` skips the typing delay, so the clock need not
    // be moved.
    state()._onSearchChanged(QStringLiteral("a"));
    state().submitSearch();
    QTRY_VERIFY(keys().contains(QStringLiteral("ai-cloud-file-92")));
    // File 91 must not be left beside 92. If the older answer were taken as well, its row would
    // show up here.
    QCOMPARE(keys(), QStringList{QStringLiteral("ai-cloud-file-92")});

    // A failed further page keeps the rows and offers "重新加载".
    m_harness->svc.on("GET", apiPath("file_spaces.php"), FakeReply::error(500, QStringLiteral("失败"), 500));
    auto *more = m_sheet->findChild<QPushButton *>("ai-cloud-picker-load-more");
    QTRY_VERIFY(more->isVisibleTo(m_sheet));
    more->click();
    QTRY_COMPARE(more->text(), QStringLiteral("重新加载"));
    // Only the further page failed, so the rows already loaded stay usable and the full error view
    // is not needed.
    QVERIFY(keys().contains(QStringLiteral("ai-cloud-file-92")));

    // Closing drops whatever is still under way and answers nothing.
    kit::BottomSheet::close(m_sheet);
    QTRY_VERIFY(m_result.has_value());
    // `pick` has returned, but with no list. An empty list would not mean the same thing.
    QVERIFY(!m_result->has_value());
  }

  void errorMessages_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // The note is cut off from "诊断号" on, together with the punctuation and blanks just before it.
    QTest::newRow("full stop") << QStringLiteral("文件不存在。诊断号：X1") << QStringLiteral("文件不存在");
    QTest::newRow("comma and blanks") << QStringLiteral(" 权限不足， 诊断号：abc ") << QStringLiteral("权限不足");
    // If nothing is left once the note is gone, a general text is shown instead of an empty line.
    // A message of blanks alone ends the same way.
    QTest::newRow("only the note") << QStringLiteral("诊断号：123") << QStringLiteral("文件加载失败");
    // The comma inside a message stays, since punctuation is removed only in front of a note.
    QTest::newRow("plain") << QStringLiteral("身份已切换，请重新加载") << QStringLiteral("身份已切换，请重新加载");
    QTest::newRow("blank") << QStringLiteral("  ") << QStringLiteral("文件加载失败");
  }
  void errorMessages() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(_pickerErrorMessage(std::make_exception_ptr(api::ApiException(message, 500))), shown);
    // Only an `ApiException` has a text meant for users. The "x" of any other exception is
    // replaced by the general text.
    QCOMPARE(_pickerErrorMessage(std::make_exception_ptr(std::runtime_error("x"))), QStringLiteral("文件加载失败"));
  }

  void textsAndFolderPaths() {
    QCOMPARE(_pickerFileSize(1023), QStringLiteral("1023 B"));
    QCOMPARE(_pickerFileSize(1024), QStringLiteral("1.0 KB"));
    // 1048576 is 1024 × 1024, the first size given in MB. In the same way 1023 is the last one
    // given in bytes.
    QCOMPARE(_pickerFileSize(1048576), QStringLiteral("1.0 MB"));
    QCOMPARE(_pickerFileIcon(QStringLiteral("xlsx")), QStringLiteral("table"));
    QCOMPARE(_pickerFileIcon(QStringLiteral("webp")), QStringLiteral("image"));
    // An extension with no icon of its own falls back to the general file icon.
    QCOMPARE(_pickerFileIcon(QStringLiteral("zip")), QStringLiteral("file"));
    QCOMPARE(aiCloudFilePickerInitialSourceText(AiCloudFilePickerInitialSource::environmentalArchive),
             QStringLiteral("AiCloudFilePickerInitialSource.environmentalArchive"));
    // A cycle in the parent ids still ends.
    QList<files::CloudFolderItem> tree;
    // The pairs are folder and parent: 1 lies in 3, 3 in 2, and 2 in 1 again, so none of them has
    // a root above it.
    for (const auto &[id, parent] : QList<std::pair<qint64, qint64>>{{1, 3}, {2, 1}, {3, 2}}) {
      files::CloudFolderItem folder;
      folder.id = id;
      folder.parentId = parent;
      folder.name = QString::number(id);
      tree << folder;
    }
    // Starting from folder 2 the walk goes to 1, then to 3, and stops because the next parent, 2,
    // was already visited. The path holds each folder once and runs from the top down: 3, 1, 2.
    const QList<files::CloudFolderItem> path = _buildFolderPath(tree, tree.at(1));
    QCOMPARE(path.size(), 3);
    QCOMPARE(path.last().id, std::optional<qint64>(2));
  }
};

// As the test class is defined in this .cpp file, the moc output included below is what supplies
// its meta-object code.
VELTRO_TEST_MAIN(AiCloudFilePickerTest)
#include "ai_cloud_file_picker_test.moc"

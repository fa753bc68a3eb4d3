// The cloud drive page by objectName against the fake service, which keeps a small drive (folders,
// files, the trash) and answers the file-space reads and changes: navigation and the breadcrumb,
// the typed search on the injected clock, the remembered views, further pages, every operation
// with its snack bar and reload, start-with-upload, failures, and the layout at 1280x720 and 800x600.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "foundation/store/snapshot_store.h"
#include "layout_walker.h"
#include "files/screens/cloud_drive_screen.h"
#include "files/widgets/file_row_delegate.h"
#include "files/screens/files_routes.h"
#include "api/api_exception.h"
#include "files/utils/file_texts.h"
#include "test_main.h"
#include "kit/app_inline_search.h"
#include "kit/list_view.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"
#include "business/widgets/business_detail_surface.h"
#include "await_task.h"

#include <QAbstractItemModelTester>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;
using namespace veltro::test::auth;

namespace {

// Drives the cloud drive page through its widgets, keys and state while a small in-memory drive
// plays the server. GET requests go to Drive::read() and POST requests to Drive::write(), which
// changes the same lists, so the reload after an operation shows its effect. init() gives a test a
// fresh drive, harness and signed-in context; open() then puts the page on a navigator and
// collects its notices. The tests act, wait in settled() for the page to come to rest, then
// compare the row keys with the requests the service recorded.
struct DriveFile {
  qint64 id = 0;
  QString name;
  // Empty means that the file lies at the root.
  std::optional<qint64> folderId;
  bool trashed = false;
  // The default of 1536 bytes is 1.5 KB in the size column.
  qint64 size = 1536;
};
// A folder without a parent lies at the root. The system flag makes folderJson() add the fields by
// which the page knows the conversation folder.
struct DriveFolder {
  qint64 id = 0;
  QString name;
  std::optional<qint64> parentId;
  bool trashed = false;
  bool system = false;
};

// A drive the fake service keeps between requests.
struct Drive {
  // Folder 2 lies inside folder 1, and folder 3 is the system folder. This gives the tests a
  // nested level to open and a folder that takes no additions.
  QList<DriveFolder> folders{{1, QStringLiteral("报告"), std::nullopt}, {2, QStringLiteral("2026"), 1},
                             {3, QStringLiteral("对话文件"), std::nullopt, false, true}};
  QList<DriveFile> files{{11, QStringLiteral("监测报告.pdf"), std::nullopt}, {12, QStringLiteral("台账.xlsx"), std::nullopt},
                         {21, QStringLiteral("年报.docx"), 1}};
  // Shared by new folders and copied files and above the ids used here, so the first folder a test
  // creates gets the key cloud-folder-100. The paging files start at 1001.
  qint64 nextId = 100;
  int extraRootFiles = 0;  // further numbered files at the root, for paging

  // parentId is left out for a root folder instead of being sent as null.
  Json folderJson(const DriveFolder &f) const {
    Json j{{"id", f.id}, {"name", f.name.toStdString()}};
    if (f.parentId) j["parentId"] = *f.parentId;
    if (f.system) {
      j["isSystem"] = true;
      j["systemKey"] = "conversation_files";
    }
    return j;
  }
  // Answers two kinds of request: the folder list when action is folders, and otherwise a page of
  // files narrowed by trash, folder, root and search text together.
  ServerReply read(const ServerRequest &r) {
    const bool trashed = r.queryValue(QStringLiteral("trashed")) == u"1";
    if (r.queryValue(QStringLiteral("action")) == u"folders") {
      Json list = Json::array();
      // Folders of every level are sent, whatever folder is open; picking the ones to show is left
      // to the page.
      for (const DriveFolder &f : folders)
        if (f.trashed == trashed) list.push_back(folderJson(f));
      return FakeReply::ok({{"folders", list}});
    }
    const QString q = r.queryValue(QStringLiteral("q"));
    const QString folder = r.queryValue(QStringLiteral("folderId"));
    const bool rootOnly = r.queryValue(QStringLiteral("rootOnly")) == u"1";
    QList<Json> rows;
    for (const DriveFile &f : files) {
      if (f.trashed != trashed) continue;
      // An empty optional never equals a number, so files at the root drop out when a folder is
      // asked for.
      if (!folder.isEmpty() && f.folderId != folder.toLongLong()) continue;
      if (rootOnly && f.folderId) continue;
      if (!q.isEmpty() && !f.name.contains(q)) continue;
      rows << Json{{"id", f.id}, {"name", f.name.toStdString()}, {"size", f.size}, {"updatedAt", "2026-03-01 10:00:00"}};
    }
    if (rootOnly) {
      // Added for root reads only. With 248 of them and the two root files of the drive the total
      // is 250.
      for (int i = 1; i <= extraRootFiles; ++i)
        rows << Json{{"id", 1000 + i}, {"name", QStringLiteral("记录%1.txt").arg(i, 3, 10, QLatin1Char('0')).toStdString()}};
    }
    // A missing parameter reads as 0, so a request without a limit gets an empty page.
    const int offset = r.queryValue(QStringLiteral("offset")).toInt();
    const int limit = r.queryValue(QStringLiteral("limit")).toInt();
    Json page = Json::array();
    for (int i = offset; i < std::min<int>(rows.size(), offset + limit); ++i) page.push_back(rows.at(i));
    // The total counts the filtered rows before paging. With 250 rows and a limit of 100, offset
    // 100 gives hasMore true (200 < 250) and offset 200 gives false (300 > 250).
    return FakeReply::ok({{"files", page}, {"total", rows.size()}, {"hasMore", offset + limit < rows.size()}});
  }
  // Applies one change and answers ok in any case, even for an unknown id or action; the tests
  // check the recorded request and the drive instead of the reply.
  ServerReply write(const ServerRequest &r) {
    const Json body = requestJson(r);
    const std::string action = body.value("action", "");
    const qint64 fileId = body.value("fileId", 0);
    // A null or absent folderId becomes 0, which the move and copy branches take to mean the root.
    const qint64 folderId = body.contains("folderId") && body.at("folderId").is_number() ? body.at("folderId").get<qint64>() : 0;
    for (DriveFile &f : files) {
      if (f.id != fileId) continue;
      if (action == "rename_file") f.name = QString::fromStdString(body.value("name", ""));
      if (action == "move_file") f.folderId = folderId > 0 ? std::optional<qint64>(folderId) : std::nullopt;
      if (action == "copy_file") {
        DriveFile copy = f;
        copy.id = nextId++;
        copy.folderId = folderId > 0 ? std::optional<qint64>(folderId) : std::nullopt;
        files << copy;
        // Appending to the list while looping over it can move its storage, so the loop must end
        // here. The copy was taken from f before that, for the same reason.
        break;
      }
      if (action == "delete_file") f.trashed = true;
      if (action == "restore_file") f.trashed = false;
    }
    // For a move or a copy folderId names the target folder; none of the actions below match then,
    // so the target is left as it is.
    for (DriveFolder &f : folders) {
      if (f.id != folderId) continue;
      if (action == "rename_folder") f.name = QString::fromStdString(body.value("name", ""));
      if (action == "delete_folder") f.trashed = true;
      if (action == "restore_folder") f.trashed = false;
    }
    if (action == "create_folder") {
      DriveFolder f{nextId++, QString::fromStdString(body.value("name", "")), std::nullopt};
      if (body.contains("parentId")) f.parentId = body.value("parentId", 0);
      folders << f;
    }
    return FakeReply::ok({{"ok", true}});
  }
};

}  // namespace

class CloudDriveTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> m_harness;
  std::unique_ptr<AppContext> m_context;
  std::unique_ptr<QWidget> m_host;
  kit::Navigator *m_navigator = nullptr;
  // A QPointer, because the page is deleted when its surface closes; it then turns null, and the
  // route test waits for that.
  QPointer<CloudDriveScreen> m_page;
  Drive m_drive;
  QStringList m_notices;  // the snack bar texts, in order

  // Builds host, navigator and page. The connection to notice is made after the push, so m_notices
  // holds what is announced from then on.
  void open(bool startWithUpload = false, QSize size = QSize(1280, 720), std::function<QStringList()> picker = {}) {
    m_host = account_views::makeHost(size);
    auto *layout = new QVBoxLayout(m_host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator(m_host.get());
    layout->addWidget(m_navigator);
    // A plain page lies below the drive, so the drive is not the bottom of the navigator.
    auto *root = new QWidget;
    m_navigator->push(root);
    m_page = new CloudDriveScreen(*m_context, startWithUpload);
    // Set before the push, since with startWithUpload the page asks for files by itself once it is
    // open.
    if (picker) m_page->setFilePicker(std::move(picker));
    m_navigator->push(m_page);
    m_notices.clear();
    connect(&m_page->state(), &CloudDriveState::notice, this, [this](const QString &text) { m_notices << text; });
    QTRY_VERIFY(m_page->isVisible());
  }
  [[nodiscard]] CloudDriveState &state() { return m_page->state(); }
  [[nodiscard]] QStringList keys() {
    QStringList out;
    for (const CloudDriveRow &row : m_page->rowModel()->entries()) out << row.key;
    return out;
  }
  // Null when the page has no child of that name and type. Tests that use the result directly
  // count on the widget being there.
  template <class T = QWidget>
  T *find(const QString &name) {
    return m_page->findChild<T *>(name);
  }
  // False both for a missing widget and for a hidden one. Visibility is taken relative to the
  // page, so the state of the host window plays no part.
  bool shown(const QString &name) {
    QWidget *w = find(name);
    return w && w->isVisibleTo(m_page);
  }
  // Gives all matching reads since the harness started, not those since the last call; tests that
  // count new ones note the size beforehand.
  QList<ServerRequest> reads(const char *action) {
    QList<ServerRequest> out;
    for (const ServerRequest &r : m_harness->svc.requests("GET", apiPath("file_spaces.php")))
      if (r.queryValue(QStringLiteral("action")) == QLatin1String(action)) out << r;
    return out;
  }
  // The action names of all changes sent so far, in order, so a test can show that something sent
  // nothing by an unchanged size.
  QStringList writes() {
    QStringList out;
    for (const ServerRequest &r : m_harness->svc.requests("POST", apiPath("file_spaces.php")))
      out << QString::fromStdString(requestJson(r).value("action", ""));
    return out;
  }
  // At rest means no load, no reload over rows already shown and no operation such as an upload.
  void settled() { QTRY_VERIFY(!state().loading() && !state().refreshing() && !state().busy()); }
  // Enters text as an input method does, at the cursor and without replacing what is there: two
  // calls with one character each leave both in the field.
  static void commit(QLineEdit *edit, const QString &text) {
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QCoreApplication::sendEvent(edit, &typed);
  }
  // Moves the focus as well, because the key presses that follow are meant for the list.
  void select(const QString &key) {
    m_page->listView()->setFocus();
    m_page->listView()->setCurrentKey(key);
  }
  // Answers the open name dialog with `name`.
  void answerName(const QString &name) {
    // The dialog opens some time after the action that asks for it, so the field is looked up
    // again until it is there.
    QLineEdit *field = nullptr;
    QTRY_VERIFY((field = account_views::findOpen<QLineEdit>(m_host.get(), QStringLiteral("cloud-name-field"))));
    field->setText(name);
    QVERIFY(account_views::click(m_host.get(), QStringLiteral("cloud-name-confirm")));
  }
  // Picks a target by its key and confirms with Return. The number in cloud-folder-choice-N is the
  // folder id, and 0 stands for the root.
  void answerChooser(const QString &key) {
    kit::ListView *list = nullptr;
    QTRY_VERIFY((list = account_views::findOpen<kit::ListView>(m_host.get(), QStringLiteral("cloud-folder-chooser-list"))));
    list->setCurrentKey(key);
    QTest::keyClick(list, Qt::Key_Return);
  }

 private Q_SLOTS:
  void init() {
    // Remembered views are stored outside the page. Without this, rows from an earlier test could
    // show before the first read is answered.
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_drive = Drive();
    m_harness = std::make_unique<Harness>();
    QVERIFY(m_harness->start());
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    // The handlers look at m_drive when a request comes in, so a test may change the drive after
    // this and the next read shows it.
    m_harness->svc.on("GET", apiPath("file_spaces.php"), [this](const ServerRequest &r) { return m_drive.read(r); });
    m_harness->svc.on("POST", apiPath("file_spaces.php"), [this](const ServerRequest &r) { return m_drive.write(r); });
    m_context = account_views::makeContext(*m_harness);
  }
  // The widgets go first because the page uses the context, and the context was made from the
  // harness.
  void cleanup() {
    m_host.reset();
    m_context.reset();
    m_harness.reset();
  }

  void theRouteIsRegistered() {
    QVERIFY(m_context->hasScreen(QString::fromUtf16(routes::kCloudDrive)));
  }

  // The route opens the drive in the business detail surface (a sheet when wide, the whole area when
  // narrow); inside it a folder is left by "返回上一级", and Alt+Left from the top folder closes the
  // surface and ends the route's wait.
  void theRouteOpensItInTheDetailSurface_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void theRouteOpensItInTheDetailSurface() {
    QFETCH(QSize, size);
    m_host = account_views::makeHost(size);
    auto *layout = new QVBoxLayout(m_host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator(m_host.get());
    layout->addWidget(m_navigator);
    auto *home = new QLabel(QStringLiteral("home"));
    m_navigator->push(home);
    QTRY_VERIFY(home->isVisible());
    // The task of openScreen() is left running, since it ends only when the surface is closed;
    // opened->done is checked for both states below.
    auto opened = startTask(m_context->openScreen(QString::fromUtf16(routes::kCloudDrive), home, false));
    QTRY_VERIFY((m_page = m_host->findChild<CloudDriveScreen *>()) && m_page->isVisible());
    business::BusinessDetailHost *surface = business::BusinessDetailHost::of(m_page);
    QVERIFY(surface);
    QCOMPARE(surface->topPage(), m_page.data());
    // The navigator still shows the home page: the surface lies over it and is not pushed as a
    // page.
    QCOMPARE(m_navigator->currentPage(), home);
    // The left edge of the page within its window. A sheet starts some way in, so it is above 0; a
    // page that fills the whole area starts at 0.
    const int sheet = m_page->window()->mapFromGlobal(m_page->mapToGlobal(QPoint(0, 0))).x();
    if (business::BusinessDetailSurface::isWide(size.width())) QVERIFY(sheet > 0);
    else QCOMPARE(sheet, 0);
    settled();
    QTRY_VERIFY(keys().contains(QStringLiteral("cloud-folder-1")));
    settle();
    VERIFY_LAYOUT(m_host.get());
    select(QStringLiteral("cloud-folder-1"));
    QTest::keyClick(m_page->listView(), Qt::Key_Return);
    QTRY_COMPARE(state().folderPath().size(), 1);
    settled();
    QVERIFY(account_views::click(m_page, QStringLiteral("cloud-drive-up")));
    QTRY_VERIFY(state().folderPath().isEmpty());
    settled();
    QVERIFY(!opened->done);
    // The drive is back at its top folder here, so the key has no folder left to leave and closes
    // the surface.
    QTest::keyClick(m_page, Qt::Key_Left, Qt::AltModifier);
    QTRY_VERIFY(opened->done);
    QTRY_VERIFY(!m_page);
    QCOMPARE(m_navigator->currentPage(), home);
  }

  // The wide header's "大小" and "更新时间" stand over the rows' size and time columns.
  void theColumnHeadersStandOverTheirValues_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("1000x700") << QSize(1000, 700);
  }
  void theColumnHeadersStandOverTheirValues() {
    QFETCH(QSize, size);
    open(false, size);
    settled();
    QTRY_VERIFY(shown(QStringLiteral("cloud-drive-columns")));
    kit::ListView *list = m_page->listView();
    auto *delegate = qobject_cast<FileRowDelegate *>(list->itemDelegate());
    QVERIFY(delegate);
    const QRect row = list->visualRect(m_page->rowModel()->index(m_page->rowModel()->rowOf(QStringLiteral("cloud-file-11"))));
    // The row must carry both texts, size and time, or there would be no columns to compare the
    // headers with.
    QVERIFY(m_page->rowModel()->data(m_page->rowModel()->index(m_page->rowModel()->rowOf(QStringLiteral("cloud-file-11"))),
                                      file_rows::ColumnsRole).toStringList().size() == 2);
    settle();
    QVERIFY(find<QLabel>(QStringLiteral("cloud-drive-column-size")) && find<QLabel>(QStringLiteral("cloud-drive-column-time")));
    // Maps a header label into the coordinates of the list's viewport, the ones in which the
    // delegate gives its columns.
    const auto inList = [&](const char *name) {
      auto *label = find<QLabel>(QString::fromLatin1(name));
      return QRect(list->viewport()->mapFromGlobal(label->mapToGlobal(QPoint(0, 0))), label->size());
    };
    // Sizes are compared at the right edge and times at the left, the edges on which header and
    // values have to line up.
    QCOMPARE(inList("cloud-drive-column-size").right(), delegate->sizeColumn(row).right());
    QCOMPARE(inList("cloud-drive-column-time").left(), delegate->timeColumn(row).left());
  }

  void navigationBreadcrumbAndSearch() {
    open();
    // Watches the model for the rest of the test and reports a broken insert, removal or reset as
    // a test failure.
    QAbstractItemModelTester tester(m_page->rowModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    settled();
    // The conversation files folder first, then by name; root files only.
    QCOMPARE(keys(), (QStringList{QStringLiteral("cloud-folder-3"), QStringLiteral("cloud-folder-1"),
                                  QStringLiteral("cloud-file-11"), QStringLiteral("cloud-file-12")}));
    const ServerRequest first = reads("files").first();
    QCOMPARE(first.queryValue(QStringLiteral("rootOnly")), QStringLiteral("1"));
    QCOMPARE(first.queryValue(QStringLiteral("limit")), QStringLiteral("100"));
    QVERIFY(!shown(QStringLiteral("cloud-drive-up")));
    QVERIFY(shown(QStringLiteral("file-manager-breadcrumb-0")));
    // The last segment does nothing.
    find<QPushButton>(QStringLiteral("file-manager-breadcrumb-0"))->click();
    QVERIFY(!state().loading() && !state().refreshing());
    QVERIFY(shown(QStringLiteral("cloud-drive-upload")));
    settle();
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("cloud-drive-1280.png"));

    // Into a folder with Enter: its subfolders and files, the path in the breadcrumb.
    select(QStringLiteral("cloud-folder-1"));
    QTest::keyClick(m_page->listView(), Qt::Key_Return);
    settled();
    QCOMPARE(keys(), (QStringList{QStringLiteral("cloud-folder-2"), QStringLiteral("cloud-file-21")}));
    QCOMPARE(reads("files").last().queryValue(QStringLiteral("folderId")), QStringLiteral("1"));
    QVERIFY(shown(QStringLiteral("cloud-drive-up")));
    QCOMPARE(find<QPushButton>(QStringLiteral("file-manager-breadcrumb-1"))->toolTip(), QStringLiteral("报告"));
    QCOMPARE(find<kit::AppInlineSearch>(QStringLiteral("cloud-drive-search"))->lineEdit()->placeholderText(), QStringLiteral("搜索当前目录"));

    // Back up with Alt+Left: the root's remembered rows show at once while the fresh read runs.
    const int before = reads("files").size();
    QTest::keyClick(m_page, Qt::Key_Left, Qt::AltModifier);
    // Checked before any wait, so the rows can only come from the remembered view and not from the
    // new read.
    QVERIFY(keys().contains(QStringLiteral("cloud-file-11")));
    QVERIFY(state().refreshing());
    settled();
    QCOMPARE(reads("files").size(), before + 1);

    // Two characters within 420 ms read once, for both; folders of every level filter at once.
    auto *search = find<kit::AppInlineSearch>(QStringLiteral("cloud-drive-search"));
    commit(search->lineEdit(), QStringLiteral("年"));
    m_harness->clock.advance(std::chrono::milliseconds(300));
    commit(search->lineEdit(), QStringLiteral("报"));
    // One short of the 420 ms, counted from the second character. It is 719 ms after the first, so
    // a wait not restarted by the second would have ended already.
    m_harness->clock.advance(std::chrono::milliseconds(419));
    settle();
    QCOMPARE(reads("files").size(), before + 1);
    m_harness->clock.advance(std::chrono::milliseconds(1));
    settled();
    QCOMPARE(reads("files").size(), before + 2);
    const ServerRequest searched = reads("files").last();
    QCOMPARE(searched.queryValue(QStringLiteral("q")), QStringLiteral("年报"));
    // A search from the root also covers files inside folders, so rootOnly must be gone; file 21,
    // the one hit, lies in folder 1.
    QVERIFY(!searched.queryItems().hasQueryItem(QStringLiteral("rootOnly")));
    QCOMPARE(keys(), QStringList{QStringLiteral("cloud-file-21")});
    search->clearButton()->click();
    settled();
    QCOMPARE(keys().size(), 4);

    // The conversation files folder: read by its system key, no subfolders, nothing to add.
    state()._openFolder(state().folders().at(2));
    settled();
    QCOMPARE(reads("files").last().queryValue(QStringLiteral("systemKey")), QStringLiteral("conversation_files"));
    QVERIFY(!shown(QStringLiteral("cloud-drive-upload")));
    QVERIFY(!shown(QStringLiteral("cloud-drive-new-folder")));
    QCOMPARE(find<QLabel>(QStringLiteral("cloud-drive-state-text"))->text(), QStringLiteral("暂无文件"));

    // The trash: "全部文件" › "回收站"; the first crumb goes back to the root.
    state()._openTrash();
    settled();
    QCOMPARE(reads("files").last().queryValue(QStringLiteral("trashed")), QStringLiteral("1"));
    QCOMPARE(state().breadcrumbSegments(), (QStringList{QStringLiteral("全部文件"), QStringLiteral("回收站")}));
    QCOMPARE(find<QLabel>(QStringLiteral("cloud-drive-state-text"))->text(), QStringLiteral("回收站为空"));
    // In the trash the page does not let itself be closed yet; the way back leads to the root
    // first.
    QVERIFY(!state().mayLeave());
    find<QPushButton>(QStringLiteral("file-manager-breadcrumb-0"))->click();
    settled();
    QVERIFY(!state().trash());
  }

  void operationsEachReloadWithTheirText() {
    QTemporaryDir dir;
    QStringList picked;
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"}) {
      const QString path = dir.filePath(QString::fromLatin1(name));
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("%PDF-1.4 test");
      picked << path;
    }
    int uploads = 0;
    // Takes the requests that have no handler of their own, here the uploads. Each one is counted
    // and answered with a new file id; any other path gets a 404.
    m_harness->svc.onAnyOther([&uploads](const ServerRequest &r) {
      if (r.path.endsWith(QStringLiteral("upload_file.php"))) {
        ++uploads;
        return FakeReply::ok({{"newFile", {{"id", 500 + uploads}, {"name", "a.pdf"}}}});
      }
      return FakeReply::error(404, QStringLiteral("no route"), 404);
    });
    open(false, QSize(1280, 720), [&picked] { return picked; });
    settled();

    // New folder (a blank name cannot be confirmed), with its snack bar and reload.
    async::runDetached(m_page->_createFolder());
    answerName(QStringLiteral("   "));
    QVERIFY(account_views::findOpen<QLineEdit>(m_host.get(), QStringLiteral("cloud-name-field")));
    answerName(QStringLiteral("监测"));
    QTRY_COMPARE(writes(), QStringList{QStringLiteral("create_folder")});
    // value() gives an empty string for an index out of range, so the check can be repeated while
    // no notice has come yet and the index is -1.
    QTRY_COMPARE(m_notices.value(m_notices.size() - 1), QStringLiteral("文件夹已创建"));
    settled();
    QVERIFY(keys().contains(QStringLiteral("cloud-folder-100")));

    // Rename to the same name sends nothing; F2 and a new name renames.
    select(QStringLiteral("cloud-file-11"));
    QTest::keyClick(m_page->listView(), Qt::Key_F2);
    answerName(QStringLiteral("监测报告.pdf"));
    settle();
    // Still the one write from creating the folder: the unchanged name was confirmed but not sent.
    QCOMPARE(writes().size(), 1);
    QTest::keyClick(m_page->listView(), Qt::Key_F2);
    answerName(QStringLiteral("月度监测报告.pdf"));
    QTRY_COMPARE(writes().size(), 2);
    settled();
    QCOMPARE(m_drive.files.at(0).name, QStringLiteral("月度监测报告.pdf"));

    // Move into a folder, then copy into the root (no folder id sent).
    async::runDetached(m_page->_handleFileAction(state().files().at(0), CloudFileAction::move));
    answerChooser(QStringLiteral("cloud-folder-choice-2"));
    QTRY_COMPARE(writes().size(), 3);
    QCOMPARE(requestJson(m_harness->svc.requests("POST", apiPath("file_spaces.php")).last()).at("folderId").get<qint64>(), 2);
    settled();
    QVERIFY(!keys().contains(QStringLiteral("cloud-file-11")));
    async::runDetached(m_page->_handleFileAction(state().files().at(0), CloudFileAction::copy));
    answerChooser(QStringLiteral("cloud-folder-choice-0"));
    QTRY_COMPARE(writes().size(), 4);
    // The root is sent as a null folderId, not as 0 or the number in the key of the choice.
    QVERIFY(requestJson(m_harness->svc.requests("POST", apiPath("file_spaces.php")).last()).at("folderId").is_null());
    QTRY_COMPARE(m_notices.value(m_notices.size() - 1), QStringLiteral("文件已复制"));
    settled();

    // Delete asks first; the trash lists it and its row restores it.
    select(QStringLiteral("cloud-file-12"));
    QTest::keyClick(m_page->listView(), Qt::Key_Delete);
    // The key alone must not delete; the request goes out after the confirm button of this dialog.
    QTRY_VERIFY(account_views::findOpen<QPushButton>(m_host.get(), QStringLiteral("cloud-trash-dialog-confirm")));
    QVERIFY(account_views::click(m_host.get(), QStringLiteral("cloud-trash-dialog-confirm")));
    QTRY_COMPARE(writes().last(), QStringLiteral("delete_file"));
    settled();
    state()._openTrash();
    settled();
    QVERIFY(keys().contains(QStringLiteral("cloud-file-12")));
    select(QStringLiteral("cloud-file-12"));
    QTRY_VERIFY(shown(QStringLiteral("cloud-drive-row-restore")));
    find<QPushButton>(QStringLiteral("cloud-drive-row-restore"))->click();
    // A second press while the first runs does nothing.
    find<QPushButton>(QStringLiteral("cloud-drive-row-restore"))->click();
    QTRY_COMPARE(writes().last(), QStringLiteral("restore_file"));
    settled();
    QCOMPARE(writes().count(QStringLiteral("restore_file")), 1);
    QVERIFY(!keys().contains(QStringLiteral("cloud-file-12")));
    state()._navigateUp();
    settled();

    // Moving a folder offers neither itself nor its descendants nor system folders.
    const QList<CloudFolderItem> candidates =
        state().chooserCandidates(1, cloudFolderSubtreeIds(state().folders(), 1));
    // Folder 2 lies in folder 1 and folder 3 is a system folder, so of the four folders in the
    // drive just the new folder 100 is left as a target.
    for (const CloudFolderItem &folder : candidates) QVERIFY(*folder.id != 1 && *folder.id != 2 && !folder.isSystem);

    // Three picked files upload one after another.
    async::runDetached(m_page->_pickAndUploadFiles());
    QTRY_COMPARE(uploads, 3);
    QTRY_COMPARE(m_notices.value(m_notices.size() - 1), QStringLiteral("已上传 3 个文件"));
  }

  // An upload fills the thin bar by the bytes sent (not a bar without a value), says how far in
  // its tooltip, and keeps the other controls off until the server answers.
  void anUploadFillsTheBarByTheBytesSent() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("监测视频.mp4"));
    {
      // The braces close the file before the page opens it, so all of its 3 MiB are on disk.
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      QVERIFY(file.write(QByteArray(3 * 1024 * 1024, 'v')) > 0);
    }
    m_harness->svc.onAnyOther([](const ServerRequest &r) {
      // The request is taken but never answered, which holds the page in the state where all bytes
      // are sent and the result is still open.
      if (r.path.endsWith(QStringLiteral("upload_file.php"))) return FakeReply::never();
      return FakeReply::error(404, QStringLiteral("no route"), 404);
    });
    open(false, QSize(1280, 720), [path] { return QStringList{path}; });
    settled();
    find<QPushButton>(QStringLiteral("cloud-drive-upload"))->click();
    auto *bar = find<QProgressBar>(QStringLiteral("cloud-drive-progress"));
    // Waits for a maximum of 1000, because a progress bar without a range shows a moving busy
    // pattern and no value.
    QTRY_VERIFY(bar->isVisibleTo(m_page) && bar->maximum() == 1000);
    QTRY_COMPARE(bar->value(), 1000);
    QCOMPARE(bar->toolTip(), QStringLiteral("正在上传 100%"));
    // A full bar does not end the operation. The page stays busy and its upload button disabled as
    // long as the answer is missing.
    QVERIFY(state().busy());
    QVERIFY(!find<QPushButton>(QStringLiteral("cloud-drive-upload"))->isEnabled());
  }

  void startWithUploadOpensThePickerOnce() {
    int asked = 0;
    // The picker counts how often it is asked and returns no files, as when the user cancels, so
    // no upload follows.
    open(true, QSize(1280, 720), [&asked] {
      ++asked;
      return QStringList();
    });
    settled();
    QTRY_COMPARE(asked, 1);
    // The same account signs in with a new token while the page is open. This may reload the drive
    // but must not open the picker a second time.
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-2"), contextJson(QStringLiteral("personal")));
    settled();
    settle();
    QCOMPARE(asked, 1);
  }

  void furtherPagesAndFailures() {
    // With files 11 and 12 this makes 250 root files, shown as three pages of 100, 100 and 50.
    m_drive.extraRootFiles = 248;
    open(false, QSize(800, 600));
    settled();
    QCOMPARE(state().files().size(), 100);
    auto *more = find<QPushButton>(QStringLiteral("cloud-drive-load-more"));
    QVERIFY(more->isVisibleTo(m_page));
    QCOMPARE(more->text(), QStringLiteral("继续加载（100/250）"));
    settle();
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("cloud-drive-800.png"));
    more->click();
    QTRY_COMPARE(state().files().size(), 200);
    QCOMPARE(reads("files").last().queryValue(QStringLiteral("offset")), QStringLiteral("100"));

    // A reload of a view showing 200 files reads up to three pages to catch up.
    const int before = reads("files").size();
    state()._refresh();
    settled();
    // Two reads of 100 are enough for the 200 files on screen, and the third page is not read.
    QCOMPARE(reads("files").size(), before + 2);
    QCOMPARE(state().files().size(), 200);

    // A 500 during the reload of the view on screen keeps the rows and shows the text above them.
    m_harness->svc.on("GET", apiPath("file_spaces.php"), FakeReply::error(500, QStringLiteral("服务繁忙。诊断号：77"), 500));
    state()._refresh();
    settled();
    QCOMPARE(state().files().size(), 200);
    QVERIFY(shown(QStringLiteral("cloud-drive-inline-error")));
    QCOMPARE(find<QLabel>(QStringLiteral("cloud-drive-inline-error-text"))->text(), QStringLiteral("服务繁忙"));

    // A 403 empties the lists and shows the message as the page's error.
    m_harness->svc.on("GET", apiPath("file_spaces.php"), FakeReply::error(403, QStringLiteral("无权访问"), 403));
    state()._refresh();
    settled();
    QVERIFY(state().files().isEmpty());
    QVERIFY(shown(QStringLiteral("cloud-drive-state")));
    QCOMPARE(find<QLabel>(QStringLiteral("cloud-drive-state-text"))->text(), QStringLiteral("无权访问"));
    settle();
    VERIFY_LAYOUT(m_host.get());
  }

  void readableErrors_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("note") << QStringLiteral("网络连接失败，诊断号：X") << QStringLiteral("网络连接失败");
    // Nothing is left once the diagnostic note is cut off, so the general sentence takes its
    // place, as it does for an empty message.
    QTest::newRow("only a note") << QStringLiteral("诊断号：1") << QStringLiteral("文件服务请求失败，请重试");
    QTest::newRow("empty") << QString() << QStringLiteral("文件服务请求失败，请重试");
  }
  void readableErrors() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(_readableCloudError(std::make_exception_ptr(api::ApiException(message, 500))), shown);
    // The text of an exception that is not an ApiException is not shown, whatever it says.
    QCOMPARE(_readableCloudError(std::make_exception_ptr(std::runtime_error("x"))), QStringLiteral("文件服务请求失败，请重试"));
    QVERIFY(isCloudAuthFailure(std::make_exception_ptr(api::ApiException(message, 403))));
    // Units step by 1024: 1536 / 1024 is 1.5, while 1023 is still given in bytes. A size of 0
    // gives an empty text.
    QCOMPARE(fileSizeText(1536), QStringLiteral("1.5 KB"));
    QCOMPARE(fileSizeText(1073741824), QStringLiteral("1.0 GB"));
    QCOMPARE(fileSizeText(1023), QStringLiteral("1023 B"));
    QCOMPARE(fileSizeText(0), QString());
    // Trims the ends, cuts the seconds off without rounding (10:00:59 stays 10:00) and shows the T
    // form with a space.
    QCOMPARE(_compactCloudDate(QStringLiteral(" 2026-03-01 10:00:59 ")), QStringLiteral("2026-03-01 10:00"));
    QCOMPARE(_compactCloudDate(QStringLiteral("2026-03-01T10:00:59Z")), QStringLiteral("2026-03-01 10:00"));
  }
};

VELTRO_TEST_MAIN(CloudDriveTest)
#include "cloud_drive_test.moc"

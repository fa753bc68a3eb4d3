// The transfer center by objectName over a download transfer service with a seeded table (saved,
// preview-cache, failed, paused and missing transfers) against the fake service: tabs, chips and
// search, pause and resume, saving a preview copy, the scope change; the upload rows as the queue
// and its history give them; sizes and the button's badge; the layout at 1280x720 and 800x600.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "layout_walker.h"
#include "files/screens/files_routes.h"
#include "shell/screens/neighbour_screens.h"
#include "shell/screens/shell_routes.h"
#include "files/screens/transfer_center_button.h"
#include "files/screens/transfer_center_screen.h"
#include "files/screens/in_app_file_preview_page.h"
#include "files/services/download_transfer_service.h"
#include "files/services/system_file_open_io.h"
#include "kit/snack_bar.h"
#include "test_main.h"
#include "kit/app_inline_search.h"
#include "kit/list_view.h"
#include "kit/navigator.h"
#include "kit/app_menu.h"
#include "business/widgets/business_detail_surface.h"
#include "await_task.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;
using namespace veltro::test::auth;

namespace {

QString tid(char digit) { return QStringLiteral("00000000-0000-4000-8000-00000000000") + QChar::fromLatin1(digit); }

DownloadTransferRecord record(char digit, const char *name, DownloadTransferState state, bool cache = false) {
  DownloadTransferRecord out;
  out.id = tid(digit);
  out.fileName = QString::fromUtf8(name);
  out.createdAt = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9));
  out.state = state;
  out.isCache = cache;
  out.fileId = 40 + (digit - '0');
  out.totalBytes = 2048;
  return out;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TransferCenterTest : public QObject {
  Q_OBJECT

 private:
  std::optional<QTemporaryDir> m_dir;
  std::unique_ptr<Harness> m_harness;
  std::unique_ptr<DownloadTransferService> m_downloads;
  std::unique_ptr<AppContext> m_context;
  std::unique_ptr<QWidget> m_host;
  QPointer<TransferCenterScreen> m_page;
  QStringList m_notices;

  DownloadTransferService::Folders folders() const {
    const QString root = m_dir->path();
    return {[root] { return root + QStringLiteral("/data"); }, [root] { return root + QStringLiteral("/downloads"); },
            [root] { return root + QStringLiteral("/tmp"); }};
  }
  void open(QSize size = QSize(1280, 720)) {
    m_host = account_views::makeHost(size);
    auto *layout = new QVBoxLayout(m_host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new kit::Navigator(m_host.get());
    layout->addWidget(navigator);
    m_page = new TransferCenterScreen(*m_context);
    connect(&m_page->state(), &TransferCenterState::notice, this, [this](const QString &text) { m_notices << text; });
    navigator->push(m_page);
    QTRY_VERIFY(m_page->isVisible());
    QTRY_VERIFY(!m_page->state().refreshing());
  }
  [[nodiscard]] TransferCenterState &state() { return m_page->state(); }
  [[nodiscard]] QStringList keys() {
    QStringList out;
    for (const TransferRow &row : m_page->rowModel()->entries()) out << row.key;
    return out;
  }
  [[nodiscard]] const TransferRow &row(const QString &key) {
    return m_page->rowModel()->entry(m_page->rowModel()->rowOf(key));
  }
  template <class T = QWidget>
  T *find(const QString &name) {
    return m_page->findChild<T *>(name);
  }
  void select(const QString &key) {
    m_page->listView()->setFocus();
    m_page->listView()->setCurrentKey(key);
  }
  QPushButton *action(const char *name) {
    QPushButton *button = nullptr;
    for (QPushButton *candidate : m_page->findChildren<QPushButton *>(QString::fromLatin1(name)))
      if (candidate->isVisible()) button = candidate;
    return button;
  }

 private Q_SLOTS:
  void init() {
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_notices.clear();
    m_harness = std::make_unique<Harness>();
    QVERIFY(m_harness->start());
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    m_harness->svc.on("GET", apiPath("public_file_access.php"), FakeReply::never());
    // The table of the binding, written where the service reads it, with the files it points at.
    {
      DownloadTransferService probe(folders());
      awaitTask(probe.updateSession(QStringLiteral("13800000001"), QStringLiteral("personal"), QStringLiteral("tok-1")));
      QList<DownloadTransferRecord> records{
          record('1', "监测报告.pdf", DownloadTransferState::completed),
          record('2', "预览缓存.docx", DownloadTransferState::completed, true),
          record('3', "失败的台账.xlsx", DownloadTransferState::failed),
          record('4', "暂停的方案.pdf", DownloadTransferState::paused),
          record('5', "已清理.pdf", DownloadTransferState::completed)};
      // A work session's saved output, its file cleaned away since.
      records[4].businessSource = Json{{"kind", "work"}, {"sessionId", "w7"}, {"scopeKey", "enterprise:k"}, {"title", "季度巡检"}};
      QVERIFY(writeFile(QDir(probe.savedRoot()).filePath(tid('1') + QStringLiteral("/监测报告.pdf")), QByteArray(2048, 'a')));
      QVERIFY(writeFile(QDir(probe.previewRoot()).filePath(tid('2') + QStringLiteral("/预览缓存.docx")), QByteArray(2048, 'b')));
      QVERIFY(writeFile(probe.stateFilePath(), encodeTransferStateFile(records)));
    }
    m_downloads = std::make_unique<DownloadTransferService>(folders(), &m_harness->activity);
    awaitTask(m_downloads->updateSession(QStringLiteral("13800000001"), QStringLiteral("personal"), QStringLiteral("tok-1")));
    awaitTask(m_downloads->initialize());
    AppContext::Dependencies dependencies;
    dependencies.transfers = m_downloads.get();
    m_context = account_views::makeContext(*m_harness, dependencies);
  }
  void cleanup() {
    m_host.reset();
    m_context.reset();
    m_downloads.reset();
    m_harness.reset();
    m_dir.reset();
  }

  void theRouteIsRegistered() {
    QVERIFY(m_context->hasScreen(QString::fromUtf16(routes::kTransferCenter)));
  }

  // The route opens the page in the business detail surface from a window 1000 wide, pushed as a full
  // page below that; from inside a surface it stacks there at any width. Escape closes it in the
  // surface, its back button as a page.
  void theRouteOpensInTheSurfaceWhenWide_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("fromSurface");
    QTest::addColumn<bool>("inSurface");
    QTest::newRow("999 wide: a page") << 999 << false << false;
    QTest::newRow("1000 wide: the surface") << 1000 << false << true;
    QTest::newRow("1280 wide: the surface") << 1280 << false << true;
    QTest::newRow("800 wide, from a surface page") << 800 << true << true;
  }
  void theRouteOpensInTheSurfaceWhenWide() {
    QFETCH(int, width);
    QFETCH(bool, fromSurface);
    QFETCH(bool, inSurface);
    m_host = account_views::makeHost(QSize(width, 600));
    auto *layout = new QVBoxLayout(m_host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new kit::Navigator(m_host.get());
    layout->addWidget(navigator);
    auto *home = new QLabel(QStringLiteral("home"));
    navigator->push(home);
    QTRY_VERIFY(home->isVisible());
    QWidget *from = home;
    std::shared_ptr<TaskState<QVariant>> under;
    if (fromSurface) {
      auto *detail = new QLabel(QStringLiteral("detail"));
      under = startTask(business::openBusinessDetailSurface(home, [detail] { return detail; }));
      QTRY_VERIFY(detail->isVisible());
      from = detail;
    }
    auto opened = startTask(m_context->openScreen(QString::fromUtf16(routes::kTransferCenter), from));
    TransferCenterScreen *page = nullptr;
    QTRY_VERIFY((page = m_host->findChild<TransferCenterScreen *>()) && page->isVisible());
    business::BusinessDetailHost *surface = business::BusinessDetailHost::of(page);
    QCOMPARE(surface != nullptr, inSurface);
    if (surface) {
      QCOMPARE(surface->topPage(), page);
      QCOMPARE(surface->pageCount(), fromSurface ? 2 : 1);
    } else {
      QCOMPARE(navigator->currentPage(), page);
    }
    QTRY_VERIFY(!page->state().refreshing());
    settle();
    VERIFY_LAYOUT(m_host.get());
    if (surface) {
      QTest::keyClick(page->listView(), Qt::Key_Escape);
    } else {
      QVERIFY(account_views::click(page, QStringLiteral("app-bar-back")));
    }
    QTRY_VERIFY(opened->done);
    QTRY_VERIFY(!m_host->findChild<TransferCenterScreen *>());
    // The page under it stays.
    if (under) QVERIFY(!under->done);
  }

  void downloadsTabsChipsAndSearch() {
    open();
    QAbstractItemModelTester tester(m_page->rowModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_COMPARE(keys().size(), 5);
    QCOMPARE(row(QStringLiteral("download-") + tid('1')).status, QStringLiteral("已保存"));
    QCOMPARE(row(QStringLiteral("download-") + tid('2')).status, QStringLiteral("预览缓存"));
    QCOMPARE(row(QStringLiteral("download-") + tid('3')).status, QStringLiteral("下载失败"));
    QVERIFY(row(QStringLiteral("download-") + tid('3')).actions.contains(TransferAction::retry));
    QCOMPARE(row(QStringLiteral("download-") + tid('4')).status, QStringLiteral("已暂停"));
    QCOMPARE(row(QStringLiteral("download-") + tid('5')).status, QStringLiteral("文件已清理"));
    // A cleaned file has no action but the way back to its work.
    QCOMPARE(row(QStringLiteral("download-") + tid('5')).actions, QList<TransferAction>{TransferAction::openSource});
    QCOMPARE(row(QStringLiteral("download-") + tid('1')).detail, QStringLiteral("2.0 KB"));
    settle();
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("transfer-center-1280.png"));

    // Chips: 进行中 keeps the paused transfer, 失败 the failed one.
    find<QAbstractButton>(QStringLiteral("transfer-filter-1"))->click();
    QCOMPARE(keys(), QStringList{QStringLiteral("download-") + tid('4')});
    find<QAbstractButton>(QStringLiteral("transfer-filter-3"))->click();
    QCOMPARE(keys(), QStringList{QStringLiteral("download-") + tid('3')});

    // Local files: completed and missing, with the place they are kept; the tab resets the chip.
    find<QAbstractButton>(QStringLiteral("transfer-tab-local"))->click();
    QCOMPARE(state().filter(), 0);
    QCOMPARE(keys().size(), 3);
    QCOMPARE(row(QStringLiteral("download-") + tid('2')).detail, QStringLiteral("2.0 KB · 临时缓存"));
    QVERIFY(!row(QStringLiteral("download-") + tid('1')).location.isEmpty());
    find<QAbstractButton>(QStringLiteral("transfer-filter-2"))->click();
    QCOMPARE(keys(), QStringList{QStringLiteral("download-") + tid('2')});

    // The search keeps across tabs; blanks filter nothing but the empty text says so.
    find<QAbstractButton>(QStringLiteral("transfer-tab-downloads"))->click();
    auto *search = find<kit::AppInlineSearch>(QStringLiteral("transfer-center-search"));
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("报告"));
    QCoreApplication::sendEvent(search->lineEdit(), &typed);
    QCOMPARE(keys(), QStringList{QStringLiteral("download-") + tid('1')});
    QInputMethodEvent more;
    more.setCommitString(QStringLiteral("不存在"));
    QCoreApplication::sendEvent(search->lineEdit(), &more);
    QVERIFY(keys().isEmpty());
    QCOMPARE(find<QLabel>(QStringLiteral("transfer-center-empty-title"))->text(), QStringLiteral("没有符合条件的文件"));
  }

  // From 840 wide the tabs (as wide as their text) and a 280 wide search share one line with 24 at
  // the sides; narrower the three tabs share the whole width and the search takes its own line under
  // the divider, with 12 at the sides. Resizing across 840 switches the form.
  void theHeaderNarrowsUnder840_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("wide");
    QTest::newRow("839") << QSize(839, 720) << false;
    QTest::newRow("840") << QSize(840, 720) << true;
    QTest::newRow("800x600") << QSize(800, 600) << false;
    QTest::newRow("1280x720") << QSize(1280, 720) << true;
  }
  void theHeaderNarrowsUnder840() {
    QFETCH(QSize, size);
    QFETCH(bool, wide);
    open(size);
    QTRY_COMPARE(keys().size(), 5);
    settle();
    QWidget *body = find(QStringLiteral("transfer-center-body"));
    auto *search = find<kit::AppInlineSearch>(QStringLiteral("transfer-center-search"));
    QWidget *first = find(QStringLiteral("transfer-tab-downloads"));
    QWidget *second = find(QStringLiteral("transfer-tab-uploads"));
    QWidget *last = find(QStringLiteral("transfer-tab-local"));
    QWidget *divider = find(QStringLiteral("transfer-center-header-divider"));
    QVERIFY(body && search && first && second && last && divider);
    QCOMPARE(body->width(), size.width());
    const auto check = [&](bool wideForm) {
      const int w = body->width();
      const QRect s = search->geometry();
      QCOMPARE(body->property("headerForm").toString(), wideForm ? QStringLiteral("wide") : QStringLiteral("narrow"));
      QVERIFY(search->isVisible() && divider->isVisible());
      if (wideForm) {
        QCOMPARE(s.width(), TransferCenterScreen::kWideSearchWidth);
        QCOMPARE(first->x(), 24);
        QCOMPARE(s.right(), w - 24 - 1);
        QVERIFY(s.top() < first->geometry().bottom() && s.bottom() > first->geometry().top());
        QVERIFY(divider->y() > s.bottom());
        for (QWidget *tab : {first, second, last}) QCOMPARE(tab->width(), tab->sizeHint().width());
        QVERIFY(last->geometry().right() < s.left());
      } else {
        QCOMPARE(first->x(), 12);
        QCOMPARE(last->geometry().right(), w - 12 - 1);
        QVERIFY(qAbs(first->width() - last->width()) <= 1 && qAbs(first->width() - second->width()) <= 1);
        QVERIFY(divider->y() > first->geometry().bottom());
        QVERIFY(s.top() > divider->y());
        QCOMPARE(s.left(), 12);
        QCOMPARE(s.width(), w - 24);
      }
    };
    check(wide);
    VERIFY_LAYOUT(m_host.get());
    if (size.width() == 800) grabPicture(m_host.get(), QStringLiteral("transfer-center-800.png"));
    // The search works the same in both forms.
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("报告"));
    QCoreApplication::sendEvent(search->lineEdit(), &typed);
    QCOMPARE(keys(), QStringList{QStringLiteral("download-") + tid('1')});
    // Across the threshold the form turns, the typed text kept.
    m_host->resize(wide ? TransferCenterScreen::kWideHeaderWidth - 1 : TransferCenterScreen::kWideHeaderWidth, size.height());
    QTRY_COMPARE(body->property("headerForm").toString(), wide ? QStringLiteral("narrow") : QStringLiteral("wide"));
    settle();
    check(!wide);
    QCOMPARE(search->lineEdit()->text(), QStringLiteral("报告"));
    QCOMPARE(keys(), QStringList{QStringLiteral("download-") + tid('1')});
    VERIFY_LAYOUT(m_host.get());
  }

  void resumePauseAndSaveACopy() {
    open(QSize(800, 600));
    QTRY_COMPARE(keys().size(), 5);
    // Resume the paused transfer: it asks the service again and can be paused.
    select(QStringLiteral("download-") + tid('4'));
    QTRY_VERIFY(action("transfer-action-resume"));
    action("transfer-action-resume")->click();
    QTRY_VERIFY(m_harness->svc.requestCount("GET", apiPath("public_file_access.php")) >= 1);
    QTRY_VERIFY(action("transfer-action-pause"));
    settle();
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("transfer-center-800.png"));
    action("transfer-action-pause")->click();
    QTRY_COMPARE(row(QStringLiteral("download-") + tid('4')).status, QStringLiteral("已暂停"));

    // The failed transfer offers "重试", which asks the service again.
    select(QStringLiteral("download-") + tid('3'));
    QTRY_VERIFY(action("transfer-action-retry"));
    const int before = m_harness->svc.requestCount("GET", apiPath("public_file_access.php"));
    action("transfer-action-retry")->click();
    QTRY_VERIFY(m_harness->svc.requestCount("GET", apiPath("public_file_access.php")) > before);

    // The preview copy becomes a saved file.
    select(QStringLiteral("download-") + tid('2'));
    QTRY_VERIFY(m_page->findChild<kit::AppPopupMenuButton *>(QStringLiteral("transfer-action-menu")));
    async::runDetached(state()._saveLocal(tid('2')));
    QTRY_COMPARE(m_notices.value(m_notices.size() - 1), QStringLiteral("已保存到本机"));
    QTRY_COMPARE(row(QStringLiteral("download-") + tid('2')).status, QStringLiteral("已保存"));
    QVERIFY(state().saving().isEmpty());
    // An action that cannot be done says so.
    async::runDetached(state().reveal(QStringLiteral("00000000-0000-4000-8000-000000000009")));
    QTRY_COMPARE(m_notices.value(m_notices.size() - 1), QStringLiteral("操作未完成，请确认文件仍存在后重试"));
  }

  // Every row with actions shows them where the user is: the current row's and the hovered row's
  // buttons both; a plain click only makes a row current; after a pause "继续" is there; Tab goes
  // from the list to the current row's buttons.
  void actionsOnTheCurrentAndTheHoveredRow() {
    open();
    QTRY_COMPARE(keys().size(), 5);
    kit::ListView *list = m_page->listView();
    const auto rectOf = [&](char digit) { return list->visualRect(m_page->rowModel()->index(m_page->rowModel()->rowOf(QStringLiteral("download-") + tid(digit)))); };
    const auto strip = [&](const char *name) { return m_page->findChild<QWidget *>(QString::fromLatin1(name)); };
    const auto buttonIn = [&](const char *stripName, const char *button) -> QPushButton * {
      QWidget *frame = strip(stripName);
      if (!frame || !frame->isVisible()) return nullptr;
      for (QPushButton *candidate : frame->findChildren<QPushButton *>(QString::fromLatin1(button)))
        if (candidate->isVisible()) return candidate;
      return nullptr;
    };
    select(QStringLiteral("download-") + tid('1'));
    QTRY_VERIFY(buttonIn("transfer-row-actions", "transfer-action-open"));
    // The pointer over the paused row: its "继续" shows while the finished row keeps "打开".
    QMouseEvent move(QEvent::MouseMove, QPointF(rectOf('4').center()), list->viewport()->mapToGlobal(QPointF(rectOf('4').center())),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    QTRY_VERIFY(buttonIn("transfer-hover-actions", "transfer-action-resume"));
    QVERIFY(buttonIn("transfer-row-actions", "transfer-action-open"));
    settle();
    VERIFY_LAYOUT(m_host.get());

    // A plain click on the paused row resumes nothing, on the finished row opens nothing.
    const int requests = m_harness->svc.requestCount("GET", apiPath("public_file_access.php"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rectOf('4').left() + 60, rectOf('4').center().y()));
    QTRY_COMPARE(list->currentKey(), QStringLiteral("download-") + tid('4'));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rectOf('1').left() + 60, rectOf('1').center().y()));
    QTRY_COMPARE(list->currentKey(), QStringLiteral("download-") + tid('1'));
    settle();
    QCOMPARE(m_harness->svc.requestCount("GET", apiPath("public_file_access.php")), requests);
    QCOMPARE(row(QStringLiteral("download-") + tid('4')).status, QStringLiteral("已暂停"));
    QVERIFY(!m_page->window()->findChild<InAppFilePreviewPage *>());

    // Resumed and paused again, the row offers "继续".
    select(QStringLiteral("download-") + tid('4'));
    QTRY_VERIFY(buttonIn("transfer-row-actions", "transfer-action-resume"));
    buttonIn("transfer-row-actions", "transfer-action-resume")->click();
    QTRY_VERIFY(buttonIn("transfer-row-actions", "transfer-action-pause"));
    buttonIn("transfer-row-actions", "transfer-action-pause")->click();
    QTRY_COMPARE(row(QStringLiteral("download-") + tid('4')).status, QStringLiteral("已暂停"));
    QTRY_VERIFY(buttonIn("transfer-row-actions", "transfer-action-resume"));

    // The keyboard reaches the current row's buttons.
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(buttonIn("transfer-row-actions", "transfer-action-resume")));
  }

  // A program a member sent ("发票.exe") is never handed to the system's opener: neither through
  // "使用外部应用打开" nor through the preview's "使用其它应用打开". The page says why and offers its
  // folder instead.
  void aProgramIsNeverOpened() {
    const DownloadTransferTask program = awaitTask(m_downloads->saveBytes(QByteArray("MZ\x90\x00", 4), QStringLiteral("发票.exe")));
    QCOMPARE(program.state, DownloadTransferState::completed);
    open();
    QSignalSpy blocked(&state(), &TransferCenterState::programBlocked);
    async::runDetached(state().openExternally(program.id));
    QTRY_COMPARE(blocked.size(), 1);
    QCOMPARE(blocked.first().first().toString(), program.id);
    QTRY_COMPARE(kit::currentSnackBarText(m_page), programBlockedText());
    auto *offer = m_page->window()->findChild<QPushButton *>(QStringLiteral("snack-bar-action"));
    QVERIFY(offer);
    QCOMPARE(offer->text(), QStringLiteral("打开所在位置"));
    QVERIFY(!m_notices.contains(QStringLiteral("操作未完成，请确认文件仍存在后重试")));
    // The one door to the opener refuses it too, whoever asks.
    QStringList launched;
    const SystemFileLauncher launcher = [&launched](const QString &path) {
      launched << path;
      return true;
    };
    QVERIFY(!awaitTask(m_downloads->open(program.id, launcher)));
    QVERIFY(!awaitTask(openLocalFileWithSystemApp(*program.localPath, launcher)));
    QVERIFY(launched.isEmpty());
  }

  // "返回来源工作" opens the work session of the row's business source through the composition's
  // route; a row without a work source has no such action.
  void aWorkSourceOpensItsSession() {
    QStringList opened;
    m_context->registerScreen(QString::fromUtf16(routes::kWorkSource), [&opened](QPointer<QWidget>, QVariant arguments) -> QCoro::Task<> {
      opened << arguments.toString();
      co_return;
    });
    open();
    QTRY_COMPARE(keys().size(), 5);
    select(QStringLiteral("download-") + tid('1'));
    QTRY_VERIFY(action("transfer-action-open"));
    QVERIFY(!action("transfer-action-open-source"));
    // The cleaned file offers nothing but the way back to its work.
    select(QStringLiteral("download-") + tid('5'));
    QTRY_VERIFY(action("transfer-action-open-source"));
    QCOMPARE(action("transfer-action-open-source")->text(), QStringLiteral("返回来源工作"));
    QVERIFY(!action("transfer-action-open"));
    action("transfer-action-open-source")->click();
    QTRY_COMPARE(opened.size(), 1);
    const Json source = json::parse(opened.first());
    QCOMPARE(json::stringOr(source["sessionId"]), QStringLiteral("w7"));
    QCOMPARE(json::stringOr(source["scopeKey"]), QStringLiteral("enterprise:k"));
  }

  void aScopeChangeClearsSearchAndChipButKeepsTheTab() {
    open();
    find<QAbstractButton>(QStringLiteral("transfer-tab-local"))->click();
    find<QAbstractButton>(QStringLiteral("transfer-filter-1"))->click();
    state().setSearch(QStringLiteral("报告"));
    m_harness->signIn(QStringLiteral("13800000002"), QStringLiteral("tok-2"), contextJson(QStringLiteral("personal")));
    QTRY_VERIFY(state().search().isEmpty());
    QCOMPARE(state().filter(), 0);
    QCOMPARE(state().tab(), TransferCenterState::kLocalFiles);
  }

  void uploadRowsFromQueueAndHistory() {
    auto task = [](const char *name, UploadStatus status, std::optional<qint64> fileId, UploadFieldMap fields = {}) {
      UploadTask t = UploadTask::local(PickedFile::fromBytes(QString::fromUtf8(name), QByteArray(1024, 'x')), std::move(fields));
      t.status = status;
      t.fileId = fileId;
      t.sentBytes = 512;
      return std::make_shared<const UploadTask>(t);
    };
    auto history = [](qint64 id, const char *name, const char *status, bool deleted = false) {
      UploadHistoryItem item;
      item.id = id;
      item.displayName = QString::fromUtf8(name);
      item.originalName = QString::fromUtf8(name);
      item.status = QString::fromUtf8(status);
      item.isDeleted = deleted;
      item.createdAt = QStringLiteral("2026-03-01 10:00");
      return item;
    };
    TransferRowInput input;
    input.tab = TransferCenterState::kUploads;
    input.uploads = {task("a.pdf", UploadStatus::failed, 7), task("b.pdf", UploadStatus::failed, std::nullopt),
                     task("c.pdf", UploadStatus::uploading, std::nullopt),
                     task("chat.pdf", UploadStatus::completed, 8, {{QStringLiteral("attachment_source"), QStringLiteral("cloud")}})};
    input.history = {history(7, "a.pdf", "processing"), history(8, "chat.pdf", "completed"), history(9, "d.pdf", "failed"),
                     history(10, "gone.pdf", "completed", true)};
    QList<TransferRow> rows = transferRows(input);
    QStringList names;
    for (const TransferRow &r : rows) names << r.name;
    // Newest task first; a history item of a held file id shows once, as its task; a chat
    // attachment neither shows nor holds its id; deleted history never shows.
    QCOMPARE(names, (QStringList{QStringLiteral("c.pdf"), QStringLiteral("b.pdf"), QStringLiteral("a.pdf"),
                                 QStringLiteral("chat.pdf"), QStringLiteral("d.pdf")}));
    QCOMPARE(rows.at(2).status, QStringLiteral("已上传 · 处理失败"));
    QCOMPARE(rows.at(2).error, QStringLiteral("文件已保存，无需重复上传"));
    QCOMPARE(rows.at(2).actionLabel, QStringLiteral("重新处理"));
    QCOMPARE(rows.at(1).status, QStringLiteral("上传失败"));
    QCOMPARE(rows.at(1).actionLabel, QStringLiteral("重试上传"));
    QCOMPARE(rows.at(1).detail, QStringLiteral("512 B / 1.0 KB"));
    QVERIFY(rows.at(0).showProgress);
    QCOMPARE(rows.at(4).status, QStringLiteral("已上传 · 处理失败"));
    input.filter = 1;  // 上传中: no history rows
    rows = transferRows(input);
    QCOMPARE(rows.size(), 1);
    input.filter = 3;  // 需处理
    rows = transferRows(input);
    QCOMPARE(rows.size(), 3);
  }

  void theFileViewerRoutePage() {
    // With the transfer service bound, its only action is the transfer center button.
    shell::FileViewerPage bound(m_context->createPage(shell::routes::kTransferCenterButton, nullptr));
    QVERIFY(bound.findChild<TransferCenterButton *>());
    QCOMPARE(bound.findChild<QLabel *>(QStringLiteral("file-viewer-browser-only"))->text(), QStringLiteral("此页面仅限浏览器访问。"));
    QVERIFY(!bound.loading());
    awaitTask(m_downloads->updateSession(QString(), QString(), QString()));
    shell::FileViewerPage unbound(m_context->createPage(shell::routes::kTransferCenterButton, nullptr));
    QVERIFY(!unbound.findChild<TransferCenterButton *>());
    QCOMPARE(shell::fileViewerDisplayErrorText(QStringLiteral("错误： 文件不存在")), QStringLiteral("文件不存在"));
    QCOMPARE(shell::fileViewerDisplayErrorText(QStringLiteral("错误:坏了")), QStringLiteral("坏了"));
    QCOMPARE(shell::fileViewerDisplayErrorText(QStringLiteral("   ")), QStringLiteral("暂时无法完成操作，请稍后重试"));
    QCOMPARE(shell::fileViewerDisplayErrorText(QStringLiteral("读取错误：坏了")), QStringLiteral("读取错误：坏了"));
  }

  void sizesAndTheButton_data() {
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0.0 << QStringLiteral("0 B");
    QTest::newRow("1023") << 1023.0 << QStringLiteral("1023 B");
    QTest::newRow("1024") << 1024.0 << QStringLiteral("1.0 KB");
    QTest::newRow("1048575") << 1048575.0 << QStringLiteral("1024.0 KB");
    QTest::newRow("1048576") << 1048576.0 << QStringLiteral("1.0 MB");
    QTest::newRow("1073741823") << 1073741823.0 << QStringLiteral("1024.0 MB");
    QTest::newRow("1073741824") << 1073741824.0 << QStringLiteral("1.0 GB");
    QTest::newRow("speed") << 512.7 << QStringLiteral("512 B");
  }
  void sizesAndTheButton() {
    QFETCH(double, bytes);
    QFETCH(QString, text);
    QCOMPARE(transferFileSize(bytes), text);
    QCOMPARE(TransferCenterButton::badgeText(100), QStringLiteral("99+"));
    QCOMPARE(TransferCenterButton::badgeText(0), QString());
  }
};

VELTRO_TEST_MAIN(TransferCenterTest)
#include "transfer_center_test.moc"

// The settings page "应用偏好": the check tile follows the update status, the update task tile
// follows the update notice, the version line follows the package information, and the theme,
// about and agreements dialogs.

#include "fake_service.h"
#include "layout_walker.h"
#include "test_main.h"

#include "kit/action_row.h"
#include "kit/focus_ring.h"
#include "shell/screens/app_theme_provider.h"
#include "update/screens/settings_screen.h"
#include "update/services/app_update_status.h"
#include "update/services/release_history.h"
#include "kit/dialog.h"
#include "kit/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <stdexcept>

using namespace veltro;
using namespace veltro::update;

namespace {

// Returns the last visible match, or null when there is none. A hidden dialog may still be a child
// of the window, so testing isVisible() lets a null result mean "closed" even before the object is
// deleted. With the default null name every descendant of type T is considered.
template <class T>
T *findOpen(const QWidget *root, const QString &name = QString()) {
  T *found = nullptr;
  for (T *candidate : root->findChildren<T *>(name)) {
    if (candidate->isVisible()) found = candidate;
  }
  return found;
}

// Sends a real mouse click to the middle of the visible button with that name. A missing, hidden
// or disabled button gives false, so callers wrap the call in QVERIFY; true says only that the
// click was sent, not that anything reacted to it.
bool click(QWidget *root, const QString &name) {
  auto *button = findOpen<QAbstractButton>(root, name);
  if (!button || !button->isEnabled()) return false;
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  return true;
}

// Its two parts appear on the page joined with a plus sign, as in "4.2.5+8250".
QCoro::Task<update::AppPackageInfo> installedPackage() { co_return update::AppPackageInfo{QStringLiteral("4.2.5"), QStringLiteral("8250")}; }

// The co_return after the throw is never reached, but it makes the function a coroutine. The
// exception is therefore kept in the task and raised where the page awaits it, instead of escaping
// from the plain call.
QCoro::Task<update::AppPackageInfo> unreadablePackage() {
  throw std::runtime_error("no package information");
  co_return update::AppPackageInfo{};
}

}  // namespace

// Each test runs against a new status, theme, history service and window built in init(); the fake
// server and the temporary directory are shared by the whole run. A test calls open() to push the
// page, then finds its widgets by object name.
class UpdateSettingsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<AppUpdateStatus> m_status;
  std::unique_ptr<shell::AppThemeProvider> m_theme;
  std::unique_ptr<kit::Navigator> m_window;
  test::FakeService m_feed;
  std::unique_ptr<update::ReleaseHistoryService> m_history;
  QTemporaryDir m_dir;
  QString m_agreements;
  // Counts runs of the update check that checkTileFollowsTheStatus registers; init() sets it back
  // to zero for each data row.
  int m_checks = 0;

  // Pushes a settings page that works on the fixture's own objects. Status and history are handed
  // over as raw pointers, so they have to outlive the page.
  update::SettingsScreen *open(update::AppPackageInfoSource package = installedPackage) {
    update::SettingsScreen::Options options;
    options.status = m_status.get();
    options.packageInfo = std::move(package);
    // The lambda reads m_theme when it is called, not when the page is built, so a test that has
    // reset m_theme makes it return null.
    options.themeProvider = [this](QWidget *) { return m_theme.get(); };
    options.agreementsPath = m_agreements;
    options.releaseHistory = m_history.get();
    auto *page = new update::SettingsScreen(nullptr, options);
    m_window->push(page, kit::RouteSettings{QStringLiteral("settings"), {}, {}, {}});
    return page;
  }

  // Unlike findOpen this also finds hidden tiles, which lets a test assert that a tile exists but
  // is not shown. It gives null for an unknown key, and callers dereference the result directly.
  kit::ActionRow *tile(const QString &key) const { return m_window->findChild<kit::ActionRow *>(key); }

 private Q_SLOTS:
  void initTestCase() { QVERIFY(m_feed.start()); }

  void init() {
    m_feed.clearRequests();
    // Version and build number match installedPackage(), so the feed contains the release that the
    // page reports as installed.
    m_feed.on("GET", "/web/enterprise/assets/release-history.json",
              test::FakeReply::json(200, {{"changelog",
                                           {{{"version", "4.2.5"},
                                             {"date", "2026-11-20"},
                                             {"buildNumber", 8250},
                                             {"groups", {{{"title", "新功能"}, {"items", {"应用内自动更新"}}}}}}}}}));
    m_history = std::make_unique<update::ReleaseHistoryService>(m_feed.origin() + "/web/enterprise/assets/release-history.json");
    m_status = std::make_unique<AppUpdateStatus>();
    m_theme = std::make_unique<shell::AppThemeProvider>();
    m_window = std::make_unique<kit::Navigator>();
    m_window->setRoot(true);
    m_window->resize(900, 700);
    m_window->show();
    // Visibility checks, clicks and focus depend on a window that is really on screen, so no test
    // starts before it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_agreements = m_dir.filePath(QStringLiteral("agreements.txt"));
    // The file object is local, so it is flushed and closed when init() returns, before a test
    // opens the page. WriteOnly truncates, so each test starts with the same text.
    QFile file(m_agreements);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("用户协议\n第一条 ……\n隐私协议\nAI应用协议\n").toUtf8());
    m_checks = 0;
  }

  void cleanup() {
    // The window goes first because the page in it holds raw pointers to the history and the
    // status and can still ask for the theme.
    m_window.reset();
    m_history.reset();
    m_status.reset();
    m_theme.reset();
  }

  // One row per status. Only "checking" must ignore a tap; "latest" and "failed" must still let
  // the user start another check.
  void checkTileFollowsTheStatus_data() {
    QTest::addColumn<AppUpdateCheckStatus>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("tappable");
    QTest::newRow("idle") << AppUpdateCheckStatus::idle << "检查更新" << true;
    QTest::newRow("checking") << AppUpdateCheckStatus::checking << "正在检查…" << false;
    QTest::newRow("latest") << AppUpdateCheckStatus::latest << "已是最新版本" << true;
    QTest::newRow("available") << AppUpdateCheckStatus::available << "有可用更新" << true;
    QTest::newRow("failed") << AppUpdateCheckStatus::failed << "检查失败，点击重试" << true;
  }

  void checkTileFollowsTheStatus() {
    QFETCH(AppUpdateCheckStatus, status);
    QFETCH(QString, title);
    QFETCH(bool, tappable);
    m_status->registerUpdateCheck(this, [this]() -> QCoro::Task<> {
      ++m_checks;
      co_return;
    });
    open();
    // The package information comes from a task, so the subtitle is polled. The title set below is
    // compared without waiting, as it has to follow the status at once.
    QTRY_COMPARE(tile("settings-item-check-updates")->subtitle(), QStringLiteral("当前版本 4.2.5+8250"));
    m_status->setCheckStatus(status);
    QCOMPARE(tile("settings-item-check-updates")->title(), title);
    // The click must be delivered in the "checking" row too: the tile stays an enabled button
    // there and simply does not start a check.
    QVERIFY(click(m_window.get(), "settings-item-check-updates"));
    if (tappable) {
      QTRY_COMPARE(m_checks, 1);
    } else {
      // A count of zero is true from the beginning, so polling for it would prove nothing. Pending
      // work is given time to run first, and only then must the count still be 0.
      test::settle();
      QCOMPARE(m_checks, 0);
    }
  }

  void aCheckThatFindsNothingReadsLatest() {
    m_status->registerUpdateCheck(this, [this]() -> QCoro::Task<> {
      // The check reports its result through the shared status, and the tile has to pick it up
      // from there without the page being told directly.
      m_status->setCheckStatus(AppUpdateCheckStatus::latest);
      co_return;
    });
    open();
    QVERIFY(click(m_window.get(), "settings-item-check-updates"));
    QTRY_COMPARE(tile("settings-item-check-updates")->title(), QStringLiteral("已是最新版本"));
  }

  void theTaskTileFollowsTheNotice() {
    open();
    QVERIFY(!tile("settings-item-update-task")->isVisible());
    // The two notices add different amounts, so the total shows which callback ran: 10 means only
    // the current one, 1 the replaced one, and 11 both.
    int opened = 0;
    m_status->setUpdateNotice(AppUpdateNotice{QStringLiteral("正在下载更新…"), [&opened] { ++opened; }});
    QTRY_VERIFY(tile("settings-item-update-task")->isVisible());
    QCOMPARE(tile("settings-item-update-task")->subtitle(), QStringLiteral("正在下载更新…"));
    m_status->setUpdateNotice(AppUpdateNotice{QStringLiteral("更新已下载，可安装更新。"), [&opened] { opened += 10; }});
    QCOMPARE(tile("settings-item-update-task")->subtitle(), QStringLiteral("更新已下载，可安装更新。"));
    QVERIFY(click(m_window.get(), "settings-item-update-task"));
    QCOMPARE(opened, 10);
    // Clearing the notice has to hide the tile immediately; there is no polling here.
    m_status->setUpdateNotice(std::nullopt);
    QVERIFY(!tile("settings-item-update-task")->isVisible());
  }

  // A failed read of the package information must not take the page down: the tiles that need a
  // version stop working, while the update check stays usable.
  void unreadablePackageInformation() {
    open(unreadablePackage);
    QTRY_COMPARE(tile("settings-item-check-updates")->subtitle(), QStringLiteral("无法读取当前版本"));
    QVERIFY(!tile("settings-item-release-history")->isInteractive());
    // The about tile still accepts the click, but no dialog may follow. Events are processed
    // before looking, so that a dialog opened with a delay would be noticed.
    QVERIFY(click(m_window.get(), "settings-item-about-veltro"));
    QCoreApplication::processEvents();
    QVERIFY(!findOpen<kit::Dialog>(m_window.get(), "about-veltro-dialog"));
    // The check still works.
    QVERIFY(tile("settings-item-check-updates")->isInteractive());
  }

  void releaseHistoryOpensOnTop() {
    open();
    // The history tile becomes interactive only after the package information has arrived, and a
    // click before that would not open the screen.
    QTRY_VERIFY(tile("settings-item-release-history")->isInteractive());
    // This is the number of settings pages in the window, not the navigator's depth, which is read
    // into depth2 further down.
    const int depth = m_window->findChildren<update::SettingsScreen *>().size();
    QCOMPARE(depth, 1);
    QVERIFY(click(m_window.get(), "settings-item-release-history"));
    QTRY_VERIFY(m_window->findChild<QWidget *>("release-history-screen"));
    // Given the installed version and build number, once the history is loaded.
    QTRY_VERIFY(m_window->findChild<QLabel *>("release-history-current-version") &&
                m_window->findChild<QLabel *>("release-history-current-version")->isVisible());
    QCOMPARE(m_window->findChild<QLabel *>("release-history-current-version")->text(),
             QStringLiteral("当前版本 4.2.5+8250"));
    // Opening the screen costs exactly one request; init() cleared the request list, so earlier
    // tests do not count.
    QCOMPARE(m_feed.requestCount("GET", "/web/enterprise/assets/release-history.json"), 1);

    // Tab reaches the bar's back control, and Escape goes back as it does, with or without focus.
    kit::FocusRing::install();
    // Key handling and focusWidget() depend on the active window, so it is set explicitly instead
    // of relying on the desktop.
    QApplication::setActiveWindow(m_window.get());
    const int depth2 = m_window->depth();
    auto *back = m_window->findChild<QAbstractButton *>("app-bar-back");
    QVERIFY(back && back->isVisible() && (back->focusPolicy() & Qt::TabFocus));
    // With the focus cleared and the key sent to the window itself, Escape has to work without any
    // control of the screen holding the focus.
    if (QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QTRY_COMPARE(m_window->depth(), depth2 - 1);
    QTRY_VERIFY(!m_window->findChild<QWidget *>("release-history-screen"));
    // The settings page has a back control of its own only when pushed; here it is the first page.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    // The depth is already the expected one, so the test waits first; otherwise a late pop of the
    // first page would go unseen.
    veltro::test::settle();
    QCOMPARE(m_window->depth(), depth2 - 1);
  }

  void copyingTheAgreementsKeepsBothDialogsOpen() {
    open();
    QVERIFY(click(m_window.get(), "settings-item-about-veltro"));
    kit::Dialog *about = nullptr;
    // The assignment sits inside the polled condition, so the search is repeated until the dialog
    // is visible and the pointer is then ready for use.
    QTRY_VERIFY((about = findOpen<kit::Dialog>(m_window.get(), "about-veltro-dialog")) != nullptr);
    auto *version = about->findChild<QLabel *>("about-dialog-version");
    QVERIFY(version);
    QCOMPARE(version->text(), QStringLiteral("版本 4.2.5+8250"));
    QVERIFY(about->findChild<QLabel *>("about-dialog-developer"));
    QVERIFY(click(about, "about-dialog-agreements"));
    kit::Dialog *agreements = nullptr;
    QTRY_VERIFY((agreements = findOpen<kit::Dialog>(m_window.get(), "install-agreements-dialog")) != nullptr);
    QCOMPARE(agreements->title(), QStringLiteral("安装协议"));
    // Emptying the clipboard first means the text compared below can only come from the copy
    // button.
    QApplication::clipboard()->clear();
    QVERIFY(click(agreements, "install-agreements-copy"));
    // The whole file is expected, including its final line break, exactly as init() wrote it.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("用户协议\n第一条 ……\n隐私协议\nAI应用协议\n"));
    QCoreApplication::processEvents();
    QVERIFY(findOpen<kit::Dialog>(m_window.get(), "install-agreements-dialog"));
    QVERIFY(findOpen<kit::Dialog>(m_window.get(), "about-veltro-dialog"));
    // The dialogs close from the top down, and each has its own close button; the about dialog
    // must still be usable after the agreements are gone.
    QVERIFY(click(agreements, "install-agreements-close"));
    QTRY_VERIFY(!findOpen<kit::Dialog>(m_window.get(), "install-agreements-dialog"));
    QVERIFY(click(about, "about-dialog-close-button"));
    QTRY_VERIFY(!findOpen<kit::Dialog>(m_window.get(), "about-veltro-dialog"));
  }

  // The about dialog centres its content and its one action, opens with the focus inside, closes
  // on Escape, and the settings page and the dialog hold their layout at both window sizes.
  void aboutDialogIsCentredAndKeyboardReady_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void aboutDialogIsCentredAndKeyboardReady() {
    QFETCH(QSize, size);
    // The size is set before the page is pushed, so the page is laid out for it from the start.
    m_window->resize(size);
    open();
    QTest::qWait(20);
    VERIFY_LAYOUT(m_window.get());
    QVERIFY(click(m_window.get(), "settings-item-about-veltro"));
    kit::Dialog *about = nullptr;
    QTRY_VERIFY((about = findOpen<kit::Dialog>(m_window.get(), "about-veltro-dialog")) != nullptr);
    QTest::qWait(20);
    auto *close = about->findChild<QPushButton *>("about-dialog-close-button");
    QVERIFY(close);
    const int centre = about->width() / 2;
    const int buttonCentre = close->mapTo(about, close->rect().center()).x();
    // QRect::center() rounds down, hence the tolerance. In a dialog 400 wide the centre is 200; a
    // button 100 wide placed at 150 reports 150 + 49 = 199, a difference of -1, which passes.
    QVERIFY2(std::abs(buttonCentre - centre) <= 2, qPrintable(QString::number(buttonCentre - centre)));
    QVERIFY(QApplication::focusWidget() && about->isAncestorOf(QApplication::focusWidget()));
    VERIFY_LAYOUT(m_window.get());
    // The key goes to the focused widget, so it must travel from there up to the dialog to close
    // it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!findOpen<kit::Dialog>(m_window.get(), "about-veltro-dialog"));
  }

  // The window goes while the about dialog and the agreements over it are open (the program is
  // closed, or closes for an update): both wind down without touching the navigator being destroyed.
  void theWindowGoesWithBothDialogsOpen() {
    open();
    QVERIFY(click(m_window.get(), "settings-item-about-veltro"));
    kit::Dialog *about = nullptr;
    QTRY_VERIFY((about = findOpen<kit::Dialog>(m_window.get(), "about-veltro-dialog")) != nullptr);
    QVERIFY(click(about, "about-dialog-agreements"));
    QTRY_VERIFY(findOpen<kit::Dialog>(m_window.get(), "install-agreements-dialog") != nullptr);
    // A QPointer becomes null when its widget is destroyed, so it can be tested after the window
    // has gone, where a plain pointer would dangle.
    QPointer<QWidget> agreements = findOpen<kit::Dialog>(m_window.get(), "install-agreements-dialog");
    QPointer<QWidget> aboutGuard = about;
    // The window is destroyed in the middle of the test; cleanup() later resets an empty pointer,
    // which does nothing.
    m_window.reset();
    // Polling allows for dialogs that are deleted from the event loop rather than together with
    // the window.
    QTRY_VERIFY(!agreements && !aboutGuard);
  }

  void choosingTheThemeNotifiesAndCloses() {
    open();
    // The spy is attached after the page is open, so it records only signals from the choice made
    // below.
    QSignalSpy changed(m_theme.get(), &shell::AppThemeProvider::changed);
    QVERIFY(click(m_window.get(), "settings-item-appearance-theme"));
    kit::Dialog *dialog = nullptr;
    QTRY_VERIFY((dialog = findOpen<kit::Dialog>(m_window.get(), "settings-theme-dialog")) != nullptr);
    QVERIFY(click(dialog, "theme-option-veltro"));
    QTRY_COMPARE(changed.size(), 1);
    QTRY_VERIFY(!findOpen<kit::Dialog>(m_window.get(), "settings-theme-dialog"));
  }

  void withoutThemeStateTheThemeTileDoesNothing() {
    // The theme is dropped before the page opens, so the provider lambda in open() returns null.
    // The tile still takes the click, but no dialog may appear.
    m_theme.reset();
    open();
    QVERIFY(click(m_window.get(), "settings-item-appearance-theme"));
    QCoreApplication::processEvents();
    QVERIFY(!findOpen<kit::Dialog>(m_window.get(), "settings-theme-dialog"));
  }
};

VELTRO_TEST_MAIN(UpdateSettingsTest)
#include "update_settings_test.moc"

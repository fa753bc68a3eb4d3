// The release history page "更新日志" and the notes block of the update dialogs, against the fake
// web host: the list with the installed release marked, the stored copy when the feed is down, the
// failure page, a reload that keeps the cards, each state walked by keyboard at both window sizes,
// and the notes of one version with the plain text as the fallback.

#include "fake_service.h"
#include "foundation/store/preferences.h"
#include "update/screens/release_history_screen.h"
#include "update/screens/release_list_model.h"
#include "update/screens/release_notes_view.h"
#include "update/services/release_history.h"
#include "layout_walker.h"
#include "update/screens/update_icons.h"
#include "test_main.h"
#include "kit/app_style.h"
#include "kit/model_row_view.h"
#include "kit/progress_ring.h"
#include "kit/state_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::update;
using namespace veltro::test;

namespace {

// Serves both as the route on the fake host and as the end of the URL given to the service in
// init(), so the two cannot drift apart.
constexpr char kFeedPath[] = "/web/enterprise/assets/release-history.json";

// One release as the feed writes it, with a single group holding a single item. Without a build
// the key is left out altogether, and the card is then named by the version alone: "release-4.3.0"
// against "release-4.2.5+8250".
nlohmann::ordered_json release(const char *version, std::optional<qint64> build, const char *date, const char *item,
                               bool webOnly = false) {
  nlohmann::ordered_json r = {{"version", version}, {"date", date}};
  if (build) r["buildNumber"] = *build;
  if (webOnly) r["webOnly"] = true;
  r["groups"] = {{{"title", "新增"}, {"items", {item}}}};
  return r;
}

// Listed oldest first, so a page that merely kept the feed's order would fail the newest-first
// checks. 4.2.5 with build 8250 is the release openScreen() passes as installed, and 4.3.0 is
// web-only and has no build.
nlohmann::ordered_json feed() {
  return {{"changelog",
           {release("4.2.4", 8100, "2026-10-02", "旧版改进"), release("4.2.5", 8250, "2026-11-20", "应用内自动更新"),
            release("4.3.0", std::nullopt, "2026-12-01", "网页版新增", true)}}};
}

// False for a name that does not exist as well as for a hidden widget, so a negated check holds
// whether the page hides the part or removes it. A widget inside a hidden parent counts as hidden
// too.
bool isShown(const QWidget *root, const QString &name) {
  const auto *widget = root->findChild<QWidget *>(name);
  return widget && widget->isVisible();
}

// Answers false instead of clicking when the button is missing or hidden, so that
// QVERIFY(click(...)) fails at the step that could not be done.
bool click(QWidget *root, const QString &name) {
  auto *button = root->findChild<QAbstractButton *>(name);
  if (!button || !button->isVisible()) return false;
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  return true;
}

// The names of the controls Tab visits from the window's start, once round; a control that takes
// the focus while hidden is named "hidden:<name>".
QStringList tabWalk(QWidget *window) {
  QStringList seen;
  QList<QWidget *> visited;
  window->setFocus(Qt::OtherFocusReason);
  // The walk ends when the focus comes back to a control already seen, reaches the window itself
  // or is lost: stops A, B, C and then A again give three names. The bound of 60 ends it if none
  // of these happens.
  for (int i = 0; i < 60; ++i) {
    QWidget *from = QApplication::focusWidget();
    QTest::keyClick(from ? from : window, Qt::Key_Tab);
    QWidget *now = QApplication::focusWidget();
    // Compared by widget, not by name, so two controls with the same object name are both listed
    // and a count of names in the result can reveal the second.
    if (!now || now == window || visited.contains(now)) break;
    visited << now;
    seen << (now->isVisible() ? now->objectName() : QStringLiteral("hidden:") + now->objectName());
  }
  return seen;
}

// Flattens the groups in order and drops their titles, so comparisons made through it concern the
// items only.
QStringList itemsOf(const QList<update::ReleaseNoteGroup> &groups) {
  QStringList items;
  for (const auto &group : groups) items += group.items;
  return items;
}

}  // namespace

// Each test sets the answer of the fake host, and where needed the stored copy, before it opens a
// page, because the first load may use both. After that it changes the route or the stored copy
// and presses a retry button to drive the next load.
class UpdateReleaseHistoryTest : public QObject {
  Q_OBJECT

 private:
  FakeService m_feed;
  // The page in m_page is given a bare pointer to this service, so the service has to outlive it.
  // The order of the members gives that at destruction, and cleanup() keeps to it after each test.
  std::unique_ptr<update::ReleaseHistoryService> m_service;
  std::unique_ptr<QWidget> m_page;

  QString storeKey() const { return QString::fromLatin1(update::ReleaseHistoryService::kStoreKey); }

  // The page has no parent, so m_page owns it and the returned pointer is valid until the next
  // reset. Loading goes on after this returns, which is why callers wait for a state before they
  // look at the cards.
  update::ReleaseHistoryScreen *openScreen() {
    auto *screen = new update::ReleaseHistoryScreen(QStringLiteral("4.2.5"), QStringLiteral("8250"), nullptr, m_service.get());
    m_page.reset(screen);
    screen->resize(900, 700);
    screen->show();
    return screen;
  }

  [[nodiscard]] kit::StateView *states() const {
    return m_page->findChild<kit::StateView *>(QStringLiteral("release-history-state"));
  }

  // The cards' object names in the order shown.
  QStringList cards() const {
    QStringList names;
    // Matches the frame of a card but not its parts: "release-4.2.5+8250" fits, while
    // "release-4.2.5+8250-header" and "release-history-list" do not, since letters and a second
    // hyphen are outside the set.
    for (auto *frame : m_page->findChildren<QFrame *>(QRegularExpression(QStringLiteral("^release-[0-9.+]+$")))) {
      if (frame->isVisible()) names.append(frame->objectName());
    }
    return names;
  }

 private Q_SLOTS:
  void initTestCase() {
    // The application's look, so the layout check and the pictures see the page as users do.
    kit::applyTheme(*qApp, kit::Theme::application());
    QVERIFY(m_feed.start());
  }

  // The fake host and the preferences are shared by all tests of the run, so both are emptied
  // here. Tests that wait for a second request rely on the count starting at zero, and those
  // without a stored copy on the key being gone.
  void init() {
    m_feed.clearRoutes();
    m_feed.clearRequests();
    store::Preferences::instance().remove(storeKey());
    m_service = std::make_unique<update::ReleaseHistoryService>(m_feed.origin() + QString::fromLatin1(kFeedPath));
  }

  void cleanup() {
    // The page goes first, as it still points to the service.
    m_page.reset();
    m_service.reset();
  }

  void listsTheReleasesNewestFirst() {
    m_feed.on("GET", kFeedPath, FakeReply::json(200, feed()));
    auto *screen = openScreen();
    QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-list")));
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("release-history-current-version"))->text(),
             QStringLiteral("当前版本 4.2.5+8250"));
    QVERIFY(!isShown(screen, QStringLiteral("release-history-content-error")));
    // The reverse of the feed's order. The build is part of the name only where the release has
    // one.
    QCOMPARE(cards(), (QStringList{"release-4.3.0", "release-4.2.5+8250", "release-4.2.4+8100"}));
    // Only the installed release carries the badge; the web-only one says so under its date.
    const auto badges = screen->findChildren<QLabel *>(QStringLiteral("release-current-badge"));
    // The release list holds three cards, so a count of one together with the parent's name shows
    // that the badge is on the installed release and nowhere else.
    QCOMPARE(badges.size(), 1);
    QCOMPARE(badges.at(0)->parentWidget()->objectName(), QStringLiteral("release-4.2.5+8250-header"));
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("release-4.3.0-subtitle"))->text(),
             QStringLiteral("2026-12-01 · 网页版"));
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("release-4.2.4+8100-subtitle"))->text(),
             QStringLiteral("2026-10-02"));
    // The newest starts expanded, the others collapsed; a card opens on a click.
    QVERIFY(screen->isExpanded(QStringLiteral("4.3.0")));
    QVERIFY(!screen->isExpanded(QStringLiteral("4.2.5+8250")));
    QVERIFY(!isShown(screen, QStringLiteral("release-4.2.5+8250-notes")));
    QVERIFY(click(screen, QStringLiteral("release-4.2.5+8250-header")));
    QVERIFY(isShown(screen, QStringLiteral("release-4.2.5+8250-notes")));
    // init() removed the key, so its presence shows that this load stored the feed for a later
    // time when the host does not answer.
    QVERIFY(store::Preferences::instance().contains(storeKey()));
  }

  // The chevron points down on an open card and right on a closed one; the page holds its layout
  // at both window sizes.
  void cardsShowTheirStateAndHoldTheirLayout_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void cardsShowTheirStateAndHoldTheirLayout() {
    QFETCH(QSize, size);
    m_feed.on("GET", kFeedPath, FakeReply::json(200, feed()));
    auto *screen = openScreen();
    screen->resize(size);
    QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-list")));
    auto *open = screen->findChild<update::update_ui::UpdateIconView *>(QStringLiteral("release-4.3.0-chevron"));
    auto *closed = screen->findChild<update::update_ui::UpdateIconView *>(QStringLiteral("release-4.2.5+8250-chevron"));
    QVERIFY(open && closed);
    QCOMPARE(open->rotation(), 90);
    QCOMPARE(closed->rotation(), 0);
    QVERIFY(click(screen, QStringLiteral("release-4.2.5+8250-header")));
    QCOMPARE(closed->rotation(), 90);
    // Opening a card changes the heights below it; a short turn of the event loop lets the posted
    // layout requests run before the geometry is checked.
    QTest::qWait(20);
    VERIFY_LAYOUT(screen);
  }

  void showsTheStoredCopyWhileTheFeedIsDown() {
    // The stored copy is the text of a feed document, so a test can seed it with the same JSON the
    // host would send.
    store::Preferences::instance().setText(storeKey(), QString::fromStdString(feed().dump()));
    m_feed.on("GET", kFeedPath, FakeReply::text(503, "down"));
    auto *screen = openScreen();
    QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-list")));
    QVERIFY(isShown(screen, QStringLiteral("release-history-content-error")));
    QCOMPARE(states()->contentError(), QStringLiteral("暂时无法获取最新日志，正在显示已缓存内容"));
    QCOMPARE(cards().size(), 3);
    // Opens a card that starts collapsed, so that its open state after the reload cannot come from
    // the defaults.
    QVERIFY(click(screen, QStringLiteral("release-4.2.4+8100-header")));

    // "重试" loads again with refresh; the cards keep their state.
    m_feed.on("GET", kFeedPath, FakeReply::json(200, feed()));
    QVERIFY(click(screen, QStringLiteral("release-history-content-retry")));
    QTRY_COMPARE(m_feed.requests().size(), 2);
    // The list was already visible with the stored copy, so the band going away is the part of
    // this condition that marks the arrival of the fresh one.
    QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-list")) &&
                !isShown(screen, QStringLiteral("release-history-content-error")));
    QVERIFY(screen->isExpanded(QStringLiteral("4.2.4+8100")));
    QVERIFY(isShown(screen, QStringLiteral("release-4.2.4+8100-notes")));
  }

  // A new load changes the cards row by row: a card that stayed is the same widget with its new
  // notes and its open state, a new release gets a card at its place.
  void reloadChangesCardsInPlace() {
    // The feed without 4.3.0: the page starts with two cards, and the reload has to insert a third
    // above them.
    nlohmann::ordered_json older = {{"changelog",
                                     {release("4.2.4", 8100, "2026-10-02", "旧版改进"),
                                      release("4.2.5", 8250, "2026-11-20", "应用内自动更新")}}};
    store::Preferences::instance().setText(storeKey(), QString::fromStdString(older.dump()));
    m_feed.on("GET", kFeedPath, FakeReply::text(503, "down"));
    auto *screen = openScreen();
    // Checks the model's signals and indexes during the changes that follow and reports a
    // violation as a test failure.
    QAbstractItemModelTester tester(screen->releasesModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-content-error")));
    QCOMPARE(cards(), (QStringList{"release-4.2.5+8250", "release-4.2.4+8100"}));
    // Becomes null if the card is deleted. The later comparison of addresses needs that, because a
    // new card could be created at the address of the old one.
    const QPointer<QWidget> installed = screen->findChild<QFrame *>(QStringLiteral("release-4.2.5+8250"));
    QVERIFY(click(screen, QStringLiteral("release-4.2.4+8100-header")));
    // Set up once the first load is shown, so it counts only resets caused by the reload; the
    // expected number is zero, as rows must be changed and inserted singly.
    QSignalSpy reset(screen->releasesModel(), &QAbstractItemModel::modelReset);

    nlohmann::ordered_json newer = feed();
    // Index 1 is 4.2.5 in the feed's own order. Version and build stay the same and only the
    // item's text differs, so the existing card must take over new notes.
    newer["changelog"][1] = release("4.2.5", 8250, "2026-11-20", "应用内自动更新与回滚");
    m_feed.on("GET", kFeedPath, FakeReply::json(200, newer));
    QVERIFY(click(screen, QStringLiteral("release-history-content-retry")));
    QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-list")) &&
                !isShown(screen, QStringLiteral("release-history-content-error")));
    QCOMPARE(reset.size(), 0);
    QCOMPARE(screen->releasesModel()->rowCount(), 3);
    QCOMPARE(screen->releasesModel()->index(0).data().toString(), QStringLiteral("4.3.0"));
    QVERIFY(installed);
    QCOMPARE(screen->findChild<QFrame *>(QStringLiteral("release-4.2.5+8250")), installed.data());
    QCOMPARE(itemsOf(screen->findChild<ReleaseNotesContent *>(QStringLiteral("release-4.2.5+8250-notes"))->groups()),
             QStringList{QStringLiteral("应用内自动更新与回滚")});
    QVERIFY(isShown(screen, QStringLiteral("release-4.2.4+8100-notes")));
    QVERIFY(isShown(screen, QStringLiteral("release-4.3.0")));
  }

  void failsWithoutAUsableCopy() {
    // With a copy that cannot be parsed and a host answering 404 there is nothing to show, which
    // leads to the error page instead of the band. The unusable copy is also expected to be
    // removed from the preferences.
    store::Preferences::instance().setText(storeKey(), QStringLiteral("{not json"));
    m_feed.on("GET", kFeedPath, FakeReply::text(404, "missing"));
    auto *screen = openScreen();
    QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-error")));
    QCOMPARE(states()->state(), kit::StateView::State::Error);
    QCOMPARE(states()->message(), QStringLiteral("更新日志加载失败"));
    QVERIFY(!store::Preferences::instance().contains(storeKey()));

    m_feed.on("GET", kFeedPath, FakeReply::json(200, feed()));
    // The error page has its own retry button; the one in the band is
    // "release-history-content-retry".
    QVERIFY(click(screen, QStringLiteral("release-history-retry")));
    QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-list")));
    QCOMPARE(cards().size(), 3);
  }

  // "重试" of the band reloads with the cards in place: a reload that finds no usable copy keeps
  // the cards under the band, a slow one shows the small ring above them, and the fresh copy takes
  // the band away; the cards keep their scroll position throughout.
  void reloadKeepsTheCardsUnderTheRingAndTheBand() {
    store::Preferences::instance().setText(storeKey(), QString::fromStdString(feed().dump()));
    m_feed.on("GET", kFeedPath, FakeReply::text(503, "down"));
    auto *screen = openScreen();
    // The low window, together with the two cards opened below in addition to the newest, makes
    // the content taller than the view, so there is something to scroll.
    screen->resize(800, 420);
    QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-content-error")));
    for (const char *card : {"release-4.2.5+8250-header", "release-4.2.4+8100-header"}) QVERIFY(click(screen, card));
    auto *list = screen->findChild<QScrollArea *>(QStringLiteral("release-history-list"));
    QTRY_VERIFY(list->verticalScrollBar()->maximum() > 40);
    // The middle lies away from both ends: with a maximum of at least 41 it is 20 or more, so a
    // jump to the top or to the bottom would show in the later comparisons.
    const int scrolledTo = list->verticalScrollBar()->maximum() / 2;
    list->verticalScrollBar()->setValue(scrolledTo);

    // Spoils the stored copy after the page has read it. The reload then finds neither a good
    // answer nor a usable copy, and only the cards already on the page can remain.
    store::Preferences::instance().setText(storeKey(), QStringLiteral("{not json"));
    m_feed.on("GET", kFeedPath, FakeReply::text(404, "missing"));
    QVERIFY(click(screen, QStringLiteral("release-history-content-retry")));
    // The second request is awaited first, because isRefreshing() is also false before a reload
    // has begun.
    QTRY_COMPARE(m_feed.requests().size(), 2);
    QTRY_VERIFY(!states()->isRefreshing());
    QCOMPARE(states()->state(), kit::StateView::State::Content);
    QCOMPARE(states()->contentError(), QStringLiteral("暂时无法获取最新日志，正在显示已缓存内容"));
    QCOMPARE(cards().size(), 3);
    QCOMPARE(list->verticalScrollBar()->value(), scrolledTo);

    // The delay of 1.5 s leaves time to see the ring, the band and the cards together before the
    // fresh copy arrives.
    m_feed.on("GET", kFeedPath, FakeReply::json(200, feed()).withDelay(std::chrono::milliseconds(1500)));
    QVERIFY(click(screen, QStringLiteral("release-history-content-retry")));
    QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-refreshing")));
    QVERIFY(isShown(screen, QStringLiteral("release-history-list")));
    QVERIFY(isShown(screen, QStringLiteral("release-history-content-error")));
    QCOMPARE(cards().size(), 3);
    QCOMPARE(list->verticalScrollBar()->value(), scrolledTo);
    QTRY_VERIFY_WITH_TIMEOUT(!isShown(screen, QStringLiteral("release-history-refreshing")), 10000);
    QVERIFY(!isShown(screen, QStringLiteral("release-history-content-error")));
    QCOMPARE(cards().size(), 3);
    QCOMPARE(list->verticalScrollBar()->value(), scrolledTo);
    QVERIFY(screen->isExpanded(QStringLiteral("4.2.4+8100")));
  }

  // Every state at both window sizes: the layout holds, and Tab visits the state's controls in
  // reading order and nothing hidden, the cards as one stop with the arrows inside. "重试" of a
  // failed first load, pressed from the keyboard, leaves the focus on the cards, the first current.
  void walksEachStateByKeyboard_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("state");
    // Two sizes by five states give ten rows, named for instance "cached 800x600".
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      for (const char *state : {"loading", "error", "content", "cached", "refreshing"}) {
        QTest::addRow("%s %dx%d", state, size.width(), size.height()) << size << QString::fromLatin1(state);
      }
    }
  }
  void walksEachStateByKeyboard() {
    QFETCH(QSize, size);
    QFETCH(QString, state);
    const QStringList headers{"release-4.3.0-header", "release-4.2.5+8250-header", "release-4.2.4+8100-header"};
    if (state == QLatin1String("loading")) {
      // The answer is held back for 4 s so that the page is still loading while the layout check,
      // the picture and the Tab walk run.
      m_feed.on("GET", kFeedPath, FakeReply::json(200, feed()).withDelay(std::chrono::milliseconds(4000)));
    } else if (state == QLatin1String("error")) {
      m_feed.on("GET", kFeedPath, FakeReply::text(404, "missing"));
    } else if (state == QLatin1String("content")) {
      m_feed.on("GET", kFeedPath, FakeReply::json(200, feed()));
    } else {
      // "cached" and "refreshing" begin alike, with a stored copy and a host that is down;
      // "refreshing" goes on from the band further down.
      store::Preferences::instance().setText(storeKey(), QString::fromStdString(feed().dump()));
      m_feed.on("GET", kFeedPath, FakeReply::text(503, "down"));
    }
    auto *screen = openScreen();
    screen->resize(size);
    screen->activateWindow();
    // Keyboard focus is given only within the active window, so the walk would find nothing before
    // this.
    QVERIFY(QTest::qWaitForWindowActive(screen));
    if (state == QLatin1String("loading")) {
      QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-loading")) &&
                  screen->findChild<QWidget *>(QStringLiteral("release-history-loading"))->findChild<kit::ProgressRing *>()->isVisible());
    } else if (state == QLatin1String("error")) {
      QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-error")));
    } else if (state == QLatin1String("content")) {
      QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-list")));
    } else {
      QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-content-error")));
    }
    if (state == QLatin1String("refreshing")) {
      // Replaced only once the band is shown: the first load has to fail to produce the retry
      // button, and the second has to be slow to keep the ring in view.
      m_feed.on("GET", kFeedPath, FakeReply::json(200, feed()).withDelay(std::chrono::milliseconds(4000)));
      QVERIFY(click(screen, QStringLiteral("release-history-content-retry")));
      QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-refreshing")));
    }
    QCoreApplication::processEvents();
    VERIFY_LAYOUT(screen);
    grabPicture(screen, QStringLiteral("release-history-%1-%2x%3.png").arg(state).arg(size.width()).arg(size.height()));

    const QStringList walk = tabWalk(screen);
    for (const QString &name : walk) QVERIFY2(!name.startsWith(QLatin1String("hidden:")), qPrintable(walk.join(u' ')));
    // Both names must be present, since indexOf() gives -1 for a missing one and that would pass
    // as coming first.
    const auto before = [&walk](const QString &first, const QString &second) {
      return walk.contains(first) && walk.contains(second) && walk.indexOf(first) < walk.indexOf(second);
    };
    const QString cardsKey = QStringLiteral("release-history-cards");
    if (state == QLatin1String("loading")) {
      QVERIFY2(!walk.contains(cardsKey) && !walk.contains(QStringLiteral("release-history-retry")), qPrintable(walk.join(u' ')));
    } else if (state == QLatin1String("error")) {
      QVERIFY2(walk.contains(QStringLiteral("release-history-retry")), qPrintable(walk.join(u' ')));
      QVERIFY(!walk.contains(cardsKey));
    } else {
      // The cards are one Tab stop; the arrows go from card to card in reading order.
      QCOMPARE(walk.count(cardsKey), 1);
      for (const QString &header : headers) QVERIFY2(!walk.contains(header), qPrintable(walk.join(u' ')));
      // The band belongs to "cached" and "refreshing" alone, so its retry button must be among the
      // Tab stops there and absent in "content".
      const bool band = state != QLatin1String("content");
      QCOMPARE(walk.contains(QStringLiteral("release-history-content-retry")), band);
      if (band) QVERIFY2(before(QStringLiteral("release-history-content-retry"), cardsKey), qPrintable(walk.join(u' ')));
      auto *cardsView = screen->findChild<kit::ModelRowView *>(cardsKey);
      // Entered as if by Tab, the view starts at row 0. Down then has to reach rows 1 and 2 in
      // turn, and Home has to lead back from the last row to the first.
      cardsView->setFocus(Qt::TabFocusReason);
      QCOMPARE(cardsView->currentRow(), 0);
      for (int row = 1; row < headers.size(); ++row) {
        QTest::keyClick(cardsView, Qt::Key_Down);
        QCOMPARE(cardsView->currentRow(), row);
      }
      QTest::keyClick(cardsView, Qt::Key_Home);
      QCOMPARE(cardsView->currentRow(), 0);
    }

    // The button with the focus disappears along with the error page, so the page has to hand the
    // focus on to the cards, or the keyboard user would be left without a place.
    if (state == QLatin1String("error")) {
      m_feed.on("GET", kFeedPath, FakeReply::json(200, feed()));
      auto *retry = screen->findChild<QAbstractButton *>(QStringLiteral("release-history-retry"));
      retry->setFocus(Qt::TabFocusReason);
      QTest::keyClick(retry, Qt::Key_Space);
      QTRY_VERIFY(isShown(screen, QStringLiteral("release-history-list")));
      QVERIFY(QApplication::focusWidget());
      QCOMPARE(QApplication::focusWidget()->objectName(), cardsKey);
      QCOMPARE(screen->findChild<kit::ModelRowView *>(cardsKey)->currentRow(), 0);
    }
  }

  void notesOfOneVersion_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("fromHistory");
    const QStringList text{QStringLiteral("支持批量导出"), QStringLiteral("修正排序")};
    // A version without a build matches the release of that number, and a leading "v" does not
    // matter. A different build (8251 against 8250), a web-only release or an unknown version
    // falls back to the plain text.
    QTest::newRow("version") << "4.2.5" << QStringList{"应用内自动更新"} << true;
    QTest::newRow("v and build") << "v4.2.5+8250" << QStringList{"应用内自动更新"} << true;
    QTest::newRow("other build") << "4.2.5+8251" << text << false;
    QTest::newRow("web-only skipped") << "4.3.0" << text << false;
    QTest::newRow("not published") << "4.2.6" << text << false;
  }

  void notesOfOneVersion() {
    QFETCH(QString, version);
    QFETCH(QStringList, items);
    QFETCH(bool, fromHistory);
    m_feed.on("GET", kFeedPath, FakeReply::json(200, feed()));
    // The fallback text gives a single group whose items are stripped of their markers: "1.
    // 支持批量导出" becomes "支持批量导出", and "- 【修复】修正排序" becomes "修正排序".
    auto *notes = new update::AppReleaseNotes(version, QStringLiteral("## 新增：\n1. 支持批量导出\n- 【修复】修正排序"),
                                      nullptr, m_service.get());
    m_page.reset(notes);
    // Before the history is there, the text's groups.
    QCOMPARE(notes->groups().size(), 1);
    QCOMPARE(notes->groups().at(0).title, QStringLiteral("新功能"));
    notes->show();
    // Not loading is also true before a load starts, so the cached history is required as well.
    // Without it the rows that expect the text could pass before the feed had been looked at.
    QTRY_VERIFY(!m_service->isLoading() && m_service->cached().has_value());
    QCoreApplication::processEvents();
    QCOMPARE(notes->showsHistory(), fromHistory);
    QCOMPARE(itemsOf(notes->groups()), items);
  }

  // The notes of the update dialogs sit in a box of the theme: padded from its edges by the
  // spacing token and with its corners rounded, so no line touches an edge or a square corner.
  void notesSitInAPaddedRoundedBox() {
    m_feed.on("GET", kFeedPath, FakeReply::json(200, feed()));
    // 4.2.6 is not in the feed, so the notes to lay out come from the text.
    auto *box = new update::ReleaseNotesBox(QStringLiteral("4.2.6"), QStringLiteral("## 新增：\n1. 支持批量导出\n- 【修复】修正排序"),
                                            nullptr, m_service.get());
    m_page.reset(box);
    box->resize(420, 160);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QTRY_VERIFY(!m_service->isLoading());
    const int padding = kit::tokens::kSpace12;
    const QRect inner = box->rect().adjusted(padding, padding, -padding, -padding);
    int rows = 0;
    for (QLabel *label : box->findChildren<QLabel *>()) {
      if (!label->isVisible()) continue;
      ++rows;
      // A label's position is relative to its own parent, so it is mapped to the box before the
      // comparison with the padded area.
      QVERIFY2(inner.contains(QRect(label->mapTo(box, QPoint(0, 0)), label->size())), qPrintable(label->text()));
    }
    // Guards the loop above, which would pass without checking anything if no label were visible.
    QVERIFY(rows >= 2);
    VERIFY_LAYOUT(box);
    // The conversion drops the alpha channel, so the pixels can be compared with the theme's
    // colour by their RGB values.
    const QImage picture = grabPicture(box, QStringLiteral("release_notes_box.png")).convertToFormat(QImage::Format_RGB32);
    const QColor surface = kit::Theme::current().colors().surfaceContainerLowest;
    // The fill must reach the middle of the top and left edges but not the corners. In a picture
    // of 420 by 160 the samples are (210, 1) and (1, 80) for the fill, and (0, 0) and (419, 159)
    // for the rounded corners.
    QCOMPARE(picture.pixelColor(picture.width() / 2, 1).rgb(), surface.rgb());
    QCOMPARE(picture.pixelColor(1, picture.height() / 2).rgb(), surface.rgb());
    QVERIFY(picture.pixelColor(0, 0).rgb() != surface.rgb());
    QVERIFY(picture.pixelColor(picture.width() - 1, picture.height() - 1).rgb() != surface.rgb());
  }
};

// The macro creates the test object after prepareApplication(), so the preferences that init() and
// the tests change are those of this process and not a user's.
VELTRO_TEST_MAIN(UpdateReleaseHistoryTest)
#include "update_release_history_test.moc"

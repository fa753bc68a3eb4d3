// The kit's shell widgets: the destination model, the keyboard contract of the tab bar, rail and
// bottom bar, the rail giving way to the bottom bar below 1000 px, the drawer's keyboard and scrim
// contract, sections built on first show, paused while hidden, and their mementos and focus.
#include "test_main.h"

#include "kit/adaptive_navigation.h"
#include "kit/app_inline_search.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/bottom_bar.h"
#include "kit/button.h"
#include "kit/destination_model.h"
#include "kit/drawer.h"
#include "kit/focus_ring.h"
#include "kit/keyboard.h"
#include "kit/navigation_rail.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/section_lifecycle.h"
#include "kit/section_memento.h"
#include "kit/section_stack.h"
#include "kit/tab_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/view_state_store.h"

#include "layout_walker.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace veltro::kit;

namespace {

// Tests address a destination by its index here, so this order must match destinations(): index 3
// is permits in both. The data rows of destinationKeys() count in the same positions.
const QStringList kIds{QStringLiteral("monitoring"), QStringLiteral("archive"), QStringLiteral("records"),
                       QStringLiteral("permits")};

// Each call returns a fresh list, so a test may reorder or shorten its copy. The badges cover both
// cases the tests need: 0 shows no count, while 3 and 120 do.
QList<Destination> destinations() {
  return {{kIds[0], QStringLiteral("在线监测"), Icon::Info, 0},
          {kIds[1], QStringLiteral("环境档案"), Icon::FolderShared, 3},
          {kIds[2], QStringLiteral("台账记录"), Icon::Building, 0},
          {kIds[3], QStringLiteral("排污许可"), Icon::Settings, 120}};
}

// Any kind other than "rail" or "bottom" gives a tab bar. The three share the key "work" and the
// DestinationBar interface, so one test body can drive all of them; the parent owns the result.
DestinationBar *makeBar(const QString &kind, DestinationModel *model, QWidget *parent) {
  if (kind == QLatin1String("rail")) return new NavigationRail(model, QStringLiteral("work"), parent);
  if (kind == QLatin1String("bottom")) return new BottomBar(model, QStringLiteral("work"), parent);
  return new TabBar(model, QStringLiteral("work"), parent);
}

// A section with a poll timer that runs only while the section is active.
class CountingSection : public QWidget {
 public:
  // The timer is configured but never started here. It is bound to the lifecycle, which starts and
  // stops it, so `ticks` grows only while the section is active.
  CountingSection() {
    auto *column = new QVBoxLayout(this);
    button = new QPushButton(QStringLiteral("刷新"), this);
    button->setObjectName(QStringLiteral("counting-refresh"));
    column->addWidget(button);
    column->addStretch(1);
    lifecycle = SectionLifecycle::attach(this);
    timer = new QTimer(this);
    // A short interval keeps the tests quick: more than three ticks take about 20 ms.
    timer->setInterval(5);
    connect(timer, &QTimer::timeout, this, [this] { ++ticks; });
    lifecycle->bindTimer(timer);
    // `resumed` is expected on a return and not on the first activation, so `refreshes` stays 0
    // until the section has been left once.
    connect(lifecycle, &SectionLifecycle::resumed, this, [this] { ++refreshes; });
  }

  SectionLifecycle *lifecycle = nullptr;
  QTimer *timer = nullptr;
  QPushButton *button = nullptr;
  int ticks = 0;
  int refreshes = 0;
};

// A section as later pages make them: a filter field, tabs of its own and a long list of cases
// keyed by id, which may arrive after the section is shown (as a load would). `renamed` gives the
// rows other titles with the same ids, as a newer answer may.
class CasesSection : public QWidget {
 public:
  // `loadLater` leaves the list empty at first and fills it 30 ms after construction; otherwise
  // the 200 rows are there before the constructor returns.
  explicit CasesSection(bool loadLater, bool renamed = false) : m_renamed(renamed) {
    auto *column = new QVBoxLayout(this);
    // The search callback does nothing, so typing a filter never removes rows. The tests can
    // restore the text and still count on all 200 cases being in the list.
    search = new AppInlineSearch(QStringLiteral("筛选案件"), [](const QString &) {}, this);
    column->addWidget(search);
    tabsModel = new DestinationModel(this);
    tabsModel->setDestinations({{QStringLiteral("all"), QStringLiteral("全部"), std::nullopt, 0},
                                {QStringLiteral("open"), QStringLiteral("办理中"), std::nullopt, 7},
                                {QStringLiteral("closed"), QStringLiteral("已办结"), std::nullopt, 0}});
    tabsModel->setCurrentId(QStringLiteral("all"));
    tabs = new TabBar(tabsModel, QStringLiteral("cases"), this);
    column->addWidget(tabs);
    rows = new QStandardItemModel(this);
    list = new QListView(this);
    list->setObjectName(QStringLiteral("cases-list"));
    list->setAccessibleName(QStringLiteral("案件列表"));
    list->setModel(rows);
    column->addWidget(list, 1);
    if (loadLater) {
      // The section is the timer's context object, so a section deleted within the 30 ms cancels
      // the load and `reload()` is not called on a dead object.
      QTimer::singleShot(30, this, [this] { reload(); });
    } else {
      reload();
    }
  }

  // A reload resets the list: no current row, the top of the list.
  void reload() {
    // Clearing resets the model, and the view drops its current index with it. Anything that wants
    // the old row back has to find it again among the new items.
    rows->clear();
    for (int i = 1; i <= 200; ++i) {
      auto *item = new QStandardItem(m_renamed ? QStringLiteral("案件 %1（已更新）").arg(i) : QStringLiteral("案件 %1").arg(i));
      // The id goes under Qt::UserRole, apart from the title, so it stays the same when
      // `m_renamed` changes the text that is shown.
      item->setData(QStringLiteral("case-%1").arg(i), Qt::UserRole);
      rows->appendRow(item);
    }
  }

  // With no current row the index is invalid and its data is empty, so this returns an empty
  // string. A test can therefore poll it while the list is still loading.
  [[nodiscard]] QString currentId() const { return list->currentIndex().data(Qt::UserRole).toString(); }

  AppInlineSearch *search = nullptr;
  DestinationModel *tabsModel = nullptr;
  TabBar *tabs = nullptr;
  QStandardItemModel *rows = nullptr;
  QListView *list = nullptr;

 private:
  // Kept as a member because `reload()` reads it each time, including the delayed call that runs
  // after the constructor has returned.
  bool m_renamed;
};

// A section that names its list's key role: its rows are found by id even when their titles change.
class KeyedCasesSection : public CasesSection, public SectionMemento {
 public:
  // One flag sets both options: the first build loads at once with plain titles, while a later
  // build loads late with changed titles. Row 120 then reads differently but still carries
  // case-121, so matching by title would fail.
  explicit KeyedCasesSection(bool anew) : CasesSection(anew, anew) {}

 protected:
  [[nodiscard]] int mementoRowKeyRole() const override { return Qt::UserRole; }
};

// Content that would like to be wider than any drawer.
class WideContent : public QWidget {
 public:
  // A hint of 600 px is above the 360 px a drawer takes on a wide host, so the test sees the limit
  // at work and not the content's own wish.
  [[nodiscard]] QSize sizeHint() const override { return {600, 200}; }
};

}  // namespace

// Qt Test runs each private slot as a test, once per row of its `_data` partner, with init()
// before and cleanup() after each row. The helpers under the plain `private:` are not slots, so
// they are not run as tests.
class KitShellTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { applyTheme(*qApp, Theme::application()); }

  void init() {
    // Animations are a setting outside the window, so each row starts by switching them off.
    // drawerSlidesInFromItsEdge() turns them on, and the next init() undoes that.
    setAnimationsEnabled(false);
    // The store is shared and outlives a test's window. Many tests use the same "work" key, so
    // state left by one row could otherwise turn up in the next.
    ViewStateStore::shared().clear();
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("shell-window"));
    m_window->setProperty(kRoleProperty, QStringLiteral("page"));
    // 1280 px is above the 1000 px breakpoint, so tests that do not resize get the wide layout.
    m_window->resize(1280, 720);
  }

  void cleanup() {
    // The window goes first and takes its child widgets and models with it, so no section is left
    // to react when the state override is lifted.
    m_window.reset();
    // A failed check returns from the test early, which can leave the application state overridden
    // as hidden. Lifting it here keeps later tests on the real state.
    AppLifecycle::instance().setStateOverride(std::nullopt);
    veltro::test::settle();
  }

  // ---- Destinations ----

  void destinationModelKeepsItsCurrentAndFollowsRows() {
    DestinationModel model;
    // The tester listens to the model and checks the item model contract on each change made
    // below; a breach is reported as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy current(&model, &DestinationModel::currentChanged);
    model.setDestinations(destinations());
    // Setting destinations chooses none of them: the current id stays empty until someone sets it.
    QCOMPARE(model.currentId(), QString());
    // An id that is not among the destinations is refused quietly: no change and no signal.
    model.setCurrentId(QStringLiteral("unknown"));
    QCOMPARE(current.count(), 0);
    model.setCurrentId(kIds[2]);
    QCOMPARE(current.count(), 1);

    // The rail is built after the current destination was set, so it has to read the model's
    // present state and cannot rely on a later change signal.
    auto *rail = new NavigationRail(&model, QStringLiteral("work"), m_window.get());
    QCOMPARE(rail->findChildren<DestinationButton *>().size(), 4);
    QVERIFY(rail->button(kIds[2])->isSelected());
    QCOMPARE(rail->button(kIds[3])->accessibleDescription(), QStringLiteral("数量 120"));
    // A badge of 0 takes the count out of the accessible description again. The selected
    // destination has no badge, so its description says only that it is selected.
    model.setBadge(kIds[3], 0);
    QCOMPARE(rail->button(kIds[3])->accessibleDescription(), QString());
    QCOMPARE(rail->button(kIds[2])->accessibleDescription(), QStringLiteral("已选中"));

    // Reordered: the current one stays; removed: the first becomes current.
    QList<Destination> reordered = destinations();
    // The swap gives permits, archive, records, monitoring. The current one, records, keeps index
    // 2, so `removeAt(2)` below removes exactly the current destination and permits, now first,
    // takes over.
    std::swap(reordered[0], reordered[3]);
    model.setDestinations(reordered);
    QCOMPARE(model.currentId(), kIds[2]);
    // The object name is built from the destination's id, so it stays with permits after the move
    // from last to first place.
    QCOMPARE(rail->button(kIds[3])->objectName(), QStringLiteral("work-rail-permits"));
    reordered.removeAt(2);
    model.setDestinations(reordered);
    QCOMPARE(model.currentId(), kIds[3]);
    // The count is polled because the removed button may go only once the event loop runs.
    QTRY_COMPARE(rail->findChildren<DestinationButton *>().size(), 3);
    QVERIFY(rail->button(kIds[3])->isSelected());
    QCOMPARE(rail->button(kIds[3])->accessibleName(), QStringLiteral("排污许可"));
  }

  // ---- Keyboard of the tab bar, rail and bottom bar ----

  // Arrows along the strip move the focus (wrapping), Home/End jump, cross-axis and modified
  // arrows do nothing; only Enter and Space choose.
  void destinationKeys_data() {
    // `from`, `focused` and `current` are positions in `kIds`. Each row starts with destination 0
    // current, so a `current` of 0 means that the key chose nothing.
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("focused");
    QTest::addColumn<int>("current");
    const int none = Qt::NoModifier;
    const auto row = [none](const char *name, const char *bar, int from, int key, int focused, int current, int modifiers = 0) {
      QTest::newRow(name) << QString::fromLatin1(bar) << from << key << (modifiers ? modifiers : none) << focused << current;
    };
    row("tabs right", "tabs", 0, Qt::Key_Right, 1, 0);
    // Wrapping goes both ways: Left from 0 lands on 3, and Right from 3 on 0.
    row("tabs left wraps", "tabs", 0, Qt::Key_Left, 3, 0);
    row("tabs right wraps", "tabs", 3, Qt::Key_Right, 0, 0);
    row("tabs home", "tabs", 2, Qt::Key_Home, 0, 0);
    row("tabs end", "tabs", 1, Qt::Key_End, 3, 0);
    // The ignored keys start from 1, a middle position, so a step in either direction would show:
    // 0 or 2 instead of 1.
    row("tabs down ignored", "tabs", 1, Qt::Key_Down, 1, 0);
    row("tabs up ignored", "tabs", 1, Qt::Key_Up, 1, 0);
    row("tabs ctrl+right ignored", "tabs", 1, Qt::Key_Right, 1, 0, Qt::ControlModifier);
    row("tabs enter chooses", "tabs", 2, Qt::Key_Return, 2, 2);
    // Enter on the keypad arrives with KeypadModifier set. It must still choose, so a test for "no
    // modifiers at all" in the key handling would break this row, while Ctrl has to block the
    // arrows.
    row("tabs keypad enter chooses", "tabs", 1, Qt::Key_Enter, 1, 1, Qt::KeypadModifier);
    row("tabs space chooses", "tabs", 3, Qt::Key_Space, 3, 3);
    row("rail down", "rail", 0, Qt::Key_Down, 1, 0);
    row("rail up wraps", "rail", 0, Qt::Key_Up, 3, 0);
    row("rail down wraps", "rail", 3, Qt::Key_Down, 0, 0);
    row("rail home", "rail", 2, Qt::Key_Home, 0, 0);
    row("rail end", "rail", 1, Qt::Key_End, 3, 0);
    row("rail right ignored", "rail", 1, Qt::Key_Right, 1, 0);
    row("rail left ignored", "rail", 1, Qt::Key_Left, 1, 0);
    row("rail enter chooses", "rail", 2, Qt::Key_Return, 2, 2);
    row("rail space chooses", "rail", 1, Qt::Key_Space, 1, 1);
    row("bottom right", "bottom", 0, Qt::Key_Right, 1, 0);
    row("bottom left wraps", "bottom", 0, Qt::Key_Left, 3, 0);
    row("bottom end", "bottom", 0, Qt::Key_End, 3, 0);
    row("bottom up ignored", "bottom", 1, Qt::Key_Up, 1, 0);
    row("bottom enter chooses", "bottom", 3, Qt::Key_Return, 3, 3);
  }

  void destinationKeys() {
    QFETCH(QString, bar);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, focused);
    QFETCH(int, current);
    auto *model = new DestinationModel(m_window.get());
    model->setDestinations(destinations());
    model->setCurrentId(kIds[0]);
    auto *column = new QVBoxLayout(m_window.get());
    DestinationBar *strip = makeBar(bar, model, m_window.get());
    column->addWidget(strip);
    column->addStretch(1);
    QSignalSpy activated(strip, &DestinationBar::activated);
    showActive();

    DestinationButton *start = strip->button(kIds[from]);
    // The keyboard must count as in use before the focus moves, or the ring checked below would
    // not appear.
    useKeyboard();
    start->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(start->hasFocus());
    // The key goes to the button that has the focus, as a real key press would. The result is read
    // from another button when the focus has moved.
    QTest::keyClick(start, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    DestinationButton *target = strip->button(kIds[focused]);
    QTRY_VERIFY(target->hasFocus());
    QTRY_COMPARE(model->currentId(), kIds[current]);
    // The focused destination shows the kit's ring.
    QTRY_COMPARE(FocusRing::currentTarget(), target);
    // The current destination is compared a second time after things settle, so that a choice made
    // late by a mere focus move is caught as well.
    veltro::test::settle();
    QCOMPARE(model->currentId(), kIds[current]);
    // Rows that choose do so from a destination other than 0, so each of them gives exactly one
    // `activated`; the rows that only move the focus, or do nothing, give none.
    QCOMPARE(activated.count(), current == 0 ? 0 : 1);
    // The focused button is selected only when focus and choice coincide. After "tabs right" the
    // focus is on 1 and the choice still on 0, so the focused button is not selected.
    QVERIFY(target->isSelected() == (focused == current));
  }

  // Tab enters a strip on its selected destination and leaves it from any of them; coming back
  // lands on the selected one again.
  void oneTabStopPerStrip_data() {
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("along");
    QTest::newRow("tabs") << QStringLiteral("tabs") << int(Qt::Key_Right);
    QTest::newRow("rail") << QStringLiteral("rail") << int(Qt::Key_Down);
    QTest::newRow("bottom") << QStringLiteral("bottom") << int(Qt::Key_Right);
  }

  void oneTabStopPerStrip() {
    QFETCH(QString, bar);
    QFETCH(int, along);
    auto *model = new DestinationModel(m_window.get());
    model->setDestinations(destinations());
    // The second destination is current, so landing on the selected one can be told apart from
    // landing on the first in the strip.
    model->setCurrentId(kIds[1]);
    auto *column = new QVBoxLayout(m_window.get());
    auto *before = new QPushButton(QStringLiteral("之前"), m_window.get());
    before->setObjectName(QStringLiteral("before"));
    column->addWidget(before);
    DestinationBar *strip = makeBar(bar, model, m_window.get());
    column->addWidget(strip);
    auto *after = new QPushButton(QStringLiteral("之后"), m_window.get());
    after->setObjectName(QStringLiteral("after"));
    column->addWidget(after);
    showActive();

    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    QTRY_VERIFY(strip->button(kIds[1])->hasFocus());
    // The arrow moves the focus to 2 and leaves 1 selected. Tab must then go straight to `after`
    // and not to button 3.
    QTest::keyClick(strip->button(kIds[1]), Qt::Key(along));
    QTRY_VERIFY(strip->button(kIds[2])->hasFocus());
    QTest::keyClick(strip->button(kIds[2]), Qt::Key_Tab);
    QTRY_VERIFY(after->hasFocus());
    // Coming back lands on 1, the selected destination, and not on 2, which had the focus last.
    QTest::keyClick(after, Qt::Key_Backtab);
    QTRY_VERIFY(strip->button(kIds[1])->hasFocus());
    QTest::keyClick(strip->button(kIds[1]), Qt::Key_Backtab);
    QTRY_VERIFY(before->hasFocus());
    QCOMPARE(model->currentId(), kIds[1]);
  }

  // A tab bar narrower than its tabs scrolls: the arrows at its ends appear, and the focused tab
  // is scrolled into view.
  void aNarrowTabBarScrollsItsTabsIntoView() {
    auto *model = new DestinationModel(m_window.get());
    QList<Destination> many;
    // Twelve tabs are far more than 420 px can hold, so the bar has to scroll. They are named t0
    // to t11 but labelled from 1 to 12.
    for (int i = 0; i < 12; ++i) many.append({QStringLiteral("t%1").arg(i), QStringLiteral("监测点 %1").arg(i + 1), std::nullopt, 0});
    model->setDestinations(many);
    model->setCurrentId(QStringLiteral("t0"));
    auto *column = new QVBoxLayout(m_window.get());
    auto *tabs = new TabBar(model, QStringLiteral("points"), m_window.get());
    column->addWidget(tabs);
    column->addStretch(1);
    m_window->resize(420, 300);
    showActive();
    auto *forward = tabs->findChild<QToolButton *>(QStringLiteral("points-tabs-scroll-forward"));
    auto *back = tabs->findChild<QToolButton *>(QStringLiteral("points-tabs-scroll-back"));
    QTRY_VERIFY(forward->isVisible());
    QVERIFY(!back->isEnabled());
    QWidget *viewport = tabs->findChild<QWidget *>(QStringLiteral("points-tabs-viewport"));
    // A tab counts as in view only when its whole rectangle, mapped to the viewport's coordinates,
    // lies inside it. A tab cut off at the edge does not pass.
    const auto inView = [viewport](QWidget *tab) {
      return viewport->rect().contains(QRect(tab->mapTo(viewport, QPoint(0, 0)), tab->size()));
    };
    QVERIFY(inView(tabs->button(QStringLiteral("t0"))));
    QVERIFY(!inView(tabs->button(QStringLiteral("t11"))));
    tabs->button(QStringLiteral("t0"))->setFocus(Qt::TabFocusReason);
    // End moves the focus to t11 and the bar follows, which also turns the arrows round: back is
    // enabled and forward, now at the end, is not.
    QTest::keyClick(tabs->button(QStringLiteral("t0")), Qt::Key_End);
    QTRY_VERIFY(inView(tabs->button(QStringLiteral("t11"))));
    QVERIFY(back->isEnabled());
    QVERIFY(!forward->isEnabled());
    // Scrolling with the arrow button may take a tab out of view; the bar does not pull it
    // straight back.
    QTest::mouseClick(back, Qt::LeftButton);
    QTRY_VERIFY(!inView(tabs->button(QStringLiteral("t11"))));
    QVERIFY(!veltro::test::grabPicture(m_window.get(), QStringLiteral("kit-shell-tabs-overflow.png")).isNull());
    // Choosing from the keyboard keeps the chosen tab in view too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QTRY_VERIFY(inView(tabs->button(QStringLiteral("t0"))));
    VERIFY_LAYOUT(m_window.get());
  }

  // ---- Rail and bottom bar ----

  void railGivesWayToTheBottomBarBelow1000_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("rail");
    QTest::newRow("1280") << 1280 << true;
    QTest::newRow("1000") << 1000 << true;
    // 1000 and 999 pin the breakpoint to the pixel: the rail is still there at 1000 and gone one
    // pixel below.
    QTest::newRow("999") << 999 << false;
    QTest::newRow("800") << 800 << false;
  }

  void railGivesWayToTheBottomBarBelow1000() {
    QFETCH(int, width);
    QFETCH(bool, rail);
    auto *model = new DestinationModel(m_window.get());
    model->setDestinations(destinations());
    model->setCurrentId(kIds[1]);
    auto *column = new QVBoxLayout(m_window.get());
    // Without margins the navigation is as wide as the window. With any margin, a window of 1000
    // px would leave it less than 1000 and the boundary rows would fail.
    column->setContentsMargins(0, 0, 0, 0);
    auto *navigation = new AdaptiveNavigation(model, QStringLiteral("work"), m_window.get());
    auto *page = new QLabel(QStringLiteral("内容"));
    page->setObjectName(QStringLiteral("work-content"));
    navigation->setContent(page);
    column->addWidget(navigation);
    m_window->resize(width, 600);
    showActive();
    QTRY_COMPARE(navigation->showsRail(), rail);
    QCOMPARE(navigation->rail()->isVisible(), rail);
    QCOMPARE(navigation->bottomBar()->isVisible(), !rail);
    VERIFY_LAYOUT(m_window.get());

    // Across the breakpoint: the other bar, the same current destination, the focus kept on the
    // destination it was on.
    DestinationBar *shown = rail ? static_cast<DestinationBar *>(navigation->rail()) : navigation->bottomBar();
    DestinationBar *other = rail ? static_cast<DestinationBar *>(navigation->bottomBar()) : navigation->rail();
    shown->button(kIds[1])->setFocus(Qt::TabFocusReason);
    // The focus moves to 2 while 1 stays current, along the bar's own axis. With the two apart,
    // the checks after the resize show that each is carried over by itself.
    QTest::keyClick(shown->button(kIds[1]), rail ? Qt::Key_Down : Qt::Key_Right);
    QTRY_VERIFY(shown->button(kIds[2])->hasFocus());
    // The new width lies on the other side of 1000: 900 for the rows that began with the rail,
    // 1100 for the others.
    m_window->resize(rail ? 900 : 1100, 600);
    QTRY_COMPARE(navigation->showsRail(), !rail);
    QVERIFY(other->isVisible());
    QVERIFY(!shown->isVisible());
    QVERIFY(other->button(kIds[1])->isSelected());
    QTRY_VERIFY(other->button(kIds[2])->hasFocus());
    QCOMPARE(model->currentId(), kIds[1]);
    VERIFY_LAYOUT(m_window.get());
  }

  // ---- Drawer ----

  // Escape and a click on the scrim close the drawer unless it is busy; it opens on its first
  // input, at its edge, as a pop-up route, and gives the focus back to the control that opened it.
  void drawerClosesByEscapeOrScrimUnlessBusy_data() {
    // `refusal` is empty when the drawer may close, "busy" when it is marked busy for a while, and
    // "fixed" when it was opened as not dismissible.
    QTest::addColumn<bool>("right");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("left, escape") << false << QStringLiteral("escape") << QString();
    QTest::newRow("left, scrim") << false << QStringLiteral("scrim") << QString();
    QTest::newRow("right, escape") << true << QStringLiteral("escape") << QString();
    QTest::newRow("right, scrim") << true << QStringLiteral("scrim") << QString();
    QTest::newRow("busy, escape") << false << QStringLiteral("escape") << QStringLiteral("busy");
    QTest::newRow("busy, scrim") << true << QStringLiteral("scrim") << QStringLiteral("busy");
    QTest::newRow("not dismissible, escape") << false << QStringLiteral("escape") << QStringLiteral("fixed");
    QTest::newRow("not dismissible, scrim") << true << QStringLiteral("scrim") << QStringLiteral("fixed");
  }

  void drawerClosesByEscapeOrScrimUnlessBusy() {
    QFETCH(bool, right);
    QFETCH(QString, how);
    QFETCH(QString, refusal);
    auto *column = new QVBoxLayout(m_window.get());
    column->setContentsMargins(0, 0, 0, 0);
    // The drawer opens as a route of this navigator, and its geometry and scrim are measured
    // against it.
    auto *navigator = new Navigator(m_window.get());
    column->addWidget(navigator);
    auto *page = new QWidget;
    auto *pageColumn = new QVBoxLayout(page);
    auto *opener = new Button(QStringLiteral("筛选条件"), ButtonVariant::Outlined, page);
    opener->setObjectName(QStringLiteral("open-filters"));
    pageColumn->addWidget(opener);
    pageColumn->addStretch(1);
    navigator->push(page, RouteSettings{QStringLiteral("/"), {}, {}, {}});
    // The guarded pointers turn null when the objects are deleted, which is how the test sees that
    // a closed drawer is really gone.
    QPointer<Drawer> drawer;
    QPointer<QWidget> content;
    QLineEdit *input = nullptr;
    connect(opener, &QPushButton::clicked, opener, [&] {
      content = new QWidget;
      auto *inner = new QVBoxLayout(content);
      auto *close = makeCloseButton(QStringLiteral("filters-close"), QStringLiteral("关闭筛选"), content);
      // `Drawer::close` takes a widget inside the drawer and finds the drawer from there, so
      // content can close it without holding a pointer to it.
      connect(close, &QToolButton::clicked, close, [close] { Drawer::close(close); });
      inner->addWidget(close);
      input = new QLineEdit(content);
      input->setObjectName(QStringLiteral("filters-keyword"));
      input->setAccessibleName(QStringLiteral("关键字"));
      inner->addWidget(input);
      inner->addStretch(1);
      Drawer::Options options;
      options.edge = right ? Drawer::Edge::Right : Drawer::Edge::Left;
      options.objectName = QStringLiteral("filters");
      options.accessibleName = QStringLiteral("筛选条件");
      options.dismissible = refusal != QLatin1String("fixed");
      drawer = Drawer::open(opener, content, options);
    });
    showActive();
    opener->setFocus(Qt::TabFocusReason);
    QTest::keyClick(opener, Qt::Key_Return);
    QTRY_VERIFY(drawer);
    // The spy can be made only once the drawer exists. It keeps its count after the drawer has
    // been deleted, so the check at the end still works.
    QSignalSpy finished(drawer.data(), &Drawer::finished);
    // The first input gets the focus although the close button stands before it in the layout.
    QTRY_COMPARE(QApplication::focusWidget(), input);
    QVERIFY(navigator->currentRoute()->isPopup());
    QCOMPARE(navigator->currentRoute()->name(), QStringLiteral("drawer"));
    const QRect at = drawer->geometry();
    QCOMPARE(at.width(), 360);
    QCOMPARE(at.height(), navigator->height());
    // `QRect::right()` is left plus width minus 1. On a navigator 1280 px wide, a right drawer
    // covers 920 to 1279, so the expected value is the width minus 1.
    QCOMPARE(right ? at.right() : at.left(), right ? navigator->width() - 1 : 0);
    auto *scrim = navigator->findChild<QWidget *>(QStringLiteral("filters-scrim"));
    QVERIFY(scrim);
    // A point beside the 360 px drawer: x = 10 when it is on the right, and 10 px short of the
    // right edge when it is on the left.
    const QPoint outside = right ? QPoint(10, 300) : QPoint(navigator->width() - 10, 300);
    const auto attempt = [&] {
      if (how == QLatin1String("escape")) {
        QTest::keyClick(input, Qt::Key_Escape);
      } else {
        QTest::mouseClick(scrim, Qt::LeftButton, {}, outside);
      }
    };
    if (!refusal.isEmpty()) {
      // Only the "busy" rows set the flag. In the "fixed" rows it is false, so the refusal there
      // comes from `dismissible` alone.
      setPopupBusy(content, refusal == QLatin1String("busy"));
      attempt();
      veltro::test::settle();
      QVERIFY(drawer && !drawer->isClosing());
      QCOMPARE(finished.count(), 0);
      QVERIFY(navigator->currentRoute()->isPopup());
      // Escape stays with the drawer: the page under the scrim never saw it.
      QVERIFY(input->hasFocus());
      // With the busy mark lifted, the same attempt has to succeed below, which shows that the
      // refusal came from the mark.
      setPopupBusy(content, false);
    }
    if (refusal == QLatin1String("fixed")) {
      QVERIFY(Drawer::close(input));  // only its own controls close it
    } else {
      attempt();
    }
    QTRY_VERIFY(!drawer);
    // One in total: the refused attempt gave no signal, and the close that worked gave a single
    // one.
    QCOMPARE(finished.count(), 1);
    QVERIFY(navigator->currentRoute()->isPage());
    QTRY_COMPARE(QApplication::focusWidget(), opener);
  }

  // With animations on, the drawer comes in from its own edge and goes back out there.
  void drawerSlidesInFromItsEdge_data() {
    QTest::addColumn<bool>("right");
    QTest::newRow("left") << false;
    QTest::newRow("right") << true;
  }

  void drawerSlidesInFromItsEdge() {
    QFETCH(bool, right);
    auto *column = new QVBoxLayout(m_window.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *host = new QWidget(m_window.get());
    column->addWidget(host);
    showActive();
    // Animations are turned on only after the window is shown, so the drawer's slide is the first
    // thing to use them.
    setAnimationsEnabled(true);
    auto *content = new QLabel(QStringLiteral("筛选"));
    Drawer::Options options;
    options.edge = right ? Drawer::Edge::Right : Drawer::Edge::Left;
    QPointer<Drawer> drawer = Drawer::open(host, content, options);
    const int width = m_window->width();
    // Checked right after opening, before the event loop runs: the drawer starts wholly outside
    // its host, from x = 1280 on at the right, or ending below 0 at the left.
    QVERIFY(right ? drawer->geometry().left() >= width : drawer->geometry().right() < 0);
    QTRY_COMPARE(right ? drawer->geometry().right() : drawer->geometry().left(), right ? width - 1 : 0);
    // Dismissing starts the way out and does not delete the drawer at once. Code that holds it
    // must expect it to live on until the slide has ended.
    drawer->dismiss();
    QVERIFY(drawer);  // still going out
    QTRY_VERIFY(!drawer);
  }

  // The drawer keeps some scrim beside it on a narrow host and closes from inside its content.
  void drawerLeavesScrimAndClosesFromInside() {
    auto *column = new QVBoxLayout(m_window.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *host = new QWidget(m_window.get());
    column->addWidget(host);
    m_window->resize(300, 500);
    showActive();
    auto *content = new WideContent;
    auto *inner = new QVBoxLayout(content);
    auto *done = new QPushButton(QStringLiteral("完成"), content);
    done->setObjectName(QStringLiteral("drawer-done"));
    inner->addWidget(done);
    Drawer::Options options;
    QPointer<Drawer> drawer = Drawer::open(host, content, options);
    QTRY_COMPARE(QApplication::focusWidget(), done);
    // On a 300 px host the drawer is 244 px wide, which leaves 56 px of scrim to click on.
    QCOMPARE(drawer->width(), 300 - 56);
    m_window->resize(1000, 500);
    // The width is worked out again when the host grows. At 1000 px it stops at 360, although the
    // content asks for 600.
    QTRY_COMPARE(drawer->width(), 360);
    QVERIFY(Drawer::close(done, QStringLiteral("done")));
    // A second close while the drawer is already closing returns false, so a caller can tell
    // whether its own call did the closing.
    QVERIFY(!Drawer::close(done));
    QTRY_VERIFY(!drawer);
  }

  // ---- Sections ----

  // A section is built when first shown, kept when left, and built anew only after a release.
  void sectionsAreBuiltWhenFirstShown() {
    auto *model = new DestinationModel(m_window.get());
    model->setDestinations(destinations());
    model->setCurrentId(kIds[0]);
    auto *column = new QVBoxLayout(m_window.get());
    auto *stack = new SectionStack(QStringLiteral("work"), m_window.get());
    column->addWidget(stack);
    QHash<QString, int> built;
    // Each factory counts its calls by id, which is how the test tells a section built anew from
    // one that was kept.
    for (const QString &id : kIds) {
      stack->registerSection(id, [&built, id]() -> QWidget * {
        ++built[id];
        if (id == QLatin1String("permits")) return nullptr;  // a factory that has nothing to show
        return new CountingSection;
      });
    }
    QSignalSpy builtSpy(stack, &SectionStack::sectionBuilt);
    QSignalSpy shown(stack, &SectionStack::currentChanged);
    QVERIFY(built.isEmpty());
    showActive();
    // Following the model shows its current section at once, so monitoring is built here and the
    // other three are not.
    stack->follow(model);
    QCOMPARE(built.value(kIds[0]), 1);
    QCOMPARE(built.value(kIds[1]), 0);
    QVERIFY(!stack->section(kIds[1]));
    QCOMPARE(stack->currentSection()->objectName(), QStringLiteral("work-section-monitoring"));

    model->setCurrentId(kIds[1]);
    QCOMPARE(stack->currentKey(), kIds[1]);
    model->setCurrentId(kIds[0]);
    model->setCurrentId(kIds[1]);
    QCOMPARE(built.value(kIds[0]), 1);
    QCOMPARE(built.value(kIds[1]), 1);
    QCOMPARE(builtSpy.count(), 2);
    // Four shows against two builds: monitoring from `follow`, then archive, monitoring and
    // archive again.
    QCOMPARE(shown.count(), 4);
    QCOMPARE(shown.last().at(0).toString(), kIds[1]);
    QVERIFY(!stack->section(kIds[2]));

    // Refused: the shown section stays, and a bar that chose the other one goes back to it.
    QVERIFY(!stack->showSection(kIds[3]));
    QCOMPARE(stack->currentKey(), kIds[1]);
    // The stack corrects the model within this call: the factory returns null, and the choice is
    // back on archive by the next line, without waiting for events.
    model->setCurrentId(kIds[3]);
    QCOMPARE(model->currentId(), kIds[1]);
    QCOMPARE(stack->currentKey(), kIds[1]);
    // The expected warning has to be announced before the call that causes it, and the test fails
    // if it does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no section .*unknown")));
    QVERIFY(!stack->showSection(QStringLiteral("unknown")));
    // The link works both ways: showing a section on the stack also moves the model's current
    // destination, and with it the bars.
    QVERIFY(stack->showSection(kIds[2]));
    QCOMPARE(model->currentId(), kIds[2]);

    // Released: built anew on the next show; the shown one cannot be released.
    QPointer<QWidget> released = stack->section(kIds[0]);
    // The stack forgets the section at once, but the widget itself goes later, so the deletion is
    // polled.
    stack->releaseSection(kIds[0]);
    QVERIFY(!stack->section(kIds[0]));
    QTRY_VERIFY(!released);
    // Releasing the section on show is ignored, or the stack would be left with nothing to show.
    stack->releaseSection(kIds[2]);
    QVERIFY(stack->section(kIds[2]));
    model->setCurrentId(kIds[0]);
    QCOMPARE(built.value(kIds[0]), 2);
  }

  // A hidden section's timers stop and its active flag is false, also while the window is hidden;
  // it refreshes when it is active again.
  void hiddenSectionsPauseAndRefreshOnReturn() {
    auto *model = new DestinationModel(m_window.get());
    model->setDestinations(destinations());
    model->setCurrentId(kIds[0]);
    auto *column = new QVBoxLayout(m_window.get());
    auto *stack = new SectionStack(QStringLiteral("work"), m_window.get());
    column->addWidget(stack);
    for (const QString &id : kIds) stack->registerSection(id, [] { return new CountingSection; });
    // The section is built here although the window is not shown yet. It must exist without being
    // active, so that its timer waits for the screen.
    stack->follow(model);
    // The cast holds because the factories registered above make nothing but CountingSection.
    auto *first = static_cast<CountingSection *>(stack->section(kIds[0]));
    QVERIFY(!first->lifecycle->isActive());  // not on screen yet
    QVERIFY(!first->timer->isActive());
    showActive();
    QVERIFY(first->lifecycle->isActive());
    QTRY_VERIFY(first->ticks > 3);
    QCOMPARE(first->refreshes, 0);  // the first activation is the section's own load

    // Time passes (a free-running counter) while the hidden section's counter stands still.
    int clock = 0;
    QTimer control;
    control.setInterval(5);
    connect(&control, &QTimer::timeout, &control, [&clock] { ++clock; });
    control.start();
    // `what` names the cause of the pause in a failure message. The wait takes 11 ticks of the
    // control timer, about 55 ms, in which a section that was not paused would have counted about
    // as many.
    const auto pausedWhile = [&](const char *what) {
      QVERIFY2(!first->lifecycle->isActive(), what);
      QVERIFY2(!first->timer->isActive(), what);
      const int ticks = first->ticks;
      const int from = clock;
      QTRY_VERIFY(clock > from + 10);
      QCOMPARE(first->ticks, ticks);
    };

    // The spy starts after the first activation, so it counts only the four departures and returns
    // that follow.
    QSignalSpy activeChanges(first->lifecycle, &SectionLifecycle::activeChanged);
    model->setCurrentId(kIds[1]);
    pausedWhile("switched away");
    model->setCurrentId(kIds[0]);
    QVERIFY(first->lifecycle->isActive());
    QCOMPARE(first->refreshes, 1);
    QTRY_VERIFY(first->ticks > 3);

    AppLifecycle::instance().setStateOverride(AppLifecycle::State::Hidden);
    pausedWhile("application hidden");
    // Inactive still counts as on screen: an application that is visible behind another one keeps
    // its sections running.
    AppLifecycle::instance().setStateOverride(AppLifecycle::State::Inactive);  // another application in front
    QVERIFY(first->lifecycle->isActive());
    QCOMPARE(first->refreshes, 2);
    AppLifecycle::instance().setStateOverride(std::nullopt);

    m_window->showMinimized();
    QTRY_VERIFY(!first->lifecycle->isActive());
    pausedWhile("window minimised");
    m_window->showNormal();
    QTRY_VERIFY(first->lifecycle->isActive());
    m_window->hide();
    pausedWhile("window hidden");
    m_window->show();
    QTRY_VERIFY(first->lifecycle->isActive());
    QCOMPARE(first->refreshes, 4);
    // Two changes each for switching away, the hidden application, the minimised window and the
    // hidden window. Lifting the override adds none, as the section was already active.
    QCOMPARE(activeChanges.count(), 8);
    // Attaching again returns the lifecycle that is already there, so a widget never gets a second
    // one.
    QCOMPARE(SectionLifecycle::attach(first), first->lifecycle);
  }

  // Leaving a section and coming back shows it as it was — scroll position, current row, chosen
  // tab, filter text and the control that had the focus — when it was kept but its list reloaded
  // meanwhile, when it was released, and when the whole stack was built anew (its list then
  // arrives after it is shown).
  void sectionsComeBackAsTheyWereLeft_data() {
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("keyed");
    QTest::newRow("kept, list reloaded") << QStringLiteral("reload") << false;
    QTest::newRow("released") << QStringLiteral("release") << false;
    QTest::newRow("stack built anew") << QStringLiteral("rebuild") << false;
    QTest::newRow("own key role, released") << QStringLiteral("release") << true;
  }

  void sectionsComeBackAsTheyWereLeft() {
    QFETCH(QString, meanwhile);
    QFETCH(bool, keyed);
    auto *services = new DestinationModel(m_window.get());
    services->setDestinations({{QStringLiteral("cases"), QStringLiteral("案件"), Icon::FolderShared, 0},
                               {QStringLiteral("other"), QStringLiteral("其他"), Icon::Info, 0}});
    services->setCurrentId(QStringLiteral("cases"));
    auto *column = new QVBoxLayout(m_window.get());
    auto *tabs = new TabBar(services, QStringLiteral("work"), m_window.get());
    column->addWidget(tabs);
    int builds = 0;
    // Builds a stack under the same key "work" each time, so a new one can find what the old one
    // saved. `builds` counts across stacks, which makes any build after the first load its list
    // late.
    const auto makeStack = [&] {
      auto *stack = new SectionStack(QStringLiteral("work"), m_window.get());
      stack->registerSection(QStringLiteral("cases"), [&builds, keyed]() -> QWidget * {
        ++builds;
        // Built anew, the list arrives after the section is shown, as a load would.
        if (keyed) return new KeyedCasesSection(builds > 1);
        return new CasesSection(builds > 1);
      });
      stack->registerSection(QStringLiteral("other"), [] { return new CountingSection; });
      column->addWidget(stack, 1);
      stack->follow(services);
      return stack;
    };
    QPointer<SectionStack> stack = makeStack();
    showActive();
    auto *cases = dynamic_cast<CasesSection *>(stack->section(QStringLiteral("cases")));
    QVERIFY(cases);

    cases->search->setText(QStringLiteral("排污"));
    cases->tabsModel->setCurrentId(QStringLiteral("open"));
    // The row is set before the scroll position because making a row current scrolls to it and
    // would undo the position.
    cases->list->setCurrentIndex(cases->rows->index(120, 0));
    QScrollBar *bar = cases->list->verticalScrollBar();
    // The scroll range is known only after the list has been laid out; read too early, the maximum
    // could be 0 and so could `position`.
    QTRY_VERIFY(bar->maximum() > 40);
    const int position = bar->maximum() / 2;
    bar->setValue(position);
    cases->list->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(cases->list->hasFocus());

    // Away with the pointer: the list was the last to have the focus in the section.
    QTest::mouseClick(tabs->button(QStringLiteral("other")), Qt::LeftButton);
    QTRY_COMPARE(stack->currentKey(), QStringLiteral("other"));
    // The focus went into the chosen section, on its first control.
    QTRY_VERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("counting-refresh"));

    QPointer<CasesSection> before(cases);
    if (meanwhile == QLatin1String("reload")) {
      cases->reload();
      QVERIFY(!cases->list->currentIndex().isValid());
    } else if (meanwhile == QLatin1String("release")) {
      stack->releaseSection(QStringLiteral("cases"));
      QTRY_VERIFY(!before);
    } else {
      // Deleting the stack deletes its sections with it, so the old section is gone on the next
      // line without polling. What is restored later must have been kept outside the stack.
      delete stack;
      QVERIFY(!before);
      stack = makeStack();
      // The model outlived the old stack and still has "other" as current, so the new stack starts
      // there and does not build the cases section yet.
      QCOMPARE(stack->currentKey(), QStringLiteral("other"));
    }

    // Back from the keyboard: Left along the services, Enter.
    useKeyboard();
    tabs->button(QStringLiteral("other"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tabs->button(QStringLiteral("other")), Qt::Key_Left);
    QTRY_VERIFY(tabs->button(QStringLiteral("cases"))->hasFocus());
    QTest::keyClick(tabs->button(QStringLiteral("cases")), Qt::Key_Return);
    QTRY_COMPARE(stack->currentKey(), QStringLiteral("cases"));
    cases = dynamic_cast<CasesSection *>(stack->section(QStringLiteral("cases")));
    // Only a reload keeps the same widget. In the other cases `before` is null by now, so the
    // comparison is false and a second build is expected.
    QCOMPARE(cases == before.data(), meanwhile == QLatin1String("reload"));
    QCOMPARE(builds, meanwhile == QLatin1String("reload") ? 1 : 2);
    QCOMPARE(cases->search->text(), QStringLiteral("排污"));
    QCOMPARE(cases->tabsModel->currentId(), QStringLiteral("open"));
    // The row and the scroll position are polled because a section built anew gets its rows 30 ms
    // later. They can be restored only once the rows are there.
    QTRY_COMPARE(cases->currentId(), QStringLiteral("case-121"));
    QTRY_COMPARE(cases->list->verticalScrollBar()->value(), position);
    QTRY_VERIFY(cases->list->hasFocus());
    // The section was chosen with Enter, so the restored focus also carries the ring.
    QCOMPARE(FocusRing::currentTarget(), cases->list);
  }

  // The focus stays where it is when it was outside the stack and its bars (a search in the app
  // bar), and a section shown from the pointer gets it without the keyboard ring.
  void theFocusFollowsOnlyFromTheStackOrItsBars() {
    auto *model = new DestinationModel(m_window.get());
    model->setDestinations(destinations());
    model->setCurrentId(kIds[0]);
    auto *column = new QVBoxLayout(m_window.get());
    auto *search = new QLineEdit(m_window.get());
    search->setObjectName(QStringLiteral("app-search"));
    column->addWidget(search);
    auto *tabs = new TabBar(model, QStringLiteral("work"), m_window.get());
    column->addWidget(tabs);
    auto *stack = new SectionStack(QStringLiteral("work"), m_window.get());
    column->addWidget(stack, 1);
    for (const QString &id : kIds) stack->registerSection(id, [] { return new CountingSection; });
    stack->follow(model);
    showActive();
    search->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(search->hasFocus());
    // The section changes from code while the focus is in the search field. The tab bar follows,
    // but the focus must not leave the field under the user's hands.
    QVERIFY(stack->showSection(kIds[1]));
    QVERIFY(search->hasFocus());
    QCOMPARE(tabs->button(kIds[1])->isSelected(), true);

    QTest::mouseClick(tabs->button(kIds[2]), Qt::LeftButton);
    QTRY_COMPARE(stack->currentKey(), kIds[2]);
    // The click on a tab makes the bar the origin of the change, so this time the focus does move
    // into the new section.
    QTRY_VERIFY(stack->currentSection()->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(FocusRing::currentTarget(), nullptr);
  }

  // ---- The whole shell ----

  void shellLayout_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }

  void shellLayout() {
    QFETCH(QSize, size);
    auto *services = new DestinationModel(m_window.get());
    services->setDestinations(destinations());
    services->setCurrentId(kIds[1]);
    auto *column = new QVBoxLayout(m_window.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new Navigator(m_window.get());
    column->addWidget(navigator);
    // Created without a parent: the navigation is handed over by `push` and the stack by
    // `setContent`, which put them into the window.
    auto *navigation = new AdaptiveNavigation(services, QStringLiteral("workspace"));
    auto *stack = new SectionStack(QStringLiteral("workspace"));
    for (const QString &id : kIds) stack->registerSection(id, [] { return new CasesSection(false); });
    navigation->setContent(stack);
    stack->follow(services);
    navigator->push(navigation, RouteSettings{QStringLiteral("/"), {}, {}, {}});
    m_window->resize(size);
    showActive();
    // The same 1000 px breakpoint as above: 1280 shows the rail and 800 the bottom bar.
    const bool wide = size.width() >= 1000;
    QTRY_COMPARE(navigation->showsRail(), wide);
    auto *cases = dynamic_cast<CasesSection *>(stack->currentSection());
    cases->tabsModel->setCurrentId(QStringLiteral("open"));
    useKeyboard();
    cases->tabs->button(QStringLiteral("open"))->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(FocusRing::currentTarget(), cases->tabs->button(QStringLiteral("open")));
    VERIFY_LAYOUT(m_window.get());
    // Nothing elided: every destination shows its whole label.
    for (DestinationButton *button : m_window->findChildren<DestinationButton *>()) {
      // A destination carries a tooltip only when its label is cut short, so an empty one means
      // that the label fits. Buttons of the bar that is not shown are skipped.
      if (button->isVisible()) QVERIFY2(button->toolTip().isEmpty(), qPrintable(button->objectName()));
    }
    const QString name = QStringLiteral("kit-shell-%1x%2").arg(size.width()).arg(size.height());
    QVERIFY(!veltro::test::grabPicture(m_window.get(), name + QStringLiteral(".png")).isNull());

    auto *content = new QWidget;
    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(tokens::kSpace16, tokens::kSpace16, tokens::kSpace16, tokens::kSpace16);
    auto *keyword = new QLineEdit(content);
    keyword->setObjectName(QStringLiteral("drawer-keyword"));
    keyword->setAccessibleName(QStringLiteral("关键字"));
    keyword->setPlaceholderText(QStringLiteral("按名称筛选"));
    inner->addWidget(keyword);
    auto *apply = new Button(QStringLiteral("应用筛选"), ButtonVariant::Filled, content);
    apply->setObjectName(QStringLiteral("drawer-apply"));
    inner->addWidget(apply);
    inner->addStretch(1);
    Drawer::Options options;
    options.edge = Drawer::Edge::Right;
    // The drawer is opened from a widget deep inside the section and still has to cover the shell;
    // the layout is checked a second time with it open.
    QPointer<Drawer> drawer = Drawer::open(cases->list, content, options);
    QTRY_COMPARE(QApplication::focusWidget(), keyword);
    VERIFY_LAYOUT(m_window.get());
    QVERIFY(!veltro::test::grabPicture(m_window.get(), name + QStringLiteral("-drawer.png")).isNull());
    drawer->dismiss();
    QTRY_VERIFY(!drawer);
  }

 private:
  // The focus ring follows the focus only while the keyboard is in use (not after a click).
  void useKeyboard() { QTest::keyClick(m_window.get(), Qt::Key_Shift); }

  // Widgets report focus only in the active window, so a test has to call this before it sets or
  // checks any focus.
  void showActive() {
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
  }

  // Owns all that a test puts into the window. Tests create children with plain `new` and leave
  // the deleting to the reset in cleanup().
  std::unique_ptr<QWidget> m_window;
};

VELTRO_TEST_MAIN(KitShellTest)
#include "kit_shell_test.moc"

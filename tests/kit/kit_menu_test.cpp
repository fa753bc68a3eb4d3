// The shared menu button (placement, entries, opening once), the dropdown on it and the inline
// search bar.
#include "test_main.h"

#include "kit/app_dropdown.h"
#include "kit/app_inline_search.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/navigator.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace veltro;

namespace {

// Values run 1, 2, 3 in list order, so the widget at index 1 stands for value 2, which the
// choosing tests rely on. The function itself is handed to setItemBuilder, so it has to keep a
// signature without parameters and return a fresh list per call.
QList<kit::AppPopupMenuEntry> threeEntries() {
  return {kit::AppPopupMenuEntry::item(1, QStringLiteral("一")), kit::AppPopupMenuEntry::item(2, QStringLiteral("二")),
          kit::AppPopupMenuEntry::item(3, QStringLiteral("三"))};
}

}  // namespace

// Each test pushes a home page onto m_navigator, shows the window and then drives the real widgets
// with synthetic clicks and keys. The window and navigator are built anew for each test function
// and each data row, so no open menu or route carries over. The inline search test is the
// exception: it shows a window of its own.
class KitMenuTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest runs this before each test function and once per data row. Animations go off here
  // rather than once at the start, because menuPaintsWhileItFadesIn turns them on and may return
  // early from a failed check.
  void init() {
    kit::setAnimationsEnabled(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    auto *layout = new QVBoxLayout(m_window.get());
    // Without margins the navigator fills the whole window, so the area in which menus are placed
    // matches the window's size.
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    // Adding the navigator to the window's layout makes it a child of the window, which then
    // deletes it.
    layout->addWidget(m_navigator);
  }

  // Resetting the window destroys the navigator with it and turns the QPointer null. The events
  // still queued are then handled here instead of inside the next test.
  void cleanup() {
    m_window.reset();
    QCoreApplication::processEvents();
  }

  // ---- Menu placement ----

  void menuPlacement_data() {
    // Columns up to "constraintMax" are input, the rest is the expected placement. Heights follow
    // from the space on each side of the button, keeping 8 px to the window edge and 6 px to the
    // button; widths keep 8 px on both sides.
    QTest::addColumn<QRectF>("button");
    QTest::addColumn<QSizeF>("overlay");
    QTest::addColumn<double>("estimate");
    QTest::addColumn<double>("constraintMax");
    QTest::addColumn<bool>("below");
    QTest::addColumn<double>("menuHeight");
    QTest::addColumn<double>("anchorTop");
    QTest::addColumn<double>("minWidth");
    QTest::addColumn<double>("maxWidth");
    // Space below = 600 - 8 - bottom - 6; above = top - 8 - 6.
    QTest::newRow("near the bottom opens above")
        << QRectF(10, 540, 100, 40) << QSizeF(800, 600) << 160.0 << 320.0 << false << 160.0 << 374.0 << 192.0 << 320.0;
    // Below there are 600 - 8 - 440 - 6 = 146 px and above 400 - 8 - 6 = 386. An estimate of 140
    // fits below, so below wins although above is larger. The menu starts 6 px under the button,
    // at 446.
    QTest::newRow("fits below though more room above")
        << QRectF(10, 400, 100, 40) << QSizeF(800, 600) << 140.0 << 320.0 << true << 140.0 << 446.0 << 192.0 << 320.0;
    // An estimate of 1000 fits on neither side, so the larger one is taken: 386 above against 146
    // below. The height is cut to 386 and the top lands at 400 - 6 - 386 = 8, exactly the edge
    // gap.
    QTest::newRow("too tall, more room above: cut to it")
        << QRectF(10, 400, 100, 40) << QSizeF(800, 600) << 1000.0 << 320.0 << false << 386.0 << 8.0 << 192.0 << 320.0;
    QTest::newRow("too tall, more room below: cut to it")
        << QRectF(10, 100, 100, 40) << QSizeF(800, 600) << 1000.0 << 320.0 << true << 446.0 << 146.0 << 192.0 << 320.0;
    // The window leaves 300 - 2 * 8 = 284 px, less than the 320 asked for, so the maximum shrinks
    // while the minimum of 192 still fits.
    QTest::newRow("300 px window limits the width")
        << QRectF(10, 100, 100, 40) << QSizeF(300, 600) << 160.0 << 320.0 << true << 160.0 << 146.0 << 192.0 << 284.0;
    // Here 150 - 16 = 134 is below the usual minimum of 192. The minimum has to drop to 134 too,
    // or the range would be reversed.
    QTest::newRow("very narrow window: minimum follows the maximum")
        << QRectF(10, 100, 100, 40) << QSizeF(150, 600) << 160.0 << 320.0 << true << 160.0 << 146.0 << 134.0 << 134.0;
  }

  void menuPlacement() {
    QFETCH(QRectF, button);
    QFETCH(QSizeF, overlay);
    QFETCH(double, estimate);
    QFETCH(double, constraintMax);
    // Just the maximum width is set from the row; the expected minimum of 192 comes from the
    // constraints' defaults.
    kit::AppMenuConstraints constraints;
    constraints.maxWidth = constraintMax;
    const kit::AppMenuPlacement placement = kit::placeAppMenu(button, overlay, 0, 0, estimate, constraints);
    QTEST(placement.below, "below");
    QTEST(placement.menuHeight, "menuHeight");
    QTEST(placement.anchorTop, "anchorTop");
    QTEST(placement.minWidth, "minWidth");
    QTEST(placement.maxWidth, "maxWidth");
    // No column holds the height limit. It is checked for a floor of 1 px, so that a cramped
    // window cannot yield a zero or negative height.
    QVERIFY(placement.maxHeight >= 1);
  }

  // The sum is 16 + 144 + 16 + 40 = 216: a fixed 16, three entries of 48, a divider of 16, and a
  // checked entry counted with the height of 40 it was given instead of 48.
  void menuHeightEstimateCountsEntriesAndDividers() {
    QList<kit::AppPopupMenuEntry> entries = threeEntries();
    entries << kit::AppPopupMenuEntry::divider() << kit::AppPopupMenuEntry::checkedItem(4, true, QStringLiteral("四"), {}, {}, 40);
    QCOMPARE(estimateMenuHeight(entries), 16.0 + 3 * 48 + 16 + 40);
  }

  // ---- Menu button ----

  void menuButtonOpensOnceChoosesAndReportsItsState() {
    auto *home = new QWidget;
    auto *button = new kit::AppPopupMenuButton(home);
    button->setObjectName(QStringLiteral("probe-menu"));
    button->move(20, 20);
    button->setItemBuilder(threeEntries);
    m_navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    showWindow();
    // The three counters record signals from before the first click, so a surplus or missing
    // emission shows up in the exact comparisons below.
    QList<bool> openStates;
    QVariantList chosen;
    int canceled = 0;
    connect(button, &kit::AppPopupMenuButton::openChanged, this, [&](bool open) { openStates << open; });
    connect(button, &kit::AppPopupMenuButton::selected, this, [&](const QVariant &v) { chosen << v; });
    connect(button, &kit::AppPopupMenuButton::canceled, this, [&] { ++canceled; });

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->isOpen());
    QPointer<kit::AppPopupMenu> menu = button->menu();
    QVERIFY(menu);
    // An open menu is a route on the navigator. That is why the current route is a popup now, a
    // page again after the choice, and why maybePop() can close the menu further down.
    QVERIFY(m_navigator->currentRoute()->isPopup());
    QVERIFY(button->lastPlacement()->below);
    // Pressing again while open opens no second menu.
    QTest::mouseClick(button, Qt::LeftButton);
    // The count is taken over the whole window, so a second menu would be found wherever it was
    // attached.
    QCOMPARE(m_window->findChildren<kit::AppPopupMenu *>().size(), 1);

    QTest::mouseClick(menu->entryWidgets().at(1), Qt::LeftButton);
    QTRY_VERIFY(!button->isOpen());
    QCOMPARE(chosen, QVariantList{2});
    QCOMPARE(canceled, 0);
    // One open and one close in total: the second press must not have reported another opening.
    // This is compared before the menu is opened again for the dismissal.
    QCOMPARE(openStates, (QList<bool>{true, false}));
    QVERIFY(m_navigator->currentRoute()->isPage());

    // Dismissed through the navigator (the title bar's back): canceled.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->isOpen());
    QVERIFY(m_navigator->maybePop());
    QTRY_VERIFY(!button->isOpen());
    // Still 0 after the choice and 1 after the dismissal, so a menu ends as either selected or
    // canceled, not both.
    QCOMPARE(canceled, 1);
  }

  void menuButtonWithoutEntriesOrDisabledStaysClosed() {
    auto *home = new QWidget;
    auto *button = new kit::AppPopupMenuButton(home);
    // The first click meets a builder that returns no entries. The second one, after the builder
    // is replaced, has entries to show but meets a disabled button, so the two causes are tested
    // apart.
    button->setItemBuilder([] { return QList<kit::AppPopupMenuEntry>{}; });
    m_navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    showWindow();
    int opened = 0;
    connect(button, &kit::AppPopupMenuButton::opened, this, [&] { ++opened; });
    QTest::mouseClick(button, Qt::LeftButton);
    button->setItemBuilder(threeEntries);
    button->setMenuEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    // Gives an opening that is merely delayed the time to happen before the checks that nothing
    // opened.
    test::settle();
    QVERIFY(!button->isOpen());
    QCOMPARE(opened, 0);
    // A depth of 1 is the home page alone, so no menu route was pushed even briefly and left
    // behind.
    QCOMPARE(m_navigator->depth(), 1);
  }

  // ---- Dropdown ----

  void dropdownShowsTheSelectionAndOpensOnlyWithAHandler() {
    auto *home = new QWidget;
    auto *dropdown = new kit::AppDropdownButton(home);
    dropdown->setItems({{QStringLiteral("a"), QStringLiteral("甲")}, {QStringLiteral("b"), QStringLiteral("乙")}});
    // This value matches neither "a" nor "b", which gives index -1 and an empty text instead of
    // falling back to the first item.
    dropdown->setValue(QStringLiteral("zzz"));
    m_navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    showWindow();
    // No match: nothing shown, and no handler: it cannot open.
    QCOMPARE(dropdown->selectedIndex(), -1);
    QCOMPARE(dropdown->shownText(), QString());
    QVERIFY(!dropdown->isChooserEnabled());
    QTest::mouseClick(dropdown->menuButton(), Qt::LeftButton);
    test::settle();
    QVERIFY(!dropdown->menuButton()->isOpen());

    QVariant changed;
    // Setting the handler is what enables the chooser; the same click that did nothing above now
    // opens the menu.
    dropdown->setOnChanged([&changed](const QVariant &value) { changed = value; });
    QVERIFY(dropdown->isChooserEnabled());
    QTest::mouseClick(dropdown->menuButton(), Qt::LeftButton);
    QTRY_VERIFY(dropdown->menuButton()->isOpen());
    const QList<kit::AppPopupMenuEntry> entries = dropdown->menuButton()->menu()->entries();
    QCOMPARE(entries.size(), 2);
    // With the value still unmatched, neither entry may carry the check mark.
    QVERIFY(!entries.at(0).checked && !entries.at(1).checked);
    QTest::mouseClick(dropdown->menuButton()->menu()->entryWidgets().at(1), Qt::LeftButton);
    QTRY_COMPARE(changed, QVariant(QStringLiteral("b")));

    dropdown->setValue(QStringLiteral("b"));
    QCOMPARE(dropdown->shownText(), QStringLiteral("乙"));
  }

  // A menu closed by Escape or by a choice gives the focus back to the button that opened it, not
  // to the first control of the page.
  void aClosedMenuGivesTheFocusBackToItsButton_data() {
    QTest::addColumn<bool>("choose");
    QTest::newRow("Escape") << false;
    QTest::newRow("a choice") << true;
  }
  void aClosedMenuGivesTheFocusBackToItsButton() {
    QFETCH(bool, choose);
    auto *home = new QWidget;
    auto *column = new QVBoxLayout(home);
    // This button is the wrong answer the test guards against: as the first control of the page it
    // is where focus would land if it were not handed back on purpose.
    column->addWidget(new QPushButton(QStringLiteral("首个按钮")));
    auto *button = new kit::AppPopupMenuButton;
    button->setItemBuilder(threeEntries);
    column->addWidget(button);
    m_navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    showWindow();
    // QApplication::focusWidget() reports a widget only while one of the application's windows is
    // active, so activation has to come before the focus steps.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    QTRY_VERIFY(button->isOpen() && button->menu());
    QPointer<kit::AppPopupMenu> menu = button->menu();
    // Focus has to be inside the menu before going on, because the Escape below is sent to
    // whichever widget holds it.
    QTRY_VERIFY(menu->isAncestorOf(QApplication::focusWidget()) || menu->hasFocus());
    if (choose) {
      QTest::mouseClick(menu->entryWidgets().at(1), Qt::LeftButton);
    } else {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    QTRY_VERIFY(!button->isOpen());
    QTRY_COMPARE(QApplication::focusWidget(), button);
  }

  // The menu of a form field is as wide as the field at least, and wide enough for its longest label.
  void dropdownMenuFitsItsFieldAndLongestLabel_data() {
    QTest::addColumn<QString>("label");
    QTest::newRow("short") << QStringLiteral("甲");
    QTest::newRow("longer than the field") << QStringLiteral("脱硫塔运行记录 · 第1版 · 一期车间治理系统 · 二号废气排放口");
  }
  void dropdownMenuFitsItsFieldAndLongestLabel() {
    QFETCH(QString, label);
    auto *home = new QWidget;
    auto *column = new QVBoxLayout(home);
    // The field shows item 1, so the long label of item 2 cannot influence the closed field, just
    // the menu.
    auto *field = new kit::AppDropdownButtonFormField({{1, QStringLiteral("乙")}, {2, label}}, [](const QVariant &) {}, 1);
    field->setFixedWidth(300);
    column->addWidget(field, 0, Qt::AlignLeft);
    column->addStretch(1);
    m_navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    showWindow();
    auto *button = field->dropdown()->menuButton();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->isOpen() && button->menu());
    kit::AppPopupMenu *menu = button->menu();
    auto *box = field->findChild<QWidget *>(QStringLiteral("app-dropdown-field-box"));
    // The box is the visible frame inside the field, found by its object name. Width and left edge
    // are measured against it rather than against the inner button that was clicked.
    QVERIFY(menu->width() >= box->width());
    // An entry narrower than its size hint would cut its label, so this is the check that matters
    // for the long row.
    for (QWidget *entry : menu->entryWidgets()) QVERIFY2(entry->width() >= entry->sizeHint().width(), qPrintable(QString::number(entry->width())));
    QCOMPARE(menu->mapToGlobal(QPoint(0, 0)).x(), box->mapToGlobal(QPoint(0, 0)).x());
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!button->isOpen());
  }

  // The menu must respect the screen and not just the window. Below the field the window has some
  // 340 px, plenty for three entries, but the screen has about 40, so measuring by the window
  // alone would open the menu off the screen.
  void dropdownNearTheScreenBottomOpensAbove() {
    // The window is taller than its screen, so there is room below the field only off the screen.
    const QRect available = m_window->screen()->availableGeometry();
    m_window->setGeometry(available.left(), available.top(), 600, available.height() + 300);
    auto *home = new QWidget;
    auto *column = new QVBoxLayout(home);
    column->setContentsMargins(0, 0, 0, 0);
    auto *spacer = new QWidget;
    column->addWidget(spacer);
    auto *field = new kit::AppDropdownButtonFormField(
        {{1, QStringLiteral("待完善")}, {2, QStringLiteral("已启用")}, {3, QStringLiteral("已停用")}}, [](const QVariant &) {}, 1);
    column->addWidget(field);
    column->addStretch(1);
    m_navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    showWindow();
    // Read after showing, since the position the window really got decides where the screen ends
    // in window coordinates.
    const int screenBottom = m_window->mapFromGlobal(available.bottomLeft()).y();
    // Puts the field's bottom about 40 px above the screen edge. If the edge is at 999 and the
    // field is 60 high, the spacer becomes 899 and the field ends at 959 or a little lower.
    spacer->setFixedHeight(screenBottom - 40 - field->sizeHint().height());
    // The new spacer height takes effect when the layout next runs, so the click has to wait for
    // the field to arrive.
    QTRY_VERIFY(field->mapTo(m_window.get(), QPoint(0, field->height())).y() >= screenBottom - 41);
    auto *button = field->dropdown()->menuButton();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->isOpen() && button->menu());
    QVERIFY(!button->lastPlacement()->below);
    kit::AppPopupMenu *menu = button->menu();
    const QRect onScreen(menu->mapToGlobal(QPoint(0, 0)), menu->size());
    QVERIFY2(available.contains(onScreen), qPrintable(QStringLiteral("%1 %2").arg(onScreen.top()).arg(onScreen.bottom())));
    QVERIFY(onScreen.bottom() < button->mapToGlobal(QPoint(0, 0)).y());
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!button->isOpen());
  }

  // ---- App bar ----

  // ---- Inline search ----

  void inlineSearchClearButtonFollowsTheText() {
    // Declared before the search bar, whose callback holds a reference to it, so it is destroyed
    // after the bar.
    QStringList reported;
    kit::AppInlineSearch search(QStringLiteral("搜索"), [&reported](const QString &text) { reported << text; });
    search.show();
    // isHidden() reads the button's own hidden flag and does not depend on whether its parent is
    // on screen.
    QVERIFY(search.clearButton()->isHidden());
    QTest::keyClicks(search.lineEdit(), QStringLiteral("a"));
    QVERIFY(!search.clearButton()->isHidden());
    QCOMPARE(search.clearButton()->toolTip(), QStringLiteral("清除搜索"));
    QTest::mouseClick(search.clearButton(), Qt::LeftButton);
    QCOMPARE(search.text(), QString());
    QVERIFY(search.clearButton()->isHidden());
    // Without onClear the empty text goes through onChanged.
    QCOMPARE(reported.last(), QString());

    int cleared = 0;
    search.setOnClear([&cleared] { ++cleared; });
    QTest::keyClicks(search.lineEdit(), QStringLiteral("b"));
    const int before = reported.size();
    QTest::mouseClick(search.clearButton(), Qt::LeftButton);
    QCOMPARE(cleared, 1);
    // With onClear set, clearing may still report the emptied text once through onChanged or not
    // at all; reporting it twice would fail.
    QVERIFY(reported.size() <= before + 1);
  }

  // With animations on, the menu fades in under an effect on its overlay while it casts its own
  // shadow; every paint must still reach the screen (nested effects fail to paint on some systems).
  void menuPaintsWhileItFadesIn() {
    kit::setAnimationsEnabled(true);
    auto *home = new QWidget;
    auto *button = new kit::AppPopupMenuButton(home);
    button->move(20, 20);
    button->setItemBuilder(threeEntries);
    m_navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    showWindow();
    // Static, because a message handler is a plain function pointer: its lambda can capture
    // nothing, yet may use a static local. It outlives the call, hence the clear().
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
      if (type == QtWarningMsg && text.contains(QStringLiteral("QPainter"))) warnings << text;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->isOpen());
    QPointer<kit::AppPopupMenu> menu = button->menu();
    QVERIFY(menu);
    // At least 300 ms of forced repaints. repaint() paints at once, so QPainter warnings from the
    // steps of the fade arrive while the handler is installed.
    for (int i = 0; i < 30; ++i) {
      m_window->repaint();
      QTest::qWait(10);
    }
    const QImage picture = m_window->grab().toImage();
    // The handler and the animation switch are put back before the checks, since a failing
    // QVERIFY2 returns from the function on the spot.
    qInstallMessageHandler(previous);
    kit::setAnimationsEnabled(false);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    QVERIFY(!picture.isNull());
  }

 private:
  // Clicks, focus and mapped coordinates need a laid out window on the screen, so tests call this
  // after pushing their page and before acting on it.
  void showWindow() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  // Owns the widget tree; the navigator below is a guarded pointer into it.
  std::unique_ptr<QWidget> m_window;
  QPointer<kit::Navigator> m_navigator;
};

// The moc include after this is required because a class with Q_OBJECT is defined in a .cpp file.
VELTRO_TEST_MAIN(KitMenuTest)
#include "kit_menu_test.moc"

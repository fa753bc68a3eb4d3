// The shared menus, dropdowns, app bar, inline search, back-to-top button, business header and
// organization facts.
#include "test_main.h"

#include "widgets/kit/app_style.h"
#include "widgets/kit/navigator.h"
#include "widgets/shell/app_dropdown.h"
#include "widgets/shell/app_inline_search.h"
#include "widgets/shell/app_menu.h"
#include "widgets/shell/organization_page_parts.h"
#include "widgets/shell/record_scroll_to_top.h"
#include "widgets/shell/veltro_app_bar.h"
#include "widgets/kit/veltro_logo.h"
#include "widgets/shell/windows_business_header.h"
#include "widgets/shell/work_business_theme.h"
#include "widgets/kit/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

using namespace veltro;
using namespace veltro::shell;

namespace {

// Matches the item builder's signature, so it is handed over as it is. The values 1 to 3 differ
// from the positions 0 to 2, which lets a test tell a reported value from an index.
QList<shell::AppPopupMenuEntry> threeEntries() {
  return {shell::AppPopupMenuEntry::item(1, QStringLiteral("一")), shell::AppPopupMenuEntry::item(2, QStringLiteral("二")),
          shell::AppPopupMenuEntry::item(3, QStringLiteral("三"))};
}

QListWidget *longList(int rows) {
  auto *list = new QListWidget;
  for (int i = 0; i < rows; ++i) list->addItem(QStringLiteral("第 %1 行").arg(i));
  // Makes the scroll bar count pixels. When scrolling by item its values would be rows, and the
  // 500 pixel threshold could not be set through it.
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  return list;
}

}  // namespace

// Every test function, and every data row, gets a new window with an empty navigator from init()
// and loses both in cleanup(). Tests that need routes push a page first and then show the window;
// the others make their widget on the stack.
class ShellWidgetsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    // Without animations, menus and pages reach their final state without a delay the tests would
    // have to sit out.
    kit::setAnimationsEnabled(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    // The layout gives the navigator to the window, which from then on owns it together with the
    // pushed pages.
    layout->addWidget(m_navigator);
  }

  void cleanup() {
    m_window.reset();
    // Lets events posted during the teardown run before the next test builds its window.
    QCoreApplication::processEvents();
  }

  // ---- Menu placement ----

  void menuPlacement_data() {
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
    // Below there are 600 - 8 - 440 - 6 = 146 pixels, above 386. The 140 fit below, and that
    // decides it; the top is 440 + 6 = 446.
    QTest::newRow("fits below though more room above")
        << QRectF(10, 400, 100, 40) << QSizeF(800, 600) << 140.0 << 320.0 << true << 140.0 << 446.0 << 192.0 << 320.0;
    // Neither side holds 1000, so the larger one wins and cuts the height to 386. The top is then
    // 400 - 6 - 386 = 8, exactly the window margin.
    QTest::newRow("too tall, more room above: cut to it")
        << QRectF(10, 400, 100, 40) << QSizeF(800, 600) << 1000.0 << 320.0 << false << 386.0 << 8.0 << 192.0 << 320.0;
    // Here 446 pixels below stand against 86 above.
    QTest::newRow("too tall, more room below: cut to it")
        << QRectF(10, 100, 100, 40) << QSizeF(800, 600) << 1000.0 << 320.0 << true << 446.0 << 146.0 << 192.0 << 320.0;
    // The width loses 8 on each side: 300 - 16 = 284, less than the 320 allowed.
    QTest::newRow("300 px window limits the width")
        << QRectF(10, 100, 100, 40) << QSizeF(300, 600) << 160.0 << 320.0 << true << 160.0 << 146.0 << 192.0 << 284.0;
    // 150 - 16 = 134 is below the usual minimum of 192, so the minimum is lowered too; otherwise
    // it would exceed the maximum.
    QTest::newRow("very narrow window: minimum follows the maximum")
        << QRectF(10, 100, 100, 40) << QSizeF(150, 600) << 160.0 << 320.0 << true << 160.0 << 146.0 << 134.0 << 134.0;
  }

  void menuPlacement() {
    QFETCH(QRectF, button);
    QFETCH(QSizeF, overlay);
    QFETCH(double, estimate);
    QFETCH(double, constraintMax);
    shell::AppMenuConstraints constraints;
    constraints.maxWidth = constraintMax;
    const shell::AppMenuPlacement placement = placeAppMenu(button, overlay, 0, 0, estimate, constraints);
    QTEST(placement.below, "below");
    QTEST(placement.menuHeight, "menuHeight");
    QTEST(placement.anchorTop, "anchorTop");
    QTEST(placement.minWidth, "minWidth");
    QTEST(placement.maxWidth, "maxWidth");
    // Whatever the room, the height limit stays positive.
    QVERIFY(placement.maxHeight >= 1);
  }

  void menuHeightEstimateCountsEntriesAndDividers() {
    QList<shell::AppPopupMenuEntry> entries = threeEntries();
    entries << shell::AppPopupMenuEntry::divider() << shell::AppPopupMenuEntry::checkedItem(4, true, QStringLiteral("四"), {}, {}, 40);
    // 16 for the menu's padding, three entries at the default 48, 16 for the divider and the
    // checked entry's own 40 make 216.
    QCOMPARE(estimateMenuHeight(entries), 16.0 + 3 * 48 + 16 + 40);
  }

  // ---- Menu button ----

  void menuButtonOpensOnceChoosesAndReportsItsState() {
    auto *home = new QWidget;
    auto *button = new shell::AppPopupMenuButton(home);
    button->setObjectName(QStringLiteral("probe-menu"));
    button->move(20, 20);
    button->setItemBuilder(threeEntries);
    m_navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    // After the push, so that the button already lies in a shown window when the mouse events are
    // sent.
    showWindow();
    QList<bool> openStates;
    QVariantList chosen;
    int canceled = 0;
    connect(button, &shell::AppPopupMenuButton::openChanged, this, [&](bool open) { openStates << open; });
    connect(button, &shell::AppPopupMenuButton::selected, this, [&](const QVariant &v) { chosen << v; });
    connect(button, &shell::AppPopupMenuButton::canceled, this, [&] { ++canceled; });

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->isOpen());
    // A guarded pointer, because the menu's life ends with its popup and not with the button.
    QPointer<shell::AppPopupMenu> menu = button->menu();
    QVERIFY(menu);
    // The open menu is a route of its own on the navigator, which is why going back can close it.
    QVERIFY(m_navigator->currentRoute()->isPopup());
    QVERIFY(button->lastPlacement()->below);
    // Pressing again while open opens no second menu.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_window->findChildren<shell::AppPopupMenu *>().size(), 1);

    // Position 1 is the second entry, whose value is 2; the value is what gets reported.
    QTest::mouseClick(menu->entryWidgets().at(1), Qt::LeftButton);
    QTRY_VERIFY(!button->isOpen());
    QCOMPARE(chosen, QVariantList{2});
    QCOMPARE(canceled, 0);
    // Exactly one opening and one closing: the extra press on the open button must not have added
    // a change.
    QCOMPARE(openStates, (QList<bool>{true, false}));
    QVERIFY(m_navigator->currentRoute()->isPage());

    // Dismissed through the navigator (the title bar's back): canceled.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->isOpen());
    // Closing this way chooses nothing, so it counts as canceled, whereas the choice above did
    // not.
    QVERIFY(m_navigator->maybePop());
    QTRY_VERIFY(!button->isOpen());
    QCOMPARE(canceled, 1);
  }

  void menuButtonWithoutEntriesOrDisabledStaysClosed() {
    auto *home = new QWidget;
    auto *button = new shell::AppPopupMenuButton(home);
    // The first press finds an enabled button whose builder returns no entries.
    button->setItemBuilder([] { return QList<shell::AppPopupMenuEntry>{}; });
    m_navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    showWindow();
    int opened = 0;
    connect(button, &shell::AppPopupMenuButton::opened, this, [&] { ++opened; });
    QTest::mouseClick(button, Qt::LeftButton);
    button->setItemBuilder(threeEntries);
    // The second press has entries to show but finds the menu switched off.
    button->setMenuEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    // Nothing is expected to happen, so there is no condition to wait for; pending events get
    // their chance before the checks.
    test::settle();
    QVERIFY(!button->isOpen());
    QCOMPARE(opened, 0);
    // Only the page is on the navigator: neither press left an empty popup behind.
    QCOMPARE(m_navigator->depth(), 1);
  }

  // ---- Dropdown ----

  void dropdownShowsTheSelectionAndOpensOnlyWithAHandler() {
    auto *home = new QWidget;
    auto *dropdown = new shell::AppDropdownButton(home);
    dropdown->setItems({{QStringLiteral("a"), QStringLiteral("甲")}, {QStringLiteral("b"), QStringLiteral("乙")}});
    // Matches neither item. The value is accepted, but no item counts as selected.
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
    // The handler is what makes the dropdown usable; it can be set after the window is shown.
    dropdown->setOnChanged([&changed](const QVariant &value) { changed = value; });
    QVERIFY(dropdown->isChooserEnabled());
    QTest::mouseClick(dropdown->menuButton(), Qt::LeftButton);
    QTRY_VERIFY(dropdown->menuButton()->isOpen());
    const QList<shell::AppPopupMenuEntry> entries = dropdown->menuButton()->menu()->entries();
    QCOMPARE(entries.size(), 2);
    // With a value that matches nothing, no entry has a check mark.
    QVERIFY(!entries.at(0).checked && !entries.at(1).checked);
    QTest::mouseClick(dropdown->menuButton()->menu()->entryWidgets().at(1), Qt::LeftButton);
    // The handler receives the item's value, not its position or its label.
    QTRY_COMPARE(changed, QVariant(QStringLiteral("b")));

    // The handler above only stored the choice. Setting the value is what is tested here, and it
    // shows the item's label.
    dropdown->setValue(QStringLiteral("b"));
    QCOMPARE(dropdown->shownText(), QStringLiteral("乙"));
  }

  // ---- App bar ----

  void appBarImpliesBackOnlyOnAPushedPage() {
    auto *first = new shell::VeltroAppBar;
    first->setTitle(QStringLiteral("首页"));
    m_navigator->push(first, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    showWindow();
    // The first page has nothing beneath it to return to.
    QVERIFY(!first->leadingWidget());

    auto *pushed = new shell::VeltroAppBar;
    m_navigator->push(pushed, kit::RouteSettings{QStringLiteral("/detail"), {}, {}, {}});
    // Whether a bar gets a back button depends on its place in the navigator, so the button may
    // appear only after the push.
    QTRY_VERIFY(qobject_cast<shell::AppBarBackActionButton *>(pushed->leadingWidget()));
    QCOMPARE(pushed->leadingWidget()->toolTip(), QStringLiteral("返回"));

    auto *hidden = new shell::VeltroAppBar;
    // Switched off explicitly, although this page is also pushed and could go back.
    hidden->setShowBackButton(false);
    m_navigator->push(hidden, kit::RouteSettings{QStringLiteral("/hidden"), {}, {}, {}});
    test::settle();
    QVERIFY(!hidden->leadingWidget());

    // The back button pops its own page.
    m_navigator->pop();
    // The hidden page was popped just before, so depth 3 is already 2 and the pushed page is on
    // top again. The click removes that one and leaves the first.
    QTest::mouseClick(qobject_cast<QAbstractButton *>(pushed->leadingWidget()), Qt::LeftButton);
    QTRY_COMPARE(m_navigator->depth(), 1);
  }

  void appBarDropsPlaceholderActionsAndBusyButtonsIgnorePresses() {
    shell::VeltroAppBar bar;
    // Plain widgets stand for actions that are not available; if there is nothing else, the whole
    // area goes away.
    bar.setActions({new QWidget, new QWidget});
    // The bar is never shown, so isVisible() would be false either way. isHidden() tells whether
    // the area itself was hidden.
    QVERIFY(bar.actionArea()->isHidden());
    // One real action is enough to bring the area back, even beside a placeholder.
    bar.setActions({new QWidget, new shell::AppBarActionButton(shell::ShellIcon::MoreVert, QStringLiteral("更多"))});
    QVERIFY(!bar.actionArea()->isHidden());

    int pressed = 0;
    shell::AppBarActionButton action(shell::ShellIcon::MoreVert, QStringLiteral("更多"), [&pressed] { ++pressed; });
    action.resize(48, 48);
    action.show();
    // A busy button swallows the press without losing its callback, which works again once the
    // state is lifted.
    action.setBusy(true);
    QTest::mouseClick(&action, Qt::LeftButton);
    QCOMPARE(pressed, 0);
    action.setBusy(false);
    QTest::mouseClick(&action, Qt::LeftButton);
    QCOMPARE(pressed, 1);
  }

  // The tonal circle: the background colour at 72 %, at 46 % once disabled (no action); a busy
  // button keeps its enabled look.
  void actionButtonBackgroundByState_data() {
    QTest::addColumn<bool>("hasAction");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<double>("opacity");
    QTest::newRow("enabled") << true << false << 0.72;
    QTest::newRow("disabled") << false << false << 0.46;
    // Busy takes precedence over the missing action, so the background is not dimmed to 0.46.
    QTest::newRow("busy without action") << false << true << 0.72;
  }

  void actionButtonBackgroundByState() {
    QFETCH(bool, hasAction);
    QFETCH(bool, busy);
    QFETCH(double, opacity);
    // An empty function is how a button without an action is made; it differs from a function that
    // does nothing.
    shell::AppBarActionButton button(shell::ShellIcon::MoreVert, QStringLiteral("更多"), hasAction ? std::function<void()>([] {}) : std::function<void()>());
    button.setBusy(busy);
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Without render flags neither the window background nor child widgets are drawn, so the alpha
    // read below is that of the circle on a transparent image.
    button.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // Left of the icon and inside the circle: only the background.
    const QColor pixel = image.pixelColor(6, 24);
    const QColor base = kit::Theme::current().colors().surfaceContainerHighest;
    // 0.72 gives 183.6, so 184, and 0.46 gives 117.3, so 117; one step either way is allowed for
    // rounding.
    QVERIFY2(std::abs(pixel.alpha() - qRound(opacity * 255)) <= 1, qPrintable(QString::number(pixel.alpha())));
    // Painting half-transparent colours rounds the channels, hence the allowance of 2.
    QVERIFY(std::abs(pixel.red() - base.red()) <= 2 && std::abs(pixel.blue() - base.blue()) <= 2);
  }

  // ---- Inline search ----

  void inlineSearchClearButtonFollowsTheText() {
    QStringList reported;
    shell::AppInlineSearch search(QStringLiteral("搜索"), [&reported](const QString &text) { reported << text; });
    search.show();
    QVERIFY(search.clearButton()->isHidden());
    // One typed character is enough to bring up the button.
    QTest::keyClicks(search.lineEdit(), QStringLiteral("a"));
    QVERIFY(!search.clearButton()->isHidden());
    QCOMPARE(search.clearButton()->toolTip(), QStringLiteral("清除搜索"));
    QTest::mouseClick(search.clearButton(), Qt::LeftButton);
    QCOMPARE(search.text(), QString());
    QVERIFY(search.clearButton()->isHidden());
    // Without onClear the empty text goes through onChanged.
    QCOMPARE(reported.last(), QString());

    int cleared = 0;
    // From here on clearing calls this function.
    search.setOnClear([&cleared] { ++cleared; });
    QTest::keyClicks(search.lineEdit(), QStringLiteral("b"));
    const int before = reported.size();
    QTest::mouseClick(search.clearButton(), Qt::LeftButton);
    QCOMPARE(cleared, 1);
    // Clearing may still report the emptied text once through onChanged, but need not; more than
    // one report would be wrong.
    QVERIFY(reported.size() <= before + 1);
  }

  // ---- Back to top ----

  void backToTopShowsAfter500Pixels_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("showing");
    // The limit itself does not count: the offset must be greater than 500.
    QTest::newRow("500 stays hidden") << 500 << false;
    QTest::newRow("501 shows") << 501 << true;
  }

  void backToTopShowsAfter500Pixels() {
    QFETCH(int, offset);
    QFETCH(bool, showing);
    auto *list = longList(400);
    shell::RecordScrollToTop view(list);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Both offsets must be reachable, because the scroll bar would quietly cut a value beyond its
    // maximum and the test would then check another position.
    QVERIFY(list->verticalScrollBar()->maximum() > 600);
    list->verticalScrollBar()->setValue(offset);
    QTRY_COMPARE(view.isButtonShowing(), showing);
    // The button may not exist while it has never been needed, so the pointer is tested first.
    QCOMPARE(view.button() && view.button()->isVisible(), showing);
    if (showing) {
      QCOMPARE(view.button()->objectName(), QStringLiteral("record-back-to-top"));
      // A press scrolls all the way up, and being at the top hides the button again.
      QTest::mouseClick(qobject_cast<QAbstractButton *>(view.button()), Qt::LeftButton);
      QTRY_COMPARE(list->verticalScrollBar()->value(), 0);
      QTRY_VERIFY(!view.isButtonShowing());
    }
    // Horizontal scrolling never shows it.
    list->verticalScrollBar()->setValue(0);
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    test::settle();
    // Checked after pending events have run, since a wrong reaction to the sideways scroll could
    // come late.
    QVERIFY(!view.isButtonShowing());
  }

  // ---- Business header and facts ----

  void headerTitleAndAvatarLetter_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("letter");
    // Spaces alone count as no title. The fallback text takes its place, and the letter comes from
    // that text, not from the blank input.
    QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("当前账户") << QStringLiteral("当");
    QTest::newRow("trimmed") << QStringLiteral(" 张三 ") << QStringLiteral("张三") << QStringLiteral("张");
    const QString family = QStringLiteral("👨‍👩‍👧");
    // The family emoji is three characters joined by two invisible joiners, eight UTF-16 units in
    // all. The letter must be the whole visible sign; taking one unit would leave half a surrogate
    // pair.
    QTest::newRow("emoji first") << family + QStringLiteral("家") << family + QStringLiteral("家") << family;
  }

  void headerTitleAndAvatarLetter() {
    QFETCH(QString, title);
    QTEST(shell::WindowsBusinessHeader::shownTitle(title), "shown");
    // Both functions get the raw title, so each has to deal with the spaces and the fallback
    // itself.
    QTEST(shell::WindowsBusinessHeader::avatarLetter(title), "letter");
  }

  void headerCarriesItsKeysAndGoesCompactBelow700() {
    int pressed = 0;
    shell::WindowsBusinessHeader header(QStringLiteral("测试企业"), QStringLiteral("管理员"), QStringLiteral("一号单位"),
                                 QStringLiteral("账户"), [&pressed] { ++pressed; }, {});
    // The last width that is still compact; 700 below is the first that is not.
    header.resize(699, 65);
    header.show();
    QTRY_VERIFY(header.isCompact());
    // The unit name stays findable in the compact form, with its full text in the tooltip.
    auto *unit = header.findChild<QLabel *>(QStringLiteral("windows-unit-name"));
    QVERIFY(unit);
    QCOMPARE(unit->toolTip(), QStringLiteral("一号单位"));
    QCOMPARE(header.accountButton()->objectName(), QStringLiteral("enterprise-account-menu"));
    QTest::mouseClick(header.accountButton(), Qt::LeftButton);
    QCOMPARE(pressed, 1);
    header.resize(700, 65);
    // The mode follows a later resize, in both directions of the limit, and is not fixed at
    // construction.
    QTRY_VERIFY(!header.isCompact());
  }

  void factsFillEmptyValuesAndWrapBelow600() {
    shell::OrganizationFacts facts({{QStringLiteral("名称"), QStringLiteral("一号单位")}, {QStringLiteral("电话"), QString()}});
    facts.resize(599, 200);
    facts.show();
    QTRY_COMPARE(facts.columns(), 1);
    bool unsetShown = false;
    // Looks through every label, since only the text matters here and not which card holds it.
    for (QLabel *label : facts.findChildren<QLabel *>()) unsetShown |= label->text() == QStringLiteral("未设置");
    QVERIFY(unsetShown);
    facts.resize(600, 200);
    QTRY_COMPARE(facts.columns(), 2);
    // At 600 two cards share the row with a gap of 12 between them: 588 / 2 = 294 each.
    QTRY_COMPARE(facts.cards().at(0)->width(), (600 - 12) / 2);
  }

  // ---- Brand and business theme ----

  void brandIconTintsEveryVisiblePixel() {
    const QColor red(0xFF, 0x00, 0x00);
    kit::VeltroBrandIcon icon(36, red);
    const QImage image = icon.tintedImage();
    QVERIFY(!image.isNull());
    int visible = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // A fully transparent pixel has no meaningful colour, so it is left out.
        if (pixel.alpha() == 0) continue;
        ++visible;
        // Holds for half-transparent edge pixels too: the tint replaces the colour and leaves the
        // softness of the edge to the alpha.
        QCOMPARE(pixel.red(), 255);
        QCOMPARE(pixel.green(), 0);
        QCOMPARE(pixel.blue(), 0);
      }
    }
    // Without this an entirely transparent image would pass, because the loop would have compared
    // nothing.
    QVERIFY(visible > 0);
    // The icon gives screen readers no name of its own.
    QVERIFY(icon.accessibleName().isEmpty());
  }

  void businessThemeUsesItsOwnPrimary() {
    const kit::Theme business = workBusinessTheme(kit::Theme::application());
    // The theme is derived from the application's, but its primary colour must be exactly this
    // one.
    QCOMPARE(business.colors().primary.rgba(), QRgb(0xFF007C75));
  }

 private:
  void showWindow() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  std::unique_ptr<QWidget> m_window;
  // The window owns the navigator; the guarded pointer becomes null when cleanup() destroys the
  // window.
  QPointer<kit::Navigator> m_navigator;
};

VELTRO_TEST_MAIN(ShellWidgetsTest)
#include "shell_widgets_test.moc"

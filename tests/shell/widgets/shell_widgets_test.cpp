// The app bar, back-to-top button, business header and organization facts.
#include "test_main.h"

#include "kit/app_style.h"
#include "kit/navigator.h"
#include "shell/widgets/organization_page_elements.h"
#include "shell/widgets/record_scroll_to_top.h"
#include "shell/widgets/veltro_app_bar.h"
#include "kit/veltro_logo.h"
#include "shell/widgets/windows_business_header.h"
#include "shell/widgets/work_business_theme.h"
#include "kit/theme.h"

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

// The list has no parent, so whoever calls this takes it over.
QListWidget *longList(int rows) {
  auto *list = new QListWidget;
  for (int i = 0; i < rows; ++i) list->addItem(QStringLiteral("第 %1 行").arg(i));
  // Per-pixel mode makes the scroll bar count pixels instead of rows. The offsets 500 and 501 in
  // the back-to-top test depend on it: counted in rows, 400 items could not scroll past 600.
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  return list;
}

}  // namespace

// QtTest calls init() before and cleanup() after every test function and every data row, so no
// page or history carries over. Tests that need no navigation build their widget on the stack and
// leave the shared window hidden.
class ShellWidgetsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    kit::setAnimationsEnabled(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; addWidget() below hands it to the window, which then deletes it.
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
  }

  // Resetting the window deletes the navigator with it. Events still queued by that teardown are
  // delivered here, not in the middle of the next test.
  void cleanup() {
    m_window.reset();
    QCoreApplication::processEvents();
  }

  // ---- App bar ----

  void appBarImpliesBackOnlyOnAPushedPage() {
    auto *first = new shell::VeltroAppBar;
    first->setTitle(QStringLiteral("首页"));
    m_navigator->push(first, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    showWindow();
    // With a single page in the history there is nothing to go back to.
    QVERIFY(!first->leadingWidget());

    auto *pushed = new shell::VeltroAppBar;
    m_navigator->push(pushed, kit::RouteSettings{QStringLiteral("/detail"), {}, {}, {}});
    QTRY_VERIFY(qobject_cast<shell::AppBarBackActionButton *>(pushed->leadingWidget()));
    QCOMPARE(pushed->leadingWidget()->toolTip(), QStringLiteral("返回"));

    auto *hidden = new shell::VeltroAppBar;
    hidden->setShowBackButton(false);
    m_navigator->push(hidden, kit::RouteSettings{QStringLiteral("/hidden"), {}, {}, {}});
    // A check that something is absent would pass at once, before the bar had any time to build a
    // button, so the page settles first.
    test::settle();
    QVERIFY(!hidden->leadingWidget());

    // The back button pops its own page.
    m_navigator->pop();
    QTest::mouseClick(qobject_cast<QAbstractButton *>(pushed->leadingWidget()), Qt::LeftButton);
    // Three pages were pushed; pop() took one and the click takes another: 3 - 1 - 1 = 1.
    QTRY_COMPARE(m_navigator->depth(), 1);
  }

  // A bar being destroyed follows its navigator no more: a popup anchored in its actions closes as
  // they go, and the history change it makes must not rebuild the half-destroyed bar.
  void aBarBeingDestroyedIgnoresTheHistory() {
    auto *home = new shell::VeltroAppBar;
    m_navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    auto *bar = new shell::VeltroAppBar;
    auto *action = new shell::AppBarActionButton(shell::ShellIcon::MoreVert, QStringLiteral("更多"));
    bar->setActions({action});
    m_navigator->push(bar, kit::RouteSettings{QStringLiteral("/detail"), {}, {}, {}});
    showWindow();
    QTRY_VERIFY(bar->isVisible());
    // Emitting the signal from the action's destruction reproduces that history change without a
    // real popup. The navigator is the context object, so the connection ends with it.
    connect(action, &QObject::destroyed, m_navigator,
            [navigator = m_navigator] { Q_EMIT navigator->historyChanged(); });
    // Deleted directly instead of popped, so the whole destruction runs inside this statement;
    // processEvents() then delivers whatever it queued.
    delete bar;
    QCoreApplication::processEvents();
    QVERIFY(home->isVisible() || m_navigator->depth() >= 1);
  }

  // The first page of a surface (a navigator with a back action, a detail sheet that fills a small
  // window) has a back control of its own in its bar, and it takes the surface's back step; so do
  // the pages above it.
  void appBarOfASurfaceStepsBackOutOfIt() {
    auto *home = new QWidget;
    m_navigator->push(home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    auto *surface = new kit::Navigator(home);
    // The home page has no layout, so the nested navigator needs an explicit size.
    surface->resize(400, 300);
    int backs = 0;
    surface->setBackAction([&backs] { ++backs; });
    auto *first = new shell::VeltroAppBar;
    first->setTitle(QStringLiteral("发起事项"));
    surface->push(first, kit::RouteSettings{QStringLiteral("case"), {}, {}, {}});
    showWindow();
    QTRY_VERIFY(qobject_cast<shell::AppBarBackActionButton *>(first->leadingWidget()));
    QTest::mouseClick(qobject_cast<QAbstractButton *>(first->leadingWidget()), Qt::LeftButton);
    QCOMPARE(backs, 1);

    auto *second = new shell::VeltroAppBar;
    surface->push(second, kit::RouteSettings{QStringLiteral("case/detail"), {}, {}, {}});
    QTRY_VERIFY(qobject_cast<shell::AppBarBackActionButton *>(second->leadingWidget()));
    QTest::mouseClick(qobject_cast<QAbstractButton *>(second->leadingWidget()), Qt::LeftButton);
    QCOMPARE(backs, 2);
    // The count went to 2 while the depth stayed 2: the press on the upper page ran the back
    // action and did not pop that page.
    QCOMPARE(surface->depth(), 2);
  }

  void appBarDropsPlaceholderActionsAndBusyButtonsIgnorePresses() {
    shell::VeltroAppBar bar;
    bar.setActions({new QWidget, new QWidget});
    // isHidden() and not isVisible(): the bar is never shown, so isVisible() would be false in
    // both cases and could not tell them apart.
    QVERIFY(bar.actionArea()->isHidden());
    // The second call replaces the first set; one real button beside a placeholder is enough to
    // bring the area back.
    bar.setActions({new QWidget, new shell::AppBarActionButton(shell::ShellIcon::MoreVert, QStringLiteral("更多"))});
    QVERIFY(!bar.actionArea()->isHidden());

    int pressed = 0;
    shell::AppBarActionButton action(shell::ShellIcon::MoreVert, QStringLiteral("更多"), [&pressed] { ++pressed; });
    action.resize(48, 48);
    action.show();
    action.setBusy(true);
    QTest::mouseClick(&action, Qt::LeftButton);
    QCOMPARE(pressed, 0);
    action.setBusy(false);
    QTest::mouseClick(&action, Qt::LeftButton);
    // The same click counts once the button is no longer busy, so the zero above came from the
    // busy state and not from a click that missed.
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
    // Without an action the button would be at 46 %; being busy takes precedence and keeps 72 %.
    QTest::newRow("busy without action") << false << true << 0.72;
  }

  void actionButtonBackgroundByState() {
    QFETCH(bool, hasAction);
    QFETCH(bool, busy);
    QFETCH(double, opacity);
    // Both branches must have the same type, hence the explicit std::function; the empty one means
    // no action.
    shell::AppBarActionButton button(shell::ShellIcon::MoreVert, QStringLiteral("更多"), hasAction ? std::function<void()>([] {}) : std::function<void()>());
    button.setBusy(busy);
    QImage image(48, 48, QImage::Format_ARGB32);
    // Starting from full transparency, the alpha read back is the button's own.
    image.fill(Qt::transparent);
    // Empty flags drop the default window background, which would otherwise be painted under the
    // circle and spoil the alpha.
    button.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // Left of the icon and inside the circle: only the background.
    const QColor pixel = image.pixelColor(6, 24);
    const QColor base = kit::Theme::current().colors().surfaceContainerHighest;
    // For example, 0.72 * 255 = 183.6 rounds to 184 and 0.46 * 255 = 117.3 to 117; one step either
    // way is allowed for rounding.
    QVERIFY2(std::abs(pixel.alpha() - qRound(opacity * 255)) <= 1, qPrintable(QString::number(pixel.alpha())));
    QVERIFY(std::abs(pixel.red() - base.red()) <= 2 && std::abs(pixel.blue() - base.blue()) <= 2);
  }


  // The limit is exclusive, so the two rows sit on either side of it.
  void backToTopShowsAfter500Pixels_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("showing");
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
    // setValue() clamps to the range, so a list too short would never reach the offset and the
    // test would prove nothing.
    QVERIFY(list->verticalScrollBar()->maximum() > 600);
    list->verticalScrollBar()->setValue(offset);
    QTRY_COMPARE(view.isButtonShowing(), showing);
    // The pointer is tested first because there may be no button while none is showing.
    QCOMPARE(view.button() && view.button()->isVisible(), showing);
    if (showing) {
      QCOMPARE(view.button()->objectName(), QStringLiteral("record-back-to-top"));
      QTest::mouseClick(qobject_cast<QAbstractButton *>(view.button()), Qt::LeftButton);
      QTRY_COMPARE(list->verticalScrollBar()->value(), 0);
      QTRY_VERIFY(!view.isButtonShowing());
    }
    // Horizontal scrolling never shows it.
    list->verticalScrollBar()->setValue(0);
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    test::settle();
    QVERIFY(!view.isButtonShowing());
  }

  // ---- Business header and facts ----

  void headerTitleAndAvatarLetter_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("letter");
    QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("当前账户") << QStringLiteral("当");
    QTest::newRow("trimmed") << QStringLiteral(" 张三 ") << QStringLiteral("张三") << QStringLiteral("张");
    // One visible character made of three emoji and two joiners, eight UTF-16 units in all. Taking
    // the first QChar would cut a surrogate pair; the letter must be the whole cluster.
    const QString family = QStringLiteral("👨‍👩‍👧");
    QTest::newRow("emoji first") << family + QStringLiteral("家") << family + QStringLiteral("家") << family;
  }

  void headerTitleAndAvatarLetter() {
    QFETCH(QString, title);
    // QTEST compares with the named column of the current data row.
    QTEST(shell::WindowsBusinessHeader::shownTitle(title), "shown");
    QTEST(shell::WindowsBusinessHeader::avatarLetter(title), "letter");
  }

  void headerCarriesItsKeysAndGoesCompactBelow700() {
    int pressed = 0;
    shell::WindowsBusinessHeader header(QStringLiteral("测试企业"), QStringLiteral("管理员"), QStringLiteral("一号单位"),
                                 QStringLiteral("账户"), [&pressed] { ++pressed; }, {});
    // 699 is the last compact width and 700 the first full one; the same header is resized across
    // the limit, so the switch must also work live.
    header.resize(699, 65);
    header.show();
    QTRY_VERIFY(header.isCompact());
    auto *unit = header.findChild<QLabel *>(QStringLiteral("windows-unit-name"));
    QVERIFY(unit);
    QCOMPARE(unit->toolTip(), QStringLiteral("一号单位"));
    QCOMPARE(header.accountButton()->objectName(), QStringLiteral("enterprise-account-menu"));
    QTest::mouseClick(header.accountButton(), Qt::LeftButton);
    QCOMPARE(pressed, 1);
    header.resize(700, 65);
    QTRY_VERIFY(!header.isCompact());
  }

  void factsFillEmptyValuesAndWrapBelow600() {
    // The phone number is a null string, which has to appear as 未设置 and not as an empty card.
    shell::OrganizationFacts facts({{QStringLiteral("名称"), QStringLiteral("一号单位")}, {QStringLiteral("电话"), QString()}});
    facts.resize(599, 200);
    facts.show();
    QTRY_COMPARE(facts.columns(), 1);
    bool unsetShown = false;
    for (QLabel *label : facts.findChildren<QLabel *>()) unsetShown |= label->text() == QStringLiteral("未设置");
    QVERIFY(unsetShown);
    facts.resize(600, 200);
    QTRY_COMPARE(facts.columns(), 2);
    // Two equal columns share what the 12 px gap leaves: (600 - 12) / 2 = 294.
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
        // Fully transparent pixels show no colour, so only the others count. Soft edges are
        // included: at any alpha above zero the colour must be exactly the tint.
        if (pixel.alpha() == 0) continue;
        ++visible;
        QCOMPARE(pixel.red(), 255);
        QCOMPARE(pixel.green(), 0);
        QCOMPARE(pixel.blue(), 0);
      }
    }
    // Without this, an entirely transparent image would skip every comparison and pass.
    QVERIFY(visible > 0);
    QVERIFY(icon.accessibleName().isEmpty());
  }

  void businessThemeUsesItsOwnPrimary() {
    const kit::Theme business = workBusinessTheme(kit::Theme::application());
    // QRgb is ordered alpha, red, green, blue, so this is opaque with red 0, green 124 and blue
    // 117.
    QCOMPARE(business.colors().primary.rgba(), QRgb(0xFF007C75));
  }

 private:
  // A QVERIFY that fails here records the failure but returns only from this helper; the calling
  // test goes on.
  void showWindow() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  std::unique_ptr<QWidget> m_window;
  // Not an owner: it becomes null by itself when the window deletes the navigator.
  QPointer<kit::Navigator> m_navigator;
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it, as
// below.
VELTRO_TEST_MAIN(ShellWidgetsTest)
#include "shell_widgets_test.moc"

// The business detail surface (stacking, back steps from every source, results reaching their
// openers, the sheet's width rule), the draft guard that a page's back request meets, and the
// small views of enterprise pages.
#include "business/screens/business_entry_pages.h"
#include "test_main.h"

#include "await_task.h"
#include "channels/method_channel.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/clock.h"
#include "layout_walker.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/business_draft_guard.h"
#include "foundation/store/snapshot_store.h"
#include "foundation/store/unsent_input_store.h"
#include "business/widgets/enterprise_business_ui.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "shell/widgets/desktop_window_chrome.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

using namespace veltro;
using namespace veltro::business;

namespace {

// The outcome of one opener's wait.
struct Opened {
  // Shared with the running task, so the outcome can still be read after the surface and its pages
  // are gone.
  std::shared_ptr<test::TaskState<QVariant>> state;
  [[nodiscard]] bool done() const { return state->done; }
  // An invalid QVariant stands both for "no value yet" and for a page that ended with none, so the
  // tests check done() before they read it.
  [[nodiscard]] QVariant value() const { return state->value ? *state->value : QVariant(); }
};

// The name is the handle by which the tests find the page again, so it has to be unique among the
// widgets of the window. The input's name derives from it: "form" gives "form-input", which
// guardedInput() looks for.
QWidget *page(const QString &name) {
  auto *widget = new QWidget;
  widget->setObjectName(name);
  auto *layout = new QVBoxLayout(widget);
  auto *input = new QLineEdit(widget);
  input->setObjectName(name + QStringLiteral("-input"));
  layout->addWidget(input);
  return widget;
}

// Starts the opening and returns while the opener still waits for its result. The builder captures
// the name by value, so it does not depend on the caller's string; the expansion is only pointed
// at and stays the caller's.
Opened open(QWidget *context, const QString &name, BusinessDetailExpansion *expanded = nullptr) {
  return {test::startTask(openBusinessDetailSurface(context, [name] { return page(name); }, expanded))};
}

// The key goes straight to the given widget, so the caller decides where in the tree it starts. An
// unhandled key event then climbs through the parents, as usual in Qt.
void pressEscape(QWidget *target) { QTest::keyClick(target, Qt::Key_Escape); }

}  // namespace

// Each test gets a fresh window whose navigator holds one home page, plus its own activity
// registry and window chrome. Tests open pages from the home page, send a back request or a value,
// and then look at three places: the opener's result, the session of the navigator and the
// chrome's count of open details. Closing is mostly awaited with QTRY macros because it finishes
// through the event loop, while a newly opened page is looked up at once.
class BusinessViewsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  // Runs before every test and every data row. The registry has to exist before the chrome, which
  // is built on it, and the chrome is made known to the detail surfaces before any test opens one.
  void init() {
    // Without animations a page change does not have to play out before its end state can be
    // checked.
    kit::setAnimationsEnabled(false);
    auto pair = platform::BinaryMessenger::createPair();
    // Only this end of the pair is kept; the chrome gets it for both of its messenger arguments.
    m_messenger = pair.first;
    m_activity = std::make_unique<ActivityRegistry>(m_clock);
    m_chrome = std::make_unique<shell::DesktopWindowChrome>(*m_activity, m_messenger, m_messenger);
    setBusinessDetailChrome(m_chrome.get());

    m_window = std::make_unique<QWidget>();
    m_window->resize(1200, 700);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; adding it to the layout makes it a child of the window, which then
    // owns it.
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    m_home = new QLabel(QStringLiteral("home"));
    m_home->setObjectName(QStringLiteral("home"));
    // The home page is the bottom of the navigator's stack and the usual opener. Tests compare
    // currentPage() with it to see that nothing behind the surface moved.
    m_navigator->push(m_home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    m_window->show();
    // Focus, key presses and the isVisible() checks depend on a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  // The order matters. The window goes first, because the guards on its pages were built on the
  // registry. The surfaces' pointer to the chrome is cleared before the chrome is deleted, and the
  // chrome goes before the registry it refers to.
  void cleanup() {
    m_window.reset();
    setBusinessDetailChrome(nullptr);
    m_chrome.reset();
    m_activity.reset();
    // Lets events posted during the teardown run now and not inside the next test.
    QCoreApplication::processEvents();
  }

  // ---- Stacking and results ----

  void pagesOpenedFromInsideAndFromBehindStackInTheOneSurface() {
    // The page is looked up on the next line without waiting, so this also checks that the builder
    // runs before the open call first suspends.
    const Opened first = open(m_home, QStringLiteral("p1"));
    QWidget *p1 = findPage(QStringLiteral("p1"));
    QVERIFY(p1);
    // Sessions are looked up by the navigator the surface was opened on. The same pointer is
    // compared later to show that further pages joined this session.
    BusinessDetailSession *session = businessDetailSessionOf(m_navigator);
    QVERIFY(session);
    QCOMPARE(m_chrome->detailCount(), 1);

    // From inside: the nearest navigator is the surface's own, yet the page stacks in the surface.
    const Opened second = open(p1, QStringLiteral("p2"));
    QCOMPARE(session->host()->pageCount(), 2);
    // From the page behind (a late callback): no second surface.
    const Opened third = open(m_home, QStringLiteral("p3"));
    QCOMPARE(session->host()->pageCount(), 3);
    QCOMPARE(businessDetailSessionOf(m_navigator), session);
    QCOMPARE(m_window->findChildren<BusinessDetailHost *>().size(), 1);

    // Escape removes the top page only; its opener receives none.
    pressEscape(findPage(QStringLiteral("p3"))->findChild<QLineEdit *>());
    // The three waits are independent: p3's opener ends with an invalid value while p2's opener
    // goes on waiting.
    QTRY_VERIFY(third.done());
    QVERIFY(!third.value().isValid());
    QCOMPARE(session->host()->pageCount(), 2);
    QVERIFY(!second.done());

    // A page that pops itself with a value hands it to its opener.
    popBusinessPage(findPage(QStringLiteral("p2")), QStringLiteral("saved"));
    QTRY_VERIFY(second.done());
    QCOMPARE(second.value().toString(), QStringLiteral("saved"));
    QCOMPARE(session->host()->pageCount(), 1);
    QVERIFY(findPage(QStringLiteral("p1"))->isVisible());

    // The bottom page's value closes the whole surface.
    popBusinessPage(p1, 42);
    QTRY_VERIFY(first.done());
    QCOMPARE(first.value().toInt(), 42);
    // The opener gets its value before the surface is fully taken down, so the session, the
    // chrome's count and the host widget are each awaited.
    QTRY_VERIFY(!businessDetailSessionOf(m_navigator));
    QTRY_COMPARE(m_chrome->detailCount(), 0);
    QTRY_COMPARE(m_window->findChildren<BusinessDetailHost *>().size(), 0);

    // After it has gone a new call opens a new surface.
    const Opened again = open(m_home, QStringLiteral("p4"));
    QVERIFY(businessDetailSessionOf(m_navigator));
    QVERIFY(businessDetailSessionOf(m_navigator) != session || session == nullptr);
    pressEscape(findPage(QStringLiteral("p4")));
    QTRY_VERIFY(again.done());
  }

  // A page behind the surface (the business page) opens its pickers and previews over the
  // surface's top page, inside the sheet; without a surface, over itself.
  void pickersAndPreviewsOpenOverTheSurfacesTopPage() {
    // The callbacks below record the widget they are handed; that widget is the whole outcome of
    // this test, so they return nothing useful.
    QList<QPointer<QWidget>> picked;
    QList<QPointer<QWidget>> previewed;
    BusinessEntryPageSetup setup;
    setup.pickMaterialsFrom = [&picked](QPointer<QWidget> from) -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
      picked << from;
      co_return std::nullopt;
    };
    setup.openMaterialFrom = [&previewed](QPointer<QWidget> from, archive::ArchiveMaterial) -> QCoro::Task<> {
      previewed << from;
      co_return;
    };
    // Both functions are made once, before any surface exists, and called again after two pages
    // are open. The different widget they then pass shows that the target is looked up at each
    // call and not when the function is made.
    const auto pick = pickMaterialsOver(m_home, setup);
    const auto preview = openMaterialOver(m_home, setup);
    test::awaitTask(pick());
    // With no surface open, the widget given to pickMaterialsOver() is itself the target.
    QCOMPARE(picked.last().data(), static_cast<QWidget *>(m_home));
    const Opened first = open(m_home, QStringLiteral("p1"));
    const Opened second = open(findPage(QStringLiteral("p1")), QStringLiteral("p2"));
    test::awaitTask(pick());
    test::awaitTask(preview(archive::ArchiveMaterial{}));
    // Two pages are stacked by now, p1 and p2, and the upper one is handed over although the call
    // was made for the home page.
    QCOMPARE(picked.last().data(), findPage(QStringLiteral("p2")));
    QCOMPARE(previewed.last().data(), findPage(QStringLiteral("p2")));
    // Without placed callbacks the plain ones are used as they are.
    BusinessEntryPageSetup plain;
    int plainPicks = 0;
    plain.onPickMaterials = [&plainPicks]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
      ++plainPicks;
      co_return std::nullopt;
    };
    test::awaitTask(pickMaterialsOver(m_home, plain)());
    QCOMPARE(plainPicks, 1);
    // With neither a placed nor a plain callback for opening, the result is an empty function,
    // which a caller can test before offering a preview.
    QVERIFY(!openMaterialOver(m_home, plain));
    // The pages are closed from the top down, each confirmed before the next key, so both openers
    // have finished before the test's locals go.
    pressEscape(findPage(QStringLiteral("p2"))->findChild<QLineEdit *>());
    QTRY_VERIFY(second.done());
    pressEscape(findPage(QStringLiteral("p1"))->findChild<QLineEdit *>());
    QTRY_VERIFY(first.done());
  }

  // These rows also serve aPagePushedOnTheSurfacesNavigatorGoesBackFirst, so a source added here
  // needs a branch in the step function of both tests.
  void everyBackSourceStepsBackOnePage_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("escape") << QStringLiteral("escape");
    QTest::newRow("barrier") << QStringLiteral("barrier");
    QTest::newRow("title bar") << QStringLiteral("titlebar");
    QTest::newRow("navigator back request") << QStringLiteral("maybePop");
  }

  // The same step runs twice: from two pages it must leave one, and from one page it must close
  // the surface. Neither hands a value to an opener.
  void everyBackSourceStepsBackOnePage() {
    QFETCH(QString, source);
    const Opened first = open(m_home, QStringLiteral("p1"));
    const Opened second = open(findPage(QStringLiteral("p1")), QStringLiteral("p2"));
    BusinessDetailSession *session = businessDetailSessionOf(m_navigator);
    QVERIFY(session);
    auto step = [&] {
      if (source == QStringLiteral("escape")) {
        // The key goes to whatever holds the focus, as a real key press would. If nothing has the
        // focus, the surface's top page takes it.
        pressEscape(QApplication::focusWidget() ? QApplication::focusWidget() : session->host()->topPage());
      } else if (source == QStringLiteral("barrier")) {
        // The point is near the barrier's top left corner, well away from the sheet, which lies
        // along the right edge.
        QTest::mouseClick(m_navigator->findChild<QWidget *>(QStringLiteral("business-detail-barrier")),
                          Qt::LeftButton, {}, QPoint(10, 10));
      } else if (source == QStringLiteral("titlebar")) {
        // The navigator tells the chrome which surface to step back in, as several navigators can
        // each have one open.
        test::awaitTask(m_chrome->activateTrailing(m_navigator));
      } else {
        // The request is made on the outer navigator, which holds the surface as a route, and
        // still has to remove just the top page inside it.
        m_navigator->maybePop();
      }
    };
    step();
    QTRY_VERIFY(second.done());
    QVERIFY(!second.value().isValid());
    QVERIFY(!first.done());
    QCOMPARE(session->host()->pageCount(), 1);
    step();
    QTRY_VERIFY(first.done());
    QVERIFY(!first.value().isValid());
    QTRY_VERIFY(!businessDetailSessionOf(m_navigator));
    // The page behind stays where it was.
    QCOMPARE(m_navigator->currentPage(), m_home);
  }

  // A page pushed straight on the surface's navigator (as a file preview is, from a page of the
  // surface) is what every back source removes first; the surface's own page stays until the next.
  void aPagePushedOnTheSurfacesNavigatorGoesBackFirst_data() { everyBackSourceStepsBackOnePage_data(); }
  void aPagePushedOnTheSurfacesNavigatorGoesBackFirst() {
    QFETCH(QString, source);
    const Opened first = open(m_home, QStringLiteral("p1"));
    BusinessDetailSession *session = businessDetailSessionOf(m_navigator);
    QVERIFY(session);
    QWidget *p1 = findPage(QStringLiteral("p1"));
    // Once pushed, this widget belongs to the navigator and may be deleted when it is popped. The
    // QPointer made next turns null in that case, so the raw pointer is not used after the first
    // step.
    auto *pushed = new QLineEdit;
    const QPointer<QWidget> preview(pushed);
    // From inside p1 the nearest navigator is the surface's own, not m_navigator. A page pushed
    // this way is not counted by the session, which is why pageCount() is 1 both before and after
    // the first step.
    kit::Navigator::of(p1)->push(pushed);
    QTRY_VERIFY(pushed->isVisible());
    pushed->setFocus();
    // The target of the key is passed in because it differs between the two steps: first the
    // pushed page, then p1 once the pushed page has gone.
    auto step = [&](QWidget *focus) {
      if (source == QStringLiteral("escape")) {
        pressEscape(focus);
      } else if (source == QStringLiteral("barrier")) {
        QTest::mouseClick(m_navigator->findChild<QWidget *>(QStringLiteral("business-detail-barrier")),
                          Qt::LeftButton, {}, QPoint(10, 10));
      } else if (source == QStringLiteral("titlebar")) {
        test::awaitTask(m_chrome->activateTrailing(m_navigator));
      } else {
        m_navigator->maybePop();
      }
    };
    step(pushed);
    // Either outcome counts as gone: the widget has been deleted, or it still exists but is
    // hidden.
    QTRY_VERIFY(!preview || !preview->isVisible());
    QTRY_VERIFY(p1->isVisible());
    QVERIFY(!first.done());
    QCOMPARE(session->host()->pageCount(), 1);
    step(p1);
    QTRY_VERIFY(first.done());
    QTRY_VERIFY(!businessDetailSessionOf(m_navigator));
  }

  void aSurfaceRemovedFromOutsideEndsEveryPageWithNone() {
    const Opened first = open(m_home, QStringLiteral("p1"));
    const Opened second = open(findPage(QStringLiteral("p1")), QStringLiteral("p2"));
    // The navigator it was opened on takes the modal route away (a direct pop is not refused).
    QVERIFY(m_navigator->pop());
    // No waiting opener may be left hanging, including the one whose page was not on top.
    QTRY_VERIFY(first.done() && second.done());
    QVERIFY(!first.value().isValid());
    QVERIFY(!second.value().isValid());
    QTRY_COMPARE(m_chrome->detailCount(), 0);
    QVERIFY(!businessDetailSessionOf(m_navigator));
  }

  void twoNavigatorsEachHoldOneSurface() {
    auto *other = new kit::Navigator;
    auto *otherHome = new QLabel(QStringLiteral("other"));
    // A second, independent stack in the same window. Its home page is the opener that places
    // surface "b" here and not on m_navigator.
    other->push(otherHome);
    m_window->layout()->addWidget(other);
    other->show();
    const Opened a = open(m_home, QStringLiteral("a"));
    const Opened b = open(otherHome, QStringLiteral("b"));
    QVERIFY(businessDetailSessionOf(m_navigator));
    QVERIFY(businessDetailSessionOf(other));
    QVERIFY(businessDetailSessionOf(m_navigator) != businessDetailSessionOf(other));
    // The chrome counts surfaces across navigators, while a session belongs to one navigator.
    QCOMPARE(m_chrome->detailCount(), 2);
    popBusinessPage(findPage(QStringLiteral("b")), 1);
    QTRY_VERIFY(b.done());
    QVERIFY(!a.done());
    popBusinessPage(findPage(QStringLiteral("a")), 2);
    QTRY_VERIFY(a.done());
  }

  // The unexpanded rows agree with 62 % of the area held between 640 and 840: 1000 gives 620,
  // raised to 640; 1200 gives 744; 1400 gives 868, lowered to 840. At 999 the sheet fills the
  // area, with square corners and no shadow. Expanding also fills the area and squares the
  // corners, but the elevation still follows the area: 8 at 1200 and 0 at 800.
  void theSheetWidthFollowsTheArea_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<int>("sheet");
    QTest::addColumn<bool>("rounded");
    QTest::addColumn<int>("elevation");
    QTest::newRow("999 narrow") << 999 << false << 999 << false << 0;
    QTest::newRow("1000 raised to 640") << 1000 << false << 640 << true << 8;
    QTest::newRow("1200") << 1200 << false << 744 << true << 8;
    QTest::newRow("1400 lowered to 840") << 1400 << false << 840 << true << 8;
    QTest::newRow("1600") << 1600 << false << 840 << true << 8;
    QTest::newRow("1200 expanded") << 1200 << true << 1200 << false << 8;
    QTest::newRow("800 expanded") << 800 << true << 800 << false << 0;
  }

  void theSheetWidthFollowsTheArea() {
    QFETCH(int, width);
    QFETCH(bool, expanded);
    QFETCH(int, sheet);
    QFETCH(bool, rounded);
    QFETCH(int, elevation);
    m_window->resize(width, 700);
    // The surface measures the navigator, so opening waits until the layout has passed the new
    // window width on.
    QTRY_COMPARE(m_navigator->width(), width);
    BusinessDetailExpansion expansion(expanded);
    const Opened opened = open(m_home, QStringLiteral("p1"), &expansion);
    auto *surface = m_navigator->findChild<BusinessDetailSurface *>();
    QVERIFY(surface);
    QTRY_COMPARE(surface->width(), sheet);
    QCOMPARE(surface->height(), m_navigator->height());
    // QRect::right() is x + width - 1, so this says that the sheet touches the right edge. In a
    // 1200 wide area a 744 wide sheet starts at 456, and 456 + 744 - 1 is 1199.
    QCOMPARE(surface->geometry().right(), m_navigator->width() - 1);
    QCOMPARE(surface->hasRoundedCorners(), rounded);
    QCOMPARE(surface->elevation(), elevation);

    // Switching the opener's value keeps the pages and their state.
    auto *input = findPage(QStringLiteral("p1"))->findChild<QLineEdit *>();
    input->setText(QStringLiteral("kept"));
    expansion.setValue(!expanded);
    // The table has just one state per row, so the width of the opposite state comes from the
    // static rule. Going back afterwards is checked against the row again.
    QTRY_COMPARE(surface->width(), BusinessDetailSurface::sheetWidth(width, !expanded));
    expansion.setValue(expanded);
    QTRY_COMPARE(surface->width(), sheet);
    QCOMPARE(findPage(QStringLiteral("p1"))->findChild<QLineEdit *>()->text(), QStringLiteral("kept"));
    popBusinessPage(findPage(QStringLiteral("p1")));
    QTRY_VERIFY(opened.done());
  }

  // ---- Draft guard ----

  void aCleanPageLeavesAtOnceAndASavingOneIgnoresBackRequests() {
    // A QPointer, because the guard can be deleted together with its page when the surface closes.
    QPointer<BusinessDraftGuard> guard;
    const Opened opened = openGuarded(&guard);
    QVERIFY(guard->canPopFreely());
    QVERIFY(!m_activity->isBusy());

    guard->setSaving(true);
    // The guard reports to the registry by itself; the test only changes the guard.
    QCOMPARE(m_activity->busyReasons(), QStringList{QStringLiteral("enterpriseForm.saving")});
    guard->setDirty(true);
    // Both reasons, draft first.
    QCOMPARE(guard->busyReasons(),
             (QStringList{QStringLiteral("enterpriseForm.draft"), QStringLiteral("enterpriseForm.saving")}));
    // Saving outranks the draft: although the page is also dirty, neither Escape nor the title bar
    // brings up the question or closes the page.
    pressEscape(guardedInput());
    test::awaitTask(m_chrome->activateTrailing(m_navigator));
    // Both checks that follow expect nothing to have happened, so pending work must run first;
    // otherwise they could pass merely by being early.
    test::settle();
    QVERIFY(!opened.done());
    QVERIFY(!guardDialog());

    // With both flags cleared the guard gives no reason any more, and the next Escape leaves at
    // once.
    guard->setSaving(false);
    guard->setDirty(false);
    QVERIFY(!m_activity->isBusy());
    pressEscape(guardedInput());
    QTRY_VERIFY(opened.done());
    QVERIFY(!guardDialog());
  }

  void theLeaveQuestionOffersWhatThePageCanDo() {
    QPointer<BusinessDraftGuard> guard;
    const Opened opened = openGuarded(&guard);
    guard->setDirty(true);

    // Without saveDraft: exactly "继续编辑" and "放弃修改"; continuing keeps the page.
    pressEscape(guardedInput());
    QTRY_VERIFY(guardDialog());
    QCOMPARE(dialogButtons(), (QStringList{QStringLiteral("继续编辑"), QStringLiteral("放弃修改")}));
    // A second back request while asking does not stack another question.
    test::awaitTask(m_chrome->activateTrailing(m_navigator));
    QCOMPARE(m_window->findChildren<QDialog *>(QStringLiteral("business-draft-guard-dialog")).size(), 1);
    clickDialogButton(QStringLiteral("business-draft-guard-continue"));
    QTRY_VERIFY(!guardDialog());
    QVERIFY(!opened.done());
    // The dialog can be hidden before the guard has finished handling the answer. A back request
    // sent in between would be swallowed like the second one above, so the next step waits for
    // this.
    QTRY_VERIFY(!guard->isConfirming());

    // With saveDraft: a draft that could not be saved keeps the page (it says why); one that was
    // saved goes on and leaves.
    int saved = 0;
    // Held by reference in the callback, so one callback plays both cases: first it runs and
    // leaves the page dirty, later it clears the flag.
    bool saves = false;
    // The callback returns nothing. The guard learns whether the draft was saved from its dirty
    // flag, which the callback has to clear on success.
    guard->setSaveDraft([&saved, &saves, g = guard]() -> QCoro::Task<> {
      ++saved;
      if (g && saves) g->setDirty(false);
      co_return;
    });
    pressEscape(guardedInput());
    QTRY_VERIFY(guardDialog());
    QCOMPARE(dialogButtons(),
             (QStringList{QStringLiteral("继续编辑"), QStringLiteral("放弃修改"), QStringLiteral("保存草稿")}));
    clickDialogButton(QStringLiteral("business-draft-guard-save"));
    QTRY_COMPARE(saved, 1);
    // The save has been counted but the page must stay, so whatever follows the callback gets time
    // to run before that is checked.
    test::settle();
    QVERIFY(!opened.done());
    QTRY_VERIFY(!guard->isConfirming());
    saves = true;
    pressEscape(guardedInput());
    QTRY_VERIFY(guardDialog());
    clickDialogButton(QStringLiteral("business-draft-guard-save"));
    QTRY_COMPARE(saved, 2);
    QTRY_VERIFY(opened.done());
    QVERIFY(!guardDialog());
  }

  // The local copy of a guarded page: written shortly after a change while unconfirmed, gone once
  // the page reports it clean, kept when the page goes while dirty, and offered when the same
  // editor of the same object opens again; nothing is applied without the user.
  void localCopyIsKeptUntilConfirmedAndOffered() {
    store::UnsentInputStore copies(QStringLiteral("test_unsent_guard"));
    // Copies left in this named store by an earlier run would trigger an offer and spoil the first
    // lookups.
    store::SnapshotStore(QStringLiteral("test_unsent_guard")).removeAll();
    copies.setScope(QStringLiteral("13800000001"), QStringLiteral("ctx"));
    // Copies are found by scope and key together; every lookup below uses this scope and the key
    // "record:e1".
    const QString scope = copies.scope();
    QString text = QStringLiteral("鼓风机");
    std::optional<Json> restored;
    bool current = true;
    // Gives the key, how to read the content, how to put a copy back and whether the page is still
    // current. The last three refer to the locals above, so changing text or current affects a
    // guard that already has its copy set.
    const auto localCopy = [&text, &restored, &current] {
      return BusinessDraftGuard::LocalCopy{QStringLiteral("record:e1"), [&text] { return Json{{"text", json::str(text)}}; },
                                           [&restored](const Json &copy) { restored = copy; },
                                           [&current] { return current; }};
    };
    QPointer<BusinessDraftGuard> guard;
    Opened opened = openGuarded(&guard);
    guard->setLocalCopy(localCopy(), copies);
    guard->setDirty(true);
    QVERIFY(!copies.find(scope, QStringLiteral("record:e1")));  // not at every keystroke
    // The write comes after a delay, so it is awaited here, whereas the line above checks that it
    // did not happen at once.
    QTRY_VERIFY(copies.find(scope, QStringLiteral("record:e1")));
    QCOMPARE(json::textOf(copies.find(scope, QStringLiteral("record:e1"))->content["text"]), QStringLiteral("鼓风机"));
    // A page whose session or identity went reads as clean: that confirms nothing, the copy stays.
    current = false;
    guard->setDirty(false);
    QVERIFY(copies.find(scope, QStringLiteral("record:e1")));
    current = true;
    // The guard has to become dirty again first, so that the next setDirty(false) is a real change
    // made while the page is current.
    guard->setDirty(true);
    // Confirmed by the service: the copy goes.
    guard->setDirty(false);
    QVERIFY(!copies.find(scope, QStringLiteral("record:e1")));
    // Dirty again and the page goes without a question (the session ended): the copy stays.
    text = QStringLiteral("鼓风机，已加油");
    guard->setDirty(true);
    // Writes pending copies without the usual delay, which is why the new text can be read on the
    // next line without waiting.
    m_activity->keepLocalCopies();
    QCOMPARE(json::textOf(copies.find(scope, QStringLiteral("record:e1"))->content["text"]), QStringLiteral("鼓风机，已加油"));
    // Only the guard is deleted; the form stays in the surface. With no guard left, the pop below
    // closes it without a question.
    delete guard.data();  // the page goes while dirty
    QVERIFY(copies.find(scope, QStringLiteral("record:e1")));
    popBusinessPage(findPage(QStringLiteral("form")));
    QTRY_VERIFY(opened.done());

    // The same editor again: the offer comes; dismissing it keeps the copy, 恢复 applies it.
    const auto offer = [this] { return m_window->findChild<QDialog *>(QStringLiteral("unsent-input-offer")); };
    // The order of the two answers matters. Restoring leaves the copy in the store, so the second
    // round still has something to offer; discarding removes it, and no offer would follow.
    for (const QString &answer : {QStringLiteral("unsent-input-offer-restore"), QStringLiteral("unsent-input-offer-discard")}) {
      restored.reset();
      // Each round builds a new form and guard, and openGuarded() points guard at the new one.
      opened = openGuarded(&guard);
      guard->setLocalCopy(localCopy(), copies);
      QTRY_VERIFY(offer() && offer()->isVisible());
      // The offer alone applies nothing; the restore callback may run only after the button is
      // pressed.
      QVERIFY(!restored);
      offer()->findChild<QPushButton *>(answer)->click();
      QTRY_VERIFY(!offer() || !offer()->isVisible());
      if (answer.endsWith(u"restore")) {
        QTRY_VERIFY(restored);
        QCOMPARE(json::textOf((*restored)["text"]), QStringLiteral("鼓风机，已加油"));
        QVERIFY(copies.find(scope, QStringLiteral("record:e1")));  // until the service confirms it
      } else {
        // Discarding removes the stored copy and leaves the page as it was opened.
        QTRY_VERIFY(!copies.find(scope, QStringLiteral("record:e1")));
        QVERIFY(!restored);
      }
      guard->setDirty(false);
      popBusinessPage(findPage(QStringLiteral("form")));
      QTRY_VERIFY(opened.done());
    }
    // The store outlives the test, so it is emptied again at the end.
    store::SnapshotStore(QStringLiteral("test_unsent_guard")).removeAll();
  }

  // Every way out of the window asks the guard's question through the registry; 继续编辑 keeps the
  // page and its input, 放弃修改 gives it up without writing a copy.
  void windowWideQuestionReachesTheGuard() {
    QPointer<BusinessDraftGuard> guard;
    const Opened opened = openGuarded(&guard);
    guard->setDirty(true);
    guardedInput()->setText(QStringLiteral("未保存的内容"));
    QVERIFY(m_activity->hasUnsavedInput());
    // Records what the registry says about saving a draft. It is false here because this guard has
    // no saveDraft callback.
    QList<bool> offeredDraft;
    // The question reads this variable each time it is asked, so changing it later changes the
    // answer without setting a new question.
    ActivityRegistry::UnsavedChoice answer = ActivityRegistry::UnsavedChoice::KeepEditing;
    m_activity->setUnsavedQuestion([&](bool canSaveDraft) -> QCoro::Task<ActivityRegistry::UnsavedChoice> {
      offeredDraft << canSaveDraft;
      co_return answer;
    });
    // False means that the window must not be left; the page, its text and the waiting opener are
    // all untouched.
    QVERIFY(!test::awaitTask(m_activity->confirmLeavingUnsaved()));
    QCOMPARE(offeredDraft, QList<bool>{false});
    QCOMPARE(guardedInput()->text(), QStringLiteral("未保存的内容"));
    QVERIFY(!opened.done());
    // An identity change asks the same and is refused on 继续编辑.
    QVERIFY(!test::awaitTask(m_activity->prepareForIdentityChange()));
    answer = ActivityRegistry::UnsavedChoice::Discard;
    // Discarding lets the change go ahead, and the dirty guard must no longer count as a reason to
    // be busy.
    QVERIFY(test::awaitTask(m_activity->prepareForIdentityChange()));
    QVERIFY(!m_activity->isBusy());
    // The question refers to locals of this test, so it is taken out before they go.
    m_activity->setUnsavedQuestion({});
  }

  void discardingOnTheBottomPageClosesTheSurface() {
    QPointer<BusinessDraftGuard> guard;
    const Opened opened = openGuarded(&guard);
    guard->setDirty(true);
    // A barrier click asks too.
    QTest::mouseClick(m_navigator->findChild<QWidget *>(QStringLiteral("business-detail-barrier")), Qt::LeftButton,
                      {}, QPoint(10, 10));
    QTRY_VERIFY(guardDialog());
    clickDialogButton(QStringLiteral("business-draft-guard-discard"));
    // On the only page, giving up the draft completes the back request that raised the question,
    // so no second one is needed to close the surface.
    QTRY_VERIFY(opened.done());
    QVERIFY(!opened.value().isValid());
    QTRY_VERIFY(!businessDetailSessionOf(m_navigator));
    QTRY_VERIFY(!m_activity->isRegistered(guard.data()));
  }

  // The left and asked columns are the expected outcome. A false answer ends the matter even
  // though the page is dirty; after true, the dirty flag as it stands after the callback decides
  // whether the question follows.
  void beforeLeaveDecidesFirst_data() {
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("dirtyAfter");
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("asked");
    QTest::newRow("false: stays, no question") << false << true << false << false;
    QTest::newRow("true, clean: leaves without a question") << true << false << true << false;
    QTest::newRow("true, still dirty: asks") << true << true << false << true;
  }

  void beforeLeaveDecidesFirst() {
    QFETCH(bool, answer);
    QFETCH(bool, dirtyAfter);
    QFETCH(bool, left);
    QFETCH(bool, asked);
    QPointer<BusinessDraftGuard> guard;
    const Opened opened = openGuarded(&guard);
    int checks = 0;
    guard->setDirty(true);
    // The flag is changed inside the callback, like a page that saves or drops its input there. In
    // the second row the page starts dirty and is clean when the callback returns, so it leaves
    // without a question.
    guard->setBeforeLeave([&checks, answer, dirtyAfter, g = guard]() -> QCoro::Task<bool> {
      ++checks;
      if (g) g->setDirty(dirtyAfter);
      co_return answer;
    });
    // A dirty page cannot pop freely, so the request has to go through the callback.
    QVERIFY(!guard->canPopFreely());
    pressEscape(guardedInput());
    QTRY_COMPARE(checks, 1);
    // The callback has been counted, but leaving or asking comes after it. The two outcomes are
    // then compared once and not awaited, so they must have settled.
    test::settle();
    QCOMPARE(opened.done(), left);
    QCOMPARE(guardDialog() != nullptr, asked);
    if (asked) clickDialogButton(QStringLiteral("business-draft-guard-discard"));
    // After a refusal the guard must be ready for the next back request. The guard is touched only
    // if the page stayed, because it may be gone otherwise.
    if (!left && !asked) QVERIFY(!guard->isConfirming());
    if (asked) QTRY_VERIFY(opened.done());
  }

  void aGuardOnAPlainNavigatorRefusesItsBackRequest() {
    // Outside a surface the guard works on the page's own stack.
    auto *plain = page(QStringLiteral("plain"));
    auto *guard = new BusinessDraftGuard(plain, *m_activity);
    kit::Route *route = m_navigator->push(plain);
    // Taken from the route while the page is still on the stack, because the route itself may not
    // outlive the pop.
    const auto result = route->result();
    guard->setDirty(true);
    // The request is refused at once and the question appears afterwards; discarding then does the
    // pop that was held back.
    QVERIFY(!m_navigator->maybePop());
    QTRY_VERIFY(guardDialog());
    clickDialogButton(QStringLiteral("business-draft-guard-discard"));
    QTRY_COMPARE(m_navigator->currentPage(), m_home);
    QVERIFY(result.isDone());
  }

  void aDetailPageHoldsItsShapeAtBothSizes_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }

  void aDetailPageHoldsItsShapeAtBothSizes() {
    QFETCH(QSize, size);
    m_window->resize(size);
    QTRY_COMPARE(m_window->size(), size);
    QPointer<BusinessDraftGuard> guard;
    // A plain pointer is captured so that the builder does not need the test object.
    ActivityRegistry *activity = m_activity.get();
    const Opened opened{test::startTask(openBusinessDetailSurface(m_home, [&guard, activity] {
      auto *detail = new QWidget;
      detail->setObjectName(QStringLiteral("detail"));
      auto *layout = new QVBoxLayout(detail);
      auto *facts = new QWidget;
      auto *factsLayout = new QHBoxLayout(facts);
      factsLayout->setContentsMargins(0, 0, 0, 0);
      factsLayout->addWidget(new EnterpriseFact(QStringLiteral("许可证编号"), QStringLiteral("91320500MA1XXXXX001P")));
      // The empty value puts the placeholder text into the layout check beside a long identifier.
      factsLayout->addWidget(new EnterpriseFact(QStringLiteral("有效期至"), QString()));
      layout->addWidget(new EnterpriseSection(QStringLiteral("排污许可证"), facts, QStringLiteral("重点管理 · 年度执行报告"),
                                              new EnterpriseStatus(QStringLiteral("即将到期"), true)));
      QList<EnterpriseTimelineEvent> events;
      // The dates come in two forms, a plain day and a UTC timestamp, so the timeline is laid out
      // with both.
      for (const auto &[name, date] : {std::pair{"首次申领", "2021-06-01"}, std::pair{"重新申请", "2023-06-01"},
                                       std::pair{"年度执行报告", "2024-01-15T02:00:00Z"}}) {
        EnterpriseTimelineEvent e;
        e.name = QString::fromUtf8(name);
        e.date = date;
        events << e;
      }
      layout->addWidget(new EnterpriseSection(QStringLiteral("办理记录"), new EnterpriseTimeline(events)));
      layout->addStretch(1);
      // Attached inside the builder, so the page is guarded from the moment the surface shows it.
      guard = new BusinessDraftGuard(detail, *activity);
      return detail;
    }))};
    QTRY_VERIFY(findPage(QStringLiteral("detail")) && findPage(QStringLiteral("detail"))->isVisible());
    test::settle();
    VERIFY_LAYOUT(m_window.get());
    test::grabPicture(m_window.get(), QStringLiteral("business_detail_%1x%2.png").arg(size.width()).arg(size.height()));

    guard->setDirty(true);
    // Having a saveDraft callback adds the third button, so the question is checked in its widest
    // form at both window sizes.
    guard->setSaveDraft([]() -> QCoro::Task<> { co_return; });
    pressEscape(findPage(QStringLiteral("detail")));
    QTRY_VERIFY(guardDialog());
    test::settle();
    VERIFY_LAYOUT(m_window.get());
    test::grabPicture(m_window.get(), QStringLiteral("business_leave_question_%1x%2.png").arg(size.width()).arg(size.height()));
    clickDialogButton(QStringLiteral("business-draft-guard-discard"));
    QTRY_VERIFY(opened.done());
  }

  // ---- View kit ----

  void sectionPaddingFollowsTheWindow_data() {
    // The two widths lie on either side of the step: 599 still has the narrow padding and 600
    // already the wide one.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("padding");
    QTest::newRow("599") << 599 << 16;
    QTest::newRow("600") << 600 << 24;
  }

  void sectionPaddingFollowsTheWindow() {
    QFETCH(int, width);
    QFETCH(int, padding);
    m_window->resize(width, 500);
    auto *section = new EnterpriseSection(QStringLiteral("排污许可"), new QLabel(QStringLiteral("body")));
    // The home label has no layout of its own; it gets one to hold the section inside the real
    // window.
    m_home->setLayout(new QVBoxLayout);
    m_home->layout()->addWidget(section);
    section->show();
    QTRY_COMPARE(section->padding(), padding);
    // No subtitle was given, so no label is created, not even an empty one.
    QVERIFY(!section->subtitleLabel());
    // Crosses the step with the section already shown, once in each direction over the two rows,
    // so the padding must follow a resize and not just the width at creation.
    m_window->resize(width == 599 ? 600 : 599, 500);
    QTRY_COMPARE(section->padding(), width == 599 ? 24 : 16);
  }

  void statusAndFactFollowTheirInputs() {
    const EnterpriseStatus normal(QStringLiteral("正常"));
    QCOMPARE(normal.background().rgba(), EnterpriseStatus::kNormalBackground);
    QCOMPARE(normal.textColor().rgba(), EnterpriseStatus::kNormalText);
    const EnterpriseStatus warning(QStringLiteral("超期"), true);
    QCOMPARE(warning.background().rgba(), EnterpriseStatus::kWarningBackground);
    // A colour given wins over warning: 10 % background, the colour as text.
    const EnterpriseStatus coloured(QStringLiteral("停运"), true, QColor(0xC6, 0x28, 0x28));
    QCOMPARE(coloured.textColor(), QColor(0xC6, 0x28, 0x28));
    // rgb() leaves the alpha out, so the channels are compared here and the opacity on its own
    // below.
    QCOMPARE(coloured.background().rgb(), QColor(0xC6, 0x28, 0x28).rgb());
    // Alpha is stored as an integer, so 0.10 does not come back exactly and needs a tolerance.
    QVERIFY(qAbs(coloured.background().alphaF() - 0.10) < 0.01);

    QCOMPARE(EnterpriseFact(QStringLiteral("编号"), QString()).valueLabel()->text(), QStringLiteral("未记录"));
    // Only a really empty value gets the placeholder; blanks are shown as given and not trimmed.
    QCOMPARE(EnterpriseFact(QStringLiteral("编号"), QStringLiteral("  ")).valueLabel()->text(), QStringLiteral("  "));
    QVERIFY(EnterpriseFact(QStringLiteral("编号"), QStringLiteral("A1")).valueLabel()->textInteractionFlags() &
            Qt::TextSelectableByMouse);
  }

 private:
  // Searches all descendants, so it finds pages deep inside a surface as well; gives null when
  // there is none by that name.
  QWidget *findPage(const QString &name) const { return m_window->findChild<QWidget *>(name); }

  // The guard is created inside the builder and handed out through the pointer. It is set when
  // this returns, because the builder runs before the opening first suspends; the tests use it at
  // once.
  Opened openGuarded(QPointer<BusinessDraftGuard> *guard) {
    ActivityRegistry *activity = m_activity.get();
    return {test::startTask(openBusinessDetailSurface(m_home, [guard, activity] {
      QWidget *form = page(QStringLiteral("form"));
      *guard = new BusinessDraftGuard(form, *activity);
      return form;
    }))};
  }

  QLineEdit *guardedInput() const { return m_window->findChild<QLineEdit *>(QStringLiteral("form-input")); }

  // A dialog that was answered can remain a child of the window for a while, so only a visible one
  // counts as the open question.
  QDialog *guardDialog() const {
    const auto dialogs = m_window->findChildren<QDialog *>(QStringLiteral("business-draft-guard-dialog"));
    for (QDialog *dialog : dialogs) {
      if (dialog->isVisible()) return dialog;
    }
    return nullptr;
  }

  // The texts come in child order, which the tests compare as the order of the buttons. The name
  // prefix keeps out buttons that are not answers, and without an open question the list is empty.
  QStringList dialogButtons() const {
    QStringList texts;
    QDialog *dialog = guardDialog();
    if (!dialog) return texts;
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
      if (button->objectName().startsWith(QStringLiteral("business-draft-guard-"))) texts << button->text();
    }
    return texts;
  }

  // A failed QVERIFY returns from this helper only; the calling test is marked as failed but goes
  // on to its next line.
  void clickDialogButton(const QString &name) {
    QDialog *dialog = guardDialog();
    QVERIFY(dialog);
    auto *button = dialog->findChild<QPushButton *>(name);
    QVERIFY(button);
    button->click();
  }

  // Declared before the registry that is built on it, so it is also destroyed after it.
  async::FakeClock m_clock;
  std::shared_ptr<platform::BinaryMessenger> m_messenger;
  std::unique_ptr<ActivityRegistry> m_activity;
  std::unique_ptr<shell::DesktopWindowChrome> m_chrome;
  std::unique_ptr<QWidget> m_window;
  // This and m_home belong to the window. After cleanup() they point to deleted widgets until the
  // next init() sets them again.
  kit::Navigator *m_navigator = nullptr;
  QLabel *m_home = nullptr;
};

// The .moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
VELTRO_TEST_MAIN(BusinessViewsTest)
#include "business_views_test.moc"

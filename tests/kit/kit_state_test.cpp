// The kit's state view (first-load states, and a refresh or a failure that keep the rows, their
// scroll position and the focus) and the layout check of painted content (item views and
// pictures).
#include "test_main.h"

#include "foundation/async/clock.h"
#include "foundation/text/shared_texts.h"
#include "layout_walker.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/progress_ring.h"
#include "kit/retry_row.h"
#include "kit/shown_page_stack.h"
#include "kit/state_view.h"
#include "foundation/text/shared_texts.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace veltro;
using namespace veltro::kit;
using namespace std::chrono_literals;

namespace {

// Enough rows to overflow the list in the 400 pixel high window. showScrolled waits for a scroll
// range above zero and would time out with a handful of rows, and transitions checks that the
// model still has this count at the end.
constexpr int kRows = 200;

// A list of many rows in a state view, scrolled to its middle, beside a search field that comes
// before it in the Tab order; time from a fake clock.
struct StateFixture {
  // Declared first, so it is destroyed last and is still there for the waits that the view started
  // on it.
  async::FakeClock clock;
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QLineEdit *search = new QLineEdit(window.get());
  QStringListModel model;
  // Created without a parent. The constructor hands it to the state view as its content, and the
  // tests keep this pointer to read the scroll position, the rows and the focus.
  QListView *list = new QListView;
  StateView *view = nullptr;
  // Set by showScrolled, together with the top row. Until then they hold 0 and -1, so a comparison
  // with them means something only after that call.
  int scrolledTo = 0;
  int topRow = -1;

  // The key "things" given to the view is the prefix that named and click put before a suffix. The
  // search field becomes a child of the window before the view does, which puts it first in the
  // Tab chain, and the focus tests start their Tab from there.
  StateFixture() {
    QStringList rows;
    for (int i = 0; i < kRows; ++i) rows << QStringLiteral("第 %1 行").arg(i);
    model.setStringList(rows);
    search->setObjectName(QStringLiteral("things-search"));
    search->setAccessibleName(QStringLiteral("搜索"));
    list->setObjectName(QStringLiteral("things-list"));
    list->setAccessibleName(QStringLiteral("列表"));
    list->setModel(&model);
    view = new StateView(QStringLiteral("things"), list, window.get());
    // Set before a test starts a refresh or a load, so that the ring's delay runs on the fake
    // clock and passes only when a test advances it.
    view->setClock(clock);
    auto *column = new QVBoxLayout(window.get());
    column->addWidget(search);
    // The stretch of 1 gives the view the height that the search field leaves, so a band above the
    // rows takes its room from the list and not from the window.
    column->addWidget(view, 1);
    window->resize(480, 400);
  }

  ~StateFixture() {
    // Deletes the view and the list here, while the model and the clock still exist. Left to the
    // members' own order of destruction, the model would go before the window, because it is
    // declared after it.
    window.reset();
    // Waits retired with the view wake and end; the fake clock would otherwise abandon them.
    clock.advance(StateView::kRingDelay);
  }

  // Puts the list into the known position that transitions compares with later. The checks are
  // QVERIFY style macros, which return from the function they stand in, so a failure here ends
  // this helper and is recorded against the running test.
  void showScrolled() {
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The range is worked out when the list lays out its rows, which can come after the window is
    // exposed, hence the retrying check. Setting a value while the maximum is still 0 would be
    // clamped to 0.
    QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
    // The middle leaves room on both sides, so a jump to the top, a jump to the end or a small
    // shift would each change the value.
    scrolledTo = list->verticalScrollBar()->maximum() / 2;
    list->verticalScrollBar()->setValue(scrolledTo);
    // The point is in viewport coordinates, just inside the top left corner, so this is the row at
    // the upper edge. A row above 0 proves that the list really moved.
    topRow = list->indexAt(QPoint(2, 2)).row();
    QVERIFY(topRow > 0);
  }

  // Finds hidden widgets too and returns null when no widget has the name. Use shown to ask
  // whether the user can see it.
  [[nodiscard]] QWidget *named(const QString &suffix) const {
    return window->findChild<QWidget *>(QStringLiteral("things-") + suffix);
  }
  // Tells whether a part is on screen. isVisible is false when an ancestor is hidden, so a label
  // on a page that is not current counts as hidden, as does a name that matches nothing. Two
  // suffixes are special: the loading ring is looked up by type inside the loading page, and the
  // content is the list itself.
  [[nodiscard]] bool shown(const QString &suffix) const {
    if (suffix == QLatin1String("loading-ring")) {
      // The loading page must exist here, shown or not, because the result of named is used
      // without a null check.
      const auto *ring = named(QStringLiteral("loading"))->findChild<ProgressRing *>();
      return ring && ring->isVisible();
    }
    if (suffix == QLatin1String("content")) return list->isVisible();
    const QWidget *w = named(suffix);
    return w && w->isVisible();
  }
  // Presses a button as a user would, with mouse events at its centre. The visibility check comes
  // first because QTest delivers events straight to the widget, and the suffix in the failure text
  // tells which step went wrong.
  void click(const QString &suffix) {
    auto *button = window->findChild<QPushButton *>(QStringLiteral("things-") + suffix);
    QVERIFY2(button && button->isVisible(), qPrintable(suffix));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }
};

// A delegate that asks for `height` on every row but `tallRow`, which asks for `tallHeight`;
// `width` wide (0: as wide as the style's text).
class SizedDelegate : public QStyledItemDelegate {
 public:
  SizedDelegate(int height, int tallRow, int tallHeight, int width, QObject *parent)
      : QStyledItemDelegate(parent), m_height(height), m_tallRow(tallRow), m_tallHeight(tallHeight), m_width(width) {}

  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    // A width of 0 falls back to the base class, which measures the row's own text. A fixed width
    // makes a row too wide whatever its text is.
    const int width = m_width > 0 ? m_width : QStyledItemDelegate::sizeHint(option, index).width();
    return {width, index.row() == m_tallRow ? m_tallHeight : m_height};
  }

 private:
  int m_height;
  int m_tallRow;
  int m_tallHeight;
  int m_width;
};

// A delegate that paints its text itself, elided to the row, and asks for the row the view gives.
class PaintedDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
    // The width is the one the view offers, so a long text never widens the row. The height is one
    // line of text plus 8 pixels.
    return {option.rect.width(), option.fontMetrics.height() + 8};
  }

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    // Insets the text by 8 pixels on both sides and elides it to that same inner width: a row 240
    // pixels wide leaves 224. Eliding to the full row width instead would let the text run past
    // the inset.
    const QRect room = option.rect.adjusted(8, 0, -8, 0);
    painter->drawText(room, Qt::AlignVCenter, option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, room.width()));
  }
};

// A surface that fills itself with one colour and, when given one, draws a square of another.
class PaintedSurface : public QWidget {
 public:
  PaintedSurface(QColor background, QColor mark) : m_background(background), m_mark(mark) { resize(120, 80); }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    // A default constructed QColor is invalid, which is how a test asks for no mark. The square
    // spans 40 to 70 across and 20 to 50 down, so it lies wholly inside the 120 by 80 surface.
    if (m_mark.isValid()) painter.fillRect(QRect(40, 20, 30, 30), m_mark);
  }

 private:
  QColor m_background;
  QColor m_mark;
};

// Wider than a row in the 240 pixel window of the layout test, so it has to be elided, wrapped or
// reported. The list, tree and table cases put it in a single row, which makes the reported
// position predictable.
const QString kLongText = QStringLiteral("一段很长很长的说明文字，远远超过这一行能放下的宽度，必须省略或换行才能看全");

}  // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the table
// for the slot of the same name. The tests build their own widgets and share nothing but the theme
// and animation setting, so they do not depend on each other's order.
class KitStateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs once before the tests. Sizes and colours depend on the theme, so it is applied before a
  // widget is made. With animations off, a check straight after a step need not wait for one to
  // finish.
  void initTestCase() {
    applyTheme(*qApp, Theme::application());
    setAnimationsEnabled(false);
  }

  // The shared words are the ones the screens and their tests look for, byte for byte.
  void sharedTextsAreTheWordsTheScreensSay_data() {
    // The expected column spells the words out again and does not call the texts functions, so a
    // change of wording fails here. Other tests look for the literal words too, such as "重试" on
    // the retry buttons.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("retry") << texts::retry() << QStringLiteral("重试");
    QTest::newRow("cancel") << texts::cancel() << QStringLiteral("取消");
    QTest::newRow("close") << texts::close() << QStringLiteral("关闭");
    QTest::newRow("ok") << texts::ok() << QStringLiteral("确定");
    QTest::newRow("remove") << texts::remove() << QStringLiteral("删除");
    // The ending is the single ellipsis character, so three separate full stops would fail the
    // comparison.
    QTest::newRow("saving") << texts::savingShort() << QStringLiteral("保存中…");
    QTest::newRow("session expired") << texts::sessionExpired() << QStringLiteral("登录已过期，请重新登录");
    QTest::newRow("sign in again") << texts::signInAgainSentence() << QStringLiteral("登录状态已失效，请重新登录。");
    QTest::newRow("context changed") << texts::contextChanged() << QStringLiteral("当前单位或身份已变化，请返回");
  }
  void sharedTextsAreTheWordsTheScreensSay() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
  }
  void theStateViewsErrorSaysTheSharedRetry() {
    StateView view(QStringLiteral("shared"), new QLabel);
    view.showError(QStringLiteral("加载失败"));
    // The view holds more buttons than the error's, such as the one of the empty state, and
    // findChildren returns hidden ones as well. The check therefore searches them by text and does
    // not take the first.
    const auto buttons = view.findChildren<QPushButton *>();
    QVERIFY(std::any_of(buttons.begin(), buttons.end(),
                        [](const QPushButton *b) { return b->text() == QStringLiteral("重试"); }));
  }

  // Each row runs steps on a list scrolled to its middle and checks what shows. Whenever the rows
  // show they are the same rows at the same scroll position.
  void transitions_data() {
    // The shown column is complete: a part that is not listed must be hidden. The retry button of
    // the band is the exception, since it is expected whenever the band is. The message column is
    // the text of the empty or error state and stays empty in Content, even under a band.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<StateView::State>("state");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("retries");
    QTest::addColumn<QString>("message");
    using S = StateView::State;
    QTest::newRow("refresh keeps the rows, ring after the delay")
        << QStringList{"refresh", "wait"} << S::Content << QStringList{"content", "refreshing"} << 0 << QString();
    QTest::newRow("refresh ends") << QStringList{"refresh", "wait", "refresh-off"} << S::Content
                                  << QStringList{"content"} << 0 << QString();
    // The refresh ends 1 ms before the ring is due and then a whole delay passes. A wait that
    // outlived its refresh would show the ring here.
    QTest::newRow("a fast refresh never shows its ring")
        << QStringList{"refresh", "almost", "refresh-off", "wait"} << S::Content << QStringList{"content"} << 0
        << QString();
    QTest::newRow("failure band above the rows")
        << QStringList{"refresh", "wait", "refresh-off", "band"} << S::Content
        << QStringList{"content", "content-error"} << 0 << QString();
    QTest::newRow("band retry, refresh, rows back without the band")
        << QStringList{"band", "content-retry", "refresh", "wait", "refresh-off", "clear-band"} << S::Content
        << QStringList{"content"} << 1 << QString();
    // Pressing the band's button only asks for a retry. The band goes when the caller clears it,
    // so during the retry it stands beside the refresh ring.
    QTest::newRow("band stays while the retry runs")
        << QStringList{"band", "content-retry", "refresh", "wait"} << S::Content
        << QStringList{"content", "content-error", "refreshing"} << 1 << QString();
    QTest::newRow("first load: nothing before the delay") << QStringList{"loading", "almost"} << S::Loading
                                                          << QStringList{"loading"} << 0 << QString();
    // "almost" and "tick" add up to exactly kRingDelay, so the ring must be there at the delay
    // itself and not a moment later. The row before it stops 1 ms earlier and expects no ring.
    QTest::newRow("first load: ring after the delay") << QStringList{"loading", "almost", "tick"} << S::Loading
                                                      << QStringList{"loading", "loading-ring"} << 0 << QString();
    QTest::newRow("a fast first answer never shows the ring")
        << QStringList{"loading", "almost", "content", "wait"} << S::Content << QStringList{"content"} << 0 << QString();
    QTest::newRow("first load error, retry") << QStringList{"loading", "error", "retry"} << S::Error
                                             << QStringList{"error", "retry"} << 1 << QStringLiteral("加载失败");
    QTest::newRow("first load error, then rows") << QStringList{"loading", "error", "loading", "content"} << S::Content
                                                 << QStringList{"content"} << 0 << QString();
    // No time passes after the last step, yet the loading ring is expected at once. The delay was
    // already used up during the refresh, so going from a visible refresh ring to loading must not
    // blank the ring for another delay.
    QTest::newRow("loading drops the band and the ring")
        << QStringList{"band", "refresh", "wait", "loading"} << S::Loading << QStringList{"loading", "loading-ring"} << 0
        << QString();
    // The band is set while the loading page covers the rows. It must be kept and appear when the
    // content does, not be dropped by the change of state.
    QTest::newRow("a later load shows its band with the rows")
        << QStringList{"loading", "band", "content"} << S::Content << QStringList{"content", "content-error"} << 0
        << QString();
    // Long enough to need several lines in the 480 pixel window, so the layout check at the end of
    // transitions sees whether the error page, the empty page and the band wrap it unclipped.
    const QString longText = QStringLiteral("服务暂时无法访问，可能是网络连接中断或服务正在维护，请检查网络后重试，如果问题持续存在请联系管理员处理");
    QTest::newRow("first load error, long text") << QStringList{"loading", "error:" + longText} << S::Error
                                                 << QStringList{"error", "retry"} << 0 << longText;
    QTest::newRow("empty, long reason") << QStringList{"empty:" + longText} << S::Empty << QStringList{"empty"} << 0 << longText;
    QTest::newRow("band, long text") << QStringList{"band:" + longText} << S::Content
                                     << QStringList{"content", "content-error"} << 0 << QString();
    QTest::newRow("empty: nothing here yet") << QStringList{"empty:暂无内容"} << S::Empty << QStringList{"empty"} << 0
                                             << QStringLiteral("暂无内容");
    // A refresh and a band are active when the empty state arrives. Both must be gone afterwards,
    // including from isRefreshing and contentError.
    QTest::newRow("empty: no matches for the filter")
        << QStringList{"refresh", "band", "empty:没有符合筛选条件的结果"} << S::Empty << QStringList{"empty"} << 0
        << QStringLiteral("没有符合筛选条件的结果");
  }

  void transitions() {
    QFETCH(QStringList, steps);
    QFETCH(StateView::State, state);
    QFETCH(QStringList, shown);
    QFETCH(int, retries);
    QFETCH(QString, message);
    StateFixture f;
    // Reports a breach of the model's contract as a test failure. It is declared after the
    // fixture, so it is destroyed before the model it watches.
    QAbstractItemModelTester tester(&f.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    f.showScrolled();
    // Attached after the list is set up, so it counts only the requests that come from the steps.
    QSignalSpy retry(f.view, &StateView::retryRequested);
    // The test's own record of what isRefreshing should return at the end. It follows the refresh
    // steps and is cleared by the first-load states, while the content and band steps leave it
    // alone.
    bool refreshing = false;
    for (const QString &step : std::as_const(steps)) {
      // A first-load state ends a refresh.
      if (step == QLatin1String("loading") || step.startsWith(QLatin1String("error")) || step.startsWith(QLatin1String("empty:"))) {
        refreshing = false;
      }
      // The assignment inside the argument updates the record and passes the same value to the
      // view. Steps that carry a text after a colon pass the rest on: mid(5) drops "band:" and
      // mid(6) drops "error:" or "empty:". An unknown step fails, so a typing error in the table
      // cannot pass as a step that does nothing.
      if (step == QLatin1String("refresh")) f.view->setRefreshing(refreshing = true);
      else if (step == QLatin1String("refresh-off")) f.view->setRefreshing(refreshing = false);
      else if (step == QLatin1String("wait")) f.clock.advance(StateView::kRingDelay);
      else if (step == QLatin1String("almost")) f.clock.advance(StateView::kRingDelay - 1ms);
      else if (step == QLatin1String("tick")) f.clock.advance(1ms);
      else if (step == QLatin1String("band")) f.view->showContentError(QStringLiteral("暂时无法获取最新内容"));
      else if (step.startsWith(QLatin1String("band:"))) f.view->showContentError(step.mid(5));
      else if (step == QLatin1String("clear-band")) f.view->clearContentError();
      else if (step == QLatin1String("loading")) f.view->showLoading();
      else if (step == QLatin1String("content")) f.view->showContent();
      else if (step == QLatin1String("error")) f.view->showError(QStringLiteral("加载失败"));
      else if (step.startsWith(QLatin1String("error:"))) f.view->showError(step.mid(6));
      else if (step.startsWith(QLatin1String("empty:"))) f.view->showEmpty(step.mid(6));
      else if (step == QLatin1String("retry") || step == QLatin1String("content-retry")) f.click(step);
      else QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
    // Lets posted layout and show events run, so that the visibility and layout checks see the
    // settled window.
    QCoreApplication::processEvents();
    QCOMPARE(f.view->state(), state);
    QCOMPARE(f.view->message(), message);
    QCOMPARE(retry.size(), retries);
    // Walks the full set of parts and not only the expected ones, so a part left over from an
    // earlier state is caught as well as one that failed to appear.
    for (const QString &name : {"content", "loading", "loading-ring", "empty", "error", "retry", "refreshing",
                                "content-error", "content-retry"}) {
      const bool expected = shown.contains(name) || (name == QLatin1String("content-retry") && shown.contains("content-error"));
      // The failure text gives the actual condition: "empty shown" means that the empty page is
      // visible although this row does not list it.
      QVERIFY2(f.shown(name) == expected, qPrintable(name + (expected ? QStringLiteral(" hidden") : QStringLiteral(" shown"))));
    }
    QCOMPARE(f.view->isRefreshing(), refreshing);
    QCOMPARE(f.view->contentError().isEmpty(), !shown.contains("content-error"));
    VERIFY_LAYOUT(f.window.get());
    // Turns the row's name into part of a file name by replacing each run of other characters with
    // one hyphen. "first load error, retry" becomes "first-load-error-retry".
    const QString tag = QString::fromUtf8(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    test::grabPicture(f.window.get(), QStringLiteral("kit-state-%1.png").arg(tag));
    // While another page covers the list there is no visible position to compare, so the remaining
    // checks apply to the content rows of the table only.
    if (!shown.contains("content")) return;
    // Same rows, same place, whatever stood above them.
    QTRY_COMPARE(f.list->verticalScrollBar()->value(), f.scrolledTo);
    QCOMPARE(f.model.rowCount(), kRows);
    QCOMPARE(f.list->indexAt(QPoint(2, 2)).row(), f.topRow);
  }

  // The band comes without taking the focus from the rows; Tab reaches its "重试" in reading order,
  // and when the band goes the focus goes on to the rows.
  void bandLeavesTheFocusAndIsReachedByTab() {
    StateFixture f;
    f.showScrolled();
    // Focus needs an active window, and activation can arrive after exposure, which is why the
    // next line retries.
    f.list->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(f.list->hasFocus());
    f.view->showContentError(QStringLiteral("暂时无法获取最新内容"));
    QCoreApplication::processEvents();
    QVERIFY(f.list->hasFocus());
    QCOMPARE(f.named(QStringLiteral("content-error"))->accessibleName().isEmpty(), false);

    // Starting from the field above the view, one Tab must land on the band's button before the
    // rows, which is the order on screen.
    f.search->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(f.search, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.named(QStringLiteral("content-retry")));
    QSignalSpy retry(f.view, &StateView::retryRequested);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(retry.size(), 1);
    // The focused button disappears here. The focus must move on to the rows and not back to the
    // search field or nowhere.
    f.view->clearContentError();
    QCOMPARE(QApplication::focusWidget(), f.list);
    // One step back from the rows reaches the search field, which shows that the hidden button has
    // left the Tab order.
    QTest::keyClick(f.list, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), f.search);
  }

  // "重试" of a failed first load: the focus waits on the view while loading and lands on the rows
  // when they come, or on "重试" again when the load fails again.
  void firstLoadRetryKeepsTheFocusOnTheView_data() {
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("rows come") << true;
    QTest::newRow("fails again") << false;
  }
  void firstLoadRetryKeepsTheFocusOnTheView() {
    QFETCH(bool, succeeds);
    StateFixture f;
    // Shown without scrolling, because this test begins with a first load and never compares
    // positions.
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.view->showLoading();
    f.view->showError(QStringLiteral("加载失败"));
    f.search->setFocus(Qt::MouseFocusReason);
    // With the error page up the list is hidden and takes no part in the Tab order, so the first
    // stop after the search field is the error's button.
    QTest::keyClick(f.search, Qt::Key_Tab);
    QWidget *retryButton = f.named(QStringLiteral("retry"));
    QCOMPARE(QApplication::focusWidget(), retryButton);
    QVERIFY(!retryButton->accessibleName().isEmpty());
    // Stands in for a screen that starts loading when asked to. Both ends live in the same thread,
    // so the slot runs inside the key press and the state is already Loading on the next line.
    connect(f.view, &StateView::retryRequested, f.view, &StateView::showLoading);
    QTest::keyClick(retryButton, Qt::Key_Space);
    QCOMPARE(f.view->state(), StateView::State::Loading);
    // The button that had the focus is now on a hidden page. The view itself holds the focus in
    // the meantime, which is what lets it pass the focus on when the answer comes.
    QCOMPARE(QApplication::focusWidget(), f.view);
    if (succeeds) {
      f.view->showContent();
      QCOMPARE(QApplication::focusWidget(), f.list);
    } else {
      // The error page brings back the same button, so the pointer taken before the retry can be
      // compared again.
      f.view->showError(QStringLiteral("加载失败"));
      QCOMPARE(QApplication::focusWidget(), retryButton);
    }
  }

  // A screen shows its state on every change: showing the page that is already shown leaves the
  // focus on the control that has it.
  void showingTheShownPageAgainKeepsTheFocus() {
    // Uses its own window and not the fixture, because the content needs two controls that can
    // take the focus. The second one has it, so a jump to the first control of the content would
    // be noticed.
    QWidget window;
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    auto *first = new QPushButton(QStringLiteral("一"), content);
    auto *second = new QPushButton(QStringLiteral("二"), content);
    row->addWidget(first);
    row->addWidget(second);
    auto *view = new StateView(QStringLiteral("same"), content, &window);
    (new QVBoxLayout(&window))->addWidget(view);
    window.show();
    // QApplication::focusWidget needs an active window, and being exposed is not enough for that.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    second->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(second->hasFocus());
    view->showContent();
    QCOMPARE(QApplication::focusWidget(), second);
  }

  // The texts are labels named after the key, so that a page's tests read them.
  // A short page shown over a tall hidden one asks for its own height alone, and a switch asks again.
  void shownPageStackAsksForTheShownPage() {
    // A plain QStackedWidget asks for the largest of its pages, which would be 1600 pixels here
    // with the tall page hidden. The stack under test must answer for the current page alone, and
    // the first page added is the current one.
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    auto *stack = new ShownPageStack(&host);
    column->addWidget(stack);
    auto *shortPage = new QLabel(QStringLiteral("正在加载"));
    auto *tallPage = new QWidget;
    tallPage->setMinimumHeight(1600);
    stack->addWidget(shortPage);
    stack->addWidget(tallPage);
    QVERIFY2(stack->sizeHint().height() < 100, qPrintable(QString::number(stack->sizeHint().height())));
    QVERIFY(stack->minimumSizeHint().height() < 100);
    stack->setCurrentWidget(tallPage);
    // The hint must change with the switch itself, before the host is shown or an event runs.
    QCOMPARE(stack->minimumSizeHint().height(), 1600);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The host learns of the new minimum through its layout. Its hint includes the layout's
    // margins, hence "at least" and not an exact height.
    QTRY_VERIFY(host.minimumSizeHint().height() >= 1600);
  }

  void textsAreNamedAfterTheKey() {
    StateFixture f;
    const auto text = [&f](const char *suffix) {
      const auto *label = f.window->findChild<QLabel *>(QStringLiteral("things-") + QLatin1String(suffix));
      return label ? label->text() : QStringLiteral("(none)");
    };
    f.view->showEmpty(QStringLiteral("暂无内容"));
    QCOMPARE(text("empty-text"), QStringLiteral("暂无内容"));
    f.view->showError(QStringLiteral("加载失败"));
    QCOMPARE(text("error-text"), QStringLiteral("加载失败"));
    f.view->showContent();
    f.view->showContentError(QStringLiteral("暂时无法获取最新内容"));
    QCOMPARE(text("content-error-text"), QStringLiteral("暂时无法获取最新内容"));
  }

  // A page that keeps its own names: only the text on screen answers to the message name, so a
  // lookup by it reads what the user reads, whichever state came before.
  void pageNamesFollowTheShownText_data() {
    // errorFirst puts an error with another text before the state under test. That leaves an error
    // label with old words behind, which must no longer answer to the message name.
    QTest::addColumn<bool>("errorFirst");
    QTest::addColumn<bool>("showError");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << false << false << QStringLiteral("暂无文件");
    QTest::newRow("error") << false << true << QStringLiteral("无权访问");
    QTest::newRow("empty after an error") << true << false << QStringLiteral("暂无文件");
    QTest::newRow("error after an error") << true << true << QStringLiteral("无权访问");
  }
  void pageNamesFollowTheShownText() {
    QFETCH(bool, errorFirst);
    QFETCH(bool, showError);
    QFETCH(QString, shown);
    StateFixture f;
    // Only the names given here replace those built from the key. The empty and the error page
    // share one message name, so the name has to move to whichever label is on screen.
    f.view->setPageNames({.message = QStringLiteral("things-state-text"),
                          .contentError = QStringLiteral("things-inline-error"),
                          .contentErrorText = QStringLiteral("things-inline-error-text"),
                          .contentRetry = QStringLiteral("things-inline-retry")});
    if (errorFirst) f.view->showError(QStringLiteral("服务繁忙"));
    if (showError) {
      f.view->showError(shown);
    } else {
      f.view->showEmpty(shown);
    }
    const QList<QLabel *> named = f.window->findChildren<QLabel *>(QStringLiteral("things-state-text"));
    // findChildren includes hidden labels, so a count of one proves that the label of the other
    // page does not carry the name at the same time.
    QCOMPARE(named.size(), 1);
    QCOMPARE(named.first()->text(), shown);
    f.view->showContent();
    f.view->showContentError(QStringLiteral("暂时无法获取最新内容"));
    QCOMPARE(f.window->findChild<QLabel *>(QStringLiteral("things-inline-error-text"))->text(),
             QStringLiteral("暂时无法获取最新内容"));
    QVERIFY(f.window->findChild<QWidget *>(QStringLiteral("things-inline-error")));
    QVERIFY(f.window->findChild<QPushButton *>(QStringLiteral("things-inline-retry")));
  }

  // A section's own title and button names follow the state shown, whichever came before, and a
  // state without a title shows none.
  void titleAndActionFollowTheShownState_data() {
    QTest::addColumn<bool>("errorFirst");
    QTest::addColumn<bool>("showError");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("action");
    QTest::newRow("empty with a title") << false << false << QStringLiteral("暂无设备") << QStringLiteral("刷新");
    QTest::newRow("error with a title") << false << true << QStringLiteral("数据暂不可用") << QStringLiteral("重试");
    QTest::newRow("empty after an error") << true << false << QStringLiteral("暂无设备") << QStringLiteral("刷新");
    QTest::newRow("error without a title") << false << true << QString() << QStringLiteral("重试");
  }
  void titleAndActionFollowTheShownState() {
    QFETCH(bool, errorFirst);
    QFETCH(bool, showError);
    QFETCH(QString, title);
    QFETCH(QString, action);
    StateFixture f;
    // The empty and the error page share these names too, so one lookup serves both branches
    // below.
    f.view->setPageNames({.message = QStringLiteral("things-state-text"),
                          .title = QStringLiteral("things-state-title"),
                          .action = QStringLiteral("things-state-action")});
    // The title and the button are checked with isVisible, which needs a window on screen.
    f.showScrolled();
    QSignalSpy retried(f.view, &StateView::retryRequested);
    QSignalSpy acted(f.view, &StateView::emptyActionRequested);
    // Leaves an old title on the error page, so the "empty after an error" row would find the
    // wrong words or a second label if the names did not follow the state.
    if (errorFirst) f.view->showError(QStringLiteral("服务繁忙"), texts::retry(), QStringLiteral("旧的标题"));
    if (showError) {
      // The two calls differ in their arguments: the empty state takes an icon before the action's
      // text, the error state does not.
      f.view->showError(QStringLiteral("加载失败"), action, title);
    } else {
      f.view->showEmpty(QStringLiteral("没有数据"), Icon::Info, action, title);
    }
    const QList<QLabel *> titles = f.window->findChildren<QLabel *>(QStringLiteral("things-state-title"));
    QCOMPARE(titles.size(), 1);
    QCOMPARE(titles.first()->text(), title);
    // A state without a title still has its one label under the name, with an empty text and
    // hidden, so it takes no line above the message.
    QCOMPARE(titles.first()->isVisible(), !title.isEmpty());
    const QList<QPushButton *> buttons = f.window->findChildren<QPushButton *>(QStringLiteral("things-state-action"));
    QCOMPARE(buttons.size(), 1);
    QVERIFY(buttons.first()->isVisible());
    QCOMPARE(buttons.first()->text(), action);
    // The button has the same name in both states but a different meaning. On an error it must
    // emit retryRequested, on the empty state emptyActionRequested, and the other signal must stay
    // silent.
    buttons.first()->click();
    QCOMPARE(retried.size(), showError ? 1 : 0);
    QCOMPARE(acted.size(), showError ? 0 : 1);
  }

  // The empty state's button ("清除搜索") shows only with a label and asks once per press.
  void emptyActionShowsWithItsLabel() {
    StateFixture f;
    f.showScrolled();
    QSignalSpy asked(f.view, &StateView::emptyActionRequested);
    // Found before the first showEmpty, so the button exists from the start and only its
    // visibility and text change. The same pointer serves for both calls below.
    auto *action = f.window->findChild<QPushButton *>(QStringLiteral("things-empty-action"));
    QVERIFY(action);
    f.view->showEmpty(QStringLiteral("未找到相关文件"), Icon::Search, QStringLiteral("清除搜索"));
    QVERIFY(action->isVisible());
    QCOMPARE(action->text(), QStringLiteral("清除搜索"));
    action->click();
    QCOMPARE(asked.size(), 1);
    // The second call gives no label, so the one from the first call must not be carried over.
    f.view->showEmpty(QStringLiteral("暂无文件"));
    QVERIFY(!action->isVisible());
  }

  // A failure that can be tried again: shown with its text, hidden by an empty one, and "重试"
  // asks once per press.
  void retryRowShowsTheFailure() {
    QWidget window;
    auto *row = new RetryRow(QStringLiteral("uploads-error"), &window);
    (new QVBoxLayout(&window))->addWidget(row);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A row without a failure stays hidden even though its window is shown, so a page can place it
    // in a layout from the start.
    QVERIFY(!row->isVisible());
    QSignalSpy asked(row, &RetryRow::retryRequested);
    row->showError(QStringLiteral("服务繁忙"));
    QVERIFY(row->isVisible());
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("uploads-error-text"))->text(), QStringLiteral("服务繁忙"));
    auto *retry = window.findChild<QPushButton *>(QStringLiteral("uploads-error-retry"));
    // The lookup by name and the accessor must give the same button, so a page may use either.
    QCOMPARE(retry, row->retryButton());
    QCOMPARE(retry->text(), QStringLiteral("重试"));
    retry->click();
    QCOMPARE(asked.size(), 1);
    row->showError(QString());
    QVERIFY(!row->isVisible());
  }

  // A card that names what failed: the title above the text, error or neutral colours, the page's
  // own action text; a later row without a title drops the old one; long lines wrap unclipped.
  void retryRowTitleColoursAndAction_data() {
    // The length of the title also picks the layout case: above 20 characters the test uses the
    // long failure text and a window 320 pixels wide instead of 480. Only the last row is that
    // long.
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("action");
    QTest::newRow("error with a title") << false << QStringLiteral("档案暂时无法加载") << QStringLiteral("重新加载");
    QTest::newRow("notice with a title") << true << QStringLiteral("档案信息待更新") << QStringLiteral("重试");
    QTest::newRow("error without a title") << false << QString() << QStringLiteral("重试");
    QTest::newRow("long title, narrow row")
        << false << QStringLiteral("档案暂时无法加载，请稍后在网络恢复后重新加载档案目录与资料")
        << QStringLiteral("重新加载");
  }
  void retryRowTitleColoursAndAction() {
    const QString kLongFailure = QStringLiteral("服务暂时无法访问，可能是网络连接中断或服务正在维护，请检查网络后重试");
    QFETCH(bool, notice);
    QFETCH(QString, title);
    QFETCH(QString, action);
    QWidget window;
    // Names the parts one by one, where the other constructor derives "-text" and "-retry" names
    // from a single key.
    auto *row = new RetryRow({.band = QStringLiteral("archive"),
                              .text = QStringLiteral("archive-message"),
                              .retry = QStringLiteral("archive-action"),
                              .title = QStringLiteral("archive-title")},
                             &window);
    (new QVBoxLayout(&window))->addWidget(row);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // An earlier failure with a title of its own. In the row without a title, the next call must
    // hide this one and not leave it above the new text.
    row->showError(QStringLiteral("旧的失败"), QStringLiteral("旧的标题"));
    // Called only for a differing text, so the rows that expect "重试" check the row's default and
    // the others check the replacement. The later showError or showNotice must leave the chosen
    // text in place.
    if (action != texts::retry()) row->setRetryText(action);
    if (notice) {
      row->showNotice(QStringLiteral("正在更新"), title);
    } else {
      row->showError(title.size() > 20 ? kLongFailure : QStringLiteral("服务繁忙"), title);
    }
    QVERIFY(row->isVisible());
    // Resized after the texts are set, so that the labels have to wrap again at the new width
    // before the layout is checked.
    window.resize(title.size() > 20 ? 320 : 480, 200);
    QCoreApplication::processEvents();
    VERIFY_LAYOUT(&window);
    QCOMPARE(row->isError(), !notice);
    auto *titleLabel = window.findChild<QLabel *>(QStringLiteral("archive-title"));
    QCOMPARE(titleLabel->isVisible(), !title.isEmpty());
    if (!title.isEmpty()) QCOMPARE(titleLabel->text(), title);
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("archive-message"))->text(), notice ? QStringLiteral("正在更新")
                                                                                    : title.size() > 20
                                                                                        ? kLongFailure
                                                                                        : QStringLiteral("服务繁忙"));
    // The title leads the name that a screen reader announces. An empty title is a prefix of every
    // name, so this line tells something only for the rows that have one.
    QVERIFY(row->accessibleName().startsWith(title));
    auto *button = window.findChild<QPushButton *>(QStringLiteral("archive-action"));
    QCOMPARE(button->text(), action);
    QCOMPARE(button->accessibleName(), action);
  }

  // The rings and bands carry names for screen readers.
  void ringsAndBandsHaveAccessibleNames() {
    StateFixture f;
    f.showScrolled();
    f.view->setRefreshing(true);
    f.view->showContentError(QStringLiteral("暂时无法获取最新内容"));
    // One advance after both calls brings up the refresh ring beside the band, so both can be
    // looked up in the same state.
    f.clock.advance(StateView::kRingDelay);
    QCOMPARE(f.named(QStringLiteral("refreshing"))->accessibleName(), QStringLiteral("正在刷新"));
    QCOMPARE(f.named(QStringLiteral("refreshing"))->findChild<ProgressRing *>()->accessibleName(), QStringLiteral("正在刷新"));
    QCOMPARE(f.named(QStringLiteral("content-error"))->findChild<QFrame *>()->accessibleName(),
             QStringLiteral("暂时无法获取最新内容"));
    QCOMPARE(f.named(QStringLiteral("content-retry"))->accessibleName(), QStringLiteral("重试"));
    f.view->showLoading();
    // Passes the delay again, because showLoading begins a state with its own ring.
    f.clock.advance(StateView::kRingDelay);
    QCOMPARE(f.named(QStringLiteral("loading"))->accessibleName(), QStringLiteral("正在加载"));
    QVERIFY(!f.named(QStringLiteral("loading"))->findChild<ProgressRing *>()->accessibleName().isEmpty());
  }

  // The layout check on painted rows: it must catch a row lower than its delegate asks for, a row
  // wider than a viewport that cannot scroll sideways and text wider than its row that nothing
  // elides, and pass the same rows done right.
  void layoutCheckOfPaintedRows_data() {
    // The fixture column picks a setup by its prefix and sometimes an exact name. The fault column
    // is a part of the expected report, and an empty one means that the check must find nothing.
    // Positions in a report read [row,column].
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("fault");
    QTest::newRow("rows as tall as their delegate asks") << "fitting" << QString();
    // Uniform rows all take the last row's height.
    QTest::newRow("uniform rows lower than one row asks") << "uniform-clipped" << "[1,0]: item 24 px high, its delegate asks for 60";
    QTest::newRow("row wider than the viewport") << "too-wide" << "outside the viewport";
    QTest::newRow("wide row in a view that scrolls sideways") << "too-wide-scrolls" << QString();
    // A list's rows are as wide as its widest text: without sideways scrolling it is cut, not elided.
    QTest::newRow("long text in a list that cannot scroll sideways") << "list-long" << "outside the viewport";
    QTest::newRow("long text, the view elides") << "long-elided" << QString();
    QTest::newRow("long text, no elision") << "long-not-elided" << "[1,0]: text needs";
    QTest::newRow("long text, wrapped") << "list-wrapped" << QString();
    QTest::newRow("long text painted, elision declared") << "painted-declared" << QString();
    QTest::newRow("long text painted, nothing declared") << "painted-undeclared" << "not elided";
    // This tree gets no object name, so the report calls it by its class, while the other views
    // are reported as "rows". The row counts from the parent: [1,0] is the second child.
    QTest::newRow("tree: expanded child too long") << "tree-child" << "QTreeView[1,0]: text needs";
    QTest::newRow("tree: collapsed child too long") << "tree-collapsed" << QString();
    // Row 150 holds the long text but lies far below the viewport, and the check looks at the rows
    // in sight. The next case scrolls to it and expects the same text to be reported.
    QTest::newRow("long text out of sight") << "flat-far" << QString();
    QTest::newRow("long text scrolled into sight") << "flat-far-scrolled" << "rows[150,0]: text needs";
    QTest::newRow("table: long cell, the view elides") << "table-elided" << QString();
    QTest::newRow("table: long cell, no elision") << "table-not-elided" << "[1,1]: text needs";
  }
  void layoutCheckOfPaintedRows() {
    QFETCH(QString, fixture);
    QFETCH(QString, fault);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    QStringListModel strings(QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
    QAbstractItemModelTester stringsTester(&strings, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStandardItemModel tree;
    QAbstractItemModelTester treeTester(&tree, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemView *view = nullptr;
    QStringList many;
    for (int i = 0; i < 200; ++i) many << QStringLiteral("第 %1 行").arg(i);
    // One long row among short ones, far enough down to be out of sight in a window 300 pixels
    // high.
    many[150] = kLongText;
    QStringListModel manyRows(many);
    QAbstractItemModelTester manyTester(&manyRows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStandardItemModel table(3, 2);
    QAbstractItemModelTester tableTester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
    if (fixture.startsWith(QLatin1String("table"))) {
      for (int row = 0; row < 3; ++row) {
        table.setItem(row, 0, new QStandardItem(QStringLiteral("%1").arg(row)));
        table.setItem(row, 1, new QStandardItem(row == 1 ? kLongText : QStringLiteral("短")));
      }
      auto *tableView = new QTableView(&window);
      tableView->setObjectName(QStringLiteral("rows"));
      // Without wrapping, a long cell stays on one line and must be elided or reported.
      tableView->setWordWrap(false);
      tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      // The columns share the width of the viewport, so no cell reaches outside it and the only
      // possible fault is text wider than its cell.
      tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
      if (fixture == QLatin1String("table-not-elided")) tableView->setTextElideMode(Qt::ElideNone);
      tableView->setModel(&table);
      view = tableView;
    } else if (fixture.startsWith(QLatin1String("flat-far"))) {
      auto *flat = new QTreeView(&window);
      flat->setObjectName(QStringLiteral("rows"));
      flat->setHeaderHidden(true);
      // Without the branch decoration the text has the whole row, as in a flat list.
      flat->setRootIsDecorated(false);
      flat->setTextElideMode(Qt::ElideNone);
      flat->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      flat->setModel(&manyRows);
      view = flat;
    } else if (fixture.startsWith(QLatin1String("tree"))) {
      auto *treeView = new QTreeView(&window);
      treeView->setHeaderHidden(true);
      treeView->setTextElideMode(Qt::ElideNone);
      treeView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      tree.appendRow(new QStandardItem(QStringLiteral("甲")));
      auto *parent = new QStandardItem(QStringLiteral("乙"));
      parent->appendRow(new QStandardItem(QStringLiteral("子项")));
      parent->appendRow(new QStandardItem(kLongText));
      tree.appendRow(parent);
      treeView->setModel(&tree);
      // A collapsed parent leaves its children without a place in the view, so the same long child
      // is reported only when expanded.
      if (fixture == QLatin1String("tree-child")) treeView->expandAll();
      view = treeView;
    } else if (fixture.startsWith(QLatin1String("long")) || fixture.startsWith(QLatin1String("painted"))) {
      // A flat list in a tree view: its one column is as wide as the viewport, so the text must fit it.
      auto *flat = new QTreeView(&window);
      flat->setObjectName(QStringLiteral("rows"));
      flat->setHeaderHidden(true);
      flat->setRootIsDecorated(false);
      flat->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      // Set on row 1 before the model is attached, so the view measures the long text in its first
      // layout. This is the row that the expected "[1,0]" refers to.
      strings.setData(strings.index(1), kLongText);
      flat->setModel(&strings);
      // Item views elide on the right by default. Turning that off is the only difference between
      // this case and "long-elided".
      if (fixture == QLatin1String("long-not-elided")) flat->setTextElideMode(Qt::ElideNone);
      if (fixture.startsWith(QLatin1String("painted"))) {
        auto *delegate = new PaintedDelegate(flat);
        if (fixture == QLatin1String("painted-declared")) delegate->setProperty(test::kElidesProperty, true);
        flat->setItemDelegate(delegate);
      }
      view = flat;
    } else {
      auto *list = new QListView(&window);
      list->setObjectName(QStringLiteral("rows"));
      list->setModel(&strings);
      view = list;
      if (fixture == QLatin1String("fitting")) {
        list->setItemDelegate(new SizedDelegate(24, 1, 60, 0, list));
      } else if (fixture == QLatin1String("uniform-clipped")) {
        list->setUniformItemSizes(true);
        list->setItemDelegate(new SizedDelegate(24, 1, 60, 0, list));
      } else if (fixture.startsWith(QLatin1String("too-wide"))) {
        // Rows of 900 pixels in a 240 pixel window. Whether that is a fault depends on the scroll
        // bar policy alone: with scrolling as needed the user can reach the rest, with the bar
        // always off it is cut.
        list->setItemDelegate(new SizedDelegate(24, -1, 24, 900, list));
        list->setHorizontalScrollBarPolicy(fixture.endsWith(QLatin1String("scrolls")) ? Qt::ScrollBarAsNeeded
                                                                                    : Qt::ScrollBarAlwaysOff);
      } else if (fixture == QLatin1String("list-long")) {
        strings.setData(strings.index(1), kLongText);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      } else if (fixture == QLatin1String("list-wrapped")) {
        // Wrapped rows are measured at the viewport's width and take the lines they need.
        strings.setData(strings.index(1), kLongText);
        list->setWordWrap(true);
        list->setTextElideMode(Qt::ElideNone);
        // Adjust lays the rows out again when the list is resized. The text is then wrapped for
        // the final width and not for the one the list had before it was shown.
        list->setResizeMode(QListView::Adjust);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      }
    }
    column->addWidget(view);
    window.resize(240, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    if (fixture == QLatin1String("flat-far-scrolled")) {
      // Scrolling comes after the window is exposed, when the rows have their places. The event
      // pass that follows lets the view settle before its visible rows are examined.
      view->scrollTo(manyRows.index(150), QAbstractItemView::PositionAtCenter);
      QCoreApplication::processEvents();
    }
    const QString faults = test::describeLayoutFaults(test::layoutFaults(&window));
    if (fault.isEmpty()) {
      QVERIFY2(faults.isEmpty(), qPrintable(faults));
    } else {
      // Only a part of the report has to match, so the exact pixel counts of a text, which depend
      // on the font, stay out of the table.
      QVERIFY2(faults.contains(fault), qPrintable(QStringLiteral("expected \"%1\", got: %2").arg(fault, faults)));
    }
  }

  // The picture check of painted surfaces: blank or missing its marker colour fails.
  void pictureCheck_data() {
    // markers are colours that the picture must contain, and an empty list asks only that it is
    // not blank.
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("mark");
    QTest::addColumn<QList<QColor>>("markers");
    QTest::addColumn<QString>("fault");
    const QColor white(Qt::white);
    const QColor accent(0x0f, 0x76, 0x6e);
    QTest::newRow("blank") << white << QColor() << QList<QColor>{} << "blank picture";
    QTest::newRow("drawn") << white << accent << QList<QColor>{} << QString();
    QTest::newRow("drawn with its marker") << white << accent << QList<QColor>{accent} << QString();
    // Differs from the drawn colour by 3, 3 and 2 in red, green and blue, so the comparison has to
    // allow a small distance and not demand equal pixels.
    QTest::newRow("drawn, marker near enough") << white << accent << QList<QColor>{QColor(0x12, 0x73, 0x70)} << QString();
    // The first marker is present and the second is not. The report must name the absent colour,
    // so finding one marker is not enough.
    QTest::newRow("marker missing") << white << accent << QList<QColor>{accent, QColor(Qt::red)} << "#ff0000";
    // The marker's colour fills the whole surface, so a search for it alone would succeed. A
    // picture of one colour must still count as blank.
    QTest::newRow("blank in the marker's colour") << accent << QColor() << QList<QColor>{accent} << "blank picture";
  }
  void pictureCheck() {
    QFETCH(QColor, background);
    QFETCH(QColor, mark);
    QFETCH(QList<QColor>, markers);
    QFETCH(QString, fault);
    PaintedSurface surface(background, mark);
    surface.show();
    QVERIFY(QTest::qWaitForWindowExposed(&surface));
    // grab renders the widget through its paintEvent into a picture of its own, so the desktop
    // around the window plays no part.
    const QString found = test::pictureFault(surface.grab().toImage(), markers);
    if (fault.isEmpty()) {
      QVERIFY2(found.isEmpty(), qPrintable(found));
      // The macro fails the test on a fault, so it can run only for the pictures that are expected
      // to pass. The faulty ones are checked through the returned text.
      VERIFY_PICTURE(&surface, markers);
    } else {
      QVERIFY2(found.contains(fault), qPrintable(found));
    }
    // A null image has no pixels to examine and must be reported in its own words. It does not
    // depend on the table, so it is repeated for every row.
    QVERIFY(test::pictureFault(QImage()).contains(QStringLiteral("no picture")));
  }
};

// The class declares Q_OBJECT inside a .cpp file, so the moc output has to be included after it.
// Qt Test finds the slots through that meta-object.
VELTRO_TEST_MAIN(KitStateTest)
#include "kit_state_test.moc"

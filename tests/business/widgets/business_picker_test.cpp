// The object picker dialog (search, titles told apart, no match), the object select field that
// opens it, the search action, and the timeline's order and layout.
#include "test_main.h"

#include "await_task.h"
#include "layout_walker.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/dialog_host.h"
#include "kit/navigator.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace veltro;
using namespace veltro::business;

namespace {

// Code and location become keys only when given, so outlet("3", "Boiler Stack", "FQ-01") has no
// "location" at all instead of an empty one. The widgets thus meet rows with absent fields.
Json outlet(const QString &id, const QString &name, const QString &code = {}, const QString &location = {}) {
  Json row = {{"type", "outlet"}, {"id", id.toStdString()}, {"name", name.toStdString()}};
  if (!code.isEmpty()) row["code"] = code.toStdString();
  if (!location.isEmpty()) row["location"] = location.toStdString();
  return row;
}

// An option's id is the type prefix plus the row's own id: row "2" becomes "outlet:2", and that
// combined form is what the picker answers and what the tests compare.
EnterpriseObjectOptions optionsOf(const QList<Json> &rows) {
  EnterpriseObjectOptions options;
  for (const Json &row : rows) {
    options.append({QStringLiteral("outlet:") + QString::fromStdString(row.at("id").get<std::string>()), row});
  }
  return options;
}

// The rows are chosen so that a query can tell them apart: "排口" is in the first two names, "西厂区"
// is only a location, and the third row is the only one with Latin letters in its name and has no
// location.
EnterpriseObjectOptions sampleOptions() {
  return optionsOf({outlet("1", "废水总排口", "DW001", "东厂区"), outlet("2", "雨水排口", "YS01", "西厂区"),
                    outlet("3", "Boiler Stack", "FQ-01")});
}

// The date is taken as Json and not as text, so a case can pass null for an event without a date.
EnterpriseTimelineEvent timelineEvent(const QString &name, const Json &date) {
  EnterpriseTimelineEvent e;
  e.name = name;
  e.date = date;
  return e;
}

}  // namespace

// Runs every case in a fresh window holding a navigator with one home page. Dialogs opened for
// that page are looked up below m_window, which is why the helpers there must be built before any
// picker is started.
class BusinessPickerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  void init() {
    // Without animations the checks need not wait out transitions of pages and dialogs.
    kit::setAnimationsEnabled(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 700);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The navigator is made without a parent; adding it to the layout of m_window hands it over,
    // so deleting the window deletes it too.
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    m_home = new QWidget;
    m_home->setLayout(new QVBoxLayout);
    m_navigator->push(m_home);
    m_window->show();
    // The focus and visibility checks depend on a window that is really on screen. A failure here
    // keeps the test function from running.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  // Deleting the window first ends its widgets; the event pass then delivers what was posted
  // meanwhile, so it does not reach the next case.
  void cleanup() {
    m_window.reset();
    QCoreApplication::processEvents();
  }

  void theSearchFiltersAtOnce_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");
    const QStringList all{QStringLiteral("outlet:1"), QStringLiteral("outlet:2"), QStringLiteral("outlet:3")};
    QTest::newRow("empty") << QString() << all;
    QTest::newRow("blanks only") << QStringLiteral("   ") << all;
    // The name stands before the code in the row, yet the code is typed first: each word is sought
    // by itself and both must be found.
    QTest::newRow("two words in any order") << QStringLiteral("DW001 废水") << QStringList{QStringLiteral("outlet:1")};
    QTest::newRow("latin case") << QStringLiteral("boiler fq-01") << QStringList{QStringLiteral("outlet:3")};
    // "西厂区" is the location of outlet 2 and in no name or code, so a search over titles alone
    // would find nothing.
    QTest::newRow("only in the subtitle") << QStringLiteral("西厂区") << QStringList{QStringLiteral("outlet:2")};
    QTest::newRow("shared fragment") << QStringLiteral("排口") << QStringList{QStringLiteral("outlet:1"), QStringLiteral("outlet:2")};
    QTest::newRow("nothing") << QStringLiteral("不存在") << QStringList{};
  }

  // The dialog is built but not shown, and the results are compared straight after the text goes
  // in, with no waiting. A delay before filtering would therefore make these rows fail.
  void theSearchFiltersAtOnce() {
    QFETCH(QString, query);
    QFETCH(QStringList, ids);
    EnterpriseObjectPickerDialog dialog(QStringLiteral("选择排口"), {}, sampleOptions());
    QCOMPARE(dialog.searchField()->objectName(), QStringLiteral("enterprise-object-search"));
    // Typed where QTest can type it; Chinese goes in as an input method would commit it.
    bool ascii = true;
    // One character at or above 0x80 switches the whole query to insert(). An empty query stays
    // ascii and types nothing, which leaves the unfiltered list.
    for (QChar c : query) ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
      QTest::keyClicks(dialog.searchField()->lineEdit(), query);
    } else {
      dialog.searchField()->lineEdit()->insert(query);
    }
    // The comparison includes the order: hits keep the order of the options, as "排口" giving
    // outlet:1 before outlet:2 shows.
    QCOMPARE(dialog.shownIds(), ids);
    QCOMPARE(dialog.showsNoMatch(), ids.isEmpty());
    // With no hit there is no row 0 to read. Otherwise row 0 belongs to the filtered list: for
    // "西厂区" it is outlet:2, not the first option.
    if (!ids.isEmpty()) {
      // Each entry carries its automation key.
      const QModelIndex first = dialog.listView()->model()->index(0, 0);
      QCOMPARE(first.data(EnterpriseObjectOptionModel::KeyRole).toString(), QStringLiteral("enterprise-object-option-") + ids.first());
    }
  }

  // The two rows share name and code and have no location, so only the id differs. The model has
  // to make their titles differ while still starting with the name.
  void twinsAreToldApartAndEachAnswersItsOwnId() {
    const EnterpriseObjectOptions twins = optionsOf({outlet("7", "1号排口", "DW7"), outlet("8", "1号排口", "DW7")});
    EnterpriseObjectOptionModel model({}, twins);
    const QString a = model.index(0, 0).data(EnterpriseObjectOptionModel::TitleRole).toString();
    const QString b = model.index(1, 0).data(EnterpriseObjectOptionModel::TitleRole).toString();
    QVERIFY(a != b);
    QVERIFY(a.startsWith(QStringLiteral("1号排口")));

    // Keyboard: Down moves to the second twin, Enter chooses it.
    auto *dialog = new EnterpriseObjectPickerDialog(QStringLiteral("选择"), {}, twins, m_home);
    auto state = test::startTask(kit::showDialog<QString>(dialog));
    QTRY_VERIFY(dialog->isVisible());
    // The keys below are sent to the search field, so the test waits until the dialog has given it
    // the focus.
    QTRY_COMPARE(QApplication::focusWidget(), dialog->searchField()->lineEdit());
    // The first entry is already current when the dialog opens. One Down therefore lands on
    // outlet:8; with nothing current it would land on outlet:7.
    QTest::keyClick(dialog->searchField()->lineEdit(), Qt::Key_Down);
    QTest::keyClick(dialog->searchField()->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(state->done);
    // The outer value is there once the task is done; the inner optional holds the chosen id or
    // nothing.
    QCOMPARE(state->value->value_or(QString()), QStringLiteral("outlet:8"));
  }

  void closingWithoutAChoiceAnswersNone_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << QStringLiteral("close");
    QTest::newRow("escape") << QStringLiteral("escape");
  }

  void closingWithoutAChoiceAnswersNone() {
    QFETCH(QString, how);
    auto state = test::startTask(showEnterpriseObjectPicker(m_home, {}, {}, QStringLiteral("选择")));
    QDialog *dialog = nullptr;
    // The task opens the dialog in its own time, so the lookup is repeated until it succeeds. The
    // inner parentheses mark the assignment as intended.
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("enterprise-object-picker"))));
    // No option at all: the search field and "未找到匹配对象".
    QVERIFY(static_cast<EnterpriseObjectPickerDialog *>(dialog)->showsNoMatch());
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("enterprise-object-empty"))->text(), QStringLiteral("未找到匹配对象"));
    if (how == QStringLiteral("close")) {
      auto *close = dialog->findChild<QToolButton *>(QStringLiteral("enterprise-object-picker-close"));
      QCOMPARE(close->toolTip(), QStringLiteral("关闭"));
      close->click();
    } else {
      // Escape goes to whichever widget holds the focus, the way a real key press would, and not
      // to the dialog directly.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    QTRY_VERIFY(state->done);
    // The task did finish with a value, but the inner optional is empty: closing is an answer of
    // "none", not a missing answer.
    QVERIFY(!state->value->has_value());
  }

  // Keeps apart what the field reports, what value() gives and what it displays: a pick changes
  // the first two at once, while the title waits for setSelectedId().
  void theSelectFieldFollowsTheCallersId() {
    QStringList reported;
    int formChanges = 0;
    auto *select = new EnterpriseObjectSelect(
        QStringLiteral("排口"), std::nullopt, {}, sampleOptions(), [&reported](const QString &id) { reported << id; },
        [](const std::optional<QString> &value) -> std::optional<QString> {
          if (!value) return QStringLiteral("请选择排口");
          return std::nullopt;
        });
    m_home->layout()->addWidget(select);
    connect(select, &EnterpriseObjectSelect::changed, this, [&formChanges] { ++formChanges; });
    QCOMPARE(select->shownTitle(), QStringLiteral("请选择"));
    QVERIFY(select->shownSubtitle().isEmpty());
    // Validation only when the form asks.
    QVERIFY(select->error().isEmpty());
    // validate() both returns the verdict and stores the validator's text; a validator that gives
    // nullopt means the value is accepted.
    QVERIFY(!select->validate());
    QCOMPARE(select->error(), QStringLiteral("请选择排口"));

    auto pick = test::startTask(select->pick());
    EnterpriseObjectPickerDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<EnterpriseObjectPickerDialog *>()));
    // choose() stands in for the user's click and ends the dialog with that id, which lets pick()
    // go on.
    dialog->choose(QStringLiteral("outlet:2"));
    QTRY_VERIFY(pick->done);
    QCOMPARE(reported, QStringList{QStringLiteral("outlet:2")});
    QCOMPARE(formChanges, 1);
    QCOMPARE(select->value(), std::optional<QString>(QStringLiteral("outlet:2")));
    // The pick alone cleared the earlier "请选择排口"; no second validate() was called.
    QVERIFY(select->error().isEmpty());
    // What it shows follows the caller: until the id comes back it still shows the old one.
    QCOMPARE(select->shownTitle(), QStringLiteral("请选择"));
    select->setSelectedId(QStringLiteral("outlet:2"));
    // The title joins name and code with " · ", and the location goes to the subtitle.
    QCOMPARE(select->shownTitle(), QStringLiteral("雨水排口 · YS01"));
    QCOMPARE(select->shownSubtitle(), QStringLiteral("西厂区"));
    // An id that names no option shows "请选择".
    select->setSelectedId(QStringLiteral("outlet:404"));
    QCOMPARE(select->shownTitle(), QStringLiteral("请选择"));
  }

  void aSelectWithoutCallbackOrPageIgnoresThePicker() {
    // The id names a real option and options exist, so the absent callback is the only thing that
    // can keep the picker shut.
    auto *disabled = new EnterpriseObjectSelect(QStringLiteral("排口"), QStringLiteral("outlet:1"), {}, sampleOptions());
    m_home->layout()->addWidget(disabled);
    QTest::mouseClick(disabled->findChild<QWidget *>(QStringLiteral("enterprise-object-select-box")), Qt::LeftButton);
    // The events are let through before looking, since a dialog that opens a moment later would
    // otherwise be missed.
    test::settle();
    QVERIFY(!m_window->findChild<EnterpriseObjectPickerDialog *>());

    // The page goes away while the dialog is open: the answer is dropped.
    QStringList reported;
    auto *select = new EnterpriseObjectSelect(QStringLiteral("排口"), std::nullopt, {}, sampleOptions(),
                                              [&reported](const QString &id) { reported << id; });
    m_home->layout()->addWidget(select);
    auto pick = test::startTask(select->pick());
    EnterpriseObjectPickerDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<EnterpriseObjectPickerDialog *>()));
    // pick() is still waiting for the dialog here. It has to finish even so, without touching the
    // deleted field or calling its callback.
    delete select;
    QTRY_VERIFY(pick->done);
    QVERIFY(reported.isEmpty());
  }

  // The starting text decides the form: an empty one gives the folded button, "泵" gives the open
  // field.
  void theSearchActionUnfoldsAndReportsEmptyBeforeFolding() {
    QStringList queries;
    EnterpriseSearchAction closedAction(QString(), QStringLiteral("查找当前设备记录"),
                                        [&queries](const QString &q) { queries << q; });
    QVERIFY(!closedAction.isOpen());
    auto *open = closedAction.findChild<QToolButton *>(QStringLiteral("daily-search-open"));
    QCOMPARE(open->toolTip(), QStringLiteral("查找当前设备记录"));

    EnterpriseSearchAction action(QStringLiteral("泵"), QStringLiteral("查找当前设备记录"),
                                  [&queries](const QString &q) { queries << q; });
    QVERIFY(action.isOpen());
    QCOMPARE(action.searchField()->text(), QStringLiteral("泵"));
    // The cursor is at the end of the starting text, so the insertion gives "泵站" and is reported
    // as one whole query.
    action.searchField()->lineEdit()->insert(QStringLiteral("站"));
    QCOMPARE(queries.last(), QStringLiteral("泵站"));
    action.findChild<QToolButton *>(QStringLiteral("daily-search-close"))->click();
    // Closing reports an empty query; without it the caller would go on filtering by "泵站" with no
    // field on show.
    QCOMPARE(queries.last(), QString());
    QVERIFY(!action.isOpen());
  }

  void thePickerHoldsItsShapeAtBothSizes_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }

  void thePickerHoldsItsShapeAtBothSizes() {
    QFETCH(QSize, size);
    m_window->resize(size);
    // The window system may apply a new size later than the call, so the size is awaited before
    // the dialog is measured against it.
    QTRY_COMPARE(m_window->size(), size);
    QList<Json> rows;
    // Even rows get the long name and every third row has no location, so row 6 has both traits.
    // The codes are padded to three digits, as in DW006, and 40 rows are more than the dialog can
    // show at once.
    for (int i = 1; i <= 40; ++i) {
      rows << outlet(QString::number(i), i % 2 ? QStringLiteral("废水排放口") : QStringLiteral("一号锅炉废气排放口（脱硫脱硝后）"),
                     QStringLiteral("DW%1").arg(i, 3, 10, QLatin1Char('0')), i % 3 ? QStringLiteral("东厂区") : QString());
    }
    auto state = test::startTask(showEnterpriseObjectPicker(m_home, {}, optionsOf(rows), QStringLiteral("选择排口")));
    EnterpriseObjectPickerDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<EnterpriseObjectPickerDialog *>()));
    QTRY_VERIFY(dialog->isVisible());
    test::settle();
    // The dialog may take 80% of the window height, plus one pixel for rounding: 577 of 720 or 481
    // of 600.
    QVERIFY(dialog->height() <= size.height() * 0.8 + 1);
    VERIFY_LAYOUT(m_window.get());
    test::grabPicture(m_window.get(), QStringLiteral("business_object_picker_%1x%2.png").arg(size.width()).arg(size.height()));
    // The dialog is closed and its task awaited so that neither is left running when cleanup()
    // deletes the window.
    QTest::keyClick(dialog->searchField()->lineEdit(), Qt::Key_Escape);
    QTRY_VERIFY(state->done);
  }

  // ---- Timeline ----

  void timelineOrder_data() {
    // The expected lists hold positions in the given events, in display order. {1, 2, 0} for
    // "2024-03-05", "2024", "2024-03" means the year first, then the month, then the day: a
    // shorter text sorts before a longer one that begins with it.
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<int>("set");
    QTest::newRow("bare dates as texts") << QList<int>{1, 2, 0} << 0;
    QTest::newRow("instants, zone-less read as UTC+8") << QList<int>{1, 0} << 1;
    QTest::newRow("undated last, given order kept") << QList<int>{1, 3, 0, 2} << 2;
    QTest::newRow("same date keeps the given order") << QList<int>{0, 1} << 3;
  }

  void timelineOrder() {
    QFETCH(QList<int>, expected);
    QFETCH(int, set);
    QList<EnterpriseTimelineEvent> events;
    if (set == 0) {
      events = {timelineEvent("c", "2024-03-05"), timelineEvent("a", "2024"), timelineEvent("b", "2024-03")};
    } else if (set == 1) {
      // 10:00 UTC+8 wall time is 02:00Z, so it comes after 01:30Z whatever the machine's zone.
      events = {timelineEvent("late", "2024-03-05 10:00"), timelineEvent("early", "2024-03-05T01:30:00Z")};
    } else if (set == 2) {
      // Null and "待定" both go behind the real dates and keep their order there, so positions 0 and
      // 2 follow 1 and 3.
      events = {timelineEvent("none", nullptr), timelineEvent("dated", "2024-03-05T10:00:00Z"), timelineEvent("待定", "待定"),
                timelineEvent("later", "2024-03-06")};
    } else {
      events = {timelineEvent("first", "2024-03-05"), timelineEvent("second", "2024-03-05")};
    }
    QCOMPARE(enterpriseTimelineOrder(events), expected);
  }

  void timelineDatesAndLayout() {
    // A text that is no date is dated for its marker and shown unchanged.
    QVERIFY(enterpriseTimelineIsDated(timelineEvent("x", "待定")));
    QCOMPARE(enterpriseTimelineDateLine(timelineEvent("x", "待定")), QStringLiteral("待定"));
    // 23:30Z plus eight hours is 07:30 on the next day, so the line shows 7 May and not the 6 May
    // of the text.
    QCOMPARE(enterpriseTimelineDateLine(timelineEvent("x", "2024-05-06T23:30:00Z")), QStringLiteral("2024-05-07"));
    QCOMPARE(enterpriseTimelineDateLine(timelineEvent("x", nullptr)), QStringLiteral("日期未记录"));
    QCOMPARE(enterpriseTimelineDateLine(timelineEvent("x", "   ")), QStringLiteral("日期未记录"));
    EnterpriseTimelineEvent shown = timelineEvent("x", "2024-01-01");
    // A display date wins over the event's own date, even though that one is valid.
    shown.displayDate = QStringLiteral("今天");
    QCOMPARE(enterpriseTimelineDateLine(shown), QStringLiteral("今天"));

    QList<EnterpriseTimelineEvent> four{timelineEvent("a", "2024"), timelineEvent("b", "2025"), timelineEvent("c", "2026"), timelineEvent("d", "2027")};
    // Four events need a width of 720; one pixel less stacks them.
    QVERIFY(EnterpriseTimeline::sideBySide(four, 720));
    QVERIFY(!EnterpriseTimeline::sideBySide(four, 719));
    QList<EnterpriseTimelineEvent> five = four;
    // With five events no width helps, and below an extra widget on one of only two events has the
    // same effect.
    five << timelineEvent("e", "2028");
    QVERIFY(!EnterpriseTimeline::sideBySide(five, 5000));
    QList<EnterpriseTimelineEvent> withExtra{timelineEvent("a", "2024"), timelineEvent("b", "2025")};
    withExtra[1].extra = new QLabel(QStringLiteral("extra"));
    QVERIFY(!EnterpriseTimeline::sideBySide(withExtra, 5000));
    // No timeline took this label over, so the test has to delete it.
    delete withExtra[1].extra;

    auto *timeline = new EnterpriseTimeline(four);
    m_home->layout()->addWidget(timeline);
    // 800 lies above the limit of 720 and 500 below it. The layout may follow the resize later, so
    // both outcomes are awaited.
    timeline->resize(800, 200);
    QTRY_VERIFY(timeline->isSideBySide());
    timeline->resize(500, 400);
    QTRY_VERIFY(!timeline->isSideBySide());
    // After switching layouts there is still one view per event, none left over from the first
    // arrangement.
    QCOMPARE(timeline->eventViews().size(), 4);

    EnterpriseTimeline empty({});
    QCOMPARE(empty.findChild<QLabel *>(QStringLiteral("enterprise-timeline-empty"))->text(), QStringLiteral("暂无已记录事件"));
  }

 private:
  // Owns the whole widget tree. The two pointers below only point into it and are set anew by
  // init().
  std::unique_ptr<QWidget> m_window;
  kit::Navigator *m_navigator = nullptr;
  QWidget *m_home = nullptr;
};

VELTRO_TEST_MAIN(BusinessPickerTest)
#include "business_picker_test.moc"

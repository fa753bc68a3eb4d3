// The record browser's state: the shown list (recording records, date range, outlets, search,
// unread), its order, the unread count, grouping and its labels, and the selection. Runs with the
// machine's zone set to New York: business dates are UTC+8 calendar days whatever the zone.

#include "records/controllers/record_browser_state.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace veltro;
using namespace veltro::records;

namespace {

Json daily(const char *id, const char *date, const char *outletId, const char *outletName) {
  return Json{{"id", id},
              {"objectType", "outlet"},
              {"objectId", outletId},
              {"objectName", outletName},
              {"generationKey", std::string("daily:") + id},
              {"documentPresentation", {{"recordPeriod", "daily"}, {"recordDate", date}, {"periodStart", std::string(date) + "T00:00:00+08:00"}}},
              {"periodSnapshot", {{"recordPeriod", "daily"}, {"recordDate", date}, {"recordLifecycle", "closed"}}}};
}

QList<Json> sample() {
  return {
      daily("d1", "2024-05-01", "o1", "废水总排口"),
      Json{{"id", "p1"},
           {"objectType", "equipment"},
           {"objectId", "e1"},
           {"objectName", "1号风机"},
           {"objectSnapshot", {{"outletId", "o2"}, {"outletName", "雨水排口"}}},
           {"generationKey", "run:1"},
           {"periodStart", "2024-05-01T22:00:00+08:00"},
           {"periodEnd", "2024-05-02T06:00:00+08:00"}},
      Json{{"id", "m1"}, {"title", "巡检记录"}, {"occurredAt", "2024-04-30T16:30:00Z"}, {"unread", true}, {"hasAbnormality", true},
           {"objectType", "equipment"}, {"objectId", "e1"}, {"objectName", "1号风机"}, {"status", "draft"}},
      Json{{"id", "live"}, {"generationKey", "daily:live"}, {"recordLifecycle", "recording"}, {"unread", true},
           {"objectType", "outlet"}, {"objectId", "o1"}, {"occurredAt", "2024-05-03T08:00:00+08:00"}},
      Json{{"id", "undated"}, {"title", "无日期记录"}},
  };
}

QStringList shownIds(const RecordBrowserState &state) {
  QStringList ids;
  for (int index : state.shown()) ids.append(state.entries().at(index).id);
  return ids;
}

}  // namespace

class RecordBrowserStateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void recordingRecordsAreListedOnRequest() {
    RecordBrowserState state;
    state.setRecords(sample());
    // Sorted by their key, descending; "null" (no time at all) sorts before the dated ones.
    QCOMPARE(shownIds(state), (QStringList{"undated", "p1", "d1", "m1"}));
    // The unread record that is still recording has no dot and is not counted.
    QCOMPARE(state.unreadCount(), 1);
    state.setShowRecording(true);
    QCOMPARE(shownIds(state), (QStringList{"undated", "live", "p1", "d1", "m1"}));
    QCOMPARE(state.unreadCount(), 1);
  }

  void dateRanges_data() {
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("the daily record's day") << QDate(2024, 5, 1) << QDate(2024, 5, 1) << QStringList{"p1", "d1", "m1"};
    QTest::newRow("a week ending that day") << QDate(2024, 4, 25) << QDate(2024, 5, 1) << QStringList{"p1", "d1", "m1"};
    // The production period reaches into 2 May; 16:30Z on 30 April is 00:30 on 1 May in UTC+8.
    QTest::newRow("only the next day") << QDate(2024, 5, 2) << QDate(2024, 5, 2) << QStringList{"p1"};
    QTest::newRow("30 April") << QDate(2024, 4, 30) << QDate(2024, 4, 30) << QStringList{};
  }

  void dateRanges() {
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QStringList, ids);
    RecordBrowserState state;
    state.setRecords(sample());
    state.setRange(RecordDateRange{first, last});
    QCOMPARE(shownIds(state), ids);  // the undated record is hidden while a range is set
    QCOMPARE(state.dateLabel(), first.toString(Qt::ISODate) + QStringLiteral(" 至 ") + last.toString(Qt::ISODate));
  }

  void presetsCountUtc8Days() {
    // 20:00 UTC on 1 May is already 2 May in UTC+8 (and still 1 May in New York).
    const QDateTime now(QDate(2024, 5, 1), QTime(20, 0), Qt::UTC);
    QCOMPARE(recordDatePresetRange(RecordDatePreset::today, now), (RecordDateRange{QDate(2024, 5, 2), QDate(2024, 5, 2)}));
    QCOMPARE(recordDatePresetRange(RecordDatePreset::week, now), (RecordDateRange{QDate(2024, 4, 26), QDate(2024, 5, 2)}));
    QCOMPARE(recordDatePresetRange(RecordDatePreset::month, now), (RecordDateRange{QDate(2024, 4, 3), QDate(2024, 5, 2)}));
  }

  void outletsSearchAndUnread() {
    RecordBrowserState state;
    state.setRecords(sample());
    state.setOutlets({QStringLiteral("o2")});
    QCOMPARE(shownIds(state), QStringList{"p1"});
    QCOMPARE(state.outletLabel(), QStringLiteral("1个排口"));
    state.clearFilters();
    QCOMPARE(state.outletLabel(), QStringLiteral("全部排口"));
    // The search is not trimmed and ignores case; it also reads the object name.
    state.setQuery(QStringLiteral("1号风机"));
    QCOMPARE(shownIds(state), (QStringList{"p1", "m1"}));
    state.setUnreadOnly(true);
    QCOMPARE(shownIds(state), QStringList{"m1"});
    QCOMPARE(state.unreadCount(), 1);  // counted before the unread filter
    state.setQuery(QStringLiteral("无日期 "));
    QCOMPARE(shownIds(state), QStringList{});
    QCOMPARE(state.unreadCount(), 0);
  }

  void groupingAndLabels() {
    RecordBrowserState state;
    state.setRecords(sample());
    QCOMPARE(state.groupingLabel(), QStringLiteral("按排口/设备分组"));
    const QList<RecordBrowserGroup> groups = state.groups();
    QStringList keys;
    for (const RecordBrowserGroup &group : groups) keys.append(group.key);
    // In the order of their first record; a record without an object is a group of its own.
    QCOMPARE(keys, (QStringList{":undated", "equipment:e1", "outlet:o1"}));
    QCOMPARE(groups[1].title, QStringLiteral("雨水排口 · 1号风机"));
    QCOMPARE(groups[1].entries.size(), 2);
    state.setRecords({daily("d9", "2024-05-01", "o1", "废水总排口")});
    QCOMPARE(state.groupingLabel(), QStringLiteral("按排口分组"));
    state.setRecords({});
    QCOMPARE(state.groupingLabel(), QStringLiteral("按设备分组"));
  }

  void titlesAndStates() {
    const RecordBrowserEntry d1 = RecordBrowserState::entryOf(sample()[0]);
    QVERIFY2(d1.title.startsWith(QStringLiteral("2024-05-01｜")), qPrintable(d1.title));
    QCOMPARE(d1.tableState, QStringLiteral("已日结"));
    QCOMPARE(d1.source, QStringLiteral("自动记录"));
    const RecordBrowserEntry m1 = RecordBrowserState::entryOf(sample()[2]);
    QCOMPARE(m1.tableState, QStringLiteral("含异常"));
    QCOMPARE(m1.stateText, QStringLiteral("草稿"));
    QCOMPARE(m1.source, QStringLiteral("人工记录"));
    const RecordBrowserEntry p1 = RecordBrowserState::entryOf(sample()[1]);
    QCOMPARE(p1.outletNames, QStringLiteral("雨水排口"));
    QVERIFY2(p1.title.startsWith(QStringLiteral("2024-05-01 22:00 — ")), qPrintable(p1.title));
    // Maps of the wrong kind leave a readable entry.
    const RecordBrowserEntry odd = RecordBrowserState::entryOf(Json{{"id", 7}, {"periodSnapshot", "daily"}});
    QCOMPARE(odd.id, QStringLiteral("7"));
  }

  void selectionSurvivesFilters() {
    RecordBrowserState state;
    state.setRecords(sample());
    QSignalSpy selection(&state, &RecordBrowserState::selectionChanged);
    state.select(QStringLiteral("d1"));
    state.select(QStringLiteral("d1"));  // a long press never removes
    QCOMPARE(state.selected(), QStringList{"d1"});
    state.setQuery(QStringLiteral("巡检"));
    state.selectAllShown();
    QCOMPARE(state.selected(), (QStringList{"d1", "m1"}));  // the hidden one stays selected and counted
    state.toggle(QStringLiteral("d1"));
    QCOMPARE(state.selected(), QStringList{"m1"});
    QCOMPARE(state.selectedRecords().size(), 1);
    state.setRecords({});  // a selected id whose record is gone stays
    QCOMPARE(state.selected(), QStringList{"m1"});
    state.clearSelection();
    QVERIFY(!state.isSelecting());
    QCOMPARE(selection.count(), 4);
  }
};

VELTRO_TEST_MAIN(RecordBrowserStateTest)
#include "record_browser_state_test.moc"

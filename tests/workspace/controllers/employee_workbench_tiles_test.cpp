// The rules behind the workbench's tiles: the work status chip, routine tiles, record notes, the
// personal cases per filter, responsibility titles, actions and gap owners, and the duty cards.
#include "workspace/controllers/employee_workbench_tiles.h"
#include "test_main.h"

#include <QTest>

using namespace veltro;
using namespace veltro::workspace;

// The tone column of the chip table stores this enum through Qt's metatype system, and this line
// registers it for that. The macro specialises a global template, so it stays outside every
// namespace, takes the fully qualified name and comes before the first addColumn or QFETCH of the
// type.
Q_DECLARE_METATYPE(veltro::workspace::WorkStatusTone)

namespace {

// Parses a fresh task on each call. Tests rely on this when they change one field of their Json
// and call it again, since a task built earlier is not meant to follow later edits.
work::EnterpriseRoutineTask task(Json data) { return work::EnterpriseRoutineTask::fromJson(data); }

// A task with every field the record screen needs, so that it has no unavailable reason.
Json fillableTask() {
  // Sets neither state nor allowedActions, so a test adds the ones it is about. The period ends at
  // midnight +08:00, which is 2024-06-01T16:00Z; the overdue test depends on that moment.
  return Json{{"id", "t1"},
              {"objectType", "unit"},
              {"objectId", "u1"},
              {"responsibleUserId", 7},
              {"configurationRevision", 1},
              {"periodStart", "2024-06-01T00:00:00+08:00"},
              {"periodEnd", "2024-06-02T00:00:00+08:00"},
              {"expectedCount", 1}};
}

// Joins id and title because the same id can arrive in two lists with different titles: "c1/清理排口"
// is the task copy and "c1/审核副本" the review copy. A case without an id shows up as "/甲".
QStringList caseIds(const QList<work::EnterpriseCase> &cases) {
  QStringList out;
  for (const work::EnterpriseCase &item : cases) out << item.id() + QLatin1Char('/') + item.title();
  return out;
}

// Goes through dutyEntryTitle, so an expected list holds the titles a card would show, in the
// card's order.
QStringList entryTitles(const DutyCard &card) {
  QStringList out;
  for (const Json &entry : card.entries) out << dutyEntryTitle(entry);
  return out;
}

}  // namespace

// Slots ending in _data fill a table, and QTest runs the slot of the same name once per row; a
// slot without such a partner runs once. Most inputs start as Json and pass through the types' own
// fromJson, so these tests also depend on the key names used there.
class EmployeeWorkbenchTilesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void workStatusChip_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("overdue");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("label");
    QTest::addColumn<WorkStatusTone>("tone");
    // The overdue prefix depends on the state as well as the flag. Submitted work that is late
    // gets both the prefix and the Overdue tone, while the completed and cancelled rows carry the
    // same flag and keep their plain label and tone.
    QTest::newRow("submitted overdue") << "submitted" << true << "" << "逾期 · 已提交 · 待审核" << WorkStatusTone::Overdue;
    QTest::newRow("completed overdue") << "completed" << true << "" << "已完成" << WorkStatusTone::Done;
    QTest::newRow("closed with label") << "closed" << false << "已审核闭环" << "已审核闭环" << WorkStatusTone::Done;
    // A closed case takes its text from the given label. Without one the text turns doubtful, yet
    // the tone stays Done, so label and tone must not be derived from each other.
    QTest::newRow("closed without label") << "closed" << false << "" << "状态待确认" << WorkStatusTone::Done;
    // An unknown state discards the label it was given: "某标签" does not reach the chip.
    QTest::newRow("unknown state") << "odd" << false << "某标签" << "状态待确认" << WorkStatusTone::Muted;
    QTest::newRow("returned") << "returned" << false << "" << "未完成" << WorkStatusTone::Open;
    QTest::newRow("handling") << "handling" << false << "" << "处理中" << WorkStatusTone::InProgress;
    QTest::newRow("cancelled overdue") << "cancelled" << true << "" << "已取消" << WorkStatusTone::Cancelled;
  }
  void workStatusChip() {
    QFETCH(QString, state);
    QFETCH(bool, overdue);
    QFETCH(QString, given);
    QFETCH(QString, label);
    QFETCH(WorkStatusTone, tone);
    // A blank cell in the table becomes nullopt, meaning that no label was given. The table
    // therefore cannot express a label that is present but empty.
    const WorkStatus status = workStatus(state, overdue, given.isEmpty() ? std::nullopt : std::optional<QString>(given));
    QCOMPARE(status.label, label);
    QCOMPARE(status.tone, tone);
  }

  void workStatusColours() {
    QCOMPARE(workStatusColour(WorkStatusTone::Done), std::optional<quint32>(0xFF176B39));
    QCOMPARE(workStatusColour(WorkStatusTone::InProgress), std::optional<quint32>(0xFF0B57D0));
    QCOMPARE(workStatusColour(WorkStatusTone::Open), std::optional<quint32>(0xFF895200));
    // Muted has no colour of its own, so a caller has to be ready for an absent value and choose
    // what to draw then.
    QCOMPARE(workStatusColour(WorkStatusTone::Muted), std::nullopt);
  }

  void routineTitles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("shown");
    // The prefix is cut when the text before the separator is the task's own object name. With
    // "2号风机" as the object the same title stays whole, because the prefix then tells the reader
    // something new.
    QTest::newRow("prefix cut") << "1号风机 · 运行记录" << "1号风机" << "运行记录";
    QTest::newRow("other object") << "1号风机 · 运行记录" << "2号风机" << "1号风机 · 运行记录";
    // When nothing follows the prefix, the result is empty; there is no fallback to the full
    // title.
    QTest::newRow("only the prefix") << "1号风机 · " << "1号风机" << "";
    QTest::newRow("no object") << "运行记录" << "" << "运行记录";
  }
  void routineTitles() {
    QFETCH(QString, title);
    QFETCH(QString, object);
    QFETCH(QString, shown);
    QCOMPARE(routineDisplayTitle(task(Json{{"title", title.toStdString()}, {"objectName", object.toStdString()}})), shown);
  }

  void routineOpenables_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("openable");
    // A completed task opens for reading even though this row has no allowed action and a task
    // that lacks the fields for filling.
    QTest::newRow("completed without actions") << "completed" << QStringList() << false << true;
    QTest::newRow("on behalf only") << "pending" << QStringList{"fill_on_behalf"} << true << true;
    // The right to fill is not enough by itself. This task has only its id, state and actions, so
    // the fields the record screen needs are absent and it stays closed.
    QTest::newRow("unavailable reason") << "pending" << QStringList{"fill"} << false << false;
    QTest::newRow("no fill right") << "pending" << QStringList() << true << false;
  }
  void routineOpenables() {
    QFETCH(QString, state);
    QFETCH(QStringList, actions);
    QFETCH(bool, complete);
    QFETCH(bool, openable);
    // The complete column chooses between the full task and one with a bare id. State and actions
    // are then written in both cases, so rows differ just in what their columns say.
    Json data = complete ? fillableTask() : Json{{"id", "t1"}};
    data["state"] = state.toStdString();
    data["allowedActions"] = Json::array();
    for (const QString &action : actions) data["allowedActions"].push_back(action.toStdString());
    QCOMPARE(routineOpenable(task(data)), openable);
  }

  void routinePositionSegments() {
    // Both the full-width and the ASCII slash separate segments, blanks around a segment are
    // trimmed, and the empty piece after the last slash is dropped. That leaves two labels here
    // rather than three.
    QCOMPARE(routinePositionLabels(QStringLiteral("运维班／ 巡检岗 /")), QStringList({"运维班", "巡检岗"}));
    QCOMPARE(routinePositionLabels(QString()), QStringList());
  }

  void narrowTilesWaitForTheDueMoment() {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-06-01T10:00:00Z"), Qt::ISODate);
    Json data = fillableTask();
    data["state"] = "pending";
    data["overdue"] = true;
    data["dueAt"] = "2024-06-01T11:00:00Z";
    // The task's own overdue() repeats the flag from the data, whereas routineOverdueNow also
    // weighs the given time. With now at 10:00Z and the task due at 11:00Z they disagree; moving
    // the due time to 09:00Z makes the second one true as well.
    QVERIFY(task(data).overdue());
    QVERIFY(!routineOverdueNow(task(data), now));
    data["dueAt"] = "2024-06-01T09:00:00Z";
    QVERIFY(routineOverdueNow(task(data), now));
    // An unreadable due time falls back on the period's end.
    data["dueAt"] = "later";
    // The period's end is 2024-06-01T16:00Z, so a clock at 2024-06-03T00:00Z is past it and the
    // task counts as overdue.
    QVERIFY(routineOverdueNow(task(data), QDateTime::fromString(QStringLiteral("2024-06-03T00:00:00Z"), Qt::ISODate)));
  }

  void todayTaskTexts() {
    QCOMPARE(todayTasksTitle(QStringLiteral("completed")), QStringLiteral("已完成任务"));
    QCOMPARE(todayTasksTitle(QStringLiteral("total")), QStringLiteral("全部任务"));
    QCOMPARE(todayTasksEmptyText(QStringLiteral("completed")), QStringLiteral("当前筛选没有任务"));
    QCOMPARE(todayTasksEmptyText(QStringLiteral("maintenance")), QStringLiteral("当前没有维护保养提醒"));
    const work::EnterpriseWorkbench bench =
        work::EnterpriseWorkbench::fromJson(Json{{"businessEntries", Json::array({{{"id", "b1"}, {"kind", "maintenance"}}})}});
    // The reminder finds its entry by matching entryId against the id of a business entry. An id
    // that matches nothing and a reminder with no entryId both give an empty result, so callers
    // must check before using it.
    QVERIFY(todayMaintenanceEntry(bench, Json{{"entryId", "b1"}}));
    QVERIFY(!todayMaintenanceEntry(bench, Json{{"entryId", "b2"}}));
    QVERIFY(!todayMaintenanceEntry(bench, Json{{"title", "无来源"}}));
  }

  void recordNotes_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("note");
    QTest::newRow("draft") << R"({"status":"draft"})" << "草稿 · 可续填";
    QTest::newRow("abnormal") << R"({"status":"submitted","hasAbnormality":true})" << "含异常记录";
    QTest::newRow("plain") << R"({"status":"submitted"})" << "";
  }
  void recordNotes() {
    QFETCH(QString, record);
    QFETCH(QString, note);
    // No note and an empty note compare equal here, because value_or folds the absent one into an
    // empty string. The "plain" row hence proves just that nothing is shown.
    QCOMPARE(recordTileNote(Json::parse(record.toStdString())).value_or(QString()), note);
  }

  void generatedDraftShowsItsAutomaticState() {
    const Json record{{"status", "draft"}, {"generationKey", "g1"}, {"unread", true}};
    const std::optional<QString> note = recordTileNote(record);
    QVERIFY(note);
    // Pins down only that a generated, unread draft reads differently from one a person can go on
    // filling; the exact wording is left open. A failed QVERIFY returns from the slot, so the
    // check above protects this dereference.
    QVERIFY(*note != QStringLiteral("草稿 · 可续填"));
  }

  void pendingHideRequestMarksTheRecord() {
    const work::EnterpriseWorkbench bench = work::EnterpriseWorkbench::fromJson(Json{
        {"resourceRequests", Json::array({{{"resourceKind", "records"}, {"resourceId", "r1"}, {"state", "pending"}},
                                          {{"resourceKind", "records"}, {"resourceId", "r2"}, {"state", "rejected"}}})}});
    // Having a request for the record is not enough, its state counts too: r1 is marked because
    // its request is pending, while r2 has a rejected one and stays unmarked.
    QVERIFY(recordHidePending(bench, Json{{"id", "r1"}}));
    QVERIFY(!recordHidePending(bench, Json{{"id", "r2"}}));
  }

  void personalCasesPerFilter_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("cases");
    // Case c1 is both a task and a review. The merged list shows it once, at the place of the task
    // but with the review's title. The closed c2 is left out, and c3 follows since it appears only
    // among the reviews.
    QTest::newRow("全部") << 0 << QStringList{"c1/审核副本", "/甲", "/乙", "c3/审核台账"};
    QTest::newRow("例行") << 1 << QStringList();
    // A filter on a single list does no merging, so c1 keeps its task title here and its review
    // title in the next row.
    QTest::newRow("待办") << 3 << QStringList{"c1/清理排口", "/甲", "/乙"};
    QTest::newRow("待审") << 4 << QStringList{"c1/审核副本", "c3/审核台账"};
    // Reported cases come through unfiltered: both are closed and share the id c4, and still two
    // rows are expected.
    QTest::newRow("已上报") << 5 << QStringList{"c4/上报", "c4/上报"};
  }
  void personalCasesPerFilter() {
    QFETCH(int, filter);
    QFETCH(QStringList, cases);
    const work::EnterpriseWorkbench bench = work::EnterpriseWorkbench::fromJson(Json{
        {"myTasks", Json::array({{{"id", "c1"}, {"title", "清理排口"}, {"state", "assigned"}},
                                 {{"id", "c2"}, {"title", "已关"}, {"state", "closed"}},
                                 // Id-less cases are different cases, never one.
                                 {{"title", "甲"}, {"state", "assigned"}},
                                 {{"title", "乙"}, {"state", "assigned"}}})},
        {"myReviews", Json::array({{{"id", "c1"}, {"title", "审核副本"}, {"state", "submitted"}},
                                   {{"id", "c3"}, {"title", "审核台账"}, {"state", "submitted"}}})},
        {"reported", Json::array({{{"id", "c4"}, {"title", "上报"}, {"state", "closed"}},
                                  {{"id", "c4"}, {"title", "上报"}, {"state", "closed"}}})}});
    QCOMPARE(caseIds(personalCases(bench, filter)), cases);
  }

  void responsibilityTitles_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("resolving");
    QTest::addColumn<QString>("title");
    QTest::newRow("no name keys") << R"({"objectType":"file","objectId":"12"})" << false << "原件名称未取得";
    QTest::newRow("no name, reading") << R"({"objectType":"file","objectId":"12"})" << true << "正在读取原件名称";
    // A name that merely repeats the id tells the user nothing. Both "12" and "原件 #12" are treated
    // as missing, and the title falls back as if no name key were there.
    QTest::newRow("name is the id") << R"({"objectType":"file","objectId":"12","name":"12","objectName":"原件 #12"})" << false
                                    << "原件名称未取得";
    QTest::newRow("file name") << R"({"objectType":"file","objectId":"12","fileName":" 许可证.pdf "})" << false << "许可证.pdf";
    QTest::newRow("object") << R"({"objectType":"outlet","objectId":"o1","objectName":"1号排口"})" << false << "1号排口";
    // A row without any object gets the generic title, not the label of its business.
    QTest::newRow("nothing") << R"({"business":"waste"})" << false << "业务责任";
    // "0" is not a valid file id, so the row skips the wording for files and shows its object id
    // instead.
    QTest::newRow("file id zero is no file") << R"({"objectType":"file","objectId":"0"})" << false << "0";
  }
  void responsibilityTitles() {
    QFETCH(QString, row);
    QFETCH(bool, resolving);
    QFETCH(QString, title);
    // The null material stands for a file that has not been cached, which leaves the row itself as
    // the one source for the title.
    QCOMPARE(responsibilityTitle(Json::parse(row.toStdString()), nullptr, resolving), title);
  }

  void cachedMaterialNamesTheFile() {
    archive::ArchiveMaterial material;
    material.fileId = 12;
    material.displayName = QStringLiteral("许可证");
    const Json row{{"objectType", "file"}, {"objectId", "12"}, {"fileName", "旧名.pdf"}};
    // A cached material outranks the row's fileName. Its displayName serves while originalName is
    // unset, and once that is set, the original name wins over both.
    QCOMPARE(responsibilityTitle(row, &material, false), QStringLiteral("许可证"));
    material.originalName = QStringLiteral("排污许可证.pdf");
    QCOMPARE(responsibilityTitle(row, &material, false), QStringLiteral("排污许可证.pdf"));
  }

  void subtitleDropsRepeats() {
    // The label of waste is "固废管理", the same text as the position, so it is shown once. In the
    // second case the position repeats the title and is dropped, leaving the business key.
    QCOMPARE(responsibilitySubtitle(Json{{"business", "waste"}, {"positionName", "固废管理"}}, QStringLiteral("台账")),
             QStringLiteral("固废管理"));
    QCOMPARE(responsibilitySubtitle(Json{{"business", "other"}, {"positionName", "巡检岗"}}, QStringLiteral("巡检岗")),
             QStringLiteral("other"));
  }

  void gapOwnersAndObjectGaps() {
    const work::EnterpriseWorkbench bench = work::EnterpriseWorkbench::fromJson(Json{
        {"participants", Json::array({{{"memberId", 1}, {"name", "王强"}}, {{"memberId", "2"}, {"name", "王强"}},
                                      {{"memberId", 3}, {"name", "李娜"}}})},
        {"configurationGaps",
         Json::array({{{"objectType", "outlet"}, {"objectId", "o1"}, {"domain", "monitoring"}, {"message", "缺少方案"},
                       {"configurationOwnerMemberIds", Json::array({1, 2, 3})}},
                      {{"objectType", "outlet"}, {"objectId", "o1"}, {"domain", "monitoring"},
                       {"allowedActions", Json::array({"configure"})}},
                      {{"objectType", "outlet"}, {"objectId", "o1"}, {"domain", "waste"}},
                      {{"objectType", "outlet"}, {"objectId", "o1"}, {"domain", "monitoring"},
                       {"configurationOwnerMemberIds", Json::array({9})}}})}});
    const QList<Json> gaps = bench.configurationGaps();
    // Member ids match whether they arrive as number or text: owner 2 finds the participant with
    // "2". Members 1 and 2 are both called 王强, and equal names are listed once, so three owners
    // give two names.
    QCOMPARE(gapOwners(bench, gaps.at(0)), QStringLiteral("联系设置负责人：王强、李娜"));
    // This gap has no message and its owner 9 is not among the participants, so both halves of the
    // line are fallback texts.
    QCOMPARE(gapLine(bench, gaps.at(3)), QStringLiteral("任务设置待完善 · 设置负责人信息待完善"));
    // Business, object type and id alone would match three of the four gaps, at 0, 1 and 3, yet
    // two are expected. The size and the first message are checked; which of the later two is left
    // out is not.
    const QList<Json> own = objectGaps(bench, Json{{"business", "monitoring"}, {"objectType", "outlet"}, {"objectId", "o1"}});
    QCOMPARE(own.size(), 2);
    QCOMPARE(json::textOf(own.at(0)["message"]), QStringLiteral("缺少方案"));
  }

  void actionBars_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("failed");
    // Actions are held as ints because QList<int> is already a Qt metatype and QCOMPARE can print
    // it. ResponsibilityAction would otherwise need a registration like the one for the tone.
    QTest::addColumn<QList<int>>("actions");
    using A = ResponsibilityAction;
    // A file is something to view: the fill permission on this row adds no Fill action. When
    // reading its name has failed, as in the next row, the retry is placed between the two views.
    QTest::newRow("file") << R"({"objectType":"file","objectId":"12","business":"operations","permissions":["fill"]})" << false
                          << QList<int>{int(A::ViewFile), int(A::ViewBusiness)};
    QTest::newRow("file failed") << R"({"objectType":"file","objectId":"12"})" << true
                                 << QList<int>{int(A::ViewFile), int(A::RetryName), int(A::ViewBusiness)};
    QTest::newRow("device") << R"({"objectType":"equipment","objectId":"e1","business":"operations","permissions":["fill","initiate"]})"
                            << false << QList<int>{int(A::Fill), int(A::Maintain), int(A::Report), int(A::ViewBusiness)};
    // The permissions equal those of the device row, but the object is the whole enterprise, so
    // Maintain and Report are not offered.
    QTest::newRow("enterprise") << R"({"objectType":"enterprise","objectId":"*","business":"operations","permissions":["fill","initiate"]})"
                                << false << QList<int>{int(A::Fill), int(A::ViewBusiness)};
    // The bench grants fill for monitoring, but the row has no permissions of its own, so viewing
    // is all that remains.
    QTest::newRow("no rights") << R"({"objectType":"outlet","objectId":"o1","business":"monitoring"})" << false
                               << QList<int>{int(A::ViewBusiness)};
  }
  void actionBars() {
    QFETCH(QString, row);
    QFETCH(bool, failed);
    QFETCH(QList<int>, actions);
    const work::EnterpriseWorkbench bench = work::EnterpriseWorkbench::fromJson(
        Json{{"capabilities", {{"businessActions", {{"operations", {"fill"}}, {"monitoring", {"fill"}}}}}}});
    QList<int> got;
    for (ResponsibilityAction action : responsibilityActions(bench, Json::parse(row.toStdString()), failed)) got << int(action);
    QCOMPARE(got, actions);
  }

  void entryTexts() {
    QCOMPARE(dutyEntryTitle(Json{{"kind", "waste_plan"}}), QStringLiteral("年度固废管理计划"));
    QCOMPARE(dutyEntryTitle(Json{{"kind", "odd"}}), QStringLiteral("业务条目"));
    QCOMPARE(dutyEntryStateLabel(QStringLiteral("available_not_provided")), QStringLiteral("已有资料，待补充"));
    // An unknown state gives no label rather than the raw key, unlike businessLabel, which hands
    // an unknown key back.
    QCOMPARE(dutyEntryStateLabel(QStringLiteral("odd")), QString());
    QVERIFY(entryPendingCompletion(Json{{"canRevise", true}, {"state", "failed"}}));
    QVERIFY(!entryPendingCompletion(Json{{"canRevise", true}, {"state", "submitted"}}));
    // canRevise must be the boolean true. The text "true" does not count, even though a draft that
    // may be revised would otherwise be pending completion.
    QVERIFY(!entryPendingCompletion(Json{{"canRevise", "true"}, {"state", "draft"}}));
  }

  void dutyCardOrdersItsEntries() {
    const Json entries = Json::array({
        {{"id", "e1"}, {"domain", "waste"}, {"title", "最旧草稿"}, {"state", "draft"}, {"canRevise", true}, {"occurredAt", "2024-01-01"}},
        {{"id", "e2"}, {"domain", "waste"}, {"title", "二"}, {"state", "submitted"}, {"occurredAt", "2024-02-01"}},
        {{"id", "e3"}, {"domain", "waste"}, {"title", "三"}, {"state", "submitted"}, {"occurredAt", "2024-03-01"}},
        {{"id", "e4"}, {"domain", "waste"}, {"title", "四"}, {"state", "checked"}, {"occurredAt", "2024-04-01"}},
        {{"id", "e5"}, {"domain", "monitoring"}, {"title", "别的业务"}, {"occurredAt", "2024-05-01"}},
    });
    const work::EnterpriseWorkbench bench = work::EnterpriseWorkbench::fromJson(Json{
        {"responsibilities", Json::array({{{"business", "waste"}, {"objectType", "enterprise"}, {"objectId", "*"}}})},
        {"businessEntries", entries}});
    const DutyCard card = dutyCard(bench, QStringLiteral("waste"), {0});
    QCOMPARE(card.title, QStringLiteral("固废管理"));
    QVERIFY(card.hasEntries);
    // The draft that can still be revised comes first although it is the oldest; the others follow
    // from newest to oldest. The list stops at three, which drops "二". The newest entry of all,
    // "别的业务", belongs to another domain and never enters.
    QCOMPARE(entryTitles(card), QStringList({"最旧草稿", "四", "三"}));
    QVERIFY(!card.singleFillable);
  }

  void dutyCardKeepsIdlessEntriesAndSortsUndatedLast() {
    const work::EnterpriseWorkbench bench = work::EnterpriseWorkbench::fromJson(Json{
        {"capabilities", {{"businessActions", {{"monitoring", {"fill"}}}}}},
        {"responsibilities",
         Json::array({{{"business", "monitoring"}, {"objectType", "outlet"}, {"objectId", "o1"}, {"permissions", {"fill"}}}})},
        {"businessEntries", Json::array({{{"domain", "monitoring"}, {"objectType", "outlet"}, {"objectId", "o1"}, {"title", "无日期"}},
                                         {{"domain", "monitoring"}, {"objectType", "outlet"}, {"objectId", "o1"}, {"title", "甲"},
                                          {"updatedAt", "2024-01-01"}},
                                         {{"domain", "monitoring"}, {"objectType", "outlet"}, {"objectId", "o2"}, {"title", "别的对象"}}})},
        {"recentRecords", Json::array({{{"id", "r0"}, {"domain", "monitoring"}, {"objectType", "outlet"}, {"objectId", "o1"}},
                                       {{"id", "r1"}, {"domain", "monitoring"}, {"objectType", "outlet"}, {"objectId", "o1"},
                                        {"occurredAt", "2024-02-01"}}})}});
    const DutyCard card = dutyCard(bench, QStringLiteral("monitoring"), {0});
    // Neither entry has an id and both are kept, with the undated one last although it came first
    // in the data. The entry of o2 is left out since the duty covers o1 alone.
    QCOMPARE(entryTitles(card), QStringList({"甲", "无日期"}));
    // The value is an index into the responsibilities, so 0 is a real answer. Test for presence,
    // not for a non-zero number.
    QCOMPARE(card.singleFillable, std::optional<int>(0));
    QVERIFY(card.latestRecord);
    // r0 comes first but has no date, so the dated r1 counts as the latest record.
    QCOMPARE(json::textOf((*card.latestRecord)["id"]), QStringLiteral("r1"));
  }

  void unknownBusinessIsADutyOfItsOwn() {
    const work::EnterpriseWorkbench bench = work::EnterpriseWorkbench::fromJson(Json::object());
    // With no responsibilities and an unknown key the card still gets a generic title, while
    // businessLabel returns the key itself.
    QCOMPARE(dutyCard(bench, QStringLiteral("other"), {}).title, QStringLiteral("业务职责"));
    QCOMPARE(businessLabel(QStringLiteral("other")), QStringLiteral("other"));
  }
};

// The class with Q_OBJECT is defined in this .cpp file, so its moc output has to be included here,
// after the class, or the test would not link.
VELTRO_TEST_MAIN(EmployeeWorkbenchTilesTest)
#include "employee_workbench_tiles_test.moc"

// The sidebar's rows as a pure function of its sources: which rows each filter and view holds,
// search, order, business groups, the assistant item, day headers and presence ids.

#include "work/models/dialogue_sidebar_rows.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::work;

namespace {

// Every call gets this fixed day as today, so labels such as 今天 and 昨天 don't depend on the clock
// of the machine running the tests.
const QDate kToday(2026, 5, 20);

// Counts back from kToday, so a negative value lies in the future: at(3) is 17 May 10:00 and
// at(-2) is 22 May 10:00.
QDateTime at(int daysAgo, int hour = 10) { return QDateTime(kToday.addDays(-daysAgo), QTime(hour, 0)); }

// The time has no default, so each caller must choose one; std::nullopt builds a session without a
// time, which orderAndHeaders expects at the end.
chat::AiChatSidebarSession session(const QString &id, const QString &title, std::optional<QDateTime> time,
                                   bool archived = false) {
  chat::AiChatSidebarSession s;
  s.id = id;
  s.title = title;
  s.updatedAt = time;
  s.archived = archived;
  return s;
}

members::MemberConversation conversation(qint64 id, qint64 peer, const QString &name, QDateTime time,
                                         const QString &kind = QStringLiteral("direct")) {
  members::MemberConversation c;
  c.id = id;
  c.peerUserId = peer;
  c.peerName = name;
  c.updatedAt = time;
  c.kind = kind;
  return c;
}

// A null userId leaves the key out of the JSON altogether, which is how sample() gets a colleague
// who has no user id.
account::OrganizationMember member(const QString &id, const QString &name, const char *userId) {
  Json raw = {{"memberId", id.toStdString()}, {"displayName", name.toStdString()}};
  if (userId) raw["userId"] = userId;
  return account::OrganizationMember::fromJson(raw);
}

// Times are spread over the sources so that a merged order differs from simple concatenation: 11
// at 11:00, work:w1 at 09:00 and 13 at 08:00 today, then a1 yesterday and 12 five days ago. Each
// session list also holds one archived entry.
DialogueSidebarInputs sample() {
  DialogueSidebarInputs in;
  in.hasOrganization = true;
  in.workSessions = {session("work:w1", "环评报告", at(0, 9)), session("work:w2", "旧工作", at(3), true)};
  in.aiSessions = {session("a1", "排污许可问答", at(1)), session("a2", "已归档问答", at(2), true)};
  in.conversations = {conversation(11, 101, "张三", at(0, 11)), conversation(12, 0, "项目群", at(5), "group"),
                      conversation(13, 103, "王五", at(0, 8), "group")};
  in.directory = {member("m1", "张三", "101"), member("m2", "李四", "102"), member("m3", "王五", "103"),
                  member("m4", "无编号", nullptr)};
  return in;
}

QStringList keys(const QList<DialogueSidebarRow> &rows) {
  QStringList result;
  for (const auto &row : rows) result << row.key();
  return result;
}

// Adds "|" and the day label only to items that carry a header, so an expected key without a bar
// also asserts that no header is there.
QStringList itemKeys(const QList<DialogueSidebarItem> &items) {
  QStringList result;
  for (const auto &item : items) result << item.key() + (item.header ? QStringLiteral("|") + item.dayLabel : QString());
  return result;
}

}  // namespace

class DialogueSidebarRowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test pairs this table with filters() by the _data suffix. The filter column is a plain int
  // that filters() casts to the enum, so renumbering DialogueSidebarFilter changes what these rows
  // test.
  void filters_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("archived");
    QTest::addColumn<bool>("organization");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("all") << 0 << false << true
                         << QStringList{"member:11", "qa:work:w1", "member:13", "qa:a1", "member:12"};
    QTest::newRow("ai") << 1 << false << true << QStringList{"qa:work:w1", "qa:a1"};
    // Members: conversations, then colleagues without a direct one (王五 only meets us in a group;
    // a member without a readable user id matches no conversation).
    QTest::newRow("members") << 2 << false << true
                             << QStringList{"member:11", "member:13", "member:12", "contact:m4", "contact:m2",
                                            "contact:m3"};
    // The archived flag swaps the lists instead of adding to them: only archived sessions remain,
    // newest first, and conversations drop out.
    QTest::newRow("archived") << 0 << true << true << QStringList{"qa:a2", "qa:work:w2"};
    QTest::newRow("archived members") << 2 << true << true << QStringList{};
    // The conversations and directory are still filled here; clearing hasOrganization alone must
    // remove them while the sessions stay.
    QTest::newRow("no organization") << 0 << false << false << QStringList{"qa:work:w1", "qa:a1"};
    QTest::newRow("no organization, members") << 2 << false << false << QStringList{};
  }
  void filters() {
    QFETCH(int, filter);
    QFETCH(bool, archived);
    QFETCH(bool, organization);
    QFETCH(QStringList, rows);
    DialogueSidebarInputs in = sample();
    in.filter = static_cast<DialogueSidebarFilter>(filter);
    in.archived = archived;
    in.hasOrganization = organization;
    QCOMPARE(keys(arrangeDialogueSidebar(in, kToday).rows), rows);
  }

  void searchAndHidden() {
    DialogueSidebarInputs in = sample();
    // The surrounding blanks must be trimmed before matching, since no title contains them.
    in.query = QStringLiteral("  排污 ");
    QCOMPARE(keys(arrangeDialogueSidebar(in, kToday).rows), QStringList({"qa:a1"}));
    in.query = QStringLiteral("无此项");
    QVERIFY(arrangeDialogueSidebar(in, kToday).rows.isEmpty());
    in.query.clear();
    // Hidden ids are the bare session ids, without the "qa:" prefix that row keys carry.
    in.hiddenIds = {QStringLiteral("a1"), QStringLiteral("work:w1")};
    QCOMPARE(keys(arrangeDialogueSidebar(in, kToday).rows), QStringList({"member:11", "member:13", "member:12"}));
    // Case-insensitive on the title.
    DialogueSidebarInputs latin;
    latin.aiSessions = {session("x", "Report ABC", at(0))};
    latin.query = QStringLiteral("abc");
    QCOMPARE(arrangeDialogueSidebar(latin, kToday).rows.size(), 1);
  }

  void orderAndHeaders() {
    DialogueSidebarInputs in;
    in.hasOrganization = true;
    // b and a share one time and are listed with 乙 before 甲, which is code point order; sorting by
    // id would put a first.
    in.aiSessions = {session("b", "乙", at(0)), session("a", "甲", at(0)), session("n", "无时间", std::nullopt),
                     session("y", "昨天的", at(1)), session("o", "很久以前", at(9)), session("f", "未来", at(-2))};
    in.conversations = {conversation(1, 5, "助手", at(30), "assistant")};
    const auto arranged = arrangeDialogueSidebar(in, kToday);
    // The assistant conversation first whatever its time; equal times by title; no time last.
    QCOMPARE(itemKeys(arranged.items), QStringList({"member:1|更早", "qa:f", "qa:b|今天", "qa:a", "qa:y|昨天",
                                                    "qa:o|更早", "qa:n"}));
    // The members filter has no day headers.
    in.filter = DialogueSidebarFilter::members;
    for (const auto &item : arrangeDialogueSidebar(in, kToday).items) QVERIFY(!item.header);
  }

  void groupsAndInspections() {
    DialogueSidebarInputs in;
    // Three equal titles form the group, work:4 supplies the inspection and work:5 has a title of
    // its own, so it must stay a plain row.
    in.workSessions = {session("work:1", "月度台账", at(0, 9)), session("work:2", "月度台账", at(1)),
                       session("work:3", "月度台账", at(2)), session("work:4", "排污许可迎检自查 5月", at(0, 8)),
                       session("work:5", "单独任务", at(3))};
    auto arranged = arrangeDialogueSidebar(in, kToday);
    // The group is dated by its newest member, work:1, hence 今天. The assistant item is present
    // without any conversation behind it.
    QCOMPARE(itemKeys(arranged.items),
             QStringList({"assistant:assistant|更早", "group:月度台账|今天", "qa:work:5|更早"}));
    QCOMPARE(arranged.items[0].row.title, QStringLiteral("岚汐助手"));
    QCOMPARE(arranged.items[1].group.size(), 3);
    QCOMPARE(keys(arranged.inspections), QStringList({"qa:work:4"}));
    // While selecting, the group's rows can be ticked one by one; inspections still stay inside.
    in.selecting = true;
    arranged = arrangeDialogueSidebar(in, kToday);
    // With the group unfolded, each session is labelled by its own day; work:5 loses its header
    // because work:3 has already opened 更早.
    QCOMPARE(itemKeys(arranged.items), QStringList({"assistant:assistant|更早", "qa:work:1|今天", "qa:work:2|昨天",
                                                    "qa:work:3|更早", "qa:work:5"}));
    // A real assistant conversation takes the place of the placeholder.
    in.selecting = false;
    in.hasOrganization = true;
    in.conversations = {conversation(9, 7, "岚汐助手", at(0, 12), "assistant")};
    arranged = arrangeDialogueSidebar(in, kToday);
    QCOMPARE(arranged.items[0].key(), QStringLiteral("assistant:member:9"));
    QCOMPARE(arranged.items[0].kind, DialogueSidebarItemKind::assistant);
    // Without inspection rows an assistant conversation is an ordinary row.
    in.workSessions.removeAt(3);
    QCOMPARE(arrangeDialogueSidebar(in, kToday).items[0].kind, DialogueSidebarItemKind::row);
  }

  void presenceIds() {
    DialogueSidebarInputs in = sample();
    in.filter = DialogueSidebarFilter::members;
    // Ids follow the row order: 101 and 103 from conversations 11 and 13, then 102 and 103 from
    // contacts m2 and m3. Peer 0 and the colleague without a user id add nothing, and 103 is kept
    // twice because both of its rows are listed.
    QCOMPARE(arrangeDialogueSidebar(in, kToday).presenceIds, QList<qint64>({101, 103, 102, 103}));
  }
};

VELTRO_TEST_MAIN(DialogueSidebarRowsTest)
#include "dialogue_sidebar_rows_test.moc"

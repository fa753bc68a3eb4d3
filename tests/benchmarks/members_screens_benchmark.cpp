// The member screens against plain Qt in the same run, interleaved, medians and their ratio in thread
// CPU time:
//   - 50 earlier messages put in front of a 10,000-message history (budget 16 ms): the page's rows
//     made from the messages, the keyed model's update and the list's layout, with the message in
//     view kept in place; against a QListView over a QStringListModel given 50 rows at the top and
//     its scroll moved by their height;
//   - one keystroke of the member picker's search over 5,000 members (budget 16 ms): the matching
//     members, their rows and the model's update; against a QSortFilterProxyModel over a
//     QStringListModel of the names with a fixed-string filter, both shown in a list.

#include "interleaved.h"
#include "account/models/organization_member_directory.h"
#include "members/screens/member_messages_screen.h"
#include "members/screens/member_pickers.h"
#include "kit/list_view.h"
#include "members/widgets/member_chat_bubble.h"

#include <QApplication>
#include <QEventLoop>
#include <QListView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTimeZone>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace veltro;
using namespace veltro::members;

namespace {

// Ids divisible by 3 come from user 7, whom the prepend benchmark sets as the current user, so a
// third of the history is the user's own: 10001 is sent by 9, 10002 by 7. Consecutive ids lie ten
// minutes apart.
MemberMessage messageOf(qint64 id) {
  MemberMessage message;
  message.id = id;
  message.senderUserId = id % 3 == 0 ? 7 : 9;
  message.kind = QStringLiteral("text");
  message.text = QStringLiteral("第 %1 条消息：二号排口在线监测数据已恢复，请按计划复核。").arg(id);
  message.summary = *message.text;
  message.createdAt = QDateTime::fromMSecsSinceEpoch(1767225600000LL + id * 600000LL, Qt::UTC);
  return message;
}

// Both ends are included, hence the + 1 in the reserve: 10001 to 20050 gives 10,050 messages,
// oldest first.
QList<MemberMessage> messages(qint64 first, qint64 last) {
  QList<MemberMessage> list;
  list.reserve(last - first + 1);
  for (qint64 id = first; id <= last; ++id) list.append(messageOf(id));
  return list;
}

void BM_PrependEarlierMessages(benchmark::State &state) {
  MemberConversation conversation;
  conversation.id = 1;
  conversation.peerName = QStringLiteral("周明");
  MemberMessagesScreen::HistoryFlags flags;
  flags.currentUserId = 7;
  const QList<MemberMessage> recent = messages(10051, 20050);
  // The same 10,000 messages with 50 older ones in front, so indexes 0 to 49 are the new page,
  // which the plain list copies from here.
  const QList<MemberMessage> all = messages(10001, 20050);

  MemberHistoryModel model;
  kit::ListView ours;
  // A view does not own its delegate; the parent given here is what frees it.
  ours.setItemDelegate(new MemberChatBubbleDelegate(&ours));
  // Scroll values must be pixels on both lists: with per-item scrolling they would count rows, and
  // adding a height to them would be meaningless.
  ours.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  ours.setModel(&model);
  ours.resize(760, 600);
  ours.show();

  QStringList texts;
  for (const MemberMessage &message : recent) texts << *message.text;
  QStringListModel plainModel;
  QListView plain;
  plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  plain.setModel(&plainModel);
  plain.resize(760, 600);
  plain.show();

  // Puts both lists back to the 10,000-row state, scrolled to the middle. Without it the plain
  // model would grow by 50 rows a round, and the keyed model would already hold the earlier page.
  const auto reset = [&] {
    model.setEntries(MemberMessagesScreen::historyEntries(recent, conversation, flags));
    ours.doItemsLayout();
    ours.verticalScrollBar()->setValue(ours.verticalScrollBar()->maximum() / 2);
    plainModel.setStringList(texts);
    plain.doItemsLayout();
    plain.verticalScrollBar()->setValue(plain.verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
  };
  reset();
  int kept = 0;
  int runs = 0;
  bench::interleaved(
      state,
      [&] {
        // The message is remembered by key, not row, because the 50 rows put in front shift its
        // row number.
        const QModelIndex top = ours.indexAt(QPoint(10, 10));
        const QString key = top.data(kit::KeyRole).toString();
        const int offset = ours.visualRect(top).top();
        model.setEntries(MemberMessagesScreen::historyEntries(all, conversation, flags));
        // Forces the layout now, so that its cost falls inside the timed step instead of a later
        // event.
        ours.doItemsLayout();
        const int row = model.rowOf(key);
        ++runs;
        // Counts as kept only if the message is still present and its top edge has not moved by a
        // single pixel.
        if (row >= 0 && ours.visualRect(model.index(row)).top() == offset) ++kept;
      },
      [&] {
        const int before = plain.verticalScrollBar()->value();
        plainModel.insertRows(0, 50);
        for (int i = 0; i < 50; ++i) plainModel.setData(plainModel.index(i), *all.at(i).text);
        plain.doItemsLayout();
        // The distance between the tops of rows 50 and 0 is the height of the inserted rows,
        // wherever the list is scrolled; with rows of 20 pixels the bar moves by 1,000.
        plain.verticalScrollBar()->setValue(before + plain.visualRect(plainModel.index(50)).top() -
                                            plain.visualRect(plainModel.index(0)).top());
      },
      "plain_list_view", bench::threadSeconds, reset);
  // 1 means that the message stayed in place in every run.
  state.counters["scroll_kept"] = runs > 0 ? double(kept) / runs : 0;
}

// Surnames repeat every eight members while the number is unique, so a surname query matches 625
// of 5,000.
account::OrganizationMemberDirectory directoryOf(int count) {
  Json rows = Json::array();
  const QStringList family{QStringLiteral("张"), QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("赵"),
                           QStringLiteral("陈"), QStringLiteral("周"), QStringLiteral("吴"), QStringLiteral("郑")};
  for (int i = 0; i < count; ++i) {
    rows.push_back(Json{{"memberId", std::to_string(i + 1)},
                        {"userId", i + 100},
                        {"displayName", (family.at(i % family.size()) + QStringLiteral("工%1").arg(i)).toStdString()},
                        {"role", i % 10 == 0 ? "manager" : "member"},
                        {"joinedAt", "2025-03-05T10:00:00"}});
  }
  return account::OrganizationMemberDirectory::fromJson(Json{{"members", rows}});
}

void BM_FilterMembers(benchmark::State &state) {
  const account::OrganizationMemberDirectory directory = directoryOf(5000);
  // The inner lambda captures nothing and takes the directory as a parameter, because parameters
  // are copied into the coroutine's frame, while captures would die with the closure.
  auto load = [directory]() -> QCoro::Task<account::OrganizationMemberDirectory> {
    return [](account::OrganizationMemberDirectory d) -> QCoro::Task<account::OrganizationMemberDirectory> {
      co_return d;
    }(directory);
  };
  const auto none = [](const account::OrganizationMember &) {};
  MemberMessageMemberPicker picker(QStringLiteral("青禾环境"), load, none, none, none);
  picker.resize(600, 700);
  picker.show();
  QEventLoop loop;
  QObject::connect(&picker, &MemberMessageMemberPicker::loaded, &loop, &QEventLoop::quit);
  // Bounds the wait at five seconds if the picker never reports its load.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();

  QStringList names;
  for (const account::OrganizationMember &member : directory.members()) names << member.displayName();
  QStringListModel source(names);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&source);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  QListView plain;
  // Lets the plain list measure one row instead of all, which keeps the reference cheap.
  plain.setUniformItemSizes(true);
  plain.setModel(&proxy);
  plain.resize(600, 700);
  plain.show();
  QCoreApplication::processEvents();

  // Typing "张工1", then clearing it, over and over: each step is one keystroke.
  const QStringList steps{QStringLiteral("张"), QStringLiteral("张工"), QStringLiteral("张工1"), QStringLiteral("张工"),
                          QStringLiteral("张"), QString()};
  // Each side has its own counter, so both walk the same sequence. For the proxy, "张工1" leaves 138
  // names: 16, twelve from 104 to 192, and 125 from 1000 to 1992.
  int oursStep = 0, plainStep = 0;
  bench::interleaved(
      state,
      [&] {
        picker.setQuery(steps.at(oursStep++ % steps.size()));
        picker.list()->doItemsLayout();
      },
      [&] {
        proxy.setFilterFixedString(steps.at(plainStep++ % steps.size()));
        plain.doItemsLayout();
      },
      "sort_filter_proxy", bench::threadSeconds);
  state.counters["rows_at_end"] = picker.model()->rowCount();
}

}  // namespace

// Manual time makes the library report the durations handed to it, not the whole loop with its
// resets.
BENCHMARK(BM_PrependEarlierMessages)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterMembers)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  // Must precede QApplication, which picks its platform plugin on construction; offscreen needs no
  // display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

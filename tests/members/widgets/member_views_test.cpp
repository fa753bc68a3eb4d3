// The member views: bubble texts and rules, the actions panel's tiles, avatars, the member card,
// the presence indicator and list against a fake presence endpoint, the attachment limits, the
// history and picker models.

#include "endpoint_test.h"
#include "fake_service.h"
#include "foundation/async/guarded.h"
#include "foundation/async/clock.h"
#include "layout_walker.h"
#include "members/models/member_row_fields.h"
#include "work/models/dialogue_sidebar_rows.h"
#include "members/screens/member_messages_screen.h"
#include "members/screens/member_pickers.h"
#include "members/services/member_presence_service.h"
#include "test_main.h"
#include "kit/check_box.h"
#include "kit/theme.h"
#include "members/widgets/member_avatar.h"
#include "members/widgets/member_chat_bubble.h"
#include "members/widgets/member_chat_views.h"
#include "members/widgets/member_presence_views.h"
#include "members/widgets/member_profile_card.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QToolButton>

using namespace veltro;
using namespace veltro::members;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// The conversation context that the presence tests bind the service to. Presence is looked up by
// user and context together, so the same user under another key such as "org_member:99" stays
// unknown.
const QString kContext = QStringLiteral("org_member:12");

// Members are built from JSON, so the field defaults and lenient parsing of fromJson take part in
// the checks. The rows below leave out fields, pass "yes" for a flag and give a date that can't be
// parsed.
account::OrganizationMember memberOf(Json row) { return account::OrganizationMember::fromJson(row); }

// Builds a bubble that is valid for every kind used here, and the tests then override the fields
// they are about. It doesn't set isGroup, canCallAgain or currentUserId, so those keep the
// defaults of MemberChatBubbleInput.
MemberChatBubbleInput bubbleOf(const QString &kind, bool mine) {
  MemberChatBubbleInput input;
  input.message.id = 1;
  input.message.kind = kind;
  input.message.text = QStringLiteral("你好");
  // 01:05 UTC is 09:05 in UTC+8, the text that bubbleTexts expects.
  input.message.createdAt = QDateTime(QDate(2026, 3, 5), QTime(1, 5), Qt::UTC);
  input.mine = mine;
  input.senderName = QStringLiteral("周明");
  return input;
}

// Wraps the payload in the status and data envelope of a successful answer, so the handlers below
// state only their data.
ServerReply okReply(const Json &data) { return FakeReply::json(200, Json{{"status", "ok"}, {"data", data}}); }

}  // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the test of the same name. A new _data slot must therefore keep its test's exact name.
class MemberViewsTest : public QObject, public EndpointTest<int> {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls this after every test function, after each row of a data-driven one, and also
  // when a check failed and returned early. That keeps one test's service and configuration
  // overrides away from the next, and it means stopService is reached by tests that started no
  // service.
  void cleanup() {
    stopService();
    BuildConfig::clearOverrides();
  }

  // Below 1024 the size is in plain bytes, then in KB rounded up, and from 1048576 in MB with one
  // decimal. The unit is picked from the byte count before rounding: 1048575 is one byte short of
  // a megabyte, so it rounds up to "1024 KB" and not to "1.0 MB". 5767168 / 1048576 is exactly
  // 5.5.
  void sizeTexts_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("500") << qint64(500) << "500 B";
    QTest::newRow("1024") << qint64(1024) << "1 KB";
    QTest::newRow("1025") << qint64(1025) << "2 KB";
    QTest::newRow("1048575") << qint64(1048575) << "1024 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
    QTest::newRow("5767168") << qint64(5767168) << "5.5 MB";
  }
  void sizeTexts() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(memberAttachmentSizeText(bytes), text);
  }

  // Time in the business zone, read-once texts, the sender label's rule.
  void bubbleTexts() {
    MemberChatBubbleInput input = bubbleOf(QStringLiteral("text"), false);
    QCOMPARE(memberMessageTimeText(input.message.createdAt), QStringLiteral("09:05"));
    QVERIFY(!memberShowsSenderLabel(input));
    input.isGroup = true;
    QVERIFY(memberShowsSenderLabel(input));
    input.mine = true;
    QVERIFY(!memberShowsSenderLabel(input));
    // A fresh input, so isGroup is back at its default. An assistant's result names its sender
    // even outside a group.
    input = bubbleOf(QStringLiteral("ai_result"), false);
    QVERIFY(memberShowsSenderLabel(input));

    MemberChatBubbleInput secret = bubbleOf(QStringLiteral("read_once"), false);
    QCOMPARE(memberReadOnceButtonText(secret), QStringLiteral("查看即阅消息"));
    secret.message.consumedAt = QDateTime::currentDateTimeUtc();
    QCOMPARE(memberReadOnceButtonText(secret), QStringLiteral("即阅消息 · 已阅"));
    // consumedAt is still set from the step above, so this shows that the "already read" wording
    // is for the receiving side only.
    secret.mine = true;
    QCOMPARE(memberReadOnceButtonText(secret), QStringLiteral("查看即阅消息"));
  }

  // Own bubbles on the right, others' on the left, at most 560 wide; call-again only when offered.
  void bubbleLayout() {
    MemberChatBubbleInput theirs = bubbleOf(QStringLiteral("text"), false);
    // 400 full-width characters can't fit on one line, so the bubble has to wrap and the width
    // limit comes into play at 900.
    theirs.message.text = QString(400, QChar(u'字'));
    const MemberChatBubbleLayout left = layoutMemberChatBubble(theirs, QString(), 900);
    QVERIFY(left.avatar.left() == 0);
    QVERIFY(left.bubble.width() <= 560);
    // The bubble starts 40 from the left edge, which keeps the avatar's column free.
    QCOMPARE(left.bubble.left(), 40.0);
    MemberChatBubbleInput mine = bubbleOf(QStringLiteral("text"), true);
    const MemberChatBubbleLayout right = layoutMemberChatBubble(mine, QStringLiteral("2026年3月5日"), 900);
    QCOMPARE(right.avatar.right(), 900.0);
    // The gap between bubble and avatar is at least 8; the extra 0.5 allows for fractional
    // coordinates.
    QVERIFY(right.bubble.right() <= right.avatar.left() - 8 + 0.5);
    // The first layout was given no date text. With one, the layout reserves a line and the bubble
    // must start below it.
    QVERIFY(!right.dateLine.isEmpty());
    QVERIFY(right.bubble.top() >= right.dateLine.bottom());

    MemberChatBubbleInput call = bubbleOf(QStringLiteral("call"), false);
    // User 9 is the caller and 7 the other side, and the call lasted 65 seconds. The same record
    // is laid out twice with only canCallAgain changed, so the button's rectangle depends on that
    // flag alone.
    call.message.call = MemberCallMessage{QStringLiteral("video"), QStringLiteral("ended"), 9, 7, 65, std::nullopt};
    QVERIFY(layoutMemberChatBubble(call, QString(), 600).callAgainButton.isEmpty());
    call.canCallAgain = true;
    QVERIFY(!layoutMemberChatBubble(call, QString(), 600).callAgainButton.isEmpty());
  }

  // A call record's summary is drawn whole, on a second line when the bubble is narrow, never cut
  // ("视频通话 · 对方未接…", "通话时长 01:…" at 800 px).
  void callSummaryIsNeverCut_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("width");
    // Every state is crossed with every width, twelve rows in all, with names such as "missed
    // 900". The widths run from a wide window down to one where the summary may need a second
    // line.
    for (const int width : {900, 420, 330, 290}) {
      const QByteArray w = QByteArray::number(width);
      QTest::newRow("missed " + w) << QStringLiteral("missed") << 0 << width;
      // A duration matters for a finished call only; 83 seconds are 1 minute 23.
      QTest::newRow("ended " + w) << QStringLiteral("ended") << 83 << width;
      QTest::newRow("rejected " + w) << QStringLiteral("rejected") << 0 << width;
    }
  }
  void callSummaryIsNeverCut() {
    QFETCH(QString, state);
    QFETCH(int, duration);
    QFETCH(int, width);
    MemberChatBubbleInput call = bubbleOf(QStringLiteral("call"), false);
    call.currentUserId = 9;  // the caller: "对方未接听"
    call.message.call = MemberCallMessage{QStringLiteral("video"), state, 9, 7, duration, std::nullopt};
    call.canCallAgain = true;
    const QString summary = call.message.summaryFor(call.currentUserId);
    QVERIFY(summary.startsWith(QStringLiteral("视频通话")));
    const MemberChatBubbleLayout layout = layoutMemberChatBubble(call, QString(), width);
    // The width is taken from the computed layout, so the lines are broken and measured against
    // the room that this bubble really gives the summary.
    const qreal textWidth = memberCallSummaryWidth(layout);
    const QStringList lines = memberCallSummaryLines(call, textWidth);
    // Joined without a separator, the lines must give back the exact summary. Nothing may be
    // dropped, replaced by an ellipsis or added, and a space at a line break has to stay in one of
    // the lines.
    QCOMPARE(lines.join(QString()), summary);
    // The measurement means something only while this is the text role the summary is drawn in; if
    // the bubble's font role changes, change it here too.
    const QFontMetricsF metrics(kit::Theme::current().font(kit::TextRole::BodyMedium));
    for (const QString &line : lines)
      QVERIFY2(metrics.horizontalAdvance(line.trimmed()) <= textWidth, qPrintable(line));
    // The row must be tall enough for the lines as broken, with one pixel of tolerance for
    // rounding. The button then has to start below that taller row, and the row has to stay inside
    // the bubble.
    QVERIFY(layout.callRow.height() >= lines.size() * metrics.lineSpacing() - 1);
    QVERIFY(layout.callAgainButton.top() >= layout.callRow.bottom());
    QVERIFY(layout.bubble.contains(layout.callRow));
  }

  void imageNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("image");
    QTest::newRow("upper case") << "scan.PNG" << true;
    QTest::newRow("last extension only") << "photo.png.zip" << false;
    QTest::newRow("webp") << "a.webp" << true;
    QTest::newRow("no extension") << "readme" << false;
  }
  // The decision rests on the name alone: letter case is ignored and only what follows the last
  // dot counts. No file is opened.
  void imageNames() {
    QFETCH(QString, name);
    QFETCH(bool, image);
    QCOMPARE(MemberMessagesScreen::isLimitImageName(name), image);
  }

  // Two limits apply to one message: ten attachments in total and six images among them. The names
  // are those of the whole message, attached and newly picked together, since the limit is on the
  // sum.
  void attachmentLimits_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("broken");
    QStringList ten;
    for (int i = 0; i < 10; ++i) ten << QStringLiteral("f%1.pdf").arg(i);
    QStringList seven;
    for (int i = 0; i < 7; ++i) seven << QStringLiteral("p%1.jpg").arg(i);
    QTest::newRow("ten files") << ten << "";
    QTest::newRow("eleven files") << (ten + QStringList{QStringLiteral("x.pdf")}) << "每条消息最多添加10个附件";
    QTest::newRow("seven images") << seven << "每条消息最多添加6张图片";
    // None of the two batches breaks a limit alone, but 4 + 3 gives 7 images. The upper-case
    // "e.JPEG" and the webp have to count for the sum to pass 6.
    QTest::newRow("four attached and three picked")
        << QStringList{"a.png", "b.png", "c.png", "d.png", "e.JPEG", "f.webp", "g.jpg"} << "每条消息最多添加6张图片";
    QTest::newRow("gifs do not count") << QStringList{"a.gif", "b.gif", "c.gif", "d.gif", "e.gif", "f.gif", "g.gif"} << "";
  }
  void attachmentLimits() {
    QFETCH(QStringList, names);
    QFETCH(QString, broken);
    // A nullopt means that no limit is broken. value_or folds it into a default QString, so one
    // comparison serves both kinds of row.
    QCOMPARE(MemberMessagesScreen::attachmentLimit(names).value_or(QString()), broken);
  }

  // 4 tiles a row from 600 wide, else 2; disabled tiles say why.
  void actionsPanel() {
    MemberChatActionsPanel panel;
    // The pair 599 and 600 pins the breakpoint from both sides: 600 itself already has four
    // columns.
    QCOMPARE(MemberChatActionsPanel::columnsFor(599), 2);
    QCOMPARE(MemberChatActionsPanel::columnsFor(600), 4);
    MemberChatActionsState state;
    state.readOnce = true;
    state.readOnceChangeable = false;
    state.readOnceReason = QStringLiteral("群聊不支持即阅");
    panel.setState(state);
    // The height follows from the width because the number of rows depends on the columns, so both
    // are set together whenever the width changes.
    panel.resize(599, panel.heightForWidth(599));
    panel.show();
    // With read-once on, the file tile gives the text-only rule as its reason. The voice tile,
    // which the state doesn't enable, gives the general one.
    QCOMPARE(panel.findChild<QLabel *>("member-action-file-disabled")->text(), QStringLiteral("即阅仅支持文字"));
    QCOMPARE(panel.findChild<QLabel *>("member-action-voice-disabled")->text(), QStringLiteral("暂不可用"));
    QVERIFY(!panel.findChild<kit::CheckBox *>("member-read-once-switch")->isEnabled());
    QVERIFY(panel.findChild<QLabel *>("member-read-once-reason")->isVisible());
    QVERIFY(panel.findChild<QWidget *>("member-action-voice-tile")->y() > 0);  // second row
    panel.resize(600, panel.heightForWidth(600));
    // With four columns the video tile moves up to the first row. The check polls because a resize
    // may reach the child widgets only after the layout has been run by the event loop.
    QTRY_COMPARE(panel.findChild<QWidget *>("member-action-video-tile")->y(), 0);
    state.canChooseFile = true;
    state.readOnce = false;
    panel.setState(state);
    QSignalSpy chosen(&panel, &MemberChatActionsPanel::chooseFile);
    // click() on a disabled button emits nothing, so the single signal also proves that the new
    // state enabled the tile.
    panel.findChild<QToolButton *>("member-action-file")->click();
    QCOMPARE(chosen.count(), 1);
  }

  void avatarLetters() {
    // A missing name still gets a letter, the first one of "成员".
    QCOMPARE(memberAvatarLetter(QString()), QStringLiteral("成"));
    QCOMPARE(memberAvatarLetter(QStringLiteral("周明")), QStringLiteral("周"));
    // A character of several code points stays whole.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 张");
    // Man, zero-width joiner and woman are three code points and five UTF-16 units. Taking the
    // first QChar would leave half a surrogate pair, so the letter has to be cut at a grapheme
    // boundary.
    QCOMPARE(memberAvatarLetter(family), QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"));
    MemberAvatar avatar(QString(), QStringLiteral("http://127.0.0.1:9/none.png"), 16);
    QCOMPARE(avatar.letter(), QStringLiteral("成"));
    QVERIFY(!avatar.showsImage());
    // The size argument is half the side: 16 gives a widget of 32 by 32.
    QCOMPARE(avatar.size(), QSize(32, 32));
  }

  // Any member picks the avatar address: only https from a public host is fetched, so no colleague's
  // client knocks on an address of its own network (here the fake service on loopback).
  void avatarsComeFromPublicHostsOnly() {
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", QStringLiteral("/a.png"), FakeReply::bytes(200, QByteArray("\x89PNG"), "image/png"));
    // Only the scheme changes; host and port are still those of the fake service. So this address
    // can be refused only for its loopback host, whereas the plain one already fails on its
    // scheme.
    QString https = service.url(QStringLiteral("/a.png")).toString();
    https.replace(QStringLiteral("http://"), QStringLiteral("https://"));
    // Besides the two loopback forms, the list has a private IPv4 address, a .local name and an
    // address with a user name in front of an otherwise public host.
    for (const QString &address : {service.url(QStringLiteral("/a.png")).toString(), https,
                                   QStringLiteral("https://192.168.1.1/a.png"), QStringLiteral("https://nas.local/a.png"),
                                   QStringLiteral("https://u@img.example.cn/a.png")}) {
      MemberAvatar avatar(QStringLiteral("周明"), address, 16);
      QVERIFY(!avatar.showsImage());
    }
    // A request would go out through the event loop, so it needs time to arrive. Without this wait
    // the count below would be zero even if an avatar had started a fetch.
    settle();
    QCOMPARE(service.requests().size(), 0);
  }

  // Another member's name in the conversation header is text, not markup.
  void theHeaderShowsANameAsText() {
    MemberChatHeader header;
    MemberConversation conversation;
    // QLabel's default format guesses from the content and would treat this name as rich text,
    // with the image tag pointing at a local file.
    conversation.peerName = QStringLiteral("<img src=\"file:///etc/hostname\"><b>青禾</b>");
    header.setConversation(conversation);
    auto *title = header.findChild<QLabel *>(QStringLiteral("member-conversation-title"));
    QVERIFY(title);
    QCOMPARE(title->textFormat(), Qt::PlainText);
    // The name comes back unchanged, tags included: it is neither escaped nor stripped, since
    // plain text needs neither.
    QCOMPARE(header.title(), conversation.peerName);
  }

  // Actions only for an active colleague; masked accounts only; the join date in UTC+8; the creator.
  void profileCard() {
    // The flag arrives as the string "yes" and the role as "viewer", yet the card must say
    // creator: the flag is read leniently and takes precedence over the role.
    const account::OrganizationMember colleague = memberOf(Json{{"memberId", "3"}, {"userId", 9}, {"displayName", "周明"},
                                                                {"accountLabel", "138****0002"}, {"role", "viewer"},
                                                                {"isCreator", "yes"}, {"joinedAt", "2024-03-05T10:00:00"}});
    // A callback that is left empty removes its tile. onMessage is not set here, so two buttons
    // remain and the message tile doesn't exist at all.
    MemberProfileCardActions actions;
    actions.onVoiceCall = [] {};
    actions.onVideoCall = [] {};
    MemberProfileCard card(colleague, QStringLiteral("青禾环境"), actions);
    card.resize(400, 500);
    card.show();
    QCOMPARE(card.actionButtons().size(), 2);
    QVERIFY(!card.findChild<QWidget *>("member-card-message"));
    QCOMPARE(card.findChild<QLabel *>("member-card-role")->text(), QStringLiteral("创建者"));
    QCOMPARE(card.findChild<QLabel *>("member-card-joined")->text(), QStringLiteral("加入时间：2024年3月5日"));
    QVERIFY(card.findChild<QLabel *>("member-card-account"));
    VERIFY_LAYOUT(&card);

    // Without a way to place calls the card offers none, only the message.
    MemberProfileCardActions messageOnly;
    messageOnly.onMessage = [] {};
    MemberProfileCard noCalls(colleague, QStringLiteral("青禾环境"), messageOnly);
    QCOMPARE(noCalls.actionButtons().size(), 1);
    QVERIFY(!noCalls.findChild<QWidget *>("member-card-voice"));
    QVERIFY(!noCalls.findChild<QWidget *>("member-card-video"));

    // The current user's own row, with several gaps at once: no display name, an unmasked account
    // and a join time that can't be parsed. The name falls back to "单位成员", and the account and
    // join lines are left out instead of showing a raw value.
    const account::OrganizationMember self = memberOf(Json{{"memberId", "1"}, {"userId", 7}, {"displayName", ""},
                                                           {"accountLabel", "13800000001"}, {"isCurrentUser", true},
                                                           {"joinedAt", "not a time"}});
    // With all three callbacks set, the empty button list below can come only from the card being
    // the user's own.
    actions.onMessage = [] {};
    MemberProfileCard own(self, QStringLiteral("青禾环境"), actions);
    QVERIFY(own.actionButtons().isEmpty());
    QCOMPARE(own.findChild<QLabel *>("member-card-name")->text(), QStringLiteral("单位成员"));
    QVERIFY(own.findChild<QLabel *>("member-card-role")->text().endsWith(QStringLiteral(" · 本人")));
    QVERIFY(!own.findChild<QLabel *>("member-card-account"));
    QVERIFY(!own.findChild<QLabel *>("member-card-joined"));
  }

  // The card closes itself before the action runs.
  void profileCardClosesBeforeTheAction() {
    QWidget host;
    host.resize(800, 600);
    host.show();
    const account::OrganizationMember colleague =
        memberOf(Json{{"memberId", "3"}, {"userId", 9}, {"displayName", "周明"}, {"role", "member"}});
    // Starts as true, so the last check passes only if the callback really ran and found the
    // dialog gone.
    bool dialogOpenAtCall = true;
    bool called = false;
    // The card runs as a detached coroutine while the test goes on. The callback that records is
    // the one behind the voice tile clicked below; it writes to locals by reference, so the test
    // waits for it before it ends.
    async::runDetached(showMemberProfileCard(
        &host, colleague, {}, [] {},
        [&] {
          called = true;
          // A dialog that is hidden but not yet deleted counts as closed, hence both the lookup
          // and the visibility test.
          dialogOpenAtCall = host.window()->findChild<QWidget *>("member-card-dialog") != nullptr &&
                             host.window()->findChild<QWidget *>("member-card-dialog")->isVisible();
        },
        QStringLiteral("青禾环境")));
    QWidget *voice = nullptr;
    // The dialog is built asynchronously, so the lookup sits inside the polled condition and is
    // repeated on every try.
    QTRY_VERIFY((voice = host.window()->findChild<QWidget *>("member-card-voice")) != nullptr && voice->isVisible());
    // The whole card fits the dialog where the window has room: nothing to scroll to reach the tiles.
    auto *scroll = host.window()->findChild<QScrollArea *>("member-card-scroll");
    QVERIFY(scroll != nullptr);
    QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
    static_cast<QToolButton *>(voice)->click();
    QTRY_VERIFY(called);
    QVERIFY(!dialogOpenAtCall);
  }

  // Unknown presence takes no space; statuses come from a batch while the list is visible.
  void presenceIndicatorAndList() {
    QVERIFY(startService());
    // Shared ownership lets the handler keep the counter alive for as long as the service keeps
    // the handler, whatever the order in which the two go away.
    auto batches = std::make_shared<int>(0);
    service().on("GET", apiPath("member_presence.php"), [batches](const ServerRequest &) {
      ++*batches;
      return okReply(Json{{"serverTime", 1},
                          {"members", Json::array({Json{{"userId", 5}, {"status", "phone"}, {"validForSeconds", 60}},
                                                   Json{{"userId", 6}, {"status", "offline"}, {"validForSeconds", 60}}})}});
    });
    // The same path also takes POST. It is answered with success but not counted, so the counter
    // stands for status batches alone.
    service().on("POST", apiPath("member_presence.php"), okReply(Json::object()));
    // Time moves only when the test advances this clock, so a periodic refresh can't slip in
    // between two counts.
    async::FakeClock clock;
    MemberPresenceService presence(clock);
    presence.bind(kContext, QStringLiteral("t"));

    QWidget host;
    auto *indicator = new MemberPresenceIndicator(&presence, 5, kContext, &host);
    // Same user, other context: it must stay unknown and take no space after the batch has brought
    // a status for user 5.
    auto *other = new MemberPresenceIndicator(&presence, 5, QStringLiteral("org_member:99"), &host);
    QCOMPARE(indicator->sizeHint(), QSize(0, 0));
    auto *list = new MemberPresenceList(&presence, &host, clock);
    list->setMembers({}, kContext);
    host.show();
    settle();
    // The list is visible but has no members, so there is nothing to ask for.
    QCOMPARE(*batches, 0);
    list->setMembers({5, 6}, kContext);
    QTRY_COMPARE(*batches, 1);
    QTRY_COMPARE(indicator->shown(), MemberPresence::phone);
    QCOMPARE(indicator->labelText(), QStringLiteral("手机在线"));
    QCOMPARE(other->shown(), MemberPresence::unknown);
    QCOMPARE(other->sizeHint(), QSize(0, 0));
    list->setMembers({5, 6}, kContext);  // the same list: nothing new
    // A check that nothing was sent needs the event loop to run first; compared at once, the old
    // count would match even with a request on its way.
    settle();
    QCOMPARE(*batches, 1);
    list->setMembers({6, 5}, kContext);  // another order: a refresh
    QTRY_COMPARE(*batches, 2);
    QTRY_VERIFY(!list->refreshing());  // a tick while the batch is out would be skipped
    // The refresh period is 30 seconds, so one step of that length brings exactly one more batch.
    clock.advance(30s);
    QTRY_COMPARE(*batches, 3);
    host.hide();
    // The period passes again while the list is hidden with its host, and this tick must send
    // nothing.
    clock.advance(30s);
    settle();
    QCOMPARE(*batches, 3);
  }

  // Around a frameless list (the member grid) the first batch goes out as soon as the list is on
  // screen, not 30 s later at the first tick.
  void presenceListAroundAGridRefreshesAtOnce() {
    QVERIFY(startService());
    auto batches = std::make_shared<int>(0);
    service().on("GET", apiPath("member_presence.php"), [batches](const ServerRequest &) {
      ++*batches;
      return okReply(
          Json{{"serverTime", 1},
               {"members", Json::array({Json{{"userId", 5}, {"status", "computer"}, {"validForSeconds", 60}}})}});
    });
    service().on("POST", apiPath("member_presence.php"), okReply(Json::object()));
    async::FakeClock clock;
    MemberPresenceService presence(clock);
    presence.bind(kContext, QStringLiteral("t"));
    QWidget host;
    auto *grid = new QListView(&host);
    grid->setFrameShape(QFrame::NoFrame);
    // Hidden on its own, so that showing the host doesn't show it: an explicitly hidden child
    // stays hidden with its parent on screen.
    grid->hide();
    // The presence list sits around the grid, so it is the grid becoming visible that has to
    // trigger the first batch.
    auto *list = new MemberPresenceList(&presence, grid, clock);
    list->setMembers({5, 6}, kContext);  // filled while hidden, as the page fills it before showing it
    host.show();
    settle();
    QCOMPARE(*batches, 0);
    grid->show();
    // The fake clock is never advanced in this test, so the batch can come only from the grid
    // being shown, not from a tick.
    QTRY_COMPARE(*batches, 1);
    QTRY_COMPARE(presence.statusFor(5, kContext), MemberPresence::computer);
  }

  // The chat's date line and the conversation list name the same UTC+8 day for a message, in any
  // machine zone (the test runs in New York).
  void chatAndListAgreeAroundMidnight_data() {
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QString>("dateLine");
    QTest::addColumn<QString>("dayLabel");
    const auto utc = [](int day, int hour, int minute) { return QDateTime(QDate(2026, 12, day), QTime(hour, minute), QTimeZone::utc()); };
    // The reference day is 29 December 2026. 15:59 UTC is 23:59 on the 28th in UTC+8, and one
    // minute later the 29th begins there while UTC is still on the 28th.
    QTest::newRow("23:59 in UTC+8") << utc(28, 15, 59) << QStringLiteral("2026年12月28日") << QStringLiteral("昨天");
    QTest::newRow("00:00 in UTC+8") << utc(28, 16, 0) << QStringLiteral("2026年12月29日") << QStringLiteral("今天");
    QTest::newRow("UTC's midnight") << utc(29, 0, 0) << QStringLiteral("2026年12月29日") << QStringLiteral("今天");
    QTest::newRow("UTC's last minute") << utc(29, 23, 59) << QStringLiteral("2026年12月30日") << QStringLiteral("更早");
    // 19:30 at five hours behind UTC is 00:30 UTC on the 29th, or 08:30 in UTC+8. The date as
    // written says the 28th, so the conversion has to start from the instant and not from the
    // value's own date.
    QTest::newRow("with its own offset")
        << QDateTime(QDate(2026, 12, 28), QTime(19, 30), Qt::OffsetFromUTC, -5 * 3600) << QStringLiteral("2026年12月29日")
        << QStringLiteral("今天");
  }

  void chatAndListAgreeAroundMidnight() {
    QFETCH(QDateTime, instant);
    QFETCH(QString, dateLine);
    QFETCH(QString, dayLabel);
    MemberConversation conversation;
    conversation.id = 1;
    conversation.peerUserId = 9;
    conversation.peerName = QStringLiteral("周明");
    conversation.kind = QStringLiteral("direct");
    conversation.updatedAt = instant;
    MemberMessage message;
    message.id = 1;
    message.kind = QStringLiteral("text");
    message.text = QStringLiteral("收到");
    message.createdAt = instant;
    // With a single message the entry is the first of its day, so it carries a date line for any
    // instant.
    const QList<MemberHistoryEntry> entries = MemberMessagesScreen::historyEntries({message}, conversation, {.currentUserId = 7});
    QCOMPARE(entries.at(0).dateLine, dateLine);

    work::DialogueSidebarInputs in;
    in.hasOrganization = true;
    in.conversations = {conversation};
    // Today is passed in, so the labels don't depend on the day the test runs.
    const work::DialogueSidebarArrangement arranged = work::arrangeDialogueSidebar(in, QDate(2026, 12, 29));
    QCOMPARE(arranged.rows.size(), 1);
    // The sidebar's date goes through the chat's own formatter, so the two sides are compared in
    // the same form.
    QCOMPARE(memberChineseDate(arranged.rows.at(0).wallTime.date()), dateLine);
    QCOMPARE(arranged.rows.at(0).wallTime.time(), time::toUtc8(instant).time());
    // The items are searched for the one that stands for the conversation. Without this flag the
    // test would pass having compared no label at all, if no such item came out.
    bool found = false;
    for (const work::DialogueSidebarItem &item : arranged.items) {
      if (item.row.member) {
        QCOMPARE(item.dayLabel, dayLabel);
        found = true;
      }
    }
    QVERIFY(found);
  }

  void modelsPassTheTester() {
    MemberHistoryModel history;
    // The tester listens to the model's signals and turns a broken model contract into a test
    // failure. It has to be attached before the first setEntries, or it would not see that change.
    QAbstractItemModelTester historyTester(&history, QAbstractItemModelTester::FailureReportingMode::QtTest);
    MemberConversation conversation;
    conversation.id = 1;
    conversation.peerName = QStringLiteral("周明");
    QList<MemberMessage> messages;
    for (qint64 id = 1; id <= 5; ++id) {
      MemberMessage m;
      m.id = id;
      m.kind = QStringLiteral("text");
      m.text = QStringLiteral("第%1条").arg(id);
      // Messages 1 to 3 are at 01:00 UTC, which is 09:00 on 5 March in UTC+8; 4 and 5 are at
      // 20:00, which is 04:00 on 6 March.
      m.createdAt = QDateTime(QDate(2026, 3, 5), QTime(id < 4 ? 1 : 20, 0), Qt::UTC);
      messages << m;
    }
    const QList<MemberHistoryEntry> entries = MemberMessagesScreen::historyEntries(messages, conversation, {.currentUserId = 7});
    history.setEntries(entries);
    // The day is UTC+8's: 01:00 and 20:00 UTC of one date fall on two days there.
    QCOMPARE(entries.at(0).dateLine, QStringLiteral("2026年3月5日"));
    // Only the first message of a day carries the date, so the second is empty and the fourth, at
    // index 3, starts the next day.
    QVERIFY(entries.at(1).dateLine.isEmpty());
    QCOMPARE(entries.at(3).dateLine, QStringLiteral("2026年3月6日"));
    // Drops the first two of five entries, so the model also has to shrink from the front while
    // the tester watches.
    history.setEntries(entries.mid(2));
    QCOMPARE(history.rowCount(), 3);

    MemberPickerModel picker(true);
    QAbstractItemModelTester pickerTester(&picker, QAbstractItemModelTester::FailureReportingMode::QtTest);
    MemberPickerEntry a;
    a.key = QStringLiteral("group-member-5");
    a.name = QStringLiteral("甲");
    picker.setEntries({a});
    // The key stays the same and only the check mark changes, so the second setEntries covers an
    // update of an existing row.
    a.checked = true;
    picker.setEntries({a});
    QCOMPARE(picker.index(0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
  }

  // Inactive members and the current user are in neither picker; a member without a numeric user id
  // only in the member picker; the search ignores case and finds an empty name by "单位".
  void pickerLists() {
    QList<account::OrganizationMember> members{
        memberOf(Json{{"memberId", "1"}, {"userId", 5}, {"displayName", "Alice"}}),
        memberOf(Json{{"memberId", "2"}, {"userId", 6}, {"displayName", "乙"}, {"enabled", false}}),
        memberOf(Json{{"memberId", "3"}, {"userId", 7}, {"displayName", "我"}, {"isCurrentUser", true}}),
        memberOf(Json{{"memberId", "4"}, {"displayName", "无号"}}),
        memberOf(Json{{"memberId", "5"}, {"userId", 9}, {"displayName", ""}}),
    };
    // Alice and the nameless member 9 remain for a group. The member picker below also keeps the
    // one without a user id, which makes three. Rows that don't mention "enabled" count as active.
    QCOMPARE(MemberChatGroupPicker::eligible(members).size(), 2);
    QCOMPARE(MemberMessageMemberPicker::matching(members, QString()).size(), 3);
    QCOMPARE(MemberMessageMemberPicker::matching(members, QStringLiteral("alic")).size(), 1);
    // An empty display name is searched by its fallback "单位成员", the same text the profile card
    // shows for it.
    QCOMPARE(MemberMessageMemberPicker::matching(members, QStringLiteral("单位")).size(), 1);
  }

  void groupPickerCreateButton() {
    const account::OrganizationMemberDirectory directory = account::OrganizationMemberDirectory::fromJson(
        Json{{"members", Json::array({Json{{"memberId", "1"}, {"userId", 5}, {"displayName", "甲"}},
                                       Json{{"memberId", "2"}, {"userId", 6}, {"displayName", "乙"}}})}});
    QList<qint64> created;
    MemberChatGroupPicker picker(
        [directory]() -> QCoro::Task<account::OrganizationMemberDirectory> {
          // The directory is handed to the inner coroutine as a parameter, because parameters are
          // copied into the coroutine's frame. A capture would stay in the lambda object, which
          // may be gone when the task resumes.
          return [](account::OrganizationMemberDirectory d) -> QCoro::Task<account::OrganizationMemberDirectory> {
            co_return d;
          }(directory);
        },
        [&created](QString, QList<qint64> ids) -> QCoro::Task<bool> {
          // Records what was asked for and then answers false, so this one callback covers both
          // the ids sent and the refused case.
          created = ids;
          return []() -> QCoro::Task<bool> { co_return false; }();
        });
    picker.resize(600, 600);
    picker.show();
    // The directory is loaded by a task, so the rows have to be there before anyone can be chosen.
    QTRY_COMPARE(picker.model()->rowCount(), 2);
    QVERIFY(picker.model()->rowOf(QStringLiteral("group-member-5")) >= 0);
    picker.setChosen(6, true);
    picker.nameInput()->setText(QStringLiteral("   "));
    // One person and a blank name: both conditions are unmet. After the second choice only the
    // name is missing, so the next check shows that spaces don't count as a name.
    QVERIFY(!picker.canCreate());
    picker.setChosen(5, true);
    QVERIFY(!picker.canCreate());
    picker.nameInput()->setText(QString(50, QChar(u'名')));
    // The input itself cuts 50 characters to 40, so a longer name can't reach the create callback.
    QCOMPARE(picker.nameInput()->text().size(), 40);
    QVERIFY(picker.canCreate());
    QCOMPARE(picker.findChild<QPushButton *>("member-group-create")->text(), QStringLiteral("创建群聊（已选2人）"));
    awaitTaskLocal(picker.create());
    // The ids come in the order of choosing, 6 before 5, not in the order of the directory.
    QCOMPARE(created, (QList<qint64>{6, 5}));
    // Refused: the choice stays and the sheet can create again.
    QVERIFY(picker.canCreate());
    VERIFY_LAYOUT(&picker);
  }

 private:
  // Runs a task to its end from a plain test function. The wait spins the event loop, which the
  // task needs to make progress. When the wait times out, the macro records the failure but
  // returns from this helper only, so the calling test goes on to its next line.
  static void awaitTaskLocal(QCoro::Task<> task) {
    bool done = false;
    // The task and the flag's address are parameters, so they live in the coroutine's frame and
    // not in the temporary lambda, which is gone after this statement.
    async::runDetached([](QCoro::Task<> t, bool *flag) -> QCoro::Task<> {
      co_await std::move(t);
      *flag = true;
    }(std::move(task), &done));
    QTRY_VERIFY(done);
  }
};

// A class with Q_OBJECT that is defined in a .cpp needs its moc output included after the
// definition; without that include the meta-object is missing at link time.
VELTRO_TEST_MAIN(MemberViewsTest)
#include "member_views_test.moc"

// The external authorizations page against the fake service: the signed-out state and signing in,
// the cards (filtered texts, the pill of a Latin-only status, chips, risk notices), the filter
// chips, the detail sheet (logs, file scope counts, dragged within its bounds), the draft sheet in an
// external authorization context (inputs kept when closed and reopened, cleared once accepted), and
// the layout at 1280x720 and 800x600.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "layout_walker.h"
#include "eia/screens/external_authorization_workspace_screen.h"
#include "test_main.h"
#include "kit/bottom_sheet.h"
#include "kit/chip.h"
#include "kit/form_field.h"
#include "kit/model_row_view.h"
#include "kit/snack_bar.h"
#include "kit/app_style.h"
#include "kit/theme.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace veltro;
using namespace veltro::eia;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace std::chrono_literals;

namespace {

// Drives the page through its real widgets and compares what they show. init() gives each test a
// new fake service whose handler answers both list and detail requests from listAnswer(), so a
// card and its sheet show the same record. A test signs in, puts the page into a host window with
// open(), waits with the QTRY macros for the asynchronous answer and then finds widgets by object
// name. draftInsideAGrant() signs in through signInExternal() instead and adds a handler for the
// draft POST. Sheets are looked up from the host, while cards, chips and notices are looked up
// from the page.
const QString kPath = apiPath("external_authorizations.php");
const QString kDrafts = apiPath("external_authorization_drafts.php");

// Base record whose fields the tests read back. The scope mixes two forms on purpose of the
// counts: resourceIds is an array of 3, categoryCodes is one comma-separated string with 2 codes,
// and the sheet has to count both. There is no key for resource types, so the sheet must do
// without that row.
Json grant(int id, const char *status, const char *title, const char *summary) {
  return {{"id", id},
          {"title", title},
          {"status", status},
          {"authorizationNo", "EA-" + std::to_string(id)},
          {"scopeSummary", summary},
          {"expiresAt", "2099-06-30"},
          {"statusChangedAt", "2025-03-01T08:30:45+08:00"},
          {"updatedAt", "2025-03-01T08:30:45+08:00"},
          {"subject", {{"subjectType", "enterprise"}, {"subjectName", "华清检测"}}},
          {"scope", {{"resourceIds", Json::array({1, 2, 3})}, {"categoryCodes", "A01,A02"}}}};
}

// Four records in the order 3, 10, 6, 5, each for one branch of the card. 3 is plain, 10 asks for
// a manual review, 6 has a Latin label and summary, and 5 has a link as its summary. The checks
// name these ids, so a change here has to be carried into cardsFiltersAndDetail() and
// draftInsideAGrant().
Json listAnswer() {
  Json review = grant(10, "active", "监测数据共享", "监测月报（只读）");
  review["scopeObservability"] = {{"manualReviewStatus", "pending_manual_review"}, {"reviewItemCount", 2}};
  Json latin = grant(6, "revoked", "旧版授权", "see scope rules");
  latin["statusLabel"] = "Revoked";
  return {{"items", Json::array({grant(3, "active", "环评资料查阅", "环评报告（只读）"), review, latin,
                                 grant(5, "paused", "应急预案资料", "https://files.example/x.php")})}};
}

}  // namespace

class ExternalAuthorizationWorkspaceScreenTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> m_h;
  std::unique_ptr<AppContext> m_context;

  FakeService &svc() { return m_h->svc; }

  // Puts a handler for login.php in place and then runs the ordinary login, so the context arrives
  // the way a server sends it. The context's id 3 matches grant 3 of listAnswer(), which is how
  // the page finds its one card. The scope summary feeds the banner and the permission code lets
  // the draft action appear. Both must be in the reply before the login runs.
  void signInExternal() {
    Json reply = loginReply(QStringLiteral("13800000001"), QStringLiteral("tok-1"),
                            contextJson(QStringLiteral("external_authorization:3"), QStringLiteral("3"), QStringLiteral("授权单位")));
    reply["userInfo"]["identityContext"]["scopeSummary"] = "环评报告（只读）";
    reply["userInfo"]["permissionSummary"] = {{"permissionCodes", Json::array({"external_authorization.draft.submit"})}};
    svc().on("POST", apiPath("login.php"), FakeReply::ok(reply));
    awaitTask(m_h->auth->login(QStringLiteral("13800000001"), QStringLiteral("secret"),
                               account::AgreementConsentPayload::current()));
  }

  // The page gets the host as its parent and goes with it, so the returned pointer is valid while
  // the host lives. The tests hold the host in a local variable, which means the page is gone
  // before cleanup() resets the context it was given.
  ExternalAuthorizationWorkspaceScreen *open(QWidget *host, QSize size) {
    auto *page = new ExternalAuthorizationWorkspaceScreen(*m_context, host);
    page->resize(size);
    page->show();
    return page;
  }

 private Q_SLOTS:
  // Runs once, ahead of the data functions, so the row in statusColors_data() that reads the
  // current theme is built after the theme has been applied.
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  // Runs before each test function and before each row of a data-driven one, so handlers and
  // recorded requests don't carry over. If the service doesn't start, QVERIFY leaves init() and Qt
  // Test doesn't run the test function.
  void init() {
    m_h = std::make_unique<Harness>();
    QVERIFY(m_h->start());
    m_context = account_views::makeContext(*m_h);
    // One path serves two requests, told apart by the action parameter. A detail request looks its
    // id up in listAnswer(), and an id that isn't there, such as 99, falls out of the loop to the
    // 404.
    svc().on("GET", kPath, [](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"detail") {
        const int id = request.queryValue(QStringLiteral("id")).toInt();
        const Json all = listAnswer();
        for (const Json &item : all["items"]) {
          if (item["id"] == id) {
            // The logs lie beside the authorization and not inside it. The second has a Latin
            // reason and a date without a time, the third has no reason at all.
            return FakeReply::ok({{"authorization", item},
                                  {"statusLogs", Json::array({{{"id", 1}, {"fromStatus", "draft"}, {"toStatus", "active"},
                                                               {"reason", "审核通过"}, {"createdAt", "2025-01-01T09:00:00+08:00"}},
                                                              {{"id", 2}, {"fromStatus", "active"}, {"toStatus", "paused"},
                                                               {"reason", "key rotation"}, {"createdAt", "2025-02-01"}},
                                                              {{"id", 3}, {"fromStatus", "paused"}, {"toStatus", "active"},
                                                               {"createdAt", "2025-03-01"}}})}});
          }
        }
        return FakeReply::json(404, {{"status", "error"}, {"message", "无"}, {"code", 404}});
      }
      const QString status = request.queryValue(QStringLiteral("status"));
      // The handler doesn't really filter: "revoked" gets an empty list and other values get all
      // four records. What the page asked for is therefore checked on the recorded request, not on
      // the cards.
      if (status == u"revoked") return FakeReply::ok({{"items", Json::array()}});
      return FakeReply::ok(listAnswer());
    });
  }

  // The context was built from the harness, so it has to be released first.
  void cleanup() {
    m_context.reset();
    m_h.reset();
  }

  // " Active " and "PAUSED" show that blanks around the status and its case don't matter. A status
  // outside the named ones, here "pending", falls back to the theme's primary colour.
  void statusColors_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("tint");
    QTest::newRow("active") << " Active " << QColor(0xFF047857) << QColor(0xFFE6F4EA);
    QTest::newRow("draft") << "draft" << QColor(0xFFB45309) << QColor(0xFFFFF4E5);
    QTest::newRow("paused") << "PAUSED" << QColor(0xFFB45309) << QColor(0xFFFFF4E5);
    QTest::newRow("revoked") << "revoked" << QColor(0xFFB42318) << QColor(0xFFFFE8E8);
    QTest::newRow("expired") << "expired" << QColor(0xFFB42318) << QColor(0xFFFFE8E8);
    QTest::newRow("cancelled") << "cancelled" << QColor(0xFFB42318) << QColor(0xFFFFE8E8);
    QColor tint = kit::Theme::current().colors().primaryContainer;
    // QColor compares its 16-bit channels, so the expected tint must be made the same way as the
    // tested one. setAlphaF(0.56) stores 36700, whereas an 8-bit alpha of 143 would be stored as
    // 36751 and fail the comparison.
    tint.setAlphaF(0.56);
    QTest::newRow("other") << "pending" << kit::Theme::current().colors().primary << tint;
  }

  void statusColors() {
    QFETCH(QString, status);
    QFETCH(QColor, color);
    QFETCH(QColor, tint);
    const ExternalAuthorizationStatusColors colors = externalAuthorizationStatusColors(status);
    QCOMPARE(colors.color, color);
    QCOMPARE(colors.tint, tint);
  }

  void signedOutThenSignedIn() {
    auto host = account_views::makeHost(QSize(1280, 720));
    auto *page = open(host.get(), QSize(1280, 720));
    // The result of findChild is used without a null check, here and for the filters below. Both
    // widgets have to exist from the start and are merely shown or hidden, so a page that created
    // them on demand would crash this test.
    QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("external_authorization_signed_out"))->isVisible());
    QCOMPARE(account_views::labelText(page, QStringLiteral("external_authorization_signed_out_title")), QStringLiteral("请先登录"));
    QCOMPARE(account_views::labelText(page, QStringLiteral("external_authorization_signed_out_message")),
             QStringLiteral("登录后可查看当前账号拥有的外部授权。"));
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("external_authorization_filters"))->isVisible());
    VERIFY_LAYOUT(host.get());
    // The page stays open during the sign-in and isn't told to reload. The card can appear only if
    // the page follows the session by itself.
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("external_authorization_card_id_3")));
  }

  void cardsFiltersAndDetail() {
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    // One sign-in serves both sizes, but each pass has its own host and page. The service keeps
    // its request history across the passes, which is why the checks below look at the last
    // request.
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      auto host = account_views::makeHost(size);
      auto *page = open(host.get(), size);
      // Checks the model's consistency on its signals while the list loads and the filter changes.
      // Declared after the host, it is destroyed before the page that owns the model.
      QAbstractItemModelTester tester(&page->state().authorizations(), QAbstractItemModelTester::FailureReportingMode::QtTest);
      // Record 5 is the last in the answer, so its card is waited for before the others are looked
      // up without a null check.
      QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("external_authorization_card_id_5")));
      QVERIFY(page->findChild<QWidget *>(QStringLiteral("external_authorization_read_only_notice"))->isVisible());
      QVERIFY(!page->findChild<QWidget *>(QStringLiteral("external_authorization_current_banner"))->isVisible());
      QVERIFY(!page->findChild<QWidget *>(QStringLiteral("external_authorization_draft_action"))->isVisible());
      // Server texts only through the business-text filter.
      QWidget *latin = page->findChild<QWidget *>(QStringLiteral("external_authorization_card_id_6"));
      // The status "revoked" itself is known, but the label "Revoked" sent with it has no Chinese
      // text and is replaced. The same happens to the summary "see scope rules" and to the link in
      // record 5.
      QCOMPARE(latin->findChild<QLabel *>(QStringLiteral("status"))->text(), QStringLiteral("状态待确认"));
      QCOMPARE(latin->findChild<QLabel *>(QStringLiteral("scope"))->text(), QStringLiteral("请联系管理员确认授权范围。"));
      QCOMPARE(page->findChild<QWidget *>(QStringLiteral("external_authorization_card_id_5"))->findChild<QLabel *>(QStringLiteral("scope"))->text(),
               QStringLiteral("请联系管理员确认授权范围。"));
      QWidget *review = page->findChild<QWidget *>(QStringLiteral("external_authorization_card_id_10"));
      QCOMPARE(review->findChild<QLabel *>(QStringLiteral("risk_title"))->text(), QStringLiteral("分类范围待确认"));
      QStringList chips;
      for (QLabel *chip : review->findChild<QWidget *>(QStringLiteral("chips"))->findChildren<QLabel *>()) chips << chip->text();
      // The order counts: expiry, review, update. The update chip keeps just the date of
      // "2025-03-01T08:30:45+08:00". findChildren follows the order of the child widgets, so
      // creating the labels in another order would also break this.
      QCOMPARE(chips, (QStringList{"到期 2099-06-30", "分类待复核", "更新 2025-03-01"}));
      QVERIFY(!page->findChild<QWidget *>(QStringLiteral("external_authorization_card_id_3"))->findChild<QWidget *>(QStringLiteral("risk_host"))->isVisible());
      // Lets pending layout events run, so that the geometry checked next is the final one.
      QCoreApplication::processEvents();
      VERIFY_LAYOUT(host.get());
      (void)grabPicture(host.get(), QStringLiteral("external_authorizations_%1.png").arg(size.width()));

      // The detail of the paused grant: logs from the answer's root, counts of the file scope.
      QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("external_authorization_card_id_5")), Qt::LeftButton, {}, QPoint(30, 30));
      QTRY_VERIFY(account_views::findOpen<QWidget>(host.get(), QStringLiteral("external_authorization_detail")));
      QWidget *sheet = account_views::findOpen<QWidget>(host.get(), QStringLiteral("external_authorization_detail_sheet"));
      QVERIFY(sheet);
      QCOMPARE(account_views::labelText(sheet, QStringLiteral("external_authorization_detail_log_count")), QStringLiteral("共 3 条状态记录"));
      // The offset "+08:00" is cut off and the time isn't converted, so the result doesn't depend
      // on the time zone of the machine.
      QCOMPARE(account_views::labelText(sheet, QStringLiteral("external_authorization_detail_status_changed")),
               QStringLiteral("2025-03-01T08:30:45"));
      QCOMPARE(account_views::labelText(sheet, QStringLiteral("external_authorization_detail_resource_ids")), QStringLiteral("3 项"));
      QCOMPARE(account_views::labelText(sheet, QStringLiteral("external_authorization_detail_category_codes")), QStringLiteral("2 项"));
      // A field missing from the scope has no label at all, in contrast to the page's hidden
      // widgets, hence the null check.
      QVERIFY(!sheet->findChild<QLabel *>(QStringLiteral("external_authorization_detail_resource_types")));
      // The suffix 1 is a position counted from zero, not the log's id. Log 1 dates from January,
      // and the February date belongs to log 2.
      QCOMPARE(sheet->findChild<QWidget *>(QStringLiteral("external_authorization_log_1"))->findChild<QLabel *>(QStringLiteral("meta"))->text(),
               QStringLiteral("2025-02-01"));  // "key rotation" fails the filter
      // Opens at 86 % of the window, the arrows on its handle move it within 48 % .. 95 %.
      QTRY_COMPARE(sheet->height(), int(host->height() * kDetailSheetInitial));
      QWidget *handle = sheet->findChild<QWidget *>(QStringLiteral("external_authorization_detail_handle"));
      // The presses are meant to run into the limits. Five have to cover the 9 points from 86 % to
      // 95 %, and twenty the 47 points down to 48 %, so a step below 2.35 points would no longer
      // reach the lower limit.
      for (int i = 0; i < 5; ++i) QTest::keyClick(handle, Qt::Key_Up);
      QTRY_COMPARE(sheet->height(), int(host->height() * kDetailSheetMax));
      for (int i = 0; i < 20; ++i) QTest::keyClick(handle, Qt::Key_Down);
      QTRY_COMPARE(sheet->height(), int(host->height() * kDetailSheetMin));
      QCoreApplication::processEvents();
      VERIFY_LAYOUT(host.get());
      (void)grabPicture(host.get(), QStringLiteral("external_authorization_detail_%1.png").arg(size.width()));
      QTest::keyClick(handle, Qt::Key_Escape);
      QTRY_VERIFY(!account_views::findOpen<QWidget>(host.get(), QStringLiteral("external_authorization_detail")));

      // "撤销" without records.
      auto *revoked = page->findChild<kit::Chip *>(QStringLiteral("external_authorization_filter_revoked"));
      QTest::mouseClick(revoked, Qt::LeftButton);
      QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("external_authorization_empty"))->isVisible());
      QCOMPARE(account_views::labelText(page, QStringLiteral("external_authorization_empty_title")), QStringLiteral("当前状态暂无记录"));
      QCOMPARE(account_views::labelText(page, QStringLiteral("external_authorization_empty_message")),
               QStringLiteral("切换状态筛选可查看其他授权。"));
      // Proves that the filter went to the server and wasn't applied to the loaded cards alone.
      QCOMPARE(svc().requests("GET", kPath).last().queryValue(QStringLiteral("status")), QStringLiteral("revoked"));
      QTest::mouseClick(page->findChild<kit::Chip *>(QStringLiteral("external_authorization_filter_all")), Qt::LeftButton);
      QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("external_authorization_card_id_3")));
    }
  }

  void detailFailureOpensNothing() {
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    auto host = account_views::makeHost(QSize(1280, 720));
    auto *page = open(host.get(), QSize(1280, 720));
    QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("external_authorization_card_id_3")));
    // No card has the id 99, so the detail is opened by a direct call. The handler answers 404
    // with its own message, yet the page must show its fixed text. The task has finished by the
    // time the sheet is looked for, so a late opening can't slip past.
    awaitTask(page->openDetail(99));
    QTRY_COMPARE(kit::currentSnackBarText(page), QStringLiteral("该记录无法查看，请刷新列表。"));
    QVERIFY(!account_views::findOpen<QWidget>(host.get(), QStringLiteral("external_authorization_detail")));
  }

  void draftInsideAGrant() {
    signInExternal();
    int drafts = 0;
    // The first POST of a pass is refused and the second accepted. The counter is captured by
    // reference and the handler stays registered until cleanup(), so no draft may be sent after
    // this function returns.
    svc().on("POST", kDrafts, [&drafts](const ServerRequest &) {
      ++drafts;
      return FakeReply::ok(drafts == 1 ? Json{{"enabled", false}} : Json{{"enabled", true}, {"draftId", 1}});
    });
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      // Starts the sequence again, so the second size sees the refusal first as well.
      drafts = 0;
      auto host = account_views::makeHost(size);
      auto *page = open(host.get(), size);
      // Only the current grant, with its banner instead of the filters.
      QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("external_authorization_card_id_3")));
      // The service sent four records. The page itself keeps the one whose id matches the context.
      QCOMPARE(page->state().authorizations().rowCount(), 1);
      QVERIFY(page->findChild<QWidget *>(QStringLiteral("external_authorization_current_banner"))->isVisible());
      QVERIFY(!page->findChild<QWidget *>(QStringLiteral("external_authorization_filters"))->isVisible());
      QCOMPARE(account_views::labelText(page, QStringLiteral("external_authorization_current_scope")),
               QStringLiteral("授权范围：环评报告（只读）"));
      QWidget *card = page->findChild<QWidget *>(QStringLiteral("external_authorization_card_id_3"));
      QVERIFY(card->findChild<QLabel *>(QStringLiteral("in_use"))->isVisible());
      QVERIFY(svc().requests("GET", kPath).last().queryValue(QStringLiteral("status")).isEmpty());
      auto *action = page->findChild<QPushButton *>(QStringLiteral("external_authorization_draft_action"));
      QVERIFY(action->isVisible());
      QCoreApplication::processEvents();
      VERIFY_LAYOUT(host.get());
      (void)grabPicture(host.get(), QStringLiteral("external_authorizations_grant_%1.png").arg(size.width()));

      action->click();
      QTRY_VERIFY(account_views::findOpen<QWidget>(host.get(), QStringLiteral("external_authorization_draft")));
      account_views::typeInto(host.get(), QStringLiteral("external_authorization_draft_title"), QStringLiteral("补充监测报告"));
      auto *content = account_views::findOpen<QPlainTextEdit>(host.get(), QStringLiteral("external_authorization_draft_content"));
      content->setFocus();
      // Inserting text emits textChanged just as typing does, so the draft kept outside the sheet
      // is updated too.
      content->insertPlainText(QStringLiteral("三月"));
      QCoreApplication::processEvents();
      VERIFY_LAYOUT(host.get());
      (void)grabPicture(host.get(), QStringLiteral("external_authorization_draft_%1.png").arg(size.width()));
      // Closed and reopened: the inputs are still there.
      QTest::keyClick(content, Qt::Key_Escape);
      QTRY_VERIFY(!account_views::findOpen<QWidget>(host.get(), QStringLiteral("external_authorization_draft")));
      action->click();
      QTRY_VERIFY(account_views::findOpen<QWidget>(host.get(), QStringLiteral("external_authorization_draft")));
      // Looked up again because the earlier pointer belongs to the sheet that was closed.
      content = account_views::findOpen<QPlainTextEdit>(host.get(), QStringLiteral("external_authorization_draft_content"));
      QCOMPARE(content->toPlainText(), QStringLiteral("三月"));
      // Not enabled: the inputs stay; accepted: all three are emptied, the sheet stays open.
      QVERIFY(account_views::click(host.get(), QStringLiteral("external_authorization_draft_submit")));
      // Waiting for the message first makes the next check meaningful: the answer has arrived and
      // the text is still there.
      QTRY_COMPARE(kit::currentSnackBarText(page), QStringLiteral("草稿未提交，请稍后重试"));
      QCOMPARE(content->toPlainText(), QStringLiteral("三月"));
      // Removes the old message, so the one awaited next must come from the second submission.
      kit::clearSnackBars(page);
      QVERIFY(account_views::click(host.get(), QStringLiteral("external_authorization_draft_submit")));
      QTRY_COMPARE(kit::currentSnackBarText(page), QStringLiteral("草稿已提交到待审核区"));
      QCOMPARE(content->toPlainText(), QString());
      QCOMPARE(account_views::findOpen<QLineEdit>(host.get(), QStringLiteral("external_authorization_draft_title"))->text(), QString());
      QVERIFY(account_views::findOpen<QWidget>(host.get(), QStringLiteral("external_authorization_draft")));
      QCOMPARE(drafts, 2);
      kit::clearSnackBars(page);
      QTest::keyClick(content, Qt::Key_Escape);
      QTRY_VERIFY(!account_views::findOpen<QWidget>(host.get(), QStringLiteral("external_authorization_draft")));
    }
  }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here,
// after the class.
VELTRO_TEST_MAIN(ExternalAuthorizationWorkspaceScreenTest)
#include "external_authorization_workspace_screen_test.moc"

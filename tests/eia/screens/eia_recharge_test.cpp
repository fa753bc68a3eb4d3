// The review credit page's state against the fake service: the catalog filter, the payment
// answer rules, an expired sign-in told by its code only, no order without a payment launcher,
// the order refresh until the server reports it delivered, and an account switch dropping the
// pending order.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "layout_walker.h"
#include "eia/screens/eia_recharge_screen.h"
#include "test_main.h"
#include "kit/app_style.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace veltro;
using namespace veltro::eia;
using namespace veltro::test;
using namespace veltro::test::auth;

namespace {

// Each path is both the key a reply is registered under and the key for the recorded requests, so
// the two must be spelled alike.
const QString kCatalog = apiPath("payments/catalog.php");
const QString kCreate = apiPath("payments/create_order.php");
const QString kStatus = apiPath("payments/order_status.php");

// Builds a catalog entry that the page accepts; `changes` then overwrites single fields, so each
// test row differs from a good product in just what it names.
Json product(const char *code, Json changes = Json::object()) {
  Json p = {{"code", code}, {"name", std::string("套餐") + code}, {"amount", "199.00"}, {"enabled", true},
            {"platforms", Json::array({"unsupported"})}, {"purchase_mode", "pay"}, {"series", "eia_review"},
            {"features", Json::array({"十次审核"})}};
  // A null in `changes` removes the key: {"purchase_mode", nullptr} yields a product without that
  // field, not one holding a JSON null.
  for (auto &[key, value] : changes.items()) {
    if (value.is_null()) {
      p.erase(key);
    } else {
      p[key] = value;
    }
  }
  return p;
}

// Wraps `data` in the service's success envelope with HTTP status 200.
ServerReply ok(const Json &data) { return FakeReply::json(200, {{"status", "ok"}, {"data", data}}); }

// Reports itself as supported, which lets purchase() go on to create an order; `fails` can be
// flipped between two purchases.
class FakeLauncher : public PaymentLauncher {
 public:
  bool fails = false;
  int launches = 0;
  [[nodiscard]] bool isSupported() const override { return true; }
  // The co_return makes this a coroutine, so the exception is kept in the task and surfaces where
  // the caller awaits it, not at the call. The count goes up first, so a failed launch is counted
  // too.
  QCoro::Task<Json> launch(PaymentOrderCreateResult) override {
    ++launches;
    if (fails) throw std::runtime_error("launcher failed");
    co_return Json{{"resultStatus", "9000"}};
  }
};

}  // namespace

// QtTest runs init() and cleanup() around each test function and each data row, so requests, snack
// bars and the signed-in account start afresh every time.
class EiaRechargeTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> m_h;
  // Works on the harness's auth object by reference, so it must be destroyed before m_h.
  std::unique_ptr<EiaRechargeState> m_state;
  // Holds the messages in order of arrival; comparing the whole list also proves that no second
  // message came.
  QStringList m_snacks;

  FakeService &svc() { return m_h->svc; }
  // Creates the state and waits until the catalog load is over. Replies for the catalog must be
  // registered before this call. Without an argument the state gets a null launcher.
  void make(std::shared_ptr<PaymentLauncher> launcher = {}) {
    m_state = std::make_unique<EiaRechargeState>(*m_h->auth, std::move(launcher));
    // Connected before attach(), so a message sent during the first load is caught as well. With
    // the state as context object the connection ends together with it.
    connect(m_state.get(), &EiaRechargeState::snackBar, m_state.get(), [this](const QString &t) { m_snacks << t; });
    m_state->attach();
    QTRY_VERIFY(!m_state->isLoading());
  }

 private Q_SLOTS:
  void init() {
    m_h = std::make_unique<Harness>();
    QVERIFY(m_h->start());
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    m_snacks.clear();
    // These are the default replies; a test replaces one by calling on() again for the same path.
    svc().on("GET", kCatalog, ok({{"products", Json::array({product("a"), product("b")})}}));
    svc().on("POST", kCreate, ok({{"platform", "unsupported"}, {"order", {{"order_no", "PO1"}}}}));
    // The first status query answers pending, the second delivered. local_status stays pending in
    // both, so delivery has to be read from grant_status.
    svc().onSequence("GET", kStatus,
                     {ok({{"order", {{"order_no", "PO1"}, {"local_status", "pending"}, {"grant_status", "pending"}}}}),
                      ok({{"order", {{"order_no", "PO1"}, {"local_status", "pending"}, {"grant_status", "delivered"}}}})});
  }
  void cleanup() {
    // The state goes first because it still refers to the harness's auth object.
    m_state.reset();
    m_h.reset();
  }

  // Two of the eight entries survive. "enabled" must be a real boolean, a foreign mode, series or
  // platform is dropped, and the entries "x" and 3 are skipped since they are no objects. A
  // missing purchase_mode is accepted.
  void catalogFilter() {
    svc().on("GET", kCatalog,
             ok({{"products", Json::array({product("kept"), product("text-true", {{"enabled", "true"}}),
                                           product("other-mode", {{"purchase_mode", "subscribe"}}),
                                           product("other-series", {{"series", "kb"}}),
                                           product("android", {{"platforms", Json::array({"android"})}}),
                                           product("no-mode", {{"purchase_mode", nullptr}, {"amount", nullptr}}), "x", 3})}}));
    make();
    // Checks the model's consistency while it is read and reports a violation as a test failure.
    QAbstractItemModelTester tester(&m_state->products(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(m_state->products().rowCount(), 2);
    QCOMPARE(m_state->products().entry(0).code, QStringLiteral("kept"));
    QCOMPARE(m_state->products().entry(1).code, QStringLiteral("no-mode"));
    // The product has no amount at all, which is shown as zero instead of hiding the product.
    QCOMPARE(m_state->products().data(m_state->products().index(1), PaymentProductModel::PriceRole).toString(),
             QStringLiteral("¥0.00"));
    // The catalog is requested without the token although an account is signed in.
    QVERIFY(svc().requests("GET", kCatalog).first().header("Authorization").isEmpty());
  }

  void answerRules_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    // The HTTP status is judged before the body: "{}" is valid JSON, yet the status text is shown.
    QTest::newRow("502") << 502 << QByteArray("{}") << "服务器请求失败，状态码: 502";
    QTest::newRow("not json") << 200 << QByteArray("<html>") << "服务器返回内容解析失败";
    QTest::newRow("other shape") << 200 << QByteArray("[1]") << "服务器返回了无法识别的数据格式";
    QTest::newRow("authorization words, no 401") << 200
                                                 << QByteArray("{\"status\":\"error\",\"message\":\"授权单位不支持购买\",\"errorCode\":403}")
                                                 << "授权单位不支持购买";
    // For errorCode 401 the fixed sign-in text replaces the server's message "x"; the 403 row
    // keeps the server's words.
    QTest::newRow("401") << 200 << QByteArray("{\"status\":\"error\",\"message\":\"x\",\"errorCode\":401}")
                         << "登录状态已失效，请重新登录";
    QTest::newRow("no message") << 200 << QByteArray("{\"status\":\"error\"}") << "请求失败";
  }
  void answerRules() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    // The body is sent as raw bytes, so that text which is not JSON can reach the parser.
    svc().on("GET", kCatalog, FakeReply::bytes(status, body, "application/json"));
    make();
    QCOMPARE(m_state->errorText().value_or(QString()), shown);
  }

  // The missing launcher is noticed before anything is sent, so no order exists that could be
  // refreshed later.
  void noLauncherCreatesNoOrder() {
    make();
    awaitTask(m_state->purchase(QStringLiteral("a")));
    QCOMPARE(m_snacks, QStringList{QStringLiteral("当前平台暂不支持支付宝支付")});
    QCOMPARE(svc().requests("POST", kCreate).size(), 0);
    QVERIFY(!m_state->isBusy());
    QVERIFY(!m_state->canRefreshOrder());
  }

  // purchase() creates the order, launches the payment and queries the status once, which uses up
  // the pending reply; refreshOrder() then gets the delivered one.
  void aLaunchedOrderIsPaidOnlyWhenTheServerSaysSo() {
    auto launcher = std::make_shared<FakeLauncher>();
    make(launcher);
    // Set up before the purchase, so a signal sent too early would be counted.
    QSignalSpy delivered(m_state.get(), &EiaRechargeState::delivered);
    awaitTask(m_state->purchase(QStringLiteral("b")));
    QCOMPARE(requestJson(svc().requests("POST", kCreate).first()), (Json{{"product_code", "b"}, {"platform", "unsupported"}}));
    QCOMPARE(svc().requests("POST", kCreate).first().header("Authorization"), QByteArray("Bearer tok-1"));
    QCOMPARE(launcher->launches, 1);
    // The launcher's success is not a payment: the server said pending.
    QCOMPARE(m_snacks, QStringList{QStringLiteral("订单尚未完成，支付后请刷新状态")});
    QCOMPARE(delivered.size(), 0);
    QVERIFY(m_state->canRefreshOrder());
    QVERIFY(!m_state->isBusy());
    // The number comes from the answer to the create request and is passed on as a query
    // parameter.
    QCOMPARE(svc().requests("GET", kStatus).first().queryValue(QStringLiteral("order_no")), QStringLiteral("PO1"));
    awaitTask(m_state->refreshOrder());
    QCOMPARE(delivered.size(), 1);
    QVERIFY(!m_state->isBusy());
  }

  // The order was created before the launch failed, so it stays available for a refresh.
  void aFailedLaunchKeepsTheOrderToRefresh() {
    auto launcher = std::make_shared<FakeLauncher>();
    launcher->fails = true;
    make(launcher);
    awaitTask(m_state->purchase(QStringLiteral("a")));
    QCOMPARE(m_snacks, QStringList{QStringLiteral("暂时无法发起支付，请重试")});
    QVERIFY(!m_state->isBusy());
    QVERIFY(m_state->canRefreshOrder());
    // With HTTP 500 the server's message is not shown, only the status. The next reply carries its
    // error in an HTTP 200 envelope, and there the message is shown with its outer spaces trimmed.
    svc().on("GET", kStatus, FakeReply::error(500, QStringLiteral("订单服务繁忙"), 500));
    awaitTask(m_state->refreshOrder());
    QCOMPARE(m_state->errorText().value_or(QString()), QStringLiteral("服务器请求失败，状态码: 500"));
    svc().on("GET", kStatus, FakeReply::json(200, {{"status", "error"}, {"message", " 订单服务繁忙 "}, {"errorCode", 503}}));
    awaitTask(m_state->refreshOrder());
    QCOMPARE(m_state->errorText().value_or(QString()), QStringLiteral("订单服务繁忙"));
    QVERIFY(!m_state->isBusy());
  }

  // The create answer holds an order without order_no. Neither the purchase nor the refresh may
  // then query a status, and both must leave the busy state.
  void anEmptyOrderNumberLeavesNothingBusy() {
    auto launcher = std::make_shared<FakeLauncher>();
    launcher->fails = true;
    svc().on("POST", kCreate, ok({{"order", Json::object()}}));
    make(launcher);
    awaitTask(m_state->purchase(QStringLiteral("a")));
    awaitTask(m_state->refreshOrder());
    QVERIFY(!m_state->isBusy());
    QCOMPARE(svc().requests("GET", kStatus).size(), 0);
  }

  void anAccountSwitchDropsThePendingOrder() {
    auto launcher = std::make_shared<FakeLauncher>();
    launcher->fails = true;
    make(launcher);
    awaitTask(m_state->purchase(QStringLiteral("a")));
    QVERIFY(m_state->canRefreshOrder());
    // Taken before the switch, so the comparison below proves exactly one reload for the new
    // account.
    const int loads = svc().requests("GET", kCatalog).size();
    m_h->signIn(QStringLiteral("13800000002"), QStringLiteral("tok-2"), contextJson(QStringLiteral("personal")));
    QTRY_VERIFY(!m_state->canRefreshOrder());
    QTRY_COMPARE(svc().requests("GET", kCatalog).size(), loads + 1);
    // The next purchase must work for the new account and carry its token, with nothing left over
    // from the first one.
    launcher->fails = false;
    awaitTask(m_state->purchase(QStringLiteral("a")));
    QCOMPARE(svc().requests("POST", kCreate).last().header("Authorization"), QByteArray("Bearer tok-2"));
  }

  // Shows the real page at a wide and a narrow size. It gets no launcher, so a click on the buy
  // button ends in the unsupported message.
  void pageLayout() {
    kit::applyTheme(*qApp, kit::Theme::application());
    auto context = account_views::makeContext(*m_h);
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      auto host = account_views::makeHost(size);
      // The host is the parent and deletes the page at the end of each round.
      auto *page = new EiaRechargeScreen(*context, {}, host.get());
      page->resize(size);
      page->show();
      QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("eia_recharge_product_a")));
      // Lets pending layout events run, so the geometry checked next is final.
      QCoreApplication::processEvents();
      VERIFY_LAYOUT(host.get());
      (void)grabPicture(host.get(), QStringLiteral("eia_recharge_%1.png").arg(size.width()));
      // The button is searched inside product a's card, because the name "buy" alone does not tell
      // which product it belongs to.
      page->findChild<QWidget *>(QStringLiteral("eia_recharge_product_a"))->findChild<QPushButton *>(QStringLiteral("buy"))->click();
      QTRY_COMPARE(kit::currentSnackBarText(page), QStringLiteral("当前平台暂不支持支付宝支付"));
    }
  }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after the
// class.
VELTRO_TEST_MAIN(EiaRechargeTest)
#include "eia_recharge_test.moc"

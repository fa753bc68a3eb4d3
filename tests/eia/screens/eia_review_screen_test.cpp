// The EIA review page against the fake service and a signed-in account state: the first load and
// the 15 s poll on the fake clock, one load at a time, a sign-in change while a load runs, the
// upload and its refusals ("使用审核码"), the shared report link, the result entry, and the page's
// sheets and layout.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "foundation/async/guarded.h"
#include "layout_walker.h"
#include "eia/screens/eia_review_screen.h"
#include "test_main.h"
#include "unsaved_leave.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/unsaved_input_guard.h"
#include "kit/theme.h"
#include "kit/form_field.h"
#include "kit/navigator.h"
#include "foundation/activity/activity_registry.h"
#include "kit/segmented_button.h"
#include "kit/snack_bar.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

using namespace veltro;
using namespace veltro::eia;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace std::chrono_literals;

namespace {

// Uploads and list loads share this one path: GETs are told apart by the "action" query value, the
// upload by a multipart field of the same name. A fake handler for the path therefore has to
// branch on the action itself.
const QString kPath = apiPath("ai_chat_workflows.php");

// One list row as the service sends it. There is no numeric progress field, so any progress the
// page shows for a row must come out of the detail text.
Json project(const char *id, const char *status, const char *detail = "") {
  return {{"project_id", id}, {"project_name", std::string("项目") + id}, {"status", status},
          {"status_detail", detail}, {"upload_timestamp", "2026-05-01 09:00:00"}};
}

// One recorded snackBar signal. The flag is the signal's second argument, which the refusal table
// checks apart from the text.
struct Snack {
  QString text;
  bool offer = false;
};

}  // namespace

// Fixture for the page's state object and for the page itself. Qt Test calls init() and cleanup()
// around each test function and each data row, on one and the same object, so members keep their
// values unless init() resets them. State tests go make(), then loaded(), then act; the page tests
// at the end build an EiaReviewScreen, which brings its own state, and leave m_state empty.
class EiaReviewScreenTest : public QObject {
  Q_OBJECT

 private:
  // Declared before m_state, which is built from its account state and clock; members are
  // destroyed in reverse order, so the state goes first here too.
  std::unique_ptr<Harness> m_h;
  std::unique_ptr<EiaReviewScreenState> m_state;
  // Read by the GET handler at each request: changing it between two loads changes what the next
  // load answers, not a reply already built.
  Json m_projects;
  // Also read per request, so setting it back to zero does not hurry an answer that is already on
  // its way.
  std::chrono::milliseconds m_delay{0};
  QList<Snack> m_snacks;
  QList<EiaReviewResultRequest> m_opened;
  QTemporaryDir m_dir;

  FakeService &svc() { return m_h->svc; }
  // Actions of the GET requests so far, oldest first; uploads are POSTs and do not count. The log
  // is read anew on each call, which lets QTRY_COMPARE wait on the size.
  QStringList actions() {
    QStringList list;
    for (const auto &request : svc().requests("GET", kPath)) list << request.queryValue(QStringLiteral("action"));
    return list;
  }
  // Builds the state without loading anything, so a test can still attach spies or a model tester
  // before loaded(). The result opener and the file chooser are replaced, so no result page or
  // file dialog opens.
  void make(EiaReviewInitialTab tab = EiaReviewInitialTab::projects, const QString &route = QStringLiteral("/eia_review")) {
    m_state = std::make_unique<EiaReviewScreenState>(*m_h->auth, m_h->clock, tab, route);
    // The state is also the context object, so the connection ends with it and a later make()
    // starts with a fresh one.
    connect(m_state.get(), &EiaReviewScreenState::snackBar, m_state.get(),
            [this](const QString &text, bool offer) { m_snacks.append({text, offer}); });
    m_state->setResultOpener([this](EiaReviewResultRequest request) -> QCoro::Task<> {
      m_opened.append(request);
      co_return;
    });
    // The picked file really exists on disk, because PickedFile::fromPath is given a path. It lies
    // in the fixture's temporary directory, which outlives each single test.
    const QString file = m_dir.filePath(QStringLiteral("报告.pdf"));
    QFile out(file);
    if (out.open(QIODevice::WriteOnly)) out.write("%PDF-1.4\n");
    out.close();
    m_state->setFileChooser([file]() -> QCoro::Task<std::optional<files::PickedFile>> {
      co_return files::PickedFile::fromPath(file, QStringLiteral("报告.pdf"));
    });
  }
  // Attaching starts the first load, so handlers, spies and fakes that matter for it must be in
  // place before this call.
  void loaded() {
    m_state->attach();
    QTRY_VERIFY(!m_state->isLoading());
  }
  void uploadAnswers(ServerReply reply) { svc().on("POST", kPath, std::move(reply)); }

 private Q_SLOTS:
  // Signs in before any state or page is made, so the first load already has a token and the
  // "personal" context. The list starts with one active and one completed project, which the
  // counts in the tests rely on.
  void init() {
    QVERIFY(m_dir.isValid());
    m_h = std::make_unique<Harness>();
    QVERIFY(m_h->start());
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    m_projects = Json::array({project("p1", "running", "已审核 45.5 %"), project("p2", "completed")});
    m_delay = 0ms;
    m_snacks.clear();
    m_opened.clear();
    // Answers a result entry with a link whose ticket carries the asked id, so a test can see
    // which project was opened. Any other action gets the current list, and only that answer is
    // delayed.
    svc().on("GET", kPath, [this](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"eia_result_entry") {
        return FakeReply::ok({{"result_url", "/eia_review/result_view.php?ticket=t-" + request.queryValue(QStringLiteral("id")).toStdString()}});
      }
      return FakeReply::ok({{"projects", m_projects}}).withDelay(m_delay);
    });
  }
  // The state goes before the harness whose account state and clock it was given.
  void cleanup() {
    m_state.reset();
    m_h.reset();
  }

  // Counts requests along the fake clock: the first load is 1, the poll at 15 s is 2, the poll at
  // 30 s is 3 and finds nothing active, and a further 60 s add none.
  void firstLoadPollsWhileActive() {
    make();
    // Made before the first load so that the filling of the empty model is checked as well as the
    // later updates.
    QAbstractItemModelTester tester(&m_state->projects(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    loaded();
    QCOMPARE(actions(), QStringList{QStringLiteral("eia_bootstrap")});
    QCOMPARE(svc().requests("GET", kPath).first().queryValue(QStringLiteral("context_id")), QStringLiteral("personal"));
    QCOMPARE(m_state->headerText(), QStringLiteral("2 个 · 1 个审核中"));
    QVERIFY(m_state->isPolling());
    // Taken from the detail text "已审核 45.5 %": 45.5 of 100 gives 0.455.
    QCOMPARE(m_state->projects().data(m_state->projects().index(0), EiaReviewProjectModel::ProgressRole).toDouble(), 0.455);

    // A poll with no change touches no row.
    QSignalSpy rowsChanged(&m_state->projects(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&m_state->projects(), &QAbstractItemModel::rowsInserted);
    m_h->clock.advance(15s);
    QTRY_COMPARE(actions().size(), 2);
    QCOMPARE(actions().last(), QStringLiteral("eia_projects"));
    // The request count rises before the answer is applied; without this pause the two zero checks
    // could pass too early.
    settle();
    QCOMPARE(rowsChanged.size(), 0);
    QCOMPARE(inserted.size(), 0);

    // The last active project finishes: the next load stops the poll.
    m_projects[0]["status"] = "completed";
    m_h->clock.advance(15s);
    QTRY_VERIFY(!m_state->isPolling());
    // Only the row of p1 differs from the last answer, so one signal is expected; p2 must not be
    // reported again.
    QCOMPARE(rowsChanged.size(), 1);
    QCOMPARE(m_state->headerText(), QStringLiteral("2 个"));
    // Four poll periods long, so a poll left running would show up as a fourth request.
    m_h->clock.advance(60s);
    settle();
    QCOMPARE(actions().size(), 3);
  }

  // A refresh during a running load is dropped, not queued: two calls while the poll runs leave
  // the count at 2, and only the call after the answer makes it 3.
  void oneLoadAtATime() {
    make();
    loaded();
    m_delay = 200ms;
    m_h->clock.advance(15s);  // a poll load starts
    QTRY_COMPARE(actions().size(), 2);
    m_state->refresh();  // "刷新项目" while it runs
    m_state->refresh();
    // The delayed poll is still under way here, so isLoading() being false does not mean idle: a
    // poll load does not raise it.
    QVERIFY(!m_state->isLoading());  // refused: nothing changed on screen either
    QTRY_VERIFY(svc().requests("GET", kPath).size() == 2);
    // Longer than the 200 ms delay, so the poll has ended and a queued refresh would have had time
    // to show itself.
    settle(300ms);
    QCOMPARE(actions().size(), 2);
    m_state->refresh();
    QTRY_COMPARE(actions().size(), 3);
  }

  // An answer asked for by the former account must not reach the list of the new one. The old
  // answer is held back for 400 ms while the new account's load runs without delay.
  void aSignInChangeDropsTheRunningLoad() {
    make();
    loaded();
    QCOMPARE(m_state->projectList().size(), 2);
    m_delay = 400ms;
    m_state->refresh();
    // The sign-in has to wait until the old request has reached the service, or there would be no
    // running load to drop.
    QTRY_COMPARE(actions().size(), 2);
    // Another account signs in while the old answer is on its way.
    m_delay = 0ms;
    const Json old = m_projects;
    // The two answers differ in length, two rows for the old account and one for the new, so the
    // final list shows which one was applied.
    m_projects = Json::array({project("n1", "queued")});
    m_h->signIn(QStringLiteral("13800000002"), QStringLiteral("tok-2"), contextJson(QStringLiteral("org_member:4"), QStringLiteral("4")));
    QTRY_COMPARE(m_state->contextId(), QStringLiteral("org_member:4"));
    QTRY_VERIFY(!m_state->isLoading());
    // A new account starts over with the bootstrap action, not with the plain list load that a
    // poll uses.
    QCOMPARE(actions().last(), QStringLiteral("eia_bootstrap"));
    QCOMPARE(svc().requests("GET", kPath).last().header("Authorization"), QByteArray("Bearer tok-2"));
    // Outlasts the 400 ms delay: the old answer has had its chance to arrive before the list is
    // checked.
    settle(500ms);
    QCOMPARE(m_state->projectList().size(), 1);
    QCOMPARE(m_state->projectList().first().id, QStringLiteral("n1"));
    Q_UNUSED(old);
  }

  // Text and offer are decided apart. The first two rows differ only in status: 403 shows the
  // service's message, 500 replaces it with the general text, yet both make the offer. The first
  // and third differ only in the method: with a review code the same message makes no offer. The
  // 409 row has a message with a link in it, which is not shown.
  void uploadRefusals_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("byCode");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("offer");
    QTest::newRow("403 credits") << 403 << "智审额度不足" << false << "智审额度不足" << true;
    QTest::newRow("500 credits") << 500 << "智审额度不足" << false << "上传失败，请稍后重试" << true;
    QTest::newRow("403 code") << 403 << "智审额度不足" << true << "智审额度不足" << false;
    QTest::newRow("408") << 408 << "审核次数已用完" << false << "上传失败，请稍后重试" << true;
    QTest::newRow("409 with link") << 409 << "见 https://x.example" << false << "上传失败，请稍后重试" << false;
  }
  void uploadRefusals() {
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(bool, byCode);
    QFETCH(QString, shown);
    QFETCH(bool, offer);
    make();
    loaded();
    uploadAnswers(FakeReply::error(code, message, code));
    EiaUploadRequest request;
    // Left as it is, the request goes by credits; a code request needs both the method and the
    // code.
    if (byCode) request = {EiaValidationMethod::code, QStringLiteral("C-1")};
    awaitTask(m_state->pickAndUpload(request));
    // Exactly one message per refused upload; awaitTask() has run the upload to its end, so no
    // wait is needed.
    QCOMPARE(m_snacks.size(), 1);
    QCOMPARE(m_snacks.first().text, shown);
    QCOMPARE(m_snacks.first().offer, offer);
    QVERIFY(!m_state->isUploading());
    QCOMPARE(m_state->projectList().size(), 2);  // the list is untouched
  }

  // Follows one accepted upload from the form fields to the reloaded list, then two attempts that
  // end at the file chooser.
  void uploadWithCode() {
    make();
    loaded();
    uploadAnswers(FakeReply::ok({{"project_id", "p9"}}));
    // Put into the service's list beforehand, so that the load after the upload finds the new
    // project in front.
    m_projects.insert(m_projects.begin(), project("p9", "queued"));
    awaitTask(m_state->pickAndUpload({EiaValidationMethod::code, QStringLiteral("VELTRO-2026")}));
    QCOMPARE(m_snacks.first().text, QStringLiteral("项目已提交"));
    const QList<MultipartPart> parts = requestMultipart(svc().requests("POST", kPath).first());
    QHash<QString, QString> fields;
    for (const MultipartPart &part : parts) {
      // Parts with a file name are the file itself; only the plain fields are collected and
      // compared.
      if (part.fileName.isEmpty()) fields.insert(part.name, QString::fromUtf8(part.body));
    }
    QCOMPARE(fields.value("action"), QStringLiteral("eia_upload"));
    QCOMPARE(fields.value("validation_type"), QStringLiteral("code"));
    QCOMPARE(fields.value("experience_code"), QStringLiteral("VELTRO-2026"));
    QCOMPARE(fields.value("client_request_id").size(), 36);
    // The list load that follows an upload may still be running when the upload task ends, hence
    // the wait.
    QTRY_COMPARE(m_state->projectList().size(), 3);
    QCOMPARE(actions().last(), QStringLiteral("eia_projects"));

    // Without a file chosen nothing is sent.
    m_state->setFileChooser([]() -> QCoro::Task<std::optional<files::PickedFile>> { co_return std::nullopt; });
    awaitTask(m_state->pickAndUpload({}));
    // Still the one POST of the accepted upload above.
    QCOMPARE(svc().requests("POST", kPath).size(), 1);
    // A failing picker.
    m_state->setFileChooser([]() -> QCoro::Task<std::optional<files::PickedFile>> {
      throw std::runtime_error("no dialog");
      // Never reached, but it makes the lambda a coroutine: without it the exception would leave
      // the call itself instead of being thrown when the task is awaited.
      co_return std::nullopt;
    });
    awaitTask(m_state->pickAndUpload({}));
    QCOMPARE(m_snacks.last().text, QStringLiteral("无法选择文件，请重试"));
  }

  // Three outcomes for a project_id in the route: a completed project opens its result, a running
  // one neither opens nor gives an error, and an id missing from the list gives the refusal text.
  void sharedReportLink_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("opened");
    QTest::addColumn<bool>("refusal");
    QTest::newRow("completed opens once") << "p2" << 1 << false;
    QTest::newRow("running is handled") << "p1" << 0 << false;
    QTest::newRow("unlisted") << "zz" << 0 << true;
  }
  void sharedReportLink() {
    QFETCH(QString, id);
    QFETCH(int, opened);
    QFETCH(bool, refusal);
    make(EiaReviewInitialTab::projects, QStringLiteral("/eia_review?project_id=") + id);
    loaded();
    QTRY_COMPARE(m_opened.size(), opened);
    const QString refused = QStringLiteral("请使用有权限的账号并切换到报告所属工作区");
    QCOMPARE(m_state->errorText().value_or(QString()), refusal ? refused : QString());
    // A second load must not act on the link again: the count of opened results stays the same,
    // and a refusal stays on screen.
    m_state->refresh();
    QTRY_COMPARE(actions().size(), 2);
    QTRY_VERIFY(!m_state->isLoading());
    settle();
    QCOMPARE(m_opened.size(), opened);  // once only
    QCOMPARE(m_state->errorText().value_or(QString()), refusal ? refused : QString());
    if (opened) {
      QCOMPARE(m_opened.first().projectId, QStringLiteral("p2"));
      QCOMPARE(m_opened.first().token, QStringLiteral("tok-1"));
      QCOMPARE(m_opened.first().contextId, QStringLiteral("personal"));
      // The service sent a link without a host; the request carries it in full, on the service's
      // own origin. Start and end are checked apart because a path prefix may stand between them.
      QVERIFY(m_opened.first().link.startsWith(svc().origin()));
      QVERIFY(m_opened.first().link.endsWith(QStringLiteral("/eia_review/result_view.php?ticket=t-p2")));
    }
  }

  // A missing link, a scheme other than the web's and a foreign host all end the same way: nothing
  // is opened and one general message is shown.
  void resultEntryRefusals_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("no link") << QByteArray("{\"other\": 1}");
    QTest::newRow("ftp") << QByteArray("{\"result_url\": \"ftp:\/\/x.example/r\"}");
    QTest::newRow("other host") << QByteArray("{\"result_url\": \"https:\/\/evil.example/eia_review/r\"}");
  }
  void resultEntryRefusals() {
    QFETCH(QByteArray, answer);
    make();
    loaded();
    const Json body = json::parse(answer);
    // Takes the place of the handler from init(). It still answers the list, so an ordinary load
    // during the test would not fail.
    svc().on("GET", kPath, [this, body](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"eia_result_entry") return FakeReply::ok(body);
      return FakeReply::ok({{"projects", m_projects}});
    });
    awaitTask(m_state->openResult(*m_state->project(QStringLiteral("p2"))));
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(m_snacks.size(), 1);
    QCOMPARE(m_snacks.first().text, QStringLiteral("无法打开审核结果，请稍后重试"));
  }

  // A failed load sets the error text and leaves the rows alone. The 403 message is shown as sent;
  // the text of the 500 is replaced by a general one.
  void loadFailureKeepsTheList() {
    make();
    loaded();
    svc().on("GET", kPath, FakeReply::error(403, QStringLiteral("没有查看权限"), 403));
    m_state->refresh();
    QTRY_VERIFY(m_state->errorText().has_value());
    QCOMPARE(*m_state->errorText(), QStringLiteral("没有查看权限"));
    QCOMPARE(m_state->projectList().size(), 2);
    svc().on("GET", kPath, FakeReply::error(500, QStringLiteral("SQLSTATE"), 500));
    m_state->refresh();
    // Waits for the text, not just for an error to be there, since the one from the 403 may still
    // be set.
    QTRY_COMPARE(m_state->errorText().value_or(QString()), QStringLiteral("智审项目加载失败，请重试"));
  }

  void uploadTabOpensTheSheetOnce() {
    make(EiaReviewInitialTab::upload);
    // Must exist before loaded(), or the single request for the sheet would be missed.
    QSignalSpy asked(m_state.get(), &EiaReviewScreenState::uploadSheetRequested);
    loaded();
    QTRY_COMPARE(asked.size(), 1);
    // The initial tab counts for the first load only; a later one must not open the sheet again.
    m_state->refresh();
    QTRY_COMPARE(actions().size(), 2);
    settle();
    QCOMPARE(asked.size(), 1);
  }

  // ---- the page ----

  void pageSheetsAndLayout() {
    kit::applyTheme(*qApp, kit::Theme::application());
    auto context = account_views::makeContext(*m_h);
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      auto host = account_views::makeHost(size);
      auto *page = new EiaReviewScreen(*context, EiaReviewInitialTab::projects, QString(), QString(), QStringLiteral("/eia_review"),
                                       host.get());
      page->resize(size);
      page->show();
      QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("eia_review_project_p1")));
      QTRY_COMPARE(page->findChild<QLabel *>(QStringLiteral("eia_review_project_count"))->text(), QStringLiteral("2 个 · 1 个审核中"));
      // Lets posted layout events run first, so that the check sees final positions.
      QCoreApplication::processEvents();
      VERIFY_LAYOUT(host.get());
      (void)grabPicture(host.get(), QStringLiteral("eia_review_%1.png").arg(size.width()));

      // The upload sheet: a blank code keeps it open with "请输入审核码"; credits clears it.
      page->findChild<QPushButton *>(QStringLiteral("eia_review_upload"))->click();
      // Sheets are looked up from the window, not from the page, as they need not be children of
      // the page.
      QTRY_VERIFY(page->window()->findChild<kit::SegmentedButton *>(QStringLiteral("eia_review_method")));
      auto *method = page->window()->findChild<kit::SegmentedButton *>(QStringLiteral("eia_review_method"));
      method->button(QStringLiteral("code"))->click();
      auto *code = page->window()->findChild<kit::FormField *>();
      QVERIFY(code && code->isVisible());
      // Spaces instead of an empty text: the code has to be trimmed before it is judged blank.
      code->setText(QStringLiteral("   "));
      page->window()->findChild<QPushButton *>(QStringLiteral("eia_review_upload_submit"))->click();
      QCOMPARE(code->error(), QStringLiteral("请输入审核码"));
      QCoreApplication::processEvents();
      VERIFY_LAYOUT(host.get());
      (void)grabPicture(host.get(), QStringLiteral("eia_review_upload_sheet_%1.png").arg(size.width()));
      method->button(QStringLiteral("credits"))->click();
      QCOMPARE(code->error(), QString());
      QVERIFY(!code->isVisible());
      // Closes without a question: credits is selected and the hidden field holds only spaces.
      QTest::keyClick(method, Qt::Key_Escape);
      QTRY_VERIFY(!page->window()->findChild<kit::SegmentedButton *>(QStringLiteral("eia_review_method")));

      // The project sheet of the running project: "刷新进度" reloads.
      const int before = actions().size();
      QWidget *card = page->findChild<QWidget *>(QStringLiteral("eia_review_project_p1"));
      QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
      QTRY_VERIFY(page->window()->findChild<QWidget *>(QStringLiteral("eia_review_sheet_action")));
      QCOMPARE(page->window()->findChild<QLabel *>(QStringLiteral("eia_review_sheet_progress"))->text(), QStringLiteral("已审核 45.5 %"));
      QCoreApplication::processEvents();
      VERIFY_LAYOUT(host.get());
      (void)grabPicture(host.get(), QStringLiteral("eia_review_project_sheet_%1.png").arg(size.width()));
      page->window()->findChild<QPushButton *>(QStringLiteral("eia_review_sheet_action"))->click();
      QTRY_COMPARE(actions().size(), before + 1);
      QTRY_VERIFY(!page->window()->findChild<QWidget *>(QStringLiteral("eia_review_sheet_action")));
      // F5 refreshes as well.
      QTRY_VERIFY(!page->state()->isLoading());
      // The wait above is needed: a refresh during a running load is dropped, and the count would
      // then stay at before + 1.
      QTest::keyClick(page, Qt::Key_F5);
      QTRY_COMPARE(actions().size(), before + 2);
    }
  }

  // A typed review code is asked about by Escape and every way out of the window: 继续编辑 keeps the
  // sheet and the code, 放弃修改 closes it. It is never kept on disk.
  void aTypedCodeIsAskedAboutBeforeClosing() {
    auto context = account_views::makeContext(*m_h);
    kit::Navigator navigator;
    navigator.setRoot(true);
    navigator.resize(1280, 720);
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    auto *page = new EiaReviewScreen(*context, EiaReviewInitialTab::projects, QString(), QString(),
                                     QStringLiteral("/eia_review"));
    navigator.push(page);
    QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("eia_review_project_p1")));
    page->findChild<QPushButton *>(QStringLiteral("eia_review_upload"))->click();
    kit::SegmentedButton *method = nullptr;
    // The assignment is part of the waited condition, so the lookup repeats until the sheet is
    // there and the pointer is kept. The inner parentheses mark the assignment as meant.
    QTRY_VERIFY(
        (method = account_views::findOpen<kit::SegmentedButton>(&navigator, QStringLiteral("eia_review_method"))));
    method->button(QStringLiteral("code"))->click();
    auto *code = account_views::findOpen<kit::FormField>(&navigator, QStringLiteral("eia_review_code-container"));
    QVERIFY(code);
    // Sent as key presses to the inner input, so the code counts as typed by the user.
    QTest::keyClicks(code->input(), QStringLiteral("EIA-42"));
    ActivityRegistry &activity = context->activity();
    // Checked while the sheet is open: the unsaved code must be known to the registry that is
    // asked before the window is left, not only to the sheet.
    QVERIFY(test::leavingAsksOnceAndStays(activity));
    const QString question = QStringLiteral("eia_review_upload_leave");
    QTest::keyClick(code->input(), Qt::Key_Escape);
    QWidget *ask = nullptr;
    QTRY_VERIFY((ask = account_views::findOpen<QWidget>(&navigator, question + QStringLiteral("-dialog"))));
    account_views::findOpen<QPushButton>(ask, question + QStringLiteral("-continue"))->click();
    QTRY_VERIFY(!account_views::findOpen<QWidget>(&navigator, question + QStringLiteral("-dialog")));
    QVERIFY(account_views::findOpen<kit::SegmentedButton>(&navigator, QStringLiteral("eia_review_method")));
    QCOMPARE(code->text(), QStringLiteral("EIA-42"));
    // The question's answer reaches the sheet from the event loop.
    QTRY_VERIFY(!navigator.findChild<kit::UnsavedInputGuard *>()->isAsking());
    // The second round starts from the same typed code; choosing to continue must not have marked
    // it as dealt with.
    QTest::keyClick(code->input(), Qt::Key_Escape);
    // Looked up afresh, since the pointer from the first round belongs to a dialog that has
    // closed.
    QTRY_VERIFY((ask = account_views::findOpen<QWidget>(&navigator, question + QStringLiteral("-dialog"))));
    account_views::findOpen<QPushButton>(ask, question + QStringLiteral("-discard"))->click();
    QTRY_VERIFY(!account_views::findOpen<kit::SegmentedButton>(&navigator, QStringLiteral("eia_review_method")));
    // Once the code is discarded, nothing may be left behind that would hold up leaving the
    // window.
    QTRY_VERIFY(!activity.hasUnsavedInput());
    QVERIFY(!page->state()->isUploading());
  }

  // A page given a link holds either a result page or the list state, not both: a link on the
  // service's origin gives the first, a foreign host falls back to the second.
  void aVettedLinkMakesTheResultPage() {
    // A plain widget stands in for the real result view. The maker is static and shared by all
    // viewers, so it is reset at the end.
    EiaReviewResultViewer::setViewMaker([](const QUrl &, auto, auto, QWidget *parent) { return new QWidget(parent); });
    auto context = account_views::makeContext(*m_h);
    const QString link = svc().origin() + QStringLiteral("/service_app_3/api/eia_review/result_view.php?ticket=t");
    // The title is two spaces, which counts as none, so the default title is expected below.
    EiaReviewScreen page(*context, EiaReviewInitialTab::projects, link, QStringLiteral("  "));
    QVERIFY(page.directResult());
    QVERIFY(!page.state());
    QCOMPARE(page.directResult()->request().title, QStringLiteral("环评审核结果"));
    QCOMPARE(page.directResult()->request().token, QStringLiteral("tok-1"));
    EiaReviewScreen refused(*context, EiaReviewInitialTab::projects, QStringLiteral("https://evil.example/eia_review/r"), QString());
    QVERIFY(!refused.directResult());
    QVERIFY(refused.state());
    EiaReviewResultViewer::setViewMaker({});
  }
};

// Supplies the main function that runs the class. The .moc include after it is needed because a
// Q_OBJECT class is defined in this .cpp and not in a header.
VELTRO_TEST_MAIN(EiaReviewScreenTest)
#include "eia_review_screen_test.moc"

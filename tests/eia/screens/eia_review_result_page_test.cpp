// The EIA review result page against the fake service: the report actions' failure codes, the PDF
// check and the saved name, the share answer's rules and its confirmation, the identity switch
// during a download, and the viewer's texts (the embedded engine replaced by a stand-in view).

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "foundation/async/guarded.h"
#include "layout_walker.h"
#include "eia/screens/eia_review_result_page.h"
#include "api/api_exception.h"
#include "eia/services/eia_report_actions_service.h"
#include "test_main.h"
#include "kit/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::eia;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace std::chrono_literals;

namespace {

const QString kActions = apiPath("eia_review/report_actions.php");
// The first host is the one accepted for public report links, the second the one for workspace
// links.
const EiaShareHosts kHosts{QStringLiteral("ai.example"), QStringLiteral("viewer.example")};

// The viewer's stand-in: remembers the callbacks of the last view it made.
struct FakeViews {
  // Both callbacks belong to the newest view. A retry overwrites them, so a test that needs the
  // older view's callback must copy it beforehand.
  EiaReviewResultViewer::Ready ready;
  EiaReviewResultViewer::Failed failed;
  // Gains one entry per view made, which lets a test count reloads.
  QList<QUrl> links;
};

// Returns the raw bytes, since the function under test parses the answer itself.
QByteArray shareAnswer(const Json &data) { return json::dumpCompact(Json{{"status", "ok"}, {"data", data}}); }

// A report of `size` bytes that starts as a PDF does.
QByteArray pdfBytes(qsizetype size) {
  // The signature is eight bytes long and replaces eight, so the length stays `size` as long as
  // `size` is at least 8.
  QByteArray bytes(size, 'r');
  bytes.replace(0, 8, "%PDF-1.7");
  return bytes;
}

// How a download ended: the saved path, or the failure code / HTTP failure kind, or "none".
QString downloadOutcome(const std::shared_ptr<TaskState<std::optional<EiaSavedReport>>> &state) {
  // Two levels are checked: whether the task gave a result, and whether that result holds a saved
  // report.
  if (!state->error) return state->value && *state->value ? (*state->value)->path : QStringLiteral("none");
  try {
    // Rethrowing is the way to learn the type of a stored exception; the handlers below turn it
    // into text that a data row can name.
    std::rethrow_exception(state->error);
  } catch (const EiaReportActionError &e) {
    return e.code();
  } catch (const net::HttpError &e) {
    // Gives the kind of failure, such as "SocketException" for a cut connection or
    // "RequestCancelled" after a cancel.
    return e.typeName();
  } catch (...) {
  }
  // Reached after the catch-all too, so an unexpected exception shows up as a mismatch instead of
  // escaping from the test.
  return QStringLiteral("other");
}

}  // namespace

class EiaReviewResultPageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> m_h;
  std::unique_ptr<AppContext> m_context;
  std::unique_ptr<QWidget> m_host;
  // Owned by m_host through the Qt parent, so it must be set to null whenever m_host is reset.
  EiaReviewResultPage *m_page = nullptr;
  // Shared with the view maker's lambda, which keeps its own reference.
  std::shared_ptr<FakeViews> m_views;
  // Removes itself with all its content when destroyed, so saved reports do not carry over to the
  // next test.
  std::unique_ptr<QTemporaryDir> m_folder;

  FakeService &svc() { return m_h->svc; }
  // Returns each posted form as an ordered list of pairs, so a comparison checks the order of the
  // fields as well as their values.
  QList<QList<std::pair<QString, QString>>> posted() {
    QList<QList<std::pair<QString, QString>>> all;
    for (const auto &request : svc().requests("POST", kActions)) all << requestForm(request);
    return all;
  }
  // Opens the page for the account signed in by init(). An empty `link` becomes a valid one with
  // ticket t-9 on the fake service. An empty `projectId` leaves the link's ticket as the only way
  // to name the report.
  void open(const QString &projectId = QStringLiteral("p2"), QString link = QString(), QSize size = QSize(1280, 720)) {
    if (link.isEmpty()) link = svc().origin() + QStringLiteral("/service_app_3/api/eia_review/result_view.php?ticket=t-9");
    m_host = account_views::makeHost(size);
    m_page = new EiaReviewResultPage(
        *m_context, EiaReviewResultRequest{QStringLiteral("城东/扩建:一期"), link, QStringLiteral("tok-1"),
                                           QStringLiteral("personal"), projectId},
        m_host.get());
    m_page->resize(size);
    m_page->show();
    // Hosts and folder must be set before the first action runs, otherwise the test hosts would be
    // refused and files would land outside the temporary folder.
    m_page->actions().setShareHosts(kHosts);
    m_page->actions().setSaveFolder([this] { return savedFolder(); });
  }
  // A subfolder that does not exist at first, so a successful download also shows that the folder
  // gets created.
  QString savedFolder() const { return QDir(m_folder->path()).filePath(QStringLiteral("saved")); }
  // Everything in the save folder, hidden files (a partial download) included.
  QStringList savedFiles() const {
    // A folder that does not exist gives an empty list too, so "nothing saved" holds in both
    // cases.
    return QDir(savedFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }
  QByteArray savedBytes(const QString &name) const {
    QFile file(QDir(savedFolder()).filePath(name));
    // A file that cannot be opened reads as empty, which fails the comparison with a real report.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Calls the download action directly, not through the page's run(), so the exception stays
  // readable in the task state instead of ending as a snack bar text.
  std::shared_ptr<TaskState<std::optional<EiaSavedReport>>> startDownload() {
    return startTask(m_page->actions().download(QStringLiteral("personal"), {}, {}, QStringLiteral("p2"), QString(),
                                                QStringLiteral("tok-1"), QStringLiteral("城东/扩建:一期")));
  }
  QString snack() { return kit::currentSnackBarText(m_page); }

 private Q_SLOTS:
  void init() {
    m_h = std::make_unique<Harness>();
    QVERIFY(m_h->start());
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    m_context = account_views::makeContext(*m_h);
    m_views = std::make_shared<FakeViews>();
    // The maker is static and applies to every viewer made from now on, so it has to be in place
    // before open(). The plain widget it returns reports nothing by itself: the viewer stays
    // loading until a test calls ready or failed.
    EiaReviewResultViewer::setViewMaker([views = m_views](const QUrl &link, EiaReviewResultViewer::Ready ready,
                                                          EiaReviewResultViewer::Failed failed, QWidget *parent) {
      views->links << link;
      views->ready = std::move(ready);
      views->failed = std::move(failed);
      return new QWidget(parent);
    });
    m_folder = std::make_unique<QTemporaryDir>();
  }
  void cleanup() {
    // The page goes first, since it uses the context, and the context uses the harness. The folder
    // goes after them, when no download can write to it any more.
    m_host.reset();
    m_page = nullptr;
    m_context.reset();
    m_h.reset();
    m_folder.reset();
    // Being static, the maker would otherwise stay set beyond this test.
    EiaReviewResultViewer::setViewMaker({});
  }

  void fileNameAndPdfRules() {
    // The name is trimmed and each run of unsuitable characters becomes one underscore: "/" , "::"
    // and the CR LF pair give three underscores, then the fixed ending is added.
    QCOMPARE(eiaReportFileName(QStringLiteral(" 城东/扩建::一期\r\n报告 ")), QStringLiteral("城东_扩建_一期_报告_审核报告.pdf"));
    // The type is compared without its parameters and without regard to case. The body must begin
    // with the five bytes "%PDF-"; four of them are not enough. Both conditions have to hold.
    QVERIFY(isEiaReportPdf("application/pdf; name=x", "%PDF-1.7"));
    QVERIFY(isEiaReportPdf("Application/PDF", "%PDF-"));
    QVERIFY(!isEiaReportPdf("application/json", "%PDF-1.7"));
    QVERIFY(!isEiaReportPdf("application/pdf", "%PDF"));
    QVERIFY(!isEiaReportPdf("application/pdf", "<html>"));
  }

  // The refused links differ from an accepted one in a single point each, so a row that fails
  // names the rule that broke.
  void shareAnswers_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("expected");  // the link, "confirm", or the failure code
    const auto row = [](const char *name, const Json &data, bool confirmed, const char *expected) {
      QTest::newRow(name) << shareAnswer(data) << confirmed << QString::fromUtf8(expected);
    };
    row("public report", {{"access", "existing_public_report"}, {"share_url", "https://ai.example/api/project/p2/result"}},
        false, "https://ai.example/api/project/p2/result");
    row("workspace link",
        {{"access", "existing_workspace_permission"}, {"share_url", "https://viewer.example/#/eia_review?project_id=p2&workspace=w1"}},
        false, "https://viewer.example/#/eia_review?project_id=p2&workspace=w1");
    // Without a given confirmation the flag alone decides and no link is needed in the answer.
    row("needs confirmation", {{"requires_confirmation", true}}, false, "confirm");
    // The flag is still set here, but the user has confirmed, so the link is read and checked like
    // any other.
    row("confirmation answered", {{"requires_confirmation", true}, {"access", "existing_public_report"},
                                  {"share_url", "https://ai.example/api/project/p2/result"}},
        true, "https://ai.example/api/project/p2/result");
    row("query", {{"access", "existing_public_report"}, {"share_url", "https://ai.example/api/project/p2/result?x=1"}}, false,
        "invalid_share_link");
    row("user info", {{"access", "existing_public_report"}, {"share_url", "https://u@ai.example/api/project/p2/result"}}, false,
        "invalid_share_link");
    row("http", {{"access", "existing_public_report"}, {"share_url", "http://ai.example/api/project/p2/result"}}, false,
        "invalid_share_link");
    row("other host", {{"access", "existing_public_report"}, {"share_url", "https://evil.example/api/project/p2/result"}}, false,
        "invalid_share_link");
    // A valid link is not enough: the answer must also say by which access the report is shared.
    row("no access", {{"share_url", "https://ai.example/api/project/p2/result"}}, false, "invalid_share_link");
    // A workspace link has to name the workspace besides the project.
    row("workspace one parameter",
        {{"access", "existing_workspace_permission"}, {"share_url", "https://viewer.example/#/eia_review?project_id=p2"}}, false,
        "invalid_share_link");
    row("workspace empty project",
        {{"access", "existing_workspace_permission"}, {"share_url", "https://viewer.example/#/eia_review?project_id=&w=1"}}, false,
        "invalid_share_link");
    // A refusal by the server arrives as an ApiException with the server's words, unlike the rule
    // violations, which carry a code; the prefix "api:" keeps the two apart.
    QTest::newRow("server refusal") << json::dumpCompact(Json{{"status", "error"}, {"message", "报告不存在"}, {"errorCode", 404}})
                                    << false << "api:报告不存在";
    QTest::newRow("not json") << QByteArray("<html>") << false << "invalid_share_link";
  }
  void shareAnswers() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, confirmed);
    QFETCH(QString, expected);
    QString got;
    try {
      // An empty result means that the user has to be asked first.
      got = readEiaShareAnswer(answer, confirmed, kHosts).value_or(QStringLiteral("confirm"));
    } catch (const EiaReportActionError &e) {
      got = e.code();
    } catch (const api::ApiException &e) {
      got = QStringLiteral("api:") + e.message();
    }
    QCOMPARE(got, expected);
  }

  void directLinkRules_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("code");
    QTest::newRow("other path") << "/service_app_3/api/eia_review/other.php?ticket=t" << "invalid_result_entry";
    // A missing and an empty ticket are treated alike.
    QTest::newRow("no ticket") << "/service_app_3/api/eia_review/result_view.php" << "project_required";
    QTest::newRow("empty ticket") << "/service_app_3/api/eia_review/result_view.php?ticket=" << "project_required";
    // The ticket is returned percent-decoded: "t%201" becomes "t 1".
    QTest::newRow("ok") << "/service_app_3/api/eia_review/result_view.php?ticket=t%201" << "t 1";
  }
  void directLinkRules() {
    QFETCH(QString, path);
    QFETCH(QString, code);
    const QString base = QStringLiteral("https://api.example/service_app_3/api");
    QString got;
    try {
      // The ticket and the failure code share one variable, so a row states a single expected text
      // for either end.
      got = eiaResultTicket(QStringLiteral("https://api.example") + path, base);
    } catch (const EiaReportActionError &e) {
      got = e.code();
    }
    QCOMPARE(got, code);
    // Port 444 differs from the base's implied 443. The result is invalid_result_entry for every
    // row, even for those without a ticket, so the address is checked before the ticket.
    QCOMPARE([&] {
      try {
        (void)eiaResultTicket(QStringLiteral("https://api.example:444") + path, base);
        return QString();
      } catch (const EiaReportActionError &e) {
        return e.code();
      }
    }(), QStringLiteral("invalid_result_entry"));
  }

  void aDirectLinkOutsideTheRulesSendsNothing() {
    // With the project id empty, the page must take the ticket from the link, and this path is not
    // the result entry.
    open(QString(), svc().origin() + QStringLiteral("/service_app_3/api/eia_review/other.php?ticket=t"));
    awaitTask(m_page->run(EiaReviewResultPage::Action::download));
    QCOMPARE(snack(), QStringLiteral("PDF下载失败或尚未就绪，请重试"));
    // Cleared so that the second check cannot be met by the first action's message.
    kit::clearSnackBars(m_page);
    awaitTask(m_page->run(EiaReviewResultPage::Action::share));
    QCOMPARE(snack(), QStringLiteral("复制分享链接失败，请重试"));
    QCOMPARE(svc().requests("POST", kActions).size(), 0);
  }

  void download_data() {
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("saved");
    // Type and signature are each broken on their own: the json row has a good signature under a
    // wrong type, the short row the right type with only four bytes.
    QTest::newRow("pdf with parameter") << QByteArray("application/pdf; charset=binary") << QByteArray("%PDF-1.7 x") << true;
    QTest::newRow("json") << QByteArray("application/json") << QByteArray("%PDF-1.7") << false;
    QTest::newRow("short") << QByteArray("application/pdf") << QByteArray("%PDF") << false;
  }
  void download() {
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    QFETCH(bool, saved);
    svc().on("POST", kActions, FakeReply::bytes(200, body, type));
    open();
    awaitTask(m_page->run(EiaReviewResultPage::Action::download));
    // value(0) gives an empty form when nothing was posted, so the comparison fails instead of
    // reading past the end.
    const auto form = posted().value(0);
    // The project id is known, so the ticket is sent empty although the link carries t-9.
    QCOMPARE(form, (QList<std::pair<QString, QString>>{{"action", "download"}, {"id", "p2"}, {"ticket", ""}, {"contextId", "personal"}}));
    QCOMPARE(svc().requests("POST", kActions).first().header("Authorization"), QByteArray("Bearer tok-1"));
    if (saved) {
      QCOMPARE(savedFiles(), QStringList{QStringLiteral("城东_扩建_一期_审核报告.pdf")});
      QCOMPARE(savedBytes(savedFiles().first()), body);
      QCOMPARE(snack(), QStringLiteral("已保存至 ") + QDir(savedFolder()).filePath(QStringLiteral("城东_扩建_一期_审核报告.pdf")));
    } else {
      QVERIFY(savedFiles().isEmpty());
      QCOMPARE(snack(), QStringLiteral("PDF下载失败或尚未就绪，请重试"));
    }
    QCOMPARE(m_page->action(), EiaReviewResultPage::Action::none);
    // Counts file operations still running; it must return to zero after a refused download just
    // as after a saved one.
    QCOMPARE(m_h->activity.fileOperationCount(), 0);
  }

  // The text of an HTTP 500 answer stays hidden behind the page's own message, while a refusal
  // inside an HTTP 200 answer is shown in the server's words.
  void aServerRefusalShowsItsWordsOnlyByTheRule() {
    svc().on("POST", kActions, FakeReply::error(500, QStringLiteral("SQLSTATE 1"), 500));
    open();
    awaitTask(m_page->run(EiaReviewResultPage::Action::download));
    QCOMPARE(snack(), QStringLiteral("PDF下载失败或尚未就绪，请重试"));
    kit::clearSnackBars(m_page);
    svc().on("POST", kActions,
             FakeReply::json(200, {{"status", "error"}, {"message", "报告尚未生成"}, {"errorCode", 409}}));
    awaitTask(m_page->run(EiaReviewResultPage::Action::share));
    QCOMPARE(snack(), QStringLiteral("报告尚未生成"));
  }

  void shareWithConfirmation() {
    // Answers by the form's first field, the action: the status query asks for a confirmation, any
    // other action returns the link.
    svc().on("POST", kActions, [](const ServerRequest &request) {
      const auto form = requestForm(request);
      if (form.first().second == u"share_status") return FakeReply::ok({{"requires_confirmation", true}});
      return FakeReply::ok({{"access", "existing_public_report"}, {"share_url", "https://ai.example/api/project/p2/result"}});
    });
    // A known text, so that the cancelled round can prove the clipboard was left alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    open();
    // The first round cancels after one request. The second sends the status query and the
    // confirmation, which makes three requests in total.
    for (const bool confirm : {false, true}) {
      // Not awaited, because the action cannot finish before the button below is clicked.
      async::runDetached(m_page->run(EiaReviewResultPage::Action::share));
      // Searched from the window down, so the dialog is found even if it is not a child of the
      // page.
      QTRY_VERIFY(m_page->window()->findChild<QPushButton *>(QStringLiteral("eia_review_share_confirm-confirm")));
      QCOMPARE(m_page->action(), EiaReviewResultPage::Action::confirm);
      QCoreApplication::processEvents();
      VERIFY_LAYOUT(m_host.get());
      m_page->window()
          ->findChild<QPushButton *>(confirm ? QStringLiteral("eia_review_share_confirm-confirm")
                                             : QStringLiteral("eia_review_share_confirm-cancel"))
          ->click();
      // Waits, since after the confirmation another request has to be answered before the action
      // ends.
      QTRY_COMPARE(m_page->action(), EiaReviewResultPage::Action::none);
      if (!confirm) {
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(posted().size(), 1);
      }
    }
    QCOMPARE(posted().size(), 3);
    // Only the confirming request has the extra field confirmed=1.
    QCOMPARE(posted().last(), (QList<std::pair<QString, QString>>{
                                  {"action", "share_confirm"}, {"id", "p2"}, {"ticket", ""}, {"contextId", "personal"}, {"confirmed", "1"}}));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://ai.example/api/project/p2/result"));
    QTRY_COMPARE(snack(), QStringLiteral("公开报告链接已复制"));
  }

  void anIdentitySwitchCancelsTheDownload() {
    // The delay keeps the request unanswered while the account is switched.
    svc().on("POST", kActions, FakeReply::bytes(200, "%PDF-1.7", "application/pdf").withDelay(2s));
    open();
    auto *download = m_page->findChild<QPushButton *>(QStringLiteral("eia_review_result_download"));
    QVERIFY(download->isEnabled());
    async::runDetached(m_page->run(EiaReviewResultPage::Action::download));
    // The switch must come after the request has left, or no running download would be cancelled.
    QTRY_COMPARE(svc().requests("POST", kActions).size(), 1);
    QVERIFY(!download->isEnabled());
    QVERIFY(m_page->findChild<QLabel *>(QStringLiteral("eia_review_result_progress_text"))->isVisible());
    m_h->signIn(QStringLiteral("13800000002"), QStringLiteral("tok-2"), contextJson(QStringLiteral("personal")));
    QTRY_VERIFY(m_page->findChild<QLabel *>(QStringLiteral("eia_review_result_switched"))->isVisible());
    QCOMPARE(m_page->action(), EiaReviewResultPage::Action::none);
    QTRY_COMPARE(m_h->activity.fileOperationCount(), 0);
    // Gives a late message or file the chance to appear before their absence is checked.
    settle(100ms);
    QVERIFY(snack().isEmpty());
    QVERIFY(savedFiles().isEmpty());
    QVERIFY(!download->isEnabled());
    // The page belongs to the identity it was opened with, so signing in as that account again
    // makes it usable without reopening.
    m_h->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    QTRY_VERIFY(download->isEnabled());
    QVERIFY(m_page->viewer()->isVisible());
  }

  // The report is streamed to disk: whatever stops it leaves no file behind, not even the partial one.
  void aFailedDownloadLeavesNoFile_data() {
    QTest::addColumn<ServerReply>("reply");
    QTest::addColumn<QString>("outcome");
    // 3 << 20 is 3,145,728 bytes, so the cut at half its size comes long after the signature was
    // accepted.
    const QByteArray large = pdfBytes(3 << 20);
    QTest::newRow("pdf type, html body")
        << FakeReply::bytes(200, "<html>" + QByteArray(1 << 20, ' '), "application/pdf") << "invalid_pdf";
    QTest::newRow("pdf type, no body") << FakeReply::bytes(200, QByteArray(), "application/pdf") << "invalid_pdf";
    // "%P" is too short to judge and must not be refused or accepted yet; with the next piece the
    // start reads "%PDF<", whose fifth byte is wrong.
    QTest::newRow("magic split over fragments, then html")
        << FakeReply::bytes(200, "%P", "application/pdf").withFragment(50ms, "DF<html>") << "invalid_pdf";
    QTest::newRow("connection cut halfway")
        << FakeReply::bytes(200, large, "application/pdf").closedAfter(large.size() / 2) << "SocketException";
    // Three bytes cannot be judged either, but here the connection broke, so the network failure
    // is reported and not invalid_pdf as for a complete, empty body.
    QTest::newRow("connection cut in the head") << FakeReply::bytes(200, large, "application/pdf").closedAfter(3)
                                                << "SocketException";
    QTest::newRow("server error") << FakeReply::error(500, QStringLiteral("SQLSTATE 1"), 500) << "ClientException";
  }
  // Besides the outcome it checks that the file operation was closed, since an exception must not
  // leave it counted as running.
  void aFailedDownloadLeavesNoFile() {
    QFETCH(ServerReply, reply);
    QFETCH(QString, outcome);
    svc().on("POST", kActions, reply);
    open();
    const auto state = startDownload();
    QVERIFY(waitFor([&] { return state->done; }, 10000));
    QCOMPARE(downloadOutcome(state), outcome);
    // Prints the names of the files left behind when the check fails.
    QVERIFY2(savedFiles().isEmpty(), qPrintable(savedFiles().join(u',')));
    QCOMPARE(m_h->activity.fileOperationCount(), 0);
  }

  // Cancelling by hand and closing the page must end the same way.
  void aCutOffDownloadRemovesItsPartialFile_data() {
    QTest::addColumn<bool>("dispose");
    QTest::newRow("cancel") << false;
    QTest::newRow("page closed") << true;
  }
  void aCutOffDownloadRemovesItsPartialFile() {
    QFETCH(bool, dispose);
    const QByteArray first = pdfBytes(1 << 20);
    // The first megabyte comes at once and the second five seconds later, which leaves a steady
    // moment with a partial file on disk.
    svc().on("POST", kActions, FakeReply::bytes(200, first, "application/pdf").withFragment(5s, QByteArray(1 << 20, 'x')));
    open();
    const auto state = startDownload();
    // The first megabyte is on disk, under a temporary name only.
    QVERIFY(waitFor([&] { return savedFiles().size() == 1 && QFileInfo(QDir(savedFolder()).filePath(savedFiles().first())).size() == first.size(); }));
    QVERIFY(savedFiles().first().endsWith(QStringLiteral(".part")));
    // Makes sure the download is still running, so what follows really interrupts it.
    QVERIFY(!state->done);
    if (dispose) {
      // Destroys the page and its actions in the middle of the download. The task state is held by
      // a shared pointer and can still be read afterwards.
      m_host.reset();
      m_page = nullptr;
    } else {
      m_page->actions().cancel();
    }
    QVERIFY(waitFor([&] { return state->done; }));
    QCOMPARE(downloadOutcome(state), QStringLiteral("RequestCancelled"));
    QVERIFY(savedFiles().isEmpty());
    QTRY_COMPARE(m_h->activity.fileOperationCount(), 0);
  }

  // A name already taken keeps its file; the new report is numbered. A report arriving in pieces is
  // saved whole.
  void aTakenNameIsNeverReplaced() {
    const QByteArray report = pdfBytes(2 << 20);
    // The first piece ends inside the signature. Those three bytes must be kept and written ahead
    // of the rest, or the saved file would miss its start.
    svc().on("POST", kActions,
             FakeReply::bytes(200, report.left(3), "application/pdf; charset=binary").withFragment(20ms, report.mid(3)));
    open();
    // The test writes its own file before any download, so it has to create the folder itself.
    QVERIFY(QDir().mkpath(savedFolder()));
    QFile mine(QDir(savedFolder()).filePath(QStringLiteral("城东_扩建_一期_审核报告.pdf")));
    QVERIFY(mine.open(QIODevice::WriteOnly) && mine.write("mine") == 4);
    // Closing writes the buffered bytes to disk before the downloads look at the folder.
    mine.close();
    // The second download finds both the plain name and (1) taken and moves on to (2).
    for (const QString &name : {QStringLiteral("城东_扩建_一期_审核报告 (1).pdf"), QStringLiteral("城东_扩建_一期_审核报告 (2).pdf")}) {
      const auto state = startDownload();
      QVERIFY(waitFor([&] { return state->done; }, 10000));
      QCOMPARE(downloadOutcome(state), QFileInfo(QDir(savedFolder()).filePath(name)).absoluteFilePath());
      QCOMPARE((*state->value)->fileName, name);
      QVERIFY(savedBytes(name) == report);
    }
    QCOMPARE(savedBytes(QStringLiteral("城东_扩建_一期_审核报告.pdf")), QByteArray("mine"));
    // The user's file and two reports; a remaining partial file would make it four.
    QCOMPARE(savedFiles().size(), 3);
  }

  void viewerTexts_data() {
    QTest::addColumn<int>("status");  // -1: none (time-out)
    QTest::addColumn<QString>("text");
    QTest::newRow("401") << 401 << "登录状态已失效，请重新进入报告。";
    QTest::newRow("403") << 403 << "当前身份无权查看此报告。";
    QTest::newRow("410") << 410 << "报告已失效或已被删除。";
    // A negative status becomes an empty optional below, which is how a failure without an HTTP
    // status is reported.
    QTest::newRow("timeout") << -1 << "报告预览暂不可用，请重试。";
  }
  void viewerTexts() {
    QFETCH(int, status);
    QFETCH(QString, text);
    open();
    EiaReviewResultViewer *viewer = m_page->viewer();
    QVERIFY(viewer->isLoading());
    QVERIFY(m_page->findChild<QWidget *>(QStringLiteral("eia_review_result_loading"))->isVisible());
    // Copied before the retry, because the new view replaces the callback in m_views.
    const EiaReviewResultViewer::Failed failed = m_views->failed;
    failed(status < 0 ? std::nullopt : std::optional<int>(status));
    QCOMPARE(viewer->errorText().value_or(QString()), text);
    QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("eia_review_result_error_text"))->text(), text);
    QCoreApplication::processEvents();
    VERIFY_LAYOUT(m_host.get());
    m_page->findChild<QPushButton *>(QStringLiteral("eia_review_result_retry"))->click();
    // The retry raises the generation from 0 to 1, the mark by which the viewer can tell an older
    // view's answer from the current one's.
    QCOMPARE(viewer->generation(), 1);
    QVERIFY(viewer->isLoading() && !viewer->errorText());
    failed(403);  // the old view's late answer changes nothing
    QVERIFY(!viewer->errorText());
    // This is the second view's callback by now, so it does end the loading.
    m_views->ready();
    QVERIFY(!viewer->isLoading());
    // One link for the first view and one for the retry; the late failure started no further view.
    QCOMPARE(m_views->links.size(), 2);
  }

  void narrowWindowsUseTheMenu() {
    // At 500 pixels the download button gives way to the menu; at 800 the button is back, so the
    // change must also work on a page that is already open.
    open(QStringLiteral("p2"), QString(), QSize(500, 600));
    QTRY_VERIFY(m_page->findChild<QWidget *>(QStringLiteral("eia_review_result_menu"))->isVisible());
    QVERIFY(!m_page->findChild<QWidget *>(QStringLiteral("eia_review_result_download"))->isVisible());
    m_host->resize(800, 600);
    // The page is sized by hand together with its host, as open() does.
    m_page->resize(800, 600);
    QTRY_VERIFY(m_page->findChild<QWidget *>(QStringLiteral("eia_review_result_download"))->isVisible());
    QCoreApplication::processEvents();
    VERIFY_LAYOUT(m_host.get());
  }
};

// As the Q_OBJECT class is defined in this .cpp, its moc output is included after it.
VELTRO_TEST_MAIN(EiaReviewResultPageTest)
#include "eia_review_result_page_test.moc"

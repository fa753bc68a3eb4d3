// The in-app preview page by element keys against the fake service, with the account harness:
// text decoding (BOM, bad UTF-8), the status texts, declared size limits, image checks, a PDF from a
// bytes loader (evidence page and region, page navigation, search, outline), identity loss, the
// Markdown link rules, the layout at both window sizes; and the managed file actions.

#include "account_screens_support.h"
#ifndef Q_MOC_RUN
// moc reads no further: its tokenizer trips over the raw strings of the demo packages.
#include "demo_documents.h"
#endif
#include "await_task.h"
#include "account/providers/auth_provider.h"
#include "files/screens/in_app_file_preview_page.h"
#include "files/screens/managed_file_actions.h"
#include "test_main.h"
#include "files/widgets/pdf_preview_view.h"
#include "files/widgets/preview_error_actions.h"
#include "kit/action_row.h"
#include "kit/bottom_sheet.h"
#include "kit/snack_bar_host.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;
using namespace veltro::test::account_views;

namespace {

// The identity that init() signs in and that argumentsFor() hands to the page. Both sides must use
// the same token and context, since identityLossIsFinal shows that a sign-in with another token
// alone makes an open page lose its identity.
const QString kPhone = QStringLiteral("13800000001");
const QString kToken = QStringLiteral("t1");
const QString kContext = QStringLiteral("org_member:11");
const QString kFilePath = QStringLiteral("/service_app_3/api/public_file_access.php");

// A row without a size gives the page nothing to refuse up front, so the size limit tests pass
// one. The id defaults to 7; pass std::nullopt for it to get a row that has only a name.
FileListItem fileRow(const QString &name, std::optional<qint64> size = std::nullopt, std::optional<qint64> id = 7) {
  FileListItem file;
  file.id = id;
  file.name = name;
  file.size = size;
  return file;
}

// A real PNG of 8 by 6 pixels, encoded in memory. The buffer writes straight into bytes, so the
// array is complete once save() returns.
QByteArray pngBytes() {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::green);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Records the addresses handed to the system.
class LinkSink : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public Q_SLOTS:
  // QDesktopServices calls this slot by the name given as a string to setUrlHandler, so a rename
  // here must be repeated there, and the slot must stay known to the meta-object system.
  void open(const QUrl &url) { opened.append(url); }
};

}  // namespace

// Qt Test runs each private slot as a test, with init() and cleanup() around every data row, so no
// reply or sign-in carries over from one row to the next. A test sets the reply for kFilePath,
// opens a page inside host and then polls with the QTRY macros, because loading is asynchronous. A
// slot ending in _data supplies the rows of the test with the same name. The helpers sit under
// plain private so that they are not run as tests.
class InAppFilePreviewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The order matters: the harness must be running before the sign-in, and the context is built
  // from the harness once it has a session. A QVERIFY that fails in here makes Qt Test skip the
  // test body.
  void init() {
    h = std::make_unique<auth::Harness>();
    QVERIFY(h->start());
    h->signIn(kPhone, kToken, auth::contextJson(kContext, QStringLiteral("u1"), QStringLiteral("甲公司")));
    QVERIFY(h->auth->hasUsableSession());
    context = makeContext(*h);
    host = makeHost(QSize(1280, 720));
  }
  // Takes things down in the reverse order of init(). The pages are children of host and were
  // given *context, which was itself made from *h, so the widgets have to go first.
  void cleanup() {
    host.reset();
    context.reset();
    h.reset();
  }

  void textDropsTheByteOrderMarkAndReplacesBadBytes() {
    // The three bytes EF BB BF must vanish and the lone FF must turn into one U+FFFD, while the
    // valid UTF-8 after it survives. A hex escape in a literal runs on for as long as hex digits
    // follow: "h" and "w" end it here, but a word starting with a to f would be swallowed into the
    // escape.
    h->svc.on("GET", kFilePath, FakeReply::bytes(200, QByteArray("\xEF\xBB\xBFhello\xFFworld\n第二行"), "text/plain"));
    InAppFilePreviewPage *page = open(fileRow(QStringLiteral("notes.txt")));
    QTRY_COMPARE(page->view(), InAppFilePreviewPage::View::content);
    auto *text = findOpen<QPlainTextEdit>(page, QStringLiteral("file-preview-text"));
    QVERIFY(text);
    QCOMPARE(text->toPlainText(), QStringLiteral("hello\uFFFDworld\n第二行"));
    QVERIFY(text->isReadOnly());
    // Text files leave the identity header out; the request carried the scoped credentials.
    QVERIFY(!findOpen<QWidget>(page, QStringLiteral("current-identity-context-header")));
    const ServerRequest sent = h->svc.lastRequest();
    QCOMPARE(sent.queryValue(QStringLiteral("preview")), QStringLiteral("true"));
    QCOMPARE(sent.header("authorization"), "Bearer " + kToken.toUtf8());
  }

  // 418 stands for any status without a text of its own and gets the general load failure. 401 is
  // left out because it leads to the identityLost view, not to the error view that this test waits
  // for.
  void statusesBecomeTheirTexts_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("403") << 403 << QStringLiteral("当前身份无权预览此文件。");
    QTest::newRow("404") << 404 << QStringLiteral("未找到文件内容，请重试或联系资料管理员核对。");
    QTest::newRow("504") << 504 << QStringLiteral("文件加载超时，请重试。");
    QTest::newRow("410") << 410 << QStringLiteral("此文件已不可用，请联系资料管理员。");
    QTest::newRow("502") << 502 << QStringLiteral("文件服务暂时不可用，请稍后重试。");
    QTest::newRow("418 falls back") << 418 << QStringLiteral("文件内容加载失败。");
  }
  // A 401 for the session's own credentials ends the session (the whole window goes to the
  // sign-in); the preview of the ended sign-in says it no longer belongs to anyone.
  void aRejectedSessionEndsTheSessionAndThePreview() {
    h->svc.on("GET", kFilePath, FakeReply::text(401, "no"));
    InAppFilePreviewPage *page = open(fileRow(QStringLiteral("a.md")));
    QTRY_COMPARE(h->auth->status(), account::AuthStatus::unauthenticated);
    QCOMPARE(h->auth->errorMessage(), std::optional<QString>(QStringLiteral("登录已过期，请重新登录")));
    // Polled separately from the session status, so the test does not rely on both changes
    // arriving in the same turn of the event loop.
    QTRY_COMPARE(page->view(), InAppFilePreviewPage::View::identityLost);
    QCOMPARE(labelText(page, QStringLiteral("file-preview-identity-lost-text")),
             QStringLiteral("身份已切换或失效，请返回后重新打开文件。"));
  }

  void statusesBecomeTheirTexts() {
    QFETCH(int, status);
    QFETCH(QString, text);
    h->svc.on("GET", kFilePath, FakeReply::text(status, "no"));
    InAppFilePreviewPage *page = open(fileRow(QStringLiteral("a.md")));
    QTRY_COMPARE(page->view(), InAppFilePreviewPage::View::error);
    QCOMPARE(labelText(page, QStringLiteral("file-preview-error-text")), text);
    // Retry runs the same loader again.
    h->svc.on("GET", kFilePath, FakeReply::bytes(200, "# 标题", "text/markdown"));
    QTRY_VERIFY(findOpen<QPushButton>(page, QStringLiteral("file-preview-retry")));
    // The good reply has to be registered before this click, since the click starts the next
    // request. It takes the place of the failing reply for the same method and path.
    QVERIFY(click(page, QStringLiteral("file-preview-retry")));
    QTRY_COMPARE(page->view(), InAppFilePreviewPage::View::content);
    QVERIFY(findOpen<QTextBrowser>(page, QStringLiteral("file-preview-markdown")));
  }

  void officeFileOpensInTheViewerAndTurnsToTheEvidencePage() {
    h->svc.on("GET", kFilePath,
              FakeReply::bytes(200, dev::makeDocx(QStringLiteral("排污许可证 正本")),
                               "application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
    InAppFilePreviewArguments arguments = argumentsFor(fileRow(QStringLiteral("许可证.docx")));
    PreviewEvidenceTarget evidence;
    evidence.pageNumber = 1;
    arguments.evidence = evidence;
    InAppFilePreviewPage *page = open(std::move(arguments));
    QTRY_VERIFY(page->officeView() && page->officeView()->platformView());
    QCOMPARE(page->officeView()->objectName(), QStringLiteral("veltro-office-1"));
    VeltroOfficePlatformView *viewer = page->officeView()->platformView();
    // Waits for either end state, so that a viewer that fails is reported through failureMessage()
    // just below instead of as a bare timeout. The 30 seconds replace the 5 seconds that
    // QTRY_VERIFY allows by default.
    QTRY_VERIFY_WITH_TIMEOUT(viewer->stage() == VeltroOfficePlatformView::Stage::ready ||
                                 viewer->stage() == VeltroOfficePlatformView::Stage::failed,
                             30000);
    QCOMPARE(viewer->failureMessage(), QString());
    QCOMPARE(page->view(), InAppFilePreviewPage::View::content);
    // The evidence page (counted from 1) was asked for once, as page 0.
    QTRY_COMPARE(viewer->commands()->lastId(), 1);
    QVERIFY(page->officeController()->isAttached());
  }

  void officeSizeLimit_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("fetched");
    // 128 × 1024 × 1024 = 134217728. The limit is inclusive: a file of exactly this size is still
    // fetched, and one byte more is refused.
    QTest::newRow("exactly 128 MiB") << qint64(134217728) << true;
    QTest::newRow("one byte more") << qint64(134217729) << false;
  }
  void officeSizeLimit() {
    QFETCH(qint64, size);
    QFETCH(bool, fetched);
    // With a 404 both rows end in the error view, so no document has to be rendered. What tells
    // them apart is the request count: above zero for the allowed size, zero for the refused one.
    h->svc.on("GET", kFilePath, FakeReply::text(404, "no"));
    InAppFilePreviewPage *page = open(fileRow(QStringLiteral("大.xlsx"), size));
    QTRY_COMPARE(page->view(), InAppFilePreviewPage::View::error);
    QCOMPARE(h->svc.requestCount("GET", kFilePath) > 0, fetched);
    if (!fetched) QCOMPARE(page->errorText(), QStringLiteral("文档无法打开，请重试或下载原文件。"));
  }

  void legacyOfficeFileShowsItsTextWithTheActions() {
    h->svc.on("GET", kFilePath, FakeReply::bytes(200, dev::makeLegacyXls(), "application/vnd.ms-excel"));
    InAppFilePreviewPage *page = open(fileRow(QStringLiteral("旧台账.xls")));
    // The download itself succeeds with 200; it is the content that leads to the error view. Retry
    // is still offered there, as for other errors.
    QTRY_COMPARE_WITH_TIMEOUT(page->view(), InAppFilePreviewPage::View::error, 30000);
    QCOMPARE(page->errorText(),
             QStringLiteral("此文件为旧版 Office 格式，暂不能在应用内预览，请使用其它应用打开或下载原文件。"));
    QVERIFY(findOpen<QPushButton>(page, QStringLiteral("file-preview-retry")));
  }

  void declaredSizeAboveTheLimitIsRefusedBeforeAnyRequest() {
    // 250 × 1024 × 1024 = 262144000, so this row declares one byte more than 250 MiB. No reply is
    // registered because no request may be made.
    InAppFilePreviewPage *page = open(fileRow(QStringLiteral("big.txt"), 262144001));
    QTRY_COMPARE(page->view(), InAppFilePreviewPage::View::error);
    QCOMPARE(page->errorText(), QStringLiteral("文件内容加载失败。"));
    QCOMPARE(h->svc.requestCount("GET", kFilePath), 0);
  }

  void pdfAboveTheLimitNeverCallsTheLoader() {
    int calls = 0;
    InAppFilePreviewArguments arguments = argumentsFor(fileRow(QStringLiteral("big.pdf"), 262144001));
    // The loader only counts its calls. Its short body would do as an answer, but the count must
    // stay at zero: the declared size has to be checked before the loader is started, not after it
    // has delivered.
    arguments.previewBytesLoader = [&calls](QUrl) -> QCoro::Task<QByteArray> {
      ++calls;
      co_return QByteArray("%PDF-");
    };
    InAppFilePreviewPage *page = open(std::move(arguments));
    QTRY_COMPARE(page->view(), InAppFilePreviewPage::View::error);
    QCOMPARE(page->errorText(), QStringLiteral("PDF 预览暂时无法打开。"));
    QCOMPARE(calls, 0);
  }

  void pdfWithoutLoaderNeedsTheTransferService() {
    // 1000 bytes is far below the limit, so the size cannot be the cause of the error here.
    // Without a previewBytesLoader the page must not fall back to a plain GET for a PDF, which the
    // zero request count checks.
    InAppFilePreviewPage *page = open(fileRow(QStringLiteral("plan.pdf"), 1000));
    QTRY_COMPARE(page->view(), InAppFilePreviewPage::View::error);
    QCOMPARE(page->errorText(), QStringLiteral("PDF 预览暂时无法打开。"));
    QCOMPARE(h->svc.requestCount("GET", kFilePath), 0);
  }

  void imagesAreCheckedByTheirBytes() {
    // The name and the content type both say PNG while the body is a PDF, so the error can only
    // come from looking at the bytes.
    h->svc.on("GET", kFilePath, FakeReply::bytes(200, dev::makeOutlinedPdf(1), "image/png"));
    InAppFilePreviewPage *page = open(fileRow(QStringLiteral("photo.png")));
    QTRY_COMPARE(page->view(), InAppFilePreviewPage::View::error);
    QCOMPARE(page->errorText(), QStringLiteral("图片加载失败。"));
    h->svc.on("GET", kFilePath, FakeReply::bytes(200, pngBytes(), "image/png"));
    // Starts the load again directly on the same page, which also shows that an image error is not
    // final: a good reply brings the page from error to content.
    page->loadImagePreview();
    QTRY_COMPARE(page->view(), InAppFilePreviewPage::View::content);
    QVERIFY(findOpen<QWidget>(page, QStringLiteral("file-preview-image")));
  }

  void pdfFromALoaderOpensAtTheEvidencePage() {
    InAppFilePreviewArguments arguments = argumentsFor(fileRow(QStringLiteral("permit.pdf"), std::nullopt, std::nullopt));
    QUrl asked;
    // The address is taken by value because a coroutine copies its parameters into its own frame;
    // a reference could outlive what it refers to once the task is suspended.
    arguments.previewBytesLoader = [&asked](QUrl uri) -> QCoro::Task<QByteArray> {
      asked = uri;
      co_return dev::makeOutlinedPdf(12);
    };
    PreviewEvidenceTarget evidence;
    evidence.pageNumber = 3;
    // The region is given as fractions of the page, from the left and top edges: here x from 0.1
    // to 0.5 and y from 0.1 to 0.2. The pixel checks at the end of this test depend on these
    // numbers.
    evidence.normalizedRegion = QRectF(QPointF(0.1, 0.1), QPointF(0.5, 0.2));
    evidence.displayPosition = QStringLiteral("第 3 页");
    evidence.excerpt = QStringLiteral("排放限值");
    evidence.unverifiedOcr = true;
    arguments.evidence = evidence;
    InAppFilePreviewPage *page = open(std::move(arguments));
    QTRY_VERIFY(page->pdfView() && page->pdfView()->isReady());
    // A row without id: the loader got the file name as the path.
    QCOMPARE(asked.path(), QStringLiteral("permit.pdf"));
    // The title joins displayPosition with the warning that unverifiedOcr brings in. The excerpt
    // is not part of it.
    QCOMPARE(labelText(page, QStringLiteral("file-preview-evidence-banner-title")),
             QStringLiteral("第 3 页 · 识别质量不足，待重新识别"));
    QTRY_COMPARE(labelText(page, QStringLiteral("file-preview-pdf-page")), QStringLiteral("3 / 12"));
    auto *previous = findOpen<QPushButton>(page, QStringLiteral("file-preview-pdf-previous"));
    auto *next = findOpen<QPushButton>(page, QStringLiteral("file-preview-pdf-next"));
    QVERIFY(previous->isEnabled() && next->isEnabled());
    // The buttons are checked at both ends of the document: on page 1 there is nothing before, on
    // page 12 nothing after. The label is awaited first, so that the button state is read after
    // the page change.
    page->pdfView()->goToPage(1);
    QTRY_COMPARE(labelText(page, QStringLiteral("file-preview-pdf-page")), QStringLiteral("1 / 12"));
    QVERIFY(!previous->isEnabled());
    page->pdfView()->goToPage(12);
    QTRY_COMPARE(labelText(page, QStringLiteral("file-preview-pdf-page")), QStringLiteral("12 / 12"));
    QVERIFY(!next->isEnabled());

    // The evidence region is painted on page 3 only.
    page->pdfView()->goToPage(3);
    QTRY_COMPARE(page->pdfView()->currentPage(), 3);
    const QImage shown = page->pdfView()->grabViewport();
    // pageRect() counts pages from 0, while goToPage() and currentPage() count from 1, so index 2
    // is page 3.
    const QRectF rect = page->pdfView()->pageRect(2);
    // The point at 0.3 across and 0.15 down is inside the region, which spans 0.1 to 0.5 and 0.1
    // to 0.2. The second point has the same height but lies at 0.8, to the right of the region,
    // where the page must be plain white.
    const QPoint inside = QPointF(rect.left() + rect.width() * 0.3, rect.top() + rect.height() * 0.15).toPoint();
    const QPoint outside = QPointF(rect.left() + rect.width() * 0.8, rect.top() + rect.height() * 0.15).toPoint();
    // Both points must lie in the grabbed picture. QImage::pixelColor returns an invalid colour
    // outside it, which also differs from white, so the first colour check would pass without
    // having seen the region.
    QVERIFY(shown.rect().contains(inside) && shown.rect().contains(outside));
    QVERIFY(shown.pixelColor(inside) != QColor(Qt::white));
    QCOMPARE(shown.pixelColor(outside), QColor(Qt::white));
  }

  void pdfSearchAndOutline() {
    InAppFilePreviewArguments arguments = argumentsFor(fileRow(QStringLiteral("permit.pdf")));
    // Five pages that carry the word "sulfur". The search below types it in capitals and expects 5
    // matches, so the case of the letters must not matter, and match 2 is on page 2 and match 3 on
    // page 3.
    arguments.previewBytesLoader = [](QUrl) -> QCoro::Task<QByteArray> { co_return dev::makeOutlinedPdf(5, "sulfur"); };
    InAppFilePreviewPage *page = open(std::move(arguments));
    QTRY_VERIFY(page->pdfView() && page->pdfView()->isReady());
    // Looked up from the window rather than the page, as is the search sheet further down, because
    // neither has to be a descendant of the page.
    QTRY_VERIFY(findOpen<QWidget>(page->window(), QStringLiteral("file-preview-search")));
    page->showPdfSearch();
    QWidget *window = page->window();
    QTRY_VERIFY(findOpen<QLineEdit>(window, QStringLiteral("file-preview-search-input")));
    QCOMPARE(labelText(window, QStringLiteral("file-preview-search-status")), QStringLiteral("输入文字开始搜索"));
    auto *field = findOpen<QLineEdit>(window, QStringLiteral("file-preview-search-input"));
    field->setText(QStringLiteral("SULFUR"));
    // Setting the text does not replace the Enter key, so the signal is emitted by hand to start
    // the search.
    Q_EMIT field->returnPressed();
    QTRY_COMPARE(labelText(window, QStringLiteral("file-preview-search-status")), QStringLiteral("1 / 5"));
    QVERIFY(click(window, QStringLiteral("file-preview-search-next")));
    // Compared without waiting: the counter must have moved by the time the click returns. The
    // page itself may follow later and is polled.
    QCOMPARE(labelText(window, QStringLiteral("file-preview-search-status")), QStringLiteral("2 / 5"));
    QTRY_COMPARE(page->pdfView()->currentPage(), 2);
    // Enter again on the same text goes on to the next match rather than back to the first.
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(labelText(window, QStringLiteral("file-preview-search-status")), QStringLiteral("3 / 5"));
    QTRY_COMPARE(page->pdfView()->currentPage(), 3);
    // A changed text starts a new search, unlike the repeated Enter above that steps on from match
    // 2 to match 3.
    field->setText(QStringLiteral("nothing-like-this"));
    Q_EMIT field->returnPressed();
    QTRY_COMPARE(labelText(window, QStringLiteral("file-preview-search-status")), QStringLiteral("未找到匹配内容"));
    kit::BottomSheet::close(field);
    QTRY_VERIFY(!findOpen<QLineEdit>(window, QStringLiteral("file-preview-search-input")));
    // Reopened, the sheet shows the last query.
    page->showPdfSearch();
    QTRY_VERIFY(findOpen<QLineEdit>(window, QStringLiteral("file-preview-search-input")));
    QCOMPARE(findOpen<QLineEdit>(window, QStringLiteral("file-preview-search-input"))->text(),
             QStringLiteral("nothing-like-this"));
    kit::BottomSheet::close(findOpen<QLineEdit>(window, QStringLiteral("file-preview-search-input")));
    QTRY_VERIFY(!findOpen<QLineEdit>(window, QStringLiteral("file-preview-search-input")));
    // Ctrl+F on the page opens it too.
    page->pdfView()->setFocus();
    QTest::keyClick(page->pdfView(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(findOpen<QLineEdit>(window, QStringLiteral("file-preview-search-input")));
    kit::BottomSheet::close(findOpen<QLineEdit>(window, QStringLiteral("file-preview-search-input")));
    QTRY_VERIFY(!findOpen<QLineEdit>(window, QStringLiteral("file-preview-search-input")));

    page->showPdfOutline();
    QTRY_VERIFY(findOpen<kit::ActionRow>(window, QStringLiteral("file-preview-outline-row-0")));
    // Finds the row anew on each call, by its index in the flattened outline; children count along
    // with their parents.
    const auto row = [window](int index) {
      return findOpen<kit::ActionRow>(window, QStringLiteral("file-preview-outline-row-%1").arg(index));
    };
    QVERIFY(row(0)->title().startsWith(QStringLiteral("第一章")));
    QCOMPARE(row(1)->property("depth").toInt(), 1);
    // One level of depth indents a row by 18 pixels. Both positions are mapped to the window, so
    // the difference holds whatever widgets the rows are nested in.
    QVERIFY(row(1)->mapTo(window, QPoint()).x() - row(0)->mapTo(window, QPoint()).x() == 18);
    // An outline entry without a usable title is still listed, under a placeholder text, and can
    // still be clicked: row 2 leads to page 3 below. Row 3 is the opposite case, with a title but
    // disabled.
    QCOMPARE(row(2)->title(), QStringLiteral("未命名章节"));
    QCOMPARE(row(3)->title(), QStringLiteral("附录"));
    QVERIFY(!row(3)->isEnabled());
    QVERIFY(click(window, QStringLiteral("file-preview-outline-row-2")));
    QTRY_COMPARE(page->pdfView()->currentPage(), 3);
  }

  void identityLossIsFinal() {
    h->svc.on("GET", kFilePath, FakeReply::bytes(200, "text", "text/plain"));
    InAppFilePreviewPage *page = open(fileRow(QStringLiteral("a.txt")));
    QTRY_COMPARE(page->view(), InAppFilePreviewPage::View::content);
    // Same phone, context and user as before; only the token differs. That is enough for the open
    // page to count as belonging to another sign-in.
    h->signIn(kPhone, QStringLiteral("t2"), auth::contextJson(kContext, QStringLiteral("u1"), QStringLiteral("甲公司")));
    QTRY_VERIFY(page->isIdentityLost());
    QCOMPARE(labelText(page, QStringLiteral("file-preview-identity-lost-text")),
             QStringLiteral("身份已切换或失效，请返回后重新打开文件。"));
    // Going back to the very token the page was opened with must not revive it. The user has to
    // open the file again.
    h->signIn(kPhone, kToken, auth::contextJson(kContext, QStringLiteral("u1"), QStringLiteral("甲公司")));
    QVERIFY(page->isIdentityLost());
  }

  void markdownOpensOnlyWebAndMailLinks_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << "https://example.cn/rules" << true;
    QTest::newRow("http") << "http://example.cn/" << true;
    QTest::newRow("mailto") << "mailto:office@example.cn" << true;
    // The scheme alone does not decide: this row and the next are https and still refused, one for
    // the credentials in the address and one for its empty host. The relative row has no scheme at
    // all.
    QTest::newRow("user info") << "https://user:pw@example.cn/" << false;
    QTest::newRow("no host") << "https:///path" << false;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("relative") << "notes.md" << false;
  }
  void markdownOpensOnlyWebAndMailLinks() {
    QFETCH(QString, address);
    QFETCH(bool, opens);
    LinkSink sink;
    for (const char *scheme : {"http", "https", "mailto", "file", "javascript"}) {
      // The refused schemes are caught as well, so a link that slips through is counted by the
      // sink instead of starting a program on the machine that runs the test.
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "open");
    }
    h->svc.on("GET", kFilePath, FakeReply::bytes(200, "[链接](" + address.toUtf8() + ") <b>raw</b>", "text/markdown"));
    InAppFilePreviewPage *page = open(fileRow(QStringLiteral("a.md")));
    QTRY_COMPARE(page->view(), InAppFilePreviewPage::View::content);
    auto *browser = findOpen<QTextBrowser>(page, QStringLiteral("file-preview-markdown"));
    QVERIFY(browser->toPlainText().contains(QStringLiteral("<b>raw</b>")));  // raw HTML stays text
    // Emitting the signal spares the test from finding the link's place on the screen. The page
    // has to act within this call, because the handlers are removed right after it.
    Q_EMIT browser->anchorClicked(QUrl(address));
    // URL handlers apply to the whole process. They are removed before the comparisons below,
    // which leave the function at once when they fail.
    for (const char *scheme : {"http", "https", "mailto", "file", "javascript"}) {
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QCOMPARE(sink.opened.size(), opens ? 1 : 0);
    // The count of zero shows that nothing was opened; this shows that the user is also told so.
    if (!opens) QTRY_COMPARE(kit::SnackBarHost::of(page)->currentText(), QStringLiteral("无法打开链接"));
  }

  void errorActionsStackBelow336() {
    bool retried = false;
    // The order of the three callbacks matters: the first is the one the retry button runs, as the
    // click below proves. The others are not called here.
    PreviewErrorActions actions({[&retried] { retried = true; }, [] {}, [] {}});
    actions.resize(335, 200);
    actions.show();
    QTRY_VERIFY(!actions.isSideBySide());
    actions.resize(336, 200);
    QTRY_VERIFY(actions.isSideBySide());
    QVERIFY(click(&actions, QStringLiteral("file-preview-retry")));
    QVERIFY(retried);
    actions.setOpening(true);
    QCOMPARE(actions.findChild<QPushButton *>(QStringLiteral("file-preview-open-with"))->text(), QStringLiteral("正在打开…"));
  }

  void loadingSizeLine() {
    // The arguments are bytes received, expected total and declared size, as the results show.
    // With nothing received yet, the declared size is used: 2097152 / 1048576 = 2.0 MB.
    QCOMPARE(InAppFilePreviewPage::loadingSizeLine(0, 0, 2097152), QStringLiteral("文件大小 2.0 MB"));
    QCOMPARE(InAppFilePreviewPage::loadingSizeLine(524288, 2097152, 0), QStringLiteral("512 KB / 2.0 MB"));
    QCOMPARE(InAppFilePreviewPage::loadingSizeLine(0, 0, 0), QStringLiteral("正在读取文件内容"));
    // With no total known, only the received amount is shown. 1500 / 1024 is about 1.46 and
    // appears as 2 KB, so kilobytes are rounded up.
    QCOMPARE(InAppFilePreviewPage::loadingSizeLine(1500, 0, 0), QStringLiteral("2 KB"));
  }

  void layoutAtBothSizes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    // Eleven names at two window sizes make 22 rows. The name selects the content in the test body
    // through its suffix, so a new file type needs a branch there too, or it gets the Markdown
    // text.
    for (const char *name : {"a.txt", "b.md", "c.csv", "d.pdf", "e.png", "missing.txt", "f.zip", "report.docx", "sheet.xlsx", "slides.pptx", "old.xls"}) {
      for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QString::fromLatin1(name)).arg(size.width())))
            << QString::fromLatin1(name) << size;
      }
    }
  }
  void layoutAtBothSizes() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    // Must come before open(), which copies the geometry of the host once when the page is
    // created.
    host->resize(size);
    FileListItem row = fileRow(name);
    row.documentValidity.validityStatus = QStringLiteral("expired");
    row.documentValidity.expiresAt = QStringLiteral("2025-01-01");
    InAppFilePreviewArguments arguments = argumentsFor(row);
    // The one row without a loader: it goes through the service and shows the error layout for a
    // 404.
    if (name == u"missing.txt") {
      h->svc.on("GET", kFilePath, FakeReply::text(404, "no"));
    } else {
      // The default content, used for a.txt, b.md and f.zip. The branches below replace it by
      // suffix; ".xls" does not match "sheet.xlsx", because the whole ending is compared.
      QByteArray bytes = "# 排污许可\n\n正文 **重点**\n\n- 一\n- 二\n";
      if (name.endsWith(u".csv")) bytes = "时间,点位,COD\n2026-12-01,总排口,32.5\n2026-12-02,总排口,29.8\n";
      if (name.endsWith(u".pdf")) bytes = dev::makeOutlinedPdf(3);
      if (name.endsWith(u".png")) bytes = dev::makePng(320, 200);
      if (name.endsWith(u".docx")) bytes = dev::makeDocx(QStringLiteral("排污许可证 正本 有效期至 2027 年"));
      if (name.endsWith(u".xlsx")) bytes = dev::makeXlsx();
      if (name.endsWith(u".pptx")) bytes = dev::makePptx();
      if (name.endsWith(u".xls")) bytes = dev::makeLegacyXls();
      // The bytes are captured by value, as this block ends before the load does. The captures of
      // a coroutine lambda live in the lambda object and not in the coroutine frame, so the loader
      // has to outlive the task it returns.
      arguments.previewBytesLoader = [bytes](QUrl) -> QCoro::Task<QByteArray> { co_return bytes; };
    }
    if (name.endsWith(u".pdf")) {
      PreviewEvidenceTarget evidence;
      evidence.pageNumber = 1;
      evidence.normalizedRegion = QRectF(QPointF(0.1, 0.08), QPointF(0.6, 0.16));
      evidence.displayPosition = QStringLiteral("第 1 页");
      evidence.excerpt = QStringLiteral("Page 1 emission");
      arguments.evidence = evidence;
    }
    InAppFilePreviewPage *page = open(std::move(arguments));
    QTRY_VERIFY(page->view() == InAppFilePreviewPage::View::content || page->view() == InAppFilePreviewPage::View::error ||
                page->view() == InAppFilePreviewPage::View::unsupported);
    if (name.endsWith(u".pdf")) QTRY_VERIFY(page->pdfView() && page->pdfView()->isReady());
    // The names ending in "x" are the docx, xlsx and pptx rows; the txt rows end in "t". Without
    // an office view there is nothing to wait for.
    if (name.endsWith(u"x") && page->officeView()) {
      // The page's own rendering, so that the picture shows the document.
      QTRY_VERIFY_WITH_TIMEOUT(page->officeView()->platformView() &&
                                   page->officeView()->platformView()->stage() == VeltroOfficePlatformView::Stage::ready,
                               30000);
      QTest::qWait(700);
    }
    // The wait further up is also satisfied by the content view, so the legacy file needs this one
    // to hold out for its final error view before the layout is checked.
    if (name.endsWith(u".xls")) QTRY_COMPARE_WITH_TIMEOUT(page->view(), InAppFilePreviewPage::View::error, 30000);
    // Runs the event loop briefly, so that pending layout and paint events are handled before the
    // check and the picture.
    QTest::qWait(50);
    VERIFY_LAYOUT(host.get());
    // The dot in the name becomes an underscore and the width is added, so each row writes its own
    // picture: a.txt at 1280 gives file_preview_a_txt_1280.png.
    grabPicture(host.get(), QStringLiteral("file_preview_%1_%2.png").arg(QString(name).replace(u'.', u'_')).arg(size.width()));
  }

  // ---- Managed file actions ----

  void blankTokenRefusesPreviewAndDownload() {
    auto *anchor = new QWidget(host.get());
    anchor->show();
    // The token is two spaces rather than empty, so a check for emptiness alone would let it pass.
    // It has to be refused before any request is sent.
    awaitTask(ManagedFileActions::openPreview(*context, anchor, fileRow(QStringLiteral("a.txt")), kContext, QStringLiteral("  ")));
    QTRY_COMPARE(kit::SnackBarHost::of(anchor)->currentText(), QStringLiteral("无法预览：当前身份状态失效，请重新进入工作区"));
    // Empties the bar, so that the text read next comes from the download and not from the
    // preview.
    kit::SnackBarHost::of(anchor)->clear();
    awaitTask(ManagedFileActions::downloadFile(*context, anchor, fileRow(QStringLiteral("a.txt")), kContext, QStringLiteral("  ")));
    QTRY_COMPARE(kit::SnackBarHost::of(anchor)->currentText(), QStringLiteral("无法下载：当前身份状态失效，请重新进入工作区"));
    QCOMPARE(h->svc.requestCount("GET", kFilePath), 0);
  }

  void rowWithoutIdOpensNothing() {
    auto *anchor = new QWidget(host.get());
    anchor->show();
    awaitTask(ManagedFileActions::openPreview(*context, anchor, fileRow(QStringLiteral("a.txt"), std::nullopt, std::nullopt),
                                              kContext, kToken));
    // A missing id ends the call silently: no page and no message, unlike the blank token, which
    // is reported.
    QVERIFY(!host->findChild<InAppFilePreviewPage *>());
    QVERIFY(kit::SnackBarHost::of(anchor)->currentText().isEmpty());
  }

  void unboundDownloadIsAFileOperation() {
    auto *anchor = new QWidget(host.get());
    anchor->show();
    ServerReply slow = FakeReply::text(404, "gone");
    // The delay keeps the download running long enough for the count of 1 to be seen. With an
    // immediate reply the operation could be over before the check.
    slow.delay = std::chrono::milliseconds(300);
    h->svc.on("GET", kFilePath, slow);
    // Started without waiting for the end, unlike awaitTask() above. The operation must already be
    // counted when this returns, and the count must drop to 0 after a failed download too.
    auto state = startTask(ManagedFileActions::downloadFile(*context, anchor, fileRow(QStringLiteral("a.txt")), kContext, kToken));
    QCOMPARE(h->activity.fileOperationCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(state->done, 5000);
    QCOMPARE(h->activity.fileOperationCount(), 0);
    QCOMPARE(kit::SnackBarHost::of(anchor)->currentText(), QStringLiteral("下载失败，请重试"));
  }

  void publicViewerLink() {
    // The link is a route behind "#" that ends in the file's id, and it must not contain the /web/
    // path.
    QVERIFY(ManagedFileActions::buildPublicViewerUrl(42).endsWith(QStringLiteral("/#/file-viewer/42")));
    QVERIFY(!ManagedFileActions::buildPublicViewerUrl(42).contains(QStringLiteral("/web/")));
  }

 private:
  // Uses the same token and context as the sign-in in init(). Evidence and loader stay unset; a
  // test that needs them adds them before it calls open().
  InAppFilePreviewArguments argumentsFor(FileListItem file) {
    InAppFilePreviewArguments arguments;
    arguments.file = std::move(file);
    arguments.sessionToken = kToken;
    arguments.contextId = kContext;
    return arguments;
  }
  InAppFilePreviewPage *open(FileListItem file) { return open(argumentsFor(std::move(file))); }
  // The page belongs to host, so the pointer is valid until cleanup() and must not be deleted by
  // the test. Loading is not finished on return; the caller has to poll for the view it expects.
  InAppFilePreviewPage *open(InAppFilePreviewArguments arguments) {
    auto *page = new InAppFilePreviewPage(*context, std::move(arguments), host.get());
    page->setGeometry(host->rect());
    page->show();
    return page;
  }

  // Declared in the order in which they depend on each other. Members are destroyed in reverse, so
  // the widgets also go first when cleanup() has not run.
  std::unique_ptr<auth::Harness> h;
  std::unique_ptr<AppContext> context;
  std::unique_ptr<QWidget> host;
};

// The moc include after this is needed because both Q_OBJECT classes are defined in this .cpp, and
// it must stay below their definitions.
VELTRO_TEST_MAIN(InAppFilePreviewTest)
#include "in_app_file_preview_test.moc"

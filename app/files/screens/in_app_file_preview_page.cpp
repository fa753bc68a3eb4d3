/*
 * Shows one file inside the app: it picks a renderer from the extension, fetches the bytes in a
 * detached coroutine and puts the resulting view into a stack shared with the loading, error and
 * message views. Bytes come from a loader given in the arguments, the transfer service or a direct
 * request. The load coroutines share m_loading, so one load runs at a time, and check after
 * waiting that the page still exists and its identity still holds. Losing the identity is final
 * for the page. Errors travel as exception pointers to one place per load, where they become a log
 * line and an error view with a retry.
 */
#include "files/screens/in_app_file_preview_page.h"

#include "app_context.h"
#include "foundation/log/logging.h"
#include "foundation/net/http_client.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "files/screens/files_routes.h"
#include "shell/screens/app_product.h"
#include "api/api_exception.h"
#include "files/services/download_transfer_service.h"
#include "files/services/system_file_open_io.h"
#include "files/services/file_preview_service.h"
#include "files/services/files_api.h"
#include "account/widgets/current_identity_context_header.h"
#include "files/widgets/file_type_icon.h"
#include "files/widgets/pdf_preview_view.h"
#include "files/widgets/sliced_text_view.h"
#include "files/widgets/preview_error_actions.h"
#include "kit/app_menu.h"
#include "kit/action_row.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/markdown_renderer.h"
#include "kit/message_band.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace veltro::files {

VELTRO_LOG_AREA(lcPreview, "FilePreview")

namespace {

// Shown when a failure has no status that failureText knows, such as a wrong signature or an empty
// body. The PDF and image texts also serve when the data arrived but could not be rendered.
constexpr char16_t kPdfFallback[] = u"PDF 预览暂时无法打开。";
constexpr char16_t kTextFallback[] = u"文件内容加载失败。";
constexpr char16_t kImageFallback[] = u"图片加载失败。";
constexpr char16_t kOfficeFallback[] = u"文档无法打开，请重试或下载原文件。";

// The page's own checks of what it received.
class PreviewContentException : public std::runtime_error {
 public:
  // The code is meant for the log: failureType returns it as it is, while failureStatus finds no
  // status in this type, so the user reads the loader's fallback text.
  explicit PreviewContentException(const char *code) : std::runtime_error(code) {}
};

// Throws the stored error again to sort it by type. A transfer error gives its status if it has
// one and an API error gives its error code; everything else gives nothing, which failureText
// turns into the fallback and runOpenWithOtherApp takes as a failure to open rather than to fetch.
std::optional<qint64> failureStatus(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const DownloadTransferError &e) {
    if (e.status()) return *e.status();
  } catch (const api::ApiException &e) {
    return e.errorCode();
  } catch (...) {
  }
  return std::nullopt;
}

// A short name for the log. The specific types stand before std::exception because handlers are
// tried in order and the general one would catch PreviewContentException, a std::runtime_error,
// first. That type yields its own code, for example "empty_preview", instead of a type name.
QString failureType(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const PreviewContentException &e) {
    return QString::fromLatin1(e.what());
  } catch (const LocalOfficeDocumentCacheException &e) {
    return QStringLiteral("LocalOfficeDocumentCacheException");
  } catch (const DownloadTransferError &) {
    return QStringLiteral("DownloadTransferError");
  } catch (const api::ApiException &) {
    return QStringLiteral("ApiException");
  } catch (const net::HttpError &) {
    return QStringLiteral("HttpError");
  } catch (const std::exception &) {
    return QStringLiteral("Exception");
  } catch (...) {
  }
  // Reached for a thrown value that is not derived from std::exception, after the empty catch-all
  // handler.
  return QStringLiteral("Unknown");
}

QString statusText(std::optional<qint64> status) { return status ? QString::number(*status) : QStringLiteral("null"); }

// The comparison is case sensitive, so the extension has to arrive in lower case without a dot.
// The answer decides the size limit, the validation asked of the transfer service and the layout
// of the app bar.
bool isOfficeExtension(const QString &extension) {
  static const QStringList office = {QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xls"),
                                     QStringLiteral("xlsx"), QStringLiteral("ppt"), QStringLiteral("pptx")};
  return office.contains(extension);
}

QString sizeLabel(qint64 bytes) {
  // Kilobytes are rounded up so that a small file does not read as 0 KB: 1 byte gives "1 KB" and
  // 1537 bytes give "2 KB". From 1048576 bytes on, one decimal of megabytes is shown: 1572864
  // gives "1.5 MB".
  if (bytes < 1048576) return QStringLiteral("%1 KB").arg(qint64(std::ceil(bytes / 1024.0)));
  return QStringLiteral("%1 MB").arg(bytes / 1048576.0, 0, 'f', 1);
}

// The decoded image scaled to fit, on black, zoomable from 0.5 to 4 times with Ctrl+wheel or +/-.
class ImagePreview : public QWidget {
 public:
  explicit ImagePreview(QImage image, QWidget *parent = nullptr) : QWidget(parent), m_image(std::move(image)) {
    setObjectName(QStringLiteral("file-preview-image"));
    // Without a focus policy the widget would not take the keyboard focus, and the zoom keys in
    // keyPressEvent would not reach it.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("图片预览"));
  }
  [[nodiscard]] qreal zoom() const { return m_zoom; }
  void setZoom(qreal zoom) {
    // Wheel and keys both pass through here, so m_zoom stays within 0.5 to 4. At 4, another step
    // in computes 4.4 or 5 and is cut back to 4.
    m_zoom = std::clamp(zoom, 0.5, 4.0);
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull()) return;
    // Zoom 1 means fitted to the widget, not the image's own pixel size, and a small image is
    // enlarged too. A 4000 x 3000 image in an 800 x 800 widget fits as 800 x 600; at zoom 1.5 it
    // becomes 1200 x 900 and starts at (-200, -50), so it stays centred and its edges are cut off.
    QSizeF size = QSizeF(m_image.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio) * m_zoom;
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
  }
  void wheelEvent(QWheelEvent *event) override {
    // A plain wheel turn goes to the base class, so the zoom changes only while Ctrl is held.
    if (!(event->modifiers() & Qt::ControlModifier)) return QWidget::wheelEvent(event);
    setZoom(m_zoom * (event->angleDelta().y() > 0 ? 1.1 : 1 / 1.1));
  }
  void keyPressEvent(QKeyEvent *event) override {
    // The equals key counts as plus because both share a key on many keyboards, which lets the
    // user zoom in without Shift. One step in and one step out cancel out, as 1.25 is multiplied
    // and then divided, unless a limit was hit in between.
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) return setZoom(m_zoom * 1.25);
    if (event->key() == Qt::Key_Minus) return setZoom(m_zoom / 1.25);
    if (event->key() == Qt::Key_0) return setZoom(1);
    // Keys not used for zooming go on to the base class, which leaves them to the parent widgets.
    QWidget::keyPressEvent(event);
  }

 private:
  QImage m_image;
  qreal m_zoom = 1;
};

QLabel *centredLabel(const QString &key, const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(key);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

// A banner row: an icon glyph, a bold first line and an optional second one.
QWidget *banner(const QString &key, const QString &glyph, const QString &first, const QString &second,
                const QColor &accent, int secondLines, QWidget *parent) {
  auto *box = new QWidget(parent);
  box->setObjectName(key);
  auto *row = new QHBoxLayout(box);
  row->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace8);
  row->setSpacing(kit::tokens::kSpace10);
  auto *icon = new QLabel(glyph, box);
  icon->setObjectName(key + QStringLiteral("-icon"));
  icon->setAlignment(Qt::AlignTop);
  row->addWidget(icon);
  auto *column = new QVBoxLayout;
  column->setSpacing(kit::tokens::kSpace2);
  auto *title = new QLabel(first, box);
  title->setObjectName(key + QStringLiteral("-title"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  QPalette palette = title->palette();
  palette.setColor(QPalette::WindowText, accent);
  title->setPalette(palette);
  title->setWordWrap(true);
  column->addWidget(title);
  // An empty second line adds no label, so the banner shrinks to its title instead of keeping a
  // blank row.
  if (!second.isEmpty()) {
    auto *detail = new QLabel(second, box);
    detail->setObjectName(key + QStringLiteral("-detail"));
    detail->setWordWrap(true);
    // Limits a wrapped text to a number of lines by height: with 3 lines and a line spacing of 20
    // pixels the label gets 60 pixels plus the slack, and what lies below is cut off without an
    // ellipsis.
    detail->setMaximumHeight(detail->fontMetrics().lineSpacing() * secondLines + kit::tokens::kLineClampSlackWide);
    column->addWidget(detail);
  }
  row->addLayout(column, 1);
  return box;
}

}  // namespace

// ---- Construction ----

InAppFilePreviewPage::InAppFilePreviewPage(AppContext &context, InAppFilePreviewArguments arguments, QWidget *parent)
    : QWidget(parent), m_context(context), m_args(std::move(arguments)) {
  // The order of the constructor matters: all views and the app bar have to exist before
  // checkIdentity, which may switch pages, and before initializeRenderer, which may show a view or
  // an error at once.
  setObjectName(QStringLiteral("file-preview-page"));
  m_extension = m_args.file.extension();
  // The searcher and the office controller belong to the page and outlive the single views. A
  // reload replaces the PDF or office view while both objects and their connections stay.
  m_searcher = new PdfTextSearcher(this);
  m_officeController = new VeltroOfficeController(this);
  connect(m_searcher, &PdfTextSearcher::currentMatchChanged, this, [this](const PdfSearchMatch &match) {
    // m_pdf is empty before the first PDF view and after one is deleted, while the searcher goes
    // on living, so each signal checks it.
    if (m_pdf) m_pdf->showMatch(match);
  });
  connect(m_searcher, &PdfTextSearcher::changed, this, [this] {
    // The highlights are painted by a page layer that asks the searcher at paint time; a repaint
    // is all that is needed to show new matches.
    if (m_pdf) m_pdf->viewport()->update();
  });
  // Ctrl+F opens the document's search as the app bar's "搜索" does.
  auto *find = new QShortcut(QKeySequence::Find, this);
  // Limits the shortcut to the time when the focus is in this page or its children, so Ctrl+F
  // elsewhere in the window is left alone. showPdfSearch itself returns when no PDF is ready.
  find->setContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QShortcut::activated, this, [this] { showPdfSearch(); });

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The outer stack holds two pages: index 0 is the preview frame, index 1 the notice for a lost
  // identity. The inner stack m_body switches the views of the frame.
  m_pages = new QStackedWidget(this);
  outer->addWidget(m_pages);

  auto *frame = new QWidget(m_pages);
  auto *column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_bar = new shell::VeltroAppBar(frame);
  m_bar->setObjectName(QStringLiteral("file-preview-app-bar"));
  auto *title = new QLabel(frame);
  title->setObjectName(QStringLiteral("file-preview-title"));
  title->setText(m_args.file.name);
  title->setToolTip(m_args.file.name);
  title->setMinimumWidth(kit::tokens::kInAppFilePreviewPageTitleMinWidth);
  // With an ignored width hint a long file name cannot force the bar or the window wider; the
  // label takes the room that is left, down to the minimum width, and the tooltip shows the full
  // name.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QFont titleFont = title->font();
  titleFont.setPixelSize(20);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  m_bar->setTitleWidget(title);
  column->addWidget(m_bar);

  // Text files, and CSV by its extension, go without the identity header row.
  const bool textLike = m_args.file.supportsTextPreview() || m_extension == u"csv";
  if (!textLike) {
    // Its text takes the width it is given (elided), so it gets the row; aligned left it kept only its icon.
    auto *headerRow = new QWidget(frame);
    auto *headerBox = new QHBoxLayout(headerRow);
    headerBox->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, 0);
    headerBox->addWidget(new account::CurrentIdentityContextHeader(&m_context.auth(), headerRow));
    column->addWidget(headerRow);
  }
  const kit::Theme &theme = kit::Theme::current();
  // Present when the preview was opened for a quoted passage. The banner names its place, or a
  // general label when no position text was given, and the excerpt is limited to three lines.
  if (m_args.evidence) {
    const PreviewEvidenceTarget &evidence = *m_args.evidence;
    QString position = evidence.displayPosition.isEmpty() ? QStringLiteral("原文依据") : evidence.displayPosition;
    if (evidence.unverifiedOcr) position += QStringLiteral(" · 识别质量不足，待重新识别");
    column->addWidget(banner(QStringLiteral("file-preview-evidence-banner"), QStringLiteral("◎"), position,
                             evidence.excerpt, theme.colors().onSurface, 3, frame));
  }
  const DocumentValidity &validity = m_args.file.documentValidity;
  // A file that is effective for the long term gets no banner. For the rest, expired or repealed
  // shows the error colour and the crossed sign, any other state the primary colour and the check
  // mark.
  if (!validity.isLongTermEffective()) {
    const bool bad = validity.isExpired() || validity.isRepealed();
    column->addWidget(banner(QStringLiteral("file-preview-validity-banner"), bad ? QStringLiteral("⊘") : QStringLiteral("✓"),
                             validity.retrievalCompactText(), validity.retrievalTimeBasisText(),
                             bad ? theme.colors().error : theme.colors().primary, 2, frame));
  }

  m_body = new QStackedWidget(frame);
  m_body->setObjectName(QStringLiteral("file-preview-body"));
  column->addWidget(m_body, 1);

  // Loading view.
  m_loadingView = new QWidget(m_body);
  m_loadingView->setObjectName(QStringLiteral("file-preview-loading"));
  {
    auto *box = new QVBoxLayout(m_loadingView);
    box->addStretch(1);
    auto *inner = new QWidget(m_loadingView);
    inner->setMaximumWidth(kit::tokens::kInAppFilePreviewPageLoadingMaxWidth);
    auto *innerColumn = new QVBoxLayout(inner);
    innerColumn->setSpacing(kit::tokens::kSpace10);
    innerColumn->addWidget(new FileTypeIcon(m_args.file.name, std::nullopt, 48, inner), 0, Qt::AlignHCenter);
    innerColumn->addWidget(centredLabel(QStringLiteral("file-preview-loading-title"), QStringLiteral("正在打开文件"), inner));
    auto *name = centredLabel(QStringLiteral("file-preview-loading-name"), m_args.file.name, inner);
    // Room for two wrapped lines of the name; a longer one is cut off so that it does not push the
    // progress bar down.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + kit::tokens::kLineClampSlackWide);
    innerColumn->addWidget(name);
    m_progressBar = new QProgressBar(inner);
    m_progressBar->setObjectName(QStringLiteral("file-preview-progress"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setMaximumHeight(kit::tokens::kInAppFilePreviewPageProgressBarMaxHeight);
    innerColumn->addWidget(m_progressBar);
    m_loadingSize = centredLabel(QStringLiteral("file-preview-loading-size"), QString(), inner);
    innerColumn->addWidget(m_loadingSize);
    box->addWidget(inner, 0, Qt::AlignHCenter);
    box->addStretch(1);
  }
  m_body->addWidget(m_loadingView);

  // Error view.
  m_errorView = new QScrollArea(m_body);
  m_errorView->setObjectName(QStringLiteral("file-preview-error"));
  {
    // The member is declared with a more general type; the object was created as a QScrollArea
    // just above, so the static cast holds.
    auto *scroll = static_cast<QScrollArea *>(m_errorView);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *box = new QVBoxLayout(content);
    box->addStretch(1);
    // Centred and at most 520 wide; stretches beside it rather than an alignment, so that the
    // wrapped message gets the height its width needs.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *inner = new QWidget(content);
    inner->setMaximumWidth(kit::tokens::kInAppFilePreviewPageErrorMaxWidth);
    inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(kit::tokens::kSpace16, 0, kit::tokens::kSpace16, 0);
    innerColumn->setSpacing(kit::tokens::kSpace16);
    // The kit's error band over the actions, as every failed load reads.
    m_errorBand = new kit::MessageBand(kit::Icon::Info, QString(), true, inner);
    m_errorBand->setTextObjectName(QStringLiteral("file-preview-error-text"));
    innerColumn->addWidget(m_errorBand);
    m_errorActionsHolder = new QWidget(inner);
    auto *holder = new QVBoxLayout(m_errorActionsHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    innerColumn->addWidget(m_errorActionsHolder);
    // The large stretch lets the message take nearly all the width while it is narrow: of 510
    // pixels it gets about 500 and the sides about 5 each. Once it reaches its maximum width the
    // rest goes to the sides in equal parts, which centres it.
    row->addWidget(inner, 100);
    row->addStretch(1);
    box->addLayout(row);
    box->addStretch(1);
    scroll->setWidget(content);
  }
  m_body->addWidget(m_errorView);

  // One label serves the messages that are neither loading nor error; showCentredText gives it a
  // new object name along with the text.
  m_centredText = centredLabel(QStringLiteral("file-preview-message"), QString(), m_body);
  m_body->addWidget(m_centredText);
  m_pages->addWidget(frame);

  // Identity lost.
  auto *lost = new QWidget(m_pages);
  lost->setObjectName(QStringLiteral("file-preview-identity-lost"));
  auto *lostColumn = new QVBoxLayout(lost);
  lostColumn->setContentsMargins(0, 0, 0, 0);
  auto *lostBar = new shell::VeltroAppBar(lost);
  lostBar->setTitle(QStringLiteral("文件预览"));
  lostColumn->addWidget(lostBar);
  lostColumn->addWidget(centredLabel(QStringLiteral("file-preview-identity-lost-text"),
                                     QStringLiteral("身份已切换或失效，请返回后重新打开文件。"), lost),
                        1);
  // Has to be added second, because checkIdentity switches to this page by its index 1.
  m_pages->addWidget(lost);

  buildBar();
  // Connected before the first check so that later changes of the session reach the page as well.
  // The check comes before initializeRenderer, so a page opened with an outdated identity shows
  // the notice and loads nothing.
  connect(&m_context.auth(), &account::AuthProvider::changed, this, &InAppFilePreviewPage::checkIdentity);
  checkIdentity();
  initializeRenderer();
}

// Gives back the cached PDF copy, if one is held, also when the page is closed without a reload.
InAppFilePreviewPage::~InAppFilePreviewPage() { releaseCache(); }

PdfPreviewView *InAppFilePreviewPage::pdfView() const { return m_pdf.data(); }

bool InAppFilePreviewPage::supportsOtherAppOpen() const {
  // The built-in way of opening fits only files that are also downloaded the built-in way. When
  // the opener supplied its own download action, it has to supply its own open action too, or the
  // choice is not offered.
  return !m_args.downloadAction || static_cast<bool>(m_args.openWithOtherAppAction);
}

void InAppFilePreviewPage::initializeRenderer() {
  // Also the default retry of showError, so the renderer is resolved again on each call and the
  // matching loader starts anew.
  m_renderer = PreviewRendererRegistry().resolve(m_extension).rendererId;
  // Has to follow the renderer choice: the search and outline actions depend on m_renderer.
  refreshBar();
  if (m_identityLost) return;
  switch (m_renderer) {
    case PreviewRendererId::nativePdf:
      loadPdf();
      break;
    case PreviewRendererId::image:
      loadImagePreview();
      break;
    // CSV, Markdown and plain text share one loader, which chooses the widget by m_renderer once
    // the text is decoded.
    case PreviewRendererId::csvTable:
    case PreviewRendererId::markdown:
    case PreviewRendererId::text:
      loadTextPreview();
      break;
    case PreviewRendererId::veltroOffice:
      loadOfficeDocument();
      break;
    case PreviewRendererId::unsupported:
      // Nothing is fetched for this case; the download action in the bar remains as the way to the
      // file.
      m_view = View::unsupported;
      showCentredText(QStringLiteral("file-preview-unsupported"), QStringLiteral("该文件类型暂不支持应用内预览，请下载后查看。"));
      break;
  }
}

// ---- App bar ----

void InAppFilePreviewPage::buildBar() {
  QList<QWidget *> actions;
  // The opener's own actions come first. They are created with the bar as the argument, before the
  // page's standard ones.
  if (m_args.contextActions) actions += m_args.contextActions(m_bar);
  m_searchAction = new shell::AppBarActionButton(shell::ShellIcon::Search, QStringLiteral("搜索"), [this] { showPdfSearch(); });
  m_searchAction->setObjectName(QStringLiteral("file-preview-search"));
  m_outlineAction = new shell::AppBarActionButton(shell::ShellIcon::Article, QStringLiteral("目录"), [this] { showPdfOutline(); });
  m_outlineAction->setObjectName(QStringLiteral("file-preview-outline"));
  m_downloadAction = new shell::AppBarActionButton(shell::ShellIcon::Download, QStringLiteral("下载原文件"),
                                                   [this] { downloadExternally(); });
  m_downloadAction->setObjectName(QStringLiteral("file-preview-download"));
  actions << m_searchAction << m_outlineAction << m_downloadAction;
  const bool office = isOfficeExtension(m_extension);
  // Asked once while the bar is built. Without a registered transfer center neither the button nor
  // the menu entry appears.
  const bool transfers = m_context.hasScreen(QString::fromUtf16(routes::kTransferCenter));
  // Office files: the transfer center, then opening with another application, as buttons of their own.
  if (office && transfers) {
    auto *transferButton = new shell::AppBarActionButton(shell::ShellIcon::Swap, QStringLiteral("传输与本地文件"),
                                                         [this] { openTransfers(); });
    transferButton->setObjectName(QStringLiteral("file-preview-transfers"));
    actions << transferButton;
  }
  if (office && supportsOtherAppOpen()) {
    m_openWithAction = new shell::AppBarActionButton(shell::ShellIcon::OpenInNew, QStringLiteral("使用其它应用打开"),
                                                     [this] { openWithOtherApp(); });
    m_openWithAction->setObjectName(QStringLiteral("file-preview-open-with-app"));
    actions << m_openWithAction;
  }
  // Other files collect these two actions in a menu, which is left out when it would have no
  // entry. So m_more and m_openWithAction do not exist together, and both can stay null.
  if (!office && (transfers || supportsOtherAppOpen())) {
    m_more = new kit::AppPopupMenuButton(m_bar);
    m_more->setObjectName(QStringLiteral("file-preview-more"));
    m_more->setTooltip(QStringLiteral("更多文件操作"));
    // The entries are built when the menu asks for them. The transfers flag is copied into the
    // lambda because the local variable is gone by then.
    m_more->setItemBuilder([this, transfers] {
      QList<kit::AppPopupMenuEntry> entries;
      if (transfers) entries << kit::AppPopupMenuEntry::item(QStringLiteral("transfers"), QStringLiteral("传输与本地文件"));
      if (supportsOtherAppOpen()) {
        entries << kit::AppPopupMenuEntry::item(QStringLiteral("openWithOtherApp"), QStringLiteral("使用其它应用打开"));
      }
      return entries;
    });
    connect(m_more, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
      if (value.toString() == u"transfers") openTransfers();
      if (value.toString() == u"openWithOtherApp") openWithOtherApp();
    });
    actions << m_more;
  }
  m_bar->setActions(actions);
  // Sets the first visibility. No renderer view exists yet, so search and outline start hidden.
  refreshBar();
}

void InAppFilePreviewPage::refreshBar() {
  // Brings the bar in line with the current flags and can be called at any time after the actions
  // exist. The view is tested before isReady, and pdfReady before outline in the line for the
  // outline action, so an empty m_pdf is not touched.
  const bool pdfReady = m_renderer == PreviewRendererId::nativePdf && m_pdf && m_pdf->isReady();
  m_searchAction->setVisible(pdfReady);
  m_outlineAction->setVisible(pdfReady && !m_pdf->outline().isEmpty());
  m_downloadAction->setToolTip(m_downloading ? QStringLiteral("正在下载…") : QStringLiteral("下载原文件"));
  m_downloadAction->setAccessibleName(m_downloadAction->toolTip());
  m_downloadAction->setBusy(m_downloading);
  // This button, the menu and the error actions are each optional, hence the null checks. All
  // three follow m_opening, so an open that is under way is reflected wherever it can be started.
  if (m_openWithAction) m_openWithAction->setBusy(m_opening);
  if (m_more) m_more->setMenuEnabled(!m_opening);
  if (m_errorActions) m_errorActions->setOpening(m_opening);
}

// ---- Identity ----

void InAppFilePreviewPage::checkIdentity() {
  // A lost identity stays lost: switching back to the old account does not bring the page back,
  // and the user has to open the file again.
  if (m_identityLost) return;
  const account::AuthProvider &auth = m_context.auth();
  const QString token = m_args.sessionToken.value_or(QString()).trimmed();
  // Compares the session now with the one the file was opened under. A missing token counts as an
  // empty string on both sides, so two missing tokens match here and hasUsableSession has to
  // settle that case.
  const bool lost = auth.sessionToken().value_or(QString()) != token ||
                    !shell::AppProduct::acceptsFileContext(auth.currentIdentityContextId(), m_args.contextId.trimmed()) ||
                    !auth.hasUsableSession() || !auth.isIdentityContextReady();
  if (!lost) return;
  m_identityLost = true;
  m_view = View::identityLost;
  // Covers the whole frame including its bar, so no action of the preview can be clicked any more.
  // Running coroutines are not cancelled; they see m_identityLost when they resume and show
  // nothing.
  m_pages->setCurrentIndex(1);
  Q_EMIT stateChanged();
}

bool InAppFilePreviewPage::stillCurrent() const {
  // The same conditions as in checkIdentity, turned round and without changing the page. Downloads
  // ask it directly before they start and before they report, and so do not rely on the changed
  // signal having arrived.
  if (m_identityLost) return false;
  const account::AuthProvider &auth = m_context.auth();
  return auth.sessionToken().value_or(QString()) == m_args.sessionToken.value_or(QString()).trimmed() &&
         auth.hasUsableSession() && auth.isIdentityContextReady() &&
         shell::AppProduct::acceptsFileContext(auth.currentIdentityContextId(), m_args.contextId.trimmed());
}

// ---- Views ----

void InAppFilePreviewPage::showLoading() {
  m_view = View::loading;
  // The counters are cleared first because onProgress compares with them. The call with (0, 0)
  // then passes its filter and sets the bar to its busy state with the declared size, if known,
  // below it.
  m_received = 0;
  m_total = 0;
  onProgress(0, 0);
  m_body->setCurrentWidget(m_loadingView);
  Q_EMIT stateChanged();
}

void InAppFilePreviewPage::onProgress(qint64 received, qint64 total) {
  if (m_identityLost) return;
  // Repaint on completion, whole-percent steps and every 256 KiB only.
  const auto percent = [](qint64 done, qint64 all) { return all >= 1 ? done * 100 / all : -1; };
  const bool worth = received == total || percent(received, total) != percent(m_received, m_total) ||
                     received - m_received >= 262144 || received == 0;
  if (!worth) return;
  m_received = received;
  m_total = total;
  if (total > 0) {
    m_progressBar->setRange(0, 1000);
    // The scale of 1000 moves the bar more finely than whole percents: 2500000 of 10000000 gives
    // 250. The clamp keeps the value in range when more arrives than was announced.
    m_progressBar->setValue(int(std::clamp<double>(double(received) / double(total), 0, 1) * 1000));
  } else {
    // A range from 0 to 0 makes QProgressBar show its moving busy indicator, for a total that is
    // not known.
    m_progressBar->setRange(0, 0);
  }
  m_loadingSize->setText(loadingSizeLine(received, total, m_args.file.size.value_or(0)));
}

QString InAppFilePreviewPage::loadingSizeLine(qint64 received, qint64 total, qint64 declared) {
  // The total of the answer wins over the size declared with the file. With 512000 received, no
  // total and 2097152 declared, the line reads "500 KB / 2.0 MB"; before the first byte it names
  // just the size, and without any size it is a general text.
  const qint64 size = total > 0 ? total : declared;
  if (received <= 0 && size <= 0) return QStringLiteral("正在读取文件内容");
  if (received <= 0) return QStringLiteral("文件大小 ") + sizeLabel(size);
  return sizeLabel(received) + (size > 0 ? QStringLiteral(" / ") + sizeLabel(size) : QString());
}

void InAppFilePreviewPage::showError(const QString &text, std::function<void()> retry) {
  m_view = View::error;
  m_errorText = text;
  m_errorBand->setMessage(kit::Icon::Info, text, true);
  // Deleted later and not at once, because the call can come from inside a click on the old retry
  // button: a file over the size limit fails again before anything is waited for.
  if (m_errorActions) m_errorActions->deleteLater();
  PreviewErrorActions::Actions actions;
  // Without a retry of its own the caller gets the full start through initializeRenderer. The
  // condition is evaluated before the move, so testing retry and then moving it is in order.
  actions.retry = retry ? std::move(retry) : std::function<void()>([this] { initializeRenderer(); });
  actions.download = [this] { downloadExternally(); };
  if (supportsOtherAppOpen()) actions.openWithLocalApp = [this] { openWithOtherApp(); };
  m_errorActions = new PreviewErrorActions(std::move(actions), m_errorActionsHolder);
  m_errorActionsHolder->layout()->addWidget(m_errorActions);
  // A new widget starts without knowledge of an open that is already running, so the state is
  // handed over here; later changes reach it through refreshBar.
  m_errorActions->setOpening(m_opening);
  m_errorActions->show();
  m_body->setCurrentWidget(m_errorView);
  Q_EMIT stateChanged();
}

void InAppFilePreviewPage::showContent(QWidget *content) {
  // The former view may be the sender of the signal being handled, so it is deleted when control
  // is back in the event loop. Until then it stays in the stack behind the new one.
  if (m_content) m_content->deleteLater();
  m_content = content;
  // The stack has to contain the widget before it can become the current one; setCurrentWidget
  // accepts only its own pages.
  m_body->addWidget(content);
  m_body->setCurrentWidget(content);
  m_view = View::content;
  m_errorText.clear();
  Q_EMIT stateChanged();
}

void InAppFilePreviewPage::showCentredText(const QString &key, const QString &text) {
  // Tests and styles can tell the messages apart by this name although the label is the same
  // object. The caller sets m_view, as the label does not stand for one fixed state.
  m_centredText->setObjectName(key);
  m_centredText->setText(text);
  m_body->setCurrentWidget(m_centredText);
  Q_EMIT stateChanged();
}

QString InAppFilePreviewPage::failureText(std::optional<qint64> status, const QString &fallback) {
  // A missing status becomes -1, which matches no case and ends in the fallback. A status without
  // a case, such as 429, does the same.
  switch (status.value_or(-1)) {
    case 401:
      return QStringLiteral("登录状态已失效，请重新登录。");
    case 403:
      return QStringLiteral("当前身份无权预览此文件。");
    case 404:
      return QStringLiteral("未找到文件内容，请重试或联系资料管理员核对。");
    case 408:
    case 504:
      return QStringLiteral("文件加载超时，请重试。");
    case 410:
      return QStringLiteral("此文件已不可用，请联系资料管理员。");
    case 500:
    case 502:
    case 503:
      return QStringLiteral("文件服务暂时不可用，请稍后重试。");
    default:
      return fallback;
  }
}

QString InAppFilePreviewPage::decodeTextContent(const QByteArray &bytes) {
  if (bytes.isEmpty()) return {};
  // Stateless means the decoder does not wait for more input, so a sequence cut off at the end
  // counts as an error right away. Invalid bytes become replacement characters and do not make the
  // preview fail.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  // Removes a byte order mark that is still in front. A file made of nothing else thus counts as
  // empty text and gets the notice for empty content.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text;
}

// ---- Addresses ----

QUrl InAppFilePreviewPage::previewUri() const {
  // Differs from plainUri only in the last argument. The views load from this address, while
  // saving and opening with another application use the plain one.
  return FilesApi::buildScopedFileDownloadUri(m_args.contextId.trimmed(), m_args.file.id.value_or(0),
                                             m_args.sessionToken.value_or(QString()).trimmed(), true);
}

QUrl InAppFilePreviewPage::plainUri() const {
  return FilesApi::buildScopedFileDownloadUri(m_args.contextId.trimmed(), m_args.file.id.value_or(0),
                                             m_args.sessionToken.value_or(QString()).trimmed(), false);
}

QString InAppFilePreviewPage::downloadMimeType() const {
  const QString type = m_args.file.type.value_or(QString()).trimmed();
  // The stored type is used only if it looks like a MIME type: "application/pdf" passes, a bare
  // "pdf" does not and the type is derived from the extension.
  if (type.contains(u'/')) return type;
  return FilePreviewService::mimeTypeForExtension(m_extension);
}

// ---- Bytes ----

QCoro::Task<QByteArray> InAppFilePreviewPage::loadPreviewBytes() {
  m_received = 0;
  m_total = 0;
  const bool office = isOfficeExtension(m_extension);
  const qint64 limit = office ? kOfficeLimit : kOtherLimit;
  // Refused before any request is made. A file without a declared size counts as 0 here and
  // passes, so the limit is handed to the transfer service again and the office loader measures
  // the bytes it received.
  if (m_args.file.size.value_or(0) > limit) throw PreviewContentException("preview_size_invalid");
  // A loader from the opener has priority over the page's own ways. For a file without an id the
  // address holds just its name as the path, which gives the loader something to tell files by.
  if (m_args.previewBytesLoader) {
    QUrl uri;
    if (m_args.file.id) {
      uri = previewUri();
    } else {
      uri.setPath(m_args.file.name);
    }
    co_return co_await m_args.previewBytesLoader(uri);
  }
  DownloadTransferService *transfers = m_context.transfers();
  const net::HttpHeaders headers =
      FilesApi::buildScopedFileAccessHeaders(m_args.contextId.trimmed(), m_args.sessionToken.value_or(QString()).trimmed());
  // The transfer service is used only when it has a storage scope; otherwise the bytes are fetched
  // directly into memory.
  if (transfers != nullptr && transfers->storageScope()) {
    DownloadTransferService::DownloadRequest request;
    request.uri = previewUri();
    request.headers = headers;
    request.fileName = m_args.file.name;
    request.expectedSize = m_args.file.size;
    request.isCache = true;
    request.maximumBytes = limit;
    // The service gets an extension and type to check against for office files only; images are
    // checked by their signature in runImageLoad.
    if (office) {
      request.validationExtension = m_extension;
      request.validationMimeType = downloadMimeType();
    }
    // The service can go away during the download. The local pointer notices that and also avoids
    // touching the page after the wait, since the page itself may be gone.
    QPointer<DownloadTransferService> service = transfers;
    const DownloadTransferTask task = co_await transfers->download(std::move(request));
    // Reported as a transfer error with the service's own text; the page then shows the loader's
    // fallback or, if its identity was lost meanwhile, nothing.
    if (!service) throw DownloadTransferError(QString::fromUtf16(DownloadTransferService::kSessionChangedText));
    co_return co_await service->readBytes(task.id);
  }
  co_return co_await fetchDirect(previewUri());
}

QCoro::Task<QByteArray> InAppFilePreviewPage::fetchDirect(QUrl uri) {
  net::HttpRequest request;
  request.url = uri;
  request.headers =
      FilesApi::buildScopedFileAccessHeaders(m_args.contextId.trimmed(), m_args.sessionToken.value_or(QString()).trimmed());
  request.timeout = std::chrono::minutes(10);
  request.firstByteTimeout = std::chrono::seconds(90);
  // Same-origin redirects only (the client refuses others), so the credentials never leave the service.
  request.maxRedirects = 5;
  request.returnRedirects = false;
  request.maxAnswerSize = kOtherLimit;
  // The progress callback is called while the request runs and can outlast the page, so it holds a
  // guarded pointer instead of this.
  QPointer<InAppFilePreviewPage> self = this;
  request.downloadProgress = [self](qint64 done, qint64 total) {
    // An unknown total may be reported as a negative number; as 0 it makes onProgress show the
    // busy bar.
    if (self) self->onProgress(done, std::max<qint64>(total, 0));
  };
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
  const QByteArray type = response.contentType().split(';').first().trimmed();
  qCDebug(lcPreview).noquote() << "File preview response id=" + statusText(m_args.file.id) << "extension=" + m_extension
                               << "status=" + QString::number(response.status) << "contentType=" + QString::fromLatin1(type)
                               << "bytes=" + QString::number(response.body.size())
                               << "kind=" + FilePreviewService::byteKind(response.body);
  if (response.status < 200 || response.status > 299) {
    // The status travels with the error, so a 404 is logged with its number and reaches
    // failureText, which then names the missing content instead of the general text.
    throw DownloadTransferError(QStringLiteral("file_preview_http_%1").arg(response.status), response.status);
  }
  // An empty body with a success status is still a failure here. It carries no status and so leads
  // to the fallback text.
  if (response.body.isEmpty()) throw PreviewContentException("empty_file_preview");
  co_return response.body;
}

// ---- Loaders ----

void InAppFilePreviewPage::loadTextPreview() {
  // The flag is shared by the four loaders: a retry clicked during a load does nothing instead of
  // starting a second one whose result could replace the first.
  if (m_loading || m_identityLost) return;
  async::runDetached(lcPreview, runTextLoad());
}

QCoro::Task<> InAppFilePreviewPage::runTextLoad() {
  // Taken before the first wait. After each co_await it has to be tested before any member is
  // used, because the page can be closed while the load runs.
  QPointer<InAppFilePreviewPage> self = this;
  m_loading = true;
  // Drops the text of an earlier load, so a failed retry leaves none behind.
  m_text.clear();
  showLoading();
  std::exception_ptr failure;
  try {
    const QByteArray bytes = co_await loadPreviewBytes();
    if (!self) co_return;
    // Cleared as soon as the bytes are there and before the identity is tested; the early return
    // below would otherwise leave the flag set.
    m_loading = false;
    m_text = decodeTextContent(bytes);
    if (m_identityLost) co_return;
    if (m_renderer == PreviewRendererId::markdown) {
      showContent(buildMarkdownContent());
    } else if (m_renderer == PreviewRendererId::csvTable) {
      showContent(buildCsvContent());
    } else {
      showContent(buildPlainTextContent());
    }
    co_return;
  } catch (...) {
    // The handler just keeps the error. What follows runs after the try block, where the page is
    // tested once before the flag is reset and the error shown.
    failure = std::current_exception();
  }
  if (!self) co_return;
  m_loading = false;
  qCDebug(lcPreview).noquote() << "Text preview failed type=" + failureType(failure)
                               << "status=" + statusText(failureStatus(failure));
  if (!m_identityLost) {
    showError(failureText(failureStatus(failure), QString::fromUtf16(kTextFallback)), [this] { loadTextPreview(); });
  }
}

void InAppFilePreviewPage::loadOfficeDocument() {
  if (m_loading || m_identityLost) return;
  async::runDetached(lcPreview, runOfficeLoad());
}

QCoro::Task<> InAppFilePreviewPage::runOfficeLoad() {
  QPointer<InAppFilePreviewPage> self = this;
  m_loading = true;
  // Numbers the view's object name: the first load gives "veltro-office-1", a retry
  // "veltro-office-2", so the new view differs from an old one that still waits for its deletion.
  ++m_officeGeneration;
  showLoading();
  std::exception_ptr failure;
  try {
    const QByteArray bytes = co_await loadPreviewBytes();
    if (!self) co_return;
    // The size is measured on the real bytes, since the declared one can be missing or wrong.
    if (bytes.isEmpty() || bytes.size() > kOfficeLimit) throw PreviewContentException("office_size_invalid");
    m_loading = false;
    if (m_identityLost) co_return;
    auto *view = new VeltroOfficeView(m_body);
    view->setObjectName(QStringLiteral("veltro-office-%1").arg(m_officeGeneration));
    connect(view, &VeltroOfficeView::ready, this, [this] {
      // Runs the jump to the quoted page once per preview. After a reload the flag is still set,
      // so the user is not moved to that page again.
      if (m_identityLost || m_evidencePageApplied || !m_args.evidence || !m_args.evidence->pageNumber) return;
      const qint64 page = *m_args.evidence->pageNumber;
      if (page <= 0) return;
      m_evidencePageApplied = true;
      // Page numbers of the evidence start at 1 and the controller counts from 0: page 3 becomes
      // 2. Values of 0 or less were turned away above.
      async::runDetached(lcPreview, m_officeController->goTo(int(page - 1)));
    });
    connect(view, &VeltroOfficeView::error, this, [this](const QString &message) {
      // The viewer's own message is shown instead of failureText, with the same retry as a failed
      // load.
      if (!m_identityLost) showError(message, [this] { loadOfficeDocument(); });
    });
    m_office = view;
    // Made current before the document is handed over. If the viewer reports an error during
    // showDocument, the error view comes up last and is not covered by the content again.
    showContent(view);
    view->showDocument(m_args.file.name, bytes, m_officeController);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  m_loading = false;
  qCDebug(lcPreview).noquote() << "Office preview failed type=" + failureType(failure)
                               << "status=" + statusText(failureStatus(failure));
  if (!m_identityLost) {
    showError(failureText(failureStatus(failure), QString::fromUtf16(kOfficeFallback)), [this] { loadOfficeDocument(); });
  }
}

void InAppFilePreviewPage::loadImagePreview() {
  if (m_loading || m_identityLost) return;
  async::runDetached(lcPreview, runImageLoad());
}

QCoro::Task<> InAppFilePreviewPage::runImageLoad() {
  QPointer<InAppFilePreviewPage> self = this;
  m_loading = true;
  showLoading();
  std::exception_ptr failure;
  try {
    const QByteArray bytes = co_await loadPreviewBytes();
    if (!self) co_return;
    // Checked by itself so that the log can tell an empty answer from one with the wrong
    // signature.
    if (bytes.isEmpty()) throw PreviewContentException("empty_preview");
    static const QStringList images = {QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("gif"),
                                       QStringLiteral("bmp"), QStringLiteral("webp")};
    // Decides by the content of the bytes and not by the file name: a PNG saved as .jpg is shown,
    // while an HTML page delivered under an image name is refused.
    if (!images.contains(FilePreviewService::byteKind(bytes))) throw PreviewContentException("image_signature_invalid");
    m_loading = false;
    if (m_identityLost) co_return;
    QWidget *content = buildImageContent(bytes);
    // A null result means that buildImageContent has already put up the error view, which must not
    // be replaced.
    if (content != nullptr) showContent(content);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  m_loading = false;
  qCDebug(lcPreview).noquote() << "Image preview failed type=" + failureType(failure)
                               << "status=" + statusText(failureStatus(failure));
  if (!m_identityLost) {
    showError(failureText(failureStatus(failure), QString::fromUtf16(kImageFallback)), [this] { loadImagePreview(); });
  }
}

void InAppFilePreviewPage::loadPdf() {
  if (m_loading || m_identityLost) return;
  async::runDetached(lcPreview, runPdfLoad());
}

QCoro::Task<> InAppFilePreviewPage::runPdfLoad() {
  QPointer<InAppFilePreviewPage> self = this;
  releaseCache();
  // Detaches the searcher from the old view before that view is deleted; buildPdfContent attaches
  // it again when the new document is ready.
  m_searcher->setDocument(nullptr);
  m_loading = true;
  // The old view goes before the new load and not in showContent, so a reload that fails does not
  // keep the former document behind the error.
  if (m_content) {
    m_content->deleteLater();
    m_content = nullptr;
  }
  refreshBar();
  showLoading();
  std::exception_ptr failure;
  try {
    std::unique_ptr<QIODevice> device;
    if (m_args.previewBytesLoader) {
      // Bytes from the opener's loader are held in memory. The other branch reads from a cached
      // copy on disk through the same QIODevice interface, so buildPdfContent does not need to
      // know the source.
      QByteArray bytes = co_await loadPreviewBytes();
      if (!self) co_return;
      if (bytes.isEmpty()) throw PreviewContentException("empty_preview");
      if (!bytes.startsWith("%PDF-")) throw PreviewContentException("pdf_signature_invalid");
      auto buffer = std::make_unique<QBuffer>();
      // The order is fixed: QBuffer ignores setData once it is open.
      buffer->setData(bytes);
      buffer->open(QIODevice::ReadOnly);
      device = std::move(buffer);
    } else {
      DownloadTransferService *transfers = m_context.transfers();
      LocalOfficeDocumentCacheRequest request;
      request.expectedExtension = QStringLiteral("pdf");
      request.expectedMimeType = downloadMimeType();
      request.expectedSize = m_args.file.size;
      request.fileId = m_args.file.id.value_or(0);
      request.fileName = m_args.file.name;
      request.headers = FilesApi::buildScopedFileAccessHeaders(m_args.contextId.trimmed(),
                                                              m_args.sessionToken.value_or(QString()).trimmed());
      request.uri = previewUri();
      const LocalOfficeDocumentCacheEntry entry = co_await cacheAuthenticatedOfficeDocument(transfers, request);
      if (!self) {
        // Released at once: nobody shows it any more (unless the service still lists it).
        co_return;
      }
      // Stored before the copy is opened. If opening fails, the entry is still known and the next
      // load or the destructor gives it back.
      m_cacheEntry = entry;
      QPointer<DownloadTransferService> service = transfers;
      device = co_await openLocalOfficeDocumentCache(transfers, entry);
      if (!self) co_return;
      // Old copies go while a new one is shown; this one stays.
      if (service) {
        // The service and the path to keep are passed as parameters, not captured. A coroutine's
        // parameters live in its frame, while captures would die with this temporary lambda as
        // soon as the statement ends, before the coroutine is finished.
        async::runDetached(lcPreview, [](QPointer<DownloadTransferService> transfers, QString keep) -> QCoro::Task<> {
          if (transfers) co_await evictLocalOfficeDocumentCache(transfers, {}, keep);
        }(service, entry.localPath));
      }
    }
    m_loading = false;
    // Raised before the view is built, since buildPdfContent writes the number into the view's
    // "generation" property.
    ++m_pdfGeneration;
    if (m_identityLost) co_return;
    showContent(buildPdfContent(std::move(device)));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  m_loading = false;
  // Only the cache reports a code for a failed check; for any other error the log says "none".
  QString validation = QStringLiteral("none");
  try {
    std::rethrow_exception(failure);
  } catch (const LocalOfficeDocumentCacheException &error) {
    validation = error.code();
  } catch (...) {
  }
  qCDebug(lcPreview).noquote() << "File preview failed id=" + statusText(m_args.file.id) << "extension=" + m_extension
                               << "status=" + statusText(failureStatus(failure)) << "validation=" + validation
                               << "error=" + failureType(failure);
  if (!m_identityLost) showError(failureText(failureStatus(failure), QString::fromUtf16(kPdfFallback)), [this] { loadPdf(); });
}

void InAppFilePreviewPage::releaseCache() {
  if (!m_cacheEntry) return;
  // Emptied before anything else happens, so a second call, for example by the destructor after a
  // reload, finds nothing and the same copy is not given back twice.
  const LocalOfficeDocumentCacheEntry entry = *std::exchange(m_cacheEntry, std::nullopt);
  DownloadTransferService *transfers = m_context.transfers();
  if (transfers == nullptr) return;
  // A copy that the transfer service still lists as completed stays on disk for reuse.
  for (const DownloadTransferTask &task : transfers->tasks()) {
    if (task.isCache && task.state == DownloadTransferState::completed && task.localPath == entry.localPath) return;
  }
  // Deleting may take longer than the page lives. The coroutine receives the service and the entry
  // and is not given the page.
  async::runDetached(lcPreview, deleteLocalOfficeDocumentCache(transfers, entry));
}

// ---- Content views ----

QWidget *InAppFilePreviewPage::buildPdfContent(std::unique_ptr<QIODevice> device) {
  auto *holder = new QWidget(m_body);
  holder->setObjectName(QStringLiteral("file-preview-pdf-holder"));
  auto *column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The view counts pages from 1. Without evidence, or without a page in it, the document opens at
  // its first page.
  const int initialPage = m_args.evidence && m_args.evidence->pageNumber ? int(*m_args.evidence->pageNumber) : 1;
  m_pdf = new PdfPreviewView(std::move(device), initialPage, holder);
  // Tells the views of successive loads apart: file 7 in its second load gives "veltro-pdf-7-2".
  m_pdf->setProperty("generation", QStringLiteral("veltro-pdf-%1-%2").arg(m_args.file.id.value_or(0)).arg(m_pdfGeneration));
  const QColor background = kit::Theme::current().colors().surfaceContainerHighest.isValid()
                                ? kit::Theme::current().colors().surfaceContainerHighest
                                : kit::Theme::current().colors().surface;
  QPalette palette = m_pdf->palette();
  palette.setColor(QPalette::Window, background);
  m_pdf->setPalette(palette);
  column->addWidget(m_pdf, 1);

  // The search's matches, then the evidence region.
  QPointer<PdfTextSearcher> searcher = m_searcher;
  QPointer<PdfPreviewView> view = m_pdf;
  // The layer is called for each painted page later on, so it holds guarded pointers and no
  // reference to the page widget.
  m_pdf->addPageLayer([searcher, view](QPainter &painter, const QRectF &rect, int page) {
    if (!searcher || !view) return;
    const QSizeF points = view->document()->pagePointSize(page);
    // A page without a size has no scale; dividing by its width would give no usable boxes.
    if (points.width() <= 0) return;
    // Matches are stored in PDF points and the rectangle is in painted pixels. A page 600 points
    // wide painted 900 wide gives 1.5, so a match at left 100 with width 40 is drawn 150 from the
    // page's edge and 60 wide. The same factor serves both directions.
    const qreal scale = rect.width() / points.width();
    for (const auto &[match, current] : searcher->highlightsOn(page)) {
      const QRectF box(rect.left() + match.left() * scale, rect.top() + match.top() * scale, match.width() * scale,
                       match.height() * scale);
      painter.fillRect(box, current ? QColor::fromRgba(kit::tokens::kInAppFilePreviewPageCurrentMatch)
                                    : QColor::fromRgba(kit::tokens::kInAppFilePreviewPageMatch));
    }
  });
  if (m_args.evidence && m_args.evidence->pageNumber && m_args.evidence->normalizedRegion) {
    const qint64 evidencePage = *m_args.evidence->pageNumber;
    const QRectF region = *m_args.evidence->normalizedRegion;
    const QColor colour = kit::Theme::current().colors().tertiary.isValid() ? kit::Theme::current().colors().tertiary
                                                                            : kit::Theme::current().colors().secondary;
    m_pdf->addPageLayer([evidencePage, region, colour](QPainter &painter, const QRectF &rect, int page) {
      // The layer counts pages from 0, the evidence from 1: evidence on page 3 is drawn when page
      // 2 is painted.
      if (page + 1 != evidencePage) return;
      // The region is given as fractions of the page, so it follows any zoom. From 0.1 to 0.5 on a
      // page painted 800 wide, the box reaches from 80 to 400; the two pixels added below on each
      // side keep the frame off the text.
      QRectF box(QPointF(rect.left() + rect.width() * region.left(), rect.top() + rect.height() * region.top()),
                 QPointF(rect.left() + rect.width() * region.right(), rect.top() + rect.height() * region.bottom()));
      box.adjust(-2, -2, 2, 2);
      QColor fill = colour;
      fill.setAlphaF(0.24);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setBrush(fill);
      painter.setPen(QPen(colour, 2));
      painter.drawRoundedRect(box, 4, 4);
    });
  }

  auto *navigation = new QWidget(holder);
  navigation->setObjectName(QStringLiteral("file-preview-pdf-navigation"));
  auto *row = new QHBoxLayout(navigation);
  row->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace6, kit::tokens::kSpace8, kit::tokens::kSpace6);
  row->addStretch(1);
  m_pdfPrevious = new kit::Button(QStringLiteral("上一页"), kit::ButtonVariant::Tonal, navigation);
  m_pdfPrevious->setObjectName(QStringLiteral("file-preview-pdf-previous"));
  m_pdfPageLabel = new QLabel(navigation);
  m_pdfPageLabel->setObjectName(QStringLiteral("file-preview-pdf-page"));
  m_pdfPageLabel->setAlignment(Qt::AlignCenter);
  m_pdfPageLabel->setMinimumWidth(kit::tokens::kInAppFilePreviewPagePdfPageLabelMinWidth);
  m_pdfNext = new kit::Button(QStringLiteral("下一页"), kit::ButtonVariant::Tonal, navigation);
  m_pdfNext->setObjectName(QStringLiteral("file-preview-pdf-next"));
  row->addWidget(m_pdfPrevious);
  row->addWidget(m_pdfPageLabel);
  row->addWidget(m_pdfNext);
  row->addStretch(1);
  column->addWidget(navigation);
  connect(m_pdfPrevious, &QPushButton::clicked, this, [this] {
    // The button is disabled on the first page by refreshPdfBar, and its counterpart on the last,
    // so the step stays within the document.
    if (m_pdf) m_pdf->goToPage(m_pdf->currentPage() - 1);
  });
  connect(m_pdfNext, &QPushButton::clicked, this, [this] {
    if (m_pdf) m_pdf->goToPage(m_pdf->currentPage() + 1);
  });
  connect(m_pdf, &PdfPreviewView::currentPageChanged, this, &InAppFilePreviewPage::refreshPdfBar);
  connect(m_pdf, &PdfPreviewView::documentReady, this, [this] {
    // The searcher gets the view only now because it needs a loaded document. The bar follows,
    // since search and outline become available at this point.
    m_searcher->setDocument(m_pdf);
    refreshPdfBar();
    refreshBar();
    Q_EMIT stateChanged();
  });
  connect(m_pdf, &PdfPreviewView::documentFailed, this, [this] {
    qCDebug(lcPreview).noquote() << "File preview renderer failed id=" + statusText(m_args.file.id)
                                 << "extension=" + m_extension << "error=QPdfDocument";
    // The data arrived but is not a document that can be displayed. The retry loads it again from
    // the start and also removes this failed view.
    showError(QString::fromUtf16(kPdfFallback), [this] { loadPdf(); });
  });
  refreshPdfBar();
  // The document may have been ready before the signals were connected, and documentReady would
  // then be missed. The refresh waits for the event loop, so it runs after runPdfLoad has placed
  // the holder in the stack.
  if (m_pdf->isReady()) {
    m_searcher->setDocument(m_pdf);
    QTimer::singleShot(0, this, [this] {
      refreshPdfBar();
      refreshBar();
    });
  }
  return holder;
}

void InAppFilePreviewPage::refreshPdfBar() {
  // Label and buttons live in the same holder as the view, so a missing view means that they must
  // not be used either.
  if (!m_pdf) return;
  const bool ready = m_pdf->isReady();
  const int page = m_pdf->currentPage();
  const int count = m_pdf->pageCount();
  // While the number of pages is unknown just the current page is shown. With the count it reads,
  // for example, "3 / 12", where next is enabled and would not be at "12 / 12".
  m_pdfPageLabel->setText(count < 1 ? QString::number(page) : QStringLiteral("%1 / %2").arg(page).arg(count));
  m_pdfPrevious->setEnabled(ready && page > 1);
  m_pdfNext->setEnabled(ready && page < count);
}

QWidget *InAppFilePreviewPage::buildImageContent(const QByteArray &bytes) {
  QImage image;
  // A right signature does not prove a readable image: a file cut short or a format without an
  // installed plugin still fails here.
  if (!image.loadFromData(bytes)) {
    qCDebug(lcPreview).noquote() << "Image preview renderer failed type=QImageReader";
    showError(QString::fromUtf16(kImageFallback), [this] { loadImagePreview(); });
    return nullptr;
  }
  return new ImagePreview(std::move(image), m_body);
}

QWidget *InAppFilePreviewPage::buildPlainTextContent() {
  // An empty file is a success with its own notice, not an error with a retry.
  if (m_text.isEmpty()) return centredLabel(QStringLiteral("file-preview-text-empty"), QStringLiteral("文件内容为空"), m_body);
  auto *view = new SlicedTextView(m_body);
  view->setObjectName(QStringLiteral("file-preview-text"));
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  view->setFrameShape(QFrame::NoFrame);
  view->setAccessibleName(QStringLiteral("文本内容"));
  view->setText(m_text);
  return view;
}

QWidget *InAppFilePreviewPage::buildMarkdownContent() {
  auto *view = new QTextBrowser(m_body);
  view->setObjectName(QStringLiteral("file-preview-markdown"));
  // Stops the browser from following links by itself. It still emits anchorClicked, so a click
  // goes through openLink and its checks.
  view->setOpenLinks(false);
  view->setOpenExternalLinks(false);
  view->setFrameShape(QFrame::NoFrame);
  view->setAccessibleName(QStringLiteral("Markdown 内容"));
  // The kit's renderer keeps raw HTML as text and images as their alt text: nothing remote loads.
  kit::MarkdownRenderer renderer(kit::MarkdownStyle::fromTheme(kit::Theme::current()));
  // The empty notice is written as a Markdown quote and takes the same path as real content.
  renderer.render(m_text.isEmpty() ? QStringLiteral("> 文件内容为空") : m_text, view->document());
  connect(view, &QTextBrowser::anchorClicked, this, &InAppFilePreviewPage::openLink);
  return view;
}

QWidget *InAppFilePreviewPage::buildCsvContent() {
  // The table view lives in a later area; the composition root places the text in it. Without that
  // placement the text shows as it is.
  auto *source = new QPlainTextEdit(m_body);
  source->setObjectName(QStringLiteral("file-preview-csv-source"));
  source->setReadOnly(true);
  // The placement reads the text from this property, while the widget's own plain text is what
  // remains visible when nothing is placed.
  source->setProperty("csvText", m_text);
  source->setPlainText(m_text);
  return m_context.place(QString::fromUtf16(routes::kCsvTable), source);
}

void InAppFilePreviewPage::openLink(const QUrl &url) {
  // Only web pages with a host and no user information, and mail: never local files or programs.
  const QString scheme = url.scheme().toLower();
  const bool web = (scheme == u"http" || scheme == u"https") && !url.host().isEmpty() && url.userInfo().isEmpty();
  const bool mail = scheme == u"mailto" && !url.path().isEmpty();
  if (!url.isValid() || !(web || mail)) {
    kit::showSnackBar(this, QStringLiteral("无法打开链接"));
    return;
  }
  if (!QDesktopServices::openUrl(url)) kit::showSnackBar(this, QStringLiteral("无法打开链接"));
}

// ---- Actions ----

void InAppFilePreviewPage::downloadExternally() {
  // Asks stillCurrent in addition to the flag, as the session may have changed a moment ago. A
  // second click during a download is dropped.
  if (m_downloading || m_identityLost || !stillCurrent()) return;
  async::runDetached(lcPreview, runDownload());
}

QCoro::Task<> InAppFilePreviewPage::runDownload() {
  QPointer<InAppFilePreviewPage> self = this;
  // Set before the first wait, so that downloadExternally already sees it on the next click and
  // the bar shows the busy state.
  m_downloading = true;
  refreshBar();
  kit::showSnackBar(this, QStringLiteral("正在准备下载…"));
  const QString name = m_args.file.name;
  std::exception_ptr failure;
  try {
    if (m_args.downloadAction) {
      // The opener's action reports its own outcome; on success the page adds no message here,
      // while an exception is handled below like any other failure.
      co_await m_args.downloadAction();
    } else {
      DownloadTransferService *transfers = m_context.transfers();
      const net::HttpHeaders headers = FilesApi::buildScopedFileAccessHeaders(
          m_args.contextId.trimmed(), m_args.sessionToken.value_or(QString()).trimmed());
      const QUrl uri = plainUri();
      const std::optional<qint64> size = m_args.file.size;
      PlainFileAccess access;
      access.transfers = transfers;
      bool saved = false;
      if (transfers != nullptr && transfers->storageScope()) {
        saved = co_await downloadAuthenticatedUri(name, headers, uri, size, access);
      } else {
        // Without the transfer service an update or an account switch waits for the download.
        saved = co_await m_context.activity().fileOperation<bool>(
            [name, headers, uri, size, access]() { return downloadAuthenticatedUri(name, headers, uri, size, access); });
      }
      // The save is not undone when the page closes or the identity changes; just the message is
      // left out. A false result means that the file could not be saved on this device, without an
      // exception.
      if (self && self->stillCurrent()) {
        kit::hideCurrentSnackBar(self);
        kit::showSnackBar(self, saved ? QStringLiteral("文件已保存：") + name : QStringLiteral("当前设备无法保存该文件"));
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    qCDebug(lcPreview).noquote() << "File download failed id=" + statusText(m_args.file.id)
                                 << "error=" + failureType(failure) << "status=" + statusText(failureStatus(failure));
    // After a change of identity the failure is logged but not shown, as it belongs to the former
    // session.
    if (stillCurrent()) {
      kit::hideCurrentSnackBar(this);
      kit::showSnackBar(this, QStringLiteral("下载失败，请重试"));
    }
  }
  // Reached after success and failure alike; without it the download action would stay busy for
  // the life of the page.
  m_downloading = false;
  refreshBar();
}

void InAppFilePreviewPage::openWithOtherApp() {
  if (m_opening || !supportsOtherAppOpen() || m_identityLost) return;
  async::runDetached(lcPreview, runOpenWithOtherApp());
}

QCoro::Task<> InAppFilePreviewPage::runOpenWithOtherApp() {
  QPointer<InAppFilePreviewPage> self = this;
  m_opening = true;
  refreshBar();
  // Stays empty if the call throws, so the messages for a result and those for a failure below
  // exclude each other.
  std::optional<ExternalFileOpenResult> result;
  std::exception_ptr failure;
  try {
    if (m_args.openWithOtherAppAction) {
      result = co_await m_args.openWithOtherAppAction();
    } else {
      PlainFileAccess access;
      access.transfers = m_context.transfers();
      result = co_await openAuthenticatedFileWithOtherApp(
          m_args.file.size, m_args.file.name,
          FilesApi::buildScopedFileAccessHeaders(m_args.contextId.trimmed(), m_args.sessionToken.value_or(QString()).trimmed()),
          downloadMimeType(), plainUri(), access);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // A blocked file is not opened; the user gets the reason and, if a local copy exists, an action
  // that shows it in the file manager.
  if (result && result->status == ExternalFileOpenStatus::blocked) {
    kit::SnackBarOptions options;
    if (!result->localPath.isEmpty()) {
      options.actionLabel = QStringLiteral("打开所在位置");
      options.onAction = [path = result->localPath] {
        // The path is a parameter of the coroutine for the reason that captures would not survive
        // this temporary lambda; the parameter is kept in the coroutine's own frame.
        async::runDetached(lcPreview, [](QString file) -> QCoro::Task<> { co_await revealWithFileManager(std::move(file)); }(path));
      };
    }
    kit::showSnackBar(this, programBlockedText(), std::move(options));
  } else if (result && result->status != ExternalFileOpenStatus::opened) {
    kit::showSnackBar(this, result->status == ExternalFileOpenStatus::noApplication
                                ? QStringLiteral("未找到可打开该文件的应用")
                                : QStringLiteral("当前设备不支持使用其它应用打开"));
  }
  if (failure) {
    const std::optional<qint64> status = failureStatus(failure);
    // A status means that the server answered the fetch with an error, so the message speaks of
    // getting the file. Without one the failure is told as a failure to open: 404 gives the first
    // text, an exception without a status the second.
    if (status) {
      qCDebug(lcPreview).noquote() << "External file fetch failed id=" + statusText(m_args.file.id)
                                   << "platform=windows" << "status=" + statusText(status);
      kit::showSnackBar(this, QStringLiteral("原文件获取失败，请重试"));
    } else {
      qCDebug(lcPreview).noquote() << "External file open failed id=" + statusText(m_args.file.id)
                                   << "platform=windows" << "error=" + failureType(failure);
      kit::showSnackBar(this, QStringLiteral("使用其它应用打开失败，请重试"));
    }
  }
  m_opening = false;
  refreshBar();
}

void InAppFilePreviewPage::openTransfers() { async::runDetached(lcPreview, runOpenTransfers()); }

QCoro::Task<> InAppFilePreviewPage::runOpenTransfers() {
  // The office viewer takes no input while the transfer center lies over it.
  QPointer<InAppFilePreviewPage> self = this;
  QPointer<VeltroOfficeController> controller = m_officeController;
  // The controller exists for every kind of file, so this runs without asking whether an office
  // document is shown.
  co_await controller->setInteractionEnabled(false);
  std::exception_ptr failure;
  try {
    // The wait lasts until the opened screen's task is finished; the page may be closed during it,
    // which is why both pointers are tested afterwards.
    if (self) co_await m_context.openScreen(QString::fromUtf16(routes::kTransferCenter), this);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && controller) co_await controller->setInteractionEnabled(true);
  // Thrown on only after input was enabled again, so a transfer center that fails to open does not
  // leave the viewer locked.
  if (failure) std::rethrow_exception(failure);
}

// ---- Sheets ----


void InAppFilePreviewPage::showPdfSearch() {
  // The shortcut works for any file type and during loading, so the check belongs here and not
  // just in the visibility of the button.
  if (!m_pdf || !m_pdf->isReady()) return;
  auto *sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("file-preview-search-sheet"));
  auto *column = new QVBoxLayout(sheet);
  column->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace12, kit::tokens::kSpace20,
                             kit::tokens::kSpace20);
  column->setSpacing(kit::tokens::kSpace12);
  auto *title = new QLabel(QStringLiteral("搜索文档"), sheet);
  title->setObjectName(QStringLiteral("file-preview-search-title"));
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPixelSize(18);
  title->setFont(bold);
  column->addWidget(title);
  auto *field = new QLineEdit(sheet);
  field->setObjectName(QStringLiteral("file-preview-search-input"));
  field->setPlaceholderText(QStringLiteral("输入关键词"));
  field->setClearButtonEnabled(true);
  field->setAccessibleName(QStringLiteral("搜索文档"));
  // Shows the last search again without repeating it: setText does not emit textEdited, so the
  // matches and the current position stay.
  field->setText(m_searcher->lastText());
  column->addWidget(field);
  auto *row = new QHBoxLayout;
  auto *status = new QLabel(sheet);
  status->setObjectName(QStringLiteral("file-preview-search-status"));
  auto *previous = new kit::Button(QStringLiteral("上一个"), kit::ButtonVariant::Outlined, sheet);
  previous->setObjectName(QStringLiteral("file-preview-search-previous"));
  auto *next = new kit::Button(QStringLiteral("下一个"), kit::ButtonVariant::Outlined, sheet);
  next->setObjectName(QStringLiteral("file-preview-search-next"));
  row->addWidget(status, 1);
  row->addWidget(previous);
  row->addWidget(next);
  column->addLayout(row);
  QPointer<PdfTextSearcher> searcher = m_searcher;
  // Captured by value, as the function is used long after this method has returned. The widgets
  // are children of the sheet, and the connection uses the sheet as its context, so it ends with
  // them.
  const auto refresh = [searcher, field, status, previous, next] {
    if (!searcher) return;
    QString text;
    if (searcher->isSearching()) {
      const int pages = searcher->pageCount();
      // With page 3 of 8 being searched this is 37.5 and shows 38 percent. The division is skipped
      // while the number of pages is not known.
      text = pages > 0 ? QStringLiteral("正在搜索 %1%").arg(qRound(searcher->pageBeingSearched() * 100.0 / pages))
                       : QStringLiteral("正在搜索");
    } else if (field->text().trimmed().isEmpty()) {
      text = QStringLiteral("输入文字开始搜索");
    } else if (searcher->hasMatches()) {
      // The index counts from 0 and the display from 1: index 0 of 5 matches reads "1 / 5".
      text = QStringLiteral("%1 / %2").arg(searcher->currentIndex().value_or(0) + 1).arg(searcher->matches().size());
    } else {
      text = QStringLiteral("未找到匹配内容");
    }
    status->setText(text);
    previous->setEnabled(searcher->currentIndex().has_value() && !searcher->matches().isEmpty());
    next->setEnabled(searcher->hasMatches());
  };
  connect(m_searcher, &PdfTextSearcher::changed, sheet, refresh);
  connect(field, &QLineEdit::textEdited, sheet, [searcher, refresh](const QString &text) {
    if (!searcher) return;
    // Spaces alone count as no search and clear the former matches instead of looking for blanks.
    if (text.trimmed().isEmpty()) {
      searcher->reset();
    } else {
      searcher->search(text);
    }
    refresh();
  });
  // Enter on the text already searched steps to the next match, as a find field does; another
  // text is searched at once.
  connect(field, &QLineEdit::returnPressed, sheet, [searcher, field] {
    if (!searcher) return;
    const QString text = field->text().trimmed();
    // All conditions have to hold before stepping on: while a search still runs or the text has
    // changed, the list of matches does not belong to what is in the field.
    if (!text.isEmpty() && text == searcher->lastText().trimmed() && !searcher->isSearching() && searcher->hasMatches()) {
      searcher->next();
      return;
    }
    // The second argument is true here but is left out while typing, which is how Enter differs
    // from a search during input.
    searcher->search(field->text(), true);
  });
  connect(previous, &QPushButton::clicked, sheet, [searcher] {
    if (searcher) searcher->previous();
  });
  connect(next, &QPushButton::clicked, sheet, [searcher] {
    if (searcher) searcher->next();
  });
  refresh();
  kit::BottomSheetOptions options;
  options.objectName = QStringLiteral("file-preview-search-bottom-sheet");
  kit::BottomSheet::open(this, sheet, options);
  // Follows the opening, as the field can take the focus properly only once the sheet is shown.
  field->setFocus();
}

void InAppFilePreviewPage::showPdfOutline() {
  if (!m_pdf || !m_pdf->isReady()) return;
  const QList<PdfOutlineNode> outline = m_pdf->outline();
  // A second guard besides the hidden button, so an empty list is not opened.
  if (outline.isEmpty()) return;
  auto *sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("file-preview-outline-sheet"));
  // A window 1000 high gives 720 less the inset, so the sheet has the same height for a short
  // outline as for a long one.
  sheet->setMinimumHeight(int(window()->height() * 0.72) - kit::tokens::kInAppFilePreviewPageSheetMinHeightInset);
  auto *column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, kit::tokens::kSpace12, 0, kit::tokens::kSpace12);
  auto *title = new QLabel(QStringLiteral("文档目录"), sheet);
  title->setObjectName(QStringLiteral("file-preview-outline-title"));
  title->setContentsMargins(kit::tokens::kSpace20, 0, kit::tokens::kSpace20, kit::tokens::kSpace8);
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPixelSize(18);
  title->setFont(bold);
  column->addWidget(title);
  auto *divider = new QFrame(sheet);
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);
  auto *scroll = new QScrollArea(sheet);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *list = new QWidget(scroll);
  auto *rows = new QVBoxLayout(list);
  rows->setSpacing(0);
  int index = 0;
  QPointer<PdfPreviewView> view = m_pdf;
  // Walks the tree depth first, each node before its children. It is a std::function because a
  // lambda cannot call itself by name otherwise. The captures by reference are fine since it runs
  // only inside this method; the click handlers copy what they need.
  std::function<void(const QList<PdfOutlineNode> &, int)> add = [&](const QList<PdfOutlineNode> &nodes, int depth) {
    for (const PdfOutlineNode &node : nodes) {
      const QString text = node.title.trimmed().isEmpty() ? QStringLiteral("未命名章节") : node.title.trimmed();
      auto *line = new QWidget(list);
      auto *lineRow = new QHBoxLayout(line);
      // Shows the level by indentation: a node at depth 2 starts 36 pixels further in than one at
      // depth 0.
      lineRow->setContentsMargins(kit::tokens::kSpace20 + 18 * depth, 0, kit::tokens::kSpace20, 0);
      // Left-aligned title (two lines at most) with the arrow at the end; a node without destination has none.
      auto *button = new kit::ActionRow(std::nullopt, text, QString(), node.page.has_value(), line);
      button->setTitleMaxLines(2);
      // The number runs through the whole outline in reading order and does not start again for
      // the children of a node.
      button->setObjectName(QStringLiteral("file-preview-outline-row-%1").arg(index++));
      button->setProperty("depth", depth);
      // A heading without a destination remains visible as part of the structure but cannot be
      // clicked.
      button->setEnabled(node.page.has_value());
      lineRow->addWidget(button, 1);
      if (node.page) {
        const int page = *node.page;
        const QPointF location = node.location;
        connect(button, &QAbstractButton::clicked, button, [button, view, page, location] {
          // The sheet is closed first and the jump follows. The view is a guarded pointer because
          // a reload can remove it while the sheet is open.
          kit::BottomSheet::close(button);
          if (view) view->goToLocation(page, location);
        });
      }
      rows->addWidget(line);
      add(node.children, depth + 1);
    }
  };
  add(outline, 0);
  // Takes the free space below a short outline, so the rows stay together at the top.
  rows->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
  kit::BottomSheetOptions options;
  options.objectName = QStringLiteral("file-preview-outline-bottom-sheet");
  kit::BottomSheet::open(this, sheet, options);
}

}  // namespace veltro::files

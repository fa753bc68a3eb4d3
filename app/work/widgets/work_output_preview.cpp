// Previews of work outputs.

#include "work/widgets/work_output_preview.h"

#include "foundation/async/guarded.h"
#include "work/models/work_session_display.h"
#include "account/providers/auth_provider.h"
#include "work/services/work_log.h"
#include "work/services/work_session_service.h"
#include "files/widgets/pdf_preview_view.h"
#include "files/widgets/veltro_office_view.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/keyboard.h"
#include "kit/navigator.h"
#include "kit/progress_ring.h"
#include "kit/streaming_text_view.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace veltro::work {

namespace {

// Turns the bytes of a work output into a widget, chosen by file extension, and shows it either in
// a full-window page or inline. workOutputContentView is the shared step: it builds the office,
// PDF, image, markdown or plain-text view, and throws WorkPreviewError when an image or text can't
// be shown. previewWorkOutput receives bytes already loaded and pushes a page, while
// WorkOutputInlinePreview downloads them itself and offers a retry. Both take an isCurrent
// callback and check it again as things change, so content isn't left in view once the callback
// returns false.
bool isOffice(const QString &extension) {
  static const QStringList kinds{QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xls"),
                                 QStringLiteral("xlsx"), QStringLiteral("ppt"), QStringLiteral("pptx")};
  return kinds.contains(extension);
}

// An extension missing here, such as "gif", isn't refused at this point: it goes on to the text
// branch of workOutputContentView, where the UTF-8 check decides.
bool isImage(const QString &extension) {
  return extension == u"png" || extension == u"jpg" || extension == u"jpeg" || extension == u"webp";
}

// A picture that Ctrl+wheel zooms; the scroll area around it moves it.
class ZoomableImage : public QScrollArea {
 public:
  ZoomableImage(const QImage &image, QWidget *parent) : QScrollArea(parent), m_pixmap(QPixmap::fromImage(image)) {
    setObjectName(QStringLiteral("work-preview-image"));
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::NoFrame);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    setWidget(m_label);
    apply();
  }

 protected:
  // Without Ctrl the wheel scrolls as usual. The two factors are inverses (1.25 * 0.8 = 1), so a
  // step in and a step out return to the same size, except at the limits: nine steps in from 1.0
  // give about 7.45, the tenth stops at 8.0, and one step out from there gives 6.4.
  void wheelEvent(QWheelEvent *event) override {
    if (!(event->modifiers() & Qt::ControlModifier)) {
      QScrollArea::wheelEvent(event);
      return;
    }
    m_scale = std::clamp(m_scale * (event->angleDelta().y() > 0 ? 1.25 : 0.8), 0.1, 8.0);
    apply();
    event->accept();
  }

 private:
  // Scales from the untouched m_pixmap each time, so repeated zooming doesn't add up blur. A
  // 400x300 picture at 1.25 becomes 500x375. The label must be resized as well, because the scroll
  // area takes its scroll range from the label's size.
  void apply() {
    const QSize size = (QSizeF(m_pixmap.size()) * m_scale).toSize();
    m_label->setPixmap(m_pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_label->resize(size);
  }

  QPixmap m_pixmap;
  QLabel *m_label = nullptr;
  double m_scale = 1.0;
};

}  // namespace

QString workStrictUtf8(const QByteArray &bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The target type matters: decode() returns a lazy object, and the conversion runs when it
  // becomes a QString. With auto, hasError() would be asked before any byte was read.
  QString text = decoder.decode(bytes);
  // The decoder itself doesn't fail on bad input but puts in replacement characters, so without
  // this check a file in another encoding would show as garbled text.
  if (decoder.hasError()) throw WorkPreviewError(QStringLiteral("文件不是有效的 UTF-8 文本，无法预览。"));
  return text;
}

// Extensions are compared exactly as workFileExtension returns them, and any unlisted one is
// treated as text. Both kinds of WorkPreviewError raised here are thrown before a widget is
// created, so a failed call leaves no half-built child in the parent.
QWidget *workOutputContentView(const QString &name, const QByteArray &bytes, bool inlineView, QWidget *parent) {
  const QString extension = workFileExtension(name);
  if (isOffice(extension)) {
    auto *office = new WorkOfficePreview(name, bytes, parent);
    if (inlineView) office->setFixedHeight(kit::tokens::kWorkOutputPreviewOfficeHeight);
    return office;
  }
  if (extension == u"pdf") {
    // The PDF view takes ownership of the device, so the buffer lives on the heap. The image
    // branch can keep its buffer on the stack because its reader is finished before the function
    // returns.
    auto device = std::make_unique<QBuffer>();
    device->setData(bytes);
    device->open(QIODevice::ReadOnly);
    auto *pdf = new files::PdfPreviewView(std::move(device), 1, parent);
    pdf->setObjectName(QStringLiteral("work-preview-pdf"));
    if (inlineView) pdf->setFixedHeight(kit::tokens::kWorkOutputPreviewPdfHeight);
    return pdf;
  }
  if (isImage(extension)) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is read from the header first: a huge picture is never decoded.
    if (!size.isValid() || size.width() > kWorkPreviewImageMaxSide || size.height() > kWorkPreviewImageMaxSide ||
        qint64(size.width()) * size.height() > kWorkPreviewImageMaxPixels) {
      throw WorkPreviewError(QStringLiteral("图片过大或无法读取，请下载后查看。"));
    }
    const QImage image = reader.read();
    // A readable header doesn't prove that the rest decodes: a truncated picture can pass the size
    // check and still give a null image.
    if (image.isNull()) throw WorkPreviewError(QStringLiteral("图片过大或无法读取，请下载后查看。"));
    return new ZoomableImage(image, parent);
  }
  const QString text = workStrictUtf8(bytes);
  if (extension == u"md") {
    auto *markdown = new kit::StreamingTextView(parent);
    markdown->setObjectName(QStringLiteral("work-preview-markdown"));
    markdown->setText(text);
    // Inline, the markdown view is returned bare, without a scroll area of its own. The
    // full-window view gets one, resizable so that the text follows the width of the window.
    if (inlineView) return markdown;
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    markdown->setParent(scroll);
    scroll->setWidget(markdown);
    return scroll;
  }
  auto *plain = new QPlainTextEdit(parent);
  plain->setObjectName(QStringLiteral("work-preview-text"));
  plain->setReadOnly(true);
  plain->setPlainText(text);
  plain->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  if (inlineView) {
    plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Newlines plus one: "a\nb" counts 2 lines and an empty text 1. The height grows with this
    // count up to the token's maximum.
    const int lines = std::max(1, int(text.count(QLatin1Char('\n'))) + 1);
    plain->setFixedHeight(std::min(lines, kit::tokens::kWorkOutputPreviewPlainMaxLines) *
                              plain->fontMetrics().lineSpacing() +
                          kit::tokens::kTextEditFramePadding);
  }
  return plain;
}

// ---- Office.

WorkOfficePreview::WorkOfficePreview(const QString &name, const QByteArray &bytes, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("work-preview-office"));
  m_controller = new files::VeltroOfficeController(this);
  m_stack = new QStackedLayout(this);
  m_view = new files::VeltroOfficeView(this);
  m_error = new QLabel(this);
  m_error->setObjectName(QStringLiteral("work-preview-office-error"));
  m_error->setAlignment(Qt::AlignCenter);
  m_error->setWordWrap(true);
  m_stack->addWidget(m_view);
  m_stack->addWidget(m_error);
  QPointer<WorkOfficePreview> self(this);
  // Switching to the message is one-way: no code here brings the document view back after an
  // error.
  connect(m_view, &files::VeltroOfficeView::error, this, [this](const QString &message) {
    m_error->setText(message);
    m_stack->setCurrentWidget(m_error);
  });
  // Comes after the connect, so that an error emitted during this call already reaches the label.
  m_view->showDocument(name, bytes, m_controller);
}

WorkOfficePreview::~WorkOfficePreview() = default;

// Judged by which widget is on top, so the result stays empty until the view has reported an
// error.
QString WorkOfficePreview::errorText() const { return m_stack->currentWidget() == m_error ? m_error->text() : QString(); }

// ---- Full-window page.

WorkOutputPreviewPage::WorkOutputPreviewPage(const QString &name, QWidget *content, std::function<bool()> isCurrent,
                                             account::AuthProvider *auth, QWidget *parent)
    : QWidget(parent), m_isCurrent(std::move(isCurrent)) {
  setObjectName(QStringLiteral("work-output-preview"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(name);
  auto *close = kit::makeCloseButton(QStringLiteral("work-preview-close"), QStringLiteral("返回成果"), bar);
  connect(close, &QToolButton::clicked, this, [this] {
    if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->pop();
  });
  // The close button is the page's way back: Escape presses it as on every page.
  kit::setBackControl(close);
  bar->setLeading(close);
  bar->setShowBackButton(false);
  column->addWidget(bar);
  auto *body = new QWidget(this);
  m_stack = new QStackedLayout(body);
  // The page takes over the content widget. It has to be added before the identity notice, since
  // recheck() selects by index: 0 is the content, 1 the notice.
  content->setParent(body);
  m_stack->addWidget(content);
  auto *changed = new QLabel(QStringLiteral("工作身份已变化，请返回原业务。"), body);
  changed->setObjectName(QStringLiteral("work-preview-identity-changed"));
  changed->setAlignment(Qt::AlignCenter);
  m_stack->addWidget(changed);
  column->addWidget(body, 1);
  // Without an auth provider the identity is checked just once, at the end of this constructor.
  if (auth) {
    connect(&auth->session(), &account::SessionState::changed, this, &WorkOutputPreviewPage::recheck);
    connect(&auth->identity(), &account::IdentityContextState::changed, this, &WorkOutputPreviewPage::recheck);
  }
  recheck();
}

// A missing callback counts as current. The content is covered, not destroyed, so it comes back if
// a later change makes the callback true again.
void WorkOutputPreviewPage::recheck() { m_stack->setCurrentIndex(!m_isCurrent || m_isCurrent() ? 0 : 1); }

// Returns silently when there is no source widget, no navigator or the identity is no longer
// current. A WorkPreviewError from building the content passes to whoever awaits this task, before
// any page exists. The content is created without a parent and belongs to the page once that is
// constructed.
QCoro::Task<> previewWorkOutput(QWidget *from, Json file, QByteArray bytes, std::function<bool()> isCurrent,
                                account::AuthProvider *auth) {
  if (!from || (isCurrent && !isCurrent())) co_return;
  // The nearest navigator: inside the business detail surface the preview stays above it.
  kit::Navigator *navigator = kit::Navigator::of(from);
  if (navigator == nullptr) co_return;
  const QString name = workFileDisplayName(file);
  QWidget *content = workOutputContentView(name, bytes, false);
  auto *page = new WorkOutputPreviewPage(name, content, std::move(isCurrent), auth);
  (void)co_await navigator->pushForResult(page);
}

// ---- Inline.

WorkOutputInlinePreview::WorkOutputInlinePreview(std::shared_ptr<WorkSessionService> service, QString sessionId,
                                                 Json file, std::function<bool()> isCurrent, QWidget *parent)
    : QWidget(parent), m_service(std::move(service)), m_sessionId(std::move(sessionId)), m_file(std::move(file)),
      m_isCurrent(std::move(isCurrent)) {
  setObjectName(QStringLiteral("work-report-inline-preview"));
  m_stack = new QStackedLayout(this);
  m_loadingView = new QWidget(this);
  auto *ring = new QVBoxLayout(m_loadingView);
  ring->addWidget(new kit::ProgressRing(28, m_loadingView), 0, Qt::AlignCenter);
  m_loadingView->setMinimumHeight(kit::tokens::kWorkOutputPreviewLoadingViewMinHeight);
  m_failedView = new QWidget(this);
  auto *failed = new QVBoxLayout(m_failedView);
  auto *text = new QLabel(QStringLiteral("报告原件暂未打开，已有要求和资料仍保留。"), m_failedView);
  text->setWordWrap(true);
  failed->addWidget(text);
  auto *retry = new kit::Button(QStringLiteral("重新打开原件"), kit::ButtonVariant::Text, m_failedView);
  retry->setObjectName(QStringLiteral("work-report-reopen"));
  connect(retry, &QPushButton::clicked, this, &WorkOutputInlinePreview::reload);
  failed->addWidget(retry, 0, Qt::AlignLeft);
  m_stack->addWidget(m_loadingView);
  m_stack->addWidget(m_failedView);
  // Must stay last: load() switches the stack to the loading view before its first wait, so the
  // views have to be in place.
  reload();
}

void WorkOutputInlinePreview::reload() { async::runDetached(lcWork, load()); }

// Checks isCurrent before the download and again after it, as the identity can change during the
// wait. Any exception from the download ends in the failed view with its retry button.
QCoro::Task<> WorkOutputInlinePreview::load() {
  if (m_isCurrent && !m_isCurrent()) {
    setVisible(false);
    co_return;
  }
  // Each load takes a new number. If a second load starts while the first is waiting, the first
  // finds a different m_generation on resuming and leaves the display to the newer one.
  const quint64 generation = ++m_generation;
  QPointer<WorkOutputInlinePreview> self(this);
  m_loading = true;
  m_stack->setCurrentWidget(m_loadingView);
  QByteArray bytes;
  bool ok = true;
  try {
    // A file with a string "sha256" goes through the verified download; one without is fetched by
    // its path.
    const Json *digest = json::find(m_file, "sha256");
    bytes = digest != nullptr && digest->is_string() ? co_await m_service->downloadVerified(m_sessionId, m_file)
                                                     : co_await m_service->download(m_sessionId, workFilePath(m_file));
  } catch (...) {
    ok = false;
  }
  // The widget may have been destroyed during the wait, so self is tested first; reading
  // m_generation before that would touch freed memory.
  if (!self || generation != m_generation) co_return;
  m_loading = false;
  if (m_isCurrent && !m_isCurrent()) {
    setVisible(false);
    co_return;
  }
  if (!ok) {
    m_stack->setCurrentWidget(m_failedView);
    co_return;
  }
  try {
    showContent(workOutputContentView(workFileDisplayName(m_file), bytes, true, this));
  } catch (const WorkPreviewError &) {
    m_stack->setCurrentWidget(m_failedView);
  }
}

// The previous content is removed with deleteLater, once control is back in the event loop, and
// the new widget is made current straight away.
void WorkOutputInlinePreview::showContent(QWidget *content) {
  if (m_content) m_content->deleteLater();
  m_content = content;
  m_stack->addWidget(content);
  m_stack->setCurrentWidget(content);
}

// Starts disabled, so clicks have no effect until it is enabled. The accessible name is the bare
// label, which keeps the arrow out of what a screen reader announces.
WorkLocationButton::WorkLocationButton(const QString &label, QWidget *parent) : QToolButton(parent) {
  setText(label + QStringLiteral(" ▾"));
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setEnabled(false);
  setAccessibleName(label);
  setMinimumHeight(kit::tokens::kWorkLocationButtonMinHeight);
}

}  // namespace veltro::work

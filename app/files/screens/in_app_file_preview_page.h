#pragma once
// The full-window page that shows one managed file inside the application: PDF (from the local
// document cache, or from a caller's bytes), CSV, Markdown, plain text and images; the office
// formats are offered for opening with another application. It fetches the bytes with the scoped
// credentials it was opened with, picks the renderer by the extension, and offers downloading,
// opening with another application and the transfer center. Opened for quoted evidence it shows
// where the evidence sits and goes to its page; a document whose validity is not long-term
// effective shows that validity above the content.
//
// The page becomes "identity lost" for good once the account state no longer matches the token and
// identity context it was opened with. Loads are not cancelled when the page closes: every result is
// dropped once the page is gone (guards after each co_await).

#include "files/models/file_list_item.h"
#include "files/models/preview_evidence_target.h"
#include "files/services/authenticated_file_download_service.h"
#include "files/services/local_office_document_cache_io.h"
#include "files/services/preview_renderer_registry.h"
#include "files/widgets/veltro_office_view.h"

#include <QByteArray>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace veltro {
class AppContext;
}
namespace veltro::shell {
class AppBarActionButton;
class VeltroAppBar;
}  // namespace veltro::shell
namespace veltro::kit {
class AppPopupMenuButton;
class Button;
class MessageBand;
}  // namespace veltro::kit

namespace veltro::files {

class PdfPreviewView;
class PdfTextSearcher;
class PreviewErrorActions;

struct InAppFilePreviewArguments {
  FileListItem file;
  std::optional<QString> sessionToken;
  QString contextId;
  // Replaces the page's own fetch; called with the preview address (or an address whose path is the
  // file name when the row has no id).
  std::function<QCoro::Task<QByteArray>(QUrl)> previewBytesLoader;
  std::optional<PreviewEvidenceTarget> evidence;
  std::function<QCoro::Task<>()> downloadAction;
  // The caller's own app-bar controls, made for the page's bar (shown first).
  std::function<QList<QWidget *>(QWidget *parent)> contextActions;
  std::function<QCoro::Task<ExternalFileOpenResult>()> openWithOtherAppAction;
};

class InAppFilePreviewPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr qint64 kOfficeLimit = 134217728;  // 128 MiB
  static constexpr qint64 kOtherLimit = 262144000;   // 250 MiB

  enum class View { resolving, loading, error, content, unsupported, identityLost };

  InAppFilePreviewPage(AppContext &context, InAppFilePreviewArguments arguments, QWidget *parent = nullptr);
  ~InAppFilePreviewPage() override;

  [[nodiscard]] PreviewRendererId renderer() const { return m_renderer; }
  [[nodiscard]] View view() const { return m_view; }
  [[nodiscard]] QString errorText() const { return m_errorText; }
  [[nodiscard]] bool isIdentityLost() const { return m_identityLost; }
  [[nodiscard]] const QString &text() const { return m_text; }
  [[nodiscard]] PdfPreviewView *pdfView() const;
  [[nodiscard]] PdfTextSearcher *searcher() const { return m_searcher; }
  [[nodiscard]] std::optional<LocalOfficeDocumentCacheEntry> cacheEntry() const { return m_cacheEntry; }
  [[nodiscard]] bool supportsOtherAppOpen() const;
  [[nodiscard]] qint64 receivedBytes() const { return m_received; }
  [[nodiscard]] VeltroOfficeController *officeController() const { return m_officeController; }
  [[nodiscard]] VeltroOfficeView *officeView() const { return m_office.data(); }

  // The loaders; each is also the retry of its view.
  void loadPdf();
  void loadTextPreview();
  void loadImagePreview();
  void loadOfficeDocument();
  void downloadExternally();
  void openWithOtherApp();
  void showPdfSearch();
  void showPdfOutline();

  // The size line of the loading view (for a declared size and a progress report).
  [[nodiscard]] static QString loadingSizeLine(qint64 received, qint64 total, qint64 declared);
  // The text of a failed load for an HTTP status or API code.
  [[nodiscard]] static QString failureText(std::optional<qint64> status, const QString &fallback);
  // UTF-8 with replacement characters; a leading U+FEFF dropped.
  [[nodiscard]] static QString decodeTextContent(const QByteArray &bytes);

 Q_SIGNALS:
  void stateChanged();

 private:
  QCoro::Task<> runPdfLoad();
  QCoro::Task<> runTextLoad();
  QCoro::Task<> runImageLoad();
  QCoro::Task<> runOfficeLoad();
  QCoro::Task<> runOpenTransfers();
  QCoro::Task<> runDownload();
  QCoro::Task<> runOpenWithOtherApp();
  QCoro::Task<QByteArray> loadPreviewBytes();
  QCoro::Task<QByteArray> fetchDirect(QUrl uri);
  void initializeRenderer();
  void buildBar();
  void refreshBar();
  void checkIdentity();
  [[nodiscard]] bool stillCurrent() const;
  void showLoading();
  void showError(const QString &text, std::function<void()> retry);
  void showContent(QWidget *content);
  void showCentredText(const QString &key, const QString &text);
  void releaseCache();
  void onProgress(qint64 received, qint64 total);
  void openTransfers();
  [[nodiscard]] QUrl previewUri() const;
  [[nodiscard]] QUrl plainUri() const;
  [[nodiscard]] QString downloadMimeType() const;
  [[nodiscard]] QWidget *buildPdfContent(std::unique_ptr<QIODevice> device);
  [[nodiscard]] QWidget *buildImageContent(const QByteArray &bytes);
  [[nodiscard]] QWidget *buildMarkdownContent();
  [[nodiscard]] QWidget *buildPlainTextContent();
  [[nodiscard]] QWidget *buildCsvContent();
  void refreshPdfBar();
  void openLink(const QUrl &url);

  AppContext &m_context;
  InAppFilePreviewArguments m_args;
  QString m_extension;
  PreviewRendererId m_renderer = PreviewRendererId::unsupported;
  View m_view = View::resolving;
  QString m_errorText;
  QString m_text;
  bool m_identityLost = false;
  bool m_loading = false;
  bool m_downloading = false;
  bool m_opening = false;
  qint64 m_received = 0;
  qint64 m_total = 0;
  int m_pdfGeneration = 0;
  std::optional<LocalOfficeDocumentCacheEntry> m_cacheEntry;

  shell::VeltroAppBar *m_bar = nullptr;
  QStackedWidget *m_pages = nullptr;  // the frame or the identity-lost page
  QStackedWidget *m_body = nullptr;
  QWidget *m_loadingView = nullptr;
  QLabel *m_loadingSize = nullptr;
  QProgressBar *m_progressBar = nullptr;
  QWidget *m_errorView = nullptr;
  kit::MessageBand *m_errorBand = nullptr;
  QWidget *m_errorActionsHolder = nullptr;
  PreviewErrorActions *m_errorActions = nullptr;
  QLabel *m_centredText = nullptr;
  QPointer<QWidget> m_content;
  QPointer<PdfPreviewView> m_pdf;
  VeltroOfficeController *m_officeController = nullptr;
  QPointer<VeltroOfficeView> m_office;
  int m_officeGeneration = 0;
  bool m_evidencePageApplied = false;
  QLabel *m_pdfPageLabel = nullptr;
  kit::Button *m_pdfPrevious = nullptr;
  kit::Button *m_pdfNext = nullptr;
  PdfTextSearcher *m_searcher = nullptr;
  shell::AppBarActionButton *m_searchAction = nullptr;
  shell::AppBarActionButton *m_outlineAction = nullptr;
  shell::AppBarActionButton *m_downloadAction = nullptr;
  shell::AppBarActionButton *m_openWithAction = nullptr;
  kit::AppPopupMenuButton *m_more = nullptr;
};

}  // namespace veltro::files

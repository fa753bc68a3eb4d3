/*
 * Turns files mentioned in a chat answer into cards that can be tapped and, for pictures,
 * previewed. A tap checks the sign-in and workspace, fetches the file's record and opens an
 * options sheet, from which the file can be previewed or downloaded. Failures on that path become
 * snack bars whose button may start the tap again, directly or after a login. Previews take a
 * separate path: download, decode on a worker thread, then a memory cache; their errors go to
 * whoever awaits the loader. The coroutines share an alive flag, which has to be checked after a
 * suspension before members are touched.
 */
#include "chat/screens/ai_chat_embedded_files.h"

#include "foundation/async/guarded.h"
#include "foundation/async/worker.h"
#include "foundation/net/http_client.h"
#include "account/providers/auth_provider.h"
#include "files/screens/managed_file_actions.h"
#include "api/api_exception.h"
#include "files/services/authenticated_file_download_service.h"
#include "files/services/download_transfer_service.h"
#include "files/services/file_service.h"
#include "files/services/files_api.h"
#include "chat/widgets/chat_widgets_log.h"
#include "files/widgets/bounded_image.h"
#include "files/widgets/file_options_sheet.h"
#include "kit/snack_bar.h"

#include <QRegularExpression>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

constexpr auto kPictureLimit = std::chrono::seconds(600);
constexpr int kMaxRedirects = 5;
constexpr int kPictureCacheBytes = 64 << 20;

// Judges by the ending alone, ignoring case: "Scan.JPEG" counts as a picture, "scan.png.zip" does
// not.
bool isPictureName(const QString &name) {
  static const QRegularExpression picture(QStringLiteral("\\.(?:png|jpe?g|webp|gif)$"), QRegularExpression::CaseInsensitiveOption);
  return picture.match(name).hasMatch();
}

}  // namespace

// Rethrows the stored exception so that its type can pick the message and the button. A null
// error, an HTTP failure of another kind and an unknown exception all fall through to the general
// retry answer at the end. For example, 403 gives a message without a button, while 500 takes the
// default branch and offers a retry.
AiChatEmbeddedFileFailure classifyAiChatEmbeddedFileFailure(const std::exception_ptr &error) {
  using Action = AiChatEmbeddedFileFailureAction;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const api::ApiException &failure) {
    switch (failure.errorCode()) {
      case 401: return {kit::texts::signedOut(), Action::login};
      case 403: return {QStringLiteral("当前工作区无权查看此文件"), Action::none};
      case 404: return {QStringLiteral("文件不存在或已被移除"), Action::none};
      case 408: return {QStringLiteral("加载超时，请重试"), Action::retry};
      case 429: return {QStringLiteral("请求较多，请稍后重试"), Action::retry};
      default: return {QStringLiteral("文件暂时无法加载，请重试"), Action::retry};
    }
  } catch (const net::HttpError &failure) {
    if (failure.kind() == net::HttpFailure::Timeout || failure.kind() == net::HttpFailure::Socket ||
        failure.kind() == net::HttpFailure::Tls) {
      return {QStringLiteral("网络连接失败，请重试"), Action::retry};
    }
  } catch (...) {
  }
  return {QStringLiteral("文件暂时无法加载，请重试"), Action::retry};
}

// Limits both the encoded bytes and the pixels, because a small compressed file can unpack into a
// huge image.
QImage decodeAiChatPicture(const QByteArray &bytes) {
  return files::readBoundedImage(bytes, {.maxBytes = kAiChatPictureMaxBytes, .maxPixels = kAiChatPictureMaxPixels});
}

// The cache budget is counted in KiB: 64 << 20 bytes divided by 1024 gives 65536. Costs passed on
// insertion must use the same unit.
AiChatEmbeddedFiles::AiChatEmbeddedFiles(account::AuthProvider &auth, net::RequestScope &scope, QWidget *anchor,
                                         QObject *parent)
    : QObject(parent), m_auth(&auth), m_scope(&scope), m_anchor(anchor), m_pictures(kPictureCacheBytes / 1024) {}

// Suspended coroutines hold their own shared pointer to this flag, so they can still read it once
// the object is gone.
AiChatEmbeddedFiles::~AiChatEmbeddedFiles() { *m_alive = false; }

// A token made only of blanks counts as signed out, even when the status says authenticated.
bool AiChatEmbeddedFiles::signedIn() const {
  return m_auth->status() == account::AuthStatus::authenticated && m_auth->sessionToken() &&
         !m_auth->sessionToken()->trimmed().isEmpty();
}

QString AiChatEmbeddedFiles::contextId() const { return m_auth->currentIdentityContextId().value_or(QString()).trimmed(); }

// Drops the message when the anchor is gone or hidden, so callers need not check first.
void AiChatEmbeddedFiles::showSnack(const QString &text, const QString &action, std::function<void()> onAction) {
  if (!m_anchor || !m_anchor->isVisible()) return;
  kit::showSnackBar(m_anchor, text,
                    {.actionLabel = action, .onAction = std::move(onAction), .kind = kit::SnackBarKind::Error});
}

EmbeddedFileCardData AiChatEmbeddedFiles::cardData(qint64 fileId, const QString &fileName, bool invalid) {
  EmbeddedFileCardData data;
  data.fileId = fileId;
  data.fileName = fileName;
  // Ids start at 1. An unavailable card is returned without callbacks, so it neither reacts to a
  // tap nor loads a preview.
  data.unavailable = invalid || fileId < 1;
  if (data.unavailable) return data;
  // The card may outlive this object, so its callbacks hold a guarded pointer and do nothing, or
  // yield a null image, once it is cleared.
  const QPointer<AiChatEmbeddedFiles> self(this);
  data.onTap = [self, fileId] {
    if (self) async::runDetached(lcChatWidgets, self->_handleEmbeddedFileTap(fileId));
  };
  if (isPictureName(fileName)) {
    data.loadPreview = [self, fileId, fileName]() -> QCoro::Task<QImage> {
      if (!self) return []() -> QCoro::Task<QImage> { co_return QImage(); }();
      return self->_loadEmbeddedImagePreview(fileId, fileName);
    };
  }
  return data;
}

QCoro::Task<> AiChatEmbeddedFiles::_handleEmbeddedFileTap(qint64 fileId) {
  const std::shared_ptr<bool> alive = m_alive;
  if (fileId < 1 || !m_anchor) co_return;
  if (!signedIn()) {
    const QPointer<AiChatEmbeddedFiles> self(this);
    showSnack(QStringLiteral("登录后查看文件"), QStringLiteral("登录"), [self, fileId] {
      if (self) async::runDetached(lcChatWidgets, self->_loginAndRetryEmbeddedFile(fileId));
    });
    co_return;
  }
  // Context and token are read before the request suspends and are handed on unchanged, so the
  // sheet's actions keep the workspace the record was fetched for even if the user switches
  // meanwhile.
  const QString context = contextId();
  if (context.isEmpty()) {
    showSnack(QStringLiteral("当前工作区尚未就绪"));
    co_return;
  }
  const QString token = m_auth->sessionToken().value_or(QString());
  files::FileListItem file;
  try {
    file = co_await files::FileService(*m_auth, *m_scope).getFileDetail(fileId, context);
  } catch (...) {
    // Must come first: showing the failure uses members, which are gone if the chat closed during
    // the request.
    if (!*alive) co_return;
    qCDebug(lcChatWidgets) << "file record failed:" << async::exceptionMessage(std::current_exception());
    _showEmbeddedFileFailure(fileId, std::current_exception());
    co_return;
  }
  if (!*alive || !m_anchor) co_return;
  co_await showOptions(std::move(file), context, token);
}

void AiChatEmbeddedFiles::_showEmbeddedFileFailure(qint64 fileId, const std::exception_ptr &error) {
  const AiChatEmbeddedFileFailure failure = classifyAiChatEmbeddedFileFailure(error);
  const QPointer<AiChatEmbeddedFiles> self(this);
  switch (failure.action) {
    case AiChatEmbeddedFileFailureAction::login:
      showSnack(failure.message, QStringLiteral("登录"), [self, fileId] {
        if (self) async::runDetached(lcChatWidgets, self->_loginAndRetryEmbeddedFile(fileId));
      });
      break;
    case AiChatEmbeddedFileFailureAction::retry:
      showSnack(failure.message, kit::texts::retry(), [self, fileId] {
        if (self) async::runDetached(lcChatWidgets, self->_handleEmbeddedFileTap(fileId));
      });
      break;
    case AiChatEmbeddedFileFailureAction::none:
      showSnack(failure.message);
      break;
  }
}

QCoro::Task<> AiChatEmbeddedFiles::_loginAndRetryEmbeddedFile(qint64 fileId) {
  const std::shared_ptr<bool> alive = m_alive;
  if (!m_openLogin) co_return;
  co_await m_openLogin();
  // Without the sign-in check, a login the user gave up would lead straight back to the tap
  // handler and show the same prompt again.
  if (!*alive || !m_anchor || !m_anchor->isVisible() || !signedIn()) co_return;
  co_await _handleEmbeddedFileTap(fileId);
}

// The name is taken by value because the coroutine outlives the call that started it. Errors are
// thrown rather than shown here.
QCoro::Task<QImage> AiChatEmbeddedFiles::_loadEmbeddedImagePreview(qint64 fileId, QString fileName) {
  const std::shared_ptr<bool> alive = m_alive;
  if (!signedIn()) throw std::runtime_error("not_authenticated");
  const QString context = contextId();
  if (context.isEmpty()) throw std::runtime_error("identity_context_unavailable");
  // The context is part of the key, so a picture cached in one workspace is not served in another.
  // Context "7", file 42 and "a.png" give three parts joined by line breaks.
  const QString key = context + u'\n' + QString::number(fileId) + u'\n' + fileName;
  if (const QImage *cached = m_pictures.object(key)) co_return *cached;
  const QString token = m_auth->sessionToken().value_or(QString());
  net::HttpRequest request;
  request.url = files::FilesApi::buildScopedFileDownloadUri(context, fileId, token, true);
  request.headers = files::FilesApi::buildScopedFileAccessHeaders(context, token);
  request.timeout = kPictureLimit;
  // Same-origin redirects only (the client refuses others), so the credentials stay with the service.
  request.maxRedirects = kMaxRedirects;
  request.returnRedirects = false;
  request.maxAnswerSize = kAiChatPictureMaxBytes;
  request.scope = m_scope;
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
  if (response.status < 200 || response.status > 299) {
    throw files::DownloadTransferError(QStringLiteral("file_download_http_%1").arg(response.status), response.status);
  }
  if (response.body.isEmpty()) throw files::DownloadTransferError(QStringLiteral("empty_file_download"));
  const QByteArray bytes = response.body;
  // Decoding runs off the calling thread, and the lambda captures just the bytes, so it does not
  // depend on this object's lifetime.
  QImage picture = co_await async::onWorkerThread([bytes] { return decodeAiChatPicture(bytes); });
  // The cache died with the object, so the picture is returned without being stored.
  if (!*alive) co_return picture;
  if (!picture.isNull()) {
    // The cache takes ownership of the new image. A 1000 x 500 picture at 4 bytes a pixel costs
    // 2000000 / 1024 = 1953, so about 33 of them fit; the minimum of 1 keeps tiny pictures from
    // being free. Null pictures are not stored, so a later request downloads them again.
    m_pictures.insert(key, new QImage(picture), std::max<int>(1, int(picture.sizeInBytes() / 1024)));
  }
  co_return picture;
}

QCoro::Task<> AiChatEmbeddedFiles::showOptions(files::FileListItem file, QString context, QString token) {
  const std::shared_ptr<bool> alive = m_alive;
  const QPointer<AiChatEmbeddedFiles> self(this);
  const QString address = files::ManagedFileActions::buildPublicViewerUrl(file.id.value_or(0));
  // The sheet runs the chosen action after it closed; each action checks that the chat is still there.
  files::FileOptionAction preview;
  if (m_preview) {
    preview = [self, alive, file, context, token]() -> QCoro::Task<> {
      if (!*alive || !self || !self->m_preview) co_return;
      co_await self->m_preview(file, context, token);
    };
  }
  const files::FileOptionAction download = [self, alive, file, context, token]() -> QCoro::Task<> {
    if (!*alive || !self) co_return;
    co_await self->_downloadFromOptions(file, context, token);
  };
  Q_EMIT optionsOpened(file.id.value_or(0));
  co_await files::showFileOptionsSheet(m_anchor, file, download, preview, address);
}

QCoro::Task<> AiChatEmbeddedFiles::_downloadFromOptions(files::FileListItem file, QString context, QString token) {
  const std::shared_ptr<bool> alive = m_alive;
  // A handler that was set replaces the built-in download entirely, including its error and
  // success messages.
  if (m_download) {
    co_await m_download(std::move(file), std::move(context), std::move(token));
    co_return;
  }
  const qint64 fileId = file.id.value_or(0);
  bool saved = false;
  try {
    saved = co_await files::downloadAuthenticatedUri(file.name, files::FilesApi::buildScopedFileAccessHeaders(context, token),
                                                     files::FilesApi::buildScopedFileDownloadUri(context, fileId, token),
                                                     file.size);
  } catch (...) {
    if (!*alive) co_return;
    _showEmbeddedFileFailure(fileId, std::current_exception());
    co_return;
  }
  if (!*alive) co_return;
  // A false result without an exception ends silently; success is announced only while the chat is
  // visible.
  if (saved && m_anchor && m_anchor->isVisible()) kit::showSnackBar(m_anchor, QStringLiteral("已保存到本机"));
}

}  // namespace veltro::chat

#include "files/screens/managed_file_actions.h"

#include "app_context.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/config/build_config.h"
#include "foundation/log/logging.h"
#include "api/api_exception.h"
#include "files/services/download_transfer_service.h"
#include "files/services/files_api.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"

namespace veltro::files {

VELTRO_LOG_AREA(lcManagedFiles, "ManagedFiles")

namespace {

bool stillShown(const QPointer<QWidget> &from) { return from && from->isVisible(); }

QString failureTypeName(const std::exception_ptr &error, std::optional<qint64> &status) {
  try {
    std::rethrow_exception(error);
  } catch (const DownloadTransferError &e) {
    if (e.status()) status = *e.status();
    return QStringLiteral("DownloadTransferError");
  } catch (const api::ApiException &e) {
    status = e.errorCode();
    return QStringLiteral("ApiException");
  } catch (const net::HttpError &) {
    return QStringLiteral("HttpError");
  } catch (const std::exception &) {
    return QStringLiteral("Exception");
  } catch (...) {
  }
  return QStringLiteral("Unknown");
}

QCoro::Task<> runDownload(AppContext *context, QPointer<QWidget> from, FileListItem file, QString contextId,
                          std::optional<QString> sessionToken) {
  const QString token = sessionToken.value_or(QString()).trimmed();
  const QString context_ = contextId.trimmed();
  if (!file.id || token.isEmpty() || context_.isEmpty()) {
    if (stillShown(from)) kit::showSnackBar(from, QStringLiteral("无法下载：当前身份状态失效，请重新进入工作区"));
    co_return;
  }
  std::exception_ptr failure;
  bool saved = false;
  try {
    const QUrl uri = FilesApi::buildScopedFileDownloadUri(context_, *file.id, token);
    const net::HttpHeaders headers = FilesApi::buildScopedFileAccessHeaders(context_, token);
    PlainFileAccess access;
    access.transfers = context->transfers();
    saved = co_await downloadAuthenticatedUri(file.name, headers, uri, file.size, access);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    std::optional<qint64> status;
    const QString type = failureTypeName(failure, status);
    qCDebug(lcManagedFiles).noquote() << "Managed file download failed id=" + QString::number(*file.id)
                                      << "error=" + type
                                      << "status=" + (status ? QString::number(*status) : QStringLiteral("null"));
    if (stillShown(from)) kit::showSnackBar(from, QStringLiteral("下载失败，请重试"));
    co_return;
  }
  if (stillShown(from)) kit::showSnackBar(from, saved ? QStringLiteral("文件已保存") : QStringLiteral("当前设备无法保存该文件"));
}

}  // namespace

QCoro::Task<> ManagedFileActions::openPreview(AppContext &context, QPointer<QWidget> from, FileListItem file,
                                              QString contextId, std::optional<QString> sessionToken,
                                              PreviewOptions options) {
  if (!file.id) co_return;
  const QString token = sessionToken.value_or(QString()).trimmed();
  const QString identity = contextId.trimmed();
  if (token.isEmpty() || identity.isEmpty()) {
    if (from) kit::showSnackBar(from, QStringLiteral("无法预览：当前身份状态失效，请重新进入工作区"));
    co_return;
  }
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : context.navigator();
  if (navigator == nullptr) navigator = context.navigator();
  if (navigator == nullptr) co_return;
  InAppFilePreviewArguments arguments;
  arguments.file = std::move(file);
  arguments.sessionToken = token;
  arguments.contextId = identity;
  arguments.previewBytesLoader = std::move(options.previewBytesLoader);
  arguments.evidence = std::move(options.evidence);
  arguments.downloadAction = std::move(options.downloadAction);
  arguments.contextActions = std::move(options.contextActions);
  auto *page = new InAppFilePreviewPage(context, std::move(arguments));
  kit::RouteSettings settings;
  settings.name = QStringLiteral("/file-preview");
  co_await navigator->pushForResult(page, settings);
}

QCoro::Task<> ManagedFileActions::downloadFile(AppContext &context, QPointer<QWidget> from, FileListItem file,
                                               QString contextId, std::optional<QString> sessionToken) {
  DownloadTransferService *transfers = context.transfers();
  if (transfers != nullptr && transfers->storageScope()) {
    // The transfer service lists the download and declares the application busy itself.
    co_await runDownload(&context, from, std::move(file), std::move(contextId), std::move(sessionToken));
    co_return;
  }
  AppContext *contextPointer = &context;
  co_await context.activity().fileOperation<void>(
      [contextPointer, from, file, contextId, sessionToken]() -> QCoro::Task<> {
        return runDownload(contextPointer, from, file, contextId, sessionToken);
      });
}

QString ManagedFileActions::buildPublicViewerUrl(qint64 fileId) {
  const QUrl web(BuildConfig::webHost());
  const QString base = web.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo |
                                    QUrl::StripTrailingSlash)
                           .toString();
  return base + QStringLiteral("/#/file-viewer/") + QString::number(fileId);
}

}  // namespace veltro::files

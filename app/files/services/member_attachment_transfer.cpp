/*
 * Builds the pair of callbacks through which member chat attachments are fetched into memory or
 * saved to disk. Both run as coroutines that own their arguments, so the returned object depends
 * on no local state of its maker. The transfer service is held weakly and looked up when a save
 * starts.
 */
#include "files/services/member_attachment_transfer.h"

#include <QPointer>

#include "files/services/authenticated_file_download_service.h"
#include "files/services/download_transfer_service.h"

namespace veltro::files {

namespace {

QCoro::Task<members::MemberAttachmentFile> fetchAttachment(QUrl uri, QString fallbackFileName,
                                                           net::HttpHeaders headers) {
  AuthenticatedFileDownload file = co_await fetchAuthenticatedUri(uri, fallbackFileName, headers);
  // The name reported by the download is passed through safeAttachmentFileName before it leaves
  // the file layer.
  co_return members::MemberAttachmentFile{std::move(file.bytes), members::safeAttachmentFileName(file.fileName)};
}

QCoro::Task<bool> downloadAttachment(QPointer<DownloadTransferService> transfers, PlainFileAccess access,
                                     QString fileName, QUrl uri, members::MemberAttachmentTransfer::Headers headers) {
  const net::HttpHeaders current = headers ? headers() : net::HttpHeaders{};
  // An absent header source and an empty answer end alike: false, with no request made.
  if (current.isEmpty()) co_return false;
  access.transfers = transfers.data();
  co_return co_await downloadAuthenticatedUri(fileName, current, uri, std::nullopt, std::move(access));
}

}  // namespace

members::MemberAttachmentTransfer memberAttachmentTransfer(DownloadTransferService *transfers, PlainFileAccess access) {
  members::MemberAttachmentTransfer transfer;
  transfer.fetch = &fetchAttachment;
  // This lambda is not itself a coroutine: it copies its captures into the parameters of
  // downloadAttachment, so they outlive it across a wait.
  transfer.download = [service = QPointer<DownloadTransferService>(transfers), access](
                          QString fileName, QUrl uri, members::MemberAttachmentTransfer::Headers headers) {
    return downloadAttachment(service, access, std::move(fileName), std::move(uri), std::move(headers));
  };
  return transfer;
}

}  // namespace veltro::files

#pragma once
// The file layer's side of member chat attachments: what the member message service is made with.

#include "files/services/authenticated_file_download_service.h"
#include "members/services/member_message_service.h"

namespace veltro::files {

class DownloadTransferService;

// Attachments are fetched into memory by the authenticated fetch, and saved through `transfers`
// while it is bound (so the file lands in its list), else as a plain saved file. A download whose
// header source answers nothing (the message service was disposed) saves nothing. `transfers` may
// go before the message service; a plain save is made then.
[[nodiscard]] members::MemberAttachmentTransfer memberAttachmentTransfer(DownloadTransferService *transfers,
                                                                         PlainFileAccess access = {});

}  // namespace veltro::files

#pragma once
// Result files of chat workflows on the desktop: the cloud upload of a generated file under a
// stable request id, and which saved files are never opened by themselves.

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace veltro::files {
class FilesApi;
class UploadProvider;
}  // namespace veltro::files

namespace veltro::chat {

// Uploads the bytes to the context's cloud drive ("云盘", origin "ai_result") with the upload
// request id made from `stableKey` (a name-based UUID), so a repeated save of one result is one
// file on the service; then reloads the context's upload history. Throws ApiException "结果文件为空"
// (422) for no bytes and "工作区无效" (403) for a blank context.
[[nodiscard]] QCoro::Task<> uploadAiChatGeneratedFileToCloud(const files::FilesApi &api, QByteArray bytes,
                                                             QString contextId, QString fileName, QString stableKey,
                                                             files::UploadProvider *uploadProvider);

// Office types that can carry macros (xlsm, docm, pptm, ...): saved, shown in their folder, never
// opened automatically.
[[nodiscard]] bool isAiChatMacroCapableFileName(const QString &fileName);

}  // namespace veltro::chat

/*
 * Decides whether files may join a question, whether the question can be sent, and which short
 * message explains a refusal. Results are optional messages, where no value means nothing stands
 * in the way. The send check goes from the total count to failed uploads, then to uploads without
 * a file id, then to availability, and borrows the failure text from the reason function. That
 * function sorts raw error text by searching for known fragments, so the order of its tests
 * decides the message.
 */
#include "models/chat/ai_chat_attachment_rules.h"

#include "models/chat/ai_chat_text.h"

#include <algorithm>
#include <initializer_list>

namespace veltro::chat {

namespace {

// Both limits are also written out in the message texts below, so a changed number must be changed
// there too.
constexpr int kMaxImages = 6;
constexpr int kMaxItems = 10;

bool hasFileId(const files::UploadTask &task) { return task.fileId && *task.fileId >= 1; }

// The search is case-sensitive: needles used with the lower-cased text must be lower case
// themselves.
bool hasAny(const QString &text, std::initializer_list<const char16_t *> needles) {
  return std::any_of(needles.begin(), needles.end(), [&](const char16_t *n) { return text.contains(QStringView(n)); });
}

}  // namespace

std::optional<QString> aiChatSelectionLimitMessage(const QStringList &existingNames, AiChatFilePickerKind kind,
                                                   const QStringList &newNames) {
  const auto images = [](const QStringList &names) {
    return int(std::count_if(names.begin(), names.end(), [](const QString &n) { return isAiChatImageFileName(n); }));
  };
  // The image picker counts each new file as an image whatever its extension; the attachment
  // picker counts by extension. With 5 images present, 2 from the image picker make 7 and are
  // refused.
  const int newImages = kind == AiChatFilePickerKind::image ? int(newNames.size()) : images(newNames);
  if (images(existingNames) + newImages > kMaxImages) return QStringLiteral("每轮最多添加 6 张图片");
  if (existingNames.size() + newNames.size() > kMaxItems) return QStringLiteral("每轮文件和图片共限 10 项");
  return std::nullopt;
}

QString aiChatAttachmentFailureReason(const files::UploadTask &task) {
  const bool sheet = _isAiChatSpreadsheetAttachment(task.file.name);
  // Without a file id the upload itself failed and must be repeated; with one, the file has
  // arrived and only its processing failed.
  const QString fallback = !hasFileId(task)
                               ? (sheet ? QStringLiteral("表格上传失败，请重试") : QStringLiteral("上传失败，请重试"))
                               : QStringLiteral("附件处理失败，可重新处理。");
  const QString raw = task.error.value_or(QString()).trimmed();
  if (raw.isEmpty()) return fallback;
  const QString low = raw.toLower();
  // This must precede the technical-word test below, whose "http " would turn "HTTP 413" into the
  // fallback.
  if (hasAny(low, {u"413", u"payload too large", u"request entity too large", u"file too large", u"upload_file_too_large"}) ||
      hasAny(raw, {u"文件过大", u"超过上传大小"})) {
    return QStringLiteral("文件过大，请压缩或拆分后重试");
  }
  if (hasAny(low, {u"socketexception", u"connection reset", u"connection refused", u"network is unreachable",
                   u"failed host lookup"}) ||
      raw.contains(u"网络连接中断")) {
    return QStringLiteral("网络连接中断，请重试");
  }
  if (hasAny(low, {u"timeout", u"timed out"}) || raw.contains(u"请求超时")) return QStringLiteral("上传超时，请重试");
  if (hasAny(low, {u"401", u"403", u"unauthorized", u"token expired"}) || raw.contains(u"登录状态已失效")) {
    return QStringLiteral("登录状态已失效，请重新登录");
  }
  if (sheet && (hasAny(low, {u"corrupt", u"invalid biff", u"invalid ole", u"invalid workbook", u"cannot read workbook",
                             u"failed to parse workbook"}) ||
                hasAny(raw, {u"文件已损坏", u"表格无法读取"}))) {
    return QStringLiteral("表格内容无法读取，请确认文件未损坏后重试");
  }
  if (sheet && (hasAny(low, {u"unsupported file type", u"unsupported extension", u"unsupported format"}) ||
                raw.contains(u"不支持该文件格式"))) {
    return QStringLiteral("当前表格格式无法处理，请另存为 XLSX 或 CSV 后重试");
  }
  // The bare 5 matches the whole 5xx range, such as "HTTP 502". A 504 text that also says
  // "timeout" has already returned the timeout message.
  if (hasAny(low, {u"http 5", u"status code: 5", u"status code 5", u"server error", u"internal server"}) ||
      hasAny(raw, {u"服务器请求失败", u"服务端错误", u"后端错误"})) {
    return QStringLiteral("服务器暂时无法处理，请稍后重试");
  }
  // Unrecognised text reaches the user only when it is one line of at most 120 code units and
  // holds none of the technical words below.
  if (raw.size() > 120 || raw.contains(u'\n')) return fallback;
  if (hasAny(low, {u"traceback", u"stack trace", u"exception:", u"sqlstate", u"/srv/", u"/var/", u"context_id",
                   u"session_id", u"diagnosticid", u"http ", u"status code", u"endpoint", u"backend", u"server error",
                   u"internal server"})) {
    return fallback;
  }
  return raw;
}

std::optional<QString> aiChatAttachmentBlockingMessage(const QList<std::shared_ptr<const files::UploadTask>> &tasks,
                                                       const std::function<bool(const files::UploadTask &)> &isAvailable) {
  if (tasks.size() > kMaxItems) return QStringLiteral("每轮最多添加 10 个附件");
  for (const auto &task : tasks) {
    // This loop runs before the pending check, so a failed upload is reported even when an earlier
    // task is still uploading. A failed task that has a file id does not stop sending here.
    if (task->status == files::UploadStatus::failed && !hasFileId(*task)) return aiChatAttachmentFailureReason(*task);
  }
  for (const auto &task : tasks) {
    if (!hasFileId(*task)) return QStringLiteral("附件处理中，请稍后发送");
  }
  // By now each task has a file id. Without a callback, availability is not checked.
  if (isAvailable) {
    for (const auto &task : tasks) {
      if (!isAvailable(*task)) return QStringLiteral("附件已不可用，请移除后重新上传");
    }
  }
  return std::nullopt;
}

}  // namespace veltro::chat

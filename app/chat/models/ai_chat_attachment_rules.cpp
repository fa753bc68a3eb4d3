/*
 * Turns the state of chat attachments into the texts and progress values shown to the user, and
 * decides when a selection or a send is refused. The text of a queued upload is built in layers:
 * the failure reason feeds the status detail, which the queue detail joins with workspace, source
 * and category. Attachments of a message carry plain strings instead of an upload task, so they
 * take their own path through the same source labels. A refusal is a returned message; no value
 * means go ahead.
 */
#include "chat/models/ai_chat_attachment_rules.h"

#include "chat/models/ai_chat_attachments.h"
#include "chat/models/ai_chat_text.h"

#include <cmath>

#include <algorithm>
#include <initializer_list>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

// Both limits are also written out in the message texts below, so number and text must change
// together.
constexpr int kMaxImages = 6;
constexpr int kMaxItems = 10;

// An id below 1 counts as no file, the same as a missing id.
bool hasFileId(const files::UploadTask &task) { return task.fileId && *task.fileId >= 1; }

// The search is case-sensitive, so Latin needles are written in lower case and looked up in the
// lowered text.
bool hasAny(const QString &text, std::initializer_list<const char16_t *> needles) {
  return std::any_of(needles.begin(), needles.end(), [&](const char16_t *n) { return text.contains(QStringView(n)); });
}

}  // namespace

// Adds the new names to those already attached; reaching a limit is allowed. With 4 images, 2 more
// pass, while 3 more make 7 and are refused. The image limit is tested first, so its message wins
// when both are exceeded.
std::optional<QString> aiChatSelectionLimitMessage(const QStringList &existingNames, AiChatFilePickerKind kind,
                                                   const QStringList &newNames) {
  const auto images = [](const QStringList &names) {
    return int(std::count_if(names.begin(), names.end(), [](const QString &n) { return isAiChatImageFileName(n); }));
  };
  // The image picker's names all count as images, whatever their extension; for other kinds the
  // file name decides.
  const int newImages = kind == AiChatFilePickerKind::image ? int(newNames.size()) : images(newNames);
  if (images(existingNames) + newImages > kMaxImages) return QStringLiteral("每轮最多添加 6 张图片");
  if (existingNames.size() + newNames.size() > kMaxItems) return QStringLiteral("每轮文件和图片共限 10 项");
  return std::nullopt;
}

// Maps a raw error to a readable text by substring tests. The first match returns, so the order of
// the blocks decides what an error with several marks becomes: one that names both 413 and a
// timeout is reported as too large.
QString aiChatAttachmentFailureReason(const files::UploadTask &task) {
  const bool sheet = _isAiChatSpreadsheetAttachment(task.file.name);
  // A file id means the upload itself got through, so the fallback then speaks of processing
  // instead of uploading.
  const QString fallback = !hasFileId(task)
                               ? (sheet ? QStringLiteral("表格上传失败，请重试") : QStringLiteral("上传失败，请重试"))
                               : QStringLiteral("附件处理失败，可重新处理。");
  const QString raw = task.error.value_or(QString()).trimmed();
  if (raw.isEmpty()) return fallback;
  const QString low = raw.toLower();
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
    return kit::texts::signInAgain();
  }
  // This block and the next apply to spreadsheets; the same words on another file type go on to
  // the later tests.
  if (sheet && (hasAny(low, {u"corrupt", u"invalid biff", u"invalid ole", u"invalid workbook", u"cannot read workbook",
                             u"failed to parse workbook"}) ||
                hasAny(raw, {u"文件已损坏", u"表格无法读取"}))) {
    return QStringLiteral("表格内容无法读取，请确认文件未损坏后重试");
  }
  if (sheet && (hasAny(low, {u"unsupported file type", u"unsupported extension", u"unsupported format"}) ||
                raw.contains(u"不支持该文件格式"))) {
    return QStringLiteral("当前表格格式无法处理，请另存为 XLSX 或 CSV 后重试");
  }
  // Must stay ahead of the filter for technical words, which would reduce these errors to the
  // fallback: "HTTP 503" is answered here, while "HTTP 404" runs on and gets the fallback.
  if (hasAny(low, {u"http 5", u"status code: 5", u"status code 5", u"server error", u"internal server"}) ||
      hasAny(raw, {u"服务器请求失败", u"服务端错误", u"后端错误"})) {
    return QStringLiteral("服务器暂时无法处理，请稍后重试");
  }
  // An unrecognised error is shown as it came only if it is a single line of at most 120
  // characters without technical words.
  if (raw.size() > 120 || raw.contains(u'\n')) return fallback;
  if (hasAny(low, {u"traceback", u"stack trace", u"exception:", u"sqlstate", u"/srv/", u"/var/", u"context_id",
                   u"session_id", u"diagnosticid", u"http ", u"status code", u"endpoint", u"backend", u"server error",
                   u"internal server"})) {
    return fallback;
  }
  return raw;
}

// Failed uploads are searched in a pass of their own before missing ids, so with one file
// uploading and a later one failed the user reads the failure, not a request to wait. A failed
// task that has a file id does not block by its status. The pointers must not be null; an empty
// list gives no message.
std::optional<QString> aiChatAttachmentBlockingMessage(const QList<std::shared_ptr<const files::UploadTask>> &tasks,
                                                       const std::function<bool(const files::UploadTask &)> &isAvailable) {
  if (tasks.size() > kMaxItems) return QStringLiteral("每轮最多添加 10 个附件");
  for (const auto &task : tasks) {
    if (task->status == files::UploadStatus::failed && !hasFileId(*task)) return aiChatAttachmentFailureReason(*task);
  }
  for (const auto &task : tasks) {
    if (!hasFileId(*task)) return QStringLiteral("附件处理中，请稍后发送");
  }
  // An empty function skips the availability test.
  if (isAvailable) {
    for (const auto &task : tasks) {
      if (!isAvailable(*task)) return QStringLiteral("附件已不可用，请移除后重新上传");
    }
  }
  return std::nullopt;
}

namespace {

// The queue detail also splits a finished status by this separator, so joining and splitting must
// share it.
const QString kJoin = QStringLiteral(" \u00B7 ");

QString lowerTrimmed(const QString &text) { return text.trimmed().toLower(); }

// The colon belongs to the prefix: "personal:7" matches, "personalised" does not.
bool isPersonalContext(const QString &id) {
  const QString low = lowerTrimmed(id);
  return low == u"personal" || low.startsWith(u"personal:");
}

// A missing result and a missing status both become an empty string, which matches no status word
// in the comparisons below.
QString resultStatus(const std::optional<files::UploadTaskResult> &result) {
  return result ? lowerTrimmed(result->status.value_or(QString())) : QString();
}

QString resultCategory(const std::optional<files::UploadTaskResult> &result) {
  return result ? result->categoryPath.value_or(QString()).trimmed() : QString();
}

}  // namespace

AiChatUploadTaskView aiChatUploadTaskViewOf(const files::UploadTask &task) {
  AiChatUploadTaskView view;
  view.uploadRequestId = task.uploadRequestId;
  view.fileName = task.file.name;
  for (auto it = task.uploadFields.cbegin(); it != task.uploadFields.cend(); ++it) view.uploadFields.insert(it.key(), it.value());
  return view;
}

// Without a result the view keeps its default values, so the source lookup can still run.
AiChatUploadResultView aiChatUploadResultViewOf(const std::optional<files::UploadTaskResult> &result) {
  AiChatUploadResultView view;
  if (!result) return view;
  view.fileName = result->name.value_or(QString());
  view.category = result->categoryPath.value_or(QString());
  view.raw = result->response;
  return view;
}

namespace {

// Drops blank parts so that no separator is left dangling; callers may pass an empty string for a
// part they lack.
QString joined(const QStringList &parts) {
  QStringList kept;
  for (const QString &part : parts) {
    if (!part.trimmed().isEmpty()) kept << part;
  }
  return kept.join(kJoin);
}

}  // namespace

// A failed or uploading task speaks for itself. Otherwise the result's status comes first and the
// task's own status is the last resort, so a completed upload whose result is still pending reads
// "等待处理".
QString aiChatAttachmentStatusDetail(const files::UploadTask &task, const std::optional<files::UploadTaskResult> &result) {
  using files::UploadStatus;
  if (task.status == UploadStatus::failed) return aiChatAttachmentFailureReason(task);
  if (task.status == UploadStatus::uploading) {
    // NaN would pass through clamp unchanged and cannot be turned into a whole number, so progress
    // that is not finite shows as 0. A progress of 0.456 reads "上传中 46%".
    const double progress = std::isfinite(task.progress) ? std::clamp(task.progress, 0.0, 1.0) : 0.0;
    return QStringLiteral("上传中 ") + QString::number(qint64(std::round(progress * 100))) + u'%';
  }
  const QString s = resultStatus(result);
  if (s == u"pending") return QStringLiteral("等待处理");
  if (s == u"processing") return kit::texts::processing();
  if (s == u"completed") {
    const QString category = resultCategory(result);
    return joined({category.isEmpty() ? QString() : QStringLiteral("分类：") + category, QStringLiteral("处理完成")});
  }
  switch (task.status) {
    case UploadStatus::pending:
      return QStringLiteral("等待上传");
    case UploadStatus::processing: return kit::texts::processing();
    case UploadStatus::completed:
      return QStringLiteral("处理完成");
    default:
      return {};
  }
}

// A known explicit source wins; an unknown or blank one falls back to the storage space. The
// origin counts only within the cloud space: "ai_result" there gives "云盘·AI 成果", but with a blank
// space the label is empty.
QString aiChatAttachmentSourceLabel(const QString &originType, const QString &storageSpace, const QString &explicitSource) {
  const QString source = lowerTrimmed(explicitSource);
  if (source == u"local_upload") return QStringLiteral("本地上传");
  if (source == u"environmental_archive") return QStringLiteral("环保档案 AI");
  if (source == u"cloud") return QStringLiteral("云盘");
  const QString space = lowerTrimmed(storageSpace);
  if (space == u"environmental_archive" || space == u"archive") return QStringLiteral("环保档案 AI");
  if (space != u"cloud") return {};
  const QString origin = lowerTrimmed(originType);
  if (origin == u"chat_upload") return QStringLiteral("本地上传");
  if (origin == u"ai_result") return QStringLiteral("云盘·AI 成果");
  return QStringLiteral("云盘");
}

QString aiChatUploadTaskAttachmentSourceLabel(const files::UploadTask &task,
                                              const std::optional<files::UploadTaskResult> &result) {
  const QHash<QString, QString> contract = _aiChatTaskAttachmentSourceContract(aiChatUploadTaskViewOf(task), aiChatUploadResultViewOf(result));
  // A key absent from the contract yields an empty string, which the label rules treat as unknown.
  return aiChatAttachmentSourceLabel(contract.value(QStringLiteral("origin_type")),
                                     contract.value(QStringLiteral("storage_space")),
                                     contract.value(QStringLiteral("attachment_source")));
}

QString aiChatAttachmentQueueDetail(const files::UploadTask &task, const std::optional<files::UploadTaskResult> &result,
                                    const QString &contextId, const QString &workspaceName) {
  using files::UploadStatus;
  QString place;
  if (isPersonalContext(contextId)) {
    place = QStringLiteral("个人");
  } else if (!workspaceName.trimmed().isEmpty()) {
    place = QStringLiteral("组织：") + workspaceName.trimmed();
  } else {
    place = QStringLiteral("当前组织");
  }
  const QString status = aiChatAttachmentStatusDetail(task, result);
  // A failure is shown alone, without workspace or source.
  if (task.status == UploadStatus::failed) return status;
  const QString source = aiChatUploadTaskAttachmentSourceLabel(task, result);
  if (!source.isEmpty()) {
    QStringList parts{place, QStringLiteral("来源：") + source};
    const QString category = resultCategory(result);
    // The category is shown for this source alone. The loop below removes it from the status, so
    // it neither appears twice here nor slips in for other sources: a cloud file reads "当前组织 ·
    // 来源：云盘 · 处理完成".
    if (source == u"环保档案 AI" && !category.isEmpty()) parts << QStringLiteral("分类：") + category;
    for (const QString &segment : status.split(kJoin)) {
      if (!segment.startsWith(u"分类：")) parts << segment;
    }
    return joined(parts);
  }
  // The status already carries a category, so no placeholder is added.
  if (status.contains(u"分类：")) return place + kJoin + status;
  const QString s = resultStatus(result);
  // Either side still at work counts as recognising, even when the upload is completed and only
  // the result is pending. A personal file waiting to upload reads "个人 · 分类：识别中 · 等待上传".
  const bool recognising = task.status == UploadStatus::pending || task.status == UploadStatus::uploading ||
                           task.status == UploadStatus::processing || s == u"pending" || s == u"processing";
  return joined({place, recognising ? QStringLiteral("分类：识别中") : QStringLiteral("分类：未分类"), status});
}

QString _aiChatAttachmentStatusLabel(const QString &status) {
  const QString s = lowerTrimmed(status);
  if (s == u"pending" || s == u"queued") return QStringLiteral("等待处理");
  if (s == u"uploading") return QStringLiteral("上传中");
  if (s == u"processing") return kit::texts::processing();
  if (s == u"completed" || s == u"complete" || s == u"success" || s == u"succeeded") return QStringLiteral("处理完成");
  if (s == u"failed" || s == u"error") return kit::texts::processingFailed();
  // Accepts a status that is already a display label and returns it trimmed; an unknown word gives
  // an empty string, which callers leave out.
  static const QStringList kLabels{QStringLiteral("等待处理"), QStringLiteral("上传中"), QStringLiteral("处理中"),
                                   QStringLiteral("处理完成"), kit::texts::processingFailed()};
  if (kLabels.contains(status.trimmed())) return status.trimmed();
  return {};
}

QString aiChatMessageAttachmentMetadata(const AiChatMessageAttachment &a) {
  QStringList parts;
  const QString source = aiChatAttachmentSourceLabel(a.originType, a.storageSpace);
  if (!source.isEmpty()) parts << QStringLiteral("来源：") + source;
  const QString classification = a.classification.trimmed();
  // A known source other than the archive hides the classification, as in the queue detail.
  if (!classification.isEmpty() && (source.isEmpty() || source == u"环保档案 AI")) {
    // The placeholder needs some sign of a workspace or a status; an attachment with no metadata
    // at all yields an empty text.
    parts << QStringLiteral("分类：") + classification;
  } else if (source.isEmpty() && (!a.identityContextId.trimmed().isEmpty() || !a.workspaceName.trimmed().isEmpty() ||
                                  !a.workspaceId.trimmed().isEmpty() || !a.processingStatus.trimmed().isEmpty())) {
    const QString s = lowerTrimmed(a.processingStatus);
    const bool recognising = s == u"pending" || s == u"queued" || s == u"uploading" || s == u"processing";
    parts << (recognising ? QStringLiteral("分类：识别中") : QStringLiteral("分类：未分类"));
  }
  // Any one of the three marks makes it personal, and this comes before the name test so that "个人"
  // is not shown as an organisation. An id without a name gives just "组织".
  if (a.workspaceName.trimmed() == u"个人" || isPersonalContext(a.identityContextId) || isPersonalContext(a.workspaceId)) {
    parts << QStringLiteral("个人");
  } else if (!a.workspaceName.trimmed().isEmpty()) {
    parts << QStringLiteral("组织：") + a.workspaceName.trimmed();
  } else if (!a.workspaceId.trimmed().isEmpty()) {
    parts << QStringLiteral("组织");
  }
  const QString label = _aiChatAttachmentStatusLabel(a.processingStatus);
  if (!label.isEmpty()) parts << label;
  return parts.join(kJoin);
}

// No value means that processing runs without a measurable share, which differs from 0.0. A result
// of 45 percent gives 0.45, 0 percent gives no value, and anything above 100 is held at 1.0.
std::optional<double> _attachmentProgress(const files::UploadTask &task, const std::optional<files::UploadTaskResult> &result) {
  using files::UploadStatus;
  switch (task.status) {
    case UploadStatus::completed:
      return 1.0;
    case UploadStatus::failed:
      return 0.0;
    case UploadStatus::processing:
      if (result && result->progressPercent >= 1) return std::clamp(result->progressPercent, 0, 100) / 100.0;
      return std::nullopt;
    default:
      return std::isfinite(task.progress) ? std::clamp(task.progress, 0.0, 1.0) : 0.0;
  }
}

}  // namespace veltro::chat

/*
 * Turns a workflow into the short Chinese strings shown on its card. Text that comes from outside,
 * such as the status and error messages, passes through one filter that swaps technical or
 * plain-ASCII wording for a fixed sentence. The failure line builds on the status line, and the
 * subtitle builds on the file label. A declined project proposal, or a capability for the title,
 * is tested before the status or kind because it overrides them. The functions keep no state
 * beyond constant word lists, and the current time is passed in by the caller.
 */
#include "chat/models/ai_chat_workflow_card_text.h"

#include "foundation/text/date_time.h"
#include "foundation/text/text_patterns.h"
#include "chat/models/ai_chat_text.h"
#include "chat/models/ai_chat_workflow_results.h"

#include <QRegularExpression>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

// The checks run from cheap to costly and the first hit returns the fallback. The fallback is
// returned as given, neither filtered nor shortened, so callers must pass text that is already fit
// to show.
QString userFacingAiChatWorkflowCardText(const QString &raw, const QString &fallback) {
  const QString t = text::trimEcma(raw);
  if (t.isEmpty()) return fallback;
  // Words must be lower case, as they are compared with lowered text. They match as substrings:
  // "SQLSTATE[42000]" is caught by "sqlstate", and a longer word that merely contains an entry is
  // caught too. The space in "http " belongs to the entry.
  static const QStringList technical = {
      QStringLiteral("api"),       QStringLiteral("backend"),    QStringLiteral("context_id"), QStringLiteral("database"),
      QStringLiteral("endpoint"),  QStringLiteral("exception"),  QStringLiteral("http "),      QStringLiteral("json"),
      QStringLiteral("payload"),   QStringLiteral("python"),     QStringLiteral("response"),   QStringLiteral("server"),
      QStringLiteral("session_id"), QStringLiteral("sqlstate"),  QStringLiteral("stack trace"), QStringLiteral("traceback"),
      QStringLiteral("workflow_")};
  // Compared with the text as it stands, since Chinese characters have no letter case.
  static const QStringList internal = {QStringLiteral("内部错误"), QStringLiteral("后端"), QStringLiteral("堆栈"),
                                       QStringLiteral("数据库"),   QStringLiteral("服务端"), QStringLiteral("解析响应"),
                                       QStringLiteral("接口"),     QStringLiteral("错误码")};
  const QString lower = t.toLower();
  for (const QString &word : technical) {
    if (lower.contains(word)) return fallback;
  }
  for (const QString &word : internal) {
    if (t.contains(word)) return fallback;
  }
  // Matches when the whole text consists of ASCII and white space, the class running from the
  // first character to the very end. One Chinese character is enough to get past it: "Done" gives
  // the fallback, while "已完成 3 files" is kept.
  static const QRegularExpression ascii = text::ecmaRegex(QStringLiteral("^[\\x{00}-\\x{7F}") + text::kEcmaSpaceClass.toString() +
                                                          QStringLiteral("\\[\\]\\(\\)\\-_:;,.!?/\\\\]+\\z"));
  if (ascii.match(t).hasMatch()) return fallback;
  // Lengths are in UTF-16 units. A text of 80 is returned whole, and one of 81 is cut to 80 plus
  // the ellipsis, so the result is at most 81 long.
  if (t.size() > 80) return t.left(80) + QStringLiteral("…");
  return t;
}

QString _workflowStatusLabel(const AiChatWorkflow &w) {
  // Tested before the status, because a declined proposal still has an ordinary status that would
  // otherwise label it.
  if (w.isDeclinedProjectProposal()) return QStringLiteral("暂不分析");
  // There is no default branch, so a compiler can warn when a new status is added without a label.
  // A value outside the enum gives an empty label.
  switch (w.status) {
    case AiChatWorkflowStatus::ready: return QStringLiteral("待确认");
    case AiChatWorkflowStatus::registrationFailed: return QStringLiteral("连接失败");
    case AiChatWorkflowStatus::pollingFailed: return QStringLiteral("更新中断");
    case AiChatWorkflowStatus::queued: return QStringLiteral("排队中");
    case AiChatWorkflowStatus::running: return QStringLiteral("进行中");
    case AiChatWorkflowStatus::waitingUser: return QStringLiteral("等待补充");
    case AiChatWorkflowStatus::quotaRequired: return QStringLiteral("额度不足");
    case AiChatWorkflowStatus::reviewCodeRequired: return QStringLiteral("审核码");
    case AiChatWorkflowStatus::completed: return kit::texts::done();
    case AiChatWorkflowStatus::failed: return QStringLiteral("未完成");
    case AiChatWorkflowStatus::cancelled: return kit::texts::cancelled();
  }
  return {};
}

namespace {
// The sentences used when the workflow's own status text is empty or filtered out. A new status
// needs an entry here as well as in the label switch above.
QString statusFallback(AiChatWorkflowStatus status) {
  switch (status) {
    case AiChatWorkflowStatus::ready: return QStringLiteral("等待开始");
    case AiChatWorkflowStatus::registrationFailed: return QStringLiteral("任务尚未登记");
    case AiChatWorkflowStatus::pollingFailed: return QStringLiteral("进度更新已停止");
    case AiChatWorkflowStatus::queued: return QStringLiteral("任务已提交");
    case AiChatWorkflowStatus::running: return QStringLiteral("正在处理");
    case AiChatWorkflowStatus::waitingUser: return QStringLiteral("需要补充信息");
    case AiChatWorkflowStatus::quotaRequired: return QStringLiteral("当前没有环评智审额度");
    case AiChatWorkflowStatus::reviewCodeRequired: return QStringLiteral("请输入有效审核码");
    case AiChatWorkflowStatus::completed: return QStringLiteral("处理完成");
    case AiChatWorkflowStatus::failed: return QStringLiteral("处理未完成");
    case AiChatWorkflowStatus::cancelled: return QStringLiteral("任务已取消");
  }
  return {};
}
}  // namespace

QString _workflowStatusText(const AiChatWorkflow &w) {
  if (w.isDeclinedProjectProposal()) return QStringLiteral("已选择暂不分析");
  // A proposal waiting for an answer gets a question as its fallback, since the plain status
  // sentence would not tell the user that a decision is expected.
  if (w.isAwaitingProjectConfirmation()) {
    return userFacingAiChatWorkflowCardText(w.statusText, QStringLiteral("附件已就绪，是否创建分析项目？"));
  }
  return userFacingAiChatWorkflowCardText(w.statusText, statusFallback(w.status));
}

// The job itself reports success here, so the status alone cannot reveal the problem; the result
// has to be inspected as well. Other kinds are not judged by this test.
bool aiChatWorkflowHasIncompleteResult(const AiChatWorkflow &w) {
  return w.kind == AiChatWorkflowKind::spreadsheet && w.status == AiChatWorkflowStatus::completed &&
         !aiChatWorkflowHasUsableResult(w);
}

// The order sets the priority. A completed job without a usable result is reported first, then an
// error message, whose technical wording is replaced by a request to retry. Without an error
// message the line falls back to the status text.
QString _workflowFailureText(const AiChatWorkflow &w) {
  if (aiChatWorkflowHasIncompleteResult(w)) return QStringLiteral("未生成可用结果，请重试。");
  if (!w.errorMessage.trimmed().isEmpty()) return userFacingAiChatWorkflowCardText(w.errorMessage, QStringLiteral("处理未完成，请重试。"));
  return _workflowStatusText(w);
}

QString _workflowTimingText(const AiChatWorkflow &w, const QDateTime &now) {
  QStringList parts;
  if (w.createdAt.isValid()) {
    // Both instants are held in UTC, also the one named localNow, so the difference does not
    // depend on the machine's time zone.
    const QDateTime localNow = now.toUTC();
    const QDateTime created = w.createdAt.toUTC();
    // A creation time ahead of this clock, as when server and client clocks differ, drops the
    // elapsed part instead of showing a negative time.
    if (localNow >= created) {
      const qint64 minutes = created.secsTo(localNow) / 60;
      const qint64 hours = minutes / 60;
      // Whole minutes, rounded down. 3725 seconds give 62 minutes and 1 hour, and 62 - 60 leaves
      // 2, shown as "已用时 1小时2分钟".
      parts << (hours == 0 ? QStringLiteral("已用时 %1分钟").arg(minutes)
                           : QStringLiteral("已用时 %1小时%2分钟").arg(hours).arg(minutes - 60 * hours));
    }
  }
  if (w.updatedAt.isValid()) {
    const QTime t = time::toUtc8(w.updatedAt).time();
    // The clock time is taken at UTC+8. Minutes are padded to two digits and hours are not, giving
    // "9:05".
    parts << QStringLiteral("更新 %1:%2").arg(t.hour()).arg(t.minute(), 2, 10, QLatin1Char('0'));
  }
  return parts.isEmpty() ? QStringLiteral("进度自动更新") : parts.join(QStringLiteral(" · "));
}

QString _workflowFileLabel(const QList<AiChatWorkflowFile> &files) {
  if (files.isEmpty()) return QStringLiteral("附件");
  // Data typed into the conversation is represented by one file with id 0 and this exact name. It
  // is no real file, so the label is empty and the subtitle can leave it out.
  if (files.size() == 1 && files.first().fileId == 0 && files.first().name.trimmed() == u"对话内联数据") return {};
  const QString first = aiChatDisplayFileName(files.first().name);
  if (files.size() == 1) return first;
  // The count covers the named file too: three files read as the first name followed by "等 3 个文件".
  return QStringLiteral("%1 等 %2 个文件").arg(first).arg(files.size());
}

QString _workflowHeaderSubtitle(const AiChatWorkflow &w) {
  const QString label = _workflowFileLabel(w.files);
  // A workflow with a capability is placed by its project, others by their workspace. The
  // separator appears only when both halves have text, so a missing half leaves no stray dot.
  const QString second = (w.capability ? w.projectName : w.workspaceName).trimmed();
  if (!label.isEmpty() && !second.isEmpty()) return label + QStringLiteral("  ·  ") + second;
  return label.isEmpty() ? second : label;
}

QString aiChatWorkflowCardTitle(const AiChatWorkflow &w) {
  if (w.capability) return QStringLiteral("机动车尾气排放分析");
  switch (w.kind) {
    case AiChatWorkflowKind::eiaReview: return QStringLiteral("环评智审");
    case AiChatWorkflowKind::documentGeneration: return QStringLiteral("文档生成");
    case AiChatWorkflowKind::presentationGeneration: return QStringLiteral("演示文稿");
    // The spreadsheet kind leaves the switch for the title below, which thus also serves a value
    // outside the enum.
    case AiChatWorkflowKind::spreadsheet: break;
  }
  return QStringLiteral("表格处理");
}

QString aiChatSpreadsheetActionLabel(AiChatSpreadsheetAction action) {
  switch (action) {
    case AiChatSpreadsheetAction::analyze: return QStringLiteral("智能分析");
    case AiChatSpreadsheetAction::fill: return QStringLiteral("智能填表");
    case AiChatSpreadsheetAction::custom: break;
  }
  return QStringLiteral("自定义处理");
}

AiChatPresentationOutline aiChatPresentationOutline(const Json &outline) {
  AiChatPresentationOutline out;
  const Json *slides = outline.is_object() ? json::find(outline, "slides") : nullptr;
  if (slides == nullptr || !slides->is_array()) return out;
  // Counts the entries of the array, including those skipped below for having no title or not
  // being objects. With 10 slides and the second untitled, the count is 10 and the titles come
  // from slides 1, 3, 4 and 5.
  out.slideCount = int(slides->size());
  for (const Json &slide : *slides) {
    if (!slide.is_object()) continue;
    const QString title = json::toText(json::find(slide, "title")).trimmed();
    if (!title.isEmpty()) out.titles << title;
    if (out.titles.size() == 4) break;
  }
  return out;
}

}  // namespace veltro::chat

/*
 * Reads the archive overview reply of the service into plain value types and turns their codes
 * into the Chinese sentences shown to the user. Data comes in through
 * EnvironmentalArchiveOverview::fromJson, which unwraps the reply and hands each list entry to the
 * fromJson of its type. Those readers accept several spellings of a key and fill in defaults, so
 * the display methods can work on the stored fields alone. The display methods are const and
 * compute their text at each call from fixed tables and the fields. Raw error messages are
 * searched for known words but are not returned as text.
 */
#include "archive/models/archive_overview.h"

#include "foundation/text/text_patterns.h"

#include <algorithm>

namespace veltro::archive {

using namespace archive_readers;

namespace {

// Looks a value up under several spellings, in the order given, so an earlier spelling wins when a
// reply carries two. A key that is present but null does not stop the search; use hasKey where a
// null must count as present.
const Json *alias(const Json &map, std::initializer_list<std::string_view> keys) { return json::firstNonNull(map, keys); }

// True for a key whose value is null too, which is what sets it apart from alias.
bool hasKey(const Json &map, std::string_view key) { return json::find(map, key) != nullptr; }

// A count that is missing or can't be read as a number becomes 0, and completionSummary then
// leaves out the parts that need a positive count.
qint64 countOf(const Json &summary, std::string_view key) { return _readInt(json::find(summary, key)).value_or(0); }

// A shorter list is joined whole, and an empty one gives an empty string, by which
// completionSummary knows to drop the part.
QString firstThree(const QStringList &texts) { return texts.mid(0, 3).join(u'、'); }

// The type is UTF-16 so that it compares with a QString directly; the three texts are UTF-8 and
// need QString::fromUtf8 before use.
struct IssueTexts {
  const char16_t *type;
  const char *title;
  const char *detail;
  const char *impact;
};

// The reference points into static storage, so it stays valid after the call. An issue type
// matches whatever its case and outer blanks: " Duplicate " finds the entry "duplicate".
const IssueTexts &issueTextsOf(const QString &issueType) {
  static const IssueTexts table[] = {
      {u"integrity_missing", "原件需要校验", "暂时无法校验是否重复或属于同一版本", "重复资料和版本关系暂时无法自动核对"},
      {u"duplicate", "发现相同内容", "这两份资料内容相同，尚未确认保留关系", "尚未确定应保留哪一份资料"},
      {u"conflict", "可能是不同版本", "两份同名资料内容不同，尚未确认版本关系", "尚未确定哪一份是当前有效版本"},
      {u"parse_failed", "内容解析失败", "当前无法读取正文", "正文内容暂时无法用于归档和检索"},
      {u"missing", "资料缺失", "当前记录显示所需资料尚未提供", "相关档案结论可能不完整"},
      {u"expired", "资料已过期", "当前记录显示资料已超过有效期", "继续使用前需要核对资料有效性"},
      {u"unlinked", "资料关系待确认", "当前尚未确认这份资料与其他资料的关系", "相关资料暂时不能按关系一起查找"},
      {u"superseded", "资料已有新版本", "当前记录显示已有更新版本", "使用时应优先核对更新版本"},
  };
  // Kept out of the table because it is the answer for an unknown or empty type, not an entry to
  // be matched.
  static const IssueTexts other{u"", "资料需要核对", "具体问题尚未查明，需要进一步核对", "这项资料需要进一步核对"};
  const QString key = issueType.trimmed().toLower();
  for (const IssueTexts &entry : table) {
    if (key == QStringView(entry.type)) return entry;
  }
  return other;
}

// The first matching word decides. A reason that holds both "实体索引" and "台账" gets the sentence
// about searching, so the order of the tests matters.
QString legacyCompletionText(const QString &reason) {
  if (reason.contains(u"实体索引")) return QStringLiteral("分类已生成，但部分内容暂时不能搜索。");
  if (reason.contains(u"台账")) return QStringLiteral("已有整理结果，但部分结论暂时不能查看完整出处。");
  if (reason.contains(u"证据缓存")) return QStringLiteral("分类已生成，但部分引用暂时不能查看原文。");
  return QStringLiteral("已有部分整理结果，其余内容需要核查。");
}

// Codes match exactly, case included. No result means the code has no sentence of its own, and
// recoveryDetail goes on to look at the stage and the state.
std::optional<QString> errorCodeText(const QString &code) {
  static const std::pair<const char16_t *, const char *> table[] = {
      {u"AnalysisWaitInterrupted", "原件和已读取内容已保留，分析结果尚未返回。"},
      {u"WorkerReloadInterrupted", "服务更新中断了处理，原件和已完成进度已保留。"},
      {u"DocumentParseFailed", "文件内容未能读取，尚未完成整理。"},
      {u"ArchiveModelUnavailable", "已读取文件内容，智能整理尚未完成。"},
      {u"ArchiveNamingResultInvalid", "内容已读取，分类和摘要已保留，文件命名尚未完成。"},
      {u"EntityExtractionIncomplete", "原件与已读取内容可查看，部分资料关联尚待核实。"},
      {u"ArchiveEvidenceIncomplete", "文件内容已读取，原文证据尚未完整保存。"},
      {u"StrongModelPoolUnavailable", "智能整理服务当时不可用，原件和处理记录已保留。"},
  };
  for (const auto &[name, text] : table) {
    if (code == QStringView(name)) return QString::fromUtf8(text);
  }
  return std::nullopt;
}

}  // namespace

// ---- ArchiveLogicalView ----

ArchiveLogicalView ArchiveLogicalView::fromJson(const Json &map) {
  ArchiveLogicalView view;
  view.viewId = _text(alias(map, {"id", "viewId", "view_id"}));
  view.title = _text(alias(map, {"title", "name"}), QStringLiteral("资料视图"));
  view.count = _readInt(alias(map, {"count", "materialCount", "fileCount"})).value_or(0);
  view.subtitle = _text(alias(map, {"subtitle", "summary", "description"}));
  view.revision = _readInt(alias(map, {"revision"})).value_or(0);
  view.parentId = _nullableText(alias(map, {"parentId", "parent_id"}));
  // Limits the depth to 1 or 2: an absent depth or 0 becomes 1, and 5 becomes 2. The limit is
  // applied to the 64-bit value before the cast, so a huge number can't wrap when narrowed to int.
  view.depth = int(std::clamp<qint64>(_readInt(alias(map, {"depth"})).value_or(1), 1, 2));
  view.sortOrder = _readInt(alias(map, {"sortOrder", "sort_order"})).value_or(0);
  return view;
}

// ---- ArchiveDirectoryTask ----

ArchiveDirectoryTask ArchiveDirectoryTask::fromJson(const Json &map) {
  ArchiveDirectoryTask task;
  task.status = _text(alias(map, {"status"}));
  task.stage = _text(alias(map, {"stage"}));
  task.errorMessage = _text(alias(map, {"errorMessage", "error_message"}));
  task.changeSummary = _map(alias(map, {"changeSummary", "change_summary"}));
  task.errorCode = _text(alias(map, {"errorCode", "error_code"}));
  return task;
}

// Stages are compared exactly. An unknown or empty stage falls through to the last text, so a new
// stage from the service still shows something.
QString ArchiveDirectoryTask::stageLabel() const {
  if (stage == u"analyzing") return QStringLiteral("正在分析关系");
  if (stage == u"planning") return QStringLiteral("正在规划目录");
  if (stage == u"auditing" || stage == u"publishing") return QStringLiteral("正在整理结果");
  if (stage == u"completed") return QStringLiteral("目录已更新");
  if (stage == u"failed") return QStringLiteral("整理未完成");
  return QStringLiteral("正在汇总资料");
}

// The message is searched for known words only under the one planning code; any other code gives
// the "cause unknown" sentence. A message that names both a timeout and a changed file set is
// reported as a timeout, since that test comes first.
QString ArchiveDirectoryTask::failureSummary() const {
  if (!isFailed()) return {};
  if (errorCode != u"DIRECTORY_PLAN_FAILED") return QStringLiteral("目录整理未完成，原因尚未查明。");
  if (errorMessage.contains(u"时限") || errorMessage.contains(u"timeout"))
    return QStringLiteral("目录整理超时，本次整理未完成。");
  if (errorMessage.contains(u"集合已变化") || errorMessage.contains(u"快照"))
    return QStringLiteral("整理期间资料发生变化，本次未更新目录。");
  return QStringLiteral("本次目录整理未完成。");
}

// Empty unless the task is completed and brought a summary. With 2 directories, 10 files covered,
// 1 pending and nothing else, the text is "已形成 2 个目录，整理 10 份资料；1 份资料仍待确认".
QString ArchiveDirectoryTask::completionSummary() const {
  if (!isCompleted() || changeSummary.empty()) return {};
  const qint64 created = countOf(changeSummary, "newDirectoryCount");
  const qint64 covered = countOf(changeSummary, "coveredFileCount");
  const qint64 pending = countOf(changeSummary, "pendingFileCount");
  const qint64 reassigned = countOf(changeSummary, "reassignedFileCount");
  const QString added = firstThree(_stringList(json::find(changeSummary, "addedDirectories")));
  const QString merged = firstThree(_stringList(json::find(changeSummary, "mergedOrRemovedDirectories")));
  QStringList renamed;
  for (const Json &renaming : _mapList(json::find(changeSummary, "renamedDirectories")).mid(0, 3))
    renamed << _text(json::find(renaming, "from")) + QStringLiteral(" → ") + _text(json::find(renaming, "to"));

  // This part is there even when both counts are 0; the parts after it are added only when they
  // have something to say.
  QStringList parts{QStringLiteral("已形成 %1 个目录，整理 %2 份资料").arg(created).arg(covered)};
  if (!added.isEmpty()) parts << QStringLiteral("新增：") + added;
  if (!merged.isEmpty()) parts << QStringLiteral("合并：") + merged;
  if (!renamed.isEmpty()) parts << QStringLiteral("重命名：") + renamed.join(u'、');
  if (reassigned > 0) parts << QStringLiteral("%1 份资料已重新归属").arg(reassigned);
  if (pending > 0) parts << QStringLiteral("%1 份资料仍待确认").arg(pending);
  return parts.join(u'；');
}

// ---- ArchiveProcessingTask ----

ArchiveProcessingTask ArchiveProcessingTask::fromJson(const Json &map) {
  ArchiveProcessingTask task;
  task.fileId = _readInt(alias(map, {"fileId", "file_id"}));
  // Present even as null decides; only an absent flag means the current task.
  if (const Json *current = json::find(map, "isCurrent")) task.isCurrent = _readBool(current);
  task.contentAvailable = _readBool(alias(map, {"contentAvailable"}));
  task.contentStatusText = _text(alias(map, {"contentStatusText"}));
  task.taskId = _text(alias(map, {"id", "taskId", "task_id"}));
  task.title = _text(alias(map, {"title", "fileName", "file_name"}), QStringLiteral("资料处理"));
  // The state has to be set before the recoverable flag, which is derived from it when the reply
  // is silent.
  task.state = archiveProcessingStateOf(_text(alias(map, {"status", "state", "processingStatus"})));
  task.failureReason =
      _text(alias(map, {"failureReason", "failure_reason", "errorMessage", "error_message", "error"}));
  // If the reply has one of these keys, even as null, the reply decides and the state is not
  // consulted. Without them a failed task is recoverable and a ready one is not, while a failed
  // task with "canRetry": false is not recoverable.
  if (hasKey(map, "recoverable") || hasKey(map, "canRetry") || hasKey(map, "can_retry")) {
    task.recoverable = _readBool(alias(map, {"recoverable", "canRetry", "can_retry"}));
  } else {
    task.recoverable = task.state == ArchiveProcessingState::failed || task.state == ArchiveProcessingState::partial ||
                       task.state == ArchiveProcessingState::cancelled;
  }
  task.errorCode = _text(alias(map, {"errorCode", "error_code"}));
  task.stage = _text(alias(map, {"stage"}));
  return task;
}

// Explains what is left open, in fixed sentences. The failure reason and the code choose among
// them but are not shown themselves. An empty result means there is nothing to explain.
QString ArchiveProcessingTask::recoveryDetail() const {
  const bool details = !failureReason.isEmpty() || !errorCode.isEmpty();
  // There is no default case: partial and failed leave the switch for the closer look below, and
  // the other states return inside it. Queued, running, waiting and ready tasks speak up only when
  // a reason or a code came along, while cancelled and unknown ones do so regardless.
  switch (state) {
    case ArchiveProcessingState::queued:
    case ArchiveProcessingState::uploading:
    case ArchiveProcessingState::processing:
    case ArchiveProcessingState::recovering:
      return details ? QStringLiteral("处理尚未结束，完整结果仍待更新。") : QString();
    case ArchiveProcessingState::awaitingConfirmation:
      return details ? QStringLiteral("有待确认的内容，最终结果尚未确认。") : QString();
    case ArchiveProcessingState::ready:
      return details ? QStringLiteral("完成情况仍需核实。") : QString();
    case ArchiveProcessingState::cancelled:
      return QStringLiteral("本次处理已停止，未完成的步骤尚未继续处理。");
    case ArchiveProcessingState::unknown:
      return QStringLiteral("尚未确认任务是否完成。");
    case ArchiveProcessingState::partial:
    case ArchiveProcessingState::failed:
      break;
  }
  // From the most specific to the most general: this code needs the reason text to choose its
  // sentence, then come the codes with a fixed sentence, then the stage, and last a general text
  // for the state.
  if (errorCode == u"LegacyFalseCompletion") return legacyCompletionText(failureReason);
  if (const std::optional<QString> text = errorCodeText(errorCode)) return *text;
  if (stage == u"evidence_failed") return QStringLiteral("部分引用暂时不能查看原文。");
  return state == ArchiveProcessingState::partial ? QStringLiteral("还有内容未处理，原因尚未查明。")
                                                  : QStringLiteral("失败原因尚未查明。");
}

// ---- ArchiveIssue ----

ArchiveIssue ArchiveIssue::fromJson(const Json &map) {
  ArchiveIssue issue;
  issue.issueId = _text(alias(map, {"id", "issueId", "issue_id"}));
  issue.issueType = _text(alias(map, {"type", "issueType", "issue_type"}));
  issue.title = _text(alias(map, {"title"}), QStringLiteral("资料需要处理"));
  issue.detail = _text(alias(map, {"detail", "description", "summary"}));
  issue.severity = _text(alias(map, {"severity", "riskLevel"}));
  issue.fileId = _readInt(alias(map, {"fileId", "file_id"}));
  issue.relatedFileId = _readInt(alias(map, {"relatedFileId", "related_file_id"}));
  issue.fileName = _text(alias(map, {"fileName", "file_name"}));
  issue.originalName = _text(alias(map, {"originalName", "original_name"}));
  issue.size = _readInt(alias(map, {"size", "byteSize", "byte_size"})).value_or(0);
  // A review that is not an object is ignored. The issue then counts as unreviewed, and the
  // display methods use the built-in texts.
  if (const Json *review = alias(map, {"review"}); review && review->is_object()) issue.review = _map(review);
  issue.status = _text(alias(map, {"status"}));
  return issue;
}

// The title sent by the service is shown only for a reviewed issue. An unreviewed issue of type
// "duplicate" reads "发现相同内容" whatever title it came with.
QString ArchiveIssue::displayTitle() const {
  return review ? title : QString::fromUtf8(issueTextsOf(issueType).title);
}

// Unlike the title, the detail has no default when read, so a reviewed issue with a blank detail
// still needs the built-in text.
QString ArchiveIssue::displayDetail() const {
  if (review && !detail.trimmed().isEmpty()) return detail;
  return QString::fromUtf8(issueTextsOf(issueType).detail);
}

// The impact comes from the table for reviewed issues as well, as the reply's own wording is not
// read for it.
QString ArchiveIssue::displayImpact() const { return QString::fromUtf8(issueTextsOf(issueType).impact); }

// An original name of blanks counts as none, and the stored file name is used instead.
QString ArchiveIssue::displayFileName() const {
  const QString original = originalName.trimmed();
  return original.isEmpty() ? fileName.trimmed() : original;
}

// Goes through ArchiveMaterial::fromJson so that the material gets the same treatment as one read
// from a reply. The processing status is fixed to "ready" and does not reflect the issue's own
// status; an issue without a file id passes a null id.
ArchiveMaterial ArchiveIssue::material() const {
  return ArchiveMaterial::fromJson(Json{{"id", fileId ? Json(*fileId) : Json(nullptr)},
                                        {"name", json::str(displayFileName())},
                                        {"originalName", json::str(originalName)},
                                        {"size", size},
                                        {"processingStatus", "ready"}});
}

QList<ArchiveEvidenceAnchor> ArchiveIssue::reviewEvidence() const {
  QList<ArchiveEvidenceAnchor> anchors;
  if (!review) return anchors;
  for (const Json &anchor : _mapList(json::find(*review, "anchors"))) anchors << ArchiveEvidenceAnchor::fromJson(anchor);
  return anchors;
}

QString ArchiveIssue::reviewSuggestion() const { return review ? _text(json::find(*review, "suggestion")) : QString(); }

QString ArchiveIssue::reviewState() const { return review ? _text(json::find(*review, "state")) : QString(); }

// Takes nothing but a JSON true: the string "true", the number 1 or a missing review all mean not
// stale.
bool ArchiveIssue::isStale() const {
  const Json *stale = review ? json::find(*review, "stale") : nullptr;
  return stale && stale->is_boolean() && stale->get<bool>();
}

// The type is compared without regard to case or outer blanks, but the review state has to be
// exactly "unreadable". Either one is enough.
bool ArchiveIssue::isInternalProcessing() const {
  const QString type = issueType.trimmed().toLower();
  return type == u"unlinked" || type == u"unclassified" || type == u"classification_pending" ||
         type == u"parse_failed" || reviewState() == u"unreadable";
}

// ---- ArchiveConclusion ----

ArchiveConclusion ArchiveConclusion::fromJson(const Json &map) {
  ArchiveConclusion conclusion;
  conclusion.title = _text(alias(map, {"title"}), QStringLiteral("资料结论"));
  conclusion.summary = _text(alias(map, {"summary", "conclusion", "statement"}));
  conclusion.fileId = _readInt(alias(map, {"fileId", "file_id"}));
  conclusion.fileName = _text(alias(map, {"fileName", "file_name"}));
  // Handed to each locator as its fallback file id, 0 when the conclusion names no file.
  const qint64 fallback = conclusion.fileId.value_or(0);
  for (const Json &locator : _mapList(json::find(map, "evidence")))
    conclusion.evidence << EvidenceLocator::fromJson(locator, fallback);
  // The single "locator" is read only when the "evidence" list yielded nothing, so a reply that
  // carries both does not show the same place twice.
  if (conclusion.evidence.isEmpty()) {
    if (const Json *locator = json::find(map, "locator"); locator && locator->is_object())
      conclusion.evidence << EvidenceLocator::fromJson(_map(locator), fallback);
  }
  return conclusion;
}

// ---- ArchiveGovernanceSuggestion ----

ArchiveGovernanceSuggestion ArchiveGovernanceSuggestion::fromJson(const Json &map) {
  ArchiveGovernanceSuggestion suggestion;
  const Json *source = alias(map, {"material", "file"});
  // With neither "material" nor "file" present, the suggestion's own object is read as the
  // material. The copy is needed because the next steps add keys to it, and the reply is const.
  Json material = _map(source ? source : &map);
  // Fills in from the suggestion what the material lacks, without overwriting a key that is there,
  // even as null. For {"file": {"id": 7}, "fileName": "a.pdf"} the material becomes {"id": 7,
  // "fileId": null, "name": "a.pdf"}.
  if (!hasKey(material, "fileId")) {
    const Json *fileId = alias(map, {"fileId", "file_id"});
    material["fileId"] = fileId ? *fileId : Json(nullptr);
  }
  if (!hasKey(material, "name")) {
    const Json *name = alias(map, {"fileName", "file_name", "name"});
    material["name"] = name ? *name : Json(nullptr);
  }
  suggestion.material = ArchiveMaterial::fromJson(material);
  suggestion.reason = _text(alias(map, {"reason", "explanation"}));
  suggestion.confirmationKind = _text(alias(map, {"confirmationKind", "confirmation_kind"}));
  suggestion.adjustmentStatus = _text(alias(map, {"adjustmentStatus", "adjustment_status"}));
  return suggestion;
}

bool ArchiveGovernanceSuggestion::isAdjusting() const {
  const QString status = adjustmentStatus.trimmed().toLower();
  return status == u"pending" || status == u"running";
}

// Tries the kind first, so a historical import gets its fixed sentence even when a reason came
// with it; then the reason itself, and last a general text.
QString ArchiveGovernanceSuggestion::confirmationReason() const {
  if (confirmationKind == u"historical_import") return QStringLiteral("历史资料的归档结果尚未确认");
  // A technical key assignment ("field_name = ...") is not a reason to show.
  static const QRegularExpression technical =
      text::ecmaRegex(QStringLiteral("[a-z]+_[a-z_]+") + text::kEcmaSpace.toString() + QStringLiteral("*="));
  const QString trimmed = reason.trimmed();
  // One assignment anywhere in the text rejects the whole reason: "file_type = report" is replaced
  // by the general sentence. "type = report" is kept, because the pattern asks for an underscore
  // in the name.
  if (!trimmed.isEmpty() && !technical.match(trimmed).hasMatch()) return trimmed;
  return QStringLiteral("AI 整理后的归档结果需要确认");
}

// ---- ArchiveRecognitionException ----

ArchiveRecognitionException ArchiveRecognitionException::fromJson(const Json &map) {
  // An entry without a readable file id is kept, with the id 0.
  return {_readInt(alias(map, {"fileId", "file_id"})).value_or(0)};
}

// ---- EnvironmentalArchiveOverview ----

EnvironmentalArchiveOverview EnvironmentalArchiveOverview::fromJson(const Json &answer) {
  // Both wrappers are optional: {"data": {"overview": {...}}}, {"overview": {...}} and the bare
  // overview lead to the same result.
  const Json page = _map(alias(answer, {"data"}) ? alias(answer, {"data"}) : &answer);
  const Json *inner = alias(page, {"overview"});
  const Json overview = inner ? _map(inner) : page;

  EnvironmentalArchiveOverview result;
  // Each list is read on its own and keeps the order of the reply, so an absent list leaves its
  // field empty without affecting the others.
  for (const Json &item : _mapList(alias(overview, {"recent", "recentFiles"})))
    result.recent << ArchiveMaterial::fromJson(item);
  for (const Json &item : _mapList(alias(overview, {"logicalViews", "logical_views", "views", "directories"})))
    result.logicalViews << ArchiveLogicalView::fromJson(item);
  for (const Json &item :
       _mapList(alias(overview, {"pendingConfirmations", "pending_confirmations", "confirmations"})))
    result.pendingConfirmations << ArchiveGovernanceSuggestion::fromJson(item);
  for (const Json &item : _mapList(alias(overview, {"tasks", "processingTasks"})))
    result.processingTasks << ArchiveProcessingTask::fromJson(item);
  for (const Json &item : _mapList(alias(overview, {"issues", "materialIssues"})))
    result.issues << ArchiveIssue::fromJson(item);
  for (const Json &item : _mapList(alias(overview, {"conclusions", "evidenceLedger"})))
    result.conclusions << ArchiveConclusion::fromJson(item);
  // An empty task object is treated like an absent one and leaves the field unset; otherwise a
  // task with blank fields would be taken for a real one, and stageLabel would report it as
  // gathering files.
  if (const Json task = _map(alias(overview, {"directoryTask"})); !task.empty())
    result.directoryTask = ArchiveDirectoryTask::fromJson(task);
  for (const Json &item : _mapList(alias(overview, {"recognitionExceptions", "recognition_exceptions"})))
    result.recognitionExceptions << ArchiveRecognitionException::fromJson(item);
  return result;
}

}  // namespace veltro::archive

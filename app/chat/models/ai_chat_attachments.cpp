// Attachments of a chat question.

#include "chat/models/ai_chat_attachments.h"

#include "account/models/user_info.h"
#include "chat/models/ai_chat_text.h"

#include <QRegularExpression>
#include <array>

namespace veltro::chat {

namespace {

// The first value of these keys in the map or in any map nested in it.
const Json *findDeep(const Json &map, std::initializer_list<std::string_view> keys, int depth = 0) {
  // A key at the current level wins over the same key deeper down, and nested maps are searched
  // depth first. Values that are not maps, arrays included, end the descent, so a key inside a
  // list of maps is not found. The limit bounds the recursion at depths 0 to 16.
  if (!map.is_object() || depth > 16) return nullptr;
  if (const Json *direct = json::firstNonNull(map, keys)) return direct;
  for (const auto &[key, value] : map.items()) {
    if (const Json *nested = findDeep(value, keys, depth + 1)) return nested;
  }
  return nullptr;
}

// The part after the last dot in lower case: "Plan.v2.PDF" gives "pdf". A name without a dot, or
// one ending in a dot, gives an empty string, which matches no extension list in kind().
QString extensionOf(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

}  // namespace

bool canUseAiChatAttachments(const account::UserInfo *user) {
  if (user == nullptr) return false;
  const auto context = user->identityContextOrNull();
  if (!context || context->contextId().trimmed().isEmpty() || context->isExternalAuthorization()) return false;
  return context->isPersonalContext() || context->isWorkContext();
}

bool aiChatUploadTaskMatchesContext(const QString &sessionId, const QString &contextId,
                                    const AiChatUploadTaskView &task,
                                    const std::optional<QString> &knownTaskContextId,
                                    const QSet<QString> &chatTaskIds) {
  const QString context = contextId.trimmed();
  if (context.isEmpty()) return false;
  // An unknown context (no value) does not refuse the task here; the session checks below then
  // decide alone.
  if (knownTaskContextId && knownTaskContextId->trimmed() != context) return false;
  const QString taskSession = task.uploadFields.value(QStringLiteral("chat_session_id")).trimmed();
  if (taskSession.isEmpty()) return chatTaskIds.contains(task.uploadRequestId);
  const QString session = sessionId.trimmed();
  // A blank current session cannot claim a task that was made for a session, so an upload of
  // another conversation does not slip into a new, still unsaved one.
  return !session.isEmpty() && session == taskSession;
}

// Works in two passes: first the values that were really given, from the upload fields and then
// from the server's file record, and after that the defaults that go with the attachment source. A
// local upload with no other field ends up with cloud, none, on_demand and chat_upload beside its
// source.
QHash<QString, QString> _aiChatTaskAttachmentSourceContract(const AiChatUploadTaskView &task,
                                                            const AiChatUploadResultView &result) {
  struct Key {
    const char *snake;
    const char *camel;
  };
  static constexpr std::array<Key, 5> kKeys = {{{"storage_space", "storageSpace"},
                                                {"learning_mode", "learningMode"},
                                                {"parse_policy", "parsePolicy"},
                                                {"origin_type", "originType"},
                                                {"attachment_source", "attachmentSource"}}};
  const Json *newFile = json::find(result.raw, "newFile");
  QHash<QString, QString> out;
  for (const Key &key : kKeys) {
    const QString name = QString::fromLatin1(key.snake);
    QString value = task.uploadFields.value(name).trimmed();
    // The upload's own field outranks the server record. Only the record's value is lower-cased; a
    // field is kept as it was sent, apart from trimming.
    if (value.isEmpty() && newFile != nullptr) value = json::toText(json::firstNonNull(*newFile, {key.snake, key.camel})).trimmed().toLower();
    if (!value.isEmpty()) out.insert(name, value);
  }
  const QString source = task.uploadFields.value(QStringLiteral("attachment_source")).trimmed();
  const auto fill = [&out](const char *key, const char *value) {
    // Fills gaps only, so a value found in the first pass survives the defaults.
    if (!out.contains(QLatin1String(key))) out.insert(QLatin1String(key), QLatin1String(value));
  };
  if (source == u"local_upload") {
    fill("storage_space", "cloud");
    fill("learning_mode", "none");
    fill("parse_policy", "on_demand");
    fill("origin_type", "chat_upload");
  } else if (source == u"cloud") {
    fill("storage_space", "cloud");
    fill("learning_mode", "none");
    fill("parse_policy", "on_demand");
  } else if (source == u"environmental_archive") {
    // Written with insert and not with fill: for an archive source the storage space is forced,
    // even when the fields or the record gave another one. The two lines after it still only fill
    // gaps.
    out.insert(QStringLiteral("storage_space"), QStringLiteral("environmental_archive"));
    fill("learning_mode", "preprocessed");
    fill("parse_policy", "preprocess");
  }
  return out;
}

// Content type and extension are both consulted, and the order of the tests matters. An xlsx file
// reported as application/zip must be caught by its extension as a spreadsheet, and a docx
// likewise as a document, before the zip test would call them archives.
AiAttachmentKind AiAttachmentDescriptor::kind() const {
  // Drops parameters, so "text/csv; charset=utf-8" is compared as "text/csv".
  const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
  const QString ext = extensionOf(displayName);
  static const QStringList kSheets = {QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("xlsm"), QStringLiteral("xlsb"),
                                      QStringLiteral("csv"), QStringLiteral("tsv"),  QStringLiteral("ods")};
  static const QStringList kDocs = {QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx"),
                                    QStringLiteral("txt"), QStringLiteral("md"),  QStringLiteral("markdown")};
  if (type.contains(u"spreadsheet") || type.contains(u"excel") || type == u"text/csv" ||
      type == u"text/tab-separated-values" || kSheets.contains(ext)) {
    return AiAttachmentKind::spreadsheet;
  }
  if (type == u"application/pdf" || type.contains(u"wordprocessingml") || type == u"application/msword" ||
      kDocs.contains(ext)) {
    return AiAttachmentKind::document;
  }
  if (type.contains(u"zip") || ext == u"zip") return AiAttachmentKind::archive;
  return AiAttachmentKind::other;
}

bool AiAttachmentDescriptor::isEiaCandidate() const {
  static const QRegularExpression kEia(QStringLiteral("环评|环境影响|报告书|报告表|eia"),
                                       QRegularExpression::CaseInsensitiveOption);
  // The pattern may match in the name, the content type or the name of an archive entry, so a zip
  // with a neutral name counts when a file listed inside it is named like a report.
  const QString joined = (QStringList{displayName, contentType} + archiveEntryNames).join(u' ');
  return kEia.match(joined).hasMatch();
}

AiAttachmentDescriptor buildAiChatAttachmentDescriptor(const AiChatUploadTaskView &task,
                                                       const AiChatUploadResultView &result) {
  AiAttachmentDescriptor d;
  d.displayName = aiChatDisplayFileName(result.fileName, aiChatDisplayFileName(task.fileName));
  // Searched at any nesting level within findDeep's limit, because the type may sit in the result
  // itself or in a record inside it.
  if (const Json *type = findDeep(result.raw, {"content_type", "mime_type", "detected_content_type", "mime"})) {
    d.contentType = json::toText(type).trimmed();
  }
  d.classification = result.category.trimmed();
  if (const Json *entries = findDeep(result.raw, {"archive_entries", "archive_files", "entries"});
      entries != nullptr && entries->is_array()) {
    for (const Json &entry : *entries) {
      // An entry may be a map with a name or path, or plain text; blank names are dropped.
      const QString name = entry.is_object() ? json::toText(json::firstNonNull(entry, {"name", "path"})) : json::toText(&entry);
      if (!name.trimmed().isEmpty()) d.archiveEntryNames << name.trimmed();
    }
  }
  return d;
}

const AiAttachmentAction &AiAttachmentAction::of(AiAttachmentActionId id) {
  using I = AiAttachmentActionId;
  // Indexed by the enum's numeric value, so the rows must stay in the order of
  // AiAttachmentActionId; a row out of place would give a button another action's prompt. The
  // table is built once, and the returned reference stays valid for the rest of the run.
  static const std::array<AiAttachmentAction, 8> kCatalogue = {{
      {I::summarize, QStringLiteral("archive_search"), QStringLiteral("阅读总结"), QStringLiteral("阅读这些资料，提炼重点并标明依据。"), false},
      {I::analyzeSpreadsheet, QStringLiteral("spreadsheet"), QStringLiteral("智能分析"), QStringLiteral("分析表格的数据质量、变化趋势和异常，并给出清晰结论。"), false},
      {I::fillSpreadsheet, QStringLiteral("spreadsheet"), QStringLiteral("智能填表"), QStringLiteral("按照我的要求填写这份表格。"), true},
      {I::createChart, QStringLiteral("chart"), QStringLiteral("生成图表"), QStringLiteral("根据表格数据生成合适的图表，并解释主要发现。"), false},
      {I::customSpreadsheet, QStringLiteral("spreadsheet"), QStringLiteral("自定义处理"), QStringLiteral("按照我的要求处理这份表格。"), true},
      {I::eiaReview, QStringLiteral("eia_review"), QStringLiteral("环评智审"), QStringLiteral("对这份环评资料进行环评智审。"), false},
      {I::createDocument, QStringLiteral("document_generation"), QStringLiteral("编制文档"), QStringLiteral("根据这些资料编制文档。"), true},
      {I::createPresentation, QStringLiteral("presentation_generation"), QStringLiteral("生成演示文稿"), QStringLiteral("根据这些资料制作演示文稿。"), true},
  }};
  return kCatalogue.at(static_cast<std::size_t>(id));
}

QList<AiAttachmentAction> suggestAiAttachmentActions(const QList<AiAttachmentDescriptor> &descriptors,
                                                     const QList<AiCapability> &capabilities) {
  QList<AiAttachmentAction> out;
  // Needed before the all_of below, which is true for an empty list and would offer spreadsheet
  // actions without a file.
  if (descriptors.isEmpty()) return out;
  const auto counts = [&](const char *id) {
    return std::any_of(capabilities.begin(), capabilities.end(),
                       [&](const AiCapability &c) { return c.id == QLatin1String(id) && c.isUsable(); });
  };
  using I = AiAttachmentActionId;
  const bool allSheets = std::all_of(descriptors.begin(), descriptors.end(), [](const AiAttachmentDescriptor &d) {
    return d.kind() == AiAttachmentKind::spreadsheet;
  });
  // A pure spreadsheet question gets its own set and returns at once. One document among the
  // sheets makes allSheets false, and the general suggestions below apply instead. They are also
  // reached when the spreadsheet capability is not usable.
  if (allSheets && counts("spreadsheet")) {
    out << AiAttachmentAction::of(I::analyzeSpreadsheet) << AiAttachmentAction::of(I::fillSpreadsheet);
    if (counts("chart")) out << AiAttachmentAction::of(I::createChart);
    out << AiAttachmentAction::of(I::customSpreadsheet);
    return out;
  }
  const bool someReadable = std::any_of(descriptors.begin(), descriptors.end(), [](const AiAttachmentDescriptor &d) {
    return d.kind() == AiAttachmentKind::document || d.kind() == AiAttachmentKind::archive;
  });
  // Judged apart from someReadable, so a file of another kind whose name matches the pattern can
  // still bring up the EIA action.
  const bool someEia = std::any_of(descriptors.begin(), descriptors.end(),
                                   [](const AiAttachmentDescriptor &d) { return d.isEiaCandidate(); });
  if (someReadable && counts("archive_search")) out << AiAttachmentAction::of(I::summarize);
  if (someEia && counts("eia_review")) out << AiAttachmentAction::of(I::eiaReview);
  if (someReadable && (counts("document_generation") || counts("presentation_generation"))) {
    out << AiAttachmentAction::of(I::createDocument) << AiAttachmentAction::of(I::createPresentation);
  }
  return out;
}

AiChatWorkflowFileKind recognizeAiChatWorkflowFileKind(const AiChatWorkflowFile &file) {
  AiAttachmentDescriptor d;
  // Only the name is filled in, so kind() decides by extension alone here, and isEiaCandidate() by
  // the name alone.
  d.displayName = file.name.trimmed();
  const AiAttachmentKind kind = d.kind();
  if (kind == AiAttachmentKind::spreadsheet) return AiChatWorkflowFileKind::spreadsheet;
  // Comes before both EIA tests, so a photo named or classified like a report starts no review.
  if (isAiChatImageFileName(d.displayName)) return AiChatWorkflowFileKind::other;
  // The service's classification is a path such as "环评报告/报告书"; it outranks the name.
  AiAttachmentDescriptor classified;
  // The classification is put in the name's place so that isEiaCandidate() tests it with the same
  // pattern as file names.
  classified.displayName = file.classification.trimmed();
  if (!classified.displayName.isEmpty() && classified.isEiaCandidate()) return AiChatWorkflowFileKind::eiaReport;
  // The weaker case: "环评说明.docx" with a blank classification becomes a candidate, while a file of
  // kind other with such a name falls through to other.
  if ((kind == AiAttachmentKind::document || kind == AiAttachmentKind::archive) && d.isEiaCandidate()) {
    return AiChatWorkflowFileKind::eiaCandidate;
  }
  return AiChatWorkflowFileKind::other;
}

QList<AiChatWorkflow> detectAiChatWorkflows(const QList<AiChatWorkflowFile> &files, const QString &messageId,
                                            const QString &prompt) {
  QList<AiChatWorkflow> cards;
  const QString owner = messageId.trimmed().isEmpty() ? QStringLiteral("message") : messageId.trimmed();
  // Taken once, so the cards of one question share the same creation time.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (qsizetype i = 0; i < files.size(); ++i) {
    const AiChatWorkflowFile &file = files.at(i);
    AiChatWorkflowKind kind;
    switch (recognizeAiChatWorkflowFileKind(file)) {
      case AiChatWorkflowFileKind::spreadsheet:
        kind = AiChatWorkflowKind::spreadsheet;
        break;
      case AiChatWorkflowFileKind::eiaReport:
      case AiChatWorkflowFileKind::eiaCandidate:
        kind = AiChatWorkflowKind::eiaReview;
        break;
      case AiChatWorkflowFileKind::other:
        // Continues the for loop, not the switch: the file gets no card, and kind is not read
        // without a value.
        continue;
    }
    AiChatWorkflow card;
    // For message "m1", file 42 in first place and an EIA review this gives "m1_eiaReview_42_0".
    // The index counts skipped files too, and it keeps the ids apart when one file id occurs twice
    // in a question.
    card.id = QStringList{owner, aiChatWorkflowKindName(kind), QString::number(file.fileId), QString::number(i)}.join(u'_');
    card.kind = kind;
    card.files = {file};
    card.status = AiChatWorkflowStatus::ready;
    card.recognitionPrompt = prompt.trimmed();
    // The creation time orders attempts of one lineage; a card made now is the newest.
    card.createdAt = now;
    card.updatedAt = now;
    cards << card;
  }
  return cards;
}

QList<AiAttachmentAction> scopeAiAttachmentActionsToCapability(const QList<AiAttachmentAction> &actions) {
  return actions;  // no capability is fixed in this product
}

}  // namespace veltro::chat

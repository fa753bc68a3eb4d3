#pragma once
// Attachments of a chat question: which uploads belong to it, what they are, and which actions the
// composer suggests for them.

#include "foundation/json/json.h"
#include "chat/models/ai_chat_models.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::account {
class UserInfo;
}

namespace veltro::chat {

// Whether the signed-in user may attach files: an identity context with content and an id, not an
// external authorization, and the personal or a work context.
[[nodiscard]] bool canUseAiChatAttachments(const account::UserInfo *user);

// An upload of the queue as far as the chat reads it.
struct AiChatUploadTaskView {
  QString uploadRequestId;
  QString fileName;
  QHash<QString, QString> uploadFields;  // extra fields sent with the upload ("chat_session_id", ...)
};

// The upload's result as far as the chat reads it.
struct AiChatUploadResultView {
  QString fileName;
  QString category;
  Json raw = Json::object();  // the result's raw map; "newFile" holds the server's file record
};

// Whether an upload belongs to the next question of this session. False for a blank context or a
// task the queue knows under another context. A task made for a session matches only that session.
// A task without a session matches only when the chat itself queued it (its upload request id is in
// `chatTaskIds`): other uploads of the context never become attachments of a chat question.
[[nodiscard]] bool aiChatUploadTaskMatchesContext(const QString &sessionId, const QString &contextId,
                                                  const AiChatUploadTaskView &task,
                                                  const std::optional<QString> &knownTaskContextId,
                                                  const QSet<QString> &chatTaskIds);

// "storage_space", "learning_mode", "parse_policy", "origin_type", "attachment_source", each only when
// not empty.
[[nodiscard]] QHash<QString, QString> _aiChatTaskAttachmentSourceContract(const AiChatUploadTaskView &task,
                                                                         const AiChatUploadResultView &result);

enum class AiAttachmentKind { spreadsheet, document, archive, other };

struct AiAttachmentDescriptor {
  QString displayName;
  QString contentType;
  QString classification;
  QStringList archiveEntryNames;

  [[nodiscard]] AiAttachmentKind kind() const;
  [[nodiscard]] bool isEiaCandidate() const;
};

[[nodiscard]] AiAttachmentDescriptor buildAiChatAttachmentDescriptor(const AiChatUploadTaskView &task,
                                                                     const AiChatUploadResultView &result);

enum class AiAttachmentActionId {
  summarize,
  analyzeSpreadsheet,
  fillSpreadsheet,
  createChart,
  customSpreadsheet,
  eiaReview,
  createDocument,
  createPresentation,
};

struct AiAttachmentAction {
  AiAttachmentActionId id;
  QString capabilityId;
  QString label;
  QString prompt;
  bool asksRequirement = false;

  [[nodiscard]] static const AiAttachmentAction &of(AiAttachmentActionId id);
  bool operator==(const AiAttachmentAction &) const = default;
};

[[nodiscard]] QList<AiAttachmentAction> suggestAiAttachmentActions(const QList<AiAttachmentDescriptor> &descriptors,
                                                                  const QList<AiCapability> &capabilities);
[[nodiscard]] QList<AiAttachmentAction> scopeAiAttachmentActionsToCapability(const QList<AiAttachmentAction> &actions);

// What a file of a question is to the chat's workflows. A spreadsheet by its extension; a confirmed
// EIA report when the service's classification names one; an EIA candidate when a document or an
// archive is named like one; anything else (images included) starts no workflow.
enum class AiChatWorkflowFileKind { spreadsheet, eiaReport, eiaCandidate, other };
[[nodiscard]] AiChatWorkflowFileKind recognizeAiChatWorkflowFileKind(const AiChatWorkflowFile &file);

// The local cards of a question's files: a spreadsheet card per spreadsheet, an EIA review card per
// EIA report or candidate. Card id: message id ("message" when blank), kind name, file id and the
// file's position in the question, joined with "_". Status ready, one file, the prompt to recognise
// with; everything else is filled in by registration.
[[nodiscard]] QList<AiChatWorkflow> detectAiChatWorkflows(const QList<AiChatWorkflowFile> &files,
                                                          const QString &messageId, const QString &prompt);

}  // namespace veltro::chat

#pragma once
// Document and presentation jobs of the AI service's artifact workflows ("/artifact-workflows"):
// a job with its generated files, and a page of jobs. Keys are read in camel case only, apart from
// "chat_session_id", "source_message_id" and "source_turn_id"; an unknown type or status word fails
// the reading (inside a page, the whole page).

#include "foundation/json/json.h"
#include "chat/models/ai_chat_models.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace veltro::chat {

enum class ArtifactWorkflowType { document, presentation };
enum class ArtifactWorkflowStatus { pendingConfirmation, queued, processing, waitingForUser, completed, failed, cancelled };

// "document"/"presentation"; "待确认", "排队", "处理中", "等待用户", "完成", "失败", "已取消".
[[nodiscard]] QString artifactWorkflowTypeWire(ArtifactWorkflowType type);
[[nodiscard]] QString artifactWorkflowStatusWire(ArtifactWorkflowStatus status);
// The value name ("pendingConfirmation", ...), as the chat's job view carries it.
[[nodiscard]] QString artifactWorkflowStatusName(ArtifactWorkflowStatus status);

struct ArtifactWorkflowArtifact {
  QString artifactId;
  QString kind;
  QString filename;
  QString mimeType;
  qint64 size = 0;
  QString sha256;  // lower case
  qint64 version = 0;

  [[nodiscard]] static ArtifactWorkflowArtifact fromJson(const Json &map);
};

struct ArtifactWorkflow {
  QString jobId;
  ArtifactWorkflowType workflowType = ArtifactWorkflowType::document;
  ArtifactWorkflowStatus status = ArtifactWorkflowStatus::queued;
  QString title;
  QString contextId;
  QString chatSessionId;
  QString sourceMessageId;
  QString sourceTurnId;
  QString ownerType;
  std::optional<qint64> organizationId;
  qint64 version = 0;
  qint64 attempt = 0;
  QString confirmationToken;
  std::optional<Json> outline;
  QList<ArtifactWorkflowArtifact> artifacts;
  QString errorCode;
  QString errorMessage;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> startedAt;
  std::optional<QDateTime> completedAt;

  // Throws AiChatFormatError "Unsupported artifact workflow type" / "... status", or for
  // "artifacts" that is not an array.
  [[nodiscard]] static ArtifactWorkflow fromJson(const Json &map);
  // The job as the chat's workflow card reads it.
  [[nodiscard]] AiArtifactWorkflowJobView toJobView() const;
};

struct ArtifactWorkflowPage {
  QList<ArtifactWorkflow> jobs;
  qint64 total = 0;

  [[nodiscard]] static ArtifactWorkflowPage fromJson(const Json &map);
};

struct ArtifactWorkflowDownload {
  QByteArray bytes;
  QString fileName;
  QString contentType;
};

// Whether a job started from this message or turn: a job that names neither matches every message.
[[nodiscard]] bool artifactWorkflowMatchesMessageOrigin(const ArtifactWorkflow &job, const QString &messageId,
                                                        const QString &turnId);

}  // namespace veltro::chat

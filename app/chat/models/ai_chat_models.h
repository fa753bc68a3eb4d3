#pragma once
// The AI chat's data model: messages and their parts, workflow cards, pending actions and
// capabilities. Readers of service rows accept camel-case and snake-case keys and never fail on
// missing members; the snapshot form (toJson) writes snake-case keys.

#include "foundation/json/json.h"
#include "chat/models/ai_chat_secondary_kb.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::chat {

enum class AiChatWorkflowStatus {
  ready,
  registrationFailed,
  pollingFailed,
  queued,
  running,
  waitingUser,
  quotaRequired,
  reviewCodeRequired,
  completed,
  failed,
  cancelled,
};
enum class AiChatWorkflowKind { eiaReview, spreadsheet, documentGeneration, presentationGeneration };
enum class AiChatSpreadsheetAction { analyze, fill, custom };
enum class AiChatDeterministicCapability { vehicleEmissionsV102 };

[[nodiscard]] QString aiChatWorkflowStatusName(AiChatWorkflowStatus status);
[[nodiscard]] std::optional<AiChatWorkflowStatus> aiChatWorkflowStatusByName(const QString &name);
[[nodiscard]] QString aiChatWorkflowKindName(AiChatWorkflowKind kind);
[[nodiscard]] std::optional<AiChatWorkflowKind> aiChatWorkflowKindByName(const QString &name);
[[nodiscard]] QString aiChatSpreadsheetActionName(AiChatSpreadsheetAction action);
[[nodiscard]] std::optional<AiChatSpreadsheetAction> aiChatSpreadsheetActionByName(const QString &name);
// "vehicle_emissions_v102".
[[nodiscard]] QString aiChatDeterministicCapabilityName(AiChatDeterministicCapability capability);
[[nodiscard]] std::optional<AiChatDeterministicCapability> aiChatDeterministicCapabilityByName(const QString &name);

// A row that a reader refuses (an unsupported workflow type or capability).
class AiChatFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AiChatWorkflowFile {
  qint64 fileId = 0;  // 0 for data taken from the conversation
  QString name;
  QString classification;

  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static AiChatWorkflowFile fromJson(const Json &row);
  bool operator==(const AiChatWorkflowFile &) const = default;
};

struct AiChatWorkflowArtifact {
  QString name;
  std::optional<qint64> fileId;
  QString artifactId;
  QString downloadUrl;
  QString contentType;
  std::optional<qint64> size;

  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static AiChatWorkflowArtifact fromJson(const Json &row);
  bool operator==(const AiChatWorkflowArtifact &) const = default;
};

// Extension, size and declared content type of a result file are among the allowed ones.
[[nodiscard]] bool isSafeAiChatWorkflowArtifactMetadata(const AiChatWorkflowArtifact &artifact);
// The service's own hosts that workflow result links may point to (a setting of the deployment:
// the hosts of the service, AI and web addresses).
[[nodiscard]] QStringList aiChatServiceHosts();
// A link to an EIA review result on the service's own sites: https, no user information, a host of
// the service or of the brand domain (the web host without "www.") or one of its subdomains, and a
// path under "/eia_review/" or "/eia-review/".
[[nodiscard]] bool isOfficialVeltroEiaResultUri(const QString &link);

struct AiChatWorkflow {
  QString id;
  AiChatWorkflowKind kind = AiChatWorkflowKind::spreadsheet;
  QList<AiChatWorkflowFile> files;
  AiChatWorkflowStatus status = AiChatWorkflowStatus::ready;
  double progress = 0;
  QString statusText;
  std::optional<AiChatDeterministicCapability> capability;
  QString serverStatus;
  QString progressStage;
  QString projectName;
  QString externalProjectId;
  QString recognitionPrompt;
  int registrationAttempts = 0;
  std::optional<QDateTime> nextRegistrationAttemptAt;
  int retryGeneration = 0;
  std::optional<AiChatSpreadsheetAction> spreadsheetAction;
  QString requirement;
  QString taskId;
  QString contextId;
  QString chatSessionId;
  QString workspaceId;
  QString workspaceName;
  QString eiaProjectId;
  int artifactVersion = 0;
  int attempt = 0;
  QList<AiChatWorkflowArtifact> artifacts;
  Json charts = Json::array();  // chart descriptions, read by the chart cards
  QString resultSummary;
  QString resultFileName;
  qint64 resultFileId = 0;
  QString confirmationToken;
  Json outline = Json::object();
  QString errorMessage;
  QDateTime createdAt;
  QDateTime updatedAt;

  struct Changes {
    std::optional<QString> chatSessionId;
    bool clearNextRegistrationAttemptAt = false;
    std::optional<QString> contextId;
    std::optional<QString> errorMessage;
    std::optional<QList<AiChatWorkflowFile>> files;
    std::optional<QDateTime> nextRegistrationAttemptAt;
    std::optional<double> progress;
    std::optional<QString> recognitionPrompt;
    std::optional<int> registrationAttempts;
    std::optional<QString> requirement;
    std::optional<int> retryGeneration;
    std::optional<AiChatSpreadsheetAction> spreadsheetAction;
    std::optional<AiChatWorkflowStatus> status;
    std::optional<QString> statusText;
    std::optional<QString> workspaceId;
    std::optional<QString> workspaceName;
  };
  // A copy with the given fields; id, kind, task id and creation time stay; updatedAt is now.
  [[nodiscard]] AiChatWorkflow copyWith(const Changes &changes) const;

  [[nodiscard]] double normalizedProgress() const;
  [[nodiscard]] bool isAwaitingProjectConfirmation() const;
  [[nodiscard]] bool isDeclinedProjectProposal() const;
  [[nodiscard]] bool isTerminal() const;
  [[nodiscard]] bool shouldPollForServerUpdates() const;
  [[nodiscard]] QList<AiChatWorkflowArtifact> downloadableArtifacts() const;

  // A card from a server row of the workflow endpoint. Throws AiChatFormatError for an unsupported
  // workflow type or deterministic capability.
  [[nodiscard]] static AiChatWorkflow fromBackendJson(const Json &row, const QString &stableId = {});
  // The snapshot form (snake-case keys) and back; fromJson throws AiChatFormatError like above.
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static AiChatWorkflow fromJson(const Json &row);
};

// A document or presentation job of the artifact workflow service, as far as the chat shows it.
struct AiArtifactWorkflowJobView {
  QString id;
  bool isDocument = false;
  // pendingConfirmation, queued, processing, waitingForUser, completed, failed, cancelled
  QString status;
  double progress = 0;
  QString title;
  QString contextId;
  QString chatSessionId;
  int artifactVersion = 0;
  int attempt = 0;
  QString confirmationToken;
  Json outline = Json::object();
  QString errorMessage;
  QDateTime createdAt;
  QDateTime updatedAt;
  QList<AiChatWorkflowArtifact> artifacts;
};
[[nodiscard]] AiChatWorkflow aiChatWorkflowFromArtifactWorkflow(const AiArtifactWorkflowJobView &job,
                                                                const QString &chatSessionId = {},
                                                                const QString &stableId = {},
                                                                const QString &workspaceName = {});

[[nodiscard]] bool isAiChatWorkflowAttemptNewer(const AiChatWorkflow &candidate, const AiChatWorkflow &current);
[[nodiscard]] QString aiChatWorkflowAttemptLineageKey(const AiChatWorkflow &workflow);
[[nodiscard]] QList<AiChatWorkflow> latestAiChatWorkflowAttempts(const QList<AiChatWorkflow> &cards);
[[nodiscard]] QList<AiChatWorkflow> _deduplicateWorkflows(const QList<AiChatWorkflow> &cards);

struct AiChatMessageAttachment {
  qint64 fileId = 0;
  QString fileName;
  bool isImage = false;
  QString classification;
  QString identityContextId;
  QString workspaceId;
  QString workspaceName;
  QString processingStatus;
  QString storageSpace;  // "cloud", "environmental_archive", ...
  QString originType;

  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static AiChatMessageAttachment fromJson(const Json &row);
};

struct AiChatExecutionTimelineStep {
  QString id;
  QString kind;
  QString label;
  QString status;
  QString startedAt;
  QString finishedAt;
};

struct AiChatExecutionTimelinePart {
  QString status;
  QString startedAt;
  QString finishedAt;
  qint64 durationMs = 0;
  int sourceCount = 0;
  int artifactCount = 0;
  QList<AiChatExecutionTimelineStep> steps;

  [[nodiscard]] QString headerLabel() const;
};

struct AiChatArtifactPart {
  qint64 fileId = 0;
  QString name;
  QString mimeType = QStringLiteral("application/octet-stream");
  std::optional<qint64> size;
  QString status = QStringLiteral("ready");
  QStringList actions;
};

struct AiChatCitationPart {
  QString title;
  QString canonicalUrl;
  QString displayDomain;
};

struct AiChatMessagePart {
  QString id;
  QString type;  // "artifact", "citation", "execution_timeline"
  std::optional<AiChatArtifactPart> artifact;
  std::optional<AiChatCitationPart> citation;
  std::optional<AiChatExecutionTimelinePart> timeline;

  // std::nullopt for a part of an unknown type or without its body.
  [[nodiscard]] static std::optional<AiChatMessagePart> fromJson(const Json &row);
  [[nodiscard]] Json toJson() const;
};

// A number no message had before: every new message and every change of one takes the next, so a
// view may keep what it measured of a message under (id, revision).
[[nodiscard]] quint64 nextChatMessageRevision();

struct ChatMessage {
  QString id;
  quint64 revision = nextChatMessageRevision();  // not stored; copies keep it with their content
  bool isUser = false;
  QDateTime timestamp;
  QString turnId;
  QString branchId;
  QString visibleText;
  QStringList thinkingSummaries;
  bool thinkingVisible = false;
  bool serverPersisted = false;
  QList<AiChatMessageAttachment> attachments;
  QList<AiChatWorkflow> workflows;
  QList<AiChatMessagePart> parts;
  // Knowledge-base metadata of the answer as the service sent it, and what the answer sections read
  // of it. The sections start open when there is something to warn about or to show.
  Json answerMetadata = Json::object();
  QList<SecondaryKbActiveItem> secondaryKbActiveItems;
  QList<AnswerCitationBasisItem> citationBasisItems;
  bool citationBasisExpanded = false;
  bool secondaryKbExpanded = false;

  void applyAnswerMetadata(const Json &metadata);
  // After a change of any field: the views measure the message again.
  void touch() { revision = nextChatMessageRevision(); }

  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static ChatMessage fromJson(const Json &row);
};

struct AiChatPendingAction {
  QString actionId;
  QString actionKey;
  QString contextId;
  QString sessionId;
  QString turnId;
  QString summary;
  qint64 version = 0;
  bool requiresTouchConfirmation = false;
  Json raw = Json::object();

  // An action of an "action_required" event or of the pending list; std::nullopt without an id.
  [[nodiscard]] static std::optional<AiChatPendingAction> fromJson(const Json &row);
};

struct AiCapability {
  QString id;
  QString name;
  bool enabled = false;
  bool operationalAvailable = false;
  bool workflowReady = false;

  [[nodiscard]] bool isUsable() const { return enabled && operationalAvailable && workflowReady; }
  [[nodiscard]] static std::optional<AiCapability> fromJson(const Json &row);
};

}  // namespace veltro::chat

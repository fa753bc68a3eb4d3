#pragma once
// The account and identity context the chat works for, and the small types its state objects share.

#include "account/providers/session_state.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace veltro::chat {

// Where the inline editor picks more files from.
enum class AiChatAttachmentPickSource { localImage, localFile, cloudDrive, environmentalArchive };

// The account the chat works for; the composition root hands it over whenever the account state
// changes.
struct AiChatAccount {
  std::optional<QString> token;  // none or empty when signed out
  QString contextId;             // the identity context, trimmed
  QString accountKey;            // stable key of the signed-in user (snapshots are kept per key and context)
  // The account state's status; none: authenticated with a token, unauthenticated without one.
  std::optional<account::AuthStatus> status;
  // The current organization workspace (its identity context, id and name) and the signed-in
  // user's organization name, which label the workspace of a context.
  QString workspaceContextId;
  QString workspaceId;
  QString workspaceName;
  QString organizationDisplayName;
  // Whether the signed-in user may attach files in the context (canUseAiChatAttachments).
  bool canUseAttachments = false;
  bool operator==(const AiChatAccount &) const = default;
  // Same token, context and user: a change of anything else is no identity change.
  [[nodiscard]] bool sameIdentity(const AiChatAccount &other) const {
    return token == other.token && contextId == other.contextId && accountKey == other.accountKey;
  }
  [[nodiscard]] account::AuthStatus effectiveStatus() const;
};

struct AiChatWorkspaceMetadata {
  QString id;
  QString name;
  bool operator==(const AiChatWorkspaceMetadata &) const = default;
};

// Which conversation the chat shows when it opens: the one of its local snapshot, or, under
// resumeLatest, the latest session of the list when the snapshot holds none.
enum class AiChatEntrySessionPolicy { keepLocal, resumeLatest };

struct AiChatIdentityContextRequest {
  QString contextId;
  quint64 generation = 0;
};

struct AiChatIdentityContextGuard {
  QString contextId;
  quint64 generation = 0;
  [[nodiscard]] AiChatIdentityContextRequest currentRequest() const { return {contextId, generation}; }
  [[nodiscard]] bool accepts(const AiChatIdentityContextRequest &request) const {
    return request.generation == generation;
  }
};

enum class AiChatLifecycleState { resumed, inactive, paused, hidden, detached };

}  // namespace veltro::chat

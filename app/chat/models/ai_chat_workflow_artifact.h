#pragma once
// A result file of an AI chat workflow as downloaded, and the check that its bytes may be offered
// to the user.

#include <QByteArray>
#include <QString>

namespace veltro::chat {

// The result of a validated workflow artifact download: the file's bytes (1 byte to 128 MiB, already
// checked by isSafeAiChatWorkflowArtifactPayload).
struct AiChatWorkflowArtifactDownload {
  QByteArray bytes;
};

inline constexpr qint64 kAiChatWorkflowArtifactMaxBytes = 134217728;  // 128 MiB

// Whether downloaded bytes may be offered to the user: the name's extension is one of the result
// types, the size is 1..128 MiB, the content type (before ";", trimmed, lower case) is one allowed
// for the extension, and the bytes carry that type's own signature (or, for text types, look like
// plain text and not a page, script or program). Never fails.
[[nodiscard]] bool isSafeAiChatWorkflowArtifactPayload(const QByteArray &bytes, const QString &contentType,
                                                       const QString &fileName);

}  // namespace veltro::chat

#pragma once
// The records of the upload queue and of the server's upload history: one UploadTask per queued
// file, its status, what the server said about a finished upload, and the history rows. Only the
// upload queue changes tasks; screens read them.

#include "foundation/json/json.h"
#include "files/models/document_validity.h"
#include "files/models/file_list_item.h"
#include "files/models/picked_file.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace veltro::files {

// Screens rely on this order.
enum class UploadStatus { pending, uploading, processing, completed, failed };

// "UploadStatus." followed by the member name.
[[nodiscard]] QString uploadStatusText(UploadStatus status);
// pending, uploading or processing.
[[nodiscard]] bool isIncompleteUploadStatus(UploadStatus status);

// Standard percent-encoding of the UTF-8 bytes, upper-case hexadecimal, of everything except ASCII
// letters, digits and - _ . ! ~ * ' ( ).
[[nodiscard]] QString encodeUriComponent(const QString &text);

using UploadFieldMap = QMap<QString, QString>;

struct UploadValidityInput {
  QString status = QStringLiteral("auto");
  QString source;
  QString note;

  // False for the default input: status "auto" with blank source and note.
  [[nodiscard]] bool hasInput() const;
  [[nodiscard]] UploadFieldMap toUploadFields() const;
};

struct UploadHistoryItem {
  qint64 id = 0;
  QString originalName;
  QString newName;
  QString displayName;
  QString categoryPath = QStringLiteral("未分类");
  QString storageFolder;
  QString summary;
  QString status = QStringLiteral("unknown");
  QString queueMessage;
  QString progressStage;
  int progressPercent = 0;
  qint64 progressCurrentChunk = 0;
  qint64 progressTotalChunks = 0;
  QString error;
  QString createdAt;
  bool isDeleted = false;
  bool canDelete = false;
  DocumentValidity documentValidity;

  // Never fails: missing or ill-typed values take the defaults.
  [[nodiscard]] static UploadHistoryItem fromJson(const Json &map);
};

struct UploadTaskResult {
  std::optional<qint64> fileId;
  std::optional<QString> name;
  std::optional<QString> categoryPath;
  std::optional<QString> status;
  int progressPercent = 0;
  Json response = Json::object();

  // From the reply of a finished upload ("newFile" and the reply's own status keys).
  [[nodiscard]] static UploadTaskResult fromResponse(const Json &reply);
  [[nodiscard]] static UploadTaskResult fromHistory(const UploadHistoryItem &item,
                                                    const Json &uploadResponse = Json::object());
};

struct UploadTask {
  // Fixed when the task is made.
  QString uploadRequestId;
  PickedFile file;
  QString category = QStringLiteral("智能分类");
  UploadValidityInput validityInput;
  UploadFieldMap uploadFields;
  // Changed in place by the queue.
  UploadStatus status = UploadStatus::pending;
  double progress = 0;
  std::optional<QString> error;
  std::optional<qint64> fileId;
  qint64 sentBytes = 0;
  qint64 totalBytes = 0;
  double bytesPerSecond = 0;

  // 1 once the server holds the file; else the confirmed share of the bytes, 0..1.
  [[nodiscard]] double transferProgress() const;
  [[nodiscard]] bool isIncomplete() const { return isIncompleteUploadStatus(status); }

  // A file the user picked: a new random id, pending.
  [[nodiscard]] static UploadTask local(PickedFile file, UploadFieldMap fields = {});
  // A stored file attached to a chat: completed at once.
  [[nodiscard]] static UploadTask attached(const QString &source, const QString &contextId, const QString &sessionId,
                                           const FileListItem &item, bool archive, UploadFieldMap fields);
  // A server upload still being processed, found in the history of `contextId`.
  [[nodiscard]] static UploadTask fromHistory(const QString &contextId, const UploadHistoryItem &item);
};

}  // namespace veltro::files

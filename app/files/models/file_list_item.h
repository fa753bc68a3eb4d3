#pragma once
// The one file row of the whole client: previews, downloads, transfers, chat attachments, the
// archive and member messages pass files around as FileListItem.

#include "foundation/json/json.h"
#include "files/models/document_validity.h"

#include <QString>
#include <optional>

namespace veltro::files {

struct FileListItem {
  std::optional<qint64> id;
  QString name;
  QString originalName;
  bool isFolder = false;
  std::optional<QString> date;
  std::optional<QString> formattedDate;
  std::optional<qint64> size;
  std::optional<QString> formattedSize;
  std::optional<QString> folder;
  std::optional<QString> type;
  std::optional<QString> accessPassword;
  DocumentValidity documentValidity;
  std::optional<QString> processingStatus;
  bool archiveReady = true;

  // Strict reader of a file row of the file detail and upload replies: a typed key holding a value
  // of another JSON type throws api::ApiTypeError and no row is built.
  [[nodiscard]] static FileListItem fromJson(const Json &map);

  // The lower-cased text after the last dot of the name (not for folders, not for a trailing dot).
  [[nodiscard]] QString extension() const;
  [[nodiscard]] bool isOfficeDocument() const;
  [[nodiscard]] bool isPdf() const;
  [[nodiscard]] bool isMarkdown() const;
  [[nodiscard]] bool isPlainText() const;
  [[nodiscard]] bool supportsTextPreview() const { return isPlainText() || isMarkdown(); }

  // The extension rule on a bare name.
  [[nodiscard]] static QString extensionOf(const QString &name);
  // Trimmed text of a value (absent is empty); nothing when empty or the word null in any case.
  [[nodiscard]] static std::optional<QString> _nullableText(const Json *value);
  // "readyForAi"/"ready_for_ai", else a processing status that means ready.
  [[nodiscard]] static bool _readArchiveReady(const Json &map);

  friend bool operator==(const FileListItem &, const FileListItem &) = default;
};

}  // namespace veltro::files

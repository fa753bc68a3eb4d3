#pragma once
// Rows of the two file spaces of an identity context (the cloud drive and the environmental
// archive) as the file-space endpoint sends them, read tolerantly (odd values fall back to
// defaults, never fail), and the readers of a page reply's paging facts.

#include "foundation/json/json.h"
#include "files/models/file_list_item.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::files {

enum class FileSpaceKind { cloud, environmentalArchive };
enum class FileSpaceAttachmentSource { cloud, environmentalArchive };

struct CloudFileItem {
  qint64 id = 0;
  QString name;
  qint64 size = 0;
  std::optional<QString> fileDate;
  QString originType;
  std::optional<qint64> folderId;
  std::optional<QString> folderName;
  std::optional<QString> folderSystemKey;
  std::optional<QString> conversationSessionId;
  QStringList conversationSessionIds;
  QString preservationState;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  bool trashed = false;

  [[nodiscard]] static CloudFileItem fromJson(const Json &map);
  [[nodiscard]] FileListItem fileListItem() const;
  [[nodiscard]] bool isTemporary() const { return preservationState == u"temporary"; }
  [[nodiscard]] bool isAiResult() const { return originType == u"ai_result"; }
  [[nodiscard]] bool originatedFromConversation() const;
  [[nodiscard]] bool isConversationFile() const;
  friend bool operator==(const CloudFileItem &, const CloudFileItem &) = default;
};

struct CloudFolderItem {
  std::optional<qint64> id;
  std::optional<qint64> parentId;  // none: the root
  QString name;
  std::optional<QString> systemKey;
  bool isSystem = false;
  bool trashed = false;

  [[nodiscard]] static CloudFolderItem fromJson(const Json &map);
  [[nodiscard]] bool isConversationFolder() const { return systemKey == QStringLiteral("conversation_files"); }
  friend bool operator==(const CloudFolderItem &, const CloudFolderItem &) = default;
};

struct EnvironmentalArchiveFileItem {
  qint64 id = 0;
  QString name;
  qint64 size = 0;
  std::optional<QString> fileDate;
  std::optional<QString> folder;
  std::optional<QString> markdownStatus;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  QString validityStatus;

  [[nodiscard]] static EnvironmentalArchiveFileItem fromJson(const Json &map);
  [[nodiscard]] FileListItem fileListItem() const;
  friend bool operator==(const EnvironmentalArchiveFileItem &, const EnvironmentalArchiveFileItem &) = default;
};

// One row of the my-files list, which mixes both spaces.
class UnifiedFileItem {
 public:
  [[nodiscard]] static UnifiedFileItem cloud(CloudFileItem item);
  [[nodiscard]] static UnifiedFileItem archive(EnvironmentalArchiveFileItem item);

  [[nodiscard]] FileSpaceKind kind() const { return m_kind; }
  [[nodiscard]] const std::optional<CloudFileItem> &cloudItem() const { return m_cloud; }
  [[nodiscard]] const std::optional<EnvironmentalArchiveFileItem> &archiveItem() const { return m_archive; }
  [[nodiscard]] FileListItem fileListItem() const;
  [[nodiscard]] QString name() const { return fileListItem().name; }
  [[nodiscard]] qint64 size() const { return fileListItem().size.value_or(0); }

 private:
  UnifiedFileItem() = default;
  FileSpaceKind m_kind = FileSpaceKind::cloud;
  std::optional<CloudFileItem> m_cloud;
  std::optional<EnvironmentalArchiveFileItem> m_archive;
};

struct FileSpaceAttachmentSelection {
  FileListItem item;
  FileSpaceAttachmentSource source = FileSpaceAttachmentSource::cloud;
};

// A map with text keys; anything else gives an empty map.
[[nodiscard]] Json normalizeJsonMap(const Json &value);
// The non-empty maps of a list, in order; anything else gives an empty list.
[[nodiscard]] QList<Json> normalizeJsonList(const Json &value);

// "total" when present and at least `seen`, else `seen`.
[[nodiscard]] qint64 fileSpacePageTotal(const Json &payload, qint64 seen);
[[nodiscard]] std::optional<QString> fileSpacePageNextCursor(const Json &payload);
[[nodiscard]] bool fileSpacePageHasMore(const Json &payload, qint64 limit, qint64 offset, qint64 received);

// `rootId` and every folder below it that is not trashed, in visiting order; each id is visited
// once, so a cycle in the parent ids ends.
[[nodiscard]] QList<qint64> cloudFolderSubtreeIds(const QList<CloudFolderItem> &folders, qint64 rootId);

// The tolerant value readers of the file-space rows.
[[nodiscard]] std::optional<qint64> _readInt(const Json *value);
[[nodiscard]] QString _readText(const Json *value, const QString &fallback);
[[nodiscard]] bool _readBool(const Json *value);
[[nodiscard]] std::optional<QString> _readOptionalText(const Json *value);

}  // namespace veltro::files

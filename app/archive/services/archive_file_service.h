#pragma once
// The archive reads of the identity-checked file service: the file layer cannot name the archive
// client without a cycle, so the archive area runs them through the file service's guard.

#include "foundation/json/json.h"
#include "archive/services/archive_api.h"
#include "files/services/file_service.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::archive {

class ArchiveFileService {
 public:
  explicit ArchiveFileService(files::FileService files) : m_files(std::move(files)) {}

  // One page of 50 archive files, shared and cached under "archive_files".
  [[nodiscard]] QCoro::Task<Json> searchEnvironmentalArchive(std::optional<QString> contextId,
                                                             ArchiveApi::EnvironmentalArchiveSearch search = {}) const;
  // Uncached: the workspace paints the repository's snapshot, these always ask the service.
  [[nodiscard]] QCoro::Task<Json> getEnvironmentalArchiveOverview(std::optional<QString> contextId) const;
  [[nodiscard]] QCoro::Task<Json> searchArchiveWorkspace(std::optional<QString> contextId,
                                                         std::optional<QString> cursor = std::nullopt,
                                                         std::optional<QString> query = std::nullopt,
                                                         std::optional<QString> viewId = std::nullopt) const;

 private:
  files::FileService m_files;
};

}  // namespace veltro::archive

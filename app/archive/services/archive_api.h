#pragma once
// The client of the environmental archive: its overview, its search and the archive workspace
// search. Made over a client core and the request scope of its owner: every request it sends ends
// when that scope goes away.

#include "foundation/json/json.h"
#include "api/api_service.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::archive {

class ArchiveApi {
 public:
  ArchiveApi(api::ApiService core, net::RequestScope &scope);

  [[nodiscard]] const api::ApiService &core() const { return m_core; }

  struct EnvironmentalArchiveSearch {
    std::optional<QString> createdFrom;
    std::optional<QString> createdTo;
    std::optional<QString> cursor;
    std::optional<QString> enterprise;
    std::optional<QString> keyword;
    qint64 offset = 0;
    std::optional<QString> validityStatus;
  };
  // Each needs an identity context: absent or blank throws ApiException "缺少身份上下文，无法访问档案" (400).
  [[nodiscard]] QCoro::Task<Json> getEnvironmentalArchiveOverview(std::optional<QString> contextId) const;
  [[nodiscard]] QCoro::Task<Json> searchEnvironmentalArchive(std::optional<QString> contextId,
                                                             EnvironmentalArchiveSearch search) const;
  [[nodiscard]] QCoro::Task<Json> searchEnvironmentalArchive(std::optional<QString> contextId) const;
  [[nodiscard]] QCoro::Task<Json> searchArchiveWorkspace(std::optional<QString> contextId,
                                                         std::optional<QString> cursor = std::nullopt,
                                                         std::optional<QString> query = std::nullopt,
                                                         std::optional<QString> viewKey = std::nullopt) const;

 private:
  api::ApiService m_core;
};

}  // namespace veltro::archive

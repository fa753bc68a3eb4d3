#include "archive/services/archive_file_service.h"

namespace veltro::archive {

namespace {

Json textOrEmpty(const std::optional<QString> &value) { return json::str(value.value_or(QString())); }

}  // namespace

QCoro::Task<Json> ArchiveFileService::searchEnvironmentalArchive(std::optional<QString> contextId,
                                                                 ArchiveApi::EnvironmentalArchiveSearch search) const {
  // A copy in the frame: this service may be a temporary that is gone while the call waits.
  const files::FileService service = m_files;
  const QString context = service._requireIdentityContextId(contextId);
  Json parameters = Json::object();
  parameters["contextId"] = json::str(context);
  parameters["keyword"] = textOrEmpty(search.keyword);
  parameters["enterprise"] = textOrEmpty(search.enterprise);
  parameters["validityStatus"] = textOrEmpty(search.validityStatus);
  parameters["createdFrom"] = textOrEmpty(search.createdFrom);
  parameters["createdTo"] = textOrEmpty(search.createdTo);
  parameters["limit"] = 50;
  parameters["offset"] = search.offset;
  parameters["cursor"] = search.cursor ? json::str(*search.cursor) : Json();
  co_return co_await service._readMetadata(QStringLiteral("archive_files"), std::move(parameters),
                                           [context, search](api::ApiService core, net::RequestScope &scope) {
                                             return ArchiveApi(std::move(core), scope)
                                                 .searchEnvironmentalArchive(context, search);
                                           });
}

QCoro::Task<Json> ArchiveFileService::getEnvironmentalArchiveOverview(std::optional<QString> contextId) const {
  // A copy in the frame: this service may be a temporary that is gone while the call waits.
  const files::FileService service = m_files;
  const QString context = service._requireIdentityContextId(contextId);
  co_return co_await service._executeApiCall([context](api::ApiService core, net::RequestScope &scope) {
    return ArchiveApi(std::move(core), scope).getEnvironmentalArchiveOverview(context);
  });
}

QCoro::Task<Json> ArchiveFileService::searchArchiveWorkspace(std::optional<QString> contextId,
                                                             std::optional<QString> cursor,
                                                             std::optional<QString> query,
                                                             std::optional<QString> viewId) const {
  // A copy in the frame: this service may be a temporary that is gone while the call waits.
  const files::FileService service = m_files;
  const QString context = service._requireIdentityContextId(contextId);
  co_return co_await service._executeApiCall(
      [context, cursor, query, viewId](api::ApiService core, net::RequestScope &scope) {
        return ArchiveApi(std::move(core), scope).searchArchiveWorkspace(context, cursor, query, viewId);
      });
}

}  // namespace veltro::archive

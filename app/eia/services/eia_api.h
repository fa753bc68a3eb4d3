#pragma once
// The client of the external authorizations and of the scoped EIA review endpoints. Made over a
// client core and the request scope of its owner: every request it sends ends when that scope goes
// away.

#include "foundation/json/json.h"
#include "eia/models/external_authorization.h"
#include "files/models/picked_file.h"
#include "api/api_service.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::eia {

class EiaApi {
 public:
  EiaApi(api::ApiService core, net::RequestScope &scope);

  [[nodiscard]] const api::ApiService &core() const { return m_core; }

  // ---- External authorizations ----
  [[nodiscard]] QCoro::Task<ExternalAuthorizationListResponse> getExternalAuthorizations(
      std::optional<QString> status = std::nullopt) const;
  [[nodiscard]] QCoro::Task<ExternalAuthorizationDetailResponse> getExternalAuthorizationDetail(
      qint64 authorizationId) const;
  [[nodiscard]] QCoro::Task<Json> submitExternalAuthorizationDraft(QString description, QString supplementNote,
                                                                   QString title) const;

  // ---- Scoped EIA review ----
  // {"context_id": trimmed id, or "personal"}.
  [[nodiscard]] static api::QueryParameters buildEiaReviewScopeQueryParameters(const std::optional<QString> &contextId);
  [[nodiscard]] QCoro::Task<Json> _getScopedEiaReviewAction(QString action, std::optional<QString> contextId,
                                                            api::QueryParameters queryParameters = {}) const;
  [[nodiscard]] QCoro::Task<Json> getScopedEiaReviewProjects(std::optional<QString> contextId) const;
  [[nodiscard]] QCoro::Task<Json> getScopedEiaReviewBootstrap(std::optional<QString> contextId) const;
  [[nodiscard]] QCoro::Task<Json> getScopedEiaReviewProjectResultEntry(QString projectId,
                                                                       std::optional<QString> contextId) const;
  [[nodiscard]] QCoro::Task<Json> uploadScopedEiaReviewProject(files::PickedFile file, QString clientRequestId,
                                                               std::optional<QString> contextId,
                                                               QString experienceCode, QString validationType,
                                                               api::ApiService::RetryDelay delay = {}) const;

 private:
  api::ApiService m_core;
};

}  // namespace veltro::eia

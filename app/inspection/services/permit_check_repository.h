#pragma once
// The permit check results of one identity context as one list: the AI's automatic check of the
// "procedures" node (first, when there is one) and the permit reviews carried by special works.
//
// Each load keeps its own map of works, so two loads that overlap never hand out each other's
// works.

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltro::archive {
class ApiEnvironmentalArchiveRepository;
}
namespace veltro::work {
class EnterpriseWorkService;
}

namespace veltro::inspection {

class PermitCheckRepository {
 public:
  virtual ~PermitCheckRepository();
  [[nodiscard]] virtual QCoro::Task<QList<Json>> load() = 0;
};

class EnterprisePermitCheckRepository final : public PermitCheckRepository {
 public:
  static constexpr char kAutomaticPrefix[] = "automatic-permit:";

  // The work service and the archive repository must outlive every load.
  EnterprisePermitCheckRepository(std::shared_ptr<work::EnterpriseWorkService> workService,
                                  QString organizationWorkspaceId, QString contextId,
                                  std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> archiveRepository);

  // api::ApiTypeError for "works" that is not a list, a work that is not an object or "fields"
  // that is not an object; every failure of the two calls reaches the caller unchanged.
  [[nodiscard]] QCoro::Task<QList<Json>> load() override;

  // The rows of one load's answers, visible for tests.
  [[nodiscard]] static QList<Json> rows(const Json &specialWorks, const Json *proceduresNode, bool stale);

 private:
  std::shared_ptr<work::EnterpriseWorkService> m_workService;
  QString m_organizationWorkspaceId;
  QString m_contextId;
  std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> m_archive;
};

}  // namespace veltro::inspection

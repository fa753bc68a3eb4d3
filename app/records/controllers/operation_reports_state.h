#pragma once
// The generated weekly and monthly reports of an enterprise as the report list shows them: one load
// per repository (again on retry), filtered by kind without asking again. A failure leaves the last
// list in place.

#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "records/services/enterprise_operation_reports420_repository.h"

#include <QObject>
#include <memory>

namespace veltro::records {

class OperationReportsState : public QObject {
  Q_OBJECT

 public:
  explicit OperationReportsState(std::shared_ptr<EnterpriseOperationReports420Repository> repository,
                                 QObject *parent = nullptr);
  ~OperationReportsState() override;

  // Another repository starts a new load; the same one keeps what was loaded.
  void setRepository(std::shared_ptr<EnterpriseOperationReports420Repository> repository);
  [[nodiscard]] const std::shared_ptr<EnterpriseOperationReports420Repository> &repository() const { return m_repository; }
  // Starts the load (once; again after a failure or on retry).
  void load();
  void retry();
  [[nodiscard]] bool isLoading() const { return m_loading; }
  [[nodiscard]] bool hasFailed() const { return m_failed; }
  [[nodiscard]] bool isLoaded() const { return m_loaded; }
  [[nodiscard]] const QList<Json> &items() const { return m_items; }
  // The reports of one kind ("weekly" or "monthly") in the server's order.
  [[nodiscard]] QList<Json> itemsOf(const QString &kind) const;
  [[nodiscard]] int loadCount() const { return m_loadCount; }

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> run();

  std::shared_ptr<EnterpriseOperationReports420Repository> m_repository;
  QList<Json> m_items;
  bool m_loading = false;
  bool m_failed = false;
  bool m_loaded = false;
  int m_loadCount = 0;
  async::Generation m_load;
};

}  // namespace veltro::records

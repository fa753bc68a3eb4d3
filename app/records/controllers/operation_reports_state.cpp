/*
 * Keeps one list of generated reports and refreshes it through a detached coroutine. Every new
 * attempt first advances m_load, so an answer that belongs to an earlier attempt, or to a
 * destroyed state, is dropped after the await. Results collect in locals and reach the members
 * only past that check.
 */
#include "records/controllers/operation_reports_state.h"

#include "foundation/async/guarded.h"
#include "work/models/enterprise_rows.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOperationReports, "veltro.records.operationReports")

namespace veltro::records {

OperationReportsState::OperationReportsState(std::shared_ptr<EnterpriseOperationReports420Repository> repository,
                                             QObject *parent)
    : QObject(parent), m_repository(std::move(repository)) {}

OperationReportsState::~OperationReportsState() { m_load.next(); }

void OperationReportsState::setRepository(std::shared_ptr<EnterpriseOperationReports420Repository> repository) {
  if (repository == m_repository) return;
  m_repository = std::move(repository);
  m_loaded = false;
  // Reports of the previous repository must not stay visible while the new one loads or fails.
  m_items.clear();
  retry();
}

void OperationReportsState::load() {
  if (m_loading || m_loaded) return;
  retry();
}

void OperationReportsState::retry() {
  m_load.next();
  m_loading = true;
  m_failed = false;
  Q_EMIT changed();
  async::runDetached(run(), [](std::exception_ptr) {});
}

QCoro::Task<> OperationReportsState::run() {
  const auto guard = m_load.guard();
  // The local copy keeps the repository alive across the await even if setRepository() swaps the
  // member meanwhile.
  const std::shared_ptr<EnterpriseOperationReports420Repository> repository = m_repository;
  ++m_loadCount;
  QList<Json> items;
  bool failed = false;
  try {
    // A null repository takes the same path as a failed read, so it ends in hasFailed().
    if (!repository) throw std::runtime_error("no report repository");
    items = co_await repository->loadReports();
  } catch (const std::exception &error) {
    // Only "报表读取失败，重试" is shown; the reason goes to the log.
    qCInfo(lcOperationReports) << "reports not loaded:" << error.what();
    failed = true;
  }
  if (!guard) co_return;
  m_loading = false;
  m_failed = failed;
  if (!failed) {
    m_items = std::move(items);
    m_loaded = true;
  }
  Q_EMIT changed();
}

QList<Json> OperationReportsState::itemsOf(const QString &kind) const {
  QList<Json> shown;
  for (const Json &item : m_items) {
    if (work::textForm(json::find(item, "kind")).value_or(QString()) == kind) shown.append(item);
  }
  return shown;
}

}  // namespace veltro::records

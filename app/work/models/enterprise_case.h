#pragma once
// One case of the enterprise workflow: reported, arranged, handled, reviewed and closed through the
// server's workflow steps. A read-only view over a copy of the row; readers are evaluated on each
// call and fail only on a value of the wrong type (see enterprise_rows.h).

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace veltro::work {

class EnterpriseCase {
 public:
  [[nodiscard]] static EnterpriseCase fromJson(const Json &map);
  // Takes the rows over (each an object, as enterpriseMapList gives them) without copying them again.
  [[nodiscard]] static QList<EnterpriseCase> listFromRows(QList<Json> rows);

  // A view of a row that lives in a read-only document already (no copy); `row` is an object.
  [[nodiscard]] static EnterpriseCase view(std::shared_ptr<const Json> row) { return EnterpriseCase(std::move(row)); }

  [[nodiscard]] const Json &data() const { return *m_data; }

  [[nodiscard]] QString id() const;
  [[nodiscard]] QString state() const;
  [[nodiscard]] QString statusLabel() const;
  [[nodiscard]] bool closed() const;
  [[nodiscard]] bool terminal() const;
  [[nodiscard]] QString deliveryState() const;
  [[nodiscard]] QString deliveryLabel() const;
  [[nodiscard]] QString title() const;
  [[nodiscard]] QString domain() const;
  [[nodiscard]] QString objectName() const;
  [[nodiscard]] QString sourceId() const;
  [[nodiscard]] qint64 revision() const;
  [[nodiscard]] std::optional<QString> dueAt() const;
  [[nodiscard]] QString requirements() const;
  [[nodiscard]] QList<Json> steps() const;
  [[nodiscard]] std::optional<Json> currentStep() const;
  [[nodiscard]] QList<Json> history() const;
  [[nodiscard]] QList<Json> attachments() const;
  [[nodiscard]] QStringList allowedActions() const;
  [[nodiscard]] bool allows(const QString &action) const;
  [[nodiscard]] qint64 reporterUserId() const;
  [[nodiscard]] qint64 assigneeUserId() const;
  [[nodiscard]] qint64 coordinatorUserId() const;
  [[nodiscard]] qint64 reviewerUserId() const;

  // The labels of the case states and delivery states; the state itself for one not listed.
  [[nodiscard]] static QString labelOfState(const QString &state);
  [[nodiscard]] static QString labelOfDeliveryState(const QString &state);

 private:
  explicit EnterpriseCase(std::shared_ptr<const Json> data) : m_data(std::move(data)) {}
  std::shared_ptr<const Json> m_data;
};

}  // namespace veltro::work

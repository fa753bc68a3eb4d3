#pragma once
// One routine task: the duty of one responsible person to fill a periodic record (daily, weekly or
// monthly) for one business object in one period. A read-only view over a copy of the row; readers
// fail only on a value of the wrong type (see enterprise_rows.h).

#include "foundation/json/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace veltro::work {

class EnterpriseRoutineTask {
 public:
  static constexpr char16_t kIncompleteText[] = u"任务信息不完整，请刷新后重试。";
  static constexpr char16_t kPeriodUnavailableText[] = u"任务周期暂不可用，请刷新或联系负责人。";
  static constexpr char16_t kEffectiveUnavailableText[] = u"任务生效时间暂不可用，请刷新或联系负责人。";

  [[nodiscard]] static EnterpriseRoutineTask fromJson(const Json &map);
  // Takes the rows over (each an object, as enterpriseMapList gives them) without copying them again.
  [[nodiscard]] static QList<EnterpriseRoutineTask> listFromRows(QList<Json> rows);

  // A view of a row that lives in a read-only document already (no copy); `row` is an object.
  [[nodiscard]] static EnterpriseRoutineTask view(std::shared_ptr<const Json> row) { return EnterpriseRoutineTask(std::move(row)); }

  [[nodiscard]] const Json &data() const { return *m_data; }

  [[nodiscard]] QString id() const;
  [[nodiscard]] QString state() const;
  [[nodiscard]] QString domain() const;
  [[nodiscard]] QString objectType() const;
  [[nodiscard]] QString objectId() const;
  [[nodiscard]] QString objectName() const;
  // The business object the record screen opens for the task.
  [[nodiscard]] Json object() const;
  [[nodiscard]] QString title() const;
  [[nodiscard]] qint64 responsibleUserId() const;
  [[nodiscard]] QString responsibleName() const;
  [[nodiscard]] QString positionName() const;
  [[nodiscard]] qint64 configurationRevision() const;
  [[nodiscard]] QString formTemplateId() const;
  [[nodiscard]] bool allows(const QString &action) const;
  [[nodiscard]] bool canFill() const;
  [[nodiscard]] std::optional<QDateTime> periodStart() const;
  [[nodiscard]] std::optional<QDateTime> periodEnd() const;
  [[nodiscard]] std::optional<QDateTime> effectiveFrom() const;
  [[nodiscard]] QString periodKey() const;
  [[nodiscard]] QString cycleLabel() const;
  [[nodiscard]] qint64 submittedCount() const;
  [[nodiscard]] std::optional<qint64> expectedCount() const;
  [[nodiscard]] std::optional<QString> progressLabel() const;
  [[nodiscard]] bool overdue() const;
  [[nodiscard]] QString occurredDate() const;
  [[nodiscard]] bool recordHidden() const;
  // Why the task cannot be filled now; nullopt when it can.
  [[nodiscard]] std::optional<QString> unavailableReason() const;

 private:
  explicit EnterpriseRoutineTask(std::shared_ptr<const Json> data) : m_data(std::move(data)) {}
  std::shared_ptr<const Json> m_data;
};

}  // namespace veltro::work

#pragma once
// The choice of the delivery dialog and its run: which records or reports (fixed ids, or for
// records a period and outlets), which formats, and the delivery through the report repository.
// The dialog renders it; a failure keeps every choice and shows its text.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "records/models/enterprise_form_values.h"
#include "records/models/record_business_time.h"
#include "records/services/enterprise_operation_reports420_repository.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>

namespace veltro::records {

struct OperationDeliveryRequest {
  QStringList ids;  // fixed ids (may be empty)
  QString kind = QStringLiteral("records");
  QList<Json> records;  // record maps, or report items
  bool print = false;
  bool single = false;
};

class OperationDeliveryState : public QObject {
  Q_OBJECT

 public:
  static constexpr char16_t kChooseReportText[] = u"请至少选择一份报表";

  OperationDeliveryState(std::shared_ptr<EnterpriseOperationReports420Repository> repository,
                         OperationDeliveryRequest request, async::Clock &clock = async::Clock::system(),
                         QObject *parent = nullptr);
  ~OperationDeliveryState() override;

  [[nodiscard]] const OperationDeliveryRequest &request() const { return m_request; }
  [[nodiscard]] bool isFixed() const { return !m_request.ids.isEmpty(); }
  [[nodiscard]] bool isReports() const { return m_request.kind != u"records"; }
  // The period and outlet choice exists (records chosen by filter).
  [[nodiscard]] bool choosesByFilter() const { return !isFixed() && !isReports(); }
  [[nodiscard]] QString title() const;

  [[nodiscard]] const QStringList &selected() const { return m_selected; }
  void setSelected(const QString &id, bool on);
  [[nodiscard]] const std::optional<RecordDateRange> &range() const { return m_range; }
  [[nodiscard]] std::optional<int> preset() const { return m_preset; }
  // 3 or 7 days ending today (UTC+8); none clears the range.
  void choosePreset(std::optional<int> days);
  void chooseRange(RecordDateRange range);
  [[nodiscard]] const QStringList &chosenOutlets() const { return m_outlets; }
  void setOutlet(const QString &id, bool on);
  void clearOutlets();
  // The outlets of the given records in order of first appearance (a later name wins).
  [[nodiscard]] TextPairs outlets() const;
  [[nodiscard]] const QStringList &formats() const { return m_formats; }
  // Deselecting the only format keeps it.
  void setFormat(const QString &format, bool on);

  [[nodiscard]] QList<Json> filtered() const;
  [[nodiscard]] int count() const;
  [[nodiscard]] bool isBusy() const { return m_busy; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] bool canRun() const { return !m_busy && count() > 0; }

  // Runs the delivery: the file, or none on failure (the error text is set) or when the state went
  // away meanwhile.
  QCoro::Task<std::optional<OperationRecordDelivery>> run();
  // A failure found after the delivery (saving the file): shown like one of the delivery.
  void setError(const QString &message);

 Q_SIGNALS:
  void changed();

 private:
  std::shared_ptr<EnterpriseOperationReports420Repository> m_repository;
  OperationDeliveryRequest m_request;
  async::Clock &m_clock;
  QStringList m_selected;
  std::optional<RecordDateRange> m_range;
  std::optional<int> m_preset;
  QStringList m_outlets;
  QStringList m_formats{QStringLiteral("pdf")};
  bool m_busy = false;
  std::optional<QString> m_error;
  async::Generation m_life;
};

// The text of a delivery failure as the dialog shows it: the repository's and the server's own
// messages as they are, a Chinese text for connection failures.
[[nodiscard]] QString operationDeliveryErrorText(const std::exception_ptr &error);

}  // namespace veltro::records

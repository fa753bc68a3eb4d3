#pragma once
// The panel in which enterprise pages show operating records with what is delivered from them: a
// segment bar ("设备运行" when the host gives a device view, "运行记录", "周报表", "月报表") with
// export and print of the listed records, and under it the device view, the record browser or the
// weekly or monthly reports. It loads nothing itself. Without a report repository there is no bar.
//
// Element keys: "operation-records-workspace", the segments "operation-records-segments-<kind>",
// the bar's actions "operation-records-actions".

#include "foundation/json/json.h"
#include "business/widgets/operation_delivery420.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QVBoxLayout;

namespace veltro::kit {
class SegmentedButton;
}

namespace veltro::business {

class EnterpriseRecordBrowser;
class OperationReports420View;

struct EnterpriseOperationRecordsWorkspaceOptions {
  std::function<void(const Json &record)> onOpen;
  std::shared_ptr<records::EnterpriseOperationReports420Repository> reportRepository;
  bool searchable = false;
  QWidget *deviceView = nullptr;  // taken over
  OperationDeliveryServices services;
  std::function<bool()> isCurrent;
};

class EnterpriseOperationRecordsWorkspace : public QWidget {
  Q_OBJECT

 public:
  EnterpriseOperationRecordsWorkspace(QList<Json> records, EnterpriseOperationRecordsWorkspaceOptions options,
                                      QWidget *parent = nullptr);
  // New records from the host: the chosen segment stays, the browser keeps its filters.
  void setRecords(QList<Json> records);
  void setKind(const QString &kind);
  [[nodiscard]] const QString &kind() const { return m_kind; }
  [[nodiscard]] EnterpriseRecordBrowser *browser() const { return m_browser; }
  [[nodiscard]] OperationReports420View *reports() const { return m_reports; }
  [[nodiscard]] kit::SegmentedButton *segments() const { return m_segments; }
  [[nodiscard]] QStringList segmentValues() const;
  // The records the bar's export and print take: those not being recorded.
  [[nodiscard]] QList<Json> listedRecords() const;

 private:
  void showBody();
  void refreshActions();

  QList<Json> m_records;
  EnterpriseOperationRecordsWorkspaceOptions m_options;
  QString m_kind;
  QVBoxLayout *m_layout = nullptr;
  QWidget *m_bar = nullptr;
  kit::SegmentedButton *m_segments = nullptr;
  QWidget *m_actionsBox = nullptr;
  QPointer<QWidget> m_actions;
  QPointer<QWidget> m_deviceView;
  QPointer<EnterpriseRecordBrowser> m_browser;
  QPointer<OperationReports420View> m_reports;
};

}  // namespace veltro::business

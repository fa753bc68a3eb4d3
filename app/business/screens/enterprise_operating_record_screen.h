#pragma once
// The operating record screen: settles the workbench, the device, the routine task and an existing
// record (EnterpriseOperatingRecordState), showing its progress or refusal on a plain page "运行记录",
// then gives way to the record screen with everything resolved.
//
// Element keys: the page "operating-record-screen", its waiting page "operating-record-page" with
// "operating-record-device", "operating-record-progress", "operating-record-progress-text",
// "operating-record-error" and "operating-record-retry"; the record screen inside carries its key
// "record-<id>" ("record-null" without a record) in the property "recordKey": another record gets a
// fresh record screen.

#include "business/controllers/enterprise_operating_record_state.h"
#include "records/models/enterprise_evidence_capture.h"
#include "business/screens/enterprise_record_screen.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace veltro::kit {
class Button;
class RetryRow;
}

namespace veltro::business {

struct EnterpriseOperatingRecordSetup {
  EnterpriseOperatingRecordInputs inputs;
  // Handed on to the record screen unchanged.
  std::function<QCoro::Task<std::optional<QList<Json>>>()> pickMaterials;
  std::function<QCoro::Task<>(Json material)> openMaterial;
  records::EnterpriseCaptureEvidence captureEvidence;
  std::function<QCoro::Task<QList<Json>>(Json scope)> configureRecordTemplates;
  std::function<QCoro::Task<std::optional<qint64>>()> pickAutomatic;
};

class EnterpriseOperatingRecordScreen : public QWidget {
  Q_OBJECT

 public:
  explicit EnterpriseOperatingRecordScreen(EnterpriseOperatingRecordSetup setup, QWidget *parent = nullptr);
  ~EnterpriseOperatingRecordScreen() override;

  [[nodiscard]] EnterpriseOperatingRecordState &state() const { return *m_state; }
  // The record screen once resolved, else null.
  [[nodiscard]] EnterpriseRecordScreen *recordScreen() const { return m_recordScreen; }

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void render();
  void showRecordScreen();
  QCoro::Task<std::optional<QString>> pickDevice(QList<Json> assets, QList<EnterpriseOperatingDeviceOption> options);

  EnterpriseOperatingRecordSetup m_setup;
  EnterpriseOperatingRecordState *m_state = nullptr;
  QVBoxLayout *m_layout = nullptr;
  QWidget *m_page = nullptr;
  QLabel *m_device = nullptr;
  QWidget *m_deviceGap = nullptr;
  QWidget *m_progressBlock = nullptr;
  kit::RetryRow *m_error = nullptr;
  kit::Button *m_retry = nullptr;
  QPointer<EnterpriseRecordScreen> m_recordScreen;
  QString m_recordKey;
};

}  // namespace veltro::business

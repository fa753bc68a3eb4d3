#pragma once
// The details of an HJ 212 monitoring station opened from the device map: the station's HJ 212
// dashboard in the HJ 212 monitoring view, for the identity context the map belonged to. Closes
// itself once the account's identity context is another one.

#include "foundation/async/guard.h"
#include "foundation/net/http_client.h"
#include "monitoring/models/hj212_device_dashboard.h"
#include "api/api_service.h"
#include "kit/dialog.h"

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::devices {

class Hj212DeviceMonitoringSection;

class Hj212MapDeviceDialog : public kit::Dialog {
  Q_OBJECT

 public:
  struct Inputs {
    api::ApiService client{std::nullopt, QString()};
    QString machineId;  // the station number
    QString sensorId;   // the metric code; may be empty
    QString deviceName;
    std::optional<QString> identityContextId;
    // The account's current identity context id (required).
    std::function<std::optional<QString>()> currentIdentityContextId;
  };

  explicit Hj212MapDeviceDialog(Inputs inputs, QWidget *parent = nullptr);
  ~Hj212MapDeviceDialog() override;

  // Loads the dashboard of `mn`, or of the dialog's station when none.
  void _load(const std::optional<QString> &mn = std::nullopt);
  void _selectModel(monitoring::Hj212ModelType model);
  // The account state notified: closes the dialog when the identity changed.
  void identityChanged();

  [[nodiscard]] bool isLoading() const { return m_loading; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] const std::optional<monitoring::Hj212DeviceDashboard> &dashboard() const { return m_dashboard; }
  [[nodiscard]] monitoring::Hj212ModelType model() const { return m_model; }
  [[nodiscard]] Hj212DeviceMonitoringSection *section() const { return m_section; }

 private:
  QCoro::Task<> loadTask(QString mn);
  [[nodiscard]] bool identityHolds() const;
  [[nodiscard]] QString selectedStation() const;
  void render();

  Inputs m_inputs;
  net::RequestScope m_requests;
  async::Generation m_load;
  monitoring::Hj212ModelType m_model;
  bool m_loading = true;
  std::optional<QString> m_error;
  std::optional<monitoring::Hj212DeviceDashboard> m_dashboard;
  bool m_closing = false;
  Hj212DeviceMonitoringSection *m_section = nullptr;
};

}  // namespace veltro::devices

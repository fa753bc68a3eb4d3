/*
 * Shows one station's dashboard by handing the dashboard, loading flag, error and model to the
 * monitoring section, and turns the section's signals into new loads. A load runs as a coroutine
 * that starts a new generation, so a result that arrives after a newer load began is dropped.
 * render() compares the identity contexts before it passes anything on, and a mismatch hides the
 * section and closes the dialog.
 */
#include "devices/widgets/hj212_map_device_dialog.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "account/models/organization_workspace.h"
#include "monitoring/monitoring_api.h"
#include "devices/widgets/hj212_device_monitoring_section.h"
#include "kit/tokens.h"

#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace veltro::devices {

VELTRO_DECLARE_LOG_AREA(lcHj212MapDialog)
VELTRO_LOG_AREA(lcHj212MapDialog, "Hj212MapDialog")

Hj212MapDeviceDialog::Hj212MapDeviceDialog(Inputs inputs, QWidget *parent)
    : kit::Dialog(parent), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("hj212-map-device-dialog"));
  setTitle(m_inputs.deviceName);
  addAction(QStringLiteral("关闭"), QStringLiteral("hj212-map-device-close"), QDialog::Rejected);
  auto *scroll = new QScrollArea();
  scroll->setObjectName(QStringLiteral("hj212-map-device-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Short windows shrink the scrolled body, not the title and the close action.
  scroll->setMinimumSize(kit::tokens::kHj212MapDeviceDialogScrollMinWidth,
                         kit::tokens::kHj212MapDeviceDialogScrollMinHeight);
  scroll->setMaximumSize(kit::tokens::kHj212MapDeviceDialogScrollMaxWidth,
                         kit::tokens::kHj212MapDeviceDialogScrollMaxHeight);
  m_section = new Hj212DeviceMonitoringSection();
  scroll->setWidget(m_section);
  setContent(scroll);
  connect(m_section, &Hj212DeviceMonitoringSection::retryRequested, this, [this] { _load(selectedStation()); });
  connect(m_section, &Hj212DeviceMonitoringSection::stationChosen, this, [this](const QString &mn) { _load(mn); });
  connect(m_section, &Hj212DeviceMonitoringSection::modelChosen, this,
          [this](monitoring::Hj212ModelType model) { _selectModel(model); });
  // The loading flag starts true, so the section opens in its loading state. If the identity
  // already differs here, render() marks the dialog as closing and _load() returns without a
  // request.
  render();
  _load();
}

Hj212MapDeviceDialog::~Hj212MapDeviceDialog() = default;

QString Hj212MapDeviceDialog::selectedStation() const {
  // The station named by the last loaded dashboard wins over the one the dialog was opened for, so
  // a model change keeps the station the user moved to.
  if (m_dashboard && m_dashboard->selectedMn && !m_dashboard->selectedMn->isEmpty()) return *m_dashboard->selectedMn;
  return m_inputs.machineId;
}

void Hj212MapDeviceDialog::_load(const std::optional<QString> &mn) {
  if (m_closing) return;
  async::runDetached(lcHj212MapDialog, loadTask(mn.value_or(m_inputs.machineId)));
}

QCoro::Task<> Hj212MapDeviceDialog::loadTask(QString mn) {
  m_load.next();
  // Taken after next(), so this guard belongs to the new generation while those of earlier loads
  // stop holding.
  const async::Guard guard = m_load.guard();
  m_loading = true;
  m_error.reset();
  render();
  // render() may just have found another identity and begun closing; no request goes out then.
  if (m_closing) co_return;
  const std::optional<QString> metric =
      m_inputs.sensorId.isEmpty() ? std::nullopt : std::optional<QString>(m_inputs.sensorId);
  try {
    monitoring::MonitoringApi api(m_inputs.client, m_requests);
    const Json data = co_await api.getHj212DeviceDashboard(m_inputs.identityContextId, mn, m_model, metric);
    // A superseded load leaves the loading flag alone, because it now belongs to the newer one.
    if (!guard.holds()) co_return;
    m_dashboard = monitoring::Hj212DeviceDashboard::fromJson(data);
    m_loading = false;
    render();
  } catch (...) {
    if (!guard.holds()) co_return;
    m_error = QStringLiteral("设备详情加载失败，请重试");
    m_loading = false;
    render();
  }
}

void Hj212MapDeviceDialog::_selectModel(monitoring::Hj212ModelType model) {
  m_model = model;
  render();
  _load(selectedStation());
}

bool Hj212MapDeviceDialog::identityHolds() const {
  if (!m_inputs.currentIdentityContextId) return true;
  return account::normalizeDeviceMapIdentityContextId(m_inputs.currentIdentityContextId()) ==
         account::normalizeDeviceMapIdentityContextId(m_inputs.identityContextId);
}

void Hj212MapDeviceDialog::identityChanged() {
  if (m_closing || identityHolds()) return;
  m_closing = true;
  m_load.next();  // a load in flight writes nothing
  m_section->hide();
  // Closing waits for the next event loop turn, since this can run inside the constructor or a
  // render. A dialog that is no longer visible by then is not rejected again.
  QTimer::singleShot(0, this, [this] {
    if (isVisible()) reject();
  });
}

void Hj212MapDeviceDialog::render() {
  if (!m_closing && !identityHolds()) {
    identityChanged();
    return;
  }
  if (m_closing) return;
  m_section->setInputs(m_dashboard, m_loading, m_error, m_model);
}

}  // namespace veltro::devices

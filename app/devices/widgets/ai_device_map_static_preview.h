#pragma once
// The text-only stand-in for the device map: what the map would show (configured or not, how many
// points of which line) without a web view. It is what the page shows while no map host is built
// into this client, and the fallback where the web runtime is missing.

#include "devices/models/ai_device_map_document.h"
#include "monitoring/models/ai_device_map_models.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace veltro::devices {

class AiDeviceMapStaticPreview : public QWidget {
  Q_OBJECT

 public:
  explicit AiDeviceMapStaticPreview(QWidget *parent = nullptr);
  void setInputs(const monitoring::AiDeviceMapConfig &config, const QList<monitoring::AiDeviceMapPoint> &points,
                 const std::optional<QString> &message, bool loading);
  // The chip texts as shown.
  [[nodiscard]] QStringList chipTexts() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  class QLabel *m_title = nullptr;
  class QLabel *m_text = nullptr;
  class QLabel *m_message = nullptr;
  class QWidget *m_loading = nullptr;
  class QWidget *m_chips = nullptr;
};

}  // namespace veltro::devices

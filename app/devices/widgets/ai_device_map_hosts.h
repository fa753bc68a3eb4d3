#pragma once
// The hosts of the device map page (devices/models/ai_device_map_document.h). The container shows
// the page in the desktop web view when the map is configured, and the text-only preview otherwise
// (and in test mode). The desktop host writes the page to a file of its own: the page holds the
// map key, so the folder is private (0700) under the temporary folder, the file 0600, the file goes
// with the page, and files a crashed run left behind are swept at the first start.

#include "devices/models/ai_device_map_document.h"
#include "monitoring/models/ai_device_map_models.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <optional>

class QStackedLayout;

namespace veltro::kit {
class WebViewHost;
}

namespace veltro::devices {

class AiDeviceMapStaticPreview;

// Set (to anything) in tests and demo runs without a map: the container then always shows the preview.
inline constexpr char kMapTestModeVariable[] = "VELTRO_TEST_MODE";
inline constexpr std::chrono::milliseconds kMapLoadTimeout{18000};
// Sub-resources the page may load besides its own file: the script host and the map's tile hosts.
[[nodiscard]] QStringList mapProviderHosts();

// The private folder of the page files, made 0700 when missing; empty when it cannot be used
// (a link, another user's folder).
[[nodiscard]] QString mapPageFolder();
// Removes the page files ("map_*.html") of `folder` last written before `before`; gives the count.
int sweepStaleMapPages(const QString &folder, const QDateTime &before);

class TiandituMapDesktop : public QWidget {
  Q_OBJECT

 public:
  explicit TiandituMapDesktop(QWidget *parent = nullptr, std::chrono::milliseconds loadTimeout = kMapLoadTimeout);
  ~TiandituMapDesktop() override;

  // Loads the page when its text differs from the one shown.
  void setHtml(const QString &html);
  [[nodiscard]] kit::WebViewHost *host() const { return m_host; }
  [[nodiscard]] QString pageFile() const { return m_pageFile; }

 Q_SIGNALS:
  // A page event as JSON text (outside text: read it with readMapEvent).
  void mapMessage(const QString &json);

 private:
  void removePageFile();

  kit::WebViewHost *m_host = nullptr;
  QString m_html;
  QString m_pageFile;
};

class AiDeviceMapContainer : public QWidget {
  Q_OBJECT

 public:
  enum class Status { Loading, Ready, Failed };

  explicit AiDeviceMapContainer(QWidget *parent = nullptr);

  void setInputs(const monitoring::AiDeviceMapConfig &config, const QList<monitoring::AiDeviceMapPoint> &points,
                 const QString &html, const std::optional<QString> &message, bool loading);
  [[nodiscard]] Status status() const { return m_status; }
  [[nodiscard]] AiDeviceMapStaticPreview *preview() const { return m_preview; }
  // The desktop host while it is the one shown, else null.
  [[nodiscard]] TiandituMapDesktop *desktop() const;

  // An event of the page: "ready" and "error" end the load, "view" is kept; anything else is not
  // the container's.
  void handleMapMessage(const QString &text);
  // Where the user left the map, once the page told.
  [[nodiscard]] std::optional<MapView> view() const { return m_view; }
  // The page last given.
  [[nodiscard]] const QString &html() const { return m_html; }

 Q_SIGNALS:
  void statusChanged();
  // "coordinate", "device" and "locationError" for the owner, as read.
  void mapEvent(const QString &json);

 private:
  void mark(Status status);

  QStackedLayout *m_stack = nullptr;
  AiDeviceMapStaticPreview *m_preview = nullptr;
  TiandituMapDesktop *m_desktop = nullptr;
  Status m_status = Status::Loading;
  QString m_html;
  bool m_configured = false;
  bool m_started = false;
  std::optional<MapView> m_view;
};

}  // namespace veltro::devices

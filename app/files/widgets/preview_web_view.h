#pragma once
// One remote web page (a report result page of the service) in the kit's web view host, with a data
// folder of its own ("preview_webview2"), a 45 s limit for the first finished load and a small
// failure vocabulary that lets the showing page decide what to tell the user:
//   "viewer.initialize"  the engine is missing or the view could not be made (no status)
//   "viewer.navigation"  the main frame failed to load (no status)
//   "viewer.http"        the main frame was answered with a status of 400 or more (that status)
//   "viewer.timeout"     no load finished within 45 s (no status)
// The failure callback runs once; the view never rebuilds itself, the showing page retries with a
// new view. Every finished load calls the ready callback, and a later main-frame failure of a
// navigation inside the page still fails the view.

#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace veltro::kit {
class WebViewHost;
}

namespace veltro::files {

class PreviewWebView : public QWidget {
  Q_OBJECT

 public:
  struct Settings {
    bool scriptsEnabled = true;  // the showing page's choice
    QStringList allowedHosts;    // sub-resources besides the page's own origin
    std::chrono::milliseconds loadTimeout{45000};
  };
  using ReadyCallback = std::function<void()>;
  using FailureCallback = std::function<void(const QString &stage, std::optional<int> status)>;

  PreviewWebView(QUrl address, Settings settings, ReadyCallback onReady, FailureCallback onFailure,
                 QWidget *parent = nullptr);

  [[nodiscard]] bool hasFailed() const { return m_failed; }
  [[nodiscard]] kit::WebViewHost *host() const { return m_host; }

 private:
  void fail(const QString &stage, std::optional<int> status = std::nullopt);
  void ready();

  kit::WebViewHost *m_host = nullptr;
  ReadyCallback m_onReady;
  FailureCallback m_onFailure;
  bool m_failed = false;
  bool m_skipSurfaceLoad = false;
};

}  // namespace veltro::files

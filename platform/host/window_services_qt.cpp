// Window services through Qt, for systems without capture exclusion (POSIX desktops).
#include "window_services.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <cerrno>

namespace veltro::platform::host {

namespace {

class QtWindowServices final : public WindowServices {
 public:
  explicit QtWindowServices(QWidget *window) : m_window(window) {}

  bool isMinimized() const override { return m_window && m_window->isMinimized(); }
  bool isForeground() const override { return m_window && m_window->isActiveWindow(); }
  bool isTopLevel() const override { return m_window && m_window->isWindow(); }

  // Neither X11 nor Wayland lets an application keep its window out of screenshots or recordings.
  bool captureExclusionAvailable() const override { return false; }
  bool compositionEnabled() const override { return false; }

  std::optional<quint32> displayAffinity(int *error) const override {
    if (!m_window) {
      if (error) *error = EBADF;
      return std::nullopt;
    }
    if (error) *error = 0;
    return kAffinityNone;
  }

  bool setDisplayAffinity(quint32 affinity, int *error) override {
    if (!m_window) {
      if (error) *error = EBADF;
      return false;
    }
    if (affinity != kAffinityNone) {
      if (error) *error = ENOTSUP;
      return false;
    }
    if (error) *error = 0;
    return true;
  }

  void flushCompositor() override {}

 private:
  QPointer<QWidget> m_window;
};

}  // namespace

std::unique_ptr<WindowServices> WindowServices::forWindow(QWidget *window) {
  return std::make_unique<QtWindowServices>(window);
}

}  // namespace veltro::platform::host

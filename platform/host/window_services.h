#pragma once
// Window services of the host: foreground and minimised state, display affinity and the desktop
// compositor, for one top-level window.
//
// Display affinity is the system's exclusion of a window from screen capture. Where the system cannot
// exclude a window (POSIX desktops: X11 and Wayland offer no such promise to an application), the
// services say so: captureExclusionAvailable() is false and setting any affinity but kAffinityNone
// fails with ENOTSUP. Callers never claim protection they cannot give.

#include <QtGlobal>
#include <memory>
#include <optional>

class QWidget;

namespace veltro::platform::host {

inline constexpr quint32 kAffinityNone = 0x00;
inline constexpr quint32 kAffinityExcludeFromCapture = 0x11;

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  [[nodiscard]] virtual bool isMinimized() const = 0;
  // The window is the one that has the user's input.
  [[nodiscard]] virtual bool isForeground() const = 0;
  [[nodiscard]] virtual bool isTopLevel() const = 0;

  // Whether the system can exclude this window from capture at all (system version, composition).
  [[nodiscard]] virtual bool captureExclusionAvailable() const = 0;
  [[nodiscard]] virtual bool compositionEnabled() const = 0;
  // Reads the window's display affinity; none with the error number when it cannot be read.
  [[nodiscard]] virtual std::optional<quint32> displayAffinity(int *error = nullptr) const = 0;
  // Sets it; false with the error number when the system refuses.
  virtual bool setDisplayAffinity(quint32 affinity, int *error = nullptr) = 0;
  // Waits until the compositor has taken what was drawn so far.
  virtual void flushCompositor() = 0;

  // The services of this system for `window` (a top-level widget).
  [[nodiscard]] static std::unique_ptr<WindowServices> forWindow(QWidget *window);
};

}  // namespace veltro::platform::host

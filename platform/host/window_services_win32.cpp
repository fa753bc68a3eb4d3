// Window services on Windows: the window's own handle, the desktop window manager and display affinity.
#include "window_services.h"

#include <QPointer>
#include <QWidget>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <dwmapi.h>

namespace veltro::platform::host {

namespace {

// The build number from the kernel: GetVersionEx answers what the manifest claims, not the truth.
DWORD windowsBuildNumber() {
  using RtlGetVersionFunction = LONG(WINAPI *)(OSVERSIONINFOW *);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return 0;
  const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void *>(::GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!rtlGetVersion || rtlGetVersion(&info) != 0) return 0;
  return info.dwBuildNumber;
}

class Win32WindowServices final : public WindowServices {
 public:
  explicit Win32WindowServices(QWidget *window) : m_window(window) {}

  bool isMinimized() const override {
    const HWND hwnd = handle();
    return hwnd && ::IsIconic(hwnd);
  }
  bool isForeground() const override {
    const HWND hwnd = handle();
    return hwnd && ::GetForegroundWindow() == hwnd;
  }
  bool isTopLevel() const override {
    const HWND hwnd = handle();
    return hwnd && ::GetAncestor(hwnd, GA_ROOT) == hwnd;
  }

  // Exclusion from capture (0x11) exists from Windows 10 build 19041 on.
  bool captureExclusionAvailable() const override { return windowsBuildNumber() > 19040; }
  bool compositionEnabled() const override {
    BOOL enabled = FALSE;
    return SUCCEEDED(::DwmIsCompositionEnabled(&enabled)) && enabled;
  }

  std::optional<quint32> displayAffinity(int *error) const override {
    const HWND hwnd = handle();
    DWORD affinity = 0;
    if (!hwnd || !::GetWindowDisplayAffinity(hwnd, &affinity)) {
      if (error) *error = hwnd ? static_cast<int>(::GetLastError()) : ERROR_INVALID_WINDOW_HANDLE;
      return std::nullopt;
    }
    if (error) *error = 0;
    return static_cast<quint32>(affinity);
  }

  bool setDisplayAffinity(quint32 affinity, int *error) override {
    const HWND hwnd = handle();
    if (!hwnd || !::SetWindowDisplayAffinity(hwnd, affinity)) {
      if (error) *error = hwnd ? static_cast<int>(::GetLastError()) : ERROR_INVALID_WINDOW_HANDLE;
      return false;
    }
    if (error) *error = 0;
    return true;
  }

  void flushCompositor() override { ::DwmFlush(); }

 private:
  HWND handle() const { return m_window ? reinterpret_cast<HWND>(m_window->winId()) : nullptr; }

  QPointer<QWidget> m_window;
};

}  // namespace

std::unique_ptr<WindowServices> WindowServices::forWindow(QWidget *window) {
  return std::make_unique<Win32WindowServices>(window);
}

}  // namespace veltro::platform::host

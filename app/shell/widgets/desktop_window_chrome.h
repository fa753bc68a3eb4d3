#pragma once
// The window chrome client: mirrors the window's maximized state as the host reports it over the
// native channel "veltro/window_chrome", and keeps what the title bar's close-or-back button
// closes before the window: a pop-up route on top of the root navigator, then the in-window detail
// surfaces in reverse order of registration.
//
//   chrome.addDetail(this, [this] { closeSurface(); });   // when the surface opens
//   chrome.removeDetail(this);                             // when it has closed

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringView>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace veltro::platform {
class BinaryMessenger;
}
namespace veltro::kit {
class Navigator;
}

namespace veltro {
class ActivityRegistry;
}

namespace veltro::shell {


class DesktopWindowChrome : public QObject {
  Q_OBJECT

 public:
  static constexpr QStringView kChannel = u"veltro/window_chrome";

  // The composition root makes the application's: calls go over the process messenger, the host's
  // calls arrive on the application's callback messenger (app_entry.h); tests use their own.
  // `calls` carries the application's calls to the host, `callbacks` receives the host's
  // "maximized" (it may be the same messenger). `activity` is asked before the window closes.
  DesktopWindowChrome(ActivityRegistry &activity, std::shared_ptr<platform::BinaryMessenger> calls,
                      std::shared_ptr<platform::BinaryMessenger> callbacks, QObject *parent = nullptr);
  ~DesktopWindowChrome() override;

  [[nodiscard]] bool isMaximized() const { return m_maximized; }
  [[nodiscard]] bool hasRootPopup() const { return m_rootPopup; }
  // A pop-up is on top of the root navigator or a detail surface is registered.
  [[nodiscard]] bool canGoBack() const { return m_rootPopup || !m_details.empty(); }
  [[nodiscard]] int detailCount() const { return static_cast<int>(m_details.size()); }

  // Installs the handler of the host's "maximized" calls, then asks the host to switch to the
  // application's title bar and stores whether the window is maximized. Channel failures reach
  // the caller; the stored state then stays as it was.
  QCoro::Task<> initialize();
  QCoro::Task<> minimize();
  QCoro::Task<> toggleMaximize();
  QCoro::Task<> drag();

  // The close-or-back button: pops the pop-up on top of `navigator` (when it allows it); else,
  // with no detail surface, closes the window; else closes the detail registered last. Before the
  // window closes the activity registry is asked: with busy work the user confirms or waits.
  QCoro::Task<> activateTrailing(QPointer<kit::Navigator> navigator);

  // Registers (or re-registers, keeping its place) a detail surface with its close action. A
  // surface that is destroyed without removing itself is forgotten.
  void addDetail(const QObject *owner, std::function<void()> close);
  void removeDetail(const QObject *owner);
  void setRootPopup(bool value);

  // Every way of closing the window asks here first: unsaved input through the registry's
  // question (继续编辑 / 放弃修改 / 保存草稿), then other busy work (uploads, calls) through the
  // close confirmation. True when the window may close; a second call while asking answers false.
  QCoro::Task<bool> confirmClose(QPointer<kit::Navigator> navigator);
  // The window's close event lets one close through after confirmClose approved it.
  [[nodiscard]] bool takeCloseApproval() { return std::exchange(m_closeApproved, false); }
  void approveClose() { m_closeApproved = true; }

  // The question before closing with busy work; tests answer it without a dialog. Resumes with
  // true when the user chose to close anyway.
  using CloseConfirmation = std::function<QCoro::Task<bool>(QPointer<kit::Navigator> navigator, QStringList reasons)>;
  void setCloseConfirmation(CloseConfirmation confirmation) { m_confirmClose = std::move(confirmation); }

 Q_SIGNALS:
  void changed();

 private:
  struct Detail {
    const QObject *owner = nullptr;
    std::shared_ptr<std::function<void()>> close;
    QMetaObject::Connection destroyed;
  };

  void notifyChanged();
  QCoro::Task<> closeWindow(QPointer<kit::Navigator> navigator);

  ActivityRegistry &m_activity;
  std::shared_ptr<platform::BinaryMessenger> m_calls;
  std::shared_ptr<platform::BinaryMessenger> m_callbacks;
  bool m_maximized = false;
  bool m_rootPopup = false;
  std::vector<Detail> m_details;
  CloseConfirmation m_confirmClose;
  bool m_closeAsked = false;
  bool m_closeApproved = false;
};

}  // namespace veltro::shell

#pragma once
// The host side of "com.veltro/secure_read_once": keeps read-once content out of screen captures
// while a session is active, and tells the application when the protection is interrupted.
//
// One guard per window, made with the window and destroyed with it. Protection is only reported where
// the system really gives it (WindowServices); elsewhere every "acquire" answers unprotected.

#include "channels/method_channel.h"
#include "host/window_services.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QWidget;
class QScreen;

namespace veltro::host {

class SecureReadOnceGuard : public QObject {
 public:
  static constexpr QStringView kChannel = u"com.veltro/secure_read_once";
  static constexpr int kCheckIntervalMs = 100;

  // Answers on `messenger`; calls the application ("interrupted") on `toApplication`.
  SecureReadOnceGuard(QWidget *window, std::shared_ptr<platform::BinaryMessenger> messenger,
                      std::shared_ptr<platform::BinaryMessenger> toApplication,
                      std::unique_ptr<platform::host::WindowServices> services);
  ~SecureReadOnceGuard() override;

  [[nodiscard]] platform::MethodResult handle(const platform::MethodCall &call);

  [[nodiscard]] qint64 activeSession() const { return m_activeSession; }
  [[nodiscard]] bool isInterrupted() const { return m_interrupted; }
  [[nodiscard]] QWidget *overlay() const { return m_overlay; }
  [[nodiscard]] bool isChecking() const { return m_checkTimer.isActive(); }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  [[nodiscard]] platform::ChannelValue acquire();
  [[nodiscard]] platform::ChannelValue verify(const platform::ChannelValue &arguments);
  [[nodiscard]] bool release(const platform::ChannelValue &arguments);

  [[nodiscard]] bool sessionHolds() const;
  // Puts the remembered affinity back and reads it back.
  [[nodiscard]] bool restoreAffinity();
  void endSession();
  void interrupt();
  void showOverlay();
  void hideOverlay();
  void watchScreen(QScreen *screen);
  void onFocusChanged(QWidget *now);

  QPointer<QWidget> m_window;
  QPointer<QWidget> m_overlay;
  std::unique_ptr<platform::host::WindowServices> m_services;
  platform::MethodChannel m_channel;
  platform::MethodChannel m_toApplication;
  QTimer m_checkTimer;
  qint64 m_sessionCounter = 0;
  qint64 m_activeSession = 0;
  bool m_interrupted = false;
  quint32 m_savedAffinity = platform::host::kAffinityNone;
};

}  // namespace veltro::host

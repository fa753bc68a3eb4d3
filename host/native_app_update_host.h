#pragma once
// The host side of "com.veltro/native_app_update": free disk space, starting the update helper with
// the request file, and closing the window for the update.

#include "channels/method_channel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QWidget;

namespace veltro::host {

struct NativeAppUpdateSettings {
  // Absolute paths: the update helper program, and this program (which the helper starts again).
  QString helperProgram;
  QString hostProgram;
  qint64 hostProcessId = 0;
};

class NativeAppUpdateHost : public QObject {
 public:
  static constexpr QStringView kChannel = u"com.veltro/native_app_update";

  NativeAppUpdateHost(QWidget *window, std::shared_ptr<platform::BinaryMessenger> messenger,
                      NativeAppUpdateSettings settings);
  ~NativeAppUpdateHost() override;

  [[nodiscard]] platform::MethodResult handle(const platform::MethodCall &call);

 private:
  [[nodiscard]] platform::MethodResult availableBytes(const platform::ChannelValue &arguments) const;
  [[nodiscard]] platform::MethodResult startInstaller(const platform::ChannelValue &arguments) const;
  [[nodiscard]] platform::MethodResult closeForUpdate();

  QPointer<QWidget> m_window;
  platform::MethodChannel m_channel;
  NativeAppUpdateSettings m_settings;
};

}  // namespace veltro::host

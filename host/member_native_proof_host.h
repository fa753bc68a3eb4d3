#pragma once
// The host side of "com.veltro/member_native_proof": signs a read-once proof with the host's proof key.
// The key is a setting of the host (64 lower-case hexadecimal characters) shared with the service; it
// is never logged.

#include "channels/method_channel.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace veltro::host {

class MemberNativeProofHost : public QObject {
 public:
  static constexpr QStringView kChannel = u"com.veltro/member_native_proof";
  // The proof must expire within this many seconds from now.
  static constexpr qint64 kMaxLifetimeSeconds = 90;

  using Clock = std::function<qint64()>;  // whole seconds since 1970 of the system clock

  MemberNativeProofHost(std::shared_ptr<platform::BinaryMessenger> messenger, QString proofKeyHex, Clock nowSeconds,
                        QObject *parent = nullptr);
  ~MemberNativeProofHost() override;

  [[nodiscard]] platform::MethodResult handle(const platform::MethodCall &call) const;

  // The answer of "sign" for these arguments, key and time.
  [[nodiscard]] static platform::MethodResult sign(const platform::ChannelValue &arguments, const QString &proofKeyHex,
                                                   qint64 nowSeconds);

  [[nodiscard]] static qint64 systemNowSeconds();

 private:
  platform::MethodChannel m_channel;
  QString m_proofKeyHex;
  Clock m_now;
};

}  // namespace veltro::host
